// The loaded program's first call: started once whichever threads make it,
// and never waiting, under the loader's lock, for a host thread that is
// bringing up its own windows.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "ProgramFiles.h"

namespace {

// Two threads make their first calls at the same moment: one starts the
// module, the other waits for it; both are answered, and the module works
// on (its settings block written and read back through it).
TEST(FirstCall, TwoThreadsAtOnceAreBothAnsweredByAModuleStartedOnce) {
  for (int round = 0; round < 6; ++round) {
    const std::string copy =
        ProgramCopy("vkx-first-call-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(round) + ".exe");
    ASSERT_FALSE(copy.empty()) << round;
    HMODULE module = nullptr;
    const FunctionControlFn control = LoadProgram(module, copy);
    ASSERT_NE(module, nullptr) << copy;
    ASSERT_NE(control, nullptr);
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    char names[2][32] = {};
    uint8_t formats[2][4] = {};
    int32_t answers[2][2] = {};
    auto call = [&](int k) {
      ++ready;
      while (!go.load()) std::this_thread::yield();
      // Half the rounds ask for the name first, half for the format.
      if ((round + k) % 2 == 0) {
        answers[k][0] = control(0, 1, names[k]);
        answers[k][1] = control(0, 29, formats[k]);
      } else {
        answers[k][1] = control(0, 29, formats[k]);
        answers[k][0] = control(0, 1, names[k]);
      }
    };
    std::thread first(call, 0), second(call, 1);
    while (ready.load() < 2) std::this_thread::yield();
    go = true;
    first.join();
    second.join();
    for (int k = 0; k < 2; ++k) {
      EXPECT_EQ(answers[k][0], 1) << round << " " << k;
      EXPECT_EQ(answers[k][1], 1) << round << " " << k;
      EXPECT_STREQ(names[k], "Velko Travine(tm)") << round << " " << k;
      EXPECT_EQ(std::memcmp(formats[k], "YUY2", 4), 0) << round << " " << k;
    }
    std::string block(65536, '\xEE');
    EXPECT_EQ(control(0, 11, &block[0]), 1);
    EXPECT_EQ(block.substr(0, 12), std::string("\0\1\0\0\0\0\0\1\0\0\0\0", 12));
    EXPECT_EQ(control(0, 12, &block[0]), 1);
  }
}

// The copies the test above loads (named after its process) go with its
// process: a run of it in a process of its own leaves none in the temporary
// folder.
TEST(FirstCall, TheProgramsCopiesGoWithTheProcessThatLoadedThem) {
  char folder[MAX_PATH] = {0};
  GetTempPathA(MAX_PATH, folder);
  std::string pattern;
  auto copies = [&] {
    int n = 0;
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(pattern.c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
      do ++n;
      while (FindNextFileA(find, &found));
      FindClose(find);
    }
    return n;
  };
  char self[MAX_PATH] = {0};
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(StartChild("\"" + std::string(self) +
                             "\" --gtest_filter=FirstCall.TwoThreadsAtOnceAreBothAnsweredByAModuleStartedOnce",
                         &info))
      << GetLastError();
  pattern = std::string(folder) + "vkx-first-call-" + std::to_string(info.dwProcessId) + "-*.exe";
  const bool ended = WaitForSingleObject(info.hProcess, 120000) == WAIT_OBJECT_0;
  if (!ended) TerminateProcess(info.hProcess, 99);
  DWORD code = 99;
  GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  ASSERT_TRUE(ended);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(copies(), 0) << pattern;
}

// The first call made just as another thread of the host has loaded the
// display driver for its first window (FirstCallChild): both end.
TEST(FirstCall, AHostThreadBringingUpItsFirstWindowDoesNotHoldTheCallUp) {
  const DWORD kTimeoutMs = 30000;
  for (int run = 0; run < 2; ++run) {
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(StartChild("\"" + Beside("FirstCallChild.exe") + "\" \"" + ProgramPath() + "\"", &info))
        << GetLastError();
    if (WaitForSingleObject(info.hProcess, kTimeoutMs) == WAIT_OBJECT_0) {
      DWORD code = 99;
      GetExitCodeProcess(info.hProcess, &code);
      EXPECT_EQ(code, 0u) << run;
    } else {
      ADD_FAILURE() << "the first call or the window still waiting after " << kTimeoutMs / 1000 << " s";
      TerminateProcess(info.hProcess, 99);
      WaitForSingleObject(info.hProcess, 5000);
    }
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
  }
}

// What the program's start loads: the libraries it imports. None of them
// brings the common controls (the file dialogs' library, loaded when a
// dialog first opens, and the shell and the controls it brings): their
// attach code needs the window system and took most of a first call. And
// the program lies where a host's own EXE does not, so that a host places it
// at its linked address and its start has no addresses to move.
TEST(FirstCall, TheProgramImportsNoLibraryThatBringsTheCommonControls) {
  HMODULE module = nullptr;
  ASSERT_NE(LoadProgram(module), nullptr);
  const auto* base = reinterpret_cast<const uint8_t*>(module);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
      base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  ASSERT_NE(dir.VirtualAddress, 0u);
  std::string imports;
  for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name != 0; ++d) {
    std::string name(reinterpret_cast<const char*>(base + d->Name));
    for (char& c : name) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    imports += name + " ";
  }
  EXPECT_EQ(imports, "advapi32.dll gdi32.dll kernel32.dll msvcrt.dll ntdll.dll ole32.dll user32.dll winmm.dll ");
  const auto* self = reinterpret_cast<const uint8_t*>(GetModuleHandleA(nullptr));
  const auto* selfNt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
      self + reinterpret_cast<const IMAGE_DOS_HEADER*>(self)->e_lfanew);
  EXPECT_NE(nt->OptionalHeader.ImageBase, selfNt->OptionalHeader.ImageBase);
}

}  // namespace
