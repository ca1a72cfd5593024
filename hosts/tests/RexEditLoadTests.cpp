// The host harness: loads Travine.exe as the video editor does (LoadLibrary,
// the export found by name) and drives its commands with records and frame
// buffers of its own.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ProgramFiles.h"
#include "RenderCalls.h"
#include "RexEditHost.h"

namespace {

class LoadedProgram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sControl = LoadProgram(sModule);
  }
  void SetUp() override {
    ASSERT_NE(sModule, nullptr) << ProgramPath();
    ASSERT_NE(sControl, nullptr);
  }
  static HMODULE sModule;
  static FunctionControlFn sControl;

 public:
  static HMODULE Module() { return sModule; }
};
HMODULE LoadedProgram::sModule = nullptr;
FunctionControlFn LoadedProgram::sControl = nullptr;

TEST_F(LoadedProgram, ExportsOnlyTheHostsEntryPoint) {
  EXPECT_EQ(GetProcAddress(sModule, "FunctionControl"), nullptr);
  EXPECT_NE(sModule, GetModuleHandleA(nullptr));
}

TEST_F(LoadedProgram, AnswersTheCommandTable) {
  for (int32_t command = 0; command <= 40; ++command) {
    if (command == 1 || command == 11 || command == 12 || command == 21 || command == 29 ||
        command == 31)
      continue;
    int32_t expected = 0;
    if (command == 0 || command == 20 || command == 30 || command == 32) expected = 1;
    if (command == 10) expected = 65536;
    EXPECT_EQ(sControl(0, command, nullptr), expected) << command;
  }
  EXPECT_EQ(sControl(1, 0, nullptr), 0);
  char name[32];
  std::memset(name, 0x7F, sizeof name);
  EXPECT_EQ(sControl(0, 1, name), 1);
  EXPECT_EQ(std::string(name, 18), std::string("Velko Travine(tm)\0", 18));
  uint8_t format[4] = {};
  EXPECT_EQ(sControl(0, 29, format), 1);
  EXPECT_EQ(std::vector<uint8_t>(format, format + 4), (std::vector<uint8_t>{0x59, 0x55, 0x59, 0x32}));
}

TEST_F(LoadedProgram, ExportsTheEmptyBlockAndImportsIt) {
  std::vector<uint8_t> block(65536, 0xEE);
  EXPECT_EQ(sControl(0, 12, nullptr), 1);  // no settings
  EXPECT_EQ(sControl(0, 11, block.data()), 1);
  EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.begin() + 12),
            (std::vector<uint8_t>{0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}));
  EXPECT_EQ(sControl(0, 12, block.data()), 1);
}

// A YUY2 frame of the harness: a gradient that differs between the sources.
std::vector<uint8_t> Gradient(int32_t width, int32_t height, int32_t seed) {
  std::vector<uint8_t> f(size_t(width) * 2 * height);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width * 2; ++x) f[size_t(y) * width * 2 + x] = uint8_t(16 + (x * seed + y * 3) % 220);
  return f;
}

// FNV-1a over the bytes.
uint32_t Checksum(const std::vector<uint8_t>& bytes) {
  uint32_t h = 2166136261u;
  for (uint8_t b : bytes) h = (h ^ b) * 16777619u;
  return h;
}

// Renders frame `frame` of a 30-frame NTSC transition between the two
// gradients into a YUY2 destination of the field type, through `control`.
template <typename Control>
std::vector<uint8_t> RenderFrame(Control control, int32_t fieldType, int32_t frame) {
  const int32_t width = 720, height = 480;
  YUY2RenderCall call(width, height, fieldType, frame, Gradient(width, height, 1), Gradient(width, height, 5));
  EXPECT_EQ(call.RenderThrough(control), 1) << fieldType << " " << frame;
  return call.out;
}

// Without settings the loaded program renders the default effect (two flat
// tracks over the two sources) in fields. The rendered YUY2 of a few frames
// is kept as a checksum: a change to any of them must be explained. The
// same frames rendered by the adapter linked into this program agree byte
// for byte, so the loaded module's tables were built by its own start.
TEST_F(LoadedProgram, RendersTheDefaultEffectInFieldsThroughTheExport) {
  std::vector<uint8_t> block(65536, 0);
  ASSERT_EQ(sControl(0, 12, block.data()), 1);  // size 0: no settings
  struct Golden {
    int32_t fieldType;
    int32_t frame;
    uint32_t checksum;
  } golden[] = {
      {1, 0, 0x886d85e6u}, {1, 15, 0x98e1678fu}, {1, 29, 0x90039666u},
      {2, 0, 0x4cad8f33u}, {2, 15, 0xbe6c95b8u}, {0, 15, 0xffa90dc5u},
  };
  Handle saved = RexEditHost::sSettings.GetHandle();
  RexEditHost::sSettings.GetHandle() = nullptr;
  std::vector<uint8_t> previous;
  for (const Golden& g : golden) {
    std::vector<uint8_t> loaded = RenderFrame(sControl, g.fieldType, g.frame);
    EXPECT_EQ(Checksum(loaded), g.checksum) << std::hex << g.fieldType << " " << g.frame << " " << Checksum(loaded);
    std::vector<uint8_t> linked = RenderFrame(RexEditFunctionControl, g.fieldType, g.frame);
    EXPECT_TRUE(loaded == linked) << g.fieldType << " " << g.frame;
    EXPECT_NE(loaded, previous);
    previous = loaded;
  }
  RexEditHost::sSettings.GetHandle() = saved;
}

// Run on its own by the CTest entry hosts_crash_in_loaded_program, which
// expects the crash report: a crash inside the loaded program (the name
// written through a pointer that is no memory) reaches the test main's
// crash filter, which ends the run with its marker instead of hanging in an
// error box. The filter set here only says where the crash happened first.
LPTOP_LEVEL_EXCEPTION_FILTER sCrashFilter = nullptr;
LONG WINAPI SayWhere(EXCEPTION_POINTERS* info) {
  const char* at = static_cast<const char*>(info->ExceptionRecord->ExceptionAddress);
  MEMORY_BASIC_INFORMATION m = {};
  const bool inside = VirtualQuery(at, &m, sizeof m) != 0 && m.AllocationBase == LoadedProgram::Module();
  std::fprintf(stderr, "\n%s the loaded program", inside ? "inside" : "outside");
  std::fflush(stderr);
  return sCrashFilter(info);
}

TEST_F(LoadedProgram, DISABLED_ACrashInsideTheProgramIsReported) {
  sCrashFilter = SetUnhandledExceptionFilter(&SayWhere);
  ASSERT_NE(sCrashFilter, nullptr);
  sControl(0, 1, reinterpret_cast<void*>(uintptr_t(16)));
  ADD_FAILURE() << "no crash";
}

}  // namespace

