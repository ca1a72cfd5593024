// The sample pictures stand for a video editor's clips: their shapes' edges
// are soft, as a camera's are, so that an effect that magnifies them shows
// smooth edges, not the pictures' own stair steps grown large.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "PixWorld.h"
#include "SamplePictures.h"

namespace {

constexpr int16_t kWidth = 720, kHeight = 480;

int Difference(Pix32 a, Pix32 b) {
  return std::max({std::abs(a.red - b.red), std::abs(a.green - b.green), std::abs(a.blue - b.blue)});
}

// The pixels whose middle lies within a quarter pixel of the rim of the
// circle (centre and radius in pixels), over the rim's upper half: each is
// partly the disc and partly what lies around it, so it differs clearly
// both from the pixel three pixels further in and from the one three
// pixels further out. Answers the number of rim pixels looked at.
int ExpectSoftRim(const PixWorld& w, float centreX, float centreY, float radius) {
  int looked = 0;
  for (int v = 0; v < int(centreY); ++v) {
    for (int h = 0; h < kWidth; ++h) {
      const float dx = float(h) + 0.5f - centreX, dy = float(v) + 0.5f - centreY;
      const float d = std::sqrt(dx * dx + dy * dy);
      if (std::fabs(d - radius) >= 0.25f) continue;
      const auto at = [&](float r) {
        const int x = int(std::floor(centreX + dx / d * r)), y = int(std::floor(centreY + dy / d * r));
        return w.RowAddress(y)[x];
      };
      const Pix32 rim = w.RowAddress(v)[h];
      EXPECT_GE(Difference(rim, at(d - 3.0f)), 12) << h << " " << v;
      EXPECT_GE(Difference(rim, at(d + 3.0f)), 12) << h << " " << v;
      ++looked;
    }
  }
  return looked;
}

}  // namespace

TEST(SamplePictures, TheSunsRimsAreSoft) {
  PixWorld first(ShortRect{0, 0, kHeight, kWidth}), second(ShortRect{0, 0, kHeight, kWidth});
  SamplePictures::PaintFirst(first);
  SamplePictures::PaintSecond(second);
  // The first picture's pale sun: centred at 76 % of the width and 20 % of
  // the height, its radius 9 % of the height.
  EXPECT_GT(ExpectSoftRim(first, 547.2f, 96.0f, 43.2f), 20);
  // The second picture's low sun: at 32 % and 56 %, its radius 20 % of the
  // height.
  EXPECT_GT(ExpectSoftRim(second, 230.4f, 268.8f, 96.0f), 40);
}
