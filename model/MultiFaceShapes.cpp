/*
 * Draws the solid shapes, whose faces take their images from one shared channel or from separate
 * ones, as mOneChannel says. SphereShape and CylinderShape go through ProcessSurface: they tell it
 * whether the surface is open, and it calls back their DrawSurface with the images, the face mode
 * and the target. The cube and the page turn run sequences of their own. PreparePixMap has to come
 * before the test of mPixMap for pixels, since that test decides whether the mask goes to the
 * renderer or waits for the final composite.
 */
#include "MultiFaceShapes.h"

#include "BaseMedia.h"
#include "Channel.h"
#include "Cube.h"
#include "CylinderRenderer.h"
#include "FullOpacityFrame.h"
#include "Host.h"
#include "KeyFrameList.h"
#include "LString.h"
#include "PageTurn.h"
#include "RenderTreeNode.h"
#include "SphereRenderer.h"

namespace {

const uint32_t kOpacity = 3;
const uint32_t kOutsideOpacity = 45;
const uint32_t kTiltX = 7;
const uint32_t kCurl = 98;
const uint32_t kSphereAmount = 103;

bool IsOn(const Channel* channel) { return channel != nullptr && (channel->GetNodeState() & kNodeOn) != 0; }

// The face names of each face's own channel.
constexpr int16_t kPageFaceNames = 530;
constexpr int16_t kSurfaceFaceNames = 540;
constexpr int16_t kCubeFaceNames = 550;

}  // namespace

// ---- CubeShape ----

CubeShape::CubeShape(EffectContext* context, Stream* stream, EffectTrack* track) : BaseShape(context, stream, track) {
  // Only a new cube is set to separate channels; one read from a stream keeps the setting the base
  // constructor left.
  if (stream == nullptr) mOneChannel = 0;
}

// The cube draws its faces at the track's opacity; the own image then goes
// over the destination at full opacity, through the mask.
void CubeShape::Process() {
  Channel* first = GetChannel(1);
  if (first == nullptr) return;
  mMatrix.Identity();
  InitMatrix(mMatrix, true);
  PreparePixMap();
  const bool ownImage = mPixMap.HasPixels();
  // The mask goes to the renderer only when no own image will be composited later; giving it to
  // both would apply it twice.
  const PixWorld* matte = ownImage ? nullptr : GetMask();
  Cube cube(GetHost(), GetVideoFrame(), mMatrix, GetOptions(), GetDestPixMap());
  if (BaseMedia* media = first->GetMediaNode()->GetMedia()) media->Load(false);
  if (mOneChannel != 0) {
    // Channel 1 on every face, whether it is on or not.
    first->ProcessFilters();
    const UseAlpha useAlpha = first->GetUseAlpha();
    const FaceFlip faceFlip = first->GetFaceFlip();
    cube.DrawOneChannelCube(first->GetPixMap(), useAlpha, faceFlip, matte);
    first->FreeMemory();
  } else {
    // Entry n belongs to channel n + 1, so the swapped pair in the call below is channel 5 in
    // fourth place and channel 4 in fifth. A channel that is missing or off leaves its default
    // image here, and its null entry in channels keeps it out of the freeing loop.
    PixWorld images[6];
    UseAlpha alphas[6] = {};
    FaceFlip flips[6] = {};
    Channel* channels[6] = {};
    for (int16_t n = 0; n < 6; ++n) {
      Channel* channel = GetChannel(int16_t(n + 1));
      if (channel == nullptr) continue;
      channel->ProcessFilters();
      alphas[n] = channel->GetUseAlpha();
      flips[n] = channel->GetFaceFlip();
      if (IsOn(channel)) {
        channels[n] = channel;
        images[n] = channel->GetPixMap();
      }
    }
    // The renderer takes right before top: channel n shows on face n.
    cube.DrawMultiChannelCube(images[0], alphas[0], flips[0], images[1], alphas[1], flips[1], images[2], alphas[2],
                              flips[2], images[4], alphas[4], flips[4], images[3], alphas[3], flips[3], images[5],
                              alphas[5], flips[5], matte);
    // Freed only now, after the cube has been drawn from the channels' images.
    for (Channel* channel : channels)
      if (channel != nullptr) channel->FreeMemory();
  }
  if (ownImage) CompositeToDest(255);
}

void CubeShape::GetName(StringPtr name) const { C2PString("Cube", name); }

void CubeShape::GetFaceName(int16_t face, StringPtr name) const {
  if (mOneChannel != 0) {
    BaseShape::GetFaceName(face, name);
  } else {
    GetString(kCubeFaceNames, face, name, 255);
  }
}

// ---- The curved shapes and the page turn ----

void CurviShape::ProcessSurface(bool open) {
  Channel* first = GetChannel(1);
  // With one channel both names point to the same object, so the on test for the back is then the
  // test for the front.
  Channel* second = mOneChannel != 0 ? first : GetChannel(2);
  if (first == nullptr) return;
  MetaFrame& frame = GetVideoFrame();
  const bool translucent = !(frame.GetParam(kOpacity) == 100.0f && frame.GetParam(kOutsideOpacity) == 100.0f);
  const bool frontOn = IsOn(first);
  // The back is drawn only where it could show: through the front's alpha, through reduced
  // opacity, through an opening, or because the front is off. A closed surface at opacity 100 and
  // 100, with both channels on and no alpha use in the first, draws its outside only.
  const bool drawBack = IsOn(second) && (first->GetUseAlpha() != 0 || translucent || open || !frontOn);
  const bool drawFront = frontOn;
  if (!drawBack && !drawFront) return;
  const int32_t mode = drawFront && drawBack ? CylinderRenderer::kBothFaces
                       : drawBack            ? CylinderRenderer::kInsideOnly
                                             : CylinderRenderer::kOutsideOnly;
  PixWorld front, back;
  if (drawFront) {
    first->ProcessFilters();
    front = first->GetPixMap();
    // Leaving here, before PreparePixMap, means that a front without pixels draws nothing at all,
    // even if the back has an image.
    if (!front.HasPixels()) return;
    front.FlipImage(first->GetFaceFlip());
  }
  if (drawBack) {
    if (mOneChannel != 0) {
      // The front is always filled by now: with one channel, drawBack requires that channel to be
      // on, and then drawFront is set too. The copy is already filtered and flipped, so neither
      // step is repeated.
      back = front;
    } else {
      second->ProcessFilters();
      back = second->GetPixMap();
      if (!back.HasPixels()) return;
      back.FlipImage(second->GetFaceFlip());
    }
  }
  // The renderer is handed an image for both sides whatever the mode, so the side that is not
  // drawn borrows the other's.
  if (!drawFront) front = back;
  if (!drawBack) back = front;

  PreparePixMap();
  mMatrix.Identity();
  InitMatrix(mMatrix, false);
  // Into the own image every face goes at full strength and unmasked; the
  // track's opacity and mask apply once, when the image is laid over the
  // destination. Without an own image the renderer applies them itself.
  if (mPixMap.HasPixels()) {
    FullOpacityFrame opaque(frame);
    DrawSurface(opaque, mPixMap, mode, front, back, nullptr);
  } else {
    DrawSurface(frame, GetDestPixMap(), mode, front, back, GetMask());
  }
  first->FreeMemory();
  // With one channel second is first, which has just been freed, hence the test. A separate second
  // channel is freed even when its side was not drawn.
  if (mOneChannel == 0 && second != nullptr) second->FreeMemory();
  CompositeToDest();
}

// Takes the name from the given string list only when the faces have separate channels; the shared
// channel's name comes from the base class.
void CurviShape::GetFaceNameOf(int16_t list, int16_t face, StringPtr name) const {
  if (mOneChannel != 0) {
    BaseShape::GetFaceName(face, name);
  } else {
    GetString(list, face, name, 255);
  }
}

void CurviShape::GetFaceName(int16_t face, StringPtr name) const { GetFaceNameOf(kSurfaceFaceNames, face, name); }

void SphereShape::GetName(StringPtr name) const { C2PString("Sphere", name); }

// Any amount other than exactly 100 counts as open, which lets ProcessSurface draw the inside as
// well.
void SphereShape::Process() { ProcessSurface(GetVideoFrame().GetParam(kSphereAmount) != 100.0f); }

// The sphere renderer's modes are the surface's: 0 front (outside) only,
// 1 back (inside) only, 2 both.
static_assert(int32_t(SphereRenderer::kFrontOnly) == int32_t(CylinderRenderer::kOutsideOnly) &&
                  int32_t(SphereRenderer::kBackOnly) == int32_t(CylinderRenderer::kInsideOnly) &&
                  int32_t(SphereRenderer::kBothFaces) == int32_t(CylinderRenderer::kBothFaces),
              "the surface's face modes");

void SphereShape::DrawSurface(KeyFrame& frame, const PixWorld& target, int32_t faceMode, const PixWorld& front,
                              const PixWorld& back, const PixWorld* matte) {
  SphereRenderer renderer(GetHost(), frame, GetOptions(), target, mMatrix);
  renderer.faceMode = faceMode;
  // The channels' flips are not passed on, because ProcessSurface has already flipped the images
  // themselves.
  renderer.Draw(front, 1, 0, back, 1, 0, matte);
}

void CylinderShape::GetName(StringPtr name) const { C2PString("Cylinder", name); }

void CylinderShape::Process() {
  MetaFrame& frame = GetVideoFrame();
  // Closed only at tilt 0 and curl 100 together; tilt 0 with curl 80, for example, counts as open.
  ProcessSurface(frame.GetParam(kTiltX) != 0.0f || frame.GetParam(kCurl) != 100.0f);
}

void CylinderShape::DrawSurface(KeyFrame& frame, const PixWorld& target, int32_t faceMode, const PixWorld& front,
                                const PixWorld& back, const PixWorld* matte) {
  CylinderRenderer renderer(GetHost(), frame, GetOptions(), target, mMatrix);
  renderer.SetFaceMode(faceMode);
  renderer.DrawCylinder(front, 1, 0, back, 1, 0, matte);
}

void PageTurnShape::GetName(StringPtr name) const { C2PString("PageTurn", name); }

// The page turn, like the cube, draws its faces at the track's opacity and
// is laid over the destination at full opacity.
void PageTurnShape::Process() {
  Channel* first = GetChannel(1);
  Channel* second = mOneChannel != 0 ? first : GetChannel(2);
  // One face being on is enough to go ahead. With a single channel both tests look at the same
  // one.
  if (first == nullptr || (!IsOn(first) && !IsOn(second))) return;
  PreparePixMap();
  mMatrix.Identity();
  InitMatrix(mMatrix, false);
  const bool ownImage = mPixMap.HasPixels();
  const PixWorld* matte = ownImage ? nullptr : GetMask();
  PageTurnRenderer renderer(GetHost(), GetVideoFrame(), mMatrix, GetOptions(), GetDestPixMap());
  first->ProcessFilters();  // also when channel 1 is off
  const PixWorld front = first->GetPixMap();
  if (!front.HasPixels()) return;
  if (mOneChannel != 0) {
    // Unlike ProcessSurface, this leaves the images unflipped and hands each channel's flip and
    // alpha use to the renderer.
    renderer.DrawPageTurn(front, first->GetUseAlpha(), first->GetFaceFlip(), matte);
  } else {
    if (second == nullptr) return;
    second->ProcessFilters();
    const PixWorld back = second->GetPixMap();
    if (!back.HasPixels()) return;
    renderer.DrawPageTurn(front, first->GetUseAlpha(), first->GetFaceFlip(), back, second->GetUseAlpha(),
                          second->GetFaceFlip(), matte, true);
  }
  first->FreeMemory();
  // Second needs no null test here, as the two-channel branch has already returned without it.
  if (mOneChannel == 0) second->FreeMemory();
  if (ownImage) CompositeToDest(255);
}

void PageTurnShape::GetFaceName(int16_t face, StringPtr name) const { GetFaceNameOf(kPageFaceNames, face, name); }
