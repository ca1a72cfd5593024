/*
 * Builds a one-column list from the folders found in the effect library and announces which of
 * them is chosen. The table makes its column at construction and its rows in FinishCreateSelf, one
 * item for each folder the walker yields. An item paints its own name and changes the selection
 * when its name is clicked, while the table does the broadcasting, after the selection step, so
 * that a listener finds the new state. Rows count from 1, and ItemAt answers null where there is
 * no item, which callers check before they announce anything.
 */
#include "COutlineTable.h"

#include <new>
#include <string>

#include "Alerts.h"
#include "CCannedEffect.h"
#include "CDirectoryIterator.h"
#include "LException.h"
#include "LString.h"
#include "LTableGeometry.h"
#include "LTableSelector.h"
#include "Regions.h"
#include "UDrawingState.h"
#include "UTextTraits.h"
#include "XPort.h"
#include "XTrackable.h"

namespace {
constexpr int16_t kSubItemIndent = 10;
constexpr uint16_t kRowWidth = 138, kRowHeight = 16;
constexpr int16_t kTextMargin = 3;
constexpr uint16_t kShiftKey = 0x0200;
constexpr int16_t kAlertLibraryMissing = 22;
constexpr int16_t kAlertEffectNotFound = 24;
constexpr OSErr kLibraryMissingErr = -36;
constexpr OSErr kCannotExpandErr = -4;
const RGBColor kSelectionColour{0x7AE0, 0x7D70, 0x828E};
}  // namespace

// ---------------------------------------------------------------------------
// Rows

CDirectoryItem::CDirectoryItem(const FileDescriptor& folder)
    : mFolder(folder), mExpandable(false), mRememberedCell(1, 1) {
  // A zero length byte is the empty Pascal string; the bytes after it stay unset.
  mSelectionName[0] = 0;
  SetSubItemIndent(kSubItemIndent);
}

CDirectoryItem::~CDirectoryItem() = default;

void CDirectoryItem::GetItemName(unsigned char* outName) const { mFolder.GetName(outName); }

void CDirectoryItem::GetSelectionName(unsigned char* outName) const {
  LString::CopyPStr(mSelectionName, outName, sizeof(Str255));
}

void CDirectoryItem::SetSelectionName(ConstStringPtr name) {
  LString::CopyPStr(name, mSelectionName, sizeof(Str255));
}

void CDirectoryItem::ExpandSelf() { throw LException(kCannotExpandErr); }

// DrawCell relies on these choices: outShowSelection lets it paint the bar, and truncation
// supplies the shortened string it draws.
void CDirectoryItem::GetDrawContentsSelf(const STableCell&, SOutlineDrawContents& ioContents) {
  ioContents.outShowSelection = true;
  ioContents.outHasIcon = false;
  ioContents.outTextTraits.style = 0;
  ioContents.outDoTruncation = true;
  GetItemName(ioContents.outTextString);
}

void CDirectoryItem::DrawCell(const STableCell& cell, const Rect&) {
  SOutlineDrawContents contents;
  GetDrawContents(cell, contents);
  // The focus comes before the text traits and colours, because those apply to the current port.
  mOutlineTable->FocusDraw();
  if (contents.prTextWidth <= 0) return;
  UTextTraits::SetPortTextTraits(&contents.outTextTraits);
  if (contents.outShowSelection && mOutlineTable->CellIsSelected(cell)) {
    // The old colour is put back before the name is drawn, or the name would take the colour of
    // the bar. The name starts 3 pixels inside the bar: a frame whose left is 20 puts the text at
    // 23.
    RGBColor saved;
    ::GetForeColor(&saved);
    ::RGBForeColor(&kSelectionColour);
    if (mOutlineTable->IsActive()) {
      ::PaintRect(&contents.prTextFrame);
    } else {
      ::MacFrameRect(&contents.prTextFrame);
    }
    ::RGBForeColor(&saved);
  }
  ::MoveTo(int16_t(contents.prTextFrame.left + kTextMargin), contents.prTextBaseline);
  ::DrawString(contents.prTruncatedString);
}

void CDirectoryItem::TrackContentClick(const STableCell& cell, const SMouseDownEvent& event,
                                       const SOutlineDrawContents& contents, bool hitText) {
  // Taken before the selection changes, so that a Shift click which has just selected the row does
  // not unselect it again below.
  const bool wasSelected = mOutlineTable->CellIsSelected(cell);
  if (!wasSelected) {
    mOutlineTable->UnselectAllCells();
    mOutlineTable->SelectCell(cell);
    mOutlineTable->UpdatePort();
  }
  // Tested ahead of Shift, so the second click of a double click never unselects the row.
  if (LPane::sClickCount > 1) {
    DoubleClick(cell, event, contents, hitText);
  } else if (wasSelected && (XEventRecord::GetModifiers() & kShiftKey) != 0) {
    mOutlineTable->UnselectCell(cell);
    mOutlineTable->UpdatePort();
  } else if (mOutlineTable->CellIsSelected(cell)) {
    SingleClick(cell, event, contents, hitText);
  }
}

bool CDirectoryItem::ClickInCell(const STableCell& cell, const SMouseDownEvent& event) {
  SOutlineDrawContents contents;
  GetDrawContents(cell, contents);
  return MacPtInRect(event.whereLocal, &contents.ioCellBounds);
}

// ---------------------------------------------------------------------------
// The list

COutlineTable::COutlineTable(LStream* stream) : LOutlineTable(stream), LCommander(), LBroadcaster() {
  // Geometry and selector are in place before the column is inserted; the rows follow in
  // FinishCreateSelf.
  SetTableGeometry(new LTableMonoGeometry(this, kRowWidth, kRowHeight));
  SetTableSelector(new LTableSingleSelector(this));
  InsertCols(1, 0, nullptr, 0, false);
  if (LCommander* super = GetSuperCommander()) super->SetLatentSub(this);
}

COutlineTable::~COutlineTable() = default;

CDirectoryItem* COutlineTable::ItemAt(TableIndexT row) const {
  return dynamic_cast<CDirectoryItem*>(FindItemForRow(row));
}

void COutlineTable::FinishCreateSelf() {
  LOutlineTable::FinishCreateSelf();
  const std::string key = FileDescriptor::kPreparedEffectsKey;
  Str255 path;
  FileDescriptor::GetMediaPath(&key, path);
  FileDescriptor library(path);
  if (!library.Exists()) {
    DoPostAlert(kAlertLibraryMissing);
    throw LException(kLibraryMissingErr);
  }
  CDirectoryIterator walker(library, CDirectoryIterator::kFolders, CDirectoryIterator::kCannedEffectExtension,
                            CCannedEffect::kFileType, 0, CDirectoryIterator::kNoBlockChar);
  FileDescriptor folder;
  LOutlineItem* previous = nullptr;
  while (walker.Next(folder)) {
    CDirectoryItem* item = new (std::nothrow) CDirectoryItem(folder);
    // The nothrow form answers null when memory is refused, which is turned into an exception
    // here; rows inserted earlier stay with the table.
    if (item == nullptr) throw LException(FourCC("nilP"));
    try {
      InsertItem(item, nullptr, previous, true, true);
    } catch (...) {
      // An item that did not reach the table's rows is not the table's to
      // delete.
      if (mVisibleItems.FetchIndexOf(static_cast<LOutlineItem*>(item)) == LArray::index_Bad) delete item;
      throw;
    }
    // The next folder goes in after this one, so the rows keep the walker's order.
    previous = item;
  }
}

void COutlineTable::SelectFirstCell() {
  SelectCell(STableCell(1, 1));
  if (CDirectoryItem* item = ItemAt(1)) BroadcastMessage(kMsgCategoryChosen, item);
}

void COutlineTable::SelectFileDescriptor(const FileDescriptor& file) {
  std::string path;
  file.GetFullPathNameA(path);
  // The folder that holds the file: the part between the last two
  // backslashes; none when the path has fewer.
  std::string folderName;
  const size_t last = path.rfind('\\');
  // With the last backslash at 0, last - 1 would wrap round and the second search would cover the
  // whole path. For "C:\Lib\Fire\Spark.x" last is 11 and before is 6, so the four characters from
  // 7 give "Fire".
  if (last != std::string::npos && last > 0) {
    const size_t before = path.rfind('\\', last - 1);
    if (before != std::string::npos) folderName = path.substr(before + 1, last - before - 1);
  }
  Str255 fileName, categoryName;
  file.GetName(fileName);
  categoryName[0] = 0;
  // Passing the folder through GetName gives it the same form as the rows' names, which come from
  // GetName too, so the two can be compared.
  if (!folderName.empty()) FileDescriptor(folderName.c_str()).GetName(categoryName);

  const STableCell cell = GetCellFromName(categoryName);
  SelectCell(cell);
  if (CDirectoryItem* item = ItemAt(cell.row)) {
    // Stored before the broadcast, so a listener can already read from the item which effect to
    // select.
    item->SetSelectionName(fileName);
    BroadcastMessage(kMsgCategoryChosen, item);
  }
}

STableCell COutlineTable::GetCellFromName(ConstStringPtr name) {
  // The first row with an equal name wins, and a row without an item is passed over.
  for (TableIndexT row = 1; row <= mRows; ++row) {
    CDirectoryItem* item = ItemAt(row);
    if (item == nullptr) continue;
    Str255 itemName;
    item->GetItemName(itemName);
    if (ComparePStr(itemName, name)) return STableCell(row, 1);
  }
  DoPostAlert(kAlertEffectNotFound);
  return STableCell(1, 1);
}

void COutlineTable::ClickCell(const STableCell& cell, const SMouseDownEvent& event) {
  // Read before the row handles the click, which may move the selection. With row 1 selected, a
  // click on the name in row 3 compares (3, 1) with (1, 1) and is announced; another click there
  // finds them equal and announces nothing.
  const STableCell before = GetFirstSelectedCell();
  CDirectoryItem* item = ItemAt(cell.row);
  if (item != nullptr) item->ClickCell(cell, event);
  if (cell != before && item != nullptr && item->ClickInCell(cell, event)) {
    BroadcastMessage(kMsgCategoryChosen, item);
  }
}
