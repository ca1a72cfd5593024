/*
 * Checks the alpha byte helpers: Get gathers the alphas of a run of pixels into a byte array, Put
 * writes such an array back, and Transpose16 swaps rows and columns of a 16 x 16 byte block in
 * place.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "AlphaBytes.h"
#include "SeededNumbers.h"

TEST(AlphaBytes, GetAndPutMoveOnlyTheAlphas) {
  // Lengths on both sides of multiples of 16, and an empty run.
  for (int32_t n : {0, 1, 15, 16, 17, 33, 47, 64}) {
    // One spare pixel at each end shows a write outside the run.
    std::vector<Pix32> pixels(size_t(n) + 2);
    uint32_t seed = uint32_t(n) + 5;
    for (Pix32& p : pixels) p = Pix32::FromValue(NextLcg(seed));
    const std::vector<Pix32> before = pixels;
    std::vector<uint8_t> alphas(size_t(n) + 1, 0xEE);
    AlphaBytes::Get(pixels.data() + 1, n, alphas.data());
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(alphas[size_t(i)], before[size_t(i) + 1].alpha) << i;
    EXPECT_EQ(alphas[size_t(n)], 0xEE);  // nothing past the run
    // Wraps past 255: i = 63 gives 442, stored as 186.
    for (int32_t i = 0; i < n; ++i) alphas[size_t(i)] = uint8_t(i * 7 + 1);
    AlphaBytes::Put(pixels.data() + 1, n, alphas.data());
    EXPECT_EQ(pixels.front(), before.front());
    EXPECT_EQ(pixels.back(), before.back());
    for (int32_t i = 0; i < n; ++i) {
      const Pix32& p = pixels[size_t(i) + 1];
      EXPECT_EQ(p.alpha, uint8_t(i * 7 + 1));
      EXPECT_EQ(p.Value() & 0xFFFFFF, before[size_t(i) + 1].Value() & 0xFFFFFF);
    }
  }
}

TEST(AlphaBytes, TransposeOfSixteenBySixteen) {
  __m128i r[16];
  uint8_t bytes[16][16];
  // Each byte encodes its own place: row 2, column 3 holds 35, and after the transpose that place
  // must hold 50.
  for (int i = 0; i < 16; ++i)
    for (int j = 0; j < 16; ++j) bytes[i][j] = uint8_t(i * 16 + j);
  for (int i = 0; i < 16; ++i) r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes[i]));
  AlphaBytes::Transpose16(r);
  for (int i = 0; i < 16; ++i) {
    uint8_t row[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row), r[i]);
    for (int j = 0; j < 16; ++j) EXPECT_EQ(row[j], j * 16 + i) << i << " " << j;
  }
}
