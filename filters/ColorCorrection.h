// The image back ends of the lookup-table colour filters. Each builds a pixel
// chooser from the settings and the source, a PixelFilter, fills its tables
// with one builder and lets one driver walk the image on the calling thread:
// the blend driver when the chooser is soft or amount > 0, else the direct
// one. Source, destination and selection image have one size (the filters
// pass one image three times, or a copy of it as the source). amount is
// 0..100, the share of the source mixed back. When the chooser or the filter
// cannot get its memory, nothing is written and nothing is shown.
#pragma once

#include "PcParms.h"
#include "PixWorld.h"
#include "PixelFilters.h"

class RenderServices;

// Kind 10. Output choice 8 acts on alpha only, 7 gives the difference from
// the source, 1 to 6 restore the channels they exclude.
void BrightnessContrast(RenderServices* host, const PixWorld& source, const PixWorld& destination,
                        const PixWorld& selection, PcParms settings, float amount,
                        float brightness, float contrast, OutputChannelChoice choice,
                        unsigned char fieldRendering);

// Kind 14: levels inLow..inHigh with gamma into outLow..outHigh; output
// choices as BrightnessContrast.
void LevelsGamma(RenderServices* host, const PixWorld& source, const PixWorld& destination,
                 const PixWorld& selection, PcParms settings, float amount, float inLow,
                 float inHigh, float gamma, float outLow, float outHigh,
                 OutputChannelChoice choice, unsigned char fieldRendering);

// Kind 11: a gain per channel (modes 0 and 1) or an offset per channel
// (mode 2, each truncated to an integer). Other modes leave the colours.
void ColorCorrect(RenderServices* host, const PixWorld& source, const PixWorld& destination,
                  const PixWorld& selection, PcParms settings, float amount, float red,
                  float green, float blue, ColorCorrectionMode mode,
                  unsigned char fieldRendering);

// Kind 12: a gradient from colour1 toward colour2 indexed by the input
// channel. Output choice 8 acts as 0.
void Tint(RenderServices* host, const PixWorld& source, const PixWorld& destination,
          const PixWorld& selection, PcParms settings, float amount, Pix32 colour1,
          Pix32 colour2, float repeat, ColorLoopMode loop, InputChannelChoice input,
          OutputChannelChoice choice, unsigned char fieldRendering);

// Kind 13: colour1 at 0, colour2 at the middle, colour3 at 256.
void Tritone(RenderServices* host, const PixWorld& source, const PixWorld& destination,
             const PixWorld& selection, PcParms settings, float amount, Pix32 colour1,
             Pix32 colour2, Pix32 colour3, float middle, float repeat, ColorLoopMode loop,
             InputChannelChoice input, OutputChannelChoice choice,
             unsigned char fieldRendering);

// Kind 8: brightness and contrast into outLow..outHigh.
void BrightnessContrastLevels(RenderServices* host, const PixWorld& source, const PixWorld& destination,
                              const PixWorld& selection, PcParms settings, float amount,
                              float brightness, float contrast, float outLow, float outHigh,
                              unsigned char fieldRendering);
