#include "LApplication.h"

#include <new>

#include "LPeriodical.h"
#include "LString.h"
#include "ResourceImp.h"
#include "UCallbackExceptions.h"
#include "UCursor.h"
#include "UMemoryMgr.h"
#include "UMessageBox.h"
#include "UModalAlerts.h"
#include "XTrackable.h"

HWND& LApplication::sWindow = UMainWindow::sWindow;

namespace {
constexpr UINT kInternalPaintMessage = 0x0118;  // Windows' own, after a caret blink
constexpr uint32_t kMillisecondsPerTick = 16;
constexpr uint32_t kDefaultSleepTicks = 6;
constexpr ResIDT kAboutAlert = 128;
constexpr int16_t kUndoStrings = 151;  // item 1: "Can't Undo"
}  // namespace

LApplication::LApplication() : mState(programState_StartingUp), mSleepTime(0), mTimerID(0), mAccelTable(nullptr) {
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
  if (ticks != 0) mTimerID = SetTimer(nullptr, 0, UINT(ticks * kMillisecondsPerTick), &SleepTimerProc);
}

void CALLBACK LApplication::SleepTimerProc(HWND, UINT, UINT_PTR, DWORD) {
  try {
    MSG none{};
    LPeriodical::DevoteTimeToIdlers(none);
  } catch (...) {
    UCallbackExceptions::Keep();
  }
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

void LApplication::ProcessNextEvent() {
  MSG msg{};
  bool taken;
  if (mSleepTime == 0 || XTrackable::IsTracking()) {
    taken = PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE) != FALSE;
  } else {
    // 0 for WM_QUIT, -1 when no message could be taken.
    taken = GetMessageA(&msg, nullptr, 0, 0) != -1;
  }
  // The sleep timer's own message only wakes the loop: an idle pass. It is
  // known by its thread timer's ID: Windows may hand the procedure over in
  // lParam as a handle of its own rather than its address.
  if (taken && msg.message == WM_TIMER && msg.hwnd == nullptr && mTimerID != 0 && msg.wParam == mTimerID) {
    taken = false;
  }

  if (taken && msg.message == WM_QUIT) {
    mState = programState_Quitting;
    return;
  }

  MSG passed{};
  if (taken) {
    passed = msg;
    if (ExecuteAttachments(kMsgEvent, &msg)) {
      if (mAccelTable == nullptr || TranslateAcceleratorA(msg.hwnd, mAccelTable, &msg) == 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
        UCallbackExceptions::RethrowKept();
      }
    }
  } else {
    LPeriodical::DevoteTimeToIdlers(passed);
  }

  if (passed.message != WM_PAINT && passed.message != kInternalPaintMessage) {
    LPeriodical::DevoteTimeToRepeaters(passed);
  }
}
