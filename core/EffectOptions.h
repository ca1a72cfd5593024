// The discrete settings of a track action that are not animated: a small map
// from a 32-bit option key to a 32-bit value. Each filter and shape class
// gives its keys (10000 and up) their meaning.
#pragma once

#include <cstdint>
#include <map>

#include "ParameterValue.h"

class Stream;

// Keys below this one are not options; SetOption ignores them.
constexpr uint32_t kFirstOptionKey = 10000;

class EffectOptions {
 public:
  static const int16_t kVersion = 1;

  // The value of the key; 0 when it is not set.
  uint32_t GetOption(uint32_t key) const;
  // Sets the key or replaces its value; keys below 10000 are ignored.
  void SetOption(uint32_t key, uint32_t value);
  // Removes every option.
  void ResetOptions() { mOptions.clear(); }
  // The options in ascending key order.
  const std::map<uint32_t, ParameterValue>& Options() const { return mOptions; }

  // The record: version 1, each option as key and value in ascending key
  // order, then the key 0. Reading adds to the options already there and
  // keeps every key read, those below 10000 too; it stops at the first
  // stream error, and a refused version stops it silently (the stream keeps
  // error 5).
  friend Stream& operator<<(Stream& s, const EffectOptions& options);
  friend Stream& operator>>(Stream& s, EffectOptions& options);

 private:
  std::map<uint32_t, ParameterValue> mOptions;
};

// The 16 one-byte options of the oldest action records: a 16-bit count, then
// that many bytes. Bytes beyond the 16th are read and dropped; fewer than 16
// leave the rest 0; a negative count reads nothing more and leaves all 0.
struct EffectOptionsOld {
  static const int16_t kCount = 16;
  uint8_t values[kCount];
};

Stream& operator>>(Stream& s, EffectOptionsOld& old);
