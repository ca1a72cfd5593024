#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "CInstantPlayer.h"
#include "CPicturePreview.h"
#include "Captured.h"
#include "Distort.h"
#include "EffectContext.h"
#include "EffectTrackList.h"
#include "LApplication.h"
#include "LStream.h"
#include "LWindow.h"
#include "MemoryMgr.h"
#include "PortFixtures.h"
#include "RealKeys.h"
#include "RenderTree.h"
#include "SeededNumbers.h"
#include "SteppedPlayerSeams.h"
#include "StreamBytes.h"
#include "TestHost.h"
#include "TrackDoubleRecords.h"
#include "UDrawingState.h"
#include "UMemoryFaults.h"
#include "URegistrar.h"
#include "UWindowManager.h"

using StreamBytes::B16;
using StreamBytes::B32;
using StreamBytes::Bytes;
using StreamBytes::Cat;

namespace {

constexpr ResIDT kPreviewWIND = 2460;
// Where the pane sits in its window's client area.
constexpr int kPaneLeft = 8;
constexpr int kPaneTop = 6;
constexpr int kWidth = 240;
constexpr int kHeight = 180;

// ---- Pictures ----

// Rows of 0xAARRGGBB values, top row first.
std::vector<uint32_t> Values(const PixWorld& w) {
  std::vector<uint32_t> v;
  for (int32_t y = 0; y < w.Height(); ++y)
    for (int32_t x = 0; x < w.Width(); ++x) v.push_back(w.RowAddress(y)[x].Value());
  return v;
}

uint32_t Fnv1a(const std::vector<uint32_t>& words) {
  uint32_t h = 2166136261u;
  for (uint32_t w : words) {
    for (int k = 0; k < 4; ++k) {
      h ^= (w >> (8 * k)) & 0xFF;
      h *= 16777619u;
    }
  }
  return h;
}

// The fixed frame of the golden picture: a transparent band, a band of
// alphas that vary, a half-transparent band and an opaque band, each with
// colours that vary across and down.
void PaintFixedFrame(const PixWorld& w) {
  for (int32_t y = 0; y < w.Height(); ++y) {
    Pix32* row = w.RowAddress(y);
    for (int32_t x = 0; x < w.Width(); ++x) {
      const uint8_t a = x < 60 ? 0 : x < 120 ? uint8_t((x * 7 + y * 3) & 0xFF) : x < 180 ? 128 : 255;
      row[x] = Pix32(a, uint8_t(x), uint8_t(y * 2), uint8_t(x ^ y));
    }
  }
}

// A picture of every alpha, from the seed.
void PaintNoise(const PixWorld& w, uint32_t seed) {
  uint32_t s = seed;
  for (int32_t y = 0; y < w.Height(); ++y) {
    Pix32* row = w.RowAddress(y);
    for (int32_t x = 0; x < w.Width(); ++x) {
      uint32_t v = NextLcg(s);
      // A third opaque, a third clear, a third anything.
      const uint32_t kind = (s >> 8) % 3;
      if (kind == 0) v |= 0xFF000000u;
      if (kind == 1) v &= 0x00FFFFFFu;
      row[x] = Pix32::FromValue(v);
    }
  }
}

// The compose as the rule reads, one pixel at a time.
void ReferenceCompose(const PixWorld& source, const PixWorld& dest, int32_t shift) {
  for (int32_t y = 0; y < source.Height(); ++y) {
    for (int32_t x = 0; x < source.Width(); ++x) {
      const Pix32 s = source.RowAddress(y)[x];
      Pix32 out;
      if (s.alpha == 255) {
        out = s;
      } else {
        out = ((x >> shift) + (y >> shift)) % 2 == 1 ? Pix32::FromValue(0xFFCCCCCC) : Pix32::White;
        if (s.alpha != 0) CompositePixels(out, s);
        out.alpha = s.alpha;
      }
      dest.RowAddress(y)[x] = out;
    }
  }
}

// ---- Windows ----

void Pump() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

// The 24 bytes of a 'wind' object: regular layer, enabled, erased in its
// background colour (0x204060) where no pane draws.
Bytes WindowBytes() {
  return Cat({B16(kPreviewWIND), B16(2), B32(windAttr_Enabled | windAttr_EraseOnUpdate), B16(0), B16(0), B16(-1), B16(-1), B16(-1),
              B16(-1), B32(0)});
}

// The preview's object as the browser window's resource holds it: the pane
// record (in the default view), the view record (image = frame), then the
// picture ID that only a picture reads.
Bytes PaneBytes(int32_t left, int32_t top, int16_t width, int16_t height) {
  return Cat({B32(FourCC("prvU")), B16(width), B16(height), {1, 1, 0, 0, 0, 0}, B32(uint32_t(left)),
              B32(uint32_t(top)), B32(0), B32(0xFFFFFFFFu), B32(uint32_t(width)), B32(uint32_t(height)), B32(0),
              B32(0), B32(1), B32(1), B16(0), B16(0)});
}

class PreviewTest : public ::testing::Test {
 protected:
  PreviewTest() : context(&host, false), tree(&context) {
    host.SetFrameSize(640, 480);
    host.GetPrefs().previewResolution = 1;
    host.GetPrefs().setUpQuality = kQualityFull;
    tree.SetResolution();
  }

  void SetUp() override {
    UWindowManager::RegisterWindow(kLWindowClassName, nullptr);
    LCommander::SetDefaultCommander(nullptr);
    LPane::sDefaultView = nullptr;
    TrackDoubles::ResetRecords();
  }

  void TearDown() override {
    delete window;
    window = nullptr;
    Pump();
    TrackDoubles::ResetRecords();
    LView::OutOfFocus(nullptr);
    MacSetPort(nullptr);
    LCommander::SetDefaultCommander(nullptr);
    LPane::sDefaultView = nullptr;
  }

  // A shown window holding the pane, which has the render tree.
  template <class Pane = CPicturePreview>
  Pane* MakePane() {
    Bytes w = WindowBytes();
    LDataStream windowStream(w.data(), int32_t(w.size()));
    window = new LWindow(&windowStream);
    Bytes p = PaneBytes(kPaneLeft, kPaneTop, kWidth, kHeight);
    LDataStream paneStream(p.data(), int32_t(p.size()));
    Pane* pane = TRegistrar<Pane>::CreateFromStream(&paneStream);
    window->FinishCreate();
    window->Show();
    Pump();
    pane->SetRenderTree(&tree);
    return pane;
  }

  const PixWorld& Dest() { return host.GetDestFrame(); }

  std::vector<uint32_t> PanePixels() const {
    return ClientPixels(window->GetWindowPtr(), kPaneLeft, kPaneTop, kWidth, kHeight);
  }
  uint32_t PanePixel(int x, int y) const { return ClientPixels(window->GetWindowPtr(), kPaneLeft + x, kPaneTop + y, 1, 1)[0]; }

  // Redraws the pane now, through the window's paint.
  static void Paint(CPicturePreview* pane) {
    pane->Refresh();
    pane->UpdatePort();
  }

  TestHost host;
  EffectContext context;
  RenderTree tree;
  LWindow* window = nullptr;
};

}  // namespace

// ---- The compose ----

TEST(CheckerboardTest, SquaresFollowThePreviewResolution) {
  struct Case {
    int16_t resolution;
    int32_t shift;
  } cases[] = {{1, 5}, {2, 4}, {3, 3}, {4, 3}, {0, 3}, {-1, 3}};
  for (const Case& k : cases) EXPECT_EQ(CheckerShift(k.resolution), k.shift) << k.resolution;
}

TEST(CheckerboardTest, AnOpaqueFrameShowsNoCheckerboard) {
  PixWorld source(ShortRect{0, 0, 40, 70}), dest(ShortRect{0, 0, 40, 70});
  PaintNoise(source, 5);
  source.SetAlpha(255);
  ComposeOnCheckerboard(source, dest, 5);
  EXPECT_EQ(Values(dest), Values(source));
}

TEST(CheckerboardTest, ClearPixelsShowTheSquaresWhiteAtTheTopLeft) {
  PixWorld source(ShortRect{0, 0, 70, 100}), dest(ShortRect{0, 0, 70, 100});
  source.Fill(source.Box(), Pix32::FromValue(0x00123456));
  ComposeOnCheckerboard(source, dest, 5);
  struct Case {
    int32_t x, y;
    uint32_t value;
  } cases[] = {
      {0, 0, 0x00FFFFFF},   {31, 31, 0x00FFFFFF}, {32, 0, 0x00CCCCCC}, {0, 32, 0x00CCCCCC},
      {63, 31, 0x00CCCCCC}, {32, 32, 0x00FFFFFF}, {64, 0, 0x00FFFFFF}, {99, 69, 0x00CCCCCC},
      {64, 32, 0x00CCCCCC}, {31, 63, 0x00CCCCCC},
  };
  for (const Case& k : cases)
    EXPECT_EQ(dest.RowAddress(k.y)[k.x].Value(), k.value) << k.x << "," << k.y;
  // Squares of 8 at the smallest size.
  ComposeOnCheckerboard(source, dest, 3);
  EXPECT_EQ(dest.RowAddress(0)[7].Value(), 0x00FFFFFFu);
  EXPECT_EQ(dest.RowAddress(0)[8].Value(), 0x00CCCCCCu);
  EXPECT_EQ(dest.RowAddress(8)[8].Value(), 0x00FFFFFFu);
}

TEST(CheckerboardTest, APartlyClearPixelIsLaidOverItsSquareAndKeepsItsAlpha) {
  PixWorld source(ShortRect{0, 0, 1, 2}), dest(ShortRect{0, 0, 1, 2});
  // Red at alpha 128 over white (column 0) and over grey (column 1, squares
  // of one pixel).
  source.Fill(source.Box(), Pix32::FromValue(0x80FF0000));
  ComposeOnCheckerboard(source, dest, 0);
  EXPECT_EQ(dest.RowAddress(0)[0].Value(), 0x80FF7F7Fu);
  EXPECT_EQ(dest.RowAddress(0)[1].Value(), 0x80E56666u);
}

TEST(CheckerboardTest, TheComposeGivesTheRulesBytesForEveryAlphaAndSize) {
  const int16_t sizes[][2] = {{1, 1}, {45, 77}, {180, 240}, {33, 65}};
  for (const auto& s : sizes) {
    const ShortRect box{0, 0, s[0], s[1]};
    PixWorld source(box), fast(box), plain(box);
    PaintNoise(source, uint32_t(s[0] * 1000 + s[1]));
    for (int32_t shift : {3, 4, 5}) {
      ComposeOnCheckerboard(source, fast, shift);
      ReferenceCompose(source, plain, shift);
      EXPECT_EQ(Values(fast), Values(plain)) << s[0] << "x" << s[1] << " shift " << shift;
    }
  }
}

TEST(CheckerboardTest, WorldsOfOtherSizesOrWithoutPixelsAreLeftAlone) {
  PixWorld source(ShortRect{0, 0, 4, 4}), other(ShortRect{0, 0, 4, 5}), empty;
  source.Fill(source.Box(), Pix32::FromValue(0x00000000));
  other.Fill(other.Box(), Pix32::FromValue(0x11223344));
  ComposeOnCheckerboard(source, other, 3);
  EXPECT_EQ(other.RowAddress(0)[0].Value(), 0x11223344u);
  ComposeOnCheckerboard(empty, other, 3);
  ComposeOnCheckerboard(source, empty, 3);
  EXPECT_EQ(other.RowAddress(3)[4].Value(), 0x11223344u);
}

// ---- The pane's picture ----

TEST_F(PreviewTest, TheStreamHoldsTheViewRecordAndThePaneJoinsThePlayList) {
  CPlayer player(&tree);
  Bytes p = PaneBytes(3, 4, 50, 40);
  LDataStream stream(p.data(), int32_t(p.size()));
  URegistrar::DisposeClassTable();
  TRegistrar<CPicturePreview>::Register(CPicturePreview::kClassID);
  CPicturePreview* pane = static_cast<CPicturePreview*>(URegistrar::CreateObject(FourCC("prvU"), &stream));
  ASSERT_NE(pane, nullptr);
  // The view record ends before the picture ID.
  EXPECT_EQ(stream.GetMarker(), 56);
  EXPECT_EQ(pane->GetPaneID(), PaneIDT(FourCC("prvU")));
  SDimension32 image;
  pane->GetImageSize(image);
  EXPECT_EQ(image.width, 50);
  EXPECT_EQ(image.height, 40);
  EXPECT_EQ(player.GetPlayList().GetCount(), 1u);
  EXPECT_TRUE(pane->IsDirty());
  EXPECT_EQ(pane->GetCacheCount(), 0u);
  EXPECT_EQ(pane->GetPreviewedFrame(), 0u);
  EXPECT_FALSE(pane->GetDisplayWorld().HasPixels());
  // Without the tree there is nothing to show and nothing to set aside.
  int32_t list[] = {0, 1};
  EXPECT_EQ(pane->PrepareToPreview(2, list), 0);
  delete pane;
  EXPECT_EQ(player.GetPlayList().GetCount(), 0u);
  URegistrar::DisposeClassTable();
}

TEST_F(PreviewTest, TheFrameIsComposedOverTheBoardOfThePreviewResolution) {
  CPicturePreview* pane = MakePane();
  PaintFixedFrame(Dest());
  PixWorld expected(Dest().Box());
  struct Case {
    int16_t resolution;
    int32_t shift;
  } cases[] = {{1, 5}, {2, 4}, {3, 3}};
  for (const Case& k : cases) {
    host.GetPrefs().previewResolution = k.resolution;
    pane->UpdateFrame(0);
    EXPECT_FALSE(pane->IsDirty());
    ReferenceCompose(Dest(), expected, k.shift);
    EXPECT_EQ(Values(pane->GetDisplayWorld()), Values(expected)) << k.resolution;
  }
}

TEST_F(PreviewTest, RenderQualityZeroShowsTheFrameAsItIs) {
  CPicturePreview* pane = MakePane();
  PaintFixedFrame(Dest());
  host.GetPrefs().setUpQuality = kQualityOutline;
  pane->UpdateFrame(0);
  EXPECT_EQ(Values(pane->GetDisplayWorld()), Values(Dest()));
  pane->UpdatePort();
  // A clear pixel shows its own colour, not the board's.
  EXPECT_EQ(PanePixel(10, 20), uint32_t(0x0A281E));
}

TEST_F(PreviewTest, GoldenPictureOfAFrameWithClearAreas) {
  CPicturePreview* pane = MakePane();
  PaintFixedFrame(Dest());
  ASSERT_EQ(Dest().Width(), kWidth);
  ASSERT_EQ(Dest().Height(), kHeight);
  pane->UpdateFrame(0);
  pane->UpdatePort();
  const std::vector<uint32_t> shown = PanePixels();
  // A few pixels by hand: the clear band shows the squares of 32, white at
  // the top left; the opaque band shows the frame.
  EXPECT_EQ(shown[0], 0xFFFFFFu);
  EXPECT_EQ(shown[40], 0xCCCCCCu);
  EXPECT_EQ(shown[size_t(40) * kWidth + 40], 0xFFFFFFu);
  EXPECT_EQ(shown[size_t(10) * kWidth + 200], uint32_t((200 << 16) | (20 << 8) | (200 ^ 10)));
  // The pane shows the composed picture pixel for pixel.
  std::vector<uint32_t> rgb = Values(pane->GetDisplayWorld());
  for (uint32_t& v : rgb) v &= 0xFFFFFF;
  EXPECT_EQ(shown, rgb);
  EXPECT_EQ(Fnv1a(Values(pane->GetDisplayWorld())), 3762853479u) << "composed picture";
  EXPECT_EQ(Fnv1a(shown), 4022526883u) << "pane's pixels";
}

TEST_F(PreviewTest, AnEmptyPaneIsPlainGrey) {
  CPicturePreview* pane = MakePane();
  // A destination without rows: nothing to show.
  host.SetFrameSize(0, 0);
  pane->UpdateFrame(0);
  EXPECT_FALSE(pane->GetDisplayWorld().HasPixels());
  pane->UpdatePort();
  EXPECT_EQ(PanePixel(0, 0), 0xDEDEDEu);
  EXPECT_EQ(PanePixel(kWidth - 1, kHeight - 1), 0xDEDEDEu);
  // Outside the pane the window is not drawn on.
  EXPECT_EQ(ClientPixels(window->GetWindowPtr(), kPaneLeft + kWidth, kPaneTop, 1, 1)[0], 0x204060u);
  EXPECT_EQ(ClientPixels(window->GetWindowPtr(), kPaneLeft - 1, kPaneTop - 1, 1, 1)[0], 0x204060u);
}

TEST_F(PreviewTest, ADirtyPaneComposesTheCurrentPartWhenItDraws) {
  CPicturePreview* pane = MakePane();
  ASSERT_TRUE(pane->IsDirty());
  Dest().Fill(Dest().Box(), Pix32::FromValue(0xFF336699));
  Paint(pane);
  EXPECT_FALSE(pane->IsDirty());
  EXPECT_EQ(PanePixel(100, 100), 0x336699u);
  // Not dirty: a paint draws the picture it has.
  Dest().Fill(Dest().Box(), Pix32::FromValue(0xFF000000));
  Paint(pane);
  EXPECT_EQ(PanePixel(100, 100), 0x336699u);
}

TEST_F(PreviewTest, AWorldThatCannotBeHadShowsTheGreyAndTheMemoryAlertOnce) {
  CPicturePreview* pane = MakePane();
  // A frame of another size: the display world needs new memory.
  host.SetFrameSize(320, 240);
  Dest().Fill(Dest().Box(), Pix32::FromValue(0xFF336699));
  {
    StMemoryFaults faults(0, 1);
    pane->UpdateFrame(0);
  }
  EXPECT_FALSE(pane->GetDisplayWorld().HasPixels());
  EXPECT_TRUE(Captured::Boxes().empty());
  EXPECT_EQ(host.GetAlerts(), std::vector<int16_t>{3});
  // The paint does not ask for the memory again (nor tells of it): it
  // shows the grey.
  EXPECT_FALSE(pane->IsDirty());
  pane->UpdatePort();
  EXPECT_FALSE(pane->GetDisplayWorld().HasPixels());
  EXPECT_EQ(PanePixel(5, 5), 0xDEDEDEu);
  EXPECT_EQ(host.GetAlerts(), std::vector<int16_t>{3});
  // The next frame comes with memory to spare.
  pane->UpdateFrame(0);
  pane->UpdatePort();
  EXPECT_EQ(PanePixel(5, 5), 0x336699u);
}

// ---- The cache ----

TEST_F(PreviewTest, PrepareToPreviewKeepsTheListedFramesAndAddsTheRest) {
  CPicturePreview* pane = MakePane();
  int32_t first[] = {3, 9, 7};
  ASSERT_EQ(pane->PrepareToPreview(3, first), 3);
  for (int32_t f : first) pane->PreviewOneFrame(f);
  PixFrame* three = pane->GetCacheEntry(0);
  PixFrame* seven = pane->GetCacheEntry(2);
  ASSERT_EQ(three->GetFrameNumber(), 3u);
  ASSERT_EQ(seven->GetFrameNumber(), 7u);
  EXPECT_EQ(pane->GetPreviewedFrame(), 7u);

  std::vector<int32_t> all;
  for (int32_t i = 0; i <= 30; ++i) all.push_back(i == 9 ? 31 : i);
  EXPECT_EQ(pane->PrepareToPreview(31, all.data()), 31);
  EXPECT_EQ(pane->GetCacheCount(), 31u);
  // 3 and 7 kept, in their order; 29 new entries of the picture's size.
  EXPECT_EQ(pane->GetCacheEntry(0), three);
  EXPECT_EQ(pane->GetCacheEntry(1), seven);
  for (uint32_t i = 2; i < 31; ++i) {
    ASSERT_NE(pane->GetCacheEntry(i), nullptr);
    EXPECT_EQ(pane->GetCacheEntry(i)->GetFrameNumber(), PixFrame::kNoFrame);
    EXPECT_EQ(pane->GetCacheEntry(i)->Width(), kWidth);
    EXPECT_EQ(pane->GetCacheEntry(i)->Height(), kHeight);
  }
  EXPECT_EQ(pane->GetPreviewedFrame(), 0u);
  EXPECT_FALSE(pane->NeedsRendering(3));
  EXPECT_FALSE(pane->NeedsRendering(7));
  EXPECT_TRUE(pane->NeedsRendering(9));
  EXPECT_TRUE(pane->NeedsRendering(0));
}

// A set-up whose thread was ended leaves its preview pane, which no run
// will delete, holding its cache: the forgetting frees the frames of the
// pane whose cache set aside entries last, the pane left empty; once the
// pane has disposed of its cache itself, it is not reached again.
TEST_F(PreviewTest, AnEndedRunsCacheIsFreedThroughItsPane) {
  CPicturePreview* pane = MakePane();
  pane->UpdateFrame(0);
  std::vector<int32_t> list;
  for (int32_t i = 0; i <= 30; ++i) list.push_back(i);
  const int64_t before = LivePointerBlocks();
  ASSERT_EQ(pane->PrepareToPreview(31, list.data()), 31);
  pane->PreviewOneFrame(0);
  ASSERT_EQ(LivePointerBlocks() - before, 31);
  CPicturePreview::DisposeAnEndedRunsCache();
  EXPECT_EQ(pane->GetCacheCount(), 0u);
  EXPECT_EQ(pane->GetCacheEntry(0), nullptr);
  EXPECT_EQ(LivePointerBlocks(), before) << "the cache's frames were not freed";

  // A cache the pane disposed of itself, and a pane deleted with its cache
  // (a browser closed as usual), are no longer reached: a set-up ended
  // before its preview began would otherwise free them again.
  ASSERT_EQ(pane->PrepareToPreview(2, list.data()), 2);
  EXPECT_EQ(CPicturePreview::CacheHolder(), pane);
  pane->DisposeCache();
  EXPECT_EQ(CPicturePreview::CacheHolder(), nullptr);
  ASSERT_EQ(pane->PrepareToPreview(2, list.data()), 2);
  delete window;
  window = nullptr;
  EXPECT_EQ(CPicturePreview::CacheHolder(), nullptr);
  EXPECT_EQ(LivePointerBlocks(), before - 1) << "the pane's own picture went with it";
}

TEST_F(PreviewTest, FramesThatCannotBeHadEndTheSettingAside) {
  CPicturePreview* pane = MakePane();
  pane->UpdateFrame(0);
  std::vector<int32_t> list = {0, 1, 2, 3, 4, 5, 6, 7};
  {
    // The fourth new frame's pixels cannot be had.
    StMemoryFaults faults(3, 1, UMemoryFaults::kBlocks);
    EXPECT_EQ(pane->PrepareToPreview(8, list.data()), 3);
  }
  EXPECT_EQ(pane->GetCacheCount(), 3u);
  EXPECT_TRUE(Captured::Boxes().empty());
  EXPECT_EQ(host.GetAlerts(), std::vector<int16_t>{3});
  EXPECT_EQ(pane->GetCacheEntry(3), nullptr);
  // Asked again, the kept frames stay and the rest is set aside.
  pane->PreviewOneFrame(2);
  PixFrame* two = pane->GetCacheEntry(0);
  EXPECT_EQ(pane->PrepareToPreview(8, list.data()), 8);
  EXPECT_EQ(pane->GetCacheEntry(0), two);
  // No room at all.
  pane->DisposeCache();
  {
    StMemoryFaults faults(0, 1, UMemoryFaults::kBlocks);
    EXPECT_EQ(pane->PrepareToPreview(8, list.data()), 0);
  }
  EXPECT_EQ(pane->GetCacheCount(), 0u);
}

TEST_F(PreviewTest, APreviewedFrameIsDrawnAndKeptComposed) {
  CPicturePreview* pane = MakePane();
  int32_t list[] = {4, 5};
  ASSERT_EQ(pane->PrepareToPreview(2, list), 2);
  PaintFixedFrame(Dest());
  pane->PreviewOneFrame(4);
  PixWorld expected(Dest().Box());
  ReferenceCompose(Dest(), expected, 5);
  PixFrame* four = pane->GetCacheEntry(0);
  EXPECT_EQ(four->GetFrameNumber(), 4u);
  EXPECT_EQ(Values(*four), Values(expected));
  std::vector<uint32_t> rgb = Values(expected);
  for (uint32_t& v : rgb) v &= 0xFFFFFF;
  EXPECT_EQ(PanePixels(), rgb);
  EXPECT_FALSE(pane->NeedsRendering(4));
  EXPECT_TRUE(pane->NeedsRendering(5));

  // Frame 5 is another picture: opaque blue.
  Dest().Fill(Dest().Box(), Pix32::FromValue(0xFF0000FF));
  pane->PreviewOneFrame(5);
  EXPECT_EQ(pane->GetCacheEntry(1)->GetFrameNumber(), 5u);
  EXPECT_EQ(PanePixel(0, 0), 0x0000FFu);

  // Back to 4: drawn at once from the cache, the destination is not read.
  Dest().Fill(Dest().Box(), Pix32::FromValue(0xFFFF0000));
  pane->PreviewOneFrame(4);
  EXPECT_EQ(PanePixel(0, 0), 0xFFFFFFu);
  EXPECT_EQ(PanePixel(32, 0), 0xCCCCCCu);
  EXPECT_TRUE(pane->IsDirty());
  // A paint now composes the cached frame as it was kept: its partly clear
  // pixels are not laid over the board twice.
  pane->mPreviewing = true;
  Paint(pane);
  pane->mPreviewing = false;
  EXPECT_EQ(Values(pane->GetDisplayWorld()), Values(expected));
  EXPECT_EQ(PanePixel(100, 7), expected.RowAddress(7)[100].Value() & 0xFFFFFFu);

  // Every entry in use: a frame that is not cached shows nothing new.
  const std::vector<uint32_t> before = PanePixels();
  pane->PreviewOneFrame(6);
  EXPECT_EQ(PanePixels(), before);
  EXPECT_EQ(pane->GetCacheEntry(0)->GetFrameNumber(), 4u);
  EXPECT_EQ(pane->GetCacheEntry(1)->GetFrameNumber(), 5u);
  EXPECT_TRUE(pane->NeedsRendering(6));

  pane->DisposeCache();
  EXPECT_EQ(pane->GetCacheCount(), 0u);
  for (int32_t f : {4, 5, 6}) EXPECT_TRUE(pane->NeedsRendering(f)) << f;
}

TEST_F(PreviewTest, AHiddenPaneStillKeepsTheFrameItWasShown) {
  CPicturePreview* pane = MakePane();
  int32_t list[] = {2};
  ASSERT_EQ(pane->PrepareToPreview(1, list), 1);
  window->Hide();
  Pump();
  PaintFixedFrame(Dest());
  pane->PreviewOneFrame(2);
  PixWorld expected(Dest().Box());
  ReferenceCompose(Dest(), expected, 5);
  EXPECT_EQ(pane->GetCacheEntry(0)->GetFrameNumber(), 2u);
  EXPECT_EQ(Values(*pane->GetCacheEntry(0)), Values(expected));
}

TEST_F(PreviewTest, AnEmptyPictureIsNotKept) {
  CPicturePreview* pane = MakePane();
  int32_t list[] = {0, 1};
  ASSERT_EQ(pane->PrepareToPreview(2, list), 2);
  host.SetFrameSize(0, 0);
  pane->PreviewOneFrame(1);
  EXPECT_EQ(pane->GetCacheEntry(0)->GetFrameNumber(), PixFrame::kNoFrame);
  EXPECT_TRUE(pane->NeedsRendering(1));
  // Nor are frames set aside for one.
  pane->DisposeCache();
  EXPECT_EQ(pane->PrepareToPreview(2, list), 0);
}

// ---- With the player ----

namespace {
// What the track draws at a part: a colour of the part, clear on the left
// half, half transparent on the right.
Pix32 PartColour(int32_t part, bool left) {
  return Pix32(left ? 0 : 128, uint8_t(part * 8), uint8_t(255 - part * 8), uint8_t(part));
}
}  // namespace

TEST_F(PreviewTest, APreviewToRamKeepsEveryFrameComposedAndReplaysThem) {
  SteppedSeams::InPlace seams;
  host.SetFrameRate(10.0f);
  host.InitTotal(30);
  host.InitPart(0);
  host.GetPrefs().endOfPlayback = 0;
  CPlayer player(&tree);
  CPicturePreview* pane = MakePane();
  context.GetTrackList()->AddTrack(kShapeTrackFlavor, 0, 1);
  TrackDoubles::Record().processHook = [&](BaseTrack*) {
    const PixWorld& d = host.GetDestFrame();
    const int16_t half = int16_t(d.Width() / 2);
    d.Fill(ShortRect{0, 0, d.Height(), half}, PartColour(host.GetPart(), true));
    d.Fill(ShortRect{0, half, d.Height(), d.Width()}, PartColour(host.GetPart(), false));
  };
  pane->PreviewToRam();

  ASSERT_EQ(pane->GetCacheCount(), 31u);
  PixWorld picture(Dest().Box()), expected(Dest().Box());
  for (uint32_t i = 0; i < 31; ++i) {
    const PixFrame* entry = pane->GetCacheEntry(i);
    ASSERT_EQ(entry->GetFrameNumber(), i);
    const int16_t half = int16_t(picture.Width() / 2);
    picture.Fill(ShortRect{0, 0, picture.Height(), half}, PartColour(int32_t(i), true));
    picture.Fill(ShortRect{0, half, picture.Height(), picture.Width()}, PartColour(int32_t(i), false));
    ReferenceCompose(picture, expected, 5);
    EXPECT_EQ(Values(*entry), Values(expected)) << i;
  }
  // The replay ended on the last frame, which the pane shows.
  EXPECT_EQ(pane->GetPreviewedFrame(), 30u);
  Pix32 last = PartColour(30, false);
  Pix32 board = Pix32::White;
  CompositePixels(board, last);
  EXPECT_EQ(PanePixel(200, 0), board.Value() & 0xFFFFFFu);
  EXPECT_FALSE(pane->mPreviewing);
}

// A pane that a click stops the preview in, as a click on another effect
// does in the browser.
class ClickStopsPreviewPane : public CPicturePreview {
 public:
  using CPicturePreview::CPicturePreview;
  void ClickSelf(const SMouseDownEvent&) override {
    ++clicks;
    static_cast<CInstantPlayer*>(CPlayer::sPlayer)->StopPreviewToRam();
  }
  void PreviewOneFrame(int32_t frame) override {
    ++shown;
    CPicturePreview::PreviewOneFrame(frame);
    if (onShow) onShow();
  }
  int clicks = 0;
  int shown = 0;
  std::function<void()> onShow;
};

TEST_F(PreviewTest, ARealClickDuringTheReplayIsHandledByTheLoopAndEndsIt) {
  SteppedSeams::InPlace seams;
  host.SetFrameRate(10.0f);
  host.InitTotal(30);
  host.InitPart(0);
  host.GetPrefs().endOfPlayback = 2;
  LApplication app;
  CInstantPlayer player(&tree);
  auto* pane = MakePane<ClickStopsPreviewPane>();
  bool sent = false;
  HWND under = nullptr;
  pane->onShow = [&] {
    // Three frames into the replay, the user clicks the pane, the window in
    // front.
    if (pane->shown == 31 + 3) {
      sent = true;
      SetForegroundWindow(window->GetWindowPtr());
      SetWindowPos(window->GetWindowPtr(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
      POINT at{kPaneLeft + kWidth / 2, kPaneTop + kHeight / 2};
      ClientToScreen(window->GetWindowPtr(), &at);
      under = WindowFromPoint(at);
      RealClick(at);
    }
    // Never replay forever when the click is lost.
    if (pane->shown == 31 + 5000) player.StopPreviewToRam();
  };
  // Nor wait for ever for a message when the replay sleeps (a pane that is
  // not seen) and the click went elsewhere: 20 s ends the replay, noting
  // where it stood, and the messages the thread took meanwhile.
  static CInstantPlayer* sBounded = nullptr;
  static std::string sStood;
  static ClickStopsPreviewPane* sPane = nullptr;
  static HHOOK sHook = nullptr;
  static int sTaken = 0;
  static UINT sLastTaken = 0;
  sBounded = &player;
  sPane = pane;
  sStood.clear();
  sTaken = 0;
  sHook = SetWindowsHookExA(
      WH_GETMESSAGE,
      [](int code, WPARAM removed, LPARAM message) -> LRESULT {
        if (code == HC_ACTION && removed == PM_REMOVE) {
          ++sTaken;
          sLastTaken = reinterpret_cast<const MSG*>(message)->message;
        }
        return CallNextHookEx(sHook, code, removed, message);
      },
      nullptr, GetCurrentThreadId());
  const UINT_PTR bound = SetTimer(nullptr, 0, 20000, [](HWND, UINT, UINT_PTR, DWORD) {
    if (sBounded == nullptr) return;
    const HWND w = sPane->GetWindowPtr();
    std::ostringstream stood;
    stood << "the replay stood at " << sPane->shown << " frames shown, paused " << sBounded->Paused() << ", seen "
          << sPane->IsSeen() << " (window visible " << (w != nullptr && IsWindowVisible(w)) << ", iconic "
          << (w != nullptr && IsIconic(w)) << "), " << sTaken << " messages taken, the last 0x" << std::hex
          << sLastTaken;
    sStood = stood.str();
    sBounded->StopPreviewToRam();
  });
  pane->PreviewToRam();
  KillTimer(nullptr, bound);
  UnhookWindowsHookEx(sHook);
  sBounded = nullptr;
  EXPECT_TRUE(sent) << sStood;
  EXPECT_EQ(under, window->GetWindowPtr()) << "the click's point is another window's";
  EXPECT_EQ(pane->clicks, 1);
  EXPECT_LT(pane->shown, 31 + 5000);
  EXPECT_FALSE(player.IsPreviewing());
  EXPECT_FALSE(player.KeepsPreviewing());
  // The cache was emptied: the next preview renders again.
  EXPECT_EQ(pane->GetCacheCount(), 0u);
  EXPECT_TRUE(pane->NeedsRendering(0));
  // The window goes while the application and the player are there.
  delete window;
  window = nullptr;
  Pump();
}
