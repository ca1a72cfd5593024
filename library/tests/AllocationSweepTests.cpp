// Every shape kind and every filter slot of the engine, read from a
// prepared-effect file and rendered, with each allocation refused in turn
// (the memory manager's blocks, the C++ allocator and the system objects
// alike). Every block made is given back whichever way the run ends; a read
// or render that fails answers a memory error; and the run that meets no refusal renders the frame of the first.
// A step that finds no memory is left out with the memory alert: a slot
// without the memory for its unfiltered copy, its chooser's lines, its
// engine's line buffer or tables, a wave or bulge without its support, a
// sphere or cylinder without its map or its bands' buffers. No shape kind and
// no slot leaves a step out without a word.
//
// A refusal the run absorbs draws the same frame with no alert. That is no
// failure where the engine has another way to the same bytes: a stepped blur
// engine that cannot be had leaves the blur to the plain convolution, the
// bulge's and the directional blur's shared row and plane tables are only a
// saving; an empty filter list that a read replaces or no render walks may be
// missing; a handle that cannot shrink while its list is destroyed is freed
// whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "AllocationHooks.h"
#include "Alerts.h"
#include "BaseShape.h"
#include "Captured.h"
#include "DamagedBytes.h"
#include "EffectBuilder.h"
#include "EffectContext.h"
#include "EffectScript.h"
#include "EffectTrack.h"
#include "EffectTrackList.h"
#include "KeyFrame.h"
#include "KeyFrameList.h"
#include "MaskChannel.h"
#include "Channel.h"
#include "LException.h"
#include "LibraryHost.h"
#include "MemoryMgr.h"
#include "PixWorld.h"
#include "PreparedEffectFile.h"
#include "PreparedEffects.h"
#include "RexEditHost.h"
#include "SamplePictures.h"
#include "ShapeTestSupport.h"
#include "StreamBytes.h"
#include "UMemoryFaults.h"

namespace {

typedef std::vector<uint8_t> Bytes;

constexpr int16_t kWidth = 40, kHeight = 30;
constexpr int16_t kMemoryAlert = 3;
// How often a run that left blocks is run again with the same refusal before
// the blocks count as lost: once for each of the pool's four workers and the
// caller, whose scratch may each grow on a first job.
constexpr int32_t kSameRefusalTries = 5;
constexpr OSErr kSystemNoMemory = 8;  // ERROR_NOT_ENOUGH_MEMORY

// How one read and render ended; nothing in it is allocated, so that it can
// be filled while allocations are refused.
struct Outcome {
  OSErr read = noErr;       // the read's error, or the code of what it threw
  bool threw = false;       // the read or the render threw
  bool rendered = false;
  int32_t alerts = 0;
  bool memoryAlert = false;
  int32_t boxes = 0;        // boxes shown (a picture's memory refused, ...)
  uint64_t frame = 0;       // the rendered frame's checksum
  bool met = false;         // the refusal was reached
};

// Reads the settings into a context of a host of its own and renders the
// frame at 12 of 30. The faults, when given, are injected around the read
// and the render only.
Outcome ReadAndRender(const Bytes& settings, const PixWorld& a, const PixWorld& b, int32_t skip,
                      int32_t count = 1, uint32_t kinds = UMemoryFaults::kEvery) {
  Outcome o;
  LibraryHost host;
  if (!host.SetFrameSize(kWidth, kHeight)) {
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
  // The host's alert list has its room: a run refused every allocation
  // still records what it posts.
  for (int i = 0; i < 8; ++i) host.PostAlert(kMemoryAlert);
  host.ClearAlerts();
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
  o.alerts = int32_t(host.Alerts().size());
  for (int16_t alert : host.Alerts()) o.memoryAlert = o.memoryAlert || alert == kMemoryAlert;
  o.boxes = int32_t(Captured::Boxes().size());
  Captured::Clear();
  return o;
}

struct SweepFigures {
  int32_t allocations = 0;  // the allocations one run makes (each refused once)
  int32_t clean = 0;        // refusals the run absorbed: the same frame, no alert
  int32_t reported = 0;     // refusals that ended in a read error, an alert or a box
  int32_t leftOut = 0;      // refusals that left a step out without a word
  int64_t left = 0;         // blocks left behind, all runs told
};

// Sweeps the effect: one unrefused run gives the frame, then the N-th
// allocation of the kinds (count 1), or every one from the N-th on
// (UMemoryFaults::kFromThereOn), is refused for every N until a run meets
// no refusal. The blocks of every kind balance after each run.
SweepFigures Sweep(const std::string& what, const Bytes& settings, int32_t count = 1,
                   uint32_t kinds = UMemoryFaults::kEvery) {
  SweepFigures figures;
  const ShortRect box{0, 0, kHeight, kWidth};
  PixWorld a(box), b(box);
  SamplePictures::PaintFirst(a);
  SamplePictures::PaintSecond(b);
  // A first run settles what the program keeps once made (the tables of the
  // renderers, the pool of blocks); the captured boxes' list has its room.
  DoPostMemoryAlert();
  Captured::Clear();
  const Outcome whole = ReadAndRender(settings, a, b, -1);
  EXPECT_EQ(whole.read, noErr) << what;
  EXPECT_TRUE(whole.rendered) << what;
  EXPECT_EQ(whole.alerts, 0) << what;
  EXPECT_EQ(whole.boxes, 0) << what;
  if (!whole.rendered) return figures;
  int failures = 0;
  for (int32_t skip = 0; skip < 100000 && failures < 6; ++skip) {
    const int failedBefore = DamagedBytes::FailedChecks();
    int64_t live = LiveBlocks();
    Outcome o = ReadAndRender(settings, a, b, skip, count, kinds);
    int64_t left = LiveBlocks() - live;
    // A refusal may send the run down a path whose tables are made once
    // for the program, and a pool's worker keeps scratch of its own that
    // grows the first time it takes a kind of job (which worker takes which
    // job is the scheduler's): the same refusal again, a few times, must
    // then leave nothing. A block lost on each run is lost on every try.
    for (int32_t again = 0; left != 0 && again < kSameRefusalTries; ++again) {
      live = LiveBlocks();
      AllocationHooks::TraceLeft();
      o = ReadAndRender(settings, a, b, skip, count, kinds);
      left = LiveBlocks() - live;
      AllocationHooks::PrintLeft(left != 0 && again + 1 == kSameRefusalTries ? what.c_str() : nullptr);
    }
    const bool met = o.met;
    figures.left += left;
    EXPECT_EQ(left, 0) << what << ": allocation " << skip << " refused left blocks behind";
    if (!met) {
      // Every allocation had its turn; this run refused nothing.
      EXPECT_TRUE(o.rendered && o.frame == whole.frame && o.alerts == 0 && o.boxes == 0) << what;
      figures.allocations = skip;
      break;
    }
    const bool failed = o.read != noErr || o.memoryAlert || o.boxes > 0;
    const bool same = o.rendered && o.frame == whole.frame && o.alerts == 0 && o.boxes == 0;
    // The memory error, or the system's (an offscreen world whose bitmap
    // cannot be made says so in its box and throws the system's code).
    if (o.read != noErr) {
      EXPECT_TRUE(o.read == memFullErr || (o.threw && o.boxes > 0 && o.read == kSystemNoMemory))
          << what << ": allocation " << skip << " failed with " << o.read;
    }
    if (same) {
      ++figures.clean;
    } else if (failed) {
      ++figures.reported;
    } else {
      ++figures.leftOut;
      ADD_FAILURE() << what << ": allocation " << skip << " refused, a changed frame without a word";
    }
    if (DamagedBytes::FailedChecks() != failedBefore) ++failures;
  }
  EXPECT_GT(figures.allocations, 0) << what;
  return figures;
}

// The one effect the description holds; false when it holds no other.
bool Described(const std::string& text, EffectScript::Effect& effect) {
  std::vector<EffectScript::Effect> effects;
  std::vector<std::string> errors;
  EXPECT_TRUE(EffectScript::Read(text, "sweep", effects, errors)) << (errors.empty() ? "" : errors[0]);
  if (effects.size() != 1) return false;
  effect = effects[0];
  return true;
}

// The prepared-effect file of one described effect, without thumbnails.
Bytes SettingsOf(const std::string& text) {
  std::vector<EffectScript::Effect> effects(1);
  if (!Described(text, effects[0])) return Bytes();
  StRealShapes real;
  LibraryHost host;
  host.SetFrameSize(kWidth, kHeight);
  host.InitTotal(30);
  std::string error;
  const Bytes settings = EffectBuilder::Settings(host, effects[0], error);
  EXPECT_FALSE(settings.empty()) << error;
  if (settings.empty()) return settings;
  // As a prepared-effect file holds them, behind its header.
  return PreparedEffectFile::FileBytes(effects[0].description, effects[0].duration, {}, settings);
}

void Print(const char* word, const SweepFigures& f) {
  std::printf("sweep %-20s %4d allocations: %4d absorbed, %4d reported, %4d left out, %lld blocks left\n", word,
              f.allocations, f.clean, f.reported, f.leftOut, static_cast<long long>(f.left));
}

const char kShapeEffect[] =
    "category \"Sweep\"\n"
    "effect \"Shape\"\n"
    "  description \"A shape between the pictures.\"\n"
    "  duration 30\n"
    "  thumbnails 1\n"
    "  track %s\n"
    "    key 0 rotate-y 10 opacity 100\n"
    "    key 30 rotate-y 80 opacity 60\n"
    "  track flat\n"
    "    face 1 B\n";

const char kSlotEffect[] =
    "category \"Sweep\"\n"
    "effect \"Slot\"\n"
    "  description \"A slot on a picture and on the frame.\"\n"
    "  duration 30\n"
    "  thumbnails 1\n"
    "  track flat\n"
    "    key 0 scale 90\n"
    "    key 30 scale 60\n"
    "    filter %s\n"
    "  track flat\n"
    "    face 1 B\n"
    "  filter %s\n";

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

TEST(AllocationSweep, EveryShapeKindReadsAndRendersOrFailsCleanlyAndLeavesNoBlock) {
  StRealShapes real;
  for (const char* word : {"flat", "cube", "sphere", "cylinder", "page-turn"}) {
    const Bytes settings = SettingsOf(Format(kShapeEffect, word));
    ASSERT_FALSE(settings.empty()) << word;
    const SweepFigures f = Sweep(word, settings);
    Print(word, f);
    EXPECT_EQ(f.leftOut, 0) << word << ": a refusal drew the frame without a step and said nothing";
  }
}

TEST(AllocationSweep, EveryFilterSlotReadsAndRendersOrFailsCleanlyAndLeavesNoBlock) {
  StRealShapes real;
  for (const char* word :
       {"edge-bevel", "basic-blur", "ripple", "wave", "bulge", "color-correction", "invert", "bright-contrast",
        "color-balance", "tint", "tritone", "levels", "hue-saturation", "shift-channels", "make-alpha",
        "chroma-key", "rgb-difference-key", "luma-key", "luma-darker-key", "premultiplied-alpha",
        "clean-up-alpha", "multitone", "linear-color-key", "linear-luma-key", "two-way-key", "luma-noise",
        "rgb-noise", "spray-paint", "alpha-noise", "posterize", "particles", "scatter", "gaussian-blur",
        "directional-blur", "unsharp-mask", "basic-particles"}) {
    const Bytes settings = SettingsOf(Format(kSlotEffect, word));
    ASSERT_FALSE(settings.empty()) << word;
    const SweepFigures f = Sweep(word, settings);
    Print(word, f);
    EXPECT_EQ(f.leftOut, 0) << word << ": a refusal drew the frame without a step and said nothing";
  }
}

// ---- Effects of every kind of node, and refusals that persist ----

// The settings stream of a described effect, edited on the engine before it
// is written (the descriptions hold no containers, masks, channel slots or
// media of their own).
Bytes EditedSettings(const std::string& text, const std::function<void(EffectContext&)>& edit) {
  EffectScript::Effect effect;
  if (!Described(text, effect)) return Bytes();
  StRealShapes real;
  LibraryHost host;
  host.SetFrameSize(kWidth, kHeight);
  EffectContext context(&host, false);
  EffectBuilder::Build(effect, context);
  edit(context);
  EXPECT_TRUE(host.Alerts().empty());
  return StreamBytes::Written([&](Stream& s) { s << context; });
}

// A flat mask track at the scale in the track's mask channel.
void Mask(BaseTrack& track, float scale) {
  EffectTrackList* masks = track.GetMaskChannel()->GetTrackList();
  masks->AddTrack(kShapeTrackFlavor, BaseShape::kFlatShape, 1);
  KeyFrameList* keys = masks->GetKeyFrameList(1);
  if (keys->GetCount() == 0) keys->AddKeyFrame(0.0f);
  for (uint32_t id : {1u, 2u}) {
    ParameterRecord record(id, 5);
    record.SetValue(ParameterValue(scale));
    keys->GetFrameRef(1)->PutRecord(record);
  }
}

// A container of a masked sphere on the first picture, its channel inverted,
// over a flat of a colour medium; the container masked, over a flat on the
// second picture.
const char kContainerParts[] =
    "category \"Sweep\"\n"
    "effect \"Container\"\n"
    "  description \"A container of a sphere and a colour.\"\n"
    "  duration 30\n"
    "  thumbnails 1\n"
    "  track sphere\n"
    "    key 0 rotate-y 10 scale 80\n"
    "    key 30 rotate-y 70 scale 60\n"
    "  track flat\n"
    "    face 1 #C04020\n"
    "    key 0 scale 90\n"
    "  track flat\n"
    "    face 1 B\n";

Bytes ContainerEffect() {
  return EditedSettings(kContainerParts, [](EffectContext& context) {
    EffectTrackList& tracks = *context.GetTrackList();
    tracks.AddTrack(kContainerTrackFlavor, 0, 1);
    BaseTrack* container = tracks.GetBaseTrack(1);
    EffectTrackList& children = *container->GetTrackList();
    for (int16_t n = 1; n <= 2; ++n) {
      // The sphere and the colour go into the container, in their order.
      BaseTrack* track = tracks.GetBaseTrack(2);
      children.InsertInList(track, uint32_t(n));
      track->SetParentTrackList(&children);
      tracks.RemoveFromList(2);
    }
    EffectTrack* sphere = static_cast<EffectTrack*>(children.GetBaseTrack(1));
    Mask(*sphere, 70.0f);
    Mask(*container, 85.0f);
    sphere->GetChannelList().GetChannel(1)->GetFilterList()->AddTrack(kFilterTrackFlavor, 9, 1);
    children.AddTrack(kFilterTrackFlavor, 38, 3);
    tracks.SetSelected(false);
  });
}

// Particles over a sphere whose mask shows its middle.
const char kParticlesParts[] =
    "category \"Sweep\"\n"
    "effect \"Particles\"\n"
    "  description \"Particles over a masked sphere.\"\n"
    "  duration 30\n"
    "  thumbnails 1\n"
    "  filter particles\n"
    "  track sphere\n"
    "    key 0 rotate-y 20\n"
    "    key 30 rotate-y 60\n"
    "  track flat\n"
    "    face 1 B\n";

Bytes ParticlesEffect() {
  return EditedSettings(kParticlesParts, [](EffectContext& context) {
    Mask(*context.GetTrackList()->GetBaseTrack(2), 60.0f);
  });
}

Bytes InFile(const Bytes& settings) { return PreparedEffectFile::FileBytes("Sweep", 30, {}, settings); }

// One sweep of a table: the effect, how many allocations each run refuses
// (1, or UMemoryFaults::kFromThereOn) and of which kinds.
struct SweepCase {
  const char* name;
  const Bytes& settings;
  int32_t count;
  uint32_t kinds;
};
constexpr int32_t kOne = 1, kOn = UMemoryFaults::kFromThereOn;
constexpr uint32_t kObjects = UMemoryFaults::kObjects, kBlocks = UMemoryFaults::kBlocks,
                   kEvery = UMemoryFaults::kEvery;

// The effects of containers, masks, channel slots, media and particles, and
// the sphere, read and rendered with the N-th allocation refused and with
// every allocation from the N-th on refused: C++ allocations alone, the
// memory manager's blocks alone, or every kind. No run leaves a block, and
// none draws a changed frame without a word.
TEST(AllocationSweep, EffectsOfEveryNodeFailCleanlyWhenRefusalsPersist) {
  StRealShapes real;
  const Bytes sphere = SettingsOf(Format(kShapeEffect, "sphere"));
  const Bytes container = InFile(ContainerEffect());
  const Bytes particles = InFile(ParticlesEffect());
  ASSERT_FALSE(sphere.empty());
  ASSERT_FALSE(container.empty());
  ASSERT_FALSE(particles.empty());
  const SweepCase sweeps[] = {
      {"sphere, objects on", sphere, kOn, kObjects},     {"sphere, every on", sphere, kOn, kEvery},
      {"container", container, kOne, kEvery},             {"container, on", container, kOn, kEvery},
      {"container, blocks on", container, kOn, kBlocks}, {"container, objects on", container, kOn, kObjects},
      {"particles", particles, kOne, kEvery},             {"particles, on", particles, kOn, kEvery},
  };
  for (const auto& w : sweeps) {
    const SweepFigures f = Sweep(w.name, w.settings, w.count, w.kinds);
    Print(w.name, f);
    EXPECT_EQ(f.leftOut, 0) << w.name << ": a refusal drew a changed frame and said nothing";
    EXPECT_GT(f.reported, 0) << w.name;
  }
}

// ---- Renders through the export ----

// Keeps the export's settings as the test found them, and gives it the
// settings of its own (none: the default effect).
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
  static constexpr int32_t kBytes = kWidth * 2 * kHeight;
  std::vector<uint8_t> first, second, out;
  ExportFrames() : first(kBytes), second(kBytes), out(kBytes) {
    for (int32_t i = 0; i < kBytes; ++i) {
      first[size_t(i)] = uint8_t(16 + (i * 7) % 220);
      second[size_t(i)] = uint8_t(16 + (i * 13 + 5) % 220);
    }
  }
  static RexBitmap Yuy2(std::vector<uint8_t>& pixels) {
    return RexBitmap{kWidth, kHeight, kWidth * 2, 16, pixels.data(), 0, kRexYUY2, 0};
  }
  // Renders through command 31 into `out`, cleared first; answers the
  // export's answer. `met` tells whether a refusal was reached.
  int32_t Render(int32_t skip, int32_t count, uint32_t kinds, bool* met) {
    std::fill(out.begin(), out.end(), uint8_t(0xEE));
    RexBitmap bitmaps[3] = {Yuy2(first), Yuy2(second), Yuy2(out)};
    RexTransition r = {};
    r.aspectA = 11;
    r.aspectB = 10;
    r.duration = 30;
    r.frame = 12;
    r.first = &bitmaps[0];
    r.second = &bitmaps[1];
    r.destination = &bitmaps[2];
    StMemoryFaults faults(skip, skip < 0 ? 0 : count, kinds);
    const int32_t answer = RexEditFunctionControl(0, 31, &r);
    *met = UMemoryFaults::Refused() > 0;
    return answer;
  }
};

// Renders the effect through the export with the N-th allocation of the
// kinds refused (count 1), or every one from the N-th on, for every N until
// a run meets no refusal: no block of any kind outlives a call, the kept
// settings stay, and a call draws the frame of the unrefused call without a
// box or tells the user (a box, or the answer 0).
SweepFigures SweepExport(const std::string& what, const Bytes& settings, int32_t count, uint32_t kinds) {
  SweepFigures figures;
  StExportSettings given(settings);
  ExportFrames frames;
  DoPostMemoryAlert();
  Captured::Clear();
  bool met = false;
  EXPECT_EQ(frames.Render(-1, 0, kinds, &met), 1) << what;
  EXPECT_TRUE(Captured::Boxes().empty()) << what;
  const std::vector<uint8_t> whole = frames.out;
  Handle kept = RexEditHost::sSettings.GetHandle();
  int failures = 0;
  for (int32_t skip = 0; skip < 100000 && failures < 6; ++skip) {
    const int failedBefore = DamagedBytes::FailedChecks();
    // The boxes shown are counted, then go (the captured texts are the
    // test's, not blocks left).
    int32_t boxes = 0;
    const auto render = [&] {
      Captured::Clear();
      const int64_t live = LiveBlocks();
      const int32_t answer = frames.Render(skip, count, kinds, &met);
      boxes = int32_t(Captured::Boxes().size());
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
    if (same) {
      ++figures.clean;
    } else if (boxes > 0 || answer == 0) {
      ++figures.reported;
    } else {
      ++figures.leftOut;
      ADD_FAILURE() << what << ": allocation " << skip << " refused drew a changed frame without a word";

    }
    if (DamagedBytes::FailedChecks() != failedBefore) ++failures;
  }
  Captured::Clear();
  EXPECT_GT(figures.allocations, 0) << what;
  return figures;
}

TEST(AllocationSweep, RendersThroughTheExportLeaveNoBlockAndNoSilentlyChangedFrame) {
  StRealShapes real;
  const Bytes container = ContainerEffect();
  const Bytes particles = ParticlesEffect();
  ASSERT_FALSE(container.empty());
  ASSERT_FALSE(particles.empty());
  const Bytes none;
  const SweepCase sweeps[] = {
      {"default", none, kOne, kEvery},        {"default, on", none, kOn, kEvery},
      {"container", container, kOne, kEvery}, {"container, on", container, kOn, kEvery},
      {"container, objects on", container, kOn, kObjects},
      {"particles", particles, kOne, kEvery}, {"particles, on", particles, kOn, kEvery},
  };
  for (const auto& w : sweeps) {
    const SweepFigures f = SweepExport(w.name, w.settings, w.count, w.kinds);
    Print(w.name, f);
    EXPECT_EQ(f.leftOut, 0) << w.name;
    EXPECT_GT(f.reported, 0) << w.name;
  }
}

}  // namespace
