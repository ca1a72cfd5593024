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
class FlatLight;
class RenderServices;
struct Vector2;

// A mask of one byte per pixel, owned by the caller: 255 keeps a pixel in
// the image, 0 moves it into the mask world, values between split its alpha.
struct PixData {
  int32_t width;
  int32_t height;  // negative: the rows are stored last row first
  int32_t rowBytes;
  uint8_t* data;   // the first stored row
};

// Which part of an interlaced frame a view shows.
typedef int16_t FieldType;
enum : FieldType { kWholeFrame = 0, kFirstField = 1, kSecondField = 2 };

class PixWorld : public XGWorld {
 public:
  // Empty: no pixels, bounds all 0, bottom-up, not owning.
  PixWorld();
  // Owns |height| x width pixels, stored bottom-up for any non-empty
  // rectangle. Throws LException(memFullErr) when the memory cannot be had,
  // showing nothing: the caller that leaves its step out tells the user.
  explicit PixWorld(const ShortRect& r);
  // The same, the pixels not cleared: the caller writes every one before
  // reading any.
  PixWorld(const ShortRect& r, UnclearedPixels);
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
  // the memory cannot be had, with nothing shown (the caller tells the user);
  // the world then has no pixels.
  bool Size(ShortRect r);
  // The same, fresh pixels not cleared: the caller writes every one before
  // reading any.
  bool Size(ShortRect r, UnclearedPixels);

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
  // With a pool, large frames are filled in bands of rows on it.
  void Fill(ShortRect r, Pix32 c, BankQueue* pool = nullptr) const;
  void DrawLine(ShortPoint a, ShortPoint b, Pix32 c) const;
  void DrawQuad(const Vector2* quad, Pix32 c) const;

  // Maps the source quadrilateral of src onto the destination quadrilateral
  // of this world with the polygon distorter (the settings are its own, see
  // Distort.h). Quality 0 draws the destination quadrilateral's outline in
  // white, 1 (draft) and 2 (full) map the image, other values draw nothing.
  void DistortFrame(RenderServices* host, const PixWorld& src, const Vector2* srcQuad,
                    const Vector2* dstQuad, uint16_t opacity, int16_t alphaSource,
                    int16_t alphaOnly, uint8_t useFill, Pix32 fill, const PixWorld* matte,
                    FlatLight* light, int16_t quality) const;
  // Fills the polygon with anti-aliased edges (PolygonPainter): composite 1
  // lays the colour over the pixels, 0 writes the coverage into the alpha.
  void PaintPolygon(RenderServices* host, const Vector2* points, int32_t count, Pix32 colour,
                    uint16_t opacity, const PixWorld* matte, uint8_t composite) const;

  // Channel operations over the whole world.
  void SetAlpha(uint8_t a, BankQueue* pool = nullptr) const;
  void SetColorChannels(Pix32 c) const;
  void InvertAlpha() const;
  // True as soon as some alpha differs from the first pixel's.
  bool IsAlphaPresent() const;
  // Whether every pixel's alpha is 255 (with a pool, read in bands of rows
  // on it).
  bool IsOpaque(BankQueue* pool = nullptr) const;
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

  // Keys: the alpha of every pixel from its colour against a key colour; the
  // colours stay (except in PremultipliedAlpha). invert gives 255 - alpha.
  // RGBDifference: opaque where the summed channel difference exceeds
  // trunc(tolerance) x 6. LuminanceKey: transparent where the lengths of the
  // two colours (as RGB vectors) differ by less than tolerance percent of 255
  // (the difference divided by the square root of 2). LumaDarker: transparent
  // where R^2 + G^2 + B^2 is below the key's.
  void RGBDifference(Pix32 key, float tolerance, uint8_t invert) const;
  void LuminanceKey(Pix32 key, float tolerance, uint8_t invert) const;
  void LumaDarker(Pix32 key, uint8_t invert) const;
  // Undoes the mixing of the colours of partly transparent pixels with a
  // background colour; alpha stays.
  void PremultipliedAlpha(Pix32 background) const;

  // Alpha edges inside r (image rows and columns from the top-left, clipped
  // to the world). Both poll the host's progress as they go (about once per
  // row) and ignore the answer. ChokeAlphaRect: a positive 16.16 amount of
  // pixels spreads the alpha, a negative one chokes it (whole-pixel passes
  // at full weight and one weighted pass for the fraction; vertically half
  // the amount when the host renders fields). Each pass's leftward and
  // upward sweeps run on from r to the image's column 1 and row 1 (along r's
  // rows and columns), so a rectangle away from the top-left corner changes
  // the alpha left of it and above it too. AdjustAlphaLevel: where a pixel's alpha is within
  // tolerance of the pixels `reach` columns to either side, alpha <= low
  // becomes 0 and alpha >= high 255.
  void ChokeAlphaRect(RenderServices* host, int32_t amount, const ShortRect& r) const;
  void AdjustAlphaLevel(RenderServices* host, int32_t reach, uint8_t tolerance, uint8_t low, uint8_t high,
                        const ShortRect& r) const;

  // Soft edges: the alpha ramps down to 0 across each side's width (a
  // fraction of the world's height; left and right doubled when the host
  // renders fields) towards the sides of r. shape 0 rounds the corners.
  // multiply 0 sets the alpha (255 inside, 0 outside r), otherwise the
  // existing alpha is scaled; invert uses 255 - each value.
  void BlendAlpha(RenderServices* host, ShortRect r, int16_t shape, uint8_t multiply, uint8_t invert,
                  float left, float top, float right, float bottom) const;
  // Shades a band of width x the world's height along the sides of r as if
  // lit from `angle` degrees: colours scaled by 1 -/+ depth x cos or sin.
  void BevelEdge(RenderServices* host, ShortRect r, float width, float depth, float angle) const;

  // Box blurs of the alpha byte only (colours untouched), by running sums:
  // the horizontal members read `source` and write this world, the column
  // and vertical members read this world and write `target` (the same size).
  // The fractional forms (radius n >= 1, fraction 1..255) weigh the two
  // outermost taps fraction / 256. Borders divide by the weight inside the
  // line. A radius the line cannot hold (2n >= its length) is cut to the
  // widest whole box that fits. Nothing is written when either world has no
  // pixels or the two differ in size.
  void HorizontalConvolutionAlpha(const PixWorld& source, int32_t n) const;
  void HorizontalConvolutionAlpha(const PixWorld& source, int32_t n, int32_t f) const;
  void VerticalConvolutionAlpha(const PixWorld& target, int32_t n) const;
  void VerticalConvolutionAlpha(const PixWorld& target, int32_t n, int32_t f) const;
  void ColumnConvolutionAlpha(const PixWorld& target, int32_t n, int32_t column) const;
  void ColumnConvolutionAlpha(const PixWorld& target, int32_t n, int32_t f, int32_t column) const;

  // Copying and compositing. In CopyTo, CopyFieldTo, Composite, CompositeMask
  // and CopyAlpha this world is the source and the first argument the
  // destination; Duplicate and CompositeInputMask write into this world.
  // Rectangles are row and column indices from each world's first pixel.

  // Copies min(both heights) rows of min(both widths) pixels, from the
  // top-left corner; with a pool, large copies go in bands of rows on it.
  void CopyTo(const PixWorld& dst, BankQueue* pool = nullptr) const;
  // The same for image rows first .. end - 1 only (held to both heights).
  void CopyRowsTo(const PixWorld& dst, int32_t first, int32_t end, BankQueue* pool = nullptr) const;
  // Copies src into this world (src is at least as large); nothing when both
  // share their memory.
  void Duplicate(const PixWorld& src, BankQueue* pool = nullptr) const;
  // Duplicate, then SetAlpha(255), in one pass over the pixels; only the
  // alphas when both share their memory.
  void DuplicateOpaque(const PixWorld& src, BankQueue* pool = nullptr) const;
  // Copies image rows 0, 2, 4... (secondField 0) or 1, 3, 5... into rows
  // 0, 1, 2... of dst: height / 2 rows of this world's width.
  void CopyFieldTo(const PixWorld& dst, uint8_t secondField) const;
  // Lays this world over dest with the straight-alpha "over": dstRect is
  // clipped to dest, the source starts at srcRect's top-left moved by what
  // was clipped away. Opacity 0..255 (255 full) and the matte's alpha weigh
  // the source alpha; the matte has dest's size and coordinates. The light,
  // when given and on, lights each source pixel at its destination position.
  void Composite(const PixWorld& dest, const PixWorld* matte, ShortRect srcRect, ShortRect dstRect,
                 uint16_t opacity, FlatLight* light) const;
  // Lays the colour over dest through this world's alpha, this world centred
  // in dest; the matte (dest's size) weighs it further.
  void CompositeMask(const PixWorld& dest, const PixWorld* matte, Pix32 colour) const;
  // Writes this world's alpha (255 - alpha with invert) scaled by opacity
  // into dest's alpha, placed as Composite places; colours are not touched.
  void CopyAlpha(const PixWorld& dest, ShortRect srcRect, ShortRect dstRect, uint16_t opacity,
                 uint8_t invert) const;
  // Scales the whole of src onto the whole of this world with the polygon
  // distorter at the host's render quality; each pixel takes the sample as
  // it is.
  void CopyFrame(RenderServices* host, const PixWorld& src) const;
  // Soft-edged blobs laid over this world in the colour: the polygon's
  // coverage (DrawPolyBlob) or the alpha of src's quadrilateral mapped onto
  // dstQuad (DrawAlphaBlob), blurred by softness pixels, then composited
  // through that alpha and the matte. Nothing is drawn when the work image
  // cannot be had.
  void DrawPolyBlob(RenderServices* host, const Vector2* points, int16_t count, Pix32 colour,
                    uint16_t opacity, float softness, const PixWorld* matte) const;
  void DrawAlphaBlob(RenderServices* host, const PixWorld& src, const Vector2* srcQuad,
                     const Vector2* dstQuad, Pix32 colour, uint16_t opacity, float softness,
                     const PixWorld* matte, int16_t quality) const;
  // Splits this image by the mask: what the mask takes out goes into
  // maskWorld (sized to this world when it has no pixels). False, changing
  // nothing, when the sizes differ.
  bool MakeInputMaskWorlds(const PixData* mask, PixWorld& maskWorld) const;
  // Lays this image back over the mask world and keeps the result here, with
  // the two alphas added. False, changing nothing, when the mask world is not
  // this world's size.
  bool CompositeInputMask(const PixWorld& maskWorld) const;
};

// Whether two worlds are views of the same pixels (the same first row and
// row step), and whether the bytes their rows cover meet at all.
bool SamePixelMemory(const PixWorld& a, const PixWorld& b);
bool PixelMemoryMeets(const PixWorld& a, const PixWorld& b);

// Blurs the image's alpha in place, across and then down, with radii in 24.8
// (256 = one pixel; a fraction uses the fractional box of the next whole
// radius; 0 or less leaves that direction alone). The colours stay. fields
// (whether the host renders fields) does not change the result. Nothing
// changes when its work memory cannot be had: the answer is then false.
bool BlurAlpha(const PixWorld& image, int32_t hRadius, int32_t vRadius, uint8_t fields);

// The two-dimensional box blur of source into destination (the same size),
// radii in 24.8 (a whole radius as it is, else the fractional box of the next
// whole radius with the fraction): the same bytes as HorizontalConvolution of
// source into a work image followed by its VerticalConvolution into
// destination, without the frame-sized work image. Rows go across straight
// into the destination, columns down in place, sixteen at a time, through
// `work` (BoxBlurWorkPixels(width, height) pixels). Destination may be source
// itself. False, writing nothing, when the images differ in size or have no
// pixels, or when they share memory in any other way.
bool BoxBlurInto(const PixWorld& source, const PixWorld& destination, int32_t hRadius,
                 int32_t vRadius, Pix32* work);
int32_t BoxBlurWorkPixels(int32_t width, int32_t height);
