// The look of the browser's scroll bars: their visible part is the native
// bar, which draws and tracks itself, so this look draws nothing, keeps no
// value and never tracks the mouse. The set-up application registers it
// under the scroll bars' look ID, 'isba'.
#pragma once

#include <cstdint>

#include "LControlImp.h"

class CScrollBarImp : public LControlImp {
 public:
  explicit CScrollBarImp(LStream* stream = nullptr);

  // Reads the look record (kind, text traits ID, title) and drops it.
  void Init(LControlPane* controlPane, LStream* stream) override;
  void Init(LControlPane* controlPane, int16_t controlKind, ConstStr255Param title, ResIDT textTraitsID,
            int32_t refCon) override;
  // The native bar keeps its range and position itself.
  void SetValue(int32_t value) override;
  void SetMinValue(int32_t minValue) override;
  void SetMaxValue(int32_t maxValue) override;
  // False at once: the native bar tracks.
  bool TrackHotSpot(int16_t hotSpot, Point where, int16_t modifiers) override;
};
