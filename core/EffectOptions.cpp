#include "EffectOptions.h"

#include <cstring>

#include "SettingsStream.h"

uint32_t EffectOptions::GetOption(uint32_t key) const {
  auto it = mOptions.find(key);
  return it == mOptions.end() ? 0 : it->second.GetBits();
}

void EffectOptions::SetOption(uint32_t key, uint32_t value) {
  if (key < kFirstOptionKey) return;
  mOptions[key] = ParameterValue::FromBits(value);
}

Stream& operator<<(Stream& s, const EffectOptions& options) {
  s << EffectOptions::kVersion;
  for (const auto& entry : options.mOptions) s << entry.first << entry.second.GetBits();
  s << uint32_t(0);
  return s;
}

Stream& operator>>(Stream& s, EffectOptions& options) {
  VersionSetter vs(s, EffectOptions::kVersion);
  if (!vs.IsValid()) return s;
  uint32_t key = 0;
  s >> key;
  // A failed read yields 0, the terminator, so a cut record ends the loop
  // with the stream's error set; nothing read after the error is stored.
  while (key != 0 && s.GetError() == noErr) {
    uint32_t value = 0;
    s >> value;
    if (s.GetError() != noErr) break;
    options.mOptions[key] = ParameterValue::FromBits(value);
    s >> key;
  }
  return s;
}

Stream& operator>>(Stream& s, EffectOptionsOld& old) {
  std::memset(old.values, 0, sizeof old.values);
  int16_t count = 0;
  s >> count;
  if (count < 0 || s.GetError() != noErr) return s;
  const int16_t kept = count < EffectOptionsOld::kCount ? count : EffectOptionsOld::kCount;
  for (int16_t i = 0; i < kept && s.GetError() == noErr; ++i) s >> old.values[i];
  // The bytes beyond the 16th are dropped in one skip; a count beyond the
  // stream's end fails like reading them one at a time would.
  if (count > kept && s.GetError() == noErr) s.Skip(int32_t(count - kept));
  return s;
}
