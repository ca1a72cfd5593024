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

// Points the module's import of kernel32's `name` at `replacement`: before
// the module's first call (which resolves the imports the system left alone)
// or after. False when the module imports no such function.
inline bool RedirectImport(HMODULE module, const char* name, void* replacement) {
  auto* base = reinterpret_cast<uint8_t*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (dir.VirtualAddress == 0) return false;
  for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name != 0; ++d) {
    if (_stricmp(reinterpret_cast<const char*>(base + d->Name), "KERNEL32.dll") != 0) continue;
    if (d->OriginalFirstThunk == 0) continue;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name) != 0) continue;
      DWORD old = 0;
      if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &old)) return false;
      slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old, &old);
      return true;
    }
  }
  return false;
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
