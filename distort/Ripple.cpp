#include "Ripple.h"

#include <memory>
#include <new>

#include "DistortionProcess.h"
#include "FilterMath.h"
#include "RippleSupport.h"
#include "Wave.h"
#include "Wavetables.h"

float ScaleRippleBlock(RippleBackEndDataBlock& block, int32_t W, int32_t H, Vector2& centre) {
  block.angle = -block.angle;
  ApplyWaveUnits(block.units, block.amplitude, block.twistAmplitude, block.wavelength);
  gArcTan.Initialize();
  if (!(block.aspect >= 0.1f)) block.aspect = 0.1f;  // not a number too

  const int32_t W2 = W / 2;
  centre = Vector2(float(H) * block.centreY, float(W) * block.centreX);
  block.wavelength *= float(W);
  block.radius *= float(W);
  block.innerRadius *= float(W);
  block.amplitude *= float(W2);
  block.twistAmplitude *= float(W2);
  if (!(block.wavelength >= 1.0f)) block.wavelength = 1.0f;
  MakeWavetable(&gSineWaveTable, kWaveSine, 0);
  return 180.0f / block.wavelength;
}

void FixedRipple(RenderServices* host, const PixWorld& source, const PixWorld& destination,
                 RippleBackEndDataBlock& block, RenderQuality quality, bool fields,
                 PixelChooser** choosers, int32_t chooserCount, ProcessMap* processMap) {
  if (block.radius == 0.0f || (block.amplitude == 0.0f && block.twistAmplitude == 0.0f &&
                               block.lightIntensity == 0 && block.amount == 256)) {
    source.CopyTo(destination);
    return;
  }
  const ShortRect box = source.Box();
  const int32_t H = int16_t(box.bottom - box.top);
  const int32_t W = int16_t(box.right - box.left);
  // The map is the destination's: a destination of another size is not
  // rendered.
  const ShortRect out = destination.Box();
  if (H <= 0 || W <= 0 || int16_t(out.bottom - out.top) != H || int16_t(out.right - out.left) != W)
    return;
  const uint8_t fullQuality = quality == kQualityFull ? 1 : 0;
  const FilterQuality filterQuality = fullQuality ? kFilterArea : kFilterNearest;
  Vector2 centre;
  const float waveStep = ScaleRippleBlock(block, W, H, centre);
  WaveTable table;
  MakeWaveTable(table, block.waveForm, block.chaos, block.chaosVariant, block.waveDistortion);

  FilterUtil sampler(source, H, W, fields ? 1 : 0, filterQuality);
  if (!sampler.valid) {
    host->PostMemoryAlert();
    return;
  }
  FixedRippleSupport support(host, sampler, centre, fullQuality, source, block, &table, waveStep);
  if (!support.ok) {
    host->PostMemoryAlert();
    return;
  }
  if (support.stopped) return;
  RippleProcess process(host, &support);
  if (!process.PinInMapJobs(PinMode(block.pinMode), block.pinAmount)) return;
  // The map jobs pin the rows they fill, rather than the renderer the whole
  // map on this thread.
  const PinMode pinMode = process.PinsMap() ? PinMode(kPinNone) : PinMode(block.pinMode);
  if (!support.lit) {
    // Where the renderer allows it, the map jobs draw each row as soon as
    // its corner rows are done, on the thread that made them, and the
    // renderer the rest.
    DistortionProcess render(host, destination, source, support.distortionMap, &sampler, fullQuality,
                             pinMode, choosers, chooserCount, block.pinAmount, processMap);
    if (render.DrawsWhileMapIsBuilt()) process.drawing = &render;
    process.Process();
    if (support.stopped) return;
    render.drawn = process.Drawn();
    render.Process();
    return;
  }
  process.Process();
  if (support.stopped) return;
  DistortionProcess render(host, destination, source, support.distortionMap, &sampler, fullQuality, pinMode,
                           block.lightColour, support.lightMap, PixelApplyMode(block.lightApplyMode),
                           block.amount, support.distorts != 0, choosers, chooserCount, block.pinAmount,
                           processMap);
  render.Process();
}

// ---------------------------------------------------------------------------
// The process

RippleProcess::RippleProcess(RenderServices* host, FixedRippleSupport* inSupport)
    : LineGroup(host), support(inSupport) {}

RippleProcess::~RippleProcess() = default;

namespace {

// What the process hands each job besides the support.
void SetUp(RippleMapLineSequence& job, const DistortionEdgePin* pin, uint8_t halve) {
  job.pin = pin;
  job.halve = halve;
}
void SetUp(RippleLightLineSequence&, const DistortionEdgePin*, uint8_t) {}

}  // namespace

void RippleProcess::GiveRows(RippleMapLineSequence* jobs) {
  for (int32_t i = 0; drawn && i < bands; ++i) {
    jobs[i].draw = &drawing->RowJob(i);
    jobs[i].drawn = drawn.get();
  }
}
void RippleProcess::GiveRows(RippleLightLineSequence*) {}

template <typename T>
bool RippleProcess::RunJobs(bool pooled) {
  std::unique_ptr<T[]> jobs = MakeLineJobs<T>();
  if (!jobs) return false;
  // The rows are pinned (or halved) as they are filled: every valid row's
  // span lies within the map, so the pinning never stops early.
  const bool pins = pinning && support->distorts;
  const uint8_t halve = pins && support->distortionMap->fieldRendering != 0 ? 1 : 0;
  for (int32_t i = 0; i < bands; ++i) {
    jobs[i].support = support;
    if (pins) SetUp(jobs[i], pin.get(), halve);
  }
  GiveRows(jobs.get());
  RunBands(jobs.get(), pooled);
  return true;
}

bool RippleProcess::ReadyDrawing() {
  if (!drawing->KeepRowJobs(bands)) return false;
  drawn.reset(new (std::nothrow) uint8_t[size_t(support->H > 0 ? support->H : 1)]());
  if (!drawn) {
    GetHost()->PostMemoryAlert();
    return false;
  }
  return true;
}

void RippleProcess::Process() {
  if (support == nullptr) return;
  const bool pooled = GetHost()->GetBankQueue() != nullptr;
  const int32_t rows = support->quadrantRows;
  const bool mapJobs = rows >= 1 && (support->distorts || support->lit);
  ClearRowsNoJobFills(mapJobs ? rows : 0);
  if (rows >= 1) {
    LineGroupSetup(rows, pooled ? 16 : 1);
    if (mapJobs && pooled && drawing != nullptr && !ReadyDrawing()) {
      support->stopped = 1;
      return;
    }
    if (mapJobs && !RunJobs<RippleMapLineSequence>(pooled)) {
      GetHost()->PostMemoryAlert();
      support->stopped = 1;
      return;
    }
  }
  if (PinsMap()) support->distortionMap->fieldRendering = 0;
  support->ReleaseDisplacementTable();
  if (support->lit) {
    // Also without quadrant rows: the renderer then lights the source.
    if (!support->AllocateLightMap() ||
        (rows >= 1 && !RunJobs<RippleLightLineSequence>(pooled))) {
      GetHost()->PostMemoryAlert();
      support->stopped = 1;
      return;
    }
  }
  support->ReleasePolarTables();
}

void RippleProcess::ClearRowsNoJobFills(int32_t count) {
  if (support->distortionMap == nullptr) return;
  FixedDistortionMap& map = *support->distortionMap;
  if (count <= 0) {
    map.ClearRows(0, map.lines - 1);
    return;
  }
  // Quadrant row r fills corner rows cv - r and cv + r + 1 (RowsOf). The
  // centre row is a short's and the quadrant rows at most its distance to
  // the far edge, so these stay well within 32 bits.
  map.ClearRows(0, support->cv - count);
  map.ClearRows(support->cv + count + 1, map.lines - 1);
}

bool RippleProcess::PinsMap() const {
  return pinning != 0 && support != nullptr && support->distorts != 0;
}

bool RippleProcess::PinInMapJobs(PinMode mode, float extent) {
  pinning = 0;
  pin.reset();
  if (support == nullptr || !support->distorts || support->distortionMap == nullptr) return true;
  if (mode != kPinNone) {
    pin.reset(new (std::nothrow) DistortionEdgePin(mode, support->H, support->W, extent));
    if (!pin || !pin->valid) {
      GetHost()->PostMemoryAlert();
      return false;
    }
  }
  pinning = 1;
  return true;
}

// ---------------------------------------------------------------------------
// The line jobs

namespace {

// The corner rows of quadrant row r: cv - r above and cv + r + 1 below the
// centre, each -1 when it is not one of the map's rows.
struct QuadrantRows {
  int32_t upper;
  int32_t lower;
};

QuadrantRows RowsOf(const FixedRippleSupport& s, int32_t r) {
  const int32_t upper = s.cv - r;
  const int32_t lower = s.cv + r + 1;
  return QuadrantRows{upper >= 0 && upper <= s.H ? upper : -1,
                      lower >= 0 && lower <= s.H ? lower : -1};
}

// Quadrant row r's corner rows by the support's filler of one kind: both
// rows at once, or the one of them that is a row of the map.
using BothRows = void (FixedRippleSupport::*)(int32_t r, int32_t upper, int32_t lower);
using OneRow = void (FixedRippleSupport::*)(int32_t r, int32_t row);
void ByCornerRows(FixedRippleSupport& s, int32_t r, const QuadrantRows& q, BothRows both, OneRow top,
                  OneRow bottom) {
  if (q.upper >= 0 && q.lower >= 0) {
    (s.*both)(r, q.upper, q.lower);
  } else if (q.upper >= 0) {
    (s.*top)(r, q.upper);
  } else if (q.lower >= 0) {
    (s.*bottom)(r, q.lower);
  }
}

}  // namespace

RippleMapLineSequence::RippleMapLineSequence()
    : support(nullptr), pin(nullptr), halve(0), draw(nullptr), drawn(nullptr) {}
RippleMapLineSequence::~RippleMapLineSequence() = default;

void RippleMapLineSequence::Finish(int32_t row) const {
  if (row >= 0) support->PinCorners(row, pin, halve);
}

void RippleMapLineSequence::Process() {
  if (support == nullptr) return;
  const int32_t cv = support->cv;
  for (int32_t r = first; r <= last; ++r) {
    Fill(r);
    // Pixel row cv - r lies between the corner rows of quadrant rows r and
    // r - 1 above the centre, and pixel row cv + r between theirs below it
    // (row cv between the two corner rows of quadrant row 0).
    if (draw != nullptr && (r == 0 || r > first)) {
      Draw(cv - r);
      if (r > 0) Draw(cv + r);
    }
  }
}

void RippleMapLineSequence::Draw(int32_t line) {
  if (line < 0 || line >= support->H) return;
  DistortionProcess::DrawRow(*draw, line);
  drawn[line] = 1;
}

void RippleMapLineSequence::Fill(int32_t r) {
  FixedRippleSupport& s = *support;
  const QuadrantRows q = RowsOf(s, r);
  s.distortionMap->ClearRows(q.upper, q.upper);
  s.distortionMap->ClearRows(q.lower, q.lower);
  s.MakeCellRows(r, r);
  if (s.symmetric && s.form != LaneForm::kPlain && (pin != nullptr || halve)) {
    // The quick filler pins the corners as it writes them.
    s.MakeRippleSymmPinned(r, q.upper, q.lower, pin, halve);
    return;
  }
  if (s.symmetric) {
    ByCornerRows(s, r, q, &FixedRippleSupport::MakeRippleSymmLines, &FixedRippleSupport::MakeRippleSymmTop,
                 &FixedRippleSupport::MakeRippleSymmBot);
  } else {
    if (!s.ellipse->rowUsed[r]) return;
    ByCornerRows(s, r, q, &FixedRippleSupport::MakeRippleASymmLines, &FixedRippleSupport::MakeRippleASymmTop,
                 &FixedRippleSupport::MakeRippleASymmBot);
  }
  if (pin != nullptr || halve) {
    Finish(q.upper);
    Finish(q.lower);
  }
}

RippleLightLineSequence::RippleLightLineSequence() : support(nullptr) {}
RippleLightLineSequence::~RippleLightLineSequence() = default;

void RippleLightLineSequence::Process() {
  if (support == nullptr || support->lightMap == nullptr) return;
  FixedRippleSupport& s = *support;
  for (int32_t r = first; r <= last; ++r) {
    const QuadrantRows q = RowsOf(s, r);
    if (q.upper < 0 && q.lower < 0) continue;
    if (s.symmetric && !s.stretched) {
      ByCornerRows(s, r, q, &FixedRippleSupport::LightRippleSymmLines, &FixedRippleSupport::LightRippleSymmTop,
                   &FixedRippleSupport::LightRippleSymmBot);
    } else if (s.symmetric) {
      ByCornerRows(s, r, q, &FixedRippleSupport::LightRippleStretchedSymmLines,
                   &FixedRippleSupport::LightRippleStretchedSymmTop, &FixedRippleSupport::LightRippleStretchedSymmBot);
    } else {
      if (!s.ellipse->rowUsed[r]) continue;
      ByCornerRows(s, r, q, &FixedRippleSupport::LightRippleASymmLines, &FixedRippleSupport::LightRippleASymmTop,
                   &FixedRippleSupport::LightRippleASymmBot);
      if (q.upper >= 0) s.lightMap->CorrectTLBRSymmetry(q.upper, s.cv);
      if (q.lower >= 0) s.lightMap->CorrectTLBRSymmetry(q.lower, s.cv);
    }
  }
}
