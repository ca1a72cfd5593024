// Running sums of a source's rows, for the area resampler's long runs of
// whole columns: for each row and each column c, every channel's sum over
// columns 0 .. c - 1, so that a run of any length sums in one subtraction to
// the same integers as column by column.
//
// The line jobs of one pass share one table, which the pass makes before
// they start. The first job that needs a row makes it (an atomic claim) and
// leaves it for the others; a job that finds the row still being made, or no
// memory for the table, sums the run itself, so no job waits and no sum
// depends on which job made what. The memory is asked for when the first row
// is claimed: a pass whose runs are all short costs nothing.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "PixWorld.h"

class AreaRowSums {
 public:
  // Runs of fewer whole columns than this are summed faster column by
  // column than through a row that may still have to be made.
  static constexpr int32_t kLeastRun = 24;

  // A table of the source's rows (viewed, not copied: the source stays as
  // it is while the pass runs).
  explicit AreaRowSums(const PixWorld& source);
  ~AreaRowSums();
  AreaRowSums(const AreaRowSums&) = delete;
  AreaRowSums& operator=(const AreaRowSums&) = delete;

  // The sums of columns from .. to of row r in the order blue, green, red,
  // alpha: false, with nothing written, when the row is being made by
  // another job, the table has no memory, or the run is not inside the
  // source.
  bool RunSums(int32_t r, int32_t from, int32_t to, uint32_t sums[4]);

  // Rows made so far (for the tests).
  int32_t RowsMade() const;

 private:
  enum : int32_t { kEmpty = 0, kMaking = 1, kMade = 2, kRefused = 3 };

  // The row's running sums, made now when no job has claimed it; null
  // while another job makes it or without memory.
  const uint32_t* Row(int32_t r);
  // Asks for the table's memory (the first claim does, once).
  void Allocate();
  void MakeRow(int32_t r, uint32_t* sums) const;

  const char* mRow0;
  ptrdiff_t mRowStep;
  int32_t mWidth;
  int32_t mHeight;
  std::atomic<int32_t> mTable{kEmpty};  // kEmpty, kMaking (being had), kMade or kRefused
  char* mBlock = nullptr;
  std::atomic<int32_t>* mStates = nullptr;  // per row: kEmpty, kMaking, kMade
  uint32_t* mSums = nullptr;                // per row (width + 1) x 4, 16-byte aligned
};
