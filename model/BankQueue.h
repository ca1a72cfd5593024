// The worker pool: up to four worker threads fed from a locked job queue,
// answering on a locked done queue. A caller submits all of its jobs, then
// waits for as many answers as it submitted, and only then reads the results
// and frees the jobs (StJobBatch does both and waits even when the caller
// leaves by an exception). Without a pool, jobs run on the calling thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>

#include "Job.h"
#include "MacTypes.h"
#include "XSyncObj.h"

// Commands that travel with a job through the queues.
enum : int32_t {
  kJobCommandRun = 2,   // run the job that comes with it
  kJobCommandQuit = 3,  // the worker answers and ends its thread
  kJobCommandDone = 4,  // a worker's answer, one per command it took
};

// A blocking, thread-safe stack of (command, job) pairs: the most recently
// submitted pair is taken first. Consumers take the wait lock, wait for the
// event, then take the list lock; producers take only the list lock.
class Queue {
 public:
  Queue();
  ~Queue();  // frees the nodes still queued, never their jobs
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  // noErr, or memFullErr when no node could be allocated (nothing queued).
  OSErr Submit(int32_t command, Job* job);
  // Blocks until a pair is there and takes it; null out-pointers skip that
  // part of the pair. paramErr when woken on an empty list.
  OSErr Wait(int32_t* command, Job** job);

 private:
  struct Node {
    int32_t command;
    Job* job;
    Node* next;
  };

  XSyncEvent mEvent;
  XSyncMutex mListLock;
  XSyncMutex mWaitLock;
  Node* mHead;
};

class BankQueue;

// One worker thread of a pool.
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

 private:
  static unsigned __stdcall Function(void* pool);

  HANDLE mThread;
  BankQueue* mPool;
};

// The number of processors the system reports.
int32_t CountProcessors();

class BankQueue {
 public:
  // Starts min(processors, 4) workers; only workers whose thread started
  // count. Throws when a queue's locks cannot be made.
  BankQueue();
  // Stops every worker and waits for its thread to end.
  ~BankQueue();
  BankQueue(const BankQueue&) = delete;
  BankQueue& operator=(const BankQueue&) = delete;

  // True when the machine has more than one processor: only then is a pool
  // worth making.
  static bool IsMP();

  // Hands the job to the next free worker and returns at once. When the job
  // cannot be queued (no memory for its node, or no worker running) it runs
  // here and now; either way it is answered, so the caller counts it in
  // WaitForAllJobsDone. An exception thrown by the job is kept for that wait.
  OSErr SubmitJob(Job* job);
  // Waits for n answers (any n: answers are not matched to jobs); noErr at
  // once for n <= 0. Then rethrows the first exception that one of the jobs
  // threw since the last wait.
  OSErr WaitForAllJobsDone(int32_t n);

  int32_t GetWorkerCount() const { return mWorkerCount; }

 private:
  friend class Task;
  friend class StJobBatch;

  OSErr Process();  // a worker's loop
  OSErr GetNextJob(int32_t* command, Job** job);
  OSErr SignalJobDone();
  OSErr WaitForJobDone();
  // Waits for n answers without rethrowing what the jobs threw.
  OSErr WaitForAnswers(int32_t n);
  // Runs one job; keeps the first exception it throws.
  void RunJob(Job* job);
  // Takes the kept exception, if any.
  std::exception_ptr TakeJobFault();

  int32_t mWorkerCount;
  Task* mWorkers;
  int32_t mTaskCount;  // tasks in mWorkers, started or not
  Queue mJobQueue;
  Queue mDoneQueue;
  int32_t mInlineAnswers;  // refused submissions that ran on the submitter
  std::atomic<std::exception_ptr*> mJobFault;
  std::atomic<bool> mJobFaultLost;  // a job threw and there was no room to keep it
};

// Runs a batch of jobs on a pool, or on this thread in the order given when
// there is none. Declare it after the jobs and the buffers they use: its
// destructor waits for every job still in flight, so they outlive the work
// even when the caller leaves by an exception.
class StJobBatch {
 public:
  explicit StJobBatch(BankQueue* pool) : mPool(pool), mInFlight(0) {}
  ~StJobBatch();
  StJobBatch(const StJobBatch&) = delete;
  StJobBatch& operator=(const StJobBatch&) = delete;

  // Submits the job, or runs it now when there is no pool.
  void Run(Job& job);
  // Waits for every job submitted so far, then rethrows the first exception
  // one of them threw.
  void WaitAll();

  int32_t InFlight() const { return mInFlight; }

 private:
  BankQueue* mPool;
  int32_t mInFlight;
};
