/*
 * Ties a mask's image and its list of mask tracks to the document tree and to the stream. Writing
 * puts out the version, the track list and the node state, and reading takes them back in that
 * order, giving up at a refused version or a stream error.
 */
#include "MaskChannel.h"

#include "LException.h"
#include "LString.h"
#include "SettingsStream.h"

namespace {
constexpr int16_t kTabNames = 580;
constexpr int16_t kMaskItem = 10;
}  // namespace

MaskChannel::MaskChannel(EffectContext* context, Stream* stream) : PixMapOwner(context) {
  // Every mask has its list: a track's old mask tracks are moved into it
  // while the track list is read.
  if (GetFilterList() == nullptr) throw LException(memFullErr);
  if (stream != nullptr) *stream >> *this;
}

MaskChannel::~MaskChannel() = default;

int32_t MaskChannel::GetNodeType() { return kMaskChannelNode; }

void MaskChannel::GetNameStr(unsigned char* name) const { GetString(kTabNames, kMaskItem, name, 255); }

PixWorld* MaskChannel::GetPreviewPixMap() { return &mPixMap; }

EffectTrackList* MaskChannel::GetTrackList() { return GetFilterList(); }

Stream& MaskChannel::Read(Stream& s) { return s >> *this; }

Stream& MaskChannel::Write(Stream& s) const { return s << *this; }

bool MaskChannel::IsInUse() const {
  const EffectTrackList* tracks = GetFilterList();
  return tracks != nullptr && tracks->CountTracks() > 0 && (GetNodeState() & kNodeOn) != 0;
}

Stream& operator<<(Stream& s, const MaskChannel& mask) {
  s << MaskChannel::kVersion;
  // Without a list, an empty one's version and two zero int16 values stand in for it, so that the
  // node state still follows a track-list record.
  if (const EffectTrackList* tracks = mask.GetFilterList())
    s << *tracks;
  else
    s << EffectTrackList::kVersion << int16_t(0) << int16_t(0);
  return mask.RenderTreeNode::Write(s);
}

Stream& operator>>(Stream& s, MaskChannel& mask) {
  VersionSetter version(s, MaskChannel::kVersion);
  if (!version.Validate(&mask)) return s;
  EffectTrackList* tracks = mask.GetFilterList();
  if (tracks == nullptr) throw LException(memFullErr);
  tracks->Read(s, false);
  // After a failed track list the node state is not read, so it keeps its earlier value.
  if (s.GetError() != noErr) return s;
  return mask.RenderTreeNode::Read(s);
}
