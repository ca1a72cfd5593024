/*
 * Changes the port, colours, pen, clip or update region inside a scope and checks that the scoped
 * savers put them back, then tests who owns the region in an StRegion. Savers and drawing calls
 * both work on the current port, which is global, so the order in which ports are set and torn
 * down matters. Many tests paint into a small bitmap and count pixels, since the area that gets
 * painted shows which clip was in force.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Captured.h"
#include "LException.h"
#include "PortFixtures.h"
#include "Regions.h"
#include "StRegion.h"
#include "UDrawingState.h"
#include "UMemoryFaults.h"

namespace {
const uint32_t kBlack = 0x000000;
// Covers the whole 20 x 20 bitmap, so an unclipped paint gives 400 pixels.
const Rect kAll = {0, 0, 20, 20};

bool SameColor(const RGBColor& a, const RGBColor& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}
}  // namespace

TEST(DrawingState, PortSaverGivesBackTheCurrentPort) {
  XPort a, b;
  MacSetPort(&a);
  {
    StGrafPortSaver saver;
    MacSetPort(&b);
    EXPECT_EQ(UQDGlobals::GetCurrentPort(), &b);
  }
  EXPECT_EQ(UQDGlobals::GetCurrentPort(), &a);
  // Both ports are locals, so the current port is cleared before they go away.
  MacSetPort(nullptr);
  EXPECT_EQ(UQDGlobals::GetCurrentPort(), nullptr);
}

TEST(DrawingState, ColorPenStateGivesBackPenAndColours) {
  BitmapPort bp(20, 20);
  RGBColor fore = Rgb8(10, 20, 30), back = Rgb8(200, 210, 220);
  RGBForeColor(&fore);
  RGBBackColor(&back);
  PenSize(1, 1);
  LOGPEN before{};
  GetPenState(&before);
  {
    StColorPenState saver;
    PenSize(3, 3);
    RGBColor red = Rgb8(255, 0, 0);
    RGBForeColor(&red);
    RGBBackColor(&red);
    PenPat(&qd.gray);
  }
  LOGPEN after{};
  GetPenState(&after);
  EXPECT_EQ(after.lopnStyle, before.lopnStyle);
  EXPECT_EQ(after.lopnWidth.x, 1);
  EXPECT_EQ(after.lopnWidth.y, 1);
  RGBColor got{};
  GetForeColor(&got);
  EXPECT_TRUE(SameColor(got, fore));
  GetBackColor(&got);
  EXPECT_TRUE(SameColor(got, back));
  // The pen draws again: the pattern brush went with the scope.
  MacFrameRect(&kAll);
  // The frame is in the restored foreground: 10, 20, 30 is 0A 14 1E in hex. The point in the
  // middle stays white because only the outline is drawn.
  EXPECT_EQ(bp.Pixel(0, 0), 0x0A141Eu);
  EXPECT_EQ(bp.Pixel(10, 10), 0xFFFFFFu);
}

TEST(DrawingState, NormalizersAndTextState) {
  BitmapPort bp(10, 10);
  RGBColor red = Rgb8(255, 0, 0);
  RGBForeColor(&red);
  RGBBackColor(&red);
  PenSize(4, 4);
  // Static, so it changes the current port directly and nothing brings the old values back.
  StColorPenState::Normalize();
  RGBColor got{};
  GetForeColor(&got);
  EXPECT_TRUE(SameColor(got, Color_Black));
  GetBackColor(&got);
  EXPECT_TRUE(SameColor(got, Color_White));
  LOGPEN pen{};
  GetPenState(&pen);
  EXPECT_EQ(pen.lopnWidth.x, 0);
  StColorPenState::SetGrayPattern();
  GetPenState(&pen);
  EXPECT_EQ(pen.lopnStyle, UINT(PS_NULL));
  // Text settings are not saved.
  {
    StTextState text;
    TextSize(20);
    StTextState::Normalize();
  }
  // The height set inside the scope survives both Normalize and the end of the saver.
  EXPECT_EQ(bp.port.GetLogFont().lfHeight, 20);
}

// A saver whose port went away before the scope ended cannot restore: it
// reports that with the call site, as the port does, and never throws.
TEST(DrawingState, SaversReportARestoreThatFailsAndDoNotThrow) {
  struct Case {
    const char* name;
    std::function<void()> scope;  // makes a saver, then loses the port
    // One expected ending per report, in order. The pen and colours saver reports twice, and its
    // second report ends like the one of the plain colour saver.
    std::vector<std::string> sites;
  };
  const Case cases[] = {
      {"colours", [] { StColorState saver; MacSetPort(nullptr); }, {"\nUDrawingState\n32"}},
      {"pen and colours",
       [] { StColorPenState saver; MacSetPort(nullptr); },
       {"\nUDrawingState\n51", "\nUDrawingState\n32"}},
      {"clip", [] { StClipRgnState saver; MacSetPort(nullptr); }, {"\nUDrawingState\n82"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Captured::Clear();
    XPort* port = new XPort;
    HBITMAP bm = CreateBitmap(4, 4, 1, 32, nullptr);
    port->BeginBitmap(bm);
    EXPECT_NO_THROW(c.scope());
    // The bitmap is released before it is deleted, because GDI does not delete a bitmap that is
    // still selected into a device context.
    port->EndBitmap();
    delete port;
    DeleteObject(bm);
    const std::vector<CapturedBox> boxes = Captured::Boxes();
    // Stops the test on a mismatch, since the loop below uses the same index for both lists.
    ASSERT_EQ(boxes.size(), c.sites.size());
    for (size_t i = 0; i < boxes.size(); ++i) {
      EXPECT_EQ(boxes[i].caption, "VKX API Error");
      const std::string& t = boxes[i].text;
      // Without this the unsigned subtraction below would wrap for a text shorter than its ending.
      // Only the tail is compared, so the start of the text may vary.
      ASSERT_GE(t.size(), c.sites[i].size());
      EXPECT_EQ(t.substr(t.size() - c.sites[i].size()), c.sites[i]) << t;
    }
  }
  // A restore that works reports nothing.
  Captured::Clear();
  {
    BitmapPort bp(4, 4);
    StColorPenState pen;
    StClipRgnState clip;
  }
  EXPECT_TRUE(Captured::Boxes().empty());
}

TEST(DrawingState, NullClipDrawsNothingAndRestoresNoClip) {
  BitmapPort bp(20, 20);
  {
    // A null region here means an empty clip, not the lack of one.
    StClipRgnState clip(nullptr);
    PaintRect(&kAll);
    EXPECT_EQ(bp.CountAll(kBlack), 0);
  }
  // No clip region was set before: everything draws again.
  PaintRect(&kAll);
  EXPECT_EQ(bp.CountAll(kBlack), 400);
  StRegion probe;
  // GetClip answers false, so the saver went back to having no clip at all instead of setting one
  // as large as the port.
  EXPECT_FALSE(GetClip(probe));
}

TEST(DrawingState, ClipSaverRestoresAnEarlierClip) {
  BitmapPort bp(20, 20);
  SetOrigin(5, 5);
  Rect left = {5, 5, 25, 15};  // device columns 0 to 9
  ClipRect(&left);
  {
    StClipRgnState clip;
    Rect one = {5, 5, 6, 6};
    ClipRect(&one);
    // The intersection is taken with the clip saved at construction, not with the single pixel set
    // just above, which would leave nothing. Saved columns 0 to 9 meet columns 5 to 19, which
    // gives 5 columns of 20 rows, 100 pixels.
    clip.ClipToIntersection(Rect{5, 10, 25, 25});  // device columns 5 to 9
    Rect all = {0, 0, 40, 40};
    PaintRect(&all);
    EXPECT_EQ(bp.CountAll(kBlack), 5 * 20);
    EXPECT_EQ(bp.Count(kBlack, 5, 0, 10, 20), 100);
  }
  // Wiped to white so that the count below shows only what the restored clip lets through.
  bp.Fill(0xFFFFFF);
  Rect all = {0, 0, 40, 40};
  PaintRect(&all);
  EXPECT_EQ(bp.CountAll(kBlack), 10 * 20);
}

TEST(DrawingState, IntersectionOutsideTheClipLeavesNothing) {
  BitmapPort bp(20, 20);
  Rect left = {0, 0, 20, 10};
  ClipRect(&left);
  StClipRgnState clip;
  // Columns 12 to 19 do not meet the clip's 0 to 9. The empty result must stay a clip that blocks
  // everything and not turn into no clip.
  clip.ClipToIntersection(Rect{0, 12, 20, 20});
  PaintRect(&kAll);
  EXPECT_EQ(bp.CountAll(kBlack), 0);
}

TEST(DrawingState, IntersectionWithoutAClipIsTheRegionAlone) {
  BitmapPort bp(20, 20);
  StClipRgnState clip;
  StRegion r(Rect{0, 0, 5, 5});
  clip.ClipToIntersection(r);
  PaintRect(&kAll);
  // With no saved clip there is nothing to intersect with, so the 5 x 5 region is used as it is.
  EXPECT_EQ(bp.CountAll(kBlack), 25);
}

TEST(DrawingState, VisRgnWithoutPortDoesNothing) {
  StVisRgn none(nullptr);
  EXPECT_EQ(none.Restore(), nullptr);
}

TEST(DrawingState, VisRgnEmptiesTheUpdateRegionAndFollowsTheOrigin) {
  BitmapPort bp(20, 20);
  SetOrigin(3, 4);
  HRGN update = bp.port.GetUpdateRgn();
  // Given as left, top, right, bottom: the whole bitmap in local coordinates once the origin is
  // (3, 4).
  MacSetRectRgn(update, 3, 4, 23, 24);
  {
    StVisRgn vis(&bp.port);
    EXPECT_NE(bp.port.GetUpdateRgn(), update);
    EXPECT_TRUE(EmptyRgn(bp.port.GetUpdateRgn()));
    SetOrigin(13, 24);  // moved by (10, 20)
  }
  EXPECT_EQ(bp.port.GetUpdateRgn(), update);
  Rect box;
  MacGetRgnBox(update, &box);
  // The saved region moves with the origin: left 3 + 10 = 13, top 4 + 20 = 24, right 23 + 10 = 33,
  // bottom 24 + 20 = 44.
  EXPECT_EQ(box.left, 13);
  EXPECT_EQ(box.top, 24);
  EXPECT_EQ(box.right, 33);
  EXPECT_EQ(box.bottom, 44);

  // Restore hands the temporary region to the caller, once.
  StVisRgn vis(&bp.port);
  HRGN temporary = vis.Restore();
  ASSERT_NE(temporary, nullptr);
  EXPECT_EQ(bp.port.GetUpdateRgn(), update);
  EXPECT_EQ(vis.Restore(), nullptr);
  // After Restore the temporary region belongs to the caller, who has to dispose of it.
  DisposeRgn(temporary);
}

TEST(StRegionTest, ConstructorsMakeOrTakeRegions) {
  StRegion empty;
  EXPECT_TRUE(EmptyRgn(empty));
  StRegion rect(Rect{1, 2, 3, 4});
  // The four numbers are left, top, right, bottom, while a Rect starts with top and left; hence
  // the different order for the same area.
  StRegion edges(2, 1, 4, 3);
  EXPECT_TRUE(EqualRgn(rect, edges));
  StRegion copy(rect);
  EXPECT_NE(copy.Get(), rect.Get());
  EXPECT_TRUE(EqualRgn(copy, rect));
  StRegion copied(rect.Get(), true);
  EXPECT_NE(copied.Get(), rect.Get());
  // Taking over a null handle still yields a real region, so a holder has one to give.
  StRegion fromNull(nullptr, false);
  EXPECT_NE(fromNull.Get(), nullptr);
}

TEST(StRegionTest, TakenRegionIsDisposedUnlessReleased) {
  HRGN mine = NewRgn();
  { StRegion taken(mine, false); }
  // GetObjectType answers 0 for a handle that no longer names an object, which is how these tests
  // see a deletion.
  EXPECT_EQ(GetObjectType(mine), 0u);  // deleted

  HRGN kept = NewRgn();
  {
    StRegion taken(kept, false);
    EXPECT_EQ(taken.Release(), kept);
  }
  EXPECT_EQ(GetObjectType(kept), DWORD(OBJ_REGION));

  StRegion holder;
  HRGN first = holder.Get();
  // Adopt disposes of the region held so far and takes over the new one. Given null, as below, it
  // disposes of the old one and holds an empty region.
  holder.Adopt(kept);
  EXPECT_EQ(GetObjectType(first), 0u);
  EXPECT_EQ(holder.Get(), kept);
  holder.Adopt(nullptr);
  EXPECT_EQ(GetObjectType(kept), 0u);
  EXPECT_TRUE(EmptyRgn(holder));
}

TEST(StRegionTest, FailedAllocationThrowsNil) {
  struct Case {
    const char* name;
    void (*make)();
  } cases[] = {
      {"empty", [] { StRegion r; }},
      {"rect", [] { StRegion r(Rect{0, 0, 1, 1}); }},
      {"edges", [] { StRegion r(0, 0, 1, 1); }},
      {"copy", [] { StRegion r(HRGN(nullptr), true); }},
  };
  for (const Case& c : cases) {
    // Made anew in each round, so every constructor meets a refusal of its own.
    StMemoryFaults fail(0, 1);
    try {
      c.make();
      // Reached only when the constructor did not throw.
      ADD_FAILURE() << c.name;
    } catch (const LException& e) {
      EXPECT_EQ(e.GetErrorCode(), err_NilPointer) << c.name;
    }
  }
}
