/*
 * Stores a table's cell data as one flat array and turns each cell call into an array call.
 * IndexOf asks the table for a cell's item number, which depends on the column count, so the
 * table's counts and this array have to change in step. Items count from 1. Rows lie together and
 * can be inserted or removed in one call, while columns are spread out and take one call for each
 * row.
 */
#include "LTableStorage.h"

#include "LArray.h"
#include "LVariableArray.h"

LTableArrayStorage::LTableArrayStorage(LTableView* table, uint32_t dataSize)
    : LTableStorage(table), mDataArray(nullptr), mOwnsArray(true) {
  if (dataSize != 0) {
    mDataArray = new LArray(dataSize, nullptr, false);
  } else {
    mDataArray = new LVariableArray(nullptr, false);
  }
}

LTableArrayStorage::~LTableArrayStorage() {
  // The constructor sets the flag; a derived class can clear it to keep the array alive after the
  // storage is gone.
  if (mOwnsArray) delete mDataArray;
  mDataArray = nullptr;
}

TableIndexT LTableArrayStorage::IndexOf(TableIndexT row, TableIndexT col) const {
  TableIndexT index = 0;
  mTableView->CellToIndex(STableCell(row, col), index);
  return index;
}

void LTableArrayStorage::SetCellData(const STableCell& cell, const void* data, uint32_t dataSize) {
  mDataArray->AssignItemsAt(1, IndexOf(cell.row, cell.col), data, dataSize);
}

void LTableArrayStorage::GetCellData(const STableCell& cell, void* outData, uint32_t& ioSize) const {
  TableIndexT index = IndexOf(cell.row, cell.col);
  // Asking for the size fetches no data, and what ioSize held on entry is not used.
  if (outData == nullptr) {
    ioSize = mDataArray->GetItemSize(index);
    return;
  }
  mDataArray->FetchItemAt(index, outData, ioSize);
}

bool LTableArrayStorage::FindCellData(STableCell& outCell, const void* data, uint32_t dataSize) const {
  TableIndexT index = mDataArray->FetchIndexOf(data, dataSize);
  // Index 0 means no match, and outCell is then left untouched.
  if (index == 0) return false;
  mTableView->IndexToCell(index, outCell);
  return true;
}

void LTableArrayStorage::InsertRows(uint32_t count, TableIndexT afterRow, const void* data, uint32_t dataSize) {
  TableIndexT rows = 0, cols = 0;
  mTableView->GetTableSize(rows, cols);
  // With 3 columns, 2 rows after row 1 become 6 items inserted at item 4, the new row 2's first
  // cell.
  mDataArray->InsertItemsAt(count * cols, IndexOf(afterRow + 1, 1), data, dataSize);
}

void LTableArrayStorage::InsertCols(uint32_t count, TableIndexT afterCol, const void* data, uint32_t dataSize) {
  TableIndexT rows = 0, cols = 0;
  mTableView->GetTableSize(rows, cols);
  // Going from the top down lets each index count the cells already added above. In 2 rows of 2
  // columns, a column added after column 1 makes the count 3: row 1 inserts at item 2, then row 2
  // at item 5, just before its old second cell.
  for (TableIndexT row = 1; row <= rows; ++row) {
    mDataArray->InsertItemsAt(count, IndexOf(row, afterCol + 1), data, dataSize);
  }
}

void LTableArrayStorage::RemoveRows(uint32_t count, TableIndexT fromRow) {
  TableIndexT rows = 0, cols = 0;
  mTableView->GetTableSize(rows, cols);
  mDataArray->RemoveItemsAt(count * cols, IndexOf(fromRow, 1));
}

void LTableArrayStorage::RemoveCols(uint32_t count, TableIndexT fromCol) {
  TableIndexT rows = 0, cols = 0;
  mTableView->GetTableSize(rows, cols);
  for (TableIndexT row = 1; row <= rows; ++row) {
    TableIndexT index = IndexOf(row, fromCol);
    if (index != 0) mDataArray->RemoveItemsAt(count, index);
  }
}

void LTableArrayStorage::GetStorageSize(TableIndexT& outRows, TableIndexT& outCols) const {
  // Counts items without regard to the table's shape: a full table of 3 rows by 4 columns answers
  // 12 rows and 1 column.
  outRows = mDataArray->GetCount();
  outCols = outRows != 0 ? 1 : 0;
}
