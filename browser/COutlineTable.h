// The category list of the browser window: one row for each sub-folder of
// the library of prepared effects, whose folder is the default value of the
// key "Velko.Travine\DefaultMediaPath" under HKEY_CLASSES_ROOT. Choosing a
// row broadcasts 'Fclc' with the row's CDirectoryItem; the effect table then
// shows that folder's effects. The list has no hierarchy: rows never expand.
//
// Each row also keeps, while set-up runs, what the browser remembers of its
// category: the table cell chosen last and the name of an effect to select.
#pragma once

#include <cstdint>

#include "FileDescriptor.h"
#include "LBroadcaster.h"
#include "LCommander.h"
#include "LOutlineItem.h"
#include "LOutlineTable.h"

class LStream;

// One row: a category folder.
class CDirectoryItem : public LOutlineItem {
 public:
  // A copy of the folder; not expandable; remembered cell (1, 1); no
  // selection name; sub-item indent 10.
  explicit CDirectoryItem(const FileDescriptor& folder);
  ~CDirectoryItem() override;

  // The folder's name without its parent folders and extension: the row's
  // text.
  void GetItemName(unsigned char* outName) const;
  FileDescriptor GetFileDescription() const { return mFolder; }
  // The name of the effect to select in this category; empty for none.
  void GetSelectionName(unsigned char* outName) const;
  void SetSelectionName(ConstStringPtr name);
  // The table cell chosen last in this category ((1, 1) at first).
  STableCell GetRememberedCell() const { return mRememberedCell; }
  void SetRememberedCell(const STableCell& cell) { mRememberedCell = cell; }

  bool CanExpand() const override { return mExpandable; }
  // Never reached (no row expands): throws -4.
  void ExpandSelf() override;
  // The name, plain, truncated, shown selected; no icon.
  void GetDrawContentsSelf(const STableCell& cell, SOutlineDrawContents& ioContents) override;
  // As an outline row, but the selection is a grey-blue bar under the name
  // (a frame of it when the list is inactive), never inverted.
  void DrawCell(const STableCell& cell, const Rect& localCellRect) override;
  // A click on the name selects the row alone (Shift adds nothing); Shift
  // on the selected row's name unselects it. No dragging.
  void TrackContentClick(const STableCell& cell, const SMouseDownEvent& event, const SOutlineDrawContents& contents,
                         bool hitText) override;
  // Whether the click lies in the cell right of the row's indent.
  bool ClickInCell(const STableCell& cell, const SMouseDownEvent& event);

 private:
  FileDescriptor mFolder;
  bool mExpandable;
  STableCell mRememberedCell;
  Str255 mSelectionName;
};

class COutlineTable : public LOutlineTable, public LCommander, public LBroadcaster {
 public:
  static constexpr ClassIDT kClassID = FourCC("Cout");
  // Broadcast with the chosen CDirectoryItem.
  static constexpr int32_t kMsgCategoryChosen = FourCC("Fclc");

  // The outline table's record; a commander under the default commander;
  // rows of 138 x 16, single selection, one column. It becomes its window's
  // latent sub-commander.
  explicit COutlineTable(LStream* stream);
  ~COutlineTable() override;

  // Selects the category of the folder that holds the settings file and
  // names the file's effect for selection in it; broadcasts 'Fclc'. A folder
  // that is no category posts alert 24 and selects row 1.
  virtual void SelectFileDescriptor(const FileDescriptor& file);
  // Selects row 1 and broadcasts 'Fclc' with it; nothing on an empty list.
  void SelectFirstCell();
  // The row whose category has the name (case counts), as (row, 1); alert
  // 24 and (1, 1) when there is none.
  STableCell GetCellFromName(ConstStringPtr name);

  // The row handles the click; a click inside another row's cell announces
  // that row.
  void ClickCell(const STableCell& cell, const SMouseDownEvent& event) override;
  // A click on no row, or beside a name, keeps the selection.
  void TrackEmptyClick(const STableCell& cell, const SMouseDownEvent& event,
                       const SOutlineDrawContents& contents) override {}

 protected:
  // Fills the list from the library folder: alert 22 and -36 when it is
  // missing.
  void FinishCreateSelf() override;

 private:
  CDirectoryItem* ItemAt(TableIndexT row) const;
};
