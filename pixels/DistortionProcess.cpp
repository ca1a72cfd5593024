/*
 * Draws a frame through a map of corner points, one band of rows to a job, with light levels
 * applied where the process is lit. Process first finishes the map: pinning or field correction,
 * then the process map, then the choosers' weights. After that the bands go to line jobs, which
 * share the map, light map, sampler and drawn flags by pointer. A job fills each row in three
 * pieces: source pixels, the distorted span, source pixels again. KeepRowJobs and DrawRow draw
 * single rows with jobs made ahead, without those passes over the map.
 */
#include "DistortionProcess.h"

#include <cstring>
#include <new>

#include "FixedPixelArea.h"
#include "MemoryMgr.h"
#include "PixelChooser.h"
#include "ProcessMap.h"
#include "RenderServices.h"

// ---------------------------------------------------------------------------
// The process

DistortionProcess::DistortionProcess(RenderServices* host, const PixWorld& destination,
                                     const PixWorld& source, FixedDistortionMap* inMap,
                                     FilterUtil* inSampler, uint8_t inAreaSampling,
                                     PinMode inPinMode, Pix32 inLightColour, LightMap* inLightMap,
                                     PixelApplyMode inApplyMode, int32_t inAmbient, bool inDistort,
                                     PixelChooser** inChoosers, int32_t inChooserCount,
                                     float inPinExtent, ProcessMap* inProcessMap)
    : FilterProcess(host, destination, source),
      map(inMap),
      sampler(inSampler),
      areaSampling(inAreaSampling),
      pinMode(inPinMode),
      pinExtent(inPinExtent),
      lit(1),
      distort(inDistort ? 1 : 0),
      lightColour(inLightColour),
      lightMap(inLightMap),
      applyMode(inApplyMode),
      ambient(inAmbient),
      choosers(),
      chooserCount(0),
      mapWidth(inMap != nullptr ? inMap->width : 0),
      mapLines(inMap != nullptr ? inMap->lines : 0),
      processMap(inProcessMap) {
  if (inChoosers == nullptr) return;
  // Null entries are kept and counted, so each later loop tests for them; entries past
  // kMaxChoosers are dropped.
  for (int32_t k = 0; k < inChooserCount && k < kMaxChoosers; ++k) choosers[chooserCount++] = inChoosers[k];
}

DistortionProcess::DistortionProcess(RenderServices* host, const PixWorld& destination,
                                     const PixWorld& source, FixedDistortionMap* inMap,
                                     FilterUtil* inSampler, uint8_t inAreaSampling,
                                     PinMode inPinMode, PixelChooser** inChoosers,
                                     int32_t inChooserCount, float inPinExtent,
                                     ProcessMap* inProcessMap)
    : DistortionProcess(host, destination, source, inMap, inSampler, inAreaSampling, inPinMode,
                        Pix32::Black, nullptr, kApplyNone, 256, true, inChoosers, inChooserCount,
                        inPinExtent, inProcessMap) {
  // The constructor delegated to sets lit to 1, and a delegating constructor cannot initialise
  // members itself, so it is cleared here. Usable then accepts the null light map.
  lit = 0;
}

DistortionProcess::~DistortionProcess() = default;

bool DistortionProcess::Usable() const {
  if (!valid || bands <= 0 || map == nullptr || !map->ok) return false;
  // The map must have one corner per pixel corner of the destination.
  if (mapLines != int32_t(destination->Height()) + 1 || mapWidth != int32_t(destination->Width()) + 1)
    return false;
  // mapLines and mapWidth were taken at construction and bound the loops and weight buffers below,
  // so a map resized since then is refused.
  if (map->lines != mapLines || map->width != mapWidth) return false;
  if (lit && (lightMap == nullptr || !lightMap->ok || lightMap->rows < mapLines ||
              lightMap->width < mapWidth))
    return false;
  return true;
}

// Weighs the same map by each active chooser in turn, so their effects build on each other. False
// means the weights got no memory and the alert is already posted; choosers handled before that
// have already changed the map.
bool DistortionProcess::FadeByChoosers() {
  for (int32_t k = 0; k < chooserCount; ++k) {
    PixelChooser* chooser = choosers[k];
    if (chooser == nullptr || chooser->allSelected) continue;
    // The chooser writes its width + 1 weights; a narrower chooser's last
    // weight is repeated to the map's width.
    const int32_t chosen = chooser->width > 0 ? chooser->width : 0;
    // With mapWidth 121, a chooser 100 wide gets 121 weights, entries 101 to 120 repeating
    // out[100]; one 200 wide gets 201, as it writes them all.
    const int32_t count = chosen + 1 > mapWidth ? chosen + 1 : mapWidth;
    int32_t* upper = NewPtrArray<int32_t>(count);
    int32_t* lower = NewPtrArray<int32_t>(count);
    if (upper == nullptr || lower == nullptr) {
      if (upper != nullptr) DisposePtr(reinterpret_cast<Ptr>(upper));
      if (lower != nullptr) DisposePtr(reinterpret_cast<Ptr>(lower));
      GetHost()->PostMemoryAlert();
      return false;
    }
    auto weights = [&](int32_t row, int32_t* out) {
      chooser->MakeLineBlends(row, out, true);
      for (int32_t i = chosen + 1; i < mapWidth; ++i) out[i] = out[chosen];
    };
    // Corner row r is weighed by pixel rows r (upper) and r + 1 (lower). A destination 3 rows high
    // has mapLines 4: corner row 0 takes weights 0 and 1, row 1 takes 1 and 2, and rows 2 and 3
    // take row 2's weights twice, as there is no pixel row 3.
    for (int32_t r = 0; r < mapLines; ++r) {
      if (r == 0) weights(0, upper);
      if (r < mapLines - 2) {
        weights(r + 1, lower);
        map->ApplyPixelChooser(r, upper, lower, chooser);
      } else if (distort) {
        map->ApplyPixelChooser(r, upper, upper, chooser);
      }
      // This must come before the swap, while upper still holds row r's weights. Levels belong to
      // pixel rows, so the last corner row has none.
      if (lit && r < mapLines - 1 && map->lineValid[r] != 0)
        lightMap->ApplyPixelChooser(r, upper, map->firstColumn[r], map->lastColumn[r]);
      if (r < mapLines - 2) {
        int32_t* t = upper;
        upper = lower;
        lower = t;
      }
    }
    DisposePtr(reinterpret_cast<Ptr>(upper));
    DisposePtr(reinterpret_cast<Ptr>(lower));
  }
  return true;
}

void DistortionProcess::Process() {
  if (!Usable()) return;
  // A chooser that could not get its line buffers cannot weigh anything.
  for (int32_t k = 0; k < chooserCount; ++k) {
    // Tested before any step below changes the map, so this return leaves it as it was.
    const PixelChooser* chooser = choosers[k];
    if (chooser != nullptr && !chooser->allSelected && !chooser->buffersReady &&
        !chooser->useMap) {
      GetHost()->PostMemoryAlert();
      return;
    }
  }
  if (pinMode != kPinNone && distort) {
    DistortionEdgePin pin(pinMode, destination->Height(), destination->Width(), pinExtent);
    if (!map->Pin(pinMode, pin)) {
      GetHost()->PostMemoryAlert();
      return;
    }
  } else {
    map->CorrectFields();
  }
  if (processMap != nullptr) {
    for (int32_t r = 0; r < mapLines; ++r) map->ApplyPinMap(r, processMap);
  }
  if (!FadeByChoosers()) return;

  if (mRowJobs && mRowJobCount >= bands) {
    // Kept jobs copied the drawn pointer when they were made, so it is set again for this draw.
    for (int32_t i = 0; i < mRowJobCount; ++i) mRowJobs[i].drawn = drawn;
    RunBands(mRowJobs.get());
    return;
  }
  std::unique_ptr<DistortionLineSequence[]> jobs =
      MakeReadyLineJobs<DistortionLineSequence>([this](DistortionLineSequence& job) { ReadyJob(job); });
  if (!jobs) return;
  RunBands(jobs.get());
}

void DistortionProcess::ReadyJob(DistortionLineSequence& job) {
  // The job gets its own light row: the apply mode writes limited levels
  // back, and the light map stays as its builder made it.
  job.Initialize(this, lit != 0, lightColour, applyMode, distort != 0, ambient);
  // Every job points at the same map, so its cancelled flag is common to all bands.
  job.map = map;
  job.sampler = sampler;
  job.areaSampling = areaSampling;
  job.lightMap = lightMap;
  job.drawn = drawn;
}

// Pins, a process map and active choosers each change the map in a pass that Process completes
// before drawing, so any of them rules this out. So does area sampling, which reads the points of
// the row below as well.
bool DistortionProcess::DrawsWhileMapIsBuilt() const {
  if (!Usable() || queued == 0 || lit != 0 || distort == 0 || areaSampling != 0) return false;
  if (sampler == nullptr || sampler->quality != kFilterNearest) return false;
  if (pinMode != kPinNone || processMap != nullptr) return false;
  for (int32_t k = 0; k < chooserCount; ++k) {
    if (choosers[k] != nullptr && !choosers[k]->allSelected) return false;
  }
  return true;
}

bool DistortionProcess::KeepRowJobs(int32_t count) {
  // As many as Process has bands, so that it draws with them too.
  if (count < bands) count = bands;
  // Frees the old jobs before the new ones are made; assignment alone would hold both sets at
  // once.
  mRowJobs.reset();
  mRowJobs = MakeReadyLineJobs<DistortionLineSequence>([this](DistortionLineSequence& job) { ReadyJob(job); },
                                                       count);
  // A count of 0 after a failure keeps Process on jobs of its own.
  mRowJobCount = mRowJobs ? count : 0;
  return mRowJobs != nullptr;
}

// The job's row range and light levels are overwritten here, so one job must not draw two rows at
// the same time. A single row starts a new run, with nothing carried over from the job's last one.
void DistortionProcess::DrawRow(DistortionLineSequence& job, int32_t line) {
  job.first = line;
  job.last = line;
  job.Process();
}

// ---------------------------------------------------------------------------
// The line job

DistortionLineSequence::DistortionLineSequence()
    : map(nullptr), sampler(nullptr), areaSampling(0), lightMap(nullptr), drawn(nullptr) {}

DistortionLineSequence::~DistortionLineSequence() = default;

void DistortionLineSequence::Process() {
  if (!ok || map == nullptr || map->cancelled.load() != 0) return;
  const PixWorld& out = *process->destination;
  // Without a sampler the quality is kFilterArea, so neither branch that dereferences sampler is
  // taken.
  const FilterQuality quality = sampler != nullptr ? sampler->quality : FilterQuality(kFilterArea);
  bool firstOfRun = true;
  for (int32_t line = first; line <= last; ++line) {
    if (StopAsked(line)) {
      map->cancelled.store(1);
      return;
    }
    // A skipped row does not reach SwapCorners below, so the next drawn row has to start a new
    // run.
    if (drawn != nullptr && drawn[line] != 0) {
      firstOfRun = true;
      continue;
    }
    Pix32* row = out.RowAddress(line);
    // The span of distorted pixels: the columns both corner rows hold.
    int32_t from = 0, to = -1;
    if (map->lineValid[line] != 0 && (!areaSampling || map->lineValid[line + 1] != 0)) {
      // The span is where both corner rows overlap, with to exclusive: columns 3 to 90 and 5 to 88
      // give 5 to 88, and a lineWidth of 80 cuts that to pixels 5 to 79.
      from = map->firstColumn[line] > map->firstColumn[line + 1] ? map->firstColumn[line]
                                                                 : map->firstColumn[line + 1];
      to = map->lastColumn[line] < map->lastColumn[line + 1] ? map->lastColumn[line]
                                                             : map->lastColumn[line + 1];
      if (from < 0) from = 0;
      if (to > lineWidth) to = lineWidth;
    }
    // The initial 0 and -1 of an invalid row end here. An empty span with to equal to from goes
    // on, and the two side copies then fill the whole row.
    if (to < from) {
      CopySource(line, row, 0, lineWidth);
      MixAmbientLight(row, lineWidth, ambient);
      firstOfRun = true;
      continue;
    }
    CopySource(line, row, 0, from);
    const Fixed24Point* points = map->Row(line);
    if (!distort) {
      CopySource(line, row, from, to);
    } else if (areaSampling) {
      Fixed24Point* upper = map->Row(line) + from;
      Fixed24Point* lower = map->Row(line + 1) + from;
      if (firstOfRun) {
        resampler->ResampleFirstLine(upper, lower, row + from, line, from, to);
      } else {
        resampler->ResampleLine(upper, lower, row + from, line, from, to);
      }
    } else if (quality == kFilterNearest) {
      sampler->NearestNeighborRow(points + from, row + from, to - from);
    } else if (quality == kFilterBilinear) {
      for (int32_t x = from; x < to; ++x) sampler->LinearInterp(points[x], &row[x]);
    } else {
      CopySource(line, row, from, to);
    }
    CopySource(line, row, to, lineWidth);
    if (lit) {
      // Copied from column from onward, so that lightLevels[0] belongs to row[from].
      std::memcpy(lightLevels, lightMap->Row(line) + from, size_t(to - from) * sizeof(int32_t));
      ApplyPixelLineAmbient(row + from, lightColour, to - from, lightLevels, applyMode, ambient);
      // The span got its ambient light in the call above, so only the pieces on either side are
      // mixed here.
      MixAmbientLight(row, from, ambient);
      MixAmbientLight(row + to, lineWidth - to, ambient);
    }
    firstOfRun = false;
    SwapCorners();
  }
}
