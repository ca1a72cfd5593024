// The node interface of the effect document's tree: the effect context at the
// root, its tracks below it, and below a track its channels, mask, filter
// tracks, media and parameter nodes. A node has a type, numbered children, a
// name, a 16-bit state stored with it in the settings stream, and the
// selection, clipboard and reset operations that act on a whole subtree.
#pragma once

#include <cstdint>
#include <vector>

#include "MacTypes.h"

class KeyFrameList;
class MediaNode;
class PixWorld;
class RenderTreeNode;
class Stream;

// Flags of a node's state.
enum : uint16_t {
  kNodeSelected = 0x01,
  kNodeExpanded = 0x02,  // the children take part in selection, clipboard and reset
  kNodeLocked = 0x04,    // the contents may not be deleted
  kNodeEffectsOn = 0x08, // the node's own filters are applied
  kNodeOn = 0x10,        // the node is drawn
  kNewNodeState = kNodeOn | kNodeEffectsOn,
};

// Node types.
enum : int32_t {
  kRootNode = int32_t(FourCC("Root")),
  kShapeTrackNode = 12100,
  kParamTabNodeType = 12110,
  kChannelNode = 12120,
  kFilterTrackNode = 12130,
  kParamNumberNode = 12140,
  kParamColorNode = 12150,
  kParamCurveNodeType = 12160,
  kContainerTrackNode = 12170,
  kMaskChannelNode = 12180,
  kMediaNodeType = 12190,
};

// Clipboard flavors of tracks.
enum : uint32_t {
  kTrackListFlavor = FourCC("VTrv"),
  kContainerTrackFlavor = FourCC("cont"),
  kShapeTrackFlavor = FourCC("shap"),
  kFilterTrackFlavor = FourCC("filt"),
};

// What a node uses of its own list of tracks. The track list implements it.
class NodeTrackList {
 public:
  virtual int16_t CountTracks() const = 0;
  // The node of the track at the position (1..count), null outside.
  virtual RenderTreeNode* GetTrackNode(int32_t position) const = 0;
  // Takes the track at the position out of the list and drops the list's
  // reference to it.
  virtual void RemoveFromList(int32_t position) = 0;
  // Whether tracks may go in after the position (not between two locked
  // tracks).
  virtual bool CanInsertTracks(int32_t position) const = 0;
  // Inserts the tracks of a clipboard handle after the position.
  virtual void InsertTracks(int32_t position, Handle tracks, bool select) = 0;
  // Writes the selected tracks into a new handle and answers its flavor;
  // '????' when no track is selected.
  virtual uint32_t WriteSelection(Handle* out) = 0;

 protected:
  ~NodeTrackList() = default;
};

// The address of a node: its child indices from 1, one per level below the
// root. An empty path names the root.
class NodeDescriptor {
 public:
  NodeDescriptor() = default;
  NodeDescriptor(std::initializer_list<uint32_t> path) : mPath(path) {}
  void Append(uint32_t index) { mPath.push_back(index); }
  size_t GetDepth() const { return mPath.size(); }
  // The index at a level (0 for the first level below the root).
  uint32_t GetIndex(size_t level) const { return mPath[level]; }
  bool operator==(const NodeDescriptor& o) const { return mPath == o.mPath; }

 private:
  std::vector<uint32_t> mPath;
};

class RenderTreeNode {
 public:
  static const int16_t kVersion = 1;

  RenderTreeNode() : mNodeState(kNewNodeState) {}
  virtual ~RenderTreeNode() = default;

  virtual int32_t GetNodeType() = 0;
  // The tracks of the node's own track list; 0 without one.
  virtual int16_t GetItemCount();
  // The node of track index (1..count) of the own track list; null outside.
  virtual RenderTreeNode* GetItem(int32_t index);
  // Removes track index (1..count) from the own track list.
  virtual bool DeleteItem(int32_t index);
  virtual void GetNameStr(unsigned char* name) const = 0;
  virtual bool CanSetName() { return false; }
  virtual PixWorld* GetPreviewPixMap() { return nullptr; }
  virtual NodeTrackList* GetParentTrackList() { return nullptr; }
  virtual MediaNode* GetMediaNode() { return nullptr; }
  virtual KeyFrameList* GetKeyFrameList() { return nullptr; }
  // The node's own list of tracks, not the one it sits in.
  virtual NodeTrackList* GetTrackList() { return nullptr; }
  // Resets the selected nodes of the subtree.
  virtual void ResetSelection();
  // Resets the selected keyframes' parameters, or the whole track when none
  // is selected.
  virtual void ResetNode();
  virtual bool IsSelectable() { return false; }
  virtual bool HasKeyFrameList() { return false; }
  virtual bool IsViewable() { return false; }
  // Whether a paste of the flavor at the index would be taken.
  virtual bool IsAcceptable(int32_t index, uint32_t flavor);
  virtual void PasteHandle(int32_t index, uint32_t flavor, Handle handle);
  // Writes the subtree's selection into a new handle; answers its flavor,
  // '????' when nothing was written.
  virtual uint32_t WriteSelection(Handle* out);
  // Deletes the subtree's selection; true when the caller should delete this
  // node itself.
  virtual bool DeleteSelection(bool reselect);
  // The node record: version 1, then the state.
  virtual Stream& Read(Stream& s);
  virtual Stream& Write(Stream& s) const;
  virtual bool IsAcceptableTrack(uint32_t flavor) const;

  void SetSelected(bool selected);
  uint16_t GetNodeState() const { return mNodeState; }
  void SetNodeState(uint16_t state) { mNodeState = state; }
  bool IsSelected() const { return (mNodeState & kNodeSelected) != 0; }
  bool IsExpanded() const { return (mNodeState & kNodeExpanded) != 0; }
  bool IsLocked() const { return (mNodeState & kNodeLocked) != 0; }

 private:
  // The node's keyframe list when some of its keyframes are selected.
  KeyFrameList* SelectedKeyFrames();

  uint16_t mNodeState;
};
