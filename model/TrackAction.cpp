/*
 * Reads and writes the head shared by the action records: version, action id, options, then a
 * parameter tree or a tag saying there is none. The version decides the layout on reading, and a
 * stream error ends the read at the next check.
 */
#include "TrackAction.h"

#include <cstring>
#include <memory>

#include "BaseTrack.h"
#include "ParamTreeNode.h"
#include "SettingsStream.h"

// Calls ReadAction directly, since a virtual Read would not reach a derived override while the
// base is being constructed.
TrackAction::TrackAction(Stream* s, BaseTrack* track) : mParamTree(nullptr), mTrack(track), mActionId(0) {
  if (s != nullptr) ReadAction(*s);
}

TrackAction::~TrackAction() {
  delete mParamTree;
  mParamTree = nullptr;
}

void TrackAction::ResetOptions() { mOptions.ResetOptions(); }

void TrackAction::Process() {}

int16_t TrackAction::GetTabSetID() const { return 0; }

ParamTabNode* TrackAction::GetParamTree() { return nullptr; }

void TrackAction::GetNameStr(StringPtr name) const {
  static const unsigned char kNone[] = "\x04None";
  // Copies five bytes, the length 4 and the letters, without the literal's closing zero.
  std::memcpy(name, kNone, sizeof kNone - 1);
}

Stream& TrackAction::Read(Stream& s) {
  ReadAction(s);
  return s;
}

Stream& TrackAction::Write(Stream& s) const {
  WriteAction(s);
  return s;
}

KeyFrameList* TrackAction::GetKeyFrameList() const {
  return mTrack != nullptr ? mTrack->GetKeyFrameList() : nullptr;
}

void TrackAction::ReadAction(Stream& s) {
  VersionSetter vs(s, kVersion);
  if (!vs.IsValid()) return;
  const int16_t version = s.GetCurrentVersion();
  s >> mActionId;
  if (version < kFirstOptionsVersion) {
    EffectOptionsOld old;
    s >> old;
    if (s.GetError() != noErr) return;
    // Each old value gets a consecutive key, so values[2] is stored under kFirstOptionKey + 2.
    for (int16_t i = 0; i < EffectOptionsOld::kCount; ++i) mOptions.SetOption(kFirstOptionKey + uint32_t(i), old.values[i]);
  } else {
    s >> mOptions;
  }
  if (version < kFirstTreeVersion || s.GetError() != noErr) return;

  uint32_t tag = 0;
  s >> tag;
  if (tag != kParamTabTag || s.GetError() != noErr) return;
  delete mParamTree;
  mParamTree = nullptr;
  std::unique_ptr<ParamTabNode> tree(new ParamTabNode(GetKeyFrameList(), 1));
  // A tree of another version, or one cut short, is dropped: the action then
  // has none.
  if (tree->ReadNode(s) == ParamTabNode::kVersion && s.GetError() == noErr) mParamTree = tree.release();
}

void TrackAction::WriteAction(Stream& s) const {
  // Saving uses the current layout, so an action read from a version 1 record is written as
  // version 3.
  s << kVersion << mActionId << mOptions;
  if (mParamTree != nullptr) {
    mParamTree->WriteNode(s);
  } else {
    s << uint32_t(kNoParamTreeTag);
  }
}
