// Alpha from a channel: a destination's pixels get a new alpha made from one
// channel of an alpha-source image, through a levels-and-gamma curve, limited
// to what the pixel chooser selects. Colours never change.
//
// MakeAlpha drives the lookup-table colour engine with kind 18 through
// MakeAlphaFilterRender, which makes each row's line (source colours, the
// channel's byte as alpha; the engine then passes that alpha through table 0)
// and lays it into the destination. Runs on the calling thread; the engine
// polls the host's progress every 64 rows.
#pragma once

#include <cstdint>

#include "ChannelMixer.h"
#include "PcParms.h"
#include "PixWorld.h"
#include "PixelFilters.h"

class RenderServices;

// The alpha of a pixel that the chooser leaves out.
enum AlphaInputMode : unsigned char {
  kAlphaLeftOutClear = 0,   // alpha 0
  kAlphaLeftOutOpaque = 1,  // alpha 255
  kAlphaLeftOutKeep = 2,    // its source alpha
};

class MakeAlphaFilterRender : public PixelFilter {
 public:
  // A kind-18 engine over the three worlds with the alpha source and the
  // mode. The left-out alpha is forced unless the mode is 2: 255 for mode 1,
  // else 0. The caller sets `mixer` before a driver runs.
  MakeAlphaFilterRender(const PixWorld& source, const PixWorld& destination,
                        const PixWorld& selectionWorld, float amount, PixelChooser& chooser,
                        const PixWorld& alphaSource, AlphaInputMode mode);

  // line = the source row's colours with the mixer's channel byte of the
  // alpha source's row `row` as alpha.
  void MakeAlphaLine(const Pix32* source, Pix32* line, int32_t row) override;
  // Per pixel with the chooser's weight w: the source colours; alpha
  // ((256 - w) a0 + L w) >> 8, L the line's alpha and a0 the left-out alpha
  // when forced, else the source alpha (w >= 256: L; w < 1: a0).
  void BlendLine(const Pix32* source, Pix32* destination) override;
  // Per pixel: the line pixel where the chooser's flag is set, else the
  // source pixel, its alpha the left-out alpha when forced.
  void FlagLine(const Pix32* source, Pix32* destination) override;

  const PixWorld* alphaSource{};
  AlphaInputMode inputMode{kAlphaLeftOutClear};
  unsigned char forceLeftOut{};
  uint8_t leftOutAlpha{};
};

// The row work of MakeAlphaFilterRender, four pixels at a time (the blend
// eight), and the same one pixel at a time (the reference of the fast
// forms). dst may be src.
namespace AlphaLines {
// line = src's colours with alpha[i] as alpha.
void WithAlpha(const Pix32* src, const unsigned char* alpha, Pix32* line, int32_t n);
void WithAlphaPlain(const Pix32* src, const unsigned char* alpha, Pix32* line, int32_t n);
// dst = src's colours, alpha ((256 - w) a0 + line alpha x w) >> 8 with w held
// within 0..256; a0 = leftOut when force, else src's alpha.
void Blend(const Pix32* src, const Pix32* line, Pix32* dst, const int32_t* weights, int32_t n,
           bool force, uint8_t leftOut);
void BlendPlain(const Pix32* src, const Pix32* line, Pix32* dst, const int32_t* weights,
                int32_t n, bool force, uint8_t leftOut);
// dst = line where flags[i] is not 0, else src with alpha leftOut when
// force.
void Flag(const Pix32* src, const Pix32* line, Pix32* dst, const unsigned char* flags, int32_t n,
          bool force, uint8_t leftOut);
void FlagPlain(const Pix32* src, const Pix32* line, Pix32* dst, const unsigned char* flags,
               int32_t n, bool force, uint8_t leftOut);
}  // namespace AlphaLines

// Rewrites the destination's alpha: alpha = curve[channel of the alpha
// source's pixel] (MakeLGLookup(inLow, inHigh, gamma, outLow, outHigh))
// where the chooser (built from chooserImage) selects, the left-out alpha of
// the mode elsewhere, blended by a soft chooser's weights and by amount
// (0..100, the share of the source mixed back). Colours come from the
// source. The worlds may all be one image. Nothing is written when the
// chooser, the engine's line or the mixer's rows cannot be had (no alert), or
// when the alpha source has fewer rows or columns than the destination.
void MakeAlpha(RenderServices* host, const PixWorld& source, const PixWorld& alphaSource,
               AlphaInputMode mode, const PixWorld& destination, const PixWorld& chooserImage,
               PcParms settings, float amount, float inLow, float inHigh, float gamma,
               float outLow, float outHigh, ChannelFrom channel, unsigned char fieldRendering);
