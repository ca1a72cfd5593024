// Libraries of prepared effects, written by our own tools (the program reads
// ".vkx" files and writes none): the library tool writes the library that
// ships, and the tests write their fixture libraries the same way at run
// time. Each effect is made with the engine (an effect context of the test
// host with one shape track per source, both of the recipe's shape, moving
// as the starting transition moves them, named after the file, written as
// its root record); its thumbnails are frames of that effect as stored,
// read back from the file and rendered by the engine between two source
// pictures.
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

#include "BaseShape.h"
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

struct Recipe {
  std::string category;  // the library's sub-folder
  std::string name;      // the file's name without ".vkx"
  std::string description;
  uint8_t shape;         // the shape type of both tracks (BaseShape's kinds)
  int32_t thumbnails;    // how many are rendered (at least 1)
  int32_t duration;      // in frames
};

// The library that ships: three categories of a few effects each.
std::vector<Recipe> StandardLibrary();

// The header and thumbnails, then the settings.
Bytes FileBytes(const std::string& description, int32_t duration, const std::vector<const PixWorld*>& thumbnails,
                const Bytes& settings, int16_t version = kHeaderVersion, uint32_t magic = FourCC("VTrv"));

// The engine's root record of the recipe's effect: two shape tracks of its
// shape, the first on source 1 and the second on source 2, keyed as the
// starting transition; named after the recipe, its duration long.
Bytes EffectSettings(TestHost& host, const Recipe& recipe);

// `count` frames (at least 1), evenly spaced from the first to the last, of
// the effect that the prepared-effect file's bytes hold, read back as the
// program reads them and rendered by the engine at the thumbnail size
// between the two source pictures, opaque. None when the effect does not
// read.
std::vector<std::unique_ptr<PixWorld>> RenderThumbnails(TestHost& host, const Bytes& file, int32_t count);

// The whole file of the recipe: its settings, and its thumbnails rendered
// from a file of those settings.
Bytes RecipeFile(TestHost& host, const Recipe& recipe);

// Writes the recipes into `folder` as <folder>\<category>\<name>.vkx, making
// the folders; each file is written with its settings first, then read back
// and written again with the thumbnails rendered from what it holds. Answers
// false when a folder or file cannot be written or read, or an effect does
// not read back.
bool WriteLibrary(const std::string& folder, const std::vector<Recipe>& recipes);

// Writes the bytes as the file at the path (replacing it).
bool WriteFileBytes(const std::string& path, const Bytes& bytes);

// The whole file at the path; false when it cannot be read.
bool ReadFileBytes(const std::string& path, Bytes& bytes);

}  // namespace PreparedEffects

// The real shapes for its scope, in a program that makes its shapes as the
// test doubles (TrackDoubles.h): a library shows what the engine draws.
class StRealShapes {
 public:
  StRealShapes();
  ~StRealShapes();
  StRealShapes(const StRealShapes&) = delete;
  StRealShapes& operator=(const StRealShapes&) = delete;

 private:
  BaseShape::Maker mMaker;
};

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
