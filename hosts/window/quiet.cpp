// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The libraries' own messages, turned off where they offer a way.
#include "hosts/window/quiet.h"

#include <SDL2/SDL.h>

#include <cstdarg>
#include <cstdio>
#include <dlfcn.h>
#include <sys/stat.h>

namespace {

// ALSA's error handler takes printf-style arguments; this one prints nothing.
extern "C" void SilentAlsaError(const char*, int, const char*, int, const char*, ...) {}
// Wayland's log handler, the same.
extern "C" void SilentWaylandLog(const char*, va_list) {}

// Sets a library's handler through its own setter, if the library is there at all. The
// handle stays open for the rest of the run, so the handler stays set when SDL loads the
// same library later.
template <typename Setter, typename Handler>
void SetHandler(const char* Library, const char* Symbol, Handler H) {
  if (void* Loaded = dlopen(Library, RTLD_NOW | RTLD_LOCAL)) {
    if (auto Set = reinterpret_cast<Setter>(dlsym(Loaded, Symbol))) Set(H);
  }
}

} // namespace

void QuietLibraries(const std::string& RuntimeDir) {
  // The sound servers meet their clients in the runtime folder, and Wayland too.
  const char* Runtime = RuntimeDir.c_str();
  struct stat Info;
  bool HasRuntime = *Runtime && stat(Runtime, &Info) == 0 && S_ISDIR(Info.st_mode);
  // The sound servers first, which say nothing when they are not running, then ALSA's
  // devices directly. ALSA would otherwise print a screenful for a machine without a
  // sound card, and Wayland a line for a missing runtime folder while SDL looks for a
  // display. Without a runtime folder no sound server can be reached, and PulseAudio's
  // library, tried all the same, prints a line of its own where the home folder is
  // missing too (as for a package's build), so then only ALSA is tried.
  SDL_SetHint(SDL_HINT_AUDIODRIVER, HasRuntime ? "pipewire,pulseaudio,alsa" : "alsa");
  using AlsaHandler = void (*)(const char*, int, const char*, int, const char*, ...);
  SetHandler<int (*)(AlsaHandler)>("libasound.so.2", "snd_lib_error_set_handler", SilentAlsaError);
  using WaylandHandler = void (*)(const char*, va_list);
  SetHandler<void (*)(WaylandHandler)>("libwayland-client.so.0", "wl_log_set_handler_client",
                                       SilentWaylandLog);
  if (!HasRuntime) {
    std::fprintf(stderr, "stavrek: no runtime folder (XDG_RUNTIME_DIR): a sound server or a "
                         "Wayland desktop cannot be reached\n");
  }
}
