/*
 * Attaches a port to one device context at a time, keeps track of the pen, font and position in
 * use there, and puts the context back as the port found its objects and colours. The Begin calls
 * obtain a context and hand it to Initialize; drawing then goes through mDC until the matching End
 * call runs Restore and gives the context up. mNesting counts the open draws, paints and bitmaps,
 * so Begin and End calls must pair. The clip, invalidation and scroll calls shift logical
 * coordinates by the origin, because GDI wants those in device or client units. The free functions
 * at the end act on qd.thePort.
 */
#include "XPort.h"

#include <algorithm>
#include <cstring>

#include "LException.h"
#include "Regions.h"
#include "StRegion.h"
#include "UMemoryFaults.h"

QDGlobals qd;

namespace {
// Call sites shown in the error box.
constexpr int kLineScroll = 1308;
constexpr int kLinePortInUse = 1320;

// GDI objects and contexts are allocations of the platform layer: they honour
// the injected allocation failures.
bool InjectedFailure() {
  // Sets an error code as a real failure would: SetLogFont tells by GetLastError whether to throw,
  // while the pen and back buffer code simply fall back.
  if (!UMemoryFaults::ShouldFail(UMemoryFaults::kSystemObjects)) return false;
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return true;
}

RECT ToRECT(const Rect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }

// A monochrome 8 x 8 bitmap whose row r is byte r of the pattern, each row
// padded to the 16-bit alignment of device-dependent bitmaps.
HBITMAP MakePatternBitmap(const Pattern& pattern) {
  uint8_t bits[16];
  for (int r = 0; r < 8; ++r) {
    // Row 3, for example, lands in bits[6], with bits[7] as its padding.
    bits[2 * r] = pattern.pat[r];
    bits[2 * r + 1] = 0;
  }
  return CreateBitmap(8, 8, 1, 1, bits);
}
}  // namespace

// The low bytes are lost, so a round trip is not exact: 0x12FF goes out as 0x12 and comes back as
// 0x1212.
COLORREF RGBColorToColorRef(const RGBColor& c) {
  return RGB(c.red >> 8, c.green >> 8, c.blue >> 8);
}

RGBColor ColorRefToRGBColor(COLORREF c) {
  auto twice = [](BYTE b) { return uint16_t((uint16_t(b) << 8) | b); };
  return RGBColor{twice(GetRValue(c)), twice(GetGValue(c)), twice(GetBValue(c))};
}

// ---------------------------------------------------------------------------
// Scope guards

StGdiObjSetter::StGdiObjSetter(HDC dc, HGDIOBJ object, bool deleteObject)
    : mDC(dc), mPrevious(nullptr), mDelete(deleteObject) {
  // With a null object nothing is selected and mPrevious stays null, which makes the destructor do
  // nothing.
  if (object != nullptr) {
    mPrevious = SelectObject(dc, object);
  } else if (deleteObject) {
    mDelete = false;
  }
}

StGdiObjSetter::~StGdiObjSetter() {
  if (mPrevious == nullptr) return;
  // The previous object has to be selected back first, since GDI does not delete an object that is
  // still selected into a context.
  HGDIOBJ replaced = SelectObject(mDC, mPrevious);
  if (mDelete && replaced != nullptr) DeleteObject(replaced);
}

// ---------------------------------------------------------------------------
// Construction and attachment

XPort::XPort()
    : mDC(nullptr),
      mPen{PS_SOLID, {0, 0}, 0},
      mInitialBrush{BS_SOLID, 0, 0},
      mPenLoc{0, 0},
      mPatternBitmap(nullptr),
      mInitialTextColor(0),
      mInitialBackColor(0),
      mSavedPort(nullptr),
      mBackWidth(0),
      mBackHeight(0),
      mBackBuffer(nullptr),
      mBackDC(nullptr),
      mBackDCBitmap(nullptr),
      mNesting(0),
      mUpdateRgn(NewRgn()),
      mPaintRgn(NewRgn()),
      mPaintWindow(nullptr),
      mPaintDC(nullptr),
      mSetAsideDC(nullptr),
      mDrawWindow(nullptr),
      mBitmapDC(false) {
  // A null mPaint.hdc is how BeginUpdate knows that no paint is open, so the record must be zero
  // outside a paint.
  std::memset(&mPaint, 0, sizeof mPaint);
  std::memset(&mFont, 0, sizeof mFont);
  mFontNumber = 0;
  mTextSize = 0;
  for (int k = 0; k < kObjectKinds; ++k) {
    mInitialObjects[k] = nullptr;
    mOwnObjects[k] = nullptr;
  }
  // The destructor does not run when a constructor throws, so whichever region was made is freed
  // here.
  if (mUpdateRgn == nullptr || mPaintRgn == nullptr) {
    if (mUpdateRgn != nullptr) DeleteObject(mUpdateRgn);
    if (mPaintRgn != nullptr) DeleteObject(mPaintRgn);
    throw LException(err_NilPointer);
  }
}

XPort::~XPort() {
  if (mNesting != 0 || mDC != nullptr) {
    // Destroyed while still drawing: report it and give the contexts back.
    PostAPIErrorMessage(uint32_t(err_AssertFailed), "XPort", kLinePortInUse);
    ReleaseContexts();
  }
  // Keeps the procedural calls from reaching a destroyed port through the global.
  if (qd.thePort == this) qd.thePort = nullptr;
  if (mUpdateRgn != nullptr) DeleteObject(mUpdateRgn);
  if (mPaintRgn != nullptr) DeleteObject(mPaintRgn);
  // The context first: the buffer is selected into it.
  if (mBackDC != nullptr) DeleteDC(mBackDC);
  if (mBackBuffer != nullptr) DeleteObject(mBackBuffer);
}

// Ends whatever attachment is still open, for the destructor. The context is copied first because
// Restore clears mDC. How it is given back depends on where it came from: memory contexts are
// deleted, a window's context is released, and a paint's context goes back through EndPaint.
void XPort::ReleaseContexts() {
  HDC dc = mDC;
  Restore();
  if (mPaintDC != nullptr) {
    DeleteDC(dc);
    // The kept context has just been deleted, so it is forgotten here; otherwise the destructor
    // would delete it a second time.
    if (dc == mBackDC) {
      mBackDC = nullptr;
      mBackDCBitmap = nullptr;
    }
    mPaintDC = nullptr;
  } else if (mBitmapDC) {
    DeleteDC(dc);
    if (qd.thePort == this) qd.thePort = mSavedPort;
  } else if (mDrawWindow != nullptr && dc != nullptr) {
    ReleaseDC(mDrawWindow, dc);
  }
  if (mSetAsideDC != nullptr && mDrawWindow != nullptr) ReleaseDC(mDrawWindow, mSetAsideDC);
  mSetAsideDC = nullptr;
  // EndPaint needs the record that BeginPaint filled in, so mPaint is cleared only afterwards.
  if (mPaintWindow != nullptr) ::EndPaint(mPaintWindow, &mPaint);
  std::memset(&mPaint, 0, sizeof mPaint);
  mPaintWindow = nullptr;
  mDrawWindow = nullptr;
  mBitmapDC = false;
  mSavedPort = nullptr;
  mNesting = 0;
}

// Records the context's colours, pen, brush and font so that Restore can put them back, then sets
// the port's starting state: pen location (0, 0) and the stock variable-width font. The bitmap
// slot is not filled here; BeginBitmap does that itself after this call.
void XPort::Initialize(HDC dc) {
  if (dc == nullptr) throw LException(err_NilPointer);
  mDC = dc;
  mInitialTextColor = GetTextColor(dc);
  mInitialBackColor = GetBkColor(dc);
  mInitialObjects[kPen] = GetCurrentObject(dc, OBJ_PEN);
  // An extended pen yields a record of another size; mPen then gets a plain solid pen in the text
  // colour instead.
  if (GetObjectA(mInitialObjects[kPen], sizeof mPen, &mPen) != sizeof mPen) {
    mPen = LOGPEN{PS_SOLID, {0, 0}, GetTextColor(dc)};
  }
  mInitialObjects[kFont] = GetCurrentObject(dc, OBJ_FONT);
  mInitialObjects[kBrush] = GetCurrentObject(dc, OBJ_BRUSH);
  GetObjectA(mInitialObjects[kBrush], sizeof mInitialBrush, &mInitialBrush);
  // Text is placed with its baseline at the current position and moves that position along, which
  // TextOutPen relies on.
  SetTextAlign(dc, TA_BASELINE | TA_UPDATECP);
  mPenLoc = Point{0, 0};
  HGDIOBJ font = GetStockObject(ANSI_VAR_FONT);
  SelectObject(dc, font);
  GetObjectA(font, sizeof mFont, &mFont);
  mFontNumber = 0;
  mTextSize = 0;
}

// Detaches the port without releasing the context, so callers that must release it copy mDC
// beforehand. A second call does nothing, as mDC is null by then.
void XPort::Restore() {
  if (mDC == nullptr) return;
  SetTextColor(mDC, mInitialTextColor);
  SetBkColor(mDC, mInitialBackColor);
  // All the initial objects are selected back before any of the port's own are deleted, because a
  // selected object cannot be deleted. For a bitmap attachment this also frees the caller's bitmap
  // from the context.
  for (int k = 0; k < kObjectKinds; ++k) {
    if (mInitialObjects[k] != nullptr) SelectObject(mDC, mInitialObjects[k]);
    mInitialObjects[k] = nullptr;
  }
  for (int k = 0; k < kObjectKinds; ++k) {
    if (mOwnObjects[k] != nullptr) DeleteObject(mOwnObjects[k]);
    mOwnObjects[k] = nullptr;
  }
  if (mPatternBitmap != nullptr) DeleteObject(mPatternBitmap);
  mPatternBitmap = nullptr;
  mDC = nullptr;
}

// A memory context belongs to no window, so this answers null while the back buffer or a bitmap is
// attached, and the invalidation and global coordinate calls then return without doing anything.
HWND XPort::Window() const { return mDC != nullptr ? WindowFromDC(mDC) : nullptr; }

// The device position of logical (0, 0), which is the negated origin: after SetOrigin(10, 20) it
// is (-10, -20). Adding it turns logical coordinates into device ones.
POINT XPort::DeviceOffset() const {
  POINT p{0, 0};
  LPtoDP(mDC, &p, 1);
  return p;
}

// ---------------------------------------------------------------------------
// Drawing into windows and bitmaps

void XPort::BeginDraw(HWND window) {
  // Only the outermost call takes a context. A nested one just raises the count and draws into
  // whatever is attached, which inside a paint is the back buffer.
  if (++mNesting != 1) return;
  // A context attached by a direct Initialize call is not counted in mNesting; the count is put
  // back before throwing so that it still matches the open calls.
  if (mDC != nullptr) {
    --mNesting;
    throw LException(err_AssertFailed);
  }
  HDC dc = ::GetDC(window);
  if (dc == nullptr) {
    --mNesting;
    throw LException(err_NilPointer);
  }
  Initialize(dc);
  mDrawWindow = window;
}

void XPort::EndDraw() {
  if (--mNesting < 0) {
    mNesting = 0;
    throw LException(err_AssertFailed);
  }
  // Inner calls leave the context attached for the outer ones.
  if (mNesting != 0) return;
  HDC dc = mDC;
  Restore();
  if (mDrawWindow != nullptr && dc != nullptr) ReleaseDC(mDrawWindow, dc);
  mDrawWindow = nullptr;
}

void XPort::BeginPaint(HWND window) {
  // What this paint is to draw: the window's update region, read before
  // BeginPaint validates it.
  if (::GetUpdateRgn(window, mPaintRgn, FALSE) == ERROR) SetRectRgn(mPaintRgn, 0, 0, 0, 0);
  // From here on the window no longer reports the region as pending, which is why BeginUpdate uses
  // the copy in mPaintRgn during a paint.
  HDC paintDC = ::BeginPaint(window, &mPaint);
  if (paintDC == nullptr) {
    std::memset(&mPaint, 0, sizeof mPaint);
    throw LException(err_NilPointer);
  }
  mPaintWindow = window;
  // A port may be drawing on its window already (a framework window's port
  // does from the window's creation on): the paint sets that context aside
  // and draws into the back buffer all the same.
  HDC drawing = mDrawWindow != nullptr && !mBitmapDC && mPaintDC == nullptr ? mDC : nullptr;
  // With no draw open, the paint's own context is attached first, so there is something to draw on
  // if the back buffer cannot be had. With one open, its context stays attached for now.
  if (++mNesting == 1) Initialize(paintDC);

  RECT client{0, 0, 0, 0};
  GetClientRect(window, &client);
  int32_t width = client.right - client.left;
  int32_t height = client.bottom - client.top;
  // The buffer is remade only when the client size changes, say from 800 x 600 to 800 x 601, so
  // its contents last from paint to paint. The size is recorded even when no bitmap could be made,
  // so the next attempt comes with the next change of size.
  if (width != mBackWidth || height != mBackHeight) {
    // A bitmap selected into a context cannot be deleted.
    if (mBackDC != nullptr && mBackDCBitmap != nullptr) SelectObject(mBackDC, mBackDCBitmap);
    mBackDCBitmap = nullptr;
    if (mBackBuffer != nullptr) DeleteObject(mBackBuffer);
    mBackBuffer = InjectedFailure() ? nullptr : CreateCompatibleBitmap(paintDC, width, height);
    mBackWidth = width;
    mBackHeight = height;
  }
  // Without a buffer, or when the port is attached to something other than this paint's context or
  // the open draw's, such as a bitmap, drawing goes on in the attached context and EndPaint has
  // nothing to copy.
  if (mBackBuffer == nullptr || (mDC != paintDC && (drawing == nullptr || mDC != drawing))) return;

  // Everything until EndPaint goes into the back buffer, which keeps what the
  // previous paint left in it; the window shows none of it half drawn. Its
  // memory context is kept from paint to paint with the buffer selected into
  // it (making a context, and selecting a bitmap of the screen's kind, ask
  // the window system), its state saved for EndPaint to put back.
  if (mBackDC == nullptr) mBackDC = InjectedFailure() ? nullptr : CreateCompatibleDC(paintDC);
  HDC memDC = mBackDC;
  if (memDC == nullptr) return;  // draw straight to the window
  if (mBackDCBitmap == nullptr) mBackDCBitmap = SelectObject(memDC, mBackBuffer);
  // The context used so far gets its objects back before Initialize overwrites the record of them.
  // SaveDC comes before Initialize so that the saved state holds none of the port's settings.
  Restore();
  SaveDC(memDC);
  Initialize(memDC);
  // A non-null mPaintDC marks the back buffer as in use; EndPaint and ReleaseContexts both decide
  // by it.
  mPaintDC = paintDC;
  mSetAsideDC = drawing;
}

void XPort::EndPaint() {
  if (mPaintWindow == nullptr) throw LException(err_AssertFailed);
  if (mPaintDC != nullptr) {
    HDC memDC = mDC;
    HDC paintDC = mPaintDC;
    // Drawing may have moved the origin or set a clip. Both origins go back to zero so that the
    // copy runs pixel for pixel from corner to corner.
    SetWindowOrgEx(memDC, 0, 0, nullptr);
    SetWindowOrgEx(paintDC, 0, 0, nullptr);
    SelectClipRgn(paintDC, nullptr);
    // The paint's context shows only its update region.
    BitBlt(paintDC, 0, 0, mBackWidth, mBackHeight, memDC, 0, 0, SRCCOPY);
    // Restore first, so that the port's own objects are deselected and deleted; RestoreDC then
    // undoes the rest, such as the origin, the clip and the text alignment, for the next paint.
    Restore();
    RestoreDC(memDC, -1);
    mPaintDC = nullptr;
    HDC drawing = mSetAsideDC;
    mSetAsideDC = nullptr;
    // The draw that was open before the paint gets its context back, but through Initialize, so
    // its pen, font and pen location start afresh and must be set again by the caller.
    if (drawing != nullptr) {
      Initialize(drawing);
    } else if (mNesting > 1) {
      Initialize(paintDC);
    }
  }
  // With an outer draw still open the count stays above zero and its context remains attached for
  // EndDraw to release.
  if (--mNesting <= 0) {
    mNesting = 0;
    Restore();
  }
  ::EndPaint(mPaintWindow, &mPaint);
  std::memset(&mPaint, 0, sizeof mPaint);
  mPaintWindow = nullptr;
}

void XPort::BeginBitmap(HBITMAP bitmap) {
  // A bitmap attachment does not nest inside another one: the port must be detached.
  if (mDC != nullptr) throw LException(err_AssertFailed);
  HDC memDC = InjectedFailure() ? nullptr : CreateCompatibleDC(nullptr);
  if (memDC == nullptr) throw LException(err_NilPointer);
  ++mNesting;
  Initialize(memDC);
  mBitmapDC = true;
  // Must follow Initialize. The context's original bitmap goes into the slot that Restore selects
  // back, which releases the caller's bitmap before the context is deleted.
  mInitialObjects[kBitmap] = SelectObject(memDC, bitmap);
  mSavedPort = qd.thePort;
  MacSetPort(this);
}

void XPort::EndBitmap() {
  // GDI may batch drawing calls; flushing completes them before the caller reads the bitmap's
  // pixels directly.
  GdiFlush();
  --mNesting;
  if (mDC == nullptr || !mBitmapDC) {
    mNesting = std::max<int32_t>(mNesting, 0);
    throw LException(err_AssertFailed);
  }
  HDC memDC = mDC;
  Restore();
  DeleteDC(memDC);
  mBitmapDC = false;
  MacSetPort(mSavedPort);
  mSavedPort = nullptr;
}

void XPort::BeginUpdate(HWND window) {
  // BeginPaint has already validated the window, so asking it during a paint would give an empty
  // region.
  if (mPaint.hdc == nullptr) {
    ::GetUpdateRgn(window, mUpdateRgn, FALSE);
  } else {
    CombineRgn(mUpdateRgn, mPaintRgn, nullptr, RGN_COPY);
  }
  UpdateRgnToLogical();
}

void XPort::EndUpdate(HWND window) {
  RECT client{0, 0, 0, 0};
  GetClientRect(window, &client);
  SetRectRgn(mUpdateRgn, client.left, client.top, client.right, client.bottom);
  UpdateRgnToLogical();
}

// Moves the region from client to logical coordinates by adding the origin: with an origin of h =
// 10, client column 0 becomes logical column 10.
void XPort::UpdateRgnToLogical() {
  Point origin = GetOrigin();
  OffsetRgn(mUpdateRgn, origin.h, origin.v);
}

HRGN XPort::SwapUpdateRgn(HRGN region) {
  HRGN old = mUpdateRgn;
  mUpdateRgn = region;
  return old;
}

// ---------------------------------------------------------------------------
// Colours and pen

namespace {
HDC RequireDC(HDC dc) {
  if (dc == nullptr) throw LException(err_NilPointer);
  return dc;
}
}  // namespace

// The foreground colour is kept in two places: the text colour serves text and filled shapes, the
// pen colour serves lines and frames. A change of pen colour rebuilds the pen, which also drops a
// brush set by PenPat.
void XPort::RGBForeColor(const RGBColor* color) {
  RequireDC(mDC);
  COLORREF c = RGBColorToColorRef(*color);
  SetTextColor(mDC, c);
  if (c != mPen.lopnColor) {
    mPen.lopnColor = c;
    ChangePen();
  }
}

void XPort::RGBBackColor(const RGBColor* color) {
  SetBkColor(RequireDC(mDC), RGBColorToColorRef(*color));
}

void XPort::GetForeColor(RGBColor* color) const { *color = ColorRefToRGBColor(mPen.lopnColor); }

void XPort::GetBackColor(RGBColor* color) const {
  *color = ColorRefToRGBColor(GetBkColor(RequireDC(mDC)));
}

// Goes back to the context's initial object of this kind before deleting the port's own, and does
// nothing when the port has none.
void XPort::DropOwn(ObjectKind kind) {
  if (mOwnObjects[kind] == nullptr) return;
  SelectObject(mDC, mInitialObjects[kind]);
  DeleteObject(mOwnObjects[kind]);
  mOwnObjects[kind] = nullptr;
}

// Takes ownership of the object. The slot must be empty, since an object still in it would be
// overwritten without being deleted; callers run DropOwn first.
void XPort::SelectOwn(ObjectKind kind, HGDIOBJ object) {
  SelectObject(mDC, object);
  mOwnObjects[kind] = object;
}

void XPort::DropPatternBrush() {
  // The brush goes before the bitmap it was made from.
  DropOwn(kBrush);
  if (mPatternBitmap != nullptr) DeleteObject(mPatternBitmap);
  mPatternBitmap = nullptr;
}

// Builds a GDI pen from mPen and makes it the port's own. The wanted values are copied because
// mPen is then read back from GDI, so that it describes the pen really in use.
void XPort::ChangePen() {
  RequireDC(mDC);
  DropPatternBrush();
  DropOwn(kPen);
  LOGPEN wanted = mPen;
  HPEN pen = InjectedFailure() ? nullptr : CreatePenIndirect(&wanted);
  if (pen != nullptr) {
    SelectOwn(kPen, pen);
    GetObjectA(pen, sizeof mPen, &mPen);
    // GDI keeps no pen height; the frames of regions use it.
    mPen.lopnWidth.y = wanted.lopnWidth.y;
  } else {
    // DropOwn left the initial pen selected, so mPen is made to describe that one.
    GetObjectA(mInitialObjects[kPen], sizeof mPen, &mPen);
  }
}

void XPort::GetPenState(LOGPEN* pen) const { *pen = mPen; }

void XPort::SetPenState(const LOGPEN* pen) {
  // An unchanged pen returns early, which spares making a GDI object and keeps a pattern brush in
  // place.
  if (pen->lopnStyle == mPen.lopnStyle && pen->lopnWidth.x == mPen.lopnWidth.x &&
      pen->lopnWidth.y == mPen.lopnWidth.y && pen->lopnColor == mPen.lopnColor) {
    return;
  }
  mPen = *pen;
  ChangePen();
}

void XPort::PenSize(int16_t h, int16_t v) {
  if (h == mPen.lopnWidth.x && v == mPen.lopnWidth.y) return;
  mPen.lopnWidth.x = h;
  mPen.lopnWidth.y = v;
  ChangePen();
}

void XPort::PenPat(const Pattern* pattern) {
  // The null pen has to come first, because ChangePen drops any pattern brush. Lines and frames
  // leave no mark until a visible pen is set again through PenNormal or SetPenState.
  mPen.lopnStyle = PS_NULL;
  ChangePen();
  HBITMAP bitmap = MakePatternBitmap(*pattern);
  if (bitmap == nullptr) return;
  HBRUSH brush = CreatePatternBrush(bitmap);
  if (brush == nullptr) {
    DeleteObject(bitmap);
    return;
  }
  mPatternBitmap = bitmap;
  SelectOwn(kBrush, brush);
}

void XPort::PenNormal() {
  if (mPen.lopnStyle == PS_SOLID && mPen.lopnWidth.x == 0 && mPen.lopnWidth.y == 0 &&
      mPen.lopnColor == 0) {
    return;
  }
  // This resets the pen only; the text colour, which fills and text use, stays as it was.
  mPen = LOGPEN{PS_SOLID, {0, 0}, 0};
  ChangePen();
}

// ---------------------------------------------------------------------------
// Shapes and lines

void XPort::FillWithColor(const Rect* r, COLORREF color) {
  // FillRect leaves out the right and bottom edges, so a rectangle from 0 to 10 covers pixels 0 to
  // 9.
  RequireDC(mDC);
  HBRUSH brush = CreateSolidBrush(color);
  if (brush == nullptr) return;
  StGdiObjDeleter deleter(brush);
  RECT rc = ToRECT(*r);
  FillRect(mDC, &rc, brush);
}

void XPort::PaintRect(const Rect* r) { FillWithColor(r, GetTextColor(RequireDC(mDC))); }

void XPort::EraseRect(const Rect* r) { FillWithColor(r, GetBkColor(RequireDC(mDC))); }

void XPort::MacFrameRect(const Rect* r) {
  // The null brush leaves the interior untouched; only the outline is drawn, with the current pen.
  StNullBrushSetter noFill(RequireDC(mDC));
  Rectangle(mDC, r->left, r->top, r->right, r->bottom);
}

void XPort::MacFillRect(const Rect* r, const Pattern* pattern) {
  RequireDC(mDC);
  HBITMAP bitmap = MakePatternBitmap(*pattern);
  if (bitmap == nullptr) return;
  StGdiObjDeleter bitmapDeleter(bitmap);
  HBRUSH brush = CreatePatternBrush(bitmap);
  if (brush == nullptr) return;
  // Declared after the bitmap's guard, so at scope exit the brush is deleted before its bitmap.
  StGdiObjDeleter brushDeleter(brush);
  RECT rc = ToRECT(*r);
  FillRect(mDC, &rc, brush);
}

void XPort::MacInvertRect(const Rect* r) {
  RECT rc = ToRECT(*r);
  InvertRect(RequireDC(mDC), &rc);
}

void XPort::RoundRectWith(const Rect* r, int16_t ovalWidth, int16_t ovalHeight, COLORREF color) {
  StNullPenSetter noOutline(mDC);
  // This guard both selects the brush and, being asked to, deletes it once the previous brush is
  // back.
  StGdiObjSetter fill(mDC, CreateSolidBrush(color), true);
  RoundRect(mDC, r->left, r->top, r->right, r->bottom, ovalWidth, ovalHeight);
}

void XPort::PaintRoundRect(const Rect* r, int16_t ovalWidth, int16_t ovalHeight) {
  RoundRectWith(r, ovalWidth, ovalHeight, GetTextColor(RequireDC(mDC)));
}

void XPort::EraseRoundRect(const Rect* r, int16_t ovalWidth, int16_t ovalHeight) {
  RoundRectWith(r, ovalWidth, ovalHeight, GetBkColor(RequireDC(mDC)));
}

void XPort::FrameRoundRect(const Rect* r, int16_t ovalWidth, int16_t ovalHeight) {
  StNullBrushSetter noFill(RequireDC(mDC));
  RoundRect(mDC, r->left, r->top, r->right, r->bottom, ovalWidth, ovalHeight);
}

void XPort::MacFrameRgn(HRGN region) {
  RequireDC(mDC);
  // A frame in the pen's colour, as wide and as high as the pen; like every
  // other frame it leaves no mark while the pen is null.
  if (region == nullptr || mPen.lopnStyle == PS_NULL) return;
  HBRUSH brush = CreateSolidBrush(mPen.lopnColor);
  if (brush == nullptr) return;
  StGdiObjDeleter deleter(brush);
  // A pen size of 0 means one pixel here too. After PenSize(3, 2) the frame is 3 wide at the sides
  // and 2 high at top and bottom, whereas GDI lines use only the 3.
  FrameRgn(mDC, region, brush, std::max<LONG>(mPen.lopnWidth.x, 1),
           std::max<LONG>(mPen.lopnWidth.y, 1));
}

void XPort::MoveTo(int16_t h, int16_t v) {
  RequireDC(mDC);
  // Point holds v before h. mPenLoc must follow the context's current position, because Line works
  // out its end point from it.
  mPenLoc = Point{v, h};
  MoveToEx(mDC, h, v, nullptr);
}

void XPort::MacLineTo(int16_t h, int16_t v) {
  RequireDC(mDC);
  mPenLoc = Point{v, h};
  LineTo(mDC, h, v);
}

void XPort::Line(int16_t dh, int16_t dv) {
  RequireDC(mDC);
  // From h = 10, v = 20, Line(5, -3) draws to h = 15, v = 17.
  mPenLoc.h = int16_t(mPenLoc.h + dh);
  mPenLoc.v = int16_t(mPenLoc.v + dv);
  LineTo(mDC, mPenLoc.h, mPenLoc.v);
}

void XPort::PaintColorPixel(int16_t h, int16_t v, const RGBColor& color) {
  SetPixel(RequireDC(mDC), h, v, RGBColorToColorRef(color));
}

// ---------------------------------------------------------------------------
// Clipping and coordinates

void XPort::SetClip(HRGN region) {
  RequireDC(mDC);
  if (region == nullptr) {
    SelectClipRgn(mDC, nullptr);
    return;
  }
  // GDI takes clip regions in device units, so the caller's region is shifted, copied into the
  // context by SelectClipRgn and shifted back. With an origin of h = 10, logical columns 30 to 50
  // clip device columns 20 to 40.
  POINT d = DeviceOffset();
  OffsetRgn(region, d.x, d.y);
  SelectClipRgn(mDC, region);
  OffsetRgn(region, -d.x, -d.y);
}

bool XPort::GetClip(HRGN region) {
  RequireDC(mDC);
  if (region == nullptr) return false;
  StRegion clip;
  // GetClipRgn answers 1 only when there is a clip region; 0 means none and -1 an error, and both
  // count as none here.
  bool hasClip = GetClipRgn(mDC, clip) == 1;
  if (hasClip) {
    POINT d = DeviceOffset();
    OffsetRgn(clip, -d.x, -d.y);
    CombineRgn(region, clip, nullptr, RGN_COPY);
  }
  return hasClip;
}

void XPort::ClipRect(const Rect* r) {
  StRegion region(*r);
  SetClip(region);
}

void XPort::SetOrigin(int16_t h, int16_t v) {
  POINT old{0, 0};
  SetWindowOrgEx(RequireDC(mDC), h, v, &old);
  // Shifts the update region by the change in origin so that it still covers the same pixels:
  // moving h from 10 to 25 adds 15 to it.
  OffsetRgn(mUpdateRgn, h - old.x, v - old.y);
}

Point XPort::GetOrigin() const {
  POINT o{0, 0};
  if (mDC != nullptr) GetWindowOrgEx(mDC, &o);
  return Point{int16_t(o.y), int16_t(o.x)};
}

void XPort::LocalToGlobal(Point* pt) const {
  HWND window = Window();
  if (window == nullptr) return;
  POINT p{pt->h, pt->v};
  ClientToScreen(window, &p);
  *pt = Point{int16_t(p.y), int16_t(p.x)};
}

void XPort::GlobalToLocal(Point* pt) const {
  HWND window = Window();
  if (window == nullptr) return;
  POINT p{pt->h, pt->v};
  ScreenToClient(window, &p);
  *pt = Point{int16_t(p.y), int16_t(p.x)};
}

// ---------------------------------------------------------------------------
// Text

void XPort::TextOutPen(const char* text, int32_t count) {
  RequireDC(mDC);
  if (count <= 0) return;
  // Transparent mode keeps GDI from painting the background colour behind the characters.
  int oldMode = SetBkMode(mDC, TRANSPARENT);
  // The coordinates (0, 0) are ignored: with TA_UPDATECP the text starts at the current position
  // and leaves it at the end of the text, from where mPenLoc is refreshed.
  TextOutA(mDC, 0, 0, text, count);
  SetBkMode(mDC, oldMode);
  POINT cp{0, 0};
  GetCurrentPositionEx(mDC, &cp);
  mPenLoc = Point{int16_t(cp.y), int16_t(cp.x)};
}

void XPort::DrawString(const unsigned char* s) {
  // The first byte is the length and the characters follow it, so a string holds at most 255 of
  // them.
  TextOutPen(reinterpret_cast<const char*>(s + 1), s[0]);
}

void XPort::MacDrawText(const void* text, int16_t first, int16_t count) {
  TextOutPen(static_cast<const char*>(text) + first, count);
}

int16_t XPort::StringWidth(const unsigned char* s) { return TextWidth(s + 1, 0, s[0]); }

int16_t XPort::TextWidth(const void* text, int16_t first, int16_t count) {
  RequireDC(mDC);
  if (count <= 0) return 0;
  SIZE size{0, 0};
  GetTextExtentPoint32A(mDC, static_cast<const char*>(text) + first, count, &size);
  return int16_t(size.cx);
}

void XPort::PrefixWidths(const char* text, int32_t count, int32_t* widths) {
  RequireDC(mDC);
  if (count <= 0) return;
  SIZE size{0, 0};
  static_assert(sizeof(INT) == sizeof(int32_t), "widths are 32-bit");
  // Without a fit count the maximum extent is ignored and every width is given.
  if (!GetTextExtentExPointA(mDC, text, count, 0, nullptr, reinterpret_cast<INT*>(widths),
                             &size)) {
    // Measure prefix by prefix instead.
    for (int32_t i = 0; i < count; ++i) {
      GetTextExtentPoint32A(mDC, text, i + 1, &size);
      widths[i] = size.cx;
    }
  }
}

void XPort::GetFontInfo(FontInfo* info) {
  if (info == nullptr) return;
  TEXTMETRICA tm;
  // If the metrics cannot be read, the answer is all zeros rather than leftover memory.
  std::memset(&tm, 0, sizeof tm);
  GetTextMetricsA(RequireDC(mDC), &tm);
  info->ascent = int16_t(tm.tmAscent);
  info->descent = int16_t(tm.tmDescent);
  info->widMax = int16_t(tm.tmMaxCharWidth);
  info->leading = int16_t(tm.tmExternalLeading);
}

void XPort::TextFace(int16_t style) {
  if (style & 0x78) throw LException(err_AssertFailed);  // outline, shadow, condense, extend
  LONG weight = (style & 0x01) ? FW_BOLD : FW_NORMAL;
  BYTE italic = (style & 0x02) ? 1 : 0;
  BYTE underline = (style & 0x04) ? 1 : 0;
  // Italic and underline are compared as yes or no, since any nonzero byte means set. A style of
  // 0x03 asks for bold italic without underline.
  if (mFont.lfWeight == weight && (mFont.lfItalic != 0) == (italic != 0) &&
      (mFont.lfUnderline != 0) == (underline != 0)) {
    return;
  }
  LOGFONTA font = mFont;
  font.lfWeight = weight;
  font.lfItalic = italic;
  font.lfUnderline = underline;
  SetLogFont(font);
}

void XPort::TextSize(int16_t size) {
  // Size 0 stands for 9, so after this call mTextSize is nonzero, which DescribeFont takes as a
  // size having been set.
  mTextSize = size == 0 ? 9 : size;
  const LOGFONTA font = DescribeFont();
  if (mFont.lfHeight == font.lfHeight && mFont.lfWidth == font.lfWidth) return;
  SetLogFont(font);
}

void XPort::TextFont(int16_t number) {
  // Unknown numbers are turned into 0 before the comparison, so going from one unknown number to
  // another does not rebuild the font.
  if (FindStandInFont(number) == nullptr) number = 0;
  if (number == mFontNumber) return;
  mFontNumber = number;
  SetLogFont(DescribeFont());
}

LOGFONTA XPort::DescribeFont() const {
  LOGFONTA font;
  if (const StandInFont* standIn = FindStandInFont(mFontNumber)) {
    font = mFont;
    std::memset(font.lfFaceName, 0, sizeof font.lfFaceName);
    // The name was zeroed and one byte is held back, so it stays terminated even when cut short.
    std::strncpy(font.lfFaceName, standIn->face, sizeof font.lfFaceName - 1);
    font.lfCharSet = ANSI_CHARSET;
    font.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
    // A negative height asks GDI for an em height rather than a cell height. Size 12 gives -14,
    // and an unset size counts as 9 and gives -11; width 0 keeps the face's own widths.
    font.lfHeight = -LONG((mTextSize == 0 ? 9 : mTextSize) + kStandInEmExtra);
    font.lfWidth = 0;
  } else {
    GetObjectA(GetStockObject(ANSI_VAR_FONT), sizeof font, &font);
    if (mTextSize != 0) {
      font.lfHeight = mTextSize;
      // Integer division: size 12 gives a height of 12 and a width of 48 / 5 = 9.
      font.lfWidth = LONG(mTextSize) * 4 / 5;
    }
  }
  font.lfWeight = mFont.lfWeight;
  font.lfItalic = mFont.lfItalic;
  font.lfUnderline = mFont.lfUnderline;
  return font;
}

const StandInFont* FindStandInFont(int16_t number) {
  for (const StandInFont& font : kStandInFonts) {
    if (font.number == number) return &font;
  }
  return nullptr;
}

void XPort::SetLogFont(const LOGFONTA& font) {
  RequireDC(mDC);
  // The context's initial font is selected and described in mFont before the new one is made, so
  // the two agree if creation fails.
  if (mOwnObjects[kFont] != nullptr) DropOwn(kFont);
  else SelectObject(mDC, mInitialObjects[kFont]);
  GetObjectA(mInitialObjects[kFont], sizeof mFont, &mFont);
  // Cleared so that a nonzero code afterwards can only come from this attempt; it makes the call
  // throw, while a failure without a code keeps the initial font.
  SetLastError(0);
  HFONT made = InjectedFailure() ? nullptr : CreateFontIndirectA(&font);
  if (made == nullptr) {
    if (GetLastError() != 0) throw LException(err_AssertFailed);
    return;  // the context's own font stays
  }
  GetObjectA(made, sizeof mFont, &mFont);
  SelectOwn(kFont, made);
}

// ---------------------------------------------------------------------------
// Invalidation and scrolling

void XPort::InvalRect(const Rect* r) {
  HWND window = Window();
  if (window == nullptr) return;
  Point o = GetOrigin();
  // Windows wants client coordinates, so the origin is taken off: with an origin of h = 10,
  // logical column 30 is client column 20. FALSE leaves the background unerased.
  RECT rc{r->left - o.h, r->top - o.v, r->right - o.h, r->bottom - o.v};
  InvalidateRect(window, &rc, FALSE);
}

void XPort::ValidRect(const Rect* r) {
  HWND window = Window();
  if (window == nullptr) return;
  Point o = GetOrigin();
  RECT rc{r->left - o.h, r->top - o.v, r->right - o.h, r->bottom - o.v};
  ValidateRect(window, &rc);
}

void XPort::InvalRgn(HRGN region) {
  HWND window = Window();
  if (window == nullptr || region == nullptr) return;
  Point o = GetOrigin();
  OffsetRgn(region, -o.h, -o.v);
  InvalidateRgn(window, region, FALSE);
  // The region is the caller's, so it is moved back after its temporary shift.
  OffsetRgn(region, o.h, o.v);
}

void XPort::ValidRgn(HRGN region) {
  HWND window = Window();
  if (window == nullptr || region == nullptr) return;
  Point o = GetOrigin();
  OffsetRgn(region, -o.h, -o.v);
  ValidateRgn(window, region);
  OffsetRgn(region, o.h, o.v);
}

void XPort::ScrollRect(const Rect* r, int16_t dh, int16_t dv, HRGN update) {
  RequireDC(mDC);
  POINT d = DeviceOffset();
  RECT rc{r->left + d.x, r->top + d.y, r->right + d.x, r->bottom + d.y};
  SetLastError(0);
  // The same rectangle is passed as scroll area and clip, so no pixel outside it changes. The
  // flags are 0, so the uncovered area is not invalidated; it is only reported in update, and the
  // caller has to see to its redrawing.
  if (ScrollWindowEx(Window(), dh, dv, &rc, &rc, update, nullptr, 0) == ERROR) {
    PostAPIErrorMessage(GetLastError(), "XPort", kLineScroll);
    return;
  }
  // The uncovered area comes back in client coordinates and is turned into logical ones. After a
  // failure this step is not reached.
  if (update != nullptr) OffsetRgn(update, -d.x, -d.y);
}

// ---------------------------------------------------------------------------
// The current port and the procedural calls

void MacSetPort(XPort* port) { qd.thePort = port; }

// Gives null when no port is current, where WinGetPort throws, so callers can save the current
// port and set it again later.
void GetPort(XPort** port) { *port = qd.thePort; }

XPort* WinGetPort() { return ThrowIfNil(qd.thePort); }

// Being current does not attach a port to a context: a drawing call on a detached port still
// throws, from RequireDC.
void RGBForeColor(const RGBColor* color) { WinGetPort()->RGBForeColor(color); }
void RGBBackColor(const RGBColor* color) { WinGetPort()->RGBBackColor(color); }
void GetForeColor(RGBColor* color) { WinGetPort()->GetForeColor(color); }
void GetBackColor(RGBColor* color) { WinGetPort()->GetBackColor(color); }
void PaintRect(const Rect* r) { WinGetPort()->PaintRect(r); }
void EraseRect(const Rect* r) { WinGetPort()->EraseRect(r); }
void MacFrameRect(const Rect* r) { WinGetPort()->MacFrameRect(r); }
void MacFillRect(const Rect* r, const Pattern* pattern) { WinGetPort()->MacFillRect(r, pattern); }
void MacInvertRect(const Rect* r) { WinGetPort()->MacInvertRect(r); }
void PaintRoundRect(const Rect* r, int16_t ovalWidth, int16_t ovalHeight) {
  WinGetPort()->PaintRoundRect(r, ovalWidth, ovalHeight);
}
void EraseRoundRect(const Rect* r, int16_t ovalWidth, int16_t ovalHeight) {
  WinGetPort()->EraseRoundRect(r, ovalWidth, ovalHeight);
}
void FrameRoundRect(const Rect* r, int16_t ovalWidth, int16_t ovalHeight) {
  WinGetPort()->FrameRoundRect(r, ovalWidth, ovalHeight);
}
void MacFrameRgn(HRGN region) { WinGetPort()->MacFrameRgn(region); }
void GetPenState(LOGPEN* pen) { WinGetPort()->GetPenState(pen); }
void SetPenState(const LOGPEN* pen) { WinGetPort()->SetPenState(pen); }
void PenSize(int16_t h, int16_t v) { WinGetPort()->PenSize(h, v); }
// The member has an empty body, so the mode has no effect; the call still throws when no port is
// current. TextMode behaves the same way.
void PenMode(int16_t mode) { WinGetPort()->PenMode(mode); }
void PenPat(const Pattern* pattern) { WinGetPort()->PenPat(pattern); }
void PenNormal() { WinGetPort()->PenNormal(); }
void MoveTo(int16_t h, int16_t v) { WinGetPort()->MoveTo(h, v); }
void MacLineTo(int16_t h, int16_t v) { WinGetPort()->MacLineTo(h, v); }
void Line(int16_t dh, int16_t dv) { WinGetPort()->Line(dh, dv); }
void SetClip(HRGN region) { WinGetPort()->SetClip(region); }
bool GetClip(HRGN region) { return WinGetPort()->GetClip(region); }
void ClipRect(const Rect* r) { WinGetPort()->ClipRect(r); }
void SetOrigin(int16_t h, int16_t v) { WinGetPort()->SetOrigin(h, v); }
int16_t StringWidth(const unsigned char* s) { return WinGetPort()->StringWidth(s); }
int16_t TextWidth(const void* text, int16_t first, int16_t count) {
  return WinGetPort()->TextWidth(text, first, count);
}
void DrawString(const unsigned char* s) { WinGetPort()->DrawString(s); }
void GetFontInfo(FontInfo* info) { WinGetPort()->GetFontInfo(info); }
void MacDrawText(const void* text, int16_t first, int16_t count) {
  WinGetPort()->MacDrawText(text, first, count);
}
void TextFont(int16_t font) { WinGetPort()->TextFont(font); }
void TextFace(int16_t style) { WinGetPort()->TextFace(style); }
void TextMode(int16_t mode) { WinGetPort()->TextMode(mode); }
void TextSize(int16_t size) { WinGetPort()->TextSize(size); }
void BeginUpdate(HWND window) { WinGetPort()->BeginUpdate(window); }
void EndUpdate(HWND window) { WinGetPort()->EndUpdate(window); }
void InvalRect(const Rect* r) { WinGetPort()->InvalRect(r); }
void ValidRect(const Rect* r) { WinGetPort()->ValidRect(r); }
void InvalRgn(HRGN region) { WinGetPort()->InvalRgn(region); }
void ValidRgn(HRGN region) { WinGetPort()->ValidRgn(region); }
void ScrollRect(const Rect* r, int16_t dh, int16_t dv, HRGN update) {
  WinGetPort()->ScrollRect(r, dh, dv, update);
}
