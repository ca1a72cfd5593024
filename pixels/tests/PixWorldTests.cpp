/*
 * Checks PixWorld, a frame of 32-bit pixels that either owns its memory or views someone else's.
 * Image rows may be stored top first or bottom first, so the helpers paint and read through
 * RowAddress, and an expectation names an image row whichever way the rows lie. The tests start
 * with how a world is made, copied, resized and split into fields, then go on to drawing, channel
 * work, flipping and reading a bitmap. Failure cases use injected memory faults, a guarded memory
 * block and captured message boxes. The last tests compare fills and alpha changes with a result
 * worked out pixel by pixel.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Captured.h"
#include "GuardedMemory.h"
#include "LException.h"
#include "TestHost.h"
#include "Thrown.h"
#include "PixWorld.h"
#include "UMemoryFaults.h"
#include "Vector2.h"

namespace {

// A pixel that names its position: red = row, green = column.
Pix32 At(int32_t row, int32_t col) { return Pix32(200, uint8_t(row), uint8_t(col), 7); }

// Takes a const world and still writes its pixels, because RowAddress hands out writable memory.
// At keeps the low byte of each position, so image row 256 is painted like row 0; tests on tall
// frames must mask what they expect.
void Paint(const PixWorld& w) {
  for (int32_t y = 0; y < w.Height(); ++y)
    for (int32_t x = 0; x < w.Width(); ++x) w.RowAddress(y)[x] = At(y, x);
}

// Nothing is range-checked here: the caller keeps row and col inside the world, counted from 0
// whatever the origin of its bounds.
Pix32 Get(const PixWorld& w, int32_t row, int32_t col) { return w.RowAddress(row)[col]; }

// The picture as text, one character per pixel: '#' for the colour c.
std::string Picture(const PixWorld& w, Pix32 c) {
  std::string s;
  // Rows are taken in image order, so the text reads top to bottom even for a bottom-up world and
  // can be compared with the drawings in the tests.
  for (int32_t y = 0; y < w.Height(); ++y) {
    for (int32_t x = 0; x < w.Width(); ++x) s += Get(w, y, x) == c ? '#' : '.';
    s += '\n';
  }
  return s;
}

}  // namespace

TEST(PixWorld, AllocatedFrameIsBottomUp) {
  // The rectangle is top, left, bottom, right: 480 rows of 720 pixels, not the other way round.
  PixWorld w(ShortRect{0, 0, 480, 720});
  ASSERT_TRUE(w.HasPixels());
  EXPECT_TRUE(w.IsBottomUp());
  EXPECT_TRUE(w.OwnsPixels());
  // 720 pixels of 4 bytes, with no padding at the row end.
  EXPECT_EQ(w.GetRowBytes(), 2880);
  EXPECT_EQ(w.Line(0).Start(), reinterpret_cast<Pix32*>(w.GetBaseAddr() + 479 * 2880));
  EXPECT_EQ(w.Line(0).RowStep(), -2880);
  EXPECT_EQ(w.Line(0).Width(), 720);
  EXPECT_EQ(w.Line(479).Start(), reinterpret_cast<Pix32*>(w.GetBaseAddr()));
  ShortRect b = w.Box();
  EXPECT_EQ(b.top, 0);
  EXPECT_EQ(b.left, 0);
  EXPECT_EQ(b.bottom, 480);
  EXPECT_EQ(b.right, 720);
}

TEST(PixWorld, EmptyWorld) {
  PixWorld w;
  EXPECT_FALSE(w.HasPixels());
  // A world without pixels still answers bottom-up, so the orientation does not tell whether there
  // is a frame; HasPixels does.
  EXPECT_TRUE(w.IsBottomUp());
  EXPECT_FALSE(w.OwnsPixels());
  EXPECT_EQ(w.GetRowBytes(), 0);
  // Operations on a world without pixels do nothing.
  w.Fill(ShortRect{0, 0, 10, 10}, Pix32::White);
  w.SetAlpha(3);
  w.FlipImage(3);
  w.DeInterlace(kFirstField);
  EXPECT_FALSE(w.HasPixels());
  EXPECT_FALSE(w.IsAlphaPresent());
  // With no pixels there is no nearest one to clamp to, so the answer is a fixed transparent
  // pixel.
  EXPECT_EQ(w.CheckPixel(1, 1), Pix32::Transparent);
}

TEST(PixWorld, AllocationFailureThrowsAndSizeAnswersFalse) {
  {
    // The braces limit the life of the faults to the one allocation under test; the world built
    // after them has to succeed.
    StMemoryFaults faults(0, 1);
    // The memory error, with nothing shown: the caller tells the user.
    EXPECT_EQ(ThrownCode([] { PixWorld(ShortRect{0, 0, 4, 4}); }), -108);
  }
  EXPECT_TRUE(Captured::Boxes().empty());
  PixWorld w(ShortRect{0, 0, 4, 4});
  {
    StMemoryFaults faults(0, 1);
    EXPECT_FALSE(w.Size(ShortRect{0, 0, 8, 8}));
  }
  EXPECT_TRUE(Captured::Boxes().empty());
  // A failed resize leaves the world empty instead of keeping the old 4 x 4 frame. The object
  // stays usable, as the next Size shows by allocating again.
  EXPECT_FALSE(w.HasPixels());
  EXPECT_TRUE(w.Size(ShortRect{0, 0, 8, 8}));
  EXPECT_TRUE(w.HasPixels());
  Captured::Clear();
}

TEST(PixWorld, WorldsTallerThanTheHeightCanSayAreRefused) {
  // 20000 - (-20000) = 40000 rows, above the 32767 that a signed 16-bit height can hold. The
  // constructor reports this by throwing, Size by answering false and leaving no pixels.
  EXPECT_EQ(ThrownCode([] { PixWorld w(ShortRect{-20000, 0, 20000, 1}); }), -50);
  PixWorld w(ShortRect{0, 0, 4, 4});
  EXPECT_FALSE(w.Size(ShortRect{-20000, 0, 20000, 1}));
  EXPECT_FALSE(w.HasPixels());
}

namespace {
// One pixel of memory flush against an inaccessible page before it, whose
// description claims 40,000 rows: more than the 16-bit height can say. No
// such world can be made; the row loops must still take no wrapped height.
class ForgedTallWorld : public PixWorld {
 public:
  // Starts as a valid bottom-up 1 x 1 world and only then overwrites the bounds, so the size check
  // of the constructor is passed before the false height appears. Being bottom-up, its rows after
  // the first lie at lower addresses, inside the inaccessible page.
  explicit ForgedTallWorld(void* pixel) : PixWorld(1, -1, 4, pixel) {
    mBitMap.bounds = ShortRect{-20000, 0, 20000, 1};
  }
};
}  // namespace

TEST(PixWorld, NoRowLoopTakesAWrappedHeight) {
  GuardedBlock memory(4, GuardedBlock::kFlushStart);
  std::memset(memory.Data(), 0x5A, 4);
  ForgedTallWorld w(memory.Data());
  // 40000 kept in 16 bits is 40000 - 65536 = -25536. The calls below prove nothing unless the
  // height really wraps, hence the assertion that stops the test.
  ASSERT_LT(w.Height(), 0);
  w.Fill(w.Box(), Pix32::Red);
  // Corners are (row, column). The shape spans all the claimed rows and columns -5 to 6, so it
  // covers the column of the one real pixel.
  const Vector2 all[4] = {Vector2(-20000, -5), Vector2(-20000, 6), Vector2(20000, 6),
                          Vector2(20000, -5)};
  TestHost host;
  w.PaintPolygon(&host, all, 4, Pix32::Red, 255, nullptr, 1);
  w.DrawLine(ShortPoint{-20000, 0}, ShortPoint{19999, 0}, Pix32::Red);
  w.SetAlpha(0);
  w.FlipImage(3);
  // The fill byte is still there: with a negative height the operations left even the existing
  // pixel alone.
  EXPECT_EQ(memory.Data()[0], 0x5A);
}

TEST(PixWorld, WrapsCallersMemoryInEitherOrder) {
  std::vector<Pix32> mem(720 * 480, Pix32::Red);
  {
    // The sign of the height gives the storage order: -480 puts image row 0 at the last stored
    // row, 480 puts it at the first.
    PixWorld up(720, -480, 2880, mem.data());
    EXPECT_TRUE(up.IsBottomUp());
    EXPECT_FALSE(up.OwnsPixels());
    EXPECT_EQ(up.RowAddress(0), &mem[479 * 720]);
    PixWorld down(720, 480, 2880, mem.data());
    EXPECT_FALSE(down.IsBottomUp());
    EXPECT_EQ(down.RowAddress(0), &mem[0]);
    EXPECT_EQ(down.Height(), 480);
  }
  mem[0] = Pix32::Blue;  // still the caller's
  EXPECT_EQ(mem[0], Pix32::Blue);
}

TEST(PixWorld, CopiesAndAssignmentsAreViews) {
  PixWorld owner(ShortRect{0, 0, 3, 4});
  Paint(owner);
  {
    // The inner block ends before the owner is read again. If either view took ownership, its
    // destructor would release the frame and the last read would touch freed memory.
    PixWorld copy(owner);
    EXPECT_FALSE(copy.OwnsPixels());
    EXPECT_EQ(copy.GetBaseAddr(), owner.GetBaseAddr());
    PixWorld assigned;
    assigned = owner;
    EXPECT_FALSE(assigned.OwnsPixels());
    // Self-assignment has to keep the address; clearing the target before reading the source would
    // lose it.
    assigned = assigned;
    EXPECT_EQ(assigned.GetBaseAddr(), owner.GetBaseAddr());
    assigned.Fill(assigned.Box(), Pix32::Green);
  }
  EXPECT_EQ(Get(owner, 2, 3), Pix32::Green);  // views freed nothing
}

TEST(PixWorld, AssigningOverAnOwningWorldFreesItsMemory) {
  PixWorld a(ShortRect{0, 0, 3, 4});
  PixWorld b(ShortRect{0, 0, 2, 2});
  // Afterwards a is a view of b's pixels. b, declared later, is destroyed first, which is harmless
  // because a owns nothing by then.
  a = b;
  EXPECT_EQ(a.GetBaseAddr(), b.GetBaseAddr());
  EXPECT_FALSE(a.OwnsPixels());
  EXPECT_EQ(a.Width(), 2);
}

TEST(PixWorld, SizeKeepsPixelsOnlyForTheSameSize) {
  PixWorld w(ShortRect{0, 0, 3, 4});
  Paint(w);
  char* base = w.GetBaseAddr();
  // 13 - 10 = 3 rows and 24 - 20 = 4 columns, the size it already has, so just the bounds move.
  // Rows are still addressed from 0, as the read of (2, 3) shows.
  ASSERT_TRUE(w.Size(ShortRect{10, 20, 13, 24}));
  EXPECT_EQ(w.GetBaseAddr(), base);
  EXPECT_EQ(Get(w, 2, 3), At(2, 3));
  EXPECT_EQ(w.Box().top, 10);
  EXPECT_EQ(w.Box().left, 20);

  ASSERT_TRUE(w.Size(ShortRect{0, 0, 5, 6}));
  EXPECT_EQ(w.Width(), 6);
  EXPECT_EQ(w.Height(), 5);
  EXPECT_EQ(w.GetRowBytes(), 24);
  EXPECT_TRUE(w.OwnsPixels());

  // A view resized to another size gets memory of its own.
  PixWorld view(w);
  // The view may not reuse or release the memory it shares with w, so a change of size has to
  // allocate.
  ASSERT_TRUE(view.Size(ShortRect{0, 0, 2, 2}));
  EXPECT_TRUE(view.OwnsPixels());
  EXPECT_NE(view.GetBaseAddr(), w.GetBaseAddr());
}

TEST(PixWorld, FieldViews) {
  struct Case {
    bool bottomUp;
    FieldType field;
    // For a bottom-up frame the first field holds image rows 0, 2 .. 478, which are stored rows
    // 479, 477 .. 1. The lowest of them is stored row 1, so the base moves there; the second field
    // ends at stored row 0 and keeps the base.
    int32_t firstStoredRow;  // where the view starts
    int32_t firstImageRow;   // the image row that is the view's row 0
  } cases[] = {
      {false, kFirstField, 0, 0},
      {false, kSecondField, 1, 1},
      {true, kFirstField, 1, 0},
      {true, kSecondField, 0, 1},
  };
  std::vector<Pix32> mem(720 * 480);
  for (const Case& c : cases) {
    PixWorld frame(720, c.bottomUp ? -480 : 480, 2880, mem.data());
    Paint(frame);
    PixWorld view(frame);
    view.DeInterlace(c.field);
    EXPECT_EQ(view.Width(), 720);
    EXPECT_EQ(view.Height(), 240);
    // Stepping over the other field's rows doubles the row length, 2 x 2880, while the height
    // halves.
    EXPECT_EQ(view.GetRowBytes(), 5760);
    EXPECT_EQ(view.IsBottomUp(), c.bottomUp);
    EXPECT_EQ(view.GetBaseAddr(), reinterpret_cast<char*>(mem.data()) + c.firstStoredRow * 2880);
    // Samples rows 0, 37 .. 222. View row 148 of a first field is image row 296, painted as 296 -
    // 256 = 40, hence the mask.
    for (int32_t y = 0; y < 240; y += 37) {
      EXPECT_EQ(Get(view, y, 5), At((c.firstImageRow + 2 * y) & 255, 5))
          << c.bottomUp << " field " << c.field << " row " << y;
    }
    EXPECT_EQ(Get(view, 239, 719), At((c.firstImageRow + 478) & 255, 719 & 255));
  }
  PixWorld frame(720, 480, 2880, mem.data());
  PixWorld whole(frame);
  whole.DeInterlace(kWholeFrame);
  EXPECT_EQ(whole.Height(), 480);
  EXPECT_EQ(whole.GetRowBytes(), 2880);
}

TEST(PixWorld, FieldOfAFrameTooWideForItsRowLengthStaysWhole) {
  std::vector<Pix32> mem(4096 * 2);
  // A field view would need rows of 2 x 16384 = 32768 bytes, one more than a signed 16-bit number
  // holds, so the call changes nothing. One pixel less per row gives 2 x 16380 = 32760, which
  // fits.
  PixWorld wide(4096, 2, 16384, mem.data());
  wide.DeInterlace(kFirstField);
  EXPECT_EQ(wide.Height(), 2);
  EXPECT_EQ(wide.GetRowBytes(), 16384);
  PixWorld narrower(4095, 2, 16380, mem.data());
  narrower.DeInterlace(kSecondField);
  EXPECT_EQ(narrower.Height(), 1);
  EXPECT_EQ(narrower.GetRowBytes(), 32760);
}

TEST(PixWorld, FieldOfAnOwningWorldKeepsItsMemory) {
  PixWorld w(ShortRect{0, 0, 4, 2});
  Paint(w);
  // From here the base address is no longer the address that was allocated. Releasing the memory
  // therefore needs the start of the block, kept apart from the base.
  w.DeInterlace(kFirstField);  // moves the start one stored row on
  EXPECT_TRUE(w.OwnsPixels());
  EXPECT_EQ(w.Height(), 2);
  EXPECT_EQ(Get(w, 0, 1), At(0, 1));
  // Row 1 of the first field is image row 2 of the frame.
  EXPECT_EQ(Get(w, 1, 1), At(2, 1));
  // Resizing and destroying still work on the block the world owns.
  EXPECT_TRUE(w.Size(ShortRect{0, 0, 3, 3}));
  Paint(w);
  EXPECT_EQ(Get(w, 2, 2), At(2, 2));
}

TEST(PixWorld, CheckPixelIsOneBasedAndClamps) {
  PixWorld w(ShortRect{0, 0, 3, 4});
  Paint(w);
  struct Case {
    // v is the row and h the column, both counted from 1. {4, 1} asks for row index 3 of a
    // three-row world and is held at 2. The extreme pair needs arithmetic wider than 16 bits,
    // since -32768 - 1 does not fit.
    int16_t v, h;
    int32_t row, col;
    bool inside;
  } cases[] = {
      {1, 1, 0, 0, true},     {3, 4, 2, 3, true},     {0, 0, 0, 0, false},
      {-5, 2, 0, 1, false},   {4, 1, 2, 0, false},    {2, 9, 1, 3, false},
      {32767, -32768, 2, 0, false},
  };
  for (const Case& c : cases) {
    Pix32 want = At(c.row, c.col);
    // Outside points bring the nearest pixel's colour with alpha 0. Painted pixels have alpha 200,
    // so the two cases cannot be confused.
    if (!c.inside) want.alpha = 0;
    EXPECT_EQ(w.CheckPixel(c.v, c.h), want) << c.v << "," << c.h;
  }
}

TEST(PixWorld, FillClipsToTheBounds) {
  PixWorld w(ShortRect{0, 0, 4, 5});
  w.Fill(w.Box(), Pix32::Black);
  // Clipped to rows 2..3 and columns 3..4. Bottom and right are exclusive, which is why the next
  // rectangle, ending at 1, 1, touches just the corner pixel.
  w.Fill(ShortRect{2, 3, 9, 9}, Pix32::White);
  w.Fill(ShortRect{-3, -3, 1, 1}, Pix32::White);
  w.Fill(ShortRect{5, 0, 9, 5}, Pix32::Red);  // wholly outside
  w.Fill(ShortRect{1, 1, 1, 4}, Pix32::Red);  // empty
  EXPECT_EQ(Picture(w, Pix32::White),
            "#....\n"
            ".....\n"
            "...##\n"
            "...##\n");
  // Measured from the bounds' top-left corner.
  ASSERT_TRUE(w.Size(ShortRect{10, 10, 14, 15}));
  w.Fill(ShortRect{10, 10, 14, 15}, Pix32::Black);
  // 13 - 10 = row 3 and 14 - 10 = column 4, the last pixel of the world.
  w.Fill(ShortRect{13, 14, 20, 20}, Pix32::Blue);
  EXPECT_EQ(Picture(w, Pix32::Blue),
            ".....\n"
            ".....\n"
            ".....\n"
            "....#\n");
}

TEST(PixWorld, DrawLine) {
  PixWorld w(ShortRect{0, 0, 5, 7});
  struct Case {
    // Points are (row, column), and both ends are drawn. The line advances one pixel at a time
    // along its longer axis: from (0, 0) to (2, 6) it visits seven columns, and column 2 has row
    // 0.67, drawn in row 1.
    ShortPoint a, b;
    const char* picture;
  } cases[] = {
      {{2, 3}, {2, 3}, ".......\n.......\n...#...\n.......\n.......\n"},
      {{0, 0}, {2, 6}, "##.....\n..###..\n.....##\n.......\n.......\n"},
      {{4, 1}, {0, 2}, "..#....\n..#....\n..#....\n.#.....\n.#.....\n"},
      // Leaves the world at both ends: only the inside pixels are drawn.
      {{-2, 3}, {8, 3}, "...#...\n...#...\n...#...\n...#...\n...#...\n"},
      {{3, -4}, {3, 20}, ".......\n.......\n.......\n#######\n.......\n"},
  };
  for (const Case& c : cases) {
    w.Fill(w.Box(), Pix32::Black);
    w.DrawLine(c.a, c.b, Pix32::White);
    EXPECT_EQ(Picture(w, Pix32::White), c.picture);
  }
}

TEST(PixWorld, DrawQuadDrawsFourEdges) {
  PixWorld w(ShortRect{0, 0, 5, 6});
  w.Fill(w.Box(), Pix32::Black);
  // Corners are (row, column) and lose their fractions: (1.9, 1.2) becomes (1, 1) and (1.0, 4.7)
  // becomes (1, 4). Rounding to the nearest would put the first one in row 2.
  Vector2 quad[4] = {{1.9f, 1.2f}, {1.0f, 4.7f}, {3.0f, 4.0f}, {3.5f, 1.0f}};
  w.DrawQuad(quad, Pix32::White);
  EXPECT_EQ(Picture(w, Pix32::White),
            "......\n"
            ".####.\n"
            ".#..#.\n"
            ".####.\n"
            "......\n");
  // Corners far outside or not numbers draw nothing inside and never fail.
  Vector2 wild[4] = {{1e9f, -1e9f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f},
                     {-1e9f, 1e9f}, {1e9f, 1e9f}};
  w.Fill(w.Box(), Pix32::Black);
  // Converting a NaN or a float beyond an integer's range is undefined in C++, so such corners
  // have to be dealt with before they become pixel positions.
  w.DrawQuad(wild, Pix32::White);
}

TEST(PixWorld, ChannelOperations) {
  PixWorld w(ShortRect{0, 0, 2, 3});
  w.Fill(w.Box(), Pix32(10, 20, 30, 40));
  w.SetAlpha(99);
  EXPECT_EQ(Get(w, 1, 2), Pix32(99, 20, 30, 40));
  w.SetColorChannels(Pix32(1, 2, 3, 4));
  // The alpha of 1 in the argument is ignored and the 99 set before stays, which InvertAlpha then
  // turns into 255 - 99 = 156.
  EXPECT_EQ(Get(w, 0, 0), Pix32(99, 2, 3, 4));
  w.InvertAlpha();
  EXPECT_EQ(Get(w, 1, 1), Pix32(156, 2, 3, 4));

  // Channels 1, 2 and 3 copy red, green or blue over the three colour channels, and 4 copies the
  // alpha. 0 and 5 leave the pixel alone. The alpha keeps its 50 throughout.
  struct Case {
    int16_t channel;
    Pix32 result;
  } cases[] = {
      {0, Pix32(50, 60, 70, 80)}, {1, Pix32(50, 60, 60, 60)}, {2, Pix32(50, 70, 70, 70)},
      {3, Pix32(50, 80, 80, 80)}, {4, Pix32(50, 50, 50, 50)}, {5, Pix32(50, 60, 70, 80)},
  };
  for (const Case& c : cases) {
    w.Fill(w.Box(), Pix32(50, 60, 70, 80));
    w.ConvertChannel(c.channel);
    EXPECT_EQ(Get(w, 1, 2), c.result) << c.channel;
    EXPECT_EQ(Get(w, 0, 0), c.result) << c.channel;
  }
}

TEST(PixWorld, IsAlphaPresent) {
  PixWorld w(ShortRect{0, 0, 480, 720});
  w.Fill(w.Box(), Pix32::White);
  EXPECT_FALSE(w.IsAlphaPresent());
  // The very last pixel of the last row, so the search has to run to the end of the frame.
  w.RowAddress(479)[719].alpha = 254;
  EXPECT_TRUE(w.IsAlphaPresent());
  w.SetAlpha(0);
  EXPECT_FALSE(w.IsAlphaPresent());  // uniform, whatever the value
  w.RowAddress(0)[0].alpha = 1;     // the reference pixel itself differs
  EXPECT_TRUE(w.IsAlphaPresent());
}

TEST(PixWorld, EraseAlpha) {
  struct Case {
    // invert swaps the roles of inside and outside. preserve keeps the old alpha on the side that
    // would otherwise become 255; the other side becomes 0 either way.
    uint8_t preserve, invert;
    uint8_t inside, outside;  // 77 = unchanged
  } cases[] = {{0, 0, 255, 0}, {0, 1, 0, 255}, {1, 0, 77, 0}, {1, 1, 0, 77}};
  PixWorld w(ShortRect{0, 0, 4, 5});
  for (const Case& c : cases) {
    w.Fill(w.Box(), Pix32(77, 1, 2, 3));
    w.EraseAlpha(ShortRect{1, 2, 3, 4}, c.preserve, c.invert);
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 5; ++x) {
        bool inside = y >= 1 && y < 3 && x >= 2 && x < 4;
        EXPECT_EQ(Get(w, y, x).alpha, inside ? c.inside : c.outside) << y << "," << x;
        EXPECT_EQ(Get(w, y, x).red, 1);
      }
  }
  // An empty rectangle makes the whole world outside. Column 4 is read directly, and the
  // uniform-alpha check then extends the 0 to the remaining columns.
  w.EraseAlpha(ShortRect{0, 0, 0, 0}, 0, 0);
  for (int32_t y = 0; y < 4; ++y) EXPECT_EQ(Get(w, y, 4).alpha, 0);
  EXPECT_FALSE(w.IsAlphaPresent());
}

TEST(PixWorld, FlipImage) {
  std::vector<Pix32> mem(5 * 3);
  for (bool bottomUp : {false, true}) {
    PixWorld w(5, bottomUp ? -3 : 3, 20, mem.data());
    // Modes other than 1, 2 and 3 do nothing. Two opposite corners are enough to see it, as each
    // of the three flips would move both.
    for (int16_t mode : {0, 4, 5, -1}) {
      Paint(w);
      w.FlipImage(mode);
      EXPECT_EQ(Get(w, 0, 0), At(0, 0));
      EXPECT_EQ(Get(w, 2, 4), At(2, 4));
    }
    Paint(w);
    // Mirrors the columns: column 0 receives column 4, and the middle column 2 stays in place.
    w.FlipImage(1);
    EXPECT_EQ(Get(w, 0, 0), At(0, 4));
    EXPECT_EQ(Get(w, 1, 2), At(1, 2));
    Paint(w);
    // Swaps the rows: row 0 receives row 2, and the middle row stays.
    w.FlipImage(2);
    EXPECT_EQ(Get(w, 0, 1), At(2, 1));
    EXPECT_EQ(Get(w, 1, 3), At(1, 3));
    Paint(w);
    w.FlipImage(3);
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(Get(w, y, x), At(2 - y, 4 - x));
    // The double flip undoes itself, so a second one gives back the painted picture.
    w.FlipImage(3);
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(Get(w, y, x), At(y, x));
  }
}

namespace {

// A 32-bit top-down DIB section whose pixel (row, col) is At(row, col).
HBITMAP MakeBitmap(int32_t width, int32_t height) {
  BITMAPINFO bmi;
  std::memset(&bmi, 0, sizeof bmi);
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = width;
  // A negative height asks GDI for top-down rows, which lets the loop below index image row y
  // directly. Rows of 32-bit pixels need no padding, so y * width is exact. The caller has to
  // delete the bitmap.
  bmi.bmiHeader.biHeight = -height;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bm = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bm == nullptr) return nullptr;
  Pix32* p = static_cast<Pix32*>(bits);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) p[y * width + x] = At(y * 10, x * 10);
  return bm;
}

// Leaves alpha out, so the bitmap tests pin down the three colour channels alone.
bool SameColour(Pix32 a, Pix32 b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

}  // namespace

TEST(PixWorld, ReadPicHandleLandsRightSideUp) {
  HBITMAP bm = MakeBitmap(4, 3);
  ASSERT_NE(bm, nullptr);
  std::vector<Pix32> mem(12);
  for (bool bottomUp : {true, false}) {
    PixWorld w(4, bottomUp ? -3 : 3, 16, mem.data());
    // Both worlds share mem. Without the clearing, the second round would start from the pixels
    // that the first one read.
    w.Fill(w.Box(), Pix32::Transparent);
    EXPECT_TRUE(w.ReadPicHandle(bm));
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 4; ++x)
        EXPECT_TRUE(SameColour(Get(w, y, x), At(y * 10, x * 10))) << bottomUp << y << x;
  }
  // Scaled to twice the size: every source pixel becomes a 2 x 2 block.
  PixWorld big(ShortRect{0, 0, 6, 8});
  EXPECT_TRUE(big.ReadPicHandle(bm));
  // Row 5 and column 7 come from source row 2 and column 3, painted 20 and 30.
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 8; ++x)
      EXPECT_TRUE(SameColour(Get(big, y, x), At(y / 2 * 10, x / 2 * 10))) << y << "," << x;
  // ReadPicHandle leaves the bitmap with its caller, who could read it three times and now deletes
  // it.
  DeleteObject(bm);
  EXPECT_TRUE(Captured::Boxes().empty());
}

TEST(PixWorld, ReadPicHandleReportsFailure) {
  PixWorld w(ShortRect{0, 0, 2, 2});
  w.Fill(w.Box(), Pix32::Red);
  HBITMAP bogus = reinterpret_cast<HBITMAP>(static_cast<intptr_t>(0x7654));
  EXPECT_FALSE(w.ReadPicHandle(bogus));
  EXPECT_EQ(Get(w, 0, 0), Pix32::Red);
  // The error box comes only when the system gives a reason for the failure.
  EXPECT_LE(Captured::Boxes().size(), 1u);
  for (const CapturedBox& box : Captured::Boxes()) EXPECT_EQ(box.caption, "VKX API Error");
  PixWorld empty;
  HBITMAP bm = MakeBitmap(2, 2);
  // The bitmap is valid here; the read fails because the world has no pixels to receive it.
  EXPECT_FALSE(empty.ReadPicHandle(bm));
  DeleteObject(bm);
}

TEST(PixWorld, ReadPicHandleStretchesAMonochromeBitmap) {
  // 8 x 2, one bit per pixel, rows padded to 16 bits: top row set, bottom clear.
  const uint8_t bits[4] = {0xFF, 0, 0x00, 0};
  HBITMAP mono = CreateBitmap(8, 2, 1, 1, bits);
  ASSERT_NE(mono, nullptr);
  PixWorld w(ShortRect{0, 0, 4, 4});
  w.Fill(w.Box(), Pix32::Red);
  // The width shrinks from 8 to 4 while the height grows from 2 to 4, so each source row covers
  // two rows of the world. Set bits arrive as white, clear bits as black.
  EXPECT_TRUE(w.ReadPicHandle(mono));
  for (int32_t x = 0; x < 4; ++x) {
    EXPECT_TRUE(SameColour(Get(w, 0, x), Pix32::White)) << x;
    EXPECT_TRUE(SameColour(Get(w, 1, x), Pix32::White)) << x;
    EXPECT_TRUE(SameColour(Get(w, 2, x), Pix32::Black)) << x;
    EXPECT_TRUE(SameColour(Get(w, 3, x), Pix32::Black)) << x;
  }
  DeleteObject(mono);
}

namespace {
// Fills columns left..right of the middle row of a three-row world of the
// given width, then sets every alpha; every other pixel keeps its bytes.
void ExpectFillAndAlpha(int16_t width, int16_t left, int16_t right) {
  const Pix32 colour(0x12, 0x34, 0x56, 0x78);
  PixWorld w(ShortRect{0, 0, 3, width});
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < width; ++x)
      w.RowAddress(y)[x] = Pix32(uint8_t(7 * x + y), uint8_t(x), uint8_t(y), uint8_t(x ^ 0x5A));
  // The expected pixels are taken before the fill, from the varied pattern, so a store that strays
  // past either end of the run changes a byte that is compared.
  std::vector<Pix32> want;
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < width; ++x) {
      Pix32 p = w.RowAddress(y)[x];
      if (y == 1 && x >= left && x < right) p = colour;
      want.push_back(p);
    }
  w.Fill(ShortRect{1, left, 2, right}, colour);
  std::vector<Pix32> got;
  // Rows are gathered one by one through RowAddress because an allocated world is bottom-up; one
  // copy of the whole block would list them in reverse.
  for (int32_t y = 0; y < 3; ++y) got.insert(got.end(), w.RowAddress(y), w.RowAddress(y) + width);
  ASSERT_EQ(got, want) << "fill, width " << width << ", columns " << left << ".." << right;
  for (Pix32& p : want) p.alpha = 0xA7;
  w.SetAlpha(0xA7);
  got.clear();
  for (int32_t y = 0; y < 3; ++y) got.insert(got.end(), w.RowAddress(y), w.RowAddress(y) + width);
  ASSERT_EQ(got, want) << "alpha, width " << width;
}
}  // namespace

// Fills and alpha settings go four pixels a store: every run length up to
// 13 at every start column of a row, against the pixels set one by one, with
// the pixels around the run (and the other channels) left as they were.
TEST(PixWorld, FillAndSetAlphaRunsOfEveryLengthAndStart) {
  for (int16_t width = 1; width <= 13; ++width) {
    for (int16_t left = 0; left < width; ++left) {
      for (int16_t right = int16_t(left + 1); right <= width; ++right) {
        // The two extra columns keep untouched pixels to the right of the longest run. A fatal
        // assertion returns just from the helper, so this wrapper is what stops the loops at the
        // first mismatch.
        ASSERT_NO_FATAL_FAILURE(ExpectFillAndAlpha(int16_t(width + 2), left, right));
      }
    }
  }
}

// Runs of 1024 pixels and more are written straight to memory from the
// first 16-byte boundary: every start against that boundary, every length
// around the threshold and every tail of 0 to 3 pixels.
TEST(PixWorld, LongFillRunsFromEveryStartAndOfEveryTail) {
  // A pixel has 4 bytes, so starts 0 to 3 meet the four positions within 16 bytes and 4 repeats
  // the first. The longest run ends at column 4 + 1031 = 1035, inside the 1040.
  for (int16_t left = 0; left < 5; ++left) {
    for (int16_t length = 1022; length <= 1031; ++length) {
      ASSERT_NO_FATAL_FAILURE(ExpectFillAndAlpha(1040, left, int16_t(left + length)));
    }
  }
}
