// The installation's welcome screen: a modal dialog whose client area is one
// background picture with the bitmap buttons of the control table on it.
#pragma once

#include <cstdint>
#include <memory>

#include "CBitmap.h"
#include "CDialog.h"
#include "WelcomeCtrl.h"

class CWelcomeDialog : public CDialog {
 public:
  static const UINT kTemplateId = 30003;
  static const UINT kIconId = 253;
  static const UINT kBackgroundId = 560;

  // One record of the control table.
  struct ControlRecord {
    const CRuntimeClass* runtimeClass;
    UINT id;
    int x, y;  // client pixels
    bool enabled;
  };
  static const ControlRecord kControls[];
  static const size_t kControlCount;

  CWelcomeDialog();
  ~CWelcomeDialog() override;

  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  BOOL OnInitDialog() override;
  void OnCancel() override {}  // Escape does nothing
  void OnClose() override { EndDialog(IDOK); }
  void OnPaint() override;
  void OnInitMenuPopup(HMENU menu, UINT index, BOOL systemMenu) override;
  HCURSOR OnQueryDragIcon() override { return reinterpret_cast<HCURSOR>(m_icon); }

 private:
  void CenterOnScreen();

  // One control a record, owned; nullptr when the list could not be made.
  std::unique_ptr<std::unique_ptr<CWelcomeCtrl>[]> m_controls;
  HICON m_icon = nullptr;
  CBitmap m_background;
  int32_t m_backgroundWidth = 0;
  int32_t m_backgroundHeight = 0;
};
