// The wave's source points: FixedWaveSupport turns a WaveBackEndDataBlock
// into fixed-point tables once per render, then gives the line jobs, row by
// row, the 24.8 source point of every pixel corner and its light level.
//
// The wave is one-dimensional: each displacement depends only on the
// corner's distance along the direction of travel, measured from the image
// corner where it is smallest (so never negative; rows count double for a
// field). Five tables of n + 2 entries over that distance in whole pixels,
// n = trunc(hypot(rows, columns) + 2), hold the four displacement
// components and the light level; a corner interpolates them by the low 8
// bits of its 24.8 distance. On top of that come the decay ramp (a linear
// fade of the displacement along a second direction), the shading of the
// light by the direction around the image centre, the edge pinning, and the
// weights of a process map and of up to two pixel choosers.
//
// Threads: built on the calling thread; afterwards WaveLineSource is called
// by several line jobs at once and writes only the arrays it is given.
#pragma once

#include <cstdint>

#include "FilterMath.h"
#include "FixedFilterUtil.h"
#include "MirroredRows.h"
#include "Pixel.h"
#include "PixelApplyModes.h"
#include "Vectors.h"
#include "Wave.h"
#include "WaveLight.h"
#include "Wavetables.h"

class RenderServices;
class PixelChooser;
class ProcessMap;

class FixedWaveSupport {
 public:
  static constexpr int32_t kMaxChoosers = 2;
  // Displacements and levels are held within +-(1 << 22) (16384 pixels in
  // 24.8), so no sum or interpolation of them leaves 32 bits.
  static constexpr int32_t kLimit = 1 << 22;

  // Reads the block (not changed) and the wave table; `fullQuality` and
  // `step` are the caller's and not read (the step comes from the block's
  // wavelength). width and height are the image's; the choosers are kept
  // (not owned), the first two counted. valid is 0 when a table, array or
  // object could not be had (then outOfMemory is 1 as well), or a chooser is
  // not of the image's size or the tables cannot reach the farthest corner
  // (settings the support cannot render: outOfMemory stays 0).
  FixedWaveSupport(RenderServices* host, uint8_t fullQuality, const WaveBackEndDataBlock& block,
                   const WaveTable* wave, float step, int32_t width, int32_t height,
                   PixelChooser** choosers, int32_t chooserCount, ProcessMap* processMap);
  virtual ~FixedWaveSupport();
  FixedWaveSupport(const FixedWaveSupport&) = delete;
  FixedWaveSupport& operator=(const FixedWaveSupport&) = delete;

  // The source points of corner row `row` (0..height) into corners[0..width]
  // and, when lit, their light levels into levels[0..width].
  void WaveLineSource(int32_t row, Fixed24Point* corners, int32_t* levels) const;

  // Releases everything the support owns.
  void CleanUp();

  // The shade reference lies on a whole row (the image's middle one): rows
  // cv - k and cv + k see each corner column at opposite angles. Makes the
  // table in which whichever row of a pair is shaded first leaves its arc
  // tangents for the other (any thread; a row whose pair is still being
  // made works alone). Without the table (unshaded, or no memory) every row
  // is shaded on its own: the same bytes.
  void ShareMirroredRows();
  // The table is kept: mirrored rows share their arc tangents.
  bool SharesRows() const { return sharedRows != nullptr; }

  DistortionEdgePin* pin;  // owned
  int32_t height;
  int32_t corners;  // width + 1
  int32_t width;
  uint8_t fields;   // the host renders fields: the image is one field
  PinMode pinMode;
  int32_t* columnDistance;  // per corner column, 24.8 distance along the travel
  // A wave travelling along the rows (direction 0 or 180) with no ramp that
  // changes down the columns moves every corner row alike: each column's
  // displacement and level are made once, in columnShiftV, columnShiftH and
  // columnLevel (inside columnDistance's block).
  uint8_t sameRows = 0;
  int32_t* columnShiftV = nullptr;
  int32_t* columnShiftH = nullptr;
  int32_t* columnLevel = nullptr;
  // With sameRows and no ramp: each column's corner less (row, column) x 256
  // after halving for a field and pinning by the row weight placedRowPin
  // (most rows' weight, away from the pinned edges); rows of that weight
  // are these offsets added to their own place.
  uint8_t placedRows = 0;
  uint32_t placedRowPin = 0;
  int32_t* placedV = nullptr;
  int32_t* placedH = nullptr;
  // The same before pinning, less their low 4 bits (>> 4), for the rows of
  // other weights when every pin weight lies within 0..65535 (pinnedLanes):
  // those rows are pinned four corners at a time.
  uint8_t pinnedLanes = 0;
  int32_t* looseV = nullptr;
  int32_t* looseH = nullptr;
  int32_t* columnDecay;     // per corner column, 24.8 place along the decay direction
  float directionSin;
  float directionCos;
  float decaySin;
  float decayCos;
  int32_t tableSize;  // n: each table holds n + 2 entries
  Fixed24VariableLengthLookupTable* rowShiftAlong;
  Fixed24VariableLengthLookupTable* rowShiftAcross;
  Fixed24VariableLengthLookupTable* columnShiftAlong;
  Fixed24VariableLengthLookupTable* columnShiftAcross;
  Fixed24VariableLengthLookupTable* lightByDistance;
  uint8_t decayOn;  // decayEndLevel != 1.0
  uint8_t valid;
  uint8_t outOfMemory = 0;  // valid is 0 for want of memory
  ClippedSawtooth* decay;  // owned
  uint8_t lit;       // lightIntensity > 0 or amount < 256
  uint8_t distorts;  // an amplitude is not 0
  Pix32 lightColour;
  PixelApplyMode lightApplyMode;
  WaveLight* light;  // owned
  uint8_t shaded;    // lightIntensity > 0 and lightHeight != 0
  AngleABC shadeReference;
  int32_t amount;
  ProcessMap* processMap;  // not owned, may be null
  uint8_t chooserMaps;     // a chooser weight map exists
  PixelChooser* choosers[kMaxChoosers];  // not owned
  int32_t* chooserWeights[kMaxChoosers]; // owned: (height + 1) x (width + 1) corner weights
  int32_t chooserCount;
  // 1: with a shade reference on a whole or half column, each mirrored pair
  // of corners of a row is shaded from one arc tangent (the same bytes); 0
  // shades every corner on its own (the tests' reference).
  uint8_t mirrorShade = 1;
  // 1: ShareMirroredRows may share the shading's arc tangents between
  // mirrored rows (the same bytes); 0 makes every row on its own (the
  // tests' reference).
  uint8_t mirrorRows = 1;
  // Every shade lies within 0..2^17 (1.0 is 2^16): runs of levels within
  // 0..2^22 are shaded four at a time.
  uint8_t smallShades = 0;
  // With smallShades: the shade table over three turns, {entry, next less
  // entry} at each whole degree, so a run reads one pair for each level.
  static constexpr int32_t kShadePairs = 3 * 360 + 1;
  int32_t shadePairs[2 * kShadePairs];
  // 1: with sameRows, the corner rows read the columns' displacements and
  // levels (the same bytes); 0 makes every corner from the tables (the
  // tests' reference).
  uint8_t columnsOnce = 1;

 private:
  // What a corner row needs of its row.
  struct RowParts {
    int32_t row;
    int32_t baseV;     // 24.8, in frame rows
    int32_t distance;  // 24.8 distance of the row along the travel
    int32_t decay;     // 24.8 place of the row along the decay direction
  };
  // A corner's displacement and level at 24.8 distance d along the travel
  // and place `at` along the decay direction.
  template <bool kLight, bool kDecay>
  void Shift(int32_t d, int32_t at, int32_t& dv, int32_t& dh, int32_t& level) const;
  template <bool kLight, bool kDecay, bool kShade, bool kPin, bool kColumns>
  void CornerRow(const RowParts& part, Fixed24Point* out, int32_t* levels) const;
  // A level shaded by the 16.16 arc tangent of its corner from the shade
  // reference, or by the corner itself.
  int32_t ShadeAt(int32_t level, int32_t angle, const int32_t* shade) const;
  int32_t Shaded(int32_t level, int32_t baseV, int32_t baseH, const int32_t* shade) const;
  // The corners of a row at 24.8 place v from placedV and placedH.
  void PlacedRow(int32_t v, Fixed24Point* out) const;
  // The corners of a row of pin weight rowPin from looseV and looseH.
  void PinnedRow(int32_t row, uint32_t rowPin, Fixed24Point* out) const;
  // ShadeNear over levels[0..n - 1] at angles[0..n - 1] (within +-270
  // degrees), four at a time where the values allow.
  void ShadeRun(int32_t* levels, const int32_t* angles, int32_t n, int32_t turnAngle,
                const int32_t* shade) const;
  // Shades a row's levels after its loop, mirrored pairs together, with the
  // arc tangents of its mirrored row when that left them.
  void ShadeMirrored(int32_t row, int32_t baseV, int32_t* levels, const int32_t* shade) const;
  Fixed24VariableLengthLookupTable* NewTable() const;
  bool MakeTables(const WaveBackEndDataBlock& block, const WaveTable* wave);
  // False when a chooser is not of the image's size, or (outOfMemory) its
  // weight map cannot be had.
  bool MakeChooserWeights();
  void ApplyChoosers(int32_t row, Fixed24Point* out, int32_t* levels) const;

  int32_t rowMirrorSum = 0;  // upper row + lower row of every pair
  int32_t lastPair = -1;     // upper rows 0..lastPair have a pair
  MirroredRowPair* sharedRows = nullptr;  // owned, lastPair + 1
  // owned, (lastPair + 1) x corners: the arc tangent of the magnitudes of
  // each mirrored pair's offsets at the left corner, of a lone corner's at
  // itself.
  int32_t* sharedAngles = nullptr;
};
