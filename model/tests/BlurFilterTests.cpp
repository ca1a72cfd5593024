// The blur slots (ids 38 to 40): sizes by the frame's width, the Gaussian's
// smoothness steps, what each slot hands its back end, the channel step, the
// mix and the chooser, and what refused memory leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "BlurFilters.h"
#include "Blurs.h"
#include "ChannelMixer.h"
#include "ConvolutionTestSupport.h"
#include "EffectOptions.h"
#include "PixelChooser.h"
#include "SlotTestSupport.h"
#include "Thrown.h"
#include "UMemoryFaults.h"

using convtest::Randomise;

namespace {

TEST(BlurSizes, AreTheSameFractionOfEveryFramesWidth) {
  EXPECT_NEAR(BlurSize(720, 20.0f, 0.25f), 0.5625 * (10.0 + std::pow(5.0, 1.2)), 1e-5);
  EXPECT_NEAR(BlurSize(720, 20.0f, 0.25f), 9.505, 0.001);
  EXPECT_NEAR(BlurSize(1280, 20.0f, 0.25f), 10.0 + std::pow(5.0, 1.2), 1e-5);
  EXPECT_NEAR(BlurSize(1280, 20.0f, 0.25f) / 1280.0, BlurSize(720, 20.0f, 0.25f) / 720.0, 1e-7);
  EXPECT_NEAR(BlurSize(640, 20.0f, 0.25f) * 2.0, BlurSize(1280, 20.0f, 0.25f), 1e-5);
  // The sharpening radius: k = 1/8.
  EXPECT_NEAR(BlurSize(1280, 20.0f, 0.125f), 5.0 + std::pow(2.5, 1.2), 1e-5);
  EXPECT_EQ(BlurSize(720, 0.0f, 0.25f), 0.0f);
}

TEST(GaussianSteps, TheSmoothnessTableByQuality) {
  const int32_t full[10] = {50, 28, 14, 14, 10, 7, 5, 4, 3, 2};  // 2 takes 3's step
  for (uint32_t q = 0; q < 10; ++q) EXPECT_EQ(GaussianStep(q, kQualityFull), full[q]) << q;
  // Below full quality nothing finer than 1.
  EXPECT_EQ(GaussianStep(0, kQualityDraft), 50);
  EXPECT_EQ(GaussianStep(1, kQualityDraft), 28);
  EXPECT_EQ(GaussianStep(2, kQualityDraft), 28);
  EXPECT_EQ(GaussianStep(9, kQualityOutline), 28);
  // Stored values past the table take the finest step; the low byte counts.
  EXPECT_EQ(GaussianStep(10, kQualityFull), 2);
  EXPECT_EQ(GaussianStep(255, kQualityFull), 2);
  EXPECT_EQ(GaussianStep(0x102, kQualityFull), 14);
}

class BlurSlotTest : public SlotTest {
 protected:
  BlurSlotTest() {
    Size(160, 120);
    host.SetQuality(kQualityFull);
  }
  void Picture(uint32_t seed = 7) {
    Randomise(Image(), seed);
    original = Pixels(Image());
  }
  std::unique_ptr<PixWorld> Copy() {
    std::unique_ptr<PixWorld> c(new PixWorld(Image().Box()));
    c->Duplicate(Image());
    return c;
  }
  ShortRect Whole() { return ShortRect{0, 0, Image().Height(), Image().Width()}; }
  // The Gaussian's sizes, unlocked from each other.
  static void Sizes(BaseFilter* slot, float across, float down) {
    Key(slot, 223, across);
    KeyFrameList* keys = slot->GetKeyFrameList();
    for (int32_t k = 1; k <= keys->GetCount(); ++k)
      for (uint32_t id : {223u, 224u})
        if (ParameterRecord* r = keys->GetFrameRef(k)->GetRecord(id)) r->SetLock(0);
    Key(slot, 224, down);
  }
  // The Gaussian's back end run by hand on a copy of the picture.
  std::vector<Pix32> Gaussian(float across, float down, int32_t step) {
    std::unique_ptr<PixWorld> source = Copy();
    SpreadBlur blur(&host, *source, Image(), across, down, step, false, Whole(), nullptr, kApplyNone,
                    256, 0.0f, true, 0, kFasterAlpha);
    blur.Render();
    std::vector<Pix32> out = Pixels(Image());
    source->CopyTo(Image());
    return out;
  }
  std::vector<Pix32> Directional(float length, float degrees, float spacing) {
    std::unique_ptr<PixWorld> source = Copy();
    DirectionalBlur blur(&host, *source, Image(), length, degrees, 0.0f, false, kApplyNone, 256, false,
                         Whole(), spacing, 0, kBetterAlpha);
    EXPECT_EQ(blur.valid, 1);
    blur.Render();
    std::vector<Pix32> out = Pixels(Image());
    source->CopyTo(Image());
    return out;
  }
  std::vector<Pix32> original;
};

TEST_F(BlurSlotTest, TheGaussianSlotBlursBySizeAndSmoothness) {
  BaseFilter* slot = Add(38);
  EXPECT_EQ(slot->GetOptions().GetOption(10004), 1u);
  Picture();
  const float r = BlurSize(160, 20.0f, 0.25f);
  const std::vector<Pix32> expected = Gaussian(r, r, 28);
  slot->Process();
  EXPECT_EQ(Pixels(Image()), expected);
  // Independent sizes; smoothness 2 is step 14 at full quality, 28 below.
  Picture();
  Sizes(slot, 40.0f, 8.0f);
  slot->GetOptions().SetOption(10004, 2);
  const std::vector<Pix32> fine = Gaussian(BlurSize(160, 40.0f, 0.25f), BlurSize(160, 8.0f, 0.25f), 14);
  slot->Process();
  EXPECT_EQ(Pixels(Image()), fine);
  Picture();
  host.SetQuality(kQualityDraft);
  const std::vector<Pix32> coarse = Gaussian(BlurSize(160, 40.0f, 0.25f), BlurSize(160, 8.0f, 0.25f), 28);
  EXPECT_NE(coarse, fine);
  slot->Process();
  EXPECT_EQ(Pixels(Image()), coarse);
}

TEST_F(BlurSlotTest, NothingChangesWithTheWholeMixTheEmptyChooserOrNoSize) {
  for (uint8_t id : {38, 39, 40}) {
    SCOPED_TRACE(int(id));
    BaseFilter* slot = Add(id);
    Picture(id);
    slot->Process();
    EXPECT_NE(Pixels(Image()), original);  // at its defaults the slot changes the picture
    Picture(id);
    Key(slot, 116, 100.0f);
    slot->Process();
    EXPECT_EQ(Pixels(Image()), original);
    Key(slot, 116, 0.0f);
    slot->GetOptions().SetOption(10000, 99);
    slot->Process();
    EXPECT_EQ(Pixels(Image()), original);
    slot->GetOptions().SetOption(10000, 0);
  }
  BaseFilter* gaussian = Add(38);
  Key(gaussian, 223, 0.0f);  // the sizes are locked: both 0
  gaussian->Process();
  EXPECT_EQ(Pixels(Image()), original);
  BaseFilter* directional = Add(39);
  Key(directional, 225, 0.0f);
  directional->Process();
  EXPECT_EQ(Pixels(Image()), original);
  // A length under a third of a pixel: a one-tap bell, nothing changes.
  Key(directional, 225, 0.5f);
  directional->Process();
  EXPECT_EQ(Pixels(Image()), original);
  EXPECT_TRUE(host.GetAlerts().empty());
}

TEST_F(BlurSlotTest, OneSizeZeroBlursOnlyTheOtherDirection) {
  BaseFilter* slot = Add(38);
  Picture();
  Sizes(slot, 0.0f, 20.0f);
  const std::vector<Pix32> down = Gaussian(0.0f, BlurSize(160, 20.0f, 0.25f), 28);
  slot->Process();
  EXPECT_EQ(Pixels(Image()), down);
  // Rows of a picture with vertical stripes only stay as they were.
  for (int32_t y = 0; y < 120; ++y)
    for (int32_t x = 0; x < 160; ++x) Image().RowAddress(y)[x] = Pix32(255, uint8_t(x * 7), uint8_t(x), 0);
  const std::vector<Pix32> stripes = Pixels(Image());
  slot->Process();
  EXPECT_EQ(Pixels(Image()), stripes);
}

TEST_F(BlurSlotTest, ColourOnlyKeepsTheUnfilteredAlphaExactly) {
  BaseFilter* slot = Add(38);
  Picture();
  const float r = BlurSize(160, 20.0f, 0.25f);
  const std::vector<Pix32> blurred = Gaussian(r, r, 28);
  slot->GetOptions().SetOption(10002, 1);
  slot->Process();
  const std::vector<Pix32> got = Pixels(Image());
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i].alpha, original[i].alpha) << i;
    ASSERT_EQ(got[i].red, blurred[i].red) << i;
    ASSERT_EQ(got[i].green, blurred[i].green) << i;
    ASSERT_EQ(got[i].blue, blurred[i].blue) << i;
  }
  // Alpha only: the colours come back.
  Picture();
  slot->GetOptions().SetOption(10002, 2);
  slot->Process();
  const std::vector<Pix32> alphaOnly = Pixels(Image());
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(alphaOnly[i].alpha, blurred[i].alpha) << i;
    ASSERT_EQ(alphaOnly[i].red, original[i].red) << i;
  }
}

TEST_F(BlurSlotTest, TheMixFadesTheUnfilteredImageBack) {
  BaseFilter* slot = Add(38);
  Picture();
  const float r = BlurSize(160, 20.0f, 0.25f);
  const std::vector<Pix32> blurred = Gaussian(r, r, 28);
  Key(slot, 116, 50.0f);
  slot->Process();
  const std::vector<Pix32> got = Pixels(Image());
  // Half way (128 of 256) between the blur and the picture.
  for (size_t i = 0; i < got.size(); i += 97) {
    EXPECT_NEAR(got[i].red, (int(blurred[i].red) + original[i].red) / 2.0, 1.0) << i;
    EXPECT_NEAR(got[i].alpha, (int(blurred[i].alpha) + original[i].alpha) / 2.0, 1.0) << i;
  }
}

TEST_F(BlurSlotTest, TheDirectionalSlotsEchoesFollowTheQuality) {
  BaseFilter* slot = Add(39);
  Picture();
  const float length = BlurSize(160, 20.0f, 0.25f);
  Key(slot, 226, 30.0f);
  const std::vector<Pix32> every = Directional(length, 30.0f, 1.0f);
  slot->Process();
  EXPECT_EQ(Pixels(Image()), every);
  Picture();
  host.SetQuality(kQualityDraft);
  const std::vector<Pix32> second = Directional(length, 30.0f, 2.0f);
  EXPECT_NE(second, every);
  slot->Process();
  EXPECT_EQ(Pixels(Image()), second);
  // Echo spacing 20 at full quality: trunc(L x 0.025 x 20) + 1, 7 for the
  // length of p225 = 100.
  Picture();
  host.SetQuality(kQualityFull);
  Key(slot, 225, 100.0f);
  Key(slot, 229, 19.6f);  // rounds to 20
  const float longer = BlurSize(160, 100.0f, 0.25f);
  const int32_t spacing = int32_t(longer * 0.025f * 20.0f) + 1;
  EXPECT_EQ(spacing, 7);
  const std::vector<Pix32> echoes = Directional(longer, 30.0f, float(spacing));
  EXPECT_NE(echoes, Directional(longer, 30.0f, 1.0f));
  slot->Process();
  EXPECT_EQ(Pixels(Image()), echoes);
}

// With a mix the slot sharpens from its copy; without one, in place: the
// same bytes as the mask run by hand from a copy.
TEST_F(BlurSlotTest, TheUnsharpSlotSharpensByItsRadiusAmountAndThreshold) {
  BaseFilter* slot = Add(40);
  Key(slot, 231, 75.0f);
  Key(slot, 232, 10.4f);
  for (const auto& mix : {std::pair<float, int32_t>{25.0f, 64}, {0.0f, 0}}) {
    SCOPED_TRACE(mix.first);
    Picture();
    Key(slot, 116, mix.first);
    std::unique_ptr<PixWorld> source = Copy();
    std::unique_ptr<PixWorld> expected = Copy();
    {
      PcParms settings;
      PixelChooser chooser(0, settings, *source);
      PixelChooser* list[1] = {&chooser};
      const float r = BlurSize(160, 20.0f, 0.125f);
      UnSharpMask sharpen(&host, *source, *expected, r, r, false, Whole(), 245, 192, kChoosersLimitBoth,
                          list, 1);
      sharpen.Render();
      chooser.MixFinalPixMaps(*source, *expected, mix.second);
    }
    for (int32_t workers : {0, 4}) {
      host.SetWorkers(workers);
      Picture();
      slot->Process();
      EXPECT_EQ(Pixels(Image()), Pixels(*expected)) << workers;
      EXPECT_NE(Pixels(Image()), original);
    }
    host.SetWorkers(0);
  }
}

// Refused memory, one allocation after another: the picture stays as it was
// (with the memory alert only when an engine's memory was refused) or the
// slot's full result; the chooser's buffers, the first two, leave it as it
// was with the memory alert.
TEST_F(BlurSlotTest, RefusedMemoryLeavesThePictureOrTheFullResult) {
  // Each slot with its copy (colour only), and the Gaussian and the unsharp
  // mask in place.
  const struct {
    uint8_t id;
    uint32_t channels;
  } slots[] = {{38, 1}, {39, 1}, {40, 1}, {38, 0}, {40, 0}};
  for (const auto& s : slots) {
    const uint8_t id = s.id;
    SCOPED_TRACE(int(id));
    SCOPED_TRACE(s.channels);
    BaseFilter* slot = Add(id);
    slot->GetOptions().SetOption(10002, s.channels);
    Picture(id);
    slot->Process();
    const std::vector<Pix32> full = Pixels(Image());
    ASSERT_NE(full, original);
    int32_t unchanged = 0;
    for (int32_t skip = 0;; ++skip) {
      SCOPED_TRACE(skip);
      ASSERT_LT(skip, 400);
      Picture(id);
      host.ClearAlerts();
      bool failed = false;
      int32_t thrown;
      {
        StMemoryFaults faults(skip, 1);
        thrown = ThrownCode([&] { slot->Process(); });
        failed = UMemoryFaults::Pending() == 0;
      }
      // A refusal may also leave the slot as the memory failure (an engine's
      // kernels, a pass's scratch lines): the frame fails as a whole, its
      // picture as far as the drawing got.
      EXPECT_TRUE(thrown == 0 || (thrown == memFullErr && failed));
      if (thrown != 0) continue;
      const std::vector<Pix32> got = Pixels(Image());
      if (!failed) {
        EXPECT_EQ(got, full);
        break;
      }
      if (got == original) {
        ++unchanged;
      } else {
        EXPECT_EQ(got, full);
        EXPECT_TRUE(host.GetAlerts().empty());
      }
      if (skip < 2) {
        EXPECT_EQ(got, original);
        EXPECT_EQ(host.GetAlerts(), std::vector<int16_t>{3});
      }
    }
    EXPECT_GE(unchanged, 3);
  }
}

// The memory manager's blocks one Process takes (pixel memory among them):
// the first refusal that does not come is one past the last block.
int32_t BlockAllocationsOf(BaseFilter* slot) {
  for (int32_t skip = 0; skip < 400; ++skip) {
    StMemoryFaults faults(skip, 1, UMemoryFaults::kBlocks);
    slot->Process();
    if (UMemoryFaults::Pending() != 0) return skip;
  }
  return -1;
}

// The Gaussian blurs the image in place when nothing after its passes reads
// the unfiltered pixels, and makes the copy for each step that does. In
// place it gives the back end's own result from a copy; every case gives the
// same bytes inline and on a pool.
TEST_F(BlurSlotTest, TheGaussianCopiesThePictureOnlyWhenALaterStepReadsIt) {
  const float r = BlurSize(160, 20.0f, 0.25f);
  struct Case {
    const char* name;
    float mix;
    uint32_t channels;
    uint32_t applyMode;
    float blend;  // parameter 228; negative: its default
    bool copies;
  } cases[] = {{"defaults", 0.0f, 0, 0, -1.0f, false},
               {"a mix of 1 %", 1.0f, 0, 0, -1.0f, true},
               {"colour only", 0.0f, 1, 0, -1.0f, true},
               {"a blend mode", 0.0f, 0, 3, -1.0f, true},
               {"a blend mode at amount 0", 0.0f, 0, 3, 0.0f, false}};
  BaseFilter* plain = Add(38);
  Picture();
  const int32_t inPlace = BlockAllocationsOf(plain);
  ASSERT_GT(inPlace, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BaseFilter* slot = Add(38);
    Key(slot, 116, c.mix);
    if (c.blend >= 0.0f) Key(slot, 228, c.blend);
    slot->GetOptions().SetOption(10002, c.channels);
    slot->GetOptions().SetOption(10005, c.applyMode);
    Picture();
    EXPECT_EQ(BlockAllocationsOf(slot), inPlace + (c.copies ? 1 : 0));
    std::vector<Pix32> inline_;
    for (int32_t workers : {0, 4}) {
      SCOPED_TRACE(workers);
      host.SetWorkers(workers);
      Picture();
      slot->Process();
      const std::vector<Pix32> got = Pixels(Image());
      EXPECT_NE(got, original);
      if (workers == 0) {
        inline_ = got;
      } else {
        EXPECT_EQ(got, inline_);
      }
      if (!c.copies) {
        Picture();
        EXPECT_EQ(got, Gaussian(r, r, 28));
      }
    }
    host.SetWorkers(0);
  }
}

}  // namespace
