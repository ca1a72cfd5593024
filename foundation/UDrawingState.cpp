/*
 * Each guard reads a part of the drawing state in its constructor and writes it back in its
 * destructor, so nested guards unwind in reverse order. Colours, pen and clip belong to whichever
 * port is current at that moment, while the update region guard keeps its own port. Restores of
 * colours, pen and clip go through one helper that turns exceptions into reports.
 */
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

namespace {
// Call sites of the reports of a restore that failed.
constexpr int kLineColorState = 32;
constexpr int kLineColorPenState = 51;
constexpr int kLineClipRgnState = 82;

// Restoring runs in destructors, which must never throw: a restore that fails
// (the port went away meanwhile, say) is reported and the scope ends anyway.
template <typename F>
void RestoreOrReport(int line, F restore) {
  try {
    restore();
  } catch (const LException& e) {
    PostAPIErrorMessage(uint32_t(e.GetErrorCode()), "UDrawingState", line);
  } catch (...) {
    PostAPIErrorMessage(uint32_t(err_AssertFailed), "UDrawingState", line);
  }
}
}  // namespace

StGrafPortSaver::StGrafPortSaver() { GetPort(&mSavedPort); }

StGrafPortSaver::~StGrafPortSaver() { MacSetPort(mSavedPort); }

StColorState::StColorState() : mForeColor(Color_Black), mBackColor(Color_White) { Save(); }

StColorState::~StColorState() {
  RestoreOrReport(kLineColorState, [this] { StColorState::Restore(); });
}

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

// The base constructor has already saved the colours, so only the pen is read here.
StColorPenState::StColorPenState() : mPen{PS_SOLID, {0, 0}, 0} { ::GetPenState(&mPen); }

StColorPenState::~StColorPenState() {
  // Only the pen is put back here; the base destructor then restores the colours under its own
  // report, so a failing pen restore does not keep them from being restored.
  RestoreOrReport(kLineColorPenState, [this] { ::SetPenState(&mPen); });
}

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
  // Must come before the new clip is set, or the guard would save that one. A null region becomes
  // an empty rectangle because SetClip with null means no clip at all.
  Save();
  if (clip != nullptr) {
    ::SetClip(clip);
  } else {
    ::ClipRect(&Rect_0000);
  }
}

StClipRgnState::~StClipRgnState() {
  // Restores "no clip" when none was set, never an empty clip.
  RestoreOrReport(kLineClipRgnState, [this] { ::SetClip(mHadClip ? mSavedClip.Get() : nullptr); });
}

void StClipRgnState::Save() { mHadClip = ::GetClip(mSavedClip); }

void StClipRgnState::ClipToIntersection(HRGN region) {
  StRegion clip(region, true);
  // Intersects with the clip saved at construction, not the present one, so a second call replaces
  // the first instead of narrowing it further.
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
  // Release hands the empty region over to the port; the one it had is now held by this guard
  // until Restore.
  mSavedRgn = mPort->SwapUpdateRgn(empty.Release());
}

StVisRgn::~StVisRgn() {
  HRGN temporary = Restore();
  if (temporary != nullptr) DeleteObject(temporary);
}

HRGN StVisRgn::Restore() {
  if (mPort == nullptr || mSavedRgn == nullptr) return nullptr;
  Point origin = mPort->GetOrigin();
  // The region follows the origin: saved at h 10 and restored at h 25, it moves by 15.
  MacOffsetRgn(mSavedRgn, int16_t(origin.h - mSavedOrigin.h), int16_t(origin.v - mSavedOrigin.v));
  HRGN temporary = mPort->SwapUpdateRgn(mSavedRgn);
  // Clearing this makes a second Restore, or the destructor after an explicit one, answer null and
  // leave the port alone.
  mSavedRgn = nullptr;
  return temporary;
}
