// The blurs built on the convolution lab: the Gaussian blur (two passes of a
// bell-curve kernel), the spread blur (the same with the weight moved outward
// and a final mix), the directional blur (the bell thinned into echoes and
// laid along an angle through the two-dimensional engine) and the unsharp
// mask (a box blur the source is sharpened by).
//
// Each is made on the stack for one frame; the caller tests valid, calls
// Render once and lets it go. The area is the part of the image the caller
// wants blurred, in the image's coordinates (0, 0 at the top left); source
// and destination are images of the same size. They may be one image for
// the Gaussian and the spread blur when nothing after the passes reads the
// source (no threshold, an apply step that changes nothing: the passes read
// the whole source before they write) and for the unsharp mask (see its
// Render); never for the directional blur, whose pass reads the source as
// it writes. Radii are the bell's standard deviation in pixels.
#pragma once

#include <cstdint>

#include "Convolution.h"
#include "PixelApplyModes.h"

class PixelChooser;
class TwoDConvolution;

class GaussianBlur : public ConvolutionLab {
 public:
  // Both kernels from the radii (the vertical one halved with fields),
  // quantised to multiples of quantum; with stepped, a stepped engine for
  // each direction whose radius is not 0 (none when one cannot be made).
  GaussianBlur(RenderServices* host, const PixWorld& source, const PixWorld& destination,
               float horizontalRadius, float verticalRadius, int32_t quantum, bool fields,
               ShortRect area, bool stepped);
  ~GaussianBlur() override;

  // Horizontal pass into a work image, vertical pass into the destination;
  // on a pool over the whole image, when neither pass is stopped, the
  // horizontal pass into the destination and the vertical pass there in
  // place (the same bytes, no work image).
  void Render();

  float cutoff;
  uint8_t stepped;
  float scale;
  SteppedConvolution* horizontalEngine;
  SteppedConvolution* verticalEngine;
  int32_t quantum;

 protected:
  void MakeKernel(ConvolutionKernel& kernel, float radius, float stretch);
};

class SpreadBlur : public ConvolutionLab {
 public:
  // As GaussianBlur's, but quantised into 100 / quantum levels of the curve
  // itself, the curve moved outward by the stretch first, and the mode left
  // at both passes. A table (four values) is only rescaled to 100, and no
  // kernel is built from it.
  SpreadBlur(RenderServices* host, const PixWorld& source, const PixWorld& destination,
             float horizontalRadius, float verticalRadius, int32_t quantum, bool fields,
             ShortRect area, int32_t* table, PixelApplyMode applyMode, int32_t amount,
             float stretch, bool stepped, int32_t threshold, ConvolutionAlphaQuality quality);
  ~SpreadBlur() override;

  // The passes as GaussianBlur's, the threshold mix, then the blurred layer
  // applied onto the source by the apply mode and amount.
  void Render();

  int32_t* table;
  float cutoff;
  uint8_t stepped;
  float scale;
  SteppedConvolution* horizontalEngine;
  SteppedConvolution* verticalEngine;
  int32_t quantum;
  PixelApplyMode spreadApplyMode;
  int32_t amount;
  uint8_t hasTable;
  int32_t threshold;

 protected:
  void MakeKernel(ConvolutionKernel& kernel, float radius, float stretch);
  // The final mix of Render.
  void Finish();
};

class DirectionalBlur : public SpreadBlur {
 public:
  // The bell of the length (spread by the stretch), thinned to every
  // spacing-th tap (a fractional spacing blends two thinnings), laid along
  // the angle (degrees) through a two-dimensional engine; trailing: the
  // kernel lies behind the pixel. Invalid when the bell has fewer than 2
  // taps or the engine cannot be had.
  DirectionalBlur(RenderServices* host, const PixWorld& source, const PixWorld& destination, float length,
                  float angle, float stretch, bool fields, PixelApplyMode applyMode,
                  int32_t amount, bool trailing, ShortRect area, float spacing, int32_t threshold,
                  ConvolutionAlphaQuality quality);
  ~DirectionalBlur() override;

  // The engine's pass, the threshold mix, the apply-mode mix. Callers test
  // valid first.
  void Render();

  int32_t directionalThreshold;
  TwoDConvolution* engine;  // the lab's two-dimensional engine (owned there)
};

class UnSharpMask : public ConvolutionLab {
 public:
  // A box blur (a Gaussian quantised by 100, stepped) of the radii;
  // invalid, with the memory alert, when it cannot be had.
  UnSharpMask(RenderServices* host, const PixWorld& source, const PixWorld& destination,
              float horizontalRadius, float verticalRadius, bool fields, ShortRect area,
              int32_t firstAmount, int32_t secondAmount, UnSharpPixelChooserOption option,
              PixelChooser** choosers, int32_t chooserCount);
  ~UnSharpMask() override;

  // The blur into the destination, then the source sharpened by it through
  // the choosers. When the choosers' maps cannot be had: the memory alert
  // and the source copied.
  //
  // Made with the source as its destination, it sharpens the image in place
  // with the same bytes and no copy of it: the blur reads the whole image
  // into its work image before its down pass writes anything, the down pass
  // draws into a blurred image of its own, and the image is then sharpened
  // by that row by row, each row written back; the columns a stop leaves
  // are sharpened against themselves, as from an unblurred destination.
  // Where the down pass cannot carry it (no stepped down pass over the whole
  // image, a chooser that limits the mask), the image is copied first and
  // sharpened from the copy. No blurred image or copy: the memory alert,
  // the image unchanged.
  void Render();

  GaussianBlur* blur;
  int32_t unsharpFirstAmount;
  float unsharpSecondAmount;
  UnSharpPixelChooserOption option;
  PixelChooser** choosers;
  int32_t chooserCount;

 private:
  void RenderInPlace();
};
