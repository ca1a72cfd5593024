/*
 * Checks how resources stored in the module reach callers as handles. Ordinary types come back as
 * handles over the module's own bytes, while the mixed-case types in SwappedCase are stored with
 * the bytes of each word exchanged and come back as corrected copies. StoredBytes reads through
 * Win32 directly, which gives the tests a second path to compare with GetResource. The string-list
 * tests go through GetIndString, and the StResource tests cover the guard that holds a handle and
 * turns failures into exceptions.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Captured.h"
#include "LException.h"
#include "LString.h"
#include "MemoryMgr.h"
#include "ResourceImp.h"
#include "UMemoryFaults.h"
#include "UMemoryMgr.h"

namespace {
std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
  std::vector<uint8_t> v;
  for (int b : list) v.push_back(uint8_t(b));
  return v;
}

std::vector<uint8_t> HandleBytes(Handle h) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(*h);
  return std::vector<uint8_t>(p, p + GetHandleSize(h));
}

// The bytes the module stores for a resource, read straight from Win32.
std::vector<uint8_t> StoredBytes(const char* type, int id) {
  // Reads from whatever module is set as the resource instance; a missing resource gives an empty
  // vector, not a failure.
  HRSRC res = FindResourceA(GetResourceInstance(), MAKEINTRESOURCEA(id), type);
  if (res == nullptr) return {};
  const uint8_t* p = static_cast<const uint8_t*>(LockResource(LoadResource(GetResourceInstance(), res)));
  return std::vector<uint8_t>(p, p + SizeofResource(GetResourceInstance(), res));
}

// A Pascal string keeps its length in s[0] and its text from s[1] on, without relying on a closing
// NUL.
std::string Text(ConstStringPtr s) { return std::string(reinterpret_cast<const char*>(s + 1), s[0]); }

std::string IndString(int16_t list, int16_t index) {
  Str255 s;
  // The fill keeps an unwritten buffer from passing as an empty string: its length byte would read
  // 238.
  std::memset(s, 0xEE, sizeof s);
  GetIndString(s, list, index);
  return Text(s);
}
}  // namespace

TEST(Resources, ModuleHandlesAreSetAtStartUp) {
  EXPECT_EQ(GetResourceInstance(), GetModuleHandleA(nullptr));
  EXPECT_EQ(GetApplicationInstance(), GetModuleHandleA(nullptr));
  HINSTANCE saved = GetResourceInstance();
  // The value is never used to load anything, so it need not be a real module. The saved handle
  // has to go back, because later lookups use it.
  SetResourceInstance(reinterpret_cast<HINSTANCE>(0x1234));
  EXPECT_EQ(GetResourceInstance(), reinterpret_cast<HINSTANCE>(0x1234));
  SetResourceInstance(saved);
}

// One type whose readers want big-endian words: the type to ask for, the Win32 name and id it is
// stored under, and the bytes GetResource must return.
struct SwappedCase {
  ResType type;
  const char* stored;  // Win32 type name
  int id;
  std::vector<uint8_t> words;  // as the readers expect them (big-endian)
};

TEST(Resources, WordSwappedTypesComeBackAsOrdinaryHandlesInMacOrder) {
  const SwappedCase cases[] = {
      {FourCC("PPob"), "PPOB", 2900,
       Bytes({0x01, 0x02, 0xFF, 0xFE, 'w', 'i', 'n', 'd', 0x0A, 0x0B, 0x0C, 0x0D, 4, 'P', 'a', 'n', 'e', 0x7F})},
      {FourCC("RidL"), "RIDL", 2001, Bytes({1, 2, 3, 4, 5})},
      {FourCC("TbId"), "TBID", 2002, Bytes({0x12, 0x34})},
      {FourCC("Txtr"), "TXTR", 2003, Bytes({0, 12, 1, 2})},
  };
  for (const SwappedCase& c : cases) {
    SCOPED_TRACE(c.stored);
    std::vector<uint8_t> stored = StoredBytes(c.stored, c.id);
    // The loop below indexes both vectors with one counter, so a size mismatch has to end the test
    // here.
    ASSERT_EQ(stored.size(), c.words.size());
    // The module holds each word with its bytes exchanged; an odd last byte
    // stays where it is.
    for (size_t i = 0; i + 1 < stored.size(); i += 2) {
      // The five RIDL bytes 1 2 3 4 5 are stored as 2 1 4 3 5: two exchanged pairs and a last byte
      // without a partner.
      EXPECT_EQ(stored[i], c.words[i + 1]);
      EXPECT_EQ(stored[i + 1], c.words[i]);
    }
    if (stored.size() % 2 != 0) {
      EXPECT_EQ(stored.back(), c.words.back());
    }

    Handle h = GetResource(c.type, int16_t(c.id));
    ASSERT_NE(h, nullptr);
    // State 0 has no resource bit, so the caller holds an ordinary memory block.
    EXPECT_EQ(HGetState(h), 0);
    EXPECT_EQ(HandleBytes(h), c.words);
    // The swap worked on a copy.
    EXPECT_EQ(StoredBytes(c.stored, c.id), stored);
    ReleaseResource(h);
  }
}

TEST(Resources, OtherTypesAreResourceBackedOverTheStoredBytes) {
  Handle h = GetResource(FourCC("TEXT"), 1000);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(HGetState(h), kHandleResourceBit);
  const std::string text = "Stored as it stands.\r";
  ASSERT_EQ(GetHandleSize(h), int32_t(text.size()));
  EXPECT_EQ(std::string(*h, text.size()), text);
  HRSRC res = FindResourceA(GetResourceInstance(), MAKEINTRESOURCEA(1000), "TEXT");
  // Both pointers are the same address, which shows that the handle was laid over the module's
  // bytes without a copy.
  EXPECT_EQ(static_cast<void*>(*h), LockResource(LoadResource(GetResourceInstance(), res)));
  // Detaching clears the resource bit, and the text must stay readable through the same handle
  // afterwards.
  DetachResource(h);
  EXPECT_EQ(HGetState(h), 0);
  EXPECT_EQ(std::string(*h, text.size()), text);
  ReleaseResource(h);
}

TEST(Resources, TypeInAnotherCaseFindsTheResource) {
  for (ResType type : {FourCC("text"), FourCC("TeXt"), FourCC("str#")}) {
    // The string list type is asked for with an id of its own, 420; the two spellings of TEXT
    // share id 1000.
    Handle h = GetResource(type, type == FourCC("str#") ? 420 : 1000);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(HGetState(h), kHandleResourceBit);
    ReleaseResource(h);
  }
  // The exchange follows the exact case of the type asked for: 'PPOB' reads
  // the stored bytes as they are.
  Handle h = GetResource(FourCC("PPOB"), 2900);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(HGetState(h), kHandleResourceBit);
  EXPECT_EQ(HandleBytes(h), StoredBytes("PPOB", 2900));
  ReleaseResource(h);
}

TEST(Resources, RestypeEntryNamesTheWin32Type) {
  char name[256];
  // 'Alis' is redirected to the Win32 type TEXT, so asking for Alis 1000 below finds the text
  // stored as TEXT 1000. 'STR#' keeps its own name.
  MapResourceType(FourCC("Alis"), name);
  EXPECT_STREQ(name, "TEXT");
  MapResourceType(FourCC("STR#"), name);
  EXPECT_STREQ(name, "STR#");
  Handle h = GetResource(FourCC("Alis"), 1000);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(std::string(*h, 6), "Stored");
  ReleaseResource(h);
}

TEST(Resources, MissingResourceAnswersNullSilently) {
  // ResError reads the last Win32 error, so a value left from earlier calls could make the check
  // below pass by itself.
  SetLastError(0);
  EXPECT_EQ(GetResource(FourCC("TEXT"), 999), nullptr);
  EXPECT_NE(ResError(), noErr);
  EXPECT_EQ(Get1Resource(FourCC("NoNe"), 1000), nullptr);
  EXPECT_TRUE(Captured::Boxes().empty());
  EXPECT_EQ(GetResAttrs(nullptr), 8);
}

TEST(Resources, SwappedCopyThatCannotBeMadeAnswersNull) {
  std::vector<uint8_t> stored = StoredBytes("PPOB", 2900);
  {
    // Skips no allocation and fails one, so the first one made is refused. The fault ends with
    // this block, which lets the same request succeed further down.
    StMemoryFaults fail(0, 1);
    EXPECT_EQ(GetResource(FourCC("PPob"), 2900), nullptr);
  }
  EXPECT_EQ(MemError(), memFullErr);
  // The failed attempt must not have exchanged any bytes in the module itself.
  EXPECT_EQ(StoredBytes("PPOB", 2900), stored);
  Handle h = GetResource(FourCC("PPob"), 2900);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(HandleBytes(h)[0], 0x01);
  ReleaseResource(h);
}

TEST(StringLists, ItemsByIndex) {
  // Indexes 0 and -5 both answer the first item, while 32767, the largest int16_t, answers an
  // empty string. None of these cases may raise a box.
  struct Case {
    int16_t index;
    const char* text;
  } cases[] = {{1, "one"}, {2, ""}, {3, "three"}, {4, ""}, {0, "one"}, {-5, "one"}, {32767, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(IndString(30000, c.index), c.text);
  }
  EXPECT_TRUE(Captured::Boxes().empty());
}

TEST(StringLists, MissingListShowsTheErrorBox) {
  EXPECT_EQ(IndString(29999, 1), "");
  std::vector<CapturedBox> boxes = Captured::Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "VKX API Error");
  const std::string tail = "\nResourceImp\n53";
  // Guards the subtraction below: with a text shorter than the tail the unsigned difference would
  // wrap and substr would throw.
  ASSERT_GE(boxes[0].text.size(), tail.size());
  EXPECT_EQ(boxes[0].text.substr(boxes[0].text.size() - tail.size()), tail);
}

TEST(StringLists, ShippedListsHaveTheirItems) {
  struct Case {
    int16_t list;
    int16_t count;
  } cases[] = {{413, 44}, {414, 44}, {420, 24}, {421, 9}, {422, 4}, {424, 1}, {580, 10},
               {3000, 1}, {3019, 3}, {3045, 5}, {3055, 2}, {3600, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    StResource list(FourCC("STR#"), c.list);
    ASSERT_GE(GetHandleSize(list), 2);
    // The list begins with its item count, low byte first, so 44 is stored as 2C 00. The uint8_t
    // casts keep bytes of 80h and above from being sign-extended before they are joined.
    EXPECT_EQ(int16_t(uint8_t((*list.Get())[0]) | (uint8_t((*list.Get())[1]) << 8)), c.count);
  }
}

TEST(StringLists, ShippedTexts) {
  struct Case {
    int16_t list;
    int16_t index;
    const char* text;
  } cases[] = {
      {420, 1, "Can't Open the Settings File!"},
      {420, 3, "Memory Allocation Failed!!!"},
      {420, 2, ""},
      // The apostrophe and the registered sign in the Windows code page.
      {420, 16, "Can\x92t read settings file. The file is either corrupted or empty."},
      {420, 20, "This QuickTime file is not supported by the Media 100\xAE Transcoder."},
      {420, 24, "The effect you orignally selected could not be found. Please select a new effect."},
      {424, 1, ""},
      {422, 4, "Save effect settings with host?"},
      {421, 4, "Track "},
      {421, 9, "Untitled"},
      {580, 10, "Mask"},
      {413, 37, "Particles"},
      {414, 27, "Corner Pin"},
      {414, 44, "SpotLight"},
      {3029, 4, "PixelChooser"},
      {3600, 1, "AE Plugin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.list) + "/" + std::to_string(c.index));
    EXPECT_EQ(IndString(c.list, c.index), c.text);
  }
}

TEST(StResourceGuard, HoldsAndGivesBackTheResource) {
  StResource res(FourCC("TEXT"), 1000);
  ASSERT_NE(res.Get(), nullptr);
  EXPECT_EQ(std::string(*res.Get(), 6), "Stored");
  // Loading a second resource replaces the one held. State 0 shows that the guard now has a
  // swapped copy, not a handle over the module's bytes.
  res.GetResource(FourCC("PPob"), 2900, true, true);
  ASSERT_NE(res.Get(), nullptr);
  EXPECT_EQ(HGetState(res), 0);
  res.Dispose();
  EXPECT_EQ(res.Get(), nullptr);
}

TEST(StResourceGuard, MissingResourceThrowsTheSystemErrorOrHoldsNull) {
  try {
    StResource res(FourCC("TEXT"), 999);
    FAIL() << "no exception";
  } catch (const LException& e) {
    // The exception carries the Win32 error code, not a Mac-style one.
    EXPECT_EQ(e.GetErrorCode(), ERROR_RESOURCE_NAME_NOT_FOUND);
  }
  // A handle's record (the first allocation) or a swapped copy (the second)
  // that cannot be made: the failed allocation's error, not a missing
  // resource.
  for (int32_t skip : {0, 1}) {
    try {
      // Declared before the guard so that the fault is already set when the resource is loaded;
      // unwinding ends it before the next turn.
      StMemoryFaults fail(skip, 1);
      StResource res(FourCC("PPob"), 2900);
      // ADD_FAILURE lets the loop go on to the second skip value, where FAIL would return from the
      // test.
      ADD_FAILURE() << "no exception, skip " << skip;
    } catch (const LException& e) {
      EXPECT_EQ(e.GetErrorCode(), ERROR_NOT_ENOUGH_MEMORY) << skip;
    }
  }
  // With false as the last argument a missing resource is an accepted answer: the guard holds null
  // and does not throw.
  StResource quiet(FourCC("TEXT"), 999, false);
  EXPECT_EQ(quiet.Get(), nullptr);
}

TEST(Resources, ResErrorIsTheLastErrorCutTo16Bits) {
  SetLastError(0x12345);
  // The low 16 bits of 0x12345 are 0x2345; the 1 above them is dropped.
  EXPECT_EQ(ResError(), 0x2345);
  SetLastError(0);
  EXPECT_EQ(ResError(), noErr);
}
