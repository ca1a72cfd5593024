// Push buttons and their grayscale look in a real window: the default
// button's outline band, clicks, the three faces in colour and in black and
// white, the title and the icon's layout.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "ButtonProbes.h"
#include "ControlProbes.h"
#include "LPushButton.h"
#include "Thrown.h"
#include "URegistrar.h"
#include "UTextTraits.h"

namespace {
constexpr ClassIDT kLook = FourCC("tpus");
// The face of the buttons at (L, T), 60 x 24; R and B are exclusive.
constexpr int L = 40, T = 40, R = 100, B = 64;

class PushButtons : public ButtonWindowTest {
 protected:
  void SetUp() override {
    ButtonWindowTest::SetUp();
    TRegistrar<LGAPushButtonImp>::Register(kLook);
  }
  LPushButton* MakeButton(const char* title = "", bool isDefault = false, int16_t kind = 368, int32_t maxValue = 0,
                      int16_t width = 60, int16_t height = 24, int32_t left = L, int32_t top = T) {
    Record r = PushRecord(FourCC("push"), width, height, left, top, 900, title, isDefault, kind, maxValue);
    return Build<LPushButton>(r, kLook);
  }
  static LGAPushButtonImp* Look(LPushButton* button) {
    return static_cast<LGAPushButtonImp*>(button->GetControlImp());
  }
  std::string Face(const std::vector<PixelAt>& table) const { return Mismatches(L, T, R, B, table); }
};

// The normal colour face, step by step.
const std::vector<PixelAt> kNormalFace = {
    // 1. the black frame's straight sides
    {false, 10, false, 0, kBlack}, {false, 0, false, 10, kBlack}, {true, -1, false, 10, kBlack},
    {false, 10, true, -1, kBlack},
    // 3. the white top-left side, which stops short of its end point
    {false, 2, false, 10, kWhite}, {false, 10, false, 2, kWhite}, {false, 2, true, -4, kWhite},
    {true, -5, false, 2, kWhite}, {true, -4, false, 2, Ramp(2)},
    // 4 and 5. single pixels
    {false, 3, false, 3, Ramp(2)}, {false, 1, false, 2, Ramp(4)}, {false, 2, false, 1, Ramp(4)},
    {false, 1, true, -3, Ramp(4)}, {false, 2, true, -2, Ramp(4)}, {true, -3, false, 1, Ramp(4)},
    {true, -2, false, 2, Ramp(4)},
    // 6. the ramp 8 lines
    {false, 3, true, -2, Ramp(8)}, {false, 10, true, -2, Ramp(8)}, {true, -4, true, -2, Ramp(8)},
    {true, -2, false, 10, Ramp(8)}, {true, -2, false, 4, Ramp(8)}, {true, -2, true, -3, Ramp(8)},
    // 7. the ramp 5 bottom-right side, and 8. its corner pixels
    {false, 3, true, -3, Ramp(5)}, {false, 10, true, -3, Ramp(5)}, {true, -3, false, 10, Ramp(5)},
    {true, -3, false, 4, Ramp(5)}, {true, -3, true, -3, Ramp(8)}, {true, -4, true, -4, Ramp(5)},
    // 2. the face
    {false, 10, false, 10, Ramp(2)}, {false, 30, false, 12, Ramp(2)},
};

const std::vector<PixelAt> kPushedFace = {
    {false, 10, false, 0, kBlack}, {false, 0, false, 10, kBlack}, {true, -1, false, 10, kBlack},
    {false, 10, true, -1, kBlack},
    // 3. ramp 11 lines
    {false, 1, false, 10, Ramp(11)}, {false, 1, true, -3, Ramp(11)}, {false, 1, false, 3, Ramp(11)},
    {false, 10, false, 1, Ramp(11)}, {false, 2, false, 1, Ramp(11)}, {true, -4, false, 1, Ramp(11)},
    // 4. ramp 10 top-left side, 5. its pixels
    {false, 2, false, 10, Ramp(10)}, {false, 10, false, 2, Ramp(10)}, {false, 3, false, 3, Ramp(10)},
    {false, 2, false, 2, Ramp(11)},
    // 6. ramp 8 pixels
    {false, 2, true, -2, Ramp(8)}, {true, -2, false, 2, Ramp(8)},
    // 7. ramp 7 lines, 8. ramp 8 side, 9. pixels
    {false, 10, true, -2, Ramp(7)}, {true, -2, false, 10, Ramp(7)}, {false, 10, true, -3, Ramp(8)},
    {true, -3, false, 10, Ramp(8)}, {true, -3, true, -3, Ramp(7)}, {true, -4, true, -4, Ramp(8)},
    // 2. the face
    {false, 10, false, 10, Ramp(9)}, {false, 30, false, 12, Ramp(9)},
};

const std::vector<PixelAt> kDimmedFace = {
    {false, 10, false, 0, Ramp(7)}, {false, 0, false, 10, Ramp(7)}, {true, -1, false, 10, Ramp(7)},
    {false, 10, true, -1, Ramp(7)}, {false, 10, false, 10, Ramp(2)}, {false, 2, false, 10, Ramp(2)},
    {true, -2, false, 10, Ramp(2)}, {false, 10, true, -2, Ramp(2)},
};

const std::vector<PixelAt> kNormalFaceBW = {
    {false, 10, false, 0, kBlack}, {false, 0, false, 10, kBlack}, {true, -1, false, 10, kBlack},
    {false, 10, true, -1, kBlack}, {false, 10, false, 10, kWhite}, {false, 2, false, 10, kWhite},
    {true, -2, false, 10, kWhite}, {false, 10, true, -2, kWhite},
};

const std::vector<PixelAt> kPushedFaceBW = {
    {false, 10, false, 0, kBlack}, {false, 0, false, 10, kBlack}, {false, 10, false, 10, kBlack},
    {false, 2, false, 10, kBlack}, {true, -2, false, 10, kBlack}, {false, 10, true, -2, kBlack},
};
}  // namespace

TEST_F(PushButtons, ADefaultButtonGrowsAroundItsFaceAndItsBandIsNoHit) {
  LPushButton* button = MakeButton("OK", true, 368, 0, 58, 20, 283, 53);
  MessageLog heard;
  button->AddListener(&heard);
  SDimension16 size;
  button->GetFrameSize(size);
  SPoint32 where;
  button->GetFrameLocation(where);
  EXPECT_EQ(size.width, 64);
  EXPECT_EQ(size.height, 26);
  EXPECT_EQ(where.h, 280);
  EXPECT_EQ(where.v, 50);
  EXPECT_TRUE(button->IsDefaultButton());

  Rect frame;
  button->CalcLocalFrameRect(frame);
  auto hit = [&](int dh, int dv) {
    Point p{int16_t(frame.top + dv), int16_t(frame.left + dh)};
    return button->PointInHotSpot(p, 1);
  };
  EXPECT_FALSE(hit(0, 0));
  EXPECT_FALSE(hit(2, 10));
  EXPECT_FALSE(hit(10, 2));
  EXPECT_TRUE(hit(3, 3));
  EXPECT_TRUE(hit(60, 22));   // the face's last pixel
  EXPECT_FALSE(hit(61, 10));  // the right band
  EXPECT_FALSE(hit(10, 23));  // the bottom band

  // Real clicks: in the band nothing happens; on the face the value message
  // goes out with the value 0.
  Repaint();
  ASSERT_TRUE(MoveOver(window, 281, 60));
  ASSERT_TRUE(::Button(window, true));
  ASSERT_TRUE(::Button(window, false));
  EXPECT_TRUE(heard.messages.empty());
  ASSERT_TRUE(MoveOver(window, 290, 60));
  ASSERT_TRUE(::Button(window, true));
  ASSERT_TRUE(::Button(window, false));
  ASSERT_EQ(heard.messages.size(), 1u);
  EXPECT_EQ(heard.messages[0], 900);
  EXPECT_EQ(heard.values[0], 0);
  EXPECT_EQ(button->GetValue(), 0);

  // Setting it again changes nothing; ceasing puts the frame back.
  button->SetDefaultButton(true);
  button->GetFrameSize(size);
  EXPECT_EQ(size.width, 64);
  button->SetDefaultButton(false);
  button->GetFrameSize(size);
  button->GetFrameLocation(where);
  EXPECT_EQ(size.width, 58);
  EXPECT_EQ(size.height, 20);
  EXPECT_EQ(where.h, 283);
  EXPECT_EQ(where.v, 53);
  EXPECT_FALSE(button->IsDefaultButton());
}

TEST_F(PushButtons, TheValueIsZeroWhateverTheRecordHolds) {
  Record r = PushRecord(FourCC("push"), 60, 24, L, T, 900, "OK", false, 368, 0, 7);
  LPushButton* button = Build<LPushButton>(r, kLook);
  EXPECT_EQ(button->GetValue(), 0);
  button->SetValue(1);
  EXPECT_EQ(button->GetValue(), 0);
  EXPECT_FALSE(Look(button)->IsPushed());
  // A record cut before its default flag is refused.
  Record cut = ControlRecord(FourCC("push"), 60, 24, L, T, 900, 0, 0, 0, 368, 0, "OK");
  EXPECT_EQ(ThrownCode([&] { delete Build<LPushButton>(cut, kLook); }), -19);
}

TEST_F(PushButtons, TheDataTagIsTheDefaultFlagAndOtherTagsAreIgnored) {
  LPushButton* button = MakeButton();
  uint8_t flag = 7;
  int32_t size = 0;
  button->GetDataTag(0, FourCC("dflt"), 1, &flag, &size);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(size, 1);
  bool on = true;
  button->SetDataTag(0, FourCC("dflt"), 1, &on);
  button->GetDataTag(5, FourCC("dflt"), 0, &flag, nullptr);  // part and size are not looked at
  EXPECT_EQ(flag, 1);
  uint8_t other = 9;
  size = -1;
  button->GetDataTag(0, FourCC("text"), 1, &other, &size);
  EXPECT_EQ(other, 9);
  EXPECT_EQ(size, -1);
  button->SetDataTag(0, FourCC("text"), 1, &other);
  EXPECT_TRUE(button->IsDefaultButton());
}

TEST_F(PushButtons, TheNormalPushedAndDimmedFacesInColour) {
  LPushButton* button = MakeButton();
  Repaint();
  EXPECT_EQ(Face(kNormalFace), "");

  // Pressed by a real click: drawn at once, the face alone.
  ASSERT_TRUE(MoveOver(window, L + 30, T + 12));
  ASSERT_TRUE(::Button(window, true));
  EXPECT_TRUE(Look(button)->IsPushed());
  EXPECT_EQ(Face(kPushedFace), "");
  ASSERT_TRUE(::Button(window, false));
  EXPECT_FALSE(Look(button)->IsPushed());
  EXPECT_EQ(Face(kNormalFace), "");

  button->Disable();
  EXPECT_EQ(Face(kDimmedFace), "");  // drawn at once
  button->Enable();
  window->Deactivate();
  Repaint();
  EXPECT_EQ(Face(kDimmedFace), "");
}

TEST_F(PushButtons, TheFacesInBlackAndWhiteWhereDisabledLooksEnabled) {
  LPushButton* button = MakeButton();
  LPane::sBitDepth = 1;
  Repaint();
  EXPECT_EQ(Face(kNormalFaceBW), "");
  std::vector<uint32_t> enabled = Grab(L - 2, T - 2, R + 2, B + 2);
  button->Disable();
  Repaint();
  EXPECT_EQ(Grab(L - 2, T - 2, R + 2, B + 2), enabled);
  button->Enable();
  window->Deactivate();
  Repaint();
  EXPECT_EQ(Grab(L - 2, T - 2, R + 2, B + 2), enabled);  // whether active does not matter
  window->Activate();
  Look(button)->SetPushedState(true);
  Repaint();
  EXPECT_EQ(Face(kPushedFaceBW), "");
}

TEST_F(PushButtons, TheDefaultOutlineInColourInactiveAndInBlackAndWhite) {
  LPushButton* button = MakeButton("", true, 368, 0, 60, 24, L, T);
  // O is the whole frame, 3 pixels around the face.
  const int oL = L - 3, oT = T - 3, oR = R + 3, oB = B + 3;
  Repaint();
  const std::vector<PixelAt> lit = {
      {false, 10, false, 0, kBlack}, {false, 0, false, 10, kBlack}, {true, -1, false, 10, kBlack},
      {false, 10, true, -1, kBlack}, {false, 0, false, 3, Ramp(12)}, {false, 3, false, 0, Ramp(12)},
      {true, -4, false, 0, Ramp(12)}, {false, 0, true, -4, Ramp(12)},
      // the two round frames
      {false, 10, false, 1, Ramp(2)}, {false, 1, false, 10, Ramp(2)}, {false, 10, false, 2, Ramp(5)},
      {false, 2, false, 10, Ramp(5)}, {true, -3, false, 10, Ramp(5)}, {false, 10, true, -3, Ramp(5)},
      // the 23 corner pixels
      {false, 2, false, 3, Ramp(2)}, {false, 3, false, 2, Ramp(2)}, {false, 3, false, 4, Ramp(8)},
      {false, 4, false, 3, Ramp(8)}, {true, -4, false, 1, Ramp(3)}, {true, -3, false, 2, Ramp(4)},
      {true, -2, false, 3, Ramp(7)}, {true, -4, false, 2, Ramp(5)}, {true, -3, false, 3, Ramp(5)},
      {true, -5, false, 3, Ramp(8)}, {true, -4, false, 4, Ramp(8)}, {true, -3, true, -3, Ramp(8)},
      {true, -5, true, -4, Ramp(8)}, {true, -4, true, -5, Ramp(8)}, {true, -4, true, -3, Ramp(7)},
      {true, -3, true, -4, Ramp(7)}, {false, 1, true, -4, Ramp(3)}, {false, 2, true, -3, Ramp(4)},
      {false, 3, true, -2, Ramp(7)}, {false, 2, true, -4, Ramp(5)}, {false, 3, true, -3, Ramp(5)},
      {false, 3, true, -5, Ramp(8)}, {false, 4, true, -4, Ramp(8)},
      // the ramp 8 lines over the inner frame
      {false, 10, true, -2, Ramp(8)}, {false, 4, true, -2, Ramp(8)}, {true, -2, false, 10, Ramp(8)},
      {true, -2, false, 5, Ramp(8)},
  };
  EXPECT_EQ(Mismatches(oL, oT, oR, oB, lit), "");
  EXPECT_EQ(Face(kNormalFace), "");

  window->Deactivate();
  Repaint();
  const std::vector<PixelAt> unlit = {
      {false, 10, false, 0, Ramp(7)}, {false, 0, false, 3, Ramp(7)}, {false, 3, false, 0, Ramp(7)},
      {false, 10, false, 1, Ramp(4)}, {false, 10, false, 2, Ramp(4)}, {false, 10, true, -2, Ramp(4)},
      {true, -2, false, 10, Ramp(4)}, {true, -4, false, 1, Ramp(4)}, {false, 3, false, 4, Ramp(4)},
      {false, 3, true, -2, Ramp(4)},
  };
  EXPECT_EQ(Mismatches(oL, oT, oR, oB, unlit), "");

  window->Activate();
  LPane::sBitDepth = 2;
  Repaint();
  const std::vector<PixelAt> bw = {
      {false, 10, false, 0, kBlack}, {false, 10, false, 1, kBlack}, {false, 10, false, 2, kBackground},
      {false, 0, false, 3, kBlack},  {false, 3, false, 2, kBlack},  {false, 2, false, 3, kBlack},
      {true, -1, false, 10, kBlack}, {true, -2, false, 10, kBlack}, {true, -3, false, 10, kBackground},
  };
  EXPECT_EQ(Mismatches(oL, oT, oR, oB, bw), "");
  (void)button;
}

TEST_F(PushButtons, PressingADefaultButtonRedrawsTheFaceOnly) {
  LPushButton* button = MakeButton("", true);
  MessageLog heard;
  button->AddListener(&heard);
  Repaint();
  // A mark in the outline band, which only a full draw would cover.
  HDC dc = GetDC(hwnd);
  SetPixel(dc, L + 10, T - 3, RGB(0xFF, 0, 0));
  SetPixel(dc, L + 10, T - 1, RGB(0xFF, 0, 0));
  ReleaseDC(hwnd, dc);
  ASSERT_TRUE(MoveOver(window, L + 30, T + 12));
  ASSERT_TRUE(::Button(window, true));
  EXPECT_EQ(Face(kPushedFace), "");
  EXPECT_EQ(Pixel(L + 10, T - 3), 0xFF0000u);
  EXPECT_EQ(Pixel(L + 10, T - 1), 0xFF0000u);
  ASSERT_TRUE(::Button(window, false));
  EXPECT_EQ(Face(kNormalFace), "");
  EXPECT_EQ(Pixel(L + 10, T - 3), 0xFF0000u);
  ASSERT_EQ(heard.messages.size(), 1u);
}

TEST_F(PushButtons, TheTitleIsCentredDimmedWhenInactiveAndWhiteWhenPushed) {
  LPushButton* button = MakeButton("Apply");
  Repaint();
  Rect title;
  Look(button)->CalcTitleRect(title);
  // Inset 2 across and 2 down, then centred on the font's ascent.
  window->FocusDraw();
  UTextTraits::SetPortTextTraits(ResIDT(0));
  FontInfo info;
  GetFontInfo(&info);
  const int width = StringWidth(reinterpret_cast<const unsigned char*>("\005Apply"));
  Rect local;
  button->CalcLocalFrameRect(local);
  EXPECT_EQ(title.left, local.left + 2);
  EXPECT_EQ(title.right, local.right - 2);
  EXPECT_EQ(title.top, local.top + 2 + (20 - info.ascent) / 2 - 2);
  EXPECT_EQ(title.bottom, title.top + info.ascent + info.descent);
  int blacks = Count(L, T + 3, R, B - 3, kBlack);
  EXPECT_GT(blacks, 0);
  // Centred: as many columns are free of text on each side, within one.
  int first = -1, last = -1;
  for (int x = L + 3; x < R - 3; ++x) {
    if (Count(x, T + 3, x + 1, B - 3, kBlack) > 0) {
      if (first < 0) first = x;
      last = x;
    }
  }
  EXPECT_LE(std::abs((first - (L + 2)) - ((R - 2) - 1 - last)), 2) << first << " " << last << " " << width;

  window->Deactivate();
  Repaint();
  EXPECT_EQ(Count(L, T, R, B, kBlack), 0);
  EXPECT_GT(Count(L, T, R, B, 0x7F7F7F), 0);

  window->Activate();
  Repaint();
  Look(button)->SetPushedState(true);
  EXPECT_GT(Count(L + 3, T + 3, R - 3, B - 3, kWhite), 0);
  EXPECT_EQ(Count(L + 3, T + 3, R - 3, B - 3, kBlack), 0);
}

TEST_F(PushButtons, AnIconSitsBesideTheTitleAndANamelessIconKindLaysOutAsNoIcon) {
  // Icon 5020 (32 x 32) left of the title, in a 120 x 40 frame.
  LPushButton* left = MakeButton("Go", false, 374, 5020, 120, 40, 20, 20);
  LGAPushButtonImp* look = Look(left);
  ASSERT_NE(look->GetCIconH(), nullptr);
  EXPECT_EQ(look->GetIconTransform(), 0);
  window->FocusDraw();
  UTextTraits::SetPortTextTraits(ResIDT(0));
  const int width = StringWidth(reinterpret_cast<const unsigned char*>("\002Go"));
  Rect local;
  left->CalcLocalFrameRect(local);
  Rect icon;
  look->CalcLocalCIconRect(icon);
  EXPECT_EQ(icon.left, local.left + (120 - (32 + width + 9)) / 2);
  EXPECT_EQ(icon.top, local.top + (40 - 32) / 2);
  EXPECT_EQ(icon.right, icon.left + 32);
  EXPECT_EQ(icon.bottom, icon.top + 32);
  Rect title;
  look->CalcTitleRect(title);
  EXPECT_EQ(title.left, icon.right + 9);
  EXPECT_EQ(title.right, title.left + width);

  // On the right: the group moves the icon past the title.
  LPushButton* right = MakeButton("Go", false, 375, 5020, 120, 40, 150, 20);
  Rect rightIcon, rightTitle;
  Look(right)->CalcLocalCIconRect(rightIcon);
  Look(right)->CalcTitleRect(rightTitle);
  right->CalcLocalFrameRect(local);
  EXPECT_EQ(rightIcon.left, local.left + (120 - (32 + width + 9)) / 2 + width + 9);
  EXPECT_EQ(rightTitle.right, rightIcon.left - 9);
  EXPECT_EQ(rightTitle.left, rightTitle.right - width);

  // The transform follows the state: pushed, disabled, enabled.
  look->SetPushedState(true);
  EXPECT_EQ(look->GetIconTransform(), 0x4000);
  look->SetPushedState(false);
  left->Disable();
  EXPECT_EQ(look->GetIconTransform(), 1);
  left->Enable();
  EXPECT_EQ(look->GetIconTransform(), 0);

  // Kind 374 with max 0 or 32767: no icon, and the title where a plain
  // button has it.
  LPushButton* plain = MakeButton("Go", false, 368, 0, 120, 40, 20, 100);
  Rect plainTitle;
  Look(plain)->CalcTitleRect(plainTitle);
  for (int32_t id : {0, 32767}) {
    LPushButton* nameless = MakeButton("Go", false, 374, id, 120, 40, 20, 100);
    EXPECT_TRUE(Look(nameless)->HasIcon());
    EXPECT_EQ(Look(nameless)->GetCIconH(), nullptr);
    Rect t;
    Look(nameless)->CalcTitleRect(t);
    EXPECT_TRUE(SameRect(t, plainTitle.top, plainTitle.left, plainTitle.bottom, plainTitle.right)) << id;
    delete nameless;
  }
  Repaint();  // draws without an icon and without failing

  // An icon that does not exist: the button is not built.
  EXPECT_EQ(ThrownCode([&] { MakeButton("Go", false, 374, 7199); }), int32_t(FourCC("nilP")));
}
