// Offscreen 32-bit pixel buffer: owned (allocated here) or wrapping memory
// that somebody else owns, with rows stored top-down or bottom-up.
#pragma once

#include <cstdint>

#include "MacTypes.h"

struct BitMap {
  char* baseAddr;    // first byte of the first row in memory
  int16_t rowBytes;  // distance from one row in memory to the next
  Rect bounds;
};

class XPort;

// Asks for a world's own pixels uncleared: for a world whose every pixel is
// written before any is read (a copy of another world), so that the clearing
// a new world's pixels get is not paid for bytes about to be overwritten.
struct UnclearedPixels {};

class XGWorld {
 public:
  // Widest world whose row bytes fit the 16-bit row length.
  static constexpr int16_t kMaxWidth = 8191;
  // Tallest world whose height fits the 16-bit bounds.
  static constexpr int16_t kMaxHeight = 32767;

  explicit XGWorld(const Rect* bounds = nullptr);
  XGWorld(const Rect* bounds, UnclearedPixels);
  XGWorld(int16_t width, int16_t height, int16_t rowBytes, void* pixels);
  XGWorld(const XGWorld& other);
  XGWorld& operator=(const XGWorld& other);
  virtual ~XGWorld();

  bool ReSize(const Rect* bounds);
  bool ReSize(const Rect* bounds, UnclearedPixels);
  void SetContent(int16_t width, int16_t height, int16_t rowBytes, void* pixels);
  bool GetContent(BitMap* out) const;
  void Cache();

  // Draws the whole world stretched onto the destination rectangle.
  void CopyBits(HDC dc, const Rect* destination) const;
  void CopyBits(XPort* port, const Rect* destination) const;

  // A seam for tests: every byte of an uncleared world's new pixels is set
  // to `byte` as the world is made (-1, as the program starts: they are as
  // the memory came), so that a pixel nothing wrote shows as that byte.
  static void FillUnclearedPixels(int32_t byte);

  bool IsBottomUp() const { return mBottomUp; }
  bool OwnsPixels() const { return mOwnsPixels; }
  const BitMap& GetBitMap() const { return mBitMap; }
  char* GetBaseAddr() const { return mBitMap.baseAddr; }
  int16_t GetRowBytes() const { return mBitMap.rowBytes; }
  const Rect& GetBounds() const { return mBitMap.bounds; }
  int16_t Width() const { return int16_t(mBitMap.bounds.right - mBitMap.bounds.left); }
  int16_t Height() const { return int16_t(mBitMap.bounds.bottom - mBitMap.bounds.top); }

 protected:
  void MakePix(const Rect* bounds, bool cleared = true);
  void ClearPix();

  bool mBottomUp;
  BitMap mBitMap;
  bool mOwnsPixels;
  HGLOBAL mMemory;   // the owned block, while mOwnsPixels

 private:
  bool SizeTo(const Rect* bounds, bool cleared);
};
