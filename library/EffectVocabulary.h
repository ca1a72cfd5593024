// The words of the effect descriptions (EffectScript.h): the shapes, the
// filter slots, and the names of their parameters and options.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace EffectVocabulary {

// Where a parameter or option name is looked up: a shape track (its
// placement, opacity, edges and the shapes' own settings) or the filter slot
// of that id.
struct Scope {
  bool shape = true;
  uint8_t filter = 0;
};

// The shape type of a shape's word ("flat", "cube", "sphere", "cylinder",
// "page-turn"); false for another word.
bool FindShape(const std::string& word, uint8_t& shape);
// The filter id of a slot's word ("ripple", "gaussian-blur", ...); false for
// another word.
bool FindFilter(const std::string& word, uint8_t& filter);

// The parameter ids a name sets, in order ("scale" sets the horizontal,
// vertical and depth scale); "p" and a number name that parameter in every
// scope. Empty for a name the scope does not know.
std::vector<uint32_t> FindParameter(const Scope& scope, const std::string& word);

// The option key of a name in the scope; a number of 10000 or more is that
// key in every scope. False for another word.
bool FindOption(const Scope& scope, const std::string& word, uint32_t& key);
// The value of an option's word ("luminance" for the pixel chooser's mode);
// a number is itself. False for another word.
bool FindOptionValue(const Scope& scope, uint32_t key, const std::string& word, uint32_t& value);

}  // namespace EffectVocabulary
