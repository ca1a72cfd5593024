// The readable descriptions of prepared effects: what a description says
// becomes the effect's tracks, faces, slots, options and keys; a faulty
// description is refused with the line that is wrong; no text, however cut
// or damaged, makes the reader fail other than with its messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "BaseShape.h"
#include "EffectScript.h"
#include "PreparedEffects.h"
#include "SeededNumbers.h"

namespace {

using EffectScript::Effect;

// A key's value is kept as 32 raw bits, since colours and numbers share the field. Copying the
// bytes reads them as a float without breaking the aliasing rules a pointer cast would.
float AsFloat(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// Reads under a fixed file name, so each expected message can start with "test.effects:" and the
// line. The reader adds to both vectors and does not empty them, so a test that reuses them has to
// clear them itself.
bool Read(const std::string& text, std::vector<Effect>& effects, std::vector<std::string>& errors) {
  return EffectScript::Read(text, "test.effects", effects, errors);
}

// Covers the grammar in one text: comments, blank lines, quoted and bare words, and parameters and
// options given by word and by number. The second effect gives only what it must, to show the
// defaults.
const char kWhole[] =
    "# A category of two effects.\n"
    "category \"Test Moves\"\n"
    "\n"
    "effect \"Slide Over\"  # the name is the file's\n"
    "  description \"The second picture\" slides \"over the first.\"\n"
    "  duration 40\n"
    "  thumbnails 5\n"
    "  filter gaussian-blur\n"
    "    key 1 size 0\n"
    "    key 20 size 40\n"
    "  track cube\n"
    "    faces each\n"
    "    face 1 A\n"
    "    face 2 #102030\n"
    "    face 3 B alpha\n"
    "    option 10003 2\n"
    "    key 0 x 0.5\n"
    "    key 10 smooth x 0.25 border-color #80FF0000\n"
    "    key end hold opacity 50\n"
    "    filter ripple\n"
    "      option light-mode 3\n"
    "      key 2 amplitude 0.1 p140 20\n"
    "    filter alpha-noise\n"
    "      option chooser ellipse\n"
    "      option reverse on\n"
    "      key 3 region-size 0.5\n"
    "\n"
    "effect \"Second\"\n"
    "  description \"Only a picture.\"\n"
    "  track flat\n";

TEST(EffectScript, ADescriptionBecomesItsTracksFacesSlotsOptionsAndKeys) {
  std::vector<Effect> effects;
  std::vector<std::string> errors;
  ASSERT_TRUE(Read(kWhole, effects, errors)) << (errors.empty() ? "" : errors.front());
  ASSERT_EQ(effects.size(), 2u);
  const Effect& e = effects[0];
  EXPECT_EQ(e.category, "Test Moves");
  EXPECT_EQ(e.name, "Slide Over");
  // The quoted parts and the bare word between them are joined with single spaces and lose their
  // quotes.
  EXPECT_EQ(e.description, "The second picture slides over the first.");
  EXPECT_EQ(e.duration, 40);
  EXPECT_EQ(e.thumbnails, 5);
  EXPECT_EQ(e.line, 4);
  ASSERT_EQ(e.tracks.size(), 2u);

  // The top track: a filter track of the effect.
  const EffectScript::Track& blur = e.tracks[0];
  // A filter written directly under the effect becomes a track of its own, in the order written,
  // and keeps its filter, options and keys in the track's slot.
  EXPECT_EQ(blur.kind, EffectScript::Track::kFilter);
  EXPECT_EQ(blur.slot.filter, 38);
  ASSERT_EQ(blur.slot.keys.size(), 2u);
  // The reader keeps plain frame numbers; they become fractions of the duration only when the
  // effect is built.
  EXPECT_EQ(blur.slot.keys[1].frame, 20.0);
  // "size" sets the horizontal and the vertical size.
  ASSERT_EQ(blur.slot.keys[1].values.size(), 2u);
  EXPECT_EQ(blur.slot.keys[1].values[0].id, 223u);
  EXPECT_EQ(blur.slot.keys[1].values[1].id, 224u);
  EXPECT_EQ(AsFloat(blur.slot.keys[1].values[1].bits), 40.0f);

  const EffectScript::Track& cube = e.tracks[1];
  EXPECT_EQ(cube.kind, EffectScript::Track::kShape);
  EXPECT_EQ(cube.shape, BaseShape::kCubeShape);
  EXPECT_TRUE(cube.faceEach);
  // Only the named faces are listed, each with its own number. Faces left out are filled in by the
  // builder, not here.
  ASSERT_EQ(cube.faces.size(), 3u);
  EXPECT_EQ(cube.faces[0].picture.kind, EffectScript::Picture::kSource);
  EXPECT_EQ(cube.faces[0].picture.source, 0);
  EXPECT_EQ(cube.faces[1].picture.kind, EffectScript::Picture::kColor);
  // Six digits mean an opaque colour, so FF is put in front; the eight digits of #80FF0000 further
  // down carry their own alpha and are kept as they are.
  EXPECT_EQ(cube.faces[1].picture.color, 0xFF102030u);
  EXPECT_EQ(cube.faces[2].picture.source, 1);
  EXPECT_TRUE(cube.faces[2].picture.keepAlpha);
  ASSERT_EQ(cube.slot.options.size(), 1u);
  // An option given by number keeps that number as its key.
  EXPECT_EQ(cube.slot.options[0].key, 10003u);
  EXPECT_EQ(cube.slot.options[0].value, 2u);
  ASSERT_EQ(cube.slot.keys.size(), 3u);
  // "x" moves the pivot with the picture.
  ASSERT_EQ(cube.slot.keys[0].values.size(), 2u);
  EXPECT_EQ(cube.slot.keys[0].values[0].id, 4u);
  EXPECT_EQ(cube.slot.keys[0].values[1].id, 9u);
  // The interpolation is kept as a number: 5 for a key without a word for it, 8 for "smooth" and 4
  // for "hold".
  EXPECT_EQ(cube.slot.keys[0].kind, 5);
  EXPECT_EQ(cube.slot.keys[1].kind, 8);
  ASSERT_EQ(cube.slot.keys[1].values.size(), 3u);
  // The border colour is the third value, not the second, because "x" before it already took two
  // places.
  EXPECT_EQ(cube.slot.keys[1].values[2].id, 13u);
  EXPECT_EQ(cube.slot.keys[1].values[2].bits, 0x80FF0000u);
  // "end" is the duration.
  EXPECT_EQ(cube.slot.keys[2].frame, 40.0);
  EXPECT_EQ(cube.slot.keys[2].kind, 4);
  EXPECT_EQ(AsFloat(cube.slot.keys[2].values[0].bits), 50.0f);

  ASSERT_EQ(cube.filters.size(), 2u);
  EXPECT_EQ(cube.filters[0].filter, 4);
  ASSERT_EQ(cube.filters[0].options.size(), 1u);
  // "light-mode" is a word for option 10006 of a ripple.
  EXPECT_EQ(cube.filters[0].options[0].key, 10006u);
  EXPECT_EQ(cube.filters[0].options[0].value, 3u);
  ASSERT_EQ(cube.filters[0].keys[0].values.size(), 2u);
  // "p140" names a parameter by its number, here beside one given by word in the same key.
  EXPECT_EQ(cube.filters[0].keys[0].values[1].id, 140u);
  EXPECT_EQ(cube.filters[1].filter, 34);
  ASSERT_EQ(cube.filters[1].options.size(), 2u);
  EXPECT_EQ(cube.filters[1].options[0].key, 10000u);
  // Option values can be words as well: "ellipse" is stored as 10 and "on" as 1.
  EXPECT_EQ(cube.filters[1].options[0].value, 10u);
  EXPECT_EQ(cube.filters[1].options[1].key, 10001u);
  EXPECT_EQ(cube.filters[1].options[1].value, 1u);
  EXPECT_EQ(cube.filters[1].keys[0].values[0].id, 108u);

  // The defaults of an effect that names none.
  EXPECT_EQ(effects[1].duration, 30);
  EXPECT_EQ(effects[1].thumbnails, 8);
  ASSERT_EQ(effects[1].tracks.size(), 1u);
  // Missing faces and keys stay empty in what the reader returns. The builder then chooses what to
  // show: a flat track without keys gets two keyframes, at the start and at the end.
  EXPECT_TRUE(effects[1].tracks[0].faces.empty());
  EXPECT_TRUE(effects[1].tracks[0].slot.keys.empty());
}

// Three make-alpha slots on one track, so that each word "left-out" takes is read once: "keep" is
// 2, "opaque" 1 and "clear" 0. It also shows that a track may hold the same filter more than once.
TEST(EffectScript, TheMakeAlphaSlotsOptionsHaveWordsOfTheirOwn) {
  std::vector<Effect> effects;
  std::vector<std::string> errors;
  ASSERT_TRUE(Read("category \"Mattes\"\n"
                   "effect \"Opening\"\n"
                   "  description \"An opening.\"\n"
                   "  track flat\n"
                   "    filter make-alpha\n"
                   "      option chooser rectangle\n"
                   "      option left-out keep\n"
                   "      option channel 3\n"
                   "      key 1 output-high 0 region-aspect 20.83\n"
                   "    filter make-alpha\n"
                   "      option left-out opaque\n"
                   "    filter make-alpha\n"
                   "      option left-out clear\n",
                   effects, errors))
      << (errors.empty() ? "" : errors.front());
  ASSERT_EQ(effects.size(), 1u);
  const std::vector<EffectScript::Slot>& slots = effects[0].tracks[0].filters;
  ASSERT_EQ(slots.size(), 3u);
  EXPECT_EQ(slots[0].filter, 18);
  ASSERT_EQ(slots[0].options.size(), 3u);
  EXPECT_EQ(slots[0].options[0].key, 10000u);
  // "rectangle" is 11, next to the 10 that "ellipse" gives.
  EXPECT_EQ(slots[0].options[0].value, 11u);
  EXPECT_EQ(slots[0].options[1].key, 10003u);
  EXPECT_EQ(slots[0].options[1].value, 2u);
  EXPECT_EQ(slots[0].options[2].key, 10002u);
  // "channel" takes a plain number, which is stored as written.
  EXPECT_EQ(slots[0].options[2].value, 3u);
  // Two words give two values here: unlike "size" or "x", neither of them sets a second parameter.
  ASSERT_EQ(slots[0].keys[0].values.size(), 2u);
  EXPECT_EQ(slots[0].keys[0].values[0].id, 139u);
  EXPECT_EQ(slots[0].keys[0].values[1].id, 144u);
  EXPECT_EQ(AsFloat(slots[0].keys[0].values[1].bits), 20.83f);
  ASSERT_EQ(slots[1].options.size(), 1u);
  EXPECT_EQ(slots[1].options[0].value, 1u);
  ASSERT_EQ(slots[2].options.size(), 1u);
  EXPECT_EQ(slots[2].options[0].value, 0u);
}

struct Fault {
  const char* text;
  int line;          // the line the message names
  const char* says;  // part of the message
};

// Each text, after the head, is refused with a message at its line that says
// what the fault says.
template <size_t N>
void ExpectRefused(const std::string& head, const Fault (&faults)[N]) {
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.text);
    // Fresh for each fault, since the reader adds to what it is given and an old message could
    // match a later fault.
    std::vector<Effect> effects;
    std::vector<std::string> errors;
    EXPECT_FALSE(Read(head + f.text, effects, errors));
    // Leaves this function at the first text refused without a message; the faults after it are
    // then not tried.
    ASSERT_FALSE(errors.empty());
    const std::string where = "test.effects:" + std::to_string(f.line) + ": ";
    bool found = false;
    // Any message will do, as one fault may bring others with it. It must start with the file and
    // line and hold the expected words somewhere after them.
    for (const std::string& e : errors) found = found || (e.rfind(where, 0) == 0 && e.find(f.says) != std::string::npos);
    EXPECT_TRUE(found) << errors.front();
  }
}

TEST(EffectScript, AFaultyDescriptionIsRefusedWithTheLineThatIsWrong) {
  const std::string head = "category \"C\"\neffect \"E\"\n  description \"D\"\n";
  // What a word means depends on where it stands: "amplitude" is known to a ripple but not to a
  // flat track. A word and its number are one option, so "option 10001" and "option pin" in one
  // slot count as set twice. The effects without a duration have 30 frames, which makes key 31 too
  // late and key 30 the same as "key end".
  const Fault faults[] = {
      {"  track flat\n    key 0 opacity 101\n", 5, "runs from 0 to 100"},
      {"  track flat\n    key 0 opacity\n", 5, "pairs"},
      {"  track flat\n    key 0 wobble 1\n", 5, "not a parameter here"},
      {"  track flat\n    key 0 amplitude 0.1\n", 5, "not a parameter here"},
      {"  track flat\n    key 0 opacity 1e2\n", 5, "not a number"},
      {"  track flat\n    key 0 opacity nan\n", 5, "not a number"},
      {"  track flat\n    key 0 border-color 12\n", 5, "is a colour"},
      {"  track flat\n    key 0 border-color #12345\n", 5, "is a colour"},
      {"  track flat\n    key 5\n    key 3\n", 6, "order of their frames"},
      {"  track flat\n    key 5\n    key 5\n", 6, "two keys at one frame"},
      {"  track flat\n    key end\n    key 5\n", 6, "after the key at the end"},
      {"  track flat\n    key 31\n", 5, "after the effect's end"},
      {"  track flat\n    key -1\n", 5, "a number from 0"},
      {"  track flat\n    key 0 opacity 1 opacity 2\n", 5, "sets already"},
      {"  track blob\n", 4, "not a shape"},
      {"  track flat\n    face 7 A\n", 5, "numbered 1 to 6"},
      {"  track flat\n    face 1 C\n", 5, "A, B or a colour"},
      {"  track flat\n    face 1 A\n    face 1 B\n", 6, "named twice"},
      {"  track flat\n    face 1 A glow\n", 5, "only \"alpha\""},
      {"  track flat\n    faces some\n", 5, "\"each\""},
      {"  track flat\n    option 9999 1\n", 5, "not an option here"},
      {"  track flat\n    filter ripple\n      option chooser ellipse\n", 6, "not an option here"},
      {"  track flat\n    filter alpha-noise\n      option chooser round\n", 6, "not a value"},
      {"  track flat\n    filter make-alpha\n      option left-out sideways\n", 6, "not a value"},
      {"  track flat\n    filter alpha-noise\n      option left-out keep\n", 6, "not an option here"},
      {"  track flat\n    filter bloom\n", 5, "not a filter slot"},
      {"  track flat\n    filter ripple\n      option 10001 1\n      option pin 2\n", 7, "set twice"},
      {"  track flat\n    filter ripple\n      face 1 A\n", 6, "not part of a filter slot"},
      {"  duration 1\n  track flat\n", 4, "2 to 3000"},
      {"  duration 3001\n  track flat\n", 4, "2 to 3000"},
      {"  thumbnails 0\n  track flat\n", 4, "1 to 30"},
      {"  duration 30 40\n  track flat\n", 4, "takes 1 word"},
      {"  tracks flat\n", 4, "not part of an effect"},
      {"  track flat\n      key 0\n    key 1\n", 6, "does not match"},
      {"\ttrack flat\n", 4, "tabs"},
      {"  track flat\n    key 0 \"opacity 1\n", 5, "not closed"},
      {"  track flat\n    key 0 opacity 1\xe9\n", 5, "printable ASCII"},
      {"", 2, "at least one track"},
      // A line under one that takes none is no part of the description.
      {"  track flat\n    key 0 opacity 100\n      opacity 50\n", 6, "\"key\" has no lines under it"},
      {"  track flat\n    face 1 A\n      face 2 B\n", 6, "\"face\" has no lines under it"},
      {"  track cube\n    faces each\n      face 2 B\n", 6, "\"faces\" has no lines under it"},
      {"  track flat\n    option 10003 1\n      key 0\n", 6, "\"option\" has no lines under it"},
      {"  track flat\n    filter ripple\n      key 0 amplitude 0\n        key 5 amplitude 1\n", 7,
       "\"key\" has no lines under it"},
      {"  track flat\n    filter ripple\n      option pin 1\n        key 0\n", 7, "\"option\" has no lines under it"},
      {"  duration 30\n    key 3\n  track flat\n", 5, "\"duration\" has no lines under it"},
      {"  thumbnails 4\n    track flat\n  track flat\n", 5, "\"thumbnails\" has no lines under it"},
      // "end" is the duration, wherever the duration is written.
      {"  track flat\n    key 30\n    key end\n", 6, "two keys at one frame"},
      {"  track flat\n    filter ripple\n      key 12\n      key end\n  duration 12\n", 7, "two keys at one frame"},
      {"  filter gaussian-blur\n    key 20 size 3\n    key end size 0\n  duration 20\n", 6, "two keys at one frame"},
  };
  ExpectRefused(head, faults);
}

TEST(EffectScript, NamesDescriptionsAndTheFileItselfAreChecked) {
  // These texts bring their own first line, so they are read with an empty head and their line
  // numbers count from 1.
  const Fault faults[] = {
      {"effect \"E\"\n  description \"D\"\n  track flat\n", 1, "after its file's \"category\""},
      {"category \"C\"\ncategory \"D\"\n", 2, "one category"},
      {"category \"A:B\"\n", 1, "folder's name"},
      {"category \"C\"\neffect \"Slash/Name\"\n  description \"D\"\n  track flat\n", 2, "file's name"},
      {"category \"C\"\neffect \"A name far longer than a file may have\"\n  description \"D\"\n  track flat\n", 2,
       "file's name"},
      {"category \"C\"\neffect \"E\"\n  track flat\n", 2, "has a description"},
      {"category \"C\"\n  effect \"E\"\n", 2, "no lines under it"},
      {"  effect \"E\"\n", 1, "belongs to nothing"},
      {"category \"C\"\nshape \"E\"\n", 2, "not \"category\" or \"effect\""},
      // Windows' device names are no file's names, with an extension too.
      {"category \"C\"\neffect \"NUL\"\n  description \"D\"\n  track flat\n", 2, "file's name"},
      {"category \"C\"\neffect \"com1.old\"\n  description \"D\"\n  track flat\n", 2, "file's name"},
      {"category \"Lpt9\"\n", 1, "folder's name"},
      {"category \"aux \"\n", 1, "folder's name"},
  };
  ExpectRefused("", faults);
  std::vector<Effect> effects;
  std::vector<std::string> errors;
  EXPECT_FALSE(Read("# nothing but a comment\n", effects, errors));
  // A text of comments alone is refused too, with this one message: an empty result is not taken
  // for success.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("describes no effect"), std::string::npos);
  // A track or slot holds at most 64 options and 64 keys (no file can make
  // the reader compare every line with every other).
  auto many = [](const std::string& word, const std::string& value, int count) {
    std::string text = "category \"C\"\neffect \"E\"\n  description \"D\"\n  duration 3000\n  track flat\n"
                       "    filter ripple\n";
    // The number is joined straight to the word: "option 2000" becomes 20000, 20001 and so on up
    // to 200064, all different, so no option is refused as set twice. The keys become frames 0, 1,
    // 2 and so on, in rising order.
    for (int i = 0; i < count; ++i) text += "      " + word + std::to_string(i) + value + "\n";
    return text;
  };
  for (const char* text : {"option 2000", "key "}) {
    const std::string word = text;
    SCOPED_TRACE(word);
    const bool keys = word == "key ";
    const std::string value = keys ? " amplitude 0" : " 1";
    effects.clear();
    errors.clear();
    EXPECT_TRUE(Read(many(word, value, 64), effects, errors)) << (errors.empty() ? "" : errors.front());
    EXPECT_FALSE(Read(many(word, value, 65), effects, errors));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], std::string("test.effects:71: a track or slot has at most 64 ") +
                             (keys ? "keys" : "options"));
  }
  // Names near a device's are files' names.
  errors.clear();
  effects.clear();
  EXPECT_TRUE(Read("category \"Console\"\neffect \"COM10\"\n  description \"D\"\n  track flat\n"
                   "effect \"LPT\"\n  description \"D\"\n  track flat\neffect \"Nullify\"\n  description \"D\"\n"
                   "  track flat\n",
                   effects, errors))
      << (errors.empty() ? "" : errors.front());
  // COM10 has two digits after the letters, LPT has none, and Console and Nullify only begin like
  // a device's name, so the file is accepted with its three effects.
  EXPECT_EQ(effects.size(), 3u);
  // A word too many is one fault: the effect keeps its own duration and
  // the keys are not all "after the end".
  errors.clear();
  EXPECT_FALSE(Read("category \"C\"\neffect \"E\"\n  description \"D\"\n  duration 30 40\n  track flat\n"
                    "    key 5\n    key 20\n",
                    effects, errors));
  // One message alone: had the faulty line changed the duration, key 5 or key 20 could have been
  // refused as well.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "test.effects:4: \"duration\" takes 1 word");
  // One character more than the 255 a description may have.
  const std::string longDescription(256, 'x');
  errors.clear();
  EXPECT_FALSE(Read("category \"C\"\neffect \"E\"\n  description \"" + longDescription + "\"\n  track flat\n", effects,
                    errors));
}

// Two effects that would be one file, in one description or in two: the
// same name in the same category, whatever the case of either (the file
// system does not tell them apart).
TEST(EffectScript, TwoEffectsThatWouldBeOneFileAreRefused) {
  auto file = [](const char* category, const char* first, const char* second) {
    return std::string("category \"") + category + "\"\neffect \"" + first +
           "\"\n  description \"D\"\n  track flat\neffect \"" + second + "\"\n  description \"D\"\n  track flat\n";
  };
  std::vector<Effect> effects;
  std::vector<std::string> errors;
  ASSERT_TRUE(EffectScript::Read(file("Blurs", "Soft", "Hard"), "a.effects", effects, errors));
  // Adds to the same vector, which then holds four effects from two files. "Soft" is in both, but
  // in different categories, so each still has a file of its own.
  ASSERT_TRUE(EffectScript::Read(file("Wipes", "Soft", "Barn"), "b.effects", effects, errors));
  EXPECT_TRUE(EffectScript::EachHasItsFile(effects, errors));
  EXPECT_TRUE(errors.empty());
  const struct {
    const char* category;
    const char* name;
    const char* says;
  } cases[] = {
      {"Blurs", "Hard", "c.effects:2: \"Hard\" is in \"Blurs\" already"},
      {"blurs", "Hard", "c.effects:2: \"Hard\" is in \"Blurs\" already"},
      {"BLURS", "hARD", "c.effects:2: \"hARD\" is in \"Blurs\" already"},
      {"Wipes", "barn", "c.effects:2: \"barn\" is in \"Wipes\" already"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.category) + "/" + c.name);
    // Each case starts again from a copy of the four accepted effects, so an effect added by one
    // case cannot clash with the next.
    std::vector<Effect> more = effects;
    errors.clear();
    // Reading succeeds even when the name is taken: the reader does not compare effects with each
    // other. EachHasItsFile does that, once the effects of all files are together.
    ASSERT_TRUE(EffectScript::Read(file(c.category, c.name, "Unique"), "c.effects", more, errors));
    EXPECT_FALSE(EffectScript::EachHasItsFile(more, errors));
    // The message stands at the later effect and quotes its name as written there, but the
    // category as the earlier effect spells it: "hARD" is in "Blurs", not in "BLURS".
    EXPECT_EQ(errors, std::vector<std::string>{c.says});
  }
  // Within one description too.
  errors.clear();
  std::vector<Effect> one;
  ASSERT_TRUE(EffectScript::Read(file("Moves", "Push", "PUSH"), "d.effects", one, errors));
  EXPECT_FALSE(EffectScript::EachHasItsFile(one, errors));
  EXPECT_EQ(errors, std::vector<std::string>{"d.effects:5: \"PUSH\" is in \"Moves\" already"});
}

// A message quotes the word it refuses, cut to a readable length: a word of
// ten million characters (a line as long as the file) gives a message of a
// line, its first 40 characters and the word's length.
TEST(EffectScript, AQuotedWordIsCutToAReadableLength) {
  const std::string longWord(10000000, 'w');
  const std::string forty(40, 'w');
  // What a message should show for the long word: the first 40 characters, three dots inside the
  // quotes, and the full length after them.
  const std::string cut = "\"" + forty + "...\" (10000000 characters)";
  const struct {
    std::string text;
    std::string says;
  } cases[] = {
      {"category \"C\"\n" + longWord + "\n", "test.effects:2: " + cut + " is not \"category\" or \"effect\""},
      {"category \"C\"\n\"" + longWord + "\"\n", "test.effects:2: " + cut + " is not \"category\" or \"effect\""},
      {"category \"C\"\neffect \"E\"\n  description \"D\"\n  track " + longWord + "\n",
       "test.effects:4: " + cut + " is not a shape: flat, cube, sphere, cylinder or page-turn"},
      {"category \"C\"\neffect \"E\"\n  description \"D\"\n  track flat\n    key 0 opacity " + longWord + "\n",
       "test.effects:5: " + cut + " is not a number"},
      // A word of exactly 40 characters stands whole.
      {"category \"C\"\neffect \"E\"\n  description \"D\"\n  track flat\n    key 0 " + forty + " 1\n",
       "test.effects:5: \"" + forty + "\" is not a parameter here"},
  };
  for (const auto& c : cases) {
    std::vector<Effect> effects;
    std::vector<std::string> errors;
    EXPECT_FALSE(Read(c.text, effects, errors));
    ASSERT_FALSE(errors.empty());
    // The first message must match in full. The cases put the long word in a different place each
    // time, bare and in quotes, so that each message that quotes it is seen to cut it.
    EXPECT_EQ(errors.front(), c.says);
    size_t longest = 0;
    for (const std::string& e : errors) longest = std::max(longest, e.size());
    // Holds for every message of the text, not just the first, so none of them carries the whole
    // word.
    EXPECT_LT(longest, 200u);
  }
  // Two effects of long names that would be one file.
  std::vector<Effect> effects(2);
  for (Effect& e : effects) {
    e.file = "a.effects";
    e.line = 2;
    e.category = longWord;
    e.name = longWord;
  }
  std::vector<std::string> errors;
  EXPECT_FALSE(EffectScript::EachHasItsFile(effects, errors));
  EXPECT_EQ(errors, std::vector<std::string>{"a.effects:2: " + cut + " is in " + cut + " already"});
}

// The shipped descriptions, every one cut at every length and damaged at
// seeded places: the reader answers, with messages when it refuses, and an
// effect it accepts keeps within the limits the builder relies on.
TEST(EffectScript, CutAndDamagedDescriptionsAreReadOrRefusedNeverMore) {
  const std::vector<std::string> texts = PreparedEffects::StandardDescriptions();
  ASSERT_FALSE(texts.empty());
  // A damaged text may still be a valid one, so both answers are allowed: refused with at least
  // one message, or accepted with every effect inside the limits.
  auto check = [](const std::string& text) {
    std::vector<Effect> effects;
    std::vector<std::string> errors;
    const bool ok = Read(text, effects, errors);
    if (!ok) {
      EXPECT_FALSE(errors.empty());
      return;
    }
    // The builder's limits: 16 tracks, 8 slots a track, 64 options and 64
    // keys a slot, the keys at frames that rise strictly within the
    // duration, descriptions of 255 characters, names of 31.
    auto slotHolds = [](const EffectScript::Slot& s, int32_t duration) {
      EXPECT_LE(s.keys.size(), 64u);
      EXPECT_LE(s.options.size(), 64u);
      for (size_t n = 0; n < s.keys.size(); ++n) {
        EXPECT_GE(s.keys[n].frame, 0.0);
        EXPECT_LE(s.keys[n].frame, double(duration));
        // The first key has none before it to compare with, and n - 1 would wrap around at 0.
        // Equal frames fail as well as falling ones.
        if (n > 0) {
          EXPECT_LT(s.keys[n - 1].frame, s.keys[n].frame);
        }
      }
    };
    for (const Effect& e : effects) {
      EXPECT_FALSE(e.tracks.empty());
      EXPECT_LE(e.tracks.size(), 16u);
      EXPECT_LE(e.description.size(), 255u);
      EXPECT_LE(e.name.size(), 31u);
      EXPECT_GE(e.duration, 2);
      EXPECT_LE(e.duration, 3000);
      for (const EffectScript::Track& t : e.tracks) {
        // The track's own slot and the slots of its filters are held to the same limits.
        slotHolds(t.slot, e.duration);
        EXPECT_LE(t.filters.size(), 8u);
        for (const EffectScript::Slot& s : t.filters) slotHolds(s, e.duration);
      }
    }
  };
  size_t cuts = 0;
  for (const std::string& text : texts) {
    // Runs from the empty text, n = 0, up to the whole one, n = size, so a description of 100
    // characters gives 101 texts.
    for (size_t n = 0; n <= text.size(); ++n, ++cuts) check(text.substr(0, n));
  }
  // The fixed seed gives the same damage on every run, so a failure can be repeated.
  SeededLcg g{2024};
  const char kBytes[] = " \n\"#x09-.eAkBf\t\x01\xff";
  for (int i = 0; i < 3000; ++i) {
    std::string text = texts[g.Next() % texts.size()];
    // One to four changes to a text.
    const int changes = 1 + int(g.Next() % 4);
    // Stops when the erasures have left nothing: the position below is a remainder by the text's
    // size, which must not be 0.
    for (int c = 0; c < changes && !text.empty(); ++c) {
      const size_t at = g.Next() % text.size();
      switch (g.Next() % 3) {
        // The array's size less one leaves out the zero that ends the literal.
        case 0: text[at] = kBytes[g.Next() % (sizeof kBytes - 1)]; break;
        // Takes out 1 to 12 characters; near the end, erase stops at the end of the text.
        case 1: text.erase(at, 1 + g.Next() % 12); break;
        // Puts one byte in front of an existing character, so nothing is ever added after the last
        // one.
        default: text.insert(at, 1, kBytes[g.Next() % (sizeof kBytes - 1)]); break;
      }
    }
    check(text);
  }
  // Fails if the shipped descriptions shrink so far that cutting them tests little.
  EXPECT_GT(cuts, 10000u);
}

}  // namespace
