// A short-lived host for the test of the program's first call
// (FirstCallTests.cpp starts it and waits for it): it loads the program as a
// video editor does and makes the first call on one thread while another of
// its threads brings up its own first window. The call is made just as that
// thread has loaded the display driver and is finishing the window system's
// set-up, which needs the loader's lock once more: a first call that loads
// libraries whose attach code needs the window system (under that lock)
// before the window system is up waits for that thread for ever, and it for
// the call. A DLL load notification tells when the driver is in.
// Exit codes: 0 both threads done and the call answered; 4 a wrong answer;
// 5 the program or its export not found; 6 the driver's load never seen (the
// moment was not reached; the call was made all the same).
#include <windows.h>
#include <winternl.h>

#include <cstdint>
#include <cstring>
#include <cwchar>

namespace {

typedef int32_t(__stdcall* FunctionControlFn)(int32_t, int32_t, void*);

struct LoadNotification {
  ULONG flags;
  const UNICODE_STRING* fullName;
  const UNICODE_STRING* baseName;
  void* base;
  ULONG size;
};
typedef VOID(CALLBACK* LoadNotificationFn)(ULONG, const LoadNotification*, void*);
typedef NTSTATUS(NTAPI* RegisterLoadNotificationFn)(ULONG, LoadNotificationFn, void*, void**);

const ULONG kLoaded = 1;
HANDLE gDriverIn = nullptr;
volatile DWORD gWindowThread = 0;

bool NameIs(const UNICODE_STRING* name, const wchar_t* wanted) {
  const size_t n = name->Length / sizeof(wchar_t);
  return n == std::wcslen(wanted) && _wcsnicmp(name->Buffer, wanted, n) == 0;
}

VOID CALLBACK OnLoad(ULONG reason, const LoadNotification* loaded, void*) {
  if (reason == kLoaded && GetCurrentThreadId() == gWindowThread && NameIs(loaded->baseName, L"winex11.drv"))
    SetEvent(gDriverIn);
}

DWORD WINAPI FirstWindow(void*) {
  gWindowThread = GetCurrentThreadId();
  HWND window = CreateWindowExA(0, "BUTTON", "first", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  if (window != nullptr) DestroyWindow(window);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 5;
  HMODULE program = LoadLibraryA(argv[1]);
  auto control = program != nullptr ? reinterpret_cast<FunctionControlFn>(reinterpret_cast<void*>(
                                          GetProcAddress(program, "_FunctionControl@12")))
                                    : nullptr;
  if (control == nullptr) return 5;
  gDriverIn = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  auto registerNotification = reinterpret_cast<RegisterLoadNotificationFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("ntdll.dll"), "LdrRegisterDllNotification")));
  void* cookie = nullptr;
  if (registerNotification != nullptr) registerNotification(0, &OnLoad, nullptr, &cookie);
  HANDLE windows = CreateThread(nullptr, 0, &FirstWindow, nullptr, 0, nullptr);
  const bool driverSeen = WaitForSingleObject(gDriverIn, 10000) == WAIT_OBJECT_0;
  char name[32] = {0};
  const int32_t answer = control(0, 1, name);
  WaitForSingleObject(windows, INFINITE);
  if (answer != 1 || std::strcmp(name, "Velko Travine(tm)") != 0) return 4;
  return driverSeen ? 0 : 6;
}
