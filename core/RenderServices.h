// What a renderer needs from the call that runs it: the worker pool, the
// quality and field facts of the frame, the frame being rendered, the frame
// size, the destination frame, the progress poll that lets the host stop a
// long render, and the alerts. Kernels, back ends and shape renderers are
// handed this and nothing more of the host; inside their loops the only
// upward call is the progress poll. The host of a call (Host) implements it.
#pragma once

#include <cstdint>

class BankQueue;
class PixWorld;
class UserPrefs;

typedef int16_t FieldRenderMode;
enum : FieldRenderMode { kRenderFrames = 0, kRenderField1 = 1, kRenderField2 = 2 };

typedef int16_t RenderQuality;
enum : RenderQuality { kQualityOutline = 0, kQualityDraft = 1, kQualityFull = 2 };

class RenderServices {
 public:
  virtual ~RenderServices() = default;

  // The worker pool, or null when there is none, while it is parked or when
  // the preferences switch it off: callers then work on their own thread.
  virtual BankQueue* GetBankQueue() const = 0;
  // Parks the pool (GetBankQueue answers null) and brings it back.
  virtual void HideBankQueue() = 0;
  virtual void ShowBankQueue() = 0;

  virtual RenderQuality GetQuality() = 0;
  // Whether each field is rendered on its own pass, and whether this pass is
  // the second field.
  virtual bool GetFieldRendering() const = 0;
  virtual bool IsField2() const = 0;
  virtual FieldRenderMode GetFieldRenderMode() const = 0;

  // Polled by long loops on the calling thread; non-zero asks them to stop.
  virtual int16_t ProgressReport(int32_t done, int32_t total) = 0;
  // Alert n, when the host shows alerts at all.
  virtual void PostAlert(int16_t n) const = 0;
  // The memory alert, shown in every mode.
  virtual void PostMemoryAlert() const = 0;

  // The frame every render writes into.
  virtual PixWorld& GetDestFrame() = 0;
  // The frame being rendered and the effect's length in frames.
  virtual int32_t GetPart() const = 0;
  virtual int32_t GetTotal() const = 0;
  // The width, height and rate of the host's video.
  virtual float GetAspectX() = 0;
  virtual float GetAspectY() = 0;
  virtual float GetFPS() = 0;
  virtual float GetPixelAspect() = 0;

  // The preferences of the call (keyframes read the default interpolation).
  virtual UserPrefs& GetPrefs() = 0;
  virtual const UserPrefs& GetPrefs() const = 0;

 protected:
  RenderServices() = default;
  RenderServices(const RenderServices&) = default;
  RenderServices& operator=(const RenderServices&) = default;
};
