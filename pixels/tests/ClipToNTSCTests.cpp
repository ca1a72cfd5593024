#include <gtest/gtest.h>

#include <random>

#include "ClipToNTSC.h"
#include "NoiseImages.h"
#include "TestHost.h"
#include "UMemoryFaults.h"

namespace {

void FillRandom(const PixWorld& w, uint32_t seed) {
  std::mt19937 random(seed);
  for (int32_t r = 0; r < w.Height(); ++r) {
    Pix32* row = w.RowAddress(r);
    for (int32_t x = 0; x < w.Width(); ++x) row[x] = Pix32::FromValue(uint32_t(random()));
  }
}


TEST(ClipToNTSC, LimitsColoursAndKeepsAlpha) {
  for (int32_t workers : {0, 1, 2, 4}) {
    TestHost host;
    host.SetWorkers(workers);
    PixWorld w(ShortRect{0, 0, 3, 2});
    w.Fill(w.Box(), Pix32(7, 0, 128, 255));
    w.RowAddress(1)[1] = Pix32(0, 16, 235, 100);
    ClipToNTSC(w, &host);
    for (int32_t r = 0; r < 3; ++r) {
      for (int32_t x = 0; x < 2; ++x) {
        Pix32 expected = r == 1 && x == 1 ? Pix32(0, 16, 235, 100) : Pix32(7, 16, 128, 235);
        EXPECT_EQ(w.RowAddress(r)[x], expected) << workers << " workers, " << r << "," << x;
      }
    }
  }
}

// Small images are clipped on the calling thread whatever the pool; 1024 x
// 640 pixels make two bands and 1920 x 1080 eight, on the workers.
TEST(ClipToNTSC, SameResultWithAndWithoutThePool) {
  const int16_t sizes[][2] = {{61, 37}, {640, 1024}, {1080, 1920}};
  for (const auto& size : sizes) {
    const ShortRect box{0, 0, size[0], size[1]};
    TestHost inlineHost;
    PixWorld reference(box);
    FillRandom(reference, 5);
    ClipToNTSC(reference, &inlineHost);
    for (int32_t r = 0; r < reference.Height(); ++r) {
      for (int32_t x = 0; x < reference.Width(); ++x) {
        Pix32 p = reference.RowAddress(r)[x];
        ASSERT_TRUE(p.red >= 16 && p.red <= 235 && p.green >= 16 && p.green <= 235 &&
                    p.blue >= 16 && p.blue <= 235);
      }
    }
    for (int32_t workers : {1, 2, 4}) {
      TestHost host;
      host.SetWorkers(workers);
      PixWorld w(box);
      FillRandom(w, 5);
      ClipToNTSC(w, &host);
      EXPECT_TRUE(SameRows(w, reference)) << workers << " workers, " << size[1] << " x " << size[0];
    }
    // Without room for the jobs the rows are clipped on this thread.
    TestHost host;
    host.SetWorkers(2);
    PixWorld w(box);
    FillRandom(w, 5);
    {
      StMemoryFaults fail(0, 1);
      ClipToNTSC(w, &host);
      // Only an image of two bands or more asks for the jobs.
      EXPECT_EQ(UMemoryFaults::Pending(), size[1] == 37 ? 1 : 0) << size[1] << " x " << size[0];
    }
    EXPECT_TRUE(SameRows(w, reference)) << size[1] << " x " << size[0];
  }
}

TEST(ClipToNTSC, LegalImageIsUnchanged) {
  TestHost host;
  host.SetWorkers(2);
  PixWorld w(ShortRect{0, 0, 8, 8});
  w.Fill(w.Box(), Pix32(3, 16, 100, 235));
  PixWorld copy(ShortRect{0, 0, 8, 8});
  copy.Fill(copy.Box(), Pix32(3, 16, 100, 235));
  ClipToNTSC(w, &host);
  EXPECT_TRUE(SameRows(w, copy));
  ClipToNTSC(PixWorld(), &host);  // an empty image is left alone
}

}  // namespace
