/*
 * Holds the state that row-rendering jobs share and builds each job's working buffers. The process
 * settles its image views, queued flag and bands first; Initialize then copies or reads these, so
 * it needs a finished process. Jobs keep a pointer to the process and read the source through it,
 * so it must outlive them.
 */
#include "FilterProcess.h"

#include <cstring>

#include "FixedPixelArea.h"
#include "MemoryMgr.h"
#include "PixelChooser.h"
#include "RenderServices.h"

namespace {

int32_t Columns(const PixWorld& w) { return w.Width() > 0 ? w.Width() : 0; }
int32_t Rows(const PixWorld& w) { return w.Height() > 0 ? w.Height() : 0; }

}  // namespace

// ---------------------------------------------------------------------------
// The process

FilterProcess::FilterProcess(RenderServices* host, const PixWorld& inDestination, const PixWorld& inSource)
    : LineGroup(host),
      destination(&mDestinationView),
      source(&mSourceView),
      valid(1),
      queued(0),
      mDestinationView(inDestination),
      mSourceView(inSource) {
  queued = host->GetBankQueue() != nullptr ? 1 : 0;
  LineGroupSetup(Rows(mDestinationView), queued ? kMaxBands : 1);
  valid = ready;
  // Must follow the assignment from ready, which would otherwise overwrite this 0.
  if (!mDestinationView.HasPixels() || !mSourceView.HasPixels()) valid = 0;
}

FilterProcess::~FilterProcess() = default;

// ---------------------------------------------------------------------------
// The line job

FilterLineSequence::FilterLineSequence()
    : process(nullptr),
      host(nullptr),
      lineWidth(0),
      cornerCount(0),
      upperCorners(nullptr),
      lowerCorners(nullptr),
      ok(1),
      queued(0),
      resampler(nullptr),
      lit(0),
      distort(0),
      lightLevels(nullptr),
      lightColour(Pix32::Black),
      applyMode(kApplyNone),
      chooser(nullptr),
      ambient(256) {}

FilterLineSequence::~FilterLineSequence() {
  FreeBuffers();
  // Deleted here and not in FreeBuffers, so a repeated Initialize keeps the job's chooser.
  delete chooser;
}

void FilterLineSequence::FreeBuffers() {
  if (upperCorners != nullptr) DisposePtr(reinterpret_cast<Ptr>(upperCorners));
  if (lowerCorners != nullptr) DisposePtr(reinterpret_cast<Ptr>(lowerCorners));
  if (lightLevels != nullptr) DisposePtr(reinterpret_cast<Ptr>(lightLevels));
  delete resampler;
  // Nulling the pointers lets Initialize and the destructor both call this without a double free.
  upperCorners = nullptr;
  lowerCorners = nullptr;
  lightLevels = nullptr;
  resampler = nullptr;
}

void FilterLineSequence::Initialize(FilterProcess* owner, bool inLit, Pix32 colour,
                                    PixelApplyMode mode, bool inDistort, int32_t inAmbient) {
  FreeBuffers();
  process = owner;
  host = owner->GetHost();
  lineWidth = Columns(*owner->destination);
  queued = owner->queued;
  lit = inLit ? 1 : 0;
  distort = inDistort ? 1 : 0;
  lightColour = colour;
  applyMode = mode;
  ambient = inAmbient;
  // A row of n pixels has n + 1 corners: width 640 takes 641, and width 0 still takes one.
  cornerCount = lineWidth + 1;
  upperCorners = NewPtrArray<Fixed24Point>(cornerCount);
  lowerCorners = NewPtrArray<Fixed24Point>(cornerCount);
  if (lit) lightLevels = NewPtrArray<int32_t>(cornerCount);
  const PixWorld& from = *owner->source;
  resampler = new (std::nothrow)
      FixedPixelArea(from, 0, 0, Columns(from), Rows(from), lineWidth, *owner->destination);
  // The null test on resampler comes before its valid flag is read, since the nothrow new may
  // return null.
  ok = upperCorners != nullptr && lowerCorners != nullptr && (!lit || lightLevels != nullptr) &&
               resampler != nullptr && resampler->valid
           ? 1
           : 0;
}

// With 100 source columns, from 90 and to 120, it copies 90 to 99 and clears 100 to 119. from must
// not be negative, as it indexes both rows unchecked.
void FilterLineSequence::CopySource(int32_t line, Pix32* out, int32_t from, int32_t to) const {
  if (to <= from) return;
  const PixWorld& src = *process->source;
  int32_t have = 0;
  if (line >= 0 && line < Rows(src)) {
    have = Columns(src);
    if (have > to) have = to;
    if (have > from)
      std::memcpy(out + from, src.RowAddress(line) + from, size_t(have - from) * sizeof(Pix32));
  }
  for (int32_t x = have > from ? have : from; x < to; ++x) out[x] = Pix32::Transparent;
}

bool FilterLineSequence::StopAsked(int32_t line, int32_t done) const {
  // The short circuit keeps queued jobs from ever reaching the host call.
  return !queued && line % 64 == 0 && host != nullptr && host->ProgressReport(done, 0) != 0;
}
