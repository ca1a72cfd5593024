#include "Alerts.h"

#include <cstring>

#include "FileData.h"
#include "FileDescriptor.h"
#include "EditorHost.h"
#include "MacTypes.h"
#include "ResourceImp.h"
#include "SystemInfo.h"
#include "UMessageBox.h"
#include "XThreadValue.h"

namespace {
// Item `index` of a string list as a NUL-terminated string.
void GetCString(char* out, int16_t list, int16_t index) {
  Str255 s;
  GetIndString(s, list, index);
  std::memcpy(out, s + 1, s[0]);
  out[s[0]] = '\0';
}

// The captions of alerts and of questions where the caption list's is
// empty (as shipped): every box has the program's name in its title.
constexpr char kAlertFallbackCaption[] = "Velko Travine Error";
constexpr char kQuestionFallbackCaption[] = "Velko Travine";

// Item 1 of the caption list, or the fallback when it is empty.
void GetAlertCaption(char* out, const char* fallback) {
  GetCString(out, kAlertCaptionList, 1);
  if (out[0] == '\0') std::strcpy(out, fallback);
}

// The alerts the calling thread showed.
XThreadValue<int32_t> tAlertsShown{0};

// The beep and the box that every alert shows.
void ShowAlert(const char* text, const char* caption) {
  ++tAlertsShown;
  PlayBeep(MB_ICONEXCLAMATION);
  ShowMessageBox(UMainWindow::sWindow, text, caption, MB_OK | MB_ICONHAND);
}
}  // namespace

int16_t EatFileAlerts::sQuietFileAlerts = 0;

int32_t AlertsShownHere() { return tAlertsShown; }

void DoPostAlert(int16_t n) {
  char text[256];
  char caption[256];
  GetCString(text, kAlertStringList, n);
  GetAlertCaption(caption, kAlertFallbackCaption);
  if (text[0] == '\0') std::strcpy(text, "No resource string for this error");
  ShowAlert(text, caption);
}

void DoPostMemoryAlert() { DoPostAlert(kMemoryAlert); }

void DoPostFileAlert(int16_t n, ConstStringPtr fileName) {
  char text[256];
  char caption[256];
  GetCString(text, kAlertStringList, n);
  p2cstrcpy(caption, fileName);
  ShowAlert(text, caption);
}

void PostStringAlert(const char* text) {
  char caption[256];
  GetAlertCaption(caption, kAlertFallbackCaption);
  ShowAlert(text, caption);
}

unsigned char YesNoOrCancel(HWND owner, int16_t n, unsigned char& cancelled) {
  char question[256];
  char caption[256];
  GetCString(question, kQuestionList, n);
  GetAlertCaption(caption, kQuestionFallbackCaption);
  PlayBeep(MB_ICONQUESTION);
  int answer = ShowMessageBox(owner, question, caption, MB_YESNOCANCEL | MB_ICONQUESTION);
  cancelled = answer == IDCANCEL ? 1 : 0;
  return answer == IDYES ? 1 : 0;
}

unsigned char LoadFile(EditorHost* host, FileDescriptor& file, Handle& h) {
  FileData data(file, FileOpen::kReadType);
  if (data.GetFile() == FileOpen::kInvalidRefNum) {
    DoPostAlert(kCantOpenFileAlert);
    return 0;
  }
  if (data.Measure() == 0) {
    DoPostAlert(kCantReadFileAlert);
    return 0;
  }
  OSErr err = noErr;
  Handle content = data.GetContent(&err);
  if (content == nullptr) {
    if (err == memFullErr) {
      if (host != nullptr) host->PostMemoryAlert();
      else DoPostMemoryAlert();
    } else {
      DoPostAlert(kCantReadFileAlert);
    }
    return 0;
  }
  h = content;
  return 1;
}
