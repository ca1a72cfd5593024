// Drag and drop: whether it is available, and the teardown of the drop
// areas' statics when set-up ends. Nothing in the program installs drag
// handlers or makes drop areas yet.
#pragma once

#include "DragImp.h"
#include "TArray.h"

class LDropArea {
 public:
  virtual ~LDropArea() = default;

  // Initialises OLE for the thread on the first call; every call answers
  // whether that succeeded.
  static bool DragAndDropIsPresent();
  // Removes the installed drag handlers from the drag service and forgets
  // them, deletes the list of drop areas and clears the current one.
  static void RemoveHandlers();

  static DragTrackingHandler sDragTrackingHandler;
  static DragReceiveHandler sDragReceiveHandler;
  static TArray<LDropArea*>* sDropAreaList;
  static LDropArea* sCurrentDropArea;

 private:
  static bool sDragAndDropChecked;
  static bool sDragAndDropPresent;
};
