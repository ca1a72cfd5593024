/*
 * Supplies the image of one face of a track's shape. The media node holds a counted reference to
 * the medium, whose frame is copied into the channel's own image; mask, filters and softened crop
 * edges then change that copy and leave the medium's frame alone. GetPixMap makes the image on
 * demand, while ProcessFilters refreshes it and runs those steps in that order. The rest works out
 * the cropped corners, tells how the image's alpha is to be used, and reads and writes the record,
 * including the layouts of older versions.
 */
#include "Channel.h"

#include <algorithm>
#include <memory>

#include "BaseMedia.h"
#include "BaseShape.h"
#include "EffectTrack.h"
#include "EffectTrackList.h"
#include "FileDescriptor.h"
#include "Host.h"
#include "KeyFrameList.h"
#include "LException.h"
#include "MaskChannel.h"
#include "ResourceImp.h"
#include "SafeConvert.h"
#include "SettingsStream.h"
#include "Regions.h"
#include "Vectors.h"

namespace {
constexpr int16_t kMediaNodeNames = 520;
constexpr int16_t kMediaNodeName = 2;
constexpr uint32_t kShapeEdgeOption = 10001;
// Crop of the left, top, right and bottom edges; then their softness.
constexpr uint32_t kCropLeft = 24, kCropTop = 25, kCropRight = 26, kCropBottom = 27;
constexpr uint32_t kSoftLeft = 28, kSoftTop = 29, kSoftRight = 30, kSoftBottom = 31;

// Position counts as well as size: two images of equal size at different origins do not match.
bool SameBounds(const PixWorld& a, const PixWorld& b) {
  const ShortRect ra = a.GetBounds(), rb = b.GetBounds();
  return MacEqualRect(&ra, &rb);
}

// Whether the channel's image must be made again (and filled with a copy of
// the medium's frame) before it can show that frame.
bool MustRemake(const PixWorld& image, const PixWorld& frame) {
  return !image.HasPixels() || !SameBounds(image, frame);
}

// Writes a temporary opaque host medium in place of the missing one, because the reader expects a
// medium's record after the node's state.
void WriteNoMedium(Stream& s, EffectContext* context) {
  HostMedia first(context, 0, kMakeOpaque);
  first.Write(s);
}
}  // namespace

// ---- MediaNode ----

MediaNode::~MediaNode() {
  // Gives back the reference that SetMedia took.
  BaseMedia::RemoveRef(mMedia);
  mMedia = nullptr;
}

int32_t MediaNode::GetNodeType() { return kMediaNodeType; }

void MediaNode::GetNameStr(unsigned char* name) const { GetIndString(name, kMediaNodeNames, kMediaNodeName); }

PixWorld* MediaNode::GetPreviewPixMap() { return mOwner != nullptr ? &mOwner->GetPixMap() : nullptr; }

// The node keeps the pointer Register answers, not its argument, so a caller should ask for the
// medium again rather than go on with its own pointer. The owner's frame is released because it
// was copied from the previous medium.
void MediaNode::SetMedia(BaseMedia* media) {
  BaseMedia* registered = BaseMedia::Register(media);
  BaseMedia::RemoveRef(mMedia);
  mMedia = registered;
  BaseMedia::AddRef(mMedia);
  if (mOwner != nullptr) mOwner->ReleaseFrame();
}

// Needs an owner, whose context the new medium is made in. When no medium can be made from the
// record, the node keeps the one it had.
Stream& MediaNode::Read(Stream& s) {
  VersionSetter version(s, kVersion);
  if (!version.IsValid()) return s;
  RenderTreeNode::Read(s);
  BaseMedia* media = BaseMedia::CreateFrom(mOwner->GetContext(), s);
  if (media != nullptr) SetMedia(media);
  return s;
}

Stream& MediaNode::Write(Stream& s) const {
  s << kVersion;
  RenderTreeNode::Write(s);
  if (s.GetError() != noErr) return s;
  if (mMedia != nullptr) {
    mMedia->Write(s);
  } else {
    WriteNoMedium(s, mOwner->GetContext());
  }
  return s;
}

// ---- Channel ----

Channel::Channel(EffectContext* context, int16_t number, EffectTrack* track, Stream* stream)
    : PixMapOwner(context), mNumber(number), mFaceFlip(0), mMediaNode(this), mTrack(track), mMask(nullptr) {
  mMask = new MaskChannel(GetContext(), nullptr);
  try {
    // The record holds the filter list; a channel is never without one.
    if (GetFilterList() == nullptr) throw LException(memFullErr);
    if (stream != nullptr) {
      *stream >> *this;
    } else {
      // Channels made while the list is empty show the first source, later
      // ones the second (or the host's last).
      int32_t tracks = 0;
      if (mTrack != nullptr && mTrack->GetParentTrackList() != nullptr)
        tracks = mTrack->GetParentTrackList()->CountTracks();
      const int32_t last = std::max<int32_t>(GetHost()->NumSources() - 1, 0);
      // With two sources last is 1: an empty list gives type 0 + 3 = 3, a list of five tracks 1 +
      // 3 = 4. A host that reports no sources still gives 3.
      mMediaNode.SetMedia(BaseMedia::Create(GetContext(), uint8_t(std::min(tracks, last) + 3), kMakeOpaque));
    }
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the mask has to be
    // deleted here.
    delete mMask;
    throw;
  }
}

Channel::~Channel() { delete mMask; }

// Valid only for a channel with a track, since the frame belongs to the track.
MetaFrame& Channel::GetVideoFrame() const { return mTrack->GetVideoFrame(); }

int32_t Channel::GetNodeType() { return kChannelNode; }

void Channel::GetNameStr(unsigned char* name) const {
  // A length byte of 0 is the empty Pascal string, which stays when there is no shape to name the
  // face.
  name[0] = 0;
  if (mTrack != nullptr && mTrack->GetShape() != nullptr) mTrack->GetShape()->GetFaceName(mNumber, name);
}

NodeTrackList* Channel::GetTrackList() { return GetFilterList(); }

// The two extra items are the mask and the media node; the count must stay in step with GetItem.
int16_t Channel::GetItemCount() {
  const int16_t filters = GetFilterList() != nullptr ? GetFilterList()->CountTracks() : 0;
  return int16_t(filters + 2);
}

// Items count from 1, filters first: with three filters, 1 to 3 are the filters, 4 the mask and 5
// the media node, while 0 and 6 answer null.
RenderTreeNode* Channel::GetItem(int32_t index) {
  const int32_t filters = GetFilterList() != nullptr ? GetFilterList()->CountTracks() : 0;
  if (index >= 1 && index <= filters) return RenderTreeNode::GetItem(index);
  if (index == filters + 1) return mMask;
  if (index == filters + 2) return &mMediaNode;
  return nullptr;
}

PixWorld* Channel::GetPreviewPixMap() { return &GetPixMap(); }

// Only a missing image or changed bounds lead to a new copy; an image that fits is returned as it
// stands, even if the medium has a newer frame. The result may hold no pixels, so callers have to
// test for that.
PixWorld& Channel::GetPixMap() {
  BaseMedia* media = GetMedia();
  if (media == nullptr) return mPixMap;
  const PixWorld& frame = media->GetPixMap();
  if (!frame.HasPixels()) return mPixMap;
  if (MustRemake(mPixMap, frame)) {
    // Not cleared: the frame is copied over every pixel at once.
    if (!mPixMap.Size(frame.GetBounds(), UnclearedPixels())) {
      GetHost()->PostMemoryAlert();
      return mPixMap;
    }
    mPixMap.Duplicate(frame, GetHost()->GetBankQueue());
  }
  return mPixMap;
}

void Channel::ProcessFilters() {
  BaseMedia* media = GetMedia();
  if (media == nullptr) return;
  if ((mMediaNode.GetNodeState() & kNodeOn) != 0) {
    media->Load(false);
    const PixWorld& frame = media->GetPixMap();
    if (!frame.HasPixels()) return;
    // A channel image GetPixMap makes now is a copy of this very frame
    // already: copied once, not twice.
    const bool copiedNow = MustRemake(mPixMap, frame);
    // This call may make the image, so copiedNow has to be worked out before it: afterwards the
    // bounds match and the frame would be copied a second time.
    if (!GetPixMap().HasPixels()) return;
    // An image kept from an earlier run still carries that run's mask, filters and softened edges,
    // so the fresh frame must replace it.
    if (!copiedNow) mPixMap.Duplicate(frame, GetHost()->GetBankQueue());
  } else {
    if (!GetPixMap().HasPixels()) return;
    // With the medium switched off the image becomes fully transparent instead of going away, so
    // the mask and the filters still have something to work on.
    mPixMap.SetAlpha(0, GetHost()->GetBankQueue());
  }
  EffectTrackList* maskTracks = mMask->GetTrackList();
  // The qualified call takes the image as PixMapOwner keeps it and bypasses any GetPixMap of
  // MaskChannel's own.
  PixWorld& maskFrame = mMask->PixMapOwner::GetPixMap();
  if (maskTracks != nullptr && maskTracks->CountTracks() > 0 && (mMask->GetNodeState() & kNodeOn) != 0) {
    if (!SameBounds(maskFrame, mPixMap)) {
      // Without its image the mask is left out, with the memory alert.
      if (maskFrame.Size(mPixMap.GetBounds()))
        maskFrame.Cache();
      else
        GetHost()->PostMemoryAlert();
    }
    // Tested again because sizing the mask's image may just have failed.
    if (maskFrame.HasPixels() && SameBounds(maskFrame, mPixMap)) {
      // Cleared on each run, or the mask tracks would draw over the previous result.
      maskFrame.Fill(maskFrame.GetBounds(), Pix32(0, 0, 0, 0));
      mMask->ProcessFilters();
      maskFrame.CopyAlpha(mPixMap, mPixMap.GetBounds(), maskFrame.GetBounds(), 255, 0);
    }
  } else {
    mMask->ReleaseImage();
  }
  // The filters come after the mask and so see the masked image; the edges are softened last, over
  // what the filters drew.
  if ((GetNodeState() & kNodeEffectsOn) != 0 && GetFilterList() != nullptr) GetFilterList()->Process();
  ProcessBlend(mPixMap);
}

// Only softness counts. A crop with hard edges needs no alpha, as SetPolyToFrame moves the corners
// instead.
bool Channel::IsBlended() const {
  if (mTrack == nullptr) return false;
  MetaFrame& frame = GetVideoFrame();
  return frame.GetParam(kSoftLeft) != 0.0f || frame.GetParam(kSoftTop) != 0.0f ||
         frame.GetParam(kSoftRight) != 0.0f || frame.GetParam(kSoftBottom) != 0.0f;
}

void Channel::ProcessBlend(PixWorld& world) {
  if (!IsBlended()) return;
  MetaFrame& frame = GetVideoFrame();
  BaseMedia* media = GetMedia();
  const ShortRect src = media != nullptr ? media->GetSourceRect() : GetHost()->GetDestFrame().GetBounds();
  const int32_t w = src.right - src.left;
  const int32_t h = src.bottom - src.top;
  ShortRect r;
  // Crops are fractions of the source, cut to whole pixels: a top crop of 0.125 on 480 lines moves
  // the top down by 60.
  r.top = int16_t(src.top + TruncToInt32(frame.GetParam(kCropTop) * float(h)));
  r.left = int16_t(src.left + TruncToInt32(frame.GetParam(kCropLeft) * float(w)));
  r.bottom = int16_t(src.bottom - TruncToInt32(frame.GetParam(kCropBottom) * float(h)));
  r.right = int16_t(src.right - TruncToInt32(frame.GetParam(kCropRight) * float(w)));
  const int16_t shape = mTrack->GetShape() != nullptr
                            ? int16_t(mTrack->GetShape()->GetOptions().GetOption(kShapeEdgeOption))
                            : int16_t(0);
  const UseAlpha key = media != nullptr ? media->GetKeyType() : UseAlpha(kMakeOpaque);
  world.BlendAlpha(GetHost(), r, shape, key, 0, frame.GetParam(kSoftLeft), frame.GetParam(kSoftTop),
                   frame.GetParam(kSoftRight), frame.GetParam(kSoftBottom));
}

// The medium's own key type goes first. Otherwise the alpha is kept as soon as one thing can make
// pixels transparent: a colour with alpha 0, a medium switched off, soft edges or a mask with
// tracks, even one switched off.
UseAlpha Channel::GetUseAlpha() {
  BaseMedia* media = GetMedia();
  if (media != nullptr && media->GetKeyType() != kMakeOpaque) return media->GetKeyType();
  if (media != nullptr && media->GetType() == kSolidColorMedia &&
      static_cast<SolidColorMedia*>(media)->GetColor().alpha == 0)
    return kKeepAlpha;
  if ((mMediaNode.GetNodeState() & kNodeOn) == 0) return kKeepAlpha;
  if (IsBlended()) return kKeepAlpha;
  EffectTrackList* maskTracks = mMask->GetTrackList();
  if (maskTracks != nullptr && maskTracks->CountTracks() > 0) return kKeepAlpha;
  return kMakeOpaque;
}

void Channel::SetPolyToFrame(Vector2* corners) {
  const ShortRect d = GetHost()->GetDestFrame().GetBounds();
  SetPolyToFrame(corners, int16_t(d.right - d.left), int16_t(d.bottom - d.top));
}

// Centres the medium's source rectangle in a width by height frame, then moves the sides in by the
// crops. A 640 wide source in a 720 wide frame spans 40 to 680; a left crop of 0.25 puts the left
// side at 40 + 160 = 200.
void Channel::SetPolyToFrame(Vector2* corners, int16_t width, int16_t height) {
  BaseMedia* media = GetMedia();
  ShortRect src = GetHost()->GetDestFrame().GetBounds();
  if (media != nullptr) {
    media->Load(false);
    src = media->GetSourceRect();
  }
  const float sw = float(src.right - src.left);
  float sh = float(src.bottom - src.top);
  float fullHeight = float(height);
  // Both heights are doubled, so the source stays centred and the corners come out in full frame
  // lines: 240 lines count as 480.
  if (GetHost()->GetFieldRendering()) {
    sh *= 2.0f;
    fullHeight *= 2.0f;
  }
  const float x0 = (float(width) - sw) / 2.0f, x1 = (float(width) + sw) / 2.0f;
  const float y0 = (fullHeight - sh) / 2.0f, y1 = (fullHeight + sh) / 2.0f;
  const float dx = x1 - x0, dy = y1 - y0;
  MetaFrame& frame = GetVideoFrame();
  const float left = x0 + frame.GetParam(kCropLeft) * dx;
  const float right = x0 + (1.0f - frame.GetParam(kCropRight)) * dx;
  const float top = y0 + frame.GetParam(kCropTop) * dy;
  const float bottom = y0 + (1.0f - frame.GetParam(kCropBottom)) * dy;
  // The corners run top left, top right, bottom right, bottom left, each with its vertical
  // coordinate first.
  corners[0] = Vector2(top, left);
  corners[1] = Vector2(top, right);
  corners[2] = Vector2(bottom, right);
  corners[3] = Vector2(bottom, left);
}

// Drops the images of the channel and its mask, which are made again when next needed. The flag is
// passed on to the filters' list and also decides whether the medium is loaded at once; the mask's
// tracks get 0.
void Channel::ResizeFrames(bool reload) {
  FreePixels();
  BaseMedia* media = GetMedia();
  if (media != nullptr) media->ResizeFrame();
  if (GetFilterList() != nullptr) GetFilterList()->ResizeFrames(reload ? 1 : 0);
  mMask->ReleaseImage();
  if (mMask->GetTrackList() != nullptr) mMask->GetTrackList()->ResizeFrames(0);
  if (reload && media != nullptr) media->Load(false);
}

// ---- Record ----

Stream& operator<<(Stream& s, const Channel& channel) {
  // The order of the fields is the one operator>> follows for version 9, so a change here needs a
  // matching change there.
  s << Channel::kVersion << channel.mFaceFlip;
  channel.mMediaNode.Write(s);
  if (EffectTrackList* list = channel.GetFilterList())
    s << *list;
  else
    s << int16_t(2) << int16_t(0) << int16_t(0);
  channel.RenderTreeNode::Write(s);
  return s << *channel.mMask;
}

void Channel::ReadLegacyMedia(Stream& s, uint8_t kind, int32_t start, int32_t head, UseAlpha key) {
  const int16_t v = s.GetCurrentVersion();
  // The kinds of records below version 7 in the numbering of version 7.
  static const uint8_t kOldKinds[] = {3, 4, 1, 0, 2};
  // For example, kind 2 in a version 5 record becomes type 1; from version 7 on, or from kind 5
  // up, the kind is taken as it is.
  const uint8_t type = v < 7 && kind < 5 ? kOldKinds[kind] : kind;
  std::unique_ptr<BaseMedia> media;
  if (type == kMovieFileMedia || type == kPictureFileMedia) {
    FileDescriptor file;
    s >> file;
    if (type == kMovieFileMedia)
      media.reset(new MovieFileMedia(GetContext(), file, start, head));
    else
      media.reset(new FileBasedMedia(GetContext(), file));
  } else if (type == kSolidColorMedia) {
    int32_t unused = 0;
    // Version 3 has one more 32-bit value here, which must be consumed or the colour would be read
    // from the wrong place.
    if (v == 3) s >> unused;
    Pix32Base colour = Pix32::Black;
    s >> colour;
    // The stored alpha is overridden, since GetUseAlpha takes a colour with alpha 0 as
    // transparent.
    colour.alpha = 255;
    media.reset(new SolidColorMedia(GetContext(), colour));
  } else {
    int32_t unused = 0;
    if (v == 3) s >> unused;
    media.reset(BaseMedia::Create(GetContext(), type, kMakeOpaque));
  }
  media->SetKeyType(key);
  mMediaNode.SetMedia(media.release());
}

Stream& operator>>(Stream& s, Channel& channel) {
  VersionSetter version(s, Channel::kVersion);
  if (!version.Validate(&channel)) return s;
  const int16_t v = s.GetCurrentVersion();
  if (v <= 8) {
    int16_t unused = 0;
    s >> unused >> unused;
  }
  UseAlpha key = kMakeOpaque;
  if (v <= 5) {
    s >> key;
  } else if (v <= 7) {
    uint8_t a = 0, b = 0;
    s >> a >> b;
    // A first byte of 0 means opaque whatever the second holds; 1 and 0 keep the alpha, and other
    // pairs, such as 1 and 1, invert it.
    key = a == 0 ? kMakeOpaque : (a == 1 && b == 0 ? kKeepAlpha : kInvertAlpha);
  }
  if (v == 7 || v == 8) {
    uint8_t shown = 1;
    s >> shown;
    const uint16_t state = channel.GetNodeState();
    channel.SetNodeState(shown != 0 ? uint16_t(state | kNodeOn) : uint16_t(state & ~kNodeOn));
  }
  if (v >= 7) s >> channel.mFaceFlip;
  uint8_t kind = 0;
  int32_t start = 0, head = 0;
  // Up to version 7 these values come ahead of the medium's own data, so they wait in locals until
  // ReadLegacyMedia is called.
  if (v <= 7) {
    s >> kind;
    if (v >= 2) s >> start >> head;
  }
  if (v == 8) {
    // Version 8 stores the bare medium; version 9 stores the whole media node, with its state.
    BaseMedia* media = BaseMedia::CreateFrom(channel.GetContext(), s);
    if (media != nullptr) channel.mMediaNode.SetMedia(media);
  }
  if (v == 9) channel.mMediaNode.Read(s);
  if (v >= 7 && s.GetError() == noErr && channel.GetFilterList() != nullptr)
    channel.GetFilterList()->Read(s, v < 9);
  // Version 6 has a counted run of bytes here, read only to reach the medium's data behind it.
  if (v == 6) {
    uint8_t n = 0;
    s >> n;
    uint8_t skipped = 0;
    for (uint8_t i = 0; i < n && s.GetError() == noErr; ++i) s >> skipped;
  }
  if (v <= 7 && s.GetError() == noErr) channel.ReadLegacyMedia(s, kind, start, head, key);
  // Only version 9 carries the node state and the mask; older records leave the mask as the
  // channel already has it.
  if (v == 9 && s.GetError() == noErr) {
    channel.RenderTreeNode::Read(s);
    if (s.GetError() == noErr) s >> *channel.mMask;
  }
  return s;
}
