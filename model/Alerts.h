// Numbered alerts: message boxes whose texts are items of the executable's
// alert list (STR# 420), titled by item 1 of STR# 424. Model objects post
// them through their host, which decides whether they are shown. Also the
// questions of STR# 422 and the loading of a whole file.
#pragma once

#include <cstdint>

#include "AlertNumbers.h"
#include "MacTypes.h"

class EditorHost;
class FileDescriptor;

// File alerts posted through the editor host are held back while the count
// is above 0.
struct EatFileAlerts {
  static int16_t sQuietFileAlerts;
};

// Shows alert n with a warning beep. An empty caption becomes "Velko Travine
// Error", an empty text "No resource string for this error".
void DoPostAlert(int16_t n);

// How many alerts the calling thread has shown (or handed to the program's
// lock to show): a failure path that must tell once looks at it before and
// after, as at the host's count (Host::AlertsShown).
int32_t AlertsShownHere();

// Alert 3, the memory alert.
void DoPostMemoryAlert();
// Alert n titled with the file name (no fallbacks).
void DoPostFileAlert(int16_t n, ConstStringPtr fileName);
// The text as an alert, titled by item 1 of STR# 424, or "Velko Travine
// Error" when that is empty (as DoPostAlert).
void PostStringAlert(const char* text);
// Asks question n of STR# 422 with yes, no and cancel, titled by item 1 of
// STR# 424, or "Velko Travine" when that is empty: answers 1 for yes;
// cancelled tells whether the user cancelled.
unsigned char YesNoOrCancel(HWND owner, int16_t n, unsigned char& cancelled);

// Reads the whole file into a new handle that the caller owns: answers 1 and
// sets h, or answers 0, leaves h as it was and shows why: alert 1 when the
// file does not open, alert 16 when it is empty or does not read whole, the
// editor host's memory alert when there is no memory for it.
unsigned char LoadFile(EditorHost* host, FileDescriptor& file, Handle& h);
