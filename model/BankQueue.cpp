#include "BankQueue.h"

#include <process.h>

#include <algorithm>
#include <new>

#include "LException.h"
#include "SystemInfo.h"
#include "UMemoryFaults.h"

namespace {
const int32_t kMaxWorkers = 4;
// Line numbers that the error box names for each failing call.
enum { kBeginLine = 236, kEndLine = 274 };

// An answer or a quit command must never be lost, or someone waits for it
// forever: when no node is available, try again once memory has been freed.
void SubmitSurely(Queue& queue, int32_t command) {
  while (queue.Submit(command, nullptr) != noErr) Sleep(1);
}
}  // namespace

// ---------------------------------------------------------------- Queue

Queue::Queue() : mEvent(true), mHead(nullptr) {}

Queue::~Queue() {
  StLock lock(mListLock);
  while (mHead != nullptr) {
    Node* next = mHead->next;
    delete mHead;
    mHead = next;
  }
}

OSErr Queue::Submit(int32_t command, Job* job) {
  StLock lock(mListLock);
  Node* node = UMemoryFaults::ShouldFail() ? nullptr : new (std::nothrow) Node;
  if (node == nullptr) return memFullErr;
  node->command = command;
  node->job = job;
  node->next = mHead;
  mHead = node;
  mEvent.SetEvent();
  return noErr;
}

OSErr Queue::Wait(int32_t* command, Job** job) {
  StLock waitLock(mWaitLock);
  mEvent.Lock(true);
  StLock listLock(mListLock);
  Node* node = mHead;
  if (node == nullptr) return paramErr;
  if (command != nullptr) *command = node->command;
  if (job != nullptr) *job = node->job;
  mHead = node->next;
  delete node;
  // The event was reset as this wait ended: wake the next consumer for the
  // pairs left behind.
  if (mHead != nullptr) mEvent.SetEvent();
  return noErr;
}

// ---------------------------------------------------------------- Task

Task::Task() : mThread(nullptr), mPool(nullptr) {}

Task::~Task() { End(); }

OSErr Task::Begin(BankQueue* pool) {
  mPool = pool;
  uintptr_t thread = 0;
  if (UMemoryFaults::ShouldFail()) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);  // no room for the thread's stack
  } else {
    thread = _beginthreadex(nullptr, 0, &Task::Function, pool, 0, nullptr);
  }
  if (thread == 0) {
    PostAPIErrorMessage(GetLastError(), "MultiProcessor", kBeginLine);
    return memFullErr;
  }
  mThread = reinterpret_cast<HANDLE>(thread);
  return noErr;
}

OSErr Task::End() {
  if (mThread != nullptr) {
    WaitForSingleObject(mThread, INFINITE);
    if (!CloseHandle(mThread)) PostAPIErrorMessage(GetLastError(), "MultiProcessor", kEndLine);
    mThread = nullptr;
  }
  mPool = nullptr;
  return noErr;
}

unsigned __stdcall Task::Function(void* arg) {
  BankQueue* pool = static_cast<BankQueue*>(arg);
  if (pool == nullptr) return unsigned(int32_t(paramErr));
  return unsigned(int32_t(pool->Process()));
}

// ---------------------------------------------------------------- BankQueue

int32_t CountProcessors() {
  uint32_t n = USystemInfo::ProcessorCount();
  return n > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(n);
}

bool BankQueue::IsMP() { return CountProcessors() > 1; }

BankQueue::BankQueue()
    : mWorkerCount(0), mWorkers(nullptr), mTaskCount(0), mInlineAnswers(0), mJobFault(nullptr), mJobFaultLost(false) {
  int32_t wanted = std::max(0, std::min(CountProcessors(), kMaxWorkers));
  mWorkers = UMemoryFaults::ShouldFail() ? nullptr : new (std::nothrow) Task[size_t(wanted)];
  if (mWorkers == nullptr) return;
  mTaskCount = wanted;
  // Only threads that really started take commands, so only they count.
  for (int32_t i = 0; i < mTaskCount; ++i) {
    if (mWorkers[i].Begin(this) == noErr) ++mWorkerCount;
  }
}

BankQueue::~BankQueue() {
  // One quit at a time: the worker that takes it answers and ends before the
  // next quit is sent, so every running worker takes exactly one.
  for (int32_t i = 0; i < mWorkerCount; ++i) {
    SubmitSurely(mJobQueue, kJobCommandQuit);
    while (mDoneQueue.Wait(nullptr, nullptr) != noErr) {
    }
  }
  delete[] mWorkers;  // each task waits for its thread to end
  mWorkers = nullptr;
  delete mJobFault.exchange(nullptr);
}

OSErr BankQueue::SubmitJob(Job* job) {
  if (mWorkerCount > 0 && mJobQueue.Submit(kJobCommandRun, job) == noErr) return noErr;
  // Refused: the caller will wait for this job's answer, so run it now and
  // answer it here.
  RunJob(job);
  ++mInlineAnswers;
  return noErr;
}

OSErr BankQueue::WaitForAllJobsDone(int32_t n) {
  OSErr err = WaitForAnswers(n);
  if (std::exception_ptr fault = TakeJobFault()) std::rethrow_exception(fault);
  return err;
}

OSErr BankQueue::WaitForAnswers(int32_t n) {
  OSErr err = noErr;
  for (int32_t i = 0; i < n; ++i) err = WaitForJobDone();
  return err;
}

OSErr BankQueue::Process() {
  for (;;) {
    int32_t command = 0;
    Job* job = nullptr;
    if (GetNextJob(&command, &job) != noErr) continue;
    if (command == kJobCommandRun) RunJob(job);
    SignalJobDone();
    if (command == kJobCommandQuit) return noErr;
  }
}

OSErr BankQueue::GetNextJob(int32_t* command, Job** job) { return mJobQueue.Wait(command, job); }

OSErr BankQueue::SignalJobDone() {
  SubmitSurely(mDoneQueue, kJobCommandDone);
  return noErr;
}

OSErr BankQueue::WaitForJobDone() {
  if (mInlineAnswers > 0) {
    --mInlineAnswers;
    return noErr;
  }
  OSErr err;
  // Woken on an empty list means no answer was taken: wait again.
  while ((err = mDoneQueue.Wait(nullptr, nullptr)) == paramErr) {
  }
  return err;
}

void BankQueue::RunJob(Job* job) {
  if (job == nullptr) return;
  try {
    job->Process();
  } catch (...) {
    // A job must never end the worker thread (nor the process): keep the
    // first failure for the submitter's wait.
    std::exception_ptr* fault = new (std::nothrow) std::exception_ptr(std::current_exception());
    if (fault == nullptr) {
      mJobFaultLost.store(true);
      return;
    }
    std::exception_ptr* none = nullptr;
    if (!mJobFault.compare_exchange_strong(none, fault)) delete fault;
  }
}

std::exception_ptr BankQueue::TakeJobFault() {
  std::exception_ptr* fault = mJobFault.exchange(nullptr);
  bool lost = mJobFaultLost.exchange(false);
  if (fault == nullptr) return lost ? std::make_exception_ptr(LException(memFullErr)) : nullptr;
  std::exception_ptr result = *fault;
  delete fault;
  return result;
}

// ---------------------------------------------------------------- StJobBatch

StJobBatch::~StJobBatch() {
  if (mPool == nullptr || mInFlight <= 0) return;
  try {
    mPool->WaitForAnswers(mInFlight);
    // Nobody is left to receive what the jobs threw.
    mPool->TakeJobFault();
  } catch (...) {
  }
}

void StJobBatch::Run(Job& job) {
  if (mPool == nullptr) {
    job.Process();
    return;
  }
  mPool->SubmitJob(&job);
  ++mInFlight;
}

void StJobBatch::WaitAll() {
  if (mPool == nullptr) return;
  int32_t n = mInFlight;
  mInFlight = 0;
  mPool->WaitForAllJobsDone(n);
}
