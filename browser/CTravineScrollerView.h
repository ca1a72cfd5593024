// The browser's scroller: a scroller view that draws no border. Its border
// ring is still invalidated when it is activated or deactivated.
#pragma once

#include "LScrollerView.h"

class CTravineScrollerView : public LScrollerView {
 public:
  explicit CTravineScrollerView(LStream* stream);

  void DrawSelf() override;
};
