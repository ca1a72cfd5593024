// The multi-tone gradient map: each pixel's level (its luma or one channel)
// picks a point on a gradient of up to five colours placed along the level
// scale 0..256, and the pixel takes the colour found there, alpha kept. A
// colour can instead stand for the pixel itself (of a mix image), so that the
// gradient fades from a colour into the untouched image.
//
// The back end fills the colour engine's three tables (and, when a colour
// stands for a pixel, a mix mode and a weight per level) and lets the engine
// walk the image as kind 1000 on the calling thread: the chooser limits the
// change, the amount mixes the source back, and the channel restore keeps the
// result to the channels of the output choice.
#pragma once

#include <cstdint>

#include "PcParms.h"
#include "PixWorld.h"
#include "PixelFilters.h"

class RenderServices;

// What one gradient colour stands for.
enum ColorOption : unsigned char {
  kOptionColour = 0,     // the colour itself
  kOptionMixImage1 = 1,  // the pixel of the first mix image
  kOptionMixImage2 = 2,  // the pixel of the second mix image
  kOptionUnused = 3,     // no point of the gradient (so is every larger value)
};

// How a level combines the tables and the mix images.
enum MultiToneMixMode : unsigned char {
  kMixTables = 0,        // the tables' colour
  kMixImage1 = 1,        // the whole pixel of mix image 1
  kMixImage2 = 2,        // the whole pixel of mix image 2
  kMixTablesImage1 = 3,  // tables + mix image 1 x weight
  kMixTablesImage2 = 4,  // tables + mix image 2 x weight
  kMixImages = 5,        // mix image 2 + (image 1 - image 2) x weight
};

class MultiToneFilterRender : public PixelFilter {
 public:
  // The engine of kind 1000 over the three worlds, indexed by `input`; the
  // mix images (of the destination's box), options and colours are kept by
  // address. mixed is set when some option stands for a pixel.
  MultiToneFilterRender(const PixWorld& source, const PixWorld& destination,
                        const PixWorld& chooserImage, float amount, PixelChooser& chooser,
                        InputChannelChoice input, const PixWorld& mixImage1,
                        const PixWorld& mixImage2, const ColorOption* options,
                        const Pix32* colours);
  ~MultiToneFilterRender() override;

  // The mixed line when a colour stands for a pixel, else the engine's plain
  // look-up.
  void LookupLine(const Pix32* source, Pix32* line, int32_t row) override;
  void LookupLine(const Pix32* source, Pix32* destination) override;

  // Fills the tables, mix modes and weights from five colours, their
  // options and their levels (0..256, increasing). scale stretches the level
  // scale (folded back by loop when it is not exactly 1). Levels at or above
  // the last used colour's level, and every level when fewer than two
  // colours are used, take that nearest colour (or its pixel); levels below
  // the first used colour's level extend the first segment.
  void MakeMultiToneLookup(const Pix32* colours, const ColorOption* options,
                           const float* positions, float scale, ColorLoopMode loop);

  // One row of the mixed line: per pixel by the mix mode of its level, alpha
  // the source's; channel sums keep their low 8 bits. Four pixels at a time
  // from the per-level terms that MakeMultiToneLookup leaves (every mode is
  // (256 table + image 1 x a + image 2 x b) >> 8 with its own a and b), when
  // all of them fit in 16 bits; else as the plain form.
  void MakeMultiToneMixedLine(const Pix32* source, Pix32* line, int32_t row);
  // The same one pixel and one mode at a time from the tables, mix modes and
  // weights (the reference of the fast form).
  void MakeMultiToneMixedLinePlain(const Pix32* source, Pix32* line, int32_t row);
  // Whether the mixed line takes its four-pixel form.
  bool FastMixedLine() const { return mFastMix; }

  const PixWorld* mixImage1{};
  const PixWorld* mixImage2{};
  const ColorOption* colourOptions{};
  const Pix32* colours{};
  unsigned char mixed{};
  uint8_t mixModes[256]{};
  int32_t weights[256]{};

 private:
  // Per level: the weights of image 1 and image 2 as 16-bit pairs for blue,
  // green and red (alpha 0), and 256 x the tables' colour (blue, green, red,
  // alpha 0); made by MakeMultiToneLookup from what it wrote.
  void MakeMixTerms();
  int16_t mMixPairs[256][8]{};
  int32_t mMixBase[256][4]{};
  bool mFastMix{};
};

// Rewrites the destination with the gradient map of the source. colours,
// options and positions hold five entries each. With no colour used, or an
// input choice above 7, nothing is written. A chooser or line buffer that
// cannot be had leaves the destination as it was, with no alert; so do mix
// images that have no pixels or do not cover the destination.
void MultiTone(RenderServices* host, const PixWorld& source, const PixWorld& destination,
               const PixWorld& chooserImage, PcParms pcp, float amount, const Pix32* colours,
               const ColorOption* options, const float* positions, const PixWorld& mixImage1,
               const PixWorld& mixImage2, float scale, ColorLoopMode loop,
               InputChannelChoice input, OutputChannelChoice output,
               unsigned char fieldRendering);
