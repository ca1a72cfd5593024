// The ripple's displacement tables and map fillers.
//
// FixedRippleSupport turns a RippleBackEndDataBlock into the distortion map
// of the image: for every pixel corner, the 24.8 source point that the
// distortion renderer samples. It computes one quadrant of the plane when
// the ripple is mirror-symmetric about both axes through its centre
// (circles, and ellipses stretched along a row or a column), one half-plane
// when it is only point-symmetric (ellipses at any other angle); the map
// fillers mirror the quadrant or half-plane into the map. Circular ripples
// read their displacement and light from lookup tables by the integer
// radius; stretched ones compute every cell.
//
// A symmetric quadrant cell (r, j) stands for the point j + 0.5 right of and
// r + 0.5 above the centre point; an asymmetric cell (r, c) for the point
// c - W - 0.5 right of it. Rows count double for a field. Directions are
// counter-clockwise from the right with y upwards, in 24.8 degrees.
//
// Threads: the lookup tables are built on the calling thread, which also
// asks the host for a stop once per 64 quadrant rows; the quadrant cells and
// the fillers run in line jobs, the job of quadrant row r making that row's
// cells and writing only corner rows cv - r and cv + r + 1.
#pragma once

#include <cstdint>

#include "FilterMath.h"
#include "FilterUtil.h"
#include "FixedFilterUtil.h"
#include "HostDependent.h"
#include "LaneForms.h"
#include "LightMap.h"
#include "PixWorld.h"
#include "Pixel.h"
#include "PixelApplyModes.h"
#include "Ripple.h"
#include "Vectors.h"
#include "WaveGeometry.h"
#include "WaveLight.h"
#include "Wavetables.h"

// The forms of the ripple's cells, corners and pins: plain, one at a time
// (the tests' reference); SSE2, the quick forms (four circle cells at a
// time, the sine read inline, the pins two corners at a time); AVX2, the
// circle cells and the symmetric corners eight at a time first
// (RippleLanesWide.cpp). All give the same bytes.
extern const FormTable<bool> kRippleMap;

// A polar point: distance r in 24.8 pixels, direction a in 24.8 degrees.
struct Fixed24PPoint {
  int32_t r;
  int32_t a;
};

// {v, h} = {r sin a, r cos a} in 24.8, through gSineWaveTable: 32-bit
// integers below 128 pixels, single precision for larger or negative radii.
void PolartoCart(const Fixed24PPoint& polar, Fixed24Point* out);

class FixedRippleSupport : public HostDependent {
 public:
  // One cell of the displacement table.
  struct Displacement {
    int32_t radial;  // 24.8 pixels
    int32_t twist;   // 24.8 degrees
  };

  // Copies what it needs of the arguments and builds the lookup tables and
  // the quadrant tables. ok is 0 when a table, map or object could not be
  // had; stopped is 1 when the host asked for a stop meanwhile.
  FixedRippleSupport(RenderServices* host, FilterUtil& sampler, const Vector2& centre, uint8_t fullQuality,
                     const PixWorld& source, RippleBackEndDataBlock& block, WaveTable* wave,
                     float waveStep);
  ~FixedRippleSupport() override;
  FixedRippleSupport(const FixedRippleSupport&) = delete;
  FixedRippleSupport& operator=(const FixedRippleSupport&) = delete;

  // The polar and displacement cells (and, lit and stretched, the cell
  // levels) of quadrant rows first..last, which the fillers of those rows
  // read. The map jobs make their own rows' cells before filling them.
  void MakeCellRows(int32_t first, int32_t last);

  // Map fillers of quadrant row r: the ...Lines forms write the upper corner
  // row (cv - r) and the lower one (cv + r + 1), ...Top only the upper and
  // ...Bot only the lower.
  void MakeRippleSymmLines(int32_t r, int32_t upper, int32_t lower);
  void MakeRippleSymmTop(int32_t r, int32_t upper);
  void MakeRippleSymmBot(int32_t r, int32_t lower);
  // The quick forms' symmetric filler of quadrant row r (rows -1 are not
  // written): each corner pinned by `pin` (if any), its v halved first when
  // `halve` is set, as it is written; the same bytes as the filler followed
  // by PinCorners of both rows.
  void MakeRippleSymmPinned(int32_t r, int32_t upper, int32_t lower, const DistortionEdgePin* pin,
                            uint8_t halve);
  // Pins (by `pin`, if any) and halves (when `halve` is set, first) the
  // corners of valid corner row `row` within its span, as
  // DistortionEdgePin::FixedPin and the map's halving do.
  void PinCorners(int32_t row, const DistortionEdgePin* pin, uint8_t halve);
  void MakeRippleASymmLines(int32_t r, int32_t upper, int32_t lower);
  void MakeRippleASymmTop(int32_t r, int32_t upper);
  void MakeRippleASymmBot(int32_t r, int32_t lower);

  // The light map of H + 1 by W + 1 levels; false when it cannot be had.
  bool AllocateLightMap();
  // Light fillers, the same rows as the map fillers.
  void LightRippleSymmLines(int32_t r, int32_t upper, int32_t lower);
  void LightRippleSymmTop(int32_t r, int32_t upper);
  void LightRippleSymmBot(int32_t r, int32_t lower);
  void LightRippleStretchedSymmLines(int32_t r, int32_t upper, int32_t lower);
  void LightRippleStretchedSymmTop(int32_t r, int32_t upper);
  void LightRippleStretchedSymmBot(int32_t r, int32_t lower);
  void LightRippleASymmLines(int32_t r, int32_t upper, int32_t lower);
  void LightRippleASymmTop(int32_t r, int32_t upper);
  void LightRippleASymmBot(int32_t r, int32_t lower);

  // The tables the map jobs and the light jobs read, released by the
  // process once their readers are done.
  void ReleaseDisplacementTable();
  void ReleasePolarTables();

  // The light level at 24.8 direction p for a cell's front and back levels.
  int32_t LevelAt(int32_t p, int32_t front, int32_t back) const;
  // The wave light's front and back levels at u degrees of wave.
  void LevelsAtWave(float u, int32_t& front, int32_t& back) const;

  Fixed24VariableLengthLookupTable* radialLookup;
  Fixed24VariableLengthLookupTable* twistLookup;
  Fixed24VariableLengthLookupTable* frontLightLookup;
  Fixed24VariableLengthLookupTable* backLightLookup;
  int32_t lookupLength;  // trunc(reach) + 5
  FilterUtil* sampler;   // not owned
  ShortPoint centre;     // the centre pixel {cv, cx}; kept within the image's far edges
  int32_t cv;
  int32_t cx;
  Vector2 centrePoint;   // {cv + 0.5 (doubled for a field), cx + 0.5}
  Fixed24Point centre24;
  uint8_t fullQuality;
  const PixWorld* source;  // not owned
  float innerRadius;
  float softness;
  float amplitude;
  float twistAmplitude;
  float waveStep;
  float radius;
  float aspect;
  int32_t angle;  // whole degrees 0..359
  float phase;
  PinMode pinMode;
  uint8_t twistScaling;
  Displacement* displacementTable;  // quadrantRows x quadrantColumns
  int32_t* polarCount;              // per quadrant row, the cells used (circular)
  Fixed24PPoint* polarTable;        // quadrantRows x quadrantColumns
  int32_t* cellFront;               // cell light levels (lit and stretched)
  int32_t* cellBack;
  // Its points are left unset: the map jobs clear each corner row they fill
  // and the process the rows no job fills (RippleProcess).
  FixedDistortionMap* distortionMap;
  EllipseSupport* ellipse;  // asymmetric ripples
  WaveTable* wave;          // not owned
  uint8_t stopped;
  uint8_t ok;
  int32_t W;
  int32_t H;
  int32_t W1;
  int32_t H1;
  float twistUnit;
  float twistRate;
  int32_t upperOffset;  // W - cx: table column c is upper corner column c - upperOffset
  int32_t lowerOffset;  // cx + W: table column c is lower corner column lowerOffset - c
  int32_t quadrantColumns;
  int32_t quadrantRows;
  uint8_t symmetric;
  uint8_t stretched;
  float reach;
  uint8_t fields;
  int32_t lightIntensity;
  float lightPhaseOffset;
  Pix32 lightColour;
  float lightPlateau;
  PixelApplyMode lightApplyMode;
  LightMap* lightMap;
  WaveLight* waveLight;
  uint8_t distorts;
  uint8_t lit;
  // The form of its cells, corners and pins (kRippleMap), picked when it
  // is made.
  LaneForm form;

 private:
  void MakeLookupTables();
  uint8_t twistless;  // every entry of the twist table is 0
  // The radial and twist tables' and the arc tangent table's steps fit 16
  // bits, so that the quick forms read them four cells at a time.
  uint8_t radialLanes;
  uint8_t twistLanes;
  uint8_t arcLanes;
  // A circle without twist: every displaced cell's angle lies in the turn
  // and its radius within +-2^24, unchecked by the quick filler.
  uint8_t inTurn;
  // The stop polls of the cells' making, on the calling thread.
  void MakeDisplacementMap();
  void MakeCellRow(int32_t r);
  // The cell rule of stretched and asymmetric ripples at point (x, y).
  void MakeCell(int32_t index, float x, float y);
  // The spans of the symmetric fillers.
  struct SymmCells {
    int32_t n, nr, nl, m;
  };
  SymmCells SymmSpan(int32_t r, int32_t row) const;
  void SymmMap(int32_t r, int32_t upper, int32_t lower, const DistortionEdgePin* pin = nullptr,
               uint8_t halve = 0);
  template <bool kStretched>
  void SymmLight(int32_t r, int32_t upper, int32_t lower);
  // The asymmetric spans: false when the row's span test fails.
  bool UpperSpan(int32_t r, int32_t& from, int32_t& to) const;
  bool LowerSpan(int32_t r, int32_t& from, int32_t& to) const;
  void ASymmMap(int32_t r, int32_t upper, int32_t lower);
  void ASymmLight(int32_t r, int32_t upper, int32_t lower);
  void SetSpan(int32_t row, int32_t from, int32_t to);
};
