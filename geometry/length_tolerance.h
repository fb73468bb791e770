// Length tolerances far from the origin. A double holds a coordinate to an
// ulp of its magnitude (DBL_EPSILON of it: 1.5e-11 cm at 1e5 cm), so a
// tolerance below a few ulps of the lengths it is applied to is lost to
// rounding there: a point computed on a surface is not on it within the
// distance precision, and a shift of the precision leaves the point where it
// was. Such tolerances widen to a few ulps of those lengths.
#pragma once

#include <cfloat>
#include <cmath>

#include "core/hostdevice.h"
#include "core/vector.h"

// Ulps of a length that a tolerance covers: a rounded point and the few
// roundings of a function evaluated there stay within them, and a shift by
// them moves a coordinate of that size by two ulps at least.
constexpr double kToleranceUlps = 4.0;

// Tolerance (cm) of lengths of the given magnitude: the distance precision,
// or kToleranceUlps of the magnitude where that is larger (beyond 1126 cm at
// the default 1e-12 cm).
TQ_CPU_GPU inline double ToleranceAt(double magnitude, double distancePrecision) {
  return fmax(distancePrecision, kToleranceUlps * DBL_EPSILON * magnitude);
}

// Largest magnitude of the components of r (cm).
TQ_CPU_GPU inline double LargestComponent(const VECTOR& r) { return fmax(fabs(r.x), fmax(fabs(r.y), fabs(r.z))); }
