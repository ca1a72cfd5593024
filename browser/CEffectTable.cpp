#include "CEffectTable.h"

#include <cstring>
#include <memory>
#include <new>

#include <windows.h>

#include "Alerts.h"
#include "CCannedEffect.h"
#include "CDirectoryIterator.h"
#include "COutlineTable.h"
#include "CPlayer.h"
#include "LException.h"
#include "LStaticText.h"
#include "LString.h"
#include "LTableGeometry.h"
#include "LTableSelector.h"
#include "LTableStorage.h"
#include "PixWorld.h"
#include "Regions.h"
#include "StRegion.h"
#include "SystemInfo.h"
#include "UDrawingState.h"
#include "UTextDrawing.h"
#include "UTextTraits.h"
#include "XPort.h"
#include "XTrackable.h"

namespace {
constexpr ResIDT kNameTraits = 138;
constexpr int16_t kAlertEffectNotFound = 24;
constexpr OSErr kMemFullErr = -108;

// The memory manager refuses with -108; offscreen worlds throw the system's
// error number.
bool MemoryRanOut(int32_t code) {
  return code == kMemFullErr || code == ERROR_NOT_ENOUGH_MEMORY || code == ERROR_OUTOFMEMORY;
}
constexpr uint32_t kTicksBetweenSteps = 5;  // a step when more have passed
constexpr uint32_t kMostWait = 1000;         // milliseconds: more than 6 ticks
// The system's tick counter, the player's clock, moves in steps of about
// 16 ms: time is asked for one step after the clock is due to show the next
// thumbnail's, or the timer could wake the loop while the counter still
// lags behind, for nothing.
constexpr uint32_t kClockStep = 16;
constexpr int16_t kClickBorder = 2;
constexpr int16_t kFrameWidth = 2;
const RGBColor kSelectionRed{0xFFFF, 0x1999, 0x1999};
const RGBColor kInfoBackground{0xD47A, 0xD998, 0xE8F4};

// The effect's name under its thumbnail: on one line when it fits the name
// box's width, drawn in the box as the traits justify it; else on two, the
// first broken after its last space that fits (or where it stops fitting,
// when it has none), their capitals packed into the height under the
// thumbnail's frame. A name whose second line does not fit either is
// fitted again in the plain face (names are bold), and the rest of its
// second line then cut with "...". The port's text traits are the names'.
struct FittedName {
  Str255 first;   // the whole name when it takes one line
  Str255 second;  // empty then
};

// Answers whether the name fits whole, on one or two lines.
bool BreakName(ConstStringPtr name, int16_t width, FittedName& fitted) {
  LString::CopyPStr(name, fitted.first, sizeof fitted.first);
  fitted.second[0] = 0;
  if (StringWidth(fitted.first) <= width) return true;
  int32_t first = fitted.first[0];
  Fixed available = Fixed(uint32_t(width) << 16);
  StyledLineBreak(reinterpret_cast<char*>(fitted.first + 1), fitted.first[0], 0, fitted.first[0], 0, &available,
                  &first);
  if (first <= 0 || first >= fitted.first[0]) {
    TruncString(width, fitted.first, 0);
    return false;
  }
  fitted.second[0] = uint8_t(fitted.first[0] - first);
  std::memcpy(fitted.second + 1, fitted.first + 1 + first, fitted.second[0]);
  fitted.first[0] = uint8_t(first);
  // The space the first line broke after is no part of its width.
  while (fitted.first[0] > 0 && fitted.first[fitted.first[0]] == ' ') --fitted.first[0];
  return StringWidth(fitted.second) <= width;
}

void FitName(ConstStringPtr name, int16_t width, FittedName& fitted) {
  if (BreakName(name, width, fitted)) return;
  if (WinGetPort()->GetLogFont().lfWeight >= FW_BOLD) {
    ::TextFace(0);
    if (BreakName(name, width, fitted)) return;
  }
  if (fitted.second[0] != 0) TruncString(width, fitted.second, 0);
}

// Whether the area the pane is drawing (its update region while it draws)
// meets the rectangle of its local coordinates, and whether it lies wholly
// inside it.
bool AreaDrawnMeets(LPane& pane, const Rect& local) {
  StRegion update(pane.GetLocalUpdateRgn(), false);
  return RectInRgn(&local, update);
}

bool AreaDrawnWithin(LPane& pane, const Rect& local) {
  StRegion update(pane.GetLocalUpdateRgn(), false);
  StRegion inside(local);
  DiffRgn(update, inside, update);
  return EmptyRgn(update);
}

// One line of a name on the baseline, placed in the box's width as the
// traits' justification says.
void DrawNameLine(ConstStringPtr line, int16_t left, int16_t right, int16_t baseline, int16_t justification) {
  const int16_t width = StringWidth(line);
  int16_t start = left;
  if (justification == teCenter) start = int16_t(left + (right - left - width) / 2);
  if (justification == teFlushRight) start = int16_t(right - width);
  MoveTo(start, baseline);
  DrawString(line);
}
}  // namespace

// ---------------------------------------------------------------------------
// The table

CEffectTable::CEffectTable(LStream* stream)
    : LTableView(stream), mCellPicture(kCellPicture), mPlaceholder(nullptr), mLastTick(0), mAnimate(0) {
  if (mCellPicture.Get() == nullptr) throw LException(err_AssertFailed);
  // The placeholder is the table's once the table is whole: a constructor
  // that throws runs no destructor.
  std::unique_ptr<CCannedEffect> placeholder(new CCannedEffect());
  SetTableGeometry(new LTableMonoGeometry(this, kCellWidth, kCellHeight));
  SetTableSelector(new LTableSingleSelector(this));
  SetTableStorage(new LTableArrayStorage(this, sizeof(CCannedEffect*)));
  mPlaceholder = placeholder.release();
}

CEffectTable::~CEffectTable() {
  DeleteAllEffects();
  delete mPlaceholder;
}

CCannedEffect* CEffectTable::GetCellEffect(const STableCell& cell) const {
  if (!IsValidCell(cell)) return nullptr;
  CCannedEffect* effect = nullptr;
  uint32_t size = sizeof effect;
  GetCellData(cell, &effect, size);
  return size == sizeof effect ? effect : nullptr;
}

void CEffectTable::ListenToMessage(int32_t message, void* parameter) {
  if (message == kMsgCategoryChosen) {
    ChangeEffectGroup(static_cast<CDirectoryItem*>(parameter));
  } else if (message == kMsgAnimation && parameter != nullptr) {
    SetAnimation(*static_cast<int32_t*>(parameter) != 0);
  }
}

void CEffectTable::SpendTime(const MSG&) {
  // The ticks of the player's clock (the system's tick counter unless a test
  // set another).
  const uint32_t now = TicksFromMilliseconds(uint32_t(PlayerSeams::Now()));
  if (now - mLastTick > kTicksBetweenSteps) {
    if (mAnimate != 0 && IsSeenOnScreen()) ShowNextEffectFrame();
    mLastTick = now;
  }
}

uint32_t CEffectTable::MillisecondsToNextTime() const {
  if (mAnimate == 0 || !IsSeenOnScreen()) return kNotUntilAMessage;
  // The first millisecond whose tick is far enough past the last step's.
  const uint32_t now = uint32_t(PlayerSeams::Now());
  uint32_t wait = 0;
  while (TicksFromMilliseconds(now + wait) - mLastTick <= kTicksBetweenSteps && wait < kMostWait) ++wait;
  return wait == 0 ? 0 : wait + kClockStep;
}

void CEffectTable::SetAnimation(bool animate) { mAnimate = animate ? 1 : 0; }

void CEffectTable::DeleteAllEffects() {
  for (TableIndexT row = 1; row <= mRows; ++row) {
    for (TableIndexT col = 1; col <= mCols; ++col) {
      const STableCell cell(row, col);
      CCannedEffect* effect = GetCellEffect(cell);
      if (effect == nullptr || effect == mPlaceholder) continue;
      delete effect;
      // The cell stays; it no longer points at the effect.
      SetCellData(cell, &mPlaceholder, sizeof mPlaceholder);
    }
  }
}

void CEffectTable::ChangeEffectGroup(CDirectoryItem* item) {
  if (item == nullptr) return;
  if (GetRenderTree() == nullptr) throw LException(FourCC("nilP"));
  DeleteAllEffects();
  RemoveAllRows(false);
  RemoveAllCols(false);

  FileDescriptor folder = item->GetFileDescription();
  Str255 selectionName;
  item->GetSelectionName(selectionName);
  const STableCell remembered = item->GetRememberedCell();

  CDirectoryIterator walker(folder, CDirectoryIterator::kFiles, CDirectoryIterator::kCannedEffectExtension,
                            CCannedEffect::kFileType, 0, CDirectoryIterator::kNoBlockChar);
  uint16_t placed = 0;
  bool selected = false;
  FileDescriptor file;
  while (walker.Next(file)) {
    CCannedEffect* effect = nullptr;
    try {
      effect = new CCannedEffect(&file, GetContext());
      const STableCell cell(TableIndexT(placed / kColumns + 1), TableIndexT(placed % kColumns + 1));
      // Columns and rows are made when missing, so a refused insertion is
      // tried again for the next file.
      if (mCols == 0) InsertCols(kColumns, 0, &mPlaceholder, sizeof mPlaceholder, false);
      if (mRows < cell.row) InsertRows(1, cell.row - 1, &mPlaceholder, sizeof mPlaceholder, false);
      SetCellData(cell, &effect, sizeof effect);
      // The table owns the effect from here on.
      CCannedEffect* shown = effect;
      effect = nullptr;
      ++placed;
      if (selectionName[0] != 0) {
        if (ComparePStr(shown->GetEffectName(), selectionName)) {
          SelectCell(cell);
          selected = true;
          BroadcastMessage(kMsgEffectChosen, shown);
        }
      } else if (cell == remembered) {
        SelectCell(cell);
        selected = true;
        BroadcastMessage(kMsgEffectChosen, shown);
      }
    } catch (const LException& e) {
      delete effect;
      if (MemoryRanOut(e.GetErrorCode())) PostAlert(kMemoryAlert);
    } catch (const std::bad_alloc&) {
      delete effect;
      PostAlert(kMemoryAlert);
    } catch (...) {
      delete effect;
    }
  }

  if (!selected) {
    PostAlert(kAlertEffectNotFound);
    const STableCell first(1, 1);
    CCannedEffect* effect = GetCellEffect(first);
    if (effect != nullptr && effect != mPlaceholder) {
      SelectCell(first);
      BroadcastMessage(kMsgEffectChosen, effect);
    }
  }
  Refresh();
}

void CEffectTable::ShowNextEffectFrame() {
  // Only the thumbnails change; the names and the cells around them stay.
  StRegion thumbnails;
  for (TableIndexT row = 1; row <= mRows; ++row) {
    for (TableIndexT col = 1; col <= mCols; ++col) {
      const STableCell cell(row, col);
      CCannedEffect* effect = GetCellEffect(cell);
      if (effect == nullptr || effect == mPlaceholder) continue;
      effect->GetNextEffectSmallFrame();
      Rect r;
      if (GetLocalCellRect(cell, r)) MacUnionRgn(thumbnails, StRegion(ThumbnailRect(r)), thumbnails);
    }
  }
  RefreshRgn(thumbnails);
  UpdatePort();
}

void CEffectTable::HiliteCellActively(const STableCell& cell, bool) {
  Rect r;
  if (GetLocalCellRect(cell, r)) RefreshRect(r);
}

Rect CEffectTable::ThumbnailRect(const Rect& cell) {
  return Rect{int16_t(cell.top + 6), int16_t(cell.left + 6), int16_t(cell.top + 68), int16_t(cell.left + 88)};
}

void CEffectTable::DrawCell(const STableCell& cell, const Rect& localRect) {
  const Rect thumbnail = ThumbnailRect(localRect);
  const Rect nameBox{int16_t(localRect.top + 71), int16_t(localRect.left + kNameInset), int16_t(localRect.top + 88),
                     int16_t(localRect.left + kCellWidth - kNameInset)};
  CCannedEffect* effect = GetCellEffect(cell);
  if (effect == nullptr) return;
  StColorState savedColours;
  ConstStringPtr effectName = effect->GetEffectName();
  if (effectName[0] == 0) return;  // the placeholder

  // The name lies under the thumbnail's frame. It is laid out and drawn only
  // when the area being drawn reaches there (a step of the thumbnails does
  // not).
  const Rect nameArea{int16_t(thumbnail.bottom + 1), localRect.left, localRect.bottom, localRect.right};
  const bool withName = AreaDrawnMeets(*this, nameArea);
  int16_t justification = teFlushDefault;
  FittedName name;
  if (withName) {
    justification = UTextTraits::SetPortTextTraits(kNameTraits);
    FitName(effectName, int16_t(nameBox.right - nameBox.left), name);
  }

  // A thumbnail covers the cell's picture where it lies: a step of the
  // thumbnails draws none of the picture.
  PixWorld* frame = effect->GetCurEffectSmallFrame();
  if (frame == nullptr || !AreaDrawnWithin(*this, thumbnail)) DrawPicture(mCellPicture, &localRect);
  if (frame == nullptr) return;
  frame->CopyBits(WinGetPort(), &thumbnail);

  if (CellIsSelected(cell)) {
    // The thumbnail frame grown by 1 pixel, framed with a 2 x 2 pen that
    // hangs inside it: four strips, whatever the port's pens do.
    Rect border = thumbnail;
    MacInsetRect(&border, -1, -1);
    ::RGBForeColor(&kSelectionRed);
    const Rect strips[4] = {
        {border.top, border.left, int16_t(border.top + kFrameWidth), border.right},
        {int16_t(border.bottom - kFrameWidth), border.left, border.bottom, border.right},
        {border.top, border.left, border.bottom, int16_t(border.left + kFrameWidth)},
        {border.top, int16_t(border.right - kFrameWidth), border.bottom, border.right}};
    for (const Rect& strip : strips) ::PaintRect(&strip);
  }
  StColorState::Normalize();
  if (!withName) return;
  if (name.second[0] == 0) {
    UTextDrawing::DrawWithJustification(reinterpret_cast<const char*>(name.first + 1), name.first[0], nameBox,
                                        justification, true);
  } else {
    DrawNameLine(name.first, nameBox.left, nameBox.right, int16_t(localRect.top + kTwoLineBaselines[0]),
                 justification);
    DrawNameLine(name.second, nameBox.left, nameBox.right, int16_t(localRect.top + kTwoLineBaselines[1]),
                 justification);
  }
}

void CEffectTable::ClickSelf(const SMouseDownEvent& event) {
  SPoint32 image;
  LocalToImagePoint(event.whereLocal, image);
  STableCell cell;
  if (GetCellHitBy(image, cell)) {
    CCannedEffect* effect = GetCellEffect(cell);
    Rect inside;
    if (effect != nullptr && effect != mPlaceholder && GetLocalCellRect(cell, inside)) {
      MacInsetRect(&inside, kClickBorder, kClickBorder);
      if (MacPtInRect(event.whereLocal, &inside) && ClickSelect(cell, event)) {
        ClickCell(cell, event);
        BroadcastMessage(kMsgEffectChosen, effect);
      }
    }
  }
  Refresh();
  UpdatePort();
}

// ---------------------------------------------------------------------------
// The info pane

CEffectInfoPane::CEffectInfoPane(LStream* stream) : LView(stream), mEffect(nullptr), mText(nullptr) {}

CEffectInfoPane::~CEffectInfoPane() = default;

void CEffectInfoPane::FinishCreateSelf() {
  LView::FinishCreateSelf();
  mText = dynamic_cast<LStaticText*>(FindPaneByID(FourCC("efTx")));
  if (mText == nullptr) throw LException(FourCC("nilP"));
  // The description keeps clear of the pane's edges.
  mText->ResizeFrameBy(int16_t(-2 * kDescriptionInset), int16_t(-2 * kDescriptionInset), false);
  mText->MoveBy(kDescriptionInset, kDescriptionInset, false);
}

void CEffectInfoPane::ListenToMessage(int32_t message, void* parameter) {
  if (mText == nullptr) return;
  if (message == kMsgEffectChosen && parameter != nullptr) {
    mEffect = static_cast<CCannedEffect*>(parameter);
    ConstStringPtr description = mEffect->GetEffectDescription();
    mText->SetText(reinterpret_cast<const char*>(description + 1), description[0]);
  } else if (message == kMsgEffectUnchosen) {
    mText->SetText(" ", 1);
  }
}

void CEffectInfoPane::DrawSelf() {
  Rect frame;
  if (!CalcLocalFrameRect(frame)) return;
  StColorState savedColours;
  ::RGBForeColor(&kInfoBackground);
  ::PaintRect(&frame);
}
