// Pictures (Win32 bitmap resources) and icons (Win32 icon resources) of the
// resource module, loaded under their Mac ids and drawn on the current port.
#pragma once

#include <cstdint>

#include "MacTypes.h"

typedef HBITMAP PicHandle;

// Loads the bitmap resource; null when there is none. Counts the loads.
HBITMAP GetPicture(int16_t id);
// Deletes a loaded picture; throws 'asrt' (deleting nothing) when more
// pictures are killed than were loaded.
void KillPicture(HBITMAP picture);
// Pictures loaded and not yet killed.
int32_t LoadedPictureCount();
// (0, 0, height, width); -50 for a null picture (the rectangle is unchanged).
OSErr GetPictureRect(HBITMAP picture, Rect* r);
// Stretches the whole picture onto the rectangle of the current port.
void DrawPicture(HBITMAP picture, const Rect* destination);

// Holds one picture for its scope; null when it could not be loaded.
class StResPicture {
 public:
  explicit StResPicture(int16_t id);
  ~StResPicture();
  StResPicture(const StResPicture&) = delete;
  StResPicture& operator=(const StResPicture&) = delete;
  HBITMAP Get() const { return mPicture; }
  operator HBITMAP() const { return mPicture; }

 private:
  HBITMAP mPicture;
};

// Loads the icon (the selector is not used): 0, or the system's error with a
// null icon.
OSErr GetIconSuite(HICON* icon, int16_t id, int32_t selector);
// The icon, else the one named "kXXXIcon", else null.
HICON GetCIcon(int16_t id);
// Draws the icon in its own size at the rectangle's top left corner.
void PlotCIcon(const Rect* r, HICON icon);
void DisposeCIcon(HICON icon);
// (0, 0, system icon height, system icon width); always available.
bool GetCIconRect(HICON icon, Rect* r);
bool GetIconSuiteRect(HICON icon, Rect* r);
// Where an icon of the system icon size goes in the rectangle: the two low
// bits of the alignment place it vertically (1 centre, 3 bottom, else top),
// the next two horizontally (1 centre, 3 right, else left); higher bits are
// not used.
Rect IconSuitePlace(const Rect* r, int16_t alignment);
// Draws the icon at that place (the transform is not used).
void PlotIconSuite(const Rect* r, int16_t alignment, int16_t transform, HICON icon);
// The region and the hit test of the icon at that place.
OSErr IconSuiteToRgn(HRGN region, const Rect* r, int16_t alignment, HICON icon);
bool PtInIconSuite(Point pt, const Rect* r, int16_t alignment, HICON icon);
