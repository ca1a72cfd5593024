// The grayscale dialog box: a window that knows its default and cancel
// buttons by pane ID. It listens to both, marks the default one through the
// 'dflt' data tag (so that a push button draws its outline), clicks the
// default button on Return (or the key with code 0x2B) and the cancel button
// on Escape, and closes on the close message.
#pragma once

#include <cstdint>

#include "LBroadcaster.h"
#include "LWindow.h"

class LControl;
class LControlPane;

class LGADialog : public LWindow, public LListener {
 public:
  static constexpr ClassIDT kClassID = FourCC("gdlg");
  // A button ID naming no button.
  static constexpr PaneIDT kNoButton = -1;

  // The window record, then the int32 default and cancel button IDs (-19
  // when they are cut short).
  explicit LGADialog(LStream* stream);

  void SetDefaultButton(PaneIDT buttonID);
  void SetCancelButton(PaneIDT buttonID);
  PaneIDT GetDefaultButtonID() const { return mDefaultButtonID; }
  PaneIDT GetCancelButtonID() const { return mCancelButtonID; }

  // Return or 0x2B clicks an existing default button, Escape an existing
  // cancel button (only an enabled one reacts), and the key counts as
  // handled; any other key goes up the chain.
  bool HandleKeyPress(const XEventRecord& event) override;
  // 4 closes; a negative message becomes that command of the dialog (its
  // parameter an SDialogResponse); others are left to other listeners.
  void ListenToMessage(int32_t message, void* parameter) override;

 protected:
  void FinishCreateSelf() override;

 private:
  LControlPane* FindControlPane(PaneIDT id);
  LControl* FindControl(PaneIDT id);

  PaneIDT mDefaultButtonID;
  PaneIDT mCancelButtonID;
};

// The parameter of a command that a dialog's button sent.
struct SDialogResponse {
  LGADialog* dialogBox;
  void* messageParam;
};
