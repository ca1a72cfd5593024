#include "ParticleFilters.h"

#include <cmath>
#include <memory>
#include <new>

#include "LException.h"
#include "MemoryMgr.h"
#include "ModelUtilities.h"
#include "PixWorld.h"
#include "PixelApplyModes.h"
#include "PixelChooser.h"
#include "RenderServices.h"
#include "SettingsStream.h"
#include "SlotValues.h"

namespace {

// A scale within a millionth of 1 is exactly 1.
float SnapToOne(float scale) { return std::fabs(scale - 1.0f) < 0.000001f ? 1.0f : scale; }

// What both particle slots put into the block alike.
void FillCommon(ParticleDataBlock& b, const SlotValues& v, const PixWorld* shape, bool shapeLoaded) {
  b.count = ParticleCount(v.Float(209), int32_t(v.Option(10002)));
  b.gridBias = float(v.Int(233));
  b.progress = v.Float(210) * 10.0f;
  b.speed = v.Float(211);
  b.speedVariation = v.Float(212) * 0.1f;
  b.direction = int32_t(v.Option(10010));
  b.pointX = v.Float(214);
  b.pointY = v.Float(215);
  b.directionAngle = v.Float(213) + 90.0f;
  b.spiralScale = v.Float(234) * 0.01f;
  b.spiralAspect = v.Float(235);
  b.vanishPastPoint = v.OptionSet(10009);
  b.sampleAtPosition = v.OptionSet(10004);
  b.bounce = false;
  b.keepSource = v.OptionSet(10005);
  b.shapeLoaded = shapeLoaded ? 1 : 0;
  b.shapeUsesAlpha = true;
  b.shapeInvert = false;
  b.shapeMode = 0;
  b.shape = shape;
  b.seed = v.Int(190);
  b.opacity = v.Float(221);
  b.delaySpan = 10000.0f;
}

void ResetParticleOptions(EffectOptions& options) {
  options.SetOption(10003, 1);
  options.SetOption(10002, 3);
}

// Applies the unfiltered image over the result with the mode at full
// strength, when the option names one.
void ApplyUnfiltered(const PixWorld& unfiltered, const PixWorld& image, uint32_t option) {
  if (option == 0) return;
  PixMapApply apply(unfiltered, image, PixelApplyMode(uint8_t(option)), 256, 256);
  apply.Apply();
}

// The particle back end into the image, which is cleared first. A shape
// whose alpha map cannot be had is reported with the memory alert.
void DrawParticles(RenderServices* host, const PixWorld& copy, const PixWorld& image, const ParticleDataBlock& block) {
  image.Fill(image.Box(), Pix32::Transparent);
  try {
    DoScatter(host, copy, image, &block, host->GetBankQueue() != nullptr, 0);
  } catch (const std::bad_alloc&) {
    host->PostMemoryAlert();
  } catch (const LException&) {
    host->PostMemoryAlert();
  }
}

// The selection bytes of the chooser over w x h pixels, rows from the top:
// a soft chooser's weights (255 from 255 up), a hard one's flags as 0 or
// 255; a chooser that selects nothing gives 0 everywhere.
void MakeSelection(PixelChooser& chooser, uint8_t* bytes, int32_t w, int32_t h) {
  for (int32_t r = 0; r < h; ++r) {
    uint8_t* out = bytes + ptrdiff_t(r) * w;
    if (chooser.mode == kSelectNothing) {
      for (int32_t c = 0; c < w; ++c) out[c] = 0;
    } else if (chooser.isSoft) {
      chooser.ComputeLineBlends(r);
      for (int32_t c = 0; c < w; ++c) {
        const int32_t weight = chooser.lineBlends[c];
        out[c] = weight > 255 ? 255 : uint8_t(weight);
      }
    } else {
      chooser.ComputeLineFlags(r);
      for (int32_t c = 0; c < w; ++c) out[c] = chooser.lineFlags[c] != 0 ? 255 : 0;
    }
  }
}

}  // namespace

bool LoadParticleShape(PixWorld& shape, int32_t n) {
  if (n == 0) return false;
  const int64_t id = 3999 + int64_t(n);
  if (id < INT16_MIN || id > INT16_MAX) return false;
  const Handle h = DefaultResource::GetContent(FourCC("AMAP"), int16_t(id));
  if (h == nullptr) return false;
  bool loaded = false;
  {
    StreamInHandle<BigEndian> in(h);
    int16_t width = 0, height = 0;
    in >> width >> height;
    // A shape without pixels, or with fewer bytes than its sizes ask,
    // counts as absent.
    if (in.GetError() == noErr && width >= 1 && height >= 1 &&
        int64_t(in.BytesLeft()) >= int64_t(width) * height && shape.Size(ShortRect{0, 0, height, width})) {
      for (int32_t r = 0; r < height; ++r) {
        Pix32* row = shape.RowAddress(r);
        for (int32_t c = 0; c < width; ++c) {
          uint8_t alpha = 0;
          in >> alpha;
          row[c].alpha = alpha;
        }
      }
      loaded = true;
    }
  }
  DisposeHandle(h);
  return loaded;
}

int32_t ParticleCount(float mantissa, int32_t exponent) {
  int64_t count = TruncToInt32(mantissa);
  for (int32_t i = 0; i < exponent && count != 0; ++i) {
    count *= 10;
    if (count >= INT32_MAX) return INT32_MAX;
    if (count <= INT32_MIN) return INT32_MIN;
  }
  return int32_t(count);
}

// ---- Advanced 2D Particles

ParticleFilter::~ParticleFilter() = default;

void ParticleFilter::ResetOptions() {
  BaseFilter::ResetOptions();
  ResetParticleOptions(GetOptions());
}

ParticleDataBlock ParticleFilter::MakeBlock(const PixWorld* shape, bool shapeLoaded) const {
  const SlotValues v(*this);
  ParticleDataBlock b;
  FillCommon(b, v, shape, shapeLoaded);
  b.gravity = v.Float(216);
  b.gravityDirection = int32_t(v.Option(10003));
  b.gravityPointX = v.Float(218);
  b.gravityPointY = v.Float(219);
  b.gravityAngle = v.Float(217) + 90.0f;
  b.sculptLength = v.Float(280) * 10.0f;
  b.overlap = TruncToInt32(v.Float(220) + 0.000001f) - 1;
  b.density = SnapToOne(v.Float(281) * 0.01f);
  b.scale = SnapToOne(v.Float(282) * 0.01f);
  const int32_t orientation = int32_t(v.Option(10007));
  b.orientation = orientation > 0 ? 1 : 0;
  switch (orientation) {
    case 1: b.orientationAngle = 270.0f; break;
    case 2: b.orientationAngle = 90.0f; break;
    case 3: b.orientationAngle = 0.0f; break;
    case 4: b.orientationAngle = 180.0f; break;
    default: b.orientationAngle = 0.0f; break;
  }
  b.drawOrder = int32_t(v.Option(10006));
  return b;
}

void ParticleFilter::Process() {
  RenderServices* host = GetHost();
  const PixWorld& image = GetPixMap();
  const SlotValues values(*this);
  PixWorld shape;
  const bool shapeLoaded = LoadParticleShape(shape, int32_t(values.Option(10008)));
  const std::unique_ptr<PixWorld> copy = UnfilteredCopy(image, host);
  if (copy == nullptr) return;
  ParticleDataBlock block = MakeBlock(&shape, shapeLoaded);

  PixelChooser chooser(host->GetFieldRendering() ? 1 : 0, GetPcp(*copy), *copy);
  if (!chooser.Ready(host)) return;
  if (chooser.mode == kSelectNothing) {
    block.progress = 0.0f;
    block.opacity = 1.0f;
  }
  // The unselected pixels go into the mask world and stay where they are.
  // Everything that can fail is done before the image is cleared.
  PixWorld mask;
  if (!chooser.allSelected) {
    const int32_t w = copy->Width(), h = copy->Height();
    uint8_t* bytes = reinterpret_cast<uint8_t*>(NewPtr(w * h));
    if (bytes == nullptr) {
      host->PostMemoryAlert();
      return;
    }
    MakeSelection(chooser, bytes, w, h);
    PixData data{w, h, w, bytes};
    const bool split = copy->MakeInputMaskWorlds(&data, mask);
    DisposePtr(reinterpret_cast<Ptr>(bytes));
    if (!split) {
      host->PostMemoryAlert();
      return;
    }
  }
  DrawParticles(host, *copy, image, block);
  ApplyUnfiltered(*copy, image, values.Option(10012));
  if (mask.HasPixels()) image.CompositeInputMask(mask);
}

// ---- 2D Particles

BasicParticleFilter::~BasicParticleFilter() = default;

void BasicParticleFilter::ResetOptions() {
  BaseFilter::ResetOptions();
  ResetParticleOptions(GetOptions());
}

ParticleDataBlock BasicParticleFilter::MakeBlock(const PixWorld* shape, bool shapeLoaded) const {
  const SlotValues v(*this);
  ParticleDataBlock b;
  FillCommon(b, v, shape, shapeLoaded);
  b.gravity = 0.0f;
  b.gravityDirection = 1;
  b.gravityPointX = 0.5f;
  b.gravityPointY = 0.5f;
  b.gravityAngle = 90.0f;
  b.sculptLength = 1000.0f;
  b.overlap = 1;
  b.density = 1.0f;
  b.scale = 1.0f;
  const uint8_t orientation = v.OptionByte(10007);
  b.orientation = orientation;
  b.orientationAngle = float(int32_t(orientation) - 1) * 90.0f;
  b.drawOrder = 2;
  return b;
}

void BasicParticleFilter::Process() {
  RenderServices* host = GetHost();
  const PixWorld& image = GetPixMap();
  const SlotValues values(*this);
  PixWorld shape;
  const bool shapeLoaded = LoadParticleShape(shape, int32_t(values.Option(10008)));
  const std::unique_ptr<PixWorld> copy = UnfilteredCopy(image, host);
  if (copy == nullptr) return;
  const ParticleDataBlock block = MakeBlock(&shape, shapeLoaded);
  DrawParticles(host, *copy, image, block);
}

// ---- Scatterize

ScatterFilter::~ScatterFilter() = default;

void ScatterFilter::ResetOptions() { BaseFilter::ResetOptions(); }

ScatterArguments ScatterFilter::MakeArguments(const ShortRect& box) const {
  const SlotValues v(*this);
  const int32_t width = int32_t(box.right) - box.left;
  const int32_t height = int32_t(box.bottom) - box.top;
  ScatterArguments a;
  a.amount = 1.0;
  a.distance = double(v.Float(222)) * 0.01;
  // The direction angle turned by a further quarter turn, in radians.
  a.angle = double(v.Float(213) + 90.0f) * 6.28318530718 * (1.0 / 360.0) + 1.570796326795;
  a.centre.h = int16_t(TruncToInt32(v.Float(214) * float(width)));
  a.centre.v = int16_t(TruncToInt32(v.Float(215) * float(height)));
  a.type = ShiftType(v.OptionByte(10002));
  a.seed = v.Int(190);
  a.ordered = true;
  return a;
}

void ScatterFilter::Process() {
  RenderServices* host = GetHost();
  const PixWorld& image = GetPixMap();
  const PcParms settings = GetPcp(image);
  const SlotValues values(*this);
  const ScatterArguments a = MakeArguments(image.Box());
  const std::unique_ptr<PixWorld> copy = UnfilteredCopy(image, host);
  if (copy == nullptr) return;
  // The chooser reads only the copy, so it is built before any pixel moves:
  // when its buffers cannot be had the image stays as it was.
  PixelChooser chooser(host->GetFieldRendering() ? 1 : 0, settings, *copy);
  if (!chooser.Ready(host)) return;
  PixelShifter shifter(host, image.Box(), nullptr);
  shifter.Shift(image, a.amount, a.distance, a.angle, a.centre, a.type, a.seed, a.ordered);
  ApplyUnfiltered(*copy, image, values.Option(10003));
  chooser.MixPixMaps(*copy, image);
}
