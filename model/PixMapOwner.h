// The base of everything that owns an image and a stack of filter tracks
// applied to it: the effect context, channels, mask channels, media and
// shapes. The image is held by value; the filter list renders into it in
// place. A filter slot finds the image it works on through its list's owner.
#pragma once

#include "ContextDependent.h"
#include "PixWorld.h"

class EffectTrackList;

class PixMapOwner : public ContextDependent {
 public:
  // Bound to the context, with an empty image and a new empty filter list of
  // the context (none when no memory can be had for it).
  explicit PixMapOwner(EffectContext* context);
  // Deletes the filter list, then the image.
  ~PixMapOwner() override;
  PixMapOwner(const PixMapOwner&) = delete;
  PixMapOwner& operator=(const PixMapOwner&) = delete;

  // Rebinds the owner, frees the image's pixels and replaces the filter list
  // by a new empty one of the new context.
  void SetContext(EffectContext* context, EditorHost* editorHost) override;
  // Runs the filter list on the image; nothing when the image has no pixels
  // or there is no list.
  virtual void ProcessFilters();
  // The image itself (not a copy).
  virtual PixWorld& GetPixMap();

  // Frees the image's pixels, except during set-up (previews keep them).
  void FreeMemory();
  // Replaces the filter list by a new empty one.
  void RemoveAllFilters();
  // Deletes the current filter list and takes ownership of the given one,
  // which may be null.
  void SetFilterList(EffectTrackList* list);
  EffectTrackList* GetFilterList() const { return mFilterList; }

 protected:
  // No links and no filter list until SetContext.
  PixMapOwner() : mFilterList(nullptr) {}

  // Frees the image's pixels (a world the image only viewed is forgotten).
  void FreePixels() { mPixMap = PixWorld(); }

  PixWorld mPixMap;

 private:
  // A new empty filter list of this owner's context, or null when no memory
  // can be had for it.
  EffectTrackList* MakeEmptyList();

  EffectTrackList* mFilterList;
};
