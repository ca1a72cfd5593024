// Scope guard that switches the module whose resources are read, and puts
// the previous one back when the scope ends.
#pragma once

#include <windows.h>

class StResFileSaver {
 public:
  // Remembers the current resource module.
  StResFileSaver();
  // Remembers the current resource module, then makes `instance` current.
  explicit StResFileSaver(HINSTANCE instance);
  ~StResFileSaver();
  StResFileSaver(const StResFileSaver&) = delete;
  StResFileSaver& operator=(const StResFileSaver&) = delete;

 private:
  HINSTANCE mSaved;
};
