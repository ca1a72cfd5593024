#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "MemoryMgr.h"
#include "SeededNumbers.h"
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

// The handle's record comes first, then its block.
TEST(Handles, RefusedRecordMakesNoHandle) {
  UMemoryFaults::FailNext(1);
  EXPECT_EQ(NewHandle(10), nullptr);
  EXPECT_EQ(MemError(), memFullErr);
}

TEST(Handles, RefusedNewHandleHasNoBlock) {
  UMemoryFaults::FailAfter(1, 1);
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

// Each thread keeps its own last error: a host's threads (and the pool's
// workers) allocate at once, and a check after a call reads the error of
// that call, never one another thread's call made meanwhile.
TEST(Handles, TheLastErrorIsTheCallingThreads) {
  SetMemError(noErr);
  OSErr seenThere = noErr, thereAfterHere = noErr;
  std::atomic<int> step{0};
  std::thread other([&] {
    EXPECT_EQ(MemError(), noErr);  // a fresh thread starts without an error
    DisposeHandle(NewHandle(-1));  // refused: memFullErr on this thread
    seenThere = MemError();
    step = 1;
    while (step.load() != 2) std::this_thread::yield();
    thereAfterHere = MemError();
  });
  while (step.load() != 1) std::this_thread::yield();
  EXPECT_EQ(MemError(), noErr);
  Handle h = NewHandle(-1);  // refused here too, then cleared by a success
  EXPECT_EQ(MemError(), memFullErr);
  DisposeHandle(h);
  h = NewHandle(8);
  EXPECT_EQ(MemError(), noErr);
  step = 2;
  other.join();
  EXPECT_EQ(seenThere, memFullErr);
  EXPECT_EQ(thereAfterHere, memFullErr);  // this thread's success cleared only its own
  SetMemError(memFullErr);
  std::thread fresh([] { EXPECT_EQ(MemError(), noErr); });
  fresh.join();
  EXPECT_EQ(MemError(), memFullErr);
  SetMemError(noErr);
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

// The pointer blocks alive are counted: a block kept for reuse counts as
// disposed, a refused one was never made.
TEST(Pointers, TheLiveBlocksAreCounted) {
  const int64_t live = LivePointerBlocks();
  Ptr small = NewPtr(16);
  Ptr large = NewPtrClear(kFreeBlockMinBytes);
  ASSERT_NE(small, nullptr);
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(LivePointerBlocks(), live + 2);
  UMemoryFaults::FailNext(1);
  EXPECT_EQ(NewPtr(16), nullptr);
  UMemoryFaults::Reset();
  EXPECT_EQ(LivePointerBlocks(), live + 2);
  DisposePtr(large);
  EXPECT_EQ(LivePointerBlocks(), live + 1);
  DisposePtr(small);
  DisposePtr(nullptr);
  EXPECT_EQ(LivePointerBlocks(), live);
}

// Refusals that persist: after the skipped allocations every one of the
// kinds fails until the reset, and the count of refusals tells how many
// were failed (the reset keeps it; the next injection clears it).
TEST(Faults, RefusalsFromTheNthOnPersistUntilTheReset) {
  const struct {
    int32_t skip, count;
    uint32_t kinds;
    bool given[6];  // six pointer blocks asked for in turn
    int32_t refused;
  } cases[] = {
      {2, UMemoryFaults::kFromThereOn, UMemoryFaults::kBlocks, {true, true, false, false, false, false}, 4},
      {0, UMemoryFaults::kFromThereOn, UMemoryFaults::kEvery, {false, false, false, false, false, false}, 6},
      {1, 1, UMemoryFaults::kBlocks, {true, false, true, true, true, true}, 1},
      {0, 0, UMemoryFaults::kEvery, {true, true, true, true, true, true}, 0},
  };
  for (const auto& c : cases) {
    UMemoryFaults::FailAfter(c.skip, c.count, c.kinds);
    bool given[6];
    Ptr p[6] = {};
    for (int i = 0; i < 6; ++i) {
      p[i] = NewPtr(8);
      given[i] = p[i] != nullptr;
    }
    EXPECT_EQ(UMemoryFaults::Pending(), c.count == UMemoryFaults::kFromThereOn ? c.count : 0) << c.skip;
    UMemoryFaults::Reset();
    EXPECT_EQ(UMemoryFaults::Refused(), c.refused) << c.skip;
    Ptr after = NewPtr(8);
    EXPECT_NE(after, nullptr);
    DisposePtr(after);
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(given[i], c.given[i]) << c.skip << " " << i;
      DisposePtr(p[i]);
    }
  }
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

// Large freed pointer blocks are kept and handed out again.
namespace {
int32_t BlockBytes(Ptr p) { return int32_t(GlobalSize(HGLOBAL(p))); }

class FreeBlocks : public ::testing::Test {
 protected:
  void SetUp() override { PurgeFreeBlocks(); }
  void TearDown() override {
    UMemoryFaults::Reset();
    PurgeFreeBlocks();
  }
};
}  // namespace

TEST_F(FreeBlocks, SizesAreRoundedToEighthsOfTheirPowerOfTwoFrom256K) {
  struct Case {
    int32_t size, rounded;
  } cases[] = {
      {0, 0},
      {1000, 1000},
      {262143, 262143},        // below 256 KB: as asked
      {262144, 262144},        // 2^18 itself
      {262145, 294912},        // 2^18 + 1/8 of it
      {300000, 327680},        //
      {1000000, 1048576},      // 2^19 steps of 2^16
      {1384840, 1441792},      // a 721 x 480 map of 4-byte corners
      {2768000, 2883584},      // 721 x 480 x 8
      {20971520, 20971520},    // 5/4 of 2^24
      {1073741824, 1073741824},
      {2013265921, 2013265921},  // rounding would leave 31 bits: as asked
  };
  for (const Case& c : cases) EXPECT_EQ(FreeBlockClass(c.size), c.rounded) << c.size;
}

TEST_F(FreeBlocks, ADisposedLargeBlockIsHandedOutAgainAndClearedWhenAsked) {
  Ptr p = NewPtr(1000000);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(BlockBytes(p), 1048576);
  std::memset(p, 0xA5, 1048576);
  DisposePtr(p);
  EXPECT_EQ(CachedFreeBlocks(), 1);
  EXPECT_EQ(CachedFreeBlockBytes(), 1048576);
  Ptr q = NewPtr(1000000);
  EXPECT_EQ(q, p);
  EXPECT_EQ(CachedFreeBlocks(), 0);
  EXPECT_EQ(CachedFreeBlockBytes(), 0);
  EXPECT_EQ(uint8_t(q[999999]), 0xA5);  // not cleared: NewPtr leaves the bytes
  DisposePtr(q);
  // NewPtrClear clears every byte asked for.
  Ptr z = NewPtrClear(1000000);
  ASSERT_EQ(z, p);
  for (int32_t i = 0; i < 1000000; ++i) ASSERT_EQ(z[i], 0) << i;
  DisposePtr(z);

  // Small blocks go back to the system at once.
  Ptr small = NewPtr(262143);
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(BlockBytes(small), 262143);
  DisposePtr(small);
  EXPECT_EQ(CachedFreeBlocks(), 1);
  EXPECT_EQ(CachedFreeBlockBytes(), 1048576);

  // A block that is not ours is left alone and never kept.
  char local[16];
  DisposePtr(local);
  EXPECT_EQ(CachedFreeBlocks(), 1);
  PurgeFreeBlocks();
  EXPECT_EQ(CachedFreeBlocks(), 0);
  EXPECT_EQ(CachedFreeBlockBytes(), 0);
}

// A scratch block is at least as large as a kept block, so that even a
// small one comes back with its pages the next time; sizes that cannot be
// a block are refused.
TEST_F(FreeBlocks, AScratchBlockOfAnySizeIsKeptAndHandedOutAgain) {
  const struct {
    int64_t asked;
    int32_t bytes;
  } cases[] = {{0, 262144}, {1, 262144}, {23040, 262144}, {262144, 262144}, {300000, 327680}};
  for (const auto& c : cases) {
    Ptr p = NewScratchPtr(c.asked);
    ASSERT_NE(p, nullptr) << c.asked;
    EXPECT_EQ(BlockBytes(p), c.bytes) << c.asked;
    DisposePtr(p);
    EXPECT_EQ(CachedFreeBlocks(), 1) << c.asked;
    EXPECT_EQ(NewScratchPtr(c.asked), p) << c.asked;
    DisposePtr(p);
    PurgeFreeBlocks();
  }
  for (int64_t asked : {int64_t(-1), int64_t(INT32_MAX) + 1}) EXPECT_EQ(NewScratchPtr(asked), nullptr) << asked;
  // A refused scratch is no block.
  UMemoryFaults::FailNext(1);
  EXPECT_EQ(NewScratchPtr(1000), nullptr);
}

TEST_F(FreeBlocks, ABlockServesItsClassAndRequestsUpToAQuarterSmaller) {
  Ptr p = NewPtr(300000);  // a block of 327680
  ASSERT_NE(p, nullptr);
  DisposePtr(p);
  struct Case {
    int32_t size;
    bool reused;
  } cases[] = {
      {327680, true},   // the class itself
      {294913, true},   // the lowest size of the class
      {262144, true},   // the class below: 327680 is 5/4 of it
      {200000, false},  // small: never from the kept blocks
      {327681, false},  // the class above
      {400000, false},
  };
  for (const Case& c : cases) {
    Ptr q = NewPtr(c.size);
    ASSERT_NE(q, nullptr) << c.size;
    EXPECT_EQ(q == p, c.reused) << c.size;
    if (c.reused) {
      EXPECT_EQ(BlockBytes(q), 327680) << c.size;
    } else {
      EXPECT_EQ(BlockBytes(q), FreeBlockClass(c.size)) << c.size;
      EXPECT_EQ(CachedFreeBlocks(), 1) << c.size;
    }
    DisposePtr(q);
    if (!c.reused) {
      // Make sure the 327680 block is the one a later request finds.
      PurgeFreeBlocks();
      p = NewPtr(300000);
      ASSERT_NE(p, nullptr);
      DisposePtr(p);
    }
  }
  // The smallest block that fits is taken.
  Ptr a = NewPtr(393216);  // class 393216
  Ptr b = NewPtr(327680);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  DisposePtr(a);
  DisposePtr(b);
  EXPECT_EQ(NewPtr(320000), b);
  DisposePtr(b);
}

TEST_F(FreeBlocks, AnInjectedFailureStillFailsAndKeepsTheKeptBlocks) {
  Ptr p = NewPtr(2768000);
  ASSERT_NE(p, nullptr);
  DisposePtr(p);
  ASSERT_EQ(CachedFreeBlocks(), 1);
  {
    StMemoryFaults faults(0, 2);
    SetLastError(0);
    EXPECT_EQ(NewPtr(2768000), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(NewPtrClear(2768000), nullptr);
    EXPECT_EQ(UMemoryFaults::Pending(), 0);
    EXPECT_EQ(CachedFreeBlocks(), 1);  // a refusal takes nothing out
  }
  {
    // Skip one, then fail one: the skipped request gets the kept block.
    StMemoryFaults faults(1, 1);
    Ptr q = NewPtr(2768000);
    EXPECT_EQ(q, p);
    EXPECT_EQ(NewPtr(2768000), nullptr);
    DisposePtr(q);
  }
  // Each request, kept block or not, counts once for the switch.
  for (int32_t skip = 0; skip < 3; ++skip) {
    StMemoryFaults faults(skip, 1);
    Ptr blocks[3] = {};
    for (int32_t i = 0; i < 3; ++i) {
      blocks[i] = NewPtrClear(2768000);
      EXPECT_EQ(blocks[i] == nullptr, i == skip) << skip << " " << i;
    }
    for (Ptr b : blocks) DisposePtr(b);
  }
}

TEST_F(FreeBlocks, AtMost16BlocksAnd64MBAreKeptTheOldestGoingFirst) {
  std::vector<Ptr> blocks;
  for (int32_t i = 0; i < 17; ++i) {
    blocks.push_back(NewPtr(1048576));
    ASSERT_NE(blocks.back(), nullptr);
  }
  for (Ptr b : blocks) DisposePtr(b);
  EXPECT_EQ(CachedFreeBlocks(), 16);
  EXPECT_EQ(CachedFreeBlockBytes(), 16 * 1048576);
  // The first one freed went back to the system; the other 16 come back.
  std::vector<Ptr> again;
  for (int32_t i = 0; i < 16; ++i) again.push_back(NewPtr(1048576));
  EXPECT_EQ(CachedFreeBlocks(), 0);
  std::sort(again.begin(), again.end());
  std::vector<Ptr> kept(blocks.begin() + 1, blocks.end());
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(again, kept);
  for (Ptr b : again) DisposePtr(b);

  // Bytes: three blocks of 20 MB fit beside four of 1 MB within 64 MB; a
  // fourth pushes out the oldest until it fits.
  std::vector<Ptr> big;
  for (int32_t i = 0; i < 4; ++i) {
    big.push_back(NewPtr(20971520));
    ASSERT_NE(big.back(), nullptr);
  }
  PurgeFreeBlocks();
  std::vector<Ptr> little;
  for (int32_t i = 0; i < 4; ++i) little.push_back(NewPtr(1048576));
  for (Ptr b : little) DisposePtr(b);
  for (int32_t i = 0; i < 3; ++i) DisposePtr(big[size_t(i)]);
  EXPECT_EQ(CachedFreeBlocks(), 7);
  EXPECT_EQ(CachedFreeBlockBytes(), 3 * 20971520 + 4 * 1048576);
  DisposePtr(big[3]);  // 4 x 20 MB = 80 MB: the four little ones and a big one go
  EXPECT_EQ(CachedFreeBlocks(), 3);
  EXPECT_EQ(CachedFreeBlockBytes(), 3 * 20971520);
  // A block larger than the whole bound is never kept.
  Ptr huge = NewPtr(70000000);
  ASSERT_NE(huge, nullptr);
  DisposePtr(huge);
  EXPECT_EQ(CachedFreeBlocks(), 3);
  EXPECT_EQ(CachedFreeBlockBytes(), 3 * 20971520);
}

TEST_F(FreeBlocks, ThreadsNeverShareABlock) {
  // Each thread fills its blocks with its own mark and checks it is still
  // there before it frees them; a block handed to two owners at once shows.
  const int32_t sizes[] = {262144, 300000, 327680, 1048576, 1000000, 2768000};
  std::atomic<int32_t> damaged{0};
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      uint32_t seed = 12345u + uint32_t(t);
      for (int32_t round = 0; round < 60; ++round) {
        Ptr held[3];
        int32_t bytes[3];
        for (int32_t k = 0; k < 3; ++k) {
          NextLcg(seed);
          bytes[k] = sizes[(seed >> 16) % 6];
          held[k] = (seed & 1) ? NewPtrClear(bytes[k]) : NewPtr(bytes[k]);
          if (held[k] == nullptr) {
            ++damaged;
            continue;
          }
          std::memset(held[k], 0x10 + t, size_t(bytes[k]));
        }
        std::this_thread::yield();
        for (int32_t k = 0; k < 3; ++k) {
          if (held[k] == nullptr) continue;
          const uint8_t mark = uint8_t(0x10 + t);
          for (int32_t i = 0; i < bytes[k]; i += 4096)
            if (uint8_t(held[k][i]) != mark || uint8_t(held[k][bytes[k] - 1]) != mark) {
              ++damaged;
              break;
            }
          DisposePtr(held[k]);
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(damaged.load(), 0);
  EXPECT_LE(CachedFreeBlocks(), 16);
  EXPECT_LE(CachedFreeBlockBytes(), int64_t(64) << 20);
  EXPECT_GT(CachedFreeBlocks(), 0);
}
