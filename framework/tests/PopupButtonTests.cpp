// Popup buttons: the menu controller's bookkeeping, the grayscale look's
// layout and drawing, and the real menu worked with real keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ButtonProbes.h"
#include "ControlProbes.h"
#include "LGAPopupButtonImp.h"
#include "LPopupButton.h"
#include "MenuKeys.h"
#include "MenusImp.h"
#include "PortFixtures.h"
#include "Thrown.h"
#include "URegistrar.h"
#include "UTextTraits.h"

namespace {
constexpr ClassIDT kLook = FourCC("tpop");
constexpr int16_t kQualityMenu = 128;  // Draft, Normal, Best
constexpr int16_t kLoopMenu = 129;     // three items
constexpr int16_t kSizeMenu = 130;     // five items

// Each test builds popups from records, reads them back through the control and its look, and
// checks three things that must agree: the control's value and range, the check marks in the menu
// handle, and the pixels drawn.
class PopupButtons : public ButtonWindowTest {
 protected:
  // Popup hands Build only the ID of the look, so the class behind that ID is registered here,
  // before a test body builds its first popup.
  void SetUp() override {
    ButtonWindowTest::SetUp();
    TRegistrar<LGAPopupButtonImp>::Register(kLook);
  }
  // The record's value, minimum and maximum do double duty: styleAndJust goes in as the value,
  // menuID as the minimum and labelWidth as the maximum. Tests that keep two popups at once pass
  // another top so that they do not overlap.
  LPopupButton* Popup(int32_t menuID, int16_t initialItem, int16_t width = 150, int16_t height = 24,
                      int32_t labelWidth = 0, const char* label = "", int32_t styleAndJust = 0, int32_t left = 20,
                      int32_t top = 20) {
    Record r = PopupRecord(FourCC("popb"), width, height, left, top, FourCC("popb"), styleAndJust, menuID,
                           labelWidth, label, initialItem);
    return Build<LPopupButton>(r, kLook);
  }
  static LGAPopupButtonImp* Look(LPopupButton* popup) {
    return static_cast<LGAPopupButtonImp*>(popup->GetControlImp());
  }
  // Turns a Pascal string into a C++ one: byte 0 is the length and the characters start at byte 1,
  // so a length of 3 followed by New gives "New".
  static std::string Text(LPopupButton* popup, int16_t item) {
    Str255 text;
    popup->GetMenuItemText(item, text);
    return std::string(reinterpret_cast<const char*>(text + 1), text[0]);
  }
  static bool Checked(HMENU menu, int16_t item) {
    // Starts at 0 so that an item for which no mark is written counts as unchecked.
    int16_t mark = 0;
    GetItemMark(menu, item, &mark);
    return mark == 0x12;
  }
  // The numbers of the checked items.
  static std::vector<int> CheckedItems(LPopupButton* popup) {
    std::vector<int> items;
    HMENU menu = popup->GetMacMenuH();
    // Items count from 1 up to and including the item count. The whole menu is scanned, not just
    // the current item, so a mark left behind on an old item shows up as an extra number.
    for (int16_t i = 1; i <= CountMItems(menu); ++i) {
      if (Checked(menu, i)) items.push_back(i);
    }
    return items;
  }
  // GetFontInfo measures the font of the current port, so the view is focused and the traits are
  // set first. The port keeps these traits afterwards, and later StringWidth calls in the same
  // test rely on that.
  static FontInfo SystemFont(LView* view) {
    view->FocusDraw();
    UTextTraits::SetPortTextTraits(ResIDT(0));
    FontInfo info;
    GetFontInfo(&info);
    return info;
  }
};

// A Pascal string: the leading octal byte is the length, 3.
const unsigned char kNew[] = "\003New";
}  // namespace

TEST_F(PopupButtons, WithoutAMenuTheRangeIsTheRecordsOwn) {
  LPopupButton* popup = Popup(kNoMenuID, 3, 150, 24, 80);
  EXPECT_EQ(popup->GetMacMenuH(), nullptr);
  // With no menu to take a range from, the record's own fields stay: the no-menu ID as the minimum
  // and the label width, 80, as the maximum. The initial item 3 lies between them and is kept.
  EXPECT_EQ(popup->GetMinValue(), -12345);
  EXPECT_EQ(popup->GetMaxValue(), 80);
  EXPECT_EQ(popup->GetValue(), 3);
  EXPECT_EQ(popup->GetMenuID(), -12345);
  Str255 text;
  // The buffer is not initialised, so the zero length has to be written by the call, even when
  // there is no menu to read from.
  EXPECT_EQ(popup->GetMenuItemText(1, text)[0], 0);
  popup->AppendMenuA(kNew);  // nothing without a menu
  EXPECT_EQ(popup->GetMaxValue(), 80);
}

TEST_F(PopupButtons, AMenuSetsTheRangeAndMarksTheCurrentItem) {
  LPopupButton* popup = Popup(kSizeMenu, 4);
  ASSERT_NE(popup->GetMacMenuH(), nullptr);
  EXPECT_TRUE(popup->GetOwnsMenu());
  EXPECT_EQ(popup->GetMenuID(), kSizeMenu);
  EXPECT_EQ(popup->GetMinValue(), 1);
  EXPECT_EQ(popup->GetMaxValue(), 5);
  EXPECT_EQ(popup->GetValue(), 4);
  EXPECT_EQ(CheckedItems(popup), std::vector<int>{4});
  EXPECT_EQ(Text(popup, 1), "100%");
  // An initial item beyond the menu is clamped.
  LPopupButton* beyond = Popup(kQualityMenu, 9, 150, 24, 0, "", 0, 20, 60);
  EXPECT_EQ(beyond->GetValue(), 3);
  EXPECT_EQ(CheckedItems(beyond), std::vector<int>{3});
  popup->SetValue(2);
  // Exactly one number is expected: setting the value must take the mark off item 4 as well as put
  // it on item 2.
  EXPECT_EQ(CheckedItems(popup), std::vector<int>{2});
}

TEST_F(PopupButtons, AMenuIDWithoutAResourceFailsTheBuild) {
  // The menus these tests use have the IDs 128 to 130; 131 has no resource, and the failure comes
  // out of the build as a thrown code.
  EXPECT_EQ(ThrownCode([&] { Popup(131, 1); }), int32_t(FourCC("nilP")));
  LPopupButton* popup = Popup(kQualityMenu, 2);
  HMENU before = popup->GetMacMenuH();
  EXPECT_EQ(ThrownCode([&] { popup->SetMenuID(131); }), int32_t(FourCC("nilP")));
  // A failed change leaves both the handle and the ID as they were, so the new menu has to be
  // found before either is replaced.
  EXPECT_EQ(popup->GetMacMenuH(), before);
  EXPECT_EQ(popup->GetMenuID(), kQualityMenu);
}

TEST_F(PopupButtons, InsertingKeepsTheSameItemCurrent) {
  struct Case {
    int16_t position;
    int32_t current;
    int16_t newItem;
  };
  // The new item goes in after the given position, so it gets the number position + 1. After 2 it
  // becomes item 3 and the current item 4 moves to 5; after 4 it becomes item 5 and the current
  // item stays at 4. Positions below 0 count as 0, the front, and 99 counts as the end, item 6.
  const Case cases[] = {{2, 5, 3}, {4, 4, 5}, {-3, 5, 1}, {99, 4, 6}, {0, 5, 1}, {3, 5, 4}};
  for (const Case& c : cases) {
    LPopupButton* popup = Popup(kSizeMenu, 4);
    MessageLog heard;
    popup->AddListener(&heard);
    popup->InsertMenuItemA(kNew, c.position);
    EXPECT_EQ(popup->GetMaxValue(), 6) << c.position;
    EXPECT_EQ(popup->GetValue(), c.current) << c.position;
    EXPECT_EQ(Text(popup, c.newItem), "New") << c.position;
    // The item that was current is the one still marked.
    EXPECT_EQ(Text(popup, int16_t(c.current)), "33%") << c.position;
    EXPECT_EQ(CheckedItems(popup), std::vector<int>{c.current}) << c.position;
    // Every case needs a fresh five-item menu with item 4 current. The popup also has to go while
    // heard, its listener, still exists.
    delete popup;
  }
}

TEST_F(PopupButtons, DeletingMovesTheCurrentItemAsTheBookkeepingSays) {
  // Deleting items leaves the menu as it is; only the current item moves.
  LPopupButton* popup = Popup(kSizeMenu, 4);
  // Item 5 lies after the current item 4, so the value stays.
  popup->DeleteMenuItem(5);
  EXPECT_EQ(popup->GetValue(), 4);
  // Item 2 lies before the current item, so the value drops by one, from 4 to 3.
  popup->DeleteMenuItem(2);
  EXPECT_EQ(popup->GetValue(), 3);
  // This is the current item itself; the value falls back to the first item, not to a neighbour.
  popup->DeleteMenuItem(3);
  EXPECT_EQ(popup->GetValue(), 1);
  EXPECT_EQ(CheckedItems(popup), std::vector<int>{1});
  popup->DeleteAllMenuItems();
  // The range still ends at 5 because the menu kept its five items throughout.
  EXPECT_EQ(popup->GetMaxValue(), 5);
}

TEST_F(PopupButtons, AppendingSetsTheRangeAndTheTextStaysLiteral) {
  LPopupButton* popup = Popup(kQualityMenu, 1);
  const unsigned char odd[] = "\007(Copy;)";
  // In the Mac's own AppendMenu, characters such as the parenthesis and the semicolon are
  // instructions: they disable an item or start another. Here all seven characters must arrive as
  // text, in one item.
  popup->AppendMenuA(odd);
  EXPECT_EQ(popup->GetMaxValue(), 4);
  EXPECT_EQ(Text(popup, 4), "(Copy;)");
  popup->AppendMenuA(kNew, false);
  EXPECT_EQ(popup->GetMaxValue(), 5);
  EXPECT_EQ(Text(popup, 5), "New");
  popup->SetMenuItemText(1, kNew);
  EXPECT_EQ(Text(popup, 1), "New");
}

TEST_F(PopupButtons, MenuHandlesAndIDsThroughTheDataTags) {
  LPopupButton* popup = Popup(kQualityMenu, 2);
  HMENU owned = popup->GetMacMenuH();
  // The same handle again: nothing, even as borrowed.
  popup->SetMacMenuH(owned, false);
  // The early return for an unchanged handle also skips the ownership flag; otherwise the false
  // passed above would leave the popup's own menu with no owner.
  EXPECT_TRUE(popup->GetOwnsMenu());

  HMENU borrowed = MacGetMenu(kSizeMenu);
  // The tag's data is the handle itself, passed by address. A handle set this way counts as
  // borrowed.
  popup->SetDataTag(0, FourCC("mhan"), int32_t(sizeof borrowed), &borrowed);
  EXPECT_FALSE(IsMenu(owned));  // the owned one went
  EXPECT_FALSE(popup->GetOwnsMenu());
  EXPECT_EQ(popup->GetMaxValue(), 5);
  EXPECT_EQ(popup->GetMenuID(), kQualityMenu);  // the ID stored before
  HMENU got = nullptr;
  int32_t size = 0;
  popup->GetDataTag(0, FourCC("mhan"), int32_t(sizeof got), &got, &size);
  EXPECT_EQ(got, borrowed);
  EXPECT_EQ(size, int32_t(sizeof got));
  // Both are cleared again, so that what the next call writes, and what it leaves alone, can be
  // told from the results of the call before.
  got = nullptr;
  size = 0;
  popup->GetDataTag(0, FourCC("mhan"), 1, &got, &size);  // too small: only the size
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(size, int32_t(sizeof got));

  int16_t id = kLoopMenu;
  // Setting an ID makes the popup load a menu of its own, so ownership changes back from borrowed
  // to owned.
  popup->SetDataTag(0, FourCC("mnid"), 2, &id);
  EXPECT_TRUE(IsMenu(borrowed));  // a borrowed menu is not disposed of
  EXPECT_TRUE(popup->GetOwnsMenu());
  EXPECT_EQ(popup->GetMaxValue(), 3);
  int16_t gotID = 0;
  popup->GetDataTag(0, FourCC("mnid"), 2, &gotID, &size);
  EXPECT_EQ(gotID, kLoopMenu);
  EXPECT_EQ(size, 2);

  // Removing the menu: range 0 to 0, value 0, and the no-menu ID.
  popup->SetMenuID(kNoMenuID);
  EXPECT_EQ(popup->GetMacMenuH(), nullptr);
  EXPECT_EQ(popup->GetMinValue(), 0);
  EXPECT_EQ(popup->GetMaxValue(), 0);
  EXPECT_EQ(popup->GetValue(), 0);
  EXPECT_EQ(popup->GetMenuID(), kNoMenuID);
  // The popup only borrowed this menu, so the test that loaded it has to dispose of it.
  DisposeMenu(borrowed);

  // Other tags are the look's; the look keeps none.
  int32_t other = 5;
  // The size pointer is null here, and the value 5 must survive an unknown tag.
  popup->GetDataTag(0, FourCC("dflt"), 4, &other, nullptr);
  EXPECT_EQ(other, 5);
}

TEST_F(PopupButtons, NarrowPopupsWithoutALabelBecomeTheArrowAlone) {
  struct Case {
    int16_t width, height, newWidth, newHeight;
  };
  // Arrow-only popups grow to a least size that depends on their form: 15 x 12 becomes 16 x 16 and
  // 20 x 20 widens to 22, while 20 x 16 and 23 x 18 are already large enough and stay.
  const Case cases[] = {{20, 16, 20, 16}, {15, 12, 16, 16}, {20, 20, 22, 20}, {23, 18, 23, 18}};
  for (const Case& c : cases) {
    LPopupButton* popup = Popup(kQualityMenu, 1, c.width, c.height);
    EXPECT_TRUE(Look(popup)->IsArrowOnly()) << c.width << "x" << c.height;
    SDimension16 size;
    popup->GetFrameSize(size);
    EXPECT_EQ(size.width, c.newWidth) << c.width << "x" << c.height;
    EXPECT_EQ(size.height, c.newHeight) << c.width << "x" << c.height;
    delete popup;
  }
  // 24 wide is a whole popup whose box starts at the frame's left edge.
  LPopupButton* wide = Popup(kQualityMenu, 1, 24, 20);
  EXPECT_FALSE(Look(wide)->IsArrowOnly());
  Rect frame, box;
  wide->CalcLocalFrameRect(frame);
  Look(wide)->CalcLocalPopupFrameRect(box);
  EXPECT_EQ(box.left, frame.left);
  // A label width keeps even a narrow popup whole.
  LPopupButton* labelled = Popup(kQualityMenu, 1, 20, 16, 4, "", 0, 20, 60);
  // The label's text is empty here, so it is the width of 4 that decides, not the text.
  EXPECT_FALSE(Look(labelled)->IsArrowOnly());
}

TEST_F(PopupButtons, TheBoxTheTextsAndTheBestSize) {
  LPopupButton* popup = Popup(kQualityMenu, 2, 200, 40, 60, "Quality:", 0, 20, 20);
  LGAPopupButtonImp* look = Look(popup);
  // Comes before the width calls below, which measure in whatever font the current port has.
  FontInfo info = SystemFont(window);
  auto width = [](const char* s) {
    unsigned char p[256];
    p[0] = uint8_t(std::strlen(s));
    std::memcpy(p + 1, s, p[0]);
    return int(StringWidth(p));
  };
  int widest = std::max(width("Draft"), std::max(width("Normal"), width("Best")));
  int labelWidth = width("Quality:") + 2;
  int16_t bestWidth = 0, bestHeight = 0, baseline = 0;
  look->CalcBestControlRect(bestWidth, bestHeight, baseline);
  int text = info.ascent + info.descent;
  EXPECT_EQ(bestWidth, widest + 33 + labelWidth);
  // The expected sizes follow the font at hand. With an ascent of 12 and a descent of 3 the text
  // is 15 high, the box 15 + 6 = 21 and the baseline 13; with 10 and 2 they are 12, 12 + 4 = 16
  // and 10.
  EXPECT_EQ(bestHeight, info.ascent > 10 ? text + 6 : text + 4);
  EXPECT_EQ(baseline, info.ascent == 12 ? 13 : info.ascent);
  EXPECT_EQ(look->CalcMaxPopupItemWidth(), widest);
  EXPECT_EQ(look->CalcPopupLabelWidth(), labelWidth);

  // The box: centred in the frame's height, right of the label width.
  Rect frame, box;
  popup->CalcLocalFrameRect(frame);
  look->CalcLocalPopupFrameRect(box);
  // Integer division rounds the upper margin down: a box 21 high in the frame of 40 starts (40 -
  // 21) / 2 = 9 below the top.
  EXPECT_EQ(box.top, frame.top + (40 - bestHeight) / 2);
  EXPECT_EQ(box.bottom, box.top + bestHeight);
  EXPECT_EQ(box.left, frame.left + 60);
  EXPECT_EQ(box.right, frame.right);

  Rect title;
  look->CalcTitleRect(title);
  EXPECT_EQ(title.left, box.left + 8);
  EXPECT_EQ(title.right, box.right - 16);
  // The text is centred by its ascent alone within the box inset by 2 at top and bottom, then
  // raised by 2. For a box of 21 and an ascent of 12 that is 2 + (17 - 12) / 2 - 2 = 2 below the
  // box's top.
  EXPECT_EQ(title.top, box.top + 2 + ((bestHeight - 4) - info.ascent) / 2 - 2);
  EXPECT_EQ(title.bottom, title.top + text);
  Rect label;
  look->CalcLabelRect(label);
  EXPECT_EQ(label.left, frame.left);
  // The label area is 60 wide, less a gap of 2 before the box.
  EXPECT_EQ(label.right, frame.left + 58);
  EXPECT_EQ(label.top, frame.top + 2 + (36 - info.ascent) / 2 - 2);
  EXPECT_EQ(label.bottom, label.top + text);

  // The menu opens at the label's top, one pixel into the box, on the screen.
  Point where;
  look->GetPopupMenuPosition(where);
  POINT expected{box.left + 1, label.top};
  ClientToScreen(hwnd, &expected);
  EXPECT_EQ(where.h, expected.x);
  EXPECT_EQ(where.v, expected.y);

  Str255 current;
  look->GetCurrentItemTitle(current);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(current + 1), current[0]), "Normal");
  EXPECT_EQ(look->GetMenuFontSize(), 0);
  // Found from the check mark in the menu, which must agree with the popup's value.
  EXPECT_EQ(look->FindCurrMarkedMenuItem(popup->GetMacMenuH()), 2);
}

TEST_F(PopupButtons, TheValueGivesTheLabelsStyleAndJustification) {
  // The high byte of the value is the style and the low byte the justification, read as signed:
  // 0x0101 gives style 1 and justification 1, 0x00FF gives style 0 and justification -1.
  LPopupButton* bold = Popup(kQualityMenu, 1, 250, 24, 120, "Quality:", 0x0101, 20, 20);
  LPopupButton* plain = Popup(kQualityMenu, 1, 250, 24, 120, "Quality:", 0x00FF, 20, 60);
  LPopupButton* left = Popup(kQualityMenu, 1, 250, 24, 120, "Quality:", 0x0000, 20, 100);
  EXPECT_EQ(Look(bold)->GetLabelStyle(), 1);
  EXPECT_EQ(Look(bold)->GetLabelJust(), 1);
  EXPECT_EQ(Look(plain)->GetLabelStyle(), 0);
  EXPECT_EQ(Look(plain)->GetLabelJust(), -1);
  EXPECT_EQ(Look(left)->GetLabelStyle(), 0);
  EXPECT_EQ(Look(left)->GetLabelJust(), 0);
  Repaint();
  // The columns of the label's black pixels: label area 0 to 118.
  auto columns = [&](int top, int& first, int& last) {
    // Stays -1 when no black pixel is found, which is how a label that was not drawn is noticed
    // below.
    first = last = -1;
    for (int x = 20; x < 20 + 118; ++x) {
      if (Count(x, top, x + 1, top + 24, kBlack) > 0) {
        if (first < 0) first = x;
        last = x;
      }
    }
  };
  int bf, bl, pf, pl, lf, ll;
  columns(20, bf, bl);
  columns(60, pf, pl);
  columns(100, lf, ll);
  ASSERT_GE(bf, 0);
  ASSERT_GE(pf, 0);
  // Centred: the bold label starts half the room it leaves in from the left
  // (its ink a column or two further in, as its first letter has it) and
  // its ink ends within its width.
  int16_t boldWidth = 0;
  {
    // A small port of its own is enough, since measuring text needs a font but no room to draw,
    // and the bold face is set there and not on the window's port.
    BitmapPort measure(8, 8);
    UTextTraits::SetPortTextTraits(TextTraitsPtr(nullptr));
    TextFace(1);
    // A hex escape takes in every hex digit that follows it. It ends after 08 here only because Q
    // is not one; a label starting with A to F would need the string split.
    boldWidth = StringWidth(reinterpret_cast<const unsigned char*>("\x08Quality:"));
  }
  // For example, a label 50 wide leaves 68 of the 118 columns free and starts at 20 + 34 = 54.
  const int start = 20 + (118 - boldWidth) / 2;
  EXPECT_GE(bf, start) << bf << " " << bl << " " << boldWidth;
  EXPECT_LE(bf, start + 2);
  EXPECT_LT(bl, start + boldWidth);
  EXPECT_GE(pl, 20 + 118 - 5);                                                 // flush right
  EXPECT_LE(lf, 21);                                                           // flush left
  EXPECT_GT(Count(20, 20, 138, 44, kBlack), Count(20, 60, 138, 84, kBlack));    // bold is heavier
}

TEST_F(PopupButtons, AllValuesAnswerZeroForAValueBeyondTheItems) {
  LPopupButton* popup = Popup(kSizeMenu, 2);
  int32_t value = 7, minimum = 0, maximum = 0;
  // The value is read as well as written: 7 lies beyond the five items and comes back as 0, while
  // 5 below comes back unchanged.
  popup->GetAllValues(value, minimum, maximum);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(minimum, 1);
  EXPECT_EQ(maximum, 5);
  value = 5;
  popup->GetAllValues(value, minimum, maximum);
  EXPECT_EQ(value, 5);
  LPopupButton* none = Popup(kNoMenuID, 1, 150, 24, 0, "", 0, 20, 60);
  value = 2;
  none->GetAllValues(value, minimum, maximum);
  EXPECT_EQ(value, 0);
  // Without a menu the answer is 1 to 1, not the range stored in the control, which would start at
  // the no-menu ID.
  EXPECT_EQ(minimum, 1);
  EXPECT_EQ(maximum, 1);
}

TEST_F(PopupButtons, TheNormalPushedAndDimmedBoxesInColourAndBlackAndWhite) {
  LPopupButton* popup = Popup(kQualityMenu, 1, 150, 24, 0, "", 0, 20, 20);
  LGAPopupButtonImp* look = Look(popup);
  popup->SetMenuItemText(1, reinterpret_cast<const unsigned char*>("\000"));  // no text over the face
  Rect p;
  look->CalcLocalPopupFrameRect(p);
  const int L = p.left, T = p.top, R = p.right, B = p.bottom, H = B - T;
  // The small form (under 18 high) has a 19-pixel arrow box and arrows of
  // three rows; the normal form a 22-pixel box and arrows of four rows.
  const bool small = H < 18;
  const int aw = small ? 19 : 22, rows = small ? 2 : 3, x1 = small ? 12 : 15, x2 = small ? 8 : 9;
  // rows is the index of an arrow's last row, one less than the number of rows. The two arrows and
  // the gap of 2 between them are centred in the height: for H = 21, V = (21 - 10) / 2 = 5 and the
  // lower arrow starts at V2 = 11; for H = 16, V = 4 and V2 = 9.
  const int V = (H - ((rows + 1) * 2 + 2)) / 2, V2 = V + (small ? 5 : 6);
  Repaint();
  // Each entry gives the side a column is counted from, its offset, the same for the row, and the
  // colour. True means from the right or the bottom; since R and B are exclusive, -1 is the last
  // pixel inside.
  const std::vector<PixelAt> normal = {
      {false, 10, false, 0, kBlack},     {false, 0, false, H / 2, kBlack},   {false, 4, false, H / 2, Ramp(2)},
      {false, 1, false, 4, kWhite},      {false, 10, false, 1, kWhite},      {false, 10, true, -2, Ramp(5)},
      {true, -aw, false, 5, Ramp(5)},    {true, -aw, false, 1, Ramp(1)},     {true, 2 - aw, false, 5, kWhite},
      {true, -10, false, 2, kWhite},     {true, -3, false, 1, Ramp(4)},      {true, -2, false, 2, Ramp(5)},
      {true, -10, true, -2, Ramp(8)},    {true, -2, false, 5, Ramp(8)},      {true, -10, true, -3, Ramp(5)},
      {true, -3, false, 5, Ramp(5)},     {true, -3, true, -3, Ramp(8)},      {true, 1 - aw, true, -2, Ramp(4)},
      // the arrows: the upper one widens by two each row from nothing, the
      // lower one narrows from the widest row; line ends are left out
      {true, -x1, false, V + rows, kBlack},        {true, -x2 - 1, false, V + rows, kBlack},
      {true, -x2, false, V + rows, Ramp(2)},       {true, -x1 + 1, false, V + rows - 1, kBlack},
      {true, -x2 - 2, false, V + rows - 1, kBlack}, {true, -x2 - 1, false, V + rows - 1, Ramp(2)},
      {true, -x1, false, V2, kBlack},
      {true, -x2 - 1, false, V2, kBlack},          {true, -x1 + 1, false, V2 + 1, kBlack},
      {true, -x2 - 1, false, V2 + 1, Ramp(2)},
  };
  // Mismatches describes each pixel that differs, so an empty string means the whole table
  // matched.
  EXPECT_EQ(Mismatches(L, T, R, B, normal), "");

  look->SetPushedState(true);  // drawn at once
  const std::vector<PixelAt> pushed = {
      {false, 10, false, 0, kBlack},   {false, 4, false, H / 2, Ramp(9)}, {false, 1, false, 4, Ramp(10)},
      {false, 10, false, 1, Ramp(10)}, {false, 10, true, -2, Ramp(8)},    {true, -aw, false, 5, Ramp(8)},
      {true, -10, false, 1, Ramp(11)}, {true, 1 - aw, false, 5, Ramp(11)}, {true, -10, false, 2, Ramp(9)},
      {true, -10, true, -2, Ramp(7)},  {true, -2, false, 5, Ramp(7)},     {true, -10, true, -3, Ramp(8)},
      {true, -3, true, -3, Ramp(7)},   {true, -x1, false, V + rows, kWhite}, {true, -x1, false, V2, kWhite},
  };
  EXPECT_EQ(Mismatches(L, T, R, B, pushed), "");
  look->SetPushedState(false);

  popup->Disable();
  Repaint();
  const std::vector<PixelAt> dimmed = {
      {false, 10, false, 0, Ramp(7)},  {false, 4, false, H / 2, Ramp(2)},   {false, 1, false, 4, Ramp(2)},
      {true, -aw, false, 5, Ramp(5)},  {true, -aw, true, -3, Ramp(5)},      {true, -aw, false, 1, Ramp(2)},
      {true, -x1, false, V + rows, Ramp(7)}, {true, -x1, false, V2, Ramp(7)},
  };
  EXPECT_EQ(Mismatches(L, T, R, B, dimmed), "");
  // Enabled again so that the black and white tables below test the normal and the pushed box, not
  // the dimmed one.
  popup->Enable();

  // The depth is a static shared by all panes and has no effect on what is already drawn, hence
  // the Repaint after it.
  LPane::sBitDepth = 1;
  Repaint();
  const std::vector<PixelAt> bw = {
      {false, 10, false, 0, kBlack}, {false, 4, false, H / 2, kWhite}, {true, -aw, false, 5, kWhite},
      {true, -x1, false, V + rows, kBlack},
  };
  EXPECT_EQ(Mismatches(L, T, R, B, bw), "");
  look->SetPushedState(true);
  const std::vector<PixelAt> bwPushed = {
      {false, 10, false, 0, kBlack}, {false, 4, false, H / 2, kBlack}, {true, -x1, false, V + rows, kWhite},
  };
  EXPECT_EQ(Mismatches(L, T, R, B, bwPushed), "");
}

TEST_F(PopupButtons, ChoosingFromTheRealMenuSetsBroadcastsAndChecks) {
  LPopupButton* popup = Popup(kQualityMenu, 2, 150, 24, 0, "", 0, 20, 20);
  MessageLog heard;
  popup->AddListener(&heard);
  Repaint();
  Rect p;
  Look(popup)->CalcLocalPopupFrameRect(p);
  const int x = p.left + 30, y = (p.top + p.bottom) / 2;
  // The menu opens over the box's left part; the arrow box's top row stays
  // in sight: the face (ramp 2) in the normal box, ramp 11 in the pushed one.
  const int sx = p.right - 10, sy = p.top + 1;

  // Down three times picks the third item.
  MenuKeys choose;
  ASSERT_TRUE(choose.ClickAndType(window, x, y, {VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN}, sx, sy));
  EXPECT_EQ(choose.sample, Ramp(11));  // pushed while the menu was up
  EXPECT_EQ(popup->GetValue(), 3);
  // An ASSERT, because the lines below index the first entry.
  ASSERT_EQ(heard.values.size(), 1u);
  EXPECT_EQ(heard.messages[0], int32_t(FourCC("popb")));
  EXPECT_EQ(heard.values[0], 3);
  EXPECT_EQ(CheckedItems(popup), std::vector<int>{3});
  EXPECT_FALSE(Look(popup)->IsPushed());
  EXPECT_EQ(Pixel(sx, sy), Ramp(2));

  // Dismissed: nothing changes and nothing is heard.
  MenuKeys dismiss;
  ASSERT_TRUE(dismiss.ClickAndType(window, x + 2, y, {VK_ESCAPE}, sx, sy));
  EXPECT_EQ(dismiss.sample, Ramp(11));
  EXPECT_EQ(popup->GetValue(), 3);
  EXPECT_EQ(heard.values.size(), 1u);
  EXPECT_EQ(CheckedItems(popup), std::vector<int>{3});

  // The current item again: nothing is heard.
  MenuKeys again;
  // Three Downs reach item 3 again although it is already the current one, so the keys count from
  // the top of the menu and not from the marked item.
  ASSERT_TRUE(again.ClickAndType(window, x + 4, y, {VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN}, sx, sy));
  EXPECT_EQ(popup->GetValue(), 3);
  EXPECT_EQ(heard.values.size(), 1u);
  EXPECT_EQ(CheckedItems(popup), std::vector<int>{3});
  EXPECT_EQ(Pixel(sx, sy), Ramp(2));
}

TEST_F(PopupButtons, WithoutAMenuAClickDoesNothingAndTheMenuCallIsRefused) {
  LPopupButton* popup = Popup(kNoMenuID, 1, 150, 24, 0, "", 0, 20, 20);
  LGAPopupButtonImp* look = Look(popup);
  const int32_t value = popup->GetValue();  // the label width (0) limits it
  MessageLog heard;
  popup->AddListener(&heard);
  Rect p;
  look->CalcLocalPopupFrameRect(p);
  // A Mac Point holds the vertical coordinate first, unlike the POINT of Windows.
  Point inside{int16_t(p.top + 5), int16_t(p.left + 5)};
  EXPECT_FALSE(look->TrackHotSpot(1, inside, 0));
  EXPECT_FALSE(look->IsPushed());
  // Starting values that no item of a menu would explain, so that item still being 7 after the
  // throw shows it was not written.
  int16_t menuID = 7, item = 7;
  EXPECT_EQ(ThrownCode([&] { look->HandlePopupMenuSelect(Point{0, 0}, 1, menuID, item); }),
            int32_t(FourCC("nilP")));
  EXPECT_EQ(item, 7);
  // A real click on it: no menu, no change, nothing heard.
  Repaint();
  ASSERT_TRUE(MoveOver(window, p.left + 30, (p.top + p.bottom) / 2));
  ASSERT_TRUE(::Button(window, true));
  ASSERT_TRUE(::Button(window, false));
  // This is the window class Windows itself gives to popup menus. Such a window can exist hidden,
  // and the search covers the whole desktop, so finding one proves nothing unless it is visible.
  HWND menuWindow = FindWindowA("#32768", nullptr);
  EXPECT_FALSE(menuWindow != nullptr && IsWindowVisible(menuWindow));
  EXPECT_TRUE(heard.values.empty());
  EXPECT_EQ(popup->GetValue(), value);
  // Outside the box the look does not track either.
  LPopupButton* menu = Popup(kQualityMenu, 1, 150, 24, 0, "", 0, 20, 60);
  Rect box;
  Look(menu)->CalcLocalPopupFrameRect(box);
  // One row above the box: this popup has a menu, so only the position can be what makes the look
  // refuse.
  Point outside{int16_t(box.top - 1), int16_t(box.left + 5)};
  EXPECT_FALSE(Look(menu)->TrackHotSpot(1, outside, 0));
  EXPECT_FALSE(Look(menu)->IsPushed());
}
