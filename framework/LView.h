// Views: panes that contain panes. A view owns its sub-panes (drawn in list
// order, the last on top) and has an image, a 32-bit drawing surface that
// its frame shows part of and that scrolls under the frame. Windows,
// scrollers, tables and pictures are views.
//
// Three coordinate systems meet in a view:
//   port:  the window's drawing port; frames and revealed rects are kept in it;
//   local: what drawing uses while the view is focused (port + port origin);
//   image: positions in the image (port - image location).
// The port origin follows the image location but stays within what 16-bit
// port coordinates can hold; every conversion goes through it.
#pragma once

#include <cstdint>

#include "LPane.h"
#include "StRegion.h"
#include "TArray.h"

// The view record of a resource stream, after the pane record.
struct SViewInfo {
  SDimension32 imageSize;
  SPoint32 scrollPos;
  SPoint32 scrollUnit;        // below 1 counts as 1
  int16_t reconcileOverhang;  // exactly 1 turns it on
};

class LView : public LPane {
 public:
  // No image, scroll unit (1, 1); the default view is left as it is.
  LView();
  // Both make the new view the default view.
  LView(const SPaneInfo& paneInfo, const SViewInfo& viewInfo);
  // Reads the pane record, then 26 bytes (big-endian): image width and
  // height, scroll position h and v, scroll unit h and v, reconcile overhang
  // (16 bits).
  explicit LView(LStream* stream);
  // Deletes the sub-panes, last first.
  ~LView() override;

  void FinishCreate() override;
  LPane* FindPaneByID(PaneIDT id) override;
  // This view, or the first pane of that ID met depth-first in list order.
  const LPane* FindConstPaneByID(PaneIDT id) const override;
  void ResizeFrameBy(int16_t dw, int16_t dh, bool refresh) override;
  void MoveBy(int32_t dh, int32_t dv, bool refresh) override;
  // The pane's place, the image location, then each sub-pane's place.
  void SavePlace(LStream* place) override;
  void RestorePlace(LStream* place) override;
  void AdaptToNewSurroundings() override;
  void AdaptToSuperFrameSize(int32_t dw, int32_t dh, bool refresh) override;
  // The last sub-pane (drawn on top) that is hit, contains the point or, the
  // deepest pane that contains it; points in port coordinates.
  LPane* FindSubPaneHitBy(int32_t h, int32_t v) const override;
  LPane* FindDeepSubPaneContaining(int32_t h, int32_t v) const override;
  LPane* FindShallowSubPaneContaining(int32_t h, int32_t v) const override;
  // To the sub-pane hit, else the view's own click.
  void Click(SMouseDownEvent& event) override;
  void AdjustCursor(Point portPoint, const MSG& message) override;
  void Show() override;
  void Hide() override;
  void Activate() override;
  void Deactivate() override;
  void Enable() override;
  void Disable() override;
  // The revealed rect.
  void Refresh() override;
  void DontRefresh(bool evenIfHidden = false) override;
  HRGN GetLocalUpdateRgn() override;
  // Makes the port current and sets its origin and clip for this view;
  // answers whether the revealed rect has any width.
  bool FocusDraw(LPane* subPane = nullptr) override;
  bool FocusExposed(bool alwaysFocus = false) override;
  // Draws itself and its sub-panes within the revealed rect, the region
  // (in port coordinates; null: everywhere) and the port's update region.
  // Afterwards no view has the focus.
  void Draw(HRGN superDrawRgn) override;
  // Frame-sized panels of the image, row by row.
  void CountPanels(uint32_t& across, uint32_t& down) override;
  bool ScrollToPanel(const PanelSpec& panel) override;
  void PrintPanel(const PanelSpec& panel, HRGN superPrintRgn) override;
  void SuperPrintPanel(const PanelSpec& panel, HRGN superPrintRgn) override;
  void PortToLocalPoint(Point& ioPoint) const override;
  void LocalToPortPoint(Point& ioPoint) const override;
  void SuperShow() override;
  void SuperHide() override;
  void SuperActivate() override;
  void SuperDeactivate() override;
  void SuperEnable() override;
  void SuperDisable() override;

  virtual void GetImageSize(SDimension32& outSize) const;
  // The image point at the frame's top left: frame location - image location.
  virtual void GetScrollPosition(SPoint32& outPosition) const;
  virtual void CalcPortOrigin();
  virtual void GetPortOrigin(Point& outOrigin) const;
  // Makes the port current; a view answers what its super view answers
  // (false without one), so only views inside a window can draw.
  virtual bool EstablishPort();
  // The scroll position grows by (dh, dv).
  virtual void ScrollImageBy(int32_t dh, int32_t dv, bool refresh);
  // Scrolls no further than where an image edge meets the frame's edge;
  // answers whether it scrolled.
  virtual bool ScrollPinnedImageBy(int32_t dh, int32_t dv, bool refresh);
  virtual int32_t CalcPinnedScrollDelta(int32_t delta, int32_t frameMin, int32_t frameMax, int32_t imageMin,
                                        int32_t imageMax) const;
  // Moves the pixels that stay visible and invalidates the uncovered strip.
  virtual void ScrollBits(int32_t dh, int32_t dv);
  // One scroll unit toward a point (local coordinates) outside the frame.
  virtual bool AutoScrollImage(Point localPoint);
  virtual void ResizeImageBy(int32_t dw, int32_t dh, bool refresh);
  // A sub-view's image was scrolled or resized; nothing here.
  virtual void SubImageChanged(LView* subView);
  virtual int32_t GetValueForPaneID(PaneIDT id) const;
  virtual void SetValueForPaneID(PaneIDT id, int32_t value);
  virtual StringPtr GetDescriptorForPaneID(PaneIDT id, Str255 outDescriptor) const;
  virtual void SetDescriptorForPaneID(PaneIDT id, ConstStr255Param descriptor);
  virtual void AddSubPane(LPane* sub);
  virtual void RemoveSubPane(LPane* sub);
  // Gives the sub-pane the view's enabled, active and visible states.
  virtual void OrientSubPane(LPane* sub);
  // Makes the sub-pane fill the view's frame along the chosen axes.
  virtual void ExpandSubPane(LPane* sub, bool horizontal, bool vertical);

  void ScrollImageTo(int32_t left, int32_t top, bool refresh);
  bool ScrollPinnedImageTo(int32_t left, int32_t top, bool refresh);
  void ResizeImageTo(int32_t width, int32_t height, bool refresh);
  void GetScrollUnit(SPoint32& outUnit) const { outUnit = mScrollUnit; }
  // Each axis at least 1; the super view hears of it.
  void SetScrollUnit(const SPoint32& unit);
  void GetImageLocation(SPoint32& outLocation) const { outLocation = mImageLocation; }
  bool GetReconcileOverhang() const { return mReconcileOverhang; }
  void SetReconcileOverhang(bool reconcile) { mReconcileOverhang = reconcile; }

  void LocalToImagePoint(const Point& local, SPoint32& outImage) const;
  // In 16 bits: the high bits are dropped.
  void ImageToLocalPoint(const SPoint32& image, Point& outLocal) const;
  bool ImagePointIsInFrame(int32_t h, int32_t v) const;
  // Strictly overlapping: touching the frame is not enough.
  bool ImageRectIntersectsFrame(int32_t left, int32_t top, int32_t right, int32_t bottom) const;
  // The port frame cut to the super view's revealed rect.
  void CalcRevealedRect();
  const Rect& GetRevealedRect() const { return mRevealedRect; }

  const TArray<LPane*>& GetSubPanes() const { return mSubPanes; }
  void DeleteAllSubPanes();

  // Clears the focus when it is the view's (null: whichever view has it), so
  // that the next drawing sets up the port again.
  static void OutOfFocus(LView* view);
  static LView* GetInFocusView() { return sInFocusView; }
  static LView* sInFocusView;

 protected:
  void InitView(const SViewInfo& info);
  // Places the sub-pane along the chosen axes on the area, a rectangle
  // relative to the view's frame; along the others it keeps its place.
  void FitSubPane(LPane* sub, bool horizontal, bool vertical, const Rect& area);
  // With reconcile overhang on, scrolls back so that the frame shows no
  // space beyond the image's right and bottom edges.
  virtual void ReconcileFrameAndImage(bool refresh);

  SDimension32 mImageSize{0, 0};
  SPoint32 mImageLocation{0, 0};  // port coordinates of the image's top left
  SPoint32 mScrollUnit{1, 1};
  Point mPortOrigin{0, 0};
  TArray<LPane*> mSubPanes;
  Rect mRevealedRect{0, 0, 0, 0};  // port coordinates
  StRegion mUpdateRgn;             // port coordinates, while drawing
  bool mReconcileOverhang = false;

 private:
  // PrintPanel, with or without scrolling to the panel first.
  void PrintPanelWithin(const PanelSpec& panel, HRGN superPrintRgn, bool scrollToPanel);
  // Clips the current port to the update region.
  void ClipToUpdateRgn();
  // Calls the operation of every sub-pane, first to last.
  void PassOn(void (LPane::*operation)());
};
