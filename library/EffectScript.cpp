/*
 * Turns the text of a description file into Effect records and gathers messages for the faults it
 * meets. SplitLines first cuts the text into numbered lines of words; Reader then walks those
 * lines by index and tells from the indentation which line lies under which. Words become numbers
 * through the Parse functions and the lookups of EffectVocabulary, and parameter values are held
 * against the ranges of ParamDescription. Both stages append to one error list and go on after a
 * fault, so one run can report several. Keys are checked for order as they are read, and against
 * the duration once the whole effect is known.
 */
#include "EffectScript.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "EffectVocabulary.h"
#include "ParamDescription.h"
#include "ParameterRecord.h"

namespace EffectScript {

namespace {

// A line that reaches Reader has at least one word, because SplitLines drops blank and comment
// lines; the code below reads words[0] without asking. The number still counts the dropped lines,
// so messages point at the right place.
struct Line {
  int number = 0;
  size_t indent = 0;
  std::vector<std::string> words;
};

// Splits the text into lines of words. False (with a message) for a quote
// left open, a tab in the indentation or a character outside printable
// ASCII.
bool SplitLines(const std::string& text, const std::string& file, std::vector<Line>& lines,
                std::vector<std::string>& errors) {
  bool ok = true;
  size_t at = 0;
  int number = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string raw = text.substr(at, end - at);
    // When the last line has no newline, `end` is the text's size, so this steps past it and the
    // loop ends.
    at = end + 1;
    ++number;
    // With CRLF line ends a carriage return is left here; it would land in a word and be refused
    // as unprintable.
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    Line line;
    line.number = number;
    size_t i = 0;
    while (i < raw.size() && raw[i] == ' ') ++i;
    line.indent = i;
    // A tab between words is a plain separator; only one that follows the leading blanks directly
    // is refused, as it has no fixed width to compare indentation by.
    if (i < raw.size() && raw[i] == '\t') {
      errors.push_back(file + ":" + std::to_string(number) + ": indent with blanks, not tabs");
      ok = false;
      continue;
    }
    bool bad = false;
    while (i < raw.size()) {
      const char c = raw[i];
      if (c == ' ' || c == '\t') {
        ++i;
        continue;
      }
      // "#" and a hex digit begins a colour; any other "#" a comment.
      if (c == '#' && !(i + 1 < raw.size() && std::isxdigit(static_cast<unsigned char>(raw[i + 1])))) break;
      std::string word;
      if (c == '"') {
        const size_t close = raw.find('"', i + 1);
        if (close == std::string::npos) {
          errors.push_back(file + ":" + std::to_string(number) + ": the quote is not closed");
          bad = true;
          break;
        }
        word = raw.substr(i + 1, close - i - 1);
        i = close + 1;
        // A quoted word is marked by a leading quote, kept out of the text.
        word.insert(word.begin(), '"');
      } else {
        // The first character is taken without a test, since a colour begins with the very "#"
        // that ends a word in the loop below: "A#FF0000" gives the two words "A" and "#FF0000".
        word += raw[i++];
        while (i < raw.size() && raw[i] != ' ' && raw[i] != '\t' && raw[i] != '#' && raw[i] != '"') word += raw[i++];
      }
      // Quoted text is checked here too, so a tab between quotes is refused. Comments are not
      // checked, because the loop has already stopped at their "#".
      for (char w : word) {
        if (static_cast<unsigned char>(w) < 0x20 || static_cast<unsigned char>(w) > 0x7E) bad = true;
      }
      if (bad) {
        errors.push_back(file + ":" + std::to_string(number) + ": only printable ASCII characters are allowed");
        break;
      }
      line.words.push_back(word);
    }
    if (bad) {
      ok = false;
      continue;
    }
    if (!line.words.empty()) lines.push_back(line);
  }
  return ok;
}

// The leading quote keeps a quoted word from passing for a keyword, a number or a colour: "track"
// in quotes does not equal the bare word track. Text has to go through Unquoted before it is
// stored as a name or description.
bool IsQuoted(const std::string& w) { return !w.empty() && w[0] == '"'; }
std::string Unquoted(const std::string& w) { return IsQuoted(w) ? w.substr(1) : w; }

// A word of the description as a message quotes it: in quotes, and cut to
// a readable length (a word is as long as its line, and a line as long as
// the file).
constexpr size_t kQuotedLength = 40;
std::string Quoted(const std::string& w) {
  const std::string text = Unquoted(w);
  if (text.size() <= kQuotedLength) return "\"" + text + "\"";
  return "\"" + text.substr(0, kQuotedLength) + "...\" (" + std::to_string(text.size()) + " characters)";
}

// A plain decimal number (sign, digits, one point); false for anything else,
// so that "1e9", "nan" and "0x10" are refused.
bool ParseNumber(const std::string& w, double& out) {
  if (w.empty() || IsQuoted(w) || w.size() > 24) return false;
  size_t i = 0;
  if (w[i] == '-' || w[i] == '+') ++i;
  // "5." and ".5" pass, while a lone "-" or "." fails for want of a digit.
  bool digits = false, point = false;
  for (; i < w.size(); ++i) {
    if (w[i] >= '0' && w[i] <= '9') {
      digits = true;
    } else if (w[i] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  if (!digits) return false;
  out = std::strtod(w.c_str(), nullptr);
  return std::isfinite(out);
}

// Goes by the value and not the spelling, so "30.0" gives 30, while "30.5" differs from its floor
// and is refused. The range is checked on the double, before the cast, so a number too large for
// the cast does not reach it.
bool ParseWhole(const std::string& w, int64_t lo, int64_t hi, int64_t& out) {
  double d = 0;
  if (!ParseNumber(w, d) || d != std::floor(d) || d < double(lo) || d > double(hi)) return false;
  out = int64_t(d);
  return true;
}

// "#RRGGBB" (opaque) or "#AARRGGBB".
bool ParseColor(const std::string& w, uint32_t& out) {
  if (w.size() != 7 && w.size() != 9) return false;
  if (w[0] != '#') return false;
  uint32_t v = 0;
  for (size_t i = 1; i < w.size(); ++i) {
    const char c = w[i];
    uint32_t d;
    if (c >= '0' && c <= '9') d = uint32_t(c - '0');
    else if (c >= 'a' && c <= 'f') d = uint32_t(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') d = uint32_t(c - 'A' + 10);
    else return false;
    // Each digit moves the earlier ones up by four bits, so eight digits fill the 32 bits exactly.
    // "#F2EDE2" gives 0x00F2EDE2 here and, having only six digits, becomes 0xFFF2EDE2 below.
    v = v << 4 | d;
  }
  out = w.size() == 7 ? 0xFF000000u | v : v;
  return true;
}

// False is not a fault in itself: ReadKey then takes the word for a parameter's name, and `kind`
// keeps its default.
bool ParseKind(const std::string& w, uint16_t& kind) {
  static const struct {
    const char* word;
    uint16_t kind;
  } kKinds[] = {{"linear", kInterpLinear}, {"hold", kInterpHold}, {"ease-in", kInterpEaseIn},
                {"ease-out", kInterpEaseOut}, {"smooth", kInterpCurve}};
  for (const auto& k : kKinds) {
    if (w == k.word) {
      kind = k.kind;
      return true;
    }
  }
  return false;
}

// The names Windows keeps for its devices, with or without an extension:
// "NUL.vkx" is the null device, not a file.
bool IsDeviceName(const std::string& s) {
  // "nul .txt" is cut to "nul ", then to "nul", and matches as "NUL"; "COM10" has five characters
  // and is no device here.
  std::string stem = s.substr(0, s.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) c = char(std::toupper(static_cast<unsigned char>(c)));
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) && stem[3] >= '1' &&
         stem[3] <= '9';
}

// A name that may be a file's name: no characters that Windows keeps out of
// file names, no leading or trailing blank or dot, no device's name.
bool IsFileName(const std::string& s) {
  if (s.empty() || s.size() > kMaxName) return false;
  if (s.front() == ' ' || s.back() == ' ' || s.back() == '.' || s.front() == '.') return false;
  return s.find_first_of("\\/:*?\"<>|") == std::string::npos && !IsDeviceName(s);
}

// Each reading method takes its line, or the index of it, fills the record it is handed and
// reports through Fail. The category is kept from one effect to the next, so a Reader serves a
// single file. The error list and the lines are held by reference and pointer, and both must
// outlive the reading.
class Reader {
 public:
  Reader(const std::string& file, std::vector<std::string>& errors) : mFile(file), mErrors(errors) {}

  bool Read(const std::vector<Line>& lines, std::vector<Effect>& effects) {
    mLines = &lines;
    size_t i = 0;
    while (i < lines.size()) {
      const Line& l = lines[i];
      if (l.indent != 0) {
        Fail(l, "this line belongs to nothing above it");
        ++i;
        continue;
      }
      const std::string& head = l.words[0];
      if (head == "category") {
        if (Count(l, 2)) {
          const std::string name = Unquoted(l.words[1]);
          // Only a good name sets mCategory, so effects that follow a refused category also report
          // that theirs is missing.
          if (!mCategory.empty()) Fail(l, "a file holds one category");
          else if (!IsFileName(name)) Fail(l, "a category is a folder's name of 1 to 31 characters");
          else mCategory = name;
        }
        if (SkipChildren(i) != i + 1) Fail(lines[i + 1], "a category has no lines under it");
        i = SkipChildren(i);
      } else if (head == "effect") {
        Effect e;
        i = ReadEffect(i, e);
        // An effect with faults is added as well; only the answer of Read tells whether the
        // effects can be used.
        effects.push_back(e);
      } else {
        Fail(l, Quoted(head) + " is not \"category\" or \"effect\"");
        i = SkipChildren(i);
      }
    }
    return mOk;
  }

 private:
  void Fail(const Line& l, const std::string& what) {
    mErrors.push_back(mFile + ":" + std::to_string(l.number) + ": " + what);
    mOk = false;
  }

  // `n` counts the line's first word too, so the message names one less: Count(l, 2) on a bare
  // "effect" says that it takes 1 word.
  bool Count(const Line& l, size_t n) {
    if (l.words.size() == n) return true;
    Fail(l, Quoted(l.words[0]) + " takes " + std::to_string(n - 1) + (n == 2 ? " word" : " words"));
    return false;
  }

  // The index after line i and the lines indented under it.
  size_t SkipChildren(size_t i) const {
    // A line at the same indentation ends the group. The answer is at least i + 1, so the loops
    // that step by it always move on.
    const size_t indent = (*mLines)[i].indent;
    size_t j = i + 1;
    while (j < mLines->size() && (*mLines)[j].indent > indent) ++j;
    return j;
  }

  // A line that holds its whole meaning: a line indented under it is a fault
  // (not quietly passed over).
  void Leaf(size_t i) {
    if (SkipChildren(i) != i + 1) Fail((*mLines)[i + 1], Quoted((*mLines)[i].words[0]) + " has no lines under it");
  }

  // The children of line i, all at the indentation of the first; a child
  // indented otherwise is a fault (its own children come with it).
  std::vector<size_t> Children(size_t i) {
    std::vector<size_t> out;
    const size_t end = SkipChildren(i);
    size_t j = i + 1;
    if (j >= end) return out;
    const size_t indent = (*mLines)[j].indent;
    while (j < end) {
      // Under a parent at 0, with lines at 4, 2 and 4, the line at 2 is the fault, and the step
      // below passes the second 4 as its child, so one slip gives one message.
      if ((*mLines)[j].indent != indent) Fail((*mLines)[j], "the indentation does not match the lines above");
      else out.push_back(j);
      j = SkipChildren(j);
    }
    return out;
  }

  // Answers the index of the first line after the effect. A fault does not end the reading: a
  // field that could not be read keeps its default, such as a duration of 30, and the other lines
  // are still checked.
  size_t ReadEffect(size_t i, Effect& e) {
    const Line& l = (*mLines)[i];
    e.file = mFile;
    e.line = l.number;
    e.category = mCategory;
    if (mCategory.empty()) Fail(l, "an effect comes after its file's \"category\"");
    if (Count(l, 2)) {
      e.name = Unquoted(l.words[1]);
      if (!IsFileName(e.name)) Fail(l, "an effect's name is a file's name of 1 to 31 characters");
    }
    bool described = false;
    for (size_t c : Children(i)) {
      const Line& cl = (*mLines)[c];
      const std::string& head = cl.words[0];
      int64_t n = 0;
      if (head != "track" && head != "filter") Leaf(c);
      if (head == "description") {
        if (cl.words.size() < 2) {
          Fail(cl, "\"description\" takes its text");
        } else {
          for (size_t w = 1; w < cl.words.size(); ++w) {
            // A second description line is joined to the first in the same way, so the length
            // check below applies to the sum.
            if (!e.description.empty()) e.description += ' ';
            e.description += Unquoted(cl.words[w]);
          }
          described = true;
        }
        if (e.description.size() > kMaxDescription) Fail(cl, "a description holds at most 255 characters");
      } else if (head == "duration") {
        if (!Count(cl, 2)) continue;
        if (!ParseWhole(cl.words[1], 2, kMaxDuration, n)) Fail(cl, "a duration is 2 to 3000 frames");
        else e.duration = int32_t(n);
      } else if (head == "thumbnails") {
        if (!Count(cl, 2)) continue;
        if (!ParseWhole(cl.words[1], 1, kMaxThumbnails, n)) Fail(cl, "thumbnails are 1 to 30");
        else e.thumbnails = int32_t(n);
      } else if (head == "track") {
        Track t;
        ReadTrack(c, t);
        e.tracks.push_back(t);
      } else if (head == "filter") {
        Track t;
        // A filter at the effect's own level is kept as a track that uses only `slot`; a filter
        // under a track goes into that track's `filters`.
        t.kind = Track::kFilter;
        t.line = cl.number;
        ReadSlot(c, t.slot);
        e.tracks.push_back(t);
      } else {
        Fail(cl, Quoted(head) + " is not part of an effect");
      }
    }
    if (!described) Fail(l, "an effect has a description");
    if (e.tracks.empty()) Fail(l, "an effect has at least one track");
    if (e.tracks.size() > kMaxTracks) Fail(l, "an effect has at most 16 tracks");
    // Keys written "end" stand at the duration once it is known; then the
    // keys are checked against it.
    for (Track& t : e.tracks) {
      CheckFrames(e, t.slot);
      for (Slot& s : t.filters) CheckFrames(e, s);
    }
    return SkipChildren(i);
  }

  void CheckFrames(const Effect& e, Slot& s) {
    for (size_t n = 0; n < s.keys.size(); ++n) {
      Key& k = s.keys[n];
      // The -1 that ReadKey stores for "end" has to be replaced before the comparisons. With a
      // duration of 30, "key 30" followed by "key end" passes ReadKey, and only here do both turn
      // out to be frame 30.
      if (k.frame < 0) k.frame = double(e.duration);
      const char* fault = nullptr;
      if (k.frame > double(e.duration)) fault = "the key lies after the effect's end";
      else if (n > 0 && s.keys[n - 1].frame >= k.frame) fault = "two keys at one frame";
      if (fault != nullptr) {
        mErrors.push_back(mFile + ":" + std::to_string(k.line) + ": " + fault);
        mOk = false;
      }
    }
  }

  void ReadTrack(size_t i, Track& t) {
    const Line& l = (*mLines)[i];
    t.line = l.number;
    t.slot.line = l.number;
    if (Count(l, 2) && !EffectVocabulary::FindShape(l.words[1], t.shape))
      Fail(l, Quoted(l.words[1]) + " is not a shape: flat, cube, sphere, cylinder or page-turn");
    // The shape's type does not go into the scope, so all shapes share one set of parameter and
    // option words.
    const EffectVocabulary::Scope scope;
    for (size_t c : Children(i)) {
      const Line& cl = (*mLines)[c];
      const std::string& head = cl.words[0];
      if (head != "filter") Leaf(c);
      if (head == "face") {
        ReadFace(cl, t);
      } else if (head == "faces") {
        if (Count(cl, 2)) {
          if (cl.words[1] == "each") t.faceEach = true;
          else if (cl.words[1] == "one") t.faceEach = false;
          else Fail(cl, "\"faces\" is \"each\" (a picture a face) or \"one\"");
        }
      } else if (head == "option") {
        // A shape track keeps its own options and keys in `slot`, the struct a filter uses, so
        // ReadOption and ReadKey serve both.
        ReadOption(cl, scope, t.slot);
      } else if (head == "key") {
        ReadKey(cl, scope, t.slot);
      } else if (head == "filter") {
        Slot s;
        ReadSlot(c, s);
        t.filters.push_back(s);
      } else {
        Fail(cl, Quoted(head) + " is not part of a track");
      }
    }
    if (t.filters.size() > kMaxSlots) Fail(l, "a track has at most 8 filter slots");
  }

  void ReadFace(const Line& l, Track& t) {
    if (l.words.size() < 3 || l.words.size() > 4) {
      Fail(l, "\"face\" takes the face's number, its picture (A, B or #RRGGBB) and maybe \"alpha\"");
      return;
    }
    Face f;
    int64_t n = 0;
    // Only the range of the number is checked here. Whether the chosen shape has that face comes
    // out when the effect is built (Fault in EffectBuilder.h).
    if (!ParseWhole(l.words[1], 1, 6, n)) {
      Fail(l, "faces are numbered 1 to 6");
      return;
    }
    f.number = int16_t(n);
    const std::string& p = l.words[2];
    if (p == "A" || p == "B") {
      f.picture.kind = Picture::kSource;
      f.picture.source = p == "A" ? 0 : 1;
    } else if (ParseColor(p, f.picture.color)) {
      f.picture.kind = Picture::kColor;
    } else {
      Fail(l, "a face shows A, B or a colour #RRGGBB");
      return;
    }
    if (l.words.size() == 4) {
      if (l.words[3] != "alpha") {
        Fail(l, "after the picture only \"alpha\" (the face is shaped by its alpha)");
        return;
      }
      f.picture.keepAlpha = true;
    }
    for (const Face& g : t.faces) {
      if (g.number == f.number) {
        Fail(l, "face " + std::to_string(n) + " is named twice");
        return;
      }
    }
    t.faces.push_back(f);
  }

  void ReadSlot(size_t i, Slot& s) {
    const Line& l = (*mLines)[i];
    s.line = l.number;
    // An unknown slot keeps filter 0, for which the vocabulary has no words, so a named option or
    // parameter under it is reported as well.
    if (Count(l, 2) && !EffectVocabulary::FindFilter(l.words[1], s.filter))
      Fail(l, Quoted(l.words[1]) + " is not a filter slot");
    EffectVocabulary::Scope scope;
    scope.shape = false;
    scope.filter = s.filter;
    for (size_t c : Children(i)) {
      const Line& cl = (*mLines)[c];
      Leaf(c);
      if (cl.words[0] == "option") ReadOption(cl, scope, s);
      else if (cl.words[0] == "key") ReadKey(cl, scope, s);
      else Fail(cl, Quoted(cl.words[0]) + " is not part of a filter slot");
    }
  }

  void ReadOption(const Line& l, const EffectVocabulary::Scope& scope, Slot& s) {
    if (!Count(l, 3)) return;
    Option o;
    if (!EffectVocabulary::FindOption(scope, l.words[1], o.key)) {
      Fail(l, Quoted(l.words[1]) + " is not an option here");
      return;
    }
    if (!EffectVocabulary::FindOptionValue(scope, o.key, l.words[2], o.value)) {
      Fail(l, Quoted(l.words[2]) + " is not a value of option " + l.words[1]);
      return;
    }
    for (Option& old : s.options) {
      // Options are compared by number and not by word: on a ripple, "waveform" and "10000" are
      // the same option and count as set twice.
      if (old.key == o.key) {
        Fail(l, "option " + l.words[1] + " is set twice");
        return;
      }
    }
    if (s.options.size() >= kMaxOptions) {
      Fail(l, "a track or slot has at most 64 options");
      return;
    }
    s.options.push_back(o);
  }

  void ReadKey(const Line& l, const EffectVocabulary::Scope& scope, Slot& s) {
    Key k;
    k.line = l.number;
    size_t w = 1;
    if (l.words.size() < 2) {
      Fail(l, "\"key\" takes a frame");
      return;
    }
    if (l.words[1] == "end") {
      k.frame = -1;  // the duration, once known
    } else if (!ParseNumber(l.words[1], k.frame) || k.frame < 0) {
      Fail(l, "a key's frame is a number from 0, or \"end\"");
      return;
    }
    ++w;
    // The kind may be left out. A misspelt one is taken for a name: "key 0 smoth opacity 100"
    // leaves three words after the frame, and the pairs check refuses the odd count.
    if (w < l.words.size() && ParseKind(l.words[w], k.kind)) ++w;
    if ((l.words.size() - w) % 2 != 0) {
      Fail(l, "a key's values come in pairs of a name and a value");
      return;
    }
    for (; w < l.words.size(); w += 2) {
      const std::vector<uint32_t> ids = EffectVocabulary::FindParameter(scope, l.words[w]);
      if (ids.empty()) {
        Fail(l, Quoted(l.words[w]) + " is not a parameter here");
        return;
      }
      // One word can set several parameters: "scale 50" adds values for 1, 2 and 19, each parsed
      // against its own descriptor. "scale 50 scale-x 80" is then refused, because 1 is already
      // set.
      for (uint32_t id : ids) {
        Value v;
        v.id = id;
        if (!ParseValue(l, id, l.words[w], l.words[w + 1], v.bits)) return;
        for (Value& old : k.values) {
          if (old.id == id) {
            Fail(l, Quoted(l.words[w]) + " sets a parameter that this key sets already");
            return;
          }
        }
        k.values.push_back(v);
      }
    }
    // The keys kept so far rise, with at most one -1 ("end") as the last. A new "end" would look
    // smaller than the others, so the order test exempts it; once it is kept, a key at 20 meets
    // old.frame < 0 and is refused.
    for (const Key& old : s.keys) {
      if (old.frame == k.frame) {
        Fail(l, "two keys at one frame");
        return;
      }
      if (old.frame > k.frame && k.frame >= 0) {
        Fail(l, "keys come in the order of their frames");
        return;
      }
      if (old.frame < 0) {
        Fail(l, "no key comes after the key at the end");
        return;
      }
    }
    if (s.keys.size() >= kMaxKeys) {
      Fail(l, "a track or slot has at most 64 keys");
      return;
    }
    // A key without values is kept too, since the first and last keys also set how long the track
    // lasts.
    s.keys.push_back(k);
  }

  bool ParseValue(const Line& l, uint32_t id, const std::string& name, const std::string& word, uint32_t& bits) {
    const ParamDescriptor* d = ParamDescription::Get().Find(id);
    // An id written as a number, such as p71, comes through the vocabulary without a check, so
    // this is where an unknown one is noticed.
    if (d == nullptr) {
      Fail(l, "parameter " + std::to_string(id) + " is not in the parameter table");
      return false;
    }
    if (d->mType == kParamColor) {
      if (!ParseColor(word, bits)) {
        Fail(l, Quoted(name) + " is a colour: #RRGGBB or #AARRGGBB");
        return false;
      }
      return true;
    }
    double v = 0;
    if (!ParseNumber(word, v)) {
      Fail(l, Quoted(word) + " is not a number");
      return false;
    }
    // Narrowed first because the limits are floats: as a double, 0.1 is less than 0.1f, so a value
    // written exactly at a lower limit of 0.1 would otherwise be refused.
    const float f = float(v);
    if (f < d->mMin || f > d->mMax) {
      char range[64];
      std::snprintf(range, sizeof range, "%g to %g", double(d->mMin), double(d->mMax));
      Fail(l, Quoted(name) + " runs from " + range);
      return false;
    }
    // The value keeps its float pattern, so 1 is stored as 0x3F800000; a colour was stored above
    // as the number itself.
    std::memcpy(&bits, &f, 4);
    return true;
  }

  std::string mFile;
  std::vector<std::string>& mErrors;
  const std::vector<Line>* mLines = nullptr;
  std::string mCategory;
  bool mOk = true;
};

}  // namespace

bool EachHasItsFile(const std::vector<Effect>& effects, std::vector<std::string>& errors) {
  auto folded = [](std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  // Each file's name, case folded, and the first effect that takes it.
  std::map<std::pair<std::string, std::string>, const Effect*> files;
  bool ok = true;
  for (const Effect& e : effects) {
    // emplace leaves a taken entry alone, so each later effect is reported against the first.
    // Category and name stay a pair, since joined texts would confuse "ab" and "c" with "a" and
    // "bc". The map points into `effects`, which must not change meanwhile.
    const auto taken = files.emplace(std::make_pair(folded(e.category), folded(e.name)), &e);
    if (!taken.second) {
      errors.push_back(e.file + ":" + std::to_string(e.line) + ": " + Quoted(e.name) + " is in " +
                       Quoted(taken.first->second->category) + " already");
      ok = false;
    }
  }
  return ok;
}

bool Read(const std::string& text, const std::string& file, std::vector<Effect>& effects,
          std::vector<std::string>& errors) {
  std::vector<Line> lines;
  bool ok = SplitLines(text, file, lines, errors);
  std::vector<Effect> read;
  Reader reader(file, errors);
  // The reader stands before `&& ok` so that it runs even when SplitLines has failed; the other
  // way round, its faults would stay hidden.
  ok = reader.Read(lines, read) && ok;
  // Asked of this file's own list, because `effects` may already hold those of other files.
  if (read.empty() && ok) {
    errors.push_back(file + ": the file describes no effect");
    ok = false;
  }
  for (Effect& e : read) effects.push_back(e);
  return ok;
}

}  // namespace EffectScript
