/*
 * Draws a titled border. DrawSelf asks CalcTextBoxFrame for the title's box, draws the border with
 * that box cut out of the clip, then has DrawTextA erase the box and draw the title in it.
 * Measuring and drawing both set the same text traits, so the box fits the text.
 */
#include "LGroupBox.h"

#include "Regions.h"
#include "StRegion.h"
#include "UDrawingState.h"
#include "UTextTraits.h"
#include "XPort.h"

namespace {
const RGBColor kBorderGrey{0x8000, 0x8000, 0x8000};
}

LGroupBox::LGroupBox(LStream* stream) : LCaption(stream), mBorderColor(kBorderGrey) {}

LGroupBox::LGroupBox(const SPaneInfo& paneInfo, ConstStr255Param title, ResIDT textTraitsID)
    : LCaption(paneInfo, title, textTraitsID), mBorderColor(kBorderGrey) {}

void LGroupBox::CalcTextBoxFrame(Rect& outBox) {
  Rect frame;
  CalcLocalFrameRect(frame);
  outBox = frame;
  if (mTitle[0] == 0) {
    outBox.bottom = outBox.top;
    outBox.right = outBox.left;
    return;
  }
  int16_t justification = UTextTraits::SetPortTextTraits(mTextTraitsID);
  int32_t width = StringWidth(mTitle) + 6;
  FontInfo info;
  GetFontInfo(&info);
  outBox.bottom = int16_t(outBox.top + info.ascent + info.descent + info.leading);
  // Centring example: in a frame from 0 to 200, a title 54 wide gives a width of 60, so left is
  // (200 - 60) >> 1 = 70 and right is 130.
  if (justification == 1) {
    outBox.left = int16_t(frame.left + ((int32_t(frame.right - frame.left) - width) >> 1));
    outBox.right = int16_t(outBox.left + width);
  } else if (justification == -1) {
    outBox.right = int16_t(frame.right - 6);
    outBox.left = int16_t(outBox.right - width);
  } else {
    outBox.left = int16_t(frame.left + 6);
    outBox.right = int16_t(outBox.left + width);
  }
}

void LGroupBox::DrawSelf() {
  Rect box;
  CalcTextBoxFrame(box);
  {
    // The border goes round the title: the clip less the title's box.
    StRegion clip;
    // With no clip to start from, a very large region is used, so that there is something to
    // subtract the title from.
    if (!GetClip(clip)) MacSetRectRgn(clip, -32767, -32767, 32767, 32767);
    StRegion title(box);
    DiffRgn(clip, title, clip);
    StClipRgnState savedClip(clip);
    Rect border;
    CalcLocalFrameRect(border);
    // The top edge runs through the middle of the title: a box 16 high lowers it by 8. An empty
    // title leaves it at the frame's top.
    if (box.right - box.left > 0) border.top = int16_t(border.top + ((box.bottom - box.top) >> 1));
    DrawBorder(border);
  }
  PenNormal();
  DrawTextA(box);
}

void LGroupBox::DrawBorder(const Rect& r) {
  PenNormal();
  StColorPenState savedPen;
  if (sBitDepth > 2) {
    RGBForeColor(&mBorderColor);
  } else {
    StColorPenState::SetGrayPattern();
  }
  MacFrameRect(&r);
}

void LGroupBox::DrawTextA(const Rect& box) {
  UTextTraits::SetPortTextTraits(mTextTraitsID);
  FontInfo info;
  GetFontInfo(&info);
  RGBColor textColor;
  // The text colour set by the traits is saved here because the pane's colours, needed for the
  // erase, would replace it.
  GetForeColor(&textColor);
  ApplyForeAndBackColors();
  EraseRect(&box);
  RGBForeColor(&textColor);
  MoveTo(int16_t(box.left + 3), int16_t(box.top + info.ascent + (info.leading >> 1)));
  DrawString(mTitle);
}
