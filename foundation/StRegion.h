// An owned Win32 region: made empty, from a rectangle or as a copy, or taken
// over from its creator; disposed of with the object unless released. And a
// region recorded from what is drawn on the current port.
#pragma once

#include "MacTypes.h"

class StRegion {
 public:
  // Every constructor that makes a region throws 'nilP' when none can be made.
  StRegion();
  explicit StRegion(const Rect& r);
  StRegion(int16_t left, int16_t top, int16_t right, int16_t bottom);
  // With makeCopy (or a null region) a new region, a copy of the given one
  // when there is one; otherwise the given region itself is taken over.
  StRegion(HRGN region, bool makeCopy);
  StRegion(const StRegion& other);
  ~StRegion();
  StRegion& operator=(const StRegion&) = delete;

  // Gives the region to the caller, who then owns it.
  HRGN Release();
  // Takes the region over (a null one is replaced by a new empty region),
  // disposing of the one held before.
  void Adopt(HRGN region);

  HRGN Get() const { return mRegion; }
  operator HRGN() const { return mRegion; }

 private:
  HRGN mRegion;
  bool mOwner;
};

class XPort;

// Records the shapes framed on the current port between its construction
// and its end (through the port's path) and makes them the shape of the
// given region, in the port's local coordinates: a framed rectangle becomes a
// region of exactly that rectangle.
class StRegionBuilder {
 public:
  // Throws 'nilP' without a current port, and the system's error code when
  // the recording cannot begin.
  explicit StRegionBuilder(StRegion& region);
  // The region gets the recorded shape; it is empty when nothing closed was
  // recorded.
  ~StRegionBuilder();
  StRegionBuilder(const StRegionBuilder&) = delete;
  StRegionBuilder& operator=(const StRegionBuilder&) = delete;

 private:
  StRegion& mRegion;
  XPort* mPort;
  int mSavedMode;  // the context's graphics mode before the recording
};
