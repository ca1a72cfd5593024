// The application: the top of the commander chain and the owner of the
// event loop of the user interface. The loop takes the thread's Win32
// messages, lets the application's attachments see each one first
// (kMsgEvent, with the MSG), dispatches it to its window, and spends idle
// time on the periodicals (idlers when no message waits, repeaters after
// every pass). Its sleep timer wakes it for the periodicals: it is set after
// every pass for the soonest time a periodical wants (at the sleep time's
// pace unless a periodical says otherwise) and killed when none wants time,
// so that the loop then rests until a message comes. The timer also gives
// the idlers time while a modal loop of Windows' own (a message box, a menu,
// moving or sizing a window) runs instead of this one.
#pragma once

#include <cstdint>
#include <exception>

#include <windows.h>

#include "LCommander.h"
#include "LException.h"
#include "XThreadValue.h"

class LApplication : public LCommander {
 public:
  // Run states.
  enum : uint8_t { programState_StartingUp = 0, programState_ProcessingEvents = 1, programState_Quitting = 2 };

  // Attached to the default commander (none at start-up); the top commander,
  // with a sleep time of 6 ticks.
  LApplication();
  // Kills the sleep timer.
  ~LApplication() override;

  // About (1) shows the about box, Quit (10) asks to quit.
  bool ObeyCommand(CommandT command, void* parameter) override;
  // 1 and 10 are enabled; Undo (11) is disabled as "Can't Undo".
  void FindCommandStatus(CommandT command, bool& enabled, bool& usesMark, uint16_t& mark,
                         unsigned char* name) override;

  // Initialises (whatever that throws is dropped), starts up (what that
  // throws leaves Run) and handles messages until the run state is quitting.
  // What handling one message throws is caught, reported to CatchException
  // or CatchExceptionCode, and the loop goes on.
  virtual void Run();
  // One pass of the loop.
  virtual void ProcessNextEvent();
  // One pass of the loop that never waits for a message: for a loop that
  // saw one waiting. (The one it saw may be gone when taken: the sleep
  // timer's, which the pass sets again first, and a pass that waited would
  // wait for the next message.)
  void ProcessWaitingEvent();
  virtual void ShowAboutBox();
  // DoQuit('ask ').
  virtual void SendAEQuit();
  // Quits when the commander chain agrees.
  virtual void DoQuit(int32_t saveOption);
  virtual void StartUp() {}
  virtual void DoReopenApp() {}
  virtual void Initialize() {}
  // Show nothing and report nothing; the loop goes on.
  virtual void CatchException(const LException& exception) {}
  virtual void CatchExceptionCode(int32_t code) {}

  // Ticks of 1/60 second; the timer runs at ticks x 16 ms. 0: no timer, and
  // the loop polls instead of waiting for messages.
  void SetSleepTime(uint32_t ticks);
  uint32_t GetSleepTime() const { return mSleepTime; }
  // Sets the sleep timer for the soonest time the periodicals want
  // (LPeriodical::SoonestTimeWanted, the sleep time's period as the loop's
  // pace), or kills it when none wants time. A timer due about then already
  // is left as it is. Nothing without a sleep time.
  void SetTimerForPeriodicals();
  // 0 while no timer runs.
  UINT_PTR GetTimerID() const { return mTimerID; }
  uint8_t GetState() const { return mState; }
  void SetState(uint8_t state) { mState = state; }
  // Whether the loop ended on a quit (WM_QUIT) it took from the thread's
  // queue, and the exit code that came with it: a quit meant for a loop under
  // this one, which the caller posts again once the application has ended.
  bool QuitTaken() const { return mQuitTaken; }
  int QuitCode() const { return mQuitCode; }

  // The timer procedure of the sleep timer: idlers, then the timer is set
  // again for what they want. It runs only inside a modal loop (the
  // application's own loop does not dispatch the timer's message), which
  // it counts as one (StModalLoop).
  static void CALLBACK SleepTimerProc(HWND window, UINT message, UINT_PTR id, DWORD time);

  // A run whose thread was ended in the middle of it (the system ends
  // threads at any instruction) leaves its objects in the framework's state
  // for the process: its commanders, windows, panes, dialog, drop areas,
  // periodicals, class table, current port and kept exception. Forgets them all, touching none of them
  // (their memory is no longer any run's), so that the next run starts as
  // the first did. Called with no run going on.
  static void ForgetAnEndedRun();

  // The host's window: owner of the framework's windows and of every
  // message box. The foundation's main window (UMainWindow::sWindow) and this
  // are one variable, the calling thread's.
  static XThreadValue<HWND>& sWindow;

 protected:
  // The sleep timer fired (its procedure ran, or the loop took its message).
  void TimerFired();
  // A pass of the loop: taking the next message, waiting for one when
  // `mayWait`, else only one that is there.
  void ProcessAnEvent(bool mayWait);

  uint8_t mState;
  bool mQuitTaken;
  int mQuitCode;
  uint32_t mSleepTime;
  UINT_PTR mTimerID;
  uint32_t mTimerPeriod;  // milliseconds
  uint64_t mTimerDue;     // when the timer fires next, by GetTickCount64
  HACCEL mAccelTable;  // none in this system
};
