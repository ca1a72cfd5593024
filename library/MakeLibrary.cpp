// The library tool: reads the descriptions of the prepared effects and
// writes the library that ships, one sub-folder a category, one ".vkx" file
// an effect, its thumbnails rendered by the engine.
//
//   make_library FOLDER DESCRIPTION...
//   make_library [--only NAME]... --sheet FOLDER WIDTH HEIGHT FRAMES DESCRIPTION...
//   make_library [--only NAME]... --steps WIDTH HEIGHT DESCRIPTION...
//
// The second form writes, for each effect, a contact sheet FOLDER\NAME.png of
// the frames an editor renders for a transition of FRAMES frames, at WIDTH x
// HEIGHT, for the people who design the effects to look at: picture n is
// the editor's frame n, from 0 to FRAMES - 1 (with FRAMES the effect's
// duration, its frames 0 to the last, which holds the second picture). The
// third prints, for each effect rendered at WIDTH x HEIGHT, the steps between
// those frames of a transition of the effect's duration and what of them is
// uneven (FrameSteps.h), one line an effect. Both render at the frame rate
// an editor gives the size (LibraryHost.h): at 720 x 576 what a PAL editor
// renders. "--only" keeps to the effects of the names given.
//
// Exits with 0 when everything was written, else 1 with the reasons on the
// error output.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "EffectScript.h"
#include "FrameSteps.h"
#include "ParamDescription.h"
#include "PreparedEffectFile.h"
#include "ResourceImp.h"
#include "UMessageBox.h"

namespace {

int sBoxes = 0;

// No message box may wait for a user: each one is written out and the run
// counts as failed.
int WriteBox(HWND, const char* text, const char* caption, UINT) {
  std::fprintf(stderr, "make_library: message \"%s\": %s\n", caption != nullptr ? caption : "",
               text != nullptr ? text : "");
  ++sBoxes;
  return IDOK;
}

bool ReadDescriptions(char** paths, int count, std::vector<EffectScript::Effect>& effects) {
  bool ok = true;
  for (int i = 0; i < count; ++i) {
    PreparedEffectFile::Bytes bytes;
    if (!PreparedEffectFile::ReadFileBytes(paths[i], bytes)) {
      std::fprintf(stderr, "make_library: cannot read %s\n", paths[i]);
      ok = false;
      continue;
    }
    std::vector<std::string> errors;
    if (!EffectScript::Read(std::string(bytes.begin(), bytes.end()), paths[i], effects, errors)) ok = false;
    for (const std::string& e : errors) std::fprintf(stderr, "%s\n", e.c_str());
  }
  // Two effects of one name in one category would be one file.
  std::vector<std::string> errors;
  if (!EffectScript::EachHasItsFile(effects, errors)) ok = false;
  for (const std::string& e : errors) std::fprintf(stderr, "%s\n", e.c_str());
  return ok;
}

int Usage() {
  std::fprintf(stderr,
               "usage: make_library FOLDER DESCRIPTION...\n"
               "       make_library [--only NAME]... --sheet FOLDER WIDTH HEIGHT FRAMES DESCRIPTION...\n"
               "       make_library [--only NAME]... --steps WIDTH HEIGHT DESCRIPTION...\n");
  return 1;
}

// The steps of each effect at width x height, a line an effect: its name, the
// steps from frame 0 to 1 on (each headed by the frame it ends on), and its
// faults.
bool PrintSteps(int16_t width, int16_t height, const std::vector<EffectScript::Effect>& effects) {
  bool ok = true;
  int32_t longest = 0;
  for (const EffectScript::Effect& e : effects) longest = std::max(longest, e.duration);
  std::printf("%-24s", "effect");
  for (int i = 1; i < longest; ++i) std::printf(" %5d", i);
  std::printf("  uneven\n");
  for (const EffectScript::Effect& e : effects) {
    std::string error;
    const auto frames = FrameSteps::EffectFrames(e, width, height, error);
    if (frames.empty()) {
      std::fprintf(stderr, "%s:%d: \"%s\": %s\n", e.file.c_str(), e.line, e.name.c_str(), error.c_str());
      ok = false;
      continue;
    }
    const std::vector<double> steps = FrameSteps::Steps(frames);
    std::printf("%-24s", e.name.c_str());
    for (double s : steps) std::printf(" %5.2f", s);
    std::printf("  %s\n", FrameSteps::Faults(steps, FrameSteps::Judge(steps)).c_str());
    std::fflush(stdout);
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  SetMessageBoxHook(&WriteBox);
  // As the program's start-up does: its resources, the parameter table.
  SetApplicationInstance(GetModuleHandleA(nullptr));
  SetResourceInstance(GetModuleHandleA(nullptr));
  ParamDescription::Startup();
  std::vector<std::string> only;
  while (argc > 2 && std::string(argv[1]) == "--only") {
    only.push_back(argv[2]);
    argc -= 2;
    argv += 2;
  }
  const bool sheet = argc > 1 && std::string(argv[1]) == "--sheet";
  const bool steps = argc > 1 && std::string(argv[1]) == "--steps";
  if (!only.empty() && !sheet && !steps) return Usage();
  const int first = sheet ? 6 : steps ? 4 : 2;
  if (argc <= first) return Usage();
  std::vector<EffectScript::Effect> effects;
  if (!ReadDescriptions(argv + first, argc - first, effects)) {
    std::fprintf(stderr, "make_library: the descriptions are not correct\n");
    return 1;
  }
  if (!only.empty()) {
    std::vector<EffectScript::Effect> kept;
    for (const EffectScript::Effect& e : effects) {
      if (std::find(only.begin(), only.end(), e.name) != only.end()) kept.push_back(e);
    }
    effects.swap(kept);
  }
  if (steps) {
    const int width = std::atoi(argv[2]), height = std::atoi(argv[3]);
    if (width < 8 || width > 1920 || height < 8 || height > 1080) return Usage();
    return PrintSteps(int16_t(width), int16_t(height), effects) && sBoxes == 0 ? 0 : 1;
  }
  bool written;
  if (sheet) {
    const int width = std::atoi(argv[3]), height = std::atoi(argv[4]), count = std::atoi(argv[5]);
    if (width < 8 || width > 1920 || height < 8 || height > 1080 || count < 1 || count > 64) return Usage();
    std::vector<std::string> errors;
    written = PreparedEffectFile::WriteSheets(argv[2], int16_t(width), int16_t(height), count, effects, errors);
    for (const std::string& e : errors) std::fprintf(stderr, "%s\n", e.c_str());
  } else {
    std::vector<std::string> errors;
    written = PreparedEffectFile::WriteLibrary(argv[1], effects, errors);
    for (const std::string& e : errors) std::fprintf(stderr, "%s\n", e.c_str());
  }
  if (!written || sBoxes != 0) {
    std::fprintf(stderr, "make_library: cannot write %s\n", sheet ? "the sheets" : "the library");
    return 1;
  }
  return 0;
}
