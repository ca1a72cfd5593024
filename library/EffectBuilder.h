// Builds a described effect (EffectScript.h) with the engine and writes it
// as the engine writes every effect: the root record of an effect context.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "EffectScript.h"

class EffectContext;
class LibraryHost;

namespace EffectBuilder {

typedef std::vector<uint8_t> Bytes;

// A description the engine cannot build as written (a face its shape lacks):
// the line of the track and what is wrong.
struct Fault {
  std::string what;
};

// Replaces the context's tracks by the effect's and names the context after
// it. The host's frame total becomes the effect's duration, which the keys'
// times count in. Throws LException when the engine refuses (memory), Fault
// when the description asks for what the shape does not have.
void Build(const EffectScript::Effect& effect, EffectContext& context);

// The settings stream of the effect (the context's root record), built on
// the host; empty, with the reason in `error`, when it cannot be made (the
// engine refused, the description asks for what a shape lacks, or the engine
// posted an alert while it was built).
Bytes Settings(LibraryHost& host, const EffectScript::Effect& effect, std::string& error);

}  // namespace EffectBuilder
