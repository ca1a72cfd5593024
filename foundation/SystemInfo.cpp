/*
 * Answers questions about the machine, and on top of them the Mac Gestalt selectors, string
 * conversions and a set of calls with fixed answers. Each system query first looks for an override
 * held in the globals below and asks Windows only when there is none. Gestalt goes through the
 * same queries, so an override shows in its answers too. ClearOverrides returns the queries to the
 * system's values and drops the cached processor count.
 */
#include "SystemInfo.h"

#include <atomic>
#include <cstring>
#include <string>

#include "LaneForms.h"
#include "XPort.h"

namespace {
// Zero means no override, since a machine has at least one processor.
std::atomic<uint32_t> gProcessors{0};
// The unset mark is -1 because 0 is a real architecture code, that of Intel.
std::atomic<int32_t> gArch{-1};
// The version and the memory sizes are overridden in pairs: one nonzero value is enough to make
// both count.
std::atomic<uint32_t> gMajor{0}, gMinor{0};
std::atomic<uint64_t> gPhys{0}, gVirtual{0};
// The layout overridden by a test (read and written on the test's thread
// while no pool is being made).
USystemInfo::ProcessorLayout gLayout;
std::atomic<bool> gLayoutOverridden{false};
// The processors the process may use, as first read from the system (0: not
// read yet). Read once: under some systems each reading is a round trip to
// a server, and every host of every render call asks whether to use the pool.
std::atomic<uint32_t> gUsable{0};

int32_t CountBits(uint64_t v) { return __builtin_popcountll(v); }

// The cores the system reports, into the layout; none when it cannot.
void ReadCores(USystemInfo::ProcessorLayout* layout) {
  // About 48 bytes a core: room for the layout's 64 cores and then some.
  alignas(8) uint8_t buffer[8192];
  // Holds the buffer's room going in and the bytes filled coming out, which then bound the walk.
  DWORD size = sizeof buffer;
  auto* first = reinterpret_cast<SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(buffer);
  if (!GetLogicalProcessorInformationEx(RelationProcessorCore, first, &size)) return;
  // Affinity masks have meaning only within one processor group, so just the calling thread's
  // group is gathered; group 0 is assumed when it cannot be read.
  WORD group = 0;
  GROUP_AFFINITY mine;
  if (GetThreadGroupAffinity(GetCurrentThread(), &mine)) group = mine.Group;
  // Records vary in length. The two leading DWORDs, the relationship and the size, must fit before
  // they are read.
  for (DWORD at = 0; at + sizeof(DWORD) * 2 <= size;) {
    const auto* info = reinterpret_cast<const SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(buffer + at);
    // A size of 0 would keep the loop in place forever, and one past the end would read beyond the
    // data.
    if (info->Size == 0 || at + info->Size > size) break;
    at += info->Size;
    if (info->Relationship != RelationProcessorCore) continue;
    const PROCESSOR_RELATIONSHIP& core = info->Processor;
    uint64_t processors = 0;
    // GroupMask is declared with ANYSIZE_ARRAY entries, so the index stays within that even if
    // GroupCount is larger.
    for (WORD g = 0; g < core.GroupCount && g < ANYSIZE_ARRAY; ++g)
      if (core.GroupMask[g].Group == group) processors |= uint64_t(core.GroupMask[g].Mask);
    // Skips a core of another group, and any core once the layout's table is full.
    if (processors == 0 || layout->coreCount >= USystemInfo::ProcessorLayout::kMaxCores) continue;
    USystemInfo::ProcessorCore& c = layout->cores[layout->coreCount++];
    c.processors = processors;
    c.efficiency = core.Reserved[0];  // the efficiency class, the byte after the flags
  }
}

// Gestalt answers in 31 bits, so 4 GiB is reported as 0x7FFFFFFF instead of wrapping to 0.
int32_t ClampToLong(uint64_t v) { return v > 0x7FFFFFFFull ? 0x7FFFFFFF : int32_t(v); }
}  // namespace

namespace USystemInfo {
// Never 0, so callers may divide by it or size a pool from it.
uint32_t ProcessorCount() {
  uint32_t n = gProcessors.load();
  if (n != 0) return n;
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  return si.dwNumberOfProcessors != 0 ? si.dwNumberOfProcessors : 1;
}

ProcessorLayout GetProcessorLayout() {
  // An overridden layout replaces the whole answer; nothing from the system is mixed in.
  if (gLayoutOverridden.load()) return gLayout;
  ProcessorLayout layout;
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) layout.allowed = uint64_t(process);
  ReadCores(&layout);
  return layout;
}

// The sources are tried in order: a layout override, a count override, the cached count, then the
// process's affinity mask.
uint32_t UsableProcessorCount() {
  const bool overridden = gLayoutOverridden.load();
  uint64_t allowed = 0;
  if (overridden) {
    allowed = gLayout.allowed;
  } else {
    if (gProcessors.load() != 0) return gProcessors.load();
    const uint32_t usable = gUsable.load(std::memory_order_relaxed);
    if (usable != 0) return usable;
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) allowed = uint64_t(process);
  }
  // The system answers no mask (zero) for a process whose threads span
  // processor groups: its processors are not known, so it counts those of
  // the system, as when it answers nothing.
  const int32_t n = CountBits(allowed);
  // Each set bit is one processor, so a mask of binary 1011 gives 3. A zero mask in an overridden
  // layout also falls back to ProcessorCount.
  const uint32_t usable = n > 0 ? uint32_t(n) : ProcessorCount();
  // A count from an overridden layout is not cached, or it would outlast the override. Relaxed
  // order is enough because the number stands alone and threads that race here merely repeat the
  // reading.
  if (!overridden) gUsable.store(usable, std::memory_order_relaxed);
  return usable;
}

uint16_t ProcessorArchitecture() {
  int32_t a = gArch.load();
  if (a >= 0) return uint16_t(a);
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  return si.wProcessorArchitecture;
}

void GetOSVersion(uint32_t* major, uint32_t* minor) {
  if (gMajor.load() != 0 || gMinor.load() != 0) {
    *major = gMajor.load();
    *minor = gMinor.load();
    return;
  }
  OSVERSIONINFOA vi;
  std::memset(&vi, 0, sizeof vi);
  // The call checks this size to learn which form of the structure it was given, so it must be set
  // beforehand.
  vi.dwOSVersionInfoSize = sizeof vi;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  GetVersionExA(&vi);
#pragma GCC diagnostic pop
  *major = vi.dwMajorVersion;
  *minor = vi.dwMinorVersion;
}

void GetMemorySizes(uint64_t* totalPhys, uint64_t* totalVirtual) {
  if (gPhys.load() != 0 || gVirtual.load() != 0) {
    *totalPhys = gPhys.load();
    *totalVirtual = gVirtual.load();
    return;
  }
  MEMORYSTATUS ms;
  std::memset(&ms, 0, sizeof ms);
  ms.dwLength = sizeof ms;
  GlobalMemoryStatus(&ms);
  *totalPhys = ms.dwTotalPhys;
  *totalVirtual = ms.dwTotalVirtual;
}

void OverrideProcessorCount(uint32_t count) { gProcessors.store(count); }
void OverrideProcessorLayout(const ProcessorLayout* layout) {
  // The layout is copied before the flag goes up, so a reader that sees the flag finds the new
  // layout. Null just lowers the flag and leaves the old contents unused.
  if (layout != nullptr) gLayout = *layout;
  gLayoutOverridden.store(layout != nullptr);
}
void OverrideProcessorArchitecture(int32_t arch) { gArch.store(arch); }
void OverrideOSVersion(uint32_t major, uint32_t minor) {
  gMajor.store(major);
  gMinor.store(minor);
}
void OverrideMemorySizes(uint64_t totalPhys, uint64_t totalVirtual) {
  gPhys.store(totalPhys);
  gVirtual.store(totalVirtual);
}
void ClearOverrides() {
  LaneForms::Limit(LaneForm::kAVX2);
  OverrideProcessorCount(0);
  OverrideProcessorLayout(nullptr);
  gUsable.store(0);  // read again
  OverrideProcessorArchitecture(-1);
  OverrideOSVersion(0, 0);
  OverrideMemorySizes(0, 0);
}
}  // namespace USystemInfo

// An unknown selector or architecture gives unimpErr and leaves the response as it was, so callers
// must check the result first.
OSErr Gestalt(OSType selector, int32_t* response) {
  if (response == nullptr) return paramErr;
  switch (selector) {
    case FourCC("vers"):
      *response = 0;
      return noErr;
    case FourCC("mach"):
      switch (USystemInfo::ProcessorArchitecture()) {
        case PROCESSOR_ARCHITECTURE_INTEL: *response = -3; return noErr;
        case PROCESSOR_ARCHITECTURE_MIPS: *response = -2; return noErr;
        case PROCESSOR_ARCHITECTURE_ALPHA: *response = -1; return noErr;
        default: return unimpErr;
      }
    // The major version goes in the low 16 bits and the minor in the high ones: 5.1 gives
    // 0x00010005.
    case FourCC("sysv"): {
      uint32_t major = 0, minor = 0;
      USystemInfo::GetOSVersion(&major, &minor);
      *response = int32_t((major & 0xFFFF) | ((minor & 0xFFFF) << 16));
      return noErr;
    }
    // The two selectors share the query: "ram " takes the physical size, "lram" the virtual one.
    case FourCC("ram "):
    case FourCC("lram"): {
      uint64_t phys = 0, virt = 0;
      USystemInfo::GetMemorySizes(&phys, &virt);
      *response = ClampToLong(selector == FourCC("ram ") ? phys : virt);
      return noErr;
    }
    default:
      return unimpErr;
  }
}

// Text past 255 characters is cut. The length is taken before the move and its byte written after,
// so dst and src may be the same buffer; dst needs one byte more than the text kept.
void c2pstrcpy(unsigned char* dst, const char* src) {
  size_t n = std::strlen(src);
  if (n > 255) n = 255;
  std::memmove(dst + 1, src, n);
  dst[0] = uint8_t(n);
}

// The length is read before the move, which may overwrite it when both pointers are the same. dst
// needs room for the text and a NUL, at most 256 bytes.
void p2cstrcpy(char* dst, const unsigned char* src) {
  size_t n = src[0];
  std::memmove(dst, src + 1, n);
  dst[n] = 0;
}

// Converts in place and needs no extra room, because the length byte takes up the space of the
// NUL: "abc" and its NUL become 3, "abc".
StringPtr c2pstr(char* s) {
  size_t n = std::strlen(s);
  if (n > 255) n = 255;
  std::memmove(s + 1, s, n);
  s[0] = char(uint8_t(n));
  return reinterpret_cast<StringPtr>(s);
}

// The reverse, also in place: the text moves down over the length byte and the NUL lands where its
// last character was.
char* p2cstr(unsigned char* s) {
  size_t n = s[0];
  std::memmove(s, s + 1, n);
  s[n] = 0;
  return reinterpret_cast<char*>(s);
}

int32_t VisibleLength(const void*, int32_t length) { return length; }

// Compares byte by byte, so case matters, and reduces the result to -1, 0 or 1. A negative length
// counts as empty text.
int16_t IUMagPString(const void* a, const void* b, int16_t aLength, int16_t bLength) {
  // Each text as a NUL-terminated copy: an embedded NUL ends it early.
  std::string ta(static_cast<const char*>(a), aLength > 0 ? size_t(aLength) : 0);
  std::string tb(static_cast<const char*>(b), bLength > 0 ? size_t(bLength) : 0);
  int r = std::strcmp(ta.c_str(), tb.c_str());
  return int16_t(r < 0 ? -1 : (r > 0 ? 1 : 0));
}

int16_t GetSysFont() { return 0; }
int16_t GetAppFont() { return 1; }
void GetFNum(ConstStr255Param name, int16_t* number) {
  if (number == nullptr) return;
  *number = 0;
  if (name == nullptr) return;
  const std::string wanted(reinterpret_cast<const char*>(name + 1), name[0]);
  // The names are compared without regard to case. The loop does not stop at a match, so the last
  // matching entry wins; an unknown name keeps 0, which is also GetSysFont's answer.
  for (const StandInFont& font : kStandInFonts) {
    if (lstrcmpiA(wanted.c_str(), font.macName) == 0) *number = font.number;
  }
}

// Reports success without showing anything, in step with HMIsBalloon, which answers false.
OSErr HMShowBalloon(const void*, Point, const Rect*, Ptr, int16_t, int16_t, int16_t) { return noErr; }
OSErr HMRemoveBalloon() { return noErr; }
bool HMIsBalloon() { return false; }
bool HMGetBalloons() { return false; }
int16_t GetSysDirection() { return 0; }
void SetOutlinePreferred(bool) {}
// Answers 0 but does not write the colour, so the caller's value stays as it was.
OSStatus GetThemeTextColor(int16_t, int16_t, bool, RGBColor*) { return 0; }
int16_t LMGetSysFontFam() { return 0; }
int16_t LMGetSysFontSize() { return 10; }
uint8_t LMGetHiliteMode() { return 0; }
// These setters drop their values, so the getters above go on giving their fixed answers.
void LMSetSysFontFam(int16_t) {}
void LMSetSysFontSize(int16_t) {}
void LMSetHiliteMode(uint8_t) {}
void LMSetLastSPExtra(int32_t) {}
