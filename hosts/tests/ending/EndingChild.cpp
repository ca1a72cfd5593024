// A short-lived program for the tests of how the program's worker pool ends
// with its process (ProgramEndTests.cpp starts it and waits for it): it makes
// the pool and runs work on it, in this process, through the program module
// loaded as a video editor loads it, or through a library that links the
// pool, then ends the way its first argument names. Each way answers its own
// exit code; a check that fails on the way answers kWrongWork instead, and a
// crash answers 3 (the crash report).
#include <windows.h>

#include <tlhelp32.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "BankQueue.h"
#include "CrashReport.h"
#include "Job.h"
#include "ProgramPool.h"
#include "RenderCalls.h"
#include "SystemInfo.h"

namespace {

const int kWrongWork = 60;

// The number of this process's threads.
int32_t ThreadCount() {
  int32_t count = 0;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  THREADENTRY32 entry;
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  CloseHandle(snapshot);
  return count;
}

// Counts its runs, each a moment long.
struct Count : Job {
  void Process() override {
    Sleep(1);
    ++runs;
  }
  std::atomic<int32_t> runs{0};
};

// Says it started, then works for `ms` milliseconds (for ever when negative).
struct Busy : Job {
  explicit Busy(int32_t ms) : ms(ms) {}
  void Process() override {
    started = true;
    const DWORD start = GetTickCount();
    while (ms < 0 || GetTickCount() - start < DWORD(ms)) Sleep(1);
    finished = true;
  }
  int32_t ms;
  std::atomic<bool> started{false}, finished{false};
};

// Ends the process through the runtime's exit from inside a job.
struct ExitFromJob : Job {
  void Process() override { std::exit(26); }
};

// Makes the program's pool in this process and runs a batch on it: false
// when there is no pool or not every job ran.
bool RunBatch() {
  BankQueue* pool = ProgramPool::Get();
  if (pool == nullptr || pool->GetWorkerCount() < 2) return false;
  Count count;
  {
    StJobBatch batch(pool);
    for (int i = 0; i < 32; ++i) batch.Run(count);
    batch.WaitAll();
  }
  return count.runs.load() == 32;
}

// Submits the job to the pool, which must exist, and waits until it runs.
void StartOnPool(Busy* job) {
  ProgramPool::Current()->SubmitJob(job);
  while (!job->started) Sleep(1);
}

typedef int32_t(__stdcall* FunctionControlFn)(int32_t, int32_t, void*);

// One render call through the loaded program, which must draw something.
bool Render(FunctionControlFn control, int32_t frame) {
  SmallRenderCall call(frame);
  return call.RenderThrough(control) == 1 && call.out != std::vector<uint8_t>(call.out.size(), 0);
}

struct Loaded {
  HMODULE module = nullptr;
  FunctionControlFn control = nullptr;
};

// Loads the program as a video editor does and finds its export.
Loaded LoadProgram(const char* path) {
  Loaded p;
  p.module = LoadLibraryA(path);
  if (p.module != nullptr)
    p.control = reinterpret_cast<FunctionControlFn>(reinterpret_cast<void*>(GetProcAddress(p.module, "_FunctionControl@12")));
  return p;
}

// Renders through the loaded program: the first render call makes the
// program's pool, whose workers are threads of this process.
bool RenderThrough(const Loaded& p) {
  if (p.control == nullptr) return false;
  std::vector<uint8_t> none(65536, 0);
  if (p.control(0, 12, none.data()) != 1) return false;  // no settings: the default effect
  const int32_t before = ThreadCount();
  if (!Render(p.control, 10) || !Render(p.control, 20)) return false;
  return ThreadCount() >= before + 2;
}

// Renders through the loaded program on a thread of its own for as long as
// the process lives.
DWORD WINAPI RenderForEver(void* arg) {
  const Loaded* p = static_cast<const Loaded*>(arg);
  for (int32_t frame = 0;; frame = (frame + 1) % 30) Render(p->control, frame);
}

typedef int32_t (*RunOnPoolFn)(int32_t);
typedef int32_t (*StartBusyJobFn)();

}  // namespace

int main(int argc, char** argv) {
  StopOnCrash();
  if (argc < 2) return 2;
  const char* how = argv[1];
  const char* module = argc > 2 ? argv[2] : "";
  auto is = [how](const char* name) { return std::strcmp(how, name) == 0; };

  // The pool in this process, linked in.
  if (std::strncmp(how, "module-", 7) != 0 && std::strncmp(how, "library-", 8) != 0) {
    USystemInfo::OverrideProcessorCount(4);  // a pool of four on any machine
    if (!RunBatch()) return kWrongWork;
    if (is("return")) return 21;
    if (is("exit")) std::exit(22);
    if (is("exitprocess")) ExitProcess(23);
    if (is("exitprocess-busy")) {
      StartOnPool(new Busy(-1));
      ExitProcess(24);
    }
    if (is("exit-busy")) {
      // The pool is ended at exit after the job: it runs to its end.
      StartOnPool(new Busy(300));
      std::exit(25);
    }
    if (is("exit-in-job")) {
      ProgramPool::Current()->SubmitJob(new ExitFromJob);
      Sleep(INFINITE);
    }
    return 2;
  }

  // The program module loaded as a video editor loads it.
  if (std::strncmp(how, "module-", 7) == 0) {
    Loaded p = LoadProgram(module);
    if (p.control == nullptr) return kWrongWork;
    if (is("module-unused")) {
      // Only the name: the module starts itself but makes no pool.
      char name[32] = {};
      if (p.control(0, 1, name) != 1) return kWrongWork;
      FreeLibrary(p.module);
      return 33;
    }
    if (!RenderThrough(p)) return kWrongWork;
    if (is("module-rendering-exitprocess")) {
      HANDLE thread = CreateThread(nullptr, 0, &RenderForEver, &p, 0, nullptr);
      if (thread == nullptr) return kWrongWork;
      Sleep(50);
      ExitProcess(34);
    }
    FreeLibrary(p.module);
    if (is("module-return")) return 31;
    if (is("module-exitprocess")) ExitProcess(32);
    return 2;
  }

  // A library that links the pool: its own runtime ends its static objects
  // when it is detached from the process.
  HMODULE library = LoadLibraryA(module);
  if (library == nullptr) return kWrongWork;
  auto run = reinterpret_cast<RunOnPoolFn>(reinterpret_cast<void*>(GetProcAddress(library, "RunOnPool")));
  auto busy = reinterpret_cast<StartBusyJobFn>(reinterpret_cast<void*>(GetProcAddress(library, "StartBusyJob")));
  if (run == nullptr || busy == nullptr || run(32) != 32) return kWrongWork;
  if (is("library-return")) return 41;
  if (is("library-free-return")) {
    FreeLibrary(library);
    return 42;
  }
  if (is("library-busy-exitprocess")) {
    if (busy() != 1) return kWrongWork;
    ExitProcess(43);
  }
  if (is("library-busy-return")) {
    if (busy() != 1) return kWrongWork;
    return 44;
  }
  return 2;
}
