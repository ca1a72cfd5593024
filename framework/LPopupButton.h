// Popup buttons: a control pane whose value is the number of the current
// item of a menu. A click pops the menu up (the look does that), and the
// chosen item becomes the value, which the control broadcasts as any value
// change. The menu half is an LMenuController over the control itself.
#pragma once

#include <cstdint>

#include "LControlPane.h"
#include "LMenuController.h"

// Control kind bits of a popup button.
enum : int16_t {
  kPopupFixedWidthBit = 1,      // read by the look
  kPopupAddResourcesBit = 4,    // append the names of the record's resource type
};

// Data tags of a popup button: the menu handle (borrowed) and the menu ID.
constexpr uint32_t kPopupMenuHandleTag = FourCC("mhan");
constexpr uint32_t kPopupMenuIDTag = FourCC("mnid");

class LPopupButton : public LControlPane, public LMenuController {
 public:
  static constexpr ClassIDT kClassID = FourCC("popb");
  static constexpr ClassIDT kStandardLookID = FourCC("ipop");

  // Record: pane, control (value = label style << 8 | justification, min =
  // menu ID, max = label width), int16 kind, int16 text traits ID, label,
  // resource type, int16 initial item. A menu ID without a resource throws
  // 'nilP'.
  LPopupButton(LStream* stream, ClassIDT lookID);
  LPopupButton(const SPaneInfo& paneInfo, MessageT valueMessage, int16_t labelStyleAndJust, int16_t menuID,
               int16_t labelWidth, int16_t controlKind, ResIDT textTraitsID, ConstStr255Param label,
               ResType resourceType, int16_t initialItem, ClassIDT lookID = kStandardLookID);

  // 'mhan' and 'mnid' are the popup's own; other tags are the look's.
  void SetDataTag(int16_t part, uint32_t tag, int32_t size, void* data) override;
  void GetDataTag(int16_t part, uint32_t tag, int32_t size, void* data, int32_t* outSize) const override;

 private:
  void InitPopupButton(int16_t menuID, ResType resourceType, int16_t initialItem);
};
