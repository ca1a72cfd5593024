// Posterize: each colour channel reduced to a few levels, their spacing bent
// toward the dark or the light end by a bias, and the levels optionally
// shuffled among the bands of input values by the program's seeded
// generator. The three tables are made once per frame; the colour engine
// then maps every pixel through them (kind 1002) under the pixel chooser and
// mixes the source back by the amount, on the calling thread.
#pragma once

#include <cstdint>

#include "HostDependent.h"
#include "PixWorld.h"
#include "PixelFilters.h"

class PixelChooser;

class Posterize : public HostDependent, public PixelFilter {
 public:
  // Seeds the calling thread's generator with seed and makes the tables:
  // three draws give each channel its own sub-seed (red, green, blue), and
  // each channel's table is made under it. Levels below 2 count as 2; 50 or
  // more give the identity. bias is -100..100, amount the percentage of the
  // source kept. The chooser tests chooserImage.
  Posterize(RenderServices* host, const PixWorld& source, const PixWorld& destination, int32_t redLevels,
            int32_t greenLevels, int32_t blueLevels, float bias, int32_t redSwaps,
            int32_t greenSwaps, int32_t blueSwaps, uint32_t seed, float amount,
            const PixWorld& chooserImage, PixelChooser& chooser);
  ~Posterize() override;

  // The engine's pass into the destination: blended when the chooser is
  // soft or the amount above 0, else by the chooser's flags.
  void Render();

 private:
  void MakeLookupTables();
  void MakeLookupTable(uint8_t* table, int32_t levels, int32_t swaps);

  const PixWorld& mSource;
  const PixWorld& mDestination;
  PixelChooser& mChooser;
  int32_t mRedLevels;
  int32_t mGreenLevels;
  int32_t mBlueLevels;
  float mBias;
  int32_t mRedSwaps;
  int32_t mGreenSwaps;
  int32_t mBlueSwaps;
  float mAmount;
};
