// Cost of one render call of the transition plug-in, end to end: command 31
// with YUY2 sources and destination, the destination in fields (two passes),
// 720 x 480 NTSC, the default effect (no settings), frame 10 of 30 (a third
// in: at the middle both tracks stand edge-on and nothing is drawn). A call
// converts both sources, renders both fields and converts the result back,
// so every row below includes all of that; the program's worker pool is made
// by the first call and kept for the next ones.
//
// - "command 31": the adapter's command table linked into this program, with
//   the processor count the pool reads set to 1 (no pool: everything inline
//   on the calling thread), 2 and 4 (a pool of that many workers, the caller
//   taking jobs too while it waits), the pool made before the timed calls.
//   A pool of 1 worker never happens in a call: one processor gives no pool.
// - "pool each call": the same call followed by ending the program's pool,
//   so that every call makes and ends its own workers, as each call did when
//   the pool belonged to the call's host (the ending is timed with it).
// - "first call": one call right after the pool was ended (it makes the
//   pool), the shortest of a few.
// - "loaded export": the same call through Travine.exe loaded as the host
//   loads it, with the machine's own processor count (pool of at most 4).
// - "DoEffect alone": the two field passes of the render without the
//   adapter (each with the field's rows, both at part 10 of the test host's
//   30, where the call's second pass is half a frame later; only the render
//   timed), on the test host inline and with pools of 1, 2 and
//   4 workers.
// - "YUY2 in + out": the conversions of a call (two sources in, the result
//   out) on their own, inline and on the same pools.
// - "profile": where the inline call spends its time, by function: a second
//   thread samples the calling thread's instruction pointer about every
//   millisecond while the call repeats, and the samples are named from the
//   program's own symbol table (inlined functions count for their caller;
//   samples in the system's libraries by library).
// A plain copy of the destination's YUY2 bytes and of a 32-bit frame of the
// same size, measured in the same run, give the scale. Times are the
// shortest of many calls: the machine may be shared.
#include <windows.h>

#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../tests/ProgramFiles.h"
#include "BankQueue.h"
#include "BenchSupport.h"
#include "EffectContext.h"
#include "PixWorld.h"
#include "ProgramPool.h"
#include "RexEditHost.h"
#include "SystemInfo.h"
#include "TestHost.h"
#include "YUV.h"

namespace {
const int32_t kWidth = 720;
const int32_t kHeight = 480;
const double kPixels = double(kWidth) * kHeight;

void Report(const char* what, const char* label, double seconds, double copySeconds) {
  std::printf("  %-15s %-18s %8.3f ms/frame %7.2f ns/pixel %7.1fx copy\n", what, label, seconds * 1e3,
              seconds * 1e9 / kPixels, seconds / copySeconds);
}

// A YUY2 frame: a gradient that differs between the sources.
std::vector<uint8_t> Gradient(int32_t seed) {
  std::vector<uint8_t> f(size_t(kWidth) * 2 * kHeight);
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth * 2; ++x)
      f[size_t(y) * kWidth * 2 + x] = uint8_t(16 + (x * seed + y * 3) % 220);
  return f;
}

// The functions of this program from its symbol table: (address relative to
// the image, name), sorted.
std::vector<std::pair<uint32_t, std::string>> ProgramFunctions() {
  std::vector<std::pair<uint32_t, std::string>> functions;
  char path[MAX_PATH];
  if (GetModuleFileNameA(nullptr, path, sizeof path) == 0) return functions;
  std::ifstream file(path, std::ios::binary);
  std::vector<char> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  auto at = [&](size_t offset, size_t n) { return offset + n <= image.size(); };
  if (!at(0x3C, 4)) return functions;
  uint32_t pe;
  std::memcpy(&pe, &image[0x3C], 4);
  if (!at(pe + 4, sizeof(IMAGE_FILE_HEADER))) return functions;
  IMAGE_FILE_HEADER header;
  std::memcpy(&header, &image[pe + 4], sizeof header);
  const size_t sections = pe + 4 + sizeof header + header.SizeOfOptionalHeader;
  std::vector<IMAGE_SECTION_HEADER> section(header.NumberOfSections);
  if (!at(sections, section.size() * sizeof(IMAGE_SECTION_HEADER))) return functions;
  std::memcpy(section.data(), &image[sections], section.size() * sizeof(IMAGE_SECTION_HEADER));
  const size_t symbols = header.PointerToSymbolTable;
  const size_t strings = symbols + size_t(header.NumberOfSymbols) * 18;
  if (symbols == 0 || !at(strings, 4)) return functions;
  for (uint32_t i = 0; i < header.NumberOfSymbols; ++i) {
    const char* e = &image[symbols + size_t(i) * 18];
    uint32_t value;
    int16_t number;
    uint16_t type;
    std::memcpy(&value, e + 8, 4);
    std::memcpy(&number, e + 12, 2);
    std::memcpy(&type, e + 14, 2);
    const uint8_t storage = uint8_t(e[16]), aux = uint8_t(e[17]);
    if ((type & 0x30) == 0x20 && (storage == 2 || storage == 3) && number > 0 &&
        number <= int16_t(section.size())) {
      std::string name;
      uint32_t zero, offset;
      std::memcpy(&zero, e, 4);
      std::memcpy(&offset, e + 4, 4);
      if (zero != 0) name.assign(e, strnlen(e, 8));
      else if (at(strings + offset, 1)) name = &image[strings + offset];
      int status = 0;
      char* plain = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
      if (status == 0 && plain != nullptr) name = plain;
      std::free(plain);
      functions.emplace_back(section[size_t(number - 1)].VirtualAddress + value, name);
    }
    i += aux;
  }
  std::sort(functions.begin(), functions.end());
  return functions;
}

// Runs f over and over for about `seconds` on this thread while a second
// thread samples this thread's instruction pointer about every millisecond;
// prints the functions that hold at least 1 % of the samples.
template <typename F>
void Profile(F f, double seconds) {
  const auto functions = ProgramFunctions();
  if (functions.empty()) {
    std::printf("  profile: this program has no symbol table\n");
    return;
  }
  HANDLE self = nullptr;
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self,
                  THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE, 0);
  std::atomic<bool> done{false};
  // Made beforehand: the sampler must not allocate while the calling thread
  // is held, as that thread may hold the heap's lock.
  std::vector<uintptr_t> samples(20000);
  size_t taken = 0;
  std::thread sampler([&] {
    while (!done.load() && taken < samples.size()) {
      Sleep(1);
      if (SuspendThread(self) == DWORD(-1)) continue;
      CONTEXT context;
      context.ContextFlags = CONTEXT_CONTROL;
      if (GetThreadContext(self, &context)) samples[taken++] = uintptr_t(context.Rip);
      ResumeThread(self);
    }
  });
  const double end = BenchSupport::Now() + seconds;
  int32_t calls = 0;
  while (BenchSupport::Now() < end) {
    f();
    ++calls;
  }
  done = true;
  sampler.join();
  CloseHandle(self);
  samples.resize(taken);
  const uintptr_t base = uintptr_t(GetModuleHandleA(nullptr));
  // The image's extent in memory: other modules may lie just above it.
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + uintptr_t(dos->e_lfanew));
  const uintptr_t size = nt->OptionalHeader.SizeOfImage;
  std::map<std::string, int32_t> counts;
  for (uintptr_t rip : samples) {
    const uintptr_t rva = rip - base;
    auto it = std::upper_bound(functions.begin(), functions.end(),
                               std::make_pair(uint32_t(rva), std::string("\xff")));
    if (rip < base || rva >= size || it == functions.begin()) {
      HMODULE module = nullptr;
      char name[MAX_PATH] = "unknown";
      if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                 GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                             reinterpret_cast<LPCSTR>(rip), &module))
        GetModuleFileNameA(module, name, sizeof name);
      const char* slash = std::strrchr(name, '\\');
      ++counts[std::string("(outside the program: ") + (slash != nullptr ? slash + 1 : name) + ")"];
    } else
      ++counts[std::prev(it)->second];
  }
  std::vector<std::pair<int32_t, std::string>> order;
  for (const auto& c : counts) order.emplace_back(c.second, c.first);
  std::sort(order.rbegin(), order.rend());
  std::printf("  profile of the inline call: %zu samples over %d calls\n", samples.size(), calls);
  for (const auto& o : order) {
    const double share = 100.0 * o.first / double(samples.size());
    if (share < 1.0) break;
    std::printf("    %5.1f%%  %.110s\n", share, o.second.c_str());
  }
}

}  // namespace

int main() {
  std::vector<uint8_t> a = Gradient(1), b = Gradient(5), out(a.size());
  RexBitmap first = {kWidth, kHeight, kWidth * 2, 16, a.data(), 0, kRexYUY2, 0};
  RexBitmap second = {kWidth, kHeight, kWidth * 2, 16, b.data(), 0, kRexYUY2, 0};
  RexBitmap dest = {kWidth, kHeight, kWidth * 2, 16, out.data(), 0, kRexYUY2, 1};
  RexTransition record = {};
  record.aspectA = 11;
  record.aspectB = 10;
  record.duration = 30;
  record.frame = 10;
  record.first = &first;
  record.second = &second;
  record.destination = &dest;

  const double copy16 = BenchSupport::CopyTime(out.size());
  const double copy32 = BenchSupport::CopyTime(size_t(kWidth) * kHeight * 4);
  const uint32_t processors = USystemInfo::ProcessorCount();
  std::printf("Render call, %d x %d YUY2 in fields, default effect, %u processors, load average %.1f\n",
              kWidth, kHeight, processors, BenchSupport::LoadAverage());
  std::printf("  copy of the YUY2 frame %.3f ms, of a 32-bit frame %.3f ms; \"x copy\" is against the YUY2 copy\n",
              copy16 * 1e3, copy32 * 1e3);

  // The command table linked in, the pool's size set by the processor count.
  double whole[3] = {};
  const uint32_t counts[3] = {1, 2, 4};
  const char* labels[3] = {"inline", "2 wkr + caller", "4 wkr + caller"};
  std::vector<uint8_t> reference;
  for (int32_t k = 0; k < 3; ++k) {
    ProgramPool::Shutdown();  // the pool is made again at this count
    USystemInfo::OverrideProcessorCount(counts[k]);
    whole[k] = BenchSupport::Shortest([&] { RexEditFunctionControl(0, 31, &record); }, 2.0);
    if (k == 0) reference = out;
    else if (out != reference) std::printf("  DIFFERENT BYTES with %u processors\n", counts[k]);
    Report("command 31", labels[k], whole[k], copy16);
  }
  for (int32_t k = 1; k < 3; ++k) {
    USystemInfo::OverrideProcessorCount(counts[k]);
    const double each = BenchSupport::Shortest([&] {
      RexEditFunctionControl(0, 31, &record);
      ProgramPool::Shutdown();
    }, 2.0);
    if (out != reference) std::printf("  DIFFERENT BYTES with a pool each call\n");
    Report("pool each call", labels[k], each, copy16);
    double first = 1e30;
    for (int32_t rep = 0; rep < 9; ++rep) {
      ProgramPool::Shutdown();
      const double t0 = BenchSupport::Now();
      RexEditFunctionControl(0, 31, &record);
      first = std::min(first, BenchSupport::Now() - t0);
    }
    Report("first call", labels[k], first, copy16);
  }
  ProgramPool::Shutdown();
  USystemInfo::OverrideProcessorCount(1);
  Profile([&] { RexEditFunctionControl(0, 31, &record); }, 3.0);
  USystemInfo::OverrideProcessorCount(0);

  // Through the loaded program.
  HMODULE module = nullptr;
  const FunctionControlFn control = LoadProgram(module);
  if (control == nullptr) {
    std::printf("  loaded export: %s cannot be loaded\n", ProgramPath().c_str());
  } else {
    const double loaded = BenchSupport::Shortest([&] { control(0, 31, &record); }, 2.0);
    if (out != reference) std::printf("  DIFFERENT BYTES through the loaded export\n");
    char label[32];
    std::snprintf(label, sizeof label, "%u wkr + caller", processors < 4 ? processors : 4u);
    Report("loaded export", processors > 1 ? label : "inline", loaded, copy16);
  }

  // The render alone: both field passes on the test host, each as the
  // adapter makes it (sources and destination seen as that field's rows, a
  // context of its own), only DoEffect timed.
  PixWorld sourceA, sourceB;
  YUY2toRGBQ(sourceA, kWidth, kHeight, a.data(), kWidth * 2);
  YUY2toRGBQ(sourceB, kWidth, kHeight, b.data(), kWidth * 2);
  std::vector<uint32_t> target(size_t(kWidth) * kHeight);
  PixWorld targetWorld;
  targetWorld.SetContent(kWidth, kHeight, kWidth * 4, target.data());
  double render[4] = {}, convert[4] = {};
  const int32_t workers[4] = {0, 1, 2, 4};
  const char* poolLabels[4] = {"inline", "1 wkr + caller", "2 wkr + caller", "4 wkr + caller"};
  for (int32_t k = 0; k < 4; ++k) {
    TestHost host;
    host.SetWorkers(workers[k]);
    host.SetFrameSize(kWidth, kHeight);
    host.SetRenderOpaque(true);
    auto pass = [&](FieldRenderMode mode, FieldType field) {
      PixWorld first(sourceA), second(sourceB), dest(targetWorld);
      first.DeInterlace(field);
      second.DeInterlace(field);
      dest.DeInterlace(field);
      host.SetSource(0, first);
      host.SetSource(1, second);
      host.SetFieldRenderMode(mode);
      host.SetPart(10, 0);
      EffectContext context(&host, true);
      *context.GetPreviewPixMap() = dest;
      const double t0 = BenchSupport::Now();
      context.DoEffect(1);
      return BenchSupport::Now() - t0;
    };
    double best = 1e30;
    for (int32_t rep = 0; rep < 25; ++rep) {
      std::fill(target.begin(), target.end(), 0u);
      const double t = pass(kRenderField1, kFirstField) + pass(kRenderField2, kSecondField);
      if (t < best) best = t;
    }
    render[k] = best;
    if (k == 0) {
      // What the passes drew: the share of the frame that is not black.
      int64_t drawn = 0;
      for (uint32_t v : target) drawn += (v & 0x00FFFFFFu) != 0;
      std::printf("  (the two passes leave %.1f%% of the frame other than black)\n", 100.0 * double(drawn) / kPixels);
    }
    Report("DoEffect alone", poolLabels[k], render[k], copy16);
  }
  // The conversions of one call: both sources in, the result out.
  PixWorld in1, in2;
  for (int32_t k = 0; k < 4; ++k) {
    TestHost host;
    host.SetWorkers(workers[k]);
    BankQueue* pool = host.GetBankQueue();
    convert[k] = BenchSupport::Shortest([&] {
      YUY2toRGBQ(in1, kWidth, kHeight, a.data(), kWidth * 2, pool);
      YUY2toRGBQ(in2, kWidth, kHeight, b.data(), kWidth * 2, pool);
      RGBQtoYUY2(in1, kWidth, kHeight, out.data(), kWidth * 2, pool);
    }, 1.0);
    Report("YUY2 in + out", poolLabels[k], convert[k], copy16);
  }
  std::printf("  share of the YUY2 conversions in command 31: inline %.1f%%, 2 workers %.1f%%, 4 workers %.1f%%\n",
              100.0 * convert[0] / whole[0], 100.0 * convert[2] / whole[1], 100.0 * convert[3] / whole[2]);
  std::printf("  the rest of command 31 (frames, the context of each pass, the pool): inline %.3f ms, 2 workers %.3f ms, "
              "4 workers %.3f ms\n",
              (whole[0] - render[0] - convert[0]) * 1e3, (whole[1] - render[2] - convert[2]) * 1e3,
              (whole[2] - render[3] - convert[3]) * 1e3);
  return 0;
}
