#include "EffectTrackList.h"

#include <memory>

#include "BaseTrack.h"
#include "ContainerTrack.h"
#include "EditorHost.h"
#include "EffectContext.h"
#include "EffectTrack.h"
#include "FilterTrack.h"
#include "LException.h"
#include "MaskChannel.h"
#include "PixMapOwner.h"
#include "SettingsStream.h"
#include "UserPrefs.h"

namespace {

// The track array starts with room for this many tracks.
constexpr int32_t kFirstAllocation = 4;
// Clipboards grow by this many bytes at a time.
constexpr int32_t kClipboardGrowth = 512;
// Counts are stored in 16 bits.
constexpr int32_t kMostTracks = INT16_MAX;

// The kind the starting transition is keyed with: linear.
constexpr uint16_t kLinear = 5;

// Holds the reference a track was made or read with; releases it unless the
// holder gives it away.
struct ReleaseTrack {
  void operator()(BaseTrack* track) const { track->ReleaseRef(); }
};
typedef std::unique_ptr<BaseTrack, ReleaseTrack> TrackReference;

// Keys new parameters with one kind for its scope, then puts the user's
// preference back (also when keying throws). Both changes are announced.
class StInterpolationPreference {
 public:
  StInterpolationPreference(UserPrefs& prefs, int16_t kind) : mPrefs(prefs), mKept(prefs.defaultInterpolation) {
    mPrefs.defaultInterpolation = kind;
    mPrefs.SetPrefsDirty(1, kPrefDefaultInterpolation);
  }
  ~StInterpolationPreference() {
    mPrefs.defaultInterpolation = mKept;
    mPrefs.SetPrefsDirty(1, kPrefDefaultInterpolation);
  }
  StInterpolationPreference(const StInterpolationPreference&) = delete;
  StInterpolationPreference& operator=(const StInterpolationPreference&) = delete;

 private:
  UserPrefs& mPrefs;
  int16_t mKept;
};

// A position of the callers' unsigned form as an index of the array: past
// the end it appends.
int32_t IndexOf(uint32_t position, int32_t count) {
  return position > uint32_t(count) ? count + 1 : int32_t(position);
}

}  // namespace

EffectTrackList::EffectTrackList(EffectContext* context, PixMapOwner* owner, Stream* stream, BaseTrack* parent)
    : ContextDependent(context),
      mMetaFrame(GetEditorHost(), nullptr),
      mOwner(owner),
      mParentTrack(parent),
      mTracks(DynamicArray::kPointerItemSize, kFirstAllocation) {
  if (stream == nullptr) return;
  try {
    Read(*stream, false);
  } catch (...) {
    RemoveAllTracks();
    throw;
  }
}

EffectTrackList::~EffectTrackList() { RemoveAllTracks(); }

// ---- What the document tree uses ----

int16_t EffectTrackList::CountTracks() const { return int16_t(mTracks.GetCount()); }

RenderTreeNode* EffectTrackList::GetTrackNode(int32_t position) const {
  return position >= 1 && position <= CountTracks() ? GetBaseTrack(int16_t(position)) : nullptr;
}

BaseTrack* EffectTrackList::GetBaseTrack(int16_t position) const {
  BaseTrack* track = nullptr;
  if (position >= 1 && position <= mTracks.GetCount()) mTracks.FetchItemAt(position, &track);
  return track;
}

KeyFrameList* EffectTrackList::GetKeyFrameList(int16_t position) const {
  BaseTrack* track = GetBaseTrack(position);
  return track != nullptr ? track->GetKeyFrameList() : nullptr;
}

void EffectTrackList::RemoveFromList(int32_t position) {
  if (position < 1 || position > mTracks.GetCount()) return;
  BaseTrack* track = GetBaseTrack(int16_t(position));
  mTracks.RemoveItemsAt(1, position);
  track->ReleaseRef();
}

bool EffectTrackList::CanInsertTracks(int32_t position) const {
  if (position < 1 || position >= CountTracks()) return true;
  return !(GetBaseTrack(int16_t(position))->IsLocked() && GetBaseTrack(int16_t(position + 1))->IsLocked());
}

void EffectTrackList::InsertTracks(int32_t position, Handle tracks, bool select) {
  const int32_t count = mTracks.GetCount();
  if (position > count) position = count;
  if (position < 0) position = 0;
  // The clipboard is read into a context of its own, bound to this list's
  // context: the tracks it reads belong to this list's context and outlive
  // the reading context.
  EffectContext clip(GetContext());
  if (clip.ReadClipboard(tracks) != noErr) return;
  EffectTrackList* pasted = clip.GetTrackList();
  const int32_t n = pasted != nullptr ? pasted->CountTracks() : 0;
  if (n == 0) return;
  for (int16_t i = 1; i <= n; ++i)
    if (pasted->GetBaseTrack(i)->GetContext() != GetContext()) throw LException(err_AssertFailed);
  // Room first: a refused allocation throws with the list as it was.
  if (count + n > kMostTracks) throw LException(memFullErr);
  BaseTrack* const none = nullptr;
  mTracks.InsertItemsAt(n, position + 1, &none);
  for (int16_t i = 1; i <= n; ++i) {
    BaseTrack* track = pasted->GetBaseTrack(i);
    *static_cast<BaseTrack**>(mTracks.GetItemPtr(position + i)) = track;
    track->AddRef();
    track->SetParentTrackList(this);
    uint16_t state = uint16_t(track->GetNodeState() & ~(kNodeSelected | kNodeLocked));
    if (select) state |= kNodeSelected | kNodeLocked;
    track->SetNodeState(state);
  }
  // The reading context releases its references when it goes.
}

uint32_t EffectTrackList::WriteSelection(Handle* out) {
  EffectContext clip(GetContext());
  EffectTrackList* copies = clip.GetTrackList();
  if (copies == nullptr) throw LException(memFullErr);
  const uint32_t flavor = AddSelectedTracks(copies);
  uint32_t answer = kNothingWrittenFlavor;
  // One track: its selected keyframes, when it has some.
  if (copies->CountTracks() == 1) answer = copies->GetBaseTrack(1)->WriteSelection(out);
  if (answer == kNothingWrittenFlavor && copies->CountTracks() > 0 && out != nullptr) {
    if (WriteWholeRecord(out, kClipboardGrowth, [&](Stream& s) { s << clip; }) == noErr) answer = flavor;
  }
  return answer;
}

uint32_t EffectTrackList::AddSelectedTracks(EffectTrackList* destination) {
  uint32_t flavor = kNothingWrittenFlavor;
  const int16_t count = CountTracks();
  for (int16_t i = 1; i <= count; ++i) {
    BaseTrack* track = GetBaseTrack(i);
    uint32_t added = kNothingWrittenFlavor;
    if (track->IsSelected()) {
      destination->InsertInList(track, uint32_t(destination->CountTracks()) + 1);
      added = track->GetTrackType();
    } else if (EffectTrackList* inner = track->GetTrackList()) {
      added = inner->AddSelectedTracks(destination);
    }
    if (added == kNothingWrittenFlavor) continue;
    if (flavor == kNothingWrittenFlavor)
      flavor = added;
    else if (flavor != added)
      flavor = kTrackListFlavor;
  }
  return flavor;
}

// ---- Records ----

BaseTrack* EffectTrackList::MakeTrack(uint32_t type, uint32_t actionId, Stream* stream) {
  switch (type) {
    case kFilterTrackFlavor:
      return new FilterTrack(GetContext(), this, actionId, stream);
    case kShapeTrackFlavor:
      return new EffectTrack(GetContext(), this, actionId, stream);
    case kContainerTrackFlavor:
      return new ContainerTrack(GetContext(), this, stream);
    default:
      return nullptr;
  }
}

Stream& EffectTrackList::Read(Stream& s, bool filterTracks) {
  RemoveAllTracks();
  VersionSetter version(s, kVersion);
  if (!version.Validate(this)) return s;
  const int16_t v = s.GetCurrentVersion();
  int16_t count = 0, current = 0;
  s >> count >> current;
  for (int32_t i = 1; i <= count && s.GetError() == noErr; ++i) {
    uint32_t type = filterTracks ? kFilterTrackFlavor : kShapeTrackFlavor;
    if (v >= 2) {
      s >> type;
      if (s.GetError() != noErr) break;
    }
    TrackReference track(MakeTrack(type, 0, &s));
    if (!track) {
      // Records carry no length: what follows an unknown track cannot be
      // found.
      s.SetError(kRecordRefusedErr);
      break;
    }
    if (s.GetError() != noErr) break;
    if (v == 1 && filterTracks && track->GetActionID() == 0) continue;  // a slot without a filter
    if (v == 1 && !filterTracks && track->GetActionID() == kOldMaskShapeType && i > 1 && CountTracks() > 0) {
      // A mask of the track before: it goes in front of that track's mask
      // tracks as a flat track.
      EffectTrackList* masks = ThrowIfNil(GetBaseTrack(CountTracks())->GetMaskChannel()->GetTrackList());
      track->SetStoredActionID(0);
      masks->InsertInList(track.get(), 1);
      track->SetParentTrackList(masks);
      continue;  // the reading reference goes; the mask list holds its own
    }
    Adopt(track.release(), mTracks.GetCount() + 1);
  }
  return s;
}

Stream& operator<<(Stream& s, const EffectTrackList& list) {
  const int16_t count = list.CountTracks();
  s << EffectTrackList::kVersion << count << list.GetCurrent();
  for (int16_t i = 1; i <= count; ++i) {
    const BaseTrack* track = list.GetBaseTrack(i);
    s << track->GetTrackType();
    track->Write(s);
  }
  return s;
}

void EffectTrackList::WriteEmpty(Stream& s) { s << kVersion << int16_t(0) << int16_t(0); }

// ---- Editing ----

void EffectTrackList::Adopt(BaseTrack* track, int32_t position) {
  TrackReference held(track);
  if (mTracks.GetCount() >= kMostTracks) throw LException(memFullErr);
  mTracks.InsertItemsAt(1, position, &track);
  held.release();
}

void EffectTrackList::AddTrack(uint32_t type, uint32_t actionId, uint32_t position) {
  TrackReference track(MakeTrack(type, actionId, nullptr));
  if (!track) throw LException(err_AssertFailed);
  track->ResetTrack();
  track->SetSelected(true);
  Adopt(track.release(), IndexOf(position, mTracks.GetCount()));
}

void EffectTrackList::InsertInList(BaseTrack* track, uint32_t position) {
  ThrowIfNil(track);
  if (mTracks.GetCount() >= kMostTracks) throw LException(memFullErr);
  mTracks.InsertItemsAt(1, IndexOf(position, mTracks.GetCount()), &track);
  track->AddRef();
}

void EffectTrackList::RemoveAllTracks() {
  for (int32_t i = mTracks.GetCount(); i >= 1; --i) {
    BaseTrack* track = GetBaseTrack(int16_t(i));
    mTracks.RemoveItemsAt(1, i);
    track->ReleaseRef();
  }
}

void EffectTrackList::SetSelected(bool selected) {
  for (int16_t i = 1; i <= CountTracks(); ++i) GetBaseTrack(i)->SetSelected(selected);
}

// ---- Rendering ----

void EffectTrackList::Process() {
  for (int16_t i = CountTracks(); i >= 1; --i)
    if (BaseTrack* track = GetBaseTrack(i)) track->Process();
}

void EffectTrackList::ResizeFrames(uint8_t keep) {
  for (int16_t i = 1; i <= CountTracks(); ++i) GetBaseTrack(i)->ResizeFrames(keep != 0);
}

void EffectTrackList::LoadPreview() {
  for (int16_t i = 1; i <= CountTracks(); ++i) {
    BaseTrack* track = GetBaseTrack(i);
    const uint32_t type = track->GetTrackType();
    if (type == kShapeTrackFlavor || type == kContainerTrackFlavor) static_cast<EffectTrack*>(track)->LoadPreview();
  }
}

PixWorld& EffectTrackList::GetDestPixMap() const { return ThrowIfNil(mOwner)->GetPixMap(); }

int16_t EffectTrackList::GetCurrent() const {
  const int16_t count = CountTracks();
  for (int16_t i = 1; i <= count; ++i)
    if (GetBaseTrack(i)->IsSelected()) return i;
  return count;
}

// ---- The starting effects ----

void EffectTrackList::EmptyEffect() {
  SetSelected(false);
  for (int16_t i = 1; i <= CountTracks(); ++i) {
    BaseTrack* track = GetBaseTrack(i);
    if (KeyFrameList* keys = track->GetKeyFrameList()) keys->ResetTrack();
    track->SetSelected(i == 1);
  }
}

namespace {

// The track moves in from one side (sign 1 from the right, -1 from the
// left) to its place at the middle of the effect, where it stays full size;
// the keyframe at the given end goes.
void KeyStartingMove(KeyFrameList* keys, float sign, float dropped) {
  if (keys == nullptr) return;
  keys->ResetTrack();
  int32_t k = keys->AddKeyFrame(0.5f);
  if (k == 0) k = keys->FindKeyFrame(0.5f, 1);
  struct Value {
    uint32_t id;
    float value;
  } const values[] = {{8, 90.0f * sign}, {7, 22.0f * sign}, {1, 75.0f}, {2, 75.0f}};
  try {
    for (const Value& v : values) keys->SetParameterInterpolation(k, v.id, kLinear);
    for (const Value& v : values) keys->GetFrameRef(k)->SetParamValue(v.id, ParameterValue(v.value));
  } catch (...) {
    // A parameter that found no room: the track keeps its two starting
    // keyframes, not a half-keyed middle one.
    keys->DeleteKeyFrame(0.5f, 0);
    throw;
  }
  keys->DeleteKeyFrame(dropped, 0);
}

}  // namespace

void EffectTrackList::DefaultEffect() {
  {
    StInterpolationPreference linear(GetHost()->GetPrefs(), int16_t(kLinear));
    KeyStartingMove(GetKeyFrameList(1), 1.0f, 1.0f);
    KeyStartingMove(GetKeyFrameList(2), -1.0f, 0.0f);
  }
  SetSelected(false);
  if (BaseTrack* first = GetBaseTrack(1)) first->SetSelected(true);
  if (BaseTrack* second = GetBaseTrack(2)) second->SetSelected(false);
}
