/*
 * Each Process reads its parameters and options through one KeyFrameReader and changes the track's
 * image in place. The linear keys first take a copy, let the key rewrite the image from it, and
 * end in Finish, which softens, inverts and fills in that order. Make Alpha shares only the
 * softening, and the other slots call their operations on the image directly. One option number
 * can mean different things in different slots: 10001 is a match method, an input channel or the
 * invert switch.
 */
#include "KeyFilters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "ChromaKey.h"
#include "KeyGenerators.h"
#include "MakeAlpha.h"
#include "PixWorld.h"
#include "PixelFilters.h"
#include "RenderServices.h"
#include "SafeConvert.h"
#include "SlotValues.h"

namespace {

// What the three slots read alike: the image's size, the region in pixels
// and the parameters of the current frame.
struct KeyFrameReader {
  explicit KeyFrameReader(const BaseFilter& slot, const PixWorld& image) : values(slot) {
    const ShortRect box = image.Box();
    width = int16_t(box.right - box.left);
    height = int16_t(box.bottom - box.top);
    // The four insets are fractions of the size, the right and bottom ones counted from the far
    // edge: at width 720, p180 = 0.25 and p182 = 0.125 give left 180 and right 630.
    left = Float(180) * float(width);
    top = Float(181) * float(height);
    right = (1.0f - Float(182)) * float(width);
    bottom = (1.0f - Float(183)) * float(height);
  }
  float Float(uint32_t id) const { return values.Float(id); }
  Pix32 Colour(uint32_t id) const { return values.Colour(id); }
  uint8_t Byte(uint32_t key) const { return values.OptionByte(key); }
  bool Flag(uint32_t key) const { return values.OptionSet(key); }

  const SlotValues values;
  int16_t width = 0, height = 0;
  float left = 0, top = 0, right = 0, bottom = 0;
};

// Softening of the new alpha (p179): both radii W x p179 x 0.05 in 1/256
// pixel, so 100 blurs by about 2 % of the width. Without the memory for it
// the softening is left out, with the memory alert.
void Soften(RenderServices* host, const KeyFrameReader& reader, const PixWorld& image) {
  const float softening = reader.Float(179);
  if (softening != 0.0f) {
    // The width sets both radii, so the blur is equally wide in both directions. At width 720,
    // p179 = 100 gives 3600, about 14 pixels.
    const int32_t r = TruncToInt32(float(reader.width) * softening * 0.05f);
    if (!BlurAlpha(image, r, r, 0)) host->PostMemoryAlert();
  }
}

// Softening and the output step over the whole image.
void Finish(RenderServices* host, const KeyFrameReader& reader, const PixWorld& image, AlphaOutputMode mode) {
  // The blur comes first, so the inversion works on the softened alpha. kAlphaInvertFill passes
  // both tests below and gets both steps; kAlphaKey and kAlphaAddKey get the softening alone.
  Soften(host, reader, image);
  if (mode == kAlphaInvertKey || mode == kAlphaInvertFill) image.InvertAlpha();
  if (mode == kAlphaFillKey || mode == kAlphaInvertFill) image.SetColorChannels(reader.Colour(184));
}

}  // namespace

LinearColorKeyFilter::~LinearColorKeyFilter() = default;
LinearLumaKeyFilter::~LinearLumaKeyFilter() = default;
TwoWayKeyFilter::~TwoWayKeyFilter() = default;

void LinearColorKeyFilter::Process() {
  const PixWorld& image = GetPixMap();
  const KeyFrameReader reader(*this, image);
  const uint8_t output = reader.Byte(10002);
  AlphaOutputMode mode;
  // Output 1 wins over the invert option. Otherwise 0 keeps the colours and any other value fills
  // them: output 2 with option 10000 set gives kAlphaInvertFill.
  if (output == 1)
    mode = kAlphaAddKey;
  else if (reader.Flag(10000))
    mode = output == 0 ? kAlphaInvertKey : kAlphaInvertFill;
  else
    mode = output == 0 ? kAlphaKey : kAlphaFillKey;
  // The key reads the copy while it writes the image. Without a copy the slot stops here, so
  // Finish never softens or inverts an alpha that was not keyed.
  const std::unique_ptr<PixWorld> copy = UnfilteredCopy(image, GetHost());
  if (copy == nullptr) return;
  LinearColorKey(GetHost(), *copy, image, reader.Float(177), reader.Float(174), reader.Float(175),
                 reader.Float(176), reader.Float(178), reader.Colour(59), reader.left, reader.top,
                 reader.right, reader.bottom, RegionOfInterest(reader.Byte(10003)),
                 !reader.Flag(10004), mode, MatchMethod(reader.Byte(10001)));
  Finish(GetHost(), reader, image, mode);
}

void LinearLumaKeyFilter::ResetOptions() {
  BaseFilter::ResetOptions();
  // Set after the base's reset, which would otherwise have the last word on this option.
  GetOptions().SetOption(10002, 1);
}

void LinearLumaKeyFilter::Process() {
  const PixWorld& image = GetPixMap();
  const KeyFrameReader reader(*this, image);
  // Option 10002 holds the key type in this slot, so the fill has a switch of its own. LinearLuma
  // is not told the mode; inverting and filling are left to Finish.
  const bool fill = reader.Flag(10005);
  const AlphaOutputMode mode = reader.Flag(10000) ? (fill ? kAlphaInvertFill : kAlphaInvertKey)
                                                    : (fill ? kAlphaFillKey : kAlphaKey);
  const std::unique_ptr<PixWorld> copy = UnfilteredCopy(image, GetHost());
  if (copy == nullptr) return;
  LinearLuma(GetHost(), *copy, image, reader.Float(185), reader.Float(177), reader.Float(178),
             LumaKeyType(reader.Byte(10002)), InputChannelChoice(reader.Byte(10001)), reader.left,
             reader.top, reader.right, reader.bottom, RegionOfInterest(reader.Byte(10003)),
             !reader.Flag(10004));
  Finish(GetHost(), reader, image, mode);
}

void TwoWayKeyFilter::Process() {
  const PixWorld& image = GetPixMap();
  const KeyFrameReader reader(*this, image);
  // Neither mode fills, so the matte colour p184 has no effect in this slot.
  const AlphaOutputMode mode = reader.Flag(10001) ? kAlphaInvertKey : kAlphaKey;
  const std::unique_ptr<PixWorld> copy = UnfilteredCopy(image, GetHost());
  if (copy == nullptr) return;
  TwoWayKey(GetHost(), *copy, image, reader.Float(177), reader.Float(187), reader.Float(178),
            reader.Colour(59), reader.Colour(186), reader.left, reader.top, reader.right, reader.bottom,
            RegionOfInterest(reader.Byte(10003)), !reader.Flag(10005));
  Finish(GetHost(), reader, image, mode);
}

// ---- Make Alpha Key and Chroma Key ----

MakeAlphaFilter::~MakeAlphaFilter() = default;
ChromaKeyFilter::~ChromaKeyFilter() = default;

void MakeAlphaFilter::Process() {
  const PixWorld& image = GetPixMap();
  const KeyFrameReader reader(*this, image);
  RenderServices* host = GetHost();
  // The gamma is held at 0.1 or above (no number counts as 0.1).
  float gamma = reader.Float(137) * 0.01f;
  if (!(gamma > 0.1f)) gamma = 0.1f;
  // The image is both source and destination here, with no copy made. Fields are passed on as 1
  // when the host renders them.
  MakeAlpha(host, image, image, AlphaInputMode(reader.Byte(10003)), image, image, GetPcp(image), 0.0f,
            reader.Float(135), reader.Float(136), gamma, reader.Float(138), reader.Float(139),
            ChannelFrom(reader.Byte(10002)), host->GetFieldRendering() ? 1 : 0);
  Soften(host, reader, image);
}

namespace {
// An inset of the extent in whole pixels, held within the 16-bit
// coordinates.
int32_t Inset(float fraction, int32_t extent) {
  // Holding the inset to 16 bits keeps the sum or difference with an image edge well inside 32
  // bits.
  return std::clamp(TruncToInt32(fraction * float(extent)), int32_t(INT16_MIN), int32_t(INT16_MAX));
}
// An edge moved by an inset can still leave the 16-bit range: 32767 less an inset of -32768 is
// 65535, held here at 32767, where a plain cast would wrap to -1.
int16_t Coordinate(int32_t v) { return int16_t(std::clamp(v, int32_t(INT16_MIN), int32_t(INT16_MAX))); }
}  // namespace

void ChromaKeyFilter::Process() {
  const PixWorld& image = GetPixMap();
  const KeyFrameReader reader(*this, image);
  const ShortRect bounds = image.Box();
  ShortRect area;
  // Unlike the reader's region, this area starts from the image's own bounds, so it stays right
  // when they do not begin at 0.
  area.bottom = Coordinate(bounds.bottom - Inset(reader.Float(27), reader.height));
  area.right = Coordinate(bounds.right - Inset(reader.Float(26), reader.width));
  area.top = Coordinate(bounds.top + Inset(reader.Float(25), reader.height));
  area.left = Coordinate(bounds.left + Inset(reader.Float(24), reader.width));
  // Without memory for its strategy the keyer leaves the image as it was.
  if (!ChromaKey(image, reader.Colour(59), reader.Float(61), reader.Float(62), reader.Float(63), reader.Float(64),
                 reader.Float(65), reader.Float(66), reader.Float(157), reader.Float(158), reader.Float(159), area))
    GetHost()->PostMemoryAlert();
}

// ---- The simple keys ----

RGBDifferenceKeyFilter::~RGBDifferenceKeyFilter() = default;
LumaKeyFilter::~LumaKeyFilter() = default;
LumaDarkerKeyFilter::~LumaDarkerKeyFilter() = default;
PremultAlphaKeyFilter::~PremultAlphaKeyFilter() = default;

namespace {
uint8_t Invert(const KeyFrameReader& reader) { return reader.Flag(10000) ? 1 : 0; }
}  // namespace

void RGBDifferenceKeyFilter::Process() {
  const PixWorld& image = GetPixMap();
  const KeyFrameReader reader(*this, image);
  image.RGBDifference(reader.Colour(59), reader.Float(58), Invert(reader));
}

void LumaKeyFilter::Process() {
  const PixWorld& image = GetPixMap();
  const KeyFrameReader reader(*this, image);
  image.LuminanceKey(reader.Colour(59), reader.Float(58), Invert(reader));
}

void LumaDarkerKeyFilter::Process() {
  const PixWorld& image = GetPixMap();
  const KeyFrameReader reader(*this, image);
  // This key takes no tolerance, only the colour and the invert switch.
  image.LumaDarker(reader.Colour(59), Invert(reader));
}

void PremultAlphaKeyFilter::Process() {
  const PixWorld& image = GetPixMap();
  const KeyFrameReader reader(*this, image);
  // The background colour is the only setting read; the invert option is not consulted.
  image.PremultipliedAlpha(reader.Colour(146));
}

AlphaCleanUpFilter::~AlphaCleanUpFilter() = default;

void AlphaCleanUpFilter::Process() {
  const PixWorld& image = GetPixMap();
  const KeyFrameReader reader(*this, image);
  RenderServices* host = GetHost();
  const ShortRect bounds = image.Box();
  ShortRect area;
  // All four are positions, not insets: with bounds from 0 to 720, p153 = 0.25 and p155 = 0.75
  // span 180 to 540.
  area.left = int16_t(TruncToInt32(reader.Float(153) * float(reader.width)));
  area.top = int16_t(TruncToInt32(reader.Float(154) * float(reader.height)));
  area.bottom = int16_t(TruncToInt32(reader.Float(156) * float(bounds.bottom)));
  area.right = int16_t(TruncToInt32(reader.Float(155) * float(bounds.right)));
  const float low = reader.Float(151), high = reader.Float(152);
  // With the levels at 0 and 100 the whole step is skipped, and p149 and p150 then have no effect.
  if (!(high == 100.0f && low == 0.0f)) {
    // Percent to a byte, for 0 to 100: 100 gives 255.5, cut to 255, and 50 gives 127.
    auto level = [](float v) { return uint8_t(TruncToInt32(double(v) * 2.555)); };
    image.AdjustAlphaLevel(host, TruncToInt32(reader.Float(149)), level(reader.Float(150)), level(low), level(high),
                           area);
  }
  // Sizes follow the size being rendered; a nominal width of 0, or a scale
  // that is no finite number, counts as full size.
  const ShortRect frame = host->GetDestFrame().Box();
  // A frame 360 wide under a nominal width of 720 gives 0.5, so sizes in pixels shrink with a
  // reduced rendering.
  float scale = float(int32_t(frame.right) - frame.left) / host->GetAspectX();
  if (!std::isfinite(scale)) scale = 1.0f;
  // The radius is in 1/65536 pixel, and the shift by 8 below turns it into the 1/256 pixel
  // BlurAlpha takes: p148 = 4 at scale 0.5 gives 131072, then 512, which is 2 pixels. BlurAlpha is
  // given no area, so the blur is not limited to it.
  const int32_t blur = TruncToInt32(double(reader.Float(148)) * double(scale) * 65536.0);
  // Without the memory for it the blur is left out, with the memory alert.
  if (blur > 0 && !BlurAlpha(image, blur >> 8, blur >> 8, host->GetFieldRendering() ? 1 : 0))
    host->PostMemoryAlert();
  // Runs on the blurred alpha, inside the area only. It stays in 1/65536 pixel: p147 = 5 at full
  // size gives 32768, half a pixel. A negative value is passed on with its sign, where a negative
  // blur is skipped.
  const int32_t choke = TruncToInt32(double(reader.Float(147)) * double(scale) * 0.1 * 65536.0);
  if (choke != 0) image.ChokeAlphaRect(host, choke, area);
}
