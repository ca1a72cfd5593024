// Scope guards that save parts of the current port's drawing state and give
// them back when the scope ends, also when an exception passes.
#pragma once

#include "MacTypes.h"
#include "StRegion.h"
#include "XPort.h"

extern const RGBColor Color_Black;
extern const RGBColor Color_White;
extern const Rect Rect_0000;

class UQDGlobals {
 public:
  // The drawing globals record; set once the set-up application starts.
  static QDGlobals* sQDGlobals;
  // The current port, null when there is none.
  static XPort* GetCurrentPort();
};

class StGrafPortSaver {
 public:
  StGrafPortSaver();
  ~StGrafPortSaver();
  StGrafPortSaver(const StGrafPortSaver&) = delete;
  StGrafPortSaver& operator=(const StGrafPortSaver&) = delete;

 private:
  XPort* mSavedPort;
};

class StColorState {
 public:
  StColorState();
  ~StColorState();
  StColorState(const StColorState&) = delete;
  StColorState& operator=(const StColorState&) = delete;

  void Save();
  void Restore();
  // Black on white.
  static void Normalize();

 private:
  RGBColor mForeColor;
  RGBColor mBackColor;
};

class StColorPenState : public StColorState {
 public:
  StColorPenState();
  ~StColorPenState();

  void Save();
  void Restore();
  // Black on white and the normal pen.
  static void Normalize();
  // The pen pattern of the globals' grey slot.
  static void SetGrayPattern();

 private:
  LOGPEN mPen;
};

// Text settings are not saved on this platform.
class StTextState {
 public:
  StTextState() {}
  ~StTextState() {}
  void Save() {}
  void Restore() {}
  static void Normalize() {}
};

class StClipRgnState {
 public:
  StClipRgnState();
  // Saves, then clips to the region; a null region clips everything away.
  explicit StClipRgnState(HRGN clip);
  ~StClipRgnState();
  StClipRgnState(const StClipRgnState&) = delete;
  StClipRgnState& operator=(const StClipRgnState&) = delete;

  // Clip = the saved clip intersected with the region (or the rectangle); the
  // region alone when no clip was set.
  void ClipToIntersection(HRGN region);
  void ClipToIntersection(const Rect& r);

 private:
  void Save();

  StRegion mSavedClip;
  bool mHadClip;
};

// Gives a port an empty update region for the scope, so that nothing draws,
// and puts the saved one back afterwards.
class StVisRgn {
 public:
  explicit StVisRgn(XPort* port);
  ~StVisRgn();
  StVisRgn(const StVisRgn&) = delete;
  StVisRgn& operator=(const StVisRgn&) = delete;

  // Puts the saved region back, moved as far as the port's origin moved
  // meanwhile, and answers the temporary one (the caller disposes of it);
  // null when nothing is saved.
  HRGN Restore();

 private:
  XPort* mPort;
  HRGN mSavedRgn;
  Point mSavedOrigin;
};
