// Plane-crossing tallies: the crossings of a tally plane, or of each plane of
// a stack of equidistant parallel planes, sorted into 1-D and 2-D tables over
// energy, angle and crossing position. Scored into the worker's own record
// after every move of the current particle.
//
// A point lying on plane j counts as above it: a step crosses plane j upwards
// when d_old < j s <= d_new and downwards when d_new < j s <= d_old, so a step
// that ends on a plane and the next one that starts there count it once. A
// particle that starts on a plane has not crossed it, whichever way it leaves:
// at once, or after moves that kept it in the plane (a beam along the plane
// until its first collision).
#pragma once

#include <cmath>
#include <cstdint>

#include "core/hostdevice.h"
#include "core/physical_constants.h"
#include "core/tally.h"
#include "core/tally_tables.h"
#include "core/task.h"
#include "core/vector.h"

namespace plane_tally {

// Signed distance of r from the base plane of a tally, cm.
TQ_CPU_GPU inline double PlaneDistance(const PLANETALLY& t, VECTOR r) { return Dot(r, t.normal) + t.offset; }

// Smallest plane index whose distance j s lies strictly above d (0 when d is
// below plane 0). The comparisons use the same products j s as the tests.
TQ_CPU_GPU inline int32_t FirstPlaneAbove(double d, double s) {
  if (d < 0.0) return 0;
  double q = floor(d / s);
  if (q > 2.0e9) q = 2.0e9;
  int32_t j = static_cast<int32_t>(q);
  while (j > 0 && (j - 1) * s > d) --j;
  while (j * s <= d) ++j;
  return j;
}

// Largest plane index whose distance j s is at most d (-1 when d is below plane 0).
TQ_CPU_GPU inline int32_t LastPlaneAtOrBelow(double d, double s) { return FirstPlaneAbove(d, s) - 1; }

// Whether d lies exactly on one of the tally's planes, as the crossing tests
// compute their distances j s.
TQ_CPU_GPU inline bool OnAPlane(const PLANETALLY& t, double d) {
  if (t.nParallel <= 1) return d == 0.0;
  const int32_t j = LastPlaneAtOrBelow(d, t.spacing);
  return j >= 0 && j < t.nParallel && j * t.spacing == d;
}

// The stored distance of a particle at distance d, on one of the tally's
// planes, that leaves it with momentum component c along the normal: it has
// not crossed that plane. A point on a plane counts as above it, so leaving
// along the normal is no crossing already; leaving against the normal, the
// particle is taken as at the nearest distance below the plane.
TQ_CPU_GPU inline double LeavingDistance(double d, double c) { return c >= 0.0 ? d : nextafter(d, -HUGE_VAL); }

// The stored distance of a particle that starts at r moving along dir.
TQ_CPU_GPU inline double StartDistance(const PLANETALLY& t, VECTOR r, VECTOR dir) {
  const double d = PlaneDistance(t, r);
  const double c = Dot(dir, t.normal);
  if (c >= 0.0 || !OnAPlane(t, d)) return d;
  return LeavingDistance(d, c);
}

// Whether a particle that starts at stored distance d moving along dir lies
// in one of the tally's planes: on it, moving parallel to it. The side it
// takes is that of the move that leaves the plane.
TQ_CPU_GPU inline bool StartsInAPlane(const PLANETALLY& t, double d, VECTOR dir) {
  return Dot(dir, t.normal) == 0.0 && OnAPlane(t, d);
}

// Bit i of a set of one bit per tally of a class.
TQ_CPU_GPU inline bool TallyBit(const uint64_t* bits, int32_t i) { return (bits[i >> 6] >> (i & 63) & 1ull) != 0; }
TQ_CPU_GPU inline void ClearTallyBit(uint64_t* bits, int32_t i) { bits[i >> 6] &= ~(1ull << (i & 63)); }
TQ_CPU_GPU inline void SetTallyBit(uint64_t* bits, int32_t i) { bits[i >> 6] |= 1ull << (i & 63); }

// The planes crossed by a move from d_old to d_new (or to infinity when the
// particle escapes), as j_lo..j_hi; false when none.
TQ_CPU_GPU inline bool CrossedPlanes(const PLANETALLY& t, double dOld, double dNew, bool up, bool escaped,
                                     int32_t* jLo, int32_t* jHi) {
  const int32_t last = t.nParallel - 1;
  if (t.nParallel <= 1) {
    // One plane at distance 0.
    bool crossed;
    if (up) {
      crossed = dOld < 0.0 && (escaped || 0.0 <= dNew);
    } else {
      crossed = 0.0 <= dOld && (escaped || dNew < 0.0);
    }
    *jLo = 0;
    *jHi = 0;
    return crossed;
  }
  const double s = t.spacing;
  int32_t lo, hi;
  if (up) {  // d_old < j s <= d_new
    lo = FirstPlaneAbove(dOld, s);
    hi = escaped || dNew > t.extent ? last : LastPlaneAtOrBelow(dNew, s);
  } else {   // d_new < j s <= d_old
    lo = escaped ? 0 : FirstPlaneAbove(dNew, s);
    hi = dOld > t.extent ? last : LastPlaneAtOrBelow(dOld, s);
  }
  if (lo < 0) lo = 0;
  if (hi > last) hi = last;
  *jLo = lo;
  *jHi = hi;
  return lo <= hi;
}

// LIM test: the value must lie in [low, high]; like the bins of a range, a
// value at the lower bound is accepted so that THETA = 0 or R = 0 is kept.
TQ_CPU_GPU inline bool WithinLimits(const PLANETALLY& t, int q, double v) {
  if (t.limOn[q] == 0) return true;
  return v >= t.limLow[q] && v <= t.limHigh[q];
}

// PHI in the convention of a range or bound that starts below 0: (-pi, pi].
TQ_CPU_GPU inline double PhiFor(double phi, double lower) { return lower < 0.0 && phi >= kPi ? phi - kTwoPi : phi; }

// Bins of value v in every range of quantity q that the tally uses; true when
// one of them holds it.
TQ_CPU_GPU inline bool BinRanges(const PLANETALLY& t, const TALLYTABLES& tt, TASKTALLIES& s, int q, double v) {
  bool any = false;
  int16_t* bins = s.rangeBin[q];
  for (int i = 0; i < t.nRangesOf[q]; ++i) {
    const int r = t.rangeIndex[q][i];
    const TALLYRANGE& range = tt.rangeData[q][r];
    const double value = q == kQuantityPhi ? PhiFor(v, range.lower) : v;
    const int k = PlaneTallyBin(value, range);
    bins[r] = static_cast<int16_t>(k);
    any = any || k >= 0;
  }
  return any;
}

// Polar angle (rad) of a crossing of cosine mu to the normal, clamped to
// [-1, 1]: a cosine of 1 (a particle that has kept the beam's direction) has
// the angle 0 that acos gives it, without the call.
TQ_CPU_GPU inline double CrossingTheta(double mu) {
  if (mu >= 1.0) return 0.0;
  return acos(mu < -1.0 ? -1.0 : mu);
}

// Position quantities of a crossing point q (relative to the reference point,
// in the plane): R, PHI, X, Y.
struct CROSSINGPOSITION {
  double R, PHI, X, Y;
};

TQ_CPU_GPU inline CROSSINGPOSITION PositionOf(const PLANETALLY& t, VECTOR q) {
  CROSSINGPOSITION p{0.0, 0.0, 0.0, 0.0};
  const double rho = Norm(q);
  p.R = rho;
  if (rho == 0.0) return p;
  const double x = Dot(q, t.axisX);
  const bool negativeSide = Dot(Cross(t.axisX, q), t.normal) < 0.0;
  double c = x / rho;
  c = c > 1.0 ? 1.0 : (c < -1.0 ? -1.0 : c);
  const double phi = acos(c);
  const double y = sqrt(fmax(0.0, rho * rho - x * x));
  p.X = x;
  p.PHI = negativeSide ? kTwoPi - phi : phi;
  p.Y = negativeSide ? -y : y;
  return p;
}

TQ_CPU_GPU inline double PositionValue(const CROSSINGPOSITION& p, int q) {
  switch (q) {
    case kQuantityR: return p.R;
    case kQuantityPhi: return p.PHI;
    case kQuantityX: return p.X;
    default: return p.Y;
  }
}

// The tables of one plane of a tally for one crossing.
TQ_CPU_GPU inline void ScoreTables(const PLANETALLY& t, const TALLYTABLES& tt, TASKTALLIES& s, int row, int32_t plane,
                                   double sign, double E, double w, double w2, bool weighted) {
  for (int i = 0; i < t.n1D; ++i) {
    const int q = t.oneDimDef[i].quantity;
    const int k = s.rangeBin[q][t.oneDimDef[i].range];
    if (k < 0) continue;
    const int32_t slot = t.oneDimSlot[i] + plane * t.n1D;
    const int32_t half = tt.oneDimHalf[row][t.oneDimSlot[i]];
    const bool unsignedTable = q == kQuantityTheta || q == kQuantityMu;
    const double f = unsignedTable ? 1.0 : sign;
    if (weighted) {
      double* a = s.oneDimTallies_wt[row][slot];
      a[k] += f * w;
      a[half + k] += w2;
      if (t.eFlux != 0) s.oneDimTallies_E[row][slot][k] += f * w * E;
    } else {
      const int32_t at = f < 0.0 ? half + k : k;
      s.oneDimTallies[row][slot][at] += f < 0.0 ? -1 : 1;
      if (t.eFlux != 0) s.oneDimTallies_E[row][slot][at] += f * E;
    }
  }
  for (int i = 0; i < t.n2D; ++i) {
    const TALLYTABLE2D& def = t.twoDimDef[i];
    const int k1 = s.rangeBin[def.quantity1][def.range1];
    const int k2 = s.rangeBin[def.quantity2][def.range2];
    if (k1 < 0 || k2 < 0) continue;
    const int k = k1 + tt.rangeData[def.quantity1][def.range1].bins * k2;
    const int32_t slot = t.twoDimSlot[i] + plane * t.n2D;
    const int32_t half = tt.twoDimHalf[row][t.twoDimSlot[i]];
    const bool unsignedTable = def.quantity1 == kQuantityTheta || def.quantity1 == kQuantityMu ||
                               def.quantity2 == kQuantityTheta || def.quantity2 == kQuantityMu;
    const double f = unsignedTable ? 1.0 : sign;
    if (weighted) {
      double* a = s.twoDimTallies_wt[row][slot];
      a[k] += f * w;
      a[half + k] += w2;
      if (t.eFlux != 0) s.twoDimTallies_E[row][slot][k] += f * w * E;
    } else {
      const int32_t at = f < 0.0 ? half + k : k;
      s.twoDimTallies[row][slot][at] += f < 0.0 ? -1 : 1;
      if (t.eFlux != 0) s.twoDimTallies_E[row][slot][at] += f * E;
    }
  }
}

// Scores into s the crossings of planes jLo..jHi of one tally of class `row`
// by the move that ended at particle p's current position (dNew from plane
// 0, c the momentum's component along the normal); `weighted`: weights are
// in use.
TQ_CPU_GPU inline void ScoreCrossedPlanes(const PLANETALLY& t, const TALLYTABLES& tt, TASKTALLIES& s,
                                          const PARTICLESTATE& p, bool weighted, int row, double c, double dNew,
                                          int32_t jLo, int32_t jHi) {
  const double w2 = weighted ? p.weight * p.weight : 1.0;
  const VECTOR& dirVec = p.pc.dir;  // momentum vector (length p c, eV)
  const bool up = c > 0.0;
  // Direction quantities, once per tally.
  const double sign = up ? 1.0 : -1.0;
  const double E = p.E;
  const double w = weighted ? p.weight : 1.0;
  bool anyDirectionBin = false;
  double mu = 0.0;
  if (t.nDirQuantities > 0 && (t.quantity[0] != kQuantityE || t.nDirQuantities > 1)) mu = c / Norm(dirVec);
  for (int i = 0; i < t.nDirQuantities; ++i) {
    const int q = t.quantity[i];
    const double v = q == kQuantityE ? E : (q == kQuantityTheta ? CrossingTheta(mu) : mu);
    if (!WithinLimits(t, q, v)) return;
    if (BinRanges(t, tt, s, q, v)) anyDirectionBin = true;
  }
  // Within the limits: the tally is reached; whether it bins is told apart.
  const int32_t index = static_cast<int32_t>(&t - tt.tallyData[row]);
  MarkTally(s.tallyReach.planeReached, row, index);
  const bool hasPosition = t.nDirQuantities < t.nQuantities;
  if (!hasPosition) {
    if (!anyDirectionBin) return;
    MarkTally(s.tallyReach.planeBinned, row, index);
    for (int32_t j = jLo; j <= jHi; ++j) ScoreTables(t, tt, s, row, j, sign, E, w, w2, weighted);
    return;
  }

  // The straight path meets plane 0 at r0 (relative to the reference point);
  // each further plane shifts the crossing by D.
  const VECTOR r0 = p.pc.pos - (dNew / c) * dirVec - t.refPoint;
  const VECTOR shift = t.spacing * ((1.0 / c) * dirVec - t.normal);
  for (int32_t j = jLo; j <= jHi; ++j) {
    const CROSSINGPOSITION at = PositionOf(t, r0 + static_cast<double>(j) * shift);
    bool passed = true;
    bool anyBin = anyDirectionBin;
    for (int i = t.nDirQuantities; i < t.nQuantities && passed; ++i) {
      const int q = t.quantity[i];
      const double v = PositionValue(at, q);
      passed = WithinLimits(t, q, q == kQuantityPhi ? PhiFor(v, t.limLow[q]) : v);
      if (passed && BinRanges(t, tt, s, q, v)) anyBin = true;
    }
    if (!passed || !anyBin) continue;
    MarkTally(s.tallyReach.planeBinned, row, index);
    ScoreTables(t, tt, s, row, j, sign, E, w, w2, weighted);
  }
}

// One tally (number i) of class `row` against the move that ended at the
// particle's current position; dOld is the stored distance, updated here, and
// inPlane the row's bits of the tallies in whose planes the particle lies.
// Called after every move: the test is kept small enough to be inlined, the
// scoring of a crossing (rare by comparison) is a call.
TQ_CPU_GPU inline void ScoreTally(const PLANETALLY& t, const TALLYTABLES& tt, TASKTALLIES& s, const PARTICLESTATE& p,
                                  bool weighted, int row, int32_t i, double* dOld, uint64_t* inPlane) {
  if (t.orgEnabled[p.org] == 0) return;
  const double c = Dot(p.pc.dir, t.normal);
  // Parallel to the planes: a particle in a plane stays there.
  if (c == 0.0) return;
  // This move leaves the plane that the particle has lain in since its start
  // (after a collision there): as from a start there, neither way crosses it.
  if (TallyBit(inPlane, i)) {
    ClearTallyBit(inPlane, i);
    *dOld = LeavingDistance(*dOld, c);
  }
  // Beyond the stack and moving away.
  if ((*dOld < 0.0 && c < 0.0) || (*dOld > t.extent && c > 0.0)) return;
  const double dPrev = *dOld;
  const double dNew = PlaneDistance(t, p.pc.pos);
  *dOld = dNew;
  int32_t jLo = 0, jHi = -1;
  if (!CrossedPlanes(t, dPrev, dNew, c > 0.0, p.escaped != 0, &jLo, &jHi)) return;
  ScoreCrossedPlanes(t, tt, s, p, weighted, row, c, dNew, jLo, jHi);
}

// Distance of d (the position's distance from plane 0) from the nearest
// value at which the tests of ScoreTally and CrossedPlanes decide otherwise:
// the planes, 0 and the extent (a distance on one of them has no room), or 0
// when the stored distance dOld lies on another side of one of them.
TQ_CPU_GPU inline double RoomBetweenPlanes(const PLANETALLY& t, double dOld, double d) {
  if (!(t.extent >= 0.0) || d != d) return 0.0;
  if (d < 0.0) return dOld < 0.0 ? -d : 0.0;
  if (d > t.extent) return dOld > t.extent ? d - t.extent : 0.0;
  if (t.nParallel <= 1 || d == t.extent) return 0.0;
  // Between planes j - 1 and j, as FirstPlaneAbove tells them apart.
  const double s = t.spacing;
  const int32_t j = FirstPlaneAbove(d, s);
  const double lower = (j - 1) * s;
  const double upper = j * s;
  if (dOld < lower || dOld >= upper) return 0.0;
  return fmin(d - lower, upper - d);
}

// Share of the ball's radius (or of the room left in it) that the paths of
// straight moves may use up before the ball is tested again: a move's length
// differs from its path only by the rounding of the direction's length, far
// less than 1e-9 of it.
constexpr double kClearPathShare = 1.0 - 1e-9;

// Radius of the ball around r in which no position can change the decisions
// of the tally: its room shrunk by a margin far above the rounding of the
// distances, and divided by |n|_1 >= |n|, which bounds the change of the
// distance per cm of displacement.
TQ_CPU_GPU inline double ClearRadius(const PLANETALLY& t, double dOld, VECTOR r) {
  const double d = PlaneDistance(t, r);
  const double room = RoomBetweenPlanes(t, dOld, d);
  const double scale = 1.0 + fabs(r.x) + fabs(r.y) + fabs(r.z) + fabs(t.offset) + t.extent + room;
  const double n1 = fabs(t.normal.x) + fabs(t.normal.y) + fabs(t.normal.z);
  return (room - 1.0e-12 * scale) / n1;
}

}  // namespace plane_tally

// Row of a particle kind among the plane-tally classes: 0 electrons and
// positrons, 1 photons.
TQ_CPU_GPU inline int32_t TallyKindOf(ParticleKind particleKind) { return IsPhoton(particleKind) ? 1 : 0; }

// The signed distances of particle p's position from every tally plane of
// one row, into distances, and the tallies in whose planes it lies, into
// inPlane.
TQ_CPU_GPU inline void ResetPlaneTallyRow(const TALLYTABLES& tt, const PARTICLESTATE& p, int row, double* distances,
                                          uint64_t* inPlane) {
  for (int32_t w = 0; w < kPlaneTallyWords; ++w) inPlane[w] = 0;
  const int32_t n = tt.nPlaneTalliesTot[row];
  if (n <= 0) return;
  const PLANETALLY* tallies = tt.tallyData[row];
  const VECTOR pos = p.pc.pos, dir = p.pc.dir;
  for (int32_t i = 0; i < n; ++i) {
    distances[i] = plane_tally::StartDistance(tallies[i], pos, dir);
    if (plane_tally::StartsInAPlane(tallies[i], distances[i], dir)) plane_tally::SetTallyBit(inPlane, i);
  }
}

// Stores the signed distances of the particle's position from every tally
// plane of its class (row kind) and of the TALLY class. Called when a particle
// starts (source, popped from the bank) or takes over a record in place
// (another kind or origin), before its first move. An electron or positron
// without tallies of its classes may fly any path without a test. `kept`:
// the start of a particle that started at the same point in the same
// direction, whose distances (both rows) are copied in place of being
// computed again.
TQ_CPU_GPU inline void ResetPlaneTallyDistances(TASKSTATE& task, int32_t kind, const FIXEDSTART* kept = nullptr) {
  const TALLYTABLES& tt = GetTallyTables();
  const bool untested =
      kind == kElectronTallies &&
      (!tt.planeTalliesPresent || (tt.nPlaneTalliesTot[kind] == 0 && tt.nPlaneTalliesTot[kAllParticleTallies] == 0));
  task.planeTallyClearPath = untested ? HUGE_VAL : 0.0;
  task.planeTallyAnchorOrg = task.org;
  if (!tt.planeTalliesPresent) return;
  task.planeTallyClear2 = 0.0;
  if (kept == nullptr) {
    ResetPlaneTallyRow(tt, task, kind, task.planeTallyDistance[0], task.planeTallyInPlane[0]);
    ResetPlaneTallyRow(tt, task, kAllParticleTallies, task.planeTallyDistance[1], task.planeTallyInPlane[1]);
    return;
  }
  const int32_t rows[2] = {kind, kAllParticleTallies};
  for (int32_t p = 0; p < 2; ++p) {
    const int32_t n = tt.nPlaneTalliesTot[rows[p]];
    for (int32_t i = 0; i < n; ++i) task.planeTallyDistance[p][i] = kept->planeTallyDistance[p][i];
    for (int32_t w = 0; w < kPlaneTallyWords; ++w) task.planeTallyInPlane[p][w] = kept->planeTallyInPlane[p][w];
  }
}

// After a full test of the tallies at an electron's or positron's position:
// the ball around it in which every tally's stored distance and the distance
// of any position lie on the same sides of all planes, 0 and the extent.
// While the particle (of the same origin) ends its moves inside, each tally
// would either keep its distance or store one of the same sides, and score
// nothing: the tests can be skipped without changing a single decision.
// Tallies that do not score the particle's origin never change.
TQ_CPU_GPU inline void SetPlaneTallyClearBall(TASKTALLIES& s, const PARTICLESTATE& p, int32_t kind) {
  const TALLYTABLES& tt = GetTallyTables();
  const int rows[2] = {kind, kAllParticleTallies};
  double radius = 1.0e300;
  for (int k = 0; k < 2; ++k) {
    const int row = rows[k];
    const int32_t n = tt.nPlaneTalliesTot[row];
    const PLANETALLY* tallies = tt.tallyData[row];
    for (int32_t i = 0; i < n && radius > 0.0; ++i) {
      if (tallies[i].orgEnabled[p.org] == 0) continue;
      const double r = plane_tally::ClearRadius(tallies[i], s.planeTallyDistance[k][i], p.pc.pos);
      if (!(r >= radius)) radius = r;  // a NaN leaves no ball
    }
  }
  s.planeTallyAnchor = p.pc.pos;
  s.planeTallyAnchorOrg = p.org;
  s.planeTallyClear2 = radius > 0.0 ? radius * radius : 0.0;
  s.planeTallyClearPath = radius > 0.0 ? radius * plane_tally::kClearPathShare : 0.0;
}

// Scores into s the crossings of the planes of one row by the move that has
// just brought particle p to p.pc.pos (with p.escaped set, its flight to
// infinity). Call after every move, only when
// GetTallyTables().planeTalliesPresent.
TQ_CPU_GPU inline void UpdatePlaneTallyRow(const TALLYTABLES& tt, TASKTALLIES& s, const PARTICLESTATE& p, bool weighted,
                                           int row, double* distances, uint64_t* inPlane) {
  // Count and table read once: the scoring writes through the tallies, which
  // the compiler cannot tell apart from them.
  const int32_t n = tt.nPlaneTalliesTot[row];
  const PLANETALLY* tallies = tt.tallyData[row];
  for (int32_t i = 0; i < n; ++i) {
    plane_tally::ScoreTally(tallies[i], tt, s, p, weighted, row, i, &distances[i], inPlane);
  }
}

// A photon's: inline in its flight (a few moves per history, each a test or
// two). A photon's flights are long beside its distances from the planes: a
// ball would seldom hold its next move.
TQ_CPU_GPU inline void UpdatePhotonPlaneTallies(TASKSTATE& task) {
  const TALLYTABLES& tt = GetTallyTables();
  const bool weighted = task.bank.wt != nullptr;
  UpdatePlaneTallyRow(tt, task, task, weighted, kPhotonTallies, task.planeTallyDistance[0], task.planeTallyInPlane[0]);
  UpdatePlaneTallyRow(tt, task, task, weighted, kAllParticleTallies, task.planeTallyDistance[1],
                      task.planeTallyInPlane[1]);
  task.planeTallyClear2 = 0.0;
  task.planeTallyClearPath = 0.0;
}

TQ_HOST_NOINLINE TQ_CPU_GPU inline void UpdatePlaneTallies(TASKSTATE& task, int32_t kind) {
  if (kind != kElectronTallies) {
    UpdatePhotonPlaneTallies(task);
    return;
  }
  const TALLYTABLES& tt = GetTallyTables();
  const bool weighted = task.bank.wt != nullptr;
  UpdatePlaneTallyRow(tt, task, task, weighted, kind, task.planeTallyDistance[0], task.planeTallyInPlane[0]);
  UpdatePlaneTallyRow(tt, task, task, weighted, kAllParticleTallies, task.planeTallyDistance[1],
                      task.planeTallyInPlane[1]);
  SetPlaneTallyClearBall(task, task, kind);
}

// True while the move that has just ended stays in the ball of the last full
// test (an escape always takes the full test).
TQ_CPU_GPU inline bool InsidePlaneTallyClearBall(const TASKTALLIES& s, const PARTICLESTATE& p) {
  const VECTOR d = p.pc.pos - s.planeTallyAnchor;
  return Dot(d, d) < s.planeTallyClear2 && p.escaped == 0 && p.org == s.planeTallyAnchorOrg;
}

// Inside the ball, the path that the particle may fly from where it is and
// stay inside whatever the direction: the room left to the ball's edge.
TQ_CPU_GPU inline void RenewPlaneTallyClearPath(TASKTALLIES& s, const PARTICLESTATE& p) {
  const VECTOR d = p.pc.pos - s.planeTallyAnchor;
  const double room = sqrt(s.planeTallyClear2) - sqrt(Dot(d, d));
  s.planeTallyClearPath = room > 0.0 ? room * plane_tally::kClearPathShare : 0.0;
}

// The plane crossings of the move that has just ended (the caller's hook
// after every move and in every escape), for a particle of the tally class
// `kind`.
TQ_CPU_GPU inline void ScorePlaneCrossingsOf(TASKSTATE& task, int32_t kind) {
  const TALLYTABLES& tt = GetTallyTables();
  if (!tt.planeTalliesPresent) return;
  // A kind without tallies of its class (electrons in a photon problem)
  // leaves at once.
  if (tt.nPlaneTalliesTot[kind] == 0 && tt.nPlaneTalliesTot[kAllParticleTallies] == 0) return;
  if (kind != kElectronTallies) {
    UpdatePhotonPlaneTallies(task);
    return;
  }
  if (InsidePlaneTallyClearBall(task, task)) {
    RenewPlaneTallyClearPath(task, task);
    return;
  }
  UpdatePlaneTallies(task, kind);
}

TQ_CPU_GPU inline void ScorePlaneCrossings(TASKSTATE& task) { ScorePlaneCrossingsOf(task, TallyKindOf(task.kind)); }

// The same for a move of an electron or positron, whose class is known.
TQ_CPU_GPU inline void ScoreChargedPlaneCrossings(TASKSTATE& task) { ScorePlaneCrossingsOf(task, kElectronTallies); }

// The same for a straight move of an electron or positron over `path` cm
// that ends inside the geometry: while the paths flown since the last test
// stay within the room it left, the move cannot have left the ball, and
// neither the test of the ball nor that of the tallies is needed. A path of
// 0 left (no ball, or no plane tallies) takes the tests.
TQ_CPU_GPU inline void ScoreChargedMovePlaneCrossings(TASKSTATE& task, double path) {
  task.planeTallyClearPath -= path;
  if (task.planeTallyClearPath > 0.0 && task.org == task.planeTallyAnchorOrg) return;
  ScoreChargedPlaneCrossings(task);
}
