// The interface between the effect engine and the application that drives
// one call of the program. Every object that renders or edits an effect
// keeps a pointer to its host and asks it for the destination frame, the
// sources, the frame being rendered, the frame size and rate, fields,
// quality, the worker pool, progress and alerts. An adapter makes the host
// on its stack for one call; the preferences and the destination frame go
// with it. The worker pool is the program's (ProgramPool), kept between
// calls.
#pragma once

#include <atomic>
#include <cstdint>

#include "MacTypes.h"
#include "PixWorld.h"
#include "RenderServices.h"
#include "UserPrefs.h"

class BankQueue;

// The render services of the call are the host's: renderers see it only
// through RenderServices.
class Host : public RenderServices {
 public:
  Host();
  // Destroys the preferences and the destination frame, and a pool of the
  // host's own (mOwnPool); the program's pool stays for the next host, its
  // call ended (BankQueue::EndOfCall: the workers rest, but where calls
  // come close together): a host lives for one call.
  virtual ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Stores the part unchanged; the flag is not used here.
  virtual void SetPart(int32_t part, uint8_t flag);
  // Whether the host adopted the duration; the base cannot change it.
  virtual bool SetTotal(int32_t frames);
  virtual bool CanGetVideoSpecs();
  // Width, height and rate from the host's video specifications when it
  // reports them, else from the preferences.
  float GetAspectX() override;
  float GetAspectY() override;
  float GetFPS() override;
  float GetPixelAspect() override;
  virtual void GetSource(int16_t n, PixWorld& world) = 0;
  // Whether every alpha of source n, as GetSource answers it, is 255 (a
  // source the host made itself, say from a format without alpha): a
  // medium that makes its frame opaque then shows it without looking. The
  // base knows nothing of its sources: false.
  virtual bool SourceIsOpaque(int16_t n);
  virtual int16_t NumSources() const;
  virtual PixWorld GetDestination() = 0;
  virtual bool GetBottomUp();
  bool GetFieldRendering() const override = 0;
  bool IsField2() const override;
  virtual bool CanLoadImage();
  virtual bool CanChangeDuration();
  virtual bool CanTellPixelAspect();
  virtual bool CanTellDraftMode();
  virtual bool CanStopRendering();
  virtual bool CanMP();
  virtual bool GetVideoSpecs(int32_t* width, int32_t* height, float* fps);
  virtual bool IsDraftMode();
  virtual void GetName(StringPtr name) = 0;
  virtual void LoadImage(int32_t time, int16_t n, PixWorld& world) = 0;
  RenderQuality GetQuality() override = 0;
  // Polled by long loops on the calling thread; non-zero asks them to stop.
  int16_t ProgressReport(int32_t done, int32_t total) override;
  virtual int16_t ReportError() = 0;
  // Alert n, when this host shows alerts at all (ShowAlert), counted when
  // shown or kept.
  void PostAlert(int16_t n) const final;
  // The memory alert (ShowMemoryAlert), counted when shown or kept.
  void PostMemoryAlert() const final;
  // How many alerts this host has shown (a host that keeps its alerts for
  // its caller instead counts those it kept). A reader that must tell of a
  // refusal once looks at it before and after: when it did not move, no
  // record told the user, and the reader does.
  int32_t AlertsShown() const { return mAlertsShown.load(); }

  PixWorld& GetDestFrame() override { return mDestination; }
  UserPrefs& GetPrefs() override { return mPrefs; }
  const UserPrefs& GetPrefs() const override { return mPrefs; }

  // The worker pool, or null when there is none, while it is parked or when
  // the preferences switch it off: callers then work on their own thread.
  BankQueue* GetBankQueue() const override;
  void HideBankQueue() override;
  void ShowBankQueue() override;

  FieldRenderMode GetFieldRenderMode() const override;
  // The part, clamped to 0..total.
  void InitPart(int32_t part);
  // The total (30 for 0), then the part clamped again.
  void InitTotal(int32_t total);
  int32_t GetPart() const override { return mPart; }
  int32_t GetTotal() const override { return mTotal; }

  int16_t GetError() const { return mError; }
  void SetError(int16_t error) { mError = error; }

  // Whether the effect drew its background over the whole destination frame
  // since the host last said it had not (EffectContext::DrawBackground
  // notes it): a host that hands a pass a frame it did not clear clears it
  // after the pass only when nothing was drawn, instead of clearing every
  // frame the background then covers again.
  bool DestinationDrawn() const { return mDestinationDrawn; }
  void NoteDestinationDrawn(bool drawn) { mDestinationDrawn = drawn; }

  // Whether a host callback library is loaded; nothing here loads one.
  static bool AreCallbacksLoaded() { return false; }

 protected:
  // Takes the program's worker pool (made on its first use), once, when the
  // host allows one and the machine has more than one processor; throws
  // LException(memFullErr) when the pool cannot be made.
  void InitializeMP();
  // What PostAlert and PostMemoryAlert show, or keep for the host's caller:
  // whether they did. The base shows no alert n and the memory alert in
  // every mode.
  virtual bool ShowAlert(int16_t n) const;
  virtual bool ShowMemoryAlert() const;
  // A file alert that shows counts it here, as PostAlert counts its own (a
  // pool's worker may, as the calling thread does).
  void CountAlertShown() const { ++mAlertsShown; }

  PixWorld mDestination;
  BankQueue* mActivePool;
  BankQueue* mParkedPool;
  // A pool made by and for this host alone (the test host's pools of a
  // chosen size), destroyed with it; null for the program's pool.
  BankQueue* mOwnPool;
  UserPrefs mPrefs;
  int16_t mError;
  bool mDestinationDrawn = false;
  int32_t mPart;
  int32_t mTotal;

 private:
  // A host whose second field comes first answers true.
  virtual bool IsField2Dominant() const;

  mutable std::atomic<int32_t> mAlertsShown{0};
};
