// Iterators over an LArray. An LArrayIterator stays valid while items are
// inserted and removed during a walk, and notices when its array dies. An
// LFastArrayIterator walks a running pointer instead and holds the array
// locked for its whole life.
#pragma once

#include <cstdint>

#include "LArray.h"

class LArrayIterator {
 public:
  // Index values besides item indexes.
  static constexpr ArrayIndexT kBeforeFirst = 0;
  static constexpr ArrayIndexT kAfterLast = -2;
  static constexpr ArrayIndexT kCurrentRemoved = -4;
  static constexpr ArrayIndexT kArrayDied = -6;
  static constexpr ArrayIndexT from_Start = 0;
  static constexpr ArrayIndexT from_End = -1;

  // The first Next yields the item after position; a negative position or
  // one above the count starts after the end, from where Previous yields the
  // last item.
  explicit LArrayIterator(const LArray& array, ArrayIndexT position = from_Start);
  ~LArrayIterator();

  void ResetTo(ArrayIndexT position);
  bool Next(void* outItem);
  bool Previous(void* outItem);
  bool Current(void* outItem);

  ArrayIndexT GetCurrentIndex() const { return mCurrentIndex; }
  ArrayIndexT GetNextIndex() const { return mNextIndex; }
  const LArray& GetArray() const { return *mArray; }
  bool ArrayDied() const { return mCurrentIndex == kArrayDied; }

  LArrayIterator(const LArrayIterator&) = delete;
  LArrayIterator& operator=(const LArrayIterator&) = delete;

 private:
  friend class LArray;

  void CalcNextIndex();
  void CalcPreviousIndex();
  void ItemsInserted(uint32_t count, ArrayIndexT index);
  void ItemsRemoved(uint32_t count, ArrayIndexT index);
  void ArrayDying() { mCurrentIndex = mNextIndex = kArrayDied; }

  LArrayIterator* mNextIterator;
  const LArray* mArray;
  ArrayIndexT mCurrentIndex;
  ArrayIndexT mNextIndex;
};

class LFastArrayIterator {
 public:
  explicit LFastArrayIterator(const LArray& array, ArrayIndexT position = LArrayIterator::from_Start);
  virtual ~LFastArrayIterator();

  void ResetTo(ArrayIndexT position);
  bool Next(void* outItem);
  bool Next(void* outItem, uint32_t& ioSize);
  bool Current(void* outItem);
  bool Current(void* outItem, uint32_t& ioSize);

  ArrayIndexT GetCurrentIndex() const { return mCurrentIndex; }

  LFastArrayIterator(const LFastArrayIterator&) = delete;
  LFastArrayIterator& operator=(const LFastArrayIterator&) = delete;

 private:
  bool ArrayDied() const { return mIterator.ArrayDied(); }

  LArrayIterator mIterator;
  const char* mItemPtr;
  uint32_t mItemSize;
  ArrayIndexT mCurrentIndex;
};
