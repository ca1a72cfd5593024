// Pixel-exact drawing of the grayscale appearance on the current port: bevel
// sides, corner pixels, frames with cut corners, colour arithmetic and the
// selected and disabled treatments of icons and pictures. Lines are drawn in
// the port's pen colour with the port's line drawing, which leaves out the
// last point of each segment.
#pragma once

#include <cstdint>

#include "MacTypes.h"

enum ERectEdges : uint8_t { rectEdges_TopLeft = 1, rectEdges_BottomRight = 2 };
enum ERectCorners : uint8_t {
  rectCorners_TopLeft = 1,
  rectCorners_TopRight = 2,
  rectCorners_BottomRight = 3,
  rectCorners_BottomLeft = 4,
};

// Transforms of icons and pictures.
enum : int16_t { kTransformNone = 0, kTransformDisabled = 1, kTransformSelected = 0x4000 };

class UGraphicUtils {
 public:
  // Each component halved / moved halfway toward white, rounded down.
  static RGBColor Darken(const RGBColor& color);
  static RGBColor Lighten(const RGBColor& color);

  // Points are (v, h).
  static void DrawLine(Point a, Point b);
  static void ContinueLine(Point p);
  // Up the left side from the bottom, then along the top; the insets move
  // each side inward.
  static void TopLeftSide(const Rect& r, int16_t top, int16_t left, int16_t bottom, int16_t right);
  // Along the bottom from the left, then up the right side.
  static void BottomRightSide(const Rect& r, int16_t top, int16_t left, int16_t bottom,
                              int16_t right);
  // As BottomRightSide with a notch of n pixels cut out of the corner.
  static void BottomRightSideWithNotch(const Rect& r, int16_t top, int16_t left, int16_t bottom,
                                       int16_t right, int16_t notch);
  static void NoCornerPixelFrame(const Rect& r);
  // The four sides in colors[0], cut at the corners by `corner` pixels, then
  // each corner's diagonal of corner + 1 pixels in colors[1] to
  // colors[corner + 1].
  static void AngledCornerFrame(const Rect& r, const RGBColor colors[], int16_t corner);
  // `count` nested sides (the top and left, or the bottom and right), in
  // colors[0] outermost; nothing for another edge value.
  static void BevelledEdge(const Rect& r, ERectEdges edge, const RGBColor colors[], int16_t count);
  // `count` pixels stepping inward from the corner, colors[0] outermost;
  // nothing for another corner value.
  static void PaintCornerPixels(const Rect& r, ERectCorners corner, const RGBColor colors[],
                                int16_t count);
  // One pixel of the current port; nothing without one.
  static void PaintColorPixel(int16_t h, int16_t v, const RGBColor& color);

  // Each pixel of the rectangle halfway toward the mean of the two colours,
  // channel by channel on their high bytes, rounded down.
  static void BlendGraphic(const Rect& r, const RGBColor& a, const RGBColor& b);
  // Paints the icon's shape at the rectangle in the colour a (b is not used).
  static void BlendCIconWithMask(HICON icon, const Rect& r, const RGBColor& a, const RGBColor& b);
  static void InvertCIconMask(HICON icon, const Rect& r) {}
  // The icon or picture with the pen normalised, then the transform's
  // treatment for the depth; nothing for a null icon or picture.
  static void DrawCIconGraphic(HICON icon, const Rect& r, int16_t transform, int16_t depth);
  static void DrawPictGraphic(HBITMAP picture, const Rect& r, int16_t transform, int16_t depth);
};
