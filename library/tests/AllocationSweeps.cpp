#include "AllocationSweeps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <tuple>
#include <utility>

#include "AllocationHooks.h"
#include "Alerts.h"
#include "BankQueue.h"
#include "Captured.h"
#include "DamagedBytes.h"
#include "EffectBuilder.h"
#include "EffectContext.h"
#include "EffectScript.h"
#include "LException.h"
#include "LibraryHost.h"
#include "MemoryMgr.h"
#include "PixWorld.h"
#include "XGWorld.h"
#include "PreparedEffectFile.h"
#include "PreparedEffects.h"
#include "ProgramPool.h"
#include "RexEditHost.h"
#include "SamplePictures.h"
#include "ShapeTestSupport.h"
#include "StreamBytes.h"

namespace AllocationSweeps {

namespace {

constexpr int16_t kMemoryAlert = 3;
// How often a run that left blocks is run again with the same refusal before
// the blocks count as lost: once for each of the pool's four workers and the
// caller, whose scratch may each grow on a first job.
constexpr int32_t kSameRefusalTries = 5;
// A sweep that has failed this many tests' checks stops: the first ones
// tell what is wrong.
constexpr int kFailuresShown = 6;

// How one read and render ended; nothing in it is allocated, so that it can
// be filled while allocations are refused.
struct Outcome {
  OSErr read = noErr;       // the read's error, or the code of what it threw
  bool threw = false;       // the read or the render threw
  bool rendered = false;
  int32_t alerts = 0;       // the different alerts the host recorded
  int32_t boxes = 0;        // boxes shown (a picture's memory refused, ...)
  uint64_t frame = 0;       // the rendered frame's checksum
  bool met = false;         // the refusal was reached
  char told[512] = "";      // the alerts and boxes, as a failure names them
};

// The alerts and the captured boxes, for a failure's message, written into
// `out` (of kToldSize) without a block that outlives the call: a run's
// blocks are counted after it.
constexpr size_t kToldSize = 512;
void Told(const std::vector<int16_t>& alerts, char* out) {
  size_t used = 0;
  out[0] = '\0';
  const auto add = [&](int written) {
    if (written > 0) used = std::min(kToldSize - 1, used + size_t(written));
  };
  for (int16_t alert : alerts) add(std::snprintf(out + used, kToldSize - used, " alert %d;", int(alert)));
  for (const CapturedBox& box : Captured::Boxes())
    add(std::snprintf(out + used, kToldSize - used, " box \"%s: %.80s\";", box.caption.c_str(), box.text.c_str()));
}

// Reads the settings into a context of a host of its own, of the pictures'
// size, and renders the frame at 12 of 30. The faults, when given, are
// injected around the read and the render only.
Outcome ReadAndRender(const Bytes& settings, const PixWorld& a, const PixWorld& b, int32_t skip,
                      int32_t count, uint32_t kinds, AlertRoom room) {
  Outcome o;
  LibraryHost host;
  if (!host.SetFrameSize(int16_t(a.Width()), int16_t(a.Height()))) {
    ADD_FAILURE() << "no frame";
    return o;
  }
  host.SetSources(a, b);
  host.InitTotal(30);
  host.InitPart(12);
  Handle h = NewHandle(int32_t(settings.size()));
  if (h == nullptr || *h == nullptr) {
    ADD_FAILURE() << "no handle";
    return o;
  }
  std::memcpy(*h, settings.data(), settings.size());
  if (room == AlertRoom::kMade) {
    // A run refused every allocation still records what it posts.
    for (int i = 0; i < 8; ++i) host.PostAlert(kMemoryAlert);
    host.ClearAlerts();
  }
  {
    StMemoryFaults faults(skip, skip < 0 ? 0 : count, kinds);
    try {
      EffectContext context(&host, false);
      o.read = context.ReadSettings(h);
      if (o.read == noErr) {
        host.SetPart(12, 0);
        context.DoEffect(1);
        o.rendered = true;
        o.frame = TestPixels::Checksum(host.GetDestination());
      }
    } catch (const LException& e) {
      o.threw = true;
      o.read = e.GetErrorCode();
    } catch (const std::bad_alloc&) {
      o.threw = true;
      o.read = memFullErr;
    }
    o.met = UMemoryFaults::Refused() > 0;
  }
  DisposeHandle(h);
  // Each alert once, as the program shows the same box asked for again.
  for (size_t i = 0; i < host.Alerts().size(); ++i)
    if (std::find(host.Alerts().begin(), host.Alerts().begin() + ptrdiff_t(i), host.Alerts()[i]) ==
        host.Alerts().begin() + ptrdiff_t(i))
      ++o.alerts;
  o.boxes = int32_t(Captured::Boxes().size());
  Told(host.Alerts(), o.told);
  Captured::Clear();
  return o;
}

// Counts a refused run: the frame of the unrefused run with nothing shown,
// else told with exactly one message; none, or two and more, fail.
void Tally(SweepFigures& figures, bool same, int32_t messages, const std::string& what, int32_t skip,
           const std::string& told) {
  if (same) {
    ++figures.clean;
  } else if (messages == 1) {
    ++figures.reported;
  } else if (messages == 0) {
    ++figures.leftOut;
    ADD_FAILURE() << what << ": allocation " << skip << " refused, a changed frame or the answer 0 without a word";
  } else {
    ++figures.twice;
    ADD_FAILURE() << what << ": allocation " << skip << " refused, told " << messages << " times:" << told;
  }
}

// The N after `skip` a sweep refuses at.
int32_t NextSkip(int32_t skip, const Refusals& refusals) {
  return skip < refusals.first ? refusals.first : skip + std::max(refusals.stride, 1);
}

// What the captured boxes and the settings of the export were when a call
// was made.
class StExportSettings {
 public:
  explicit StExportSettings(const Bytes& settings) : mSaved(RexEditHost::sSettings.GetHandle()) {
    RexEditHost::sSettings.GetHandle() = nullptr;
    if (settings.empty()) return;
    Handle h = NewHandle(int32_t(settings.size()));
    if (h == nullptr || *h == nullptr) {
      ADD_FAILURE() << "no handle";
      DisposeHandle(h);
      return;
    }
    std::memcpy(*h, settings.data(), settings.size());
    RexEditHost::sSettings.GetHandle() = h;
  }
  ~StExportSettings() {
    RexEditHost::sSettings.DisposeSpecs();
    RexEditHost::sSettings.GetHandle() = mSaved;
  }
  StExportSettings(const StExportSettings&) = delete;
  StExportSettings& operator=(const StExportSettings&) = delete;

 private:
  Handle mSaved;
};

// Two 'YUY2' pictures of the host and its frame at 12 of 30.
struct ExportFrames {
  FrameSize size;
  std::vector<uint8_t> first, second, out;
  explicit ExportFrames(FrameSize inSize)
      : size(inSize), first(ByteCount()), second(ByteCount()), out(ByteCount()) {
    for (size_t i = 0; i < first.size(); ++i) {
      first[i] = uint8_t(16 + (i * 7) % 220);
      second[i] = uint8_t(16 + (i * 13 + 5) % 220);
    }
  }
  size_t ByteCount() const { return size_t(size.width) * 2 * size_t(size.height); }
  RexBitmap Yuy2(std::vector<uint8_t>& pixels) const {
    return RexBitmap{size.width, size.height, size.width * 2, 16, pixels.data(), 0, kRexYUY2, 0};
  }
  // Renders frame `at` through command 31 of the export's whole call (under
  // the program's lock, whose boxes show as it lets go, as a host's call
  // does) into `out`, every byte `fill` first; answers the export's answer.
  // `met` tells whether a refusal was reached.
  int32_t Render(int32_t skip, int32_t count, uint32_t kinds, bool* met, int32_t at = 12,
                 uint8_t fill = 0xEE, UMemoryFaults::Threads threads = UMemoryFaults::kAnyThread) {
    std::fill(out.begin(), out.end(), fill);
    RexBitmap bitmaps[3] = {Yuy2(first), Yuy2(second), Yuy2(out)};
    bitmaps[2].fieldType = size.fieldType;
    RexTransition r = {};
    r.aspectA = 11;
    r.aspectB = 10;
    r.duration = 30;
    r.frame = at;
    r.first = &bitmaps[0];
    r.second = &bitmaps[1];
    r.destination = &bitmaps[2];
    StMemoryFaults faults(skip, skip < 0 ? 0 : count, kinds, threads);
    const int32_t answer = RexEditExportCall(0, 31, &r);
    // Workers the call started are refused until they began to work or
    // were left out.
    const BankQueue* pool = ProgramPool::Current();
    for (const ULONGLONG until = GetTickCount64() + 60000;
         pool != nullptr && !pool->WorkersStarted() && GetTickCount64() < until;)
      SwitchToThread();
    *met = UMemoryFaults::Refused() > 0;
    return answer;
  }
};

}  // namespace

SweepFigures Sweep(const std::string& what, const Bytes& settings, const Refusals& refusals,
                   FrameSize frame) {
  SweepFigures figures;
  const ShortRect box{0, 0, frame.height, frame.width};
  PixWorld a(box), b(box);
  SamplePictures::PaintFirst(a);
  SamplePictures::PaintSecond(b);
  // A first run settles what the program keeps once made (the tables of the
  // renderers, the pool of blocks); the captured boxes' list has its room.
  DoPostMemoryAlert();
  Captured::Clear();
  const Outcome whole = ReadAndRender(settings, a, b, -1, 0, refusals.kinds, AlertRoom::kMade);
  EXPECT_EQ(whole.read, noErr) << what;
  EXPECT_TRUE(whole.rendered) << what;
  EXPECT_EQ(whole.alerts, 0) << what;
  EXPECT_EQ(whole.boxes, 0) << what;
  if (!whole.rendered) return figures;
  int failures = 0;
  for (int32_t skip = refusals.first; skip < 1000000 && failures < kFailuresShown;
       skip = NextSkip(skip, refusals)) {
    const int failedBefore = DamagedBytes::FailedChecks();
    int64_t live = LiveBlocks();
    Outcome o = ReadAndRender(settings, a, b, skip, refusals.count, refusals.kinds, refusals.room);
    int64_t left = LiveBlocks() - live;
    // A refusal may send the run down a path whose tables are made once
    // for the program, and a pool's worker keeps scratch of its own that
    // grows the first time it takes a kind of job (which worker takes which
    // job is the scheduler's): the same refusal again, a few times, must
    // then leave nothing. A block lost on each run is lost on every try.
    for (int32_t again = 0; left != 0 && again < kSameRefusalTries; ++again) {
      live = LiveBlocks();
      AllocationHooks::TraceLeft();
      o = ReadAndRender(settings, a, b, skip, refusals.count, refusals.kinds, refusals.room);
      left = LiveBlocks() - live;
      AllocationHooks::PrintLeft(left != 0 && again + 1 == kSameRefusalTries ? what.c_str() : nullptr);
    }
    figures.left += left;
    EXPECT_EQ(left, 0) << what << ": allocation " << skip << " refused left blocks behind";
    if (!o.met) {
      // Every allocation had its turn; this run refused nothing.
      EXPECT_TRUE(o.rendered && o.frame == whole.frame && o.alerts == 0 && o.boxes == 0) << what;
      figures.allocations = skip;
      break;
    }
    ++figures.runs;
    // What the run showed, as the program shows it (the same alert asked for
    // again before it shows is one box); a read that failed or a render that
    // threw with nothing shown is told by its caller (the reader's alert,
    // the run sequence's memory alert), once.
    const int32_t shown = o.alerts + o.boxes;
    const int32_t messages = shown == 0 && (o.read != noErr || o.threw) ? 1 : shown;
    const bool same = o.rendered && o.frame == whole.frame && shown == 0;
    if (o.read != noErr) {
      EXPECT_EQ(o.read, memFullErr) << what << ": allocation " << skip << " failed with " << o.read;
    }
    Tally(figures, same, messages, what, skip, o.told);
    if (DamagedBytes::FailedChecks() != failedBefore) ++failures;
  }
  EXPECT_GT(figures.allocations, 0) << what;
  return figures;
}

int32_t RenderThroughTheExport(const Bytes& settings, FrameSize frame, int32_t at, uint8_t fill,
                               std::vector<uint8_t>* out) {
  StExportSettings given(settings);
  ExportFrames frames(frame);
  bool met = false;
  XGWorld::FillUnclearedPixels(fill);
  const int32_t answer = frames.Render(-1, 0, kEvery, &met, at, fill);
  XGWorld::FillUnclearedPixels(-1);
  *out = frames.out;
  return answer;
}

SweepFigures SweepExport(const std::string& what, const Bytes& settings, const Refusals& refusals,
                         FrameSize frame) {
  SweepFigures figures;
  StExportSettings given(settings);
  ExportFrames frames(frame);
  DoPostMemoryAlert();
  Captured::Clear();
  bool met = false;
  EXPECT_EQ(frames.Render(-1, 0, refusals.kinds, &met), 1) << what;
  EXPECT_TRUE(Captured::Boxes().empty()) << what;
  const std::vector<uint8_t> whole = frames.out;
  Handle kept = RexEditHost::sSettings.GetHandle();
  int failures = 0;
  for (int32_t skip = refusals.first; skip < 1000000 && failures < kFailuresShown;
       skip = NextSkip(skip, refusals)) {
    const int failedBefore = DamagedBytes::FailedChecks();
    // The boxes shown are counted, then go (the captured texts are the
    // test's, not blocks left).
    int32_t boxes = 0;
    char told[kToldSize] = "";
    const auto render = [&] {
      Captured::Clear();
      const int64_t live = LiveBlocks();
      const int32_t answer = frames.Render(skip, refusals.count, refusals.kinds, &met, 12, 0xEE, refusals.threads);
      boxes = int32_t(Captured::Boxes().size());
      Told({}, told);
      Captured::Clear();
      return std::make_pair(answer, LiveBlocks() - live);
    };
    auto [answer, left] = render();
    // Once-made tables and the workers' own scratch: the same refusal again
    // leaves nothing (as above).
    for (int32_t again = 0; left != 0 && again < kSameRefusalTries; ++again) {
      AllocationHooks::TraceLeft();
      std::tie(answer, left) = render();
      AllocationHooks::PrintLeft(left != 0 && again + 1 == kSameRefusalTries ? what.c_str() : nullptr);
    }
    figures.left += left;
    EXPECT_EQ(left, 0) << what << ": allocation " << skip << " refused left blocks behind";
    EXPECT_EQ(RexEditHost::sSettings.GetHandle(), kept) << what << ": allocation " << skip;
    const bool same = answer == 1 && boxes == 0 && frames.out == whole;
    if (!met) {
      EXPECT_TRUE(same) << what << ": nothing refused";
      figures.allocations = skip;
      break;
    }
    ++figures.runs;
    Tally(figures, same, boxes, what, skip, told);
    if (DamagedBytes::FailedChecks() != failedBefore) ++failures;
  }
  Captured::Clear();
  if (refusals.threads == UMemoryFaults::kAnyThread) {
    EXPECT_GT(figures.allocations, 0) << what;
  }
  return figures;
}

ExportRun RefusedExport(const Bytes& settings, const Refusals& refusals, FrameSize frame) {
  StExportSettings given(settings);
  ExportFrames frames(frame);
  Captured::Clear();
  ExportRun run;
  run.answer = frames.Render(refusals.first, refusals.count, refusals.kinds, &run.met, 12, 0xEE, refusals.threads);
  run.out = frames.out;
  run.boxes = int32_t(Captured::Boxes().size());
  Captured::Clear();
  return run;
}

bool Described(const std::string& text, EffectScript::Effect& effect) {
  std::vector<EffectScript::Effect> effects;
  std::vector<std::string> errors;
  EXPECT_TRUE(EffectScript::Read(text, "sweep", effects, errors)) << (errors.empty() ? "" : errors[0]);
  if (effects.size() != 1) return false;
  effect = effects[0];
  return true;
}

Bytes StreamOf(const EffectScript::Effect& effect, FrameSize frame) {
  StRealShapes real;
  LibraryHost host;
  host.SetFrameSize(frame.width, frame.height);
  host.InitTotal(30);
  std::string error;
  const Bytes settings = EffectBuilder::Settings(host, effect, error);
  EXPECT_FALSE(settings.empty()) << effect.name << ": " << error;
  return settings;
}

Bytes SettingsOf(const std::string& text, FrameSize frame) {
  EffectScript::Effect effect;
  if (!Described(text, effect)) return Bytes();
  const Bytes settings = StreamOf(effect, frame);
  if (settings.empty()) return settings;
  // As a prepared-effect file holds them, behind its header.
  return PreparedEffectFile::FileBytes(effect.description, effect.duration, {}, settings);
}

Bytes EditedSettings(const std::string& text, const std::function<void(EffectContext&)>& edit) {
  EffectScript::Effect effect;
  if (!Described(text, effect)) return Bytes();
  StRealShapes real;
  LibraryHost host;
  host.SetFrameSize(kSmallFrame.width, kSmallFrame.height);
  EffectContext context(&host, false);
  EffectBuilder::Build(effect, context);
  edit(context);
  EXPECT_TRUE(host.Alerts().empty());
  return StreamBytes::Written([&](Stream& s) { s << context; });
}

Bytes InFile(const Bytes& settings) { return PreparedEffectFile::FileBytes("Sweep", 30, {}, settings); }

std::string Format(const char* pattern, const std::string& word) {
  std::string out;
  for (const char* p = pattern; *p; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      out += word;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

const char* KindName(uint32_t kinds) {
  return kinds == kObjects ? "objects" : kinds == kBlocks ? "blocks" : "every kind";
}

void Print(const char* what, const SweepFigures& f) {
  std::printf("sweep %-28s %5d allocations, %5d runs: %5d absorbed, %5d told once, %4d left out, %4d told twice, "
              "%lld blocks left\n",
              what, f.allocations, f.runs, f.clean, f.reported, f.leftOut, f.twice, static_cast<long long>(f.left));
}

}  // namespace AllocationSweeps
