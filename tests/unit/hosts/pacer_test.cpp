// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The pacer of the program's virtual time on a clock of the test's own: each empty look
// is one millisecond, a pause its length, a wait for a key lasts until the key; virtual
// time never runs ahead of real time, falls behind only while the program is busy, and
// neither a stall nor a suspension is raced through afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "hosts/pacer.h"

namespace {

constexpr uint64_t Ms = 1000;

// At the window's wake spacing and at the page's longer one.
class PacerTest : public ::testing::TestWithParam<uint64_t> {
protected:
  // An arbitrary start: the pacer counts from whatever the clock says when it is made.
  uint64_t Clock = 987654321;
  Pacer Time{[this] { return Clock; }, GetParam()};

  int64_t Behind() const {
    return static_cast<int64_t>(Time.Real()) - static_cast<int64_t>(Time.Virtual());
  }

  // A host looking for keys for Span real microseconds, as the window does: an owed look
  // at once, else a sleep until the moment asked for, waking Late after it, and each
  // program pass taking Work. False when virtual time ran ahead of real time, a look
  // cost other than a millisecond, or a sleep was asked for in the past or not at all.
  ::testing::AssertionResult LookFor(uint64_t Span, uint64_t Late = 0, uint64_t Work = 0) {
    uint64_t End = Time.Real() + Span;
    while (Time.Real() < End) {
      Clock += Work;
      uint64_t Before = Time.Virtual();
      Pacer::Plan Look = Time.PlanLook();
      if (!Look.Owed) {
        if (Look.WakeAt == Pacer::Never) return ::testing::AssertionFailure() << "no wake";
        if (Look.WakeAt <= Time.Real()) {
          return ::testing::AssertionFailure()
                 << "a sleep until " << Look.WakeAt << " at " << Time.Real();
        }
        Clock += Look.WakeAt - Time.Real() + Late;
      }
      Time.Looked();
      if (Time.Virtual() - Before != Ms) {
        return ::testing::AssertionFailure() << "a look took " << Time.Virtual() - Before;
      }
      if (Time.Virtual() > Time.Paced() || Time.Paced() > Time.Real()) {
        return ::testing::AssertionFailure() << "virtual " << Time.Virtual() << " ahead of paced "
                                             << Time.Paced() << " or real " << Time.Real();
      }
    }
    return ::testing::AssertionSuccess();
  }
};

TEST_P(PacerTest, StartsAtZeroOnAnyClock) {
  EXPECT_EQ(Time.Real(), 0u);
  EXPECT_EQ(Time.Virtual(), 0u);
  Clock += 5 * Ms;
  EXPECT_EQ(Time.Real(), 5 * Ms);
}

// However late the host's sleeps end and however slow its passes, virtual time keeps up
// to within a sleep and what is made up at once.
TEST_P(PacerTest, KeepsUpWithRealTimeAndNeverRunsAhead) {
  struct Case {
    uint64_t Late, Work;
  } Cases[] = {{0, 0}, {100, 0}, {3 * Ms, 0}, {15 * Ms, 0}, {0, 300}, {2 * Ms, 900}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(::testing::Message() << "late " << C.Late << ", work " << C.Work);
    // What the case before left behind is forgiven at the first looks.
    ASSERT_TRUE(LookFor(20 * Ms, C.Late, C.Work));
    uint64_t Forgiven = Time.Forgiven();
    ASSERT_TRUE(LookFor(300 * Ms, C.Late, C.Work));
    EXPECT_LE(Time.Paced() - Time.Virtual(),
              std::max(Time.MostBehind(), Time.WakeSpacing() + C.Late) + C.Work);
    // Only sleeps that end later than a few frames lose time for good.
    if (C.Late + Time.WakeSpacing() <= Time.MostBehind()) {
      EXPECT_EQ(Time.Forgiven(), Forgiven);
    }
  }
}

TEST_P(PacerTest, APauseLastsItsLengthInBothTimes) {
  ASSERT_TRUE(LookFor(40 * Ms));
  uint64_t Before = Time.Virtual();
  uint64_t RealBefore = Time.Real();
  uint64_t End = Time.Pause(50);
  EXPECT_EQ(Time.Virtual() - Before, 50 * Ms);
  EXPECT_EQ(End, RealBefore + 50 * Ms) << "a tone keeps its length";
}

// Busy for 300 ms: its looks are owed, but no more than a few frames' worth is made up
// at once; the rest is forgiven, until a wait for a key brings time back to real time.
TEST_P(PacerTest, ABusyProgramFallsBehindAndAWaitForAKeyCatchesUp) {
  ASSERT_TRUE(LookFor(50 * Ms));
  Clock += 300 * Ms;
  EXPECT_GT(Behind(), 250000);
  int Owed = 0;
  while (Time.PlanLook().Owed) {
    Time.Looked();
    ++Owed;
  }
  EXPECT_LE(Owed, static_cast<int>(Time.MostBehind() / Ms)) << "the stall was raced through";
  ASSERT_TRUE(LookFor(100 * Ms));
  EXPECT_GT(Behind(), 250000);
  // The key comes 100 ms into a wait: the wait ends on it, at real time.
  Clock += 100 * Ms + 321;
  Time.CatchUp();
  EXPECT_LT(Behind(), static_cast<int64_t>(Ms));
  EXPECT_GE(Behind(), 0);
  EXPECT_EQ(Time.Virtual() % Ms, 0u) << "whole milliseconds";
  EXPECT_EQ(Time.Forgiven(), 0u);
  // And the looks after it are paced from there, not from the forgiven past.
  ASSERT_TRUE(LookFor(50 * Ms));
  EXPECT_LE(Behind(), static_cast<int64_t>(Time.MostBehind() + Time.WakeSpacing()));
}

// A look that finds a key costs no time: the host asks for a plan, and does not count
// the look.
TEST_P(PacerTest, ALookThatFindsAKeyCostsNothing) {
  ASSERT_TRUE(LookFor(20 * Ms));
  uint64_t Before = Time.Virtual();
  Time.PlanLook();
  EXPECT_EQ(Time.Virtual(), Before);
}

// A stopped process (SIGSTOP, a suspended laptop): a running block timer of ten seconds,
// two seconds in, loses no more than a few frames to a stop of a minute.
TEST_P(PacerTest, AStopCountsNeitherForTheBlockTimerNorTheClock) {
  ASSERT_TRUE(LookFor(2000 * Ms));
  uint64_t BlockStart = 0;
  uint64_t Before = Time.Virtual();
  Clock += 60000 * Ms;
  ASSERT_TRUE(LookFor(1000 * Ms));
  uint64_t Passed = Time.Virtual() - Before;
  EXPECT_LE(Passed, 1000 * Ms + Time.MostBehind());
  EXPECT_GE(Passed, 1000 * Ms - Time.WakeSpacing());
  EXPECT_LT(Time.Virtual() - BlockStart, 10000 * Ms) << "the block timer ran out in the stop";
  EXPECT_GE(Time.Forgiven(), 60000 * Ms - Time.MostBehind());
}

// Suspended (the window minimised): no look is owed and no wake is due however long it
// lasts; resumed, time goes on from where it stood, and the suspension is forgiven.
TEST_P(PacerTest, TimeStandsStillWhileSuspended) {
  ASSERT_TRUE(LookFor(500 * Ms));
  uint64_t Before = Time.Virtual();
  uint64_t PacedBefore = Time.Paced();
  Time.Suspend();
  for (int I = 0; I < 15; ++I) {
    Clock += 1000 * Ms;
    Pacer::Plan Look = Time.PlanLook();
    EXPECT_FALSE(Look.Owed);
    EXPECT_EQ(Look.WakeAt, Pacer::Never);
    EXPECT_EQ(Time.Paced(), PacedBefore);
  }
  Time.Suspend(); // a second event of the same kind changes nothing
  Time.Resume();
  EXPECT_FALSE(Time.Suspended());
  EXPECT_EQ(Time.Paced(), PacedBefore);
  ASSERT_TRUE(LookFor(1000 * Ms));
  uint64_t Passed = Time.Virtual() - Before;
  EXPECT_LE(Passed, 1000 * Ms + Time.MostBehind());
  EXPECT_GE(Passed, 1000 * Ms - Time.WakeSpacing());
  Time.Resume(); // resumed twice: nothing more is forgiven
  EXPECT_LE(Time.Paced() - Time.Virtual(), Time.MostBehind() + Time.WakeSpacing());
}

// A key taken while suspended catches up with real time; what stands still after it
// is forgiven from the key on, so the next looks do not wait out the suspension.
TEST_P(PacerTest, AKeyWhileSuspendedCatchesUpFromItsMoment) {
  ASSERT_TRUE(LookFor(100 * Ms));
  Time.Suspend();
  Clock += 20000 * Ms;
  Time.CatchUp();
  EXPECT_LT(Behind(), static_cast<int64_t>(Ms));
  Clock += 5000 * Ms;
  Time.Resume();
  Pacer::Plan Look = Time.PlanLook();
  ASSERT_FALSE(Look.Owed);
  EXPECT_LE(Look.WakeAt - Time.Real(), Time.WakeSpacing() + Ms);
  ASSERT_TRUE(LookFor(100 * Ms));
}

// A replay waits for the real moment of its next line, which moves with what is forgiven
// and never comes while suspended.
TEST_P(PacerTest, AReplayWaitsForThePacedMomentOfItsLine) {
  ASSERT_TRUE(LookFor(100 * Ms));
  Clock += 1000 * Ms; // a stall, forgiven at the next look
  Time.PlanLook();
  uint64_t Due = Time.Virtual() + 200 * Ms;
  uint64_t At = Time.WhenPaced(Due);
  EXPECT_EQ(At, Time.Forgiven() + Due);
  Clock += At - Time.Real();
  EXPECT_EQ(Time.Paced(), Due);
  Time.JumpTo(Due);
  EXPECT_EQ(Time.Virtual(), Due);
  Time.Suspend();
  EXPECT_EQ(Time.WhenPaced(Due + Ms), Pacer::Never);
  Clock += 3000 * Ms;
  Time.Resume();
  EXPECT_EQ(Time.WhenPaced(Due + Ms), Time.Real() + Ms);
}

// A host that draws a costly, ever-changing picture less often sleeps longer between its
// looks; when the picture calms down and the spacing shrinks back, the looks the long
// sleep paid for are all run, not forgiven, and then the usual catch-up holds again.
TEST_P(PacerTest, ALongerSleepIsMadeUpWhenTheSpacingShrinksBack) {
  ASSERT_TRUE(LookFor(50 * Ms));
  Time.SetWakeSpacing(400 * Ms);
  Pacer::Plan Look = Time.PlanLook();
  while (Look.Owed) {
    Time.Looked();
    Look = Time.PlanLook();
  }
  ASSERT_NE(Look.WakeAt, Pacer::Never);
  EXPECT_GE(Look.WakeAt - Time.Real(), 390 * Ms);
  Clock += Look.WakeAt - Time.Real();
  Time.SetWakeSpacing(GetParam());
  uint64_t Forgiven = Time.Forgiven();
  while (Time.PlanLook().Owed) Time.Looked();
  EXPECT_EQ(Time.Forgiven(), Forgiven) << "the long sleep's looks were dropped";
  EXPECT_LT(Behind(), static_cast<int64_t>(Ms));
  ASSERT_TRUE(LookFor(100 * Ms));
  EXPECT_EQ(Time.MostBehind(), GetParam() + 8 * Ms);
}

// The window's wake spacing, and the page's, whose wakes cost the browser far more.
INSTANTIATE_TEST_SUITE_P(WakeSpacings, PacerTest,
                         ::testing::Values(Pacer::DefaultWakeSpacing, 100 * Ms));

} // namespace
