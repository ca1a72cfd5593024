// The top of the pane trees in the framework's tests, where a window stands
// in the program: a view with no super view whose port is a 32-bit bitmap
// (or a real window's client area, where pixels can be scrolled), which
// records what its panes invalidate and validate instead of asking Win32,
// and which switches its own visible, active and enabled states on as a
// window does when it is shown and activated.
#pragma once

#include <cstdint>
#include <memory>

#include <windows.h>

#include "LView.h"
#include "PortFixtures.h"
#include "StRegion.h"

class TestTopView : public LView {
 public:
  static constexpr PaneIDT kTopID = 0x746F7020;  // 'top '

  // Frame and image of that size at (0, 0), drawing into a white bitmap of
  // the same size. It becomes the default view.
  TestTopView(int16_t width, int16_t height);
  // Draws into the window's client area instead.
  TestTopView(int16_t width, int16_t height, const TestWindow& window);
  ~TestTopView() override;

  bool EstablishPort() override;
  HWND GetWindowPtr() const override { return mWindow != nullptr ? mWindow->Handle() : nullptr; }
  XPort* GetMacPort() const override { return mPort; }
  void InvalPortRect(const Rect* r) override;
  void InvalPortRgn(HRGN region) override;
  void ValidPortRect(const Rect* r) override;
  void ValidPortRgn(HRGN region) override;
  // Screen and client coordinates of the test window (unchanged for a
  // bitmap port).
  void GlobalToPortPoint(Point& ioPoint) const override;
  void PortToGlobalPoint(Point& ioPoint) const override;
  void Show() override;
  void Activate() override;
  void Enable() override;

  // What a window's paint does: origin (0, 0), no view focused, the port's
  // update region set to the area (null: the whole port), then Draw of a
  // copy of it. Afterwards the update region is the whole port again.
  void Paint(const Rect* area = nullptr);

  // What was invalidated and validated since the last Forget, in port
  // coordinates, and how many calls did it.
  HRGN Invalid() const { return mInvalid; }
  HRGN Valid() const { return mValid; }
  int InvalCalls() const { return mInvalCalls; }
  int ValidCalls() const { return mValidCalls; }
  void Forget();
  // Whether the invalid area is exactly the rectangle (empty: nothing).
  bool InvalidIs(const Rect& r) const;
  bool ValidIs(const Rect& r) const;

  // 0xRRGGBB of a pixel of the port's bitmap or window.
  uint32_t Pixel(int x, int y) const;
  // The bitmap (null for a window port).
  BitmapPort* Bitmap() const { return mBitmap.get(); }

 private:
  void SetPortUpdateRgn(const Rect* area);

  std::unique_ptr<BitmapPort> mBitmap;
  std::unique_ptr<XPort> mWindowPort;
  XPort* mPort;
  const TestWindow* mWindow;
  StRegion mInvalid;
  StRegion mValid;
  int mInvalCalls = 0;
  int mValidCalls = 0;
};
