// The pixel noise renderer: against a renderer written here straight from
// its definition (one rand at a time, rows in a shuffled order), against
// values worked from the generator, and through refused memory. The line
// makers' vector forms against their one-pixel forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "BankQueue.h"
#include "FilterTestSupport.h"
#include "PixelChooser.h"
#include "PixelNoise.h"
#include "RandomSequences.h"
#include "URandom.h"

namespace {

// The form picks the constructor in Make and the render operation in RenderForm, and tells
// Reference how many seed tables a row has.
enum Form { kRGB, kAlpha, kInk };

// One set of settings for all three constructors; Make passes on the fields its form needs and
// ignores the rest. The defaults are a full-density, clipped RGB render with amounts 100 and seed
// 0, so a test sets just what it is about.
struct Args {
  Form form = kRGB;
  float density = 1.0f;
  float red = 100.0f, green = 100.0f, blue = 100.0f;
  bool locked = false, clip = true;
  float alphaAmount = 50.0f, alphaOffset = 0.0f;
  NoiseMode mode = kNoiseAdd;
  Pix32 ink = Pix32(255, 255, 255, 255);
  bool useInk = false;
  const PixWorld* inkImage = nullptr;
  uint32_t minimum = 128, maximum = 256;
  PixelApplyMode apply = kApplyNone;
  uint32_t seed = 0;
  int32_t gridRows = 0, gridColumns = 0;  // 0: the destination's
  // Not owned, and null entries are allowed. The choosers must outlive the render.
  std::vector<PixelChooser*> choosers;
  NoisePixelChooserOption option = kNoiseChoosersLimitBoth;
  float jitter = 0.0f;
  // Seeds the jitter tables, as `seed` does the value tables.
  uint32_t second = 0;
};

// An image with no picture behind it: Make passes it when no ink image is set, and a test uses it
// as a source that covers nothing.
const PixWorld kNoImage;

// Builds the renderer for the chosen form. A grid size of 0 or less falls back to the
// destination's height or width, which makes the row and column steps 1.
std::unique_ptr<PixelNoise> Make(const Args& a, const PixWorld& src, const PixWorld& dst) {
  // The list points into the vector's own storage in a. An empty vector gives null with count 0,
  // and the cast is needed because data() of a const vector yields pointers that are const
  // themselves.
  PixelChooser** list =
      a.choosers.empty() ? nullptr : const_cast<PixelChooser**>(a.choosers.data());
  const int32_t count = int32_t(a.choosers.size());
  const int32_t rows = a.gridRows > 0 ? a.gridRows : dst.Height();
  const int32_t columns = a.gridColumns > 0 ? a.gridColumns : dst.Width();
  switch (a.form) {
    case kRGB:
      return std::make_unique<PixelNoise>(src, dst, a.density, a.red, a.green, a.blue, a.locked,
                                          a.clip, a.seed, rows, columns, list, count, a.option,
                                          a.jitter, a.second);
    case kAlpha:
      return std::make_unique<PixelNoise>(src, dst, a.density, a.alphaAmount, a.alphaOffset, a.mode,
                                          a.seed, rows, columns, list, count, a.option, a.jitter,
                                          a.second);
    case kInk:
      return std::make_unique<PixelNoise>(src, dst, a.density, a.ink, a.useInk,
                                          a.inkImage != nullptr ? *a.inkImage : kNoImage, a.minimum,
                                          a.maximum, a.apply, a.seed, rows, columns, list, count,
                                          a.option, a.jitter, a.second);
  }
  // Reached just for a value outside the enum. Render calls the result without a null test, so
  // every form needs its case above.
  return nullptr;
}

void RenderForm(PixelNoise& noise, Form form) {
  if (form == kRGB) noise.RenderRGB();
  if (form == kAlpha) noise.RenderAlpha();
  if (form == kInk) noise.RenderInk();
}

// Builds the renderer and runs it when it is ready; answers whether it was.
bool Render(const Args& a, const PixWorld& src, const PixWorld& dst) {
  std::unique_ptr<PixelNoise> noise = Make(a, src, dst);
  if (!noise->IsReady()) return false;
  RenderForm(*noise, a.form);
  return true;
}

// Works in 64 bits so that a sum too large for 32 bits is still held to its range: HeldTo(260, 0,
// 255) is 255 and HeldTo(-3, 0, 255) is 0.
int64_t HeldTo(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The renderer as its definition reads, one rand at a time, the rows in a
// shuffled order. Runs after the renderer under test was built (so the
// choosers' maps exist).
void Reference(const Args& a, const PixWorld& src, const PixWorld& dst, uint32_t order) {
  const int32_t w = dst.Width(), h = dst.Height();
  // The grid is at least as large as the image, so the steps worked out below are never 0 and each
  // row has its own seeds.
  const int32_t gridRows = std::max(a.gridRows, h), gridColumns = std::max(a.gridColumns, w);
  // RGB rows have a flag, a red, a green and a blue seed; alpha and ink rows have a flag and a
  // value seed. One row draws all its seeds before the next row does, so table k of row i gets
  // draw tables * i + k: the red seed of row 2 is draw 9, counted from 0.
  const int32_t tables = a.form == kRGB ? 4 : 2;
  std::vector<std::vector<uint32_t>> seeds(tables), jitters(tables);
  URandom::srand(a.seed);
  for (int32_t i = 0; i < gridRows; ++i)
    for (int32_t k = 0; k < tables; ++k) seeds[k].push_back(uint32_t(URandom::rand()));
  // The jitter seeds have the same layout but come from a second stream, so the value seeds do not
  // depend on a.second.
  URandom::srand(a.second);
  for (int32_t i = 0; i < gridRows; ++i)
    for (int32_t k = 0; k < tables; ++k) jitters[k].push_back(uint32_t(URandom::rand()));

  // Null choosers and those that select everything drop out here. A set of two can thus leave one
  // active, whose weight is then used as it is and not as a product.
  std::vector<PixelChooser*> active;
  for (PixelChooser* c : a.choosers)
    if (c != nullptr && !c->allSelected) active.push_back(c);
  const bool any = !active.empty();
  // Option 0 lets the choosers limit both which pixels get noise and how strong it is, option 1
  // just the strength, option 2 just the pixels, and 3 neither.
  const bool flagBy = any && (a.option == 0 || a.option == 2);
  const bool scaleBy = any && (a.option == 0 || a.option == 1);
  // A pixel gets noise when its draw reaches the threshold. Density 0.5 gives 16384, half of
  // 32768; density 1 gives 0, which every draw reaches.
  const int32_t threshold = int32_t((1.0 - double(a.density)) * 32768.0);
  // Jitter is kept in whole hundredths: 12.5 becomes 1250. Amounts and offsets below are cut to
  // whole numbers too, so an amount of 0.4 counts as 0.
  const int32_t jitter = int32_t(a.jitter * 100.0f);
  const int32_t red = int32_t(a.red), green = int32_t(a.green), blue = int32_t(a.blue);
  const int32_t alphaAmount = int32_t(a.alphaAmount), alphaOffset = int32_t(a.alphaOffset);
  int32_t minimum = int32_t(a.minimum), maximum = int32_t(a.maximum);
  // With minimum 200 and maximum 100 the span is 0 and the minimum drops to 100, so every opacity
  // is the maximum.
  const int32_t span = std::max(maximum - minimum, 0);
  minimum = std::min(minimum, maximum);

  bool nothing = a.form == kRGB     ? red == 0 && green == 0 && blue == 0
                 : a.form == kAlpha ? alphaAmount == 0 && alphaOffset == 0
                                    : maximum == 0;
  // This looks at the whole list and not at the active choosers. A single chooser of mode 99 makes
  // the result a plain copy under every option, even where the choosers would limit just the
  // strength.
  for (PixelChooser* c : a.choosers)
    if (c != nullptr && c->mode == 99) nothing = true;
  if (a.density == 0.0f || nothing) {
    CopyInto(dst, src);
    return;
  }
  // Leaves the destination untouched. The test for nothing to add comes first, so density 0 with
  // such a mode still copies the source.
  if (a.form == kAlpha && a.mode > 2) return;
  // Whole steps, with the remainder dropped: 88 grid columns over 29 pixels give a step of 3.
  const int32_t rowStep = gridRows / h, columnStep = gridColumns / w;

  // One row of values: pixel i gets draw i * columnStep after the seed. Signed values are shifted
  // down by 16383, so a draw of 16383 means no change. Each call seeds the generator anew, so the
  // order in which sequences are asked for does not matter.
  auto sequence = [&](uint32_t seed, uint32_t jitterSeed, bool isSigned) {
    std::vector<int32_t> v(w);
    URandom::srand(seed);
    for (int32_t i = 0; i < w; ++i) {
      v[i] = URandom::rand() - (isSigned ? 16383 : 0);
      // Spends the draws of the grid columns that the smaller image skips, so pixel i lines up
      // with column i * columnStep of the full pattern.
      for (int32_t k = 1; k < columnStep; ++k) URandom::rand();
    }
    // Jitter walks a second stream with the same column step and moves each value. With jitter
    // 1250 a draw of 20479 gives (4096 * 1250) >> 12 = 1250. The sum is held to the range, so it
    // cannot wrap.
    if (jitter != 0) {
      URandom::srand(jitterSeed);
      for (int32_t i = 0; i < w; ++i) {
        const int64_t d = ((int64_t(URandom::rand()) - 16383) * jitter) >> 12;
        v[i] = int32_t(isSigned ? HeldTo(v[i] + d, -16383, 16383) : HeldTo(v[i] + d, 0, 32767));
        for (int32_t k = 1; k < columnStep; ++k) URandom::rand();
      }
    }
    return v;
  };

  // Rows are visited in an order shuffled from `order`. Each row takes its seeds from the tables
  // by its own number, so the order must not change a byte of the result.
  std::vector<int32_t> rows(h);
  for (int32_t r = 0; r < h; ++r) rows[r] = r;
  Lcg g{order};
  for (int32_t r = h - 1; r > 0; --r) std::swap(rows[r], rows[g.Next() % uint32_t(r + 1)]);

  for (int32_t r : rows) {
    // The seeds come from the grid row, not the image row: with a row step of 3, image row 4 uses
    // seeds 12.
    const int32_t s = r * rowStep;
    // At density 1 with no chooser limiting the pixels the flag draws are skipped and all flags
    // stay 1. The other sequences seed themselves, so skipping this one does not shift them.
    const bool useFlags = a.density < 1.0f || flagBy;
    std::vector<uint8_t> flags(w, 1);
    if (useFlags) {
      const std::vector<int32_t> v = sequence(seeds[0][s], jitters[0][s], false);
      // 256 is full weight. Two choosers multiply, so weights 128 and 64 give (128 * 64) >> 8 =
      // 32.
      std::vector<int32_t> weight(w, 256);
      if (flagBy) {
        std::vector<int32_t> wa(w), wb(w);
        if (active.size() == 1) {
          active[0]->MakeLineBlends(r, weight.data(), false);
        } else {
          active[0]->MakeLineBlends(r, wa.data(), false);
          active[1]->MakeLineBlends(r, wb.data(), false);
          for (int32_t i = 0; i < w; ++i) weight[i] = (wa[i] * wb[i]) >> 8;
        }
      }
      for (int32_t i = 0; i < w; ++i) {
        // The draw is scaled by the weight before it meets the threshold, without dividing: at
        // threshold 16384 and weight 192 a draw must reach 21846. Weight 0 needs its own test,
        // because at density 1 the threshold is 0 and 0 >= 0 would let the pixel through.
        flags[i] = flagBy
                       ? (weight[i] != 0 && int64_t(v[i]) * weight[i] >= int64_t(threshold) * 256)
                       : v[i] >= threshold;
      }
    }
    // Each active chooser scales the values in place, one after the other, so two choosers
    // compound. Without a strength limit the values stay as drawn.
    auto scale = [&](std::vector<int32_t>& v) {
      if (scaleBy)
        for (PixelChooser* c : active) c->ScaleArrayFromMap(v.data(), r);
    };
    const Pix32* sp = src.RowAddress(r);
    Pix32* dp = dst.RowAddress(r);
    if (a.form == kRGB) {
      std::vector<int32_t> rv = sequence(seeds[1][s], jitters[1][s], true);
      scale(rv);
      // With locked channels green and blue reuse red's values, copied after scaling so that the
      // choosers act once. Unlocked, they are replaced by draws from their own seeds.
      std::vector<int32_t> gv = rv, bv = rv;
      if (!a.locked) {
        gv = sequence(seeds[2][s], jitters[2][s], true);
        scale(gv);
        bv = sequence(seeds[3][s], jitters[3][s], true);
        scale(bv);
      }
      // A value of 16384 stands for the whole amount. The shift rounds toward minus infinity, so
      // 100 times -1639 gives -11 and not -10. Without clip just the low eight bits are kept: 250
      // + 10 becomes 4.
      auto channel = [&](int32_t c, int32_t amount, int32_t v) {
        const int64_t x = c + ((int64_t(amount) * v) >> 14);
        return uint8_t(a.clip ? HeldTo(x, 0, 255) : (x & 255));
      };
      for (int32_t i = 0; i < w; ++i) {
        Pix32 p = sp[i];
        if (flags[i]) {
          p.red = channel(p.red, red, rv[i]);
          p.green = channel(p.green, green, gv[i]);
          p.blue = channel(p.blue, blue, bv[i]);
        }
        dp[i] = p;
      }
    } else if (a.form == kAlpha) {
      // Just mode 2 uses signed values; the others draw from 0 up, so their noise goes one way.
      // Such a draw can exceed 16384, so a change can near twice the amount: (32767 * 50) >> 14 =
      // 99.
      std::vector<int32_t> v = sequence(seeds[1][s], jitters[1][s], a.mode == 2);
      scale(v);
      for (int32_t i = 0; i < w; ++i) {
        Pix32 p = sp[i];
        if (flags[i]) {
          // The sign is turned before the shift, which affects the rounding: 1639 at amount 100
          // adds 10 but subtracts 11.
          const int64_t value = a.mode == 0 ? -int64_t(v[i]) : int64_t(v[i]);
          // The offset is added after the noise is worked out. It is not turned round when
          // subtracting, nor scaled by the choosers.
          p.alpha = uint8_t(HeldTo(p.alpha + ((value * alphaAmount) >> 14) + alphaOffset, 0, 255));
        }
        dp[i] = p;
      }
    } else {
      // With a single opacity and no chooser scaling the row needs no draws and uses the maximum
      // as one weight.
      const bool perPixel = maximum > minimum || scaleBy;
      std::vector<int32_t> weights(w, maximum);
      if (perPixel) {
        weights = sequence(seeds[1][s], jitters[1][s], false);
        // Spreads a draw over the span without reaching the maximum: for 128 to 256 the top draw
        // 32767 gives 128 + 127 = 255. The choosers scale the result afterwards, so a weight can
        // end up below the minimum.
        for (int32_t i = 0; i < w; ++i)
          weights[i] = minimum + int32_t((int64_t(weights[i]) * span) >> 15);
        scale(weights);
      }
      // The destination row first holds the ink itself, carrying the source's alpha, or the source
      // pixel where the flag is 0. The apply call below then works from the source row and this
      // one, so this loop has to come first.
      for (int32_t i = 0; i < w; ++i) {
        if (!flags[i]) {
          dp[i] = sp[i];
        } else {
          Pix32 p = a.useInk ? a.inkImage->RowAddress(r)[i] : a.ink;
          p.alpha = sp[i].alpha;
          dp[i] = p;
        }
      }
      // Null means that every pixel takes noise, and the overloads without a flag argument are
      // called.
      const uint8_t* f = useFlags ? flags.data() : nullptr;
      if (perPixel) {
        if (f)
          ScalarApply::ApplyPixelLine(sp, dp, w, weights.data(), a.apply, f);
        else
          ScalarApply::ApplyPixelLine(sp, dp, w, weights.data(), a.apply);
      } else {
        if (f)
          ScalarApply::ApplyPixelLine(sp, dp, w, maximum, a.apply, f);
        else
          ScalarApply::ApplyPixelLine(sp, dp, w, maximum, a.apply);
      }
    }
  }
}

// A grey picture with a little of everything: colours near both ends and
// alphas of every value.
void FillPicture(const PixWorld& w, uint32_t seed) {
  // Every fifth diagonal holds raw generator values. Elsewhere alpha is random, red runs from 100
  // to 163, and green and blue climb with x and y, wrapping past 255: green is 252 at x 28 and 5
  // at x 29.
  Lcg g{seed};
  for (int32_t y = 0; y < w.Height(); ++y)
    for (int32_t x = 0; x < w.Width(); ++x) {
      const uint32_t v = g.Next();
      w.RowAddress(y)[x] = (x + y) % 5 == 0 ? Pix32::FromValue(v)
                                            : Pix32(uint8_t(v >> 24), uint8_t(100 + (v >> 26)),
                                                    uint8_t(x * 9), uint8_t(y * 13));
    }
}

// The name appears just in failure messages; the settings are what is tested.
struct FormCase {
  const char* name;
  Args args;
};

// Ten cases: four RGB, three alpha, three ink. Each push copies the settings as they stand, so a
// change carries on into the later cases of the same form. MatchesItsDefinition counts on the ten.
std::vector<FormCase> Forms() {
  std::vector<FormCase> out;
  Args a;
  out.push_back({"rgb clip", a});
  a.clip = false;
  out.push_back({"rgb wrap", a});
  a.locked = true;
  a.red = 100;
  a.green = 37;
  a.blue = -60;
  out.push_back({"rgb locked wrap", a});
  a.clip = true;
  out.push_back({"rgb locked clip", a});
  Args al;
  al.form = kAlpha;
  for (NoiseMode m : {kNoiseSubtract, kNoiseAdd, kNoiseBothWays}) {
    al.mode = m;
    // Noise and offset pull in opposite directions in the two one-way modes, so a mix-up of their
    // signs would show.
    al.alphaOffset = m == kNoiseAdd ? -30.0f : 12.0f;
    out.push_back({"alpha", al});
  }
  Args in;
  in.form = kInk;
  in.ink = Pix32(7, 250, 40, 120);
  out.push_back({"ink spread", in});
  // Equal opacities without a strength limit take the path with one weight for the whole row.
  in.minimum = 90;
  in.maximum = 90;
  in.apply = kApplyMultiply;
  out.push_back({"ink one opacity, multiply", in});
  in.minimum = 200;
  in.maximum = 100;
  in.apply = kApplyAdd;
  out.push_back({"ink minimum above maximum, add", in});
  return out;
}

}  // namespace

// Every form, with no chooser, one or two (soft, hard, geometric, one that
// selects everything), every chooser option, densities, jitter and noise
// grids of a full-size and of smaller renders: the bytes of the renderer
// written from the definition.
TEST(PixelNoise, MatchesItsDefinition) {
  // 29 pixels are three blocks of eight and five left over, so both the block loop and the tail of
  // a line run.
  const int16_t width = 29, height = 17;
  PixWorld source(Box(width, height));
  FillPicture(source, 5);
  PixelChooser softRed(0, Settings(2, 60, 200, 40), source);
  PixelChooser hardLuma(0, Settings(1, 0, 120), source);
  PixelChooser ellipse(0, Region(10, 2, 9, 3, 8, 14), source);
  PixelChooser everything(0, Settings(0, 0, 0), source);
  const std::vector<std::vector<PixelChooser*>> chooserSets = {
      {}, {&softRed}, {&hardLuma}, {&everything, &ellipse}, {&softRed, &ellipse}};
  int32_t renders = 0;
  uint32_t order = 1;
  for (const FormCase& f : Forms()) {
    for (const auto& set : chooserSets) {
      // Without choosers the option changes nothing, so one pass is enough; with them all four are
      // run.
      for (int32_t option = 0; option < (set.empty() ? 1 : 4); ++option) {
        for (float density : {0.5f, 1.0f, 0.13f}) {
          for (float jitter : {0.0f, 12.5f}) {
            for (int32_t grid : {1, 3}) {
              Args a = f.args;
              a.choosers = set;
              a.option = NoisePixelChooserOption(option);
              a.density = density;
              a.jitter = jitter;
              a.seed = order * 7919u;
              a.second = order * 104729u;
              a.gridRows = height * grid;
              // Rows divide evenly, while columns have one to spare: 29 * 3 + 1 = 88 still gives a
              // step of 3.
              a.gridColumns = width * grid + 1;  // steps grid, grid
              PixWorld dest(Box(width, height));
              PixWorld expected(Box(width, height));
              // Both images start with the same bytes, so a pixel that just one of the two
              // renderers writes shows up as a difference.
              FillRandom(dest, 3);
              FillRandom(expected, 3);
              ASSERT_TRUE(Render(a, source, dest));
              // The increment also gives the next pass new seeds and a new row order.
              Reference(a, source, expected, ++order);
              ASSERT_EQ(Pixels(dest), Pixels(expected))
                  << f.name << " choosers " << set.size() << " option " << option << " density "
                  << density << " jitter " << jitter << " grid " << grid;
              ++renders;
            }
          }
        }
      }
    }
  }
  // Ten forms, one pass without choosers plus four sets with four options, three densities, two
  // jitters and two grids: 2040 renders. A loop that ended early would fail here.
  EXPECT_EQ(renders, 10 * (1 + 4 * 4) * 3 * 2 * 2);
}

// Reads the renderer's fields straight after construction, with no render. For the first settings:
// 12 grid rows over 6 give step 2, 31 columns over 10 give step 3, and jitter 0.5 becomes 50.
TEST(PixelNoise, SettingsWorkedOutByTheConstructor) {
  PixWorld source(Box(10, 6)), dest(Box(10, 6));
  Args a;
  a.density = 0.5f;
  a.jitter = 0.5f;
  a.gridRows = 12;
  a.gridColumns = 31;
  std::unique_ptr<PixelNoise> n = Make(a, source, dest);
  EXPECT_EQ(n->densityThreshold, 16384);
  EXPECT_EQ(n->jitter, 50);
  EXPECT_EQ(n->rowStep, 2);
  EXPECT_EQ(n->columnStep, 3);
  // The RGB form gets an opaque black ink and no value table; its own tables are there, jitter
  // seeds included.
  EXPECT_EQ(n->inkColour, Pix32(255, 0, 0, 0));
  EXPECT_EQ(n->valueSeeds, nullptr);
  EXPECT_NE(n->blueJitterSeeds, nullptr);
  a.density = 1.0f;
  a.form = kInk;
  a.minimum = 84;
  a.maximum = 256;
  n = Make(a, source, dest);
  EXPECT_EQ(n->densityThreshold, 0);
  // 256 - 84. At density 1 the threshold is 0, and the ink form has a value table in place of the
  // colour ones.
  EXPECT_EQ(n->opacitySpan, 172);
  EXPECT_EQ(n->minimumOpacity, 84);
  EXPECT_EQ(n->redSeeds, nullptr);
  EXPECT_NE(n->valueJitterSeeds, nullptr);
  a.minimum = 200;
  a.maximum = 100;
  n = Make(a, source, dest);
  EXPECT_EQ(n->opacitySpan, 0);
  EXPECT_EQ(n->minimumOpacity, 100);
  EXPECT_EQ(n->maximumOpacity, 100);
  // A grid smaller than the image is the image's.
  a.gridRows = 3;
  a.gridColumns = 1;
  n = Make(a, source, dest);
  EXPECT_EQ(n->gridRows, 6);
  EXPECT_EQ(n->gridColumns, 10);
  EXPECT_EQ(n->rowStep, 1);
  EXPECT_EQ(n->columnStep, 1);
}

// Seed 0, density 1, clip, amounts 100, no chooser, no jitter: the red
// change of pixel i in row r is (100 x v) >> 14, v the i-th value of the
// signed sequence seeded with red seeds[r], the second of the four seeds
// row r draws from seed 0.
TEST(PixelNoise, RedChangeFromTheRowsRedSeed) {
  const int16_t width = 200, height = 9;
  PixWorld source(Box(width, height)), dest(Box(width, height));
  // Starting from 128, a change of at most 100 either way stays within 28 to 228, so clip never
  // acts and the sums below are exact.
  FillWith(source, Pix32(255, 128, 128, 128));
  Args a;
  std::unique_ptr<PixelNoise> noise = Make(a, source, dest);
  ASSERT_TRUE(noise->IsReady());
  noise->RenderRGB();
  // Replays the constructor's seed draws: four for each row, so row 2's red seed is drawn[9].
  URandom::srand(0);
  std::vector<int32_t> drawn;
  for (int32_t i = 0; i < 4 * height; ++i) drawn.push_back(URandom::rand());
  std::vector<int32_t> v(width);
  for (int32_t r = 0; r < height; ++r) {
    EXPECT_EQ(noise->redSeeds[r], drawn[4 * r + 1]);
    SignedRandomNumberSequence(v.data(), uint32_t(drawn[4 * r + 1]), width, 1, 0, 0);
    for (int32_t i = 0; i < width; ++i) {
      const int32_t change = (100 * v[i]) >> 14;
      ASSERT_GE(change, -100);
      ASSERT_LE(change, 100);
      ASSERT_EQ(At(dest, i, r).red, 128 + change) << r << " " << i;
      ASSERT_EQ(At(dest, i, r).alpha, 255);
    }
  }
  // The same image again, whatever the thread's generator did in between,
  // and on a pool worker.
  const std::vector<Pix32> first = Pixels(dest);
  URandom::srand(4711);
  for (int32_t i = 0; i < 99; ++i) URandom::rand();
  FillRandom(dest, 1);
  ASSERT_TRUE(Render(a, source, dest));
  EXPECT_EQ(Pixels(dest), first);

  // The job holds bare pointers to locals of this test, so the wait below must finish before they
  // go away and before `other` is read.
  struct RenderJob : Job {
    const Args* args;
    const PixWorld* src;
    const PixWorld* dst;
    void Process() override { Render(*args, *src, *dst); }
  } job;
  PixWorld other(Box(width, height));
  job.args = &a;
  job.src = &source;
  job.dst = &other;
  TestHost host;
  host.SetWorkers(1);
  host.GetBankQueue()->SubmitJob(&job);
  host.GetBankQueue()->WaitForAllJobsDone(1);
  EXPECT_EQ(Pixels(other), first);
}

// Red starts at 250, so a change of +10 gives 260, which wraps to 4.
TEST(PixelNoise, WithoutClipAChannelWraps) {
  const int16_t width = 720, height = 8;
  PixWorld source(Box(width, height)), dest(Box(width, height));
  FillWith(source, Pix32(255, 250, 128, 128));
  Args a;
  a.clip = false;
  a.seed = 3;
  ASSERT_TRUE(Render(a, source, dest));
  // This second renderer is never run. It is built from the same settings to read the red seeds,
  // which match those of the first.
  std::unique_ptr<PixelNoise> noise = Make(a, source, dest);
  std::vector<int32_t> v(width);
  int32_t plusTen = 0;
  for (int32_t r = 0; r < height; ++r) {
    SignedRandomNumberSequence(v.data(), uint32_t(noise->redSeeds[r]), width, 1, 0, 0);
    for (int32_t i = 0; i < width; ++i) {
      const int32_t change = (100 * v[i]) >> 14;
      if (change == 10) {
        ++plusTen;
        ASSERT_EQ(At(dest, i, r).red, 4);
      }
      ASSERT_EQ(At(dest, i, r).red, (250 + change) & 255);
    }
  }
  // Makes sure that the worked case of +10 turned up at least once.
  EXPECT_GT(plusTen, 0);
}

TEST(PixelNoise, InkOpacities) {
  const int16_t width = 300, height = 12;
  PixWorld source(Box(width, height)), dest(Box(width, height));
  FillWith(source, Pix32(200, 0, 0, 0));
  Args a;
  a.form = kInk;
  a.ink = Pix32(0, 255, 255, 255);
  // Minimum 128, maximum 256: weights 128..255, so white over black by the
  // weight gives (255 x w) >> 8 = 127..254; the ink keeps the source alpha.
  ASSERT_TRUE(Render(a, source, dest));
  // The bounds in the loop would also hold for a single constant weight; the lowest and highest
  // values show that the whole spread is used.
  int32_t lowest = 255, highest = 0;
  for (const Pix32& p : Pixels(dest)) {
    ASSERT_GE(p.red, 127);
    ASSERT_LE(p.red, 254);
    ASSERT_EQ(p.blue, p.red);
    ASSERT_EQ(p.alpha, 200);
    lowest = std::min<int32_t>(lowest, p.red);
    highest = std::max<int32_t>(highest, p.red);
  }
  EXPECT_LE(lowest, 128);
  EXPECT_GE(highest, 253);
  // Equal opacities: every noised pixel 100.
  a.minimum = 100;
  a.maximum = 100;
  ASSERT_TRUE(Render(a, source, dest));
  // Weight 100 over black gives 25500 >> 8 = 99.
  for (const Pix32& p : Pixels(dest)) ASSERT_EQ(p.red, (255 * 100) >> 8);
  // A minimum above the maximum: every noised pixel the maximum ...
  a.minimum = 240;
  ASSERT_TRUE(Render(a, source, dest));
  for (const Pix32& p : Pixels(dest)) ASSERT_EQ(p.red, (255 * 100) >> 8);
  // ... scaled by the chooser as usual.
  PixWorld ramp(Box(width, height));
  // Red climbs from 0 at x 0 to 255 at x 299, so the chooser, which reads this image, meets the
  // whole range of reds across a row.
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      ramp.RowAddress(y)[x] = Pix32(200, uint8_t(x * 255 / 299), 0, 0);
  PixelChooser soft(0, Settings(2, 50, 255, 80), ramp);
  a.choosers = {&soft};
  a.option = kNoiseChoosersLimitStrength;
  ASSERT_TRUE(Render(a, ramp, dest));
  std::vector<int32_t> weights(width);
  for (int32_t y = 0; y < height; ++y) {
    soft.MakeLineBlends(y, weights.data(), false);
    for (int32_t x = 0; x < width; ++x) {
      // The chooser scales the opacity, not the colour: weight 128 gives (100 * 128) >> 8 = 50,
      // and green over 0 becomes (255 * 50) >> 8 = 49.
      const int32_t w = (100 * weights[x]) >> 8;
      const Pix32 s = ramp.RowAddress(y)[x];
      ASSERT_EQ(At(dest, x, y).green, (255 * w) >> 8) << x;
      ASSERT_EQ(At(dest, x, y).red, s.red + (((255 - s.red) * w) >> 8)) << x;
    }
  }
}

// Subtracting may never raise an alpha and adding may never lower one, and neither may touch the
// colours, which are the low 24 bits of the value.
TEST(PixelNoise, AlphaDirections) {
  const int16_t width = 64, height = 20;
  PixWorld source(Box(width, height)), dest(Box(width, height));
  FillRandom(source, 8);
  Args a;
  a.form = kAlpha;
  a.alphaAmount = 100;
  a.density = 0.7f;
  a.mode = kNoiseSubtract;
  ASSERT_TRUE(Render(a, source, dest));
  int32_t fell = 0, rose = 0;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const Pix32 s = At(source, x, y), d = At(dest, x, y);
      ASSERT_LE(d.alpha, s.alpha);
      fell += d.alpha < s.alpha;
      ASSERT_EQ(d.Value() & 0xFFFFFF, s.Value() & 0xFFFFFF);
    }
  a.mode = kNoiseAdd;
  ASSERT_TRUE(Render(a, source, dest));
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      ASSERT_GE(At(dest, x, y).alpha, At(source, x, y).alpha);
      rose += At(dest, x, y).alpha > At(source, x, y).alpha;
    }
  // Density 0.7 noises about 70 in 100 pixels, but an alpha already at 0 or 255, or a change that
  // rounds to 0, does not move, so the bound is half.
  EXPECT_GT(fell, width * height / 2);
  EXPECT_GT(rose, width * height / 2);
  // Offset 255 and amount 0: every noised pixel opaque.
  a.alphaAmount = 0;
  a.alphaOffset = 255;
  a.density = 1.0f;
  ASSERT_TRUE(Render(a, source, dest));
  for (const Pix32& p : Pixels(dest)) ASSERT_EQ(p.alpha, 255);
  // A noise mode above 2 writes no row.
  for (int32_t m : {3, 200}) {
    // The renderer still reports ready for such a mode; the render operation is what leaves the
    // rows alone.
    a.mode = NoiseMode(m);
    FillRandom(dest, 77);
    const std::vector<Pix32> before = Pixels(dest);
    ASSERT_TRUE(Render(a, source, dest));
    EXPECT_EQ(Pixels(dest), before) << m;
  }
}

// A chooser whose weight is 0 at a pixel: with options 0 and 2 the pixel
// keeps its source value; with option 1 its values are scaled to 0, so a
// colour keeps its value and an alpha still gets the offset.
TEST(PixelNoise, ChooserWeightZero) {
  const int16_t width = 40, height = 10;
  PixWorld source(Box(width, height)), dest(Box(width, height));
  // Alpha runs from 100 to 109, so an offset of 40 cannot reach 255, and the sum checked below is
  // exact.
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      source.RowAddress(y)[x] = Pix32(uint8_t(100 + y), x < 20 ? 0 : 255, 128, 128);
  PixelChooser left(0, Settings(2, 0, 100), source);  // red up to 100: the left half
  for (int32_t option = 0; option < 4; ++option) {
    for (Form form : {kRGB, kAlpha}) {
      // Density stays at 1, so the threshold is 0. A pixel of weight 0 is then kept out by the
      // test of the weight itself, not by its draw.
      Args a;
      a.form = form;
      a.alphaOffset = 40;
      a.choosers = {&left};
      a.option = NoisePixelChooserOption(option);
      ASSERT_TRUE(Render(a, source, dest));
      int32_t changedLeft = 0;
      for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
          const Pix32 s = At(source, x, y), d = At(dest, x, y);
          if (x < 20) {
            changedLeft += d != s;
          } else if (option == 3) {
            // Neither limit: the right half gets noise too.
          } else if (form == kAlpha && option == 1) {
            // Strength 0 removes the noise but not the offset: 100 + 40 = 140 in the first row.
            ASSERT_EQ(d, Pix32(uint8_t(s.alpha + 40), s.red, s.green, s.blue));
          } else {
            ASSERT_EQ(d, s) << option << " " << x;
          }
        }
      EXPECT_GT(changedLeft, 100) << option;
    }
  }
}

// Four ways for each form to have nothing to add: density 0, a chooser of mode 99, one that ends
// up as mode 99 beside a null entry, and all amounts 0. Each must write a full copy of the source,
// not skip the render.
TEST(PixelNoise, NothingToAddCopiesTheSource) {
  const int16_t width = 33, height = 7;
  PixWorld source(Box(width, height)), dest(Box(width, height));
  FillRandom(source, 21);
  PixelChooser nothing(0, Settings(99, 0, 0), source);
  PixelChooser empty(0, Settings(2, 100, 50), source);  // low above high: mode 99
  ASSERT_EQ(empty.mode, 99);
  std::vector<Args> cases;
  for (Form form : {kRGB, kAlpha, kInk}) {
    Args a;
    a.form = form;
    a.density = 0.0f;
    cases.push_back(a);
    a.density = 0.5f;
    a.choosers = {&nothing};
    cases.push_back(a);
    a.choosers = {nullptr, &empty};
    a.option = kNoiseChoosersLimitStrength;
    cases.push_back(a);
    a.choosers = {};
    a.red = a.green = a.blue = 0;
    a.alphaAmount = 0;
    a.alphaOffset = 0;
    a.minimum = 0;
    a.maximum = 0;
    cases.push_back(a);
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    // Random bytes first, so that the match with the source can come just from the copy.
    FillRandom(dest, 99);
    ASSERT_TRUE(Render(cases[i], source, dest));
    EXPECT_EQ(Pixels(dest), Pixels(source)) << i;
  }
  // Amounts 0 alone are not nothing for the alpha form with an offset, nor
  // the RGB form with one amount.
  Args a;
  a.red = 0;
  a.green = 0;
  // An amount of 1 is enough: the shift turns every negative value into a change of -1.
  a.blue = 1;
  FillRandom(dest, 99);
  ASSERT_TRUE(Render(a, source, dest));
  EXPECT_NE(Pixels(dest), Pixels(source));
}

// Row step 2 and column step 2: destination pixel (r, i) gets the flag and
// the change of pixel (2r, 2i) of the full-size render.
TEST(PixelNoise, SmallerRenderSamplesTheFullSizePattern) {
  const int16_t width = 37, height = 15;
  PixWorld fullSource(Box(2 * width, 2 * height)), fullDest(Box(2 * width, 2 * height));
  FillPicture(fullSource, 41);
  PixWorld source(Box(width, height)), dest(Box(width, height));
  // The small source holds every second pixel of every second row, so equal noise on both gives
  // equal results.
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) source.RowAddress(y)[x] = At(fullSource, 2 * x, 2 * y);
  for (const FormCase& f : Forms()) {
    for (float jitter : {0.0f, 3.0f}) {
      Args a = f.args;
      a.density = 0.5f;
      a.jitter = jitter;
      a.seed = 5;
      a.second = 6;
      ASSERT_TRUE(Render(a, fullSource, fullDest));
      // Set after the full-size render, which used its own size as the grid. The small one now has
      // the same grid and steps of 2.
      a.gridRows = 2 * height;
      a.gridColumns = 2 * width;
      ASSERT_TRUE(Render(a, source, dest));
      int32_t noised = 0;
      for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
          ASSERT_EQ(At(dest, x, y), At(fullDest, 2 * x, 2 * y)) << f.name << " " << x << " " << y;
          noised += At(dest, x, y) != At(source, x, y);
        }
      // Two untouched pictures would match as well, so a good share of the pixels must have
      // changed.
      EXPECT_GT(noised, width * height / 4) << f.name;
    }
  }
}

// At density 0.5 about three pixels in four take noise in at least one of the two renders, so more
// than half should differ.
TEST(PixelNoise, SeedChangesThePattern) {
  const int16_t width = 50, height = 10;
  PixWorld source(Box(width, height)), a5(Box(width, height)), a6(Box(width, height));
  FillPicture(source, 2);
  Args a;
  a.density = 0.5f;
  a.seed = 5;
  ASSERT_TRUE(Render(a, source, a5));
  a.seed = 6;
  ASSERT_TRUE(Render(a, source, a6));
  int32_t differ = 0;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) differ += At(a5, x, y) != At(a6, x, y);
  EXPECT_GT(differ, width * height / 2);
}

// An image one pixel too narrow or one row too short is refused as a whole: the renderer is ready,
// yet not even the rows that would fit are written.
TEST(PixelNoise, ImagesThatDoNotCoverTheDestinationAreNotWalked) {
  PixWorld source(Box(20, 10)), narrow(Box(19, 10)), shallow(Box(20, 9)), dest(Box(20, 10));
  FillRandom(source, 1);
  FillRandom(narrow, 1);
  FillRandom(shallow, 1);
  for (const PixWorld* src : std::initializer_list<const PixWorld*>{&narrow, &shallow, &kNoImage}) {
    FillRandom(dest, 50);
    const std::vector<Pix32> before = Pixels(dest);
    Args a;
    ASSERT_TRUE(Render(a, *src, dest));
    EXPECT_EQ(Pixels(dest), before);
  }
  // An ink image must cover the destination too; the one that does gives
  // its pixels as the ink.
  Args ink;
  ink.form = kInk;
  ink.useInk = true;
  for (const PixWorld* image :
       std::initializer_list<const PixWorld*>{&narrow, &shallow, &kNoImage}) {
    ink.inkImage = image;
    FillRandom(dest, 50);
    const std::vector<Pix32> before = Pixels(dest);
    ASSERT_TRUE(Render(ink, source, dest));
    EXPECT_EQ(Pixels(dest), before);
  }
  // One pixel larger each way is enough to cover; the pixels past the destination are not used.
  PixWorld inkImage(Box(21, 11)), expected(Box(20, 10));
  FillRandom(inkImage, 17);
  ink.inkImage = &inkImage;
  ink.density = 0.6f;
  ASSERT_TRUE(Render(ink, source, dest));
  Reference(ink, source, expected, 3);
  EXPECT_EQ(Pixels(dest), Pixels(expected));
  // A render operation of another form writes nothing.
  Args rgb;
  std::unique_ptr<PixelNoise> n = Make(rgb, source, dest);
  FillRandom(dest, 50);
  const std::vector<Pix32> before = Pixels(dest);
  n->RenderAlpha();
  n->RenderInk();
  EXPECT_EQ(Pixels(dest), before);
}

// Each allocation fails in turn: a chooser map or a seed table leaves the
// renderer not ready with no table; a line buffer leaves the destination
// as it was; anything else gives the whole result. No alert is posted.
TEST(PixelNoise, RefusedMemory) {
  const int16_t width = 23, height = 9;
  PixWorld source(Box(width, height));
  FillPicture(source, 13);
  for (const FormCase& f : Forms()) {
    int32_t notReady = 0, unwritten = 0, whole = 0;
    PixWorld expected(Box(width, height));
    {
      // The choosers live just in this block. The passes below build new ones, whose maps have to
      // be allocated again and can be refused.
      PixelChooser c1(0, Settings(2, 60, 200, 40), source);
      PixelChooser c2(0, Region(10, 1, 6, 2, 4, 11), source);
      Args a = f.args;
      a.choosers = {&c1, &c2};
      a.density = 0.5f;
      a.jitter = 1.0f;
      ASSERT_TRUE(Render(a, source, expected));
    }
    // Lets `skip` allocations through and refuses the next. Forty passes go beyond the last
    // allocation of a render, so the later ones run with nothing refused.
    for (int32_t skip = 0; skip < 40; ++skip) {
      PixelChooser c1(0, Settings(2, 60, 200, 40), source);
      PixelChooser c2(0, Region(10, 1, 6, 2, 4, 11), source);
      Args a = f.args;
      a.choosers = {&c1, &c2};
      a.density = 0.5f;
      a.jitter = 1.0f;
      PixWorld dest(Box(width, height));
      FillRandom(dest, 4);
      const std::vector<Pix32> before = Pixels(dest);
      // Armed after the choosers, the images and the copy of the destination exist, so the count
      // starts with the renderer's construction. It stays armed through the render.
      StMemoryFaults faults(skip, 1, UMemoryFaults::kBlocks);
      std::unique_ptr<PixelNoise> noise = Make(a, source, dest);
      if (!noise->IsReady()) {
        ++notReady;
        EXPECT_EQ(noise->flagSeeds, nullptr);
        EXPECT_EQ(noise->flagJitterSeeds, nullptr);
        EXPECT_EQ(noise->redSeeds, nullptr);
        EXPECT_EQ(noise->valueSeeds, nullptr);
        EXPECT_EQ(UMemoryFaults::Pending(), 0);
        continue;
      }
      RenderForm(*noise, a.form);
      // Nothing pending on a ready renderer means that the refusal fell inside the render itself,
      // on a line buffer. If it is still pending, no allocation was refused and the result must be
      // whole.
      if (UMemoryFaults::Pending() == 0) {
        ++unwritten;
        EXPECT_EQ(Pixels(dest), before) << f.name << " " << skip;
      } else {
        ++whole;
        EXPECT_EQ(Pixels(dest), Pixels(expected)) << f.name << " " << skip;
      }
    }
    // Two maps of four blocks, the tables (eight or four), the line buffers.
    EXPECT_EQ(notReady, f.args.form == kRGB ? 16 : 12) << f.name;
    EXPECT_GE(unwritten, 4) << f.name;
    EXPECT_GT(whole, 0) << f.name;
  }
}

TEST(PixelNoise, GridOfASlot) {
  // The scale is the rendered width over the nominal one, and the grid is the image size divided
  // by it: 360 over 720 is 0.5, so 240 rows become 480. A scale that makes no sense, or a grid too
  // large, gives the image's own size.
  struct Case {
    float nominal;
    int32_t rendered, width, height;
    int32_t rows, columns;
  } cases[] = {
      {720.0f, 720, 720, 480, 480, 720},     // full size
      {720.0f, 360, 360, 240, 480, 720},     // half size: the full-size grid
      {720.0f, 1440, 1440, 960, 960, 1440},  // larger than nominal: scale 1
      {0.0f, 360, 360, 240, 240, 360},       // no nominal width
      {-720.0f, 360, 360, 240, 240, 360},    // a negative scale
      {720.0f, -360, 360, 240, 240, 360},   {720.0f, 0, 360, 240, 240, 360},  // a scale of 0
      {1.0e9f, 720, 720, 480, 480, 720},   // a grid far above 32767
      {720.0f, 240, 240, 160, 479, 719},   // a third: 240 / 720 is 0.33333334f
      {1000.0f, 720, 720, 481, 668, 999},  // 481 / 0.72f = 668.05, 720 / 0.72f = 999.99...
      {720.0f, 10, 720, 480, 480, 720},    // 34560 columns: above 32767
  };
  for (const Case& c : cases) {
    // Starting at -1 shows an output that was never written.
    int32_t rows = -1, columns = -1;
    NoiseGridSize(c.nominal, c.rendered, c.width, c.height, rows, columns);
    EXPECT_EQ(rows, c.rows) << c.nominal << " " << c.rendered;
    EXPECT_EQ(columns, c.columns) << c.nominal << " " << c.rendered;
  }
  int32_t rows = -1, columns = -1;
  // A nominal width that is not a number also falls back to the image's size.
  NoiseGridSize(std::numeric_limits<float>::quiet_NaN(), 360, 360, 240, rows, columns);
  EXPECT_EQ(rows, 240);
  EXPECT_EQ(columns, 360);
}

// The vector line makers give the one-pixel forms' bytes: every width
// around the eight-pixel blocks, amounts that take and that leave the vector
// path, values in and outside 16 bits, with and without flags and clip.
TEST(PixelNoise, VectorLinesMatchOnePixelLines) {
  Lcg g{77};
  // Blue draws from the first six amounts, so at most 8191 either way, while red and green may
  // also get the large ones.
  const int32_t amounts[] = {0, 1, 100, -100, 8191, -8191, 8192, -70000, INT32_MAX};
  const int32_t offsets[] = {0, 17, -255, 255, 40000, -40000, INT32_MAX, INT32_MIN};
  int32_t lines = 0;
  // Width 0 must write nothing, and 41 is five blocks of eight and one more pixel.
  for (int32_t n = 0; n <= 41; ++n) {
    std::vector<Pix32> src(n);
    std::vector<int32_t> r(n), gr(n), b(n);
    std::vector<uint8_t> flags(n);
    for (int32_t k = 0; k < 6; ++k) {
      for (int32_t i = 0; i < n; ++i) {
        src[i] = Pix32::FromValue(g.Next());
        // Passes 0 to 3 keep every value within 16 bits; from pass 4 about one in thirteen red and
        // green values lies outside.
        const bool wide = k >= 4 && g.Next() % 13 == 0;
        r[i] = wide ? int32_t(g.Next()) : int32_t(g.Next() % 32769) - 16384;
        gr[i] = wide ? 32768 : int32_t(g.Next() % 65536) - 32768;
        // Pass 5 puts the lowest 32-bit value in the middle of the line. Its negation does not fit
        // in 32 bits, which the subtracting alpha line has to cope with.
        b[i] = k == 5 && i == n / 2 ? INT32_MIN : int32_t(g.Next() % 32769) - 16384;
        // Flags run from 0 to 3, as any value but 0 means that the pixel takes noise.
        flags[i] = uint8_t(g.Next() % 3 == 0 ? 0 : g.Next() % 4);
      }
      for (bool useFlags : {false, true}) {
        const uint8_t* f = useFlags ? flags.data() : nullptr;
        for (bool clip : {false, true}) {
          const int32_t ra = amounts[g.Next() % 9], ga = amounts[g.Next() % 9],
                        ba = amounts[g.Next() % 6];
          // One pixel more than the line is long: a line maker that writes past its end changes
          // the last one and fails the comparison.
          std::vector<Pix32> fast(n + 1, Pix32(1, 2, 3, 4)), plain(n + 1, Pix32(1, 2, 3, 4));
          NoiseLines::RGBNoiseLine(src.data(), fast.data(), n, r.data(), gr.data(), b.data(), ra,
                                   ga, ba, clip, f);
          ScalarNoiseLines::RGBNoiseLine(src.data(), plain.data(), n, r.data(), gr.data(), b.data(),
                                         ra, ga, ba, clip, f);
          ASSERT_EQ(fast, plain) << n << " " << ra << " " << ga << " " << ba;
          ++lines;
        }
        for (bool subtract : {false, true}) {
          const int32_t amount = amounts[g.Next() % 9], offset = offsets[g.Next() % 8];
          // All three arrays serve as alpha values, so the wide ones and the lowest value reach
          // this line too.
          for (const std::vector<int32_t>* v : {&r, &gr, &b}) {
            std::vector<Pix32> fast(n + 1, Pix32(1, 2, 3, 4)), plain(n + 1, Pix32(1, 2, 3, 4));
            NoiseLines::AlphaNoiseLine(src.data(), fast.data(), n, v->data(), amount, offset,
                                       subtract, f);
            ScalarNoiseLines::AlphaNoiseLine(src.data(), plain.data(), n, v->data(), amount, offset,
                                             subtract, f);
            ASSERT_EQ(fast, plain) << n << " " << amount << " " << offset;
            ++lines;
          }
        }
      }
    }
  }
  // 42 widths, six passes, with and without flags, and for each two clip settings and two
  // directions over three arrays: 4032 lines.
  EXPECT_EQ(lines, 42 * 6 * 2 * (2 + 2 * 3));
}

// The one-pixel forms against values worked by hand.
TEST(PixelNoise, OnePixelLines) {
  const Pix32 s(200, 250, 10, 128);
  Pix32 d;
  const int32_t up = 1639 + 100;  // (100 x 1739) >> 14 = 10
  const int32_t down = -1639;     // (100 x -1639) >> 14 = -11 (toward minus infinity)
  // Red 250 + 10 wraps to 4, green 10 - 11 wraps to 255, and blue 128 + 10 is 138. With clip the
  // first two stop at 255 and 0.
  ScalarNoiseLines::RGBNoiseLine(&s, &d, 1, &up, &down, &up, 100, 100, 100, false, nullptr);
  EXPECT_EQ(d, Pix32(200, 4, 255, 138));
  ScalarNoiseLines::RGBNoiseLine(&s, &d, 1, &up, &down, &up, 100, 100, 100, true, nullptr);
  EXPECT_EQ(d, Pix32(200, 255, 0, 138));
  const uint8_t off = 0;
  // With flag 0 the source pixel must be written over the earlier result, not merely left out.
  ScalarNoiseLines::RGBNoiseLine(&s, &d, 1, &up, &down, &up, 100, 100, 100, true, &off);
  EXPECT_EQ(d, s);
  const int32_t v = 16384;  // (16384 x 50) >> 14 = 50
  ScalarNoiseLines::AlphaNoiseLine(&s, &d, 1, &v, 50, 3, false, nullptr);
  EXPECT_EQ(d, Pix32(253, 250, 10, 128));
  // The noise is turned round but the offset is not: 200 - 50 + 3 = 153. With offset 300 below,
  // the sum 450 is held to 255.
  ScalarNoiseLines::AlphaNoiseLine(&s, &d, 1, &v, 50, 3, true, nullptr);
  EXPECT_EQ(d, Pix32(153, 250, 10, 128));
  ScalarNoiseLines::AlphaNoiseLine(&s, &d, 1, &v, 50, 300, true, nullptr);
  EXPECT_EQ(d, Pix32(255, 250, 10, 128));
}
