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
  static bool started = false;
  if (started) return;
  started = true;
  ParamDescription::Startup();
  HINSTANCE self = reinterpret_cast<HINSTANCE>(&__ImageBase);
  SetApplicationInstance(self);
  SetResourceInstance(self);
  EditorHost::sDoSetup = &RunSetupBrowser;
}
}  // namespace

// The plug-in export (named _FunctionControl@12 by the module definition):
// the first call makes the module usable by itself before anything else.
extern "C" int32_t __stdcall FunctionControl(int32_t reserved, int32_t command,
                                                                     void* data) {
  if (!SelfStart()) return 0;
  StartUp();
  return RexEditFunctionControl(reserved, command, data);
}

// Started on its own: the browser as its own host; the exit code is the
// set-up's answer.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  StartUp();
  return StandAloneMain(instance);
}
