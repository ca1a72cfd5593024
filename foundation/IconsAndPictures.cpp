/*
 * Loads bitmaps and icons from the resource module by 16-bit id and draws them on the current
 * port's device context. A counter shared by the whole module rises with each successful
 * GetPicture and falls with each KillPicture, so loads and kills must pair up; StResPicture does
 * that for a scope. Drawing, region and hit test of an icon suite take their rectangle from
 * IconSuitePlace, so the three agree on where the icon is.
 */
#include "IconsAndPictures.h"

#include "LException.h"
#include "Regions.h"
#include "ResourceImp.h"
#include "XPort.h"

namespace {
int32_t gPictureCount = 0;

constexpr int kLinePictureOverKilled = 60;

// The cast gives a negative id its unsigned 16-bit form: -2 becomes 65534.
LPCSTR ResourceName(int16_t id) { return MAKEINTRESOURCEA(uint16_t(id)); }

HDC PortDC() { return WinGetPort()->GetDeviceContext(); }
}  // namespace

HBITMAP GetPicture(int16_t id) {
  HBITMAP picture = LoadBitmapA(GetResourceInstance(), ResourceName(id));
  if (picture != nullptr) ++gPictureCount;
  return picture;
}

void KillPicture(HBITMAP picture) {
  if (gPictureCount <= 0) throw LException(err_AssertFailed);
  // The count drops whatever is passed, so a null that GetPicture did not count must not come
  // here; ~StResPicture tests for it first.
  --gPictureCount;
  DeleteObject(picture);
}

int32_t LoadedPictureCount() { return gPictureCount; }

OSErr GetPictureRect(HBITMAP picture, Rect* r) {
  BITMAP bm;
  if (picture == nullptr || GetObjectA(picture, sizeof bm, &bm) != sizeof bm) return paramErr;
  *r = Rect{0, 0, int16_t(bm.bmHeight), int16_t(bm.bmWidth)};
  return noErr;
}

void DrawPicture(HBITMAP picture, const Rect* destination) {
  // Taken before BeginBitmap, which makes pictPort the current port until EndBitmap.
  XPort* port = WinGetPort();
  Rect source;
  if (GetPictureRect(picture, &source) != noErr) return;
  XPort pictPort;
  pictPort.BeginBitmap(picture);  // current meanwhile
  // A failed blit is ignored.
  StretchBlt(port->GetDeviceContext(), destination->left, destination->top,
             destination->right - destination->left, destination->bottom - destination->top,
             pictPort.GetDeviceContext(), 0, 0, source.right, source.bottom, SRCCOPY);
  pictPort.EndBitmap();
}

StResPicture::StResPicture(int16_t id) : mPicture(GetPicture(id)) {}

StResPicture::~StResPicture() {
  if (mPicture == nullptr) return;
  // An exception leaving a destructor would end the program.
  try {
    KillPicture(mPicture);
  } catch (const LException& e) {
    // More pictures were killed than loaded somewhere else: report it, and
    // still free this one.
    PostAPIErrorMessage(uint32_t(e.GetErrorCode()), "Pictures", kLinePictureOverKilled);
    DeleteObject(mPicture);
  }
}

OSErr GetIconSuite(HICON* icon, int16_t id, int32_t) {
  // Cleared so that an error left by an earlier call is not reported as this one's.
  SetLastError(0);
  *icon = LoadIconA(GetResourceInstance(), ResourceName(id));
  if (*icon != nullptr) return noErr;
  DWORD err = GetLastError();
  return err != 0 ? OSErr(err) : OSErr(resNotFound);
}

HICON GetCIcon(int16_t id) {
  HICON icon = LoadIconA(GetResourceInstance(), ResourceName(id));
  if (icon == nullptr) icon = LoadIconA(GetResourceInstance(), "kXXXIcon");
  return icon;
}

void PlotCIcon(const Rect* r, HICON icon) {
  HDC dc = PortDC();
  if (icon != nullptr) DrawIconEx(dc, r->left, r->top, icon, 0, 0, 0, nullptr, DI_NORMAL);
}

void DisposeCIcon(HICON icon) {
  if (icon != nullptr) DestroyIcon(icon);
}

bool GetCIconRect(HICON, Rect* r) {
  *r = Rect{0, 0, int16_t(GetSystemMetrics(SM_CYICON)), int16_t(GetSystemMetrics(SM_CXICON))};
  return true;
}

bool GetIconSuiteRect(HICON icon, Rect* r) { return GetCIconRect(icon, r); }

// With a 32 by 32 icon, a rectangle of top 10, left 20, bottom 110, right 220 and alignment 5
// (both centred), y is 60 - 16 = 44 and x is 120 - 16 = 104, giving (44, 104, 76, 136).
Rect IconSuitePlace(const Rect* r, int16_t alignment) {
  Rect size;
  GetIconSuiteRect(nullptr, &size);
  int32_t w = size.right, h = size.bottom;
  int32_t y = r->top, x = r->left;
  switch (alignment & 3) {
    case 1: y = (int32_t(r->top) + r->bottom) / 2 - h / 2; break;
    case 3: y = r->bottom - h; break;
    default: break;
  }
  switch ((alignment >> 2) & 3) {
    case 1: x = (int32_t(r->left) + r->right) / 2 - w / 2; break;
    case 3: x = r->right - w; break;
    default: break;
  }
  return Rect{int16_t(y), int16_t(x), int16_t(y + h), int16_t(x + w)};
}

void PlotIconSuite(const Rect* r, int16_t alignment, int16_t, HICON icon) {
  HDC dc = PortDC();
  Rect place = IconSuitePlace(r, alignment);
  // DrawIcon scales to the system icon size, the size IconSuitePlace reckoned with.
  if (icon != nullptr) DrawIcon(dc, place.left, place.top, icon);
}

OSErr IconSuiteToRgn(HRGN region, const Rect* r, int16_t alignment, HICON) {
  Rect place = IconSuitePlace(r, alignment);
  RectRgn(region, &place);
  return noErr;
}

bool PtInIconSuite(Point pt, const Rect* r, int16_t alignment, HICON) {
  Rect place = IconSuitePlace(r, alignment);
  return MacPtInRect(pt, &place);
}
