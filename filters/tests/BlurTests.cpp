// The blurs on the lab: the bell kernels, quantising, the stepped and plain
// passes, fields, the spread blur's final mix, the directional blur's echoes
// and engine, the unsharp mask's box, and refused memory.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "AllocationHooks.h"
#include "BankQueue.h"
#include "Blurs.h"
#include "ConvolutionTestSupport.h"
#include "PixelChooser.h"
#include "LaneFormChecks.h"
#include "TestHost.h"
#include "Thrown.h"
#include "MemoryMgr.h"
#include "TwoDConvolution.h"
#include "UMemoryFaults.h"

using namespace convtest;

namespace {

std::vector<int32_t> Elements(const ConvolutionKernel& k) {
  return std::vector<int32_t>(k.elements, k.elements + k.count);
}

ShortRect Whole(const PixWorld& w) { return ShortRect{0, 0, w.Height(), w.Width()}; }

TEST(GaussianBlur, TheBellOfRadiusOneAndItsQuantisedBox) {
  TestHost host;
  std::unique_ptr<PixWorld> source(Random(10, 10, 1)), dest(Uniform(10, 10, kSentinel));
  GaussianBlur fine(&host, *source, *dest, 1.0f, 1.0f, 1, false, Whole(*source), false);
  EXPECT_EQ(Elements(fine.firstKernel), (std::vector<int32_t>{1, 13, 60, 100, 60, 13, 1}));
  EXPECT_EQ(fine.firstKernel.count, 7);
  EXPECT_EQ(fine.firstKernel.half, 4);
  EXPECT_EQ(fine.firstKernel.sum, 248);
  EXPECT_EQ(Elements(fine.secondKernel), Elements(fine.firstKernel));
  GaussianBlur box(&host, *source, *dest, 1.0f, 1.0f, 100, false, Whole(*source), false);
  EXPECT_EQ(Elements(box.firstKernel), (std::vector<int32_t>{100, 100, 100}));
  EXPECT_EQ(box.firstKernel.half, 2);
  // A frame 5 high cuts both kernels to one tap: nothing is blurred.
  std::unique_ptr<PixWorld> low(Random(40, 5, 2)), out(Uniform(40, 5, kSentinel));
  GaussianBlur cut(&host, *low, *out, 3.0f, 3.0f, 1, false, Whole(*low), true);
  EXPECT_EQ(cut.firstKernel.count, 1);
  EXPECT_EQ(cut.secondKernel.count, 1);
  cut.Render();
  EXPECT_EQ(Pixels(*out), Pixels(*low));
}

TEST(GaussianBlur, ARadiusOfZeroLeavesOnlyTheOtherDirectionsPass) {
  TestHost host;
  std::unique_ptr<PixWorld> source(Random(30, 30, 3)), dest(Uniform(30, 30, kSentinel));
  GaussianBlur down(&host, *source, *dest, 0.0f, 5.0f, 1, false, Whole(*source), false);
  EXPECT_EQ(down.mode, kConvolveVertical);
  EXPECT_EQ(down.firstKernel.count, 0);
  down.Render();
  for (int32_t x = 0; x < 30; ++x)
    EXPECT_EQ(GetLine(*dest, true, x),
              ReferenceLine(GetLine(*source, true, x), Elements(down.secondKernel),
                            down.secondKernel.centre, false));
  GaussianBlur across(&host, *source, *dest, 5.0f, 0.0f, 1, false, Whole(*source), false);
  EXPECT_EQ(across.mode, kConvolveHorizontal);
  GaussianBlur none(&host, *source, *dest, 0.0f, 0.0f, 1, false, Whole(*source), false);
  EXPECT_EQ(none.mode, kConvolveHorizontal);
}

TEST(GaussianBlur, FieldsHalveTheVerticalRadius) {
  TestHost host;
  std::unique_ptr<PixWorld> source(Random(60, 60, 3)), dest(Uniform(60, 60, kSentinel));
  GaussianBlur fields(&host, *source, *dest, 6.0f, 6.0f, 1, true, Whole(*source), false);
  GaussianBlur half(&host, *source, *dest, 6.0f, 3.0f, 1, false, Whole(*source), false);
  EXPECT_EQ(Elements(fields.secondKernel), Elements(half.secondKernel));
  EXPECT_EQ(Elements(fields.firstKernel), Elements(half.firstKernel));
  EXPECT_LT(fields.secondKernel.count, fields.firstKernel.count);
}

TEST(GaussianBlur, SteppedPassesGiveTheLabsBytes) {
  TestHost host;
  std::unique_ptr<PixWorld> source(Random(80, 50, 4));
  for (int32_t quantum : {1, 7, 28, 50}) {
    std::unique_ptr<PixWorld> a(Uniform(80, 50, kSentinel)), b(Uniform(80, 50, kSentinel));
    GaussianBlur stepped(&host, *source, *a, 4.5f, 2.5f, quantum, false, Whole(*source), true);
    ASSERT_EQ(stepped.stepped, 1);
    ASSERT_NE(stepped.horizontalEngine, nullptr);
    ASSERT_NE(stepped.verticalEngine, nullptr);
    stepped.Render();
    GaussianBlur plain(&host, *source, *b, 4.5f, 2.5f, quantum, false, Whole(*source), false);
    plain.Render();
    EXPECT_EQ(Pixels(*a), Pixels(*b)) << quantum;
  }
}

TEST(GaussianBlur, AnAreaBlursItsRowsAndColumnsAndThoseTheKernelsReach) {
  TestHost host;
  std::unique_ptr<PixWorld> source(Random(90, 70, 6));
  std::unique_ptr<PixWorld> whole(Uniform(90, 70, kSentinel)), part(Uniform(90, 70, kSentinel));
  GaussianBlur all(&host, *source, *whole, 2.0f, 2.0f, 1, false, Whole(*source), true);
  all.Render();
  const ShortRect area{30, 35, 40, 55};
  GaussianBlur some(&host, *source, *part, 2.0f, 2.0f, 1, false, area, true);
  some.Render();
  for (int32_t y = area.top; y < area.bottom; ++y)
    for (int32_t x = area.left; x < area.right; ++x)
      EXPECT_EQ(part->RowAddress(y)[x], whole->RowAddress(y)[x]) << x << "," << y;
  // Columns outside the area were not passed down: they keep the sentinel
  // or the work image's source pixels, never anything unset.
  EXPECT_EQ(part->RowAddress(5)[5], kSentinel);
}

// A host that asks for a stop at one poll only (counted from 1), as a host
// may that lets the next pass go on; 0: never.
class StopOnceHost : public TestHost {
 public:
  int16_t ProgressReport(int32_t, int32_t) override { return ++polls == stopAt ? 1 : 0; }
  int32_t stopAt = 0;
  int32_t polls = 0;
};

// The blur's two passes run by hand, the host stopping at one poll: across
// into a work image that holds the source, down into `into`.
void PassesByHand(StopOnceHost& host, GaussianBlur& blur, const PixWorld& source, const PixWorld& into,
                  int32_t stopAt) {
  PixWorld work(source.Box());
  source.CopyTo(work);
  host.polls = 0;
  host.stopAt = stopAt;
  blur.horizontalEngine->RenderHorizontal(source, work);
  blur.verticalEngine->RenderVertical(work, into);
}

// The stepped passes' work image holds the source wherever the across pass
// did not write, whatever its memory held before (here a kept block of
// other bytes): the rows above and below its area, the columns beside it,
// and the rows a stop in the across pass left. Each stop gives the bytes of
// the two passes run by hand over a copy of the source with the same stop.
TEST(GaussianBlur, TheWorkImageHoldsTheSourceWhereTheAcrossPassDidNotWrite) {
  StopOnceHost host;
  const int16_t width = 300, height = 240;  // a work image the memory manager keeps
  std::unique_ptr<PixWorld> source(Random(width, height, 31));
  auto dropOtherBytes = [&] {
    PurgeFreeBlocks();
    {
      PixWorld other(source->Box(), UnclearedPixels());
      other.Fill(other.Box(), Pix32(0xEE, 0xEE, 0xEE, 0xEE));
    }
    ASSERT_EQ(CachedFreeBlocks(), 1);
  };
  const ShortRect areas[] = {Whole(*source), ShortRect{90, 0, 150, width}, ShortRect{90, 40, 150, 220}};
  for (int32_t workers : {0, 4}) {
    host.SetWorkers(workers);
    for (const ShortRect& area : areas) {
      for (int32_t stopAt = 0; stopAt <= 6; ++stopAt) {
        std::unique_ptr<PixWorld> out(Uniform(width, height, kSentinel)), expected(Uniform(width, height, kSentinel));
        GaussianBlur blur(&host, *source, *out, 6.0f, 4.0f, 7, false, area, true);
        ASSERT_EQ(blur.stepped, 1);
        PassesByHand(host, blur, *source, *expected, stopAt);
        dropOtherBytes();
        host.polls = 0;
        blur.Render();
        EXPECT_EQ(Pixels(*out), Pixels(*expected))
            << workers << " workers, area top " << area.top << " left " << area.left << ", stop at " << stopAt;
      }
    }
  }
  host.SetWorkers(0);
}

// In place on a pool, over the whole image, the passes ask all their polls
// before either draws and, when the down pass is to draw every column and
// both can draw in place, need no work image: the across pass draws into
// the image and the down pass there. Every stop, in either pass, gives the
// bytes and the polls of the two passes run by hand on the pool through a
// work image into the picture; where the down pass cannot draw in place
// (the plain form, or 292 columns whose last group of eight reaches back
// into the claim before), the work image is taken as before.
TEST(GaussianBlur, InPlaceOnAPoolGivesTheBytesOfThePassesThroughAWorkImage) {
  StopOnceHost host;
  host.SetWorkers(4);
  const struct {
    int16_t width;
    LaneForm form;
    int32_t blocks;  // the blocks a render asks for (below)
  } cases[] = {{300, LaneForm::kPlain, 1}, {300, LaneForm::kSSE2, 2}, {300, LaneForm::kAVX2, 2},
               {292, LaneForm::kSSE2, 2}, {292, LaneForm::kAVX2, 3}};
  const int16_t height = 130;  // polls: 3 across (rows 0, 64, 128), 5 down
  for (const auto& c : cases) {
    const StLaneForm limit(c.form);
    if (limit.taken != c.form) continue;
    SCOPED_TRACE(testing::Message() << c.width << " columns, form " << int(c.form));
    const std::vector<Pix32> picture = Pixels(*Random(c.width, height, 53));
    for (int32_t stopAt = 0; stopAt <= 9; ++stopAt) {
      SCOPED_TRACE(stopAt);
      std::unique_ptr<PixWorld> image(Random(c.width, height, 53)), expected(Random(c.width, height, 53));
      GaussianBlur blur(&host, *image, *image, 5.0f, 4.0f, 7, false, Whole(*image), true);
      ASSERT_EQ(blur.stepped, 1);
      PassesByHand(host, blur, *image, *expected, stopAt);
      const int32_t polls = host.polls;
      host.polls = 0;
      blur.Render();
      EXPECT_EQ(Pixels(*image), Pixels(*expected));
      EXPECT_EQ(host.polls, polls);
      // A stop in the across pass (polls 1 to 3) lets the down pass ask
      // its 5; one at the down pass's first poll (4) leaves the picture.
      EXPECT_EQ(polls, stopAt >= 1 && stopAt <= 3 ? stopAt + 5 : stopAt >= 4 && stopAt <= 8 ? stopAt : 8);
      EXPECT_EQ(Pixels(*image) == picture, stopAt == 4);
    }
    // Whether the work image is taken: the blocks a render asks for, each
    // refused in turn: in place, the scratch of each vector pass's runs; else
    // the work image's too (the plain form's passes take none). Every
    // refusal tells once and leaves the picture as it was.
    host.SetWorkers(4);
    host.stopAt = 0;
    int32_t blocks = 0;
    for (bool met = true; met; ++blocks) {
      host.ClearAlerts();
      std::unique_ptr<PixWorld> image(Random(c.width, height, 53));
      GaussianBlur blur(&host, *image, *image, 5.0f, 4.0f, 7, false, Whole(*image), true);
      {
        StMemoryFaults faults(blocks, 1, UMemoryFaults::kBlocks);
        blur.Render();
        met = UMemoryFaults::Refused() > 0;
      }
      EXPECT_EQ(host.GetAlerts().size(), met ? 1u : 0u) << blocks;
      EXPECT_EQ(Pixels(*image) == Pixels(*Random(c.width, height, 53)), met) << blocks;
      ASSERT_LT(blocks, 10);
    }
    EXPECT_EQ(blocks - 1, c.blocks);
  }
  host.SetWorkers(0);
}

// Source and destination wrap one buffer a row apart: on a pool the blur
// keeps to the work image (drawing across into the destination would write
// source rows not yet read) and gives the bytes it gives on this thread.
TEST(GaussianBlur, ADestinationOverlappingTheSourceGivesTheBytesOfThisThread) {
  const int16_t width = 64, height = 40;
  TestHost host;
  const std::vector<Pix32> noise = Pixels(*Random(width, height + 1, 9));
  auto blurShifted = [&](int32_t workers) {
    host.SetWorkers(workers);
    std::vector<Pix32> buffer = noise;
    PixWorld source(width, height, int16_t(width * 4), buffer.data());
    PixWorld destination(width, height, int16_t(width * 4), buffer.data() + width);
    GaussianBlur blur(&host, source, destination, 3.0f, 3.0f, 7, false, Whole(source), true);
    EXPECT_EQ(blur.stepped, 1);
    blur.Render();
    return buffer;
  };
  const std::vector<Pix32> expected = blurShifted(0);
  EXPECT_NE(expected, noise);
  EXPECT_EQ(blurShifted(4), expected);
  host.SetWorkers(0);
}

// Makes an object (make(optional)) with each of its allocations refused in
// turn: a refusal throws the memory failure, leaves the object invalid, or
// leaves it whole (a part that found no room taken another way): rendered,
// the same pixels as the object made with no refusal, which is valid.
// Answers how many were made invalid.
template <typename T, typename Make, typename Render>
int32_t InvalidWhenRefused(Make make, Render render) {
  std::optional<T> whole;
  make(whole);
  EXPECT_EQ(whole->valid, 1);
  const std::vector<Pix32> expected = render(*whole);
  int32_t invalid = 0;
  for (int32_t skip = 0;; ++skip) {
    std::optional<T> made;
    int32_t thrown;
    bool met;
    {
      StMemoryFaults faults(skip, 1);
      thrown = ThrownCode([&] { make(made); });
      met = UMemoryFaults::Pending() == 0;
    }
    if (thrown != 0) {
      EXPECT_EQ(thrown, memFullErr) << skip;
      EXPECT_TRUE(met) << skip;
    } else if (made->valid == 0) {
      EXPECT_TRUE(met) << skip;
      ++invalid;
    } else {
      EXPECT_EQ(render(*made), expected) << skip;
    }
    if (!met) return invalid;
    if (skip > 300) {
      ADD_FAILURE() << "more than 300 allocations";
      return invalid;
    }
  }
}

TEST(GaussianBlur, RefusedMemory) {
  TestHost host;
  std::unique_ptr<PixWorld> source(Random(40, 40, 5));
  std::unique_ptr<PixWorld> expected(Uniform(40, 40, kSentinel));
  GaussianBlur(&host, *source, *expected, 3.0f, 3.0f, 7, false, Whole(*source), true).Render();
  // Each allocation of the blur in turn: its kernels' refusal throws the
  // memory failure; a stepped engine (or any of its tables) that cannot be
  // had leaves both out, and the blur falls back on the lab (a sort's
  // scratch that cannot be had only makes the sort slower): the same bytes.
  int32_t fellBack = 0;
  for (int32_t skip = 0;; ++skip) {
    std::unique_ptr<PixWorld> out(Uniform(40, 40, kSentinel));
    std::optional<GaussianBlur> blur;
    int32_t thrown;
    bool met;
    {
      StMemoryFaults faults(skip, 1);
      thrown = ThrownCode([&] { blur.emplace(&host, *source, *out, 3.0f, 3.0f, 7, false, Whole(*source), true); });
      met = UMemoryFaults::Pending() == 0;
    }
    if (thrown != 0) {
      EXPECT_EQ(thrown, memFullErr) << skip;
      EXPECT_TRUE(met) << skip;
    } else {
      if (blur->stepped == 0) {
        ++fellBack;
        EXPECT_TRUE(met) << skip;
        EXPECT_EQ(blur->horizontalEngine, nullptr) << skip;
        EXPECT_EQ(blur->verticalEngine, nullptr) << skip;
      } else {
        EXPECT_NE(blur->horizontalEngine, nullptr) << skip;
        EXPECT_NE(blur->verticalEngine, nullptr) << skip;
      }
      blur->Render();
      EXPECT_EQ(Pixels(*out), Pixels(*expected)) << skip;
    }
    if (!met) break;
    ASSERT_LT(skip, 200);
  }
  EXPECT_GE(fellBack, 2);
  // The work image: the memory alert and a copy of the source.
  host.ClearAlerts();
  std::unique_ptr<PixWorld> out(Uniform(40, 40, kSentinel));
  GaussianBlur blur(&host, *source, *out, 3.0f, 3.0f, 7, false, Whole(*source), true);
  {
    StMemoryFaults faults(0, 1, UMemoryFaults::kBlocks);
    blur.Render();
  }
  EXPECT_EQ(host.GetAlerts(), std::vector<int16_t>{3});
  EXPECT_EQ(Pixels(*out), Pixels(*source));
  // The horizontal pass's runs on a pool: the alert, a copy of the source.
  host.SetWorkers(2);
  host.ClearAlerts();
  std::unique_ptr<PixWorld> pooled(Uniform(40, 40, kSentinel));
  GaussianBlur onPool(&host, *source, *pooled, 3.0f, 3.0f, 7, false, Whole(*source), true);
  {
    StMemoryFaults faults(0, 1, UMemoryFaults::kObjects);  // the pass's job array
    onPool.Render();
  }
  EXPECT_EQ(host.GetAlerts(), std::vector<int16_t>{3});
  EXPECT_EQ(Pixels(*pooled), Pixels(*source));
  // The vertical pass's runs, in place and into another image: the alert,
  // nothing drawn (each pass's job array is had before either draws).
  for (bool inPlace : {true, false}) {
    SCOPED_TRACE(inPlace);
    host.ClearAlerts();
    std::unique_ptr<PixWorld> image(Random(40, 40, 5)), into(Uniform(40, 40, kSentinel));
    const PixWorld& destination = inPlace ? *image : *into;
    GaussianBlur blur(&host, *image, destination, 3.0f, 3.0f, 7, false, Whole(*source), true);
    {
      StMemoryFaults faults(1, 1, UMemoryFaults::kObjects);  // the vertical pass's job array
      blur.Render();
      EXPECT_EQ(UMemoryFaults::Pending(), 0);
    }
    EXPECT_EQ(host.GetAlerts(), std::vector<int16_t>{3});
    EXPECT_EQ(Pixels(*image), Pixels(*source));
    EXPECT_EQ(Pixels(*into), std::vector<Pix32>(40 * 40, kSentinel));
  }
  host.SetWorkers(0);
}

// The blur on a pool whose workers are refused every allocation of theirs,
// the runtime's included: from the first call on (the pool made while they
// are refused: its workers are left out and the caller draws every line),
// and after they started (each run draws in the scratch its pass made
// beforehand; the lab's plain lines ask for blocks of their own, refused).
// With the stepped passes and with the lab's, the process lives, and the
// picture is the one drawn without a pool with nothing to tell, or the
// refusal is told once: the memory alert, or the memory failure thrown to
// the slot, which tells it.
TEST(GaussianBlur, WorkersRefusedTheirOwnMemoryDrawThePictureOrTellItOnce) {
  const int16_t width = 320, height = 200;
  std::unique_ptr<PixWorld> source(Random(width, height, 61));
  for (bool stepped : {true, false}) {
    TestHost alone;
    std::unique_ptr<PixWorld> expected(Uniform(width, height, kSentinel));
    GaussianBlur(&alone, *source, *expected, 6.0f, 5.0f, 7, false, Whole(*source), stepped).Render();
    for (bool fromTheFirstCall : {true, false}) {
      SCOPED_TRACE(testing::Message() << (stepped ? "stepped" : "lab") << (fromTheFirstCall ? ", from the first call" : ", after the start"));
      TestHost host;
      std::unique_ptr<PixWorld> out(Uniform(width, height, kSentinel));
      GaussianBlur blur(&host, *source, *out, 6.0f, 5.0f, 7, false, Whole(*source), stepped);
      ASSERT_EQ(blur.stepped, stepped ? 1 : 0);
      auto startWorkers = [&] {
        host.SetWorkers(4);
        const ULONGLONG until = GetTickCount64() + 60000;
        while (!host.GetBankQueue()->WorkersStarted() && GetTickCount64() < until) SwitchToThread();
      };
      if (!fromTheFirstCall) {
        startWorkers();
        AllocationHooks::UseTheRuntimesReserve();
      }
      int32_t thrown = 0;
      {
        StMemoryFaults refused(0, UMemoryFaults::kFromThereOn, UMemoryFaults::kEvery | UMemoryFaults::kRuntime,
                               UMemoryFaults::kOtherThreads);
        if (fromTheFirstCall) startWorkers();
        ASSERT_TRUE(host.GetBankQueue()->WorkersStarted());
        EXPECT_EQ(host.GetWorkers(), fromTheFirstCall ? 0 : 4);
        thrown = ThrownCode([&] { blur.Render(); });
      }
      EXPECT_TRUE(thrown == 0 || thrown == memFullErr) << thrown;
      const size_t told = host.GetAlerts().size() + (thrown != 0 ? 1 : 0);
      EXPECT_EQ(told, Pixels(*out) == Pixels(*expected) ? 0u : 1u);
      EXPECT_EQ(host.CountAlerts(3), int32_t(host.GetAlerts().size()));
      host.SetWorkers(0);
    }
  }
}

TEST(SpreadBlur, TheStaircaseTheStretchAndTheEmptyKernel) {
  TestHost host;
  std::unique_ptr<PixWorld> source(Random(200, 200, 7)), dest(Uniform(200, 200, kSentinel));
  // Quantum 50: two levels of the curve itself.
  SpreadBlur two(&host, *source, *dest, 10.0f, 10.0f, 50, false, Whole(*source), nullptr, kApplyNone,
                 256, 0.0f, false, 0, kFasterAlpha);
  std::vector<int32_t> bell = Bell(10.0f, 2);
  EXPECT_EQ(Elements(two.firstKernel), bell);
  // Stretch 1 moves the peak to the ends: the centre is the curve's end.
  SpreadBlur spread(&host, *source, *dest, 4.0f, 4.0f, 1, false, Whole(*source), nullptr,
                    kApplyNone, 256, 1.0f, false, 0, kFasterAlpha);
  const ConvolutionKernel& k = spread.firstKernel;
  EXPECT_EQ(k.elements[0], 100);
  EXPECT_EQ(k.elements[k.count - 1], 100);
  EXPECT_LT(k.elements[k.centre], 5);
  // Stretches beyond the slider read the curve at its end, never past it.
  SpreadBlur wild(&host, *source, *dest, 4.0f, 4.0f, 1, false, Whole(*source), nullptr,
                  kApplyNone, 256, 7.5f, false, 0, kFasterAlpha);
  EXPECT_GT(wild.firstKernel.count, 0);
  // A radius of 0: empty kernels; stepped, the destination becomes a copy.
  SpreadBlur none(&host, *source, *dest, 0.0f, 0.0f, 1, false, Whole(*source), nullptr,
                  kApplyMultiply, 128, 0.0f, true, 0, kFasterAlpha);
  EXPECT_EQ(none.firstKernel.count, 0);
  EXPECT_EQ(none.secondKernel.count, 0);
  EXPECT_EQ(none.mode, kConvolveHorizontalVertical);
  none.Render();
  EXPECT_EQ(Pixels(*dest), Pixels(*source));
}

TEST(SpreadBlur, TheBlurredLayerIsAppliedByItsModeAndAmount) {
  TestHost host;
  std::unique_ptr<PixWorld> source(Random(50, 40, 8));
  std::unique_ptr<PixWorld> plain(Uniform(50, 40, kSentinel)), mixed(Uniform(50, 40, kSentinel));
  SpreadBlur a(&host, *source, *plain, 3.0f, 3.0f, 1, false, Whole(*source), nullptr, kApplyNone,
               256, 0.0f, true, 0, kFasterAlpha);
  a.Render();
  SpreadBlur b(&host, *source, *mixed, 3.0f, 3.0f, 1, false, Whole(*source), nullptr, kApplyMultiply,
               128, 0.0f, true, 40, kFasterAlpha);
  b.Render();
  // The same by hand: the threshold mix, then the apply.
  MixPixMapsThreshold(*source, *plain, 40);
  PixMapApply(*source, *plain, kApplyMultiply, 128, 256).Apply();
  EXPECT_EQ(Pixels(*mixed), Pixels(*plain));
}

TEST(DirectionalBlur, SpacingThreeAndAHalfKeepsBothThinningsHalfEach) {
  TestHost host;
  std::unique_ptr<PixWorld> source(Random(120, 120, 9)), dest(Uniform(120, 120, kSentinel));
  SpreadBlur whole(&host, *source, *dest, 8.0f, 8.0f, 1, false, Whole(*source), nullptr,
                   kApplyNone, 256, 0.0f, false, 0, kFasterAlpha);
  DirectionalBlur echo(&host, *source, *dest, 8.0f, 0.0f, 0.0f, false, kApplyNone, 256, false,
                       Whole(*source), 3.5f, 0, kBetterAlpha);
  ASSERT_EQ(echo.valid, 1);
  ASSERT_GE(whole.firstKernel.half, 5);
  const ConvolutionKernel& k = echo.firstKernel;
  ASSERT_EQ(k.count, whole.firstKernel.count);
  int32_t halves = 0;
  for (int32_t i = 0; i < k.count; ++i) {
    const int32_t d = std::abs(i - k.centre), full = whole.firstKernel.elements[i];
    if (d % 3 == 0 && d % 4 == 0) {
      EXPECT_EQ(k.elements[i], full) << d;
    } else if (d % 3 == 0 || d % 4 == 0) {
      EXPECT_EQ(k.elements[i], full / 2) << d;
      ++halves;
    } else {
      EXPECT_EQ(k.elements[i], 0) << d;
    }
  }
  EXPECT_GT(halves, 4);
  EXPECT_EQ(echo.mode, kConvolveTwoD);
  ASSERT_NE(echo.engine, nullptr);
  EXPECT_EQ(echo.twoD, echo.engine);
  EXPECT_EQ(echo.engine->alphaQuality, kBetterAlpha);
}

TEST(DirectionalBlur, TrailingThinsFromTheFirstTapAndKeepsTheLast) {
  TestHost host;
  std::unique_ptr<PixWorld> source(Random(120, 120, 9)), dest(Uniform(120, 120, kSentinel));
  SpreadBlur whole(&host, *source, *dest, 6.0f, 6.0f, 1, false, Whole(*source), nullptr,
                   kApplyNone, 256, 0.0f, false, 0, kFasterAlpha);
  DirectionalBlur echo(&host, *source, *dest, 6.0f, 45.0f, 0.0f, false, kApplyNone, 256, true,
                       Whole(*source), 4.0f, 0, kBetterAlpha);
  const ConvolutionKernel& k = echo.firstKernel;
  for (int32_t i = 0; i < k.count; ++i)
    EXPECT_EQ(k.elements[i], (i % 4 == 0 || i == k.count - 1) ? whole.firstKernel.elements[i] : 0) << i;
  EXPECT_EQ(echo.engine->trailH, -(echo.engine->centreColumn / 2));
  EXPECT_EQ(echo.engine->trailV, -(echo.engine->centreRow / 2));
}

TEST(DirectionalBlur, RendersTheEngineThenTheFinalMixAndIsInvalidBelowTwoTaps) {
  TestHost host;
  std::unique_ptr<PixWorld> source(Random(64, 48, 10));
  std::unique_ptr<PixWorld> out(Uniform(64, 48, kSentinel));
  DirectionalBlur blur(&host, *source, *out, 3.0f, 30.0f, 0.0f, false, kApplyScreen, 200, false,
                       Whole(*source), 1.0f, 25, kBetterAlpha);
  ASSERT_EQ(blur.valid, 1);
  blur.Render();
  std::unique_ptr<PixWorld> expected(Uniform(64, 48, kSentinel));
  TwoDConvolution engine(&host, blur.firstKernel, 30.0f * 0.017453292f, false, *source, false, true,
                         Whole(*source), kBetterAlpha);
  engine.Render(*source, *expected);
  MixPixMapsThreshold(*source, *expected, 25);
  PixMapApply(*source, *expected, kApplyScreen, 200, 256).Apply();
  EXPECT_EQ(Pixels(*out), Pixels(*expected));
  // A length of a third of a pixel makes a one-tap bell.
  DirectionalBlur tiny(&host, *source, *out, 0.3f, 0.0f, 0.0f, false, kApplyNone, 256, false,
                       Whole(*source), 1.0f, 0, kBetterAlpha);
  EXPECT_EQ(tiny.firstKernel.count, 1);
  EXPECT_EQ(tiny.valid, 0);
  // An empty destination: nothing to blur, and no want of memory to show.
  host.ClearAlerts();
  PixWorld none;
  DirectionalBlur empty(&host, *source, none, 3.0f, 30.0f, 0.0f, false, kApplyNone, 256, false,
                        Whole(*source), 1.0f, 0, kBetterAlpha);
  EXPECT_GT(empty.firstKernel.count, 1);
  EXPECT_EQ(empty.valid, 0);
  EXPECT_TRUE(host.GetAlerts().empty());
  // Each allocation in turn: the kernels' refusal throws the memory
  // failure; the engine or any of its tables refused leaves the blur
  // invalid.
  EXPECT_GT(InvalidWhenRefused<DirectionalBlur>(
                [&](std::optional<DirectionalBlur>& blur) {
                  blur.emplace(&host, *source, *out, 3.0f, 30.0f, 0.0f, false, kApplyNone, 256,
                               false, Whole(*source), 1.0f, 0, kBetterAlpha);
                },
                [&](DirectionalBlur& blur) {
                  blur.Render();
                  return Pixels(*out);
                }),
            0);
}

TEST(UnSharpMask, BlursWithABoxThenSharpensTheSourceByIt) {
  TestHost host;
  std::unique_ptr<PixWorld> source(Random(60, 60, 11));
  std::unique_ptr<PixWorld> out(Uniform(60, 60, kSentinel));
  PcParms settings;  // mode 0: every pixel
  PixelChooser chooser(0, settings, *source);
  PixelChooser* list[1] = {&chooser};
  UnSharpMask sharpen(&host, *source, *out, 2.0f, 2.0f, false, Whole(*source), 240, 128,
                      kChoosersLimitBoth, list, 1);
  ASSERT_EQ(sharpen.valid, 1);
  ASSERT_NE(sharpen.blur, nullptr);
  // Quantum 100: the taps where the bell is at least 50, at 100.
  EXPECT_EQ(Elements(sharpen.blur->firstKernel), (std::vector<int32_t>{100, 100, 100, 100, 100}));
  EXPECT_EQ(sharpen.blur->stepped, 1);
  sharpen.Render();
  std::unique_ptr<PixWorld> expected(Uniform(60, 60, kSentinel));
  GaussianBlur(&host, *source, *expected, 2.0f, 2.0f, 100, false, Whole(*source), true).Render();
  PixMapApply(*source, *expected, 240, 128, kChoosersLimitBoth, list, 1).ApplyUnSharpMask();
  EXPECT_EQ(Pixels(*out), Pixels(*expected));
  EXPECT_NE(Pixels(*out), Pixels(*source));
  // The blur or any of its allocations refused: the memory failure thrown
  // (the blur's kernels) or an invalid unsharp mask.
  EXPECT_GT(InvalidWhenRefused<UnSharpMask>(
                [&](std::optional<UnSharpMask>& mask) {
                  mask.emplace(&host, *source, *out, 2.0f, 2.0f, false, Whole(*source), 240, 128,
                               kChoosersLimitBoth, list, 1);
                },
                [&](UnSharpMask& mask) {
                  mask.Render();
                  return Pixels(*out);
                }),
            0);
}

// Made with the image as both its source and destination, the mask gives
// the bytes of the mask from a copy of the image into the image: with the
// down pass carrying it (the whole image) and where it falls back to a copy
// (an area short of the image, no vertical radius, a chooser that limits
// it), for a stop at each poll of either pass, inline and on a pool.
TEST(UnSharpMask, InPlaceGivesTheBytesOfTheMaskFromACopy) {
  StopOnceHost host;
  const int16_t width = 300, height = 240;
  std::unique_ptr<PixWorld> picture(Random(width, height, 47));
  PcParms limiting;  // by luminance: part of the picture
  limiting.mode = 1;
  limiting.low = 60.0f;
  limiting.high = 180.0f;
  limiting.softness = 20.0f;
  const struct Case {
    const char* name;
    float across, down;
    ShortRect area;
    bool fields;
    int32_t threshold, amount;
    bool limited;
  } cases[] = {{"the whole image", 3.0f, 3.0f, Whole(*picture), false, 240, 128, false},
               {"fields", 3.0f, 5.0f, Whole(*picture), true, 200, 300, false},
               {"no strength", 3.0f, 3.0f, Whole(*picture), false, 240, 0, false},
               {"an area", 3.0f, 3.0f, ShortRect{30, 40, 200, 250}, false, 240, 128, false},
               {"no vertical radius", 3.0f, 0.0f, Whole(*picture), false, 240, 128, false},
               {"a limiting chooser", 3.0f, 3.0f, Whole(*picture), false, 240, 128, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int32_t workers : {0, 4}) {
      SCOPED_TRACE(workers);
      host.SetWorkers(workers);
      for (int32_t stopAt = 0; stopAt <= 10; ++stopAt) {
        SCOPED_TRACE(stopAt);
        // From a copy, into the picture's own pixels, as a slot had it.
        std::unique_ptr<PixWorld> copy(Random(width, height, 47)), expected(Random(width, height, 47));
        {
          PixelChooser chooser(0, c.limited ? limiting : PcParms(), *copy);
          PixelChooser* list[1] = {&chooser};
          UnSharpMask mask(&host, *copy, *expected, c.across, c.down, c.fields, c.area, c.threshold,
                           c.amount, kChoosersLimitBoth, list, 1);
          ASSERT_EQ(mask.valid, 1);
          host.polls = 0;
          host.stopAt = stopAt;
          mask.Render();
        }
        std::unique_ptr<PixWorld> image(Random(width, height, 47));
        PixelChooser chooser(0, c.limited ? limiting : PcParms(), *image);
        PixelChooser* list[1] = {&chooser};
        UnSharpMask mask(&host, *image, *image, c.across, c.down, c.fields, c.area, c.threshold, c.amount,
                         kChoosersLimitBoth, list, 1);
        ASSERT_EQ(mask.valid, 1);
        // The blurred image the mask takes is a kept block of other bytes.
        PurgeFreeBlocks();
        {
          PixWorld other(picture->Box(), UnclearedPixels());
          other.Fill(other.Box(), Pix32(0xEE, 0x11, 0xEE, 0x11));
        }
        ASSERT_EQ(CachedFreeBlocks(), 1);
        host.polls = 0;
        mask.Render();
        EXPECT_EQ(Pixels(*image), Pixels(*expected));
        if (stopAt == 0 && c.amount != 0) {
          EXPECT_NE(Pixels(*image), Pixels(*picture));
        }
      }
    }
  }
  host.SetWorkers(0);
  EXPECT_TRUE(host.GetAlerts().empty());
}

TEST(UnSharpMask, AnInvalidMaskShowsTheMemoryAlert) {
  // Its blur's construction refused (the blur, its kernels, its engines):
  // each refusal the mask does not throw leaves it invalid with the memory
  // alert, or whole (a stepped engine's refusal falls back) with none.
  TestHost host;
  std::unique_ptr<PixWorld> source(Random(60, 60, 11));
  std::unique_ptr<PixWorld> out(Uniform(60, 60, kSentinel));
  PixelChooser chooser(0, PcParms(), *source);
  PixelChooser* list[1] = {&chooser};
  int32_t invalid = 0;
  for (int32_t skip = 0;; ++skip) {
    host.ClearAlerts();
    std::optional<UnSharpMask> mask;
    int32_t thrown;
    bool met;
    {
      StMemoryFaults faults(skip, 1);
      thrown = ThrownCode([&] {
        mask.emplace(&host, *source, *out, 2.0f, 2.0f, false, Whole(*source), 240, 128, kChoosersLimitBoth,
                     list, 1);
      });
      met = UMemoryFaults::Pending() == 0;
    }
    if (thrown != 0) {
      EXPECT_EQ(thrown, memFullErr) << skip;
    } else if (mask->valid == 0) {
      ++invalid;
      EXPECT_EQ(host.GetAlerts(), std::vector<int16_t>{3}) << skip;
    } else {
      EXPECT_TRUE(host.GetAlerts().empty()) << skip;
    }
    if (!met) break;
    ASSERT_LT(skip, 300);
  }
  EXPECT_GT(invalid, 0);
}

}  // namespace
