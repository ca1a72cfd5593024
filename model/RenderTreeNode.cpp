/*
 * Runs the selection, clipboard and reset operations over a subtree by recursion through
 * GetItemCount and GetItem, which here read the node's own track list. WriteSelection and
 * DeleteSelection stop at a selected node and work on its keyframes, while ResetSelection also
 * goes on into its children. All three pass over the children of a node that is not expanded. Item
 * indices run from 1 to the count, and a node without a track list counts as having no items.
 */
#include "RenderTreeNode.h"

#include "KeyFrameList.h"
#include "SettingsStream.h"

int16_t RenderTreeNode::GetItemCount() {
  NodeTrackList* tracks = GetTrackList();
  return tracks != nullptr ? tracks->CountTracks() : 0;
}

RenderTreeNode* RenderTreeNode::GetItem(int32_t index) {
  NodeTrackList* tracks = GetTrackList();
  if (tracks == nullptr || index < 1 || index > tracks->CountTracks()) return nullptr;
  return tracks->GetTrackNode(index);
}

bool RenderTreeNode::DeleteItem(int32_t index) {
  NodeTrackList* tracks = GetTrackList();
  if (tracks == nullptr || index < 1 || index > tracks->CountTracks()) return false;
  tracks->RemoveFromList(index);
  return true;
}

KeyFrameList* RenderTreeNode::SelectedKeyFrames() {
  KeyFrameList* keys = GetKeyFrameList();
  return keys != nullptr && keys->GetSelected() != 0 ? keys : nullptr;
}

void RenderTreeNode::SetSelected(bool selected) {
  if (!IsSelectable() || IsSelected() == selected) return;
  // The early return has shown that the bit differs from the wanted state, so flipping it is
  // enough and leaves the other flags alone.
  mNodeState ^= kNodeSelected;
  if (!selected) {
    if (KeyFrameList* keys = GetKeyFrameList()) keys->DeselectAllKeyFrames();
  }
}

void RenderTreeNode::ResetNode() {
  KeyFrameList* keys = GetKeyFrameList();
  if (keys == nullptr) return;
  if (keys->GetSelected() != 0)
    keys->ResetSelectedParam(0);
  else
    keys->ResetTrack();
}

void RenderTreeNode::ResetSelection() {
  if (IsSelected()) ResetNode();
  if (!IsExpanded()) return;
  for (int32_t i = 1; i <= GetItemCount(); ++i)
    if (RenderTreeNode* child = GetItem(i)) child->ResetSelection();
}

bool RenderTreeNode::IsAcceptableTrack(uint32_t flavor) const {
  return flavor == kTrackListFlavor || flavor == kContainerTrackFlavor || flavor == kShapeTrackFlavor ||
         flavor == kFilterTrackFlavor;
}

bool RenderTreeNode::IsAcceptable(int32_t index, uint32_t flavor) {
  if (flavor == kKeyFrameFlavor) return index == -1 && GetKeyFrameList() != nullptr;
  NodeTrackList* tracks = GetTrackList();
  if (!IsAcceptableTrack(flavor) || tracks == nullptr) return false;
  if (index == -1) return true;
  // The index is the position to insert after, so 0 means ahead of the first track: with 3 tracks,
  // 0 to 3 are in range.
  return index >= 0 && index <= tracks->CountTracks() && tracks->CanInsertTracks(index);
}

void RenderTreeNode::PasteHandle(int32_t index, uint32_t flavor, Handle handle) {
  if (flavor == kKeyFrameFlavor) {
    if (KeyFrameList* keys = GetKeyFrameList()) {
      SetSelected(true);
      keys->PasteHandle(handle, 0);
    }
    return;
  }
  if (!IsAcceptableTrack(flavor)) return;
  // An index of -1 addresses the node as a whole, and its tracks go in ahead of the first one.
  if (index == -1) index = 0;
  if (index < 0) return;
  mNodeState |= kNodeExpanded;
  NodeTrackList* tracks = GetTrackList();
  if (tracks != nullptr && index <= tracks->CountTracks()) tracks->InsertTracks(index, handle, true);
}

uint32_t RenderTreeNode::WriteSelection(Handle* out) {
  if (IsSelected()) {
    KeyFrameList* keys = SelectedKeyFrames();
    // A selected node without selected keyframes reports nothing written, so the search goes on in
    // its parent, whose track list then writes the selected tracks themselves.
    return keys != nullptr ? keys->WriteSelection(out, 0) : kNothingWrittenFlavor;
  }
  if (!IsExpanded()) return kNothingWrittenFlavor;
  for (int32_t i = 1; i <= GetItemCount(); ++i) {
    RenderTreeNode* child = GetItem(i);
    if (child == nullptr) continue;
    const uint32_t flavor = child->WriteSelection(out);
    if (flavor != kNothingWrittenFlavor) return flavor;
  }
  NodeTrackList* tracks = GetTrackList();
  return tracks != nullptr ? tracks->WriteSelection(out) : kNothingWrittenFlavor;
}

bool RenderTreeNode::DeleteSelection(bool reselect) {
  if (IsLocked()) return false;
  if (IsSelected()) {
    KeyFrameList* keys = SelectedKeyFrames();
    // True asks the parent to remove this whole node. When keyframes are selected, only those are
    // deleted and the node stays.
    if (keys == nullptr) return true;
    keys->DeleteSelectedKeyFrames(0);
    return false;
  }
  if (!IsExpanded()) return false;
  int32_t i = 1;
  // The count is read again on each pass because DeleteItem shortens the list: after item 2 of 4
  // goes, index 2 holds the former item 3 and the loop ends at 3. The child pointer must not be
  // used after its removal, since the list has dropped its reference.
  while (i <= GetItemCount()) {
    RenderTreeNode* child = GetItem(i);
    if (child != nullptr && child->DeleteSelection(reselect) && DeleteItem(i)) {
      if (reselect && IsSelectable()) SetSelected(true);
      continue;  // the next child has moved into this index
    }
    ++i;
  }
  return false;
}

Stream& RenderTreeNode::Read(Stream& s) {
  VersionSetter vs(s, kVersion);
  if (!vs.IsValid()) return s;
  // Read into a local, so a stream that fails midway leaves the node's state as it was.
  uint16_t state = mNodeState;
  s >> state;
  if (s.GetError() == noErr) mNodeState = state;
  return s;
}

Stream& RenderTreeNode::Write(Stream& s) const {
  return s << kVersion << mNodeState;
}
