// The lookup-table colour engine under the colour filters.
//
// A back end builds a PixelChooser for its image, a PixelFilter on its stack,
// fills the filter's three 256-entry tables for the frame and calls one
// driver. A driver walks the rows of the destination once, top to bottom,
// computes each filtered pixel from the tables (or from a line routine of the
// kind or of a subclass), keeps the change to the pixels the chooser selects,
// mixes a share of the source back in (the amount) and writes the
// destination. Source, destination and selection image (whose pixels feed a
// selection by pixel property) have one size; the destination is often the
// source itself.
//
// Everything runs on the calling thread: the engine submits no jobs, and the
// filter and its chooser belong to one back-end call. No operation throws.
#pragma once

#include <cstdint>

#include "PixWorld.h"
#include "PixelChooser.h"

class ChannelMixer;
class RenderServices;

// Which channel of a source pixel indexes the tables in LookupLine(source,
// destination) and DoLookup3; luma is (77 R + 150 G + 29 B) >> 8. Any other
// value leaves the destination row unwritten.
enum InputChannelChoice : unsigned char {
  kInputLuma = 0,
  kInputRed = 1,
  kInputGreen = 2,
  kInputBlue = 3,
  kInputInverseLuma = 4,
  kInputInverseRed = 5,
  kInputInverseGreen = 6,
  kInputInverseBlue = 7,
};

// Which channels a colour back end finally changes; the channel restore of
// ChannelMixer puts the source's values back into the others.
enum OutputChannelChoice : unsigned char {
  kOutputRGB = 0,         // red, green and blue filtered
  kOutputRed = 1,         // red only (green and blue restored)
  kOutputGreen = 2,       // green only
  kOutputBlue = 3,        // blue only
  kOutputRedGreen = 4,    // blue restored
  kOutputRedBlue = 5,     // green restored
  kOutputGreenBlue = 6,   // red restored
  kOutputDifference = 7,  // every pixel filtered, then |source - filtered|, then the selection
  kOutputAlpha = 8,       // alpha only (where the back end supports it)
};

// How a repeated gradient index wraps in the tint and tritone tables: back and
// forth (period 512), wrap around (period 256); any other value no wrapping.
enum ColorLoopMode : unsigned char { kLoopBackAndForth = 0, kLoopWrap = 1 };

// The per-channel correction of ColorCorrect: value x k, 255 - (255 - value)
// / k, value + an integer. Other values build no table.
enum ColorCorrectionMode : unsigned char { kCorrectGain = 0, kCorrectInverseGain = 1,
                                           kCorrectOffset = 2 };

class PixelFilter {
 public:
  // Each keeps the three worlds' addresses (no pixels are copied) and the
  // chooser, copies the chooser's field-rendering flag and allocates the line
  // buffer of the source's width; ready is 0 when it cannot be had. The
  // tables start as the identity.
  PixelFilter(const PixWorld& source, const PixWorld& destination, const PixWorld& selectionWorld,
              float amount, int16_t kind, PixelChooser& chooser, unsigned char alphaOnly);
  // With the channel that indexes the tables (tint, tritone, multitone).
  PixelFilter(const PixWorld& source, const PixWorld& destination, const PixWorld& selectionWorld,
              float amount, int16_t kind, PixelChooser& chooser, unsigned char alphaOnly,
              InputChannelChoice inputChoice);
  // With a work image (the channel blur): ready also needs workWorld. The
  // vertical extent is halved when the chooser renders fields. The engine
  // reads neither.
  PixelFilter(const PixWorld& source, const PixWorld& destination, const PixWorld& selectionWorld,
              float amount, int16_t kind, PixelChooser& chooser, unsigned char alphaOnly,
              PixWorld* workWorld, int32_t workExtentH, int32_t workExtentV);
  virtual ~PixelFilter();
  PixelFilter(const PixelFilter&) = delete;
  // Whether the filter can run; when its line buffer could not be had, the
  // memory alert goes to the host (when there is one) and the step is left
  // out.
  bool Ready(RenderServices* host) const;
  PixelFilter& operator=(const PixelFilter&) = delete;

  // ---- Line routines (rows are first pixels of image rows)
  // Fills width pixels of line from source row `row`. Empty here; kinds 1000
  // and 1003 use it.
  virtual void LookupLine(const Pix32* source, Pix32* line, int32_t row);
  // destination = (table 0, 1, 2 at the inputChoice index of the source
  // pixel, source alpha) for the row; nothing for an unknown choice.
  virtual void LookupLine(const Pix32* source, Pix32* destination);
  // Fills the line of kind 18, whose alpha then goes through table 0. Empty
  // here.
  virtual void MakeAlphaLine(const Pix32* source, Pix32* line, int32_t row);
  // Mixes lineBuffer into the destination row by the chooser's weights
  // (0..256): s + (((L - s) x w) >> 8) per byte, s the source byte.
  virtual void BlendLine(const Pix32* source, Pix32* destination);
  // destination = lineBuffer where the chooser's flag is set, else the
  // source pixel.
  virtual void FlagLine(const Pix32* source, Pix32* destination);
  // Whether the kind's filtered line may be made straight into the
  // destination row when every pixel takes it whole: the line routine writes
  // every pixel of its line from the same pixel of the source alone, so the
  // two may be one row. The drivers then skip the line buffer.
  virtual bool LineInPlace() const;

  // ---- Drivers; the host is polled for progress before every 64th row
  // (row 0 included) and a non-zero answer leaves the rest as it was.
  // A selected pixel gets red, green, blue through table 0, alpha copied.
  void DoRGBLookup(RenderServices* host);
  // Red through table 0, green through 1, blue through 2, alpha copied.
  void DoRGBLookup3(RenderServices* host);
  // Alpha through table 0; the destination's colours are not written.
  void DoAlphaLookup(RenderServices* host);
  // Red, green, blue = tables 0, 1, 2 at the inputChoice index, alpha copied.
  void DoLookup3(RenderServices* host);
  // The kind's filtered line, laid in by the chooser's flags.
  void DoitnoBlend(RenderServices* host);
  // The kind's filtered line, mixed in by the chooser's weights scaled by
  // 256 - trunc(amount x 2.56).
  void DoitBlend(RenderServices* host);

  // ---- Table builders (ColorLookups.cpp)
  // Table 0: brightness a gain (101 + b) / (101 - b), contrast a slope
  // around 128 (100: a step at 128).
  void MakeBCLookup(float brightness, float contrast);
  // Table 0: the same mapped into outLow..outHigh.
  void MakeMultiLookup(float brightness, float contrast, float outLow, float outHigh);
  // Table 0: levels inLow..inHigh with gamma into outLow..outHigh.
  void MakeLGLookup(float inLow, float inHigh, float gamma, float outLow, float outHigh);
  // Tables 0, 1, 2 (modes 0 and 1 only) from each channel's gain.
  void MakeCCLookup(float red, float green, float blue, ColorCorrectionMode mode);
  // Tables 0, 1, 2: a gradient from colour1 toward colour2.
  void MakeTintLookup(const Pix32& colour1, const Pix32& colour2, float repeat, ColorLoopMode loop);
  // Tables 0, 1, 2: colour1 at 0, colour2 at middle, colour3 at 256.
  void MakeTritoneLookup(const Pix32& colour1, const Pix32& colour2, const Pix32& colour3,
                         float middle, float repeat, ColorLoopMode loop);
  // 2 raised to x x 3/255 (1 for x = 0): 255 gives 8, -255 gives 1/8.
  static float ChannelGain(float x);

  // ---- State (the back ends and the subclasses read and set it)
  ChannelMixer* mixer{};  // set by the channel shift before it drives kind 16
  int32_t width{};
  int32_t height{};
  uint8_t tables[3][256]{};  // red, green, blue; kinds with one table use table 0
  InputChannelChoice inputChoice{kInputLuma};
  const PixWorld* source{};
  const PixWorld* destination{};
  Pix32* lineBuffer{};  // width pixels, owned
  PixelChooser* chooser{};
  unsigned char alphaOnly{};  // kinds 8, 10, 14: table 0 acts on alpha
  unsigned char ready{};
  const PixWorld* selectionWorld{};
  PixWorld* workWorld{};
  int32_t workExtentH{};
  int32_t workExtentV{};
  float amount{};
  int16_t kind{};
  ColorCorrectionMode correctionMode{kCorrectGain};  // kind 11: 2 adds offsets
  unsigned char ignoreChooser{};  // every pixel counts as selected
  unsigned char fieldRendering{};
  int32_t offsets[4]{};  // blue, green, red, alpha (kind 11, correction mode 2)

 private:
  void Construct(const PixWorld& inSource, const PixWorld& inDestination,
                 const PixWorld& inSelection, float inAmount, int16_t inKind,
                 PixelChooser& inChooser, unsigned char inAlphaOnly);
  // Fills `line` (lineBuffer, or the destination row where LineInPlace)
  // from the source row by the kind.
  void MakeFilteredLine(const Pix32* source, int32_t row, Pix32* line);
  // Kind 2, whose destination already holds the filtered image.
  void FlagFilteredLine(const Pix32* source, Pix32* destination);
  void BlendFilteredLine(const Pix32* source, Pix32* destination);

  // The three worlds have pixels and the destination's rows can be read
  // from the source and the selection image, at the filter's width.
  bool CanWalk() const;
  // Walks the destination's rows with the progress poll: row(source row,
  // destination row, selection row, y).
  template <typename Row>
  void WalkRows(RenderServices* host, Row row);
  // Where every pixel takes its filtered line whole: the lines made straight
  // into the destination rows when the kind's line routine allows it
  // (LineInPlace; not kind 2). Answers whether it walked the rows.
  bool WalkLinesInPlace(RenderServices* host);
  // The four direct drivers: look(source row, destination row, flags or
  // null when every pixel is selected).
  template <typename Look>
  void DirectDriver(RenderServices* host, bool rowsOnlyWhenGeometric, Look look);

  // Set by a driver while every flag of every row is 1 (flag drivers) or
  // every weight 256 (the blend driver): the base line routines then copy.
  bool mEverySelected{};

  // The tables as parts of a pixel value 0xAARRGGBB, made by each driver
  // before its rows (the tables do not change while it runs), so that a
  // pixel costs three look-ups and no byte stores, or one look-up at one
  // index.
  struct PackedTables {
    uint32_t one[3][256];    // table 0 at the red, green and blue places
    uint32_t three[3][256];  // tables 0, 1, 2 at the red, green and blue places
    uint32_t at[256];        // tables 0, 1, 2 together, at one index
  };
  PackedTables mPacked{};
  bool mPackedReady{};
  void PackTables();
};
