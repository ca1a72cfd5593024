#include "BaseFilter.h"

#include <cmath>
#include <cstring>
#include <new>

#include "EditorHost.h"
#include "FilterTrack.h"
#include "KeyFrameList.h"
#include "LException.h"
#include "LString.h"
#include "PixWorld.h"
#include "SafeConvert.h"
#include "SlotValues.h"

namespace {

enum : int16_t { kCategoryList = 413, kNameList = 414 };

// Item `index` of the list into a length-prefixed buffer; empty when the
// list has no such item.
void ListItem(int16_t list, int16_t index, StringPtr out) {
  out[0] = 0;
  GetString(list, index, out, 255);
}

}  // namespace

BaseFilter::BaseFilter(EditorHost* host, Stream* stream, FilterTrack* track)
    : TrackAction(stream, track), HostDependent(host), mFilterTrack(track) {}

BaseFilter::~BaseFilter() = default;

void BaseFilter::Process() {}

void BaseFilter::GetNameStr(StringPtr name) const { ListItem(kNameList, int16_t(GetFilterId()) + 1, name); }

void BaseFilter::GetCategoryStr(StringPtr category) const {
  const uint8_t id = GetFilterId();
  if (id < kCategoryListEnd) {
    ListItem(kCategoryList, int16_t(id) + 1, category);
    return;
  }
  static const unsigned char kGeneral[] = "\x07General";
  std::memcpy(category, kGeneral, sizeof kGeneral - 1);
}

uint8_t BaseFilter::GetFilterId() const { return mFilterTrack->GetActionID(); }

const PixWorld& BaseFilter::GetPixMap() const { return mFilterTrack->GetDestPixMap(); }

// ---- Pixel-chooser settings ----

PcParms BaseFilter::GetPcp(const PixWorld& world) const {
  PcParms p;
  const SlotValues values(*this);
  p.mode = values.OptionByte(10000);
  // The chooser measures a region in pixels across and in rows times its
  // aspect down, and its sizes (not its soft edge) times that aspect: it is
  // given a pixel's height over its width, the reciprocal of the host's
  // pixel aspect, and the sizes are taken of the width the 4:3 display
  // shows. So a region's sizes and soft edge are shares of the frame's width
  // across, a round region is round on the display, and a region keeps its
  // share of the frame in either standard.
  const float hostAspect = GetHost()->GetPixelAspect();
  const float across = std::isfinite(hostAspect) && hostAspect > 0.0f ? hostAspect : 1.0f;
  p.pixelAspect = 1.0f / across;
  const ShortRect box = world.Box();
  const int16_t width = int16_t(box.right - box.left);
  const int16_t height = int16_t(box.bottom - box.top);
  auto param = [&values](uint32_t id) { return values.Float(id); };
  // A centre in pixels: the fraction times the side, truncated toward zero
  // and cut to its low 16 bits.
  auto centre = [](float fraction, int16_t side) { return float(int16_t(TruncToInt32(fraction * float(side)))); };
  auto range = [&](uint32_t low, uint32_t high, uint32_t softness) {
    p.low = param(low);
    p.high = param(high);
    p.softness = param(softness);
  };
  switch (p.mode) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 8:
      range(104, 105, 106);
      break;
    case 9:
      p.keyColour = values.Colour(115);
      range(104, 105, 106);
      break;
    case 10: case 11:
    case 12:
      if (p.mode != 12) {
        p.regionAspect = param(144);
        p.centreH = centre(param(113), width);
        p.centreV = centre(param(114), height);
        const FieldRenderMode field = GetHost()->GetFieldRenderMode();
        if (field == kRenderField1) p.centreV += 0.5f;
        if (field == kRenderField2) p.centreV -= 0.5f;
      }
      p.low = param(107) * float(width) * across;
      p.high = param(108) * float(width) * across;
      p.softness = param(109) * float(width);
      break;
    case 13:
      p.centreH = centre(param(113), width);
      p.centreV = centre(param(114), height);
      range(110, 111, 112);
      break;
    case 7:
      range(110, 111, 112);
      break;
    default:
      break;
  }
  p.reverse = values.OptionByte(10001);
  p.flag = 1;
  return p;
}

// ---- The unfiltered copy ----

std::unique_ptr<PixWorld> BaseFilter::UnfilteredCopy(const PixWorld& image, RenderServices* host) {
  const auto refused = [&]() -> std::unique_ptr<PixWorld> {
    if (host != nullptr) host->PostMemoryAlert();
    return nullptr;
  };
  std::unique_ptr<PixWorld> copy;
  try {
    // Every pixel is copied over at once: no clearing first.
    copy.reset(new PixWorld(image.Box(), UnclearedPixels()));
  } catch (const LException&) {
    return refused();
  } catch (const std::bad_alloc&) {
    return refused();
  }
  if (!copy->HasPixels()) return image.HasPixels() ? refused() : nullptr;
  copy->Duplicate(image, host != nullptr ? host->GetBankQueue() : nullptr);
  return copy;
}
