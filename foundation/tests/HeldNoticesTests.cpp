// The notices held for several threads at once: each thread keeps at least
// the first of its step, its notices past the kept ones are told by it as a
// count, and the same box asked for again before it is shown is shown once.
// Host threads stand in the middle of their steps (the lock let go, their
// notices kept, as around a host's hook) while the others ask for theirs,
// and end their steps one at a time, so that every box shown is known to be
// shown by the thread that ended its step. Waits are for events and bounded.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Captured.h"
#include "UMessageBox.h"
#include "XCallLock.h"

namespace {

constexpr DWORD kBound = 30000;

std::string Caption(int thread) { return "Thread " + std::to_string(thread); }
std::string NoticeText(int thread, int notice) {
  return Caption(thread) + ": notice " + std::to_string(notice);
}

// How long a thread in the middle of its step waits for its next word:
// past any test's run on a loaded machine (a word comes from the test's
// thread, ended with the test's objects), within the watchdog's limit.
constexpr DWORD kStepBound = 240000;

// A host's thread in one step of a call. Told to ask for notices, it takes
// the program's lock, asks for them, and lets go in the middle of its step,
// keeping them; told again, it takes the lock back, asks for its next ones
// and lets go again; told to end its step, it shows them. Its waits are
// bounded and its end always waited for.
class ThreadInAStep {
 public:
  explicit ThreadInAStep(int number) : mNumber(number) {
    mGo = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    mDone = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    mThread = CreateThread(nullptr, 0, &Run, this, 0, nullptr);
  }
  ~ThreadInAStep() {
    if (!EndStep()) ADD_FAILURE() << Caption(mNumber) << " did not end its step";
    CloseHandle(mThread);
    CloseHandle(mDone);
    CloseHandle(mGo);
  }
  // Has it ask for its next `notices` notices, and waits until it has and
  // is in the middle of its step.
  bool Ask(int notices) {
    mAsk.store(notices);
    SetEvent(mGo);
    return WaitForSingleObject(mDone, kBound) == WAIT_OBJECT_0;
  }
  // Ends its step and waits until the thread has ended.
  bool EndStep() {
    mAsk.store(-1);
    SetEvent(mGo);
    return WaitForSingleObject(mThread, kBound) == WAIT_OBJECT_0;
  }

 private:
  // The next word: how many notices to ask for, or -1 to end.
  int NextWord() const { return WaitForSingleObject(mGo, kStepBound) == WAIT_OBJECT_0 ? mAsk.load() : -1; }
  static DWORD WINAPI Run(void* data) {
    const auto* self = static_cast<const ThreadInAStep*>(data);
    const std::string caption = Caption(self->mNumber);
    int ask = self->NextWord();
    if (ask < 0) return 0;
    StCallLock step;
    for (int asked = 0;;) {
      for (int i = 0; i < ask; ++i)
        ShowMessageBox(nullptr, NoticeText(self->mNumber, ++asked).c_str(), caption.c_str(), MB_OK | MB_ICONEXCLAMATION);
      StCallUnlocked middle(StCallUnlocked::kKeepNotices);
      SetEvent(self->mDone);
      ask = self->NextWord();
      if (ask < 0) return 0;
    }
  }
  int mNumber;
  std::atomic<int> mAsk{0};
  HANDLE mGo;
  HANDLE mDone;
  HANDLE mThread;
};

// Threads 1..n, started one after the other, each asking for its notices
// once the one before is in the middle of its step.
std::vector<std::unique_ptr<ThreadInAStep>> StartInTurn(const std::vector<int>& notices) {
  std::vector<std::unique_ptr<ThreadInAStep>> threads;
  for (size_t i = 0; i < notices.size(); ++i) {
    threads.push_back(std::make_unique<ThreadInAStep>(int(i) + 1));
    if (!threads.back()->Ask(notices[i])) {
      ADD_FAILURE() << Caption(int(i) + 1) << " never held its notices";
      break;
    }
  }
  return threads;
}

// What a thread showed as its step ended: its first `kept` notices and,
// where some were counted, the count.
struct Shown {
  int thread;
  int kept;
  const char* count;  // null: none
};

struct ManyThreadsCase {
  const char* name;
  std::vector<int> notices;  // thread 1's, thread 2's, ...
  std::vector<Shown> shown;  // in the order the threads end their steps
};

class ManyThreads : public ::testing::TestWithParam<ManyThreadsCase> {};

void PrintTo(const ManyThreadsCase& c, std::ostream* out) { *out << c.name; }

// Each box as its caption and text.
std::vector<std::string> Seen(std::vector<CapturedBox>::const_iterator from, std::vector<CapturedBox>::const_iterator to) {
  std::vector<std::string> seen;
  for (; from != to; ++from) seen.push_back(from->caption + " | " + from->text);
  return seen;
}

// Ends the threads' steps in the order given, each showing what it must and
// nothing else; none was shown before, in the middle of its step.
void EndStepsShowing(std::vector<std::unique_ptr<ThreadInAStep>>& threads, const std::vector<Shown>& shown) {
  EXPECT_TRUE(Captured::Boxes().empty()) << "a notice was shown in the middle of its step";
  size_t seen = Captured::Boxes().size();
  for (const Shown& s : shown) {
    ASSERT_TRUE(threads[s.thread - 1]->EndStep());
    std::vector<std::string> expected;
    for (int i = 1; i <= s.kept; ++i) expected.push_back(Caption(s.thread) + " | " + NoticeText(s.thread, i));
    if (s.count != nullptr) expected.push_back(Caption(s.thread) + " | " + s.count);
    const std::vector<CapturedBox> all = Captured::Boxes();
    EXPECT_EQ(Seen(all.begin() + std::ptrdiff_t(seen), all.end()), expected) << "shown by " << Caption(s.thread);
    seen = all.size();
  }
}

TEST_P(ManyThreads, EachThreadShowsTheFirstOfItsStepAndItsOwnCount) {
  const ManyThreadsCase& c = GetParam();
  auto threads = StartInTurn(c.notices);
  ASSERT_EQ(threads.size(), c.notices.size());
  EndStepsShowing(threads, c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    HeldNotices, ManyThreads,
    ::testing::Values(
        // The fifth finds every place taken: the first thread's last notice
        // makes way for its first.
        ManyThreadsCase{"FiveThreadsOfEight",
                        {8, 8, 8, 8, 8},
                        {{5, 1, "7 further messages were not shown."},
                         {1, 7, "1 further message was not shown."},
                         {2, 8, nullptr},
                         {3, 8, nullptr},
                         {4, 8, nullptr}}},
        // Thirteen threads with one notice each after four that counted
        // theirs: the places are taken from the four in turn, and each
        // count is told by its own thread, whichever ends first.
        ManyThreadsCase{"SeventeenThreads",
                        {9, 9, 9, 9, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
                        {{2, 5, "4 further messages were not shown."},
                         {17, 1, nullptr},
                         {1, 4, "5 further messages were not shown."},
                         {3, 5, "4 further messages were not shown."},
                         {4, 5, "4 further messages were not shown."},
                         {5, 1, nullptr},  {6, 1, nullptr},  {7, 1, nullptr},  {8, 1, nullptr},
                         {9, 1, nullptr},  {10, 1, nullptr}, {11, 1, nullptr}, {12, 1, nullptr},
                         {13, 1, nullptr}, {14, 1, nullptr}, {15, 1, nullptr}, {16, 1, nullptr}}}),
    [](const ::testing::TestParamInfo<ManyThreadsCase>& info) { return std::string(info.param.name); });

// Threads that ask for their notices in rounds, each in the middle of its
// step between them: in round r every thread with an r-th notice asks for
// it, thread 1 first, each once the one before has. So the notices of the
// threads lie interleaved in the places, and a thread's last kept notice is
// seldom the last one kept.
struct Asker {
  int first;    // the round of its first notice
  int notices;  // one a round from then on
};

struct RoundsCase {
  const char* name;
  std::vector<Asker> threads;  // thread 1, thread 2, ...
  std::vector<Shown> shown;    // in the order the threads end their steps
};

class ThreadsInRounds : public ::testing::TestWithParam<RoundsCase> {};

void PrintTo(const RoundsCase& c, std::ostream* out) { *out << c.name; }

TEST_P(ThreadsInRounds, EachThreadShowsItsKeptNoticesAndTellsItsOwnCount) {
  const RoundsCase& c = GetParam();
  std::vector<std::unique_ptr<ThreadInAStep>> threads;
  int rounds = 0;
  for (size_t i = 0; i < c.threads.size(); ++i) {
    threads.push_back(std::make_unique<ThreadInAStep>(int(i) + 1));
    rounds = std::max(rounds, c.threads[i].first + c.threads[i].notices - 1);
  }
  for (int round = 1; round <= rounds; ++round) {
    for (size_t i = 0; i < c.threads.size(); ++i) {
      const Asker& a = c.threads[i];
      if (round < a.first || round >= a.first + a.notices) continue;
      ASSERT_TRUE(threads[i]->Ask(1)) << Caption(int(i) + 1) << " did not ask in round " << round;
    }
  }
  EndStepsShowing(threads, c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    HeldNotices, ThreadsInRounds,
    ::testing::Values(
        // Six rounds fill 30 places; the first two threads keep their
        // seventh, the other three count theirs on their sixth, and every
        // eighth is counted.
        RoundsCase{"FiveThreadsOfEight",
                   {{1, 8}, {1, 8}, {1, 8}, {1, 8}, {1, 8}},
                   {{3, 6, "2 further messages were not shown."},
                    {1, 7, "1 further message was not shown."},
                    {5, 6, "2 further messages were not shown."},
                    {2, 7, "1 further message was not shown."},
                    {4, 6, "2 further messages were not shown."}}},
        // The second round fills the places with the first fifteen threads'
        // second notices: from then on each thread counts its own, the last
        // two on their first.
        RoundsCase{"SeventeenThreadsOfEight",
                   std::vector<Asker>(17, Asker{1, 8}),
                   {{17, 1, "7 further messages were not shown."}, {16, 1, "7 further messages were not shown."},
                    {15, 2, "6 further messages were not shown."}, {14, 2, "6 further messages were not shown."},
                    {13, 2, "6 further messages were not shown."}, {12, 2, "6 further messages were not shown."},
                    {11, 2, "6 further messages were not shown."}, {10, 2, "6 further messages were not shown."},
                    {9, 2, "6 further messages were not shown."},  {8, 2, "6 further messages were not shown."},
                    {7, 2, "6 further messages were not shown."},  {6, 2, "6 further messages were not shown."},
                    {5, 2, "6 further messages were not shown."},  {4, 2, "6 further messages were not shown."},
                    {3, 2, "6 further messages were not shown."},  {2, 2, "6 further messages were not shown."},
                    {1, 2, "6 further messages were not shown."}}},
        // Eight rounds fill the places, the first thread's eighth last;
        // it counts its ninth. In round nine a sixth thread's first takes
        // the place of the first thread's eighth (it keeps the most), which
        // goes into the first thread's count; its tenth, and the sixth
        // thread's second and third, are counted by their own threads.
        RoundsCase{"ALateThreadTakesAPlace",
                   {{1, 10}, {1, 7}, {1, 7}, {1, 7}, {1, 3}, {9, 3}},
                   {{6, 1, "2 further messages were not shown."},
                    {4, 7, nullptr},
                    {1, 7, "3 further messages were not shown."},
                    {2, 7, nullptr},
                    {3, 7, nullptr},
                    {5, 3, nullptr}}}),
    [](const ::testing::TestParamInfo<RoundsCase>& info) { return std::string(info.param.name); });

// With every place holding the one notice of another thread, a thread's
// notice is not held for nobody: it is shown at once, by that thread.
TEST(HeldNotices, ANoticeWithNoPlaceLeftIsShownAtOnceByItsThread) {
  auto threads = StartInTurn(std::vector<int>(32, 1));
  ASSERT_EQ(threads.size(), 32u);
  EXPECT_TRUE(Captured::Boxes().empty());
  ThreadInAStep last(33);
  ASSERT_TRUE(last.Ask(2));
  std::vector<CapturedBox> boxes = Captured::Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Thread 33: notice 1");
  EXPECT_EQ(boxes[1].text, "Thread 33: notice 2");
  ASSERT_TRUE(last.EndStep());
  EXPECT_EQ(Captured::Boxes().size(), 2u);
  // The others still show theirs, each its own.
  ASSERT_TRUE(threads[6]->EndStep());
  boxes = Captured::Boxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[2].text, "Thread 7: notice 1");
}

// The same box asked for again in a step, before it is shown, takes no
// second place: the notices after it are kept, and nothing is counted.
TEST(HeldNotices, TheSameBoxAskedForAgainInAStepIsKeptOnce) {
  {
    StCallLock step;
    const char* asked[] = {"Out of memory.", "a", "Out of memory.", "b", "Out of memory.", "Out of memory.",
                           "Out of memory.", "Out of memory.", "Out of memory.", "Out of memory.", "c"};
    for (const char* text : asked) ShowMessageBox(nullptr, text, "Render", MB_OK | MB_ICONHAND);
    EXPECT_TRUE(Captured::Boxes().empty());
  }
  const std::vector<CapturedBox> boxes = Captured::Boxes();
  ASSERT_EQ(boxes.size(), 4u);
  const char* shown[] = {"Out of memory.", "a", "b", "c"};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(boxes[i].text, shown[i]);
}

// A pool's workers that each ask for the same box for the thread whose jobs
// they run: that thread shows it once, with no count.
struct Worker {
  DWORD caller;
  HANDLE thread = nullptr;
  DWORD id = 0;
  static DWORD WINAPI Run(void* data) {
    HeldNotices::ServeJobOf(static_cast<Worker*>(data)->caller);
    for (int i = 0; i < 4; ++i) ShowMessageBox(nullptr, "Out of memory.", "Render", MB_OK | MB_ICONHAND);
    HeldNotices::ServeJobOf(0);
    return 0;
  }
};

TEST(HeldNotices, TheSameBoxAskedForByWorkersIsShownOnceByTheirCaller) {
  {
    StCallLock step;
    // Each is a worker of the pool before it runs, as the pool's threads are.
    Worker workers[3];
    HANDLE handles[3];
    for (int i = 0; i < 3; ++i) {
      workers[i].caller = GetCurrentThreadId();
      workers[i].thread = CreateThread(nullptr, 0, &Worker::Run, &workers[i], CREATE_SUSPENDED, &workers[i].id);
      handles[i] = workers[i].thread;
      HeldNotices::AddPoolWorker(workers[i].id);
      ResumeThread(workers[i].thread);
    }
    EXPECT_EQ(WaitForMultipleObjects(3, handles, TRUE, kBound), WAIT_OBJECT_0);
    for (Worker& w : workers) {
      HeldNotices::RemovePoolWorker(w.id);
      CloseHandle(w.thread);
    }
    EXPECT_TRUE(Captured::Boxes().empty());
  }
  const std::vector<CapturedBox> boxes = Captured::Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Out of memory.");
  EXPECT_EQ(boxes[0].caption, "Render");
}

}  // namespace
