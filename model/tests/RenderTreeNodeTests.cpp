/*
 * Checks the nodes of the render tree and of the parameter tree beneath it. A node leaves its work
 * to the keyframe list and track list it is given: selecting, deleting, resetting, copying and
 * pasting go first to selected keyframes, then down to the children of an expanded node. The
 * doubles let a test choose those lists and record what reaches them. The second half writes
 * parameter trees to bytes, reads them back and damages them, to pin down the stored form and what
 * a refused read leaves.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "EffectContext.h"
#include "KeyFrameList.h"
#include "LString.h"
#include "ParamTreeNode.h"
#include "RenderTreeNode.h"
#include "SettingsStream.h"
#include "TestHost.h"

namespace {

// A node whose keyframe list, track list and selectability the test sets.
class NodeDouble : public RenderTreeNode {
 public:
  int32_t GetNodeType() override { return kShapeTrackNode; }
  void GetNameStr(unsigned char* name) const override { name[0] = 0; }
  KeyFrameList* GetKeyFrameList() override { return keys; }
  NodeTrackList* GetTrackList() override { return tracks; }
  bool IsSelectable() override { return selectable; }
  // A true answer asks the parent to remove this node. The test can force that answer; otherwise
  // the real method decides. The count shows how often the parent asked.
  bool DeleteSelection(bool reselect) override {
    ++deleteAsked;
    return answerDelete ? true : RenderTreeNode::DeleteSelection(reselect);
  }

  KeyFrameList* keys = nullptr;
  NodeTrackList* tracks = nullptr;
  bool selectable = true;
  bool answerDelete = false;
  int32_t deleteAsked = 0;
};

// A list of track nodes; tracks may go in anywhere but after position 1.
class TrackListDouble : public NodeTrackList {
 public:
  int16_t CountTracks() const override { return int16_t(nodes.size()); }
  RenderTreeNode* GetTrackNode(int32_t p) const override {
    // Positions start at 1, and one outside the list gives null.
    return p >= 1 && p <= CountTracks() ? nodes[size_t(p - 1)] : nullptr;
  }
  // Does not check p, so the caller must hold it between 1 and CountTracks(). DeleteItem(3) on a
  // list of two must therefore be turned away before it gets here.
  void RemoveFromList(int32_t p) override { nodes.erase(nodes.begin() + (p - 1)); }
  bool CanInsertTracks(int32_t p) const override { return p != 1; }
  void InsertTracks(int32_t p, Handle h, bool select) override {
    inserted.push_back(p);
    (void)h;
    (void)select;
  }
  // Answers the set flavor without making a handle, so a caller's handle stays null when the
  // answer comes from here.
  uint32_t WriteSelection(Handle*) override { return written; }

  std::vector<RenderTreeNode*> nodes;
  std::vector<int32_t> inserted;
  uint32_t written = kNothingWrittenFlavor;
};

std::vector<uint8_t> Bytes(Handle h) {
  // Copies first, because the handle is disposed of here and must not be used by the caller again.
  std::vector<uint8_t> b(*h, *h + GetHandleSize(h));
  DisposeHandle(h);
  return b;
}

template <typename F>
std::vector<uint8_t> Written(F write) {
  Handle h = nullptr;
  {
    // The inner block ends the stream before the handle it writes to is copied and disposed of.
    StreamOutHandle<BigEndian> out(h, 64);
    write(out);
  }
  return Bytes(h);
}

class RenderTreeNodeTest : public ::testing::Test {
 protected:
  // Three keyframes, at 0, 0.5 and 1, which the tests address as positions 1 to 3. The host must
  // be declared before the context, and the context before the keys, since each is built from the
  // one before.
  RenderTreeNodeTest() : context(&host, false), keys(&context, nullptr, nullptr) {
    host.InitTotal(30);
    keys.AddKeyFrame(0.0f);
    keys.AddKeyFrame(0.5f);
    keys.AddKeyFrame(1.0f);
  }
  TestHost host;
  EffectContext context;
  KeyFrameList keys;
};

TEST_F(RenderTreeNodeTest, ANewNodeWritesStateOnAndEffectsOn) {
  NodeDouble node;
  EXPECT_EQ(node.GetNodeState(), 0x18);
  // A node record is four bytes: version 1, then the state, both as 16-bit numbers with the high
  // byte first.
  EXPECT_EQ(Written([&](Stream& s) { node.Write(s); }), (std::vector<uint8_t>{0x00, 0x01, 0x00, 0x18}));
  const uint8_t stored[] = {0x00, 0x01, 0x00, 0x07};
  StreamInPointer<BigEndian> in(stored, 4);
  node.Read(in);
  EXPECT_EQ(node.GetNodeState(), 0x07);
}

TEST_F(RenderTreeNodeTest, ARefusedNodeRecordLeavesTheStateAndPostsNoAlert) {
  NodeDouble node;
  // Version 2 in place of 1. The stream carries error 5, and the state 7 that follows is not
  // taken.
  const uint8_t stored[] = {0x00, 0x02, 0x00, 0x07};
  StreamInPointer<BigEndian> in(stored, 4);
  node.Read(in);
  EXPECT_EQ(node.GetNodeState(), 0x18);
  EXPECT_EQ(in.GetError(), 5);
  EXPECT_TRUE(host.GetAlerts().empty());
}

TEST_F(RenderTreeNodeTest, ItemsAreTheTracksOfTheOwnTrackList) {
  NodeDouble node, a, b;
  EXPECT_EQ(node.GetItemCount(), 0);
  EXPECT_EQ(node.GetItem(1), nullptr);
  TrackListDouble tracks;
  tracks.nodes = {&a, &b};
  node.tracks = &tracks;
  EXPECT_EQ(node.GetItemCount(), 2);
  EXPECT_EQ(node.GetItem(0), nullptr);
  EXPECT_EQ(node.GetItem(2), &b);
  EXPECT_EQ(node.GetItem(3), nullptr);
  EXPECT_FALSE(node.DeleteItem(3));
  EXPECT_EQ(tracks.nodes.size(), 2u);
  EXPECT_TRUE(node.DeleteItem(1));
  EXPECT_EQ(tracks.nodes, (std::vector<RenderTreeNode*>{&b}));
}

TEST_F(RenderTreeNodeTest, DeselectingANodeDeselectsItsKeyframes) {
  NodeDouble node;
  node.keys = &keys;
  node.SetSelected(true);
  // The node's own flag and the keyframe's selection are separate; clearing the first must clear
  // the second too.
  keys.GetFrameRef(2)->SetSelected(1);
  node.SetSelected(false);
  EXPECT_EQ(node.GetNodeState(), 0x18);
  EXPECT_EQ(keys.GetSelected(), 0);
  node.selectable = false;
  node.SetSelected(true);
  EXPECT_FALSE(node.IsSelected());
}

TEST_F(RenderTreeNodeTest, WriteSelectionAnswersTheSelectedKeyframesOrTheFirstChildThatWrites) {
  NodeDouble node, child1, child2;
  node.keys = &keys;
  node.SetSelected(true);
  Handle h = nullptr;
  // Being selected is not enough: without a selected keyframe nothing is written and the handle
  // stays null.
  EXPECT_EQ(node.WriteSelection(&h), kNothingWrittenFlavor);
  EXPECT_EQ(h, nullptr);
  keys.GetFrameRef(2)->SetSelected(1);
  EXPECT_EQ(node.WriteSelection(&h), kKeyFrameFlavor);
  ASSERT_NE(h, nullptr);
  DisposeHandle(h);
  h = nullptr;

  NodeDouble parent;
  TrackListDouble tracks;
  tracks.nodes = {&child1, &child2};
  parent.tracks = &tracks;
  EXPECT_EQ(parent.WriteSelection(&h), kNothingWrittenFlavor);  // neither selected nor expanded
  // Expanding opens the way to the children. Neither child has anything to write yet, so the
  // answer falls to the track list's own selection.
  parent.SetNodeState(0x18 | kNodeExpanded);
  tracks.written = kTrackListFlavor;
  EXPECT_EQ(parent.WriteSelection(&h), kTrackListFlavor);
  child2.keys = &keys;
  child2.SetSelected(true);
  // A child that writes comes before the track list, though the list would still answer. The
  // keyframe selected further up is what child2 writes.
  EXPECT_EQ(parent.WriteSelection(&h), kKeyFrameFlavor);
  if (h) DisposeHandle(h);
}

TEST_F(RenderTreeNodeTest, DeleteSelectionLooksAgainAtTheIndexAfterARemoval) {
  NodeDouble parent, c1, c2, c3, c4;
  TrackListDouble tracks;
  tracks.nodes = {&c1, &c2, &c3, &c4};
  parent.tracks = &tracks;
  parent.SetNodeState(0x18 | kNodeExpanded);
  c2.answerDelete = c3.answerDelete = true;
  // After a removal the next child moves into the same position. When c2 goes, c3 becomes number 2
  // and goes as well, and then c4 stands there and is asked once. A walk that stepped on after a
  // removal would miss c3.
  EXPECT_FALSE(parent.DeleteSelection(true));
  EXPECT_EQ(tracks.nodes, (std::vector<RenderTreeNode*>{&c1, &c4}));
  EXPECT_TRUE(parent.IsSelected());
  EXPECT_EQ(c4.deleteAsked, 1);
  // A locked node deletes nothing; a selected node without selected
  // keyframes is itself the selection.
  parent.SetNodeState(0x18 | kNodeExpanded | kNodeLocked);
  c1.answerDelete = true;
  // The child c1 would now agree to go, but the lock on the parent keeps the list as it is.
  EXPECT_FALSE(parent.DeleteSelection(false));
  EXPECT_EQ(tracks.nodes.size(), 2u);
  NodeDouble selected;
  selected.keys = &keys;
  selected.SetSelected(true);
  EXPECT_TRUE(selected.DeleteSelection(false));
  keys.GetFrameRef(2)->SetSelected(1);
  // A selected keyframe is deleted in place of the node: the answer is false, so the node stays,
  // with two of its three keyframes.
  EXPECT_FALSE(selected.DeleteSelection(false));
  EXPECT_EQ(keys.GetCount(), 2);
}

TEST_F(RenderTreeNodeTest, ResetSelectionResetsSelectedKeyframesOrTheWholeTrack) {
  NodeDouble parent, child;
  TrackListDouble tracks;
  tracks.nodes = {&child};
  parent.tracks = &tracks;
  child.keys = &keys;
  keys.GetFrameRef(2)->SetAssistParam(3, 10.0f);
  keys.GetFrameRef(3)->SetAssistParam(3, 20.0f);
  child.SetSelected(true);
  parent.ResetSelection();  // not expanded: the child is not reached
  EXPECT_EQ(keys.GetCount(), 3);
  parent.SetNodeState(0x18 | kNodeExpanded);
  keys.GetFrameRef(2)->SetSelected(1);
  // With a keyframe selected only that one loses its parameter 3; keyframe 3 keeps its value and
  // the count stays the same.
  parent.ResetSelection();
  EXPECT_EQ(keys.GetCount(), 3);
  EXPECT_EQ(keys.GetParameterUsed(2, 3), 0);
  EXPECT_EQ(keys.GetParameterUsed(3, 3), 1);
  keys.DeselectAllKeyFrames();
  // The child is still selected but no keyframe is, so the whole track is reset and the middle
  // keyframe goes.
  parent.ResetSelection();
  EXPECT_EQ(keys.GetCount(), 2);
  EXPECT_EQ(keys.GetParameterUsed(2, 3), 0);
}

TEST_F(RenderTreeNodeTest, PastesGoToTheKeyframesOrTheTrackList) {
  NodeDouble plain, withKeys, withTracks;
  withKeys.keys = &keys;
  TrackListDouble tracks;
  tracks.nodes = {&plain, &withKeys};
  withTracks.tracks = &tracks;
  const struct {
    RenderTreeNode* node;
    int32_t index;
    uint32_t flavor;
    // Index -1 means the node itself, and 0 upwards the position in the track list after which to
    // insert. Keyframes are accepted only at -1 by a node that has a keyframe list. For tracks, 0
    // to 2 are in range here, but 1 is refused by the list's own CanInsertTracks and 3 lies past
    // the two tracks.
    bool acceptable;
  } cases[] = {
      {&withKeys, -1, kKeyFrameFlavor, true},   {&withKeys, 0, kKeyFrameFlavor, false},
      {&plain, -1, kKeyFrameFlavor, false},     {&plain, 0, kShapeTrackFlavor, false},
      {&withTracks, -1, kShapeTrackFlavor, true}, {&withTracks, 0, kTrackListFlavor, true},
      {&withTracks, 1, kFilterTrackFlavor, false}, {&withTracks, 2, kContainerTrackFlavor, true},
      {&withTracks, 3, kShapeTrackFlavor, false}, {&withTracks, 0, FourCC("abcd"), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.node->IsAcceptable(c.index, c.flavor), c.acceptable) << c.index << " " << c.flavor;

  // Only the first of these four pastes arrives: -1 becomes position 0, the head of the list. The
  // others fail on the index or the flavor. The null handle does no harm, as the double does not
  // look at it.
  withTracks.PasteHandle(-1, kShapeTrackFlavor, nullptr);
  withTracks.PasteHandle(-2, kShapeTrackFlavor, nullptr);
  withTracks.PasteHandle(3, kShapeTrackFlavor, nullptr);
  withTracks.PasteHandle(2, FourCC("abcd"), nullptr);
  EXPECT_EQ(tracks.inserted, (std::vector<int32_t>{0}));
  EXPECT_TRUE(withTracks.IsExpanded());

  keys.GetFrameRef(2)->SetSelected(1);
  Handle clip = nullptr;
  ASSERT_EQ(keys.WriteSelection(&clip, 0), kKeyFrameFlavor);
  // Part 9 of the total of 30 is 0.3, where no keyframe stands, so the paste adds a fourth instead
  // of replacing one.
  host.InitPart(9);
  withKeys.PasteHandle(-1, kKeyFrameFlavor, clip);
  DisposeHandle(clip);
  EXPECT_TRUE(withKeys.IsSelected());
  EXPECT_EQ(keys.GetCount(), 4);
}

TEST(NodeDescriptorTest, PathsAreCopiedByValue) {
  NodeDescriptor root;
  EXPECT_EQ(root.GetDepth(), 0u);
  NodeDescriptor path{1, 3};
  NodeDescriptor copy = path;
  copy.Append(2);
  EXPECT_EQ(path.GetDepth(), 2u);
  // Levels count from 0: the copy is 1, 3, 2, so level 2 holds the appended 2 and level 1 the 3.
  EXPECT_EQ(copy.GetIndex(2), 2u);
  EXPECT_EQ(copy.GetIndex(1), 3u);
  EXPECT_FALSE(copy == path);
}

// ---- The parameter tree ----

TEST_F(RenderTreeNodeTest, ATabWritesItsNameAndChildCount) {
  ParamTabNode tab(&keys, 9);
  unsigned char name[256];
  tab.GetNameStr(name);
  ASSERT_EQ(name[0], 4);
  EXPECT_EQ(std::memcmp(name + 1, "Crop", 4), 0);
  // The record is the tag "ptab", the tab's version, the four bytes of the node record, the name
  // with its length in front, and the number of children in two bytes.
  EXPECT_EQ(Written([&](Stream& s) { tab.WriteNode(s); }),
            (std::vector<uint8_t>{0x70, 0x74, 0x61, 0x62, 0x00, 0x01, 0x00, 0x01, 0x00, 0x18, 0x04, 0x43, 0x72,
                                  0x6F, 0x70, 0x00, 0x00}));
  EXPECT_EQ(tab.GetNodeType(), 12110);
  EXPECT_EQ(tab.GetKeyFrameList(), &keys);
}

TEST_F(RenderTreeNodeTest, AParameterNodeWritesItsIdAndItsCurve) {
  ParamNode node(&keys, 3);
  // The tag "pnod", version, node record and the id 3 come first. The curve follows without a tag
  // of its own: its version, its node record and two 32-bit numbers, the last of them the setting,
  // 0x64 = 100.
  EXPECT_EQ(Written([&](Stream& s) { node.WriteNode(s); }),
            (std::vector<uint8_t>{0x70, 0x6E, 0x6F, 0x64, 0x00, 0x01, 0x00, 0x01, 0x00, 0x18, 0x00, 0x00, 0x00, 0x03,
                                  0x00, 0x01, 0x00, 0x01, 0x00, 0x18, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x64}));
  EXPECT_EQ(node.GetNodeType(), 12140);
  EXPECT_EQ(ParamNode(&keys, 13).GetNodeType(), 12150);
  EXPECT_EQ(node.GetCurveNode().GetNodeType(), 12160);
}

// Reads a root tab as a track action does: the tag, then the tab's record.
std::unique_ptr<ParamTabNode> ReadTree(KeyFrameList* keys, const std::vector<uint8_t>& bytes, OSErr* err) {
  StreamInPointer<BigEndian> in(bytes.data(), int32_t(bytes.size()));
  uint32_t tag = 0;
  in >> tag;
  std::unique_ptr<ParamTabNode> tab(new ParamTabNode(keys, 1));
  // ReadNode starts after the tag, so the tag is read first; a wrong one counts as version 0. A
  // wrong version drops the tab, but an error further down does not, so callers have to look at
  // err as well as at the pointer.
  const int16_t version = tag == kParamTabTag ? tab->ReadNode(in) : 0;
  *err = in.GetError();
  if (version != ParamTabNode::kVersion) tab.reset();
  return tab;
}

TEST_F(RenderTreeNodeTest, ATreeReadsBackWithItsNestingNamesAndStates) {
  ParamTabNode root(&keys, 1);
  ParamTabNode* inner = new ParamTabNode(&keys, 2);
  root.InsertNode(inner);
  ParamNode* p = new ParamNode(&keys, 42);
  p->SetNodeState(0x13);
  inner->InsertNode(p);
  ParamTabNode* empty = new ParamTabNode(&keys, 1);
  const unsigned char none[] = {0};
  // An empty name must come back empty and not as the name that tab number 1 has by itself.
  empty->SetName(none);
  root.InsertNode(empty);
  root.InsertNode(new ParamNode(&keys, 7));
  const std::vector<uint8_t> bytes = Written([&](Stream& s) { root.WriteNode(s); });

  OSErr err = 0;
  std::unique_ptr<ParamTabNode> read = ReadTree(&keys, bytes, &err);
  ASSERT_EQ(err, noErr);
  ASSERT_TRUE(read);
  // Writing the tree that was read compares nesting, order, names and states in one step.
  EXPECT_EQ(Written([&](Stream& s) { read->WriteNode(s); }), bytes);
  ASSERT_EQ(read->GetChildren().size(), 3u);
  unsigned char name[256];
  read->GetChildren()[1]->GetNameStr(name);
  EXPECT_EQ(name[0], 0);
  auto* readInner = static_cast<ParamTabNode*>(read->GetChildren()[0]);
  auto* readParam = static_cast<ParamNode*>(readInner->GetChildren()[0]);
  EXPECT_EQ(readParam->GetParamId(), 42u);
  EXPECT_EQ(readParam->GetNodeState(), 0x13);
  EXPECT_EQ(readParam->GetCurveNode().GetSetting(), 100u);
}

TEST_F(RenderTreeNodeTest, ARefusedRootVersionLeavesNoTree) {
  ParamTabNode root(&keys, 9);
  std::vector<uint8_t> bytes = Written([&](Stream& s) { root.WriteNode(s); });
  // The tag takes bytes 0 to 3 and the version bytes 4 and 5, so this makes it version 2.
  bytes[5] = 2;
  OSErr err = 0;
  EXPECT_FALSE(ReadTree(&keys, bytes, &err));
  EXPECT_EQ(err, 5);
}

// A chain of tabs, each the only child of the one before.
std::vector<uint8_t> NestedTabs(KeyFrameList* keys, int32_t depth) {
  ParamTabNode root(keys, 1);
  ParamTabNode* last = &root;
  for (int32_t i = 1; i < depth; ++i) {
    ParamTabNode* next = new ParamTabNode(keys, 1);
    last->InsertNode(next);
    last = next;
  }
  return Written([&](Stream& s) { root.WriteNode(s); });
}

TEST_F(RenderTreeNodeTest, TreesNestAtMost32Deep) {
  OSErr err = 0;
  EXPECT_TRUE(ReadTree(&keys, NestedTabs(&keys, 31), &err));
  EXPECT_EQ(err, noErr);
  // The root itself was read with a good version, so a tab is returned even though the deep
  // nesting ends in error 5.
  EXPECT_TRUE(ReadTree(&keys, NestedTabs(&keys, 200), &err));
  EXPECT_EQ(err, 5);
}

TEST_F(RenderTreeNodeTest, DamagedTreesReadWithoutHarm) {
  ParamTabNode root(&keys, 1);
  for (uint32_t id = 1; id <= 3; ++id) root.InsertNode(new ParamNode(&keys, id));
  root.InsertNode(new ParamTabNode(&keys, 3));
  std::vector<uint8_t> bytes = Written([&](Stream& s) { root.WriteNode(s); });
  OSErr err = 0;
  // Starts at 4 so that the root's tag is complete. Each shorter form of the tree, wherever it is
  // cut, must end in a stream error.
  for (size_t n = 4; n < bytes.size(); ++n) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + n);
    ReadTree(&keys, cut, &err);
    EXPECT_NE(err, noErr) << n;
  }
  // A child tag that no node has, and a child count far above the children.
  const size_t countAt = 11 + bytes[10];
  std::vector<uint8_t> bad = bytes;
  // The root's name length is byte 10, after 4 bytes of tag, 2 of version and 4 of node record.
  // The count of children comes behind the name, and two bytes on begins the first child's tag.
  bad[countAt + 2] = 'x';
  ReadTree(&keys, bad, &err);
  EXPECT_EQ(err, 5);
  bad = bytes;
  // Promises 65535 children where four are stored; reading must end with an error when the bytes
  // run out.
  bad[countAt] = 0xFF;
  bad[countAt + 1] = 0xFF;
  ReadTree(&keys, bad, &err);
  EXPECT_NE(err, noErr);
}

}  // namespace
