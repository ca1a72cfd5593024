// The title of a grayscale-appearance look: a length-prefixed string, the
// text traits it is drawn with, and whether and in which colour it is shown
// hilited. The static-text and check-box looks share it.
#pragma once

#include <cstdint>
#include <cstring>

#include "FrameworkTypes.h"
#include "MacTypes.h"

class LControlImp;
class LControlPane;
class LStream;
struct FontInfo;

class LGATitleMixin {
 public:
  LGATitleMixin() : mTitle{0}, mTextTraitsID(0), mHiliteTitle(false), mTitleHiliteColor{0, 0, 0} {}
  virtual ~LGATitleMixin() = default;

  // Where the look draws its title, in the pane's local coordinates.
  virtual void CalcTitleRect(Rect& outRect) = 0;
  // These store the value; looks that override them refresh as well.
  virtual void SetTextTraitsID(ResIDT textTraitsID) { mTextTraitsID = textTraitsID; }
  virtual void SetHiliteTitle(bool hilite) { mHiliteTitle = hilite; }
  virtual void SetTitleHiliteColor(const RGBColor& color) { mTitleHiliteColor = color; }

  ConstStringPtr GetTitle() const { return mTitle; }

  // Reads the look's record after the control record: int16 kind, int16
  // text traits ID (big-endian), then the title; -19 when it is cut short.
  static void ReadLookRecord(LStream* stream, int16_t& outKind, ResIDT& outTextTraitsID, Str255 outTitle);
  // The stream form of a titled look's Init: the look's record handed to
  // the look's parameter Init with refCon 0.
  static void InitFromLookRecord(LControlImp* look, LControlPane* controlPane, LStream* stream);

 protected:
  // The font of the text traits on the pane's port (the pane focused, the
  // traits left applied).
  static FontInfo TraitsFont(LControlPane* pane, ResIDT textTraitsID);
  // The title (a null one is empty) and the text traits ID, stored.
  void StoreTitle(ConstStr255Param title, ResIDT textTraitsID);
  // The first `length` characters (at most 255) become the title.
  void StoreTitleText(const void* text, int32_t length);
  // The title replaced, and the pane refreshed.
  void ReplaceTitle(LControlPane* pane, ConstStr255Param title);
  // A different text traits ID stored, and the pane refreshed; nothing for
  // the ID held.
  void ChangeTextTraitsID(LControlPane* pane, ResIDT textTraitsID);

  Str255 mTitle;
  ResIDT mTextTraitsID;
  bool mHiliteTitle;
  RGBColor mTitleHiliteColor;
};
