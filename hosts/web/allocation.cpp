// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The page's own global new and delete: the C library's allocator, and the end of the run
// when memory runs out, as the library's own new ends it in the page, where no exception
// is caught. What they leave out is the library's call of a new handler, which goes through
// a pointer: ASYNCIFY must take every call through a pointer for one that may wait in the
// browser, and so built every function that allocates again to be able to wait.
#include <cstdlib>
#include <new>

void* operator new(std::size_t Size) {
  if (void* P = std::malloc(Size ? Size : 1)) return P;
  std::abort();
}

void* operator new[](std::size_t Size) {
  return operator new(Size);
}

void operator delete(void* P) noexcept {
  std::free(P);
}

void operator delete[](void* P) noexcept {
  std::free(P);
}

void operator delete(void* P, std::size_t) noexcept {
  std::free(P);
}

void operator delete[](void* P, std::size_t) noexcept {
  std::free(P);
}

void* operator new(std::size_t Size, std::align_val_t Align) {
  auto A = static_cast<std::size_t>(Align);
  void* P = nullptr;
  if (posix_memalign(&P, A < sizeof(void*) ? sizeof(void*) : A, Size ? Size : 1) == 0) return P;
  std::abort();
}

void* operator new[](std::size_t Size, std::align_val_t Align) {
  return operator new(Size, Align);
}

void operator delete(void* P, std::align_val_t) noexcept {
  std::free(P);
}

void operator delete[](void* P, std::align_val_t) noexcept {
  std::free(P);
}

void operator delete(void* P, std::size_t, std::align_val_t) noexcept {
  std::free(P);
}

void operator delete[](void* P, std::size_t, std::align_val_t) noexcept {
  std::free(P);
}
