#include "CCannedEffect.h"

#include <cstring>
#include <utility>

#include "Alerts.h"
#include "FileData.h"
#include "LException.h"
#include "MemoryMgr.h"
#include "PixWorld.h"
#include "PreparedEffectHeader.h"
#include "SettingsStream.h"
#include "UMemoryMgr.h"

Str255& CCannedEffect::mLastEffectDescription = PreparedEffectHeader::sDescription;
int32_t& CCannedEffect::mLastEffectDurration = PreparedEffectHeader::sDuration;
int32_t& CCannedEffect::mLastNumberOfSmallFrames = PreparedEffectHeader::sThumbnailCount;

namespace {

// Reads the rows of a thumbnail, the top row first, into the world's memory
// order (0xAARRGGBB in the file, blue, green, red, alpha in memory).
bool ReadThumbnailRows(Stream& stream, const PixWorld& world, int16_t width, int16_t height) {
  const int32_t rowBytes = 4 * int32_t(width);
  for (int16_t v = 0; v < height; ++v) {
    uint8_t* row = reinterpret_cast<uint8_t*>(world.RowAddress(v));
    if (stream.Read(row, rowBytes) != noErr) return false;
    for (int32_t i = 0; i < rowBytes; i += 4) {
      std::swap(row[i], row[i + 3]);
      std::swap(row[i + 1], row[i + 2]);
    }
  }
  return true;
}

}  // namespace

CCannedEffect::CCannedEffect() : mDuration(0), mCurrentThumbnail(0), mThumbnailCount(0) {
  mName[0] = 0;
  mDescription[0] = 0;
}

CCannedEffect::CCannedEffect(FileDescriptor* file, EffectContext* context)
    : ContextDependent(context),
      mFile(*ThrowIfNil(file)),
      mDuration(0),
      mCurrentThumbnail(0),
      mThumbnailCount(0) {
  // A file found by the effects' folder walk that has no path is one whose
  // path could not be kept (its copy or the walk's was refused memory): the
  // effect cannot be had, for want of memory, not for a file that does not
  // open.
  if (!mFile.IsValid()) throw LException(memFullErr);
  mFile.GetName(mName);
  mDescription[0] = 0;
  ReadTheFile();
}

CCannedEffect::~CCannedEffect() { DeleteThumbnails(); }

void CCannedEffect::DeleteThumbnails() {
  PixWorld* world = nullptr;
  while (mThumbnails.RemoveLastItem(world)) delete world;
}

PixWorld* CCannedEffect::GetCurEffectSmallFrame() const {
  PixWorld* world = nullptr;
  return mThumbnails.FetchItemAt(mCurrentThumbnail, world) ? world : nullptr;
}

PixWorld* CCannedEffect::GetNextEffectSmallFrame() {
  if (mThumbnailCount <= 0) return nullptr;
  mCurrentThumbnail = mCurrentThumbnail % mThumbnailCount + 1;
  return GetCurEffectSmallFrame();
}

void CCannedEffect::ReadTheFile() {
  {
    FileData data(mFile, FileOpen::kReadType);
    if (data.GetFile() == FileOpen::kInvalidRefNum) {
      PostAlert(kCantOpenFileAlert);
      return;
    }
  }
  Handle content = nullptr;
  if (!LoadFile(GetEditorHost(), mFile, content)) return;
  StHandleDisposer disposer(content);
  StreamInHandle<BigEndian> stream(content);

  int16_t version = 0;
  uint32_t magic = 0;
  stream >> version >> magic;
  if (stream.GetError() != noErr) {
    // Cut inside its version or magic: damaged, as a file cut further on.
    PostAlert(kCantReadFileAlert);
    return;
  }
  if (magic != kFileType) {
    PostAlert(kCantOpenFileAlert);
    return;
  }
  int32_t count = 0;
  PreparedEffectHeader::ReadFields(stream, mDescription, mDuration, count);
  try {
    for (int32_t i = 0; i < count; ++i) {
      int16_t width = 0, height = 0;
      if (PreparedEffectHeader::ReadThumbnailSize(stream, width, height) < 0) break;
      PixWorld* world = new PixWorld(ShortRect{0, 0, height, width});
      try {
        if (4 * int32_t(width) > world->GetRowBytes()) throw LException(err_AssertFailed);
        if (!ReadThumbnailRows(stream, *world, width, height)) {
          delete world;
          break;
        }
        mThumbnails.AddItem(world);
      } catch (...) {
        delete world;
        throw;
      }
    }
  } catch (...) {
    DeleteThumbnails();
    throw;
  }
  // A damaged header keeps the thumbnails read whole before the damage.
  mThumbnailCount = int32_t(mThumbnails.GetCount());
  if (stream.GetError() != noErr) PostAlert(kCantReadFileAlert);
  mCurrentThumbnail = 1;
}

void CCannedEffect::ReadStaticHeader(Stream& stream) { PreparedEffectHeader::Skip(stream); }
