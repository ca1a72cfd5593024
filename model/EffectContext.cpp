#include "EffectContext.h"

#include <cstring>
#include <memory>

#include "Alerts.h"
#include "BaseMedia.h"
#include "ClipToNTSC.h"
#include "EditorHost.h"
#include "EffectTrack.h"
#include "FileData.h"
#include "PreparedEffectHeader.h"
#include "LException.h"
#include "LString.h"
#include "MemoryMgr.h"
#include "ResourceImp.h"
#include "SettingsStream.h"
#include "UMemoryMgr.h"

uint8_t sSettingsDirty = 0;

namespace {

// The magic of records older than version 15, which carry none.
constexpr uint32_t kOldMagic = FourCC("VKXt");
// Records up to this version carry no magic, and so are not this program's.
constexpr int16_t kLastUnmarkedVersion = 14;
// Records from this version carry the duration.
constexpr int16_t kFirstTimedVersion = 11;
// Records from this version carry the settings file.
constexpr int16_t kFirstFileVersion = 16;

constexpr int16_t kNameList = 421;
constexpr int16_t kUntitledItem = 9;

// What DoSetup passes as the save dialog's number (not used by the dialog).
constexpr int16_t kSaveQuestion = 4;

// Shows the wait cursor for its scope, then the cursor it replaced (also
// when rendering throws).
class StWaitCursor {
 public:
  explicit StWaitCursor(bool show) : mShown(show), mKept(nullptr) {
    if (mShown) mKept = SetCursor(LoadCursor(nullptr, IDC_WAIT));
  }
  ~StWaitCursor() {
    if (mShown) SetCursor(mKept);
  }
  StWaitCursor(const StWaitCursor&) = delete;
  StWaitCursor& operator=(const StWaitCursor&) = delete;

 private:
  bool mShown;
  HCURSOR mKept;
};

}  // namespace

// ---- Construction ----

EffectContext::EffectContext(EditorHost* editorHost, bool readSettings)
    : mMediaList(nullptr), mReadingClipboard(false), mReadTotal(0) {
  mEffectName[0] = 0;
  ThrowIfNil(editorHost);
  try {
    ReadFromHost(editorHost, readSettings);
  } catch (...) {
    CleanUpEffectContext();
    mCutShort = true;
  }
  mPixMap = GetHost()->GetDestFrame();
  SetNodeState(uint16_t(GetNodeState() | kNodeExpanded));
}

void EffectContext::ReadFromHost(EditorHost* editorHost, bool readSettings) {
  SetContext(this, editorHost);
  SetDefaultName();
  if (!readSettings) return;
  Handle settings = GetEditorHost()->GetReadHandle();
  OSErr err = noErr;
  if (settings != nullptr) {
    StreamInHandle<BigEndian> in(settings);
    in >> *this;
    err = in.GetError();
  }
  if (err != noErr) GetHost()->SetError(err);
  if (settings == nullptr || err != noErr) ResetToDefaultEffect();
}

EffectContext::EffectContext(EffectContext* other)
    : PixMapOwner(other), mMediaList(nullptr), mReadingClipboard(false), mReadTotal(0) {
  mEffectName[0] = 0;
  try {
    SetEffectName(other->GetEffectName());
  } catch (...) {
    CleanUpEffectContext();
  }
  mPixMap = GetHost()->GetDestFrame();
  SetNodeState(uint16_t(GetNodeState() | kNodeExpanded));
}

EffectContext::~EffectContext() {
  // The tracks go before the media they show.
  SetFilterList(nullptr);
  DeleteMedia();
}

void EffectContext::CleanUpEffectContext() {
  RemoveAllFilters();
  DeleteMedia();
}

void EffectContext::DeleteMedia() {
  BaseMedia* medium = mMediaList;
  mMediaList = nullptr;
  while (medium != nullptr) {
    BaseMedia* next = medium->GetNext();
    delete medium;
    medium = next;
  }
}

// ---- Node of the document tree ----

int32_t EffectContext::GetNodeType() { return kRootNode; }

void EffectContext::GetNameStr(unsigned char* name) const { LString::CopyPStr(mEffectName, name); }

PixWorld* EffectContext::GetPreviewPixMap() { return &GetHost()->GetDestFrame(); }

EffectTrackList* EffectContext::GetParentTrackList() { return GetFilterList(); }

EffectTrackList* EffectContext::GetTrackList() { return GetFilterList(); }

Stream& EffectContext::Read(Stream& s) { return s >> *this; }

Stream& EffectContext::Write(Stream& s) const { return s << *this; }

// ---- The root record ----

Stream& operator<<(Stream& s, const EffectContext& context) {
  Host* host = context.GetHost();
  int32_t duration = host->GetTotal();
  if (host->GetFieldRendering()) duration /= 2;
  s << EffectContext::kVersion << EffectContext::kMagic << duration;
  s.WritePString(context.mEffectName);
  if (EffectTrackList* list = context.GetFilterList())
    s << *list;
  else
    EffectTrackList::WriteEmpty(s);
  FileDescriptor file;
  const uint8_t hasFile = context.GetFileDescriptor(file) ? 1 : 0;
  s << hasFile;
  if (hasFile != 0) s << file;
  return s;
}

// Reads the whole record before it takes anything: a record that does not
// read whole (the stream's error is set) leaves the effect as it was.
Stream& operator>>(Stream& s, EffectContext& context) {
  VersionSetter version(s, EffectContext::kVersion);
  if (!version.Validate(&context)) return s;
  const int16_t v = s.GetCurrentVersion();
  uint32_t magic = kOldMagic;
  if (v > kLastUnmarkedVersion) s >> magic;
  // Data that ends inside the magic is damaged, not another program's: the
  // reader of the whole stream says so.
  if (s.GetError() != noErr) return s;
  if (magic != EffectContext::kMagic) {
    context.PostAlert(kForeignSettingsAlert);
    return s;
  }
  Host* host = context.GetHost();
  // The duration goes to the host only once the record has been read whole,
  // so a record that fails changes nothing there; the keyframes read meanwhile
  // snap to the frames the host will have (a host that keeps its own
  // duration snaps them to its own).
  int32_t duration = 0;
  if (v >= kFirstTimedVersion) {
    s >> duration;
    if (duration <= 0 || context.mReadingClipboard) duration = 0;
    // The duration counts frames; the host counts fields.
    if (host->GetFieldRendering()) duration = duration > INT32_MAX / 2 ? INT32_MAX : duration * 2;
  }
  struct StReadTotal {
    StReadTotal(EffectContext* c, int32_t total) : context(c), saved(c->mReadTotal) { c->mReadTotal = total; }
    ~StReadTotal() { context->mReadTotal = saved; }
    EffectContext* context;
    int32_t saved;
  } grid(context.GetContext(), duration > 0 && host->CanChangeDuration() ? duration : 0);
  Str255 name;
  s.ReadPString(name);
  // The media that the tracks read list in the document: those of tracks
  // that are not taken go with them.
  EffectContext* document = context.GetContext();
  struct StNewMedia {
    StNewMedia(EffectContext* d) : document(d), head(d->GetMediaList()) {}
    ~StNewMedia() {
      list.reset();
      document->DropNewMedia(head);
    }
    EffectContext* document;
    BaseMedia* head;
    std::unique_ptr<EffectTrackList> list;
  } read(document);
  read.list.reset(new EffectTrackList(document, &context, &s, nullptr));
  FileDescriptor file;
  uint8_t hasFile = 0;
  if (s.GetCurrentVersion() >= kFirstFileVersion) {
    s >> hasFile;
    if (hasFile != 0) s >> file;
  }
  if (s.GetError() != noErr) return s;
  if (duration > 0) host->SetTotal(duration);
  context.SetEffectName(name);
  // An error recorded earlier in this call keeps the tracks the effect has.
  if (host->GetError() == noErr) {
    context.SetFilterList(read.list.release());
    ++context.mRecordsTaken;
  }
  if (hasFile != 0) context.SetFileDescriptor(file);
  return s;
}

int32_t EffectContext::FrameGrid() const { return mReadTotal > 0 ? mReadTotal : GetHost()->GetTotal(); }

// ---- Rendering ----

int16_t EffectContext::DoEffect(uint8_t quiet) {
  StWaitCursor wait(quiet == 0 && GetEditorHost()->IsSetUp());
  DrawBackground();
  ProcessFilters();
  Host* host = GetHost();
  if (host->GetPrefs().ntscSafe != 0) ClipToNTSC(host->GetDestFrame(), host);
  return host->GetError();
}

void EffectContext::DrawBackground() {
  EditorHost* host = GetEditorHost();
  Pix32 colour = Pix32::Black;
  colour.alpha = !host->IsSetUp() && host->RenderOpaque() ? 255 : 0;
  PixWorld& frame = host->GetDestFrame();
  frame.Fill(frame.Box(), colour, host->GetBankQueue());
  host->NoteDestinationDrawn(true);
}

// ---- The effect ----

void EffectContext::SetDefaultName() { GetIndString(mEffectName, kNameList, kUntitledItem); }

void EffectContext::ResetToDefaultEffect() {
  if (GetFilterList() == nullptr) RemoveAllFilters();
  EffectTrackList* list = GetFilterList();
  if (list == nullptr) throw LException(memFullErr);
  list->RemoveAllTracks();
  EffectTrack::ResetTrackCounters();
  SetDefaultName();
  EditorHost* host = GetEditorHost();
  const bool twoSources = host->NumSources() > 1;
  list->AddTrack(kShapeTrackFlavor, 0, 1);
  if (twoSources) list->AddTrack(kShapeTrackFlavor, 0, 2);
  if (host->IsExecute() && twoSources)
    list->DefaultEffect();
  else
    list->EmptyEffect();
}

OSErr EffectContext::ReadSettings(Handle settings) {
  uint32_t magic = kOldMagic;
  {
    StreamInHandle<BigEndian> sniff(settings);
    int16_t version = 0;
    sniff >> version;
    if (version > kLastUnmarkedVersion) sniff >> magic;
    // Data that ends inside its version or magic is a damaged file, not
    // settings of another version: nothing is read.
    if (sniff.GetError() != noErr) return sniff.GetError();
  }
  StreamInHandle<BigEndian> in(settings);
  if (magic == kMagic) PreparedEffectHeader::Skip(in);
  if (in.GetError() == noErr) in >> *this;
  return in.GetError();
}

OSErr EffectContext::ReadClipboard(Handle clip) {
  struct StClipboard {
    explicit StClipboard(bool& flag) : mFlag(flag) { mFlag = true; }
    ~StClipboard() { mFlag = false; }
    bool& mFlag;
  } reading(mReadingClipboard);
  StreamInHandle<BigEndian> in(clip);
  in >> *this;
  return in.GetError();
}

bool EffectContext::LoadFile(const FileDescriptor& file) {
  FileDescriptor source(file);
  Handle content = nullptr;
  if (!::LoadFile(GetEditorHost(), source, content)) return false;
  StHandleDisposer disposer(content);
  return LoadFileContent(content, source);
}

bool EffectContext::LoadFileContent(Handle content, const FileDescriptor& file) {
  const Host* host = GetHost();
  const int32_t shown = host->AlertsShown();
  const int32_t taken = mRecordsTaken;
  const OSErr err = ReadSettings(content);
  if (err != noErr || mRecordsTaken == taken) {
    // A refused file is told once: by the record that refused it when its
    // alert was shown, else here.
    if (host->AlertsShown() == shown) PostAlert(kCantReadFileAlert);
    return false;
  }
  EditorHost::sHostNeedsUpdate = true;
  SetFileDescriptor(file);
  return true;
}

void EffectContext::SaveSettingsToFile(HWND owner, bool ask) {
  FileDescriptor file(mEffectName);
  if (ask || !file.Exists()) {
    if (!file.QuerySaveName(owner, kSaveQuestion, mEffectName, kSettingsFileType)) return;
  }
  Str255 name;
  file.GetName(name);
  SetEffectName(name);

  // The record is made whole before the file is opened: a file that is
  // opened for writing replaces the one there when it is closed.
  Handle record = nullptr;
  OSErr err = noErr;
  int32_t size = 0;
  {
    StreamOutHandle<BigEndian> out(record, 512);
    out << *this;
    err = out.GetError();
    size = out.GetPosition();
  }
  StHandleDisposer disposer(record);
  if (err == noErr && (record == nullptr || GetHandleSize(record) != size)) err = memFullErr;
  if (err == noErr) {
    FileData data(file, FileOpen::kWriteType);
    if (data.GetFile() == FileOpen::kInvalidRefNum) {
      err = notOpenErr;
    } else {
      err = data.SetContent(record);
      const OSErr closed = data.Close();
      if (err == noErr) err = closed;
    }
  }
  if (err == noErr)
    sSettingsDirty = 0;
  else
    PostAlert(kCantOpenFileAlert);
}

// ---- Name, file and media ----

void EffectContext::SetEffectName(ConstStringPtr name) {
  LString::CopyPStr(name, mEffectName);
  CleansEffectName();
}

void EffectContext::CleansEffectName() {
  static const char kNotInFileNames[] = "\"*/:<>?\\|";
  for (int32_t i = 1; i <= mEffectName[0]; ++i) {
    if (mEffectName[i] != 0 && std::strchr(kNotInFileNames, mEffectName[i]) != nullptr) mEffectName[i] = '-';
  }
}

bool EffectContext::GetFileDescriptor(FileDescriptor& file) const {
  file = mSettingsFile;
  return file.IsValid();
}

void EffectContext::SetFileDescriptor(const FileDescriptor& file) { mSettingsFile = file; }

void EffectContext::DropNewMedia(BaseMedia* head) {
  while (mMediaList != nullptr && mMediaList != head && BaseMedia::RefCount(mMediaList) == 0) {
    BaseMedia* gone = mMediaList;
    mMediaList = gone->GetNext();
    delete gone;
  }
}

void EffectContext::AddMedia(BaseMedia* medium) {
  ThrowIfNil(medium);
  if (medium->GetNext() != mMediaList) throw LException(err_AssertFailed);
  mMediaList = medium;
}
