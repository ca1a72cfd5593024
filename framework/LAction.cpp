/*
 * Runs a subclass's redo and undo steps in turn, with mIsDone deciding which is allowed.
 */
#include "LAction.h"

#include "ResourceImp.h"

LAction::LAction(int16_t stringListID, int16_t stringIndex, bool alreadyDone)
    : mStringListID(stringListID), mStringIndex(stringIndex), mIsDone(alreadyDone) {}

LAction::~LAction() {}

void LAction::Redo() {
  if (CanRedo()) RedoSelf();
  // Reached only if RedoSelf didn't throw; otherwise the old state stands.
  mIsDone = true;
}

void LAction::Undo() {
  if (CanUndo()) UndoSelf();
  mIsDone = false;
}

void LAction::GetDescription(Str255 outRedoString, Str255 outUndoString) const {
  GetIndString(outRedoString, mStringListID, mStringIndex);
  // List 200, index 3: undo text is item 3 of list 201.
  GetIndString(outUndoString, int16_t(mStringListID + 1), mStringIndex);
}
