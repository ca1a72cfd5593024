// The two pictures the library's thumbnails show in place of a video
// editor's clips: the first a cool lake under mountains, the second a warm
// evening over dunes. Drawn at any size, opaque, the same on every machine,
// their shapes' edges soft as a camera's are (each pixel the mean over 4 x 4
// points of it).
#pragma once

#include "PixWorld.h"

namespace SamplePictures {

void PaintFirst(const PixWorld& world);
void PaintSecond(const PixWorld& world);

}  // namespace SamplePictures
