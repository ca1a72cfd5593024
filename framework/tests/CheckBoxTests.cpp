// Check boxes: values and clicks, the plain look's layout, the colour-icon
// mix-in, and the browser's picture look on the screen under real clicks.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "CTravineCheckBoxImp.h"
#include "ControlProbes.h"
#include "LCheckBox.h"
#include "LookFixtures.h"
#include "Thrown.h"
#include "UReanimator.h"
#include "URegistrar.h"
#include "UTextTraits.h"

namespace {
// The icons' box sinks: grey at its top left, white at its bottom right; its
// face is white, grey while pressed; the mark of a box that is on is black.
constexpr uint32_t kEdge = 0x808080, kLowerEdge = 0xFFFFFF, kFace = 0xFFFFFF, kPressedFace = 0xD4D0C8;
constexpr uint32_t kMark = 0x000000, kPressedMark = 0x000000;

// The check box at (L, T) is 21 x 18: its box is (L + 1, T + 3) to
// (L + 13, T + 15), where the icon's top left goes.
constexpr int L = 40, T = 40;

class CheckBoxes : public LookWindowTest {
 protected:
  void SetUp() override {
    LookWindowTest::SetUp();
    TRegistrar<CTravineCheckBoxImp>::Register(LCheckBox::kStandardLookID);
    TRegistrar<LGACheckBoxImp>::Register(FourCC("tcbx"));
  }
  LCheckBox* Box(int32_t value, ClassIDT look = LCheckBox::kStandardLookID, const char* title = "",
                 int16_t width = 21, int16_t height = 18, int32_t left = L, int32_t top = T) {
    Record r = ControlRecord(FourCC("chk1"), width, height, left, top, FourCC("chk1"), value, 0, 2, 369, 130,
                             title);
    return Build<LCheckBox>(r, look);
  }
  // The icon the box at (L, T) shows: 5020 to 5023, or 0 for none of them.
  int Icon() const {
    if (Pixel(L + 1, T + 3) != kEdge || Pixel(L + 12, T + 13) != kLowerEdge) return 0;
    uint32_t face = Pixel(L + 3, T + 5), mark = Pixel(L + 6, T + 8);
    if (face == kFace && mark == kFace) return 5020;
    if (face == kPressedFace && mark == kPressedFace) return 5021;
    if (face == kFace && mark == kMark) return 5022;
    if (face == kPressedFace && mark == kPressedMark) return 5023;
    return 0;
  }
};

// Writes down each value heard and the icon on the screen at that moment.
class ScreenListener : public LListener {
 public:
  explicit ScreenListener(std::function<int()> icon) : mIcon(std::move(icon)) {}
  void ListenToMessage(int32_t message, void* parameter) override {
    messages.push_back(message);
    values.push_back(parameter != nullptr ? *static_cast<int32_t*>(parameter) : -1);
    icons.push_back(mIcon());
  }
  std::vector<int32_t> messages, values;
  std::vector<int> icons;

 private:
  std::function<int()> mIcon;
};

class IconHolder : public LGACIconMixin {};
}  // namespace

TEST_F(CheckBoxes, ACompletedClickTurnsMixedOnOnOffAndOffOnAndBroadcastsBeforeTheRedraw) {
  LCheckBox* box = Box(2);
  ScreenListener heard([this] { return Icon(); });
  box->AddListener(&heard);
  Repaint();
  EXPECT_EQ(Icon(), 5020);  // mixed shows off

  // Three clicks, each at another point of the pane so that none is a
  // double click.
  const int xs[] = {L + 4, L + 11, L + 18};
  const int32_t after[] = {1, 0, 1};
  const int pressedIcon[] = {5021, 5023, 5021};
  const int heardIcon[] = {5020, 5022, 5020};
  const int shownIcon[] = {5022, 5020, 5022};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(MoveOver(window, xs[i], T + 9));
    ASSERT_TRUE(Button(window, true));
    EXPECT_EQ(Icon(), pressedIcon[i]) << i;
    ASSERT_TRUE(Button(window, false));
    EXPECT_EQ(box->GetValue(), after[i]) << i;
    ASSERT_EQ(heard.values.size(), size_t(i + 1));
    EXPECT_EQ(heard.messages[i], int32_t(FourCC("chk1")));
    EXPECT_EQ(heard.values[i], after[i]);
    // Heard while the released box still showed the old value.
    EXPECT_EQ(heard.icons[i], heardIcon[i]) << i;
    EXPECT_EQ(Icon(), shownIcon[i]) << i;
  }

  // A release outside the pane changes nothing and shows the box normal.
  ASSERT_TRUE(MoveOver(window, L + 8, T + 9));
  ASSERT_TRUE(Button(window, true));
  EXPECT_EQ(Icon(), 5023);
  ASSERT_TRUE(MoveOver(window, L + 60, T + 9));
  EXPECT_EQ(Icon(), 5022);
  ASSERT_TRUE(Button(window, false));
  EXPECT_EQ(box->GetValue(), 1);
  EXPECT_EQ(heard.values.size(), 3u);
  EXPECT_EQ(Icon(), 5022);
}

TEST_F(CheckBoxes, SetValueKeepsTheRangeAndDrawsTheValueAtOnce) {
  LCheckBox* box = Box(0);
  MessageLog heard;
  box->AddListener(&heard);
  Repaint();
  EXPECT_EQ(Icon(), 5020);
  box->SetValue(1);
  EXPECT_EQ(Icon(), 5022);  // drawn before SetValue returned, no paint needed
  box->SetValue(5);
  EXPECT_EQ(box->GetValue(), 2);
  EXPECT_EQ(Icon(), 5020);
  box->SetValue(2);
  ASSERT_EQ(heard.values.size(), 2u);
  EXPECT_EQ(heard.values[0], 1);
  EXPECT_EQ(heard.values[1], 2);

  // Disabled or in an inactive window it looks like a normal box.
  box->SetValue(1);
  box->Disable();
  Repaint();
  EXPECT_EQ(Icon(), 5022);
  box->Enable();
  window->Deactivate();
  box->SetValue(0);
  Repaint();
  EXPECT_EQ(Icon(), 5020);
}

TEST_F(CheckBoxes, TheBoxAndTitleRectanglesOfThePlainLook) {
  LCheckBox* box = Box(0, FourCC("tcbx"), "Quality", 120, 18, L, T);
  auto* look = dynamic_cast<LGACheckBoxImp*>(box->GetControlImp());
  ASSERT_NE(look, nullptr);
  Rect r;
  look->CalcLocalControlRect(r);
  EXPECT_TRUE(SameRect(r, T + 3, L + 1, T + 15, L + 13));

  window->FocusDraw();
  UTextTraits::SetPortTextTraits(130);
  FontInfo info;
  GetFontInfo(&info);
  int16_t textHeight = int16_t(info.ascent + info.descent);
  ASSERT_LT(textHeight, 18);
  box->FocusDraw();
  look->CalcTitleRect(r);
  EXPECT_TRUE(SameRect(r, int16_t(T + (18 - textHeight) / 2), L + 18,
                       int16_t(T + (18 - textHeight) / 2 + textHeight), L + 120));

  // A frame lower than the text: the title is as high as the frame.
  LCheckBox* low = Box(0, FourCC("tcbx"), "Low", 80, 6, 40, 120);
  auto* lowLook = dynamic_cast<LGACheckBoxImp*>(low->GetControlImp());
  low->FocusDraw();
  lowLook->CalcTitleRect(r);
  EXPECT_TRUE(SameRect(r, 120, 58, 126, 120));

  int16_t w = 0, h = 0, baseline = 0;
  box->CalcBestControlRect(w, h, baseline);
  EXPECT_EQ(w, StringWidth(reinterpret_cast<const unsigned char*>("\x07Quality")) + 18);
  EXPECT_EQ(h, textHeight < 14 ? 14 : textHeight);
  EXPECT_EQ(baseline, info.ascent == 12 ? info.ascent - 2 : info.ascent - 1);
}

TEST_F(CheckBoxes, TheTitleIsDrawnRightOfTheBoxDimmedWhenInactiveAndNotWhilePressed) {
  LCheckBox* box = Box(1, LCheckBox::kStandardLookID, "Animate", 120, 18, L, T);
  Repaint();
  EXPECT_EQ(Icon(), 5022);
  int ink = Count(L + 18, T, L + 120, T + 18, 0x000000);  // the text's own colour
  EXPECT_GT(ink, 5);
  // Nothing of it left of the title: the only black there is the box's mark.
  EXPECT_EQ(Count(L, T, L + 18, T + 18, 0x000000), Count(L + 1, T + 3, L + 13, T + 15, 0x000000));
  window->Deactivate();
  Repaint();
  EXPECT_EQ(Count(L + 18, T, L + 120, T + 18, 0x7F7F7F), ink);
  EXPECT_EQ(Count(L + 18, T, L + 120, T + 18, 0x000000), 0);
  LPane::sBitDepth = 2;  // black and white: not dimmed
  Repaint();
  EXPECT_EQ(Count(L + 18, T, L + 120, T + 18, 0x000000), ink);
  LPane::sBitDepth = 32;
  window->Activate();
  Repaint();
  // Pressed, the title is not drawn again: wipe it and press.
  RECT wipe{L + 18, T, L + 120, T + 18};
  HDC dc = GetDC(hwnd);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(dc, &wipe, red);
  DeleteObject(red);
  ReleaseDC(hwnd, dc);
  ASSERT_TRUE(MoveOver(window, L + 6, T + 9));
  ASSERT_TRUE(Button(window, true));
  EXPECT_EQ(Icon(), 5023);
  EXPECT_EQ(CountOther(L + 18, T, L + 120, T + 18, 0xFF0000), 0);
  ASSERT_TRUE(MoveOver(window, L + 60, T + 60));
  ASSERT_TRUE(Button(window, false));
  EXPECT_EQ(box->GetValue(), 1);
}

TEST_F(CheckBoxes, ARecordWithoutItsLookDataBuildsNoCheckBox) {
  Record r = ControlRecord(FourCC("chk1"), 21, 18, L, T, FourCC("chk1"), 1, 0, 2, 369, 130, "");
  for (int32_t cut = 46; cut < r.Size(); ++cut) {
    LDataStream stream(r.Bytes().data(), cut);
    LPane::sDefaultView = window;
    EXPECT_EQ(ThrownCode([&] { LCheckBox box(&stream, LCheckBox::kStandardLookID); }), -19) << cut;
  }
  LPane::sDefaultView = nullptr;
  EXPECT_EQ(window->FindPaneByID(FourCC("chk1")), nullptr);
}

TEST_F(CheckBoxes, TheColourIconMixinHoldsTheIconOfItsID) {
  IconHolder holder;
  EXPECT_EQ(holder.GetCIconH(), nullptr);
  EXPECT_EQ(holder.GetCIconSize().width, 0);
  holder.SetCIconResourceID(5020);
  ASSERT_NE(holder.GetCIconH(), nullptr);
  EXPECT_EQ(holder.GetCIconSize().width, GetSystemMetrics(SM_CXICON));
  EXPECT_EQ(holder.GetCIconSize().height, GetSystemMetrics(SM_CYICON));
  HICON first = holder.GetCIconH();
  holder.SetCIconResourceID(5020);  // the ID held: nothing
  EXPECT_EQ(holder.GetCIconH(), first);
  holder.SetCIconResourceID(0);
  EXPECT_EQ(holder.GetCIconH(), nullptr);
  holder.SetCIconResourceID(5022);
  EXPECT_NE(holder.GetCIconH(), nullptr);
  holder.SetCIconResourceID(32767);
  EXPECT_EQ(holder.GetCIconH(), nullptr);
  EXPECT_EQ(ThrownCode([&] { holder.SetCIconResourceID(7199); }), int32_t(FourCC("nilP")));
  EXPECT_EQ(holder.GetCIconH(), nullptr);
}

TEST_F(CheckBoxes, APlainLookDrawsABoxAndAMark) {
  LCheckBox* box = Box(0, FourCC("tcbx"));
  Repaint();
  EXPECT_EQ(Pixel(L + 1, T + 3), 0x000000u);
  EXPECT_EQ(Pixel(L + 12, T + 14), 0x000000u);
  EXPECT_EQ(Pixel(L + 6, T + 9), 0xFFFFFFu);
  box->SetValue(1);
  EXPECT_EQ(Pixel(L + 6, T + 9), 0x000000u);  // the cross's middle
  box->Disable();
  Repaint();
  EXPECT_EQ(Pixel(L + 1, T + 3), 0x888888u);
}
