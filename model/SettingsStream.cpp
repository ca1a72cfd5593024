/*
 * Guards the stream's transfers with a sticky error: once mError is set, Skip, Read and Write
 * return it without reaching the Do functions, so a caller can chain transfers and test once at
 * the end. VersionSetter brackets one versioned record, tracking nesting depth and the current
 * version. WriteWholeRecord builds a record in a private handle before it touches the caller's.
 */
#include "SettingsStream.h"

#include "Alerts.h"
#include "Host.h"
#include "HostDependent.h"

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

// These defaults fail, so a stream supports only the transfers that its class overrides.
OSErr Stream::DoSkip(int32_t) { return ioErr; }
OSErr Stream::DoWrite(const void*, int32_t) { return ioErr; }
OSErr Stream::DoRead(void*, int32_t) { return ioErr; }

void Stream::WritePString(ConstStringPtr s) {
  uint8_t length = s != nullptr ? s[0] : 0;
  *this << length;
  if (length > 0) Write(s + 1, length);
}

void Stream::ReadPString(StringPtr s) {
  uint8_t length = 0;
  *this >> length;
  // The length is set only after the characters have arrived, so a failed read leaves an empty
  // string. The buffer needs up to 256 bytes: the length and 255 characters.
  s[0] = 0;
  if (length == 0) return;
  if (Read(s + 1, length) == noErr) s[0] = length;
}

VersionSetter::VersionSetter(Stream& stream, int16_t highest)
    : mSavedVersion(0), mStream(&stream), mValid(false) {
  int16_t version = 0;
  stream >> version;
  // Counted even when the record is then refused, because the destructor lowers the depth
  // unconditionally.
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
  // The flag lives in the stream, so several refused records in one stream raise a single alert.
  if (!mStream->mRefusalPosted && object != nullptr && object->GetHost() != nullptr) {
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
    StreamOutHandle<BigEndian> stream(written.h, growth);
    write(stream);
    err = stream.Close();
  }
  if (err != noErr) return err;
  if (*out == nullptr) {
    *out = written.h;
    // Ownership has passed to the caller; without this the guard would dispose the handle just
    // handed out.
    written.h = nullptr;
    return noErr;
  }
  const int32_t size = GetHandleSize(written.h);
  SetHandleSize(*out, size);
  if (MemError() != noErr || GetHandleSize(*out) != size || (size > 0 && **out == nullptr)) return memFullErr;
  if (size > 0) BlockMoveData(*written.h, **out, size);
  return noErr;
}
