// A box a pool's worker asks for is the calling thread's to show, never the
// worker's: while that thread holds the program's lock and waits for the
// job, a notice asked for on the worker is held for it and shown by it once
// it lets go of the lock, owned by its owner of boxes; without the lock held
// (the tests' and tools' renders), once its wait for the jobs ends. The
// worker goes on at once.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "BankQueue.h"
#include "UMessageBox.h"
#include "XCallLock.h"

namespace {

struct SeenBox {
  DWORD thread;
  HWND owner;
  std::string text;
  bool lockHeld;
};
std::mutex gSeenGuard;
std::vector<SeenBox> gSeen;

int RecordBox(HWND owner, const char* text, const char*, UINT) {
  std::lock_guard<std::mutex> guard(gSeenGuard);
  gSeen.push_back(SeenBox{GetCurrentThreadId(), owner, text, XCallLock::Program().HeldHere()});
  return IDOK;
}

size_t SeenCount() {
  std::lock_guard<std::mutex> guard(gSeenGuard);
  return gSeen.size();
}

// Asks for a box that only tells, as a render step that finds no memory
// does: which thread ran it, and how many boxes had been shown as it went on.
class NoticeJob : public Job {
 public:
  explicit NoticeJob(const char* text) : mText(text) {}
  void Process() override {
    mThread = GetCurrentThreadId();
    ShowMessageBox(UMainWindow::sWindow, mText, "Velko Travine Error", MB_OK | MB_ICONHAND);
    mSeenAfter = SeenCount();
  }
  const char* mText;
  DWORD mThread = 0;
  size_t mSeenAfter = 0;
};

class WorkerNotices : public ::testing::Test {
 protected:
  void SetUp() override {
    mSavedHook = SetMessageBoxHook(&RecordBox);
    mSavedOwner = UMainWindow::sWindow;
    gSeen.clear();
    mWindow = CreateWindowA("STATIC", "caller", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(mWindow, nullptr);
    UMainWindow::sWindow = mWindow;
  }
  void TearDown() override {
    UMainWindow::sWindow = mSavedOwner;
    SetMessageBoxHook(mSavedHook);
    if (mWindow != nullptr) DestroyWindow(mWindow);
  }
  HWND mWindow = nullptr;

 private:
  MessageBoxHook mSavedHook = nullptr;
  HWND mSavedOwner = nullptr;
};

// Two workers ask for the same notice and one for another while the caller
// holds the lock: nothing is shown until it lets go; then it shows each
// notice once, on its own thread, owned by its window, with the lock let go.
TEST_F(WorkerNotices, AWorkersNoticeIsShownByTheCallerOnceItLetsGoOfTheLock) {
  BankQueue pool(2);
  ASSERT_EQ(pool.GetWorkerCount(), 2);
  NoticeJob first("Memory Allocation Failed!!!"), again("Memory Allocation Failed!!!"), other("Another notice");
  {
    StCallLock held;
    for (NoticeJob* job : {&first, &again, &other}) ASSERT_EQ(pool.SubmitJob(job), noErr);
    ASSERT_EQ(pool.WaitForAllJobsDone(3), noErr);
    EXPECT_EQ(SeenCount(), 0u) << "a worker showed its box while the caller held the lock";
  }
  for (const NoticeJob* job : {&first, &again, &other}) {
    EXPECT_NE(job->mThread, GetCurrentThreadId());
    EXPECT_EQ(job->mSeenAfter, 0u);
  }
  // Each once, in the order the workers asked (which the pool decides).
  ASSERT_EQ(gSeen.size(), 2u);
  std::vector<std::string> texts = {gSeen[0].text, gSeen[1].text};
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"Another notice", "Memory Allocation Failed!!!"}));
  for (const SeenBox& box : gSeen) {
    EXPECT_EQ(box.thread, GetCurrentThreadId());
    EXPECT_EQ(box.owner, mWindow);
    EXPECT_FALSE(box.lockHeld);
  }
}

// The caller's own notice and the same notice from a worker are one box.
TEST_F(WorkerNotices, TheCallersNoticeAndTheSameFromAWorkerAreShownOnce) {
  BankQueue pool(1);
  ASSERT_EQ(pool.GetWorkerCount(), 1);
  NoticeJob job("Memory Allocation Failed!!!");
  {
    StCallLock held;
    ShowMessageBox(UMainWindow::sWindow, "Memory Allocation Failed!!!", "Velko Travine Error", MB_OK | MB_ICONHAND);
    ASSERT_EQ(pool.SubmitJob(&job), noErr);
    ASSERT_EQ(pool.WaitForAllJobsDone(1), noErr);
  }
  ASSERT_EQ(gSeen.size(), 1u);
  EXPECT_EQ(gSeen[0].owner, mWindow);
  EXPECT_EQ(gSeen[0].thread, GetCurrentThreadId());
}

// With no lock held a worker's notice is shown by the caller as its wait
// for the job ends, owned by its owner of boxes; the worker goes on at once.
TEST_F(WorkerNotices, WithoutTheLockAWorkersNoticeIsShownByTheCallerAsItsWaitEnds) {
  BankQueue pool(1);
  ASSERT_EQ(pool.GetWorkerCount(), 1);
  NoticeJob job("Memory Allocation Failed!!!");
  ASSERT_EQ(pool.SubmitJob(&job), noErr);
  ASSERT_EQ(pool.WaitForAllJobsDone(1), noErr);
  EXPECT_EQ(job.mSeenAfter, 0u);
  ASSERT_EQ(gSeen.size(), 1u);
  EXPECT_NE(job.mThread, GetCurrentThreadId());
  EXPECT_EQ(gSeen[0].thread, GetCurrentThreadId());
  EXPECT_EQ(gSeen[0].owner, mWindow);
}

// Five distinct notices in one step, the third asked for by a worker and
// the fourth in the middle of the step with the lock let go: none is shown
// before the step ends; then all five, in the order they were asked for,
// by the step's thread.
TEST_F(WorkerNotices, FiveNoticesOfAStepOneFromAWorkerAreAllToldInOrderAsItEnds) {
  BankQueue pool(1);
  ASSERT_EQ(pool.GetWorkerCount(), 1);
  NoticeJob job("three");
  size_t seenInside = 0;
  {
    StCallLock step;
    ShowMessageBox(UMainWindow::sWindow, "one", "Velko Travine Error", MB_OK | MB_ICONHAND);
    ShowMessageBox(UMainWindow::sWindow, "two", "Velko Travine Error", MB_OK | MB_ICONHAND);
    ASSERT_EQ(pool.SubmitJob(&job), noErr);
    ASSERT_EQ(pool.WaitForAllJobsDone(1), noErr);
    {
      StCallUnlocked unlocked(StCallUnlocked::kKeepNotices);
      ShowMessageBox(UMainWindow::sWindow, "four", "Velko Travine Error", MB_OK | MB_ICONHAND);
    }
    ShowMessageBox(UMainWindow::sWindow, "five", "Velko Travine Error", MB_OK | MB_ICONHAND);
    seenInside = SeenCount();
  }
  EXPECT_EQ(seenInside, 0u) << "a notice was shown before its step ended";
  EXPECT_NE(job.mThread, GetCurrentThreadId());
  ASSERT_EQ(gSeen.size(), 5u);
  const char* order[] = {"one", "two", "three", "four", "five"};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(gSeen[i].text, order[i]);
    EXPECT_EQ(gSeen[i].thread, GetCurrentThreadId());
    EXPECT_EQ(gSeen[i].owner, mWindow);
    EXPECT_FALSE(gSeen[i].lockHeld);
  }
}

}  // namespace
