// Real key presses and clicks through the system's input queue, and a watch
// for a menu that Windows opens modally (the window menu of Alt+Space, for
// one): a test that opens one by mistake would otherwise wait in the menu's
// own loop.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include <windows.h>

inline void SendKey(WORD key, bool down) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = key;
  in.ki.wScan = WORD(MapVirtualKeyA(key, MAPVK_VK_TO_VSC));
  in.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
  SendInput(1, &in, sizeof in);
}

// A press and a release of the left button through the system's input queue
// at the point of the screen, the pointer moved there first; each event
// carries the point, so that a pointer event the display server delivers
// late (a test program before may have moved it) cannot move the click.
inline void RealClick(POINT screen) {
  SetCursorPos(screen.x, screen.y);
  const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  INPUT in[3]{};
  const DWORD flags[3] = {MOUSEEVENTF_MOVE, MOUSEEVENTF_MOVE | MOUSEEVENTF_LEFTDOWN,
                          MOUSEEVENTF_MOVE | MOUSEEVENTF_LEFTUP};
  for (int i = 0; i < 3; ++i) {
    in[i].type = INPUT_MOUSE;
    in[i].mi.dx = LONG((int64_t(screen.x) * 65535 + (width - 1) / 2) / (width - 1));
    in[i].mi.dy = LONG((int64_t(screen.y) * 65535 + (height - 1) / 2) / (height - 1));
    in[i].mi.dwFlags = flags[i] | MOUSEEVENTF_ABSOLUTE;
  }
  SendInput(3, in, sizeof in[0]);
}

// Space pressed and let go while Alt is held.
inline void SendAltSpace() {
  SendKey(VK_MENU, true);
  SendKey(VK_SPACE, true);
  SendKey(VK_SPACE, false);
  SendKey(VK_MENU, false);
}

// While it lives, a second thread looks every 10 ms whether the owner's
// thread is in a menu's own loop (a menu shown, or the window menu taken
// from the keyboard, which shows nothing until a key opens it); a menu found
// is counted and ended with Escape and, should that not do, with the
// window's cancel-mode message.
class MenuWatch {
 public:
  explicit MenuWatch(HWND owner)
      : mOwner(owner), mOwnerThread(GetWindowThreadProcessId(owner, nullptr)), mThread([this] { Watch(); }) {}
  ~MenuWatch() {
    mDone = true;
    mThread.join();
  }
  MenuWatch(const MenuWatch&) = delete;
  MenuWatch& operator=(const MenuWatch&) = delete;

  int MenusSeen() const { return mSeen; }

 private:
  bool InMenu() const {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (GetGUIThreadInfo(mOwnerThread, &info) &&
        (info.flags & (GUI_INMENUMODE | GUI_POPUPMENUMODE | GUI_SYSTEMMENUMODE)) != 0) {
      return true;
    }
    HWND menu = FindWindowA("#32768", nullptr);
    return menu != nullptr && IsWindowVisible(menu);
  }
  void Watch() {
    while (!mDone) {
      if (InMenu()) {
        ++mSeen;
        for (int i = 0; i < 50 && InMenu(); ++i) {
          if (i % 10 == 0) {
            SendKey(VK_ESCAPE, true);
            SendKey(VK_ESCAPE, false);
          }
          Sleep(10);
        }
        if (InMenu()) PostMessageA(mOwner, WM_CANCELMODE, 0, 0);
        for (int i = 0; i < 100 && InMenu(); ++i) Sleep(10);
      }
      Sleep(10);
    }
  }

  HWND mOwner;
  DWORD mOwnerThread;
  std::atomic<bool> mDone{false};
  std::atomic<int> mSeen{0};
  std::thread mThread;
};
