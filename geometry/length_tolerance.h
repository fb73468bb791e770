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

// The larger of a and b: one maximum instruction, where the library's fmax
// is a call on the host (its rules for NaN and signed zeros, which lengths
// do not need, keep the compiler from inlining it).
TQ_CPU_GPU inline double LargerOf(double a, double b) { return a > b ? a : b; }

// Tolerance (cm) of lengths of the given magnitude: the distance precision,
// or kToleranceUlps of the magnitude where that is larger (beyond 1126 cm at
// the default 1e-12 cm).
TQ_CPU_GPU inline double ToleranceAt(double magnitude, double distancePrecision) {
  return LargerOf(kToleranceUlps * DBL_EPSILON * magnitude, distancePrecision);
}

// No position of a problem lies so far from the origin (1.1e12 cm) that
// kToleranceUlps of it reach this length (cm): a length beyond it exceeds a
// tolerance, or the distance precision it is also held against, whatever the
// scale, which then need not be worked out.
constexpr double kBeyondEveryTolerance = 1e-3;

// Largest magnitude of the components of r (cm).
TQ_CPU_GPU inline double LargestComponent(const VECTOR& r) {
  return LargerOf(fabs(r.x), LargerOf(fabs(r.y), fabs(r.z)));
}

// True when a length m (cm) at point r lies within the tolerance there,
// m <= ToleranceAt(|r|, precision), r's size worked out only where m alone
// does not decide: near the origin, almost never.
TQ_CPU_GPU inline bool WithinToleranceAt(double m, const VECTOR& r, double precision) {
  return m <= precision || (m <= kBeyondEveryTolerance && m <= kToleranceUlps * DBL_EPSILON * LargestComponent(r));
}
