// The in-process machine itself: keys in order, virtual time, tones.
#include "tests/fixture.h"

using FixtureTest = MachineTest;

TEST_F(FixtureTest, KeysTimeAndTones) {
  Codes({'A'});
  Extended(ScanUp);
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(ReadKeyCode(), 'A');
  // An extended key is read as two codes, the marker and then its scan code.
  EXPECT_EQ(ReadKeyCode(), KeyExtended);
  EXPECT_EQ(ReadKeyCode(), ScanUp);
  EXPECT_FALSE(KeyWaiting());
  EXPECT_EQ(Machine.Now, 1000u);
  EXPECT_THROW(ReadKeyCode(), NoMoreKeys);
  StartTone(500);
  Pause(10);
  StopTone();
  ASSERT_EQ(Machine.Tones.size(), 2u);
  // Starting and stopping each log one entry, so their times differ by the pause.
  EXPECT_EQ(Machine.Tones[1].first - Machine.Tones[0].first, 10u);
}
