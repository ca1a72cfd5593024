// An undoable operation. A commander posts it up its chain (PostAction); at
// the top of the chain it is performed and deleted. Its description is a pair
// of string-list items: the redo text is item `index` of the list, the undo
// text the same item of the list after it.
#pragma once

#include <cstdint>

#include "MacTypes.h"

class LAction {
 public:
  LAction(int16_t stringListID, int16_t stringIndex, bool alreadyDone);
  virtual ~LAction();
  LAction(const LAction&) = delete;
  LAction& operator=(const LAction&) = delete;

  virtual void Finalize() {}
  // Redoes when it can; marks the action done in every case.
  virtual void Redo();
  // Undoes when it can; marks the action not done in every case.
  virtual void Undo();
  virtual bool IsPostable() const { return true; }
  virtual bool CanRedo() const { return !mIsDone; }
  virtual bool CanUndo() const { return mIsDone; }
  virtual void GetDescription(Str255 outRedoString, Str255 outUndoString) const;

  bool IsDone() const { return mIsDone; }
  int16_t GetStringListID() const { return mStringListID; }
  int16_t GetStringIndex() const { return mStringIndex; }

 protected:
  virtual void RedoSelf() = 0;
  virtual void UndoSelf() = 0;

  int16_t mStringListID;
  int16_t mStringIndex;
  bool mIsDone;
};
