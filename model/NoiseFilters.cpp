/*
 * Adds noise to an image in four forms that share one frame of work and differ in the renderer
 * call they make. Each Process takes the image, its chooser settings and its own values, then
 * hands NoiseFrame::Render a lambda. Render copies the image, builds the chooser over that copy
 * and sizes the grid before it calls the lambda, which constructs a PixelNoise on the stack and
 * lets it read the copy and write the image. Without a copy or a ready chooser the lambda never
 * runs.
 */
#include "NoiseFilters.h"

#include <memory>

#include "EffectOptions.h"
#include "PixWorld.h"
#include "PixelChooser.h"
#include "PixelNoise.h"
#include "RenderServices.h"
#include "SafeConvert.h"
#include "SlotValues.h"

namespace {

// What every noise slot reads and builds before its renderer: the image,
// its chooser settings, the unfiltered copy, the chooser over the copy and
// the noise grid. Render runs `make` (which builds the renderer of the
// slot's form on the stack and renders it, answering false for want of
// memory: its tables or its line buffers) unless the copy or the chooser
// cannot be had; a renderer without its memory shows the memory alert.
class NoiseFrame {
 public:
  explicit NoiseFrame(const BaseFilter& slot) : mValues(slot) {}
  float Float(uint32_t id) const { return mValues.Float(id); }
  int32_t Int(uint32_t id) const { return mValues.Int(id); }
  Pix32 Colour(uint32_t id) const { return mValues.Colour(id); }
  bool Flag(uint32_t key) const { return mValues.OptionSet(key); }
  uint8_t Byte(uint32_t key) const { return mValues.OptionByte(key); }
  // Percent to a fraction: 25 gives 0.25.
  float Density() const { return Float(188) * 0.01f; }
  // A negative seed wraps to the top of the unsigned range, so -1 gives 4294967295 and stays
  // distinct from 1.
  uint32_t Seed() const { return uint32_t(Int(190)); }

  // Refers to objects on Render's stack, so neither a Run nor a renderer built from it may be kept
  // after the make call returns.
  struct Run {
    const PixWorld& source;
    const PixWorld& destination;
    int32_t gridRows;
    int32_t gridColumns;
    PixelChooser** choosers;
  };
  template <class Make>
  static void Render(RenderServices* host, const PixWorld& image, const PcParms& settings, Make make) {
    // The renderer writes into the image itself, so its source has to be a separate copy that
    // keeps the unfiltered pixels.
    const std::unique_ptr<PixWorld> copy = BaseFilter::UnfilteredCopy(image, host);
    if (copy == nullptr) return;
    PixelChooser chooser(host->GetFieldRendering() ? 1 : 0, settings, *copy);
    if (!chooser.Ready(host)) return;
    const ShortRect frame = host->GetDestFrame().Box();
    const ShortRect box = image.Box();
    int32_t rows = 0, columns = 0;
    NoiseGridSize(host->GetAspectX(), int32_t(frame.right) - frame.left, int32_t(box.right) - box.left,
                  int32_t(box.bottom) - box.top, rows, columns);
    // The renderer takes an array of choosers with a count; the slots pass this list with a count
    // of 1.
    PixelChooser* list[1] = {&chooser};
    if (!make(Run{*copy, image, rows, columns, list})) host->PostMemoryAlert();
  }

 private:
  SlotValues mValues;
};

}  // namespace

LumaPixelNoiseFilter::~LumaPixelNoiseFilter() = default;
RGBPixelNoiseFilter::~RGBPixelNoiseFilter() = default;
InkPixelNoiseFilter::~InkPixelNoiseFilter() = default;
AlphaPixelNoiseFilter::~AlphaPixelNoiseFilter() = default;

// The base reset runs first, so the values set here stand over whatever it leaves in these
// options.
void LumaPixelNoiseFilter::ResetOptions() {
  BaseFilter::ResetOptions();
  GetOptions().SetOption(10004, 1);
  GetOptions().SetOption(10002, 1);
}

void RGBPixelNoiseFilter::ResetOptions() {
  BaseFilter::ResetOptions();
  GetOptions().SetOption(10004, 1);
  GetOptions().SetOption(10002, 1);
}

void InkPixelNoiseFilter::ResetOptions() {
  BaseFilter::ResetOptions();
  GetOptions().SetOption(10002, 1);
}

void AlphaPixelNoiseFilter::ResetOptions() { BaseFilter::ResetOptions(); }

// One amount, parameter 189, goes in for all three channels and the lock argument is fixed at
// true, where the RGB slot reads three amounts and takes the lock from an option.
void LumaPixelNoiseFilter::Process() {
  const PixWorld& image = GetPixMap();
  const PcParms settings = GetPcp(image);
  const NoiseFrame frame(*this);
  const float amount = float(frame.Int(189));
  const bool clip = frame.Flag(10004);
  // Capturing by reference holds because Render calls the lambda before it returns.
  NoiseFrame::Render(GetHost(), image, settings, [&](const NoiseFrame::Run& run) {
    PixelNoise noise(run.source, run.destination, frame.Density(), amount, amount, amount, true, clip,
                     frame.Seed(), run.gridRows, run.gridColumns, run.choosers, 1, kNoiseChoosersLimitBoth,
                     0.0f, 0);
    return noise.RenderRGB();
  });
}

void RGBPixelNoiseFilter::Process() {
  const PixWorld& image = GetPixMap();
  const PcParms settings = GetPcp(image);
  const NoiseFrame frame(*this);
  const bool locked = frame.Flag(10003);
  const bool clip = frame.Flag(10004);
  NoiseFrame::Render(GetHost(), image, settings, [&](const NoiseFrame::Run& run) {
    PixelNoise noise(run.source, run.destination, frame.Density(), float(frame.Int(191)),
                     float(frame.Int(192)), float(frame.Int(193)), locked, clip, frame.Seed(), run.gridRows,
                     run.gridColumns, run.choosers, 1, kNoiseChoosersLimitBoth, 0.0f, 0);
    return noise.RenderRGB();
  });
}

void InkPixelNoiseFilter::Process() {
  const PixWorld& image = GetPixMap();
  const PcParms settings = GetPcp(image);
  const NoiseFrame frame(*this);
  // Percent to 0..256: 100 gives 256, 50 gives 128, 33 gives 84.
  const uint32_t minimum = uint32_t(TruncToInt32(double(frame.Int(195)) * 2.56));
  // Truncated, not rounded: 99 gives 253.44 and so 253.
  const uint32_t maximum = uint32_t(TruncToInt32(double(frame.Int(196)) * 2.56));
  // Option keys belong to the slot: 10003 is an apply mode here but the lock flag in the RGB slot.
  const PixelApplyMode mode = PixelApplyMode(frame.Byte(10003));
  // Fills the constructor's image argument; the ink comes from the colour in parameter 194. It is
  // declared outside the lambda, so it outlives the renderer.
  const PixWorld noInkImage;
  NoiseFrame::Render(GetHost(), image, settings, [&](const NoiseFrame::Run& run) {
    PixelNoise noise(run.source, run.destination, frame.Density(), frame.Colour(194), false, noInkImage,
                     minimum, maximum, mode, frame.Seed(), run.gridRows, run.gridColumns, run.choosers, 1,
                     kNoiseChoosersLimitBoth, 0.0f, 0);
    return noise.RenderInk();
  });
}

void AlphaPixelNoiseFilter::Process() {
  const PixWorld& image = GetPixMap();
  const PcParms settings = GetPcp(image);
  const NoiseFrame frame(*this);
  // Here 10002 selects the noise mode, and the two amounts come from parameters 189 and 197.
  const NoiseMode mode = NoiseMode(frame.Byte(10002));
  NoiseFrame::Render(GetHost(), image, settings, [&](const NoiseFrame::Run& run) {
    PixelNoise noise(run.source, run.destination, frame.Density(), float(frame.Int(189)),
                     float(frame.Int(197)), mode, frame.Seed(), run.gridRows, run.gridColumns, run.choosers, 1,
                     kNoiseChoosersLimitBoth, 0.0f, 0);
    return noise.RenderAlpha();
  });
}
