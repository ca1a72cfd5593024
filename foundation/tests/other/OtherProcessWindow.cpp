// Another process's window of a class named as the first argument names it,
// hidden and in front of every window of the desktop's order, as a second
// process running the framework has (a second host, the stand-alone
// program). The second and third arguments are inherited events: the first
// is set once the window is made, and the program ends once the second is
// (or after a minute).
#include <windows.h>

#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const HANDLE made = reinterpret_cast<HANDLE>(std::strtoull(argv[2], nullptr, 10));
  const HANDLE end = reinterpret_cast<HANDLE>(std::strtoull(argv[3], nullptr, 10));
  WNDCLASSA cls{};
  cls.lpfnWndProc = DefWindowProcA;
  cls.hInstance = GetModuleHandleA(nullptr);
  cls.lpszClassName = argv[1];
  if (RegisterClassA(&cls) == 0) return 3;
  const HWND window =
      CreateWindowExA(0, argv[1], "another process", WS_POPUP, 0, 0, 20, 20, nullptr, nullptr, cls.hInstance, nullptr);
  if (window == nullptr) return 4;
  SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  SetEvent(made);
  // Its messages are answered while it waits.
  while (MsgWaitForMultipleObjects(1, &end, FALSE, 60000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
  }
  DestroyWindow(window);
  return 0;
}
