/*
 * Carries out Mac menu calls on Win32 menus. Once a menu is loaded, the working calls go through
 * Items to its first sub-menu and turn 1-based item numbers into 0-based positions. Text changes
 * between length-prefixed and NUL-terminated form in 256-byte local buffers. The command ids given
 * on appending and inserting are what the pop-up call later maps back to item numbers.
 */
#include "MenusImp.h"

#include <cstring>

#include "LException.h"
#include "ResourceImp.h"
#include "SystemInfo.h"
#include "XCallLock.h"

namespace {
constexpr int kLineNoSubMenu = 41;

// The menu's first sub-menu, which holds the items; a missing one is shown
// and the call goes on with none.
HMENU Items(HMENU menu) {
  // GetSubMenu need not set an error when there is no sub-menu, so a stale code is cleared first;
  // a remaining 0 is shown as ERROR_INVALID_MENU_HANDLE.
  SetLastError(0);
  HMENU items = GetSubMenu(menu, 0);
  if (items == nullptr) {
    DWORD err = GetLastError();
    PostAPIErrorMessage(err != 0 ? err : ERROR_INVALID_MENU_HANDLE, "MenusImp", kLineNoSubMenu);
  }
  return items;
}

UINT Position(int16_t item) { return UINT(item - 1); }

UINT NextCommand(HMENU items) {
  // A failed count is -1 and is taken as no items: three items give id 4, a failure gives 1.
  int count = GetMenuItemCount(items);
  return UINT((count > 0 ? count : 0) + 1);
}
}  // namespace

HMENU MacGetMenu(int16_t id) {
  return LoadMenuA(GetResourceInstance(), MAKEINTRESOURCEA(uint16_t(id)));
}

void DisposeMenu(HMENU menu) {
  if (menu != nullptr) DestroyMenu(menu);
}

int16_t CountMItems(HMENU menu) {
  int count = GetMenuItemCount(Items(menu));
  return int16_t(count > 0 ? count : 0);
}

void GetMenuItemText(HMENU menu, int16_t item, unsigned char* text) {
  char buffer[256];
  buffer[0] = 0;
  if (GetMenuStringA(Items(menu), Position(item), buffer, 255, MF_BYPOSITION) <= 0) buffer[0] = 0;
  // Moves the tail down with its NUL, so "&Open" becomes "Open"; later ampersands stay.
  if (char* amp = std::strchr(buffer, '&')) std::memmove(amp, amp + 1, std::strlen(amp + 1) + 1);
  c2pstrcpy(text, buffer);
}

void SetMenuItemText(HMENU menu, int16_t item, const unsigned char* text) {
  char buffer[256];
  p2cstrcpy(buffer, text);
  MENUITEMINFOA info;
  std::memset(&info, 0, sizeof info);
  info.cbSize = sizeof info;
  // The mask names the text alone, so the item's command id and check mark are kept.
  info.fMask = MIIM_STRING;
  info.dwTypeData = buffer;
  SetMenuItemInfoA(Items(menu), Position(item), TRUE, &info);
}

void MacAppendMenu(HMENU menu, const unsigned char* text) {
  char buffer[256];
  p2cstrcpy(buffer, text);
  HMENU items = Items(menu);
  AppendMenuA(items, MF_STRING, NextCommand(items), buffer);
}

void MacInsertMenuItem(HMENU menu, const unsigned char* text, int16_t afterItem) {
  char buffer[256];
  p2cstrcpy(buffer, text);
  HMENU items = Items(menu);
  // The 0-based position afterItem lies just behind that 1-based item: 2 makes the new item number
  // 3, and 0 puts it first.
  InsertMenuA(items, UINT(afterItem), MF_BYPOSITION | MF_STRING, NextCommand(items), buffer);
}

void SetItemMark(HMENU menu, int16_t item, int16_t mark) {
  CheckMenuItem(Items(menu), Position(item), MF_BYPOSITION | (mark != 0 ? MF_CHECKED : MF_UNCHECKED));
}

void GetItemMark(HMENU menu, int16_t item, int16_t* mark) {
  // A missing item answers with all bits set, which would read as checked without the UINT(-1)
  // test.
  UINT state = GetMenuState(Items(menu), Position(item), MF_BYPOSITION);
  *mark = (state != UINT(-1) && (state & MF_CHECKED) != 0) ? 0x12 : 0;
}

int32_t WinPopUpMenuSelect(HMENU menu, int16_t top, int16_t left, int16_t, HWND owner) {
  HMENU items = Items(menu);
  UINT chosen;
  {
    // The menu's loop is Windows' own and waits for the user.
    StCallUnlocked unlocked;
    // TPM_RETURNCMD makes the result the chosen command id, or 0 when the menu is dismissed, so
    // the id must be looked up again below.
    chosen = UINT(TrackPopupMenu(items, TPM_RETURNCMD | TPM_NONOTIFY, left, top, 0, owner, nullptr));
  }
  if (chosen == 0) return 0;
  int count = GetMenuItemCount(items);
  for (int i = 0; i < count; ++i) {
    if (GetMenuItemID(items, i) == chosen) return i + 1;
  }
  return 0;
}

void CalcMenuSize(HMENU) {}
void MacInsertMenu(HMENU, int16_t) {}
void DeleteMenuItem(HMENU, int16_t) {}
void InsertResMenu(HMENU, ResType, int16_t) {}
void AppendResMenu(HMENU, ResType) {}
