/*
 * Checks how an owner keeps an image and the filter list that runs on it. The list is made with
 * the context, points back to the owner and draws into the owner's image; it runs only while both
 * list and pixels exist. The tests replace, remove and refuse the list, and free the pixels under
 * different host requests. Recording filters tell what happened: their shared record notes which
 * tracks were drawn and how many were destroyed.
 */
#include <gtest/gtest.h>

#include "BaseTrack.h"
#include "EffectContext.h"
#include "PixMapOwner.h"
#include "TestHost.h"
#include "Thrown.h"
#include "TrackDoubles.h"
#include "UMemoryFaults.h"

namespace {

using TrackDoubles::Record;

// The tracks drawn since the last call.
std::vector<const BaseTrack*> Drawn() {
  // Empties the record as it reads it, so a second call reports only what was drawn in between.
  std::vector<const BaseTrack*> drawn = Record().processed;
  Record().processed.clear();
  return drawn;
}

// An image owner bound to a context, as channels, masks and media are.
class Owner : public PixMapOwner {
 public:
  explicit Owner(EffectContext* context) : PixMapOwner(context) {}
  // Gives the image pixels of its own.
  void Size(int16_t width, int16_t height) {
    // The rectangle takes bottom before right, so height comes before width.
    mPixMap.Size(ShortRect{0, 0, height, width});
    mPixMap.Fill(mPixMap.Box(), Pix32::White);
  }
};

// The default form, bound later.
class LateOwner : public PixMapOwner {
 public:
  LateOwner() = default;
  using PixMapOwner::SetContext;
};

class PixMapOwnerTest : public ::testing::Test {
 protected:
  // The records are shared by all tests in the program, so they are cleared both before and after
  // each one.
  PixMapOwnerTest() : context(&host, false) { TrackDoubles::ResetRecords(); }
  ~PixMapOwnerTest() override { TrackDoubles::ResetRecords(); }

  // Must stay above the context, which is built from its address: members are made in the order of
  // their declaration.
  TestHost host;
  EffectContext context;
};

TEST_F(PixMapOwnerTest, AnOwnerHasAnEmptyImageAndAnEmptyFilterListOfItsContext) {
  Owner owner(&context);
  EXPECT_EQ(owner.GetContext(), &context);
  EXPECT_EQ(owner.GetHost(), &host);
  EXPECT_FALSE(owner.GetPixMap().HasPixels());
  EffectTrackList* list = owner.GetFilterList();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->CountTracks(), 0);
  EXPECT_EQ(list->GetContext(), &context);
  EXPECT_EQ(list->GetOwner(), &owner);
  EXPECT_EQ(list->GetParentTrack(), nullptr);
  // The same address, not an equal copy: the filters write straight into the owner's pixels.
  EXPECT_EQ(&list->GetDestPixMap(), &owner.GetPixMap());
  EXPECT_EQ(ThrownCode([] { Owner o(nullptr); }), err_NilPointer);
}

TEST_F(PixMapOwnerTest, TheFiltersRunOnlyOnAnImageWithPixels) {
  Owner owner(&context);
  TrackDoubles::AddRecordingFilter(owner.GetFilterList());
  owner.ProcessFilters();
  EXPECT_TRUE(Drawn().empty());
  owner.Size(4, 2);
  owner.ProcessFilters();
  // Track positions start at 1. Only the run after Size has drawn; the earlier one left no entry.
  EXPECT_EQ(Drawn(), (std::vector<const BaseTrack*>{owner.GetFilterList()->GetBaseTrack(1)}));
}

TEST_F(PixMapOwnerTest, GetPixMapIsTheImageItself) {
  Owner owner(&context);
  owner.Size(4, 2);
  PixWorld& image = owner.GetPixMap();
  EXPECT_EQ(&owner.GetPixMap(), &image);
  image.Fill(image.Box(), Pix32::Red);
  EXPECT_EQ(owner.GetPixMap().RowAddress(1)[3], Pix32::Red);
}

TEST_F(PixMapOwnerTest, RemoveAllFiltersLeavesANewEmptyList) {
  Owner owner(&context);
  TrackDoubles::AddRecordingFilter(owner.GetFilterList());
  owner.RemoveAllFilters();
  // The count covers the recording filter, which goes when its list is deleted.
  EXPECT_EQ(Record().destroyed, 1);  // with its list
  ASSERT_NE(owner.GetFilterList(), nullptr);
  EXPECT_EQ(owner.GetFilterList()->CountTracks(), 0);
  EXPECT_EQ(owner.GetFilterList()->GetOwner(), &owner);
  TrackDoubles::AddRecordingFilter(owner.GetFilterList());
  owner.Size(2, 2);
  owner.ProcessFilters();
  EXPECT_EQ(Drawn(), (std::vector<const BaseTrack*>{owner.GetFilterList()->GetBaseTrack(1)}));
}

TEST_F(PixMapOwnerTest, SetContextFreesThePixelsAndReplacesTheFilters) {
  TestHost otherHost;
  EffectContext other(&otherHost, false);
  Owner owner(&context);
  owner.Size(4, 2);
  TrackDoubles::AddRecordingFilter(owner.GetFilterList());
  // Moving to another context drops everything tied to the old one: the pixels are freed, the
  // filter goes with its list, and a new empty list points to the new context.
  owner.SetContext(&other, &otherHost);
  EXPECT_EQ(Record().destroyed, 1);
  EXPECT_FALSE(owner.GetPixMap().HasPixels());
  EXPECT_EQ(owner.GetContext(), &other);
  EXPECT_EQ(owner.GetHost(), &otherHost);
  EXPECT_EQ(owner.GetFilterList()->CountTracks(), 0);
  EXPECT_EQ(owner.GetFilterList()->GetContext(), &other);
  EXPECT_EQ(owner.GetFilterList()->GetOwner(), &owner);
}

TEST_F(PixMapOwnerTest, TheDefaultFormHasNoListUntilItIsBound) {
  LateOwner owner;
  EXPECT_EQ(owner.GetFilterList(), nullptr);
  // With neither list nor pixels this must simply return.
  owner.ProcessFilters();
  owner.SetContext(&context, &host);
  ASSERT_NE(owner.GetFilterList(), nullptr);
  EXPECT_EQ(owner.GetFilterList()->GetContext(), &context);
  EXPECT_EQ(owner.GetFilterList()->GetOwner(), &owner);
}

TEST_F(PixMapOwnerTest, FreeMemoryKeepsThePixelsOnlyDuringSetUp) {
  Owner owner(&context);
  owner.Size(4, 2);
  // The request the host is serving decides: the same call that keeps the pixels during set-up
  // frees them during execution, and the filters then have nothing to run on.
  host.SetRequest(TestHost::kSetUp);
  owner.FreeMemory();
  EXPECT_TRUE(owner.GetPixMap().HasPixels());
  host.SetRequest(TestHost::kExecute);
  owner.FreeMemory();
  EXPECT_FALSE(owner.GetPixMap().HasPixels());
  TrackDoubles::AddRecordingFilter(owner.GetFilterList());
  owner.ProcessFilters();
  EXPECT_TRUE(Drawn().empty());
}

TEST_F(PixMapOwnerTest, AnImageOnlyViewedIsForgottenNotFreed) {
  host.SetFrameSize(4, 2);
  Owner owner(&context);
  // The assignment makes the owner's image a view of the host's frame. Writing to that frame after
  // FreeMemory shows that its pixels are still there.
  owner.GetPixMap() = host.GetDestFrame();
  owner.FreeMemory();
  EXPECT_FALSE(owner.GetPixMap().HasPixels());
  ASSERT_TRUE(host.GetDestFrame().HasPixels());
  host.GetDestFrame().Fill(host.GetDestFrame().Box(), Pix32::Blue);
  EXPECT_EQ(host.GetDestFrame().RowAddress(1)[3], Pix32::Blue);
}

TEST_F(PixMapOwnerTest, WithoutMemoryForAListTheOwnerRendersNothing) {
  // Held by pointer so that the owner, made while memory is refused, outlives the block that
  // refuses it.
  std::unique_ptr<Owner> made;
  {
    StMemoryFaults faults(0, 1, UMemoryFaults::kBlocks);  // the list's track array
    made.reset(new Owner(&context));
  }
  Owner& owner = *made;
  EXPECT_EQ(owner.GetFilterList(), nullptr);
  owner.Size(4, 2);
  owner.ProcessFilters();  // no list to run
  {
    StMemoryFaults faults(0, 1, UMemoryFaults::kBlocks);
    owner.RemoveAllFilters();
  }
  EXPECT_EQ(owner.GetFilterList(), nullptr);
  // Outside the block memory is granted again, so an owner without a list gets one by the same
  // call.
  owner.RemoveAllFilters();
  EXPECT_NE(owner.GetFilterList(), nullptr);
}

TEST_F(PixMapOwnerTest, SetFilterListTakesTheListAndTheOwnerDeletesIt) {
  // Each list holds one track, which goes with it.
  {
    Owner owner(&context);
    TrackDoubles::AddRecordingFilter(owner.GetFilterList());
    EffectTrackList* mine = new EffectTrackList(&context, &owner, nullptr, nullptr);
    TrackDoubles::AddRecordingFilter(mine);
    owner.SetFilterList(mine);
    EXPECT_EQ(Record().destroyed, 1);  // the first list
    EXPECT_EQ(owner.GetFilterList(), mine);
    // Handing over the list already held must not delete it, or the owner would keep a dead
    // pointer.
    owner.SetFilterList(mine);  // the same list stays
    EXPECT_EQ(Record().destroyed, 1);
    EXPECT_EQ(mine->CountTracks(), 1);
    owner.SetFilterList(nullptr);
    EXPECT_EQ(Record().destroyed, 2);
    EXPECT_EQ(owner.GetFilterList(), nullptr);
    EffectTrackList* last = new EffectTrackList(&context, &owner, nullptr, nullptr);
    TrackDoubles::AddRecordingFilter(last);
    // Left with the owner on purpose: the end of the block destroys the owner, and the third
    // destroyed track shows that the list went too.
    owner.SetFilterList(last);
  }
  EXPECT_EQ(Record().destroyed, 3);
}

}  // namespace
