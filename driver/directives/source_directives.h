// Source and layer directives: the source particles and their start
// distributions, and the layer of the simple geometry.
#pragma once

#include "core/source.h"
#include "driver/directives/directive_keywords.h"
#include "driver/input/keyword_names.h"

namespace directives {
extern SOURCEDESCRIPTION source;  // PART, BEAM, SOURCE_POSITION, SOURCE_DIRECTION
extern LAYERGEOMETRY layer;       // THICK, CONC, Surface
}  // namespace directives

// The directive module: true when word is one of these keywords.
bool HandleSourceDirective(const char* word);

// Appends the keywords of this module.
void ListSourceDirectives(KEYWORDNAMES* names);

// The state before the passes.
void ResetSourceDirectives();
