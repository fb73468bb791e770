/*
 * Handles the surface, union, cell and transformation keywords through one table, where each entry
 * has a word matcher, a definer and up to two manual names. The entries are tried in order, and
 * the first whose matcher accepts the word takes the line. In input pass 0 the line is only
 * skipped; in later passes the definer reads it, and the line counts as done only when the definer
 * returns kOk.
 */
#include "driver/directives/geometry_directives.h"

#include "driver/directives/cell_directives.h"
#include "driver/directives/geometry_records.h"
#include "driver/directives/precision_directives.h"
#include "driver/directives/surface_directives.h"
#include "driver/directives/transform_directives.h"
#include "driver/input/input_reader.h"

namespace {

using DefineFunction = Status (*)(const char* word);

// matches tests the first word only; define reads the rest of the line; unused forms are nullptr.
struct GEOMETRYKEYWORD {
  bool (*matches)(const char* word);
  DefineFunction define;
  const char* forms[2];  // the manual's names of the keyword
};

// TR is the only entry with two manual names (TR<n> and *TR<n>).
const GEOMETRYKEYWORD kGeometryKeywords[] = {
    {IsSurfaceKeyword, DefineSurface, {"S<n>", nullptr}},
    {IsUnionKeyword, DefineUnion, {"UNION<n>", nullptr}},
    {IsCellKeyword, DefineCell, {"C<n>", nullptr}},
    {IsTransformKeyword, DefineTransform, {"TR<n>", "*TR<n>"}},
};

}  // namespace

bool HandleGeometryDirective(const char* word) {
  for (const GEOMETRYKEYWORD& k : kGeometryKeywords) {
    if (!k.matches(word)) continue;
    // This runs on every match, in either pass, before the pass is checked.
    input::lastKeyword = -1;
    if (input::inputPass == 0) {
      SkipRestOfLine();
      input::lineDone = true;
      return true;
    }
    // On refusal lineDone stays false, so the dispatcher does not warn about words left on the
    // line.
    input::lineDone = k.define(word) == kOk;
    return true;
  }
  // False lets the dispatcher go on to the next module.
  return false;
}

void ListGeometryDirectives(KEYWORDNAMES* names) {
  for (const GEOMETRYKEYWORD& k : kGeometryKeywords) {
    for (const char* form : k.forms) {
      if (form != nullptr) AddKeywordName(names, form);
    }
  }
}

// The tables and then the precision directives are reset; ResetGeometryTables also sets the
// geometry precisions back to their defaults.
void ResetGeometryDirectives() {
  ResetGeometryTables();
  ResetPrecisionDirectives();
}
