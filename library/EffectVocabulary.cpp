/*
 * Translates the words of a description into the numbers of shapes, filters, parameters and
 * options. Tables pair words with numbers, and the Find functions search them in order for an
 * exact match. The scope decides which tables count: a shape track has its own, while a filter
 * slot has the entries under its filter id and, where HasChooser allows, the words of the pixel
 * chooser. For parameters, options and option values a plain number is tried before the tables, so
 * one without a word can still be reached. An unknown word gives false or an empty list, and the
 * message is left to the caller.
 */
#include "EffectVocabulary.h"

#include <cstdlib>
#include <cstring>

#include "BaseShape.h"

namespace EffectVocabulary {

namespace {

// One word for one number, searched by Lookup.
struct Word {
  const char* name;
  uint32_t value;
};

// One word for up to three parameters that are given the same value. Places not written are zero
// and so end the list; "scale" fills all three and has no 0, so a loop over the ids must also stop
// at the array's length.
struct Name {
  const char* name;
  uint32_t ids[3];  // 0 ends the list
};

// The message in ReadTrack (EffectScript.cpp) spells these five words out, so a new shape has to
// be added there too.
const Word kShapes[] = {
    {"flat", BaseShape::kFlatShape},          {"cube", BaseShape::kCubeShape},
    {"sphere", BaseShape::kSphereShape},      {"cylinder", BaseShape::kCylinderShape},
    {"page-turn", BaseShape::kPageTurnShape},
};

// The slots the table of makers builds (no plug-in slots).
const Word kFilters[] = {
    {"edge-bevel", 1},         {"basic-blur", 2},          {"ripple", 4},
    {"wave", 5},               {"bulge", 6},               {"color-correction", 8},
    {"invert", 9},             {"bright-contrast", 10},    {"color-balance", 11},
    {"tint", 12},              {"tritone", 13},            {"levels", 14},
    {"hue-saturation", 15},    {"shift-channels", 16},     {"make-alpha", 18},
    {"chroma-key", 19},        {"rgb-difference-key", 20}, {"luma-key", 21},
    {"luma-darker-key", 22},   {"premultiplied-alpha", 23}, {"clean-up-alpha", 24},
    {"multitone", 27},         {"linear-color-key", 28},   {"linear-luma-key", 29},
    {"two-way-key", 30},       {"luma-noise", 31},         {"rgb-noise", 32},
    {"spray-paint", 33},       {"alpha-noise", 34},        {"posterize", 35},
    {"particles", 36},         {"scatter", 37},            {"gaussian-blur", 38},
    {"directional-blur", 39},  {"unsharp-mask", 40},       {"basic-particles", 41},
};

// A shape track: placement, opacity, border and shadow, crop, soft edges,
// the edge mask, camera, light and the shapes' own settings.
const Name kTrackNames[] = {
    {"opacity", {3}},
    {"scale", {1, 2, 19}},
    {"scale-x", {1}},
    {"scale-y", {2}},
    {"depth", {19}},
    // A move carries the pivot with it, so the picture turns about its own
    // middle wherever it stands.
    {"x", {4, 9}},
    {"y", {5, 10}},
    {"z", {20}},
    {"pivot-x", {9}},
    {"pivot-y", {10}},
    {"pivot-z", {18}},
    {"rotate-x", {7}},
    {"rotate-y", {8}},
    {"rotate-z", {6}},
    {"border", {11}},
    {"border-opacity", {12}},
    {"border-color", {13}},
    {"border-softness", {22}},
    {"shadow-opacity", {14}},
    {"shadow-distance", {15}},
    {"shadow-angle", {16}},
    {"shadow-color", {17}},
    {"shadow-softness", {23}},
    {"trails", {21}},
    {"crop-left", {24}},
    {"crop-top", {25}},
    {"crop-right", {26}},
    {"crop-bottom", {27}},
    {"soft-left", {28}},
    {"soft-top", {29}},
    {"soft-right", {30}},
    {"soft-bottom", {31}},
    {"cut-left", {32}},
    {"cut-top", {33}},
    {"cut-right", {34}},
    {"cut-bottom", {35}},
    {"feather-left", {36}},
    {"feather-top", {37}},
    {"feather-right", {38}},
    {"feather-bottom", {39}},
    {"camera-x", {40}},
    {"camera-y", {41}},
    {"camera-distance", {42}},
    {"page-highlight", {43}},
    {"page-shadow", {44}},
    {"back-opacity", {45}},
    {"curl", {46}},
    {"turn", {47}},
    {"turn-angle", {48}},
    {"light-x", {50}},
    {"light-y", {51}},
    {"light-z", {52}},
    {"ambient", {53}},
    {"diffuse", {54}},
    {"specular", {55}},
    {"light-color", {56}},
    {"shininess", {57}},
};

// The pixel chooser of a slot (which pixels it changes).
const Name kChooserNames[] = {
    {"select-low", {104}},  {"select-high", {105}}, {"select-soft", {106}},
    {"region-inner", {107}}, {"region-size", {108}}, {"region-soft", {109}},
    {"angle-from", {110}},  {"angle-to", {111}},    {"angle-soft", {112}},
    {"region-x", {113}},    {"region-y", {114}},    {"select-color", {115}},
    {"region-aspect", {144}},
};

// The light of the ripple and the wave.
const std::vector<Name> kLightNames = {
    {"light", {236}},        {"light-color", {237}}, {"light-size", {238}},
    {"light-contrast", {239}}, {"light-angle", {240}}, {"light-spread", {241}},
};

// The movement of both particle slots.
const std::vector<Name> kParticleNames = {
    {"seed", {190}},      {"count", {209}},     {"progress", {210}}, {"speed", {211}},
    {"variation", {212}}, {"direction", {213}}, {"x", {214}},        {"y", {215}},
    {"opacity", {221}},   {"grid", {233}},      {"spiral", {234}},   {"spiral-turn", {235}},
};

// The parameter words of one kind of slot. A word counts only under its own filter, so "angle" can
// be 69 for edge-bevel, 77 for the ripple and 90 for the bulge.
struct FilterNames {
  uint8_t filter;
  std::vector<Name> names;
  std::vector<Name> shared;  // the names the slot shares with others
};

// The entries copy kLightNames and kParticleNames at start-up, so those two must stay above this
// table: such objects are built in the order of their definitions within a source file. The order
// of the entries is free, as the search goes by filter id. A slot without an entry, such as
// chroma-key (19) or two-way-key (30), takes its parameters by number only.
const FilterNames kFilterNames[] = {
    {1, {{"width", {67}}, {"depth", {68}}, {"angle", {69}}}},
    {2, {{"amount", {70, 201}}, {"amount-x", {70}}, {"amount-y", {201}}, {"mix", {116}}}},
    {4,
     {{"amplitude", {71}},
      {"amplitude-2", {72}},
      {"wavelength", {73}},
      {"extent", {74}},
      {"speed", {75}},
      {"aspect", {76}},
      {"angle", {77}},
      {"phase", {78}},
      {"x", {79}},
      {"y", {80}},
      {"chaos", {141}},
      {"chaos-setting", {140}},
      {"distortion", {200}}},
     kLightNames},
    {5,
     {{"amplitude", {81}},
      {"amplitude-2", {82}},
      {"wavelength", {83}},
      {"direction", {84}},
      {"speed", {85}},
      {"phase", {86}},
      {"chaos", {141}},
      {"chaos-setting", {142}},
      {"distortion", {200}},
      {"from-x", {243}},
      {"from-y", {244}},
      {"to-x", {245}},
      {"to-y", {246}},
      {"decay", {247}}},
     kLightNames},
    {6,
     {{"height", {87}},
      {"height-2", {88}},
      {"radius", {89}},
      {"angle", {90}},
      {"aspect", {91}},
      {"x", {93}},
      {"y", {94}}}},
    {8,
     {{"mix", {116}},
      {"brightness", {117}},
      {"contrast", {118}},
      {"output-low", {130}},
      {"output-high", {131}},
      {"hue", {132}},
      {"saturation", {133}}}},
    {9, {{"mix", {116}}}},
    {10, {{"mix", {116}}, {"brightness", {117}}, {"contrast", {118}}}},
    {11, {{"mix", {116}}, {"red", {119}}, {"green", {120}}, {"blue", {121}}}},
    {12, {{"mix", {116}}, {"low-color", {122}}, {"high-color", {123}}, {"repeat", {124}}}},
    {13,
     {{"mix", {116}},
      {"low-color", {122}},
      {"middle-color", {125}},
      {"high-color", {123}},
      {"middle", {126}},
      {"repeat", {124}}}},
    {14,
     {{"mix", {116}},
      {"input-low", {127}},
      {"input-high", {128}},
      {"gamma", {129}},
      {"output-low", {130}},
      {"output-high", {131}}}},
    {15, {{"mix", {116}}, {"hue", {132}}, {"saturation", {133}}, {"lightness", {134}}}},
    {16, {{"mix", {116}}}},
    {18,
     {{"low", {135}}, {"high", {136}}, {"gamma", {137}}, {"output-low", {138}}, {"output-high", {139}}}},
    {21, {{"threshold", {58}}, {"color", {59}}}},
    {22, {{"color", {59}}}},
    {29, {{"color", {59}}, {"low", {177}}, {"high", {178}}, {"softness", {179}}, {"middle", {185}}}},
    {31, {{"density", {188}}, {"amount", {189}}, {"seed", {190}}}},
    {32, {{"density", {188}}, {"seed", {190}}, {"red", {191}}, {"green", {192}}, {"blue", {193}}}},
    {33,
     {{"density", {188}},
      {"seed", {190}},
      {"ink", {194}},
      {"opacity-low", {195}},
      {"opacity-high", {196}}}},
    {34, {{"density", {188}}, {"amount", {189}}, {"seed", {190}}, {"offset", {197}}}},
    {27,
     {{"mix", {116}},
      {"low-color", {122}},
      {"high-color", {123}},
      {"middle-color", {125}},
      {"middle", {126}},
      {"color-3", {170}},
      {"color-4", {171}}}},
    {35,
     {{"mix", {116}},
      {"seed", {190}},
      {"levels", {202, 203, 204}},
      {"red-levels", {202}},
      {"green-levels", {203}},
      {"blue-levels", {204}},
      {"scramble", {205}},
      {"red-shift", {206}},
      {"green-shift", {207}},
      {"blue-shift", {208}}}},
    {36,
     {{"gravity", {216}},
      {"gravity-angle", {217}},
      {"gravity-x", {218}},
      {"gravity-y", {219}},
      {"overlap", {220}},
      {"scale-1", {281}},
      {"scale-2", {282}}},
     kParticleNames},
    {37, {{"seed", {190}}, {"direction", {213}}, {"x", {214}}, {"y", {215}}, {"distance", {222}}}},
    {38,
     {{"mix", {116}},
      {"size", {223, 224}},
      {"size-x", {223}},
      {"size-y", {224}},
      {"spread", {227}},
      {"blend", {228}}}},
    {39,
     {{"mix", {116}},
      {"length", {225}},
      {"direction", {226}},
      {"spread", {227}},
      {"blend", {228}},
      {"echo", {229}}}},
    {40, {{"mix", {116}}, {"radius", {230}}, {"amount", {231}}, {"threshold", {232}}}},
    {41, {}, kParticleNames},
};

// Options of a shape.
const Word kTrackOptions[] = {
    {"edge-corners", 10003},
    {"edge-invert", 10004},
};

// The pixel chooser's mode and its words.
const Word kChooserModes[] = {
    {"all", 0},        {"luminance", 1},  {"red", 2},        {"green", 3},      {"blue", 4},
    {"alpha", 5},      {"saturation", 6}, {"hue", 7},        {"lightness", 8},  {"key-color", 9},
    {"ellipse", 10},   {"rectangle", 11}, {"border", 12},    {"wedge", 13},
};

// The option words of one kind of slot. FindOption stops at the first entry with the slot's id, so
// all the words of a slot belong in one entry.
struct FilterOptions {
  uint8_t filter;
  std::vector<Word> options;
};

// For slots with a pixel chooser the numbers here start at 10002 or later, since 10000 and 10001
// are their "chooser" and "reverse". The ripple, the wave and the bulge have no chooser and use
// those two numbers for options of their own.
const FilterOptions kFilterOptions[] = {
    {4, {{"waveform", 10000}, {"pin", 10001}, {"unit", 10004}, {"light-mode", 10006}}},
    {5, {{"waveform", 10000}, {"pin", 10001}, {"unit", 10004}, {"light-mode", 10006}}},
    {6, {{"pin", 10000}, {"quality", 10001}}},
    {9, {{"channels", 10002}}},
    {18, {{"channel", 10002}, {"left-out", 10003}}},
    {12, {{"output", 10002}, {"loop", 10003}, {"input", 10004}}},
    {13, {{"output", 10002}, {"loop", 10003}, {"input", 10004}}},
    {31, {{"clip", 10004}}},
    {32, {{"lock", 10003}, {"clip", 10004}}},
    {33, {{"apply", 10003}}},
    {34, {{"mode", 10002}}},
    {36,
     {{"exponent", 10002},
      {"gravity-mode", 10003},
      {"keep-source", 10005},
      {"stacking", 10006},
      {"orientation", 10007},
      {"movement", 10010},
      {"apply", 10012}}},
    {37, {{"shift", 10002}, {"apply", 10003}}},
    {38, {{"channels", 10002}, {"smoothness", 10004}, {"apply", 10005}}},
    {39, {{"channels", 10002}, {"one-sided", 10003}, {"apply", 10005}}},
    {40, {{"channels", 10002}}},
    {41, {{"exponent", 10002}, {"keep-source", 10005}, {"orientation", 10007}, {"movement", 10010}}},
};

// The words of a slot's option values other than the chooser's mode.
struct OptionValues {
  // Filter and key must both match, because slots reuse the numbers: 10003 is "left-out" for
  // make-alpha but "loop" for tint.
  uint8_t filter;
  uint32_t key;
  std::vector<Word> values;
};

const OptionValues kOptionValues[] = {
    // The alpha of the pixels the make-alpha slot's chooser leaves out.
    {18, 10003, {{"clear", 0}, {"opaque", 1}, {"keep", 2}}},
};

// The slots that limit their work by a pixel chooser (option 10000 and the
// parameters 104 to 115 and 144); the others use option 10000 for their own.
bool HasChooser(uint8_t filter) {
  // FindParameter, FindOption and FindOptionValue all ask this list, so an entry here gives a slot
  // the chooser's parameters, options and modes at once. Particles (36) is listed and
  // basic-particles (41) is not, so "region-size" is known in the first and unknown in the second.
  static const uint8_t kChoosers[] = {2, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 27,
                                      31, 32, 33, 34, 35, 36, 37, 38, 39, 40};
  for (uint8_t f : kChoosers) {
    if (f == filter) return true;
  }
  return false;
}

// Compares whole words, letters' case included, and writes `value` only on a match.
bool Lookup(const Word* words, size_t n, const std::string& word, uint32_t& value) {
  for (size_t i = 0; i < n; ++i) {
    if (word == words[i].name) {
      value = words[i].value;
      return true;
    }
  }
  return false;
}

// A whole number of at most nine digits.
bool Whole(const std::string& s, uint32_t& out) {
  // Nine digits reach at most 999999999, which fits 32 bits; ten could pass 4294967295 and wrap
  // round. A sign is refused, while leading zeros are accepted: "007" gives 7.
  if (s.empty() || s.size() > 9) return false;
  uint32_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + uint32_t(c - '0');
  }
  out = v;
  return true;
}

std::vector<uint32_t> Ids(const Name& n) {
  std::vector<uint32_t> ids;
  // Stops at the first 0 or after the third number: a track's "x" gives 4 and 9, its "scale" gives
  // 1, 2 and 19.
  for (uint32_t id : n.ids) {
    if (id == 0) break;
    ids.push_back(id);
  }
  return ids;
}

}  // namespace

// The table's 32-bit value is narrowed only after a match. On a miss `shape` keeps what it had,
// which for ReadTrack is the default of Track.
bool FindShape(const std::string& word, uint8_t& shape) {
  uint32_t v = 0;
  if (!Lookup(kShapes, sizeof kShapes / sizeof kShapes[0], word, v)) return false;
  shape = uint8_t(v);
  return true;
}

// Takes words only: unlike a parameter or an option, a filter cannot be written as a number.
bool FindFilter(const std::string& word, uint8_t& filter) {
  uint32_t v = 0;
  if (!Lookup(kFilters, sizeof kFilters / sizeof kFilters[0], word, v)) return false;
  filter = uint8_t(v);
  return true;
}

std::vector<uint32_t> FindParameter(const Scope& scope, const std::string& word) {
  uint32_t id = 0;
  // Only digits may follow the "p", so "p71" gives 71 while "phase" goes on to the tables. The
  // number is accepted in any scope, without asking whether the slot has that parameter;
  // ParseValue later refuses an id that the parameter table lacks. 0 is left out because it marks
  // the end of a list of ids.
  if (word.size() > 1 && word[0] == 'p' && Whole(word.substr(1), id) && id >= 1) return {id};
  if (scope.shape) {
    for (const Name& n : kTrackNames) {
      if (word == n.name) return Ids(n);
    }
    return {};
  }
  for (const FilterNames& f : kFilterNames) {
    if (f.filter != scope.filter) continue;
    // The slot's own names are searched before the shared ones, and the chooser's come last, so
    // the slot's own name wins if a word is ever in two lists.
    for (const std::vector<Name>* names : {&f.names, &f.shared}) {
      for (const Name& n : *names) {
        if (word == n.name) return Ids(n);
      }
    }
  }
  // Without a chooser the search ends here, and ReadKey turns the empty list into a message.
  if (!HasChooser(scope.filter)) return {};
  for (const Name& n : kChooserNames) {
    if (word == n.name) return Ids(n);
  }
  return {};
}

bool FindOption(const Scope& scope, const std::string& word, uint32_t& key) {
  // A number settles the matter without the tables: "10006" is accepted in any scope and "7" is
  // refused. `key` is written in both cases, so it counts only when the answer is true.
  if (Whole(word, key)) return key >= 10000;
  if (scope.shape) return Lookup(kTrackOptions, sizeof kTrackOptions / sizeof kTrackOptions[0], word, key);
  // The chooser's two options have the same numbers in each slot that has one, so they are
  // answered here and not repeated in kFilterOptions.
  if (HasChooser(scope.filter) && word == "chooser") {
    key = 10000;
    return true;
  }
  if (HasChooser(scope.filter) && word == "reverse") {
    key = 10001;
    return true;
  }
  for (const FilterOptions& f : kFilterOptions) {
    if (f.filter == scope.filter) return Lookup(f.options.data(), f.options.size(), word, key);
  }
  return false;
}

bool FindOptionValue(const Scope& scope, uint32_t key, const std::string& word, uint32_t& value) {
  // A whole number is passed on as it stands, with no check that the option knows such a value.
  if (Whole(word, value)) return true;
  // The key alone does not tell enough. On tint 10000 is the chooser, so "ellipse" gives 10; on
  // the ripple 10000 is the waveform, and the mode words must stay unknown there.
  if (!scope.shape && key == 10000 && HasChooser(scope.filter) &&
      Lookup(kChooserModes, sizeof kChooserModes / sizeof kChooserModes[0], word, value))
    return true;
  if (!scope.shape) {
    for (const OptionValues& o : kOptionValues) {
      // On make-alpha, "option left-out keep" arrives with key 10003 and gives 2. A word that is
      // not found here can still be "on" or "off" below.
      if (o.filter == scope.filter && o.key == key && Lookup(o.values.data(), o.values.size(), word, value))
        return true;
    }
  }
  // These two are tried last and fit any option in any scope: "option reverse on" gives 1.
  if (word == "on") {
    value = 1;
    return true;
  }
  if (word == "off") {
    value = 0;
    return true;
  }
  return false;
}

}  // namespace EffectVocabulary
