// Posterize: the level tables and the pass.
#include "Posterize.h"

#include <cmath>

#include "PixelChooser.h"
#include "SafeConvert.h"
#include "URandom.h"

namespace {
// Also the size of the stack arrays in MakeLookupTable, which fit because level counts from here
// up return before touching them.
const int32_t kMaxLevels = 50;  // this many or more: the identity
}  // namespace

Posterize::Posterize(RenderServices* host, const PixWorld& source, const PixWorld& destination,
                     int32_t redLevels, int32_t greenLevels, int32_t blueLevels, float bias,
                     int32_t redSwaps, int32_t greenSwaps, int32_t blueSwaps, uint32_t seed,
                     float amount, const PixWorld& chooserImage, PixelChooser& chooser)
    : HostDependent(host),
      PixelFilter(source, destination, chooserImage, amount, 1002, chooser, 0),
      mSource(source),
      mDestination(destination),
      mChooser(chooser),
      mRedLevels(redLevels),
      mGreenLevels(greenLevels),
      mBlueLevels(blueLevels),
      mBias(bias),
      mRedSwaps(redSwaps),
      mGreenSwaps(greenSwaps),
      mBlueSwaps(blueSwaps),
      mAmount(amount) {
  URandom::srand(seed);
  MakeLookupTables();
}

Posterize::~Posterize() = default;

// All three sub-seeds are drawn before the first reseed, so changing one channel's levels or swaps
// leaves the other channels' shuffles as they were.
void Posterize::MakeLookupTables() {
  const uint32_t red = uint32_t(URandom::rand());
  const uint32_t green = uint32_t(URandom::rand());
  const uint32_t blue = uint32_t(URandom::rand());
  URandom::srand(red);
  MakeLookupTable(tables[0], mRedLevels, mRedSwaps);
  URandom::srand(green);
  MakeLookupTable(tables[1], mGreenLevels, mGreenSwaps);
  URandom::srand(blue);
  MakeLookupTable(tables[2], mBlueLevels, mBlueSwaps);
}

void Posterize::MakeLookupTable(uint8_t* table, int32_t levels, int32_t swaps) {
  // Bias and swaps have no effect here.
  if (levels >= kMaxLevels) {
    for (int32_t x = 0; x < 256; ++x) table[x] = uint8_t(x);
    return;
  }
  // One level would divide by zero and never find two levels to exchange.
  const int32_t n = levels < 2 ? 2 : levels;
  float v[kMaxLevels];
  float bound[kMaxLevels];
  const double inverse255 = 0.00392156862745098;
  for (int32_t i = 0; i < n; ++i) {
    v[i] = float(double(i) * 255.0 / double(n - 1));
    // The exponent above 1 darkens the inner levels and leaves 0 and 255 in place: with 4 levels
    // and bias 20 it is 2, so 85 becomes about 28.3.
    if (mBias > 0.0f && v[i] != 0.0f)
      v[i] = float(255.0 * std::pow(double(v[i]) * inverse255, 1.0 + 0.05 * double(mBias)));
    // The mirror image, measured down from 255: bias -20 lifts 85 to about 141.7.
    if (mBias < 0.0f && v[i] < 255.0f)
      v[i] = float(255.0 - 255.0 * std::pow((255.0 - double(v[i])) * inverse255, 1.0 - 0.05 * double(mBias)));
    if (i > 0) bound[i] = (v[i] + v[i - 1]) * 0.5f;
  }
  // Pinned because the table truncates, so a last level a hair under 255 would come out as 254.
  v[n - 1] = 255.0f;

  int32_t order[kMaxLevels];
  for (int32_t i = 0; i < n; ++i) order[i] = i;
  // Each swap exchanges two entries, so order stays a permutation and no level is lost or doubled.
  for (int32_t s = 0; s < swaps; ++s) {
    int32_t a, c;
    do {
      a = URandom::rand() * n / 32768;
      c = URandom::rand() * n / 32768;
    } while (a == c);
    const int32_t t = order[a];
    order[a] = order[c];
    order[c] = t;
  }

  // Bands come from the unshuffled, ascending levels, so j only moves forward. With 4 levels and
  // no bias, 42 stays in band 0 and 43 enters band 1 (bound 42.5).
  int32_t j = 0;
  for (int32_t x = 0; x < 256; ++x) {
    while (j < n - 1 && float(x) > bound[j + 1]) ++j;
    table[x] = uint8_t(TruncToInt32(v[order[j]]));
  }
}

void Posterize::Render() {
  if (mChooser.isSoft || mAmount > 0.0f) {
    DoitBlend(GetHost());
  } else {
    DoitnoBlend(GetHost());
  }
}
