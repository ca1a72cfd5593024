#include "RenderTree.h"

#include "EditorHost.h"
#include "EffectContext.h"
#include "RenderTreeNode.h"
#include "SafeConvert.h"

namespace {
// The preview is the frame divided by the preference times this.
constexpr float kPreviewDivisor = 2.6666667f;
}  // namespace

RenderTree::RenderTree(EffectContext* context)
    : ContextDependent(context),
      mKeyFrameShepherd(this),
      mTrackArchitect(this),
      mLastPart(float(GetHost()->GetPart())) {}

RenderTree::~RenderTree() = default;

void RenderTree::SetTotal(int32_t total) {
  ContextDependent::SetTotal(total);
  BroadcastMessage(kMsgTotalChanged);
}

void RenderTree::SetPart(int32_t part, uint8_t flag) {
  mLastPart = float(GetHost()->GetPart());
  ContextDependent::SetPart(part, flag);
  if (float(part) != mLastPart) BroadcastMessage(kMsgPartChanged);
}

RenderTreeNode* RenderTree::GetNode(const NodeDescriptor& path) const {
  RenderTreeNode* node = GetContext();
  for (size_t level = 0; level < path.GetDepth(); ++level) {
    const uint32_t index = path.GetIndex(level);
    if (index < 1 || index > uint32_t(node->GetItemCount())) break;
    RenderTreeNode* child = node->GetItem(int32_t(index));
    if (child == nullptr) break;
    node = child;
  }
  return node;
}

NodeTrackList* RenderTree::GetTrackList(const NodeDescriptor& path) const { return GetNode(path)->GetTrackList(); }

void RenderTree::SetResolution() {
  Host* host = GetHost();
  const float divisor = float(host->GetPrefs().previewResolution) * kPreviewDivisor;
  const float width = host->GetAspectX() / divisor;
  const float height = host->GetAspectY() / divisor;
  // A preference of 0 or below gives a frame of no size (an infinite size is
  // refused by the world).
  const int16_t w = width > 0.0f ? TruncToInt16(width) : int16_t(0);
  const int16_t h = height > 0.0f ? TruncToInt16(height) : int16_t(0);
  PixWorld& frame = host->GetDestFrame();
  // Filled below; without its pixels the preview shows nothing, and the
  // user is told.
  if (!frame.Size(ShortRect{0, 0, h, w}, UnclearedPixels())) host->PostMemoryAlert();
  frame.Cache();
  frame.Fill(frame.Box(), Pix32::Black);
  if (EffectTrackList* tracks = GetVideoTrackList()) tracks->ResizeFrames(0);
  GetContext()->GetPixMap() = frame;
}
