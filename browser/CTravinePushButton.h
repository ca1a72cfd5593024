// The browser's picture push button: a control drawn as one of three
// bitmaps (normal; the pointer over it; the pointer over it and pressed)
// that broadcasts its value message, with no parameter, when the mouse
// button is released over it. Its value never changes; the picture follows
// the pointer through the mouse tracker's enter and leave calls.
#pragma once

#include <cstdint>

#include "LControl.h"

class CTravinePushButton : public LControl {
 public:
  static constexpr ClassIDT kClassID = FourCC("FphB");

  // The control record, then the int16 ID of the normal picture.
  explicit CTravinePushButton(LStream* stream);

  // The picture of the state, stretched into the frame; nothing when the
  // bitmap is missing.
  void DrawSelf() override;
  // Each redraws at once.
  void MouseEnter(Point portPoint, const MSG& message) override;
  void MouseLeave() override;
  // Pressed; answers true, so the button captures the mouse.
  bool DoMouseDown(const XEventRecord& event) override;
  // Released, the tracking ended, then the value message when the release
  // lies in the frame.
  void DoMouseUp(const XEventRecord& event) override;
  // Released; no broadcast.
  void DoCancelTracking() override;

  // The picture the button shows now: ID, or ID + 1 with the pointer over
  // it, ID + 2 with the pointer over it and pressed.
  ResIDT CurrentPictureID() const;
  bool IsPressed() const { return mPressed; }
  bool IsPointerOver() const { return mPointerOver; }

 private:
  void RedrawNow();

  bool mPressed;
  bool mPointerOver;
  ResIDT mPictureID;
};
