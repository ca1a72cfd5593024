/*
 * Checks block comparison, scoped pointer and handle owners, and the environment's feature bits.
 * The allocation test arms one refusal just before the constructor meant to meet it, so the last
 * block is granted normally.
 */
#include <gtest/gtest.h>

#include "LException.h"
#include "MemoryMgr.h"
#include "UMemoryFaults.h"
#include "UMemoryMgr.h"

TEST(BlockCompare, Orders) {
  const uint8_t a[] = {1, 2}, b[] = {1, 2, 3}, c[] = {1, 0xFF}, d[] = {1, 2, 3, 4};
  // The two shared bytes are equal, so the shorter block sorts first.
  EXPECT_EQ(BlockCompare(a, b, 2, 3), -1);
  // The first differing bytes decide, by their unsigned difference: 0xFF - 2 = 253.
  EXPECT_EQ(BlockCompare(c, a, 2, 2), 253);
  EXPECT_EQ(BlockCompare(d, d, 4, 4), 0);
  EXPECT_EQ(BlockCompare(a, c, 2, 2), -253);
}

TEST(StPointerBlock, RefusedWithThrowGivesMemoryError) {
  SetMemError(noErr);
  UMemoryFaults::FailNext(1);
  try {
    StPointerBlock p(1 << 20, true, false);
    FAIL() << "expected a throw";
  } catch (const LException& e) {
    EXPECT_EQ(e.GetErrorCode(), -108);
  }
  UMemoryFaults::FailNext(1);
  StPointerBlock quiet(16, false, true);
  EXPECT_EQ(quiet.Get(), nullptr);
  StPointerBlock ok(16, true, true);
  ASSERT_NE(ok.Get(), nullptr);
  // Reading the last of the 16 bytes shows that the clearing reaches the block's end.
  EXPECT_EQ(ok.Get()[15], 0);
}

TEST(StHandleLocker, AdoptsAndRestores) {
  Handle h = NewHandle(4);
  {
    StHandleLocker lock(h);
    StHandleLocker none(nullptr);
    // Adopting null must leave the handle valid, since the test still disposes of it.
    lock.Adopt(nullptr);
  }
  EXPECT_EQ(GetHandleSize(h), 4);
  DisposeHandle(h);
}

TEST(UEnvironment, Features) {
  UEnvironment::InitEnvironment();
  EXPECT_TRUE(UEnvironment::HasFeature(0));
  EXPECT_FALSE(UEnvironment::HasFeature(0x10000));
  EXPECT_FALSE(UEnvironment::HasFeature(1));  // 'qd  ' is not supported here
  UEnvironment::SetFeature(0x10000, true);
  EXPECT_TRUE(UEnvironment::HasFeature(0x10000));
  UEnvironment::SetFeature(0x10000, false);
  EXPECT_FALSE(UEnvironment::HasFeature(0x10000));
  EXPECT_FALSE(UEnvironment::HasGestaltAttribute(FourCC("qd  "), 0));
}
