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

std::vector<uint32_t> ClientPixels(HWND window, int left, int top, int width, int height) {
  std::vector<uint32_t> pixels(size_t(width) * size_t(height));
  HDC screen = GetDC(window);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, dib);
  BitBlt(memory, 0, 0, width, height, screen, left, top, SRCCOPY);
  GdiFlush();
  const uint32_t* src = static_cast<const uint32_t*>(bits);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = src[i] & 0xFFFFFF;
  SelectObject(memory, old);
  DeleteObject(dib);
  DeleteDC(memory);
  ReleaseDC(window, screen);
  return pixels;
}
