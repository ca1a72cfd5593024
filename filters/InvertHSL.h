// The invert and hue/saturation/lightness back ends. Each has a line worker
// (Inverter, HSLchanger) that turns one source row into its filtered row;
// the lookup engine's line drivers walk the rows, keep the change to what the
// pixel chooser selects and mix a share of the source back in, exactly as for
// the lookup-table filters. The choice between flags and weights is each back
// end's own: weights when the chooser is soft or a = trunc(amount x 2.56) is
// at least 1, so an amount below 0.390625 with a hard chooser takes the
// flags.
//
// Source, destination and selection image have one size (the filters pass
// their image three times). When the chooser or the line worker cannot get
// its memory, nothing is written and nothing is shown. On the calling thread.
#pragma once

#include <cstdint>

#include "ColorRows.h"
#include "PcParms.h"
#include "PixWorld.h"
#include "PixelFilters.h"

class RenderServices;

// What Invert turns over (each byte b becomes 255 - b); channels not named
// are copied. 9 to 12 keep the source's alpha.
enum InvertChannelChoice : unsigned char {
  kInvertRGB = 0,
  kInvertRGBA = 1,
  kInvertAlpha = 2,
  kInvertRed = 3,
  kInvertGreen = 4,
  kInvertBlue = 5,
  kInvertRedGreen = 6,
  kInvertRedBlue = 7,
  kInvertGreenBlue = 8,
  kInvertLuma = 9,        // Y of YIQ becomes 255 - Y, the chroma kept
  kInvertHue = 10,        // hue becomes 360 - hue
  kInvertSaturation = 11, // saturation becomes 1 - saturation
  kInvertLightness = 12,  // lightness becomes 255 - lightness
};

// The line worker of Invert: the engine's line buffer and row walk with the
// inversion as its line.
class Inverter : public PixelFilter {
 public:
  Inverter(const PixWorld& source, const PixWorld& destination, const PixWorld& selectionWorld,
           float amount, PixelChooser& chooser, InvertChannelChoice choice);
  ~Inverter() override;

  // Writes width pixels of destination from source by the choice (the two
  // may be one row). Choices above 12 write nothing.
  void InvertLine(const Pix32* source, Pix32* destination) const;
  using PixelFilter::LookupLine;
  void LookupLine(const Pix32* source, Pix32* line, int32_t row) override;
  bool LineInPlace() const override;

  InvertChannelChoice choice;
  InvertRowForm invertRow = kInvertRows.Pick();  // picked when made
};

// Inverts what `choice` names in the selected pixels. amount 0..100 is the
// share of the source mixed back. The chooser is built from the selection
// image. A choice above 12 leaves the destination as it is.
void Invert(RenderServices* host, const PixWorld& source, const PixWorld& destination,
            const PixWorld& selectionWorld, PcParms pcParms, float amount,
            InvertChannelChoice choice, unsigned char fieldRendering);

// The line worker of HSL.
class HSLchanger : public PixelFilter {
 public:
  HSLchanger(const PixWorld& source, const PixWorld& destination, const PixWorld& selection,
             float amount, PixelChooser& chooser, float hue, float saturation, float lightness);
  ~HSLchanger() override;

  // Converts width pixels: the hue turned by hueShift degrees, a coloured
  // pixel's saturation moved by saturationShift within 0..1 (a grey stays
  // grey), the lightness moved by lightnessShift within 0..255; alpha kept.
  void HSLLine(const Pix32* source, Pix32* out) const;
  using PixelFilter::LookupLine;
  void LookupLine(const Pix32* source, Pix32* line, int32_t row) override;
  bool LineInPlace() const override;

  float hueShift;
  float saturationShift;  // saturation x 0.01
  float lightnessShift;   // lightness x 2.55
  HSLRowForm hslRow = kHSLRows.Pick();  // picked when made
};

// Turns the hue of the selected pixels by `hue` degrees and shifts their
// saturation and lightness by the percentages (-100..100). amount 0..100 is
// the share of the source mixed back. The chooser is built from the source.
void HSL(RenderServices* host, const PixWorld& source, const PixWorld& destination,
         const PixWorld& selection, PcParms settings, float amount, float hue, float saturation,
         float lightness, unsigned char fieldRendering);
