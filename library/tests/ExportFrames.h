// Frames of an effect as a video editor renders them: the settings imported
// as the editor's user-data block (command 12), then each frame rendered
// through command 31 of the export linked into the tests, between the two
// sample pictures given as 'YUY2' into a 'YUY2' destination, in whole frames
// or in fields, and read back as images.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "PixWorld.h"

namespace ExportFrames {

// A record of the editor: its two aspect values and the frame they stand
// for.
struct Record {
  const char* name;
  int32_t aspectA, aspectB;
  int16_t width, height;
};
// The records of the editor's two standards: A greater than B stands for
// 720 x 480, else 720 x 576.
constexpr Record kNTSC{"NTSC", 11, 10, 720, 480};
constexpr Record kPAL{"PAL", 10, 11, 720, 576};

// The bytes of a width x height YUY2 picture as the export gives back a
// frame that shows it untouched: read into an image and written back.
std::vector<uint8_t> Untouched(const std::vector<uint8_t>& yuy2, int32_t width, int32_t height);

// Which of the two source pictures a frame's bytes are, byte for byte as
// the export gives them back untouched.
enum Picture : uint8_t { kNeither = 0, kFirst = 1, kSecond = 2 };

// Frames 0 to count - 1 of a transition of `duration` frames of the
// settings (a settings stream), rendered through the export with the
// record at its frame size into a destination of the field type (0 whole
// frames, 1 or 2 fields with that field first); with `pictures`, which
// source each frame's bytes are. None, with the reason, when the export
// refuses the settings or answers 0. The export keeps no settings
// afterwards.
std::vector<std::unique_ptr<PixWorld>> Frames(const std::vector<uint8_t>& settings, const Record& record,
                                              int32_t fieldType, int32_t duration, int32_t count,
                                              std::string& error, std::vector<Picture>* pictures = nullptr);
// Frame `frame` alone of such a transition, in whole frames; null, with the
// reason, as above.
std::unique_ptr<PixWorld> Frame(const std::vector<uint8_t>& settings, const Record& record, int32_t duration,
                                int32_t frame, std::string& error);

// A sample picture (SamplePictures.h) as the export's source shows it: its
// YUY2 bytes at the record's frame size read into an image.
std::unique_ptr<PixWorld> SourcePicture(void (*paint)(const PixWorld&), const Record& record);

// A frame written into YUY2 as the export writes its frame, and read back:
// what the export would give back for it, as an image.
std::unique_ptr<PixWorld> AsTheExportWritesIt(const PixWorld& frame);

}  // namespace ExportFrames
