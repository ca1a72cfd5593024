// The header in front of the settings stream of a prepared-effect file: an
// int16 version, the uint32 magic ('VTrv'), the description as a
// length-prefixed string, the int32 duration, the int32 thumbnail count, then
// for each thumbnail an int16 width, an int16 height and width x height x 4
// bytes of pixels. The settings reader skips it (EffectContext::ReadSettings);
// the browser reads the same fields for its table of effects (CCannedEffect).
#pragma once

#include <cstdint>

#include "MacTypes.h"

class Stream;

namespace PreparedEffectHeader {

// What the last Skip kept: the description, the duration and the thumbnail
// count (CCannedEffect shows them as its statics).
extern Str255 sDescription;
extern int32_t sDuration;
extern int32_t sThumbnailCount;

// Reads the header at the stream's position and leaves the stream at the
// first byte of the settings stream, keeping the description, duration and
// thumbnail count above (cleared first). The magic is not checked here.
// Stops at the first failed read, leaving the stream's error set; a negative
// count, width or height sets paramErr (-50) and thumbnails that would run
// past the stream's end set eofErr (-39), before anything is skipped.
void Skip(Stream& stream);

// The fields between the magic and the first thumbnail. Each is set as it is
// read; answers false at the first failure, the stream's error then set (a
// negative count: paramErr; more thumbnails than the stream can hold: eofErr).
bool ReadFields(Stream& stream, StringPtr description, int32_t& duration, int32_t& count);

// Reads a thumbnail's width and height and answers the bytes of its pixels,
// or -1 with the stream's error set (negative sizes: paramErr; pixels past
// the stream's end: eofErr).
int64_t ReadThumbnailSize(Stream& stream, int16_t& width, int16_t& height);

}  // namespace PreparedEffectHeader
