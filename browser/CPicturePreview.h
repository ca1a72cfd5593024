// The preview pane of the browser window: it shows the frame the effect
// context last rendered into the host's destination frame, laid over a
// checkerboard where the frame is transparent. It is the player's client: it
// keeps the frame cache of a preview to RAM, shows cached frames during the
// replay and tells the player which frames still need rendering.
//
// Cached frames hold composed pictures (checkerboard included), so the
// replay only copies them to the screen.
#pragma once

#include <cstdint>

#include "CPlayer.h"
#include "LCommander.h"
#include "LView.h"
#include "PixWorld.h"
#include "RenderTreeDependent.h"

// A picture of the frame cache and the frame number it holds.
class PixFrame : public PixWorld {
 public:
  // The frame number of an entry that holds no frame yet.
  static constexpr uint32_t kNoFrame = 0xFFFFFFFFu;

  // Owns pixels of r's size; throws LException when they cannot be had.
  explicit PixFrame(const ShortRect& r) : PixWorld(r), mFrameNumber(kNoFrame) {}

  uint32_t GetFrameNumber() const { return mFrameNumber; }
  void SetFrameNumber(uint32_t frame) { mFrameNumber = frame; }

 private:
  uint32_t mFrameNumber;
};

// The checkerboard grey, 0xFFCCCCCC; the other squares are Pix32::White.
constexpr uint32_t kCheckerGrey = 0xFFCCCCCCu;

// The squares' side as a shift (5: 32 pixels, 4: 16, 3: 8) for the preview
// resolution preference (1 full, 2 half, anything else smaller).
int32_t CheckerShift(int16_t previewResolution);

// Composes source over the checkerboard into dest (the same size): opaque
// pixels are copied; any other pixel starts from its square's colour (white
// where (x >> shift) + (y >> shift) is even, counted from the top left, grey
// where it is odd), the source is laid over it with CompositePixels and the
// result takes the source's alpha. Nothing when the sizes differ or either
// world has no pixels.
void ComposeOnCheckerboard(const PixWorld& source, const PixWorld& dest, int32_t shift);

class CPicturePreview : public LView, public LCommander, public RenderTreeDependent, public CPlayerClient {
 public:
  static constexpr ClassIDT kClassID = FourCC("prvU");

  // The view record only. The pane joins the one player's play list; it
  // shows nothing of an effect until it is given the render tree.
  explicit CPicturePreview(LStream* stream);
  // Disposes of the cache.
  ~CPicturePreview() override;

  // The composed picture, stretched into the image rectangle (composed
  // again first when dirty); the plain grey 0xDEB7 when there is none.
  void DrawSelf() override;
  // The pane looks the same active and inactive.
  void ActivateSelf() override {}
  void DeactivateSelf() override {}

  void PrepareToPlay() override {}
  // Both compose the frame and refresh the pane.
  void PlayOneFrame(int32_t frame) override;
  void PlayStopped() override {}
  void UpdateFrame(int32_t frame) override;
  // Keeps the cached frames that are listed, then sets aside new entries up
  // to count (fewer when memory runs out); answers the entries there are.
  int32_t PrepareToPreview(int32_t count, const int32_t* list) override;
  // Draws a cached frame at once; otherwise draws the frame just rendered
  // and keeps it in the first free entry (none free: nothing new).
  void PreviewOneFrame(int32_t frame) override;
  void PreviewStopped() override {}
  void DisposeCache() override;
  // Frees the frames of the pane whose cache last set aside entries and
  // still holds them (the open browser's preview), the pane itself left as
  // it is: for a set-up whose thread was ended with its browser open, whose
  // panes no run will delete. The cache's array and count are changed so
  // that they describe a cache wherever its thread stops.
  static void DisposeAnEndedRunsCache();
  // The pane DisposeAnEndedRunsCache would reach now, or null.
  static const CPicturePreview* CacheHolder() { return sCacheHolder; }
  // False when an entry holds the frame.
  bool NeedsRendering(int32_t frame) override;
  // The pane is seen on the screen (LPane::IsSeenOnScreen).
  bool IsSeen() const override { return IsSeenOnScreen(); }

  // Composes the display world from the cache entry of the frame (copied as
  // it is: it was composed when it was kept) or else from the host's
  // destination frame. A source without pixels, or a display world that
  // cannot be had, leaves the display world empty.
  virtual void GetCurrentFrame(int32_t frame);
  // Marks over the picture drawn into r (local coordinates); none here.
  virtual void DrawMarks(const Rect& r) { (void)r; }

  const PixWorld& GetDisplayWorld() const { return mDisplay; }
  bool IsDirty() const { return mDirty; }
  uint32_t GetCacheCount() const { return mCacheCount; }
  // The entry at index (0-based), null past the cache count.
  PixFrame* GetCacheEntry(uint32_t index) const { return index < mCacheCount ? mCache[index] : nullptr; }
  uint32_t GetPreviewedFrame() const { return mPreviewedFrame; }

 private:
  bool DisplayHasPixels() const;
  PixFrame* FindCached(uint32_t frame) const;
  // The image rectangle in local coordinates (the frame when there is no
  // image).
  Rect ImageRect() const;
  // Draws the world at once into the image rectangle, focused, black on
  // white with the port's colours put back afterwards.
  void DrawNow(const PixWorld& world);
  void ReleaseDisplay();

  PixWorld mDisplay;
  bool mDirty;
  uint32_t mCacheCount;
  PixFrame** mCache;
  uint32_t mPreviewedFrame;

  // The pane whose cache holds entries (DisposeAnEndedRunsCache).
  static CPicturePreview* sCacheHolder;
};
