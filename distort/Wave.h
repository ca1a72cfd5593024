// The wave back end: a one-dimensional wave runs across the image in a
// chosen direction and moves every pixel along that direction (amplitude),
// across it (crossAmplitude) or both, by the wave table's value at the
// pixel's distance along the direction. The displacement can fade along a
// second direction (the decay ramp), the edges can be pinned, and the
// slopes of the wave can be lit with a coloured light.
//
// The wave filter slot fills a WaveBackEndDataBlock from its parameters and
// options and calls Wave once per frame. Wave builds, for that one call, the
// wave table, a sampler over the source, the FixedWaveSupport (the
// fixed-point tables, WaveSupport.h) and a WaveProcess, renders and destroys
// them again.
//
// Coordinates: rows v downwards, columns h; 24.8 fixed point (256 = one
// pixel); angles in degrees, 0 along +h, 90 along +v.
//
// Threads: with a worker pool the destination rows are cut into 16 bands,
// one WaveLineSequence each, and Wave waits for all of them; each job
// writes its own destination rows and buffers, everything else is only
// read. Without a pool one job renders every row on the calling thread and
// asks the host for a stop before rows 0, 64, 128 ...
#pragma once

#include <cstdint>

#include "FilterProcess.h"
#include "FilterUtil.h"
#include "PixWorld.h"
#include "Pixel.h"
#include "RenderServices.h"
#include "Vectors.h"
#include "Wavetables.h"

class FixedWaveSupport;
class PixelChooser;
class ProcessMap;

// What the wave filter slot hands over: W and H are the width and height of
// the filter's image. The constructor makes the light colour opaque black,
// the unread points zero and the amount 256; every other field starts at 0
// and is the slot's to fill. Wave changes the block in place (units).
struct WaveBackEndDataBlock {
  float wavelength = 0.0f;      // pixels per 180 degrees of the wave (x W)
  float amplitude = 0.0f;       // displacement along the travel, pixels at wave 1 (x W)
  float crossAmplitude = 0.0f;  // displacement across the travel (x W)
  float direction = 0.0f;       // degrees of travel
  uint8_t waveForm = 0;         // WaveForm of the table
  uint8_t pinMode = 0;          // PinMode; 0 no pinning
  uint8_t unusedOption = 0;     // stored by the slot, not read here
  float phase = 0.0f;           // degrees
  uint8_t units = 0;            // 0: amplitudes / 10; 1 as given; 2: x 10, wavelength x 5; 3: x 100
  float chaos = 0.0f;           // blend towards the chaos table; 0 or less: the plain form
  float chaosVariant = 0.0f;    // place in the series of chaos forms
  float waveDistortion = 0.0f;  // WaveTable::Distort's argument
  float lightPhaseOffset = 0.0f;
  int32_t lightIntensity = 0;   // 0..256; 0 = no light
  Pix32 lightColour;            // opaque black
  float lightPlateau = 0.0f;
  float lightFall = 0.0f;
  float lightRise = 0.0f;
  float lightAngle = 0.0f;      // also the direction of the shading
  float lightHeight = 0.0f;     // not 0: the light also shades by direction
  uint8_t lightApplyMode = 0;   // PixelApplyMode of the light
  float lightCurve = 0.0f;
  float lightBackSharpness = 0.0f;
  float lightBackDarkening = 0.0f;
  float decayStartX = 0.0f;     // full strength here (pixels)
  float decayStartY = 0.0f;
  float decayEndX = 0.0f;       // decayEndLevel here
  float decayEndY = 0.0f;
  float decayEndLevel = 0.0f;   // displacement factor at the end; 1.0: no decay
  float pinAmount = 0.0f;       // share of each axis the pinning relaxes over
  Vector2 unusedPoints[5];
  int32_t amount = 256;         // strength of the light; 256 = full
};

// Renders the wave of `source` into `destination` (of the source's size).
// quality kQualityFull resamples by area, any other the nearest pixel;
// fields is kept by the sampler for its creator. With no displacement, no
// light and amount 256 the source is copied. Nothing is rendered when the
// destination's size is not the source's or the support cannot serve the
// settings (no alert), or when the sampler, the support, the jobs or a job's
// buffers cannot be had for want of memory (the memory alert).
void Wave(RenderServices* host, const PixWorld& source, const PixWorld& destination,
          WaveBackEndDataBlock& block, RenderQuality quality, bool fields,
          PixelChooser** choosers, int32_t chooserCount, ProcessMap* processMap);

// The wave table of the block: its wave form, or blended towards the chaos
// series, normalised and distorted.
// A block's units applied to its two amplitudes and its wavelength: 0
// divides the amplitudes by 10, 2 multiplies them by 10 and the wavelength by
// 5, 3 all three by 100; 1 and anything else leave them as given.
void ApplyWaveUnits(uint8_t units, float& amplitude, float& secondAmplitude, float& wavelength);

void MakeWaveTable(WaveTable& table, const WaveBackEndDataBlock& block);
// The same from the settings themselves (the ripple's block has them too).
void MakeWaveTable(WaveTable& table, uint8_t waveForm, float chaos, float chaosVariant,
                   float waveDistortion);

class WaveProcess : public FilterProcess {
 public:
  WaveProcess(RenderServices* host, const PixWorld& destination, const PixWorld& source,
              FixedWaveSupport* support, FilterUtil* sampler, uint8_t fullQuality);
  ~WaveProcess() override;

  // One WaveLineSequence per band, run inline or on the pool.
  void Process() override;

  FixedWaveSupport* support;
  uint8_t fullQuality;
  FilterUtil* sampler;
};

class WaveLineSequence : public FilterLineSequence {
 public:
  WaveLineSequence();
  ~WaveLineSequence() override;

  // Renders rows first to last: the corner rows from the support, the
  // pixels by area (full quality) or the nearest pixel at each upper corner
  // (draft), or the source row when nothing is displaced; then the light.
  void Process() override;

  FilterUtil* sampler;
  FixedWaveSupport* support;
  uint8_t fields;  // the sampler's flag, kept
  uint8_t fullQuality;
};
