/*
 * Sits between the browser's panes and the application: it links them as broadcasters and
 * listeners, then turns what they send into captions, preferences and messages of its own.
 * SetRenderTree makes the links, so it belongs before the first selection. A chosen category comes
 * from the list, is captioned here and sent on to the effect table, whose chosen effect comes back
 * to the same ListenToMessage. Key releases are let through or dropped by the presses noted in
 * mKeysPressed.
 */
#include "CBrowserWindow.h"

#include <algorithm>
#include <cstring>

#include "CCannedEffect.h"
#include "CEffectTable.h"
#include "COutlineTable.h"
#include "CPicturePreview.h"
#include "EditorHost.h"
#include "LCheckBox.h"
#include "LException.h"
#include "LStaticText.h"
#include "Regions.h"
#include "RenderTree.h"
#include "ResourceImp.h"
#include "UReanimator.h"
#include "UserPrefs.h"

namespace {
// The pane of that ID as the class, else 'nilP'.
template <class T>
T& PaneAs(LView& view, PaneIDT id) {
  T* pane = dynamic_cast<T*>(view.FindPaneByID(id));
  if (pane == nullptr) throw LException(err_NilPointer);
  return *pane;
}

constexpr PaneIDT kEffectTableID = FourCC("Etab"), kPreviewID = FourCC("prvU"), kInfoID = FourCC("Info"),
                  kCategoryListID = FourCC("outL"), kQualityID = FourCC("Qual"), kAnimationID = FourCC("anMt"),
                  kCategoryCaptionID = FourCC("catN"), kEffectCaptionID = FourCC("FXnm");

// The pane's frame in port coordinates as a region.
void SubtractPortFrame(LView& window, PaneIDT id, HRGN region) {
  LView& view = PaneAs<LView>(window, id);
  Rect frame;
  view.CalcPortFrameRect(frame);
  HRGN pane = NewRgn();
  RectRgn(pane, &frame);
  DiffRgn(region, pane, region);
  DisposeRgn(pane);
}

// The preview settings of each value of the quality box: set-up quality,
// preview resolution and source-image mode.
struct QualitySettings {
  int16_t quality, resolution, sourceMode;
};
// A clear box (0) picks kDraft and a checked one (1) kFull; SetRenderTree relies on kFull's
// quality being 2 to show the box checked again.
constexpr QualitySettings kDraft{1, 2, 1}, kFull{2, 1, 2};
}  // namespace

CBrowserWindow::CBrowserWindow(LStream* stream)
    : LWindow(stream), LListener(), LBroadcaster(), RenderTreeDependent(), mBackground(kBackgroundPicture),
      mBackgroundRgn(nullptr) {}

CBrowserWindow::~CBrowserWindow() {
  if (mBackgroundRgn != nullptr) DisposeRgn(mBackgroundRgn);
  mBackgroundRgn = nullptr;
}

void CBrowserWindow::FinishCreateSelf() {
  UReanimator::LinkListenerToControls(this, this, kPPobID);
  if (mBackground.Get() == nullptr) throw LException(err_AssertFailed);

  Rect local;
  CalcLocalFrameRect(local);
  HRGN region = NewRgn();
  RectRgn(region, &local);
  // A missing pane throws out of SubtractPortFrame, so the new region is freed here and the member
  // keeps its old one until both cuts have succeeded.
  try {
    SubtractPortFrame(*this, kEffectTableID, region);
    SubtractPortFrame(*this, kPreviewID, region);
  } catch (...) {
    DisposeRgn(region);
    throw;
  }
  if (mBackgroundRgn != nullptr) DisposeRgn(mBackgroundRgn);
  mBackgroundRgn = region;

  if (HMENU menu = GetSystemMenu(GetWindowPtr(), FALSE)) {
    ShowCloseKey(menu);
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(menu, MF_STRING, kSysAbout, "&About...");
    AppendMenuA(menu, MF_STRING, kSysHelp, "&Help...");
  }
}

// Alt+F4 is a key like any other to the application and closes nothing;
// releasing Escape cancels, as the close does. The window menu's close item
// names that key (its own words kept, only the shortcut after the tab).
void CBrowserWindow::ShowCloseKey(HMENU menu) {
  char text[128] = {0};
  // Eight bytes are held back for the shortcut: at most 119 characters are read, and the tab,
  // "Esc" and the closing zero bring that to 124 of 128. A longer kCloseKeyName needs a larger
  // reserve.
  if (GetMenuStringA(menu, SC_CLOSE, text, sizeof text - 8, MF_BYCOMMAND) <= 0) return;
  if (char* tab = std::strchr(text, '\t')) *tab = 0;
  std::strcat(text, "\t");
  std::strcat(text, kCloseKeyName);
  MENUITEMINFOA item{};
  item.cbSize = sizeof item;
  item.fMask = MIIM_STRING;
  item.dwTypeData = text;
  SetMenuItemInfoA(menu, SC_CLOSE, FALSE, &item);
}

LRESULT CBrowserWindow::DispatchEvent(const XEventRecord& event) {
  switch (event.message) {
    // Both press messages count: a key pressed with Alt down arrives as WM_SYSKEYDOWN, but as
    // WM_KEYUP if Alt is let go first.
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      // A key's first press only (bit 30, the key was down already, clear):
      // a key held down repeats its press to whichever window has the
      // keyboard, this one too once the box its first press answered is gone.
      if ((event.lParam & (LPARAM(1) << 30)) == 0) mKeysPressed.set(event.wParam & 0xFF);
      break;
    case WM_KILLFOCUS:
      mKeysPressed.reset();
      break;
    case WM_KEYUP: {
      const size_t key = event.wParam & 0xFF;
      // A release without a noted press ends here and never reaches LWindow.
      if (!mKeysPressed.test(key)) return 0;
      mKeysPressed.reset(key);
      break;
    }
    default:
      break;
  }
  return LWindow::DispatchEvent(event);
}

void CBrowserWindow::DrawSelf() {
  HRGN update = GetLocalUpdateRgn();
  if (update == nullptr) return;
  // The intersection only decides whether to draw; DrawPicture is given the whole picture's
  // bounds, not this region.
  if (mBackgroundRgn != nullptr) SectRgn(update, mBackgroundRgn, update);
  if (mBackgroundRgn != nullptr && !EmptyRgn(update)) {
    Rect bounds;
    if (GetPictureRect(mBackground, &bounds) == 0) DrawPicture(mBackground, &bounds);
  }
  DisposeRgn(update);
}

void CBrowserWindow::SetRenderTree(RenderTree* tree) {
  RenderTreeDependent::SetRenderTree(tree);
  RenderTree* own = GetRenderTree();

  PaneAs<CPicturePreview>(*this, kPreviewID).SetRenderTree(own);
  CEffectTable& table = PaneAs<CEffectTable>(*this, kEffectTableID);
  CEffectInfoPane& info = PaneAs<CEffectInfoPane>(*this, kInfoID);
  // The window is a broadcaster too: the table hears categories from it, not from the list, so the
  // caption is set before the table starts reading files.
  AddListener(&table);
  table.AddListener(this);
  table.SetRenderTree(own);
  table.AddListener(&info);
  table.StartRepeating();

  PaneAs<COutlineTable>(*this, kCategoryListID).AddListener(this);

  LCheckBox& quality = PaneAs<LCheckBox>(*this, kQualityID);
  // The start value is set before the window is added as a listener below, so that link does not
  // carry it back as a choice that marks preferences dirty.
  quality.SetValue(GetEditorHost()->GetPrefs().setUpQuality == 2 ? 1 : 0);
  quality.AddListener(this);

  LCheckBox& animation = PaneAs<LCheckBox>(*this, kAnimationID);
  // The table hears only later changes of the box, so its present state is handed over directly.
  table.SetAnimation(animation.GetValue() != 0);
  animation.AddListener(&table);
}

COutlineTable& CBrowserWindow::CategoryList() { return PaneAs<COutlineTable>(*this, kCategoryListID); }

void CBrowserWindow::SelectFileDescriptor(const FileDescriptor& file) { CategoryList().SelectFileDescriptor(file); }

void CBrowserWindow::SelectDefaultEffect() { CategoryList().SelectFirstCell(); }

bool CBrowserWindow::ObeyCommand(CommandT command, void* parameter) {
  // Returning true here keeps the close from LWindow; what follows is left to the listeners of
  // kMsgCancel.
  if (command == kCmdClose) {
    BroadcastMessage(kMsgCancel, nullptr);
    return true;
  }
  return LWindow::ObeyCommand(command, parameter);
}

void CBrowserWindow::ListenToMessage(int32_t message, void* parameter) {
  switch (message) {
    case kMsgCategoryChosen: {
      auto* item = static_cast<CDirectoryItem*>(parameter);
      LStaticText& caption = PaneAs<LStaticText>(*this, kCategoryCaptionID);
      Str255 before, after, name;
      GetIndString(before, kCaptionStrings, 4);
      GetIndString(after, kCaptionStrings, 5);
      name[0] = 0;
      if (item != nullptr) item->GetItemName(name);
      // One length-prefixed text, cut at 255 characters.
      Str255 text;
      size_t length = 0;
      for (const unsigned char* part : {static_cast<const unsigned char*>(before), static_cast<const unsigned char*>(name),
                                        static_cast<const unsigned char*>(after)}) {
        // Each part gets what room is left: lengths 10, 250 and 5 copy 10, 245 and 0 bytes, so the
        // total still fits the length byte.
        size_t n = std::min<size_t>(part[0], 255 - length);
        std::memcpy(text + 1 + length, part + 1, n);
        length += n;
      }
      text[0] = uint8_t(length);
      caption.SetDescriptor(text);
      // The table fills itself during this call and may send kMsgEffectChosen back into this
      // method before it returns.
      BroadcastMessage(kMsgCategoryChosen, item);
      return;
    }
    case kMsgEffectChosen: {
      auto* effect = static_cast<CCannedEffect*>(parameter);
      COutlineTable& list = CategoryList();
      STableCell row = list.GetFirstSelectedCell();
      if (auto* item = dynamic_cast<CDirectoryItem*>(list.FindItemForRow(row.row))) {
        // The table selects the cell before it broadcasts, so this is the new effect's cell.
        // ChangeEffectGroup selects it again when the category is reopened, unless the item has a
        // selection name.
        STableCell cell = PaneAs<CEffectTable>(*this, kEffectTableID).GetFirstSelectedCell();
        item->SetRememberedCell(cell);
      }
      LStaticText& caption = PaneAs<LStaticText>(*this, kEffectCaptionID);
      Str255 none = {0};
      caption.SetDescriptor(effect != nullptr ? effect->GetEffectName() : none);
      return;
    }
    case kMsgQuality: {
      const auto* value = static_cast<const int32_t*>(parameter);
      // Any other value, or none, leaves the preferences alone, yet the message is still relayed.
      // A value of 1 stores quality 2, resolution 1 and source mode 2, all before listeners are
      // told.
      if (value != nullptr && (*value == 0 || *value == 1)) {
        const QualitySettings& s = *value == 1 ? kFull : kDraft;
        UserPrefs& prefs = GetEditorHost()->GetPrefs();
        prefs.setUpQuality = s.quality;
        prefs.SetPrefsDirty(true, kPrefSetUpQuality);
        prefs.previewResolution = s.resolution;
        prefs.SetPrefsDirty(true, kPrefPreviewResolution);
        prefs.sourceImageMode = s.sourceMode;
        prefs.SetPrefsDirty(true, kPrefSourceImageMode);
      }
      BroadcastMessage(kMsgQuality, nullptr);
      return;
    }
    case kMsgApply:
    case kMsgCancel:
      BroadcastMessage(message, nullptr);
      return;
    default:
      return;
  }
}
