/*
 * Orders and compares array items passed as untyped pointers. The base class compares raw bytes
 * using the sizes, while the derived classes read a number or a string pointer out of the item and
 * ignore the sizes. Clone makes a new object of the same class; GetComparator hands out a shared
 * one, created on the first call.
 */
#include "LComparator.h"

#include <cstring>

#include "UMemoryMgr.h"

LComparator::~LComparator() = default;

int32_t LComparator::Compare(const void* itemA, const void* itemB, uint32_t sizeA, uint32_t sizeB) const {
  return BlockCompare(itemA, itemB, sizeA, sizeB);
}

bool LComparator::IsEqualTo(const void* itemA, const void* itemB, uint32_t sizeA, uint32_t sizeB) const {
  // Goes through the virtual Compare, so a subclass that overrides only Compare gets matching
  // equality.
  return Compare(itemA, itemB, sizeA, sizeB) == 0;
}

int32_t LComparator::CompareToKey(const void*, uint32_t, const void*) const { return 1; }

bool LComparator::IsEqualToKey(const void* item, uint32_t size, const void* key) const {
  return CompareToKey(item, size, key) == 0;
}

LComparator* LComparator::Clone() { return new LComparator; }

LComparator* LComparator::GetComparator() {
  // The static deleter owns the instance, so callers must not delete it.
  static StDeleter<LComparator> sShared(new LComparator);
  return sShared.Get();
}

namespace {
int32_t LongAt(const void* item) {
  int32_t v;
  // Copying the bytes lets the item sit at an unaligned address.
  std::memcpy(&v, item, sizeof v);
  return v;
}
}  // namespace

LLongComparator::~LLongComparator() = default;

// Ordered by comparison, not by the difference: A - B overflows 32 bits for
// values of opposite sign far apart and would then answer the wrong sign.
int32_t LLongComparator::Compare(const void* itemA, const void* itemB, uint32_t, uint32_t) const {
  // For 2000000000 and -2000000000 this answers 1; the wrapped difference would be -294967296.
  int32_t a = LongAt(itemA), b = LongAt(itemB);
  return a < b ? -1 : (a > b ? 1 : 0);
}

bool LLongComparator::IsEqualTo(const void* itemA, const void* itemB, uint32_t, uint32_t) const {
  return LongAt(itemA) == LongAt(itemB);
}

LComparator* LLongComparator::Clone() { return new LLongComparator; }

LLongComparator* LLongComparator::GetComparator() {
  static StDeleter<LLongComparator> sShared(new LLongComparator);
  return sShared.Get();
}

namespace {
const char* StringAt(const void* item) {
  const char* s;
  std::memcpy(&s, item, sizeof s);
  return s;
}

int32_t CompareCStrings(const char* a, const char* b) {
  // Testing a for the end is enough: if b ends first, the characters differ and the loop stops.
  while (*a != 0 && *a == *b) {
    ++a;
    ++b;
  }
  // Bytes from 0x80 up count as negative: 'A' (65) against 0xE9 (-23) gives 88, so 0xE9 orders
  // first.
  return int32_t(static_cast<signed char>(*a)) - int32_t(static_cast<signed char>(*b));
}
}  // namespace

LCStringComparator::~LCStringComparator() = default;

int32_t LCStringComparator::Compare(const void* itemA, const void* itemB, uint32_t, uint32_t) const {
  return CompareCStrings(StringAt(itemA), StringAt(itemB));
}

bool LCStringComparator::IsEqualTo(const void* itemA, const void* itemB, uint32_t, uint32_t) const {
  return CompareCStrings(StringAt(itemA), StringAt(itemB)) == 0;
}

LComparator* LCStringComparator::Clone() { return new LCStringComparator; }

LCStringComparator* LCStringComparator::GetComparator() {
  static StDeleter<LCStringComparator> sShared(new LCStringComparator);
  return sShared.Get();
}
