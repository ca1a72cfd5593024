// The test host: a Host for the tests and benchmarks of every subsystem.
// It renders whatever the test sets up, with or without a worker pool of a
// chosen size, at a chosen quality, field mode, frame size and rate; it can
// ask the renderer to stop after a number of progress polls; and it records
// the alerts posted through it instead of showing them.
#pragma once

#include <cstdint>
#include <vector>

#include "Host.h"

class TestHost : public Host {
 public:
  TestHost();
  ~TestHost() override;

  // The worker pool: 0 workers means none (every job runs on the calling
  // thread); 1 to 4 makes a pool of that many workers, replacing any pool.
  void SetWorkers(int32_t workers);
  int32_t GetWorkers() const;
  // Switches the existing pool off and on through the preferences, as the
  // user's preference does.
  void UsePool(bool use);

  void SetQuality(RenderQuality quality) { mQuality = quality; }
  // kRenderFrames renders whole frames; kRenderField1 and kRenderField2
  // render fields and answer that field whatever the part.
  void SetFieldRenderMode(FieldRenderMode mode);
  // Renders fields, the field following from the part's parity.
  void SetFieldRendering(bool fields);
  // The preference frame size, and a destination frame of that size
  // (transparent black) unless allocate is false.
  void SetFrameSize(int16_t width, int16_t height, bool allocate = true);
  void SetFrameRate(float fps);
  // Video specifications reported by the host, which then take precedence
  // over the preferences; a width of 0 reports none.
  void SetVideoSpecs(int32_t width, int32_t height, float fps);
  // ProgressReport answers 0 for the first n polls and 1 from then on; a
  // negative n never asks to stop.
  void SetStopAfter(int32_t polls);
  int32_t GetProgressPolls() const { return mPolls; }
  // A source for GetSource and LoadImage (the world is viewed, not copied).
  void SetSource(int16_t n, const PixWorld& world);

  // Alerts posted through the host, in order; the memory alert is 3.
  const std::vector<int16_t>& GetAlerts() const { return mAlerts; }
  int32_t CountAlerts(int16_t n) const;
  void ClearAlerts() { mAlerts.clear(); }

  void GetSource(int16_t n, PixWorld& world) override;
  PixWorld GetDestination() override;
  bool GetFieldRendering() const override { return mFieldRendering; }
  bool IsField2() const override;
  bool CanGetVideoSpecs() override { return mSpecWidth > 0; }
  bool GetVideoSpecs(int32_t* width, int32_t* height, float* fps) override;
  bool CanStopRendering() override { return true; }
  void GetName(StringPtr name) override;
  void LoadImage(int32_t time, int16_t n, PixWorld& world) override;
  RenderQuality GetQuality() override { return mQuality; }
  int16_t ProgressReport(int32_t done, int32_t total) override;
  int16_t ReportError() override { return GetError(); }
  void PostAlert(int16_t n) const override;
  void PostMemoryAlert() const override;

 private:
  RenderQuality mQuality;
  bool mFieldRendering;
  FieldRenderMode mForcedField;  // 0: the part decides
  int32_t mSpecWidth;
  int32_t mSpecHeight;
  float mSpecFps;
  int32_t mStopAfter;
  int32_t mPolls;
  PixWorld mSources[4];
  mutable std::vector<int16_t> mAlerts;
};
