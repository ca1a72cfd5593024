/*
 * Checks how URegistrar finds a creator by four-character class ID and how TRegistrar supplies
 * creators that hand the stream to a class's constructor. The table is static and comes into being
 * with the first registration, so the fixture disposes of it before and after each test. The
 * fixture's stream holds the number 7, and its marker tells whether a creator has read from it.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "LComparator.h"
#include "LException.h"
#include "LStream.h"
#include "URegistrar.h"

namespace {
// Small registrable classes: each reads one big-endian 16-bit number from
// its stream.
int16_t ReadNumber(LStream* stream) {
  uint8_t bytes[2];
  stream->ReadBlock(bytes, 2);
  // The high byte comes first: 0x00, 0x07 gives 7. The cast restores the sign, so 0xFF, 0xFE gives
  // -2 and not 65534.
  return int16_t((bytes[0] << 8) | bytes[1]);
}

struct Plain {
  explicit Plain(LStream* stream) : number(ReadNumber(stream)) {}
  int16_t number;
};

struct Other {
  // The added 1000 tells which creator ran: the same stream gives 7 through Plain and 1007 through
  // Other.
  explicit Other(LStream* stream) : number(int16_t(ReadNumber(stream) + 1000)) {}
  int16_t number;
};

// A control-like class: built with its standard look ID.
struct WithLook {
  // There is no constructor that takes the stream alone, so the creator has to supply a look ID,
  // and the test expects this constant.
  static constexpr ClassIDT kStandardLookID = FourCC("ilk ");
  WithLook(LStream* stream, ClassIDT look) : number(ReadNumber(stream)), lookID(look) {}
  int16_t number;
  ClassIDT lookID;
};

// Plain functions with the creator signature, to register what no constructor could do: answer
// null or throw without reading.
void* Refuses(LStream*) { throw LException(-192); }
void* Nothing(LStream*) { return nullptr; }

class Registry : public ::testing::Test {
 protected:
  void SetUp() override { URegistrar::DisposeClassTable(); }
  void TearDown() override { URegistrar::DisposeClassTable(); }

  // A stream holding the number 7.
  uint8_t mData[2] = {0x00, 0x07};
  // Must stay below mData: members are initialized in declaration order, and the stream is set up
  // on that array. A new fixture for each test puts the marker back at 0.
  LDataStream mStream{mData, 2};
};

TEST_F(Registry, WithoutATableCreateObjectAnswersNilAndMakesNone) {
  // Covers the table that was never made; the lines below cover one that was made and disposed of.
  // In both cases a lookup must not create a table as a side effect.
  EXPECT_EQ(URegistrar::CreateObject(FourCC("pln "), &mStream), nullptr);
  EXPECT_EQ(URegistrar::sClassTable, nullptr);
  TRegistrar<Plain>::Register(FourCC("pln "));
  URegistrar::DisposeClassTable();
  EXPECT_EQ(URegistrar::sClassTable, nullptr);
  EXPECT_EQ(URegistrar::CreateObject(FourCC("pln "), &mStream), nullptr);
  EXPECT_EQ(URegistrar::sClassTable, nullptr);
  EXPECT_EQ(mStream.GetMarker(), 0);  // no creator read anything
}

TEST_F(Registry, CreateObjectBuildsTheRegisteredClassFromTheStream) {
  TRegistrar<Plain>::Register(FourCC("pln "));
  ASSERT_NE(URegistrar::sClassTable, nullptr);
  EXPECT_EQ(URegistrar::sClassTable->GetComparator(), LLongComparator::GetComparator());
  auto* made = static_cast<Plain*>(URegistrar::CreateObject(FourCC("pln "), &mStream));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->number, 7);
  EXPECT_EQ(mStream.GetMarker(), 2);
  // CreateObject answers an untyped pointer and the caller owns the object, so it has to be
  // deleted through its real class.
  delete made;
  // An ID with no entry: nil, and the stream is not read.
  mStream.SetMarker(0, streamFrom_Start);
  EXPECT_EQ(URegistrar::CreateObject(FourCC("none"), &mStream), nullptr);
  EXPECT_EQ(mStream.GetMarker(), 0);
}

TEST_F(Registry, AnIDRegisteredTwiceKeepsItsPlaceAndTakesTheSecondCreator) {
  TRegistrar<Plain>::Register(FourCC("aaaa"));
  TRegistrar<Plain>::Register(FourCC("bbbb"));
  TRegistrar<Other>::Register(FourCC("aaaa"));
  TArray<SClassTableEntry>& table = *URegistrar::sClassTable;
  // Three registrations but two IDs: the second 'aaaa' replaces the creator in the existing entry
  // instead of adding one that a lookup might miss.
  ASSERT_EQ(table.GetCount(), 2u);
  SClassTableEntry first{}, second{};
  // Items are numbered from 1, so 'aaaa' is still in first place.
  table.FetchItemAt(1, first);
  table.FetchItemAt(2, second);
  EXPECT_EQ(first.classID, FourCC("aaaa"));
  EXPECT_EQ(first.creator, &TRegistrar<Other>::CreateObject);
  EXPECT_EQ(second.classID, FourCC("bbbb"));
  auto* made = static_cast<Other*>(URegistrar::CreateObject(FourCC("aaaa"), &mStream));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->number, 1007);
  delete made;
}

TEST_F(Registry, AControlClassIsBuiltWithItsStandardLookID) {
  TRegistrar<WithLook>::Register(FourCC("ctrl"));
  auto* made = static_cast<WithLook*>(URegistrar::CreateObject(FourCC("ctrl"), &mStream));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->number, 7);
  EXPECT_EQ(made->lookID, FourCC("ilk "));
  delete made;
}

TEST_F(Registry, WhatACreatorThrowsOrAnswersPassesThrough) {
  URegistrar::RegisterClassA(FourCC("fail"), &Refuses);
  URegistrar::RegisterClassA(FourCC("null"), &Nothing);
  try {
    URegistrar::CreateObject(FourCC("fail"), &mStream);
    // Reached when the creator's exception was swallowed; without it the test would pass with
    // nothing checked.
    ADD_FAILURE() << "no throw";
  } catch (const LException& e) {
    EXPECT_EQ(e.GetErrorCode(), -192);
  }
  // A creator's null looks the same to the caller as an ID with no entry.
  EXPECT_EQ(URegistrar::CreateObject(FourCC("null"), &mStream), nullptr);
}

TEST_F(Registry, AStreamTooShortForTheRecordThrowsFromTheConstructor) {
  TRegistrar<Plain>::Register(FourCC("pln "));
  uint8_t one = 1;
  // One byte where the constructor asks for two. The throw leaves the constructor, so no object
  // exists and there is nothing to delete.
  LDataStream cut(&one, 1);
  try {
    URegistrar::CreateObject(FourCC("pln "), &cut);
    ADD_FAILURE() << "no throw";
  } catch (const LException& e) {
    EXPECT_EQ(e.GetErrorCode(), -19);
  }
}

TEST_F(Registry, ARegistrationAfterDisposalStartsAnEmptyTable) {
  TRegistrar<Plain>::Register(FourCC("aaaa"));
  TRegistrar<Plain>::Register(FourCC("bbbb"));
  URegistrar::DisposeClassTable();
  // Reuses one of the two earlier IDs. A count of 1 and no answer for 'aaaa' show that the old
  // entries did not come back with the new table.
  TRegistrar<Other>::Register(FourCC("bbbb"));
  ASSERT_NE(URegistrar::sClassTable, nullptr);
  EXPECT_EQ(URegistrar::sClassTable->GetCount(), 1u);
  EXPECT_EQ(URegistrar::CreateObject(FourCC("aaaa"), &mStream), nullptr);
}
}  // namespace
