// The menu half of a popup button: owns or borrows a menu whose item numbers
// are its control's values. It keeps the control's range equal to the
// menu's items (1 to the count) and moves the current item along when items
// are inserted or deleted before it.
#pragma once

#include <cstdint>

#include <windows.h>

#include "MacTypes.h"

class LControl;

// The menu ID of no menu.
constexpr int16_t kNoMenuID = -12345;

class LMenuController {
 public:
  explicit LMenuController(LControl* control);
  // Disposes of an owned menu.
  virtual ~LMenuController();
  LMenuController(const LMenuController&) = delete;
  LMenuController& operator=(const LMenuController&) = delete;

  // Nothing for the menu held (whatever the ownership). Otherwise an owned
  // menu goes, the range follows the new one and the control is drawn.
  virtual void SetMacMenuH(HMENU menu, bool ownsMenu);
  virtual void SetCurrentMenuItem(int16_t item);
  virtual int16_t GetCurrentMenuItem() const;
  // Redraws the control when the item is the current one.
  virtual void SetMenuItemText(int16_t item, ConstStr255Param text);
  // Empty without a menu.
  virtual StringPtr GetMenuItemText(int16_t item, Str255 outText) const;
  // A literal text is set after the item is made, so that no character of
  // it means anything to the menu.
  virtual void AppendMenuA(ConstStr255Param text, bool literal = true);
  // After the item at the position (limited to 0 .. the count); the item
  // that was current stays current.
  virtual void InsertMenuItemA(ConstStr255Param text, int16_t afterItem, bool literal = true);
  // Deleting the current item makes item 1 current; deleting one before it
  // keeps the same item current.
  virtual void DeleteMenuItem(int16_t item);
  virtual void DeleteAllMenuItems();
  virtual void AppendResMenu(ResType type);
  virtual void InsertResMenu(ResType type, int16_t afterItem);
  // The control's range: 1 to the item count (0 to 0 for no items or no
  // menu).
  virtual void SetMenuMinMax();
  virtual bool GetOwnsMenu() const { return mOwnsMenu; }

  // Loads the menu resource (owned); 'nilP' with nothing changed when there
  // is none. kNoMenuID removes the menu and keeps the ID.
  void SetMenuID(int16_t menuID);
  // kNoMenuID without a menu.
  int16_t GetMenuID() const;
  HMENU GetMacMenuH() const { return mMenuH; }

 protected:
  LControl* mControl;
  HMENU mMenuH;
  bool mOwnsMenu;
  int16_t mMenuID;
};
