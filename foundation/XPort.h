// The drawing port: Mac-style drawing calls (colours, pen, rectangles, lines,
// text, clipping, invalidation) translated into GDI on one device context at a
// time, with double-buffered window painting. The procedural calls below the
// class address the current port.
#pragma once

#include <cstdint>

#include "MacTypes.h"
#include "XGWorld.h"

struct Pattern {
  uint8_t pat[8];
};

struct FontInfo {
  int16_t ascent;
  int16_t descent;
  int16_t widMax;
  int16_t leading;
};

struct Cursor {
  uint16_t data[16];
  uint16_t mask[16];
  Point hotSpot;
};

class XPort;

// The Mac font families that the program's text traits name, numbered as the
// Mac numbers them, and the Windows faces that stand in for them. The
// system font (0) and any other number draw in the system's variable-width
// font, sized as a Mac port sizes it: a height of the size in pixels and a
// width of four fifths of it. A stand-in face is drawn at its own widths,
// its em the size plus kStandInEmExtra pixels: a Mac font's ascent is its
// size (a point is a pixel on its screen), and a Windows face needs that
// much more em for capitals as tall. The stand-ins are the system's bitmap
// faces, whose widths are the widths they draw at every size they have
// (the outline faces of some systems draw small bold text wider than they
// measure it); a size between two of theirs takes the smaller.
struct StandInFont {
  int16_t number;
  const char* macName;
  const char* face;
};
constexpr StandInFont kStandInFonts[] = {{3, "Geneva", "MS Sans Serif"}, {4, "Monaco", "Courier"}};
constexpr int16_t kStandInEmExtra = 2;
// The stand-in of the number; null for the system font and unknown numbers.
const StandInFont* FindStandInFont(int16_t number);

// The drawing globals record. Only the current port is ever set; the pattern
// slots stay all zero.
struct QDGlobals {
  char privates[76];
  int32_t randSeed;
  BitMap screenBits;
  Cursor arrow;
  Pattern dkGray;
  Pattern ltGray;
  Pattern gray;
  Pattern black;
  Pattern white;
  XPort* thePort;
};

extern QDGlobals qd;

// Colour conversion: the high byte of each component, and back by repeating
// each byte (0xAB becomes 0xABAB).
COLORREF RGBColorToColorRef(const RGBColor& c);
RGBColor ColorRefToRGBColor(COLORREF c);

class XPort {
 public:
  enum ObjectKind { kBitmap = 0, kPen, kBrush, kFont, kObjectKinds };

  XPort();
  ~XPort();
  XPort(const XPort&) = delete;
  XPort& operator=(const XPort&) = delete;

  // Attaching to a device context and detaching from it.
  void Initialize(HDC dc);
  void Restore();

  void BeginDraw(HWND window);
  void EndDraw();
  // A paint draws into a back buffer (also when the port is drawing on the
  // window already: that context waits until EndPaint), which EndPaint
  // copies to the window, where only the paint's update region shows it.
  void BeginPaint(HWND window);
  void EndPaint();
  void BeginBitmap(HBITMAP bitmap);
  void EndBitmap();
  // The update region: the window's pending one, or inside a paint the
  // region that paint draws (the update region it took over); EndUpdate sets
  // it to the whole client area.
  void BeginUpdate(HWND window);
  void EndUpdate(HWND window);

  void RGBForeColor(const RGBColor* color);
  void RGBBackColor(const RGBColor* color);
  void GetForeColor(RGBColor* color) const;
  void GetBackColor(RGBColor* color) const;

  void PaintRect(const Rect* r);
  void EraseRect(const Rect* r);
  void MacFrameRect(const Rect* r);
  void MacFillRect(const Rect* r, const Pattern* pattern);
  void MacInvertRect(const Rect* r);
  void PaintRoundRect(const Rect* r, int16_t ovalWidth, int16_t ovalHeight);
  void EraseRoundRect(const Rect* r, int16_t ovalWidth, int16_t ovalHeight);
  void FrameRoundRect(const Rect* r, int16_t ovalWidth, int16_t ovalHeight);
  void MacFrameRgn(HRGN region);

  void GetPenState(LOGPEN* pen) const;
  void SetPenState(const LOGPEN* pen);
  void PenSize(int16_t h, int16_t v);
  void PenMode(int16_t) {}
  void PenPat(const Pattern* pattern);
  void PenNormal();
  void MoveTo(int16_t h, int16_t v);
  void MacLineTo(int16_t h, int16_t v);
  void Line(int16_t dh, int16_t dv);
  void PaintColorPixel(int16_t h, int16_t v, const RGBColor& color);

  // A null region removes the clip region.
  void SetClip(HRGN region);
  // Answers false when the context has no clip region; the given region is
  // then left as it was.
  bool GetClip(HRGN region);
  void ClipRect(const Rect* r);
  void SetOrigin(int16_t h, int16_t v);
  // The logical origin; (0, 0) while detached.
  Point GetOrigin() const;
  void LocalToGlobal(Point* pt) const;
  void GlobalToLocal(Point* pt) const;

  void DrawString(const unsigned char* s);
  void MacDrawText(const void* text, int16_t first, int16_t count);
  int16_t StringWidth(const unsigned char* s);
  int16_t TextWidth(const void* text, int16_t first, int16_t count);
  // widths[i] = the width of the first i + 1 characters, for i < count.
  void PrefixWidths(const char* text, int32_t count, int32_t* widths);
  void GetFontInfo(FontInfo* info);
  // 0, or a number of kStandInFonts; any other number is the system font.
  void TextFont(int16_t font);
  void TextFace(int16_t style);
  void TextMode(int16_t) {}
  void TextSize(int16_t size);

  void InvalRect(const Rect* r);
  void ValidRect(const Rect* r);
  void InvalRgn(HRGN region);
  void ValidRgn(HRGN region);
  void ScrollRect(const Rect* r, int16_t dh, int16_t dv, HRGN update);

  HDC GetDeviceContext() const { return mDC; }
  HRGN GetUpdateRgn() const { return mUpdateRgn; }
  // Installs another update region and answers the one it replaces; the
  // caller owns the answer.
  HRGN SwapUpdateRgn(HRGN region);
  HBITMAP GetBackBuffer() const { return mBackBuffer; }
  int32_t GetNesting() const { return mNesting; }
  const LOGFONTA& GetLogFont() const { return mFont; }

 private:
  void ChangePen();
  void DropPatternBrush();
  void SetLogFont(const LOGFONTA& font);
  // The description of the current font number at the current size, with
  // the current font's weight, italic and underline.
  LOGFONTA DescribeFont() const;
  void SelectOwn(ObjectKind kind, HGDIOBJ object);
  void DropOwn(ObjectKind kind);
  void FillWithColor(const Rect* r, COLORREF color);
  void RoundRectWith(const Rect* r, int16_t ovalWidth, int16_t ovalHeight, COLORREF color);
  HWND Window() const;
  POINT DeviceOffset() const;
  void ReleaseContexts();
  void UpdateRgnToLogical();
  void TextOutPen(const char* text, int32_t count);

  HDC mDC;
  PAINTSTRUCT mPaint;
  LOGPEN mPen;
  LOGFONTA mFont;
  int16_t mFontNumber;  // 0 or a stand-in's number
  int16_t mTextSize;    // the size last set, 0 until one is (the stock font's)
  LOGBRUSH mInitialBrush;
  Point mPenLoc;
  HBITMAP mPatternBitmap;
  COLORREF mInitialTextColor;
  COLORREF mInitialBackColor;
  XPort* mSavedPort;
  int32_t mBackWidth;
  int32_t mBackHeight;
  HBITMAP mBackBuffer;
  HDC mBackDC;          // the memory context of the back buffer, kept
  HGDIOBJ mBackDCBitmap;  // the context's own bitmap while the back buffer is selected into it
  HGDIOBJ mInitialObjects[kObjectKinds];
  HGDIOBJ mOwnObjects[kObjectKinds];
  int32_t mNesting;
  HRGN mUpdateRgn;
  HRGN mPaintRgn;  // what the open paint draws, in client coordinates

  // What each kind of attachment has to give back when it ends.
  HWND mPaintWindow;   // window of the open paint
  HDC mPaintDC;        // the paint's context while the back buffer is in use
  HDC mSetAsideDC;     // BeginDraw's context, set aside while a paint uses the back buffer
  HWND mDrawWindow;    // window whose context BeginDraw took
  bool mBitmapDC;      // the attached context is BeginBitmap's own
};

// Scope guards for GDI objects selected for one drawing call.
class StGdiObjDeleter {
 public:
  explicit StGdiObjDeleter(HGDIOBJ object) : mObject(object) {}
  ~StGdiObjDeleter() {
    if (mObject != nullptr) DeleteObject(mObject);
  }
  StGdiObjDeleter(const StGdiObjDeleter&) = delete;
  StGdiObjDeleter& operator=(const StGdiObjDeleter&) = delete;

 private:
  HGDIOBJ mObject;
};

class StGdiObjSetter {
 public:
  // Selects the object; at scope exit selects the previous one back and, when
  // asked, deletes the object it replaced.
  StGdiObjSetter(HDC dc, HGDIOBJ object, bool deleteObject);
  ~StGdiObjSetter();
  StGdiObjSetter(const StGdiObjSetter&) = delete;
  StGdiObjSetter& operator=(const StGdiObjSetter&) = delete;

 private:
  HDC mDC;
  HGDIOBJ mPrevious;
  bool mDelete;
};

class StNullBrushSetter : public StGdiObjSetter {
 public:
  explicit StNullBrushSetter(HDC dc) : StGdiObjSetter(dc, GetStockObject(NULL_BRUSH), false) {}
};

class StNullPenSetter : public StGdiObjSetter {
 public:
  explicit StNullPenSetter(HDC dc) : StGdiObjSetter(dc, GetStockObject(NULL_PEN), false) {}
};

// The current port.
void MacSetPort(XPort* port);
void GetPort(XPort** port);
// The current port; throws 'nilP' when there is none.
XPort* WinGetPort();

// Each forwards to the current port (throwing 'nilP' when there is none).
void RGBForeColor(const RGBColor* color);
void RGBBackColor(const RGBColor* color);
void GetForeColor(RGBColor* color);
void GetBackColor(RGBColor* color);
void PaintRect(const Rect* r);
void EraseRect(const Rect* r);
void MacFrameRect(const Rect* r);
void MacFillRect(const Rect* r, const Pattern* pattern);
void MacInvertRect(const Rect* r);
void PaintRoundRect(const Rect* r, int16_t ovalWidth, int16_t ovalHeight);
void EraseRoundRect(const Rect* r, int16_t ovalWidth, int16_t ovalHeight);
void FrameRoundRect(const Rect* r, int16_t ovalWidth, int16_t ovalHeight);
void MacFrameRgn(HRGN region);
void GetPenState(LOGPEN* pen);
void SetPenState(const LOGPEN* pen);
void PenSize(int16_t h, int16_t v);
void PenMode(int16_t mode);
void PenPat(const Pattern* pattern);
void PenNormal();
void MoveTo(int16_t h, int16_t v);
void MacLineTo(int16_t h, int16_t v);
void Line(int16_t dh, int16_t dv);
void SetClip(HRGN region);
bool GetClip(HRGN region);
void ClipRect(const Rect* r);
void SetOrigin(int16_t h, int16_t v);
int16_t StringWidth(const unsigned char* s);
int16_t TextWidth(const void* text, int16_t first, int16_t count);
void DrawString(const unsigned char* s);
void GetFontInfo(FontInfo* info);
void MacDrawText(const void* text, int16_t first, int16_t count);
void TextFont(int16_t font);
void TextFace(int16_t style);
void TextMode(int16_t mode);
void TextSize(int16_t size);
void BeginUpdate(HWND window);
void EndUpdate(HWND window);
void InvalRect(const Rect* r);
void ValidRect(const Rect* r);
void InvalRgn(HRGN region);
void ValidRgn(HRGN region);
void ScrollRect(const Rect* r, int16_t dh, int16_t dv, HRGN update);
