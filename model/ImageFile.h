// Pictures and movies used as media, reached through abstract readers. The
// fronts forward to the reader they hold; this system has no reader, so a
// front answers that its file cannot be read (-36).
#pragma once

#include <cstdint>

#include "MacTypes.h"

class FileDescriptor;
class XGWorld;

class ImageFile {
 public:
  virtual ~ImageFile() = default;
  // Draws the picture into the world; 0 when it was drawn.
  virtual OSErr DrawInto(XGWorld* world) = 0;
  virtual OSErr GetError() const = 0;
  virtual bool Loaded() const = 0;

 protected:
  ImageFile() = default;
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;
};

// A movie with a current frame.
class VideoFile : public ImageFile {
 public:
  virtual int32_t GetDuration() = 0;
  virtual void SetPart(int32_t part) { mPart = part; }
  virtual int32_t GetPart() const { return mPart; }
  virtual float GetFPS() const { return mFPS; }
  virtual bool GetFieldMode() const { return mFieldMode; }

 protected:
  VideoFile(float fps, bool fieldMode) : mPart(0), mFPS(fps), mFieldMode(fieldMode) {}

  int32_t mPart;
  float mFPS;
  bool mFieldMode;
};

class PictureFile : public ImageFile {
 public:
  explicit PictureFile(FileDescriptor& file);
  ~PictureFile() override;
  OSErr DrawInto(XGWorld* world) override;
  OSErr GetError() const override;
  bool Loaded() const override;

 private:
  ImageFile* mReader;
};

class MovieFile : public VideoFile {
 public:
  // Reads through the reader that sMakeReader makes (none by default).
  MovieFile(FileDescriptor& file, float fps, bool fieldMode);
  // Reads through the given reader, which the front then owns (may be null).
  MovieFile(VideoFile* reader, float fps, bool fieldMode);
  ~MovieFile() override;
  OSErr DrawInto(XGWorld* world) override;
  OSErr GetError() const override;
  bool Loaded() const override;
  int32_t GetDuration() override;
  void SetPart(int32_t part) override;
  int32_t GetPart() const override;
  float GetFPS() const override;
  bool GetFieldMode() const override;

  // Makes the reader of a movie file for the fronts made on a file; null
  // when none is installed or the file cannot be read.
  static VideoFile* (*sMakeReader)(FileDescriptor& file, float fps, bool fieldMode);

 private:
  VideoFile* mReader;
};
