// What the library keeps for a call of its exports, and what one call leaves
// for the next. Each thread has its own state for the call it is making:
// calls from several threads run at once (a screen may wait for its user as
// long as it likes) and share nothing, so no call waits for another. The
// search's cancel flag is also read by the welcome screen's lookup of the
// installation disk, and a call starts with the flag the last call to end
// left (LibraryCall).
#pragma once

#include <windows.h>

#include <cstdint>

struct LibraryState {
  // The welcome screen's answer: 0 at each call, 63 when the user chose to
  // install.
  int32_t welcomeResult = 0;
  // The display flags of the welcome-screen call (nonzero = true).
  uint8_t flags[3] = {0, 0, 0};
  // Enter or Space went down on a welcome button.
  bool keyDown = false;
  // The search dialog during a search, else nullptr.
  HWND searchDialog = nullptr;
  // Set by Skip or by a quit request seen by the pump; cleared only when a
  // search dialog is created.
  bool cancel = false;
};

// The state of the calling thread's call.
extern thread_local LibraryState gLibrary;

// One export's call on the calling thread: a fresh state whose cancel flag
// is the one the last call to end left, which this call's flag becomes when
// it ends. A call made from inside another on the same thread (from a
// window of that thread while a screen's loop runs) leaves the outer call's
// state as it found it.
class LibraryCall {
 public:
  LibraryCall();
  ~LibraryCall();
  LibraryCall(const LibraryCall&) = delete;
  LibraryCall& operator=(const LibraryCall&) = delete;

 private:
  LibraryState mOuter;
};
