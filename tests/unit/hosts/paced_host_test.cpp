// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The paced loop that the window and the page share, on a clock of the test's own and a
// host that sleeps as either does: the window, which reads its events when it wakes, and
// the page, whose sleep a key ends at once. Each empty look is one millisecond, a pause
// its length, a wait for a key lasts until the key; virtual time never runs ahead of real
// time, falls behind only while the program is busy, and a key reaches the program at
// the moment it came, never before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>

#include "hosts/paced_host.h"
#include "pc/host.h"
#include "pc/pc.h"
#include "pc/scancodes.h"

namespace {

constexpr uint64_t Ms = 1000;

// How a host sleeps and reads its events.
struct Kind {
  const char* Name;
  uint64_t WakeSpacing;
  bool KeysEndSleep; // the page: a key comes in during a sleep, and ends it
};
const Kind Window{"window", Pacer::DefaultWakeSpacing, false};
const Kind Page{"page", 100 * Ms, true};

// What the player does, at a real moment.
struct Event {
  uint64_t At;
  enum { Key, Break, Close, Hide, Show } What;
  uint8_t Code = 0;
};

class TestLoop final : public PacedHost {
public:
  explicit TestLoop(const Kind& K) : Sort(K) {
    Start([this] { return Clock; }, K.WakeSpacing, K.WakeSpacing, 0, nullptr);
  }
  void SpeakerChanged(uint16_t) override {}
  void Ending(uint8_t, bool) override {}

  uint64_t Clock = 5 * 1000000; // the clock's own start
  std::deque<Event> Coming;     // in the order of their moments
  uint64_t Now() const { return Time->Real(); }
  uint64_t Virtual() const { return Time->Virtual(); }
  uint64_t Paced() const { return Time->Paced(); }
  uint64_t MostBehind() const { return Time->MostBehind(); }
  void Pass(uint64_t Micros) { Clock += Micros; }
  // The events are read as a look begins, before it plans (as the page may handle them
  // before its wake).
  bool ReadAtLook = false;

private:
  Kind Sort;

  void Read() {
    while (!Coming.empty() && Coming.front().At <= Now()) {
      Event E = Coming.front();
      Coming.pop_front();
      switch (E.What) {
      case Event::Key: PressKey(E.Code, false, false, Now() - E.At); break;
      case Event::Break: Break(); break;
      case Event::Close: Close("closed"); break;
      case Event::Hide: Hidden(true); break;
      case Event::Show: Hidden(false); break;
      }
    }
  }
  // Until the real moment Until, or an event sooner where one ends the sleep.
  void SleepTill(uint64_t Until, bool Ends) {
    if (Ends && !Coming.empty() && Coming.front().At < Until)
      Until = std::max(Coming.front().At, Now());
    if (Until != Never && Until > Now()) Clock += Until - Now();
    if (Ends) Read();
  }

  void ShowAtLook(uint64_t) override {
    if (ReadAtLook) Read();
  }
  void ReadEvents(uint64_t) override { Read(); }
  void BeforeSleep(uint64_t) override { Read(); }
  void SleepForLook(uint64_t WakeAt) override { SleepTill(WakeAt, Sort.KeysEndSleep); }
  void BeforePause(uint64_t) override { Read(); }
  void SleepForPause(uint64_t End) override { SleepTill(End, Sort.KeysEndSleep); }
  void BeginWait() override {}
  uint64_t KeepUp(uint64_t) override { return Never; }
  void AwaitEvents(uint64_t Moment) override {
    if (Moment == Never && Coming.empty()) {
      ADD_FAILURE() << "a wait that nothing ends";
      std::abort();
    }
    SleepTill(Moment, true);
  }
};

class PacedLoop : public ::testing::TestWithParam<Kind> {
protected:
  TestLoop Loop{GetParam()};
  void SetUp() override { StartPlatform(&Loop); }

  int64_t Behind() const {
    return static_cast<int64_t>(Loop.Now()) - static_cast<int64_t>(Loop.Virtual());
  }
  // Looks for a key for Span real microseconds, each pass of the program taking Work;
  // false if virtual time ever ran ahead of real time or an empty look cost other than a
  // millisecond.
  ::testing::AssertionResult LookFor(uint64_t Span, uint64_t Work = 0) {
    uint64_t End = Loop.Now() + Span;
    while (Loop.Now() < End) {
      Loop.Pass(Work);
      uint64_t Before = Loop.Virtual();
      if (KeyWaiting()) return ::testing::AssertionFailure() << "a key came";
      if (Loop.Virtual() - Before != Ms) {
        return ::testing::AssertionFailure() << "a look took " << Loop.Virtual() - Before;
      }
      if (Loop.Virtual() > Loop.Now()) {
        return ::testing::AssertionFailure()
               << "virtual " << Loop.Virtual() << " ahead of real " << Loop.Now();
      }
    }
    return ::testing::AssertionSuccess();
  }
  // Looks until a key waits; the looks that found none cost a millisecond each, the one
  // that finds it nothing.
  ::testing::AssertionResult LookUntilAKey(int Most) {
    uint64_t Before = Loop.Virtual();
    int Looks = 0;
    while (!KeyWaiting()) {
      if (++Looks > Most) return ::testing::AssertionFailure() << "no key after " << Most;
    }
    if (Loop.Virtual() - Before != static_cast<uint64_t>(Looks) * Ms) {
      return ::testing::AssertionFailure()
             << Looks << " looks took " << Loop.Virtual() - Before << " us";
    }
    return ::testing::AssertionSuccess();
  }
};

TEST_P(PacedLoop, KeepsUpWithRealTimeAndNeverRunsAhead) {
  ASSERT_TRUE(LookFor(300 * Ms));
  // Behind by at most a sleep and a look.
  EXPECT_LE(Behind(), static_cast<int64_t>(GetParam().WakeSpacing + Ms));
  ASSERT_TRUE(LookFor(100 * Ms, 300));
  EXPECT_LE(Behind(), static_cast<int64_t>(GetParam().WakeSpacing + Ms)) << "slow passes";
  uint64_t Before = Loop.Virtual(), RealBefore = Loop.Now();
  Pause(50);
  EXPECT_EQ(Loop.Virtual() - Before, 50 * Ms);
  EXPECT_GE(Loop.Now() - RealBefore, 50 * Ms) << "a tone keeps its length";
}

TEST_P(PacedLoop, ABusyProgramFallsBehindAndAWaitForAKeyCatchesUp) {
  ASSERT_TRUE(LookFor(50 * Ms));
  // Busy for 300 ms: its looks are owed, but no more than a few frames' worth is made up
  // at once; the rest is forgiven.
  Loop.Pass(300 * Ms);
  ASSERT_TRUE(LookFor(100 * Ms));
  EXPECT_GT(Behind(), 150000) << "the stall was raced through";
  // The key comes after 100 ms of waiting: the wait ends on it, at real time.
  uint64_t KeyAt = Loop.Now() + 100 * Ms + 321;
  Loop.Coming.push_back({KeyAt, Event::Key, KeyEnter});
  EXPECT_EQ(ReadKeyCode(), KeyEnter);
  EXPECT_EQ(Loop.Now(), KeyAt);
  EXPECT_EQ(Loop.Virtual(), KeyAt / Ms * Ms) << "up to the key, in whole milliseconds";
}

// A key that comes while the program looks for one reaches it at the look of its moment:
// not before it came, however long the host slept, and within a sleep after it.
TEST_P(PacedLoop, AKeyReachesTheProgramAtItsMoment) {
  for (uint64_t Offset : {3 * Ms + 400, 40 * Ms, 99 * Ms + 999}) {
    SCOPED_TRACE(Offset);
    ASSERT_TRUE(LookFor(20 * Ms));
    uint64_t KeyAt = Loop.Paced() + Offset;
    Loop.Coming.push_back({KeyAt, Event::Key, 'k'});
    ASSERT_TRUE(LookUntilAKey(400));
    EXPECT_GE(Loop.Virtual() + Ms, KeyAt) << "seen before it came";
    EXPECT_LE(Loop.Virtual(), KeyAt + GetParam().WakeSpacing + Ms) << "seen late";
    if (GetParam().KeysEndSleep) {
      EXPECT_LE(Loop.Virtual(), KeyAt) << "a page sees it as it comes";
    }
    EXPECT_EQ(ReadKeyCode(), 'k');
  }
}

// A key that came while the program was busy, read only at its next turn for events, is
// stamped with the moment it came: the program, catching up, sees it at the look of that
// moment (at most the end of what the stall left to make up), not before it.
TEST_P(PacedLoop, AKeyReadLateIsStampedWithTheMomentItCame) {
  ASSERT_TRUE(LookFor(20 * Ms));
  uint64_t ForgivenBefore = Loop.Now() - Loop.Paced();
  Loop.Pass(150 * Ms);
  // Early in the stall, of which more is forgiven than came after the key.
  uint64_t CameAt = Loop.Now() - 140 * Ms;
  Loop.Coming.push_back({CameAt, Event::Key, 'k'});
  ASSERT_TRUE(LookUntilAKey(400));
  uint64_t Came = CameAt - ForgivenBefore;
  EXPECT_GE(Loop.Virtual() + Ms, Came) << "seen before it came";
  EXPECT_LE(Loop.Virtual(), Came + Ms) << "seen at its reading, not its moment";
  EXPECT_EQ(ReadKeyCode(), 'k');
  // Early in a busy stretch too short to be forgiven: the key keeps its moment, well
  // before the look that reads it. (The page reads its events only as it sleeps, by when
  // the looks may have passed that moment, which the program's time never goes back to.)
  if (GetParam().KeysEndSleep) return;
  ASSERT_TRUE(LookFor(20 * Ms));
  Loop.Pass(20 * Ms);
  Loop.Coming.push_back({Loop.Now() - 18 * Ms, Event::Key, 'l'});
  uint64_t Then = Loop.Paced() - 18 * Ms;
  ASSERT_TRUE(LookUntilAKey(400));
  EXPECT_GE(Loop.Virtual() + Ms, Then) << "seen before it came";
  EXPECT_LE(Loop.Virtual(), Then + Ms) << "seen at its reading, not its moment";
  EXPECT_EQ(ReadKeyCode(), 'l');
}

// A key that came late in a stall long enough to be forgiven reaches the program after
// the looks that the stall left to make up, whether the host read it before the look that
// forgives the rest or after; not at their start.
TEST_P(PacedLoop, AKeyLateInAForgivenStallComesAfterWhatIsMadeUp) {
  for (bool ReadFirst : {false, true}) {
    SCOPED_TRACE(ReadFirst ? "read before the look" : "read after it");
    Loop.ReadAtLook = ReadFirst;
    ASSERT_TRUE(LookFor(20 * Ms));
    uint64_t Stalled = Loop.Virtual();
    Loop.Pass(400 * Ms);
    Loop.Coming.push_back({Loop.Now() - 100 * Ms, Event::Key, 'k'});
    ASSERT_TRUE(LookUntilAKey(400));
    EXPECT_GE(Loop.Virtual() + Ms, Stalled + Loop.MostBehind()) << "seen before what was made up";
    EXPECT_LE(Loop.Virtual(), Stalled + Loop.MostBehind()) << "seen late";
    EXPECT_EQ(ReadKeyCode(), 'k');
  }
}

// The BIOS keeps 15 keys; the sixteenth is dropped, and a key read makes room for one.
TEST_P(PacedLoop, FifteenKeysAsTheBiosKeeps) {
  uint64_t At = Loop.Now() + 10 * Ms;
  for (int I = 0; I < 20; ++I) {
    Loop.Coming.push_back({At, Event::Key, static_cast<uint8_t>('a' + I)});
  }
  Loop.Coming.push_back({At + 20 * Ms, Event::Key, 'z'});
  std::string Read(1, static_cast<char>(ReadKeyCode()));
  EXPECT_EQ(KeysQueued(), 14);
  // Busy, then a pause, whose start reads the key that came meanwhile.
  Loop.Pass(25 * Ms);
  Pause(20);
  Loop.Coming.push_back({Loop.Now() + 500 * Ms, Event::Key, '!'});
  while (Read.size() < 17) Read += static_cast<char>(ReadKeyCode());
  EXPECT_EQ(Read, "abcdefghijklmnoz!");
}

TEST_P(PacedLoop, ABreakEndsTheProgramAtItsNextLook) {
  Loop.Coming.push_back({Loop.Now() + 30 * Ms, Event::Break});
  EXPECT_EXIT(
      {
        LookFor(100 * Ms);
        std::exit(0);
      },
      ::testing::ExitedWithCode(255), "");
  // In a wait for a key too.
  EXPECT_EXIT(
      {
        ReadKeyCode();
        std::exit(0);
      },
      ::testing::ExitedWithCode(255), "");
}

// A close ends the program as a break does; where the program asks for a closing key (a
// name being typed), it gets that key first, after those typed before it, and ends once it
// has reset it. A break keeps its meaning.
TEST_P(PacedLoop, ACloseGivesTheClosingKeyFirst) {
  uint64_t At = Loop.Now() + 20 * Ms;
  Loop.Coming.push_back({At, Event::Close});
  EXPECT_EXIT(
      {
        ReadKeyCode();
        std::exit(0);
      },
      ::testing::ExitedWithCode(255), "");
  SetClosingKey(KeyEnter);
  EXPECT_EXIT(std::exit(ReadKeyCode() == KeyEnter ? 7 : 1), ::testing::ExitedWithCode(7), "");
  Loop.Coming.clear();
  for (int I = 0; I < 15; ++I) Loop.Coming.push_back({At, Event::Key, 'a'});
  Loop.Coming.push_back({At + 1, Event::Close});
  EXPECT_EXIT(
      {
        std::string Read;
        while (Read.size() < 16) Read += static_cast<char>(ReadKeyCode());
        if (Read != std::string(15, 'a') + '\r') std::exit(1);
        // The program goes on until it resets the key: a pause, a look.
        Pause(30);
        if (KeyWaiting()) std::exit(2);
        SetClosingKey(0);
        KeyWaiting();
        std::exit(0);
      },
      ::testing::ExitedWithCode(255), "");
  Loop.Coming.clear();
  Loop.Coming.push_back({At, Event::Break});
  EXPECT_EXIT(
      {
        ReadKeyCode();
        std::exit(0);
      },
      ::testing::ExitedWithCode(255), "");
}

// Hidden, the program gets no look and its time stands still; a key while hidden reaches
// it at once, and the time hidden is forgiven.
TEST_P(PacedLoop, TimeStandsStillWhileHidden) {
  ASSERT_TRUE(LookFor(20 * Ms));
  uint64_t HideAt = Loop.Now() + 5 * Ms;
  Loop.Coming.push_back({HideAt, Event::Hide});
  Loop.Coming.push_back({HideAt + 10000 * Ms, Event::Show});
  while (Loop.Now() < HideAt + 10100 * Ms) ASSERT_FALSE(KeyWaiting());
  EXPECT_LE(Behind(), static_cast<int64_t>(10000 * Ms + GetParam().WakeSpacing + 2 * Ms));
  EXPECT_GE(Behind(), static_cast<int64_t>(10000 * Ms)) << "the time hidden counted";
  uint64_t Before = Loop.Virtual(), RealBefore = Loop.Now();
  Loop.Coming.push_back({RealBefore + 1 * Ms, Event::Hide});
  Loop.Coming.push_back({RealBefore + 500 * Ms, Event::Key, 'h'});
  while (!KeyWaiting()) ASSERT_LT(Loop.Now(), RealBefore + 1000 * Ms);
  EXPECT_EQ(Loop.Now(), RealBefore + 500 * Ms) << "a wait for the key";
  // What was owed before the hiding, and a sleep until the host saw it.
  EXPECT_LE(Loop.Virtual(), Before + 2 * GetParam().WakeSpacing + 10 * Ms);
  EXPECT_EQ(ReadKeyCode(), 'h');
}

INSTANTIATE_TEST_SUITE_P(Hosts, PacedLoop, ::testing::Values(Window, Page),
                         [](const ::testing::TestParamInfo<Kind>& Info) {
                           return std::string(Info.param.Name);
                         });

} // namespace
