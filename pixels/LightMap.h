// Light levels at the corners of a destination's pixels, built by a back end
// (the ripple's light pass) and applied by DistortionProcess while it
// resamples: one level per corner on the scale of ApplyPixelLineAmbient
// (256 = the full light colour), (rows + 1) x (columns + 1) of them.
//
// Threads: built and faded on the calling thread; the line jobs only read it.
#pragma once

#include <cstdint>

class LightMap {
 public:
  // For a destination of `columns` x `rows` pixels: rows + 1 rows of
  // columns + 1 levels, and the builder's per-row first and last columns
  // and flags, all cleared. ok is 1 only when every array was had.
  LightMap(int32_t rows, int32_t columns);
  ~LightMap();
  LightMap(const LightMap&) = delete;
  LightMap& operator=(const LightMap&) = delete;

  int32_t* Row(int32_t row) const { return levels + intptr_t(row) * width; }

  // Levels first .. last - 1 of `row` become (level x weight) >> 8, with
  // weights[first .. last - 1]. A row or stretch outside the map is
  // narrowed to it.
  void ApplyPixelChooser(int32_t row, const int32_t* weights, int32_t first, int32_t last);
  // Smooths one row made by mirroring about the centre row: on or above the
  // centre each level but the last becomes the mean of itself and its old
  // right neighbour (left to right); below it each level but the first
  // becomes the mean of itself and its old left neighbour (right to left).
  void CorrectTLBRSymmetry(int32_t row, int32_t centre);

  int32_t* levels;  // rows x width, row after row
  int32_t rows;     // destination rows + 1
  int32_t width;    // destination columns + 1
  uint8_t ok;
  int32_t* firstColumn;  // per row, the builder's
  int32_t* lastColumn;   // per row, the builder's
  uint8_t* lineValid;    // per row, the builder's
};
