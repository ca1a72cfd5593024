// Prepared-effect files: the header and thumbnails the browser reads, and the
// header skip of the settings reader, on whole, damaged and hostile files.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "Alerts.h"
#include "CCannedEffect.h"
#include "Captured.h"
#include "FileDescriptor.h"
#include "LException.h"
#include "PixWorld.h"
#include "SettingsStream.h"
#include "TempTree.h"
#include "TestHost.h"
#include "Thrown.h"
#include "UMemoryFaults.h"

// The effect context of the browser's tests, over the track list double.
#include "EffectContext.h"
#include "TrackDoubles.h"

namespace {

typedef std::vector<uint8_t> Bytes;

struct Thumb {
  int16_t width;
  int16_t height;
  std::vector<uint32_t> argb;  // rows top first
};

void Put16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}
void Put32(Bytes& b, uint32_t v) {
  Put16(b, uint16_t(v >> 16));
  Put16(b, uint16_t(v));
}

// A thumbnail whose pixel at (row, column) is 0xAARRGGBB = seed, row, column, 0x5A.
Thumb Pattern(int16_t width, int16_t height, uint8_t seed) {
  Thumb t{width, height, {}};
  for (int v = 0; v < height; ++v) {
    for (int h = 0; h < width; ++h) t.argb.push_back(uint32_t(seed) << 24 | uint32_t(v) << 16 | uint32_t(h) << 8 | 0x5A);
  }
  return t;
}

Bytes CannedBytes(const std::string& description, int32_t duration, const std::vector<Thumb>& thumbs,
                  int16_t version = 20, uint32_t magic = FourCC("VTrv"), const Bytes& settings = {}) {
  Bytes b;
  Put16(b, uint16_t(version));
  Put32(b, magic);
  b.push_back(uint8_t(description.size()));
  b.insert(b.end(), description.begin(), description.end());
  Put32(b, uint32_t(duration));
  Put32(b, uint32_t(thumbs.size()));
  for (const Thumb& t : thumbs) {
    Put16(b, uint16_t(t.width));
    Put16(b, uint16_t(t.height));
    for (uint32_t p : t.argb) Put32(b, p);
  }
  b.insert(b.end(), settings.begin(), settings.end());
  return b;
}

std::string Text(ConstStringPtr p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// The pixel at image (row, column) as 0xAARRGGBB, from its memory bytes.
uint32_t ArgbAt(const PixWorld& world, int v, int h) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(world.RowAddress(v) + h);
  return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

void ExpectThumb(const PixWorld* world, const Thumb& t) {
  ASSERT_NE(world, nullptr);
  ShortRect box = world->Box();
  EXPECT_EQ(box.right - box.left, t.width);
  EXPECT_EQ(box.bottom - box.top, t.height);
  for (int v = 0; v < t.height; ++v) {
    for (int h = 0; h < t.width; ++h) ASSERT_EQ(ArgbAt(*world, v, h), t.argb[size_t(v * t.width + h)]) << v << "," << h;
  }
}

class CannedEffectTest : public ::testing::Test {
 protected:
  CannedEffectTest() : tree("canned"), context(&host, false) {}

  FileDescriptor Write(const std::string& name, const Bytes& bytes) {
    return FileDescriptor(tree.AddFile(name, bytes).c_str());
  }

  TempTree tree;
  TestHost host;
  EffectContext context;
};

// A stream whose length is not known, over bytes.
class UnknownLengthStream : public StreamInPointer<BigEndian> {
 public:
  UnknownLengthStream(const void* data, int32_t length) : StreamInPointer<BigEndian>(data, length) {}
  int32_t BytesLeft() const override { return kUnknownLength; }
};

// ---- The header skip ----

TEST(ReadStaticHeader, ConsumesTheHeaderExactly) {
  Bytes settings = {0x00, 0x07, 0xAB};
  Bytes b = CannedBytes("Hello", 90, {Pattern(2, 3, 1), Pattern(4, 1, 2)}, 20, FourCC("VTrv"), settings);
  ASSERT_EQ(b.size(), 68u + settings.size());
  StreamInPointer<BigEndian> in(b.data(), int32_t(b.size()));
  CCannedEffect::ReadStaticHeader(in);
  EXPECT_EQ(in.GetError(), noErr);
  EXPECT_EQ(in.GetPosition(), 68);
  EXPECT_EQ(Text(CCannedEffect::mLastEffectDescription), "Hello");
  EXPECT_EQ(CCannedEffect::mLastEffectDurration, 90);
  EXPECT_EQ(CCannedEffect::mLastNumberOfSmallFrames, 2);
  int16_t next = 0;
  in >> next;
  EXPECT_EQ(next, 7);
}

TEST(ReadStaticHeader, AcceptsAnyMagicAndAnEmptyDescription) {
  Bytes b = CannedBytes("", -5, {}, 3, FourCC("junk"));
  StreamInPointer<BigEndian> in(b.data(), int32_t(b.size()));
  CCannedEffect::ReadStaticHeader(in);
  EXPECT_EQ(in.GetError(), noErr);
  EXPECT_EQ(in.GetPosition(), 15);
  EXPECT_EQ(CCannedEffect::mLastEffectDescription[0], 0);
  EXPECT_EQ(CCannedEffect::mLastEffectDurration, -5);
  EXPECT_EQ(CCannedEffect::mLastNumberOfSmallFrames, 0);
}

// Each cut stops the skip with an error, and the statics hold only what the
// damaged header itself gave (never the previous header's values).
TEST(ReadStaticHeader, EveryTruncationEndsInAnError) {
  Bytes b = CannedBytes("Hello", 90, {Pattern(2, 3, 1), Pattern(4, 1, 2)});
  for (size_t length = 0; length < b.size(); ++length) {
    Bytes whole = CannedBytes("Other", 77, {Pattern(1, 1, 3)});
    StreamInPointer<BigEndian> first(whole.data(), int32_t(whole.size()));
    CCannedEffect::ReadStaticHeader(first);
    ASSERT_EQ(first.GetError(), noErr);

    StreamInPointer<BigEndian> in(b.data(), int32_t(length));
    CCannedEffect::ReadStaticHeader(in);
    EXPECT_EQ(in.GetError(), eofErr) << length;
    const std::string description = Text(CCannedEffect::mLastEffectDescription);
    EXPECT_EQ(description, length >= 12 ? "Hello" : "") << length;
    EXPECT_EQ(CCannedEffect::mLastEffectDurration, length >= 16 ? 90 : 0) << length;
    // The count stands once the bytes left can hold its two thumbnails' sizes.
    EXPECT_EQ(CCannedEffect::mLastNumberOfSmallFrames, length >= 28 ? 2 : 0) << length;
  }
}

TEST(ReadStaticHeader, ImpossibleSizesAreRefusedBeforeAnySkip) {
  struct Case {
    const char* what;
    int32_t count;
    int16_t width, height;
    OSErr error;
  } cases[] = {
      {"negative count", -1, 1, 1, paramErr},
      {"count beyond the data", 1000, 1, 1, eofErr},
      {"negative width", 1, -2, 3, paramErr},
      {"negative height", 1, 2, -3, paramErr},
      {"pixels beyond the data", 1, 100, 100, eofErr},
      {"largest sizes", 1, 32767, 32767, eofErr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b = CannedBytes("", 1, {});
    b.resize(b.size() - 4);
    Put32(b, uint32_t(c.count));
    Put16(b, uint16_t(c.width));
    Put16(b, uint16_t(c.height));
    b.resize(b.size() + 64);
    StreamInPointer<BigEndian> in(b.data(), int32_t(b.size()));
    CCannedEffect::ReadStaticHeader(in);
    EXPECT_EQ(in.GetError(), c.error);
    // Nothing skipped past the sizes.
    EXPECT_LE(in.GetPosition(), 19);
  }
  // Without a known length, a size that no stream can hold is refused too,
  // and a count is bounded by the reads themselves.
  Bytes b = CannedBytes("", 1, {});
  b.resize(b.size() - 4);
  Put32(b, 0x7FFFFFFF);
  Put16(b, 32767);
  Put16(b, 32767);
  UnknownLengthStream huge(b.data(), int32_t(b.size()));
  CCannedEffect::ReadStaticHeader(huge);
  EXPECT_EQ(huge.GetError(), eofErr);
  Bytes many = CannedBytes("", 1, {Thumb{0, 0, {}}, Thumb{0, 0, {}}});
  many[11] = 0x10;  // count 0x10000002
  UnknownLengthStream unbounded(many.data(), int32_t(many.size()));
  CCannedEffect::ReadStaticHeader(unbounded);
  EXPECT_EQ(unbounded.GetError(), eofErr);
  EXPECT_EQ(unbounded.GetPosition(), int32_t(many.size()));
}

TEST(ReadStaticHeader, SeededMutationsEndInSuccessOrAClearError) {
  Bytes b = CannedBytes("Mutations", 60, {Pattern(3, 2, 1), Pattern(1, 4, 2), Pattern(2, 2, 3)}, 20,
                        FourCC("VTrv"), Bytes(40, 0xEE));
  std::mt19937 random(29120);
  int refused = 0;
  for (int round = 0; round < 4000; ++round) {
    Bytes damaged = b;
    int flips = 1 + int(random() % 3);
    for (int f = 0; f < flips; ++f) damaged[random() % 60] ^= uint8_t(1 + random() % 255);
    StreamInPointer<BigEndian> in(damaged.data(), int32_t(damaged.size()));
    CCannedEffect::ReadStaticHeader(in);
    OSErr err = in.GetError();
    ASSERT_TRUE(err == noErr || err == eofErr || err == paramErr) << round << ": " << err;
    ASSERT_LE(in.GetPosition(), int32_t(damaged.size()));
    if (err != noErr) {
      ++refused;
      continue;
    }
    // An accepted header was consumed to the byte its own sizes give.
    const int32_t n = damaged[6];
    int64_t expected = 15 + n;
    const int32_t count = CCannedEffect::mLastNumberOfSmallFrames;
    ASSERT_GE(count, 0);
    for (int32_t i = 0; i < count; ++i) {
      const uint8_t* p = damaged.data() + expected;
      int16_t w = int16_t(p[0] << 8 | p[1]), h = int16_t(p[2] << 8 | p[3]);
      expected += 4 + 4 * int64_t(w) * h;
    }
    ASSERT_EQ(in.GetPosition(), expected) << round;
  }
  EXPECT_GT(refused, 100);
}

// ---- Reading the file ----

TEST_F(CannedEffectTest, PixelsTurnIntoMemoryOrder) {
  Thumb t{1, 1, {0x80102030}};
  FileDescriptor file = Write("Pixel.vkx", CannedBytes("d", 1, {t}));
  CCannedEffect effect(&file, &context);
  PixWorld* world = effect.GetCurEffectSmallFrame();
  ASSERT_NE(world, nullptr);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(world->RowAddress(0));
  EXPECT_EQ(p[0], 0x30);
  EXPECT_EQ(p[1], 0x20);
  EXPECT_EQ(p[2], 0x10);
  EXPECT_EQ(p[3], 0x80);
  Pix32 pixel = *world->RowAddress(0);
  EXPECT_EQ(pixel.alpha, 0x80);
  EXPECT_EQ(pixel.red, 0x10);
  EXPECT_EQ(pixel.green, 0x20);
  EXPECT_EQ(pixel.blue, 0x30);
}

TEST_F(CannedEffectTest, ReadsNameDescriptionDurationAndThumbnailsOfTheirOwnSizes) {
  std::vector<Thumb> thumbs = {Pattern(3, 2, 1), Pattern(5, 4, 2), Pattern(1, 6, 3)};
  FileDescriptor file = Write("Slow Wipe.vkx", CannedBytes("A wipe from the left", 45, thumbs, 20, FourCC("VTrv"),
                                                           Bytes{0, 9, 1, 2, 3}));
  CCannedEffect effect(&file, &context);
  EXPECT_EQ(Text(effect.GetEffectName()), "Slow Wipe");
  EXPECT_EQ(Text(effect.GetEffectDescription()), "A wipe from the left");
  EXPECT_EQ(effect.GetDuration(), 45);
  EXPECT_EQ(effect.GetThumbnailCount(), 3);
  EXPECT_TRUE(effect.GetFile() == file);
  EXPECT_EQ(effect.GetContext(), &context);
  // The top row of each world is the file's first row.
  ExpectThumb(effect.GetCurEffectSmallFrame(), thumbs[0]);
  ExpectThumb(effect.GetNextEffectSmallFrame(), thumbs[1]);
  ExpectThumb(effect.GetNextEffectSmallFrame(), thumbs[2]);
  ExpectThumb(effect.GetNextEffectSmallFrame(), thumbs[0]);
  ExpectThumb(effect.GetCurEffectSmallFrame(), thumbs[0]);
  EXPECT_TRUE(host.GetAlerts().empty());
  EXPECT_TRUE(Captured::Boxes().empty());
}

TEST_F(CannedEffectTest, NoThumbnailsOrOne) {
  FileDescriptor none = Write("None.vkx", CannedBytes("", 10, {}));
  CCannedEffect empty(&none, &context);
  EXPECT_EQ(empty.GetCurEffectSmallFrame(), nullptr);
  EXPECT_EQ(empty.GetNextEffectSmallFrame(), nullptr);
  EXPECT_EQ(empty.GetCurEffectSmallFrame(), nullptr);
  EXPECT_EQ(empty.GetEffectDescription()[0], 0);

  Thumb t = Pattern(2, 2, 7);
  FileDescriptor one = Write("One.vkx", CannedBytes("x", 10, {t}));
  CCannedEffect single(&one, &context);
  PixWorld* first = single.GetCurEffectSmallFrame();
  ExpectThumb(first, t);
  EXPECT_EQ(single.GetNextEffectSmallFrame(), first);
  EXPECT_EQ(single.GetNextEffectSmallFrame(), first);
}

// The settings reader skips the header only for versions above 14; the
// browser shows such a file all the same.
TEST_F(CannedEffectTest, OldHeaderVersionsStillShow) {
  Thumb t = Pattern(2, 1, 4);
  FileDescriptor file = Write("Old.vkx", CannedBytes("old", 3, {t}, 14));
  CCannedEffect effect(&file, &context);
  EXPECT_EQ(Text(effect.GetEffectDescription()), "old");
  ExpectThumb(effect.GetCurEffectSmallFrame(), t);
}

TEST(CannedEffect, PlaceholderAndNullContext) {
  CCannedEffect placeholder;
  EXPECT_EQ(placeholder.GetEffectName()[0], 0);
  EXPECT_EQ(placeholder.GetEffectDescription()[0], 0);
  EXPECT_EQ(placeholder.GetDuration(), 0);
  EXPECT_EQ(placeholder.GetCurEffectSmallFrame(), nullptr);
  EXPECT_EQ(placeholder.GetNextEffectSmallFrame(), nullptr);
  EXPECT_EQ(placeholder.GetContext(), nullptr);

  FileDescriptor file("C:\\nowhere\\x.vkx");
  EXPECT_EQ(ThrownCode([&] { CCannedEffect e(&file, nullptr); }), err_NilPointer);
}

// A file without a path (its path could not be kept for want of memory) is
// no effect: memFullErr, with no alert of a file that does not open (the
// table tells the memory alert).
TEST_F(CannedEffectTest, AFileWhosePathCouldNotBeKeptIsWantOfMemory) {
  FileDescriptor none;
  EXPECT_EQ(ThrownCode([&] { CCannedEffect e(&none, &context); }), memFullErr);
  EXPECT_TRUE(host.GetAlerts().empty());
  EXPECT_TRUE(Captured::Boxes().empty());
}

TEST_F(CannedEffectTest, FilesThatCannotBeReadKeepOnlyTheirName) {
  // Missing: alert 1 through the context's host.
  FileDescriptor missing((tree.Path() + "\\Missing.vkx").c_str());
  {
    CCannedEffect effect(&missing, &context);
    EXPECT_EQ(Text(effect.GetEffectName()), "Missing");
    EXPECT_EQ(effect.GetCurEffectSmallFrame(), nullptr);
    EXPECT_EQ(host.GetAlerts(), std::vector<int16_t>{1});
  }
  // Not a prepared effect: alert 1, no description, no thumbnails.
  host.ClearAlerts();
  FileDescriptor other = Write("Other.vkx", CannedBytes("not shown", 5, {Pattern(1, 1, 1)}, 20, FourCC("VKXt")));
  {
    CCannedEffect effect(&other, &context);
    EXPECT_EQ(Text(effect.GetEffectName()), "Other");
    EXPECT_EQ(effect.GetEffectDescription()[0], 0);
    EXPECT_EQ(effect.GetThumbnailCount(), 0);
    EXPECT_EQ(effect.GetCurEffectSmallFrame(), nullptr);
    EXPECT_EQ(effect.GetNextEffectSmallFrame(), nullptr);
    EXPECT_EQ(host.GetAlerts(), std::vector<int16_t>{1});
  }
  // Empty: the whole-file read shows alert 16 itself.
  host.ClearAlerts();
  FileDescriptor empty = Write("Empty.vkx", Bytes{});
  {
    CCannedEffect effect(&empty, &context);
    EXPECT_EQ(effect.GetCurEffectSmallFrame(), nullptr);
    ASSERT_EQ(Captured::Boxes().size(), 1u);
    EXPECT_EQ(Captured::Boxes()[0].text, "Can\x92t read settings file. The file is either corrupted or empty.");
  }
}

// A header damaged on the way keeps the thumbnails read whole before the
// damage and says the file is damaged (alert 16).
TEST_F(CannedEffectTest, DamagedFilesKeepWhatCameBeforeTheDamage) {
  std::vector<Thumb> thumbs = {Pattern(2, 2, 1), Pattern(3, 1, 2)};
  Bytes b = CannedBytes("Damaged", 8, thumbs);
  const size_t secondPixels = b.size() - 12 + 4;  // inside the second thumbnail's pixels
  Bytes cut(b.begin(), b.begin() + ptrdiff_t(secondPixels));
  FileDescriptor file = Write("Cut.vkx", cut);
  CCannedEffect effect(&file, &context);
  EXPECT_EQ(Text(effect.GetEffectDescription()), "Damaged");
  EXPECT_EQ(effect.GetThumbnailCount(), 1);
  ExpectThumb(effect.GetCurEffectSmallFrame(), thumbs[0]);
  EXPECT_EQ(effect.GetNextEffectSmallFrame(), effect.GetCurEffectSmallFrame());
  EXPECT_EQ(host.GetAlerts(), std::vector<int16_t>{16});

  // A huge thumbnail claimed by a few bytes allocates nothing.
  host.ClearAlerts();
  Bytes huge = CannedBytes("", 0, {Thumb{0, 0, {}}});
  huge[huge.size() - 4] = 0x1F;  // 7936 x 32767
  huge[huge.size() - 2] = 0x7F;
  huge[huge.size() - 1] = 0xFF;
  FileDescriptor hugeFile = Write("Huge.vkx", huge);
  CCannedEffect hugeEffect(&hugeFile, &context);
  EXPECT_EQ(hugeEffect.GetCurEffectSmallFrame(), nullptr);
  EXPECT_EQ(host.GetAlerts(), std::vector<int16_t>{16});
}

// Every cut and a few hundred mutations of a file end in a readable effect,
// an alert, or an exception out of the constructor; never in a thumbnail
// that was not read whole.
TEST_F(CannedEffectTest, DamagedFilesEndInAnEffectOrAClearError) {
  std::vector<Thumb> thumbs = {Pattern(3, 2, 1), Pattern(2, 3, 2)};
  Bytes b = CannedBytes("Fuzz", 12, thumbs, 20, FourCC("VTrv"), Bytes{0, 4, 0, 0});
  std::mt19937 random(2029);
  const int cuts = int(b.size());
  const int headerSize = cuts - 4;
  for (int round = 0; round < cuts + 600; ++round) {
    Bytes damaged = b;
    if (round < cuts) {
      damaged.resize(size_t(round));
    } else {
      int flips = 1 + int(random() % 3);
      for (int f = 0; f < flips; ++f) damaged[random() % damaged.size()] ^= uint8_t(1 + random() % 255);
    }
    FileDescriptor file = Write("Fuzz.vkx", damaged);
    host.ClearAlerts();
    Captured::Clear();
    try {
      CCannedEffect effect(&file, &context);
      const int32_t count = effect.GetThumbnailCount();
      ASSERT_GE(count, 0);
      ASSERT_LE(count, 64);
      for (int32_t i = 0; i < count; ++i) {
        PixWorld* world = effect.GetNextEffectSmallFrame();
        ASSERT_NE(world, nullptr) << round;
        ASSERT_TRUE(world->HasPixels());
      }
      if (round < headerSize) {
        // A file cut inside its header is never read as whole.
        ASSERT_FALSE(host.GetAlerts().empty() && Captured::Boxes().empty()) << round;
      }
    } catch (const LException&) {
      // A thumbnail that cannot be made (a width the system refuses).
    }
  }
}

// Allocation failures at every step leave a whole effect, an empty one with
// an alert, or an exception out of the constructor.
TEST_F(CannedEffectTest, AllocationFailureSweep) {
  std::vector<Thumb> thumbs = {Pattern(3, 2, 1), Pattern(2, 3, 2), Pattern(1, 1, 3)};
  FileDescriptor file = Write("Sweep.vkx", CannedBytes("Sweep", 12, thumbs));
  int thrown = 0, alerted = 0;
  for (int32_t skip = 0; skip < 200; ++skip) {
    host.ClearAlerts();
    Captured::Clear();
    bool done = false;
    try {
      StMemoryFaults faults(skip, 1);
      CCannedEffect effect(&file, &context);
      done = UMemoryFaults::Pending() == 1;
      UMemoryFaults::Reset();
      if (effect.GetThumbnailCount() == 3) {
        ExpectThumb(effect.GetCurEffectSmallFrame(), thumbs[0]);
        ExpectThumb(effect.GetNextEffectSmallFrame(), thumbs[1]);
        ExpectThumb(effect.GetNextEffectSmallFrame(), thumbs[2]);
      } else {
        EXPECT_EQ(effect.GetThumbnailCount(), 0) << skip;
        EXPECT_EQ(effect.GetCurEffectSmallFrame(), nullptr);
        EXPECT_FALSE(host.GetAlerts().empty() && Captured::Boxes().empty()) << skip;
        ++alerted;
      }
    } catch (const LException& e) {
      ++thrown;
    } catch (const std::bad_alloc&) {
      ++thrown;
    }
    if (done) break;
    ASSERT_LT(skip, 199) << "the sweep never ended";
  }
  EXPECT_GT(thrown, 0);
  EXPECT_GT(alerted, 0);
}

}  // namespace
