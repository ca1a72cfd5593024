// The library tool: writes the library of prepared effects that ships into
// the folder given, one sub-folder a category (see PreparedEffects.h).
//
//   make_library FOLDER
//
// Exits with 0 when every file was written, else 1.
#include <cstdio>

#include "Captured.h"
#include "ParamDescription.h"
#include "PreparedEffects.h"
#include "ResourceImp.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_library FOLDER\n");
    return 1;
  }
  // No message box may wait for a user: each one is written out and the
  // library counts as failed.
  Captured::Install();
  // As the program's start-up does: its resources, the parameter table.
  SetApplicationInstance(GetModuleHandleA(nullptr));
  SetResourceInstance(GetModuleHandleA(nullptr));
  ParamDescription::Startup();
  const bool written = PreparedEffects::WriteLibrary(argv[1], PreparedEffects::StandardLibrary());
  for (const CapturedBox& box : Captured::Boxes()) {
    std::fprintf(stderr, "make_library: message \"%s\": %s\n", box.caption.c_str(), box.text.c_str());
  }
  if (!written || !Captured::Boxes().empty()) {
    std::fprintf(stderr, "make_library: cannot write the library into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
