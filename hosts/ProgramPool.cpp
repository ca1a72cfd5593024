#include "ProgramPool.h"

#include <windows.h>

#include <new>

#include "BankQueue.h"
#include "LException.h"
#include "UMemoryFaults.h"

namespace {

SRWLOCK gLock = SRWLOCK_INIT;
BankQueue* gPool = nullptr;

// Ends the pool when the program ends (static destruction, before the
// process ends its threads).
struct EndAtExit {
  ~EndAtExit() { ProgramPool::Shutdown(); }
} gEndAtExit;

// Keeps the module that holds this code mapped for the rest of the process.
void PinThisModule() {
  HMODULE self = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCSTR>(&PinThisModule), &self);
}

}  // namespace

BankQueue* ProgramPool::Get() {
  AcquireSRWLockExclusive(&gLock);
  BankQueue* pool = gPool;
  if (pool == nullptr && BankQueue::IsMP()) {
    pool = UMemoryFaults::ShouldFail() ? nullptr : new (std::nothrow) BankQueue;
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
