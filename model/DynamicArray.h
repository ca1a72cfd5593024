// The effect model's own small container: a 1-based array of fixed-size items
// kept contiguously in one relocatable handle. The lists of keyframes,
// channels and tracks keep their object pointers in it (items of
// kPointerItemSize bytes); the owning list creates and deletes the objects.
#pragma once

#include <cstdint>

#include "MacTypes.h"

class DynamicArray {
 public:
  // Item size of the lists that keep object pointers.
  static constexpr int32_t kPointerItemSize = int32_t(sizeof(void*));
  // Stands for the last item in FetchItemAt and RemoveItemsAt.
  static constexpr int32_t kLastIndex = 0x7FFFFFFF;

  // Allocates room for `initialItems` items; throws -108 when it cannot.
  DynamicArray(int32_t itemSize, int32_t initialItems);
  ~DynamicArray();
  DynamicArray(const DynamicArray&) = delete;
  DynamicArray& operator=(const DynamicArray&) = delete;

  int32_t GetCount() const { return mCount; }
  int32_t GetItemSize() const { return mItemSize; }
  int32_t GetCurrent() const { return mCurrent; }
  void SetCurrent(int32_t index) { mCurrent = index; }

  // Inserts n copies of *item at the index (an index above the count
  // appends, one below 1 inserts in front); a null item leaves the new slots
  // as they are. Throws -108, with nothing changed, when the storage cannot
  // grow.
  void InsertItemsAt(int32_t n, int32_t index, const void* item);
  // Removes n items from the index on (through the last item when fewer are
  // left); an index outside 1..count removes nothing.
  void RemoveItemsAt(int32_t n, int32_t index);
  // Copies item `index` to out and answers 1; 0 (out untouched) outside
  // 1..count.
  uint8_t FetchItemAt(int32_t index, void* out) const;
  // The address of an item inside the storage, valid until the next
  // insertion or removal. Not checked.
  void* GetItemPtr(int32_t index) const;

  Handle GetStorage() const { return mStorage; }

 protected:
  void SetOurHandleSize(int32_t bytes);
  void PeekItem(int32_t index, void* out) const;
  void PokeItem(int32_t index, const void* item);
  void ShiftItems(int32_t first, int32_t last, int32_t destination);

 private:
  int32_t mItemSize;
  int32_t mCount;
  int32_t mCurrent;
  Handle mStorage;
};
