#include "BlurFilters.h"

#include <cmath>
#include <memory>

#include "Blurs.h"
#include "ChannelMixer.h"
#include "EffectOptions.h"
#include "PixWorld.h"
#include "PixelChooser.h"
#include "RenderServices.h"
#include "SafeConvert.h"
#include "SlotValues.h"

namespace {

// What every blur slot builds before its back end: the unfiltered copy, the
// chooser over it and its bounding rectangle, the fields flag. Run calls
// `blur` with them unless the copy or the chooser cannot be had.
//
// A slot whose back end reads every source pixel it needs before it writes
// any destination pixel may go without the copy: when `needsCopy(chooser)`
// says that nothing after the back end reads the unfiltered pixels (the
// chooser selects everything, nothing is mixed back, no channel is put
// back), the run's copy is the image itself and no copy is made.
class BlurFrame {
 public:
  explicit BlurFrame(BaseFilter& slot) : mValues(slot) {}
  float Float(uint32_t id) const { return mValues.Float(id); }
  uint32_t Option(uint32_t key) const { return mValues.Option(key); }
  // The share of unfiltered image mixed back, 0..256.
  int32_t Mix() const { return TruncToInt32(Float(116) * 2.56f); }

  struct Run {
    const PixWorld& image;
    const PixWorld& copy;
    PixelChooser& chooser;
    ShortRect bounds;
    bool fields;
    int16_t width;
  };
  template <class Blur>
  void Render(RenderServices* host, const PixWorld& image, const PcParms& settings, Blur blur) {
    Render(host, image, settings, [](const PixelChooser&) { return true; }, blur);
  }
  template <class NeedsCopy, class Blur>
  void Render(RenderServices* host, const PixWorld& image, const PcParms& settings,
              NeedsCopy needsCopy, Blur blur) {
    if (!image.HasPixels()) return;
    const ShortRect box = image.Box();
    const int16_t width = int16_t(box.right - box.left);
    // Built over the image, whose pixels the copy would repeat, then moved
    // over to the copy when there is one.
    PixelChooser chooser(0, settings, image);
    if (!chooser.Ready(host)) return;
    std::unique_ptr<PixWorld> copy;
    if (needsCopy(chooser)) {
      copy = BaseFilter::UnfilteredCopy(image, host);
      if (copy == nullptr) return;
      chooser.source = copy.get();
    }
    ShortRect bounds;
    chooser.GetBoundingRectangle(bounds);
    blur(Run{image, copy != nullptr ? *copy : image, chooser, bounds, host->GetFieldRendering(), width});
  }

  // Puts back the channels option 10002 does not blur.
  void RestoreChannels(const Run& run) const {
    const uint32_t channels = Option(10002);
    if (channels == 0) return;
    ChannelMixer mixer(run.copy, run.image, run.copy, OutputChannelChoice(0));
    mixer.CopySource(BlurChannels(uint8_t(channels)));
  }

 private:
  SlotValues mValues;
};

}  // namespace

float BlurSize(int16_t width, float parameter, float k) {
  const float s = float(width) * 0.00078125f;
  const float a = parameter * k;
  return s * (2.0f * a + float(std::pow(double(a), 1.2)));
}

int32_t GaussianStep(uint32_t option, int16_t quality) {
  static const int32_t kSteps[10] = {50, 28, 20, 14, 10, 7, 5, 4, 3, 2};
  uint32_t q = uint8_t(option);
  if (quality != kQualityFull && q > 1) q = 1;
  if (q == 2) q = 3;
  // A stored smoothness past the table takes its finest step.
  if (q > 9) q = 9;
  return kSteps[q];
}

GaussianBlurFilter::~GaussianBlurFilter() = default;
DirectionalBlurFilter::~DirectionalBlurFilter() = default;
UnsharpMaskFilter::~UnsharpMaskFilter() = default;

void GaussianBlurFilter::ResetOptions() {
  BaseFilter::ResetOptions();
  GetOptions().SetOption(10004, 1);
}

void DirectionalBlurFilter::ResetOptions() { BaseFilter::ResetOptions(); }

void UnsharpMaskFilter::ResetOptions() { BaseFilter::ResetOptions(); }

void GaussianBlurFilter::Process() {
  const PixWorld& image = GetPixMap();
  const PcParms settings = GetPcp(image);
  BlurFrame frame(*this);
  RenderServices* host = GetHost();
  const int32_t blend = TruncToInt32(frame.Float(228) * 2.56f);
  const PixelApplyMode apply = PixelApplyMode(uint8_t(frame.Option(10005)));
  // The passes read the whole source before they write the image; after
  // them only the spread's blend mode, the channels put back and the mix
  // read the unfiltered pixels.
  const auto needsCopy = [&](const PixelChooser& chooser) {
    return !chooser.allSelected || frame.Mix() != 0 || frame.Option(10002) != 0 ||
           (apply != kApplyNone && blend != 0);
  };
  frame.Render(host, image, settings, needsCopy, [&](const BlurFrame::Run& run) {
    const float across = BlurSize(run.width, frame.Float(223), 0.25f);
    const float down = BlurSize(run.width, frame.Float(224), 0.25f);
    const float spread = frame.Float(227) * 0.01f;
    const float mix = frame.Float(116);
    const int32_t step = GaussianStep(frame.Option(10004), host->GetQuality());
    // Nothing to blur: the image still holds the unfiltered pixels.
    if (run.chooser.mode == kSelectNothing || mix == 100.0f || (across == 0.0f && down == 0.0f)) return;
    SpreadBlur blur(host, run.copy, run.image, across, down, step, run.fields, run.bounds, nullptr,
                    apply, blend, spread, true, 0, kFasterAlpha);
    if (!blur.valid) return;
    blur.Render();
    frame.RestoreChannels(run);
    run.chooser.MixPixMaps(run.copy, run.image, frame.Mix());
  });
}

void DirectionalBlurFilter::Process() {
  const PixWorld& image = GetPixMap();
  const PcParms settings = GetPcp(image);
  BlurFrame frame(*this);
  RenderServices* host = GetHost();
  frame.Render(host, image, settings, [&](const BlurFrame::Run& run) {
    const float length = BlurSize(run.width, frame.Float(225), 0.25f);
    const float direction = frame.Float(226);
    const float spread = frame.Float(227) * 0.01f;
    const int32_t blend = TruncToInt32(frame.Float(228) * 2.56f);
    const PixelApplyMode apply = PixelApplyMode(uint8_t(frame.Option(10005)));
    const bool oneSided = frame.Option(10003) != 0;
    const float mix = frame.Float(116);
    // Echoes: every n-th tap; below full quality at least every second.
    const float r = float(RoundHalfAwayToInt32(frame.Float(229)));
    int32_t n = TruncToInt32(length * 0.025f * r) + 1;
    if (host->GetQuality() != kQualityFull && n < 2) n = 2;
    // Nothing to blur: the image still holds the unfiltered pixels.
    if (run.chooser.mode == kSelectNothing || mix == 100.0f || length == 0.0f) return;
    DirectionalBlur blur(host, run.copy, run.image, length, direction, spread, run.fields, apply,
                         blend, oneSided, run.bounds, float(n), 0, kBetterAlpha);
    // An invalid blur leaves the image as it was.
    if (blur.valid) blur.Render();
    frame.RestoreChannels(run);
    run.chooser.MixPixMaps(run.copy, run.image, frame.Mix());
  });
}

void UnsharpMaskFilter::Process() {
  const PixWorld& image = GetPixMap();
  const PcParms settings = GetPcp(image);
  BlurFrame frame(*this);
  RenderServices* host = GetHost();
  // The mask sharpens in place unless the mix or the channels put back read
  // the unfiltered pixels afterwards, or the chooser limits the mask.
  const auto needsCopy = [&](const PixelChooser& chooser) {
    return !chooser.allSelected || frame.Mix() != 0 || frame.Option(10002) != 0;
  };
  frame.Render(host, image, settings, needsCopy, [&](const BlurFrame::Run& run) {
    const float radius = BlurSize(run.width, frame.Float(230), 0.125f);
    const int32_t threshold = TruncToInt32(255.0f - float(RoundHalfAwayToInt32(frame.Float(232))));
    const int32_t amount = RoundHalfAwayToInt32(frame.Float(231) * 2.56f);
    PixelChooser* choosers[1] = {&run.chooser};
    UnSharpMask sharpen(host, run.copy, run.image, radius, radius, run.fields, run.bounds,
                        threshold, amount, kChoosersLimitBoth, choosers, 1);
    if (!sharpen.valid || run.chooser.mode == kSelectNothing) return;
    sharpen.Render();
    frame.RestoreChannels(run);
    run.chooser.MixFinalPixMaps(run.copy, run.image, frame.Mix());
  });
}
