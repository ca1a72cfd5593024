#include "RexEditHost.h"

#include <windows.h>

#include <atomic>
#include <cstring>
#include <new>

#include "Alerts.h"
#include "MemoryMgr.h"
#include "ResourceImp.h"
#include "SettingsStream.h"
#include "UMessageBox.h"
#include "XCallLock.h"
#include "XThreadActivity.h"
#include "YUV.h"

RexEditHost::Settings RexEditHost::sSettings;

namespace {
const int16_t kHostNameList = 423;
const int16_t kRexEditName = 8;
const char kPluginName[] = "Velko Travine(tm)";

int32_t ReadBigEndian32(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return int32_t(uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]);
}

int32_t Doubled(int32_t v) {
  int64_t d = int64_t(v) * 2;
  if (d > INT32_MAX) return INT32_MAX;
  if (d < INT32_MIN) return INT32_MIN;
  return int32_t(d);
}

// A frame the host describes, usable as an image of `bytes` bytes a pixel.
bool Usable(const RexBitmap* b, int32_t bytes) {
  return b != nullptr && b->pixels != nullptr && b->height <= XGWorld::kMaxHeight &&
         CheckHostFrame(b->width, b->height, b->rowBytes, bytes) == noErr;
}

// The id the settings table sees for the calling thread.
std::atomic<uint32_t> gThreadIdOverride{0};

uint32_t CallingThread() {
  const uint32_t id = gThreadIdOverride.load(std::memory_order_relaxed);
  return id != 0 ? id : uint32_t(GetCurrentThreadId());
}

// A token holds the number of the entry it was made for in its low bits.
constexpr uintptr_t kEntryBits = 7;
static_assert(RexEditHost::Settings::kThreads < (1 << kEntryBits), "an entry's number fits its token");
}  // namespace

RexEditHost::Settings::Settings()
    : mKept(), mLast(0), mUses(0), mClaims(0), mTokenSlot(TlsAlloc()) {}

RexEditHost::Settings::~Settings() {
  DisposeSpecs();
  if (mTokenSlot != TLS_OUT_OF_INDEXES) TlsFree(mTokenSlot);
}

void RexEditHost::Settings::OverrideThreadId(uint32_t id) { gThreadIdOverride.store(id); }

int RexEditHost::Settings::Own() const {
  if (mTokenSlot == TLS_OUT_OF_INDEXES) return -1;
  // Reading the slot clears the thread's last error, which a caller may
  // still be about to report.
  const DWORD error = GetLastError();
  const uintptr_t token = reinterpret_cast<uintptr_t>(TlsGetValue(mTokenSlot));
  SetLastError(error);
  const int at = int(token & ((uintptr_t(1) << kEntryBits) - 1));
  if (token == 0 || at < 1 || at > kThreads) return -1;
  // The id as well: a token is a number that wraps on a 32-bit system,
  // and no two live threads share an id.
  const Kept& kept = mKept[at];
  return kept.token == token && kept.thread == CallingThread() ? at : -1;
}

void RexEditHost::Settings::Free(Kept& kept) {
  if (kept.handle != nullptr) DisposeHandle(kept.handle);
  if (kept.ended != nullptr) CloseHandle(kept.ended);
  kept = Kept();
}

int RexEditHost::Settings::Claim() {
  if (mTokenSlot == TLS_OUT_OF_INDEXES) return 0;
  int chosen = -1;
  for (int i = 1; i <= kThreads && chosen < 0; ++i)
    if (mKept[i].token == 0) chosen = i;
  if (chosen < 0) {
    // The entry taken when no thread has ended: the least lately used.
    int spare = -1;
    for (int i = 1; i <= kThreads; ++i)
      if (i != mLast && (spare < 0 || mKept[i].used < mKept[spare].used)) spare = i;
    // Whether another entry's thread has ended, asked of all at once.
    HANDLE ended[MAXIMUM_WAIT_OBJECTS];
    int entries[MAXIMUM_WAIT_OBJECTS];
    DWORD n = 0;
    for (int i = 1; i <= kThreads; ++i) {
      if (i == spare || mKept[i].ended == nullptr) continue;
      ended[n] = mKept[i].ended;
      entries[n++] = i;
    }
    const DWORD which = n > 0 ? WaitForMultipleObjects(n, ended, FALSE, 0) : WAIT_TIMEOUT;
    chosen = which >= WAIT_OBJECT_0 && which < WAIT_OBJECT_0 + n ? entries[which - WAIT_OBJECT_0] : spare;
  }
  Kept& kept = mKept[chosen];
  Free(kept);
  const uintptr_t token = uintptr_t(++mClaims) << kEntryBits | uintptr_t(chosen);
  if (!TlsSetValue(mTokenSlot, reinterpret_cast<void*>(token))) return 0;
  kept.token = token;
  kept.thread = CallingThread();
  kept.ended = OpenThread(SYNCHRONIZE, FALSE, GetCurrentThreadId());
  return chosen;
}

Handle& RexEditHost::Settings::GetHandle() {
  const int own = Own();
  if (own < 0) return mKept[mLast].handle;
  mKept[own].used = ++mUses;
  return mKept[own].handle;
}

Handle& RexEditHost::Settings::GetWriteHandle() {
  const int own = Own();
  return mKept[own >= 0 ? own : 0].handle;
}

void RexEditHost::Settings::WrittenBack() {
  if (Own() < 0) mLast = 0;
}

void RexEditHost::Settings::DisposeSpecs() {
  for (Kept& kept : mKept) Free(kept);
  mLast = 0;
}

void RexEditHost::Settings::ExportUserData(void* buffer) {
  if (buffer == nullptr) return;
  Handle settings = GetHandle();
  int32_t n = settings != nullptr && *settings != nullptr ? GetHandleSize(settings) : 0;
  StreamOutPointer<BigEndian> stream(buffer, kUserDataSize);
  stream << int32_t(kUserDataSize) << int32_t(1) << n;
  if (n > 0) {
    HLock(settings);
    stream.Write(*settings, n);
    HUnlock(settings);
  }
  if (stream.GetError() != noErr) {
    DoPostMemoryAlert();
    std::memset(buffer, 0, 4);
  }
}

bool RexEditHost::Settings::ImportUserData(const void* block) {
  int own = Own();
  if (own < 0) own = Claim();
  Kept& kept = mKept[own];
  kept.used = ++mUses;
  mLast = own;
  // The settings of no thread in particular are replaced by these.
  for (Kept* replaced : {&kept, &mKept[0]}) {
    if (replaced->handle != nullptr) DisposeHandle(replaced->handle);
    replaced->handle = nullptr;
  }
  // No block, or one of size 0 (what an export that did not fit leaves):
  // nothing to import, and nothing refused.
  if (block == nullptr) return true;
  int32_t size = ReadBigEndian32(block);
  if (size == 0) return true;
  if (size < 0) return false;
  // The host's block is never larger than it was made: 65536 bytes.
  int32_t bound = size < kUserDataSize ? size : kUserDataSize;
  StreamInPointer<BigEndian> stream(block, bound);
  int32_t blockSize = 0, version = 0, n = 0;
  stream >> blockSize >> version;
  if (stream.GetError() != noErr) return false;
  if (version > 1) {
    DoPostAlert(kSettingsIncompatibleAlert);
    return false;
  }
  stream >> n;
  if (stream.GetError() != noErr || n < 0 || n > bound - 12) return false;
  if (n == 0) return true;
  Handle h = NewHandle(n);
  if (h == nullptr || *h == nullptr) {
    // A handle may come without its block.
    DisposeHandle(h);
    DoPostMemoryAlert();
    return false;
  }
  HLock(h);
  OSErr err = stream.Read(*h, n);
  HUnlock(h);
  if (err != noErr) {
    DisposeHandle(h);
    return false;
  }
  kept.handle = h;
  return true;
}

RexEditHost::RexEditHost(ModeType mode, const RexTransition* record)
    : mFieldType(0),
      mMode(mode),
      mCurrentField(kWholeFrame),
      mAspectA(record->aspectA),
      mAspectB(record->aspectB),
      mSources{nullptr, nullptr},
      mSourceBitmaps{nullptr, nullptr},
      mSourceHolds{kWholeFrame, kWholeFrame},
      mGivenAsYUY2{false, false},
      mDest(nullptr),
      mDestIsOwn(false),
      mDestHoldsField(false),
      mParent(record->window),
      mLoadImage(record->loadImage) {
  if (mode == kModeExecute && record->destination != nullptr)
    mFieldType = record->destination->fieldType;
  InitTotal(mFieldType != 0 ? Doubled(record->duration) : record->duration);
}

RexEditHost::~RexEditHost() {
  delete mSources[1];
  delete mSources[0];
  delete mDest;
}

bool RexEditHost::GetVideoSpecs(int32_t* width, int32_t* height, float* fps) {
  bool ntsc = mAspectA > mAspectB;
  if (width != nullptr) *width = 720;
  if (height != nullptr) *height = ntsc ? 480 : 576;
  if (fps != nullptr) *fps = ntsc ? kNTSCFrameRate : kPALFrameRate;
  return true;
}

void RexEditHost::GetName(StringPtr name) { GetIndString(name, kHostNameList, kRexEditName); }

void RexEditHost::LoadImage(int32_t time, int16_t n, PixWorld& world) {
  if (time >= GetTotal()) time = GetTotal() - 1;
  if (mLoadImage == nullptr || !world.HasPixels()) return;
  const ShortRect& box = world.GetBounds();
  RexBitmap b;
  b.width = box.right - box.left;
  b.height = box.bottom - box.top;
  b.rowBytes = world.GetRowBytes();
  b.bitsPerPixel = 32;
  b.pixels = world.GetBaseAddr();
  b.reserved = 0;
  b.format = kRexRGBQ;
  b.fieldType = 0;
  CallHostBack([&] { mLoadImage(n, time, &b); });
  // The host wrote the top row first.
  world.SetContent(world.Width(), world.Height(), world.GetRowBytes(), world.GetBaseAddr());
}

bool RexEditHost::SourceIsOpaque(int16_t n) { return (n == 0 || n == 1) && mGivenAsYUY2[n]; }

bool RexEditHost::HoldsFields(const RexBitmap* b) const {
  return mFieldType != 0 && b != nullptr && b->format == kRexYUY2 && b->height >= 2 && b->height % 2 == 0 &&
         b->width > 0 && b->width <= XGWorld::kMaxWidth && int64_t(b->width) * 4 * 2 <= 32767 &&
         int64_t(b->rowBytes) * 2 <= INT32_MAX;
}

PixWorld* RexEditHost::Source(int16_t n) {
  PixWorld*& source = mSources[n];
  const RexBitmap*& bitmap = mSourceBitmaps[n];
  if (bitmap == nullptr) return source;
  const FieldType wanted = HoldsFields(bitmap) ? mCurrentField : FieldType(kWholeFrame);
  if (source != nullptr && mSourceHolds[n] == wanted) return source;
  source = ConvertBitmap(bitmap, wanted, source);
  mSourceHolds[n] = wanted;
  // A source that could not be had is not asked for again in this call,
  // nor converted only once when it holds the whole frame.
  if (source == nullptr || wanted == kWholeFrame) bitmap = nullptr;
  return source;
}

void RexEditHost::GetSource(int16_t n, PixWorld& world) {
  PixWorld* source = n == 0 || n == 1 ? Source(n) : nullptr;
  world = source != nullptr ? PixWorld(*source) : PixWorld();
  if (source == nullptr || mSourceHolds[n] == kWholeFrame) world.DeInterlace(mCurrentField);
}

PixWorld RexEditHost::GetDestination() {
  PixWorld world = mDest != nullptr ? PixWorld(*mDest) : PixWorld();
  if (!mDestHoldsField) world.DeInterlace(mCurrentField);
  return world;
}

namespace {
// The rows of the host's buffer a pass reads or writes: all of them for
// kWholeFrame, else the field's, every second row from its first (the
// second field's first row is the buffer's second), as a whole frame's image
// of an even height shows that field.
struct BufferRows {
  uint8_t* first;
  int32_t height;
  int32_t rowBytes;
};
BufferRows RowsOf(const RexBitmap* b, FieldType field) {
  BufferRows rows{static_cast<uint8_t*>(b->pixels), b->height, b->rowBytes};
  if (field != kWholeFrame) {
    if (field == kSecondField) rows.first += b->rowBytes;
    rows.height /= 2;
    rows.rowBytes *= 2;
  }
  return rows;
}
}  // namespace

PixWorld* RexEditHost::ConvertBitmap(const RexBitmap* b, FieldType field, PixWorld* world) {
  if (b->format == kRexYUY2 && Usable(b, 2)) {
    if (world == nullptr) world = new (std::nothrow) PixWorld();
    if (world == nullptr) {
      PostMemoryAlert();
      return nullptr;
    }
    const BufferRows rows = RowsOf(b, field);
    OSErr err = YUY2toRGBQ(*world, b->width, rows.height, rows.first, rows.rowBytes, GetBankQueue());
    if (err == memFullErr) PostMemoryAlert();
    if (err != noErr) {
      delete world;
      return nullptr;
    }
    return world;
  }
  delete world;
  return b->format == kRexRGBQ ? WrapFrame(b) : nullptr;
}

PixWorld* RexEditHost::WrapFrame(const RexBitmap* b) {
  if (!Usable(b, 4)) return nullptr;
  // Positive height: the host's first row is the top row.
  PixWorld* world = new (std::nothrow)
      PixWorld(int16_t(b->width), int16_t(b->height), int16_t(b->rowBytes), b->pixels);
  if (world == nullptr) PostMemoryAlert();
  return world;
}

PixWorld* RexEditHost::PreProcessDestination(const RexBitmap* b) {
  if (b == nullptr) return nullptr;
  if (b->format == kRexRGBQ) return WrapFrame(b);
  // Anything else renders into a frame of the adapter's own; 'YUY2' is
  // written back after both passes.
  if (b->format == kRexYUY2 && !Usable(b, 2)) return nullptr;
  if (b->width <= 0 || b->height <= 0 || b->width > XGWorld::kMaxWidth ||
      b->height > XGWorld::kMaxHeight)
    return nullptr;
  mDestHoldsField = HoldsFields(b);
  try {
    // Not cleared: each pass's background covers its rows, and FinishPass
    // clears those of a pass that drew nothing.
    const int16_t height = int16_t(mDestHoldsField ? b->height / 2 : b->height);
    PixWorld* world = new PixWorld(ShortRect{0, 0, height, int16_t(b->width)}, UnclearedPixels());
    mDestIsOwn = true;
    return world;
  } catch (...) {
    PostMemoryAlert();
    return nullptr;
  }
}

void RexEditHost::PreProcessImages(const RexBitmap* first, const RexBitmap* second,
                                   const RexBitmap* destination) {
  // The pool the passes render with; the sources (converted when first
  // asked for) and the destination's clear share it.
  InitializeMP();
  mSourceBitmaps[0] = first;
  mSourceBitmaps[1] = second;
  mGivenAsYUY2[0] = first != nullptr && first->format == kRexYUY2;
  mGivenAsYUY2[1] = second != nullptr && second->format == kRexYUY2;
  mDest = PreProcessDestination(destination);
}

void RexEditHost::PrepareToRender(int32_t part, FieldType field) {
  InitPart(part);
  mCurrentField = field;
  NoteDestinationDrawn(false);
}

void RexEditHost::FinishPass() {
  if (mDest == nullptr || !mDestIsOwn || DestinationDrawn()) return;
  const PixWorld rows = GetDestination();
  rows.Fill(rows.Box(), Pix32(0, 0, 0, 0), GetBankQueue());
}

void RexEditHost::PostProcessField(const RexBitmap* b) {
  if (!mDestHoldsField || b == nullptr || mDest == nullptr || !Usable(b, 2)) return;
  WriteBack(b, mCurrentField);
}

void RexEditHost::PostProcessDestination(const RexBitmap* b) {
  if (mDestHoldsField || b == nullptr || b->format != kRexYUY2 || mDest == nullptr || !Usable(b, 2)) return;
  WriteBack(b, kWholeFrame);
}

void RexEditHost::WriteBack(const RexBitmap* b, FieldType field) {
  const BufferRows rows = RowsOf(b, field);
  OSErr err = RGBQtoYUY2(*mDest, b->width, rows.height, rows.first, rows.rowBytes, GetBankQueue());
  if (err == memFullErr) PostMemoryAlert();
}

int32_t RexEditHost::SetUp(const RexTransition* record) {
  RexEditHost host(kModeSetUp, record);
  int16_t result = host.Run();
  // Only a write-back is success: a set-up that threw answers 0 from Run too.
  return result == 0 && host.GetEditResult() == 0 ? 1 : 0;
}

int32_t RexEditHost::Render(const RexTransition* record) {
  RexEditHost host(kModeExecute, record);
  // What the passes cannot catch themselves (the pool, the frames around
  // them, their write-back) ends the call with the memory alert: the host
  // is never answered 0 without a word.
  try {
    host.PreProcessImages(record->first, record->second, record->destination);
    if (host.mFieldType == 0) {
      host.PrepareToRender(record->frame, kWholeFrame);
      host.Run();
      host.FinishPass();
    } else {
      FieldType f1 = host.mFieldType == 2 ? kSecondField : kFirstField;
      FieldType f2 = f1 == kSecondField ? kFirstField : kSecondField;
      int32_t part = Doubled(record->frame);
      host.PrepareToRender(part, f1);
      host.Run();
      host.FinishPass();
      host.PostProcessField(record->destination);
      host.PrepareToRender(part == INT32_MAX ? part : part + 1, f2);
      host.Run();
      host.FinishPass();
      host.PostProcessField(record->destination);
    }
    host.PostProcessDestination(record->destination);
  } catch (...) {
    host.PostMemoryAlert();
    return 0;
  }
  // Settings that did not read: the frame holds the default effect, drawn
  // for a host that keeps the frame whatever the answer, but it is not the
  // host's effect, and the host is told so.
  if (host.DrewInPlaceOfSettings()) return 0;
  const RexBitmap* d = record->destination;
  return d != nullptr && (d->format == kRexYUY2 || d->format == kRexRGBQ) ? 1 : 0;
}

namespace {
// One set-up at a time: the framework the browser runs on keeps its state
// for the process (the application, its windows, its periodicals). The turn
// is its holder's id and a handle the holder keeps on its own thread, taken
// together by one exchange; a thread that waits for it looks every
// kLookEvery, answering the messages sent to it meanwhile (the open set-up's
// thread may send them: it disables and enables the host's window, and its
// windows, owned by the host's, talk to it). A holder's thread may be ended
// with its browser open, its turn never given back: a thread that waits
// looks whether the holder still runs, and takes the turn of one that has
// ended. The holder's handle keeps its thread's id from being given to
// another thread while the turn is held, so that the id opened names the
// holder as long as the turn is still the one read. What the holder's
// set-up took that outlives its thread (the host's window it disabled) is
// kept with the turn, for the thread that takes the turn of an ended holder
// to give back.
class SetUpTurn {
 public:
  DWORD Holder() const { return IdOf(mTurn.load()); }
  bool HeldHere() const { return Holder() == GetCurrentThreadId(); }
  // Takes the turn for the calling thread, `own` (a handle on it, or null)
  // kept with it, closed as the turn is given back.
  bool Take(HANDLE own) {
    uint64_t none = 0;
    return mTurn.compare_exchange_strong(none, Turn(GetCurrentThreadId(), own));
  }
  void GiveBack() { CloseOwn(mTurn.exchange(0)); }
  // Takes the turn for the calling thread, as Take, from a holder whose
  // thread has ended: the ended holder's turn is exchanged for the caller's
  // in one step, so that the thread that finds it ended is the one that
  // gives back what that set-up took and forgets what it left (no newcomer
  // takes the turn in between). Three calls on kernel objects, a look.
  bool TakeFromAnEndedHolder(HANDLE own) {
    const uint64_t seen = mTurn.load();
    // A holder with no handle of its own is waited for.
    if (seen == 0 || HandleOf(seen) == nullptr) return false;
    const HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, IdOf(seen));
    if (thread == nullptr) return false;
    const bool ended = WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
    CloseHandle(thread);
    uint64_t expected = seen;
    if (!ended || !mTurn.compare_exchange_strong(expected, Turn(GetCurrentThreadId(), own))) return false;
    CloseOwn(seen);
    return true;
  }
  // The host's window the holder's set-up disabled, having found it
  // enabled, until the set-up gives it back (null: none).
  void NoteDisabled(HWND window) { mDisabled.store(window); }
  HWND TakeDisabled() { return mDisabled.exchange(nullptr); }

 private:
  // A kernel handle has 32 significant bits, sign-extended, on every
  // Windows: the id and the handle fit one exchange.
  static uint64_t Turn(DWORD id, HANDLE own) {
    return uint64_t(id) | uint64_t(uint32_t(reinterpret_cast<uintptr_t>(own))) << 32;
  }
  static DWORD IdOf(uint64_t turn) { return DWORD(turn); }
  static HANDLE HandleOf(uint64_t turn) {
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(static_cast<int32_t>(uint32_t(turn >> 32))));
  }
  static void CloseOwn(uint64_t turn) {
    if (const HANDLE own = HandleOf(turn)) CloseHandle(own);
  }

  std::atomic<uint64_t> mTurn{0};
  std::atomic<HWND> mDisabled{nullptr};
};
SetUpTurn gSetUps;

std::atomic<const SetUpInsideASend::Seams*> gInsideASendSeams{nullptr};

ULONGLONG LookingClock() {
  const SetUpInsideASend::Seams* seams = gInsideASendSeams.load();
  return seams != nullptr && seams->now != nullptr ? seams->now() : GetTickCount64();
}

// Waits kLookEvery at most for a message sent to the thread, and answers
// those that came: whether one came (none is answered otherwise).
bool AnswerSentMessagesAWhile() {
  if (MsgWaitForMultipleObjectsEx(0, nullptr, SetUpInsideASend::kLookEvery, QS_SENDMESSAGE, MWMO_INPUTAVAILABLE) ==
      WAIT_TIMEOUT)
    return false;
  MSG none;
  PeekMessageA(&none, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  return true;
}

// The calling host's window as the owner of the thread's boxes while a call
// runs; the thread's owner as it was after.
class StBoxOwner {
 public:
  explicit StBoxOwner(HWND owner) : mSaved(UMainWindow::sWindow) { UMainWindow::sWindow = owner; }
  ~StBoxOwner() { UMainWindow::sWindow = mSaved; }
  StBoxOwner(const StBoxOwner&) = delete;
  StBoxOwner& operator=(const StBoxOwner&) = delete;

 private:
  HWND mSaved;
};

// Whether the calling thread is handling a message that another thread sent
// it and waits for the answer to.
bool InAnotherThreadsSend() { return (InSendMessageEx(nullptr) & (ISMEX_SEND | ISMEX_REPLIED)) == ISMEX_SEND; }

// What the user is told when a set-up cannot wait for the open one.
constexpr char kAnotherSetUpOpen[] =
    "Velko Travine is open for another transition. Close its window, then ask again.";
// What the user is told when a set-up is asked for in the middle of a call
// of the same thread's, no set-up being open.
constexpr char kInTheMiddleOfACall[] =
    "Velko Travine is in the middle of another call. Let it finish, then ask again.";

// How long the calling thread waits for the open set-up's thread to answer
// one question (XThreadActivity::WaitsInsideTheCaller), taking no message.
DWORD AnswerPatience() {
  const SetUpInsideASend::Seams* seams = gInsideASendSeams.load();
  return seams != nullptr && seams->patience != nullptr ? seams->patience() : SetUpInsideASend::kPatience;
}

// What a set-up asked for inside another thread's message has seen of the
// open set-up's thread (SetUpInsideASend in RexEditHost.h).
class OpenSetUpLooks {
 public:
  // Whether the holder of the turn is seen waiting for the calling thread.
  bool WaitsForThisThread(DWORD holder) {
    const SetUpInsideASend::Seams* seams = gInsideASendSeams.load();
    if (seams != nullptr && seams->looking != nullptr) seams->looking();
    const XThreadActivity::Look seen = XThreadActivity::LookAt(holder);
    const ULONGLONG now = LookingClock();
    const bool callsHere = seen.activity == XThreadActivity::kCallingOut && seen.callee == GetCurrentThreadId();
    const DWORD calling = callsHere ? holder : 0;
    if (calling != mCalling) {
      mCalling = calling;
      mAnsweredInItsCall = false;
    }
    bool stops = false;
    if (seen.activity == XThreadActivity::kFree) {
      mStill = false;
    } else if (!mAnsweredInItsCall && XThreadActivity::WaitsInsideTheCaller(holder, AnswerPatience())) {
      stops = true;
    } else if (!mStill || holder != mHolder || seen.progress != mProgress) {
      mStill = true;
      mHolder = holder;
      mProgress = seen.progress;
      mSince = now;
    } else {
      stops = now - mSince >= SetUpInsideASend::kStillFor;
    }
    if (seams != nullptr && seams->looked != nullptr) seams->looked(seen, stops);
    return stops;
  }
  // The calling thread has answered messages sent to it since its last look.
  // Where that look saw the holder inside a call to its windows, one of them
  // may have been that call's: the holder's wait may have been in the middle
  // of a round of the messages sent to it then (one that the look's question
  // began), and a round answers every message that reaches the thread while
  // it looks, its own answer come or not. Its answers from inside that call
  // prove nothing until a look has seen it out of it.
  void Answered() {
    if (mCalling != 0) mAnsweredInItsCall = true;
  }

 private:
  bool mStill = false;  // seen neither free nor making progress since mSince
  DWORD mHolder = 0;
  uint32_t mProgress = 0;
  ULONGLONG mSince = 0;
  DWORD mCalling = 0;  // the holder, when the last look saw it inside a call to this thread's windows
  bool mAnsweredInItsCall = false;
};

// The set-up's turn for a scope: taken, or refused when the calling thread
// cannot wait for it.
class StSetUpTurn {
 public:
  // A thread that holds the program's lock (called back from inside a call
  // of its own) or whose browser is open (called from one of its windows
  // meanwhile) would wait for itself: refused, telling the user. Any other
  // waits for the turn, answering the messages sent to it; one handling a
  // message another thread sent looks at the open set-up's thread as it
  // waits, and stops, telling the user, once that thread is seen waiting
  // for it.
  StSetUpTurn() : mTaken(false), mOwn(nullptr), mFromAnEndedHolder(false) {
    if (gSetUps.HeldHere() || XCallLock::Program().HeldHere()) {
      PostStringAlert(gSetUps.Holder() != 0 ? kAnotherSetUpOpen : kInTheMiddleOfACall);
      return;
    }
    const bool insideASend = InAnotherThreadsSend();
    // A handle on this thread, kept with the turn (none: those that wait
    // for it cannot tell whether this thread has ended).
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &mOwn, SYNCHRONIZE, FALSE, 0);
    OpenSetUpLooks looks;
    while (!gSetUps.Take(mOwn)) {
      if (gSetUps.TakeFromAnEndedHolder(mOwn)) {
        mFromAnEndedHolder = true;
        break;
      }
      const DWORD holder = gSetUps.Holder();
      if (insideASend && holder != 0 && looks.WaitsForThisThread(holder)) {
        if (mOwn != nullptr) CloseHandle(mOwn);
        PostStringAlert(kAnotherSetUpOpen);
        return;
      }
      if (AnswerSentMessagesAWhile()) looks.Answered();
    }
    mTaken = true;
  }
  ~StSetUpTurn() {
    if (mTaken) gSetUps.GiveBack();
  }
  StSetUpTurn(const StSetUpTurn&) = delete;
  StSetUpTurn& operator=(const StSetUpTurn&) = delete;
  bool Taken() const { return mTaken; }
  // Whether the turn was taken from a holder whose thread had ended, its
  // set-up never finished.
  bool FromAnEndedHolder() const { return mFromAnEndedHolder; }

 private:
  bool mTaken;
  HANDLE mOwn;
  bool mFromAnEndedHolder;
};
// What a set-up whose thread ended with its browser open took and left,
// before the next set-up starts: the host's window it disabled, found
// enabled, is enabled again (a later set-up would find it disabled and
// leave it so), and the process's state forgets the ended run.
void GiveBackWhatAnEndedSetUpTook() {
  EditorHost::EnableHostWindow(gSetUps.TakeDisabled(), true);
  if (EditorHost::sForgetEndedSetUp != nullptr) EditorHost::sForgetEndedSetUp();
}
}  // namespace

void SetUpInsideASend::SetSeams(const Seams* seams) { gInsideASendSeams.store(seams); }

// An enabled window is noted before it is disabled, and the note dropped
// when the set-up did not disable it: a thread ended anywhere in between
// (the disabling waits for the window's thread to answer) leaves the window
// for the next set-up to enable, which changes nothing where the disabling
// had not begun.
void RexEditHost::EnterModal() {
  const HWND parent = Parent();
  if (parent != nullptr && IsWindowEnabled(parent)) gSetUps.NoteDisabled(parent);
  EditorHost::EnterModal();
  if (!IsModal() || !mParentWasEnabled) gSetUps.NoteDisabled(nullptr);
}

// Noted given back once it is: a thread ended in between has it enabled
// once more by the next set-up.
void RexEditHost::ExitModal() {
  const bool noted = IsModal() && mParentWasEnabled;
  EditorHost::ExitModal();
  if (noted) gSetUps.NoteDisabled(nullptr);
}

int32_t RexEditExportCall(int32_t reserved, int32_t command, void* data) {
  const bool record = reserved == 0 && (command == 21 || command == 31) && data != nullptr;
  StBoxOwner owner(record ? static_cast<const RexTransition*>(data)->window : nullptr);
  if (reserved == 0 && command == 21) {
    StSetUpTurn turn;
    if (!turn.Taken()) return 0;
    // Another host thread may ask what this one is doing meanwhile.
    const XThreadActivity::StWatch watched;
    StCallLock oneAtATime;
    if (turn.FromAnEndedHolder()) GiveBackWhatAnEndedSetUpTook();
    return RexEditFunctionControl(reserved, command, data);
  }
  StCallLock oneAtATime;
  return RexEditFunctionControl(reserved, command, data);
}

int32_t RexEditFunctionControl(int32_t reserved, int32_t command, void* data) {
  if (reserved != 0) return 0;
  try {
    switch (command) {
      case 0:
      case 20:
      case 30:
      case 32:
        return 1;
      case 1:
        if (data == nullptr) return 0;
        std::memcpy(data, kPluginName, sizeof kPluginName);
        return 1;
      case 10:
        return RexEditHost::kUserDataSize;
      case 11:
        RexEditHost::sSettings.ExportUserData(data);
        return 1;
      case 12:
        return RexEditHost::sSettings.ImportUserData(data) ? 1 : 0;
      case 21:
        if (data == nullptr) return 0;
        return RexEditHost::SetUp(static_cast<const RexTransition*>(data));
      case 29: {
        if (data == nullptr) return 0;
        uint32_t format = kRexYUY2;
        std::memcpy(data, &format, 4);
        return 1;
      }
      case 31:
        if (data == nullptr) return 0;
        return RexEditHost::Render(static_cast<const RexTransition*>(data));
      default:
        return 0;
    }
  } catch (...) {
    return 0;
  }
}
