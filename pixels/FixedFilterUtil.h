// The grid of every fixed-point distortion (ripple, wave, bulge, the
// particle mesh, the sphere and cylinder shapes) and the operations that
// tame it before it is resampled.
//
// A FixedDistortionMap holds, for each corner of each destination pixel,
// the 24.8 source point (256 = one pixel) that lands there: (rows + 1) x
// (columns + 1) points, corner row 0 at the top. A displacement is a point
// minus the identity point of its corner (v = line x 256, h = column x 256);
// every fading operation scales the displacement and adds the identity
// back, so a weight that removes it restores the identity exactly.
//
// Threads: building, pinning and fading run on the calling thread before
// the line jobs start; the jobs only read the map and may set `cancelled`.
#pragma once

#include <atomic>
#include <cstdint>

#include "FilterUtil.h"
#include "SafeConvert.h"
#include "Vectors.h"

class BankQueue;
class PixelChooser;
class ProcessMap;

// Edge pinning chosen by a filter's option: which one-axis mode the rows
// and the columns take.
//   mode  rows  columns  pinned
//   0     0     0        nothing
//   1     1     1        all four edges
//   2     2     2        the centre row and the centre column
//   4     0     3        the left edge
//   5     3     0        the top edge
//   6     0     4        the right edge
//   7     4     0        the bottom edge
//   9     0     1        the left and right edges
//   10    1     0        the top and bottom edges
// Any other value pins nothing.
typedef uint8_t PinMode;
enum : PinMode {
  kPinNone = 0,
  kPinAllEdges = 1,
  kPinCentre = 2,
  kPinLeft = 4,
  kPinTop = 5,
  kPinRight = 6,
  kPinBottom = 7,
  kPinLeftRight = 9,
  kPinTopBottom = 10,
};

// Pinning along one axis: 0 none, 1 both ends, 2 the centre, 3 the start
// (index 0: top or left), 4 the end (last index: bottom or right).
typedef uint8_t OneDPinMode;
enum : OneDPinMode {
  kPinAxisNone = 0,
  kPinAxisBothEnds = 1,
  kPinAxisCentre = 2,
  kPinAxisStart = 3,
  kPinAxisEnd = 4,
};

// The ramp of a pinned axis: rises linearly from 0 at the pinned index to
// the knee (ratio x distance), then eases quadratically to exactly 1 at
// `distance`; value and slope are continuous at the knee.
struct PinRatioCalc {
  float distance;
  float knee;
  float slope;
  float curve;

  // The ratio is held within 0.01..0.99. A distance that is not above 0
  // (or not finite) makes a step: 0 at the pinned index, 1 beyond.
  PinRatioCalc(float distance, float ratio);

  // The 16-bit weight at k indices from the pinned index: 0 for k <= 0,
  // else the ramp (past the distance the quadratic goes on falling) times
  // 65536, truncated and held within 0..65535.
  int32_t Weight(float k) const;
};

// Per-axis pinning weights for one render: 65535 lets a displacement
// through, 0 pins the corner to its identity point.
class DistortionEdgePin {
 public:
  // Weights for a destination of `rows` x `columns` pixels: rows + 1 row
  // weights and columns + 1 column weights, filled by the mode's one-axis
  // modes; extent is the share of each axis over which the pinning relaxes.
  // valid is 0 when either array could not be had (both are then null).
  DistortionEdgePin(PinMode mode, int32_t rows, int32_t columns, float extent);
  virtual ~DistortionEdgePin();
  DistortionEdgePin(const DistortionEdgePin&) = delete;
  DistortionEdgePin& operator=(const DistortionEdgePin&) = delete;

  // The row and column modes of a PinMode (no pinning for values without
  // a rule).
  static OneDPinMode RowMode(PinMode mode);
  static OneDPinMode ColumnMode(PinMode mode);

  // Fills weights[0..n] for an axis of n pixels; an unknown mode writes
  // nothing.
  static void MakeFixedPinArray(OneDPinMode mode, int32_t n, int32_t* weights, float extent);

  // Pins the point of corner (v, h) in place; a corner outside the arrays
  // (or an invalid pin) leaves it.
  void FixedPin(int32_t v, int32_t h, Fixed24Point& point) const;

  int32_t* rowWeights;     // rows + 1 entries, 0..65535
  int32_t* columnWeights;  // columns + 1 entries, 0..65535
  int32_t rows;
  int32_t columns;
  uint8_t valid;
};

// A corner coordinate held within 32 bits.
inline int32_t SaturateCorner(int64_t v) { return SaturateToInt32(v); }

// One axis of a pinned corner: the displacement from the identity, less its
// low 4 bits, times the 12-bit weight w = (row weight x column weight) >> 20.
inline int32_t PinnedAxis(int32_t coordinate, int64_t identity, uint32_t w) {
  const int64_t d = (int64_t(coordinate) - identity) >> 4;
  return SaturateCorner(((d * int64_t(w)) >> 8) + identity);
}

// Fading the corner point p of corner row `line` and corner column `column`
// toward its identity point {line x 256, column x 256}; the result is held
// within 32 bits.
// By a weight 0..256: 256 keeps the point, 0 makes it the identity.
void FadeCornerPoint(Fixed24Point& p, int32_t line, int32_t column, int32_t w);
// By a process map's amount m (0 keeps the point, 4096 and above remove the
// displacement): the displacement's magnitude is scaled by (4096 - m) / 4096
// (Scale12BitPostive), its sign kept. m of 0 or less leaves the point.
void UnweightCornerPoint(Fixed24Point& p, int32_t line, int32_t column, int32_t m);
// UnweightCornerPoint over corners first..last of `points` (corner row
// `line`) by the process map's row of that line, when the map flags it. The
// last corner row and column have no pixel of their own: they take the
// nearest pixel's amount. Nothing when the map is not valid or empty.
void ApplyProcessMapToCorners(const ProcessMap* map, int32_t line, Fixed24Point* points,
                              int32_t first, int32_t last);

class FixedDistortionMap {
 public:
  // An empty map: nothing allocated, ok 0.
  FixedDistortionMap();
  // A map for a destination of `columns` x `rows` pixels: lines = rows + 1,
  // width = columns + 1, every point and every per-row entry 0 (points
  // no builder visits are the same in every build). ok is 1 only when the
  // points and the three per-row arrays were all had. fieldRendering: the
  // v coordinates will be in frame lines and must be halved once.
  // With a pool, the points are cleared in bands of rows on it.
  FixedDistortionMap(int32_t rows, int32_t columns, uint8_t fieldRendering,
                     FilterQuality quality = kFilterArea, BankQueue* pool = nullptr);
  // The same with the points left as the memory held them, for a builder
  // that clears each corner row (ClearRows) on the thread that then fills
  // it, before anything reads the map; the per-row entries are 0 as above.
  struct UnsetPoints {};
  FixedDistortionMap(int32_t rows, int32_t columns, uint8_t fieldRendering, FilterQuality quality,
                     UnsetPoints);
  ~FixedDistortionMap();
  FixedDistortionMap(const FixedDistortionMap&) = delete;
  FixedDistortionMap& operator=(const FixedDistortionMap&) = delete;

  // The silhouette arrays of the curved shapes' builders (fillFrom to
  // rowActive): leftPin and rightPin start at -1, every other entry at 0.
  // False, with ok cleared, when one could not be had.
  bool AllocateEdgeArrays();

  // The points of corner row `line`.
  Fixed24Point* Row(int32_t line) const { return points + intptr_t(line) * width; }
  // Sets every point of corner rows first..last to 0; rows outside the map
  // are left out.
  void ClearRows(int32_t first, int32_t last);

  // Pins every valid row with the pin's weights (the mode is the pin's; the
  // argument is not read), halving v first when fieldRendering is set. A
  // valid row whose column span leaves 0..width - 1 ends the pinning there;
  // the halving still reaches every later valid row with a sound span, and
  // the flag is cleared. Returns at once when cancelled. False, changing
  // nothing, when the map is not ok or the pin is invalid or smaller than
  // the map.
  bool Pin(PinMode mode, const DistortionEdgePin& pin);
  // Fades corner row `line` by pixel-chooser weights (0..256; 256 keeps the
  // displacement): upper holds the weights of pixel row `line`, lower those
  // of the row below, `width` each (the last repeating the last pixel's).
  // The chooser is not read.
  void ApplyPixelChooser(int32_t line, const int32_t* upper, const int32_t* lower,
                         PixelChooser* chooser);
  // Fades corner row `line` by a ProcessMap of 12-bit amounts (0 keeps the
  // displacement, 4096 removes it). The last corner row and column take the
  // values of the nearest pixel; nothing outside the ProcessMap is read.
  void ApplyPinMap(int32_t line, const ProcessMap* map);
  // Halves the v coordinates of every valid row when fieldRendering is set,
  // and clears the flag, so the halving happens once.
  void CorrectFields();

  Fixed24Point* points;  // lines x width, line after line
  int32_t lines;         // destination rows + 1
  int32_t width;         // destination columns + 1
  int32_t firstValidLine;  // -1 at build; the builders' own
  int32_t lastValidLine;   // -1 at build; the builders' own
  int32_t* firstColumn;  // per corner row: first meaningful column
  int32_t* lastColumn;   // per corner row: last meaningful column (inclusive)
  // Per corner row, the curved shapes' silhouette (AllocateEdgeArrays):
  int32_t* fillFrom;       // columns from here to firstColumn - 1 copy the first point
  int32_t* fillTo;         // columns from lastColumn + 1 to here copy the last point
  int32_t* leftPin;        // column whose alpha the resampler scales at the left edge, or -1
  int32_t* rightPin;       // the same at the right edge, or -1
  int32_t* leftCoverage;   // 0..255
  int32_t* rightCoverage;  // 0..255
  int32_t* leftEdge24;     // silhouette edges from the centre column, 24.8
  int32_t* rightEdge24;
  float* edgeX;            // the left silhouette column
  uint8_t* rowActive;      // the row is computed
  uint8_t* lineValid;      // per corner row: the row holds a distortion
  uint8_t ok;              // every allocation succeeded
  std::atomic<uint8_t> cancelled;  // a line job was told to stop
  uint8_t fieldRendering;          // v still in frame lines, to be halved
  uint8_t fieldRenderingAtBuild;
  FilterQuality quality;           // 0 full

 private:
  // firstColumn..lastColumn of row `line` lies within 0..width - 1.
  bool SoundSpan(int32_t line) const {
    return firstColumn[line] >= 0 && lastColumn[line] < width;
  }
  void HalveRow(int32_t line);
  // The per-row arrays, and `ok`, once the points were had or not.
  void AllocateRowArrays();
};
