// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The server's parts in process: what a recording may hold, the results read from a
// replay's event log, and the page's escaping and links.
#include <gtest/gtest.h>
#include <nettle/base64.h>
#include <zlib.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <string>
#include <vector>

#include "scores/highscores.h"
#include "server/digest.h"
#include "server/events.h"
#include "server/pages.h"
#include "server/recording.h"

namespace {

// Feeds hand-made text and bytes to the recording check, the event log readers and the page
// writer, and compares what comes back. The recording tests run tables of cases that pair an input
// with part of the expected refusal. For the event tests, TableFile builds score tables byte by
// byte, Read and Write wrap them as Base64 events, and Log stamps the events with times before
// ReadEvents gets them. The page tests unpack a link again and search the HTML for escaped text.
// The tests share only constants, so they can run in any order.
struct LineCase {
  const char* Recording;
  const char* Error; // a part of the refusal, or nullptr for none
};

// The refusals name the line at fault, counted from 1 with the clock line as the first. Comments
// may come before the clock line, and file lines must come before the first key.
TEST(ServerRecording, HoldsOnlyWhatAReplayNeeds) {
  const LineCase Cases[] = {
      {"clock 12:00:00.00\ncode 13\nwait 10ms\n# a comment\n\nbreak\n", nullptr},
      {"# made by hand\nclock 12:00:00.00\r\ncode 0 80\r\n", nullptr},
      {"clock 12:00:00.00\nfile STAVREK.HSC QUJD\nfile STATE.STV\ncode 13\noutside STATE.STV -\n",
       nullptr},
      {"clock 12:00:00.00\ncode 13\npng /tmp/x.png\n",
       "line 3: a recording sent to the Hall of Fame"},
      {"clock 12:00:00.00\ntext screen.txt\n", "not \"text\""},
      {"clock 12:00:00.00\ntype Hello\n", "not \"type\""},
      {"clock 12:00:00.00\nkey ENTER\n", "not \"key\""},
      {"clock 12:00:00.00\natexit png x.png\n", "not \"atexit\""},
      {"clock 12:00:00.00\ncode 13\nclock 13:00:00.00\n", "line 3: a recording has one clock line"},
      {"code 13\n", "line 1: a recording starts with its clock line"},
      {"", "the recording is empty"},
      {"clock 12:00:00.00\ncode 13\nfile STAVREK.HSC QUJD\n",
       "line 3: a file line belongs at the start"},
      {"clock 12:00:00.00\nfile ../../etc/passwd QUJD\n", "line 2: the recording is damaged"},
      {"clock 12:00:00.00\nfile STATE.STV QUJD\nfile STATE.STV QUJD\n", "carries STATE.STV twice"},
      {"clock 12:00:00.00\noutside /etc/passwd -\n", "line 2: the recording is damaged"},
      {"clock 12:00:00.00\nfile STAVREK.HSC QUJ!\n", "line 2: the recording is damaged"},
      {"clock 12:00:00.00\ncode 256\n", "line 2: the recording is damaged: a key code is 0 to 255"},
      {"clock 12:00:00.00\ncode\n", "line 2: the recording is damaged"},
      {"clock 12:00:00.00\nwait 5 ms\n", "line 2: the recording is damaged"},
      {"clock 12:00:00.00\nwait 5h\n", "line 2: the recording is damaged"},
      {"clock 12:00:00.00\nbreak now\n", "line 2: the recording is damaged"},
      {"clock 12:00:00.00\nwait 14401s\n", "line 2: the recording plays for longer"},
      {"clock 12:00:00.00\nwait 99999999999999999t\n", "line 2: the recording plays for longer"},
      {"clock 12:00:00.00\n# caf\xe9\n", "line 2: the recording is damaged: it is not UTF-8"},
  };
  // Each case gets fresh default bounds. Only a part of the message is compared, so its wording
  // may grow around that part.
  for (const LineCase& C : Cases) {
    RecordingCheck R = CheckRecording(C.Recording, ReplayBounds{});
    EXPECT_EQ(R.Ok, C.Error == nullptr) << C.Recording << R.Error;
    if (C.Error) {
      EXPECT_NE(R.Error.find(C.Error), std::string::npos) << R.Error;
    }
  }
  // The length is given because a plain literal would end at the NUL, after 20 of the 22 bytes,
  // and the NUL would never reach the check.
  EXPECT_FALSE(CheckRecording(std::string("clock 12:00:00.00\n# \0\n", 22), ReplayBounds{}).Ok);
}

// Both bounds are totals over the whole recording, not limits for a line. Eighteen ticks at 55 ms
// would make 990 ms and fit into the 1000, so the refusal of 18t shows that a tick is counted as
// more than 55.5 ms.
TEST(ServerRecording, CountsKeysAndTimeAgainstTheBounds) {
  ReplayBounds Bounds;
  Bounds.Codes = 3;
  Bounds.VirtualMs = 1000;
  // Exactly at both bounds, with three keys and 1000 ms, the recording still passes.
  EXPECT_TRUE(CheckRecording("clock 12:00:00.00\ncode 1 2\ncode 3\nwait 1s\n", Bounds).Ok);
  RecordingCheck Keys = CheckRecording("clock 12:00:00.00\ncode 1 2\ncode 3 4\n", Bounds);
  EXPECT_NE(Keys.Error.find("line 3: the recording holds more keys"), std::string::npos)
      << Keys.Error;
  // 600 and 401 make 1001 ms, one more than allowed, though neither wait is too long alone.
  RecordingCheck Time = CheckRecording("clock 12:00:00.00\nwait 600ms\nwait 401ms\n", Bounds);
  EXPECT_NE(Time.Error.find("line 3: the recording plays for longer"), std::string::npos);
  // A tick is counted at its longest, a little over 55 ms.
  EXPECT_FALSE(CheckRecording("clock 12:00:00.00\nwait 18t\n", Bounds).Ok);
}

// ---- Event logs -------------------------------------------------------------------

std::string Base64(const std::string& Bytes) {
  // The size is exact, padding included: 280 bytes of table become 376 characters. No terminator
  // is written.
  std::string Text(BASE64_ENCODE_RAW_LENGTH(Bytes.size()), '\0');
  base64_encode_raw(Text.data(), Bytes.size(), reinterpret_cast<const uint8_t*>(Bytes.data()));
  return Text;
}

// One table entry before it is packed into its 28 bytes. The name may have at most 20 bytes, which
// the default name fills exactly, and the time is in seconds.
struct Row {
  int32_t Score;
  const char* Name;
  uint8_t Level;
  uint16_t Time;
};

// A table file of the rows given, the rest default entries.
std::string TableFile(std::vector<Row> Rows) {
  while (Rows.size() < 10) Rows.push_back({0, "The Unknown Champion", 1, 0});
  // Ten entries of 28 bytes each. Only the first ten rows are written, in the order given, so a
  // test must rank them itself.
  std::string B(280, '\0');
  for (size_t i = 0; i < 10; ++i) {
    char* P = B.data() + 28 * i;
    uint32_t S = static_cast<uint32_t>(Rows[i].Score);
    for (int k = 0; k < 4; ++k) P[k] = static_cast<char>(S >> (8 * k));
    size_t N = std::strlen(Rows[i].Name);
    P[4] = static_cast<char>(N);
    std::memcpy(P + 5, Rows[i].Name, N);
    P[25] = static_cast<char>(Rows[i].Level);
    // The time is stored low byte first: 300 seconds become 44 and 1.
    P[26] = static_cast<char>(Rows[i].Time & 255);
    P[27] = static_cast<char>(Rows[i].Time >> 8);
  }
  return B;
}

// A full table of ten default entries, not a file without bytes.
const std::string Empty = TableFile({});
const std::string OneGame = TableFile({{1600, "Stavrek!", 1, 8}});
// This is OneGame with a better result put in above it, which moves "Stavrek!" to second place and
// drops one default entry off the end. A reader that compares the two tables finds just one new
// entry.
const std::string TwoGames = TableFile({{2400, "Second", 3, 61}, {1600, "Stavrek!", 1, 8}});
// Both saves have the same length, so only their contents can tell them apart.
const std::string Save1(226, 'a'), Save2(226, 'b');

// Puts a rising time in front of each event: "mode 3" and "mode 19" become "10 mode 3" and "20
// mode 19", each with its line feed.
std::string Log(const std::vector<std::string>& Lines) {
  std::string S;
  int Ms = 0;
  for (const std::string& L : Lines) S += std::to_string(Ms += 10) + " " + L + "\n";
  return S;
}
// Read and Write give an event without its time, which Log adds.
std::string Read(const char* Name, const std::string& Bytes) {
  return std::string("read ") + Name + " " + Base64(Bytes);
}
std::string Write(const char* Name, const std::string& Bytes) {
  return std::string("write ") + Name + " " + Base64(Bytes);
}

// In these logs mode 19 opens a game, and a result is the entry by which the next table written
// differs from the table before it. The first write, made before any mode 19, only sets the
// starting table.
TEST(ServerEvents, EachGameThatEntersTheTableIsOneResult) {
  ReplayResults R =
      ReadEvents(Log({"mode 3", Write("STAVREK.HSC", Empty), "mode 19", "mode 3",
                      Read("STAVREK.HSC", Empty), Write("STAVREK.HSC", OneGame), "mode 19",
                      "mode 3", Read("STAVREK.HSC", OneGame), Write("STAVREK.HSC", TwoGames)}),
                 "clock 12:00:00.00");
  ASSERT_TRUE(R.Readable);
  ASSERT_EQ(R.Games.size(), 2u);
  EXPECT_EQ(R.Games[0].Score, 1600);
  EXPECT_EQ(R.Games[0].Name, "Stavrek!");
  EXPECT_EQ(R.Games[0].Level, 1);
  EXPECT_EQ(R.Games[0].Time, 8);
  EXPECT_EQ(R.Games[0].Place, 1);
  EXPECT_EQ(R.Games[1].Score, 2400);
  EXPECT_EQ(R.Games[1].Time, 61);
  // Game identifies one played game, so two games of a session must differ in it.
  EXPECT_NE(R.Games[0].Game, R.Games[1].Game);

  // A longer recording of the same session holds the same first game.
  ReplayResults Shorter =
      ReadEvents(Log({"mode 3", Write("STAVREK.HSC", Empty), "mode 19", "mode 3",
                      Read("STAVREK.HSC", Empty), Write("STAVREK.HSC", OneGame)}),
                 "clock 12:00:00.00");
  ASSERT_EQ(Shorter.Games.size(), 1u);
  // The identity may depend only on what came up to the result. Otherwise sending a longer
  // recording of the same session would count its first game twice.
  EXPECT_EQ(Shorter.Games[0].Game, R.Games[0].Game);
  // The last line read as it stands, its line feed missing.
  std::string Cut =
      Log({"mode 3", Write("STAVREK.HSC", Empty), "mode 19", Write("STAVREK.HSC", OneGame)});
  Cut.pop_back();
  // Nothing reads the table before this result, so the one written at the start has to serve for
  // the comparison.
  EXPECT_EQ(ReadEvents(Cut, "clock 12:00:00.00").Games.size(), 1u);
  // Another start is another game.
  ReplayResults Later = ReadEvents(Log({"mode 3", Write("STAVREK.HSC", Empty), "mode 19", "mode 3",
                                        Read("STAVREK.HSC", Empty), Write("STAVREK.HSC", OneGame)}),
                                   "clock 13:00:00.00");
  // The events are the same as in Shorter, so only the clock line can make the difference. The at
  // call fails the test by an exception if there is no game.
  EXPECT_NE(Later.Games.at(0).Game, R.Games[0].Game);
}

// A save counts as the session's own when the bytes read are those the session wrote. Any other
// save loaded in a game costs that game its result.
TEST(ServerEvents, AGameThatLoadsASaveMadeElsewhereIsNoResult) {
  struct Case {
    const char* What;
    std::vector<std::string> Lines;
    // A result lost to a foreign save is counted in FromOutside instead. A table written before
    // any game counts in neither.
    size_t Results;
    int FromOutside;
  };
  // In the third case the session did write a save, but the outside line replaces Save1 by Save2
  // before the read, so the file's name alone proves nothing. The fourth shows that the mark lasts
  // for one game: the next mode 19 clears it.
  const Case Cases[] = {
      {"its own save, loaded in a later game",
       {Read("STAVREK.HSC", Empty), "mode 19", Write("STATE.STV", Save1), "mode 3", "mode 19",
        Read("STATE.STV", Save1), "mode 3", Write("STAVREK.HSC", OneGame)},
       1,
       0},
      {"the head's save",
       {Read("STAVREK.HSC", Empty), "mode 19", Read("STATE.STV", Save1), "mode 3",
        Write("STAVREK.HSC", OneGame)},
       0,
       1},
      {"a save that another copy wrote over its own",
       {Read("STAVREK.HSC", Empty), "mode 19", Write("STATE.STV", Save1),
        "outside STATE.STV " + Base64(Save2), Read("STATE.STV", Save2), "mode 3",
        Write("STAVREK.HSC", OneGame)},
       0,
       1},
      {"an outside save in the game before: this one starts afresh",
       {Read("STAVREK.HSC", Empty), "mode 19", Read("STATE.STV", Save2), "mode 3", "mode 19",
        "mode 3", Write("STAVREK.HSC", OneGame)},
       1,
       0},
      {"the table written at the start, before any game",
       {Write("STAVREK.HSC", OneGame), "mode 3"},
       0,
       0},
  };
  for (const Case& C : Cases) {
    ReplayResults R = ReadEvents(Log(C.Lines), "clock 12:00:00.00");
    EXPECT_TRUE(R.Readable) << C.What;
    EXPECT_EQ(R.Games.size(), C.Results) << C.What;
    // The expected count also tells a game refused for its save from one that was never seen.
    EXPECT_EQ(R.FromOutsideSaves, C.FromOutside) << C.What;
  }
}

TEST(ServerEvents, TheEntryIsFoundAgainstTheTableAsTheReplayLastSawIt) {
  // Another copy's result came in from outside and was read before this game's entry.
  const std::string Outside = TableFile({{5000, "Elsewhere", 2, 99}});
  // Only "Stavrek!" is new against Outside. Compared with the empty table from the start of the
  // log, there would be two new entries and no clear result.
  const std::string Both = TableFile({{5000, "Elsewhere", 2, 99}, {1600, "Stavrek!", 1, 8}});
  ReplayResults R = ReadEvents(Log({Read("STAVREK.HSC", Empty), "mode 19", "mode 3",
                                    "outside STAVREK.HSC " + Base64(Outside),
                                    Read("STAVREK.HSC", Outside), Write("STAVREK.HSC", Both)}),
                               "clock 12:00:00.00");
  ASSERT_EQ(R.Games.size(), 1u);
  EXPECT_EQ(R.Games[0].Name, "Stavrek!");
  EXPECT_EQ(R.Games[0].Place, 2);
  // A table that changed otherwise than by one entry at its place enters nothing.
  const std::string Shuffled = TableFile({{1600, "Stavrek!", 1, 8}, {5000, "Elsewhere", 2, 99}});
  ReplayResults Odd =
      ReadEvents(Log({Read("STAVREK.HSC", Outside), "mode 19", Write("STAVREK.HSC", Shuffled)}),
                 "clock 12:00:00.00");
  // Shuffled puts 1600 points above 5000. One entry is new, but it stands at place 1 where its
  // score ranks second, so it goes to Unclear and not to Games.
  EXPECT_TRUE(Odd.Games.empty());
  EXPECT_EQ(Odd.Unclear, 1);
  // An equal score ranks below the entry it equals.
  const std::string Tie = TableFile({{1600, "First", 1, 8}});
  const std::string TieAfter = TableFile({{1600, "First", 1, 8}, {1600, "Second", 1, 9}});
  ReplayResults Tied =
      ReadEvents(Log({Read("STAVREK.HSC", Tie), "mode 19", Write("STAVREK.HSC", TieAfter)}),
                 "clock 12:00:00.00");
  ASSERT_EQ(Tied.Games.size(), 1u);
  EXPECT_EQ(Tied.Games[0].Name, "Second");
  // Place 2 shows that the older of two equal scores keeps its rank.
  EXPECT_EQ(Tied.Games[0].Place, 2);
}

// The table holds one byte for each character, in the PC's code page 437, while results carry
// UTF-8. The five bytes here become nine, and the control code 1 comes out as the smiling face
// that the PC draws for it.
TEST(ServerEvents, NamesAreTheCodePagesCharacters) {
  const std::string Named = TableFile({{100, "\x82t\xe9 \x01", 1, 1}});
  ReplayResults R =
      ReadEvents(Log({Read("STAVREK.HSC", Empty), "mode 19", Write("STAVREK.HSC", Named)}),
                 "clock 12:00:00.00");
  ASSERT_EQ(R.Games.size(), 1u);
  EXPECT_EQ(R.Games[0].Name, "\xc3\xa9t\xce\x98 \xe2\x98\xba"); // "étΘ ☺"
}

// The three logs fail by bytes that are not Base64, by a time without an event, and by Base64 that
// breaks off. The last one's missing line feed is not the reason, as such a line is read when it
// is whole.
TEST(ServerEvents, ALogThatIsNoConsolesIsUnreadable) {
  for (const std::string& Bad : {std::string("10 write STAVREK.HSC ***\n"), std::string("10\n"),
                                 std::string("10 mode 19\n20 read STATE.STV A")}) {
    EXPECT_FALSE(ReadEvents(Bad, "clock 12:00:00.00").Readable) << Bad;
  }
}

// This reader sees only the finished table, without events. It returns the entries in table order,
// best first, and leaves out the default ones.
TEST(ServerEvents, TheFinalTableGivesTheEntriesThatAreNotDefault) {
  ReplayResults R = ReadFinalTable(TwoGames, "clock 12:00:00.00");
  ASSERT_EQ(R.Games.size(), 2u);
  EXPECT_EQ(R.Games[0].Name, "Second");
  EXPECT_EQ(R.Games[1].Name, "Stavrek!");
  EXPECT_TRUE(ReadFinalTable(Empty, "clock 12:00:00.00").Games.empty());
  EXPECT_TRUE(ReadFinalTable("", "clock 12:00:00.00").Games.empty());
}

// ---- The page ----------------------------------------------------------------------

std::string Inflate(const std::string& Url64) {
  // Undoes the URL form of Base64, where - and _ stand for + and / and the padding is left off.
  // Ten characters get two = back to reach a multiple of four.
  std::string B64 = Url64;
  for (char& C : B64) {
    if (C == '-') C = '+';
    if (C == '_') C = '/';
  }
  while (B64.size() % 4) B64 += '=';
  std::optional<std::string> Packed = FromBase64(B64);
  if (!Packed) return "(not base64)";
  z_stream Z{};
  // The negative window size means raw deflate, without the zlib header and checksum. Both sides
  // must agree on this, or unpacking fails.
  inflateInit2(&Z, -15);
  std::string Out(1 << 20, '\0');
  Z.next_in = reinterpret_cast<Bytef*>(Packed->data());
  Z.avail_in = static_cast<uInt>(Packed->size());
  Z.next_out = reinterpret_cast<Bytef*>(Out.data());
  Z.avail_out = static_cast<uInt>(Out.size());
  // A single call has to finish the stream, so a text that needs more than the 1 MiB of Out ends
  // as "(damaged)".
  int Status = inflate(&Z, Z_FINISH);
  Out.resize(Z.total_out);
  inflateEnd(&Z);
  return Status == Z_STREAM_END ? Out : "(damaged)";
}

TEST(ServerPage, ALinkHoldsTheRecordingAsThePageUnpacksIt) {
  std::string Recording = "clock 12:00:00.00\ncode 13\nwait 500ms\ncode 27\n";
  std::string Code = DeflateBase64Url(Recording);
  // These characters need no escaping in a URL, so the code can be put behind #replay= as it is.
  EXPECT_EQ(
      Code.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
      std::string::npos);
  EXPECT_EQ(Inflate(Code), Recording);
}

TEST(ServerPage, NoNameCanWriteIntoThePage) {
  Entry E;
  E.Id = 7;
  // Holds the five characters that matter in HTML: the angle brackets, both quotes and the
  // ampersand.
  E.Name = "<script>alert(\"x\")</script>&amp;'";
  E.Score = 1600;
  E.Level = 2;
  E.Time = 75;
  E.Place = 1;
  E.Link = "abc";
  std::string Page = HallPage({E}, 0, 0, false, "https://example.invalid/play/?a=1&b=\"2\"");
  EXPECT_EQ(Page.find("<script"), std::string::npos);
  // The name's own "&amp;" must turn into "&amp;amp;", so that a reader sees the name as it was
  // typed.
  EXPECT_NE(Page.find("&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;&amp;amp;&#39;"),
            std::string::npos);
  // The play address goes into an attribute and is escaped as well, since a bare quote would end
  // the href early.
  EXPECT_NE(Page.find("href=\"https://example.invalid/play/?a=1&amp;b=&quot;2&quot;#replay=abc\""),
            std::string::npos);
  // 75 seconds are shown as one minute and fifteen.
  EXPECT_NE(Page.find("<td>01:15</td>"), std::string::npos);
  // A long recording's page links through the server, which leads to the same place.
  E.Link = std::string(LongestLinkInPage + 1, 'a');
  // One character over the limit is enough to switch to the short link by Id. ReplayLink still
  // gives the full address, whatever its length.
  EXPECT_EQ(WatchLink(E, "/play/"), "/api/runs/7/watch");
  EXPECT_EQ(ReplayLink(E, "/play/"), "/play/#replay=" + E.Link);
  EXPECT_NE(HallPage({E}, 0, 0, false, "/play/").find("href=\"/api/runs/7/watch\""),
            std::string::npos);
  // JSON has its own escaping, so the name must come back unchanged, without HTML entities.
  EXPECT_EQ(nlohmann::json::parse(EntryJson(E))["name"], E.Name);
}

} // namespace
