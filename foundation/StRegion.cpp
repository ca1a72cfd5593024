#include "StRegion.h"

#include "LException.h"
#include "Regions.h"

namespace {
HRGN MakeRegion() { return ThrowIfNil(NewRgn()); }
}  // namespace

StRegion::StRegion() : mRegion(MakeRegion()), mOwner(true) {}

StRegion::StRegion(const Rect& r) : mRegion(MakeRegion()), mOwner(true) {
  RectRgn(mRegion, &r);
}

StRegion::StRegion(int16_t left, int16_t top, int16_t right, int16_t bottom)
    : mRegion(MakeRegion()), mOwner(true) {
  MacSetRectRgn(mRegion, left, top, right, bottom);
}

StRegion::StRegion(HRGN region, bool makeCopy) : mRegion(region), mOwner(true) {
  if (makeCopy || region == nullptr) {
    mRegion = MakeRegion();
    if (region != nullptr) MacCopyRgn(region, mRegion);
  }
}

StRegion::StRegion(const StRegion& other) : mRegion(MakeRegion()), mOwner(true) {
  if (other.mRegion != nullptr) MacCopyRgn(other.mRegion, mRegion);
}

StRegion::~StRegion() {
  if (mOwner && mRegion != nullptr) DisposeRgn(mRegion);
}

HRGN StRegion::Release() {
  mOwner = false;
  return mRegion;
}

void StRegion::Adopt(HRGN region) {
  if (region == mRegion && region != nullptr) {
    mOwner = true;
    return;
  }
  if (region == nullptr) region = MakeRegion();
  if (mOwner && mRegion != nullptr) DisposeRgn(mRegion);
  mRegion = region;
  mOwner = true;
}
