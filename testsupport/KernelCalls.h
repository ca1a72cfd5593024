// Counting a module's calls to the system that leave the process's own
// memory: calls on kernel objects (events, semaphores, waits, thread and
// process handles), questions about the process's processors, files, the
// loader, sleeps. Under Wine each is a round trip to the server or a call
// into the kernel, tens to hundreds of microseconds on a loaded machine:
// a path that makes one per render call costs as much as a light call's
// whole work. A test points a module's imports of these functions (its
// import table, RedirectImport) at counting stand-ins that call the system
// as before, and counts what the module calls on any of its threads.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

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

namespace KernelCalls {

// The functions counted: return type, name, parameters, arguments.
#define VKX_KERNEL_CALLS(X)                                                                                     \
  X(BOOL, CloseHandle, (HANDLE h), (h))                                                                        \
  X(HANDLE, CreateEventA, (LPSECURITY_ATTRIBUTES a, BOOL m, BOOL s, LPCSTR n), (a, m, s, n))                   \
  X(HANDLE, CreateSemaphoreA, (LPSECURITY_ATTRIBUTES a, LONG i, LONG m, LPCSTR n), (a, i, m, n))               \
  X(BOOL, DuplicateHandle, (HANDLE p, HANDLE h, HANDLE t, LPHANDLE o, DWORD a, BOOL i, DWORD f),               \
    (p, h, t, o, a, i, f))                                                                                      \
  X(BOOL, GetLogicalProcessorInformationEx,                                                                     \
    (LOGICAL_PROCESSOR_RELATIONSHIP r, PSYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX b, PDWORD l), (r, b, l))        \
  X(BOOL, GetThreadGroupAffinity, (HANDLE t, PGROUP_AFFINITY a), (t, a))                                       \
  X(int, GetThreadPriority, (HANDLE t), (t))                                                                   \
  X(BOOL, SetThreadPriority, (HANDLE t, int p), (t, p))                                                        \
  X(DWORD_PTR, SetThreadAffinityMask, (HANDLE t, DWORD_PTR m), (t, m))                                         \
  X(BOOL, ReleaseSemaphore, (HANDLE h, LONG n, LPLONG p), (h, n, p))                                           \
  X(BOOL, ResetEvent, (HANDLE h), (h))                                                                         \
  X(BOOL, SetEvent, (HANDLE h), (h))                                                                           \
  X(DWORD, ResumeThread, (HANDLE t), (t))                                                                      \
  X(DWORD, SuspendThread, (HANDLE t), (t))                                                                     \
  X(DWORD, WaitForSingleObject, (HANDLE h, DWORD ms), (h, ms))                                                 \
  X(DWORD, WaitForMultipleObjects, (DWORD n, const HANDLE* h, BOOL a, DWORD ms), (n, h, a, ms))                \
  X(HANDLE, OpenProcess, (DWORD a, BOOL i, DWORD id), (a, i, id))                                              \
  X(void, GlobalMemoryStatus, (LPMEMORYSTATUS s), (s))                                                         \
  X(BOOL, GlobalMemoryStatusEx, (LPMEMORYSTATUSEX s), (s))                                                     \
  X(void, Sleep, (DWORD ms), (ms))                                                                             \
  X(HANDLE, CreateFileA, (LPCSTR n, DWORD a, DWORD s, LPSECURITY_ATTRIBUTES sa, DWORD c, DWORD f, HANDLE t),   \
    (n, a, s, sa, c, f, t))                                                                                     \
  X(DWORD, GetFileAttributesA, (LPCSTR n), (n))                                                                \
  X(UINT, GetPrivateProfileIntA, (LPCSTR s, LPCSTR k, INT d, LPCSTR f), (s, k, d, f))                          \
  X(HMODULE, LoadLibraryA, (LPCSTR n), (n))                                                                    \
  X(HMODULE, LoadLibraryW, (LPCWSTR n), (n))                                                                   \
  X(BOOL, FreeLibrary, (HMODULE m), (m))

// GetProcessAffinityMask is counted apart: its stand-in may also answer
// one processor of the process's (a module that sees one processor).
#define VKX_KERNEL_CALL_INDEX(ret, name, params, args) k##name,
enum Index : int32_t { VKX_KERNEL_CALLS(VKX_KERNEL_CALL_INDEX) kGetProcessAffinityMask, kCount };
#undef VKX_KERNEL_CALL_INDEX

inline std::atomic<int64_t> gCounts[kCount];

// The system's function, found in kernel32 itself (never through an import
// table that may have been pointed at a stand-in).
template <typename F>
F Real(const char* name) {
  static_assert(sizeof(F) == sizeof(FARPROC), "a function pointer");
  FARPROC p = GetProcAddress(GetModuleHandleA("kernel32.dll"), name);
  F f;
  std::memcpy(&f, &p, sizeof f);
  return f;
}

#define VKX_KERNEL_CALL_STAND_IN(ret, name, params, args)                           \
  inline ret WINAPI Counted##name params {                                          \
    static const auto real = Real<decltype(&::name)>(#name);                        \
    gCounts[k##name].fetch_add(1);                                                  \
    return real args;                                                               \
  }
VKX_KERNEL_CALLS(VKX_KERNEL_CALL_STAND_IN)
#undef VKX_KERNEL_CALL_STAND_IN

inline BOOL WINAPI CountedGetProcessAffinityMask(HANDLE p, PDWORD_PTR mine, PDWORD_PTR system) {
  static const auto real = Real<decltype(&::GetProcessAffinityMask)>("GetProcessAffinityMask");
  gCounts[kGetProcessAffinityMask].fetch_add(1);
  return real(p, mine, system);
}
inline BOOL WINAPI CountedOneProcessor(HANDLE p, PDWORD_PTR mine, PDWORD_PTR system) {
  if (!CountedGetProcessAffinityMask(p, mine, system)) return FALSE;
  *mine &= ~(*mine - 1);  // the lowest processor alone
  return TRUE;
}

inline const char* Name(int32_t i) {
#define VKX_KERNEL_CALL_NAME(ret, name, params, args) #name,
  static const char* const kNames[kCount] = {VKX_KERNEL_CALLS(VKX_KERNEL_CALL_NAME) "GetProcessAffinityMask"};
#undef VKX_KERNEL_CALL_NAME
  return kNames[i];
}

// Points the module's imports of the counted functions at the counting
// stand-ins (GetProcessAffinityMask at one that answers one processor when
// `oneProcessor` is set); answers how many of them the module imports.
inline int32_t Redirect(HMODULE module, bool oneProcessor = false) {
  int32_t redirected = 0;
#define VKX_KERNEL_CALL_REDIRECT(ret, name, params, args) \
  redirected += RedirectImport(module, #name, reinterpret_cast<void*>(&Counted##name)) ? 1 : 0;
  VKX_KERNEL_CALLS(VKX_KERNEL_CALL_REDIRECT)
#undef VKX_KERNEL_CALL_REDIRECT
  void* affinity = oneProcessor ? reinterpret_cast<void*>(&CountedOneProcessor)
                                : reinterpret_cast<void*>(&CountedGetProcessAffinityMask);
  redirected += RedirectImport(module, "GetProcessAffinityMask", affinity) ? 1 : 0;
  return redirected;
}

inline void Reset() {
  for (std::atomic<int64_t>& c : gCounts) c.store(0);
}

inline int64_t Count(Index i) { return gCounts[i].load(); }

inline int64_t Total() {
  int64_t total = 0;
  for (const std::atomic<int64_t>& c : gCounts) total += c.load();
  return total;
}

// The functions called since the last Reset, with their counts
// ("SetEvent 3, Sleep 1"), or "none".
inline std::string Made() {
  std::string text;
  for (int32_t i = 0; i < kCount; ++i) {
    const int64_t n = gCounts[i].load();
    if (n == 0) continue;
    if (!text.empty()) text += ", ";
    text += std::string(Name(i)) + " " + std::to_string(n);
  }
  return text.empty() ? "none" : text;
}

}  // namespace KernelCalls
