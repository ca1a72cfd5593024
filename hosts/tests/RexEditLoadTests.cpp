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

#include "RexEditHost.h"

namespace {

typedef int32_t(__stdcall* FunctionControlFn)(int32_t, int32_t, void*);

// The program's path as Windows sees it under Wine.
std::string ProgramPath() {
  std::string path = "Z:";
  for (const char* p = VKX_TRAVINE_EXE; *p != 0; ++p) path += *p == '/' ? '\\' : *p;
  return path;
}

class LoadedProgram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sModule = LoadLibraryA(ProgramPath().c_str());
    if (sModule != nullptr)
      sControl = reinterpret_cast<FunctionControlFn>(GetProcAddress(sModule, "_FunctionControl@12"));
  }
  void SetUp() override {
    ASSERT_NE(sModule, nullptr) << ProgramPath();
    std::printf("module at %p\n", static_cast<void*>(sModule));
    ASSERT_NE(sControl, nullptr);
  }
  static HMODULE sModule;
  static FunctionControlFn sControl;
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

uint32_t Checksum(const std::vector<uint8_t>& bytes) {
  uint32_t h = 2166136261u;
  for (uint8_t b : bytes) h = (h ^ b) * 16777619u;
  return h;
}

TEST_F(LoadedProgram, RendersTheDefaultEffectInFieldsThroughTheExport) {
  const int32_t width = 720, height = 480;
  std::vector<uint8_t> a = Gradient(width, height, 1), b = Gradient(width, height, 5);
  std::vector<uint8_t> out(a.size(), 0);
  RexBitmap first = {width, height, width * 2, 16, a.data(), 0, kRexYUY2, 0};
  RexBitmap second = {width, height, width * 2, 16, b.data(), 0, kRexYUY2, 0};
  RexBitmap dest = {width, height, width * 2, 16, out.data(), 0, kRexYUY2, 1};
  RexTransition r = {};
  r.aspectA = 11;
  r.aspectB = 10;
  r.duration = 30;
  r.first = &first;
  r.second = &second;
  r.destination = &dest;
  std::vector<uint8_t> block(65536, 0);
  std::memset(block.data(), 0, 4);
  ASSERT_EQ(sControl(0, 12, block.data()), 1);  // no settings: the default effect
  for (int32_t frame : {0, 15, 29}) {
    r.frame = frame;
    std::fill(out.begin(), out.end(), 0);
    EXPECT_EQ(sControl(0, 31, &r), 1);
    std::printf("frame %d checksum %08x\n", int(frame), unsigned(Checksum(out)));
  }
}

}  // namespace
