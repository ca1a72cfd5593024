#include "LArrayIterator.h"

#include <cstring>

LArrayIterator::LArrayIterator(const LArray& array, ArrayIndexT position)
    : mNextIterator(nullptr), mArray(&array), mCurrentIndex(kBeforeFirst), mNextIndex(kBeforeFirst) {
  array.AttachIterator(this);
  ResetTo(position);
}

LArrayIterator::~LArrayIterator() {
  if (!ArrayDied()) mArray->DetachIterator(this);
}

void LArrayIterator::ResetTo(ArrayIndexT position) {
  if (ArrayDied()) return;
  if (position < 0 || uint32_t(position) > mArray->GetCount()) {
    mCurrentIndex = kAfterLast;
  } else {
    mCurrentIndex = position;
  }
  CalcNextIndex();
}

void LArrayIterator::CalcNextIndex() {
  if (mCurrentIndex == kAfterLast) {
    mNextIndex = kAfterLast;
  } else if (mCurrentIndex != kArrayDied) {
    int64_t next = int64_t(mCurrentIndex) + 1;
    mNextIndex = next > int64_t(mArray->GetCount()) ? kAfterLast : ArrayIndexT(next);
  }
}

void LArrayIterator::CalcPreviousIndex() {
  if (mCurrentIndex == kCurrentRemoved) {
    mCurrentIndex = mNextIndex == kAfterLast ? ArrayIndexT(mArray->GetCount()) : mNextIndex - 1;
  } else if (mCurrentIndex == kAfterLast) {
    mCurrentIndex = ArrayIndexT(mArray->GetCount());
  } else if (mCurrentIndex != kBeforeFirst && mCurrentIndex != kArrayDied) {
    mCurrentIndex -= 1;
  }
  CalcNextIndex();
}

bool LArrayIterator::Next(void* outItem) {
  mCurrentIndex = mNextIndex;
  // After the current item was removed at the end, next may stand just past
  // the last item.
  if (mCurrentIndex > 0 && uint32_t(mCurrentIndex) > mArray->GetCount()) mCurrentIndex = kAfterLast;
  CalcNextIndex();
  return Current(outItem);
}

bool LArrayIterator::Previous(void* outItem) {
  CalcPreviousIndex();
  return Current(outItem);
}

bool LArrayIterator::Current(void* outItem) {
  if (ArrayDied()) return false;
  return mArray->FetchItemAt(mCurrentIndex, outItem);
}

void LArrayIterator::ItemsInserted(uint32_t count, ArrayIndexT index) {
  if (mCurrentIndex == kCurrentRemoved) {
    // Items inserted before the one due next shift it; when nothing is due
    // because the removed item was the last, items appended there are due.
    const int64_t oldCount = int64_t(mArray->GetCount()) - count;
    if (mNextIndex > 0 && (index < mNextIndex || (index == mNextIndex && mNextIndex <= oldCount))) {
      mNextIndex += ArrayIndexT(count);
    }
    return;
  }
  if (mCurrentIndex > 0 && index <= mCurrentIndex) mCurrentIndex += ArrayIndexT(count);
  CalcNextIndex();
}

void LArrayIterator::ItemsRemoved(uint32_t count, ArrayIndexT index) {
  const int64_t end = int64_t(index) + count;  // first index after the removed run
  if (mCurrentIndex == kCurrentRemoved) {
    // A second removal before the walk moved on: the item due next may have
    // moved down, or been removed too (then the one after the run is due).
    if (mNextIndex > 0 && index < mNextIndex) {
      mNextIndex = end <= mNextIndex ? mNextIndex - ArrayIndexT(count) : index;
    }
    return;
  }
  if (mCurrentIndex <= 0 || index > mCurrentIndex) return;
  if (end <= mCurrentIndex) {
    mCurrentIndex -= ArrayIndexT(count);
    CalcNextIndex();
  } else {
    // The current item was among the removed: the next Next yields the item
    // that followed the removed run. Past the end, next keeps the place, so
    // that items appended before the walk goes on are still reached.
    mNextIndex = index;
    mCurrentIndex = kCurrentRemoved;
  }
}

// ---------------------------------------------------------------------------

LFastArrayIterator::LFastArrayIterator(const LArray& array, ArrayIndexT position)
    : mIterator(array, position), mItemPtr(nullptr), mItemSize(0), mCurrentIndex(0) {
  array.Lock();
  mItemSize = array.GetItemSize(1);
  ResetTo(position);
}

LFastArrayIterator::~LFastArrayIterator() {
  // An iterator that outlives its array must not touch it.
  if (!ArrayDied()) mIterator.GetArray().Unlock();
}

void LFastArrayIterator::ResetTo(ArrayIndexT position) {
  if (ArrayDied()) return;
  const LArray& array = mIterator.GetArray();
  uint32_t count = array.GetCount();
  if (uint32_t(position) > count) position = ArrayIndexT(count + 1);
  if (count == 0) {
    mItemPtr = nullptr;
  } else if (position == 0) {
    // One item before the first, so that the first Next lands on item 1.
    mItemPtr = static_cast<const char*>(array.GetItemPtr(1)) - mItemSize;
  } else {
    mItemPtr = static_cast<const char*>(array.GetItemPtr(position));
  }
  mCurrentIndex = position;
}

bool LFastArrayIterator::Next(void* outItem) {
  uint32_t size = 0;
  return Next(outItem, size);
}

bool LFastArrayIterator::Next(void* outItem, uint32_t& ioSize) {
  if (ArrayDied() || mCurrentIndex < 0 || uint32_t(mCurrentIndex) > mIterator.GetArray().GetCount()) return false;
  ++mCurrentIndex;
  if (mItemPtr != nullptr) mItemPtr += mItemSize;
  return Current(outItem, ioSize);
}

bool LFastArrayIterator::Current(void* outItem) {
  uint32_t size = 0;
  return Current(outItem, size);
}

bool LFastArrayIterator::Current(void* outItem, uint32_t& ioSize) {
  if (ArrayDied() || mCurrentIndex < 1 || uint32_t(mCurrentIndex) > mIterator.GetArray().GetCount()) return false;
  if (ioSize == 0) ioSize = mItemSize;
  if (ioSize == 4) std::memcpy(outItem, mItemPtr, 4);
  else std::memmove(outItem, mItemPtr, ioSize);
  return true;
}
