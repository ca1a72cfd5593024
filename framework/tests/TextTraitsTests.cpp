#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "LException.h"
#include "LString.h"
#include "MemoryMgr.h"
#include "PortFixtures.h"
#include "ResourceImp.h"
#include "UMemoryFaults.h"
#include "UTextTraits.h"

namespace {
std::string Name(const unsigned char* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

int16_t BigEndian16(const char* p) {
  return int16_t((uint8_t(p[0]) << 8) | uint8_t(p[1]));
}

// The port's font and colours, as the tests look at them.
struct PortText {
  LONG height, width, weight;
  bool italic, underline;
  uint32_t fore, back;
  std::string face;
};

uint32_t Rgb(const RGBColor& c) {
  return (uint32_t(c.red >> 8) << 16) | (uint32_t(c.green >> 8) << 8) | (c.blue >> 8);
}

PortText Read(XPort& port) {
  RGBColor fore, back;
  port.GetForeColor(&fore);
  port.GetBackColor(&back);
  const LOGFONTA& f = port.GetLogFont();
  return PortText{f.lfHeight, f.lfWidth, f.lfWeight, f.lfItalic != 0, f.lfUnderline != 0,
                  Rgb(fore), Rgb(back), f.lfFaceName};
}

// Something other than every default: big, bold italic, red on blue.
void Disturb() {
  TextSize(20);
  TextFace(3);
  RGBColor red{0xFFFF, 0, 0}, blue{0, 0, 0xFFFF};
  RGBForeColor(&red);
  RGBBackColor(&blue);
}

// The face of the system's variable-width font.
std::string SystemFace() {
  LOGFONTA f;
  GetObjectA(GetStockObject(ANSI_VAR_FONT), sizeof f, &f);
  return f.lfFaceName;
}

void ExpectDefaults(XPort& port) {
  PortText t = Read(port);
  EXPECT_EQ(t.face, SystemFace());
  EXPECT_EQ(t.height, 9);  // size 0 is 9
  EXPECT_EQ(t.width, 7);
  EXPECT_EQ(t.weight, FW_NORMAL);
  EXPECT_FALSE(t.italic);
  EXPECT_FALSE(t.underline);
  EXPECT_EQ(t.fore, 0x000000u);
  EXPECT_EQ(t.back, 0xFFFFFFu);
}
}  // namespace

TEST(TextTraits, SystemTraits) {
  TextTraitsRecord r;
  std::memset(&r, 0x55, sizeof r);
  UTextTraits::LoadSystemTraits(r);
  EXPECT_EQ(r.size, 0);
  EXPECT_EQ(r.style, 0);
  EXPECT_EQ(r.justification, 0);
  EXPECT_EQ(r.mode, 1);
  EXPECT_EQ(r.color.red, 0);
  EXPECT_EQ(r.color.green, 0);
  EXPECT_EQ(r.color.blue, 0);
  EXPECT_EQ(r.fontNumber, 0);
  EXPECT_EQ(r.fontName[0], 0);
}

TEST(TextTraits, ShippedResourcesAsTabled) {
  struct Row {
    int16_t id, fontNumber;
    const char* name;
    int16_t size, style, justification;
    uint16_t colour;  // each component
    int16_t mode;
  } rows[] = {
      {128, 0, "", 0, 0, 0, 0, 1},           {129, 1, "", 0, 0, 0, 0, 1},
      {130, -1, "Geneva", 9, 0, 0, 0, 1},    {131, 0, "", 0, 0, 1, 0, 1},
      {132, -1, "Geneva", 10, 0, 1, 0, 1},   {133, -1, "Geneva", 10, 0, 0, 0, 1},
      {134, -1, "Geneva", 12, 1, 1, 0, 1},   {135, -1, "Geneva", 9, 0, 1, 0xFFFF, 1},
      {136, -1, "Geneva", 9, 0, 1, 0, 1},    {137, -1, "Geneva", 10, 1, 1, 0xFFFF, 1},
      {138, -1, "Geneva", 9, 1, 1, 0, 1},    {600, -1, "Monaco", 9, 0, -2, 0, 1},
      {601, -1, "Geneva", 9, 0, -2, 0, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    // The resource as stored (after the loader's word exchange): big-endian.
    Handle raw = GetResource(FourCC("Txtr"), row.id);
    ASSERT_NE(raw, nullptr);
    const char* p = *raw;
    const int32_t length = int32_t(std::strlen(row.name));
    EXPECT_EQ(GetHandleSize(raw), (16 + 1 + length + 1) & ~1);  // padded to an even size
    EXPECT_EQ(BigEndian16(p + 0), row.size);
    EXPECT_EQ(BigEndian16(p + 2), row.style);
    EXPECT_EQ(BigEndian16(p + 4), row.justification);
    EXPECT_EQ(BigEndian16(p + 6), row.mode);
    EXPECT_EQ(uint16_t(BigEndian16(p + 8)), row.colour);
    EXPECT_EQ(uint16_t(BigEndian16(p + 10)), row.colour);
    EXPECT_EQ(uint16_t(BigEndian16(p + 12)), row.colour);
    EXPECT_EQ(BigEndian16(p + 14), row.fontNumber);
    EXPECT_EQ(std::string(p + 17, uint8_t(p[16])), row.name);
    ReleaseResource(raw);

    // Loaded: native numbers and the font number resolved.
    TextTraitsH traits = UTextTraits::LoadTextTraits(row.id);
    ASSERT_NE(traits, nullptr);
    EXPECT_EQ((*traits)->size, row.size);
    EXPECT_EQ((*traits)->style, row.style);
    EXPECT_EQ((*traits)->justification, row.justification);
    EXPECT_EQ((*traits)->mode, row.mode);
    EXPECT_EQ((*traits)->color.red, row.colour);
    EXPECT_EQ((*traits)->color.blue, row.colour);
    // -1 by the name (Geneva and Monaco have their stand-ins' numbers, 3 and
    // 4), 0 the system font, 1 the application font.
    const int16_t resolved = row.fontNumber != -1 ? row.fontNumber : std::string(row.name) == "Monaco" ? 4 : 3;
    EXPECT_EQ((*traits)->fontNumber, resolved);
    EXPECT_EQ(Name((*traits)->fontName), row.name);
    ReleaseResource(reinterpret_cast<Handle>(traits));
  }
}

TEST(TextTraits, NoIDOrNoResourceLoadsNothing) {
  EXPECT_EQ(UTextTraits::LoadTextTraits(ResIDT(0)), nullptr);
  EXPECT_EQ(UTextTraits::LoadTextTraits(ResIDT(2999)), nullptr);
  UTextTraits::LoadTextTraits(TextTraitsPtr(nullptr));  // does nothing
}

TEST(TextTraits, ResolvingTheFontNumberInPlace) {
  TextTraitsRecord r;
  UTextTraits::LoadSystemTraits(r);
  r.fontNumber = -1;
  LString::CopyPStr(reinterpret_cast<const unsigned char*>("\x06Monaco"), r.fontName);
  UTextTraits::LoadTextTraits(&r);
  EXPECT_EQ(r.fontNumber, 4);
  r.fontNumber = -1;
  LString::CopyPStr(reinterpret_cast<const unsigned char*>("\x07Chicago"), r.fontName);
  UTextTraits::LoadTextTraits(&r);
  EXPECT_EQ(r.fontNumber, 0);  // no stand-in: the system font
  r.fontNumber = 1;
  UTextTraits::LoadTextTraits(&r);
  EXPECT_EQ(r.fontNumber, 1);
  r.fontNumber = 22;  // any other number stays
  UTextTraits::LoadTextTraits(&r);
  EXPECT_EQ(r.fontNumber, 22);
}

TEST(TextTraits, SettingZeroSetsTheDefaults) {
  BitmapPort b(10, 10);
  Disturb();
  EXPECT_EQ(UTextTraits::SetPortTextTraits(ResIDT(0)), 0);
  ExpectDefaults(b.port);
  Disturb();
  EXPECT_EQ(UTextTraits::SetPortTextTraits(TextTraitsPtr(nullptr)), 0);
  ExpectDefaults(b.port);
}

TEST(TextTraits, Setting134GivesTwelvePointBoldBlackCentred) {
  BitmapPort b(10, 10);
  Disturb();
  EXPECT_EQ(UTextTraits::SetPortTextTraits(ResIDT(134)), 1);
  PortText t = Read(b.port);
  // Geneva's stand-in, two pixels more than the size its em, at its own
  // widths.
  EXPECT_EQ(t.face, "MS Sans Serif");
  EXPECT_EQ(t.height, -14);
  EXPECT_EQ(t.width, 0);
  EXPECT_EQ(t.weight, FW_BOLD);
  // And back to the system font with the defaults.
  EXPECT_EQ(UTextTraits::SetPortTextTraits(ResIDT(0)), 0);
  ExpectDefaults(b.port);
  EXPECT_EQ(UTextTraits::SetPortTextTraits(ResIDT(134)), 1);
  t = Read(b.port);
  EXPECT_FALSE(t.italic);
  EXPECT_EQ(t.fore, 0x000000u);
  EXPECT_EQ(t.back, 0xFFFFFFu);
}

TEST(TextTraits, OtherShippedTraitsOnThePort) {
  BitmapPort b(10, 10);
  Disturb();
  EXPECT_EQ(UTextTraits::SetPortTextTraits(ResIDT(137)), 1);
  PortText t = Read(b.port);
  EXPECT_EQ(t.face, "MS Sans Serif");
  EXPECT_EQ(t.height, -12);
  EXPECT_EQ(t.weight, FW_BOLD);
  EXPECT_EQ(t.fore, 0xFFFFFFu);  // white text on white
  EXPECT_EQ(t.back, 0xFFFFFFu);
  EXPECT_EQ(UTextTraits::SetPortTextTraits(ResIDT(600)), -2);
  t = Read(b.port);
  EXPECT_EQ(t.face, "Courier");  // Monaco's stand-in
  EXPECT_EQ(t.height, -11);
  EXPECT_EQ(t.weight, FW_NORMAL);
  EXPECT_EQ(t.fore, 0x000000u);
}

TEST(TextTraits, TheStandInsDrawNoWiderThanTheyMeasure) {
  // Each shipped traits of Geneva, bold and plain: the ink of a line ends
  // within the width the port measures for it, so that text fitted to a
  // pane by its measure is not cut (some outline faces draw small bold text
  // wider than they measure it).
  const char* kLine = "Four Corner Page Peel";
  for (ResIDT id : {ResIDT(130), ResIDT(134), ResIDT(137), ResIDT(138)}) {
    SCOPED_TRACE(id);
    BitmapPort b(400, 40);
    UTextTraits::SetPortTextTraits(id);
    RGBColor black{0, 0, 0};
    RGBForeColor(&black);
    const int16_t width = TextWidth(kLine, 0, int16_t(std::strlen(kLine)));
    MoveTo(0, 30);
    MacDrawText(kLine, 0, int16_t(std::strlen(kLine)));
    int inkRight = -1;
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 400; ++x) {
        if (b.Pixel(x, y) != 0xFFFFFF) inkRight = std::max(inkRight, x);
      }
    }
    EXPECT_GT(inkRight, width / 2);
    EXPECT_LT(inkRight, width) << "measured " << width;
    FontInfo info;
    GetFontInfo(&info);
    EXPECT_GE(info.ascent, 10) << "capitals as tall as a Mac's at the size";
  }
}

TEST(TextTraits, AMissingResourceSetsTheDefaults) {
  BitmapPort b(10, 10);
  Disturb();
  EXPECT_EQ(UTextTraits::SetPortTextTraits(ResIDT(2999)), 0);
  ExpectDefaults(b.port);
}

TEST(TextTraits, ARecordAppliedResolvesItsFontAndAnswersItsJustification) {
  BitmapPort b(10, 10);
  TextTraitsRecord r;
  UTextTraits::LoadSystemTraits(r);
  r.size = 14;
  r.style = 4;  // underline
  r.justification = -1;
  r.color = RGBColor{0x1200, 0x3400, 0x5600};
  r.fontNumber = -1;
  r.fontName[0] = 0;
  EXPECT_EQ(UTextTraits::SetPortTextTraits(&r), -1);
  EXPECT_EQ(r.fontNumber, 0);
  PortText t = Read(b.port);
  EXPECT_EQ(t.height, 14);
  EXPECT_TRUE(t.underline);
  EXPECT_EQ(t.fore, 0x123456u);
  EXPECT_EQ(t.back, 0xFFFFFFu);
  // A style the port does not take throws.
  r.style = 8;
  EXPECT_THROW(UTextTraits::SetPortTextTraits(&r), LException);
}

TEST(TextTraits, ARecordTooShortThrowsAndANameLongerThanTheDataIsCut) {
  try {
    UTextTraits::LoadTextTraits(ResIDT(2100));
    ADD_FAILURE() << "no throw";
  } catch (const LException& e) {
    EXPECT_EQ(e.GetErrorCode(), -19);
  }
  TextTraitsH traits = UTextTraits::LoadTextTraits(ResIDT(2101));
  ASSERT_NE(traits, nullptr);
  EXPECT_EQ((*traits)->size, 10);
  EXPECT_EQ((*traits)->justification, -1);
  EXPECT_EQ((*traits)->color.red, 0x1234);
  EXPECT_EQ((*traits)->color.green, 0x5678);
  EXPECT_EQ((*traits)->color.blue, 0x9ABC);
  EXPECT_EQ(Name((*traits)->fontName), "Gen");
  // The whole record can be read.
  EXPECT_GE(GetHandleSize(reinterpret_cast<Handle>(traits)), int32_t(sizeof(TextTraitsRecord)));
  ReleaseResource(reinterpret_cast<Handle>(traits));
}

TEST(TextTraits, EachFailedAllocationLoadsNothingOrThrowsOutOfMemory) {
  // Each allocation of loading 134 fails in turn, until one run reaches none.
  int failures = 0;
  for (int32_t skip = 0;; ++skip) {
    SCOPED_TRACE(skip);
    ASSERT_LT(skip, 20);
    TextTraitsH traits = nullptr;
    int32_t code = 0;
    bool reached = false;
    {
      StMemoryFaults fail(skip, 1);
      try {
        traits = UTextTraits::LoadTextTraits(ResIDT(134));
      } catch (const LException& e) {
        code = e.GetErrorCode();
      }
      reached = UMemoryFaults::Pending() == 0;
    }
    if (!reached) {
      ASSERT_NE(traits, nullptr);
      EXPECT_EQ((*traits)->size, 12);
      EXPECT_EQ((*traits)->fontNumber, 3);
      EXPECT_EQ(Name((*traits)->fontName), "Geneva");
      ReleaseResource(reinterpret_cast<Handle>(traits));
      break;
    }
    ++failures;
    // The resource's copy could not be made (nothing to load), or the record
    // could not grow (out of memory).
    EXPECT_EQ(traits, nullptr);
    EXPECT_TRUE(code == 0 || code == -108) << code;
  }
  EXPECT_GE(failures, 2);
}

TEST(TextTraits, APortLeftByAFailedSettingTakesTraitsAgain) {
  BitmapPort b(10, 10);
  for (int32_t skip = 0; skip < 8; ++skip) {
    SCOPED_TRACE(skip);
    Disturb();
    {
      StMemoryFaults fail(skip, 1);
      try {
        UTextTraits::SetPortTextTraits(ResIDT(134));
      } catch (const LException&) {
        // The traits or the port's font could not be made.
      }
    }
    EXPECT_EQ(UTextTraits::SetPortTextTraits(ResIDT(134)), 1);
    PortText t = Read(b.port);
    EXPECT_EQ(t.height, -14);
    EXPECT_EQ(t.weight, FW_BOLD);
    EXPECT_EQ(t.fore, 0x000000u);
  }
}
