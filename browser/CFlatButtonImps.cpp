/*
 * Paints square push and popup buttons with a two-pixel bevel, the shared helpers taking colours
 * as ramp indices. For both kinds a box is its four edge lines first, then four corner blocks set
 * pixel by pixel over the places where the lines meet. A push button picks pressed or raised
 * colours, while a popup's box is raised in either state and only its fill and arrow change. Each
 * face is painted before its box, since the fill would otherwise cover the bevel.
 */
#include "CFlatButtonImps.h"

#include "IconsAndPictures.h"
#include "LControlPane.h"
#include "UDrawingState.h"
#include "UGALookDrawing.h"
#include "UGraphicUtils.h"
#include "XPort.h"

namespace {
// The ramp index of each pixel of a 2 x 2 corner block, row by row, for
// corners 0 to 3 pressed (top-left, top-right, bottom-left, bottom-right)
// and 4 to 7 raised.
constexpr int8_t kCornerRamps[32] = {
    4, 6, 6, 8,  4, 4, 6, 4,  4, 3, 4, 4,  2, 3, 3, 4,
    3, 3, 3, 2,  4, 5, 5, 6,  4, 4, 4, 6,  8, 6, 6, 3,
};
// Corner number at which the raised blocks start; times 4 entries a block, they begin at index 16
// of the table.
constexpr int16_t kRaisedCorners = 4;

// The outer and inner top-left and bottom-right colours.
void Edges(const Rect& r, int8_t outerTopLeft, int8_t innerTopLeft, int8_t outerBottomRight,
           int8_t innerBottomRight) {
  UGALookDrawing::RampForeColor(outerTopLeft);
  UGraphicUtils::TopLeftSide(r, 0, 0, 0, 0);
  UGALookDrawing::RampForeColor(innerTopLeft);
  UGraphicUtils::TopLeftSide(r, 1, 1, 1, 1);
  UGALookDrawing::RampForeColor(outerBottomRight);
  UGraphicUtils::BottomRightSide(r, 0, 0, 0, 0);
  UGALookDrawing::RampForeColor(innerBottomRight);
  UGraphicUtils::BottomRightSide(r, 1, 1, 1, 1);
}

// The table passed in must hold a block for the corner given, as nothing checks the index. The
// corner modulo 4 gives the position, the full number the colours: corner 5 with size 2 starts at
// right - 2, top and takes entries 20 to 23, that is 4, 5 over 5, 6.
void Corner(const int8_t* ramps, int16_t corner, const Rect& r, int16_t size) {
  int32_t h0 = r.left, v0 = r.top;
  if (corner % 4 == 1 || corner % 4 == 3) h0 = r.right - size;
  if (corner % 4 == 2 || corner % 4 == 3) v0 = r.bottom - size;
  // A block has only 2 x 2 entries, so a larger size moves the start but still sets four pixels.
  for (int32_t i = 0; i < size && i < 2; ++i) {
    for (int32_t j = 0; j < size && j < 2; ++j) {
      int8_t ramp = ramps[corner * 4 + i * 2 + j];
      if (ramp < 0) continue;
      UGALookDrawing::RampPixel(h0 + j, v0 + i, ramp);
    }
  }
}

void Fill(const Rect& r, int8_t ramp) {
  UGALookDrawing::RampForeColor(ramp);
  PaintRect(&r);
}
}  // namespace

CPushButtonImp::CPushButtonImp(LStream* stream) : LGAPushButtonImp(stream) {}

void CPushButtonImp::DrawEdges(const Rect& r, bool pressed) {
  if (pressed) {
    Edges(r, 7, 9, 3, 2);
  } else {
    Edges(r, 2, 3, 9, 7);
  }
}

void CPushButtonImp::DrawCorner(int16_t corner, const Rect& r, int16_t size) {
  Corner(kCornerRamps, corner, r, size);
}

void CPushButtonImp::DrawBox(bool pressed) {
  StColorPenState saved;
  StColorPenState::Normalize();
  Rect face = CalcFaceRect();
  DrawEdges(face, pressed);
  // Corners 0 to 3 when pressed, 4 to 7 when raised.
  int16_t first = pressed ? 0 : kRaisedCorners;
  for (int16_t corner = 0; corner < 4; ++corner) DrawCorner(int16_t(first + corner), face, 2);
}

void CPushButtonImp::DrawButtonNormalColor() {
  Rect face = CalcFaceRect();
  Fill(face, 4);
  DrawBox(false);
}

void CPushButtonImp::DrawButtonHilitedColor() {
  LGAPushButtonImp::DrawButtonHilitedColor();
  DrawBox(true);
}

void CPushButtonImp::DrawButtonDimmedColor() {
  LGAPushButtonImp::DrawButtonDimmedColor();
  DrawBox(false);
}

void CPushButtonImp::DrawDefaultOutline(int16_t depth) { LGAPushButtonImp::DrawDefaultOutline(depth); }

// ---------------------------------------------------------------------------

CPopupButtonImp::CPopupButtonImp(LStream* stream) : LGAPopupButtonImp(stream) {}

void CPopupButtonImp::DrawSelf() {
  // When AdjustPopupWidth returns true, nothing is drawn in this pass. It is not asked for
  // fixed-width or arrow-only popups.
  if (!IsFixedWidth() && !IsArrowOnly() && AdjustPopupWidth()) return;
  StColorPenState::Normalize();
  if (mControlPane->IsEnabled() && mControlPane->IsActive()) {
    if (IsPushed()) {
      DrawPopupHilited();
      DrawPopupArrowHilite();
    } else {
      DrawPopupNormal();
      DrawPopupArrow();
    }
  }
  if (!IsArrowOnly()) {
    DrawPopupLabel();
    DrawPopupTitle();
  }
}

void CPopupButtonImp::DrawEdges(const Rect& r) { Edges(r, 2, 3, 9, 7); }

// Moving the table on by 16 entries makes corner 1 here the same block as the push button's corner
// 5.
void CPopupButtonImp::DrawCorner(int16_t corner, const Rect& r, int16_t size) {
  // The raised corners only, numbered 0 to 3.
  Corner(kCornerRamps + kRaisedCorners * 4, corner, r, size);
}

void CPopupButtonImp::DrawBox() {
  StColorPenState saved;
  StColorPenState::Normalize();
  Rect popup;
  CalcLocalPopupFrameRect(popup);
  DrawEdges(popup);
  for (int16_t corner = 0; corner < 4; ++corner) DrawCorner(corner, popup, 2);
}

void CPopupButtonImp::DrawPopupNormalColor() {
  Rect popup;
  CalcLocalPopupFrameRect(popup);
  // The fill reaches under the bevel's inner line, so DrawBox has to follow it.
  Fill(UGALookDrawing::Inset(popup, 1), 4);
  DrawBox();
}

void CPopupButtonImp::DrawPopupHilitedColor() {
  Rect popup;
  CalcLocalPopupFrameRect(popup);
  Fill(UGALookDrawing::Inset(popup, 1), 9);
  DrawBox();
}

void CPopupButtonImp::DrawPopupArrow() { PlotPopupArrow(false); }

void CPopupButtonImp::DrawPopupArrowHilite() { PlotPopupArrow(true); }

void CPopupButtonImp::PlotPopupArrow(bool pushed) {
  Rect popup;
  CalcLocalPopupFrameRect(popup);
  Rect arrow;
  arrow.right = int16_t(popup.right - 4);
  arrow.left = int16_t(arrow.right - 13);
  // Centres the 7-pixel height by whole-number division: a popup from 0 to 20 high with its right
  // at 100 gives an arrow from 6 to 13, between 83 and 96 across.
  arrow.top = int16_t(popup.top + (popup.bottom - popup.top) / 2 - 4);
  arrow.bottom = int16_t(arrow.top + 7);
  StColorPenState::Normalize();
  StResPicture picture(pushed ? kPushedArrowPicture : kArrowPicture);
  if (picture.Get() != nullptr) UGraphicUtils::DrawPictGraphic(picture, arrow, 0, LPane::sBitDepth);
}
