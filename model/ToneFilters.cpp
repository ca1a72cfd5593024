/*
 * Renders the two tone slots by gathering the frame's parameters and options through SlotValues,
 * bringing them into range and passing them to the colour engine. MultiTone gets five colours
 * placed along a 0 to 256 scale. Posterize works with an unfiltered copy beside the image, and
 * each of its set-up steps must succeed before Render is called.
 */
#include "ToneFilters.h"

#include <memory>

#include "MultiTone.h"
#include "PixWorld.h"
#include "PixelChooser.h"
#include "Posterize.h"
#include "RenderServices.h"
#include "SlotValues.h"

namespace {

// v held within low..high, NaN at low.
float Within(float v, float low, float high) {
  // The tests are negated because a comparison with NaN is false: NaN fails v > low and leaves
  // here, where a plain v < low would let it through.
  if (!(v > low)) return low;
  if (!(v < high)) return high;
  return v;
}

// What a colour stands for by its option: 0 the colour, 1 the pixel, any
// other value not used.
ColorOption OptionOf(const SlotValueSource& values, uint32_t key) {
  // Only the low byte counts, so a stored option of 256 reads as 0 and selects the colour.
  const uint8_t v = values.OptionByte(key);
  return v == 0 ? kOptionColour : v == 1 ? kOptionMixImage1 : kOptionUnused;
}

// Swap counts beyond the parameter's range (only a damaged or hostile record
// holds them) would draw for a very long time.
int32_t SwapCount(int32_t v) { return v < 0 ? 0 : v > 50 ? 50 : v; }

}  // namespace

MultiToneFilter::~MultiToneFilter() = default;
PosterizeFilter::~PosterizeFilter() = default;

void MultiToneFilter::ResetOptions() { BaseFilter::ResetOptions(); }
void PosterizeFilter::ResetOptions() { BaseFilter::ResetOptions(); }

void MultiToneFilter::Process() {
  const PixWorld& image = GetPixMap();
  const PcParms pcp = GetPcp(image);
  const SlotValues values(*this);
  const float amount = values.Float(116);
  // The arrays colours, stands and positions share one order, from the dark end to the bright end,
  // which the ids do not follow numerically. A change of order has to be made in all three.
  const Pix32 colours[5] = {values.Colour(122), values.Colour(170), values.Colour(125), values.Colour(171),
                            values.Colour(123)};
  const ColorOption stands[5] = {OptionOf(values, 10003), OptionOf(values, 10006), OptionOf(values, 10007),
                                 OptionOf(values, 10002), OptionOf(values, 10005)};
  // The limits keep the middle off both ends of the scale and the two percentages off 0 and 100,
  // so the five positions strictly ascend and no two coincide. With a middle of 128 and both
  // percentages at 50, they are 0, 64, 128, 192 and 256.
  const float middle = Within(values.Float(126), 0.1f, 255.9f);
  const float second = Within(values.Float(172), 0.1f, 99.9f);
  const float fourth = Within(values.Float(173), 0.1f, 99.9f);
  const float positions[5] = {0.0f, second * middle * 0.01f, middle, (256.0f - middle) * fourth * 0.01f + middle,
                              256.0f};
  const OutputChannelChoice output = OutputChannelChoice(values.OptionByte(10008));
  const InputChannelChoice input = InputChannelChoice(values.OptionByte(10004));
  RenderServices* host = GetHost();
  const unsigned char field = host->GetFieldRendering() ? 1 : 0;
  const float scale = 10.0f * 0.1f;  // exactly 1
  WithSource(image, output != kOutputRGB, host, [&](const PixWorld& source) {
    MultiTone(host, source, image, image, pcp, amount, colours, stands, positions, source, source, scale,
              kLoopBackAndForth, input, output, field);
  });
}

void PosterizeFilter::Process() {
  const PixWorld& image = GetPixMap();
  const PcParms pcp = GetPcp(image);
  const SlotValues values(*this);
  // The seed is truncated while the levels and swaps are rounded: 7.9 gives seed 7 but 8 levels. A
  // negative seed wraps to a large unsigned number.
  const uint32_t seed = uint32_t(values.Int(190));
  const int32_t red = values.Rounded(202);
  const int32_t green = values.Rounded(203);
  const int32_t blue = values.Rounded(204);
  const float bias = values.Float(205);
  // Rounded first, then held to 0..50: 60 becomes 50 and -3 becomes 0.
  const int32_t redSwaps = SwapCount(values.Rounded(206));
  const int32_t greenSwaps = SwapCount(values.Rounded(207));
  const int32_t blueSwaps = SwapCount(values.Rounded(208));
  const float amount = values.Float(116);

  // Taken before anything is drawn, so the chooser is given the unfiltered pixels; without a copy
  // the method returns and the image stays unchanged.
  const std::unique_ptr<PixWorld> copy = UnfilteredCopy(image, GetHost());
  if (copy == nullptr) return;
  RenderServices* host = GetHost();
  PixelChooser chooser(host->GetFieldRendering() ? 1 : 0, pcp, *copy);
  if (!chooser.Ready(host)) return;
  Posterize posterize(host, *copy, image, red, green, blue, bias, redSwaps, greenSwaps, blueSwaps, seed, amount,
                      image, chooser);
  // The constructor reports failure through this flag, which has to be tested before Render.
  if (!posterize.ready) {
    host->PostMemoryAlert();
    return;
  }
  posterize.Render();
}
