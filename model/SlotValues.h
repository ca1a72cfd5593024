// What a filter slot reads for the frame being rendered: its keyframed
// parameters (interpolated at the host's current part) and its options.
//
// SlotValueSource is what the functions that fill a back end's record read
// from; SlotValues answers from a slot itself. Tests and benchmarks give
// their own values through the same functions.
#pragma once

#include <cstdint>

#include "EffectOptions.h"
#include "KeyFrameList.h"
#include "Pixel.h"
#include "SafeConvert.h"
#include "TrackAction.h"

class SlotValueSource {
 public:
  // A parameter's value as a float; a colour parameter's colour.
  virtual float Float(uint32_t id) const = 0;
  virtual Pix32 Colour(uint32_t id) const = 0;
  // 0 when the option is not set.
  virtual uint32_t Option(uint32_t key) const = 0;

  // The value truncated toward zero (0 for NaN, held to 32 bits).
  int32_t Int(uint32_t id) const { return TruncToInt32(Float(id)); }
  // The value rounded half away from zero (0 for NaN, held to 32 bits).
  int32_t Rounded(uint32_t id) const { return RoundHalfAwayToInt32(Float(id)); }
  uint8_t OptionByte(uint32_t key) const { return uint8_t(Option(key)); }
  bool OptionSet(uint32_t key) const { return Option(key) != 0; }

 protected:
  ~SlotValueSource() = default;
};

class SlotValues final : public SlotValueSource {
 public:
  explicit SlotValues(const TrackAction& slot) : mKeys(slot.GetKeyFrameList()), mOptions(slot.GetOptions()) {}

  float Float(uint32_t id) const override { return mKeys->InterpolateParam(id).GetValue().GetFloat(); }
  Pix32 Colour(uint32_t id) const override {
    return Pix32(mKeys->InterpolateParam(id).GetValue().GetColor());
  }
  uint32_t Option(uint32_t key) const override { return mOptions.GetOption(key); }

 private:
  KeyFrameList* mKeys;
  const EffectOptions& mOptions;
};
