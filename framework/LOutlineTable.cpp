/*
 * Maps table rows to outline items: position n in the list of visible items is row n of the base
 * table, counting from 1. InsertItem and RemoveItem are the two places that change rows, and they
 * keep that list, the base table's rows, the top-level list and the deepest level in step. Clicks,
 * drawing, selection looks and marquee tests look up the row's item and pass the work on to it.
 * Column changes go to the base table first, then to the items.
 */
#include "LOutlineTable.h"

#include <algorithm>

#include "LDropArea.h"
#include "LOutlineItem.h"
#include "LStream.h"
#include "LTableSelector.h"
#include "Regions.h"
#include "XPort.h"
#include "XTrackable.h"

namespace {
constexpr uint16_t kShiftKey = 0x0200;

// Sets a flag for a scope and puts it back afterwards.
class StFlagSetter {
 public:
  // The old value is read into mSaved before the body overwrites the flag. Because the destructor
  // restores it, early returns and exceptions put it back as well, and nested scopes unwind in
  // order.
  StFlagSetter(bool& flag, bool value) : mFlag(flag), mSaved(flag) { flag = value; }
  ~StFlagSetter() { mFlag = mSaved; }
  StFlagSetter(const StFlagSetter&) = delete;
  StFlagSetter& operator=(const StFlagSetter&) = delete;

 private:
  bool& mFlag;
  bool mSaved;
};
}  // namespace

LOutlineTable::LOutlineTable(LStream* stream) : LTableView(stream) {
  InitOutline();
  mTextTraitsID = ResIDT(stream->ReadBigEndian16());
  mFirstLevelIndent = int16_t(stream->ReadBigEndian16());
}

LOutlineTable::LOutlineTable(const SPaneInfo& paneInfo, const SViewInfo& viewInfo, ResIDT textTraitsID,
                             int16_t firstLevelIndent)
    : LTableView(paneInfo, viewInfo) {
  InitOutline();
  mTextTraitsID = textTraitsID;
  mFirstLevelIndent = firstLevelIndent;
}

void LOutlineTable::InitOutline() {
  mTextTraitsID = 0;
  mFirstLevelIndent = 0;
  mMaximumLevel = 0;
  mAdjustImage = true;
  mUseDragSelect = true;
}

LOutlineTable::~LOutlineTable() {
  // A collapsed item keeps no sub-items: the rows' items are all there are.
  TArrayIterator<LOutlineItem*> rows(mVisibleItems);
  LOutlineItem* item = nullptr;
  while (rows.Next(item)) delete item;
  // The items are gone by now, so both lists are emptied to leave no dangling pointers behind.
  // Top-level items need no second delete, since they are among the visible ones.
  mVisibleItems.RemoveItemsAt(mVisibleItems.GetCount(), 1);
  mTopLevelItems.RemoveItemsAt(mTopLevelItems.GetCount(), 1);
}

// ---------------------------------------------------------------------------
// Items

LOutlineItem* LOutlineTable::FindItemForRow(TableIndexT row) const {
  LOutlineItem* item = nullptr;
  // Row 0 stands for no row, so it never reaches the list.
  if (row == 0 || !mVisibleItems.FetchItemAt(row, item)) return nullptr;
  return item;
}

TableIndexT LOutlineTable::FindRowForItem(const LOutlineItem* item) const {
  // The list holds non-const pointers, hence the cast; the item itself is not changed. An index of
  // 0 means the item has no row, which RemoveItem relies on.
  return mVisibleItems.FetchIndexOf(const_cast<LOutlineItem*>(item));
}

void LOutlineTable::InsertItem(LOutlineItem* item, LOutlineItem* superItem, LOutlineItem* afterItem, bool refresh,
                               bool adjustImageSize) {
  StFlagSetter adjusting(mAdjustImage, adjustImageSize);
  // This is the row to insert after, with 0 meaning the top of the table. An after-item in row 3
  // with 2 descendants gives 3 + 2 = 5, so the new item becomes row 6; a super item in row 4 alone
  // gives 4, so it becomes row 5.
  TableIndexT row = 0;
  if (afterItem != nullptr) {
    row = FindRowForItem(afterItem) + afterItem->DeepCountSubItems();
  } else if (superItem != nullptr) {
    row = FindRowForItem(superItem);
  }

  item->mOutlineTable = this;
  item->mSuperItem = superItem;
  if (superItem != nullptr) {
    // The depth adds up along the chain: a super item at 10 with a sub-item indent of 16 puts this
    // item at 26. Its level is not set in this branch, yet it is compared with the maximum below,
    // so it must be right once AddSubItem returns.
    item->mIndentDepth = int16_t(superItem->mIndentDepth + superItem->mSubItemIndent);
    superItem->AddSubItem(item, afterItem);
  } else {
    item->mIndentDepth = mFirstLevelIndent;
    item->mIndentLevel = 1;
  }

  // The array takes the position of the new entry while the table takes the row before it, hence
  // row + 1 here and row in the next call. The base method is named explicitly because this class
  // overrides InsertRows to do nothing.
  mVisibleItems.InsertItemsAt(1, row + 1, item);
  LTableView::InsertRows(1, row, nullptr, 0, refresh);

  if (superItem == nullptr) {
    // Without an after-item the index is 0, so the item becomes the first at the top level.
    ArrayIndexT after = afterItem != nullptr ? mTopLevelItems.FetchIndexOf(afterItem) : 0;
    mTopLevelItems.InsertItemsAt(1, after + 1, item);
  }
  if (item->mIndentLevel > mMaximumLevel) {
    mMaximumLevel = item->mIndentLevel;
    MaximumIndentChanged();
  }
  // These hooks come last, when the item already has its table, super item, indent and row.
  item->FinishCreate();
  item->UpdateRowSize();
}

void LOutlineTable::RemoveItem(LOutlineItem* item, bool refresh, bool adjustImageSize) {
  StFlagSetter adjusting(mAdjustImage, adjustImageSize);
  // Collapsing first takes away the rows of the sub-items, so exactly one row is left to remove.
  // The row is looked up only after that.
  item->Collapse();
  TableIndexT row = FindRowForItem(item);
  if (row == 0) return;

  LTableView::RemoveRows(1, row, refresh);
  mVisibleItems.RemoveItemsAt(1, row);
  mTopLevelItems.Remove(item);
  LOutlineItem* superItem = item->mSuperItem;
  if (superItem != nullptr) superItem->RemoveSubItem(item);

  // The maximum can only drop when the last item of a sibling list goes, because remaining
  // siblings share its level. The sub-item list may be null as well as empty.
  bool listEmpty = superItem != nullptr
                       ? superItem->mSubItems == nullptr || superItem->mSubItems->GetCount() == 0
                       : mTopLevelItems.GetCount() == 0;
  // The item's level is still needed here, so the delete has to stay last.
  if (item->mIndentLevel == mMaximumLevel && listEmpty) RecalcMaxIndent();
  delete item;
}

void LOutlineTable::RecalcMaxIndent() {
  uint16_t highest = 0;
  for (ArrayIndexT row = mVisibleItems.GetCount(); row >= 1; --row) {
    LOutlineItem* item = FindItemForRow(row);
    if (item == nullptr) continue;
    // One remaining item at the old maximum settles that nothing changed, and the hook is not
    // called. Otherwise the highest level seen wins: levels 1, 2 and 2 under an old maximum of 3
    // give 2, and an empty table gives 0.
    if (item->mIndentLevel == mMaximumLevel) return;
    highest = std::max(highest, item->mIndentLevel);
  }
  mMaximumLevel = highest;
  MaximumIndentChanged();
}

bool LOutlineTable::CellHitByMarquee(const STableCell& cell, const Rect& marqueeLocalRect) {
  LOutlineItem* item = FindItemForRow(cell.row);
  return item != nullptr && item->CellHitByMarquee(cell, marqueeLocalRect);
}

// ---------------------------------------------------------------------------
// Columns and the image

void LOutlineTable::InsertCols(uint32_t count, TableIndexT afterCol, const void* data, uint32_t dataSize,
                               bool refresh) {
  // The table's own columns exist before the items hear of them.
  LTableView::InsertCols(count, afterCol, data, dataSize, refresh);
  TArrayIterator<LOutlineItem*> rows(mVisibleItems);
  LOutlineItem* item = nullptr;
  while (rows.Next(item)) item->InsertCols(count, afterCol);
}

void LOutlineTable::RemoveCols(uint32_t count, TableIndexT fromCol, bool refresh) {
  LTableView::RemoveCols(count, fromCol, refresh);
  TArrayIterator<LOutlineItem*> rows(mVisibleItems);
  LOutlineItem* item = nullptr;
  while (rows.Next(item)) item->RemoveCols(count, fromCol);
}

void LOutlineTable::AdjustImageSize(bool refresh) {
  // InsertItem and RemoveItem clear the flag for their duration when asked not to adjust the
  // image, which lets a caller change many rows and size the image once.
  if (mAdjustImage) LTableView::AdjustImageSize(refresh);
}

bool LOutlineTable::GetLocalCellRect(const STableCell& cell, Rect& outRect) const {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  GetImageCellBounds(cell, left, top, right, bottom);
  Point topLeft;
  ImageToLocalPoint(SPoint32{left, top}, topLeft);
  // The corner is converted, then the width and height from the 32-bit image bounds are added to
  // it. The rectangle is therefore filled in whatever the return value, which tells only whether
  // the cell meets the frame.
  outRect = Rect{topLeft.v, topLeft.h, int16_t(topLeft.v + (bottom - top)), int16_t(topLeft.h + (right - left))};
  return ImageRectIntersectsFrame(left, top, right, bottom);
}

// ---------------------------------------------------------------------------
// Selection and refreshing

void LOutlineTable::HiliteSelection(bool, bool) {
  STableCell cell;
  while (GetNextSelectedCell(cell)) {
    if (LOutlineItem* item = FindItemForRow(cell.row)) item->RefreshSelection(cell);
  }
}

void LOutlineTable::HiliteCell(const STableCell& cell, bool) {
  if (LOutlineItem* item = FindItemForRow(cell.row)) item->RefreshSelection(cell);
}

void LOutlineTable::RefreshCellRange(const STableCell& topLeft, const STableCell& botRight) {
  Rect frame;
  if (!IsVisible() || !CalcLocalFrameRect(frame)) return;
  // The requested range is cut to the cells now revealed: rows 1 to 8 asked for with rows 5 to 20
  // showing leaves 5 to 8. No overlap leaves first beyond last, and nothing is invalidated.
  STableCell first, last;
  FetchIntersectingCells(CalcLocalRevealedRect(), first, last);
  first.row = std::max(first.row, topLeft.row);
  first.col = std::max(first.col, topLeft.col);
  last.row = std::min(last.row, botRight.row);
  last.col = std::min(last.col, botRight.col);
  if (first.row > last.row || first.col > last.col) return;

  Rect firstRect, lastRect;
  GetLocalCellRect(first, firstRect);
  GetLocalCellRect(last, lastRect);
  Rect r{firstRect.top, firstRect.left, lastRect.bottom, lastRect.right};
  // Row adornments can reach past the last column, so that strip is redrawn along with it.
  if (last.col == mCols) r.right = std::max(r.right, frame.right);
  Point topLeftPort{r.top, r.left}, botRightPort{r.bottom, r.right};
  LocalToPortPoint(topLeftPort);
  LocalToPortPoint(botRightPort);
  Rect port{topLeftPort.v, topLeftPort.h, botRightPort.v, botRightPort.h};
  Rect clipped;
  if (SectRect(&port, &mRevealedRect, &clipped)) InvalPortRect(&clipped);
}

// ---------------------------------------------------------------------------
// Clicks and drawing

void LOutlineTable::ClickSelf(const SMouseDownEvent& event) {
  SPoint32 image;
  LocalToImagePoint(event.whereLocal, image);
  STableCell cell;
  if (GetCellHitBy(image, cell)) {
    ClickCell(cell, event);
  } else {
    // The table's TrackEmptyClick ignores the contents, so a zeroed record will do.
    SOutlineDrawContents unused{};
    TrackEmptyClick(cell, event, unused);
  }
}

void LOutlineTable::ClickCell(const STableCell& cell, const SMouseDownEvent& event) {
  if (LOutlineItem* item = FindItemForRow(cell.row)) item->ClickCell(cell, event);
}

void LOutlineTable::TrackEmptyClick(const STableCell& cell, const SMouseDownEvent& event,
                                    const SOutlineDrawContents&) {
  if (mTableSelector == nullptr) return;
  if (!(XEventRecord::GetModifiers() & kShiftKey)) {
    UnselectAllCells();
    // Repaints at once, so the cleared selection shows before any drag tracking starts.
    UpdatePort();
  }
  // The mouse position goes from x, y to the v, h order of Point. The wait for movement comes last
  // in the condition, so it is skipped when drag selection is off or drag and drop is absent.
  Point start{int16_t(event.macEvent.pt.y), int16_t(event.macEvent.pt.x)};
  if (mUseDragSelect && LDropArea::DragAndDropIsPresent() && WaitMouseMoved(start)) {
    mTableSelector->DragSelect(cell, event);
  }
}

void LOutlineTable::DrawCell(const STableCell& cell, const Rect& localRect) {
  if (LOutlineItem* item = FindItemForRow(cell.row)) item->DrawCell(cell, localRect);
}

void LOutlineTable::DrawSelf() {
  Rect box;
  {
    // The region is this method's to dispose of; only its bounding box is used, so cells between
    // separate dirty areas are drawn too.
    HRGN update = GetLocalUpdateRgn();
    MacGetRgnBox(update, &box);
    DisposeRgn(update);
  }
  STableCell topLeft, botRight;
  FetchIntersectingCells(box, topLeft, botRight);
  int32_t rowRight = std::max<int32_t>(mImageSize.width, mFrameSize.width);
  for (TableIndexT row = topLeft.row; row <= botRight.row; ++row) {
    LOutlineItem* item = FindItemForRow(row);
    if (item == nullptr) continue;
    // Adornments are drawn once a row, starting at the first column that meets the frame, and
    // before the cells so that these paint over them.
    for (TableIndexT col = 1; col <= botRight.col; ++col) {
      Rect rowRect;
      if (GetLocalCellRect(STableCell(row, col), rowRect)) {
        rowRect.right = int16_t(rowRight);
        item->DrawRowAdornments(rowRect);
        break;
      }
    }
    for (TableIndexT col = topLeft.col; col <= botRight.col; ++col) {
      STableCell cell(row, col);
      Rect r;
      GetLocalCellRect(cell, r);
      DrawCell(cell, r);
    }
  }
}
