// Tables: a view whose image is a grid of cells. The view keeps only the
// row and column counts; three strategies that its owner installs do the
// rest: a geometry (cell sizes, cells to image coordinates and back), a
// selector (which cells are selected, how clicks select) and a storage
// (each cell's data). The table owns the strategies it is given.
#pragma once

#include <cstdint>

#include <windows.h>

#include "FrameworkTypes.h"
#include "LView.h"

typedef uint32_t TableIndexT;

// A cell address; rows and columns count from 1, and (0, 0) is no cell.
struct STableCell {
  TableIndexT row;
  TableIndexT col;

  STableCell() : row(0), col(0) {}
  STableCell(TableIndexT inRow, TableIndexT inCol) : row(inRow), col(inCol) {}
  void SetCell(TableIndexT inRow, TableIndexT inCol) {
    row = inRow;
    col = inCol;
  }
  bool IsNullCell() const { return row == 0 && col == 0; }
  bool operator==(const STableCell& other) const { return row == other.row && col == other.col; }
  bool operator!=(const STableCell& other) const { return !(*this == other); }
};

class LTableGeometry;
class LTableSelector;
class LTableStorage;
class LStream;

class LTableView : public LView {
 public:
  // The view's own record; then no rows, columns or strategies. A resized
  // table refreshes only what the resize uncovers.
  explicit LTableView(LStream* stream);
  LTableView(const SPaneInfo& paneInfo, const SViewInfo& viewInfo);
  // Deletes the geometry, the selector and the storage.
  ~LTableView() override;

  void GetTableSize(TableIndexT& outRows, TableIndexT& outCols) const {
    outRows = mRows;
    outCols = mCols;
  }
  bool IsValidRow(TableIndexT row) const { return row >= 1 && row <= mRows; }
  bool IsValidCol(TableIndexT col) const { return col >= 1 && col <= mCols; }
  bool IsValidCell(const STableCell& cell) const { return IsValidRow(cell.row) && IsValidCol(cell.col); }

  // Rows and columns. An after-row beyond the count appends; a first row
  // beyond the count removes nothing, and a count past the end removes to
  // the end.
  virtual void InsertRows(uint32_t count, TableIndexT afterRow, const void* data, uint32_t dataSize,
                          bool refresh);
  virtual void InsertCols(uint32_t count, TableIndexT afterCol, const void* data, uint32_t dataSize,
                          bool refresh);
  virtual void RemoveRows(uint32_t count, TableIndexT fromRow, bool refresh);
  virtual void RemoveAllRows(bool refresh);
  virtual void RemoveCols(uint32_t count, TableIndexT fromCol, bool refresh);
  virtual void RemoveAllCols(bool refresh);
  // The image takes the geometry's dimensions, unless adjustment is
  // deferred.
  virtual void AdjustImageSize(bool refresh);

  // Row-major numbering from 1; 0 (and the cell (0, 0)) for none.
  virtual void CellToIndex(const STableCell& cell, TableIndexT& outIndex) const;
  virtual void IndexToCell(TableIndexT index, STableCell& outCell) const;
  virtual bool GetNextCell(STableCell& ioCell) const;
  virtual STableCell GetFirstSelectedCell() const;
  virtual bool GetNextSelectedCell(STableCell& ioCell) const;
  virtual bool GetPreviousCell(STableCell& ioCell) const;
  virtual bool GetPreviousSelectedCell(STableCell& ioCell) const;
  // Scrolls (pinned) so that the cell is in the frame; a cell larger than
  // the frame is aligned on its left and top.
  virtual void ScrollCellIntoFrame(const STableCell& cell);

  virtual void SetTableGeometry(LTableGeometry* geometry);
  virtual void GetImageCellBounds(const STableCell& cell, int32_t& outLeft, int32_t& outTop, int32_t& outRight,
                                  int32_t& outBottom) const;
  // The cell's rectangle in local coordinates when it meets the frame; else
  // false and an all-zero rectangle.
  virtual bool GetLocalCellRect(const STableCell& cell, Rect& outRect) const;
  // The cell hit by an image point: row 0 or column 0 above or left of the
  // image, the count + 1 below or right of it (all false).
  virtual bool GetCellHitBy(const SPoint32& imagePoint, STableCell& outCell) const;
  virtual uint16_t GetRowHeight(TableIndexT row) const;
  virtual void SetRowHeight(uint16_t height, TableIndexT fromRow, TableIndexT toRow);
  virtual uint16_t GetColWidth(TableIndexT col) const;
  virtual void SetColWidth(uint16_t width, TableIndexT fromCol, TableIndexT toCol);
  // The first and last cells a local rectangle touches, within the table.
  virtual void FetchIntersectingCells(const Rect& localRect, STableCell& outTopLeft,
                                      STableCell& outBotRight) const;

  virtual void SetTableSelector(LTableSelector* selector);
  virtual bool CellIsSelected(const STableCell& cell) const;
  virtual void SelectCell(const STableCell& cell);
  virtual void SelectAllCells();
  virtual void UnselectCell(const STableCell& cell);
  virtual void UnselectAllCells();
  // Whether the click goes on to ClickCell.
  virtual bool ClickSelect(const STableCell& cell, const SMouseDownEvent& event);
  virtual void HiliteSelection(bool active, bool hilite);
  virtual void HiliteCell(const STableCell& cell, bool hilite);
  // Called by the selector after every change.
  virtual void SelectionChanged() {}

  // Adopts the storage's size. A storage must be given.
  virtual void SetTableStorage(LTableStorage* storage);
  virtual void SetCellData(const STableCell& cell, const void* data, uint32_t dataSize);
  // A null buffer asks for the cell's size.
  virtual void GetCellData(const STableCell& cell, void* outData, uint32_t& ioSize) const;
  virtual bool FindCellData(STableCell& outCell, const void* data, uint32_t dataSize) const;

  virtual void RefreshCell(const STableCell& cell);
  virtual void RefreshCellRange(const STableCell& topLeft, const STableCell& botRight);
  // The local rectangles of the selected cells in the revealed area.
  virtual void GetHiliteRgn(HRGN ioRegion);
  // Inverts the cell.
  virtual void HiliteCellActively(const STableCell& cell, bool hilite);
  // Frames the cell with the pen.
  virtual void HiliteCellInactively(const STableCell& cell, bool hilite);
  virtual void ClickCell(const STableCell& cell, const SMouseDownEvent& event) {}
  virtual void DrawCell(const STableCell& cell, const Rect& localRect) {}

  // Points are close only on one cell.
  bool PointsAreClose(Point a, Point b) const override;

  LTableGeometry* GetTableGeometry() const { return mTableGeometry; }
  LTableSelector* GetTableSelector() const { return mTableSelector; }
  LTableStorage* GetTableStorage() const { return mTableStorage; }
  void SetUseDragSelect(bool use) { mUseDragSelect = use; }
  bool GetUseDragSelect() const { return mUseDragSelect; }
  void SetCustomHilite(bool custom) { mCustomHilite = custom; }
  bool GetCustomHilite() const { return mCustomHilite; }
  void SetDeferAdjustment(bool defer) { mDeferAdjustment = defer; }
  bool GetDeferAdjustment() const { return mDeferAdjustment; }

 protected:
  void ClickSelf(const SMouseDownEvent& event) override;
  void DrawSelf() override;
  void ActivateSelf() override;
  void DeactivateSelf() override;

  // The revealed rectangle in local coordinates.
  Rect CalcLocalRevealedRect() const;

  TableIndexT mRows;
  TableIndexT mCols;
  LTableGeometry* mTableGeometry;
  LTableSelector* mTableSelector;
  LTableStorage* mTableStorage;
  bool mUseDragSelect;
  bool mCustomHilite;
  bool mDeferAdjustment;

 private:
  void InitTable();
};
