/*
 * Checks the pixel type's byte layout, named colours and luminance, the row view that walks image
 * memory, and the pixel copy. Layout checks go through memcpy, so they see the real bytes and not
 * just what the accessors answer. The tests share no changing state and can run in any order; one
 * constant is read during static initialisation, before any test body runs.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Pixel.h"

TEST(Pix32, ChannelsAreStoredBlueGreenRedAlpha) {
  // The constructor takes alpha, red, green, blue, while memory holds them the other way round.
  // Read as a little-endian word, the four bytes give the same number as Value(): 0x80 on top,
  // then 01, 02, 03.
  Pix32 p(0x80, 1, 2, 3);
  unsigned char bytes[4];
  std::memcpy(bytes, &p, 4);
  EXPECT_EQ(bytes[0], 3);
  EXPECT_EQ(bytes[1], 2);
  EXPECT_EQ(bytes[2], 1);
  EXPECT_EQ(bytes[3], 0x80);
  EXPECT_EQ(p.Value(), 0x80010203u);
  uint32_t asWord;
  std::memcpy(&asWord, &p, 4);
  EXPECT_EQ(asWord, 0x80010203u);
  EXPECT_EQ(Pix32::FromValue(0x80010203u), p);
}

TEST(Pix32, DefaultIsOpaqueBlack) {
  EXPECT_EQ(Pix32().Value(), 0xFF000000u);
  EXPECT_EQ(Pix32(), Pix32::Black);
  EXPECT_NE(Pix32(), Pix32::Transparent);
}

TEST(Pix32, BaseColourConvertsWithItsBytes) {
  // The base is filled in memory order, so 0x11 is blue and lands in the lowest byte of the value,
  // and 0x44 is alpha in the highest.
  Pix32Base base{0x11, 0x22, 0x33, 0x44};
  Pix32 p = base;
  EXPECT_EQ(p.Value(), 0x44332211u);
}

// The named colours are constant-initialised: usable by other static
// initialisers, whatever the order of the files.
static const uint32_t kWhiteAtStart = Pix32::White.Value();

TEST(Pix32, NamedColours) {
  struct Case {
    Pix32 colour;
    uint32_t value;
  } cases[] = {
      {Pix32::Transparent, 0x00000000u}, {Pix32::Black, 0xFF000000u},
      {Pix32::White, 0xFFFFFFFFu},       {Pix32::Red, 0xFFFF0000u},
      {Pix32::Green, 0xFF00FF00u},       {Pix32::Blue, 0xFF0000FFu},
      {Pix32::Controls, 0xFFBDBDBDu},    {Pix32::DarkShade, 0xFF212121u},
      {Pix32::Shade, 0xFF424242u},       {Pix32::LightShade, 0xFF525252u},
      {Pix32::DarkBack, 0xFF737373u},    {Pix32::LightBack, 0xFFA5A5A5u},
      {Pix32::_1, 0xFFD63142u},          {Pix32::_2, 0xFFFF6200u},
      {Pix32::Light, 0xFFBDBDBDu},       {Pix32::VeryLight, 0xFFDEDEDEu},
      {Pix32::Back, 0xFF397394u},        {Pix32::VeryDark, 0xFF070707u},
      {Pix32::Select, 0xFF84DEFFu},      {Pix32::Unselect, 0xFF739CB5u},
      {Pix32::SelectLight, 0xFFFFFFFFu}, {Pix32::SelectShade, 0xFF103142u},
      {Pix32::UnselectLight, 0xFFB5CEDEu}, {Pix32::UnselectShade, 0xFF21526Bu},
      {Pix32::Header, 0xFF5284A5u},      {Pix32::HeaderLight, 0xFF296384u},
      {Pix32::HeaderShade, 0xFF102129u},
  };
  for (const Case& c : cases) EXPECT_EQ(c.colour.Value(), c.value) << std::hex << c.value;
  EXPECT_EQ(Pix32::Red.red, 255);
  EXPECT_EQ(Pix32::Red.blue, 0);
  EXPECT_EQ(kWhiteAtStart, 0xFFFFFFFFu);
}

TEST(Pix32, Luminance) {
  EXPECT_EQ(Pix32::White.Luminance(), 255);
  EXPECT_EQ(Pix32(255, 100, 0, 0).Luminance(), (77 * 100) >> 8);
  // The weights 77, 150 and 29 add up to 256, which is why white stays at 255 after the shift.
  // Here 770 + 3000 + 870 = 4640, and 4640 >> 8 is 18: the fraction is dropped.
  EXPECT_EQ(Pix32(255, 10, 20, 30).Luminance(), (77 * 10 + 150 * 20 + 29 * 30) >> 8);
}

TEST(PixLine, RowViewOfBottomUpMemory) {
  // Four rows of three pixels stored last image row first.
  std::vector<Pix32> mem(12);
  char* base = reinterpret_cast<char*>(mem.data());
  // Steps are in bytes: three pixels of four bytes make 12. Row 0 starts at byte 36, which is
  // mem[9]; row 2 starts at 36 - 24 = 12, which is mem[3].
  PixLine line(base + 3 * 12, -12, 3, 0);
  EXPECT_EQ(line.Start(), &mem[9]);
  EXPECT_EQ(line.Pixel(2), &mem[11]);
  EXPECT_EQ(line.RowStep(), -12);
  line.Next();
  EXPECT_EQ(line.Start(), &mem[6]);
  PixLine third(base + 3 * 12, -12, 3, 2);
  EXPECT_EQ(third.Start(), &mem[3]);
}

TEST(CopyPixels, CopiesOnlyPositiveCounts) {
  Pix32 src[3] = {Pix32::Red, Pix32::Green, Pix32::Blue};
  Pix32 dst[3] = {Pix32::White, Pix32::White, Pix32::White};
  for (int32_t n : {0, -1, -100}) {
    CopyPixels(src, dst, n);
    for (const Pix32& p : dst) EXPECT_EQ(p, Pix32::White);
  }
  CopyPixels(src, dst, 2);
  EXPECT_EQ(dst[0], Pix32::Red);
  EXPECT_EQ(dst[1], Pix32::Green);
  EXPECT_EQ(dst[2], Pix32::White);
}
