/*
 * Paints the box and turns mouse and key events into the close command, which goes to the
 * handler's own ListenToMessage. The text lines are built as length-prefixed strings at each
 * update and drawn after the window's panes, so they lie on top of the picture.
 */
#include "StAboutBoxDialogHandler.h"

#include <cstdio>
#include <cstring>

#include "LWindow.h"
#include "UDrawingState.h"
#include "UTextTraits.h"
#include "XPort.h"

namespace {
constexpr const char* kProductName = "Velko Travine(tm)";
constexpr const char* kVersion = "1.0.0.2";
constexpr const char* kNotice = "Keyframed video effects. All rights reserved.";

// Cuts the text at 255 characters, the most a length byte can tell; `out` needs room for 256 bytes
// and gets no closing NUL.
void ToPString(const char* text, unsigned char* out) {
  size_t n = std::strlen(text);
  if (n > 255) n = 255;
  out[0] = uint8_t(n);
  std::memcpy(out + 1, text, n);
}

void DrawCentred(const unsigned char* line, int16_t baseline) {
  MoveTo(StAboutBoxDialogHandler::LineLeft(StringWidth(line)), baseline);
  DrawString(line);
}
}  // namespace

StAboutBoxDialogHandler::StAboutBoxDialogHandler(ResIDT ppobID, LCommander* superCommander)
    : StDialogHandler(ppobID, superCommander) {}

StAboutBoxDialogHandler::~StAboutBoxDialogHandler() = default;

void StAboutBoxDialogHandler::Line1(unsigned char* out) {
  char text[256];
  std::snprintf(text, sizeof text, "%s version %s %s", kProductName, kVersion, "");
  ToPString(text, out);
}

void StAboutBoxDialogHandler::Line2(unsigned char* out) { ToPString(kNotice, out); }

void StAboutBoxDialogHandler::EventMouseUp(const MSG&) { ListenToMessage(kCmdClose, nullptr); }

void StAboutBoxDialogHandler::EventKeyDown(const MSG& event) {
  const WPARAM key = event.wParam & 0xFF;
  // Another key pressed in between clears the note, so Escape down, A down, Escape up leaves the
  // box open.
  mKeyPressed = key == VK_ESCAPE || key == VK_RETURN ? key : 0;
}

void StAboutBoxDialogHandler::EventKeyUp(const MSG& event) {
  if (mKeyPressed != 0 && (event.wParam & 0xFF) == mKeyPressed) ListenToMessage(kCmdClose, nullptr);
}

void StAboutBoxDialogHandler::EventUpdate(const MSG&) {
  if (mDialog == nullptr || mDialog->GetWindowPtr() == nullptr) return;
  XPort* port = mDialog->GetMacPort();
  port->BeginPaint(mDialog->GetWindowPtr());
  try {
    mDialog->DoPaint();
    StTextState textState;
    XPort* saved = UQDGlobals::GetCurrentPort();
    MacSetPort(port);
    port->SetOrigin(0, 0);
    UTextTraits::SetPortTextTraits(kTextTraits);
    Str255 line;
    Line1(line);
    DrawCentred(line, kLine1Baseline);
    Line2(line);
    DrawCentred(line, kLine2Baseline);
    MacSetPort(saved);
  } catch (...) {
    // BeginPaint must be matched by EndPaint on the failing path too, before the exception travels
    // on.
    port->EndPaint();
    throw;
  }
  port->EndPaint();
}
