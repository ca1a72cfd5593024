// The Win32 forms of the resource descriptions, as the program finds them.
#include <gtest/gtest.h>

#include <string>

#include <windows.h>

#include "ResourceImp.h"

TEST(ResourceForms, ANamedMenuWithNestedPopups) {
  HMENU menu = LoadMenuA(GetResourceInstance(), "Test_Menu");
  ASSERT_NE(menu, nullptr);
  HMENU edit = GetSubMenu(menu, 0);
  ASSERT_NE(edit, nullptr);
  ASSERT_EQ(GetMenuItemCount(edit), 3);
  char text[64] = {};
  // Item 11 is looked up by its command ID, not its position, and the text comes back with the tab
  // that parts the name from the shortcut.
  GetMenuStringA(edit, 11, text, sizeof text, MF_BYCOMMAND);
  EXPECT_EQ(std::string(text), "&Undo\tCtrl+Z");
  EXPECT_EQ(GetMenuState(edit, 1, MF_BYPOSITION) & MF_SEPARATOR, UINT(MF_SEPARATOR));
  HMENU more = GetSubMenu(edit, 2);
  ASSERT_NE(more, nullptr);
  EXPECT_EQ(GetMenuItemID(more, 0), 12u);
  // Destroying the menu destroys its popups with it.
  DestroyMenu(menu);
}

TEST(ResourceForms, ADialogTemplate) {
  // The procedure answers FALSE to each message, so the texts read below come from template 7103
  // alone.
  HWND dialog = CreateDialogParamA(GetResourceInstance(), MAKEINTRESOURCEA(7103), nullptr,
                                   [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
  ASSERT_NE(dialog, nullptr);
  char text[64] = {};
  GetWindowTextA(dialog, text, sizeof text);
  EXPECT_EQ(std::string(text), "Probe");
  HWND ok = GetDlgItem(dialog, 1);
  ASSERT_NE(ok, nullptr);
  GetWindowTextA(ok, text, sizeof text);
  EXPECT_EQ(std::string(text), "OK");
  char cls[32] = {};
  GetClassNameA(GetDlgItem(dialog, 1001), cls, sizeof cls);
  // Window class names ignore case, so the comparison does too. A match is CSTR_EQUAL, not zero.
  EXPECT_EQ(CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, cls, -1, "Static", -1), CSTR_EQUAL);
  EXPECT_FALSE(IsWindowVisible(dialog));
  DestroyWindow(dialog);
}
