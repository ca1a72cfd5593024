// The pixel noise renderer: seeded noise added to an image's colour
// channels (one value for all three, or one per channel), to its alpha, or
// as ink (chosen pixels painted with a colour at a random opacity and
// combined with the image by an apply mode).
//
// It reads the source (the pixels before the noise) and writes the
// destination (the same size), row by row on the calling thread. Up to two
// pixel choosers limit which pixels get noise, how strong it is, or both.
//
// The output depends only on the arguments. The constructor seeds the
// generator once and draws, for each row of a noise grid, the seeds of that
// row's sequences (RandomSequences.h); every destination row reseeds from
// those tables. The grid is the image size of a full-size render; a smaller
// render passes the full-size grid and the renderer samples it every
// rowStep rows and columnStep columns, so a preview shows a subsample of the
// full-size pattern.
//
// One renderer per frame, built on the stack: construct (ready or not), run
// the render operation of the form built, destroy.
#pragma once

#include <cstdint>

#include "PixWorld.h"
#include "PixelApplyModes.h"

class PixelChooser;

// What the active choosers limit (one byte).
enum NoisePixelChooserOption : uint8_t {
  kNoiseChoosersLimitBoth = 0,      // which pixels get noise and how strong it is
  kNoiseChoosersLimitStrength = 1,  // how strong only
  kNoiseChoosersLimitPixels = 2     // which pixels only; other values: neither
};

// Which way the alpha noise goes (one byte); other values write no row.
enum NoiseMode : uint8_t { kNoiseSubtract = 0, kNoiseAdd = 1, kNoiseBothWays = 2 };

// The tables and settings of a noise render. No virtual operations; the
// renderer is PixelNoise.
class Noise {
 public:
  Noise(const Noise&) = delete;
  Noise& operator=(const Noise&) = delete;

  const PixWorld& source;       // read only
  const PixWorld& destination;  // the same box, written
  PixelChooser* choosers[2]{};
  int32_t chooserCount{};
  int32_t activeChoosers{};       // choosers that do not select everything
  int32_t lastActiveChooser{-1};  // index, -1 when none
  float density{};                // 0.0 to 1.0: the share of pixels noised
  uint32_t seed{};
  int32_t redAmount{};  // levels (RGB form)
  int32_t greenAmount{};
  int32_t blueAmount{};
  int32_t alphaAmount{};  // levels (alpha form)
  int32_t alphaOffset{};
  int32_t minimumOpacity{};  // 0..256 (ink form)
  int32_t maximumOpacity{};
  int32_t opacitySpan{};
  PixelApplyMode applyMode{};  // ink form
  Pix32 inkColour{};           // ink form; opaque black in the others
  NoisePixelChooserOption chooserOption{};
  bool locked{};  // RGB form: one value for all three channels
  bool clip{};    // RGB form: held in 0..255, else modulo 256
  int32_t gridColumns{};
  int32_t gridRows{};
  int32_t width{};  // the destination's box
  int32_t height{};
  int32_t rowStep{};     // gridRows / height (1 at full size)
  int32_t columnStep{};  // gridColumns / width
  // Seeds per grid row. RGB: flag, red, green, blue and their jitter
  // tables; alpha and ink: flag, value and their jitter tables; the others
  // stay null.
  int32_t* flagSeeds{};
  int32_t* redSeeds{};
  int32_t* greenSeeds{};
  int32_t* blueSeeds{};
  int32_t* valueSeeds{};
  int32_t* flagJitterSeeds{};
  int32_t* redJitterSeeds{};
  int32_t* greenJitterSeeds{};
  int32_t* blueJitterSeeds{};
  int32_t* valueJitterSeeds{};
  bool ready{};                // set last by a constructor that got everything
  int32_t densityThreshold{};  // trunc((1 - density) x 32768)
  NoiseMode noiseMode{};       // alpha form
  bool flagByChooser{};
  bool scaleByChooser{};
  PixWorld inkImage;  // ink form: shares the caller's pixels
  bool useInkImage{};
  bool anyChooserActive{};
  int32_t jitter{};  // strength of the second random layer; 0 = none

 protected:
  // The three forms; PixelNoise passes the jitter on as trunc(jitter x 100).
  Noise(const PixWorld& source, const PixWorld& destination, float density, float redAmount,
        float greenAmount, float blueAmount, bool locked, bool clip, uint32_t seed,
        int32_t gridRows, int32_t gridColumns, PixelChooser** choosers, int32_t chooserCount,
        NoisePixelChooserOption option, int32_t jitter, uint32_t secondSeed);
  Noise(const PixWorld& source, const PixWorld& destination, float density, float alphaAmount,
        float alphaOffset, NoiseMode mode, uint32_t seed, int32_t gridRows, int32_t gridColumns,
        PixelChooser** choosers, int32_t chooserCount, NoisePixelChooserOption option,
        int32_t jitter, uint32_t secondSeed);
  Noise(const PixWorld& source, const PixWorld& destination, float density, Pix32 inkColour,
        bool useInkImage, const PixWorld& inkImage, uint32_t minimumOpacity,
        uint32_t maximumOpacity, PixelApplyMode mode, uint32_t seed, int32_t gridRows,
        int32_t gridColumns, PixelChooser** choosers, int32_t chooserCount,
        NoisePixelChooserOption option, int32_t jitter, uint32_t secondSeed);
  ~Noise();

  // Frees every table (null ones too) and clears ready.
  void CleanUp();

  enum Form : uint8_t { kRGBForm, kAlphaForm, kInkForm };
  Form form;
  bool chooserActive[2]{};  // the choosers of the list that count as active

 private:
  // The choosers, their maps, the box and the grid; false when a map
  // cannot be had.
  bool Start(PixelChooser** list, int32_t count, int32_t gridRowsIn, int32_t gridColumnsIn);
  // The tables, the seeds, the threshold and the steps; sets ready.
  void Finish(uint32_t secondSeed);
};

// The renderer. Each render operation writes every destination row (an
// alpha noise mode above 2 writes none), or copies the source when there is
// nothing to add, or writes nothing when its line buffers cannot be had or
// the images do not cover the destination's box. Each answers false only
// for want of memory (the renderer is not ready, or its line buffers cannot
// be had), so that the slot can say so.
class PixelNoise : public Noise {
 public:
  // RGB form: red, green and blue noise with the three amounts (levels).
  PixelNoise(const PixWorld& source, const PixWorld& destination, float density, float redAmount,
             float greenAmount, float blueAmount, bool locked, bool clip, uint32_t seed,
             int32_t gridRows, int32_t gridColumns, PixelChooser** choosers, int32_t chooserCount,
             NoisePixelChooserOption option, float jitter, uint32_t secondSeed);
  // Alpha form.
  PixelNoise(const PixWorld& source, const PixWorld& destination, float density, float alphaAmount,
             float alphaOffset, NoiseMode mode, uint32_t seed, int32_t gridRows,
             int32_t gridColumns, PixelChooser** choosers, int32_t chooserCount,
             NoisePixelChooserOption option, float jitter, uint32_t secondSeed);
  // Ink form: opacities 0..256; with useInkImage the ink comes from the ink
  // image (which must cover the destination's rows and columns) instead of
  // the colour.
  PixelNoise(const PixWorld& source, const PixWorld& destination, float density, Pix32 inkColour,
             bool useInkImage, const PixWorld& inkImage, uint32_t minimumOpacity,
             uint32_t maximumOpacity, PixelApplyMode mode, uint32_t seed, int32_t gridRows,
             int32_t gridColumns, PixelChooser** choosers, int32_t chooserCount,
             NoisePixelChooserOption option, float jitter, uint32_t secondSeed);
  ~PixelNoise();

  bool IsReady() const { return ready; }

  bool RenderRGB();
  bool RenderAlpha();
  bool RenderInk();

 private:
  struct Lines;
  // How the common frame ended.
  enum class Start : uint8_t { kRows, kDone, kNoMemory };
  // The common frame: kDone when the render is over (copied, or nothing to
  // do), kNoMemory when a line buffer cannot be had; otherwise (kRows) the
  // line buffers are made.
  Start Begin(Lines& lines, bool nothingToAdd, int32_t valueArrays);
  bool FlagsUsed() const;
  void LineFlagRandomSequence(Lines& lines, int32_t s, int32_t row);
  void LineRandomSequence(int32_t* values, int32_t seed, int32_t jitterSeed);
  void LineSignedRandomSequence(int32_t* values, int32_t seed, int32_t jitterSeed);
  void ScaleLine(int32_t* values, int32_t row);
  void LineOpacity(int32_t* values) const;
  void MakeRGBNoiseLine(const Pix32* src, Pix32* dst, const Lines& lines, const uint8_t* flags);
  void MakeRGBLockedNoiseLine(const Pix32* src, Pix32* dst, const Lines& lines,
                              const uint8_t* flags);
  void MakeAlphaNoiseLine(const Pix32* src, Pix32* dst, const int32_t* values,
                          const uint8_t* flags);
  void MakeInkNoiseLine(const Pix32* src, Pix32* dst, int32_t row, const uint8_t* flags);
};

// The noise grid of a slot: the rows and columns of the full-size render
// whose pattern an image of imageWidth x imageHeight shows. The scale is
// renderedWidth / nominalWidth in single precision, taken as 1.0 unless it
// is below 1.0 (a quotient that is no number counts as not below); a scale
// of 0 or less, or a grid above 32767 rows or columns, is also 1.0. Each
// size is the image's divided by the scale in double precision, truncated.
void NoiseGridSize(float nominalWidth, int32_t renderedWidth, int32_t imageWidth,
                   int32_t imageHeight, int32_t& gridRows, int32_t& gridColumns);

// ---- The line makers. n pixels; flags null: every pixel is noised, else
// a pixel whose flag is 0 gets the source pixel.
namespace NoiseLines {
// Each colour channel becomes source + ((amount x value) >> 14) (shifts
// rounding toward minus infinity), held in 0..255 with clip, else modulo
// 256; the alpha stays. A locked line passes the red values three times.
void RGBNoiseLine(const Pix32* source, Pix32* destination, int32_t n, const int32_t* red,
                  const int32_t* green, const int32_t* blue, int32_t redAmount, int32_t greenAmount,
                  int32_t blueAmount, bool clip, const uint8_t* flags);
// The alpha becomes alpha + ((v x amount) >> 14) + offset held in 0..255,
// v the value (its negative with subtract); the colours stay.
void AlphaNoiseLine(const Pix32* source, Pix32* destination, int32_t n, const int32_t* values,
                    int32_t amount, int32_t offset, bool subtract, const uint8_t* flags);
}  // namespace NoiseLines

// The same one pixel at a time: the reference of the vector forms.
namespace ScalarNoiseLines {
void RGBNoiseLine(const Pix32* source, Pix32* destination, int32_t n, const int32_t* red,
                  const int32_t* green, const int32_t* blue, int32_t redAmount, int32_t greenAmount,
                  int32_t blueAmount, bool clip, const uint8_t* flags);
void AlphaNoiseLine(const Pix32* source, Pix32* destination, int32_t n, const int32_t* values,
                    int32_t amount, int32_t offset, bool subtract, const uint8_t* flags);
}  // namespace ScalarNoiseLines
