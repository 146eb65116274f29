// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// stavrek-server over HTTP on the loopback, as a program of its own, on SQLite and on a
// PostgreSQL cluster that the test starts itself: the same cases on both.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>

#include "tests/server/server_support.h"
#include "tests/support/scratch.h"

namespace {

// Starts the server program on a fresh database, posts recordings to it and checks both the
// answers and what later read requests show. ServerTest is parameterized over Db, so a TEST_P body
// runs once for each kind, and SetUp skips or fails the PostgreSQL run when no cluster is
// available. Database() comes first, as Start() takes its result, and the same address can be
// handed to a second Start(). ConsoleScore replays a recording straight on the game program, which
// gives an expected score that does not come from the server. The test of --send stands apart from
// the fixture and uses SQLite alone.
enum class Db { Sqlite, Postgres };
// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of Db; without it a failure would show the value's raw bytes.
void PrintTo(Db D, std::ostream* Out) {
  *Out << (D == Db::Sqlite ? "SQLite" : "PostgreSQL");
}

// The recordings that carry their files need the console's event log; the test command
// (STAVREK_REQUIRE_ALL_TESTS) leaves out no test for want of it.
void NeedEvents() {
  if (std::getenv("STAVREK_REQUIRE_ALL_TESTS")) {
    // ADD_FAILURE does not return, so the test is marked failed first and GTEST_SKIP then leaves
    // this function.
    ADD_FAILURE() << "the game program writes no event log (STAVREK_EVENTS)";
    GTEST_SKIP();
  }
  GTEST_SKIP() << "the game program writes no event log (STAVREK_EVENTS)";
}

// One cluster for the whole process, made when the first test needs it.
PostgresCluster& Cluster() {
  // A function-local static is built at the first call and destroyed at process exit, so a run of
  // the SQLite cases alone never starts a cluster.
  static PostgresCluster C;
  return C;
}

class ServerTest : public ::testing::TestWithParam<Db> {
protected:
  void SetUp() override {
    // The order of the two conditions matters: Cluster() is reached only for PostgreSQL. A fatal
    // failure or a skip in SetUp keeps GoogleTest from running the test body.
    if (GetParam() == Db::Postgres && !Cluster().Available()) {
      if (std::getenv("STAVREK_REQUIRE_ALL_TESTS")) FAIL() << Cluster().Why();
      GTEST_SKIP() << Cluster().Why();
    }
  }
  // A new empty database of the kind.
  std::string Database() {
    if (GetParam() == Db::Postgres) return Cluster().NewDatabase();
    // The counter gives a second call in one test a file of its own, hall-0 and then hall-1,
    // matching the new database that the cluster hands out per call.
    return "sqlite:" + Scratch.File("hall-" + std::to_string(Databases++) + ".sqlite");
  }
  // The default turns the limit on posts off, as most cases send several recordings in a row.
  // Extra replaces the default as a whole, so a test that passes other options must repeat this
  // one if it still needs it.
  std::unique_ptr<ServerProcess>
  Start(const std::string& Database, std::vector<std::string> Extra = {"--posts-per-minute", "0"}) {
    return std::make_unique<ServerProcess>(Database, Extra);
  }
  // A fixture member outlives the test body, so a server held in a local variable is destroyed
  // before the folder with its SQLite file.
  ScratchFolder Scratch;
  int Databases = 0;
};

// The table that the recording's replay on the console alone leaves: its first entry's
// score, or -1 for no ranked entry.
int ConsoleScore(const std::string& Recording) {
  ScratchFolder Folder;
  std::string Script = Folder.File("recording.txt");
  FILE* F = std::fopen(Script.c_str(), "wb");
  std::fwrite(Recording.data(), 1, Recording.size(), F);
  std::fclose(F);
  // The program is copied into the folder and run from there, since the table is afterwards read
  // from that same folder. With env -i it sees only STAVREK_SCRIPT, so no variable of the test run
  // can change the replay.
  std::string Program = Folder.File("stavrek");
  std::filesystem::copy_file(STAVREK_BINARY_FOR_SERVER, Program);
  std::string Command = "cd '" + Folder.Dir() + "' && env -i STAVREK_SCRIPT='" + Script +
                        "' ./stavrek >/dev/null 2>&1";
  // A negative result means that no shell could be started. It gets its own value, -2, so that a
  // caller can tell it from a replay that ranked nothing. The game's exit status is not looked at.
  if (std::system(Command.c_str()) < 0) return -2;
  std::string Table = ReadWholeFile(Folder.File("STAVREK.HSC"));
  if (Table.size() < 280) return -1;
  // The first entry's score is the first four bytes, lowest first: 40 06 00 00 in hexadecimal is
  // 64 + 6 * 256 = 1600. The top byte is made unsigned before its shift, because a byte of 128 or
  // more would not fit an int when shifted by 24.
  int32_t Score =
      static_cast<int32_t>(static_cast<uint8_t>(Table[0]) | static_cast<uint8_t>(Table[1]) << 8 |
                           static_cast<uint8_t>(Table[2]) << 16 |
                           static_cast<uint32_t>(static_cast<uint8_t>(Table[3])) << 24);
  return Score > 0 ? Score : -1;
}

TEST_P(ServerTest, ARankedRecordingIsEnteredOnceWithWhatItsReplayGives) {
  auto Server = Start(Database());
  std::string Recording = RankedRecording("Stavrek");
  Reply R = HttpPost(Server->Url() + "/api/runs", Recording);
  // Fatal, as the rest of the test needs the id from this answer.
  ASSERT_EQ(R.Status, 201) << R.Body << Server->Errors();
  EXPECT_EQ(JsonField(R.Body, "name"), "Stavrek");
  // Checked twice on purpose: against the console's own replay, and against a fixed number that
  // would show both having changed together.
  EXPECT_EQ(JsonField(R.Body, "score"), std::to_string(ConsoleScore(Recording)));
  EXPECT_EQ(JsonField(R.Body, "score"), "1600");
  EXPECT_EQ(JsonField(R.Body, "level"), "1");
  EXPECT_EQ(JsonField(R.Body, "time"), "8");
  EXPECT_EQ(JsonField(R.Body, "place"), "1");
  std::string Id = JsonField(R.Body, "id");

  Reply One = HttpGet(Server->Url() + "/api/runs/" + Id);
  EXPECT_EQ(One.Status, 200);
  EXPECT_EQ(JsonField(One.Body, "name"), "Stavrek");
  EXPECT_EQ(JsonField(One.Body, "place"), "1");
  Reply Text = HttpGet(Server->Url() + "/api/runs/" + Id + "/recording");
  EXPECT_EQ(Text.Status, 200);
  EXPECT_EQ(Text.Body, Recording);
  EXPECT_EQ(Text.Header("Content-Type"), "text/plain; charset=utf-8");
  // A number that no entry has and a text that is no number are answered alike.
  EXPECT_EQ(HttpGet(Server->Url() + "/api/runs/999").Status, 404);
  EXPECT_EQ(HttpGet(Server->Url() + "/api/runs/x").Status, 404);

  // Sent again, and within a longer recording of the same session: no second entry.
  Reply Again = HttpPost(Server->Url() + "/api/runs", Recording);
  // Status 201 means a new entry and 200 one that was already there; the id shows that it is the
  // same one.
  EXPECT_EQ(Again.Status, 200) << Again.Body;
  EXPECT_EQ(JsonField(Again.Body, "id"), Id);
  Reply Longer =
      HttpPost(Server->Url() + "/api/runs", Recording + "wait 2s\ncode 13\nwait 1s\ncode 27\n");
  EXPECT_EQ(Longer.Status, 200) << Longer.Body;
  EXPECT_EQ(JsonField(Longer.Body, "id"), Id);

  // An equal score of another player ranks below it.
  Reply Other = HttpPost(Server->Url() + "/api/runs", RankedRecording("Equal"));
  EXPECT_EQ(Other.Status, 201) << Other.Body;
  EXPECT_EQ(JsonField(Other.Body, "place"), "2");
  Reply Hall = HttpGet(Server->Url() + "/api/hall");
  EXPECT_EQ(Hall.Status, 200);
  EXPECT_EQ(JsonField(Hall.Body, "name"), "Stavrek");
  EXPECT_NE(Hall.Body.find("\"Equal\""), std::string::npos);
  // The game ended on level 1, so the filter has to drop it for level 2 and keep it for level 1.
  EXPECT_EQ(HttpGet(Server->Url() + "/api/hall?level=2").Body.find("Stavrek"), std::string::npos);
  EXPECT_NE(HttpGet(Server->Url() + "/api/hall?level=1").Body.find("Stavrek"), std::string::npos);
  Reply Second = HttpGet(Server->Url() + "/api/hall?limit=1&offset=1");
  EXPECT_EQ(JsonField(Second.Body, "name"), "Equal");
  // The place counts over the whole hall and not within the page: the only entry shown after an
  // offset of 1 is still second.
  EXPECT_EQ(JsonField(Second.Body, "place"), "2");
  EXPECT_EQ(HttpGet(Server->Url() + "/api/hall?level=7").Status, 400);
  EXPECT_EQ(HttpGet(Server->Url() + "/api/hall?limit=abc").Status, 400);
}

TEST_P(ServerTest, AChangedKeyGivesTheReplaysOwnResultNeverTheOriginals) {
  auto Server = Start(Database());
  std::string Recording = RankedRecording("Changed");
  // The block's first put-down moved: one key line of the game differs.
  size_t Line = Recording.find("\ncode 32 0 80");
  ASSERT_NE(Line, std::string::npos);
  // Line is the index of the line break, so the text starts one further on. Old and new text are
  // both 12 characters long, which leaves the rest of the recording as it was.
  Recording.replace(Line + 1, 12, "code 32 0 72");
  int Own = ConsoleScore(Recording);
  // Without this, a console that could not be run would pass for a replay with no ranked game in
  // the branch below.
  ASSERT_NE(Own, -2);
  Reply R = HttpPost(Server->Url() + "/api/runs", Recording);
  // Which way the changed game goes is left to the console: the server must refuse it if nothing
  // ranks there, and otherwise enter exactly that score.
  if (Own < 0) {
    EXPECT_EQ(R.Status, 422) << R.Body;
  } else {
    ASSERT_EQ(R.Status, 201) << R.Body << Server->Errors();
    EXPECT_EQ(JsonField(R.Body, "score"), std::to_string(Own));
  }
  EXPECT_NE(JsonField(R.Body, "score"), "1600");
}

struct Refused {
  const char* What;
  std::string Body;
  std::string Type;
  long Status;
  // Looked for in the raw JSON body, where a quotation mark is preceded by a backslash; hence the
  // doubled escapes in the cases.
  const char* Says;
};

TEST_P(ServerTest, EveryRefusedKindIsToldWhyAndEntersNothing) {
  auto Server = Start(Database());
  std::string Ranked = RankedRecording("Refused");
  std::string AtTheEnd = Ranked + "png /tmp/stavrek-server-test.png\n";
  // The filler alone is 1,048,576 bytes, exactly 1 MiB, so the recording in front of it takes the
  // body over the limit.
  std::string Large = Ranked + std::string(1 << 20, '#');
  std::string Clock = Ranked;
  // Overwrites the 17 characters of the opening clock line with one of equal length whose hour is
  // out of range.
  Clock.replace(0, 17, "clock 25:00:00.00");
  const Refused Cases[] = {
      {"a file-writing line", AtTheEnd, "text/plain", 422, "not \\\"png\\\""},
      {"a dump at exit", Ranked + "atexit text /tmp/x\n", "text/plain", 422, "not \\\"atexit\\\""},
      {"a second clock", Ranked + "clock 12:00:00\n", "text/plain", 422, "one clock line"},
      {"damaged, as the server reads it", Ranked + "code 300\n", "text/plain", 422,
       "the recording is damaged: a key code is 0 to 255"},
      {"damaged, as the game reads it", Clock, "text/plain", 422,
       "line 1: the recording is damaged (clock takes HH:MM:SS or HH:MM:SS.hh)"},
      {"no ranked game", CorpusRecording("01-menu-and-screens"), "text/plain", 422,
       "the replay ranks no game"},
      {"too large", Large, "text/plain", 413, "at most 1 MiB"},
      {"too long to play", "clock 12:00:00.00\ncode 13\nwait 14401s\n", "text/plain", 422,
       "plays for longer"},
      {"a form", Ranked, "application/x-www-form-urlencoded", 415, "text/plain"},
  };
  for (const Refused& C : Cases) {
    Reply R = HttpPost(Server->Url() + "/api/runs", C.Body, C.Type);
    EXPECT_EQ(R.Status, C.Status) << C.What << ": " << R.Body;
    EXPECT_NE(R.Body.find(C.Says), std::string::npos) << C.What << ": " << R.Body;
    EXPECT_EQ(R.Header("Content-Type"), "application/json") << C.What;
  }
  Reply Hall = HttpGet(Server->Url() + "/api/hall");
  // One look after all the cases is enough, since the database began empty and any entry would
  // show an id.
  EXPECT_EQ(Hall.Body.find("\"id\""), std::string::npos) << Hall.Body;
  // The path is the one named in the first case: the refused line must not have been carried out
  // either.
  EXPECT_EQ(::access("/tmp/stavrek-server-test.png", F_OK), -1);
}

TEST_P(ServerTest, ASenderTooFastAndAReplayPastItsBoundsAreRefused) {
  std::string Url = Database();
  // The wait of 10800 seconds below is under the length refused outright elsewhere in these tests,
  // so the replay really starts and it is the one second of processor time that stops it.
  auto Slow = Start(Url, {"--posts-per-minute", "1", "--replay-cpu-seconds", "1"});
  // Three hours of a game left waiting: seconds of processor time.
  Reply Long = HttpPost(Slow->Url() + "/api/runs", "clock 12:00:00.00\ncode 13\nwait 10800s\n");
  EXPECT_EQ(Long.Status, 422) << Long.Body;
  EXPECT_NE(Long.Body.find("the replay took more than the Hall of Fame gives one"),
            std::string::npos)
      << Long.Body;
  // The refused post before this one has already used up the single post allowed per minute.
  Reply Fast = HttpPost(Slow->Url() + "/api/runs", RankedRecording("Fast"));
  EXPECT_EQ(Fast.Status, 429) << Fast.Body;
  EXPECT_NE(Fast.Body.find("too many recordings"), std::string::npos);
  // Reading is never limited.
  EXPECT_EQ(HttpGet(Slow->Url() + "/api/hall").Status, 200);
  // The first server is ended before another opens the same database, which then shows that
  // neither post left an entry.
  Slow.reset();
  auto Other = Start(Url);
  EXPECT_EQ(HttpGet(Other->Url() + "/api/hall").Body.find("\"id\""), std::string::npos);
}

TEST_P(ServerTest, TheSharedPageShowsNamesEscapedAndLinksTheirGames) {
  auto Server =
      Start(Database(), {"--posts-per-minute", "0", "--page", "https://stavrek.invalid/play/"});
  std::string Recording = RankedRecording("<b>&\"'\x82");
  Reply R = HttpPost(Server->Url() + "/api/runs", Recording);
  ASSERT_EQ(R.Status, 201) << R.Body << Server->Errors();
  // Byte 0x82 is an e with an acute accent in the DOS code page and comes back as the UTF-8 pair
  // c3 a9. The JSON carries the name without HTML escapes; those belong to the page alone.
  EXPECT_EQ(JsonField(R.Body, "name"), "<b>&\"'\xc3\xa9");
  Reply Page = HttpGet(Server->Url() + "/");
  EXPECT_EQ(Page.Status, 200);
  EXPECT_EQ(Page.Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(Page.Header("Content-Security-Policy").find("default-src 'none'"), std::string::npos);
  EXPECT_EQ(Page.Body.find("<b>"), std::string::npos);
  EXPECT_NE(Page.Body.find("&lt;b&gt;&amp;&quot;&#39;\xc3\xa9"), std::string::npos) << Page.Body;
  EXPECT_NE(Page.Body.find("href=\"https://stavrek.invalid/play/#replay="), std::string::npos);
  Reply Watch = HttpGet(Server->Url() + "/api/runs/" + JsonField(R.Body, "id") + "/watch");
  EXPECT_EQ(Watch.Status, 303);
  // Calling rfind with position 0 tests for a prefix: it can only match at the very start.
  EXPECT_EQ(Watch.Header("Location").rfind("https://stavrek.invalid/play/#replay=", 0), 0u);
  EXPECT_NE(Page.Body.find(Watch.Header("Location")), std::string::npos);
  EXPECT_EQ(HttpGet(Server->Url() + "/hall.css").Header("Content-Type"), "text/css; charset=utf-8");
  EXPECT_EQ(HttpGet(Server->Url() + "/?level=2").Body.find("&lt;b&gt;"), std::string::npos);
}

// Recordings that carry their files: they need the console's event log.
TEST_P(ServerTest, AGameThatWentOnFromAnOutsideSaveIsNoResult) {
  if (!GameWritesEvents()) NeedEvents();
  // GTEST_SKIP returns from NeedEvents only, so the test has to leave by itself. Both questions
  // are needed, because a test that has failed no longer counts as skipped.
  if (IsSkipped() || HasFailure()) return;
  auto Server = Start(Database());
  std::string Save = ReadWholeFile(std::string(STAVREK_RECORDINGS) + "/09-save-and-load/STATE.STV");
  // An empty save would leave the file line without content, and the test would no longer be about
  // a saved game.
  ASSERT_FALSE(Save.empty());
  // A game that loads at once the saved game the recording starts with, then ends and ranks.
  std::string Recording = "clock 12:00:00.00\nfile STATE.STV " + Base64Text(Save) +
                          "\ncode 13\nwait 500ms\ncode 0 38\nwait 500ms\ncode 27\nwait 600ms\n"
                          "code 13\nwait 400ms\n";
  Reply R = HttpPost(Server->Url() + "/api/runs", Recording);
  EXPECT_EQ(R.Status, 422) << R.Body;
  EXPECT_NE(R.Body.find("went on from a saved game made before the recording"), std::string::npos)
      << R.Body;
}

// The program's --send: what the server answered, and a status that says whether it entered.
TEST(ServerSend, TheProgramSendsARecordingAndPrintsTheAnswer) {
  ScratchFolder Scratch;
  ServerProcess Server("sqlite:" + Scratch.File("hall.sqlite"), {"--posts-per-minute", "0"});
  auto Send = [&](const std::string& Url, const std::string& File, std::string& Out,
                  std::string& Err) {
    std::string Command = std::string(STAVREK_BINARY_FOR_SERVER) + " --send '" + Url + "' '" +
                          File + "' >'" + Scratch.File("out") + "' 2>'" + Scratch.File("err") + "'";
    int Status = std::system(Command.c_str());
    Out = ReadWholeFile(Scratch.File("out"));
    Err = ReadWholeFile(Scratch.File("err"));
    // The program's own exit status, or -1 if it did not exit normally, which no expectation below
    // accepts.
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  };
  std::string Ranked = Scratch.File("ranked.txt"), Damaged = Scratch.File("damaged.txt");
  // The unnamed stream is destroyed at the end of the statement, so the file is written and closed
  // before the program reads it.
  std::ofstream(Ranked) << RankedRecording("Sent");
  std::ofstream(Damaged) << RankedRecording("Sent") << "png x.png\n";
  std::string Out, Err;
  EXPECT_EQ(Send(Server.Url(), Ranked, Out, Err), 0) << Err;
  EXPECT_EQ(Out.rfind("HTTP 201 {\"runs\":[{", 0), 0u) << Out;
  EXPECT_NE(Out.find("\"name\":\"Sent\""), std::string::npos) << Out;
  // The bare address, the full path and a lone slash all reach the same place. A recording already
  // entered still counts as success, with status 0.
  EXPECT_EQ(Send(Server.Url() + "/api/runs", Ranked, Out, Err), 0) << Err;
  EXPECT_EQ(Out.rfind("HTTP 200 ", 0), 0u) << Out;
  // Status 1 is for a recording the server refused or a send that failed, 2 for a file that could
  // not be read; an HTTP refusal goes to standard error.
  EXPECT_EQ(Send(Server.Url() + "/", Damaged, Out, Err), 1);
  EXPECT_EQ(Err.rfind("HTTP 422 {\"error\":\"line ", 0), 0u) << Err;
  EXPECT_EQ(Send(Server.Url(), Scratch.File("missing.txt"), Out, Err), 2);
  EXPECT_NE(Err.find("cannot read the recording"), std::string::npos) << Err;
  EXPECT_EQ(Send("http://127.0.0.1:" + std::to_string(FreePort()), Ranked, Out, Err), 1);
  EXPECT_NE(Err.find("cannot send to http://127.0.0.1:"), std::string::npos) << Err;
  EXPECT_EQ(Send("file:///etc/passwd", Ranked, Out, Err), 1);
}

TEST_P(ServerTest, ARecordingBesideATableRanksAsItsReplayDoes) {
  if (!GameWritesEvents()) NeedEvents();
  if (IsSkipped() || HasFailure()) return;
  auto Server = Start(Database());
  std::string Game = RankedRecording("Beside");
  // The recording is cut after its first line so that the table's file line can stand between the
  // clock and the keys.
  std::string Rest = Game.substr(Game.find('\n') + 1);
  std::string Clock = Game.substr(0, Game.find('\n') + 1);
  // Beside a table of better games the replay ranks none, whatever the keys after it.
  Reply Full =
      HttpPost(Server->Url() + "/api/runs",
               Clock + "file STAVREK.HSC " + Base64Text(TableOf(5000, "Better")) + "\n" + Rest);
  EXPECT_EQ(Full.Status, 422) << Full.Body;
  EXPECT_NE(Full.Body.find("the replay ranks no game"), std::string::npos) << Full.Body;
  // Beside lower ones it ranks first there, and is entered with what its replay gives.
  Reply Low =
      HttpPost(Server->Url() + "/api/runs",
               Clock + "file STAVREK.HSC " + Base64Text(TableOf(100, "Lower")) + "\n" + Rest);
  // The game's 1600 points fall between the two tables: below the 5000 of the first, above the 100
  // of this one.
  ASSERT_EQ(Low.Status, 201) << Low.Body;
  EXPECT_EQ(JsonField(Low.Body, "name"), "Beside");
  EXPECT_EQ(JsonField(Low.Body, "score"), "1600");
  EXPECT_EQ(JsonField(Low.Body, "level"), "1");
  Reply Hall = HttpGet(Server->Url() + "/api/hall");
  EXPECT_EQ(Hall.Body.find("Lower"), std::string::npos) << "the head's table is not the Hall's";
}

// The function supplies the last part of each test's name, which would otherwise be a bare index;
// GoogleTest wants these names unique and without spaces.
INSTANTIATE_TEST_SUITE_P(Databases, ServerTest, ::testing::Values(Db::Sqlite, Db::Postgres),
                         [](const ::testing::TestParamInfo<Db>& I) {
                           return I.param == Db::Sqlite ? "Sqlite" : "Postgres";
                         });

} // namespace
