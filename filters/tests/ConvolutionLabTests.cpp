// The lab: its passes by mode, repetitions, the final apply, the work image.
#include <gtest/gtest.h>

#include <vector>

#include "Convolution.h"
#include "ConvolutionTestSupport.h"
#include "TestHost.h"
#include "Thrown.h"
#include "UMemoryFaults.h"

using namespace convtest;

namespace {

const ShortRect kWhole{0, 0, 32767, 8191};

// A two-dimensional engine that records what it was given and writes a
// mark.
class MarkingPass : public TwoDPass {
 public:
  explicit MarkingPass(int32_t* deleted) : mDeleted(deleted) {}
  ~MarkingPass() override { ++*mDeleted; }
  void Render(const PixWorld& source, const PixWorld& destination) override {
    ++calls;
    seen = Pixels(source);
    target = destination.RowAddress(0);
    destination.RowAddress(0)[0] = Pix32(9, 9, 9, 9);
  }
  int32_t calls = 0;
  std::vector<Pix32> seen;
  Pix32* target = nullptr;

 private:
  int32_t* mDeleted;
};

// A lab with two kernels of its own.
class Lab : public ConvolutionLab {
 public:
  Lab(Host* host, const PixWorld& source, const PixWorld& destination, ConvolutionMode mode,
      const std::vector<int32_t>& first, const std::vector<int32_t>& second,
      PixelApplyMode applyMode = kApplyNone, int32_t firstAmount = 0, int32_t secondAmount = 256)
      : ConvolutionLab(host, source, destination, mode, applyMode, firstAmount, secondAmount) {
    if (!first.empty()) SetKernel(firstKernel, first);
    if (!second.empty()) SetKernel(secondKernel, second);
  }
};

// What the plain engine makes of a whole image in one direction.
std::unique_ptr<PixWorld> Pass(const PixWorld& source, const std::vector<int32_t>& taps,
                               bool columns) {
  TestHost host;
  ConvolutionKernel k;
  SetKernel(k, taps);
  std::unique_ptr<PixWorld> out(Uniform(source.Width(), source.Height(), kSentinel));
  OneDConvolution e(&host, k, kWhole);
  columns ? e.RenderVertical(source, *out) : e.RenderHorizontal(source, *out);
  return out;
}

TEST(ConvolutionLab, ConstructionAndTheNullHost) {
  std::unique_ptr<PixWorld> source(Random(8, 8, 1)), dest(Uniform(8, 8, kSentinel));
  TestHost host;
  ConvolutionLab lab(&host, *source, *dest, kConvolveHorizontalVertical, kApplyNone, 0, 256);
  EXPECT_EQ(lab.valid, 1);
  EXPECT_EQ(lab.passCount, 1);
  EXPECT_EQ(lab.twoD, nullptr);
  EXPECT_EQ(lab.mode, kConvolveHorizontalVertical);
  EXPECT_EQ(lab.source, source.get());
  EXPECT_EQ(lab.destination, dest.get());
  EXPECT_EQ(lab.firstAmount, 0);
  EXPECT_EQ(lab.secondAmount, 256);
  EXPECT_EQ(lab.firstKernel.count, 0);
  EXPECT_EQ(lab.secondKernel.count, 0);
  EXPECT_EQ(ThrownCode([&] {
              ConvolutionLab none(nullptr, *source, *dest, kConvolveHorizontal, kApplyNone, 0, 256);
            }),
            int32_t('nilP'));
}

TEST(ConvolutionLab, ModesRunTheirPassesWithTheirKernels) {
  std::unique_ptr<PixWorld> source(Random(45, 38, 21));
  const std::vector<int32_t> across = Bell(2.0f, 0), down = {1, 4, 6, 4, 1};
  const std::unique_ptr<PixWorld> h = Pass(*source, across, false);
  const std::unique_ptr<PixWorld> v = Pass(*source, down, true);
  const std::unique_ptr<PixWorld> hv = Pass(*h, down, true);
  const std::unique_ptr<PixWorld> vh = Pass(*v, across, false);
  struct Case {
    ConvolutionMode mode;
    const PixWorld* expected;
  } cases[] = {
      {kConvolveHorizontal, h.get()},
      {kConvolveVertical, v.get()},
      {kConvolveHorizontalVertical, hv.get()},
      {kConvolveVerticalHorizontal, vh.get()},
  };
  for (const Case& c : cases) {
    for (int32_t workers : {0, 3}) {
      TestHost host;
      host.SetWorkers(workers);
      std::unique_ptr<PixWorld> dest(Uniform(45, 38, kSentinel));
      Lab lab(&host, *source, *dest, c.mode, across, down);
      lab.Render();
      EXPECT_EQ(Pixels(*dest), Pixels(*c.expected)) << int(c.mode) << " " << workers;
    }
  }
  EXPECT_NE(Pixels(*hv), Pixels(*vh));  // the order matters with different kernels
}

TEST(ConvolutionLab, RepetitionsStartFromTheLastResult) {
  std::unique_ptr<PixWorld> source(Random(30, 20, 22));
  const std::vector<int32_t> taps = {1, 2, 1};
  const std::unique_ptr<PixWorld> once = Pass(*source, taps, false);
  const std::unique_ptr<PixWorld> twice = Pass(*once, taps, false);
  const std::unique_ptr<PixWorld> thrice = Pass(*twice, taps, false);
  TestHost host;
  std::unique_ptr<PixWorld> dest(Uniform(30, 20, kSentinel));
  Lab lab(&host, *source, *dest, kConvolveHorizontal, taps, {});
  lab.passCount = 3;
  lab.Render();
  EXPECT_EQ(Pixels(*dest), Pixels(*thrice));
}

TEST(ConvolutionLab, TwoDimensionalModesRunTheEngineOnTheWorkCopy) {
  std::unique_ptr<PixWorld> source(Random(12, 9, 23));
  for (ConvolutionMode mode : {kConvolveTwoD, kConvolveTwoDToo}) {
    TestHost host;
    std::unique_ptr<PixWorld> dest(Uniform(12, 9, kSentinel));
    int32_t deleted = 0;
    {
      Lab lab(&host, *source, *dest, mode, {1, 2, 1}, {1, 2, 1});
      MarkingPass* pass = new MarkingPass(&deleted);
      lab.twoD = pass;
      lab.Render();
      EXPECT_EQ(pass->calls, 1);
      EXPECT_EQ(pass->seen, Pixels(*source));       // a copy of the source
      EXPECT_EQ(pass->target, dest->RowAddress(0));  // into the destination
      EXPECT_EQ(dest->RowAddress(0)[0], Pix32(9, 9, 9, 9));
      EXPECT_EQ(dest->RowAddress(1)[1], kSentinel);
    }
    EXPECT_EQ(deleted, 1);  // the lab deletes its engine
  }
  // Without one, and for a mode the lab does not know, nothing is drawn.
  for (int mode : {4, 6, 200}) {
    TestHost host;
    std::unique_ptr<PixWorld> dest(Uniform(12, 9, kSentinel));
    Lab lab(&host, *source, *dest, ConvolutionMode(mode), {1, 2, 1}, {1, 2, 1});
    lab.Render();
    EXPECT_EQ(Pixels(*dest), std::vector<Pix32>(12 * 9, kSentinel)) << mode;
  }
}

TEST(ConvolutionLab, TheSourceIsAppliedOntoTheResult) {
  std::unique_ptr<PixWorld> source(Random(20, 16, 24));
  const std::vector<int32_t> taps = Bell(2.0f, 0);
  // Mode 0 with amounts 0 and 256 (every blur's values) leaves the passes'
  // result; other values apply the source onto it.
  struct Case {
    PixelApplyMode mode;
    int32_t first, second;
  } cases[] = {{kApplyNone, 0, 256}, {kApplyNone, 0, 100}, {kApplyMultiply, 200, 256}, {kApplyScreen, 256, 0}};
  for (const Case& c : cases) {
    TestHost host;
    std::unique_ptr<PixWorld> dest(Uniform(20, 16, kSentinel));
    Lab lab(&host, *source, *dest, kConvolveHorizontalVertical, taps, taps, c.mode, c.first, c.second);
    lab.Render();
    std::unique_ptr<PixWorld> expected = Pass(*Pass(*source, taps, false), taps, true);
    PixMapApply(*source, *expected, c.mode, c.first, c.second).Apply();
    EXPECT_EQ(Pixels(*dest), Pixels(*expected)) << int(c.mode) << " " << c.first << " " << c.second;
  }
}

TEST(ConvolutionLab, EmptyKernelsCopyTheSource) {
  // A frame under 4 pixels: the blurs' kernels are cut to nothing.
  std::unique_ptr<PixWorld> source(Random(3, 3, 25));
  for (ConvolutionMode mode : {kConvolveHorizontal, kConvolveVertical, kConvolveHorizontalVertical,
                               kConvolveVerticalHorizontal}) {
    TestHost host;
    std::unique_ptr<PixWorld> dest(Uniform(3, 3, kSentinel));
    Lab lab(&host, *source, *dest, mode, {}, {});
    lab.Render();
    EXPECT_EQ(Pixels(*dest), Pixels(*source)) << int(mode);
  }
}

TEST(ConvolutionLab, NoWorkImageAlertsAndCopiesTheSource) {
  std::unique_ptr<PixWorld> source(Random(40, 30, 26));
  for (int32_t workers : {0, 2}) {
    TestHost host;
    host.SetWorkers(workers);
    std::unique_ptr<PixWorld> dest(Uniform(40, 30, kSentinel));
    Lab lab(&host, *source, *dest, kConvolveHorizontalVertical, Bell(3.0f, 0), Bell(3.0f, 0));
    {
      StMemoryFaults faults(0, 1, UMemoryFaults::kBlocks);  // the work image's pixels
      lab.Render();
      EXPECT_EQ(UMemoryFaults::Pending(), 0);
    }
    EXPECT_EQ(host.CountAlerts(3), 1);
    EXPECT_EQ(Pixels(*dest), Pixels(*source));
  }
}

TEST(ConvolutionLab, ARefusedJobArrayLeavesTheDestinationOfThatPass) {
  // On a pool the horizontal pass's job array is the first object the
  // rendering makes after the two engines' tables (four each; the work image
  // is a block): refused, the engine alerts and draws nothing; the vertical
  // pass then runs over the copy of the destination it left.
  std::unique_ptr<PixWorld> source(Random(40, 30, 27));
  const std::vector<int32_t> taps = Bell(3.0f, 0);
  TestHost host;
  host.SetWorkers(2);
  std::unique_ptr<PixWorld> dest(Uniform(40, 30, kSentinel));
  Lab lab(&host, *source, *dest, kConvolveHorizontalVertical, taps, taps);
  {
    StMemoryFaults faults(8, 1, UMemoryFaults::kObjects);
    lab.Render();
  }
  EXPECT_EQ(host.CountAlerts(3), 1);
  std::unique_ptr<PixWorld> sentinel(Uniform(40, 30, kSentinel));
  EXPECT_EQ(Pixels(*dest), Pixels(*Pass(*sentinel, taps, true)));
}

}  // namespace
