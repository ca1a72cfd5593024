/*
 * Keeps fixed-size items in one relocatable handle and moves their bytes for inserts, removals,
 * swaps and sorting. Inserts and removals go through the same virtual steps in opposite order: an
 * insert grows the block with AdjustStorage, then opens the gap with ShiftItems and fills it with
 * StoreNewItems, while a removal closes the gap before it shrinks. The attached iterators are told
 * last. mIsSorted says whether the items are in order now and so picks binary or linear search;
 * mKeepSorted says that inserts must keep them in order. Resizing may move the block, so searches
 * and the sort lock the handle while they hold item addresses.
 */
#include "LArray.h"

#include <algorithm>
#include <cstring>

#include "LArrayIterator.h"
#include "LException.h"
#include "MemoryMgr.h"
#include "UMemoryMgr.h"

namespace {
// Handles are sized by 32-bit signed counts.
constexpr uint64_t kMaxBytes = 0x7FFFFFFF;

// Items of exactly 4 bytes move as one 32-bit word, pointers as one 64-bit
// word, anything else as a block.
inline void CopyItemBytes(void* dst, const void* src, uint32_t size) {
  switch (size) {
    case 4: std::memcpy(dst, src, 4); break;
    case 8: std::memcpy(dst, src, 8); break;
    // BlockMoveData takes the source first, the reverse of memcpy.
    default: BlockMoveData(src, dst, int32_t(size)); break;
  }
}

// Holds the array locked during a search, so that the addresses handed to the comparator stay put
// and the lock is given back on a return or a throw alike. Inserts and removals tried by a
// comparator meanwhile are refused.
class StArrayLock {
 public:
  explicit StArrayLock(const LArray& array) : mArray(array) { mArray.Lock(); }
  ~StArrayLock() { mArray.Unlock(); }
  StArrayLock(const StArrayLock&) = delete;
  StArrayLock& operator=(const StArrayLock&) = delete;

 private:
  const LArray& mArray;
};
}  // namespace

// No handle exists until storage is first needed. An empty array counts as sorted, which lets a
// kept-sorted one place its first items by binary search without sorting.
LArray::LArray(uint32_t itemSize, LComparator* comparator, bool keepSorted)
    : mItemSize(itemSize),
      mCount(0),
      mBytesStored(0),
      mBytesAllocated(0),
      mItems(nullptr),
      mLockCount(0),
      mFirstIterator(nullptr),
      mComparator(comparator),
      mOwnsComparator(comparator != nullptr),
      mIsSorted(true),
      mKeepSorted(keepSorted) {
  // mOwnsComparator was set from the argument, so it is false for these shared comparators and the
  // destructor leaves them alone.
  if (mComparator == nullptr) {
    mComparator = itemSize == 4 ? static_cast<LComparator*>(LLongComparator::GetComparator())
                                : LComparator::GetComparator();
  }
}

LArray::~LArray() {
  if (mOwnsComparator) delete mComparator;
  DisposeHandle(mItems);
  // Iterators that outlive the array notice the mark and never touch it again.
  for (LArrayIterator* it = mFirstIterator; it != nullptr; it = it->mNextIterator) it->ArrayDying();
}

// A null comparator changes nothing. Passing the present one again does not delete it and just
// resets who owns it. Two or more items may be out of order under the new comparison, hence the
// cleared flag and, if order is kept, the new sort.
void LArray::SetComparator(LComparator* comparator, bool owns) {
  if (comparator == nullptr) return;
  if (mOwnsComparator && comparator != mComparator) delete mComparator;
  mComparator = comparator;
  mOwnsComparator = owns;
  if (mCount > 1) mIsSorted = false;
  if (mKeepSorted) Sort();
}

// ---------------------------------------------------------------------------
// Reading

uint32_t LArray::GetItemSize(ArrayIndexT) const { return mItemSize; }
uint32_t LArray::GrabItemSize(ArrayIndexT) const { return mItemSize; }

// Both ends count: items 3 to 5 are three items.
uint32_t LArray::GrabItemRangeSize(ArrayIndexT first, ArrayIndexT last) const {
  return uint32_t(last - first + 1) * mItemSize;
}

// Rewrites index_Last in the caller's variable to the real last index. In an empty array that is
// 0, which then fails the test.
bool LArray::ValidIndex(ArrayIndexT& ioIndex) const {
  if (ioIndex == index_Last) ioIndex = ArrayIndexT(mCount);
  return ioIndex >= 1 && uint32_t(ioIndex) <= mCount;
}

bool LArray::FetchItemAt(ArrayIndexT index, void* outItem) const {
  if (!ValidIndex(index)) return false;
  PeekItem(index, outItem);
  return true;
}

bool LArray::FetchItemAt(ArrayIndexT index, void* outItem, uint32_t& ioSize) const {
  if (!ValidIndex(index)) return false;
  uint32_t size = std::min(GrabItemSize(index), ioSize);
  CopyItemBytes(outItem, GetItemPtr(index), size);
  ioSize = size;
  return true;
}

// Does no range check, so callers validate first. Index 1 is the start of the block and item 3 of
// 8-byte items lies at offset 16; the product is taken in 64 bits so that it cannot overflow.
void* LArray::GetItemPtr(ArrayIndexT index) const {
  char* base = ItemBytes();
  if (base == nullptr) return nullptr;
  return base + (int64_t(index) - 1) * int64_t(mItemSize);
}

void LArray::PeekItem(ArrayIndexT index, void* outItem) const {
  CopyItemBytes(outItem, GetItemPtr(index), GrabItemSize(index));
}

void LArray::PokeItem(ArrayIndexT index, const void* item, uint32_t) {
  CopyItemBytes(GetItemPtr(index), item, mItemSize);
}

// ---------------------------------------------------------------------------
// Storage

void LArray::ResizeItemStorage(uint32_t byteCount) {
  if (byteCount == mBytesAllocated) return;
  if (mItems == nullptr) {
    mItems = NewHandleOrThrow(int32_t(byteCount));
  } else {
    SetHandleSize(mItems, int32_t(byteCount));
    // MemError reports on the latest memory manager call, so it is read straight after the resize.
    OSErr err = MemError();
    if (err != noErr) {
      // Giving bytes back is only an economy: a refused shrink keeps the
      // larger block, and the array stays whole.
      if (byteCount < mBytesAllocated) return;
      throw LException(err);
    }
  }
  // Reached when the handle has the new size; a refused shrink has returned before this and keeps
  // the larger figure, so the field matches the block.
  mBytesAllocated = byteCount;
}

void LArray::InternalAdjustAllocation(uint32_t, uint32_t byteCount) { ResizeItemStorage(byteCount); }

// Changes the item count and sizes the block for it. With ten 4-byte items filling 40 bytes,
// adding one needs 44; the larger of 4 and 40 is added to the allocation, giving 80. Removing two
// of ten items from an 80-byte block asks for 80 - 40 + 32 = 72, so the 40 bytes of slack stay.
void LArray::AdjustStorage(int32_t deltaItems, int32_t) {
  int64_t newCount = int64_t(mCount) + deltaItems;
  uint64_t newBytes = uint64_t(newCount) * mItemSize;
  if (newCount < 0 || newBytes > kMaxBytes) throw LException(memFullErr);
  if (newBytes > mBytesAllocated) {
    // At least double, so that repeated appends cost amortised constant time;
    // when that much is refused, ask for exactly what is needed.
    uint64_t grow = std::max<uint64_t>(uint64_t(deltaItems) * mItemSize, mBytesAllocated);
    uint64_t generous = uint64_t(mBytesAllocated) + grow;
    bool done = false;
    if (generous <= kMaxBytes) {
      try {
        InternalAdjustAllocation(uint32_t(newCount), uint32_t(generous));
        done = true;
      } catch (const LException&) {
      }
    }
    if (!done) InternalAdjustAllocation(uint32_t(newCount), uint32_t(newBytes));
  } else if (deltaItems < 0) {
    // Keep the free slack; give back only the removed bytes.
    InternalAdjustAllocation(uint32_t(newCount), uint32_t(mBytesAllocated - mBytesStored + newBytes));
  }
  // The count and the stored bytes change after the allocation has succeeded, so a throw leaves
  // both as they were.
  mCount = uint32_t(newCount);
  mBytesStored = uint32_t(newBytes);
}

// Sets the block to exactly the present items plus the extra ones, without changing the count.
// Slack beyond that is given back, so 0 extra items trims the block.
void LArray::AdjustAllocation(uint32_t extraItems, uint32_t) {
  uint64_t items = uint64_t(mCount) + extraItems;
  uint64_t bytes = items * mItemSize;
  if (bytes > kMaxBytes) throw LException(memFullErr);
  InternalAdjustAllocation(uint32_t(items), uint32_t(bytes));
}

// Moves a run of items up (positive places) or down. The ranges may overlap, which BlockMoveData
// allows. The room must exist already: closing the gap of item 2 of 5 is a shift of items 3 to 5
// by -1.
void LArray::ShiftItems(ArrayIndexT first, ArrayIndexT last, int32_t places, int32_t) {
  if (last < first) return;
  char* src = static_cast<char*>(GetItemPtr(first));
  char* dst = src + int64_t(places) * int64_t(mItemSize);
  BlockMoveData(src, dst, int32_t(GrabItemRangeSize(first, last)));
}

// Writes the same single item count times. A null item leaves the new places with whatever bytes
// they hold. The item must not lie in this array's own block, which may have moved or been shifted
// since the caller took the address.
void LArray::StoreNewItems(uint32_t count, ArrayIndexT index, const void* item, uint32_t) {
  if (item == nullptr) return;
  char* p = static_cast<char*>(GetItemPtr(index));
  for (uint32_t k = 0; k < count; ++k, p += mItemSize) CopyItemBytes(p, item, mItemSize);
}

void LArray::InternalCopyItem(ArrayIndexT source, ArrayIndexT destination) {
  CopyItemBytes(GetItemPtr(destination), GetItemPtr(source), mItemSize);
}

void LArray::InternalSwapItems(ArrayIndexT indexA, ArrayIndexT indexB) {
  // The smaller item goes to the scratch block, so that with items of
  // different sizes the one step that may need more storage comes first,
  // while nothing has been overwritten yet.
  if (GrabItemSize(indexA) > GrabItemSize(indexB)) std::swap(indexA, indexB);
  uint32_t sizeA = GrabItemSize(indexA);
  // At least one byte is asked for, even when the item size is 0.
  StPointerBlock scratch(int32_t(std::max<uint32_t>(sizeA, 1)));
  PeekItem(indexA, scratch.Get());
  InternalCopyItem(indexB, indexA);
  PokeItem(indexB, scratch.Get(), sizeA);
}

// Takes the item out to the scratch block, closes its old place and opens the new one in a single
// shift. Moving 2 to 5 shifts items 3 to 5 down; moving 5 to 2 shifts items 2 to 4 up. The item
// ends at toIndex exactly.
void LArray::InternalMoveItem(ArrayIndexT fromIndex, ArrayIndexT toIndex) {
  uint32_t size = GrabItemSize(fromIndex);
  StPointerBlock scratch(int32_t(std::max<uint32_t>(size, 1)));
  PeekItem(fromIndex, scratch.Get());
  if (fromIndex < toIndex) {
    ShiftItems(fromIndex + 1, toIndex, -1, -int32_t(size));
  } else {
    ShiftItems(toIndex, fromIndex - 1, 1, int32_t(size));
  }
  PokeItem(toIndex, scratch.Get(), size);
}

// ---------------------------------------------------------------------------
// Changing

ArrayIndexT LArray::AddItem(const void* item, uint32_t size) {
  if (mLockCount > 0) return index_Bad;
  if (size == 0) size = mItemSize;
  // The index 0 has no effect here, as a kept-sorted insert finds its own place.
  if (mKeepSorted) return InsertItemsAt(1, 0, item, size);
  AdjustStorage(1, int32_t(size));
  // An append compares nothing, so order is taken as lost, even for a first item; searches are
  // linear until Sort runs.
  mIsSorted = false;
  ArrayIndexT index = ArrayIndexT(mCount);
  StoreNewItems(1, index, item, size);
  ItemsInserted(1, index);
  return index;
}

// Inserts count copies of one item and answers the index of the first. An array kept sorted
// ignores the given index and refuses a null item, which could not be compared.
ArrayIndexT LArray::InsertItemsAt(uint32_t count, ArrayIndexT index, const void* item, uint32_t size) {
  if (count == 0 || mLockCount > 0) return index_Bad;
  if (mKeepSorted && item == nullptr) return index_Bad;
  if (size == 0) size = mItemSize;
  uint64_t bytes = uint64_t(count) * size;
  // Tested before the casts to int32_t below, which would otherwise turn negative.
  if (count > kMaxBytes || bytes > kMaxBytes) throw LException(memFullErr);

  if (mKeepSorted) {
    if (!mIsSorted) Sort();
    index = FetchInsertIndexOf(item, size);
  } else if (uint32_t(index) > mCount) {
    // The unsigned comparison sends negative indexes here as well: with 5 items both -1 and
    // index_Last give 6. What is left for the next branch is 0, which becomes 1.
    index = ArrayIndexT(mCount + 1);
  } else if (index < 1) {
    index = 1;
  }

  // AdjustStorage raises mCount, but the shift needs the old last index.
  uint32_t oldCount = mCount;
  AdjustStorage(int32_t(count), int32_t(bytes));
  if (uint32_t(index) <= oldCount) ShiftItems(index, ArrayIndexT(oldCount), int32_t(count), int32_t(bytes));
  // Copies of one item placed where it sorts keep the order; an insert at a chosen index may break
  // it.
  mIsSorted = mKeepSorted;
  StoreNewItems(count, index, item, size);
  // Iterators subtract count from the array's count to find the old end, so they must be told
  // after the count has changed.
  ItemsInserted(count, index);
  return index;
}

void LArray::RemoveItemsAt(uint32_t count, ArrayIndexT index) {
  if (mLockCount > 0 || count == 0 || !ValidIndex(index)) return;
  // A run past the end is cut short: asking for 4 items at index 8 of 10 removes 3.
  uint32_t available = mCount - uint32_t(index) + 1;
  if (count > available) count = available;
  ArrayIndexT last = index + ArrayIndexT(count) - 1;
  uint32_t bytes = GrabItemRangeSize(index, last);
  // The tail moves down before the block shrinks, since shrinking first would cut off its last
  // bytes.
  if (uint32_t(last) < mCount) ShiftItems(last + 1, ArrayIndexT(mCount), -int32_t(count), -int32_t(bytes));
  AdjustStorage(-int32_t(count), -int32_t(bytes));
  ItemsRemoved(count, index);
}

// The lock is tested before the fetch, so outItem is not filled for an item that would then stay
// in the array.
bool LArray::RemoveLastItem(void* outItem) {
  if (mCount == 0 || mLockCount > 0) return false;
  FetchItemAt(ArrayIndexT(mCount), outItem);
  RemoveItemsAt(1, ArrayIndexT(mCount));
  return true;
}

bool LArray::RemoveLastItem(void* outItem, uint32_t& ioSize) {
  if (mCount == 0 || mLockCount > 0) return false;
  FetchItemAt(ArrayIndexT(mCount), outItem, ioSize);
  RemoveItemsAt(1, ArrayIndexT(mCount));
  return true;
}

ArrayIndexT LArray::ReplaceItemsAt(uint32_t count, ArrayIndexT index, const void* item,
                                   uint32_t size) {
  if (count == 0 || !ValidIndex(index)) return index_Bad;
  if (mKeepSorted && !mIsSorted) {
    // The insertion sorts the array first, so the old items could not be
    // found again after it: they go first.
    RemoveItemsAt(count, index);
    return InsertItemsAt(count, index, item, size);
  }
  // The new items go in first: a refused growth throws while the array is
  // still as it was. Removing the old ones after cannot fail (a refused
  // shrink keeps the larger block).
  const uint32_t old = std::min<uint32_t>(count, mCount - uint32_t(index) + 1);
  // Without kept order the new items go directly behind the old ones, so the branch that removes
  // at index applies and the answer comes back to index.
  ArrayIndexT at = InsertItemsAt(count, mKeepSorted ? 0 : index + ArrayIndexT(old), item, size);
  if (at == index_Bad) return index_Bad;
  // The old items stand where the insertion left them. Take index 3 and count 2, kept sorted: with
  // at 2 or 3 the old ones have moved to 5; with at 7 they are still at 3, and removing them
  // brings the new ones to 5; with at 4 one old item is at 3 and the other at 6, which becomes 5
  // once the first is gone.
  if (at <= index) {
    RemoveItemsAt(old, index + ArrayIndexT(count));
  } else if (at >= index + ArrayIndexT(old)) {
    RemoveItemsAt(old, index);
    at -= ArrayIndexT(old);
  } else {
    // Sorted in among the old items: those before, then those after.
    const uint32_t before = uint32_t(at - index);
    RemoveItemsAt(before, index);
    RemoveItemsAt(old - before, index + ArrayIndexT(count));
    at = index;
  }
  return at;
}

ArrayIndexT LArray::AssignItemsAt(uint32_t count, ArrayIndexT index, const void* item, uint32_t size) {
  if (count == 0 || !ValidIndex(index)) return index_Bad;
  // Overwriting in place could break the order, so a kept-sorted array replaces the items instead.
  if (mKeepSorted) return ReplaceItemsAt(count, index, item, size);
  if (size == 0) size = mItemSize;
  // The end is reckoned in 64 bits and cut at the last item: 5 items from index 4 of 6 assigns 4
  // to 6.
  uint64_t last = std::min<uint64_t>(uint64_t(index) + count - 1, mCount);
  for (uint64_t k = uint64_t(index); k <= last; ++k) PokeItem(ArrayIndexT(k), item, size);
  mIsSorted = false;
  return index;
}

// Refused for an array kept sorted, whose order it would break.
void LArray::SwapItems(ArrayIndexT indexA, ArrayIndexT indexB) {
  if (mKeepSorted || !ValidIndex(indexA) || !ValidIndex(indexB)) return;
  InternalSwapItems(indexA, indexB);
  mIsSorted = false;
}

// Iterators are not told of a move or a swap: they keep their index, not their item.
void LArray::MoveItem(ArrayIndexT fromIndex, ArrayIndexT toIndex) {
  if (mKeepSorted || !ValidIndex(fromIndex) || !ValidIndex(toIndex) || fromIndex == toIndex) return;
  InternalMoveItem(fromIndex, toIndex);
  mIsSorted = false;
}

// Removes one match at most. Among equal items, a linear search finds the first, a binary search
// whichever it probes first.
void LArray::Remove(const void* item, uint32_t size) {
  ArrayIndexT index = FetchIndexOf(item, size);
  if (index != index_Bad) RemoveItemsAt(1, index);
}

// Locks nest: the handle is locked on the first and unlocked on the last. The count is mutable so
// that const searches can lock.
void LArray::Lock() const {
  if (++mLockCount == 1) HLock(mItems);
}

void LArray::Unlock() const {
  if (mLockCount <= 0) return;
  if (--mLockCount == 0) HUnlock(mItems);
}

// ---------------------------------------------------------------------------
// Sorting and searching

uint32_t LArray::FirstSortGap(uint32_t count) {
  // For 100 items the limit is 11, and the gap goes 1, 4, 13 and stops. Below 18 items it stays 1,
  // a plain insertion sort.
  uint32_t gap = 1;
  if (count / 9 > 1) {
    while (gap < count / 9) gap = 3 * gap + 1;
  }
  return gap;
}

void LArray::Sort() {
  if (mIsSorted || mCount <= 1) {
    mIsSorted = true;
    return;
  }
  uint32_t gap = FirstSortGap(mCount);
  StPointerBlock scratch(int32_t(std::max<uint32_t>(mItemSize, 1)));
  // The lambda below works from one base address, so the block must not move while the comparator
  // runs.
  StHandleLocker locker(mItems);
  const int64_t count = mCount;
  const uint32_t size = mItemSize;
  char* base = ItemBytes();
  auto item = [base, size](int64_t i) { return base + (i - 1) * int64_t(size); };
  for (;;) {
    const int64_t h = gap;
    for (int64_t i = h + 1; i <= count; ++i) {
      CopyItemBytes(scratch.Get(), item(i), size);
      int64_t j = i - h;
      // Items larger than the one held in scratch move up by h until its place is free; an equal
      // item ends the search.
      while (j >= 1 && mComparator->Compare(scratch.Get(), item(j), size, size) < 0) {
        CopyItemBytes(item(j + h), item(j), size);
        j -= h;
      }
      CopyItemBytes(item(j + h), scratch.Get(), size);
    }
    if (gap == 1) break;
    // Integer division walks the sequence back: 13, 4, 1. The pass with gap 1 is the one that
    // completes the order.
    gap /= 3;
  }
  mIsSorted = true;
}

ArrayIndexT LArray::FetchIndexOf(const void* item, uint32_t size) const {
  if (mCount == 0) return index_Bad;
  if (size == 0) size = mItemSize;
  return mIsSorted ? BinarySearch(item, size) : LinearSearch(item, size);
}

ArrayIndexT LArray::FetchIndexOfKey(const void* key) const {
  if (mCount == 0) return index_Bad;
  return mIsSorted ? BinarySearchByKey(key) : LinearSearchByKey(key);
}

ArrayIndexT LArray::FetchInsertIndexOf(const void* item, uint32_t size) const {
  // InsertItemsAt reads index_Last as the end, so an unsorted array or a missing item means an
  // append.
  if (!mIsSorted || item == nullptr) return index_Last;
  if (size == 0) size = mItemSize;
  return SearchInsertIndex(item, size, nullptr);
}

ArrayIndexT LArray::FetchInsertIndexOfKey(const void* key) const {
  if (!mIsSorted) return index_Last;
  return SearchInsertIndex(nullptr, 0, key);
}

namespace {
// Binary search over items 1..count: `compare` orders the item at a probe
// against what is searched. Answers the probe of an equal item (found set),
// else the last probe with the last result.
template <class Compare>
ArrayIndexT Probe(uint32_t count, Compare compare, bool& found, int32_t& lastResult) {
  // With no items the loop does not run and the answer is probe 1 with result 0. The 64-bit bounds
  // keep low + high from overflowing.
  int64_t low = 1, high = count, probe = 1;
  found = false;
  lastResult = 0;
  while (low <= high) {
    probe = (low + high) / 2;
    lastResult = compare(ArrayIndexT(probe));
    if (lastResult == 0) {
      found = true;
      break;
    }
    if (lastResult > 0) high = probe - 1;
    else low = probe + 1;
  }
  return ArrayIndexT(probe);
}
}  // namespace

ArrayIndexT LArray::BinarySearch(const void* item, uint32_t size) const {
  StArrayLock lock(*this);
  bool found;
  int32_t last;
  ArrayIndexT probe = Probe(
      mCount,
      [&](ArrayIndexT i) { return mComparator->Compare(GetItemPtr(i), item, GrabItemSize(i), size); },
      found, last);
  return found ? probe : index_Bad;
}

ArrayIndexT LArray::BinarySearchByKey(const void* key) const {
  StArrayLock lock(*this);
  bool found;
  int32_t last;
  ArrayIndexT probe = Probe(
      mCount, [&](ArrayIndexT i) { return mComparator->CompareToKey(GetItemPtr(i), GrabItemSize(i), key); },
      found, last);
  return found ? probe : index_Bad;
}

ArrayIndexT LArray::SearchInsertIndex(const void* item, uint32_t size, const void* key) const {
  StArrayLock lock(*this);
  bool found;
  int32_t last;
  ArrayIndexT probe;
  // A non-null item selects the item comparison; otherwise the key is used.
  if (item != nullptr) {
    probe = Probe(
        mCount,
        [&](ArrayIndexT i) { return mComparator->Compare(GetItemPtr(i), item, GrabItemSize(i), size); },
        found, last);
  } else {
    probe = Probe(
        mCount, [&](ArrayIndexT i) { return mComparator->CompareToKey(GetItemPtr(i), GrabItemSize(i), key); },
        found, last);
  }
  // An equal item: insert before it.
  if (found) return probe;
  // A miss ends beside the right place. Among 10, 20, 30, 40, the value 25 ends at probe 3 with 30
  // greater, so 3 is the answer; 45 ends at probe 4 with 40 smaller, so it is 5. An empty array
  // gives 1.
  return last < 0 ? probe + 1 : probe;
}

// Needs equality alone, not order, and answers the first match. The pointer advances by each
// item's own size instead of being worked out from the index.
ArrayIndexT LArray::LinearSearch(const void* item, uint32_t size) const {
  StArrayLock lock(*this);
  const char* p = static_cast<const char*>(GetItemPtr(1));
  for (uint32_t i = 1; i <= mCount; ++i) {
    uint32_t itemSize = GrabItemSize(ArrayIndexT(i));
    if (mComparator->IsEqualTo(item, p, size, itemSize)) return ArrayIndexT(i);
    p += itemSize;
  }
  return index_Bad;
}

ArrayIndexT LArray::LinearSearchByKey(const void* key) const {
  StArrayLock lock(*this);
  const char* p = static_cast<const char*>(GetItemPtr(1));
  for (uint32_t i = 1; i <= mCount; ++i) {
    uint32_t itemSize = GrabItemSize(ArrayIndexT(i));
    if (mComparator->IsEqualToKey(p, itemSize, key)) return ArrayIndexT(i);
    p += itemSize;
  }
  return index_Bad;
}

// ---------------------------------------------------------------------------
// Iterators

void LArray::AttachIterator(LArrayIterator* iterator) const {
  // Goes in at the head of the list. An iterator must not be attached twice, or its link would
  // lead back to itself.
  iterator->mNextIterator = mFirstIterator;
  mFirstIterator = iterator;
}

void LArray::DetachIterator(LArrayIterator* iterator) const {
  // Walks the links rather than the iterators, so the head is unhooked like any other. An iterator
  // not in the list changes nothing.
  for (LArrayIterator** link = &mFirstIterator; *link != nullptr; link = &(*link)->mNextIterator) {
    if (*link == iterator) {
      *link = iterator->mNextIterator;
      iterator->mNextIterator = nullptr;
      return;
    }
  }
}

void LArray::ItemsInserted(uint32_t count, ArrayIndexT index) {
  for (LArrayIterator* it = mFirstIterator; it != nullptr; it = it->mNextIterator) it->ItemsInserted(count, index);
}

void LArray::ItemsRemoved(uint32_t count, ArrayIndexT index) {
  for (LArrayIterator* it = mFirstIterator; it != nullptr; it = it->mNextIterator) it->ItemsRemoved(count, index);
}
