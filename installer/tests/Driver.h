// Drives the installer library as its user does: loads it as the installer
// does, runs its exports on a thread of their own, and works their windows
// with real mouse and keyboard input from the test's thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using WelcomeMeProc = int32_t(WINAPI*)(uint32_t, uint32_t, uint32_t);
using FindApplicationProc = int32_t(WINAPI*)(HWND, char*, const char*, const char*);

// The library, loaded once for the whole test program (its state lives as
// long as the library stays loaded, as in the installer).
struct Setuplet {
  HMODULE module = nullptr;
  WelcomeMeProc welcomeMe = nullptr;        // by ordinal 1
  FindApplicationProc findApplication = nullptr;  // by ordinal 3

  static Setuplet& Get();
  // Loads another copy of the library from `path` (for copies with changed
  // resources); fails the test when it cannot.
  static Setuplet Load(const std::string& path);
};

// Waits up to `ms` for `done`, checking every few milliseconds.
bool WaitFor(const std::function<bool()>& done, int ms = 5000);

// Runs `call` on a thread of its own, which then looks for a quit request
// left in its queue.
class CallThread {
 public:
  explicit CallThread(std::function<int32_t()> call);
  ~CallThread();
  DWORD Id() const { return m_id; }
  bool Finished() const { return m_finished; }
  // Waits for the call's answer (fails the test after `ms`).
  int32_t Result(int ms = 10000);
  bool QuitSeen() const { return m_quitSeen; }
  WPARAM QuitCode() const { return m_quitCode; }

 private:
  std::thread m_thread;
  DWORD m_id = 0;
  volatile bool m_finished = false;
  int32_t m_result = -12345;
  bool m_quitSeen = false;
  WPARAM m_quitCode = 0;
};

// The top-level windows of `thread`, shown or not.
std::vector<HWND> ThreadWindows(DWORD thread);
// A top-level window of `thread` with the class name and caption given (an
// empty caption matches any), once one is visible; nullptr after `ms`.
HWND WaitWindow(DWORD thread, const char* className, const char* caption, int ms = 5000);
// The text of a window, read without sending it a message.
std::string TextOf(HWND window);

// Real input.
void MoveMouse(POINT screen);
void LeftButton(bool down);
void ClickAt(POINT screen);
void Key(WORD vk, bool up);
void PressKey(WORD vk);
POINT CentreOf(HWND window);

// The pixels (0x00RRGGBB) of a screen rectangle and of a bitmap.
std::vector<uint32_t> ScreenPixels(const RECT& rect);
// What `draw` leaves in a width x height picture (32 bits, fresh and
// black) given to it as a memory device context: 0xRRGGBB row by row.
std::vector<uint32_t> DrawnPixels(int width, int height, const std::function<void(HDC)>& draw);
std::vector<uint32_t> BitmapPixels(HBITMAP bitmap, LONG* width = nullptr, LONG* height = nullptr);
// True once the window shows on screen exactly the bitmap.
bool Shows(HWND window, HBITMAP bitmap, int ms = 3000);

// A message box of `thread`, read and then dismissed with its OK button.
struct MessageBoxSeen {
  bool found = false;
  std::string caption;
  std::string text;
  bool stopIcon = false;
  HWND owner = nullptr;
};
MessageBoxSeen DismissMessageBox(DWORD thread, int ms = 5000);
