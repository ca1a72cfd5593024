// The test host: the editor host of the tests and benchmarks of every
// subsystem. It renders whatever the test sets up, with or without a worker
// pool of a chosen size, at a chosen quality, field mode, frame size and
// rate; it can ask the renderer to stop after a number of progress polls; it
// answers a chosen request (execute by default), settings handles, source
// count, parent window and opaqueness; and it records the alerts posted
// through it instead of showing them (whatever the request and the error
// field: the editor host's own filtering is not applied to them), or, when
// asked, lets the editor host show them as the program does (as captured
// boxes, Captured.h).
#pragma once

#include <cstdint>
#include <vector>

#include "EditorHost.h"

class TestHost : public EditorHost {
 public:
  // The host application's request, numbered as the effect record's
  // selectors.
  enum Request : int16_t { kExecute = 0, kSetUp = 1, kAbout = 2 };

  TestHost();
  // Disposes of the handle in the write holder.
  ~TestHost() override;

  // The worker pool: 0 workers means none (every job runs on the calling
  // thread); 1 to 4 makes a pool of that many workers, replacing any pool.
  void SetWorkers(int32_t workers);
  // Takes a pool the caller made and keeps alive for as long as the host
  // uses it (null: none), replacing any pool; the host never destroys it.
  // Benchmarks switch one host between pools of several sizes with it.
  void LendPool(BankQueue* pool);
  int32_t GetWorkers() const;
  // Switches the existing pool off and on through the preferences, as the
  // user's preference does.
  void UsePool(bool use);

  // A fixed quality; until it is set the editor host's rule answers.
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
  // What SourceIsOpaque answers for source n (false at first).
  void SetSourceOpaque(int16_t n, bool opaque) {
    if (n >= 0 && n < 4) mSourceOpaque[n] = opaque;
  }

  void SetRequest(Request request) { mRequest = request; }
  // The settings the host passes in (null: none); the test keeps it.
  void SetReadHandle(Handle settings) { mReadHandle = settings; }
  // Takes the handle out of the write holder; the caller disposes of it.
  Handle TakeWriteHandle();
  void SetRenderOpaque(bool opaque) { mRenderOpaque = opaque; }
  void SetParent(HWND parent) { mParent = parent; }
  // What NumSources answers (2 at first).
  void SetNumSources(int16_t count) { mNumSources = count; }
  // The frame counts handed to SetTotal, in order; the host keeps its own
  // total and answers false, as the base does.
  const std::vector<int32_t>& GetTotalsSet() const { return mTotalsSet; }

  // Alerts posted through the host, in order; the memory alert is 3.
  const std::vector<int16_t>& GetAlerts() const { return mAlerts; }
  // With true, alerts are no longer recorded: the editor host shows them
  // (or holds them back) as in the program, and the memory alert always.
  void ShowAlerts(bool show) { mShowAlerts = show; }
  int32_t CountAlerts(int16_t n) const;
  void ClearAlerts() { mAlerts.clear(); }

  bool SetTotal(int32_t frames) override;
  void GetSource(int16_t n, PixWorld& world) override;
  int16_t NumSources() const override { return mNumSources; }
  bool SourceIsOpaque(int16_t n) override { return n >= 0 && n < 4 && mSourceOpaque[n]; }
  PixWorld GetDestination() override;
  bool GetFieldRendering() const override { return mFieldRendering; }
  bool IsField2() const override;
  bool CanGetVideoSpecs() override { return mSpecWidth > 0; }
  bool GetVideoSpecs(int32_t* width, int32_t* height, float* fps) override;
  bool CanStopRendering() override { return true; }
  void GetName(StringPtr name) override;
  void LoadImage(int32_t time, int16_t n, PixWorld& world) override;
  RenderQuality GetQuality() override;
  int16_t ProgressReport(int32_t done, int32_t total) override;
  bool ShowAlert(int16_t n) const override;
  bool ShowMemoryAlert() const override;

  Handle& GetWriteHandle() override { return mWriteHandle; }
  Handle GetReadHandle() override { return mReadHandle; }
  bool IsSetUp() const override { return mRequest == kSetUp; }
  bool IsExecute() const override { return mRequest == kExecute; }
  bool IsAbout() const override { return mRequest == kAbout; }
  bool RenderOpaque() const override { return mRenderOpaque; }
  HWND Parent() const override { return mParent; }

 private:
  RenderQuality mQuality;  // -1: the editor host's rule
  bool mFieldRendering;
  FieldRenderMode mForcedField;  // 0: the part decides
  int32_t mSpecWidth;
  int32_t mSpecHeight;
  float mSpecFps;
  int32_t mStopAfter;
  int32_t mPolls;
  PixWorld mSources[4];
  bool mSourceOpaque[4] = {false, false, false, false};
  mutable std::vector<int16_t> mAlerts;
  bool mShowAlerts = false;
  Request mRequest;
  Handle mReadHandle;
  Handle mWriteHandle;
  bool mRenderOpaque;
  HWND mParent;
  int16_t mNumSources;
  std::vector<int32_t> mTotalsSet;
};
