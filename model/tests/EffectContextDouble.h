// The effect context of the model's tests and benchmarks: a context bound to
// a test host and to itself, with no document. Include it in one source file
// of a program.
#pragma once

#include "EffectContext.h"

EffectContext::EffectContext(EditorHost* editorHost, bool) { SetContext(this, editorHost); }

EffectContext::~EffectContext() = default;
