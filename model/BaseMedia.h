// Media: the source pictures the channels show (a host source clip, a solid
// colour, a picture file or a movie file). A medium is an image owner whose
// image (the frame) holds its current picture, loaded when it is asked for.
// The effect context keeps every medium of the effect in one list chained
// through the media and owns them; a channel holds a counted reference
// through its media node. Register hands out an equal listed medium in place
// of a new one, so channels showing the same source share one frame.
//
// The record, big-endian; each level appends its own part to its base's:
//   uint8 media type (written before the version), int16 1, uint8 key type
//   host:    int16 1, uint16 source index
//   colour:  int16 1, Pix32 (stream pixel order)
//   file:    int16 5, file descriptor, int32 pixel-aspect mode (from 5)
//   movie:   the file part, then int16 1, int32 start, int32 head
#pragma once

#include <cstdint>

#include "FileDescriptor.h"
#include "MediaTypes.h"
#include "PixMapOwner.h"

class Stream;

class BaseMedia : public PixMapOwner {
 public:
  static const int16_t kVersion = 1;

  ~BaseMedia() override;
  BaseMedia(const BaseMedia&) = delete;
  BaseMedia& operator=(const BaseMedia&) = delete;

  // A new medium of the context, not registered: 0 a movie, 1 a picture file,
  // 2 a black solid colour, any other value the host's source type - 3 with
  // the given key type (the other kinds start with key type 0).
  static BaseMedia* Create(EffectContext* context, uint8_t type, UseAlpha key);
  // Null, reading nothing, when the stream is already in error; otherwise a
  // registered medium made from the record (also when it was damaged).
  static BaseMedia* CreateFrom(EffectContext* context, Stream& s);
  // The listed medium equal to m (m itself when it is listed or new to the
  // list, which then lists it). An unlisted m of count 0 that an equal medium
  // replaces is deleted. Continue with the answer only.
  static BaseMedia* Register(BaseMedia* m);
  // The first listed medium that is m or matches it.
  static BaseMedia* Find(BaseMedia* m);

  BaseMedia* GetFirst() const;
  // The following medium of the context's list; null for the last one and
  // for a medium that is not listed.
  BaseMedia* GetNext() const { return mNext; }
  void SetNext(BaseMedia* next) { mNext = next; }

  // Reference counts; a null medium answers 0. The count reaching 0 frees
  // the frame's pixels (the medium stays listed).
  static int32_t AddRef(BaseMedia* m);
  static int32_t RemoveRef(BaseMedia* m);
  static int32_t RefCount(const BaseMedia* m);

  // Loads, then answers the frame.
  PixWorld& GetPixMap() override;
  // The loaded frame's bounds, else the host's destination bounds.
  ShortRect GetSourceRect();
  // Re-allocates the frame to r; the memory alert and false on failure.
  bool CreateFrame(const ShortRect& r);
  // The same for a frame about to be copied over whole: its pixels are not
  // cleared first.
  bool CreateCopiedFrame(const ShortRect& r);
  // Frees the frame's pixels and marks the medium to be loaded again.
  void ResizeFrame();
  void SetKeyType(UseAlpha key);
  UseAlpha GetKeyType() const { return mKeyType; }

  virtual BaseMedia* Clone() const = 0;
  virtual bool IsBad();
  virtual bool GetBottomUp();
  virtual MediaType GetType() const { return mMediaType; }
  // The type byte Create takes to make this kind.
  virtual int16_t GetIndex() const { return mMediaType; }
  virtual Stream& Read(Stream& s);
  virtual Stream& Write(Stream& s) const;
  virtual uint16_t GetSizeX();
  virtual uint16_t GetSizeY();
  virtual bool MatchMedia(const BaseMedia* other) const;
  virtual bool GetDirty() const;
  // Loads the frame when it is dirty.
  virtual void Load(bool force) = 0;
  virtual void GetNameStr(unsigned char* name) const = 0;

 protected:
  // Not listed, no references, dirty.
  BaseMedia(EffectContext* context, MediaType type, UseAlpha key);
  // Applies the key type to the frame: 0 opaque, 2 inverted, others kept.
  void SetAlphaChannel();
  void SetDirty(bool dirty) { mDirty = dirty; }
  bool IsDirtyFlag() const { return mDirty; }

 private:
  BaseMedia* mNext;
  int32_t mRefCount;
  MediaType mMediaType;
  bool mDirty;
  UseAlpha mKeyType;
};

// One of the host's source clips. The frame is the medium's own copy of the
// source, keyed there; the host's buffer is never written.
class HostMedia : public BaseMedia {
 public:
  // The index is limited to the host's last source.
  HostMedia(EffectContext* context, uint16_t index, UseAlpha key);

  BaseMedia* Clone() const override;
  bool GetBottomUp() override;
  int16_t GetIndex() const override { return int16_t(3 + mSourceIndex); }
  Stream& Read(Stream& s) override;
  Stream& Write(Stream& s) const override;
  bool MatchMedia(const BaseMedia* other) const override;
  bool GetDirty() const override;
  void Load(bool force) override;
  void GetNameStr(unsigned char* name) const override;
  uint16_t GetSourceIndex() const { return mSourceIndex; }

 private:
  uint16_t LimitIndex(uint16_t index) const;
  void LoadPreview();
  void LoadSource();
  void LoadProxy();

  int32_t mFrameLoaded;
  uint16_t mSourceIndex;
};

class SolidColorMedia : public BaseMedia {
 public:
  SolidColorMedia(EffectContext* context, Pix32 colour);

  BaseMedia* Clone() const override;
  int16_t GetIndex() const override { return kSolidColorMedia; }
  Stream& Read(Stream& s) override;
  Stream& Write(Stream& s) const override;
  bool MatchMedia(const BaseMedia* other) const override;
  void Load(bool force) override;
  void GetNameStr(unsigned char* name) const override;
  Pix32 GetColor() const { return mColor; }

 private:
  Pix32 mColor;
};

// A still picture from a file, drawn through the picture front.
class FileBasedMedia : public BaseMedia {
 public:
  static const int16_t kVersion = 5;

  FileBasedMedia(EffectContext* context, const FileDescriptor& file);

  BaseMedia* Clone() const override;
  bool IsBad() override;
  bool GetBottomUp() override { return true; }
  Stream& Read(Stream& s) override;
  Stream& Write(Stream& s) const override;
  uint16_t GetSizeX() override;
  uint16_t GetSizeY() override;
  bool MatchMedia(const BaseMedia* other) const override;
  void Load(bool force) override;
  void GetNameStr(unsigned char* name) const override;
  const FileDescriptor& GetFile() const { return mFile; }
  int32_t GetAspectMode() const { return mAspectMode; }

 protected:
  FileBasedMedia(EffectContext* context, MediaType type, const FileDescriptor& file);
  void CopyFileFields(const FileBasedMedia& from);
  // Draws the file into the world; false (alert once) when it cannot.
  virtual bool RasterizeImage(PixWorld& world);
  // Marks the medium bad and posts the file alert n the first time.
  void Failed(int16_t alert);

  bool mBad;
  int16_t mWidth;
  int16_t mHeight;
  FileDescriptor mFile;
  int32_t mAspectMode;

 private:
  bool NeedsResize();
  void ProcessPictFrame();
  void ProcessPictField();
};

// A movie file: movie frame max(part - start, 0) + max(head, 0) at each part.
class MovieFileMedia : public FileBasedMedia {
 public:
  static const int16_t kVersion = 1;

  MovieFileMedia(EffectContext* context, const FileDescriptor& file, int32_t start, int32_t head);

  BaseMedia* Clone() const override;
  Stream& Read(Stream& s) override;
  Stream& Write(Stream& s) const override;
  bool MatchMedia(const BaseMedia* other) const override;
  bool GetDirty() const override;
  int32_t GetDuration() const { return mDuration; }

 protected:
  bool RasterizeImage(PixWorld& world) override;

 private:
  int32_t mFrameLoaded;
  int32_t mDuration;
  int32_t mStart;
  int32_t mHead;
};
