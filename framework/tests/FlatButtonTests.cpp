// The browser's flat push and popup button looks, registered under 'ipus'
// and 'ipop' as the set-up application does, drawn in a real window.
#include <gtest/gtest.h>

#include <vector>

#include "ButtonProbes.h"
#include "CFlatButtonImps.h"
#include "ControlProbes.h"
#include "LPopupButton.h"
#include "LPushButton.h"
#include "MenuKeys.h"
#include "URegistrar.h"

namespace {
// Right and bottom are exclusive: with R = 100 and B = 64 the button's last column is 99 and its
// last row 63, which is why the tables reach them with an offset of -1.
constexpr int L = 40, T = 40, R = 100, B = 64;  // a 60 x 24 push button

// Each test starts with both flat looks registered under their standard IDs. Push and Popup build
// a control that names its look by that ID, so the registration has to come before the first
// build. Face then compares probes with the push button's rectangle only; popup tests pass their
// own box to Mismatches.
class FlatButtons : public ButtonWindowTest {
 protected:
  void SetUp() override {
    ButtonWindowTest::SetUp();
    TRegistrar<CPushButtonImp>::Register(LPushButton::kStandardLookID);
    TRegistrar<CPopupButtonImp>::Register(LPopupButton::kStandardLookID);
  }
  LPushButton* Push(bool isDefault = false) {
    Record r = PushRecord(FourCC("push"), 60, 24, L, T, 900, "", isDefault);
    return Build<LPushButton>(r, LPushButton::kStandardLookID);
  }
  // The pane is 150 x 24 at (20, 100), so it covers x 20 to 169 and y 100 to 123. The dimming test
  // scans exactly that area, so its numbers must change with these.
  LPopupButton* Popup(int32_t menuID, int16_t initialItem, int32_t labelWidth = 0, const char* label = "") {
    Record r = PopupRecord(FourCC("popb"), 150, 24, 20, 100, FourCC("popb"), 0, menuID, labelWidth, label,
                           initialItem);
    return Build<LPopupButton>(r, LPopupButton::kStandardLookID);
  }
  std::string Face(const std::vector<PixelAt>& table) const { return Mismatches(L, T, R, B, table); }
};

// The raised box on a face, and its four corner blocks.
std::vector<PixelAt> RaisedBox(uint32_t fill) {
  // A probe holds a flag and offset for x, a flag and offset for y, and the colour. A true flag
  // measures from the right or bottom edge: {true, -2, false, 0} on the push button is x 98, y 40.
  // The edges are probed 10 pixels along, well past the 2 x 2 corner blocks, and the fill both
  // there and at (2, 2), the first pixel inside the bevel.
  return {
      // top-left block 3, 3 / 3, 2; top-right 4, 5 / 5, 6; bottom-left 4, 4 / 4, 6; bottom-right 8, 6 / 6, 3
      {false, 0, false, 0, Ramp(3)},  {false, 1, false, 0, Ramp(3)},  {false, 0, false, 1, Ramp(3)},
      {false, 1, false, 1, Ramp(2)},  {true, -2, false, 0, Ramp(4)},  {true, -1, false, 0, Ramp(5)},
      {true, -2, false, 1, Ramp(5)},  {true, -1, false, 1, Ramp(6)},  {false, 0, true, -2, Ramp(4)},
      {false, 1, true, -2, Ramp(4)},  {false, 0, true, -1, Ramp(4)},  {false, 1, true, -1, Ramp(6)},
      {true, -2, true, -2, Ramp(8)},  {true, -1, true, -2, Ramp(6)},  {true, -2, true, -1, Ramp(6)},
      {true, -1, true, -1, Ramp(3)},
      // the edges: outer and inner, top-left then bottom-right
      {false, 10, false, 0, Ramp(2)}, {false, 0, false, 10, Ramp(2)}, {false, 10, false, 1, Ramp(3)},
      {false, 1, false, 10, Ramp(3)}, {false, 10, true, -1, Ramp(9)}, {true, -1, false, 10, Ramp(9)},
      {false, 10, true, -2, Ramp(7)}, {true, -2, false, 10, Ramp(7)},
      {false, 10, false, 10, fill},   {false, 2, false, 2, fill},
  };
}
}  // namespace

TEST_F(FlatButtons, TheNormalPushFaceIsSquareAndEvenlyBevelled) {
  Push();
  Repaint();
  EXPECT_EQ(Face(RaisedBox(Ramp(4))), "");
}

TEST_F(FlatButtons, ThePushedAndDimmedPushFacesAreTheBaseFacesUnderTheBox) {
  LPushButton* button = Push();
  Repaint();
  // The pointer goes to (70, 52), the middle of the box, before the press, so that the press lands
  // on the button. The mouse button stays down while the pushed face is read.
  ASSERT_TRUE(MoveOver(window, L + 30, T + 12));
  ASSERT_TRUE(::Button(window, true));
  const std::vector<PixelAt> pressed = {
      // corners 4, 6 / 6, 8; 4, 4 / 6, 4; 4, 3 / 4, 4; 2, 3 / 3, 4
      {false, 0, false, 0, Ramp(4)},  {false, 1, false, 0, Ramp(6)},  {false, 0, false, 1, Ramp(6)},
      {false, 1, false, 1, Ramp(8)},  {true, -2, false, 0, Ramp(4)},  {true, -1, false, 0, Ramp(4)},
      {true, -2, false, 1, Ramp(6)},  {true, -1, false, 1, Ramp(4)},  {false, 0, true, -2, Ramp(4)},
      {false, 1, true, -2, Ramp(3)},  {false, 0, true, -1, Ramp(4)},  {false, 1, true, -1, Ramp(4)},
      {true, -2, true, -2, Ramp(2)},  {true, -1, true, -2, Ramp(3)},  {true, -2, true, -1, Ramp(3)},
      {true, -1, true, -1, Ramp(4)},
      {false, 10, false, 0, Ramp(7)}, {false, 0, false, 10, Ramp(7)}, {false, 10, false, 1, Ramp(9)},
      {false, 1, false, 10, Ramp(9)}, {false, 10, true, -1, Ramp(3)}, {true, -1, false, 10, Ramp(3)},
      {false, 10, true, -2, Ramp(2)}, {true, -2, false, 10, Ramp(2)},
      // the base's pushed face inside: its ramp 10 side and ramp 9 fill
      {false, 2, false, 10, Ramp(10)}, {false, 10, false, 10, Ramp(9)},
  };
  EXPECT_EQ(Face(pressed), "");
  ASSERT_TRUE(::Button(window, false));
  EXPECT_EQ(Face(RaisedBox(Ramp(4))), "");

  // As after the release above, no Repaint is asked for: the new face has to follow from the
  // change of state itself.
  button->Disable();
  // Dimming keeps the raised corners and edges and changes only the fill, from ramp 4 to ramp 2.
  std::vector<PixelAt> dimmed = RaisedBox(Ramp(2));
  EXPECT_EQ(Face(dimmed), "");
}

TEST_F(FlatButtons, BlackAndWhiteAndTheDefaultOutlineAreTheBaseLooks) {
  // The two default buttons share their top and size and stand 120 pixels apart, x 40 and x 160.
  // Every grab on one side therefore has its twin 120 further right, such as 37 to 103 and 157 to
  // 223.
  LPushButton* flat = Push(true);
  TRegistrar<LGAPushButtonImp>::Register(FourCC("tpus"));
  Record r = PushRecord(FourCC("base"), 60, 24, 160, T, 900, "", true);
  LPushButton* base = Build<LPushButton>(r, FourCC("tpus"));
  Repaint();
  // The outline bands match the base look's, pixel for pixel.
  std::vector<uint32_t> flatBand = Grab(L - 3, T - 3, R + 3, T), baseBand = Grab(157, T - 3, 223, T);
  EXPECT_EQ(flatBand, baseBand);
  // In colour only the 3-pixel bands above and to the left are compared, not the faces, which
  // belong to different looks.
  EXPECT_EQ(Grab(L - 3, T, L, B), Grab(157, T, 160, B));
  // The depth is a static of LPane, so one assignment reaches both buttons. At one bit the whole
  // 66 x 30 area, face and outline together, must agree.
  LPane::sBitDepth = 1;
  Repaint();
  EXPECT_EQ(Grab(L - 3, T - 3, R + 3, B + 3), Grab(157, T - 3, 223, B + 3));
  (void)flat;
  (void)base;
}

TEST_F(FlatButtons, ThePopupBoxIsFlatAndPushedDiffersOnlyInFillAndArrow) {
  LPopupButton* popup = Popup(kNoMenuID, 1);
  // The cast holds because Popup builds with the standard look ID, under which SetUp registered
  // CPopupButtonImp.
  CPopupButtonImp* look = static_cast<CPopupButtonImp*>(popup->GetControlImp());
  Rect p;
  look->CalcLocalPopupFrameRect(p);
  const int pl = p.left, pt = p.top, pr = p.right, pb = p.bottom;
  Repaint();
  std::vector<PixelAt> box = RaisedBox(Ramp(4));
  EXPECT_EQ(Mismatches(pl, pt, pr, pb, box), "");
  // The arrow picture: 13 x 7, 4 in from the right, centred on the box.
  const int ar = pr - 4, al = ar - 13, at = pt + (pb - pt) / 2 - 4;
  // Column 6 is the middle of the 13-wide picture, and rows 0 and 6 are its first and last. The
  // picture is black at both ends of that column and shows the face colour between them.
  EXPECT_EQ(Pixel(al + 6, at), kBlack);
  EXPECT_EQ(Pixel(al + 4, at + 2), kBlack);
  EXPECT_EQ(Pixel(al + 6, at + 3), Ramp(4));
  EXPECT_EQ(Pixel(al + 6, at + 6), kBlack);
  EXPECT_EQ(Pixel(al + 5, at), Ramp(4));
  std::vector<uint32_t> normal = Grab(pl, pt, pr, pb);

  // The state is set on the look directly, without mouse or menu, so the two grabs differ by the
  // pushed drawing alone.
  look->SetPushedState(true);
  std::vector<uint32_t> pushed = Grab(pl, pt, pr, pb);
  const int w = pr - pl;
  int fills = 0, arrows = 0;
  for (int y = pt; y < pb; ++y) {
    for (int x = pl; x < pr; ++x) {
      // Both grabs are read row by row from the box's top left: the pixel one row down and three
      // across is at index w + 3.
      uint32_t a = normal[size_t((y - pt) * w + (x - pl))], b = pushed[size_t((y - pt) * w + (x - pl))];
      if (a == b) continue;
      bool inArrow = x >= al && x < ar && y >= at && y < at + 7;
      if (inArrow) {
        ++arrows;
        EXPECT_TRUE((a == kBlack && b == kWhite) || (a == Ramp(4) && b == Ramp(9))) << x << "," << y;
      } else {
        ++fills;
        EXPECT_TRUE(a == Ramp(4) && b == Ramp(9)) << x << "," << y << " " << std::hex << a << " " << b;
      }
    }
  }
  // Without these two counts the loop would also pass if the pushed state changed nothing at all.
  EXPECT_GT(fills, 0);
  EXPECT_GT(arrows, 0);
  EXPECT_EQ(Mismatches(pl, pt, pr, pb, RaisedBox(Ramp(9))), "");
}

TEST_F(FlatButtons, ADisabledOrInactiveFlatPopupShowsOnlyItsDimmedTexts) {
  LPopupButton* popup = Popup(128, 2, 60, "Quality");
  CPopupButtonImp* look = static_cast<CPopupButtonImp*>(popup->GetControlImp());
  Rect label, title;
  look->CalcLabelRect(label);
  look->CalcTitleRect(title);
  Repaint();
  // Black text has to be found while the popup is active, or the later check for no black would
  // prove nothing.
  EXPECT_GT(Count(label.left, label.top, label.right, label.bottom, kBlack), 0);
  EXPECT_GT(Count(title.left, title.top, title.right, title.bottom, kBlack), 0);
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 0) {
      popup->Disable();
    } else {
      // The popup is enabled again first, so the second pass tests the inactive window on its own.
      popup->Enable();
      window->Deactivate();
    }
    Repaint();
    // Outside the two texts the window's background alone.
    std::vector<uint32_t> all = Grab(20, 100, 170, 124);
    int others = 0;
    for (int y = 100; y < 124; ++y) {
      for (int x = 20; x < 170; ++x) {
        // Each text may run 4 pixels past the right of its rectangle and still count as text.
        bool inText = (x >= label.left && x < label.right + 4 && y >= label.top && y < label.bottom) ||
                      (x >= title.left && x < title.right + 4 && y >= title.top && y < title.bottom);
        if (!inText && all[size_t((y - 100) * 150 + (x - 20))] != kBackground) ++others;
      }
    }
    EXPECT_EQ(others, 0) << pass;
    EXPECT_EQ(Count(20, 100, 170, 124, kBlack), 0) << pass;
    EXPECT_GT(Count(label.left, label.top, label.right, label.bottom, 0x7F7F7F), 0) << pass;
    EXPECT_GT(Count(title.left, title.top, title.right, title.bottom, 0x7F7F7F), 0) << pass;
  }
}

TEST_F(FlatButtons, TheFlatPopupsRealMenuShowsThePushedBoxAndChooses) {
  LPopupButton* popup = Popup(128, 1);
  MessageLog heard;
  popup->AddListener(&heard);
  Repaint();
  Rect p;
  static_cast<CPopupButtonImp*>(popup->GetControlImp())->CalcLocalPopupFrameRect(p);
  // The menu opens over the box's left part: the fill right of the arrow
  // picture stays in sight.
  MenuKeys keys;
  // The sample point is in column right - 3, between the arrow picture, which ends at right - 5,
  // and the two bevel columns at right - 2 and right - 1. Only the fill can show there.
  ASSERT_TRUE(keys.ClickAndType(window, p.left + 30, (p.top + p.bottom) / 2, {VK_DOWN, VK_DOWN, VK_RETURN},
                                p.right - 3, p.top + 2));
  EXPECT_EQ(keys.sample, Ramp(9));
  EXPECT_EQ(popup->GetValue(), 2);
  // The listener must hear the choice exactly once, with the new value.
  EXPECT_EQ(heard.values, std::vector<int32_t>{2});
  EXPECT_EQ(Pixel(p.right - 3, p.top + 2), Ramp(4));
}
