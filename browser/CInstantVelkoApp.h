// The set-up application: the browser of one set-up call. NewDoSetup builds
// the browser's player and the application on its own stack, runs the
// application's loop until the user applies or cancels, tears the
// framework's process statics down again and answers the editor host's edit
// result. The application registers the browser's classes, opens the browser
// window, loads each effect the user chooses into the call's context, keeps
// the preview previewing while the player is idle, obeys the about and help
// commands and the browser's keys, and asks the editor host whether set-up
// may end.
#pragma once

#include <cstdint>

#include <windows.h>

#include "LApplication.h"
#include "LBroadcaster.h"
#include "LMouseTracker.h"
#include "LPeriodical.h"
#include "RenderTreeDependent.h"

class CBrowserWindow;
class CInstantPlayer;
class FileDescriptor;
class RenderTree;

// The set-up call (EditorHost::sDoSetup): 1 unless the editor host's edit
// result says otherwise; a long thrown inside the loop's start gives its
// value, any other exception -1. A browser that cannot be made (its player,
// the application, the window, its panes) answers 1, the user told once: the
// memory alert for memory refused, else the error box with the system's last
// error, and nothing more when an alert was shown for it already.
int16_t NewDoSetup(RenderTree* tree);
// The same, in the form the editor host calls.
int16_t RunSetupBrowser(RenderTree& tree);
// Forgets what a set-up whose thread was ended with its browser open left in
// the process's state (EditorHost::sForgetEndedSetUp): the framework's
// (LApplication::ForgetAnEndedRun) and the browser's own, touching none of
// its objects.
void ForgetEndedSetUp();

class CInstantVelkoApp : public LApplication, public LListener, public LPeriodical, public RenderTreeDependent {
 public:
  // Commands that open the browser: on its first category, or on a file.
  static constexpr CommandT kCmdOpenDefault = 2, kCmdOpenFile = 3;
  // The size of the start folder, terminator included.
  static constexpr size_t kStartFolderSize = 1024;

  // Registers the browser's classes and the framework's window class and
  // stores the current directory. A null tree throws 'nilP'.
  CInstantVelkoApp(RenderTree* tree, CInstantPlayer& player);
  // Deletes the browser window and makes the start folder current again.
  ~CInstantVelkoApp() override;

  // Start-up (host window, browser window, idling), then the loop until
  // quitting; an exception while handling one event never ends it, and one
  // of memory refused that nothing told of shows the memory alert. A
  // start-up that fails ends the set-up at once (told as NewDoSetup says).
  // The host's window is enabled again however the loop ended.
  void Run() override;
  bool ObeyCommand(CommandT command, void* parameter) override;
  void FindCommandStatus(CommandT command, bool& enabled, bool& usesMark, uint16_t& mark,
                         unsigned char* name) override;
  void ListenToMessage(int32_t message, void* parameter) override;
  // Idle: starts a preview of the preview pane whenever the player is idle.
  void SpendTime(const MSG& message) override;
  // At the loop's pace while the player is idle; else not until a message.
  uint32_t MillisecondsToNextTime() const override;
  // The preview its idle time starts handles the thread's messages between
  // its frames: none starts while a box's loop runs, whose messages it would
  // take (the next starts once the box is answered).
  bool RunsItsOwnLoop() const override { return true; }
  // Every key is taken: Space pauses or resumes, Left and Right step, F1 is
  // help.
  bool HandleKeyPress(const XEventRecord& event) override;
  // Released Escape cancels; released Return (or Execute) applies. The
  // browser window passes on only the release of a press it took
  // (CBrowserWindow::DispatchEvent).
  void EventKeyUp(const XEventRecord& event) override;
  void ShowAboutBox() override;
  void DoQuit(int32_t saveOption) override;
  void Initialize() override;
  void StartUp() override {}

  CBrowserWindow* GetBrowserWindow() const { return mBrowser; }
  CInstantPlayer& GetPlayer() const { return mPlayer; }
  // The current directory at construction; empty when it did not fit.
  const char* GetStartFolder() const { return mStartFolder; }

  // The help file beside the module: its drive and folder + "travine.hlp".
  static void HelpFilePath(char* out, size_t size);
  // How help is shown (WinHelpA; tests put a recorder here): asked to show
  // the file when it is there (else the user is told so in the program's own
  // box), and told to close as the application ends when it was asked.
  typedef BOOL(WINAPI* HelpCaller)(HWND, LPCSTR, UINT, ULONG_PTR);
  static HelpCaller sWinHelp;
  // How the start folder is read (GetCurrentDirectoryA; tests put a reader
  // of folders longer than this system makes here).
  typedef DWORD(WINAPI* FolderReader)(DWORD, LPSTR);
  static FolderReader sGetCurrentDirectory;

 private:
  void OpenBrowser(CommandT command, const FileDescriptor* file);
  BOOL ShowHelp();

  CInstantPlayer& mPlayer;
  CBrowserWindow* mBrowser;
  LMouseTracker mMouseTracker;
  HWND mHelpOwner;  // the window help was asked for
  bool mHelpAsked;
  char mStartFolder[kStartFolderSize];
};
