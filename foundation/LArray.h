// The framework's general container: items of one fixed size, stored back to
// back in one relocatable handle, addressed from 1, optionally kept in
// comparator order, and watched by iterators that stay valid while items are
// inserted and removed.
#pragma once

#include <cstdint>

#include "LComparator.h"
#include "MacTypes.h"

typedef int32_t ArrayIndexT;

class LArrayIterator;

class LArray {
 public:
  // 0 answers "none" from searches; index_Last addresses the last item
  // wherever an index is validated.
  static constexpr ArrayIndexT index_Bad = 0;
  static constexpr ArrayIndexT index_First = 1;
  static constexpr ArrayIndexT index_Last = 0x7FFFFFFF;

  // A given comparator becomes owned by the array; without one the array
  // uses the shared LLongComparator for 4-byte items, else the shared
  // LComparator.
  explicit LArray(uint32_t itemSize, LComparator* comparator = nullptr, bool keepSorted = false);
  virtual ~LArray();

  virtual uint32_t GetItemSize(ArrayIndexT index) const;
  virtual bool FetchItemAt(ArrayIndexT index, void* outItem) const;
  // Copies at most ioSize bytes and sets ioSize to the number copied.
  virtual bool FetchItemAt(ArrayIndexT index, void* outItem, uint32_t& ioSize) const;
  virtual ArrayIndexT FetchIndexOf(const void* item, uint32_t size = 0) const;
  virtual ArrayIndexT AddItem(const void* item, uint32_t size = 0);
  virtual ArrayIndexT InsertItemsAt(uint32_t count, ArrayIndexT index, const void* item,
                                    uint32_t size = 0);
  virtual void RemoveItemsAt(uint32_t count, ArrayIndexT index);
  virtual bool RemoveLastItem(void* outItem);
  virtual bool RemoveLastItem(void* outItem, uint32_t& ioSize);
  virtual ArrayIndexT AssignItemsAt(uint32_t count, ArrayIndexT index, const void* item,
                                    uint32_t size = 0);
  virtual void SwapItems(ArrayIndexT indexA, ArrayIndexT indexB);
  virtual void MoveItem(ArrayIndexT fromIndex, ArrayIndexT toIndex);
  virtual void Remove(const void* item, uint32_t size = 0);
  // Address of the item inside the handle's block, valid until the next
  // change of the array.
  virtual void* GetItemPtr(ArrayIndexT index) const;
  virtual void AdjustAllocation(uint32_t extraItems, uint32_t extraBytes = 0);
  virtual void Sort();
  virtual ArrayIndexT FetchIndexOfKey(const void* key) const;
  virtual ArrayIndexT FetchInsertIndexOf(const void* item, uint32_t size = 0) const;
  virtual ArrayIndexT FetchInsertIndexOfKey(const void* key) const;

  uint32_t GetCount() const { return mCount; }
  bool ValidIndex(ArrayIndexT& ioIndex) const;
  Handle GetItemsHandle() const { return mItems; }
  bool IsSorted() const { return mIsSorted; }
  bool IsKeptSorted() const { return mKeepSorted; }
  bool IsLocked() const { return mLockCount > 0; }

  // While locked the array refuses inserts and removals.
  void Lock() const;
  void Unlock() const;

  LComparator* GetComparator() const { return mComparator; }
  void SetComparator(LComparator* comparator, bool owns = true);

  // Iterator bookkeeping.
  void AttachIterator(LArrayIterator* iterator) const;
  void DetachIterator(LArrayIterator* iterator) const;
  void ItemsInserted(uint32_t count, ArrayIndexT index);
  void ItemsRemoved(uint32_t count, ArrayIndexT index);

  ArrayIndexT LinearSearch(const void* item, uint32_t size) const;
  ArrayIndexT LinearSearchByKey(const void* key) const;
  ArrayIndexT BinarySearch(const void* item, uint32_t size) const;
  ArrayIndexT BinarySearchByKey(const void* key) const;

  LArray(const LArray&) = delete;
  LArray& operator=(const LArray&) = delete;

 protected:
  virtual void PeekItem(ArrayIndexT index, void* outItem) const;
  virtual void PokeItem(ArrayIndexT index, const void* item, uint32_t size);
  virtual void InternalAdjustAllocation(uint32_t itemCount, uint32_t byteCount);
  virtual void AdjustStorage(int32_t deltaItems, int32_t deltaBytes);
  virtual void ShiftItems(ArrayIndexT first, ArrayIndexT last, int32_t places, int32_t bytes);
  virtual void StoreNewItems(uint32_t count, ArrayIndexT index, const void* item, uint32_t size);
  virtual void InternalSwapItems(ArrayIndexT indexA, ArrayIndexT indexB);
  virtual void InternalMoveItem(ArrayIndexT fromIndex, ArrayIndexT toIndex);
  virtual void InternalCopyItem(ArrayIndexT source, ArrayIndexT destination);
  virtual uint32_t GrabItemSize(ArrayIndexT index) const;
  virtual uint32_t GrabItemRangeSize(ArrayIndexT first, ArrayIndexT last) const;

  // Removes the count items at index (fewer where the array ends) and puts
  // count copies of the item in their place (or, kept sorted, where they
  // sort); answers the new items' index, or 0. A refused allocation throws
  // with the array as it was.
  ArrayIndexT ReplaceItemsAt(uint32_t count, ArrayIndexT index, const void* item, uint32_t size);
  // Resizes the item handle to exactly byteCount bytes; throws the memory
  // manager's error when it cannot grow. A refused shrink keeps the block.
  void ResizeItemStorage(uint32_t byteCount);
  // The largest gap of the shell sort's sequence 1, 4, 13, 40, ... for
  // count items.
  static uint32_t FirstSortGap(uint32_t count);
  char* ItemBytes() const { return mItems != nullptr ? *mItems : nullptr; }

  uint32_t mItemSize;
  uint32_t mCount;
  uint32_t mBytesStored;
  uint32_t mBytesAllocated;
  Handle mItems;
  mutable int32_t mLockCount;
  mutable LArrayIterator* mFirstIterator;
  LComparator* mComparator;
  bool mOwnsComparator;
  bool mIsSorted;
  bool mKeepSorted;

 private:
  ArrayIndexT SearchInsertIndex(const void* item, uint32_t size, const void* key) const;
};
