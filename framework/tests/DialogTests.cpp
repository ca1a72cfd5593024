#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "Captured.h"
#include "LApplication.h"
#include "LPeriodical.h"
#include "StDialogHandler.h"
#include "Thrown.h"
#include "UDesktop.h"
#include "UModalAlerts.h"
#include "UWindowManager.h"
#include "WindowsImp.h"
#include "SystemInfo.h"
#include "WindowFixtures.h"

namespace {
constexpr ResIDT kDialogPPob = 2310;

// A handler that writes down the mouse messages it is given.
class ProbeHandler : public StDialogHandler {
 public:
  using StDialogHandler::StDialogHandler;
  void EventMouseDown(const MSG& message) override { downs.push_back(message.hwnd); }
  void EventMouseUp(const MSG& message) override {
    ups.push_back(message.hwnd);
    StDialogHandler::EventMouseUp(message);
  }
  void EventUpdate(const MSG& message) override { ++updates; }
  std::vector<HWND> downs, ups;
  int updates = 0;
};

// Runs an action once, from the repeaters.
class OnceRepeater : public LPeriodical {
 public:
  explicit OnceRepeater(std::function<void()> action) : mAction(std::move(action)) { StartRepeating(); }
  void SpendTime(const MSG&) override {
    StopRepeating();
    mAction();
  }

 private:
  std::function<void()> mAction;
};

// Steps until an answer comes, at most some steps.
MessageT StepUntilAnswer(StDialogHandler& handler, int steps = 20) {
  for (int i = 0; i < steps; ++i) {
    if (MessageT m = handler.DoDialog()) return m;
  }
  return 0;
}

class Dialogs : public WindowTest {
 protected:
  void TearDown() override {
    WindowTest::TearDown();
    MSG msg;
    while (PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
  }
};
}  // namespace

TEST_F(Dialogs, TheHandlerBuildsItsWindowAndTakesOverItsProcedure) {
  LCommander root(nullptr);
  XPort* before = UQDGlobals::GetCurrentPort();
  HWND hwnd = nullptr;
  {
    ProbeHandler handler(kDialogPPob, &root);
    EXPECT_EQ(StDialogHandler::GetCurrentHandler(), &handler);
    LWindow* dialog = handler.GetDialog();
    ASSERT_NE(dialog, nullptr);
    hwnd = dialog->GetWindowPtr();
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_EQ(dialog->GetSuperCommander(), &handler);
    EXPECT_EQ(handler.GetSuperCommander(), &root);
    EXPECT_NE(reinterpret_cast<WNDPROC>(GetWindowLongPtrA(hwnd, GWLP_WNDPROC)), &UWindowManager::WindowProc);

    // Only the paint reaches the handler; it is not asked for again.
    InvalidateRect(hwnd, nullptr, FALSE);
    UpdateWindow(hwnd);
    EXPECT_EQ(handler.updates, 1);
    RECT invalid;
    EXPECT_FALSE(GetUpdateRect(hwnd, &invalid, FALSE));

    // Every command but About is disabled, without asking up the chain.
    for (CommandT command : {kCmdAbout, kCmdClose, kCmdQuit, CommandT(900)}) {
      bool enabled = command != kCmdAbout, usesMark = false;
      uint16_t mark = 0;
      Str255 name = {0};
      handler.ProcessCommandStatus(command, enabled, usesMark, mark, name);
      EXPECT_EQ(enabled, command == kCmdAbout) << command;
    }
  }
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(StDialogHandler::GetCurrentHandler(), nullptr);
  EXPECT_EQ(UQDGlobals::GetCurrentPort(), before);
  EXPECT_EQ(LWindow::sWindowList.GetCount(), 0u);
}

TEST_F(Dialogs, ALeftButtonReleaseAnywhereInTheThreadReachesTheHandler) {
  ProbeWindow* other = Make(kProbeWIND, 2, windAttr_Enabled, true);
  ProbeHandler handler(kDialogPPob, nullptr);
  Pump();
  other->messages.clear();
  PostMessageA(other->GetWindowPtr(), WM_LBUTTONUP, 0, ClientPoint(5, 5));
  EXPECT_EQ(StepUntilAnswer(handler, 1), 0);
  PostMessageA(other->GetWindowPtr(), WM_LBUTTONDOWN, MK_LBUTTON, ClientPoint(5, 5));
  EXPECT_EQ(StepUntilAnswer(handler, 1), 0);
  EXPECT_EQ(handler.ups, std::vector<HWND>{other->GetWindowPtr()});
  EXPECT_EQ(handler.downs, std::vector<HWND>{other->GetWindowPtr()});
  // The window under the mouse was given neither.
  EXPECT_EQ(std::count(other->messages.begin(), other->messages.end(), UINT(WM_LBUTTONUP)), 0);
  EXPECT_EQ(std::count(other->messages.begin(), other->messages.end(), UINT(WM_LBUTTONDOWN)), 0);
  // Other messages are dispatched.
  PostMessageA(other->GetWindowPtr(), WM_USER + 9, 0, 0);
  EXPECT_EQ(StepUntilAnswer(handler, 1), 0);
  EXPECT_EQ(std::count(other->messages.begin(), other->messages.end(), UINT(WM_USER + 9)), 1);
}

namespace {
// An idler that writes down the messages it is given, and may run a loop of
// its own.
class DialogIdler : public LPeriodical {
 public:
  explicit DialogIdler(bool loops) : mLoops(loops) { StartIdling(); }
  void SpendTime(const MSG& message) override { seen.push_back(message.message); }
  bool RunsItsOwnLoop() const override { return mLoops; }
  std::vector<UINT> seen;

 private:
  bool mLoops;
};
}  // namespace

// A modal loop runs while a dialog handler lives: a move of the pointer that
// a step of its loop hands to a framework window, which gives the idlers
// time with it, gives none to an idler that runs a loop of its own.
TEST_F(Dialogs, AModalLoopRunsWhileTheHandlerLives) {
  ProbeWindow* other = Make(kProbeWIND, 2, windAttr_Enabled, true);
  DialogIdler plain(false), looping(true);
  EXPECT_FALSE(StModalLoop::Running());
  {
    ProbeHandler handler(kDialogPPob, nullptr);
    EXPECT_TRUE(StModalLoop::Running());
    Pump();
    plain.seen.clear();
    looping.seen.clear();
    other->messages.clear();
    PostMessageA(other->GetWindowPtr(), WM_MOUSEMOVE, 0, ClientPoint(5, 5));
    EXPECT_EQ(StepUntilAnswer(handler, 1), 0);
    EXPECT_EQ(std::count(other->messages.begin(), other->messages.end(), UINT(WM_MOUSEMOVE)), 1);
    EXPECT_EQ(plain.seen, std::vector<UINT>{WM_MOUSEMOVE});
    EXPECT_TRUE(looping.seen.empty());
  }
  EXPECT_FALSE(StModalLoop::Running());
}

TEST_F(Dialogs, AttemptCloseInsideAStepHidesTheDialogAndAnswers901) {
  ProbeHandler handler(kDialogPPob, nullptr);
  LWindow* dialog = handler.GetDialog();
  HWND hwnd = dialog->GetWindowPtr();
  Pump();

  // From a repeater.
  OnceRepeater closer([&] { dialog->AttemptClose(); });
  PostMessageA(hwnd, WM_USER, 0, 0);
  EXPECT_EQ(StepUntilAnswer(handler, 1), kMsgCancel);
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_FALSE(IsWindowVisible(hwnd));
  EXPECT_EQ(handler.GetDialog(), dialog);

  // From a dispatched message: a timer's, whose procedure runs inside the
  // step's DispatchMessage.
  dialog->Show();
  Pump();
  SetTimer(nullptr, 0, 1, [](HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    if (StDialogHandler* h = StDialogHandler::GetCurrentHandler()) h->GetDialog()->AttemptClose();
  });
  MessageT answer = StepUntilAnswer(handler, 50);
  EXPECT_EQ(answer, kMsgCancel);
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_FALSE(IsWindowVisible(hwnd));

  // A close between two steps is lost: each step starts at 0.
  dialog->AttemptClose();
  PostMessageA(hwnd, WM_USER, 0, 0);
  EXPECT_EQ(StepUntilAnswer(handler, 1), 0);
}

TEST_F(Dialogs, ADialogWindowThatWindowsClosesEndsTheLoopWith901) {
  ProbeHandler handler(kDialogPPob, nullptr);
  HWND hwnd = handler.GetDialog()->GetWindowPtr();
  Pump();
  // The dialog's procedure leaves the close to the default one, which
  // destroys the window.
  PostMessageA(hwnd, WM_CLOSE, 0, 0);
  EXPECT_EQ(StepUntilAnswer(handler, 5), kMsgCancel);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(handler.GetDialog()->GetWindowPtr(), nullptr);
  // The handler still ends cleanly.
}

TEST_F(Dialogs, AQuitTakenByTheDialogEndsItAndIsPostedAgain) {
  ProbeHandler handler(kDialogPPob, nullptr);
  Pump();
  PostQuitMessage(3);
  EXPECT_EQ(StepUntilAnswer(handler, 5), kMsgCancel);
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 3u);
}

TEST_F(Dialogs, AHeardMessageEndsTheStep) {
  ProbeHandler handler(kDialogPPob, nullptr);
  Pump();
  OnceRepeater ok([&] { handler.ListenToMessage(kMsgOK, nullptr); });
  PostMessageA(handler.GetDialog()->GetWindowPtr(), WM_USER, 0, 0);
  EXPECT_EQ(StepUntilAnswer(handler, 1), kMsgOK);
}

TEST_F(Dialogs, DeletingTheHandlerEnablesTheOtherWindowsAndHandsTheTargetBack) {
  LCommander root(nullptr);
  ProbeWindow* other = Make(kProbeWIND, 2, windAttr_Enabled, true);
  LCommander::SwitchTarget(&root);
  {
    ProbeHandler handler(kDialogPPob, &root);
    Pump();
    EXPECT_FALSE(IsWindowEnabled(other->GetWindowPtr()));
    // The dialog's window, targetable, took the target.
    EXPECT_TRUE(handler.GetDialog()->IsOnDuty());
    EXPECT_TRUE(handler.IsOnDuty());
  }
  Pump();
  EXPECT_TRUE(IsWindowEnabled(other->GetWindowPtr()));
  EXPECT_EQ(LCommander::GetTarget(), &root);
}

TEST_F(Dialogs, AnAlertDeactivatesTheDesktopAndNormalisesItAfterwards) {
  ProbeWindow* modal = Make(kPlainWIND, 0, windAttr_Enabled, true);
  ProbeWindow* regular = Make(kProbeWIND, 2, windAttr_Enabled);
  regular->Show();
  // A regular window in front of the modal one, for the alert to put back.
  BringToFront(regular->GetWindowPtr());
  modal->directDeactivates = 0;
  regular->directDeactivates = 0;
  LApplication::sWindow = modal->GetWindowPtr();
  Captured::SetBoxAnswer(IDOK);
  EXPECT_EQ(UModalAlerts::Alert(128), IDOK);
  LApplication::sWindow = nullptr;
  EXPECT_EQ(modal->directDeactivates, 1);
  EXPECT_EQ(regular->directDeactivates, 1);
  auto boxes = Captured::Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].owner, modal->GetWindowPtr());
  EXPECT_EQ(GetWindowListTop(), modal->GetWindowPtr());

  EXPECT_EQ(UModalAlerts::GetModalEventFilter(), &UModalAlerts::EventFilter_ModalDialog);
  EXPECT_EQ(ThrownCode([] { UModalAlerts::EventFilter_ModalDialog(nullptr, nullptr, nullptr); }), unimpErr);
}

TEST(KeyFilters, EscapeIsTheCancelKey) {
  for (UINT message : {UINT(WM_KEYDOWN), UINT(WM_CHAR)}) {
    MSG escape{nullptr, message, 0x1B, 0};
    MSG enter{nullptr, message, 0x0D, 0};
    MSG high{nullptr, message, 0x011B, 0};  // only the low byte counts
    EXPECT_TRUE(UKeyFilters::IsEscapeKey(escape));
    EXPECT_TRUE(UKeyFilters::IsCmdPeriod(escape));
    EXPECT_FALSE(UKeyFilters::IsEscapeKey(enter));
    EXPECT_FALSE(UKeyFilters::IsCmdPeriod(enter));
    EXPECT_TRUE(UKeyFilters::IsEscapeKey(high));
  }
}
