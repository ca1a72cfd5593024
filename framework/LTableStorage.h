// Where a table keeps each cell's data.
#pragma once

#include <cstdint>

#include "LTableView.h"

class LArray;

class LTableStorage {
 public:
  explicit LTableStorage(LTableView* table) : mTableView(table) {}
  virtual ~LTableStorage() = default;
  LTableStorage(const LTableStorage&) = delete;
  LTableStorage& operator=(const LTableStorage&) = delete;

  virtual void SetCellData(const STableCell& cell, const void* data, uint32_t dataSize) = 0;
  // A null buffer asks for the cell's size.
  virtual void GetCellData(const STableCell& cell, void* outData, uint32_t& ioSize) const = 0;
  virtual bool FindCellData(STableCell& outCell, const void* data, uint32_t dataSize) const = 0;
  // The table's counts are already the new ones.
  virtual void InsertRows(uint32_t count, TableIndexT afterRow, const void* data, uint32_t dataSize) = 0;
  virtual void InsertCols(uint32_t count, TableIndexT afterCol, const void* data, uint32_t dataSize) = 0;
  virtual void RemoveRows(uint32_t count, TableIndexT fromRow) = 0;
  virtual void RemoveCols(uint32_t count, TableIndexT fromCol) = 0;
  virtual void GetStorageSize(TableIndexT& outRows, TableIndexT& outCols) const = 0;

 protected:
  LTableView* mTableView;
};

// Cell data in an array, row by row: cell (r, c) is item
// (r - 1) x columns + c. A data size of 0 keeps items of any size.
class LTableArrayStorage : public LTableStorage {
 public:
  LTableArrayStorage(LTableView* table, uint32_t dataSize);
  ~LTableArrayStorage() override;

  void SetCellData(const STableCell& cell, const void* data, uint32_t dataSize) override;
  void GetCellData(const STableCell& cell, void* outData, uint32_t& ioSize) const override;
  bool FindCellData(STableCell& outCell, const void* data, uint32_t dataSize) const override;
  void InsertRows(uint32_t count, TableIndexT afterRow, const void* data, uint32_t dataSize) override;
  void InsertCols(uint32_t count, TableIndexT afterCol, const void* data, uint32_t dataSize) override;
  void RemoveRows(uint32_t count, TableIndexT fromRow) override;
  void RemoveCols(uint32_t count, TableIndexT fromCol) override;
  // One column of as many rows as items; 0 and 0 when empty.
  void GetStorageSize(TableIndexT& outRows, TableIndexT& outCols) const override;

  LArray* GetDataArray() const { return mDataArray; }

 protected:
  TableIndexT IndexOf(TableIndexT row, TableIndexT col) const;

  LArray* mDataArray;
  bool mOwnsArray;
};
