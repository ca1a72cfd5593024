/*
 * Checks how exceptions carry their code and text, when and how API errors are shown, and the
 * values of shared result codes. LException is given a length-prefixed string and read back as a C
 * string; PostAPIErrorMessage is judged by the boxes that Captured recorded instead of by its
 * return.
 */
#include <gtest/gtest.h>

#include <string>

#include "Captured.h"
#include "LException.h"

// With no message, what() still returns a usable empty string, not null.
TEST(LException, NullMessageIsEmpty) {
  LException e(-108);
  EXPECT_EQ(e.GetErrorCode(), -108);
  EXPECT_STREQ(e.what(), "");
}

TEST(LException, FullLengthMessageIsKept) {
  unsigned char msg[256];
  // The first byte is the length, and 255 is the most it can hold. Text starts at msg[1], so w[0]
  // is 'b' and w[254], from i = 255, is 'v' (255 % 26 is 21).
  msg[0] = 255;
  for (int i = 1; i <= 255; ++i) msg[i] = uint8_t('a' + i % 26);
  LException e(err_NilPointer, msg);
  std::string w = e.what();
  ASSERT_EQ(w.size(), 255u);
  EXPECT_EQ(w[0], char('a' + 1));
  EXPECT_EQ(w[254], char('a' + 255 % 26));
  LException copy = e;
  EXPECT_EQ(std::string(copy.what()), w);
  EXPECT_EQ(copy.GetErrorCode(), int32_t(FourCC("nilP")));
}

// Zero means success, so callers may pass a result on without testing it first.
TEST(PostAPIErrorMessage, ZeroShowsNothing) {
  PostAPIErrorMessage(0, "XGWorld", 273);
  EXPECT_TRUE(Captured::Boxes().empty());
}

TEST(PostAPIErrorMessage, ShowsSystemTextFileAndLine) {
  PostAPIErrorMessage(ERROR_NOT_ENOUGH_MEMORY, "XGWorld", 273);
  auto boxes = Captured::Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "VKX API Error");
  EXPECT_EQ(boxes[0].style, 0x40u);
  const std::string& t = boxes[0].text;
  EXPECT_NE(t.find("\nXGWorld\n273"), std::string::npos) << t;
  // The tail is 12 characters long, and nothing may follow the line number.
  EXPECT_EQ(t.substr(t.size() - 12), "\nXGWorld\n273");
  // The system's own text comes first.
  EXPECT_GT(t.size(), std::string("\nXGWorld\n273").size());
}

// The system has no text for this code, and a failed lookup must not suppress the box.
TEST(PostAPIErrorMessage, CodeWithoutSystemTextStillNamesFileAndLine) {
  PostAPIErrorMessage(0x2FFFFFFF, "MenusImp", 7);
  auto boxes = Captured::Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("\nMenusImp\n7"), std::string::npos);
}

// The shared result codes, each against the number the layers above and the
// callers of the plug-in expect.
TEST(ResultCodes, HoldTheirNumbers) {
  struct Case {
    const char* name;
    OSErr code;
    int expected;
  };
  const Case cases[] = {
      {"noErr", noErr, 0},           {"unimpErr", unimpErr, -4},
      {"readErr", readErr, -19},     {"writErr", writErr, -20},
      {"notOpenErr", notOpenErr, -23}, {"ioErr", ioErr, -36},
      {"eofErr", eofErr, -39},       {"paramErr", paramErr, -50},
      {"memFullErr", memFullErr, -108}, {"resNotFound", resNotFound, -192},
  };
  // The name is printed on failure, since the numbers alone would not tell which constant changed.
  for (const Case& c : cases) EXPECT_EQ(c.code, c.expected) << c.name;
}
