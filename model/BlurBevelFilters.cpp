/*
 * Both filters read their parameters, turn them into pixel measures of the track's image and hand
 * that image to one back end, which draws into it. The bevel stops at once without a positive
 * width, and the blur without a positive size on either axis, so the image then stays as it was.
 */
#include "BlurBevelFilters.h"

#include <memory>

#include "ChannelMixer.h"
#include "EffectOptions.h"
#include "PixWorld.h"
#include "RenderServices.h"
#include "SafeConvert.h"
#include "SlotValues.h"

BevelFilter::~BevelFilter() = default;
BlurFilter::~BlurFilter() = default;

void BevelFilter::Process() {
  const SlotValues values(*this);
  const float width = values.Float(67);
  // Written as a negated test so that a NaN width is turned away too.
  if (!(width > 0.0f)) return;
  const float bottomInset = values.Float(27);
  const float rightInset = values.Float(26);
  const float topInset = values.Float(25);
  const float leftInset = values.Float(24);
  const PixWorld& image = GetPixMap();
  const ShortRect box = image.Box();
  const float w = float(int32_t(box.right) - box.left);
  const float h = float(int32_t(box.bottom) - box.top);
  // Each inset is cut to whole pixels: a left inset of 0.25 on a box 720 wide moves the left side
  // in by 180.
  const ShortRect r{int16_t(box.top + TruncToInt32(topInset * h)), int16_t(box.left + TruncToInt32(leftInset * w)),
                    int16_t(box.bottom - TruncToInt32(bottomInset * h)),
                    int16_t(box.right - TruncToInt32(rightInset * w))};
  const float angle = values.Float(69);
  const float depth = float(double(values.Float(68)) * 0.01);
  image.BevelEdge(GetHost(), r, width, depth, angle);
}

void BlurFilter::Process() {
  const SlotValues values(*this);
  const float across = values.Float(70);
  const float down = values.Float(201);
  const float amount = values.Float(116);
  const BlurChannels channels = BlurChannels(values.OptionByte(10002));
  if (!(across > 0.0f) && !(down > 0.0f)) return;
  const PixWorld& image = GetPixMap();
  const PcParms pcp = GetPcp(image);
  const ShortRect box = image.Box();
  const float width = float(int32_t(box.right) - box.left);
  // 24.8 radii: 100 is width x 20 / 256 pixels.
  const int32_t hRadius = TruncToInt32(double(width * across) * 0.2);
  // Also taken from the width, not the height, so equal sizes blur equally far both ways: 100 on a
  // 720 wide image gives 14400, which is 56.25 pixels.
  const int32_t vRadius = TruncToInt32(double(width * down) * 0.2);
  RenderServices* host = GetHost();
  const unsigned char fields = host->GetFieldRendering() ? 1 : 0;
  // Blurred in place only when every pixel is blurred in every channel and
  // nothing is mixed back.
  const bool copy = !(amount == 0.0f && pcp.mode == 0 && channels == kBlurAll);
  WithSource(image, copy, host, [&](const PixWorld& source) {
    BlurSomePixels(host, source, image, image, hRadius, vRadius, pcp, amount, fields, channels);
  });
}
