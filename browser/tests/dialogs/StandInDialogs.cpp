// The file dialogs' functions of the browser tests' own: a library that a
// test hands the file dialogs (SelectFileDlg::SetLibraryLoader) in place of
// the system's, whose dialogs answer at once as the test set them, with the
// failure the test chose as the library's account of the last dialog. The
// library exports them under the system's names (StandInDialogs.def).
#include <windows.h>

#include <commdlg.h>

#include <cstring>

namespace {

BOOL gChosen = FALSE;
DWORD gFailure = 0;
char gFileName[MAX_PATH] = {};
LONG gDialogs = 0;

BOOL Answer(LPOPENFILENAMEA record) {
  InterlockedIncrement(&gDialogs);
  if (!gChosen) return FALSE;
  lstrcpynA(record->lpstrFile, gFileName, int(record->nMaxFile));
  const char* slash = std::strrchr(record->lpstrFile, '\\');
  record->nFileOffset = WORD(slash != nullptr ? slash - record->lpstrFile + 1 : 0);
  return TRUE;
}

}  // namespace

extern "C" {

// What the next dialogs answer: the path chosen (with TRUE), or FALSE with
// `failure` as the library's account of it (0: the user cancelled).
void SetStandInAnswer(BOOL chosen, DWORD failure, const char* path) {
  gChosen = chosen;
  gFailure = failure;
  lstrcpynA(gFileName, path != nullptr ? path : "", MAX_PATH);
}

// The dialogs run so far.
LONG StandInDialogsRun() { return gDialogs; }

BOOL WINAPI StandInOpen(LPOPENFILENAMEA record) { return Answer(record); }
BOOL WINAPI StandInSave(LPOPENFILENAMEA record) { return Answer(record); }
DWORD WINAPI StandInFailure() { return gChosen ? 0 : gFailure; }
}
