// Which cells of a table are selected, and how clicks select them.
#pragma once

#include <cstdint>

#include "LTableView.h"

class LTableSelector {
 public:
  explicit LTableSelector(LTableView* table) : mTableView(table) {}
  virtual ~LTableSelector() = default;
  LTableSelector(const LTableSelector&) = delete;
  LTableSelector& operator=(const LTableSelector&) = delete;

  virtual bool CellIsSelected(const STableCell& cell) const = 0;
  virtual STableCell GetFirstSelectedCell() const = 0;
  virtual TableIndexT GetFirstSelectedRow() const = 0;
  virtual void SelectCell(const STableCell& cell) = 0;
  virtual void SelectAllCells() = 0;
  virtual void UnselectCell(const STableCell& cell) = 0;
  virtual void UnselectAllCells() = 0;
  virtual void ClickSelect(const STableCell& cell, const SMouseDownEvent& event) = 0;
  // Selects while the button is held; whether the pointer stayed on the
  // clicked cell.
  virtual bool DragSelect(const STableCell& cell, const SMouseDownEvent& event) = 0;
  virtual void InsertRows(uint32_t count, TableIndexT afterRow) {}
  virtual void InsertCols(uint32_t count, TableIndexT afterCol) {}
  virtual void RemoveRows(uint32_t count, TableIndexT fromRow) {}
  virtual void RemoveCols(uint32_t count, TableIndexT fromCol) {}

 protected:
  LTableView* mTableView;
};

// At most one selected cell.
class LTableSingleSelector : public LTableSelector {
 public:
  explicit LTableSingleSelector(LTableView* table) : LTableSelector(table) {}

  bool CellIsSelected(const STableCell& cell) const override { return cell == mSelectedCell; }
  STableCell GetFirstSelectedCell() const override { return mSelectedCell; }
  TableIndexT GetFirstSelectedRow() const override { return mSelectedCell.row; }
  // Unhilites the old cell and hilites the new one; the cell is not checked.
  void SelectCell(const STableCell& cell) override;
  // Selects nothing more: one cell at most.
  void SelectAllCells() override {}
  void UnselectCell(const STableCell& cell) override;
  // Always tells the table, even when nothing was selected.
  void UnselectAllCells() override;
  // Ctrl or Shift on the selected cell unselects it.
  void ClickSelect(const STableCell& cell, const SMouseDownEvent& event) override;
  // Reads the mouse until the button is up, selecting the valid cells the
  // pointer passes over.
  bool DragSelect(const STableCell& cell, const SMouseDownEvent& event) override;
  void InsertRows(uint32_t count, TableIndexT afterRow) override;
  void InsertCols(uint32_t count, TableIndexT afterCol) override;
  void RemoveRows(uint32_t count, TableIndexT fromRow) override;
  void RemoveCols(uint32_t count, TableIndexT fromCol) override;

 protected:
  STableCell mSelectedCell;
};
