// The shapes that show more than one face: the cube (six faces), the sphere
// and the cylinder (the outside and the inside of the surface) and the page
// turn (the front and the back of the page). With the one-channel flag set
// every face shows channel 1; with it clear each face has a channel of its
// own, in the order the face names give.
//
// Each draws its faces through its renderer into the shape's own image and
// lays that over the track's destination.
#pragma once

#include <cstdint>

#include "BaseShape.h"

class KeyFrame;
class PixWorld;

class CubeShape : public BaseShape {
 public:
  // A new cube (no stream) gives each face a channel of its own.
  CubeShape(EffectContext* context, Stream* stream, EffectTrack* track);

  // Channel 1 on every face (one-channel flag set, whether channel 1 is on
  // or not), else channel n on face n; faces whose channel is off get no
  // image.
  void Process() override;
  int16_t GetTabSetID() const override { return 2100; }
  void GetName(StringPtr name) const override;
  int16_t GetId() const override { return kCubeShape; }
  int16_t GetFaceMenuId() const override { return mOneChannel != 0 ? 1122 : 1121; }
  // Front, Back, Left, Top, Right, Bottom.
  void GetFaceName(int16_t face, StringPtr name) const override;
  int16_t GetFaceCount() const override { return mOneChannel != 0 ? 1 : 6; }
  bool SupportsMultiChannel() const override { return true; }
};

// The shapes of two faces: outside and inside.
class CurviShape : public BaseShape {
 public:
  // Outside, Inside.
  void GetFaceName(int16_t face, StringPtr name) const override;
  int16_t GetFaceCount() const override { return mOneChannel != 0 ? 1 : 2; }
  bool SupportsMultiChannel() const override { return true; }

 protected:
  CurviShape(EffectContext* context, Stream* stream, EffectTrack* track) : BaseShape(context, stream, track) {}
  // The name of face f of the list when each face has a channel of its own.
  void GetFaceNameOf(int16_t list, int16_t face, StringPtr name) const;

  // The sphere's and the cylinder's drawing. The outside shows channel 1
  // when it is on; the inside shows the back channel (channel 1 with the
  // one-channel flag, else channel 2) when it is on and can be seen: channel
  // 1 keeps its alpha, the shape is translucent (parameter 3 or 45 below
  // 100), open, or channel 1 is off. Face images are mirrored in place by
  // their flips. A face image without pixels ends the call before the own
  // image is cleared.
  void ProcessSurface(bool open);
  // Draws the faces (mode 0 outside only, 1 inside only, 2 both) into the
  // target through the matte.
  virtual void DrawSurface(KeyFrame& frame, const PixWorld& target, int32_t faceMode, const PixWorld& front,
                           const PixWorld& back, const PixWorld* matte) {}
};

class SphereShape : public CurviShape {
 public:
  SphereShape(EffectContext* context, Stream* stream, EffectTrack* track) : CurviShape(context, stream, track) {}
  // Open when less than a whole sphere (parameter 103 below 100).
  void Process() override;
  int16_t GetTabSetID() const override { return 2200; }
  void GetName(StringPtr name) const override;
  int16_t GetId() const override { return kSphereShape; }
  int16_t GetFaceMenuId() const override { return mOneChannel != 0 ? 1122 : 1120; }

 protected:
  void DrawSurface(KeyFrame& frame, const PixWorld& target, int32_t faceMode, const PixWorld& front,
                   const PixWorld& back, const PixWorld* matte) override;
};

class CylinderShape : public CurviShape {
 public:
  CylinderShape(EffectContext* context, Stream* stream, EffectTrack* track) : CurviShape(context, stream, track) {}
  // Open when tilted about X (parameter 7) or not fully curled (98).
  void Process() override;
  int16_t GetTabSetID() const override { return 2300; }
  void GetName(StringPtr name) const override;
  int16_t GetId() const override { return kCylinderShape; }
  int16_t GetFaceMenuId() const override { return mOneChannel != 0 ? 1122 : 1120; }

 protected:
  void DrawSurface(KeyFrame& frame, const PixWorld& target, int32_t faceMode, const PixWorld& front,
                   const PixWorld& back, const PixWorld* matte) override;
};

class PageTurnShape : public CurviShape {
 public:
  PageTurnShape(EffectContext* context, Stream* stream, EffectTrack* track) : CurviShape(context, stream, track) {}
  // One-sided (channel 1 on both sides) with the one-channel flag, else
  // channel 1 in front and channel 2 behind. Nothing when neither is on.
  void Process() override;
  int16_t GetTabSetID() const override { return 2400; }
  void GetName(StringPtr name) const override;
  int16_t GetId() const override { return kPageTurnShape; }
  int16_t GetFaceMenuId() const override { return mOneChannel != 0 ? 1122 : 1119; }
  // Front, Back.
  void GetFaceName(int16_t face, StringPtr name) const override;
};
