#include "DrawingAttachments.h"

#include "LStream.h"
#include "UDrawingState.h"
#include "XPort.h"

namespace {
uint16_t ReadBigEndian16(LStream* stream) {
  uint8_t b[2];
  stream->ReadBlock(b, sizeof b);
  return uint16_t((b[0] << 8) | b[1]);
}

RGBColor ReadColor(LStream* stream) {
  RGBColor c;
  c.red = ReadBigEndian16(stream);
  c.green = ReadBigEndian16(stream);
  c.blue = ReadBigEndian16(stream);
  return c;
}
}  // namespace

LColorEraseAttachment::LColorEraseAttachment(LStream* stream) : LAttachment(stream) {
  mMessage = kMsgBeforeDraw;
  mForeColor = ReadColor(stream);
  mBackColor = ReadColor(stream);
}

LColorEraseAttachment::~LColorEraseAttachment() {}

void LColorEraseAttachment::ExecuteSelf(int32_t, void* frame) {
  StColorState saved;
  RGBForeColor(&mForeColor);
  RGBBackColor(&mBackColor);
  EraseRect(static_cast<const Rect*>(frame));
}

LBorderAttachment::LBorderAttachment(LStream* stream) : LAttachment(stream) {
  mMessage = kMsgBeforeDraw;
  int16_t height = int16_t(ReadBigEndian16(stream));
  int16_t width = int16_t(ReadBigEndian16(stream));
  int16_t style = int16_t(ReadBigEndian16(stream));
  ReadBigEndian16(stream);  // not used
  mForeColor = ReadColor(stream);
  mBackColor = ReadColor(stream);
  mPen.lopnStyle = UINT(style);
  mPen.lopnWidth = POINT{width, height};
  mPen.lopnColor = RGBColorToColorRef(mForeColor);
}

LBorderAttachment::~LBorderAttachment() {}

void LBorderAttachment::ExecuteSelf(int32_t, void* frame) {
  StColorPenState saved;
  SetPenState(&mPen);
  RGBForeColor(&mForeColor);
  RGBBackColor(&mBackColor);
  MacFrameRect(static_cast<const Rect*>(frame));
}
