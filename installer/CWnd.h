// A window object bound to its HWND: the window's messages reach the object's
// virtual handlers first, and a handler passes a message on to the window's
// own procedure with Default().
#pragma once

#include <windows.h>

#include "CObject.h"

class CWnd : public CObject {
  DECLARE_DYNAMIC(CWnd)

 public:
  CWnd() = default;
  ~CWnd() override;  // destroys the window if it still exists
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  // The object bound to `window`, or nullptr.
  static CWnd* FromHandle(HWND window);

  // Creates the window and binds it to this object before its first message.
  bool CreateEx(DWORD exStyle, const char* className, const char* title, DWORD style, int x,
                int y, int width, int height, HWND parent, UINT id);
  bool DestroyWindow();

  // Offered each message of the modal loop before it is dispatched; true
  // when the message was handled and must not be dispatched.
  virtual BOOL PreTranslateMessage(MSG* msg);

  HWND GetSafeHwnd() const { return m_hWnd; }
  bool IsWindowEnabled() const { return m_hWnd && ::IsWindowEnabled(m_hWnd); }

  HWND m_hWnd = nullptr;

 protected:
  // Binds an HWND being created to `wnd`: the next window this thread
  // creates is bound to it (see CreateEx; dialogs use it too).
  static void BeginCreate(CWnd* wnd);
  static void EndCreate();

  // Routes a message to the handlers below; what they do not handle goes to
  // Default().
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // The message being handled, passed to the window's own procedure.
  LRESULT Default();
  virtual void PostNcDestroy() {}

  virtual void OnPaint() { Default(); }
  virtual BOOL OnEraseBkgnd(HDC) { return BOOL(Default()); }
  virtual void OnLButtonDown(UINT, POINT) { Default(); }
  virtual void OnLButtonUp(UINT, POINT) { Default(); }
  virtual void OnMouseMove(UINT, POINT) { Default(); }
  virtual void OnSetFocus(HWND) { Default(); }
  virtual void OnKillFocus(HWND) { Default(); }
  virtual void OnChar(UINT, UINT, UINT) { Default(); }
  virtual void OnEnable(BOOL) { Default(); }
  virtual void OnClose() { Default(); }
  // True when the command was handled.
  virtual bool OnCommand(WPARAM, LPARAM) { return false; }
  virtual void OnInitMenuPopup(HMENU, UINT, BOOL) { Default(); }
  virtual HCURSOR OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(Default()); }

 private:
  void Attach(HWND window);
  void Detach();
  static LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK CreationHook(int code, WPARAM wParam, LPARAM lParam);

  WNDPROC m_superProc = nullptr;
};
