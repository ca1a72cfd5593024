// A table's cell sizes: cells to image coordinates and image points to rows
// and columns.
#pragma once

#include <cstdint>

#include "LTableView.h"

class LTableGeometry {
 public:
  explicit LTableGeometry(LTableView* table) : mTableView(table) {}
  virtual ~LTableGeometry() = default;
  LTableGeometry(const LTableGeometry&) = delete;
  LTableGeometry& operator=(const LTableGeometry&) = delete;

  virtual void GetImageCellBounds(const STableCell& cell, int32_t& outLeft, int32_t& outTop, int32_t& outRight,
                                  int32_t& outBottom) const = 0;
  virtual TableIndexT GetRowHitBy(const SPoint32& imagePoint) const = 0;
  virtual TableIndexT GetColHitBy(const SPoint32& imagePoint) const = 0;
  virtual void GetTableDimensions(uint32_t& outWidth, uint32_t& outHeight) const = 0;
  virtual uint16_t GetRowHeight(TableIndexT row) const = 0;
  virtual void SetRowHeight(uint16_t height, TableIndexT fromRow, TableIndexT toRow) = 0;
  virtual uint16_t GetColWidth(TableIndexT col) const = 0;
  virtual void SetColWidth(uint16_t width, TableIndexT fromCol, TableIndexT toCol) = 0;
  virtual void InsertRows(uint32_t count, TableIndexT afterRow) {}
  virtual void InsertCols(uint32_t count, TableIndexT afterCol) {}
  virtual void RemoveRows(uint32_t count, TableIndexT fromRow) {}
  virtual void RemoveCols(uint32_t count, TableIndexT fromCol) {}

 protected:
  LTableView* mTableView;
};

// One width for every column and one height for every row; the table
// scrolls by a cell.
class LTableMonoGeometry : public LTableGeometry {
 public:
  LTableMonoGeometry(LTableView* table, uint16_t colWidth, uint16_t rowHeight);

  // All zero for a cell outside the table.
  void GetImageCellBounds(const STableCell& cell, int32_t& outLeft, int32_t& outTop, int32_t& outRight,
                          int32_t& outBottom) const override;
  TableIndexT GetRowHitBy(const SPoint32& imagePoint) const override;
  TableIndexT GetColHitBy(const SPoint32& imagePoint) const override;
  void GetTableDimensions(uint32_t& outWidth, uint32_t& outHeight) const override;
  uint16_t GetRowHeight(TableIndexT) const override { return mRowHeight; }
  // The range is not used: every row. A new height becomes the vertical
  // scroll unit and the table is refreshed.
  void SetRowHeight(uint16_t height, TableIndexT fromRow, TableIndexT toRow) override;
  uint16_t GetColWidth(TableIndexT) const override { return mColWidth; }
  void SetColWidth(uint16_t width, TableIndexT fromCol, TableIndexT toCol) override;

 protected:
  // A new size becomes that part of the scroll unit, and the table is
  // refreshed; the same size changes nothing.
  void SetCellSize(uint16_t& ioSize, uint16_t size, int32_t SPoint32::*unitPart);

  uint16_t mColWidth;
  uint16_t mRowHeight;
};
