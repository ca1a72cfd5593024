// Modal dialogs: a handler builds the dialog window from a PPob resource,
// takes over the window's Win32 procedure (only its paint reaches the
// handler) and offers one step of the dialog loop, DoDialog, which its
// caller repeats until a message number arrives: a control's broadcast that
// the handler hears, or the window's close.
#pragma once

#include <cstdint>

#include <windows.h>

#include "LBroadcaster.h"
#include "LCommander.h"
#include "LEventDispatcher.h"
#include "LPeriodical.h"
#include "UDrawingState.h"

class LWindow;

class StDialogHandler : public LEventDispatcher, public LCommander, public LListener {
 public:
  // Builds the window (a sub-commander of the handler, shown when its
  // attributes ask) and becomes the current handler. A modal loop runs
  // (StModalLoop) for as long as the handler lives.
  StDialogHandler(ResIDT ppobID, LCommander* superCommander);
  // Deletes the window (which re-enables the other windows), restores the
  // port, and the target goes back up the chain.
  ~StDialogHandler() override;

  // The dialog window's close hides it and ends the loop with 901 instead
  // of deleting it.
  bool AllowSubRemoval(LCommander* sub) override;
  // About (1) is enabled, every other command disabled; the chain is not
  // asked.
  void FindCommandStatus(CommandT command, bool& enabled, bool& usesMark, uint16_t& mark,
                         unsigned char* name) override;
  // The message becomes DoDialog's answer.
  void ListenToMessage(int32_t message, void* parameter) override;

  // Waits for one message of the thread and handles it: a left-button press
  // or release, and a key's press or release, go to the handler (whatever
  // window they were for: a key never reaches a window under the dialog),
  // any other message is dispatched; then the repeaters. Answers the message
  // heard during the step (0 for none). A quit ends the dialog with 901 and
  // is posted again for the application's loop.
  virtual MessageT DoDialog();
  // The dialog's key releases are the dispatcher's events, not the
  // commander's.
  using LEventDispatcher::EventKeyUp;

  // The handler's update with a record that carries no message.
  void DoPaint();

  LWindow* GetDialog() const { return mDialog; }
  MessageT GetMessage() const { return mMessage; }
  void SetMessage(MessageT message) { mMessage = message; }

  static StDialogHandler* GetCurrentHandler() { return sCurrentHandler; }
  // The handler of a run whose thread ended in its dialog is no one's
  // (LApplication::ForgetAnEndedRun).
  static void ForgetCurrentHandler() { sCurrentHandler = nullptr; }

 protected:
  StModalLoop mModalLoop;
  StGrafPortSaver mSavePort;
  LWindow* mDialog;
  MessageT mMessage;

 private:
  static LRESULT CALLBACK DialogWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static StDialogHandler* sCurrentHandler;
};
