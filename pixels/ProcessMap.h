// A whole-image map of one long per pixel, with a flag and a column span per
// row. A pixel chooser builds one with its weights (0..256) so that worker
// threads can read the weights of any row without touching the chooser's
// line buffers; the distortion back ends take one as an extra weight map.
#pragma once

#include <cstdint>

class ProcessMap {
 public:
  // Allocates lines x width values and the per-row arrays through the
  // memory manager. valid is false when any of them could not be had (the
  // arrays that were had are kept and freed by the destructor). With all,
  // every row is flagged with the span 0..width; without, every row's flag is
  // 0 and its span undefined.
  ProcessMap(int32_t lines, int32_t width, bool fields, bool all);
  ~ProcessMap();
  ProcessMap(const ProcessMap&) = delete;
  ProcessMap& operator=(const ProcessMap&) = delete;

  // The values of row r (0 <= r < lines).
  int32_t* Row(int32_t r) const { return buffer + static_cast<intptr_t>(r) * width; }

  int32_t* buffer;           // lines x width values, row after row
  unsigned char* lineFlag;   // per row: the row has values to apply
  int32_t* lineStart;        // per row: first column of the row's span
  int32_t* lineEnd;          // per row: end column of the row's span
  int32_t lines;
  int32_t width;
  bool fields;               // the image holds one field of an interlaced frame
  bool valid;                // all four arrays exist
  bool all;                  // every row is flagged with the full span
};
