// The editor host of the library tool: renders an effect between two source
// pictures into a frame of its own, whole frames at full quality, opaque, as
// a render call of a video editor would; alerts are kept for the tool to
// report instead of shown. No pool: the tool renders small frames.
#pragma once

#include <cstdint>
#include <vector>

#include "EditorHost.h"
#include "PixWorld.h"

class LibraryHost : public EditorHost {
 public:
  LibraryHost();
  ~LibraryHost() override;

  // The frame the effect renders into: width x height, transparent black,
  // at the frame rate an editor gives that size: PAL's 25 frames a second at
  // 720 x 576, else NTSC's 29.97 (the rate of 720 x 480, and the default).
  // False when its pixels cannot be had.
  bool SetFrameSize(int16_t width, int16_t height);
  // The pictures that sources 0 and 1 show (viewed, not copied: the caller
  // keeps them while the host renders).
  void SetSources(const PixWorld& first, const PixWorld& second);

  // Alerts posted through the host since the last clear, in order (the
  // memory alert is 3).
  const std::vector<int16_t>& Alerts() const { return mAlerts; }
  void ClearAlerts() { mAlerts.clear(); }

  void GetSource(int16_t n, PixWorld& world) override;
  PixWorld GetDestination() override { return PixWorld(mDestination); }
  bool GetFieldRendering() const override { return false; }
  void GetName(StringPtr name) override;
  void LoadImage(int32_t time, int16_t n, PixWorld& world) override;
  RenderQuality GetQuality() override { return kQualityFull; }
  bool ShowAlert(int16_t n) const override;
  bool ShowMemoryAlert() const override;

  Handle& GetWriteHandle() override { return mWriteHandle; }
  Handle GetReadHandle() override { return nullptr; }
  bool IsSetUp() const override { return false; }
  bool IsExecute() const override { return true; }
  bool IsAbout() const override { return false; }
  bool RenderOpaque() const override { return true; }
  HWND Parent() const override { return nullptr; }

 private:
  PixWorld mSources[2];
  mutable std::vector<int16_t> mAlerts;
  Handle mWriteHandle;
};
