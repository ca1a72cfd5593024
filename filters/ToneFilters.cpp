/*
 * Turns a slot's parameters and options into plain numbers and hands them, with the image, to the
 * MultiTone or Posterize code. Both Process methods take the same path: they fetch the image, read
 * the parameters through FrameParams, bring risky values into range and then draw. Where the input
 * has to stay apart from the image being written, they work from an UnfilteredCopy and give up if
 * there is none.
 */
#include "ToneFilters.h"

#include <memory>

#include "EffectOptions.h"
#include "Host.h"
#include "KeyFrameList.h"
#include "MultiTone.h"
#include "PixWorld.h"
#include "PixelChooser.h"
#include "Posterize.h"
#include "SafeConvert.h"

namespace {

// The slot's parameters at the current frame.
class FrameParams {
 public:
  explicit FrameParams(const BaseFilter& slot) : mKeys(slot.GetKeyFrameList()) {}
  float Float(uint32_t id) const { return mKeys->InterpolateParam(id).GetValue().GetFloat(); }
  Pix32 Colour(uint32_t id) const { return Pix32(mKeys->InterpolateParam(id).GetValue().GetColor()); }
  // Rounded half away from zero.
  int32_t Rounded(uint32_t id) const {
    const float v = Float(id);
    // The half takes the sign of v before the fraction is dropped: 2.5 becomes 3.0 and gives 3,
    // -2.5 becomes -3.0 and gives -3.
    return TruncToInt32(v > 0.0f ? v + 0.5f : v - 0.5f);
  }

 private:
  // Borrowed from the slot and not deleted here, so this object must not outlive it.
  KeyFrameList* mKeys;
};

// v held within low..high, NaN at low.
float Within(float v, float low, float high) {
  // Negated because comparisons with NaN are false: with v <= low, NaN would pass this line and
  // come out at high.
  if (!(v > low)) return low;
  if (!(v < high)) return high;
  return v;
}

// What a colour stands for by its option: 0 the colour, 1 the pixel, any
// other value not used.
ColorOption OptionOf(const EffectOptions& options, uint32_t key) {
  const uint8_t v = uint8_t(options.GetOption(key));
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
  const FrameParams params(*this);
  const float amount = params.Float(116);
  const Pix32 colours[5] = {params.Colour(122), params.Colour(170), params.Colour(125), params.Colour(171),
                            params.Colour(123)};
  const EffectOptions& options = GetOptions();
  const ColorOption stands[5] = {OptionOf(options, 10003), OptionOf(options, 10006), OptionOf(options, 10007),
                                 OptionOf(options, 10002), OptionOf(options, 10005)};
  // Staying off 0 and 256, and the two shares below off 0 and 100, keeps the five positions
  // strictly rising.
  const float middle = Within(params.Float(126), 0.1f, 255.9f);
  const float second = Within(params.Float(172), 0.1f, 99.9f);
  const float fourth = Within(params.Float(173), 0.1f, 99.9f);
  // The second and fourth are percentages of the stretches either side of the middle: middle 128,
  // second 50 and fourth 25 give 0, 64, 128, 160, 256.
  const float positions[5] = {0.0f, second * middle * 0.01f, middle, (256.0f - middle) * fourth * 0.01f + middle,
                              256.0f};
  const OutputChannelChoice output = OutputChannelChoice(uint8_t(options.GetOption(10008)));
  const InputChannelChoice input = InputChannelChoice(uint8_t(options.GetOption(10004)));
  Host* host = GetHost();
  const unsigned char field = host->GetFieldRendering() ? 1 : 0;
  const float scale = 10.0f * 0.1f;  // exactly 1
  if (output == kOutputRGB) {
    MultiTone(host, image, image, image, pcp, amount, colours, stands, positions, image, image, scale,
              kLoopBackAndForth, input, output, field);
    return;
  }
  const std::unique_ptr<PixWorld> copy = UnfilteredCopy(image);
  if (copy == nullptr) return;
  MultiTone(host, *copy, image, image, pcp, amount, colours, stands, positions, *copy, *copy, scale,
            kLoopBackAndForth, input, output, field);
}

void PosterizeFilter::Process() {
  const PixWorld& image = GetPixMap();
  const PcParms pcp = GetPcp(image);
  const FrameParams params(*this);
  // Truncated, not rounded; a negative value wraps, so -1 becomes 4294967295.
  const uint32_t seed = uint32_t(TruncToInt32(params.Float(190)));
  const int32_t red = params.Rounded(202);
  const int32_t green = params.Rounded(203);
  const int32_t blue = params.Rounded(204);
  const float bias = params.Float(205);
  // Limited after rounding, so 60 gives 50 and -3 gives 0.
  const int32_t redSwaps = SwapCount(params.Rounded(206));
  const int32_t greenSwaps = SwapCount(params.Rounded(207));
  const int32_t blueSwaps = SwapCount(params.Rounded(208));
  const float amount = params.Float(116);

  const std::unique_ptr<PixWorld> copy = UnfilteredCopy(image);
  if (copy == nullptr) return;
  Host* host = GetHost();
  // The chooser is built on the copy, so both must outlive the Render call below.
  PixelChooser chooser(host->GetFieldRendering() ? 1 : 0, pcp, *copy);
  if (!chooser.buffersReady) return;
  Posterize posterize(host, *copy, image, red, green, blue, bias, redSwaps, greenSwaps, blueSwaps, seed, amount,
                      image, chooser);
  // Checked before Render; on failure the image has not been rendered to and the user is alerted.
  if (!posterize.ready) {
    host->PostMemoryAlert();
    return;
  }
  posterize.Render();
}
