// The library as the installer finds it: its exports and its resources.
#include <gtest/gtest.h>

#include "Driver.h"

// Checks the library from outside: exports through GetProcAddress, then strings, pictures, an icon
// and dialogs by resource number. The tests share the one Setuplet from Setuplet::Get() and only
// read from it, so their order does not matter. Expected texts and sizes are written out here, so
// a changed resource needs its entry changed too.
TEST(SetupletExports, ByNameAndByOrdinal) {
  Setuplet& lib = Setuplet::Get();
  ASSERT_NE(lib.module, nullptr);
  // The struct's pointers were fetched by ordinal, so equal addresses show that name and ordinal
  // lead to the same function.
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(lib.module, "WelcomeMe")),
            reinterpret_cast<void*>(lib.welcomeMe));
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(lib.module, "FindApplication")),
            reinterpret_cast<void*>(lib.findApplication));
  // A number in place of the name pointer makes GetProcAddress look up an ordinal; 2, between the
  // two exported ordinals, must stay unused.
  EXPECT_EQ(GetProcAddress(lib.module, MAKEINTRESOURCEA(2)), nullptr);
}

TEST(SetupletExports, LinkedWithNothingOfTheProgram) {
  // The program's own resources and exports are not in the library.
  Setuplet& lib = Setuplet::Get();
  EXPECT_EQ(GetProcAddress(lib.module, "_FunctionControl@12"), nullptr);
  // "STR#" is a resource type given by name, distinct from the standard string-table type that
  // LoadStringA reads.
  EXPECT_EQ(FindResourceA(lib.module, MAKEINTRESOURCEA(420), "STR#"), nullptr);
}

TEST(SetupletResources, StringTable) {
  struct Case {
    UINT id;
    const char* text;
  } cases[] = {
      {1, "Could not complete the command.\nThe operating system is out of memory or resources."},
      {3, "Sorry, but for some reason I could not perform the command."},
      {6, "Could not execute the program.\nThe .EXE file is invalid (non-Win32 .EXE or error in "
          ".EXE image)."},
      {7, "The specified file was not found.\nPlease make sure you are installing from the "
          "original CD-ROM."},
      {8, "The specified path was not found.\nPlease make sure you are installing from the "
          "original CD-ROM."},
      {11, "Could not complete the command.\nThe DDE transaction could not be completed because "
           "other DDE transactions were being processed.\nPlease try again."},
      {12, "Could not complete the command.\nThe DDE transaction failed."},
      {13, "Could not complete the command.\nThe DDE transaction could not be completed because "
           "the request timed out."},
      {14, "Could not complete the command.\nThe specified dynamic-link library was not found."},
      {15, "Could not view the file.\nThere is no application associated with the given "
           "filename extension."},
      {16, "Could not complete the command.\nA sharing violation occurred."},
      {595, "product"},
      {602, "%s\\..\\Installation Guide.pdf"},
      {585, "%s\\..\\Velko FX 4 Manual.pdf"},
      {582, "%s\\..\\"},
      {577, "done"},
  };
  HMODULE lib = Setuplet::Get().module;
  for (const Case& c : cases) {
    char text[512] = "";
    // A missing string makes LoadStringA answer 0 and leaves no text, so the comparison below
    // fails and prints the id.
    LoadStringA(lib, c.id, text, sizeof text);
    EXPECT_STREQ(text, c.text) << c.id;
  }
  char web[512] = "";
  EXPECT_GT(LoadStringA(lib, 589, web, sizeof web), 0);
  // Searching backwards from position 0 can match only at the very start, so 0 means the prefix is
  // there and anything else gives npos.
  EXPECT_EQ(std::string(web).rfind("http://", 0), 0u) << web;
}

TEST(SetupletResources, Pictures) {
  HMODULE lib = Setuplet::Get().module;
  struct Size {
    // The number of the normal picture; the focused one is id - 1 and the pressed one id - 2, so
    // 595 also covers 594 and 593. Picture 560 stands alone, without states.
    UINT id;
    LONG width, height;
  } sizes[] = {{560, 640, 480}, {595, 165, 38}, {602, 147, 37}, {585, 174, 30},
               {589, 174, 30},  {582, 174, 30}, {577, 75, 27}};
  for (const Size& s : sizes) {
    for (UINT offset = 0; offset < (s.id == 560 ? 1u : 3u); ++offset) {
      HBITMAP bitmap = LoadBitmapA(lib, MAKEINTRESOURCEA(s.id - offset));
      // Ends the test here, so that a null bitmap never reaches BitmapPixels.
      ASSERT_NE(bitmap, nullptr) << s.id - offset;
      LONG width = 0, height = 0;
      std::vector<uint32_t> pixels = BitmapPixels(bitmap, &width, &height);
      EXPECT_EQ(width, s.width) << s.id - offset;
      EXPECT_EQ(height, s.height) << s.id - offset;
      DeleteObject(bitmap);
    }
    if (s.id == 560) continue;
    // The three states look different.
    HBITMAP normal = LoadBitmapA(lib, MAKEINTRESOURCEA(s.id));
    HBITMAP focused = LoadBitmapA(lib, MAKEINTRESOURCEA(s.id - 1));
    HBITMAP pressed = LoadBitmapA(lib, MAKEINTRESOURCEA(s.id - 2));
    EXPECT_NE(BitmapPixels(normal), BitmapPixels(focused)) << s.id;
    EXPECT_NE(BitmapPixels(normal), BitmapPixels(pressed)) << s.id;
    EXPECT_NE(BitmapPixels(focused), BitmapPixels(pressed)) << s.id;
    DeleteObject(normal);
    DeleteObject(focused);
    DeleteObject(pressed);
  }
  EXPECT_NE(LoadIconA(lib, MAKEINTRESOURCEA(253)), nullptr);
  // Dialog 30001 must be absent while the next two exist; 106 is the search dialog, which
  // SearchTests.cpp replaces by that number.
  EXPECT_EQ(FindResourceA(lib, MAKEINTRESOURCEA(30001), RT_DIALOG), nullptr);
  EXPECT_NE(FindResourceA(lib, MAKEINTRESOURCEA(30003), RT_DIALOG), nullptr);
  EXPECT_NE(FindResourceA(lib, MAKEINTRESOURCEA(106), RT_DIALOG), nullptr);
}
