// The level of a pixel by an input channel choice: the index into the
// colour engine's tables that LookupLine and the multi-tone's mixed line use.
#pragma once

#include <cstdint>

#include "PixWorld.h"
#include "PixelFilters.h"

// Calls f with the index function of an input channel choice; false, calling
// nothing, for a value that names no channel.
template <typename F>
bool WithInputIndex(InputChannelChoice choice, F f) {
  switch (choice) {
    case kInputLuma:
      f([](const Pix32& p) { return p.Luminance(); });
      return true;
    case kInputRed:
      f([](const Pix32& p) { return p.red; });
      return true;
    case kInputGreen:
      f([](const Pix32& p) { return p.green; });
      return true;
    case kInputBlue:
      f([](const Pix32& p) { return p.blue; });
      return true;
    case kInputInverseLuma:
      f([](const Pix32& p) { return static_cast<uint8_t>(255 - p.Luminance()); });
      return true;
    case kInputInverseRed:
      f([](const Pix32& p) { return static_cast<uint8_t>(255 - p.red); });
      return true;
    case kInputInverseGreen:
      f([](const Pix32& p) { return static_cast<uint8_t>(255 - p.green); });
      return true;
    case kInputInverseBlue:
      f([](const Pix32& p) { return static_cast<uint8_t>(255 - p.blue); });
      return true;
    default:
      return false;
  }
}

