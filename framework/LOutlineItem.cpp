/*
 * Draws one item of an outline table, handles clicks on it and keeps its list of sub-items.
 * Drawing, hit testing, selection refresh, row height and dragging all start from GetDrawContents,
 * which fills a fresh SOutlineDrawContents, so they agree on where the icon and text lie. A click
 * goes from ClickCell to the disclosure triangle, to the content or to the table. Expanding and
 * collapsing change mExpanded first and then call the item's own hook. Much of the code needs
 * mOutlineTable to be set; a row of 0 means that the item has none.
 */
#include "LOutlineItem.h"

#include <algorithm>
#include <cstring>

#include "IconsAndPictures.h"
#include "LDropArea.h"
#include "LOutlineTable.h"
#include "LString.h"
#include "MemoryMgr.h"
#include "Regions.h"
#include "ResourceImp.h"
#include "StRegion.h"
#include "SystemInfo.h"
#include "UDrawingState.h"
#include "UTextDrawing.h"
#include "XPort.h"
#include "XTrackable.h"

HICON LOutlineItem::sIconHierCondensed = nullptr;
HICON LOutlineItem::sIconHierExpanded = nullptr;
HICON LOutlineItem::sIconHierBeingFlipped = nullptr;

namespace {
constexpr int16_t kIconCondensed = 900, kIconExpanded = 901, kIconBeingFlipped = 902;
constexpr int32_t kIconSuiteAllTypes = 0xFF00;
constexpr int16_t kTransformSelected = 0x4000;
constexpr int16_t kIconSize = 16;
constexpr int16_t kIconTextGap = 22;      // the text starts this far right of an icon's left
constexpr int16_t kTextMargin = 3;        // each side of the text inside its rectangle
constexpr int16_t kTriangleInset = 2;     // the triangle's distance from the cell's left
constexpr int16_t kDefaultSubItemIndent = 22;
constexpr uint16_t kShiftKey = 0x0200;
constexpr uint16_t kOptionKey = 0x0800;
constexpr uint8_t kHiliteBit = 0x80;
constexpr int16_t kFlipTicks = 3;

bool ModifierDown(uint16_t key) { return (XEventRecord::GetModifiers() & key) != 0; }

// A local rectangle of the table in global coordinates.
Rect LocalToGlobal(const LOutlineTable* table, const Rect& r) {
  // The corners are converted one at a time, through port coordinates. Point takes v before h, and
  // Rect takes top, left, bottom, right.
  Point topLeft{r.top, r.left}, botRight{r.bottom, r.right};
  table->LocalToPortPoint(topLeft);
  table->LocalToPortPoint(botRight);
  table->PortToGlobalPoint(topLeft);
  table->PortToGlobalPoint(botRight);
  return Rect{topLeft.v, topLeft.h, botRight.v, botRight.h};
}

bool RectsMeet(const Rect& a, const Rect& b) {
  Rect common;
  // SectRect is false for empty rectangles and for those that only share an edge, so an item
  // without text is not hit through its empty text frame.
  return SectRect(&a, &b, &common);
}

// The mouse position in the table's local coordinates.
Point MouseInTable(const LOutlineTable* table) {
  Point where;
  GetMouse(&where);
  table->GlobalToPortPoint(where);
  table->PortToLocalPoint(where);
  return where;
}
}  // namespace

LOutlineItem::LOutlineItem()
    : mOutlineTable(nullptr),
      mSuperItem(nullptr),
      mSubItems(nullptr),
      mIndentDepth(0),
      mSubItemIndent(kDefaultSubItemIndent),
      mIndentLevel(0),
      mExpanded(false),
      mBeingFlipped(false) {
  // The icons are static and shared by all items. The first item loads them; as long as the
  // condensed icon is null, each new item tries again.
  if (sIconHierCondensed == nullptr) {
    // Only the icons still missing are loaded, so none is loaded twice.
    GetIconSuite(&sIconHierCondensed, kIconCondensed, kIconSuiteAllTypes);
    if (sIconHierExpanded == nullptr) GetIconSuite(&sIconHierExpanded, kIconExpanded, kIconSuiteAllTypes);
    if (sIconHierBeingFlipped == nullptr) {
      GetIconSuite(&sIconHierBeingFlipped, kIconBeingFlipped, kIconSuiteAllTypes);
    }
  }
}

LOutlineItem::~LOutlineItem() {
  // Only the array of pointers goes; the sub-items themselves are not deleted here.
  delete mSubItems;
  mSubItems = nullptr;
}

// ---------------------------------------------------------------------------
// The hierarchy

uint32_t LOutlineItem::DeepCountSubItems() const {
  // Each sub-item counts as 1 plus everything below it, whether expanded or not: two sub-items,
  // one of them with three of its own, make 5.
  uint32_t count = 0;
  if (mSubItems == nullptr) return 0;
  TArrayIterator<LOutlineItem*> subs(*mSubItems);
  LOutlineItem* sub = nullptr;
  while (subs.Next(sub)) count += 1 + sub->DeepCountSubItems();
  return count;
}

void LOutlineItem::AddSubItem(LOutlineItem* subItem, LOutlineItem* afterItem) {
  if (mSubItems == nullptr) mSubItems = new TArray<LOutlineItem*>();
  // Indexes start at 1, so an after of 0 puts the new item first.
  ArrayIndexT after = afterItem != nullptr ? mSubItems->FetchIndexOf(afterItem) : 0;
  mSubItems->InsertItemsAt(1, after + 1, subItem);
  // Only this item's level is set. Levels further down are not recalculated, so an item should be
  // added before it gets sub-items of its own. mSuperItem and mOutlineTable are not touched.
  subItem->mIndentLevel = uint16_t(mIndentLevel + 1);
}

void LOutlineItem::RemoveSubItem(LOutlineItem* subItem) {
  // The item is taken off the list but not deleted, and the array stays even when it becomes
  // empty.
  if (mSubItems != nullptr) mSubItems->Remove(subItem);
}

TableIndexT LOutlineItem::FindRowForItem() const {
  return mOutlineTable != nullptr ? mOutlineTable->FindRowForItem(this) : 0;
}

void LOutlineItem::ScrollItemIntoFrame() {
  if (mOutlineTable != nullptr) mOutlineTable->ScrollCellIntoFrame(STableCell(FindRowForItem(), 1));
}

void LOutlineItem::Expand() {
  // Expanding twice does nothing the second time, so ExpandSelf runs once per expansion. No rows
  // are added here; mExpanded is already true when ExpandSelf runs.
  if (mExpanded) return;
  mExpanded = true;
  RefreshDisclosureTriangle();
  ExpandSelf();
}

void LOutlineItem::DeepExpand() {
  // The item expands before its list is looked at, so sub-items that ExpandSelf adds are expanded
  // too. The descent goes on even if this item was already expanded.
  Expand();
  if (mSubItems == nullptr) return;
  TArrayIterator<LOutlineItem*> subs(*mSubItems);
  LOutlineItem* sub = nullptr;
  while (subs.Next(sub)) sub->DeepExpand();
}

void LOutlineItem::Collapse() {
  // Unlike Expand, this has no early return: the steps run even for an item already collapsed.
  // CollapseSelf runs while the sub-items are still in the table.
  mExpanded = false;
  RefreshDisclosureTriangle();
  CollapseSelf();
  if (mSubItems != nullptr && mOutlineTable != nullptr) {
    // The iterator follows the removals.
    TArrayIterator<LOutlineItem*> subs(*mSubItems);
    LOutlineItem* sub = nullptr;
    while (subs.Next(sub)) mOutlineTable->RemoveItem(sub, true, false);
  }
  // The image size is adjusted once, after all the sub-items are gone.
  if (mOutlineTable != nullptr) mOutlineTable->AdjustImageSize(true);
}

// ---------------------------------------------------------------------------
// The disclosure triangle

bool LOutlineItem::CalcLocalDisclosureTriangleRect(Rect& outRect) {
  TableIndexT row = FindRowForItem();
  // This also covers a null table, for which FindRowForItem gives 0, so the table can be used
  // below.
  if (row == 0) return false;
  Rect cell;
  if (!mOutlineTable->GetLocalCellRect(STableCell(row, 1), cell)) return false;
  // Centred on the cell's height: a cell from 40 to 58 with its left at 0 has its centre at 49,
  // giving a triangle from 41 to 57 and from 2 to 18.
  int16_t centre = int16_t((cell.top + cell.bottom) >> 1);
  int16_t left = int16_t(cell.left + kTriangleInset);
  outRect = Rect{int16_t(centre - kIconSize / 2), left, int16_t(centre + kIconSize / 2), int16_t(left + kIconSize)};
  return true;
}

void LOutlineItem::DrawDisclosureTriangle() {
  Rect r;
  if (!CalcLocalDisclosureTriangleRect(r)) return;
  // The in-between icon takes precedence over the expanded state, which changes during the flip.
  HICON icon = mBeingFlipped ? sIconHierBeingFlipped : mExpanded ? sIconHierExpanded : sIconHierCondensed;
  if (icon != nullptr) PlotIconSuite(&r, 0, 0, icon);
}

void LOutlineItem::RefreshDisclosureTriangle() {
  Rect r;
  if (mOutlineTable != nullptr && CalcLocalDisclosureTriangleRect(r)) mOutlineTable->RefreshRect(r);
}

void LOutlineItem::TrackDisclosureTriangle(const SMouseDownEvent&) {
  mOutlineTable->FocusDraw();
  // Stays empty when the item has no visible cell; no point is then inside it and nothing is
  // flipped.
  Rect triangle{0, 0, 0, 0};
  CalcLocalDisclosureTriangleRect(triangle);
  Rect hit = triangle;
  MacInsetRect(&hit, 1, 1);
  bool inside = false;
  bool wasExpanded = mExpanded;
  HICON icon = wasExpanded ? sIconHierExpanded : sIconHierCondensed;
  while (StillDown()) {
    bool now = MacPtInRect(MouseInTable(mOutlineTable), &hit);
    // The icon is plotted again only when the pointer crosses the edge, not on each pass of the
    // loop.
    if (now != inside) {
      inside = now;
      mOutlineTable->FocusDraw();
      if (icon != nullptr) PlotIconSuite(&triangle, 0, inside ? kTransformSelected : 0, icon);
    }
  }
  // Where the button went up.
  if (!MacPtInRect(MouseInTable(mOutlineTable), &hit)) return;

  // UpdatePort draws the in-between icon at once; without it the delay of 3 ticks, about a
  // twentieth of a second, would pass before the icon was seen.
  mBeingFlipped = true;
  RefreshDisclosureTriangle();
  mOutlineTable->UpdatePort();
  uint32_t ticks = 0;
  Delay(kFlipTicks, &ticks);
  // Cleared before the state changes, so that the refreshes made by Expand and Collapse lead to
  // the final icon.
  mBeingFlipped = false;
  // The state at the start of the click decides the direction. The option key matters only when
  // expanding, where it opens all levels.
  if (wasExpanded) {
    Collapse();
  } else if (ModifierDown(kOptionKey)) {
    DeepExpand();
  } else {
    Expand();
  }
  RefreshDisclosureTriangle();
  mOutlineTable->UpdatePort();
}

// ---------------------------------------------------------------------------
// Draw contents

void LOutlineItem::GetDrawContents(const STableCell& cell, SOutlineDrawContents& ioContents) {
  // The order matters: defaults first, then the item's own text, icon and flags, then the frames
  // and width worked out from them. Values set by GetDrawContentsSelf would be lost if the reset
  // came later, and unmeasured if the preparation came sooner.
  ResetDrawContents(cell, ioContents);
  GetDrawContentsSelf(cell, ioContents);
  PrepareDrawContents(cell, ioContents);
}

void LOutlineItem::ResetDrawContents(const STableCell& cell, SOutlineDrawContents& ioContents) {
  mOutlineTable->FocusDraw();
  Rect frame{0, 0, 0, 0};
  mOutlineTable->GetLocalCellRect(cell, frame);
  // Only the first column is indented. The limit keeps the width from going negative: a cell from
  // 0 to 100 with an indent of 120 starts at 100.
  if (cell.col == 1) frame.left = int16_t(std::min<int32_t>(frame.left + mIndentDepth, frame.right));
  ioContents.ioCellBounds = frame;
  ioContents.outShowSelection = false;
  ioContents.outHasIcon = false;
  ioContents.outIconSuite = nullptr;
  ioContents.outIconTransform = 0;
  ioContents.outIconAlign = 0;
  ioContents.outTextString[0] = 0;
  ioContents.prTruncatedString[0] = 0;
  ioContents.outCanDoInPlaceEdit = false;
  ioContents.outDoMultiLineText = false;
  ioContents.outDoTruncation = true;
  ioContents.prTextWidth = 0;
  ioContents.prTextFrame = Rect{0, 0, 0, 0};
  ioContents.prIconFrame = Rect{0, 0, 0, 0};

  TextTraitsH traits = UTextTraits::LoadTextTraits(mOutlineTable->GetTextTraitsID());
  if (traits != nullptr) {
    // The resource may be shorter than the record, so no more than its own size is copied and the
    // rest stays zero. The copy lets the resource be released at once.
    size_t size = std::min<size_t>(size_t(GetHandleSize(reinterpret_cast<Handle>(traits))), sizeof(TextTraitsRecord));
    std::memset(&ioContents.outTextTraits, 0, sizeof(TextTraitsRecord));
    std::memcpy(&ioContents.outTextTraits, *traits, size);
    ReleaseResource(reinterpret_cast<Handle>(traits));
  } else {
    UTextTraits::LoadSystemTraits(ioContents.outTextTraits);
  }

  // The font must be set before it is measured. In a cell from 0 to 20 with ascent 12 and descent
  // 4 the baseline is 10 - 8 + 12 = 14. It is worked out before GetDrawContentsSelf, and
  // PrepareDrawContents does not recalculate it for traits changed there.
  UTextTraits::SetPortTextTraits(&ioContents.outTextTraits);
  FontInfo font;
  ::GetFontInfo(&font);
  ioContents.prTextBaseline =
      int16_t(((frame.top + frame.bottom) >> 1) - ((font.ascent + font.descent) >> 1) + font.ascent);
}

void LOutlineItem::PrepareDrawContents(const STableCell&, SOutlineDrawContents& ioContents) {
  // Truncation works on this copy, so outTextString keeps the whole text for the multi-line case.
  LString::CopyPStr(ioContents.outTextString, ioContents.prTruncatedString, sizeof(Str255));
  if (ioContents.prTruncatedString[0] == 0) {
    ioContents.prTextWidth = 0;
    ioContents.prTextFrame = Rect{0, 0, 0, 0};
  } else {
    mOutlineTable->FocusDraw();
    UTextTraits::SetPortTextTraits(&ioContents.outTextTraits);
    FontInfo font;
    ::GetFontInfo(&font);
    const Rect& frame = ioContents.ioCellBounds;
    ioContents.prTextWidth = ::StringWidth(ioContents.prTruncatedString);
    Rect text = frame;
    // With a frame starting at 20, the icon takes 20 to 36 and the text frame starts at 42.
    if (ioContents.outHasIcon) text.left = int16_t(text.left + kIconTextGap);

    // The text is measured inside the margins and the result is grown by them again, so
    // prTextFrame includes the margins that DrawCell takes off. prTextWidth remains the width on a
    // single line and then serves only to tell whether there is text.
    if (ioContents.outDoMultiLineText) {
      Rect measure = frame;
      MacInsetRect(&measure, kTextMargin, 1);
      measure.top = int16_t(measure.top + 1);
      UNewTextDrawing::MeasureWithJustification(reinterpret_cast<const char*>(ioContents.outTextString + 1),
                                                ioContents.outTextString[0], measure,
                                                ioContents.outTextTraits.justification, text, false);
      MacInsetRect(&text, -kTextMargin, -1);
    } else {
      // A text rectangle 100 wide leaves 94 for characters; one narrower than both margins leaves
      // 0. The width is measured again after truncation because the frame is fitted to it.
      int16_t available = int16_t(std::max(0, (text.right - text.left) - 2 * kTextMargin));
      if (ioContents.prTextWidth > available && ioContents.outDoTruncation) {
        TruncString(available, ioContents.prTruncatedString, 0);
        ioContents.prTextWidth = ::StringWidth(ioContents.prTruncatedString);
      }
      // The default is replaced by the system's actual direction, so the comparisons below and
      // later drawing see a definite justification.
      if (ioContents.outTextTraits.justification == teFlushDefault) {
        ioContents.outTextTraits.justification = GetSysDirection();
      }
      // The frame is fitted to the text: starting at 42 with a width of 50 it ends at 98. Centring
      // in a cell that ends at 200 then moves it by (200 - 98) / 2 = 51, so only the space to the
      // right of the text is shared out and the icon stays clear.
      text.right = int16_t(text.left + (ioContents.prTextWidth != 0 ? ioContents.prTextWidth + 2 * kTextMargin : 0));
      if (ioContents.outTextTraits.justification == teCenter) {
        MacOffsetRect(&text, int16_t((frame.right - text.right) / 2), 0);
      } else if (ioContents.outTextTraits.justification == teFlushRight) {
        MacOffsetRect(&text, int16_t(frame.right - text.right), 0);
      }
      // One pixel is added above and below the font but never beyond the cell: baseline 14, ascent
      // 12 and descent 4 give 1 to 19 in a cell from 0 to 20.
      text.top = int16_t(std::max<int32_t>(ioContents.prTextBaseline - font.ascent - 1, frame.top));
      text.bottom = int16_t(std::min<int32_t>(ioContents.prTextBaseline + font.descent + 1, frame.bottom));
    }
    ioContents.prTextFrame = text;
  }

  if (ioContents.outHasIcon) {
    const Rect& frame = ioContents.ioCellBounds;
    // The icon stays at the cell's left whatever the text's justification, centred on the height.
    int16_t top = int16_t(((frame.top + frame.bottom) >> 1) - kIconSize / 2);
    ioContents.prIconFrame = Rect{top, frame.left, int16_t(top + kIconSize), int16_t(frame.left + kIconSize)};
  } else {
    ioContents.prIconFrame = Rect{0, 0, 0, 0};
  }
}

bool LOutlineItem::ShowsSelection(const STableCell& cell) {
  SOutlineDrawContents contents;
  GetDrawContents(cell, contents);
  return contents.outShowSelection;
}

uint16_t LOutlineItem::CalcRowHeightForCell(const STableCell& cell) {
  SOutlineDrawContents contents;
  GetDrawContents(cell, contents);
  mOutlineTable->FocusDraw();
  UTextTraits::SetPortTextTraits(&contents.outTextTraits);
  FontInfo font;
  ::GetFontInfo(&font);
  // The 2 is the pixel above and below that PrepareDrawContents gives the text frame: ascent 12
  // and descent 4 make a row of 18.
  int32_t height = font.ascent + font.descent + 2;
  if (contents.outDoMultiLineText && contents.outTextString[0] != 0) {
    // The height is practically unlimited and the top is 0, so the measured bottom is the height
    // the wrapped text needs: 45 makes a row of 48, unless the single line is higher.
    Rect measure{0, 0, 32767, int16_t(contents.ioCellBounds.right - contents.ioCellBounds.left - kTextMargin)};
    Rect measured;
    UNewTextDrawing::MeasureWithJustification(reinterpret_cast<const char*>(contents.outTextString + 1),
                                              contents.outTextString[0], measure,
                                              contents.outTextTraits.justification, measured, false);
    height = std::max<int32_t>(height, measured.bottom + kTextMargin);
  }
  return uint16_t(height);
}

// ---------------------------------------------------------------------------
// Drawing

void LOutlineItem::DrawCell(const STableCell& cell, const Rect& localCellRect) {
  // Drawing goes from the triangle to the icon, the text and last the selection, which inverts
  // what is already there.
  SOutlineDrawContents contents;
  GetDrawContents(cell, contents);
  if (cell.col == 1 && CanExpand()) DrawDisclosureTriangle();
  mOutlineTable->FocusDraw();
  bool selected = contents.outShowSelection && mOutlineTable->CellIsSelected(cell);

  if (contents.outHasIcon) {
    int32_t transform = contents.outIconTransform;
    if (selected) transform += kTransformSelected;
    // The icon is left out unless it ends before the cell's right edge; one ending at 36 needs a
    // cell that reaches at least 37.
    if (contents.prIconFrame.right < localCellRect.right) {
      PlotIconSuite(&contents.prIconFrame, int16_t(contents.outIconAlign), int16_t(transform), contents.outIconSuite);
    }
  }

  // Without text the method ends here, so the selection shows only in the icon's transform.
  if (contents.prTextWidth <= 0) return;
  UTextTraits::SetPortTextTraits(&contents.outTextTraits);
  bool active = mOutlineTable->IsActive();
  if (selected) {
    RGBColor saved;
    ::GetForeColor(&saved);
    // White is laid down first so that the inversion below starts from a known colour, even on a
    // shaded row. An inactive table needs it only along the outline.
    RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
    ::RGBForeColor(&white);
    if (active) {
      ::PaintRect(&contents.prTextFrame);
    } else {
      ::MacFrameRect(&contents.prTextFrame);
    }
    ::RGBForeColor(&saved);
  }
  // The multi-line text is the whole string, drawn in the frame less its margins; the single line
  // is the truncated copy drawn at the prepared baseline.
  if (contents.outDoMultiLineText) {
    Rect text = contents.prTextFrame;
    MacInsetRect(&text, kTextMargin, 1);
    text.right = int16_t(text.right + 2);
    UTextDrawing::DrawWithJustification(reinterpret_cast<const char*>(contents.outTextString + 1),
                                        contents.outTextString[0], text, contents.outTextTraits.justification, true);
  } else {
    ::MoveTo(int16_t(contents.prTextFrame.left + kTextMargin), contents.prTextBaseline);
    ::DrawString(contents.prTruncatedString);
  }
  if (selected) {
    ::PenNormal();
    // Clearing this bit makes the next inversion use the highlight colour, exchanging it with the
    // background instead of inverting every colour.
    LMSetHiliteMode(uint8_t(LMGetHiliteMode() & ~kHiliteBit));
    ::MacInvertRect(&contents.prTextFrame);
    // Inverting the inside a second time restores it and leaves a one-pixel outline: a frame from
    // 42 to 98 is restored from 43 to 97. QuickDraw sets the bit again after each use, so it has
    // to be cleared again.
    if (!active) {
      LMSetHiliteMode(uint8_t(LMGetHiliteMode() & ~kHiliteBit));
      Rect inner = contents.prTextFrame;
      MacInsetRect(&inner, 1, 1);
      ::MacInvertRect(&inner);
    }
  }
}

void LOutlineItem::ShadeRow(const RGBColor& color, const Rect& localRowRect) {
  mOutlineTable->FocusDraw();
  Rect r = localRowRect;
  // One pixel stays clear at the top and the sides, while the bottom is put back: a row from 20 to
  // 38 is filled from 21 to 38.
  MacInsetRect(&r, 1, 1);
  r.bottom = int16_t(r.bottom + 1);
  StColorState saveColors;
  ::RGBBackColor(&color);
  ::EraseRect(&r);
}

void LOutlineItem::RefreshSelection(const STableCell& cell) {
  SOutlineDrawContents contents;
  GetDrawContents(cell, contents);
  if (!contents.outShowSelection) return;
  if (contents.outHasIcon) {
    StRegion icon;
    // The region follows the icon's shape rather than its square, so only what the selection
    // changes is refreshed.
    IconSuiteToRgn(icon, &contents.prIconFrame, int16_t(contents.outIconAlign), contents.outIconSuite);
    mOutlineTable->RefreshRgn(icon);
  }
  mOutlineTable->RefreshRect(contents.prTextFrame);
}

void LOutlineItem::MakeDragRegion(const STableCell& cell, HRGN ioRegion, Rect& outGlobalItemBounds) {
  // The region is added to and never emptied, so one region can collect several items. The bounds
  // cover the text alone and stay empty if there is none.
  outGlobalItemBounds = Rect{0, 0, 0, 0};
  Rect cellRect;
  if (!mOutlineTable->GetLocalCellRect(cell, cellRect)) return;
  SOutlineDrawContents contents;
  GetDrawContents(cell, contents);
  if (contents.outHasIcon) {
    StRegion icon;
    Rect iconGlobal = LocalToGlobal(mOutlineTable, contents.prIconFrame);
    IconSuiteToRgn(icon, &iconGlobal, int16_t(contents.outIconAlign), contents.outIconSuite);
    MacUnionRgn(ioRegion, icon, ioRegion);
  }
  if (contents.prTextWidth > 0) {
    outGlobalItemBounds = LocalToGlobal(mOutlineTable, contents.prTextFrame);
    StRegion text(outGlobalItemBounds);
    MacUnionRgn(ioRegion, text, ioRegion);
  }
}

bool LOutlineItem::CellHitByMarquee(const STableCell& cell, const Rect& marqueeLocalRect) {
  SOutlineDrawContents contents;
  GetDrawContents(cell, contents);
  if (RectsMeet(marqueeLocalRect, contents.prTextFrame)) return true;
  Rect triangle;
  if (cell.col == 1 && CanExpand() && CalcLocalDisclosureTriangleRect(triangle)) {
    // The same inset as in TrackDisclosureTriangle, so the marquee and the mouse agree on the
    // triangle's active part.
    MacInsetRect(&triangle, 1, 1);
    if (RectsMeet(marqueeLocalRect, triangle)) return true;
  }
  return contents.outHasIcon && RectsMeet(marqueeLocalRect, contents.prIconFrame);
}

// ---------------------------------------------------------------------------
// Clicks

void LOutlineItem::ClickCell(const STableCell& cell, const SMouseDownEvent& event) {
  // The parts are tried in order: triangle, icon, text, then the empty remainder. The icon is
  // tested by its shape, so a point in a clear corner of its square goes on to the later tests.
  SOutlineDrawContents contents;
  GetDrawContents(cell, contents);
  Rect triangle;
  if (cell.col == 1 && CanExpand() && CalcLocalDisclosureTriangleRect(triangle) &&
      MacPtInRect(event.whereLocal, &triangle)) {
    TrackDisclosureTriangle(event);
  } else if (contents.outHasIcon && PtInIconSuite(event.whereLocal, &contents.prIconFrame,
                                                  int16_t(contents.outIconAlign), contents.outIconSuite)) {
    TrackContentClick(cell, event, contents, false);
  } else if (MacPtInRect(event.whereLocal, &contents.prTextFrame)) {
    TrackContentClick(cell, event, contents, true);
  } else {
    TrackEmptyClick(cell, event, contents);
  }
}

void LOutlineItem::TrackContentClick(const STableCell& cell, const SMouseDownEvent& event,
                                     const SOutlineDrawContents& contents, bool hitText) {
  // Remembered before the selection changes, so that a shift-click which has just selected the
  // cell does not unselect it again below.
  bool wasSelected = mOutlineTable->CellIsSelected(cell);
  if (!wasSelected) {
    // A press on an unselected cell selects it at once and shows that before any drag starts. A
    // cell already selected leaves the others selected, so a press on it can drag them all.
    if (!ModifierDown(kShiftKey)) mOutlineTable->UnselectAllCells();
    mOutlineTable->SelectCell(cell);
    mOutlineTable->UpdatePort();
  }
  // Point takes the vertical coordinate first.
  Point start{int16_t(event.macEvent.pt.y), int16_t(event.macEvent.pt.x)};
  // The wait for movement comes last, so it is entered only with the button down and dragging
  // available. If the mouse does not move, the press goes on to the click cases.
  if (StillDown() && LDropArea::DragAndDropIsPresent() && WaitMouseMoved(start)) {
    TrackDrag(cell, event, contents);
  } else if (LPane::sClickCount > 1) {
    DoubleClick(cell, event, contents, hitText);
  } else if (wasSelected && ModifierDown(kShiftKey)) {
    // Unselecting waits until the press has proved not to be a drag or a double click, so a
    // shift-press can still drag the selection.
    mOutlineTable->UnselectCell(cell);
    mOutlineTable->UpdatePort();
  } else if (mOutlineTable->CellIsSelected(cell)) {
    // The selection is asked for again, because selecting the cell above need not have succeeded.
    SingleClick(cell, event, contents, hitText);
  }
}

void LOutlineItem::TrackEmptyClick(const STableCell& cell, const SMouseDownEvent& event,
                                   const SOutlineDrawContents& contents) {
  // The item has nothing at this point, so the table decides what the click does.
  mOutlineTable->TrackEmptyClick(cell, event, contents);
}

void LOutlineItem::TrackDrag(const STableCell& cell, const SMouseDownEvent& event, const SOutlineDrawContents&) {
  mOutlineTable->TrackDrag(cell, event);
}
