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

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "AllocationHooks.h"
#include "Alerts.h"
#include "BaseShape.h"
#include "Captured.h"
#include "DamagedBytes.h"
#include "EffectBuilder.h"
#include "EffectContext.h"
#include "EffectScript.h"
#include "LException.h"
#include "LibraryHost.h"
#include "MemoryMgr.h"
#include "PixWorld.h"
#include "PreparedEffectFile.h"
#include "PreparedEffects.h"
#include "SamplePictures.h"
#include "ShapeTestSupport.h"
#include "UMemoryFaults.h"

namespace {

typedef std::vector<uint8_t> Bytes;

constexpr int16_t kWidth = 40, kHeight = 30;
constexpr int16_t kMemoryAlert = 3;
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
Outcome ReadAndRender(const Bytes& settings, const PixWorld& a, const PixWorld& b, int32_t skip) {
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
  host.ClearAlerts();
  {
    StMemoryFaults faults(skip, skip < 0 ? 0 : 1);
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
    o.met = UMemoryFaults::Pending() == 0;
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
};

// Sweeps the effect: one unrefused run gives the frame, then the N-th
// allocation is refused for every N until a run meets no refusal.
SweepFigures Sweep(const std::string& what, const Bytes& settings) {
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
    int64_t live = LiveAllocations();
    Outcome o = ReadAndRender(settings, a, b, skip);
    int64_t left = LiveAllocations() - live;
    if (left != 0) {
      // A refusal may send the run down a path whose tables are made once
      // for the program: the same refusal again must then leave nothing.
      live = LiveAllocations();
      o = ReadAndRender(settings, a, b, skip);
      left = LiveAllocations() - live;
    }
    const bool met = o.met;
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
    }
    if (DamagedBytes::FailedChecks() != failedBefore) ++failures;
  }
  EXPECT_GT(figures.allocations, 0) << what;
  return figures;
}

// The prepared-effect file of one described effect, without thumbnails.
Bytes SettingsOf(const std::string& text) {
  std::vector<EffectScript::Effect> effects;
  std::vector<std::string> errors;
  EXPECT_TRUE(EffectScript::Read(text, "sweep", effects, errors)) << (errors.empty() ? "" : errors[0]);
  if (effects.size() != 1) return Bytes();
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
  std::printf("sweep %-20s %4d allocations: %4d absorbed, %4d reported, %4d left out\n", word, f.allocations,
              f.clean, f.reported, f.leftOut);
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

}  // namespace
