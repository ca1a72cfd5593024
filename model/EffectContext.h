// The effect document of one call: the effect's track list, the shared list of
// media, the effect's name and the settings file it came from. It reads the
// effect from the host's settings (or builds the default effect), renders it
// into the host's destination frame, and is the root of the document tree and
// of the settings stream.
//
// A context made from a host is bound to itself. A context made from another
// context (a prepared effect read for a preview, the tracks of a paste) is
// bound to that other context: its tracks, and the media they register, belong
// to the outer context and outlive it.
//
// The root record, big-endian:
//   int16   version (16 written; 1..16 read; 1..14 are refused with alert 13)
//   uint32  magic 'VTrv' (from version 15)
//   int32   duration in frames, halved when the host renders fields (from 11)
//   pstring the effect name
//   the track-list record
//   uint8   has-file, then the settings file's record when it is 1 (from 16)
#pragma once

#include <cstdint>

#include "EffectTrackList.h"
#include "FileDescriptor.h"
#include "MacTypes.h"
#include "PixMapOwner.h"
#include "RenderTreeNode.h"

class BaseMedia;
class Stream;

class EffectContext : public PixMapOwner, public RenderTreeNode {
 public:
  static const int16_t kVersion = 16;
  static constexpr uint32_t kMagic = FourCC("VTrv");

  // The document of one host call, bound to itself and the editor host (null
  // throws 'nilP'). With readSettings the effect is read from the host's
  // settings handle, or is the default effect when the host gives none or
  // the settings do not read whole (the stream's error then goes to the
  // host's error field). Any other failure leaves an empty effect, and
  // WasCutShort tells so.
  EffectContext(EditorHost* editorHost, bool readSettings);
  // An empty document bound to the other context (null throws 'nilP'), whose
  // name it takes.
  explicit EffectContext(EffectContext* other);
  // Releases the tracks, then deletes the media.
  ~EffectContext() override;
  // Whether a failure while the effect was read or made left the empty
  // effect in place of the one asked for.
  bool WasCutShort() const { return mCutShort; }

  // ---- Node of the document tree: the root ----
  int32_t GetNodeType() override;
  void GetNameStr(unsigned char* name) const override;
  // The host's destination frame.
  PixWorld* GetPreviewPixMap() override;
  EffectTrackList* GetParentTrackList() override;
  EffectTrackList* GetTrackList() override;
  // The root record.
  Stream& Read(Stream& s) override;
  Stream& Write(Stream& s) const override;

  // Renders one frame into the host's destination: the background, then the
  // tracks from the last to the first, then the NTSC clip when the
  // preferences ask for it. With quiet 0 during set-up the wait cursor shows
  // meanwhile. Answers the host's error field.
  int16_t DoEffect(uint8_t quiet);
  // Fills the host's destination frame with black: transparent during set-up
  // and for hosts that do not render opaque.
  void DrawBackground();
  // Replaces the tracks by one flat track per source (at most two): the
  // starting transition when rendering between two sources, else the empty
  // effect. The name becomes "Untitled".
  void ResetToDefaultEffect();
  // Reads the effect from a handle that holds a prepared-effect file or a bare
  // root record; the handle stays the caller's. Answers the stream's error:
  // when it is not 0 the effect is left as it was.
  OSErr ReadSettings(Handle settings);
  // Reads the tracks of a clipboard: a bare root record, whose duration is
  // not handed to the host (a paste keeps the effect's duration). Answers
  // the stream's error: when it is not 0 the effect is left as it was.
  OSErr ReadClipboard(Handle clip);
  // Loads a prepared-effect file (or a settings file) and marks the host's
  // settings for update. False, the effect unchanged, when the file cannot
  // be read whole or its effect is not taken (it does not read whole, or
  // its record is another program's): the user is told once, by the alert
  // of the record that refused it, or else by alert 16.
  bool LoadFile(const FileDescriptor& file);
  // What LoadFile does once the file is read whole into the handle (which
  // stays the caller's): the same answer, the same one message.
  bool LoadFileContent(Handle content, const FileDescriptor& file);
  // Writes the root record into a settings file the user chooses (asked
  // when ask is true or no file of the effect's name exists); the effect takes
  // the file's name. The settings count as saved (sSettingsDirty cleared)
  // only when the whole record reached the file; otherwise alert 1, and a
  // file that existed is left as it was.
  void SaveSettingsToFile(HWND owner, bool ask);

  ConstStringPtr GetEffectName() const { return mEffectName; }
  // Copies the name; characters that may not appear in a Windows file name
  // become '-'.
  void SetEffectName(ConstStringPtr name);
  // Copies the settings file out; answers whether there is one.
  bool GetFileDescriptor(FileDescriptor& file) const;
  void SetFileDescriptor(const FileDescriptor& file);

  // The first medium of the effect's media list; null when there is none.
  BaseMedia* GetMediaList() const { return mMediaList; }
  BaseMedia* GetMediaFirst() const { return mMediaList; }
  // Makes the medium the head of the list; its next must already be the
  // current head ('asrt' otherwise, the list unchanged).
  void AddMedia(BaseMedia* medium);
  // Deletes the unreferenced media listed before `head` (those listed since
  // it was the head), until the first one a channel still holds.
  void DropNewMedia(BaseMedia* head);
  // The frame count keyframes read into this effect snap to: while a root
  // record is read, the duration the host will take from it once it has
  // been read whole; else the host's own.
  int32_t FrameGrid() const;

  friend Stream& operator<<(Stream& stream, const EffectContext& context);
  friend Stream& operator>>(Stream& stream, EffectContext& context);

 private:
  // The constructor's steps that may throw: binding to the host, the name,
  // the settings or the default effect. Any exception ends in an empty effect.
  void ReadFromHost(EditorHost* editorHost, bool readSettings);
  // Empties the effect: a new empty track list, every medium deleted.
  void CleanUpEffectContext();
  void DeleteMedia();
  void CleansEffectName();
  void SetDefaultName();

  BaseMedia* mMediaList;
  Str255 mEffectName;
  FileDescriptor mSettingsFile;
  // A clipboard is being read: its duration is not the effect's.
  bool mReadingClipboard;
  // While a root record is read: the duration its host will take (0 when
  // none).
  int32_t mReadTotal;
  bool mCutShort = false;
  // Root records read whole and taken as the effect.
  int32_t mRecordsTaken = 0;
};

// The effect has changes that are not saved in a settings file.
extern uint8_t sSettingsDirty;
