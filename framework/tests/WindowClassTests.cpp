/*
 * Checks what registering a window class leaves behind and how windows of that class are tied to
 * framework objects. A registration is read back both from the manager's own table and from
 * Windows, and the two have to agree on the atom. The window tests then follow the binding, which
 * lives in the window's GWLP_USERDATA and is read through FetchWindowObject: set at creation for a
 * framework window, null for a window created with a foreign parameter, and gone once the object
 * is deleted.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include "ResourceImp.h"
#include "UFrameworkLinks.h"
#include "UWindowManager.h"
#include "WindowFixtures.h"

namespace {
// Only the addresses of these two matter, to tell which registration the table holds; no window is
// made through them.
LWindow* FirstCreator(HWND) { return nullptr; }
LWindow* SecondCreator(HWND) { return nullptr; }

using WindowClasses = WindowTest;
}  // namespace

TEST_F(WindowClasses, ANameRegisteredTwiceIsOneClassWithItsFirstAtomAndTheSecondCreator) {
  // Static because the table keeps this very pointer: an automatic array would leave the entry
  // dangling once the test returns.
  static const char kName[] = "VKX:TwiceRegistered";
  EXPECT_EQ(UWindowManager::GetClassAtom(kName), 0);
  UWindowManager::RegisterWindow(kName, &FirstCreator);
  uint16_t atom = UWindowManager::GetClassAtom(kName);
  ASSERT_NE(atom, 0);

  // Windows refuses a second class of the same name in one module, so the entry must hold on to
  // the first atom while its creator changes.
  UWindowManager::RegisterWindow(kName, &SecondCreator);
  EXPECT_EQ(UWindowManager::GetClassAtom(kName), atom);
  SWindowTableEntry entry{};
  ASSERT_TRUE(UWindowManager::FetchWindowEntry(kName, entry));
  EXPECT_EQ(entry.creator, &SecondCreator);
  EXPECT_EQ(entry.classAtom, atom);
  EXPECT_EQ(entry.className, kName);  // the text is not copied

  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  // The result is declared BOOL, but on success its value is the class atom, hence the cast.
  ATOM found = ATOM(GetClassInfoExA(GetApplicationInstance(), kName, &wc));
  EXPECT_EQ(found, atom);
  EXPECT_EQ(wc.style, 0x000Bu);  // CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS
  EXPECT_EQ(wc.lpfnWndProc, &UWindowManager::WindowProc);
  EXPECT_EQ(wc.cbClsExtra, 0);
  EXPECT_EQ(wc.cbWndExtra, 0);
  EXPECT_EQ(wc.hCursor, nullptr);
  // Without a class brush the default WM_ERASEBKGND paints nothing and answers 0.
  EXPECT_EQ(wc.hbrBackground, nullptr);
  EXPECT_EQ(wc.lpszMenuName, nullptr);
  // The class icon is icon 1 of the resources.
  EXPECT_NE(wc.hIcon, nullptr);
  // LoadIconA returns a shared icon, so loading it again gives the same handle and nobody destroys
  // it.
  EXPECT_EQ(wc.hIcon, LoadIconA(GetResourceInstance(), MAKEINTRESOURCEA(1)));
}

TEST_F(WindowClasses, UnknownNamesHaveNoAtomAndThePlatformAsksTheTable) {
  EXPECT_EQ(UWindowManager::GetClassAtom("VKX:NeverRegistered"), 0);
  EXPECT_EQ(UWindowManager::GetClassAtom(nullptr), 0);
  uint16_t atom = UWindowManager::GetClassAtom(kLWindowClassName);
  EXPECT_NE(atom, 0);
  EXPECT_EQ(UFrameworkLinks::ClassAtom(kLWindowClassName), atom);
  EXPECT_EQ(UFrameworkLinks::ClassAtom("VKX:PortTestWindow"), 0);
}

TEST_F(WindowClasses, TheClassIconIsOurPicture) {
  HICON icon = LoadIconA(GetResourceInstance(), MAKEINTRESOURCEA(1));
  ASSERT_NE(icon, nullptr);
  ICONINFO info{};
  // GetIconInfo makes two new bitmaps that the caller owns; they are deleted at the end, the
  // shared icon is not.
  ASSERT_TRUE(GetIconInfo(icon, &info));
  BITMAP bits{};
  GetObjectA(info.hbmColor, sizeof bits, &bits);
  EXPECT_EQ(bits.bmWidth, 32);
  EXPECT_EQ(bits.bmHeight, 32);
  // The orange V on the film, read back through a drawing of the icon.
  BitmapPort port(32, 32);
  DrawIconEx(port.port.GetDeviceContext(), 0, 0, icon, 32, 32, 0, nullptr, DI_NORMAL);
  // Colours read as 0xRRGGBB, the reverse of a COLORREF: here red F0, green 8A, blue 24.
  EXPECT_EQ(port.Pixel(4, 8), 0xF08A24u);
  EXPECT_EQ(port.Pixel(15, 19), 0xF08A24u);
  EXPECT_EQ(port.Pixel(15, 10), 0x1C2A4Au);
  EXPECT_EQ(port.Pixel(2, 5), 0xE8E8E8u);
  EXPECT_EQ(port.Pixel(0, 0), 0xFFFFFFu);  // transparent above the film
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
}

TEST_F(WindowClasses, MinMaxInfoBeforeCreationAsksForNoLimit) {
  TestWindow plain(20, 20);
  MINMAXINFO info{};
  info.ptMaxSize = POINT{1, 2};
  info.ptMaxTrackSize = POINT{3, 4};
  info.ptMinTrackSize = POINT{5, 6};
  // Windows sends this message before WM_NCCREATE, when no object can be bound yet. Calling the
  // procedure directly gives that state: the maxima 1 to 4 become 0x7FFF, the largest signed
  // 16-bit value, while the minimum keeps its 5.
  LRESULT answer = UWindowManager::WindowProc(plain.Handle(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(info.ptMaxSize.x, 0x7FFF);
  EXPECT_EQ(info.ptMaxSize.y, 0x7FFF);
  EXPECT_EQ(info.ptMaxTrackSize.x, 0x7FFF);
  EXPECT_EQ(info.ptMaxTrackSize.y, 0x7FFF);
  EXPECT_EQ(info.ptMinTrackSize.x, 5);  // untouched
}

TEST_F(WindowClasses, AWindowOfTheClassWithSomeOtherCreationParameterIsNeverBound) {
  int notAWindow = 7;
  HWND hwnd = CreateWindowExA(0, kLWindowClassName, "loose", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr,
                              GetApplicationInstance(), &notAWindow);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(LWindow::FetchWindowObject(hwnd), nullptr);
  EXPECT_EQ(GetWindowLongPtrA(hwnd, GWLP_USERDATA), 0);
  // Its messages have the default answers.
  EXPECT_EQ(SendMessageA(hwnd, WM_ERASEBKGND, 0, 0), DefWindowProcA(hwnd, WM_ERASEBKGND, 0, 0));
  // The new text can be read back only if WM_SETTEXT reaches the default procedure, which stores
  // it.
  SetWindowTextA(hwnd, "renamed");
  char text[32];
  GetWindowTextA(hwnd, text, sizeof text);
  EXPECT_STREQ(text, "renamed");
  DestroyWindow(hwnd);
  // Checked after the destruction, so a write through the parameter during any message of the
  // window's life would show.
  EXPECT_EQ(notAWindow, 7);
}

TEST_F(WindowClasses, AFrameworkWindowIsBoundAtItsCreation) {
  ProbeWindow* window = Make(kPlainWIND, 2, 0);
  HWND hwnd = window->GetWindowPtr();
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(LWindow::FetchWindowObject(hwnd), window);
  EXPECT_EQ(GetWindowLongPtrA(hwnd, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(window));
  EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrA(hwnd, GWLP_WNDPROC)), &UWindowManager::WindowProc);
  char name[64];
  GetClassNameA(hwnd, name, sizeof name);
  EXPECT_STREQ(name, "VKX:LWindow");
  EXPECT_STREQ(window->GetClassNameA(), "VKX:LWindow");
  EXPECT_EQ(LWindow::FetchWindowObject(nullptr), nullptr);

  // Deleting the object also destroys its native window, so the handle saved earlier must then be
  // dead and find no object.
  delete window;
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(LWindow::FetchWindowObject(hwnd), nullptr);
  EXPECT_EQ(LWindow::sWindowList.GetCount(), 0u);
}
