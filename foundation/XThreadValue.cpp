#include "XThreadValue.h"

#include <cstdlib>
#include <exception>

namespace {
// The room the runtime's first blocks on a thread take, with some to spare:
// its table of the thread's variables, the threads library's record of the
// thread and the record of its exceptions.
constexpr size_t kRuntimeRoom = 4096;
}  // namespace

DWORD XThreadSlot::TakeSlot() const {
  const DWORD error = GetLastError();
  const DWORD made = TlsAlloc();
  const DWORD index = made == TLS_OUT_OF_INDEXES ? kShared : made + 1;
  DWORD seen = 0;
  const bool first = mIndex.compare_exchange_strong(seen, index, std::memory_order_acq_rel);
  if (!first && made != TLS_OUT_OF_INDEXES) TlsFree(made);
  SetLastError(error);
  return first ? index : seen;
}

bool MakeThreadRuntimeStorage() {
  void* room = std::malloc(kRuntimeRoom);
  if (room == nullptr) return false;
  std::free(room);
  // The record of the thread's exceptions, made on its first use.
  return std::uncaught_exceptions() >= 0;
}
