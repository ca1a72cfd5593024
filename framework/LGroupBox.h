// Group boxes: a caption drawn as a one-pixel rectangle with its title set
// into the top edge. The panes it groups are its siblings, drawn after it,
// not its sub-panes.
#pragma once

#include "LCaption.h"

class LGroupBox : public LCaption {
 public:
  static constexpr ClassIDT kClassID = FourCC("gbox");

  // Exactly the caption's record.
  explicit LGroupBox(LStream* stream);
  LGroupBox(const SPaneInfo& paneInfo, ConstStr255Param title, ResIDT textTraitsID);

 protected:
  // The border, kept off the title's box, then the title.
  void DrawSelf() override;
  // The title in the box, 3 pixels in, on the pane's erased background.
  virtual void DrawTextA(const Rect& box);
  // A one-pixel outline in the border colour, or with the grey pattern at
  // depths of 2 or less.
  virtual void DrawBorder(const Rect& r);
  // The title's box in local coordinates: empty at the frame's top left for
  // an empty title; else as high as the font's line and the title's width
  // + 6 wide, placed 6 pixels in by the justification (centred, flush
  // right, or left).
  virtual void CalcTextBoxFrame(Rect& outBox);

  RGBColor mBorderColor;
};
