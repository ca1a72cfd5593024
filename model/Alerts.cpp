#include "Alerts.h"

#include <cstring>

#include "MacTypes.h"
#include "ResourceImp.h"
#include "UMessageBox.h"

namespace {
// Item `index` of a string list as a NUL-terminated string.
void GetCString(char* out, int16_t list, int16_t index) {
  Str255 s;
  GetIndString(s, list, index);
  std::memcpy(out, s + 1, s[0]);
  out[s[0]] = '\0';
}
}  // namespace

void DoPostAlert(int16_t n) {
  char text[256];
  char caption[256];
  GetCString(text, kAlertStringList, n);
  GetCString(caption, kAlertCaptionList, 1);
  if (caption[0] == '\0') std::strcpy(caption, "Velko Travine Error");
  if (text[0] == '\0') std::strcpy(text, "No resource string for this error");
  PlayBeep(MB_ICONEXCLAMATION);
  ShowMessageBox(UMainWindow::sWindow, text, caption, MB_OK | MB_ICONHAND);
}
