// The chroma key: keys a backing colour (a blue, green or red screen) out of
// an image in place.
//
// Inside a rectangle every pixel is measured by how far the screen's
// dominant channel rises above a blend of the other two; that gives a key
// amount 0..1 that lowers the alpha, takes the screen colour's share out of
// the colours, and the spill of the screen colour on what remains is held
// down. Outside the rectangle pixels become fully transparent. Which channel
// dominates is decided once, from the key colour, and held by a small
// strategy object.
//
// Runs on the calling thread, row by row; no jobs, no progress polls, no
// alerts. Every value is computed in single precision.
#pragma once

#include <cstdint>

#include "PixWorld.h"

// The per-channel formulas of one kind of screen. The fields are derived from
// the keyer's settings (see ChromaKeyer).
class DominantColor {
 public:
  DominantColor(float balance, float keyGain, float otherWeight, float spillShare, float spillMix,
                float spillExcess);
  virtual ~DominantColor();
  DominantColor(const DominantColor&) = delete;
  DominantColor& operator=(const DominantColor&) = delete;

  // keyAmount 0..1 from the pixel's channels scaled by the channel gains:
  // (d - (w max(p, q) + (1 - w) min(p, q)) s1) s2, d the dominant channel
  // and p, q the other two.
  virtual void ComputeAlpha(float r, float g, float b, float& keyAmount) const = 0;
  // When the pixel's alpha is above 25, holds the dominant channel D at or
  // below s max(Q - P, 0) + m min(P, Q) + q Q + e max(P - Q, 0) (0 when that
  // is negative).
  virtual void RemoveSpill(Pix32& pixel) const = 0;

  float s1{};  // balance: 2 balance / 1000 + 0.8
  float s2{};  // gain: keyGain / 10
  float w{};   // weight of the larger other channel: 2 otherWeight / 1000 + 0.8
  float q{};   // spill share: spillShare / 100
  float s{};   // spill mix: spillMix / 100
  float e{};   // spill excess: (spillExcess - 100) / 100
  float m{};   // 1 - s
};

// Dominant red; P green, Q blue.
class RedScreenDominant : public DominantColor {
 public:
  using DominantColor::DominantColor;
  void ComputeAlpha(float r, float g, float b, float& keyAmount) const override;
  void RemoveSpill(Pix32& pixel) const override;
};

// Dominant green; P red, Q blue.
class GreenScreenDominant : public DominantColor {
 public:
  using DominantColor::DominantColor;
  void ComputeAlpha(float r, float g, float b, float& keyAmount) const override;
  void RemoveSpill(Pix32& pixel) const override;
};

// Dominant blue; P red, Q green.
class BlueScreenDominant : public DominantColor {
 public:
  using DominantColor::DominantColor;
  void ComputeAlpha(float r, float g, float b, float& keyAmount) const override;
  void RemoveSpill(Pix32& pixel) const override;
};

class ChromaKeyer {
 public:
  // Stores the settings, derives the channel gains ((2 level / 1000 + 0.8) /
  // 256 each) and the dominant object (blue when the key colour's blue is at
  // least its red and green, else green when green is at least red and blue,
  // else red), then keys the image. When the dominant object cannot be had,
  // the image is left as it is.
  ChromaKeyer(const PixWorld& image, Pix32 keyColour, float blueLevel, float balance,
              float greenLevel, float redLevel, float otherWeight, float keyGain,
              float spillShare, float spillMix, float spillExcess, ShortRect rect);
  ~ChromaKeyer();
  ChromaKeyer(const ChromaKeyer&) = delete;
  ChromaKeyer& operator=(const ChromaKeyer&) = delete;

  // Every pixel of the image, rows from the top: outside rect (left <= x <
  // right, top <= y < bottom, counted from the image's top-left pixel) alpha
  // 0; inside keyed, un-mixed and despilled, four pixels at a time in
  // single-precision vectors where the settings allow.
  void Process();
  // The same one pixel at a time through the strategy's operations (the
  // reference of the four-pixel form).
  void ProcessPlain();

  const PixWorld* image{};
  Pix32 keyColour;
  float redGain{};
  float greenGain{};
  float blueGain{};
  ShortRect rect{};
  DominantColor* dominant{};  // owned; null when it could not be had

 private:
  void ProcessRows(bool fast);
};

// Keys the image in place (see ChromaKeyer). The Chroma Key slot passes its
// image, its key colour and its nine parameters (levels 0..200, key gain
// 0..100) and the keyed area. Answers false when the dominant object could
// not be had (the image is as it was), so that the slot can say so.
bool ChromaKey(const PixWorld& image, Pix32 keyColour, float blueLevel, float balance,
               float greenLevel, float redLevel, float otherWeight, float keyGain,
               float spillShare, float spillMix, float spillExcess, ShortRect rect);
