// The table of makers: which filter class each filter id makes. An id with
// no entry makes the After Effects slot (AEPluginFilter) for that id.
//
// A filter class that is not built yet stands in the table as its
// pass-through, PassThroughFilter<id>: it keeps its id, reads and writes only
// the action record (as every filter class does), answers the id's tab set
// and takes the id's default options, and draws nothing. A filter class
// replaces its pass-through by taking its entry in kFilterMakers
// (FilterMakers.cpp): {id, &Maker<ItsClass>::Make}.
#pragma once

#include <cstdint>
#include <new>

#include "BaseFilter.h"
#include "UMemoryFaults.h"

class EditorHost;
class FilterTrack;
class Stream;

// Makes a T for a slot; null when memory is exhausted. A new slot (no
// stream) of a class with its own defaults takes them; a slot read from a
// stream keeps the options of its record.
template <class T>
struct Maker {
  static BaseFilter* Make(EditorHost* host, Stream* stream, FilterTrack* track) {
    T* made = UMemoryFaults::ShouldFail() ? nullptr : new (std::nothrow) T(host, stream, track);
    if (made == nullptr) return nullptr;
    if (stream == nullptr && T::OwnDefaults()) made->ResetOptions();
    return made;
  }
};

struct FilterMakerEntry {
  uint32_t filterId;  // the id in its low byte
  BaseFilter* (*make)(EditorHost* host, Stream* stream, FilterTrack* track);
};

constexpr int kFilterMakerCount = 37;
extern const FilterMakerEntry kFilterMakers[kFilterMakerCount];

// What the id table gives each filter id with a class: its tab set (the
// string list of its parameter tabs) and, for the classes with their own
// ResetOptions, the options it sets after clearing.
struct FilterSlotTraits {
  struct Option {
    uint32_t key;
    uint32_t value;
  };
  int16_t tabSet;
  bool ownDefaults;
  Option defaults[4];
  int defaultCount;
};
const FilterSlotTraits& GetFilterSlotTraits(uint8_t filterId);

// The stand-in of a filter class that is not built yet.
template <uint8_t kId>
class PassThroughFilter : public BaseFilter {
 public:
  static bool OwnDefaults() { return GetFilterSlotTraits(kId).ownDefaults; }
  using BaseFilter::BaseFilter;
  int16_t GetTabSetID() const override { return GetFilterSlotTraits(kId).tabSet; }
  void ResetOptions() override {
    BaseFilter::ResetOptions();
    const FilterSlotTraits& traits = GetFilterSlotTraits(kId);
    for (int i = 0; i < traits.defaultCount; ++i)
      GetOptions().SetOption(traits.defaults[i].key, traits.defaults[i].value);
  }
};
