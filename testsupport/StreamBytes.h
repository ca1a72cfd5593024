// Bytes of settings streams in tests: what a writer writes through a
// StreamOutHandle, and records put together from big-endian pieces.
#pragma once

#include <cstdint>
#include <cstring>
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
  Bytes b;
  b.reserve(s.size() + 1);
  b.push_back(uint8_t(s.size()));
  b.insert(b.end(), s.begin(), s.end());
  return b;
}

// The bytes a handle holds; none for no handle.
inline Bytes Content(Handle h) { return h != nullptr && *h != nullptr ? Bytes(*h, *h + GetHandleSize(h)) : Bytes(); }

// A handle holding the bytes (or none), disposed of with the holder.
class Held {
 public:
  Held() : mHandle(nullptr) {}
  explicit Held(const Bytes& bytes) : mHandle(NewHandle(int32_t(bytes.size()))) {
    if (!bytes.empty()) std::memcpy(*mHandle, bytes.data(), bytes.size());
  }
  ~Held() { DisposeHandle(mHandle); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  Handle Get() const { return mHandle; }
  // The variable, for writers that fill or replace the handle.
  Handle* Address() { return &mHandle; }

 private:
  Handle mHandle;
};

}  // namespace StreamBytes
