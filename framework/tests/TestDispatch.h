// Until windows exist, the framework's tests stand a top view over a plain
// test window and give that window a procedure that does what a framework
// window's dispatch does with the mouse: a press goes to the current mouse
// tracker or else to the view tree as a click, moves and releases go to the
// tracker, a lost capture cancels the tracking, and the scroll notifications
// of a native scroll bar go to the bar they name. And real input: the
// pointer and the left button, sent through the system's input queue, with a
// pump that waits until the window has handled what they bring.
#pragma once

#include <cstdint>
#include <functional>

#include <windows.h>

#include "PortFixtures.h"

class TestTopView;

class TestDispatch {
 public:
  TestDispatch(const TestWindow& window, TestTopView& top);
  // Gives the window its own procedure back.
  ~TestDispatch();
  TestDispatch(const TestDispatch&) = delete;
  TestDispatch& operator=(const TestDispatch&) = delete;

  // What the window was given so far.
  int Presses() const { return mPresses; }
  int Releases() const { return mReleases; }
  int Moves() const { return mMoves; }
  int CaptureLosses() const { return mCaptureLosses; }
  int ScrollNotices() const { return mScrollNotices; }
  int EndScrolls() const { return mEndScrolls; }
  POINT LastMove() const { return mLastMove; }  // client coordinates

  // Real input. Each waits (a second at most) until the window handled it;
  // false when it did not arrive.
  bool MovePointer(int x, int y);  // client coordinates
  bool Press();
  bool Release();
  // Presses and releases at once and waits for the release (a native
  // scroll bar tracks the press in a loop of its own).
  bool ClickNative(int x, int y);

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);

  HWND mWindow;
  TestTopView& mTop;
  WNDPROC mOldProcedure;
  int mPresses = 0, mReleases = 0, mMoves = 0, mCaptureLosses = 0, mScrollNotices = 0, mEndScrolls = 0;
  POINT mLastMove{-1, -1};
};

// Dispatches messages until done answers true or the time is up; answers
// done's last answer.
bool PumpUntil(const std::function<bool()>& done, int milliseconds = 1000);
// The left button, as input from the user.
void SendButton(bool down);
// The left button pressed or let go at a screen point, the point in the
// event itself: a pointer event the display server delivers late cannot
// move the press.
void SendButtonAt(POINT screen, bool down);
// The pointer to a screen point, as input from the user.
void SendPointerTo(POINT screen);
// Lets go of the button if a failed test left it down.
void ReleaseButtonIfDown();
