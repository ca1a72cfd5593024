/*
 * Keeps a grid's row and column counts and coordinates the geometry, selector and storage objects
 * installed in it. Inserting or removing rows or columns changes the count, tells whichever of the
 * three are present, then fits the image to the geometry's dimensions. Drawing, refreshing and
 * highlighting turn a local rectangle into a range of cells through FetchIntersectingCells, then
 * turn cells back into local rectangles. A click goes from local point to image point to cell,
 * then to the selector and perhaps on to ClickCell. The counts, the image size and the geometry
 * have to agree, since hit testing combines them.
 */
#include "LTableView.h"

#include <algorithm>

#include "LStream.h"
#include "LTableGeometry.h"
#include "LTableSelector.h"
#include "LTableStorage.h"
#include "Regions.h"
#include "StRegion.h"
#include "UDrawingState.h"
#include "XPort.h"

namespace {
// With exclusive-or, drawing the same frame a second time takes it away again; the inactive
// highlight depends on this.
constexpr int16_t kPenModeSourceXor = 2;
}  // namespace

LTableView::LTableView(LStream* stream) : LView(stream) { InitTable(); }

LTableView::LTableView(const SPaneInfo& paneInfo, const SViewInfo& viewInfo) : LView(paneInfo, viewInfo) {
  InitTable();
}

// Runs from both constructors once the LView part exists. With both counts at zero, the cell walks
// and index conversions report no cell.
void LTableView::InitTable() {
  mRows = 0;
  mCols = 0;
  mTableGeometry = nullptr;
  mTableSelector = nullptr;
  mTableStorage = nullptr;
  mUseDragSelect = false;
  mCustomHilite = false;
  mDeferAdjustment = false;
  SetRefreshAllWhenResized(false);
}

// Each pointer is cleared right after its delete, so a strategy destroyed later that asks the
// table for an earlier one gets null and not a dead object.
LTableView::~LTableView() {
  delete mTableGeometry;
  mTableGeometry = nullptr;
  delete mTableSelector;
  mTableSelector = nullptr;
  delete mTableStorage;
  mTableStorage = nullptr;
}

// ---------------------------------------------------------------------------
// Rows and columns

void LTableView::InsertRows(uint32_t count, TableIndexT afterRow, const void* data, uint32_t dataSize,
                            bool refresh) {
  // Row 0 inserts ahead of the first row. In a table of 10 rows, 99 becomes 10 and appends. The
  // clamp must use the old count, so it comes before the addition.
  if (afterRow > mRows) afterRow = mRows;
  mRows += count;
  if (mTableStorage != nullptr) mTableStorage->InsertRows(count, afterRow, data, dataSize);
  if (mTableGeometry != nullptr) mTableGeometry->InsertRows(count, afterRow);
  if (mTableSelector != nullptr) mTableSelector->InsertRows(count, afterRow);
  // The image size must be current before the refresh, because RefreshCellRange finds cells
  // through GetCellHitBy, which compares points with that size.
  AdjustImageSize(false);
  // Rows after the insertion point have shifted down, so the refresh runs to the last row and not
  // just over the new ones.
  if (refresh) RefreshCellRange(STableCell(afterRow + 1, 1), STableCell(mRows, mCols));
}

// Works as InsertRows does, with the same order of steps: clamp, count, strategies, image size,
// refresh.
void LTableView::InsertCols(uint32_t count, TableIndexT afterCol, const void* data, uint32_t dataSize,
                            bool refresh) {
  if (afterCol > mCols) afterCol = mCols;
  mCols += count;
  if (mTableStorage != nullptr) mTableStorage->InsertCols(count, afterCol, data, dataSize);
  if (mTableGeometry != nullptr) mTableGeometry->InsertCols(count, afterCol);
  if (mTableSelector != nullptr) mTableSelector->InsertCols(count, afterCol);
  AdjustImageSize(false);
  if (refresh) RefreshCellRange(STableCell(1, afterCol + 1), STableCell(mRows, mCols));
}

void LTableView::RemoveRows(uint32_t count, TableIndexT fromRow, bool refresh) {
  if (fromRow > mRows) return;
  if (fromRow < 1) fromRow = 1;
  // With 10 rows, removing 5 from row 8 is cut to 10 - 8 + 1 = 3, so rows 8 to 10 go. This also
  // keeps the unsigned count from wrapping below zero.
  if (count > mRows - fromRow + 1) count = mRows - fromRow + 1;
  // The refresh comes first, while the counts and geometry still describe the rows as they are on
  // screen. Rows after the removed ones are included because they will move up.
  if (refresh) RefreshCellRange(STableCell(fromRow, 1), STableCell(mRows, mCols));
  mRows -= count;
  if (mTableGeometry != nullptr) mTableGeometry->RemoveRows(count, fromRow);
  if (mTableStorage != nullptr) mTableStorage->RemoveRows(count, fromRow);
  if (mTableSelector != nullptr) mTableSelector->RemoveRows(count, fromRow);
  AdjustImageSize(refresh);
}

void LTableView::RemoveAllRows(bool refresh) {
  if (mRows > 0) RemoveRows(mRows, 1, refresh);
}

// Follows RemoveRows step for step: the range is cut to the table, the old cells are refreshed,
// and then the count and the strategies change.
void LTableView::RemoveCols(uint32_t count, TableIndexT fromCol, bool refresh) {
  if (fromCol > mCols) return;
  if (fromCol < 1) fromCol = 1;
  if (count > mCols - fromCol + 1) count = mCols - fromCol + 1;
  if (refresh) RefreshCellRange(STableCell(1, fromCol), STableCell(mRows, mCols));
  mCols -= count;
  if (mTableGeometry != nullptr) mTableGeometry->RemoveCols(count, fromCol);
  if (mTableStorage != nullptr) mTableStorage->RemoveCols(count, fromCol);
  if (mTableSelector != nullptr) mTableSelector->RemoveCols(count, fromCol);
  AdjustImageSize(refresh);
}

void LTableView::RemoveAllCols(bool refresh) {
  if (mCols > 0) RemoveCols(mCols, 1, refresh);
}

void LTableView::AdjustImageSize(bool refresh) {
  // While adjustment is deferred the image keeps its old size. Clearing the flag does not catch up
  // by itself, so a caller that defers has to call this afterwards.
  if (mDeferAdjustment || mTableGeometry == nullptr) return;
  uint32_t width = 0, height = 0;
  mTableGeometry->GetTableDimensions(width, height);
  ResizeImageTo(int32_t(width), int32_t(height), refresh);
}

// ---------------------------------------------------------------------------
// Cell arithmetic

void LTableView::CellToIndex(const STableCell& cell, TableIndexT& outIndex) const {
  // With 4 columns, cell (3, 2) gives (3 - 1) * 4 + 2 = 10. Upper bounds are not checked: (1, 5)
  // gives 5, the same index as (2, 1).
  outIndex = 0;
  if (mCols == 0 || cell.row == 0 || cell.col == 0) return;
  outIndex = (cell.row - 1) * mCols + cell.col;
}

void LTableView::IndexToCell(TableIndexT index, STableCell& outCell) const {
  outCell.SetCell(0, 0);
  if (mCols == 0 || index == 0) return;
  // Undoes CellToIndex. With 4 columns, index 10 gives row 9 / 4 + 1 = 3 and column 9 % 4 + 1 = 2.
  // An index past the last cell gives a row past the last row.
  outCell.SetCell((index - 1) / mCols + 1, (index - 1) % mCols + 1);
}

// Walks along a row and then to the start of the next. The null cell starts the walk at (1, 1),
// and the end of the table resets the cell to (0, 0), so a further call would start over.
bool LTableView::GetNextCell(STableCell& ioCell) const {
  if (ioCell.row == 0) {
    ioCell.SetCell(1, 1);
  } else if (++ioCell.col > mCols) {
    ioCell.SetCell(ioCell.row + 1, 1);
  }
  if (ioCell.row > mRows) {
    ioCell.SetCell(0, 0);
    return false;
  }
  return true;
}

// The reverse walk. A null cell, or one below the table, starts at the last cell; from (1, 1) the
// row drops to 0, which ends the walk with the null cell.
bool LTableView::GetPreviousCell(STableCell& ioCell) const {
  if (ioCell.row == 0 || ioCell.row > mRows) {
    ioCell.SetCell(mRows, mCols);
  } else if (ioCell.col <= 1) {
    ioCell.SetCell(ioCell.row - 1, mCols);
  } else {
    // A column beyond the table is pulled back to the last one: with 4 columns, column 9 goes to 4
    // and not to 8.
    ioCell.col = std::min(ioCell.col - 1, mCols);
  }
  if (ioCell.row == 0) {
    ioCell.SetCell(0, 0);
    return false;
  }
  return true;
}

STableCell LTableView::GetFirstSelectedCell() const {
  return mTableSelector != nullptr ? mTableSelector->GetFirstSelectedCell() : STableCell();
}

// Searches after the given cell, so passing the null cell searches the whole table. When nothing
// more is selected, the cell comes back as (0, 0). Each step asks the selector, so the cost grows
// with the cells passed over.
bool LTableView::GetNextSelectedCell(STableCell& ioCell) const {
  while (GetNextCell(ioCell)) {
    if (CellIsSelected(ioCell)) return true;
  }
  return false;
}

bool LTableView::GetPreviousSelectedCell(STableCell& ioCell) const {
  while (GetPreviousCell(ioCell)) {
    if (CellIsSelected(ioCell)) return true;
  }
  return false;
}

void LTableView::ScrollCellIntoFrame(const STableCell& cell) {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  GetImageCellBounds(cell, left, top, right, bottom);
  // A cell with both corners in the frame causes no scrolling.
  if (ImagePointIsInFrame(left, top) && ImagePointIsInFrame(right, bottom)) return;

  Rect frame;
  CalcLocalFrameRect(frame);
  SPoint32 frameTopLeft, frameBotRight;
  LocalToImagePoint(Point{frame.top, frame.left}, frameTopLeft);
  LocalToImagePoint(Point{frame.bottom, frame.right}, frameBotRight);

  // Finds the scroll distance on one axis. For a frame from 0 to 100, a cell from 150 to 170 gives
  // 70, which brings its end to the frame's end. A cell from 50 to 200 first gives 100, but that
  // would put its start at -50, so the second test makes it 50 and the start wins.
  auto amount = [](int32_t low, int32_t high, int32_t frameLow, int32_t frameHigh) {
    int32_t delta = 0;
    if (high > frameHigh) delta = high - frameHigh;
    if (low - delta < frameLow) delta = low - frameLow;
    return delta;
  };
  ScrollPinnedImageBy(amount(left, right, frameTopLeft.h, frameBotRight.h),
                      amount(top, bottom, frameTopLeft.v, frameBotRight.v), true);
}

// ---------------------------------------------------------------------------
// Geometry

void LTableView::SetTableGeometry(LTableGeometry* geometry) { mTableGeometry = geometry; }

void LTableView::GetImageCellBounds(const STableCell& cell, int32_t& outLeft, int32_t& outTop, int32_t& outRight,
                                    int32_t& outBottom) const {
  outLeft = outTop = outRight = outBottom = 0;
  if (mTableGeometry != nullptr) mTableGeometry->GetImageCellBounds(cell, outLeft, outTop, outRight, outBottom);
}

bool LTableView::GetLocalCellRect(const STableCell& cell, Rect& outRect) const {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  GetImageCellBounds(cell, left, top, right, bottom);
  // Cells off the frame are turned away before the conversion, because local coordinates have just
  // 16 bits and a distant cell would wrap round to a false position.
  if (!ImageRectIntersectsFrame(left, top, right, bottom)) {
    outRect = Rect{0, 0, 0, 0};
    return false;
  }
  Point topLeft;
  ImageToLocalPoint(SPoint32{left, top}, topLeft);
  // Only the top left corner is converted; the size is added to it, so the rectangle keeps the
  // cell's width and height.
  outRect = Rect{topLeft.v, topLeft.h, int16_t(topLeft.v + (bottom - top)), int16_t(topLeft.h + (right - left))};
  return true;
}

// Row and column are judged separately, so a point below the table still gets its true column. The
// geometry is asked only about a coordinate inside the image, and must be installed by then.
bool LTableView::GetCellHitBy(const SPoint32& imagePoint, STableCell& outCell) const {
  bool hit = true;
  if (imagePoint.v < 0) {
    outCell.row = 0;
    hit = false;
  } else if (imagePoint.v >= mImageSize.height) {
    outCell.row = mRows + 1;
    hit = false;
  } else {
    outCell.row = mTableGeometry->GetRowHitBy(imagePoint);
  }
  if (imagePoint.h < 0) {
    outCell.col = 0;
    hit = false;
  } else if (imagePoint.h >= mImageSize.width) {
    outCell.col = mCols + 1;
    hit = false;
  } else {
    outCell.col = mTableGeometry->GetColHitBy(imagePoint);
  }
  return hit;
}

// The row height and column width calls go straight to the geometry, so one must be installed
// before they are used.
uint16_t LTableView::GetRowHeight(TableIndexT row) const { return mTableGeometry->GetRowHeight(row); }

void LTableView::SetRowHeight(uint16_t height, TableIndexT fromRow, TableIndexT toRow) {
  mTableGeometry->SetRowHeight(height, fromRow, toRow);
  // New heights change the table's total height, so the image must follow or hit testing would use
  // a stale bound.
  AdjustImageSize(true);
}

uint16_t LTableView::GetColWidth(TableIndexT col) const { return mTableGeometry->GetColWidth(col); }

void LTableView::SetColWidth(uint16_t width, TableIndexT fromCol, TableIndexT toCol) {
  mTableGeometry->SetColWidth(width, fromCol, toCol);
  AdjustImageSize(true);
}

void LTableView::FetchIntersectingCells(const Rect& localRect, STableCell& outTopLeft,
                                        STableCell& outBotRight) const {
  SPoint32 image;
  LocalToImagePoint(Point{localRect.top, localRect.left}, image);
  GetCellHitBy(image, outTopLeft);
  // A point above or left of the image yields 0, which is raised to the first row or column.
  outTopLeft.row = std::max<TableIndexT>(outTopLeft.row, 1);
  outTopLeft.col = std::max<TableIndexT>(outTopLeft.col, 1);
  // The right and bottom edges lie outside a rectangle, so the last pixel inside is tested.
  // Without the -1, a rectangle ending exactly on a cell border would take in the next cell too.
  LocalToImagePoint(Point{int16_t(localRect.bottom - 1), int16_t(localRect.right - 1)}, image);
  GetCellHitBy(image, outBotRight);
  // Points past the image yield the count + 1, cut back here. An area wholly below a table of 10
  // rows gives first row 11 and last row 10, so loops over the range do nothing.
  outBotRight.row = std::min(outBotRight.row, mRows);
  outBotRight.col = std::min(outBotRight.col, mCols);
}

// ---------------------------------------------------------------------------
// Selection

void LTableView::SetTableSelector(LTableSelector* selector) { mTableSelector = selector; }

bool LTableView::CellIsSelected(const STableCell& cell) const {
  return mTableSelector != nullptr && mTableSelector->CellIsSelected(cell);
}

void LTableView::SelectCell(const STableCell& cell) {
  if (mTableSelector != nullptr) mTableSelector->SelectCell(cell);
}

void LTableView::SelectAllCells() {
  if (mTableSelector != nullptr) mTableSelector->SelectAllCells();
}

void LTableView::UnselectCell(const STableCell& cell) {
  if (mTableSelector != nullptr) mTableSelector->UnselectCell(cell);
}

void LTableView::UnselectAllCells() {
  if (mTableSelector != nullptr) mTableSelector->UnselectAllCells();
}

// Without a selector the click still reaches ClickCell. With drag selection the selector's answer
// decides; a plain click selection lets it through.
bool LTableView::ClickSelect(const STableCell& cell, const SMouseDownEvent& event) {
  if (mTableSelector == nullptr) return true;
  if (mUseDragSelect) return mTableSelector->DragSelect(cell, event);
  mTableSelector->ClickSelect(cell, event);
  return true;
}

Rect LTableView::CalcLocalRevealedRect() const {
  Rect revealed = mRevealedRect;
  Point topLeft{revealed.top, revealed.left}, botRight{revealed.bottom, revealed.right};
  PortToLocalPoint(topLeft);
  PortToLocalPoint(botRight);
  return Rect{topLeft.v, topLeft.h, botRight.v, botRight.h};
}

void LTableView::HiliteSelection(bool active, bool hilite) {
  // Custom highlighting goes cell by cell through the virtual hilite methods, so a subclass can
  // draw its own; otherwise the selection is handled as one region.
  if (mCustomHilite) {
    Rect frame;
    if (!CalcLocalFrameRect(frame)) return;
    STableCell topLeft, botRight;
    FetchIntersectingCells(frame, topLeft, botRight);
    for (TableIndexT row = topLeft.row; row <= botRight.row; ++row) {
      for (TableIndexT col = topLeft.col; col <= botRight.col; ++col) {
        STableCell cell(row, col);
        if (!CellIsSelected(cell)) continue;
        if (active) {
          HiliteCellActively(cell, hilite);
        } else {
          HiliteCellInactively(cell, hilite);
        }
      }
    }
    return;
  }
  if (!FocusExposed(false)) return;
  StRegion region;
  GetHiliteRgn(region);
  StColorPenState savePen;
  StColorPenState::Normalize();
  if (!active) {
    ::PenMode(kPenModeSourceXor);
    ::MacFrameRgn(region);
  }
}

void LTableView::HiliteCell(const STableCell& cell, bool hilite) {
  if (IsActive()) {
    HiliteCellActively(cell, hilite);
  } else {
    HiliteCellInactively(cell, hilite);
  }
}

// The region is emptied first and stays empty if nothing is revealed. Cells outside the revealed
// area are not visited, so this is not the whole selection.
void LTableView::GetHiliteRgn(HRGN ioRegion) {
  SetEmptyRgn(ioRegion);
  if (::EmptyRect(&mRevealedRect)) return;
  Rect revealed = CalcLocalRevealedRect();
  STableCell topLeft, botRight;
  FetchIntersectingCells(revealed, topLeft, botRight);
  for (TableIndexT row = topLeft.row; row <= botRight.row; ++row) {
    for (TableIndexT col = topLeft.col; col <= botRight.col; ++col) {
      STableCell cell(row, col);
      Rect r;
      if (CellIsSelected(cell) && GetLocalCellRect(cell, r)) {
        StRegion cellRegion(r);
        MacUnionRgn(ioRegion, cellRegion, ioRegion);
      }
    }
  }
}

// Inverting is its own undo, so the hilite flag is ignored: a second call removes what the first
// one drew. Calls therefore have to come in pairs.
void LTableView::HiliteCellActively(const STableCell& cell, bool) {
  Rect r;
  if (GetLocalCellRect(cell, r) && FocusExposed(false)) {
    StColorPenState savePen;
    StColorPenState::Normalize();
    ::MacInvertRect(&r);
  }
}

void LTableView::HiliteCellInactively(const STableCell& cell, bool) {
  Rect r;
  if (GetLocalCellRect(cell, r) && FocusExposed(false)) {
    StColorPenState savePen;
    StColorPenState::Normalize();
    ::PenMode(kPenModeSourceXor);
    ::MacFrameRect(&r);
  }
}

// ---------------------------------------------------------------------------
// Data

void LTableView::SetTableStorage(LTableStorage* storage) {
  mTableStorage = storage;
  TableIndexT rows = 0, cols = 0;
  // The size is read once, here. Later changes have to go through the table's insert and remove
  // methods to keep the counts in step.
  storage->GetStorageSize(rows, cols);
  mRows = rows;
  // The geometry learns of the rows only if it is already installed, so SetTableGeometry should
  // come before this call.
  if (rows != 0 && mTableGeometry != nullptr) mTableGeometry->InsertRows(rows, 0);
  mCols = cols;
  if (cols != 0 && mTableGeometry != nullptr) mTableGeometry->InsertCols(cols, 0);
  if (rows != 0 || cols != 0) AdjustImageSize(false);
}

void LTableView::SetCellData(const STableCell& cell, const void* data, uint32_t dataSize) {
  if (mTableStorage != nullptr) mTableStorage->SetCellData(cell, data, dataSize);
}

void LTableView::GetCellData(const STableCell& cell, void* outData, uint32_t& ioSize) const {
  if (mTableStorage == nullptr) {
    // Without a storage the size is set to 0 and the buffer is left alone.
    ioSize = 0;
    return;
  }
  mTableStorage->GetCellData(cell, outData, ioSize);
}

bool LTableView::FindCellData(STableCell& outCell, const void* data, uint32_t dataSize) const {
  return mTableStorage != nullptr && mTableStorage->FindCellData(outCell, data, dataSize);
}

// ---------------------------------------------------------------------------
// Drawing and clicks

void LTableView::RefreshCell(const STableCell& cell) {
  Rect r;
  if (GetLocalCellRect(cell, r)) RefreshRect(r);
}

void LTableView::RefreshCellRange(const STableCell& topLeft, const STableCell& botRight) {
  if (!IsVisible()) return;
  Rect revealed = CalcLocalRevealedRect();
  STableCell first, last;
  FetchIntersectingCells(revealed, first, last);
  // Cuts the range to what is revealed: with rows 3 to 8 on show, a request for rows 5 to 20
  // refreshes 5 to 8. This also keeps the rectangle small enough for 16-bit coordinates.
  first.row = std::max(first.row, topLeft.row);
  first.col = std::max(first.col, topLeft.col);
  last.row = std::min(last.row, botRight.row);
  last.col = std::min(last.col, botRight.col);
  if (first.row > last.row || first.col > last.col) return;
  int32_t left = 0, top = 0, right = 0, bottom = 0, unused = 0;
  // The first cell supplies the left and top, the last cell the right and bottom; together they
  // bound the block without visiting the cells between.
  GetImageCellBounds(first, left, top, unused, unused);
  GetImageCellBounds(last, unused, unused, right, bottom);
  Point topLeftLocal;
  ImageToLocalPoint(SPoint32{left, top}, topLeftLocal);
  Rect r{topLeftLocal.v, topLeftLocal.h, int16_t(topLeftLocal.v + (bottom - top)),
         int16_t(topLeftLocal.h + (right - left))};
  RefreshRect(r);
}

void LTableView::DrawSelf() {
  Rect box;
  {
    StRegion update(GetLocalUpdateRgn(), false);  // a new region, disposed of here
    MacGetRgnBox(update, &box);
  }
  STableCell topLeft, botRight;
  // The update region's bounding box picks the cells, so a cell in the box may be drawn although
  // the region itself misses it; the clip set by LView::Draw hides the excess.
  FetchIntersectingCells(box, topLeft, botRight);
  for (TableIndexT row = topLeft.row; row <= botRight.row; ++row) {
    for (TableIndexT col = topLeft.col; col <= botRight.col; ++col) {
      STableCell cell(row, col);
      Rect r;
      GetLocalCellRect(cell, r);
      DrawCell(cell, r);
    }
  }
  // The highlight goes over the finished cells. While this view keeps the focus, FocusExposed
  // leaves the update clip in place, so inverting does not flip pixels outside the area being
  // redrawn.
  HiliteSelection(IsActive(), true);
}

void LTableView::ActivateSelf() {
  // The inactive highlight is drawn once more to erase it before the active one goes on.
  // DeactivateSelf does the reverse.
  HiliteSelection(false, false);
  HiliteSelection(true, true);
}

void LTableView::DeactivateSelf() {
  HiliteSelection(true, false);
  HiliteSelection(false, true);
}

void LTableView::ClickSelf(const SMouseDownEvent& event) {
  SPoint32 image;
  LocalToImagePoint(event.whereLocal, image);
  STableCell cell;
  if (GetCellHitBy(image, cell)) {
    if (ClickSelect(cell, event)) ClickCell(cell, event);
  } else {
    // A click past the cells, on either axis, clears the selection and does not reach ClickCell.
    UnselectAllCells();
  }
}

// Both tests must pass: two clicks a pixel apart on either side of a cell border are not close.
bool LTableView::PointsAreClose(Point a, Point b) const {
  if (!LView::PointsAreClose(a, b)) return false;
  SPoint32 imageA, imageB;
  LocalToImagePoint(a, imageA);
  LocalToImagePoint(b, imageB);
  STableCell cellA, cellB;
  GetCellHitBy(imageA, cellA);
  GetCellHitBy(imageB, cellB);
  return cellA == cellB;
}
