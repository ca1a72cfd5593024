#include "StDialogHandler.h"

#include "LPeriodical.h"
#include "LWindow.h"
#include "UCallbackExceptions.h"
#include "XCallLock.h"
#include "XThreadActivity.h"

StDialogHandler* StDialogHandler::sCurrentHandler = nullptr;

StDialogHandler::StDialogHandler(ResIDT ppobID, LCommander* superCommander)
    : LEventDispatcher(),
      LCommander(superCommander),
      LListener(),
      mModalLoop(),
      mSavePort(),
      mDialog(nullptr),
      mMessage(0) {
  mDialog = LWindow::CreateLWindow(ppobID, this);
  SetWindowLongPtrA(mDialog->GetWindowPtr(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DialogWindowProc));
  sCurrentHandler = this;
}

StDialogHandler::~StDialogHandler() {
  LWindow* dialog = mDialog;
  mDialog = nullptr;
  delete dialog;
  sCurrentHandler = nullptr;
}

LRESULT CALLBACK StDialogHandler::DialogWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  StCallLock held;
  StDialogHandler* handler = sCurrentHandler;
  try {
    switch (message) {
      case WM_PAINT:
        if (handler == nullptr) break;
        handler->DoPaint();
        // What the handler did not paint is not asked for again and again.
        ValidateRect(window, nullptr);
        return 0;
      case WM_NCDESTROY:
        // Windows closed the dialog's window itself (its system close goes
        // to the default procedure): the dialog ends as though closed.
        if (handler != nullptr && handler->mDialog != nullptr && handler->mDialog->GetWindowPtr() == window) {
          handler->mDialog->ForgetMacWindow();
          handler->mMessage = kMsgCancel;
        }
        break;
      default:
        break;
    }
  } catch (...) {
    UCallbackExceptions::Keep();
    return 0;
  }
  return CallDefaultWindowProc(window, message, wParam, lParam);
}

void StDialogHandler::DoPaint() {
  MSG none{};
  EventUpdate(none);
}

bool StDialogHandler::AllowSubRemoval(LCommander* sub) {
  if (mDialog != nullptr && sub == static_cast<LCommander*>(mDialog)) {
    mDialog->Hide();
    mMessage = kMsgCancel;
    return false;
  }
  return true;
}

void StDialogHandler::FindCommandStatus(CommandT command, bool& enabled, bool&, uint16_t&, unsigned char*) {
  enabled = command == kCmdAbout;
}

void StDialogHandler::ListenToMessage(int32_t message, void*) { mMessage = message; }

MessageT StDialogHandler::DoDialog() {
  mMessage = 0;
  // Waiting only when nothing waits: WaitMessage does not wake for messages
  // that were in the queue already when it was last looked at.
  MSG msg{};
  {
    // The wait is the user's: the program's lock is let go meanwhile.
    const XThreadActivity::StUnlockedWait waits;
    MSG waiting{};
    if (!PeekMessageA(&waiting, nullptr, 0, 0, PM_NOREMOVE) && !WaitMessage()) return mMessage;
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) return mMessage;
  }

  switch (msg.message) {
    case WM_QUIT:
      // The application's loop still has to see it.
      PostQuitMessage(int(msg.wParam));
      mMessage = kMsgCancel;
      return mMessage;
    case WM_LBUTTONDOWN:
      EventMouseDown(msg);
      break;
    case WM_LBUTTONUP:
      EventMouseUp(msg);
      break;
    case WM_KEYDOWN:
      EventKeyDown(msg);
      break;
    case WM_KEYUP:
      EventKeyUp(msg);
      break;
    default:
      {
        StCallUnlocked unlocked(StCallUnlocked::kShowNotices, XCallLock::kLeaveFree);
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
      UCallbackExceptions::RethrowKept();
      break;
  }
  LPeriodical::DevoteTimeToRepeaters(msg);
  return mMessage;
}
