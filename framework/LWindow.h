// Windows: the top of a pane tree. A window is a view that owns one Win32
// pop-up window of the class "VKX:LWindow", a drawing port over it, an
// optional Win32 menu, and a place in the commander chain. Windows are built
// from a PPob's 'wind' record, which names a WIND resource (the content
// rectangle, the kind, the title) and a wctb resource (the colours) of the
// same ID. Layering, showing, hiding and selecting go through UDesktop; the
// window procedure hands every message to DispatchEvent.
//
// The pane frame of a window has the outer size of its Win32 window; port
// coordinates are those of its client area.
#pragma once

#include <cstdint>

#include <windows.h>

#include "LCommander.h"
#include "LView.h"
#include "TArray.h"
#include "XPort.h"
#include "XTrackable.h"

class LStream;

// The attributes of a window: those of its 'wind' record, plus the bit of
// its layer.
enum : uint32_t {
  windAttr_Modal = 0x80000000,
  windAttr_Floating = 0x40000000,
  windAttr_Regular = 0x20000000,
  windAttr_CloseBox = 0x10000000,         // Close (command 4) is enabled
  windAttr_SizeBox = 0x02000000,          // a grow box in the bottom-right corner
  windAttr_ShowNew = 0x00800000,          // shown once CreateLWindow built it
  windAttr_Enabled = 0x00400000,          // starts enabled; clicks in it reach its panes
  windAttr_Targetable = 0x00200000,       // activating it restores its latent target
  windAttr_GetSelectClick = 0x00100000,   // a delayed selection forgets the last pane clicked
  windAttr_HideOnSuspend = 0x00080000,
  windAttr_DelaySelect = 0x00040000,      // a click in it unselected reaches its panes first
  windAttr_EraseOnUpdate = 0x00020000,    // the client area is erased in the background colour
  windAttr_Layers = windAttr_Modal | windAttr_Floating | windAttr_Regular,
};

// Layers of the 'wind' record; any other value is the regular layer.
constexpr int16_t windLayer_Modal = 0;
constexpr int16_t windLayer_Floating = 1;

// A maximum size of this means no limit; a standard size of this, as large
// as the screen allows.
constexpr int16_t kWindowUnlimitedSize = 16000;
constexpr int16_t kWindowLargestSize = 0x7FFF;

// WIND position codes: this one centres the window on its owner.
constexpr int16_t kWindowCentreOnParent = 0x280A;

// Window kinds (the WIND's procID) with a sizing frame, and the tool kind.
constexpr int16_t kWindowKindTool = 1985;

// The data of a 'wind' object (big-endian, 24 bytes).
struct SWindowInfo {
  ResIDT WINDid;
  int16_t layer;  // 0 modal, 1 floating, else regular
  uint32_t attributes;
  int16_t minimumWidth;
  int16_t minimumHeight;
  int16_t maximumWidth;  // negative: no limit
  int16_t maximumHeight;
  int16_t standardWidth;  // negative: as large as possible
  int16_t standardHeight;
  int32_t userCon;
};

// A WIND resource: 16-bit words in the program's byte order (little-endian),
// then the title up to a NUL.
struct SWINDResource {
  Rect contentRect;  // screen coordinates
  int16_t procID;    // the window kind
  int16_t visible;   // not used
  int16_t goAwayFlag;  // only the low byte counts
  int32_t refCon;      // not used
  int16_t positionCode;
  char title[256];

  // Throws the resource error for a missing WIND, -19 for one shorter than
  // its 20 bytes of numbers.
  static SWINDResource Load(ResIDT id);
};

class LWindow : public LView, public XTrackable, public LCommander {
 public:
  // Reads the 'wind' record and makes the Win32 window (hidden, inactive,
  // disabled unless windAttr_Enabled); then the window is the default view,
  // so the panes that follow in the stream go into it.
  explicit LWindow(LStream* stream);
  // Hides the window, deletes its panes and its Win32 window.
  ~LWindow() override;

  // Builds the PPob's objects with the super commander as their commander,
  // finishes the window and shows it when windAttr_ShowNew asks. Throws
  // 'nilP' when the first object is not a window (the panes built in its
  // place are deleted); a failing finish or show deletes the window and
  // passes the exception on.
  static LWindow* CreateLWindow(ResIDT ppobID, LCommander* superCommander);
  // The window object of a Win32 window; null for none.
  static LWindow* FetchWindowObject(HWND window);

  HWND GetWindowPtr() const override { return mWindowH; }
  XPort* GetMacPort() const override { return &mPort; }
  // The window title.
  StringPtr GetDescriptor(Str255 outDescriptor) const override;
  void SetDescriptor(ConstStr255Param descriptor) override;
  // Invalidates what the frame gained (and the grow box squares), then the
  // panes follow.
  void ResizeFrameBy(int16_t dw, int16_t dh, bool refresh) override;
  // Ends a delayed selection, else a pane's mouse-up.
  void EventMouseUp(const MSG& message) override;
  void Show() override;
  // With windAttr_Targetable, restores the latent target.
  void Activate() override;
  // Hands the target to the super commander when the window has it.
  void Deactivate() override;
  void Enable() override;
  void InvalPortRect(const Rect* r) override;
  void InvalPortRgn(HRGN region) override;
  void ValidPortRect(const Rect* r) override;
  void ValidPortRgn(HRGN region) override;
  void ApplyForeAndBackColors() const override;
  void SetForeAndBackColors(const RGBColor* fore, const RGBColor* back) override;
  void GetForeAndBackColors(RGBColor* fore, RGBColor* back) const override;
  // The theme colour of the window's state when it has one, else the pane's
  // rule.
  void GetEmbeddedTextColor(int16_t depth, bool colorDevice, bool active, RGBColor& ioColor) const override;
  // With windAttr_EraseOnUpdate, erases the client area in the background
  // colour.
  void DrawSelf() override;
  // Screen and client coordinates.
  void GlobalToPortPoint(Point& ioPoint) const override;
  void PortToGlobalPoint(Point& ioPoint) const override;
  void ShowSelf() override;
  void HideSelf() override;
  void ActivateSelf() override;
  void DeactivateSelf() override;
  // False without a Win32 window to draw on.
  bool EstablishPort() override;
  // The pane spans the window one pixel beyond each side.
  void ExpandSubPane(LPane* sub, bool horizontal, bool vertical) override;

  // Close (4) attempts to close.
  bool ObeyCommand(CommandT command, void* parameter) override;
  void FindCommandStatus(CommandT command, bool& enabled, bool& usesMark, uint16_t& mark,
                         unsigned char* name) override;

  virtual const char* GetClassNameA() const;
  // By window part: 3 content, 4 drag, 5 grow, 6 go-away, 7 and 8 zoom, 42
  // a beep. Nothing calls it: Win32 messages take the dispatch's paths.
  virtual void HandleClick(const XEventRecord& event, int16_t part);
  // A mouse-down in the client area, to the panes as the window's state
  // allows.
  virtual void ClickInContent(const XEventRecord& event);
  virtual void SetThemeData(int16_t active, int16_t inactive, int16_t activeText, int16_t inactiveText);
  virtual void Select();
  virtual void Suspend();
  virtual void Resume();
  virtual void ClickInDrag(const XEventRecord& event);
  virtual void SendAESetPosition(Point where, bool execute);
  virtual void DoSetPosition(Point where);
  virtual void ClickInGrow(const XEventRecord& event) {}
  virtual void SendAESetBounds(const Rect& bounds, bool execute);
  // Sizes and moves the Win32 window to the rectangle (screen coordinates,
  // outer), then the frame and image follow its outer size.
  virtual void DoSetBounds(const Rect& bounds);
  virtual void ClickInZoom(const XEventRecord& event, int16_t part);
  // The standard bounds on the work area; whether the window has them.
  virtual bool CalcStandardBounds(Rect& outBounds) const;
  virtual void CalcStandardBoundsForScreen(const Rect& screen, Rect& outBounds) const;
  virtual void SendAESetZoom();
  // Nothing: maximising is left to the Win32 frame.
  virtual void DoSetZoom(bool toStandard) {}
  // Close through the commander chain: ProcessCommand(4).
  virtual void ClickInGoAway(const XEventRecord& event);
  // Deletes the window unless the super commander refuses to let it go.
  virtual void AttemptClose();
  virtual void DoClose();
  virtual void DrawSizeBox() {}
  virtual void AdjustUserBounds();
  // The grow box, on the window's frame.
  virtual void DrawGrowBox();
  // Every message of the Win32 window; see LWindowDispatch.cpp.
  virtual LRESULT DispatchEvent(const XEventRecord& event);

  // Draws the invalid area of the window (the whole client area inside a
  // paint) through the port; what drawing throws is dropped.
  void DoPaint();
  // The owner of a live Win32 window, else the application's window.
  HWND GetParentHWND() const;
  static HINSTANCE GetHINSTANCE();

  uint32_t GetAttributes() const { return mAttributes; }
  bool HasAttribute(uint32_t attribute) const { return (mAttributes & attribute) != 0; }
  bool IsModal() const { return HasAttribute(windAttr_Modal); }
  bool IsFloating() const { return !IsModal() && HasAttribute(windAttr_Floating); }
  bool IsRegular() const { return !IsModal() && !IsFloating(); }
  // Minimum height, minimum width, maximum height, maximum width.
  const Rect& GetMinMaxSize() const { return mMinMaxSize; }
  SDimension16 GetStandardSize() const { return mStandardSize; }
  const Rect& GetUserBounds() const { return mUserBounds; }
  HMENU GetMenu() const { return mMenu; }
  void GetThemeData(int16_t outData[4]) const;
  bool IsPendingSelect() const { return mPendingSelect; }

  // Every window, in the order they were built.
  static TArray<LWindow*> sWindowList;

  // The window procedure binds the Win32 window it is creating.
  void BindMacWindow(HWND window) { mWindowH = window; }

 protected:
  void InitWindow(const SWindowInfo& info);
  void MakeMacWindow(ResIDT windID);
  // The frame in global coordinates.
  Rect CalcGlobalFrame() const;
  // The Win32 window went (its owner was destroyed, or a replaced window
  // procedure let Windows close it): the port stops drawing on it and the
  // window object has none.
  void ForgetMacWindow();

  HMENU mMenu;
  HWND mWindowH;
  Rect mMinMaxSize;
  SDimension16 mStandardSize;
  Rect mUserBounds;
  uint32_t mAttributes;
  RGBColor mForeColor;
  RGBColor mBackColor;
  int16_t mThemeData[4];
  bool mPendingSelect;
  mutable XPort mPort;
  HBITMAP mGrowBoxBitmap;
  bool mPortDraws;  // the port draws on the Win32 window
  // The last system key pressed went to a commander that took it: the
  // character Windows makes of it (WM_SYSCHAR) is taken too, or Alt+Space
  // would open the window menu after the commander has used the Space.
  bool mSysKeyTaken;

 private:
  // Gives up the Win32 window and the menu of a window that could not be
  // made.
  void AbandonMacWindow();
  LRESULT DoWindowPaint(const XEventRecord& event);
  LRESULT DoGetMinMaxInfo(const XEventRecord& event);
  LRESULT DoCommand(const XEventRecord& event);
  LRESULT DoInitMenuPopup(const XEventRecord& event);
  LRESULT DoHitTest(const XEventRecord& event);

  friend class StDialogHandler;
};
