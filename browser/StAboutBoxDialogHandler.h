// The about box: the product picture (PPob 6000) with two lines of text drawn
// over it, centred on the picture's 350-pixel image: the product and its
// version, then the notice. Releasing the left button closes it, and so does
// Escape or Return, pressed and released while it is up.
#pragma once

#include "StDialogHandler.h"

class StAboutBoxDialogHandler : public StDialogHandler {
 public:
  static constexpr ResIDT kPPobID = 6000;
  // The width the lines are centred on and their baselines.
  static constexpr int16_t kCentreWidth = 350, kLine1Baseline = 240, kLine2Baseline = 256;
  static constexpr ResIDT kTextTraits = 12000;

  StAboutBoxDialogHandler(ResIDT ppobID, LCommander* superCommander);
  ~StAboutBoxDialogHandler() override;

  // Closes the box (DoDialog answers 4).
  void EventMouseUp(const MSG& event) override;
  // A press of Escape or Return is noted; its release closes the box (the
  // release of a key pressed before the box came up, the Return that chose
  // the window menu's item, does not).
  void EventKeyDown(const MSG& event) override;
  void EventKeyUp(const MSG& event) override;
  // Paints the window and its picture, then the two lines.
  void EventUpdate(const MSG& event) override;

  // The two lines as drawn.
  static void Line1(unsigned char* out);
  static void Line2(unsigned char* out);
  // Where a line of that width starts: (350 - width) / 2, truncated.
  static int16_t LineLeft(int16_t width) { return int16_t((kCentreWidth - width) / 2); }

 private:
  // The closing key pressed while the box is up (0 for none).
  WPARAM mKeyPressed = 0;
};
