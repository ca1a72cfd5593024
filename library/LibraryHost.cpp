#include "LibraryHost.h"

#include <cstring>

#include "Alerts.h"
#include "MemoryMgr.h"

LibraryHost::LibraryHost() : mWriteHandle(nullptr) {
  // Nothing the tool renders asks for a pool.
  mPrefs.useWorkerPool = 0;
}

LibraryHost::~LibraryHost() {
  if (mWriteHandle != nullptr) DisposeHandle(mWriteHandle);
}

bool LibraryHost::SetFrameSize(int16_t width, int16_t height) {
  mPrefs.frameWidth = width;
  mPrefs.frameHeight = height;
  // A standard's frame moves at its editor's rate, as the export renders it;
  // any other (the thumbnails') at NTSC's, the preferences' own.
  mPrefs.frameRate = width == 720 && height == 576 ? kPALFrameRate : kNTSCFrameRate;
  mDestination.Size(ShortRect{0, 0, height, width});
  if (!mDestination.HasPixels()) return false;
  mDestination.Fill(mDestination.Box(), Pix32::Transparent);
  return true;
}

void LibraryHost::SetSources(const PixWorld& first, const PixWorld& second) {
  mSources[0] = first;
  mSources[1] = second;
}

void LibraryHost::GetSource(int16_t n, PixWorld& world) {
  if (n >= 0 && n < 2) world = mSources[n];
}

void LibraryHost::GetName(StringPtr name) {
  static const char kName[] = "Velko Travine Library";
  name[0] = uint8_t(sizeof kName - 1);
  std::memcpy(name + 1, kName, sizeof kName - 1);
}

void LibraryHost::LoadImage(int32_t, int16_t n, PixWorld& world) { GetSource(n, world); }

bool LibraryHost::ShowAlert(int16_t n) const {
  mAlerts.push_back(n);
  return true;
}

bool LibraryHost::ShowMemoryAlert() const {
  mAlerts.push_back(kMemoryAlert);
  return true;
}
