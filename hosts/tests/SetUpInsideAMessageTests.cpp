// A host thread (T) asks for a set-up inside a message another thread sent
// it, while the browser is open with no owner on a third thread (B): what
// the user gets is the browser once B's has closed, or the message that
// says why nothing opens, once, and never a silent 0 or a hang. B's browser
// is stood in for (StandInBrowser.h) by real windows and a loop marked as
// the browser's, making the browser's calls: the preview's image hook, the
// window calls, the enabling of a window. T's looks at B go through the
// tests' seams: their clock is the test's (so a long hook or a long wait is
// told by the test, not waited for), and the test holds T before a look
// where an ordering needs it. Every wait for an answer is bounded, so a
// deadlock fails the test rather than hanging it.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Captured.h"
#include "EndedThreads.h"
#include "RenderCalls.h"
#include "RexEditHost.h"
#include "StandInBrowser.h"
#include "XCallLock.h"
#include "XThreadActivity.h"

namespace {

// How long a call is given to be answered before the test counts it as
// stuck: far longer than any of these takes on a loaded machine.
constexpr DWORD kBound = 60000;
constexpr char kAnotherSetUpOpen[] = "Velko Travine is open for another transition. Close its window, then ask again.";

// Whether the condition holds within the bound, asked every 10 ms.
bool Within(const std::function<bool()>& condition) {
  const ULONGLONG until = GetTickCount64() + kBound;
  for (;;) {
    if (condition()) return true;
    if (GetTickCount64() >= until) return false;
    Sleep(10);
  }
}

struct StEvent {
  HANDLE handle = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ~StEvent() { CloseHandle(handle); }
  void Set() const { SetEvent(handle); }
  bool Wait() const { return WaitForSingleObject(handle, kBound) == WAIT_OBJECT_0; }
};

// A thread of the test's running `body`: joined when it ends within the
// bound, else left to itself (a deadlock the test reports).
class Thread {
 public:
  explicit Thread(std::function<void()> body) : mDone(std::make_shared<StEvent>()) {
    mThread = std::thread([done = mDone, body = std::move(body)] {
      body();
      done->Set();
    });
  }
  ~Thread() {
    if (mDone->Wait()) mThread.join();
    else mThread.detach();
  }
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  bool Done() const { return WaitForSingleObject(mDone->handle, 0) == WAIT_OBJECT_0; }
  bool WaitDone() const { return mDone->Wait(); }

 private:
  std::shared_ptr<StEvent> mDone;
  std::thread mThread;
};

// T's looks at B, through SetUpInsideASend's seams.
struct Looks {
  std::atomic<ULONGLONG> now{1000000};
  std::atomic<int32_t> count{0};
  // The last look, for a failure to tell: activity, callee, moves.
  std::atomic<int32_t> activity{-1};
  std::atomic<DWORD> callee{0};
  std::atomic<uint32_t> moves{0};
  // T holds before its next look (hold) or after it (holdAfter) until go.
  std::atomic<bool> hold{false}, holdAfter{false}, held{false};
  StEvent go;
  // How long T waits for B to answer one of its questions.
  std::atomic<DWORD> patience{SetUpInsideASend::kPatience};
};
// One for the program: a thread a failed test left stuck may still look.
Looks* const gLooks = new Looks;
ULONGLONG LooksNow() { return gLooks->now.load(); }
void LooksHold() {
  gLooks->held = true;
  gLooks->go.Wait();
  gLooks->held = false;
}
void LooksLooking() {
  if (gLooks->hold.load()) LooksHold();
}
void LooksLooked(const XThreadActivity::Look& seen, bool) {
  gLooks->activity = seen.activity;
  gLooks->callee = seen.callee;
  gLooks->moves = seen.moves;
  ++gLooks->count;
  if (gLooks->holdAfter.load()) LooksHold();
}
std::string LastLook() {
  return "T's last look at B: activity " + std::to_string(gLooks->activity.load()) + ", callee " +
         std::to_string(gLooks->callee.load()) + ", moves " + std::to_string(gLooks->moves.load()) + ", looks " +
         std::to_string(gLooks->count.load());
}
DWORD LooksPatience() { return gLooks->patience.load(); }
const SetUpInsideASend::Seams kLooksSeams = {&LooksNow, &LooksLooking, &LooksLooked, &LooksPatience};

// A host thread with a window (titled "T" or "U") and its loop: sent kAsk,
// the window's procedure asks for a set-up for the window; armed, it does
// so on the WM_ENABLE that disables it, or, with `relayTo`, sends that
// window kAsk there instead (a third thread asks inside its message).
constexpr UINT kAsk = WM_APP + 1;
struct HostWindow {
  std::atomic<HWND> window{nullptr};
  std::atomic<DWORD> id{0};
  std::atomic<bool> armed{false}, inCall{false};
  std::atomic<int32_t> answer{-1};
  HWND relayTo = nullptr;
  void Ask() {
    RexTransition record = SetUpRecord(window.load());
    inCall = true;
    answer = RexEditExportCall(0, 21, &record);
    inCall = false;
  }
};

LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  auto* host = reinterpret_cast<HostWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (host != nullptr && message == kAsk) {
    host->Ask();
    return 1;
  }
  if (message == stand_in::kAnswerLate) {
    stand_in::LateCall::Answer();
    return 0;
  }
  if (host != nullptr && message == WM_ENABLE && w == FALSE && host->armed.exchange(false)) {
    DWORD_PTR done = 0;
    if (host->relayTo != nullptr) SendMessageTimeoutA(host->relayTo, kAsk, 0, 0, SMTO_NORMAL, 3 * kBound, &done);
    else host->Ask();
  }
  return DefWindowProcA(window, message, w, l);
}

class HostThread {
 public:
  explicit HostThread(const char* title)
      : mHost(std::make_shared<HostWindow>()), mThread([host = mHost, title] {
          stand_in::RegisterOnce("VKX:AskingHost", &HostWindowProc);
          HWND window = CreateWindowA("VKX:AskingHost", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 160, 120,
                                      nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
          SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(host.get()));
          host->id = GetCurrentThreadId();
          host->window = window;
          MSG msg;
          while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
          DestroyWindow(window);
        }) {
    Within([&] { return mHost->window.load() != nullptr; });
  }
  ~HostThread() { PostThreadMessageA(mHost->id.load(), WM_QUIT, 0, 0); }
  HostWindow& operator*() const { return *mHost; }
  HostWindow* operator->() const { return mHost.get(); }

 private:
  std::shared_ptr<HostWindow> mHost;
  Thread mThread;
};

// The preview's image hook of B's set-up: it says it was entered, then
// waits for `release`, or, given a lock, takes it (a lock of the host's).
struct Preview {
  StEvent entered, release;
  std::mutex* lock = nullptr;
};
Preview* const gPreview = new Preview;
// A lock of the host's.
std::mutex* const gHostLock = new std::mutex;
int32_t __stdcall PreviewHook(int32_t, int32_t, RexBitmap*) {
  Preview& preview = *gPreview;
  preview.entered.Set();
  if (preview.lock != nullptr) {
    std::lock_guard<std::mutex> taken(*preview.lock);
  } else {
    preview.release.Wait();
  }
  return 1;
}

// Two host threads rendering 720 x 480 frames back to back until the end,
// but for the stretches the test pauses them (each ends its frame first).
class Renders {
 public:
  Renders() {
    for (int i = 0; i < 2; ++i) mThreads.emplace_back(new Thread([this] { Loop(); }));
  }
  ~Renders() {
    mStop = true;
    mResume.Set();
    mThreads.clear();
  }
  bool Pause() {
    ResetEvent(mResume.handle);
    mPaused = true;
    return Within([&] { return mParked.load() == 2; });
  }
  void Resume() {
    mPaused = false;
    mResume.Set();
  }
  int32_t Frames() const { return mFrames.load(); }

 private:
  void Loop() {
    YUY2RenderCall call(720, 480, 0, 10, YUY2Ramp(720, 480, 7, 0), YUY2Ramp(720, 480, 13, 5));
    while (!mStop.load()) {
      if (mPaused.load()) {
        ++mParked;
        mResume.Wait();
        --mParked;
        continue;
      }
      if (call.RenderThrough(&RexEditExportCall) == 1) ++mFrames;
    }
  }
  std::atomic<bool> mStop{false}, mPaused{false};
  std::atomic<int32_t> mParked{0}, mFrames{0};
  StEvent mResume;
  std::vector<std::unique_ptr<Thread>> mThreads;
};

class SetUpAskedInsideAMessage : public ::testing::TestWithParam<int> {
 protected:
  // The program's first call makes what every later one uses (its pool, its
  // tables): not inside a test's bounds on a loaded machine.
  static void SetUpTestSuite() {
    SmallRenderCall first(1);
    first.RenderThrough(&RexEditExportCall);
  }
  void SetUp() override {
    mRunner = EditorHost::sDoSetup;
    EditorHost::sDoSetup = &stand_in::Run;
    RexEditHost::sSettings.DisposeSpecs();
    Captured::Clear();
    gLooks->hold = false;
    gLooks->holdAfter = false;
    gLooks->patience = SetUpInsideASend::kPatience;
    ResetEvent(gLooks->go.handle);
    stand_in::Late().Reset();
    gPreview->lock = nullptr;
    ResetEvent(gPreview->entered.handle);
    ResetEvent(gPreview->release.handle);
    stand_in::Up().opened = 0;
    SetUpInsideASend::SetSeams(&kLooksSeams);
  }
  void TearDown() override {
    // A thread left stuck by a failed test keeps what it uses.
    if (mStuck) return;
    SetUpInsideASend::SetSeams(nullptr);
    EditorHost::sDoSetup = mRunner;
    RexEditHost::sSettings.DisposeSpecs();
  }

  // B: a set-up with no owner, its preview's hook PreviewHook; its browser's
  // window once it is up.
  HWND OpenB() {
    mT->answer = -1;
    mLeft->bId = 0;
    mLeft->bAnswer = -1;
    mB.reset(new Thread([left = mLeft] {
      left->bId = GetCurrentThreadId();
      RexTransition record = SetUpRecord(nullptr);
      record.loadImage = &PreviewHook;
      left->bAnswer = RexEditExportCall(0, 21, &record);
    }));
    HWND browser = nullptr;
    Within([&] { return (browser = stand_in::Up().On(mLeft->bId.load())) != nullptr; });
    return browser;
  }
  // S: sends T's window kAsk; T is in its call once this answers true.
  bool SendToT() {
    mS.reset(new Thread([left = mLeft, window = mT->window.load()] {
      DWORD_PTR done = 0;
      left->sent = SendMessageTimeoutA(window, kAsk, 0, 0, SMTO_NORMAL, 3 * kBound, &done);
    }));
    return Within([&] { return mT->inCall.load() || mT->answer.load() != -1; });
  }
  // T waits: in its call, not answered, answering a message sent to it,
  // and nobody told anything.
  void ExpectTWaits() {
    EXPECT_TRUE(mT->inCall.load());
    EXPECT_EQ(mT->answer.load(), -1) << "the set-up asked for inside the message did not wait; " << LastLook();
    DWORD_PTR none = 0;
    EXPECT_NE(SendMessageTimeoutA(mT->window.load(), WM_NULL, 0, 0, SMTO_NORMAL, kBound, &none), 0)
        << "the asking thread does not answer while it waits";
    EXPECT_TRUE(Captured::Boxes().empty());
  }
  // Closes B's browser (cancelled): whether B's set-up answered 0.
  bool CloseB(HWND browser) {
    PostMessageA(browser, WM_CLOSE, 0, 0);
    const bool done = mB->WaitDone();
    EXPECT_TRUE(done) << "B's set-up was not answered after its browser closed";
    EXPECT_EQ(mLeft->bAnswer.load(), 0);
    return done;
  }
  // The user gets T's browser: it comes up once B's has closed, and, closed,
  // T's set-up answers 0 and S is answered; nobody was told anything.
  void ExpectTsBrowserOnceBCloses(HWND browser) {
    if (!CloseB(browser)) return Stuck();
    HWND tBrowser = nullptr;
    const bool up = Within([&] { return (tBrowser = stand_in::Up().On(mT->id.load())) != nullptr; });
    EXPECT_TRUE(up) << "T's browser never came up";
    if (!up) return Stuck();
    PostMessageA(tBrowser, WM_CLOSE, 0, 0);
    EXPECT_TRUE(Within([&] { return mT->answer.load() != -1; }));
    EXPECT_EQ(mT->answer.load(), 0);
    if (mS) {
      EXPECT_TRUE(mS->WaitDone());
      EXPECT_NE(mLeft->sent.load(), 0) << "S was not answered";
    }
    EXPECT_TRUE(Captured::Boxes().empty());
  }
  // T tells the user, once: the message, owned by `owner` (T's window, or
  // none where B has disabled it: a box never enables the window a set-up
  // disabled), and its set-up answers 0 (S is answered then).
  void ExpectTheMessageOnce(HWND owner) {
    const bool answered = Within([&] { return mT->answer.load() != -1; });
    EXPECT_TRUE(answered) << "the set-up asked for inside the message neither opened nor told the user; "
                          << LastLook();
    if (!answered) {
      // The clock that lets T stop once B has stayed still.
      gLooks->now += 60000;
      return Stuck();
    }
    EXPECT_EQ(mT->answer.load(), 0);
    const std::vector<CapturedBox> boxes = Captured::Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, kAnotherSetUpOpen);
    EXPECT_EQ(boxes[0].owner, owner);
  }
  void Stuck() { mStuck = true; }

  // What B's and S's threads leave, kept by them too.
  struct Left {
    std::atomic<DWORD> bId{0};
    std::atomic<int32_t> bAnswer{-1};
    std::atomic<LRESULT> sent{0};
  };

 public:
  // Whether T has looked at B `n` more times, or stopped looking: answered.
  bool Looked(int32_t n) {
    const int32_t from = gLooks->count.load();
    return Within([&] { return gLooks->count.load() >= from + n || mT->answer.load() != -1; });
  }
  HostThread mT{"T"};
  std::shared_ptr<Left> mLeft = std::make_shared<Left>();
  std::unique_ptr<Thread> mB, mS;

 private:
  EditorHost::SetupRunner mRunner = nullptr;
  bool mStuck = false;
};

// Whether B is seen inside a call to T's windows.
bool InACallTo(DWORD b, DWORD t) {
  const XThreadActivity::Look seen = XThreadActivity::LookAt(b);
  return seen.activity == XThreadActivity::kCallingOut && seen.callee == t;
}

// The name of a case of a table (its `name`) for its test's name.
template <typename Case, size_t kCount>
std::string CaseName(const Case (&cases)[kCount], int index) {
  return cases[size_t(index)].name;
}

// Where B waits for no thread that waits for T, T waits for B's browser to
// close, looking at B all the while, and the user gets T's browser: B idle
// in its loop (for ten minutes of the seams' clock), B inside the preview's
// image hook for 1.5 s, B waiting for the program's lock inside one of its
// window calls while two host threads render 720 x 480 (ten minutes), B
// sending T a message of its own, which T answers as it waits, or B answering
// T from inside a call that T has answered. In each, B is in that state while
// T looks at it twice, the clock moves on, and T looks twice more.
struct World {
  SetUpAskedInsideAMessage& test;
  HWND browser;
  Renders* renders;
  std::unique_ptr<Thread> holder;
  StEvent held, release;
  // B calls T's window, answered late (LateCall), with its round as told:
  // whether its message was sent. T's questions meanwhile wait long enough
  // that B's answer always comes within one.
  bool BCallsTLate(stand_in::LateRound round) const {
    gLooks->patience = 10000;
    PostMessageA(browser, stand_in::kCallAnsweredLate, round, reinterpret_cast<LPARAM>(test.mT->window.load()));
    return WaitForSingleObject(stand_in::Late().sent, kBound) == WAIT_OBJECT_0;
  }
  // B released: whether it leaves its call.
  bool BLeavesTheLateCall() const {
    SetEvent(stand_in::Late().release);
    gLooks->patience = SetUpInsideASend::kPatience;
    const DWORD b = test.mLeft->bId.load(), t = test.mT->id.load();
    return Within([&] { return !InACallTo(b, t); });
  }
};
struct WaitCase {
  const char* name;
  bool beforeTAsks;  // B is in the state when T asks
  bool rendering;    // two host threads render meanwhile
  bool (*enter)(World&);
  ULONGLONG stays;  // by the seams' clock
  void (*leave)(World&);
};
const WaitCase kWaitCases[] = {
    {"Idle", false, false,
     [](World& w) {
       return Within(
           [&] { return XThreadActivity::LookAt(w.test.mLeft->bId.load()).activity == XThreadActivity::kFree; });
     },
     600000, [](World&) {}},
    {"InThePreviewsImageHook", true, false,
     [](World& w) {
       PostMessageA(w.browser, stand_in::kCallHook, 0, 0);
       return gPreview->entered.Wait();
     },
     1500, [](World&) { gPreview->release.Set(); }},
    {"WaitingForTheLockInsideAWindowCallBesideRenders", true, true,
     [](World& w) {
       // The renders pause while a host thread holds the lock for them.
       if (!w.renders->Pause()) return false;
       w.holder.reset(new Thread([&w] {
         XCallLock::Program().Enter();
         w.held.Set();
         w.release.Wait();
         XCallLock::Program().Leave();
       }));
       if (!w.held.Wait()) return false;
       PostMessageA(w.browser, stand_in::kMoveWindow, 0, 0);
       return Within([] { return XCallLock::Program().WaitingThreads() == 1; });
     },
     600000,
     [](World& w) {
       w.release.Set();
       w.holder.reset();
       w.renders->Resume();
     }},
    {"SendingTAMessageOfItsOwn", false, false,
     [](World& w) {
       // T is held before its next look while B's message reaches it.
       gLooks->hold = true;
       if (!Within([] { return gLooks->held.load(); })) return false;
       PostMessageA(w.browser, stand_in::kMoveWindow, 0, reinterpret_cast<LPARAM>(w.test.mT->window.load()));
       const DWORD t = w.test.mT->id.load();
       const bool sending = Within([&] { return InACallTo(w.test.mLeft->bId.load(), t); });
       // B answers this only in the wait for T's answer: its message is there.
       DWORD_PTR none = 0;
       const bool waits = sending && SendMessageTimeoutA(w.browser, WM_NULL, 0, 0, SMTO_NORMAL, kBound, &none) != 0;
       gLooks->hold = false;
       gLooks->go.Set();
       return waits;
     },
     0, [](World&) {}},
    // B answering T from inside a call to T's window that T has answered
    // (StandInBrowser.h's LateCall). Can a real browser thread answer both of
    // T's questions so? Its call waits in the system's send, which looks for
    // its answer before it takes a message sent to it: woken by the answer
    // and a question at once, it leaves its call (none of 200 calls answered
    // a question after the answer, in a program asking as T does). But it
    // takes the messages in rounds, each answering every message that
    // reaches it while it looks, its answer come or not, and a round begun
    // before the answer goes on after it while the system stops the thread
    // between two messages: yes, stopped twice. With the round begun by the
    // question of a look of T's that saw B in its call, 1 of 200 such calls
    // answered both on a busy machine; T therefore concludes nothing once it
    // has answered a message since a look saw B in its call (the second case:
    // B answers every question T asks). A round another thread's message
    // began just before the answer is left to T's second question (the first
    // case: B stopped after answering T's first).
    {"AnsweringTAfterTAnsweredItsMessage", false, false,
     [](World& w) {
       const stand_in::LateCall& late = stand_in::Late();
       // T, held after a look that sees B in no call, has B's message waiting
       // as it goes on: it answers it before it looks at B in that call.
       gLooks->holdAfter = true;
       const bool tHeld = Within([] { return gLooks->held.load(); });
       gLooks->holdAfter = false;
       const bool sent = w.BCallsTLate(stand_in::kAfterTheAnswer);
       gLooks->go.Set();
       const bool tOn = Within([] { return !gLooks->held.load(); });
       ResetEvent(gLooks->go.handle);
       // B stops after answering T's first question; T's look ends at its
       // second one's patience, and T holds before the next while B leaves.
       const bool stopped = WaitForSingleObject(late.held, kBound) == WAIT_OBJECT_0;
       gLooks->hold = true;
       const bool looked = stopped && Within([&] { return gLooks->held.load() || w.test.mT->answer.load() != -1; });
       const bool left = w.BLeavesTheLateCall();
       gLooks->hold = false;
       gLooks->go.Set();
       return tHeld && sent && tOn && stopped && looked && left;
     },
     0, [](World&) {}},
    {"AnsweringTInARoundBegunBeforeTAnsweredItsMessage", false, false,
     [](World& w) {
       const stand_in::LateCall& late = stand_in::Late();
       // T, held before a look, finds B in its call: B answers the look's
       // question before T has answered its message, in a round that goes on.
       gLooks->hold = true;
       const bool tHeld = Within([] { return gLooks->held.load(); });
       const bool sent = w.BCallsTLate(stand_in::kBeforeTheAnswer);
       gLooks->hold = false;
       gLooks->go.Set();
       const bool asked = WaitForSingleObject(late.held, kBound) == WAIT_OBJECT_0;
       const bool answered = WaitForSingleObject(late.answered, kBound) == WAIT_OBJECT_0;
       // T looks at B in its call twice more; then B leaves it.
       const bool looked = answered && w.test.Looked(2);
       const bool left = w.BLeavesTheLateCall();
       return tHeld && sent && asked && answered && looked && left;
     },
     0, [](World&) {}},
};

using SetUpInsideAMessageWhereBWaitsForNoneThatWaitsForT = SetUpAskedInsideAMessage;
TEST_P(SetUpInsideAMessageWhereBWaitsForNoneThatWaitsForT, WaitsAndOpensOnceBsBrowserHasClosed) {
  const WaitCase& c = kWaitCases[GetParam()];
  std::unique_ptr<Renders> renders(c.rendering ? new Renders : nullptr);
  World world{*this, OpenB(), renders.get(), nullptr, {}, {}};
  ASSERT_NE(world.browser, nullptr) << "B's browser never came up";
  if (c.beforeTAsks) {
    ASSERT_TRUE(c.enter(world));
  }
  ASSERT_TRUE(SendToT()) << "S's message never reached T";
  if (!c.beforeTAsks) {
    ASSERT_TRUE(Looked(1));
    ASSERT_TRUE(c.enter(world));
  }
  ASSERT_TRUE(Looked(2));
  gLooks->now += c.stays;
  ASSERT_TRUE(Looked(2));
  ExpectTWaits();
  c.leave(world);
  ExpectTsBrowserOnceBCloses(world.browser);
  if (renders) {
    EXPECT_GT(renders->Frames(), 0);
  }
  if (HasFailure()) Stuck();
}
INSTANTIATE_TEST_SUITE_P(B, SetUpInsideAMessageWhereBWaitsForNoneThatWaitsForT,
                         testing::Range(0, int(std::size(kWaitCases))),
                         [](const testing::TestParamInfo<int>& info) { return CaseName(kWaitCases, info.param); });

// Where B waits for T, T tells the user and answers 0 (so that the threads
// go on), and does so once: at once where B sends T the very message T asks
// inside (disabling T's window); after B has stayed 5 s of the seams' clock
// where B waits by means the program cannot see: the preview's hook waiting
// for a lock S holds while S sends to T, or B sending a third thread (U)
// whose procedure sends to T. 4.999 s is still a wait. The messages another
// thread sends B meanwhile, which B answers inside its call (one every second
// of the clock), change none of this: the user is told 5 s after B was first
// seen in its call, as with no messages; neither those that only ask, nor
// those whose step waits (a rest of the player's) or calls out (a window
// call moving B's window), inside B's call as that is.
enum How { kTheMessage, kALockOfTheSenders, kAChainOfMessages };
const struct {
  const char* name;
  How how;
  UINT messageToB;  // 0: none
} kToldCases[] = {{"SendingTTheMessageItAsksInside", kTheMessage, 0},
                  {"InAHookWaitingForALockTheSenderHolds", kALockOfTheSenders, 0},
                  {"SendingAThreadThatSendsT", kAChainOfMessages, 0},
                  {"SendingAThreadThatSendsTAnsweringAMessageASecond", kAChainOfMessages, WM_NULL},
                  {"SendingAThreadThatSendsTRestingInAMessageASecond", kAChainOfMessages, stand_in::kRest},
                  {"SendingAThreadThatSendsTMovingItsWindowInAMessageASecond", kAChainOfMessages,
                   stand_in::kMoveWindow}};

using SetUpInsideAMessageWhereBWaitsForT = SetUpAskedInsideAMessage;
TEST_P(SetUpInsideAMessageWhereBWaitsForT, TellsTheUserOnceAndAnswers0) {
  const How how = kToldCases[GetParam()].how;
  const UINT messageToB = kToldCases[GetParam()].messageToB;
  const HWND browser = OpenB();
  ASSERT_NE(browser, nullptr) << "B's browser never came up";
  std::unique_ptr<HostThread> u;
  std::unique_ptr<Thread> s;
  HWND disabled = nullptr;
  switch (how) {
    case kTheMessage:
      mT->armed = true;
      disabled = mT->window.load();
      break;
    case kALockOfTheSenders: {
      auto holding = std::make_shared<StEvent>();
      gPreview->lock = gHostLock;
      s.reset(new Thread([left = mLeft, window = mT->window.load(), holding] {
        std::lock_guard<std::mutex> held(*gHostLock);
        holding->Set();
        if (!gPreview->entered.Wait()) return;
        DWORD_PTR done = 0;
        left->sent = SendMessageTimeoutA(window, kAsk, 0, 0, SMTO_NORMAL, 3 * kBound, &done);
      }));
      ASSERT_TRUE(holding->Wait());
      PostMessageA(browser, stand_in::kCallHook, 0, 0);
      break;
    }
    case kAChainOfMessages:
      u.reset(new HostThread("U"));
      (*u)->relayTo = mT->window.load();
      (*u)->armed = true;
      disabled = (*u)->window.load();
      break;
  }
  if (disabled != nullptr) PostMessageA(browser, stand_in::kEnableWindow, 0, reinterpret_cast<LPARAM>(disabled));
  ASSERT_TRUE(Within([&] { return mT->inCall.load() || mT->answer.load() != -1; })) << "the message never reached T";
  if (how != kTheMessage) {
    ASSERT_TRUE(Looked(2));
    ULONGLONG waited = 0;
    for (; messageToB != 0 && waited < 4000; waited += 1000) {
      gLooks->now += 1000;
      DWORD_PTR none = 0;
      ASSERT_NE(SendMessageTimeoutA(browser, messageToB, 0, 0, SMTO_NORMAL, kBound, &none), 0)
          << "B does not answer inside its call";
      ASSERT_TRUE(Looked(2));
      ExpectTWaits();
    }
    gLooks->now += 4999 - waited;
    ASSERT_TRUE(Looked(2));
    ExpectTWaits();
    gLooks->now += 1;
  }
  ExpectTheMessageOnce(how == kTheMessage ? nullptr : mT->window.load());
  if (how == kTheMessage) {
    EXPECT_NE(stand_in::Up().On(mLeft->bId.load()), nullptr) << "B's browser closed first";
  }
  if (s) {
    EXPECT_TRUE(s->WaitDone());
    EXPECT_NE(mLeft->sent.load(), 0) << "S was not answered";
  }
  if (disabled != nullptr) PostMessageA(browser, stand_in::kEnableWindow, 1, reinterpret_cast<LPARAM>(disabled));
  if (!HasFailure() && CloseB(browser)) {
    EXPECT_EQ(Captured::Boxes().size(), 1u);
    EXPECT_EQ(stand_in::Up().opened.load(), 1) << "only B's browser";
  }
  if (HasFailure()) Stuck();
}
INSTANTIATE_TEST_SUITE_P(B, SetUpInsideAMessageWhereBWaitsForT, testing::Range(0, int(std::size(kToldCases))),
                         [](const testing::TestParamInfo<int>& info) { return CaseName(kToldCases, info.param); });

// A thread that cannot wait for a set-up's turn, being in the middle of a
// call of its own (holding the program's lock), tells the user why nothing
// opens, once, and answers 0: that another transition's browser is open, or
// that its call has to finish first.
const struct {
  const char* name;
  bool bOpen;
  const char* text;
} kInTheMiddleCases[] = {
    {"NoBrowserOpen", false, "Velko Travine is in the middle of another call. Let it finish, then ask again."},
    {"BsBrowserOpen", true, kAnotherSetUpOpen}};

using SetUpAskedInTheMiddleOfACall = SetUpAskedInsideAMessage;
TEST_P(SetUpAskedInTheMiddleOfACall, TellsTheUserOnceAndAnswers0) {
  const auto& c = kInTheMiddleCases[GetParam()];
  HWND browser = nullptr;
  if (c.bOpen) {
    browser = OpenB();
    ASSERT_NE(browser, nullptr) << "B's browser never came up";
  }
  int32_t answer = -1;
  {
    StCallLock call;
    RexTransition record = SetUpRecord(nullptr);
    answer = RexEditExportCall(0, 21, &record);
  }
  EXPECT_EQ(answer, 0);
  const std::vector<CapturedBox> boxes = Captured::Boxes();
  ASSERT_EQ(boxes.size(), 1u) << "the user was not told why nothing opened, or told twice";
  EXPECT_EQ(boxes[0].text, c.text);
  EXPECT_EQ(stand_in::Up().opened.load(), c.bOpen ? 1 : 0);
  if (browser != nullptr && !CloseB(browser)) Stuck();
}
INSTANTIATE_TEST_SUITE_P(Holder, SetUpAskedInTheMiddleOfACall, testing::Range(0, int(std::size(kInTheMiddleCases))),
                         [](const testing::TestParamInfo<int>& info) { return CaseName(kInTheMiddleCases, info.param); });

// A set-up whose thread was ended with its browser open (resting in its
// loop's wait, the program's lock free) never gives its turn back. The next
// set-up, asked for on a thread of its own or inside a message another
// thread sends T, takes the turn, forgetting first, once, what the ended one
// left (EditorHost::sForgetEndedSetUp, called before its browser opens), and
// its browser opens; a set-up after one that ended as usual forgets nothing.
std::atomic<int32_t> gForgotten{0}, gOpenedWhenForgotten{-1};
void CountForgetting() {
  ++gForgotten;
  gOpenedWhenForgotten = stand_in::Up().opened.load();
}

DWORD WINAPI RunASetUp(void*) {
  RexTransition record = SetUpRecord(nullptr);
  RexEditExportCall(0, 21, &record);
  return 0;
}

using SetUpAfterOneWhoseThreadEnded = SetUpAskedInsideAMessage;
TEST_F(SetUpAfterOneWhoseThreadEnded, TakesTheTurnForgettingWhatTheEndedOneLeftOnce) {
  void (*const forgetting)() = EditorHost::sForgetEndedSetUp;
  EditorHost::sForgetEndedSetUp = &CountForgetting;
  gForgotten = 0;
  for (const bool insideAMessage : {false, true}) {
    SCOPED_TRACE(insideAMessage ? "asked for inside another thread's message" : "asked for directly");
    gOpenedWhenForgotten = -1;
    stand_in::Up().opened = 0;
    DWORD id = 0;
    const HANDLE ended = CreateThread(nullptr, 0, &RunASetUp, nullptr, 0, &id);
    ASSERT_NE(ended, nullptr);
    HWND browser = nullptr;
    ASSERT_TRUE(Within([&] { return (browser = stand_in::Up().On(id)) != nullptr; }));
    // Resting in its loop's wait, the lock free.
    ASSERT_TRUE(Within([&] {
      return XThreadActivity::LookAt(id).activity == XThreadActivity::kFree && XCallLock::Program().Holder() == 0;
    }));
    const bool resting = ended_threads::EndWhereItHoldsNothing(ended, [id] {
      return XThreadActivity::LookAt(id).activity == XThreadActivity::kFree && XCallLock::Program().Holder() == 0;
    });
    CloseHandle(ended);
    ASSERT_TRUE(resting) << "the set-up's thread was not ended where it rests";
    // Its windows went with it; the stand-in's record of them did not.
    stand_in::Up().window = nullptr;
    stand_in::Up().thread = 0;

    const int32_t before = gForgotten.load();
    DWORD asking = 0;
    std::unique_ptr<Thread> next;
    if (insideAMessage) {
      asking = mT->id.load();
      ASSERT_TRUE(SendToT()) << "S's message never reached T";
    } else {
      auto nextId = std::make_shared<std::atomic<DWORD>>(0);
      auto answer = std::make_shared<std::atomic<int32_t>>(-1);
      next.reset(new Thread([nextId, answer] {
        *nextId = GetCurrentThreadId();
        RexTransition record = SetUpRecord(nullptr);
        *answer = RexEditExportCall(0, 21, &record);
      }));
      ASSERT_TRUE(Within([&] { return nextId->load() != 0; }));
      asking = nextId->load();
    }
    HWND nextBrowser = nullptr;
    const bool up = Within([&] { return (nextBrowser = stand_in::Up().On(asking)) != nullptr; });
    EXPECT_TRUE(up) << "the next set-up never opened its browser";
    if (!up) {
      Stuck();
      return;
    }
    EXPECT_EQ(gForgotten.load(), before + 1) << "what the ended set-up left was not forgotten once";
    EXPECT_EQ(gOpenedWhenForgotten.load(), 1) << "forgotten after the next browser opened";
    PostMessageA(nextBrowser, WM_CLOSE, 0, 0);
    if (insideAMessage) {
      EXPECT_TRUE(mS->WaitDone()) << "S was not answered";
      EXPECT_NE(mLeft->sent.load(), 0);
      EXPECT_EQ(mT->answer.load(), 0);
    } else {
      EXPECT_TRUE(next->WaitDone());
    }
  }
  // After a set-up that ended as usual: nothing to forget.
  const int32_t before = gForgotten.load();
  HWND browser = OpenB();
  ASSERT_NE(browser, nullptr);
  ASSERT_TRUE(CloseB(browser));
  browser = OpenB();
  ASSERT_NE(browser, nullptr);
  ASSERT_TRUE(CloseB(browser));
  EXPECT_EQ(gForgotten.load(), before);
  EditorHost::sForgetEndedSetUp = forgetting;
}

}  // namespace
