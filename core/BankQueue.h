// The worker pool: up to four worker threads fed from a job queue, answering
// on a done queue. A caller submits all of its jobs, then waits for as many
// answers as it submitted, and only then reads the results and frees the jobs
// (StJobBatch does both and waits even when the caller leaves by an
// exception). Without a pool, jobs run on the calling thread.
//
// The queues hand work over in user space (a slim reader/writer lock and a
// condition variable): queuing, taking, answering and waiting make no kernel
// call unless a thread has to sleep, and a thread that has just finished
// looks for more work for a while before it sleeps (about half a
// millisecond; the lead a millisecond or two, so that one worker spans the
// longer stretches of a call's own work; every worker as long as the lead
// in a call that came close after the one before, as an export's do: there
// the wall time comes first, and each batch after such a stretch finds all
// of its workers awake), giving its processor to any other
// thread that wants it as it looks. The waking is left to the workers: a
// submission wakes no one while a worker looks for work (one seen looking a
// moment ago: a looker the system does not run is not waited for), and the
// worker that takes the first job wakes as many sleeping workers as jobs are
// left beyond the other lookers; with none looking it wakes one sleeping
// worker, the lead first, which does the same. So a batch costs its
// submitter one wake at most, and none while a worker looks: a thread woken
// under some systems takes its waker's processor, and the submitter's is
// the one the call waits on. A worker woken for jobs that others took
// before it came (the submitter works through its own batch too) looks for
// the next batch as after work in a call that came close (its wake is paid,
// and a call's batches come in runs), and sleeps again at once where calls
// come apart (there the look costs processor time on every call for a wake
// saved now and then: at 64 x 40 it was a third of the workers' time).
//
// Where the workers run: where the system puts them. A pool has as many
// workers as the process may use processors, up to four, and keeps none of
// them to a processor: a rule over processor numbers puts two workers on one
// core's hardware threads (numbered next to each other), on slow cores while
// fast ones are free, or on processors a host keeps its own threads to,
// where a worker kept there waits for the host's thread's turn to end. A
// placement derived from the layout the system reports (WorkerPlacement::
// kCores: one worker a core, the fastest cores first, within the process's
// processors) is kept for measuring it against the system's
// (BankQueue(workers, placement), VKX_WORKER_PLACEMENT=cores): it is no
// default, since it leaves a worker nowhere to go when another thread keeps
// its core busy.
//
// Rest: at the end of a call (EndOfCall, which the host calls as it ends)
// the workers that look for work stop looking and sleep at once, and those
// that finish a job before the next submission sleep without looking; the
// next submission wakes them as it wakes sleeping workers at any time. But
// where the calls come close together (the last one's first job came within
// kCloseCallTicks of the end of the call before, as when an editor exports,
// rendering frames back to back with nothing of its own between them), the
// end of a call leaves the workers looking until the next could still come
// close and no longer, as between the batches of a call, as many of them as
// the call's first hand-over had jobs (the next call's first batch, of the
// same effect, takes as many; a light call's few jobs keep the others from
// looking through every gap for as much processor time as its whole work):
// that batch finds them awake and costs no wake, where its wait for the
// wakes would come before all of its work (the export waits on its wall
// time); the gap is short by that rule, and so is the look. Calls that come
// further apart (an editor that does work of its own between frames, or
// plays them at its frame rate) would only have the workers look through the
// gap for nothing, so all of them rest at once.
//
// Each submitted job's node travels on as its answer, so answering never
// allocates, and each answer goes back to the thread that submitted the job.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <exception>

#include "Job.h"
#include "MacTypes.h"
#include "SystemInfo.h"

// Commands that travel with a job through the queues.
enum : int32_t {
  kJobCommandRun = 2,   // run the job that comes with it
  kJobCommandQuit = 3,  // the worker answers and ends its thread
  kJobCommandDone = 4,  // a worker's answer, one per command it took
};

// One (command, job) pair in a queue. A submitted job's node is its answer
// too: the worker that ran the job puts it on the done queue.
struct JobNode {
  int32_t command = 0;
  Job* job = nullptr;
  JobNode* next = nullptr;
  DWORD owner = 0;           // the thread that queued the pair and takes its answer
  bool kept = false;         // owned by the pool, never freed by a queue
  std::exception_ptr fault;  // what the job threw, carried to its submitter
};

// How long an idle worker looks for the next job before it sleeps, in
// time-stamp counter ticks (about half a millisecond): long enough to span
// the short gaps between the batches of a render call, so that a batch finds
// its workers awake (waking a sleeping thread costs tens of microseconds,
// and under some systems the waker's processor is taken by the thread it
// woke), and no longer: a worker looks through a longer stretch of the
// caller's own work for nothing but the one wake it saves, and the looking
// costs processor time wherever no other thread wants the processor. The
// looking yields the processor between looks, so it costs nothing that
// another thread wants.
const uint64_t kWorkerSpinTicks = 1000000;
// How long the lead looks (a millisecond or two): one worker spans the
// longer stretches of the caller's own work between batches (tables, copies,
// a filter's rows), so that the next batch costs its submitter no wake and
// the others are woken by the lead as it takes its first job.
const uint64_t kLeadSpinTicks = 4000000;
// How recently a taker must have looked for work for a push to leave the
// waking to it (a few tens of microseconds): a looker yields its processor
// between looks, and one that got no turn back since is not waited for.
const uint64_t kLiveLookTicks = 100000;
// How close the next call's first job must come to the end of the call
// before for the workers to look for it, and how long they look for it
// (about half a millisecond): where the host comes back at once.
const uint64_t kCloseCallTicks = 1000000;
// How long a submitter waiting for answers looks before it sleeps (a
// millisecond or two): it waits for jobs under way, and waking it costs as
// much as a job.
const uint64_t kWaiterSpinTicks = 4000000;

// How a queue wakes its sleeping takers when a pair comes: one of them, or
// none while a taker looks (a taker that takes a pair while more wait wakes
// one more for each), for queues whose takers take any pair; or all of
// them, for queues whose takers each wait for pairs of their own.
enum class QueueWakes { kOne, kAll };

// A blocking, thread-safe stack of (command, job) pairs: the most recently
// queued pair is taken first.
class Queue {
 public:
  // spinTicks: how long a taker that found nothing keeps looking before it
  // sleeps, in time-stamp counter ticks; leadSpinTicks: how long the lead
  // does (0: as long).
  explicit Queue(uint64_t spinTicks = kWorkerSpinTicks, QueueWakes wakes = QueueWakes::kOne,
                 uint64_t leadSpinTicks = 0);
  ~Queue();  // frees the nodes still queued (never their jobs)
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  // noErr, or memFullErr when no node could be allocated (nothing queued).
  OSErr Submit(int32_t command, Job* job);
  // Blocks until a pair is there and takes it; null out-pointers skip that
  // part of the pair.
  OSErr Wait(int32_t* command, Job** job);

  // Queues a node made beforehand; never fails.
  void Push(JobNode* node) { PushChain(node, node); }
  // Queues the nodes chained by their next pointers from first to last in
  // one step (last's next is overwritten): first is taken first, as if they
  // had been pushed one by one from last to first, and the sleepers are
  // woken as for one push (a woken taker wakes more for the nodes left).
  void PushChain(JobNode* first, JobNode* last);
  // The newest node, waiting for one when `wait` is set (else null at once
  // when the queue is empty). A taker that sleeps as the lead (at most one
  // at a time) is the first a push wakes (QueueWakes::kOne).
  JobNode* Take(bool wait, bool lead = false);
  // The newest node if it carries a run command, else null at once.
  JobNode* TakeRun();
  // Up to `most` nodes queued by `owner`, newest first, chained by their
  // next pointers (at least one when `wait` is set); or the node given.
  JobNode* TakeFor(DWORD owner, int32_t most, bool wait);
  JobNode* TakeNode(const JobNode* node);
  // TakeFor waiting, but only while `count` is above zero: null once it is
  // not. The count is read before each sleep, under the sleep lock, and
  // after each wake; whoever brings it down calls WakeAll.
  JobNode* TakeForWhile(DWORD owner, int32_t most, const std::atomic<int32_t>& count);
  // Wakes every sleeper to look again.
  void WakeAll();

  // How many takers sleep on the queue now (or are about to).
  int32_t Sleepers() const { return mSleepers.load(); }
  // How many times a taker has gone to sleep on the queue so far.
  uint32_t TimesAsleep() const { return mTimesAsleep.load(); }
  // How many takers look for pairs now.
  int32_t Lookers() const { return mLooking.load(); }
  // How many single wakes pushes and takers sent to sleeping takers so far
  // (QueueWakes::kOne: one for each sleeper meant to wake).
  uint32_t WakesSent() const { return mWakesSent.load(); }
  // How many takers were woken and have not yet come back from their sleep
  // (they still count among the Sleepers): while one is on its way, a push
  // wakes no one more (QueueWakes::kOne).
  int32_t WokenOnTheirWay() const { return mWoken.load(); }
  // How recently a taker must have been seen looking for a push to leave
  // the waking to it: kLiveLookTicks unless set (for tests).
  void SetLiveLookTicks(uint64_t ticks) { mLiveLookTicks.store(ticks); }

  // Takers stop looking for pairs and sleep at once, and sleep without
  // looking, until the next push.
  void Rest() { mRest.fetch_or(kResting); }
  // The takers stop looking for pairs once the time-stamp counter reaches
  // `tsc` and sleep, as at a rest (a look cut so is not counted), unless a
  // push comes first; a push clears it. Only the first `lookers` takers to
  // look meanwhile look on; the others stop at once.
  void RestAt(uint64_t tsc, int32_t lookers = INT32_MAX) {
    mRestLookers.store(lookers);
    mRestAt.store(tsc);
  }
  // Every taker looks as long as the lead (leadSpinTicks) and one woken for
  // nothing looks again, or only the lead looks long and one woken for
  // nothing sleeps again at once: set by the pool for each call (see
  // BankQueue).
  void SetAllLookLong(bool all) { mAllLookLong.store(all, std::memory_order_relaxed); }
  bool AllLookLong() const { return mAllLookLong.load(std::memory_order_relaxed); }
  // RestAt's time, or 0 when there is none.
  uint64_t RestTime() const { return mRestAt.load(); }
  // Whether the queue rests (from a rest to the next push).
  bool Resting() const { return (mRest.load() & kResting) != 0; }
  // How many times a taker looked for the whole of its looking time and
  // slept for want of a pair (a rest cuts a look short without counting).
  uint32_t LooksRunOut() const { return mRest.load() >> 1; }

  // Runs f under the queue's lock.
  template <typename F>
  void WithLock(F f) {
    LockList();
    f();
    UnlockList();
  }
  // Blocks while the predicate is true; it is evaluated again after each
  // push. Waits for a state that changes before a push (pred must read it
  // with sequentially consistent loads).
  template <typename Pred>
  void SleepWhile(Pred pred) {
    AcquireSRWLockExclusive(&mSleepLock);
    mSleepers.fetch_add(1);
    while (pred()) {
      SleepConditionVariableSRW(&mPushed, &mSleepLock, INFINITE, 0);
      CameBack();
    }
    mSleepers.fetch_sub(1);
    ReleaseSRWLockExclusive(&mSleepLock);
  }

 private:
  // Unlinks up to `most` nodes for which match(node) holds, under the list
  // lock, and answers them chained in list order.
  template <typename Match>
  JobNode* Unlink(Match& match, int32_t most);
  // Unlinks up to `most` matches; when there is none and `wait` is set,
  // looks again after each push until there is, or (given `count`) until
  // the count is no longer above zero.
  template <typename Match>
  JobNode* TakeFirst(Match match, int32_t most, bool wait, bool lead = false,
                     const std::atomic<int32_t>* count = nullptr);
  // Looks for a while for a push after `seen` (the lead for its own looking
  // time): false when none came, or the queue rests (or its rest time came).
  bool SpinFor(uint32_t seen, bool lead);
  // Wakes the sleepers a push is for (see QueueWakes), unless a taker
  // looked for pairs as the push came (`looked`) or looks now, or a woken
  // taker is still on its way: that one wakes more.
  void WakeSleepers(bool looked);
  // Whether a taker looks for pairs now: one looks, and one of them was
  // seen looking within kLiveLookTicks (SetLiveLookTicks).
  bool LookerAwake() const;
  // Called by a taker that took nodes after looking (QueueWakes::kOne):
  // wakes the sleepers for the nodes left, as a woken taker does.
  void WakeForNodesLeft();
  // Wakes n sleepers, `first` first and the others on mPushed, counted.
  void WakeTakers(CONDITION_VARIABLE* first, int32_t n);
  // Under the sleep lock, for a taker back from its sleep: one woken taker
  // fewer on its way.
  void CameBack() {
    if (mWoken.load() > 0) mWoken.fetch_sub(1);
  }
  // Under the sleep lock, before n wakes are sent: the condition variable
  // whose sleeper the first is for, the lead's while it sleeps and no wake
  // went to it yet (a wake sent to a sleeper already woken would be lost).
  CONDITION_VARIABLE* NextToWake(int32_t n) {
    if (n <= 0 || !mLeadAsleep.load()) return &mPushed;
    mLeadAsleep.store(false);
    return &mLeadPushed;
  }
  // Called by a taker that took nodes, under the sleep lock: how many
  // sleepers it is to wake for the nodes still queued beyond the takers
  // woken and on their way and those looking now (one a node, at most
  // every sleeper not woken yet); they count as woken.
  int32_t PassWakeOn();
  // The list lock: held for a few instructions at a time, so it spins.
  void LockList();
  void UnlockList() { mListBusy.store(false, std::memory_order_release); }

  const uint64_t mSpinTicks;
  const uint64_t mLeadSpinTicks;
  std::atomic<bool> mAllLookLong{false};
  const QueueWakes mWakes;
  std::atomic<bool> mListBusy;
  JobNode* mHead;
  std::atomic<uint32_t> mPushes;  // bumped by every push
  // kResting (set by Rest, cleared by a push) and, above it, the looks run
  // out: one word, so that a look is counted only while the queue does not
  // rest.
  static const uint32_t kResting = 1;
  std::atomic<uint32_t> mRest;
  std::atomic<uint64_t> mRestAt{0};  // RestAt's time, 0 for none
  std::atomic<int32_t> mRestLookers{0};  // how many more may look on until then
  // Sleeping: a thread that found nothing for a while sleeps on the
  // condition variable; a push wakes the sleepers, if any. mWoken (written
  // under the sleep lock) counts the takers woken that have not yet come
  // back for the lock: pushes meanwhile wake no one more (the first of them
  // wakes more for the nodes it leaves), and a taker passing wakes on wakes
  // only for the nodes they leave, among the sleepers not woken. The lead
  // sleeps on a condition variable of its own, and mLeadAsleep (written
  // under the sleep lock) says that it does and no wake went to it yet.
  SRWLOCK mSleepLock;
  CONDITION_VARIABLE mPushed;
  CONDITION_VARIABLE mLeadPushed;
  std::atomic<bool> mLeadAsleep;
  std::atomic<int32_t> mSleepers;
  std::atomic<uint32_t> mTimesAsleep{0};
  std::atomic<uint32_t> mWakesSent{0};
  std::atomic<int32_t> mWoken;
  // The takers looking for pairs now, and when one was last seen looking
  // (the time-stamp counter; apart from the rest, written as they look).
  std::atomic<int32_t> mLooking{0};
  std::atomic<uint64_t> mLiveLookTicks{kLiveLookTicks};
  char mApart[64] = {};
  std::atomic<uint64_t> mLookedAt{0};
  char mApartAfter[56] = {};
};

class BankQueue;

// One worker thread of a pool.
//
// A worker makes the runtime's storage of its thread first, before it takes
// any job (MakeThreadRuntimeStorage): a job's exception, thrown and caught
// on the worker, needs it, and the runtime ends the process where it cannot
// make it on the spot. A worker that cannot have it is left out: it ends at
// once and the pool counts it no more (its jobs go to the others, or run on
// their callers when none is left). So a worker's own memory refused costs
// the pool a worker, never the process.
class Task {
 public:
  Task();
  ~Task();  // ends the thread
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;

  // Starts the thread on the pool's worker loop: noErr, or memFullErr (shown)
  // when no thread could be started.
  OSErr Begin(BankQueue* pool);
  // Waits for the thread to end and closes its handle.
  OSErr End();
  bool IsRunning() const { return mThread != nullptr; }
  // Whether the worker was left out (see above).
  bool LeftOut() const { return mState.load() == kLeftOut; }

 private:
  friend class BankQueue;
  static unsigned __stdcall Function(void* task);

  // Where the worker is: starting, until it has the runtime's storage or
  // knows it cannot have it; working (it takes commands until a quit);
  // left out; or told to end by a pool that ends before it began (it then
  // ends without a quit). The worker and the pool's end decide between
  // themselves with one compare-exchange.
  enum State : int32_t { kStarting, kWorking, kLeftOut, kToldToEnd };
  std::atomic<int32_t> mState{kStarting};

  HANDLE mThread;
  unsigned mThreadId;
  BankQueue* mPool;
  bool mLead;  // the pool's lead worker (see BankQueue), set before Begin
  uint64_t mProcessors;  // the processors it keeps to, set before Begin; 0: none
  JobNode mQuit;  // the quit command this worker is sent at shutdown
};

// The number of processors the process may use (USystemInfo::
// UsableProcessorCount): what the pool's size and the row bands follow.
int32_t CountProcessors();

// Where a pool's workers run: where the system puts them, or each on a core
// of its own (see PlanWorkerProcessors).
enum class WorkerPlacement { kSystem, kCores };

// The placement pools take by default: kSystem, unless the environment
// variable VKX_WORKER_PLACEMENT is "cores" (for measuring the placement).
WorkerPlacement DefaultWorkerPlacement();

// The processors each of `workers` workers (at most 4) keeps to under
// WorkerPlacement::kCores, in masks[0 .. workers - 1], 0 for none: the lead
// (worker 0) none, since a thread kept to an idle processor wakes several
// times more slowly than one the system may place; each other worker the
// processors of one core within the process's, never a core another worker
// has, the fastest cores first and, where the fastest kind has a core for
// every worker, the lead's included, not the first of them (left to the lead
// and the calling thread).
// A worker for which no core is left keeps to none. Answers how many workers
// keep to processors.
int32_t PlanWorkerProcessors(const USystemInfo::ProcessorLayout& layout, int32_t workers, uint64_t* masks);

class BankQueue {
 public:
  // Starts min(processors the process may use, 4) workers, placed by
  // DefaultWorkerPlacement; only workers whose thread started count. Makes no
  // lock or event that could fail.
  BankQueue();
  // The same with min(workers, 4) workers whatever the processor count (the
  // tests' and benchmarks' pools of a chosen size).
  explicit BankQueue(int32_t workers);
  BankQueue(int32_t workers, WorkerPlacement placement);
  // Waits for every job submitted and not yet answered (it runs, and its
  // answer is dropped), then stops every worker and waits for its thread to
  // end.
  ~BankQueue();
  BankQueue(const BankQueue&) = delete;
  BankQueue& operator=(const BankQueue&) = delete;

  // True when the process may use more than one processor: only then is a
  // pool worth making.
  static bool IsMP();

  // Hands the job to the next free worker and returns at once. When the job
  // cannot be queued (no memory for its node, or no worker running) it runs
  // here and now; either way it is answered, so the caller counts it in
  // WaitForAllJobsDone. An exception thrown by the job is kept for that wait.
  OSErr SubmitJob(Job* job);
  // Hands jobs[0 .. n - 1] to the workers together, as SubmitJob would one
  // by one in that order (the last is taken first), but in one step: the
  // workers looking for work meet one hand-over instead of n, and the
  // submitter takes the queue's lock once.
  OSErr SubmitJobs(Job* const* jobs, int32_t n);
  // Waits for n answers to jobs this thread submitted (any n of them: answers
  // are not matched to jobs); noErr at once for n <= 0. Then rethrows the
  // first exception that one of those jobs threw since this thread's last
  // wait. Once no worker is left (each one left out, even while it waits)
  // it runs queued jobs itself, as HelpUntilAllJobsDone does.
  OSErr WaitForAllJobsDone(int32_t n);
  // The same, but this thread runs queued jobs itself while it waits, as one
  // more worker (the newest first, like the workers).
  OSErr HelpUntilAllJobsDone(int32_t n);

  // The workers that run jobs (those left out no longer count).
  int32_t GetWorkerCount() const { return mWorkerCount.load(); }
  // Whether every worker has begun to take commands or been left out (see
  // Task): a test that refuses the workers' own memory waits for it first.
  bool WorkersStarted() const;
  // How many workers sleep for want of work now (they look for a while
  // first).
  int32_t SleepingWorkers() const { return mJobQueue.Sleepers(); }
  // How many times a thread waiting for its answers has gone to sleep so
  // far (it looks for a while first): counted as it sleeps, having seen
  // that it has to (a wait without help: while a worker is left).
  uint32_t TimesWaitersSlept() const { return mDoneQueue.TimesAsleep(); }

  // Points the tests hold threads at, to force an ordering; null members
  // are skipped.
  struct Seams {
    // A worker at its start, before it makes its thread's runtime storage
    // (see Task): it has asked for no memory yet.
    void (*starting)();
  };
  static void SetSeams(const Seams* seams);

  // The processors the n-th worker (from 0, the lead) was set to keep to;
  // 0: none, where the system puts it.
  uint64_t WorkerProcessors(int32_t n) const;

  // The workers sleep as soon as they find no job, until the next
  // submission. Any thread, at any time.
  void Rest() { mJobQueue.Rest(); }
  // The end of a call: Rest, unless the calls come close together (see
  // above), when the workers look on for as long as the next call could
  // come and still count as close, as many as the call's first hand-over
  // had jobs.
  void EndOfCall();
  // How close calls come to count as close, in time-stamp counter ticks
  // from the end of one call to the first submission of the next, and how
  // long the workers look for the next one: kCloseCallTicks unless set (for
  // tests: 0, never close; UINT64_MAX, always, from the second call on, each
  // worker looking for its whole looking time).
  void SetCloseCallTicks(uint64_t ticks) { mCloseCallTicks.store(ticks); }
  // Whether the last call came close to the one before (see above); in such
  // a call every worker looks as long as the lead between batches.
  bool CallsComeClose() const { return mCallsClose.load(); }
  bool WorkersLookLong() const { return mJobQueue.AllLookLong(); }
  // Whether the pool rests: from a rest to the next submission.
  bool Resting() const { return mJobQueue.Resting(); }
  // When the workers looking for the next close call stop looking (the
  // time-stamp counter), or 0 when no end of a close call set a time since
  // the last submission.
  uint64_t RestTime() const { return mJobQueue.RestTime(); }
  // How many times a worker slept after looking for work for the whole of
  // its looking time (see Queue::LooksRunOut).
  uint32_t LooksRunOut() const { return mJobQueue.LooksRunOut(); }
  // How many jobs were handed to the workers so far (those refused ran on
  // their submitter and do not count): what a renderer handed over, for the
  // tests of the work worth handing over.
  uint64_t JobsHandedOver() const { return mHandedOver.load(); }

  // Whether the destructor can end the pool from this thread. Not on one of
  // its workers (a job that ends the program), and not once a worker's thread
  // has ended without being told to: the system ends every other thread of a
  // process that is ending, before the libraries' runtimes end their static
  // objects. The destructor would wait for ever for such a pool's workers;
  // it is left to the end of the process. One zero-timeout wait on each
  // worker's thread.
  bool CanEnd() const;

 private:
  friend class Task;
  friend class StJobBatch;

  // Answers for refused submissions, which ran on their submitter: kept per
  // submitting thread, under the done queue's lock.
  struct InlineAnswers {
    DWORD owner = 0;
    int32_t count = 0;
    std::exception_ptr fault;
  };
  static const int32_t kInlineSlots = 16;

  OSErr Process(bool lead);  // a worker's loop
  JobNode* GetNextJob(bool lead);
  void SignalJobDone(JobNode* node);
  // Takes at least one and at most `most` answers for this thread (helping
  // with queued jobs meanwhile when `help` is set) and answers how many;
  // keeps the first fault in *fault.
  int32_t WaitForJobDone(DWORD self, int32_t most, bool help, std::exception_ptr* fault);
  // Waits for n answers; the first fault the jobs threw goes to *fault.
  void WaitForAnswers(int32_t n, bool help, std::exception_ptr* fault);
  // Runs one job; keeps the first exception it throws in *fault.
  static void RunJob(Job* job, std::exception_ptr* fault);
  // Runs the node's job on this thread and answers it.
  void Serve(JobNode* node);
  void AnswerInline(DWORD self, std::exception_ptr fault);
  // Under the done queue's lock: this thread's record of inline answers.
  InlineAnswers* FindInline(DWORD self, bool make);

  std::atomic<int32_t> mWorkerCount;
  Task* mWorkers;
  int32_t mTaskCount;  // tasks in mWorkers, started or not
  Queue mJobQueue{kWorkerSpinTicks, QueueWakes::kOne, kLeadSpinTicks};
  Queue mDoneQueue{kWaiterSpinTicks, QueueWakes::kAll};
  std::atomic<int32_t> mUnanswered;  // queued run commands not yet answered
  std::atomic<uint64_t> mHandedOver{0};  // run commands ever queued
  InlineAnswers mInline[kInlineSlots];
  // The calls (see EndOfCall): when the last one ended (the time-stamp
  // counter, odd; 0 once the next call's first job was submitted), whether
  // the last one came close to the one before, and how close counts.
  std::atomic<uint64_t> mCallEnded{0};
  std::atomic<bool> mCallsClose{false};
  // The jobs of the last call's first hand-over (every worker's worth before
  // any call ended).
  std::atomic<int32_t> mFirstBatch{INT32_MAX};
  std::atomic<uint64_t> mCloseCallTicks{kCloseCallTicks};
};

// Runs a batch of jobs on a pool, or on this thread in the order given when
// there is none. With a pool, the calling thread works through the queued
// jobs alongside the workers while it waits. Declare it after the jobs and
// the buffers they use: its destructor waits for every job still in flight,
// so they outlive the work even when the caller leaves by an exception.
class StJobBatch {
 public:
  explicit StJobBatch(BankQueue* pool) : mPool(pool), mInFlight(0) {}
  ~StJobBatch();
  StJobBatch(const StJobBatch&) = delete;
  StJobBatch& operator=(const StJobBatch&) = delete;

  // Submits the job, or runs it now when there is no pool.
  void Run(Job& job);
  // Submits jobs[0 .. n - 1] together (BankQueue::SubmitJobs), or runs them
  // now in that order when there is no pool.
  void RunAll(Job* const* jobs, int32_t n);
  // Waits for every job submitted so far, then rethrows the first exception
  // one of them threw.
  void WaitAll();

  int32_t InFlight() const { return mInFlight; }

 private:
  BankQueue* mPool;
  int32_t mInFlight;
};
