/*
 * Loads and sets a cursor by resource ID, recording 0 whenever the arrow stands in.
 */
#include "UCursor.h"

#include <windows.h>

#include "ResourceImp.h"

int16_t UCursor::sCurrentID = 0;

void UCursor::SetTheCursor(int16_t cursorID) {
  HCURSOR cursor = nullptr;
  // The cast keeps a negative ID within 16 bits.
  if (cursorID != 0) cursor = LoadCursorA(GetResourceInstance(), MAKEINTRESOURCEA(uint16_t(cursorID)));
  if (cursor == nullptr) {
    SetCursor(LoadCursorA(nullptr, IDC_ARROW));
    sCurrentID = 0;
    return;
  }
  SetCursor(cursor);
  sCurrentID = cursorID;
}
