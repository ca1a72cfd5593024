// Copies of the program loaded as a video editor loads it, each with its
// own worker pool, for the benchmarks that time the loaded program: each
// copy sees the processors its GetSystemInfo and GetProcessAffinityMask
// imports are pointed at.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "../tests/ProgramFiles.h"
#include "KernelCalls.h"

// GetSystemInfo as the system answers it, with N processors.
template <DWORD N>
void WINAPI SystemInfoWith(LPSYSTEM_INFO info) {
  GetSystemInfo(info);
  info->dwNumberOfProcessors = N;
}

// GetProcessAffinityMask as the system answers it, the process's processors
// cut to the first N.
template <DWORD N>
BOOL WINAPI ProcessAffinityWith(HANDLE process, PDWORD_PTR mine, PDWORD_PTR system) {
  if (!GetProcessAffinityMask(process, mine, system)) return FALSE;
  DWORD_PTR kept = 0;
  DWORD n = 0;
  for (int32_t p = 0; p < int32_t(sizeof kept * 8) && n < N; ++p)
    if ((*mine >> p & 1) != 0) {
      kept |= DWORD_PTR(1) << p;
      ++n;
    }
  *mine = kept;
  return TRUE;
}

// What a loaded copy sees: N processors, through both questions the program
// asks (an earlier build asks only the first).
struct Seeing {
  void(WINAPI* systemInfo)(LPSYSTEM_INFO);
  BOOL(WINAPI* affinity)(HANDLE, PDWORD_PTR, PDWORD_PTR);
};
template <DWORD N>
Seeing Processors() {
  return {&SystemInfoWith<N>, &ProcessAffinityWith<N>};
}

// The program at `path`, loaded, that sees the processors `seeing`
// answers: its export, or null; the module in *loaded.
inline FunctionControlFn LoadSeeing(const std::string& path, Seeing seeing, HMODULE* loaded = nullptr) {
  if (path.empty()) return nullptr;
  HMODULE module = nullptr;
  const FunctionControlFn control = LoadProgram(module, path);
  if (module == nullptr) return nullptr;
  if (!RedirectImport(module, "GetSystemInfo", reinterpret_cast<void*>(seeing.systemInfo))) return nullptr;
  RedirectImport(module, "GetProcessAffinityMask", reinterpret_cast<void*>(seeing.affinity));
  if (loaded != nullptr) *loaded = module;
  return control;
}

// A copy of its own of this build's program (or of the program at `from`),
// loaded as LoadSeeing does.
inline FunctionControlFn LoadCopy(const char* tag, Seeing seeing, HMODULE* loaded = nullptr,
                                  const std::string& from = ProgramPath()) {
  return LoadSeeing(ProgramCopy(std::string("TravineBench-") + tag + ".exe", from), seeing, loaded);
}
