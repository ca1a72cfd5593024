/*
 * Supplies the pictures that effects draw from: sources handed over by the host, solid colours,
 * still pictures and movie files. Each medium keeps one frame and fills it on demand: GetPixMap
 * calls Load, which works only while GetDirty is true, and host and file media then apply their
 * key type to the alphas. Media of a context hang on a linked list where Register merges equal
 * ones, so several users can share a frame, and a reference count decides when its pixels go.
 * Records nest: a subclass reads its base's part first, then its own version and fields, in the
 * order Write put them.
 */
#include "BaseMedia.h"

#include <algorithm>
#include <memory>

#include "EditorHost.h"
#include "EffectContext.h"
#include "Host.h"
#include "IconsAndPictures.h"
#include "ImageFile.h"
#include "ResourceImp.h"
#include "SafeConvert.h"
#include "SettingsStream.h"
#include "AspectResample.h"

namespace {
constexpr int16_t kNamesList = 421;
constexpr int16_t kSolidColorName = 3;
constexpr int16_t kVideoName = 5;
constexpr int16_t kBadFileAlert = 10;
constexpr int16_t kBadMovieAlert = 11;
constexpr int16_t kFirstProxy = 2101;
// The executable holds the proxies of the first and the second source.
constexpr int16_t kLastProxy = 2102;

bool InSetUp(const ContextDependent& c) { return c.GetEditorHost() != nullptr && c.GetEditorHost()->IsSetUp(); }
// As used below, mode 0 shows the built-in proxies, mode 1 a fixed part for each source, and mode
// 2 the host's current part, reloading whenever that part changes. Without a host the mode is 0.
int16_t SourceImageMode(Host* host) { return host != nullptr ? host->GetPrefs().sourceImageMode : 0; }
// Without a host the rectangle is empty, so callers need no null check of their own before asking
// for it.
ShortRect DestinationBounds(Host* host) {
  return host != nullptr ? host->GetDestFrame().GetBounds() : ShortRect{0, 0, 0, 0};
}
}  // namespace

// ---- BaseMedia ----

BaseMedia::BaseMedia(EffectContext* context, MediaType type, UseAlpha key)
    : PixMapOwner(context), mNext(nullptr), mRefCount(0), mMediaType(type), mDirty(true), mKeyType(key) {}

BaseMedia::~BaseMedia() = default;

// The result is not on the context's list yet and belongs to the caller until it goes through
// Register. File media start with an empty descriptor and the solid colour with black, since
// CreateFrom lets Read fill in the real values.
BaseMedia* BaseMedia::Create(EffectContext* context, uint8_t type, UseAlpha key) {
  switch (type) {
    case kMovieFileMedia:
      return new MovieFileMedia(context, FileDescriptor(), 0, 0);
    case kPictureFileMedia:
      return new FileBasedMedia(context, FileDescriptor());
    case kSolidColorMedia:
      return new SolidColorMedia(context, Pix32::Black);
    default:
      // A type not named above carries a source index in itself, counted from 3. The HostMedia
      // constructor limits that index to the sources the host has, and a Read that follows
      // replaces it with the recorded one.
      return new HostMedia(context, uint16_t(type - 3), key);
  }
}

// The type byte is taken here and not in Read, because the class must be known before there is an
// object to read into. Use the returned pointer only: Register may hand back an equal medium that
// was listed earlier.
BaseMedia* BaseMedia::CreateFrom(EffectContext* context, Stream& s) {
  if (s.GetError() != noErr) return nullptr;
  uint8_t type = 0;
  s >> type;
  // Holds the medium while Read runs, so an exception there frees it; ownership passes on with
  // release.
  std::unique_ptr<BaseMedia> medium(Create(context, type, kMakeOpaque));
  medium->Read(s);
  return Register(medium.release());
}

// Puts the medium on its context's list, or returns the equal one already there. In the second
// case an unreferenced m is deleted, so the caller must go on with the result and forget the
// pointer it passed in.
BaseMedia* BaseMedia::Register(BaseMedia* m) {
  if (m == nullptr) return nullptr;
  // A link to a next medium shows that m is listed already. The last medium of the list has no
  // such link; Find meets that one instead, and the test for found == m below returns it.
  if (m->mNext != nullptr) return m;
  BaseMedia* found = Find(m);
  if (found == nullptr) {
    EffectContext* context = m->GetContext();
    // The link is set before AddMedia makes m the head, so the rest of the list stays reachable.
    // If AddMedia throws, the link is cleared again, or m would later pass for a listed medium.
    m->mNext = context->GetMediaList();
    try {
      context->AddMedia(m);
    } catch (...) {
      m->mNext = nullptr;
      throw;
    }
    return m;
  }
  if (found == m) return m;
  // A duplicate that someone still references is left alone, as its holder will release it through
  // RemoveRef.
  if (m->mRefCount == 0) delete m;
  return found;
}

// Returns the first medium that is m itself or that MatchMedia finds equal. The comparison is
// virtual and made by the listed element, so its own class decides what equal means.
BaseMedia* BaseMedia::Find(BaseMedia* m) {
  if (m == nullptr || m->GetContext() == nullptr) return nullptr;
  for (BaseMedia* e = m->GetFirst(); e != nullptr; e = e->mNext) {
    if (e == m || e->MatchMedia(m)) return e;
  }
  return nullptr;
}

BaseMedia* BaseMedia::GetFirst() const { return GetContext() != nullptr ? GetContext()->GetMediaFirst() : nullptr; }

int32_t BaseMedia::AddRef(BaseMedia* m) { return m != nullptr ? ++m->mRefCount : 0; }

int32_t BaseMedia::RemoveRef(BaseMedia* m) {
  if (m == nullptr) return 0;
  // The last release frees only the pixels. The medium stays on the list with its settings, and
  // since GetDirty counts a frame without pixels as dirty, the next use loads it again.
  if (--m->mRefCount == 0) m->FreePixels();
  return m->mRefCount;
}

int32_t BaseMedia::RefCount(const BaseMedia* m) { return m != nullptr ? m->mRefCount : 0; }

PixWorld& BaseMedia::GetPixMap() {
  Load(false);
  return mPixMap;
}

// Loads only when there are no pixels at all, so a stale frame still answers with its present
// bounds. When loading gives nothing, the host's destination bounds stand in.
ShortRect BaseMedia::GetSourceRect() {
  if (!mPixMap.HasPixels()) Load(false);
  return mPixMap.HasPixels() ? mPixMap.GetBounds() : DestinationBounds(GetHost());
}

// A frame that shows another's pixels (a host's opaque source) lets them go
// first: a frame of the same size would otherwise be made in them.
bool BaseMedia::CreateFrame(const ShortRect& r) {
  if (!mPixMap.OwnsPixels()) mPixMap = PixWorld();
  if (mPixMap.Size(r)) return true;
  GetHost()->PostMemoryAlert();
  return false;
}

// Like CreateFrame but without clearing the pixels, so it suits only a caller that goes on to
// overwrite the whole frame, as TakeOwnCopy does.
bool BaseMedia::CreateCopiedFrame(const ShortRect& r) {
  if (!mPixMap.OwnsPixels()) mPixMap = PixWorld();
  if (mPixMap.Size(r, UnclearedPixels())) return true;
  GetHost()->PostMemoryAlert();
  return false;
}

// Dropping the pixels makes the next Load size the frame anew from the bounds that hold then.
void BaseMedia::ResizeFrame() {
  FreePixels();
  mDirty = true;
}

void BaseMedia::SetKeyType(UseAlpha key) {
  if (key == mKeyType) return;
  mKeyType = key;
  // Keying rewrites the alphas in place, so a frame keyed one way cannot be turned into another;
  // the picture has to be loaded afresh.
  mDirty = true;
}

// Must run once per freshly loaded picture: a second inversion would undo the first, turning 255
// to 0 and back to 255. Key types other than these two leave the alphas as loaded.
void BaseMedia::SetAlphaChannel() {
  if (!mPixMap.HasPixels()) return;
  if (mKeyType == kMakeOpaque) {
    mPixMap.SetAlpha(255, GetHost() != nullptr ? GetHost()->GetBankQueue() : nullptr);
  } else if (mKeyType == kInvertAlpha) {
    mPixMap.InvertAlpha();
  }
}

bool BaseMedia::IsBad() { return false; }

bool BaseMedia::GetBottomUp() { return true; }

uint16_t BaseMedia::GetSizeX() { return GetHost() != nullptr ? uint16_t(TruncToInt32(GetHost()->GetAspectX())) : 0; }
uint16_t BaseMedia::GetSizeY() { return GetHost() != nullptr ? uint16_t(TruncToInt32(GetHost()->GetAspectY())) : 0; }

// The base compares type and key type. Subclasses call this first and then add their own fields,
// so media that differ only in keying never share a frame.
bool BaseMedia::MatchMedia(const BaseMedia* other) const {
  return other != nullptr && other->mMediaType == mMediaType && other->mKeyType == mKeyType;
}

// Missing pixels count as dirty even when mDirty is false, which is how a frame freed by RemoveRef
// comes back.
bool BaseMedia::GetDirty() const { return mDirty || !mPixMap.HasPixels(); }

Stream& BaseMedia::Read(Stream& s) {
  if (s.GetError() != noErr) return s;
  VersionSetter version(s, kVersion);
  if (!version.Validate(this)) return s;
  // Read into a local and stored only if the stream is still good, so a short record leaves the
  // present key type. The other Read methods treat their fields the same way.
  uint8_t key = mKeyType;
  s >> key;
  if (s.GetError() == noErr) SetKeyType(key);
  return s;
}

Stream& BaseMedia::Write(Stream& s) const {
  if (s.GetError() != noErr) return s;
  // The type byte goes first, ahead of the version, because CreateFrom consumes it before it calls
  // Read.
  return s << uint8_t(mMediaType) << kVersion << uint8_t(mKeyType);
}

// ---- HostMedia ----

HostMedia::HostMedia(EffectContext* context, uint16_t index, UseAlpha key)
    : BaseMedia(context, kHostMedia, key), mFrameLoaded(-1), mSourceIndex(0) {
  mSourceIndex = LimitIndex(index);
}

// Cuts an index to the last source: with 3 sources, index 5 becomes 2. A host reporting no sources
// gives 0, and a missing host counts as having one source.
uint16_t HostMedia::LimitIndex(uint16_t index) const {
  const int16_t sources = GetHost() != nullptr ? GetHost()->NumSources() : 1;
  const uint16_t last = uint16_t(std::max<int16_t>(int16_t(sources - 1), 0));
  return index >= last ? last : index;
}

BaseMedia* HostMedia::Clone() const { return new HostMedia(GetContext(), mSourceIndex, GetKeyType()); }

bool HostMedia::GetBottomUp() { return GetHost() != nullptr ? GetHost()->GetBottomUp() : true; }

Stream& HostMedia::Read(Stream& s) {
  BaseMedia::Read(s);
  if (s.GetError() != noErr) return s;
  VersionSetter version(s, kVersion);
  if (!version.Validate(this)) return s;
  uint16_t index = mSourceIndex;
  s >> index;
  // A record may come from a setting with more sources than this host offers, so the index is
  // limited again here.
  if (s.GetError() == noErr) mSourceIndex = LimitIndex(index);
  return s;
}

Stream& HostMedia::Write(Stream& s) const {
  BaseMedia::Write(s);
  if (s.GetError() != noErr) return s;
  return s << kVersion << mSourceIndex;
}

bool HostMedia::MatchMedia(const BaseMedia* other) const {
  if (!BaseMedia::MatchMedia(other)) return false;
  const HostMedia* host = dynamic_cast<const HostMedia*>(other);
  return host != nullptr && host->mSourceIndex == mSourceIndex;
}

bool HostMedia::GetDirty() const {
  if (BaseMedia::GetDirty()) return true;
  // In mode 2 the preview follows the host's current part, so a frame loaded for another part is
  // stale. LoadPreview records the part it loaded.
  return GetHost() != nullptr && SourceImageMode(GetHost()) == 2 && mFrameLoaded != GetHost()->GetPart();
}

// The host's answer may be its own buffer viewed; the medium keys its own
// copy of it, never the host's pixels. A host that wrote into the frame's own
// pixels marks the order in which it wrote the rows (an editor writes the
// top row first): the frame takes that order, or its picture would stand
// upside down. With `opaque` the copy's alphas are made 255 on the way, and
// an answer opaque already is not copied at all: the frame shows its pixels,
// which keying leaves as they are and nothing else writes. Only pixels the
// host keeps are shown: a world the host made for the answer dies with the
// answer, so it is copied. A frame that shows the host's pixels is not its
// own: handed them again, it takes them as any answer (a new key type keys
// a copy, never the host's pixels). An answer the host knows to be opaque
// (knownOpaque) is not looked through. True when the frame is opaque so.
static bool TakeOwnCopy(BaseMedia& medium, PixWorld& frame, const PixWorld& answer, bool opaque,
                        bool knownOpaque = false) {
  if (!answer.HasPixels()) return false;
  // The host wrote straight into the frame's own pixels, so there is nothing to copy. At most the
  // row order is changed, and false tells the caller that the alphas still need keying.
  if (answer.GetBaseAddr() == frame.GetBaseAddr() && frame.OwnsPixels()) {
    if (answer.IsBottomUp() != frame.IsBottomUp() && answer.Width() == frame.Width() &&
        answer.Height() == frame.Height() && answer.GetRowBytes() == frame.GetRowBytes()) {
      // The sign of the height carries the row order: a 480-row frame is set to -480 for bottom-up
      // rows. The test above asks for equal width, height and row bytes, so the same memory is
      // described and only the order changes.
      frame.SetContent(frame.Width(), int16_t(answer.IsBottomUp() ? -frame.Height() : frame.Height()),
                       frame.GetRowBytes(), frame.GetBaseAddr());
    }
    return false;
  }
  BankQueue* const pool = medium.GetHost() != nullptr ? medium.GetHost()->GetBankQueue() : nullptr;
  // The flag is tested before IsOpaque, so the search through the pixels is spared when the host
  // already vouches for them. An answer that owns its pixels goes on to be copied.
  if (opaque && !answer.OwnsPixels() && (knownOpaque || answer.IsOpaque(pool))) {
    frame = answer;
    return true;
  }
  if (!medium.CreateCopiedFrame(answer.GetBounds())) return false;
  if (opaque) {
    frame.DuplicateOpaque(answer, pool);
    return true;
  }
  frame.Duplicate(answer, pool);
  return false;
}

void HostMedia::Load(bool) {
  // Everything below may use the host without further checks, including the frame makers that post
  // an alert when memory runs short.
  if (!GetDirty() || GetHost() == nullptr) return;
  // While the host is in set-up the frame holds a preview, an image of the source or a proxy;
  // otherwise the real source is fetched.
  if (InSetUp(*this)) {
    LoadPreview();
  } else {
    PixWorld answer;
    GetHost()->GetSource(int16_t(mSourceIndex), answer);
    // A copy made opaque on the way needs no pass of its own for the alphas.
    const bool madeOpaque = TakeOwnCopy(*this, mPixMap, answer, GetKeyType() == kMakeOpaque,
                                        GetHost()->SourceIsOpaque(int16_t(mSourceIndex)));
    SetDirty(false);
    // The alphas are 255 already, and the frame may be showing the host's pixels, which a keying
    // pass would write to.
    if (madeOpaque) return;
  }
  if (mPixMap.HasPixels()) SetAlphaChannel();
}

void HostMedia::LoadPreview() {
  // The frame gets the destination size before either loader runs, because LoadSource builds its
  // answer from it and LoadProxy draws into it.
  if (!CreateFrame(DestinationBounds(GetHost()))) return;
  if (SourceImageMode(GetHost()) != 0 && GetHost()->CanLoadImage()) {
    LoadSource();
  } else {
    LoadProxy();
  }
  SetDirty(false);
  mFrameLoaded = GetHost()->GetPart();
}

void HostMedia::LoadSource() {
  Host* host = GetHost();
  int32_t frame = host->GetPart();
  // In mode 1 the picture does not depend on the current part: source 0 shows part 0 and any other
  // source shows the part at the host's total. With a total of 30, source 1 asks for part 30.
  if (SourceImageMode(host) == 1) frame = mSourceIndex == 0 ? 0 : host->GetTotal();
  PixWorld answer(mPixMap);
  host->LoadImage(frame, int16_t(mSourceIndex), answer);
  // Opaque is passed as false, so keying is left to the SetAlphaChannel call at the end of Load.
  TakeOwnCopy(*this, mPixMap, answer, false);
}

void HostMedia::LoadProxy() {
  // Sources past the second show the second source's proxy.
  const int16_t id = int16_t(std::min<int32_t>(kFirstProxy + mSourceIndex, kLastProxy));
  StResPicture picture(id);
  if (picture.Get() != nullptr) mPixMap.ReadPicHandle(picture.Get());
  // Runs whether or not the picture was found, so the proxy frame is opaque before Load applies
  // the key type.
  mPixMap.SetAlpha(255);
}

// The name is a length-prefixed string, so the buffer needs room for 256 bytes. The source number
// is appended counting from one: index 0 adds "1".
void HostMedia::GetNameStr(unsigned char* name) const {
  GetIndString(name, kNamesList, kVideoName);
  char digits[8];
  const int n = snprintf(digits, sizeof digits, "%u", unsigned(mSourceIndex) + 1);
  // Stops at 255, the largest length the first byte can hold. The number has at most five digits
  // (65535 + 1 = 65536), so it fits the local buffer whole.
  for (int i = 0; i < n && name[0] < 255; ++i) name[++name[0]] = uint8_t(digits[i]);
}

// ---- SolidColorMedia ----

SolidColorMedia::SolidColorMedia(EffectContext* context, Pix32 colour)
    : BaseMedia(context, kSolidColorMedia, kMakeOpaque), mColor(colour) {}

BaseMedia* SolidColorMedia::Clone() const {
  std::unique_ptr<SolidColorMedia> copy(new SolidColorMedia(GetContext(), mColor));
  // The constructor starts with kMakeOpaque, so the key type has to be carried over separately.
  copy->SetKeyType(GetKeyType());
  return copy.release();
}

Stream& SolidColorMedia::Read(Stream& s) {
  BaseMedia::Read(s);
  if (s.GetError() != noErr) return s;
  VersionSetter version(s, kVersion);
  if (!version.Validate(this)) return s;
  Pix32Base colour = mColor;
  s >> colour;
  if (s.GetError() == noErr) {
    mColor = colour;
    SetDirty(true);
  }
  return s;
}

Stream& SolidColorMedia::Write(Stream& s) const {
  BaseMedia::Write(s);
  if (s.GetError() != noErr) return s;
  return s << kVersion << Pix32Base(mColor);
}

bool SolidColorMedia::MatchMedia(const BaseMedia* other) const {
  if (!BaseMedia::MatchMedia(other)) return false;
  const SolidColorMedia* colour = dynamic_cast<const SolidColorMedia*>(other);
  return colour != nullptr && colour->mColor.Value() == mColor.Value();
}

void SolidColorMedia::Load(bool) {
  if (!GetDirty()) return;
  if (!CreateFrame(DestinationBounds(GetHost()))) return;
  // The colour goes in with the alpha it has; no keying pass follows for this class.
  mPixMap.Fill(mPixMap.GetBounds(), mColor);
  SetDirty(false);
}

void SolidColorMedia::GetNameStr(unsigned char* name) const { GetIndString(name, kNamesList, kSolidColorName); }

// ---- FileBasedMedia ----

FileBasedMedia::FileBasedMedia(EffectContext* context, const FileDescriptor& file)
    : FileBasedMedia(context, kPictureFileMedia, file) {}

FileBasedMedia::FileBasedMedia(EffectContext* context, MediaType type, const FileDescriptor& file)
    : BaseMedia(context, type, kMakeOpaque), mBad(false), mWidth(0), mHeight(0), mFile(file), mAspectMode(0) {
  // Until a picture has been loaded, the destination's size stands in for the picture's own.
  const ShortRect r = DestinationBounds(GetHost());
  mWidth = int16_t(r.right - r.left);
  mHeight = int16_t(r.bottom - r.top);
}

// Copies what the constructor does not take. No pixels are copied: the clone starts dirty and
// loads its own frame, while a bad mark is carried along so that the clone does not try the file
// and alert again.
void FileBasedMedia::CopyFileFields(const FileBasedMedia& from) {
  SetKeyType(from.GetKeyType());
  mBad = from.mBad;
  mWidth = from.mWidth;
  mHeight = from.mHeight;
  mAspectMode = from.mAspectMode;
}

BaseMedia* FileBasedMedia::Clone() const {
  std::unique_ptr<FileBasedMedia> copy(new FileBasedMedia(GetContext(), mFile));
  copy->CopyFileFields(*this);
  return copy.release();
}

bool FileBasedMedia::IsBad() {
  // Whether the file is bad shows only by trying it, so asking may load the picture and show an
  // alert.
  if (GetDirty()) Load(false);
  return mBad;
}

Stream& FileBasedMedia::Read(Stream& s) {
  BaseMedia::Read(s);
  if (s.GetError() != noErr) return s;
  VersionSetter version(s, kVersion);
  if (!version.Validate(this)) return s;
  FileDescriptor file;
  s >> file;
  int32_t mode = 0;
  // Records before version 5 hold no aspect mode, so it stays 0 for them. Reading it regardless
  // would take bytes that belong to what follows.
  if (s.GetCurrentVersion() >= 5) s >> mode;
  if (s.GetError() == noErr) {
    // The path read is taken over, not copied: a copy that found no room
    // would leave the medium without its file and the record read as whole.
    mFile.Swap(file);
    mAspectMode = mode;
    SetDirty(true);
  }
  return s;
}

Stream& FileBasedMedia::Write(Stream& s) const {
  BaseMedia::Write(s);
  if (s.GetError() != noErr) return s;
  return s << kVersion << mFile << mAspectMode;
}

uint16_t FileBasedMedia::GetSizeX() {
  // RasterizeImage sets the size as a side effect, so the load has to come first. The answer is
  // the size of the picture as drawn from the file, not of the scaled frame.
  Load(false);
  return uint16_t(mWidth);
}

uint16_t FileBasedMedia::GetSizeY() {
  Load(false);
  return uint16_t(mHeight);
}

bool FileBasedMedia::MatchMedia(const BaseMedia* other) const {
  if (!BaseMedia::MatchMedia(other)) return false;
  const FileBasedMedia* file = dynamic_cast<const FileBasedMedia*>(other);
  return file != nullptr && file->mFile == mFile && file->mAspectMode == mAspectMode;
}

void FileBasedMedia::Failed(int16_t alert) {
  // The mark is set at the first failure, so the user sees one alert per medium, and Load does not
  // open the file again.
  if (mBad) return;
  mBad = true;
  unsigned char name[256] = {0};
  mFile.GetName(name);
  PostFileAlert(alert, name);
}

// Draws the file into the given world and takes over its size. MovieFileMedia has its own version,
// so the loading steps below serve stills and movies alike.
bool FileBasedMedia::RasterizeImage(PixWorld& world) {
  PictureFile picture(mFile);
  const OSErr error = picture.Loaded() ? picture.DrawInto(&world) : picture.GetError();
  if (error != noErr) {
    Failed(kBadFileAlert);
    return false;
  }
  mWidth = int16_t(world.GetBounds().right - world.GetBounds().left);
  mHeight = int16_t(world.GetBounds().bottom - world.GetBounds().top);
  return true;
}

bool FileBasedMedia::NeedsResize() {
  Host* host = GetHost();
  const ShortRect d = DestinationBounds(host);
  // The host's aspect pair is compared with the destination as a size in pixels, so a destination
  // of 320 by 240 against 640 by 480 needs scaling.
  if (float(d.right - d.left) != host->GetAspectX() || float(d.bottom - d.top) != host->GetAspectY()) return true;
  // Mode 1 needs scaling only off 4:3. The exact comparison holds for 640 by 480, as 480 / 640 is
  // exactly 0.75; 720 by 480 gives about 0.667 and is resized.
  return mAspectMode == 1 && host->GetAspectY() / host->GetAspectX() != 0.75f;
}

void FileBasedMedia::Load(bool) {
  if (!GetDirty() || mBad || GetHost() == nullptr) return;
  // Field rendering is tested first because a field has half the rows and takes a path of its own,
  // whatever NeedsResize would say. Only when neither applies is the picture drawn straight into
  // the frame.
  if (GetHost()->GetFieldRendering()) {
    ProcessPictField();
  } else if (NeedsResize()) {
    ProcessPictFrame();
  } else if (RasterizeImage(mPixMap)) {
    SetDirty(false);
  }
  if (mPixMap.HasPixels()) SetAlphaChannel();
}

void FileBasedMedia::ProcessPictFrame() {
  Host* host = GetHost();
  PixWorld picture;
  if (!RasterizeImage(picture)) return;
  ShortRect r = picture.GetBounds();
  const ShortRect d = DestinationBounds(host);
  // Scales by destination over aspect size: a 640-wide picture with a 320-wide destination and an
  // aspect width of 640 becomes 320 wide. Float arithmetic keeps the product from overflowing 16
  // bits, and fractions are cut off.
  r.right = int16_t(TruncToInt32(float(r.right) * float(d.right - d.left) / host->GetAspectX()));
  r.bottom = int16_t(TruncToInt32(float(r.bottom) * float(d.bottom - d.top) / host->GetAspectY()));
  // Mode 1 also stretches the width by 0.75 over the host's height-to-width ratio. With an aspect
  // of 960 by 480 the factor is 0.75 / 0.5 = 1.5, so a width of 400 becomes 600.
  if (mAspectMode == 1) r.right = int16_t(TruncToInt32(0.75f / (host->GetAspectY() / host->GetAspectX()) * r.right));
  // On failure the medium stays dirty, so a later Load tries again.
  if (!CreateFrame(r)) return;
  mPixMap.CopyFrame(host, picture);
  SetDirty(false);
}

void FileBasedMedia::ProcessPictField() {
  Host* host = GetHost();
  PixWorld picture;
  if (!RasterizeImage(picture)) return;
  ShortRect r = picture.GetBounds();
  // One field holds every other row: 480 rows give 240, and an odd 481 also gives 240.
  r.bottom = int16_t(r.bottom / 2);
  const uint8_t field = host->IsField2() ? 1 : 0;
  if (mAspectMode == 0) {
    if (!CreateFrame(r)) return;
    picture.CopyFieldTo(mPixMap, field);
  } else {
    // The field is taken out at the picture's own width first and stretched sideways afterwards,
    // which needs a world between the two steps.
    PixWorld intermediate;
    if (!intermediate.Size(r)) {
      host->PostMemoryAlert();
      return;
    }
    picture.CopyFieldTo(intermediate, field);
    r.right = int16_t(TruncToInt32(0.75f / (host->GetAspectY() / host->GetAspectX()) * r.right));
    if (!CreateFrame(r)) return;
    AspectResample resample(host, intermediate, mPixMap);
    if (resample.valid) {
      resample.Resample();
    } else {
      host->PostMemoryAlert();
    }
  }
  SetDirty(false);
}

void FileBasedMedia::GetNameStr(unsigned char* name) const { mFile.GetName(name); }

// ---- MovieFileMedia ----

MovieFileMedia::MovieFileMedia(EffectContext* context, const FileDescriptor& file, int32_t start, int32_t head)
    : FileBasedMedia(context, kMovieFileMedia, file), mFrameLoaded(-1), mDuration(0), mStart(start), mHead(head) {}

BaseMedia* MovieFileMedia::Clone() const {
  std::unique_ptr<MovieFileMedia> copy(new MovieFileMedia(GetContext(), mFile, mStart, mHead));
  copy->CopyFileFields(*this);
  // The duration is learned only when the movie is opened and is not part of the record, so a
  // clone would otherwise report 0 until its first load.
  copy->mDuration = mDuration;
  return copy.release();
}

Stream& MovieFileMedia::Read(Stream& s) {
  FileBasedMedia::Read(s);
  if (s.GetError() != noErr) return s;
  VersionSetter version(s, kVersion);
  if (!version.Validate(this)) return s;
  int32_t start = mStart;
  int32_t head = mHead;
  s >> start >> head;
  if (s.GetError() == noErr) {
    mStart = start;
    mHead = head;
    SetDirty(true);
  }
  return s;
}

Stream& MovieFileMedia::Write(Stream& s) const {
  FileBasedMedia::Write(s);
  if (s.GetError() != noErr) return s;
  return s << kVersion << mStart << mHead;
}

bool MovieFileMedia::MatchMedia(const BaseMedia* other) const {
  if (!FileBasedMedia::MatchMedia(other)) return false;
  const MovieFileMedia* movie = dynamic_cast<const MovieFileMedia*>(other);
  return movie != nullptr && movie->mStart == mStart && movie->mHead == mHead;
}

bool MovieFileMedia::GetDirty() const {
  if (FileBasedMedia::GetDirty()) return true;
  // Only mode 2 ties the frame to the host's part; in other modes a movie frame once loaded is
  // kept when the part changes.
  return GetHost() != nullptr && SourceImageMode(GetHost()) == 2 && mFrameLoaded != GetHost()->GetPart();
}

bool MovieFileMedia::RasterizeImage(PixWorld& world) {
  Host* host = GetHost();
  const bool fields = host->GetFieldRendering();
  MovieFile movie(mFile, host->GetFPS(), fields);
  OSErr error = noErr;
  if (!movie.Loaded()) {
    error = movie.GetError();
  } else {
    mDuration = movie.GetDuration();
    // When rendering fields the part counts fields, two to a frame, so the start and head, stored
    // in frames, are doubled to match.
    const int64_t start = fields ? int64_t(mStart) * 2 : mStart;
    const int64_t head = fields ? int64_t(mHead) * 2 : mHead;
    // Parts before the start hold at the head. With start 10 and head 5, part 50 gives 40 + 5 = 45
    // and part 3 gives 0 + 5 = 5; in fields part 50 gives 30 + 10 = 40. The 64-bit sums cannot
    // overflow, and the result is cut to 32 bits after.
    const int64_t frame = std::max<int64_t>(host->GetPart() - start, 0) + std::max<int64_t>(head, 0);
    movie.SetPart(int32_t(std::min<int64_t>(frame, INT32_MAX)));
    error = movie.DrawInto(&world);
  }
  if (error != noErr) Failed(kBadMovieAlert);
  // Recorded on failure too, so the part by itself does not make the medium dirty again.
  mFrameLoaded = host->GetPart();
  if (error != noErr) return false;
  mWidth = int16_t(world.GetBounds().right - world.GetBounds().left);
  mHeight = int16_t(world.GetBounds().bottom - world.GetBounds().top);
  return true;
}
