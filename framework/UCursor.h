// The mouse cursor, set from the executable's cursor resources.
#pragma once

#include <cstdint>

class UCursor {
 public:
  // 0 sets the standard arrow. Another ID sets the cursor resource of that
  // ID, loaded again on each call, or the arrow when there is none.
  static void SetTheCursor(int16_t cursorID);
  // Forgets the current cursor's ID without changing the cursor.
  static void InitTheCursor() { sCurrentID = 0; }
  static int16_t GetCurrentID() { return sCurrentID; }

  // The ID of the cursor last set; 0 for the arrow.
  static int16_t sCurrentID;
};
