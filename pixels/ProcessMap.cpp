#include "ProcessMap.h"

#include "MemoryMgr.h"

namespace {

// A block of n elements of T from the memory manager, or null when n is
// negative, the size does not fit 31 bits or the memory cannot be had.
template <typename T>
T* NewArray(int64_t n) {
  if (n < 0) return nullptr;
  const int64_t bytes = (n > 0 ? n : 1) * static_cast<int64_t>(sizeof(T));
  if (bytes > INT32_MAX) return nullptr;
  return reinterpret_cast<T*>(NewPtr(static_cast<int32_t>(bytes)));
}

}  // namespace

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
  buffer = NewArray<int32_t>(static_cast<int64_t>(inLines) * inWidth);
  lineStart = NewArray<int32_t>(inLines);
  lineEnd = NewArray<int32_t>(inLines);
  lineFlag = NewArray<unsigned char>(inLines);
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
