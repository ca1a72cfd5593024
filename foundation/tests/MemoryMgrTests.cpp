#include <gtest/gtest.h>

#include <cstring>

#include "MemoryMgr.h"
#include "UMemoryFaults.h"

TEST(Handles, NewHandleZeroHasData) {
  Handle h = NewHandle(0);
  ASSERT_NE(h, nullptr);
  EXPECT_NE(*h, nullptr);
  EXPECT_EQ(GetHandleSize(h), 0);
  EXPECT_EQ(MemError(), noErr);
  EXPECT_EQ(HGetState(h), 0);
  DisposeHandle(h);
}

TEST(Handles, NullHandleIsHarmless) {
  EXPECT_EQ(GetHandleSize(nullptr), 0);
  SetHandleSize(nullptr, 10);
  DisposeHandle(nullptr);
  EXPECT_EQ(HGetState(nullptr), 0);
}

TEST(Handles, GrowKeepsBytesAndShrinkWorks) {
  Handle h = NewHandle(4);
  std::memcpy(*h, "abcd", 4);
  SetHandleSize(h, 100000);
  EXPECT_EQ(MemError(), noErr);
  EXPECT_EQ(GetHandleSize(h), 100000);
  EXPECT_EQ(std::memcmp(*h, "abcd", 4), 0);
  SetHandleSize(h, 2);
  EXPECT_EQ(GetHandleSize(h), 2);
  EXPECT_EQ(std::memcmp(*h, "ab", 2), 0);
  DisposeHandle(h);
}

TEST(Handles, RefusedGrowthKeepsSizeAndContents) {
  Handle h = NewHandle(8);
  std::memcpy(*h, "12345678", 8);
  {
    StMemoryFaults fail(0, 1);
    SetHandleSize(h, 4096);
  }
  EXPECT_EQ(MemError(), memFullErr);
  EXPECT_EQ(GetHandleSize(h), 8);
  EXPECT_EQ(std::memcmp(*h, "12345678", 8), 0);
  // A later successful allocation reports 0 again.
  SetHandleSize(h, 16);
  EXPECT_EQ(MemError(), noErr);
  EXPECT_EQ(GetHandleSize(h), 16);
  DisposeHandle(h);
}

TEST(Handles, RefusedNewHandleHasNoBlock) {
  UMemoryFaults::FailNext(1);
  Handle h = NewHandle(10);
  EXPECT_EQ(MemError(), memFullErr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(*h, nullptr);
  EXPECT_EQ(GetHandleSize(h), 0);
  // A block can still be given to it later.
  SetHandleSize(h, 10);
  EXPECT_EQ(MemError(), noErr);
  EXPECT_NE(*h, nullptr);
  EXPECT_EQ(GetHandleSize(h), 10);
  DisposeHandle(h);
}

TEST(Handles, HandToHandCopies) {
  Handle h = NewHandle(3);
  std::memcpy(*h, "xyz", 3);
  Handle original = h;
  EXPECT_EQ(HandToHand(&h), noErr);
  EXPECT_NE(h, original);
  EXPECT_EQ(GetHandleSize(h), 3);
  EXPECT_EQ(std::memcmp(*h, "xyz", 3), 0);
  EXPECT_EQ(std::memcmp(*original, "xyz", 3), 0);
  DisposeHandle(h);
  DisposeHandle(original);
}

TEST(Handles, RefusedHandToHandKeepsSource) {
  Handle h = NewHandle(3);
  Handle original = h;
  UMemoryFaults::FailNext(1);
  EXPECT_EQ(HandToHand(&h), memFullErr);
  EXPECT_EQ(h, original);
  DisposeHandle(h);
}

TEST(Handles, ResourceBackedHandle) {
  static const char data[] = "resource";
  Handle h = HandleFromResource(reinterpret_cast<HRSRC>(1), const_cast<char*>(data), 8);
  EXPECT_EQ(HGetState(h), 0x20);
  EXPECT_EQ(GetHandleSize(h), 8);
  SetHandleSize(h, 100);
  EXPECT_EQ(MemError(), noErr);
  EXPECT_EQ(GetHandleSize(h), 8);
  EXPECT_EQ(*h, data);

  UMemoryFaults::FailNext(1);
  FlattenResourceHandle(h);
  EXPECT_EQ(MemError(), memFullErr);
  EXPECT_EQ(HGetState(h), 0x20);

  FlattenResourceHandle(h);
  EXPECT_EQ(HGetState(h), 0);
  EXPECT_NE(*h, data);
  EXPECT_EQ(GetHandleSize(h), 8);
  EXPECT_EQ(std::memcmp(*h, "resource", 8), 0);
  DisposeHandle(h);
}

TEST(Pointers, NewPtrAndFailures) {
  Ptr p = NewPtrClear(64);
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(p[i], 0);
  DisposePtr(p);
  SetMemError(noErr);
  UMemoryFaults::FailNext(1);
  EXPECT_EQ(NewPtr(16), nullptr);
  EXPECT_EQ(MemError(), noErr);  // pointer blocks leave the memory error alone
  DisposePtr(nullptr);
}

TEST(Pointers, BlockMoveOverlaps) {
  char buf[8] = {'1', '2', '3', '4', '5', '6', '7', '8'};
  BlockMoveData(buf, buf + 2, 4);
  EXPECT_EQ(std::memcmp(buf, "12123478", 8), 0);
  BlockMoveData(buf + 2, buf, 4);
  EXPECT_EQ(std::memcmp(buf, "12343478", 8), 0);
}

TEST(MemoryPool, NeverLoaded) {
  MemoryPool pool;
  EXPECT_FALSE(pool.Loaded());
}

TEST(PtrArrays, SizesThatDoNotFitAreRefused) {
  EXPECT_EQ(PtrArrayBytes(-1, 4), -1);
  EXPECT_EQ(PtrArrayBytes(0, 12), 12);  // no elements still get a block
  EXPECT_EQ(PtrArrayBytes(10, 12), 120);
  EXPECT_EQ(PtrArrayBytes(536870911, 4), 2147483644);
  EXPECT_EQ(PtrArrayBytes(536870912, 4), -1);  // 2^31 bytes
  EXPECT_EQ(PtrArrayBytes(int64_t(1) << 62, 12), -1);  // the product would wrap
  EXPECT_EQ(NewPtrArray<int32_t>(-5), nullptr);
  EXPECT_EQ(NewPtrArrayClear<int32_t>(int64_t(1) << 40), nullptr);
}

TEST(PtrArrays, ClearedArraysHoldZeros) {
  // Dirty a block first, so a reused one would show.
  int32_t* dirty = NewPtrArray<int32_t>(4096);
  ASSERT_NE(dirty, nullptr);
  std::memset(dirty, 0xA5, 4096 * sizeof(int32_t));
  DisposePtr(reinterpret_cast<Ptr>(dirty));
  int32_t* clear = NewPtrArrayClear<int32_t>(4096);
  ASSERT_NE(clear, nullptr);
  for (int32_t i = 0; i < 4096; ++i) ASSERT_EQ(clear[i], 0) << i;
  DisposePtr(reinterpret_cast<Ptr>(clear));
  StMemoryFaults faults(0, 1);
  EXPECT_EQ(NewPtrArrayClear<int32_t>(16), nullptr);
  EXPECT_EQ(UMemoryFaults::Pending(), 0);
}
