/*
 * Answers the help message by filling a string-list record, finding the pane's global rectangle
 * and asking the balloon service to show it there. The pane last shown is shared by all help
 * attachments, while each keeps the index it last put in a record, and both must match for a
 * balloon on screen to stay.
 */
#include "CBrowserAttachments.h"

#include "LPane.h"
#include "LStream.h"
#include "SystemInfo.h"
#include "UMemoryMgr.h"

LPane* CHelpAttach::sHelpPane = nullptr;

CHelpAttach::CHelpAttach(LStream* stream)
    : LAttachment(stream),
      mBalloonsPossible(UEnvironment::HasGestaltAttribute(FourCC("help"), 0)),
      mStrListID(0),
      mStringIndex(0),
      mShownIndex(0) {
  mMessage = kMsgHelp;
  mStrListID = int16_t(stream->ReadBigEndian16());
  mStringIndex = int16_t(stream->ReadBigEndian16());
}

void CHelpAttach::FillHMRecord(HMMessageRecord& record, LPane*) {
  record.kind = kStringFromList;
  record.strListID = mStrListID;
  record.index = mStringIndex;
  mShownIndex = mStringIndex;
}

bool CHelpAttach::SameBalloon(LPane* pane) {
  // Taken first, because FillHMRecord overwrites mShownIndex even when it fills this scratch
  // record.
  int16_t before = mShownIndex;
  HMMessageRecord record{};
  FillHMRecord(record, pane);
  return before == mShownIndex;
}

void CHelpAttach::ExecuteSelf(int32_t, void* parameter) {
  auto* pane = static_cast<LPane*>(parameter);
  if (!mBalloonsPossible || !HMGetBalloons()) {
    sHelpPane = nullptr;
    return;
  }
  if (pane == nullptr) return;
  if (pane == sHelpPane && HMIsBalloon() && SameBalloon(pane)) return;
  if (HMIsBalloon()) HMRemoveBalloon();
  HMMessageRecord record{};
  FillHMRecord(record, pane);
  Rect frame;
  pane->CalcPortFrameRect(frame);
  Point topLeft{frame.top, frame.left}, bottomRight{frame.bottom, frame.right};
  pane->PortToGlobalPoint(topLeft);
  pane->PortToGlobalPoint(bottomRight);
  Rect global{topLeft.v, topLeft.h, bottomRight.v, bottomRight.h};
  Point tip{int16_t((global.top + global.bottom) / 2), int16_t((global.left + global.right) / 2)};
  // A nonzero result leaves no pane remembered, so the next help message for this pane tries
  // again.
  sHelpPane = HMShowBalloon(&record, tip, &global, nullptr, 0, 0, 0) == 0 ? pane : nullptr;
}

CUpdateHostAttachment::CUpdateHostAttachment(EditorHost* host) : LAttachment(kMsgEvent, true), mHost(host) {}
