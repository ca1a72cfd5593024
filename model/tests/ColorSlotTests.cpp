// The colour slots (ids 8 to 16), Basic Blur (2) and Edge Bevel (1): each
// slot's image equals its back end called directly with the values the slot
// routes from its parameters and options, and memory that cannot be had
// leaves the image as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "BlurBevelFilters.h"
#include "Captured.h"
#include "ChannelMixer.h"
#include "ColorCorrection.h"
#include "ColorFilters.h"
#include "EffectOptions.h"
#include "FilterTestSupport.h"
#include "InvertHSL.h"
#include "KeyFrame.h"
#include "ParameterRecord.h"
#include "SlotTestSupport.h"
#include "UMemoryFaults.h"

namespace {

// At 40 by 30 the image has 1200 pixels, enough for the contrast test's grey ramp to show all 256
// values. Tests that need exact pixel geometry or a known number of polls call Size again with
// their own numbers.
const int16_t kW = 40;
const int16_t kH = 30;

// A direct back-end call: the image to filter and an unfiltered copy of it.
typedef std::function<void(Host*, const PixWorld& image, const PixWorld& copy)> Direct;

// The chooser of most cases: red 40..220 with a soft edge of 30 (option
// 10000 = 2, parameters 104 to 106).
const PcParms kRed = Settings(2, 40, 220, 30);
// The settings expected from a slot whose option 10000 and chooser parameters are left alone;
// cases with red set to false compare against these.
const PcParms kAll = Settings(0, 0, 0);

// The colours keyed into parameters 122, 123 and 125 of Tint and Tritone. They differ from one
// another in red, green and blue, so a swapped pair of colours has a chance to show in the pixels.
const Pix32 kLow(255, 20, 40, 200);
const Pix32 kHigh(255, 250, 200, 10);
const Pix32 kMiddle(200, 90, 160, 30);

// Most tests follow one pattern: fill the image, let Call work out the expected pixels on a copy,
// then run Process on the slot and compare the image itself. Call has to come before Process,
// because Process overwrites the pixels both start from.
class ColorSlotTest : public SlotTest {
 protected:
  ColorSlotTest() { Size(kW, kH); }

  // Seeded pixels in the image; answers them.
  std::vector<Pix32> Fill(uint32_t seed) {
    FillRandom(Image(), seed);
    return Pixels(Image());
  }
  // The back end called on a copy of the image as it is now.
  std::vector<Pix32> Call(const Direct& call) {
    // Two separate worlds are made from the current image: the back end may write into the first
    // while the second keeps the unfiltered pixels. Image() is only read, so Call can be repeated
    // on the same input and the slot can still run on it afterwards.
    PixWorld image(Image().Box());
    CopyInto(image, Image());
    PixWorld copy(Image().Box());
    CopyInto(copy, Image());
    call(&host, image, copy);
    return Pixels(image);
  }
  // Puts pixels back into the image.
  void Restore(const std::vector<Pix32>& pixels) {
    const int32_t w = Image().Width();
    // The vector is row by row without gaps, so the index splits into row and column: at width 40,
    // index 85 is row 2, column 5. The vector must come from an image of the same size as the
    // present one.
    for (size_t i = 0; i < pixels.size(); ++i) Image().RowAddress(int32_t(i) / w)[int32_t(i) % w] = pixels[i];
  }
  // The four insets of the bevel, each its own value (the lock ring
  // 24..27 unlocked).
  static void Insets(BaseFilter* slot, float left, float top, float right, float bottom) {
    // The order is left, top, right, bottom for parameters 24 to 27, which is not the order of the
    // ShortRect the bevel tests compare with.
    const float v[4] = {left, top, right, bottom};
    // This 0 does not last: the loop below writes the real left inset into record 24 of each key
    // frame the list holds.
    Key(slot, 24, 0.0f);
    KeyFrameList* keys = slot->GetKeyFrameList();
    // Key frames are counted from 1, so the loop runs up to and including GetCount().
    for (int32_t k = 1; k <= keys->GetCount(); ++k)
      for (uint32_t i = 0; i < 4; ++i) {
        ParameterRecord* record = keys->GetFrameRef(k)->GetRecord(24 + i);
        // A failed ASSERT returns from Insets only, and needs a void function to do so; the
        // calling test goes on with the insets set so far.
        ASSERT_NE(record, nullptr);
        record->SetLock(0);
        record->SetValue(ParameterValue(v[i]));
      }
  }
  // Sets through options and parameters what kRed holds as settings: mode 2, 40, 220 and 30. The
  // two must change together, or the cases with a red chooser compare different selections.
  static void RedChooser(BaseFilter* slot) {
    slot->GetOptions().SetOption(10000, 2);
    Key(slot, 104, 40.0f);
    Key(slot, 105, 220.0f);
    Key(slot, 106, 30.0f);
  }
  // A new slot of the id with the values and options.
  BaseFilter* Slot(uint8_t id, const std::vector<std::pair<uint32_t, float>>& values,
                   const std::vector<std::pair<uint32_t, uint32_t>>& options, bool red) {
    // The chooser is applied last, so with red set it overrides an option 10000 or parameters 104
    // to 106 given in the lists.
    BaseFilter* slot = Add(id);
    for (const auto& v : values) Key(slot, v.first, v.second);
    for (const auto& o : options) slot->GetOptions().SetOption(o.first, o.second);
    if (red) RedChooser(slot);
    return slot;
  }
};

// The memory blocks a run asks for (pixels among them): the first count
// whose injected failure is never reached.
int32_t Allocations(const std::function<void()>& run) {
  // Each round lets skip blocks through and refuses the next. A run that asks for 3 blocks meets
  // the refusal at skip 0, 1 and 2 and misses it at 3, so 3 is returned. The run is executed once
  // more than the count, so it must ask for the same blocks each time it is repeated.
  for (int32_t skip = 0; skip < 64; ++skip) {
    bool reached;
    {
      StMemoryFaults faults(skip, 1, UMemoryFaults::kBlocks);
      run();
      // Pending is read while the faults object is still in scope; 0 means the one refusal has
      // been used up. The block ends straight after, so the refusal covers the run and not the
      // code that follows.
      reached = UMemoryFaults::Pending() == 0;
    }
    // Drops what the refused run may have put into the capture, so that it does not pile up over
    // the rounds or reach a later check.
    Captured::Clear();
    if (!reached) return skip;
  }
  // ADD_FAILURE records the failure without returning, which an ASSERT could not do here because
  // the function returns a value. The -1 then lets the caller finish its comparison.
  ADD_FAILURE() << "more than 64 allocations";
  return -1;
}

// One row of the routing test: values, options and red configure the slot, and direct is the
// back-end call the slot must match. The numbers in direct are what the slot should have made of
// the parameters, after scaling, defaults and limits.
struct RouteCase {
  const char* name;
  uint8_t id;
  std::vector<std::pair<uint32_t, float>> values;
  std::vector<std::pair<uint32_t, uint32_t>> options;
  bool red;         // the red chooser
  bool copyShows;   // the back end reads an unfiltered copy, which changes its result
  Direct direct;
};

}  // namespace

TEST_F(ColorSlotTest, TheSlotsAreTheirClassesWithTheirTabSetsAndDefaults) {
  // The tab sets do not follow the ids throughout: 11 has 3055, outside the run, so 12 follows 10
  // with 3013 after 3012.
  const struct {
    uint8_t id;
    int16_t tabSet;
  } slots[] = {{1, 3000}, {2, 3001}, {8, 3010}, {9, 3011}, {10, 3012}, {11, 3055},
               {12, 3013}, {13, 3014}, {14, 3015}, {15, 3016}, {16, 3017}};
  for (const auto& s : slots) {
    BaseFilter* slot = Add(s.id);
    EXPECT_EQ(slot->GetTabSetID(), s.tabSet) << int(s.id);
    EXPECT_EQ(slot->GetFilterId(), s.id);
  }
  EXPECT_NE(dynamic_cast<BevelFilter*>(Add(1)), nullptr);
  EXPECT_NE(dynamic_cast<BlurFilter*>(Add(2)), nullptr);
  EXPECT_NE(dynamic_cast<MultiColorCorrectionFilter*>(Add(8)), nullptr);
  EXPECT_NE(dynamic_cast<InvertFilter*>(Add(9)), nullptr);
  EXPECT_NE(dynamic_cast<BrightContrastFilter*>(Add(10)), nullptr);
  EXPECT_NE(dynamic_cast<ColorBalanceFilter*>(Add(11)), nullptr);
  EXPECT_NE(dynamic_cast<TintFilter*>(Add(12)), nullptr);
  EXPECT_NE(dynamic_cast<TritoneFilter*>(Add(13)), nullptr);
  EXPECT_NE(dynamic_cast<LevelsFilter*>(Add(14)), nullptr);
  EXPECT_NE(dynamic_cast<HSLFilter*>(Add(15)), nullptr);
  BaseFilter* shift = Add(16);
  EXPECT_NE(dynamic_cast<ColorShiftFilter*>(shift), nullptr);
  // Shift Channels takes each channel from itself; the others set nothing.
  shift->GetOptions().SetOption(10006, 4);
  // Options 10006 and 10002 are moved off their defaults first, so the zeros expected below show
  // that ResetOptions writes them and does not merely leave them alone.
  shift->GetOptions().SetOption(10002, 9);
  shift->ResetOptions();
  EXPECT_EQ(shift->GetOptions().GetOption(10002), 0u);
  EXPECT_EQ(shift->GetOptions().GetOption(10003), 1u);
  EXPECT_EQ(shift->GetOptions().GetOption(10004), 2u);
  EXPECT_EQ(shift->GetOptions().GetOption(10005), 3u);
  EXPECT_EQ(shift->GetOptions().GetOption(10006), 0u);
  for (uint8_t id : {1, 2, 8, 9})
    for (uint32_t key : {10000u, 10001u, 10002u, 10003u}) EXPECT_EQ(Add(id)->GetOptions().GetOption(key), 0u);
}

// Each row starts from freshly seeded pixels. Besides equality with the direct call, the test
// demands that the call changes the image, so a slot that does nothing cannot pass.
TEST_F(ColorSlotTest, EachSlotGivesItsBackEndCalledWithTheRoutedValues) {
  const RouteCase cases[] = {
      {"invert luma", 9, {{116, 25}}, {{10002, 9}}, true, false,
       [](Host* h, const PixWorld& im, const PixWorld&) { Invert(h, im, im, im, kRed, 25, kInvertLuma, 0); }},
      {"invert all four", 9, {}, {{10002, 1}}, false, false,
       [](Host* h, const PixWorld& im, const PixWorld&) { Invert(h, im, im, im, kAll, 0, kInvertRGBA, 0); }},
      {"invert saturation, reversed", 9, {{116, 5}}, {{10002, 11}, {10001, 1}}, true, false,
       [](Host* h, const PixWorld& im, const PixWorld&) {
         // Option 10001 set to 1 arrives as the fifth argument of Settings; the rest of the
         // chooser is that of kRed.
         Invert(h, im, im, im, Settings(2, 40, 220, 30, 1), 5, kInvertSaturation, 0);
       }},
      {"bright/contrast", 10, {{116, 10}, {117, 30}, {118, -40}}, {}, true, false,
       [](Host* h, const PixWorld& im, const PixWorld&) {
         BrightnessContrast(h, im, im, im, kRed, 10, 30, -40, kOutputRGB, 0);
       }},
      {"bright/contrast, alpha", 10, {{117, 30}, {118, 60}}, {{10002, 8}}, true, false,
       [](Host* h, const PixWorld& im, const PixWorld&) {
         BrightnessContrast(h, im, im, im, kRed, 0, 30, 60, kOutputAlpha, 0);
       }},
      {"bright/contrast, red and blue", 10, {{117, 30}, {118, 60}}, {{10002, 5}}, true, true,
       [](Host* h, const PixWorld& im, const PixWorld& copy) {
         // The unfiltered copy goes in as the first image and the result is written over the
         // image. Option 10002 is the output choice, and 5 arrives as kOutputRedBlue.
         BrightnessContrast(h, copy, im, im, kRed, 0, 30, 60, kOutputRedBlue, 0);
       }},
      {"bright/contrast, difference", 10, {{116, 20}, {117, -50}, {118, 70}}, {{10002, 7}}, false, true,
       [](Host* h, const PixWorld& im, const PixWorld& copy) {
         BrightnessContrast(h, copy, im, im, kAll, 20, -50, 70, kOutputDifference, 0);
       }},
      {"color balance, inverse gain", 11, {{116, 20}, {119, 40}, {120, -30}, {121, 10}}, {{10002, 1}}, true, false,
       [](Host* h, const PixWorld& im, const PixWorld&) {
         ColorCorrect(h, im, im, im, kRed, 20, 40, -30, 10, kCorrectInverseGain, 0);
       }},
      {"color balance, offsets", 11, {{119, 40.7f}, {120, -30}, {121, 10}}, {{10002, 2}}, false, false,
       [](Host* h, const PixWorld& im, const PixWorld&) {
         // The fraction of 40.7 must reach the back end; a slot that rounded it to a whole number
         // would pass a different offset.
         ColorCorrect(h, im, im, im, kAll, 0, 40.7f, -30, 10, kCorrectOffset, 0);
       }},
      {"tint", 12, {{124, 25}}, {{10003, 1}, {10004, 2}}, true, false,
       [](Host* h, const PixWorld& im, const PixWorld&) {
         // Parameter 124 is in tenths, so 25 becomes 2.5. Option 10003 chooses the loop, with 1
         // for kLoopWrap, and option 10004 the input, with 2 for kInputGreen.
         Tint(h, im, im, im, kRed, 0, kLow, kHigh, 2.5f, kLoopWrap, kInputGreen, kOutputRGB, 0);
       }},
      {"tint, green and blue", 12, {{116, 30}}, {{10002, 6}, {10004, 4}}, true, true,
       [](Host* h, const PixWorld& im, const PixWorld& copy) {
         Tint(h, copy, im, im, kRed, 30, kLow, kHigh, 1.0f, kLoopBackAndForth, kInputInverseLuma,
              kOutputGreenBlue, 0);
       }},
      // Tint reads a copy for choice 8 too (which acts as 0, so the copy
      // changes nothing here).
      {"tint, alpha choice", 12, {}, {{10002, 8}}, true, false,
       [](Host* h, const PixWorld& im, const PixWorld& copy) {
         Tint(h, copy, im, im, kRed, 0, kLow, kHigh, 1.0f, kLoopBackAndForth, kInputLuma, kOutputAlpha, 0);
       }},
      {"tritone", 13, {{126, 100}, {124, 30}}, {{10004, 3}}, false, false,
       [](Host* h, const PixWorld& im, const PixWorld&) {
         Tritone(h, im, im, im, kAll, 0, kLow, kMiddle, kHigh, 100, 3.0f, kLoopBackAndForth, kInputBlue,
                 kOutputRGB, 0);
       }},
      {"tritone, difference", 13, {{116, 10}, {126, 90}}, {{10002, 7}, {10003, 1}}, true, true,
       [](Host* h, const PixWorld& im, const PixWorld& copy) {
         Tritone(h, copy, im, im, kRed, 10, kLow, kMiddle, kHigh, 90, 1.0f, kLoopWrap, kInputLuma,
                 kOutputDifference, 0);
       }},
      {"tritone, middle at 0", 13, {{126, 0}}, {}, false, false,
       [](Host* h, const PixWorld& im, const PixWorld&) {
         // A middle of 0 is handed on as 0.01, while the 100 and 90 of the other tritone rows pass
         // unchanged.
         Tritone(h, im, im, im, kAll, 0, kLow, kMiddle, kHigh, 0.01f, 1.0f, kLoopBackAndForth, kInputLuma,
                 kOutputRGB, 0);
       }},
      {"levels", 14, {{116, 12}, {127, 10}, {128, 240}, {129, 150}, {130, 5}, {131, 250}}, {}, true, false,
       [](Host* h, const PixWorld& im, const PixWorld&) {
         // Parameter 129 is in hundredths, so 150 becomes a gamma of 1.5, and the 1 of the next
         // row becomes 0.01. Rows that leave 130 and 131 out expect the output range 0 to 255.
         LevelsGamma(h, im, im, im, kRed, 12, 10, 240, 1.5f, 5, 250, kOutputRGB, 0);
       }},
      {"levels, gamma 1", 14, {{127, 30}, {128, 200}, {129, 1}}, {{10002, 4}}, true, true,
       [](Host* h, const PixWorld& im, const PixWorld& copy) {
         LevelsGamma(h, copy, im, im, kRed, 0, 30, 200, 0.01f, 0, 255, kOutputRedGreen, 0);
       }},
      {"levels, alpha", 14, {{127, 30}, {128, 200}}, {{10002, 8}}, true, false,
       [](Host* h, const PixWorld& im, const PixWorld&) {
         LevelsGamma(h, im, im, im, kRed, 0, 30, 200, 1.0f, 0, 255, kOutputAlpha, 0);
       }},
      {"hue/sat/lightness", 15, {{116, 15}, {132, 30}, {133, 20}, {134, -10}}, {}, true, false,
       [](Host* h, const PixWorld& im, const PixWorld&) { HSL(h, im, im, im, kRed, 15, 30, 20, -10, 0); }},
      {"shift channels", 16, {{116, 10}}, {{10002, 2}, {10003, 1}, {10004, 0}, {10005, 3}}, true, false,
       [](Host* h, const PixWorld& im, const PixWorld&) {
         // Options 10002 to 10005 name the source for red, green, blue and alpha in that order.
         // The values 2, 1, 0, 3 therefore exchange red and blue and keep green and alpha.
         ChannelShift(h, im, im, kRed, 10, kFromBlue, kFromGreen, kFromRed, kFromAlpha, 0);
       }},
      {"shift channels, from luma and folded", 16, {}, {{10002, 4}, {10003, 14}, {10004, 6}, {10005, 5}}, false,
       false,
       [](Host* h, const PixWorld& im, const PixWorld&) {
         ChannelShift(h, im, im, kAll, 0, kFromLuma, kFromFoldedLuma, kFromEmpty, kFromFull, 0);
       }},
      {"color correction, all", 8, {{116, 20}, {117, 10}, {118, 20}, {132, 40}, {133, -20}, {134, 60}, {130, 8},
                                    {131, 230}},
       {}, true, false,
       [](Host* h, const PixWorld& im, const PixWorld&) {
         // Hue and saturation run first and the second pass works on their result; both get the
         // amount of 20. The keyed lightness of 60 is expected to be dropped, hence the 0 after
         // -20.
         HSL(h, im, im, im, kRed, 20, 40, -20, 0, 0);
         BrightnessContrastLevels(h, im, im, im, kRed, 20, 10, 20, 8, 230, 0);
       }},
      {"basic blur", 2, {{70, 50}, {201, 50}}, {}, false, false,
       [](Host* h, const PixWorld& im, const PixWorld&) {
         // The radii are in 256ths of a pixel. On this image 50 gives 400, about 1.56 pixels, and
         // 30 gives 240 in the rows below. Both directions get the same radius although the image
         // is 40 by 30.
         BlurSomePixels(h, im, im, im, 400, 400, kAll, 0, 0, kBlurAll);
       }},
      {"basic blur, amount", 2, {{70, 30}, {201, 30}, {116, 20}}, {}, false, true,
       [](Host* h, const PixWorld& im, const PixWorld& copy) {
         BlurSomePixels(h, copy, im, im, 240, 240, kAll, 20, 0, kBlurAll);
       }},
      {"basic blur, chooser", 2, {{70, 30}, {201, 30}}, {}, true, true,
       [](Host* h, const PixWorld& im, const PixWorld& copy) {
         BlurSomePixels(h, copy, im, im, 240, 240, kRed, 0, 0, kBlurAll);
       }},
      {"basic blur, alpha", 2, {{70, 30}, {201, 30}}, {{10002, 2}}, false, true,
       [](Host* h, const PixWorld& im, const PixWorld& copy) {
         BlurSomePixels(h, copy, im, im, 240, 240, kAll, 0, 0, kBlurAlpha);
       }},
  };
  uint32_t seed = 1;
  for (const RouteCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Pix32> before = Fill(++seed);
    BaseFilter* slot = Slot(c.id, c.values, c.options, c.red);
    // Tint gets the middle colour as well, although its back end takes only the low and high ones;
    // keying 125 must not change its result.
    if (c.id == 12 || c.id == 13) {
      Key(slot, 122, kLow);
      Key(slot, 123, kHigh);
      Key(slot, 125, kMiddle);
    }
    // Worked out before Process runs, while the image still holds the seeded pixels.
    const std::vector<Pix32> expected = Call(c.direct);
    EXPECT_NE(expected, before);
    if (c.copyShows) {
      // The case tells the copy from the image itself.
      const std::vector<Pix32> inPlace = Call([&](Host* h, const PixWorld& im, const PixWorld&) { c.direct(h, im, im); });
      EXPECT_NE(inPlace, expected);
    }
    slot->Process();
    EXPECT_EQ(Pixels(Image()), expected);
  }
}

TEST_F(ColorSlotTest, TheHostsFieldFlagReachesTheChooser) {
  // The border chooser (mode 12) of a frame's fields weighs rows apart.
  host.SetFieldRendering(true);
  // Parameters 107 to 109 are fractions of the image width, so 0.1, 0.3 and 0.05 become 4, 12 and
  // 2 pixels at a width of 40.
  PcParms border = Settings(12, 0.1f * float(kW), 0.3f * float(kW), 0.05f * float(kW));
  // The aspect is taken from the host and not from a parameter, so the direct call needs it filled
  // in here to match the slot.
  border.pixelAspect = host.GetPixelAspect();
  for (uint8_t id : {9, 15}) {
    SCOPED_TRACE(int(id));
    Fill(40 + id);
    BaseFilter* slot = Add(id);
    slot->GetOptions().SetOption(10000, 12);
    Key(slot, 107, 0.1f);
    Key(slot, 108, 0.3f);
    Key(slot, 109, 0.05f);
    // Keyed for both ids, but only the HSL call has a use for the hue of 90; the Invert call takes
    // no such value.
    Key(slot, 132, 90.0f);
    auto run = [&](unsigned char fields) {
      return Call([&](Host* h, const PixWorld& im, const PixWorld&) {
        if (id == 9) {
          Invert(h, im, im, im, border, 0, kInvertRGB, fields);
        } else {
          HSL(h, im, im, im, border, 0, 90, 0, 0, fields);
        }
      });
    };
    // The second run, without the field flag, proves that the flag changes these pixels. Without
    // that, a slot that ignored the host's setting could pass.
    const std::vector<Pix32> expected = run(1);
    EXPECT_NE(expected, run(0));
    slot->Process();
    EXPECT_EQ(Pixels(Image()), expected);
  }
}

TEST_F(ColorSlotTest, ContrastExactlyZeroReachesTheBackEndAs001) {
  // A 256-grey ramp and a brightness at which the table of contrast 0.01
  // differs from the table of the contrast given.
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      // Counts along the rows and starts again at 0 after 255, first at row 6, column 16, since 6
      // * 40 + 16 is 256. The 1200 pixels go through the whole range more than four times.
      const uint8_t v = uint8_t((y * kW + x) % 256);
      Image().RowAddress(y)[x] = Pix32(255, v, v, v);
    }
  // Only exact zero is replaced. The second value, -0.0001, is so close to zero that a slot
  // testing for a small range instead of equality would replace it too and fail.
  for (float contrast : {0.0f, -0.0001f}) {
    SCOPED_TRACE(contrast);
    auto direct = [&](float brightness, float c) {
      return Call([&](Host* h, const PixWorld& im, const PixWorld&) {
        BrightnessContrast(h, im, im, im, kAll, 0, brightness, c, kOutputRGB, 0);
      });
    };
    // Looks for the first brightness, in steps of a quarter, where the two contrasts give
    // different pixels. Quarters are exact in a float, so the search really ends on 100, and the
    // ASSERT after it fails if no step told them apart.
    float brightness = -100.0f;
    while (brightness <= 100.0f && direct(brightness, 0.01f) == direct(brightness, contrast)) brightness += 0.25f;
    ASSERT_LE(brightness, 100.0f);
    // For 0 the slot must match the call with 0.01, for -0.0001 the call with that very value. The
    // search made sure that these two calls differ.
    const std::vector<Pix32> expected = direct(brightness, contrast == 0.0f ? 0.01f : contrast);
    const std::vector<Pix32> before = Pixels(Image());
    BaseFilter* slot = Add(10);
    Key(slot, 117, brightness);
    Key(slot, 118, contrast);
    slot->Process();
    EXPECT_EQ(Pixels(Image()), expected);
    // Process has changed the ramp, and the next contrast needs it intact for its own search.
    Restore(before);
  }
}

TEST_F(ColorSlotTest, ColorCorrectionRunsHSLOnlyForHueOrSaturation) {
  // A 16-row image: each back-end pass polls the host once.
  Size(kW, 16);
  // The rows fix which passes run. HSL runs when hue or saturation is set. The levels pass runs
  // when brightness, contrast or an output limit is set, and also when HSL does not run, as the
  // defaults row shows. Lightness alone adds no pass.
  const struct {
    const char* name;
    std::vector<std::pair<uint32_t, float>> values;
    int32_t polls;
    Direct direct;
  } cases[] = {
      {"defaults", {}, 1,
       [](Host* h, const PixWorld& im, const PixWorld&) {
         BrightnessContrastLevels(h, im, im, im, kAll, 0, 0, 0, 0, 255, 0);
       }},
      {"hue 10", {{132, 10}}, 1,
       [](Host* h, const PixWorld& im, const PixWorld&) { HSL(h, im, im, im, kAll, 0, 10, 0, 0, 0); }},
      {"hue 10, lightness left out", {{132, 10}, {134, 70}}, 1,
       [](Host* h, const PixWorld& im, const PixWorld&) { HSL(h, im, im, im, kAll, 0, 10, 0, 0, 0); }},
      {"hue 10, brightness 5", {{132, 10}, {117, 5}}, 2,
       [](Host* h, const PixWorld& im, const PixWorld&) {
         // The order counts: the second call reads what HSL has just written into the same image.
         HSL(h, im, im, im, kAll, 0, 10, 0, 0, 0);
         BrightnessContrastLevels(h, im, im, im, kAll, 0, 5, 0, 0, 255, 0);
       }},
      {"saturation, output high", {{133, -40}, {131, 200}, {116, 30}}, 2,
       [](Host* h, const PixWorld& im, const PixWorld&) {
         HSL(h, im, im, im, kAll, 30, 0, -40, 0, 0);
         BrightnessContrastLevels(h, im, im, im, kAll, 30, 0, 0, 0, 200, 0);
       }},
      {"saturation, contrast", {{133, 40}, {118, -30}}, 2,
       [](Host* h, const PixWorld& im, const PixWorld&) {
         HSL(h, im, im, im, kAll, 0, 0, 40, 0, 0);
         BrightnessContrastLevels(h, im, im, im, kAll, 0, 0, -30, 0, 255, 0);
       }},
      {"output low alone", {{130, 20}}, 1,
       [](Host* h, const PixWorld& im, const PixWorld&) {
         BrightnessContrastLevels(h, im, im, im, kAll, 0, 0, 0, 20, 255, 0);
       }},
  };
  uint32_t seed = 70;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fill(++seed);
    BaseFilter* slot = Slot(8, c.values, {}, false);
    // The direct call polls a host of its own, so its count starts from nothing and leaves the
    // fixture's host, whose count the slot is measured by, untouched.
    TestHost direct;
    const std::vector<Pix32> expected = Call([&](Host*, const PixWorld& im, const PixWorld& copy) {
      c.direct(&direct, im, copy);
    });
    EXPECT_EQ(direct.GetProgressPolls(), c.polls);
    // The fixture's host keeps counting over all the rows, so only the difference across Process
    // belongs to this slot.
    const int32_t polls = host.GetProgressPolls();
    slot->Process();
    EXPECT_EQ(host.GetProgressPolls() - polls, c.polls);
    EXPECT_EQ(Pixels(Image()), expected);
  }
}

TEST_F(ColorSlotTest, TheCopyIsMadeForTheOutputChoicesThatNeedIt) {
  // Each option value costs the slot exactly one block more than the direct
  // call on the image itself when it reads a copy.
  const struct {
    uint8_t id;
    bool copyForAlpha;  // output choice 8 reads a copy too
  } slots[] = {{10, false}, {12, true}, {13, true}, {14, false}};
  // Set anew at option 0 of each slot, where no copy is expected, and then subtracted for options
  // 1 to 9. The order of the inner loop matters: option 0 has to come first.
  int32_t base = 0;  // what the slot allocates beside its back end
  for (const auto& s : slots)
    for (uint32_t option = 0; option <= 9; ++option) {
      SCOPED_TRACE(testing::Message() << int(s.id) << " option " << option);
      BaseFilter* slot = Add(s.id);
      slot->GetOptions().SetOption(10002, option);
      Key(slot, 116, 20.0f);
      // The option number is used directly as the output choice, so slot and direct call are
      // compared with the same value for all ten options.
      const OutputChannelChoice choice = OutputChannelChoice(option);
      const Direct direct = [&](Host* h, const PixWorld& im, const PixWorld&) {
        switch (s.id) {
          case 10:
            BrightnessContrast(h, im, im, im, kAll, 20, 0, 0.01f, choice, 0);
            break;
          case 12:
            Tint(h, im, im, im, kAll, 20, Pix32::Transparent, Pix32::White, 1.0f, kLoopBackAndForth, kInputLuma,
                 choice, 0);
            break;
          case 13:
            Tritone(h, im, im, im, kAll, 20, Pix32::Transparent, Pix32(255, 57, 115, 148), Pix32::White, 128,
                    1.0f, kLoopBackAndForth, kInputLuma, choice, 0);
            break;
          default:
            LevelsGamma(h, im, im, im, kAll, 20, 0, 255, 1.0f, 0, 255, choice, 0);
            break;
        }
      };
      // Choice 0 needs no copy, and 8 needs one only in slots 12 and 13. All the others, 9
      // included, are expected to cost one block more.
      const bool copy = option != 0 && (option != 8 || s.copyForAlpha);
      // The direct calls draw here and leave the slot's image alone. It is allocated before the
      // counting starts, so its own memory is not counted.
      PixWorld scratch(Image().Box());
      // Process runs several times over its own output here. That does no harm, as only the number
      // of blocks is compared and not the pixels.
      const int32_t bySlot = Allocations([&] { slot->Process(); });
      const int32_t byCall = Allocations([&] { direct(&host, scratch, scratch); });
      if (option == 0) base = bySlot - byCall;
      EXPECT_EQ(bySlot - byCall - base, copy ? 1 : 0);
    }
}

TEST_F(ColorSlotTest, BasicBlurAtItsDefaultsBlurs9PixelsOnA720WideImage) {
  // The width of 720 is what the expected radius depends on; the height of 12 has no part in it,
  // yet both directions are expected to get 2304, which is 9 * 256.
  Size(720, 12);
  Fill(3);
  const std::vector<Pix32> expected = Call([](Host* h, const PixWorld& im, const PixWorld&) {
    BlurSomePixels(h, im, im, im, 2304, 2304, kAll, 0, 0, kBlurAll);
  });
  // 2304 is 9 whole pixels: the fractional radii either side give other
  // bytes.
  for (int32_t other : {2303, 2305})
    EXPECT_NE(expected, Call([other](Host* h, const PixWorld& im, const PixWorld&) {
                BlurSomePixels(h, im, im, im, other, other, kAll, 0, 0, kBlurAll);
              }));
  Add(2)->Process();
  EXPECT_EQ(Pixels(Image()), expected);
}

TEST_F(ColorSlotTest, BasicBlurWithBothAmountsZeroLeavesTheImage) {
  const std::vector<Pix32> before = Fill(4);
  // Amount, output choice and chooser are all set as well, to show that none of them makes the
  // slot work once both blur parameters are 0. The unchanged poll count below confirms that no
  // polling pass ran.
  BaseFilter* slot = Slot(2, {{70, 0}, {201, 0}, {116, 40}}, {{10002, 3}}, true);
  const int32_t polls = host.GetProgressPolls();
  slot->Process();
  EXPECT_EQ(Pixels(Image()), before);
  EXPECT_EQ(host.GetProgressPolls(), polls);
}

TEST_F(ColorSlotTest, EdgeBevelShadesTheInsetRectangle) {
  Size(100, 80);
  const std::vector<Pix32> before = Fill(5);
  const Direct direct = [](Host* h, const PixWorld& im, const PixWorld&) {
    // The rectangle is top, left, bottom, right. Insets of 0.1 on 100 by 80 pixels give 8 from the
    // top, 10 from the left, 80 - 8 = 72 and 100 - 10 = 90. The width 0.2, depth 0.2 and angle 45
    // are the slot's defaults.
    im.BevelEdge(h, ShortRect{8, 10, 72, 90}, 0.2f, 0.2f, 45.0f);
  };
  const std::vector<Pix32> expected = Call(direct);
  EXPECT_NE(expected, before);
  BaseFilter* slot = Add(1);
  Insets(slot, 0.1f, 0.1f, 0.1f, 0.1f);
  slot->Process();
  EXPECT_EQ(Pixels(Image()), expected);

  // Other insets, width, depth and angle.
  Fill(6);
  const std::vector<Pix32> other = Call([](Host* h, const PixWorld& im, const PixWorld&) {
    // The insets 0.05, 0.25, 0.3 and 0.2 give left 5, top 20, right 100 - 30 = 70 and bottom 80 -
    // 16 = 64. Parameter 68 is a percentage, so its 50 arrives as a depth of 0.5, while width and
    // angle pass unchanged.
    im.BevelEdge(h, ShortRect{20, 5, 64, 70}, 0.1f, 0.5f, 200.0f);
  });
  slot = Slot(1, {{67, 0.1f}, {68, 50}, {69, 200}}, {}, false);
  Insets(slot, 0.05f, 0.25f, 0.3f, 0.2f);
  slot->Process();
  EXPECT_EQ(Pixels(Image()), other);
}

TEST_F(ColorSlotTest, EdgeBevelOfWidthZeroDrawsNothing) {
  Size(100, 80);
  const std::vector<Pix32> before = Fill(7);
  // The depth of 80 is set so that only the zero width can be the reason nothing is drawn.
  Slot(1, {{67, 0}, {68, 80}}, {}, false)->Process();
  EXPECT_EQ(Pixels(Image()), before);
}

// A refusal leaves the image as it was (Color Correction: one of its passes
// left out alone) and says so with the memory alert, once, and no box.
TEST_F(ColorSlotTest, MemoryThatCannotBeHadLeavesTheImageWithTheMemoryAlertOnce) {
  // Several ids appear more than once, with different output choices or choosers, so that runs
  // with and without an unfiltered copy are both refused memory.
  const struct {
    uint8_t id;
    std::vector<std::pair<uint32_t, float>> values;
    std::vector<std::pair<uint32_t, uint32_t>> options;
    bool red;
  } slots[] = {
      {9, {{116, 20}}, {{10002, 10}}, true},
      {10, {{117, 20}}, {{10002, 3}}, false},
      {10, {{117, 20}}, {{10002, 7}}, true},
      {12, {}, {{10002, 2}}, true},
      {13, {{116, 50}}, {{10002, 7}}, false},
      {14, {{129, 150}}, {{10002, 5}}, true},
      {15, {{132, 50}}, {}, true},
      {8, {{132, 50}, {117, 10}}, {}, true},
      {16, {{116, 20}}, {{10002, 2}}, true},
      {11, {{119, 30}}, {}, true},
      {2, {{116, 20}}, {}, false},
      {2, {}, {{10002, 1}}, true},
      {2, {}, {}, false},
  };
  for (const auto& s : slots) {
    SCOPED_TRACE(int(s.id));
    const std::vector<Pix32> before = Fill(9);
    BaseFilter* slot = Slot(s.id, s.values, s.options, s.red);
    // A first run with memory to spare gives the complete result, which the last round of the loop
    // must reproduce.
    slot->Process();
    const std::vector<Pix32> whole = Pixels(Image());
    EXPECT_NE(whole, before);
    Restore(before);
    // The two partial results of Color Correction, made from the restored pixels with the values
    // of its row: hue 50 and brightness 10. They are worked out for every row but compared only
    // for id 8.
    const std::vector<Pix32> hueOnly = Call([](Host* h, const PixWorld& im, const PixWorld&) {
      HSL(h, im, im, im, kRed, 0, 50, 0, 0, 0);
    });
    const std::vector<Pix32> levelsOnly = Call([](Host* h, const PixWorld& im, const PixWorld&) {
      BrightnessContrastLevels(h, im, im, im, kRed, 0, 10, 0, 0, 255, 0);
    });
    EXPECT_NE(hueOnly, levelsOnly);
    int32_t failed = 0;
    // Refuses one request further on in each round, always from the restored pixels and with the
    // alerts cleared. The loop ends at the first round whose refusal is never met, and the ASSERT
    // stops it if that does not happen within 64.
    for (int32_t skip = 0;; ++skip) {
      ASSERT_LT(skip, 64);
      Restore(before);
      host.ClearAlerts();
      bool reached;
      {
        StMemoryFaults faults(skip, 1);
        slot->Process();
        reached = UMemoryFaults::Pending() == 0;
      }
      EXPECT_TRUE(Captured::Boxes().empty()) << skip;
      Captured::Clear();
      // All requests were granted, so the run must be complete and silent.
      if (!reached) {
        EXPECT_TRUE(host.GetAlerts().empty()) << skip;
        EXPECT_EQ(Pixels(Image()), whole) << skip;
        break;
      }
      ++failed;
      // A step left out says so, once: the memory alert.
      EXPECT_EQ(host.GetAlerts(), std::vector<int16_t>{3}) << skip;
      // Each of Color Correction's passes is left out alone: the image has
      // the other pass, or neither.
      const std::vector<Pix32> after = Pixels(Image());
      if (s.id == 8) {
        // The complete result is not accepted here: once a refusal has been met, at least one of
        // the two passes must be missing.
        EXPECT_TRUE(after == before || after == hueOnly || after == levelsOnly) << skip;
      } else {
        EXPECT_EQ(after, before) << skip;
      }
    }
    // Guards against a loop that ends too early: if the slot's requests did not pass through the
    // fault injection, the first round would look complete and nothing would have been tested.
    EXPECT_GE(failed, 2);
  }
}
