/*
 * Runs an image owner through its life with a filter list: construction, rendering, rebinding to
 * another context, freeing memory and failed allocation. Two small subclasses open the owner up to
 * the tests, and the fixture supplies the host and context. The list is a double: Of gives the
 * record of one list, including the calls it received, and Counts holds totals shared by the
 * tests. Tests therefore read the destroyed count first and check only how far it has moved.
 */
#include <gtest/gtest.h>

#include "EffectContext.h"
#include "EffectTrackListDouble.h"
#include "PixMapOwner.h"
#include "TestHost.h"
#include "Thrown.h"

namespace {

using TrackListDouble::Of;

// An image owner bound to a context, as channels, masks and media are.
class Owner : public PixMapOwner {
 public:
  explicit Owner(EffectContext* context) : PixMapOwner(context) {}
  // Gives the image pixels of its own.
  void Size(int16_t width, int16_t height) {
    // ShortRect takes top, left, bottom, right, so Size(4, 2) asks for {0, 0, 2, 4}: two rows of
    // four pixels.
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
  // failNext outlives a test, so it is cleared on both sides; a failure left over would hit the
  // next list made elsewhere.
  PixMapOwnerTest() : context(&host, false) { TrackListDouble::Counts().failNext = 0; }
  ~PixMapOwnerTest() override { TrackListDouble::Counts().failNext = 0; }

  // Members are built in declaration order, so the host must stand before the context that
  // receives its address.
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
  EXPECT_EQ(Of(list).context, &context);
  EXPECT_EQ(Of(list).owner, &owner);
  EXPECT_EQ(Of(list).parent, nullptr);
  EXPECT_FALSE(Of(list).givenStream);
  // A null context is refused by a throw from the constructor.
  EXPECT_EQ(ThrownCode([] { Owner o(nullptr); }), err_NilPointer);
}

TEST_F(PixMapOwnerTest, TheFiltersRunOnlyOnAnImageWithPixels) {
  Owner owner(&context);
  owner.ProcessFilters();
  EXPECT_TRUE(Of(owner.GetFilterList()).calls.empty());
  owner.Size(4, 2);
  owner.ProcessFilters();
  EXPECT_EQ(Of(owner.GetFilterList()).calls, (std::vector<std::string>{"Process"}));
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
  owner.GetFilterList()->AddTrack(kFilterTrackFlavor, 3, 1);
  const int32_t destroyed = TrackListDouble::Counts().destroyed;
  owner.RemoveAllFilters();
  EXPECT_EQ(TrackListDouble::Counts().destroyed, destroyed + 1);
  ASSERT_NE(owner.GetFilterList(), nullptr);
  EXPECT_EQ(owner.GetFilterList()->CountTracks(), 0);
  // Without pixels ProcessFilters would skip the list, and the call record would prove nothing
  // about the new one.
  owner.Size(2, 2);
  owner.ProcessFilters();
  EXPECT_EQ(Of(owner.GetFilterList()).calls, (std::vector<std::string>{"Process"}));
}

TEST_F(PixMapOwnerTest, SetContextFreesThePixelsAndReplacesTheFilters) {
  TestHost otherHost;
  EffectContext other(&otherHost, false);
  Owner owner(&context);
  owner.Size(4, 2);
  owner.GetFilterList()->AddTrack(kFilterTrackFlavor, 3, 1);
  const int32_t destroyed = TrackListDouble::Counts().destroyed;
  owner.SetContext(&other, &otherHost);
  EXPECT_EQ(TrackListDouble::Counts().destroyed, destroyed + 1);
  EXPECT_FALSE(owner.GetPixMap().HasPixels());
  EXPECT_EQ(owner.GetContext(), &other);
  EXPECT_EQ(owner.GetHost(), &otherHost);
  EXPECT_EQ(owner.GetFilterList()->CountTracks(), 0);
  EXPECT_EQ(Of(owner.GetFilterList()).context, &other);
  EXPECT_EQ(Of(owner.GetFilterList()).owner, &owner);
}

TEST_F(PixMapOwnerTest, TheDefaultFormHasNoListUntilItIsBound) {
  LateOwner owner;
  EXPECT_EQ(owner.GetFilterList(), nullptr);
  // There is neither a list nor an image yet, so this must return without reaching through the
  // null list.
  owner.ProcessFilters();
  owner.SetContext(&context, &host);
  ASSERT_NE(owner.GetFilterList(), nullptr);
  EXPECT_EQ(Of(owner.GetFilterList()).context, &context);
}

TEST_F(PixMapOwnerTest, FreeMemoryKeepsThePixelsOnlyDuringSetUp) {
  Owner owner(&context);
  owner.Size(4, 2);
  // FreeMemory depends on the host's current request, so the same call is made under both.
  host.SetRequest(TestHost::kSetUp);
  owner.FreeMemory();
  EXPECT_TRUE(owner.GetPixMap().HasPixels());
  host.SetRequest(TestHost::kExecute);
  owner.FreeMemory();
  EXPECT_FALSE(owner.GetPixMap().HasPixels());
  // The list survives FreeMemory, but an image whose pixels are gone no longer sets it running.
  owner.ProcessFilters();
  EXPECT_TRUE(Of(owner.GetFilterList()).calls.empty());
}

TEST_F(PixMapOwnerTest, AnImageOnlyViewedIsForgottenNotFreed) {
  host.SetFrameSize(4, 2);
  Owner owner(&context);
  owner.GetPixMap() = host.GetDestFrame();
  owner.FreeMemory();
  EXPECT_FALSE(owner.GetPixMap().HasPixels());
  ASSERT_TRUE(host.GetDestFrame().HasPixels());
  host.GetDestFrame().Fill(host.GetDestFrame().Box(), Pix32::Blue);
  // Row 1, column 3 is the last pixel of the 4 by 2 frame, so the fill went through the whole
  // frame after the owner let go of it.
  EXPECT_EQ(host.GetDestFrame().RowAddress(1)[3], Pix32::Blue);
}

TEST_F(PixMapOwnerTest, WithoutMemoryForAListTheOwnerRendersNothing) {
  // The next list to be made fails; the constructor does not throw but leaves the owner with a
  // null list.
  TrackListDouble::Counts().failNext = 1;
  Owner owner(&context);
  EXPECT_EQ(owner.GetFilterList(), nullptr);
  owner.Size(4, 2);
  owner.ProcessFilters();  // no list to run
  TrackListDouble::Counts().failNext = 1;
  owner.RemoveAllFilters();
  EXPECT_EQ(owner.GetFilterList(), nullptr);
  // The single failure is used up by now, so the same call gives the owner a working list again.
  owner.RemoveAllFilters();
  EXPECT_NE(owner.GetFilterList(), nullptr);
}

TEST_F(PixMapOwnerTest, SetFilterListTakesTheListAndTheOwnerDeletesIt) {
  const int32_t destroyed = TrackListDouble::Counts().destroyed;
  {
    Owner owner(&context);
    EffectTrackList* mine = new EffectTrackList(&context, &owner, nullptr, nullptr);
    owner.SetFilterList(mine);
    EXPECT_EQ(TrackListDouble::Counts().destroyed, destroyed + 1);  // the first list
    EXPECT_EQ(owner.GetFilterList(), mine);
    owner.SetFilterList(mine);  // the same list stays
    EXPECT_TRUE(TrackListDouble::Exists(mine));
    owner.SetFilterList(nullptr);
    EXPECT_EQ(TrackListDouble::Counts().destroyed, destroyed + 2);
    EXPECT_EQ(owner.GetFilterList(), nullptr);
    // This list is still held when the block ends, so the owner's destructor accounts for the
    // third deletion.
    owner.SetFilterList(new EffectTrackList(&context, &owner, nullptr, nullptr));
  }
  EXPECT_EQ(TrackListDouble::Counts().destroyed, destroyed + 3);
}

}  // namespace
