// The image buffer of the whole system: an offscreen world of 32-bit pixels.
//
// Image row 0 is the top row of the picture. In a top-down world it is the
// first stored row; in a bottom-up world (every allocated world) the last.
// Every pixel loop starts at Row0() and steps by RowStep(), so both storage
// orders are handled alike.
//
// A world either owns its memory (made from a rectangle, or resized) or is a
// view of memory owned elsewhere (a wrapped host buffer, a copy of another
// world, a field view). A view must not outlive the owner of its memory.
//
// The operations that write pixels are const: they change the pixels, never
// the description of the world, and views share their pixels anyway.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Pixel.h"
#include "XGWorld.h"

class BankQueue;
struct Vector2;
class FlatLight;
class Host;

// Which part of an interlaced frame a view shows.
typedef int16_t FieldType;
enum : FieldType { kWholeFrame = 0, kFirstField = 1, kSecondField = 2 };

class PixWorld : public XGWorld {
 public:
  // Empty: no pixels, bounds all 0, bottom-up, not owning.
  PixWorld();
  // Owns |height| x width pixels, stored bottom-up for any non-empty
  // rectangle. Throws LException when the memory cannot be had.
  explicit PixWorld(const ShortRect& r);
  // Wraps memory owned by the caller; a negative height means bottom-up.
  PixWorld(int16_t width, int16_t height, int16_t rowBytes, void* base);
  // Views of another world's pixels.
  PixWorld(const XGWorld& other);
  PixWorld(const PixWorld& other);
  PixWorld& operator=(const PixWorld& other);
  PixWorld& operator=(const XGWorld& other);
  ~PixWorld() override;

  bool HasPixels() const { return GetBaseAddr() != nullptr; }
  ShortRect Box() const { return GetBounds(); }

  // Gives the world r's size. Same width and height: the pixels stay and only
  // the bounds change. Otherwise fresh memory (contents not kept). False when
  // the memory cannot be had; the world then has no pixels.
  bool Size(ShortRect r);

  // Address of image row 0 and the signed byte step to the next image row.
  char* Row0() const;
  ptrdiff_t RowStep() const { return IsBottomUp() ? -ptrdiff_t(GetRowBytes()) : GetRowBytes(); }
  Pix32* RowAddress(int32_t row) const {
    return reinterpret_cast<Pix32*>(Row0() + RowStep() * row);
  }
  PixLine Line(int16_t row) const;

  // Narrows the world to one field of an interlaced frame: field 1 holds
  // image rows 0, 2, 4..., field 2 rows 1, 3, 5... (for an even height).
  void DeInterlace(FieldType f);

  // The pixel at the 1-based position (v, h). Outside the world the position
  // is clamped and the clamped pixel is answered with alpha 0.
  Pix32 CheckPixel(int16_t v, int16_t h) const;

  // Fills the world's pixels from a Windows bitmap, scaled to the world's
  // size. The world must have rows of exactly width x 4 bytes. False (after
  // the error box for a failed system call) when GDI fails.
  bool ReadPicHandle(HBITMAP bitmap) const;

  // Drawing. Fill measures r from the bounds' top-left corner; points of
  // DrawLine are {row, column}; pixels outside the world are skipped.
  void Fill(ShortRect r, Pix32 c) const;
  void DrawLine(ShortPoint a, ShortPoint b, Pix32 c) const;
  void DrawQuad(const Vector2* quad, Pix32 c) const;

  // Maps the source quadrilateral of src onto the destination quadrilateral
  // of this world with the polygon distorter (the settings are its own, see
  // Distort.h). Quality 0 draws the destination quadrilateral's outline in
  // white, 1 (draft) and 2 (full) map the image, other values draw nothing.
  void DistortFrame(Host* host, const PixWorld& src, const Vector2* srcQuad,
                    const Vector2* dstQuad, uint16_t opacity, int16_t alphaSource,
                    int16_t alphaOnly, uint8_t useFill, Pix32 fill, const PixWorld* matte,
                    FlatLight* light, int16_t quality) const;
  // Fills the polygon with anti-aliased edges (PolygonPainter): composite 1
  // lays the colour over the pixels, 0 writes the coverage into the alpha.
  void PaintPolygon(Host* host, const Vector2* points, int32_t count, Pix32 colour,
                    uint16_t opacity, const PixWorld* matte, uint8_t composite) const;

  // Channel operations over the whole world.
  void SetAlpha(uint8_t a) const;
  void SetColorChannels(Pix32 c) const;
  void InvertAlpha() const;
  // True as soon as some alpha differs from the first pixel's.
  bool IsAlphaPresent() const;
  // 1 red, 2 green, 3 blue, 4 alpha into the other colour channels.
  void ConvertChannel(int16_t channel) const;
  // Alpha by whether a pixel lies inside r:
  //   preserve 0, invert 0: 255 inside, 0 outside
  //   preserve 0, invert 1: 0 inside, 255 outside
  //   preserve 1, invert 0: unchanged inside, 0 outside
  //   preserve 1, invert 1: 0 inside, unchanged outside
  void EraseAlpha(ShortRect r, uint8_t preserve, uint8_t invert) const;
  // 1 mirror left to right, 2 upside down, 3 both (a half turn); else nothing.
  void FlipImage(int16_t mode) const;

  // Box blurs with running sums: the cost per pixel does not depend on the
  // radius. The horizontal members read `source` and write this world; the
  // column and vertical members read this world and write `target` (the
  // same size). The fractional forms give the two outermost taps the weight
  // fraction / 256 (fraction 1..255). Nothing is written when either world
  // has no pixels or the two differ in size. The horizontal and vertical
  // members run in bands on the worker pool when one is given (pass nullptr
  // for none), with the same result.
  void HorizontalConvolution(const PixWorld& source, int32_t radius,
                             BankQueue* pool = nullptr) const;
  void HorizontalConvolution(const PixWorld& source, int32_t radius, int32_t fraction,
                             BankQueue* pool = nullptr) const;
  void ColumnConvolution(const PixWorld& target, int32_t radius, int32_t column) const;
  void ColumnConvolution(const PixWorld& target, int32_t radius, int32_t fraction,
                         int32_t column) const;
  void VerticalConvolution(const PixWorld& target, int32_t radius,
                           BankQueue* pool = nullptr) const;
  void VerticalConvolution(const PixWorld& target, int32_t radius, int32_t fraction,
                           BankQueue* pool = nullptr) const;
};
