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
  // thread waits for the menu, reads the client pixel at the sample point,
  // sends the keys (each pressed and let go) and, should the menu still be
  // up a while later, cancels it. Answers whether the menu was seen.
  bool ClickAndType(ProbeWindow* window, int x, int y, const std::vector<WORD>& keys, int sampleX, int sampleY) {
    HWND hwnd = window->GetWindowPtr();
    SetForegroundWindow(hwnd);
    Pump();
    if (!MoveOver(window, x, y)) return false;
    std::atomic<bool> seen{false};
    std::thread typist([&] {
      HWND menu = nullptr;
      for (int i = 0; i < 300 && menu == nullptr; ++i) {
        HWND found = FindWindowA("#32768", nullptr);
        if (found != nullptr && IsWindowVisible(found)) menu = found;
        else Sleep(10);
      }
      if (menu == nullptr) return;
      seen = true;
      Sleep(100);
      sample = ClientPixel(hwnd, sampleX, sampleY);
      for (WORD key : keys) {
        SendKey(key, true);
        Sleep(30);
        SendKey(key, false);
        Sleep(60);
      }
      for (int i = 0; i < 200 && IsWindowVisible(menu); ++i) Sleep(10);
      if (IsWindowVisible(menu)) PostMessageA(hwnd, WM_CANCELMODE, 0, 0);
    });
    bool pressed = Button(window, true);
    typist.join();
    Button(window, false);
    return pressed && seen;
  }

  uint32_t sample = 0xFFFFFFFF;
};
