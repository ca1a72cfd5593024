// Comparators decide order and equality of array items for sorting and
// searching. Each class has one shared instance for arrays that do not own
// their comparator.
#pragma once

#include <cstdint>

class LComparator {
 public:
  LComparator() = default;
  virtual ~LComparator();

  // Negative, zero or positive as item A orders before, with or after item B.
  virtual int32_t Compare(const void* itemA, const void* itemB, uint32_t sizeA, uint32_t sizeB) const;
  virtual bool IsEqualTo(const void* itemA, const void* itemB, uint32_t sizeA, uint32_t sizeB) const;
  // Orders an item against a search key. The base class has no keys: every
  // item orders after every key, so key searches find nothing.
  virtual int32_t CompareToKey(const void* item, uint32_t size, const void* key) const;
  virtual bool IsEqualToKey(const void* item, uint32_t size, const void* key) const;
  virtual LComparator* Clone();

  static LComparator* GetComparator();

  LComparator(const LComparator&) = delete;
  LComparator& operator=(const LComparator&) = delete;
};

// Items are signed 32-bit values.
class LLongComparator : public LComparator {
 public:
  LLongComparator() = default;
  ~LLongComparator() override;

  int32_t Compare(const void* itemA, const void* itemB, uint32_t sizeA, uint32_t sizeB) const override;
  bool IsEqualTo(const void* itemA, const void* itemB, uint32_t sizeA, uint32_t sizeB) const override;
  LComparator* Clone() override;

  static LLongComparator* GetComparator();
};

// Items are pointers to NUL-terminated character strings.
class LCStringComparator : public LComparator {
 public:
  LCStringComparator() = default;
  ~LCStringComparator() override;

  int32_t Compare(const void* itemA, const void* itemB, uint32_t sizeA, uint32_t sizeB) const override;
  bool IsEqualTo(const void* itemA, const void* itemB, uint32_t sizeA, uint32_t sizeB) const override;
  LComparator* Clone() override;

  static LCStringComparator* GetComparator();
};

// Owns an object for the life of a static: deletes it when the program's
// static objects are destroyed.
template <class T>
class StDeleter {
 public:
  explicit StDeleter(T* object = nullptr) : mObject(object), mOwns(object != nullptr) {}
  ~StDeleter() {
    if (mOwns) delete mObject;
  }
  T* Get() const { return mObject; }
  StDeleter(const StDeleter&) = delete;
  StDeleter& operator=(const StDeleter&) = delete;

 private:
  T* mObject;
  bool mOwns;
};
