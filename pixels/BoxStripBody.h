// The box blur's interior rows of a strip of columns, written once for both
// lane widths (LaneForms.h): the SSE2 form (BoxBlur.cpp) takes a strip of 16
// or 64 bytes a row in 16-byte runs, the AVX2 form (BoxLanesWide.cpp) a
// 64-byte strip in 32-byte runs, each 128-bit half doing what an SSE2 run
// does: the same sums modulo 2^16 and the same divider, so the same bytes.
#pragma once

namespace {

// The interior rows y .. end - 1 of a strip of kBytes bytes a row (kBytes /
// 4 columns), whole window of radius r. sums: the strip's sums, eight
// 16-bit lanes a vector (bytes 16k .. 16k + 7 widened in sums[2k], the next
// eight in sums[2k + 1]), in and out. With a ring, src and dst are one
// strip and each row is kept in ring slot `slot` ((r + 1) slots of kBytes
// bytes, turning) before it is written; it leaves from there r + 1 rows on.
template <class V, int kBytes>
[[gnu::always_inline]] inline void WholeStripRun(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst,
                                                 ptrdiff_t dstStep, int32_t y, int32_t end, int32_t r,
                                                 const BoxLines::WindowDivider& divider,
                                                 __m128i* sums, uint8_t* ring, int32_t& slot) {
  using Int = typename V::Int;
  static_assert(kBytes % V::kBytes == 0, "whole runs a row");
  constexpr int kRuns = kBytes / V::kBytes;
  const Int factor = V::Broadcast(divider.Factor());
  const Int biasLess1 = V::Broadcast(divider.BiasLess1());
  auto divide = [&](Int s) {
    const Int high = V::MulHiU16(s, factor);
    const Int low = V::MulLo16(s, factor);
    return V::Add16(high, V::template ShiftRight16<15>(V::AvgU16(low, biasLess1)));
  };
  const Int z = V::Zero();
  // Run c's low and high bytes widened, half by half.
  Int lo[kRuns], hi[kRuns];
  for (int c = 0; c < kRuns; ++c) {
    __m128i l[V::kHalves], h[V::kHalves];
    for (int k = 0; k < V::kHalves; ++k) {
      l[k] = sums[2 * (c * V::kHalves + k)];
      h[k] = sums[2 * (c * V::kHalves + k) + 1];
    }
    lo[c] = V::Join(l);
    hi[c] = V::Join(h);
  }
  for (; y < end; ++y) {
    const uint8_t* entering = src + (y + r) * srcStep;
    const uint8_t* leaving = ring != nullptr ? ring + slot * kBytes : src + (y - r - 1) * srcStep;
    for (int c = 0; c < kRuns; ++c) {
      const Int in = V::Load(entering + c * V::kBytes);
      const Int out = V::Load(leaving + c * V::kBytes);
      lo[c] = V::Add16(lo[c], V::Sub16(V::UnpackLo8(in, z), V::UnpackLo8(out, z)));
      hi[c] = V::Add16(hi[c], V::Sub16(V::UnpackHi8(in, z), V::UnpackHi8(out, z)));
    }
    if (ring != nullptr) {
      // In place: row y is kept until it leaves, r + 1 rows on.
      const uint8_t* row = src + y * srcStep;
      for (int c = 0; c < kRuns; ++c) V::Store(ring + slot * kBytes + c * V::kBytes, V::Load(row + c * V::kBytes));
      if (++slot > r) slot = 0;
    }
    uint8_t* to = dst + y * dstStep;
    for (int c = 0; c < kRuns; ++c) V::Store(to + c * V::kBytes, V::PackU16(divide(lo[c]), divide(hi[c])));
  }
  for (int c = 0; c < kRuns; ++c)
    for (int k = 0; k < V::kHalves; ++k) {
      sums[2 * (c * V::kHalves + k)] = V::Half(lo[c], k);
      sums[2 * (c * V::kHalves + k) + 1] = V::Half(hi[c], k);
    }
}

}  // namespace
