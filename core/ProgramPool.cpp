#include "ProgramPool.h"

#include <windows.h>

#include <new>

#include "BankQueue.h"
#include "LException.h"

// True while the system ends the process: ExitProcess has ended every other
// thread and the libraries are being detached.
extern "C" BOOLEAN NTAPI RtlDllShutdownInProgress(void);

namespace {

SRWLOCK gLock = SRWLOCK_INIT;
BankQueue* gPool = nullptr;

// Ends the pool at the program's end, where it can be ended.
struct EndAtExit {
  ~EndAtExit() { ProgramPool::EndAtProgramEnd(); }
} gEndAtExit;

// Keeps the module that holds this code mapped for the rest of the process:
// the workers wait in its code between calls, and a library freed while they
// live would end its static objects, the pool among them, under the loader's
// lock, which every ending thread takes.
void PinThisModule() {
  HMODULE self = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCSTR>(&PinThisModule), &self);
}

}  // namespace

namespace {
// The pool, made with `workers` workers (0: by the processor count) when
// there is none and the machine has more than one processor or workers are
// asked for.
BankQueue* TakeOrMake(int32_t workers) {
  AcquireSRWLockExclusive(&gLock);
  BankQueue* pool = gPool;
  if (pool == nullptr && (workers > 0 || BankQueue::IsMP())) {
    pool = workers > 0 ? new (std::nothrow) BankQueue(workers) : new (std::nothrow) BankQueue;
    if (pool == nullptr) {
      ReleaseSRWLockExclusive(&gLock);
      throw LException(memFullErr);
    }
    PinThisModule();
    gPool = pool;
  }
  ReleaseSRWLockExclusive(&gLock);
  return pool;
}
}  // namespace

BankQueue* ProgramPool::Get() { return TakeOrMake(0); }

BankQueue* ProgramPool::MakeForTests(int32_t workers) { return TakeOrMake(workers < 1 ? 1 : workers); }

BankQueue* ProgramPool::Current() {
  AcquireSRWLockShared(&gLock);
  BankQueue* pool = gPool;
  ReleaseSRWLockShared(&gLock);
  return pool;
}

void ProgramPool::Shutdown() {
  AcquireSRWLockExclusive(&gLock);
  BankQueue* pool = gPool;
  gPool = nullptr;
  ReleaseSRWLockExclusive(&gLock);
  delete pool;
}

void ProgramPool::EndAtProgramEnd() {
  // A lock held here is held by another thread: one the system ended, which
  // never lets it go, or one still taking the pool; either way the pool is
  // left to the end of the process.
  if (RtlDllShutdownInProgress() || !TryAcquireSRWLockExclusive(&gLock)) return;
  BankQueue* pool = gPool;
  if (pool != nullptr && !pool->CanEnd()) pool = nullptr;
  if (pool != nullptr) gPool = nullptr;
  ReleaseSRWLockExclusive(&gLock);
  delete pool;
}
