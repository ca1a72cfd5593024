// The library's exports and its state: the welcome screen (WelcomeMe) and the
// search for a host application (FindApplication).
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "AppSearch.h"
#include "CWinApp.h"
#include "LibraryState.h"
#include "WelcomeDialog.h"

thread_local LibraryState gLibrary;

namespace {
// The library's application object: no behaviour of its own.
class CSetupletApp : public CWinApp {};
CSetupletApp theApp;

// The cancel flag the last call to end left.
std::atomic<bool> gCancelLeft{false};

// Masks the x87 unit's five exception kinds (invalid operation, denormal,
// divide by zero, overflow, underflow); they stay masked.
void MaskFloatingPointExceptions() {
  uint16_t control = 0;
  __asm__ volatile("fnstcw %0" : "=m"(control));
  control |= 0x1F;
  __asm__ volatile("fldcw %0" : : "m"(control));
}
}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) CWinApp::SetInstance(instance);
  return TRUE;
}

// Shows the welcome screen. Only the low byte of each flag counts: the second
// shows the install button, the third hides the manual and disk-folder
// buttons. Answers 63 when the user chose to install, else 0.
// Nothing thrown below an export leaves the library: the export answers its
// failure then (the screen closed, nothing chosen; nothing found).
int32_t WINAPI WelcomeMe(uint32_t first, uint32_t second, uint32_t third) {
  LibraryCall call;
  MaskFloatingPointExceptions();
  gLibrary.flags[0] = uint8_t(first);
  gLibrary.flags[1] = uint8_t(second);
  gLibrary.flags[2] = uint8_t(third);
  try {
    CWelcomeDialog dialog;
    if (dialog.DoModal() == -1) {
      MessageBoxA(nullptr, "Could not create Welcome Dialog", "Error", MB_OK);
      return 0;
    }
    return gLibrary.welcomeResult;
  } catch (...) {
    gLibrary.welcomeResult = 0;
    return 0;
  }
}

// Searches the start folder (ending in a backslash) and below, then every
// fixed drive, for `fileName` (wildcards allowed). `found` (at least 260
// characters) gets the folder that holds it, or an empty string. Answers 1
// when found, else 0.
int32_t WINAPI FindApplication(HWND parent, char* found, const char* fileName,
                               const char* startFolder) {
  LibraryCall call;
  try {
    return FindApplicationIn(parent, found, fileName, startFolder);
  } catch (...) {
    if (found) found[0] = '\0';
    return 0;
  }
}

}  // extern "C"

LibraryCall::LibraryCall() : mOuter(gLibrary) {
  gLibrary = LibraryState();
  gLibrary.cancel = gCancelLeft.load();
}

LibraryCall::~LibraryCall() {
  gCancelLeft = gLibrary.cancel;
  gLibrary = mOuter;
}
