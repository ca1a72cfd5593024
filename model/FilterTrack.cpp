/*
 * Holds one filter together with the track's keyframes and mask, runs the filter when the track is
 * active, and reads and writes the whole as a record. Each change of filter goes through
 * ConstructFilter, which builds from mActionId, so the id has to be set before the call. The
 * document tree sees the filter's parameters as the track's items.
 */
#include "FilterTrack.h"

#include <memory>

#include "BaseFilter.h"
#include "EditorHost.h"
#include "EffectContext.h"
#include "KeyFrameList.h"
#include "LException.h"
#include "MaskChannel.h"
#include "ParamTreeNode.h"
#include "SettingsStream.h"

// A throw from a constructor does not run the class's own destructor, so the filter made so far is
// deleted here before the error is passed on.
FilterTrack::FilterTrack(EffectContext* context, EffectTrackList* parent, uint32_t filterId, Stream* stream)
    : BaseTrack(context, parent, filterId), mFilter(nullptr) {
  try {
    if (stream != nullptr) {
      Read(*stream);
      if (mFilter == nullptr) {
        // The record was refused before its filter: the plain slot.
        mActionId = 0;
        ConstructFilter(nullptr);
      }
    } else {
      ConstructFilter(nullptr);
      mKeyFrames->ResetTrack();
    }
  } catch (...) {
    delete mFilter;
    mFilter = nullptr;
    throw;
  }
}

FilterTrack::~FilterTrack() { delete mFilter; }

BaseFilter* FilterTrack::MakeFilter(Stream* stream) {
  if (BaseFilter* filter = BaseFilter::Construct(GetEditorHost(), mActionId, this, stream)) return filter;
  // A slot being read that cannot be made fails the record: the plain slot
  // would read only the action's part of it, and what follows would be
  // misread (the After Effects slot's record is longer).
  if (stream != nullptr) throw LException(memFullErr);
  // Only a new slot gets here. The id becomes 0 to match the plain slot, and the throwing new
  // means that null is never returned.
  mActionId = 0;
  return new BaseFilter(GetEditorHost(), stream, this);
}

// The new filter is made before the old one is deleted, so a throw leaves the old filter in place.
void FilterTrack::ConstructFilter(Stream* stream) {
  BaseFilter* old = mFilter;
  mFilter = MakeFilter(stream);
  delete old;
}

void FilterTrack::SetActionID(uint32_t filterId) {
  // MakeFilter may set the id to 0 before it throws, so the old id is kept here. Going from 2 to
  // 38 without memory, the id runs 2, 38, 0 and back to 2.
  const uint8_t oldId = mActionId;
  mActionId = uint8_t(filterId);
  try {
    ConstructFilter(nullptr);
  } catch (...) {
    mActionId = oldId;
    throw;
  }
}

TrackAction* FilterTrack::GetTrackAction() const { return mFilter; }

uint32_t FilterTrack::GetTrackType() const { return kFilterTrackFlavor; }

void FilterTrack::Process() {
  if (!IsOn()) return;
  if (mKeyFrames->IsChannelActive(mKeyFrames->Now()) == 0) return;
  mFilter->Process();
}

// ---- Node of the document tree ----

int32_t FilterTrack::GetNodeType() { return kFilterTrackNode; }

void FilterTrack::GetNameStr(unsigned char* name) const {
  if (mFilter != nullptr) mFilter->GetNameStr(name);
}

bool FilterTrack::IsAcceptableTrack(uint32_t) const { return false; }

RenderTreeNode* FilterTrack::ShownTree() {
  if (GetHost()->GetPrefs().treeShowsParameters == 0 || mFilter == nullptr) return nullptr;
  RenderTreeNode* tree = mFilter->GetParamTree();
  // A lone item is replaced by its own items, which saves a level in the tree. Items count from 1.
  if (tree != nullptr && tree->GetItemCount() == 1) return tree->GetItem(1);
  return tree;
}

int16_t FilterTrack::GetItemCount() {
  RenderTreeNode* tree = ShownTree();
  return tree != nullptr ? tree->GetItemCount() : 0;
}

RenderTreeNode* FilterTrack::GetItem(int32_t index) {
  RenderTreeNode* tree = ShownTree();
  if (tree == nullptr || index < 1 || index > tree->GetItemCount()) return nullptr;
  return tree->GetItem(index);
}

// ---- The record ----

Stream& FilterTrack::Write(Stream& s) const {
  s << kVersion << mActionId;
  // For id 0 neither keyframes nor filter are written; Read makes default ones instead.
  if (mActionId != 0) {
    s << *mKeyFrames;
    mFilter->Write(s);
  }
  RenderTreeNode::Write(s);
  return mMask->Write(s);
}

Stream& FilterTrack::Read(Stream& s) {
  VersionSetter version(s, kVersion);
  // Each early return before ConstructFilter leaves mFilter as it was; in a new track that is
  // null, which the constructor looks for.
  if (!version.Validate(this)) return s;
  const int16_t v = s.GetCurrentVersion();
  if (v <= 2) {
    uint16_t unused = 0;
    uint8_t on = 0;
    s >> unused >> on;
    if (s.GetError() != noErr) return s;
    SetOn(on != 0);
  }
  // Version 1 has the keyframes before the id and ends with the filter.
  if (v <= 1) {
    SetKeyFrameList(new KeyFrameList(GetContext(), this, &s));
    if (s.GetError() != noErr) return s;
    s >> mActionId;
    if (s.GetError() != noErr) return s;
    ConstructFilter(&s);
    return s;
  }
  uint8_t id = 0;
  s >> id;
  if (s.GetError() != noErr) return s;
  mActionId = id;
  if (id != 0) {
    SetKeyFrameList(new KeyFrameList(GetContext(), this, &s));
    if (s.GetError() != noErr) return s;
    ConstructFilter(&s);
  } else {
    // The pointer frees the list if ResetTrack throws; the track takes it over only when it is
    // complete.
    std::unique_ptr<KeyFrameList> keys(new KeyFrameList(GetContext(), this, nullptr));
    keys->ResetTrack();
    SetKeyFrameList(keys.release());
    ConstructFilter(nullptr);
  }
  if (v < 3 || s.GetError() != noErr) return s;
  RenderTreeNode::Read(s);
  if (s.GetError() != noErr) return s;
  return mMask->Read(s);
}
