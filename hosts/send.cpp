// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// HTTP by libcurl: TLS with the system's certificates, proxies as the environment sets
// them, and the protocol's corners that a game has no business writing itself.
#include "hosts/send.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "pc/ownfile.h"

namespace {

// A recording the Hall of Fame takes is at most 1 MiB; one byte more is read, so that the
// server says it is too large.
constexpr size_t Largest = (1 << 20) + 1;

size_t Collect(char* Data, size_t Size, size_t Count, void* To) {
  std::string& Answer = *static_cast<std::string*>(To);
  size_t N = Size * Count;
  if (Answer.size() < 65536) Answer.append(Data, std::min<size_t>(N, 65536 - Answer.size()));
  return N;
}

// The address of the runs: Url itself when it names them, else below it.
std::string RunsUrl(std::string Url) {
  const std::string Runs = "/api/runs";
  if (Url.size() >= Runs.size() && Url.compare(Url.size() - Runs.size(), Runs.size(), Runs) == 0)
    return Url;
  while (!Url.empty() && Url.back() == '/') Url.pop_back();
  return Url + Runs;
}

} // namespace

int SendRecording(const char* Url, const char* File) {
  std::FILE* F = std::fopen(File, "rb");
  if (!F) {
    std::fprintf(stderr, "stavrek: cannot read the recording %s: %s\n", Printable(File).c_str(),
                 std::strerror(errno));
    return 2;
  }
  std::string Recording;
  char Buffer[65536];
  size_t N;
  while (Recording.size() < Largest && (N = std::fread(Buffer, 1, sizeof Buffer, F)) > 0)
    Recording.append(Buffer, std::min(N, Largest - Recording.size()));
  bool Failed = std::ferror(F);
  std::fclose(F);
  if (Failed) {
    std::fprintf(stderr, "stavrek: cannot read the recording %s\n", Printable(File).c_str());
    return 2;
  }

  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    std::fprintf(stderr, "stavrek: cannot send: no HTTP client\n");
    return 1;
  }
  CURL* C = curl_easy_init();
  std::string Answer, Target = RunsUrl(Url);
  char Error[CURL_ERROR_SIZE] = "";
  curl_slist* Headers = curl_slist_append(nullptr, "Content-Type: text/plain");
  Headers = curl_slist_append(Headers, "Expect:");
  curl_easy_setopt(C, CURLOPT_URL, Target.c_str());
  curl_easy_setopt(C, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(C, CURLOPT_USERAGENT, "stavrek/" STAVREK_VERSION);
  curl_easy_setopt(C, CURLOPT_HTTPHEADER, Headers);
  curl_easy_setopt(C, CURLOPT_POSTFIELDS, Recording.data());
  curl_easy_setopt(C, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(Recording.size()));
  curl_easy_setopt(C, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(C, CURLOPT_WRITEDATA, &Answer);
  curl_easy_setopt(C, CURLOPT_ERRORBUFFER, Error);
  curl_easy_setopt(C, CURLOPT_CONNECTTIMEOUT, 20L);
  curl_easy_setopt(C, CURLOPT_TIMEOUT, 120L);
  curl_easy_setopt(C, CURLOPT_NOSIGNAL, 1L);
  CURLcode Sent = curl_easy_perform(C);
  long Status = 0;
  curl_easy_getinfo(C, CURLINFO_RESPONSE_CODE, &Status);
  curl_slist_free_all(Headers);
  curl_easy_cleanup(C);
  curl_global_cleanup();
  if (Sent != CURLE_OK) {
    std::fprintf(stderr, "stavrek: cannot send to %s: %s\n", Printable(Target).c_str(),
                 *Error ? Error : curl_easy_strerror(Sent));
    return 1;
  }
  // The answer as the Hall of Fame gave it: its entries, or the reason it refused.
  if (!Answer.empty() && Answer.back() != '\n') Answer += '\n';
  std::string Shown = Printable(Answer.substr(0, Answer.size() - 1)) + "\n";
  bool Entered = Status == 200 || Status == 201;
  std::fprintf(Entered ? stdout : stderr, "HTTP %ld %s", Status, Shown.c_str());
  if (std::fflush(stdout) != 0) return 1;
  return Entered ? 0 : 1;
}
