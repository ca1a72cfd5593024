/*
 * Exercises the array through what a caller can observe: its count, its items and the byte size of
 * its storage handle. Filled builds a starting array by appending, and Items reads it back by
 * one-based index, so a case compares the whole content after a single insertion or removal. The
 * last tests refuse memory through StMemoryFaults and expect an exception with the array
 * unchanged. Arrays made by Filled belong to the test, which deletes them.
 */
#include <gtest/gtest.h>

#include <vector>

#include "DynamicArray.h"
#include "LException.h"
#include "MemoryMgr.h"
#include "UMemoryFaults.h"
#include "Thrown.h"

namespace {

std::vector<int32_t> Items(const DynamicArray& a) {
  std::vector<int32_t> items;
  for (int32_t i = 1; i <= a.GetCount(); ++i) {
    int32_t v = 0;
    // A fetch that fails here is reported but does not stop the loop, so the returned list keeps
    // its length.
    EXPECT_EQ(a.FetchItemAt(i, &v), 1);
    items.push_back(v);
  }
  return items;
}

DynamicArray* Filled(std::initializer_list<int32_t> values) {
  DynamicArray* a = new DynamicArray(4, 4);
  // GetCount() + 1 is the place just past the last item, so 1, 2, 3 go in at indices 1, 2 and 3.
  for (int32_t v : values) a->InsertItemsAt(1, a->GetCount() + 1, &v);
  return a;
}

TEST(DynamicArray, NewArrayAllocatesAheadAndFirstInsertionTrims) {
  DynamicArray a(4, 4);
  EXPECT_EQ(a.GetCount(), 0);
  EXPECT_EQ(a.GetCurrent(), 0);
  // Four items of four bytes are held ahead; the first insertion cuts the handle to the one item
  // in use.
  EXPECT_EQ(GetHandleSize(a.GetStorage()), 16);
  int32_t v = 9;
  a.InsertItemsAt(1, 1, &v);
  EXPECT_EQ(GetHandleSize(a.GetStorage()), 4);
}

TEST(DynamicArray, InsertIntoEmptyArrayAtAnyIndexStartsAtOne) {
  for (int32_t index : {0, 1, 5, -3}) {
    DynamicArray a(4, 4);
    int32_t v = 7;
    a.InsertItemsAt(3, index, &v);
    EXPECT_EQ(Items(a), (std::vector<int32_t>{7, 7, 7})) << index;
  }
}

TEST(DynamicArray, InsertionsShiftOrAppend) {
  struct Case {
    int32_t n, index;
    std::vector<int32_t> expected;
  } cases[] = {
      {1, 1, {0, 1, 2, 3}},      {2, 1, {0, 0, 1, 2, 3}}, {1, 2, {1, 0, 2, 3}},
      {1, 3, {1, 2, 0, 3}},      {1, 4, {1, 2, 3, 0}},    {2, 99, {1, 2, 3, 0, 0}},
      {1, -5, {0, 1, 2, 3}},     {0, 1, {1, 2, 3}},
  };
  // Index 99 lies past the end and appends, -5 goes to the front, and a count of 0 changes
  // nothing.
  for (const Case& c : cases) {
    DynamicArray* a = Filled({1, 2, 3});
    int32_t zero = 0;
    a->InsertItemsAt(c.n, c.index, &zero);
    EXPECT_EQ(Items(*a), c.expected) << c.n << " at " << c.index;
    EXPECT_EQ(GetHandleSize(a->GetStorage()), a->GetCount() * 4);
    delete a;
  }
}

TEST(DynamicArray, Removals) {
  struct Case {
    int32_t n, index;
    std::vector<int32_t> expected;
  } cases[] = {
      {1, 1, {2, 3, 4}},    {2, 2, {1, 4}},       {1, 4, {1, 2, 3}},
      {5, 3, {1, 2}},       {1, 0, {1, 2, 3, 4}}, {1, 5, {1, 2, 3, 4}},
      {1, DynamicArray::kLastIndex, {1, 2, 3}},   {4, 1, {}},
  };
  // Removing 5 from index 3 stops at the end and takes two items; indices 0 and 5 match no item
  // and remove nothing.
  for (const Case& c : cases) {
    DynamicArray* a = Filled({1, 2, 3, 4});
    a->RemoveItemsAt(c.n, c.index);
    EXPECT_EQ(Items(*a), c.expected) << c.n << " at " << c.index;
    EXPECT_EQ(GetHandleSize(a->GetStorage()), a->GetCount() * 4);
    delete a;
  }
}

TEST(DynamicArray, FetchOutsideTheItemsAnswersZero) {
  DynamicArray* a = Filled({5, 6, 7});
  int32_t v = -1;
  EXPECT_EQ(a->FetchItemAt(DynamicArray::kLastIndex, &v), 1);
  EXPECT_EQ(v, 7);
  // The marker -1 shows that a failed fetch leaves the output alone.
  v = -1;
  EXPECT_EQ(a->FetchItemAt(0, &v), 0);
  EXPECT_EQ(a->FetchItemAt(4, &v), 0);
  EXPECT_EQ(v, -1);
  EXPECT_EQ(*static_cast<int32_t*>(a->GetItemPtr(2)), 6);
  a->SetCurrent(2);
  EXPECT_EQ(a->GetCurrent(), 2);
  delete a;
}

TEST(DynamicArray, HoldsWholePointers) {
  // The object lists keep pointers: 8 bytes here, never cut to 4.
  EXPECT_EQ(DynamicArray::kPointerItemSize, 8);
  DynamicArray a(DynamicArray::kPointerItemSize, 4);
  std::vector<int> objects(3);
  for (int& o : objects) {
    int* p = &o;
    a.InsertItemsAt(1, DynamicArray::kLastIndex, &p);
  }
  a.InsertItemsAt(1, 1, nullptr);  // a slot left as it is
  for (int32_t i = 2; i <= 4; ++i) {
    int* p = nullptr;
    ASSERT_EQ(a.FetchItemAt(i, &p), 1);
    // The slot inserted at 1 moved the pointers up by one, so item 2 holds objects[0].
    EXPECT_EQ(p, &objects[size_t(i - 2)]);
  }
}

TEST(DynamicArray, RefusedGrowthThrowsAndChangesNothing) {
  DynamicArray* a = Filled({1, 2, 3});
  int32_t v = 9;
  {
    StMemoryFaults fail(0, 1);
    try {
      a->InsertItemsAt(100, 2, &v);
      ADD_FAILURE() << "no exception";
    } catch (const LException& e) {
      EXPECT_EQ(e.GetErrorCode(), memFullErr);
    }
  }
  EXPECT_EQ(Items(*a), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(GetHandleSize(a->GetStorage()), 12);
  // A count that no handle can hold is refused the same way.
  EXPECT_EQ(ThrownCode([&] { a->InsertItemsAt(0x7FFFFFF0, 1, &v); }), -108);
  EXPECT_EQ(a->GetCount(), 3);
  delete a;
}

TEST(DynamicArray, ConstructorWithoutMemoryThrows) {
  StMemoryFaults fail(0, 1);
  EXPECT_EQ(ThrownCode([] { DynamicArray(4, 4); }), -108);
}

}  // namespace
