// The player: shows the current effect in motion. It keeps a play list of
// clients (the panes that show frames) and, from the application's idle time,
// plays the effect frame by frame in real time, brings the clients up to date
// after a change, or runs a preview to RAM: a run of frames rendered once into
// the client's frame cache and then replayed at the host's frame rate, timed
// by the wall clock, until something interrupts it.
//
// The clock and the memory status are read through two seams that tests set.
#pragma once

#include <cstdint>

#include "LBroadcaster.h"
#include "LPeriodical.h"
#include "RenderTreeDependent.h"
#include "TArray.h"

typedef uint8_t LoopOption;
enum : LoopOption { kPlayOnce = 0, kPingPong = 1, kLoop = 2 };

// Milliseconds of the system tick counter (GetTickCount64 unless a test set
// another clock).
typedef uint64_t (*PlayerClockProc)();
// Available and total physical memory in bytes.
struct PlayerMemoryStatus {
  uint64_t availPhys;
  uint64_t totalPhys;
};
typedef PlayerMemoryStatus (*PlayerMemoryProc)();
// Rests for at most that many milliseconds, or until a message for the
// thread is waiting (at once when one waits already).
typedef void (*PlayerWaitProc)(uint32_t milliseconds);

struct PlayerSeams {
  // null puts the system's own back.
  static void SetClock(PlayerClockProc clock);
  static void SetMemoryStatus(PlayerMemoryProc status);
  static void SetWait(PlayerWaitProc wait);
  static uint64_t Now();
  static PlayerMemoryStatus Memory();
  static void Wait(uint32_t milliseconds);
  // The system's own clock and rest, whatever is set (a test's clock or
  // rest that watches the system's calls through them).
  static uint64_t SystemNow();
  static void SystemRest(uint32_t milliseconds);
};

// Times the replay of a preview by the wall clock.
class CPlayerTimer {
 public:
  CPlayerTimer() = default;
  virtual ~CPlayerTimer() = default;

  virtual void Begin(int32_t count, int32_t first, float rate, LoopOption loop);
  virtual void End();
  // The frame the clock calls for now, or -1 when the run is over (or never
  // ran).
  virtual int32_t GetNextFrameIndex();
  virtual void Pause();
  // Resumes from the frame stepped to while paused.
  virtual void Resume();
  virtual int32_t NextFrame();
  virtual int32_t PrevFrame();

  int32_t GetCurrent() const { return mCurrent; }
  bool IsRunning() const { return mRunning; }
  // From the clock's last reading (GetNextFrameIndex), the milliseconds
  // until the clock calls for the next frame number: the time the replay can
  // rest. 0 when the run is not running; at most a second.
  uint32_t MillisecondsToNextFrame() const;

 private:
  int32_t mCount = 0;
  int32_t mFirst = 0;
  int32_t mCurrent = 0;
  int32_t mOffset = 0;
  uint64_t mStartTime = 0;
  uint64_t mPauseTime = 0;
  uint64_t mElapsed = 0;  // milliseconds from the start at the last reading
  float mRate = 0.0f;
  LoopOption mLoop = kLoop;
  bool mRunning = false;
};

class CPlayerClient;

class CPlayer : public LPeriodical, public RenderTreeDependent, public LListener {
 public:
  // Becomes the one player, listens to the tree, its shepherd and architect
  // and to the host's preferences, sizes the preview and starts idling.
  explicit CPlayer(RenderTree* tree);
  ~CPlayer() override;
  CPlayer(const CPlayer&) = delete;
  CPlayer& operator=(const CPlayer&) = delete;

  virtual void AddToPlayList(CPlayerClient* client);
  virtual void RemoveFromPlayList(CPlayerClient* client);
  virtual void Start();
  virtual void Stop();
  virtual void Toggle();
  virtual void PauseResume();
  virtual bool Paused() const { return mPaused; }
  virtual void PrevFrame();
  virtual void NextFrame();
  virtual void DoPlay();
  virtual void DoUpdate();
  // Returns when the preview has ended.
  virtual void PreviewToRam(CPlayerClient* client);
  void ListenToMessage(int32_t message, void* parameter) override;
  virtual void SetInfoWindow(void* window) { mInfoWindow = window; }
  virtual void SetPreviewIndicator(void* indicator) { mPreviewIndicator = indicator; }
  virtual void ReloadSource(bool reload);
  virtual void Render();
  virtual void DisposeCache();
  // Asked before each step of a preview: true ends it.
  virtual bool PreviewInterrupted() { return false; }

  // Plays a frame (nothing while no client of the play list can be seen), or
  // brings the clients up to date.
  void SpendTime(const MSG& message) override;
  // At the loop's pace while playing where a client can be seen, or while
  // the clients are to be brought up to date; else not until a message.
  uint32_t MillisecondsToNextTime() const override;

  bool IsPlaying() const { return mPlaying; }
  // A preview to RAM is running.
  bool InPreview() const { return mPreviewing; }
  bool NeedsReload() const { return mReload; }
  int32_t GetPlayFrame() const { return mPlayFrame; }
  int32_t GetShownFrame() const { return mShownFrame; }
  int32_t GetFirstCached() const { return mFirstCached; }
  int32_t GetLastCached() const { return mLastCached; }
  bool IsForcedDraft() const { return mForcedDraft; }
  CPlayerTimer* GetTimer() const { return mTimer; }
  const TArray<CPlayerClient*>& GetPlayList() const { return mPlayList; }

  static CPlayer* sPlayer;

 protected:
  // Whether the mouse is being tracked (a test may answer otherwise).
  virtual bool IsMouseTracking() const;
  // The number of frames of the given size that the memory budget holds: the
  // larger of 80 % of the available and 33 % of the total physical memory,
  // computed in 64 bits.
  static uint64_t BudgetFrames(uint64_t frameBytes);
  // The client of the preview to RAM that runs; null when none runs.
  CPlayerClient* GetPreviewedClient() const { return mPreviewedClient; }

 private:
  bool PlayListSeen() const;
  void EndPreview(CPlayerClient* client, int32_t* list, int32_t part);

  TArray<CPlayerClient*> mPlayList;
  bool mPlaying = false;
  bool mPreviewing = false;
  int32_t mDirection = 1;
  int32_t mPlayFrame = 0;
  bool mReload = true;
  void* mInfoWindow = nullptr;
  void* mPreviewIndicator = nullptr;
  CPlayerClient* mPreviewedClient = nullptr;
  int32_t mFirstCached = 0;
  int32_t mLastCached = 0;
  int32_t mShownFrame = 0;
  bool mForcedDraft = false;
  CPlayerTimer* mTimer = nullptr;
  bool mPaused = false;
};

// A pane that shows the player's frames. It joins the play list of the one
// player when it is made (a player must exist) and leaves it when it goes.
class CPlayerClient {
 public:
  CPlayerClient();
  virtual ~CPlayerClient();
  CPlayerClient(const CPlayerClient&) = delete;
  CPlayerClient& operator=(const CPlayerClient&) = delete;

  virtual void TogglePlay();
  virtual void PrepareToPlay() = 0;
  virtual void PlayOneFrame(int32_t frame) = 0;
  virtual void PlayStopped() = 0;
  virtual void UpdateFrame(int32_t) {}
  virtual void PreviewToRam();
  // The number of the listed frames that the client set aside room for.
  virtual int32_t PrepareToPreview(int32_t, const int32_t*) { return 0; }
  virtual void PreviewOneFrame(int32_t) {}
  virtual void PreviewStopped() {}
  virtual void SetPreviewIndicator();
  virtual void SetPreviewRange(int32_t, int32_t) {}
  virtual void UpdatePreviewPart(int32_t) {}
  virtual void DisposeCache() {}
  virtual bool NeedsRendering(int32_t) { return false; }
  // Whether what the client shows can be seen (a pane in a minimised window
  // cannot): nothing is played or replayed for a client that cannot.
  virtual bool IsSeen() const { return true; }

  bool mPlayPrepared = false;
  bool mPreviewing = false;
};
