// The shapes that show more than one face: the cube (six faces), the sphere
// and the cylinder (the outside and the inside of the surface) and the page
// turn (the front and the back of the page). With the one-channel flag set
// every face shows channel 1; with it clear each face has a channel of its
// own, in the order the face names give.
//
// They read and write their records in full. Their drawing is not wired to
// their renderers yet: until it is, Process draws nothing.
#pragma once

#include <cstdint>

#include "BaseShape.h"

class CubeShape : public BaseShape {
 public:
  // A new cube (no stream) gives each face a channel of its own.
  CubeShape(EffectContext* context, Stream* stream, EffectTrack* track);

  // Draws nothing yet.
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
  // Draws nothing yet.
  void Process() override;
  // Outside, Inside.
  void GetFaceName(int16_t face, StringPtr name) const override;
  int16_t GetFaceCount() const override { return mOneChannel != 0 ? 1 : 2; }
  bool SupportsMultiChannel() const override { return true; }

 protected:
  CurviShape(EffectContext* context, Stream* stream, EffectTrack* track) : BaseShape(context, stream, track) {}
  // The name of face f of the list when each face has a channel of its own.
  void GetFaceNameOf(int16_t list, int16_t face, StringPtr name) const;
};

class SphereShape : public CurviShape {
 public:
  SphereShape(EffectContext* context, Stream* stream, EffectTrack* track) : CurviShape(context, stream, track) {}
  int16_t GetTabSetID() const override { return 2200; }
  void GetName(StringPtr name) const override;
  int16_t GetId() const override { return kSphereShape; }
  int16_t GetFaceMenuId() const override { return mOneChannel != 0 ? 1122 : 1120; }
};

class CylinderShape : public CurviShape {
 public:
  CylinderShape(EffectContext* context, Stream* stream, EffectTrack* track) : CurviShape(context, stream, track) {}
  int16_t GetTabSetID() const override { return 2300; }
  void GetName(StringPtr name) const override;
  int16_t GetId() const override { return kCylinderShape; }
  int16_t GetFaceMenuId() const override { return mOneChannel != 0 ? 1122 : 1120; }
};

class PageTurnShape : public CurviShape {
 public:
  PageTurnShape(EffectContext* context, Stream* stream, EffectTrack* track) : CurviShape(context, stream, track) {}
  int16_t GetTabSetID() const override { return 2400; }
  void GetName(StringPtr name) const override;
  int16_t GetId() const override { return kPageTurnShape; }
  int16_t GetFaceMenuId() const override { return mOneChannel != 0 ? 1122 : 1119; }
  // Front, Back.
  void GetFaceName(int16_t face, StringPtr name) const override;
};
