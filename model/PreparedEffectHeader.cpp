/*
 * Reads past the header of a prepared effect, checking each size against the stream before relying
 * on it. Skip drives the other functions: ReadFields takes the description, duration and count,
 * then ReadThumbnailSize gives the pixel bytes to pass over for each thumbnail.
 */
#include "PreparedEffectHeader.h"

#include <cstdint>

#include "SettingsStream.h"

namespace PreparedEffectHeader {

Str255 sDescription;
int32_t sDuration = 0;
int32_t sThumbnailCount = 0;

namespace {

// Whether `bytes` more can be read: refused with eofErr when the stream
// knows it holds fewer, or when no stream could hold them.
bool FitsInStream(Stream& stream, int64_t bytes) {
  const int32_t left = stream.BytesLeft();
  // A stream of unknown length is held only to the 32-bit limit; running out then shows up in the
  // read or skip itself.
  if (bytes > INT32_MAX || (left != Stream::kUnknownLength && bytes > left)) {
    stream.SetError(eofErr);
    return false;
  }
  return true;
}

}  // namespace

bool ReadFields(Stream& stream, StringPtr description, int32_t& duration, int32_t& count) {
  description[0] = 0;
  duration = 0;
  count = 0;
  uint8_t length = 0;
  stream >> length;
  if (stream.GetError() != noErr) return false;
  if (length > 0 && stream.Read(description + 1, length) != noErr) return false;
  // The length byte is set only after the text has arrived, so a failed read leaves an empty
  // description. The buffer needs 256 bytes for the longest string.
  description[0] = length;
  stream >> duration;
  int32_t n = 0;
  stream >> n;
  if (stream.GetError() != noErr) return false;
  if (n < 0) {
    stream.SetError(paramErr);
    return false;
  }
  // Every thumbnail takes at least its width and height.
  if (!FitsInStream(stream, int64_t(n) * 4)) return false;
  count = n;
  return true;
}

int64_t ReadThumbnailSize(Stream& stream, int16_t& width, int16_t& height) {
  stream >> width >> height;
  if (stream.GetError() != noErr) return -1;
  if (width < 0 || height < 0) {
    stream.SetError(paramErr);
    return -1;
  }
  // Widened before multiplying: 32767 x 32767 x 4 is 4294705156, which would overflow 32 bits and
  // is refused by FitsInStream.
  const int64_t bytes = 4 * int64_t(width) * height;
  return FitsInStream(stream, bytes) ? bytes : -1;
}

void Skip(Stream& stream) {
  sDescription[0] = 0;
  sDuration = 0;
  sThumbnailCount = 0;
  int16_t version = 0;
  uint32_t magic = 0;
  stream >> version >> magic;
  if (stream.GetError() != noErr) return;
  int32_t count = 0;
  if (!ReadFields(stream, sDescription, sDuration, count)) return;
  // Kept before the loop, so it stays set even if a later thumbnail fails.
  sThumbnailCount = count;
  for (int32_t i = 0; i < count; ++i) {
    int16_t width = 0, height = 0;
    const int64_t bytes = ReadThumbnailSize(stream, width, height);
    if (bytes < 0 || stream.Skip(int32_t(bytes)) != noErr) return;
  }
}

}  // namespace PreparedEffectHeader
