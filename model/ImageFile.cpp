/*
 * Each front hands its calls to the reader it owns and deletes at the end; with a null reader,
 * drawing and GetError answer ioErr, Loaded is false, and a movie falls back on duration 0 and the
 * values kept in its VideoFile base.
 */
#include "ImageFile.h"

PictureFile::PictureFile(FileDescriptor&) : mReader(nullptr) {}
PictureFile::~PictureFile() { delete mReader; }
OSErr PictureFile::DrawInto(XGWorld* world) { return mReader != nullptr ? mReader->DrawInto(world) : GetError(); }
OSErr PictureFile::GetError() const { return mReader != nullptr ? mReader->GetError() : OSErr(ioErr); }
bool PictureFile::Loaded() const { return mReader != nullptr && mReader->Loaded(); }

VideoFile* (*MovieFile::sMakeReader)(FileDescriptor& file, float fps, bool fieldMode) = nullptr;

// The maker is asked once, here, so one installed later gives this front no reader.
MovieFile::MovieFile(FileDescriptor& file, float fps, bool fieldMode)
    : VideoFile(fps, fieldMode), mReader(sMakeReader != nullptr ? sMakeReader(file, fps, fieldMode) : nullptr) {}
MovieFile::MovieFile(VideoFile* reader, float fps, bool fieldMode) : VideoFile(fps, fieldMode), mReader(reader) {}
MovieFile::~MovieFile() { delete mReader; }
OSErr MovieFile::DrawInto(XGWorld* world) { return mReader != nullptr ? mReader->DrawInto(world) : GetError(); }
OSErr MovieFile::GetError() const { return mReader != nullptr ? mReader->GetError() : OSErr(ioErr); }
bool MovieFile::Loaded() const { return mReader != nullptr && mReader->Loaded(); }
int32_t MovieFile::GetDuration() { return mReader != nullptr ? mReader->GetDuration() : 0; }
void MovieFile::SetPart(int32_t part) {
  // The base stores the part whether or not a reader takes it too; GetPart answers from the base
  // when there is no reader.
  VideoFile::SetPart(part);
  if (mReader != nullptr) mReader->SetPart(part);
}
int32_t MovieFile::GetPart() const { return mReader != nullptr ? mReader->GetPart() : VideoFile::GetPart(); }
float MovieFile::GetFPS() const { return mReader != nullptr ? mReader->GetFPS() : VideoFile::GetFPS(); }
bool MovieFile::GetFieldMode() const { return mReader != nullptr ? mReader->GetFieldMode() : VideoFile::GetFieldMode(); }
