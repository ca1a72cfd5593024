// The host of one call that edits or renders an effect: what every adapter
// shares. It answers the host application's request (about, set-up or
// execute), copies the host's frame size and rate into the preferences,
// decides the quality, keeps the host's window disabled while the browser
// runs, and decides which alerts reach the user: alerts only during set-up
// and only while no error is recorded, file alerts only during set-up and
// while they are not silenced; the memory alert always.
// The adapters supply where the settings, sources and destination come from
// and which request it is.
#pragma once

#include <cstdint>

#include "EffectTrack.h"
#include "Host.h"
#include "MacTypes.h"
#include "XCallLock.h"
#include "XThreadActivity.h"

class EffectContext;
class RenderTree;

typedef int16_t TimeCodeType;
enum : TimeCodeType { kTimeCode25 = 0, kTimeCodeOther = 1 };

// The frame rates of the two video standards' editors, in frames a second:
// NTSC's (frames of 720 x 480) and PAL's (720 x 576).
constexpr float kNTSCFrameRate = 29.97f;
constexpr float kPALFrameRate = 25.0f;

// The style of time shown to the user (the time-display preference).
typedef uint8_t DisplayTime;

// A process-wide error code, kept across calls; a set-up or a render runs
// with it cleared (ErrorSetter).
extern int16_t sError;

// Clears sError for its scope and gives back the value it had.
class ErrorSetter {
 public:
  ErrorSetter() : mSaved(sError) { sError = 0; }
  ~ErrorSetter() { sError = mSaved; }
  ErrorSetter(const ErrorSetter&) = delete;
  ErrorSetter& operator=(const ErrorSetter&) = delete;

 private:
  int16_t mSaved;
};

class EditorHost : public Host {
 public:
  // The edit result starts at 1.
  EditorHost();
  ~EditorHost() override;

  // The holder of the host's settings handle; the write-back stores a new
  // handle in it.
  virtual Handle& GetWriteHandle() = 0;
  // The write-back has written the effect into GetWriteHandle's holder.
  virtual void SettingsWrittenBack() {}
  // The settings the host passes in, or null when it has none. Read, never
  // freed.
  virtual Handle GetReadHandle() = 0;
  virtual bool IsSetUp() const = 0;
  virtual bool IsExecute() const = 0;
  virtual bool IsAbout() const = 0;
  // Whether the host wants the rendered frame opaque.
  virtual bool RenderOpaque() const = 0;
  virtual bool CanSetCTI();
  virtual bool CanGetCTI();
  virtual bool CanDisplay();
  virtual bool CanGetStartTime();
  virtual bool SupportDragAndDrop();
  virtual bool SetCTI(int32_t time);
  virtual bool GetCTI(int32_t* time);
  virtual bool Display(PixWorld& world);
  virtual bool IsBottomUp();
  // 0 at 25 frames per second (the whole part of GetFPS), else 1.
  virtual TimeCodeType GetTimeCodeType();
  virtual int32_t GetStartTime();
  // The low byte of the time-display preference.
  virtual DisplayTime GetTimeView();
  // The host application's window, or null.
  virtual HWND Parent() const = 0;
  // Disables the host's window (remembering whether it was enabled) and
  // takes the mouse capture from whoever holds it.
  virtual void EnterModal();
  // Gives the host's window back the state EnterModal found; does nothing
  // when EnterModal has not disabled it, or it was given back already.
  virtual void ExitModal();
  // Enables or disables a host's window (nothing for null or a handle that
  // is no longer a window), with the program's lock let go: the window may
  // be another thread's.
  static void EnableHostWindow(HWND window, bool enabled);
  // The user asks to quit: when the effect must go back to the host, asks
  // whether to save it (yes writes it back, cancel keeps the browser open);
  // then ExitModal. False when cancelled or when the write-back failed.
  virtual bool CanQuit(EffectContext* context, HWND window);
  // The user confirmed: writes the effect back when the host's copy is out of
  // date, then ExitModal and true. A write-back that fails keeps the host's
  // handle as it was, shows the memory alert and answers false (the browser
  // stays open).
  virtual bool CanApply(EffectContext* context, HWND window);
  // The user cancelled set-up: ExitModal, then true.
  virtual bool CanCancel(EffectContext* context, HWND window);
  virtual void UpdateWindows();

  // The whole call: about answers 0; set-up runs the browser over a 240 x 180
  // preview frame and answers its edit result; execute renders the current
  // part into the host's destination and answers the error field. The
  // destination frame is emptied before it returns.
  int16_t Run();

  // Calls the host back (a frame it is asked for) with the program's lock
  // let go, the notices kept: the host's code may wait for another of its
  // threads that is calling the program. A call that goes in meanwhile
  // changes nothing this one is using: its context and tree are its own, the
  // pool serves one caller at a time and finishes each batch before it
  // returns, notices stay with their thread, and a render gives the tracks'
  // name counters back before the host's code runs and keeps what they are
  // after it (StHostCode), so that a set-up's step that goes in numbers on.
  template <typename Call>
  void CallHostBack(Call call) const {
    const StHostCode away(*this);
    const XThreadActivity::StUnlockedCall unlocked(0, StCallUnlocked::kKeepNotices);
    call();
  }

  // Copies what the host reports into the preferences: the source-image mode
  // (2 when the host loads images, else 0) and its frame size and rate.
  void LoadPrefs();
  // Nothing is stored between calls.
  void SavePrefs();

  // During set-up the set-up quality preference; at render time what the
  // host says when it can tell draft mode and the preferences ask it, else
  // the draft-rendering preference.
  RenderQuality GetQuality() override;
  // Answers the error field, posting its alert through PostAlert (AlertFor),
  // which holds it back because the field is set: a host error is never
  // shown this way.
  int16_t ReportError() override;
  // The alert of a host error: 3 for -108, 5 for -36, 9 for any other.
  static int16_t AlertFor(int16_t error);
  // Alert n, only during set-up and while the error field is 0.
  bool ShowAlert(int16_t n) const override;
  // Alert n titled with the file name, only during set-up and while file
  // alerts are not silenced (EatFileAlerts).
  void PostFileAlert(int16_t n, ConstStringPtr fileName) const;

  // A render's Run of this host found the host's settings not reading whole
  // (damaged or refused, not for want of memory) and drew the default effect
  // in their place.
  bool DrewInPlaceOfSettings() const { return mDrewInPlaceOfSettings; }

  // What the browser's run answers: 1 until the settings are written back.
  int16_t GetEditResult() const { return mEditResult; }
  void SetEditResult(int16_t result) { mEditResult = result; }

  // The effect differs from what the host holds and must be written back.
  static bool sHostNeedsUpdate;

  // The browser's run over the render tree, answering the edit result (the
  // browser installs it). While it is null set-up is not available: Run gives
  // the window back at once and answers the edit result, 1.
  typedef int16_t (*SetupRunner)(RenderTree& tree);
  static SetupRunner sDoSetup;
  // Forgets what a set-up whose thread was ended in the middle of its run
  // (the browser open) left in the process's state, before the next set-up
  // runs; null: nothing to forget.
  static void (*sForgetEndedSetUp)();

 protected:
  // EnterModal disabled the host's window and ExitModal has not yet given it
  // back.
  bool IsModal() const { return mModal; }

  bool mParentWasEnabled;
  int16_t mEditResult;

 private:
  // Writes the effect's settings into the host's handle when the host's copy
  // is out of date. False, with the handle, the flag and the edit result as
  // they were and the memory alert shown, when the stream cannot be written.
  bool WriteBack(EffectContext* context);

  bool mModal;  // IsModal
  bool mDrewInPlaceOfSettings;
  // A render's give-back of the tracks' name counters (Run), while it runs.
  EffectTrack::StCounters* mRenderCounters = nullptr;

  // The render's state that other calls see, given back for the host's
  // code and kept again after it.
  class StHostCode {
   public:
    explicit StHostCode(const EditorHost& host);
    ~StHostCode();
    StHostCode(const StHostCode&) = delete;
    StHostCode& operator=(const StHostCode&) = delete;

   private:
    const EditorHost& mHost;
  };
};
