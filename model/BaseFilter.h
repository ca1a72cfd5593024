// A filter slot: the action of a filter track. It is made by filter id
// through Construct (the table of makers, FilterMakers.cpp) and works in
// place on the image of the list that holds its track. Id 0 is the plain
// slot, which draws nothing.
//
// Its record is the action's record; the filter classes add no fields of
// their own (everything a filter renders from is in its options and in the
// keyframed parameters of its track), except the After Effects slot, which
// appends its plug-in record.
#pragma once

#include <cstdint>
#include <memory>

#include "HostDependent.h"
#include "PcParms.h"
#include "TrackAction.h"

class BankQueue;

class EditorHost;
class FilterTrack;
class PixWorld;
class Stream;

class BaseFilter : public TrackAction, public HostDependent {
 public:
  // The category lookup reads string list 413 for ids below this; the ids
  // from here on are "General".
  static constexpr uint8_t kCategoryListEnd = 37;
  // Whether the class has its own ResetOptions, which a new slot (made
  // without a stream) runs to take its defaults. Classes that have one say
  // so by hiding this function.
  static bool OwnDefaults() { return false; }

  // The slot of the filter id for the track; with a stream it reads its
  // record, else it takes its default options. Null only when no object
  // could be made.
  static BaseFilter* Construct(EditorHost* host, uint8_t filterId, FilterTrack* track, Stream* stream);

  // The plain slot: the action part (which reads the action record when a
  // stream is given) and the host.
  BaseFilter(EditorHost* host, Stream* stream, FilterTrack* track);
  ~BaseFilter() override;

  // Draws nothing; the filter classes filter GetPixMap in place.
  void Process() override;
  // The filter's display name: item id + 1 of string list 414.
  void GetNameStr(StringPtr name) const override;
  // The filter's category: item id + 1 of string list 413, "General" from
  // id 37 on.
  virtual void GetCategoryStr(StringPtr category) const;

  // The filter id stored in the owning track.
  uint8_t GetFilterId() const;
  // The image the slot works on: its track's destination.
  const PixWorld& GetPixMap() const;
  FilterTrack* GetFilterTrack() const { return mFilterTrack; }
  // The unfiltered copy of `image` (same box, same pixels) that a slot reads
  // while it rewrites the image, copied in bands on the host's pool when it
  // has one; null when its memory cannot be had: the host (when there is
  // one) is then shown the memory alert, and the slot leaves the image as it
  // was.
  static std::unique_ptr<PixWorld> UnfilteredCopy(const PixWorld& image, RenderServices* host);
  // Runs `call` with the source a slot reads: `image` itself, or its
  // unfiltered copy when `copy` holds (nothing runs when the copy cannot be
  // had).
  template <class Call>
  static void WithSource(const PixWorld& image, bool copy, RenderServices* host, Call call) {
    if (!copy) {
      call(image);
      return;
    }
    const std::unique_ptr<PixWorld> source = UnfilteredCopy(image, host);
    if (source != nullptr) call(*source);
  }

 protected:
  // The pixel-chooser settings of the slot for filtering `world`, from the
  // options 10000 (mode) and 10001 (reverse) and the parameters of the
  // current frame. The regions (modes 10 to 13) are laid out on the 4:3
  // display: a round one is round there, in either standard's frame.
  PcParms GetPcp(const PixWorld& world) const;

 private:
  FilterTrack* mFilterTrack;
};
