// The error code of the LException that a piece of code throws, or 0 when it
// throws none. A refused C++ allocation (std::bad_alloc) is the memory
// manager's failure, memFullErr. The code is called as it is given (no
// std::function), so that wrapping it allocates nothing while allocations
// are being refused.
#pragma once

#include <cstdint>
#include <new>

#include "LException.h"
#include "MacTypes.h"

template <typename F>
int32_t ThrownCode(F&& f) {
  try {
    f();
  } catch (const LException& e) {
    return e.GetErrorCode();
  } catch (const std::bad_alloc&) {
    return memFullErr;
  }
  return 0;
}
