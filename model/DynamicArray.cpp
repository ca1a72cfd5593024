/*
 * Stores equal-sized items back to back in one handle and moves them as raw bytes, running no item
 * constructors or destructors. Insertion grows the block before shifting the tail up; removal
 * shifts the tail down before shrinking, so live items stay inside the block. Neither adjusts
 * mCurrent.
 */
#include "DynamicArray.h"

#include "LException.h"
#include "MemoryMgr.h"

namespace {
// Bytes of n items, or -1 when that does not fit a handle.
int32_t BytesFor(int64_t n, int32_t itemSize) {
  // Multiplied in 64 bits so that an oversized request shows: 1000000000 items of 8 bytes give -1.
  int64_t bytes = n * itemSize;
  return bytes < 0 || bytes > INT32_MAX ? -1 : int32_t(bytes);
}
}  // namespace

DynamicArray::DynamicArray(int32_t itemSize, int32_t initialItems)
    : mItemSize(itemSize > 0 ? itemSize : 1), mCount(0), mCurrent(0), mStorage(nullptr) {
  int32_t bytes = BytesFor(initialItems > 0 ? initialItems : 0, mItemSize);
  if (bytes >= 0) mStorage = NewHandle(bytes);
  if (mStorage == nullptr || *mStorage == nullptr) {
    // A throwing constructor never reaches the destructor, so the handle is released here.
    DisposeHandle(mStorage);
    throw LException(memFullErr);
  }
}

DynamicArray::~DynamicArray() {
  if (mStorage != nullptr) DisposeHandle(mStorage);
}

void DynamicArray::InsertItemsAt(int32_t n, int32_t index, const void* item) {
  if (n < 1) return;
  int32_t bytes = BytesFor(int64_t(mCount) + n, mItemSize);
  if (bytes < 0) throw LException(memFullErr);
  SetOurHandleSize(bytes);
  if (MemError() != noErr || *mStorage == nullptr) throw LException(memFullErr);

  int32_t oldCount = mCount;
  mCount = oldCount + n;
  if (index > oldCount) {
    index = oldCount + 1;
  } else {
    if (index < 1) index = 1;
    // Inserting 2 at index 3 of 5 moves items 3..5 to 5..7.
    if (oldCount > 0) ShiftItems(index, oldCount, index + n);
  }
  // The item must lie outside this storage, which has been resized and shifted by now.
  if (item != nullptr) {
    for (int32_t i = index; i < index + n; ++i) PokeItem(i, item);
  }
}

void DynamicArray::RemoveItemsAt(int32_t n, int32_t index) {
  if (index == kLastIndex) index = mCount;
  if (index < 1 || index > mCount || n < 1) return;
  // Removing 2 at index 2 of 5 moves items 4..5 to 2..3.
  if (n <= mCount - index) {
    ShiftItems(index + n, mCount, index);
  } else {
    n = mCount - index + 1;
  }
  mCount -= n;
  // A refused shrink leaves the block larger than needed, which is harmless.
  SetOurHandleSize(mCount * mItemSize);
}

uint8_t DynamicArray::FetchItemAt(int32_t index, void* out) const {
  if (index == kLastIndex) index = mCount;
  if (index < 1 || index > mCount) return 0;
  PeekItem(index, out);
  return 1;
}

void* DynamicArray::GetItemPtr(int32_t index) const {
  return *mStorage + int64_t(index - 1) * mItemSize;
}

void DynamicArray::SetOurHandleSize(int32_t bytes) { SetHandleSize(mStorage, bytes); }

void DynamicArray::PeekItem(int32_t index, void* out) const {
  BlockMoveData(GetItemPtr(index), out, mItemSize);
}

void DynamicArray::PokeItem(int32_t index, const void* item) {
  void* slot = GetItemPtr(index);
  if (slot != item) BlockMoveData(item, slot, mItemSize);
}

void DynamicArray::ShiftItems(int32_t first, int32_t last, int32_t destination) {
  if (first == destination || last < first) return;
  // BlockMoveData handles overlapping ranges, which shifts in either direction rely on.
  BlockMoveData(GetItemPtr(first), GetItemPtr(destination), (last - first + 1) * mItemSize);
}
