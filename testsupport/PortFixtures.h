// Drawing targets for the tests that draw: a 32-bit bitmap whose pixels the
// test reads directly, and a real top-level window.
#pragma once

#include <cstdint>
#include <vector>

#include <windows.h>

#include "XPort.h"

// A top-down 32-bit DIB section of the given size, cleared to white, with a
// port drawing into it (current for the fixture's lifetime).
class BitmapPort {
 public:
  BitmapPort(int width, int height) : mWidth(width), mHeight(height), mBits(nullptr) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    mBitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    mBits = static_cast<uint32_t*>(bits);
    Fill(0xFFFFFF);
    port.BeginBitmap(mBitmap);
  }
  ~BitmapPort() {
    if (port.GetDeviceContext() != nullptr) port.EndBitmap();
    DeleteObject(mBitmap);
  }
  BitmapPort(const BitmapPort&) = delete;
  BitmapPort& operator=(const BitmapPort&) = delete;

  // 0xRRGGBB of one pixel.
  uint32_t Pixel(int x, int y) const {
    GdiFlush();
    return mBits[y * mWidth + x] & 0xFFFFFF;
  }
  void Fill(uint32_t rgb) {
    GdiFlush();
    for (int i = 0; i < mWidth * mHeight; ++i) mBits[i] = rgb;
  }
  // Pixels of the colour inside the rectangle [left, right) x [top, bottom).
  int Count(uint32_t rgb, int left, int top, int right, int bottom) const {
    int n = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) n += Pixel(x, y) == rgb;
    return n;
  }
  int CountAll(uint32_t rgb) const { return Count(rgb, 0, 0, mWidth, mHeight); }
  HBITMAP Bitmap() const { return mBitmap; }

  XPort port;

 private:
  int mWidth;
  int mHeight;
  HBITMAP mBitmap;
  uint32_t* mBits;
};

// A visible top-level window of the given client size at the screen's top
// left corner, with the default window procedure.
class TestWindow {
 public:
  TestWindow(int width, int height);
  ~TestWindow();
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  HWND Handle() const { return mWindow; }
  // 0xRRGGBB of one client pixel, read from the window's surface.
  uint32_t Pixel(int x, int y) const;
  void Resize(int width, int height);
  // Handles every message waiting for the window.
  void Pump() const;

 private:
  HWND mWindow;
};

// 0xRRGGBB of the window's client pixels in the rectangle at (left, top) of
// that size, row by row, read in one copy of the window's surface.
std::vector<uint32_t> ClientPixels(HWND window, int left, int top, int width, int height);

// A screenshot kept as a checksum: the 64-bit FNV-1a hash of the pixels'
// bytes, blue, green, red, pixel by pixel. When VKX_DUMP_SHOT names a file,
// the picture is also written there as a PPM file, to look at when the
// checksum changes.
uint64_t ShotChecksum(const std::vector<uint32_t>& pixels, int width, int height);

// Colour helpers.
inline RGBColor Rgb8(uint8_t r, uint8_t g, uint8_t b) {
  return RGBColor{uint16_t(r * 0x101), uint16_t(g * 0x101), uint16_t(b * 0x101)};
}
