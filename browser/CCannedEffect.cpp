#include "CCannedEffect.h"

#include <cstring>
#include <utility>

#include "Alerts.h"
#include "FileData.h"
#include "LException.h"
#include "MemoryMgr.h"
#include "PixWorld.h"
#include "SettingsStream.h"
#include "UMemoryMgr.h"

Str255 CCannedEffect::mLastEffectDescription;
int32_t CCannedEffect::mLastEffectDurration = 0;
int32_t CCannedEffect::mLastNumberOfSmallFrames = 0;

namespace {

// Whether `bytes` more can be read: refused with eofErr when the stream
// knows it holds fewer, or when no stream could hold them.
bool FitsInStream(Stream& stream, int64_t bytes) {
  const int32_t left = stream.BytesLeft();
  if (bytes > INT32_MAX || (left != Stream::kUnknownLength && bytes > left)) {
    stream.SetError(eofErr);
    return false;
  }
  return true;
}

// The fields between the magic and the first thumbnail. Each is set as it is
// read; answers false at the first failure, the stream's error then set.
bool ReadHeaderFields(Stream& stream, StringPtr description, int32_t& duration, int32_t& count) {
  description[0] = 0;
  duration = 0;
  count = 0;
  uint8_t length = 0;
  stream >> length;
  if (stream.GetError() != noErr) return false;
  if (length > 0 && stream.Read(description + 1, length) != noErr) return false;
  description[0] = length;
  stream >> duration;
  int32_t n = 0;
  stream >> n;
  if (stream.GetError() != noErr) return false;
  if (n < 0) {
    stream.SetError(paramErr);
    return false;
  }
  // Every thumbnail takes at least its width and height.
  if (!FitsInStream(stream, int64_t(n) * 4)) return false;
  count = n;
  return true;
}

// A thumbnail's width and height; answers the bytes of its pixels, or -1
// (the stream's error then set) when they cannot be read or cannot follow.
int64_t ReadThumbnailSize(Stream& stream, int16_t& width, int16_t& height) {
  stream >> width >> height;
  if (stream.GetError() != noErr) return -1;
  if (width < 0 || height < 0) {
    stream.SetError(paramErr);
    return -1;
  }
  const int64_t bytes = 4 * int64_t(width) * height;
  return FitsInStream(stream, bytes) ? bytes : -1;
}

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
  if (magic != kFileType) {
    PostAlert(kCantOpenFileAlert);
    return;
  }
  int32_t count = 0;
  ReadHeaderFields(stream, mDescription, mDuration, count);
  try {
    for (int32_t i = 0; i < count; ++i) {
      int16_t width = 0, height = 0;
      if (ReadThumbnailSize(stream, width, height) < 0) break;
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

void CCannedEffect::ReadStaticHeader(Stream& stream) {
  mLastEffectDescription[0] = 0;
  mLastEffectDurration = 0;
  mLastNumberOfSmallFrames = 0;
  int16_t version = 0;
  uint32_t magic = 0;
  stream >> version >> magic;
  if (stream.GetError() != noErr) return;
  int32_t count = 0;
  if (!ReadHeaderFields(stream, mLastEffectDescription, mLastEffectDurration, count)) return;
  mLastNumberOfSmallFrames = count;
  for (int32_t i = 0; i < count; ++i) {
    int16_t width = 0, height = 0;
    const int64_t bytes = ReadThumbnailSize(stream, width, height);
    if (bytes < 0 || stream.Skip(int32_t(bytes)) != noErr) return;
  }
}
