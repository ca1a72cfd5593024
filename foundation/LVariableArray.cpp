/*
 * Stores items of differing sizes back to back and finds them through a table of offsets. Entry 0
 * is 0 and entry k is the end of item k, so item k spans entries k - 1 to k, and the entry at
 * mCount equals mBytesStored. Changes that grow the array enlarge the storage before moving bytes,
 * and those that shrink it move the bytes first. Resizing may move either handle's block, so
 * pointers from Entries and ItemBytes must be fetched again afterwards.
 */
#include "LVariableArray.h"

#include <algorithm>
#include <cstring>

#include "LException.h"
#include "MemoryMgr.h"
#include "UMemoryMgr.h"

namespace {
constexpr int64_t kMaxBytes = 0x7FFFFFFF;
}

LVariableArray::LVariableArray(LComparator* comparator, bool keepSorted)
    : LArray(0, comparator, keepSorted), mOffsets(nullptr), mSlotsAllocated(0) {}

LVariableArray::~LVariableArray() { DisposeHandle(mOffsets); }

uint32_t LVariableArray::GetItemSize(ArrayIndexT index) const {
  return ValidIndex(index) ? GrabItemSize(index) : 0;
}

// The index must be valid, as nothing is checked here. With offsets 0, 3, 8, 10, item 2 has 8 - 3
// = 5 bytes.
uint32_t LVariableArray::GrabItemSize(ArrayIndexT index) const {
  const uint32_t* e = Entries();
  return e[index] - e[index - 1];
}

uint32_t LVariableArray::GrabItemRangeSize(ArrayIndexT first, ArrayIndexT last) const {
  const uint32_t* e = Entries();
  return e[last] - e[first - 1];
}

void* LVariableArray::GetItemPtr(ArrayIndexT index) const {
  char* base = ItemBytes();
  const uint32_t* e = Entries();
  // Without a table, or for an index below 1, this answers the start of the storage. There is no
  // upper check, and the pointer lasts only until the storage is resized.
  if (base == nullptr || e == nullptr || index < 1) return base;
  return base + e[index - 1];
}

ArrayIndexT LVariableArray::AssignItemsAt(uint32_t count, ArrayIndexT index, const void* item, uint32_t size) {
  return ReplaceItemsAt(count, index, item, size);
}

// The reserve is counted from the items and bytes in use, not from what is already allocated. The
// 64-bit sums keep a large request from wrapping past the check.
void LVariableArray::AdjustAllocation(uint32_t extraItems, uint32_t extraBytes) {
  int64_t slots = int64_t(mCount) + extraItems;
  int64_t bytes = int64_t(mBytesStored) + extraBytes;
  if (slots > kMaxBytes / 4 || bytes > kMaxBytes) throw LException(memFullErr);
  InternalAdjustAllocation(uint32_t(slots), uint32_t(bytes));
}

void LVariableArray::InternalAdjustAllocation(uint32_t slotCount, uint32_t byteCount) {
  ResizeItemStorage(byteCount);
  if (slotCount == mSlotsAllocated && mOffsets != nullptr) return;
  // One entry more than there are slots, for the leading 0: 3 slots take 16 bytes.
  int32_t tableBytes = int32_t((int64_t(slotCount) + 1) * 4);
  if (mOffsets == nullptr) {
    Handle h = NewHandleOrThrow(tableBytes);
    reinterpret_cast<uint32_t*>(*h)[0] = 0;
    mOffsets = h;
  } else {
    SetHandleSize(mOffsets, tableBytes);
    OSErr err = MemError();
    if (err != noErr) {
      // A refused shrink keeps the larger table.
      if (slotCount < mSlotsAllocated) return;
      throw LException(err);
    }
  }
  // Recorded only once the table has its new size, so a throw leaves the old count of slots.
  mSlotsAllocated = slotCount;
}

void LVariableArray::AdjustStorage(int32_t deltaItems, int32_t deltaBytes) {
  int64_t newCount = int64_t(mCount) + deltaItems;
  int64_t newBytes = int64_t(mBytesStored) + deltaBytes;
  int64_t allocation = int64_t(mBytesAllocated) + deltaBytes;
  if (newCount < 0 || newBytes < 0 || newCount > kMaxBytes / 4 || allocation > kMaxBytes) {
    throw LException(memFullErr);
  }
  // A reserve made by AdjustAllocation stays in place as the array grows and
  // shrinks.
  int64_t slots = newCount > int64_t(mSlotsAllocated) ? newCount : int64_t(mSlotsAllocated) + deltaItems;
  InternalAdjustAllocation(uint32_t(slots), uint32_t(std::max<int64_t>(allocation, newBytes)));
  // The counts change only after both resizes succeed, so a throw above leaves them describing the
  // old contents.
  mCount = uint32_t(newCount);
  mBytesStored = uint32_t(newBytes);
  // Closes the table: the size of the last item is read from this entry.
  if (uint32_t* e = Entries()) e[mCount] = mBytesStored;
}

// Moves items first to last by bytes, and their offsets by places entries. With offsets 0, 3, 8,
// 10, opening 4 bytes for a new item 2 moves 7 bytes from 3 to 7 and gives 0, 3, 7, 12, 14.
void LVariableArray::ShiftItems(ArrayIndexT first, ArrayIndexT last, int32_t places, int32_t bytes) {
  if (last < first) return;
  uint32_t* e = Entries();
  char* base = ItemBytes();
  uint32_t start = e[first - 1];
  BlockMoveData(base + start, base + int64_t(start) + bytes, int32_t(e[last] - start));
  if (places > 0) {
    // Runs from the top when moving up and from the bottom when moving down, so that no entry is
    // overwritten before it has been read.
    for (ArrayIndexT k = last; k >= first - 1; --k) e[k + places] = e[k] + uint32_t(bytes);
  } else {
    for (ArrayIndexT k = first - 1; k <= last; ++k) e[k + places] = e[k] + uint32_t(bytes);
  }
}

void LVariableArray::StoreNewItems(uint32_t count, ArrayIndexT index, const void* item, uint32_t size) {
  // Needs the gap to be open already. Three items of 4 bytes placed at offset 3 get inner ends 7
  // and 11; a null item sets offsets but leaves the bytes as they are.
  uint32_t* e = Entries();
  // The end of the last new item was set by the growth or the shift.
  for (uint32_t k = 1; k < count; ++k) e[index - 1 + k] = e[index - 1] + k * size;
  if (item == nullptr) return;
  char* base = ItemBytes();
  for (uint32_t k = 0; k < count; ++k) BlockMoveData(item, base + e[index - 1 + k], int32_t(size));
}

void LVariableArray::ResizeItem(ArrayIndexT index, int32_t delta) {
  if (delta == 0) return;
  // The tail is measured before AdjustStorage changes mBytesStored.
  uint32_t tailStart = Entries()[index];
  uint32_t tailLength = mBytesStored - tailStart;
  if (delta > 0) AdjustStorage(0, delta);  // throws before anything moved
  uint32_t* e = Entries();
  char* base = ItemBytes();
  BlockMoveData(base + tailStart, base + int64_t(tailStart) + delta, int32_t(tailLength));
  // Stops before the entry at mCount, which AdjustStorage writes. Growing item 2 of offsets 0, 3,
  // 8, 10 by 4 gives 0, 3, 12, 14.
  for (uint32_t k = uint32_t(index); k < mCount; ++k) e[k] += uint32_t(delta);
  // Shrinks last, because the tail must be moved down before the end of the block is given up.
  if (delta < 0) AdjustStorage(0, delta);
}

// The item must lie outside this array's storage if its size differs from the old one, since the
// resize can move that storage before the copy.
void LVariableArray::PokeItem(ArrayIndexT index, const void* item, uint32_t size) {
  ResizeItem(index, int32_t(int64_t(size) - GrabItemSize(index)));
  if (item != nullptr) BlockMoveData(item, GetItemPtr(index), int32_t(size));
}

void LVariableArray::InternalCopyItem(ArrayIndexT source, ArrayIndexT destination) {
  uint32_t size = GrabItemSize(source);
  ResizeItem(destination, int32_t(int64_t(size) - GrabItemSize(destination)));
  // Both addresses are taken after the resize, which may have moved the block or shifted the
  // source.
  BlockMoveData(GetItemPtr(source), GetItemPtr(destination), int32_t(size));
}

// A Shell sort: for each gap, item i is held in a scratch block while larger items h places apart
// move up, then it is put in the opening. The gap is divided by 3 until the pass at 1 is done.
void LVariableArray::Sort() {
  if (mIsSorted || mCount <= 1) {
    mIsSorted = true;
    return;
  }
  uint32_t gap = FirstSortGap(mCount);
  const int64_t count = mCount;
  for (;;) {
    const int64_t h = gap;
    for (int64_t i = h + 1; i <= count; ++i) {
      uint32_t sizeI = GrabItemSize(ArrayIndexT(i));
      // At least one byte is requested, so that an item of size 0 also gets a block.
      StPointerBlock scratch(int32_t(std::max<uint32_t>(sizeI, 1)));
      PeekItem(ArrayIndexT(i), scratch.Get());
      int64_t j = i - h;
      while (j >= 1) {
        int32_t order;
        {
          // Keeps the item block in place while the comparator holds a pointer into it. The lock
          // ends before the copy below, which may need to resize the block.
          StHandleLocker locker(mItems);
          order = mComparator->Compare(scratch.Get(), GetItemPtr(ArrayIndexT(j)), sizeI,
                                       GrabItemSize(ArrayIndexT(j)));
        }
        if (order >= 0) break;
        InternalCopyItem(ArrayIndexT(j), ArrayIndexT(j + h));
        j -= h;
      }
      PokeItem(ArrayIndexT(j + h), scratch.Get(), sizeI);
    }
    if (gap == 1) break;
    gap /= 3;
  }
  mIsSorted = true;
}
