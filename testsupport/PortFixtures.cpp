/*
 * Puts a real popup window on the screen and reads its pixels back as 0xRRGGBB, singly or as a
 * rectangle, which can then be reduced to a checksum. Creating, resizing and destroying the window
 * each end by draining the message queue, so the caller goes on with those messages already
 * handled.
 */
#include "PortFixtures.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
const char kClassName[] = "VKX:PortTestWindow";

ATOM RegisterTestClass() {
  // The static runs the registration once per process; registering the same class name again would
  // fail.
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
  // CreateWindowExA takes the outer size, so the wanted client size is converted first.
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
  // COLORREF keeps red in its low byte, so red and blue trade places: pure red arrives as 0x0000FF
  // and leaves as 0xFF0000.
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
  // The negative height puts the top row first, and 32-bit rows have no padding, so the bits read
  // as one flat array.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, dib);
  BitBlt(memory, 0, 0, width, height, screen, left, top, SRCCOPY);
  // GDI may batch the copy; the bits must not be read before it is carried out.
  GdiFlush();
  const uint32_t* src = static_cast<const uint32_t*>(bits);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = src[i] & 0xFFFFFF;
  // A bitmap still selected into a device context cannot be deleted.
  SelectObject(memory, old);
  DeleteObject(dib);
  DeleteDC(memory);
  ReleaseDC(window, screen);
  return pixels;
}

uint64_t ShotChecksum(const std::vector<uint32_t>& pixels, int width, int height) {
  if (const char* dump = getenv("VKX_DUMP_SHOT")) {
    if (FILE* f = fopen(dump, "wb")) {
      const std::string header = "P6 " + std::to_string(width) + " " + std::to_string(height) + " 255\n";
      fwrite(header.data(), 1, header.size(), f);
      for (uint32_t p : pixels) {
        unsigned char rgb[3] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
        fwrite(rgb, 1, 3, f);
      }
      fclose(f);
    }
  }
  uint64_t hash = 14695981039346656037ull;
  for (uint32_t p : pixels) {
    // Lowest byte first: 0x112233 feeds 0x33, 0x22, 0x11. Width and height do not enter the hash.
    for (int b = 0; b < 3; ++b) {
      hash ^= (p >> (8 * b)) & 0xFF;
      hash *= 1099511628211ull;
    }
  }
  return hash;
}
