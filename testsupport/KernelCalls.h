// Counting a module's calls to the system that leave the process's own
// memory: calls on kernel objects (events, semaphores, mutexes, waits,
// thread and process handles), questions about the process's processors,
// files, the registry, the loader, sleeps, and the window system's messages,
// keys and boxes. Under Wine each is a round trip to the server or a call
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

// Points the module's import of `name` from the library `dll` (kernel32 by
// default) at `replacement`: before the module's first call (which resolves
// the imports the system left alone) or after. False when the module
// imports no such function.
inline bool RedirectImport(HMODULE module, const char* name, void* replacement, const char* dll = "KERNEL32.dll") {
  auto* base = reinterpret_cast<uint8_t*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (dir.VirtualAddress == 0) return false;
  for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name != 0; ++d) {
    if (_stricmp(reinterpret_cast<const char*>(base + d->Name), dll) != 0) continue;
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

// The functions counted: library, return type, name, parameters, arguments.
#define VKX_KERNEL_CALLS(X)                                                                                     \
  X(kernel32, BOOL, CloseHandle, (HANDLE h), (h))                                                              \
  X(kernel32, HANDLE, CreateEventA, (LPSECURITY_ATTRIBUTES a, BOOL m, BOOL s, LPCSTR n), (a, m, s, n))         \
  X(kernel32, HANDLE, CreateSemaphoreA, (LPSECURITY_ATTRIBUTES a, LONG i, LONG m, LPCSTR n), (a, i, m, n))     \
  X(kernel32, HANDLE, CreateMutexA, (LPSECURITY_ATTRIBUTES a, BOOL o, LPCSTR n), (a, o, n))                    \
  X(kernel32, BOOL, ReleaseMutex, (HANDLE h), (h))                                                             \
  X(kernel32, BOOL, DuplicateHandle, (HANDLE p, HANDLE h, HANDLE t, LPHANDLE o, DWORD a, BOOL i, DWORD f),     \
    (p, h, t, o, a, i, f))                                                                                      \
  X(kernel32, BOOL, GetLogicalProcessorInformationEx,                                                           \
    (LOGICAL_PROCESSOR_RELATIONSHIP r, PSYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX b, PDWORD l), (r, b, l))        \
  X(kernel32, BOOL, GetThreadGroupAffinity, (HANDLE t, PGROUP_AFFINITY a), (t, a))                             \
  X(kernel32, int, GetThreadPriority, (HANDLE t), (t))                                                         \
  X(kernel32, BOOL, SetThreadPriority, (HANDLE t, int p), (t, p))                                              \
  X(kernel32, DWORD_PTR, SetThreadAffinityMask, (HANDLE t, DWORD_PTR m), (t, m))                               \
  X(kernel32, HANDLE, OpenThread, (DWORD a, BOOL i, DWORD id), (a, i, id))                                     \
  X(kernel32, BOOL, GetExitCodeThread, (HANDLE t, LPDWORD c), (t, c))                                          \
  X(kernel32, BOOL, ReleaseSemaphore, (HANDLE h, LONG n, LPLONG p), (h, n, p))                                 \
  X(kernel32, BOOL, ResetEvent, (HANDLE h), (h))                                                               \
  X(kernel32, BOOL, SetEvent, (HANDLE h), (h))                                                                 \
  X(kernel32, DWORD, ResumeThread, (HANDLE t), (t))                                                            \
  X(kernel32, DWORD, SuspendThread, (HANDLE t), (t))                                                           \
  X(kernel32, DWORD, WaitForSingleObject, (HANDLE h, DWORD ms), (h, ms))                                       \
  X(kernel32, DWORD, WaitForMultipleObjects, (DWORD n, const HANDLE* h, BOOL a, DWORD ms), (n, h, a, ms))      \
  X(kernel32, HANDLE, OpenProcess, (DWORD a, BOOL i, DWORD id), (a, i, id))                                    \
  X(kernel32, void, GlobalMemoryStatus, (LPMEMORYSTATUS s), (s))                                               \
  X(kernel32, BOOL, GlobalMemoryStatusEx, (LPMEMORYSTATUSEX s), (s))                                           \
  X(kernel32, void, Sleep, (DWORD ms), (ms))                                                                   \
  X(kernel32, HANDLE, CreateFileA,                                                                              \
    (LPCSTR n, DWORD a, DWORD s, LPSECURITY_ATTRIBUTES sa, DWORD c, DWORD f, HANDLE t), (n, a, s, sa, c, f, t)) \
  X(kernel32, DWORD, GetFileAttributesA, (LPCSTR n), (n))                                                      \
  X(kernel32, UINT, GetPrivateProfileIntA, (LPCSTR s, LPCSTR k, INT d, LPCSTR f), (s, k, d, f))                \
  X(kernel32, HMODULE, LoadLibraryA, (LPCSTR n), (n))                                                          \
  X(kernel32, HMODULE, LoadLibraryW, (LPCWSTR n), (n))                                                         \
  X(kernel32, BOOL, FreeLibrary, (HMODULE m), (m))                                                             \
  X(user32, BOOL, PeekMessageA, (LPMSG m, HWND w, UINT f, UINT l, UINT r), (m, w, f, l, r))                    \
  X(user32, BOOL, GetMessageA, (LPMSG m, HWND w, UINT f, UINT l), (m, w, f, l))                                \
  X(user32, DWORD, MsgWaitForMultipleObjectsEx, (DWORD n, const HANDLE* h, DWORD ms, DWORD w, DWORD f),        \
    (n, h, ms, w, f))                                                                                           \
  X(user32, LRESULT, SendMessageA, (HWND w, UINT m, WPARAM wp, LPARAM lp), (w, m, wp, lp))                     \
  X(user32, int, MessageBoxA, (HWND w, LPCSTR t, LPCSTR c, UINT f), (w, t, c, f))                              \
  X(user32, BOOL, EnableWindow, (HWND w, BOOL e), (w, e))                                                      \
  X(user32, SHORT, GetAsyncKeyState, (int k), (k))                                                             \
  X(user32, BOOL, GetCursorPos, (LPPOINT p), (p))                                                              \
  X(user32, HDC, GetDC, (HWND w), (w))                                                                         \
  X(advapi32, LSTATUS, RegOpenKeyExA, (HKEY k, LPCSTR s, DWORD o, REGSAM r, PHKEY out), (k, s, o, r, out))     \
  X(advapi32, LSTATUS, RegCreateKeyExA,                                                                         \
    (HKEY k, LPCSTR s, DWORD r, LPSTR c, DWORD o, REGSAM m, const LPSECURITY_ATTRIBUTES a, PHKEY out, LPDWORD d), \
    (k, s, r, c, o, m, a, out, d))                                                                              \
  X(advapi32, LSTATUS, RegQueryValueExA, (HKEY k, LPCSTR n, LPDWORD r, LPDWORD t, LPBYTE d, LPDWORD c),        \
    (k, n, r, t, d, c))

// The pool's wakes of its sleeping workers, counted apart (not in Total):
// under Wine a condition variable costs no server call, but each wake of a
// sleeping worker is tens of microseconds. (A worker going to sleep is not
// counted: it does so in its own time.)
#define VKX_POOL_WAITS(X)                                                 \
  X(kernel32, void, WakeConditionVariable, (PCONDITION_VARIABLE c), (c)) \
  X(kernel32, void, WakeAllConditionVariable, (PCONDITION_VARIABLE c), (c))

// The libraries, by the names modules import them under.
inline const char* LibraryName(int32_t library) {
  static const char* const kNames[3] = {"KERNEL32.dll", "USER32.dll", "ADVAPI32.dll"};
  return kNames[library];
}
enum Library : int32_t { kernel32, user32, advapi32 };

// GetProcessAffinityMask is counted apart: its stand-in may also answer
// one processor of the process's (a module that sees one processor).
#define VKX_KERNEL_CALL_INDEX(dll, ret, name, params, args) k##name,
enum Index : int32_t {
  VKX_KERNEL_CALLS(VKX_KERNEL_CALL_INDEX) kGetProcessAffinityMask,
  kFirstPoolWait,
  VKX_POOL_WAITS(VKX_KERNEL_CALL_INDEX) kCount
};
#undef VKX_KERNEL_CALL_INDEX

inline std::atomic<int64_t> gCounts[kCount];

// The system's function, found in its library itself (never through an
// import table that may have been pointed at a stand-in).
template <typename F>
F Real(Library library, const char* name) {
  static_assert(sizeof(F) == sizeof(FARPROC), "a function pointer");
  HMODULE module = GetModuleHandleA(LibraryName(library));
  if (module == nullptr) module = LoadLibraryA(LibraryName(library));
  FARPROC p = GetProcAddress(module, name);
  F f;
  std::memcpy(&f, &p, sizeof f);
  return f;
}

#define VKX_KERNEL_CALL_STAND_IN(dll, ret, name, params, args)                      \
  inline ret WINAPI Counted##name params {                                          \
    static const auto real = Real<decltype(&::name)>(dll, #name);                   \
    gCounts[k##name].fetch_add(1);                                                  \
    return real args;                                                               \
  }
VKX_KERNEL_CALLS(VKX_KERNEL_CALL_STAND_IN)
VKX_POOL_WAITS(VKX_KERNEL_CALL_STAND_IN)
#undef VKX_KERNEL_CALL_STAND_IN

inline BOOL WINAPI CountedGetProcessAffinityMask(HANDLE p, PDWORD_PTR mine, PDWORD_PTR system) {
  static const auto real = Real<decltype(&::GetProcessAffinityMask)>(kernel32, "GetProcessAffinityMask");
  gCounts[kGetProcessAffinityMask].fetch_add(1);
  return real(p, mine, system);
}
inline BOOL WINAPI CountedOneProcessor(HANDLE p, PDWORD_PTR mine, PDWORD_PTR system) {
  if (!CountedGetProcessAffinityMask(p, mine, system)) return FALSE;
  *mine &= ~(*mine - 1);  // the lowest processor alone
  return TRUE;
}

// How many of the module's threads sleep on a condition variable now (the
// pool's idle workers between calls), through its import of
// SleepConditionVariableSRW: a thread counts from just before its sleep
// (until it sleeps it holds the lock that its wakers take) to its return.
// Not a call counted by Total: a thread goes to sleep in its own time.
inline std::atomic<int32_t> gAsleep{0};
inline BOOL WINAPI CountedSleepConditionVariableSRW(PCONDITION_VARIABLE c, PSRWLOCK lock, DWORD ms, ULONG flags) {
  static const auto real = Real<decltype(&::SleepConditionVariableSRW)>(kernel32, "SleepConditionVariableSRW");
  gAsleep.fetch_add(1);
  const BOOL woken = real(c, lock, ms, flags);
  gAsleep.fetch_sub(1);
  return woken;
}

inline const char* Name(int32_t i) {
#define VKX_KERNEL_CALL_NAME(dll, ret, name, params, args) #name,
  static const char* const kNames[kCount] = {VKX_KERNEL_CALLS(VKX_KERNEL_CALL_NAME) "GetProcessAffinityMask", "",
                                             VKX_POOL_WAITS(VKX_KERNEL_CALL_NAME)};
#undef VKX_KERNEL_CALL_NAME
  return kNames[i];
}

// Points the module's imports of the counted functions at the counting
// stand-ins (GetProcessAffinityMask at one that answers one processor when
// `oneProcessor` is set) and its sleeps on condition variables at the one
// that counts the sleepers; answers how many of them the module imports.
inline int32_t Redirect(HMODULE module, bool oneProcessor = false) {
  int32_t redirected = 0;
#define VKX_KERNEL_CALL_REDIRECT(dll, ret, name, params, args) \
  redirected += RedirectImport(module, #name, reinterpret_cast<void*>(&Counted##name), LibraryName(dll)) ? 1 : 0;
  VKX_KERNEL_CALLS(VKX_KERNEL_CALL_REDIRECT)
  VKX_POOL_WAITS(VKX_KERNEL_CALL_REDIRECT)
#undef VKX_KERNEL_CALL_REDIRECT
  void* affinity = oneProcessor ? reinterpret_cast<void*>(&CountedOneProcessor)
                                : reinterpret_cast<void*>(&CountedGetProcessAffinityMask);
  redirected += RedirectImport(module, "GetProcessAffinityMask", affinity) ? 1 : 0;
  redirected += RedirectImport(module, "SleepConditionVariableSRW",
                               reinterpret_cast<void*>(&CountedSleepConditionVariableSRW))
                    ? 1
                    : 0;
  return redirected;
}

inline void Reset() {
  for (std::atomic<int64_t>& c : gCounts) c.store(0);
}

inline int64_t Count(Index i) { return gCounts[i].load(); }

// The calls on kernel objects and the system's other server calls.
inline int64_t Total() {
  int64_t total = 0;
  for (int32_t i = 0; i < kFirstPoolWait; ++i) total += gCounts[i].load();
  return total;
}

// The pool's wakes (VKX_POOL_WAITS).
inline int64_t PoolWaits() {
  int64_t total = 0;
  for (int32_t i = kFirstPoolWait + 1; i < kCount; ++i) total += gCounts[i].load();
  return total;
}

// The module's threads asleep on a condition variable now (not reset).
inline int32_t Asleep() { return gAsleep.load(); }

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
