/*
 * Tracks the one selected cell of a table through clicks, drags and changes to its rows and
 * columns. Clicks and drags end in SelectCell or UnselectCell, which move the hilite, update
 * mSelectedCell and then tell the table. Cell (0, 0) stands for no selection. Inserting or
 * removing rows and columns shifts the stored cell so that it keeps naming the same content.
 */
#include "LTableSelector.h"

#include "Regions.h"
#include "XTrackable.h"

namespace {
constexpr uint16_t kControlKey = 0x0100;
constexpr uint16_t kShiftKey = 0x0200;
}  // namespace

void LTableSingleSelector::SelectCell(const STableCell& cell) {
  if (cell == mSelectedCell) return;
  // The old cell must lose its hilite before mSelectedCell is overwritten. The table is told last,
  // so a selector query made from SelectionChanged sees the new cell.
  mTableView->HiliteCell(mSelectedCell, false);
  mSelectedCell = cell;
  mTableView->HiliteCell(mSelectedCell, true);
  mTableView->SelectionChanged();
}

void LTableSingleSelector::UnselectCell(const STableCell& cell) {
  if (cell != mSelectedCell) return;
  UnselectAllCells();
}

void LTableSingleSelector::UnselectAllCells() {
  mTableView->HiliteCell(mSelectedCell, false);
  mSelectedCell.SetCell(0, 0);
  mTableView->SelectionChanged();
}

void LTableSingleSelector::ClickSelect(const STableCell& cell, const SMouseDownEvent&) {
  if (cell == mSelectedCell) {
    // A plain click on the selected cell changes nothing.
    if (XEventRecord::GetModifiers() & (kControlKey | kShiftKey)) UnselectCell(cell);
  } else {
    SelectCell(cell);
  }
}

bool LTableSingleSelector::DragSelect(const STableCell& cell, const SMouseDownEvent&) {
  SelectCell(cell);
  STableCell last = cell;
  bool stayed = true;
  while (StillDown()) {
    mTableView->FocusDraw();
    Point where;
    GetMouse(&where);
    mTableView->GlobalToPortPoint(where);
    mTableView->PortToLocalPoint(where);
    if (mTableView->AutoScrollImage(where)) {
      // Scrolling moves the image under the frame, so the focus is set again and the point is
      // pinned inside the frame; the hit is then a cell at the visible edge.
      mTableView->FocusDraw();
      Rect frame;
      mTableView->CalcLocalFrameRect(frame);
      where = PinRect(&frame, where);
    }
    SPoint32 image;
    mTableView->LocalToImagePoint(where, image);
    STableCell hit;
    mTableView->GetCellHitBy(image, hit);
    // Leaving the clicked cell, even for a place outside the table, makes the result false for
    // good; coming back does not restore it. Outside the table the last valid cell stays selected.
    if (hit != last) {
      stayed = false;
      if (mTableView->IsValidCell(hit)) {
        SelectCell(hit);
        last = hit;
      }
    }
  }
  return stayed;
}

void LTableSingleSelector::InsertRows(uint32_t count, TableIndexT afterRow) {
  // With row 5 selected, 2 rows inserted after row 3 move it to 7, while rows inserted after row 5
  // leave it alone. Row 0, no selection, is never shifted.
  if (afterRow < mSelectedCell.row) mSelectedCell.row += count;
}

void LTableSingleSelector::InsertCols(uint32_t count, TableIndexT afterCol) {
  if (afterCol < mSelectedCell.col) mSelectedCell.col += count;
}

void LTableSingleSelector::RemoveRows(uint32_t count, TableIndexT fromRow) {
  if (fromRow > mSelectedCell.row) return;
  // The last removed row is fromRow + count - 1. With row 5 selected, removing 2 from row 4
  // reaches 5 and clears the selection; removing 2 from row 2 ends at 3, and the selection moves
  // up to 3.
  if (fromRow + count - 1 >= mSelectedCell.row) {
    mSelectedCell.SetCell(0, 0);
    mTableView->SelectionChanged();
  } else {
    mSelectedCell.row -= count;
  }
}

void LTableSingleSelector::RemoveCols(uint32_t count, TableIndexT fromCol) {
  if (fromCol > mSelectedCell.col) return;
  if (fromCol + count - 1 >= mSelectedCell.col) {
    mSelectedCell.SetCell(0, 0);
    mTableView->SelectionChanged();
  } else {
    mSelectedCell.col -= count;
  }
}
