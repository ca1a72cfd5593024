#include <gtest/gtest.h>

#include <intrin.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "AllocationHooks.h"
#include "BankQueue.h"
#include "Captured.h"
#include "LException.h"
#include "MemoryMgr.h"
#include "SeededNumbers.h"
#include "SystemInfo.h"
#include "UMemoryFaults.h"
#include "URandom.h"
#include "XSyncObj.h"

namespace {
// Records which thread ran it and how often.
class CountingJob : public Job {
 public:
  void Process() override {
    mThread = GetCurrentThreadId();
    ++mRuns;
  }
  DWORD mThread = 0;
  std::atomic<int> mRuns{0};
};

// Appends its tag to a shared log (used with a single worker only).
class TagJob : public Job {
 public:
  TagJob(std::vector<int>* log, int tag) : mLog(log), mTag(tag) {}
  void Process() override { mLog->push_back(mTag); }
  std::vector<int>* mLog;
  int mTag;
};

// Holds its worker until the gate opens.
class GateJob : public Job {
 public:
  GateJob() : mGate(false), mEntered(false) {}
  void Process() override {
    mEntered.SetEvent();
    mGate.Lock(true);
  }
  XSyncEvent mGate;
  XSyncEvent mEntered;
};

class ThrowingJob : public Job {
 public:
  void Process() override {
    ++mRuns;
    throw LException(memFullErr);
  }
  std::atomic<int> mRuns{0};
};

// What a job meets on a thread whose every allocation is refused: it draws
// from the thread's generator, asks the memory manager for a block, and
// throws what a refused allocation throws.
class RefusedJob : public Job {
 public:
  void Process() override {
    mThread = GetCurrentThreadId();
    URandom::srand(7);
    mDrawn = URandom::rand();
    Ptr block = NewPtr(64);
    mGotBlock = block != nullptr;
    DisposePtr(block);
    ++mRuns;
    throw std::bad_alloc();
  }
  DWORD mThread = 0;
  int32_t mDrawn = -1;
  bool mGotBlock = true;
  std::atomic<int> mRuns{0};
};

// Waits for the pool's workers to begin to work or be left out.
void AwaitWorkers(const BankQueue& pool) {
  const ULONGLONG until = GetTickCount64() + 60000;
  while (!pool.WorkersStarted() && GetTickCount64() < until) SwitchToThread();
  ASSERT_TRUE(pool.WorkersStarted());
}

int CountBoxesWith(const char* text) {
  int n = 0;
  for (const CapturedBox& b : Captured::Boxes()) n += b.text.find(text) != std::string::npos;
  return n;
}
}  // namespace

// ---------------------------------------------------------------- Queue

TEST(Queue, WaitBlocksUntilTheNextSubmit) {
  Queue q;
  CountingJob job;
  std::atomic<bool> done{false};
  int32_t command = 0;
  Job* taken = nullptr;
  OSErr err = 1;
  std::thread consumer([&] {
    err = q.Wait(&command, &taken);
    done = true;
  });
  Sleep(30);
  EXPECT_FALSE(done.load());
  EXPECT_EQ(q.Submit(7, &job), noErr);
  consumer.join();
  EXPECT_EQ(err, noErr);
  EXPECT_EQ(command, 7);
  EXPECT_EQ(taken, &job);
}

// A push wakes the sleeping lead before any other sleeper, even one that
// went to sleep before it; the next push wakes the other.
TEST(Queue, APushWakesTheSleepingLeadFirst) {
  for (int32_t round = 0; round < 3; ++round) {
    Queue q(1000);
    CountingJob first, second;
    std::atomic<Job*> takenByLead{nullptr}, takenByOther{nullptr};
    auto take = [&q](bool lead, std::atomic<Job*>* taken) {
      JobNode* node = q.Take(true, lead);
      taken->store(node->job);
      delete node;
    };
    auto sleepersReach = [&q](int32_t n) {
      for (int32_t i = 0; i < 10000 && q.Sleepers() < n; ++i) Sleep(1);
      return q.Sleepers() == n;
    };
    std::thread other(take, false, &takenByOther);
    ASSERT_TRUE(sleepersReach(1)) << "round " << round;
    std::thread lead(take, true, &takenByLead);
    ASSERT_TRUE(sleepersReach(2)) << "round " << round;

    EXPECT_EQ(q.Submit(kJobCommandRun, &first), noErr);
    for (int32_t i = 0; i < 10000 && takenByLead.load() == nullptr && takenByOther.load() == nullptr; ++i) Sleep(1);
    Sleep(20);
    EXPECT_EQ(takenByLead.load(), &first) << "round " << round;
    EXPECT_EQ(takenByOther.load(), nullptr) << "round " << round;
    EXPECT_EQ(q.Sleepers(), 1) << "round " << round;

    // The second pair goes to whichever still sleeps.
    EXPECT_EQ(q.Submit(kJobCommandRun, &second), noErr);
    lead.join();
    other.join();
    EXPECT_EQ(takenByOther.load(), &second) << "round " << round;
  }
}

TEST(Queue, PairsComeOutInReverseOrder) {
  Queue q;
  CountingJob a, b, c;
  ASSERT_EQ(q.Submit(1, &a), noErr);
  ASSERT_EQ(q.Submit(2, &b), noErr);
  ASSERT_EQ(q.Submit(3, &c), noErr);
  struct { int32_t command; Job* job; } expected[] = {{3, &c}, {2, &b}, {1, &a}};
  for (auto& e : expected) {
    int32_t command = 0;
    Job* job = nullptr;
    // Each taker re-signals while pairs remain, so no wait blocks here.
    EXPECT_EQ(q.Wait(&command, &job), noErr);
    EXPECT_EQ(command, e.command);
    EXPECT_EQ(job, e.job);
  }
}

TEST(Queue, WaitWithNullOutPointersStillTakesThePair) {
  Queue q;
  CountingJob a, b;
  ASSERT_EQ(q.Submit(1, &a), noErr);
  ASSERT_EQ(q.Submit(2, &b), noErr);
  EXPECT_EQ(q.Wait(nullptr, nullptr), noErr);
  int32_t command = 0;
  EXPECT_EQ(q.Wait(&command, nullptr), noErr);
  EXPECT_EQ(command, 1);
}

TEST(Queue, RefusedSubmitQueuesNothing) {
  Queue q;
  CountingJob a, b;
  ASSERT_EQ(q.Submit(1, &a), noErr);
  UMemoryFaults::FailNext(1);
  EXPECT_EQ(q.Submit(2, &b), memFullErr);
  Job* job = nullptr;
  EXPECT_EQ(q.Wait(nullptr, &job), noErr);
  EXPECT_EQ(job, &a);
}

TEST(Queue, DestroyedWithPairsLeavesTheJobsAlone) {
  CountingJob jobs[3];
  {
    Queue q;
    for (CountingJob& j : jobs) ASSERT_EQ(q.Submit(2, &j), noErr);
  }
  for (CountingJob& j : jobs) EXPECT_EQ(j.mRuns.load(), 0);
}

TEST(Queue, MakesNothingThatCanFail) {
  // Every allocation fails: the queue is still made, and only a submission
  // (which needs a node) is refused.
  StMemoryFaults fail(0, 1000);
  Queue q;
  CountingJob a;
  EXPECT_EQ(q.Submit(1, &a), memFullErr);
}

// A chain of nodes queued in one step comes out as if they had been pushed
// one by one from the last to the first: the first first, then the nodes
// queued before the chain.
TEST(Queue, AChainComesOutFirstToLastBeforeWhatWasThere) {
  Queue q;
  CountingJob jobs[4];
  JobNode nodes[4];
  for (int32_t i = 0; i < 4; ++i) {
    nodes[i].command = i + 1;
    nodes[i].job = &jobs[i];
    nodes[i].kept = true;
  }
  q.Push(&nodes[3]);
  nodes[0].next = &nodes[1];
  nodes[1].next = &nodes[2];
  q.PushChain(&nodes[0], &nodes[2]);
  for (int32_t command : {1, 2, 3, 4}) {
    JobNode* node = q.Take(false);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->command, command);
  }
  EXPECT_EQ(q.Take(false), nullptr);
}

// A taker woken by a push that holds nothing for it (another thread's
// answer, or a job a thread that came first took): where each taker waits
// for pairs of its own (the answers) it sleeps again without looking;
// where any taker takes any pair (the workers) it looks for the next push
// as after work, its wake paid, while every taker looks long (a call that
// came close), and sleeps again at once otherwise (calls that come apart).
// Counted, not timed: each look that runs out is counted, and so is each
// time a taker goes to sleep.
TEST(Queue, ATakerWokenWithNothingForItLooksAgainOnlyWhereAnyTakerTakesAnyPairInCloseCalls) {
  struct {
    QueueWakes wakes;
    bool allLookLong;
    uint32_t looksAWake;
  } cases[] = {{QueueWakes::kAll, false, 0},
               {QueueWakes::kAll, true, 0},
               {QueueWakes::kOne, false, 0},
               {QueueWakes::kOne, true, 1}};
  auto reach = [](const std::function<bool()>& done) {
    for (int32_t i = 0; i < 10000 && !done(); ++i) Sleep(1);
    return done();
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.wakes == QueueWakes::kAll ? "every sleeper woken" : "one sleeper woken") +
                 (c.allLookLong ? ", close calls" : ", calls apart"));
    Queue q(20000, c.wakes, 20000);
    q.SetAllLookLong(c.allLookLong);
    const DWORD mine = 0x7001, another = 0x7002;
    CountingJob job;
    JobNode theirs, ours;
    theirs.command = ours.command = kJobCommandDone;
    theirs.job = ours.job = &job;
    theirs.kept = ours.kept = true;
    theirs.owner = another;
    ours.owner = mine;
    std::atomic<JobNode*> taken{nullptr};
    std::thread taker([&] { taken.store(q.TakeFor(mine, 1, true)); });
    // It looked, found nothing and sleeps.
    EXPECT_TRUE(reach([&] { return q.Sleepers() == 1 && q.LooksRunOut() == 1; }));
    for (uint32_t round = 0; round < 3; ++round) {
      // Another's node wakes it; it leaves that node, and looks again or not
      // before it sleeps.
      const uint32_t asleep = q.TimesAsleep();
      q.Push(&theirs);
      EXPECT_TRUE(reach([&] { return q.TimesAsleep() > asleep && q.Sleepers() == 1; })) << "round " << round;
      EXPECT_EQ(q.LooksRunOut(), 1u + (round + 1) * c.looksAWake) << "round " << round;
      EXPECT_EQ(taken.load(), nullptr) << "round " << round;
      EXPECT_EQ(q.TakeFor(another, 1, false), &theirs) << "round " << round;
    }
    q.Push(&ours);
    taker.join();
    EXPECT_EQ(taken.load(), &ours);
    EXPECT_EQ(q.LooksRunOut(), 1u + 3 * c.looksAWake);
  }
}

// A push wakes no sleeper while a taker looks for pairs: the looker takes
// the newest node and wakes a sleeper for each node left beyond the other
// lookers, so that the pusher (a render's calling thread) pays no wake. A
// looker the system does not run is not waited for: once it has not been
// seen looking for kLiveLookTicks, a push wakes a sleeper as if no taker
// looked. Counted, not timed: the wakes sent, and which thread took what.
TEST(Queue, APushLeavesTheWakingToATakerThatLooksAndIsRun) {
  auto reach = [](const std::function<bool()>& done) {
    for (int32_t i = 0; i < 10000 && !done(); ++i) Sleep(1);
    return done();
  };
  static const int32_t kTakers = 3;  // the lead first
  // What the takers share: left to the end of the process should one of
  // them not end (reported below), never freed under it.
  struct Shared {
    // The lead looks until a push comes; the others sleep after a moment.
    Queue q{1, QueueWakes::kOne, UINT64_MAX / 2};
    std::atomic<DWORD> ids[kTakers] = {};
    std::atomic<int32_t> taken{0}, ended{0};
    JobNode nodes[5];
    std::atomic<int32_t> takenBy[5] = {};
    JobNode quits[kTakers];
  };
  Shared* shared = new Shared;
  Queue& q = shared->q;
  for (JobNode& node : shared->nodes) {
    node.kept = true;
    node.command = kJobCommandRun;
  }
  for (std::atomic<int32_t>& by : shared->takenBy) by.store(-1);
  for (JobNode& quit : shared->quits) {
    quit.kept = true;
    quit.command = kJobCommandQuit;
  }
  auto take = [shared](int32_t who) {
    shared->ids[who].store(GetCurrentThreadId());
    for (;;) {
      JobNode* node = shared->q.Take(true, who == 0);
      if (node->command == kJobCommandQuit) break;
      shared->takenBy[node - shared->nodes].store(who);
      shared->taken.fetch_add(1);
    }
    shared->ended.fetch_add(1);
  };
  std::vector<std::thread> takers;
  takers.emplace_back(take, 1);
  takers.emplace_back(take, 2);
  // Asleep: each went to sleep once (a taker counts among the sleepers
  // before it sleeps).
  const bool othersAsleep = reach([&] { return q.Sleepers() == 2 && q.TimesAsleep() >= 2; });
  EXPECT_TRUE(othersAsleep);
  takers.emplace_back(take, 0);
  // The one looker while the two others sleep is the lead.
  const bool leadLooks = othersAsleep && reach([&] { return q.Lookers() == 1 && q.Sleepers() == 2; });
  EXPECT_TRUE(leadLooks);
  if (leadLooks) {
    // A looker counts as run however long ago it was seen looking: the
    // system may give this one no turn for a while (a busy machine).
    q.SetLiveLookTicks(UINT64_MAX);
    // One node: the lead takes it, and nobody is woken.
    const uint32_t wakes = q.WakesSent();
    q.Push(&shared->nodes[0]);
    EXPECT_EQ(q.WakesSent(), wakes);
    EXPECT_TRUE(reach([&] { return shared->taken.load() == 1 && q.Lookers() == 1; }));
    EXPECT_EQ(shared->takenBy[0].load(), 0);
    EXPECT_EQ(q.WakesSent(), wakes);
    EXPECT_EQ(q.Sleepers(), 2);
    // Three: the lead takes the first and wakes both sleepers for the rest.
    const uint32_t asleep = q.TimesAsleep();
    shared->nodes[1].next = &shared->nodes[2];
    shared->nodes[2].next = &shared->nodes[3];
    q.PushChain(&shared->nodes[1], &shared->nodes[3]);
    EXPECT_TRUE(reach([&] { return shared->taken.load() == 4; }));
    EXPECT_EQ(shared->takenBy[1].load(), 0);
    EXPECT_EQ(q.WakesSent(), wakes + 2);
    // The lead, looking, stops running: a push wakes a sleeper, which takes
    // the node. First the wakes settle: the lead may have taken every node
    // before either woken taker ran, and a taker woken and not yet back
    // still counts as a sleeper, while a push leaves the waking to it. Each
    // woken taker comes back and goes to sleep once more, with a node or
    // without.
    const bool settled = reach([&] {
      return q.WokenOnTheirWay() == 0 && q.TimesAsleep() >= asleep + 2 && q.Sleepers() == 2 && q.Lookers() == 1;
    });
    EXPECT_TRUE(settled) << q.WokenOnTheirWay() << " woken on their way, " << q.TimesAsleep() - asleep
                         << " back asleep";
    HANDLE lead = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, shared->ids[0].load());
    EXPECT_NE(lead, nullptr);
    q.SetLiveLookTicks(kLiveLookTicks);
    if (settled && lead != nullptr && SuspendThread(lead) != DWORD(-1)) {
      CONTEXT context = {};
      context.ContextFlags = CONTEXT_CONTROL;
      GetThreadContext(lead, &context);  // answers once the thread no longer runs
      const uint64_t suspended = __rdtsc();
      while (__rdtsc() - suspended <= kLiveLookTicks) _mm_pause();
      const uint32_t before = q.WakesSent();
      q.Push(&shared->nodes[4]);
      EXPECT_EQ(q.WakesSent(), before + 1);
      EXPECT_TRUE(reach([&] { return shared->taken.load() == 5; }));
      EXPECT_NE(shared->takenBy[4].load(), 0);
      ResumeThread(lead);
    }
    if (lead != nullptr) CloseHandle(lead);
  }
  // Each taker ends on a quit of its own.
  for (int32_t i = 0; i < kTakers && shared->ended.load() < kTakers; ++i) {
    q.Push(&shared->quits[i]);
    const int32_t want = i + 1;
    EXPECT_TRUE(reach([&] { return shared->ended.load() >= want; }));
  }
  if (shared->ended.load() == kTakers) {
    for (std::thread& t : takers) t.join();
    delete shared;
  } else {
    for (std::thread& t : takers) t.detach();
  }
}

// A look ends at the queue's rest time, as at a rest: the taker sleeps
// without a look counted; the next push clears the rest time, so the taker
// that took it looks for its whole looking time again (counted once it runs
// out).
TEST(Queue, ALookEndsAtTheRestTimeUntilTheNextPush) {
  Queue q(20000);
  CountingJob job;
  std::atomic<int32_t> taken{0};
  q.RestAt(__rdtsc());
  std::thread taker([&] {
    for (int32_t i = 0; i < 2; ++i) {
      JobNode* node = q.Take(true);
      if (node != nullptr) taken.fetch_add(1);
      delete node;
    }
  });
  auto reach = [](const std::function<bool()>& done) {
    for (int32_t i = 0; i < 10000 && !done(); ++i) Sleep(1);
    return done();
  };
  EXPECT_TRUE(reach([&] { return q.Sleepers() == 1; }));
  EXPECT_EQ(q.LooksRunOut(), 0u);
  EXPECT_FALSE(q.Resting());
  EXPECT_EQ(q.Submit(kJobCommandRun, &job), noErr);
  EXPECT_TRUE(reach([&] { return taken.load() == 1 && q.LooksRunOut() == 1 && q.Sleepers() == 1; }))
      << q.LooksRunOut();
  EXPECT_EQ(q.Submit(kJobCommandRun, &job), noErr);
  taker.join();
  EXPECT_EQ(taken.load(), 2);
}

// ---------------------------------------------------------------- Task

TEST(Task, ThreadWithoutAPoolEndsAtOnce) {
  Task task;
  EXPECT_FALSE(task.IsRunning());
  EXPECT_EQ(task.Begin(nullptr), noErr);
  EXPECT_TRUE(task.IsRunning());
  EXPECT_EQ(task.End(), noErr);  // returns: the thread ended by itself
  EXPECT_FALSE(task.IsRunning());
  EXPECT_EQ(task.End(), noErr);
}

// ---------------------------------------------------------------- BankQueue

TEST(BankQueue, WorkersFollowTheProcessorCount) {
  struct { uint32_t processors; bool mp; int32_t workers; } cases[] = {
      {1, false, 1}, {2, true, 2}, {3, true, 3}, {4, true, 4}, {8, true, 4}, {64, true, 4}};
  for (auto& c : cases) {
    USystemInfo::OverrideProcessorCount(c.processors);
    EXPECT_EQ(CountProcessors(), int32_t(c.processors));
    EXPECT_EQ(BankQueue::IsMP(), c.mp) << c.processors;
    BankQueue pool;
    EXPECT_EQ(pool.GetWorkerCount(), c.workers) << c.processors;
  }
}

TEST(BankQueue, WaitForNothingReturnsAtOnce) {
  USystemInfo::OverrideProcessorCount(2);
  BankQueue pool;
  EXPECT_EQ(pool.WaitForAllJobsDone(0), noErr);
  EXPECT_EQ(pool.WaitForAllJobsDone(-3), noErr);
}

TEST(BankQueue, JobsRunOnWorkerThreads) {
  USystemInfo::OverrideProcessorCount(4);
  BankQueue pool;
  CountingJob jobs[40];
  for (CountingJob& j : jobs) ASSERT_EQ(pool.SubmitJob(&j), noErr);
  EXPECT_EQ(pool.WaitForAllJobsDone(40), noErr);
  for (CountingJob& j : jobs) {
    EXPECT_EQ(j.mRuns.load(), 1);
    EXPECT_NE(j.mThread, GetCurrentThreadId());
  }
}

TEST(BankQueue, MostRecentlySubmittedJobRunsFirst) {
  USystemInfo::OverrideProcessorCount(1);
  BankQueue pool;
  ASSERT_EQ(pool.GetWorkerCount(), 1);
  GateJob gate;
  ASSERT_EQ(pool.SubmitJob(&gate), noErr);
  gate.mEntered.Lock(true);  // the only worker is now held
  std::vector<int> log;
  TagJob a(&log, 1), b(&log, 2), c(&log, 3);
  for (Job* j : {static_cast<Job*>(&a), static_cast<Job*>(&b), static_cast<Job*>(&c)}) {
    ASSERT_EQ(pool.SubmitJob(j), noErr);
  }
  gate.mGate.SetEvent();
  EXPECT_EQ(pool.WaitForAllJobsDone(4), noErr);
  EXPECT_EQ(log, (std::vector<int>{3, 2, 1}));
}

// A pool of one worker, held by a gate job until Release: what is handed
// over meanwhile waits in the queue.
struct HeldPool {
  HeldPool() : pool(1) {
    EXPECT_EQ(pool.GetWorkerCount(), 1);
    EXPECT_EQ(pool.SubmitJob(&gate), noErr);
    gate.mEntered.Lock(true);
  }
  // Lets the worker go and takes the gate's answer.
  void Release() {
    gate.mGate.SetEvent();
    EXPECT_EQ(pool.WaitForAllJobsDone(1), noErr);
  }
  BankQueue pool;
  GateJob gate;
};

// Jobs handed over together run as if submitted one by one in their order:
// the last first. Each counts as handed over.
TEST(BankQueue, JobsHandedOverTogetherRunNewestFirst) {
  HeldPool held;
  BankQueue& pool = held.pool;
  EXPECT_EQ(pool.JobsHandedOver(), 1u);  // the gate
  std::vector<int> log;
  TagJob a(&log, 1), b(&log, 2), c(&log, 3), d(&log, 4);
  Job* together[] = {&a, &b, &c};
  ASSERT_EQ(pool.SubmitJobs(together, 3), noErr);
  ASSERT_EQ(pool.SubmitJob(&d), noErr);
  EXPECT_EQ(pool.SubmitJobs(together, 0), noErr);
  EXPECT_EQ(pool.JobsHandedOver(), 5u);
  held.Release();
  EXPECT_EQ(pool.WaitForAllJobsDone(4), noErr);
  EXPECT_EQ(log, (std::vector<int>{4, 3, 2, 1}));
}

// A node refused memory (their nodes are made from the last job down) leaves
// it and every job before it to run here, first to last, before the call
// returns; the rest go to the workers. Every job is answered once, and only
// those that went over count as handed over.
TEST(BankQueue, JobsOfAHandOverWhoseNodesAreRefusedRunHereInOrder) {
  USystemInfo::OverrideProcessorCount(2);
  BankQueue pool;
  const struct {
    int32_t made;  // nodes made before the refusal
    int32_t here;  // jobs run on this thread
  } cases[] = {{0, 5}, {1, 4}, {3, 2}, {4, 1}};
  for (const auto& c : cases) {
    std::vector<int> log;  // the jobs run on this thread
    struct LoggedJob : CountingJob {
      void Process() override {
        CountingJob::Process();
        if (mThread == mHere) mLog->push_back(mTag);
      }
      std::vector<int>* mLog = nullptr;
      DWORD mHere = 0;
      int mTag = 0;
    } logged[5];
    Job* list[5];
    for (int i = 0; i < 5; ++i) {
      logged[i].mLog = &log;
      logged[i].mHere = GetCurrentThreadId();
      logged[i].mTag = i;
      list[i] = &logged[i];
    }
    const uint64_t before = pool.JobsHandedOver();
    {
      StMemoryFaults faults(c.made, 1, UMemoryFaults::kObjects);
      ASSERT_EQ(pool.SubmitJobs(list, 5), noErr);
    }
    std::vector<int> expected;
    for (int i = 0; i < c.here; ++i) expected.push_back(i);
    EXPECT_EQ(log, expected) << c.made;  // here, in order, before the call returned
    EXPECT_EQ(pool.WaitForAllJobsDone(5), noErr);
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(logged[i].mRuns.load(), 1) << c.made << " job " << i;
      EXPECT_EQ(logged[i].mThread == GetCurrentThreadId(), i < c.here) << c.made << " job " << i;
    }
    EXPECT_EQ(pool.JobsHandedOver() - before, uint64_t(5 - c.here)) << c.made;
  }
}

TEST(BankQueue, RefusedSubmissionRunsInlineAndIsAnswered) {
  USystemInfo::OverrideProcessorCount(2);
  BankQueue pool;
  CountingJob jobs[5];
  EXPECT_EQ(pool.SubmitJob(&jobs[0]), noErr);
  EXPECT_EQ(pool.SubmitJob(&jobs[1]), noErr);
  // Once both are answered the workers are idle, waiting without allocating,
  // so the injected failure can only hit the next submission's node.
  EXPECT_EQ(pool.WaitForAllJobsDone(2), noErr);
  UMemoryFaults::FailNext(1);
  EXPECT_EQ(pool.SubmitJob(&jobs[2]), noErr);
  EXPECT_EQ(jobs[2].mRuns.load(), 1);  // already ran, here
  EXPECT_EQ(UMemoryFaults::Pending(), 0);
  EXPECT_EQ(pool.SubmitJob(&jobs[3]), noErr);
  EXPECT_EQ(pool.SubmitJob(&jobs[4]), noErr);
  EXPECT_EQ(pool.WaitForAllJobsDone(3), noErr);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(jobs[i].mRuns.load(), 1) << i;
    EXPECT_EQ(jobs[i].mThread == GetCurrentThreadId(), i == 2) << i;
  }
  // The pool still pairs every later job with its own answer.
  CountingJob more[8];
  for (CountingJob& j : more) pool.SubmitJob(&j);
  EXPECT_EQ(pool.WaitForAllJobsDone(8), noErr);
  for (CountingJob& j : more) EXPECT_EQ(j.mRuns.load(), 1);
}

TEST(BankQueue, OnlyStartedThreadsCount) {
  struct { int32_t failedThreads; int32_t workers; } cases[] = {{1, 3}, {2, 2}, {4, 0}};
  for (auto& c : cases) {
    Captured::Clear();
    USystemInfo::OverrideProcessorCount(8);
    // The threads are the only system objects a pool makes (its queues'
    // locks are not kernel objects and cannot fail).
    UMemoryFaults::FailNext(c.failedThreads, UMemoryFaults::kSystemObjects);
    {
      BankQueue pool;
      UMemoryFaults::Reset();
      EXPECT_EQ(pool.GetWorkerCount(), c.workers) << c.failedThreads;
      EXPECT_EQ(CountBoxesWith("MultiProcessor\n236"), c.failedThreads);
      CountingJob jobs[12];
      for (CountingJob& j : jobs) EXPECT_EQ(pool.SubmitJob(&j), noErr);
      EXPECT_EQ(pool.WaitForAllJobsDone(12), noErr);
      for (CountingJob& j : jobs) {
        EXPECT_EQ(j.mRuns.load(), 1);
        EXPECT_EQ(j.mThread == GetCurrentThreadId(), c.workers == 0);
      }
    }  // and shuts down without waiting for workers that never ran
  }
}

TEST(BankQueue, NoWorkerArrayMeansJobsRunInline) {
  USystemInfo::OverrideProcessorCount(4);
  UMemoryFaults::FailNext(1);  // the worker array, the pool's first allocation
  BankQueue pool;
  EXPECT_EQ(pool.GetWorkerCount(), 0);
  CountingJob job;
  EXPECT_EQ(pool.SubmitJob(&job), noErr);
  EXPECT_EQ(job.mThread, GetCurrentThreadId());
  EXPECT_EQ(pool.WaitForAllJobsDone(1), noErr);
}

TEST(BankQueue, MadeWhileEveryAllocationFailsRunsJobsInline) {
  USystemInfo::OverrideProcessorCount(4);
  Captured::Clear();
  StMemoryFaults fail(0, 1000);
  BankQueue pool;  // no worker array: nothing to start, nothing thrown
  EXPECT_EQ(pool.GetWorkerCount(), 0);
  EXPECT_EQ(CountBoxesWith("XSyncObj"), 0);
  CountingJob job;
  EXPECT_EQ(pool.SubmitJob(&job), noErr);
  EXPECT_EQ(job.mThread, GetCurrentThreadId());
  EXPECT_EQ(pool.WaitForAllJobsDone(1), noErr);
}

// Answers and shutdown need no memory: with every allocation failing once
// the jobs are queued, the wait and the destructor still return.
TEST(BankQueue, AnswersNeedNoMemory) {
  for (uint32_t workers : {1u, 2u, 4u}) {
    USystemInfo::OverrideProcessorCount(workers);
    CountingJob jobs[24];
    std::unique_ptr<GateJob[]> gates(new GateJob[workers]);
    {
      BankQueue pool;
      for (uint32_t i = 0; i < workers; ++i) {
        ASSERT_EQ(pool.SubmitJob(&gates[i]), noErr);
        gates[i].mEntered.Lock(true);
      }
      for (CountingJob& j : jobs) ASSERT_EQ(pool.SubmitJob(&j), noErr);
      UMemoryFaults::FailNext(1 << 30);
      for (uint32_t i = 0; i < workers; ++i) gates[i].mGate.SetEvent();
      EXPECT_EQ(pool.WaitForAllJobsDone(int32_t(workers) + 24), noErr);
      for (CountingJob& j : jobs) {
        EXPECT_EQ(j.mRuns.load(), 1);
        EXPECT_NE(j.mThread, GetCurrentThreadId());
      }
      // A job that throws while nothing can be allocated still reaches the
      // waiter with its own exception.
      ThrowingJob bad;
      UMemoryFaults::Reset();
      ASSERT_EQ(pool.SubmitJob(&bad), noErr);
      UMemoryFaults::FailNext(1 << 30);
      EXPECT_THROW(pool.WaitForAllJobsDone(1), LException);
      EXPECT_EQ(bad.mRuns.load(), 1);
    }  // and the workers quit without memory too
    EXPECT_GT(UMemoryFaults::Pending(), 0);
    UMemoryFaults::Reset();
  }
}

// The pool's workers held as they start, before they make their runtime
// storage, until the test lets them go (or kHeldAtStart passes).
constexpr DWORD kHeldAtStart = 60000;
struct HeldStarts {
  HANDLE go;
  std::atomic<int32_t> held{0};
};
HeldStarts* gHeldStarts = nullptr;

void HoldStartingWorker() {
  HeldStarts* starts = gHeldStarts;
  ++starts->held;
  WaitForSingleObject(starts->go, kHeldAtStart);
}

// Declared before the pools whose workers it holds: they end first.
class StWorkersHeldAtStart {
 public:
  StWorkersHeldAtStart() {
    mStarts.go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    gHeldStarts = &mStarts;
    BankQueue::SetSeams(&kSeams);
  }
  ~StWorkersHeldAtStart() {
    LetGo();
    BankQueue::SetSeams(nullptr);
    gHeldStarts = nullptr;
    CloseHandle(mStarts.go);
  }
  int32_t Held() const { return mStarts.held.load(); }
  void LetGo() { SetEvent(mStarts.go); }

 private:
  static constexpr BankQueue::Seams kSeams{&HoldStartingWorker};
  HeldStarts mStarts;
};

// How long a wait whose last worker was left out may take to come back:
// a loaded machine runs it in a few seconds at most.
constexpr DWORD kBackWithin = 20000;

// Lets the held workers go once the pool's waiter sleeps, and waits for the
// waiter to come back. Should it not come back within kBackWithin (nothing
// woke it), it wakes it with an answer: its own job, handed over after the
// waiter's (the newest, so the one it runs as it helps). Everything it does
// once it has handed its job over asks for no memory.
struct LetGoOnceTheWaiterSleeps {
  BankQueue* pool;
  StWorkersHeldAtStart* starts;
  HANDLE handedOver = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE waiterBack = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  CountingJob own;
  bool sawItSleep = false;
  bool cameBack = false;
  ~LetGoOnceTheWaiterSleeps() {
    CloseHandle(handedOver);
    CloseHandle(waiterBack);
  }
  static DWORD WINAPI Run(void* data) {
    auto* self = static_cast<LetGoOnceTheWaiterSleeps*>(data);
    self->pool->SubmitJob(&self->own);
    SetEvent(self->handedOver);
    const ULONGLONG until = GetTickCount64() + kHeldAtStart;
    while (self->pool->TimesWaitersSlept() == 0 && GetTickCount64() < until) SwitchToThread();
    self->sawItSleep = self->pool->TimesWaitersSlept() > 0;
    self->starts->LetGo();
    self->cameBack = WaitForSingleObject(self->waiterBack, kBackWithin) == WAIT_OBJECT_0;
    self->pool->HelpUntilAllJobsDone(1);
    return 0;
  }
};

// Every allocation of the pool's own threads refused, the runtime's
// included, from before they make their runtime storage on: each worker is
// left out before it takes a job, the jobs run on the thread that waits for
// them (a job's throw reaches it), even those handed over before the
// workers were left out to a wait that does not help, and the pool ends
// without waiting for anyone. The workers are held as they start until that
// wait has found workers left and gone to sleep: the last of them to be
// left out wakes it.
TEST(BankQueue, WorkersRefusedTheirFirstBlocksAreLeftOutAndTheJobsRunHere) {
  USystemInfo::OverrideProcessorCount(4);
  {
    StWorkersHeldAtStart starts;
    RefusedJob jobs[8];
    BankQueue pool;
    EXPECT_EQ(pool.GetWorkerCount(), 4);
    for (RefusedJob& j : jobs) EXPECT_EQ(pool.SubmitJob(&j), noErr);
    LetGoOnceTheWaiterSleeps letGo{&pool, &starts};
    HANDLE other = CreateThread(nullptr, 0, &LetGoOnceTheWaiterSleeps::Run, &letGo, 0, nullptr);
    if (other == nullptr) {
      starts.LetGo();  // the workers run the jobs as the pool ends
      FAIL() << "no thread to let the workers go";
    }
    EXPECT_EQ(WaitForSingleObject(letGo.handedOver, kHeldAtStart), WAIT_OBJECT_0);
    UMemoryFaults::FailAfter(0, UMemoryFaults::kFromThereOn, UMemoryFaults::kEvery | UMemoryFaults::kRuntime,
                             UMemoryFaults::kOtherThreads);
    EXPECT_THROW(pool.WaitForAllJobsDone(8), std::bad_alloc);
    SetEvent(letGo.waiterBack);
    EXPECT_EQ(WaitForSingleObject(other, kHeldAtStart), WAIT_OBJECT_0);
    CloseHandle(other);
    EXPECT_EQ(starts.Held(), 4);
    EXPECT_TRUE(letGo.sawItSleep) << "the wait never slept: the workers went without the ordering";
    EXPECT_TRUE(letGo.cameBack) << "the wait slept on after the last worker was left out: nothing woke it (a job's "
                                   "answer did, "
                                << kBackWithin / 1000 << " s later)";
    EXPECT_EQ(letGo.own.mRuns.load(), 1);
    for (RefusedJob& j : jobs) {
      EXPECT_EQ(j.mRuns.load(), 1);
      EXPECT_EQ(j.mThread, GetCurrentThreadId());
      EXPECT_EQ(j.mDrawn, 19564);
    }
    AwaitWorkers(pool);
    EXPECT_EQ(pool.GetWorkerCount(), 0);
    EXPECT_GE(UMemoryFaults::Refused(), 4);  // each worker's first block
    // A batch, its caller helping, the same.
    CountingJob counted[4];
    Job* all[4] = {&counted[0], &counted[1], &counted[2], &counted[3]};
    {
      StJobBatch batch(&pool);
      batch.RunAll(all, 4);
      batch.WaitAll();
    }
    for (CountingJob& j : counted) {
      EXPECT_EQ(j.mRuns.load(), 1);
      EXPECT_EQ(j.mThread, GetCurrentThreadId());
    }
    EXPECT_TRUE(pool.CanEnd());
  }
  UMemoryFaults::Reset();
  BankQueue later;  // memory back: every worker works
  AwaitWorkers(later);
  EXPECT_EQ(later.GetWorkerCount(), 4);
}

// Workers that started while memory was there run their jobs with every
// allocation of theirs refused: the generator's state and the memory
// manager's error are their thread's without a block, and a job's throw
// reaches the waiter.
TEST(BankQueue, WorkersThatStartedRunJobsWithEveryBlockOfTheirsRefused) {
  USystemInfo::OverrideProcessorCount(4);
  BankQueue pool;
  AwaitWorkers(pool);
  ASSERT_EQ(pool.GetWorkerCount(), 4);
  AllocationHooks::UseTheRuntimesReserve();
  RefusedJob jobs[16];
  {
    StMemoryFaults refused(0, UMemoryFaults::kFromThereOn, UMemoryFaults::kEvery | UMemoryFaults::kRuntime,
                           UMemoryFaults::kOtherThreads);
    for (RefusedJob& j : jobs) ASSERT_EQ(pool.SubmitJob(&j), noErr);
    EXPECT_THROW(pool.WaitForAllJobsDone(16), std::bad_alloc);
    EXPECT_GE(UMemoryFaults::Refused(), 16);
  }
  for (RefusedJob& j : jobs) {
    EXPECT_EQ(j.mRuns.load(), 1);
    EXPECT_NE(j.mThread, GetCurrentThreadId());
    EXPECT_EQ(j.mDrawn, 19564);
    EXPECT_FALSE(j.mGotBlock);
  }
}

TEST(BankQueue, JobExceptionReachesTheWaiterNotTheProcess) {
  USystemInfo::OverrideProcessorCount(4);
  BankQueue pool;
  CountingJob jobs[20];
  ThrowingJob bad1, bad2;
  for (int i = 0; i < 20; ++i) {
    pool.SubmitJob(&jobs[i]);
    if (i == 5) pool.SubmitJob(&bad1);
    if (i == 12) pool.SubmitJob(&bad2);
  }
  int32_t code = 0;
  try {
    pool.WaitForAllJobsDone(22);
  } catch (const LException& e) {
    code = e.GetErrorCode();
  }
  EXPECT_EQ(code, memFullErr);
  // Every answer was taken before the exception left the wait.
  for (CountingJob& j : jobs) EXPECT_EQ(j.mRuns.load(), 1);
  EXPECT_EQ(bad1.mRuns.load() + bad2.mRuns.load(), 2);
  // The next batch starts clean.
  CountingJob next[4];
  for (CountingJob& j : next) pool.SubmitJob(&j);
  EXPECT_EQ(pool.WaitForAllJobsDone(4), noErr);
  for (CountingJob& j : next) EXPECT_EQ(j.mRuns.load(), 1);
}

TEST(BankQueue, InlineJobExceptionIsKeptForTheWaitToo) {
  USystemInfo::OverrideProcessorCount(2);
  BankQueue pool;
  ThrowingJob bad;
  UMemoryFaults::FailNext(1);
  EXPECT_EQ(pool.SubmitJob(&bad), noErr);
  EXPECT_EQ(bad.mRuns.load(), 1);
  EXPECT_THROW(pool.WaitForAllJobsDone(1), LException);
}

// ---------------------------------------------------------------- StJobBatch

TEST(StJobBatch, WithoutPoolRunsInOrderOnThisThread) {
  std::vector<int> log;
  TagJob a(&log, 1), b(&log, 2), c(&log, 3);
  StJobBatch batch(nullptr);
  batch.Run(a);
  EXPECT_EQ(log, (std::vector<int>{1}));
  batch.Run(b);
  batch.Run(c);
  batch.WaitAll();
  EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(batch.InFlight(), 0);
}

// RunAll: without a pool the jobs run here at once, in order; with one they
// go over together, are in flight until WaitAll, and this thread helps with
// them newest first.
TEST(StJobBatch, RunAllRunsHereInOrderOrHandsTheJobsOverTogether) {
  std::vector<int> log;
  TagJob a(&log, 1), b(&log, 2), c(&log, 3);
  Job* list[] = {&a, &b, &c};
  {
    StJobBatch batch(nullptr);
    batch.RunAll(list, 3);
    EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(batch.InFlight(), 0);
  }
  HeldPool held;
  log.clear();
  {
    StJobBatch batch(&held.pool);
    batch.RunAll(list, 3);
    batch.RunAll(list, 0);
    EXPECT_EQ(batch.InFlight(), 3);
    EXPECT_EQ(held.pool.JobsHandedOver(), 4u);
    batch.WaitAll();  // returns: this thread ran all three
  }
  EXPECT_EQ(log, (std::vector<int>{3, 2, 1}));
  held.Release();
}

TEST(StJobBatch, LeavingByAnExceptionStillWaitsForTheJobs) {
  USystemInfo::OverrideProcessorCount(4);
  BankQueue pool;
  // Slow jobs that write into a buffer the scope frees on exit.
  struct SlowJob : Job {
    void Process() override {
      Sleep(5);
      *mOut = 1;
      ++*mFinished;
    }
    int* mOut = nullptr;
    std::atomic<int>* mFinished = nullptr;
  };
  std::atomic<int> finished{0};
  try {
    std::unique_ptr<int[]> buffer(new int[16]());
    SlowJob jobs[16];
    StJobBatch batch(&pool);
    for (int i = 0; i < 16; ++i) {
      jobs[i].mOut = &buffer[i];
      jobs[i].mFinished = &finished;
      batch.Run(jobs[i]);
    }
    EXPECT_EQ(batch.InFlight(), 16);
    throw 42;
  } catch (int) {
  }
  EXPECT_EQ(finished.load(), 16);
  // The answers were all taken: the next wait sees only its own.
  CountingJob job;
  pool.SubmitJob(&job);
  EXPECT_EQ(pool.WaitForAllJobsDone(1), noErr);
  EXPECT_EQ(job.mRuns.load(), 1);
}

TEST(StJobBatch, WaitAllRethrowsWhatAJobThrew) {
  USystemInfo::OverrideProcessorCount(2);
  BankQueue pool;
  ThrowingJob bad;
  CountingJob good;
  StJobBatch batch(&pool);
  batch.Run(good);
  batch.Run(bad);
  EXPECT_THROW(batch.WaitAll(), LException);
  EXPECT_EQ(batch.InFlight(), 0);
  EXPECT_EQ(good.mRuns.load(), 1);
}

TEST(StJobBatch, WaitingThreadRunsQueuedJobsNewestFirst) {
  USystemInfo::OverrideProcessorCount(1);
  BankQueue pool;
  ASSERT_EQ(pool.GetWorkerCount(), 1);
  GateJob gate;
  ASSERT_EQ(pool.SubmitJob(&gate), noErr);
  gate.mEntered.Lock(true);  // the only worker is held
  std::vector<int> log;
  TagJob a(&log, 1), b(&log, 2), c(&log, 3);
  {
    StJobBatch batch(&pool);
    batch.Run(a);
    batch.Run(b);
    batch.Run(c);
    batch.WaitAll();  // returns: this thread ran all three
    EXPECT_EQ(batch.InFlight(), 0);
  }
  EXPECT_EQ(log, (std::vector<int>{3, 2, 1}));
  // The held worker's answer is still the pool's to give, to its submitter.
  gate.mGate.SetEvent();
  EXPECT_EQ(pool.WaitForAllJobsDone(1), noErr);
}

// Two threads submit to one pool at once: each wait takes only its own
// thread's answers, even while the other's jobs are still held.
TEST(BankQueue, AnswersGoToTheirOwnSubmitter) {
  USystemInfo::OverrideProcessorCount(2);
  BankQueue pool;
  GateJob held;
  std::atomic<bool> otherDone{false};
  std::thread other([&] {
    ASSERT_EQ(pool.SubmitJob(&held), noErr);
    pool.WaitForAllJobsDone(1);
    otherDone = true;
  });
  held.mEntered.Lock(true);
  CountingJob mine[6];
  for (CountingJob& j : mine) ASSERT_EQ(pool.SubmitJob(&j), noErr);
  UMemoryFaults::FailNext(1);
  CountingJob refused;
  ASSERT_EQ(pool.SubmitJob(&refused), noErr);  // answered on this thread
  EXPECT_EQ(pool.WaitForAllJobsDone(7), noErr);
  for (CountingJob& j : mine) EXPECT_EQ(j.mRuns.load(), 1);
  EXPECT_EQ(refused.mThread, GetCurrentThreadId());
  EXPECT_FALSE(otherDone.load());  // its job is still held
  held.mGate.SetEvent();
  other.join();
  EXPECT_TRUE(otherDone.load());
}

// ---------------------------------------------------------------- stress

namespace {
// A small deterministic generator for the test's data and batch sizes.
uint32_t NextValue(uint32_t* state) { return NextLcg(*state) >> 8; }

// Folds a row of values into one checksum, with enough work per job that
// jobs overlap on the workers.
class RowJob : public Job {
 public:
  void Process() override {
    ++mRuns;
    uint32_t h = 2166136261u;
    for (uint32_t v : *mRow) h = (h ^ v) * 16777619u;
    *mOut = h;
  }
  const std::vector<uint32_t>* mRow = nullptr;
  uint32_t* mOut = nullptr;
  std::atomic<int32_t> mRuns{0};
};

}  // namespace

TEST(BankQueueStress, ManyRoundsMatchInlineResults) {
  const int32_t kRounds = 40;
  const int32_t kMaxJobs = 100;
  uint32_t seed = 12345;
  std::vector<std::vector<uint32_t>> rows(kMaxJobs);
  for (auto& row : rows) {
    row.resize(64 + NextValue(&seed) % 256);
    for (uint32_t& v : row) v = NextValue(&seed);
  }
  std::vector<uint32_t> expected(kMaxJobs);
  for (int32_t i = 0; i < kMaxJobs; ++i) {
    RowJob inlineJob;
    inlineJob.mRow = &rows[size_t(i)];
    inlineJob.mOut = &expected[size_t(i)];
    inlineJob.Process();
  }

  for (uint32_t workers : {1u, 2u, 4u}) {
    USystemInfo::OverrideProcessorCount(workers);
    BankQueue pool;
    ASSERT_EQ(pool.GetWorkerCount(), int32_t(workers));
    uint32_t sizes = 777;
    int64_t total = 0;
    for (int32_t round = 0; round < kRounds; ++round) {
      int32_t n = 1 + int32_t(NextValue(&sizes) % kMaxJobs);
      std::vector<uint32_t> out(size_t(n), 0);
      std::unique_ptr<RowJob[]> jobs(new RowJob[size_t(n)]);
      for (int32_t i = 0; i < n; ++i) {
        jobs[i].mRow = &rows[size_t(i)];
        jobs[i].mOut = &out[size_t(i)];
      }
      // Half the rounds drive the pool directly, half through the guard.
      if (round % 2 == 0) {
        for (int32_t i = 0; i < n; ++i) ASSERT_EQ(pool.SubmitJob(&jobs[i]), noErr);
        ASSERT_EQ(pool.WaitForAllJobsDone(n), noErr);
      } else {
        StJobBatch batch(&pool);
        for (int32_t i = 0; i < n; ++i) batch.Run(jobs[i]);
        batch.WaitAll();
      }
      for (int32_t i = 0; i < n; ++i) {
        ASSERT_EQ(jobs[i].mRuns.load(), 1) << workers << " workers, round " << round << ", job " << i;
        ASSERT_EQ(out[size_t(i)], expected[size_t(i)]) << workers << " workers, round " << round;
      }
      total += n;
    }
    EXPECT_GT(total, 2000);
  }
}

TEST(BankQueueStress, DestroyedWhileBusyRunsEveryQueuedJobFirst) {
  for (uint32_t workers : {1u, 2u, 4u}) {
    USystemInfo::OverrideProcessorCount(workers);
    const int32_t kQueued = 200;
    std::unique_ptr<CountingJob[]> jobs(new CountingJob[kQueued]);
    std::unique_ptr<GateJob[]> gates(new GateJob[workers]);
    std::thread opener;
    {
      BankQueue pool;
      // Hold every worker, then queue jobs behind them.
      for (uint32_t i = 0; i < workers; ++i) {
        ASSERT_EQ(pool.SubmitJob(&gates[i]), noErr);
        gates[i].mEntered.Lock(true);
      }
      for (int32_t i = 0; i < kQueued; ++i) {
        ASSERT_EQ(pool.SubmitJob(&jobs[i]), noErr);
      }
      // Let the workers go only once the destructor has begun.
      opener = std::thread([&] {
        Sleep(50);
        for (uint32_t i = 0; i < workers; ++i) gates[i].mGate.SetEvent();
      });
    }  // the destructor returns only once every queued job has run
    opener.join();
    for (int32_t i = 0; i < kQueued; ++i) {
      ASSERT_EQ(jobs[i].mRuns.load(), 1) << workers << " workers, job " << i;
      EXPECT_NE(jobs[i].mThread, GetCurrentThreadId());
    }
    // Every worker thread has ended: nothing runs again.
    Sleep(20);
    for (int32_t i = 0; i < kQueued; ++i) EXPECT_EQ(jobs[i].mRuns.load(), 1);
  }
}

namespace {
// A job that throws once it has done its row.
class ThrowingRowJob : public RowJob {
 public:
  void Process() override {
    RowJob::Process();
    throw LException(paramErr);
  }
};

struct Rows {
  std::vector<std::vector<uint32_t>> values;
  std::vector<uint32_t> expected;
};

Rows MakeRows(int32_t count, uint32_t seed) {
  Rows r;
  r.values.resize(size_t(count));
  for (auto& row : r.values) {
    row.resize(16 + NextValue(&seed) % 128);
    for (uint32_t& v : row) v = NextValue(&seed);
  }
  r.expected.resize(size_t(count));
  for (int32_t i = 0; i < count; ++i) {
    RowJob job;
    job.mRow = &r.values[size_t(i)];
    job.mOut = &r.expected[size_t(i)];
    job.Process();
  }
  return r;
}

// One submitting thread's rounds on a shared pool: batches of random size,
// some with a throwing job, some with a refused submission, half through the
// pool's own calls and half through StJobBatch. Answers the failures found.
std::string SubmitRounds(BankQueue& pool, const Rows& rows, int32_t rounds, uint32_t seed) {
  const int32_t kMaxJobs = int32_t(rows.values.size());
  for (int32_t round = 0; round < rounds; ++round) {
    const int32_t n = 1 + int32_t(NextValue(&seed) % uint32_t(kMaxJobs));
    const int32_t thrower = NextValue(&seed) % 4 == 0 ? int32_t(NextValue(&seed) % uint32_t(n)) : -1;
    const int32_t refusedAt = NextValue(&seed) % 3 == 0 ? int32_t(NextValue(&seed) % uint32_t(n)) : -1;
    const bool guarded = round % 2 == 1;
    // The round's own records are never refused: an injected failure is for
    // the pool, whichever submitter's call meets it.
    std::vector<uint32_t> out;
    std::unique_ptr<RowJob[]> jobs;
    {
      StTestAllocations records;
      out.assign(size_t(n), 0);
      jobs.reset(new RowJob[size_t(n)]);
    }
    ThrowingRowJob throwing;
    bool caught = false;
    auto job = [&](int32_t i) -> RowJob& { return i == thrower ? throwing : jobs[i]; };
    for (int32_t i = 0; i < n; ++i) {
      job(i).mRow = &rows.values[size_t(i)];
      job(i).mOut = &out[size_t(i)];
    }
    try {
      StJobBatch batch(guarded ? &pool : nullptr);
      for (int32_t i = 0; i < n; ++i) {
        // Another thread may take the injected failure first: then a
        // submission of its own is refused instead, which is as good.
        if (i == refusedAt) UMemoryFaults::FailNext(1);
        if (guarded) {
          batch.Run(job(i));
        } else if (pool.SubmitJob(&job(i)) != noErr) {
          return "submission failed";
        }
      }
      if (guarded) {
        batch.WaitAll();
      } else {
        pool.WaitForAllJobsDone(n);
      }
    } catch (const LException& e) {
      if (e.GetErrorCode() != paramErr) return "wrong exception";
      caught = true;
    }
    if (caught != (thrower >= 0)) return "exception " + std::string(caught ? "without" : "lost");
    for (int32_t i = 0; i < n; ++i) {
      if (job(i).mRuns.load() != 1) return "round " + std::to_string(round) + ": a job ran " + std::to_string(job(i).mRuns.load()) + " times";
      if (out[size_t(i)] != rows.expected[size_t(i)]) return "round " + std::to_string(round) + ": result differs";
    }
  }
  return "";
}
}  // namespace

// Several threads submit to one pool at once, with refused submissions and
// jobs that throw; pools are made and destroyed between rounds while idle.
// Run by hand many times over (--gtest_repeat) to shake out rare orders.
TEST(BankQueueStress, SeveralSubmittersMatchInlineResults) {
  const Rows rows = MakeRows(64, 4242);
  const int32_t kSubmitters = 3;
  for (uint32_t workers : {1u, 2u, 4u}) {
    USystemInfo::OverrideProcessorCount(workers);
    for (int32_t life = 0; life < 3; ++life) {
      BankQueue pool;
      ASSERT_EQ(pool.GetWorkerCount(), int32_t(workers));
      std::string failures[kSubmitters];
      std::vector<std::thread> threads;
      for (int32_t t = 0; t < kSubmitters; ++t) {
        threads.emplace_back([&, t] {
          failures[t] = SubmitRounds(pool, rows, 12, uint32_t(1000 * workers + 10 * life + t));
        });
      }
      for (std::thread& t : threads) t.join();
      UMemoryFaults::Reset();
      for (int32_t t = 0; t < kSubmitters; ++t)
        EXPECT_EQ(failures[t], "") << workers << " workers, life " << life << ", thread " << t;
    }
    // Pools made and destroyed with nothing submitted.
    for (int32_t i = 0; i < 5; ++i) {
      BankQueue idle;
      EXPECT_EQ(idle.GetWorkerCount(), int32_t(workers));
    }
  }
}

// The pool's destructor can end it only from outside its workers and while
// every worker lives: a job asks on its worker, and a worker ended without
// its quit (as the system ends the threads of a process that is ending)
// makes a pool that can no longer be ended.
namespace {
// Waits (up to 10 s) until every worker of the pool sleeps.
bool AllWorkersAsleep(const BankQueue& pool) {
  for (int32_t i = 0; i < 10000; ++i) {
    if (pool.SleepingWorkers() == pool.GetWorkerCount()) return true;
    Sleep(1);
  }
  return false;
}

// Holds its worker until `needed` jobs of its kind have started (or 10 s
// have passed): all of them run at once only when that many workers run.
class MeetingJob : public Job {
 public:
  void Process() override {
    mArrived->fetch_add(1);
    const DWORD start = GetTickCount();
    while (mArrived->load() < mNeeded && GetTickCount() - start < 10000) SwitchToThread();
    mMet = mArrived->load() >= mNeeded;
  }
  std::atomic<int32_t>* mArrived = nullptr;
  int32_t mNeeded = 0;
  bool mMet = false;
};

// Hands the pool one MeetingJob for each of its `workers` workers, each
// submitted alone, and waits for them: whether all of them ran at once.
bool AllMeet(BankQueue& pool, uint32_t workers) {
  std::atomic<int32_t> arrived{0};
  std::vector<MeetingJob> jobs(workers);
  for (MeetingJob& j : jobs) {
    j.mArrived = &arrived;
    j.mNeeded = int32_t(workers);
    if (pool.SubmitJob(&j) != noErr) return false;
  }
  if (pool.WaitForAllJobsDone(int32_t(workers)) != noErr) return false;
  for (const MeetingJob& j : jobs)
    if (!j.mMet) return false;
  return true;
}

// Holds its worker until `needed` jobs of its kind have started and the
// release comes (or 10 s have passed).
class HeldJob : public Job {
 public:
  void Process() override {
    mArrived->fetch_add(1);
    const DWORD start = GetTickCount();
    while ((mArrived->load() < mNeeded || !mRelease->load()) && GetTickCount() - start < 10000) SwitchToThread();
    mMet = mArrived->load() >= mNeeded && mRelease->load();
  }
  std::atomic<int32_t>* mArrived = nullptr;
  std::atomic<bool>* mRelease = nullptr;
  int32_t mNeeded = 0;
  bool mMet = false;
};

// One call whose end comes while each of the pool's `workers` workers still
// runs a job of it: every look after a job of the call starts after its end.
// Its jobs are handed over together, or the first alone and then the others
// together. Answers how many looks ran out from the end of the call until
// every worker sleeps again, or -1 when the jobs did not all run at once or
// the workers did not fall asleep.
int32_t LooksAfterTheEndOfAHeldCall(BankQueue& pool, uint32_t workers, bool together) {
  std::atomic<int32_t> arrived{0};
  std::atomic<bool> release{false};
  std::vector<HeldJob> jobs(workers);
  std::vector<Job*> handed;
  for (HeldJob& j : jobs) {
    j.mArrived = &arrived;
    j.mRelease = &release;
    j.mNeeded = int32_t(workers);
    handed.push_back(&j);
  }
  int32_t submitted = 0;
  const int32_t first = together ? int32_t(workers) : 1;
  if (pool.SubmitJobs(handed.data(), first) == noErr) submitted += first;
  if (pool.SubmitJobs(handed.data() + first, int32_t(workers) - first) == noErr) submitted += int32_t(workers) - first;
  for (int32_t i = 0; i < 10000 && arrived.load() < int32_t(workers); ++i) Sleep(1);
  pool.EndOfCall();
  // Read once the end is set: a look that ran out before it counts there.
  const uint32_t looks = pool.LooksRunOut();
  release.store(true);
  if (pool.WaitForAllJobsDone(submitted) != noErr || submitted != int32_t(workers)) return -1;
  for (const HeldJob& j : jobs)
    if (!j.mMet) return -1;
  if (!AllWorkersAsleep(pool)) return -1;
  return int32_t(pool.LooksRunOut() - looks);
}
}  // namespace

// A submission wakes one sleeping worker, and a woken worker that leaves
// jobs behind wakes the next: a batch handed to a pool whose every worker
// sleeps still runs on all of them at once.
TEST(BankQueue, BatchForSleepingWorkersWakesThemAll) {
  for (uint32_t workers : {2u, 4u}) {
    USystemInfo::OverrideProcessorCount(workers);
    BankQueue pool;
    ASSERT_EQ(pool.GetWorkerCount(), int32_t(workers));
    for (int32_t round = 0; round < 3; ++round) {
      ASSERT_TRUE(AllWorkersAsleep(pool)) << workers << " workers, round " << round;
      EXPECT_TRUE(AllMeet(pool, workers)) << workers << " workers, round " << round;
    }
  }
}

namespace {
// The processors the calling thread may run on (set and put back).
DWORD_PTR ThreadProcessors() {
  DWORD_PTR process = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 0;
  const DWORD_PTR mine = SetThreadAffinityMask(GetCurrentThread(), process);
  if (mine != 0) SetThreadAffinityMask(GetCurrentThread(), mine);
  return mine;
}

// A MeetingJob that notes its thread and the processors it may run on.
class PlacedJob : public MeetingJob {
 public:
  void Process() override {
    mThread = GetCurrentThreadId();
    mProcessors = ThreadProcessors();
    MeetingJob::Process();
  }
  DWORD mThread = 0;
  DWORD_PTR mProcessors = 0;
};
}  // namespace

namespace {
// One PlacedJob on each of the pool's four workers at once: the jobs, or
// none when the pool did not run them.
std::vector<PlacedJob> RunOnEveryWorker(BankQueue& pool) {
  std::atomic<int32_t> arrived{0};
  std::vector<PlacedJob> jobs(4);
  for (PlacedJob& j : jobs) {
    j.mArrived = &arrived;
    j.mNeeded = 4;
    if (pool.SubmitJob(&j) != noErr) return {};
  }
  if (pool.WaitForAllJobsDone(4) != noErr) return {};
  return jobs;
}
}  // namespace

// Left to the system (the default), no worker of a pool keeps to a
// processor: each may run on every processor of the process; and a job
// handed to a pool whose workers all sleep runs on the lead.
TEST(BankQueue, WorkersKeepToNoProcessor) {
  DWORD_PTR allowed = 0, system = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &allowed, &system));
  BankQueue pool(4);
  ASSERT_EQ(pool.GetWorkerCount(), 4);

  std::vector<PlacedJob> jobs = RunOnEveryWorker(pool);
  ASSERT_EQ(jobs.size(), 4u);
  std::vector<DWORD> threads;
  for (const PlacedJob& j : jobs) {
    ASSERT_TRUE(j.mMet);
    EXPECT_EQ(j.mProcessors, allowed) << std::hex << j.mProcessors;
    threads.push_back(j.mThread);
  }
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(pool.WorkerProcessors(i), 0u) << i;

  DWORD lead = 0;
  for (int32_t round = 0; round < 3; ++round) {
    ASSERT_TRUE(AllWorkersAsleep(pool)) << "round " << round;
    CountingJob job;
    ASSERT_EQ(pool.SubmitJob(&job), noErr);
    ASSERT_EQ(pool.WaitForAllJobsDone(1), noErr);
    EXPECT_NE(std::find(threads.begin(), threads.end(), job.mThread), threads.end());
    if (round == 0) lead = job.mThread;
    EXPECT_EQ(job.mThread, lead) << "round " << round;
  }
}

namespace {
using USystemInfo::ProcessorLayout;

// A layout of `cores` cores of `threads` hardware threads each, numbered as
// the system numbers them (a core's threads next to each other), from
// processor `first` on, of efficiency class `efficiency`, added to `layout`.
void AddCores(ProcessorLayout* layout, int32_t cores, int32_t threads, int32_t first, uint8_t efficiency) {
  for (int32_t c = 0; c < cores; ++c) {
    USystemInfo::ProcessorCore& core = layout->cores[layout->coreCount++];
    core.processors = ((uint64_t(1) << threads) - 1) << (first + c * threads);
    core.efficiency = efficiency;
  }
}

ProcessorLayout Layout(uint64_t allowed) {
  ProcessorLayout layout;
  layout.allowed = allowed;
  return layout;
}

// The machines the pool meets: their layouts, the pool's size and, placed
// on cores, each worker's processors (the lead's first).
struct LayoutCase {
  const char* name;
  ProcessorLayout layout;
  int32_t workers;
  bool mp;
  uint64_t placed[4];
};

std::vector<LayoutCase> LayoutCases() {
  std::vector<LayoutCase> cases;
  auto add = [&cases](const char* name, const ProcessorLayout& layout, int32_t workers, bool mp,
                      std::vector<uint64_t> placed) {
    LayoutCase c{name, layout, workers, mp, {0, 0, 0, 0}};
    for (size_t i = 0; i < placed.size(); ++i) c.placed[i] = placed[i];
    cases.push_back(c);
  };
  ProcessorLayout smt = Layout(0xFF);  // 4 cores x 2 threads
  AddCores(&smt, 4, 2, 0, 0);
  add("4 cores x 2 threads", smt, 4, true, {0, 0xC, 0x30, 0xC0});
  ProcessorLayout hybrid = Layout(0xFFFFF);  // 6 fast cores x 2 threads, 8 slow cores
  AddCores(&hybrid, 6, 2, 0, 1);
  AddCores(&hybrid, 8, 1, 12, 0);
  add("6 fast x 2 + 8 slow", hybrid, 4, true, {0, 0xC, 0x30, 0xC0});
  ProcessorLayout slowFirst = Layout(0xFFFFF);  // the slow cores reported (and numbered) first
  AddCores(&slowFirst, 8, 1, 0, 0);
  AddCores(&slowFirst, 6, 2, 8, 1);
  add("8 slow + 6 fast x 2", slowFirst, 4, true, {0, 0xC00, 0x3000, 0xC000});
  ProcessorLayout twoFast = Layout(0xFFF);  // 2 fast cores x 2 threads, 8 slow cores
  AddCores(&twoFast, 2, 2, 0, 1);
  AddCores(&twoFast, 8, 1, 4, 0);
  add("2 fast x 2 + 8 slow", twoFast, 4, true, {0, 0x3, 0xC, 0x10});
  ProcessorLayout two = smt;  // limited to processors 0 and 2
  two.allowed = 0x5;
  add("4 x 2 limited to 2 cores", two, 2, true, {0, 0x4});
  ProcessorLayout oneCore = smt;  // limited to one core's two threads
  oneCore.allowed = 0x30;
  add("4 x 2 limited to 1 core", oneCore, 2, true, {0, 0x30});
  ProcessorLayout hostKept = hybrid;  // a host keeps the first 4 fast cores
  hostKept.allowed = 0xFFFFF & ~uint64_t(0xFF);
  add("6 fast x 2 + 8 slow without 4 fast", hostKept, 4, true, {0, 0x300, 0xC00, 0x1000});
  ProcessorLayout one = smt;
  one.allowed = 0x80;
  add("4 x 2 limited to 1 processor", one, 1, false, {0});
  ProcessorLayout wide = Layout(0xFF);  // 8 cores of one thread
  AddCores(&wide, 8, 1, 0, 0);
  add("8 cores x 1 thread", wide, 4, true, {0, 0x2, 0x4, 0x8});
  return cases;
}

// The core of `layout` that holds every processor of `mask`, or -1.
int32_t CoreOf(const ProcessorLayout& layout, uint64_t mask) {
  for (int32_t c = 0; c < layout.coreCount; ++c)
    if ((layout.cores[c].processors & mask) == mask) return c;
  return -1;
}
}  // namespace

// The pool's size follows the processors the process may use, not those of
// the machine: a host that limits the process to two gets two workers.
TEST(BankQueueLayouts, PoolSizeFollowsTheProcessesProcessors) {
  for (const LayoutCase& c : LayoutCases()) {
    USystemInfo::OverrideProcessorLayout(&c.layout);
    EXPECT_EQ(CountProcessors(), __builtin_popcountll(c.layout.allowed)) << c.name;
    EXPECT_EQ(BankQueue::IsMP(), c.mp) << c.name;
    BankQueue pool;
    EXPECT_EQ(pool.GetWorkerCount(), c.workers) << c.name;
    // Left to the system: no worker keeps to a processor.
    for (int32_t i = 0; i < c.workers; ++i) EXPECT_EQ(pool.WorkerProcessors(i), 0u) << c.name << ", worker " << i;
  }
}

// A process whose threads span processor groups gets no affinity mask from
// the system: its pool is sized as for the whole system (at most four
// workers), not one worker, and placed on cores no worker keeps to a
// processor.
TEST(BankQueueLayouts, AProcessWithoutAnAffinityMaskGetsThePoolOfTheSystem) {
  ProcessorLayout spanning = Layout(0);  // the calling thread's group: 32 cores x 2 threads
  AddCores(&spanning, 32, 2, 0, 0);
  USystemInfo::OverrideProcessorLayout(&spanning);
  const struct {
    uint32_t system;
    int32_t workers;
    bool mp;
  } cases[] = {{128, 4, true}, {3, 3, true}, {1, 1, false}};
  for (const auto& c : cases) {
    USystemInfo::OverrideProcessorCount(c.system);
    EXPECT_EQ(CountProcessors(), int32_t(c.system)) << c.system;
    EXPECT_EQ(BankQueue::IsMP(), c.mp) << c.system;
    BankQueue pool;
    EXPECT_EQ(pool.GetWorkerCount(), c.workers) << c.system;
  }
  uint64_t masks[4] = {9, 9, 9, 9};
  EXPECT_EQ(PlanWorkerProcessors(spanning, 4, masks), 0);
  for (uint64_t mask : masks) EXPECT_EQ(mask, 0u);
  // This machine's processors, as the system reports them.
  USystemInfo::OverrideProcessorCount(0);
  EXPECT_EQ(CountProcessors(), int32_t(USystemInfo::ProcessorCount()));
  BankQueue pool;
  EXPECT_EQ(pool.GetWorkerCount(), std::min(int32_t(USystemInfo::ProcessorCount()), 4));
}

// Placed on cores: one worker a core, never two on one core's hardware
// threads, never on a slow core while a fast one is left, only on the
// process's processors; the lead keeps to none.
TEST(BankQueueLayouts, PlacementOnCores) {
  for (const LayoutCase& c : LayoutCases()) {
    uint64_t masks[4] = {9, 9, 9, 9};
    const int32_t placed = PlanWorkerProcessors(c.layout, c.workers, masks);
    EXPECT_EQ(placed, c.workers - 1) << c.name;
    uint64_t used = 0;
    std::vector<int32_t> cores;
    uint8_t slowest = 255;
    for (int32_t i = 0; i < c.workers; ++i) {
      EXPECT_EQ(masks[i], c.placed[i]) << c.name << ", worker " << i << std::hex << ": " << masks[i];
      if (i == 0) continue;
      EXPECT_EQ(masks[i] & ~c.layout.allowed, 0u) << c.name << ", worker " << i;
      const int32_t core = CoreOf(c.layout, masks[i]);
      ASSERT_GE(core, 0) << c.name << ", worker " << i << " spans cores";
      EXPECT_EQ(std::count(cores.begin(), cores.end(), core), 0) << c.name << ", worker " << i << " shares a core";
      cores.push_back(core);
      used |= c.layout.cores[core].processors;
      slowest = std::min(slowest, c.layout.cores[core].efficiency);
    }
    // No usable core faster than a worker's is left free but the one kept
    // for the lead and the calling thread.
    int32_t fasterFree = 0;
    for (int32_t k = 0; k < c.layout.coreCount; ++k) {
      const USystemInfo::ProcessorCore& core = c.layout.cores[k];
      if ((core.processors & c.layout.allowed) != 0 && (core.processors & used) == 0 && core.efficiency > slowest)
        ++fasterFree;
    }
    EXPECT_LE(fasterFree, 1) << c.name;

    // A pool placed on cores sets its workers so (the system refuses the
    // processors this machine lacks; the pool answers what it set).
    USystemInfo::OverrideProcessorLayout(&c.layout);
    BankQueue pool(c.workers, WorkerPlacement::kCores);
    ASSERT_EQ(pool.GetWorkerCount(), c.workers) << c.name;
    for (int32_t i = 0; i < c.workers; ++i) EXPECT_EQ(pool.WorkerProcessors(i), c.placed[i]) << c.name << ", worker " << i;
  }
}

// On this machine's own layout, a pool placed on cores keeps each worker but
// the lead to the processors of a core of its own.
TEST(BankQueueLayouts, PlacedWorkersRunWhereThePlanSays) {
  const ProcessorLayout layout = USystemInfo::GetProcessorLayout();
  ASSERT_GT(layout.coreCount, 0);
  uint64_t all = 0;
  for (int32_t k = 0; k < layout.coreCount; ++k) all |= layout.cores[k].processors;
  DWORD_PTR allowed = 0, system = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &allowed, &system));
  EXPECT_EQ(layout.allowed, uint64_t(allowed));
  EXPECT_EQ(all & uint64_t(allowed), uint64_t(allowed));
  uint64_t masks[4] = {};
  PlanWorkerProcessors(layout, 4, masks);
  BankQueue pool(4, WorkerPlacement::kCores);
  ASSERT_EQ(pool.GetWorkerCount(), 4);
  std::vector<PlacedJob> jobs = RunOnEveryWorker(pool);
  ASSERT_EQ(jobs.size(), 4u);
  std::vector<uint64_t> seen, wanted;
  for (const PlacedJob& j : jobs) seen.push_back(j.mProcessors == allowed ? 0 : uint64_t(j.mProcessors));
  for (uint64_t m : masks) wanted.push_back(m == uint64_t(allowed) ? 0 : m);
  std::sort(seen.begin(), seen.end());
  std::sort(wanted.begin(), wanted.end());
  EXPECT_EQ(seen, wanted);
}

// Rest: the workers stop looking for work and sleep at once. Counted, not
// timed: a worker that looked for its whole looking time is counted, and
// after a rest none is.
TEST(BankQueue, RestedWorkersSleepWithoutLookingOn) {
  for (uint32_t workers : {1u, 2u, 4u}) {
    USystemInfo::OverrideProcessorCount(workers);
    BankQueue pool;
    for (int32_t round = 0; round < 20; ++round) {
      CountingJob jobs[8];
      {
        StJobBatch batch(&pool);
        for (CountingJob& j : jobs) batch.Run(j);
        batch.WaitAll();
      }
      pool.Rest();
      const uint32_t looks = pool.LooksRunOut();
      ASSERT_TRUE(AllWorkersAsleep(pool)) << workers << " workers, round " << round;
      EXPECT_EQ(pool.LooksRunOut(), looks) << workers << " workers, round " << round;
    }
    // Without a rest the workers look for their whole time before they sleep.
    CountingJob job;
    ASSERT_EQ(pool.SubmitJob(&job), noErr);
    ASSERT_EQ(pool.WaitForAllJobsDone(1), noErr);
    ASSERT_TRUE(AllWorkersAsleep(pool));
    EXPECT_GE(pool.LooksRunOut(), 1u) << workers << " workers";
  }
}

// Every taker looks as long as the lead when the queue is told so (the
// calls of an export, which come close): with a lead's look of ages and the
// others' of a tick, both takers look at once; else the other sleeps.
TEST(Queue, EveryTakerLooksAsLongAsTheLeadWhereToldSo) {
  auto reach = [](const std::function<bool()>& done) {
    for (int32_t i = 0; i < 10000 && !done(); ++i) Sleep(1);
    return done();
  };
  for (bool all : {false, true}) {
    // Left to the end of the process should a taker not end (reported).
    struct Shared {
      Queue q{1, QueueWakes::kOne, UINT64_MAX / 2};
      JobNode quits[2];
    };
    Shared* shared = new Shared;
    Queue& q = shared->q;
    for (JobNode& quit : shared->quits) {
      quit.kept = true;
      quit.command = kJobCommandQuit;
    }
    q.SetAllLookLong(all);
    EXPECT_EQ(q.AllLookLong(), all);
    std::atomic<int32_t> ended{0};
    auto take = [shared, &ended](bool lead) {
      while (shared->q.Take(true, lead)->command != kJobCommandQuit) {
      }
      ended.fetch_add(1);
    };
    std::thread other(take, false), lead(take, true);
    if (all) {
      EXPECT_TRUE(reach([&] { return q.Lookers() == 2; })) << "a taker but the lead slept";
      EXPECT_EQ(q.Sleepers(), 0);
      EXPECT_EQ(q.LooksRunOut(), 0u);
    } else {
      EXPECT_TRUE(reach([&] { return q.Lookers() == 1 && q.Sleepers() == 1; }));
      EXPECT_GE(q.LooksRunOut(), 1u);
    }
    q.Push(&shared->quits[0]);
    q.Push(&shared->quits[1]);
    if (!reach([&] { return ended.load() == 2; })) {
      ADD_FAILURE() << "a taker did not end";
      other.detach();
      lead.detach();
      continue;
    }
    other.join();
    lead.join();
    delete shared;
  }
}

// The end of a call: calls that come apart (every call counts as apart
// when no gap is close enough) end with the pool at rest, the workers
// asleep at once without a look counted, as Rest; calls that come close
// (every gap close enough) leave the pool out of rest and as many workers as
// the call's first hand-over had jobs (the lead as any other) looking for
// the rest of their looking time, after which they sleep (one look counted
// each); the first call after none comes apart. The end comes while every
// worker still runs a job of the call, so that each look counted comes
// after it.
TEST(BankQueue, TheEndOfACallRestsTheWorkersUnlessCallsComeClose) {
  for (uint32_t workers : {1u, 2u, 4u}) {
    USystemInfo::OverrideProcessorCount(workers);
    for (bool close : {false, true}) {
      for (bool together : {true, false}) {
        BankQueue pool;
        ASSERT_EQ(pool.GetWorkerCount(), int32_t(workers));
        pool.SetCloseCallTicks(close ? UINT64_MAX : 0);
        for (int32_t call = 0; call < 6; ++call) {
          const bool lingers = close && call > 0;
          const int32_t lookers = together ? int32_t(workers) : 1;
          EXPECT_EQ(LooksAfterTheEndOfAHeldCall(pool, workers, together), lingers ? lookers : 0)
              << workers << " workers, call " << call << (close ? ", close" : ", apart")
              << (together ? ", one hand-over" : ", a first job alone");
          EXPECT_EQ(pool.CallsComeClose(), lingers) << workers << " workers, call " << call;
          EXPECT_EQ(pool.WorkersLookLong(), lingers) << workers << " workers, call " << call;
          EXPECT_EQ(pool.Resting(), !lingers) << workers << " workers, call " << call;
        }
      }
    }
  }
}

// The end of a call that came close leaves the workers looking only for as
// long as the next call could come and still count as close: the pool's
// rest time is that long after the end (the queue's looks end there, see
// Queue.ALookEndsAtTheRestTimeUntilTheNextPush), never past the counter's
// end; the next submission clears it. Apart calls set none.
TEST(BankQueue, AfterACloseCallTheWorkersLookOnlyAsLongAsTheNextCouldComeClose) {
  USystemInfo::OverrideProcessorCount(2);
  BankQueue pool;
  auto call = [&pool] {
    CountingJob jobs[4];
    StJobBatch batch(&pool);
    for (CountingJob& j : jobs) batch.Run(j);
    batch.WaitAll();
  };
  pool.SetCloseCallTicks(UINT64_MAX);
  call();
  pool.EndOfCall();  // the first call comes apart: a rest
  EXPECT_TRUE(pool.Resting());
  EXPECT_EQ(pool.RestTime(), 0u);
  const uint64_t lingers[] = {0, 12345, 4000000};
  for (const uint64_t ticks : lingers) {
    call();
    ASSERT_TRUE(pool.CallsComeClose()) << ticks;
    EXPECT_EQ(pool.RestTime(), 0u) << ticks;
    pool.SetCloseCallTicks(ticks);
    const uint64_t before = __rdtsc();
    pool.EndOfCall();
    const uint64_t after = __rdtsc();
    EXPECT_FALSE(pool.Resting()) << ticks;
    EXPECT_GE(pool.RestTime(), before + ticks) << ticks;
    EXPECT_LE(pool.RestTime(), after + ticks) << ticks;
    ASSERT_TRUE(AllWorkersAsleep(pool)) << ticks;
    pool.SetCloseCallTicks(UINT64_MAX);
  }
  call();
  ASSERT_TRUE(pool.CallsComeClose());
  pool.EndOfCall();
  EXPECT_EQ(pool.RestTime(), UINT64_MAX);
  ASSERT_TRUE(AllWorkersAsleep(pool));
  call();
  EXPECT_EQ(pool.RestTime(), 0u);
}

// Single jobs and small batches sent just as workers fall asleep or wake
// (no pause, short pauses, pauses past the workers' looking) are all run and
// answered: no wake is lost between a push and a worker going to sleep.
// Sixty rounds a pool; on a machine so loaded that each pause and wait takes
// a good part of a second (as beside busy loops at a low priority), a pool's
// rounds stop once 25 s have gone, after twenty at least.
TEST(BankQueueStress, NoWakeIsLostAroundSleep) {
  for (uint32_t workers : {1u, 2u, 4u}) {
    USystemInfo::OverrideProcessorCount(workers);
    BankQueue pool;
    uint32_t seed = 11 * workers;
    const ULONGLONG began = GetTickCount64();
    int32_t round = 0;
    for (; round < 60 && (round < 20 || GetTickCount64() - began < 25000); ++round) {
      const uint32_t pick = NextValue(&seed);
      if (pick % 4 == 1) Sleep(1);
      if (pick % 4 == 2) Sleep(1 + pick / 4 % 4);
      if (pick % 8 == 3) {
        ASSERT_TRUE(AllWorkersAsleep(pool));
      }
      const int32_t n = 1 + int32_t(pick / 16 % 6);
      CountingJob jobs[6];
      for (int32_t i = 0; i < n; ++i) ASSERT_EQ(pool.SubmitJob(&jobs[i]), noErr);
      ASSERT_EQ(pool.WaitForAllJobsDone(n), noErr);
      for (int32_t i = 0; i < n; ++i) EXPECT_EQ(jobs[i].mRuns.load(), 1);
    }
    std::printf("[ pool ] %u workers: %d rounds in %llu ms\n", workers, round,
                static_cast<unsigned long long>(GetTickCount64() - began));
  }
}

TEST(BankQueue, CanEndOnlyFromOutsideItsWorkersWhileEveryWorkerLives) {
  USystemInfo::OverrideProcessorCount(2);
  // Never destroyed: once a worker is gone its destructor would wait for ever.
  BankQueue* pool = new BankQueue;
  ASSERT_EQ(pool->GetWorkerCount(), 2);
  EXPECT_TRUE(pool->CanEnd());
  struct Ask : Job {
    explicit Ask(BankQueue* pool) : pool(pool) {}
    void Process() override {
      thread = GetCurrentThreadId();
      canEnd = pool->CanEnd();
    }
    BankQueue* pool;
    DWORD thread = 0;
    bool canEnd = true;
  } ask(pool);
  ASSERT_EQ(pool->SubmitJob(&ask), noErr);
  ASSERT_EQ(pool->WaitForAllJobsDone(1), noErr);
  ASSERT_NE(ask.thread, GetCurrentThreadId());
  EXPECT_FALSE(ask.canEnd);
  EXPECT_TRUE(pool->CanEnd());

  // The workers asleep, out of their jobs and looks: waited for, not assumed
  // after a while (a busy machine may not have run them yet).
  ASSERT_TRUE(AllWorkersAsleep(*pool));
  HANDLE worker = OpenThread(THREAD_TERMINATE | SYNCHRONIZE, FALSE, ask.thread);
  ASSERT_NE(worker, nullptr);
  ASSERT_TRUE(TerminateThread(worker, 0));
  ASSERT_EQ(WaitForSingleObject(worker, 5000), WAIT_OBJECT_0);
  CloseHandle(worker);
  EXPECT_FALSE(pool->CanEnd());
}
