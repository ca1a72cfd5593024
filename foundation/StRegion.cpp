#include "StRegion.h"

#include "LException.h"
#include "Regions.h"
#include "XPort.h"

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

StRegionBuilder::StRegionBuilder(StRegion& region)
    : mRegion(region), mPort(WinGetPort()), mSavedMode(0) {
  HDC dc = mPort->GetDeviceContext();
  if (dc == nullptr) throw LException(err_NilPointer);
  // In the advanced mode a rectangle's path takes in its right and bottom
  // edges, so that the region it fills is the rectangle itself.
  mSavedMode = SetGraphicsMode(dc, GM_ADVANCED);
  if (!BeginPath(dc)) {
    DWORD error = GetLastError();
    if (mSavedMode != 0) SetGraphicsMode(dc, mSavedMode);
    throw LException(error != 0 ? int32_t(error) : int32_t(err_AssertFailed));
  }
}

StRegionBuilder::~StRegionBuilder() {
  HDC dc = mPort->GetDeviceContext();
  HRGN shape = nullptr;
  if (dc != nullptr && EndPath(dc)) {
    shape = PathToRegion(dc);
    // The path is kept in device coordinates: back to the port's own.
    POINT origin{0, 0};
    LPtoDP(dc, &origin, 1);
    if (shape != nullptr) OffsetRgn(shape, -origin.x, -origin.y);
  }
  if (dc != nullptr && mSavedMode != 0) SetGraphicsMode(dc, mSavedMode);
  try {
    mRegion.Adopt(shape);  // a new empty region for none
  } catch (...) {
    // No room for even an empty region: the region keeps its old shape.
  }
}
