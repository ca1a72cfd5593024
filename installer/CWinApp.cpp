/*
 * Keeps a pointer to the latest application object and reads or sets its module; without one,
 * setting does nothing.
 */
#include "CWinApp.h"

CWinApp* CWinApp::sCurrent = nullptr;

CWinApp::CWinApp() { sCurrent = this; }

CWinApp::~CWinApp() {
  if (sCurrent == this) sCurrent = nullptr;
}

HINSTANCE CWinApp::ResourceHandle() { return sCurrent ? sCurrent->m_hInstance : nullptr; }

void CWinApp::SetInstance(HINSTANCE instance) {
  if (sCurrent) sCurrent->m_hInstance = instance;
}
