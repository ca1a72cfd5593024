// A bitmap of the library's resources, owned by this object.
#pragma once

#include <windows.h>

class CBitmap {
 public:
  CBitmap() = default;
  ~CBitmap() { DeleteObject(); }
  CBitmap(const CBitmap&) = delete;
  CBitmap& operator=(const CBitmap&) = delete;

  // Loads bitmap `id` of the library's resources (any earlier one is deleted
  // first); false when there is none.
  bool LoadBitmap(UINT id);
  void DeleteObject();
  HBITMAP GetSafeHandle() const { return m_handle; }
  // Width and height in pixels; false when nothing is loaded.
  bool GetSize(LONG& width, LONG& height) const;
  // Copies the whole bitmap to (x, y) of `dc`.
  void Draw(HDC dc, int x, int y) const;

 private:
  HBITMAP m_handle = nullptr;
};
