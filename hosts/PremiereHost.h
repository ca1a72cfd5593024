// The effect-record adapter: a call in the form of an effect plug-in of the
// Premiere kind, a selector (0 execute, 1 set-up, 2 about) and a handle to an
// effect record with the settings handle, the frames, the current frame, the
// duration, the field flags and an optional frame callback. The only such
// call in this system comes from the program started on its own: the
// stand-alone host (TweenorHost) runs the browser over a record it builds
// itself, with no frames and no callback, and writes nothing back.
//
// The records are laid out in our own 64-bit form, in the order of the
// host's fields.
#pragma once

#include <cstdint>

#include <windows.h>

#include "EditorHost.h"
#include "MacTypes.h"

// A frame buffer.
struct PPix {
  int32_t bounds[4];     // left, top, right, bottom
  int32_t rowBytes;      // only the low 14 bits count
  int32_t bitsPerPixel;  // written as 32
  int32_t reserved;
  void* pixels;          // the first byte of the pixels
  int32_t unused[2];
};
typedef PPix** PPixHand;

// A rectangle the host's callbacks take.
struct PremiereRect {
  int32_t left, top, right, bottom;
};

// Asks the host for frame `time` of source n.
typedef int16_t (*PremiereFrameCallback)(int32_t time, int16_t n, PPixHand* frame, PremiereRect* bounds, int32_t data);
typedef int16_t (*PremiereFilterCallback)(int32_t time, PPixHand* frame, PremiereRect* bounds, int32_t data);

struct EffectRecord {
  Handle settings;       // the effect's settings stream, or null
  PPixHand source1;      // first source frame, or null
  PPixHand source2;      // second source frame, or null
  PPixHand destination;  // destination frame, or null
  int32_t part;          // current frame
  int32_t total;         // duration in frames
  uint8_t reserved1[3];
  uint8_t exchangeSources;  // non-zero: the sources are exchanged while the user edits
  int32_t reserved2[6];
  int32_t callbackData;     // passed back to the frame callback
  PremiereFrameCallback callback;
  void* scratch;            // written by the stand-alone start-up, not read
  int16_t reserved3;
  int16_t fieldFlags;       // 0x0100 or 0x0200: fields are rendered
  int32_t reserved4;
  int16_t reserved5;
};
typedef EffectRecord** EffectHandle;

class PremiereHost : public EditorHost {
 public:
  enum : int16_t { kExecute = 0, kSetUp = 1, kAbout = 2 };
  enum : uint8_t { kFrameCallbackMode = 1, kFilterCallbackMode = 2 };

  // Copies what it uses of the record, takes the total and the part, and
  // finds the host's window.
  PremiereHost(int16_t selector, EffectHandle record, bool useCallbacks);
  ~PremiereHost() override;

  Handle GetReadHandle() override { return mSettings; }
  // A write-back replaces the copy, not the record's field.
  Handle& GetWriteHandle() override { return mSettings; }
  bool IsExecute() const override { return mSelector == kExecute; }
  bool IsSetUp() const override { return mSelector == kSetUp; }
  bool IsAbout() const override { return mSelector == kAbout; }
  int16_t NumSources() const override { return mNumSources; }
  bool GetFieldRendering() const override { return (mFieldFlags & 0x0300) != 0; }
  bool IsField2Dominant() const override { return false; }
  bool RenderOpaque() const override { return mCallbackMode != kFilterCallbackMode; }
  bool CanLoadImage() override;
  // Item 1 of STR# 423.
  void GetName(StringPtr name) override;
  void GetSource(int16_t n, PixWorld& world) override;
  PixWorld GetDestination() override;
  void LoadImage(int32_t time, int16_t n, PixWorld& world) override;
  bool CanDisplay() override { return false; }
  bool Display(PixWorld&) override { return false; }
  void UpdateWindows() override {}
  HWND Parent() const override { return mParent; }
  void EnterModal() override;
  void ExitModal() override;

  // The host's callbacks; what they throw is dropped.
  void TransitionCallback(int32_t time, int16_t n, PPixHand* frame, PremiereRect* bounds);
  void FilterCallback(int32_t time, PPixHand* frame, PremiereRect* bounds);

  // The active window, or its last active pop-up; null without one.
  static HWND CacheParentWnd();
  // A world over the frame buffer: the rows stored bottom up for a normal
  // rectangle, and the row bytes' flag bits dropped.
  static void SetWorldOverPPix(PixWorld& world, const PPix& frame);

  int16_t GetFieldFlags() const { return mFieldFlags; }
  bool ExchangesSources() const { return mExchangeSources; }

 protected:
  Handle mSettings;
  PPixHand mSource1;
  PPixHand mSource2;
  PPixHand mDestination;
  int32_t mCallbackData;
  PremiereFrameCallback mFrameCallback;
  PremiereFilterCallback mFilterCallback;
  int16_t mSelector;
  int16_t mFieldFlags;
  int16_t mNumSources;
  uint8_t mCallbackMode;
  bool mExchangeSources;
  HWND mParent;
};

// The stand-alone host: the program as its own host, with no window, and the
// number of sources from "VelkoFX.ini" (section "Tweenor", key "NumSources"),
// else from resource 'VYPf' 2, else 2; at most 99.
class TweenorHost : public PremiereHost {
 public:
  TweenorHost(int16_t selector, EffectHandle record);

  bool SetTotal(int32_t frames) override;
  bool CanChangeDuration() override { return true; }
  // Item 4 of STR# 423.
  void GetName(StringPtr name) override;
  bool CanDisplay() override { return false; }
  HWND Parent() const override { return nullptr; }
  // True, and nothing written back: the user ends the browser (OK or
  // Return; Cancel, Escape or its close box), which the host notes.
  bool CanApply(EffectContext*, HWND) override {
    mClosedByTheUser = true;
    return true;
  }
  bool CanCancel(EffectContext*, HWND) override {
    mClosedByTheUser = true;
    return true;
  }
  // Whether the user ended the browser: the answer is 1 then, as it is for a
  // set-up that ended on its own, with a box (a browser that did not open).
  bool ClosedByTheUser() const { return mClosedByTheUser; }
  // Asks whether to save the effect to a settings file when it changed.
  bool CanQuit(EffectContext* context, HWND window) override;
  void UpdateWindows() override {}

  // The profile file of the stand-alone host.
  static constexpr const char* kProfileFile = "VelkoFX.ini";

 private:
  bool mClosedByTheUser = false;
};

// Runs the call through the stand-alone host; a failure of the run shows the
// memory alert and answers 0. With `closedByTheUser`, whether the user ended
// the browser (TweenorHost::ClosedByTheUser).
int16_t KeyFrameEffect(int16_t selector, EffectHandle record, bool* closedByTheUser = nullptr);

// The line the stand-alone start-up writes on its standard output when the
// user closed the browser: its exit code, the set-up's answer, is 1 then and
// also after a set-up that ended on an error box, and the line tells the two
// apart (scripts/run.sh looks for it).
constexpr const char* kBrowserClosedLine = "Velko Travine: the browser was closed";

// The stand-alone start-up: the program's module gives every resource, a
// set-up record of 30 frames runs through KeyFrameEffect, and its answer is
// the exit code (0 when anything throws); when the user closed the browser it
// writes kBrowserClosedLine and a new line on its standard output, where it
// has one.
int StandAloneMain(HINSTANCE instance);
