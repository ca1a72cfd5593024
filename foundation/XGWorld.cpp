#include "XGWorld.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "LException.h"
#include "MemoryMgr.h"
#include "Regions.h"
#include "XPort.h"

XGWorld::XGWorld(const Rect* bounds)
    : mBottomUp(true), mBitMap{nullptr, 0, {0, 0, 0, 0}}, mOwnsPixels(false), mMemory(nullptr) {
  MakePix(bounds);
}

XGWorld::XGWorld(const Rect* bounds, UnclearedPixels)
    : mBottomUp(true), mBitMap{nullptr, 0, {0, 0, 0, 0}}, mOwnsPixels(false), mMemory(nullptr) {
  MakePix(bounds, false);
}

XGWorld::XGWorld(int16_t width, int16_t height, int16_t rowBytes, void* pixels)
    : mBottomUp(true), mBitMap{nullptr, 0, {0, 0, 0, 0}}, mOwnsPixels(false), mMemory(nullptr) {
  SetContent(width, height, rowBytes, pixels);
}

XGWorld::XGWorld(const XGWorld& other)
    : mBottomUp(other.mBottomUp), mBitMap(other.mBitMap), mOwnsPixels(false), mMemory(nullptr) {}

XGWorld& XGWorld::operator=(const XGWorld& other) {
  if (this == &other) return *this;
  if (other.mBitMap.baseAddr != mBitMap.baseAddr) ClearPix();
  mBottomUp = other.mBottomUp;
  mBitMap = other.mBitMap;
  mOwnsPixels = false;
  mMemory = nullptr;
  return *this;
}

XGWorld::~XGWorld() { ClearPix(); }

namespace {
std::atomic<int32_t> gUnclearedFill{-1};
}  // namespace

void XGWorld::FillUnclearedPixels(int32_t byte) { gUnclearedFill.store(byte < 0 ? -1 : (byte & 255)); }

void XGWorld::MakePix(const Rect* bounds, bool cleared) {
  if (bounds == nullptr) return;
  // Sizes the 16-bit row length and height cannot describe are refused
  // before anything changes.
  int32_t width = std::abs(int32_t(bounds->right) - int32_t(bounds->left));
  int32_t height = std::abs(int32_t(bounds->bottom) - int32_t(bounds->top));
  if (width > kMaxWidth || height > kMaxHeight) throw LException(paramErr);
  if (!mOwnsPixels) ClearPix();

  int16_t rowBytes = int16_t(width * 4);
  // An empty world still gets a small block, so that it has a base address.
  int32_t bytes = height * int32_t(rowBytes);
  if (bytes < 4) bytes = 4;

  // Frame-sized worlds are made and dropped on every frame, and the first
  // write into each fresh page is dear: the pixels live in a pointer block,
  // whose large sizes are kept for reuse once disposed. Every block starts
  // cleared, as fresh pages do, unless the caller writes every pixel before
  // reading any. A resize keeps the bytes the old and the new block share.
  // The descriptor changes only once the memory is there, so it never
  // describes more than the block holds. Pixels that cannot be had throw
  // the memory error and show nothing: whoever leaves its step out for them
  // tells the user, with the memory alert, so that one refusal is one
  // message.
  Ptr block = cleared ? NewPtrClear(bytes) : NewPtr(bytes);
  if (block == nullptr) throw LException(memFullErr);
  if (!cleared) {
    const int32_t fill = gUnclearedFill.load(std::memory_order_relaxed);
    if (fill >= 0) std::memset(block, fill, size_t(bytes));
  }
  if (mMemory != nullptr) {
    const SIZE_T had = GlobalSize(mMemory);
    std::memcpy(block, mMemory, had < SIZE_T(bytes) ? had : SIZE_T(bytes));
    DisposePtr(static_cast<Ptr>(mMemory));
  }
  // A fixed block's handle is its address.
  mMemory = HGLOBAL(block);
  mBitMap.baseAddr = block;
  mBitMap.rowBytes = rowBytes;
  mBitMap.bounds = *bounds;
  mOwnsPixels = true;
  mBottomUp = bounds->bottom > bounds->top;
  if (mBitMap.baseAddr == nullptr) throw LException(err_NilPointer);
  Cache();
}

bool XGWorld::ReSize(const Rect* bounds) { return SizeTo(bounds, true); }

bool XGWorld::ReSize(const Rect* bounds, UnclearedPixels) { return SizeTo(bounds, false); }

bool XGWorld::SizeTo(const Rect* bounds, bool cleared) {
  if (bounds == nullptr) return false;
  int32_t newWidth = int32_t(bounds->right) - int32_t(bounds->left);
  int32_t newHeight = std::abs(int32_t(bounds->bottom) - int32_t(bounds->top));
  if (mBitMap.baseAddr != nullptr && newWidth == Width() && newHeight == Height()) {
    mBitMap.bounds = *bounds;
    mBottomUp = bounds->bottom > bounds->top;
    Cache();
    return true;
  }
  try {
    MakePix(bounds, cleared);
    return true;
  } catch (const LException&) {
    return false;
  }
}

void XGWorld::SetContent(int16_t width, int16_t height, int16_t rowBytes, void* pixels) {
  if (pixels != mBitMap.baseAddr) ClearPix();
  mBitMap.baseAddr = static_cast<char*>(pixels);
  mBitMap.rowBytes = rowBytes;
  // 32768 rows cannot be described in 16 bits: such memory shows one row
  // fewer rather than a negative height.
  int32_t rows = std::abs(int32_t(height));
  if (rows > kMaxHeight) rows = kMaxHeight;
  mBitMap.bounds = Rect{0, 0, int16_t(rows), width};
  mBottomUp = height < 0;
}

bool XGWorld::GetContent(BitMap* out) const {
  if (out != nullptr) *out = mBitMap;
  return mBitMap.baseAddr != nullptr;
}

void XGWorld::Cache() { RectNormalize(&mBitMap.bounds); }

void XGWorld::ClearPix() {
  if (mOwnsPixels && mMemory != nullptr) DisposePtr(static_cast<Ptr>(mMemory));
  mMemory = nullptr;
  mBottomUp = true;
  mBitMap = BitMap{nullptr, 0, {0, 0, 0, 0}};
  mOwnsPixels = false;
}

void XGWorld::CopyBits(HDC dc, const Rect* destination) const {
  BITMAPINFO info;
  std::memset(&info, 0, sizeof info);
  info.bmiHeader.biSize = 40;
  info.bmiHeader.biWidth = Width();
  info.bmiHeader.biHeight = mBottomUp ? Height() : -Height();
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  int oldMode = SetStretchBltMode(dc, COLORONCOLOR);
  SetLastError(0);
  int result = StretchDIBits(dc, destination->left, destination->top,
                             destination->right - destination->left,
                             destination->bottom - destination->top, 0, 0, Width(), Height(),
                             mBitMap.baseAddr, &info, DIB_RGB_COLORS, SRCCOPY);
  DWORD err = GetLastError();
  SetStretchBltMode(dc, oldMode);
  if (result == int(GDI_ERROR) && err != 0) throw LException(err_AssertFailed);
}

void XGWorld::CopyBits(XPort* port, const Rect* destination) const {
  ThrowIfNil(port);
  CopyBits(ThrowIfNil(port->GetDeviceContext()), destination);
}
