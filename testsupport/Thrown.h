// The error code of the LException that a piece of code throws, or 0 when it
// throws none.
#pragma once

#include <cstdint>
#include <functional>

#include "LException.h"

inline int32_t ThrownCode(const std::function<void()>& f) {
  try {
    f();
  } catch (const LException& e) {
    return e.GetErrorCode();
  }
  return 0;
}
