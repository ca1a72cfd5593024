// Libraries of prepared effects, written by our own tools (the program reads
// ".vkx" files and writes none): the library tool writes the library that
// ships, and the tests write their fixture libraries the same way at run
// time. Each effect is made with the engine (an effect context of the test
// host, named after the file, written as its root record) and its thumbnails
// are rendered by the engine's pixel code (the polygon distorter, the box
// blur) from two source pictures.
//
// A file, all numbers big-endian: int16 header version, 'VTrv', the
// description (length byte and text), int32 duration, int32 thumbnail count,
// each thumbnail as int16 width, int16 height and its rows top first in
// 0xAARRGGBB pixels, then the settings stream.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "MacTypes.h"
#include "PixWorld.h"
#include "TestHost.h"

namespace PreparedEffects {

typedef std::vector<uint8_t> Bytes;

// The size of the thumbnails the library tool renders: the browser's
// thumbnail frame.
constexpr int16_t kThumbWidth = 82;
constexpr int16_t kThumbHeight = 62;
// The header version the tool writes (the settings reader skips headers
// above 14).
constexpr int16_t kHeaderVersion = 16;

// What an effect's thumbnails show.
enum class ThumbnailLook : uint8_t {
  kSpin,         // the second picture turns in over the first
  kZoom,         // the second picture grows from the centre
  kSlide,        // the second picture slides in from the right
  kSoftFocus,    // the first picture blurs and comes back
  kBlurThrough,  // the first blurs away, the second comes out of the blur
  kBarnDoors,    // the second picture opens from the middle outwards
  kWipeDown,     // the second picture wipes down from the top
  kDiamond,      // a diamond of the second picture opens from the centre
};

struct Recipe {
  std::string category;  // the library's sub-folder
  std::string name;      // the file's name without ".vkx"
  std::string description;
  ThumbnailLook look;
  int32_t thumbnails;    // how many are rendered (at least 1)
  int32_t duration;      // in frames
};

// The library that ships: three categories of a few effects each.
std::vector<Recipe> StandardLibrary();

// The header and thumbnails, then the settings.
Bytes FileBytes(const std::string& description, int32_t duration, const std::vector<const PixWorld*>& thumbnails,
                const Bytes& settings, int16_t version = kHeaderVersion, uint32_t magic = FourCC("VTrv"));

// The engine's root record of an effect of the host named `name` (the
// starting effect the context builds), `duration` frames long.
Bytes EffectSettings(TestHost& host, const std::string& name, int32_t duration);

// The recipe's thumbnails, rendered by the engine over the host.
std::vector<std::unique_ptr<PixWorld>> RenderThumbnails(TestHost& host, const Recipe& recipe);

// The whole file of the recipe.
Bytes RecipeFile(TestHost& host, const Recipe& recipe);

// Writes the recipes into `folder` as <folder>\<category>\<name>.vkx, making
// the folders; answers false when a folder or file cannot be written.
bool WriteLibrary(const std::string& folder, const std::vector<Recipe>& recipes);

// Writes the bytes as the file at the path (replacing it).
bool WriteFileBytes(const std::string& path, const Bytes& bytes);

}  // namespace PreparedEffects

// Points the library key (the default value of the key
// Velko.Travine\DefaultMediaPath under HKEY_CLASSES_ROOT) at the folder for
// its scope, or removes the key when the folder is null, and makes the model forget the folders it
// found; the key's earlier state comes back at the end.
class StLibraryKey {
 public:
  explicit StLibraryKey(const char* folder);
  ~StLibraryKey();
  StLibraryKey(const StLibraryKey&) = delete;
  StLibraryKey& operator=(const StLibraryKey&) = delete;

 private:
  bool mHadValue;
  std::string mOldValue;
};
