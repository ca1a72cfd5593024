// The apply modes: the ways a computed layer of pixels (a blurred copy, a
// noise pattern, a light colour, a filtered image) is combined with the
// pixels under it, one row at a time.
//
// base: the pixel underneath, only read. layer: the computed pixel, read and
// then overwritten with the result. For one colour channel (blue, green,
// red) b and l are the base and layer bytes. Unless a mode says otherwise
// the alpha byte is the layer's. Y(p) = 77 R + 150 G + 29 B, the luminance
// sum before the shift by 8 (0..65280).
//
// A weight, level or mix runs from 0 (the base) to 256 (the full result); a
// colour channel is mixed as b + (((r - b) x w) >> 8) with an arithmetic
// shift. The line forms hold weights, mixes and amounts outside 0..256 at
// the nearer end (above 256 nothing is mixed, below 0 gives the base).
//
// Threads: the line forms touch only the rows and arrays they are given (the
// colour forms also write the limited level back into the caller's array),
// so line jobs call them on different rows at once. PixMapApply runs on the
// calling thread.
#pragma once

#include <cstdint>

#include "Pixel.h"

class BankQueue;
class PixelChooser;
class PixWorld;
class ProcessMap;

enum PixelApplyMode : uint8_t {
  kApplyNone = 0,              // r = l
  kApplyLighten = 1,           // max(b, l)
  kApplyDarken = 2,            // min(b, l)
  kApplyMultiply = 3,          // (b x l) >> 8
  kApplyScreen = 4,            // 255 - (255 - b)(255 - l) / 255
  kApplyDifference = 5,        // abs(b - l)
  kApplyLighterPixel = 6,      // the whole base pixel when Y(l) < Y(b)
  kApplyDarkerPixel = 7,       // the whole base pixel when Y(b) < Y(l)
  kApplyMultiplyFour = 8,      // min(255, (b x l) >> 6)
  kApplyScreenTwice = 9,       // 255 - min(255, 2 (255 - b)(255 - l) / 255)
  kApplyDifferenceTwice = 10,  // min(255, 2 abs(b - l))
  kApplyDifferenceFour = 11,   // min(255, 4 abs(b - l))
  kApplyAdd = 12,              // min(255, b + l)
  kApplySubtractWrap = 13,     // (l - b) mod 256
  kApplyOverlay = 14,          // multiply or screen, the base decides
  kApplySoftLight = 15,        // b + (255 - b)(l - 128) b / 32768
  kApplyHardLight = 16,        // toward multiply (l <= 128) or screen, the layer decides
  kApplyHue = 17,              // the base with the layer's hue
  kApplySaturation = 18,       // the base with the layer's saturation
  kApplyLightness = 19,        // the layer with the base's lightness
  kApplyColour = 20,           // the base with the layer's lightness
  kApplyAlphaDown = 21,        // colour forms: alpha lowered by the level; else as 0
  kApplyAlphaUp = 22,          // colour forms: alpha raised by the level; else as 0
  kApplyNearerGrey = 23,       // per channel, the value nearer to 128
  kApplyFartherPixel = 24,     // the whole pixel whose Y (unshifted) is farther from 128
  kApplySharpen = 25,          // max(0, b - l); the fixed-mix form sharpens
  kApplyLayerMinusBase = 26,   // max(0, l - b)
  kApplyFartherGrey = 27,      // per channel, the value farther from 128
  kApplyNearerPixel = 28       // the whole pixel whose Y (unshifted) is nearer to 128
};

// The modes a light may use: 0 to 22, numbered as PixelApplyMode.
enum LightApplyMode : uint8_t { kLightApplyLast = 22 };

// What the pixel choosers of an unsharp mask limit.
enum UnSharpPixelChooserOption : uint8_t {
  kChoosersLimitAmount = 0,
  kChoosersLimitThreshold = 1,
  kChoosersLimitBoth = 2
};

// 0..22 keep their number, every other value becomes 0.
PixelApplyMode ConvertLightApplyMode(LightApplyMode mode);

// ---- The line forms. Rows of n pixels (nothing for n <= 0); weights,
// levels and flags have n entries, one per pixel. A flag that is 0 leaves
// its pixel untouched.

// Plain: the mode's result is written as it is; 0, 21, 22 and values above
// 28 leave the layer.
void ApplyPixelLine(const Pix32* base, Pix32* layer, int32_t n, PixelApplyMode mode);
// Plain with flags; 25 and 26 leave the layer too.
void ApplyPixelLine(const Pix32* base, Pix32* layer, int32_t n, PixelApplyMode mode,
                    const uint8_t* flags);
// Weighted: the result mixed back toward the base by each pixel's weight
// (the alpha is the mode's, never mixed). 0, 21, 22, 25, 26 and values above
// 28 give the plain mix b + (((l - b) x w) >> 8) of the layer over the base.
void ApplyPixelLine(const Pix32* base, Pix32* layer, int32_t n, const int32_t* weights,
                    PixelApplyMode mode);
void ApplyPixelLine(const Pix32* base, Pix32* layer, int32_t n, const int32_t* weights,
                    PixelApplyMode mode, const uint8_t* flags);
// Fixed mix: as weighted with one mix for the row; a mix of 256 runs the
// plain form. 26 is a mode here; 25 is the sharpening step of an unsharp
// mask: with k = 3 x mix each of the four bytes becomes
// ((k + 256) b - k l) >> 8, held in 0..255, and nothing is mixed.
void ApplyPixelLine(const Pix32* base, Pix32* layer, int32_t n, int32_t mix, PixelApplyMode mode);
// Fixed mix with flags: a mix of 256 runs the plain form with flags; 25 and
// 26 are the plain mix.
void ApplyPixelLine(const Pix32* base, Pix32* layer, int32_t n, int32_t mix, PixelApplyMode mode,
                    const uint8_t* flags);
// Three rows: the plain form on (base, layer), then each colour channel of
// result becomes layer + (((result - layer) x (256 - amount)) >> 8); the
// result row's alpha stays.
void ApplyPixelLine(const Pix32* base, Pix32* result, Pix32* layer, int32_t n, PixelApplyMode mode,
                    int32_t amount);
// Colour: the colour (with each pixel's own alpha) is the layer over every
// pixel of line, mixed by the pixel's level. A level of 0 leaves the pixel;
// a level above 255 becomes 256 and is written back. 21 and 22 lower or
// raise the alpha by the level and leave the colour channels; 0 and values
// above 22 mix the colour over the pixel; 1 to 20 mix the mode's result.
void ApplyPixelLine(Pix32* line, Pix32 colour, int32_t n, int32_t* levels, PixelApplyMode mode);
// The colour form with an ambient level (0..256) that darkens every pixel:
// a = (b x ambient) >> 8 is what reaches a pixel without the light. Ambient
// 256 is the colour form. Otherwise 21 and 22 are as in the colour form; a
// level of 0 leaves a; mode 0 and values above 22 give a + (((c - a) x w)
// >> 8); 1 to 20 give a + (((m - a) x w) >> 8) with m the colour form's
// result. The alpha stays.
void ApplyPixelLineAmbient(Pix32* line, Pix32 colour, int32_t n, int32_t* levels,
                           PixelApplyMode mode, int32_t ambient);

// ---- Supporting functions
// w >= 256: nothing; otherwise each colour channel of p becomes
// ref + (((p - ref) x w) >> 8). The alpha stays.
void MixPixelsRGBInPlace(Pix32* p, const Pix32& ref, int32_t w);
// Each colour channel of p becomes abs(p - q).
void ApplyPixelDifference(Pix32& p, const Pix32& q);
// Every colour channel becomes (c x ambient) >> 8 (256 leaves the line, 0
// blackens it); the alpha stays.
void MixAmbientLight(Pix32* line, int32_t n, int32_t ambient);

// ---- The threshold mix of an unsharp mask
// y held in x - t .. x + t (a negative t is taken as 0).
int32_t ChannelThreshold(int32_t x, int32_t y, int32_t t);
// Every byte of the layer (alpha too) becomes ChannelThreshold(layer, base,
// t): the base's value where the two differ by at most t, otherwise the
// layer moved toward the base by t.
void MixLineThreshold(const Pix32* base, Pix32* layer, int32_t n, int32_t t);
// With a threshold per pixel of (((256 - w)^3) >> 16) + t: an unselected
// pixel (w = 0) returns to the base.
void MixLineThreshold(const Pix32* base, Pix32* layer, int32_t n, int32_t t,
                      const int32_t* weights);
// With u = ((256 - w1) x (256 - w2)) >> 8 in place of 256 - w.
void MixLineThreshold(const Pix32* base, Pix32* layer, int32_t n, int32_t t,
                      const int32_t* weights1, const int32_t* weights2);
// MixLineThreshold over the rows both images have, each walked in its own
// row order.
void MixPixMapsThreshold(const PixWorld& base, const PixWorld& layer, int32_t t, BankQueue* pool = nullptr);

// The line forms that have vector paths, one pixel at a time: the reference
// that the vector paths are held to, byte for byte.
namespace ScalarApply {
void ApplyPixelLine(const Pix32* base, Pix32* layer, int32_t n, PixelApplyMode mode);
void ApplyPixelLine(const Pix32* base, Pix32* layer, int32_t n, PixelApplyMode mode,
                    const uint8_t* flags);
void ApplyPixelLine(const Pix32* base, Pix32* layer, int32_t n, const int32_t* weights,
                    PixelApplyMode mode);
void ApplyPixelLine(const Pix32* base, Pix32* layer, int32_t n, const int32_t* weights,
                    PixelApplyMode mode, const uint8_t* flags);
void ApplyPixelLine(const Pix32* base, Pix32* layer, int32_t n, int32_t mix, PixelApplyMode mode);
void ApplyPixelLine(const Pix32* base, Pix32* layer, int32_t n, int32_t mix, PixelApplyMode mode,
                    const uint8_t* flags);
void ApplyPixelLine(const Pix32* base, Pix32* result, Pix32* layer, int32_t n, PixelApplyMode mode,
                    int32_t amount);
void ApplyPixelLine(Pix32* line, Pix32 colour, int32_t n, int32_t* levels, PixelApplyMode mode);
void ApplyPixelLineAmbient(Pix32* line, Pix32 colour, int32_t n, int32_t* levels,
                           PixelApplyMode mode, int32_t ambient);
void MixLineThreshold(const Pix32* base, Pix32* layer, int32_t n, int32_t t);
void MixLineThreshold(const Pix32* base, Pix32* layer, int32_t n, int32_t t,
                      const int32_t* weights);
void MixLineThreshold(const Pix32* base, Pix32* layer, int32_t n, int32_t t,
                      const int32_t* weights1, const int32_t* weights2);
}  // namespace ScalarApply

// ---- The whole-image driver of the blurs and the unsharp mask. Rows are
// taken from the top of each image in its own row order; `width` pixels of
// the rows both images have are processed.
class PixMapApply {
 public:
  // For the unsharp mask: applyMode 25; each active chooser (allSelected
  // clear) builds its map, which may throw std::bad_alloc.
  PixMapApply(const PixWorld& source, const PixWorld& destination, int32_t modeAmount,
              int32_t effectAmount, UnSharpPixelChooserOption option, PixelChooser** choosers,
              int32_t count);
  // For the blurs: no choosers.
  PixMapApply(const PixWorld& source, const PixWorld& destination, PixelApplyMode mode,
              int32_t modeAmount, int32_t effectAmount);
  PixMapApply(const PixMapApply&) = delete;
  PixMapApply& operator=(const PixMapApply&) = delete;

  // Combines the destination (the layer) with the source (the base) by
  // applyMode and the two amounts. False, with the destination unchanged,
  // when its work row cannot be had.
  bool Apply(BankQueue* pool = nullptr);
  // The destination holds the blurred source: sharpens the source by it
  // with the choosers limiting the amount, the threshold or both.
  bool ApplyUnSharpMask(BankQueue* pool = nullptr);
  // The unsharp mask written back into the source (a slot that sharpens in
  // place), with the bytes ApplyUnSharpMask gives: columns 0 .. blurred - 1
  // of the destination hold the blurred source, and the source's own pixels
  // stand for the columns after them (columns no blur reached). Uses the
  // destination's rows as work rows.
  void SharpenIntoSource(int32_t blurred, BankQueue* pool = nullptr);

  const PixWorld* source;
  const PixWorld* destination;
  PixelApplyMode applyMode;
  int32_t modeAmount;    // how far the layer moves toward the mode's result; 25: the threshold
  int32_t effectAmount;  // how far the result moves from the source; 25: the strength
  PixelChooser** choosers;
  int32_t chooserCount;
  int32_t activeChoosers;
  int32_t lastActiveChooser;  // -1 when there is none
  UnSharpPixelChooserOption chooserOption;
  bool choosersLimitAmount;
  bool choosersLimitThreshold;
  int32_t width;

 private:
  // The sharpening step of row `row` with the strength scaled by the map
  // weights of the choosers.
  void UnSharpMaskLinePixelChoosers(const Pix32* base, Pix32* layer, int32_t row);
  // The unsharp mask of row r: the source row s sharpened by the blurred
  // row d, into d.
  void UnSharpRow(const Pix32* s, Pix32* d, int32_t r);
  // The rows and columns both images have, and the maps that limit the
  // unsharp mask: those of the first two choosers whose map covers them (a
  // chooser without a map, mode 0 or 99, limits nothing).
  int32_t Rows() const;
  int32_t Columns() const;
  void PickMaps();
  const ProcessMap* mMaps[2];
  int32_t mMapCount;
};
