// The frame in which the set-up analysis works on a group of surfaces.
//
// Surfaces are stored in absolute coordinates, and far from the origin their
// arithmetic there rounds to ulps of the coordinates (1.5e-11 cm at 1e5 cm),
// well above the default distance precision: a vertex, an edge point or a
// tangency would then hang on rounding. The analysis therefore moves the
// surfaces to a point near all of them (their differences from it are exact
// or nearly so), where every kind is evaluated relative to its own centre,
// axis or apex, and it compares with the tolerance of the stored coordinates:
// the precision, or kToleranceUlps of the largest length of the group
// (a coordinate of its points, a radius), as the tracking does. Groups whose
// lengths all lie below that scale (1126 cm at the default 1e-12 cm) are
// analysed as given.
#pragma once

#include <vector>

#include "core/surface.h"
#include "core/vector.h"
#include "geometry/curve.h"

struct AnalysisFrame {
  VECTOR origin;              // absolute position of the frame's origin (cm)
  double precision;           // tolerance of the analysis in the frame (cm)
  std::vector<SURFACE> surf;  // the group's surfaces about origin, in the order given
};

// Tolerance (cm) of the group of n surfaces: the precision, or
// kToleranceUlps of its largest coordinate or radius.
double GroupPrecision(const SURFACE* const* surfaces, int n, double precision);

// Fills *frame and returns true when the group's tolerance exceeds the
// precision (some length of it is beyond the precision's reach); false, and
// *frame untouched, when the group is analysed as given.
bool MakeAnalysisFrame(const SURFACE* const* surfaces, int n, double precision, AnalysisFrame* frame);

// s about origin: a sphere's centre and a cone's apex moved by -origin, a
// cylinder's axis point to the foot of origin on the axis, a plane's point to
// the foot of origin on the plane (its offset recomputed).
SURFACE SurfaceAbout(const SURFACE& s, VECTOR origin);

// Moves the points of the curve by shift (its directions and coefficients
// are relative).
void MoveCurve(CURVE* curve, VECTOR shift);
