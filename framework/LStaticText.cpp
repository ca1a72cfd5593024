/*
 * Keeps a label's text as one Pascal string in the look and lets the pane reach it through data
 * tags. LStaticText adds no fields: its descriptor and value calls turn into text calls, and those
 * into the 'text' tag, which the look answers from mTitle. The look's own descriptor and value
 * calls work on mTitle directly. Whatever changes the title or its traits after Init also
 * refreshes the pane, so the look needs its pane stored first.
 */
#include "LStaticText.h"

#include <cstring>

#include "LCaption.h"
#include "LString.h"
#include "UTextTraits.h"
#include "XPort.h"

namespace {
constexpr uint32_t kTagText = FourCC("text");
constexpr uint32_t kTagTextHeight = FourCC("thei");
}  // namespace

LStaticText::LStaticText(LStream* stream, ClassIDT lookID) : LControlPane(stream, lookID) {}

LStaticText::LStaticText(const SPaneInfo& paneInfo, ConstStr255Param title, ResIDT textTraitsID, ClassIDT lookID)
    : LControlPane(paneInfo, lookID, 288, title, textTraitsID, 0, 0, 0, 0, 0) {}

void LStaticText::SetText(const char* text, int32_t length) {
  // The cast is there because the tag call takes a non-const pointer for its data.
  SetDataTag(0, kTagText, length, const_cast<char*>(text));
}

void LStaticText::SetText(LString& text) {
  SetText(reinterpret_cast<const char*>(text.TextPtr() + 1), text.Length());
}

void LStaticText::GetText(char* buffer, int32_t bufferSize, int32_t* outSize) const {
  GetDataTag(0, kTagText, bufferSize, buffer, outSize);
}

void LStaticText::GetText(LString& outText) const {
  int32_t size = 0;
  int32_t capacity = outText.GetMaxLength();
  GetText(reinterpret_cast<char*>(outText.TextPtr() + 1), capacity, &size);
  // The size answered is the whole text's, not what was copied, so the length byte is capped. With
  // room for 63 and a text of 100, 63 characters arrive, size is 100 and the length byte becomes
  // 63.
  outText.TextPtr()[0] = uint8_t(size < capacity ? size : capacity);
}

void LStaticText::SetDescriptor(ConstStr255Param descriptor) {
  SetText(reinterpret_cast<const char*>(descriptor + 1), descriptor[0]);
}

StringPtr LStaticText::GetDescriptor(Str255 outDescriptor) const {
  int32_t size = 0;
  GetText(reinterpret_cast<char*>(outDescriptor + 1), 255, &size);
  outDescriptor[0] = uint8_t(size < 255 ? size : 255);
  return outDescriptor;
}

// The number takes the same path as any text: SetDescriptor, SetText, then the 'text' tag. No
// separate value is kept, so GetValue has to parse the text again.
void LStaticText::SetValue(int32_t value) {
  Str255 number;
  NumToString(value, number);
  SetDescriptor(number);
}

int32_t LStaticText::GetValue() const {
  Str255 text;
  GetDescriptor(text);
  int32_t number = 0;
  StringToNum(text, &number);
  return number;
}

// ---------------------------------------------------------------------------

LGAStaticTextImp::LGAStaticTextImp(LStream* stream) : LGAControlImp(stream) {}

void LGAStaticTextImp::Init(LControlPane* controlPane, LStream* stream) {
  InitFromLookRecord(this, controlPane, stream);
}

void LGAStaticTextImp::Init(LControlPane* controlPane, int16_t, ConstStr255Param title, ResIDT textTraitsID,
                            int32_t) {
  mControlPane = controlPane;
  StoreTitle(title, textTraitsID);
}

StringPtr LGAStaticTextImp::GetDescriptor(Str255 outDescriptor) const {
  // The extra byte is the length byte: a title of 2 characters copies 3 bytes. The rest of the
  // caller's buffer is left as it was.
  std::memcpy(outDescriptor, mTitle, mTitle[0] + 1u);
  return outDescriptor;
}

void LGAStaticTextImp::SetDescriptor(ConstStr255Param descriptor) {
  LString::CopyPStr(descriptor, mTitle);
  mControlPane->Refresh();
}

bool LGAStaticTextImp::GetValue(int32_t& ioValue) const {
  ioValue = 0;
  StringToNum(mTitle, &ioValue);
  return true;
}

void LGAStaticTextImp::SetValue(int32_t value) {
  NumToString(value, mTitle);
  mControlPane->Refresh();
}

void LGAStaticTextImp::DrawSelf() {
  bool dim = LPane::sBitDepth > 4 && !(mControlPane->IsActive() && mControlPane->IsEnabled());
  LCaption::DrawLabel(*mControlPane, mTitle, mTextTraitsID, dim);
}

void LGAStaticTextImp::SetDataTag(int16_t, uint32_t tag, int32_t size, void* data) {
  // The text height can be read but not set; it and unknown tags return here without a refresh.
  if (tag != kTagText) return;
  StoreTitleText(data, size);
  mControlPane->Refresh();
}

void LGAStaticTextImp::GetDataTag(int16_t, uint32_t tag, int32_t size, void* data, int32_t* outSize) const {
  int32_t answered = 0;
  if (tag == kTagText) {
    // Copies what fits but answers the full length, so a caller can pass null or a size of 0 to
    // learn how much room it needs. A title of 12 with a size of 5 copies 5 characters and answers
    // 12.
    int32_t n = size < mTitle[0] ? size : mTitle[0];
    if (n > 0 && data != nullptr) std::memcpy(data, mTitle + 1, size_t(n));
    answered = mTitle[0];
  } else if (tag == kTagTextHeight) {
    FontInfo info = TraitsFont(mControlPane, mTextTraitsID);
    // Leaves out the leading that CalcBestControlRect adds: ascent 9, descent 2 and leading 1 give
    // 11 here and 12 there. A buffer under 2 bytes gets nothing, yet the answer is still 2.
    int16_t height = int16_t(info.ascent + info.descent);
    if (size >= 2 && data != nullptr) std::memcpy(data, &height, 2);
    answered = 2;
  }
  if (outSize != nullptr) *outSize = answered;
}

void LGAStaticTextImp::SetTextTraitsID(ResIDT textTraitsID) {
  if (textTraitsID == mTextTraitsID) return;
  mTextTraitsID = textTraitsID;
  mControlPane->Refresh();
}

void LGAStaticTextImp::CalcBestControlRect(int16_t& outWidth, int16_t& outHeight, int16_t& outBaselineOffset) const {
  FontInfo info = TraitsFont(mControlPane, mTextTraitsID);
  // Measures the title as a single unwrapped line in the port's current font, so the width holds
  // only if the traits' font is set by this point.
  outWidth = int16_t(StringWidth(mTitle) + 1);
  outHeight = int16_t(info.ascent + info.descent + info.leading);
  outBaselineOffset = info.ascent;
}

void LGAStaticTextImp::CalcTitleRect(Rect& outRect) { mControlPane->CalcLocalFrameRect(outRect); }
