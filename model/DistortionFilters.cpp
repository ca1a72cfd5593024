/*
 * Gathers the slot values of three distortion effects and runs each back end from a copy of the
 * image into the image itself. Each Process first builds its arguments through MakeBlock or
 * MakeArguments, then hands RenderFromCopy a lambda that makes the back-end call. The copy keeps
 * the source pixels intact while the image is overwritten. Ripple and wave share the light fields,
 * the option defaults, the phase formula and the part rate; bulge shares only the aspect factor
 * and the copy step.
 */
#include "DistortionFilters.h"

#include <memory>

#include "Bulge.h"
#include "PixWorld.h"
#include "PixelApplyModes.h"
#include "RenderServices.h"
#include "SlotValues.h"

namespace {

// The twelve light fields the ripple and the wave share, from parameters
// 236 to 241 and option 10006.
template <class Block>
void FillLight(Block& b, const SlotValueSource& v, float phaseOffset) {
  b.lightPhaseOffset = phaseOffset;
  // Truncated, not rounded: a parameter of 10 gives 25.6 and is stored as 25.
  b.lightIntensity = TruncToInt32(v.Float(236) * 2.56f);
  b.lightColour = v.Colour(237);
  // The light is made opaque whatever alpha the colour parameter carries.
  b.lightColour.alpha = 255;
  b.lightPlateau = 0.0f;
  // Fall and rise both read parameter 238, so the two stay equal.
  b.lightFall = v.Float(238);
  b.lightRise = v.Float(238);
  b.lightAngle = v.Float(240);
  b.lightHeight = v.Float(241);
  b.lightApplyMode = ConvertLightApplyMode(LightApplyMode(v.OptionByte(10006)));
  b.lightCurve = v.Float(239);
  b.lightBackSharpness = 200.0f;
  b.lightBackDarkening = 40.0f;
}

void ResetDistortionOptions(EffectOptions& options) {
  options.SetOption(10001, 1);
  options.SetOption(10004, 1);
  options.SetOption(10006, 8);
}

// The common frame: a work copy of the image (none: the image stays and no
// alert), then the back end from the copy into the image.
template <class Render>
void RenderFromCopy(RenderServices* host, const PixWorld& image, Render render) {
  // The unique_ptr owns the copy and frees it after render returns or throws.
  const std::unique_ptr<PixWorld> copy = BaseFilter::UnfilteredCopy(image, host);
  if (copy == nullptr) return;
  render(*copy);
}

// The parts a second: the frame rate, or twice it when the host renders
// fields (a part is then a field), so that a wave moves as fast in fields as
// in frames.
float PartRate(RenderServices* host) {
  return host->GetFieldRendering() ? host->GetFPS() * 2.0f : host->GetFPS();
}

}  // namespace

float SlotWavePhase(float phase, float speed, int32_t part, float fps) {
  // The result is not wrapped to one turn: phase 30, speed 10, part 25 at 25 parts a second gives
  // -30 - 360 = -390. The rate divides, so it must not be 0.
  return -phase - float(part) * speed * 0.1f * 360.0f / fps;
}

// Opposite values give reciprocal factors: 10 gives 2 and -10 gives 0.5. Below 0 the divisor is
// above 1, so it cannot reach zero.
float SlotAspectFactor(float x) { return x >= 0.0f ? 1.0f + 0.1f * x : 1.0f / (1.0f - 0.1f * x); }

// ---- Ripple

RippleFilter::~RippleFilter() = default;

void RippleFilter::ResetOptions() {
  // The base resets first, so that the three values set next are the ones that stay.
  BaseFilter::ResetOptions();
  ResetDistortionOptions(GetOptions());
}

RippleBackEndDataBlock FillRippleBlock(const SlotValueSource& v, int32_t part, float fps) {
  RippleBackEndDataBlock b;
  b.centreX = v.Float(79);
  b.centreY = v.Float(80);
  b.wavelength = v.Float(73);
  b.amplitude = v.Float(71);
  b.twistAmplitude = v.Float(72);
  b.radius = v.Float(74);
  b.waveForm = v.OptionByte(10000);
  b.pinMode = v.OptionByte(10001);
  b.unusedOption = v.OptionByte(10002);
  b.aspect = SlotAspectFactor(v.Float(76));
  b.phase = SlotWavePhase(v.Float(78), v.Float(75), part, fps);
  b.angle = v.Float(77);
  b.twistScaling = v.OptionByte(10003);
  b.units = v.OptionByte(10004);
  b.chaos = v.Float(141) * 0.01f;
  // The variant comes from 140 here but from 142 in the wave, while both read chaos from 141.
  b.chaosVariant = v.Float(140) * 0.1f;
  b.innerRadius = v.Float(198);
  b.softness = v.Float(199) * 0.01f;
  b.waveDistortion = v.Float(200) * 0.01f;
  FillLight(b, v, -90.0f);
  b.pinAmount = 0.5f;
  b.unusedLong = 0;
  b.amount = 256;
  return b;
}

RippleBackEndDataBlock RippleFilter::MakeBlock() const {
  // The temporary SlotValues lives until the call has returned, so passing it by reference is
  // enough.
  return FillRippleBlock(SlotValues(*this), GetHost()->GetPart(), PartRate(GetHost()));
}

void RippleFilter::Process() {
  RippleBackEndDataBlock block = MakeBlock();
  RenderServices* host = GetHost();
  const PixWorld& image = GetPixMap();
  // The lambda may capture locals by reference because RenderFromCopy runs it before returning and
  // does not keep it.
  RenderFromCopy(host, image, [&](const PixWorld& copy) {
    FixedRipple(host, copy, image, block, host->GetQuality(), host->GetFieldRendering(), nullptr, 0,
                nullptr);
  });
}

// ---- Wave

WaveFilter::~WaveFilter() = default;

void WaveFilter::ResetOptions() {
  BaseFilter::ResetOptions();
  ResetDistortionOptions(GetOptions());
}

WaveBackEndDataBlock FillWaveBlock(const SlotValueSource& v, int32_t width, int32_t height, int32_t part,
                                   float fps) {
  // Wavelength and both amplitudes scale with the width; only the Y coordinates of the decay line
  // use the height. At 720 x 480, a wavelength of 0.1 becomes 72 and a decay start Y of 0.5
  // becomes 240.
  const float w = float(width), h = float(height);
  WaveBackEndDataBlock b;
  b.wavelength = v.Float(83) * w;
  b.amplitude = v.Float(81) * w;
  b.crossAmplitude = v.Float(82) * w;
  b.direction = v.Float(84);
  b.waveForm = v.OptionByte(10000);
  b.pinMode = v.OptionByte(10001);
  const uint8_t option = v.OptionByte(10002);
  // Option value 2 is stored as 1; other values pass unchanged.
  b.unusedOption = option == 2 ? 1 : option;
  b.phase = SlotWavePhase(v.Float(86), v.Float(85), part, fps);
  b.units = v.OptionByte(10004);
  b.chaos = v.Float(141) * 0.01f;
  b.chaosVariant = v.Float(142) * 0.1f;
  b.waveDistortion = v.Float(200) * 0.01f;
  FillLight(b, v, 0.0f);
  b.decayStartX = v.Float(243) * w;
  b.decayStartY = v.Float(244) * h;
  b.decayEndX = v.Float(245) * w;
  b.decayEndY = v.Float(246) * h;
  b.decayEndLevel = v.Float(247) * 0.01f;
  b.pinAmount = 0.5f;
  b.amount = 256;
  return b;
}

WaveBackEndDataBlock WaveFilter::MakeBlock(int32_t width, int32_t height) const {
  return FillWaveBlock(SlotValues(*this), width, height, GetHost()->GetPart(), PartRate(GetHost()));
}

void WaveFilter::Process() {
  const PixWorld& image = GetPixMap();
  const ShortRect box = image.Box();
  // The size is the difference of the box's sides, so the box need not start at 0.
  WaveBackEndDataBlock block = MakeBlock(int32_t(box.right) - box.left, int32_t(box.bottom) - box.top);
  RenderServices* host = GetHost();
  RenderFromCopy(host, image, [&](const PixWorld& copy) {
    PixelChooser* noChoosers[1] = {nullptr};
    Wave(host, copy, image, block, host->GetQuality(), false, noChoosers, 0, nullptr);
  });
}

// ---- Bulge

BulgeFilter::~BulgeFilter() = default;

BulgeArguments BulgeFilter::MakeArguments() const {
  const SlotValues v(*this);
  RenderServices* host = GetHost();
  BulgeArguments a;
  a.aspect = SlotAspectFactor(v.Float(91));
  // Here option 10000 is the pin mode, whereas ripple and wave read their wave form from it and
  // the pin mode from 10001.
  a.pinMode = PinMode(v.OptionByte(10000));
  a.filterQuality = FilterQuality(v.OptionByte(10001));
  a.centreY = v.Float(94);
  a.centreX = v.Float(93);
  a.rim = v.Float(92);
  a.angle = v.Float(90);
  a.radius = v.Float(89);
  a.spread = v.Float(88);
  a.strength = v.Float(87);
  a.fields = host->GetFieldRendering() ? 1 : 0;
  a.quality = host->GetQuality();
  a.pinAmount = 0.5f;
  return a;
}

void BulgeFilter::Process() {
  const BulgeArguments a = MakeArguments();
  RenderServices* host = GetHost();
  const PixWorld& image = GetPixMap();
  RenderFromCopy(host, image, [&](const PixWorld& copy) {
    FixedBulge(host, copy, image, a.strength, a.spread, a.radius, a.angle, a.aspect, a.rim, a.pinMode,
               a.centreX, a.centreY, a.filterQuality, a.fields, a.quality, nullptr, a.pinAmount, nullptr,
               0, false);
  });
}
