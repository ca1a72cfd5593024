// The settings stream: a big-endian byte stream of versioned records, the
// form in which an effect travels in the host's settings handle, in settings
// files, in the RexEdit user-data block and inside prepared-effect files.
//
// Settings streams are outside input. Three rules keep a damaged or hostile
// stream from building a plausible but wrong effect:
//  - the first error of a stream is sticky: once set, every later transfer
//    answers it and moves nothing (extractions then yield 0), so a reader
//    that loops over a count or until a terminator must stop as soon as
//    GetError() is non-zero;
//  - records nest at most kMaxRecordDepth deep; a deeper record is refused
//    like a record of an unknown version (error 5);
//  - the alert for refused records is posted once per stream.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "MacTypes.h"
#include "MemoryMgr.h"
#include "Pixel.h"

class HostDependent;

enum : OSErr {
  // A record's version is 0, negative or above the reader's maximum, or the
  // record is nested too deep.
  kRecordRefusedErr = 5,
};

// Records nest at most this deep (counted in records being read).
constexpr int16_t kMaxRecordDepth = 32;

// Converts values between memory order and stream order; the same function
// works both ways.
class Endian {
 public:
  virtual bool Swaps() const = 0;
  virtual int16_t operator()(int16_t v) const = 0;
  virtual uint16_t operator()(uint16_t v) const = 0;
  virtual int32_t operator()(int32_t v) const = 0;
  virtual uint32_t operator()(uint32_t v) const = 0;
  virtual float operator()(float v) const = 0;
  virtual Pix32Base operator()(Pix32Base v) const = 0;

 protected:
  Endian() = default;
  ~Endian() = default;
};

// Most significant byte first.
class BigEndian final : public Endian {
 public:
  bool Swaps() const override { return true; }
  int16_t operator()(int16_t v) const override { return int16_t(Swap16(uint16_t(v))); }
  uint16_t operator()(uint16_t v) const override { return Swap16(v); }
  int32_t operator()(int32_t v) const override { return int32_t(Swap32(uint32_t(v))); }
  uint32_t operator()(uint32_t v) const override { return Swap32(v); }
  float operator()(float v) const override {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    bits = Swap32(bits);
    std::memcpy(&v, &bits, 4);
    return v;
  }
  // Memory order blue, green, red, alpha is stored alpha, red, green, blue.
  Pix32Base operator()(Pix32Base v) const override {
    return Pix32Base{v.alpha, v.red, v.green, v.blue};
  }

  static uint16_t Swap16(uint16_t v) { return uint16_t((v >> 8) | (v << 8)); }
  static uint32_t Swap32(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
  }
};

// The abstract byte stream. Transfers go through Read, Write and Skip, which
// keep the first error; the concrete streams implement the Do... operations.
class Stream {
 public:
  virtual ~Stream() = default;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Each answers 0 or the stream's error. Once the stream holds an error,
  // nothing is transferred and that error is answered.
  OSErr Skip(int32_t count);
  OSErr Write(const void* source, int32_t count);
  OSErr Read(void* destination, int32_t count);

  OSErr GetError() const { return mError; }
  // The bytes left to read from the current position, or kUnknownLength when
  // the stream cannot tell (streams that write). Readers of sizes taken from
  // the data check them against this before they skip or allocate.
  enum : int32_t { kUnknownLength = -1 };
  virtual int32_t BytesLeft() const { return kUnknownLength; }
  // Records an error found by a reader (malformed data); a stream keeps only
  // its first error.
  void SetError(OSErr error) {
    if (mError == noErr) mError = error;
  }
  // The version of the record being read; 0 outside any record.
  int16_t GetCurrentVersion() const { return mCurrentVersion; }
  // Records being read, from the outermost.
  int16_t GetDepth() const { return mDepth; }

  // Value operators: 16- and 32-bit values in stream order, bytes raw.
  Stream& operator<<(int16_t v) { return Put(Endianess()(v)); }
  Stream& operator<<(uint16_t v) { return Put(Endianess()(v)); }
  Stream& operator<<(int32_t v) { return Put(Endianess()(v)); }
  Stream& operator<<(uint32_t v) { return Put(Endianess()(v)); }
  Stream& operator<<(float v) { return Put(Endianess()(v)); }
  Stream& operator<<(Pix32Base v) { return Put(Endianess()(v)); }
  Stream& operator<<(uint8_t v) { return Put(v); }
  Stream& operator<<(int8_t v) { return Put(v); }
  Stream& operator<<(bool) = delete;  // store flags as uint8_t

  Stream& operator>>(int16_t& v) { return Get(v); }
  Stream& operator>>(uint16_t& v) { return Get(v); }
  Stream& operator>>(int32_t& v) { return Get(v); }
  Stream& operator>>(uint32_t& v) { return Get(v); }
  Stream& operator>>(float& v) { return Get(v); }
  Stream& operator>>(Pix32Base& v) { return Get(v); }
  Stream& operator>>(uint8_t& v) { return Get(v); }
  Stream& operator>>(int8_t& v) { return Get(v); }

  // A length byte followed by that many characters; an empty string is the
  // length byte alone.
  void WritePString(ConstStringPtr s);
  // Reads into a buffer of 256 bytes. On an error the string is empty.
  void ReadPString(StringPtr s);

 protected:
  Stream() = default;

  // The transfers themselves; the base supports none of them (-36).
  virtual OSErr DoSkip(int32_t count);
  virtual OSErr DoWrite(const void* source, int32_t count);
  virtual OSErr DoRead(void* destination, int32_t count);
  virtual const Endian& Endianess() const = 0;
  // For streams that read through another one: its byte order, and its
  // record version and depth taken over.
  static const Endian& EndianessOf(const Stream& other) { return other.Endianess(); }
  void FollowRecordOf(const Stream& other) {
    mCurrentVersion = other.mCurrentVersion;
    mDepth = other.mDepth;
  }

 private:
  friend class VersionSetter;

  template <typename T>
  Stream& Put(T v) {
    Write(&v, int32_t(sizeof v));
    return *this;
  }
  template <typename T>
  Stream& Get(T& v) {
    if (Read(&v, int32_t(sizeof v)) != noErr) {
      v = T{};
    } else if (sizeof v > 1) {
      v = ConvertIn(v);
    }
    return *this;
  }
  template <typename T>
  T ConvertIn(T v) const {
    return Endianess()(v);
  }
  uint8_t ConvertIn(uint8_t v) const { return v; }
  int8_t ConvertIn(int8_t v) const { return v; }

  OSErr mError = noErr;
  int16_t mCurrentVersion = 0;
  int16_t mDepth = 0;
  bool mRefusalPosted = false;
};

// Reads from bytes it does not own.
template <class E>
class StreamInPointer : public Stream {
 public:
  StreamInPointer(const void* data, int32_t length)
      : mData(static_cast<const char*>(data)),
        mLength(data != nullptr && length > 0 ? length : 0),
        mPosition(0) {}

  int32_t GetLength() const { return mLength; }
  int32_t GetPosition() const { return mPosition; }
  int32_t BytesLeft() const override { return mLength - mPosition; }

 protected:
  StreamInPointer() : mData(nullptr), mLength(0), mPosition(0) {}

  OSErr DoRead(void* destination, int32_t count) override {
    // Written so that no count, however large, can pass by overflowing.
    if (count < 0 || count > mLength - mPosition) return eofErr;
    if (count > 0) std::memcpy(destination, mData + mPosition, size_t(count));
    mPosition += count;
    return noErr;
  }
  OSErr DoSkip(int32_t count) override {
    if (count > mLength - mPosition || count < -mPosition) return eofErr;
    mPosition += count;
    return noErr;
  }
  const Endian& Endianess() const override { return mEndian; }

  const char* mData;
  int32_t mLength;
  int32_t mPosition;
  E mEndian;
};

// Reads a handle's bytes; the handle stays the caller's.
template <class E>
class StreamInHandle : public StreamInPointer<E> {
 public:
  explicit StreamInHandle(Handle h) : mHandle(h) {
    if (h != nullptr && *h != nullptr) {
      HLock(h);
      this->mLength = GetHandleSize(h);
      this->mData = *h;
    }
  }
  ~StreamInHandle() override {
    if (mHandle != nullptr) HUnlock(mHandle);
  }

 private:
  Handle mHandle;
};

// Writes into the caller's handle variable, growing the handle by at least
// the growth step; a variable without a handle gets a new one of 512 bytes.
// Close (or destruction) trims the handle to the bytes written. The caller
// owns it.
template <class E>
class StreamOutHandle : public Stream {
 public:
  StreamOutHandle(Handle& h, int32_t growth)
      : mHandle(h), mCapacity(0), mPosition(0), mGrowth(growth), mClosed(false) {
    if (mHandle == nullptr) {
      mHandle = NewHandle(512);
      SetError(mHandle == nullptr ? OSErr(memFullErr) : MemError());
    }
    mCapacity = UsableSize();
  }
  ~StreamOutHandle() override { Close(); }

  // Trims the handle to the bytes written and answers the stream's error. A
  // refused trim is an error too: the handle then holds more than the
  // record, so it must not be taken for one. Writers that hand the handle on
  // call Close and look at its answer; later calls change nothing.
  OSErr Close() {
    if (!mClosed && mHandle != nullptr) {
      SetHandleSize(mHandle, mPosition);
      SetError(MemError());
      mCapacity = UsableSize();
    }
    mClosed = true;
    return GetError();
  }

  int32_t GetPosition() const { return mPosition; }
  int32_t GetCapacity() const { return mCapacity; }

 protected:
  OSErr DoWrite(const void* source, int32_t count) override {
    if (mClosed) return ioErr;  // the handle is the caller's again
    if (count < 0) return paramErr;
    OSErr err = Grow(count);
    if (err != noErr) return err;
    if (count > 0) {
      HLock(mHandle);
      std::memcpy(*mHandle + mPosition, source, size_t(count));
      HUnlock(mHandle);
    }
    mPosition += count;
    return noErr;
  }
  // The bytes skipped over keep whatever the handle held.
  OSErr DoSkip(int32_t count) override {
    if (mClosed) return ioErr;
    if (count < -mPosition) return paramErr;
    OSErr err = Grow(count);
    if (err != noErr) return err;
    mPosition = count > mCapacity - mPosition ? mCapacity : mPosition + count;
    return noErr;
  }
  const Endian& Endianess() const override { return mEndian; }

 private:
  // A handle without a block holds nothing, whatever its size says.
  int32_t UsableSize() const {
    return mHandle != nullptr && *mHandle != nullptr ? GetHandleSize(mHandle) : 0;
  }
  // Makes room for count more bytes: the larger of what is needed and one
  // growth step more than the capacity.
  OSErr Grow(int32_t count) {
    if (count <= mCapacity - mPosition) return noErr;
    if (mHandle == nullptr) return memFullErr;
    int64_t needed = int64_t(mPosition) + count;
    int64_t stepped = int64_t(mCapacity) + (mGrowth > 0 ? mGrowth : 0);
    int64_t size = needed > stepped ? needed : stepped;
    if (size > INT32_MAX) return memFullErr;
    SetHandleSize(mHandle, int32_t(size));
    OSErr err = MemError();
    mCapacity = UsableSize();
    if (err == noErr && mCapacity < needed) err = memFullErr;
    return err;
  }

  Handle& mHandle;
  int32_t mCapacity;
  int32_t mPosition;
  int32_t mGrowth;
  bool mClosed;
  E mEndian;
};

// Writes into a fixed buffer it does not own; a full buffer answers -108.
template <class E>
class StreamOutPointer : public Stream {
 public:
  StreamOutPointer(void* buffer, int32_t capacity)
      : mBuffer(static_cast<char*>(buffer)),
        mCapacity(buffer != nullptr && capacity > 0 ? capacity : 0),
        mPosition(0) {}

  int32_t GetPosition() const { return mPosition; }

 protected:
  OSErr DoWrite(const void* source, int32_t count) override {
    if (count < 0) return paramErr;
    if (count > mCapacity - mPosition) return memFullErr;
    if (count > 0) std::memcpy(mBuffer + mPosition, source, size_t(count));
    mPosition += count;
    return noErr;
  }
  OSErr DoSkip(int32_t count) override {
    if (count < -mPosition) return paramErr;
    if (count > mCapacity - mPosition) return memFullErr;
    mPosition += count;
    return noErr;
  }
  const Endian& Endianess() const override { return mEndian; }

 private:
  char* mBuffer;
  int32_t mCapacity;
  int32_t mPosition;
  E mEndian;
};

// Guards the reading of one record: reads its version, makes it the stream's
// current version and puts the previous one back when the reader is done.
// A version outside 1..highest, or a record nested deeper than
// kMaxRecordDepth, is refused with error 5.
// Reads through another stream (in its byte order and within its current
// record) and keeps a copy of every byte read or skipped, so that a reader
// can hand back a record it does not understand exactly as it was. A failed
// read fails the other stream too.
class StreamTap : public Stream {
 public:
  explicit StreamTap(Stream& source) : mSource(source) { FollowRecordOf(source); }
  const std::vector<uint8_t>& Bytes() const { return mBytes; }
  int32_t BytesLeft() const override { return mSource.BytesLeft(); }

 protected:
  OSErr DoSkip(int32_t count) override;
  OSErr DoRead(void* destination, int32_t count) override;
  const Endian& Endianess() const override { return EndianessOf(mSource); }

 private:
  Stream& mSource;
  std::vector<uint8_t> mBytes;
};

class VersionSetter {
 public:
  VersionSetter(Stream& stream, int16_t highest);
  ~VersionSetter();
  VersionSetter(const VersionSetter&) = delete;
  VersionSetter& operator=(const VersionSetter&) = delete;

  // Whether the record was accepted. The first refusal of a stream posts
  // alert 5 through the object's host; later refusals post nothing. A record
  // whose version could not be read (the data ends there, or the stream
  // failed before it) is not of another version: it is refused without the
  // alert, and the reader of the whole stream tells of the damage.
  bool Validate(const HostDependent* object);
  bool IsValid() const { return mValid; }

 private:
  int16_t mSavedVersion;
  Stream* mStream;
  bool mValid;
  bool mVersionRead;
};

// Writes a record with `write` into a handle of its own, then hands it out in
// *out (when *out is null) or copies it into the caller's handle. Answers 0
// only when the record was written whole and cut to its length; otherwise
// the error, and *out (and the caller's handle) stay as they were. A
// clipboard that could not be written whole holds nothing to paste.
OSErr WriteWholeRecord(Handle* out, int32_t growth, const std::function<void(Stream&)>& write);
