// Keys pressed through the display server, as a person's keyboard presses
// them: the system's xdotool (scripts/setup.sh installs it) sends them
// through the X server's test extension to the display in DISPLAY, which
// gives each to the window that has the display's keyboard focus and repeats
// a key held past its repeat delay (about 0.6 s, then about 25 a second), as
// it does a keyboard's. The keys SendInput makes start inside Wine: they
// never meet the display's focus, and the display does not know them down
// (as the display's focus moves, Wine takes the display's keyboard state, so
// that a key SendInput holds is up again and its next press a first one).
//
// Under Wine a Windows program starts a Unix program as it starts its own,
// but gets no handle to wait on: the tool's keys are asynchronous, and a test
// waits for what they do (the async key state follows them as Wine takes
// them from the display).
#pragma once

#include <windows.h>

#include <string>

#include "RealKeys.h"

// The tool's path as this process names it; empty when it is not installed.
inline std::wstring DisplayKeysTool() {
  typedef WCHAR*(CDECL * UnixToDos)(const char*);
  auto toDos = reinterpret_cast<UnixToDos>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_dos_file_name")));
  if (toDos == nullptr) return std::wstring();
  WCHAR* name = toDos("/usr/bin/xdotool");
  if (name == nullptr) return std::wstring();
  std::wstring path(name);
  HeapFree(GetProcessHeap(), 0, name);
  return GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES ? std::wstring() : path;
}

// Starts the tool with the arguments, in its own words ("key F1",
// "keydown Return sleep 1 keyup Return"); answers whether it started.
inline bool SendDisplayKeys(const std::string& arguments) {
  const std::wstring tool = DisplayKeysTool();
  if (tool.empty()) return false;
  std::wstring line = L"xdotool " + std::wstring(arguments.begin(), arguments.end());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(tool.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started)) {
    return false;
  }
  if (started.hProcess != nullptr) {
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
  }
  return true;
}

// The window that has the keyboard: the focus of the foreground thread.
inline HWND KeyboardWindow() {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  return GetGUIThreadInfo(0, &info) ? info.hwndFocus : nullptr;
}

// Whether the window becomes the foreground window within 30 s, asked for
// again every quarter of a second: under Wine with no window manager a
// focus change the display reports late can give the foreground back to the
// window that had it.
inline bool ComesToTheFront(HWND window) {
  const ULONGLONG until = GetTickCount64() + 30000;
  ULONGLONG asked = GetTickCount64();
  while (GetForegroundWindow() != window) {
    if (GetTickCount64() >= until) return false;
    if (GetTickCount64() - asked >= 250) {
      asked = GetTickCount64();
      SetForegroundWindow(window);
    }
    Sleep(20);
  }
  return true;
}

// Whether the key is down as the desktop has it (the display's events taken).
inline bool KeyDownOnTheDesktop(int key) { return (GetAsyncKeyState(key) & 0x8000) != 0; }

// A press and a release of the left button through the display, the pointer
// moved to the point of the screen first.
inline bool DisplayClick(POINT screen) {
  return SendDisplayKeys("mousemove " + std::to_string(screen.x) + " " + std::to_string(screen.y) + " click 1");
}

// The display's name of a key the tests press ("" for another).
inline const char* DisplayKeyName(WORD key) {
  switch (key) {
    case VK_RETURN:
      return "Return";
    case VK_ESCAPE:
      return "Escape";
    case VK_F1:
      return "F1";
    case VK_DOWN:
      return "Down";
    case VK_RIGHT:
      return "Right";
    case VK_SPACE:
      return "space";
    default:
      return "";
  }
}

// Keys a test presses either through the system's input (SendInput: the
// keys start inside Wine) or through the display; `started` goes false when
// the display's tool could not be started.
struct TestKeys {
  bool display;
  bool started = true;

  // Down and up are two starts of the tool, which the system may run in
  // either order: the test waits for the press's effect before the release.
  void Down(WORD key) { Send(key, "keydown ", true); }
  void Up(WORD key) { Send(key, "keyup ", false); }
  // Pressed and released, in that order.
  void Tap(WORD key) {
    if (display) {
      started = SendDisplayKeys(std::string("key ") + DisplayKeyName(key)) && started;
    } else {
      SendKey(key, true);
      SendKey(key, false);
    }
  }
  // Through the display only: the key held down for a second, past its
  // repeat delay, the display repeating it meanwhile.
  void HoldASecond(WORD key) {
    const std::string name = DisplayKeyName(key);
    started = SendDisplayKeys("keydown " + name + " sleep 1 keyup " + name) && started;
  }

 private:
  void Send(WORD key, const char* what, bool down) {
    if (display) {
      started = SendDisplayKeys(what + std::string(DisplayKeyName(key))) && started;
      return;
    }
    SendKey(key, down);
  }
};
