#include "geometry/analysis_frame.h"

#include <cmath>

#include "geometry/surface_functions.h"

namespace {

// Largest distance of point o from the surfaces of the group.
double FarthestSurface(const SURFACE* const* surfaces, int n, VECTOR o) {
  double farthest = 0.0;
  for (int k = 0; k < n; ++k) farthest = fmax(farthest, fabs(DistanceToSurface(&o, surfaces[k])));
  return farthest;
}

// The reference point (centre, axis point, apex, point of a plane) of the
// group that lies nearest to all its surfaces: near the region they bound,
// where the analysis looks for vertices and interior points.
VECTOR NearestReferencePoint(const SURFACE* const* surfaces, int n) {
  VECTOR best = surfaces[0]->point;
  double bestDistance = INFINITY;
  for (int k = 0; k < n; ++k) {
    const double distance = FarthestSurface(surfaces, n, surfaces[k]->point);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = surfaces[k]->point;
    }
  }
  return best;
}

}  // namespace

double GroupPrecision(const SURFACE* const* surfaces, int n, double precision) {
  double tolerance = precision;
  for (int k = 0; k < n; ++k) tolerance = fmax(tolerance, SurfaceTolerance(surfaces[k], surfaces[k]->point, precision));
  return tolerance;
}

bool MakeAnalysisFrame(const SURFACE* const* surfaces, int n, double precision, AnalysisFrame* frame) {
  if (n < 1) return false;
  const double tolerance = GroupPrecision(surfaces, n, precision);
  if (!(tolerance > precision)) return false;
  frame->origin = NearestReferencePoint(surfaces, n);
  // The origin's own coordinates round the points handed back.
  frame->precision = ToleranceAt(LargestComponent(frame->origin), tolerance);
  frame->surf.resize(n);
  for (int k = 0; k < n; ++k) frame->surf[k] = SurfaceAbout(*surfaces[k], frame->origin);
  return true;
}

SURFACE SurfaceAbout(const SURFACE& s, VECTOR origin) {
  SURFACE local = s;
  switch (s.type) {
    case kSurfacePlane:
      local.point = -DistanceToSurface(&origin, &s) * s.axis;
      local.offset = -Dot(local.axis, local.point);
      break;
    case kSurfaceCylinder: {
      const VECTOR d = s.point - origin;
      local.point = d - Dot(s.axis, d) * s.axis;
      break;
    }
    default:
      local.point = s.point - origin;
      break;
  }
  return local;
}

void MoveCurve(CURVE* curve, VECTOR shift) {
  curve->point[0] += shift;
  curve->point[1] += shift;
}
