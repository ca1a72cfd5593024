// Travine.exe: the program, started on its own or loaded by a video editor
// as a transition plug-in through its one export.
#include <windows.h>

#include <cstdint>

#include "CInstantVelkoApp.h"
#include "EditorHost.h"
#include "ParamDescription.h"
#include "PremiereHost.h"
#include "ResourceImp.h"
#include "RexEditHost.h"
#include "SelfStart.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {
// What the program's own start establishes before any call: the parameter
// table, this module as the application and resource module (a host that
// loads the program is the process's EXE, where none of the program's
// resources, string lists or window classes would be found), and the browser
// as the set-up of every call.
void StartUp() {
  ParamDescription::Startup();
  HINSTANCE self = reinterpret_cast<HINSTANCE>(&__ImageBase);
  SetApplicationInstance(self);
  SetResourceInstance(self);
  EditorHost::sDoSetup = &RunSetupBrowser;
  EditorHost::sForgetEndedSetUp = &ForgetEndedSetUp;
}

// The export's start, once for the process, whichever threads make their
// first calls at once: one starts the module while the others wait. Until
// the imports are resolved nothing imported may be called, so the state is
// an interlocked value (compiler intrinsics) and the waiters rest through
// the self-start's own look-up. A start-up that threw is tried again by the
// next call; a module whose imports cannot be resolved stays refused.
enum : LONG { kNotStarted = 0, kStarting = 1, kStarted = 2, kRefused = 3 };
volatile LONG sStart = kNotStarted;

bool StartOnce() {
  for (;;) {
    const LONG state = InterlockedCompareExchange(&sStart, kStarting, kNotStarted);
    if (state == kStarted) return true;
    if (state == kRefused) return false;
    if (state == kStarting) {
      RestWhileStarting();
      continue;
    }
    if (!SelfStart()) {
      InterlockedExchange(&sStart, kRefused);
      return false;
    }
    try {
      StartUp();
    } catch (...) {
      InterlockedExchange(&sStart, kNotStarted);
      throw;
    }
    InterlockedExchange(&sStart, kStarted);
    return true;
  }
}

}  // namespace

// The plug-in export (named _FunctionControl@12 by the module definition):
// the first call makes the module usable by itself before anything else;
// then the engine serves one call at a time, and a host thread that waits
// for its turn handles the messages sent to it (RexEditExportCall). Nothing
// thrown leaves it: a start-up or a command that throws answers 0.
extern "C" int32_t __stdcall FunctionControl(int32_t reserved, int32_t command,
                                                                     void* data) {
  try {
    if (!StartOnce()) return 0;
    return RexEditExportCall(reserved, command, data);
  } catch (...) {
    return 0;
  }
}

// Started on its own: the browser as its own host; the exit code is the
// set-up's answer.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  StartUp();
  return StandAloneMain(instance);
}
