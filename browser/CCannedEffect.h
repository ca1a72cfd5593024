// A prepared effect: a ".vkx" file of the library that carries a description
// and an animated preview (thumbnails) in front of an ordinary settings
// stream. All numbers big-endian:
//
//   int16   header version (the settings reader skips the header only when
//           it is above 14)
//   uint32  magic 'VTrv'
//   uint8   description length n, then n bytes of text
//   int32   duration
//   int32   thumbnail count N
//   N times: int16 width w, int16 height h, then h rows of w pixels, the top
//           row first, each pixel 0xAARRGGBB
//   the effect's settings stream, to the end of the file
//
// The browser holds one CCannedEffect for each file of the category shown;
// the program only reads these files.
#pragma once

#include <cstdint>

#include "ContextDependent.h"
#include "FileDescriptor.h"
#include "MacTypes.h"
#include "TArray.h"

class EffectContext;
class PixWorld;
class Stream;

class CCannedEffect : public ContextDependent {
 public:
  // The file type of prepared effects, also their magic.
  static constexpr uint32_t kFileType = FourCC("VTrv");

  // An empty effect with no context (the placeholder of empty cells): empty
  // name and description, no thumbnails.
  CCannedEffect();
  // Binds to the context (null throws 'nilP'), takes the name from the file
  // and reads its description and thumbnails. A file that cannot be read, or
  // is not a prepared effect, posts an alert and leaves an effect with its
  // name alone; a damaged header keeps what was read before the damage.
  // Throws when a thumbnail cannot be made; nothing read is kept then.
  CCannedEffect(FileDescriptor* file, EffectContext* context);
  ~CCannedEffect() override;
  CCannedEffect(const CCannedEffect&) = delete;
  CCannedEffect& operator=(const CCannedEffect&) = delete;

  const FileDescriptor& GetFile() const { return mFile; }
  ConstStringPtr GetEffectName() const { return mName; }
  ConstStringPtr GetEffectDescription() const { return mDescription; }
  int32_t GetDuration() const { return mDuration; }
  int32_t GetThumbnailCount() const { return mThumbnailCount; }

  // The thumbnail at the current index, or null when there is none.
  PixWorld* GetCurEffectSmallFrame() const;
  // Steps the current index round the thumbnails (1, 2, ..., N, 1, ...) and
  // answers that thumbnail; null, and no step, when there are none.
  PixWorld* GetNextEffectSmallFrame();

  // Reads the header at the stream's position and leaves the stream at the
  // first byte of the settings stream, keeping the description, duration and
  // thumbnail count in the statics below (PreparedEffectHeader::Skip).
  static void ReadStaticHeader(Stream& stream);

  // What the last header read kept (the settings reader's reads included):
  // the fields of PreparedEffectHeader under the browser's names.
  static Str255& mLastEffectDescription;
  static int32_t& mLastEffectDurration;
  static int32_t& mLastNumberOfSmallFrames;

 private:
  void ReadTheFile();
  void DeleteThumbnails();

  FileDescriptor mFile;
  Str255 mName;
  Str255 mDescription;
  int32_t mDuration;
  int32_t mCurrentThumbnail;  // 1-based; 0 until the file has been read
  int32_t mThumbnailCount;
  TArray<PixWorld*> mThumbnails;
};
