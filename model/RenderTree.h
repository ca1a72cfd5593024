// The working object of one set-up run, over the effect context of the effect
// being set up: what the browser's set-up application is given in place of the
// context. It names nodes of the document by path, moves the host's current
// frame and frame count while telling its listeners, and sizes the preview
// frame. It is three broadcasters in one: its own, its keyframe shepherd's and
// its track architect's; each tells its listeners when it goes
// (kMsgBroadcasterGone).
#pragma once

#include <cstdint>

#include "ContextDependent.h"
#include "KeyFrameShepherd.h"
#include "LBroadcaster.h"
#include "TrackArchitect.h"

class NodeDescriptor;
class NodeTrackList;
class RenderTreeNode;

// Messages of the tree itself (the parameter is null).
enum : int32_t {
  kMsgTotalChanged = 14,  // the effect's frame count was passed to the host
  kMsgPartChanged = 15,   // the host's current frame changed
};

class RenderTree : public ContextDependent, public LBroadcaster {
 public:
  // Binds the tree to the context (null throws 'nilP'); the last part is the
  // host's current frame.
  explicit RenderTree(EffectContext* context);
  // Destroys the track architect, the keyframe shepherd, the broadcaster and
  // the binding; nothing of the effect.
  ~RenderTree() override;
  RenderTree(const RenderTree&) = delete;
  RenderTree& operator=(const RenderTree&) = delete;

  // Passes the frame count to the host, then broadcasts kMsgTotalChanged.
  void SetTotal(int32_t total) override;
  // Keeps the host's current frame as the last part, passes the frame to the
  // host, and broadcasts kMsgPartChanged when it differs from the last part.
  void SetPart(int32_t part, uint8_t flag) override;

  // The node the path names: the context for an empty path; a path that runs
  // past the tree names the deepest node reached.
  RenderTreeNode* GetNode(const NodeDescriptor& path) const;
  // That node's own track list; null when it has none.
  NodeTrackList* GetTrackList(const NodeDescriptor& path) const;
  // Sizes the host's destination frame (and the context's view of it) to the
  // preview: the host's frame size divided by the preview-resolution
  // preference x 8/3, filled with opaque black; the tracks resize their frames.
  void SetResolution();

  KeyFrameShepherd& GetKeyFrameShepherd() { return mKeyFrameShepherd; }
  TrackArchitect& GetTrackArchitect() { return mTrackArchitect; }
  // The host's current frame before the latest SetPart.
  float GetLastPart() const { return mLastPart; }

 private:
  KeyFrameShepherd mKeyFrameShepherd;
  TrackArchitect mTrackArchitect;
  float mLastPart;
};
