// The table of makers: which filter class each filter id makes. An id with
// no entry makes the After Effects slot (AEPluginFilter) for that id. Each
// filter class has its entry in kFilterMakers (FilterMakers.cpp):
// {id, &Maker<ItsClass>::Make}; GetFilterSlotTraits gives an id's tab set and
// default options.
#pragma once

#include <cstdint>
#include <memory>
#include <new>

#include "BaseFilter.h"

class EditorHost;
class FilterTrack;
class Stream;

// Makes a T for a slot; null when memory is exhausted. A new slot (no
// stream) of a class with its own defaults takes them (a refusal meanwhile
// throws, and nothing of the slot is left); a slot read from a stream keeps
// the options of its record.
template <class T>
struct Maker {
  static BaseFilter* Make(EditorHost* host, Stream* stream, FilterTrack* track) {
    std::unique_ptr<T> made(new (std::nothrow) T(host, stream, track));
    if (made == nullptr) return nullptr;
    if (stream == nullptr && T::OwnDefaults()) made->ResetOptions();
    return made.release();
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

