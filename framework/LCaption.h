// Captions: a plain pane that draws its own title, word-wrapped and
// justified in its frame with a text traits resource. No resource builds a
// bare caption; it is the base of the group box.
#pragma once

#include <cstdint>

#include "LPane.h"

class LCaption : public LPane {
 public:
  // The pane record, then the title and the int16 text traits ID
  // (big-endian).
  explicit LCaption(LStream* stream);
  LCaption(const SPaneInfo& paneInfo, ConstStr255Param title, ResIDT textTraitsID);

  StringPtr GetDescriptor(Str255 outDescriptor) const override;
  // Copies the title, then refreshes.
  void SetDescriptor(ConstStr255Param descriptor) override;
  // The number the title reads as.
  int32_t GetValue() const override;
  // The title becomes the number in decimal, then a refresh.
  void SetValue(int32_t value) override;

  ResIDT GetTextTraitsID() const { return mTextTraitsID; }

  // The title drawn as a label in the pane's local frame: the text traits
  // applied, the pane's own colours, then the traits' colour (moved halfway
  // to white with dim) wrapped and justified, the first line with its
  // leading.
  static void DrawLabel(const LPane& pane, ConstStringPtr title, ResIDT textTraitsID, bool dim);

 protected:
  void DrawSelf() override;

  Str255 mTitle;
  ResIDT mTextTraitsID;
};
