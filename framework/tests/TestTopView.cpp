/*
 * Serves as the root of a pane tree in tests, drawing either into a bitmap of its own or into a
 * test window's port. Invalidated and validated areas are gathered in two regions that tests can
 * compare and clear. Paint narrows the port's update region to the area asked for, draws the tree
 * and then puts the whole frame back.
 */
#include "TestTopView.h"

#include "Regions.h"
#include "UDrawingState.h"

namespace {
SPaneInfo TopPaneInfo(int16_t width, int16_t height) {
  return SPaneInfo{TestTopView::kTopID, width, height, true, true, {0, 0, 0, 0}, 0, 0, 0, nullptr};
}

SViewInfo TopViewInfo(int16_t width, int16_t height) { return SViewInfo{{width, height}, {0, 0}, {1, 1}, 0}; }
}  // namespace

// Without a window, global and port points are the same. mPort points into the bitmap, so mBitmap
// has to be initialised before it.
TestTopView::TestTopView(int16_t width, int16_t height)
    : LView(TopPaneInfo(width, height), TopViewInfo(width, height)),
      mBitmap(new BitmapPort(width, height)),
      mPort(&mBitmap->port),
      mWindow(nullptr) {
  SetPortUpdateRgn(nullptr);
  Show();
  Activate();
  Enable();
}

// Keeps a pointer to the window, which must outlive the view. The BeginDraw here is matched by
// EndDraw in the destructor.
TestTopView::TestTopView(int16_t width, int16_t height, const TestWindow& window)
    : LView(TopPaneInfo(width, height), TopViewInfo(width, height)),
      mWindowPort(new XPort),
      mPort(mWindowPort.get()),
      mWindow(&window) {
  mPort->BeginDraw(window.Handle());
  SetPortUpdateRgn(nullptr);
  Show();
  Activate();
  Enable();
}

TestTopView::~TestTopView() {
  // The panes go while the port still draws.
  DeleteAllSubPanes();
  OutOfFocus(nullptr);
  if (mWindowPort) mWindowPort->EndDraw();
}

bool TestTopView::EstablishPort() {
  MacSetPort(mPort);
  return true;
}

void TestTopView::GlobalToPortPoint(Point& ioPoint) const {
  if (mWindow == nullptr) return;
  POINT p{ioPoint.h, ioPoint.v};
  ScreenToClient(mWindow->Handle(), &p);
  ioPoint = Point{int16_t(p.y), int16_t(p.x)};
}

void TestTopView::PortToGlobalPoint(Point& ioPoint) const {
  if (mWindow == nullptr) return;
  POINT p{ioPoint.h, ioPoint.v};
  ClientToScreen(mWindow->Handle(), &p);
  ioPoint = Point{int16_t(p.y), int16_t(p.x)};
}

// ShowSelf runs from here only on a change of state; a repeated call just reaches LView::Show.
// Activate and Enable work the same way.
void TestTopView::Show() {
  if (mVisible != triState_On) {
    mVisible = triState_On;
    ShowSelf();
  }
  LView::Show();
}

void TestTopView::Activate() {
  if (mActive != triState_On) {
    mActive = triState_On;
    ActivateSelf();
  }
  LView::Activate();
}

void TestTopView::Enable() {
  if (mEnabled != triState_On) {
    mEnabled = triState_On;
    EnableSelf();
  }
  LView::Enable();
}

namespace {
// Adds the area to one record and takes it out of the other.
void Record(HRGN into, HRGN outOf, HRGN area) {
  // The later call wins: if an area 10 wide is invalidated and its left 5 then validated, only the
  // right 5 stay invalid.
  MacUnionRgn(into, area, into);
  DiffRgn(outOf, area, outOf);
}
}  // namespace

// Goes through the region form, so a rectangle counts as one call there.
void TestTopView::InvalPortRect(const Rect* r) { InvalPortRgn(StRegion(*r)); }

void TestTopView::InvalPortRgn(HRGN region) {
  ++mInvalCalls;
  Record(mInvalid, mValid, region);
}

void TestTopView::ValidPortRect(const Rect* r) { ValidPortRgn(StRegion(*r)); }

void TestTopView::ValidPortRgn(HRGN region) {
  ++mValidCalls;
  Record(mValid, mInvalid, region);
}

void TestTopView::Forget() {
  SetEmptyRgn(mInvalid);
  SetEmptyRgn(mValid);
  mInvalCalls = 0;
  mValidCalls = 0;
}

bool TestTopView::InvalidIs(const Rect& r) const { return EqualRgn(mInvalid, StRegion(r)) != FALSE; }

bool TestTopView::ValidIs(const Rect& r) const { return EqualRgn(mValid, StRegion(r)) != FALSE; }

void TestTopView::SetPortUpdateRgn(const Rect* area) {
  // Null stands for the whole frame. Rect is top, left, bottom, right, so the height precedes the
  // width.
  StRegion update(area != nullptr ? *area : Rect{0, 0, mFrameSize.height, mFrameSize.width});
  // The port keeps it in local coordinates.
  Point origin = mPort->GetOrigin();
  MacOffsetRgn(update, origin.h, origin.v);
  // Release hands the region to the port, and the one it replaces is deleted here.
  DeleteObject(mPort->SwapUpdateRgn(update.Release()));
}

void TestTopView::Paint(const Rect* area) {
  MacSetPort(mPort);
  // With the origin at zero, the area passed in is taken over unshifted.
  mPort->SetOrigin(0, 0);
  OutOfFocus(nullptr);
  SetPortUpdateRgn(area);
  {
    StRegion update(mPort->GetUpdateRgn(), true);
    Draw(update);
  }
  // Drawing subviews may have moved the origin, which would shift the full region set next.
  mPort->SetOrigin(0, 0);
  SetPortUpdateRgn(nullptr);
  OutOfFocus(nullptr);
}

uint32_t TestTopView::Pixel(int x, int y) const { return mBitmap ? mBitmap->Pixel(x, y) : mWindow->Pixel(x, y); }
