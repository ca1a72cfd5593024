// The browser's category list in a real window: filled from the library
// folder named by the registry, clicked with posted clicks, and asked to
// select the category of a settings file.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "COutlineTable.h"
#include "Captured.h"
#include "LBroadcaster.h"
#include "LCommander.h"
#include "LString.h"
#include "LookFixtures.h"
#include "SystemInfo.h"
#include "PreparedEffects.h"
#include "TableProbes.h"
#include "TempTree.h"
#include "Thrown.h"

namespace {

std::string Text(ConstStringPtr p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// Every message heard, with its parameter.
class MessageLog : public LListener {
 public:
  void ListenToMessage(int32_t message, void* parameter) override { heard.emplace_back(message, parameter); }
  int Count(int32_t message) const {
    int n = 0;
    for (const auto& m : heard) n += m.first == message;
    return n;
  }
  std::vector<std::pair<int32_t, void*>> heard;
};

const char kAlert22[] =
    "The Velko Travine settings files could not be found. Please re-install Velko Travine from the CD.";
const char kAlert24[] = "The effect you orignally selected could not be found. Please select a new effect.";
constexpr int32_t kFclc = FourCC("Fclc");

int CountBoxes(const char* text) {
  int n = 0;
  for (const CapturedBox& b : Captured::Boxes()) n += b.text == text;
  return n;
}

class CategoryList : public LookWindowTest {
 protected:
  CategoryList() : library("categories") {}

  // The list of the browser window's record (141 x 193, traits 130, indent
  // 18) at (10, 10), built and filled under the window.
  COutlineTable* MakeList() {
    Record r;
    r.Pane(FourCC("Cout"), 141, 193, true, true, SBooleanRect{}, 10, 10, 0, -1);
    r.View(141, 193, 0, 0, 1, 1, 0);
    r.I16(130).I16(18);
    LCommander::SetDefaultCommander(window);
    COutlineTable* list = Build<COutlineTable>(r);
    LCommander::SetDefaultCommander(nullptr);
    list->AddListener(&log);
    Pump();
    return list;
  }

  static std::vector<std::string> Rows(const COutlineTable* list) {
    std::vector<std::string> names;
    TableIndexT rows = 0, cols = 0;
    list->GetTableSize(rows, cols);
    for (TableIndexT row = 1; row <= rows; ++row) {
      auto* item = dynamic_cast<CDirectoryItem*>(list->FindItemForRow(row));
      Str255 name;
      item->GetItemName(name);
      names.push_back(Text(name));
    }
    return names;
  }

  static CDirectoryItem* Item(const COutlineTable* list, TableIndexT row) {
    return dynamic_cast<CDirectoryItem*>(list->FindItemForRow(row));
  }

  // A client point on the row's name, or right of it inside the row's cell.
  static POINT OnName(COutlineTable* list, TableIndexT row) {
    SOutlineDrawContents contents;
    Item(list, row)->GetDrawContents(STableCell(row, 1), contents);
    Point p{int16_t((contents.prTextFrame.top + contents.prTextFrame.bottom) / 2),
            int16_t(contents.prTextFrame.left + 4)};
    list->LocalToPortPoint(p);
    return POINT{p.h, p.v};
  }
  static POINT RightOfName(COutlineTable* list, TableIndexT row) {
    SOutlineDrawContents contents;
    Item(list, row)->GetDrawContents(STableCell(row, 1), contents);
    Point p{int16_t((contents.prTextFrame.top + contents.prTextFrame.bottom) / 2),
            int16_t(contents.prTextFrame.right + 10)};
    EXPECT_LT(p.h, contents.ioCellBounds.right);
    list->LocalToPortPoint(p);
    return POINT{p.h, p.v};
  }

  // The list of the categories Blurs, Moves and Wipes with the first
  // chosen, nothing heard yet; the library key names them for the test.
  COutlineTable* ThreeCategoriesFromTheFirst() {
    library.AddFolder("Blurs");
    library.AddFolder("Moves");
    library.AddFolder("Wipes");
    key = std::make_unique<StLibraryKey>(library.Path().c_str());
    COutlineTable* list = MakeList();
    list->SelectFirstCell();
    log.heard.clear();
    return list;
  }

  TempTree library;
  std::unique_ptr<StLibraryKey> key;
  MessageLog log;
};

TEST_F(CategoryList, SubFoldersAreRowsInTheWalksOrderAndNothingElse) {
  library.AddFolder("Wipes");
  library.AddFolder("Blurs");
  library.AddFolder("Blurs\\Deep");
  library.AddFolder("Hidden");
  library.Hide("Hidden");
  library.AddFile("Loose.vkx", "x");
  StLibraryKey key(library.Path().c_str());
  COutlineTable* list = MakeList();

  std::vector<std::string> expected;
  for (const std::string& name : TempTree::SearchOrder(library.Path())) {
    if (name == "Blurs" || name == "Wipes") expected.push_back(name);
  }
  ASSERT_EQ(expected.size(), 2u);
  EXPECT_EQ(Rows(list), expected);
  TableIndexT rows = 0, cols = 0;
  list->GetTableSize(rows, cols);
  EXPECT_EQ(cols, 1u);
  EXPECT_EQ(list->GetRowHeight(1), 16);
  EXPECT_EQ(list->GetColWidth(1), 138);
  // Filling announces nothing and selects nothing.
  EXPECT_TRUE(log.heard.empty());
  EXPECT_TRUE(list->GetFirstSelectedCell().IsNullCell());
  // A new row: remembered cell (1, 1), no selection name, the folder whole.
  CDirectoryItem* blurs = Item(list, expected[0] == "Blurs" ? 1 : 2);
  EXPECT_EQ(blurs->GetRememberedCell(), STableCell(1, 1));
  Str255 selection;
  blurs->GetSelectionName(selection);
  EXPECT_EQ(selection[0], 0);
  std::string folder;
  blurs->GetFileDescription().GetFullPathNameA(folder);
  EXPECT_EQ(folder, library / "Blurs");
  EXPECT_FALSE(blurs->CanExpand());
  EXPECT_EQ(blurs->GetSubItemIndent(), 10);
  EXPECT_EQ(ThrownCode([&] { blurs->ExpandSelf(); }), -4);
  // The list is the window's latent sub-commander.
  EXPECT_EQ(list->GetSuperCommander(), window);
}

TEST_F(CategoryList, AMissingKeyOrFolderPostsAlert22AndThrows36) {
  for (bool keyMissing : {true, false}) {
    SCOPED_TRACE(keyMissing);
    Captured::Clear();
    const std::string gone = library / "Gone";
    StLibraryKey key(keyMissing ? nullptr : gone.c_str());
    Record r;
    r.Pane(FourCC("Cout"), 141, 193, true, true, SBooleanRect{}, 10, 10, 0, -1);
    r.View(141, 193, 0, 0, 1, 1, 0);
    r.I16(130).I16(18);
    LPane::sDefaultView = window;
    LDataStream stream(r.Bytes().data(), r.Size());
    COutlineTable* list = new COutlineTable(&stream);
    LPane::sDefaultView = nullptr;
    EXPECT_EQ(ThrownCode([&] { list->FinishCreate(); }), -36);
    EXPECT_EQ(CountBoxes(kAlert22), 1);
    TableIndexT rows = 0, cols = 0;
    list->GetTableSize(rows, cols);
    EXPECT_EQ(rows, 0u);
  }
}

TEST_F(CategoryList, AnEmptyLibraryGivesNoRowAndSelectingTheFirstSendsNothing) {
  StLibraryKey key(library.Path().c_str());
  COutlineTable* list = MakeList();
  TableIndexT rows = 0, cols = 0;
  list->GetTableSize(rows, cols);
  EXPECT_EQ(rows, 0u);
  list->SelectFirstCell();
  EXPECT_TRUE(log.heard.empty());
}

TEST_F(CategoryList, SelectFirstCellAnnouncesRowOne) {
  library.AddFolder("Blurs");
  StLibraryKey key(library.Path().c_str());
  COutlineTable* list = MakeList();
  list->SelectFirstCell();
  EXPECT_EQ(list->GetFirstSelectedCell(), STableCell(1, 1));
  ASSERT_EQ(log.heard.size(), 1u);
  EXPECT_EQ(log.heard[0].first, kFclc);
  EXPECT_EQ(log.heard[0].second, Item(list, 1));
}

TEST_F(CategoryList, ClicksOnNamesChooseRowsAndBesideANameOnlyAnnounce) {
  COutlineTable* list = ThreeCategoriesFromTheFirst();

  // Another row's name: selected and announced.
  PostedClick(hwnd, OnName(list, 2));
  EXPECT_EQ(list->GetFirstSelectedCell(), STableCell(2, 1));
  ASSERT_EQ(log.heard.size(), 1u);
  EXPECT_EQ(log.heard[0].first, kFclc);
  EXPECT_EQ(log.heard[0].second, Item(list, 2));

  // The selected row's name: nothing.
  PostedClick(hwnd, OnName(list, 2));
  EXPECT_EQ(list->GetFirstSelectedCell(), STableCell(2, 1));
  EXPECT_EQ(log.heard.size(), 1u);

  // Right of another row's name, inside its cell: announced, the highlight
  // stays where it was.
  PostedClick(hwnd, RightOfName(list, 3));
  EXPECT_EQ(list->GetFirstSelectedCell(), STableCell(2, 1));
  ASSERT_EQ(log.heard.size(), 2u);
  EXPECT_EQ(log.heard[1].second, Item(list, 3));

  // Below the rows: the selection stays and nothing is sent.
  Rect frame;
  list->CalcPortFrameRect(frame);
  PostedClick(hwnd, POINT{frame.left + 20, frame.bottom - 5});
  EXPECT_EQ(list->GetFirstSelectedCell(), STableCell(2, 1));
  EXPECT_EQ(log.heard.size(), 2u);
}

// With Shift held a click on another row's name still chooses that row
// alone (the list never adds a row to its choice) and announces it; Shift
// and a click on the chosen row's name unselects it and announces nothing.
TEST_F(CategoryList, ShiftClickOnTheChosenNameUnselectsItAndOnAnotherChoosesItAlone) {
  COutlineTable* list = ThreeCategoriesFromTheFirst();
  auto selected = [list] {
    std::vector<TableIndexT> rows;
    for (TableIndexT row = 1; row <= 3; ++row)
      if (list->CellIsSelected(STableCell(row, 1))) rows.push_back(row);
    return rows;
  };

  ASSERT_TRUE(HoldSettled(VK_SHIFT));
  LPane::sLastPaneClicked = nullptr;  // a click of its own, not the second of a double click
  PostedClick(hwnd, OnName(list, 3));
  EXPECT_EQ(selected(), std::vector<TableIndexT>{3});
  ASSERT_EQ(log.heard.size(), 1u);
  EXPECT_EQ(log.heard[0].first, kFclc);
  EXPECT_EQ(log.heard[0].second, Item(list, 3));

  // Still held when the second click comes (a late event of the display
  // can let it go in between).
  ASSERT_TRUE(HoldSettled(VK_SHIFT));
  LPane::sLastPaneClicked = nullptr;
  PostedClick(hwnd, OnName(list, 3));
  HoldKey(VK_SHIFT, false);
  EXPECT_EQ(selected(), std::vector<TableIndexT>{});
  EXPECT_EQ(list->GetFirstSelectedCell(), STableCell(0, 0));
  EXPECT_EQ(log.heard.size(), 1u);

  // Without Shift the name chooses its row again.
  LPane::sLastPaneClicked = nullptr;
  PostedClick(hwnd, OnName(list, 3));
  EXPECT_EQ(selected(), std::vector<TableIndexT>{3});
  EXPECT_EQ(log.heard.size(), 2u);
}

TEST_F(CategoryList, TheSelectedRowShowsAGreyBlueBarUnderItsName) {
  library.AddFolder("Blurs");
  library.AddFolder("Wipes");
  StLibraryKey key(library.Path().c_str());
  COutlineTable* list = MakeList();
  list->SelectCell(STableCell(2, 1));
  Repaint();
  auto Bar = [&](TableIndexT row) {
    SOutlineDrawContents contents;
    Item(list, row)->GetDrawContents(STableCell(row, 1), contents);
    Rect r = contents.prTextFrame;
    Point tl{r.top, r.left}, br{r.bottom, r.right};
    list->LocalToPortPoint(tl);
    list->LocalToPortPoint(br);
    return Count(tl.h, tl.v, br.h, br.v, 0x7A7D82);
  };
  EXPECT_EQ(Bar(1), 0);
  // The bar is painted, the name drawn on it and not inverted.
  EXPECT_GT(Bar(2), 20);
}

TEST_F(CategoryList, ASettingsFileSelectsItsFoldersCategoryAndNamesItsEffect) {
  library.AddFolder("Blurs");
  library.AddFolder("Wipes");
  StLibraryKey key(library.Path().c_str());
  COutlineTable* list = MakeList();
  const TableIndexT wipes = Rows(list)[0] == "Wipes" ? 1 : 2;

  list->SelectFileDescriptor(FileDescriptor((library / "Wipes\\Barn Doors.vkx").c_str()));
  EXPECT_EQ(list->GetFirstSelectedCell(), STableCell(wipes, 1));
  Str255 selection;
  Item(list, wipes)->GetSelectionName(selection);
  EXPECT_EQ(Text(selection), "Barn Doors");
  ASSERT_EQ(log.heard.size(), 1u);
  EXPECT_EQ(log.heard[0].second, Item(list, wipes));
  EXPECT_TRUE(Captured::Boxes().empty());
}

TEST_F(CategoryList, AFileOutsideEveryCategoryPostsAlert24AndSelectsRowOne) {
  library.AddFolder("Blurs");
  library.AddFolder("Wipes");
  StLibraryKey key(library.Path().c_str());
  // The folder's name is compared whole, case and all; a path with fewer
  // than two backslashes names no folder.
  const std::vector<std::string> paths = {library / "Spins\\Spin In.vkx", library / "blurs\\Spin In.vkx",
                                          "C:\\Spin In.vkx", "Spin In.vkx"};
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    COutlineTable* list = MakeList();
    Captured::Clear();
    log.heard.clear();
    list->SelectFileDescriptor(FileDescriptor(path.c_str()));
    EXPECT_EQ(CountBoxes(kAlert24), 1);
    EXPECT_EQ(list->GetFirstSelectedCell(), STableCell(1, 1));
    Str255 selection;
    Item(list, 1)->GetSelectionName(selection);
    EXPECT_EQ(Text(selection), "Spin In");
    ASSERT_EQ(log.heard.size(), 1u);
    EXPECT_EQ(log.heard[0].first, kFclc);
    EXPECT_EQ(log.heard[0].second, Item(list, 1));
    delete list;
  }
}

TEST_F(CategoryList, GetCellFromNameComparesWholeNamesWithCase) {
  library.AddFolder("Blurs");
  library.AddFolder("Wipes");
  StLibraryKey key(library.Path().c_str());
  COutlineTable* list = MakeList();
  const std::vector<std::string> rows = Rows(list);
  Str255 name;
  c2pstrcpy(name, rows[1].c_str());
  EXPECT_EQ(list->GetCellFromName(name), STableCell(2, 1));
  EXPECT_TRUE(Captured::Boxes().empty());
  for (const char* other : {"blurs", "Blur", "Blurs ", ""}) {
    Captured::Clear();
    c2pstrcpy(name, other);
    EXPECT_EQ(list->GetCellFromName(name), STableCell(1, 1)) << other;
    EXPECT_EQ(CountBoxes(kAlert24), 1) << other;
  }
}

}  // namespace
