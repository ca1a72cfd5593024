/*
 * Exercises the 1-based item array, its comparators and its iterators through their public calls,
 * comparing contents, answered indexes and thrown codes with fixed expectations. Arrays are mostly
 * filled by AddLongs and read back by Longs, so a check covers the whole order and not just one
 * item. The walk tests change an array while an iterator stands in it, often through WalkChanging,
 * and check which items still come up. The last tests arm UMemoryFaults just before a call, since
 * a refusal is used up by the next memory request, and then check that the contents survived.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <memory>
#include <cstring>
#include <string>
#include <vector>

#include "LArray.h"
#include "LArrayIterator.h"
#include "LComparator.h"
#include "LException.h"
#include "MemoryMgr.h"
#include "TArray.h"
#include "Thrown.h"
#include "UMemoryFaults.h"

namespace {
// Reads by index rather than through an iterator, so the walk tests can check contents
// independently of the code they test. A failed fetch is reported, leaves 0 in the result and does
// not stop the loop.
std::vector<int32_t> Longs(const LArray& a) {
  std::vector<int32_t> out;
  for (uint32_t i = 1; i <= a.GetCount(); ++i) {
    int32_t v = 0;
    EXPECT_TRUE(a.FetchItemAt(ArrayIndexT(i), &v));
    out.push_back(v);
  }
  return out;
}

// Items go in one at a time, so an array that keeps itself sorted places each by its comparator,
// while others append.
void AddLongs(LArray& a, std::initializer_list<int32_t> values) {
  for (int32_t v : values) a.AddItem(&v);
}

// Walks 1..5 with an LArrayIterator, running `change` on reaching `at`;
// answers the items visited.
std::vector<int32_t> WalkChanging(LArray& a, LArrayIterator& it, int32_t at, const std::function<void()>& change) {
  // The iterator is attached before the array has items. The reset after filling puts it in front
  // of item 1, whatever the additions did to its position.
  AddLongs(a, {1, 2, 3, 4, 5});
  it.ResetTo(0);
  std::vector<int32_t> seen;
  int32_t v;
  while (it.Next(&v)) {
    seen.push_back(v);
    // The change runs after the item was fetched and before the next step, so it may remove the
    // very item the iterator stands on.
    if (v == at) change();
  }
  return seen;
}

// Compares 32-bit values and records every pair it was asked about.
class RecordingComparator : public LLongComparator {
 public:
  // Mutable because Compare is const and still has to add to the record.
  mutable std::vector<std::pair<int32_t, int32_t>> pairs;
  int32_t Compare(const void* a, const void* b, uint32_t sa, uint32_t sb) const override {
    int32_t x, y;
    // Items arrive as untyped bytes; copying them out avoids any demand on their alignment.
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    pairs.emplace_back(x, y);
    return LLongComparator::Compare(a, b, sa, sb);
  }
};

// Orders items by their first 32 bits and answers keys: a key is an int32_t.
class KeyedComparator : public LLongComparator {
 public:
  // Overridden because the base comparator has no keys and answers 1 for any. Comparing instead of
  // subtracting keeps the sign right at the ends of the range.
  int32_t CompareToKey(const void* item, uint32_t, const void* key) const override {
    int32_t x, k;
    std::memcpy(&x, item, 4);
    std::memcpy(&k, key, 4);
    return x < k ? -1 : (x > k ? 1 : 0);
  }
};
}  // namespace

// ---------------------------------------------------------------------------
// Comparators

TEST(Comparators, LongComparatorOrdersWithoutOverflow) {
  // The extreme pairs catch a comparison done by subtraction: INT32_MIN - 1 wraps to INT32_MAX and
  // would order the smallest value last. Only the sign is checked, as the size of the answer does
  // not matter here.
  LLongComparator c;
  struct Case {
    int32_t a, b;
    int sign;
  } cases[] = {{1, 2, -1}, {2, 1, 1}, {7, 7, 0}, {INT32_MIN, 1, -1}, {1, INT32_MIN, 1},
               {INT32_MAX, -1, 1}, {-1, INT32_MAX, -1}, {INT32_MIN, INT32_MAX, -1}};
  for (const Case& k : cases) {
    int32_t r = c.Compare(&k.a, &k.b, 4, 4);
    EXPECT_EQ((r > 0) - (r < 0), k.sign) << k.a << " vs " << k.b;
    EXPECT_EQ(c.IsEqualTo(&k.a, &k.b, 4, 4), k.sign == 0);
  }
}

TEST(Comparators, BaseComparesBytesAndHasNoKeys) {
  LComparator c;
  const uint8_t a[] = {1, 2}, b[] = {1, 2, 3}, d[] = {1, 0xFF};
  // The two shared bytes are equal, so the shorter item orders first. In the next check the bytes
  // count as unsigned: 0xFF - 2 is 253, where signed bytes would give -3.
  EXPECT_EQ(c.Compare(a, b, 2, 3), -1);
  EXPECT_EQ(c.Compare(d, a, 2, 2), 253);
  EXPECT_TRUE(c.IsEqualTo(a, b, 2, 2));
  // Even an item's own bytes do not match as a key, so a key search with this comparator finds
  // nothing.
  EXPECT_EQ(c.CompareToKey(a, 2, a), 1);
  EXPECT_FALSE(c.IsEqualToKey(a, 2, a));
}

TEST(Comparators, CStringComparatorAnswersSignedDifference) {
  LCStringComparator c;
  const char *abc = "abc", *abd = "abd", *ab = "ab", *hi = "a\xC8";
  std::string copy = "abc";
  // A second copy of the text at another address: equality has to come from the characters, not
  // from the pointers.
  const char* abc2 = copy.c_str();
  // The array items are the pointers themselves, so Compare gets the address of a pointer. Where
  // one string ends first, its zero byte is subtracted: 'c' - 0 is 'c'.
  EXPECT_EQ(c.Compare(&abc, &abd, sizeof abc, sizeof abd), 'c' - 'd');
  EXPECT_EQ(c.Compare(&abc, &ab, sizeof abc, sizeof ab), 'c');
  EXPECT_EQ(c.Compare(&abc, &abc2, 8, 8), 0);
  EXPECT_TRUE(c.IsEqualTo(&abc, &abc2, 8, 8));
  // Characters are read as signed bytes: 0xC8 orders before 'b'.
  EXPECT_EQ(c.Compare(&hi, &ab, 8, 8), int32_t(int8_t(0xC8)) - 'b');
}

TEST(Comparators, SharedInstancesAndClones) {
  EXPECT_EQ(LComparator::GetComparator(), LComparator::GetComparator());
  EXPECT_EQ(LLongComparator::GetComparator(), LLongComparator::GetComparator());
  EXPECT_NE(static_cast<LComparator*>(LLongComparator::GetComparator()), LComparator::GetComparator());
  // A clone belongs to the caller, unlike the shared instance. The casts check that cloning
  // through the base pointer keeps the derived type.
  std::unique_ptr<LComparator> clone(LLongComparator::GetComparator()->Clone());
  EXPECT_NE(dynamic_cast<LLongComparator*>(clone.get()), nullptr);
  std::unique_ptr<LComparator> sclone(LCStringComparator::GetComparator()->Clone());
  EXPECT_NE(dynamic_cast<LCStringComparator*>(sclone.get()), nullptr);
}

// ---------------------------------------------------------------------------
// LArray basics

TEST(LArray, DefaultComparatorFollowsItemSize) {
  LArray longs(4);
  EXPECT_EQ(longs.GetComparator(), LLongComparator::GetComparator());
  LArray shorts(2);
  EXPECT_EQ(shorts.GetComparator(), LComparator::GetComparator());
  TArray<int*> pointers;
  EXPECT_EQ(pointers.GetItemSize(1), sizeof(void*));
  // Fixes the item size at 8 bytes, a 64-bit build. Pointers therefore get the byte comparator and
  // not the one for 4-byte integers.
  EXPECT_EQ(pointers.GetItemSize(1), 8u);
  EXPECT_EQ(pointers.GetComparator(), LComparator::GetComparator());
}

TEST(LArray, TwoByteItemsCompareAsUnsignedBytesInMemoryOrder) {
  LArray a(2, nullptr, true);
  // The values tell byte order from number order. By bytes they sort z, x, y; read as
  // little-endian unsigned numbers they are 0xFF01, 0x0002 and 0x0201, which would sort y, z, x.
  const uint8_t x[] = {0x01, 0xFF}, y[] = {0x02, 0x00}, z[] = {0x01, 0x02};
  a.AddItem(x);
  a.AddItem(y);
  a.AddItem(z);
  uint8_t got[2];
  ASSERT_TRUE(a.FetchItemAt(1, got));
  EXPECT_EQ(std::memcmp(got, z, 2), 0);
  ASSERT_TRUE(a.FetchItemAt(2, got));
  EXPECT_EQ(std::memcmp(got, x, 2), 0);
  ASSERT_TRUE(a.FetchItemAt(3, got));
  EXPECT_EQ(std::memcmp(got, y, 2), 0);
}

TEST(LArray, LastIndexAndInvalidIndexes) {
  LArray a(4);
  int32_t v = 99;
  // An empty array has no last item, and a failed fetch leaves the caller's buffer as it was.
  EXPECT_FALSE(a.FetchItemAt(LArray::index_Last, &v));
  EXPECT_EQ(v, 99);
  AddLongs(a, {10, 20, 30});
  EXPECT_TRUE(a.FetchItemAt(LArray::index_Last, &v));
  EXPECT_EQ(v, 30);
  for (ArrayIndexT bad : {0, 4, -1}) {
    v = 99;
    EXPECT_FALSE(a.FetchItemAt(bad, &v));
    EXPECT_EQ(v, 99);
  }
  ArrayIndexT last = LArray::index_Last;
  // ValidIndex takes the index by reference and replaces index_Last with the real position, here
  // 3.
  EXPECT_TRUE(a.ValidIndex(last));
  EXPECT_EQ(last, 3);
  // The size passed in limits the copy to two bytes. The other half of the target keeps its zeros,
  // so the result is a whole 20.
  uint32_t size = 2;
  int32_t partial = 0;
  EXPECT_TRUE(a.FetchItemAt(2, &partial, size));
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(partial, 20);  // low two bytes of 20
}

// Index 0 means the front, while an index past the end or a negative one appends. A count of 2
// writes the single source item twice, and a count of 0 answers 0 and inserts nothing.
TEST(LArray, InsertClampsTheIndex) {
  struct Case {
    uint32_t count;
    ArrayIndexT index;
    ArrayIndexT answer;
    std::vector<int32_t> result;
  } cases[] = {
      {1, 0, 1, {7, 1, 2, 3}},      {1, 1, 1, {7, 1, 2, 3}},    {1, 3, 3, {1, 2, 7, 3}},
      {1, 4, 4, {1, 2, 3, 7}},      {1, 99, 4, {1, 2, 3, 7}},   {1, -5, 4, {1, 2, 3, 7}},
      {2, 2, 2, {1, 7, 7, 2, 3}},   {0, 1, 0, {1, 2, 3}},
  };
  for (const Case& k : cases) {
    LArray a(4);
    AddLongs(a, {1, 2, 3});
    int32_t seven = 7;
    EXPECT_EQ(a.InsertItemsAt(k.count, k.index, &seven), k.answer) << k.index;
    EXPECT_EQ(Longs(a), k.result) << k.index;
  }
}

TEST(LArray, RemoveCutsTheCountAtTheEnd) {
  LArray a(4);
  AddLongs(a, {1, 2, 3, 4, 5, 6});
  // The start is 6 - 2 = 4, with only three items from there on, so the count of 10 is cut to 3.
  a.RemoveItemsAt(10, ArrayIndexT(a.GetCount() - 2));
  EXPECT_EQ(Longs(a), (std::vector<int32_t>{1, 2, 3}));
  // Index 0, an index one past the end and a count of 0 are each ignored without an error.
  a.RemoveItemsAt(1, 0);
  a.RemoveItemsAt(1, 4);
  a.RemoveItemsAt(0, 1);
  EXPECT_EQ(Longs(a), (std::vector<int32_t>{1, 2, 3}));
  a.RemoveItemsAt(1, LArray::index_Last);
  EXPECT_EQ(Longs(a), (std::vector<int32_t>{1, 2}));
  int32_t v = 0;
  EXPECT_TRUE(a.RemoveLastItem(&v));
  EXPECT_EQ(v, 2);
  EXPECT_TRUE(a.RemoveLastItem(&v));
  EXPECT_FALSE(a.RemoveLastItem(&v));
  EXPECT_EQ(a.GetCount(), 0u);
}

TEST(LArray, KeepSortedInsertsInOrderAndEqualsGoFirst) {
  LArray a(4, nullptr, true);
  AddLongs(a, {5, 1, 3});
  EXPECT_EQ(Longs(a), (std::vector<int32_t>{1, 3, 5}));
  EXPECT_TRUE(a.IsSorted());
  int32_t big = INT32_MAX, small = INT32_MIN;
  a.AddItem(&big);
  a.AddItem(&small);
  EXPECT_EQ(Longs(a), (std::vector<int32_t>{INT32_MIN, 1, 3, 5, INT32_MAX}));
  // A null item has no place in a sorted array, so nothing is inserted and the answer is 0.
  EXPECT_EQ(a.InsertItemsAt(1, 1, nullptr), 0);

  struct Tagged {
    int32_t key;
    int32_t tag;
  };
  // Eight-byte items would get the byte comparator by default, so the one that reads the leading
  // integer is passed in. The tags then show which of two equal keys came first.
  TArray<Tagged> t(new LLongComparator, true);
  t.AddItem(Tagged{5, 1});
  t.AddItem(Tagged{3, 2});
  t.AddItem(Tagged{1, 3});
  EXPECT_EQ(t.AddItem(Tagged{3, 4}), 2);
  Tagged got{};
  ASSERT_TRUE(t.FetchItemAt(2, got));
  EXPECT_EQ(got.tag, 4);
  ASSERT_TRUE(t.FetchItemAt(3, got));
  EXPECT_EQ(got.tag, 2);
  // Swaps and moves are refused; assignment goes to the comparator's place.
  t.SwapItems(1, 4);
  t.MoveItem(1, 4);
  ASSERT_TRUE(t.FetchItemAt(1, got));
  EXPECT_EQ(got.key, 1);
  // The item with key 1 is replaced by key 9. Among the remaining 3, 3 and 5 it belongs at the
  // end, so the answer is 4 and not the index passed in.
  EXPECT_EQ(t.AssignItemsAt(1, 1, Tagged{9, 5}), 4);
  ASSERT_TRUE(t.FetchItemAt(4, got));
  EXPECT_EQ(got.tag, 5);
}

TEST(LArray, SearchesBinaryAndLinear) {
  LArray a(4, new KeyedComparator, false);
  AddLongs(a, {30, 10, 20});
  // Unsorted, the array is searched item by item, and the insert position is index_Last because no
  // place is better than another.
  EXPECT_FALSE(a.IsSorted());
  int32_t twenty = 20, missing = 15;
  EXPECT_EQ(a.FetchIndexOf(&twenty), 3);
  EXPECT_EQ(a.FetchIndexOf(&missing), 0);
  EXPECT_EQ(a.FetchIndexOfKey(&twenty), 3);
  EXPECT_EQ(a.FetchInsertIndexOf(&missing), LArray::index_Last);
  a.Sort();
  EXPECT_EQ(Longs(a), (std::vector<int32_t>{10, 20, 30}));
  EXPECT_EQ(a.FetchIndexOf(&twenty), 2);
  EXPECT_EQ(a.FetchIndexOfKey(&twenty), 2);
  EXPECT_EQ(a.FetchIndexOfKey(&missing), 0);
  // In 10, 20, 30 the value 15 belongs at position 2. A value above all items gets the count plus
  // one, 4, which an insert takes as an append.
  EXPECT_EQ(a.FetchInsertIndexOf(&missing), 2);
  EXPECT_EQ(a.FetchInsertIndexOfKey(&missing), 2);
  int32_t lowest = 1, highest = 99;
  EXPECT_EQ(a.FetchInsertIndexOf(&lowest), 1);
  EXPECT_EQ(a.FetchInsertIndexOf(&highest), 4);
  EXPECT_EQ(a.FetchInsertIndexOf(nullptr), LArray::index_Last);
  a.Remove(&twenty);
  EXPECT_EQ(Longs(a), (std::vector<int32_t>{10, 30}));

  LArray none(4);
  EXPECT_EQ(none.FetchIndexOf(&twenty), 0);
  // In an empty array a search answers 0 for not found, while an insert position is 1, the first
  // place there is.
  EXPECT_EQ(none.FetchInsertIndexOfKey(&twenty), 1);
  LArray bytes(2);
  const uint8_t item[] = {1, 2};
  bytes.AddItem(item);
  EXPECT_EQ(bytes.FetchIndexOfKey(item), 0);  // the base comparator has no keys
  bytes.Sort();
  EXPECT_EQ(bytes.FetchIndexOfKey(item), 0);
}

TEST(LArray, AssignSwapMove) {
  LArray a(4);
  AddLongs(a, {1, 2, 3, 4, 5});
  int32_t zero = 0;
  // Only items 4 and 5 exist from index 4 on, so the count of 10 is cut to two.
  EXPECT_EQ(a.AssignItemsAt(10, 4, &zero), 4);
  EXPECT_EQ(Longs(a), (std::vector<int32_t>{1, 2, 3, 0, 0}));
  EXPECT_EQ(a.AssignItemsAt(1, 6, &zero), 0);
  EXPECT_EQ(a.AssignItemsAt(0, 1, &zero), 0);
  a.SwapItems(1, LArray::index_Last);
  EXPECT_EQ(Longs(a), (std::vector<int32_t>{0, 2, 3, 0, 1}));
  // The target index counts after the item has been taken out: without its first 0 the array is 2,
  // 3, 0, 1, and the item goes back in as number 4.
  a.MoveItem(1, 4);
  EXPECT_EQ(Longs(a), (std::vector<int32_t>{2, 3, 0, 0, 1}));
  a.MoveItem(5, 1);
  EXPECT_EQ(Longs(a), (std::vector<int32_t>{1, 2, 3, 0, 0}));
  a.MoveItem(2, 9);
  a.SwapItems(0, 1);
  EXPECT_EQ(Longs(a), (std::vector<int32_t>{1, 2, 3, 0, 0}));
}

TEST(LArray, SetComparatorResorts) {
  class Descending : public LLongComparator {
    int32_t Compare(const void* a, const void* b, uint32_t sa, uint32_t sb) const override {
      return -LLongComparator::Compare(a, b, sa, sb);
    }
  };
  LArray a(4, nullptr, true);
  AddLongs(a, {2, 9, 4});
  // An array that keeps itself sorted must be put in the new order at once, since its binary
  // searches rely on the order matching the comparator.
  a.SetComparator(new Descending, true);
  EXPECT_EQ(Longs(a), (std::vector<int32_t>{9, 4, 2}));
  a.SetComparator(nullptr, true);  // ignored
  EXPECT_EQ(Longs(a), (std::vector<int32_t>{9, 4, 2}));
}

TEST(LArray, SortUsesTheGapSequence) {
  struct Case {
    int32_t count;
    // Each gap is three times the next one plus 1: 13, 4, 1. The last gap must be 1, because only
    // that pass compares neighbours.
    std::vector<int32_t> gaps;
  } cases[] = {{20, {4, 1}}, {100, {13, 4, 1}}, {9, {1}}, {30, {4, 1}}};
  for (const Case& k : cases) {
    auto* recorder = new RecordingComparator;
    LArray a(4, recorder, false);
    for (int32_t i = 1; i <= k.count; ++i) a.AddItem(&i);
    // Drops whatever was recorded while filling, so that only the comparisons of the sort are
    // counted.
    recorder->pairs.clear();
    a.Sort();
    // Items already in order never move, so each pass compares item i with
    // item i - gap for every i past the gap.
    std::vector<int32_t> gaps;
    for (auto& p : recorder->pairs) {
      int32_t gap = p.first - p.second;
      if (gaps.empty() || gaps.back() != gap) gaps.push_back(gap);
    }
    EXPECT_EQ(gaps, k.gaps) << k.count;
    size_t expected = 0;
    // A pass with gap g makes count - g comparisons on sorted input; for 20 items that is 16 + 19
    // = 35.
    for (int32_t g : k.gaps) expected += size_t(k.count - g);
    EXPECT_EQ(recorder->pairs.size(), expected);
  }
}

TEST(LArray, SortOrdersScrambledItems) {
  LArray a(4);
  uint32_t seed = 12345;
  std::vector<int32_t> expect;
  for (int i = 0; i < 500; ++i) {
    // Unsigned arithmetic wraps by definition, so the sequence is the same on each run. The cast
    // turns about half of the values negative.
    seed = seed * 1103515245u + 12345u;
    int32_t v = int32_t(seed);
    a.AddItem(&v);
    expect.push_back(v);
  }
  a.Sort();
  std::sort(expect.begin(), expect.end());
  EXPECT_EQ(Longs(a), expect);
}

// ---------------------------------------------------------------------------
// Iterators

TEST(LArrayIterator, WalksBothWays) {
  LArray a(4);
  AddLongs(a, {1, 2, 3});
  std::vector<int32_t> seen;
  int32_t v;
  LArrayIterator it(a);
  while (it.Next(&v)) seen.push_back(v);
  EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3}));
  seen.clear();
  LArrayIterator back(a, LArrayIterator::from_End);
  while (back.Previous(&v)) seen.push_back(v);
  EXPECT_EQ(seen, (std::vector<int32_t>{3, 2, 1}));
  // Starts on item 1 as if it had just been visited, so Next yields item 2.
  LArrayIterator mid(a, 1);
  ASSERT_TRUE(mid.Next(&v));
  EXPECT_EQ(v, 2);
  EXPECT_TRUE(mid.Current(&v));
  // A position past the end is accepted: nothing is due forward, and stepping back yields the last
  // item.
  mid.ResetTo(99);
  EXPECT_FALSE(mid.Next(&v));
  ASSERT_TRUE(mid.Previous(&v));
  EXPECT_EQ(v, 3);
}

TEST(LArrayIterator, RemovingTheCurrentItemVisitsEveryOtherOnce) {
  LArray a(4);
  AddLongs(a, {1, 2, 3, 4, 5, 6});
  std::vector<int32_t> seen;
  int32_t v;
  LArrayIterator it(a);
  while (it.Next(&v)) {
    seen.push_back(v);
    // Removing 2 moves 3 into its index. The iterator has to step back with it, or the next step
    // would skip 3.
    if (v % 2 == 0) a.Remove(&v);
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(Longs(a), (std::vector<int32_t>{1, 3, 5}));
  // Previous after a removal yields the item before the removed one.
  LArrayIterator back(a);
  ASSERT_TRUE(back.Next(&v));
  ASSERT_TRUE(back.Next(&v));
  a.Remove(&v);  // 3
  ASSERT_TRUE(back.Previous(&v));
  EXPECT_EQ(v, 1);
}

TEST(LArrayIterator, InsertionsDuringAWalk) {
  LArray a(4);
  AddLongs(a, {10, 20, 30});
  std::vector<int32_t> seen;
  int32_t v;
  LArrayIterator it(a);
  while (it.Next(&v)) {
    seen.push_back(v);
    if (v == 20) {
      int32_t before = 15, after = 25;
      // The current item 20 moves from index 2 to 3 and the iterator follows, which makes index 4
      // the place right behind it.
      a.InsertItemsAt(1, 1, &before);  // before the current item: no repeat
      a.InsertItemsAt(1, 4, &after);   // right after it: visited next
    }
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{10, 20, 25, 30}));
  EXPECT_EQ(Longs(a), (std::vector<int32_t>{15, 10, 20, 25, 30}));
}

TEST(LArrayIterator, RemovingOthersDuringAWalk) {
  // Each case: at the item `at`, remove the items listed (by value); the walk
  // must visit exactly the items that are still there when it reaches them.
  struct Case {
    int32_t at;
    std::vector<int32_t> remove;
    std::vector<int32_t> seen;
  } cases[] = {
      {3, {1}, {1, 2, 3, 4, 5}},        // before the current item
      {3, {4}, {1, 2, 3, 5}},           // the item due next
      {3, {3, 1}, {1, 2, 3, 4, 5}},     // itself, then an earlier one
      {3, {3, 4}, {1, 2, 3, 5}},        // itself, then the one due next
      {3, {3, 2, 1}, {1, 2, 3, 4, 5}},  // itself, then two earlier ones
      {5, {5, 1}, {1, 2, 3, 4, 5}},     // the last item, then the first
  };
  for (const Case& k : cases) {
    LArray a(4);
    LArrayIterator it(a);
    // After 3 removes itself, item 4 is due at index 3 of 1, 2, 4, 5. Removing 1 as well must move
    // that place down to index 2, or 4 would be skipped.
    std::vector<int32_t> seen = WalkChanging(a, it, k.at, [&] {
      for (int32_t r : k.remove) a.Remove(&r);
    });
    EXPECT_EQ(seen, k.seen) << k.at << " removing " << k.remove.size();
  }
}

TEST(LArrayIterator, ItemsAppendedAfterTheLastRemovedItselfAreReached) {
  // At the item `at`: remove it, then append 6 (and 7 when `twice`).
  struct Case {
    int32_t at;
    bool twice;
    std::vector<int32_t> seen;
  } cases[] = {{5, false, {1, 2, 3, 4, 5, 6}},
               {5, true, {1, 2, 3, 4, 5, 6, 7}},
               {3, false, {1, 2, 3, 4, 5, 6}}};
  for (const Case& k : cases) {
    LArray a(4);
    LArrayIterator it(a);
    std::vector<int32_t> seen = WalkChanging(a, it, k.at, [&] {
      // When the last item goes, the iterator waits at the index just past the end. The appended 6
      // lands exactly there and so is still due.
      a.Remove(&k.at);
      AddLongs(a, {6});
      if (k.twice) AddLongs(a, {7});
    });
    EXPECT_EQ(seen, k.seen) << k.at;
    int32_t v;
    EXPECT_FALSE(it.Next(&v));
    ASSERT_TRUE(it.Previous(&v));
    EXPECT_EQ(v, k.twice ? 7 : 6);
  }
  // Inserted in front of the place past the end: not due, as with any item
  // inserted before the walk's position.
  LArray a(4);
  AddLongs(a, {1, 2});
  LArrayIterator it(a, 1);
  int32_t v;
  ASSERT_TRUE(it.Next(&v));
  a.Remove(&v);
  int32_t zero = 0;
  // The waiting place was index 2. The insert moves item 1 there and must push the place on to 3,
  // or 1 would be visited a second time.
  a.InsertItemsAt(1, 1, &zero);
  EXPECT_FALSE(it.Next(&v));
}

TEST(LArrayIterator, OutlivingTheArrayIsSafe) {
  auto* a = new LArray(4);
  AddLongs(*a, {1, 2});
  auto* it = new LArrayIterator(*a);
  auto* fast = new LFastArrayIterator(*a);
  LArrayIterator second(*a, 1);
  int32_t v;
  ASSERT_TRUE(it->Next(&v));
  // The array goes first, with three iterators still attached. From here on they must answer false
  // without reading it, and their own destruction must not reach back to it either.
  delete a;
  EXPECT_FALSE(it->Next(&v));
  EXPECT_FALSE(it->Previous(&v));
  EXPECT_FALSE(it->Current(&v));
  EXPECT_FALSE(second.Next(&v));
  EXPECT_FALSE(fast->Next(&v));
  EXPECT_FALSE(fast->Current(&v));
  delete it;
  delete fast;
}

TEST(LFastArrayIterator, WalksAndLocksTheArray) {
  TArray<int32_t> a;
  for (int32_t v : {4, 5, 6}) a.AddItem(v);
  {
    LFastArrayIterator fast(a);
    std::vector<int32_t> seen;
    int32_t v;
    while (fast.Next(&v)) seen.push_back(v);
    EXPECT_EQ(seen, (std::vector<int32_t>{4, 5, 6}));
    EXPECT_TRUE(a.IsLocked());
    // While the fast iterator exists the array is locked: additions answer 0 and removals do
    // nothing, so the count stays 3.
    EXPECT_EQ(a.AddItem(int32_t(7)), 0);
    EXPECT_EQ(a.InsertItemsAt(1, 1, int32_t(7)), 0);
    a.RemoveItemsAt(1, 1);
    EXPECT_FALSE(a.RemoveLastItem(v));
    EXPECT_EQ(a.GetCount(), 3u);
    // ResetTo makes item 2 the current one. A negative position, tried below, leaves nothing for
    // Next to yield.
    fast.ResetTo(2);
    ASSERT_TRUE(fast.Current(&v));
    EXPECT_EQ(v, 5);
    ASSERT_TRUE(fast.Next(&v));
    EXPECT_EQ(v, 6);
    fast.ResetTo(-3);
    EXPECT_FALSE(fast.Next(&v));
  }
  // The lock ends with the iterator's scope, and additions work again.
  EXPECT_FALSE(a.IsLocked());
  EXPECT_EQ(a.AddItem(int32_t(7)), 4);
  TArray<int32_t> empty;
  LFastArrayIterator none(empty);
  int32_t v;
  EXPECT_FALSE(none.Next(&v));
}

TEST(TArray, TypedFacesOfPointers) {
  int x = 1, y = 2, z = 3;
  TArray<int*> a;
  a.AddItem(&x);
  a.AddItem(&y);
  a.InsertItemsAt(1, 1, &z);
  // The typed calls take the item itself, here a pointer, and not its address. The insert in front
  // made the order z, x, y.
  EXPECT_EQ(a.FetchIndexOf(&y), 3);
  a.Remove(&x);
  int* p = nullptr;
  ASSERT_TRUE(a.FetchItemAt(2, p));
  EXPECT_EQ(p, &y);
  TArrayIterator<int*> it(a);
  std::vector<int*> seen;
  while (it.Next(p)) seen.push_back(p);
  EXPECT_EQ(seen, (std::vector<int*>{&z, &y}));
}

// ---------------------------------------------------------------------------
// Failure paths

TEST(LArrayFaults, RefusedGrowthLeavesTheArrayAsItWas) {
  LArray a(4);
  AddLongs(a, {1, 2, 3, 4});  // allocation 16 bytes, full
  Handle before = a.GetItemsHandle();
  // The doubling request is refused, the exact one succeeds.
  UMemoryFaults::FailNext(1);
  int32_t five = 5;
  EXPECT_EQ(a.AddItem(&five), 5);
  EXPECT_EQ(GetHandleSize(a.GetItemsHandle()), 20);
  // The next step relies on this removal giving the room back: with space left for a fifth item,
  // nothing would be requested and nothing could fail.
  a.RemoveItemsAt(1, 5);
  // Both refused: the error comes out, nothing changed.
  UMemoryFaults::FailNext(2);
  EXPECT_EQ(ThrownCode([&] { a.AddItem(&five); }), memFullErr);
  EXPECT_EQ(Longs(a), (std::vector<int32_t>{1, 2, 3, 4}));
  UMemoryFaults::FailNext(2);
  // Inserting at the front has to get its memory before shifting items; otherwise the failure
  // would leave them displaced.
  EXPECT_EQ(ThrownCode([&] { a.InsertItemsAt(3, 1, &five); }), memFullErr);
  EXPECT_EQ(Longs(a), (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(a.GetItemsHandle(), before);
  // A first allocation refused twice leaves an empty array without storage.
  LArray fresh(4);
  UMemoryFaults::FailNext(2);
  EXPECT_EQ(ThrownCode([&] { fresh.AddItem(&five); }), memFullErr);
  EXPECT_EQ(fresh.GetCount(), 0u);
  EXPECT_EQ(fresh.GetItemsHandle(), nullptr);
  // The failed start leaves the array usable: the next addition allocates afresh.
  EXPECT_EQ(fresh.AddItem(&five), 1);
}

TEST(LArrayFaults, RefusedShrinkStillRemoves) {
  LArray a(4);
  for (int32_t i = 1; i <= 8; ++i) a.AddItem(&i);
  UMemoryFaults::FailNext(1);
  a.RemoveItemsAt(3, 2);
  EXPECT_EQ(UMemoryFaults::Pending(), 0);  // the shrink was tried
  EXPECT_EQ(Longs(a), (std::vector<int32_t>{1, 5, 6, 7, 8}));
  // The removal kept the larger block, and the array must go on working with it.
  int32_t nine = 9;
  EXPECT_EQ(a.AddItem(&nine), 6);
}

TEST(LArrayFaults, RefusedScratchBlockChangesNothing) {
  LArray a(4);
  AddLongs(a, {3, 1, 2});
  // Sort, swap and move each need a temporary block and must get it before touching an item. A
  // failed sort must not mark the array as sorted either, or later searches would trust a false
  // order.
  UMemoryFaults::FailNext(1);
  EXPECT_EQ(ThrownCode([&] { a.Sort(); }), memFullErr);
  UMemoryFaults::FailNext(1);
  EXPECT_EQ(ThrownCode([&] { a.SwapItems(1, 2); }), memFullErr);
  UMemoryFaults::FailNext(1);
  EXPECT_EQ(ThrownCode([&] { a.MoveItem(1, 3); }), memFullErr);
  EXPECT_EQ(Longs(a), (std::vector<int32_t>{3, 1, 2}));
  EXPECT_FALSE(a.IsSorted());
}
