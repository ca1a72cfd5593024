// The allocation-failure sweeps of whole effects: an effect read from its
// settings and rendered, or rendered through the export (command 31), once
// with nothing refused and then with the N-th allocation refused (count 1),
// or every allocation from the N-th on (UMemoryFaults::kFromThereOn), of
// the chosen kinds, for every N until a run meets no refusal (or for every
// `stride`-th N, the last always run). After each run the blocks of every
// kind balance, and the run either draws the frame of the unrefused run
// with nothing to tell, or tells the user once: one message, an alert the
// host recorded or a box, as the program shows them (the same alert again
// is the same box; or, read and rendered, a read that failed or a render
// that threw with none, which its caller tells). A frame changed
// without a word and an answer 0 without one count as steps left out; a run
// that shows two messages or more counts as told twice.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "UMemoryFaults.h"

class EffectContext;
namespace EffectScript {
struct Effect;
}

namespace AllocationSweeps {

typedef std::vector<uint8_t> Bytes;

// A frame's size, and through the export how the host's destination holds
// it: 0 whole frames, 1 or 2 fields with that field first.
struct FrameSize {
  int16_t width, height;
  int32_t fieldType = 0;
};
constexpr FrameSize kSmallFrame{40, 30};

constexpr int32_t kOne = 1, kOn = UMemoryFaults::kFromThereOn;
constexpr uint32_t kObjects = UMemoryFaults::kObjects, kBlocks = UMemoryFaults::kBlocks,
                   kEvery = UMemoryFaults::kEvery;

struct SweepFigures {
  int32_t allocations = 0;  // the allocations one run makes (each refused once)
  int32_t runs = 0;         // the refused runs made (fewer than allocations with a stride)
  int32_t clean = 0;        // refusals the run absorbed: the same frame, no alert
  int32_t reported = 0;     // refusals told with one message
  int32_t leftOut = 0;      // refusals that changed the frame, or answered 0, without a word
  int32_t twice = 0;        // refusals told with two messages or more
  int64_t left = 0;         // blocks left behind, all runs told
};

// Whether the library host's alert list has its room before a run, or grows
// as the library tool's does: an alert it then cannot record throws through
// the renderer, whose objects must give back what they made all the same.
enum class AlertRoom { kMade, kGrown };

// How a sweep refuses: how many allocations from the N-th on (kOne or kOn),
// of which kinds, the library host's alert room, which N (every `stride`-th
// from `first`; the N past the last allocation ends the sweep and is always
// run), and on which threads (the export's: every thread, or the threads
// other than the calling host's, the pool's workers).
struct Refusals {
  int32_t count = kOne;
  uint32_t kinds = kEvery;
  AlertRoom room = AlertRoom::kMade;
  int32_t stride = 1;
  int32_t first = 0;
  UMemoryFaults::Threads threads = UMemoryFaults::kAnyThread;
};

// Reads the settings (a prepared-effect file's bytes) into a context of a
// library host of the frame's size and renders the frame at 12 of 30.
SweepFigures Sweep(const std::string& what, const Bytes& settings, const Refusals& refusals,
                   FrameSize frame = kSmallFrame);

// Renders the settings (a settings stream; none: the default effect)
// through the export at the frame's size, frame 12 of 30 between two YUY2
// pictures: besides the rules above, the settings the export keeps stay.
// Refused on the workers only, a sweep may meet no allocation at all.
SweepFigures SweepExport(const std::string& what, const Bytes& settings, const Refusals& refusals,
                         FrameSize frame = kSmallFrame);

// One render of the settings through the export as SweepExport makes them,
// every allocation refused from refusals.first on as the refusals say
// (refusals.count of them): the answer, the destination, whether a refusal
// was met and the boxes shown.
struct ExportRun {
  int32_t answer = 0;
  std::vector<uint8_t> out;
  bool met = false;
  int32_t boxes = 0;
};
ExportRun RefusedExport(const Bytes& settings, const Refusals& refusals, FrameSize frame = kSmallFrame);

// Renders the settings (a settings stream) through the export at the
// frame's size, frame `at` of 30 between two YUY2 pictures, into a
// destination whose every byte was `fill` before the call, with every
// uncleared image the program makes meanwhile starting as `fill` too: the
// export's answer, and the destination in *out.
int32_t RenderThroughTheExport(const Bytes& settings, FrameSize frame, int32_t at, uint8_t fill,
                               std::vector<uint8_t>* out);

// The one effect the description holds; false when it holds no other.
bool Described(const std::string& text, EffectScript::Effect& effect);

// The settings stream of the effect, built at the frame's size.
Bytes StreamOf(const EffectScript::Effect& effect, FrameSize frame = kSmallFrame);

// The prepared-effect file of one described effect, without thumbnails.
Bytes SettingsOf(const std::string& text, FrameSize frame = kSmallFrame);

// The settings stream of a described effect, edited on the engine before it
// is written (the descriptions hold no containers, masks, channel slots or
// media of their own).
Bytes EditedSettings(const std::string& text, const std::function<void(EffectContext&)>& edit);

// A settings stream as a prepared-effect file holds it, behind its header.
Bytes InFile(const Bytes& settings);

// `pattern` with each "%s" replaced by the word.
std::string Format(const char* pattern, const std::string& word);

// The kinds of allocation refused, as the sweeps' names say them.
const char* KindName(uint32_t kinds);

void Print(const char* what, const SweepFigures& f);

}  // namespace AllocationSweeps
