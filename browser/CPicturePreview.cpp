#include "CPicturePreview.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "Distort.h"
#include "Host.h"
#include "LException.h"
#include "UDrawingState.h"
#include "XPort.h"

// ---- The checkerboard ----

int32_t CheckerShift(int16_t previewResolution) {
  switch (previewResolution) {
    case 1:
      return 5;
    case 2:
      return 4;
    default:
      return 3;
  }
}

namespace {
inline uint32_t Word(const Pix32* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
constexpr uint32_t kOpaque = 0xFF000000u;
constexpr uint32_t kSomeAlpha = 0x01000000u;
}  // namespace

void ComposeOnCheckerboard(const PixWorld& source, const PixWorld& dest, int32_t shift) {
  if (!source.HasPixels() || !dest.HasPixels()) return;
  const int32_t width = source.Width();
  const int32_t height = source.Height();
  if (width != dest.Width() || height != dest.Height() || width <= 0 || height <= 0) return;
  const Pix32 grey = Pix32::FromValue(kCheckerGrey);
  for (int32_t y = 0; y < height; ++y) {
    const Pix32* s = source.RowAddress(y);
    Pix32* d = dest.RowAddress(y);
    const int32_t rowSquare = y >> shift;
    for (int32_t x = 0; x < width;) {
      const uint32_t v = Word(s + x);
      if (v >= kOpaque) {
        // A run of opaque pixels is copied as it is.
        int32_t end = x + 1;
        while (end < width && Word(s + end) >= kOpaque) ++end;
        std::memcpy(d + x, s + x, size_t(end - x) * sizeof(Pix32));
        x = end;
        continue;
      }
      const Pix32 board = (((x >> shift) + rowSquare) & 1) != 0 ? grey : Pix32::White;
      if (v < kSomeAlpha) {
        // A run of clear pixels inside this square shows the square.
        const int32_t squareEnd = std::min(width, ((x >> shift) + 1) << shift);
        const uint32_t clear = board.Value() & 0x00FFFFFFu;
        int32_t end = x + 1;
        while (end < squareEnd && Word(s + end) < kSomeAlpha) ++end;
        for (; x < end; ++x) std::memcpy(static_cast<void*>(d + x), &clear, sizeof clear);
        continue;
      }
      // Partly clear: laid over its square, keeping its own alpha.
      Pix32 c = board;
      CompositePixels(c, s[x]);
      c.alpha = uint8_t(v >> 24);
      d[x] = c;
      ++x;
    }
  }
}

// ---- The pane ----

namespace {
// The grey of an empty pane.
const RGBColor kEmptyGrey = {0xDEB7, 0xDEB7, 0xDEB7};

bool HoldsPixels(const PixWorld& w) { return w.HasPixels() && w.Width() > 0 && w.Height() > 0; }
}  // namespace

CPicturePreview::CPicturePreview(LStream* stream)
    : LView(stream),
      LCommander(),
      RenderTreeDependent(),
      CPlayerClient(),
      mDirty(true),
      mCacheCount(0),
      mCache(nullptr),
      mPreviewedFrame(0) {}

CPicturePreview::~CPicturePreview() { DisposeCache(); }

bool CPicturePreview::DisplayHasPixels() const { return HoldsPixels(mDisplay); }

void CPicturePreview::ReleaseDisplay() { mDisplay = PixWorld(); }

PixFrame* CPicturePreview::FindCached(uint32_t frame) const {
  for (uint32_t i = 0; i < mCacheCount; ++i)
    if (mCache[i] != nullptr && mCache[i]->GetFrameNumber() == frame) return mCache[i];
  return nullptr;
}

void CPicturePreview::GetCurrentFrame(int32_t frame) {
  Host* host = GetHost();
  const PixFrame* cached = FindCached(uint32_t(frame));
  const PixWorld* source = cached;
  if (source == nullptr && host != nullptr) source = &host->GetDestFrame();
  if (source == nullptr || !HoldsPixels(*source)) {
    ReleaseDisplay();
    return;
  }
  if (!mDisplay.Size(source->Box())) {
    // The pane shows the plain grey until the next frame comes, rather than
    // ask for the memory (and tell of it) again at every paint.
    if (host != nullptr) host->PostMemoryAlert();
    mDirty = false;
    return;
  }
  // A cached frame was composed when it was kept; composing it again would
  // lay its partly transparent pixels over the board twice.
  if (cached != nullptr || host == nullptr || host->GetPrefs().setUpQuality == kQualityOutline)
    mDisplay.Duplicate(*source);
  else
    ComposeOnCheckerboard(*source, mDisplay, CheckerShift(host->GetPrefs().previewResolution));
  mDirty = false;
}

Rect CPicturePreview::ImageRect() const {
  Rect r;
  if (mImageSize.width <= 0 || mImageSize.height <= 0) {
    CalcLocalFrameRect(r);
    return r;
  }
  Point topLeft;
  ImageToLocalPoint(SPoint32{0, 0}, topLeft);
  r.left = topLeft.h;
  r.top = topLeft.v;
  r.right = int16_t(std::min<int32_t>(int32_t(topLeft.h) + mImageSize.width, 32767));
  r.bottom = int16_t(std::min<int32_t>(int32_t(topLeft.v) + mImageSize.height, 32767));
  return r;
}

void CPicturePreview::DrawNow(const PixWorld& world) {
  if (!FocusDraw()) return;
  StColorState colours;
  StColorState::Normalize();
  const Rect image = ImageRect();
  world.CopyBits(GetMacPort(), &image);
  LView::OutOfFocus(nullptr);
}

void CPicturePreview::DrawSelf() {
  FocusDraw();
  StColorState colours;
  StColorState::Normalize();
  if (mDirty) {
    Host* host = GetHost();
    if (mPreviewing)
      GetCurrentFrame(int32_t(mPreviewedFrame));
    else
      GetCurrentFrame(host != nullptr ? host->GetPart() : 0);
  }
  if (DisplayHasPixels()) {
    const Rect image = ImageRect();
    mDisplay.CopyBits(GetMacPort(), &image);
    DrawMarks(image);
  } else {
    Rect frame;
    CalcLocalFrameRect(frame);
    ::RGBForeColor(&kEmptyGrey);
    ::PaintRect(&frame);
  }
  LView::OutOfFocus(nullptr);
}

void CPicturePreview::PlayOneFrame(int32_t frame) {
  GetCurrentFrame(frame);
  Refresh();
}

void CPicturePreview::UpdateFrame(int32_t frame) {
  GetCurrentFrame(frame);
  Refresh();
}

bool CPicturePreview::NeedsRendering(int32_t frame) { return FindCached(uint32_t(frame)) == nullptr; }

CPicturePreview* CPicturePreview::sCacheHolder = nullptr;

void CPicturePreview::DisposeCache() {
  if (sCacheHolder == this) sCacheHolder = nullptr;
  PixFrame** cache = mCache;
  const uint32_t count = mCacheCount;
  mCache = nullptr;
  mCacheCount = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  for (uint32_t i = 0; i < count; ++i) delete cache[i];
  delete[] cache;
}

void CPicturePreview::DisposeAnEndedRunsCache() {
  if (sCacheHolder != nullptr) sCacheHolder->DisposeCache();
  sCacheHolder = nullptr;
}

int32_t CPicturePreview::PrepareToPreview(int32_t count, const int32_t* list) {
  sCacheHolder = this;
  const uint32_t n = count > 0 && list != nullptr ? uint32_t(count) : 0;
  PixFrame** fresh = n > 0 ? new (std::nothrow) PixFrame*[n]() : nullptr;
  if (n > 0 && fresh == nullptr) return 0;

  // The listed frames stay, in the old cache's order; the others go.
  uint32_t filled = 0;
  for (uint32_t i = 0; i < mCacheCount; ++i) {
    PixFrame* entry = mCache[i];
    mCache[i] = nullptr;
    if (entry == nullptr) continue;
    const bool listed =
        entry->GetFrameNumber() != PixFrame::kNoFrame &&
        std::find(list, list + n, int32_t(entry->GetFrameNumber())) != list + n;
    if (listed && filled < n)
      fresh[filled++] = entry;
    else
      delete entry;
  }
  // The new array takes the old one's place before the old one goes: a
  // thread stopped anywhere here leaves a cache that can be disposed of
  // (DisposeAnEndedRunsCache), at worst leaking an entry on its way.
  PixFrame** old = mCache;
  mCacheCount = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  mCache = fresh;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  mCacheCount = filled;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  delete[] old;

  // The display world gets the current size first.
  if (mDirty) GetCurrentFrame(GetHost() != nullptr ? GetHost()->GetPart() : 0);

  // Nothing to keep frames of the size of an empty picture.
  if (DisplayHasPixels()) {
    const ShortRect box = mDisplay.Box();
    while (filled < n) {
      PixFrame* entry = nullptr;
      try {
        entry = new PixFrame(box);
      } catch (...) {
        // Fewer frames are previewed, and the user is told.
        if (GetHost() != nullptr) GetHost()->PostMemoryAlert();
        break;
      }
      fresh[filled++] = entry;
    }
  }
  mCacheCount = filled;
  mPreviewedFrame = 0;
  return int32_t(filled);
}

void CPicturePreview::PreviewOneFrame(int32_t frame) {
  const uint32_t f = uint32_t(frame);
  mDirty = f != mPreviewedFrame;
  mPreviewedFrame = f;
  if (PixFrame* cached = FindCached(f)) {
    DrawNow(*cached);
    return;
  }
  PixFrame* entry = FindCached(PixFrame::kNoFrame);
  if (entry == nullptr) return;
  mDirty = true;
  Refresh();
  UpdatePort();
  // A pane that could not paint (hidden, or not in a window) composes the
  // frame all the same, so the entry never keeps an older picture.
  if (mDirty) GetCurrentFrame(frame);
  // An empty picture, or one of another size than the entry, is not kept.
  if (!DisplayHasPixels() || mDisplay.Width() != entry->Width() || mDisplay.Height() != entry->Height())
    return;
  entry->Duplicate(mDisplay);
  entry->SetFrameNumber(f);
}
