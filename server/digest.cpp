// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include "server/digest.h"

#include <nettle/base64.h>
#include <nettle/sha2.h>
#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

// Turns bytes into text forms, a hash in hexadecimal and a compressed base64url string, and base64
// text back into bytes. The functions share no changing state, so connection threads may call them
// side by side. Text that is not base64 gives an empty optional, while a failure in zlib throws.
std::string Sha256Hex(std::string_view Bytes) {
  sha256_ctx Ctx;
  sha256_init(&Ctx);
  sha256_update(&Ctx, Bytes.size(), reinterpret_cast<const uint8_t*>(Bytes.data()));
  uint8_t Digest[SHA256_DIGEST_SIZE];
  sha256_digest(&Ctx, sizeof Digest, Digest);
  static const char Hex[] = "0123456789abcdef";
  std::string S;
  for (uint8_t B : Digest) {
    S += Hex[B >> 4];
    S += Hex[B & 15];
  }
  return S;
}

std::optional<std::string> FromBase64(std::string_view Text) {
  if (Text.size() % 4 != 0) return std::nullopt;
  base64_decode_ctx Ctx;
  base64_decode_init(&Ctx);
  // The extra byte keeps the buffer from being empty for empty text, which decodes to an empty
  // string and not to nullopt.
  std::vector<uint8_t> Out(BASE64_DECODE_LENGTH(Text.size()) + 1);
  size_t Length = Out.size();
  if (!base64_decode_update(&Ctx, &Length, Out.data(), Text.size(), Text.data()) ||
      !base64_decode_final(&Ctx)) {
    return std::nullopt;
  }
  return std::string(reinterpret_cast<const char*>(Out.data()), Length);
}

std::string DeflateBase64Url(std::string_view Bytes) {
  z_stream Z{};
  if (deflateInit2(&Z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  // Room for the worst case lets a single deflate call finish; any status but Z_STREAM_END is
  // therefore a failure.
  std::vector<uint8_t> Packed(deflateBound(&Z, Bytes.size()));
  Z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Bytes.data()));
  Z.avail_in = static_cast<uInt>(Bytes.size());
  Z.next_out = Packed.data();
  Z.avail_out = static_cast<uInt>(Packed.size());
  int Status = deflate(&Z, Z_FINISH);
  size_t Size = Z.total_out;
  deflateEnd(&Z);
  if (Status != Z_STREAM_END) throw std::runtime_error("deflate");
  // The encoder pads to whole groups: 4 bytes become 8 characters, the last two of them '=', which
  // the loop below takes off.
  std::string Text(BASE64_ENCODE_RAW_LENGTH(Size), '\0');
  base64_encode_raw(Text.data(), Size, Packed.data());
  for (char& C : Text) {
    if (C == '+') C = '-';
    if (C == '/') C = '_';
  }
  while (!Text.empty() && Text.back() == '=') Text.pop_back();
  return Text;
}
