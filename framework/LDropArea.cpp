/*
 * Initialises OLE once and remembers the outcome, and tears down the shared drag statics: handlers
 * are unregistered before their pointers are cleared, so a repeated teardown finds nulls and does
 * nothing.
 */
#include "LDropArea.h"

#include <ole2.h>

DragTrackingHandler LDropArea::sDragTrackingHandler = nullptr;
DragReceiveHandler LDropArea::sDragReceiveHandler = nullptr;
TArray<LDropArea*>* LDropArea::sDropAreaList = nullptr;
LDropArea* LDropArea::sCurrentDropArea = nullptr;
bool LDropArea::sDragAndDropChecked = false;
bool LDropArea::sDragAndDropPresent = false;

bool LDropArea::DragAndDropIsPresent() {
  if (!sDragAndDropChecked) {
    sDragAndDropChecked = true;
    // Zero and positive results both count as success, including S_FALSE for a thread that is
    // already initialised.
    sDragAndDropPresent = OleInitialize(nullptr) >= 0;
  }
  return sDragAndDropPresent;
}

void LDropArea::RemoveHandlers() {
  if (sDragTrackingHandler != nullptr) {
    RemoveTrackingHandler(sDragTrackingHandler, nullptr);
    sDragTrackingHandler = nullptr;
  }
  if (sDragReceiveHandler != nullptr) {
    RemoveReceiveHandler(sDragReceiveHandler, nullptr);
    sDragReceiveHandler = nullptr;
  }
  delete sDropAreaList;
  sDropAreaList = nullptr;
  sCurrentDropArea = nullptr;
}
