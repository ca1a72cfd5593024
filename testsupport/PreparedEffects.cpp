#include "PreparedEffects.h"

#include <windows.h>

#include <cstring>

#include "BaseShape.h"
#include "EffectContext.h"
#include "EffectTrackList.h"
#include "FileDescriptor.h"
#include "LString.h"
#include "MemoryMgr.h"
#include "PixWorld.h"
#include "SystemInfo.h"
#include "SettingsStream.h"
#include "StreamBytes.h"
#include "TestHost.h"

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

// The duration the file's header gives (the effect's frames), 0 when the
// header is cut short.
int32_t HeaderDuration(const Bytes& file) {
  if (file.size() < 7) return 0;
  const size_t at = 7 + size_t(file[6]);
  if (file.size() < at + 4) return 0;
  return int32_t(uint32_t(file[at]) << 24 | uint32_t(file[at + 1]) << 16 | uint32_t(file[at + 2]) << 8 |
                 uint32_t(file[at + 3]));
}

// The recipe's file of the settings and the thumbnails.
Bytes WithThumbnails(const Recipe& recipe, const Bytes& settings,
                     const std::vector<std::unique_ptr<PixWorld>>& frames) {
  std::vector<const PixWorld*> thumbs;
  for (const auto& f : frames) thumbs.push_back(f.get());
  return FileBytes(recipe.description, recipe.duration, thumbs, settings);
}

}  // namespace

std::vector<Recipe> StandardLibrary() {
  return {
      {"Moves", "Swing In", "The pictures swing past each other as flat cards.", BaseShape::kFlatShape, 8, 30},
      {"Moves", "Page Turn", "The pictures swing past each other as pages.", BaseShape::kPageTurnShape, 8, 30},
      {"Solids", "Cube Swing", "The pictures swing past each other on cubes.", BaseShape::kCubeShape, 8, 45},
      {"Curves", "Cylinder Swing", "The pictures swing past each other wrapped round cylinders.",
       BaseShape::kCylinderShape, 8, 30},
      {"Curves", "Sphere Swing", "The pictures swing past each other wrapped round spheres.",
       BaseShape::kSphereShape, 8, 30},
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

Bytes EffectSettings(TestHost& host, const Recipe& recipe) {
  StRealShapes real;
  host.InitTotal(recipe.duration);
  EffectContext context(&host, false);
  EffectTrackList* list = context.GetTrackList();
  list->AddTrack(kShapeTrackFlavor, recipe.shape, 1);
  list->AddTrack(kShapeTrackFlavor, recipe.shape, 2);
  list->DefaultEffect();
  Str255 pname;
  c2pstrcpy(pname, recipe.name.c_str());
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

std::vector<std::unique_ptr<PixWorld>> RenderThumbnails(TestHost& host, const Bytes& file, int32_t count) {
  std::vector<std::unique_ptr<PixWorld>> frames;
  const int32_t duration = HeaderDuration(file);
  Handle h = NewHandle(int32_t(file.size()));
  if (h == nullptr) return frames;
  std::memcpy(*h, file.data(), file.size());
  PixWorld a(kThumbBox), b(kThumbBox);
  PaintFirst(a);
  PaintSecond(b);
  // The host's own opacity, duration and part come back at the end.
  const bool opaque = host.RenderOpaque();
  const int32_t oldTotal = host.GetTotal(), oldPart = host.GetPart();
  host.SetFrameSize(kThumbWidth, kThumbHeight);
  host.SetQuality(kQualityFull);
  host.SetRenderOpaque(true);
  // The host's sources are counted from 0: the first track shows the first.
  host.SetSource(0, a);
  host.SetSource(1, b);
  host.InitTotal(duration);
  host.InitPart(0);
  {
    StRealShapes real;
    EffectContext context(&host, false);
    const OSErr err = context.ReadSettings(h);
    DisposeHandle(h);
    const int32_t n = err != noErr ? 0 : count < 1 ? 1 : count;
    const int32_t total = host.GetTotal();
    for (int32_t i = 0; i < n; ++i) {
      host.SetPart(n == 1 ? total / 2 : int32_t((int64_t(total) * i + (n - 1) / 2) / (n - 1)), 0);
      context.DoEffect(1);
      auto out = std::make_unique<PixWorld>(kThumbBox);
      const PixWorld& drawn = host.GetDestFrame();
      for (int v = 0; v < kThumbHeight; ++v) {
        const Pix32* s = drawn.RowAddress(v);
        Pix32* d = out->RowAddress(v);
        for (int x = 0; x < kThumbWidth; ++x) d[x] = s[x];
      }
      out->SetAlpha(255);
      frames.push_back(std::move(out));
    }
  }
  host.SetSource(0, PixWorld());
  host.SetSource(1, PixWorld());
  host.SetRenderOpaque(opaque);
  host.InitTotal(oldTotal);
  host.InitPart(oldPart);
  return frames;
}

Bytes RecipeFile(TestHost& host, const Recipe& recipe) {
  const Bytes settings = EffectSettings(host, recipe);
  return WithThumbnails(recipe, settings,
                        RenderThumbnails(host, FileBytes(recipe.description, recipe.duration, {}, settings),
                                         recipe.thumbnails));
}

bool WriteFileBytes(const std::string& path, const Bytes& bytes) {
  HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD done = 0;
  const bool ok = bytes.empty() || (WriteFile(f, bytes.data(), DWORD(bytes.size()), &done, nullptr) &&
                                    done == DWORD(bytes.size()));
  return CloseHandle(f) && ok;
}

bool ReadFileBytes(const std::string& path, Bytes& bytes) {
  HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size;
  bool ok = GetFileSizeEx(f, &size) && size.QuadPart < (int64_t(1) << 30);
  if (ok) {
    bytes.resize(size_t(size.QuadPart));
    DWORD done = 0;
    ok = bytes.empty() || (ReadFile(f, bytes.data(), DWORD(bytes.size()), &done, nullptr) && done == DWORD(bytes.size()));
  }
  CloseHandle(f);
  return ok;
}

bool WriteLibrary(const std::string& folder, const std::vector<Recipe>& recipes) {
  CreateDirectoryA(folder.c_str(), nullptr);
  TestHost host;
  host.SetFrameSize(kThumbWidth, kThumbHeight);
  host.SetQuality(kQualityFull);
  for (const Recipe& r : recipes) {
    const std::string category = folder + "\\" + r.category;
    CreateDirectoryA(category.c_str(), nullptr);
    const std::string path = category + "\\" + r.name + ".vkx";
    const Bytes settings = EffectSettings(host, r);
    if (settings.empty() || !WriteFileBytes(path, FileBytes(r.description, r.duration, {}, settings))) return false;
    // The thumbnails show the effect as the file holds it.
    Bytes stored;
    if (!ReadFileBytes(path, stored)) return false;
    std::vector<std::unique_ptr<PixWorld>> frames = RenderThumbnails(host, stored, r.thumbnails);
    if (frames.empty() || !WriteFileBytes(path, WithThumbnails(r, settings, frames))) return false;
  }
  return true;
}

}  // namespace PreparedEffects

StRealShapes::StRealShapes() : mMaker(BaseShape::sMaker) { BaseShape::sMaker = nullptr; }
StRealShapes::~StRealShapes() { BaseShape::sMaker = mMaker; }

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
