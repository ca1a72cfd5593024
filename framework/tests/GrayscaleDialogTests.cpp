// The grayscale dialog box: its default and cancel buttons, Return and
// Escape sent as real keys, and the messages it acts on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ButtonProbes.h"
#include "ControlProbes.h"
#include "LCaption.h"
#include "LGADialog.h"
#include "LGAPopupButtonImp.h"
#include "LPopupButton.h"
#include "LPushButton.h"
#include "Thrown.h"
#include "URegistrar.h"

namespace {
// A push look that writes down, at every change of the pressed state, a
// pixel of the face as the screen shows it just after the change.
class ScreenLoggedPushLook : public LGAPushButtonImp {
 public:
  explicit ScreenLoggedPushLook(LStream* stream) : LGAPushButtonImp(stream) {}
  void SetPushedState(bool pushed) override {
    // Compared before the base call, because afterwards IsPushed() may already answer the new
    // state and no change would be seen.
    bool changed = pushed != IsPushed();
    LGAPushButtonImp::SetPushedState(pushed);
    // Setting the same state again logs nothing, so one press and release give exactly two
    // entries.
    if (!changed) return;
    Rect frame;
    mControlPane->CalcPortFrameRect(frame);
    // Left of the centred title, inside the face's bevel.
    sFaces.push_back(ClientPixel(mControlPane->GetWindowPtr(), frame.left + 8, frame.top + 13));
  }
  // Static because the registrar builds the looks and a test holds no pointer to them. All looks
  // share this one list, so SetUp has to empty it for each test.
  static std::vector<uint32_t> sFaces;
};
std::vector<uint32_t> ScreenLoggedPushLook::sFaces;

// The dialog's super commander: keys and commands that reach it.
class ChainTop : public LCommander {
 public:
  // Answering true ends the key's way up the chain here. The tests compare the logged wParam with
  // virtual key codes such as VK_RETURN.
  bool HandleKeyPress(const XEventRecord& event) override {
    keys.push_back(event.wParam);
    return true;
  }
  bool ObeyCommand(CommandT command, void* parameter) override {
    commands.push_back(command);
    // Copied by value, so a test can read it after the sender's record is gone. The cast holds
    // only for commands whose parameter is an SDialogResponse.
    if (parameter != nullptr) response = *static_cast<SDialogResponse*>(parameter);
    return true;
  }
  std::vector<WPARAM> keys;
  std::vector<CommandT> commands;
  SDialogResponse response{nullptr, nullptr};
};

// SendInput delivers to whichever window has the keyboard focus, not to a given one, so Open must
// have brought the dialog to the front first.
void SendKey(WORD key) {
  INPUT keys[2]{};
  keys[0].type = INPUT_KEYBOARD;
  keys[0].ki.wVk = key;
  keys[0].ki.wScan = WORD(MapVirtualKeyA(key, MAPVK_VK_TO_VSC));
  // Copied before the key-up flag is set, so press and release carry the same key and scan code.
  keys[1] = keys[0];
  keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, keys, sizeof(INPUT));
}

// Fixture that registers the classes a PPob needs, opens the dialog under a logging super
// commander and listens to both of its buttons. A test calls Open first, then sends keys or
// messages and reads heard, top and the logged faces.
class GrayscaleDialogs : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    TRegistrar<LGADialog>::Register(LGADialog::kClassID);
    TRegistrar<LPushButton>::Register(LPushButton::kClassID);
    // The logging look takes the standard push look's ID, so the buttons read from the PPob get it
    // without any change to the resource.
    TRegistrar<ScreenLoggedPushLook>::Register(LPushButton::kStandardLookID);
    TRegistrar<LPopupButton>::Register(LPopupButton::kClassID);
    TRegistrar<LGAPopupButtonImp>::Register(LPopupButton::kStandardLookID);
    TRegistrar<LCaption>::Register(FourCC("capt"));
    ScreenLoggedPushLook::sFaces.clear();
  }
  // PPob 605 or 608 under the chain's top, shown and made the target.
  LGADialog* Open(ResIDT ppob = 605) {
    LWindow* window = nullptr;
    try {
      window = LWindow::CreateLWindow(ppob, &top);
    } catch (const LException& e) {
      // A throw becomes a test failure with its code, and the null result stops the test at its
      // own ASSERT.
      ADD_FAILURE() << "PPob " << ppob << " throws " << e.GetErrorCode();
      return nullptr;
    }
    LGADialog* dialog = dynamic_cast<LGADialog*>(window);
    if (dialog == nullptr) return nullptr;
    hwnd = dialog->GetWindowPtr();
    SetForegroundWindow(hwnd);
    SetFocus(hwnd);
    Pump();
    // Made the target after the pump, so the messages handled there cannot change the target
    // afterwards.
    LCommander::SwitchTarget(dialog);
    ok = dynamic_cast<LPushButton*>(dialog->FindPaneByID(FourCC("ok  ")));
    cancel = dynamic_cast<LPushButton*>(dialog->FindPaneByID(FourCC("cncl")));
    // The buttons may be absent from a PPob, in which case ok or cancel stays null. Tests that use
    // them either assert this first or rely on these two PPobs having them.
    if (ok != nullptr) ok->AddListener(&heard);
    if (cancel != nullptr) cancel->AddListener(&heard);
    return dialog;
  }
  // A real key, pumped until the dialog has handled it.
  void Key(WORD key) {
    // A key can show up as a button message, as a key passed up the chain or as a changed face, so
    // the sum of the three counts is watched.
    size_t before = heard.messages.size() + top.keys.size() + ScreenLoggedPushLook::sFaces.size();
    SendKey(key);
    PumpFor([&] { return heard.messages.size() + top.keys.size() + ScreenLoggedPushLook::sFaces.size() > before; },
            1000);
    // For Return the sum already grows at the pressed face, before the button has been released
    // and has broadcast. This further pump lets the rest arrive.
    Pump(50);
  }
  static void Frame(LPane* pane, int& left, int& top, int& width, int& height) {
    SDimension16 size;
    SPoint32 where;
    pane->GetFrameSize(size);
    pane->GetFrameLocation(where);
    left = where.h;
    top = where.v;
    width = size.width;
    height = size.height;
  }

  ChainTop top;
  MessageLog heard;
  HWND hwnd = nullptr;
  LPushButton* ok = nullptr;
  LPushButton* cancel = nullptr;
};
}  // namespace

TEST_F(GrayscaleDialogs, TheDialogMarksItsDefaultButtonWhichGrowsAroundItsFace) {
  LGADialog* dialog = Open();
  ASSERT_NE(dialog, nullptr);
  ASSERT_NE(ok, nullptr);
  ASSERT_NE(cancel, nullptr);
  EXPECT_EQ(dialog->GetDefaultButtonID(), PaneIDT(FourCC("ok  ")));
  EXPECT_EQ(dialog->GetCancelButtonID(), PaneIDT(FourCC("cncl")));
  EXPECT_TRUE(ok->IsDefaultButton());
  EXPECT_FALSE(cancel->IsDefaultButton());
  int l, t, w, h;
  // The default outline adds 3 pixels on each side: the plain button is 58 x 20 at (283, 53), so
  // the default one is 64 x 26 at (280, 50).
  Frame(ok, l, t, w, h);
  EXPECT_EQ(l, 280);
  EXPECT_EQ(t, 50);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 26);
  Frame(cancel, l, t, w, h);
  EXPECT_EQ(l, 212);
  EXPECT_EQ(w, 58);
  EXPECT_EQ(ok->GetValueMessage(), 900);
  EXPECT_EQ(cancel->GetValueMessage(), 901);
  Str255 title;
  ok->GetDescriptor(title);
  // A Str255 holds its length in byte 0 and its text from byte 1, with no closing zero to rely on.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(title + 1), title[0]), "OK");
  cancel->GetDescriptor(title);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(title + 1), title[0]), "Cancel");
}

TEST_F(GrayscaleDialogs, ReturnShowsTheDefaultButtonPressedAndReleasedThenClicksIt) {
  ASSERT_NE(Open(), nullptr);
  Key(VK_RETURN);
  // An ASSERT, since the next line indexes the list.
  ASSERT_EQ(heard.messages.size(), 1u);
  EXPECT_EQ(heard.messages[0], 900);
  // Pressed (ramp 9) then released (ramp 2), before the broadcast.
  EXPECT_EQ(ScreenLoggedPushLook::sFaces, (std::vector<uint32_t>{Ramp(9), Ramp(2)}));
  EXPECT_TRUE(top.keys.empty());  // not passed up

  Key(VK_ESCAPE);
  ASSERT_EQ(heard.messages.size(), 2u);
  // Escape adds the cancel button's message after the 900 of Return, which stays in the log.
  EXPECT_EQ(heard.messages[1], 901);
  EXPECT_TRUE(top.keys.empty());

  // Other keys go up the chain.
  Key('K');
  EXPECT_EQ(top.keys, std::vector<WPARAM>{'K'});
  EXPECT_EQ(heard.messages.size(), 2u);
}

TEST_F(GrayscaleDialogs, ReturnOnADisabledDefaultButtonDoesNothingButIsHandled) {
  ASSERT_NE(Open(), nullptr);
  ok->Disable();
  // None of the three counts grows here, so Key waits out its whole limit before returning.
  Key(VK_RETURN);
  Pump(200);
  EXPECT_TRUE(heard.messages.empty());
  EXPECT_TRUE(ScreenLoggedPushLook::sFaces.empty());
  // An empty list here shows that the dialog keeps the key although the button cannot act on it.
  EXPECT_TRUE(top.keys.empty());
}

TEST_F(GrayscaleDialogs, WithoutADefaultButtonReturnGoesUpTheChain) {
  LGADialog* dialog = Open();
  ASSERT_NE(dialog, nullptr);
  dialog->SetDefaultButton(LGADialog::kNoButton);
  EXPECT_FALSE(ok->IsDefaultButton());
  int l, t, w, h;
  // The outline is gone, so the frame shrinks by 3 on each side: 280 + 3 = 283 and 64 - 6 = 58.
  Frame(ok, l, t, w, h);
  EXPECT_EQ(l, 283);
  EXPECT_EQ(t, 53);
  EXPECT_EQ(w, 58);
  EXPECT_EQ(h, 20);
  Key(VK_RETURN);
  EXPECT_EQ(top.keys, std::vector<WPARAM>{VK_RETURN});
  EXPECT_TRUE(heard.messages.empty());
  // Without a cancel button Escape goes up too.
  dialog->SetCancelButton(LGADialog::kNoButton);
  Key(VK_ESCAPE);
  EXPECT_EQ(top.keys, (std::vector<WPARAM>{VK_RETURN, VK_ESCAPE}));
}

TEST_F(GrayscaleDialogs, AnotherDefaultButtonTakesTheOutlineAndTheSameOneChangesNothing) {
  LGADialog* dialog = Open();
  ASSERT_NE(dialog, nullptr);
  Pump();
  // Empties the update region, so whatever is dirty afterwards comes from SetDefaultButton alone.
  ValidateRect(hwnd, nullptr);
  dialog->SetDefaultButton(FourCC("ok  "));
  RECT dirty;
  EXPECT_FALSE(GetUpdateRect(hwnd, &dirty, FALSE));  // nothing refreshed
  dialog->SetDefaultButton(FourCC("cncl"));
  EXPECT_TRUE(cancel->IsDefaultButton());
  EXPECT_FALSE(ok->IsDefaultButton());
  int l, t, w, h;
  // The outline moves over: cancel goes from 212 to 209 and from 58 to 64 wide, while OK returns
  // to its plain frame.
  Frame(cancel, l, t, w, h);
  EXPECT_EQ(l, 209);
  EXPECT_EQ(t, 50);
  EXPECT_EQ(w, 64);
  Frame(ok, l, t, w, h);
  EXPECT_EQ(l, 283);
  EXPECT_EQ(w, 58);
  Key(VK_RETURN);
  ASSERT_EQ(heard.messages.size(), 1u);
  // Return follows the default button, so it now sends the cancel button's own 901.
  EXPECT_EQ(heard.messages[0], 901);
}

TEST_F(GrayscaleDialogs, CloseNegativeAndPositiveMessages) {
  LGADialog* dialog = Open();
  ASSERT_NE(dialog, nullptr);
  int32_t parameter = 17;
  // A negative message goes up as a command of the same number, with a response naming the dialog
  // and the sender's parameter.
  dialog->ListenToMessage(-5, &parameter);
  EXPECT_EQ(top.commands, std::vector<CommandT>{-5});
  EXPECT_EQ(top.response.dialogBox, dialog);
  // The address itself is handed on, not a copy of the 17.
  EXPECT_EQ(top.response.messageParam, &parameter);
  dialog->ListenToMessage(900, &parameter);
  dialog->ListenToMessage(901, nullptr);
  // Still only the -5: neither 900 nor 901 became a command, and the window stays open.
  EXPECT_EQ(top.commands.size(), 1u);
  EXPECT_EQ(LWindow::FetchWindowObject(hwnd), dialog);
  // A click on OK reaches the dialog, which leaves 900 to others.
  ok->SimulateHotSpotClick(10);
  EXPECT_EQ(heard.messages, std::vector<int32_t>{900});
  EXPECT_EQ(LWindow::FetchWindowObject(hwnd), dialog);
  dialog->ListenToMessage(4, nullptr);
  // Message 4 destroyed the dialog, so dialog, ok and cancel dangle from here on. Only the window
  // handle may still be asked about.
  EXPECT_EQ(LWindow::FetchWindowObject(hwnd), nullptr);
  EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(GrayscaleDialogs, ARecordCutAfterTheWindowIsRefused) {
  int32_t windows = LWindow::sWindowList.GetCount();
  Record whole = WindowRecord(kPlainWIND, 2, kShownEnabled);
  whole.I32(int32_t(FourCC("ok  "))).I32(int32_t(FourCC("cncl")));
  // The two IDs are 8 bytes after the window's 24: every cut of them.
  for (int32_t keep : {24, 25, 26, 27, 28, 29, 31}) {
    Record cut = whole;
    cut.Bytes().resize(size_t(keep), 0);
    LDataStream stream(cut.Bytes().data(), cut.Size());
    EXPECT_EQ(ThrownCode([&] { new LGADialog(&stream); }), -19) << keep;
    // The window part is complete in each cut, so the throw comes after it was built. The count
    // shows that the half-made window left the list again.
    EXPECT_EQ(LWindow::sWindowList.GetCount(), windows) << keep;
    // Cleared by hand, so a view left here by one construction cannot carry over into the next.
    LPane::sDefaultView = nullptr;
  }
  LDataStream stream(whole.Bytes().data(), whole.Size());
  LGADialog* dialog = new LGADialog(&stream);
  LPane::sDefaultView = nullptr;
  EXPECT_EQ(dialog->GetDefaultButtonID(), PaneIDT(FourCC("ok  ")));
  EXPECT_EQ(dialog->GetCancelButtonID(), PaneIDT(FourCC("cncl")));
  delete dialog;
}

TEST_F(GrayscaleDialogs, TheQualityDialogHoldsAPopupOfMenu128) {
  ASSERT_NE(Open(608), nullptr);
  // Open has stored the handle, and the popup is looked up through the window object that belongs
  // to it.
  LPopupButton* popup = dynamic_cast<LPopupButton*>(LWindow::FetchWindowObject(hwnd)->FindPaneByID(FourCC("qual")));
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->GetValue(), 2);
  EXPECT_EQ(popup->GetMinValue(), 1);
  EXPECT_EQ(popup->GetMaxValue(), 3);
  EXPECT_EQ(popup->GetMenuID(), 128);
  EXPECT_TRUE(ok->IsDefaultButton());
  Key(VK_RETURN);
  EXPECT_EQ(heard.messages, std::vector<int32_t>{900});
}
