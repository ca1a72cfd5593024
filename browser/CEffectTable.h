// The effect table of the browser window: the prepared effects of the chosen
// category, six to a row, each cell its current thumbnail over picture 7001
// with the effect's name below; the thumbnails step in turn while animation
// is on. Clicking a thumbnail chooses its effect and broadcasts 'Eclc' with
// it. The info pane shows the chosen effect's description.
#pragma once

#include <cstdint>

#include "IconsAndPictures.h"
#include "LBroadcaster.h"
#include "LPeriodical.h"
#include "LTableView.h"
#include "LView.h"
#include "RenderTreeDependent.h"

class CCannedEffect;
class CDirectoryItem;
class LStaticText;
class LStream;

class CEffectTable : public LTableView,
                     public LListener,
                     public LPeriodical,
                     public LBroadcaster,
                     public RenderTreeDependent {
 public:
  static constexpr ClassIDT kClassID = FourCC("Etab");
  // Heard: a category was chosen (the CDirectoryItem); the animation check
  // box's value (a pointer to its int32). Sent: an effect was chosen (the
  // CCannedEffect).
  static constexpr int32_t kMsgCategoryChosen = FourCC("Fclc");
  static constexpr int32_t kMsgAnimation = FourCC("anMt");
  static constexpr int32_t kMsgEffectChosen = FourCC("Eclc");
  // Cells are 97 x 90; a thumbnail of 82 x 62 sits 6 pixels in from the
  // cell's top left, the name box of 82 x 17 under it.
  static constexpr uint16_t kCellWidth = 97, kCellHeight = 90;
  // The name box: 17 high at 71 under the thumbnail (82 x 62 at 6, 6), as
  // wide as the cell less this much on each side. A name too wide for it
  // takes two lines, on these baselines, their capitals between the
  // thumbnail's frame and the cell's bottom.
  static constexpr int16_t kNameInset = 4;
  static constexpr int16_t kTwoLineBaselines[2] = {79, 89};
  static constexpr TableIndexT kColumns = 6;
  static constexpr int16_t kCellPicture = 7001;

  // The table's record; equal cells of 97 x 90, single selection, one
  // effect pointer a cell. Picture 7001 missing throws 'asrt'.
  explicit CEffectTable(LStream* stream);
  // Deletes every effect and the placeholder.
  ~CEffectTable() override;

  void ListenToMessage(int32_t message, void* parameter) override;
  // Steps the thumbnails at most once every 6 ticks while animation is on
  // and the table can be seen (its window shown and not minimised), by the
  // player's clock (PlayerSeams::Now: the system's tick counter unless a test
  // set another).
  void SpendTime(const MSG& message) override;
  // The milliseconds until the next step is due by the clock, and one step
  // of the system's tick counter more (16 ms); 0 when it is due; not until a
  // message comes while animation is off or the table cannot be seen.
  uint32_t MillisecondsToNextTime() const override;
  virtual void SetAnimation(bool animate);
  // Fills the table with the effects of the category's folder and selects
  // its remembered effect (its selection name, else its remembered cell);
  // alert 24 and the first effect when that is not found.
  virtual void ChangeEffectGroup(CDirectoryItem* item);
  // Steps every effect's thumbnail and redraws the thumbnails at once.
  virtual void ShowNextEffectFrame();
  // Deletes the effect of every cell but the placeholder's; the cells stay.
  void DeleteAllEffects();

  // The cell's effect (the placeholder in unused cells); null outside.
  CCannedEffect* GetCellEffect(const STableCell& cell) const;
  CCannedEffect* GetPlaceholder() const { return mPlaceholder; }
  bool GetAnimation() const { return mAnimate != 0; }

  // Invalidates the cell, which the next update draws with or without its
  // red frame.
  void HiliteCellActively(const STableCell& cell, bool hilite) override;
  void DrawCell(const STableCell& cell, const Rect& localRect) override;
  // The thumbnail of a cell of that rectangle (82 x 62, 6 pixels in).
  static Rect ThumbnailRect(const Rect& cell);

 protected:
  // A click on a thumbnail (inside the cell's 2-pixel border) chooses its
  // effect; the table is then redrawn at once.
  void ClickSelf(const SMouseDownEvent& event) override;

 private:
  StResPicture mCellPicture;
  CCannedEffect* mPlaceholder;
  uint32_t mLastTick;
  int16_t mAnimate;
};

// The pane under the table that shows the chosen effect's description in its
// static text 'efTx'.
class CEffectInfoPane : public LView, public LListener {
 public:
  static constexpr ClassIDT kClassID = FourCC("Einf");
  static constexpr int32_t kMsgEffectChosen = FourCC("Eclc");
  static constexpr int32_t kMsgEffectUnchosen = FourCC("Eucl");
  // The description's distance from each edge of the pane.
  static constexpr int16_t kDescriptionInset = 4;

  explicit CEffectInfoPane(LStream* stream);
  ~CEffectInfoPane() override;

  // 'Eclc': the effect's description; 'Eucl': a single space.
  void ListenToMessage(int32_t message, void* parameter) override;
  CCannedEffect* GetEffect() const { return mEffect; }

 protected:
  // Finds 'efTx' (an LStaticText; 'nilP' without one) and insets it.
  void FinishCreateSelf() override;
  // Paints the frame light grey-blue; the text draws itself on top.
  void DrawSelf() override;

 private:
  CCannedEffect* mEffect;
  LStaticText* mText;
};
