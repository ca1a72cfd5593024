/*
 * Checks how a RenderTree resolves node paths, moves the host's frame and total, sizes the preview
 * frame and announces changes to listeners. The fixture pairs one test host with a context built
 * on it, and trees are built on that context, so results are read back from the host's recorded
 * values and the context's frame. The size table instead makes a fresh host and context per case.
 * A Recorder attached to the tree keeps what was broadcast, so that the number and order of
 * messages can be compared.
 */
#include <gtest/gtest.h>

#include <vector>

#include "BaseTrack.h"
#include "Captured.h"
#include "EffectContext.h"
#include "LException.h"
#include "RenderTree.h"
#include "RenderTreeNode.h"
#include "TestHost.h"
#include "Thrown.h"
#include "TrackDoubleRecords.h"
#include "UMemoryFaults.h"

namespace {

// The two vectors grow in step: entry i of parameters came with entry i of messages. The pointers
// are only stored, so they can be compared after their broadcaster is gone.
class Recorder : public LListener {
 public:
  void ListenToMessage(int32_t message, void* parameter) override {
    messages.push_back(message);
    parameters.push_back(parameter);
  }
  std::vector<int32_t> messages;
  std::vector<void*> parameters;
};

class RenderTreeTest : public ::testing::Test {
 protected:
  RenderTreeTest() : context(&host, false) {}

  // Must stay declared before context, which takes its address on construction and is destroyed
  // first.
  TestHost host;
  EffectContext context;
};

TEST_F(RenderTreeTest, TheTreeIsBoundToTheContextAndItsHost) {
  host.InitPart(7);
  RenderTree tree(&context);
  EXPECT_EQ(tree.GetContext(), &context);
  EXPECT_EQ(tree.GetHost(), &host);
  EXPECT_EQ(tree.GetEditorHost(), &host);
  // The part is set before the tree is built; the tree starts from the host's 7, not from 0.
  EXPECT_EQ(tree.GetLastPart(), 7.0f);
  EXPECT_EQ(tree.GetKeyFrameShepherd().GetRenderTree(), &tree);
  EXPECT_EQ(tree.GetTrackArchitect().GetRenderTree(), &tree);
  EXPECT_EQ(tree.GetTrackArchitect().GetContext(), &context);
  EXPECT_EQ(ThrownCode([] { RenderTree t(nullptr); }), err_NilPointer);
}

TEST_F(RenderTreeTest, PathsNameNodesAndStopAtTheDeepestNodeReached) {
  RenderTree tree(&context);
  RenderTreeNode* root = &context;
  EXPECT_EQ(tree.GetNode(NodeDescriptor()), root);
  EXPECT_EQ(tree.GetNode(NodeDescriptor{1}), root);  // no tracks yet
  EXPECT_EQ(tree.GetTrackList(NodeDescriptor()), context.GetTrackList());
  context.GetTrackList()->AddTrack(kShapeTrackFlavor, 0, 1);
  context.GetTrackList()->AddTrack(kShapeTrackFlavor, 0, 2);
  RenderTreeNode* first = context.GetTrackList()->GetTrackNode(1);
  RenderTreeNode* second = context.GetTrackList()->GetTrackNode(2);
  EXPECT_EQ(tree.GetNode(NodeDescriptor{1}), first);
  EXPECT_EQ(tree.GetNode(NodeDescriptor{2}), second);
  // Step 1 reaches the first track; 99 matches nothing in its list, so the walk stays there.
  EXPECT_EQ(tree.GetNode(NodeDescriptor{1, 99}), first);
  // Track indices count from 1, so 0 names no track.
  EXPECT_EQ(tree.GetNode(NodeDescriptor{0}), root);
  // With two tracks, 3 fails and ends the walk. Were the 1 still tried from the root, the answer
  // would be the first track.
  EXPECT_EQ(tree.GetNode(NodeDescriptor{3, 1}), root);
  EXPECT_EQ(tree.GetNode(NodeDescriptor{0xFFFFFFFFu}), root);
  // A shape track's own list is its shape's filter slots.
  ASSERT_NE(tree.GetTrackList(NodeDescriptor{1}), nullptr);
  EXPECT_EQ(tree.GetTrackList(NodeDescriptor{1}), context.GetTrackList()->GetBaseTrack(1)->GetTrackList());
}

TEST_F(RenderTreeTest, SetPartTellsListenersOnlyWhenTheFrameChanges) {
  host.InitTotal(30);
  host.InitPart(4);
  RenderTree tree(&context);
  Recorder recorder;
  tree.AddListener(&recorder);
  tree.SetPart(4, 1);
  EXPECT_TRUE(recorder.messages.empty());
  EXPECT_EQ(host.GetPart(), 4);
  // 9 differs from the host's 4, so one message goes out, and the last part becomes the frame just
  // left, 4.
  tree.SetPart(9, 0);
  EXPECT_EQ(recorder.messages, (std::vector<int32_t>{15}));
  EXPECT_EQ(recorder.parameters, (std::vector<void*>{nullptr}));
  EXPECT_EQ(host.GetPart(), 9);
  EXPECT_EQ(tree.GetLastPart(), 4.0f);
  tree.SetPart(2, 1);
  EXPECT_EQ(recorder.messages, (std::vector<int32_t>{15, 15}));
  EXPECT_EQ(tree.GetLastPart(), 9.0f);
}

TEST_F(RenderTreeTest, SetTotalAlwaysTellsListeners) {
  RenderTree tree(&context);
  Recorder recorder;
  tree.AddListener(&recorder);
  tree.SetTotal(30);
  // Unlike SetPart, an unchanged value is still passed to the host and broadcast.
  tree.SetTotal(30);
  EXPECT_EQ(recorder.messages, (std::vector<int32_t>{14, 14}));
  EXPECT_EQ(host.GetTotalsSet(), (std::vector<int32_t>{30, 30}));
}

TEST_F(RenderTreeTest, SetResolutionSizesThePreviewFromTheFrameAndThePreference) {
  // Each side is 3/8 of the frame's, divided by the preference and cut to a whole number: 720 x
  // 3/8 / 4 = 67.5 gives 67, and 480 x 3/8 / 4 gives 45.
  struct Case {
    int16_t width, height, preference, previewWidth, previewHeight;
  } cases[] = {
      {720, 480, 1, 270, 180}, {720, 480, 2, 135, 90}, {720, 480, 4, 67, 45},
      {640, 480, 1, 240, 180}, {640, 480, 4, 60, 45},
  };
  for (const Case& k : cases) {
    TestHost h;
    h.SetFrameSize(k.width, k.height, false);
    h.GetPrefs().previewResolution = k.preference;
    EffectContext c(&h, false);
    TrackDoubles::BareTrack* track = new TrackDoubles::BareTrack(&c, nullptr);
    c.GetTrackList()->InsertInList(track, 1);
    track->ReleaseRef();  // the list's now
    RenderTree tree(&c);
    tree.SetResolution();
    const PixWorld& frame = h.GetDestFrame();
    EXPECT_EQ(frame.Width(), k.previewWidth) << k.width << " " << k.preference;
    EXPECT_EQ(frame.Height(), k.previewHeight) << k.width << " " << k.preference;
    EXPECT_EQ(frame.GetBounds().top, 0);
    EXPECT_EQ(frame.GetBounds().left, 0);
    // Stepping by size minus one visits just the four corners. A side of 1 would make the step 0
    // and the loop endless, so cases need larger previews.
    for (int32_t y = 0; y < frame.Height(); y += frame.Height() - 1)
      for (int32_t x = 0; x < frame.Width(); x += frame.Width() - 1)
        EXPECT_EQ(frame.RowAddress(y)[x].Value(), 0xFF000000u);
    // The context's frame views the new pixels.
    EXPECT_EQ(c.GetPixMap().GetBaseAddr(), frame.GetBaseAddr());
    EXPECT_EQ(c.GetPixMap().Width(), k.previewWidth);
    EXPECT_EQ(c.GetPixMap().Height(), k.previewHeight);
    // The tracks let their frames go.
    EXPECT_EQ(track->resized, std::vector<bool>{false});
  }
}

TEST_F(RenderTreeTest, SetResolutionTakesTheHostsVideoSize) {
  // The height follows the 576 lines: 576 x 3/8 / 2 = 108, where 480 lines would give 90.
  host.SetVideoSpecs(720, 576, 25.0f);
  host.GetPrefs().previewResolution = 2;
  RenderTree tree(&context);
  tree.SetResolution();
  EXPECT_EQ(host.GetDestFrame().Width(), 135);
  EXPECT_EQ(host.GetDestFrame().Height(), 108);
}

// A preview frame whose pixels cannot be had is left without them, and the
// user is told once, with the memory alert.
TEST_F(RenderTreeTest, APreviewFrameThatCannotBeHadShowsTheMemoryAlertOnce) {
  host.SetFrameSize(720, 480);
  host.GetPrefs().previewResolution = 2;
  RenderTree tree(&context);
  {
    // Skips no allocation and refuses one; the scope ends before the second SetResolution, which
    // must succeed.
    StMemoryFaults faults(0, 1, UMemoryFaults::kBlocks);
    tree.SetResolution();
  }
  EXPECT_FALSE(host.GetDestFrame().HasPixels());
  EXPECT_EQ(host.GetAlerts(), std::vector<int16_t>{3});
  EXPECT_TRUE(Captured::Boxes().empty());
  // With the memory there, the next one has its pixels.
  tree.SetResolution();
  EXPECT_EQ(host.GetDestFrame().Width(), 135);
  EXPECT_EQ(host.GetAlerts(), std::vector<int16_t>{3});
}

TEST_F(RenderTreeTest, APreferenceOfNothingGivesAFrameOfNoSize) {
  host.SetFrameSize(720, 480);
  // Zero cannot be divided by and -2 would give negative sides; both must end as an empty frame.
  for (int16_t preference : {0, -2}) {
    host.GetPrefs().previewResolution = preference;
    RenderTree tree(&context);
    tree.SetResolution();
    EXPECT_EQ(host.GetDestFrame().Width(), 0) << preference;
    EXPECT_EQ(host.GetDestFrame().Height(), 0) << preference;
    EXPECT_EQ(context.GetPixMap().Width(), 0) << preference;
    EXPECT_EQ(context.GetPixMap().GetBaseAddr(), host.GetDestFrame().GetBaseAddr()) << preference;
  }
}

TEST_F(RenderTreeTest, EachOfTheThreeBroadcastersSaysWhenItGoes) {
  // Declared outside the block so that it outlives the tree and hears the messages sent during
  // destruction.
  Recorder recorder;
  void* architect;
  void* shepherd;
  void* own;
  {
    RenderTree tree(&context);
    tree.AddListener(&recorder);
    tree.GetKeyFrameShepherd().AddListener(&recorder);
    tree.GetTrackArchitect().AddListener(&recorder);
    // The broadcast parameter is compared as a bare address, and a base class may sit at another
    // address than its object, so each is cast to LBroadcaster before it becomes void*.
    architect = static_cast<LBroadcaster*>(&tree.GetTrackArchitect());
    shepherd = static_cast<LBroadcaster*>(&tree.GetKeyFrameShepherd());
    own = static_cast<LBroadcaster*>(&tree);
  }
  EXPECT_EQ(recorder.messages, (std::vector<int32_t>{202, 202, 202}));
  // The order matters: architect, then shepherd, then the tree's own broadcaster last.
  EXPECT_EQ(recorder.parameters, (std::vector<void*>{architect, shepherd, own}));
  // The effect is left to whoever built it.
  EXPECT_NE(context.GetTrackList(), nullptr);
}

}  // namespace
