// The loaded program's first call: started once whichever threads make it,
// never waiting, under the loader's lock, for a host thread that is
// bringing up its own windows, and working wherever the host's loader
// placed the program.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ProgramFiles.h"
#include "RenderCalls.h"
#include "RexEditHost.h"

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

// Runs one test of this program in a process of its own: its exit code (99
// when it could not be run or did not end), and the process's id in `id`.
DWORD RunAlone(const std::string& test, DWORD* id = nullptr) {
  char self[MAX_PATH] = {0};
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  PROCESS_INFORMATION info{};
  if (!StartChild("\"" + std::string(self) + "\" --gtest_also_run_disabled_tests --gtest_filter=" + test, &info))
    return 99;
  if (id != nullptr) *id = info.dwProcessId;
  const bool ended = WaitForSingleObject(info.hProcess, 120000) == WAIT_OBJECT_0;
  if (!ended) TerminateProcess(info.hProcess, 99);
  DWORD code = 99;
  GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return code;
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
  DWORD id = 0;
  EXPECT_EQ(RunAlone("FirstCall.TwoThreadsAtOnceAreBothAnsweredByAModuleStartedOnce", &id), 0u);
  ASSERT_NE(id, 0u);
  pattern = std::string(folder) + "vkx-first-call-" + std::to_string(id) + "-*.exe";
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

// The libraries that bring the common controls: the controls' own, the file
// dialogs' and the shell's (which bring each other). Their attach code needs
// the window system, and took most of a first call.
const char* const kBringTheCommonControls[] = {"comctl32.dll", "comdlg32.dll", "shell32.dll"};

bool BringsTheCommonControls(const std::string& name) {
  for (const char* library : kBringTheCommonControls)
    if (name == library) return true;
  return false;
}

// The names of the libraries a loaded module imports, in lower case.
std::vector<std::string> Imports(HMODULE module) {
  const auto* base = reinterpret_cast<const uint8_t*>(module);
  const auto* nt =
      reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  std::vector<std::string> names;
  if (dir.VirtualAddress == 0) return names;
  for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name != 0; ++d) {
    std::string name(reinterpret_cast<const char*>(base + d->Name));
    for (char& c : name) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    names.push_back(name);
  }
  return names;
}

// The program's linked address and the end of its image, from its file (a
// loader writes the address it chose into the mapped headers); false when
// the file cannot be read.
bool LinkedRange(uint64_t* base, uint64_t* end) {
  HANDLE file = CreateFileA(ProgramPath().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::vector<uint8_t> head(4096);
  DWORD read = 0;
  const bool gotHead = ReadFile(file, head.data(), DWORD(head.size()), &read, nullptr) != 0;
  CloseHandle(file);
  if (!gotHead || read < sizeof(IMAGE_DOS_HEADER)) return false;
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(head.data());
  if (dos->e_lfanew < 0 || size_t(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS) > size_t(read)) return false;
  const auto* linked = reinterpret_cast<const IMAGE_NT_HEADERS*>(head.data() + dos->e_lfanew);
  *base = linked->OptionalHeader.ImageBase;
  *end = *base + linked->OptionalHeader.SizeOfImage;
  return true;
}

// The program's start as a host meets it, in a process where nothing of the
// program was loaded before (run alone by the test below), wherever the
// host's loader placed it: the first call is answered; it loads no library
// that brings the common controls (the file dialogs' library is loaded when
// a dialog first opens), and none of the libraries the program brings
// imports one, whatever the toolchain linked it with; and the program works
// there: its settings block is written and read back, and its frames are
// the same bytes as those of the adapter linked into this program, small
// ones on the calling thread and a large one on the pool.
void CheckTheStart(HMODULE module, FunctionControlFn control) {
  char name[32] = {0};
  ASSERT_EQ(control(0, 1, name), 1);
  EXPECT_STREQ(name, "Velko Travine(tm)");
  for (const char* library : kBringTheCommonControls)
    EXPECT_EQ(GetModuleHandleA(library), nullptr) << library << " loaded by the program's start";
  // Every library the program brings, and every one they bring.
  std::vector<HMODULE> unread{module};
  std::set<std::string> seen;
  while (!unread.empty()) {
    const HMODULE next = unread.back();
    unread.pop_back();
    for (const std::string& imported : Imports(next)) {
      EXPECT_FALSE(BringsTheCommonControls(imported)) << imported;
      if (!seen.insert(imported).second) continue;
      const HMODULE loaded = GetModuleHandleA(imported.c_str());
      if (loaded != nullptr) unread.push_back(loaded);
    }
  }
  // The program's windows come from the window system's library, which the
  // start loads without the controls.
  EXPECT_EQ(seen.count("user32.dll"), 1u);

  std::string block(65536, '\xEE');
  EXPECT_EQ(control(0, 11, &block[0]), 1);
  EXPECT_EQ(block.substr(0, 12), std::string("\0\1\0\0\0\0\0\1\0\0\0\0", 12));
  EXPECT_EQ(control(0, 12, &block[0]), 1);
  struct Frame {
    int32_t width, height, fieldType, frame;
  } const frames[] = {{64, 40, 1, 0}, {64, 40, 1, 15}, {720, 480, 0, 15}};
  for (const Frame& f : frames) {
    auto call = [&f] {
      return std::make_unique<YUY2RenderCall>(f.width, f.height, f.fieldType, f.frame,
                                              YUY2Ramp(f.width, f.height, 7, 0), YUY2Ramp(f.width, f.height, 13, 5));
    };
    const std::unique_ptr<YUY2RenderCall> loaded = call(), linked = call();
    ASSERT_EQ(loaded->RenderThrough(control), 1) << f.width << " x " << f.height << ", frame " << f.frame;
    ASSERT_EQ(linked->RenderThrough(RexEditFunctionControl), 1);
    EXPECT_TRUE(loaded->out == linked->out) << f.width << " x " << f.height << ", frame " << f.frame;
    EXPECT_NE(loaded->out, std::vector<uint8_t>(loaded->out.size(), 0));
  }
}

// Where the loader places the program. It links where a host's own EXE is
// not, so that a loader that honours linked addresses (as the one the tests
// run on does) may place it there and its start moves no address.
TEST(FirstCall, DISABLED_TheStartWhereTheLoaderPlacesIt) {
  for (const char* library : kBringTheCommonControls)
    ASSERT_EQ(GetModuleHandleA(library), nullptr) << library << " was in this process before the program";
  uint64_t base = 0, end = 0;
  ASSERT_TRUE(LinkedRange(&base, &end));
  const auto* self = reinterpret_cast<const uint8_t*>(GetModuleHandleA(nullptr));
  const auto* selfNt =
      reinterpret_cast<const IMAGE_NT_HEADERS*>(self + reinterpret_cast<const IMAGE_DOS_HEADER*>(self)->e_lfanew);
  const uint64_t host = uint64_t(reinterpret_cast<uintptr_t>(self));
  const uint64_t hostEnd = host + selfNt->OptionalHeader.SizeOfImage;
  EXPECT_TRUE(end <= host || hostEnd <= base)
      << std::hex << "linked at " << base << "-" << end << ", the host at " << host << "-" << hostEnd;

  HMODULE module = nullptr;
  const FunctionControlFn control = LoadProgram(module);
  ASSERT_NE(control, nullptr);
  CheckTheStart(module, control);
}

// Away from its linked address, as a host's system places it by address
// randomisation: the linked range is taken before the program is loaded.
TEST(FirstCall, DISABLED_TheStartAwayFromItsLinkedAddress) {
  for (const char* library : kBringTheCommonControls)
    ASSERT_EQ(GetModuleHandleA(library), nullptr) << library << " was in this process before the program";
  uint64_t base = 0, end = 0;
  ASSERT_TRUE(LinkedRange(&base, &end));
  void* taken = VirtualAlloc(reinterpret_cast<void*>(uintptr_t(base)), SIZE_T(end - base), MEM_RESERVE, PAGE_NOACCESS);
  ASSERT_EQ(taken, reinterpret_cast<void*>(uintptr_t(base))) << std::hex << "linked at " << base;

  HMODULE module = nullptr;
  const FunctionControlFn control = LoadProgram(module);
  ASSERT_NE(control, nullptr) << "not loaded away from " << std::hex << base;
  const uint64_t placed = uint64_t(reinterpret_cast<uintptr_t>(module));
  ASSERT_TRUE(placed + (end - base) <= base || end <= placed) << std::hex << "placed at " << placed;
  CheckTheStart(module, control);
}

TEST(FirstCall, TheStartLoadsNoLibraryThatBringsTheCommonControlsAndWorksWhereverItIsPlaced) {
  for (const char* test : {"FirstCall.DISABLED_TheStartWhereTheLoaderPlacesIt",
                           "FirstCall.DISABLED_TheStartAwayFromItsLinkedAddress"})
    EXPECT_EQ(RunAlone(test), 0u) << test << ": its failures are written above";
}

}  // namespace
