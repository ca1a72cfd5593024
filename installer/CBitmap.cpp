/*
 * Owns one GDI bitmap handle at a time and copies its picture to a device context by way of a
 * temporary memory context.
 */
#include "CBitmap.h"

#include "CWinApp.h"

bool CBitmap::LoadBitmap(UINT id) {
  DeleteObject();
  HINSTANCE module = CWinApp::ResourceHandle();
  if (module) m_handle = ::LoadBitmapA(module, MAKEINTRESOURCEA(id));
  return m_handle != nullptr;
}

void CBitmap::DeleteObject() {
  if (m_handle) ::DeleteObject(m_handle);
  m_handle = nullptr;
}

bool CBitmap::GetSize(LONG& width, LONG& height) const {
  BITMAP info{};
  if (!m_handle || !GetObjectA(m_handle, sizeof info, &info)) return false;
  width = info.bmWidth;
  height = info.bmHeight;
  return true;
}

void CBitmap::Draw(HDC dc, int x, int y) const {
  LONG width = 0, height = 0;
  if (!GetSize(width, height)) return;
  HDC memory = CreateCompatibleDC(dc);
  if (!memory) return;
  // GDI does not delete a bitmap that is still selected into a device context, so the previous
  // object is put back before the memory context goes.
  HGDIOBJ old = SelectObject(memory, m_handle);
  BitBlt(dc, x, y, width, height, memory, 0, 0, SRCCOPY);
  SelectObject(memory, old);
  DeleteDC(memory);
}
