/*
 * Draws edges, corner pixels, icons and pictures on the current port. The pen's position and
 * colour belong to the port: MoveTo sets a start, MacLineTo draws on from there, and the side
 * methods use the colour their caller has set. A rectangle's right and bottom lie one past its
 * last pixel, hence the - 1 in the edge arithmetic. Icons and pictures are drawn plainly first and
 * then tinted for their state, in a way that depends on the depth.
 */
#include "UGraphicUtils.h"

#include "IconsAndPictures.h"
#include "Regions.h"
#include "UDrawingState.h"
#include "UGAColorRamp.h"
#include "XPort.h"

namespace {
constexpr int16_t kPenModeGrey = 11;

uint16_t Halved(uint16_t c) { return uint16_t(c / 2); }
// The sum can reach 131070, so it is made in 32 bits. 0 becomes 32767 and 65535 stays as it is.
uint16_t TowardWhite(uint16_t c) { return uint16_t((uint32_t(c) + 65535) / 2); }

void Segment(int16_t h1, int16_t v1, int16_t h2, int16_t v2) {
  MoveTo(h1, v1);
  MacLineTo(h2, v2);
}

// The disabled treatment below 4 bits: the grey pen pattern over the frame.
void PaintGreyedRect(const Rect& r) {
  // Changes the pen's mode and pattern without putting them back; both callers hold a
  // StColorPenState around it.
  PenMode(kPenModeGrey);
  StColorPenState::SetGrayPattern();
  PaintRect(&r);
}
}  // namespace

RGBColor UGraphicUtils::Darken(const RGBColor& color) {
  return RGBColor{Halved(color.red), Halved(color.green), Halved(color.blue)};
}

RGBColor UGraphicUtils::Lighten(const RGBColor& color) {
  return RGBColor{TowardWhite(color.red), TowardWhite(color.green), TowardWhite(color.blue)};
}

void UGraphicUtils::DrawLine(Point a, Point b) { Segment(a.h, a.v, b.h, b.v); }

void UGraphicUtils::ContinueLine(Point p) { MacLineTo(p.h, p.v); }

void UGraphicUtils::TopLeftSide(const Rect& r, int16_t top, int16_t left, int16_t bottom,
                                int16_t right) {
  const int16_t h = int16_t(r.left + left);
  const int16_t v = int16_t(r.top + top);
  // With no insets, a rectangle 20 wide and 10 high at the origin is drawn from (0, 9) up to (0,
  // 0) and right towards (19, 0).
  MoveTo(h, int16_t(r.bottom - 1 - bottom));
  MacLineTo(h, v);
  MacLineTo(int16_t(r.right - 1 - right), v);
}

void UGraphicUtils::BottomRightSide(const Rect& r, int16_t top, int16_t left, int16_t bottom,
                                    int16_t right) {
  const int16_t b = int16_t(r.bottom - 1 - bottom);
  const int16_t rt = int16_t(r.right - 1 - right);
  MoveTo(int16_t(r.left + left), b);
  MacLineTo(rt, b);
  MacLineTo(rt, int16_t(r.top + top));
}

void UGraphicUtils::BottomRightSideWithNotch(const Rect& r, int16_t top, int16_t left,
                                             int16_t bottom, int16_t right, int16_t notch) {
  const int16_t b = int16_t(r.bottom - 1 - bottom);
  const int16_t rt = int16_t(r.right - 1 - right);
  MoveTo(int16_t(r.left + left), b);
  // Steps round a square cut from the corner: with b and rt at 19 and a notch of 3, the line turns
  // at (16, 19), (16, 16) and (19, 16).
  MacLineTo(int16_t(rt - notch), b);
  MacLineTo(int16_t(rt - notch), int16_t(b - notch));
  MacLineTo(rt, int16_t(b - notch));
  MacLineTo(rt, int16_t(r.top + top));
}

void UGraphicUtils::NoCornerPixelFrame(const Rect& r) { FrameRoundRect(&r, 4, 4); }

void UGraphicUtils::AngledCornerFrame(const Rect& r, const RGBColor colors[], int16_t corner) {
  const int16_t c = corner;
  const int16_t right = int16_t(r.right - 1);
  const int16_t bottom = int16_t(r.bottom - 1);
  RGBForeColor(&colors[0]);
  // The four sides run clockwise and stop short of the corners. Their ends meet the diagonals
  // below, which are painted later and so win where they overlap.
  Segment(r.left, int16_t(bottom - c), r.left, int16_t(r.top + c));
  Segment(int16_t(r.left + c), r.top, int16_t(right - c), r.top);
  Segment(right, int16_t(r.top + c), right, int16_t(bottom - c));
  Segment(int16_t(right - c), bottom, int16_t(r.left + c), bottom);
  // Needs corner + 2 colours: the first for the sides, the rest along each diagonal. A corner of 2
  // paints (0, 2), (1, 1) and (2, 0) at the top left of a rectangle at the origin, in colours 1, 2
  // and 3.
  for (int16_t i = 0; i <= c; ++i) {
    const RGBColor& color = colors[i + 1];
    PaintColorPixel(int16_t(r.left + i), int16_t(r.top + c - i), color);
    PaintColorPixel(int16_t(right - i), int16_t(r.top + c - i), color);
    PaintColorPixel(int16_t(right - i), int16_t(bottom - c + i), color);
    PaintColorPixel(int16_t(r.left + i), int16_t(bottom - c + i), color);
  }
}

void UGraphicUtils::BevelledEdge(const Rect& r, ERectEdges edge, const RGBColor colors[],
                                 int16_t count) {
  if (edge != rectEdges_TopLeft && edge != rectEdges_BottomRight) return;
  // A copy that shrinks by a pixel a side for each colour, so the first colour is the outermost.
  Rect side = r;
  for (int16_t i = 0; i < count; ++i) {
    RGBForeColor(&colors[i]);
    if (edge == rectEdges_TopLeft) {
      TopLeftSide(side, 0, 0, 0, 0);
    } else {
      // Starting one pixel in leaves the bottom left corner to the top left side.
      BottomRightSide(side, 1, 1, 0, 0);
    }
    if (count > 1) MacInsetRect(&side, 1, 1);
  }
}

void UGraphicUtils::PaintCornerPixels(const Rect& r, ERectCorners corner, const RGBColor colors[],
                                      int16_t count) {
  // A range test, which relies on these two being the lowest and highest corner values.
  if (corner < rectCorners_TopLeft || corner > rectCorners_BottomLeft) return;
  const bool right = corner == rectCorners_TopRight || corner == rectCorners_BottomRight;
  const bool bottom = corner == rectCorners_BottomRight || corner == rectCorners_BottomLeft;
  Rect at = r;
  for (int16_t i = 0; i < count; ++i) {
    // Moves inward along the diagonal: three colours at the bottom right of a 10 by 10 rectangle
    // at the origin land on (9, 9), (8, 8) and (7, 7).
    PaintColorPixel(right ? int16_t(at.right - 1) : at.left, bottom ? int16_t(at.bottom - 1) : at.top,
                    colors[i]);
    if (count > 1) MacInsetRect(&at, 1, 1);
  }
}

void UGraphicUtils::PaintColorPixel(int16_t h, int16_t v, const RGBColor& color) {
  XPort* port = UQDGlobals::GetCurrentPort();
  if (port != nullptr) port->PaintColorPixel(h, v, color);
}

void UGraphicUtils::BlendGraphic(const Rect& r, const RGBColor& a, const RGBColor& b) {
  HDC dc = WinGetPort()->GetDeviceContext();
  if (dc == nullptr) return;
  // Components drop from 16 to 8 bits, and the two colours are averaged once for the whole
  // rectangle. The pixel then counts for half: reds of 0x8000 and 0 give 64, and a pixel red of
  // 200 becomes (200 + 64) / 2 = 132.
  const int mr = ((a.red >> 8) + (b.red >> 8)) / 2;
  const int mg = ((a.green >> 8) + (b.green >> 8)) / 2;
  const int mb = ((a.blue >> 8) + (b.blue >> 8)) / 2;
  for (int v = r.top; v < r.bottom; ++v) {
    for (int h = r.left; h < r.right; ++h) {
      COLORREF p = GetPixel(dc, h, v);
      if (p == CLR_INVALID) continue;  // outside the clip or the surface
      SetPixel(dc, h, v,
               RGB((GetRValue(p) + mr) / 2, (GetGValue(p) + mg) / 2, (GetBValue(p) + mb) / 2));
    }
  }
}

void UGraphicUtils::BlendCIconWithMask(HICON icon, const Rect& r, const RGBColor& a,
                                       const RGBColor&) {
  HDC dc = WinGetPort()->GetDeviceContext();
  if (dc == nullptr || icon == nullptr) return;
  HBRUSH brush = CreateSolidBrush(RGBColorToColorRef(a));
  if (brush == nullptr) return;
  StGdiObjDeleter deleter(brush);
  // DSS_MONO fills the icon's shape with the brush. Zero width and height mean the icon's own
  // size, so only the top left of the rectangle matters.
  DrawStateA(dc, brush, nullptr, LPARAM(icon), 0, r.left, r.top, 0, 0, DST_ICON | DSS_MONO);
}

void UGraphicUtils::DrawCIconGraphic(HICON icon, const Rect& r, int16_t transform, int16_t depth) {
  if (icon == nullptr) return;
  StColorPenState savedPen;
  StColorPenState::Normalize();
  PlotCIcon(&r, icon);
  if (transform == kTransformSelected) {
    // At 4 bits or fewer a selected icon stays as plotted; only the disabled state has a treatment
    // there.
    if (depth > 4) BlendCIconWithMask(icon, r, UGAColorRamp::GetColor(9), Color_Black);
  } else if (transform == kTransformDisabled) {
    if (depth > 4) {
      BlendCIconWithMask(icon, r, UGAColorRamp::GetColor(7), UGAColorRamp::GetColor(1));
    } else {
      PaintGreyedRect(r);
    }
  }
}

void UGraphicUtils::DrawPictGraphic(HBITMAP picture, const Rect& r, int16_t transform,
                                    int16_t depth) {
  if (picture == nullptr) return;
  StColorPenState savedPen;
  StColorPenState::Normalize();
  DrawPicture(picture, &r);
  if (transform == kTransformSelected) {
    // Has to follow DrawPicture, since the blend reads back the pixels already drawn. It tints the
    // whole rectangle, not just a shape as for icons.
    if (depth > 4) BlendGraphic(r, UGAColorRamp::GetColor(9), Color_Black);
  } else if (transform == kTransformDisabled) {
    if (depth > 4) {
      BlendGraphic(r, UGAColorRamp::GetColor(7), UGAColorRamp::GetColor(1));
    } else {
      PaintGreyedRect(r);
    }
  }
}
