/*
 * Checks that frames drawn while a StRegionBuilder is in scope go into the region it was given
 * instead of onto the port. The cases record inside a nested block and look at the region after
 * that block has closed. Box and Same compare bounding boxes, while EqualRgn and PtInRgn look at
 * the shape itself.
 */
#include <gtest/gtest.h>

#include "LException.h"
#include "PortFixtures.h"
#include "Regions.h"
#include "StRegion.h"
#include "Thrown.h"

namespace {
Rect Box(HRGN region) {
  Rect box{};
  MacGetRgnBox(region, &box);
  return box;
}

bool Same(const Rect& a, const Rect& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}
}  // namespace

TEST(RegionBuilder, ARectangleFramedWhileRecordingBecomesTheRegion) {
  BitmapPort b(60, 60);
  StRegion region(1, 1, 5, 5);
  const Rect frame{10, 20, 30, 50};
  {
    StRegionBuilder builder(region);
    MacFrameRect(&frame);
  }
  EXPECT_TRUE(Same(Box(region), frame));
  StRegion expected(frame);
  EXPECT_TRUE(EqualRgn(region, expected));
  // Recording draws nothing.
  EXPECT_EQ(b.CountAll(0xFFFFFF), 60 * 60);
  // The port draws again afterwards.
  MacFrameRect(&frame);
  EXPECT_EQ(b.Pixel(20, 10), 0x000000u);
}

TEST(RegionBuilder, TheRegionIsInThePortsLocalCoordinates) {
  BitmapPort b(60, 60);
  // The origin is moved off zero so that a region kept in other than local coordinates would be
  // shifted against the frame.
  SetOrigin(-7, 5);
  StRegion region;
  const Rect frame{10, 20, 30, 50};
  {
    StRegionBuilder builder(region);
    MacFrameRect(&frame);
  }
  EXPECT_TRUE(Same(Box(region), frame));
}

TEST(RegionBuilder, TwoShapesUnite) {
  BitmapPort b(60, 60);
  StRegion region;
  const Rect one{0, 0, 10, 10}, two{20, 30, 40, 50};
  {
    StRegionBuilder builder(region);
    MacFrameRect(&one);
    MacFrameRect(&two);
  }
  EXPECT_TRUE(Same(Box(region), Rect{0, 0, 40, 50}));
  EXPECT_TRUE(PtInRgn(Point{5, 5}, region));
  EXPECT_TRUE(PtInRgn(Point{35, 45}, region));
  // The joint box {0, 0, 40, 50} also spans the gap between the shapes, so a point in the gap is
  // needed to tell two shapes from one big rectangle.
  EXPECT_FALSE(PtInRgn(Point{15, 15}, region));
}

TEST(RegionBuilder, NothingRecordedLeavesTheRegionEmpty) {
  BitmapPort b(60, 60);
  // Starts non-empty, so an empty result shows that the old contents are replaced even when no
  // shape is drawn.
  StRegion region(1, 1, 5, 5);
  { StRegionBuilder builder(region); }
  EXPECT_TRUE(EmptyRgn(region));
}

TEST(RegionBuilder, WithoutAPortNothingIsRecorded) {
  XPort* saved = nullptr;
  GetPort(&saved);
  MacSetPort(nullptr);
  StRegion region(1, 1, 5, 5);
  EXPECT_EQ(ThrownCode([&] { StRegionBuilder builder(region); }), err_NilPointer);
  // The old box must survive the throw.
  EXPECT_TRUE(Same(Box(region), Rect{1, 1, 5, 5}));
  MacSetPort(saved);
}
