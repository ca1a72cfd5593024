// An LArray whose items each have their own size. The items lie back to back
// in the item handle; a second handle holds the offset where each item ends.
#pragma once

#include "LArray.h"

class LVariableArray : public LArray {
 public:
  explicit LVariableArray(LComparator* comparator = nullptr, bool keepSorted = false);
  ~LVariableArray() override;

  uint32_t GetItemSize(ArrayIndexT index) const override;
  // Replaces the items by copies of the item, whatever their sizes; a size of
  // 0 means items of 0 bytes.
  ArrayIndexT AssignItemsAt(uint32_t count, ArrayIndexT index, const void* item, uint32_t size = 0) override;
  void* GetItemPtr(ArrayIndexT index) const override;
  void AdjustAllocation(uint32_t extraItems, uint32_t extraBytes = 0) override;
  void Sort() override;

  Handle GetOffsetsHandle() const { return mOffsets; }

 protected:
  void PokeItem(ArrayIndexT index, const void* item, uint32_t size) override;
  void InternalAdjustAllocation(uint32_t slotCount, uint32_t byteCount) override;
  void AdjustStorage(int32_t deltaItems, int32_t deltaBytes) override;
  void ShiftItems(ArrayIndexT first, ArrayIndexT last, int32_t places, int32_t bytes) override;
  void StoreNewItems(uint32_t count, ArrayIndexT index, const void* item, uint32_t size) override;
  void InternalCopyItem(ArrayIndexT source, ArrayIndexT destination) override;
  uint32_t GrabItemSize(ArrayIndexT index) const override;
  uint32_t GrabItemRangeSize(ArrayIndexT first, ArrayIndexT last) const override;

 private:
  uint32_t* Entries() const { return mOffsets != nullptr ? reinterpret_cast<uint32_t*>(*mOffsets) : nullptr; }
  // Resizes the item at index by delta bytes, moving the items after it.
  void ResizeItem(ArrayIndexT index, int32_t delta);

  Handle mOffsets;
  uint32_t mSlotsAllocated;
};
