/*
 * Turns a colour slot's stored parameters and options into calls of a colour back end on the
 * track's image. Process builds a ColourFrame, which gathers the image, host, field flag and
 * amount, then reads the slot's own numbers and casts its option bytes to the back end's enums.
 * Slots with an output choice go through WithSource, which settles whether the back end reads the
 * image itself or a copy; the result goes to the image either way. These methods store nothing in
 * the slot while processing, so the values are read afresh at the next call.
 */
#include "ColorFilters.h"

#include "ChannelMixer.h"
#include "ColorCorrection.h"
#include "EffectOptions.h"
#include "InvertHSL.h"
#include "PixWorld.h"
#include "RenderServices.h"
#include "SlotValues.h"

namespace {

// What every colour slot hands its back end: the image, its chooser
// settings, the host's field flag and the amount (p116).
struct ColourFrame {
  // Members are initialised in the order of their declaration, so values must stay declared before
  // amount, and host before fields, which are computed from them.
  explicit ColourFrame(const BaseFilter& slot)
      : values(slot),
        image(slot.GetPixMap()),
        host(slot.GetHost()),
        fields(host->GetFieldRendering() ? 1 : 0),
        amount(values.Float(116)) {}
  uint8_t Option(uint32_t key) const { return values.OptionByte(key); }

  const SlotValues values;
  const PixWorld& image;
  RenderServices* host;
  unsigned char fields;
  float amount;
};

// An exact 0 of a divisor-like value passes as 0.01.
float NotZero(float v) { return v == 0.0f ? 0.01f : v; }

}  // namespace

// The destructor is the first virtual function of its class that is not inline, so compilers that
// use a key function emit the class's vtable here.
MultiColorCorrectionFilter::~MultiColorCorrectionFilter() = default;
InvertFilter::~InvertFilter() = default;
BrightContrastFilter::~BrightContrastFilter() = default;
ColorBalanceFilter::~ColorBalanceFilter() = default;
TintFilter::~TintFilter() = default;
TritoneFilter::~TritoneFilter() = default;
LevelsFilter::~LevelsFilter() = default;
HSLFilter::~HSLFilter() = default;
ColorShiftFilter::~ColorShiftFilter() = default;

void MultiColorCorrectionFilter::Process() {
  const ColourFrame f(*this);
  const PcParms pcp = GetPcp(f.image);
  const float brightness = f.values.Float(117);
  const float contrast = f.values.Float(118);
  const float hue = f.values.Float(132);
  const float saturation = f.values.Float(133);
  const float outLow = f.values.Float(130);
  const float outHigh = f.values.Float(131);
  // With hue 30 and the other values at rest (0, 0, 0 and 255), the HSL pass does all the work and
  // the method returns. With hue and saturation both 0, the second pass runs even when its own
  // values are at rest.
  if (hue != 0.0f || saturation != 0.0f) {
    HSL(f.host, f.image, f.image, f.image, pcp, f.amount, hue, saturation, 0.0f, f.fields);
    if (brightness == 0.0f && contrast == 0.0f && outLow == 0.0f && outHigh == 255.0f) return;
  }
  // After an HSL pass the image already holds the shifted colours, so this pass takes those as its
  // source, not the picture the slot started from.
  BrightnessContrastLevels(f.host, f.image, f.image, f.image, pcp, f.amount, brightness, contrast,
                           outLow, outHigh, f.fields);
}

void InvertFilter::Process() {
  const ColourFrame f(*this);
  Invert(f.host, f.image, f.image, f.image, GetPcp(f.image), f.amount,
         InvertChannelChoice(f.Option(10002)), f.fields);
}

void BrightContrastFilter::Process() {
  const ColourFrame f(*this);
  const PcParms pcp = GetPcp(f.image);
  const float brightness = f.values.Float(117);
  // Only an exact 0 is replaced: 0 becomes 0.01, while 0.001 or -5 passes unchanged.
  const float contrast = NotZero(f.values.Float(118));
  const OutputChannelChoice choice = OutputChannelChoice(f.Option(10002));
  // The second argument asks for the copy. The values used inside the lambda are captured by
  // reference, so they are read into locals before this call.
  WithSource(f.image, choice != kOutputRGB && choice != kOutputAlpha, f.host, [&](const PixWorld& source) {
    BrightnessContrast(f.host, source, f.image, f.image, pcp, f.amount, brightness, contrast, choice,
                       f.fields);
  });
}

void ColorBalanceFilter::Process() {
  const ColourFrame f(*this);
  // The image is source and destination at once in every mode, so no copy is made here.
  ColorCorrect(f.host, f.image, f.image, f.image, GetPcp(f.image), f.amount, f.values.Float(119),
               f.values.Float(120), f.values.Float(121), ColorCorrectionMode(f.Option(10002)), f.fields);
}

void TintFilter::Process() {
  const ColourFrame f(*this);
  const PcParms pcp = GetPcp(f.image);
  const Pix32 low = f.values.Colour(122);
  const Pix32 high = f.values.Colour(123);
  // The parameter counts tenths: 25 gives 2.5 repeats. The product is formed in double and rounded
  // to float once.
  const float repeat = float(double(f.values.Float(124)) * 0.1);
  const OutputChannelChoice choice = OutputChannelChoice(f.Option(10002));
  // Alpha output also takes the copy here, unlike in Bright/Contrast and Levels/Gamma.
  WithSource(f.image, choice != kOutputRGB, f.host, [&](const PixWorld& source) {
    Tint(f.host, source, f.image, f.image, pcp, f.amount, low, high, repeat,
         ColorLoopMode(f.Option(10003)), InputChannelChoice(f.Option(10004)), choice, f.fields);
  });
}

void TritoneFilter::Process() {
  const ColourFrame f(*this);
  const PcParms pcp = GetPcp(f.image);
  const Pix32 low = f.values.Colour(122);
  // The parameter numbers do not follow the order of the colours: the middle one is 125, between
  // 122 and 123 in the call below.
  const Pix32 middle = f.values.Colour(125);
  const Pix32 high = f.values.Colour(123);
  const float position = NotZero(f.values.Float(126));
  const float repeat = float(double(f.values.Float(124)) * 0.1);
  const OutputChannelChoice choice = OutputChannelChoice(f.Option(10002));
  WithSource(f.image, choice != kOutputRGB, f.host, [&](const PixWorld& source) {
    Tritone(f.host, source, f.image, f.image, pcp, f.amount, low, middle, high, position, repeat,
            ColorLoopMode(f.Option(10003)), InputChannelChoice(f.Option(10004)), choice, f.fields);
  });
}

void LevelsFilter::Process() {
  const ColourFrame f(*this);
  const PcParms pcp = GetPcp(f.image);
  const float inLow = f.values.Float(127);
  const float inHigh = f.values.Float(128);
  // The parameter counts hundredths: 100 gives a gamma of 1.0 and 150 gives 1.5.
  const float gamma = float(double(f.values.Float(129)) * 0.01);
  const float outLow = f.values.Float(130);
  const float outHigh = f.values.Float(131);
  const OutputChannelChoice choice = OutputChannelChoice(f.Option(10002));
  WithSource(f.image, choice != kOutputRGB && choice != kOutputAlpha, f.host, [&](const PixWorld& source) {
    LevelsGamma(f.host, source, f.image, f.image, pcp, f.amount, inLow, inHigh, gamma, outLow, outHigh,
                choice, f.fields);
  });
}

void HSLFilter::Process() {
  const ColourFrame f(*this);
  HSL(f.host, f.image, f.image, f.image, GetPcp(f.image), f.amount, f.values.Float(132), f.values.Float(133),
      f.values.Float(134), f.fields);
}

void ColorShiftFilter::ResetOptions() {
  // The base reset must come first, so that the four defaults below are the values that stay.
  BaseFilter::ResetOptions();
  EffectOptions& options = GetOptions();
  // The key names the channel that is written and the value the channel it is taken from. Storing
  // kFromBlue under 10002 would fill red from blue.
  options.SetOption(10002, kFromRed);
  options.SetOption(10003, kFromGreen);
  options.SetOption(10004, kFromBlue);
  options.SetOption(10005, kFromAlpha);
}

void ColorShiftFilter::Process() {
  const ColourFrame f(*this);
  ChannelShift(f.host, f.image, f.image, GetPcp(f.image), f.amount, ChannelFrom(f.Option(10002)),
               ChannelFrom(f.Option(10003)), ChannelFrom(f.Option(10004)), ChannelFrom(f.Option(10005)),
               f.fields);
}
