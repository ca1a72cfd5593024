// A C++ exception must never unwind through the system's frames that called a
// window procedure or a timer procedure. The framework's procedures catch
// what their handlers throw and keep it here; the framework's loop that
// dispatched the message (the application's event loop, a modal dialog's
// step) throws it again once DispatchMessage has returned, as though the
// handler had been called directly.
#pragma once

class UCallbackExceptions {
 public:
  // Inside a catch block: keeps the exception being handled, unless one is
  // kept already (the first one wins).
  static void Keep() noexcept;
  // Throws the kept exception and forgets it; nothing when none is kept.
  static void RethrowKept();
  static bool HasKept() noexcept;
  static void Forget() noexcept;
};
