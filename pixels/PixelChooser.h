// The pixel chooser: restricts a filter to part of its image.
//
// A filter's back end builds one from the filter's PcParms and the image
// whose pixels are tested (the source), renders its effect, and lets the
// chooser put the unfiltered image back wherever the selection does not
// reach. The chooser answers per image line: a flag per pixel (0 or 1, the
// hard selection) in lineFlags and a weight per pixel (0..256, the soft
// selection; 256 = the full effect, 0 = the unfiltered pixel) in lineBlends.
//
// Modes:
//   0 every pixel           1 luminance 77 R + 150 G + 29 B
//   2..5 red, green, blue, alpha
//   6 saturation (0..255)   7 hue, a range of angles on the colour circle
//   8 lightness             9 distance to the key colour
//   10 ellipse, 11 rectangle around the centre, 12 distance from the border
//   13 angular wedge around the centre
//   14..16 distance to the key colour in hue/saturation/lightness, in hue and
//          saturation, in hue
//   99 no pixel
// Any other mode selects no pixel.
//
// Selection state (selectState), how a value v is tested:
//   0 v above high    1 v at most high
//   2 v inside [low, high]    3 v outside [low, high]
//
// Threads: without a map every line operation writes the chooser's own line
// buffers, so one thread at a time. After MakePixelChooserMap, the forms that
// write into a caller's array or pixels (MakeLineBlends(row, out, extend),
// ScaleArrayFromMap, MixLine) only read the map and may run on many threads.
#pragma once

#include <cstdint>

#include "PcParms.h"
#include "PixHSL.h"
#include "PixWorld.h"
#include "PixelChooserAngle.h"
#include "ProcessMap.h"

// The mode that selects no pixel: given, or taken by the chooser itself when
// its range can reach no pixel.
constexpr unsigned char kSelectNothing = 99;

class RenderServices;

class PixelChooser {
 public:
  // Builds the chooser for `source` (which it does not own and which must
  // outlive it). fieldRendering: the source holds one field of an
  // interlaced frame. buffersReady is 0 when the line buffers (or the
  // wedge's line ranges) could not be had; the back end then renders
  // nothing, and says so through Ready.
  PixelChooser(unsigned char fieldRendering, PcParms settings, const PixWorld& source);
  ~PixelChooser();
  PixelChooser(const PixelChooser&) = delete;
  PixelChooser& operator=(const PixelChooser&) = delete;

  // Whether the line buffers were had; when not, the host (if any) shows
  // the memory alert, so that a step left out for want of them is never
  // taken for a finished one.
  bool Ready(RenderServices* host) const;

  // The part of the image that the selection can reach: the source's box,
  // or the box of an ellipse or rectangle whose inside is selected.
  void GetBoundingRectangle(ShortRect& box) const;

  // ---- Line buffers
  void MakeLineFlags();     // every flag 1
  void MakeLineFlagsOff();  // every flag 0
  void MakeLineBlends();    // every weight 256
  void MakeLineBlendsOff(); // every weight 0
  // Every weight becomes (weight x s) >> 8.
  void ScaleLineBlends(int32_t s);

  // Flags of one line of source pixels (width pixels), property modes.
  void MakeLineFlags(const Pix32* pixels);
  // The row form of the flags: has no effect (the regions use weights only).
  void MakeLineFlags(int32_t row);
  // Weights of one line of source pixels, property modes.
  void MakeLineBlends(const Pix32* pixels);
  // Weights of image row `row` (0 = top) of the regions (modes 10 to 13);
  // other modes leave the buffer as it is.
  void MakeLineBlends(int32_t row);
  // The flags of source row `row` (all 1 when everything is selected).
  void ComputeLineFlags(int32_t row);
  // The weights of source row `row`: from the map, 0 in mode 99, from the
  // row position in the region modes, else from the source row's pixels.
  void ComputeLineBlends(int32_t row);

  // ---- Mixing the filtered image (result) with the unfiltered one
  // Mixes width pixels of one row in place in result; chooserSource is the
  // same row of the chooser's source, row its number.
  void MixLine(const Pix32* unfiltered, Pix32* result, const Pix32* chooserSource, int32_t row);
  // The same with an amount 0..256 that moves the whole selection toward
  // the unfiltered image (256 = the unfiltered image).
  void MixLine(const Pix32* unfiltered, Pix32* result, const Pix32* chooserSource, int32_t row,
               int32_t amount);
  // MixLine for every row of result. The images are at least the size of
  // the source.
  void MixPixMaps(const PixWorld& unfiltered, const PixWorld& result);
  void MixPixMaps(const PixWorld& unfiltered, const PixWorld& result, int32_t amount);
  // Moves every pixel of result toward the unfiltered image by amount / 256,
  // ignoring the selection.
  void MixFinalPixMaps(const PixWorld& unfiltered, const PixWorld& result, int32_t amount);

  // The weights of one row into the caller's array of width longs; with
  // extend, out[width] repeats out[width - 1].
  void MakeLineBlends(int32_t row, int32_t* out, bool extend);
  // Builds the whole-image weight map (nothing in modes 0 and 99); from then
  // on every weight request copies from it. Throws std::bad_alloc, leaving
  // the chooser without a map, when the map cannot be had.
  void MakePixelChooserMap(bool unused = false);
  // values[i] = (values[i] x weight(row, i)) >> 8 for width values; mode 0
  // leaves them, mode 99 clears them. Reads the map; without one the row is
  // computed in the chooser's line buffer (calling thread only).
  void ScaleArrayFromMap(int32_t* values, int32_t row);
  // Corner weights of rows firstRow to endRow - 1, width + 1 longs per row:
  // each the mean of the weights of the 2 x 2 pixels that meet at the
  // corner. Rows at and below the last image row combine it with the row
  // above. Writes nothing when its work rows cannot be had.
  void MakeUnDistortionMap(int32_t* corners, int32_t firstRow, int32_t endRow);
  // One row of corner weights from two rows of width + 1 weights.
  void MixLineBlends(const int32_t* a, const int32_t* b, int32_t* out) const;

  // ---- The wedge (mode 13)
  // Ray angles, case flags, sorted angles, per-half entries and every line
  // range; run once by the constructor.
  void MakeAngleLineRanges();
  void SortTransitionAngles();
  void MakeLineRange(int32_t y);
  // Cuts a row into runs of one state; at most `capacity` runs are stored.
  void MakePixelChooserRegions(int32_t row, PixelChooserRegion* regions, int32_t& count,
                               int32_t capacity) const;
  // The part (0..256) of pixel (col, row) on the wedge's side of the low or
  // the high edge.
  int32_t AngleAntiAliasFactor(int32_t row, int32_t col, bool lowEdge) const;

  // ---- Ramps: property values (integers) against lowInt, highInt, soft
  int32_t ScaleGreater(int32_t v) const;
  int32_t ScaleLessthan(int32_t v) const;
  int32_t ScaleinRange(int32_t v) const;
  int32_t ScaleoutofRange(int32_t v) const;
  // Hue angles (0..359) against lowInt, spanInt, soft.
  int32_t ScaleinRangeHueAngle(int32_t h) const;
  int32_t ScaleoutofRangeHueAngle(int32_t h) const;
  unsigned char TestinRangeAngle(int32_t h) const;
  unsigned char TestoutofRangeAngle(int32_t h) const;
  // Distances in 24.8 against lowFixed, highFixed and the edge.
  int32_t ScaleGreaterFixed24(int32_t v) const;
  int32_t ScaleLessthanFixed24(int32_t v) const;
  int32_t ScaleinRangeFixed24(int32_t v) const;
  int32_t ScaleoutofRangeFixed24(int32_t v) const;
  // Two distances a, b >= 0 from the centre of a rectangle.
  int32_t ScaleInsideRect(int32_t a, int32_t b) const;
  int32_t ScaleOutsideRect(int32_t a, int32_t b) const;

  // The property value of a pixel in modes 1 (weights: Y >> 8) to 9 and 14
  // to 16; mode 7 gives the whole-degree hue.
  int32_t PropertyValue(const Pix32& p) const;

  // ---- Wedge working data (mode 13)
  unsigned char sideEntryKinds[2][2]{};
  int32_t sideEntryCounts[2]{};
  float transitionAngles[4]{};
  PixelChooserLineRange* lineRanges{};  // height + 1 records in mode 13, else null; owned
  float sideAngles[2][4]{};
  int32_t sideAngleCounts[2]{};

  // ---- Wedge thresholds, 24.8 degrees
  int32_t wedgeLowFixed{};
  int32_t wedgeMidFixed{};
  int32_t wedgeHighFixed{};
  int32_t wedgeSpanFixed{};
  int32_t wedgeHalfSpanFixed{};
  int32_t wedgeSoftFixed{};
  int32_t wedgeSpanPlusSoft{};
  int32_t wedgeSpanMinusSoft{};
  int32_t wedgeSpanMinusTwoSoft{};
  int32_t edgeFixed{};  // soft edge of the regions in 24.8
  float rayAngles[4]{};
  int32_t edgeAnglesFixed[2]{};  // high edge, low edge
  float angleLow{};
  float angleHigh{};
  float angleSpan{};
  float angleHalfSpan{};
  float angleSoft{};
  float angleSpanPlusSoft{};
  float angleSpanMinusSoft{};
  float angleMid{};
  unsigned char angleSoftCoversMid{};
  int32_t transitionCount{};
  unsigned char wedgeCaseFlags[8]{};

  // ---- Settings and state
  unsigned char fieldRendering{};
  float centreV{};
  float centreH{};
  int32_t centreVFixed{};  // trunc((centre - 0.5) x 256): pixel n's middle is 256 n
  int32_t centreHFixed{};
  const PixWorld* source{};
  unsigned char mode{};
  unsigned char selectState{};
  unsigned char* lineFlags{};  // width flags, owned
  int32_t* lineBlends{};       // width weights, owned
  unsigned char buffersReady{};
  float low{};
  float high{};
  unsigned char aspectOnV{};
  unsigned char aspectOnH{};
  int32_t aspectFixed{};
  float aspectFactor{};
  int32_t soft{};
  int32_t width{};
  int32_t height{};
  int32_t lowInt{};
  int32_t highInt{};
  int32_t midInt{};
  int32_t highPlusSoft{};
  int32_t highMinusSoft{};
  int32_t lowPlusSoft{};
  int32_t lowMinusSoft{};
  int32_t highFixed{};
  int32_t lowFixed{};
  int32_t midFixed{};
  int32_t highOuterFixed{};
  int32_t lowOuterFixed{};
  int32_t highInnerFixed{};
  int32_t lowInnerFixed{};
  int64_t highSquaredFixed{};  // 1/256 square pixels
  int64_t highOuterSquared{};
  int32_t spanInt{};
  int32_t midOffset{};
  int32_t highPlusSoftOffset{};
  int32_t highMinusSoftOffset{};
  int32_t lowShifted{};
  int32_t highShifted{};
  int64_t lowSquared{};
  int64_t highSquared{};
  Pix32 keyColour{};
  PixHSL keyHSL{};
  unsigned char reverse{};
  unsigned char allSelected{};
  unsigned char byProperty{};
  unsigned char isSoft{};
  unsigned char isGeometric{};
  float pixelAspect{};
  PcParms settings{};
  ProcessMap* map{};  // owned; null until MakePixelChooserMap
  unsigned char useMap{};

 private:
  // The weight and flag of every property value (0..595; hues 0..359),
  // from the ramps and flag tests, made at construction for the property
  // modes: a line then costs one look-up per pixel.
  static const int32_t kValueCount = 596;
  int32_t valueBlends[kValueCount]{};
  unsigned char valueFlags[kValueCount]{};
  void MakeValueTables();

  void Construct();
  void AllocateBuffers();
  // The source's image row, or null when the row is outside it or the
  // source has no pixels.
  const Pix32* SourceRow(int32_t row) const;
  // Copies row `row` of the map into out (0 for a row outside the map).
  void CopyMapRow(int32_t row, int32_t* out) const;
  // v x aspectFixed / 65536 (the region-aspect multiply).
  int32_t AspectMultiply(int32_t v) const;
  // The vertical offset of a row from the centre for the ellipse and the
  // rectangle.
  int32_t RegionOffsetV(int32_t row) const;
  // Fills the row with one weight when it lies wholly beyond the ellipse or
  // rectangle; false otherwise.
  bool RowBeyondRegion(int32_t dy);
  void EllipseLine(int32_t row);
  void RectangleLine(int32_t row);
  void BorderLine(int32_t row);
  void WedgeLine(int32_t row);
  // Mixes the rows that result, unfiltered and (where read) the source
  // have, each `width` pixels wide.
  void MixRows(const PixWorld& unfiltered, const PixWorld& result, int32_t amount);
  int32_t WedgeSoftWeight(int32_t angle) const;
  int32_t WedgeEdgeWeight(int32_t angle, int32_t row, int32_t col) const;
};

// out = b + (((a - b) x w) >> 8) for each of the four bytes.
void MixPixelsShort256(Pix32* out, const Pix32& a, const Pix32& b, int32_t w);

// The blend of the mixing, n pixels at a time: each byte of result becomes
// o + (((r - o) x w) >> 8) with o the unfiltered byte, r the result byte and
// w its pixel's weight (0..256); the same bytes as MixPixelsShort256
// (result, result, unfiltered, w) pixel by pixel.
void BlendPixels(const Pix32* unfiltered, Pix32* result, const int32_t* weights, int32_t n);
// The same into out (which may be unfiltered or result): each byte of out
// becomes o + (((r - o) x w) >> 8).
void BlendPixels(const Pix32* unfiltered, const Pix32* result, Pix32* out, const int32_t* weights,
                 int32_t n);
