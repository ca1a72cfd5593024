// Damaged forms of a valid record for the fuzz-style tests of the readers of
// outside input: every truncation, then seeded mutations of a few kinds
// (bits flipped, bytes and 16- or 32-bit fields set to extremes, ranges cut
// out, repeated or filled with noise).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "SeededNumbers.h"

namespace DamagedBytes {

typedef std::vector<uint8_t> Bytes;

class Mutator {
 public:
  explicit Mutator(uint32_t seed) : mState(seed) {}

  Bytes Mutate(const Bytes& valid) {
    Bytes b = valid;
    const int edits = 1 + int(Next() % 3);
    for (int e = 0; e < edits && !b.empty(); ++e) {
      const size_t at = Next() % b.size();
      const size_t span = 1 + Next() % std::min<size_t>(16, b.size() - at);
      switch (Next() % 6) {
        case 0:
          b[at] ^= uint8_t(1u << (Next() % 8));
          break;
        case 1: {
          static const uint8_t extremes[] = {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF};
          b[at] = extremes[Next() % sizeof extremes];
          break;
        }
        case 2: {
          static const uint32_t extremes[] = {0x00000000, 0x00000001, 0x00007FFF, 0x00008000,
                                              0x0000FFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF,
                                              0x7F800000, 0x7FC00000};
          const uint32_t v = extremes[Next() % (sizeof extremes / sizeof extremes[0])];
          const int width = Next() % 2 != 0 ? 2 : 4;
          for (int k = 0; k < width && at + size_t(k) < b.size(); ++k)
            b[at + size_t(k)] = uint8_t(v >> (8 * (width - 1 - k)));
          break;
        }
        case 3:
          b.erase(b.begin() + ptrdiff_t(at), b.begin() + ptrdiff_t(at + span));
          break;
        case 4: {
          const Bytes copy(b.begin() + ptrdiff_t(at), b.begin() + ptrdiff_t(at + span));
          b.insert(b.begin() + ptrdiff_t(at), copy.begin(), copy.end());
          break;
        }
        default:
          for (size_t k = 0; k < span; ++k) b[at + k] = uint8_t(Next());
          break;
      }
    }
    return b;
  }

 private:
  uint32_t Next() { return NextLcg(mState) >> 8; }
  uint32_t mState;
};

// The damaged forms of a valid record: every truncation, then `rounds`
// seeded mutations. each(bytes, truncated) is called for each.
inline void ForEachDamaged(const Bytes& valid, int rounds, uint32_t seed,
                           const std::function<void(const Bytes&, bool)>& each) {
  for (size_t n = 0; n < valid.size(); ++n) each(Bytes(valid.begin(), valid.begin() + ptrdiff_t(n)), true);
  Mutator mutator(seed);
  for (int round = 0; round < rounds; ++round) each(mutator.Mutate(valid), false);
}

// The failed checks of the running test so far: a fuzz-style test stops
// after a few damaged forms that fail, to keep its log readable.
inline int FailedChecks() {
  const ::testing::TestResult* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
  int failed = 0;
  for (int i = 0; i < result->total_part_count(); ++i) failed += result->GetTestPartResult(i).failed() ? 1 : 0;
  return failed;
}

}  // namespace DamagedBytes
