// The rows of an outline table: an item knows its place in the hierarchy,
// draws its cells from a draw-contents record it fills afresh each time
// (text, icon, selection look), and tracks clicks on its disclosure
// triangle, its icon, its text and the empty part of its row.
#pragma once

#include <cstdint>

#include <windows.h>

#include "LTableView.h"
#include "TArray.h"
#include "UTextTraits.h"

class LOutlineTable;

// How one cell of an item is drawn and hit.
struct SOutlineDrawContents {
  Rect ioCellBounds;  // local; moved right by the indent in column 1
  bool outShowSelection;
  bool outHasIcon;
  HICON outIconSuite;
  int32_t outIconTransform;
  int32_t outIconAlign;
  Str255 outTextString;
  TextTraitsRecord outTextTraits;
  bool outCanDoInPlaceEdit;  // read by nothing
  bool outDoMultiLineText;
  int16_t prTextBaseline;
  bool outDoTruncation;
  Str255 prTruncatedString;
  int16_t prTextWidth;
  Rect prTextFrame;  // the text and its selection look
  Rect prIconFrame;  // 16 x 16, or all zero without an icon
};

class LOutlineItem {
 public:
  // Loads the triangle icons 900 to 902 while the collapsed one is missing.
  LOutlineItem();
  // Deletes the list of sub-items, not the sub-items.
  virtual ~LOutlineItem();
  LOutlineItem(const LOutlineItem&) = delete;
  LOutlineItem& operator=(const LOutlineItem&) = delete;

  // All descendants.
  virtual uint32_t DeepCountSubItems() const;
  virtual void Expand();
  virtual void DeepExpand();
  // Removes and deletes the sub-items, whatever the state.
  virtual void Collapse();
  virtual bool CanExpand() const { return false; }
  virtual void RefreshDisclosureTriangle();
  // 16 x 16, 2 pixels right of the first column's left edge, centred
  // vertically; false without a row or a local cell rectangle.
  virtual bool CalcLocalDisclosureTriangleRect(Rect& outRect);
  virtual TableIndexT FindRowForItem() const;
  virtual void ScrollItemIntoFrame();
  virtual void RefreshSelection(const STableCell& cell);
  virtual void MakeDragRegion(const STableCell& cell, HRGN ioRegion, Rect& outGlobalItemBounds);
  virtual bool CanDoInPlaceEdit(const STableCell& cell) { return false; }
  virtual bool ShowsSelection(const STableCell& cell);
  virtual void FinishCreate() {}
  virtual void UpdateRowSize() {}
  virtual uint16_t CalcRowHeightForCell(const STableCell& cell);
  // Where a subclass fills in its text, icon and flags.
  virtual void GetDrawContentsSelf(const STableCell& cell, SOutlineDrawContents& ioContents) {}
  virtual void DrawRowAdornments(const Rect& localRowRect) {}
  // Where a subclass inserts its sub-items.
  virtual void ExpandSelf() {}
  virtual void CollapseSelf() {}
  virtual void InsertCols(uint32_t count, TableIndexT afterCol) {}
  virtual void RemoveCols(uint32_t count, TableIndexT fromCol) {}
  virtual void GetDrawContents(const STableCell& cell, SOutlineDrawContents& ioContents);
  virtual void ResetDrawContents(const STableCell& cell, SOutlineDrawContents& ioContents);
  virtual void PrepareDrawContents(const STableCell& cell, SOutlineDrawContents& ioContents);
  virtual void DrawCell(const STableCell& cell, const Rect& localCellRect);
  virtual void DrawDisclosureTriangle();
  virtual void ShadeRow(const RGBColor& color, const Rect& localRowRect);
  virtual void ClickCell(const STableCell& cell, const SMouseDownEvent& event);
  // Reads the mouse until the button is up; a release inside flips the
  // triangle (Alt expands the whole subtree).
  virtual void TrackDisclosureTriangle(const SMouseDownEvent& event);
  virtual void TrackContentClick(const STableCell& cell, const SMouseDownEvent& event,
                                 const SOutlineDrawContents& contents, bool hitText);
  virtual void TrackEmptyClick(const STableCell& cell, const SMouseDownEvent& event,
                               const SOutlineDrawContents& contents);
  virtual void TrackDrag(const STableCell& cell, const SMouseDownEvent& event,
                         const SOutlineDrawContents& contents);
  virtual void SingleClick(const STableCell& cell, const SMouseDownEvent& event,
                           const SOutlineDrawContents& contents, bool hitText) {}
  virtual void DoubleClick(const STableCell& cell, const SMouseDownEvent& event,
                           const SOutlineDrawContents& contents, bool hitText) {}
  // Just after the after-item (first when it is null or not a sub-item).
  virtual void AddSubItem(LOutlineItem* subItem, LOutlineItem* afterItem);
  virtual void RemoveSubItem(LOutlineItem* subItem);
  virtual bool CellHitByMarquee(const STableCell& cell, const Rect& marqueeLocalRect);

  LOutlineTable* GetOutlineTable() const { return mOutlineTable; }
  LOutlineItem* GetSuperItem() const { return mSuperItem; }
  const TArray<LOutlineItem*>* GetSubItems() const { return mSubItems; }
  int16_t GetIndentDepth() const { return mIndentDepth; }
  int16_t GetSubItemIndent() const { return mSubItemIndent; }
  void SetSubItemIndent(int16_t indent) { mSubItemIndent = indent; }
  uint16_t GetIndentLevel() const { return mIndentLevel; }
  bool IsExpanded() const { return mExpanded; }
  bool IsBeingFlipped() const { return mBeingFlipped; }

  static HICON sIconHierCondensed;
  static HICON sIconHierExpanded;
  static HICON sIconHierBeingFlipped;

 protected:
  friend class LOutlineTable;

  LOutlineTable* mOutlineTable;
  LOutlineItem* mSuperItem;
  TArray<LOutlineItem*>* mSubItems;
  int16_t mIndentDepth;
  int16_t mSubItemIndent;
  uint16_t mIndentLevel;
  bool mExpanded;
  bool mBeingFlipped;
};
