// Outline tables: a table whose rows show a hierarchy of outline items, one
// item a row, each indented by its depth. Rows come and go only with their
// items; drawing and clicks of a row go to its item.
#pragma once

#include <cstdint>

#include "LTableView.h"
#include "TArray.h"

class LOutlineItem;
struct SOutlineDrawContents;

class LOutlineTable : public LTableView {
 public:
  // The table's record, then the row text traits ID and the first-level
  // indent (big-endian 16-bit each). Selection is by dragging.
  explicit LOutlineTable(LStream* stream);
  LOutlineTable(const SPaneInfo& paneInfo, const SViewInfo& viewInfo, ResIDT textTraitsID, int16_t firstLevelIndent);
  // Deletes every row's item.
  ~LOutlineTable() override;

  // Null for a row out of range.
  virtual LOutlineItem* FindItemForRow(TableIndexT row) const;
  // Shows the item after the after-item's shown descendants, else directly
  // below its super item, else at the top; the table owns it from now on.
  virtual void InsertItem(LOutlineItem* item, LOutlineItem* superItem, LOutlineItem* afterItem, bool refresh = true,
                          bool adjustImageSize = true);
  // Removes the item with its shown sub-items and deletes it; an item not
  // shown is left alone.
  virtual void RemoveItem(LOutlineItem* item, bool refresh = true, bool adjustImageSize = true);
  virtual bool CellHitByMarquee(const STableCell& cell, const Rect& marqueeLocalRect);
  virtual void TrackDrag(const STableCell& cell, const SMouseDownEvent& event) {}
  // Clears the selection (unless Shift is held); drag selection when the
  // mouse moves away with drag and drop present.
  virtual void TrackEmptyClick(const STableCell& cell, const SMouseDownEvent& event,
                               const SOutlineDrawContents& contents);
  // Called whenever the deepest level changes.
  virtual void MaximumIndentChanged() {}

  // Rows change only through items.
  void InsertRows(uint32_t count, TableIndexT afterRow, const void* data, uint32_t dataSize, bool refresh) override {}
  void RemoveRows(uint32_t count, TableIndexT fromRow, bool refresh) override {}
  // The table's own, then every row's item.
  void InsertCols(uint32_t count, TableIndexT afterCol, const void* data, uint32_t dataSize, bool refresh) override;
  void RemoveCols(uint32_t count, TableIndexT fromCol, bool refresh) override;
  // Only while the adjust-image flag is set.
  void AdjustImageSize(bool refresh) override;
  // The rectangle also for a cell outside the frame; whether it meets it.
  bool GetLocalCellRect(const STableCell& cell, Rect& outRect) const override;
  // The items refresh their own selection look.
  void HiliteSelection(bool active, bool hilite) override;
  void HiliteCell(const STableCell& cell, bool hilite) override;
  void RefreshCellRange(const STableCell& topLeft, const STableCell& botRight) override;
  void GetHiliteRgn(HRGN) override {}
  // To the row's item.
  void ClickCell(const STableCell& cell, const SMouseDownEvent& event) override;
  void DrawCell(const STableCell& cell, const Rect& localRect) override;

  TableIndexT FindRowForItem(const LOutlineItem* item) const;
  void RecalcMaxIndent();
  void SetCurrentInPlaceEditCell(const STableCell& cell) { mInPlaceEditCell = cell; }

  ResIDT GetTextTraitsID() const { return mTextTraitsID; }
  int16_t GetFirstLevelIndent() const { return mFirstLevelIndent; }
  uint16_t GetMaximumLevel() const { return mMaximumLevel; }
  bool GetAdjustImage() const { return mAdjustImage; }
  const TArray<LOutlineItem*>& GetVisibleItems() const { return mVisibleItems; }
  const TArray<LOutlineItem*>& GetTopLevelItems() const { return mTopLevelItems; }

 protected:
  void ClickSelf(const SMouseDownEvent& event) override;
  void DrawSelf() override;

  TArray<LOutlineItem*> mVisibleItems;
  TArray<LOutlineItem*> mTopLevelItems;
  ResIDT mTextTraitsID;
  int16_t mFirstLevelIndent;
  uint16_t mMaximumLevel;
  bool mAdjustImage;
  STableCell mInPlaceEditCell;

 private:
  void InitOutline();
};
