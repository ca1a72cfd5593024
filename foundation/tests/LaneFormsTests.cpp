// The one dispatcher of the kernels' forms: a table's pick under the
// processor, the limit of every kernel and the limit of one, and the lane
// types' operations that cross the 128-bit halves.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "LaneFormChecks.h"
#include "LaneForms.h"
#include "Lanes128.h"
#include "SystemInfo.h"

namespace {

int32_t Plain(int32_t x) { return x; }
int32_t Quick(int32_t x) { return x + 1; }
int32_t Wide(int32_t x) { return x + 2; }

using Form = int32_t (*)(int32_t);
const FormTable<Form> kAll{"all three", Plain, Quick, Wide};
const FormTable<Form> kNoWide{"no AVX2", Plain, Quick, nullptr};
const FormTable<Form> kOnlyPlain{"plain only", Plain, nullptr, nullptr};
const FormTable<bool> kFlags{"flags", true, false, true};

// The processor's widest form, asked the processor's own way.
LaneForm ProcessorWidest() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? LaneForm::kAVX2 : LaneForm::kSSE2;
}

}  // namespace

TEST(LaneForms, EachTablePicksItsWidestFormThatTheProcessorRuns) {
  const LaneForm widest = ProcessorWidest();
  EXPECT_EQ(LaneForms::Widest(), widest);
  EXPECT_TRUE(LaneForms::Runs(LaneForm::kPlain));
  EXPECT_TRUE(LaneForms::Runs(LaneForm::kSSE2));
  EXPECT_EQ(LaneForms::Runs(LaneForm::kAVX2), widest == LaneForm::kAVX2);
  EXPECT_EQ(kAll.Picked(), widest);
  EXPECT_EQ(kAll.Pick()(10), widest == LaneForm::kAVX2 ? 12 : 11);
  EXPECT_EQ(kNoWide.Picked(), LaneForm::kSSE2);
  EXPECT_EQ(kNoWide.Pick()(10), 11);
  EXPECT_EQ(kOnlyPlain.Picked(), LaneForm::kPlain);
  // A missing SSE2 form falls back to the plain one, never up.
  EXPECT_EQ(kFlags.Picked(), widest == LaneForm::kAVX2 ? LaneForm::kAVX2 : LaneForm::kPlain);
}

TEST(LaneForms, TheLimitHoldsEveryKernelAndIsClearedWithTheOverrides) {
  struct Case {
    LaneForm limit;
    int32_t all, noWide, flags;  // what each table's pick gives for 10, or its form
  } cases[] = {
      {LaneForm::kPlain, 10, 10, int32_t(LaneForm::kPlain)},
      {LaneForm::kSSE2, 11, 11, int32_t(LaneForm::kPlain)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LaneForms::Limit(c.limit), c.limit);
    EXPECT_EQ(kAll.Pick()(10), c.all) << LaneForms::Name(c.limit);
    EXPECT_EQ(kNoWide.Pick()(10), c.noWide) << LaneForms::Name(c.limit);
    EXPECT_EQ(int32_t(kFlags.Picked()), c.flags) << LaneForms::Name(c.limit);
  }
  USystemInfo::ClearOverrides();
  EXPECT_EQ(LaneForms::Widest(), ProcessorWidest());
  EXPECT_EQ(kAll.Picked(), ProcessorWidest());
}

TEST(LaneForms, OneKernelsLimitLeavesTheOthers) {
  {
    const StLaneForm held(kAll, LaneForm::kPlain);
    EXPECT_EQ(held.taken, LaneForm::kPlain);
    EXPECT_EQ(kAll.Pick()(10), 10);
    EXPECT_EQ(kNoWide.Pick()(10), 11);
    // The tighter of the two limits holds.
    const StLaneForm all(LaneForm::kSSE2);
    EXPECT_EQ(kAll.Pick()(10), 10);
  }
  EXPECT_EQ(kAll.Picked(), ProcessorWidest());
  {
    const StLaneForm held(kAll, LaneForm::kSSE2);
    const StLaneForm all(LaneForm::kPlain);
    EXPECT_EQ(kAll.Pick()(10), 10);
  }
  EXPECT_EQ(kAll.Picked(), ProcessorWidest());
}

TEST(LaneForms, TheWalkOfATableComparesEachFasterFormItRuns) {
  std::vector<LaneForm> seen;
  ForEachForm(kNoWide, [&](LaneForm f) {
    seen.push_back(f);
    EXPECT_EQ(kNoWide.Picked(), f);
  });
  EXPECT_EQ(seen, (std::vector<LaneForm>{LaneForm::kPlain, LaneForm::kSSE2}));
  EXPECT_EQ(FormsOf(kFlags), (std::vector<LaneForm>{LaneForm::kPlain, LaneForm::kAVX2}));
  EXPECT_EQ(FormsOf(kAll, false), (std::vector<LaneForm>{LaneForm::kSSE2, LaneForm::kAVX2}));
  // Every form of kAll gives 10 + its own number, so each faster form
  // differs from the plain one: the comparison must fail for each.
  int compared = 0;
  ::testing::TestPartResultArray failures;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    compared = ExpectEveryFormGivesPlainBytes(kAll, [] { return kAll.Pick()(10); });
  }
  const int faster = ProcessorWidest() == LaneForm::kAVX2 ? 2 : 1;
  EXPECT_EQ(compared, faster);
  EXPECT_EQ(failures.size(), faster);
  EXPECT_EQ(1, ExpectEveryFormGivesPlainBytes(kNoWide, [] { return kNoWide.Pick()(10) > 0; }));
}

TEST(LaneForms, NamesAndLaneOperationsAcrossTheHalves) {
  EXPECT_STREQ(LaneForms::Name(LaneForm::kPlain), "plain");
  EXPECT_STREQ(LaneForms::Name(LaneForm::kSSE2), "SSE2");
  EXPECT_STREQ(LaneForms::Name(LaneForm::kAVX2), "AVX2");
  // The 128-bit forms of the operations that cross halves in the wide type.
  using V = Lanes128;
  uint8_t bytes[16];
  for (int i = 0; i < 16; ++i) bytes[i] = uint8_t(250 + i);
  V::Int lo, hi;
  V::WidenBytes(V::Load(bytes), lo, hi);
  uint16_t wide[16];
  V::Store(wide, lo);
  V::Store(wide + 8, hi);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(wide[i], uint16_t(uint8_t(250 + i))) << i;
  uint8_t packed[16];
  V::Store(packed, V::PackU16InOrder(V::Set1x16(300), V::Set1x16(-5)));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(packed[i], i < 8 ? 255 : 0) << i;
  const int32_t a[4] = {7, -3, 65536, 40000}, b[4] = {9, 11, 65537, -40000};
  int32_t products[4];
  V::Store(products, V::MulLo32(V::Load(a), V::Load(b)));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(products[i], int32_t(uint32_t(a[i]) * uint32_t(b[i]))) << i;
}
