// The browser's picture push buttons in a real window under the
// application's own loop, with the mouse tracker idling and real pointer
// and button input.
#include <gtest/gtest.h>

#include <vector>

#include "CTravinePushButton.h"
#include "LApplication.h"
#include "LMouseTracker.h"
#include "LookFixtures.h"
#include "TestDispatch.h"
#include "Thrown.h"

namespace {
// Faces of the pictures, Cancel's (7002 to 7004) as OK's (7005 to 7007):
// normal, under the pointer, pressed. OK's is framed in black, as the
// button Return presses; Cancel's top left edge is white.
constexpr uint32_t kFace = 0xD4D0C8, kOver = 0xE8E6E0, kPressed = 0xC4C0B8;
constexpr uint32_t kOKFrame = 0x000000, kCancelEdge = 0xFFFFFF;

// Writes down each message and whether its parameter was nil.
class NilListener : public LListener {
 public:
  void ListenToMessage(int32_t message, void* parameter) override {
    messages.push_back(message);
    nilParameters.push_back(parameter == nullptr);
  }
  std::vector<int32_t> messages;
  std::vector<bool> nilParameters;
};

Record ButtonRecord(PaneIDT id, int32_t left, int32_t top, MessageT message, ResIDT picture) {
  Record r;
  r.Pane(id, 78, 16, true, true, SBooleanRect{}, left, top, 0, -1);
  r.Control(int32_t(message), 0, 0, 1);
  return r.I16(picture);
}

class PictureButtons : public LookWindowTest {
 protected:
  void SetUp() override {
    LookWindowTest::SetUp();
    Record c = ButtonRecord(FourCC("cncl"), 20, 100, 901, 7002);
    cancel = Build<CTravinePushButton>(c);
    Record ok = ButtonRecord(FourCC("ok  "), 120, 100, 900, 7005);
    okButton = Build<CTravinePushButton>(ok);
    cancel->AddListener(&heard);
    okButton->AddListener(&heard);
    app = new LApplication;
    tracker = new LMouseTracker;
    tracker->StartIdling();
    PointTo(150, 20);  // away from both
    Repaint();
  }
  void TearDown() override {
    delete tracker;
    delete app;
    LookWindowTest::TearDown();
  }
  // The application's loop for a while: messages and idle passes.
  void RunLoop(DWORD milliseconds = 200) {
    DWORD start = GetTickCount();
    while (GetTickCount() - start < milliseconds) app->ProcessNextEvent();
  }
  void PointTo(int x, int y) {
    POINT p{x, y};
    ClientToScreen(hwnd, &p);
    SendPointerTo(p);
    RunLoop();
  }
  void Press(bool down) {
    SendButton(down);
    RunLoop();
  }
  uint32_t CancelFace() const { return Pixel(20 + 10, 100 + 8); }
  uint32_t OKFace() const { return Pixel(120 + 10, 100 + 8); }

  CTravinePushButton* cancel = nullptr;
  CTravinePushButton* okButton = nullptr;
  NilListener heard;
  LApplication* app = nullptr;
  LMouseTracker* tracker = nullptr;
};
}  // namespace

TEST_F(PictureButtons, ThePointerOverAButtonShowsItsSecondPicture) {
  EXPECT_EQ(OKFace(), kFace);
  EXPECT_EQ(Pixel(120, 100), kOKFrame);  // the whole bitmap fills the frame
  EXPECT_EQ(Pixel(197, 115), kOKFrame);
  EXPECT_EQ(Pixel(198, 115), kBackground);
  EXPECT_EQ(Pixel(20, 100), kCancelEdge);  // each button its own pictures
  PointTo(150, 108);
  EXPECT_TRUE(okButton->IsPointerOver());
  EXPECT_EQ(OKFace(), kOver);
  EXPECT_EQ(CancelFace(), kFace);
  PointTo(150, 150);
  EXPECT_EQ(OKFace(), kFace);
  EXPECT_TRUE(heard.messages.empty());
}

TEST_F(PictureButtons, ReleasedOverOKItBroadcasts900WithNil) {
  PointTo(150, 108);
  Press(true);
  EXPECT_TRUE(okButton->IsPressed());
  EXPECT_EQ(OKFace(), kPressed);
  Press(false);
  ASSERT_EQ(heard.messages.size(), 1u);
  EXPECT_EQ(heard.messages[0], 900);
  EXPECT_TRUE(heard.nilParameters[0]);
  EXPECT_FALSE(okButton->IsPressed());
  EXPECT_EQ(OKFace(), kOver);  // still over it
  EXPECT_EQ(okButton->GetValue(), 0);
  EXPECT_FALSE(XTrackable::IsTracking());
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(PictureButtons, DraggedAwayAndBackItFollowsThePointerAndReleasedAwayBroadcastsNothing) {
  PointTo(50, 108);
  Press(true);
  EXPECT_EQ(CancelFace(), kPressed);
  PointTo(60, 160);  // off the button, in the window
  EXPECT_EQ(CancelFace(), kFace);
  PointTo(60, 108);
  EXPECT_EQ(CancelFace(), kPressed);
  PointTo(60, 170);
  Press(false);
  EXPECT_TRUE(heard.messages.empty());
  EXPECT_EQ(CancelFace(), kFace);
  EXPECT_FALSE(cancel->IsPressed());
  EXPECT_EQ(cancel->GetValue(), 0);

  // Pressed again and released over it: 901.
  PointTo(40, 106);
  Press(true);
  Press(false);
  ASSERT_EQ(heard.messages.size(), 1u);
  EXPECT_EQ(heard.messages[0], 901);
  EXPECT_EQ(CancelFace(), kOver);
}

TEST_F(PictureButtons, AMissingBitmapDrawsNothingAndACutRecordBuildsNoButton) {
  Record r = ButtonRecord(FourCC("miss"), 20, 150, 900, 7199);
  Build<CTravinePushButton>(r);
  Repaint();
  EXPECT_EQ(CountOther(20, 150, 98, 166, kBackground), 0);
  for (int32_t cut = 46; cut < r.Size(); ++cut) {
    LDataStream stream(r.Bytes().data(), cut);
    EXPECT_EQ(ThrownCode([&] { CTravinePushButton b(&stream); }), -19) << cut;
  }
}
