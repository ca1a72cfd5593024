/*
 * Draws a group of child tracks as one picture: the children render into the container shape's
 * image, which is then composited over the destination. The child list is owned here, and its
 * owner is the pixel map the children draw to, so Process points it at the shape before running
 * them. In the document tree the children may follow one extra parameter item, and the index
 * methods convert between the two numberings. Read and Write must handle the parts of the record
 * in the same order.
 */
#include "ContainerTrack.h"

#include <memory>

#include "BaseShape.h"
#include "EditorHost.h"
#include "EffectContext.h"
#include "EffectTrackList.h"
#include "KeyFrameList.h"
#include "LException.h"
#include "LString.h"
#include "MaskChannel.h"
#include "ParamTreeNode.h"
#include "PixWorldMP.h"
#include "SettingsStream.h"

namespace {
constexpr int16_t kContainerNameItem = 7;
}  // namespace

// The base class is given no stream, because the record is read by this class's own Read in the
// body.
ContainerTrack::ContainerTrack(EffectContext* context, EffectTrackList* parent, Stream* stream)
    : EffectTrack(context, parent, kContainerShapeType, nullptr), mChildren(nullptr) {
  mName[0] = 0;
  try {
    PixMapOwner* owner = parent != nullptr ? parent->GetOwner() : nullptr;
    if (stream != nullptr) {
      Read(*stream);
    } else {
      mChildren = new EffectTrackList(GetContext(), owner, nullptr, this);
      ConstructShape(nullptr);
      // Comes after ConstructShape, since making a shape sizes the channel list to its faces.
      mChannels.ChangeChannelCount(0);
    }
    // A record that ended before the children leaves an empty container.
    if (mChildren == nullptr) mChildren = new EffectTrackList(GetContext(), owner, nullptr, this);
    NameByDefault(kContainerNameItem, sContainerCounter);
  } catch (...) {
    // The destructor does not run when a constructor throws, so the children must be freed here.
    delete mChildren;
    mChildren = nullptr;
    throw;
  }
}

ContainerTrack::~ContainerTrack() { delete mChildren; }

uint32_t ContainerTrack::GetTrackType() const { return kContainerTrackFlavor; }

EffectTrackList* ContainerTrack::GetTrackList() { return mChildren; }

void ContainerTrack::SetParentTrackList(EffectTrackList* list) {
  EffectTrack::SetParentTrackList(list);
  // This owner holds until the next Process, which sets the shape again.
  if (mChildren != nullptr) mChildren->SetOwner(list != nullptr ? list->GetOwner() : nullptr);
}

void ContainerTrack::ResizeFrames(bool keep) {
  EffectTrack::ResizeFrames(keep);
  if (mChildren != nullptr) mChildren->ResizeFrames(keep ? 1 : 0);
}

void ContainerTrack::Process() {
  if (!IsOn() || mKeyFrames->IsChannelActive(mKeyFrames->Now()) == 0) return;
  // The children's placement and their parameters 14-17, 21 and 23 read the
  // container's values from its list's evaluated frame.
  GetVideoFrame().ResetFrame(mKeyFrames);
  PixWorld& image = mShape->GetPixMap();
  if (!image.HasPixels()) return;  // no room for the container's image
  // The image must be cleared before the children run; clearing it later would wipe what they
  // drew.
  mShape->PreparePixMap();
  mChildren->SetOwner(mShape);
  mChildren->Process();
  const PixWorld& dest = GetDestPixMap();
  PixWorldCompositor(GetHost()).InLargeBands().Composite(image, dest, nullptr, image.Box(), dest.Box(), 255, nullptr);
}

// ---- Node of the document tree ----

int32_t ContainerTrack::GetNodeType() { return kContainerTrackNode; }

// The number of tree items ahead of the children. With parameters shown and 3 children the tree
// has 4 items: item 1 is the parameter tree and item 4 is child 3.
int32_t ContainerTrack::TreeOffset() const { return GetHost()->GetPrefs().treeShowsParameters != 0 ? 1 : 0; }

int16_t ContainerTrack::GetItemCount() { return int16_t(RenderTreeNode::GetItemCount() + TreeOffset()); }

RenderTreeNode* ContainerTrack::GetItem(int32_t index) {
  if (index < 1 || index > GetItemCount()) return nullptr;
  if (TreeOffset() != 0) {
    if (index == 1) return mShape->GetParamTree();
    --index;
  }
  return RenderTreeNode::GetItem(index);
}

bool ContainerTrack::DeleteItem(int32_t index) {
  index -= TreeOffset();
  // With parameters shown, item 1 becomes 0 here, so the parameter tree cannot be deleted.
  if (index < 1) return false;
  return RenderTreeNode::DeleteItem(index);
}

bool ContainerTrack::IsAcceptableTrack(uint32_t flavor) const { return RenderTreeNode::IsAcceptableTrack(flavor); }

bool ContainerTrack::IsAcceptable(int32_t index, uint32_t flavor) {
  if (!IsAcceptableTrack(flavor)) return RenderTreeNode::IsAcceptable(index, flavor);
  // Index -1 stands for the container itself rather than a place among its items, so it is tested
  // before the shift.
  if (index == -1) return mChildren != nullptr;
  index -= TreeOffset();
  // With parameters shown, index 0 lies above the parameter tree and shifts to -1, so it is
  // refused rather than passed on as the special value.
  if (index < 0) return false;
  return RenderTreeNode::IsAcceptable(index, flavor);
}

void ContainerTrack::PasteHandle(int32_t index, uint32_t flavor, Handle handle) {
  if (IsAcceptableTrack(flavor)) {
    if (index == -1) {
      // A track pasted on the container itself goes in at child position 0, without the shift.
      // Other flavors keep their index as given.
      index = 0;
    } else {
      index -= TreeOffset();
      if (index < 0) return;
    }
  }
  RenderTreeNode::PasteHandle(index, flavor, handle);
}

// ---- The record ----

Stream& ContainerTrack::Write(Stream& s) const {
  s << kVersion;
  s.WritePString(mName);
  // mActionId is written where the record has its shape type byte.
  s << *mKeyFrames << mActionId;
  mShape->Write(s);
  s << *mChildren;
  RenderTreeNode::Write(s);
  return mMask->Write(s);
}

Stream& ContainerTrack::Read(Stream& s) {
  VersionSetter version(s, kVersion);
  if (!version.Validate(this)) return s;
  Str255 name;
  // Read into a local first, so a failed read leaves mName as it was.
  s.ReadPString(name);
  if (s.GetError() != noErr) return s;
  PStringCopy(name, mName);
  SetKeyFrameList(new KeyFrameList(GetContext(), this, &s));
  if (s.GetError() != noErr) return s;
  s >> mActionId;
  if (s.GetError() != noErr) return s;
  ConstructShape(&s);
  if (s.GetError() != noErr) return s;
  std::unique_ptr<EffectTrackList> children(
      new EffectTrackList(GetContext(), mParentList != nullptr ? mParentList->GetOwner() : nullptr, &s, this));
  // The old children go only after the new list is built, so a throw from its constructor leaves
  // them in place.
  delete mChildren;
  mChildren = children.release();
  // Tested after the new list is adopted, so children read before an error are kept.
  if (s.GetError() != noErr) return s;
  RenderTreeNode::Read(s);
  if (s.GetError() != noErr) return s;
  return mMask->Read(s);
}
