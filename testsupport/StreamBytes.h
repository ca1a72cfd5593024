// Bytes of settings streams in tests: what a writer writes through a
// StreamOutHandle, and records put together from big-endian pieces.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "MemoryMgr.h"
#include "SettingsStream.h"

namespace StreamBytes {

typedef std::vector<uint8_t> Bytes;

// Calls write with a StreamOutHandle and answers the bytes written.
template <typename F>
Bytes Written(F write) {
  Handle h = nullptr;
  {
    StreamOutHandle<BigEndian> out(h, 64);
    write(out);
  }
  Bytes b(*h, *h + GetHandleSize(h));
  DisposeHandle(h);
  return b;
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// A 16- or 32-bit value, most significant byte first.
inline Bytes B16(int32_t v) { return {uint8_t(v >> 8), uint8_t(v)}; }
inline Bytes B32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
// A length byte, then the characters.
inline Bytes PStr(const std::string& s) {
  Bytes b(1, uint8_t(s.size()));
  b.insert(b.end(), s.begin(), s.end());
  return b;
}

}  // namespace StreamBytes
