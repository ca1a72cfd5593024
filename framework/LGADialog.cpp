/*
 * Stores the IDs of two buttons and looks the panes up again when they are needed, so a button
 * that is absent or of another type is skipped. Setting up or changing a button subscribes the
 * dialog to it. Key presses become simulated clicks, and the buttons' messages arrive in
 * ListenToMessage, which closes the dialog or issues a command.
 */
#include "LGADialog.h"

#include "LControlPane.h"
#include "LPushButton.h"
#include "LStream.h"
#include "UModalAlerts.h"

LGADialog::LGADialog(LStream* stream)
    : LWindow(stream), mDefaultButtonID(kNoButton), mCancelButtonID(kNoButton) {
  // LWindow must have read its own part of the stream first; the default ID then precedes the
  // cancel ID.
  mDefaultButtonID = PaneIDT(stream->ReadBigEndian32());
  mCancelButtonID = PaneIDT(stream->ReadBigEndian32());
}

LControlPane* LGADialog::FindControlPane(PaneIDT id) {
  if (id == kNoButton) return nullptr;
  return dynamic_cast<LControlPane*>(FindPaneByID(id));
}

LControl* LGADialog::FindControl(PaneIDT id) {
  if (id == kNoButton) return nullptr;
  return dynamic_cast<LControl*>(FindPaneByID(id));
}

namespace {
void MarkDefault(LControlPane* button, bool isDefault) {
  button->SetDataTag(0, kControlPushButtonDefaultTag, 1, &isDefault);
}
}  // namespace

void LGADialog::FinishCreateSelf() {
  LWindow::FinishCreateSelf();
  if (LControlPane* button = FindControlPane(mDefaultButtonID)) {
    button->AddListener(this);
    MarkDefault(button, true);
  }
  if (LControlPane* button = FindControlPane(mCancelButtonID)) button->AddListener(this);
}

void LGADialog::SetDefaultButton(PaneIDT buttonID) {
  if (buttonID == mDefaultButtonID) return;
  // The old button is found through the stored ID, so it must be unmarked before that ID is
  // replaced.
  if (LControlPane* old = FindControlPane(mDefaultButtonID)) {
    MarkDefault(old, false);
    old->Refresh();
  }
  mDefaultButtonID = buttonID;
  if (LControlPane* button = FindControlPane(mDefaultButtonID)) {
    button->AddListener(this);
    MarkDefault(button, true);
    button->Refresh();
  }
}

void LGADialog::SetCancelButton(PaneIDT buttonID) {
  if (buttonID == mCancelButtonID) return;
  mCancelButtonID = buttonID;
  if (LControl* button = FindControl(mCancelButtonID)) button->AddListener(this);
}

bool LGADialog::HandleKeyPress(const XEventRecord& event) {
  const uint8_t code = uint8_t(event.wParam & 0xFF);
  LControl* button = nullptr;
  if (code == 0x0D || code == 0x2B) {
    button = FindControl(mDefaultButtonID);
  } else {
    // Command-period cancels just as Escape does.
    MSG message = event.AsMSG();
    if (UKeyFilters::IsEscapeKey(message) || UKeyFilters::IsCmdPeriod(message)) {
      button = FindControl(mCancelButtonID);
    }
  }
  if (button != nullptr) {
    button->SimulateHotSpotClick(10);
    return true;
  }
  return LCommander::HandleKeyPress(event);
}

void LGADialog::ListenToMessage(int32_t message, void* parameter) {
  if (message == 4) {
    DoClose();
  } else if (message < 0 && GetSuperCommander() != nullptr) {
    // The response lives on the stack, so its pointer is valid just until ProcessCommand returns.
    SDialogResponse response{this, parameter};
    ProcessCommand(message, &response);
  }
}
