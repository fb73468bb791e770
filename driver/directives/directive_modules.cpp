/*
 * Lists the directive modules in the order they are tried and forwards binning lines to their
 * parser. The dispatcher passes a line's first word to each module's handler in array order until
 * one returns true, and a module's lister adds its keyword names to a KEYWORDNAMES table.
 */
#include "driver/directives/directive_modules.h"

#include "driver/directives/cell_entry_directives.h"
#include "driver/directives/geometry_directives.h"
#include "driver/directives/material_directives.h"
#include "driver/directives/physics_directives.h"
#include "driver/directives/precision_directives.h"
#include "driver/directives/pulse_height_directives.h"
#include "driver/directives/run_directives.h"
#include "driver/directives/source_directives.h"
#include "driver/directives/tally_directives.h"
#include "driver/directives/transport_directives.h"

namespace directives {
// Array order is the order of testing: the first module whose handler returns true takes the line,
// and later modules never see that word.
const DIRECTIVEMODULE directiveModules[] = {
    {HandleMaterialDirective, ListMaterialDirectives},
    {HandleGeometryDirective, ListGeometryDirectives},
    {HandlePrecisionDirective, ListPrecisionDirectives},
    {HandleSourceDirective, ListSourceDirectives},
    {HandlePhysicsDirective, ListPhysicsDirectives},
    {HandleTransportDirective, ListTransportDirectives},
    {HandlePulseHeightDirective, ListPulseHeightDirectives},
    {HandleRunDirective, ListRunDirectives},
    {HandleTallyDirective, ListTallyDirectives},
    {HandleCellEntryDirective, ListCellEntryDirectives},
};
// The count comes from the array's size, so adding or removing a module needs no other change.
const int directiveModuleCount = static_cast<int>(sizeof directiveModules / sizeof directiveModules[0]);
}  // namespace directives

// Forwards unchanged to ParseBinningKeyword and returns its Status (0 on success).
Status ParseBinningLine(const char* word, int nameIndex) { return ParseBinningKeyword(word, nameIndex); }
