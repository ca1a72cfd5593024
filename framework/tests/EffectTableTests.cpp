// The browser's effect table and info pane in a real window, over fixture
// categories that the library writer makes at run time (effects made with
// the engine, thumbnails rendered by it), with damaged files and files of
// another kind among them.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "BaseShape.h"
#include "CCannedEffect.h"
#include "CEffectTable.h"
#include "COutlineTable.h"
#include "CPlayer.h"
#include "Captured.h"
#include "EffectContext.h"
#include "LStaticText.h"
#include "LString.h"
#include "LookFixtures.h"
#include "PortFixtures.h"
#include "SystemInfo.h"
#include "PixWorld.h"
#include "PreparedEffects.h"
#include "RenderTree.h"
#include "TableProbes.h"
#include "TempTree.h"
#include "TestHost.h"
#include "Thrown.h"
#include "UMemoryFaults.h"
#include "URegistrar.h"
#include "XTrackable.h"

namespace {

using PreparedEffects::Bytes;
using PreparedEffects::Recipe;

std::string Text(ConstStringPtr p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

constexpr int32_t kEclc = FourCC("Eclc");
constexpr uint32_t kRed = 0xFF1919;  // 0xFFFF, 0x1999, 0x1999

// The player's clock, which the table steps by, held by the test for a
// scope: milliseconds that move only when the test says.
class StTableClock {
 public:
  explicit StTableClock(uint64_t start) {
    Now() = start;
    PlayerSeams::SetClock(&Read);
  }
  ~StTableClock() { PlayerSeams::SetClock(nullptr); }
  StTableClock(const StTableClock&) = delete;
  StTableClock& operator=(const StTableClock&) = delete;
  void Advance(uint64_t milliseconds) const { Now() += milliseconds; }
  uint32_t Ticks() const { return TicksFromMilliseconds(uint32_t(Now())); }

 private:
  static uint64_t& Now() {
    static uint64_t now = 0;
    return now;
  }
  static uint64_t Read() { return Now(); }
};

class Heard : public LListener {
 public:
  void ListenToMessage(int32_t message, void* parameter) override { heard.emplace_back(message, parameter); }
  std::vector<std::pair<int32_t, void*>> heard;
};

// The recipe of a fixture effect: its name, a description of its own and two
// thumbnails of the effect, whose shape changes with the number.
Recipe Fixture(const std::string& name, int n, int32_t thumbnails = 2) {
  static const uint8_t shapes[] = {BaseShape::kFlatShape, BaseShape::kCubeShape, BaseShape::kCylinderShape,
                                   BaseShape::kPageTurnShape, BaseShape::kSphereShape};
  return Recipe{"", name, "About " + name + ".", shapes[n % 5], thumbnails, 30};
}

class EffectTable : public LookWindowTest {
 protected:
  EffectTable() : library("effect_table"), context(&host, false), tree(&context) {
    host.SetFrameSize(PreparedEffects::kThumbWidth, PreparedEffects::kThumbHeight);
    host.SetQuality(kQualityFull);
  }
  void SetUp() override {
    LookWindowTest::SetUp();
    // Room for six columns and three rows.
    window->DoSetBounds(Rect{30, 30, 330, 650});
    Pump();
  }
  void TearDown() override {
    delete table;
    table = nullptr;
    LookWindowTest::TearDown();
  }

  // The table of the browser window's record (582 wide) at (0, 0), bound to
  // the tree; the test hears what it sends.
  CEffectTable* MakeTable() {
    Record r;
    r.Pane(FourCC("Etab"), 582, 270, true, true, SBooleanRect{}, 0, 0, 0, -1);
    r.View(582, 270, 0, 0, 90, 90, 0);
    table = Build<CEffectTable>(r);
    table->SetRenderTree(&tree);
    table->AddListener(&heard);
    Pump();
    return table;
  }

  // A category folder of the named effects, written by the library writer;
  // answers its row.
  std::unique_ptr<CDirectoryItem> Category(const std::string& folder, const std::vector<std::string>& names,
                                           int32_t thumbnails = 2) {
    const std::string path = library.AddFolder(folder);
    int n = 0;
    for (const std::string& name : names) {
      PreparedEffects::WriteFileBytes(path + "\\" + name + ".vkx",
                                      PreparedEffects::RecipeFile(Fixture(name, n++, thumbnails)));
    }
    return std::make_unique<CDirectoryItem>(FileDescriptor(path.c_str()));
  }
  static std::vector<std::string> Numbered(int count) {
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i) names.push_back("Effect " + std::string(i < 10 ? "0" : "") + std::to_string(i));
    return names;
  }
  // The names in the order the walk yields the folder's files.
  std::vector<std::string> WalkOrder(const std::string& folder) const {
    std::vector<std::string> names;
    for (const std::string& file : TempTree::SearchOrder(library / folder)) {
      if (file.size() > 4 && file.substr(file.size() - 4) == ".vkx") names.push_back(file.substr(0, file.size() - 4));
    }
    return names;
  }

  std::string CellName(const STableCell& cell) const {
    CCannedEffect* effect = table->GetCellEffect(cell);
    return effect == nullptr ? "?" : Text(effect->GetEffectName());
  }
  // The cell's rectangle in client coordinates.
  Rect CellRect(const STableCell& cell) const {
    Rect r;
    table->GetLocalCellRect(cell, r);
    Point tl{r.top, r.left}, br{r.bottom, r.right};
    table->LocalToPortPoint(tl);
    table->LocalToPortPoint(br);
    return Rect{tl.v, tl.h, br.v, br.h};
  }
  int CountInCell(const STableCell& cell, uint32_t colour) const {
    Rect r = CellRect(cell);
    return Count(r.left, r.top, r.right, r.bottom, colour);
  }
  // The table over a category of two effects; answers the first.
  CCannedEffect* TableOfTwo() {
    category = Category("Animated", Numbered(2));
    MakeTable();
    table->ChangeEffectGroup(category.get());
    return table->GetCellEffect(STableCell(1, 1));
  }
  std::vector<CCannedEffect*> ChosenEffects() const {
    std::vector<CCannedEffect*> chosen;
    for (const auto& m : heard.heard) {
      if (m.first == kEclc) chosen.push_back(static_cast<CCannedEffect*>(m.second));
    }
    return chosen;
  }

  TempTree library;
  TestHost host;
  EffectContext context;
  RenderTree tree;
  CEffectTable* table = nullptr;
  std::unique_ptr<CDirectoryItem> category;
  Heard heard;
};

TEST_F(EffectTable, SevenEffectsMakeTwoRowsOfSixWithPlaceholdersThatDrawNothingAndIgnoreClicks) {
  auto item = Category("Seven", Numbered(7));
  MakeTable();
  table->ChangeEffectGroup(item.get());
  Pump();
  TableIndexT rows = 0, cols = 0;
  table->GetTableSize(rows, cols);
  EXPECT_EQ(rows, 2u);
  EXPECT_EQ(cols, 6u);
  const std::vector<std::string> order = WalkOrder("Seven");
  ASSERT_EQ(order.size(), 7u);
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(CellName(STableCell(TableIndexT(i / 6 + 1), TableIndexT(i % 6 + 1))), order[i]);
  for (TableIndexT col = 2; col <= 6; ++col) {
    EXPECT_EQ(table->GetCellEffect(STableCell(2, col)), table->GetPlaceholder());
    const Rect r = CellRect(STableCell(2, col));
    EXPECT_EQ(CountOther(r.left, r.top, r.right, r.bottom, kBackground), 0) << col;
  }
  // A new category: its first effect is chosen without an alert.
  EXPECT_EQ(table->GetFirstSelectedCell(), STableCell(1, 1));
  ASSERT_EQ(ChosenEffects().size(), 1u);
  EXPECT_EQ(ChosenEffects()[0], table->GetCellEffect(STableCell(1, 1)));
  EXPECT_TRUE(host.GetAlerts().empty());

  heard.heard.clear();
  const Rect placeholder = CellRect(STableCell(2, 4));
  PostedClick(hwnd, POINT{(placeholder.left + placeholder.right) / 2, (placeholder.top + placeholder.bottom) / 2});
  EXPECT_EQ(table->GetFirstSelectedCell(), STableCell(1, 1));
  EXPECT_TRUE(heard.heard.empty());
}

TEST_F(EffectTable, TheThirteenthEffectOpensRowThree) {
  auto item = Category("Thirteen", Numbered(13));
  MakeTable();
  table->ChangeEffectGroup(item.get());
  TableIndexT rows = 0, cols = 0;
  table->GetTableSize(rows, cols);
  EXPECT_EQ(rows, 3u);
  EXPECT_EQ(cols, 6u);
  EXPECT_EQ(CellName(STableCell(3, 1)), WalkOrder("Thirteen")[12]);
  EXPECT_EQ(table->GetCellEffect(STableCell(3, 2)), table->GetPlaceholder());
}

TEST_F(EffectTable, ASelectionNameChoosesItsEffectAndAnUnknownOnePostsAlert24ThenChoosesTheFirst) {
  auto item = Category("Named", Numbered(4));
  MakeTable();
  const std::vector<std::string> order = WalkOrder("Named");
  Str255 name;
  c2pstrcpy(name, order[2].c_str());
  item->SetSelectionName(name);
  table->ChangeEffectGroup(item.get());
  EXPECT_EQ(table->GetFirstSelectedCell(), STableCell(1, 3));
  ASSERT_EQ(ChosenEffects().size(), 1u);
  EXPECT_EQ(Text(ChosenEffects()[0]->GetEffectName()), order[2]);
  EXPECT_TRUE(host.GetAlerts().empty());

  // Case counts: no effect has the name.
  heard.heard.clear();
  std::string lower = order[2];
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return char(std::tolower(c)); });
  c2pstrcpy(name, lower.c_str());
  item->SetSelectionName(name);
  table->ChangeEffectGroup(item.get());
  EXPECT_EQ(host.GetAlerts(), std::vector<int16_t>{24});
  EXPECT_EQ(table->GetFirstSelectedCell(), STableCell(1, 1));
  ASSERT_EQ(ChosenEffects().size(), 1u);
  EXPECT_EQ(ChosenEffects()[0], table->GetCellEffect(STableCell(1, 1)));
}

TEST_F(EffectTable, ARememberedCellBeyondTheEffectsPostsAlert24AndAnEmptyCategoryChoosesNothing) {
  auto item = Category("Two", Numbered(2));
  auto empty = Category("Empty", {});
  MakeTable();
  item->SetRememberedCell(STableCell(1, 5));
  table->ChangeEffectGroup(item.get());
  EXPECT_EQ(host.GetAlerts(), std::vector<int16_t>{24});
  EXPECT_EQ(table->GetFirstSelectedCell(), STableCell(1, 1));
  EXPECT_EQ(ChosenEffects().size(), 1u);

  host.ClearAlerts();
  heard.heard.clear();
  table->ChangeEffectGroup(empty.get());
  EXPECT_EQ(host.GetAlerts(), std::vector<int16_t>{24});
  TableIndexT rows = 9, cols = 9;
  table->GetTableSize(rows, cols);
  EXPECT_EQ(rows, 0u);
  EXPECT_EQ(cols, 0u);
  EXPECT_TRUE(table->GetFirstSelectedCell().IsNullCell());
  EXPECT_TRUE(heard.heard.empty());
}

TEST_F(EffectTable, FilesOfAnotherKindAndDamagedFilesTakeCellsThatShowThePictureOnly) {
  const std::string folder = library.AddFolder("Mixed");
  Bytes whole = PreparedEffects::RecipeFile(Fixture("Whole", 0));
  Bytes cut(whole.begin(), whole.begin() + 40);  // inside the first thumbnail
  PreparedEffects::WriteFileBytes(folder + "\\Cut.vkx", cut);
  PreparedEffects::WriteFileBytes(folder + "\\Text.vkx", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'});
  CDirectoryItem item{FileDescriptor(folder.c_str())};
  MakeTable();
  table->ChangeEffectGroup(&item);
  Pump();
  // Each still takes a cell; neither has a thumbnail.
  const std::vector<std::string> order = WalkOrder("Mixed");
  ASSERT_EQ(order.size(), 2u);
  for (TableIndexT col = 1; col <= 2; ++col) {
    CCannedEffect* effect = table->GetCellEffect(STableCell(1, col));
    ASSERT_NE(effect, table->GetPlaceholder());
    EXPECT_EQ(Text(effect->GetEffectName()), order[col - 1]);
    EXPECT_EQ(effect->GetCurEffectSmallFrame(), nullptr);
  }
  // The file of another kind posts alert 1 (the cut file alert 16).
  EXPECT_EQ(host.CountAlerts(1), 1);
  // Picture 7001 alone: the empty place of the thumbnail, and no name under
  // it, on one line or two.
  const STableCell unselected(1, 2);
  const Rect r = CellRect(unselected);
  EXPECT_EQ(Pixel(r.left + 40, r.top + 30), 0xE8E8E8u);
  EXPECT_EQ(CountOther(r.left + 4, r.top + 70, r.left + 93, r.top + 90, 0xFFFFFF), 0);
  EXPECT_EQ(CountInCell(unselected, kRed), 0);
}

// Files cut inside their header, an empty one among them, say so as other
// damaged files do (alert 16: the empty one's from the whole-file read
// itself) and take their cells; the table goes on with the others.
TEST_F(EffectTable, FilesCutInsideTheirHeaderPostAlert16AndTheOthersStillShow) {
  const std::string folder = library.AddFolder("Cut");
  const Bytes whole = PreparedEffects::RecipeFile(Fixture("Whole", 0));
  PreparedEffects::WriteFileBytes(folder + "\\Whole.vkx", whole);
  PreparedEffects::WriteFileBytes(folder + "\\Other.vkx", PreparedEffects::RecipeFile(Fixture("Other", 1)));
  // Empty, inside the version, inside the magic, inside the description.
  for (size_t cut : {0, 1, 4, 9})
    PreparedEffects::WriteFileBytes(folder + "\\Cut" + std::to_string(cut) + ".vkx",
                                    Bytes(whole.begin(), whole.begin() + ptrdiff_t(cut)));
  CDirectoryItem item{FileDescriptor(folder.c_str())};
  MakeTable();
  Captured::Clear();
  table->ChangeEffectGroup(&item);
  Pump();
  const std::vector<std::string> order = WalkOrder("Cut");
  ASSERT_EQ(order.size(), 6u);
  for (TableIndexT col = 1; col <= 6; ++col) {
    CCannedEffect* effect = table->GetCellEffect(STableCell(1, col));
    ASSERT_NE(effect, table->GetPlaceholder()) << col;
    const std::string name = Text(effect->GetEffectName());
    EXPECT_EQ(name, order[col - 1]);
    EXPECT_EQ(effect->GetCurEffectSmallFrame() != nullptr, name == "Whole" || name == "Other") << name;
  }
  EXPECT_EQ(host.CountAlerts(16), 3);
  EXPECT_EQ(host.CountAlerts(1), 0);
  ASSERT_EQ(Captured::Boxes().size(), 1u);
  EXPECT_EQ(Captured::Boxes()[0].text, "Can\x92t read settings file. The file is either corrupted or empty.");
}

TEST_F(EffectTable, TheSelectedCellsThumbnailIsFramedInRedAndTheThumbnailIsDrawnWhole) {
  auto item = Category("Framed", Numbered(3));
  MakeTable();
  table->ChangeEffectGroup(item.get());
  Pump();
  Repaint();
  const STableCell selected(1, 1), other(1, 2);
  const Rect s = CellRect(selected);
  // A two-pixel frame round the thumbnail frame grown by one pixel.
  EXPECT_EQ(CountInCell(selected, kRed), 84 * 64 - 80 * 60);
  EXPECT_EQ(Count(s.left + 5, s.top + 5, s.left + 89, s.top + 7, kRed), 84 * 2);
  EXPECT_EQ(Count(s.left + 5, s.top + 67, s.left + 89, s.top + 69, kRed), 84 * 2);
  EXPECT_EQ(CountInCell(other, kRed), 0);

  // The unselected cell shows its first thumbnail pixel for pixel.
  CCannedEffect* effect = table->GetCellEffect(other);
  const PixWorld* thumb = effect->GetCurEffectSmallFrame();
  ASSERT_NE(thumb, nullptr);
  const Rect o = CellRect(other);
  std::vector<uint32_t> shown = Grab(o.left + 6, o.top + 6, o.left + 88, o.top + 68);
  int differ = 0;
  for (int v = 0; v < 62; ++v) {
    for (int h = 0; h < 82; ++h) differ += shown[size_t(v * 82 + h)] != (thumb->RowAddress(v)[h].Value() & 0xFFFFFF);
  }
  EXPECT_EQ(differ, 0);
  // Its name is drawn under it in black.
  EXPECT_GT(Count(o.left + 6, o.top + 71, o.left + 88, o.top + 88, 0x000000), 10);
}

TEST_F(EffectTable, ClicksInsideTheBorderChooseAndOnItSelectNothing) {
  auto item = Category("Clicks", Numbered(3));
  MakeTable();
  table->ChangeEffectGroup(item.get());
  Pump();
  heard.heard.clear();
  const Rect r = CellRect(STableCell(1, 2));
  const int middle = (r.top + r.bottom) / 2;
  // On the two-pixel border inside the cell: nothing.
  for (POINT p : {POINT{r.left, middle}, POINT{r.left + 1, middle}, POINT{r.right - 2, middle},
                  POINT{(r.left + r.right) / 2, r.top + 1}, POINT{(r.left + r.right) / 2, r.bottom - 1}}) {
    PostedClick(hwnd, p);
    EXPECT_EQ(table->GetFirstSelectedCell(), STableCell(1, 1)) << p.x << "," << p.y;
  }
  EXPECT_TRUE(heard.heard.empty());
  // Just inside it: chosen.
  PostedClick(hwnd, POINT{r.left + 2, middle});
  EXPECT_EQ(table->GetFirstSelectedCell(), STableCell(1, 2));
  ASSERT_EQ(ChosenEffects().size(), 1u);
  EXPECT_EQ(ChosenEffects()[0], table->GetCellEffect(STableCell(1, 2)));
  // The chosen cell again: chosen again.
  PostedClick(hwnd, POINT{(r.left + r.right) / 2, middle});
  EXPECT_EQ(ChosenEffects().size(), 2u);
  Pump();
  EXPECT_GT(CountInCell(STableCell(1, 2), kRed), 0);
  EXPECT_EQ(CountInCell(STableCell(1, 1), kRed), 0);
}

TEST_F(EffectTable, AnEffectThatCannotBeMadeTakesNoCellAndRefusedMemoryPostsAlert3) {
  auto item = Category("Faults", Numbered(3));
  MakeTable();
  table->ChangeEffectGroup(item.get());
  const std::vector<std::string> order = WalkOrder("Faults");
  bool leftOut = false;
  for (int32_t skip = 0; skip < 400 && !leftOut; ++skip) {
    host.ClearAlerts();
    heard.heard.clear();
    int32_t thrown;
    {
      StMemoryFaults faults(skip, 1);
      thrown = ThrownCode([&] { table->ChangeEffectGroup(item.get()); });
    }
    // A refusal outside the files' own reading leaves the change as the
    // memory failure, which the event loop drops.
    EXPECT_TRUE(thrown == 0 || thrown == memFullErr) << skip;
    // Whatever failed, the effects placed fill the first cells in the walk's
    // order, with no gap.
    std::vector<std::string> placed;
    for (TableIndexT col = 1; col <= 6; ++col) {
      CCannedEffect* effect = table->GetCellEffect(STableCell(1, col));
      if (effect != nullptr && effect != table->GetPlaceholder()) placed.push_back(Text(effect->GetEffectName()));
    }
    if (placed.size() == 2 && host.CountAlerts(3) == 1) {
      leftOut = true;
      // The missing file's neighbour moved into its cell.
      std::vector<std::string> rest;
      for (const std::string& n : order) {
        if (std::find(placed.begin(), placed.end(), n) != placed.end()) rest.push_back(n);
      }
      EXPECT_EQ(placed, rest);
      EXPECT_EQ(table->GetCellEffect(STableCell(1, 3)), table->GetPlaceholder());
    }
  }
  EXPECT_TRUE(leftOut);
  // Without faults everything is back.
  table->ChangeEffectGroup(item.get());
  EXPECT_NE(table->GetCellEffect(STableCell(1, 3)), table->GetPlaceholder());
}

TEST_F(EffectTable, AnimationStepsEveryThumbnailOnlyWhenOn) {
  // The table's clock is the test's: the steps do not depend on how fast
  // the machine runs.
  const StTableClock clock(1000000);
  CCannedEffect* first = TableOfTwo();
  PixWorld* shown = first->GetCurEffectSmallFrame();
  MSG idle{};
  EXPECT_FALSE(table->GetAnimation());
  clock.Advance(150);
  table->SpendTime(idle);
  EXPECT_EQ(first->GetCurEffectSmallFrame(), shown);
  int32_t on = 1;
  table->ListenToMessage(FourCC("anMt"), &on);
  EXPECT_TRUE(table->GetAnimation());
  const uint32_t before = clock.Ticks();
  clock.Advance(150);
  ASSERT_GT(clock.Ticks() - before, 5u);
  table->SpendTime(idle);
  EXPECT_NE(first->GetCurEffectSmallFrame(), shown);
  // Not again within six ticks, and again after them.
  PixWorld* next = first->GetCurEffectSmallFrame();
  const uint32_t stepped = clock.Ticks();
  table->SpendTime(idle);
  EXPECT_EQ(first->GetCurEffectSmallFrame(), next);
  clock.Advance(80);
  ASSERT_LE(clock.Ticks() - stepped, 5u);
  table->SpendTime(idle);
  EXPECT_EQ(first->GetCurEffectSmallFrame(), next);
  clock.Advance(40);
  ASSERT_GT(clock.Ticks() - stepped, 5u);
  table->SpendTime(idle);
  EXPECT_NE(first->GetCurEffectSmallFrame(), next);
  int32_t off = 0;
  table->ListenToMessage(FourCC("anMt"), &off);
  EXPECT_FALSE(table->GetAnimation());
  // Off: time passes without a step.
  PixWorld* last = first->GetCurEffectSmallFrame();
  clock.Advance(500);
  table->SpendTime(idle);
  EXPECT_EQ(first->GetCurEffectSmallFrame(), last);
}

// Animating, the table wants time when its next step is due by its clock,
// and none while animation is off or its window is minimised, where it does
// not step either, however long it waits.
TEST_F(EffectTable, TheTableWantsTimeOnlyForItsNextStepAndOnlyWhileItCanBeSeen) {
  const StTableClock clock(1000000);
  CCannedEffect* first = TableOfTwo();
  MSG idle{};
  EXPECT_EQ(table->MillisecondsToNextTime(), LPeriodical::kNotUntilAMessage) << "animation off";
  int32_t on = 1;
  table->ListenToMessage(FourCC("anMt"), &on);
  clock.Advance(150);
  EXPECT_EQ(table->MillisecondsToNextTime(), 0u) << "a step is due";
  table->SpendTime(idle);
  // Six ticks from somewhere in the tick of the step, and a step of the
  // system's tick counter (16 ms) more.
  const uint32_t wait = table->MillisecondsToNextTime() - 16;
  EXPECT_GT(wait, 83u);
  EXPECT_LE(wait, 100u);
  clock.Advance(wait - 1);
  PixWorld* shown = first->GetCurEffectSmallFrame();
  table->SpendTime(idle);
  EXPECT_EQ(first->GetCurEffectSmallFrame(), shown) << "a millisecond early";
  EXPECT_EQ(table->MillisecondsToNextTime(), 17u);
  clock.Advance(1);
  EXPECT_EQ(table->MillisecondsToNextTime(), 0u);
  table->SpendTime(idle);
  EXPECT_NE(first->GetCurEffectSmallFrame(), shown);

  HWND hwnd = window->GetWindowPtr();
  ShowWindow(hwnd, SW_MINIMIZE);
  Pump();
  ASSERT_TRUE(IsIconic(hwnd));
  EXPECT_EQ(table->MillisecondsToNextTime(), LPeriodical::kNotUntilAMessage) << "minimised";
  shown = first->GetCurEffectSmallFrame();
  clock.Advance(1000);
  table->SpendTime(idle);
  EXPECT_EQ(first->GetCurEffectSmallFrame(), shown) << "stepped while minimised";
  ShowWindow(hwnd, SW_RESTORE);
  Pump();
  clock.Advance(200);
  EXPECT_EQ(table->MillisecondsToNextTime(), 0u);
  table->SpendTime(idle);
  EXPECT_NE(first->GetCurEffectSmallFrame(), shown);
}

TEST_F(EffectTable, ACategoryChosenInTheListFillsTheTable) {
  auto unused = Category("Listed", Numbered(2));
  StLibraryKey key(library.Path().c_str());
  Record r;
  r.Pane(FourCC("Cout"), 141, 100, true, true, SBooleanRect{}, 590, 0, 0, -1);
  r.View(141, 100, 0, 0, 1, 1, 0);
  r.I16(130).I16(18);
  COutlineTable* list = Build<COutlineTable>(r);
  MakeTable();
  list->AddListener(table);
  list->SelectFirstCell();
  EXPECT_EQ(CellName(STableCell(1, 2)), WalkOrder("Listed")[1]);
  EXPECT_EQ(ChosenEffects().size(), 1u);
}

TEST_F(EffectTable, EveryNameFitsItsCellOnOneLineOrTwo) {
  // Names as long as a library's longest, under thumbnails of cells that are
  // not selected: each name's ink lies inside its cell, clear of the cell's
  // edges (nothing is cut off or drawn over a neighbour), on one line when
  // it is short and on two when it is long; a name that fits two lines only
  // in the plain face is drawn plain, and one that fits no two lines ends
  // in "...".
  struct Case {
    const char* name;
    int lines;
  };
  const std::vector<Case> cases = {{"Dissolve", 1},
                                   {"Cylinder Swing", 1},
                                   {"Four Corner Page Peel", 2},
                                   {"Horizontal Blinds Wipe In", 2},
                                   {"Particles Scatter Outward", 2},
                                   {"Supercalifragilisticexpialidocious Wipe", 2}};
  std::vector<std::string> names;
  for (const Case& c : cases) names.push_back(c.name);
  auto item = Category("Long", names, 1);
  MakeTable();
  table->ChangeEffectGroup(item.get());
  table->SelectCell(STableCell(2, 1));  // a placeholder: no frame anywhere
  Repaint();
  for (TableIndexT i = 0; i < cases.size(); ++i) {
    const STableCell cell(i / 6 + 1, i % 6 + 1);
    const std::string name = CellName(cell);
    const Case& c = *std::find_if(cases.begin(), cases.end(), [&](const Case& k) { return name == k.name; });
    SCOPED_TRACE(name);
    const Rect r = CellRect(cell);
    // The rows under the thumbnail's frame that hold ink, and the ink's
    // columns.
    std::vector<bool> inkRows(90 - 69, false);
    int left = 1000, right = -1;
    for (int y = r.top + 69; y < r.top + 90; ++y) {
      for (int x = r.left; x < r.right; ++x) {
        if (Pixel(x, y) != 0x000000) continue;
        inkRows[size_t(y - r.top - 69)] = true;
        left = std::min(left, x - r.left);
        right = std::max(right, x - r.left);
      }
    }
    ASSERT_GE(right, 0) << "no name drawn";
    EXPECT_GE(left, 4);
    EXPECT_LT(right, 97 - 4);
    // One line lies in the name box's middle (its capitals from 74 down);
    // two reach from just under the frame (71) to the cell's bottom rows.
    auto anyInk = [&](int from, int to) {
      return std::any_of(inkRows.begin() + (from - 69), inkRows.begin() + (to - 69), [](bool b) { return b; });
    };
    EXPECT_EQ(anyInk(69, 73), c.lines == 2);
    EXPECT_EQ(anyInk(86, 90), c.lines == 2);
    EXPECT_TRUE(anyInk(76, 80));
  }
}

// The screen of a fixture category with animation off, every effect on its
// second thumbnail and the third cell chosen, kept as a checksum of its
// pixels. A change of the checksum must be explained (a change of the cell
// picture, the name traits, the library writer's thumbnails or the drawing);
// with VKX_DUMP_SHOT set to a file name the test writes the picture there as
// a PPM file to look at.
TEST_F(EffectTable, ScreenshotOfAFixtureCategory) {
  // Flat, cube, cylinder, page turn, sphere, flat, cube.
  // Four thumbnails: the second is a third of the way through, where the
  // first picture is still turning away on every shape.
  auto item = Category("Shot", {"Card", "Cube", "Cylinder", "Page", "Sphere", "Swing", "Tumble"}, 4);
  MakeTable();
  table->ChangeEffectGroup(item.get());
  const std::vector<std::string> order = WalkOrder("Shot");
  // Cells in name order, whatever order the walk gave, so that the picture
  // does not depend on the file system.
  std::vector<CCannedEffect*> byName(7);
  for (TableIndexT i = 0; i < 7; ++i) {
    CCannedEffect* e = table->GetCellEffect(STableCell(i / 6 + 1, i % 6 + 1));
    std::string n = Text(e->GetEffectName());
    static const std::vector<std::string> sorted = {"Card", "Cube", "Cylinder", "Page", "Sphere", "Swing", "Tumble"};
    byName[size_t(std::find(sorted.begin(), sorted.end(), n) - sorted.begin())] = e;
  }
  for (TableIndexT i = 0; i < 7; ++i) {
    const STableCell cell(i / 6 + 1, i % 6 + 1);
    table->SetCellData(cell, &byName[i], sizeof byName[i]);
  }
  // Every effect on its second thumbnail.
  table->ShowNextEffectFrame();
  table->SelectCell(STableCell(1, 3));
  Repaint();
  std::vector<uint32_t> pixels = Grab(0, 0, 582, 180);
  uint64_t hash = ShotChecksum(pixels, 582, 180);
  // White cells with a grey line round each thumbnail, the names in Geneva's
  // stand-in (MS Sans Serif, bold); the cubes' edges where two faces meet
  // are the two faces' shares.
  EXPECT_EQ(hash, 13261815209120785203ull) << hash;
}

// ---- The info pane ----

class InfoPane : public EffectTable {
 protected:
  void SetUp() override {
    EffectTable::SetUp();
    TRegistrar<LGAStaticTextImp>::Register(LStaticText::kStandardLookID);
  }
  CEffectInfoPane* MakePane(bool withText) {
    Record r;
    // Over the table's third row, which stays empty in these tests.
    r.Pane(FourCC("Info"), 300, 24, true, true, SBooleanRect{}, 0, 184, 0, -1);
    r.View(300, 24, 0, 0, 1, 1, 0);
    LPane::sDefaultView = window;
    LDataStream stream(r.Bytes().data(), r.Size());
    auto* pane = new CEffectInfoPane(&stream);
    LPane::sDefaultView = nullptr;
    if (withText) {
      Str255 title;
      c2pstrcpy(title, "");
      text = new LStaticText(PaneInfo(pane, 4, 4, 290, 16, FourCC("efTx")), title, 130);
    }
    return pane;
  }
  std::string Shown() const {
    char buffer[300];
    int32_t size = 0;
    text->GetText(buffer, sizeof buffer, &size);
    return std::string(buffer, size_t(std::min<int32_t>(size, 300)));
  }
  LStaticText* text = nullptr;
};

TEST_F(InfoPane, EclcShowsTheDescriptionAndEuclASpace) {
  auto item = Category("Info", Numbered(2));
  CEffectInfoPane* pane = MakePane(true);
  pane->FinishCreate();
  MakeTable();
  table->AddListener(pane);
  table->ChangeEffectGroup(item.get());
  CCannedEffect* first = table->GetCellEffect(STableCell(1, 1));
  EXPECT_EQ(pane->GetEffect(), first);
  EXPECT_EQ(Shown(), "About " + Text(first->GetEffectName()) + ".");
  pane->ListenToMessage(FourCC("Eucl"), nullptr);
  EXPECT_EQ(Shown(), " ");
  // The frame is painted grey-blue under the text.
  Repaint();
  EXPECT_EQ(Pixel(1, 185), 0xD4D9E8u);
}

TEST_F(InfoPane, WithoutItsStaticTextFinishingThrowsNilP) {
  CEffectInfoPane* pane = MakePane(false);
  EXPECT_EQ(ThrownCode([&] { pane->FinishCreate(); }), int32_t(FourCC("nilP")));
}

}  // namespace
