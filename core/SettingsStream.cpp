/*
 * Runs the public transfers behind one error latch: the stream's own Do... operation is called
 * only while no error is held, and its answer is stored. Strings and record versions use these
 * same transfers, so a failure in either stops whatever follows. Record guards must end in the
 * reverse order of their making, because each puts back the version it found.
 */
#include "SettingsStream.h"

#include "AlertNumbers.h"
#include "HostDependent.h"
#include "RenderServices.h"

OSErr Stream::Skip(int32_t count) {
  if (mError != noErr) return mError;
  mError = DoSkip(count);
  return mError;
}

OSErr Stream::Write(const void* source, int32_t count) {
  if (mError != noErr) return mError;
  mError = DoWrite(source, count);
  return mError;
}

OSErr Stream::Read(void* destination, int32_t count) {
  if (mError != noErr) return mError;
  mError = DoRead(destination, count);
  return mError;
}

OSErr Stream::DoSkip(int32_t) { return ioErr; }
OSErr Stream::DoWrite(const void*, int32_t) { return ioErr; }
OSErr Stream::DoRead(void*, int32_t) { return ioErr; }

OSErr StreamTap::DoRead(void* destination, int32_t count) {
  const OSErr error = mSource.Read(destination, count);
  if (error == noErr && count > 0) {
    const uint8_t* bytes = static_cast<const uint8_t*>(destination);
    mBytes.insert(mBytes.end(), bytes, bytes + count);
  }
  return error;
}

OSErr StreamTap::DoSkip(int32_t count) {
  // Skipped bytes are kept too: read them in pieces, so that only bytes that
  // are there take room.
  uint8_t piece[4096];
  // A skip of 10000 bytes runs as 4096, 4096 and 1808. If a piece fails, the earlier ones stay in
  // mBytes. A negative count never enters the loop and is refused, so a tap cannot step back.
  while (count > 0) {
    const int32_t n = count < int32_t(sizeof piece) ? count : int32_t(sizeof piece);
    if (const OSErr error = DoRead(piece, n)) return error;
    count -= n;
  }
  return count < 0 ? paramErr : noErr;
}

void Stream::WritePString(ConstStringPtr s) {
  uint8_t length = s != nullptr ? s[0] : 0;
  *this << length;
  if (length > 0) Write(s + 1, length);
}

void Stream::ReadPString(StringPtr s) {
  uint8_t length = 0;
  *this >> length;
  s[0] = 0;
  if (length == 0) return;
  // The length is set only once the characters have arrived, so a partial read still leaves an
  // empty string.
  if (Read(s + 1, length) == noErr) s[0] = length;
}

VersionSetter::VersionSetter(Stream& stream, int16_t highest)
    : mSavedVersion(0), mStream(&stream), mValid(false), mVersionRead(false) {
  int16_t version = 0;
  stream >> version;
  // Taken before SetError below, which would make a refused version look like an unreadable one
  // and silence the alert.
  mVersionRead = stream.GetError() == noErr;
  // Counted even for a refused record, since the destructor always takes one off. The 33rd nested
  // record is refused.
  ++stream.mDepth;
  mValid = version > 0 && version <= highest && stream.mDepth <= kMaxRecordDepth;
  if (!mValid) stream.SetError(kRecordRefusedErr);
  mSavedVersion = stream.mCurrentVersion;
  stream.mCurrentVersion = version;
}

VersionSetter::~VersionSetter() {
  --mStream->mDepth;
  mStream->mCurrentVersion = mSavedVersion;
}

bool VersionSetter::Validate(const HostDependent* object) {
  if (mValid) return true;
  if (mVersionRead && !mStream->mRefusalPosted && object != nullptr && object->GetHost() != nullptr) {
    mStream->mRefusalPosted = true;
    object->GetHost()->PostAlert(kSettingsIncompatibleAlert);
  }
  return false;
}

OSErr WriteWholeRecord(Handle* out, int32_t growth, const std::function<void(Stream&)>& write) {
  if (out == nullptr) return paramErr;
  struct Written {
    Handle h = nullptr;
    ~Written() { DisposeHandle(h); }
  } written;
  OSErr err;
  {
    // The stream refers to written.h, so it lives in an inner block and is gone before the handle
    // is passed on.
    StreamOutHandle<BigEndian> stream(written.h, growth);
    write(stream);
    err = stream.Close();
  }
  if (err != noErr) return err;
  if (*out == nullptr) {
    *out = written.h;
    // Ownership has moved to the caller; clearing this keeps the destructor from disposing the
    // handle.
    written.h = nullptr;
    return noErr;
  }
  const int32_t size = GetHandleSize(written.h);
  SetHandleSize(*out, size);
  if (MemError() != noErr || GetHandleSize(*out) != size || (size > 0 && **out == nullptr)) return memFullErr;
  if (size > 0) BlockMoveData(*written.h, **out, size);
  return noErr;
}
