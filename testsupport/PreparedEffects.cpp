#include "PreparedEffects.h"

#include <windows.h>

#include <cmath>
#include <cstring>

#include "EffectContext.h"
#include "FileDescriptor.h"
#include "LString.h"
#include "MemoryMgr.h"
#include "PixWorld.h"
#include "SystemInfo.h"
#include "SettingsStream.h"
#include "StreamBytes.h"
#include "TestHost.h"
#include "Vectors.h"

namespace PreparedEffects {

namespace {

void Put16(Bytes& b, uint16_t v) {
  const Bytes bytes = StreamBytes::B16(v);
  b.insert(b.end(), bytes.begin(), bytes.end());
}
void Put32(Bytes& b, uint32_t v) {
  const Bytes bytes = StreamBytes::B32(v);
  b.insert(b.end(), bytes.begin(), bytes.end());
}

const ShortRect kThumbBox{0, 0, kThumbHeight, kThumbWidth};

// The first picture: cool stripes over a blue gradient; the second: a warm
// gradient with a light disc. Both opaque.
void PaintFirst(const PixWorld& w) {
  for (int v = 0; v < kThumbHeight; ++v) {
    Pix32* row = w.RowAddress(v);
    for (int h = 0; h < kThumbWidth; ++h) {
      const bool stripe = ((h + v) / 8) % 2 == 0;
      const uint8_t base = uint8_t(60 + v * 2);
      row[h] = stripe ? Pix32(255, 30, uint8_t(base / 2 + 40), uint8_t(base + 40)) : Pix32(255, 20, 50, base);
    }
  }
}

void PaintSecond(const PixWorld& w) {
  for (int v = 0; v < kThumbHeight; ++v) {
    Pix32* row = w.RowAddress(v);
    for (int h = 0; h < kThumbWidth; ++h) {
      const int dv = v - kThumbHeight / 2, dh = h - kThumbWidth / 2;
      const bool disc = dv * dv + dh * dh < 18 * 18;
      row[h] = disc ? Pix32(255, 250, 230, 120) : Pix32(255, uint8_t(150 + h), uint8_t(60 + v), 40);
    }
  }
}

void Copy(const PixWorld& from, const PixWorld& to) {
  for (int v = 0; v < kThumbHeight; ++v) {
    const Pix32* s = from.RowAddress(v);
    Pix32* d = to.RowAddress(v);
    for (int h = 0; h < kThumbWidth; ++h) d[h] = s[h];
  }
}

// The whole picture's corners, in the distorter's order.
void Whole(Vector2* q) {
  q[0] = Vector2(0, 0);
  q[1] = Vector2(0, kThumbWidth);
  q[2] = Vector2(kThumbHeight, kThumbWidth);
  q[3] = Vector2(kThumbHeight, 0);
}

// The rectangle (top, left, bottom, right) as a quadrilateral.
void Box(Vector2* q, float top, float left, float bottom, float right) {
  q[0] = Vector2(top, left);
  q[1] = Vector2(top, right);
  q[2] = Vector2(bottom, right);
  q[3] = Vector2(bottom, left);
}

// Maps the source's quadrilateral onto the destination's at full quality.
void Map(TestHost& host, const PixWorld& src, const Vector2* sq, const PixWorld& dst, const Vector2* dq) {
  dst.DistortFrame(&host, src, sq, dq, 255, 0, 0, 0, Pix32::Black, nullptr, nullptr, 2);
}

// The picture blurred by the box blur of the radius, into `out`.
void Blur(const PixWorld& picture, int32_t radius, const PixWorld& work, const PixWorld& out) {
  if (radius <= 0) {
    Copy(picture, out);
    return;
  }
  work.HorizontalConvolution(picture, radius);
  work.VerticalConvolution(out, radius);
}

void RenderFrame(TestHost& host, ThumbnailLook look, float t, const PixWorld& a, const PixWorld& b, const PixWorld& work,
                 const PixWorld& out) {
  const float w = kThumbWidth, h = kThumbHeight;
  Vector2 whole[4], q[4];
  Whole(whole);
  switch (look) {
    case ThumbnailLook::kSpin: {
      Copy(a, out);
      const double turn = (1.0 - t) * 3.14159265358979;
      const double scale = t;
      const double corners[4][2] = {{0, 0}, {0, w}, {h, w}, {h, 0}};
      for (int i = 0; i < 4; ++i) {
        const double dv = (corners[i][0] - h / 2) * scale, dh = (corners[i][1] - w / 2) * scale;
        q[i] = Vector2(float(h / 2 + dv * std::cos(turn) + dh * std::sin(turn)),
                       float(w / 2 - dv * std::sin(turn) + dh * std::cos(turn)));
      }
      if (t > 0) Map(host, b, whole, out, q);
      break;
    }
    case ThumbnailLook::kZoom:
      Copy(a, out);
      Box(q, h / 2 * (1 - t), w / 2 * (1 - t), h / 2 * (1 + t), w / 2 * (1 + t));
      if (t > 0) Map(host, b, whole, out, q);
      break;
    case ThumbnailLook::kSlide:
      Copy(a, out);
      Box(q, 0, w * (1 - t), h, w * (2 - t));
      if (t > 0) Map(host, b, whole, out, q);
      break;
    case ThumbnailLook::kSoftFocus:
      Blur(a, int32_t(std::lround(6.0 * std::sin(3.14159265358979 * t))), work, out);
      break;
    case ThumbnailLook::kBlurThrough:
      if (t < 0.5f) {
        Blur(a, int32_t(std::lround(12.0 * t)), work, out);
      } else {
        Blur(b, int32_t(std::lround(12.0 * (1.0 - t))), work, out);
      }
      break;
    case ThumbnailLook::kBarnDoors:
      Copy(a, out);
      Box(q, 0, w / 2 * (1 - t), h, w / 2 * (1 + t));
      if (t > 0) Map(host, b, q, out, q);
      break;
    case ThumbnailLook::kWipeDown:
      Copy(a, out);
      Box(q, 0, 0, h * t, w);
      if (t > 0) Map(host, b, q, out, q);
      break;
    case ThumbnailLook::kDiamond: {
      Copy(a, out);
      const float rv = h * t, rh = w * t;
      Vector2 d[4] = {Vector2(h / 2 - rv, w / 2), Vector2(h / 2, w / 2 + rh), Vector2(h / 2 + rv, w / 2),
                      Vector2(h / 2, w / 2 - rh)};
      if (t > 0) Map(host, b, d, out, d);
      break;
    }
  }
}

}  // namespace

std::vector<Recipe> StandardLibrary() {
  return {
      {"Blurs", "Soft Focus", "The picture goes soft and comes back into focus.", ThumbnailLook::kSoftFocus, 8, 30},
      {"Blurs", "Blur Through", "The first picture blurs away and the second comes out of the blur.",
       ThumbnailLook::kBlurThrough, 8, 30},
      {"Moves", "Spin In", "The second picture spins in from the centre over the first.", ThumbnailLook::kSpin, 8, 45},
      {"Moves", "Zoom In", "The second picture grows from the centre until it fills the frame.", ThumbnailLook::kZoom, 8,
       30},
      {"Moves", "Slide Left", "The second picture slides in from the right.", ThumbnailLook::kSlide, 8, 30},
      {"Wipes", "Barn Doors", "The second picture opens from the middle outwards.", ThumbnailLook::kBarnDoors, 8, 30},
      {"Wipes", "Wipe Down", "The second picture wipes down from the top.", ThumbnailLook::kWipeDown, 8, 30},
      {"Wipes", "Diamond", "A diamond of the second picture opens from the centre.", ThumbnailLook::kDiamond, 8, 30},
  };
}

Bytes FileBytes(const std::string& description, int32_t duration, const std::vector<const PixWorld*>& thumbnails,
                const Bytes& settings, int16_t version, uint32_t magic) {
  Bytes b;
  Put16(b, uint16_t(version));
  Put32(b, magic);
  const size_t length = description.size() < 255 ? description.size() : 255;
  b.push_back(uint8_t(length));
  b.insert(b.end(), description.begin(), description.begin() + ptrdiff_t(length));
  Put32(b, uint32_t(duration));
  Put32(b, uint32_t(thumbnails.size()));
  for (const PixWorld* t : thumbnails) {
    const ShortRect box = t->Box();
    const int width = box.right - box.left, height = box.bottom - box.top;
    Put16(b, uint16_t(width));
    Put16(b, uint16_t(height));
    for (int v = 0; v < height; ++v) {
      const Pix32* row = t->RowAddress(v);
      for (int h = 0; h < width; ++h) Put32(b, row[h].Value());
    }
  }
  b.insert(b.end(), settings.begin(), settings.end());
  return b;
}

Bytes EffectSettings(TestHost& host, const std::string& name, int32_t duration) {
  host.InitTotal(duration);
  EffectContext context(&host, false);
  Str255 pname;
  c2pstrcpy(pname, name.c_str());
  context.SetEffectName(pname);
  Handle h = nullptr;
  Bytes bytes;
  {
    StreamOutHandle<BigEndian> out(h, 512);
    out << context;
    if (out.Close() == noErr && h != nullptr) bytes.assign(*h, *h + GetHandleSize(h));
  }
  if (h != nullptr) DisposeHandle(h);
  return bytes;
}

std::vector<std::unique_ptr<PixWorld>> RenderThumbnails(TestHost& host, const Recipe& recipe) {
  PixWorld a(kThumbBox), b(kThumbBox), work(kThumbBox);
  PaintFirst(a);
  PaintSecond(b);
  std::vector<std::unique_ptr<PixWorld>> frames;
  const int32_t n = recipe.thumbnails < 1 ? 1 : recipe.thumbnails;
  for (int32_t i = 0; i < n; ++i) {
    const float t = n == 1 ? 0.5f : float(i) / float(n - 1);
    auto out = std::make_unique<PixWorld>(kThumbBox);
    RenderFrame(host, recipe.look, t, a, b, work, *out);
    out->SetAlpha(255);
    frames.push_back(std::move(out));
  }
  return frames;
}

Bytes RecipeFile(TestHost& host, const Recipe& recipe) {
  std::vector<std::unique_ptr<PixWorld>> frames = RenderThumbnails(host, recipe);
  std::vector<const PixWorld*> thumbs;
  for (const auto& f : frames) thumbs.push_back(f.get());
  return FileBytes(recipe.description, recipe.duration, thumbs,
                   EffectSettings(host, recipe.name, recipe.duration));
}

bool WriteFileBytes(const std::string& path, const Bytes& bytes) {
  HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD done = 0;
  const bool ok = bytes.empty() || (WriteFile(f, bytes.data(), DWORD(bytes.size()), &done, nullptr) &&
                                    done == DWORD(bytes.size()));
  return CloseHandle(f) && ok;
}

bool WriteLibrary(const std::string& folder, const std::vector<Recipe>& recipes) {
  CreateDirectoryA(folder.c_str(), nullptr);
  TestHost host;
  host.SetFrameSize(kThumbWidth, kThumbHeight);
  host.SetQuality(kQualityFull);
  for (const Recipe& r : recipes) {
    const std::string category = folder + "\\" + r.category;
    CreateDirectoryA(category.c_str(), nullptr);
    if (!WriteFileBytes(category + "\\" + r.name + ".vkx", RecipeFile(host, r))) return false;
  }
  return true;
}

}  // namespace PreparedEffects

namespace {
const char kLibraryKey[] = "Velko.Travine\\DefaultMediaPath";

void SetLibraryValue(const char* folder) {
  if (folder == nullptr) {
    RegDeleteKeyA(HKEY_CLASSES_ROOT, kLibraryKey);
    return;
  }
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CLASSES_ROOT, kLibraryKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return;
  }
  RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(folder), DWORD(std::strlen(folder) + 1));
  RegCloseKey(key);
}
}  // namespace

StLibraryKey::StLibraryKey(const char* folder) : mHadValue(false) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, kLibraryKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    char value[1024];
    DWORD size = sizeof value - 1, type = 0;
    if (RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS &&
        type == REG_SZ) {
      value[size] = 0;
      mHadValue = true;
      mOldValue = value;
    }
    RegCloseKey(key);
  }
  SetLibraryValue(folder);
  FileDescriptor::ResetFolderCaches();
}

StLibraryKey::~StLibraryKey() {
  SetLibraryValue(mHadValue ? mOldValue.c_str() : nullptr);
  FileDescriptor::ResetFolderCaches();
}
