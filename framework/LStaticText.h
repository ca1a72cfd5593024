// Static text: the framework's label, a control pane whose look draws a
// title word-wrapped and justified in the pane's frame with a text traits
// resource. The control shows its text, not a control value: its value
// calls read and write the text as a number.
#pragma once

#include <cstdint>

#include "LControlImp.h"
#include "LControlPane.h"
#include "LGATitleMixin.h"

class LString;

class LStaticText : public LControlPane {
 public:
  static constexpr ClassIDT kClassID = FourCC("stxt");
  static constexpr ClassIDT kStandardLookID = FourCC("istx");

  LStaticText(LStream* stream, ClassIDT lookID);
  // Control kind 288; value message, value, range and refCon all 0.
  LStaticText(const SPaneInfo& paneInfo, ConstStr255Param title, ResIDT textTraitsID,
              ClassIDT lookID = kStandardLookID);

  // The look's 'text' tag: at most 255 characters are kept.
  void SetText(const char* text, int32_t length);
  void SetText(LString& text);
  // Copies up to bufferSize characters (no length byte, no terminator) and
  // answers the text's whole length.
  void GetText(char* buffer, int32_t bufferSize, int32_t* outSize) const;
  void GetText(LString& outText) const;

  void SetDescriptor(ConstStr255Param descriptor) override;
  StringPtr GetDescriptor(Str255 outDescriptor) const override;
  // The text in decimal.
  void SetValue(int32_t value) override;
  // The number the text reads as.
  int32_t GetValue() const override;
};

class LGAStaticTextImp : public LGAControlImp, public LGATitleMixin {
 public:
  explicit LGAStaticTextImp(LStream* stream = nullptr);

  // Reads the kind, the text traits ID and the title.
  void Init(LControlPane* controlPane, LStream* stream) override;
  // Keeps the title and the text traits ID, not the kind or the refCon.
  void Init(LControlPane* controlPane, int16_t controlKind, ConstStr255Param title, ResIDT textTraitsID,
            int32_t refCon) override;

  StringPtr GetDescriptor(Str255 outDescriptor) const override;
  void SetDescriptor(ConstStr255Param descriptor) override;
  // True, with the number the title reads as.
  bool GetValue(int32_t& ioValue) const override;
  void SetValue(int32_t value) override;
  // The title, wrapped and justified in the frame; its colour moved halfway
  // to white when the pane is not both active and enabled, at depths above 4.
  void DrawSelf() override;
  // 'text' sets or reads the title; 'thei' reads the text height (int16).
  void SetDataTag(int16_t part, uint32_t tag, int32_t size, void* data) override;
  void GetDataTag(int16_t part, uint32_t tag, int32_t size, void* data, int32_t* outSize) const override;
  // Refreshes only when the ID changes.
  void SetTextTraitsID(ResIDT textTraitsID) override;
  ResIDT GetTextTraitsID() const override { return mTextTraitsID; }
  bool SupportsCalcBestRect() const override { return true; }
  // Width: the title's width + 1; height: ascent + descent + leading;
  // baseline: the ascent.
  void CalcBestControlRect(int16_t& outWidth, int16_t& outHeight, int16_t& outBaselineOffset) const override;

  // The pane's local frame.
  void CalcTitleRect(Rect& outRect) override;
};
