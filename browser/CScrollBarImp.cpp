/*
 * Swallows what the scroll control would have its look do: the stream Init feeds the other Init,
 * which hands the values to the base class, while the setters and the tracking have empty answers.
 */
#include "CScrollBarImp.h"

#include "LStream.h"

CScrollBarImp::CScrollBarImp(LStream* stream) : LControlImp(stream) {}

void CScrollBarImp::Init(LControlPane* controlPane, LStream* stream) {
  LControlImp::Init(controlPane, stream);
  int16_t kind = 0;
  ResIDT textTraitsID = 0;
  Str255 title = {0};
  if (stream != nullptr) {
    // Each read moves the stream on, so the order is the record's; without a stream, zeros and an
    // empty title are passed on.
    kind = int16_t(stream->ReadBigEndian16());
    textTraitsID = ResIDT(stream->ReadBigEndian16());
    stream->ReadPString(title);
  }
  Init(controlPane, kind, title, textTraitsID, 0);
}

void CScrollBarImp::Init(LControlPane* controlPane, int16_t controlKind, ConstStr255Param title,
                         ResIDT textTraitsID, int32_t refCon) {
  LControlImp::Init(controlPane, controlKind, title, textTraitsID, refCon);
}

void CScrollBarImp::SetValue(int32_t) {}
void CScrollBarImp::SetMinValue(int32_t) {}
void CScrollBarImp::SetMaxValue(int32_t) {}

bool CScrollBarImp::TrackHotSpot(int16_t, Point, int16_t) { return false; }
