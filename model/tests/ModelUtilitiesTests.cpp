/*
 * Checks four helpers: resource loading, key state, the stopwatch scope and the fixed-point angle
 * constants. Each test touches real state, such as the Memory Manager's last error, the system's
 * keyboard or a static stopwatch value, so the order of steps inside a test matters.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "MemoryMgr.h"
#include "ModelUtilities.h"
#include "UMemoryFaults.h"
#include "Wavetables.h"

TEST(DefaultResource, GivesTheCallerAnOrdinaryCopy) {
  Handle h = DefaultResource::GetContent(FourCC("STR#"), 420);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(HGetState(h), 0);
  ASSERT_GE(GetHandleSize(h), 2);
  // The count is stored low byte first, so bytes 24 and 0 read as 24.
  EXPECT_EQ(uint8_t((*h)[0]) | (uint8_t((*h)[1]) << 8), 24);
  (*h)[0] = 0;  // the caller's own bytes
  DisposeHandle(h);

  EXPECT_EQ(DefaultResource::GetContent(FourCC("STR#"), 29999), nullptr);
  {
    StMemoryFaults fail(0, 1);
    EXPECT_EQ(DefaultResource::GetContent(FourCC("STR#"), 420), nullptr);
  }
  // Read after the fault scope has closed, so the error has to outlast it.
  EXPECT_EQ(MemError(), memFullErr);
}

TEST(IsKeyPressed, FollowsTheKeyState) {
  const WORD key = VK_F13;
  INPUT input = {};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = key;
  EXPECT_EQ(IsKeyPressed(key), 0);
  if (SendInput(1, &input, sizeof input) != 1) GTEST_SKIP() << "no input to send keys to";
  EXPECT_EQ(IsKeyPressed(key), 1);
  // Without the key-up event the system would go on treating the key as held after the test.
  input.ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(1, &input, sizeof input);
  EXPECT_EQ(IsKeyPressed(key), 0);
}

TEST(StTimerTask, NestedScopesEachEndTheirPeriod) {
  // A start value above both upper limits, so a scope that never writes its result fails.
  StTimerTask::sStopWatch = 12345;
  {
    StTimerTask outer;
    Sleep(30);
    {
      StTimerTask inner;
      Sleep(10);
    }
    EXPECT_GE(StTimerTask::sStopWatch, 9u);
    EXPECT_LT(StTimerTask::sStopWatch, 1000u);
    Sleep(10);
  }
  // The outer scope spans 30 + 10 + 10 = 50 ms. Had the inner scope restarted its clock, about 20
  // would be left.
  EXPECT_GE(StTimerTask::sStopWatch, 48u);
  EXPECT_LT(StTimerTask::sStopWatch, 2000u);
}

// The 16.16 angle constants: the value times 65536, truncated toward zero.
TEST(AngleConstants, AreTheTruncatedProducts) {
  const double pi = 3.14159265358979323846;
  struct Case {
    int32_t constant;
    double value;
  } cases[] = {{kFixedPi, pi},           {kFixedMinusPi, -pi},        {kFixedTwoPi, 2 * pi},
               {kFixedHalfPi, pi / 2},   {kFixedMinusHalfPi, -pi / 2}, {kFixed360Degrees, 360},
               {kFixed180Degrees, 180},  {kFixedMinus90Degrees, -90}, {kFixedMinus180Degrees, -180},
               {kFixed90Degrees, 90}};
  for (const Case& c : cases) EXPECT_EQ(c.constant, int32_t(std::trunc(c.value * 65536.0)));
  EXPECT_EQ(kFixedPi, 205887);
  // Half pi times 65536 is about 102943.7, so rounding would give -102944 here.
  EXPECT_EQ(kFixedMinusHalfPi, -102943);
}
