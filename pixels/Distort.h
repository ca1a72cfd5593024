// Drawing one image, or any quadrilateral of it, into an arbitrary
// quadrilateral of another with anti-aliased edges (PolygonDistorter), and
// filling a polygon with anti-aliased edges (PolygonPainter).
//
// The destination polygon is scanned in horizontal strips at most one pixel
// high; inside a strip the source positions are interpolated linearly along
// its edges and across it (the mapping is not projective). Each destination
// pixel takes the area average of the source under the bounding box of its
// footprint (PixelArea), scaled by the share of the pixel the polygon covers,
// and is laid over the destination with the straight-alpha "over"
// CompositePixels, which the rest of the system uses as its one-pixel
// composite too.
//
// Coordinates are floats in pixels, vertical first; pixel (row r, column c)
// covers [r, r + 1) x [c, c + 1) in the destination's box coordinates.
// Source sampling works in 16.16 fixed point (65536 = one pixel).
#pragma once

#include <cstdint>

#include "HostDependent.h"
#include "Job.h"
#include "LaneForms.h"
#include "PixWorld.h"
#include "Pixel.h"
#include "Vectors.h"

class FlatLight;
class RenderServices;

// Four signed channel sums in the order blue, green, red, alpha, zero when
// made: the accumulator of area sampling (whose sums are never negative) and
// of the convolutions (whose kernels may have negative taps). 64 bits wide,
// so long windows of bright pixels never overflow.
struct Pix128 {
  int64_t blue = 0;
  int64_t green = 0;
  int64_t red = 0;
  int64_t alpha = 0;
};

// One-pixel straight-alpha "over" of s onto d.
inline void CompositePixels(Pix32& d, const Pix32& s) {
  const int32_t sa = s.alpha;
  if (sa == 0) return;
  if (sa == 255 || d.alpha == 0) {
    d = s;
    return;
  }
  if (d.alpha == 255) {
    d.blue = uint8_t(d.blue + (((int32_t(s.blue) - d.blue) * sa) >> 8));
    d.green = uint8_t(d.green + (((int32_t(s.green) - d.green) * sa) >> 8));
    d.red = uint8_t(d.red + (((int32_t(s.red) - d.red) * sa) >> 8));
    return;
  }
  const uint32_t k = (uint32_t(255 - sa) * d.alpha) >> 8;
  const uint32_t a = k + uint32_t(sa);
  d.blue = uint8_t((uint32_t(sa) * s.blue + k * d.blue) / a);
  d.green = uint8_t((uint32_t(sa) * s.green + k * d.green) / a);
  d.red = uint8_t((uint32_t(sa) * s.red + k * d.red) / a);
  d.alpha = uint8_t(a);
}

// Where the lanes read a footprint of at most four columns and four rows
// (start and length across and down in 16.16): Make answers false for a
// larger one (or one before the image or past its last row).
struct SmallFootprint {
  int32_t base;        // the first of the four columns read (moved left at the image's right end)
  int32_t start, end;  // the span across in 1/256 pixels from column base
  int32_t r0;          // the first row
  int32_t rows;        // the rows the span reaches into, 1 to 4
  uint32_t rowWeight[4];  // the 1/256 rows of each in the span; 0 past it
  bool Make(int32_t imageWidth, int32_t lastRow, int32_t h, int32_t width, int32_t v, int32_t height) {
    const int32_t spanEnd = h + width;
    const int32_t c0 = h >> 16;
    const int32_t c1 = spanEnd >> 16;
    const int32_t vEnd = v + height;
    r0 = v >> 16;
    const int32_t r1 = vEnd >> 16;
    if (c1 - c0 > 3 || r1 - r0 > 3 || r0 > lastRow || imageWidth < 4 || c1 >= imageWidth || h < 0 || v < 0)
      return false;
    base = c0 + 4 > imageWidth ? imageWidth - 4 : c0;
    start = (h >> 8) - (base << 8);
    end = (spanEnd >> 8) - (base << 8);
    // Row k's weight: the 1/256 rows of r0 + k in [v, vEnd) (v's fraction
    // g0 is below 256, so only row 0 loses it).
    const int32_t g0 = (v >> 8) & 255;
    const int32_t e = (vEnd >> 8) - (r0 << 8);
    auto held = [](int32_t x) { return x < 0 ? 0 : (x > 256 ? 256 : x); };
    rowWeight[0] = uint32_t(held(e) - g0);
    rowWeight[1] = uint32_t(held(e - 256));
    rowWeight[2] = uint32_t(held(e - 512));
    rowWeight[3] = uint32_t(held(e - 768));
    rows = r1 - r0 + ((vEnd & 0xFF00) != 0 ? 1 : 0);
    return true;
  }
};

// Area averages of an image in 16.16 with 8-bit partial weights.
class PixelArea {
 public:
  // Sums of the row segment [h, h + length), each pixel weighed by the
  // 1/256 pixels of it that the segment covers.
  static Pix128 PixelSegment(const Pix32* row, int32_t h, int32_t length);
  // Average over the rectangle [h, h + width) x [v, v + height) of the
  // image whose row 0 and row step `line` gives. The rectangle must lie in
  // the image (a start row of -1 reads row 0).
  static Pix32 GetPixelArea(const PixLine& line, int32_t h, int32_t width, int32_t v,
                            int32_t height);
  // The same average, byte for byte, with the sums taken in SSE lanes: a
  // footprint of up to 16 columns and 64 rows is read four pixels at a time
  // (never beyond the line's width or the image's imageHeight rows), one of
  // up to 4 x 4 pixels as four rows of four whatever its size; larger or
  // unusual ones go through GetPixelArea.
  static Pix32 GetPixelAreaLanes(const PixLine& line, int32_t imageHeight, int32_t h,
                                 int32_t width, int32_t v, int32_t height);
  // For the AVX2 form of the runs of columns: the factor of each of the
  // `count` footprints' areas (starts and lengths in 16.16) into factors[k]
  // (PixelAreaLanes::Divider::Factor; room for count rounded up to 4), and
  // each footprint of at most four columns and four rows, planned eight at
  // a time, divided through that factor into out[k]: eight that start in
  // one row and read within 16 pixels of it summed together, others two
  // rows a register. Answers the footprints done so, bit k for footprint k
  // (`count` at most 64; the starts and lengths read in eights, up to count
  // rounded up to 8). The same bytes as GetPixelAreaLanes.
  static uint64_t SmallAreasAVX2(const PixLine& line, int32_t lastRow, const int32_t* hs, const int32_t* ws,
                                 const int32_t* vs, const int32_t* hts, double* factors, int32_t count,
                                 Pix32* out);
};

// A run of a strip's whole columns (at most kMost): the source points under
// its count + 1 boundaries, the last repeated past it as far as the widest
// lanes read, and each column's footprint in the source (start and length
// across and down in 16.16) with where its light is taken.
struct RunColumns {
  static constexpr int32_t kMost = 64;
  alignas(16) float topV[kMost + 12], topH[kMost + 12], bottomV[kMost + 12], bottomH[kMost + 12];
  alignas(16) int32_t hs[kMost + 8], ws[kMost + 8], vs[kMost + 8], hts[kMost + 8];
  alignas(16) float lightAt[4][kMost + 8];
};

// The footprints of a run's `count` columns from their boundaries
// (DistortColumnsBody.h) in AVX2, eight at a time.
void ColumnFootprintsAVX2(RunColumns& r, int32_t count, int32_t sourceWidth, int32_t sourceHeight,
                          int32_t widthFixed, int32_t heightFixed, bool lit);

class PolygonDistorter;
class StripFootprint;
namespace PolygonScan {
struct StripPiece;
}

// One strip of the destination polygon, at most one pixel high and inside
// one destination row: its edges at its top and bottom line and the source
// points under them.
class LineArea : public Job {
 public:
  LineArea() = default;
  ~LineArea() override = default;
  LineArea(const LineArea&) = default;
  LineArea& operator=(const LineArea&) = default;

  // Draws the strip (full quality, or draft).
  void Process() override;

  PolygonDistorter* distorter = nullptr;
  Pix32* destinationRow = nullptr;  // image column 0 of the destination row
  Pix32* matteRow = nullptr;        // image column 0 of the matte row, or null
  float height = 0.0f;
  float leftTop = 0.0f, leftBottom = 0.0f;
  float rightTop = 0.0f, rightBottom = 0.0f;
  Vector2 sourceLeftTop, sourceLeftBottom;
  Vector2 sourceRightTop, sourceRightBottom;
  // A strip with a corner of the polygon inside it: its pieces, top to
  // bottom (pieceCount of them, at least 2; the edges and sources above are
  // then the strip's top and bottom crossings). Not owned. Null otherwise.
  const PolygonScan::StripPiece* pieces = nullptr;
  int32_t pieceCount = 0;

 private:
  // Area average of the source under the bounding box of four points, lit.
  Pix32 GetPixel(const Vector2& a, const Vector2& b, const Vector2& c, const Vector2& d) const;
  // Nearest source pixel at (h, v) in 16.16, lit.
  Pix32 GetDraftPixel(int32_t h, int32_t v) const;
  void DraftProcess();
  // The full-quality strip in pieces: each column's coverage is the sum of
  // the pieces' shares, its colour the source under the bounding box of the
  // pieces' footprints in it.
  void ProcessPieces();
  void SetPixel(int32_t column, Pix32 pixel, uint16_t coverage);
  // SetPixel for the `count` (at most 64) pixels of a run from column
  // `first`, eight at a time in AVX2, where a pixel is left, replaced or
  // laid over an opaque one. Answers the pixels still to go through
  // SetPixel, bit k for pixel k: both alphas partial, the last count % 8,
  // or every one where the distorter writes alpha alone or replaces pixels
  // whole.
  uint64_t SetPixelsAVX2(int32_t first, const Pix32* pixels, const uint16_t* coverage, int32_t count);
  // Draws the run of `count` whole columns from `first`, all of whose
  // boundaries lie inside the strip's top and bottom lines, with their
  // coverage weights: the footprints four columns at a time.
  void DrawRun(const StripFootprint& footprint, int32_t first, int32_t count,
               const uint16_t* coverage);
};

// The forms of the distorter's full-quality strips, picked when a distorter
// is made: plain, column by column through the per-pixel path; SSE2, runs
// of columns in lanes; AVX2, the runs' small footprints planned eight at a
// time and summed eight together from one row's window (or two rows a
// register), their pixels laid down eight at a time.
extern const FormTable<bool> kDistorterColumns;

class PolygonDistorter : public HostDependent {
 public:
  // Draws the source quadrilateral of `source` into the destination
  // quadrilateral of `destination` and returns; both hold four points in
  // order around the polygon, point i of one landing on point i of the
  // other. alphaSource: 0 the sample's alpha becomes 255, 1 it is kept, 2 it
  // becomes 255 - alpha, 3 the sample replaces the destination pixel as it
  // is. alphaOnly writes only the destination's alpha; useFill draws `fill`
  // through the sample's alpha. The matte (the destination's size) scales
  // every write by its alpha. quality 1 draws draft strips (nearest pixel).
  PolygonDistorter(RenderServices* host, const PixWorld& source, const PixWorld& destination,
                   const Vector2* sourceQuad, const Vector2* destinationQuad, uint16_t opacity,
                   int16_t alphaSource, int16_t alphaOnly, uint8_t useFill, Pix32 fill,
                   const PixWorld* matte, FlatLight* light, int16_t quality);
  ~PolygonDistorter() override;
  PolygonDistorter(const PolygonDistorter&) = delete;
  PolygonDistorter& operator=(const PolygonDistorter&) = delete;

 private:
  friend class LineArea;
  class StripBand;

  void Draw(const Vector2* sourceQuad, const Vector2* destinationQuad, const PixWorld& destination,
            const PixWorld* matte);

  uint16_t opacity;
  int16_t alphaSource;
  Pix32 fill;
  int16_t alphaOnly;
  uint8_t lit;
  uint8_t useFill;
  uint8_t draft;
  uint8_t plainColumns;
  uint8_t wideColumns;
  FlatLight* light;
  int16_t destinationLeft;
  int16_t destinationRight;
  int16_t sourceHeight;
  int16_t sourceWidth;
  int32_t sourceHeightFixed;
  int32_t sourceWidthFixed;
  const PixWorld* source;
  PixLine sourceLine;
  LineArea* lineJobs;
};

class PolygonPainter : public HostDependent {
 public:
  // Fills the polygon of `count` points into `destination` and returns.
  // composite 1 lays `colour` over each pixel with the coverage as its
  // alpha; 0 writes the coverage into the destination's alpha only. The
  // matte (the destination's size) scales every write by its alpha.
  PolygonPainter(RenderServices* host, const PixWorld& destination, const Vector2* points, int32_t count,
                 Pix32 colour, uint16_t opacity, const PixWorld* matte, uint8_t composite);
  ~PolygonPainter() override;
  PolygonPainter(const PolygonPainter&) = delete;
  PolygonPainter& operator=(const PolygonPainter&) = delete;

 private:
  // Paints the current strip (or its pieces, when it has them) into one
  // row; columns outside left..right - 1 are not written.
  void PaintLine(Pix32* row, const Pix32* matteRow, int16_t left, int16_t right);
  void PaintPixel(Pix32* row, const Pix32* matteRow, int32_t column, uint16_t coverage);

  uint16_t opacity;
  Pix32 colour;
  float height;
  uint8_t composite;
  int32_t pointCount;
  float leftTop, leftBottom;
  float rightTop, rightBottom;
  const PolygonScan::StripPiece* pieces;  // the current strip's, or null
  int32_t pieceCount;
};
