// A popup menu shown modally by a click, worked with real keys from a second
// thread while it is up.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include <windows.h>

#include "RealKeys.h"
#include "WindowFixtures.h"

class MenuKeys {
 public:
  // Presses the left button at the client point of the window, which opens
  // the menu and handles it before the press returns. Meanwhile a second
  // thread waits for the menu and its loop, reads the client pixel at the
  // sample point, sends the keys (each pressed and let go), after each one
  // waiting until the menu took it: an arrow moves the highlight, any other
  // key ends the menu or leaves it as it was; should the menu still be up a
  // while later, it cancels it. Answers whether the menu was seen.
  bool ClickAndType(ProbeWindow* window, int x, int y, const std::vector<WORD>& keys, int sampleX, int sampleY) {
    HWND hwnd = window->GetWindowPtr();
    SetForegroundWindow(hwnd);
    Pump();
    if (!MoveOver(window, x, y)) return false;
    const DWORD owner = GetWindowThreadProcessId(hwnd, nullptr);
    std::atomic<bool> seen{false};
    std::thread typist([&] {
      HWND menu = nullptr;
      WaitFor([&] {
        HWND found = FindWindowA("#32768", nullptr);
        if (found != nullptr && IsWindowVisible(found)) menu = found;
        return menu != nullptr;
      });
      if (menu == nullptr) return;
      seen = true;
      // The menu's loop runs: the button was drawn pushed before it began.
      WaitFor([&] { return InMenuLoop(owner); });
      sample = ClientPixel(hwnd, sampleX, sampleY);
      for (WORD key : keys) {
        const int before = Highlighted(menu);
        SendKey(key, true);
        SendKey(key, false);
        if (key == VK_DOWN || key == VK_UP) {
          WaitFor([&] { return !IsWindowVisible(menu) || Highlighted(menu) != before; });
        } else {
          WaitFor([&] { return !IsWindowVisible(menu); }, 300);
        }
      }
      WaitFor([&] { return !IsWindowVisible(menu); });
      if (IsWindowVisible(menu)) PostMessageA(hwnd, WM_CANCELMODE, 0, 0);
    });
    bool pressed = Button(window, true);
    typist.join();
    Button(window, false);
    return pressed && seen;
  }

  uint32_t sample = 0xFFFFFFFF;

 private:
  // Waits until done() answers true, looking every 5 ms, for at most
  // `milliseconds`.
  template <class Done>
  static void WaitFor(Done done, DWORD milliseconds = 3000) {
    const ULONGLONG until = GetTickCount64() + milliseconds;
    while (!done() && GetTickCount64() < until) Sleep(5);
  }
  static bool InMenuLoop(DWORD thread) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(thread, &info) && (info.flags & (GUI_INMENUMODE | GUI_POPUPMENUMODE)) != 0;
  }
  // The item the menu shown in `menu` (its window) highlights, -1 for none.
  static int Highlighted(HWND menu) {
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutA(menu, MN_GETHMENU, 0, 0, SMTO_ABORTIFHUNG, 1000, &answer)) return -1;
    HMENU items = reinterpret_cast<HMENU>(answer);
    const int count = GetMenuItemCount(items);
    for (int i = 0; i < count; ++i)
      if (GetMenuState(items, UINT(i), MF_BYPOSITION) & MF_HILITE) return i;
    return -1;
  }
};
