// The framework's byte streams: a marker over bytes of known length. They move
// bytes unchanged; readers of big-endian data swap each value themselves.
#pragma once

#include <cstdint>

#include "MacTypes.h"

enum EStreamFrom : uint8_t {
  streamFrom_Start = 1,
  streamFrom_End = 2,     // the marker moves back from the end by the offset
  streamFrom_Marker = 3,
};

class LStream {
 public:
  LStream() = default;
  virtual ~LStream();

  // Moves the marker relative to the origin and clamps it to 0 ... length.
  virtual void SetMarker(int32_t offset, EStreamFrom from);
  virtual int32_t GetMarker() const;
  virtual void SetLength(int32_t length);
  virtual int32_t GetLength() const;
  // Transfer up to ioCount bytes at the marker; ioCount becomes the number
  // moved. Answer 0, readErr (-19) for a read cut at the end or writErr
  // (-20) for a refused write.
  virtual int32_t PutBytes(const void* buffer, int32_t& ioCount);
  virtual int32_t GetBytes(void* buffer, int32_t& ioCount);
  // Answers the number of bytes read; the error is dropped.
  virtual int32_t ReadData(void* buffer, int32_t count);

  // As PutBytes and GetBytes, throwing a non-zero error as LException.
  void WriteBlock(const void* buffer, int32_t count);
  void ReadBlock(void* buffer, int32_t count);
  // Reads a length byte and that many characters, turning the Mac Roman
  // degree sign (0xA1) and ring accent (0xFB) into the Windows degree sign
  // (0xB0). Answers the bytes read.
  int32_t ReadPString(Str255 outString);
  // Big-endian numbers of resource records, through ReadBlock and
  // WriteBlock (so a short stream throws readErr).
  uint16_t ReadBigEndian16();
  uint32_t ReadBigEndian32();
  void WriteBigEndian16(uint16_t value);
  void WriteBigEndian32(uint32_t value);

 protected:
  int32_t mMarker = 0;
  int32_t mLength = 0;
};

// A stream over a block that belongs to the caller.
class LDataStream : public LStream {
 public:
  LDataStream(void* buffer, int32_t length);
  ~LDataStream() override;

  virtual void SetBuffer(void* buffer, int32_t length);
  virtual void* GetBuffer() const;

  int32_t PutBytes(const void* buffer, int32_t& ioCount) override;
  int32_t GetBytes(void* buffer, int32_t& ioCount) override;

 private:
  char* mBuffer;
};

// A stream that owns a handle and grows it exactly as it is written.
class LHandleStream : public LStream {
 public:
  explicit LHandleStream(Handle dataHandle = nullptr);
  ~LHandleStream() override;

  // Throws the memory manager's error when the handle cannot be sized.
  void SetLength(int32_t length) override;
  // A write that cannot grow the stream writes what fits and answers the
  // memory manager's error.
  int32_t PutBytes(const void* buffer, int32_t& ioCount) override;
  int32_t GetBytes(void* buffer, int32_t& ioCount) override;

  Handle GetDataHandle() const { return mDataH; }
  // Gives the handle to the caller; the stream is left empty.
  Handle DetachDataHandle();

  LHandleStream(const LHandleStream&) = delete;
  LHandleStream& operator=(const LHandleStream&) = delete;

 private:
  Handle mDataH;
};
