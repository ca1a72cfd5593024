// The Win32 window classes of the framework's windows, and their one window
// procedure. Each class name is registered with Win32 once; the procedure
// binds a new Win32 window to the LWindow that is creating it (at
// WM_NCCREATE) and from then on hands the window object every message.
#pragma once

#include <cstdint>

#include <windows.h>

#include "TArray.h"

class LWindow;

// A creator is kept with its class but nothing calls it: framework windows
// bind themselves to the Win32 window they create.
typedef LWindow* (*WindowCreatorFunc)(HWND window);

struct SWindowTableEntry {
  const char* className;  // not copied: the text must live as long as the entry
  WindowCreatorFunc creator;
  uint16_t classAtom;  // 0 when Win32 refused the class
};

// The name of the class every framework window is made of.
constexpr char kLWindowClassName[] = "VKX:LWindow";

class UWindowManager {
 public:
  UWindowManager();
  // Unregisters every class it registered.
  ~UWindowManager();
  UWindowManager(const UWindowManager&) = delete;
  UWindowManager& operator=(const UWindowManager&) = delete;

  // Registers the Win32 class of that name (CS_VREDRAW | CS_HREDRAW |
  // CS_DBLCLKS, the window procedure below, the class icon 1) the first
  // time; a name registered again keeps its class and atom and takes the new
  // creator.
  static void RegisterWindow(const char* className, WindowCreatorFunc creator);
  // The atom of a registered name; 0 for any other name, or with no table.
  static uint16_t GetClassAtom(const char* className);
  // Copies the entry of the name; false when it has none.
  static bool FetchWindowEntry(const char* className, SWindowTableEntry& outEntry);

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  static UWindowManager sWindowManager;

  // The window of a run whose thread ended as it made it is no one's
  // (LApplication::ForgetAnEndedRun).
  static void ForgetWindowUnderConstruction() { sWindowUnderConstruction = nullptr; }

 private:
  friend class StWindowCreation;

  void Initialize();
  void RegisterClassName(const char* className, WindowCreatorFunc creator);
  void UnregisterClassNames();
  ArrayIndexT FindClassName(const char* className) const;

  TArray<SWindowTableEntry>* mWindowTable;

  // The window whose Win32 window is being created: only it is bound at
  // WM_NCCREATE.
  static LWindow* sWindowUnderConstruction;
};

// Names the LWindow whose Win32 window is created within the scope.
class StWindowCreation {
 public:
  explicit StWindowCreation(LWindow* window);
  ~StWindowCreation();
  StWindowCreation(const StWindowCreation&) = delete;
  StWindowCreation& operator=(const StWindowCreation&) = delete;

 private:
  LWindow* mSaved;
};
