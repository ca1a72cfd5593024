/*
 * Turns mouse events into two flags, from which the picture is worked out anew at each draw; a
 * handler that changes a flag redraws before it goes on.
 */
#include "CTravinePushButton.h"

#include "IconsAndPictures.h"
#include "LStream.h"
#include "UGraphicUtils.h"

CTravinePushButton::CTravinePushButton(LStream* stream)
    : LControl(stream), mPressed(false), mPointerOver(false), mPictureID(int16_t(stream->ReadBigEndian16())) {}

ResIDT CTravinePushButton::CurrentPictureID() const {
  // Dragging off a held button shows the normal picture, but mPressed stays set, so coming back
  // shows the pressed one: 100, then 102 for ID 100.
  if (!mPointerOver) return mPictureID;
  return ResIDT(mPictureID + (mPressed ? 2 : 1));
}

void CTravinePushButton::DrawSelf() {
  Rect frame;
  CalcLocalFrameRect(frame);
  StResPicture picture(CurrentPictureID());
  if (picture.Get() != nullptr) UGraphicUtils::DrawPictGraphic(picture, frame, kTransformNone, sBitDepth);
}

void CTravinePushButton::RedrawNow() {
  Refresh();
  UpdatePort();
}

void CTravinePushButton::MouseEnter(Point, const MSG&) {
  mPointerOver = true;
  RedrawNow();
}

void CTravinePushButton::MouseLeave() {
  mPointerOver = false;
  RedrawNow();
}

bool CTravinePushButton::DoMouseDown(const XEventRecord&) {
  mPressed = true;
  RedrawNow();
  return true;
}

void CTravinePushButton::DoCancelTracking() {
  mPressed = false;
  RedrawNow();
}

void CTravinePushButton::DoMouseUp(const XEventRecord& event) {
  mPressed = false;
  RedrawNow();
  XTrackable::CancelTracking();
  Point where{int16_t(event.pt.y), int16_t(event.pt.x)};
  GlobalToPortPoint(where);
  // Comes last, so listeners find the button released and redrawn, and no member is used after
  // they have run.
  if (PointIsInFrame(where.h, where.v)) BroadcastMessage(mValueMessage, nullptr);
}
