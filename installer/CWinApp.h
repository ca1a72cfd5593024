// The library's application object: one static instance, made when the
// library loads. It knows the module that holds the library's resources.
#pragma once

#include <windows.h>

class CWinApp {
 public:
  CWinApp();
  virtual ~CWinApp();

  // The application object of this library (nullptr before it is made).
  static CWinApp* Current() { return sCurrent; }
  // The library's module: its resources and window classes (nullptr until
  // the library has been told its module).
  static HINSTANCE ResourceHandle();
  static void SetInstance(HINSTANCE instance);

  HINSTANCE m_hInstance = nullptr;

 private:
  static CWinApp* sCurrent;
};
