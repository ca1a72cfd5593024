#include "BankQueue.h"

#include <intrin.h>
#include <process.h>

#include <algorithm>
#include <new>

#include "LException.h"
#include "SystemInfo.h"
#include "UMemoryFaults.h"
#include "UMessageBox.h"
#include "XThreadValue.h"

namespace {
const int32_t kMaxWorkers = 4;
std::atomic<const BankQueue::Seams*> gSeams{nullptr};
// Line numbers that the error box names for each failing call.
enum { kBeginLine = 236, kEndLine = 274 };

void Consume(JobNode* answer, std::exception_ptr* fault) {
  if (answer->fault && !*fault) *fault = answer->fault;
  answer->fault = nullptr;
  if (!answer->kept) delete answer;
}
}  // namespace

// ---------------------------------------------------------------- Queue

Queue::Queue(uint64_t spinTicks, QueueWakes wakes, uint64_t leadSpinTicks)
    : mSpinTicks(spinTicks),
      mLeadSpinTicks(leadSpinTicks != 0 ? leadSpinTicks : spinTicks),
      mWakes(wakes),
      mListBusy(false),
      mHead(nullptr),
      mPushes(0),
      mRest(0),
      mLeadAsleep(false),
      mSleepers(0),
      mWoken(0) {
  InitializeSRWLock(&mSleepLock);
  InitializeConditionVariable(&mPushed);
  InitializeConditionVariable(&mLeadPushed);
}

Queue::~Queue() {
  WithLock([this] {
    while (mHead != nullptr) {
      JobNode* next = mHead->next;
      if (!mHead->kept) delete mHead;
      mHead = next;
    }
  });
}

OSErr Queue::Submit(int32_t command, Job* job) {
  JobNode* node = new (std::nothrow) JobNode;
  if (node == nullptr) return memFullErr;
  node->command = command;
  node->job = job;
  node->owner = GetCurrentThreadId();
  Push(node);
  return noErr;
}

OSErr Queue::Wait(int32_t* command, Job** job) {
  JobNode* node = Take(true);
  if (command != nullptr) *command = node->command;
  if (job != nullptr) *job = node->job;
  if (!node->kept) delete node;
  return noErr;
}

void Queue::LockList() {
  for (;;) {
    if (!mListBusy.exchange(true, std::memory_order_acquire)) return;
    for (int32_t spins = 0; mListBusy.load(std::memory_order_relaxed); ++spins) {
      // The holder may have lost its processor: let it run.
      if (spins >= 64) {
        SwitchToThread();
        spins = 0;
      }
      _mm_pause();
    }
  }
}

void Queue::PushChain(JobNode* first, JobNode* last) {
  LockList();
  last->next = mHead;
  mHead = first;
  UnlockList();
  if ((mRest.load(std::memory_order_relaxed) & kResting) != 0) mRest.fetch_and(~kResting);
  if (mRestAt.load(std::memory_order_relaxed) != 0) mRestAt.store(0);
  // Whether a taker looks, seen before the push shows: one that looks now
  // takes the nodes (as it sees the push, or from the list as it stops
  // looking) and wakes sleepers for those it leaves. Seen after, the looker
  // may already have stopped to take them, and a sleeper would be woken
  // for nothing.
  const bool looked = mWakes == QueueWakes::kOne && LookerAwake();
  mPushes.fetch_add(1);
  WakeSleepers(looked);
}

void Queue::WakeSleepers(bool looked) {
  // A thread about to sleep counts itself before it looks at the list for
  // the last time, so either it sees the new node or this sees it. Taking the
  // sleep lock waits until it is really asleep.
  if (mSleepers.load() == 0) return;
  if (mWakes == QueueWakes::kAll) {
    AcquireSRWLockExclusive(&mSleepLock);
    ReleaseSRWLockExclusive(&mSleepLock);
    WakeAllConditionVariable(&mPushed);
    WakeAllConditionVariable(&mLeadPushed);
    return;
  }
  // A taker looking for work now finds this node and wakes a sleeper for
  // each node it leaves behind; so does a taker woken before and not yet
  // back.
  if (looked || LookerAwake() || mWoken.load() > 0) return;
  AcquireSRWLockExclusive(&mSleepLock);
  const bool wake = mWoken.load() == 0 && mSleepers.load() > 0;
  if (wake) mWoken.store(1);
  CONDITION_VARIABLE* const next = NextToWake(wake ? 1 : 0);
  ReleaseSRWLockExclusive(&mSleepLock);
  WakeTakers(next, wake ? 1 : 0);
}

void Queue::WakeTakers(CONDITION_VARIABLE* first, int32_t n) {
  if (n <= 0) return;
  mWakesSent.fetch_add(uint32_t(n), std::memory_order_relaxed);
  // All at once: a worker kept to an idle processor takes a while to wake.
  for (int32_t i = 0; i < n; ++i) WakeConditionVariable(i == 0 ? first : &mPushed);
}

bool Queue::LookerAwake() const {
  if (mLooking.load() <= 0) return false;
  // A stamp ahead of this processor's counter is fresh too.
  const uint64_t at = mLookedAt.load(std::memory_order_relaxed), now = __rdtsc();
  return at >= now || now - at < mLiveLookTicks.load(std::memory_order_relaxed);
}

int32_t Queue::PassWakeOn() {
  if (mWakes != QueueWakes::kOne) return 0;
  // The sleepers not woken yet; the takers woken and on their way, and those
  // looking now, take as many of the nodes left.
  const int32_t woken = mWoken.load();
  const int32_t sleepers = mSleepers.load() - woken;
  int32_t left = -woken - (LookerAwake() ? mLooking.load() : 0);
  LockList();
  for (const JobNode* node = mHead; node != nullptr && left < sleepers; node = node->next) ++left;
  UnlockList();
  if (left <= 0) return 0;
  mWoken.fetch_add(left);
  return left;
}

void Queue::WakeForNodesLeft() {
  if (mWakes != QueueWakes::kOne || mSleepers.load() == 0) return;
  AcquireSRWLockExclusive(&mSleepLock);
  const int32_t passOn = PassWakeOn();
  CONDITION_VARIABLE* const next = NextToWake(passOn);
  ReleaseSRWLockExclusive(&mSleepLock);
  WakeTakers(next, passOn);
}

template <typename Match>
JobNode* Queue::Unlink(Match& match, int32_t most) {
  JobNode* first = nullptr;
  JobNode** tail = &first;
  LockList();
  for (JobNode** link = &mHead; *link != nullptr && most > 0;) {
    JobNode* node = *link;
    if (!match(node)) {
      link = &node->next;
      continue;
    }
    *link = node->next;
    *tail = node;
    tail = &node->next;
    --most;
  }
  UnlockList();
  *tail = nullptr;
  return first;
}

template <typename Match>
JobNode* Queue::TakeFirst(Match match, int32_t most, bool wait, bool lead, const std::atomic<int32_t>* count) {
  const auto waits = [count] { return count == nullptr || count->load() > 0; };
  uint32_t seen = mPushes.load();
  if (JobNode* nodes = Unlink(match, most)) return nodes;
  if (!wait) return nullptr;
  // A taker looks for the next push for a while before it sleeps; after a
  // wake for nothing, only where it may look on (below).
  for (bool look = true;; look = mWakes == QueueWakes::kOne && mAllLookLong.load(std::memory_order_relaxed)) {
    while (look && SpinFor(seen, lead)) {
      seen = mPushes.load();
      if (JobNode* nodes = Unlink(match, most)) {
        // The push left the waking to the takers looking.
        WakeForNodesLeft();
        return nodes;
      }
    }
    AcquireSRWLockExclusive(&mSleepLock);
    mSleepers.fetch_add(1);
    if (lead) mLeadAsleep.store(true);
    JobNode* nodes = Unlink(match, most);
    if (nodes == nullptr && waits()) {
      mTimesAsleep.fetch_add(1);
      SleepConditionVariableSRW(lead ? &mLeadPushed : &mPushed, &mSleepLock, INFINITE, 0);
      // Woken (or not, spuriously): back.
      CameBack();
      seen = mPushes.load();
      nodes = Unlink(match, most);
    }
    if (lead) mLeadAsleep.store(false);
    mSleepers.fetch_sub(1);
    if (nodes == nullptr) {
      // Woken with nothing to take: a thread that came first took what was
      // pushed, or the push was another taker's. Where any taker takes any
      // pair (the workers) and every taker looks long (a call that came
      // close: wall time first), the wake is paid and pushes come in runs
      // (the batches of a call): the taker looks for the next as after
      // work, and a rest ends that look as any other. Where calls come
      // apart (processor time first), that look would cost processor time
      // on every call for a wake saved now and then: it sleeps again at
      // once, as where each taker waits for pairs of its own (the answers),
      // for whom another's pair says nothing of its own.
      ReleaseSRWLockExclusive(&mSleepLock);
      if (!waits()) return nullptr;
      continue;
    }
    const int32_t passOn = PassWakeOn();
    CONDITION_VARIABLE* const next = NextToWake(passOn);
    ReleaseSRWLockExclusive(&mSleepLock);
    WakeTakers(next, passOn);
    return nodes;
  }
}

JobNode* Queue::Take(bool wait, bool lead) {
  return TakeFirst([](const JobNode*) { return true; }, 1, wait, lead);
}

JobNode* Queue::TakeRun() {
  // Only the newest node: the order of the stack is kept.
  bool newest = true;
  return TakeFirst(
      [&newest](const JobNode* node) {
        const bool take = newest && node->command == kJobCommandRun;
        newest = false;
        return take;
      },
      1, false);
}

JobNode* Queue::TakeFor(DWORD owner, int32_t most, bool wait) {
  return TakeFirst([owner](const JobNode* node) { return node->owner == owner; }, most, wait);
}

JobNode* Queue::TakeNode(const JobNode* wanted) {
  return TakeFirst([wanted](const JobNode* node) { return node == wanted; }, 1, true);
}

JobNode* Queue::TakeForWhile(DWORD owner, int32_t most, const std::atomic<int32_t>& count) {
  return TakeFirst([owner](const JobNode* node) { return node->owner == owner; }, most, true, false, &count);
}

void Queue::WakeAll() {
  // A sleeper that read the count before it fell asleep holds the lock
  // until it sleeps.
  AcquireSRWLockExclusive(&mSleepLock);
  ReleaseSRWLockExclusive(&mSleepLock);
  WakeAllConditionVariable(&mPushed);
  WakeAllConditionVariable(&mLeadPushed);
}

bool Queue::SpinFor(uint32_t seen, bool lead) {
  const uint64_t start = __rdtsc();
  const uint64_t spinTicks = lead || mAllLookLong.load(std::memory_order_relaxed) ? mLeadSpinTicks : mSpinTicks;
  bool onAtRest = false;  // one of the lookers a rest time leaves
  mLookedAt.store(start, std::memory_order_relaxed);
  mLooking.fetch_add(1);
  struct StLooking {
    std::atomic<int32_t>& looking;
    ~StLooking() { looking.fetch_sub(1); }
  } looking{mLooking};
  for (int32_t looks = 0; mPushes.load(std::memory_order_acquire) == seen; ++looks) {
    uint32_t rest = mRest.load(std::memory_order_relaxed);
    if ((rest & kResting) != 0) return false;
    const uint64_t now = __rdtsc();
    const uint64_t restAt = mRestAt.load(std::memory_order_relaxed);
    if (restAt != 0) {
      if (now >= restAt) return false;
      // One of the lookers the rest time leaves, or none.
      for (int32_t left = mRestLookers.load(); !onAtRest;) {
        if (left <= 0) return false;
        onAtRest = mRestLookers.compare_exchange_weak(left, left - 1);
      }
    }
    // A counter behind the start (the thread moved to a processor whose
    // counter lags) is no time gone, not a wrapped age.
    if (now > start && now - start > spinTicks) {
      // Counted unless a rest came meanwhile.
      while ((rest & kResting) == 0 && !mRest.compare_exchange_weak(rest, rest + 2)) {
      }
      return false;
    }
    // A few quick looks, then one look per turn of the processor given to
    // any other thread that wants it: a woken worker may have been put on
    // this thread's processor, and a looker that kept it would hold that
    // worker (or, while it waits for answers, the worker it waits for) off.
    if (looks < 16) {
      _mm_pause();
    } else {
      SwitchToThread();
      // Back on a processor: seen looking, a push leaves the waking to
      // this taker.
      mLookedAt.store(__rdtsc(), std::memory_order_relaxed);
    }
  }
  return true;
}

// ---------------------------------------------------------------- Task

Task::Task() : mThread(nullptr), mThreadId(0), mPool(nullptr), mLead(false), mProcessors(0) { mQuit.kept = true; }

Task::~Task() { End(); }

OSErr Task::Begin(BankQueue* pool) {
  mPool = pool;
  uintptr_t thread = 0;
  if (UMemoryFaults::ShouldFail(UMemoryFaults::kSystemObjects)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);  // no room for the thread's stack
  } else {
    thread = _beginthreadex(nullptr, 0, &Task::Function, this, 0, &mThreadId);
  }
  if (thread == 0) {
    PostAPIErrorMessage(GetLastError(), "MultiProcessor", kBeginLine);
    return memFullErr;
  }
  mThread = reinterpret_cast<HANDLE>(thread);
  // Its notices are for the caller whose job it runs (UMessageBox.h).
  HeldNotices::AddPoolWorker(DWORD(mThreadId));
  return noErr;
}

OSErr Task::End() {
  if (mThread != nullptr) {
    WaitForSingleObject(mThread, INFINITE);
    if (!CloseHandle(mThread)) PostAPIErrorMessage(GetLastError(), "MultiProcessor", kEndLine);
    HeldNotices::RemovePoolWorker(DWORD(mThreadId));
    mThread = nullptr;
    mThreadId = 0;
  }
  mPool = nullptr;
  return noErr;
}

unsigned __stdcall Task::Function(void* arg) {
  Task* task = static_cast<Task*>(arg);
  BankQueue* pool = task->mPool;
  if (pool == nullptr) return unsigned(int32_t(paramErr));
  if (task->mProcessors != 0) SetThreadAffinityMask(GetCurrentThread(), DWORD_PTR(task->mProcessors));
  if (const BankQueue::Seams* seams = gSeams.load()) {
    if (seams->starting != nullptr) seams->starting();
  }
  // The runtime's storage of the thread, before any job (see above).
  const bool ready = MakeThreadRuntimeStorage();
  // Left out, it is counted out before it stops counting as starting, so
  // that the count is settled once every worker has started.
  if (!ready) pool->mWorkerCount.fetch_sub(1);
  int32_t state = kStarting;
  if (!task->mState.compare_exchange_strong(state, ready ? kWorking : kLeftOut)) return noErr;  // told to end
  if (!ready) {
    // A wait without help sees that one worker fewer is left.
    pool->mDoneQueue.WakeAll();
    return unsigned(int32_t(memFullErr));
  }
  return unsigned(int32_t(pool->Process(task->mLead)));
}

// ---------------------------------------------------------------- BankQueue

int32_t CountProcessors() {
  uint32_t n = USystemInfo::UsableProcessorCount();
  return n > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(n);
}

WorkerPlacement DefaultWorkerPlacement() {
  char value[16] = {};
  const DWORD length = GetEnvironmentVariableA("VKX_WORKER_PLACEMENT", value, sizeof value);
  return length > 0 && length < sizeof value && lstrcmpiA(value, "cores") == 0 ? WorkerPlacement::kCores
                                                                                : WorkerPlacement::kSystem;
}

int32_t PlanWorkerProcessors(const USystemInfo::ProcessorLayout& layout, int32_t workers, uint64_t* masks) {
  workers = std::max(0, std::min(workers, kMaxWorkers));
  for (int32_t i = 0; i < workers; ++i) masks[i] = 0;
  // The cores the process may use, the fastest class first, each class in
  // the system's order.
  int32_t order[USystemInfo::ProcessorLayout::kMaxCores];
  int32_t usable = 0;
  const int32_t cores = std::max(0, std::min(layout.coreCount, USystemInfo::ProcessorLayout::kMaxCores));
  for (int32_t c = 0; c < cores; ++c)
    if ((layout.cores[c].processors & layout.allowed) != 0) order[usable++] = c;
  std::stable_sort(order, order + usable,
                   [&layout](int32_t a, int32_t b) { return layout.cores[a].efficiency > layout.cores[b].efficiency; });
  // Worker 0, the lead, keeps to none; the others take a core each, leaving
  // the first to the lead and the calling thread where that puts no worker
  // on a slower core.
  int32_t fastest = 0;
  while (fastest < usable && layout.cores[order[fastest]].efficiency == layout.cores[order[0]].efficiency) ++fastest;
  int32_t next = fastest >= workers ? 1 : 0;
  int32_t placed = 0;
  for (int32_t i = 1; i < workers && next < usable; ++i, ++next) {
    masks[i] = layout.cores[order[next]].processors & layout.allowed;
    ++placed;
  }
  return placed;
}

void BankQueue::SetSeams(const Seams* seams) { gSeams.store(seams); }

bool BankQueue::IsMP() { return CountProcessors() > 1; }

BankQueue::BankQueue() : BankQueue(CountProcessors()) {}

BankQueue::BankQueue(int32_t workers) : BankQueue(workers, DefaultWorkerPlacement()) {}

BankQueue::BankQueue(int32_t workers, WorkerPlacement placement)
    : mWorkerCount(0), mWorkers(nullptr), mTaskCount(0), mUnanswered(0) {
  int32_t wanted = std::max(0, std::min(workers, kMaxWorkers));
  mWorkers = new (std::nothrow) Task[size_t(wanted)];
  if (mWorkers == nullptr) return;
  mTaskCount = wanted;
  uint64_t processors[kMaxWorkers] = {};
  if (placement == WorkerPlacement::kCores) PlanWorkerProcessors(USystemInfo::GetProcessorLayout(), wanted, processors);
  // Only threads that really started take commands, so only they count;
  // the first of them leads.
  for (int32_t i = 0; i < mTaskCount; ++i) {
    const int32_t started = std::max(0, mWorkerCount.load());
    mWorkers[i].mLead = started == 0;
    mWorkers[i].mProcessors = processors[std::min(started, kMaxWorkers - 1)];
    if (mWorkers[i].Begin(this) == noErr) ++mWorkerCount;
  }
}

uint64_t BankQueue::WorkerProcessors(int32_t n) const {
  int32_t started = 0;
  for (int32_t i = 0; i < mTaskCount; ++i) {
    if (!mWorkers[i].IsRunning() || mWorkers[i].LeftOut()) continue;
    if (started++ == n) return mWorkers[i].mProcessors;
  }
  return 0;
}

BankQueue::~BankQueue() {
  // Every job submitted runs and is answered, whether or not its submitter
  // still waits for the answer.
  mDoneQueue.SleepWhile([this] { return mUnanswered.load() > 0; });
  // One quit at a time: the worker that takes it answers and ends before the
  // next quit is sent, so every working worker takes exactly one. A worker
  // still starting is told to end instead, and one left out has ended.
  const DWORD self = GetCurrentThreadId();
  for (int32_t i = 0; i < mTaskCount; ++i) {
    if (!mWorkers[i].IsRunning()) continue;
    int32_t state = Task::kStarting;
    if (mWorkers[i].mState.compare_exchange_strong(state, Task::kToldToEnd) || state != Task::kWorking) continue;
    JobNode& quit = mWorkers[i].mQuit;
    quit.command = kJobCommandQuit;
    quit.job = nullptr;
    quit.owner = self;
    mJobQueue.Push(&quit);
    mDoneQueue.TakeNode(&quit);
  }
  delete[] mWorkers;  // each task waits for its thread to end
  mWorkers = nullptr;
}

bool BankQueue::WorkersStarted() const {
  for (int32_t i = 0; i < mTaskCount; ++i)
    if (mWorkers[i].IsRunning() && mWorkers[i].mState.load() == Task::kStarting) return false;
  return true;
}

bool BankQueue::CanEnd() const {
  const DWORD self = GetCurrentThreadId();
  for (int32_t i = 0; i < mTaskCount; ++i) {
    const Task& task = mWorkers[i];
    if (!task.IsRunning() || task.LeftOut()) continue;
    if (task.mThreadId == self || WaitForSingleObject(task.mThread, 0) != WAIT_TIMEOUT) return false;
  }
  return true;
}

void BankQueue::EndOfCall() {
  const uint64_t now = __rdtsc();
  mCallEnded.store(now | 1, std::memory_order_relaxed);
  if (!mCallsClose.load(std::memory_order_relaxed)) {
    Rest();
    return;
  }
  // The workers look for the next call for as long as it could come and
  // still count as close, as many as this call's first hand-over had jobs.
  const uint64_t close = mCloseCallTicks.load(std::memory_order_relaxed);
  mJobQueue.RestAt(close > UINT64_MAX - now ? UINT64_MAX : now + close, mFirstBatch.load(std::memory_order_relaxed));
}

OSErr BankQueue::SubmitJob(Job* job) { return SubmitJobs(&job, 1); }

OSErr BankQueue::SubmitJobs(Job* const* jobs, int32_t n) {
  if (n <= 0) return noErr;
  // The first job of a call after the end of another: how close it came.
  if (mCallEnded.load(std::memory_order_relaxed) != 0) {
    const uint64_t ended = mCallEnded.exchange(0);
    if (ended != 0) {
      const bool close = __rdtsc() - ended < mCloseCallTicks.load(std::memory_order_relaxed);
      mCallsClose.store(close);
      mFirstBatch.store(n, std::memory_order_relaxed);
      // Back to back (an export): wall time first, every worker spans the
      // caller's stretches between batches; calls far apart: processor
      // time first, the lead alone does.
      mJobQueue.SetAllLookLong(close);
    }
  }
  const DWORD self = GetCurrentThreadId();
  // The chain: the last job first, down to the first job.
  JobNode* first = nullptr;
  JobNode* last = nullptr;
  int32_t chained = 0;
  int32_t i = n;
  if (mWorkerCount.load(std::memory_order_relaxed) > 0) {
    for (; i > 0; --i) {
      JobNode* node = new (std::nothrow) JobNode;
      if (node == nullptr) break;
      node->command = kJobCommandRun;
      node->job = jobs[i - 1];
      node->owner = self;
      if (last == nullptr) {
        first = node;
      } else {
        last->next = node;
      }
      last = node;
      ++chained;
    }
  }
  if (chained > 0) {
    mUnanswered.fetch_add(chained);
    mHandedOver.fetch_add(uint64_t(chained), std::memory_order_relaxed);
    mJobQueue.PushChain(first, last);
  }
  // Refused (no memory for their nodes, or no worker): the jobs left, first
  // to last, run now and are answered here, since the caller will wait for
  // their answers.
  for (int32_t k = 0; k < i; ++k) {
    std::exception_ptr fault;
    RunJob(jobs[k], &fault);
    AnswerInline(self, fault);
  }
  return noErr;
}

OSErr BankQueue::WaitForAllJobsDone(int32_t n) {
  std::exception_ptr fault;
  WaitForAnswers(n, false, &fault);
  if (fault) std::rethrow_exception(fault);
  return noErr;
}

OSErr BankQueue::HelpUntilAllJobsDone(int32_t n) {
  std::exception_ptr fault;
  WaitForAnswers(n, true, &fault);
  if (fault) std::rethrow_exception(fault);
  return noErr;
}

void BankQueue::WaitForAnswers(int32_t n, bool help, std::exception_ptr* fault) {
  const DWORD self = GetCurrentThreadId();
  // Refused submissions were answered on this thread when they ran.
  mDoneQueue.WithLock([&] {
    InlineAnswers* record = FindInline(self, false);
    if (record == nullptr) return;
    const int32_t taken = std::max(0, std::min(n, record->count));
    record->count -= taken;
    n -= taken;
    if (record->fault && !*fault) *fault = record->fault;
    record->fault = nullptr;
    if (record->count == 0) record->owner = 0;
  });
  while (n > 0) n -= WaitForJobDone(self, n, help, fault);
  // What the workers asked to tell, where nothing of the caller's keeps it.
  HeldNotices::ShowWhereFree();
}

int32_t BankQueue::WaitForJobDone(DWORD self, int32_t most, bool help, std::exception_ptr* fault) {
  // Without help, it waits while a worker is left to run the jobs; once none
  // is (each one left out), it helps.
  JobNode* answers = help || mWorkerCount.load() <= 0 ? mDoneQueue.TakeFor(self, most, false)
                                                      : mDoneQueue.TakeForWhile(self, most, mWorkerCount);
  while (answers == nullptr) {
    if (JobNode* work = mJobQueue.TakeRun()) {
      Serve(work);
      answers = mDoneQueue.TakeFor(self, most, false);
    } else {
      answers = mDoneQueue.TakeFor(self, most, true);
    }
  }
  int32_t taken = 0;
  while (answers != nullptr) {
    JobNode* next = answers->next;
    Consume(answers, fault);
    answers = next;
    ++taken;
  }
  return taken;
}

OSErr BankQueue::Process(bool lead) {
  for (;;) {
    JobNode* node = GetNextJob(lead);
    const bool quit = node->command == kJobCommandQuit;
    Serve(node);
    if (quit) return noErr;
  }
}

JobNode* BankQueue::GetNextJob(bool lead) { return mJobQueue.Take(true, lead); }

void BankQueue::Serve(JobNode* node) {
  if (node->command == kJobCommandRun) {
    // A notice the job asks for is its caller's to show.
    HeldNotices::ServeJobOf(node->owner);
    RunJob(node->job, &node->fault);
    HeldNotices::ServeJobOf(0);
  }
  SignalJobDone(node);
}

void BankQueue::SignalJobDone(JobNode* node) {
  const bool ran = node->command == kJobCommandRun;
  node->command = kJobCommandDone;
  node->job = nullptr;
  // Counted down before the answer is pushed: the push wakes a destructor
  // that waits for the count to reach zero.
  if (ran) mUnanswered.fetch_sub(1);
  mDoneQueue.Push(node);
}

void BankQueue::RunJob(Job* job, std::exception_ptr* fault) {
  if (job == nullptr) return;
  try {
    job->Process();
  } catch (...) {
    // A job must never end the worker thread (nor the process): keep the
    // first failure for the submitter's wait.
    if (!*fault) *fault = std::current_exception();
  }
}

void BankQueue::AnswerInline(DWORD self, std::exception_ptr fault) {
  for (;;) {
    bool kept = false;
    mDoneQueue.WithLock([&] {
      InlineAnswers* record = FindInline(self, true);
      if (record == nullptr) return;
      ++record->count;
      if (fault && !record->fault) record->fault = fault;
      kept = true;
    });
    if (kept) return;
    // Every record is held by another submitting thread, each of which frees
    // its own when it waits.
    SwitchToThread();
  }
}

BankQueue::InlineAnswers* BankQueue::FindInline(DWORD self, bool make) {
  InlineAnswers* free = nullptr;
  for (InlineAnswers& record : mInline) {
    if (record.owner == self) return &record;
    if (free == nullptr && record.owner == 0) free = &record;
  }
  if (!make || free == nullptr) return nullptr;
  free->owner = self;
  free->count = 0;
  free->fault = nullptr;
  return free;
}

// ---------------------------------------------------------------- StJobBatch

StJobBatch::~StJobBatch() {
  if (mPool == nullptr || mInFlight <= 0) return;
  try {
    // Nobody is left to receive what the jobs threw.
    std::exception_ptr ignored;
    mPool->WaitForAnswers(mInFlight, true, &ignored);
  } catch (...) {
  }
}

void StJobBatch::Run(Job& job) {
  Job* const one = &job;
  RunAll(&one, 1);
}

void StJobBatch::RunAll(Job* const* jobs, int32_t n) {
  if (mPool == nullptr) {
    for (int32_t i = 0; i < n; ++i) jobs[i]->Process();
    return;
  }
  if (n <= 0) return;
  mPool->SubmitJobs(jobs, n);
  mInFlight += n;
}

void StJobBatch::WaitAll() {
  if (mPool == nullptr) return;
  int32_t n = mInFlight;
  mInFlight = 0;
  mPool->HelpUntilAllJobsDone(n);
}
