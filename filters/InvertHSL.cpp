// The invert and hue/saturation/lightness back ends.
#include "InvertHSL.h"

#include "PixHSL.h"
#include "PixelChooser.h"
#include "SafeConvert.h"

namespace {

// The engine's kind whose line is the subclass's LookupLine(source, line,
// row).
const int16_t kLineKind = 1000;

// Flags or weights, by the back ends' own rule, and the walk.
void Drive(RenderServices* host, PixelFilter& filter, const PixelChooser& chooser, float amount) {
  // Traced at the edge: amount 0.4 gives 1.024, cut to 1, so weights are used, while 0.39 gives
  // 0.9984, cut to 0, and a hard chooser takes the flags.
  const int32_t a = TruncToInt32(static_cast<double>(amount) * 2.56);
  if (chooser.isSoft || a >= 1) {
    filter.DoitBlend(host);
  } else {
    filter.DoitnoBlend(host);
  }
}

// The bytes each of choices 0 to 8 turns over, as parts of 0xAARRGGBB.
const uint32_t kInvertMasks[9] = {
    0x00FFFFFFu,  // red, green, blue
    0xFFFFFFFFu,  // and alpha
    0xFF000000u,  // alpha
    0x00FF0000u,  // red
    0x0000FF00u,  // green
    0x000000FFu,  // blue
    0x00FFFF00u,  // red, green
    0x00FF00FFu,  // red, blue
    0x0000FFFFu,  // green, blue
};

// A luma result truncated toward zero, then held within 0..255.
uint8_t LumaByte(double v) {
  // Cutting comes before the limits, so there is no rounding: 254.9 gives 254 and -0.7 gives 0.
  const int32_t t = TruncToInt32(v);
  return uint8_t(t <= 0 ? 0 : t >= 255 ? 255 : t);
}

// Y of YIQ turned over, the chroma kept: single-precision constants, sums in
// double.
Pix32 InvertLuma(const Pix32& p) {
  const double r = p.red, g = p.green, b = p.blue;
  // Pure red (255, 0, 0) has y 76.245, i 151.98 and q 54.06. With y turned over to 178.755 the
  // sums are 357.3, 102.75 and 101.96, stored as (255, 102, 101), so strong colours can hit the
  // limits in LumaByte.
  const double y = double(0.299f) * r + double(0.587f) * g + double(0.114f) * b;
  const double i = double(0.596f) * r - double(0.275f) * g - double(0.321f) * b;
  const double q = double(0.212f) * r - double(0.528f) * g + double(0.311f) * b;
  const double inverted = 255.0 - y;
  return Pix32(p.alpha, LumaByte(inverted + double(0.955f) * i + double(0.618f) * q),
               LumaByte(inverted - double(0.271f) * i - double(0.644f) * q),
               LumaByte(inverted - double(1.11f) * i + double(1.7f) * q));
}

}  // namespace

// ---------------------------------------------------------------------------
// Invert

Inverter::Inverter(const PixWorld& source, const PixWorld& destination,
                   const PixWorld& selectionWorld, float amount, PixelChooser& chooser,
                   InvertChannelChoice inChoice)
    : PixelFilter(source, destination, selectionWorld, amount, kLineKind, chooser, 0),
      choice(inChoice) {}

Inverter::~Inverter() = default;

// The row number is dropped because the result depends on the pixel alone.
void Inverter::LookupLine(const Pix32* source, Pix32* line, int32_t) { InvertLine(source, line); }

// Must agree with InvertLine: choices 0 to 12 fill the whole line and may do so over their own
// source, while a higher choice leaves the line unwritten and so answers false.
bool Inverter::LineInPlace() const { return choice <= kInvertLightness; }

void Inverter::InvertLine(const Pix32* source, Pix32* destination) const {
  const int32_t n = width;
  // This test also bounds the index, since kInvertMasks has entries for choices 0 to 8 only.
  // Choice 3, for example, picks 0x00FF0000 and flips the red byte alone.
  if (choice <= kInvertGreenBlue) {
    invertRow(source, destination, n, kInvertMasks[choice]);
    return;
  }
  if (choice == kInvertLuma) {
    for (int32_t i = 0; i < n; ++i) destination[i] = InvertLuma(source[i]);
    return;
  }
  if (choice > kInvertLightness) return;
  for (int32_t i = 0; i < n; ++i) {
    // The source pixel is converted in full before makeRGB writes the same index, which is what
    // lets both pointers name one row.
    PixHSL hsl(&source[i]);
    if (choice == kInvertHue) {
      // A hue of 0 becomes 360 and one of -30 becomes 390; neither is wrapped here, so makeRGB
      // receives hues above 300.
      hsl.hue = 360.0f - hsl.hue;
    } else if (choice == kInvertSaturation) {
      hsl.saturation = 1.0f - hsl.saturation;
    } else {
      hsl.lightness = 255.0f - hsl.lightness;
    }
    hsl.makeRGB(&destination[i]);
  }
}

void Invert(RenderServices* host, const PixWorld& source, const PixWorld& destination,
            const PixWorld& selectionWorld, PcParms pcParms, float amount,
            InvertChannelChoice choice, unsigned char fieldRendering) {
  // The settings carry 0 to 12; another choice has nothing to invert.
  if (choice > kInvertLightness) return;
  // The chooser has to be ready before the inverter is built on it, and both before Drive. Either
  // failure returns ahead of the first write.
  PixelChooser chooser(fieldRendering, pcParms, selectionWorld);
  if (!chooser.Ready(host)) return;
  Inverter inverter(source, destination, selectionWorld, amount, chooser, choice);
  if (!inverter.Ready(host)) return;
  Drive(host, inverter, chooser, amount);
}

// ---------------------------------------------------------------------------
// HSL

HSLchanger::HSLchanger(const PixWorld& source, const PixWorld& destination,
                       const PixWorld& selection, float amount, PixelChooser& chooser, float hue,
                       float saturation, float lightness)
    : PixelFilter(source, destination, selection, amount, kLineKind, chooser, 0),
      hueShift(hue),
      saturationShift(saturation * 0.01f),
      lightnessShift(lightness * 2.55f) {}

HSLchanger::~HSLchanger() = default;

void HSLchanger::LookupLine(const Pix32* source, Pix32* line, int32_t) { HSLLine(source, line); }

// Unconditional, unlike the Inverter's answer, because HSLLine converts every pixel of the line
// whatever the shifts are.
bool HSLchanger::LineInPlace() const { return true; }

void HSLchanger::HSLLine(const Pix32* source, Pix32* out) const {
  // The shifts were scaled in the constructor: a saturation setting of 50 arrives as 0.5 and a
  // lightness setting of -20 as -51.
  hslRow(source, out, width, HSLShift{hueShift, saturationShift, lightnessShift});
}

void HSL(RenderServices* host, const PixWorld& source, const PixWorld& destination,
         const PixWorld& selection, PcParms settings, float amount, float hue, float saturation,
         float lightness, unsigned char fieldRendering) {
  PixelChooser chooser(fieldRendering, settings, source);
  if (!chooser.Ready(host)) return;
  HSLchanger changer(source, destination, selection, amount, chooser, hue, saturation, lightness);
  if (!changer.Ready(host)) return;
  Drive(host, changer, chooser, amount);
}
