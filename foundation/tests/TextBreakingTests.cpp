#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "LException.h"
#include "PortFixtures.h"
#include "SystemInfo.h"
#include "Thrown.h"

namespace {
int Width(const std::string& s) { return TextWidth(s.data(), 0, int16_t(s.size())); }

Fixed ToFixed(int w) { return Fixed(w) << 16; }

std::string PString(const unsigned char* s) {
  return std::string(reinterpret_cast<const char*>(s + 1), s[0]);
}

void SetPString(unsigned char* s, const std::string& text) {
  s[0] = uint8_t(text.size());
  std::memcpy(s + 1, text.data(), text.size());
}
}  // namespace

TEST(TextBreaking, NeedsACurrentPort) {
  MacSetPort(nullptr);
  char text[] = "abc";
  Fixed w = ToFixed(5);
  int32_t off = 0;
  unsigned char s[8] = "\x03" "abc";
  EXPECT_EQ(ThrownCode([&] { StyledLineBreak(text, 3, 0, 3, 0, &w, &off); }), int32_t(FourCC("nilP")));
  EXPECT_EQ(ThrownCode([&] { TruncString(5, s, 0); }), int32_t(FourCC("nilP")));
  XPort detached;
  MacSetPort(&detached);
  EXPECT_EQ(StyledLineBreak(text, 3, 0, 3, 0, &w, &off), 2);
  EXPECT_EQ(TruncString(1, s, 0), 3);
  MacSetPort(nullptr);
}

TEST(TextBreaking, LineBreakCases) {
  BitmapPort b(10, 10);
  std::string word = "Mississippiriver";
  std::string words = "one two three four";
  struct Case {
    std::string text;
    int available;  // pixels
    int16_t answer;
    int32_t offset;
    int keptWidth;
  } cases[] = {
      // Everything fits.
      {words, Width(words), 2, -1, -1},
      // No space: the break comes inside the word, at the 10th character.
      {word, Width(word.substr(0, 9)), 1, 9, Width(word.substr(0, 9))},
      {word, Width(word.substr(0, 10)) - 1, 1, 9, Width(word.substr(0, 9))},
      // After the last space that fits, which stays on the line.
      {words, Width("one two thr"), 0, 8, Width("one two ")},
      {words, Width("one tw"), 0, 4, Width("one ")},
      // A space is counted as seen before its own width is measured.
      {words, Width("one two"), 0, 8, Width("one two ")},
      // Not even the first character.
      {word, Width("M") - 1, 2, -1, -1},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    Fixed width = ToFixed(c.available) + 0x8000;  // the fraction does not count
    int32_t offset = -1;
    int16_t answer =
        StyledLineBreak(&text[0], int32_t(text.size()), 0, int32_t(text.size()), 0, &width, &offset);
    EXPECT_EQ(answer, c.answer) << c.text << " in " << c.available;
    EXPECT_EQ(offset, c.offset) << c.text << " in " << c.available;
    if (c.keptWidth >= 0) {
      EXPECT_EQ(width, ToFixed(c.keptWidth)) << c.text;
    } else {
      EXPECT_EQ(width, ToFixed(c.available) + 0x8000) << c.text;
    }
  }
}

TEST(TextBreaking, TruncStringCutsAtTheEndWithDots) {
  BitmapPort b(10, 10);
  std::string text = "A rather long name for a table row";
  int dots = Width("...");
  unsigned char s[256];

  SetPString(s, text);
  EXPECT_EQ(TruncString(int16_t(Width(text)), s, 0), int16_t(text.size()));
  EXPECT_EQ(PString(s), text);

  // Narrower than "...": only the dots are left.
  SetPString(s, text);
  EXPECT_EQ(TruncString(int16_t(dots - 1), s, 0), 3);
  EXPECT_EQ(PString(s), "...");

  // The longest start whose width with the dots stays below the width.
  for (size_t keep : {1u, 5u, 12u}) {
    int width = Width(text.substr(0, keep)) + dots + 1;
    SetPString(s, text);
    int16_t n = TruncString(int16_t(width), s, 0);
    std::string got = PString(s);
    ASSERT_EQ(n, int16_t(got.size()));
    ASSERT_GE(got.size(), 3u);
    std::string start = got.substr(0, got.size() - 3);
    EXPECT_EQ(got.substr(got.size() - 3), "...");
    EXPECT_EQ(text.compare(0, start.size(), start), 0);
    EXPECT_LT(Width(start) + dots, width);
    EXPECT_GE(Width(text.substr(0, start.size() + 1)) + dots, width) << keep;
  }
}

// In MS Sans Serif (the stand-in of font 3, which the test prefix has
// among the system's own fonts) at 12 points.
TEST(TextBreaking, TruncStringKeepsTheLengthWithinALengthByte) {
  BitmapPort b(10, 10);
  TextFont(3);
  TextSize(12);
  char face[LF_FACESIZE] = "";
  GetTextFaceA(b.port.GetDeviceContext(), sizeof face, face);
  ASSERT_STREQ(face, "MS Sans Serif");
  int dots = Width("...");
  // 254 narrow characters and a last one wider than the dots: 254 are kept and
  // only one dot still fits in the length byte.
  char wide = 0;
  for (char c : std::string("W@M%")) {
    if (Width(std::string(1, c)) > dots + 1) {
      wide = c;
      break;
    }
  }
  ASSERT_NE(wide, 0) << "a character wider than the dots";
  std::string text = std::string(254, 'i') + wide;
  unsigned char s[256];
  SetPString(s, text);
  int16_t n = TruncString(int16_t(Width(text.substr(0, 254)) + dots + 1), s, 0);
  EXPECT_EQ(n, 255);
  EXPECT_EQ(s[0], 255);
  EXPECT_EQ(s[254], 'i');
  EXPECT_EQ(s[255], '.');
}
