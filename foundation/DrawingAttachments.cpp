/*
 * Both attachments read their settings once, in the constructor, and reuse them at each draw. The
 * order of the reads is the stored format, so moving one changes what the later ones get.
 */
#include "DrawingAttachments.h"

#include "LStream.h"
#include "UDrawingState.h"
#include "XPort.h"

namespace {
RGBColor ReadColor(LStream* stream) {
  RGBColor c;
  c.red = stream->ReadBigEndian16();
  c.green = stream->ReadBigEndian16();
  c.blue = stream->ReadBigEndian16();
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
  int16_t height = int16_t(stream->ReadBigEndian16());
  int16_t width = int16_t(stream->ReadBigEndian16());
  int16_t style = int16_t(stream->ReadBigEndian16());
  // Still has to be read, to move the stream on to the colours.
  stream->ReadBigEndian16();  // not used
  mForeColor = ReadColor(stream);
  mBackColor = ReadColor(stream);
  mPen.lopnStyle = UINT(style);
  // The stream gives height first but POINT takes x first: a stored 1, 2 becomes {2, 1}.
  mPen.lopnWidth = POINT{width, height};
  mPen.lopnColor = RGBColorToColorRef(mForeColor);
}

LBorderAttachment::~LBorderAttachment() {}

void LBorderAttachment::ExecuteSelf(int32_t, void* frame) {
  // Declared before the pen and colours change, so it can capture the earlier state.
  StColorPenState saved;
  SetPenState(&mPen);
  RGBForeColor(&mForeColor);
  RGBBackColor(&mBackColor);
  MacFrameRect(static_cast<const Rect*>(frame));
}
