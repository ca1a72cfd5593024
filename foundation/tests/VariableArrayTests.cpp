/*
 * Checks an array whose items each have their own byte size, first in normal use and then when
 * memory is refused. Tests fill an array through Add and read it back through Items for contents
 * and Offsets for packing, so a wrong size and a wrong position show up separately. The fault
 * tests arm UMemoryFaults right before the change under test and compare the contents after the
 * throw. SweepRefusals repeats this for one allocation after another until the change succeeds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LArrayIterator.h"
#include "LException.h"
#include "LVariableArray.h"
#include "MemoryMgr.h"
#include "Thrown.h"
#include "UMemoryFaults.h"

namespace {
// Exposes the in-place store of an item of another size.
class VariableArray : public LVariableArray {
 public:
  using LVariableArray::LVariableArray;
  using LVariableArray::PokeItem;
};

void Add(LArray& a, const std::string& s) { a.AddItem(s.data(), uint32_t(s.size())); }

std::vector<std::string> Items(const LArray& a) {
  std::vector<std::string> out;
  for (uint32_t i = 1; i <= a.GetCount(); ++i) {
    char buf[64];
    // Goes in as the buffer's room and comes out as the item's length, so it is set afresh for
    // each item. Test items must fit in 64 bytes.
    uint32_t size = sizeof buf;
    EXPECT_TRUE(a.FetchItemAt(ArrayIndexT(i), buf, size));
    EXPECT_EQ(size, a.GetItemSize(ArrayIndexT(i)));
    out.emplace_back(buf, size);
  }
  return out;
}

std::vector<uint32_t> Offsets(const LArray& a) {
  std::vector<uint32_t> out;
  // Read once for the whole loop, which holds only while nothing resizes or moves the item
  // storage.
  const char* base = *a.GetItemsHandle();
  for (uint32_t i = 1; i <= a.GetCount(); ++i) {
    out.push_back(uint32_t(static_cast<const char*>(a.GetItemPtr(ArrayIndexT(i))) - base));
  }
  return out;
}

typedef std::vector<std::string> Strings;
}  // namespace

TEST(LVariableArray, ItemsOfTheirOwnSizes) {
  LVariableArray a;
  EXPECT_EQ(a.GetComparator(), LComparator::GetComparator());
  Add(a, "abc");
  Add(a, "defgh");
  Add(a, "ij");
  EXPECT_EQ(a.InsertItemsAt(1, 1, "kl", 2), 1);
  EXPECT_EQ(Items(a), (Strings{"kl", "abc", "defgh", "ij"}));
  EXPECT_EQ(a.GetItemSize(1), 2u);
  EXPECT_EQ(a.GetItemSize(2), 3u);
  EXPECT_EQ(a.GetItemSize(3), 5u);
  EXPECT_EQ(a.GetItemSize(LArray::index_Last), 2u);
  // Indexes just outside 1..4 answer size 0 instead of throwing.
  EXPECT_EQ(a.GetItemSize(0), 0u);
  EXPECT_EQ(a.GetItemSize(5), 0u);
  // Items lie packed in index order, so each offset is the sum of the sizes before it: 2, 2 + 3 =
  // 5, 5 + 5 = 10.
  EXPECT_EQ(Offsets(a), (std::vector<uint32_t>{0, 2, 5, 10}));
  // The count comes first, then the position: three copies of the same two bytes enter at 3, and
  // "defgh" moves from offset 5 to 5 + 3 * 2 = 11.
  EXPECT_EQ(a.InsertItemsAt(3, 3, "xy", 2), 3);
  EXPECT_EQ(Items(a), (Strings{"kl", "abc", "xy", "xy", "xy", "defgh", "ij"}));
  EXPECT_EQ(Offsets(a), (std::vector<uint32_t>{0, 2, 5, 7, 9, 11, 16}));
}

TEST(LVariableArray, RemoveAndPokeKeepTheOthers) {
  VariableArray a;
  Add(a, "one");
  Add(a, "three");
  Add(a, "two");
  a.PokeItem(2, "seven77", 7);
  EXPECT_EQ(Items(a), (Strings{"one", "seven77", "two"}));
  // Growing the middle item from 5 to 7 bytes pushes "two" from offset 8 to 10.
  EXPECT_EQ(Offsets(a), (std::vector<uint32_t>{0, 3, 10}));
  a.PokeItem(2, "x", 1);
  EXPECT_EQ(Items(a), (Strings{"one", "x", "two"}));
  a.PokeItem(3, "twelve", 6);
  EXPECT_EQ(Items(a), (Strings{"one", "x", "twelve"}));
  a.RemoveItemsAt(1, 2);
  EXPECT_EQ(Items(a), (Strings{"one", "twelve"}));
  EXPECT_EQ(Offsets(a), (std::vector<uint32_t>{0, 3}));
  // Five are asked for but two are left: the count is cut to what exists, and the emptied array
  // must still accept items.
  a.RemoveItemsAt(5, 1);
  EXPECT_EQ(a.GetCount(), 0u);
  Add(a, "back");
  EXPECT_EQ(Items(a), (Strings{"back"}));
}

TEST(LVariableArray, AssignSwapMoveAcrossSizes) {
  LVariableArray a;
  for (const char* s : {"a", "bbb", "cc", "dddd"}) Add(a, s);
  EXPECT_EQ(a.AssignItemsAt(1, 2, "zzzzz", 5), 2);
  EXPECT_EQ(Items(a), (Strings{"a", "zzzzz", "cc", "dddd"}));
  EXPECT_EQ(a.AssignItemsAt(2, 3, "q", 1), 3);
  EXPECT_EQ(Items(a), (Strings{"a", "zzzzz", "q", "q"}));
  // A position past the end answers 0 and changes nothing, as the four items listed after the next
  // swap confirm.
  EXPECT_EQ(a.AssignItemsAt(1, 9, "q", 1), 0);
  a.SwapItems(1, 2);
  EXPECT_EQ(Items(a), (Strings{"zzzzz", "a", "q", "q"}));
  a.SwapItems(4, 1);
  EXPECT_EQ(Items(a), (Strings{"q", "a", "q", "zzzzz"}));
  a.MoveItem(4, 2);
  EXPECT_EQ(Items(a), (Strings{"q", "zzzzz", "a", "q"}));
  // The target is the item's final position: "zzzzz" ends at 4 and the two items it passes each
  // move down by one.
  a.MoveItem(2, 4);
  EXPECT_EQ(Items(a), (Strings{"q", "a", "q", "zzzzz"}));
}

TEST(LVariableArray, SortsSearchesAndKeepsSorted) {
  LVariableArray a;
  Strings words;
  // A fixed seed gives the same words on each run.
  uint32_t seed = 7;
  for (int i = 0; i < 40; ++i) {
    seed = seed * 1103515245u + 12345u;
    std::string w(1 + (seed >> 16) % 7, char('a' + (seed >> 8) % 26));
    // The first letter comes from other bits than the rest, so words differ early as well as in
    // length.
    w[0] = char('a' + (seed >> 24) % 26);
    words.push_back(w);
    Add(a, w);
  }
  a.Sort();
  // The array's default comparator must agree with std::string order: bytes first, then the
  // shorter word.
  std::sort(words.begin(), words.end());
  EXPECT_EQ(Items(a), words);
  ArrayIndexT found = a.FetchIndexOf(words[17].data(), uint32_t(words[17].size()));
  ASSERT_GT(found, 0);
  // Compared by content and not by index, because the generated words may contain duplicates.
  EXPECT_EQ(Items(a)[size_t(found - 1)], words[17]);
  EXPECT_EQ(a.FetchIndexOf("zzzzzzzz", 8), 0);

  LVariableArray sorted(nullptr, true);
  for (const char* s : {"pear", "fig", "banana", "kiwi", "apple"}) Add(sorted, s);
  EXPECT_EQ(Items(sorted), (Strings{"apple", "banana", "fig", "kiwi", "pear"}));
  EXPECT_EQ(sorted.FetchIndexOf("kiwi", 4), 4);
  // A prefix of a stored item is no match, since the lengths differ.
  EXPECT_EQ(sorted.FetchIndexOf("kiw", 3), 0);
  LArrayIterator it(sorted);
  // Next is given no size, so the buffer must have room for the longest item, the 6 bytes of
  // "banana".
  char buf[16];
  int n = 0;
  while (it.Next(buf)) ++n;
  EXPECT_EQ(n, 5);
}

TEST(LVariableArrayFaults, RefusedGrowthLeavesTheArrayAsItWas) {
  LVariableArray a;
  Add(a, "abc");
  Add(a, "de");
  // Item storage, then the offset table.
  for (int32_t skip : {0, 1}) {
    // Lets `skip` allocations through and refuses the one after. With 1 the item storage has
    // already grown when the offset table fails, and the items must still read as before.
    UMemoryFaults::FailAfter(skip, 1);
    EXPECT_EQ(ThrownCode([&] { a.InsertItemsAt(1, 1, "xyz", 3); }), memFullErr) << skip;
    UMemoryFaults::Reset();
    EXPECT_EQ(Items(a), (Strings{"abc", "de"}));
  }
  VariableArray v;
  Add(v, "abc");
  Add(v, "de");
  UMemoryFaults::FailNext(1);
  EXPECT_EQ(ThrownCode([&] { v.PokeItem(1, "longer", 6); }), memFullErr);
  EXPECT_EQ(Items(v), (Strings{"abc", "de"}));
  UMemoryFaults::FailNext(1);
  EXPECT_EQ(ThrownCode([&] { v.SwapItems(1, 2); }), memFullErr);
  EXPECT_EQ(Items(v), (Strings{"abc", "de"}));
  // The scratch block succeeds, the growth of the smaller item's place fails.
  UMemoryFaults::FailAfter(1, 1);
  EXPECT_EQ(ThrownCode([&] { v.SwapItems(1, 2); }), memFullErr);
  EXPECT_EQ(Items(v), (Strings{"abc", "de"}));
  // Refused shrinks are harmless.
  UMemoryFaults::FailNext(2);
  v.RemoveItemsAt(1, 1);
  EXPECT_EQ(Items(v), (Strings{"de"}));
  // Drops refusals the removal did not use up, which would otherwise hit the next Add.
  UMemoryFaults::Reset();
  Add(v, "fgh");
  EXPECT_EQ(Items(v), (Strings{"de", "fgh"}));
}

namespace {
// Refuses the first, second, ... allocation of `change` on a fresh array,
// once and for ever, until a run goes through. A refused run throws -108
// and leaves the array's items as they were (and the array whole, so that
// the change then goes through); a run that goes through leaves `after`.
// Answers the number of refused runs.
int SweepRefusals(const std::function<LArray*()>& make, const std::function<void(LArray&)>& change,
                  const Strings& after) {
  int refused = 0;
  // With 1 only a single allocation fails and later ones succeed; with 1000 memory stays refused
  // while the change is being undone, so recovery cannot depend on allocating.
  for (int32_t count : {1, 1000}) {
    for (int32_t skip = 0;; ++skip) {
      // Built anew for each run, because a refused run ends with the change applied. The pointer
      // from `make` is owned here.
      std::unique_ptr<LArray> a(make());
      const Strings before = Items(*a);
      int32_t code;
      {
        // Scoped to the change alone, so that reading the items and repeating the change below run
        // without refusals.
        StMemoryFaults faults(skip, count);
        code = ThrownCode([&] { change(*a); });
      }
      // No throw means `skip` has gone past the allocations the change depends on; this is the
      // loop's only way out.
      if (code == 0) {
        EXPECT_EQ(Items(*a), after) << skip << "/" << count;
        break;
      }
      ++refused;
      EXPECT_EQ(code, memFullErr) << skip << "/" << count;
      EXPECT_EQ(Items(*a), before) << skip << "/" << count;
      // The array is whole: the same change without refusals goes through.
      change(*a);
      EXPECT_EQ(Items(*a), after) << skip << "/" << count;
    }
  }
  return refused;
}

LArray* Filled(LArray* a, const Strings& items) {
  for (const std::string& s : items) Add(*a, s);
  return a;
}
}  // namespace

TEST(LVariableArrayFaults, RefusedAssignmentKeepsTheItemsItWouldReplace) {
  const Strings four{"a", "bbb", "cc", "dddd"};
  auto unsorted = [&] { return Filled(new LVariableArray, four); };
  // Requiring more than 0 refused runs proves that the assignment allocates; otherwise the sweep
  // would pass without testing a failure.
  EXPECT_GT(SweepRefusals(unsorted, [](LArray& a) { a.AssignItemsAt(2, 2, "zzzzz", 5); },
                          Strings{"a", "zzzzz", "zzzzz", "dddd"}),
            0);
  // Fewer items left than assigned; smaller items than those replaced.
  EXPECT_GT(SweepRefusals(unsorted, [](LArray& a) { a.AssignItemsAt(3, 3, "q", 1); },
                          Strings{"a", "bbb", "q", "q", "q"}),
            0);
  // Kept sorted: the new items go where they sort, before, among or after
  // the ones they replace.
  auto sorted = [&] { return Filled(new LVariableArray(nullptr, true), {"b", "d", "f", "h"}); };
  // "d" and "f" are replaced, but the two "a" sort before "b", so they land at 1 and 2 although
  // position 2 was given.
  EXPECT_GT(SweepRefusals(sorted, [](LArray& a) { a.AssignItemsAt(2, 2, "a", 1); },
                          Strings{"a", "a", "b", "h"}),
            0);
  EXPECT_GT(SweepRefusals(sorted, [](LArray& a) { a.AssignItemsAt(2, 2, "e", 1); },
                          Strings{"b", "e", "e", "h"}),
            0);
  // Here "b" and "d" go, and "g" sorts after the remaining "f", which moves to the front.
  EXPECT_GT(SweepRefusals(sorted, [](LArray& a) { a.AssignItemsAt(2, 1, "g", 1); },
                          Strings{"f", "g", "g", "h"}),
            0);
  // A fixed-size array kept sorted replaces the same way.
  auto fixed = [] {
    // Each string is exactly 4 bytes long, the item size given to the array.
    return Filled(new LArray(4, new LComparator, true), {"bbbb", "dddd", "ffff", "hhhh"});
  };
  EXPECT_GT(SweepRefusals(fixed, [](LArray& a) { a.AssignItemsAt(3, 2, "eeee", 4); },
                          Strings{"bbbb", "eeee", "eeee", "eeee"}),
            0);
}
