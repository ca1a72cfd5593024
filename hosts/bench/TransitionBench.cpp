// The whole transition as a video editor renders it: the default effect
// through the program loaded as the editor loads it (LoadLibrary, the export
// `_FunctionControl@12`), command 31, two 1920 x 1080 YUY2 sources into a
// YUY2 destination in whole frames, every frame of the 30-frame transition.
//
// Columns: the program on one processor (no pool: everything inline on the
// calling thread), on two and on four or more processors (pools of 2 and 4
// workers, the calling thread taking jobs too while it waits), the same
// four workers placed on cores (VKX_WORKER_PLACEMENT=cores when its pool is
// made), and the command table linked into this benchmark with a pool of
// one worker (a pool the program never makes: one processor gives none).
// The loaded program reads the processors it may use from the system; each
// column loads its own copy of the program (copied to the temporary folder,
// so each copy has its own pool) whose imports of GetSystemInfo and
// GetProcessAffinityMask this benchmark points at answers of that many
// processors before the first call. Then the two pools of four again with a
// busy thread kept to each processor a placed worker keeps to. Each column renders
// every frame once before the timing, so its pool is made; every frame's
// bytes are compared with the inline column's.
//
// Figures: each frame's time is the median of 8 interleaved rounds (each
// round the shorter of two calls) over every column and frame, with the
// shortest and longest round; then the slowest, median and fastest frame of
// each column. A plain copy of the destination's YUY2 bytes and of a 32-bit
// frame of the same size, timed in the same rounds, give the scale.
//
// The first call: a child of this benchmark loads the program and times its
// first render call (which starts the program, makes the pool and starts its
// workers), then the second; then the same with the program's own start
// made first and timed apart, through command 1; at 720 x 480 in fields and
// at 1920 x 1080, shortest and median of 7 children. Then the same through
// the command table linked into
// the child, with the pool made first and timed apart; and once more with
// the memory manager given beforehand, written once and kept, the frame-sized
// blocks the first call would take fresh from the system: the difference is
// what the first writes of fresh pages cost.
//
// "TransitionBench first-against PATH [N]" times the first and second render
// calls of this build and of another build's program (see FirstCallsAgainst);
// "TransitionBench first W H FIELDS [PATH]" is one such child (the render its
// first call), "TransitionBench started W H FIELDS [PATH]" one whose first
// call is command 1.
//
// "TransitionBench profile W S [F]" renders the frames (or frame F alone) for
// S seconds through a copy of the program on one processor (W 0) or four
// workers (W 4), for a sampling profile of the process
// (hosts/bench/attribute_profile.py).
//
// "TransitionBench against PATH [F ...]" times this build against another
// build of the program, frame by frame in one process (see AgainstChild).
//
// "TransitionBench idle [PATH]" renders 100 frames through the program (or
// another build's) back to back and 100 at 30 a second, and reads the
// processor time the process uses in each and in the 10 s after (see
// IdleChild).
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../tests/ProgramFiles.h"
#include "../tests/RenderCalls.h"
#include "LoadedCopies.h"
#include "BankQueue.h"
#include "MemoryMgr.h"
#include "BenchSupport.h"
#include "ProgramPool.h"
#include "RexEditHost.h"
#include "ThreadTime.h"

namespace {

const int32_t kFrames = 30;

// A YUY2 frame: a gradient that differs between the sources.
std::vector<uint8_t> Gradient(int32_t width, int32_t height, int32_t seed) {
  std::vector<uint8_t> f(size_t(width) * 2 * size_t(height));
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width * 2; ++x)
      f[size_t(y) * size_t(width) * 2 + size_t(x)] = uint8_t(16 + (x * seed + y * 3) % 220);
  return f;
}

std::string Figure(const BenchSupport::RoundFigure& f) { return BenchSupport::Spread(f, 1e3, 2); }

// FNV-1a over the bytes.
uint32_t Checksum(const std::vector<uint8_t>& bytes) {
  uint32_t h = 2166136261u;
  for (uint8_t b : bytes) h = (h ^ b) * 16777619u;
  return h;
}

// How a first-call child comes to its first render call: the program loaded
// as an editor loads it, the render its first call (its start included) or
// after a first call of command 1 (its start timed apart); the command table
// linked in, its pool made first; or the same with the memory manager also
// given, written once and kept, the frame-sized blocks a first call takes
// fresh from the system (what is left of the first call is what fresh pages
// do not explain).
enum class FirstCallKind { kLoaded, kStarted, kLinked, kWarmed };
const char* const kFirstCallModes[4] = {"first", "started", "linked", "warmed"};

// Gives the memory manager, written once, four blocks of a 32-bit frame's
// size and four of a field's, which it keeps when they are freed.
void WarmFrameBlocks(int32_t width, int32_t height) {
  std::vector<Ptr> blocks;
  for (int32_t bytes : {width * height * 4, width * height * 2})
    for (int32_t k = 0; k < 4; ++k) {
      Ptr b = NewPtr(bytes);
      if (b == nullptr) continue;
      for (int32_t at = 0; at < bytes; at += 4096) b[at] = 0;
      blocks.push_back(b);
    }
  for (Ptr b : blocks) DisposePtr(b);
}

// The child's part: load the program (this build's, or the one at `path`;
// or, linked, make the pool), time its start (command 1, unless the render
// is the first call), its first render call and its second; print the four
// in milliseconds, then a checksum of each render's bytes.
int FirstCallChild(FirstCallKind kind, int32_t width, int32_t height, int32_t fieldType, const char* path) {
  YUY2RenderCall call(width, height, fieldType, 10, Gradient(width, height, 1), Gradient(width, height, 5));
  HMODULE module = nullptr;
  const double t0 = BenchSupport::Now();
  FunctionControlFn control = &RexEditFunctionControl;
  if (kind == FirstCallKind::kLoaded || kind == FirstCallKind::kStarted) {
    control = LoadProgram(module, path != nullptr ? std::string(path) : ProgramPath());
  } else {
    ProgramPool::Get();
    if (kind == FirstCallKind::kWarmed) WarmFrameBlocks(width, height);
  }
  if (control == nullptr) return 2;
  char name[64] = {};
  const double t1 = BenchSupport::Now();
  if (kind != FirstCallKind::kLoaded) control(0, 1, name);
  const double t2 = BenchSupport::Now();
  call.RenderThrough(control);
  const double t3 = BenchSupport::Now();
  const uint32_t firstSum = Checksum(call.out);
  call.RenderThrough(control);
  const double t4 = BenchSupport::Now();
  std::printf("%.3f %.3f %.3f %.3f %08x %08x\n", (t1 - t0) * 1e3, (t2 - t1) * 1e3, (t3 - t2) * 1e3,
              (t4 - t3) * 1e3, firstSum, Checksum(call.out));
  return 0;
}

// One first-call child of this benchmark for the command line's arguments
// after the program's name: its four figures and its two checksums (see
// FirstCallChild), or false when it measured nothing.
bool FirstCallFigures(const std::string& arguments, double figures[4], uint32_t sums[2]) {
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string command = "\"" + std::string(self) + "\" " + arguments;
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return false;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  const BOOL started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info);
  CloseHandle(writeEnd);
  std::string text;
  char buffer[256];
  DWORD got = 0;
  while (started && ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  CloseHandle(readEnd);
  if (!started) return false;
  WaitForSingleObject(info.hProcess, INFINITE);
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
  return std::sscanf(text.c_str(), "%lf %lf %lf %lf %x %x", &figures[0], &figures[1], &figures[2], &figures[3],
                     &sums[0], &sums[1]) == 6;
}

// What the figures of a first-call child of `kind` are.
const char* const* FirstCallLabels(FirstCallKind kind) {
  static const char* const kLabels[4][4] = {
      {"load the program", "-", "first call: render (start in)", "second render call"},
      {"load the program", "its start (command 1)", "first render call", "second render call"},
      {"make the pool (linked)", "-", "first render call", "second render call"},
      {"pool, blocks written", "-", "first render call", "second render call"}};
  return kLabels[int32_t(kind)];
}

// The children's figures for one program: each figure's values, and whether
// every child's renders drew the same bytes (the first child's checksums).
struct FirstCallRuns {
  std::vector<double> figures[4];
  uint32_t sums[2] = {};
  bool same = true;

  void Add(const double v[4], const uint32_t s[2]) {
    if (figures[0].empty()) {
      sums[0] = s[0];
      sums[1] = s[1];
    }
    same = same && s[0] == sums[0] && s[1] == sums[1];
    for (int32_t k = 0; k < 4; ++k) figures[k].push_back(v[k]);
  }
  // The median, shortest and longest of each figure.
  void Print(const char* what, FirstCallKind kind) {
    const char* const* labels = FirstCallLabels(kind);
    for (int32_t k = 0; k < 4; ++k) {
      std::vector<double>& v = figures[k];
      if (v.empty() || std::strcmp(labels[k], "-") == 0) continue;
      std::sort(v.begin(), v.end());
      std::printf("  %-22s %-30s median %7.2f ms, shortest %7.2f, longest %7.2f (%zu children)\n", what,
                  labels[k], v[v.size() / 2], v.front(), v.back(), v.size());
    }
    if (!figures[0].empty())
      std::printf("  %-22s bytes of the first and second render: %08x %08x%s\n", what, sums[0], sums[1],
                  same ? "" : " (NOT THE SAME IN EVERY CHILD)");
  }
};

std::string FirstCallArguments(FirstCallKind kind, int32_t width, int32_t height, int32_t fieldType) {
  return std::string(kFirstCallModes[int32_t(kind)]) + " " + std::to_string(width) + " " + std::to_string(height) +
         " " + std::to_string(fieldType);
}

// Runs this benchmark as a child for the first call, `children` times; prints
// the median and shortest of each figure.
void FirstCalls(FirstCallKind kind, int32_t width, int32_t height, int32_t fieldType, int32_t children) {
  FirstCallRuns runs;
  for (int32_t c = 0; c < children; ++c) {
    double v[4];
    uint32_t sums[2];
    if (FirstCallFigures(FirstCallArguments(kind, width, height, fieldType), v, sums)) runs.Add(v, sums);
  }
  if (runs.figures[0].empty()) {
    std::printf("  %d x %d: the children measured nothing\n", width, height);
    return;
  }
  char what[64];
  std::snprintf(what, sizeof what, "%d x %d %s", width, height, fieldType != 0 ? "fields" : "frames");
  runs.Print(what, kind);
}

// "TransitionBench first-against PATH [N]": the first and second render
// calls of this build's program and of the one at PATH (a Windows path, say
// an earlier build kept aside), each loaded by a new child process, N
// children each (10 when not given; the two builds take turns), at 720 x 480
// in fields and in whole frames: with the render as the program's first call
// (as an editor that renders at once calls it), then after a call of command
// 1 (the start timed apart). The median, shortest and longest of each figure,
// and whether the two builds drew the same bytes.
int FirstCallsAgainst(const char* otherPath, int32_t children) {
  std::printf("The first render call of a program just loaded: this build against %s, default effect, "
              "frame 10, load average %.1f\n",
              otherPath, BenchSupport::LoadAverage());
  for (FirstCallKind kind : {FirstCallKind::kLoaded, FirstCallKind::kStarted})
    for (int32_t fieldType : {1, 0}) {
      FirstCallRuns runs[2];
      for (int32_t c = 0; c < children; ++c)
        for (int32_t build = 0; build < 2; ++build) {
          std::string arguments = FirstCallArguments(kind, 720, 480, fieldType);
          if (build == 1) arguments += " \"" + std::string(otherPath) + "\"";
          double v[4];
          uint32_t sums[2];
          if (FirstCallFigures(arguments, v, sums)) runs[build].Add(v, sums);
        }
      for (int32_t build = 0; build < 2; ++build) {
        char what[64];
        std::snprintf(what, sizeof what, "%s, %s", build == 0 ? "this build" : "the other",
                      fieldType != 0 ? "fields" : "frames");
        runs[build].Print(what, kind);
      }
      const bool same = runs[0].sums[0] == runs[1].sums[0] && runs[0].sums[1] == runs[1].sums[1];
      std::printf("  the two builds' bytes %s; load average %.1f\n", same ? "are the same" : "DIFFER",
                  BenchSupport::LoadAverage());
    }
  return 0;
}

// For a sampling profile of the process (perf under Wine): a copy of the
// program on one processor (0) or with a pool of four workers (4) renders
// the 30 frames (or frame `only` alone, when it is one of them) over and
// over for `seconds`; prints where the copy was loaded, so that the samples
// can be named from its symbols.
int ProfileChild(int32_t workers, double seconds, int32_t only) {
  HMODULE module = nullptr;
  const FunctionControlFn control =
      LoadCopy(workers > 0 ? "profile8" : "profile1", workers > 0 ? Processors<8>() : Processors<1>(), &module);
  if (control == nullptr) return 2;
  const int32_t width = 1920, height = 1080;
  YUY2RenderCall call(width, height, 0, 0, Gradient(width, height, 1), Gradient(width, height, 5));
  std::printf("program loaded at %p\n", static_cast<void*>(module));
  std::fflush(stdout);
  const int32_t calls = BenchSupport::CallFor(seconds, [&](int32_t n) {
    call.record.frame = only >= 0 && only < kFrames ? only : n % kFrames;
    control(0, 31, &call.record);
  });
  std::printf("%d calls\n", calls);
  return 0;
}

// "TransitionBench against PATH [F ...]": this build of the program and the
// one at PATH (a Windows path, say an earlier build kept aside), both on one
// processor, render every frame (or the frames named) in interleaved rounds;
// each frame's median of 8 rounds for both and their ratio, then the
// slowest, median and fastest frame and the frames over 33 ms of each.
int AgainstChild(const char* otherPath, std::vector<int32_t> frames) {
  if (frames.empty())
    for (int32_t f = 0; f < kFrames; ++f) frames.push_back(f);
  const FunctionControlFn ours = LoadCopy("ours", Processors<1>());
  const FunctionControlFn other = LoadSeeing(otherPath, Processors<1>());
  if (ours == nullptr || other == nullptr) {
    std::printf("the programs cannot be loaded\n");
    return 1;
  }
  const int32_t width = 1920, height = 1080;
  std::printf("This build against %s, inline, %d x %d, load average %.1f\n", otherPath, width, height,
              BenchSupport::LoadAverage());
  const FunctionControlFn controls[2] = {ours, other};
  std::vector<YUY2RenderCall> calls;
  calls.reserve(2);
  for (int32_t c = 0; c < 2; ++c)
    calls.emplace_back(width, height, 0, 0, Gradient(width, height, 1), Gradient(width, height, 5));
  auto render = [&](int32_t c, int32_t frame) {
    calls[size_t(c)].record.frame = frame;
    controls[c](0, 31, &calls[size_t(c)].record);
  };
  bool same = true;
  for (int32_t f : frames) {
    render(0, f);
    render(1, f);
    same = same && calls[0].out == calls[1].out;
  }
  BenchSupport::Rounds rounds;
  std::vector<int32_t> setUps;
  for (int32_t f : frames)
    for (int32_t c = 0; c < 2; ++c) setUps.push_back(rounds.Add([&render, c, f] { render(c, f); }));
  rounds.Run(8, 2);
  std::printf("%6s %26s %26s %8s%s\n", "frame", "this build", "the other", "ratio",
              same ? "" : "  (THE BYTES DIFFER)");
  std::vector<double> v[2];
  for (size_t i = 0; i < frames.size(); ++i) {
    const BenchSupport::RoundFigure a = rounds[setUps[2 * i]], b = rounds[setUps[2 * i + 1]];
    std::printf("%6d %26s %26s %8.3f\n", frames[i], Figure(a).c_str(), Figure(b).c_str(), a.median / b.median);
    v[0].push_back(a.median * 1e3);
    v[1].push_back(b.median * 1e3);
  }
  for (int32_t c = 0; c < 2; ++c) {
    std::sort(v[c].begin(), v[c].end());
    int32_t over = 0;
    for (double t : v[c]) over += t > 33.0 ? 1 : 0;
    std::printf("%-12s fastest %7.2f, median %7.2f, slowest %7.2f ms, %d frames over 33 ms\n",
                c == 0 ? "this build" : "the other", v[c].front(), v[c][v[c].size() / 2], v[c].back(), over);
  }
  std::printf("load average at the end: %.1f\n", BenchSupport::LoadAverage());
  return 0;
}

// 100ns units of a FILETIME, in milliseconds.
double Milliseconds(const FILETIME& t) {
  return double((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) * 1e-4;
}

// The processor time (kernel + user) of each thread of this process, ms.
std::vector<std::pair<DWORD, double>> ThreadTimes() {
  std::vector<std::pair<DWORD, double>> times;
  for (const DWORD id : ProcessThreadIds()) {
    HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, id);
    if (thread == nullptr) continue;
    times.emplace_back(id, ThreadProcessorSeconds(thread) * 1e3);
    CloseHandle(thread);
  }
  return times;
}

// The processor time (kernel + user) of this process, ms.
double ProcessTime() {
  FILETIME created, ended, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user)) return -1.0;
  return Milliseconds(kernel) + Milliseconds(user);
}

// The processor time of every thread of this process but this one, ms,
// between two readings of ThreadTimes, and how many of them ran.
double OtherThreadsTime(const std::vector<std::pair<DWORD, double>>& start,
                        const std::vector<std::pair<DWORD, double>>& end, int32_t* ran) {
  double total = 0.0;
  *ran = 0;
  for (const auto& e : end) {
    if (e.first == GetCurrentThreadId()) continue;
    double was = 0.0;
    for (const auto& s : start)
      if (s.first == e.first) was = s.second;
    if (e.second - was > 0.0) ++*ran;
    total += e.second - was;
  }
  return total;
}

// "TransitionBench idle [PATH]": the program (or the one at PATH, a Windows
// path, say an earlier build kept aside) loaded as an editor loads it
// renders 100 frames at 720 x 480 in fields back to back, then 100 more as
// an editor playing at 30 frames a second would (a render, then a wait for
// the next 33 ms), then waits 10 s: the processor time the process and its
// other threads (the pool's) use in each stretch. This thread's own time
// in the 10 s is the reading of the times.
int IdleChild(const char* path) {
  HMODULE module = nullptr;
  const FunctionControlFn control = LoadProgram(module, path != nullptr ? std::string(path) : ProgramPath());
  if (control == nullptr) {
    std::printf("the program cannot be loaded\n");
    return 2;
  }
  const int32_t width = 720, height = 480;
  YUY2RenderCall call(width, height, 1, 0, Gradient(width, height, 1), Gradient(width, height, 5));
  call.record.frame = 0;
  control(0, 31, &call.record);  // the program started, the pool made
  int32_t ran = 0;
  auto render100 = [&](double period) {
    const std::vector<std::pair<DWORD, double>> start = ThreadTimes();
    const double process = ProcessTime();
    const double t0 = BenchSupport::Now();
    for (int32_t i = 0; i < 100; ++i) {
      call.record.frame = i % kFrames;
      control(0, 31, &call.record);
      if (period > 0.0) {
        const double next = t0 + period * (i + 1);
        const double now = BenchSupport::Now();
        if (next > now) Sleep(DWORD((next - now) * 1e3));
      }
    }
    const double wall = (BenchSupport::Now() - t0) * 1e3;
    const double processTime = ProcessTime() - process;
    const double others = OtherThreadsTime(start, ThreadTimes(), &ran);
    std::printf("  %-44s %8.1f ms; processor time: the process %7.1f ms, the pool's threads %7.1f ms\n",
                period > 0.0 ? "100 renders at 30 a second (33 ms apart)" : "100 renders back to back", wall,
                processTime, others);
  };
  render100(0.0);
  render100(1.0 / 30.0);
  const std::vector<std::pair<DWORD, double>> start = ThreadTimes();
  const double waitFrom = ProcessTime();
  Sleep(10000);
  const double after = ProcessTime();
  const double others = OtherThreadsTime(start, ThreadTimes(), &ran);
  std::printf("  %-44s %8.1f ms; processor time: the process %7.1f ms, the pool's threads %7.1f ms (%d ran)\n",
              "the 10 s after", 10000.0, after - waitFrom, others, ran);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc == 2 || argc == 3) && std::strcmp(argv[1], "idle") == 0) return IdleChild(argc == 3 ? argv[2] : nullptr);
  if (argc >= 3 && std::strcmp(argv[1], "against") == 0) {
    std::vector<int32_t> frames;
    for (int32_t i = 3; i < argc; ++i) frames.push_back(std::atoi(argv[i]));
    return AgainstChild(argv[2], frames);
  }
  if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "profile") == 0)
    return ProfileChild(std::atoi(argv[2]), std::atof(argv[3]), argc == 5 ? std::atoi(argv[4]) : -1);
  if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "first-against") == 0)
    return FirstCallsAgainst(argv[2], argc == 4 ? std::atoi(argv[3]) : 10);
  for (int32_t k = 0; k < 4; ++k)
    if ((argc == 5 || (argc == 6 && k < 2)) && std::strcmp(argv[1], kFirstCallModes[k]) == 0)
      return FirstCallChild(FirstCallKind(k), std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]),
                            argc == 6 ? argv[5] : nullptr);

  const int32_t width = 1920, height = 1080;
  std::printf("The default transition through the loaded program, %d x %d YUY2 in whole frames, all %d frames\n",
              width, height, kFrames);
  std::printf("%lu processors, load average %.1f\n", []{ SYSTEM_INFO s; GetSystemInfo(&s); return s.dwNumberOfProcessors; }(),
              BenchSupport::LoadAverage());

  struct Column {
    const char* label;
    FunctionControlFn control;
    bool placed;  // its pool's workers placed on cores
  };
  std::vector<Column> columns;
  columns.push_back({"inline", LoadCopy("1", Processors<1>()), false});
  columns.push_back({"1 wkr + caller", &RexEditFunctionControl, false});
  columns.push_back({"2 wkr + caller", LoadCopy("2", Processors<2>()), false});
  columns.push_back({"4 wkr + caller", LoadCopy("8", Processors<8>()), false});
  columns.push_back({"4 wkr placed", LoadCopy("8p", Processors<8>()), true});
  const size_t kSystem4 = 3, kPlaced4 = 4;
  for (const Column& c : columns) {
    if (c.control == nullptr) {
      std::printf("the program (%s) cannot be loaded\n", ProgramPath().c_str());
      return 1;
    }
  }
  ProgramPool::MakeForTests(1);  // the command table linked in takes this pool

  // One call (sources, destination and record) per column. Every
  // column renders every frame once: pools made, bytes compared.
  const size_t kColumns = columns.size();
  std::vector<YUY2RenderCall> calls;
  calls.reserve(kColumns);  // a call's record points into it: never moved
  for (size_t c = 0; c < kColumns; ++c)
    calls.emplace_back(width, height, 0, 0, Gradient(width, height, 1), Gradient(width, height, 5));
  const std::vector<uint8_t>& a = calls[0].a;
  auto render = [&](size_t c, int32_t frame) {
    calls[c].record.frame = frame;
    columns[c].control(0, 31, &calls[c].record);
  };
  bool same = true;
  for (int32_t f = 0; f < kFrames; ++f)
    for (size_t c = 0; c < kColumns; ++c) {
      // The first call makes the copy's pool, placed as the variable says.
      if (f == 0 && columns[c].placed) SetEnvironmentVariableA("VKX_WORKER_PLACEMENT", "cores");
      render(c, f);
      SetEnvironmentVariableA("VKX_WORKER_PLACEMENT", nullptr);
      if (c > 0 && calls[c].out != calls[0].out) {
        std::printf("  DIFFERENT BYTES: %s, frame %d\n", columns[c].label, f);
        same = false;
      }
    }

  BenchSupport::Rounds rounds;
  std::vector<uint8_t> yuy2Copy(a.size());
  std::vector<uint32_t> frameFrom(size_t(width) * height, 7u), frameTo(frameFrom.size());
  const int32_t copy16 = rounds.Add([&] { std::memcpy(yuy2Copy.data(), a.data(), a.size()); });
  const int32_t copy32 = rounds.Add([&] { std::memcpy(frameTo.data(), frameFrom.data(), frameFrom.size() * 4); });
  std::vector<int32_t> setUps;
  for (size_t c = 0; c < kColumns; ++c)
    for (int32_t f = 0; f < kFrames; ++f) {
      setUps.push_back(rounds.Add([&render, c, f] { render(c, f); }));
    }
  rounds.Run(8, 2);

  std::printf("copy of the YUY2 frame %s ms, of a 32-bit frame %s ms; every figure: median of 8 rounds "
              "(shortest-longest round)%s\n",
              BenchSupport::Spread(rounds[copy16], 1e3, 3).c_str(), BenchSupport::Spread(rounds[copy32], 1e3, 3).c_str(),
              same ? "; every column's bytes equal the inline column's" : "");
  std::printf("%6s", "frame");
  for (const Column& c : columns) std::printf(" %26s", c.label);
  std::printf("\n");
  for (int32_t f = 0; f < kFrames; ++f) {
    std::printf("%6d", f);
    for (size_t c = 0; c < kColumns; ++c) std::printf(" %26s", Figure(rounds[setUps[c * kFrames + size_t(f)]]).c_str());
    std::printf("\n");
  }
  std::printf("\nover the %d frames (each frame's median), ms\n", kFrames);
  std::printf("%-16s %10s %10s %10s %10s %16s %16s\n", "", "fastest", "median", "slowest", "mean",
              "over 16.7 ms", "over 33 ms");
  for (size_t c = 0; c < kColumns; ++c) {
    std::vector<double> v;
    for (int32_t f = 0; f < kFrames; ++f) v.push_back(rounds[setUps[c * kFrames + size_t(f)]].median * 1e3);
    double mean = 0.0;
    int32_t over60 = 0, over30 = 0;
    for (double t : v) {
      mean += t / kFrames;
      over60 += t > 16.7 ? 1 : 0;
      over30 += t > 33.0 ? 1 : 0;
    }
    std::sort(v.begin(), v.end());
    std::printf("%-16s %10.2f %10.2f %10.2f %10.2f %16d %16d\n", columns[c].label, v.front(), v[v.size() / 2],
                v.back(), mean, over60, over30);
  }
  std::printf("load average at the end of the sweep: %.1f\n\n", BenchSupport::LoadAverage());

  // The two pools of four again, with a busy thread kept to each processor
  // a placed worker keeps to (a host that keeps its own threads so).
  {
    const uint64_t busy = BenchSupport::PlacedProcessors(4);
    BenchSupport::BusyThreads threads(busy);
    BenchSupport::Rounds loaded;
    std::vector<int32_t> ids;
    for (size_t c : {kSystem4, kPlaced4})
      for (int32_t f = 0; f < kFrames; ++f) ids.push_back(loaded.Add([&render, c, f] { render(c, f); }));
    loaded.Run(8, 2);
    std::printf("With a busy thread on each processor a placed worker keeps to (%#llx), ms over the %d frames\n",
                static_cast<unsigned long long>(busy), kFrames);
    std::printf("%-16s %10s %10s %10s %10s\n", "", "fastest", "median", "slowest", "mean");
    for (size_t k = 0; k < 2; ++k) {
      std::vector<double> v;
      for (int32_t f = 0; f < kFrames; ++f) v.push_back(loaded[ids[k * kFrames + size_t(f)]].median * 1e3);
      double mean = 0.0;
      for (double t : v) mean += t / kFrames;
      std::sort(v.begin(), v.end());
      std::printf("%-16s %10.2f %10.2f %10.2f %10.2f\n", columns[k == 0 ? kSystem4 : kPlaced4].label, v.front(),
                  v[v.size() / 2], v.back(), mean);
    }
    std::printf("load average: %.1f\n\n", BenchSupport::LoadAverage());
  }

  std::printf("The first render call of a program just loaded (a new process each time), default effect, frame 10\n");
  for (FirstCallKind kind :
       {FirstCallKind::kLoaded, FirstCallKind::kStarted, FirstCallKind::kLinked, FirstCallKind::kWarmed}) {
    FirstCalls(kind, 720, 480, 1, 7);
    FirstCalls(kind, width, height, 0, 7);
  }
  std::printf("load average at the end: %.1f\n", BenchSupport::LoadAverage());
  return 0;
}
