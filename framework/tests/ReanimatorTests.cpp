/*
 * Feeds tagged item streams to UReanimator and checks which objects are built, in what order, and
 * which super view and super commander they get. A test writes its items into a Record, and Read
 * points the default view at the fixture's top view, takes the two-byte version off the stream and
 * passes the rest to ObjectsFromStream. Panes are then found by ID under the top view, while
 * objects that are no panes are found through Made::List. Tests copy the Tiny pointers from that
 * list into tinies so that TearDown deletes them. The later tests read numbered resources instead
 * of streams built in memory.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "LCommander.h"
#include "LControl.h"
#include "LException.h"
#include "LStream.h"
#include "PaneProbes.h"
#include "TestTopView.h"
#include "Thrown.h"
#include "UMemoryFaults.h"
#include "UReanimator.h"
#include "URegistrar.h"

namespace {
// Reads the 24-byte window record.
struct WindowRecordProbe {
  // The member order has to match the record: initializers run in declaration order, so windID,
  // layer and attributes are read first, then the six sizes and userCon in the body. That makes 2
  // + 2 + 4 + 12 + 4 = 24 bytes. Moving a member would shift the reads after it.
  explicit WindowRecordProbe(LStream* s)
      : windID(int16_t(s->ReadBigEndian16())),
        layer(int16_t(s->ReadBigEndian16())),
        attributes(s->ReadBigEndian32()) {
    for (int16_t& size : sizes) size = int16_t(s->ReadBigEndian16());
    userCon = int32_t(s->ReadBigEndian32());
  }
  int16_t windID, layer;
  uint32_t attributes;
  int16_t sizes[6];
  int32_t userCon;
};

struct BrowserWindowProbe : WindowRecordProbe {
  using WindowRecordProbe::WindowRecordProbe;
};

// Remembers the objects its class built, in order.
struct Made {
  // The pointers are untyped and not owned by the list. A test has to know the class behind an
  // entry before it casts or deletes it.
  static std::vector<void*>& List() {
    static std::vector<void*> list;
    return list;
  }
};

// A creator for RegisterClassA that wraps the normal one. When the constructor throws, push_back
// is never reached, so the list holds finished objects and no half-read ones.
template <class T>
void* Remembered(LStream* stream) {
  void* object = TRegistrar<T>::CreateObject(stream);
  Made::List().push_back(object);
  return object;
}

// Reads one byte and is no pane: it would be owned by no one.
struct Tiny {
  explicit Tiny(LStream* s) { s->ReadBlock(&value, 1); }
  uint8_t value = 0;
};

// A view that is also a commander, as a window is.
class CommanderView : public ProbeView, public LCommander {
 public:
  // The LCommander base gets no argument, so the super commander has to come from the default
  // commander in force while the object is built. The sibling test depends on this.
  explicit CommanderView(LStream* s) : ProbeView(s) {}
};

class CommanderPane : public ProbePane, public LCommander {
 public:
  explicit CommanderPane(LStream* s) : ProbePane(s) {}
};

// A pane that broadcasts but is no control.
class BroadcasterPane : public ProbePane, public LBroadcaster {
 public:
  using ProbePane::ProbePane;
};

// Ignores messages: the tests ask broadcasters whether this address is among their listeners and
// send nothing.
class Ear : public LListener {
 public:
  void ListenToMessage(int32_t, void*) override {}
};

// The result is a 30-byte record, a size the truncation test counts on.
Record PaneData(PaneIDT id, int32_t left = 0, int32_t top = 0, int16_t width = 10, int16_t height = 10) {
  Record r;
  return r.Pane(id, width, height, true, true, {0, 0, 0, 0}, left, top, 0, -1);
}

// A view record begins with the whole pane record and adds 26 bytes, which makes 56.
Record ViewData(PaneIDT id, int16_t width = 100, int16_t height = 100) {
  Record r = PaneData(id, 0, 0, width, height);
  return r.View(width, height, 0, 0, 1, 1, 0);
}

class Reanimator : public ::testing::Test {
 protected:
  void SetUp() override {
    // The class table is static, so entries left by an earlier test would answer for IDs this
    // fixture leaves unregistered, such as 'none' and 'xxxx'.
    URegistrar::DisposeClassTable();
    Made::List().clear();
    TRegistrar<ProbePane>::Register(FourCC("pane"));
    TRegistrar<ProbeView>::Register(FourCC("view"));
    TRegistrar<CommanderView>::Register(FourCC("cvw "));
    TRegistrar<CommanderPane>::Register(FourCC("cpn "));
    TRegistrar<LControl>::Register(FourCC("ctl "));
    TRegistrar<LAttachment>::Register(FourCC("atch"));
    // These three go through Remembered because their objects join no view: without the list a
    // test could reach no more than the first object of a reading, and none at all when the
    // reading throws.
    URegistrar::RegisterClassA(FourCC("tiny"), &Remembered<Tiny>);
    URegistrar::RegisterClassA(FourCC("wind"), &Remembered<WindowRecordProbe>);
    URegistrar::RegisterClassA(FourCC("brWd"), &Remembered<BrowserWindowProbe>);
    top = std::make_unique<TestTopView>(200, 200);
  }
  // The views go first, while the default pointers are still set. The defaults are cleared because
  // they outlive the fixture: a test may have made a local commander the default, and that local
  // is gone by now.
  void TearDown() override {
    top.reset();
    // Deletes through Tiny, so tinies may hold nothing but Tiny objects; window probes must be
    // freed by their own test.
    for (void* tiny : tinies) delete static_cast<Tiny*>(tiny);
    URegistrar::DisposeClassTable();
    LCommander::SetDefaultCommander(nullptr);
    LAttachable::SetDefaultAttachable(nullptr);
    LPane::sDefaultView = nullptr;
  }

  // Reads the items (version first) with the top view as the default view.
  void* Read(Record& items) {
    // Set again for each reading, so a second Read in the same test also starts in the top view.
    LPane::sDefaultView = top.get();
    LDataStream stream(items.Bytes().data(), items.Size());
    // ObjectsFromStream expects to start at the first tag, so the version must be consumed here.
    stream.ReadBigEndian16();
    return UReanimator::ObjectsFromStream(&stream);
  }
  // Answers 0 when nothing is thrown. The first object's address is dropped, so callers look in
  // Made::List or under the top view.
  int32_t ReadThrows(Record& items) {
    return ThrownCode([&] { Read(items); });
  }
  LPane* Sub(const LView& view, ArrayIndexT index) const {
    LPane* pane = nullptr;
    view.GetSubPanes().FetchItemAt(index, pane);
    return pane;
  }
  ArrayIndexT Count(const LView& view) const { return view.GetSubPanes().GetCount(); }
  static Record Tiny1(uint8_t value) {
    Record r;
    return r.I8(value);
  }

  std::unique_ptr<TestTopView> top;
  std::vector<void*> tinies;
};
}  // namespace

TEST_F(Reanimator, TheAliasBuildsTheBrowserWindowFromTheWindowRecord) {
  void* object = UReanimator::ReadObjects(FourCC("PPob"), 2200);
  ASSERT_EQ(Made::List().size(), 1u);
  ASSERT_EQ(object, Made::List()[0]);
  // The probe is no pane and does not go into tinies, so this pointer has to free it.
  std::unique_ptr<BrowserWindowProbe> window(static_cast<BrowserWindowProbe*>(object));
  EXPECT_EQ(window->windID, 2000);
  EXPECT_EQ(window->layer, 0);
  EXPECT_EQ(window->attributes, 0x80600000u);
  EXPECT_EQ(window->sizes[0], 200);
  EXPECT_EQ(window->sizes[1], 100);
  for (int i = 2; i < 6; ++i) EXPECT_EQ(window->sizes[i], -1) << i;
  EXPECT_EQ(window->userCon, 7);
}

TEST_F(Reanimator, TheSecondAliasWinsAndNullCancels) {
  Record items;
  items.I16(2);
  // 'xxxx' is not registered, so a Tiny appears here just when an alias replaces the ID. Had the
  // first alias won, the list would hold a window probe built from the wrong bytes.
  items.Tag(FourCC("dopl")).I32(FourCC("wind")).Tag(FourCC("dopl")).I32(FourCC("tiny")).Object(FourCC("xxxx"), Tiny1(1));
  // Here the object carries its true ID. If 'null' failed to cancel, the pending 'xxxx' would
  // replace it and value 2 would be missing.
  items.Tag(FourCC("dopl")).I32(FourCC("xxxx")).Tag(FourCC("dopl")).I32(FourCC("null")).Object(FourCC("tiny"), Tiny1(2));
  // An alias before a sub-level waits for the level's next object; one
  // before a level's end goes with the level.
  items.Tag(FourCC("dopl")).I32(FourCC("tiny")).Tag(FourCC("begs"));
  // The inner alias names an unregistered class. If it leaked out of the level, or overwrote the
  // outer 'tiny' alias, the next object would not be built and value 3 would be missing.
  items.Tag(FourCC("dopl")).I32(FourCC("xxxx")).Tag(FourCC("ends"));
  items.Object(FourCC("xxxx"), Tiny1(3));
  items.Tag(FourCC("begs")).Object(FourCC("tiny"), Tiny1(4)).Tag(FourCC("end."));
  items.Tag(FourCC("end."));
  void* first = Read(items);
  tinies = Made::List();
  ASSERT_EQ(tinies.size(), 4u);
  EXPECT_EQ(first, tinies[0]);
  // The items carry 1 to 4 in stream order, so a missing or misplaced object shows up as a wrong
  // value at its index.
  for (uint8_t i = 0; i < 4; ++i) EXPECT_EQ(static_cast<Tiny*>(tinies[i])->value, i + 1);
}

TEST_F(Reanimator, AnUnregisteredFirstObjectMakesTheNextTheAnswer) {
  Record items;
  items.I16(2);
  Record skipped;
  // Eight bytes that no class reads. They have to be passed over by the record's length, or the
  // next tag would be taken from 0x11111111.
  skipped.I32(0x11111111).I32(0x22222222);
  items.Object(FourCC("none"), skipped).Object(FourCC("tiny"), Tiny1(9)).Object(FourCC("tiny"), Tiny1(8));
  items.Tag(FourCC("end."));
  void* first = Read(items);
  tinies = Made::List();
  ASSERT_EQ(tinies.size(), 2u);
  EXPECT_EQ(first, tinies[0]);
  // 9 and not 8: the answer is the first object built, not the last.
  EXPECT_EQ(static_cast<Tiny*>(first)->value, 9);
  // A first level that builds nothing answers null.
  Record none;
  none.I16(2).Object(FourCC("none"), skipped).Tag(FourCC("end."));
  EXPECT_EQ(Read(none), nullptr);
}

TEST_F(Reanimator, SiblingsShareTheirParentsAndASubLevelStartsFromTheObjectBeforeIt) {
  LCommander root(nullptr);
  LCommander::SetDefaultCommander(&root);
  // The stream nests as 1 { 2, attachment, 3 { 4 }, 5 }, 6. Items 5 and 6 matter most: each
  // follows a closed sub-level, so it shows that the parents of the enclosing level were restored.
  Record items;
  items.I16(2);
  items.Object(FourCC("cvw "), ViewData(1));
  items.Tag(FourCC("begs"));
  items.Object(FourCC("cpn "), PaneData(2));
  Record attachment;
  attachment.I32(kMsgAny).I8(1).I8(1);
  items.Object(FourCC("atch"), attachment);
  items.Object(FourCC("cvw "), ViewData(3, 50, 50));
  items.Tag(FourCC("begs")).Object(FourCC("cpn "), PaneData(4)).Tag(FourCC("ends"));
  items.Object(FourCC("cpn "), PaneData(5));
  items.Tag(FourCC("ends"));
  items.Object(FourCC("cvw "), ViewData(6));
  items.Tag(FourCC("end."));
  void* first = Read(items);

  // FindPaneByID answers a plain pane pointer. The dynamic_cast gives access to the commander side
  // and turns to null if another class was built.
  auto* v1 = dynamic_cast<CommanderView*>(top->FindPaneByID(1));
  auto* p2 = dynamic_cast<CommanderPane*>(top->FindPaneByID(2));
  auto* v3 = dynamic_cast<CommanderView*>(top->FindPaneByID(3));
  auto* p4 = dynamic_cast<CommanderPane*>(top->FindPaneByID(4));
  auto* p5 = dynamic_cast<CommanderPane*>(top->FindPaneByID(5));
  auto* v6 = dynamic_cast<CommanderView*>(top->FindPaneByID(6));
  ASSERT_TRUE(v1 && p2 && v3 && p4 && p5 && v6);
  // The reader answers an untyped address, so the comparison has to use the whole object's address
  // and not that of its LCommander base, which lies elsewhere in the object.
  EXPECT_EQ(first, static_cast<void*>(v1));
  // Panes: the top level's in the top view, the sub-levels' in the view
  // before them.
  EXPECT_EQ(v1->GetSuperView(), top.get());
  EXPECT_EQ(v6->GetSuperView(), top.get());
  EXPECT_EQ(p2->GetSuperView(), v1);
  EXPECT_EQ(v3->GetSuperView(), v1);
  EXPECT_EQ(p5->GetSuperView(), v1);
  EXPECT_EQ(p4->GetSuperView(), v3);
  // Commanders likewise.
  EXPECT_EQ(v1->GetSuperCommander(), &root);
  EXPECT_EQ(v6->GetSuperCommander(), &root);
  EXPECT_EQ(p2->GetSuperCommander(), v1);
  EXPECT_EQ(v3->GetSuperCommander(), v1);
  EXPECT_EQ(p5->GetSuperCommander(), v1);
  EXPECT_EQ(p4->GetSuperCommander(), v3);
  // The attachment after p2 joins v1, not p2.
  ASSERT_NE(v1->GetAttachmentsList(), nullptr);
  EXPECT_EQ(v1->GetAttachmentsList()->GetCount(), 1u);
  EXPECT_EQ(p2->GetAttachmentsList(), nullptr);
  // The panes go with their views; the commanders are left to them.
  top.reset();
  // Zero shows that views 1 and 6 left root's list when they were destroyed. The reset happens
  // here rather than in TearDown because root is a local: it would be gone before the views tried
  // to leave it.
  EXPECT_EQ(root.GetSubCommanders().GetCount(), 0u);
}

TEST_F(Reanimator, AnUnknownTagEndsTheSubLevelAndTheEnclosingLevelReadsOnAfterIt) {
  Record items;
  items.I16(2);
  items.Object(FourCC("view"), ViewData(1));
  // 'what' takes the place of 'ends'. Pane 2 is still inside view 1, and pane 3 must land in the
  // top view, as after a proper end.
  items.Tag(FourCC("begs")).Object(FourCC("pane"), PaneData(2)).Tag(FourCC("what"));
  items.Object(FourCC("pane"), PaneData(3));
  items.Tag(FourCC("end."));
  Read(items);
  LPane* p2 = top->FindPaneByID(2);
  LPane* p3 = top->FindPaneByID(3);
  ASSERT_TRUE(p2 && p3);
  EXPECT_EQ(p2->GetSuperView(), top->FindPaneByID(1));
  EXPECT_EQ(p3->GetSuperView(), top.get());
  // At the top level an unknown tag ends the reading.
  Record early;
  // The zero tag closes the only open level, so pane 5 stays unread although its record is
  // complete.
  early.I16(2).Object(FourCC("pane"), PaneData(4)).Tag(0).Object(FourCC("pane"), PaneData(5));
  Read(early);
  EXPECT_NE(top->FindPaneByID(4), nullptr);
  EXPECT_EQ(top->FindPaneByID(5), nullptr);
}

TEST_F(Reanimator, TheRecordsLengthAloneDecidesWhereTheNextItemStarts) {
  // Longer than what the class reads: the rest is skipped. Shorter: the
  // class reads into the next items, which are read again.
  Record items;
  items.I16(2);
  Record padded = Tiny1(1);
  // The padding imitates an object item with a length of -1. A reader that went on from where Tiny
  // stopped would take it for an item and throw.
  padded.I32(FourCC("objd")).I32(-1);
  items.Object(FourCC("tiny"), padded);
  // The length covers the class ID alone, so Tiny reads the 'c' of the following 'comm'. The
  // reader then goes back to the recorded end and finds that tag whole.
  items.Tag(FourCC("objd")).I32(4).I32(FourCC("tiny"));  // its byte is the next tag's first
  items.Tag(FourCC("comm")).I32(0);                          // skips nothing
  // Unlike the number after 'comm', this one is no length: -1 is passed over as data and causes no
  // read error.
  items.Tag(FourCC("user")).I32(-1);                          // exactly four bytes
  items.Object(FourCC("tiny"), Tiny1(3));
  items.Tag(FourCC("end."));
  Read(items);
  tinies = Made::List();
  ASSERT_EQ(tinies.size(), 3u);
  EXPECT_EQ(static_cast<Tiny*>(tinies[0])->value, 1);
  EXPECT_EQ(static_cast<Tiny*>(tinies[1])->value, 'c');
  EXPECT_EQ(static_cast<Tiny*>(tinies[2])->value, 3);
}

TEST_F(Reanimator, ALengthPastTheEndStillBuildsTheObjectAndTheNextTagFails) {
  Record items;
  // The 1000 bytes are counted from the class ID, so the next item is looked for far past the end
  // and the 'end.' that directly follows the byte is not read as a tag.
  items.I16(2).Tag(FourCC("objd")).I32(1000).I32(FourCC("tiny")).I8(5).Tag(FourCC("end."));
  EXPECT_EQ(ReadThrows(items), readErr);
  // The call ended in a throw and answered nothing, so the list is the one way left to reach the
  // object.
  tinies = Made::List();
  ASSERT_EQ(tinies.size(), 1u);
  EXPECT_EQ(static_cast<Tiny*>(tinies[0])->value, 5);
}

TEST_F(Reanimator, ARecordTooShortForItsClassOrANegativeCommentEndsTheReadingWithAReadError) {
  // -8 lands exactly on its own tag: without the check the same object
  // would be read forever.
  for (int32_t length : {-8, -1, -12, -2147483647 - 1, 0, 1, 3}) {
    SCOPED_TRACE(length);
    Record items;
    items.I16(2).Object(FourCC("tiny"), Tiny1(1));
    items.Tag(FourCC("objd")).I32(length).I32(FourCC("tiny")).I8(2).Tag(FourCC("end."));
    EXPECT_EQ(ReadThrows(items), readErr);
  }
  Record comment;
  // The same loop as for objects: after the tag and the length, -8 leads back to the start of the
  // comment's own tag.
  comment.I16(2).Tag(FourCC("comm")).I32(-8).Tag(FourCC("end."));
  EXPECT_EQ(ReadThrows(comment), readErr);
  // The objects built before stay where their constructors put them.
  tinies = Made::List();
  // Seven lengths, and in each round the Tiny with value 1 is built before the bad item. A larger
  // count would mean that a bad record was built too.
  EXPECT_EQ(tinies.size(), 7u);
  // A length of 4 holds the class ID alone.
  Record four;
  four.I16(2).Tag(FourCC("objd")).I32(4).I32(FourCC("pane")).Tag(FourCC("end."));
  EXPECT_EQ(ReadThrows(four), 0);
}

TEST_F(Reanimator, EveryTruncationThrowsAReadErrorAndDropsOnlyTheCutObject) {
  Record items;
  items.I16(2).Object(FourCC("view"), ViewData(1)).Tag(FourCC("begs"));
  items.Object(FourCC("pane"), PaneData(2)).Tag(FourCC("comm")).I32(3).I8('a').I8('b').I8('c');
  items.Tag(FourCC("user")).I32(1).Tag(FourCC("dopl")).I32(FourCC("pane"));
  items.Object(FourCC("xxxx"), PaneData(3)).Tag(FourCC("ends")).Tag(FourCC("end."));
  // The uncut stream must read cleanly first, or the errors below would prove nothing about the
  // cuts. Pane 3 also shows that the alias took effect.
  ASSERT_EQ(ReadThrows(items), 0);
  EXPECT_NE(top->FindPaneByID(3), nullptr);
  // Starts at 2 because Read itself takes the version. The longest cut still lacks the last byte
  // of 'end.', so there is no length at which the reading may succeed.
  for (int32_t length = 2; length < items.Size(); ++length) {
    SCOPED_TRACE(length);
    // Otherwise a pane 2 from the round before would be found and hide one that was not built.
    top->DeleteAllSubPanes();
    Record cut;
    for (int32_t i = 0; i < length; ++i) cut.I8(items.Bytes()[i]);
    EXPECT_EQ(ReadThrows(cut), readErr);
    // The pane records are 30 bytes: an object cut inside its record is
    // not built, one whole before the cut is.
    bool wholePane2 = length >= 2 + 4 + 4 + 4 + 56 + 4 + 4 + 4 + 4 + 30;
    EXPECT_EQ(top->FindPaneByID(2) != nullptr, wholePane2);
  }
}

TEST_F(Reanimator, SeededMutationsNeverCrashOrHang) {
  Record items;
  items.I16(2).Object(FourCC("view"), ViewData(1)).Tag(FourCC("begs"));
  items.Object(FourCC("pane"), PaneData(2)).Object(FourCC("ctl "), PaneData(3).Control(1, 2, 0, 5));
  items.Tag(FourCC("comm")).I32(2).I8('x').I8('y').Tag(FourCC("dopl")).I32(FourCC("view"));
  items.Object(FourCC("none"), ViewData(4)).Tag(FourCC("begs")).Object(FourCC("pane"), PaneData(5));
  items.Tag(FourCC("ends")).Tag(FourCC("ends")).Tag(FourCC("end."));
  // Every object built is remembered: those that land in no view are
  // deleted here.
  URegistrar::DisposeClassTable();
  URegistrar::RegisterClassA(FourCC("pane"), &Remembered<ProbePane>);
  URegistrar::RegisterClassA(FourCC("view"), &Remembered<ProbeView>);
  URegistrar::RegisterClassA(FourCC("ctl "), &Remembered<LControl>);
  ASSERT_EQ(ReadThrows(items), 0);
  // View 1, pane 2, control 3, view 4 and pane 5. View 4 is written under the unregistered 'none'
  // and counts because the alias before it names 'view'.
  ASSERT_EQ(Made::List().size(), 5u);
  // A fixed seed gives the same mutations on each run, so the round number in a failure message is
  // enough to reproduce it.
  uint32_t seed = 0x64;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    // The low bits of a generator with a power-of-two modulus repeat quickly, the lowest simply
    // alternating. Without the shift, the test of bit 0 below would follow a pattern.
    return seed >> 8;
  };
  // Bytes that make tags and lengths likely.
  const uint8_t interesting[] = {0, 0xFF, 0x80, 4, 'o', 'b', 'j', 'd', 'b', 'e', 'g', 's', 'e', 'n', 'd', '.'};
  for (int round = 0; round < 1500; ++round) {
    // The views delete their panes first, then the list forgets the addresses, so the clean-up
    // below sees objects of this round alone.
    top->DeleteAllSubPanes();
    Made::List().clear();
    // A fresh copy, so changes do not pile up from round to round.
    Record mutated = items;
    int changes = 1 + int(next() % 4);
    for (int c = 0; c < changes; ++c) {
      // The offset runs from 2 to the last byte and so spares the version, which the reader under
      // test never sees.
      size_t at = 2 + next() % (mutated.Bytes().size() - 2);
      mutated.Bytes()[at] = (next() & 1) ? uint8_t(next()) : interesting[next() % sizeof interesting];
    }
    int32_t code = ReadThrows(mutated);
    EXPECT_TRUE(code == 0 || code == readErr) << round << ": " << code;
    // Panes in no view (a mutated super-view field) belong to no one. The
    // creators answered the panes' addresses.
    std::vector<LPane*> roots;
    for (void* object : Made::List()) {
      auto* pane = static_cast<LPane*>(object);
      if (pane->GetSuperView() == nullptr) roots.push_back(pane);
    }
    for (LPane* pane : roots) delete pane;
  }
  Made::List().clear();
}

TEST_F(Reanimator, AMissingResourceThrowsTheResourceErrorAndBuildsNothing) {
  EXPECT_EQ(ThrownCode([] { UReanimator::ReadObjects(FourCC("PPob"), 2299); }), ERROR_RESOURCE_NAME_NOT_FOUND);
  EXPECT_EQ(ThrownCode([] { UReanimator::ReadObjects(FourCC("PPob"), 2201); }), 0);
  // The resource's copy cannot be made.
  top = std::make_unique<TestTopView>(200, 200);
  // ReadObjects is called directly here, without Read, so the default view must be set by hand.
  // The new top view starts empty, which lets the count at the end show that nothing was built.
  LPane::sDefaultView = top.get();
  {
    // The inner braces end the fault object's life before the panes are counted.
    StMemoryFaults fail(0, 1);
    EXPECT_EQ(ThrownCode([] { UReanimator::ReadObjects(FourCC("PPob"), 2201); }), ERROR_NOT_ENOUGH_MEMORY);
  }
  EXPECT_EQ(Count(*top), 0u);
}

TEST_F(Reanimator, CreateViewBuildsIntoTheSuperViewFinishesAndRefreshes) {
  LCommander root(nullptr);
  LView* view = UReanimator::CreateView(2201, top.get(), &root);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->GetPaneID(), FourCC("vw01"));
  EXPECT_EQ(view->GetSuperView(), top.get());
  // One call each for the view and its pane: a second pass over the sub-panes would show up as 2.
  EXPECT_EQ(static_cast<ProbeView*>(view)->finishes, 1);
  // Finished: the states came down from the top view.
  EXPECT_TRUE(view->IsVisible());
  LPane* pane = view->FindPaneByID(FourCC("pn01"));
  ASSERT_NE(pane, nullptr);
  EXPECT_TRUE(pane->IsVisible() && pane->IsActive() && pane->IsEnabled());
  EXPECT_EQ(static_cast<ProbePane*>(pane)->finishes, 1);
  // Rect lists top, left, bottom and right, so the area to redraw starts 10 across and 20 down and
  // is 120 wide and 80 high.
  EXPECT_TRUE(top->InvalidIs(Rect{20, 10, 100, 130}));
  auto* c1 = dynamic_cast<LControl*>(view->FindPaneByID(FourCC("ct01")));
  ASSERT_NE(c1, nullptr);
  EXPECT_EQ(c1->GetValueMessage(), MessageT(FourCC("val1")));
  EXPECT_EQ(c1->GetMaxValue(), 10);
  EXPECT_NE(view->FindPaneByID(FourCC("ct02")), nullptr);
  // A resource that builds nothing.
  EXPECT_EQ(ThrownCode([&] { UReanimator::CreateView(2202, top.get(), &root); }), err_NilPointer);
  EXPECT_EQ(Count(*top), 1u);
}

TEST_F(Reanimator, ListenersAreLinkedToTheListedControlsOrBroadcasters) {
  LView* view = UReanimator::CreateView(2201, top.get(), nullptr);
  // Built straight into the view through PaneInfo, so the view deletes it and the test must not.
  auto* broadcaster = new BroadcasterPane(PaneInfo(view, 0, 60, 10, 10, FourCC("bc01")));
  auto* c1 = dynamic_cast<LControl*>(view->FindPaneByID(FourCC("ct01")));
  auto* c2 = dynamic_cast<LControl*>(view->FindPaneByID(FourCC("ct02")));
  ASSERT_TRUE(c1 && c2);
  Ear controls, broadcasters, nobody;
  UReanimator::LinkListenerToControls(&controls, view, 2200);
  EXPECT_TRUE(c1->HasListener(&controls));
  EXPECT_TRUE(c2->HasListener(&controls));
  // Both link calls use list 2200, and the broadcaster is linked by the second, so its ID is in
  // the list. The first call passes over it because it is no LControl, without throwing.
  EXPECT_FALSE(broadcaster->HasListener(&controls));
  UReanimator::LinkListenerToBroadcasters(&broadcasters, view, 2200);
  EXPECT_TRUE(c1->HasListener(&broadcasters));
  EXPECT_TRUE(broadcaster->HasListener(&broadcasters));
  // An empty list links nothing; a missing one throws.
  UReanimator::LinkListenerToControls(&nobody, view, 2201);
  EXPECT_FALSE(c1->HasListener(&nobody));
  EXPECT_EQ(ThrownCode([&] { UReanimator::LinkListenerToControls(&nobody, view, 2299); }),
            ERROR_RESOURCE_NAME_NOT_FOUND);
}
