/*
 * Builds shapes by type, moves their record in and out of a stream, and carries a shape's picture
 * from its own image to the track's destination. On that road PreparePixMap sizes and clears the
 * image, faces are drawn into whatever GetDestPixMap answers, and CompositeToDest filters the
 * result and lays it down. If the image has no pixels, GetDestPixMap falls back to the track's
 * destination and CompositeToDest does nothing. The owning track supplies mask and parameters and
 * is not deleted here.
 */
#include "BaseShape.h"

#include <new>

#include "BaseShapeRenderer.h"
#include "Channel.h"
#include "EffectTrack.h"
#include "EffectTrackList.h"
#include "FlatShape.h"
#include "Host.h"
#include "KeyFrameList.h"
#include "LException.h"
#include "LString.h"
#include "MultiFaceShapes.h"
#include "PixWorldMP.h"
#include "RenderServices.h"
#include "RenderTreeNode.h"
#include "SettingsStream.h"

namespace {

// The list of face names: item 1 names a shape's single face.
constexpr int16_t kFaceNames = 520;
constexpr int16_t kSingleFace = 1;

constexpr uint32_t kOpacity = 3;

bool SameBox(ShortRect a, ShortRect b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

// Running out of memory, whether reported by new or as an LException with memFullErr, ends in
// null; any other LException goes on to the caller.
template <class Kind>
BaseShape* Make(EffectContext* context, EffectTrack* track, Stream* stream) {
  try {
    return new Kind(context, stream, track);
  } catch (const std::bad_alloc&) {
  } catch (const LException& e) {
    if (e.GetErrorCode() != memFullErr) throw;
  }
  return nullptr;
}

}  // namespace

BaseShape::Maker BaseShape::sMaker = nullptr;

BaseShape* BaseShape::Construct(EffectContext* context, uint8_t shapeType, EffectTrack* track, Stream* stream) {
  if (sMaker != nullptr) return sMaker(context, shapeType, track, stream);
  switch (shapeType) {
    case kFlatShape:
    case kOldFlatShape:
      return Make<FlatShape>(context, track, stream);
    case kCubeShape:
      return Make<CubeShape>(context, track, stream);
    case kSphereShape:
      return Make<SphereShape>(context, track, stream);
    case kCylinderShape:
      return Make<CylinderShape>(context, track, stream);
    case kPageTurnShape:
      return Make<PageTurnShape>(context, track, stream);
    case kTextShape:
      return Make<TextShape>(context, track, stream);
    case kFlat2DShape:
      return Make<Flat2DShape>(context, track, stream);
    case kContainer3DShape:
      return Make<Container3DShape>(context, track, stream);
    default:
      return nullptr;
  }
}

BaseShape::BaseShape(EffectContext* context, Stream* stream, EffectTrack* track)
    : TrackAction(stream, track),
      PixMapOwner(context),
      mReserved1(0),
      mOneChannel(1),
      mOwnerTrack(track),
      mReserved2(0),
      mReserved3(0),
      mMatrix(GetHost()) {
  // The track writes the shape's filter slots: a shape always has a list.
  if (GetFilterList() == nullptr) throw LException(memFullErr);
  // Only the shape part is read, because the action constructor has already been given the stream.
  // The filter list must exist by now, since ReadShape reads into it unchecked.
  if (stream != nullptr) ReadShape(*stream);
}

BaseShape::~BaseShape() = default;

// ---- Records ----

Stream& BaseShape::Read(Stream& s) {
  TrackAction::Read(s);
  ReadShape(s);
  return s;
}

Stream& BaseShape::Write(Stream& s) const {
  TrackAction::Write(s);
  WriteShape(s);
  return s;
}

// Fields missing from an older record keep their present values: a version 1 record gives three
// reserved bytes and leaves the one-channel flag and the filter slots as they were. The byte order
// must stay that of WriteShape.
void BaseShape::ReadShape(Stream& s) {
  if (s.GetError() != noErr) return;
  VersionSetter version(s, kVersion);
  if (!version.Validate(this)) return;
  const int16_t v = s.GetCurrentVersion();
  s >> mReserved1 >> mReserved2 >> mReserved3;
  if (v >= 2) s >> mOneChannel;
  if (v >= 3 && s.GetError() == noErr) GetFilterList()->Read(s, false);
}

void BaseShape::WriteShape(Stream& s) const {
  s << kVersion << mReserved1 << mReserved2 << mReserved3 << mOneChannel;
  if (GetFilterList() != nullptr) {
    s << *GetFilterList();
  } else {
    // A version 3 reader expects a list record here, so an empty one stands in for missing slots;
    // without it the reader would take the following bytes as a list.
    EffectTrackList::WriteEmpty(s);
  }
}

// ---- The own image ----

void BaseShape::ProcessFilters() {
  if (mOwnerTrack == nullptr || GetFilterList() == nullptr) return;
  if ((mOwnerTrack->GetNodeState() & kNodeEffectsOn) != 0) GetFilterList()->Process();
}

PixWorld& BaseShape::GetPixMap() {
  const ShortRect frame = GetHost()->GetDestFrame().Box();
  if (!mPixMap.HasPixels() || !SameBox(mPixMap.Box(), frame)) {
    // Without its own image the shape draws straight into the frame, its
    // faces at the track's opacity one over another: the user is told.
    if (!mPixMap.Size(frame)) GetHost()->PostMemoryAlert();
    mPixMap.Cache();
  }
  return mPixMap;
}

void BaseShape::PreparePixMap() {
  PixWorld& image = GetPixMap();
  if (image.HasPixels()) image.Fill(image.Box(), Pix32(0, 0, 0, 0));
}

// Looks at the image without sizing it, so PreparePixMap has to run first; before that, with no
// image yet, the faces would land in the track's destination.
const PixWorld& BaseShape::GetDestPixMap() {
  if (mPixMap.HasPixels()) return mPixMap;
  return ThrowIfNil(mOwnerTrack)->GetDestPixMap();
}

void BaseShape::CompositeToDest() { CompositeToDest(OpacityOfPercent(GetVideoFrame().GetParam(kOpacity))); }

void BaseShape::CompositeToDest(uint16_t opacity) {
  PixWorld& image = GetPixMap();
  // With no own image the faces are already in the destination, so nothing is left to filter or
  // lay down.
  if (!image.HasPixels()) return;
  ProcessFilters();
  const PixWorld& dest = ThrowIfNil(mOwnerTrack)->GetDestPixMap();
  PixWorldCompositor(GetHost()).InLargeBands().Composite(image, dest, GetMask(), image.Box(), dest.Box(), opacity,
                                                         nullptr);
}

// ---- The track ----

Channel* BaseShape::GetChannel(int16_t n) const {
  return mOwnerTrack != nullptr ? mOwnerTrack->GetChannelList().GetChannel(n) : nullptr;
}

PixWorld* BaseShape::GetMask() const { return mOwnerTrack != nullptr ? mOwnerTrack->GetMaskWorld() : nullptr; }

MetaFrame& BaseShape::GetVideoFrame() const { return ThrowIfNil(mOwnerTrack)->GetVideoFrame(); }

// Posts the frame of the list holding the track, then passes the same matrix to the shape of the
// container around that list. The climb ends at a list without a parent track, a parent of another
// kind or a container without a shape.
void BaseShape::InitMatrix(Matrix4& matrix, bool centreOnDepth) {
  EffectTrackList* list = ThrowIfNil(ThrowIfNil(mOwnerTrack)->GetParentTrackList());
  matrix.PostGeometry(list->GetMetaFrame(), centreOnDepth ? 1 : 0);
  BaseTrack* parent = list->GetParentTrack();
  if (parent == nullptr || parent->GetTrackType() != kContainerTrackFlavor) return;
  if (BaseShape* shape = static_cast<EffectTrack*>(parent)->GetShape()) shape->InitMatrix(matrix, centreOnDepth);
}

// ---- What an editor shows ----

void BaseShape::ShowOff() {
  const ShortRect b = mMatrix.GetHost()->GetDestFrame().Box();
  const float w = float(b.right - b.left) * mMatrix.mPixelAspect;
  const float h = float(b.bottom - b.top) * mMatrix.mFieldScale;
  // The camera where a track's default placement puts it.
  mMatrix.Identity();
  mMatrix.mCameraX = mMatrix.GetDefFloat(40) * w;
  mMatrix.mCameraY = mMatrix.GetDefFloat(41) * h;
  mMatrix.mCameraDistance = mMatrix.GetDefFloat(42) * w;
  // Scale and rotation act about the origin, so the frame's centre is moved there and back. With w
  // = 720 the left edge goes from 0 to -360, -180, about -156 after the turn, and ends near 204,
  // before perspective.
  mMatrix.Translate(-w * 0.5f, -h * 0.5f, 0.0f);
  mMatrix.Scale(0.5f, 0.5f, 0.5f);
  mMatrix.RotateY(30.0f);
  mMatrix.Translate(w * 0.5f, h * 0.5f, 0.0f);
}

void BaseShape::MakeSample(const PixWorld& sample, Pix32 colour) {
  if (!sample.HasPixels()) return;
  sample.Fill(sample.Box(), Pix32(0, 0, 0, 0));
  ShowOff();
  DrawWireFrame(sample, colour);
}

void BaseShape::DrawWireFrame(const PixWorld& world, Pix32 colour) {
  Vector2 corners[4];
  if (GetControlPoints(corners, 4) != 4 || !world.HasPixels()) return;
  const ShortRect frame = mMatrix.GetHost()->GetDestFrame().Box();
  const int32_t fw = frame.right - frame.left, fh = frame.bottom - frame.top;
  if (fw <= 0 || fh <= 0) return;
  const float sh = float(world.Width()) / float(fw), sv = float(world.Height()) / float(fh);
  // Points are {row, column}, so v takes the vertical scale and h the horizontal. For a 720 by 480
  // frame and a 360 by 120 world, row 480, column 720 becomes row 120, column 360.
  for (Vector2& p : corners) p = Vector2(p.v * sv, p.h * sh);
  world.DrawQuad(corners, colour);
}

// The answer is 4 even when fewer points were written: with capacity 2 only the top two corners
// are stored.
int16_t BaseShape::GetControlPoints(Vector2* points, int16_t capacity) const {
  const ShortRect b = mMatrix.GetHost()->GetDestFrame().Box();
  const float w = float(b.right - b.left);
  const float h = float(b.bottom - b.top) * mMatrix.mFieldScale;
  Vector2 quad[4] = {Vector2(0.0f, 0.0f), Vector2(0.0f, w), Vector2(h, w), Vector2(h, 0.0f)};
  mMatrix.TransformPoly(quad);
  for (int16_t i = 0; i < capacity && i < 4; ++i) points[i] = quad[i];
  return 4;
}

// ---- Names ----

void BaseShape::GetName(StringPtr) const {}

void BaseShape::GetFaceName(int16_t, StringPtr name) const { GetString(kFaceNames, kSingleFace, name, 255); }
