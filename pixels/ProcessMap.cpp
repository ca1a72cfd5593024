/*
 * Takes the map's four arrays in the constructor and frees them in the destructor; every pointer
 * starts null and valid turns true only once all four exist, so a constructor that returns early
 * still leaves members the destructor can read.
 */
#include "ProcessMap.h"

#include "MemoryMgr.h"

ProcessMap::ProcessMap(int32_t inLines, int32_t inWidth, bool inFields, bool inAll)
    : buffer(nullptr),
      lineFlag(nullptr),
      lineStart(nullptr),
      lineEnd(nullptr),
      lines(inLines),
      width(inWidth),
      fields(inFields),
      valid(false),
      all(inAll) {
  if (inLines < 0 || inWidth < 0) return;
  // Multiplied in 64 bits, since 50000 x 50000 already exceeds int32_t.
  buffer = NewPtrArray<int32_t>(static_cast<int64_t>(inLines) * inWidth);
  lineStart = NewPtrArray<int32_t>(inLines);
  lineEnd = NewPtrArray<int32_t>(inLines);
  lineFlag = NewPtrArray<unsigned char>(inLines);
  if (buffer == nullptr || lineStart == nullptr || lineEnd == nullptr || lineFlag == nullptr) return;
  valid = true;
  for (int32_t r = 0; r < lines; ++r) {
    lineFlag[r] = all ? 1 : 0;
    if (all) {
      lineStart[r] = 0;
      lineEnd[r] = width;
    }
  }
}

ProcessMap::~ProcessMap() {
  DisposePtr(reinterpret_cast<Ptr>(buffer));
  DisposePtr(reinterpret_cast<Ptr>(lineFlag));
  DisposePtr(reinterpret_cast<Ptr>(lineStart));
  DisposePtr(reinterpret_cast<Ptr>(lineEnd));
}
