/*
 * Keeps a menu and a control's value and range in step. The current item is not stored here: it is
 * the control's value, so each change to the number of items first resets the range through
 * SetMenuMinMax and then, where items before the current one moved, shifts the value. Most
 * operations do nothing without a menu.
 */
#include "LMenuController.h"

#include "LControl.h"
#include "LException.h"
#include "MenusImp.h"
#include "UDrawingState.h"

namespace {
// The one-character item that a literal text replaces.
const unsigned char Str_Dummy[] = "\001X";
}  // namespace

LMenuController::LMenuController(LControl* control)
    : mControl(control), mMenuH(nullptr), mOwnsMenu(false), mMenuID(0) {}

LMenuController::~LMenuController() {
  if (mOwnsMenu && mMenuH != nullptr) ::DisposeMenu(mMenuH);
}

void LMenuController::SetMacMenuH(HMENU menu, bool ownsMenu) {
  if (menu == mMenuH) return;
  if (mOwnsMenu && mMenuH != nullptr) ::DisposeMenu(mMenuH);
  mMenuH = menu;
  mOwnsMenu = ownsMenu;
  // The range has to follow the new menu before the control is drawn; a null menu gives 0 to 0.
  SetMenuMinMax();
  mControl->Draw(nullptr);
}

void LMenuController::SetMenuID(int16_t menuID) {
  HMENU menu = nullptr;
  if (menuID != kNoMenuID) {
    menu = ::MacGetMenu(menuID);
    if (menu == nullptr) throw LException(err_NilPointer);
    mMenuID = menuID;
  }
  SetMacMenuH(menu, true);
}

// mMenuID outlives the menu it was loaded for, so it is reported only while a menu is held.
int16_t LMenuController::GetMenuID() const { return mMenuH == nullptr ? kNoMenuID : mMenuID; }

void LMenuController::SetCurrentMenuItem(int16_t item) { mControl->SetValue(item); }

int16_t LMenuController::GetCurrentMenuItem() const { return int16_t(mControl->GetValue()); }

void LMenuController::SetMenuItemText(int16_t item, ConstStr255Param text) {
  if (mMenuH == nullptr) return;
  ::SetMenuItemText(mMenuH, item, text);
  if (item == GetCurrentMenuItem()) mControl->Draw(nullptr);
}

StringPtr LMenuController::GetMenuItemText(int16_t item, Str255 outText) const {
  outText[0] = 0;
  if (mMenuH != nullptr) ::GetMenuItemText(mMenuH, item, outText);
  return outText;
}

void LMenuController::AppendMenuA(ConstStr255Param text, bool literal) {
  if (mMenuH == nullptr) return;
  // The dummy item is appended first and is then the last one, so the item count is its number.
  if (literal) {
    ::MacAppendMenu(mMenuH, Str_Dummy);
    ::SetMenuItemText(mMenuH, ::CountMItems(mMenuH), text);
  } else {
    ::MacAppendMenu(mMenuH, text);
  }
  SetMenuMinMax();
}

void LMenuController::InsertMenuItemA(ConstStr255Param text, int16_t afterItem, bool literal) {
  if (mMenuH == nullptr) return;
  const int32_t before = ::CountMItems(mMenuH);
  int32_t position = afterItem;
  if (position < 0) position = 0;
  if (position > before) position = before;
  // Inserting after position puts the new item at position + 1, which is where the literal text
  // goes.
  if (literal) {
    ::MacInsertMenuItem(mMenuH, Str_Dummy, int16_t(position));
    ::SetMenuItemText(mMenuH, int16_t(position + 1), text);
  } else {
    ::MacInsertMenuItem(mMenuH, text, int16_t(position));
  }
  SetMenuMinMax();
  const int32_t current = GetCurrentMenuItem();
  // The shift is the growth in the count, not a fixed 1, so it also holds when one text makes
  // several items. With 5 items and item 3 current, inserting one after item 1 gives 6 + 3 - 5 =
  // 4.
  if (position < current) SetCurrentMenuItem(int16_t(::CountMItems(mMenuH) + current - before));
}

void LMenuController::DeleteMenuItem(int16_t item) {
  if (mMenuH == nullptr) return;
  // Read before the deletion, while the value still follows the old numbering.
  const int16_t current = GetCurrentMenuItem();
  ::DeleteMenuItem(mMenuH, item);
  SetMenuMinMax();
  if (item == current) {
    SetCurrentMenuItem(1);
    // Drawn explicitly because the value may have been 1 already, although another item now has
    // that number.
    mControl->Draw(nullptr);
  } else if (item > 0 && item < current) {
    SetCurrentMenuItem(int16_t(current - 1));
  }
}

void LMenuController::DeleteAllMenuItems() {
  if (mMenuH == nullptr) return;
  // Runs from the last item down, since a deletion renumbers the items after it.
  for (int16_t item = ::CountMItems(mMenuH); item >= 1; --item) ::DeleteMenuItem(mMenuH, item);
  SetMenuMinMax();
}

void LMenuController::AppendResMenu(ResType type) {
  if (mMenuH == nullptr) return;
  ::AppendResMenu(mMenuH, type);
  SetMenuMinMax();
}

void LMenuController::InsertResMenu(ResType type, int16_t afterItem) {
  if (mMenuH == nullptr) return;
  const int32_t before = ::CountMItems(mMenuH);
  ::InsertResMenu(mMenuH, type, afterItem);
  SetMenuMinMax();
  const int32_t current = GetCurrentMenuItem();
  // The number of items added depends on the resources found, so it is taken from the counts: 4
  // items growing to 9 move current item 3 to 9 + 3 - 4 = 8.
  if (afterItem < current) SetCurrentMenuItem(int16_t(::CountMItems(mMenuH) + current - before));
}

void LMenuController::SetMenuMinMax() {
  if (mMenuH == nullptr) {
    mControl->SetMaxValue(0);
    mControl->SetMinValue(0);
    return;
  }
  // The range's changes draw nothing while they happen.
  StVisRgn noDrawing(mControl->GetMacPort());
  const int16_t count = ::CountMItems(mMenuH);
  // The old maximum must be read before it is overwritten: 0 means that there were no items until
  // now, and the control is then refreshed.
  const bool firstItems = count > 0 && mControl->GetMaxValue() == 0;
  mControl->SetMaxValue(count);
  mControl->SetMinValue(count > 0 ? 1 : 0);
  if (firstItems) mControl->Refresh();
}
