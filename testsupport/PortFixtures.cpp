#include "PortFixtures.h"

namespace {
const char kClassName[] = "VKX:PortTestWindow";

ATOM RegisterTestClass() {
  static ATOM atom = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = kClassName;
    return RegisterClassA(&wc);
  }();
  return atom;
}
}  // namespace

TestWindow::TestWindow(int width, int height) {
  RegisterTestClass();
  RECT r{0, 0, width, height};
  AdjustWindowRect(&r, WS_POPUP, FALSE);
  mWindow = CreateWindowExA(WS_EX_TOPMOST, kClassName, "port test", WS_POPUP, 0, 0,
                            r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                            GetModuleHandleA(nullptr), nullptr);
  // Shown without activation: destroying an active window makes Wine wait for
  // the missing window manager.
  ShowWindow(mWindow, SW_SHOWNOACTIVATE);
  Pump();
}

TestWindow::~TestWindow() {
  DestroyWindow(mWindow);
  Pump();
}

uint32_t TestWindow::Pixel(int x, int y) const {
  HDC dc = GetDC(mWindow);
  COLORREF c = GetPixel(dc, x, y);
  ReleaseDC(mWindow, dc);
  return (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
}

void TestWindow::Resize(int width, int height) {
  SetWindowPos(mWindow, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  Pump();
}

void TestWindow::Pump() const {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}
