// How the program's worker pool ends with its process. The pool's workers
// are ended at the end of the program (a static object's destructor), and
// that end may come after the system has ended the workers itself: a process
// ended by ExitProcess, a library whose runtime ends its static objects when
// the process detaches it (the other threads are gone by then), a program
// module that a video editor loaded and freed. Each way is run in a process
// of its own (tests/ending/EndingChild.cpp), which must end with its own
// exit code in a few seconds: a wait for workers that are gone never returns,
// and a crash in an exit handler answers the crash report's code.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "ProgramFiles.h"

namespace {

struct Ending {
  const char* how;
  const char* module;  // the module the child loads, if any
  DWORD code;          // the exit code it ends with
};

struct Child {
  Ending ending;
  PROCESS_INFORMATION info;
  bool started;
};

const DWORD kTimeoutMs = 20000;

}  // namespace

TEST(ProgramEnd, EveryWayAProcessEndsLeavesNoWaitForGoneWorkers) {
  const std::string program = ProgramPath(), library = Beside("PoolLibrary.dll");
  const Ending endings[] = {
      // The pool linked into the process.
      {"return", "", 21},                // exit handlers, workers alive
      {"exit", "", 22},                  // the same, by exit()
      {"exitprocess", "", 23},           // no exit handlers of this program
      {"exitprocess-busy", "", 24},      // a job still running
      {"exit-busy", "", 25},             // exit waits for the running job
      {"exit-in-job", "", 26},           // exit() called by a job on a worker
      // The program module loaded by a video editor.
      {"module-return", program.c_str(), 31},       // rendered, freed, exit handlers
      {"module-exitprocess", program.c_str(), 32},  // rendered, freed, ExitProcess
      {"module-unused", program.c_str(), 33},       // started, no pool, freed, exit handlers
      {"module-rendering-exitprocess", program.c_str(), 34},  // ExitProcess during a render
      // A library that links the pool, ended at its detach.
      {"library-return", library.c_str(), 41},
      {"library-free-return", library.c_str(), 42},
      {"library-busy-exitprocess", library.c_str(), 43},
      {"library-busy-return", library.c_str(), 44},
  };
  // All at once: each is short, and they wait for nothing of one another.
  std::vector<Child> children;
  for (const Ending& e : endings) {
    Child c{e, {}, false};
    c.started = StartChild("\"" + Beside("EndingChild.exe") + "\" " + e.how + " \"" + e.module + "\"", &c.info);
    EXPECT_TRUE(c.started) << e.how << ": " << GetLastError();
    children.push_back(c);
  }
  const DWORD start = GetTickCount();
  for (Child& c : children) {
    if (!c.started) continue;
    const DWORD spent = GetTickCount() - start;
    const DWORD left = spent < kTimeoutMs ? kTimeoutMs - spent : 0;
    if (WaitForSingleObject(c.info.hProcess, left) == WAIT_OBJECT_0) {
      DWORD code = 0;
      GetExitCodeProcess(c.info.hProcess, &code);
      EXPECT_EQ(code, c.ending.code) << c.ending.how;
    } else {
      ADD_FAILURE() << c.ending.how << ": still running after " << kTimeoutMs / 1000 << " s";
      TerminateProcess(c.info.hProcess, 99);
      WaitForSingleObject(c.info.hProcess, 5000);
    }
    CloseHandle(c.info.hThread);
    CloseHandle(c.info.hProcess);
  }
}
