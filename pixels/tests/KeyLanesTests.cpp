// The row forms of the background repair and the luminance key (each test
// once under every form of their tables) against the plain per-pixel forms,
// byte for byte: every alpha with every channel value, seeded frames of odd
// widths, rows with padding between them, bottom-up frames and their
// fields, rows flush against guarded memory, and the tolerances and keys at
// the edges.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <xmmintrin.h>
#include <limits>
#include <vector>

#include "GuardedMemory.h"
#include "KeyLanes.h"
#include "KeyPixels.h"
#include "LaneFormChecks.h"
#include "PaddedWorld.h"
#include "PixWorld.h"
#include "SeededNumbers.h"

namespace {

// Seeded pixels; alphas drawn from the list so that 0 and 255 come often.
void Fill(PaddedWorld& w, uint32_t seed) {
  static const uint8_t kAlphas[] = {0, 255, 1, 254, 128, 2};
  for (int32_t y = 0; y < w.world.Height(); ++y) {
    Pix32* row = w.world.RowAddress(y);
    for (int32_t x = 0; x < w.world.Width(); ++x) {
      uint32_t v = NextLcg(seed);
      if ((v >> 5) % 3 == 0) v = (v & 0x00FFFFFFu) | (uint32_t(kAlphas[(v >> 8) % 6]) << 24);
      row[x] = Pix32::FromValue(v);
    }
  }
}

// The world after the plain per-pixel form, applied to a copy of its bytes.
template <typename F>
std::vector<Pix32> Reference(const PaddedWorld& w, F perPixel) {
  std::vector<Pix32> out = w.pixels;
  for (int32_t y = 0; y < w.world.Height(); ++y)
    for (int32_t x = 0; x < w.world.Width(); ++x) perPixel(out[size_t(y) * size_t(w.stride) + size_t(x)]);
  return out;
}

bool Same(const std::vector<Pix32>& a, const std::vector<Pix32>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Pix32)) == 0;
}

const Pix32 kBackgrounds[] = {Pix32::Black, Pix32::White, Pix32(0, 40, 40, 40),
                              Pix32(7, 100, 1, 254), Pix32(0, 128, 255, 0)};

class KeyLanes : public LaneFormTest {};
VKX_EVERY_FORM_OF(kUnmixRows, KeyLanes);

}  // namespace

TEST(KeyLanes, BothTablesHaveTheSameForms) {
  for (LaneForm f : {LaneForm::kPlain, LaneForm::kSSE2, LaneForm::kAVX2})
    EXPECT_EQ(kUnmixRows.Has(f), kLuminanceKeyRows.Has(f));
  EXPECT_TRUE(kUnmixRows.Has(LaneForm::kAVX2));
}

TEST_P(KeyLanes, UnmixMatchesThePlainFormForEveryAlphaAndChannelValue) {
  // Row = alpha, column = channel value; the three channels see every value
  // in different columns.
  for (const Pix32& back : kBackgrounds) {
    PaddedWorld w(256, 256, 3);
    for (int32_t a = 0; a < 256; ++a)
      for (int32_t c = 0; c < 256; ++c)
        w.world.RowAddress(a)[c] = Pix32(uint8_t(a), uint8_t((c * 7) & 255), uint8_t(255 - c), uint8_t(c));
    const std::vector<Pix32> expected = Reference(w, [&](Pix32& p) { KeyPixels::Unmix(p, back); });
    w.world.PremultipliedAlpha(back);
    EXPECT_TRUE(Same(w.pixels, expected)) << int(back.red) << " " << int(back.green) << " " << int(back.blue);
  }
}

TEST_P(KeyLanes, UnmixMatchesThePlainFormOnSeededFramesOfOddWidths) {
  uint32_t seed = 11;
  for (int16_t width : {1, 2, 3, 4, 5, 7, 8, 9, 13, 31, 720, 721}) {
    for (const Pix32& back : kBackgrounds) {
      PaddedWorld w(width, 7, int16_t(width % 3));
      Fill(w, NextLcg(seed));
      const std::vector<Pix32> expected = Reference(w, [&](Pix32& p) { KeyPixels::Unmix(p, back); });
      w.world.PremultipliedAlpha(back);
      EXPECT_TRUE(Same(w.pixels, expected)) << width;
    }
  }
}

TEST_P(KeyLanes, UnmixKnownValues) {
  // Over black at alpha 64: c / 0.25098, truncated, held at 255.
  PaddedWorld w(5, 1, 0);
  const Pix32 in[] = {Pix32(64, 10, 20, 63), Pix32(64, 70, 65, 0), Pix32(0, 1, 2, 3),
                      Pix32(255, 1, 2, 3), Pix32(1, 0, 0, 2)};
  for (int32_t x = 0; x < 5; ++x) w.world.RowAddress(0)[x] = in[x];
  w.world.PremultipliedAlpha(Pix32::Black);
  EXPECT_EQ(w.pixels[0], Pix32(64, 39, 79, 251));
  EXPECT_EQ(w.pixels[1], Pix32(64, 255, 255, 0));
  EXPECT_EQ(w.pixels[2], Pix32(0, 1, 2, 3));
  EXPECT_EQ(w.pixels[3], Pix32(255, 1, 2, 3));
  EXPECT_EQ(w.pixels[4], Pix32(1, 0, 0, 255));  // 2 x 255
}

TEST_P(KeyLanes, LuminanceKeyMatchesThePlainFormForEveryColour) {
  // Every colour once, for keys black, white and grey at three tolerances.
  struct Case {
    Pix32 key;
    float tolerance;
    uint8_t invert;
  } cases[] = {{Pix32::Black, 27.8f, 0}, {Pix32::White, 50.0f, 1}, {Pix32(0, 90, 120, 30), 20.0f, 0}};
  PaddedWorld w(256, 256, 1);
  for (const Case& k : cases) {
    const float t = k.tolerance * 0.01f * 255.0f;
    const float keyLength = std::sqrt(float(int32_t(k.key.red) * k.key.red +
                                            int32_t(k.key.green) * k.key.green +
                                            int32_t(k.key.blue) * k.key.blue));
    int32_t wrong = 0, keyed = 0;
    for (int32_t blue = 0; blue < 256; ++blue) {
      for (int32_t y = 0; y < 256; ++y)
        for (int32_t x = 0; x < 256; ++x)
          w.world.RowAddress(y)[x] = Pix32(uint8_t(x ^ y), uint8_t(y), uint8_t(x), uint8_t(blue));
      const std::vector<Pix32> expected = Reference(
          w, [&](Pix32& p) { p.alpha = KeyPixels::LuminanceAlpha(p, keyLength, t, k.invert); });
      w.world.LuminanceKey(k.key, k.tolerance, k.invert);
      for (size_t i = 0; i < w.pixels.size(); ++i) {
        wrong += w.pixels[i].Value() != expected[i].Value() ? 1 : 0;
        keyed += expected[i].alpha == 0 ? 1 : 0;
      }
    }
    EXPECT_EQ(wrong, 0) << k.tolerance;
    EXPECT_GT(keyed, 0);  // both answers occur
    EXPECT_LT(keyed, 256 * 256 * 256);
  }
}

TEST_P(KeyLanes, LuminanceKeyMatchesThePlainFormAtEdgeTolerancesAndOddWidths) {
  const float kTolerances[] = {0.0f, -3.0f, 1.0f, 27.7f, 100.0f, 1e30f,
                               std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN()};
  uint32_t seed = 5;
  for (int16_t width : {1, 3, 4, 6, 9, 17, 722}) {
    for (float tolerance : kTolerances) {
      for (uint8_t invert : {uint8_t(0), uint8_t(1), uint8_t(200)}) {
        const Pix32 key = Pix32::FromValue(NextLcg(seed));
        PaddedWorld w(width, 5, 2);
        Fill(w, NextLcg(seed));
        const float t = tolerance * 0.01f * 255.0f;
        const float keyLength = std::sqrt(float(int32_t(key.red) * key.red +
                                                int32_t(key.green) * key.green +
                                                int32_t(key.blue) * key.blue));
        const std::vector<Pix32> expected = Reference(
            w, [&](Pix32& p) { p.alpha = KeyPixels::LuminanceAlpha(p, keyLength, t, invert); });
        w.world.LuminanceKey(key, tolerance, invert);
        EXPECT_TRUE(Same(w.pixels, expected)) << width << " " << tolerance << " " << int(invert);
      }
    }
  }
}

TEST_P(KeyLanes, UnmixRaisesNoFloatingPointFault) {
  // A host may unmask the floating-point faults: transparent pixels next to
  // partly transparent ones in the same four lanes must not divide by 0.
  PaddedWorld w(8, 1, 0);
  const Pix32 in[] = {Pix32(0, 10, 20, 30), Pix32(100, 10, 20, 30), Pix32(0, 0, 0, 0),
                      Pix32(255, 1, 1, 1), Pix32(1, 0, 0, 0), Pix32(0, 255, 255, 255),
                      Pix32(0, 0, 0, 0), Pix32(7, 7, 7, 7)};
  for (int32_t x = 0; x < 8; ++x) w.world.RowAddress(0)[x] = in[x];
  const std::vector<Pix32> expected =
      Reference(w, [&](Pix32& p) { KeyPixels::Unmix(p, Pix32(0, 40, 40, 40)); });
  const unsigned int saved = _mm_getcsr();
  _mm_setcsr(saved & ~unsigned(_MM_MASK_DIV_ZERO | _MM_MASK_INVALID | _MM_MASK_OVERFLOW));
  w.world.PremultipliedAlpha(Pix32(0, 40, 40, 40));
  _mm_setcsr(saved);
  EXPECT_TRUE(Same(w.pixels, expected));
}

TEST_P(KeyLanes, RowsFlushAgainstGuardedMemory) {
  // Rows of every short width ending (then starting) at an inaccessible
  // page: a form that reads or writes past the row faults.
  const UnmixRowForm unmix = kUnmixRows.Pick();
  const LuminanceKeyRowForm key = kLuminanceKeyRows.Pick();
  uint32_t seed = 3;
  for (int32_t width = 1; width <= 40; ++width) {
    for (GuardedBlock::Flush flush : {GuardedBlock::kFlushEnd, GuardedBlock::kFlushStart}) {
      GuardedBlock block(size_t(width) * 4, flush);
      Pix32* row = reinterpret_cast<Pix32*>(block.Data());
      std::vector<Pix32> expected(static_cast<size_t>(width));
      for (int32_t x = 0; x < width; ++x) row[x] = expected[size_t(x)] = Pix32::FromValue(NextLcg(seed));
      for (Pix32& p : expected) KeyPixels::Unmix(p, Pix32(0, 40, 40, 40));
      unmix(row, width, Pix32(0, 40, 40, 40));
      EXPECT_EQ(0, std::memcmp(row, expected.data(), size_t(width) * 4)) << width;
      for (Pix32& p : expected) p.alpha = KeyPixels::LuminanceAlpha(p, 150.0f, 51.0f, 0);
      key(row, width, 150.0f, 51.0f, 0);
      EXPECT_EQ(0, std::memcmp(row, expected.data(), size_t(width) * 4)) << width;
    }
  }
}

TEST_P(KeyLanes, BottomUpFramesAndTheirFields) {
  // The key and the repair of one field of a bottom-up padded frame change
  // only that field's rows, as the plain forms do.
  for (FieldType field : {kWholeFrame, kFirstField, kSecondField}) {
    PaddedWorld w(37, 10, 5, true);
    Fill(w, 17 + uint32_t(field));
    PixWorld view = w.world;
    view.DeInterlace(field);
    ASSERT_EQ(view.Height(), field == kWholeFrame ? 10 : 5);
    std::vector<Pix32> expected = w.pixels;
    for (int32_t y = 0; y < view.Height(); ++y) {
      const ptrdiff_t at = view.RowAddress(y) - w.pixels.data();
      for (int32_t x = 0; x < 37; ++x) {
        Pix32& p = expected[size_t(at + x)];
        KeyPixels::Unmix(p, Pix32(0, 128, 255, 0));
        p.alpha = KeyPixels::LuminanceAlpha(p, 120.0f, 20.0f * 0.01f * 255.0f, 1);
      }
    }
    view.PremultipliedAlpha(Pix32(0, 128, 255, 0));
    view.LuminanceKey(Pix32(0, 120, 0, 0), 20.0f, 1);
    EXPECT_TRUE(Same(w.pixels, expected)) << field;
  }
}
