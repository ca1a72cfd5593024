/*
 * Drives an outline table in a real window with items that expand into named children and count
 * their clicks and deletions. A fixture builds the table, and tests then insert, expand, collapse
 * or click items and compare the shown rows, top to bottom, with the expected names. Helpers turn
 * an item into a point on its text or triangle, so that posted and real clicks land where the item
 * is drawn. Two tests at the end need no window: one checks that drop area statics are cleared,
 * the other reads a table from a record.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "LDropArea.h"
#include "LOutlineItem.h"
#include "LOutlineTable.h"
#include "LString.h"
#include "PaneProbes.h"
#include "SystemInfo.h"
#include "TableProbes.h"
#include "XPort.h"

namespace {
// An item named by its text, expanding into the children it is given.
class ProbeItem : public LOutlineItem {
 public:
  explicit ProbeItem(std::string itemName, std::vector<std::string> kids = {}, bool showSelection = true)
      : name(std::move(itemName)), children(std::move(kids)), shows(showSelection) {}
  // The count is shared by all probe items and carries over from test to test, so a test sets it
  // to 0 just before the step it measures.
  ~ProbeItem() override { ++sDestroyed; }

  bool CanExpand() const override { return !children.empty(); }
  void GetDrawContentsSelf(const STableCell&, SOutlineDrawContents& contents) override {
    c2pstrcpy(contents.outTextString, name.c_str());
    contents.outShowSelection = shows;
  }
  // Each child goes in after the one before it, which keeps the order of the list; the first has
  // no after item and so lands directly below this one. A child gets no grandChildren flag of its
  // own, so expansion ends at the second generation: "A" gives "A1", "A1" gives "A1x", and "A1x"
  // has nothing to expand into.
  void ExpandSelf() override {
    LOutlineItem* after = nullptr;
    for (const std::string& kid : children) {
      // A child of "A" named "A1" has children of its own when asked.
      auto* item = new ProbeItem(kid, grandChildren ? std::vector<std::string>{kid + "x"} : std::vector<std::string>{});
      GetOutlineTable()->InsertItem(item, this, after, true, true);
      after = item;
    }
  }
  void SingleClick(const STableCell&, const SMouseDownEvent&, const SOutlineDrawContents&, bool) override {
    ++singleClicks;
  }
  void DoubleClick(const STableCell&, const SMouseDownEvent&, const SOutlineDrawContents&, bool) override {
    ++doubleClicks;
  }

  std::string name;
  std::vector<std::string> children;
  bool shows;
  bool grandChildren = false;
  int singleClicks = 0, doubleClicks = 0;
  static int sDestroyed;
};
int ProbeItem::sDestroyed = 0;

class ProbeOutline : public LOutlineTable {
 public:
  using LOutlineTable::LOutlineTable;
  // Counts the notices, so a test can tell a change of the deepest level from an insertion or
  // removal that leaves it alone.
  void MaximumIndentChanged() override { ++indentChanges; }
  int indentChanges = 0;
};

class Outlines : public WindowTest {
 protected:
  // An outline of one column of 180 x 20 in a window, at (10, 10).
  ProbeOutline* MakeOutline(uint16_t colWidth = 180) {
    window = Make(kProbeWIND, 2, windAttr_ShowNew | windAttr_Enabled | windAttr_Targetable | windAttr_EraseOnUpdate,
                  true);
    auto* table = new ProbeOutline(PaneInfo(window, 10, 10, 250, 160), ViewInfo(0, 0, {0, 0}, {1, 1}), 0, 4);
    table->FinishCreate();
    // Rows are 20 high throughout, so the tests expect an image height of the row count times 20.
    table->SetTableGeometry(new LTableMonoGeometry(table, colWidth, 20));
    table->SetTableSelector(new LTableSingleSelector(table));
    // The single column has to be added by hand; inserting items adds rows only, which is why the
    // tests address cells as (row, 1).
    table->InsertCols(1, 0, nullptr, 0, false);
    LCommander::SwitchTarget(window);
    // This static outlives a test. Cleared, it keeps the first click here from pairing with an
    // earlier one into a double click.
    LPane::sLastPaneClicked = nullptr;
    Pump();
    return table;
  }

  // Two top-level rows, "Alpha" and "Beta".
  static std::pair<ProbeItem*, ProbeItem*> AlphaAndBeta(LOutlineTable* table) {
    auto* a = new ProbeItem("Alpha");
    auto* b = new ProbeItem("Beta");
    table->InsertItem(a, nullptr, nullptr);
    table->InsertItem(b, nullptr, a);
    return {a, b};
  }

  // Reads the names from the table's visible items, so children of a collapsed item do not appear.
  // The cast holds only while every item in the table is a ProbeItem.
  static std::vector<std::string> Rows(const LOutlineTable* table) {
    std::vector<std::string> names;
    TArrayIterator<LOutlineItem*> rows(table->GetVisibleItems());
    LOutlineItem* item = nullptr;
    while (rows.Next(item)) names.push_back(static_cast<ProbeItem*>(item)->name);
    return names;
  }

  // A client point on the item's text: halfway down the text frame and 4 pixels in from its left
  // edge. The row is looked up at the time of the call, so the item must be visible, and the point
  // goes stale once rows above it come or go.
  static POINT TextPoint(ProbeItem* item) {
    SOutlineDrawContents contents;
    STableCell cell(item->FindRowForItem(), 1);
    item->GetDrawContents(cell, contents);
    // A Point takes the vertical value first, a POINT the horizontal one, hence the swap on
    // return.
    Point p{int16_t((contents.prTextFrame.top + contents.prTextFrame.bottom) / 2),
            int16_t(contents.prTextFrame.left + 4)};
    item->GetOutlineTable()->LocalToPortPoint(p);
    return POINT{p.h, p.v};
  }

  static POINT TrianglePoint(ProbeItem* item) {
    Rect r;
    item->CalcLocalDisclosureTriangleRect(r);
    Point p{int16_t((r.top + r.bottom) / 2), int16_t((r.left + r.right) / 2)};
    item->GetOutlineTable()->LocalToPortPoint(p);
    return POINT{p.h, p.v};
  }

  ProbeWindow* window = nullptr;
};
}  // namespace

TEST_F(Outlines, ItemsGoBelowTheShownDescendantsOfTheirAfterItemOrDirectlyBelowTheirSuper) {
  ProbeOutline* table = MakeOutline();
  auto* a = new ProbeItem("A", {"A1", "A2"});
  table->InsertItem(a, nullptr, nullptr);
  auto* z = new ProbeItem("Z");
  table->InsertItem(z, nullptr, a);
  a->Expand();
  EXPECT_EQ(Rows(table), (std::vector<std::string>{"A", "A1", "A2", "Z"}));
  auto* b = new ProbeItem("B");
  // A is expanded here, so "after A" means below A2, the last of its shown descendants, and not
  // between A and A1.
  table->InsertItem(b, nullptr, a);
  EXPECT_EQ(Rows(table), (std::vector<std::string>{"A", "A1", "A2", "B", "Z"}));
  auto* c = new ProbeItem("C");
  // With a super item but no after item, C becomes the first child, ahead of A1.
  table->InsertItem(c, a, nullptr);
  EXPECT_EQ(Rows(table), (std::vector<std::string>{"A", "C", "A1", "A2", "B", "Z"}));
  EXPECT_EQ(c->GetIndentLevel(), 2);
  // The first level is indented by the 4 given to the table, and the second adds 22, which makes
  // 26.
  EXPECT_EQ(c->GetIndentDepth(), 4 + 22);
  EXPECT_EQ(a->DeepCountSubItems(), 3u);
  // The top-level list keeps display order.
  LOutlineItem* top = nullptr;
  // The list counts from 1 and holds A, B and Z, so B inserted after A is at 2 although it was
  // added last.
  table->GetTopLevelItems().FetchItemAt(2, top);
  EXPECT_EQ(top, b);
  SDimension32 image;
  table->GetImageSize(image);
  EXPECT_EQ(image.height, 6 * 20);
  // Rows go only with their items.
  table->RemoveAllRows(false);
  EXPECT_EQ(Rows(table).size(), 6u);
}

TEST_F(Outlines, RemovingTheLastItemOfTheDeepestLevelLowersTheMaximum) {
  ProbeOutline* table = MakeOutline();
  auto* a = new ProbeItem("A", {"A1", "A2"});
  table->InsertItem(a, nullptr, nullptr);
  EXPECT_EQ(table->GetMaximumLevel(), 1);
  EXPECT_EQ(table->indentChanges, 1);
  a->Expand();
  EXPECT_EQ(table->GetMaximumLevel(), 2);
  EXPECT_EQ(table->indentChanges, 2);
  // Row 2 is A1. Once it is gone A2 moves up into row 2, so the same call below removes the other
  // child.
  table->RemoveItem(table->FindItemForRow(2));
  EXPECT_EQ(table->GetMaximumLevel(), 2);  // one of two: unchanged
  EXPECT_EQ(table->indentChanges, 2);
  table->RemoveItem(table->FindItemForRow(2));
  EXPECT_EQ(table->GetMaximumLevel(), 1);
  EXPECT_EQ(table->indentChanges, 3);
  EXPECT_EQ(Rows(table), std::vector<std::string>{"A"});
}

TEST_F(Outlines, CollapsingDeletesTheSubItems) {
  ProbeOutline* table = MakeOutline();
  auto* a = new ProbeItem("A", {"A1", "A2"});
  a->grandChildren = true;
  table->InsertItem(a, nullptr, nullptr);
  a->DeepExpand();
  EXPECT_EQ(Rows(table), (std::vector<std::string>{"A", "A1", "A1x", "A2", "A2x"}));
  ProbeItem::sDestroyed = 0;
  a->Collapse();
  // A1, A1x, A2 and A2x are deleted; A itself stays.
  EXPECT_EQ(ProbeItem::sDestroyed, 4);
  EXPECT_EQ(Rows(table), std::vector<std::string>{"A"});
  // The list of sub-items is kept after a collapse and is merely empty, so null and a count of 0
  // are different states.
  ASSERT_NE(a->GetSubItems(), nullptr);
  EXPECT_EQ(a->GetSubItems()->GetCount(), 0u);
  SDimension32 image;
  table->GetImageSize(image);
  EXPECT_EQ(image.height, 20);
}

TEST_F(Outlines, AOneLineNameTooWideIsShortenedAtItsEnd) {
  ProbeOutline* table = MakeOutline(90);
  auto* item = new ProbeItem("A name far too long for the cell");
  table->InsertItem(item, nullptr, nullptr);
  SOutlineDrawContents contents;
  item->GetDrawContents(STableCell(1, 1), contents);
  // The cell is 90 wide less the indent of 4: 86, of which 80 for the text.
  EXPECT_EQ(contents.ioCellBounds.right - contents.ioCellBounds.left, 86);
  // A Pascal string: byte 0 holds the length and the text starts at byte 1.
  std::string shown(reinterpret_cast<const char*>(contents.prTruncatedString + 1), contents.prTruncatedString[0]);
  ASSERT_GT(shown.size(), 3u);
  EXPECT_EQ(shown.substr(shown.size() - 3), "...");
  EXPECT_LE(contents.prTextWidth, 80);
  // StringWidth measures in the current port's font, so the table's port and the item's text
  // traits must be set before the widths can be compared.
  table->FocusDraw();
  UTextTraits::SetPortTextTraits(&contents.outTextTraits);
  EXPECT_EQ(contents.prTextWidth, ::StringWidth(contents.prTruncatedString));
  // The frame is 6 wider than the text, which is why a cell of 86 leaves 80 for the text itself.
  EXPECT_EQ(contents.prTextFrame.right - contents.prTextFrame.left, contents.prTextWidth + 6);
  EXPECT_EQ(contents.prTextFrame.left, contents.ioCellBounds.left);

  // Without truncation the whole text is kept.
  auto* narrow = new ProbeItem("Short");
  table->InsertItem(narrow, nullptr, item);
  narrow->GetDrawContents(STableCell(2, 1), contents);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(contents.prTruncatedString + 1), 5), "Short");
}

TEST_F(Outlines, ATriangleReleasedOutsideChangesNothingAndWithAltInsideExpandsTheSubtree) {
  ProbeOutline* table = MakeOutline();
  auto* a = new ProbeItem("A", {"A1", "A2"});
  a->grandChildren = true;
  table->InsertItem(a, nullptr, nullptr);
  table->InsertItem(new ProbeItem("B"), nullptr, a);
  ASSERT_NE(LOutlineItem::sIconHierCondensed, nullptr);
  HWND hwnd = window->GetWindowPtr();
  Pump(50);
  POINT triangle = TrianglePoint(a);
  // The collapsed icon is drawn: red.
  EXPECT_EQ(ClientPixel(hwnd, triangle.x, triangle.y) & 0x808080u, 0x800000u);

  PointerTo(hwnd, triangle.x, triangle.y);
  InputScript outside;
  // The steps are queued before the press, because the press does not return until the button is
  // let go. 40 pixels to the right is off the triangle.
  outside.Move(ToScreen(hwnd, POINT{triangle.x + 40, triangle.y}));
  outside.Button(false);
  outside.PressAndRun();
  EXPECT_FALSE(a->IsExpanded());
  EXPECT_EQ(Rows(table), (std::vector<std::string>{"A", "B"}));

  // Longer than the default double-click time of 500 ms, so the next press on the same spot starts
  // a new click.
  Pump(600);
  // The move is seen before Alt is held; the pointer stays put from here
  // (under Wine a pointer move takes the modifiers from the X server, which
  // knows of no Alt).
  ASSERT_TRUE(MoveOver(window, triangle.x, triangle.y));
  ASSERT_TRUE(HoldSettled(VK_MENU));
  InputScript inside;
  inside.Button(false);
  inside.PressAndRun();
  // Alt is let go before the checks, so a failing one cannot leave the key held for later tests.
  HoldKey(VK_MENU, false);
  EXPECT_TRUE(a->IsExpanded());
  EXPECT_EQ(Rows(table), (std::vector<std::string>{"A", "A1", "A1x", "A2", "A2x", "B"}));
  // Row 2 is A1: Alt has expanded the children too, not just the item clicked.
  EXPECT_TRUE(static_cast<ProbeItem*>(table->FindItemForRow(2))->IsExpanded());
  // The expanded icon is drawn: green.
  Pump(50);
  EXPECT_EQ(ClientPixel(hwnd, triangle.x, triangle.y) & 0x808080u, 0x008000u);
}

TEST_F(Outlines, ShiftClickUnselectsAndDoubleClicksReachTheItemEitherWay) {
  ProbeOutline* table = MakeOutline();
  auto [a, b] = AlphaAndBeta(table);
  HWND hwnd = window->GetWindowPtr();

  // A double click on an unselected row.
  PostedClick(hwnd, TextPoint(a));
  PostedClick(hwnd, TextPoint(a));
  EXPECT_TRUE(table->CellIsSelected(STableCell(1, 1)));
  // The second press counts as a double click only; it does not add another single click.
  EXPECT_EQ(a->singleClicks, 1);
  EXPECT_EQ(a->doubleClicks, 1);

  // On a selected row.
  LPane::sLastPaneClicked = nullptr;
  PostedClick(hwnd, TextPoint(a));
  PostedClick(hwnd, TextPoint(a));
  EXPECT_EQ(a->doubleClicks, 2);

  // A click on another row moves the selection; Shift on the selected row's
  // text unselects it.
  LPane::sLastPaneClicked = nullptr;
  PostedClick(hwnd, TextPoint(b));
  EXPECT_EQ(table->GetFirstSelectedCell(), STableCell(2, 1));
  LPane::sLastPaneClicked = nullptr;
  ASSERT_TRUE(HoldSettled(VK_SHIFT));
  PostedClick(hwnd, TextPoint(b));
  HoldKey(VK_SHIFT, false);
  // Row 0, column 0 stands for no selected cell.
  EXPECT_EQ(table->GetFirstSelectedCell(), STableCell(0, 0));
  // Two clicks hit Beta's text, but the last clicked pane was cleared between them, so they never
  // paired.
  EXPECT_EQ(b->doubleClicks, 0);

  // A click beside the text and below the rows clears the selection.
  PostedClick(hwnd, TextPoint(a));
  LPane::sLastPaneClicked = nullptr;
  POINT below = TextPoint(b);
  // Beta's row spans 20 to 40 in the table, so 60 further down is between 80 and 100: past the
  // last row, yet inside the pane's height of 160.
  below.y += 60;
  PostedClick(hwnd, below);
  EXPECT_EQ(table->GetFirstSelectedCell(), STableCell(0, 0));
}

TEST_F(Outlines, ARealSecondPressBesideTheSystemsDoubleClickSquareIsADoubleClick) {
  ProbeOutline* table = MakeOutline();
  auto [a, b] = AlphaAndBeta(table);
  HWND hwnd = window->GetWindowPtr();
  POINT text = TextPoint(a);
  // Outside the system's double-click square (so Windows sends a plain
  // press), within 4 pixels and on the same cell.
  int beside = GetSystemMetrics(SM_CXDOUBLECLK) / 2 + 1;
  ASSERT_LE(beside, 4);
  PointerTo(hwnd, text.x, text.y);
  Pump(600);
  // Each press waits in the content click until its release, which comes
  // from the second thread.
  InputScript first;
  first.Button(false);
  first.PressAndRun();
  EXPECT_EQ(a->singleClicks, 1);
  // However long the machine takes between the presses, the second comes
  // within the double-click time.
  const StDoubleClickTime patient(10000);
  ASSERT_TRUE(MoveOver(window, text.x + beside, text.y));
  InputScript second;
  second.Button(false);
  second.PressAndRun();
  EXPECT_EQ(a->doubleClicks, 1);
  // Windows sent no double-click message, so the count above comes from the framework's own
  // comparison of the two presses.
  EXPECT_EQ(std::count(window->messages.begin(), window->messages.end(), UINT(WM_LBUTTONDBLCLK)), 0);
  EXPECT_EQ(b->doubleClicks, 0);
}

TEST_F(Outlines, TheSelectedRowsTextIsInvertedOnScreen) {
  ProbeOutline* table = MakeOutline();
  auto [a, b] = AlphaAndBeta(table);
  HWND hwnd = window->GetWindowPtr();
  Pump(50);
  POINT textA = TextPoint(a), textB = TextPoint(b);
  // The text's left margin, clear of the letters.
  textA.x -= 3;
  textB.x -= 3;
  EXPECT_EQ(ClientPixel(hwnd, textA.x, textA.y), 0x204080u);
  table->SelectCell(STableCell(1, 1));
  Pump(50);
  // Painted white, then inverted.
  EXPECT_EQ(ClientPixel(hwnd, textA.x, textA.y), 0x000000u);
  EXPECT_EQ(ClientPixel(hwnd, textB.x, textB.y), 0x204080u);
  table->SelectCell(STableCell(2, 1));
  Pump(50);
  // Selecting the second row must also restore the first to the window's background, not just
  // invert the new one.
  EXPECT_EQ(ClientPixel(hwnd, textA.x, textA.y), 0x204080u);
  EXPECT_EQ(ClientPixel(hwnd, textB.x, textB.y), 0x000000u);
}

TEST(DropAreas, RemovingTheHandlersClearsTheStatics) {
  LDropArea::sDropAreaList = new TArray<LDropArea*>();
  LDropArea area;
  // The area lives on the stack, so a static still pointing to it after the test would dangle.
  LDropArea::sCurrentDropArea = &area;
  LDropArea::RemoveHandlers();
  EXPECT_EQ(LDropArea::sDropAreaList, nullptr);
  EXPECT_EQ(LDropArea::sCurrentDropArea, nullptr);
  EXPECT_EQ(LDropArea::sDragTrackingHandler, nullptr);
  EXPECT_TRUE(LDropArea::DragAndDropIsPresent());
  // Asked twice on purpose: the answer must be the same on a repeated call.
  EXPECT_TRUE(LDropArea::DragAndDropIsPresent());
}

TEST(OutlineRecords, TheRecordAddsTheRowTraitsAndTheFirstIndentAndTablesStartEmpty) {
  Record r;
  r.Pane(FourCC("otab"), 200, 100, true, true, {0, 0, 0, 0}, 0, 0, 0, 0).View(0, 0, 0, 0, 1, 1, 0);
  // The outline's own part of the record is two 16-bit values after the pane and view: the text
  // traits, then the first indent.
  r.I16(600).I16(12);
  LDataStream stream(r.Bytes().data(), r.Size());
  LOutlineTable table(&stream);
  // The marker at the end shows that the constructor read the whole record and nothing beyond it.
  EXPECT_EQ(stream.GetMarker(), int32_t(r.Size()));
  EXPECT_EQ(table.GetTextTraitsID(), 600);
  EXPECT_EQ(table.GetFirstLevelIndent(), 12);
  EXPECT_TRUE(table.GetUseDragSelect());
  EXPECT_FALSE(table.GetCustomHilite());
  EXPECT_TRUE(table.GetAdjustImage());
  EXPECT_FALSE(table.GetRefreshAllWhenResized());
  // Both start at 9, so a sum of 0 proves that the call wrote them.
  TableIndexT rows = 9, cols = 9;
  table.GetTableSize(rows, cols);
  EXPECT_EQ(rows + cols, 0u);
  EXPECT_EQ(table.FindItemForRow(1), nullptr);
  // A table cut short throws the stream's error.
  LDataStream cut(r.Bytes().data(), r.Size() - 1);
  EXPECT_THROW(LOutlineTable shortTable(&cut), LException);
}
