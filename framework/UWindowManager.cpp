/*
 * Registers Win32 window classes by name in a lazily made table and runs the window procedure they
 * share. While a StWindowCreation is in scope, its window is the one under construction, and
 * WM_NCCREATE ties the new HWND to it if the creation parameter matches. Later messages go to that
 * object's DispatchEvent, and windows with no object get the default procedure. A class must
 * therefore be registered, with a nonzero atom, before a window of it can be bound.
 */
#include "UWindowManager.h"

#include "LComparator.h"
#include "LException.h"
#include "LWindow.h"
#include "ResourceImp.h"
#include "UCallbackExceptions.h"
#include "UFrameworkLinks.h"
#include "XCallLock.h"
#include "XTrackable.h"

UWindowManager UWindowManager::sWindowManager;
LWindow* UWindowManager::sWindowUnderConstruction = nullptr;

namespace {
// Without CS_DBLCLKS Windows would send no double-click messages; the two redraw flags repaint the
// whole client area when its width or height changes.
constexpr UINT kClassStyle = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
constexpr int kClassIcon = 1;
constexpr LONG kNoLimit = 0x7FFF;

// The platform layer tells the framework's windows from others by this.
const bool kClassAtomHookInstalled = (UFrameworkLinks::sClassAtom = &UWindowManager::GetClassAtom, true);
}  // namespace

UWindowManager::UWindowManager() : mWindowTable(nullptr) {}

UWindowManager::~UWindowManager() {
  // Must come before the delete, since it walks the table for the names.
  UnregisterClassNames();
  delete mWindowTable;
  mWindowTable = nullptr;
}

void UWindowManager::Initialize() {
  if (mWindowTable != nullptr) return;
  auto* table = new TArray<SWindowTableEntry>(nullptr, false);
  table->SetComparator(LCStringComparator::GetComparator(), false);
  // Stored only once the comparator is set, so no lookup meets a table without one.
  mWindowTable = table;
}

ArrayIndexT UWindowManager::FindClassName(const char* className) const {
  // Indexes start at 1, so 0 can stand for "not found".
  if (mWindowTable == nullptr || className == nullptr) return 0;
  // The key carries only the name; the match rests on the table's comparator.
  SWindowTableEntry key{className, nullptr, 0};
  return mWindowTable->FetchIndexOf(key);
}

void UWindowManager::RegisterWindow(const char* className, WindowCreatorFunc creator) {
  sWindowManager.RegisterClassName(className, creator);
}

void UWindowManager::RegisterClassName(const char* className, WindowCreatorFunc creator) {
  Initialize();
  if (mWindowTable == nullptr || className == nullptr) throw LException(err_NilPointer);

  ArrayIndexT index = FindClassName(className);
  if (index != 0) {
    SWindowTableEntry entry{};
    mWindowTable->FetchItemAt(index, entry);
    entry.creator = creator;
    // FetchItemAt gave a copy, so the new creator takes effect only when written back. The entry
    // keeps the first caller's name pointer.
    mWindowTable->AssignItemsAt(1, index, entry);
    return;
  }

  WNDCLASSA wc{};
  wc.style = kClassStyle;
  wc.lpfnWndProc = &WindowProc;
  // UnregisterClassA must be given this same instance to find the class again.
  wc.hInstance = GetApplicationInstance();
  wc.hIcon = LoadIconA(GetResourceInstance(), MAKEINTRESOURCEA(kClassIcon));
  wc.lpszClassName = className;
  // A refused class gives atom 0 and is still entered, so GetClassAtom answers 0 for it and
  // WindowProc binds no window of it.
  SWindowTableEntry entry{className, creator, RegisterClassA(&wc)};
  try {
    mWindowTable->AddItem(entry);
  } catch (...) {
    // Not in the table: not the framework's class either.
    if (entry.classAtom != 0) UnregisterClassA(className, GetApplicationInstance());
    throw;
  }
}

void UWindowManager::UnregisterClassNames() {
  if (mWindowTable == nullptr) return;
  TArrayIterator<SWindowTableEntry> entries(*mWindowTable);
  SWindowTableEntry entry{};
  while (entries.Next(entry)) UnregisterClassA(entry.className, GetApplicationInstance());
}

uint16_t UWindowManager::GetClassAtom(const char* className) {
  SWindowTableEntry entry{};
  return FetchWindowEntry(className, entry) ? entry.classAtom : 0;
}

bool UWindowManager::FetchWindowEntry(const char* className, SWindowTableEntry& outEntry) {
  ArrayIndexT index = sWindowManager.FindClassName(className);
  // A nonzero index also proves that the table exists, so the order of the two tests matters.
  return index != 0 && sWindowManager.mWindowTable->FetchItemAt(index, outEntry);
}

// ---------------------------------------------------------------------------
// The window procedure

namespace {
// The class name of a creation record, null when it was given as an atom.
const char* CreatedClassName(const CREATESTRUCTA* create) {
  // An atom travels in the pointer's low word, and reading it as text would fault.
  if (create == nullptr || IS_INTRESOURCE(create->lpszClass)) return nullptr;
  return create->lpszClass;
}
}  // namespace

LRESULT CALLBACK UWindowManager::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The program's code runs holding the program's lock (XCallLock.h).
  StCallLock held;
  try {
    LWindow* window = LWindow::FetchWindowObject(hwnd);
    if (window == nullptr && message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
      const char* name = CreatedClassName(create);
      // Only the window object that is creating this very Win32 window is
      // bound: any other creation parameter is not known to be one.
      if (name != nullptr && GetClassAtom(name) != 0 && create->lpCreateParams != nullptr &&
          create->lpCreateParams == sWindowUnderConstruction) {
        window = sWindowUnderConstruction;
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
        window->BindMacWindow(hwnd);
      }
    } else if (window == nullptr && message == WM_GETMINMAXINFO) {
      // It comes before WM_NCCREATE.
      auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
      // The minimum track size stays as Windows filled it in.
      info->ptMaxSize = POINT{kNoLimit, kNoLimit};
      info->ptMaxTrackSize = POINT{kNoLimit, kNoLimit};
      return 0;
    }
    // A window bound just above gets its own WM_NCCREATE here too.
    if (window != nullptr) return window->DispatchEvent(XEventRecord(hwnd, message, wParam, lParam));
  } catch (...) {
    // A C++ exception must not unwind through the Windows code that called this procedure. For
    // WM_NCCREATE the 0 returned makes the window's creation fail.
    UCallbackExceptions::Keep();
    return 0;
  }
  return CallDefaultWindowProc(hwnd, message, wParam, lParam);
}

// Scopes nest: if creating window A creates window B, B's scope saves A and puts it back when it
// ends.
StWindowCreation::StWindowCreation(LWindow* window) : mSaved(UWindowManager::sWindowUnderConstruction) {
  UWindowManager::sWindowUnderConstruction = window;
}

// Runs on an exception too, so a failed creation leaves no stale pointer.
StWindowCreation::~StWindowCreation() { UWindowManager::sWindowUnderConstruction = mSaved; }
