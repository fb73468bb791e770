// Electron and positron flight: the cumulative cross-section columns of a
// material at the step's energy, the choice of the colliding column, and the
// Gaussian diffusion walk that stands for many elastic collisions. Shared by
// the CPU workers and the device; the CTask step is in worker.cpp.
#pragma once

#include <cmath>
#include <cstdint>

#include "core/hostdevice.h"
#include "core/randgen.h"

// The columns of a material's electron table at one energy: column j is
// row[2 j] + dE row[2 j + 1], the cumulative value at the grid point below
// the energy and its slope (cm^2 per atom of the material; MATERIAL's
// electronColumns at the energy's interval and row set).
struct ELECTRONCOLUMNS {
  const double* row;
  double dE;  // energy minus the grid point, eV
};

// Cumulative value of column j >= 0; ColumnValue also takes j = -1, the
// empty column before the first (0), as the edge test and the widths need.
TQ_CPU_GPU inline double ColumnValueOf(const ELECTRONCOLUMNS& c, int32_t j) {
  return c.row[2 * j] + c.dE * c.row[2 * j + 1];
}

TQ_CPU_GPU inline double ColumnValue(const ELECTRONCOLUMNS& c, int32_t j) { return j < 0 ? 0.0 : ColumnValueOf(c, j); }

// Share of column j alone: its cumulative value minus the one before.
TQ_CPU_GPU inline double ColumnWidth(const ELECTRONCOLUMNS& c, int32_t j) { return ColumnValue(c, j) - ColumnValue(c, j - 1); }

// The first column j in [0, n - 1] with x < cum(j), with cum(j - 1) and
// cum(j) as the search met them (the edge test needs both), by halving;
// columns are computed only where the search looks, and top is cum(n - 1).
// The elastic columns come last, and in a material of one element its
// elastic scattering (most of the collisions) is the last column, which is
// tried first.
struct COLUMNPLACE {
  int32_t j;
  double below;  // cum(j - 1), 0 for the first column
  double above;  // cum(j)
};

TQ_CPU_GPU inline COLUMNPLACE PlaceAmongColumns(const ELECTRONCOLUMNS& c, double x, int32_t n, double top) {
  int32_t lo = 0;
  int32_t hi = n - 1;
  double below = 0.0;
  double above = top;
  if (n >= 2) {
    const double beforeLast = ColumnValueOf(c, n - 2);
    if (!(x < beforeLast)) return COLUMNPLACE{n - 1, beforeLast, top};
    hi = n - 2;
    above = beforeLast;
  }
  while (lo < hi) {
    const int32_t mid = (lo + hi) / 2;
    const double v = ColumnValueOf(c, mid);
    if (x < v) {
      hi = mid;
      above = v;
    } else {
      lo = mid + 1;
      below = v;
    }
  }
  return COLUMNPLACE{lo, below, above};
}

// Share of the draw's width within which a point counts as on an edge and is
// drawn again in a window 10^4 times narrower about it, so that rounding of
// the cumulative values cannot bias narrow columns.
constexpr double kColumnEdgeShare = 0.5e-4;
constexpr double kColumnWindowShrink = 1e-4;

// A draw's point in a window of `width` about `centre` on the cumulative
// scale [0, sigmaColl), wrapped around its ends.
TQ_CPU_GPU inline double PointInWindow(double u, double width, double centre, double sigmaColl) {
  double x = (u - 0.5) * width + centre;
  if (x >= sigmaColl) x -= sigmaColl;
  if (x < 0.0) x += sigmaColl;
  return x;
}

// The same for the first draw, a window over the whole scale about its
// middle: (u - 0.5) sigmaColl rounds to no less than -sigmaColl / 2, so only
// the upper end can wrap.
TQ_CPU_GPU inline double PointOnWholeScale(double u, double sigmaColl) {
  double x = (u - 0.5) * sigmaColl + 0.5 * sigmaColl;
  if (x >= sigmaColl) x -= sigmaColl;
  return x;
}

// Whether x lies within `edge` of either end of its column.
TQ_CPU_GPU inline bool OnColumnEdge(const COLUMNPLACE& place, double x, double edge) {
  return place.above - x < edge || x - place.below < edge;
}

// The draw in windows from a window of `width` about `centre` on: a point on
// an edge is drawn again in a window 10^4 times narrower about it, and a
// column whose flag in `rejected` is set starts the draw again over the whole
// width. Out of line on the host: few draws need it.
TQ_HOST_NOINLINE TQ_CPU_GPU inline int32_t SampleColumnInWindows(CRandGen& rng, ELECTRONCOLUMNS c, int32_t n,
                                                                 double sigmaColl, const uint8_t* rejected,
                                                                 double width, double centre) {
  for (;;) {
    COLUMNPLACE place;
    for (;;) {
      const double x = PointInWindow(rng.random(), width, centre, sigmaColl);
      place = PlaceAmongColumns(c, x, n, sigmaColl);
      if (!OnColumnEdge(place, x, kColumnEdgeShare * width) || !(width > 0.0)) break;
      width *= kColumnWindowShrink;
      centre = x;
    }
    if (rejected == nullptr || rejected[place.j] == 0) return place.j;
    width = sigmaColl;
    centre = 0.5 * sigmaColl;
  }
}

// Column of a collision among the first n columns, with probability
// proportional to its width, none rejected; sigmaColl is the cumulative
// value of column n - 1 and belowLast that of column n - 2 (0 for n = 1).
// The first draw over the whole width looks at the last column first, whose
// ends are these two (elastic scattering, most collisions, in a material of
// one element); a point on an edge goes on in the windows.
TQ_ALWAYS_INLINE TQ_CPU_GPU inline int32_t SampleOpenColumn(CRandGen& rng, ELECTRONCOLUMNS c, int32_t n,
                                                            double sigmaColl, double belowLast) {
  const double x = PointOnWholeScale(rng.random(), sigmaColl);
  const COLUMNPLACE place =
      !(x < belowLast) ? COLUMNPLACE{n - 1, belowLast, sigmaColl} : PlaceAmongColumns(c, x, n - 1, belowLast);
  if (!OnColumnEdge(place, x, kColumnEdgeShare * sigmaColl) || !(sigmaColl > 0.0)) return place.j;
  return SampleColumnInWindows(rng, c, n, sigmaColl, nullptr, sigmaColl * kColumnWindowShrink, x);
}

// The same where a column whose flag in `rejected` is set (forced columns)
// is never chosen; returns -1 when no column with a width is left: the open
// columns' widths add up to no more than 1e-12 of sigmaColl. A width is a
// difference of cumulative values, negative by no more than their rounding
// (some 1e-16 of sigmaColl), so the sum stops once it passes that least
// width: a collision with forced columns adds up the first open columns
// only, not all n.
TQ_ALWAYS_INLINE TQ_CPU_GPU inline int32_t SampleColumn(CRandGen& rng, ELECTRONCOLUMNS c, int32_t n, double sigmaColl,
                                                        const uint8_t* rejected) {
  if (rejected == nullptr) return SampleOpenColumn(rng, c, n, sigmaColl, ColumnValue(c, n - 2));
  const double leastOpen = 1e-12 * sigmaColl;
  double open = 0.0;
  for (int32_t j = 0; j < n && !(open > leastOpen); ++j)
    if (rejected[j] == 0) open += ColumnWidth(c, j);
  if (!(open > leastOpen)) return -1;
  return SampleColumnInWindows(rng, c, n, sigmaColl, rejected, sigmaColl, 0.5 * sigmaColl);
}

// The Gaussian walk of an inelastic path: n sub-steps of per-axis width
// sigma (cm). r is the per-axis RMS displacement of the whole path, d the
// free distance (cm); ratioThr is the diffusion ratio threshold and
// distRatioThr the distance-to-RMS threshold.
struct DIFFUSIONPLAN {
  int64_t n;
  double sigma;
};

constexpr double kMaxDiffusionSubSteps = 1e18;

TQ_CPU_GPU inline DIFFUSIONPLAN PlanDiffusion(double r, double d, double ratioThr, double distRatioThr) {
  const double invRoot = 1.0 / sqrt(ratioThr);
  if (distRatioThr * r < d) return DIFFUSIONPLAN{1, r};
  if (r <= d) return DIFFUSIONPLAN{static_cast<int64_t>(ratioThr + 0.5), r * invRoot};
  double n = ratioThr * (r / d) * (r / d) + 0.5;
  if (n > kMaxDiffusionSubSteps) n = kMaxDiffusionSubSteps;
  return DIFFUSIONPLAN{static_cast<int64_t>(n), d * invRoot};
}
