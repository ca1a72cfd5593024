#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "PaneProbes.h"
#include "TableProbes.h"

namespace {
using Tables = TableWindowTest;

STableCell Hit(const LTableView* table, int32_t h, int32_t v, bool* answer = nullptr) {
  STableCell cell;
  bool hit = table->GetCellHitBy(SPoint32{h, v}, cell);
  if (answer != nullptr) *answer = hit;
  return cell;
}

void Fill(LTableView* table, TableIndexT rows, TableIndexT cols) {
  table->InsertCols(cols, 0, nullptr, 0, false);
  for (TableIndexT r = 1; r <= rows; ++r) {
    int32_t value = int32_t(r * 100);
    table->InsertRows(1, r - 1, &value, sizeof value, false);
  }
}

int32_t DataOf(const LTableView* table, TableIndexT row, TableIndexT col) {
  int32_t value = -1;
  uint32_t size = sizeof value;
  table->GetCellData(STableCell(row, col), &value, size);
  return value;
}

uint32_t Inverted(uint32_t rgb) { return ~rgb & 0xFFFFFF; }

bool KeyDown(WORD key) { return (GetAsyncKeyState(key) & 0x8000) != 0; }

}  // namespace

TEST_F(Tables, TheMonoGeometryMapsCellsToImageBoundsAndPointsBack) {
  auto* table = MakeTableWindow<ProbeTable>(97, 90);
  Fill(table, 4, 6);
  int32_t l, t, r, b;
  table->GetImageCellBounds(STableCell(2, 3), l, t, r, b);
  EXPECT_EQ(l, 194);
  EXPECT_EQ(t, 90);
  EXPECT_EQ(r, 291);
  EXPECT_EQ(b, 180);
  table->GetImageCellBounds(STableCell(5, 1), l, t, r, b);
  EXPECT_EQ(l | t | r | b, 0);
  SDimension32 image;
  table->GetImageSize(image);
  EXPECT_EQ(image.width, 582);
  EXPECT_EQ(image.height, 360);
  SPoint32 unit;
  table->GetScrollUnit(unit);
  EXPECT_EQ(unit.h, 97);
  EXPECT_EQ(unit.v, 90);

  bool hit = false;
  EXPECT_EQ(Hit(table, 0, 0, &hit), STableCell(1, 1));
  EXPECT_TRUE(hit);
  EXPECT_EQ(Hit(table, 96, 89), STableCell(1, 1));
  EXPECT_EQ(Hit(table, 97, 90), STableCell(2, 2));
  EXPECT_EQ(Hit(table, 581, 359), STableCell(4, 6));
  // Outside the image: 0 above or left, the count + 1 below or right.
  EXPECT_EQ(Hit(table, -1, 10, &hit), STableCell(1, 0));
  EXPECT_FALSE(hit);
  EXPECT_EQ(Hit(table, 10, -1, &hit), STableCell(0, 1));
  EXPECT_FALSE(hit);
  EXPECT_EQ(Hit(table, 582, 360, &hit), STableCell(5, 7));
  EXPECT_FALSE(hit);

  // Cell numbering and walking.
  TableIndexT index = 0;
  table->CellToIndex(STableCell(2, 3), index);
  EXPECT_EQ(index, 9u);
  STableCell cell;
  table->IndexToCell(9, cell);
  EXPECT_EQ(cell, STableCell(2, 3));
  cell = STableCell(1, 6);
  EXPECT_TRUE(table->GetNextCell(cell));
  EXPECT_EQ(cell, STableCell(2, 1));
  cell = STableCell(4, 6);
  EXPECT_FALSE(table->GetNextCell(cell));
  EXPECT_EQ(cell, STableCell(0, 0));
  cell = STableCell(2, 1);
  EXPECT_TRUE(table->GetPreviousCell(cell));
  EXPECT_EQ(cell, STableCell(1, 6));
  cell = STableCell();
  EXPECT_FALSE(table->GetNextSelectedCell(cell));
  EXPECT_EQ(cell, STableCell(0, 0));
}

TEST_F(Tables, AClickBelowOrRightOfTheCellsHitsNoneAndClearsTheSelection) {
  auto* table = MakeTableWindow<ProbeTable>(60, 40);
  Fill(table, 2, 2);  // 120 x 80 in a frame of 202 x 180
  HWND hwnd = window->GetWindowPtr();
  PostedClick(hwnd, CellCentre(table, STableCell(2, 1)));
  EXPECT_EQ(table->GetFirstSelectedCell(), STableCell(2, 1));
  EXPECT_EQ(table->log, "S(2,1)C(2,1)");

  POINT below = CellCentre(table, STableCell(2, 1));
  below.y += 40;
  PostedClick(hwnd, below);
  EXPECT_EQ(table->GetFirstSelectedCell(), STableCell(0, 0));
  EXPECT_EQ(table->log, "S(2,1)C(2,1)S(0,0)");

  PostedClick(hwnd, CellCentre(table, STableCell(1, 2)));
  POINT right = CellCentre(table, STableCell(1, 2));
  right.x += 60;
  PostedClick(hwnd, right);
  EXPECT_EQ(table->log, "S(2,1)C(2,1)S(0,0)S(1,2)C(1,2)S(0,0)");
}

TEST_F(Tables, RowsInsertedAndRemovedKeepDataAndSelectionInStep) {
  auto* table = MakeTableWindow<ProbeTable>(60, 20);
  Fill(table, 5, 2);
  // After a row beyond the count: appended.
  int32_t appended = 999;
  table->InsertRows(1, 40, &appended, sizeof appended, true);
  TableIndexT rows = 0, cols = 0;
  table->GetTableSize(rows, cols);
  EXPECT_EQ(rows, 6u);
  EXPECT_EQ(DataOf(table, 6, 2), 999);
  EXPECT_EQ(DataOf(table, 5, 1), 500);

  table->SelectCell(STableCell(4, 2));
  table->log.clear();
  table->selectionChanges = 0;
  // From a row beyond the count: nothing.
  table->RemoveRows(2, 7, true);
  table->GetTableSize(rows, cols);
  EXPECT_EQ(rows, 6u);
  // Rows above the selection move it up by the count.
  table->RemoveRows(2, 1, true);
  EXPECT_EQ(table->GetFirstSelectedCell(), STableCell(2, 2));
  EXPECT_EQ(DataOf(table, 1, 1), 300);
  EXPECT_EQ(table->selectionChanges, 0);
  // Rows holding the selection clear it with one notice; more rows than
  // there are go to the end.
  table->RemoveRows(10, 2, true);
  table->GetTableSize(rows, cols);
  EXPECT_EQ(rows, 1u);
  EXPECT_EQ(table->GetFirstSelectedCell(), STableCell(0, 0));
  EXPECT_EQ(table->log, "S(0,0)");
  EXPECT_EQ(DataOf(table, 1, 2), 300);
  SDimension32 image;
  table->GetImageSize(image);
  EXPECT_EQ(image.height, 20);

  // Inserting above the selection moves it down.
  table->SelectCell(STableCell(1, 1));
  table->InsertRows(2, 0, &appended, sizeof appended, false);
  EXPECT_EQ(table->GetFirstSelectedCell(), STableCell(3, 1));
  table->RemoveAllRows(false);
  table->GetTableSize(rows, cols);
  EXPECT_EQ(rows, 0u);
}

TEST_F(Tables, ArrayStorageOfDataSizeZeroKeepsCellsOfDifferentSizes) {
  auto* table = MakeTableWindow<ProbeTable>(60, 20, 0);
  table->InsertCols(2, 0, nullptr, 0, false);
  table->InsertRows(2, 0, "", 0, false);
  table->SetCellData(STableCell(1, 2), "abc", 3);
  table->SetCellData(STableCell(2, 1), "defghij", 7);
  uint32_t size = 99;
  table->GetCellData(STableCell(1, 2), nullptr, size);
  EXPECT_EQ(size, 3u);
  table->GetCellData(STableCell(2, 1), nullptr, size);
  EXPECT_EQ(size, 7u);
  table->GetCellData(STableCell(1, 1), nullptr, size);
  EXPECT_EQ(size, 0u);
  char text[8] = {};
  size = 4;
  table->GetCellData(STableCell(2, 1), text, size);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(std::string(text, 4), "defg");
  STableCell found;
  EXPECT_TRUE(table->FindCellData(found, "defghij", 7));
  EXPECT_EQ(found, STableCell(2, 1));
  EXPECT_FALSE(table->FindCellData(found, "zz", 2));
  EXPECT_EQ(found, STableCell(2, 1));
  // A storage that holds items already gives the table its rows.
  auto* storage = new LTableArrayStorage(table, 4);
  int32_t v = 7;
  storage->GetDataArray()->InsertItemsAt(3, 1, &v, sizeof v);
  table->RemoveAllRows(false);
  delete table->GetTableStorage();
  table->SetTableStorage(storage);
  TableIndexT rows = 0, cols = 0;
  table->GetTableSize(rows, cols);
  EXPECT_EQ(rows, 3u);
  EXPECT_EQ(cols, 1u);
}

TEST_F(Tables, ACellTallerThanTheFrameIsScrolledToItsTop) {
  auto* table = MakeTableWindow<ProbeTable>(60, 50);
  Fill(table, 8, 2);
  table->ScrollCellIntoFrame(STableCell(6, 1));
  // Rows 250..300 end at the frame's bottom (180).
  EXPECT_EQ(ScrollOf(*table).v, 120);
  table->ScrollCellIntoFrame(STableCell(2, 1));
  EXPECT_EQ(ScrollOf(*table).v, 50);
  table->ScrollCellIntoFrame(STableCell(3, 1));  // in the frame already
  EXPECT_EQ(ScrollOf(*table).v, 50);

  table->SetRowHeight(300, 1, 1);
  SPoint32 unit;
  table->GetScrollUnit(unit);
  EXPECT_EQ(unit.v, 300);
  table->ScrollCellIntoFrame(STableCell(2, 1));
  EXPECT_EQ(ScrollOf(*table).v, 300);
  // The scroller's bar follows the table.
  EXPECT_GT(dynamic_cast<LScrollerView*>(window->FindPaneByID(FourCC("scrl")))->GetVerticalBar()->GetValue(), 0);
}

TEST_F(Tables, TheRowHeightUnchangedRefreshesNothing) {
  auto* table = MakeTableWindow<ProbeTable>(60, 20);
  Fill(table, 3, 1);
  Pump();
  SPoint32 before;
  table->GetScrollUnit(before);
  ValidateRect(window->GetWindowPtr(), nullptr);
  table->SetRowHeight(20, 1, 3);
  RECT update;
  EXPECT_FALSE(GetUpdateRect(window->GetWindowPtr(), &update, FALSE));
  table->SetColWidth(61, 1, 1);
  SPoint32 after;
  table->GetScrollUnit(after);
  EXPECT_EQ(after.h, 61);
  EXPECT_EQ(after.v, before.v);
  EXPECT_TRUE(GetUpdateRect(window->GetWindowPtr(), &update, FALSE));
}

TEST_F(Tables, DraggingThroughAnotherCellAndBackSelectsItThenTheFirst) {
  auto* table = MakeTableWindow<DragTable>(60, 40);
  Fill(table, 3, 3);
  HWND hwnd = window->GetWindowPtr();
  ASSERT_TRUE(table->GetUseDragSelect());
  POINT first = CellCentre(table, STableCell(1, 1));
  POINT other = CellCentre(table, STableCell(2, 3));
  PointerTo(hwnd, first.x, first.y);
  Pump(50);
  InputScript script;
  script.Move(ToScreen(hwnd, other));
  script.Move(ToScreen(hwnd, first));
  script.Button(false);
  script.PressAndRun();
  // The first cell, then a visit to the other and back. On a loaded X
  // server the pointer's own event of the move to the other cell can come
  // after the move back and take the pointer there and back once more: each
  // such echo is one more whole visit, and the drag still ends on the first.
  std::string rest = table->log;
  const std::string start = "S(1,1)", visit = "S(2,3)S(1,1)";
  ASSERT_EQ(rest.compare(0, start.size(), start), 0) << table->log;
  rest.erase(0, start.size());
  int visits = 0;
  while (!rest.empty() && rest.compare(0, visit.size(), visit) == 0) {
    rest.erase(0, visit.size());
    ++visits;
  }
  EXPECT_TRUE(visits >= 1 && rest.empty()) << table->log;
  EXPECT_EQ(table->GetFirstSelectedCell(), STableCell(1, 1));

  // A press and release on one cell goes on to ClickCell.
  table->log.clear();
  POINT third = CellCentre(table, STableCell(3, 2));
  PointerTo(hwnd, third.x, third.y);
  Pump(600);  // past the double-click time
  InputScript still;
  still.Button(false);
  still.PressAndRun();
  EXPECT_EQ(table->log, "S(3,2)C(3,2)");
}

TEST_F(Tables, TheSelectionIsInvertedOnScreenAndFramedWhenInactive) {
  auto* table = MakeTableWindow<ProbeTable>(60, 40);
  Fill(table, 3, 3);
  HWND hwnd = window->GetWindowPtr();
  Pump(50);
  POINT centre = CellCentre(table, STableCell(2, 2));
  uint32_t background = ClientPixel(hwnd, centre.x, centre.y);
  ASSERT_EQ(background, 0x204080u);  // the window's background colour
  PostedClick(hwnd, centre);
  // Read before any repaint: the selector's hilite inverted the cell.
  EXPECT_EQ(ClientPixel(hwnd, centre.x, centre.y), Inverted(background));
  Rect r;
  table->GetLocalCellRect(STableCell(2, 2), r);
  Point corner{r.top, r.left};
  table->LocalToPortPoint(corner);
  EXPECT_EQ(ClientPixel(hwnd, corner.h, corner.v), Inverted(background));
  EXPECT_EQ(ClientPixel(hwnd, corner.h - 1, corner.v), background);

  // A repaint draws no selection: the active form of the region draws
  // nothing.
  InvalidateRect(hwnd, nullptr, FALSE);
  UpdateWindow(hwnd);
  EXPECT_EQ(ClientPixel(hwnd, centre.x, centre.y), background);

  // Deactivated: a one-pixel frame in the foreground colour round the cell.
  table->Deactivate();
  EXPECT_EQ(ClientPixel(hwnd, corner.h, corner.v), 0x000000u);
  EXPECT_EQ(ClientPixel(hwnd, corner.h + 1, corner.v + 1), background);
  EXPECT_EQ(ClientPixel(hwnd, centre.x, centre.y), background);
  // Activating inverts nothing.
  table->Activate();
  EXPECT_EQ(ClientPixel(hwnd, centre.x, centre.y), background);
}

// Each update region a table asks for while it draws is a new one: drawing
// gives every one back (a table repainted ten times a second would otherwise
// leave the system a region for each paint).
TEST_F(Tables, DrawingDisposesOfEveryUpdateRegionItAskedFor) {
  class RegionTable : public ProbeTable {
   public:
    using ProbeTable::ProbeTable;
    HRGN GetLocalUpdateRgn() override {
      HRGN region = ProbeTable::GetLocalUpdateRgn();
      given.push_back(region);
      return region;
    }
    std::vector<HRGN> given;
  };
  auto* table = MakeTableWindow<RegionTable>(60, 40);
  Fill(table, 3, 3);
  HWND hwnd = window->GetWindowPtr();
  Pump(50);
  table->given.clear();
  table->drawn.clear();
  InvalidateRect(hwnd, nullptr, FALSE);
  UpdateWindow(hwnd);
  ASSERT_FALSE(table->drawn.empty());
  ASSERT_FALSE(table->given.empty());
  for (HRGN region : table->given) EXPECT_EQ(GetObjectType(region), 0u) << "a region was kept";
}

TEST_F(Tables, ClicksWithControlOrShiftUnselectTheSelectedCell) {
  auto* table = MakeTableWindow<ProbeTable>(60, 40);
  Fill(table, 2, 2);
  LTableSingleSelector* selector = static_cast<LTableSingleSelector*>(table->GetTableSelector());
  const STableCell cell(1, 2);
  SMouseDownEvent event{};
  ASSERT_FALSE(KeyDown(VK_SHIFT) || KeyDown(VK_CONTROL));
  selector->ClickSelect(cell, event);
  selector->ClickSelect(cell, event);  // no modifier: nothing
  EXPECT_EQ(table->log, "S(1,2)");
  EXPECT_TRUE(selector->CellIsSelected(cell));

  // The keys are read when the click is checked. Wine re-reads the modifier
  // keys from the display now and then (when the pointer crosses a window)
  // and lets go of one that was only sent as input. Nothing but this test
  // presses a key, so one that is down before and after the click was held
  // through it; a click during which Wine let go of the key is made again.
  for (WORD key : {WORD(VK_SHIFT), WORD(VK_CONTROL)}) {
    bool held = false;
    for (int32_t attempt = 0; attempt < 20 && !held; ++attempt) {
      selector->SelectCell(cell);
      table->log.clear();
      HoldKey(key, true);
      const bool before = KeyDown(key);
      selector->ClickSelect(cell, event);
      const bool after = KeyDown(key);
      HoldKey(key, false);
      if (!before || !after) continue;
      held = true;
      EXPECT_EQ(table->log, "S(0,0)") << key;
      EXPECT_FALSE(selector->CellIsSelected(cell)) << key;
    }
    EXPECT_TRUE(held) << "key " << key << " was never held through a click";
    ASSERT_FALSE(KeyDown(key));
  }
  // Unselecting everything always tells the table.
  table->log.clear();
  table->UnselectAllCells();
  EXPECT_EQ(table->log, "S(0,0)");
}
