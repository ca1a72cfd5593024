// Mac menu-manager calls on Win32 menus. A menu is loaded from the resource
// module, and its items are those of its first sub-menu, numbered from 1.
#pragma once

#include <cstdint>

#include "MacTypes.h"

HMENU MacGetMenu(int16_t id);
void DisposeMenu(HMENU menu);
int16_t CountMItems(HMENU menu);
// The item's text with its first '&' removed.
void GetMenuItemText(HMENU menu, int16_t item, unsigned char* text);
void SetMenuItemText(HMENU menu, int16_t item, const unsigned char* text);
// Each new item gets the command id (number of items before it) + 1: never 0,
// which a pop-up choice could not report, and distinct from the ids given
// before, so that a choice finds its item.
void MacAppendMenu(HMENU menu, const unsigned char* text);
void MacInsertMenuItem(HMENU menu, const unsigned char* text, int16_t afterItem);
void SetItemMark(HMENU menu, int16_t item, int16_t mark);
// 0x12 (the check mark) when the item is checked, else 0.
void GetItemMark(HMENU menu, int16_t item, int16_t* mark);
// Shows the items as a pop-up menu at the screen point and waits for the
// choice: the chosen item's number, 0 for none. popUpItem is not used.
int32_t WinPopUpMenuSelect(HMENU menu, int16_t top, int16_t left, int16_t popUpItem, HWND owner);

void CalcMenuSize(HMENU menu);
void MacInsertMenu(HMENU menu, int16_t beforeId);
void DeleteMenuItem(HMENU menu, int16_t item);
void InsertResMenu(HMENU menu, ResType type, int16_t afterItem);
void AppendResMenu(HMENU menu, ResType type);
