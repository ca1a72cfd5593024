// Writes an image as a PNG file: 8-bit RGB, the image data in stored
// (uncompressed) deflate blocks, which every reader takes. For the library
// tool's contact sheets, looked at by the people who design the effects.
#pragma once

#include <string>

#include "PixWorld.h"

namespace PngFile {

// The world's colours (alpha dropped) as a PNG file at the path; false when
// the file cannot be written.
bool Write(const std::string& path, const PixWorld& world);

}  // namespace PngFile
