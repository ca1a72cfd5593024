// The pixel-chooser settings of a filter: a plain record that a filter fills
// for the image it is about to filter and passes by value to its back end,
// which builds a PixelChooser from it. It has no stream form.
#pragma once

#include <cstdint>

#include "Pixel.h"

struct PcParms {
  float centreV = 0.0f;       // region centre, pixels from the image's top edge
  float centreH = 0.0f;       // region centre, pixels from the image's left edge
  unsigned char mode = 0;     // chooser mode (option 10000)
  float low = 0.0f;           // low bound, first region size or first angle
  float high = 0.0f;          // high bound, second size or second angle
  float softness = 0.0f;      // soft edge width, third size or third angle
  Pix32 keyColour;            // key colour of the colour-distance modes; opaque black
  unsigned char reverse = 0;  // non-zero selects the complement (option 10001)
  float regionAspect = 0.0f;  // aspect control of the ellipse and rectangle
  float pixelAspect = 1.0f;   // a row's height in pixel widths: it scales the regions' sizes and rows
  unsigned char flag = 1;     // region aspect read as -100..100 (always 1 from a filter)
};
