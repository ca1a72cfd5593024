/*
 * Keeps a pane's text as one length-prefixed string and draws it with the traits' font and colour.
 * A numeric value has no field of its own: GetValue parses the title and SetValue overwrites it.
 */
#include "LCaption.h"

#include <cstring>

#include "LStream.h"
#include "LString.h"
#include "UTextDrawing.h"
#include "UTextTraits.h"
#include "XPort.h"

LCaption::LCaption(LStream* stream) : LPane(stream), mTitle{0}, mTextTraitsID(0) {
  stream->ReadPString(mTitle);
  mTextTraitsID = ResIDT(stream->ReadBigEndian16());
}

LCaption::LCaption(const SPaneInfo& paneInfo, ConstStr255Param title, ResIDT textTraitsID)
    : LPane(paneInfo), mTitle{0}, mTextTraitsID(textTraitsID) {
  LString::CopyPStr(title, mTitle);
}

StringPtr LCaption::GetDescriptor(Str255 outDescriptor) const {
  // The length byte counts the characters alone, so 1 is added to take that byte along: a title of
  // 5 characters copies 6 bytes.
  std::memcpy(outDescriptor, mTitle, mTitle[0] + 1u);
  return outDescriptor;
}

void LCaption::SetDescriptor(ConstStr255Param descriptor) {
  LString::CopyPStr(descriptor, mTitle);
  Refresh();
}

int32_t LCaption::GetValue() const {
  int32_t number = 0;
  StringToNum(mTitle, &number);
  return number;
}

void LCaption::SetValue(int32_t value) {
  NumToString(value, mTitle);
  Refresh();
}

void LCaption::DrawLabel(const LPane& pane, ConstStringPtr title, ResIDT textTraitsID, bool dim) {
  Rect frame;
  pane.CalcLocalFrameRect(frame);
  int16_t justification = UTextTraits::SetPortTextTraits(textTraitsID);
  RGBColor color;
  // The traits' colour is read before ApplyForeAndBackColors sets the pane's own, and put back
  // after it; otherwise the text would come out in the pane's foreground colour.
  GetForeColor(&color);
  pane.ApplyForeAndBackColors();
  if (dim) UTextDrawing::DimTextColor(color);
  RGBForeColor(&color);
  UTextDrawing::DrawWithJustification(reinterpret_cast<const char*>(title + 1), title[0], frame, justification,
                                      true);
}

void LCaption::DrawSelf() { DrawLabel(*this, mTitle, mTextTraitsID, false); }
