/*
 * Drives the library from tests as a user would: the call runs on a thread of its own while the
 * test finds that thread's windows, sends real mouse and keyboard input and compares screen
 * pixels. Waiting is done by polling with a time limit, because input and painting happen
 * asynchronously. CallThread provides the thread ID that the window helpers need and collects the
 * call's result. The input goes to the real desktop, so the windows under test must be uncovered
 * and able to become active.
 */
#include "Driver.h"

#include <gtest/gtest.h>

#include <chrono>

Setuplet& Setuplet::Get() {
  // Loaded at the first use and shared by later callers.
  static Setuplet library = Load("setuplet.dll");
  return library;
}

Setuplet Setuplet::Load(const std::string& path) {
  Setuplet library;
  library.module = LoadLibraryA(path.c_str());
  EXPECT_NE(library.module, nullptr) << path;
  if (!library.module) return library;
  // The exports are fetched by ordinal, 1 and 3, so the library's export numbering must stay as it
  // is.
  library.welcomeMe = reinterpret_cast<WelcomeMeProc>(
      reinterpret_cast<void*>(GetProcAddress(library.module, MAKEINTRESOURCEA(1))));
  library.findApplication = reinterpret_cast<FindApplicationProc>(
      reinterpret_cast<void*>(GetProcAddress(library.module, MAKEINTRESOURCEA(3))));
  EXPECT_NE(library.welcomeMe, nullptr);
  EXPECT_NE(library.findApplication, nullptr);
  return library;
}

bool WaitFor(const std::function<bool()>& done, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    // The condition is tested before the time, so it is checked at least once even with a limit of
    // 0.
    if (std::chrono::steady_clock::now() > end) return false;
    Sleep(5);
  }
  return true;
}

CallThread::CallThread(std::function<int32_t()> call) {
  volatile DWORD id = 0;
  m_thread = std::thread([this, call, &id] {
    // The constructor waits for this value: `id` is its local variable, held here by reference,
    // and m_id must be ready when it returns.
    id = GetCurrentThreadId();
    m_result = call();
    MSG msg;
    // Looks for a quit message that the call left in its thread's queue, so that tests can check
    // for it.
    if (PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
      m_quitSeen = true;
      m_quitCode = msg.wParam;
    }
    // Set last, because the result and the quit members are read once this is true.
    m_finished = true;
  });
  while (!id) Sleep(1);
  m_id = id;
}

CallThread::~CallThread() {
  if (m_thread.joinable()) {
    if (!m_finished) {
      // A test failed with the call's windows still up: close them.
      WaitFor([this] {
        // Repeated at each poll, so windows that open after the first round are closed too.
        for (HWND w : ThreadWindows(m_id)) PostMessageA(w, WM_CLOSE, 0, 0);
        return bool(m_finished);
      }, 10000);
    }
    // A std::thread destroyed while still joinable ends the process, so a call that hangs is
    // detached.
    if (m_finished) m_thread.join(); else m_thread.detach();
  }
}

int32_t CallThread::Result(int ms) {
  bool done = WaitFor([this] { return bool(m_finished); }, ms);
  EXPECT_TRUE(done) << "the call did not return";
  // A value that stands out from the exports' answers. The thread stays joinable, and the
  // destructor closes its windows.
  if (!done) return -12345;
  // Take the result only once: a second join would throw.
  m_thread.join();
  return m_result;
}

std::vector<HWND> ThreadWindows(DWORD thread) {
  std::vector<HWND> windows;
  // Lists top-level windows only; child controls are not included.
  EnumThreadWindows(
      thread,
      [](HWND w, LPARAM p) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&windows));
  return windows;
}

namespace {
std::string ClassOf(HWND window) {
  char name[128] = "";
  GetClassNameA(window, name, sizeof name);
  return name;
}
}  // namespace

std::string TextOf(HWND window) {
  wchar_t text[1024] = L"";
  // Reads the stored text without sending a message, so a busy window thread cannot block the
  // test.
  int length = InternalGetWindowText(window, text, 1024);
  char out[2048] = "";
  // With an explicit length no terminator is written; the zeroed buffer and the spare byte provide
  // it.
  WideCharToMultiByte(1252, 0, text, length, out, sizeof out - 1, nullptr, nullptr);
  return out;
}

HWND WaitWindow(DWORD thread, const char* className, const char* caption, int ms) {
  HWND found = nullptr;
  WaitFor([&] {
    for (HWND w : ThreadWindows(thread)) {
      if (!IsWindowVisible(w) || ClassOf(w) != className) continue;
      // An empty caption matches any window of the class.
      if (*caption && TextOf(w) != caption) continue;
      found = w;
      return true;
    }
    return false;
  }, ms);
  return found;
}

void MoveMouse(POINT p) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  // Absolute input spans 65536 units over the screen, and adding half the width rounds to the
  // nearest unit. On a screen 1366 wide, x = 100 gives 4798; cutting off would give 4797, which
  // scales back to just under 100.
  in.mi.dx = LONG((p.x * 65536LL + width / 2) / width);
  in.mi.dy = LONG((p.y * 65536LL + height / 2) / height);
  in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  SendInput(1, &in, sizeof in);
  // SendInput only queues the move, so this waits up to a second for the cursor to arrive.
  WaitFor([p] {
    POINT now;
    GetCursorPos(&now);
    return now.x == p.x && now.y == p.y;
  }, 1000);
}

void LeftButton(bool down) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
  SendInput(1, &in, sizeof in);
}

void ClickAt(POINT p) {
  MoveMouse(p);
  LeftButton(true);
  LeftButton(false);
}

void Key(WORD vk, bool up) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.wScan = WORD(MapVirtualKeyA(vk, MAPVK_VK_TO_VSC));
  in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  SendInput(1, &in, sizeof in);
}

void PressKey(WORD vk) {
  Key(vk, false);
  Key(vk, true);
}

POINT CentreOf(HWND window) {
  RECT r;
  GetWindowRect(window, &r);
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

std::vector<uint32_t> ScreenPixels(const RECT& rect) {
  return DrawnPixels(rect.right - rect.left, rect.bottom - rect.top, [&](HDC memory) {
    HDC screen = GetDC(nullptr);
    // Copies what the screen shows, including any window that covers the rectangle.
    BitBlt(memory, 0, 0, rect.right - rect.left, rect.bottom - rect.top, screen, rect.left, rect.top, SRCCOPY);
    ReleaseDC(nullptr, screen);
  });
}

std::vector<uint32_t> DrawnPixels(int width, int height, const std::function<void(HDC)>& draw) {
  // An empty or oversized area answers with no pixels, as does a failed bitmap below.
  if (width <= 0 || height <= 0 || width > 4096 || height > 4096) return {};
  std::vector<uint32_t> pixels(size_t(width) * height);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  // A negative height puts the top row first, so pixel (x, y) is at y * width + x.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!dib || !bits) {
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return {};
  }
  HGDIOBJ old = SelectObject(memory, dib);
  draw(memory);
  // GDI may batch its drawing; the bits are complete only after the flush.
  GdiFlush();
  const auto* p = static_cast<const uint32_t*>(bits);
  // The top byte carries no colour and can differ between sources, so it is cleared before
  // comparing.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = p[i] & 0xFFFFFF;
  // A bitmap cannot be deleted while it is selected into a device context.
  SelectObject(memory, old);
  DeleteObject(dib);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return pixels;
}

std::vector<uint32_t> BitmapPixels(HBITMAP bitmap, LONG* width, LONG* height) {
  BITMAP shape{};
  GetObjectA(bitmap, sizeof shape, &shape);
  if (width) *width = shape.bmWidth;
  if (height) *height = shape.bmHeight;
  std::vector<uint32_t> pixels(size_t(shape.bmWidth) * shape.bmHeight);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = shape.bmWidth;
  // The same row order and mask as in DrawnPixels, so the two results can be compared directly.
  info.bmiHeader.biHeight = -shape.bmHeight;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  HDC screen = GetDC(nullptr);
  GetDIBits(screen, bitmap, 0, UINT(shape.bmHeight), pixels.data(), &info, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  for (uint32_t& p : pixels) p &= 0xFFFFFF;
  return pixels;
}

bool Shows(HWND window, HBITMAP bitmap, int ms) {
  std::vector<uint32_t> want = BitmapPixels(bitmap);
  RECT r;
  return WaitFor([&] {
    // The vectors match only if the window has as many pixels as the bitmap and each one is equal;
    // a bitmap that could not be read never matches.
    return GetWindowRect(window, &r) && !want.empty() && ScreenPixels(r) == want;
  }, ms);
}

MessageBoxSeen DismissMessageBox(DWORD thread, int ms) {
  MessageBoxSeen seen;
  // A message box: a dialog of the thread with an OK button (the welcome and
  // search dialogs have none).
  HWND box = nullptr;
  WaitFor([&] {
    for (HWND w : ThreadWindows(thread)) {
      if (IsWindowVisible(w) && ClassOf(w) == "#32770" && GetDlgItem(w, IDOK)) {
        box = w;
        return true;
      }
    }
    return false;
  }, ms);
  if (!box) return seen;
  seen.found = true;
  // The details are gathered before the click, since the box is gone afterwards.
  seen.caption = TextOf(box);
  seen.owner = GetWindow(box, GW_OWNER);
  for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (ClassOf(child) != "Static") continue;
    LONG style = GetWindowLongA(child, GWL_STYLE);
    if ((style & SS_TYPEMASK) == SS_ICON) {
      // Windows hands out one shared handle for a standard icon, so comparing handles is enough to
      // recognise it.
      seen.stopIcon = SendMessageA(child, STM_GETICON, 0, 0) ==
                      reinterpret_cast<LRESULT>(LoadIconA(nullptr, IDI_HAND));
    } else if (!TextOf(child).empty()) {
      seen.text = TextOf(child);
    }
  }
  // The box takes the click once it is the active window; a click that came
  // before (a busy machine) is pressed again.
  for (int tries = 0; tries < 3 && IsWindow(box); ++tries) {
    WaitFor([box] { return GetForegroundWindow() == box || !IsWindow(box); }, 2000);
    // The box may have closed during the wait, which leaves no button to click.
    if (!IsWindow(box)) break;
    ClickAt(CentreOf(GetDlgItem(box, IDOK)));
    WaitFor([box] { return !IsWindow(box); }, 3000);
  }
  return seen;
}
