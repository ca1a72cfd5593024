/*
 * Checks the Gestalt selectors, the processor counts, the conversions between C and Pascal
 * strings, and some font and balloon calls with constant answers. USystemInfo overrides replace
 * what the machine would report, which makes exact answers testable. They are state shared across
 * calls, so a test that wants the real machine calls ClearOverrides first. One test also redirects
 * the module's import of GetProcessAffinityMask to count the calls.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "KernelCalls.h"
#include "SystemInfo.h"

TEST(Gestalt, VersionSelector) {
  USystemInfo::OverrideOSVersion(4, 10);
  int32_t r = 0;
  EXPECT_EQ(Gestalt(FourCC("sysv"), &r), 0);
  // The first number, 4, lands in the low word and the second, 10 or 0x0A, in the high word.
  EXPECT_EQ(r, 0x000A0004);
}

TEST(Gestalt, UnknownAndUnsupportedSelectors) {
  for (const char* sel : {"abcd", "proc", "fpu ", "qd  ", "kbd ", "atlk", "mmu "}) {
    // The start value shows that a refused selector leaves the output untouched.
    int32_t r = 1234;
    // Builds the selector at run time with the first character in the top byte; the trailing
    // spaces of the shorter names count.
    OSType t = (OSType(uint8_t(sel[0])) << 24) | (OSType(uint8_t(sel[1])) << 16) |
               (OSType(uint8_t(sel[2])) << 8) | OSType(uint8_t(sel[3]));
    EXPECT_EQ(Gestalt(t, &r), -4) << sel;
    EXPECT_EQ(r, 1234) << sel;
  }
  // 'vers' is accepted and answers 0, and the 9 shows that the 0 was really written.
  int32_t v = 9;
  EXPECT_EQ(Gestalt(FourCC("vers"), &v), 0);
  EXPECT_EQ(v, 0);
}

TEST(Gestalt, MachineArchitectures) {
  // Valid answers are negative here, so success has to be read from the error code. AMD64 is
  // refused with -4 and leaves the 77 in place.
  struct { int32_t arch; OSErr err; int32_t answer; } cases[] = {
      {PROCESSOR_ARCHITECTURE_INTEL, 0, -3}, {PROCESSOR_ARCHITECTURE_MIPS, 0, -2},
      {PROCESSOR_ARCHITECTURE_ALPHA, 0, -1}, {PROCESSOR_ARCHITECTURE_AMD64, -4, 77}};
  for (auto& c : cases) {
    USystemInfo::OverrideProcessorArchitecture(c.arch);
    int32_t r = 77;
    EXPECT_EQ(Gestalt(FourCC("mach"), &r), c.err);
    EXPECT_EQ(r, c.answer);
  }
}

TEST(Gestalt, MemorySizesClampInsteadOfWrapping) {
  // 4 GB + 5 cut to 32 bits would read as 5, but is held at 0x7FFFFFFF. The second size is one
  // below that limit and passes unchanged.
  USystemInfo::OverrideMemorySizes(0x100000000ull + 5, 0x7FFFFFFFull - 1);
  int32_t r = 0;
  EXPECT_EQ(Gestalt(FourCC("ram "), &r), 0);
  EXPECT_EQ(r, 0x7FFFFFFF);
  EXPECT_EQ(Gestalt(FourCC("lram"), &r), 0);
  EXPECT_EQ(r, 0x7FFFFFFE);
  // Real memory differs between machines, so just the sign can be checked from here on.
  USystemInfo::ClearOverrides();
  EXPECT_EQ(Gestalt(FourCC("ram "), &r), 0);
  EXPECT_GT(r, 0);
}

TEST(SystemInfo, ProcessorCountOverride) {
  EXPECT_GE(USystemInfo::ProcessorCount(), 1u);
  USystemInfo::OverrideProcessorCount(8);
  EXPECT_EQ(USystemInfo::ProcessorCount(), 8u);
}

// The processors the process may use: those of its affinity mask, whatever
// the system has; a process whose threads span processor groups gets no
// mask from the system, and then has the system's processors, not one.
TEST(SystemInfo, UsableProcessorsFollowTheMaskOrTheSystemWithoutOne) {
  // Mask 0x30 has two bits set, giving 2 although the system has 128. Mask 0xFF gives 8 even with
  // a system count of 2, and a mask of 0 falls back on the system count.
  const struct {
    uint64_t mask;
    uint32_t system;
    uint32_t usable;
  } cases[] = {{0x30, 128, 2}, {0xFF, 2, 8}, {0, 128, 128}, {0, 2, 2}, {0, 1, 1}};
  for (const auto& c : cases) {
    USystemInfo::ProcessorLayout layout;
    layout.allowed = c.mask;
    USystemInfo::OverrideProcessorLayout(&layout);
    USystemInfo::OverrideProcessorCount(c.system);
    EXPECT_EQ(USystemInfo::UsableProcessorCount(), c.usable) << std::hex << c.mask << std::dec << " of " << c.system;
  }
  // A layout left at its defaults stands for the process without a mask; the answer must then
  // match ProcessorCount.
  USystemInfo::ProcessorLayout spanning;
  USystemInfo::OverrideProcessorLayout(&spanning);
  USystemInfo::OverrideProcessorCount(0);
  EXPECT_EQ(USystemInfo::UsableProcessorCount(), USystemInfo::ProcessorCount());
}

// The processors the process may use are asked of the system once (under
// some systems a call on a server, and the hosts ask at every render call),
// and again once the overrides are cleared; an override answers without
// asking.
TEST(SystemInfo, TheProcessesProcessorsAreAskedOnce) {
  DWORD_PTR mine = 0, system = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &mine, &system));
  // The mask has one bit per processor, so its set bits give the count to expect.
  const uint32_t usable = uint32_t(__builtin_popcountll(uint64_t(mine)));
  const HMODULE self = GetModuleHandleA(nullptr);
  // Without the redirected import the counter would see no calls, so a failure here has to end the
  // test.
  ASSERT_TRUE(RedirectImport(self, "GetProcessAffinityMask",
                             reinterpret_cast<void*>(&KernelCalls::CountedGetProcessAffinityMask)));
  // Clearing drops an answer kept from earlier tests, so the first loop has to ask the system
  // again.
  USystemInfo::ClearOverrides();
  KernelCalls::Reset();
  for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(USystemInfo::UsableProcessorCount(), usable);
  const int64_t first = KernelCalls::Count(KernelCalls::kGetProcessAffinityMask);
  USystemInfo::OverrideProcessorCount(3);
  EXPECT_EQ(USystemInfo::UsableProcessorCount(), 3u);
  USystemInfo::ClearOverrides();
  for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(USystemInfo::UsableProcessorCount(), usable);
  const int64_t all = KernelCalls::Count(KernelCalls::kGetProcessAffinityMask);
  // Both counts are already in locals, so the real function can go back before they are checked,
  // whatever the checks find.
  RedirectImport(self, "GetProcessAffinityMask",
                 reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetProcessAffinityMask")));
  EXPECT_EQ(first, 1);
  // Twenty unoverridden calls cost two questions: one before the override and one after it was
  // cleared.
  EXPECT_EQ(all, 2);
}

TEST(Strings, CToPascalAndBack) {
  // A Pascal length is a single byte, so 300 characters are cut to 255, which with the length byte
  // fills p exactly.
  std::string long300(300, 'q');
  unsigned char p[256];
  c2pstrcpy(p, long300.c_str());
  EXPECT_EQ(p[0], 255);
  EXPECT_EQ(p[255], 'q');
  char c[256];
  // Lowering the length byte alone is enough to shorten the string to three characters.
  p[0] = 3;
  p2cstrcpy(c, p);
  EXPECT_STREQ(c, "qqq");

  char inplace[300];
  std::strcpy(inplace, "hello");
  // Both forms of "hello" take six bytes, a length byte in front or a NUL behind, so the text can
  // be converted within one buffer.
  StringPtr s = c2pstr(inplace);
  EXPECT_EQ(s[0], 5);
  EXPECT_EQ(std::memcmp(s + 1, "hello", 5), 0);
  EXPECT_STREQ(p2cstr(s), "hello");
}

TEST(Strings, MagPString) {
  EXPECT_LT(IUMagPString("abc", "abd", 3, 3), 0);
  // Only the first three characters of each text are compared, so the longer second one still
  // counts as equal.
  EXPECT_EQ(IUMagPString("abc", "abcdef", 3, 3), 0);
  EXPECT_GT(IUMagPString("b", "abc", 1, 3), 0);
  // An embedded NUL ends a text early.
  EXPECT_EQ(IUMagPString("ab\0x", "ab", 4, 2), 0);
}

TEST(InertServices, ConstantAnswers) {
  EXPECT_EQ(GetSysFont(), 0);
  EXPECT_EQ(GetAppFont(), 1);
  // Preset to 5 so that the 0 for an unknown family has to come from the call.
  int16_t n = 5;
  GetFNum(reinterpret_cast<const unsigned char*>("\5Arial"), &n);
  EXPECT_EQ(n, 0);
  // The families that have stand-ins answer their Mac numbers, whatever the
  // case of the name.
  GetFNum(reinterpret_cast<const unsigned char*>("\6Geneva"), &n);
  EXPECT_EQ(n, 3);
  GetFNum(reinterpret_cast<const unsigned char*>("\6geneVA"), &n);
  EXPECT_EQ(n, 3);
  GetFNum(reinterpret_cast<const unsigned char*>("\6Monaco"), &n);
  EXPECT_EQ(n, 4);
  // "Genev" is one letter short of a known family, and a partial name must not match.
  GetFNum(reinterpret_cast<const unsigned char*>("\5Genev"), &n);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(LMGetSysFontSize(), 10);
  EXPECT_EQ(LMGetSysFontFam(), 0);
  EXPECT_FALSE(HMIsBalloon());
  EXPECT_EQ(VisibleLength("abc", 3), 3);
}
