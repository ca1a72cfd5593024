// The string table of the file dialogs, as the program carries it.
#include <gtest/gtest.h>

#include <string>

#include <windows.h>

#include "ResourceImp.h"

namespace {

std::string TableString(UINT id) {
  char buffer[1024];
  int n = LoadStringA(GetResourceInstance(), id, buffer, sizeof buffer);
  return std::string(buffer, n > 0 ? size_t(n) : 0);
}

TEST(FileDialogStrings, FiltersAndDefaultExtensions) {
  // The settings filter shows the files the dialog saves.
  EXPECT_EQ(TableString(140), "Velko Travine Files (*.vkx)|*.vkx|All Files (*.*)|*.*||");
  EXPECT_EQ(TableString(141), "vkx");
  EXPECT_EQ(TableString(143), "bmp");
  EXPECT_EQ(TableString(145), "avi");
  EXPECT_EQ(TableString(147), "eps");
  for (UINT id : {142u, 144u, 146u}) {
    std::string filter = TableString(id);
    std::string ext = TableString(id + 1);
    EXPECT_NE(filter.find("(*." + ext + ")|*." + ext + "|"), std::string::npos) << id;
    EXPECT_EQ(filter.substr(filter.size() - 2), "||") << id;
  }
}

}  // namespace
