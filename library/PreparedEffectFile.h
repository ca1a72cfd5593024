// Prepared-effect files (".vkx"), as the library tool writes them and the
// browser reads them: the description, the duration, animated thumbnails
// rendered by the engine from the effect the file holds, then the settings
// stream.
//
// A file, all numbers big-endian: int16 header version, 'VTrv', the
// description (length byte and text), int32 duration, int32 thumbnail count,
// each thumbnail as int16 width, int16 height and its rows top first in
// 0xAARRGGBB pixels, then the settings stream.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "EffectScript.h"
#include "MacTypes.h"
#include "PixWorld.h"

namespace PreparedEffectFile {

typedef std::vector<uint8_t> Bytes;

// The size of the thumbnails: the browser's thumbnail frame.
constexpr int16_t kThumbWidth = 82;
constexpr int16_t kThumbHeight = 62;
// The header version written (the settings reader skips headers above 14).
constexpr int16_t kHeaderVersion = 16;

// The header and thumbnails, then the settings.
Bytes FileBytes(const std::string& description, int32_t duration, const std::vector<const PixWorld*>& thumbnails,
                const Bytes& settings, int16_t version = kHeaderVersion, uint32_t magic = FourCC("VTrv"));

// The duration a file's header gives; 0 when the header is cut short.
int32_t HeaderDuration(const Bytes& file);

// `count` frames (at least 1), evenly spaced from part 0 to the total (the
// end, one past the last frame of the effect's duration), of the effect that
// the file's bytes hold, read back as the program reads them and rendered
// by the engine at width x height between the two sample pictures
// (SamplePictures.h), opaque: the thumbnails. None, with the reason in `error`,
// when the effect does not read or does not render cleanly.
std::vector<std::unique_ptr<PixWorld>> RenderFrames(const Bytes& file, int32_t count, int16_t width,
                                                     int16_t height, std::string& error);
// The same for the parts of the effect given (each from 0 to its duration),
// in their order.
std::vector<std::unique_ptr<PixWorld>> RenderParts(const Bytes& file, const std::vector<int32_t>& parts,
                                                    int16_t width, int16_t height, std::string& error);
// The same between two pictures of one size given (the frame's), such as
// the sample pictures as an editor's YUY2 sources show them.
std::vector<std::unique_ptr<PixWorld>> RenderPartsBetween(const Bytes& file, const std::vector<int32_t>& parts,
                                                           const PixWorld& first, const PixWorld& second,
                                                           std::string& error);

// Frames 0 to frames - 1 (at least 1) of a transition of `frames` frames of
// the effect that the file's bytes hold, as a video editor renders them:
// frame n is part n of a total of `frames`, what the export renders for
// frame n of a transition of that duration. The effect's keys stand at
// shares of its duration, so in a transition of its own duration the last
// frame is its last (which a shipped effect holds to the second picture),
// and in a shorter one the last frame comes before it. Rendered by the
// engine at width x height between the two sample pictures, opaque; none,
// with the reason, as RenderFrames.
std::vector<std::unique_ptr<PixWorld>> TransitionFrames(const Bytes& file, int32_t frames, int16_t width,
                                                         int16_t height, std::string& error);
// The same between two pictures of one size given (the frame's).
std::vector<std::unique_ptr<PixWorld>> TransitionFramesBetween(const Bytes& file, int32_t frames,
                                                                const PixWorld& first, const PixWorld& second,
                                                                std::string& error);

// The settings stream of the effect, built on a library host of width x
// height. Empty, with the reason, when it does not build or the engine
// posts an alert while it builds.
Bytes BuiltSettings(const EffectScript::Effect& effect, int16_t width, int16_t height, std::string& error);

// The whole file of the effect: its settings, then its thumbnails rendered
// from a file of those settings. Empty, with the reason, on failure.
Bytes EffectFile(const EffectScript::Effect& effect, std::string& error);

// Writes the effects into `folder` as <folder>\<category>\<name>.vkx, making
// the folders; each file is written with its settings, read back and
// written again with the thumbnails rendered from what it holds. False,
// with the reasons, when a folder or file cannot be written or an effect
// does not build, read back or render; such an effect then has no file.
bool WriteLibrary(const std::string& folder, const std::vector<EffectScript::Effect>& effects,
                  std::vector<std::string>& errors);

// Writes, for each effect, a contact sheet <folder>\<name>.png of the
// frames of a transition of `count` frames (TransitionFrames: picture n is
// the editor's frame n) at width x height, four to a row, the effect's
// file as the library writes it. False, with the reasons, when an effect
// does not build or render or a sheet cannot be made or written.
bool WriteSheets(const std::string& folder, int16_t width, int16_t height, int32_t count,
                 const std::vector<EffectScript::Effect>& effects, std::vector<std::string>& errors);

// Writes the bytes as the file at the path (replacing it).
bool WriteFileBytes(const std::string& path, const Bytes& bytes);
// The whole file at the path (at most 1 GB); false when it cannot be read.
bool ReadFileBytes(const std::string& path, Bytes& bytes);

}  // namespace PreparedEffectFile
