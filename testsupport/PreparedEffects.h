// Libraries of prepared effects for the tests, written by the library
// tool's code (library/): the library that ships, read from its
// descriptions, and the tests' own fixture libraries, whose effects are the
// starting transition on a shape of the recipe's choice.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BaseShape.h"
#include "EffectScript.h"
#include "PixWorld.h"
#include "PreparedEffectFile.h"

namespace PreparedEffects {

typedef std::vector<uint8_t> Bytes;

using PreparedEffectFile::kHeaderVersion;
using PreparedEffectFile::kThumbHeight;
using PreparedEffectFile::kThumbWidth;
using PreparedEffectFile::FileBytes;
using PreparedEffectFile::ReadFileBytes;
using PreparedEffectFile::WriteFileBytes;

// A fixture effect: two shape tracks of the shape, the first on source A and
// the second on source B, turning away and in as the starting transition
// turns them.
struct Recipe {
  std::string category;  // the library's sub-folder
  std::string name;      // the file's name without ".vkx"
  std::string description;
  uint8_t shape;         // the shape type of both tracks (BaseShape's kinds)
  int32_t thumbnails;    // how many are rendered (at least 1)
  int32_t duration;      // in frames
};

// The recipe as a described effect.
EffectScript::Effect FixtureEffect(const Recipe& recipe);

// The texts of the descriptions of the library that ships, in the order of
// their file names, read from the source tree (their paths into `files`
// when given); none when one cannot be read.
std::vector<std::string> StandardDescriptions(std::vector<std::string>* files = nullptr);

// The library that ships, read from its descriptions; none when one of them
// does not read.
std::vector<EffectScript::Effect> StandardLibrary();

// Every `shards`-th effect of the library that ships, from the `shard`-th
// (from 0), for a test cut into shards; none when the library does not read.
std::vector<EffectScript::Effect> StandardLibraryShard(int32_t shard, int32_t shards);

// The effect of the library of that name; null when there is none.
const EffectScript::Effect* EffectNamed(const std::vector<EffectScript::Effect>& library, const std::string& name);

// The settings stream of the effect as the library tool builds it (a file of
// the library holds it after its thumbnails); none when it does not build.
Bytes EffectSettings(const EffectScript::Effect& effect);

// The settings with the type code of their second track (the track list's
// second 'shap') set to ff ff: a track of no type a reader knows, which its
// list refuses without an alert of its own. None when the settings have no
// second shape track.
Bytes WithSecondTrackUnknown(const Bytes& settings);

// `count` frames of the effect the prepared-effect file holds, rendered at
// the thumbnail size as the library tool renders its thumbnails; none when
// the effect does not read.
std::vector<std::unique_ptr<PixWorld>> RenderThumbnails(const Bytes& file, int32_t count);

// The whole file of the recipe: its settings, and its thumbnails rendered
// from a file of those settings.
Bytes RecipeFile(const Recipe& recipe);

// Writes the effects into `folder` as <folder>\<category>\<name>.vkx, as
// the library tool writes them. False when a folder or file cannot be
// written, or an effect does not build or read back.
bool WriteLibrary(const std::string& folder, const std::vector<Recipe>& recipes);
bool WriteLibrary(const std::string& folder, const std::vector<EffectScript::Effect>& effects);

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
