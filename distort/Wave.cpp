/*
 * Renders one frame of the wave distortion. Wave builds the wave table, a sampler and a
 * FixedWaveSupport as locals and lends them by pointer to a WaveProcess, which lends the last two
 * on to its line jobs, so rendering has to end before Wave returns. The units, the wavelength
 * floor and the sine table must be settled before the support is built, because its constructor
 * reads them all. Each job then turns the support's displaced corner rows into pixels and lights
 * them.
 */
#include "Wave.h"

#include <cstring>
#include <memory>

#include "FilterMath.h"
#include "FixedPixelArea.h"
#include "WaveSupport.h"
#include "Wavetables.h"

void Wave(RenderServices* host, const PixWorld& source, const PixWorld& destination,
          WaveBackEndDataBlock& block, RenderQuality quality, bool fields,
          PixelChooser** choosers, int32_t chooserCount, ProcessMap* processMap) {
  // The test can precede the unit scaling because scaling leaves a zero amplitude zero. An amount
  // below 256 alone still needs the full path, since the support then counts the image as lit.
  if (block.crossAmplitude == 0.0f && block.amplitude == 0.0f && block.lightIntensity == 0 &&
      block.amount == 256) {
    source.CopyTo(destination);
    return;
  }
  // Scales the caller's block itself, so the block must be refilled before another call. With
  // units 2, amplitude 4 and wavelength 30 become 40 and 150.
  ApplyWaveUnits(block.units, block.amplitude, block.crossAmplitude, block.wavelength);
  gArcTan.Initialize();

  const ShortRect box = source.Box();
  // The cast turns a span above 32767 negative (40000 becomes -25536), and the size check below
  // then refuses it.
  const int32_t H = int16_t(box.bottom - box.top);
  const int32_t W = int16_t(box.right - box.left);
  // The jobs' corner rows are the destination's width: a destination of
  // another size is not rendered.
  const ShortRect out = destination.Box();
  if (H <= 0 || W <= 0 || int16_t(out.bottom - out.top) != H || int16_t(out.right - out.left) != W)
    return;
  const uint8_t fullQuality = quality == kQualityFull ? 1 : 0;
  const FilterQuality filterQuality = fullQuality ? kFilterArea : kFilterNearest;

  WaveTable table;
  MakeWaveTable(table, block);

  // The support divides 180 by the wavelength, so this floor rules out a zero divisor and holds
  // the step to at most 180 degrees per pixel.
  if (!(block.wavelength >= 1.0f)) block.wavelength = 1.0f;  // not a number too
  MakeWavetable(&gSineWaveTable, kWaveSine, 0);

  FilterUtil sampler(source, H, W, fields ? 1 : 0, filterQuality);
  if (!sampler.valid) {
    // Its row table could not be had.
    if (host != nullptr) host->PostMemoryAlert();
    return;
  }
  FixedWaveSupport support(host, fullQuality, block, &table, 180.0f / block.wavelength, W, H,
                           choosers, chooserCount, processMap);
  if (!support.valid) {
    // Settings it cannot render leave the image alone without a word.
    if (support.outOfMemory && host != nullptr) host->PostMemoryAlert();
    return;
  }
  // The destination comes before the source here, the reverse of Wave's own parameters.
  WaveProcess process(host, destination, source, &support, &sampler, fullQuality);
  process.Process();
}

void MakeWaveTable(WaveTable& table, const WaveBackEndDataBlock& block) {
  MakeWaveTable(table, block.waveForm, block.chaos, block.chaosVariant, block.waveDistortion);
}

// A chaos of 0, below 0 or not a number takes the plain form. Distort works on the normalised
// values, so the last two calls must keep their order.
void MakeWaveTable(WaveTable& table, uint8_t waveForm, float chaos, float chaosVariant,
                   float waveDistortion) {
  if (chaos > 0.0f) {
    table.MakeChaosBlendWavetable(WaveForm(waveForm), chaosVariant, chaos);
  } else {
    table.MakeWavetable(WaveForm(waveForm), true);
  }
  table.Normalize();
  table.Distort(waveDistortion);
}

void ApplyWaveUnits(uint8_t units, float& amplitude, float& secondAmplitude, float& wavelength) {
  switch (units) {
    case 0:
      amplitude /= 10.0f;
      secondAmplitude /= 10.0f;
      break;
    case 2:
      amplitude *= 10.0f;
      secondAmplitude *= 10.0f;
      wavelength *= 5.0f;
      break;
    case 3:
      amplitude *= 100.0f;
      secondAmplitude *= 100.0f;
      wavelength *= 100.0f;
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// The process

WaveProcess::WaveProcess(RenderServices* host, const PixWorld& destination, const PixWorld& source,
                         FixedWaveSupport* inSupport, FilterUtil* inSampler,
                         uint8_t inFullQuality)
    : FilterProcess(host, destination, source),
      support(inSupport),
      fullQuality(inFullQuality),
      sampler(inSampler) {}

WaveProcess::~WaveProcess() = default;

void WaveProcess::Process() {
  // Sharing has to be set up before the bands start: it changes the support's members, which the
  // jobs afterwards read at the same time.
  if (!valid || bands <= 0 || support == nullptr || sampler == nullptr) return;
  // Mirrored rows share their shading's arc tangents (without the table
  // every row works alone: the same bytes).
  support->ShareMirroredRows();
  std::unique_ptr<WaveLineSequence[]> jobs = MakeReadyLineJobs<WaveLineSequence>([&](WaveLineSequence& job) {
    job.Initialize(this, support->lit != 0, support->lightColour, support->lightApplyMode, true,
                   support->amount);
    job.sampler = sampler;
    job.support = support;
    job.fields = sampler->creatorFlag;
    job.fullQuality = fullQuality;
  });
  if (!jobs) return;
  RunBands(jobs.get());
}

// ---------------------------------------------------------------------------
// The line job

WaveLineSequence::WaveLineSequence()
    : sampler(nullptr), support(nullptr), fields(0), fullQuality(0) {}

WaveLineSequence::~WaveLineSequence() = default;

// Pixel row r lies between corner rows r and r + 1. At full quality each lower row serves again as
// the next upper one, so rows 10 to 12 need four corner rows, 10 to 13, not six.
void WaveLineSequence::Process() {
  if (!ok || support == nullptr || sampler == nullptr) return;
  const PixWorld& out = *process->destination;
  const int32_t W = lineWidth;
  const bool area = fullQuality && sampler->quality == kFilterArea;
  const int32_t limitV = sampler->limitV;
  const int32_t limitH = sampler->limitH;
  bool firstRow = true;
  for (int32_t r = first; r <= last; ++r) {
    if (StopAsked(r, out.HasPixels() ? 1 : 0)) return;
    if (fullQuality) {
      // Both calls write lightLevels, so at full quality row r is lit with the levels of corner
      // row r + 1, and in draft with those of corner row r.
      if (firstRow) support->WaveLineSource(r, upperCorners, lightLevels);
      support->WaveLineSource(r + 1, lowerCorners, lightLevels);
    } else {
      support->WaveLineSource(r, upperCorners, lightLevels);
    }
    Pix32* row = out.RowAddress(r);
    // Light without displacement ends up here. The corner rows were still needed, because the same
    // call delivers the light levels.
    if (!support->distorts) {
      CopySource(r, row, 0, W);
    } else if (area) {
      if (firstRow) {
        resampler->ResampleFirstLine(upperCorners, lowerCorners, row, r, 0, W);
      } else {
        resampler->ResampleLine(upperCorners, lowerCorners, row, r, 0, W);
      }
    } else if (fullQuality) {
      // A sampler without area sampling leaves the row as it is.
    } else {
      for (int32_t j = 0; j < W; ++j) {
        const Fixed24Point p = upperCorners[j];
        // Both limits are inclusive; a displaced point beyond them shows nothing instead of
        // repeating the edge pixel.
        if (p.v >= 0 && p.v <= limitV && p.h >= 0 && p.h <= limitH) {
          sampler->NearestNeighbor(p, &row[j]);
        } else {
          row[j] = Pix32::Transparent;
        }
      }
    }
    // The light works on the finished row in place, so it must follow whichever branch wrote the
    // pixels.
    if (lit) ApplyPixelLineAmbient(row, lightColour, W, lightLevels, applyMode, ambient);
    firstRow = false;
    SwapCorners();
  }
}
