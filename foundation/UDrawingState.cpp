#include "UDrawingState.h"

#include "LException.h"
#include "Regions.h"

const RGBColor Color_Black = {0, 0, 0};
const RGBColor Color_White = {0xFFFF, 0xFFFF, 0xFFFF};
const Rect Rect_0000 = {0, 0, 0, 0};

QDGlobals* UQDGlobals::sQDGlobals = nullptr;

XPort* UQDGlobals::GetCurrentPort() {
  XPort* port = nullptr;
  GetPort(&port);
  return port;
}

// Restoring runs in destructors, which must never throw: a port that went away
// meanwhile leaves nothing to restore.
#define VKX_RESTORE_QUIETLY(statement) \
  try {                                \
    statement;                         \
  } catch (...) {                      \
  }

StGrafPortSaver::StGrafPortSaver() { GetPort(&mSavedPort); }

StGrafPortSaver::~StGrafPortSaver() { MacSetPort(mSavedPort); }

StColorState::StColorState() : mForeColor(Color_Black), mBackColor(Color_White) { Save(); }

StColorState::~StColorState() { VKX_RESTORE_QUIETLY(Restore()); }

void StColorState::Save() {
  ::GetForeColor(&mForeColor);
  ::GetBackColor(&mBackColor);
}

void StColorState::Restore() {
  ::RGBForeColor(&mForeColor);
  ::RGBBackColor(&mBackColor);
}

void StColorState::Normalize() {
  ::RGBForeColor(&Color_Black);
  ::RGBBackColor(&Color_White);
}

StColorPenState::StColorPenState() : mPen{PS_SOLID, {0, 0}, 0} { ::GetPenState(&mPen); }

StColorPenState::~StColorPenState() { VKX_RESTORE_QUIETLY(::SetPenState(&mPen)); }

void StColorPenState::Save() {
  StColorState::Save();
  ::GetPenState(&mPen);
}

void StColorPenState::Restore() {
  ::SetPenState(&mPen);
  StColorState::Restore();
}

void StColorPenState::Normalize() {
  StColorState::Normalize();
  ::PenNormal();
}

void StColorPenState::SetGrayPattern() { ::PenPat(&qd.gray); }

StClipRgnState::StClipRgnState() : mHadClip(false) { Save(); }

StClipRgnState::StClipRgnState(HRGN clip) : mHadClip(false) {
  Save();
  if (clip != nullptr) {
    ::SetClip(clip);
  } else {
    ::ClipRect(&Rect_0000);
  }
}

StClipRgnState::~StClipRgnState() {
  // Restores "no clip" when none was set, never an empty clip.
  VKX_RESTORE_QUIETLY(::SetClip(mHadClip ? mSavedClip.Get() : nullptr));
}

void StClipRgnState::Save() { mHadClip = ::GetClip(mSavedClip); }

void StClipRgnState::ClipToIntersection(HRGN region) {
  StRegion clip(region, true);
  if (mHadClip) SectRgn(mSavedClip, clip, clip);
  ::SetClip(clip);
}

void StClipRgnState::ClipToIntersection(const Rect& r) {
  StRegion region(r);
  ClipToIntersection(region);
}

StVisRgn::StVisRgn(XPort* port) : mPort(port), mSavedRgn(nullptr), mSavedOrigin{0, 0} {
  if (mPort == nullptr) return;
  StRegion empty;
  mSavedOrigin = mPort->GetOrigin();
  mSavedRgn = mPort->SwapUpdateRgn(empty.Release());
}

StVisRgn::~StVisRgn() {
  HRGN temporary = Restore();
  if (temporary != nullptr) DeleteObject(temporary);
}

HRGN StVisRgn::Restore() {
  if (mPort == nullptr || mSavedRgn == nullptr) return nullptr;
  Point origin = mPort->GetOrigin();
  MacOffsetRgn(mSavedRgn, int16_t(origin.h - mSavedOrigin.h), int16_t(origin.v - mSavedOrigin.v));
  HRGN temporary = mPort->SwapUpdateRgn(mSavedRgn);
  mSavedRgn = nullptr;
  return temporary;
}
