// Memory that faults when touched past its ends, for tests of code that must
// never read or write outside a buffer: the block lies between two
// inaccessible pages, flush against one of them.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <vector>

class GuardedBlock {
 public:
  // kFlushEnd: the block ends where the page after it begins (an overrun
  // faults at once); kFlushStart: it starts where the page before it ends
  // (an underrun does).
  enum Flush { kFlushEnd, kFlushStart };

  explicit GuardedBlock(size_t size, Flush flush = kFlushEnd) : mSize(size) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const size_t page = info.dwPageSize;
    const size_t span = (size + page - 1) / page * page;
    mBase = static_cast<uint8_t*>(
        VirtualAlloc(nullptr, span + 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old;
    VirtualProtect(mBase, page, PAGE_NOACCESS, &old);
    VirtualProtect(mBase + page + span, page, PAGE_NOACCESS, &old);
    mData = flush == kFlushEnd ? mBase + page + span - size : mBase + page;
  }
  // The bytes, placed flush against the page after them.
  explicit GuardedBlock(const std::vector<uint8_t>& bytes) : GuardedBlock(bytes.size()) {
    if (!bytes.empty()) std::memcpy(mData, bytes.data(), bytes.size());
  }
  ~GuardedBlock() { VirtualFree(mBase, 0, MEM_RELEASE); }
  GuardedBlock(const GuardedBlock&) = delete;
  GuardedBlock& operator=(const GuardedBlock&) = delete;

  uint8_t* Data() const { return mData; }
  size_t Size() const { return mSize; }

 private:
  uint8_t* mBase;
  uint8_t* mData;
  size_t mSize;
};
