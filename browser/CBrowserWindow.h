// The browser window: the category list, the effect table with the chosen
// effect's description, the preview, the quality and animation boxes and the
// OK and Cancel buttons over a background picture. It relays the user's
// choices to the application: 'Fclc' (after captioning the table with the
// category's name), 'Qual' (after setting the preview preferences), 900 and
// 901; its close command is Cancel. Choosing an effect captions the preview
// with its name and remembers its cell in the category's row.
#pragma once

#include <bitset>
#include <cstdint>

#include <windows.h>

#include "IconsAndPictures.h"
#include "LBroadcaster.h"
#include "LWindow.h"
#include "RenderTreeDependent.h"

class COutlineTable;
class FileDescriptor;
class LStream;

class CBrowserWindow : public LWindow, public LListener, public LBroadcaster, public RenderTreeDependent {
 public:
  static constexpr ClassIDT kClassID = FourCC("brWd");
  static constexpr ResIDT kPPobID = 2000;
  static constexpr int16_t kBackgroundPicture = 7000;
  static constexpr ResIDT kCaptionStrings = 10000;
  // The browser's messages.
  static constexpr int32_t kMsgCategoryChosen = FourCC("Fclc");
  static constexpr int32_t kMsgEffectChosen = FourCC("Eclc");
  static constexpr int32_t kMsgQuality = FourCC("Qual");
  static constexpr int32_t kMsgAnimation = FourCC("anMt");
  static constexpr int32_t kMsgApply = 900;
  static constexpr int32_t kMsgCancel = 901;
  // The items the window adds to its system menu.
  static constexpr UINT kSysAbout = 1, kSysHelp = 47;
  // The key the window menu shows beside its close item.
  static constexpr const char* kCloseKeyName = "Esc";

  // The window record; the background picture (bitmap 7000) is loaded.
  explicit CBrowserWindow(LStream* stream);
  ~CBrowserWindow() override;

  // Binds the panes to the tree (see the .cpp): the preview, the effect table
  // and its info pane, the category list and the two check boxes. A pane
  // that is missing or of another class throws 'nilP' at its step.
  void SetRenderTree(RenderTree* tree) override;
  void ListenToMessage(int32_t message, void* parameter) override;
  // Close (4) is Cancel: broadcasts 901.
  bool ObeyCommand(CommandT command, void* parameter) override;

  // A key's release goes on to the application (Escape cancels, Return
  // applies) only when the window took that key's first press and has kept
  // the keyboard since: a box that came up over it took the press (Return
  // answering the box) or the keyboard, and the repeats and the release that
  // reach the window once the box is gone mean nothing to it.
  LRESULT DispatchEvent(const XEventRecord& event) override;

  // The category list's first row.
  virtual void SelectFileDescriptor(const FileDescriptor& file);
  virtual void SelectDefaultEffect();

  HRGN GetBackgroundRegion() const { return mBackgroundRgn; }

 protected:
  void FinishCreateSelf() override;
  // The background picture where the update region meets the background
  // region (the window less the effect table and the preview).
  void DrawSelf() override;

 private:
  COutlineTable& CategoryList();
  static void ShowCloseKey(HMENU menu);

  StResPicture mBackground;
  HRGN mBackgroundRgn;
  std::bitset<256> mKeysPressed;  // by virtual-key code: pressed here, not yet released
};
