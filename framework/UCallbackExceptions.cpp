/*
 * Holds a single exception between the callback that caught it and the loop that rethrows it.
 */
#include "UCallbackExceptions.h"

#include <exception>
#include <utility>

namespace {
std::exception_ptr sKept;
}  // namespace

void UCallbackExceptions::Keep() noexcept {
  if (!sKept) sKept = std::current_exception();
}

void UCallbackExceptions::RethrowKept() {
  if (!sKept) return;
  std::exception_ptr kept = std::move(sKept);
  // Emptied before the throw, so the next Keep finds room.
  sKept = nullptr;
  std::rethrow_exception(kept);
}

bool UCallbackExceptions::HasKept() noexcept { return static_cast<bool>(sKept); }

void UCallbackExceptions::Forget() noexcept { sKept = nullptr; }
