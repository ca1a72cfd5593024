// Holds the test prefix's desktop for a whole test run (scripts/test.sh).
// Wine's desktop process (explorer.exe /desktop) is started by the first
// program that needs the desktop and ends a while after the last one has
// gone: started by a test, it would keep that test's output open until the
// end of the run (CTest waits for it), and it would come and go between
// tests. This program, started before the tests with its output going
// nowhere, needs the desktop from the start to the end of the run: it makes
// one hidden window, writes the file named by its argument to say so, and
// handles its messages until the Wine server ends it.
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
  HWND window = CreateWindowExA(0, "STATIC", "desktop holder", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
  if (window == nullptr) return 1;
  if (argc > 1) {
    FILE* ready = std::fopen(argv[1], "w");
    if (ready != nullptr) std::fclose(ready);
  }
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
  return 0;
}
