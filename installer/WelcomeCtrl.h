// The welcome screen's controls: child windows that show bitmaps. A button
// shows one of three bitmaps by its state and reacts to the mouse and keys.
#pragma once

#include <cstdint>

#include "CBitmap.h"
#include "CWnd.h"

class CWelcomeCtrl : public CWnd {
  DECLARE_DYNAMIC(CWelcomeCtrl)

 public:
  static constexpr const char* kClassName = "VelkoFX:WelcomeCtrl";

  CWelcomeCtrl();  // registers the control window class

  // Creates the control at (x, y) of `parent`, as large as its bitmap; fails
  // without a bitmap.
  virtual bool Create(UINT id, int x, int y, CWnd* parent);
  virtual DWORD GetCreateStyle() const = 0;
  // The bitmap to show, enabled or not.
  virtual const CBitmap* GetBitmap(bool enabled) const = 0;

 protected:
  void OnPaint() override;
  void OnEnable(BOOL enabled) override;

  int32_t m_width = 0;
  int32_t m_height = 0;
};

class CWelcomeButton : public CWelcomeCtrl {
  DECLARE_DYNAMIC(CWelcomeButton)

 public:
  enum State : int32_t { kNormal = 0, kPressed = 1, kFocused = 2 };

  bool Create(UINT id, int x, int y, CWnd* parent) override;
  DWORD GetCreateStyle() const override { return WS_CHILD | WS_VISIBLE | WS_TABSTOP; }
  const CBitmap* GetBitmap(bool enabled) const override;
  // The button was clicked.
  virtual void OnClicked();

  int32_t GetState() const { return m_state; }
  void SetState(int32_t state);

 protected:
  // Loads the button's normal, focused and pressed bitmaps: `id`, `id` - 1
  // and `id` - 2.
  void LoadBitmaps(UINT id);

  void OnLButtonDown(UINT flags, POINT point) override;
  void OnLButtonUp(UINT flags, POINT point) override;
  void OnMouseMove(UINT flags, POINT point) override;
  void OnSetFocus(HWND lost) override;
  void OnKillFocus(HWND gaining) override;
  void OnChar(UINT, UINT, UINT) override {}  // swallowed

  CBitmap m_normal;
  CBitmap m_pressed;
  CBitmap m_focused;
  CBitmap m_disabled;  // never loaded: a disabled button shows its normal bitmap
  int32_t m_state = kNormal;
  CWnd* m_parent = nullptr;
};

class CWelcomeLabel : public CWelcomeCtrl {
  DECLARE_DYNAMIC(CWelcomeLabel)

 public:
  DWORD GetCreateStyle() const override { return WS_CHILD | WS_VISIBLE; }
  const CBitmap* GetBitmap(bool) const override { return &m_bitmap; }

 protected:
  // A label does not keep the focus: it passes it on in the direction of
  // travel.
  void OnSetFocus(HWND lost) override;

  CBitmap m_bitmap;
  CBitmap m_unused;
};
