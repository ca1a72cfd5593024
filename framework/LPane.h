// Panes: the rectangles that make up a window. A pane has a frame inside its
// super view (a view, which may itself sit in another view, up to the
// window), an ID, a user value, bindings that say how it follows its super
// view's resizing, and three states (visible, active, enabled) that travel
// down the containment tree: a pane switched on inside a container that is
// off is latent, and turns on when the container does.
//
// A pane does not draw when it likes: it invalidates its area and draws when
// the window paints. What concerns the port (coordinates, invalidation,
// focus, colours) is passed up to the super view and answered at the top.
#pragma once

#include <cstdint>
#include <optional>

#include <windows.h>

#include "FrameworkTypes.h"
#include "LAttachable.h"
#include "MacTypes.h"
#include "UDrawingState.h"

class LStream;
class LView;
class XPort;

// Which sides of the super view's frame a pane follows; non-zero is bound.
struct SBooleanRect {
  uint8_t left;
  uint8_t top;
  uint8_t right;
  uint8_t bottom;
};

// The creation record of a pane. A super view of kDefaultSuperView stands for
// LPane::sDefaultView.
struct SPaneInfo {
  PaneIDT paneID;
  int16_t width;   // negative: as wide as the super view
  int16_t height;  // negative: as high as the super view
  bool visible;
  bool enabled;
  SBooleanRect bindings;
  int32_t left;  // in the super view's image
  int32_t top;
  int32_t userCon;
  LView* superView;
};

inline LView* const kDefaultSuperView = reinterpret_cast<LView*>(~uintptr_t(0));

// A mouse-down on its way to the pane under it. The window fills both points
// with the click's port position; the pane that takes the click turns the
// local one into its own coordinates.
struct SMouseDownEvent {
  Point wherePort;
  Point whereLocal;
  MSG macEvent;
  bool delaySelect;
};

// A printed panel of a view's image, counted from 1 across and down.
struct PanelSpec {
  uint32_t horizIndex;
  uint32_t vertIndex;
  uint32_t pageNumber;
};

class LPane : public virtual LAttachable {
 public:
  // ID -2, empty frame at (0, 0), no bindings, in no view, the three states
  // latent.
  LPane();
  explicit LPane(const SPaneInfo& info);
  // Reads the 30-byte pane record (big-endian): ID, width, height, visible,
  // enabled, the four bindings, left, top, user value, and the super view
  // (-1 for the default view, anything else for none).
  explicit LPane(LStream* stream);
  ~LPane() override;
  LPane(const LPane&) = delete;
  LPane& operator=(const LPane&) = delete;

  // The super view orients the pane; then the attachments (kMsgFinishCreate)
  // and FinishCreateSelf.
  virtual void FinishCreate();
  virtual LPane* FindPaneByID(PaneIDT id);
  virtual const LPane* FindConstPaneByID(PaneIDT id) const;
  // Asked of the super view; null without one.
  virtual HWND GetWindowPtr() const;
  virtual XPort* GetMacPort() const;
  virtual int32_t GetValue() const;
  virtual void SetValue(int32_t value);
  // The empty string here.
  virtual StringPtr GetDescriptor(Str255 outDescriptor) const;
  virtual void SetDescriptor(ConstStr255Param descriptor);
  virtual int32_t GetUserCon() const;
  virtual void SetUserCon(int32_t userCon);
  virtual int32_t Perform(int32_t selector, void* parameter);

  // False, leaving the rectangle alone, when the frame lies outside the
  // 16-bit port space.
  virtual bool CalcPortFrameRect(Rect& outRect) const;
  virtual bool CalcLocalFrameRect(Rect& outRect) const;
  // The frame cut to the super view's revealed rect; false when the pane is
  // hidden (unless asked even so), has no port frame or super view, or
  // nothing is left.
  virtual bool CalcPortExposedRect(Rect& outRect, bool evenIfHidden = false) const;
  virtual void ResizeFrameBy(int16_t dw, int16_t dh, bool refresh);
  virtual void MoveBy(int32_t dh, int32_t dv, bool refresh);
  virtual void PlaceInSuperImageAt(int32_t h, int32_t v, bool refresh);
  // Width, height, frame h and v, big-endian (12 bytes).
  virtual void SavePlace(LStream* place);
  virtual void RestorePlace(LStream* place);
  virtual void AdaptToNewSurroundings();
  // Follows a super view that grew by (dw, dh): bound on both sides the pane
  // grows, bound on the far side only it moves, otherwise it stays.
  virtual void AdaptToSuperFrameSize(int32_t dw, int32_t dh, bool refresh);
  // Moves with the super view's image on each axis where it is bound to
  // neither side.
  virtual void AdaptToSuperScroll(int32_t dh, int32_t dv);
  // Points in port coordinates.
  virtual bool PointIsInFrame(int32_t h, int32_t v) const;
  // In the frame and enabled.
  virtual bool IsHitBy(int32_t h, int32_t v) const;
  virtual LPane* FindSubPaneHitBy(int32_t h, int32_t v) const;
  virtual bool Contains(int32_t h, int32_t v) const;
  virtual LPane* FindDeepSubPaneContaining(int32_t h, int32_t v) const;
  virtual LPane* FindShallowSubPaneContaining(int32_t h, int32_t v) const;

  // Converts the local point, counts the click, then the attachments
  // (kMsgClick) and ClickSelf. Nothing while the selection is delayed.
  virtual void Click(SMouseDownEvent& event);
  virtual void ClickSelf(const SMouseDownEvent& event);
  virtual void EventMouseUp(const MSG& message);
  virtual void UpdateClickCount(const SMouseDownEvent& event);
  virtual void AdjustCursor(Point portPoint, const MSG& message);
  // The arrow.
  virtual void AdjustCursorSelf(Point portPoint, const MSG& message);
  virtual void MouseEnter(Point portPoint, const MSG& message);
  virtual void MouseLeave();
  virtual void MouseWithin(Point portPoint, const MSG& message);
  // At most 4 pixels apart on each axis.
  virtual bool PointsAreClose(Point a, Point b) const;
  // Within the system's double-click time of the last mouse-down.
  virtual bool ClickTimesAreClose(uint32_t time) const;

  virtual void Show();
  virtual void Hide();
  virtual void Activate();
  virtual void Deactivate();
  virtual void Enable();
  virtual void Disable();

  // Invalidation; rectangles and regions in local coordinates.
  virtual void Refresh();
  virtual void RefreshRect(const Rect& r);
  virtual void RefreshRgn(HRGN region);
  virtual void DontRefresh(bool evenIfHidden = false);
  virtual void DontRefreshRect(const Rect& r, bool evenIfHidden = false);
  virtual void DontRefreshRgn(HRGN region, bool evenIfHidden = false);
  // In port coordinates; passed up to the window.
  virtual void InvalPortRect(const Rect* r);
  virtual void InvalPortRgn(HRGN region);
  virtual void ValidPortRect(const Rect* r);
  virtual void ValidPortRgn(HRGN region);
  // A new region the caller disposes of, or null.
  virtual HRGN GetLocalUpdateRgn();
  virtual void ApplyForeAndBackColors() const;
  virtual void SetForeAndBackColors(const RGBColor* fore, const RGBColor* back);
  virtual void GetForeAndBackColors(RGBColor* fore, RGBColor* back) const;
  virtual void GetEmbeddedTextColor(int16_t depth, bool colorDevice, bool active, RGBColor& ioColor) const;
  // Has the window paint what is invalid now.
  virtual void UpdatePort();
  virtual bool FocusDraw(LPane* subPane = nullptr);
  // Focuses when the pane is exposed (or always); true when both.
  virtual bool FocusExposed(bool alwaysFocus = false);
  // Draws when visible and touching the region (null: everywhere): the
  // attachments (kMsgBeforeDraw, the local frame) and DrawSelf. What they
  // throw is dropped.
  virtual void Draw(HRGN superDrawRgn);
  virtual void DrawSelf();
  virtual void CountPanels(uint32_t& across, uint32_t& down);
  virtual bool ScrollToPanel(const PanelSpec& panel);
  virtual void PrintPanel(const PanelSpec& panel, HRGN superPrintRgn);
  virtual void SuperPrintPanel(const PanelSpec& panel, HRGN superPrintRgn);
  virtual void PrintPanelSelf(const PanelSpec& panel);
  // Passed to the super view; unchanged without one.
  virtual void PortToLocalPoint(Point& ioPoint) const;
  virtual void LocalToPortPoint(Point& ioPoint) const;
  virtual void GlobalToPortPoint(Point& ioPoint) const;
  virtual void PortToGlobalPoint(Point& ioPoint) const;
  // The display's bits per pixel; colour above 1.
  virtual void GetDeviceInfo(int16_t& depth, bool& colorDevice) const;

  // Hooks; views pass the Super operations on to their sub-panes.
  virtual void FinishCreateSelf();
  virtual void ShowSelf();
  virtual void SuperShow();
  virtual void HideSelf();
  virtual void SuperHide();
  virtual void ActivateSelf();
  virtual void SuperActivate();
  virtual void DeactivateSelf();
  virtual void SuperDeactivate();
  virtual void EnableSelf();
  virtual void SuperEnable();
  virtual void DisableSelf();
  virtual void SuperDisable();

  // Leaves the current super view and joins the new one (which orients the
  // pane when asked).
  void PutInside(LView* superView, bool orient = true);
  LView* GetSuperView() const { return mSuperView; }
  PaneIDT GetPaneID() const { return mPaneID; }
  void SetPaneID(PaneIDT id) { mPaneID = id; }

  void GetFrameSize(SDimension16& outSize) const { outSize = mFrameSize; }
  void GetFrameLocation(SPoint32& outLocation) const { outLocation = mFrameLocation; }
  void GetFrameBinding(SBooleanRect& outBinding) const { outBinding = mFrameBinding; }
  void SetFrameBinding(const SBooleanRect& binding) { mFrameBinding = binding; }
  void ResizeFrameTo(int16_t width, int16_t height, bool refresh);
  void PlaceInSuperFrameAt(int32_t h, int32_t v, bool refresh);
  void SetRefreshAllWhenResized(bool refreshAll) { mRefreshAllWhenResized = refreshAll; }
  bool GetRefreshAllWhenResized() const { return mRefreshAllWhenResized; }

  bool IsVisible() const { return mVisible == triState_On; }
  // Visible, in a window that is shown and not minimised.
  bool IsSeenOnScreen() const;
  bool IsActive() const { return mActive == triState_On && IsVisible(); }
  bool IsEnabled() const { return mEnabled == triState_On && IsVisible(); }
  ETriState GetVisibleState() const { return mVisible; }
  ETriState GetActiveState() const { return mActive; }
  ETriState GetEnabledState() const { return mEnabled; }

  // A Win32 child window that belongs to the pane: moved and sized with its
  // frame and destroyed with it.
  HWND GetNativeWindow() const { return mNativeWindow; }
  void SetNativeWindow(HWND window) { mNativeWindow = window; }

  // Whether a frame at (left, top) of that size has a 16-bit port rectangle.
  static bool IsAreaInQDSpace(int32_t left, int32_t top, int16_t width, int16_t height);
  // The intersection of two rectangles; an empty one has no width or no
  // height but is never inverted (a region made of it is empty).
  static bool SectRectKeepingEmpty(const Rect& a, const Rect& b, Rect& out);

  // The screen depth the looks draw for: 32, so they draw in colour.
  static int16_t sBitDepth;
  // The super view of panes built from resource streams.
  static LView* sDefaultView;
  static LPane* sLastPaneClicked;
  static LPane* sLastPaneMoused;
  static int16_t sClickCount;
  static Point sWhereLastMouseDown;
  static uint32_t sWhenLastMouseDown;
  static uint32_t sWhenLastMouseUp;

 protected:
  void InitPane(const SPaneInfo& info);

  PaneIDT mPaneID;
  SDimension16 mFrameSize;
  SPoint32 mFrameLocation;  // port coordinates of the top left
  SBooleanRect mFrameBinding;
  int32_t mUserCon;
  LView* mSuperView;
  ETriState mVisible;
  ETriState mActive;
  ETriState mEnabled;
  bool mRefreshAllWhenResized;
  HWND mNativeWindow;
};

// Lets code draw a pane that may be hidden: when the pane can be focused
// while exposed nothing happens; otherwise the clip becomes empty for the
// scope, so that the drawing leaves no mark.
class StFocusAndClipIfHidden {
 public:
  explicit StFocusAndClipIfHidden(LPane* pane);
  ~StFocusAndClipIfHidden() = default;
  StFocusAndClipIfHidden(const StFocusAndClipIfHidden&) = delete;
  StFocusAndClipIfHidden& operator=(const StFocusAndClipIfHidden&) = delete;

  bool ClipsAll() const { return mSavedClip.has_value(); }

 private:
  std::optional<StClipRgnState> mSavedClip;
};
