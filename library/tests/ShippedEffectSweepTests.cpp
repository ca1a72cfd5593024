// Every effect of the library that ships, swept with refused memory (see
// AllocationSweeps.h): through the export in whole frames, the N-th
// allocation refused and every one from the N-th on, of the C++ allocator
// and of the memory manager, for every N; through the export in fields the
// same, for every third N (each effect starting at another, so that the
// effects together meet every N of the passes they share); and read and
// rendered by the library tool's host, whose alerts throw when they cannot
// be recorded, with every allocation from the N-th on refused. No block is
// left, no refusal changes the frame or answers 0 without a word, and none
// is told twice.
//
// The library is cut into shards, one test each, so that no test runs long;
// the suites are entries of their own and run side by side.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "AllocationSweeps.h"
#include "EffectScript.h"
#include "PreparedEffects.h"

namespace {

using namespace AllocationSweeps;

constexpr int32_t kShards = 6;
constexpr int32_t kFieldStride = 3;
constexpr FrameSize kFields{40, 30, 1};
constexpr FrameSize kToolFrame{64, 48};

struct ShippedEffect {
  int32_t index;  // in the library's order
  EffectScript::Effect effect;
};

// The effects of the library whose index leaves `shard` over kShards.
std::vector<ShippedEffect> Shard(int32_t shard) {
  const std::vector<EffectScript::Effect> library = PreparedEffects::StandardLibrary();
  EXPECT_FALSE(library.empty()) << "the shipped descriptions do not read";
  std::vector<ShippedEffect> effects;
  for (size_t i = 0; i < library.size(); ++i)
    if (int32_t(i) % kShards == shard) effects.push_back(ShippedEffect{int32_t(i), library[i]});
  return effects;
}

void Check(const std::string& name, const SweepFigures& f) {
  Print(name.c_str(), f);
  EXPECT_EQ(f.left, 0) << name;
  EXPECT_EQ(f.leftOut, 0) << name;
  EXPECT_EQ(f.twice, 0) << name;
}

std::string ShardName(const testing::TestParamInfo<int32_t>& info) {
  return "Shard" + std::to_string(info.param);
}

// The shard's effects through the export at the frame's size, each refusal
// mode and kind, every `stride`-th N (each effect starting at its index
// over the stride).
void SweepThroughTheExport(int32_t shard, FrameSize frame, int32_t stride) {
  for (const ShippedEffect& s : Shard(shard)) {
    const Bytes stream = StreamOf(s.effect, frame);
    ASSERT_FALSE(stream.empty()) << s.effect.name;
    for (const int32_t count : {kOne, kOn}) {
      for (const uint32_t kinds : {kObjects, kBlocks}) {
        const std::string name = s.effect.name + (frame.fieldType != 0 ? " in fields, " : ", ") + KindName(kinds) +
                                 (count == kOn ? " on" : "");
        const Refusals refusals{count, kinds, AlertRoom::kMade, stride, s.index % stride};
        Check(name, SweepExport(name, stream, refusals, frame));
      }
    }
  }
}

class ShippedEffectsThroughTheExport : public testing::TestWithParam<int32_t> {};

TEST_P(ShippedEffectsThroughTheExport, LeaveNoBlockAndChangeNoFrameWithoutAWord) {
  SweepThroughTheExport(GetParam(), kSmallFrame, 1);
}

INSTANTIATE_TEST_SUITE_P(Library, ShippedEffectsThroughTheExport, testing::Range(0, kShards), ShardName);

class ShippedEffectsInFieldsThroughTheExport : public testing::TestWithParam<int32_t> {};

TEST_P(ShippedEffectsInFieldsThroughTheExport, LeaveNoBlockAndChangeNoFrameWithoutAWord) {
  SweepThroughTheExport(GetParam(), kFields, kFieldStride);
}

INSTANTIATE_TEST_SUITE_P(Library, ShippedEffectsInFieldsThroughTheExport, testing::Range(0, kShards), ShardName);

// Every pixel of the host's destination is drawn, whatever the host left
// in it and whatever the memory of the program's uncleared images held:
// each shipped effect's first, middle and last frames, in frames and in
// fields, come out the same over zeros and over 0xFF.
class ShippedEffectsDrawTheWholeDestination : public testing::TestWithParam<int32_t> {};

TEST_P(ShippedEffectsDrawTheWholeDestination, WhateverTheHostLeftInIt) {
  for (const ShippedEffect& s : Shard(GetParam())) {
    for (const FrameSize frame : {kSmallFrame, kFields}) {
      const Bytes stream = StreamOf(s.effect, frame);
      ASSERT_FALSE(stream.empty()) << s.effect.name;
      for (const int32_t at : {0, 15, 29}) {
        SCOPED_TRACE(s.effect.name + (frame.fieldType != 0 ? " in fields" : "") + ", frame " + std::to_string(at));
        std::vector<uint8_t> overZeros, overOnes;
        ASSERT_EQ(RenderThroughTheExport(stream, frame, at, 0x00, &overZeros), 1);
        ASSERT_EQ(RenderThroughTheExport(stream, frame, at, 0xFF, &overOnes), 1);
        EXPECT_EQ(overZeros, overOnes);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Library, ShippedEffectsDrawTheWholeDestination, testing::Range(0, kShards), ShardName);

class ShippedEffectsThroughTheLibraryHost : public testing::TestWithParam<int32_t> {};

TEST_P(ShippedEffectsThroughTheLibraryHost, GiveBackWhatTheyMadeWhenAnAlertThrows) {
  for (const ShippedEffect& s : Shard(GetParam())) {
    const Bytes stream = StreamOf(s.effect, kToolFrame);
    ASSERT_FALSE(stream.empty()) << s.effect.name;
    const Bytes file = InFile(stream);
    for (const uint32_t kinds : {kObjects, kBlocks, kEvery}) {
      const std::string name = s.effect.name + ", " + KindName(kinds) + " on, alerts thrown";
      Check(name, Sweep(name, file, Refusals{kOn, kinds, AlertRoom::kGrown}, kToolFrame));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Library, ShippedEffectsThroughTheLibraryHost, testing::Range(0, kShards), ShardName);

}  // namespace
