/*
 * Puts every directive group and the input checks back to their reset state through one entry
 * point, which calls each group's own reset function in a fixed sequence.
 */
#include "driver/setup/problem_reset.h"

#include "driver/directives/cell_entry_directives.h"
#include "driver/directives/geometry_directives.h"
#include "driver/directives/material_directives.h"
#include "driver/directives/physics_directives.h"
#include "driver/directives/pulse_height_directives.h"
#include "driver/directives/run_directives.h"
#include "driver/directives/source_directives.h"
#include "driver/directives/tally_directives.h"
#include "driver/directives/transport_directives.h"
#include "driver/setup/input_checks.h"

void ResetProblemDirectives() {
  ResetRunDirectives();
  ResetMaterialDirectives();
  ResetGeometryDirectives();
  ResetSourceDirectives();
  ResetPhysicsDirectives();
  ResetTransportDirectives();
  ResetPulseHeightDirectives();
  ResetTallyDirectives();
  ResetCellEntryDirectives();
  // The input checks are reset last, after all nine directive groups.
  ResetInputChecks();
}
