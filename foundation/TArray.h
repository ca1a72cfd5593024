// Typed faces of LArray and LArrayIterator: items are values of T, and the
// item size is sizeof(T) (8 for pointers here).
#pragma once

#include "LArray.h"
#include "LArrayIterator.h"

// Typed calls are turned into the untyped ones of the base classes: an item goes down as its
// address and, where the base asks for it, sizeof(T), the same size the constructor gives LArray.
// Results come back through a T reference, which the base fills by address. The iterator is built
// only from a TArray of the same T, so what it writes matches the variable it is given. The using
// lines matter because an overload here would otherwise hide the base's overloads of that name.
template <class T>
class TArray : public LArray {
 public:
  explicit TArray(LComparator* comparator = nullptr, bool keepSorted = false)
      : LArray(sizeof(T), comparator, keepSorted) {}
  ~TArray() override {}

  using LArray::AddItem;
  using LArray::AssignItemsAt;
  using LArray::FetchIndexOf;
  using LArray::FetchInsertIndexOf;
  using LArray::FetchItemAt;
  using LArray::InsertItemsAt;
  using LArray::Remove;
  using LArray::RemoveLastItem;

  // For a pointer type the address passed is that of the pointer variable, so the item is the
  // pointer itself and not what it points to.
  ArrayIndexT AddItem(const T& item) { return LArray::AddItem(&item, sizeof(T)); }
  ArrayIndexT InsertItemsAt(uint32_t count, ArrayIndexT index, const T& item) {
    return LArray::InsertItemsAt(count, index, &item, sizeof(T));
  }
  ArrayIndexT AssignItemsAt(uint32_t count, ArrayIndexT index, const T& item) {
    return LArray::AssignItemsAt(count, index, &item, sizeof(T));
  }
  bool FetchItemAt(ArrayIndexT index, T& outItem) const { return LArray::FetchItemAt(index, &outItem); }
  ArrayIndexT FetchIndexOf(const T& item) const { return LArray::FetchIndexOf(&item, sizeof(T)); }
  ArrayIndexT FetchInsertIndexOf(const T& item) const { return LArray::FetchInsertIndexOf(&item, sizeof(T)); }
  void Remove(const T& item) { LArray::Remove(&item, sizeof(T)); }
  bool RemoveLastItem(T& outItem) { return LArray::RemoveLastItem(&outItem); }
};

template <class T>
class TArrayIterator : public LArrayIterator {
 public:
  explicit TArrayIterator(const TArray<T>& array, ArrayIndexT position = from_Start)
      : LArrayIterator(array, position) {}

  using LArrayIterator::Current;
  using LArrayIterator::Next;
  using LArrayIterator::Previous;

  bool Next(T& outItem) { return LArrayIterator::Next(&outItem); }
  bool Previous(T& outItem) { return LArrayIterator::Previous(&outItem); }
  bool Current(T& outItem) { return LArrayIterator::Current(&outItem); }
};
