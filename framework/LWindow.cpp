/*
 * Builds a window from its resources, ties it to a Win32 window, a drawing port and a menu, and
 * handles its clicks, closing and sizing. Construction reads the window record, makes the Win32
 * window, takes colours and sizes from it and only then enters the window in the shared list.
 * Views inside reach the port through EstablishPort, which refuses while there is no window or the
 * port is not drawing. The frame covers the whole outer window, while the port's origin is the
 * client area's corner. A close command can end in the object deleting itself, so callers must not
 * touch it afterwards.
 */
#include "LWindow.h"

#include <cstring>
#include <memory>

#include "LApplication.h"
#include "LException.h"
#include "LStream.h"
#include "MemoryMgr.h"
#include "Regions.h"
#include "ResourceImp.h"
#include "StRegion.h"
#include "UAppearance.h"
#include "UDesktop.h"
#include "UMemoryMgr.h"
#include "UReanimator.h"
#include "UWindowManager.h"
#include "WindowsImp.h"

// Windows enter once their construction has succeeded and leave in the destructor;
// FetchWindowObject searches it.
TArray<LWindow*> LWindow::sWindowList;

namespace {
constexpr int16_t kGrowSquare = 15;  // invalidated at the corner when the frame resizes
constexpr int16_t kWindowPartContent = 3, kWindowPartDrag = 4, kWindowPartGrow = 5, kWindowPartGoAway = 6,
                  kWindowPartZoomIn = 7, kWindowPartZoomOut = 8, kWindowPartBeep = 42;
constexpr int16_t kColorPartBackground = 0, kColorPartForeground = 1;

// The low byte comes first: 0x34, 0x12 gives 0x1234, and 0xFF, 0xFF gives -1.
int16_t LittleEndian16(const uint8_t* p) { return int16_t(uint16_t(p[0] | (p[1] << 8))); }

// Takes 24 bytes from the stream, and the order of the reads is the layout of the record, so the
// statements must not be rearranged.
SWindowInfo ReadWindowInfo(LStream* stream) {
  SWindowInfo info{};
  info.WINDid = ResIDT(stream->ReadBigEndian16());
  info.layer = int16_t(stream->ReadBigEndian16());
  info.attributes = stream->ReadBigEndian32();
  info.minimumWidth = int16_t(stream->ReadBigEndian16());
  info.minimumHeight = int16_t(stream->ReadBigEndian16());
  info.maximumWidth = int16_t(stream->ReadBigEndian16());
  info.maximumHeight = int16_t(stream->ReadBigEndian16());
  info.standardWidth = int16_t(stream->ReadBigEndian16());
  info.standardHeight = int16_t(stream->ReadBigEndian16());
  info.userCon = int32_t(stream->ReadBigEndian32());
  return info;
}

// An unknown layer counts as regular, so a window gets exactly one layer bit.
uint32_t LayerBit(int16_t layer) {
  switch (layer) {
    case windLayer_Modal:
      return windAttr_Modal;
    case windLayer_Floating:
      return windAttr_Floating;
    default:
      return windAttr_Regular;
  }
}
}  // namespace

// ---------------------------------------------------------------------------
// Resources

SWINDResource SWINDResource::Load(ResIDT id) {
  StResource resource(FourCC("WIND"), id, true);
  Handle data = resource.Get();
  int32_t size = GetHandleSize(data);
  constexpr int32_t kNumbers = 20;
  // The numbers below are read without further checks, so a shorter resource is refused here.
  if (size < kNumbers) throw LException(readErr);
  // Keeps the block from moving while p points into it.
  StHandleLocker lock(data);
  const auto* p = reinterpret_cast<const uint8_t*>(*data);
  SWINDResource wind{};
  wind.contentRect = Rect{LittleEndian16(p), LittleEndian16(p + 2), LittleEndian16(p + 4), LittleEndian16(p + 6)};
  wind.procID = LittleEndian16(p + 8);
  wind.visible = LittleEndian16(p + 10);
  wind.goAwayFlag = LittleEndian16(p + 12);
  // The low word comes first. Going through uint16_t stops a negative word from spreading its sign
  // into the high half: words 0xFFFF and 0x0001 give 0x0001FFFF.
  wind.refCon = int32_t(uint32_t(uint16_t(LittleEndian16(p + 14))) | (uint32_t(uint16_t(LittleEndian16(p + 16))) << 16));
  wind.positionCode = LittleEndian16(p + 18);
  // The title runs to its NUL, or to the end of the resource.
  int32_t length = 0;
  while (kNumbers + length < size && length < int32_t(sizeof wind.title) - 1 && p[kNumbers + length] != 0) ++length;
  // A title too long for the buffer is cut one short of its size, which leaves room for the NUL.
  std::memcpy(wind.title, p + kNumbers, size_t(length));
  wind.title[length] = 0;
  return wind;
}

// ---------------------------------------------------------------------------
// Creation

LWindow* LWindow::CreateLWindow(ResIDT ppobID, LCommander* superCommander) {
  // Both defaults are set before ReadObjects, because the objects' constructors run inside it.
  LCommander::SetDefaultCommander(superCommander);
  LAttachable::SetDefaultAttachable(nullptr);
  // Panes built before a window, or instead of one that could not be made
  // (its panes are built all the same), go into a view of the call's own,
  // which deletes them as it goes.
  LView orphans;
  // The plain LView constructor does not make itself the default view, so it is done by hand. The
  // window's constructor takes the role over once it has succeeded.
  LPane::sDefaultView = &orphans;
  // The first object of a window resource is a pane: its creator answered
  // its address, which is its LPane's.
  auto* first = static_cast<LPane*>(UReanimator::ReadObjects(FourCC("PPob"), ppobID));
  // A null first object also ends up here as null; deleting it does nothing and the same exception
  // is thrown.
  LWindow* window = dynamic_cast<LWindow*>(first);
  if (window == nullptr) {
    delete first;
    throw LException(err_NilPointer);
  }
  // The caller gets either a finished window or an exception: if finishing or showing fails, the
  // window is deleted together with its panes.
  try {
    window->FinishCreate();
    if (window->HasAttribute(windAttr_ShowNew)) window->Show();
  } catch (...) {
    delete window;
    throw;
  }
  return window;
}

LWindow* LWindow::FetchWindowObject(HWND window) {
  // Windows that have lost their Win32 window hold a null handle too, so a null search would
  // wrongly match one of them.
  if (window == nullptr) return nullptr;
  TArrayIterator<LWindow*> windows(sWindowList);
  LWindow* each = nullptr;
  while (windows.Next(each)) {
    if (each->mWindowH == window) return each;
  }
  return nullptr;
}

// The view part is built without the stream, so reading starts at the window record; the frame's
// size comes later from the Win32 window. The members start out empty so that cleaning up works at
// whatever step InitWindow fails.
LWindow::LWindow(LStream* stream)
    : LView(),
      XTrackable(),
      LCommander(),
      mMenu(nullptr),
      mWindowH(nullptr),
      mMinMaxSize{0, 0, kWindowUnlimitedSize, kWindowUnlimitedSize},
      mStandardSize{kWindowLargestSize, kWindowLargestSize},
      mUserBounds{0, 0, 0, 0},
      mAttributes(0),
      mForeColor{0, 0, 0},
      mBackColor{0xFFFF, 0xFFFF, 0xFFFF},
      mThemeData{0, 0, 0, 0},
      mPendingSelect(false),
      mGrowBoxBitmap(nullptr),
      mPortDraws(false),
      mSysKeyTaken(false) {
  SWindowInfo info = ReadWindowInfo(stream);
  try {
    InitWindow(info);
    sWindowList.AddItem(this);
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the Win32 window,
    // menu and port are given up here.
    AbandonMacWindow();
    throw;
  }
  sDefaultView = this;
}

void LWindow::InitWindow(const SWindowInfo& info) {
  // The layer decides the layer: layer bits among the attributes are
  // dropped.
  mAttributes = (info.attributes & ~uint32_t(windAttr_Layers)) | LayerBit(info.layer);
  // The rectangle serves as two pairs: top and left hold the least height and width, bottom and
  // right the greatest. A negative maximum means no limit, so -1 becomes kWindowUnlimitedSize,
  // while 0 is kept as 0.
  mMinMaxSize.top = info.minimumHeight;
  mMinMaxSize.left = info.minimumWidth;
  mMinMaxSize.bottom = info.maximumHeight < 0 ? kWindowUnlimitedSize : info.maximumHeight;
  mMinMaxSize.right = info.maximumWidth < 0 ? kWindowUnlimitedSize : info.maximumWidth;
  mStandardSize.width = info.standardWidth < 0 ? kWindowLargestSize : info.standardWidth;
  mStandardSize.height = info.standardHeight < 0 ? kWindowLargestSize : info.standardHeight;
  SetUserCon(info.userCon);
  // Needs mAttributes already set, since it derives the enabled state from them.
  MakeMacWindow(info.WINDid);

  MacSetPort(&mPort);
  // Reads back the colours the port got from the colour table, so that ApplyForeAndBackColors can
  // set them again later.
  mPort.GetForeColor(&mForeColor);
  mPort.GetBackColor(&mBackColor);
  FocusDraw(nullptr);
}

// Also replaces the pane ID with the window resource's ID. When a step throws, what was made so
// far stays in the members for AbandonMacWindow to release.
void LWindow::MakeMacWindow(ResIDT windID) {
  mPaneID = windID;

  SWINDResource wind = SWINDResource::Load(windID);
  char menuName[sizeof wind.title];
  std::memcpy(menuName, wind.title, sizeof menuName);
  // The menu is looked up by the window's title with underscores for spaces: "Main Window" asks
  // for "Main_Window". If there is no such menu, mMenu stays null and the window is made without
  // one.
  for (char* c = menuName; *c != 0; ++c) {
    if (*c == ' ') *c = '_';
  }
  mMenu = LoadMenuA(GetHINSTANCE(), menuName);

  HWND made = UDesktop::NewDeskWindow(this, windID, nullptr);
  if (made == nullptr) throw LException(err_NilPointer);
  mWindowH = made;

  // The colour table: a seed (32 bits), flags, the count less one, then
  // entries of a part code and red, green and blue, all big-endian.
  StResource colours(FourCC("wctb"), windID, true);
  {
    Handle data = colours.Get();
    StHandleLocker lock(data);
    LDataStream table(*data, GetHandleSize(data));
    table.ReadBigEndian32();
    table.ReadBigEndian16();
    // The signed cast matters: a stored 1 means two entries, and a stored 0xFFFF is -1, which
    // gives none.
    int32_t count = int32_t(int16_t(table.ReadBigEndian16())) + 1;
    for (int32_t i = 0; i < count; ++i) {
      // The whole entry is read even when its part is not used, which keeps the stream at the
      // start of the next one.
      int16_t part = int16_t(table.ReadBigEndian16());
      RGBColor colour;
      colour.red = table.ReadBigEndian16();
      colour.green = table.ReadBigEndian16();
      colour.blue = table.ReadBigEndian16();
      if (part == kColorPartBackground) mPort.RGBBackColor(&colour);
      if (part == kColorPartForeground) mPort.RGBForeColor(&colour);
    }
  }

  RECT outer{0, 0, 0, 0};
  // This is the outer rectangle, borders and caption included, not the client area. The image is
  // given the same size, so the window itself has nothing to scroll. The revealed rect and the
  // user bounds are computed from the frame and must follow it.
  GetWindowRect(mWindowH, &outer);
  mFrameSize.width = int16_t(outer.right - outer.left);
  mFrameSize.height = int16_t(outer.bottom - outer.top);
  mImageSize = SDimension32{mFrameSize.width, mFrameSize.height};
  CalcRevealedRect();
  mUserBounds = CalcGlobalFrame();

  // Starting from off lets the first Show and Activate see a change and run ShowSelf and
  // ActivateSelf.
  mVisible = triState_Off;
  mActive = triState_Off;
  mEnabled = HasAttribute(windAttr_Enabled) ? triState_On : triState_Off;
  std::memset(mThemeData, 0, sizeof mThemeData);
}

// Undoes a construction that failed. Drawing ends while the Win32 window still exists, and
// mWindowH is cleared before the disposal, so code that runs during it finds no window here.
void LWindow::AbandonMacWindow() {
  HWND window = mWindowH;
  if (mPortDraws) {
    mPortDraws = false;
    mPort.EndDraw();
  }
  mWindowH = nullptr;
  if (window != nullptr) DisposeSystemWindow(window);
  // A window's menu goes with it.
  if (mMenu != nullptr && IsMenu(mMenu)) DestroyMenu(mMenu);
  mMenu = nullptr;
  // The port is a member of this object and must not stay current once the object is gone.
  if (UQDGlobals::GetCurrentPort() == &mPort) MacSetPort(nullptr);
  OutOfFocus(nullptr);
}

// The order matters: the window is hidden, then the sub-panes are deleted while window and port
// still exist, then drawing ends and the window is disposed of. Without a Win32 window the
// sub-panes are left to the view's destructor.
LWindow::~LWindow() {
  if (mGrowBoxBitmap != nullptr) DeleteObject(mGrowBoxBitmap);
  mGrowBoxBitmap = nullptr;
  HMENU menu = mMenu;
  mMenu = nullptr;
  if (mWindowH != nullptr) {
    try {
      UDesktop::HideDeskWindow(this);
    } catch (...) {
      // A destructor goes on.
    }
    DeleteAllSubPanes();
    OutOfFocus(nullptr);
    if (mPortDraws) {
      mPortDraws = false;
      try {
        mPort.EndDraw();
      } catch (...) {
      }
    }
    // Tested again because ForgetMacWindow may have cleared the handle during the steps above. The
    // object is still in the list with its handle, so FetchWindowObject finds it while the window
    // is being disposed of.
    if (mWindowH != nullptr) DisposeSystemWindow(mWindowH);
    mWindowH = nullptr;
  }
  // A window's menu goes with it; one it never got is destroyed here.
  if (menu != nullptr && IsMenu(menu)) DestroyMenu(menu);
  sWindowList.Remove(this);
  if (UQDGlobals::GetCurrentPort() == &mPort) MacSetPort(nullptr);
}

// Lets go of the Win32 window without disposing of it; the object lives on with a null handle,
// which the other methods test for. A menu that still exists is kept for the destructor to
// destroy.
void LWindow::ForgetMacWindow() {
  if (mPortDraws) {
    mPortDraws = false;
    mPort.EndDraw();
  }
  mWindowH = nullptr;
  // The menu of a Win32 window is destroyed with it.
  if (mMenu != nullptr && !IsMenu(mMenu)) mMenu = nullptr;
  OutOfFocus(nullptr);
}

// Before the Win32 window is made, and after it is gone, the application's window stands in as
// parent.
HWND LWindow::GetParentHWND() const {
  if (mWindowH != nullptr && IsWindow(mWindowH)) return GetParent(mWindowH);
  return LApplication::sWindow;
}

HINSTANCE LWindow::GetHINSTANCE() { return GetApplicationInstance(); }

const char* LWindow::GetClassNameA() const { return kLWindowClassName; }

// Combines the frame's size with the screen position of the client area. A frame of 300 by 200
// whose client corner is at (100, 50) gives left 100, top 50, right 400, bottom 250. Without a
// window the port frame comes back unmoved.
Rect LWindow::CalcGlobalFrame() const {
  Rect frame{0, 0, 0, 0};
  CalcPortFrameRect(frame);
  Point topLeft{frame.top, frame.left};
  PortToGlobalPoint(topLeft);
  MacOffsetRect(&frame, int16_t(topLeft.h - frame.left), int16_t(topLeft.v - frame.top));
  return frame;
}

// ---------------------------------------------------------------------------
// Port, colours, text

bool LWindow::EstablishPort() {
  // Port and window must both be ready; mPortDraws also records that an EndDraw is still owed.
  if (mWindowH == nullptr || !mPortDraws) return false;
  if (UQDGlobals::GetCurrentPort() != &mPort) MacSetPort(&mPort);
  return true;
}

void LWindow::InvalPortRect(const Rect* r) {
  if (!EstablishPort()) return;
  // A sub-view may have left its own origin in the port; focusing the window makes the rectangle
  // count in port coordinates. It also replaces the sub-view's clip, so a caller in the middle of
  // drawing must focus again.
  FocusDraw(nullptr);
  ::InvalRect(r);
}

void LWindow::InvalPortRgn(HRGN region) {
  // While the port is not drawing, the request is dropped, not kept for later.
  if (!EstablishPort()) return;
  FocusDraw(nullptr);
  ::InvalRgn(region);
}

void LWindow::ValidPortRect(const Rect* r) {
  if (!EstablishPort()) return;
  FocusDraw(nullptr);
  ::ValidRect(r);
}

void LWindow::ValidPortRgn(HRGN region) {
  if (!EstablishPort()) return;
  FocusDraw(nullptr);
  ::ValidRgn(region);
}

void LWindow::GlobalToPortPoint(Point& ioPoint) const {
  if (mWindowH == nullptr) return;
  // Point holds v before h and POINT holds x before y, hence the swap here and on the way back.
  // Without a window the point stays as it was.
  POINT p{ioPoint.h, ioPoint.v};
  ScreenToClient(mWindowH, &p);
  ioPoint = Point{int16_t(p.y), int16_t(p.x)};
}

void LWindow::PortToGlobalPoint(Point& ioPoint) const {
  if (mWindowH == nullptr) return;
  POINT p{ioPoint.h, ioPoint.v};
  ClientToScreen(mWindowH, &p);
  ioPoint = Point{int16_t(p.y), int16_t(p.x)};
}

void LWindow::ApplyForeAndBackColors() const {
  ::RGBForeColor(&mForeColor);
  ::RGBBackColor(&mBackColor);
}

// Only stores the colours; the port gets them at the next ApplyForeAndBackColors. Null leaves that
// colour alone.
void LWindow::SetForeAndBackColors(const RGBColor* fore, const RGBColor* back) {
  if (fore != nullptr) mForeColor = *fore;
  if (back != nullptr) mBackColor = *back;
}

void LWindow::GetForeAndBackColors(RGBColor* fore, RGBColor* back) const {
  if (fore != nullptr) *fore = mForeColor;
  if (back != nullptr) *back = mBackColor;
}

void LWindow::SetThemeData(int16_t active, int16_t inactive, int16_t activeText, int16_t inactiveText) {
  mThemeData[0] = active;
  mThemeData[1] = inactive;
  mThemeData[2] = activeText;
  mThemeData[3] = inactiveText;
}

void LWindow::GetThemeData(int16_t outData[4]) const { std::memcpy(outData, mThemeData, sizeof mThemeData); }

void LWindow::GetEmbeddedTextColor(int16_t depth, bool colorDevice, bool active, RGBColor& ioColor) const {
  // An ID of 0, the state after creation, means no theme colour is set, and the pane's own answer
  // is used.
  int16_t id = active ? mThemeData[2] : mThemeData[3];
  if (id != 0) {
    UAppearance::GetThemeTextColor(id, depth, colorDevice, active, &ioColor);
  } else {
    LPane::GetEmbeddedTextColor(depth, colorDevice, active, ioColor);
  }
}

StringPtr LWindow::GetDescriptor(Str255 outDescriptor) const {
  outDescriptor[0] = 0;
  if (mWindowH != nullptr) GetWTitle(mWindowH, outDescriptor);
  return outDescriptor;
}

void LWindow::SetDescriptor(ConstStr255Param descriptor) {
  if (mWindowH != nullptr) SetWTitle(mWindowH, descriptor);
}

void LWindow::DrawSelf() {
  if (!HasAttribute(windAttr_EraseOnUpdate) || mWindowH == nullptr) return;
  ApplyForeAndBackColors();
  RECT client{0, 0, 0, 0};
  // The client area is erased, not the frame, whose size includes the borders.
  GetClientRect(mWindowH, &client);
  Rect r{int16_t(client.top), int16_t(client.left), int16_t(client.bottom), int16_t(client.right)};
  ::EraseRect(&r);
}

// ---------------------------------------------------------------------------
// Showing and activation

void LWindow::Show() {
  // The window turns itself on before the call to LView, which therefore finds it visible; a
  // second Show does not run ShowSelf again.
  if (mVisible == triState_Off) {
    mVisible = triState_On;
    ShowSelf();
  }
  LView::Show();
}

void LWindow::ShowSelf() { UDesktop::ShowDeskWindow(this); }

void LWindow::HideSelf() {
  UDesktop::HideDeskWindow(this);
  Deactivate();
}

void LWindow::Select() {
  if (!UDesktop::WindowIsSelected(this)) UDesktop::SelectDeskWindow(this);
}

void LWindow::Activate() {
  if (mActive == triState_Off) {
    mActive = triState_On;
    ActivateSelf();
  }
  LView::Activate();
  // The target comes back only after the sub-panes have been activated, and not if the window
  // already has it.
  if (HasAttribute(windAttr_Targetable) && !IsOnDuty()) RestoreTarget();
}

void LWindow::Deactivate() {
  LView::Deactivate();
  // An inactive window must not keep the target, so it passes to the super commander.
  if (IsOnDuty()) ForceTargetSwitch(GetSuperCommander());
}

// The frame's highlight is left to Windows.
void LWindow::ActivateSelf() { DrawSizeBox(); }

void LWindow::DeactivateSelf() { DrawSizeBox(); }

void LWindow::Enable() {
  if (mEnabled == triState_Off) {
    mEnabled = triState_On;
    EnableSelf();
  }
  LView::Enable();
}

void LWindow::Suspend() {
  // Windows that hide on suspend come back in Resume; the others are just deactivated, and Resume
  // does nothing for them.
  if (HasAttribute(windAttr_HideOnSuspend)) {
    SuperHide();
  } else if (IsActive()) {
    Deactivate();
  }
}

void LWindow::Resume() {
  if (!HasAttribute(windAttr_HideOnSuspend)) return;
  SuperShow();
  if (IsFloating() && !UDesktop::FrontWindowIsModal()) Activate();
}

// ---------------------------------------------------------------------------
// Clicks

void LWindow::ClickInContent(const XEventRecord& event) {
  SMouseDownEvent click{};
  Point where{int16_t(event.pt.y), int16_t(event.pt.x)};
  GlobalToPortPoint(where);
  click.wherePort = where;
  click.whereLocal = where;
  click.macEvent = event.AsMSG();
  click.delaySelect = false;
  mPendingSelect = false;

  // A window in the background either passes the click on first and waits for the mouse to come
  // up, or comes forward before it handles the click. A window already selected handles it only if
  // enabled.
  if (!UDesktop::WindowIsSelected(this)) {
    if (HasAttribute(windAttr_DelaySelect)) {
      click.delaySelect = true;
      Click(click);
      // Set after Click, so that an exception there leaves no selection pending.
      mPendingSelect = true;
      LPane::sLastPaneClicked = this;
    } else {
      Select();
      Click(click);
    }
  } else if (HasAttribute(windAttr_Enabled)) {
    Click(click);
  }
}

void LWindow::EventMouseUp(const MSG& message) {
  if (!mPendingSelect) {
    LView::EventMouseUp(message);
    return;
  }
  HWND under = nullptr;
  MacFindWindow(Point{int16_t(message.pt.y), int16_t(message.pt.x)}, &under);
  // A child window under the mouse counts as the top-level window that contains it.
  if (under != nullptr) under = GetAncestor(under, GA_ROOT);
  // Released over the same window, the postponed selection takes place; released elsewhere, it is
  // dropped.
  if (under != nullptr && under == mWindowH) {
    Select();
    if (HasAttribute(windAttr_GetSelectClick)) LPane::sLastPaneClicked = nullptr;
  } else if (HasAttribute(windAttr_Enabled)) {
    LPane::sLastPaneClicked = nullptr;
  }
  mPendingSelect = false;
}

void LWindow::HandleClick(const XEventRecord& event, int16_t part) {
  switch (part) {
    case kWindowPartContent:
      ClickInContent(event);
      break;
    case kWindowPartDrag:
      ClickInDrag(event);
      break;
    case kWindowPartGrow:
      ClickInGrow(event);
      break;
    case kWindowPartGoAway:
      ClickInGoAway(event);
      break;
    case kWindowPartZoomIn:
    case kWindowPartZoomOut:
      ClickInZoom(event, part);
      break;
    case kWindowPartBeep:
      SysBeep(1);
      break;
    default:
      break;
  }
}

void LWindow::ClickInDrag(const XEventRecord&) { AdjustUserBounds(); }

void LWindow::ClickInZoom(const XEventRecord&, int16_t) { SendAESetZoom(); }

// Closing goes through the command chain, so it takes the same path as a close from a menu.
void LWindow::ClickInGoAway(const XEventRecord&) { ProcessCommand(kCmdClose, nullptr); }

// ---------------------------------------------------------------------------
// Commands and closing

bool LWindow::ObeyCommand(CommandT command, void* parameter) {
  if (command == kCmdClose) {
    AttemptClose();
    return true;
  }
  return LCommander::ObeyCommand(command, parameter);
}

void LWindow::FindCommandStatus(CommandT command, bool& enabled, bool& usesMark, uint16_t& mark,
                                unsigned char* name) {
  if (command == kCmdClose) {
    enabled = HasAttribute(windAttr_CloseBox);
  } else {
    LCommander::FindCommandStatus(command, enabled, usesMark, mark, name);
  }
}

void LWindow::AttemptClose() {
  LCommander* super = GetSuperCommander();
  // The super commander can refuse. Otherwise the object is gone on return, so neither this method
  // nor its callers may use a member afterwards, and the window must have been made with new.
  if (super == nullptr || super->AllowSubRemoval(this)) delete this;
}

void LWindow::DoClose() { AttemptClose(); }

// ---------------------------------------------------------------------------
// Bounds

void LWindow::DoSetBounds(const Rect& bounds) {
  SizeWindow(mWindowH, RectWidth(bounds), RectHeight(bounds), true);
  MacMoveWindow(mWindowH, bounds.left, bounds.top, false);
  // The size is read back because Windows may not grant the one asked for. The image follows
  // without a refresh, since resizing the frame has already invalidated what changed, and the user
  // bounds come last because they use the new frame.
  RECT outer{0, 0, 0, 0};
  GetWindowRect(mWindowH, &outer);
  ResizeFrameTo(int16_t(outer.right - outer.left), int16_t(outer.bottom - outer.top), true);
  ResizeImageTo(mFrameSize.width, mFrameSize.height, false);
  mUserBounds = CalcGlobalFrame();
}

void LWindow::DoSetPosition(Point where) {
  MacMoveWindow(mWindowH, where.h, where.v, false);
  AdjustUserBounds();
}

void LWindow::SendAESetPosition(Point where, bool execute) {
  if (execute) DoSetPosition(where);
}

void LWindow::SendAESetBounds(const Rect& bounds, bool execute) {
  if (execute) DoSetBounds(bounds);
}

void LWindow::AdjustUserBounds() {
  Rect standard;
  // At its standard bounds the window only moves the user bounds along and keeps their size, so
  // the size the user chose is not overwritten by the standard one.
  if (CalcStandardBounds(standard)) {
    Point origin{0, 0};
    PortToGlobalPoint(origin);
    MacOffsetRect(&mUserBounds, int16_t(origin.h - mUserBounds.left), int16_t(origin.v - mUserBounds.top));
  } else {
    mUserBounds = CalcGlobalFrame();
  }
}

// Does two things: fills in the standard bounds for the work area of the primary screen, and
// answers whether the content already has exactly those bounds.
bool LWindow::CalcStandardBounds(Rect& outBounds) const {
  RECT work{0, 0, 0, 0};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  Rect screen{int16_t(work.top), int16_t(work.left), int16_t(work.bottom), int16_t(work.right)};
  CalcStandardBoundsForScreen(screen, outBounds);
  Rect content = UWindows::GetWindowContentRect(mWindowH);
  return MacEqualRect(&outBounds, &content);
}

void LWindow::CalcStandardBoundsForScreen(const Rect& screen, Rect& outBounds) const {
  Rect outer = UWindows::GetWindowStructureRect(mWindowH);
  Rect content = UWindows::GetWindowContentRect(mWindowH);
  int16_t left = int16_t(content.left - outer.left);
  int16_t top = int16_t(content.top - outer.top);
  int16_t right = int16_t(outer.right - content.right);
  int16_t bottom = int16_t(outer.bottom - content.bottom);

  int16_t width = mStandardSize.width;
  // Leaves two pixels free on each side beyond the borders. With a screen from 0 to 1024 and side
  // borders of 4, the widest content is 1024 - 4 - 8 = 1012, so a standard width of 2000 becomes
  // 1012.
  int16_t widest = int16_t(screen.right - screen.left - 4 - (left + right));
  if (width > widest) width = widest;
  int16_t height = mStandardSize.height;
  int16_t highest = int16_t(screen.bottom - screen.top - 4 - (top + bottom));
  if (height > highest) height = highest;

  // The content stays where it is unless it would stick out, and then moves just far enough. On
  // that screen a width of 400 at 900 moves to 1024 - 400 - 4 - 2 = 618.
  int16_t h = content.left;
  if (h < screen.left + left + 2) {
    h = int16_t(screen.left + left + 2);
  } else if (h > screen.right - width - right - 2) {
    h = int16_t(screen.right - width - right - 2);
  }
  int16_t v = content.top;
  if (v < screen.top + top + 2) {
    v = int16_t(screen.top + top + 2);
  } else if (v > screen.bottom - height - bottom - 2) {
    v = int16_t(screen.bottom - height - bottom - 2);
  }
  outBounds = Rect{v, h, int16_t(v + height), int16_t(h + width)};
}

void LWindow::SendAESetZoom() {
  Rect standard;
  // A toggle: at the standard bounds it zooms back, anywhere else it zooms to them.
  DoSetZoom(!CalcStandardBounds(standard));
}

void LWindow::ResizeFrameBy(int16_t dw, int16_t dh, bool refresh) {
  Rect oldFrame{0, 0, 0, 0};
  CalcPortFrameRect(oldFrame);
  mFrameSize.width = int16_t(mFrameSize.width + dw);
  mFrameSize.height = int16_t(mFrameSize.height + dh);
  // The revealed rect must match the new frame before anything is focused or invalidated.
  CalcRevealedRect();
  OutOfFocus(this);

  if (refresh) {
    Rect newFrame{0, 0, 0, 0};
    CalcPortFrameRect(newFrame);
    StRegion changed(newFrame);
    // New frame minus old: growing from 300 to 320 wide leaves a strip of 20, while shrinking
    // leaves nothing.
    DiffRgn(changed, StRegion(oldFrame), changed);
    if (HasAttribute(windAttr_SizeBox)) {
      // Both corners are needed: the old one to remove the size box drawn there, the new one to
      // draw it.
      for (const Rect& frame : {oldFrame, newFrame}) {
        Rect square{int16_t(frame.bottom - kGrowSquare), int16_t(frame.right - kGrowSquare), frame.bottom,
                    frame.right};
        MacUnionRgn(changed, StRegion(square), changed);
      }
    }
    InvalPortRgn(changed);
  }

  TArrayIterator<LPane*> subs(mSubPanes);
  LPane* sub = nullptr;
  while (subs.Next(sub)) sub->AdaptToSuperFrameSize(dw, dh, refresh);
}

void LWindow::ExpandSubPane(LPane* sub, bool horizontal, bool vertical) {
  // The area reaches one pixel past the frame on every side: a frame 300 wide and 200 high gives
  // -1 to 301 across and -1 to 201 down. The sub-pane's outermost pixels thus fall outside the
  // frame.
  FitSubPane(sub, horizontal, vertical,
             Rect{-1, -1, int16_t(mFrameSize.height + 1), int16_t(mFrameSize.width + 1)});
}
