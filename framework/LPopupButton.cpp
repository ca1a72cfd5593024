/*
 * Ties a control's value to the items of a menu. Both constructors settle the menu ID, resource
 * type and first item, then hand them to one shared setup routine. Later, tagged data calls
 * replace or report the menu, and other tags go on to the control pane.
 */
#include "LPopupButton.h"

#include <cstring>

#include "LStream.h"

LPopupButton::LPopupButton(LStream* stream, ClassIDT lookID) : LControlPane(stream), LMenuController(this) {
  int16_t kind = int16_t(stream->ReadBigEndian16());
  ResIDT textTraitsID = ResIDT(stream->ReadBigEndian16());
  Str255 label;
  stream->ReadPString(label);
  ResType resourceType = stream->ReadBigEndian32();
  // The record carries the menu ID in the control's minimum, so it is taken out and replaced
  // before the look is made.
  int16_t menuID = int16_t(mMinValue);
  mMinValue = kNoMenuID;
  MakeControlImp(lookID, kind, label, textTraitsID, 0);
  int16_t initialItem = int16_t(stream->ReadBigEndian16());
  // Kind 5 contains bit 4 and keeps the type; kind 1 does not, and the zero makes InitPopupButton
  // skip the append.
  if ((kind & kPopupAddResourcesBit) == 0) resourceType = 0;
  InitPopupButton(menuID, resourceType, initialItem);
}

LPopupButton::LPopupButton(const SPaneInfo& paneInfo, MessageT valueMessage, int16_t labelStyleAndJust,
                           int16_t menuID, int16_t labelWidth, int16_t controlKind, ResIDT textTraitsID,
                           ConstStr255Param label, ResType resourceType, int16_t initialItem, ClassIDT lookID)
    : LControlPane(paneInfo, lookID, controlKind, label, textTraitsID, valueMessage, labelStyleAndJust, kNoMenuID,
                   labelWidth, 0),
      LMenuController(this) {
  if ((controlKind & kPopupAddResourcesBit) == 0) resourceType = 0;
  InitPopupButton(menuID, resourceType, initialItem);
}

void LPopupButton::InitPopupButton(int16_t menuID, ResType resourceType, int16_t initialItem) {
  SetMenuID(menuID);
  if (GetMacMenuH() != nullptr && resourceType != 0) AppendResMenu(resourceType);
  // Set last, since the value numbers an item of the finished menu, appended names included.
  SetValue(initialItem);
}

void LPopupButton::SetDataTag(int16_t part, uint32_t tag, int32_t size, void* data) {
  if (tag == kPopupMenuHandleTag) {
    HMENU menu;
    std::memcpy(&menu, data, sizeof menu);
    SetMacMenuH(menu, false);
  } else if (tag == kPopupMenuIDTag) {
    int16_t id;
    std::memcpy(&id, data, sizeof id);
    SetMenuID(id);
  } else {
    LControlPane::SetDataTag(part, tag, size, data);
  }
}

void LPopupButton::GetDataTag(int16_t part, uint32_t tag, int32_t size, void* data, int32_t* outSize) const {
  if (tag == kPopupMenuHandleTag) {
    HMENU menu = GetMacMenuH();
    // A buffer that is too small stays untouched, yet outSize still gets the needed size, so size
    // 0 works as a query.
    if (size >= int32_t(sizeof menu)) std::memcpy(data, &menu, sizeof menu);
    if (outSize != nullptr) *outSize = int32_t(sizeof menu);
  } else if (tag == kPopupMenuIDTag) {
    int16_t id = GetMenuID();
    if (size >= int32_t(sizeof id)) std::memcpy(data, &id, sizeof id);
    if (outSize != nullptr) *outSize = int32_t(sizeof id);
  } else {
    LControlPane::GetDataTag(part, tag, size, data, outSize);
  }
}
