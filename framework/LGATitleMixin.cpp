/*
 * Reads, stores and changes a look's title and text traits. A stream record is read into locals
 * and handed to the look's parameter Init. The Store methods only set the fields, while
 * ReplaceTitle and ChangeTextTraitsID also refresh the pane they are given.
 */
#include "LGATitleMixin.h"

#include "LControlImp.h"
#include "LControlPane.h"
#include "LStream.h"
#include "LString.h"
#include "UTextTraits.h"
#include "XPort.h"

void LGATitleMixin::ReadLookRecord(LStream* stream, int16_t& outKind, ResIDT& outTextTraitsID, Str255 outTitle) {
  outKind = int16_t(stream->ReadBigEndian16());
  outTextTraitsID = ResIDT(stream->ReadBigEndian16());
  stream->ReadPString(outTitle);
}

void LGATitleMixin::InitFromLookRecord(LControlImp* look, LControlPane* controlPane, LStream* stream) {
  int16_t kind = 0;
  ResIDT textTraitsID = 0;
  Str255 title;
  ReadLookRecord(stream, kind, textTraitsID, title);
  look->Init(controlPane, kind, title, textTraitsID, 0);
}

void LGATitleMixin::StoreTitle(ConstStr255Param title, ResIDT textTraitsID) {
  LString::CopyPStr(title, mTitle);
  mTextTraitsID = textTraitsID;
}

void LGATitleMixin::StoreTitleText(const void* text, int32_t length) {
  // Byte 0 of the title holds its length, so 300 characters are cut to 255; a null text or a
  // negative length gives an empty title.
  if (length < 0 || text == nullptr) length = 0;
  if (length > 255) length = 255;
  std::memcpy(mTitle + 1, text, size_t(length));
  mTitle[0] = uint8_t(length);
}

void LGATitleMixin::ReplaceTitle(LControlPane* pane, ConstStr255Param title) {
  LString::CopyPStr(title, mTitle);
  pane->Refresh();
}

void LGATitleMixin::ChangeTextTraitsID(LControlPane* pane, ResIDT textTraitsID) {
  if (textTraitsID == mTextTraitsID) return;
  mTextTraitsID = textTraitsID;
  pane->Refresh();
}

FontInfo LGATitleMixin::TraitsFont(LControlPane* pane, ResIDT textTraitsID) {
  // The focus comes first because the traits and the measurement both apply to the current port.
  pane->FocusDraw();
  UTextTraits::SetPortTextTraits(textTraitsID);
  FontInfo info;
  GetFontInfo(&info);
  return info;
}
