/*
 * Supplies the names of the multi-face shapes and of their faces, and the channel default of a new
 * cube. A face name comes from BaseShape while mOneChannel is set, otherwise from the string list
 * that belongs to the shape.
 */
#include "MultiFaceShapes.h"

#include "LString.h"

namespace {

// The face names of each face's own channel.
constexpr int16_t kPageFaceNames = 530;
constexpr int16_t kSurfaceFaceNames = 540;
constexpr int16_t kCubeFaceNames = 550;

}  // namespace

// ---- CubeShape ----

CubeShape::CubeShape(EffectContext* context, Stream* stream, EffectTrack* track) : BaseShape(context, stream, track) {
  // Applies to a new cube alone; one built from a stream keeps the flag that the base constructor
  // left.
  if (stream == nullptr) mOneChannel = 0;
}

void CubeShape::Process() {}

void CubeShape::GetName(StringPtr name) const { C2PString("Cube", name); }

void CubeShape::GetFaceName(int16_t face, StringPtr name) const {
  if (mOneChannel != 0) {
    BaseShape::GetFaceName(face, name);
  } else {
    GetString(kCubeFaceNames, face, name, 255);
  }
}

// ---- The curved shapes and the page turn ----

void CurviShape::Process() {}

// The list is a parameter so that the page turn can share this flag test while using its own
// names.
void CurviShape::GetFaceNameOf(int16_t list, int16_t face, StringPtr name) const {
  if (mOneChannel != 0) {
    BaseShape::GetFaceName(face, name);
  } else {
    GetString(list, face, name, 255);
  }
}

// The sphere and the cylinder both inherit this list.
void CurviShape::GetFaceName(int16_t face, StringPtr name) const { GetFaceNameOf(kSurfaceFaceNames, face, name); }

void SphereShape::GetName(StringPtr name) const { C2PString("Sphere", name); }

void CylinderShape::GetName(StringPtr name) const { C2PString("Cylinder", name); }

void PageTurnShape::GetName(StringPtr name) const { C2PString("PageTurn", name); }

void PageTurnShape::GetFaceName(int16_t face, StringPtr name) const { GetFaceNameOf(kPageFaceNames, face, name); }
