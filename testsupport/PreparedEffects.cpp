/*
 * Builds effects for tests, either from a short recipe or by parsing the library's description
 * files, and turns them into settings, effect files, thumbnails or a whole library folder. The
 * functions that build or render hold a StRealShapes for their duration, which clears the shared
 * shape maker and puts it back afterwards. A second guard points the library's registry value at
 * another folder and restores the old one. Failures come back as empty or false results; error
 * texts are dropped.
 */
#include "PreparedEffects.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "BaseShape.h"
#include "EffectBuilder.h"
#include "FileDescriptor.h"
#include "LibraryHost.h"

namespace PreparedEffects {

namespace {

// Stores the float's bit pattern, not its rounded value: 1.0f becomes 0x3F800000.
EffectScript::Value Number(uint32_t id, float f) {
  EffectScript::Value v;
  v.id = id;
  std::memcpy(&v.bits, &f, 4);
  return v;
}

// The starting transition's turned pose of a track: turned 90 degrees about
// the vertical axis one way or the other, tilted 22 degrees, at 75 percent.
EffectScript::Key Turned(double frame, float sign) {
  // The sign flips the tilt as well as the turn, while the three 75 percent values stay positive.
  EffectScript::Key k;
  k.frame = frame;
  for (uint32_t id : {8u, 7u}) k.values.push_back(Number(id, sign * (id == 8 ? 90.0f : 22.0f)));
  for (uint32_t id : {1u, 2u, 19u}) k.values.push_back(Number(id, 75.0f));
  return k;
}

// A key without values: it marks only the time.
EffectScript::Key Rest(double frame) {
  EffectScript::Key k;
  k.frame = frame;
  return k;
}

}  // namespace

EffectScript::Effect FixtureEffect(const Recipe& recipe) {
  EffectScript::Effect e;
  e.file = "fixture";
  e.category = recipe.category;
  e.name = recipe.name;
  e.description = recipe.description;
  e.duration = recipe.duration;
  e.thumbnails = recipe.thumbnails;
  // Dividing by 2.0 keeps the half of an odd duration: 25 gives 12.5. The first track turns away
  // from 0 to 12.5, and the second turns in from 12.5 to 25, with the opposite sign.
  const double middle = recipe.duration / 2.0;
  for (int16_t source = 0; source < 2; ++source) {
    EffectScript::Track t;
    t.shape = recipe.shape;
    EffectScript::Face face;
    face.picture.source = uint16_t(source);
    t.faces.push_back(face);
    if (source == 0) t.slot.keys = {Rest(0), Turned(middle, 1.0f)};
    else t.slot.keys = {Turned(middle, -1.0f), Rest(recipe.duration)};
    e.tracks.push_back(t);
  }
  return e;
}

std::vector<std::string> StandardDescriptions(std::vector<std::string>* files) {
  std::string folder = VKX_LIBRARY_EFFECTS;
  for (char& c : folder) c = c == '/' ? '\\' : c;
  // Under Wine, drive Z: is by default the root of the host's file system, which makes the host
  // path usable here.
  folder = "Z:" + folder;
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((folder + "\\*.effects").c_str(), &found);
  std::vector<std::string> names;
  if (find != INVALID_HANDLE_VALUE) {
    do names.push_back(found.cFileName);
    while (FindNextFileA(find, &found));
    FindClose(find);
  }
  // The search promises no order; sorting keeps the effects' order, and so the shards, the same
  // from run to run.
  std::sort(names.begin(), names.end());
  std::vector<std::string> texts;
  for (const std::string& name : names) {
    Bytes text;
    const std::string path = folder + "\\" + name;
    // One unreadable file empties the whole answer, so a caller never takes part of the library
    // for all of it.
    if (!ReadFileBytes(path, text)) return {};
    texts.emplace_back(text.begin(), text.end());
    if (files != nullptr) files->push_back(path);
  }
  return texts;
}

std::vector<EffectScript::Effect> StandardLibrary() {
  std::vector<std::string> files;
  const std::vector<std::string> texts = StandardDescriptions(&files);
  std::vector<EffectScript::Effect> effects;
  std::vector<std::string> errors;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (!EffectScript::Read(texts[i], files[i], effects, errors)) return {};
  }
  return effects;
}

// Deals the effects out in turn: with 10 effects and 3 shards, shard 0 gets 0, 3, 6 and 9.
// `shards` must not be zero, and `shard` runs from 0 to shards - 1.
std::vector<EffectScript::Effect> StandardLibraryShard(int32_t shard, int32_t shards) {
  const std::vector<EffectScript::Effect> library = StandardLibrary();
  std::vector<EffectScript::Effect> effects;
  for (size_t i = 0; i < library.size(); ++i)
    if (int32_t(i % size_t(shards)) == shard) effects.push_back(library[i]);
  return effects;
}

// The first match wins. The pointer leads into `library`, so it holds only while that vector lives
// unchanged.
const EffectScript::Effect* EffectNamed(const std::vector<EffectScript::Effect>& library, const std::string& name) {
  for (const EffectScript::Effect& e : library) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

Bytes WithSecondTrackUnknown(const Bytes& settings) {
  // Zero can stand for "not found", because a tag at offset 0 would be the first one, never the
  // second.
  size_t second = 0;
  for (size_t at = 0, found = 0; at + 4 <= settings.size() && second == 0; ++at) {
    if (std::memcmp(settings.data() + at, "shap", 4) == 0 && ++found == 2) second = at;
  }
  if (second == 0) return Bytes();
  Bytes damaged = settings;
  // Overwriting two bytes in place spoils the tag but keeps the length, so everything after it
  // stays at its offset.
  damaged[second] = 0xFF;
  damaged[second + 1] = 0xFF;
  return damaged;
}

Bytes EffectSettings(const EffectScript::Effect& effect) {
  // Declared before the host, so it is destroyed after it and the maker stays cleared for the
  // host's whole life.
  StRealShapes real;
  LibraryHost host;
  if (!host.SetFrameSize(kThumbWidth, kThumbHeight)) return Bytes();
  std::string error;
  return EffectBuilder::Settings(host, effect, error);
}

std::vector<std::unique_ptr<PixWorld>> RenderThumbnails(const Bytes& file, int32_t count) {
  StRealShapes real;
  std::string error;
  return PreparedEffectFile::RenderFrames(file, count, kThumbWidth, kThumbHeight, error);
}

Bytes RecipeFile(const Recipe& recipe) {
  StRealShapes real;
  std::string error;
  return PreparedEffectFile::EffectFile(FixtureEffect(recipe), error);
}

bool WriteLibrary(const std::string& folder, const std::vector<EffectScript::Effect>& effects) {
  StRealShapes real;
  std::vector<std::string> errors;
  return PreparedEffectFile::WriteLibrary(folder, effects, errors);
}

bool WriteLibrary(const std::string& folder, const std::vector<Recipe>& recipes) {
  std::vector<EffectScript::Effect> effects;
  for (const Recipe& r : recipes) effects.push_back(FixtureEffect(r));
  return WriteLibrary(folder, effects);
}

}  // namespace PreparedEffects

// The old maker is saved before it is cleared. Nested guards work because the inner one saves null
// and restores null.
StRealShapes::StRealShapes() : mMaker(BaseShape::sMaker) { BaseShape::sMaker = nullptr; }
StRealShapes::~StRealShapes() { BaseShape::sMaker = mMaker; }

namespace {
const char kLibraryKey[] = "Velko.Travine\\DefaultMediaPath";

// Null removes the key; otherwise the folder becomes the key's default value, its length counting
// the terminating zero.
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
    // One byte is held back for the zero added below, since a registry string may be stored
    // without one.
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
  // The caches are reset after the value changes, here and on restoring, so that folders found
  // under the previous value are not kept.
  FileDescriptor::ResetFolderCaches();
}

StLibraryKey::~StLibraryKey() {
  SetLibraryValue(mHadValue ? mOldValue.c_str() : nullptr);
  FileDescriptor::ResetFolderCaches();
}
