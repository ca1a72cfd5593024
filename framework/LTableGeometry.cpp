/*
 * Maps cells to image rectangles and image points to cells for a table whose columns share one
 * width and whose rows share one height. Cells count from 1 and image coordinates from 0, hence
 * the offsets by one. The sizes also serve as the table's scroll unit, so the constructor and
 * SetCellSize write both together.
 */
#include "LTableGeometry.h"

LTableMonoGeometry::LTableMonoGeometry(LTableView* table, uint16_t colWidth, uint16_t rowHeight)
    : LTableGeometry(table), mColWidth(colWidth), mRowHeight(rowHeight) {
  mTableView->SetScrollUnit(SPoint32{colWidth, rowHeight});
}

void LTableMonoGeometry::GetImageCellBounds(const STableCell& cell, int32_t& outLeft, int32_t& outTop,
                                            int32_t& outRight, int32_t& outBottom) const {
  if (!mTableView->IsValidCell(cell)) {
    outLeft = outTop = outRight = outBottom = 0;
    return;
  }
  // The far edge is the product and the near edge one size back: column 3 at width 80 spans 160 to
  // 240.
  outRight = int32_t(mColWidth * cell.col);
  outLeft = outRight - mColWidth;
  outBottom = int32_t(mRowHeight * cell.row);
  outTop = outBottom - mRowHeight;
}

TableIndexT LTableMonoGeometry::GetRowHitBy(const SPoint32& imagePoint) const {
  // A height of 0 hits nothing rather than dividing by it.
  if (mRowHeight == 0) return 0;
  // At height 20, points 0 to 19 give row 1 and point 20 gives row 2. The result is not held to
  // the table's row count, so a caller has to check the cell.
  return TableIndexT(imagePoint.v / int32_t(mRowHeight) + 1);
}

TableIndexT LTableMonoGeometry::GetColHitBy(const SPoint32& imagePoint) const {
  if (mColWidth == 0) return 0;
  return TableIndexT(imagePoint.h / int32_t(mColWidth) + 1);
}

void LTableMonoGeometry::GetTableDimensions(uint32_t& outWidth, uint32_t& outHeight) const {
  TableIndexT rows = 0, cols = 0;
  mTableView->GetTableSize(rows, cols);
  outWidth = mColWidth * cols;
  outHeight = mRowHeight * rows;
}

void LTableMonoGeometry::SetRowHeight(uint16_t height, TableIndexT, TableIndexT) {
  SetCellSize(mRowHeight, height, &SPoint32::v);
}

void LTableMonoGeometry::SetColWidth(uint16_t width, TableIndexT, TableIndexT) {
  SetCellSize(mColWidth, width, &SPoint32::h);
}

void LTableMonoGeometry::SetCellSize(uint16_t& ioSize, uint16_t size, int32_t SPoint32::*unitPart) {
  if (size == ioSize) return;
  ioSize = size;
  SPoint32 unit;
  // Reads the current unit first so that the other axis keeps its step; unitPart picks h or v.
  mTableView->GetScrollUnit(unit);
  unit.*unitPart = size;
  mTableView->SetScrollUnit(unit);
  mTableView->Refresh();
}
