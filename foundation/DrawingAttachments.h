// Attachments that decorate a pane each time it draws: an erase of its frame
// in their own colours ('cers') and a frame drawn with their own pen ('brda').
#pragma once

#include "LAttachable.h"
#include "MacTypes.h"

class LColorEraseAttachment : public LAttachment {
 public:
  enum { class_ID = int32_t(FourCC("cers")) };

  // The attachment header, then the foreground and background colours
  // (big-endian red, green and blue each). Runs for kMsgBeforeDraw only.
  explicit LColorEraseAttachment(LStream* stream);
  ~LColorEraseAttachment() override;

 protected:
  // Erases the frame (a Rect*) in the background colour.
  void ExecuteSelf(int32_t message, void* frame) override;

  RGBColor mForeColor;
  RGBColor mBackColor;
};

class LBorderAttachment : public LAttachment {
 public:
  enum { class_ID = int32_t(FourCC("brda")) };

  // The attachment header, then the pen height, width and style, two unused
  // bytes and the foreground and background colours, all big-endian. Runs
  // for kMsgBeforeDraw only.
  explicit LBorderAttachment(LStream* stream);
  ~LBorderAttachment() override;

 protected:
  // Frames the frame (a Rect*) with the pen in the foreground colour.
  void ExecuteSelf(int32_t message, void* frame) override;

  LOGPEN mPen;
  RGBColor mForeColor;
  RGBColor mBackColor;
};
