/*
 * Checks strings with a length byte in front, C strings, std::string and the conversions between
 * them. Two helpers build and read length-prefixed text, so that results can be compared as
 * std::string. The length byte sets the common rule: such a text holds at most 255 characters, and
 * what does not fit is cut off. Numbers read from text that lie outside int32_t end at the nearest
 * limit instead of wrapping.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Captured.h"
#include "LString.h"

namespace {
std::string Text(ConstStringPtr s) { return std::string(reinterpret_cast<const char*>(s + 1), s[0]); }

// The text must have at most 255 bytes, so that its size fits the length byte and its characters
// the rest of the Str255.
void SetP(Str255 s, const std::string& text) {
  s[0] = uint8_t(text.size());
  std::memcpy(s + 1, text.data(), text.size());
}
}  // namespace

TEST(LStr255, ConstructionCutsAt255) {
  std::string longText(300, 'x');
  // Index 254 is the last character kept, so a cut one place too early would lose the y.
  longText[254] = 'y';
  LStr255 s(longText.c_str());
  EXPECT_EQ(s.Length(), 255);
  EXPECT_EQ(Text(s), longText.substr(0, 255));

  EXPECT_EQ(Text(LStr255()), "");
  EXPECT_EQ(Text(LStr255(int32_t(-42))), "-42");
  Str255 p;
  SetP(p, "copied");
  LStr255 fromP(p);
  EXPECT_EQ(Text(fromP), "copied");
  // A copy has a buffer of its own.
  LStr255 copy(fromP);
  fromP.Append('!');
  EXPECT_EQ(Text(copy), "copied");
  copy = fromP;
  EXPECT_EQ(Text(copy), "copied!");
  EXPECT_NE(copy.ConstTextPtr(), fromP.ConstTextPtr());
}

TEST(LStr255, AppendStopsAtCapacity) {
  LStr255 s(std::string(255, 'a').c_str());
  s.Append('b');
  EXPECT_EQ(s.Length(), 255);
  EXPECT_EQ(s.ConstTextPtr()[255], 'a');

  LStr255 t(std::string(250, 'a').c_str());
  // Only five of the ten characters fit after 250; that part is kept, the append is not refused as
  // a whole.
  t.Append("0123456789", 10);
  EXPECT_EQ(t.Length(), 255);
  EXPECT_EQ(Text(t).substr(250), "01234");

  LStr255 u("n=");
  u.Append(int32_t(-2147483647 - 1));
  EXPECT_EQ(Text(u), "n=-2147483648");
  u.Assign("xy", 2);
  EXPECT_EQ(Text(u), "xy");
  u.Assign(int32_t(7));
  u.Append('c');  // a character, not its code
  EXPECT_EQ(Text(u), "7c");
}

TEST(LStr255, NumberAtTheStart) {
  EXPECT_EQ(int32_t(LStr255("  -17xyz")), -17);
  EXPECT_EQ(int32_t(LStr255("xyz")), 0);
  EXPECT_EQ(int32_t(LStr255("99999999999")), INT32_MAX);
}

TEST(LString, CompareBytes) {
  struct Case {
    const char* a;
    const char* b;
    // The result is exactly -1, 0 or 1. A text that is the start of the other sorts first, and
    // bytes compare as unsigned, so 0xFF comes after a.
    int16_t result;
  } cases[] = {{"ab", "abc", -1}, {"b", "abc", 1}, {"abc", "abc", 0}, {"abc", "ab", 1},
               {"\xFF", "a", 1}, {"", "", 0}, {"", "a", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(LString::CompareBytes(c.a, c.b, uint8_t(std::strlen(c.a)), uint8_t(std::strlen(c.b))), c.result);
  }
}

TEST(LString, ToolboxOrderIsTheDefaultCompare) {
  Str255 other;
  SetP(other, "abd");
  EXPECT_LT(LStr255("abc").CompareTo(other), 0);
  EXPECT_GT(LStr255("abe").CompareTo(other), 0);
  EXPECT_EQ(LStr255("abd").CompareTo(other), 0);
  EXPECT_EQ(LString::ToolboxCompareText("ab", "ab\0x", 2, 4), 0);  // a NUL ends a text
}

TEST(LString, CStringLengthAndCopyPStr) {
  EXPECT_EQ(LString::CStringLength("abc"), 3);
  EXPECT_EQ(LString::CStringLength(std::string(400, 'z').c_str()), 255);
  Str255 src;
  SetP(src, "abcdef");
  // Four bytes hold the length byte and three characters, so abcdef is cut to abc.
  unsigned char small[4];
  LString::CopyPStr(src, small, sizeof small);
  EXPECT_EQ(Text(small), "abc");
  Str255 dst;
  EXPECT_EQ(LString::CopyPStr(nullptr, dst), dst);
  EXPECT_EQ(dst[0], 0);
}

TEST(PStrings, ConcatCopyCompare) {
  Str255 a, b;
  SetP(a, std::string(250, 'a'));
  SetP(b, "0123456789");
  PStringConcat(a, b);
  EXPECT_EQ(a[0], 255);
  EXPECT_EQ(Text(a).substr(245), "aaaaa01234");

  // The source comes first here, while PStringConcat takes its destination first.
  PStringCopy(b, a);
  EXPECT_EQ(Text(a), "0123456789");
  EXPECT_TRUE(ComparePStr(a, b));
  SetP(a, "012345678");
  EXPECT_FALSE(ComparePStr(a, b));  // same characters, other length
  SetP(a, "0123456780");
  EXPECT_FALSE(ComparePStr(a, b));
}

TEST(PStrings, ConversionsToAndFromGrowableStrings) {
  Str255 p;
  C2PString(std::string(300, 'q'), p);
  EXPECT_EQ(p[0], 255);
  std::string s = "old";
  SetP(p, "new text");
  P2CString(p, s);
  EXPECT_EQ(s, "new text");
}

TEST(Numbers, ToText) {
  struct Case {
    int32_t n;
    const char* text;
  } cases[] = {{0, "0"}, {-42, "-42"}, {2147483647, "2147483647"}, {-2147483647 - 1, "-2147483648"}};
  for (const Case& c : cases) {
    Str255 p;
    NumToString(c.n, p);
    EXPECT_EQ(Text(p), c.text);
    std::string s;
    NumToString(c.n, s);
    EXPECT_EQ(s, c.text);
  }
}

TEST(Numbers, FromText) {
  // Leading white space is skipped, a sign may stand directly before the digits, and the first
  // other character ends the number: 12 34 gives 12, while - 5 gives 0 because a space follows the
  // sign.
  struct Case {
    const char* text;
    int32_t n;
  } cases[] = {{"  -17xyz", -17}, {"xyz", 0}, {"", 0}, {"+8", 8}, {"\t\n 12 34", 12},
               {"2147483648", 2147483647}, {"-2147483649", -2147483647 - 1},
               {"99999999999999999999999", 2147483647}, {"- 5", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A start value that no case expects shows that 0 is really written for texts without a
    // number.
    int32_t n = 12345;
    StringToNum(std::string(c.text), &n);
    EXPECT_EQ(n, c.n);
    Str255 p;
    SetP(p, c.text);
    n = 12345;
    StringToNum(p, &n);
    EXPECT_EQ(n, c.n);
  }
  StringToNum(std::string("5"), nullptr);
}

TEST(Strings, BufferForWindowsCalls) {
  std::string s;
  char* buffer = StringGetBuffer(s, 32);
  ASSERT_EQ(s.size(), 32u);
  EXPECT_EQ(buffer[31], 0);
  std::strcpy(buffer, "filled");
  // Until this call s keeps its size of 32; the call cuts it at the NUL that strcpy wrote, leaving
  // six characters.
  StringReleaseBuffer(s);
  EXPECT_EQ(s, "filled");
}

TEST(Strings, ResourceStrings) {
  // One length byte plus the 255 characters that the calls allow.
  unsigned char buffer[256];
  EXPECT_TRUE(GetString(420, 3, buffer, 255));
  EXPECT_EQ(Text(buffer), "Memory Allocation Failed!!!");
  EXPECT_FALSE(GetString(420, 2, buffer, 255));
  EXPECT_EQ(buffer[0], 0);
  EXPECT_FALSE(GetString(420, 25, buffer, 255));  // past the end
  EXPECT_EQ(buffer[0], 0);
  EXPECT_TRUE(Captured::Boxes().empty());

  std::string s = "old";
  EXPECT_TRUE(GetString(30140u, s));
  EXPECT_EQ(s, "Entry of the string table");
  EXPECT_FALSE(GetString(30141u, s));
  EXPECT_EQ(s, "");
}
