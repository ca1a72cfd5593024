// The built program and the child programs of the hosts tests: where they
// are as Windows sees them under Wine, and how a test starts one.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// The program's path as Windows sees it under Wine.
inline std::string ProgramPath() {
  std::string path = "Z:";
  for (const char* p = VKX_TRAVINE_EXE; *p != 0; ++p) path += *p == '/' ? '\\' : *p;
  return path;
}

typedef int32_t(__stdcall* FunctionControlFn)(int32_t, int32_t, void*);

// Loads the program (or a copy of it at `path`) as a video editor does
// (LoadLibrary, the export found by its name): the export, and the module in
// `module`; null when either is not found.
inline FunctionControlFn LoadProgram(HMODULE& module, const std::string& path = ProgramPath()) {
  module = LoadLibraryA(path.c_str());
  if (module == nullptr) return nullptr;
  return reinterpret_cast<FunctionControlFn>(reinterpret_cast<void*>(GetProcAddress(module, "_FunctionControl@12")));
}

// A copy of the program (or of the program at `from`) in the temporary
// folder under `name`, so that this process loads it as a module of its own,
// which no call has started yet: its path, or empty when it cannot be made.
// The copy goes when this process ends: a loaded program stays mapped for
// the rest of its process, so a handle that deletes the file when it is
// closed is kept open till then.
inline std::string ProgramCopy(const std::string& name, const std::string& from = ProgramPath()) {
  char folder[MAX_PATH] = {0};
  GetTempPathA(MAX_PATH, folder);
  const std::string path = std::string(folder) + name;
  // A copy left by an earlier run is no longer mapped by any process.
  DeleteFileA(path.c_str());
  if (!CopyFileA(from.c_str(), path.c_str(), FALSE)) return std::string();
  CreateFileA(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
              FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  return path;
}

// A file next to this test program.
inline std::string Beside(const char* name) {
  char path[MAX_PATH] = {0};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string s(path);
  return s.substr(0, s.find_last_of("\\/") + 1) + name;
}

// Starts a process for `command`, trying again a few times when the start
// fails: under Wine on a loaded machine a start now and then fails with an
// internal error before the new process runs any of its code. False, with
// the last try's error kept as the last error, when no try started it.
inline bool StartChild(std::string command, PROCESS_INFORMATION* info) {
  const int kTries = 5;
  for (int t = 1;; ++t) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    if (CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, info))
      return true;
    if (t == kTries) return false;
    const DWORD error = GetLastError();
    Sleep(200);
    SetLastError(error);
  }
}
