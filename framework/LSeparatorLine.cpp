/*
 * Draws an etched line through the middle of a control pane's frame. The pane class only hands its
 * stream and look ID on; the look does the rest. Init must have stored the pane before DrawSelf
 * runs, as every measure and state comes from it.
 */
#include "LSeparatorLine.h"

#include "LGATitleMixin.h"
#include "UDrawingState.h"
#include "UGAColorRamp.h"
#include "XPort.h"

LSeparatorLine::LSeparatorLine(LStream* stream, ClassIDT lookID) : LControlPane(stream, lookID) {}

LGASeparatorImp::LGASeparatorImp(LStream* stream) : LGAControlImp(stream), mHorizontal(true) {}

void LGASeparatorImp::Init(LControlPane* controlPane, LStream* stream) {
  int16_t kind = 0;
  ResIDT textTraitsID = 0;
  Str255 title;
  LGATitleMixin::ReadLookRecord(stream, kind, textTraitsID, title);
  mControlPane = controlPane;
}

void LGASeparatorImp::DrawSelf() {
  Rect frame;
  mControlPane->CalcLocalFrameRect(frame);
  int32_t left = frame.left, top = frame.top;
  int32_t width = frame.right - frame.left, height = frame.bottom - frame.top;
  // Worked out again at each draw, so IsHorizontal answers true until the first one. A square
  // frame counts as vertical.
  mHorizontal = width > height;
  StColorPenState::Normalize();
  if (LPane::sBitDepth < 4) {
    StColorPenState::SetGrayPattern();
    if (mHorizontal) {
      MoveTo(int16_t(left), int16_t(top + height / 2));
      Line(int16_t(width - 1), 0);
    } else {
      MoveTo(int16_t(left + width / 2), int16_t(top));
      Line(0, int16_t(height - 1));
    }
    return;
  }
  bool lit = mControlPane->IsEnabled() && mControlPane->IsActive();
  RGBColor dark = UGAColorRamp::GetColor(lit ? 7 : 4);
  RGBColor light = UGAColorRamp::GetColor(lit ? 0 : 2);
  RGBForeColor(&dark);
  if (mHorizontal) {
    MoveTo(int16_t(left), int16_t(top + height / 2));
    // Ends a pixel early because the light line starts a pixel further in: with left 0 and width
    // 10, dark covers 0 to 8 and light 1 to 9.
    Line(int16_t(width - 2), 0);
    RGBForeColor(&light);
    MoveTo(int16_t(left + 1), int16_t(top + height / 2 + 1));
    Line(int16_t(width - 2), 0);
  } else {
    MoveTo(int16_t(left + width / 2), int16_t(top));
    Line(0, int16_t(height - 2));
    RGBForeColor(&light);
    MoveTo(int16_t(left + width / 2 + 1), int16_t(top + 1));
    Line(0, int16_t(height - 2));
  }
}
