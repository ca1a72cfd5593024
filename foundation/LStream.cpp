/*
 * Moves bytes at a marker over a memory buffer or a Handle, with big-endian integers and Pascal
 * strings built on top. PutBytes and GetBytes do the transfer: they set ioCount to the bytes moved
 * and return an error code, which WriteBlock and ReadBlock turn into an LException. LDataStream
 * stops at its length and does not free its buffer; LHandleStream grows its Handle on writing and
 * disposes of it at the end. The transfers rely on the marker lying between 0 and the length.
 */
#include "LStream.h"

#include <algorithm>

#include "LException.h"
#include "MemoryMgr.h"
#include "UMemoryMgr.h"

namespace {
// The part of a transfer of count bytes at the marker that the length allows.
// Negative counts move nothing.
int32_t Available(int32_t marker, int32_t length, int32_t count) {
  if (count <= 0) return 0;
  // With marker 90 and length 100, a count of 25 gives 10.
  return int32_t(std::min<int64_t>(count, int64_t(length) - marker));
}

// Reads up to ioCount bytes of a block (null: nothing to copy) at the marker.
int32_t CopyOut(const char* block, int32_t& ioMarker, int32_t length, void* buffer, int32_t& ioCount) {
  int32_t count = Available(ioMarker, length, ioCount);
  // A short read still delivers what is there: marker 8, length 10 and count 4 copy 2 bytes and
  // answer readErr. A negative count moves nothing and is no error.
  int32_t err = count < ioCount ? int32_t(readErr) : int32_t(noErr);
  if (block != nullptr) BlockMoveData(block + ioMarker, buffer, count);
  ioMarker += count;
  ioCount = count;
  return err;
}
}  // namespace

LStream::~LStream() = default;

void LStream::SetMarker(int32_t offset, EStreamFrom from) {
  int64_t marker = mMarker;
  switch (from) {
    case streamFrom_Start: marker = offset; break;
    // The offset counts back from the end: 4 in a stream of 100 bytes gives 96.
    case streamFrom_End: marker = int64_t(mLength) - offset; break;
    case streamFrom_Marker: marker = int64_t(mMarker) + offset; break;
    default: break;
  }
  // The sums are made in 64 bits and clamped here, so an extreme offset lands on 0 or the length
  // instead of wrapping.
  mMarker = int32_t(std::max<int64_t>(0, std::min<int64_t>(marker, mLength)));
}

int32_t LStream::GetMarker() const { return mMarker; }
int32_t LStream::GetLength() const { return mLength; }

void LStream::SetLength(int32_t length) {
  int32_t old = mLength;
  mLength = length;
  // Must follow the new length, which SetMarker clamps to: marker 80 in a stream cut to 50 becomes
  // 50.
  if (length < old) SetMarker(mMarker, streamFrom_Start);
}

int32_t LStream::PutBytes(const void*, int32_t& ioCount) {
  ioCount = 0;
  return writErr;
}

int32_t LStream::GetBytes(void*, int32_t& ioCount) {
  ioCount = 0;
  return readErr;
}

int32_t LStream::ReadData(void* buffer, int32_t count) {
  // GetBytes lowers the local count to the bytes read. The error code is dropped, so a short count
  // is the caller's only sign of failure.
  GetBytes(buffer, count);
  return count;
}

void LStream::WriteBlock(const void* buffer, int32_t count) {
  int32_t err = PutBytes(buffer, count);
  if (err != noErr) throw LException(err);
}

void LStream::ReadBlock(void* buffer, int32_t count) {
  // When a short read throws, the available bytes are already copied and the marker has moved; a
  // caller that retries must set it back.
  int32_t err = GetBytes(buffer, count);
  if (err != noErr) throw LException(err);
}

uint16_t LStream::ReadBigEndian16() {
  uint8_t b[2];
  ReadBlock(b, sizeof b);
  return uint16_t((uint16_t(b[0]) << 8) | b[1]);
}

uint32_t LStream::ReadBigEndian32() {
  uint8_t b[4];
  ReadBlock(b, sizeof b);
  // The casts come before the shifts because a byte of 0x80 or more, shifted by 24 as a signed
  // int, would overflow.
  return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

void LStream::WriteBigEndian16(uint16_t value) {
  const uint8_t b[2] = {uint8_t(value >> 8), uint8_t(value)};
  WriteBlock(b, sizeof b);
}

void LStream::WriteBigEndian32(uint32_t value) {
  const uint8_t b[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
  WriteBlock(b, sizeof b);
}

int32_t LStream::ReadPString(Str255 outString) {
  ReadBlock(outString, 1);
  int32_t length = outString[0];
  ReadBlock(outString + 1, length);
  // Starts at 1 so that a length byte equal to one of the replaced values stays intact.
  for (int32_t i = 1; i <= length; ++i) {
    if (outString[i] == 0xFB || outString[i] == 0xA1) outString[i] = 0xB0;
  }
  // Counts the length byte too: a string of 3 characters answers 4.
  return length + 1;
}

// ---------------------------------------------------------------------------

LDataStream::LDataStream(void* buffer, int32_t length) : mBuffer(static_cast<char*>(buffer)) {
  mLength = length;
}

LDataStream::~LDataStream() = default;

void LDataStream::SetBuffer(void* buffer, int32_t length) {
  mBuffer = static_cast<char*>(buffer);
  // The marker is not rewound: it keeps its offset in the new buffer, or moves to the end if that
  // is shorter.
  SetLength(length);
}

void* LDataStream::GetBuffer() const { return mBuffer; }

int32_t LDataStream::PutBytes(const void* buffer, int32_t& ioCount) {
  int32_t count = Available(mMarker, mLength, ioCount);
  int32_t err = count < ioCount ? int32_t(writErr) : int32_t(noErr);
  BlockMoveData(buffer, mBuffer + mMarker, count);
  mMarker += count;
  ioCount = count;
  return err;
}

int32_t LDataStream::GetBytes(void* buffer, int32_t& ioCount) {
  return CopyOut(mBuffer, mMarker, mLength, buffer, ioCount);
}

// ---------------------------------------------------------------------------

LHandleStream::LHandleStream(Handle dataHandle) : mDataH(dataHandle) { mLength = GetHandleSize(dataHandle); }

LHandleStream::~LHandleStream() { DisposeHandle(mDataH); }

void LHandleStream::SetLength(int32_t length) {
  if (mDataH == nullptr) {
    mDataH = NewHandleOrThrow(length);
  } else {
    SetHandleSize(mDataH, length);
    OSErr err = MemError();
    if (err != noErr) throw LException(err);
  }
  // Reached only once the Handle has its new size; after a failure the old length still stands.
  LStream::SetLength(length);
}

int32_t LHandleStream::PutBytes(const void* buffer, int32_t& ioCount) {
  int32_t err = noErr;
  int32_t count = ioCount > 0 ? ioCount : 0;
  int64_t end = int64_t(mMarker) + count;
  if (end > mLength) {
    try {
      // Thrown to the catch below, so a length beyond 32 bits ends like a failed growth.
      if (end > 0x7FFFFFFF) throw LException(memFullErr);
      SetLength(int32_t(end));
    } catch (const LException& e) {
      err = e.GetErrorCode();
      // Writes what still fits: with length 100, marker 90 and count 30, a failed growth stores 10
      // bytes and returns the error.
      count = mLength - mMarker;
    }
  }
  if (count > 0) {
    // The Handle is dereferenced after SetLength because resizing may move its block.
    BlockMoveData(buffer, *mDataH + mMarker, count);
    mMarker += count;
  }
  ioCount = count;
  return err;
}

int32_t LHandleStream::GetBytes(void* buffer, int32_t& ioCount) {
  return CopyOut(mDataH != nullptr ? *mDataH : nullptr, mMarker, mLength, buffer, ioCount);
}

Handle LHandleStream::DetachDataHandle() {
  Handle h = mDataH;
  // The caller now owns the Handle. The stream is left empty, and a later write allocates a new
  // one.
  mDataH = nullptr;
  mMarker = 0;
  mLength = 0;
  return h;
}
