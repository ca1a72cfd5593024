#include "CInstantVelkoApp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "Alerts.h"
#include "CBrowserAttachments.h"
#include "CBrowserWindow.h"
#include "CCannedEffect.h"
#include "CEffectTable.h"
#include "CFlatButtonImps.h"
#include "CInstantPlayer.h"
#include "COutlineTable.h"
#include "CPicturePreview.h"
#include "CScrollBarImp.h"
#include "CTravineCheckBoxImp.h"
#include "CTravinePushButton.h"
#include "CTravineScrollerView.h"
#include "DrawingAttachments.h"
#include "EditorHost.h"
#include "EffectContext.h"
#include "FileDescriptor.h"
#include "LCheckBox.h"
#include "LDropArea.h"
#include "LException.h"
#include "LGADialog.h"
#include "LGroupBox.h"
#include "LOutlineTable.h"
#include "LPicture.h"
#include "LPopupButton.h"
#include "LPushButton.h"
#include "LScrollBar.h"
#include "LScrollerView.h"
#include "LSeparatorLine.h"
#include "LStaticText.h"
#include "LTableView.h"
#include "LWindow.h"
#include "MemoryMgr.h"
#include "RenderTree.h"
#include "WindowsImp.h"
#include "ResourceImp.h"
#include "SelectFileDlg.h"
#include "StAboutBoxDialogHandler.h"
#include "UCursor.h"
#include "UDrawingState.h"
#include "UMessageBox.h"
#include "URegistrar.h"
#include "UWindowManager.h"
#include "XCallLock.h"
#include "XPort.h"
#include "XThreadActivity.h"

CInstantVelkoApp::HelpCaller CInstantVelkoApp::sWinHelp = &WinHelpA;
CInstantVelkoApp::FolderReader CInstantVelkoApp::sGetCurrentDirectory = &GetCurrentDirectoryA;

namespace {
constexpr char kHelpFileName[] = "travine.hlp";
constexpr UINT kHelpFinder = 0x000B;  // HELP_FINDER
constexpr UINT kHelpQuit = 0x0002;    // HELP_QUIT
constexpr char kHelpCaption[] = "Velko Travine Help";

LWindow* NoWindowCreator(HWND) { return nullptr; }

// Where a browser that could not be made is told from (PostAPIErrorMessage).
constexpr int kNotOpenedSite = 1;

// What had been told when the set-up began: the alerts of the host and
// those of the thread (the browser's own, shown without the host).
struct StToldBefore {
  const Host* host;
  int32_t byHost, here;
  explicit StToldBefore(const Host* inHost)
      : host(inHost), byHost(inHost != nullptr ? inHost->AlertsShown() : 0), here(AlertsShownHere()) {}
  bool SomethingTold() const {
    return (host != nullptr && host->AlertsShown() != byHost) || AlertsShownHere() != here;
  }
};

// Called from a handler of the failure that kept the browser from being
// made (its player, the application, the window, its panes or resources):
// the user is told once. Memory refused (the allocator's or the memory
// manager's) is the memory alert; anything else, the system refusing the
// window above all, is the error box with the system's last error. Nothing
// more is shown when an alert was shown since the set-up began: it told of
// this failure.
void TellNotOpened(const StToldBefore& before, DWORD lastError) {
  if (before.host == nullptr || before.SomethingTold()) return;
  bool memory = MemError() == memFullErr;
  uint32_t code = uint32_t(err_AssertFailed);
  try {
    throw;
  } catch (const std::bad_alloc&) {
    memory = true;
  } catch (const LException& e) {
    memory = memory || e.GetErrorCode() == memFullErr;
    code = uint32_t(e.GetErrorCode());
  } catch (...) {
  }
  if (memory) {
    before.host->PostMemoryAlert();
  } else if (lastError != 0) {
    PostAPIErrorMessage(lastError, "CInstantVelkoApp", kNotOpenedSite);
  } else {
    PostAPIErrorMessage(code, "CInstantVelkoApp", kNotOpenedSite, false);
  }
}

// Memory refused while the browser handled something: the memory alert,
// unless an alert was shown since `before` (it told of this refusal).
void TellMemoryRefused(const StToldBefore& before) {
  if (before.host != nullptr && !before.SomethingTold()) before.host->PostMemoryAlert();
}

// The classes the browser's resources may name, in the order they are
// registered ('pict' and 'chbx' twice, as the resources of old did).
void RegisterBrowserClasses() {
  TRegistrar<LPane>::Register(FourCC("pane"));
  TRegistrar<LView>::Register(FourCC("view"));
  TRegistrar<LWindow>::Register(FourCC("wind"));
  TRegistrar<LGADialog>::Register(LGADialog::kClassID);
  TRegistrar<LColorEraseAttachment>::Register(FourCC("cers"));
  TRegistrar<LPicture>::Register(LPicture::kClassID);
  TRegistrar<LTableView>::Register(FourCC("tabv"));
  TRegistrar<LGroupBox>::Register(LGroupBox::kClassID);
  TRegistrar<LOutlineTable>::Register(FourCC("otab"));
  TRegistrar<LCheckBox>::Register(LCheckBox::kClassID);
  TRegistrar<LBorderAttachment>::Register(FourCC("brda"));
  TRegistrar<LScrollerView>::Register(FourCC("sclv"));
  TRegistrar<LScrollBar>::Register(FourCC("sbar"));
  TRegistrar<CScrollBarImp>::Register(LScrollBar::kStandardLookID);
  TRegistrar<LPicture>::Register(LPicture::kClassID);
  TRegistrar<LCheckBox>::Register(LCheckBox::kClassID);
  TRegistrar<CTravineCheckBoxImp>::Register(LCheckBox::kStandardLookID);
  TRegistrar<LPopupButton>::Register(LPopupButton::kClassID);
  TRegistrar<CPopupButtonImp>::Register(LPopupButton::kStandardLookID);
  TRegistrar<LPushButton>::Register(LPushButton::kClassID);
  TRegistrar<CPushButtonImp>::Register(LPushButton::kStandardLookID);
  TRegistrar<LSeparatorLine>::Register(LSeparatorLine::kClassID);
  TRegistrar<LGASeparatorImp>::Register(LSeparatorLine::kStandardLookID);
  TRegistrar<LStaticText>::Register(LStaticText::kClassID);
  TRegistrar<LGAStaticTextImp>::Register(LStaticText::kStandardLookID);
  TRegistrar<CHelpAttach>::Register(CHelpAttach::kClassID);
  TRegistrar<COutlineTable>::Register(COutlineTable::kClassID);
  TRegistrar<CEffectTable>::Register(CEffectTable::kClassID);
  TRegistrar<CEffectInfoPane>::Register(CEffectInfoPane::kClassID);
  TRegistrar<CPicturePreview>::Register(CPicturePreview::kClassID);
  TRegistrar<CTravineScrollerView>::Register(FourCC("Fscl"));
  TRegistrar<CTravinePushButton>::Register(CTravinePushButton::kClassID);
  TRegistrar<CBrowserWindow>::Register(CBrowserWindow::kClassID);
}
}  // namespace

// ---------------------------------------------------------------------------
// The set-up call

int16_t NewDoSetup(RenderTree* tree) {
  int16_t result = 1;
  // The application makes the host's window (or its browser) the owner of
  // the thread's boxes; when it ends, the thread's owner is what it was.
  const HWND owner = LApplication::sWindow;
  bool quit = false;
  int quitCode = 0;
  UQDGlobals::sQDGlobals = &qd;
  SelectFileDlg::InstallSaveDialog();
  const StToldBefore told(tree != nullptr ? tree->GetHost() : nullptr);
  try {
    CInstantPlayer player(tree);
    player.StopIdling();
    CInstantVelkoApp app(tree, player);
    try {
      app.Run();
      result = app.GetEditorHost()->GetEditResult();
    } catch (int32_t code) {
      result = int16_t(code);
    } catch (long code) {
      result = int16_t(code);
    } catch (...) {
      result = -1;
    }
    quit = app.QuitTaken();
    quitCode = app.QuitCode();
  } catch (...) {
    // The player or the application could not be made: the result stays as
    // it was, and the user is told.
    TellNotOpened(told, GetLastError());
  }
  URegistrar::DisposeClassTable();
  LDropArea::RemoveHandlers();
  LPeriodical::DeleteIdlerAndRepeaterQueues();
  LApplication::sWindow = owner;
  // A quit the browser's loop took was meant for the loop under it, the
  // host's: it is posted again now that the browser has ended, as the
  // system's own modal loops do.
  if (quit) PostQuitMessage(quitCode);
  return result;
}

int16_t RunSetupBrowser(RenderTree& tree) { return NewDoSetup(&tree); }

void ForgetEndedSetUp() {
  // The preview's frames are freed: they are most of what the ended run
  // held, and reached through its pane on the heap. The rest is left: the
  // application, the player and the editor host with its render tree lived
  // on the ended thread's stack, and what they own is reached only through
  // it; the browser window and its panes may have been in the middle of a
  // change when the thread stopped, and deleting them would call on windows
  // the system destroyed with the thread.
  CPicturePreview::DisposeAnEndedRunsCache();
  // The framework's statics. No harm through the browser has been seen
  // without this: the next run's application, window and target take their
  // places as they are made, and the ended run's periodicals, given time
  // meanwhile, found nothing to do in every case tried (its preview ran, its
  // panes are not seen). The framework's own tests hold what it forgets.
  LApplication::ForgetAnEndedRun();
  // Pointers into the ended run, no longer kept: the next player takes the
  // one player's place before any pane that asks for it is made, and the
  // help pane is only compared, with balloons on, which they never are
  // here. Neither is read before the next run sets it.
  CPlayer::sPlayer = nullptr;
  CHelpAttach::sHelpPane = nullptr;
}

// ---------------------------------------------------------------------------
// The application

CInstantVelkoApp::CInstantVelkoApp(RenderTree* tree, CInstantPlayer& player)
    : LApplication(), LListener(), LPeriodical(), RenderTreeDependent(tree), mPlayer(player), mBrowser(nullptr),
      mMouseTracker(), mHelpOwner(nullptr), mHelpAsked(false), mStartFolder{0} {
  RegisterBrowserClasses();
  UWindowManager::RegisterWindow(kLWindowClassName, &NoWindowCreator);
  // A folder that does not fit is neither stored nor restored.
  DWORD length = sGetCurrentDirectory(DWORD(kStartFolderSize), mStartFolder);
  if (length == 0 || length >= kStartFolderSize) mStartFolder[0] = 0;
}

CInstantVelkoApp::~CInstantVelkoApp() {
  if (mHelpAsked) {
    // The viewer help started is no longer needed by the program.
    char path[_MAX_PATH + 16];
    HelpFilePath(path, sizeof path);
    StCallUnlocked unlocked;
    sWinHelp(mHelpOwner, path, kHelpQuit, 0);
  }
  CBrowserWindow* browser = mBrowser;
  mBrowser = nullptr;
  delete browser;
  if (mStartFolder[0] != 0) SetCurrentDirectoryA(mStartFolder);
}

void CInstantVelkoApp::Initialize() {
  LApplication::Initialize();
  // The attachment is the application's once it is in its list.
  std::unique_ptr<CUpdateHostAttachment> update(new CUpdateHostAttachment(GetEditorHost()));
  AddAttachment(update.get(), nullptr, true);
  update.release();
}

void CInstantVelkoApp::Run() {
  const StToldBefore told(GetHost());
  try {
    // A host's window that is no longer a window (destroyed, or a handle
    // that never was one) owns nothing: the browser opens with no owner
    // rather than not at all.
    const HWND parent = GetEditorHost()->Parent();
    sWindow = parent != nullptr && IsWindow(parent) ? parent : nullptr;
    Initialize();
    ForceTargetSwitch(this);
    UCursor::InitTheCursor();
    mState = programState_ProcessingEvents;
    FileDescriptor file;
    if (GetContext()->GetFileDescriptor(file)) {
      ObeyCommand(kCmdOpenFile, &file);
    } else {
      ObeyCommand(kCmdOpenDefault, nullptr);
    }
    mMouseTracker.StartIdling();
    mPlayer.StartIdling();
    StartIdling();
  } catch (...) {
    // No browser: the set-up ends, the host's window given back before the
    // user is told why.
    const DWORD lastError = GetLastError();
    mState = programState_Quitting;
    GetEditorHost()->ExitModal();
    TellNotOpened(told, lastError);
  }

  while (mState != programState_Quitting) {
    // A handler that ran out of memory and told nobody: the user gets the
    // memory alert, once (a handler that showed it already told of it).
    const StToldBefore told(GetHost());
    try {
      ProcessNextEvent();
    } catch (const std::bad_alloc&) {
      TellMemoryRefused(told);
    } catch (const LException& e) {
      if (e.GetErrorCode() == memFullErr) TellMemoryRefused(told);
    } catch (int32_t code) {
      CatchExceptionCode(code);
    } catch (...) {
    }
  }
  // Whatever ended the loop (a quit posted to the thread asks the host
  // nothing), the host's window is enabled again while the browser, which it
  // owns, is still there to give it the activation back.
  GetEditorHost()->ExitModal();
}

void CInstantVelkoApp::OpenBrowser(CommandT command, const FileDescriptor* file) {
  LWindow* window = LWindow::CreateLWindow(CBrowserWindow::kPPobID, this);
  auto* browser = dynamic_cast<CBrowserWindow*>(window);
  if (browser == nullptr) {
    delete window;
    throw LException(err_NilPointer);
  }
  delete mBrowser;
  mBrowser = browser;
  if (sWindow == nullptr) sWindow = browser->GetWindowPtr();
  auto* table = dynamic_cast<CEffectTable*>(browser->FindPaneByID(CEffectTable::kClassID));
  if (table == nullptr) throw LException(err_NilPointer);
  table->AddListener(this);
  browser->SetRenderTree(GetRenderTree());
  browser->AddListener(this);
  if (command == kCmdOpenFile && file != nullptr) {
    browser->SelectFileDescriptor(*file);
  } else {
    browser->SelectDefaultEffect();
  }
  // The browser takes the keyboard as it is shown.
  DateTheThreadsLastMessage();
  browser->Show();
  if (command == kCmdOpenFile && file != nullptr) EditorHost::sHostNeedsUpdate = false;
}

bool CInstantVelkoApp::ObeyCommand(CommandT command, void* parameter) {
  switch (command) {
    case kCmdOpenDefault:
      OpenBrowser(kCmdOpenDefault, nullptr);
      return true;
    case kCmdOpenFile:
      OpenBrowser(parameter != nullptr ? kCmdOpenFile : kCmdOpenDefault,
                  static_cast<const FileDescriptor*>(parameter));
      return true;
    case kCmdHelp:
      return ShowHelp() != FALSE;
    default:
      return LApplication::ObeyCommand(command, parameter);
  }
}

void CInstantVelkoApp::FindCommandStatus(CommandT command, bool& enabled, bool& usesMark, uint16_t& mark,
                                         unsigned char* name) {
  if (command == kCmdOpenDefault) {
    enabled = true;
    return;
  }
  LApplication::FindCommandStatus(command, enabled, usesMark, mark, name);
}

void CInstantVelkoApp::HelpFilePath(char* out, size_t size) {
  char module[1024] = {0};
  GetModuleFileNameA(GetApplicationInstance(), module, sizeof module);
  module[sizeof module - 1] = 0;
  char drive[_MAX_DRIVE] = {0}, folder[_MAX_DIR] = {0};
  _splitpath(module, drive, folder, nullptr, nullptr);
  std::snprintf(out, size, "%s%s%s", drive, folder, kHelpFileName);
}

BOOL CInstantVelkoApp::ShowHelp() {
  if (sWindow == nullptr && mBrowser != nullptr) sWindow = mBrowser->GetWindowPtr();
  char path[_MAX_PATH + 16];
  HelpFilePath(path, sizeof path);
  // Without its file the viewer would only ask about it in boxes of its own,
  // another program's, that this thread (and a host's window of it) would
  // wait on: the user is told here, by the browser, and no viewer starts.
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    char text[sizeof path + 64];
    std::snprintf(text, sizeof text, "The help file could not be found:\n%s", path);
    ShowMessageBox(mBrowser != nullptr ? mBrowser->GetWindowPtr() : sWindow, text, kHelpCaption,
                   MB_OK | MB_ICONINFORMATION);
    return FALSE;
  }
  mHelpOwner = sWindow;
  mHelpAsked = true;
  // Help is another program, told through messages to the owner's thread.
  StCallUnlocked unlocked;
  return sWinHelp(sWindow, path, kHelpFinder, 0);
}

void CInstantVelkoApp::ListenToMessage(int32_t message, void* parameter) {
  switch (message) {
    case CBrowserWindow::kMsgEffectChosen: {
      mPlayer.StopPreviewToRam();
      auto* effect = static_cast<CCannedEffect*>(parameter);
      if (effect != nullptr && GetContext()->LoadFile(effect->GetFile())) GetHost()->SetPart(0, false);
      return;
    }
    case CBrowserWindow::kMsgQuality:
      mPlayer.StopPreviewToRam();
      return;
    case CBrowserWindow::kMsgApply:
      mPlayer.StopPreviewToRam();
      if (GetEditorHost()->CanApply(GetContext(), sWindow)) SendAEQuit();
      return;
    case CBrowserWindow::kMsgCancel:
      mPlayer.StopPreviewToRam();
      if (GetEditorHost()->CanCancel(GetContext(), sWindow)) SendAEQuit();
      return;
    default:
      return;
  }
}

void CInstantVelkoApp::SpendTime(const MSG&) {
  if (mPlayer.IsPreviewing()) return;
  CPicturePreview* preview = mBrowser == nullptr ? nullptr
                                                 : dynamic_cast<CPicturePreview*>(
                                                       mBrowser->FindPaneByID(CPicturePreview::kClassID));
  if (preview == nullptr) throw LException(err_NilPointer);
  preview->PreviewToRam();
}

uint32_t CInstantVelkoApp::MillisecondsToNextTime() const {
  return mPlayer.IsPreviewing() ? kNotUntilAMessage : kAtLoopPace;
}

bool CInstantVelkoApp::HandleKeyPress(const XEventRecord& event) {
  switch (int8_t(event.wParam & 0xFF)) {
    case VK_SPACE:
      mPlayer.PauseResume();
      break;
    case VK_LEFT:
      mPlayer.PrevFrame();
      break;
    case VK_RIGHT:
      mPlayer.NextFrame();
      break;
    case int8_t(VK_F1):
      ObeyCommand(kCmdHelp, nullptr);
      break;
    default:
      break;
  }
  return true;
}

void CInstantVelkoApp::EventKeyUp(const XEventRecord& event) {
  switch (int8_t(event.wParam & 0xFF)) {
    case VK_ESCAPE:
      ListenToMessage(CBrowserWindow::kMsgCancel, nullptr);
      break;
    case VK_RETURN:
    case VK_EXECUTE:
      ListenToMessage(CBrowserWindow::kMsgApply, nullptr);
      break;
    default:
      break;
  }
}

void CInstantVelkoApp::ShowAboutBox() {
  StAboutBoxDialogHandler handler(StAboutBoxDialogHandler::kPPobID, this);
  handler.GetDialog()->Show();
  while (handler.DoDialog() == 0) {
  }
}

void CInstantVelkoApp::DoQuit(int32_t saveOption) {
  mPlayer.StopPreviewToRam();
  mPlayer.StopIdling();
  LApplication::DoQuit(saveOption);
}
