// The prepared-effect files the tool writes and the contact sheets it draws:
// a file renders as its effect; a cut or damaged file renders as an effect
// or is refused with a reason, never worse; a sheet is a PNG file of the
// world's colours.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "AllocationHooks.h"
#include "Alerts.h"
#include "Captured.h"
#include "PixWorld.h"
#include "EffectBuilder.h"
#include "FrameSteps.h"
#include "LibraryHost.h"
#include "PngFile.h"
#include "PreparedEffectFile.h"
#include "PreparedEffects.h"
#include "SamplePictures.h"
#include "SeededNumbers.h"
#include "TempTree.h"
#include "UMemoryFaults.h"

namespace {

using PreparedEffectFile::Bytes;

EffectScript::Effect Simple() {
  std::vector<EffectScript::Effect> effects;
  std::vector<std::string> errors;
  EffectScript::Read("category \"T\"\neffect \"Fade\"\n  description \"A fade.\"\n  duration 10\n"
                     "  track flat\n    face 1 A\n    key 0 opacity 100\n    key 10 opacity 0\n"
                     "    filter hue-saturation\n      key 2 hue 90\n  track flat\n    face 1 B\n",
                     "test.effects", effects, errors);
  return effects.empty() ? EffectScript::Effect() : effects[0];
}

TEST(PreparedEffectFile, AFileRendersAsItsEffectAndItsHeaderGivesTheDuration) {
  std::string error;
  const Bytes file = PreparedEffectFile::EffectFile(Simple(), error);
  ASSERT_FALSE(file.empty()) << error;
  EXPECT_EQ(PreparedEffectFile::HeaderDuration(file), 10);
  // Eight thumbnails of 82 x 62 after the description.
  const size_t header = 2 + 4 + 1 + 7 + 4 + 4;
  ASSERT_GT(file.size(), header + 8 * (4 + 82 * 62 * 4));
  EXPECT_EQ(file[header - 1], 8);
  const auto frames = PreparedEffectFile::RenderFrames(file, 3, 16, 12, error);
  ASSERT_EQ(frames.size(), 3u) << error;
  // Opaque frames; the first and the last differ (the fade happened).
  EXPECT_EQ(frames[0]->RowAddress(5)[5].alpha, 255);
  EXPECT_NE(frames[0]->RowAddress(5)[5].Value(), frames[2]->RowAddress(5)[5].Value());
  EXPECT_EQ(PreparedEffectFile::HeaderDuration(Bytes{0, 16, 'V', 'T'}), 0);
  EXPECT_EQ(PreparedEffectFile::HeaderDuration(Bytes{0, 16, 'V', 'T', 'r', 'v', 3, 'a', 'b', 'c', 0, 0}), 0);
}

// Rendering a file's frames with each allocation refused in turn: the frames
// come whole, or a reason does, or the refusal reaches the caller as the
// allocator's; whichever way, no block is left behind (the copy of the file
// the engine reads among them).
TEST(PreparedEffectFile, RenderingWithARefusedAllocationLeavesNoBlock) {
  std::string error;
  const Bytes file = PreparedEffectFile::EffectFile(Simple(), error);
  ASSERT_FALSE(file.empty()) << error;
  StRealShapes real;
  // A first run makes what the program keeps once made; the captured boxes'
  // list has its room.
  ASSERT_EQ(PreparedEffectFile::RenderFrames(file, 2, 16, 12, error).size(), 2u) << error;
  DoPostMemoryAlert();
  Captured::Clear();
  int32_t refused = 0;
  for (int32_t skip = 0;; ++skip) {
    ASSERT_LT(skip, 20000) << "the sweep never ended";
    const int64_t live = LiveAllocations();
    size_t frames = 0;
    bool met;
    {
      StMemoryFaults faults(skip, 1);
      try {
        std::string why;
        frames = PreparedEffectFile::RenderFrames(file, 2, 16, 12, why).size();
      } catch (const std::bad_alloc&) {
      }
      met = UMemoryFaults::Pending() == 0;
    }
    Captured::Clear();  // a world refused its pixels says so in a box
    EXPECT_EQ(LiveAllocations(), live) << "allocation " << skip << " refused left blocks behind";
    if (!met) {
      EXPECT_EQ(frames, 2u);
      break;
    }
    ++refused;
  }
  EXPECT_GT(refused, 10);
}

// Every cut of a file and seeded damage to its bytes: the frames come, or a
// reason does.
TEST(PreparedEffectFile, CutAndDamagedFilesRenderOrAreRefusedWithAReason) {
  std::string error;
  LibraryHost host;
  ASSERT_TRUE(host.SetFrameSize(16, 12));
  const Bytes settings = EffectBuilder::Settings(host, Simple(), error);
  ASSERT_FALSE(settings.empty()) << error;
  const Bytes file = PreparedEffectFile::FileBytes("A fade.", 10, {}, settings);
  int rendered = 0, refused = 0;
  auto check = [&](const Bytes& bytes) {
    std::string why;
    const auto frames = PreparedEffectFile::RenderFrames(bytes, 2, 16, 12, why);
    if (frames.empty()) {
      EXPECT_FALSE(why.empty());
      ++refused;
    } else {
      EXPECT_EQ(frames.size(), 2u);
      ++rendered;
    }
  };
  for (size_t n = 0; n <= file.size(); ++n) check(Bytes(file.begin(), file.begin() + ptrdiff_t(n)));
  SeededLcg g{77};
  for (int i = 0; i < 1500; ++i) {
    Bytes bytes = file;
    const int changes = 1 + int(g.Next() % 3);
    for (int c = 0; c < changes; ++c) bytes[g.Next() % bytes.size()] = uint8_t(g.Next() >> 24);
    check(bytes);
  }
  EXPECT_GT(rendered, 0);
  EXPECT_GT(refused, 0);
}

TEST(PreparedEffectFile, TheLibraryIsWrittenOneFolderACategoryAndRefusesAnUnwritableFolder) {
  TempTree tree("library_files");
  EffectScript::Effect fade = Simple();
  std::vector<std::string> errors;
  {
    StRealShapes real;
    ASSERT_TRUE(PreparedEffectFile::WriteLibrary(tree / "Out", {fade}, errors)) << (errors.empty() ? "" : errors[0]);
  }
  Bytes stored;
  ASSERT_TRUE(PreparedEffectFile::ReadFileBytes(tree / "Out\\T\\Fade.vkx", stored));
  EXPECT_EQ(PreparedEffectFile::HeaderDuration(stored), 10);
  // A category whose folder cannot be made (a file stands in its place).
  ASSERT_TRUE(PreparedEffectFile::WriteFileBytes(tree / "Out\\Blocked", Bytes{1}));
  fade.category = "Blocked";
  EXPECT_FALSE(PreparedEffectFile::WriteLibrary(tree / "Out", {fade}, errors));
  ASSERT_FALSE(errors.empty());
  EXPECT_NE(errors.back().find("Blocked"), std::string::npos) << errors.back();
}

// Runs `write` with the first, second, ... allocation refused until a pass
// refuses none, and hands each pass's answer and reasons to `check`; counts
// the passes that wrote and those that failed.
template <typename Write, typename Check>
void SweepRefusedAllocations(Write write, Check check, int& written, int& failed) {
  for (int32_t skip = 0;; ++skip) {
    ASSERT_LT(skip, 20000) << "the sweep never ended";
    std::vector<std::string> errors;
    bool ok = false, done = false;
    {
      StMemoryFaults faults(skip, 1);
      ok = write(errors);
      done = UMemoryFaults::Pending() == 1;
    }
    SCOPED_TRACE("allocation " + std::to_string(skip) + " refused");
    check(ok, errors);
    ++(ok ? written : failed);
    if (done) break;
  }
}

// A refused allocation anywhere in the writing of an effect: the library
// is written whole, its file with every thumbnail, or the failure is
// reported and the effect has no file (not one of its settings alone, nor
// the whole one of the pass before).
TEST(PreparedEffectFile, AnEffectNotWrittenWholeLeavesNoFile) {
  TempTree tree("library_faults");
  EffectScript::Effect fade = Simple();
  fade.thumbnails = 2;
  const std::string path = tree / "Out\\T\\Fade.vkx";
  StRealShapes real;
  // The arguments are made before any allocation is refused.
  const std::string out = tree / "Out";
  const std::vector<EffectScript::Effect> effects{fade};
  int failed = 0, written = 0;
  SweepRefusedAllocations(
      [&](std::vector<std::string>& errors) { return PreparedEffectFile::WriteLibrary(out, effects, errors); },
      [&](bool ok, const std::vector<std::string>& errors) {
        Bytes stored;
        const bool there = PreparedEffectFile::ReadFileBytes(path, stored);
        if (ok) {
          ASSERT_TRUE(there);
          // 2, 'VTrv', "A fade." after its length, the duration, then the
          // thumbnail count: 2.
          ASSERT_GT(stored.size(), 22u);
          EXPECT_EQ(stored[21], 2);
        } else {
          EXPECT_FALSE(errors.empty());
          EXPECT_FALSE(there) << (errors.empty() ? "" : errors[0]);
        }
      },
      written, failed);
  EXPECT_GT(failed, 0);
  EXPECT_GT(written, 0);
}

uint32_t Big32(const Bytes& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

uint32_t Crc(const uint8_t* p, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return crc ^ 0xFFFFFFFFu;
}

TEST(PngFile, ASheetIsAPngFileOfTheWorldsColours) {
  TempTree tree("png");
  PixWorld world(ShortRect{0, 0, 2, 3});
  const uint32_t colours[6] = {0xFF102030, 0x00405060, 0xFF708090, 0xFFA0B0C0, 0xFFD0E0F0, 0xFF010203};
  for (int i = 0; i < 6; ++i) world.RowAddress(i / 3)[i % 3] = Pix32::FromValue(colours[i]);
  ASSERT_TRUE(PngFile::Write(tree / "s.png", world));
  Bytes png;
  ASSERT_TRUE(PreparedEffectFile::ReadFileBytes(tree / "s.png", png));
  const Bytes signature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(Bytes(png.begin(), png.begin() + 8), signature);
  // The chunks, each with its CRC: IHDR (3 x 2, 8-bit RGB), IDAT, IEND.
  size_t at = 8;
  std::vector<std::string> types;
  Bytes data;
  while (at + 12 <= png.size()) {
    const uint32_t n = Big32(png, at);
    ASSERT_LE(at + 12 + n, png.size());
    types.emplace_back(png.begin() + ptrdiff_t(at + 4), png.begin() + ptrdiff_t(at + 8));
    EXPECT_EQ(Big32(png, at + 8 + n), Crc(&png[at + 4], n + 4)) << types.back();
    if (types.back() == "IHDR") {
      EXPECT_EQ(Big32(png, at + 8), 3u);
      EXPECT_EQ(Big32(png, at + 12), 2u);
      EXPECT_EQ(png[at + 16], 8);
      EXPECT_EQ(png[at + 17], 2);
    }
    if (types.back() == "IDAT") data.assign(png.begin() + ptrdiff_t(at + 8), png.begin() + ptrdiff_t(at + 8 + n));
    at += 12 + n;
  }
  EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  // One stored block: the rows, each after its filter byte, red, green, blue.
  const Bytes rows = {0, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90,
                      0, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0xF0, 0x01, 0x02, 0x03};
  ASSERT_EQ(data.size(), 2 + 5 + rows.size() + 4);
  EXPECT_EQ(data[2], 1);  // the last block, stored
  EXPECT_EQ(data[3] | data[4] << 8, int(rows.size()));
  EXPECT_EQ(Bytes(data.begin() + 7, data.begin() + 7 + ptrdiff_t(rows.size())), rows);
  EXPECT_FALSE(PngFile::Write(tree / "e.png", PixWorld()));
}

// The designers' contact sheets: three frames of 16 x 12 in a row with
// gaps of 4 (a sheet of 64 x 20); a refused allocation anywhere ends in a
// reason for the effect, never in a throw out of the tool.
TEST(PreparedEffectFile, ASheetIsWrittenOrRefusedWithAReasonWhateverAllocationFails) {
  TempTree tree("sheets");
  EffectScript::Effect fade = Simple();
  fade.thumbnails = 1;
  const std::string path = tree / "Sheets\\Fade.png";
  StRealShapes real;
  // The arguments are made before any allocation is refused.
  const std::string out = tree / "Sheets";
  const std::vector<EffectScript::Effect> effects{fade};
  int failed = 0, written = 0;
  SweepRefusedAllocations(
      [&](std::vector<std::string>& errors) { return PreparedEffectFile::WriteSheets(out, 16, 12, 3, effects, errors); },
      [&](bool ok, const std::vector<std::string>& errors) {
        if (ok) {
          EXPECT_TRUE(errors.empty());
        } else {
          ASSERT_EQ(errors.size(), 1u);
          EXPECT_EQ(errors[0].rfind("test.effects:2: \"Fade\": ", 0), 0u) << errors[0];
        }
      },
      written, failed);
  EXPECT_GT(failed, 0);
  EXPECT_GT(written, 0);
  Bytes png;
  ASSERT_TRUE(PreparedEffectFile::ReadFileBytes(path, png));
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(Big32(png, 16), 64u);  // IHDR: the width, then the height
  EXPECT_EQ(Big32(png, 20), 20u);
}

// The pixels of a PNG file as the tool writes it (8-bit RGB, the rows in
// stored deflate blocks, each after its filter byte 0), as 0xRRGGBB values,
// a row after another; none when the file is not such a one.
struct PngPixels {
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(uint32_t h, uint32_t v) const { return pixels[size_t(v) * width + h]; }
};

PngPixels ReadPng(const Bytes& png) {
  PngPixels read;
  Bytes data;
  uint32_t width = 0, height = 0;
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t n = Big32(png, at);
    if (at + 12 + n > png.size()) return read;
    const std::string type(png.begin() + ptrdiff_t(at + 4), png.begin() + ptrdiff_t(at + 8));
    if (type == "IHDR" && n >= 10) {
      width = Big32(png, at + 8);
      height = Big32(png, at + 12);
      if (png[at + 16] != 8 || png[at + 17] != 2) return read;
    }
    if (type == "IDAT") data.insert(data.end(), png.begin() + ptrdiff_t(at + 8), png.begin() + ptrdiff_t(at + 8 + n));
    at += 12 + n;
  }
  Bytes rows;
  bool last = false;
  for (size_t at = 2; !last;) {
    if (at + 5 > data.size() || (data[at] & 6) != 0) return read;  // stored blocks only
    last = (data[at] & 1) != 0;
    const size_t length = size_t(data[at + 1] | data[at + 2] << 8);
    if (at + 5 + length > data.size()) return read;
    rows.insert(rows.end(), data.begin() + ptrdiff_t(at + 5), data.begin() + ptrdiff_t(at + 5 + length));
    at += 5 + length;
  }
  const size_t stride = 1 + size_t(width) * 3;
  if (rows.size() != stride * height) return read;
  for (uint32_t v = 0; v < height; ++v) {
    const uint8_t* row = &rows[v * stride];
    if (row[0] != 0) return PngPixels();
    for (uint32_t h = 0; h < width; ++h)
      read.pixels.push_back(uint32_t(row[1 + 3 * h]) << 16 | uint32_t(row[2 + 3 * h]) << 8 | row[3 + 3 * h]);
  }
  read.width = width;
  read.height = height;
  return read;
}

// How many pixels of picture n of a sheet of width x height pictures (four
// to a row, gaps of 4) are not the frame's, its alpha aside.
int32_t PixelsApart(const PngPixels& sheet, int32_t n, const PixWorld& frame) {
  const uint32_t left = 4 + uint32_t(n % 4) * uint32_t(frame.Width() + 4);
  const uint32_t top = 4 + uint32_t(n / 4) * uint32_t(frame.Height() + 4);
  int32_t apart = 0;
  for (int v = 0; v < frame.Height(); ++v) {
    for (int h = 0; h < frame.Width(); ++h)
      apart += sheet.At(left + uint32_t(h), top + uint32_t(v)) != (frame.RowAddress(v)[h].Value() & 0xFFFFFFu);
  }
  return apart;
}

// A contact sheet of FRAMES frames shows what an editor renders for a
// transition of FRAMES frames: picture n is its frame n, from 0 to FRAMES - 1
// (TransitionFrames, which the tool's tests hold to the export's frames),
// with FRAMES the fade's duration (10: its last frame, 9, still shows a
// tenth of the first picture, and no picture is the second), fewer and
// more. With FRAMES the duration, the pictures are the frames whose steps
// the tool measures.
TEST(PreparedEffectFile, ASheetOfNFramesShowsTheEditorsFrames0ToNMinus1OfATransitionOfNFrames) {
  TempTree tree("sheet_frames");
  const EffectScript::Effect fade = Simple();
  StRealShapes real;
  std::string error;
  const Bytes file = PreparedEffectFile::EffectFile(fade, error);
  ASSERT_FALSE(file.empty()) << error;
  PixWorld second(ShortRect{0, 0, 12, 16});
  SamplePictures::PaintSecond(second);
  for (const int32_t count : {10, 4, 13}) {
    SCOPED_TRACE("a sheet of " + std::to_string(count) + " frames");
    std::vector<std::string> errors;
    ASSERT_TRUE(PreparedEffectFile::WriteSheets(tree / "Sheets", 16, 12, count, {fade}, errors))
        << (errors.empty() ? "" : errors[0]);
    Bytes png;
    ASSERT_TRUE(PreparedEffectFile::ReadFileBytes(tree / "Sheets\\Fade.png", png));
    const PngPixels sheet = ReadPng(png);
    const int32_t columns = count < 4 ? count : 4, rows = (count + 3) / 4;
    ASSERT_EQ(sheet.width, uint32_t(4 + columns * 20));
    ASSERT_EQ(sheet.height, uint32_t(4 + rows * 16));
    const auto frames = PreparedEffectFile::TransitionFrames(file, count, 16, 12, error);
    ASSERT_EQ(frames.size(), size_t(count)) << error;
    for (int32_t n = 0; n < count; ++n) {
      EXPECT_EQ(PixelsApart(sheet, n, *frames[size_t(n)]), 0) << "pixels of picture " << n << " not frame " << n;
      EXPECT_NE(PixelsApart(sheet, n, second), 0) << "picture " << n << " is the second picture";
    }
    if (count == fade.duration) {
      const auto measured = FrameSteps::EffectFrames(fade, 16, 12, error);
      ASSERT_EQ(measured.size(), size_t(count)) << error;
      for (int32_t n = 0; n < count; ++n)
        EXPECT_EQ(PixelsApart(sheet, n, *measured[size_t(n)]), 0) << "picture " << n << " is not the measured frame";
    }
  }
}

}  // namespace

