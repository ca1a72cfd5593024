// An owned Win32 region: made empty, from a rectangle or as a copy, or taken
// over from its creator; disposed of with the object unless released.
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
