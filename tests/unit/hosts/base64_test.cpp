// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The base64 of the files a recording carries: RFC 4648's examples both ways, every byte,
// and only the one encoding of some bytes read back.
#include <gtest/gtest.h>

#include <string>

#include "hosts/base64.h"

namespace {

TEST(Base64, TheStandardsExamplesBothWays) {
  const std::pair<std::string, std::string> Cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [Bytes, Text] : Cases) {
    EXPECT_EQ(EncodeBase64(Bytes), Text) << Bytes;
    std::string Back;
    EXPECT_TRUE(DecodeBase64(Text, Back)) << Text;
    EXPECT_EQ(Back, Bytes) << Text;
  }
  std::string Every;
  for (int B = 0; B < 256; ++B) Every += static_cast<char>(B);
  std::string Back;
  EXPECT_TRUE(DecodeBase64(EncodeBase64(Every), Back));
  EXPECT_EQ(Back, Every);
}

TEST(Base64, AnythingButTheOneEncodingIsRefused) {
  for (const char* Text : {"Zg", "Zg=", "Zm9vY", "Zh==", "Zm9=", "Z===", "====", "Zg==Zg==", "Zm 9",
                           "Zm-v", "Zm_v", "Zm9v\n"}) {
    std::string Bytes;
    EXPECT_FALSE(DecodeBase64(Text, Bytes)) << Text;
  }
}

} // namespace
