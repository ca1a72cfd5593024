// A modal dialog over a dialog template of the library's resources. Its loop
// offers each message to the pre-translation of the windows it is for (the
// dialog's own does the dialog navigation) before dispatching it.
#pragma once

#include "CWnd.h"

class CDialog : public CWnd {
  DECLARE_DYNAMIC(CDialog)

 public:
  explicit CDialog(UINT templateId, HWND parent = nullptr)
      : m_templateId(templateId), m_parent(parent) {}

  // Creates the dialog, runs it until it ends and destroys it. Answers the
  // end code given to EndDialog; -1 when the dialog cannot be created. A quit
  // request ends the loop too: it is posted again for the caller's loop, and
  // the answer is its exit code.
  virtual INT_PTR DoModal();
  void EndDialog(int result);

  // Dialog navigation: Tab, arrows, Enter, Escape.
  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  // Answers true to let the system give the focus to the first control.
  virtual BOOL OnInitDialog() { return TRUE; }
  virtual void OnOK() { EndDialog(IDOK); }
  virtual void OnCancel() { EndDialog(IDCANCEL); }

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  static INT_PTR CALLBACK DialogProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
  bool PreTranslate(MSG& msg);

  UINT m_templateId;
  HWND m_parent;
  bool m_continueModal = false;
  INT_PTR m_result = -1;
};
