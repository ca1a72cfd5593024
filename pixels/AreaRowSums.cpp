/*
 * Turns a run's sum into one subtraction of two stored prefix entries, each four 32-bit channel
 * totals. RunSums checks the range and asks Row for the row's entries; Row has Allocate build the
 * block on first use and MakeRow fill a row on its first use. Two levels of atomic state, one for
 * the table and one per row, guard this, and a false answer leaves the caller to sum the run
 * itself.
 */
#include "AreaRowSums.h"

#include <emmintrin.h>

#include <new>

#include "MemoryMgr.h"

AreaRowSums::AreaRowSums(const PixWorld& source)
    : mRow0(source.HasPixels() ? source.Row0() : nullptr),
      mRowStep(source.RowStep()),
      mWidth(source.HasPixels() ? source.Width() : 0),
      mHeight(source.HasPixels() ? source.Height() : 0) {
  // No rows, or none to keep: every run is summed column by column. (A row
  // of at most 32767 pixels sums below 2^23 in each channel.)
  if (mRow0 == nullptr || mWidth <= 0 || mHeight <= 0) mTable.store(kRefused, std::memory_order_relaxed);
}

AreaRowSums::~AreaRowSums() {
  // The pointer as it was handed out, not the aligned address inside the block.
  if (mBlock != nullptr) DisposePtr(reinterpret_cast<Ptr>(mBlock));
}

void AreaRowSums::Allocate() {
  // Rounded up to 16 so the sums that follow stay aligned: with 4-byte states, 5 rows take 20
  // bytes, padded to 32.
  const int64_t states = (int64_t(mHeight) * int64_t(sizeof(std::atomic<int32_t>)) + 15) & ~int64_t(15);
  const int64_t sums = int64_t(mHeight) * (int64_t(mWidth) + 1) * 16;
  // The extra 16 bytes leave room to move the start up by as much as 15.
  mBlock = reinterpret_cast<char*>(NewScratchPtr(states + sums + 16));
  if (mBlock == nullptr) return;
  char* const aligned = mBlock + ((16 - (reinterpret_cast<uintptr_t>(mBlock) & 15)) & 15);
  mStates = reinterpret_cast<std::atomic<int32_t>*>(aligned);
  for (int32_t r = 0; r < mHeight; ++r) new (&mStates[r]) std::atomic<int32_t>(kEmpty);
  mSums = reinterpret_cast<uint32_t*>(aligned + states);
}

// A failed exchange reloads `table`, so a job that loses the claim goes on if the table has just
// been made and gets null while it is still kMaking.
const uint32_t* AreaRowSums::Row(int32_t r) {
  int32_t table = mTable.load(std::memory_order_acquire);
  if (table == kEmpty && mTable.compare_exchange_strong(table, kMaking, std::memory_order_acq_rel)) {
    Allocate();
    table = mBlock != nullptr ? kMade : kRefused;
    // The release store publishes mStates and mSums to jobs that load kMade with acquire.
    mTable.store(table, std::memory_order_release);
  }
  if (table != kMade) return nullptr;
  uint32_t* const sums = mSums + size_t(r) * (size_t(mWidth) + 1) * 4;
  std::atomic<int32_t>& state = mStates[r];
  int32_t s = state.load(std::memory_order_acquire);
  if (s == kMade) return sums;
  if (s == kEmpty && state.compare_exchange_strong(s, kMaking, std::memory_order_acq_rel)) {
    MakeRow(r, sums);
    state.store(kMade, std::memory_order_release);
    return sums;
  }
  return nullptr;
}

void AreaRowSums::MakeRow(int32_t r, uint32_t* sums) const {
  const __m128i zero = _mm_setzero_si128();
  const Pix32* const row = reinterpret_cast<const Pix32*>(mRow0 + mRowStep * r);
  __m128i total = zero;
  // Entry 0 is zero, so a run starting at column 0 needs no special case.
  _mm_store_si128(reinterpret_cast<__m128i*>(sums), total);
  int32_t c = 0;
  // Four pixels a load, each widened to four 32-bit channels.
  for (; c + 4 <= mWidth; c += 4) {
    const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + c));
    const __m128i low = _mm_unpacklo_epi8(four, zero), high = _mm_unpackhi_epi8(four, zero);
    const __m128i p[4] = {_mm_unpacklo_epi16(low, zero), _mm_unpackhi_epi16(low, zero),
                          _mm_unpacklo_epi16(high, zero), _mm_unpackhi_epi16(high, zero)};
    for (int k = 0; k < 4; ++k) {
      total = _mm_add_epi32(total, p[k]);
      _mm_store_si128(reinterpret_cast<__m128i*>(sums + size_t(c + k + 1) * 4), total);
    }
  }
  for (; c < mWidth; ++c) {
    const __m128i p = _mm_cvtsi32_si128(int32_t(row[c].Value()));
    total = _mm_add_epi32(total, _mm_unpacklo_epi16(_mm_unpacklo_epi8(p, zero), zero));
    _mm_store_si128(reinterpret_cast<__m128i*>(sums + size_t(c + 1) * 4), total);
  }
}

// Both ends are inclusive: columns 1 .. 3 are entry 4 minus entry 1. The last column, mWidth - 1,
// reads entry mWidth, the reason each row holds mWidth + 1 entries.
bool AreaRowSums::RunSums(int32_t r, int32_t from, int32_t to, uint32_t out[4]) {
  if (r < 0 || r >= mHeight || from < 0 || to >= mWidth || from > to) return false;
  const uint32_t* const sums = Row(r);
  if (sums == nullptr) return false;
  const __m128i end = _mm_load_si128(reinterpret_cast<const __m128i*>(sums + size_t(to + 1) * 4));
  const __m128i start = _mm_load_si128(reinterpret_cast<const __m128i*>(sums + size_t(from) * 4));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_sub_epi32(end, start));
  return true;
}

int32_t AreaRowSums::RowsMade() const {
  // Checked first, as mStates is null until the table is made.
  if (mTable.load(std::memory_order_acquire) != kMade) return 0;
  int32_t made = 0;
  for (int32_t r = 0; r < mHeight; ++r) made += mStates[r].load(std::memory_order_acquire) == kMade ? 1 : 0;
  return made;
}
