#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "Captured.h"
#include "LApplication.h"
#include "LAttachable.h"
#include "LPeriodical.h"
#include "LString.h"
#include "LView.h"
#include "LWindow.h"
#include "StDialogHandler.h"
#include "SystemInfo.h"
#include "UMessageBox.h"
#include "URegistrar.h"
#include "WindowFixtures.h"
#include "XPort.h"

namespace {
// A periodical that writes down the messages it is given.
class Recorder : public LPeriodical {
 public:
  void SpendTime(const MSG& message) override {
    seen.push_back(message.message);
    times.push_back(GetTickCount());
    if (onSpend) onSpend();
  }
  bool Saw(UINT message) const { return std::find(seen.begin(), seen.end(), message) != seen.end(); }

  std::vector<UINT> seen;
  std::vector<DWORD> times;
  std::function<void()> onSpend;
};

// An application that writes down what its loop caught.
class ProbeApplication : public LApplication {
 public:
  void CatchException(const LException& exception) override { caught.push_back(exception.GetErrorCode()); }
  void CatchExceptionCode(int32_t code) override { codes.push_back(code); }
  void Initialize() override {
    ++initializes;
    if (throwOnInitialize) throw LException(err_AssertFailed);
  }
  void StartUp() override {
    ++startUps;
    if (throwOnStartUp) throw LException(memFullErr);
  }
  void ShowAboutBox() override {
    ++aboutBoxes;
    if (realAboutBox) LApplication::ShowAboutBox();
  }

  std::vector<int32_t> caught, codes;
  int initializes = 0, startUps = 0, aboutBoxes = 0;
  bool throwOnInitialize = false, throwOnStartUp = false, realAboutBox = false;
};

// Ends a loop that would otherwise never end, and tells that it had to.
class SafetyQuit {
 public:
  explicit SafetyQuit(UINT milliseconds = 30000) {
    sFired = false;
    mTimer = SetTimer(nullptr, 0, milliseconds, &Fire);
  }
  ~SafetyQuit() { KillTimer(nullptr, mTimer); }
  static bool Fired() { return sFired; }

 private:
  static void CALLBACK Fire(HWND, UINT, UINT_PTR, DWORD) {
    sFired = true;
    PostQuitMessage(0);
  }
  UINT_PTR mTimer;
  static bool sFired;
};
bool SafetyQuit::sFired = false;

// Vetoes kMsgEvent for one message number.
class EventVeto : public LAttachment {
 public:
  explicit EventVeto(UINT vetoed) : LAttachment(kMsgEvent, true), mVetoed(vetoed) {}
  bool Execute(int32_t message, void* parameter) override {
    if (message != kMsgEvent) return true;
    const MSG* msg = static_cast<const MSG*>(parameter);
    seen.push_back(msg->message);
    return msg->message != mVetoed;
  }
  std::vector<UINT> seen;

 private:
  UINT mVetoed;
};

// A loop of someone else's, as Windows runs for a message box, until `done`
// answers true. The tests count what the loop dispatched, not the time it
// ran: a loaded machine delays timers, it does not make a fault. The limit
// only ends a loop whose count never comes (the test then fails on it).
void ForeignLoop(const std::function<bool()>& done, const std::function<void(const MSG&)>& onMessage = nullptr) {
  const ULONGLONG limit = GetTickCount64() + 30000;
  while (!done() && GetTickCount64() < limit) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (onMessage) onMessage(msg);
      DispatchMessageA(&msg);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
}

// A thread timer of the test's own at the period given: how often a foreign
// loop dispatched it tells how many periods the loop ran through, whatever
// the machine's load, for the tests that look for a timer that must not be.
class ReferenceTimer {
 public:
  explicit ReferenceTimer(UINT milliseconds) {
    sFired = 0;
    mTimer = SetTimer(nullptr, 0, milliseconds, &Fire);
  }
  ~ReferenceTimer() { KillTimer(nullptr, mTimer); }
  ReferenceTimer(const ReferenceTimer&) = delete;
  ReferenceTimer& operator=(const ReferenceTimer&) = delete;
  int Fired() const { return sFired; }

 private:
  static void CALLBACK Fire(HWND, UINT, UINT_PTR, DWORD) { ++sFired; }
  UINT_PTR mTimer;
  static int sFired;
};
int ReferenceTimer::sFired = 0;

class Application : public WindowTest {
 protected:
  void TearDown() override {
    WindowTest::TearDown();
    // A quit nobody took is not left to the next test.
    MSG msg;
    while (PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    LApplication::sWindow = nullptr;
  }
};
}  // namespace

TEST_F(Application, IsTheTopCommanderWithASleepTimerOf96Milliseconds) {
  const DWORD made = GetTickCount();
  ProbeApplication app;
  EXPECT_EQ(LCommander::GetTopCommander(), &app);
  EXPECT_EQ(app.GetState(), LApplication::programState_StartingUp);
  EXPECT_EQ(app.GetSleepTime(), 6u);
  ASSERT_NE(app.GetTimerID(), 0u);

  // Someone else's loop dispatches the timer: the idlers get time every 96 ms,
  // as often as a timer of the test's own at that period fires in the same
  // loop (a loaded machine delays both alike).
  Recorder idler;
  idler.StartIdling();
  int timerMessages = 0;
  {
    ReferenceTimer reference(96);
    ForeignLoop([&] { return reference.Fired() >= 8; },
                [&](const MSG& msg) {
                  if (msg.message == WM_TIMER && msg.hwnd == nullptr && msg.wParam == app.GetTimerID()) {
                    ++timerMessages;
                  }
                });
    EXPECT_GE(reference.Fired(), 8);
  }
  EXPECT_GE(timerMessages, 6);
  EXPECT_LE(timerMessages, 10);
  EXPECT_EQ(idler.times.size(), size_t(timerMessages));
  ASSERT_GE(idler.times.size(), 2u);
  EXPECT_EQ(idler.seen[0], 0u);  // a record with no message
  // A timer never fires early: pass i comes i + 1 periods after the timer
  // was set at the soonest. (The gaps between passes prove nothing on a
  // loaded machine: a late pass brings the next one closer.)
  for (size_t i = 0; i < idler.times.size(); ++i) {
    EXPECT_GE(idler.times[i] - made, DWORD(80 * (i + 1))) << i;
  }
}

TEST_F(Application, TheSleepTimersWakeUpsAreIdlePassesOfTheLoop) {
  ProbeApplication app;
  EventVeto watcher(0);
  app.AddAttachment(&watcher, nullptr, false);
  Recorder idler, repeater;
  idler.onSpend = [&] {
    if (idler.seen.size() == 3) PostQuitMessage(0);
  };
  idler.StartIdling();
  repeater.StartRepeating();
  SafetyQuit safety;
  const DWORD start = GetTickCount();
  app.Run();
  app.RemoveAttachment(&watcher);

  EXPECT_FALSE(SafetyQuit::Fired());
  // Three wake-ups of 96 ms: idlers, then repeaters, each with a record that
  // carries no message; the timer's message itself was neither shown to the
  // attachments nor dispatched. A timer never fires early, so the third pass
  // comes two periods after the start at the soonest, however late the
  // loaded machine let the first one run (a late pass can bring the next
  // one closer, so the gaps between passes prove nothing).
  ASSERT_EQ(idler.seen, (std::vector<UINT>{0, 0, 0}));
  EXPECT_GE(idler.times[2] - start, 160u);
  EXPECT_GE(std::count(repeater.seen.begin(), repeater.seen.end(), 0u), 2);
  EXPECT_EQ(std::count(watcher.seen.begin(), watcher.seen.end(), UINT(WM_TIMER)), 0);
}

namespace {
// A periodical that wants time when it says (not until a message unless
// told otherwise).
class Wanting : public Recorder {
 public:
  uint32_t MillisecondsToNextTime() const override { return wanted; }
  uint32_t wanted = LPeriodical::kNotUntilAMessage;
};
}  // namespace

TEST_F(Application, WhenNoPeriodicalWantsTimeTheLoopRestsUntilAMessageComes) {
  ProbeApplication app;
  Wanting idler, repeater;
  idler.StartIdling();
  repeater.StartRepeating();
  SafetyQuit span(500);  // the only message, half a second on
  app.Run();
  EXPECT_TRUE(SafetyQuit::Fired());
  EXPECT_TRUE(idler.seen.empty()) << idler.seen.size() << " idle passes";
  // The one pass: the span's own timer message.
  EXPECT_EQ(repeater.seen, std::vector<UINT>{WM_TIMER});
  EXPECT_EQ(app.GetTimerID(), 0u);
}

TEST_F(Application, TheSleepTimerWakesTheLoopWhenAPeriodicalWantsTimeAndNoMore) {
  ProbeApplication app;
  app.SetSleepTime(60);  // the loop's own pace: 960 ms
  Wanting idler;
  idler.wanted = 20;
  idler.onSpend = [&] {
    if (idler.seen.size() < 5) return;
    idler.wanted = LPeriodical::kNotUntilAMessage;
    PostQuitMessage(0);
  };
  idler.StartIdling();
  SafetyQuit safety(2500);
  app.Run();
  EXPECT_FALSE(SafetyQuit::Fired()) << idler.seen.size() << " idle passes";
  EXPECT_EQ(idler.seen, (std::vector<UINT>{0, 0, 0, 0, 0}));
  EXPECT_EQ(app.GetTimerID(), 0u) << "the timer runs on with no one wanting time";
}

// A pass over a message a loop saw waiting never waits for the next one:
// the sleep timer's message, due when seen, is gone once the pass has set
// the timer again for periodicals that want no time until a message. (A
// preview's replay looks so between its frames: it waited for the user's
// next message, the frames stopped meanwhile.)
TEST_F(Application, APassOverAMessageSeenWaitingNeverWaitsForTheNext) {
  ProbeApplication app;
  app.SetSleepTime(1);  // 16 ms
  Wanting idler;
  idler.StartIdling();
  // The sleep timer's message is due: a look at the queue sees one.
  MSG seen;
  const ULONGLONG bound = GetTickCount64() + 5000;
  while (!PeekMessageA(&seen, nullptr, 0, 0, PM_NOREMOVE) && GetTickCount64() < bound) Sleep(5);
  ASSERT_EQ(seen.message, UINT(WM_TIMER));
  ASSERT_EQ(seen.wParam, app.GetTimerID());
  {
    SafetyQuit safety(3000);
    app.ProcessWaitingEvent();
    EXPECT_FALSE(SafetyQuit::Fired()) << "the pass waited for the next message";
  }
  EXPECT_EQ(app.GetTimerID(), 0u);
  MSG quit;
  PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
}

TEST_F(Application, SleepTimeZeroRunsNoTimer) {
  ProbeApplication app;
  app.SetSleepTime(0);
  EXPECT_EQ(app.GetTimerID(), 0u);
  Recorder idler;
  idler.StartIdling();
  {
    // Five periods of a timer of 48 ms go by: the idlers get no time.
    ReferenceTimer reference(48);
    ForeignLoop([&] { return reference.Fired() >= 5; });
    EXPECT_GE(reference.Fired(), 5);
  }
  EXPECT_TRUE(idler.seen.empty());

  app.SetSleepTime(3);  // 48 ms
  EXPECT_NE(app.GetTimerID(), 0u);
  ForeignLoop([&] { return idler.seen.size() >= 3; });
  EXPECT_GE(idler.seen.size(), 3u);
}

namespace {
// A recorder whose time may run a message loop of its own.
class LoopingRecorder : public Recorder {
 public:
  bool RunsItsOwnLoop() const override { return true; }
};
}  // namespace

// The sleep timer's procedure runs inside someone else's loop, a modal one:
// an idler that runs a loop of its own gets no time there (it would take
// that loop's messages), while the others get theirs; the application's own
// loop gives it its idle passes as ever.
TEST_F(Application, InsideAForeignLoopAnIdlerThatRunsItsOwnLoopGetsNoTime) {
  ProbeApplication app;
  Recorder plain;
  LoopingRecorder looping;
  bool modal = false;
  plain.onSpend = [&] { modal = StModalLoop::Running(); };
  plain.StartIdling();
  looping.StartIdling();
  ForeignLoop([&] { return plain.seen.size() >= 3; });
  ASSERT_GE(plain.seen.size(), 3u);
  EXPECT_TRUE(modal);
  EXPECT_TRUE(looping.seen.empty());
  EXPECT_FALSE(StModalLoop::Running());

  const size_t before = plain.seen.size();
  plain.onSpend = [&] {
    modal = StModalLoop::Running();
    if (plain.seen.size() == before + 3) PostQuitMessage(0);
  };
  SafetyQuit safety;
  app.Run();
  EXPECT_FALSE(SafetyQuit::Fired());
  EXPECT_FALSE(modal);
  EXPECT_EQ(looping.seen, (std::vector<UINT>{0, 0, 0}));
}

TEST_F(Application, DestructionKillsTheTimer) {
  UINT_PTR timer = 0;
  {
    ProbeApplication app;
    timer = app.GetTimerID();
  }
  Recorder idler;
  idler.StartIdling();
  // Five periods of the application's timer (96 ms) go by: nothing.
  ReferenceTimer reference(96);
  ForeignLoop([&] { return reference.Fired() >= 5; });
  EXPECT_GE(reference.Fired(), 5);
  EXPECT_NE(timer, 0u);
  EXPECT_TRUE(idler.seen.empty());
}

TEST_F(Application, AQuitEndsRunWithoutThatPassesRepeaters) {
  ProbeApplication app;
  Recorder repeater;
  repeater.StartRepeating();
  PostThreadMessageA(GetCurrentThreadId(), WM_USER + 1, 0, 0);
  PostQuitMessage(0);
  SafetyQuit safety;
  app.Run();

  EXPECT_FALSE(SafetyQuit::Fired());
  EXPECT_EQ(app.GetState(), LApplication::programState_Quitting);
  EXPECT_TRUE(repeater.Saw(WM_USER + 1));
  EXPECT_FALSE(repeater.Saw(WM_QUIT));
  // Run made the application the target and the chain's top is on duty.
  EXPECT_EQ(LCommander::GetTarget(), &app);
  EXPECT_TRUE(app.IsOnDuty());
  EXPECT_EQ(app.initializes, 1);
  EXPECT_EQ(app.startUps, 1);
}

TEST_F(Application, AnEventAttachmentThatSaysNoKeepsTheMessageFromItsWindow) {
  ProbeApplication app;
  EventVeto veto(WM_USER + 2);
  app.AddAttachment(&veto, nullptr, false);
  Recorder repeater;
  repeater.StartRepeating();
  ProbeWindow* window = Make(kPlainWIND, 2, windAttr_Enabled);

  PostMessageA(window->GetWindowPtr(), WM_USER + 2, 0, 0);
  PostMessageA(window->GetWindowPtr(), WM_USER + 3, 0, 0);
  PostQuitMessage(0);
  SafetyQuit safety;
  app.Run();
  app.RemoveAttachment(&veto);

  EXPECT_FALSE(SafetyQuit::Fired());
  auto got = [&](UINT m) { return std::count(window->messages.begin(), window->messages.end(), m); };
  EXPECT_EQ(got(WM_USER + 2), 0);
  EXPECT_EQ(got(WM_USER + 3), 1);
  EXPECT_TRUE(repeater.Saw(WM_USER + 2));
  EXPECT_TRUE(repeater.Saw(WM_USER + 3));
  // Every message the loop took was shown to the attachment, the quit not.
  EXPECT_NE(std::find(veto.seen.begin(), veto.seen.end(), WM_USER + 2), veto.seen.end());
  EXPECT_EQ(std::find(veto.seen.begin(), veto.seen.end(), WM_QUIT), veto.seen.end());
}

TEST_F(Application, WhatAHandlerThrowsIsCaughtAndTheNextMessageHandled) {
  ProbeApplication app;
  ProbeWindow* window = Make(kPlainWIND, 2, windAttr_Enabled);
  HWND hwnd = window->GetWindowPtr();
  window->throwOnMessage = WM_USER + 4;

  PostMessageA(hwnd, WM_USER + 4, 0, 0);
  PostMessageA(hwnd, WM_USER + 5, 0, 0);
  PostQuitMessage(0);
  SafetyQuit safety;
  app.Run();
  EXPECT_FALSE(SafetyQuit::Fired());
  EXPECT_EQ(app.caught, std::vector<int32_t>{err_AssertFailed});
  EXPECT_EQ(std::count(window->messages.begin(), window->messages.end(), WM_USER + 5), 1);

  // A thrown error code goes to CatchExceptionCode.
  window->throwCode = -108;
  app.SetState(LApplication::programState_ProcessingEvents);
  PostMessageA(hwnd, WM_USER + 4, 0, 0);
  PostMessageA(hwnd, WM_USER + 5, 0, 0);
  PostQuitMessage(0);
  app.Run();
  EXPECT_EQ(app.codes, std::vector<int32_t>{-108});
  EXPECT_EQ(std::count(window->messages.begin(), window->messages.end(), WM_USER + 5), 2);
}

TEST_F(Application, WhatTheRepeatersThrowIsCaughtByKind) {
  ProbeApplication app;
  Recorder repeater;
  int passes = 0;
  repeater.onSpend = [&] {
    switch (++passes) {
      case 1:
        throw std::bad_alloc();
      case 2:
        throw LException(resNotFound);
      case 3:
        throw int32_t(-39);
      case 4:
        throw std::runtime_error("other");
      case 5:
        PostQuitMessage(0);
        break;
      default:
        break;
    }
  };
  repeater.StartRepeating();
  app.SetSleepTime(0);  // polls: every pass is an idle pass
  SafetyQuit safety;
  app.Run();
  EXPECT_FALSE(SafetyQuit::Fired());
  EXPECT_GE(passes, 5);
  EXPECT_EQ(app.caught, std::vector<int32_t>{resNotFound});
  EXPECT_EQ(app.codes, std::vector<int32_t>{-39});
}

TEST_F(Application, WithSleepTimeZeroTheLoopPollsAndNeverWaits) {
  ProbeApplication app;
  app.SetSleepTime(0);
  Recorder idler;
  idler.onSpend = [&] {
    if (idler.seen.size() == 50) PostQuitMessage(0);
  };
  idler.StartIdling();
  SafetyQuit safety;
  app.Run();
  EXPECT_FALSE(SafetyQuit::Fired());
  EXPECT_GE(idler.seen.size(), 50u);
}

TEST_F(Application, AFailedInitializeStillRunsAndAFailedStartUpLeavesRun) {
  {
    ProbeApplication app;
    app.throwOnInitialize = true;
    PostQuitMessage(0);
    SafetyQuit safety;
    app.Run();
    EXPECT_FALSE(SafetyQuit::Fired());
    EXPECT_EQ(app.startUps, 1);
    EXPECT_EQ(LCommander::GetTarget(), nullptr);  // the rest of the step was skipped
  }
  {
    ProbeApplication app;
    app.throwOnStartUp = true;
    try {
      app.Run();
      ADD_FAILURE() << "StartUp's exception left Run";
    } catch (const LException& e) {
      EXPECT_EQ(e.GetErrorCode(), memFullErr);
    }
    EXPECT_EQ(app.GetState(), LApplication::programState_ProcessingEvents);
  }
}

TEST_F(Application, CommandStatusAndCommands) {
  ProbeApplication app;
  bool enabled = false, usesMark = false;
  uint16_t mark = 0;
  Str255 name;
  c2pstrcpy(name, "Undo");
  app.ProcessCommandStatus(kCmdUndo, enabled, usesMark, mark, name);
  EXPECT_FALSE(enabled);
  char text[256];
  p2cstrcpy(text, name);
  EXPECT_STREQ(text, "Can't Undo");

  for (CommandT command : {kCmdAbout, kCmdQuit}) {
    enabled = false;
    app.ProcessCommandStatus(command, enabled, usesMark, mark, name);
    EXPECT_TRUE(enabled) << command;
  }
  enabled = true;
  app.ProcessCommandStatus(12, enabled, usesMark, mark, name);
  EXPECT_FALSE(enabled);

  EXPECT_TRUE(app.ObeyCommand(kCmdAbout, nullptr));
  EXPECT_EQ(app.aboutBoxes, 1);
  EXPECT_FALSE(app.ObeyCommand(12, nullptr));
  EXPECT_TRUE(app.ObeyCommand(kCmdQuit, nullptr));
  EXPECT_EQ(app.GetState(), LApplication::programState_Quitting);
}

TEST_F(Application, QuitNeedsTheChainToAgree) {
  class Refuser : public LCommander {
   public:
    using LCommander::LCommander;
    bool AttemptQuitSelf(int32_t option) override {
      askedWith = option;
      return false;
    }
    int32_t askedWith = 0;
  };
  ProbeApplication app;
  auto* refuser = new Refuser(&app);
  app.SendAEQuit();
  EXPECT_EQ(refuser->askedWith, int32_t(FourCC("ask ")));
  EXPECT_EQ(app.GetState(), LApplication::programState_StartingUp);
}

TEST_F(Application, TheAboutBoxIsTheAlertOwnedByTheApplicationsWindow) {
  ProbeApplication app;
  app.realAboutBox = true;
  ProbeWindow* owner = Make(kPlainWIND, 2, windAttr_Enabled, true);
  LApplication::sWindow = owner->GetWindowPtr();
  // One variable with the foundation's owner of message boxes.
  EXPECT_EQ(&LApplication::sWindow, &UMainWindow::sWindow);

  app.ObeyCommand(kCmdAbout, nullptr);
  auto boxes = Captured::Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].owner, owner->GetWindowPtr());
  EXPECT_EQ(boxes[0].text, "Something");
  EXPECT_EQ(boxes[0].caption, "Alert Box");
  EXPECT_EQ(boxes[0].style & MB_ICONMASK, UINT(MB_ICONEXCLAMATION));
}

namespace {
// A run of the framework on a thread of its own that the test ends in the
// middle (TerminateThread), as the system may: its application, a window
// of its own (the target), an idler and a repeater, made on the heap and
// never destroyed (the run never ends), the thread then resting in a wait
// it entered as it signalled that it was ready: ended there, it holds none
// of the system's locks (ended in the middle of taking a message, it could
// hold one that the test's next window then waits for).
// A class only the ended run registers, and what its maker makes.
const ClassIDT kEndedRunsClass = FourCC("Endd");
int gEndedRunsObject = 0;
void* MakeEndedRunsObject(LStream*) { return &gEndedRunsObject; }

struct RunOnAThreadThatEnds {
  ProbeApplication* app = nullptr;
  XPort* port = nullptr;
  ProbeWindow* window = nullptr;
  Recorder* idler = nullptr;
  Recorder* repeater = nullptr;
  std::function<ProbeWindow*(LCommander*)> make;
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);  // the wait it is ended in
  HANDLE thread = nullptr;

  explicit RunOnAThreadThatEnds(std::function<ProbeWindow*(LCommander*)> maker) : make(std::move(maker)) {
    thread = CreateThread(nullptr, 0, &Run, this, 0, nullptr);
  }
  ~RunOnAThreadThatEnds() {
    if (thread != nullptr) CloseHandle(thread);
    CloseHandle(never);
    CloseHandle(ready);
  }
  static DWORD WINAPI Run(void* data) {
    auto* self = static_cast<RunOnAThreadThatEnds*>(data);
    self->app = new ProbeApplication;
    self->window = self->make(self->app);
    self->window->Select();
    self->idler = new Recorder;
    self->idler->StartIdling();
    self->repeater = new Recorder;
    self->repeater->StartRepeating();
    // A class of its own in the class table, and its window's port current.
    URegistrar::RegisterClassA(kEndedRunsClass, &MakeEndedRunsObject);
    self->port = self->window->GetMacPort();
    MacSetPort(self->port);
    SignalObjectAndWait(self->ready, self->never, INFINITE, FALSE);
    return 0;
  }
  // Ends the thread in its wait.
  bool End() {
    if (WaitForSingleObject(ready, 30000) != WAIT_OBJECT_0) return false;
    TerminateThread(thread, 0);
    return WaitForSingleObject(thread, 30000) == WAIT_OBJECT_0;
  }
};
}  // namespace

// A run whose thread ended in the middle leaves its objects in the
// framework's state for the process; forgotten (touching none of them: their
// memory is no longer any run's), the framework is as before any run, and
// the next run's application is the top commander, its window the only one
// in the list and the target, its periodicals the only ones given time.
TEST_F(Application, ARunWhoseThreadEndedIsForgottenAndTheNextRunStartsAsTheFirst) {
  RunOnAThreadThatEnds ended(
      [](LCommander* super) { return Make(kPlainWIND, 2, windAttr_Enabled | windAttr_Targetable, false, super); });
  ASSERT_NE(ended.thread, nullptr);
  ASSERT_TRUE(ended.End());
  // What it left, for the forgetting to be seen.
  ASSERT_EQ(LCommander::GetTopCommander(), ended.app);
  ASSERT_EQ(LWindow::sWindowList.GetCount(), 1u);
  ASSERT_TRUE(ended.idler->IsIdling());
  ASSERT_TRUE(ended.repeater->IsRepeating());
  ASSERT_EQ(URegistrar::CreateObject(kEndedRunsClass, nullptr), &gEndedRunsObject);
  XPort* current = nullptr;
  GetPort(&current);
  ASSERT_EQ(current, ended.port);

  LApplication::ForgetAnEndedRun();
  EXPECT_EQ(LCommander::GetTopCommander(), nullptr);
  EXPECT_EQ(LCommander::GetTarget(), nullptr);
  EXPECT_EQ(LCommander::GetDefaultCommander(), nullptr);
  EXPECT_EQ(LWindow::sWindowList.GetCount(), 0u);
  EXPECT_EQ(LPeriodical::sIdlerQ, nullptr);
  EXPECT_EQ(LPeriodical::sRepeaterQ, nullptr);
  EXPECT_EQ(LPane::sDefaultView, nullptr);
  EXPECT_EQ(LView::GetInFocusView(), nullptr);
  EXPECT_EQ(StDialogHandler::GetCurrentHandler(), nullptr);
  // The next run makes no object of the ended run's classes, and draws in
  // no port of its (a port saver of the next run would put it back).
  EXPECT_EQ(URegistrar::CreateObject(kEndedRunsClass, nullptr), nullptr);
  GetPort(&current);
  EXPECT_EQ(current, nullptr);

  // The next run, on this thread.
  SetUp();
  {
    ProbeApplication app;
    EXPECT_EQ(LCommander::GetTopCommander(), &app);
    ProbeWindow* window = Make(kPlainWIND, 2, windAttr_Enabled | windAttr_Targetable, false, &app);
    window->Select();
    EXPECT_EQ(window->GetSuperCommander(), &app);
    EXPECT_EQ(LWindow::sWindowList.GetCount(), 1u);
    EXPECT_EQ(LCommander::GetTarget(), window);
    Recorder idler;
    idler.StartIdling();
    MSG none{};
    LPeriodical::DevoteTimeToIdlers(none);
    LPeriodical::DevoteTimeToRepeaters(none);
    EXPECT_EQ(idler.seen.size(), 1u);
    EXPECT_TRUE(ended.idler->seen.empty()) << "the ended run's idler was given time";
    EXPECT_TRUE(ended.repeater->seen.empty()) << "the ended run's repeater was given time";
    delete window;
  }
}
