/*
 * Checks how objects bound to a render tree take over its context and host, and how they part from
 * it. A dependent follows its tree when given another one, by way of the virtual SetContext, and
 * refuses a null tree with an exception. The shepherd of the keyframes is such an object, and it
 * also tells its listeners when it is destroyed.
 */
#include <gtest/gtest.h>

#include <vector>

#include "EffectContext.h"
#include "KeyFrameShepherd.h"
#include "LException.h"
#include "RenderTree.h"
#include "TestHost.h"
#include "Thrown.h"

namespace {

class CountingDependent : public RenderTreeDependent {
 public:
  explicit CountingDependent(RenderTree* tree) : RenderTreeDependent(tree) {}
  int32_t rebinds = 0;

 protected:
  // Counts, then passes the call on; without the base call the links to context and host would
  // stay the old ones.
  void SetContext(EffectContext* context, EditorHost* editorHost) override {
    ++rebinds;
    RenderTreeDependent::SetContext(context, editorHost);
  }
};

class Recorder : public LListener {
 public:
  void ListenToMessage(int32_t message, void*) override { messages.push_back(message); }
  std::vector<int32_t> messages;
};

TEST(RenderTreeDependentTest, TakesTheTreesLinksAndRebindsThroughTheMostDerivedSetContext) {
  TestHost host1, host2;
  EffectContext context1(&host1, false), context2(&host2, false);
  RenderTree tree1(&context1), tree2(&context2);
  CountingDependent d(&tree1);
  EXPECT_EQ(d.GetRenderTree(), &tree1);
  EXPECT_EQ(d.GetContext(), &context1);
  EXPECT_EQ(d.GetHost(), &host1);
  EXPECT_EQ(ThrownCode([&] { d.SetRenderTree(nullptr); }), int32_t(FourCC("nilP")));
  // The refused call must leave the old tree in place.
  EXPECT_EQ(d.GetRenderTree(), &tree1);
  d.SetRenderTree(&tree2);
  // One, for the change to tree2; neither the construction nor the refused null has been counted.
  EXPECT_EQ(d.rebinds, 1);
  EXPECT_EQ(d.GetRenderTree(), &tree2);
  EXPECT_EQ(d.GetContext(), &context2);
  EXPECT_EQ(d.GetHost(), &host2);
  EXPECT_EQ(d.GetEditorHost(), &host2);
  EXPECT_EQ(ThrownCode([] { CountingDependent(nullptr); }), int32_t(FourCC("nilP")));
}

TEST(KeyFrameShepherdTest, IsBoundToItsTreeAndTellsListenersWhenItGoes) {
  TestHost host;
  EffectContext context(&host, false);
  RenderTree tree(&context);
  EXPECT_EQ(ThrownCode([] { KeyFrameShepherd(nullptr); }), int32_t(FourCC("nilP")));
  // Declared outside the block so that it outlives the shepherd and can still receive its last
  // message.
  Recorder recorder;
  {
    KeyFrameShepherd shepherd(&tree);
    EXPECT_EQ(shepherd.GetRenderTree(), &tree);
    EXPECT_EQ(shepherd.GetContext(), &context);
    shepherd.AddListener(&recorder);
    EXPECT_TRUE(recorder.messages.empty());
  }
  EXPECT_EQ(recorder.messages, (std::vector<int32_t>{kMsgBroadcasterGone}));
}

}  // namespace
