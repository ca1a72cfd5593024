/*
 * Allocates, clears and frees the grid of corner levels, and reworks one row of it at a time. Both
 * row operations leave the map alone unless ok is set and the row lies inside it.
 */
#include "LightMap.h"

#include <cstring>

#include "FilterMath.h"
#include "MemoryMgr.h"

LightMap::LightMap(int32_t inRows, int32_t inColumns)
    : levels(nullptr),
      rows(0),
      width(0),
      ok(0),
      firstColumn(nullptr),
      lastColumn(nullptr),
      lineValid(nullptr) {
  // The upper bound keeps the + 1 below from overflowing. A refused size leaves every pointer
  // null.
  if (inRows < 0 || inColumns < 0 || inRows >= INT32_MAX || inColumns >= INT32_MAX) return;
  rows = inRows + 1;
  width = inColumns + 1;
  const int64_t count = int64_t(rows) * width;
  levels = NewPtrArray<int32_t>(count);
  firstColumn = NewPtrArray<int32_t>(rows);
  lastColumn = NewPtrArray<int32_t>(rows);
  lineValid = NewPtrArray<uint8_t>(rows);
  if (levels == nullptr || firstColumn == nullptr || lastColumn == nullptr ||
      lineValid == nullptr)
    return;
  std::memset(levels, 0, size_t(count) * sizeof(int32_t));
  std::memset(firstColumn, 0, size_t(rows) * sizeof(int32_t));
  std::memset(lastColumn, 0, size_t(rows) * sizeof(int32_t));
  std::memset(lineValid, 0, size_t(rows));
  ok = 1;
}

LightMap::~LightMap() {
  // The constructor can return with some arrays missing, so each is tested separately.
  if (levels != nullptr) DisposePtr(reinterpret_cast<Ptr>(levels));
  if (firstColumn != nullptr) DisposePtr(reinterpret_cast<Ptr>(firstColumn));
  if (lastColumn != nullptr) DisposePtr(reinterpret_cast<Ptr>(lastColumn));
  if (lineValid != nullptr) DisposePtr(reinterpret_cast<Ptr>(lineValid));
}

void LightMap::ApplyPixelChooser(int32_t row, const int32_t* weights, int32_t first,
                                 int32_t last) {
  if (!ok || row < 0 || row >= rows) return;
  if (first < 0) first = 0;
  if (last > width) last = width;
  if (last <= first) return;
  // Both pointers move by the same first: weights is indexed by map column.
  ScaleArray(Row(row) + first, weights + first, last - first);
}

void LightMap::CorrectTLBRSymmetry(int32_t row, int32_t centre) {
  if (!ok || row < 0 || row >= rows) return;
  int32_t* l = Row(row);
  if (row <= centre) {
    // The direction matters: each step reads a neighbour not yet rewritten. Levels 10, 20, 40
    // become 15, 30, 40 here and 10, 15, 30 below the centre.
    for (int32_t i = 0; i + 1 < width; ++i) l[i] = int32_t((int64_t(l[i]) + l[i + 1]) >> 1);
  } else {
    for (int32_t i = width - 1; i > 0; --i) l[i] = int32_t((int64_t(l[i]) + l[i - 1]) >> 1);
  }
}
