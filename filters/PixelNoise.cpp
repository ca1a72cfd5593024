// The pixel noise renderer (see PixelNoise.h).
#include "PixelNoise.h"

#include <emmintrin.h>

#include <new>

#include "MemoryMgr.h"
#include "PixelChooser.h"
#include "RandomSequences.h"
#include "SafeConvert.h"
#include "URandom.h"

namespace {

// The comparison is made in 64 bits, before the narrowing, so a sum that has outgrown 32 bits is
// still held correctly. The limits themselves must fit an int32_t.
inline int32_t Held(int64_t v, int64_t lo, int64_t hi) {
  return static_cast<int32_t>(v < lo ? lo : (v > hi ? hi : v));
}

// An opacity argument (0..256) as a long.
inline int32_t Opacity(uint32_t v) { return v > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(v); }

// Takes the pointer by reference so that it can be nulled. CleanUp may therefore run more than
// once on the same object, as it does when a PixelNoise is destroyed.
void FreeTable(int32_t*& table) {
  DisposePtr(reinterpret_cast<Ptr>(table));
  table = nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

Noise::Noise(const PixWorld& inSource, const PixWorld& inDestination, float inDensity,
             float inRedAmount, float inGreenAmount, float inBlueAmount, bool inLocked, bool inClip,
             uint32_t inSeed, int32_t inGridRows, int32_t inGridColumns, PixelChooser** list,
             int32_t count, NoisePixelChooserOption option, int32_t inJitter, uint32_t secondSeed)
    : source(inSource),
      destination(inDestination),
      density(inDensity),
      seed(inSeed),
      redAmount(TruncToInt32(inRedAmount)),
      greenAmount(TruncToInt32(inGreenAmount)),
      blueAmount(TruncToInt32(inBlueAmount)),
      chooserOption(option),
      locked(inLocked),
      clip(inClip),
      jitter(inJitter),
      form(kRGBForm) {
  // When Start fails no table has been made and ready stays false; the render operations then
  // answer false instead of the constructor throwing.
  if (Start(list, count, inGridRows, inGridColumns)) Finish(secondSeed);
}

// The amount and the offset lose their fractions here, so an amount of 0.9 counts as 0. With both
// at 0 RenderAlpha only copies the source.
Noise::Noise(const PixWorld& inSource, const PixWorld& inDestination, float inDensity,
             float inAlphaAmount, float inAlphaOffset, NoiseMode mode, uint32_t inSeed,
             int32_t inGridRows, int32_t inGridColumns, PixelChooser** list, int32_t count,
             NoisePixelChooserOption option, int32_t inJitter, uint32_t secondSeed)
    : source(inSource),
      destination(inDestination),
      density(inDensity),
      seed(inSeed),
      alphaAmount(TruncToInt32(inAlphaAmount)),
      alphaOffset(TruncToInt32(inAlphaOffset)),
      chooserOption(option),
      noiseMode(mode),
      jitter(inJitter),
      form(kAlphaForm) {
  if (Start(list, count, inGridRows, inGridColumns)) Finish(secondSeed);
}

// The ink image is held by value, but source and destination are held by reference, so those two
// PixWorld objects must outlive the renderer.
Noise::Noise(const PixWorld& inSource, const PixWorld& inDestination, float inDensity,
             Pix32 inInkColour, bool inUseInkImage, const PixWorld& inInkImage,
             uint32_t inMinimumOpacity, uint32_t inMaximumOpacity, PixelApplyMode mode,
             uint32_t inSeed, int32_t inGridRows, int32_t inGridColumns, PixelChooser** list,
             int32_t count, NoisePixelChooserOption option, int32_t inJitter, uint32_t secondSeed)
    : source(inSource),
      destination(inDestination),
      density(inDensity),
      seed(inSeed),
      minimumOpacity(Opacity(inMinimumOpacity)),
      maximumOpacity(Opacity(inMaximumOpacity)),
      applyMode(mode),
      inkColour(inInkColour),
      chooserOption(option),
      inkImage(inInkImage),
      useInkImage(inUseInkImage),
      jitter(inJitter),
      form(kInkForm) {
  // The span is worked out before the minimum is lowered to the maximum; a
  // minimum above the maximum leaves no span, so every noised pixel gets
  // the maximum.
  opacitySpan = maximumOpacity > minimumOpacity ? maximumOpacity - minimumOpacity : 0;
  // With a minimum of 200 and a maximum of 100 the span is 0 and the minimum becomes 100. The two
  // are then equal, which lets RenderInk use one opacity for the whole line unless the choosers
  // scale it.
  if (minimumOpacity > maximumOpacity) minimumOpacity = maximumOpacity;
  if (Start(list, count, inGridRows, inGridColumns)) Finish(secondSeed);
}

// For a PixelNoise this is the second CleanUp; the tables are null by then.
Noise::~Noise() { CleanUp(); }

// Runs before Finish, which needs the grid size and the chooser state set here. Inside PixelNoise
// the name Start means the nested enum instead.
bool Noise::Start(PixelChooser** list, int32_t count, int32_t gridRowsIn, int32_t gridColumnsIn) {
  // Held to 2, the size of the choosers array. A null list or a negative count means no choosers.
  chooserCount = list == nullptr || count < 0 ? 0 : (count > 2 ? 2 : count);
  for (int32_t i = 0; i < chooserCount; ++i) choosers[i] = list[i];

  const ShortRect box = destination.Box();
  // An empty or inverted box gives 0, not a negative size; Begin then ends the render without
  // touching a row.
  width = box.right > box.left ? box.right - box.left : 0;
  height = box.bottom > box.top ? box.bottom - box.top : 0;
  // A grid smaller than the image would give rows no seeds of their own.
  gridRows = gridRowsIn > height ? gridRowsIn : height;
  // At least the width, so that columnStep does not come out as 0.
  gridColumns = gridColumnsIn > width ? gridColumnsIn : width;

  // Null choosers and those that select everything stay in the array but do not count as active.
  // Only active ones get a map, widen the line buffers or take part in flags and scaling.
  for (int32_t i = 0; i < chooserCount; ++i) {
    PixelChooser* c = choosers[i];
    if (c == nullptr || c->allSelected) continue;
    anyChooserActive = true;
    chooserActive[i] = true;
    ++activeChoosers;
    lastActiveChooser = i;
    // Want of memory for a map becomes a false result here, so it reaches the caller through ready
    // and not as an exception.
    try {
      c->MakePixelChooserMap(false);
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  return true;
}

// Fills the tables through arrays of pointers to the members, so one pair of loops serves every
// form. The order of the entries is also the order in which seeds are drawn: moving one changes
// the pattern that a given seed produces.
void Noise::Finish(uint32_t secondSeed) {
  const int64_t n = gridRows;
  int32_t** seeds[4];
  int32_t** jitters[4];
  int32_t tables;
  if (form == kRGBForm) {
    int32_t** s[4] = {&flagSeeds, &redSeeds, &greenSeeds, &blueSeeds};
    int32_t** j[4] = {&flagJitterSeeds, &redJitterSeeds, &greenJitterSeeds, &blueJitterSeeds};
    for (int32_t k = 0; k < 4; ++k) {
      seeds[k] = s[k];
      jitters[k] = j[k];
    }
    tables = 4;
  } else {
    seeds[0] = &flagSeeds;
    seeds[1] = &valueSeeds;
    jitters[0] = &flagJitterSeeds;
    jitters[1] = &valueJitterSeeds;
    tables = 2;
  }
  for (int32_t k = 0; k < tables; ++k) {
    *seeds[k] = NewPtrArray<int32_t>(n);
    // CleanUp frees the tables already made and leaves ready false.
    if (*seeds[k] == nullptr) return CleanUp();
  }
  for (int32_t k = 0; k < tables; ++k) {
    *jitters[k] = NewPtrArray<int32_t>(n);
    if (*jitters[k] == nullptr) return CleanUp();
  }

  // With no active chooser both switches are false whatever the option says, and the rendering
  // takes its plain paths.
  flagByChooser = anyChooserActive && (chooserOption == kNoiseChoosersLimitBoth ||
                                       chooserOption == kNoiseChoosersLimitPixels);
  scaleByChooser = anyChooserActive && (chooserOption == kNoiseChoosersLimitBoth ||
                                        chooserOption == kNoiseChoosersLimitStrength);

  // The seeds of every grid row in turn, from the seed, then the jitter
  // seeds from the second seed: the generator stepped here as rand would.
  uint32_t state = seed;
  // Seeds are drawn across the tables first, then down the rows. In the RGB form row 0 takes steps
  // 1 to 4 (flag, red, green, blue) and row 1 starts at step 5; with two tables row 1 starts at
  // step 3. A row's seeds thus depend on its index and not on how many rows the grid has, which
  // swapping the loops would undo.
  for (int32_t i = 0; i < gridRows; ++i) {
    for (int32_t k = 0; k < tables; ++k) {
      state = URandom::Step(state);
      (*seeds[k])[i] = URandom::ValueOf(state);
    }
  }
  // The jitter tables start afresh from their own seed, so changing it leaves the main tables as
  // they were. They are filled even when jitter is 0.
  state = secondSeed;
  for (int32_t i = 0; i < gridRows; ++i) {
    for (int32_t k = 0; k < tables; ++k) {
      state = URandom::Step(state);
      (*jitters[k])[i] = URandom::ValueOf(state);
    }
  }
  // The draws above ran on a local state; only the last one is handed to URandom.
  URandom::srand(state);

  // A density of 0.25 gives 24576, a density of 1 gives 0.
  densityThreshold = TruncToInt32((1.0 - static_cast<double>(density)) * 32768.0);
  // The division truncates: 1000 grid rows over 300 image rows give a step of 3. The last row then
  // reads entry 299 x 3 = 897, so r x rowStep stays inside the tables.
  rowStep = height > 0 ? gridRows / height : 1;
  columnStep = width > 0 ? gridColumns / width : 1;
  // Set only once all tables are filled, since the render operations index them without further
  // checks.
  ready = true;
}

// Goes through the tables of all forms; the ones a form does not use are null.
void Noise::CleanUp() {
  FreeTable(flagSeeds);
  FreeTable(redSeeds);
  FreeTable(greenSeeds);
  FreeTable(blueSeeds);
  FreeTable(valueSeeds);
  FreeTable(flagJitterSeeds);
  FreeTable(redJitterSeeds);
  FreeTable(greenJitterSeeds);
  FreeTable(blueJitterSeeds);
  FreeTable(valueJitterSeeds);
  ready = false;
}

// Jitter becomes whole hundredths: 0.25 is passed on as 25, while 0.005 truncates to 0 and turns
// the second random layer off.
PixelNoise::PixelNoise(const PixWorld& source, const PixWorld& destination, float density,
                       float redAmount, float greenAmount, float blueAmount, bool locked, bool clip,
                       uint32_t seed, int32_t gridRows, int32_t gridColumns,
                       PixelChooser** choosers, int32_t chooserCount,
                       NoisePixelChooserOption option, float jitter, uint32_t secondSeed)
    : Noise(source, destination, density, redAmount, greenAmount, blueAmount, locked, clip, seed,
            gridRows, gridColumns, choosers, chooserCount, option, TruncToInt32(jitter * 100.0f),
            secondSeed) {}

PixelNoise::PixelNoise(const PixWorld& source, const PixWorld& destination, float density,
                       float alphaAmount, float alphaOffset, NoiseMode mode, uint32_t seed,
                       int32_t gridRows, int32_t gridColumns, PixelChooser** choosers,
                       int32_t chooserCount, NoisePixelChooserOption option, float jitter,
                       uint32_t secondSeed)
    : Noise(source, destination, density, alphaAmount, alphaOffset, mode, seed, gridRows,
            gridColumns, choosers, chooserCount, option, TruncToInt32(jitter * 100.0f),
            secondSeed) {}

PixelNoise::PixelNoise(const PixWorld& source, const PixWorld& destination, float density,
                       Pix32 inkColour, bool useInkImage, const PixWorld& inkImage,
                       uint32_t minimumOpacity, uint32_t maximumOpacity, PixelApplyMode mode,
                       uint32_t seed, int32_t gridRows, int32_t gridColumns,
                       PixelChooser** choosers, int32_t chooserCount,
                       NoisePixelChooserOption option, float jitter, uint32_t secondSeed)
    : Noise(source, destination, density, inkColour, useInkImage, inkImage, minimumOpacity,
            maximumOpacity, mode, seed, gridRows, gridColumns, choosers, chooserCount, option,
            TruncToInt32(jitter * 100.0f), secondSeed) {}

PixelNoise::~PixelNoise() { CleanUp(); }

// ---------------------------------------------------------------------------
// Rendering

// The line buffers of one render, each `count` entries: at least the
// destination's width, and the width of every active chooser, whose lines
// are written whole.
struct PixelNoise::Lines {
  int32_t count = 0;
  // One byte per pixel; 0 keeps the source pixel.
  uint8_t* flags = nullptr;
  // The RGB form uses one array per colour channel, or just the first when locked. Alpha and ink
  // use the first alone, ink turning its values into opacities in place.
  int32_t* values[3] = {};
  int32_t* scratch = nullptr;   // seeded values of jittered flags
  int32_t* weightsA = nullptr;  // chooser weights of flags by chooser
  int32_t* weightsB = nullptr;
  Lines() = default;
  // The destructor frees the buffers, so a copy would free them a second time.
  Lines(const Lines&) = delete;
  Lines& operator=(const Lines&) = delete;
  // Frees whatever Begin managed to make, so the render operations can return at any point without
  // cleaning up. Buffers that were not needed are null.
  ~Lines() {
    DisposePtr(reinterpret_cast<Ptr>(flags));
    for (int32_t* v : values) DisposePtr(reinterpret_cast<Ptr>(v));
    DisposePtr(reinterpret_cast<Ptr>(scratch));
    DisposePtr(reinterpret_cast<Ptr>(weightsA));
    DisposePtr(reinterpret_cast<Ptr>(weightsB));
  }
};

// At full density with no chooser limiting the pixels every pixel is noised. The flags are then
// not generated and the line makers get a null pointer.
bool PixelNoise::FlagsUsed() const { return density < 1.0f || flagByChooser; }

// The outcomes that need no buffers are settled first, so a render with nothing to add cannot fail
// for want of memory. After a kNoMemory the buffers made so far stay in lines for its destructor.
PixelNoise::Start PixelNoise::Begin(Lines& lines, bool nothingToAdd, int32_t valueArrays) {
  if (density == 0.0f || nothingToAdd) {
    source.CopyTo(destination);
    return Start::kDone;
  }
  // One chooser that selects nothing is enough to end the render with a plain copy, whichever
  // option is set. The loop goes over the whole list, not just the active choosers.
  for (int32_t i = 0; i < chooserCount; ++i) {
    if (choosers[i] != nullptr && choosers[i]->mode == kSelectNothing) {
      source.CopyTo(destination);
      return Start::kDone;
    }
  }
  // Every row read and written must be there.
  if (width == 0 || height == 0 || !destination.HasPixels() || !source.HasPixels() ||
      source.Width() < width || source.Height() < height)
    return Start::kDone;
  if (useInkImage &&
      (!inkImage.HasPixels() || inkImage.Width() < width || inkImage.Height() < height))
    return Start::kDone;

  // A chooser 500 wide over an image 300 wide needs 500 entries, because its line is written in
  // full before the first 300 are used.
  int32_t count = width;
  for (int32_t i = 0; i < chooserCount; ++i) {
    if (chooserActive[i] && choosers[i]->width > count) count = choosers[i]->width;
  }
  lines.count = count;
  lines.flags = NewPtrArray<uint8_t>(count);
  if (lines.flags == nullptr) return Start::kNoMemory;
  for (int32_t k = 0; k < valueArrays; ++k) {
    lines.values[k] = NewPtrArray<int32_t>(count);
    if (lines.values[k] == nullptr) return Start::kNoMemory;
  }
  // Jittered flags take two steps, numbers first and then the threshold, so the numbers need a
  // line of their own.
  if (FlagsUsed() && jitter != 0) {
    lines.scratch = NewPtrArray<int32_t>(count);
    if (lines.scratch == nullptr) return Start::kNoMemory;
  }
  if (flagByChooser) {
    lines.weightsA = NewPtrArray<int32_t>(count);
    if (lines.weightsA == nullptr) return Start::kNoMemory;
    if (activeChoosers == 2) {
      lines.weightsB = NewPtrArray<int32_t>(count);
      if (lines.weightsB == nullptr) return Start::kNoMemory;
    }
  }
  return Start::kRows;
}

namespace {

// A chooser's weights of a row; columns beyond its image get none.
void ChooserWeights(PixelChooser* c, int32_t row, int32_t* out, int32_t width) {
  // This may write past width when the chooser is wider, which the buffer allows for; the loop
  // below then has nothing to do.
  c->MakeLineBlends(row, out, false);
  for (int32_t i = c->width; i < width; ++i) out[i] = 0;
}

}  // namespace

// Here s is a grid row, which picks the seeds, while row is the image row, which picks the
// chooser's line. They differ as soon as rowStep is above 1.
void PixelNoise::LineFlagRandomSequence(Lines& lines, int32_t s, int32_t row) {
  const uint32_t flagSeed = static_cast<uint32_t>(flagSeeds[s]);
  const uint32_t jitterSeed = static_cast<uint32_t>(flagJitterSeeds[s]);
  uint8_t* flags = lines.flags;
  // Without choosers the threshold alone decides. The two cases below add one or two lines of
  // weights to the same test.
  if (!flagByChooser) {
    if (jitter == 0) {
      RandomFlagSequence(flags, flagSeed, width, columnStep, densityThreshold);
    } else {
      // The same flag seed is used with and without jitter; the second layer comes from
      // jitterSeed.
      RandomNumberSequence(lines.scratch, flagSeed, width, columnStep, jitter, jitterSeed);
      RandomFlagSequence(flags, lines.scratch, width, densityThreshold);
    }
    return;
  }
  // The active chooser can be at either index, since the other entry may be null or select
  // everything; hence lastActiveChooser.
  if (activeChoosers == 1) {
    ChooserWeights(choosers[lastActiveChooser], row, lines.weightsA, width);
    if (jitter == 0) {
      RandomFlagSequence(flags, flagSeed, width, columnStep, densityThreshold, lines.weightsA);
    } else {
      RandomNumberSequence(lines.scratch, flagSeed, width, columnStep, jitter, jitterSeed);
      RandomFlagSequence(flags, lines.scratch, width, densityThreshold, lines.weightsA);
    }
    return;
  }
  // The list holds at most two choosers, so two active ones are exactly indices 0 and 1.
  ChooserWeights(choosers[0], row, lines.weightsA, width);
  ChooserWeights(choosers[1], row, lines.weightsB, width);
  if (jitter == 0) {
    RandomFlagSequence(flags, flagSeed, width, columnStep, densityThreshold, lines.weightsA,
                       lines.weightsB);
  } else {
    RandomNumberSequence(lines.scratch, flagSeed, width, columnStep, jitter, jitterSeed);
    RandomFlagSequence(flags, lines.scratch, width, densityThreshold, lines.weightsA,
                       lines.weightsB);
  }
}

// Here s is the seed itself, already read from a table by the caller, and not a grid row as in
// LineFlagRandomSequence.
void PixelNoise::LineRandomSequence(int32_t* values, int32_t s, int32_t jitterSeed) {
  RandomNumberSequence(values, static_cast<uint32_t>(s), width, columnStep, jitter,
                       static_cast<uint32_t>(jitterSeed));
}

// The signed counterpart, for noise that may go either way: the RGB form and the alpha form's
// both-ways mode. As above, s is a seed.
void PixelNoise::LineSignedRandomSequence(int32_t* values, int32_t s, int32_t jitterSeed) {
  SignedRandomNumberSequence(values, static_cast<uint32_t>(s), width, columnStep, jitter,
                             static_cast<uint32_t>(jitterSeed));
}

// With two active choosers the second scales what the first left, so their effects combine.
// Columns to the right of a chooser's image become 0, which means no noise or, for ink, no
// opacity.
void PixelNoise::ScaleLine(int32_t* values, int32_t row) {
  for (int32_t i = 0; i < chooserCount; ++i) {
    if (!chooserActive[i]) continue;
    PixelChooser* c = choosers[i];
    c->ScaleArrayFromMap(values, row);
    for (int32_t k = c->width; k < width; ++k) values[k] = 0;
  }
}

// Maps a value onto the opacity range: with a minimum of 64, a span of 128 and a value of 16384
// the result is 64 + 64 = 128. A value of 32767 gives 191, one short of the maximum. The product
// is taken in 64 bits so it cannot overflow.
void PixelNoise::LineOpacity(int32_t* values) const {
  for (int32_t i = 0; i < width; ++i)
    values[i] = static_cast<int32_t>(minimumOpacity + ((int64_t(values[i]) * opacitySpan) >> 15));
}

void PixelNoise::MakeRGBNoiseLine(const Pix32* src, Pix32* dst, const Lines& lines,
                                  const uint8_t* flags) {
  NoiseLines::RGBNoiseLine(src, dst, width, lines.values[0], lines.values[1], lines.values[2],
                           redAmount, greenAmount, blueAmount, clip, flags);
}

// One random value drives all three channels, but each keeps its own amount, so the change is a
// neutral grey only when the amounts are equal.
void PixelNoise::MakeRGBLockedNoiseLine(const Pix32* src, Pix32* dst, const Lines& lines,
                                        const uint8_t* flags) {
  NoiseLines::RGBNoiseLine(src, dst, width, lines.values[0], lines.values[0], lines.values[0],
                           redAmount, greenAmount, blueAmount, clip, flags);
}

// Only kNoiseSubtract negates the values. In the both-ways mode they carry their own sign and are
// added.
void PixelNoise::MakeAlphaNoiseLine(const Pix32* src, Pix32* dst, const int32_t* values,
                                    const uint8_t* flags) {
  NoiseLines::AlphaNoiseLine(src, dst, width, values, alphaAmount, alphaOffset,
                             noiseMode == kNoiseSubtract, flags);
}

// Prepares the destination line for ApplyPixelLine: noised pixels get the ink colour with the
// source's alpha, the others the source pixel. The opacity is not applied here.
void PixelNoise::MakeInkNoiseLine(const Pix32* src, Pix32* dst, int32_t row, const uint8_t* flags) {
  // Chosen without a branch per pixel: the flags of a density below 1 are
  // random.
  const Pix32* ink = useInkImage ? inkImage.RowAddress(row) : nullptr;
  // The ink's own alpha is dropped, as it is for the ink image below.
  const uint32_t colour = inkColour.Value() & 0x00FFFFFFu;
  for (int32_t i = 0; i < width; ++i) {
    const uint32_t s = src[i].Value();
    const uint32_t c = ink != nullptr ? ink[i].Value() & 0x00FFFFFFu : colour;
    // All ones keep the source, zero takes the ink. With a source of 0x80102030 and an ink of
    // 0xFF0000, a noised pixel becomes 0x80FF0000 and one with flag 0 stays 0x80102030.
    const uint32_t keep = flags != nullptr && flags[i] == 0 ? 0xFFFFFFFFu : 0u;
    dst[i] = Pix32::FromValue((s & keep) | (((s & 0xFF000000u) | c) & ~keep));
  }
}

// Called on a renderer built in another form it writes nothing and answers true, because false is
// kept for want of memory.
bool PixelNoise::RenderRGB() {
  if (!ready) return false;
  if (form != kRGBForm) return true;
  Lines lines;
  const Start start = Begin(lines, redAmount == 0 && greenAmount == 0 && blueAmount == 0, 3);
  if (start != Start::kRows) return start == Start::kDone;
  const bool useFlags = FlagsUsed();
  const uint8_t* flags = useFlags ? lines.flags : nullptr;
  for (int32_t r = 0; r < height; ++r) {
    // The grid row whose seeds this image row uses. With a step of 2, image row 5 shows grid row
    // 10.
    const int32_t s = r * rowStep;
    if (useFlags) LineFlagRandomSequence(lines, s, r);
    LineSignedRandomSequence(lines.values[0], redSeeds[s], redJitterSeeds[s]);
    if (scaleByChooser) ScaleLine(lines.values[0], r);
    const Pix32* src = source.RowAddress(r);
    Pix32* dst = destination.RowAddress(r);
    // Each sequence starts from its own table entry, so leaving out green and blue does not shift
    // the flags or the red values. Locked and unlocked renders with the same seed share both.
    if (locked) {
      MakeRGBLockedNoiseLine(src, dst, lines, flags);
      continue;
    }
    LineSignedRandomSequence(lines.values[1], greenSeeds[s], greenJitterSeeds[s]);
    if (scaleByChooser) ScaleLine(lines.values[1], r);
    LineSignedRandomSequence(lines.values[2], blueSeeds[s], blueJitterSeeds[s]);
    if (scaleByChooser) ScaleLine(lines.values[2], r);
    MakeRGBNoiseLine(src, dst, lines, flags);
  }
  return true;
}

bool PixelNoise::RenderAlpha() {
  if (!ready) return false;
  if (form != kAlphaForm) return true;
  Lines lines;
  // An offset alone is still work: with an amount of 0 the noised pixels have their alpha moved by
  // the offset.
  const Start start = Begin(lines, alphaAmount == 0 && alphaOffset == 0, 1);
  if (start != Start::kRows) return start == Start::kDone;
  // Tested after Begin, so a density of 0 or a chooser that selects nothing still copies the
  // source in such a mode.
  if (noiseMode > kNoiseBothWays) return true;  // no row is written
  const bool useFlags = FlagsUsed();
  const uint8_t* flags = useFlags ? lines.flags : nullptr;
  int32_t* values = lines.values[0];
  for (int32_t r = 0; r < height; ++r) {
    const int32_t s = r * rowStep;
    if (useFlags) LineFlagRandomSequence(lines, s, r);
    // Only this mode needs signed values. Adding and subtracting share one unsigned sequence, and
    // MakeAlphaNoiseLine supplies the direction.
    if (noiseMode == kNoiseBothWays) {
      LineSignedRandomSequence(values, valueSeeds[s], valueJitterSeeds[s]);
    } else {
      LineRandomSequence(values, valueSeeds[s], valueJitterSeeds[s]);
    }
    if (scaleByChooser) ScaleLine(values, r);
    MakeAlphaNoiseLine(source.RowAddress(r), destination.RowAddress(r), values, flags);
  }
  return true;
}

bool PixelNoise::RenderInk() {
  if (!ready) return false;
  if (form != kInkForm) return true;
  Lines lines;
  const Start start = Begin(lines, maximumOpacity == 0, 1);
  if (start != Start::kRows) return start == Start::kDone;
  const bool useFlags = FlagsUsed();
  const uint8_t* flags = useFlags ? lines.flags : nullptr;
  // When the minimum equals the maximum and no chooser scales, one opacity fits the whole line and
  // the value sequence is not generated.
  const bool perPixel = maximumOpacity > minimumOpacity || scaleByChooser;
  int32_t* weights = lines.values[0];
  for (int32_t r = 0; r < height; ++r) {
    const int32_t s = r * rowStep;
    if (useFlags) LineFlagRandomSequence(lines, s, r);
    if (perPixel) {
      LineRandomSequence(weights, valueSeeds[s], valueJitterSeeds[s]);
      // The opacity must be worked out before the choosers scale it. In the other order a column
      // that ScaleLine sets to 0 would come back as the minimum opacity, and ink would show
      // outside the chooser.
      LineOpacity(weights);
      if (scaleByChooser) ScaleLine(weights, r);
    }
    const Pix32* src = source.RowAddress(r);
    Pix32* dst = destination.RowAddress(r);
    // Must come before ApplyPixelLine, which is handed this line together with the source.
    MakeInkNoiseLine(src, dst, r, flags);
    if (perPixel) {
      if (flags != nullptr) {
        ApplyPixelLine(src, dst, width, weights, applyMode, flags);
      } else {
        ApplyPixelLine(src, dst, width, weights, applyMode);
      }
    } else if (flags != nullptr) {
      // The maximum stands for both limits here, as this branch is reached only when the minimum
      // is equal to it.
      ApplyPixelLine(src, dst, width, maximumOpacity, applyMode, flags);
    } else {
      ApplyPixelLine(src, dst, width, maximumOpacity, applyMode);
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// The noise grid of a slot

void NoiseGridSize(float nominalWidth, int32_t renderedWidth, int32_t imageWidth,
                   int32_t imageHeight, int32_t& gridRows, int32_t& gridColumns) {
  // An image of 960 x 540 rendered at width 960 for a nominal 1920 has a scale of 0.5. That gives
  // a grid of 1080 rows and 1920 columns, and so steps of 2 in the renderer.
  float scale = static_cast<float>(renderedWidth) / nominalWidth;
  // The negated test also catches a NaN, which scale >= 1.0f would let through to the divisions. A
  // nominal width of 0 ends here too, as its quotient is infinite or a NaN.
  if (!(scale < 1.0f) || scale <= 0.0f) scale = 1.0f;
  const double rows = static_cast<double>(imageHeight) / static_cast<double>(scale);
  const double columns = static_cast<double>(imageWidth) / static_cast<double>(scale);
  // If either size is too large both fall back to the image's own, so rows and columns keep the
  // same scale. 20000 columns at a scale of 0.5 would need 40000 and take this path.
  if (rows > 32767.0 || columns > 32767.0) {
    gridRows = imageHeight;
    gridColumns = imageWidth;
    return;
  }
  gridRows = TruncToInt32(rows);
  gridColumns = TruncToInt32(columns);
}

// ---------------------------------------------------------------------------
// The line makers

namespace {

// For a channel of 250 and a change of 10, clipping gives 255 and wrapping gives 4. Masking also
// wraps negative sums: -3 becomes 253.
inline uint8_t NoisedChannel(int32_t c, int64_t change, bool clip) {
  const int64_t v = c + change;
  if (clip) return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
  return static_cast<uint8_t>(v & 255);
}

// A value of 16384 stands for the full amount: an amount of 100 with a value of 8192 changes the
// channel by 50. The products are 64-bit because neither factor is limited here.
inline Pix32 RGBNoisePixel(Pix32 p, int32_t r, int32_t g, int32_t b, int32_t ra, int32_t ga,
                           int32_t ba, bool clip) {
  p.red = NoisedChannel(p.red, (int64_t(ra) * r) >> 14, clip);
  p.green = NoisedChannel(p.green, (int64_t(ga) * g) >> 14, clip);
  p.blue = NoisedChannel(p.blue, (int64_t(ba) * b) >> 14, clip);
  return p;
}

// The value is negated before the shift, not after, and this affects the rounding: with a value
// and an amount of 1, subtracting gives -1 >> 14 = -1, whereas negating the shifted result would
// give 0. The vector form negates at the same point.
inline Pix32 AlphaNoisePixel(Pix32 p, int32_t v, int32_t amount, int32_t offset, bool subtract) {
  const int64_t value = subtract ? -int64_t(v) : int64_t(v);
  p.alpha = static_cast<uint8_t>(Held(p.alpha + ((value * amount) >> 14) + offset, 0, 255));
  return p;
}

// ---- Eight pixels at a time in SSE2. A change (amount x v) >> 14 is
// mulhi(v, 4 x amount) in 16-bit lanes: exact while |amount| <= 8191 and v
// fits 16 bits, which the caller checks.

const int32_t kVectorAmount = 8191;

// Unaligned loads and stores, since callers may pass lines that start at any pixel.
inline __m128i Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void Store(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

// Non-zero when some of the lanes do not fit 16 bits.
inline __m128i Outside16(__m128i v) {
  // The addition moves -32768..32767 to 0..65535, which leaves the upper half of the lane 0. 32768
  // becomes 65536 and leaves 1; -32769 wraps to all ones and leaves 0xFFFF.
  return _mm_srli_epi32(_mm_add_epi32(v, _mm_set1_epi32(0x8000)), 16);
}
// Each byte of an equal lane sets one mask bit, so 0xFFFF means that all four lanes are 0.
inline bool AllZero(__m128i v) {
  return _mm_movemask_epi8(_mm_cmpeq_epi32(v, _mm_setzero_si128())) == 0xFFFF;
}

// 32-bit lanes of all ones for the pixels whose flag is 0 (pixels 0..3 in
// low, 4..7 in high).
inline void KeptMasks(const uint8_t* flags, __m128i& low, __m128i& high) {
  // Reads exactly eight flag bytes. Interleaving the comparison result with itself doubles each
  // mask byte twice, until it covers a whole 32-bit pixel.
  const __m128i f = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(flags));
  const __m128i z = _mm_cmpeq_epi8(f, _mm_setzero_si128());
  const __m128i z16 = _mm_unpacklo_epi8(z, z);
  low = _mm_unpacklo_epi16(z16, z16);
  high = _mm_unpackhi_epi16(z16, z16);
}
// Takes a where the mask is all ones and b where it is zero.
inline __m128i Select(__m128i mask, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

}  // namespace

namespace ScalarNoiseLines {

// NoiseLines uses this for line ends and for blocks its 16-bit lanes cannot hold. Both must agree
// to the bit, or the output would depend on where a block falls.
void RGBNoiseLine(const Pix32* source, Pix32* destination, int32_t n, const int32_t* red,
                  const int32_t* green, const int32_t* blue, int32_t redAmount, int32_t greenAmount,
                  int32_t blueAmount, bool clip, const uint8_t* flags) {
  for (int32_t i = 0; i < n; ++i) {
    if (flags != nullptr && flags[i] == 0) {
      destination[i] = source[i];
    } else {
      destination[i] = RGBNoisePixel(source[i], red[i], green[i], blue[i], redAmount, greenAmount,
                                     blueAmount, clip);
    }
  }
}

void AlphaNoiseLine(const Pix32* source, Pix32* destination, int32_t n, const int32_t* values,
                    int32_t amount, int32_t offset, bool subtract, const uint8_t* flags) {
  for (int32_t i = 0; i < n; ++i) {
    if (flags != nullptr && flags[i] == 0) {
      destination[i] = source[i];
    } else {
      destination[i] = AlphaNoisePixel(source[i], values[i], amount, offset, subtract);
    }
  }
}

}  // namespace ScalarNoiseLines

namespace NoiseLines {

void RGBNoiseLine(const Pix32* source, Pix32* destination, int32_t n, const int32_t* red,
                  const int32_t* green, const int32_t* blue, int32_t redAmount, int32_t greenAmount,
                  int32_t blueAmount, bool clip, const uint8_t* flags) {
  int32_t i = 0;
  // Four times 8191 is 32764, the largest such multiple a signed 16-bit lane can hold. One amount
  // beyond the limit leaves i at 0, and the scalar call at the end does the whole line.
  const bool vector = redAmount >= -kVectorAmount && redAmount <= kVectorAmount &&
                      greenAmount >= -kVectorAmount && greenAmount <= kVectorAmount &&
                      blueAmount >= -kVectorAmount && blueAmount <= kVectorAmount;
  if (vector) {
    const __m128i zero = _mm_setzero_si128();
    // The high half of the product is a shift by 16, and the factor 4 takes back two of those
    // bits: 8192 x 400 >> 16 = 50, the same as 8192 x 100 >> 14.
    const __m128i ra = _mm_set1_epi16(static_cast<int16_t>(4 * redAmount));
    const __m128i ga = _mm_set1_epi16(static_cast<int16_t>(4 * greenAmount));
    const __m128i ba = _mm_set1_epi16(static_cast<int16_t>(4 * blueAmount));
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    for (; i + 8 <= n; i += 8) {
      const __m128i r0 = Load(red + i), r1 = Load(red + i + 4);
      const __m128i g0 = Load(green + i), g1 = Load(green + i + 4);
      const __m128i b0 = Load(blue + i), b1 = Load(blue + i + 4);
      const __m128i outside = _mm_or_si128(_mm_or_si128(_mm_or_si128(Outside16(r0), Outside16(r1)),
                                                        _mm_or_si128(Outside16(g0), Outside16(g1))),
                                           _mm_or_si128(Outside16(b0), Outside16(b1)));
      // A single value outside 16 bits sends just these eight pixels to the scalar form; the next
      // block is tried in vectors again.
      if (!AllZero(outside)) {
        ScalarNoiseLines::RGBNoiseLine(source + i, destination + i, 8, red + i, green + i, blue + i,
                                       redAmount, greenAmount, blueAmount, clip,
                                       flags != nullptr ? flags + i : nullptr);
        continue;
      }
      // The pack saturates, so it is exact only because of the test above.
      const __m128i cr = _mm_mulhi_epi16(_mm_packs_epi32(r0, r1), ra);
      const __m128i cg = _mm_mulhi_epi16(_mm_packs_epi32(g0, g1), ga);
      const __m128i cb = _mm_mulhi_epi16(_mm_packs_epi32(b0, b1), ba);
      // Per pixel blue, green, red, 0 (the alpha does not change).
      const __m128i bgLow = _mm_unpacklo_epi16(cb, cg);
      const __m128i bgHigh = _mm_unpackhi_epi16(cb, cg);
      // Pairing red with 0 lines the changes up with the bytes of a pixel in memory: blue, green,
      // red, alpha.
      const __m128i rLow = _mm_unpacklo_epi16(cr, zero);
      const __m128i rHigh = _mm_unpackhi_epi16(cr, zero);
      const __m128i s0 = Load(source + i), s1 = Load(source + i + 4);
      // The plain addition cannot overflow: a change lies within -16382..16382 and a channel adds
      // at most 255.
      __m128i p0 = _mm_add_epi16(_mm_unpacklo_epi8(s0, zero), _mm_unpacklo_epi32(bgLow, rLow));
      __m128i p1 = _mm_add_epi16(_mm_unpackhi_epi8(s0, zero), _mm_unpackhi_epi32(bgLow, rLow));
      __m128i p2 = _mm_add_epi16(_mm_unpacklo_epi8(s1, zero), _mm_unpacklo_epi32(bgHigh, rHigh));
      __m128i p3 = _mm_add_epi16(_mm_unpackhi_epi8(s1, zero), _mm_unpackhi_epi32(bgHigh, rHigh));
      // The final pack saturates to 0..255, which is the clipping itself. To wrap instead, only
      // the low byte is kept first, so that 260 reaches the pack as 4.
      if (!clip) {
        p0 = _mm_and_si128(p0, lowBytes);
        p1 = _mm_and_si128(p1, lowBytes);
        p2 = _mm_and_si128(p2, lowBytes);
        p3 = _mm_and_si128(p3, lowBytes);
      }
      __m128i out0 = _mm_packus_epi16(p0, p1);
      __m128i out1 = _mm_packus_epi16(p2, p3);
      if (flags != nullptr) {
        __m128i keepLow, keepHigh;
        KeptMasks(flags + i, keepLow, keepHigh);
        out0 = Select(keepLow, s0, out0);
        out1 = Select(keepHigh, s1, out1);
      }
      Store(destination + i, out0);
      Store(destination + i + 4, out1);
    }
  }
  // Does the last pixels, up to seven, or the whole line when the amounts ruled out vectors.
  if (i < n)
    ScalarNoiseLines::RGBNoiseLine(source + i, destination + i, n - i, red + i, green + i, blue + i,
                                   redAmount, greenAmount, blueAmount, clip,
                                   flags != nullptr ? flags + i : nullptr);
}

void AlphaNoiseLine(const Pix32* source, Pix32* destination, int32_t n, const int32_t* values,
                    int32_t amount, int32_t offset, bool subtract, const uint8_t* flags) {
  int32_t i = 0;
  if (amount >= -kVectorAmount && amount <= kVectorAmount) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i factor = _mm_set1_epi16(static_cast<int16_t>(4 * amount));
    // A held offset gives the same held alpha.
    const __m128i off = _mm_set1_epi16(static_cast<int16_t>(Held(offset, -32768, 32767)));
    const __m128i colours = _mm_set1_epi32(0x00FFFFFF);
    for (; i + 8 <= n; i += 8) {
      __m128i v0 = Load(values + i), v1 = Load(values + i + 4);
      // Negated before the range test, because negation can change the answer: -32768 fits 16 bits
      // but 32768 does not.
      if (subtract) {
        v0 = _mm_sub_epi32(zero, v0);
        v1 = _mm_sub_epi32(zero, v1);
      }
      if (!AllZero(_mm_or_si128(Outside16(v0), Outside16(v1)))) {
        ScalarNoiseLines::AlphaNoiseLine(source + i, destination + i, 8, values + i, amount, offset,
                                         subtract, flags != nullptr ? flags + i : nullptr);
        continue;
      }
      const __m128i change = _mm_mulhi_epi16(_mm_packs_epi32(v0, v1), factor);
      const __m128i s0 = Load(source + i), s1 = Load(source + i + 4);
      // The shift leaves each alpha as 0..255 in its lane, so this pack is exact.
      const __m128i alphas = _mm_packs_epi32(_mm_srli_epi32(s0, 24), _mm_srli_epi32(s1, 24));
      // Alpha plus change lies within -16382..16637. An offset held at 32767 therefore still gives
      // at least 16385, and one held at -32768 stays below 0, so the pack below yields the same
      // 255 or 0 as the full offset.
      const __m128i sum = _mm_adds_epi16(_mm_adds_epi16(alphas, change), off);
      const __m128i bytes = _mm_packus_epi16(sum, sum);
      const __m128i shifted = _mm_unpacklo_epi8(zero, bytes);  // alpha << 8 in 16 bits
      // Interleaving once more with zeros below moves the alpha to the top byte: 0x80 is 0x8000 in
      // shifted and 0x80000000 here, ready to join the source's colours.
      __m128i out0 = _mm_or_si128(_mm_and_si128(s0, colours), _mm_unpacklo_epi16(zero, shifted));
      __m128i out1 = _mm_or_si128(_mm_and_si128(s1, colours), _mm_unpackhi_epi16(zero, shifted));
      if (flags != nullptr) {
        __m128i keepLow, keepHigh;
        KeptMasks(flags + i, keepLow, keepHigh);
        out0 = Select(keepLow, s0, out0);
        out1 = Select(keepHigh, s1, out1);
      }
      Store(destination + i, out0);
      Store(destination + i + 4, out1);
    }
  }
  // As in the RGB form, this does the line's end, or all of it when the amount is beyond the
  // vector limit.
  if (i < n)
    ScalarNoiseLines::AlphaNoiseLine(source + i, destination + i, n - i, values + i, amount, offset,
                                     subtract, flags != nullptr ? flags + i : nullptr);
}

}  // namespace NoiseLines
