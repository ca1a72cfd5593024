// Cost of the library that ships, effect by effect, as a video editor
// renders it: command 31 of the command table linked into this program,
// 720 x 480 YUY2 sources (the two sample pictures) and destination in fields,
// a transition of 30 frames. For each effect every frame 0 to 29 is
// rendered once a round; the figure is the mean over the 30 frames of the
// quickest of three rounds, with the slowest frame beside it (its number
// after the "@").
//
// - "inline": the processor count the pool reads set to 1 (no pool);
// - "1 wkr + caller": a pool of one worker (which no machine gives the
//   program: one processor gives no pool), made for the benchmark;
// - "2 wkr + caller", "4 wkr + caller": a pool of that many workers, made
//   before the timed calls.
// A plain copy of the destination's YUY2 bytes, measured in the same run,
// gives the scale ("x copy"). The effects are listed slowest first (by their
// inline mean). Times are the shortest of several rounds: the machine may be
// shared. Every frame of every column is checked against the inline
// column's bytes. Names given after the program's name ("Cylinders/Hoop
// Toss", or the effect's name alone) time only those effects.
//
// "LibraryBench sums [NAME ...]" prints, effect by effect, one checksum of
// its 30 frames in each of three forms: the YUY2 frames above (inline, and
// checked against four workers), and whole 720 x 480 and 320 x 240 frames
// rendered as the library tool renders them (PreparedEffectFile), so that
// two builds can be shown to draw the same bytes.
//
// "LibraryBench against PATH [NAME ...]" times this build's program against
// the program at PATH (an earlier build kept aside), both loaded as a video
// editor loads them, each inline and with four workers (copies that see one
// and four processors): each frame of an effect is rendered by the four in
// turn, round after round, so that both builds meet the same load (each
// call once the workers of the one before sleep); a frame's figure is its
// quickest of five rounds. Every frame's bytes are compared between the
// builds.
//
// "LibraryBench turns PATH W H [gap=MS] [rounds=N] [busy=N] [pools=P,...]
// [frames] [runs] [readback] [rate=R] [aspect=A/B] [also=PATH2 ...]
// [NAME ...]" sets a
// render call of this build side by side with the program at PATH (and
// PATH2 ...) at any frame size, in fields or whole frames, inline and with
// pools of chosen sizes, the copies taking turns frame by frame with no pause
// (or MS between calls), or with "runs" a whole transition each (back to
// back, MS apart or R calls a second) with the processor time a call beside
// the wall time, with busy threads beside as a load if asked (see Turns).
// "LibraryBench calls PATH PROCESSORS W H N [frames] [gap=MS] NAME" renders N
// frames through one loaded copy back to back (or MS apart), for traces of
// what a call asks of the system and for profiles of a build (see Calls).
//
// "LibraryBench contend W H [threads=N] [renders=R] [busy=B] [processors=P]
// [rounds=K] [frames] [PATH ...] [-- NAME]": several host threads of one
// editor calling at once. The process is kept to P processors (4 by
// default); each program (the ones at PATH, earlier builds kept aside, and
// this build's last) is loaded as an editor loads it, seeing P processors;
// N host threads (4) render R calls in all (2000) of the default effect (or
// NAME) at W x H in fields (whole frames with "frames") back to back through
// one copy, B busy threads (8) beside them on the same processors. The
// copies take turns, round after round (K, 5 by default); each figure is the
// median of the rounds (with the shortest and longest): the wall time of
// the R calls and the processor time the process used meanwhile, the busy
// threads' aside.
// "LibraryBench profile NAME W S [F]" renders the effect's frames (or frame
// F alone) for S seconds inline (W 0) or with a pool of W workers, for a
// sampling profile of the process; it prints where this program was loaded,
// so that the samples can be named from its symbols
// (hosts/bench/attribute_profile.py).
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <atomic>
#include <memory>
#include <thread>

#include "BenchSupport.h"
#include "EffectBuilder.h"
#include "LoadedCopies.h"
#include "LibraryHost.h"
#include "PreparedEffectFile.h"
#include "PreparedEffects.h"
#include "ProgramPool.h"
#include "RenderCalls.h"
#include "RexEditHost.h"
#include "SamplePictures.h"
#include "SeededNumbers.h"
#include "SystemInfo.h"
#include "ThreadTime.h"

namespace {

constexpr int32_t kWidth = 720, kHeight = 480, kFrames = 30, kRounds = 3;

struct Column {
  const char* label;
  uint32_t processors;  // what the pool reads
  int32_t workers;      // a pool made for the benchmark (0: the program's own)
};
const Column kColumns[] = {
    {"inline", 1, 0}, {"1 wkr + caller", 2, 1}, {"2 wkr + caller", 2, 0}, {"4 wkr + caller", 4, 0}};
constexpr int32_t kColumnCount = int32_t(sizeof(kColumns) / sizeof(kColumns[0]));

struct Row {
  std::string name;
  double mean[kColumnCount] = {};     // seconds a frame
  double slowest[kColumnCount] = {};  // the slowest frame's quickest round
  int32_t slowestFrame[kColumnCount] = {};
};

uint64_t Checksum(const uint8_t* bytes, size_t count, uint64_t h = 14695981039346656037ull) {
  for (size_t i = 0; i < count; ++i) {
    h ^= bytes[i];
    h *= 1099511628211ull;
  }
  return h;
}

// A thread that keeps a processor busy (wherever the system puts it) for as
// long as it lives: a load beside the timed calls.
class BusyThread {
 public:
  BusyThread()
      : mStop(new std::atomic<bool>(false)), mId(new std::atomic<DWORD>(0)),
        mThread([stop = mStop.get(), id = mId.get()] {
          id->store(GetCurrentThreadId());
          uint32_t v = 1;
          while (!stop->load(std::memory_order_relaxed)) v = v * 1664525u + 1013904223u;
          volatile uint32_t sink = v;
          (void)sink;
        }) {
    while (mId->load() == 0) SwitchToThread();
  }
  BusyThread(BusyThread&&) = default;
  ~BusyThread() {
    if (mStop) mStop->store(true);
    if (mThread.joinable()) mThread.join();
  }
  // The processor time it has used so far, in seconds.
  double Seconds() const {
    HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, mId->load());
    if (thread == nullptr) return 0.0;
    const double s = ThreadProcessorSeconds(thread);
    CloseHandle(thread);
    return s;
  }

 private:
  std::unique_ptr<std::atomic<bool>> mStop;
  std::unique_ptr<std::atomic<DWORD>> mId;
  std::thread mThread;
};

std::string NameOf(const EffectScript::Effect& e) { return e.category + "/" + e.name; }

// The effects named (by "category/name" or by name), or all of them when
// none is named.
std::vector<EffectScript::Effect> Chosen(const std::vector<EffectScript::Effect>& all, char** names, int32_t count) {
  if (count <= 0) return all;
  std::vector<EffectScript::Effect> chosen;
  for (const EffectScript::Effect& e : all) {
    for (int32_t i = 0; i < count; ++i) {
      if (NameOf(e) == names[i] || e.name == names[i]) {
        chosen.push_back(e);
        break;
      }
    }
  }
  return chosen;
}

// The render call of every effect: the two sample pictures (made where the
// call is made: its record points into it).
struct SampleCall : YUY2RenderCall {
  SampleCall()
      : YUY2RenderCall(kWidth, kHeight, 1, 0, YUY2Picture(SamplePictures::PaintFirst, kWidth, kHeight),
                       YUY2Picture(SamplePictures::PaintSecond, kWidth, kHeight)) {
    record.duration = kFrames;
  }
};

// The effect's settings built at width x height, as the user-data block
// command 12 takes (and, when asked, the settings alone); false, with what
// went wrong printed, when the effect does not build: the caller ends its
// run rather than time what an empty block gives.
bool SettingsBlock(const EffectScript::Effect& e, int32_t width, int32_t height, std::vector<uint8_t>* block,
                   std::vector<uint8_t>* settings = nullptr) {
  LibraryHost builder;
  builder.SetFrameSize(width, height);
  std::string error;
  const std::vector<uint8_t> built = EffectBuilder::Settings(builder, e, error);
  if (built.empty()) {
    std::printf("%s does not build: %s\n", NameOf(e).c_str(), error.c_str());
    return false;
  }
  *block = UserDataBlock(built);
  if (settings != nullptr) *settings = built;
  return true;
}

// The effect's settings, handed to the command table (command 12); empty,
// with what went wrong printed, when the effect does not build or load.
std::vector<uint8_t> Install(const EffectScript::Effect& e) {
  std::vector<uint8_t> settings, block;
  if (!SettingsBlock(e, kWidth, kHeight, &block, &settings)) return {};
  if (RexEditFunctionControl(0, 12, block.data()) != 1) {
    std::printf("%s: the program does not take its settings\n", NameOf(e).c_str());
    return {};
  }
  return settings;
}

// The column's pool: none, the program's own at its processor count, or one
// made for the benchmark.
void UsePool(const Column& column) {
  ProgramPool::Shutdown();  // the pool is made again at this count
  USystemInfo::OverrideProcessorCount(column.processors);
  if (column.workers > 0) ProgramPool::MakeForTests(column.workers);
}

void EndPools() {
  ProgramPool::Shutdown();
  USystemInfo::OverrideProcessorCount(0);
  RexEditFunctionControl(0, 12, nullptr);
}

int Table(const std::vector<EffectScript::Effect>& effects) {
  SampleCall call;
  const double copy16 = BenchSupport::CopyTime(call.out.size());
  std::printf("The library, %zu effects: command 31, %d x %d YUY2 in fields, frames 0 to %d of %d, %u processors, "
              "load average %.1f\n",
              effects.size(), kWidth, kHeight, kFrames - 1, kFrames, USystemInfo::ProcessorCount(),
              BenchSupport::LoadAverage());
  std::printf("  copy of the YUY2 frame %.3f ms; \"x copy\" is a frame's mean against it\n", copy16 * 1e3);

  std::vector<Row> rows;
  for (const EffectScript::Effect& e : effects) {
    // A row names the effect it timed: one that does not build or load, or
    // a call that fails, ends the run instead of timing nothing.
    if (Install(e).empty()) return 1;
    Row row;
    row.name = NameOf(e);
    std::vector<uint64_t> sums(kFrames, 0);  // the inline column's bytes
    for (int32_t k = 0; k < kColumnCount; ++k) {
      UsePool(kColumns[k]);
      std::vector<double> best(kFrames, 1e30);
      for (int32_t round = 0; round < kRounds; ++round) {
        for (int32_t f = 0; f < kFrames; ++f) {
          call.record.frame = f;
          const double t0 = BenchSupport::Now();
          const int32_t answer = RexEditFunctionControl(0, 31, &call.record);
          best[size_t(f)] = std::min(best[size_t(f)], BenchSupport::Now() - t0);
          if (answer != 1) {
            std::printf("%s frame %d: the render call answers %d\n", row.name.c_str(), f, answer);
            return 1;
          }
          if (round == 0) {
            const uint64_t sum = Checksum(call.out.data(), call.out.size());
            if (k == 0) {
              sums[size_t(f)] = sum;
            } else if (sum != sums[size_t(f)]) {
              std::printf("%s frame %d: %s draws other bytes than inline\n", row.name.c_str(), f, kColumns[k].label);
              return 1;
            }
          }
        }
      }
      double sum = 0;
      for (double t : best) sum += t;
      row.mean[k] = sum / kFrames;
      const auto slowest = std::max_element(best.begin(), best.end());
      row.slowest[k] = *slowest;
      row.slowestFrame[k] = int32_t(slowest - best.begin());
    }
    rows.push_back(row);
  }
  EndPools();

  std::sort(rows.begin(), rows.end(), [](const Row& x, const Row& y) { return x.mean[0] > y.mean[0]; });
  std::printf("  %-34s", "effect (ms a frame: mean, slowest@frame)");
  for (const Column& c : kColumns) std::printf(" %25s", c.label);
  std::printf("\n");
  for (const Row& r : rows) {
    std::printf("  %-34s", r.name.c_str());
    for (int32_t k = 0; k < kColumnCount; ++k)
      std::printf("  %6.2f %6.2f@%-2d %5.1fx", r.mean[k] * 1e3, r.slowest[k] * 1e3, r.slowestFrame[k],
                  r.mean[k] / copy16);
    std::printf("\n");
  }
  std::printf("  load average at the end %.1f\n", BenchSupport::LoadAverage());
  return 0;
}

int Sums(const std::vector<EffectScript::Effect>& effects) {
  SampleCall call;
  const Column* const poolColumn = &kColumns[kColumnCount - 1];
  std::printf("Checksums of every frame, effect by effect: YUY2 %d x %d in fields (inline, checked with %s), "
              "whole frames at 720 x 480 and 320 x 240\n",
              kWidth, kHeight, poolColumn->label);
  bool same = true;
  for (const EffectScript::Effect& e : effects) {
    const std::vector<uint8_t> settings = Install(e);
    if (settings.empty()) return 1;
    uint64_t yuy2[2] = {14695981039346656037ull, 14695981039346656037ull};
    for (int32_t k = 0; k < 2; ++k) {
      UsePool(k == 0 ? kColumns[0] : *poolColumn);
      for (int32_t f = 0; f < kFrames; ++f) {
        call.record.frame = f;
        if (RexEditFunctionControl(0, 31, &call.record) != 1) {
          std::printf("%s frame %d: the render call fails\n", NameOf(e).c_str(), f);
          return 1;
        }
        yuy2[k] = Checksum(call.out.data(), call.out.size(), yuy2[k]);
      }
    }
    uint64_t whole[2] = {14695981039346656037ull, 14695981039346656037ull};
    const int16_t sizes[2][2] = {{720, 480}, {320, 240}};
    const PreparedEffectFile::Bytes file = PreparedEffectFile::FileBytes(e.description, kFrames, {}, settings);
    for (int32_t s = 0; s < 2; ++s) {
      std::string error;
      const std::vector<std::unique_ptr<PixWorld>> frames =
          PreparedEffectFile::RenderFrames(file, kFrames, sizes[s][0], sizes[s][1], error);
      if (frames.empty()) {
        std::printf("%s does not render: %s\n", NameOf(e).c_str(), error.c_str());
        return 1;
      }
      for (const std::unique_ptr<PixWorld>& w : frames)
        for (int32_t y = 0; y < w->Height(); ++y)
          whole[s] = Checksum(reinterpret_cast<const uint8_t*>(w->RowAddress(y)), size_t(w->Width()) * 4, whole[s]);
    }
    std::printf("  %016llx %016llx %016llx %s%s\n", static_cast<unsigned long long>(yuy2[0]),
                static_cast<unsigned long long>(whole[0]), static_cast<unsigned long long>(whole[1]),
                NameOf(e).c_str(), yuy2[1] == yuy2[0] ? "" : "  (THE POOL DRAWS OTHER BYTES)");
    same = same && yuy2[1] == yuy2[0];
  }
  EndPools();
  return same ? 0 : 1;
}

int Against(const std::string& otherPath, const std::vector<EffectScript::Effect>& effects) {
  constexpr int32_t kAgainstRounds = 5;
  const char* const labels[4] = {"this, inline", "this, 4 wkr", "other, inline", "other, 4 wkr"};
  const FunctionControlFn controls[4] = {
      LoadCopy("this1", Processors<1>()), LoadCopy("this4", Processors<4>()),
      LoadCopy("other1", Processors<1>(), nullptr, otherPath), LoadCopy("other4", Processors<4>(), nullptr, otherPath)};
  for (const FunctionControlFn c : controls) {
    if (c == nullptr) {
      std::printf("the programs cannot be loaded\n");
      return 1;
    }
  }
  std::printf("This build against %s: %zu effects, command 31, %d x %d YUY2 in fields, frames 0 to %d, the quickest "
              "of %d interleaved rounds, load average %.1f\n",
              otherPath.c_str(), effects.size(), kWidth, kHeight, kFrames - 1, kAgainstRounds,
              BenchSupport::LoadAverage());
  struct Figures {
    std::string name;
    double mean[4] = {}, slowest[4] = {};
    int32_t slowestFrame[4] = {};
    bool same = true;
  };
  std::vector<Figures> all;
  std::vector<SampleCall> calls(4);
  for (const EffectScript::Effect& e : effects) {
    std::vector<uint8_t> block;
    if (!SettingsBlock(e, kWidth, kHeight, &block)) return 1;
    Figures fig;
    fig.name = NameOf(e);
    for (int32_t k = 0; k < 4; ++k) {
      std::vector<uint8_t> copy = block;
      if (controls[k](0, 12, copy.data()) != 1) {
        std::printf("%s: %s does not take its settings\n", fig.name.c_str(), labels[k]);
        return 1;
      }
    }
    std::vector<double> best(4 * kFrames, 1e30);
    for (int32_t round = -1; round < kAgainstRounds; ++round) {  // round -1 warms up
      for (int32_t f = 0; f < kFrames; ++f) {
        for (int32_t k = 0; k < 4; ++k) {
          calls[size_t(k)].record.frame = f;
          const double t0 = BenchSupport::Now();
          const int32_t answer = controls[k](0, 31, &calls[size_t(k)].record);
          const double t = BenchSupport::Now() - t0;
          if (answer != 1) {
            std::printf("%s frame %d: %s answers %d\n", fig.name.c_str(), f, labels[k], answer);
            return 1;
          }
          if (round >= 0) best[size_t(k * kFrames + f)] = std::min(best[size_t(k * kFrames + f)], t);
          // The copy's workers look for work a while before they sleep:
          // the next copy renders once they do.
          Sleep(5);
        }
        if (round == 0)
          for (int32_t k = 1; k < 4; ++k) fig.same = fig.same && calls[size_t(k)].out == calls[0].out;
      }
    }
    for (int32_t k = 0; k < 4; ++k) {
      const auto first = best.begin() + k * kFrames, last = first + kFrames;
      double sum = 0;
      for (auto it = first; it != last; ++it) sum += *it;
      fig.mean[k] = sum / kFrames;
      const auto slowest = std::max_element(first, last);
      fig.slowest[k] = *slowest;
      fig.slowestFrame[k] = int32_t(slowest - first);
    }
    all.push_back(fig);
  }
  std::sort(all.begin(), all.end(), [](const Figures& x, const Figures& y) { return x.slowest[2] > y.slowest[2]; });
  std::printf("  %-34s", "effect (ms a frame: slowest@frame, mean)");
  for (const char* label : {labels[2], labels[0], labels[3], labels[1]}) std::printf(" %20s", label);
  std::printf("\n");
  bool same = true;
  for (const Figures& fig : all) {
    std::printf("  %-34s", fig.name.c_str());
    for (int32_t k : {2, 0, 3, 1}) std::printf("  %7.2f@%-2d %7.2f", fig.slowest[k] * 1e3, fig.slowestFrame[k], fig.mean[k] * 1e3);
    std::printf("%s\n", fig.same ? "" : "  (THE BYTES DIFFER)");
    same = same && fig.same;
  }
  std::printf("  every frame's bytes %s; load average at the end %.1f\n", same ? "the same" : "DIFFER",
              BenchSupport::LoadAverage());
  return same ? 0 : 1;
}

// "LibraryBench turns PATH W H [gap=MS] [rounds=N] [busy=N] [pools=P,...]
// [frames] [runs] [readback] [rate=R] [aspect=A/B] [also=PATH2 ...]
// [NAME ...]": the
// render call of light effects side by side with the program at PATH (an
// earlier build kept aside), both loaded as a video editor loads them, at
// W x H in fields (whole frames with "frames"), each in copies that see the
// processor counts P (1 and 4 by default: inline and four workers; 2 gives
// two workers, 3 three). Each also=PATH2 adds a program (say, this build
// before a change) that takes its turns too. Each frame is rendered by every
// copy in turn, with MS milliseconds between calls (0 by default: back to
// back, as an editor that exports; 5: every call finds the workers of its
// copy asleep in every build), round after round (15 by default), with N
// busy threads (none by default) beside them as a load. A frame's figure is
// the median of its rounds; each cell gives the fastest, median and slowest
// frame, in microseconds a call, with the ratios of the medians to PATH's.
// Every frame's bytes are compared between all the copies.
//
// With "runs" a copy's turn is the whole transition instead of one frame:
// frames 0 to 29 one after the other (back to back, MS apart, or with rate=R
// each call R a second after the one before started, as an editor playing),
// then 30 ms for its workers to stop looking for work, so that each copy
// renders as if alone in its process; the copies' order is shuffled afresh
// each round. Each frame has a destination of its own whose bytes are read
// after the turn, or, with "readback", right after its call (as an editor
// that does something with each frame before it asks for the next: here a
// checksum of its bytes, counted in the calling thread's processor time but
// not in the call's wall time). Then the processor time a call is given too:
// the calling thread's while the copy renders and its pool's workers' (the
// threads the copy's first call made) over its turns and the pauses after
// them, in microseconds a call, with the ratio of each build's whole (caller
// and workers) to PATH's. With aspect=A/B the record the other builds are
// given says A and B for the aspect (this build's says 11 and 10, NTSC).
struct TurnsOptions {
  int32_t width = 0, height = 0;
  int32_t gapMs = 0, rounds = 15, busy = 0;
  double rate = 0.0;  // runs: calls a second (0: paced by gapMs)
  bool frames = false;
  bool runs = false;
  bool readBack = false;  // runs: each frame's bytes read right after its call
  std::vector<int32_t> pools{1, 4};
  std::vector<std::string> alsoPaths;
  // aspect=A/B: the record's aspect values for the builds but this one (an
  // earlier build that reads the pixel aspect as A / B draws the same bytes
  // as this one with 8/9, where the record this build is given says NTSC).
  int32_t otherAspectA = 0, otherAspectB = 0;
};

Seeing ProcessorsSeen(int32_t n) {
  switch (n) {
    case 2:
      return Processors<2>();
    case 3:
      return Processors<3>();
    case 4:
      return Processors<4>();
    default:
      return Processors<1>();
  }
}

// The worker threads of one loaded copy (those its first render call made),
// open for reading their processor time.
class CopyWorkers {
 public:
  CopyWorkers() = default;
  ~CopyWorkers() {
    for (HANDLE h : mThreads) CloseHandle(h);
  }
  CopyWorkers(const CopyWorkers&) = delete;
  CopyWorkers& operator=(const CopyWorkers&) = delete;

  // Renders the copy's first call through render() and keeps the threads
  // that appeared meanwhile.
  template <typename Render>
  void FirstCall(const Render& render) {
    const std::vector<DWORD> before = ProcessThreadIds();
    render();
    for (const DWORD id : ProcessThreadIds()) {
      if (std::find(before.begin(), before.end(), id) != before.end()) continue;
      HANDLE h = OpenThread(THREAD_QUERY_INFORMATION, FALSE, id);
      if (h != nullptr) mThreads.push_back(h);
    }
  }
  // Their processor time so far, in seconds.
  double Seconds() const {
    double total = 0.0;
    for (HANDLE h : mThreads) total += ThreadProcessorSeconds(h);
    return total;
  }
  size_t Count() const { return mThreads.size(); }

 private:
  std::vector<HANDLE> mThreads;
};

int Turns(const std::string& otherPath, const TurnsOptions& o, const std::vector<EffectScript::Effect>& effects) {
  // The programs, the one compared against first and this build last.
  struct Program {
    std::string label;
    std::string path;
  };
  std::vector<Program> programs{{"other", otherPath}};
  for (size_t a = 0; a < o.alsoPaths.size(); ++a)
    programs.push_back({o.alsoPaths.size() == 1 ? std::string("also") : "also" + std::to_string(a + 1),
                        o.alsoPaths[a]});
  programs.push_back({"this", ProgramPath()});
  const size_t n = programs.size();
  YUY2RenderCall call(o.width, o.height, o.frames ? 0 : 1, 0,
                      YUY2Picture(SamplePictures::PaintFirst, o.width, o.height),
                      YUY2Picture(SamplePictures::PaintSecond, o.width, o.height));
  call.record.duration = kFrames;
  const int32_t thisAspectA = call.record.aspectA, thisAspectB = call.record.aspectB;
  // One copy for each pool size and program, pool size by pool size; each
  // renders its first call (the default effect) as it is loaded, which
  // makes its pool.
  std::vector<FunctionControlFn> controls;
  std::vector<std::unique_ptr<CopyWorkers>> workers;
  for (const int32_t seen : o.pools) {
    for (size_t p = 0; p < n; ++p) {
      const std::string tag = "turns-" + programs[p].label + std::to_string(seen);
      const FunctionControlFn control = LoadCopy(tag.c_str(), ProcessorsSeen(seen), nullptr, programs[p].path);
      if (control == nullptr) {
        std::printf("the programs cannot be loaded\n");
        return 1;
      }
      controls.push_back(control);
      workers.push_back(std::make_unique<CopyWorkers>());
      workers.back()->FirstCall([&] { control(0, 31, &call.record); });
    }
  }
  const size_t copies = controls.size();
  std::vector<BusyThread> load;
  for (int32_t i = 0; i < o.busy; ++i) load.emplace_back();
  std::printf("Render calls side by side: command 31, %d x %d YUY2 in %s, frames 0 to %d taking turns %s, ",
              o.width, o.height, o.frames ? "whole frames" : "fields", kFrames - 1,
              o.runs ? "as whole transitions" : "frame by frame");
  if (o.rate > 0.0) {
    std::printf("%.1f calls a second, ", o.rate);
  } else {
    std::printf("%d ms between calls, ", o.gapMs);
  }
  std::printf("%d rounds, %d busy threads beside, load average %.1f\n", o.rounds, o.busy,
              BenchSupport::LoadAverage());
  for (const Program& p : programs) std::printf("  %-6s %s\n", p.label.c_str(), p.path.c_str());
  if (o.otherAspectA > 0 && o.otherAspectB > 0)
    std::printf("  the record's aspect values: %d and %d for this build, %d and %d for the others\n", thisAspectA,
                thisAspectB, o.otherAspectA, o.otherAspectB);
  std::printf("  %-34s %-7s", "effect (us a call)", "copies");
  for (const Program& p : programs) {
    const std::string head = p.label + ": fastest median slowest";
    std::printf(" %-30s", head.c_str());
  }
  for (size_t p = 1; p < n; ++p) std::printf(" %6s/%-6s", programs[p].label.c_str(), programs[0].label.c_str());
  std::printf("\n");
  bool same = true;
  SeededLcg turn{1};
  auto shuffled = [&turn](size_t count) {
    std::vector<size_t> order(count);
    for (size_t k = 0; k < count; ++k) order[k] = k;
    for (size_t k = count; k > 1; --k) std::swap(order[k - 1], order[size_t((turn.Next() >> 8) % k)]);
    return order;
  };
  for (const EffectScript::Effect& e : effects) {
    std::vector<uint8_t> block;
    if (!SettingsBlock(e, o.width, o.height, &block)) return 1;
    for (size_t k = 0; k < copies; ++k) {
      std::vector<uint8_t> copy = block;
      if (controls[k](0, 12, copy.data()) != 1) {
        std::printf("%s: copy %zu does not take its settings\n", NameOf(e).c_str(), k);
        return 1;
      }
    }
    std::vector<std::vector<double>> times(copies * kFrames);
    // Runs: each copy's processor time over its turns, the calling thread's
    // and its workers', in seconds.
    std::vector<double> callerTime(copies, 0.0), workerTime(copies, 0.0);
    bool effectSame = true;
    // One call of copy k into `out` (cleared beforehand); false (with what
    // went wrong printed) when it fails.
    auto render = [&](size_t k, int32_t f, int32_t round, std::vector<uint8_t>& out) {
      call.record.frame = f;
      const bool self = k % n == n - 1;
      call.record.aspectA = self || o.otherAspectA <= 0 ? thisAspectA : o.otherAspectA;
      call.record.aspectB = self || o.otherAspectB <= 0 ? thisAspectB : o.otherAspectB;
      call.dest.pixels = out.data();
      const double t0 = BenchSupport::Now();
      const int32_t answer = controls[k](0, 31, &call.record);
      const double t = BenchSupport::Now() - t0;
      if (answer != 1) {
        std::printf("%s frame %d: copy %zu answers %d\n", NameOf(e).c_str(), f, k, answer);
        return false;
      }
      if (round >= 0) times[k * kFrames + size_t(f)].push_back(t);
      return true;
    };
    // Runs: a destination for each frame, so that the bytes are read once
    // the turn's processor time is.
    std::vector<std::vector<uint8_t>> outs(o.runs ? size_t(kFrames) : 0, std::vector<uint8_t>(call.out.size()));
    for (int32_t round = -1; round < o.rounds; ++round) {  // round -1 warms up
      // Each frame's bytes, copy by copy.
      std::vector<uint64_t> sums(copies * kFrames);
      if (o.runs) {
        for (const size_t k : shuffled(copies)) {
          for (std::vector<uint8_t>& out : outs) std::fill(out.begin(), out.end(), 0);
          const double caller0 = ThreadProcessorSeconds(GetCurrentThread()), workers0 = workers[k]->Seconds();
          const double start = BenchSupport::Now();
          for (int32_t f = 0; f < kFrames; ++f) {
            if (o.rate > 0.0) {
              const double due = start + f / o.rate, now = BenchSupport::Now();
              if (due > now) Sleep(DWORD((due - now) * 1e3));
            } else if (o.gapMs > 0 && f > 0) {
              Sleep(DWORD(o.gapMs));
            }
            if (!render(k, f, round, outs[size_t(f)])) return 1;
            if (o.readBack) sums[k * kFrames + size_t(f)] = Checksum(outs[size_t(f)].data(), outs[size_t(f)].size());
          }
          const double caller1 = ThreadProcessorSeconds(GetCurrentThread());
          Sleep(30);  // the workers stop looking before the next copy's turn
          if (round >= 0) {
            callerTime[k] += caller1 - caller0;
            workerTime[k] += workers[k]->Seconds() - workers0;
          }
          if (!o.readBack)
            for (int32_t f = 0; f < kFrames; ++f)
              sums[k * kFrames + size_t(f)] = Checksum(outs[size_t(f)].data(), outs[size_t(f)].size());
        }
      } else {
        for (int32_t f = 0; f < kFrames; ++f) {
          // In an order shuffled afresh for each frame of each round: a call
          // meets the workers of the copy before it still looking for work,
          // so no copy may always follow the same one.
          for (const size_t k : shuffled(copies)) {
            if (o.gapMs > 0) Sleep(DWORD(o.gapMs));
            std::fill(call.out.begin(), call.out.end(), 0);
            if (!render(k, f, round, call.out)) return 1;
            sums[k * kFrames + size_t(f)] = Checksum(call.out.data(), call.out.size());
          }
        }
      }
      for (size_t k = 1; k < copies; ++k)
        for (int32_t f = 0; f < kFrames; ++f)
          if (sums[k * kFrames + size_t(f)] != sums[size_t(f)]) {
            // Which copy, which frame: named once each.
            if (effectSame || round < 0)
              std::printf("  %s: copy %zu (%d processors, program %zu) frame %d differs from copy 0, round %d\n",
                          NameOf(e).c_str(), k, o.pools[k / n], k % n, f, round);
            effectSame = false;
          }
    }
    std::vector<std::array<double, 3>> figures(copies);
    for (size_t k = 0; k < copies; ++k) {
      std::vector<double> medians;
      for (int32_t f = 0; f < kFrames; ++f) {
        std::vector<double>& v = times[k * kFrames + size_t(f)];
        std::sort(v.begin(), v.end());
        medians.push_back(v[v.size() / 2]);
      }
      std::sort(medians.begin(), medians.end());
      figures[k] = {medians.front() * 1e6, medians[medians.size() / 2] * 1e6, medians.back() * 1e6};
    }
    const double calls = double(o.rounds) * kFrames;
    for (size_t s = 0; s < o.pools.size(); ++s) {
      char copiesLabel[16];
      std::snprintf(copiesLabel, sizeof copiesLabel, o.pools[s] > 1 ? "%d wkr" : "inline", o.pools[s]);
      std::printf("  %-34s %-7s", s == 0 ? NameOf(e).c_str() : "", copiesLabel);
      for (size_t p = 0; p < n; ++p) {
        const std::array<double, 3>& f = figures[s * n + p];
        std::printf(" %8.0f %7.0f %7.0f      ", f[0], f[1], f[2]);
      }
      for (size_t p = 1; p < n; ++p) std::printf(" %13.2f", figures[s * n + p][1] / figures[s * n][1]);
      std::printf("%s\n", effectSame || s + 1 < o.pools.size() ? "" : "  (THE BYTES DIFFER)");
      if (!o.runs) continue;
      // The processor time a call: caller + workers = whole.
      std::printf("  %-34s %-7s", "", "cpu");
      for (size_t p = 0; p < n; ++p) {
        const size_t k = s * n + p;
        std::printf(" %7.0f + %6.0f = %7.0f      ", callerTime[k] / calls * 1e6, workerTime[k] / calls * 1e6,
                    (callerTime[k] + workerTime[k]) / calls * 1e6);
      }
      const double base = callerTime[s * n] + workerTime[s * n];
      for (size_t p = 1; p < n; ++p) {
        const size_t k = s * n + p;
        std::printf(" %13.2f", base > 0.0 ? (callerTime[k] + workerTime[k]) / base : 0.0);
      }
      std::printf("\n");
    }
    std::fflush(stdout);
    same = same && effectSame;
  }
  std::printf("  ratio: a build's median over %s's; every frame's bytes %s; load average at the end %.1f\n",
              programs[0].label.c_str(), same ? "the same" : "DIFFER", BenchSupport::LoadAverage());
  if (o.runs) {
    std::printf("  cpu: processor time a call, us: the calling thread's + the copy's workers' = the whole; "
                "ratio: the whole over %s's; workers found:", programs[0].label.c_str());
    for (size_t k = 0; k < copies; ++k) std::printf(" %zu", workers[k]->Count());
    std::printf("\n");
  }
  return same ? 0 : 1;
}

// "LibraryBench calls PATH PROCESSORS W H N [frames] [gap=MS] NAME": the
// program at PATH ("this" for this build's) loaded as an editor loads it,
// seeing 1 to 4 processors (inline, or a pool of that many workers from 2
// on), renders the effect's frames at W x H in fields (whole frames with
// "frames"), 30 calls to warm up and then N back to back (or MS apart);
// prints where the copy was loaded and the mean time a call. For traces of
// the calls a render makes and counts of what the process had from the
// system (two runs of different N: the difference is N's calls), and for
// sampling profiles of a build's calls.
int Calls(const std::string& path, int32_t processors, int32_t width, int32_t height, int32_t n, bool frames,
          int32_t gapMs, const std::vector<EffectScript::Effect>& effects) {
  if (effects.size() != 1) {
    std::printf("name one effect\n");
    return 1;
  }
  const std::string from = path == "this" ? ProgramPath() : path;
  HMODULE module = nullptr;
  const FunctionControlFn control = LoadCopy("calls", ProcessorsSeen(processors), &module, from);
  if (control == nullptr) {
    std::printf("the program cannot be loaded\n");
    return 1;
  }
  // For a sampling profile of the calls (hosts/bench/attribute_profile.py).
  std::printf("program loaded at %p\n", static_cast<void*>(module));
  std::fflush(stdout);
  std::vector<uint8_t> block;
  if (!SettingsBlock(effects[0], width, height, &block)) return 1;
  if (control(0, 12, block.data()) != 1) {
    std::printf("%s: the program does not take its settings\n", NameOf(effects[0]).c_str());
    return 1;
  }
  YUY2RenderCall call(width, height, frames ? 0 : 1, 0, YUY2Picture(SamplePictures::PaintFirst, width, height),
                      YUY2Picture(SamplePictures::PaintSecond, width, height));
  call.record.duration = kFrames;
  for (int32_t i = 0; i < 30; ++i) {
    call.record.frame = i % kFrames;
    control(0, 31, &call.record);
  }
  double total = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    call.record.frame = i % kFrames;
    if (gapMs > 0) Sleep(DWORD(gapMs));
    const double t0 = BenchSupport::Now();
    control(0, 31, &call.record);
    total += BenchSupport::Now() - t0;
  }
  std::printf("%d calls, %.1f us a call\n", n, total * 1e6 / std::max(1, n));
  return 0;
}

struct ContendOptions {
  int32_t width = 0, height = 0;
  int32_t threads = 4, renders = 2000, busy = 8, processors = 4, rounds = 5;
  bool frames = false;
  std::vector<std::string> paths;
};

int Contend(const ContendOptions& o, const std::vector<EffectScript::Effect>& effects) {
  // The process's first P processors.
  DWORD_PTR mine = 0, system = 0;
  GetProcessAffinityMask(GetCurrentProcess(), &mine, &system);
  DWORD_PTR kept = 0;
  int32_t n = 0;
  for (int32_t p = 0; p < int32_t(sizeof kept * 8) && n < o.processors; ++p)
    if ((mine >> p & 1) != 0) {
      kept |= DWORD_PTR(1) << p;
      ++n;
    }
  if (n < o.processors || !SetProcessAffinityMask(GetCurrentProcess(), kept)) {
    std::printf("cannot keep the process to %d processors\n", o.processors);
    return 1;
  }
  std::vector<std::string> paths = o.paths;
  paths.push_back(ProgramPath());
  std::vector<FunctionControlFn> controls;
  for (size_t k = 0; k < paths.size(); ++k) {
    const std::string tag = "contend" + std::to_string(k);
    controls.push_back(LoadCopy(tag.c_str(), ProcessorsSeen(o.processors), nullptr, paths[k]));
    if (controls.back() == nullptr) {
      std::printf("%s cannot be loaded\n", paths[k].c_str());
      return 1;
    }
  }
  std::vector<uint8_t> block;
  if (effects.size() == 1) {
    if (!SettingsBlock(effects[0], o.width, o.height, &block)) return 1;
  }
  std::vector<BusyThread> load;
  for (int32_t i = 0; i < o.busy; ++i) load.emplace_back();
  std::printf("Host threads at once: %d threads, %d calls in all of %s at %d x %d in %s, back to back, through one "
              "copy seeing %d processors; the process kept to %d processors with %d busy threads beside; "
              "%d rounds\n",
              o.threads, o.renders, effects.size() == 1 ? NameOf(effects[0]).c_str() : "the default effect",
              o.width, o.height, o.frames ? "whole frames" : "fields", o.processors, o.processors, o.busy,
              o.rounds);
  const size_t copies = controls.size();
  std::vector<std::vector<double>> wall(copies), cpu(copies);
  bool answered = true;
  for (int32_t round = -1; round < o.rounds; ++round) {  // round -1 warms up
    for (size_t k = 0; k < copies; ++k) {
      const FunctionControlFn control = controls[k];
      std::atomic<int32_t> next{0}, refused{0};
      // The process's processor time but for the busy threads'.
      auto ours = [&load] {
        double s = ProcessProcessorSeconds();
        for (const BusyThread& b : load) s -= b.Seconds();
        return s;
      };
      const double c0 = ours();
      const double t0 = BenchSupport::Now();
      std::vector<std::thread> threads;
      for (int32_t t = 0; t < o.threads; ++t) {
        threads.emplace_back([&, t] {
          // Each host thread imports the effect for its own calls.
          if (!block.empty()) {
            std::vector<uint8_t> copy = block;
            if (control(0, 12, copy.data()) != 1) ++refused;
          }
          YUY2RenderCall call(o.width, o.height, o.frames ? 0 : 1, 0, YUY2Ramp(o.width, o.height, 7, t),
                              YUY2Ramp(o.width, o.height, 13, 5));
          call.record.duration = kFrames;
          for (int32_t i = next++; i < o.renders; i = next++) {
            call.record.frame = i % kFrames;
            if (control(0, 31, &call.record) != 1) ++refused;
          }
        });
      }
      for (std::thread& t : threads) t.join();
      const double t1 = BenchSupport::Now();
      const double c1 = ours();
      if (refused.load() != 0) answered = false;
      if (round >= 0) {
        wall[k].push_back(t1 - t0);
        cpu[k].push_back(c1 - c0);
      }
    }
  }
  load.clear();
  auto figure = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return std::array<double, 3>{v.front(), v[v.size() / 2], v.back()};
  };
  std::printf("  %-60s %-24s %-24s %s\n", "program", "wall s: median (min-max)", "cpu s (busy threads' aside)",
              "wall / first");
  const double first = figure(wall[0])[1];
  for (size_t k = 0; k < copies; ++k) {
    const std::array<double, 3> w = figure(wall[k]), c = figure(cpu[k]);
    std::printf("  %-60s %6.2f (%5.2f-%5.2f)     %6.2f (%5.2f-%5.2f)     %5.2f\n", paths[k].c_str(), w[1], w[0],
                w[2], c[1], c[0], c[2], w[1] / first);
  }
  std::printf("  every call %s; load average at the end %.1f\n", answered ? "answered 1" : "NOT ANSWERED 1",
              BenchSupport::LoadAverage());
  return answered ? 0 : 1;
}

int Profile(const std::vector<EffectScript::Effect>& effects, int32_t workers, double seconds, int32_t only) {
  if (effects.size() != 1) {
    std::printf("name one effect\n");
    return 1;
  }
  if (Install(effects[0]).empty()) return 1;
  UsePool(workers > 0 ? Column{"pool", uint32_t(workers), 0} : kColumns[0]);
  SampleCall call;
  std::printf("program loaded at %p\n", static_cast<void*>(GetModuleHandleA(nullptr)));
  std::fflush(stdout);
  const int32_t calls = BenchSupport::CallFor(seconds, [&](int32_t n) {
    call.record.frame = only >= 0 && only < kFrames ? only : n % kFrames;
    RexEditFunctionControl(0, 31, &call.record);
  });
  std::printf("%d calls\n", calls);
  EndPools();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<EffectScript::Effect> all = PreparedEffects::StandardLibrary();
  if (all.empty()) {
    std::printf("the library's descriptions do not read\n");
    return 1;
  }
  if (argc >= 5 && std::strcmp(argv[1], "profile") == 0)
    return Profile(Chosen(all, argv + 2, 1), std::atoi(argv[3]), std::atof(argv[4]),
                   argc >= 6 ? std::atoi(argv[5]) : -1);
  if (argc >= 4 && std::strcmp(argv[1], "contend") == 0) {
    ContendOptions o;
    o.width = std::atoi(argv[2]);
    o.height = std::atoi(argv[3]);
    int32_t at = 4;
    for (; at < argc; ++at) {
      if (std::strncmp(argv[at], "threads=", 8) == 0) o.threads = std::max(1, std::atoi(argv[at] + 8));
      else if (std::strncmp(argv[at], "renders=", 8) == 0) o.renders = std::max(1, std::atoi(argv[at] + 8));
      else if (std::strncmp(argv[at], "busy=", 5) == 0) o.busy = std::max(0, std::atoi(argv[at] + 5));
      else if (std::strncmp(argv[at], "processors=", 11) == 0) o.processors = std::max(1, std::min(4, std::atoi(argv[at] + 11)));
      else if (std::strncmp(argv[at], "rounds=", 7) == 0) o.rounds = std::max(1, std::atoi(argv[at] + 7));
      else if (std::strcmp(argv[at], "frames") == 0) o.frames = true;
      else if (std::strcmp(argv[at], "--") == 0) break;
      else o.paths.push_back(argv[at]);
    }
    const std::vector<EffectScript::Effect> chosen =
        at + 1 < argc ? Chosen(all, argv + at + 1, argc - at - 1) : std::vector<EffectScript::Effect>{};
    return Contend(o, chosen);
  }
  if (argc >= 5 && std::strcmp(argv[1], "turns") == 0) {
    TurnsOptions o;
    o.width = std::atoi(argv[3]);
    o.height = std::atoi(argv[4]);
    int32_t at = 5;
    for (; at < argc; ++at) {
      if (std::strncmp(argv[at], "gap=", 4) == 0) {
        o.gapMs = std::atoi(argv[at] + 4);
      } else if (std::strncmp(argv[at], "rounds=", 7) == 0) {
        o.rounds = std::max(1, std::atoi(argv[at] + 7));
      } else if (std::strncmp(argv[at], "busy=", 5) == 0) {
        o.busy = std::atoi(argv[at] + 5);
      } else if (std::strncmp(argv[at], "pools=", 6) == 0) {
        o.pools.clear();
        for (const char* p = argv[at] + 6; *p != 0;) {
          o.pools.push_back(std::max(1, std::min(4, std::atoi(p))));
          while (*p != 0 && *p != ',') ++p;
          if (*p == ',') ++p;
        }
        if (o.pools.empty()) o.pools.push_back(1);
      } else if (std::strcmp(argv[at], "frames") == 0) {
        o.frames = true;
      } else if (std::strcmp(argv[at], "runs") == 0) {
        o.runs = true;
      } else if (std::strcmp(argv[at], "readback") == 0) {
        o.readBack = true;
      } else if (std::strncmp(argv[at], "rate=", 5) == 0) {
        o.rate = std::max(0.0, std::atof(argv[at] + 5));
      } else if (std::strncmp(argv[at], "aspect=", 7) == 0) {
        const char* slash = std::strchr(argv[at] + 7, '/');
        o.otherAspectA = std::atoi(argv[at] + 7);
        o.otherAspectB = slash != nullptr ? std::atoi(slash + 1) : 0;
      } else if (std::strncmp(argv[at], "also=", 5) == 0) {
        o.alsoPaths.push_back(argv[at] + 5);
      } else {
        break;
      }
    }
    const std::vector<EffectScript::Effect> effects = Chosen(all, argv + at, argc - at);
    if (effects.empty()) {
      std::printf("no such effect\n");
      return 1;
    }
    return Turns(argv[2], o, effects);
  }
  if (argc >= 8 && std::strcmp(argv[1], "calls") == 0) {
    bool frames = false;
    int32_t gap = 0, at = 7;
    for (; at < argc; ++at) {
      if (std::strcmp(argv[at], "frames") == 0) {
        frames = true;
      } else if (std::strncmp(argv[at], "gap=", 4) == 0) {
        gap = std::atoi(argv[at] + 4);
      } else {
        break;
      }
    }
    return Calls(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]), frames,
                 gap, Chosen(all, argv + at, 1));
  }
  if (argc >= 2 && std::strcmp(argv[1], "sums") == 0) return Sums(Chosen(all, argv + 2, argc - 2));
  if (argc >= 3 && std::strcmp(argv[1], "against") == 0) return Against(argv[2], Chosen(all, argv + 3, argc - 3));
  const std::vector<EffectScript::Effect> effects = Chosen(all, argv + 1, argc - 1);
  if (effects.empty()) {
    std::printf("no such effect\n");
    return 1;
  }
  return Table(effects);
}
