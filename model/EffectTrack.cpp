/*
 * Builds, draws and stores one track of an effect: its keyframes, channels, mask, and a shape
 * whose type decides how many channels there are. Reading a record and changing the type both end
 * in a new shape, after which the channel list is fitted to its face count. Drawing evaluates the
 * keyframes into a frame held by the parent track list, so each pass resets that frame before the
 * mask and then the shape use it. Write and Read must keep the same field order; Read also takes
 * older layouts and converts their parameters last.
 */
#include "EffectTrack.h"

#include <cstring>
#include <memory>

#include "BaseShape.h"
#include "Channel.h"
#include "DVE.h"
#include "EditorHost.h"
#include "EffectContext.h"
#include "EffectOptions.h"
#include "EffectTrackList.h"
#include "KeyFrameList.h"
#include "LException.h"
#include "LString.h"
#include "MaskChannel.h"
#include "Matrix4.h"
#include "ParamTreeNode.h"
#include "SafeConvert.h"
#include "SettingsStream.h"
#include "UMemoryMgr.h"

// The counters are shared by all tracks and go up before use, so the first name after
// ResetTrackCounters gets number 1.
int32_t EffectTrack::sShapeCounter = 0;
int32_t EffectTrack::sContainerCounter = 0;

namespace {

constexpr int16_t kNameList = 421;
constexpr int16_t kTrackNameItem = 4;
constexpr int32_t kSlotsGrowth = 512;
// Parameters of the evaluated frame.
constexpr uint32_t kOpacity = 3;
constexpr uint32_t kBorderWidth = 11;
constexpr uint32_t kShadowDistance = 15;
constexpr uint32_t kOldCubeDepth = 19;
constexpr uint32_t kTrails = 21;
constexpr uint32_t kCutLeft = 32, kCutTop = 33, kCutRight = 34, kCutBottom = 35;
constexpr uint32_t kFeatherLeft = 36, kFeatherTop = 37, kFeatherRight = 38, kFeatherBottom = 39;
// Options of the shape.
constexpr uint32_t kEdgeCornerOption = 10003;
constexpr uint32_t kEdgeInvertOption = 10004;
constexpr uint8_t kCubeShapeType = 1;
// The records of these versions stored channels, shape type and on flag in
// older forms.
constexpr int16_t kFirstNameVersion = 4;
constexpr int16_t kFirstFlagsVersion = 6;
constexpr int16_t kFirstShapeVersion = 6;
// Version 6 sits on both sides: its channels are still six bare records, yet it already stores a
// shape type.
constexpr int16_t kLastSixChannelsVersion = 6;
constexpr int16_t kFirstNodeVersion = 10;

// The parameter conversions of old records, in the order they run.
struct Conversion {
  // A row applies when the track's type equals either entry, so {2, 2} means type 2 alone. Only
  // the first entry is tested for -1.
  int8_t shapeTypes[2];  // -1: every track
  uint16_t lastVersion;
  uint32_t oldId, newId;
  float scale, offset;
};
const Conversion kConversions[] = {
    {{0, 1}, 8, 54, 54, 0.25f, 0.0f},  {{0, 1}, 8, 55, 55, 0.25f, 0.0f},  {{-1, -1}, 9, 26, 26, -1.0f, 1.0f},
    {{-1, -1}, 9, 27, 27, -1.0f, 1.0f}, {{-1, -1}, 9, 34, 34, -1.0f, 1.0f}, {{-1, -1}, 9, 35, 35, -1.0f, 1.0f},
    {{-1, -1}, 9, 19, 19, 100.0f, 0.0f}, {{2, 2}, 9, 102, 1, 1.0f, 0.0f},   {{3, 3}, 7, 96, 1, 1.0f, 0.0f},
    {{3, 3}, 7, 100, 2, 1.0f, 0.0f},
};

// Puts the host's current frame back when the trailing passes end, also when
// drawing throws.
class StCurrentFrame {
 public:
  StCurrentFrame(ContextDependent* object, int32_t frame) : mObject(object), mFrame(frame) {}
  ~StCurrentFrame() {
    // The frame is set only when the passes really left it elsewhere, which spares a needless
    // change of the host's position.
    if (mObject->GetHost()->GetPart() != mFrame) mObject->SetPart(mFrame, 0);
  }
  // A copy would put the frame back a second time, so copying is ruled out.
  StCurrentFrame(const StCurrentFrame&) = delete;
  StCurrentFrame& operator=(const StCurrentFrame&) = delete;

 private:
  ContextDependent* mObject;
  int32_t mFrame;
};

// Keyframe times are fractions of the effect's duration: frame 30 of 120 gives 0.25.
float FrameTime(const Host* host, int32_t frame) { return float(frame) / float(host->GetTotal()); }

bool SameBox(ShortRect a, ShortRect b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

}  // namespace

EffectTrack::EffectTrack(EffectContext* context, EffectTrackList* parent, uint32_t shapeType, Stream* stream)
    : BaseTrack(context, parent, shapeType), mChannels(GetContext(), 0, this), mShape(nullptr) {
  // Read can return before it reaches a name, and NameByDefault tests the length byte, so the name
  // must be empty from the start.
  mName[0] = 0;
  try {
    if (stream != nullptr) Read(*stream);
    if (mShape == nullptr) {
      // A record refused or ended before its shape: the track is an empty
      // flat track.
      if (stream != nullptr) mActionId = 0;
      ConstructShape(nullptr);
    }
    NameByDefault(kTrackNameItem, sShapeCounter);
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the shape, held by a
    // plain pointer, has to be deleted here.
    delete mShape;
    mShape = nullptr;
    throw;
  }
  mMask->GetTrackList()->SetParentTrack(parent != nullptr ? parent->GetParentTrack() : nullptr);
}

EffectTrack::~EffectTrack() { delete mShape; }

// Gives a numbered default name, during set-up only. The counter comes by reference so that
// different kinds of track can be numbered apart.
void EffectTrack::NameByDefault(int16_t defaultItem, int32_t& counter) {
  if (!GetEditorHost()->IsSetUp()) return;
  Str255 text;
  GetString(kNameList, defaultItem, text, 255);
  if (mName[0] != 0 && !ComparePStr(mName, text)) return;
  ++counter;
  Str255 number;
  NumToString(counter, number);
  PStringCopy(text, mName);
  PStringConcat(mName, number);
}

void EffectTrack::ResetTrackCounters() { sShapeCounter = sContainerCounter = 0; }

// ---- The shape ----

BaseShape* EffectTrack::MakeShape(Stream* stream) {
  BaseShape* shape = BaseShape::Construct(GetContext(), mActionId, this, stream);
  if (shape != nullptr) return shape;
  // Types up to kContainerShapeType are known ones, so getting no shape for them is taken as lack
  // of memory, not as a bad record.
  if (mActionId <= kContainerShapeType) throw LException(memFullErr);
  // No shape has this type. Records carry no length, so what follows the
  // shape that was not read cannot be found.
  if (stream != nullptr) stream->SetError(kRecordRefusedErr);
  // The type changes along with the substitute shape, so callers must not assume that mActionId is
  // still what they set before the call.
  mActionId = 0;
  shape = BaseShape::Construct(GetContext(), 0, this, nullptr);
  if (shape == nullptr) throw LException(memFullErr);
  return shape;
}

void EffectTrack::ConstructShape(Stream* stream) {
  BaseShape* old = mShape;
  // The new shape is made before the old one is deleted: if MakeShape throws, the track still
  // holds its old shape.
  mShape = MakeShape(stream);
  delete old;
  mChannels.ChangeChannelCount(mShape->GetFaceCount());
}

void EffectTrack::SetActionID(uint32_t shapeType) {
  // Kept for the catch block, because MakeShape reads mActionId and so the new type must be set
  // before anything is known to succeed.
  const uint8_t oldType = mActionId;
  mActionId = uint8_t(shapeType);
  try {
    // The filter slots go over to the new shape through their record.
    Handle slots = nullptr;
    if (mShape != nullptr && mShape->GetFilterList() != nullptr) {
      const OSErr err = WriteWholeRecord(&slots, kSlotsGrowth, [&](Stream& s) { s << *mShape->GetFilterList(); });
      if (err != noErr) throw LException(err);
    }
    StHandleDisposer disposeSlots(slots);
    std::unique_ptr<BaseShape> shape(MakeShape(nullptr));
    if (slots != nullptr) {
      StreamInHandle<BigEndian> in(slots);
      // The slots are read with the new shape as their owner, so the shape must exist first. The
      // old shape keeps its own list until the swap, and a throw before then leaves it untouched.
      shape->SetFilterList(new EffectTrackList(GetContext(), shape.get(), &in, nullptr));
    }
    BaseShape* old = mShape;
    mShape = shape.release();
    delete old;
  } catch (...) {
    mActionId = oldType;
    throw;
  }
  mChannels.ChangeChannelCount(mShape->GetFaceCount());
}

TrackAction* EffectTrack::GetTrackAction() const { return mShape; }

uint32_t EffectTrack::GetTrackType() const { return kShapeTrackFlavor; }

void EffectTrack::AddChannel(Channel* channel) { mChannels.AddChannel(channel); }

// ---- Names, lists and frames ----

void EffectTrack::SetName(ConstStringPtr name) { LString::CopyPStr(name, mName); }

void EffectTrack::GetNameStr(unsigned char* name) const { LString::CopyPStr(mName, name); }

void EffectTrack::SetParentTrackList(EffectTrackList* list) {
  BaseTrack::SetParentTrackList(list);
  // The mask's filters hang below the track that holds the list, not below this one. The
  // constructor sets the same link, and it has to be renewed whenever the track changes lists.
  mMask->GetTrackList()->SetParentTrack(list != nullptr ? list->GetParentTrack() : nullptr);
}

void EffectTrack::ResizeFrames(bool keep) {
  BaseTrack::ResizeFrames(keep);
  for (int16_t i = 1; i <= mChannels.GetCount(); ++i) mChannels.GetChannel(i)->ResizeFrames(keep);
  if (EffectTrackList* slots = GetTrackList()) slots->ResizeFrames(keep ? 1 : 0);
}

void EffectTrack::LoadPreview() {
  // Freeing a channel's frames marks its medium to be loaded again.
  for (int16_t i = 1; i <= mChannels.GetCount(); ++i) mChannels.GetChannel(i)->ResizeFrames(false);
}

// The frame belongs to the parent list and is shared by its tracks, so its values hold only until
// the next reset. A track without a parent list throws here.
MetaFrame& EffectTrack::GetVideoFrame() const { return ThrowIfNil(mParentList)->GetMetaFrame(); }

// ---- Node of the document tree ----

int32_t EffectTrack::GetNodeType() { return kShapeTrackNode; }

EffectTrackList* EffectTrack::GetTrackList() { return mShape != nullptr ? mShape->GetFilterList() : nullptr; }

int16_t EffectTrack::GetItemCount() {
  const UserPrefs& prefs = GetHost()->GetPrefs();
  return int16_t(RenderTreeNode::GetItemCount() + mChannels.GetCount() + (prefs.treeShowsMask != 0 ? 1 : 0) +
                 (prefs.treeShowsParameters != 0 ? 1 : 0));
}

RenderTreeNode* EffectTrack::GetItem(int32_t index) {
  if (index < 1 || index > GetItemCount()) return nullptr;
  // The order is base items, mask, parameters, channels, and it must match what GetItemCount adds
  // up. With two base items and both preferences on, index 3 is the mask, 4 the parameters and 5
  // becomes 1, the first channel; with the mask hidden, index 3 is the parameters.
  const int32_t base = RenderTreeNode::GetItemCount();
  if (index <= base) return RenderTreeNode::GetItem(index);
  index -= base;
  const UserPrefs& prefs = GetHost()->GetPrefs();
  if (prefs.treeShowsMask != 0 && --index == 0) return mMask;
  if (prefs.treeShowsParameters != 0 && --index == 0) return mShape != nullptr ? mShape->GetParamTree() : nullptr;
  return mChannels.GetChannel(int16_t(index));
}

PixWorld* EffectTrack::GetPreviewPixMap() { return mShape != nullptr ? &mShape->GetPixMap() : nullptr; }

MediaNode* EffectTrack::GetMediaNode() {
  Channel* first = mChannels.GetChannel(1);
  return first != nullptr ? first->GetMediaNode() : nullptr;
}

bool EffectTrack::IsAcceptableTrack(uint32_t flavor) const { return flavor == kFilterTrackFlavor; }

// ---- Drawing ----

bool EffectTrack::IsMasked() {
  // Reads the shared frame, so the answer is for whichever frame was last evaluated. One nonzero
  // feather or cut is enough.
  MetaFrame& frame = GetVideoFrame();
  for (uint32_t id : {kFeatherLeft, kFeatherTop, kFeatherRight, kFeatherBottom, kCutLeft, kCutTop, kCutRight,
                      kCutBottom})
    if (frame.GetParam(id) != 0.0f) return true;
  return false;
}

void EffectTrack::Process() {
  Host* host = GetHost();
  // The test is for the current frame, so a track that is not active now draws no trailing copies
  // either, even if it was active at earlier frames.
  if (!IsOn() || mKeyFrames->IsChannelActive(mKeyFrames->Now()) == 0) return;
  MetaFrame& frame = GetVideoFrame();
  frame.ResetFrame(mKeyFrames);
  const float trails = frame.GetParam(kTrails);
  const float n = trails + 1.0f;
  // Written as a negation so that a trail count that is not a number also takes the single pass.
  if (!(n > 1.0f)) {
    ProcessFrame();
  } else {
    // Trailing copies, the oldest first and faintest; the last pass draws
    // the current frame at full opacity.
    const int32_t first = host->GetPart();
    StCurrentFrame restore(this, first);
    // Passes before frame 0 are skipped: a huge count starts at frame 0.
    const int32_t k = TruncToInt32(trails);
    // With 3 trails at frame 10, n is 4 and frames 7, 8, 9 and 10 are drawn at 1/4, 2/4, 3/4 and
    // 4/4 of their opacity. At frame 1 the loop starts at i = 1 instead, and frames 0 and 1 get
    // 3/4 and 4/4, the same weights as without the shortcut.
    for (int32_t i = first >= 0 && k > first ? first : k; i >= 0; --i) {
      const int32_t f = first - i;
      if (f < 0 || mKeyFrames->IsChannelActive(FrameTime(host, f)) == 0) continue;
      SetPart(f, 0);
      // Needed in every pass: the time has moved, the last pass scaled the opacity, and
      // ProcessFrame may have set border and shadow to zero.
      frame.ResetFrame(mKeyFrames);
      frame.SetParamFloat(kOpacity, frame.GetParam(kOpacity) * (n - float(i)) / n);
      ProcessFrame();
    }
  }
  if (!GetEditorHost()->IsSetUp())
    for (int16_t i = 1; i <= mChannels.GetCount(); ++i) mChannels.GetChannel(i)->ResizeFrames(false);
}

void EffectTrack::ProcessFrame() {
  const PixWorld& dest = GetDestPixMap();
  const ShortRect destBox = dest.Box();
  const bool edges = IsMasked();
  PixWorld& maskImage = mMask->GetPixMap();
  if (!mMask->IsInUse() && !edges) {
    mMask->ReleaseImage();
  } else {
    if (!SameBox(maskImage.Box(), destBox)) {
      if (!maskImage.Size(destBox)) GetHost()->PostMemoryAlert();
      maskImage.Cache();
    }
    // Checked again rather than relying on Size alone, so that a mask without pixels or of the
    // wrong size is never drawn into.
    if (!maskImage.HasPixels() || !SameBox(maskImage.Box(), destBox)) {
      // No room for the mask this frame: the shape is drawn without one,
      // and the user told so.
      mMask->ReleaseImage();
    } else {
      // The image can be kept from an earlier frame, so it is cleared before the filters and the
      // edges add to it.
      maskImage.Fill(destBox, Pix32(0, 0, 0, 0));
      mMask->ProcessFilters();
      MetaFrame& frame = GetVideoFrame();
      if (edges) {
        const int32_t w = destBox.right - destBox.left, h = destBox.bottom - destBox.top;
        ShortRect r = destBox;
        // Cuts are fractions of the destination: 0.25 on a box from 0 to 720 moves the left edge
        // to 180, and the same cut on the right moves that edge to 540. The sum is made in double
        // so that a huge cut cannot overflow an integer before it is narrowed.
        r.left = TruncToInt16(double(r.left) + TruncToInt32(frame.GetParam(kCutLeft) * float(w)));
        r.top = TruncToInt16(double(r.top) + TruncToInt32(frame.GetParam(kCutTop) * float(h)));
        r.right = TruncToInt16(double(r.right) - TruncToInt32(frame.GetParam(kCutRight) * float(w)));
        r.bottom = TruncToInt16(double(r.bottom) - TruncToInt32(frame.GetParam(kCutBottom) * float(h)));
        const EffectOptions& options = mShape->GetOptions();
        maskImage.BlendAlpha(GetHost(), r, int16_t(options.GetOption(kEdgeCornerOption)), 0,
                             uint8_t(options.GetOption(kEdgeInvertOption)), frame.GetParam(kFeatherLeft),
                             frame.GetParam(kFeatherTop), frame.GetParam(kFeatherRight),
                             frame.GetParam(kFeatherBottom));
      }
      // The border and shadow of a masked track follow the mask's shape and
      // are drawn once, here; the shape then draws neither.
      {
        Matrix4 placement(GetHost());
        DVE renderer(GetHost(), frame, placement, mShape->GetOptions(), dest);
        renderer.SetUseAlpha(kKeepAlpha);
        renderer.DrawBorder(maskImage, nullptr);
        renderer.DrawShadow(maskImage, nullptr);
      }
      // Only reached when a mask was made; without one the values stay, and the shape can draw its
      // own border and shadow. The next ResetFrame brings them back.
      frame.SetParamFloat(kBorderWidth, 0.0f);
      frame.SetParamFloat(kShadowDistance, 0.0f);
    }
  }
  mShape->Process();
  // Outside execution the mask image is kept, so the next frame of the same size need not allocate
  // it again.
  if (GetEditorHost()->IsExecute()) mMask->ReleaseImage();
}

// ---- The record ----

Stream& EffectTrack::Write(Stream& s) const {
  // The order is version, name, keyframes, channels, type, shape, tree node, mask. Read follows it
  // field by field, so a change here needs a new version and a branch there.
  s << kVersion;
  s.WritePString(mName);
  s << *mKeyFrames << mChannels << mActionId;
  mShape->Write(s);
  RenderTreeNode::Write(s);
  return mMask->Write(s);
}

Stream& EffectTrack::Read(Stream& s) {
  VersionSetter version(s, kVersion);
  if (!version.Validate(this)) return s;
  const int16_t v = s.GetCurrentVersion();
  // Older records have bytes here that are read only to move past them: two up to version 9, and
  // one more from version 3. Version 2 thus skips two bytes and version 5 skips three.
  if (v <= 9) {
    uint16_t unused = 0;
    s >> unused;
  }
  if (v >= 3 && v <= 9) {
    uint8_t unused = 0;
    s >> unused;
  }
  if (v >= kFirstNameVersion) {
    // Read into a local first, so that a failing stream leaves the track's name as it was.
    Str255 name;
    s.ReadPString(name);
    if (s.GetError() != noErr) return s;
    PStringCopy(name, mName);
  }
  uint8_t invertEdges = 0, on = 1;
  if (v >= kFirstFlagsVersion && v <= 9) s >> invertEdges >> on;
  if (s.GetError() != noErr) return s;
  SetKeyFrameList(new KeyFrameList(GetContext(), this, &s));
  if (s.GetError() != noErr) return s;
  if (v <= kLastSixChannelsVersion) {
    mChannels.ChangeChannelCount(0);
    for (int16_t i = 1; i <= 6; ++i) {
      AddChannel(new Channel(GetContext(), i, this, &s));
      if (s.GetError() != noErr) return s;
    }
    // Before version 6 no type was stored, so a keyframe with a nonzero depth is what marks a
    // cube. For version 6 the type read further down replaces this result.
    for (int32_t k = 1; k <= mKeyFrames->GetCount(); ++k) {
      KeyFrame* frame = mKeyFrames->GetFrameRef(k);
      if (frame->GetParameterUsed(kOldCubeDepth) && frame->GetParam(kOldCubeDepth) != 0.0f) {
        mActionId = kCubeShapeType;
        break;
      }
    }
  } else {
    s >> mChannels;
    if (s.GetError() != noErr) return s;
  }
  if (v >= kFirstShapeVersion) {
    s >> mActionId;
    if (s.GetError() != noErr) return s;
    ConstructShape(&s);
  } else {
    // This also cuts the six channels read above to the number of faces the shape has.
    ConstructShape(nullptr);
  }
  if (s.GetError() != noErr) return s;
  if (v >= kFirstNodeVersion) {
    RenderTreeNode::Read(s);
    if (s.GetError() != noErr) return s;
    mMask->Read(s);
    if (s.GetError() != noErr) return s;
  }
  // Runs after the shape is made, because the rows are chosen by mActionId, which MakeShape may
  // have set to 0.
  ConvertOldParameters(v);
  if (v >= kFirstFlagsVersion && v <= 9) {
    // The flag was read long before, but the options belong to the shape and could not be set
    // until it existed.
    mShape->GetOptions().SetOption(kEdgeInvertOption, invertEdges);
    SetOn(on != 0);
  }
  return s;
}

void EffectTrack::ConvertOldParameters(int16_t v) {
  for (const Conversion& c : kConversions) {
    if (c.shapeTypes[0] >= 0 && mActionId != uint8_t(c.shapeTypes[0]) && mActionId != uint8_t(c.shapeTypes[1]))
      continue;
    ConvertParameter(uint16_t(v), c.lastVersion, c.oldId, c.newId, c.scale, c.offset);
  }
}
