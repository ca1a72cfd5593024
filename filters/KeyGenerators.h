// The key generators: the back ends of the linear colour, luma and two-way
// key filters.
//
// Each back end rewrites the alpha of a destination image from the pixels of
// a source image of the same size (the key filters pass a copy of their
// image as the source and the image itself as the destination). A keyer turns
// a source pixel into a key 0..255 through a table made when it is built; a
// keyed pixel keeps the source's colours and gets alpha A x k / 255, computed
// as (A x k x 32897) >> 23. The destination is walked row by row from the top:
// inside the region of interest (a rectangle or an ellipse) pixels are keyed,
// elsewhere they are copied from the source, unchanged or made transparent;
// a region "outside" swaps the two. The host is asked for a stop before every
// 64th row (row 0 included); a stop leaves the rows not reached as they were.
//
// Everything runs on the calling thread; keyers belong to one back-end call.
// The back ends post no alerts and throw nothing.
#pragma once

#include <cstdint>

#include "PixWorld.h"
#include "PixelFilters.h"

class RenderServices;

// The shape of the luma keyer's table (a level, b band half width).
enum LumaKeyType : unsigned char {
  kKeepBelowLevel = 0,  // values below a kept, above it keyed out
  kKeepAboveLevel = 1,  // values below a keyed out, above it kept
  kKeyOutBand = 2,      // the band a - b .. a + b keyed out, the rest kept
  kKeepBand = 3,        // the band kept, the rest keyed out
};

// Where pixels are keyed; the rest is copied.
enum RegionOfInterest : unsigned char {
  kKeyInsideRectangle = 0,
  kKeyOutsideRectangle = 1,
  kKeyInsideEllipse = 2,
  kKeyOutsideEllipse = 3,
};

// The colour keyer's distance of a pixel to the key colour (0..767).
enum MatchMethod : unsigned char {
  kMatchRGB = 0,             // |dR| + |dG| + |dB|, weighted by channel when asked
  kMatchHSL = 1,             // hue, saturation and lightness
  kMatchHueSaturation = 2,   // hue and saturation
  kMatchRGBSum = 3,          // as 0, never weighted
};

// What a key filter does with the key. LinearColorKey acts on kAlphaAddKey
// itself; the others are the filters' own output step after the back end.
enum AlphaOutputMode : unsigned char {
  kAlphaKey = 0,          // the key is the alpha
  kAlphaInvertKey = 1,    // then alpha = 255 - alpha
  kAlphaFillKey = 4,      // then the colours become the matte colour
  kAlphaInvertFill = 5,   // inverted, then filled
  kAlphaAddKey = 6,       // the key lowers the transparency instead of the opacity
};

// The keyed alpha: A x k / 255 for every A and k in 0..255.
inline uint32_t KeyedAlpha(uint32_t a, uint32_t k) { return (a * k * 32897u) >> 23; }
// The add rule: a key of 0 makes the pixel opaque, 255 keeps its alpha.
inline uint32_t AddedKeyAlpha(uint32_t a, uint32_t k) {
  return 255u - (((255u - a) * k * 32897u) >> 23);
}

// Copies source pixels to dst until dst reaches end (nothing when dst is at
// or past end), with alpha 0 when transparent; both pointers advance.
void CopySourceWithKey(const Pix32*& src, Pix32*& dst, const Pix32* end, bool transparent);

// The key of one channel of the pixel through a table of 256 entries.
class KeyFromChannel {
 public:
  // level a, bandHalfWidth b and softness c (the width of each ramp; 0 gives
  // hard edges) shape the table by the type. A type or a channel above 3 keys
  // nothing: MakePoints then copies the source pixels unchanged.
  KeyFromChannel(float level, float bandHalfWidth, float softness, LumaKeyType type,
                 InputChannelChoice channel);

  // Copies source pixels to dst until dst reaches end, each with its alpha
  // keyed by its channel's value; both pointers advance. Four pixels at a
  // time; MakePointsPlain is the same one pixel at a time (the reference).
  void MakePoints(const Pix32*& src, Pix32*& dst, const Pix32* end) const;
  void MakePointsPlain(const Pix32*& src, Pix32*& dst, const Pix32* end) const;

  int32_t keyTable[256];  // 0..255; unset when !keys
  InputChannelChoice channel;
  bool keys;  // the type and the channel are known

 private:
  void Points(const Pix32*& src, Pix32*& dst, const Pix32* end, bool fast) const;
};

// The key of a pixel by its distance to a key colour, through a table of 768
// entries: distances below 3 x (tolerance - softness) key fully, those from
// 3 x tolerance on keep the pixel, a ramp between. Tolerance and softness 0
// key nothing.
class KeyFromRGB {
 public:
  // The weights (0..100) count only when weighted is set and the method is
  // kMatchRGB. add applies the key by AddedKeyAlpha. The worlds are not used.
  KeyFromRGB(float tolerance, float redWeight, float greenWeight, float blueWeight,
             float softness, Pix32 keyColour, bool weighted, const PixWorld& src,
             const PixWorld& dst, bool add, MatchMethod method);

  // The distance of p to the key colour by the match method, 0..767 (methods
  // other than 1 and 2 sum the channel differences, weighted when asked).
  int32_t GetDistance(const Pix32& p) const;
  // The channel-weighted sum of the differences, at most 767.
  int32_t GetWeightedRGBDiff(const Pix32& p) const;
  // The plain sum of the absolute channel differences to c, 0..765.
  static int32_t RGBDiff(const Pix32& p, const Pix32& c);

  // As KeyFromChannel's, every distance four pixels at a time, and one at a
  // time.
  void MakePoints(const Pix32*& src, Pix32*& dst, const Pix32* end) const;
  void MakePointsPlain(const Pix32*& src, Pix32*& dst, const Pix32* end) const;

  int32_t keyTable[768];  // 0..255
  int32_t redWeight;      // trunc(10 x weight), held within 0..1000
  int32_t greenWeight;
  int32_t blueWeight;
  int32_t averageWeight;  // (red + green + blue) / 3 + 256
  Pix32 keyColour;
  float keyHue;         // degrees, -60..300 (0 for grey and for methods 0 and above 3)
  float keySaturation;  // 0..1
  float keyLightness;   // 0..255
  bool weighted;
  bool add;
  MatchMethod matchMethod;

 private:
  void Points(const Pix32*& src, Pix32*& dst, const Pix32* end, bool fast) const;
  template <bool kAdd>
  void PointsBy(const Pix32*& src, Pix32*& dst, const Pix32* end, bool fast) const;
};

// The colour key of a key colour with a protected colour: a pixel within the
// protected tolerance of the protected colour is pushed toward being kept by
// as much as it lies inside that tolerance.
class KeyFromTwoWay {
 public:
  // Makes its two colour keyers in the memory manager's blocks; allocated is
  // false when either cannot be had (then nothing may be keyed).
  KeyFromTwoWay(float tolerance, float protectedTolerance, float softness, Pix32 keyColour,
                const PixWorld& src, const PixWorld& dst, Pix32 protectedColour);
  ~KeyFromTwoWay();
  KeyFromTwoWay(const KeyFromTwoWay&) = delete;
  KeyFromTwoWay& operator=(const KeyFromTwoWay&) = delete;

  uint32_t GetKey(const Pix32& p) const;
  // As KeyFromChannel's, four pixels at a time, and one at a time.
  void MakePoints(const Pix32*& src, Pix32*& dst, const Pix32* end) const;
  void MakePointsPlain(const Pix32*& src, Pix32*& dst, const Pix32* end) const;

  KeyFromRGB* keyKeyer;        // tolerance and softness about the key colour
  KeyFromRGB* protectedKeyer;  // the protected tolerance about the protected colour
  bool allocated;
  int32_t threshold;  // trunc(3 x protected tolerance), held within 0..2048

 private:
  void Points(const Pix32*& src, Pix32*& dst, const Pix32* end, bool fast) const;
};

// The back ends. left, top, right and bottom are in pixels from the image's
// top-left corner (the key filters make them from their insets); a pixel
// (x, y) is inside the rectangle for trunc(left) <= x < trunc(right) and
// trunc(top) <= y <= trunc(bottom). The ellipse is inscribed in that
// rectangle, unless the rectangle is less than a pixel wide or high, when the
// rectangle is used. outsideTransparent: the copied pixels get alpha 0.
// Nothing is written when the images differ in size or have no pixels.
void LinearLuma(RenderServices* host, const PixWorld& src, const PixWorld& dst, float level,
                float bandHalfWidth, float softness, LumaKeyType type, InputChannelChoice channel,
                float left, float top, float right, float bottom, RegionOfInterest region,
                bool outsideTransparent);
// The key colour's tolerance and softness are per channel. The weights count
// when one is not 0 and the method is kMatchRGB; output mode kAlphaAddKey
// applies the key by the add rule, every other mode by the plain one.
void LinearColorKey(RenderServices* host, const PixWorld& src, const PixWorld& dst, float tolerance,
                    float redWeight, float greenWeight, float blueWeight, float softness,
                    Pix32 keyColour, float left, float top, float right, float bottom,
                    RegionOfInterest region, bool outsideTransparent, AlphaOutputMode output,
                    MatchMethod method);
// When its keyers cannot be had, the destination is not touched and the
// memory alert is posted.
void TwoWayKey(RenderServices* host, const PixWorld& src, const PixWorld& dst, float tolerance,
               float protectedTolerance, float softness, Pix32 keyColour, Pix32 protectedColour,
               float left, float top, float right, float bottom, RegionOfInterest region,
               bool outsideTransparent);
