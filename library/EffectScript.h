// The readable form of the prepared effects that ship: each effect of the
// library is written as a short description of its tracks (the shapes, the
// pictures on their faces, their filter slots and keyframes), which the
// library tool reads and builds with the engine (EffectBuilder.h).
//
// A description file holds one category and its effects. Lines are words
// separated by blanks; a word in double quotes may hold blanks; "#" starts a
// comment that runs to the end of the line, except where a hex digit follows
// it: "#F2EDE2" is a colour. Indentation nests: a line
// belongs to the nearest line above it that is indented less.
//
//   category "Ripples"
//   effect "Rain on Glass"
//     description "The first picture runs off in rings of rain."
//     duration 30
//     thumbnails 8
//     track flat            the top track first
//       face 1 A            face pictures: A, B or a colour #RRGGBB
//       key 0 opacity 100   key FRAME [KIND] NAME VALUE ...
//       key 29 opacity 0
//       filter ripple       a filter slot on the track's image
//         option 10006 8
//         key 1 amplitude 0
//         key 15 smooth amplitude 0.04
//     track flat
//       face 1 B
//   filter gaussian-blur    a filter track of the effect (on the frame)
//
// Keyframes are written at frames of the effect's duration (0 to the
// duration, "end" for the duration); a track lasts from its first keyframe to
// its last one (a track without keyframes, the whole effect). KIND is how
// the values of the key move towards the next key: linear (the default),
// hold, ease-in, ease-out or smooth. Parameters and options are named by the
// words of the vocabulary (EffectVocabulary.h) or by number ("p71",
// "option 10006").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace EffectScript {

// What a face shows.
struct Picture {
  enum Kind : uint8_t { kSource = 0, kColor = 1 };
  Kind kind = kSource;
  uint16_t source = 0;    // 0 the first picture (A), 1 the second (B)
  uint32_t color = 0;     // 0xAARRGGBB, for kColor
  bool keepAlpha = false; // the face is shaped by the picture's alpha
};

struct Face {
  int16_t number = 1;  // from 1
  Picture picture;
};

struct Value {
  uint32_t id = 0;    // the parameter
  uint32_t bits = 0;  // a float's bits, or a colour's 0xAARRGGBB
};

struct Key {
  double frame = 0;    // of the effect's duration
  uint16_t kind = 5;   // the interpolation kind of its values
  std::vector<Value> values;
  int line = 0;
};

struct Option {
  uint32_t key = 0;
  uint32_t value = 0;
};

struct Slot {
  uint8_t filter = 0;  // the filter id
  std::vector<Option> options;
  std::vector<Key> keys;
  int line = 0;
};

struct Track {
  enum Kind : uint8_t { kShape = 0, kFilter = 1 };
  Kind kind = kShape;
  uint8_t shape = 0;       // the shape type of a shape track
  bool faceEach = false;   // each face shows a channel of its own
  std::vector<Face> faces; // the faces named; face 1 shows A when none is
  Slot slot;               // a filter track's slot; a shape track's options and keys
  std::vector<Slot> filters;  // the slots on a shape track's own image
  int line = 0;
};

struct Effect {
  std::string file;  // the description file, for messages
  std::string category;
  std::string name;
  std::string description;
  int32_t duration = 30;
  int32_t thumbnails = 8;
  std::vector<Track> tracks;  // the top track first
  int line = 0;
};

// The longest names and description a prepared-effect file and the browser
// hold.
constexpr size_t kMaxName = 31;
constexpr size_t kMaxDescription = 255;
constexpr int32_t kMaxDuration = 3000;
constexpr int32_t kMaxThumbnails = 30;
constexpr size_t kMaxTracks = 16;
constexpr size_t kMaxSlots = 8;
constexpr size_t kMaxKeys = 64;
constexpr size_t kMaxOptions = 64;

// Reads the effects of one description file's text and appends them to
// `effects`. Answers false, with a message for each fault ("FILE:LINE:
// what"), when the text is not a correct description; the effects read are
// then not to be used.
bool Read(const std::string& text, const std::string& file, std::vector<Effect>& effects,
          std::vector<std::string>& errors);

// Whether every effect has a file of its own: no two share a name in one
// category, letters' case aside in both (Windows' file and folder names are
// one whatever the case). False, with a message for each effect that would
// take another's file ("FILE:LINE: ..."), when two do.
bool EachHasItsFile(const std::vector<Effect>& effects, std::vector<std::string>& errors);

}  // namespace EffectScript
