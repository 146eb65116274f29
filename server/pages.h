// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// What the server answers with: JSON for the programs, and the Hall of Fame as a page in
// which every text from a player or a recording is escaped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "server/store.h"

std::string RunsJson(const std::vector<Entry>& Runs);
std::string EntryJson(const Entry& E);
std::string HallJson(const std::vector<Entry>& Entries, int Level, int Limit, long long Offset);
std::string ErrorJson(const std::string& Error);

// The game's page at PageUrl replaying the entry's recording: its #replay= link.
std::string ReplayLink(const Entry& E, const std::string& PageUrl);
// The link the Hall of Fame's page gives an entry: its #replay= link, or for a long
// recording the server's address that leads there, so that a page of long games stays
// small.
inline constexpr size_t LongestLinkInPage = 16384;
std::string WatchLink(const Entry& E, const std::string& PageUrl);

// Text as it may stand in an HTML element or a quoted attribute.
std::string EscapeHtml(std::string_view Text);

// The page: Entries from Offset on, at Level (0 for all), each linked to PageUrl's
// #replay= of its recording; More says whether a next page exists.
std::string HallPage(const std::vector<Entry>& Entries, int Level, long long Offset, bool More,
                     const std::string& PageUrl);

// The page's style sheet, which the page's Content-Security-Policy lets it load alone.
extern const char HallStyle[];
