/*
 * Turns text traits into the port's font, size, style, mode and colours. For a resource, the
 * numbers are converted in place from big-endian bytes and the font number is resolved before the
 * record is set on the port. Justification is no port setting, so SetPortTextTraits answers it for
 * the caller to use when drawing.
 */
#include "UTextTraits.h"

#include <cstddef>

#include "LException.h"
#include "MemoryMgr.h"
#include "ResourceImp.h"
#include "SystemInfo.h"
#include "UDrawingState.h"
#include "UMemoryMgr.h"
#include "XPort.h"

namespace {
constexpr int32_t kNumbersSize = 16;  // the eight 16-bit numbers
constexpr int32_t kNameOffset = offsetof(TextTraitsRecord, fontName);
static_assert(kNameOffset == kNumbersSize, "the name follows the numbers");
}  // namespace

void UTextTraits::LoadSystemTraits(TextTraitsRecord& traits) {
  traits.size = 0;
  traits.style = 0;
  traits.justification = teFlushDefault;
  traits.mode = 1;
  traits.color = Color_Black;
  traits.fontNumber = 0;
  traits.fontName[0] = 0;
}

// Resolves the font number in the record itself: -1 looks the name up, 0 and 1 take the system and
// application fonts. Traits set by resource ID pass here twice, on loading and on setting, so a
// lookup that gave 0 ends as the system font.
void UTextTraits::LoadTextTraits(TextTraitsPtr traits) {
  if (traits == nullptr) return;
  switch (traits->fontNumber) {
    case -1: GetFNum(traits->fontName, &traits->fontNumber); break;
    case 0: traits->fontNumber = GetSysFont(); break;
    case 1: traits->fontNumber = GetAppFont(); break;
    default: break;
  }
}

TextTraitsH UTextTraits::LoadTextTraits(ResIDT id) {
  if (id == 0) return nullptr;
  Handle h = GetResource(FourCC("Txtr"), id);
  if (h == nullptr) return nullptr;
  try {
    const int32_t size = GetHandleSize(h);
    if (size < kNumbersSize) throw LException(readErr);
    // The name's characters that the data holds: a longer name is cut to them.
    const int32_t present = size > kNameOffset ? size - kNameOffset - 1 : 0;
    // Worked out from the original size, before the block grows. With 20 bytes, present is 20 - 16
    // - 1 = 3, so a stored length of 10 becomes 3.
    uint8_t nameLength = present > 0 ? uint8_t((*h)[kNameOffset]) : 0;
    if (nameLength > present) nameLength = uint8_t(present);
    // Room for a whole record, so that it can be read as one.
    if (size < int32_t(sizeof(TextTraitsRecord))) {
      SetHandleSize(h, int32_t(sizeof(TextTraitsRecord)));
      if (MemError() != noErr) throw LException(memFullErr);
    }
    StHandleLocker lock(h);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(*h);
    // The numbers are all read out before a field is written, because the record lies over the
    // same bytes. Bytes FF FF give -1.
    int16_t numbers[kNumbersSize / 2];
    for (int i = 0; i < kNumbersSize / 2; ++i) {
      numbers[i] = int16_t((bytes[2 * i] << 8) | bytes[2 * i + 1]);
    }
    TextTraitsPtr traits = reinterpret_cast<TextTraitsPtr>(*h);
    traits->size = numbers[0];
    traits->style = numbers[1];
    traits->justification = numbers[2];
    traits->mode = numbers[3];
    traits->color = RGBColor{uint16_t(numbers[4]), uint16_t(numbers[5]), uint16_t(numbers[6])};
    traits->fontNumber = numbers[7];
    traits->fontName[0] = nameLength;
    LoadTextTraits(traits);
  } catch (...) {
    // After a failure the caller gets no handle, so the resource is released here.
    ReleaseResource(h);
    throw;
  }
  return reinterpret_cast<TextTraitsH>(h);
}

int16_t UTextTraits::SetPortTextTraits(TextTraitsPtr traits) {
  if (traits == nullptr) {
    ::TextFont(0);
    ::TextSize(0);
    ::TextFace(0);
    ::TextMode(1);
    ::RGBForeColor(&Color_Black);
    ::RGBBackColor(&Color_White);
    return teFlushDefault;
  }
  LoadTextTraits(traits);
  ::TextFont(traits->fontNumber);
  ::TextSize(traits->size);
  ::TextFace(traits->style);
  ::TextMode(traits->mode);
  ::RGBForeColor(&traits->color);
  ::RGBBackColor(&Color_White);
  return traits->justification;
}

int16_t UTextTraits::SetPortTextTraits(ResIDT id) {
  TextTraitsH traits = LoadTextTraits(id);
  if (traits == nullptr) return SetPortTextTraits(TextTraitsPtr(nullptr));
  StResource held(reinterpret_cast<Handle>(traits));
  // Declared after held, so the handle is unlocked before it is released.
  StHandleLocker lock(reinterpret_cast<Handle>(traits));
  return SetPortTextTraits(*traits);
}
