// Separator lines: a control pane whose look draws an etched horizontal or
// vertical line across its frame, to divide groups of other panes. It keeps
// a value and tracks clicks like any control, with no visible effect.
#pragma once

#include "LControlImp.h"
#include "LControlPane.h"

class LSeparatorLine : public LControlPane {
 public:
  static constexpr ClassIDT kClassID = FourCC("sepl");
  static constexpr ClassIDT kStandardLookID = FourCC("isep");

  LSeparatorLine(LStream* stream, ClassIDT lookID);
};

class LGASeparatorImp : public LGAControlImp {
 public:
  explicit LGASeparatorImp(LStream* stream = nullptr);

  // Reads the kind, the text traits ID and the title, and keeps none.
  void Init(LControlPane* controlPane, LStream* stream) override;
  using LGAControlImp::Init;
  // A dark line, then a light one a pixel further right and down; across
  // the frame when it is wider than high, else down it. Below depth 4, one
  // line with the grey pen pattern.
  void DrawSelf() override;

  bool IsHorizontal() const { return mHorizontal; }

 private:
  bool mHorizontal;
};
