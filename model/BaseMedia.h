// A medium: the source picture a channel shows (a host source clip, a solid
// colour, a picture file or a movie file), an image owner whose image holds
// the current picture. The effect context keeps every medium of the effect in
// one list chained through the media and owns them. What the effect context
// uses of it.
#pragma once

#include <cstdint>

#include "MediaTypes.h"
#include "PixMapOwner.h"

class BaseMedia : public PixMapOwner {
 public:
  ~BaseMedia() override;
  BaseMedia(const BaseMedia&) = delete;
  BaseMedia& operator=(const BaseMedia&) = delete;

  // The following medium of the context's list; null for the last one and
  // for a medium that is not listed.
  BaseMedia* GetNext() const { return mNext; }
  void SetNext(BaseMedia* next) { mNext = next; }

 protected:
  // Not listed, no references, dirty.
  BaseMedia(EffectContext* context, MediaType type, UseAlpha key);

 private:
  BaseMedia* mNext;
  int32_t mRefCount;
  MediaType mMediaType;
  bool mDirty;
  UseAlpha mKeyType;
};
