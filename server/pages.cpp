// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include "server/pages.h"

#include <nlohmann/json.hpp>

namespace {

// Turns entries into the text the server answers with, as JSON or as one HTML page. JSON is built
// as a tree from the object made here and written by Dump, so lists and single entries share one
// set of fields. HallPage joins strings by hand, which is why a name or link has to pass through
// EscapeHtml before it goes in. Nothing here sorts, filters or keeps state: entries come out in
// the order the caller gives.
nlohmann::json EntryObject(const Entry& E) {
  return {{"id", E.Id},       {"name", E.Name}, {"score", E.Score},
          {"level", E.Level}, {"time", E.Time}, {"place", E.Place}};
}

// The replace handler turns bytes that are not UTF-8 into the replacement character, where the
// library's default would throw. The -1 keeps the answer on one line, and true writes everything
// beyond ASCII as escapes.
std::string Dump(const nlohmann::json& J) {
  return J.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + "\n";
}

// The game's own form of a time: minutes and seconds, or "..:.." for none.
std::string Clock(int Seconds) {
  if (Seconds == 0) return "..:..";
  auto Two = [](int N) { return N < 10 ? "0" + std::to_string(N) : std::to_string(N); };
  // Minutes are not carried into hours: 125 gives 02:05 and 3600 gives 60:00.
  return Two(Seconds / 60) + ":" + Two(Seconds % 60);
}

} // namespace

std::string ReplayLink(const Entry& E, const std::string& PageUrl) {
  return PageUrl + "#replay=" + E.Link;
}

std::string WatchLink(const Entry& E, const std::string& PageUrl) {
  // Only the length of Link counts, not that of PageUrl; a link of exactly LongestLinkInPage still
  // goes into the page.
  if (E.Link.size() <= LongestLinkInPage) return ReplayLink(E, PageUrl);
  return "/api/runs/" + std::to_string(E.Id) + "/watch";
}

std::string RunsJson(const std::vector<Entry>& Runs) {
  // Made an array at once, since a default json value is null and an empty list would be written
  // as null, not [].
  nlohmann::json List = nlohmann::json::array();
  for (const Entry& E : Runs) List.push_back(EntryObject(E));
  return Dump({{"runs", List}});
}

std::string EntryJson(const Entry& E) {
  return Dump(EntryObject(E));
}

std::string HallJson(const std::vector<Entry>& Entries, int Level, int Limit, long long Offset) {
  nlohmann::json List = nlohmann::json::array();
  for (const Entry& E : Entries) List.push_back(EntryObject(E));
  nlohmann::json J = {{"limit", Limit}, {"offset", Offset}, {"entries", List}};
  // Level 0 means every level and is written as null, so a reader cannot take it for a level of
  // that number.
  J["level"] = Level == 0 ? nlohmann::json(nullptr) : nlohmann::json(Level);
  return Dump(J);
}

std::string ErrorJson(const std::string& Error) {
  return Dump({{"error", Error}});
}

// Works in one pass over the input, so the ampersand of an entity just written is not escaped
// again. Both kinds of quote are replaced, so the result fits an attribute quoted either way.
std::string EscapeHtml(std::string_view Text) {
  std::string S;
  for (char C : Text) {
    switch (C) {
    case '&': S += "&amp;"; break;
    case '<': S += "&lt;"; break;
    case '>': S += "&gt;"; break;
    case '"': S += "&quot;"; break;
    case '\'': S += "&#39;"; break;
    default: S += C;
    }
  }
  return S;
}

const char HallStyle[] = R"(body { font-family: monospace; background: #0000aa; color: #ffffff;
  margin: 2em auto; max-width: 48em; }
h1 { text-align: center; color: #ffff55; }
nav, p { text-align: center; }
a { color: #55ffff; }
a.here { color: #ffff55; font-weight: bold; }
table { width: 100%; border-collapse: collapse; }
th, td { padding: 0.2em 0.6em; text-align: right; }
th.name, td.name { text-align: left; white-space: pre; }
tr:nth-child(even) { background: #000088; }
)";

// Offset and More only shape the links at the foot; the caller has already picked the entries.
// Those links move in steps of 100, so the caller must fetch pages of 100 or entries are skipped
// or repeated.
std::string HallPage(const std::vector<Entry>& Entries, int Level, long long Offset, bool More,
                     const std::string& PageUrl) {
  std::string P = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                  "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                  "<title>Stavrek: the shared Hall of Fame</title>\n"
                  "<link rel=\"stylesheet\" href=\"/hall.css\">\n</head>\n<body>\n"
                  "<h1>Stavrek: the shared Hall of Fame</h1>\n"
                  "<p>Every entry was proved by replaying its game; follow its link to watch it."
                  "</p>\n<nav>";
  auto LevelLink = [&](int L) {
    std::string Href = L == 0 ? "/" : "/?level=" + std::to_string(L);
    std::string Text = L == 0 ? "every level" : "level " + std::to_string(L);
    std::string Class = L == Level ? " class=\"here\"" : "";
    return "<a href=\"" + Href + "\"" + Class + ">" + Text + "</a>";
  };
  for (int L = 0; L <= 6; ++L) P += (L ? " | " : "") + LevelLink(L);
  P += "</nav>\n<table>\n<tr><th>Place</th><th class=\"name\">Name</th><th>Score</th>"
       "<th>Level</th><th>Time</th><th>Game</th></tr>\n";
  for (const Entry& E : Entries) {
    // The numbers need no escaping, but Name and the link do: a quote in either could otherwise
    // end its attribute or element.
    P += "<tr><td>" + std::to_string(E.Place) + "</td><td class=\"name\">" + EscapeHtml(E.Name) +
         "</td><td>" + std::to_string(E.Score) + "</td><td>" + std::to_string(E.Level) +
         "</td><td>" + Clock(E.Time) + "</td><td><a href=\"" + EscapeHtml(WatchLink(E, PageUrl)) +
         "\">watch</a></td></tr>\n";
  }
  P += "</table>\n";
  if (Entries.empty()) P += "<p>No game is entered here yet.</p>\n";
  // Ends so that offset= can follow directly, with the ampersand already escaped for the
  // attribute.
  std::string Base = Level == 0 ? "/?" : "/?level=" + std::to_string(Level) + "&amp;";
  if (Offset > 0 || More) {
    P += "<p>";
    if (Offset > 0) {
      // Stops at the first entry: offset 250 leads back to 150, offset 40 to 0.
      long long Back = Offset > 100 ? Offset - 100 : 0;
      P += "<a href=\"" + Base + "offset=" + std::to_string(Back) + "\">better</a> ";
    }
    if (More) P += "<a href=\"" + Base + "offset=" + std::to_string(Offset + 100) + "\">more</a>";
    P += "</p>\n";
  }
  P += "</body>\n</html>\n";
  return P;
}
