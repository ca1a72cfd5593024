// Two small geometry helpers of the distortion back ends.
//
// Waveform reads a one-period wave table at an angle in degrees, between
// whole degrees by an 8-bit weight. On gSineWaveTable it is the sine; at
// angle + 90 the cosine.
//
// EllipseSupport tells, for each row distance from a centre row, which
// horizontal offsets a rotated ellipse around the centre covers, clipped to
// what the image's corner columns can use. Row distance i stands for the
// upper row cv - i and the lower row cv + i + 1; the lower row takes the
// interval mirrored through the centre. Offsets are stored with the image's
// width added, so 0..2 x width stands for -width..+width.
//
// Threads: both are used on the calling thread; Waveform only reads its
// table.
#pragma once

#include <cstdint>

#include "PixWorld.h"
#include "Pixel.h"
#include "Wavetables.h"

// The table's value at `degrees` as a fraction of 1 (the 16.16 value over
// 65536). Angles beyond +-32000 degrees are first brought into 0..360.
float Waveform(float degrees, const WaveTable* table);
// The angle Waveform reads: beyond +-32000 degrees brought into 0..360
// first, otherwise unchanged. A sine and cosine pair of a far angle is read
// at WaveformAngle(a) and WaveformAngle(a) + 90, so that the 90 degrees are
// not lost in the float.
float WaveformAngle(float degrees);

class EllipseSupport {
 public:
  // Copies the centre (row v, column h), the field flag, the image's height
  // and width, the base radius in pixels, the stretch of one axis and that
  // axis's direction in degrees; obtains the three arrays of `lines` row
  // distances. valid is 0 (and nothing is owned) when they cannot be had.
  EllipseSupport(const ShortPoint& centre, uint8_t fields, const PixWorld& image, float radius,
                 float aspect, float angle);
  ~EllipseSupport();
  EllipseSupport(const EllipseSupport&) = delete;
  EllipseSupport& operator=(const EllipseSupport&) = delete;

  // Fills left, right and rowUsed for every row distance; nothing when not
  // valid. left and right of a row that is not used are left as they were.
  void MakeLineBounds();

  ShortPoint centre;
  uint8_t fields;   // the image is one field: row distances stand two frame rows apart
  float radius;
  float aspect;     // the axis of length aspect x radius lies along the angle
  float angle;      // degrees
  int32_t lines;    // max(cv, height - 1 - cv) + 1
  int32_t height;
  int32_t width;
  int32_t* left;     // per row distance: first covered offset + width
  int32_t* right;    // per row distance: last covered offset + width
  uint8_t* rowUsed;  // per row distance: 1 where the ellipse meets it
  uint8_t valid;

 private:
  void Release();
};
