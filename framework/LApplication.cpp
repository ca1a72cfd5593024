#include "LApplication.h"

#include <new>

#include "LAttachable.h"
#include "LDropArea.h"
#include "LPeriodical.h"
#include "LString.h"
#include "LView.h"
#include "LWindow.h"
#include "ResourceImp.h"
#include "StDialogHandler.h"
#include "UCallbackExceptions.h"
#include "UCursor.h"
#include "UMemoryMgr.h"
#include "UMessageBox.h"
#include "UModalAlerts.h"
#include "URegistrar.h"
#include "UWindowManager.h"
#include "XCallLock.h"
#include "XPort.h"
#include "XThreadActivity.h"
#include "XTrackable.h"

XThreadValue<HWND>& LApplication::sWindow = UMainWindow::sWindow;

namespace {
constexpr UINT kInternalPaintMessage = 0x0118;  // Windows' own, after a caret blink
constexpr uint32_t kMillisecondsPerTick = 16;
// A running timer due this much before or after the time wanted is left to
// run: early, it would wake the loop for nothing; a little late, no one sees
// it (a thumbnail's step, a frame of real-time play).
constexpr uint64_t kTimerEarlySlack = 2, kTimerLateSlack = 20;
constexpr uint32_t kDefaultSleepTicks = 6;
constexpr ResIDT kAboutAlert = 128;
constexpr int16_t kUndoStrings = 151;  // item 1: "Can't Undo"

// The pointer's moves and leaves whose window's own procedure gives the
// idlers (the mouse tracker) no time: those of any window's frame and of
// windows that are not framework windows (native controls). A framework
// window gives it for its client area itself.
bool IdlersMissMouseMessage(const MSG& msg) {
  switch (msg.message) {
    case WM_NCMOUSEMOVE:
    case WM_NCMOUSELEAVE:
      return true;
    case WM_MOUSEMOVE:
    case WM_MOUSELEAVE:
      return LWindow::FetchWindowObject(msg.hwnd) == nullptr;
    default:
      return false;
  }
}
}  // namespace

LApplication::LApplication()
    : mState(programState_StartingUp), mQuitTaken(false), mQuitCode(0), mSleepTime(0), mTimerID(0),
      mTimerPeriod(0), mTimerDue(0), mAccelTable(nullptr) {
  SetTopCommander(this);
  SetSleepTime(kDefaultSleepTicks);
  UEnvironment::InitEnvironment();
}

LApplication::~LApplication() {
  if (mTimerID != 0) KillTimer(nullptr, mTimerID);
  mTimerID = 0;
}

void LApplication::SetSleepTime(uint32_t ticks) {
  mSleepTime = ticks;
  if (mTimerID != 0) KillTimer(nullptr, mTimerID);
  mTimerID = 0;
  if (ticks == 0) return;
  mTimerPeriod = ticks * kMillisecondsPerTick;
  mTimerID = SetTimer(nullptr, 0, UINT(mTimerPeriod), &SleepTimerProc);
  mTimerDue = GetTickCount64() + mTimerPeriod;
}

void LApplication::SetTimerForPeriodicals() {
  if (mSleepTime == 0) return;
  const uint32_t wanted = LPeriodical::SoonestTimeWanted(mSleepTime * kMillisecondsPerTick);
  if (wanted == LPeriodical::kNotUntilAMessage) {
    if (mTimerID != 0) KillTimer(nullptr, mTimerID);
    mTimerID = 0;
    return;
  }
  const uint32_t period = wanted < USER_TIMER_MINIMUM ? USER_TIMER_MINIMUM : wanted;
  const uint64_t due = GetTickCount64() + period;
  if (mTimerID != 0 && mTimerDue + kTimerEarlySlack >= due && mTimerDue <= due + kTimerLateSlack) return;
  // Setting a running timer again replaces it; a failed one leaves none.
  mTimerID = SetTimer(nullptr, mTimerID, UINT(period), &SleepTimerProc);
  mTimerPeriod = period;
  mTimerDue = due;
}

void CALLBACK LApplication::SleepTimerProc(HWND, UINT, UINT_PTR, DWORD) {
  StCallLock held;
  // The application's loop takes the timer's message as an idle pass of its
  // own: the procedure runs when another loop dispatches it, a modal one.
  StModalLoop modal;
  try {
    MSG none{};
    LPeriodical::DevoteTimeToIdlers(none);
    if (auto* app = dynamic_cast<LApplication*>(LCommander::GetTopCommander())) app->TimerFired();
  } catch (...) {
    UCallbackExceptions::Keep();
  }
}

void LApplication::TimerFired() {
  // A timer goes on at its period.
  mTimerDue = GetTickCount64() + mTimerPeriod;
  SetTimerForPeriodicals();
}

// ---------------------------------------------------------------------------
// Commands

bool LApplication::ObeyCommand(CommandT command, void* parameter) {
  switch (command) {
    case kCmdAbout:
      ShowAboutBox();
      return true;
    case kCmdQuit:
      SendAEQuit();
      return true;
    default:
      return LCommander::ObeyCommand(command, parameter);
  }
}

void LApplication::FindCommandStatus(CommandT command, bool& enabled, bool& usesMark, uint16_t& mark,
                                     unsigned char* name) {
  switch (command) {
    case kCmdAbout:
    case kCmdQuit:
      enabled = true;
      break;
    case kCmdUndo:
      enabled = false;
      if (name != nullptr) GetIndString(name, kUndoStrings, 1);
      break;
    default:
      LCommander::FindCommandStatus(command, enabled, usesMark, mark, name);
      break;
  }
}

void LApplication::ShowAboutBox() { UModalAlerts::Alert(kAboutAlert); }

void LApplication::SendAEQuit() { DoQuit(int32_t(FourCC("ask "))); }

void LApplication::DoQuit(int32_t saveOption) {
  if (AttemptQuit(saveOption)) mState = programState_Quitting;
}

// ---------------------------------------------------------------------------
// The loop

void LApplication::Run() {
  try {
    Initialize();
    ForceTargetSwitch(this);
    UCursor::InitTheCursor();
    mState = programState_ProcessingEvents;
  } catch (...) {
    // The loop runs all the same.
  }

  StartUp();

  while (mState != programState_Quitting) {
    try {
      ProcessNextEvent();
    } catch (const std::bad_alloc&) {
    } catch (const LException& exception) {
      CatchException(exception);
    } catch (int32_t code) {
      CatchExceptionCode(code);
    } catch (...) {
    }
  }
}

void LApplication::ProcessNextEvent() { ProcessAnEvent(mSleepTime != 0 && !XTrackable::IsTracking()); }

void LApplication::ProcessWaitingEvent() { ProcessAnEvent(false); }

void LApplication::ProcessAnEvent(bool mayWait) {
  MSG msg{};
  bool taken;
  if (!mayWait) {
    const XThreadActivity::StUnlockedWait waiting;
    taken = PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE) != FALSE;
  } else {
    // The timer wakes the loop when a periodical wants time.
    SetTimerForPeriodicals();
    // The wait is the user's (and the messages sent meanwhile go to window
    // procedures that may not be the program's): the program's lock is let
    // go while it lasts.
    const XThreadActivity::StUnlockedWait waiting;
    // 0 for WM_QUIT, -1 when no message could be taken.
    taken = GetMessageA(&msg, nullptr, 0, 0) != -1;
  }
  // The sleep timer's own message only wakes the loop: an idle pass. It is
  // known by its thread timer's ID: Windows may hand the procedure over in
  // lParam as a handle of its own rather than its address.
  if (taken && msg.message == WM_TIMER && msg.hwnd == nullptr && mTimerID != 0 && msg.wParam == mTimerID) {
    taken = false;
    mTimerDue = GetTickCount64() + mTimerPeriod;
  }

  if (taken && msg.message == WM_QUIT) {
    mState = programState_Quitting;
    mQuitTaken = true;
    mQuitCode = int(msg.wParam);
    return;
  }

  MSG passed{};
  if (taken) {
    passed = msg;
    if (ExecuteAttachments(kMsgEvent, &msg)) {
      if (mAccelTable == nullptr || TranslateAcceleratorA(msg.hwnd, mAccelTable, &msg) == 0) {
        // Known before the message is handled: its window may go meanwhile.
        const bool idlersMiss = IdlersMissMouseMessage(msg);
        {
          // The window may not be the program's (a host's window of this
          // thread); the program's procedures take the lock themselves,
          // mostly at once: the lock is left free rather than handed over
          // (the wait for the message handed it over already).
          StCallUnlocked unlocked(StCallUnlocked::kShowNotices, XCallLock::kLeaveFree);
          TranslateMessage(&msg);
          DispatchMessageA(&msg);
        }
        UCallbackExceptions::RethrowKept();
        if (idlersMiss && !XTrackable::IsTracking()) LPeriodical::DevoteTimeToIdlers(passed);
      }
    }
  } else {
    LPeriodical::DevoteTimeToIdlers(passed);
  }

  if (passed.message != WM_PAINT && passed.message != kInternalPaintMessage) {
    LPeriodical::DevoteTimeToRepeaters(passed);
  }
  // For waits of other loops inside this one's passes (a preview's, a
  // dialog's) as well as for this loop's next.
  SetTimerForPeriodicals();
}

void LApplication::ForgetAnEndedRun() {
  LCommander::sTarget = nullptr;
  LCommander::sTopCommander = nullptr;
  LCommander::sDefaultCommander = nullptr;
  LPane::sDefaultView = nullptr;
  LPane::sLastPaneClicked = nullptr;
  LPane::sLastPaneMoused = nullptr;
  LPane::sClickCount = 0;
  LView::sInFocusView = nullptr;
  LWindow::sWindowList.RemoveItemsAt(LWindow::sWindowList.GetCount(), 1);
  // Only the dialog window's own procedure reads the current handler, and
  // the ended run's dialog window went with its thread; the next dialog's
  // handler takes its place before its window can be sent anything. The
  // handler, on the ended thread's stack, is no one's all the same.
  StDialogHandler::ForgetCurrentHandler();
  UWindowManager::ForgetWindowUnderConstruction();
  // The lists only: the handlers were the ended thread's too. Nothing in
  // the program makes drop areas or installs handlers, so that the list is
  // empty here; a run that did would hand the next its panes, windows gone.
  delete LDropArea::sDropAreaList;
  LDropArea::sDropAreaList = nullptr;
  LDropArea::sCurrentDropArea = nullptr;
  LDropArea::sDragTrackingHandler = nullptr;
  LDropArea::sDragReceiveHandler = nullptr;
  UModalAlerts::sModalEventFilter = nullptr;
  XTrackable::sCurrentTrackable = nullptr;
  LAttachable::SetDefaultAttachable(nullptr);
  UCallbackExceptions::Forget();
  MacSetPort(nullptr);
  LPeriodical::DeleteIdlerAndRepeaterQueues();
  URegistrar::DisposeClassTable();
}
