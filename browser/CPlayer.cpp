/*
 * Drives the effect pictures over time for a list of client panes, in three ways. Idle time
 * reaches SpendTime, which either steps continuous play by one frame (DoPlay) or redraws the
 * clients after a change (DoUpdate). PreviewToRam instead holds control in its own loops, first
 * filling one client's cache and then replaying it on a CPlayerTimer, until the run ends or is
 * interrupted. All of them set the host's part, call Render if a client lacks the frame, and then
 * hand the frame number to the clients. Change messages empty the caches and set mReload, which
 * the next DoUpdate clears.
 */
#include "CPlayer.h"

#include <windows.h>

#include <new>

#include "EffectContext.h"
#include "EffectTrackList.h"
#include "EditorHost.h"
#include "KeyFrameShepherd.h"
#include "ModelUtilities.h"
#include "RenderTree.h"
#include "TrackArchitect.h"
#include "XCallLock.h"
#include "XThreadActivity.h"
#include "XTrackable.h"

// ---- Seams ----

namespace {

uint64_t SystemClock() { return GetTickCount64(); }

PlayerMemoryStatus SystemMemory() {
  MEMORYSTATUSEX status = {};
  status.dwLength = sizeof(status);
  // A failed query reports no memory, so BudgetFrames answers 0 and PreviewToRam gives up before
  // it allocates anything.
  if (!GlobalMemoryStatusEx(&status)) return PlayerMemoryStatus{0, 0};
  return PlayerMemoryStatus{status.ullAvailPhys, status.ullTotalPhys};
}

// Any message for the thread ends the rest, one that came before it too.
void SystemWait(uint32_t milliseconds) {
  if (milliseconds == 0) return;
  MsgWaitForMultipleObjectsEx(0, nullptr, milliseconds, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
}

PlayerClockProc sClock = &SystemClock;
PlayerMemoryProc sMemory = &SystemMemory;
PlayerWaitProc sWait = &SystemWait;

// value x percent / 100 without overflow for any 64-bit value.
uint64_t Percent(uint64_t value, uint64_t percent) {
  // Whole hundreds and the remainder are scaled apart, so the product stays small for percentages
  // up to 100: 199 at 33 gives 1 * 33 + 99 * 33 / 100 = 33 + 32 = 65.
  return value / 100 * percent + value % 100 * percent / 100;
}

}  // namespace

void PlayerSeams::SetClock(PlayerClockProc clock) { sClock = clock ? clock : &SystemClock; }
void PlayerSeams::SetMemoryStatus(PlayerMemoryProc status) {
  sMemory = status ? status : &SystemMemory;
}
void PlayerSeams::SetWait(PlayerWaitProc wait) { sWait = wait ? wait : &SystemWait; }
uint64_t PlayerSeams::Now() { return sClock(); }
PlayerMemoryStatus PlayerSeams::Memory() { return sMemory(); }
void PlayerSeams::Wait(uint32_t milliseconds) {
  // A rest between frames of a replay: the program's lock is let go.
  const XThreadActivity::StUnlockedWait resting;
  sWait(milliseconds);
}
uint64_t PlayerSeams::SystemNow() { return SystemClock(); }
void PlayerSeams::SystemRest(uint32_t milliseconds) { SystemWait(milliseconds); }

// ---- Timer ----

void CPlayerTimer::Begin(int32_t count, int32_t first, float rate, LoopOption loop) {
  mCount = count;
  mFirst = first;
  mLoop = loop;
  // The self-comparison is false only for NaN, so NaN and negative rates both become 0, and a rate
  // of 0 leaves the timer not running.
  mRate = rate < 0.0f || !(rate == rate) ? 0.0f : rate;
  mStartTime = PlayerSeams::Now();
  mPauseTime = 0;
  mOffset = 0;
  mCurrent = first;
  // While mRunning is true the count and the rate are above 0; GetNextFrameIndex and
  // MillisecondsToNextFrame divide by them without checking again.
  mRunning = count > 0 && mRate > 0.0f;
}

void CPlayerTimer::End() { mRunning = false; }

int32_t CPlayerTimer::GetNextFrameIndex() {
  if (!mRunning) return -1;
  const uint64_t elapsed = PlayerSeams::Now() - mStartTime;
  // Kept for MillisecondsToNextFrame, which must work from the same reading that chose the current
  // frame, not from a later one.
  mElapsed = elapsed;
  // Milliseconds times frames per second times 0.001, cut to a whole number: 110 ms at 30 frames a
  // second is 3.3, so frame 3 of the run.
  const double frames = double(elapsed) * double(mRate) * 0.001;
  // Held below 2^32 before the conversion, then used as a 32-bit count.
  const uint32_t n = frames >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(frames);
  const uint32_t count = uint32_t(mCount);
  switch (mLoop) {
    case kPingPong: {
      // Odd passes run backwards, and the end frames show twice in a row. With 4 frames, n = 0 to
      // 7 gives 0 1 2 3 3 2 1 0; for n = 5, r is 1 and 5 / 4 is odd, so r becomes 4 - 1 - 1 = 2.
      uint32_t r = n % count;
      if ((n / count) % 2 == 1) r = count - 1 - r;
      mCurrent = mFirst + int32_t(r);
      break;
    }
    case kLoop:
      mCurrent = mFirst + int32_t(n % count);
      break;
    default:
      // Playing once, or any unknown option, is over after count frames; the -1 ends the replay
      // loop in PreviewToRam.
      if (n >= count) return -1;
      mCurrent = mFirst + int32_t(n);
      break;
  }
  return mCurrent;
}

uint32_t CPlayerTimer::MillisecondsToNextFrame() const {
  if (!mRunning) return 0;
  // The frame count as GetNextFrameIndex computes it from a reading.
  auto framesAt = [this](uint64_t ms) {
    const double frames = double(ms) * double(mRate) * 0.001;
    return frames >= 4294967295.0 ? uint64_t(0xFFFFFFFFu) : uint64_t(frames);
  };
  const uint64_t n = framesAt(mElapsed);
  // The count is at its ceiling, so no later reading could exceed it and the search below would
  // have nothing to find.
  if (n >= 0xFFFFFFFFu) return 0;
  // The first whole millisecond whose count is past n: near (n + 1) / rate,
  // then moved to where the rounding of the product puts it. A rest of a
  // second or more (a slow rate) is cut to a second before any conversion.
  const double estimate = double(n + 1) * 1000.0 / double(mRate) - double(mElapsed);
  if (!(estimate < 1000.0)) return 1000;
  // At 30 frames a second with 0 ms elapsed the estimate is 33.3, so due starts at 33; 33 ms still
  // gives 0.99, frame 0, and the first loop moves due to 34. The second loop goes back when the
  // estimate landed too late. due stays at least 1 ms past the last reading.
  uint64_t due = mElapsed + (estimate > 1.0 ? uint64_t(estimate) : 1u);
  while (framesAt(due) <= n && due - mElapsed < 1000) ++due;
  while (due - 1 > mElapsed && framesAt(due - 1) > n) --due;
  const uint64_t rest = due - mElapsed;
  return rest > 1000 ? 1000u : uint32_t(rest);
}

void CPlayerTimer::Pause() {
  mPauseTime = PlayerSeams::Now();
  // Only steps made during this pause may move the clock in Resume, so the sum starts afresh.
  mOffset = 0;
}

void CPlayerTimer::Resume() {
  // Moving the start by the length of the pause keeps the paused time out of the elapsed time.
  mStartTime += PlayerSeams::Now() - mPauseTime;
  // At rate 0 the clock calls for no frame, so the steps move nothing.
  if (mRate > 0.0f) {
    // Steps become time: 3 frames forward at 30 a second put the start 100 ms earlier, so the
    // clock calls for the frame stepped to. A negative shift passes through int64_t, and the
    // unsigned subtraction then moves the start later.
    const double shift = double(mOffset) * 1000.0 / double(mRate);
    mStartTime -= uint64_t(int64_t(shift));
  }
  mOffset = 0;
}

int32_t CPlayerTimer::NextFrame() {
  if (mCount <= 0) return mCurrent;
  const int32_t old = mCurrent;
  int32_t r = (mCurrent - mFirst + 1) % mCount;
  if (r < 0) r += mCount;
  mCurrent = mFirst + r;
  // The signed distance counts a wrap as well: from the last of 10 frames to the first adds -9,
  // not 1.
  mOffset += mCurrent - old;
  return mCurrent;
}

int32_t CPlayerTimer::PrevFrame() {
  if (mCount <= 0) return mCurrent;
  const int32_t old = mCurrent;
  // The remainder of a negative number is negative in C++: from the first of 10 frames, -1 % 10 is
  // -1, and adding 10 gives 9, the last frame.
  int32_t r = (mCurrent - mFirst - 1) % mCount;
  if (r < 0) r += mCount;
  mCurrent = mFirst + r;
  mOffset += mCurrent - old;
  return mCurrent;
}

// ---- Player ----

CPlayer* CPlayer::sPlayer = nullptr;

CPlayer::CPlayer(RenderTree* tree) : RenderTreeDependent(tree) {
  // Sized first: a preview that cannot be had leaves no player behind.
  tree->SetResolution();
  tree->AddListener(this);
  tree->GetKeyFrameShepherd().AddListener(this);
  tree->GetTrackArchitect().AddListener(this);
  GetHost()->GetPrefs().AddListener(this);
  // Clients find the player through this pointer in their constructor, so only those made from
  // here on join the play list by themselves.
  sPlayer = this;
  StartIdling();
}

CPlayer::~CPlayer() {
  StopIdling();
  // Clients that outlive the player then find null and skip leaving its play list.
  if (sPlayer == this) sPlayer = nullptr;
  delete mTimer;
}

void CPlayer::AddToPlayList(CPlayerClient* client) {
  // FetchIndexOf counts from 1 and answers 0 for an absent item, so a client added twice is still
  // listed once.
  if (mPlayList.FetchIndexOf(client) == 0) mPlayList.AddItem(client);
}

void CPlayer::RemoveFromPlayList(CPlayerClient* client) { mPlayList.Remove(client); }

void CPlayer::Start() {
  if (mPlaying) return;
  mPlaying = true;
  mDirection = 1;
  TArrayIterator<CPlayerClient*> it(mPlayList);
  CPlayerClient* client;
  while (it.Next(client)) client->mPlayPrepared = false;
  Host* host = GetHost();
  const int32_t total = host->GetTotal();
  // DoPlay steps before it shows, so play started at part 5 shows frame 6 first. The remainder
  // turns a part equal to total into 0.
  mPlayFrame = total > 0 ? host->GetPart() % total : 0;
}

void CPlayer::Stop() {
  if (!mPlaying) return;
  mPlaying = false;
  TArrayIterator<CPlayerClient*> it(mPlayList);
  CPlayerClient* client;
  while (it.Next(client)) {
    client->PlayStopped();
    client->mPlayPrepared = false;
  }
  // DoPlay puts the host's part back after each frame; only here does the part move to where play
  // ended.
  GetRenderTree()->SetPart(mPlayFrame, 1);
}

void CPlayer::Toggle() {
  if (mPlaying)
    Stop();
  else
    Start();
}

void CPlayer::PauseResume() {
  if (mTimer != nullptr) {
    if (mPaused)
      mTimer->Resume();
    else
      mTimer->Pause();
  }
  mPaused = !mPaused;
}

void CPlayer::PrevFrame() {
  if (!mPaused || !mPreviewing || mPreviewedClient == nullptr) return;
  // With a timer the replay is running, and the timer must do the step so that Resume can account
  // for it. Without one the cache is still being filled: the step wraps between the first and last
  // listed frames, and a missing frame is rendered before the client is asked to show it.
  if (mTimer != nullptr) {
    mShownFrame = mTimer->PrevFrame();
  } else {
    mShownFrame = mShownFrame - 1 < mFirstCached ? mLastCached : mShownFrame - 1;
    if (mPreviewedClient->NeedsRendering(mShownFrame)) {
      GetHost()->SetPart(mShownFrame, 0);
      Render();
    }
  }
  mPreviewedClient->PreviewOneFrame(mShownFrame);
}

void CPlayer::NextFrame() {
  if (!mPaused || !mPreviewing || mPreviewedClient == nullptr) return;
  if (mTimer != nullptr) {
    mShownFrame = mTimer->NextFrame();
  } else {
    mShownFrame = mShownFrame + 1 > mLastCached ? mFirstCached : mShownFrame + 1;
    if (mPreviewedClient->NeedsRendering(mShownFrame)) {
      GetHost()->SetPart(mShownFrame, 0);
      Render();
    }
  }
  mPreviewedClient->PreviewOneFrame(mShownFrame);
}

void CPlayer::SpendTime(const MSG&) {
  if (mPlaying) {
    if (PlayListSeen()) DoPlay();
  } else {
    DoUpdate();
  }
}

uint32_t CPlayer::MillisecondsToNextTime() const {
  // The second half mirrors the test at the top of DoUpdate. Should the two differ, the loop would
  // either sleep with an update outstanding or keep calling for nothing.
  const bool due = mPlaying ? PlayListSeen() : mReload || (mForcedDraft && !IsMouseTracking());
  return due ? kAtLoopPace : kNotUntilAMessage;
}

bool CPlayer::PlayListSeen() const {
  TArrayIterator<CPlayerClient*> it(mPlayList);
  CPlayerClient* client;
  while (it.Next(client))
    if (client->IsSeen()) return true;
  return false;
}

void CPlayer::DoPlay() {
  Host* host = GetHost();
  const int32_t savedPart = host->GetPart();
  const int32_t total = host->GetTotal();
  const uint8_t loop = host->GetPrefs().endOfPlayback;
  if (total <= 0) {
    // Only frame 0 exists: every option but stopping shows it again.
    if (loop == kPlayOnce) {
      Stop();
      return;
    }
    mPlayFrame = 0;
  } else if (mPlayFrame >= total) {
    switch (loop) {
      case kPlayOnce:
        Stop();
        return;
      case kPingPong:
        // Frames run from 0 to total inclusive. With total 10, frame 10 turns the direction to -1
        // and the next frame is 10 - 1 = 9; the turn at 0 is made below, before the step, so the
        // frame never reaches -1.
        mDirection = -mDirection;
        mPlayFrame = total + mDirection;
        break;
      case kLoop:
        mPlayFrame = 0;
        break;
      default:
        break;
    }
  } else {
    if (mPlayFrame == 0 && mDirection == -1) mDirection = 1;
    mPlayFrame += mDirection;
  }
  host->SetPart(mPlayFrame, 0);
  // The host's part is only borrowed for this frame. The destructor puts it back on every way out,
  // exceptions included, and only after the clients have shown the frame.
  struct PutBack {
    Host* host;
    int32_t part;
    ~PutBack() { host->SetPart(part, 0); }
  } putBack{host, savedPart};
  TArrayIterator<CPlayerClient*> check(mPlayList);
  CPlayerClient* client;
  // One rendering serves the whole list, so the first client that lacks the frame settles it.
  while (check.Next(client)) {
    if (client->NeedsRendering(mPlayFrame)) {
      Render();
      break;
    }
  }
  TArrayIterator<CPlayerClient*> it(mPlayList);
  while (it.Next(client)) {
    // Preparing here rather than in Start also covers a client that joins while play is going on.
    if (!client->mPlayPrepared) {
      client->PrepareToPlay();
      client->mPlayPrepared = true;
    }
    client->PlayOneFrame(mPlayFrame);
  }
}

void CPlayer::DoUpdate() {
  // Besides a change, a draft forced by mouse tracking calls for an update once the mouse is let
  // go, so that the picture is rendered again at the user's quality.
  if (!mReload && !(mForcedDraft && !IsMouseTracking())) return;
  const int32_t part = GetHost()->GetPart();
  TArrayIterator<CPlayerClient*> check(mPlayList);
  CPlayerClient* client;
  while (check.Next(client)) {
    if (client->NeedsRendering(part)) {
      Render();
      break;
    }
  }
  TArrayIterator<CPlayerClient*> it(mPlayList);
  while (it.Next(client)) client->UpdateFrame(part);
  // Cleared last: if rendering or a client throws, the flag stays set and a later idle call tries
  // again.
  mReload = false;
}

bool CPlayer::IsMouseTracking() const { return XTrackable::IsTracking(); }

void CPlayer::Render() {
  const bool tracking = IsMouseTracking();
  UserPrefs& prefs = GetHost()->GetPrefs();
  mForcedDraft = tracking && prefs.setUpQuality != kQualityDraft;
  // Saves the user's quality before the draft value is written over it, and restores it even when
  // DoEffect throws.
  struct QualityBack {
    UserPrefs& prefs;
    int16_t quality;
    ~QualityBack() { prefs.setUpQuality = quality; }
  } back{prefs, prefs.setUpQuality};
  if (tracking) prefs.setUpQuality = kQualityDraft;
  StTimerTask timing;
  GetContext()->DoEffect(tracking || mPlaying || mPreviewing ? 1 : 0);
}

void CPlayer::DisposeCache() {
  TArrayIterator<CPlayerClient*> it(mPlayList);
  CPlayerClient* client;
  while (it.Next(client)) client->DisposeCache();
}

void CPlayer::ReloadSource(bool reload) {
  if (!reload) return;
  if (EffectTrackList* list = GetVideoTrackList()) list->LoadPreview();
  mReload = true;
  // Cached frames were made from the old source, so none may be replayed.
  DisposeCache();
}

void CPlayer::ListenToMessage(int32_t message, void* parameter) {
  if (message == kMsgPrefsChanged) {
    if (parameter == nullptr) return;
    switch (*static_cast<const int16_t*>(parameter)) {
      case kPrefFrameWidth:
      case kPrefFrameHeight:
        GetRenderTree()->SetResolution();
        mReload = true;
        break;
      case kPrefSetUpQuality:
        DisposeCache();
        mReload = true;
        break;
      case kPrefPreviewResolution:
        DisposeCache();
        GetRenderTree()->SetResolution();
        mReload = true;
        break;
      case kPrefSourceImageMode:
        ReloadSource(true);
        break;
      default:
        break;
    }
    return;
  }
  if (message < 0 || message > 26 || message == 3 || message == 12) return;
  // Message 15 asks for a redraw but leaves the cached frames valid; the other messages that get
  // this far make them stale.
  if (message != 15) DisposeCache();
  mReload = true;
  if (message == 4 || message == 15) {
    // For these two messages the update happens at once when the state of the Alt key matches the
    // preference; otherwise it waits for idle time.
    const int16_t alt = IsKeyPressed(VK_MENU);
    if (int16_t(GetHost()->GetPrefs().playbackKeyFlag) == alt) DoUpdate();
  }
}

uint64_t CPlayer::BudgetFrames(uint64_t frameBytes) {
  if (frameBytes == 0) return 0;
  const PlayerMemoryStatus status = PlayerSeams::Memory();
  const uint64_t avail = Percent(status.availPhys, 80);
  const uint64_t total = Percent(status.totalPhys, 33);
  // With 8000 MB in all and 2000 MB available, the shares are 2640 and 1600 MB; the larger wins,
  // so frames of 8 MB give 330. This is only an upper limit: the client may set aside fewer.
  return (avail > total ? avail : total) / frameBytes;
}

void CPlayer::PreviewToRam(CPlayerClient* client) {
  if (client == nullptr) return;
  Stop();
  Host* host = GetHost();
  const int32_t part = host->GetPart();
  const int32_t total = host->GetTotal();
  if (part == total || part < 0 || part > total) return;
  // From the current part through total inclusive: part 90 of total 100 gives 11 frames.
  int32_t count = total + 1 - part;

  // The other caches go before the memory status is read, so that what they held can count as
  // available.
  TArrayIterator<CPlayerClient*> others(mPlayList);
  CPlayerClient* other;
  while (others.Next(other))
    if (other != client) other->DisposeCache();

  // A destination without rows gives a frame of no bytes: nothing to preview.
  const PixWorld& dest = host->GetDestFrame();
  // Row bytes can be negative, so the size uses their magnitude.
  const int32_t rowBytes = dest.GetRowBytes() < 0 ? -dest.GetRowBytes() : dest.GetRowBytes();
  const uint64_t frameBytes = uint64_t(dest.Height() < 0 ? 0 : dest.Height()) * uint64_t(rowBytes);
  const uint64_t fit = BudgetFrames(frameBytes);
  // Compared in 64 bits before narrowing, so a huge budget cannot be cut to a wrong count.
  if (fit < uint64_t(count)) count = int32_t(fit);
  if (count <= 0) return;

  int32_t* list = new (std::nothrow) int32_t[size_t(count)];
  if (list == nullptr) return;
  // As count is at most total + 1 - part, the list never wraps. The replay relies on these
  // consecutive numbers, since the timer counts up from part without the list.
  for (int32_t i = 0; i < count; ++i) list[i] = (part + i) % (total + 1);

  int32_t k = 0;
  try {
    k = client->PrepareToPreview(count, list);
  } catch (...) {
    delete[] list;
    throw;
  }
  if (k <= 0) {
    client->PreviewStopped();
    delete[] list;
    return;
  }
  if (k < count) count = k;

  mFirstCached = list[0];
  mLastCached = list[count - 1];
  mPreviewing = true;
  mPreviewedClient = client;
  client->mPreviewing = true;

  bool ended = false;
  try {
    for (int32_t i = 0; i < count; ++i) {
      if (PreviewInterrupted()) {
        ended = true;
        break;
      }
      try {
        // A frame kept from an earlier preview is skipped here. For the others PreviewOneFrame
        // must follow Render directly, as the client keeps the picture just rendered.
        if (client->NeedsRendering(list[i])) {
          host->SetPart(list[i], 0);
          Render();
          client->PreviewOneFrame(list[i]);
          mShownFrame = list[i];
        }
      } catch (...) {
        // A failure at frame i shortens the run to the i frames before it, which are still
        // replayed; at i = 0 there is no replay.
        count = i;
        break;
      }
    }

    if (!ended && count > 0) {
      mTimer = new CPlayerTimer;
      mTimer->Begin(count, part, host->GetFPS(), host->GetPrefs().endOfPlayback);
      int32_t last = -1;
      for (;;) {
        if (PreviewInterrupted()) break;
        // A paused replay shows what was stepped to; the clock is not asked.
        if (mPaused) continue;
        const int32_t idx = mTimer->GetNextFrameIndex();
        if (idx == -1) break;
        // The clock can name the same frame on several passes, as a message may cut the rest
        // short; it is drawn once.
        if (idx != last) {
          last = idx;
          client->PreviewOneFrame(idx);
          mShownFrame = idx;
        }
        // Nothing changes until the clock calls for the next frame: rest
        // until then, or until a message comes for the loop to handle.
        PlayerSeams::Wait(mTimer->MillisecondsToNextFrame());
      }
    }
  } catch (...) {
    EndPreview(client, list, part);
    throw;
  }
  EndPreview(client, list, part);
}

// Shared by the normal and the exception path of PreviewToRam. It takes over the list and frees
// it, clears the timer pointer so that pausing and stepping no longer reach it, and returns to the
// part where the preview began.
void CPlayer::EndPreview(CPlayerClient* client, int32_t* list, int32_t part) {
  if (mTimer != nullptr) {
    mTimer->End();
    delete mTimer;
    mTimer = nullptr;
  }
  mPaused = false;
  client->PreviewStopped();
  client->mPreviewing = false;
  mPreviewing = false;
  mPreviewedClient = nullptr;
  delete[] list;
  GetRenderTree()->SetPart(part, 1);
}

// ---- Client ----

CPlayerClient::CPlayerClient() {
  // The client is still under construction, so the player may only store the pointer here and must
  // not call its virtual methods.
  if (CPlayer::sPlayer != nullptr) CPlayer::sPlayer->AddToPlayList(this);
}

CPlayerClient::~CPlayerClient() {
  // Leaving the list keeps the player from calling a pane that no longer exists.
  if (CPlayer::sPlayer != nullptr) CPlayer::sPlayer->RemoveFromPlayList(this);
}

void CPlayerClient::TogglePlay() {
  if (CPlayer::sPlayer != nullptr) CPlayer::sPlayer->Toggle();
}

void CPlayerClient::PreviewToRam() {
  if (CPlayer::sPlayer != nullptr) CPlayer::sPlayer->PreviewToRam(this);
}

void CPlayerClient::SetPreviewIndicator() {
  if (CPlayer::sPlayer != nullptr) CPlayer::sPlayer->SetPreviewIndicator(this);
}
