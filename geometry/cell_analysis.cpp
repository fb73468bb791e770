/*
 * Decides, for a group of half-spaces given as surface indices and senses, whether their
 * intersection has volume, how two half-spaces relate, whether a curve reaches the region, and
 * whether two cells nest or overlap. Each public entry builds an AnalysisFrame and runs its
 * routine on the surfaces moved about the frame's origin, shifting any point it returns back to
 * absolute coordinates; without a frame the routine works on the absolute surfaces. AnalyzeRegion
 * searches the pairs for a vertex or edge, orients a direction into the region with MarchLine or
 * MarchLinePair, marches inward and checks every half-space. The precision passed by pointer can
 * be raised by that analysis and carries into later calls.
 */
#include "geometry/cell_analysis.h"

#include <cmath>
#include <vector>

#include "geometry/analysis_frame.h"
#include "geometry/analysis_messages.h"
#include "geometry/curve_surface.h"
#include "geometry/intersection_curves.h"
#include "geometry/root_finding.h"
#include "geometry/surface_functions.h"

namespace {

// Marks "no surface" in the candidate records and in the exclusions handed to MarchLinePair.
constexpr int kNone = -1;
// Codes of IntersectSurfaces as SurfacePairRelation reads them.
constexpr int kCodeMutuallyOutside = -kPairMutuallyOutside;
constexpr int kCodeFirstInside = -kPairFirstInside;
constexpr int kCodeSecondInside = -kPairSecondInside;
constexpr int kCodeOtherRelation = -kPairOtherRelation;
// Verdicts of the march into the interior.
enum Verdict : int { kNoVerdict = 0, kInside = 1, kOutside = 2 };

// Signed value of s at p. Throughout this file, senses[l] * Value > precision counts as strictly
// inside half-space l, and |Value| <= precision counts as on the surface.
double Value(const SURFACE* s, VECTOR p) { return DistanceToSurface(&p, s); }

// surfaces holds indices into g.surf, so position is a place in the group, not a surface number;
// in a framed view the indices are 0 .. n - 1.
const SURFACE* SurfaceAt(const GeometryAnalysis& g, const uint16_t* surfaces, int position) {
  return &g.surf[surfaces[position]];
}

// Index of the sense pair (s_i, s_j) in the columns (-,-), (-,+), (+,-), (+,+).
int SenseColumn(int si, int sj) { return (si > 0 ? 2 : 0) + (sj > 0 ? 1 : 0); }

// What the candidate search of AnalyzeCell has recorded.
struct Candidate {
  // Positions in the group, not indices into g.surf, with i < j as CandidateSearch::Run visits
  // them.
  int i = kNone, j = kNone;  // the pair whose curve carries the point
  int third = kNone;         // the third surface of a vertex, kNone for an edge
  CURVE curve{};
  // Stays the zero vector for a free edge branch until EdgeStart sets the start point.
  VECTOR point{};
  double parameter = 0.0;
  int branch = 0;
  std::vector<int> through;  // further surfaces through the point
};

// ---- Step 1 of AnalyzeCell: the first simple vertex or untouched edge
// branch (done = true), else the candidate with the fewest further surfaces
// through its point.
struct CandidateSearch {
  const GeometryAnalysis& g;
  int n;
  const uint16_t* surfaces;
  const int8_t* senses;
  // Read here, never changed; AnalyzeRegion may raise it after the search.
  double* precision;
  Candidate recorded;  // best so far (pair kNone: none)
  Candidate finished;  // the simple vertex or untouched branch that ended the search
  bool done = false;
  // Fewest further surfaces seen so far. AnalyzeRegion starts it at n, so only points with fewer
  // than n further surfaces are recorded, and each later record needs strictly fewer.
  int bestCount;

  // The further surfaces through root point p (kNone-terminated failure: the
  // point lies outside some half-space).
  bool Through(VECTOR p, int i, int j, int k, std::vector<int>& list) const {
    // A root lying outside any other half-space by more than precision bounds nothing, so it is
    // dropped. Surfaces within precision of it pass through the point as well and are listed: at a
    // cube's corner cut by a fourth plane through that corner, the list holds that plane.
    list.clear();
    for (int l = 0; l < n; ++l) {
      if (l == i || l == j || l == k) continue;
      const double f = Value(SurfaceAt(g, surfaces, l), p);
      if (senses[l] * f < -*precision) return false;
      if (fabs(f) <= *precision) list.push_back(l);
    }
    return true;
  }

  void Record(int i, int j, const CURVE& curve, int third, VECTOR p, double t, int branch,
              const std::vector<int>& list) {
    // The curve is copied only when the pair changes; later records of the same pair keep it.
    if (recorded.i != i || recorded.j != j) {
      recorded.i = i;
      recorded.j = j;
      recorded.curve = curve;
    }
    recorded.third = third;
    recorded.point = p;
    recorded.parameter = t;
    recorded.branch = branch;
    recorded.through = list;
  }

  void Finish(int i, int j, const CURVE& curve, int third, VECTOR p, double t, int branch) {
    finished.i = i;
    finished.j = j;
    finished.curve = curve;
    finished.third = third;
    finished.point = p;
    finished.parameter = t;
    finished.branch = branch;
    // A finished candidate has no further surfaces by construction.
    finished.through.clear();
    done = true;
  }

  void Pair(int i, int j) {
    CURVE curve{};
    const int code = IntersectSurfaces(SurfaceAt(g, surfaces, i), SurfaceAt(g, surfaces, j), &curve, *precision, g.tol);
    // Relation codes (below 1) and intersections without a parametrised curve give nothing to
    // search on.
    if (code < 1 || code > kLastParametrisedCurve) return;
    const int nb = CurveBranchCount(code);
    // Per branch: -1 once some surface puts the branch outside its half-space; otherwise the
    // number of surfaces the branch lies on, which are listed in lists[b].
    int counts[4] = {0, 0, 0, 0};
    std::vector<int> lists[4];
    bool anyPoint = false;
    int branchOf[kMaxRoots];
    double parameterOf[kMaxRoots];
    VECTOR pointOf[kMaxRoots];
    std::vector<int> through;
    for (int k = 0; k < n; ++k) {
      if (k == i || k == j) continue;
      const SURFACE* sk = SurfaceAt(g, surfaces, k);
      int side = 0;
      const int R = IntersectCurveSurface(&curve, sk, branchOf, *precision, parameterOf, pointOf, &side, g.tol);
      // No root means sk does not cut the curve, so its side, or each branch's side, decides.
      if (R == 0) {
        if (senses[k] * side < 0) return;  // the whole curve lies outside half-space k
        for (int b = 0; b < nb; ++b) {
          const int v = CurveSideOfSurface(&curve, b, sk, *precision);
          if (senses[k] * v < 0) {
            counts[b] = -1;
          } else if (v == 0 && counts[b] >= 0) {
            // A branch lying on sk keeps sk as a further surface. An excluded branch stays at -1.
            lists[b].push_back(k);
            ++counts[b];
          }
        }
        continue;
      }
      anyPoint = true;
      for (int r = 0; r < R; ++r) {
        if (!Through(pointOf[r], i, j, k, through)) continue;
        // A root on exactly three surfaces is a simple vertex, and it ends the whole search.
        if (through.empty()) {
          Finish(i, j, curve, k, pointOf[r], parameterOf[r], branchOf[r]);
          return;
        }
        if (static_cast<int>(through.size()) < bestCount) {
          bestCount = static_cast<int>(through.size());
          Record(i, j, curve, k, pointOf[r], parameterOf[r], branchOf[r], through);
        }
      }
    }
    // A curve cut by another surface is bounded by its roots, so its branches are not taken as
    // edges.
    if (anyPoint) return;
    for (int b = 0; b < nb; ++b) {
      // Excluded branches, and those no better than the best record, are skipped.
      if (counts[b] < 0 || counts[b] >= bestCount) continue;
      bestCount = counts[b];
      // No other surface touches the branch, so it is a free edge, which ends the search.
      if (counts[b] == 0) {
        Finish(i, j, curve, kNone, VECTOR{}, 0.0, b);
        return;
      }
      Record(i, j, curve, kNone, VECTOR{}, 0.0, b, lists[b]);
    }
  }

  // Visits the pairs in the order (0,1), (0,2), ..., (1,2), ...; the first finished candidate
  // stops the loops.
  void Run() {
    for (int i = 0; i < n && !done; ++i)
      for (int j = i + 1; j < n && !done; ++j) Pair(i, j);
  }
};

// Start point of an edge: the line's point, the conic branch's vertex, or
// the middle of a closed curve's range.
void EdgeStart(Candidate& c, double precision) {
  const int type = c.curve.type;
  // Lines take their branch's stored point as the start, at parameter 0.
  if (type <= kCurveApexLines) {
    c.point = c.curve.point[c.branch];
    c.parameter = 0.0;
  } else if (type == kCurveConeHyperbola || type == kCurveConeParabola) {
    c.parameter = 0.0;
    c.point = CurvePoint(&c.curve, 0, 0.0, precision);
  } else {
    // A range of 0 to 6.28, for example, starts at the point of parameter 3.14.
    c.parameter = 0.5 * (c.curve.range[0] + c.curve.range[1]);
    c.point = CurvePoint(&c.curve, c.branch, c.parameter, precision);
  }
}

// SurfaceNormal fills n and returns its address; the vector is returned by value, so the local
// does not outlive the call.
VECTOR NormalAt(const SURFACE* s, VECTOR p, double precision) {
  VECTOR n;
  return *SurfaceNormal(&n, s, p, precision);
}

// ---- Step 4 of AnalyzeCell: the direction into the interior; the zero
// vector with *result set when none can be built.
VECTOR InteriorDirection(const GeometryAnalysis& g, const Candidate& c, bool vertex, const std::vector<int>& list,
                         const uint16_t* surfaces, const int8_t* senses, double precision, int* result) {
  const VECTOR zero{0.0, 0.0, 0.0};
  const int m = static_cast<int>(list.size());
  // atApex: the start lies within precision of the apex lines' point[0].
  const bool atApex = c.curve.type == kCurveApexLines && Norm(c.point - c.curve.point[0]) <= precision;
  // Edges and simple vertices build one candidate per surface of the list. MarchLine turns each
  // candidate into its surface's half-space and sums them.
  if (!vertex || m == 3) {
    const VECTOR T = CurveTangent(&c.curve, c.branch, c.parameter);
    // Without a tangent, the wedge around the curve cannot be spanned.
    if (Norm(T) == 0.0) {
      *result = kRegionDoubtful;
      return zero;
    }
    VECTOR candidates[3];
    int n;
    int special;
    if (!vertex) {  // list = [i, j]
      // Both candidates lie perpendicular to the edge. The first runs along surface j and is
      // turned into half-space i; the second runs along surface i and is turned into half-space j.
      candidates[0] = Cross(T, NormalAt(SurfaceAt(g, surfaces, c.j), c.point, precision));
      candidates[1] = Cross(T, NormalAt(SurfaceAt(g, surfaces, c.i), c.point, precision));
      n = 2;
      special = atApex ? 2 : kNone;
    } else {  // list = [k, j, i]
      const VECTOR nk = NormalAt(SurfaceAt(g, surfaces, c.third), c.point, precision);
      const VECTOR nj = NormalAt(SurfaceAt(g, surfaces, c.j), c.point, precision);
      const VECTOR ni = NormalAt(SurfaceAt(g, surfaces, c.i), c.point, precision);
      // Each candidate lies in two of the surfaces and is oriented against the third. T runs along
      // i and j and is checked against k; ni x nk runs along i and k and is checked against j; nk
      // x nj runs along k and j and is checked against i.
      candidates[0] = T;
      candidates[1] = Cross(ni, nk);
      candidates[2] = Cross(nk, nj);
      n = 3;
      // At the apex, a wrong-pointing tangent candidate is replaced by one of the curve's
      // directions instead of being reversed.
      special = atApex ? 0 : kNone;
    }
    // A zero result means some candidate was too short, never settled against its surface, or the
    // sum cancelled.
    const VECTOR d = MarchLine(g, n, &c.point, candidates, surfaces, senses, list.data(), special, precision, &c.curve);
    if (Norm(d) == 0.0) *result = kRegionNoDirection;
    return d;
  }
  // Several surfaces meet at the vertex: the distinct edge directions along the region.
  std::vector<VECTOR> normals(m);
  // Normals at the vertex of every surface through it, in list order, as MarchLinePair indexes
  // them.
  for (int q = 0; q < m; ++q) normals[q] = NormalAt(SurfaceAt(g, surfaces, list[q]), c.point, precision);
  std::vector<VECTOR> edges;  // this call's own edge-direction scratch
  edges.reserve(static_cast<size_t>(m) * (m - 1) / 2);
  for (int a = 0; a < m; ++a)
    for (int b = a + 1; b < m; ++b) {
      // a and b are positions in list. x1 and x2 are kNone, so no pair is excluded.
      int pa = a, pb = b, status = 0;
      const VECTOR e = MarchLinePair(g, kNone, &pa, &pb, kNone, kNone, c.point, m, list.data(), surfaces, senses,
                                     normals.data(), precision, &status);
      if (status != kEdgeAlongRegion) continue;
      bool distinct = true;
      // Only the cross product's length is compared, so antiparallel directions also count as the
      // same.
      for (const VECTOR& kept : edges) distinct = distinct && Norm(Cross(e, kept)) > g.tol.anglePrecision;
      if (distinct) edges.push_back(e);
    }
  // Fewer than three distinct edges along the region are taken as no direction.
  if (edges.size() < 3) {
    *result = kRegionNoDirection;
    return zero;
  }
  // The unit edges sum to a direction into the corner they bound: (1,0,0), (0,1,0) and (0,0,1)
  // give (1,1,1)/√3.
  VECTOR sum = zero;
  for (const VECTOR& e : edges) sum += e;
  if (Norm(sum) == 0.0) {
    *result = kRegionNoDirection;
    return zero;
  }
  return sum / Norm(sum);
}

// ---- Step 5 of AnalyzeCell: march from the point along D in doubling steps
// until the verdict has repeated four times; true when it ends inside. Any
// surface of the list through the point that the march still touches gives
// no verdict: a point on a bounding surface is not inside.
bool MarchInside(const GeometryAnalysis& g, VECTOR* point, VECTOR D, const std::vector<int>& list,
                 const uint16_t* surfaces, const int8_t* senses, double precision) {
  // The steps are precision, then 2, 4, ... times it, accumulated, so the point lies 1, 3, 7, 15
  // ... precisions from the start. previous starts at kInside, so kMarchVerdictRepeats inside
  // verdicts in a row suffice, while an outside run needs one more because its first verdict
  // resets the count.
  double h = 0.5 * precision;
  int previous = kInside, repeats = 0;
  for (int step = 0; step < kMarchMaxDoublings; ++step) {
    h *= 2.0;
    // Beyond maxDistanceRatio precisions per step the march gives up, and the caller's point is
    // left where it stopped.
    if (h > precision * g.tol.maxDistanceRatio) return false;
    *point += h * D;
    int verdict = kInside;
    // Only the surfaces through the start are tested here; AnalyzeRegion then checks all n with
    // StrictlyInside.
    for (int q : list) {
      const double f = Value(SurfaceAt(g, surfaces, q), *point);
      if (fabs(f) <= precision) {
        verdict = kNoVerdict;
        break;
      }
      if (senses[q] * f < 0.0) {
        verdict = kOutside;
        break;
      }
    }
    // A step on a surface neither extends nor breaks the run.
    if (verdict == kNoVerdict) continue;
    if (verdict != previous) {
      previous = verdict;
      repeats = 0;
    } else if (++repeats == kMarchVerdictRepeats) {
      return verdict == kInside;
    }
  }
  return false;
}

bool StrictlyInside(const GeometryAnalysis& g, VECTOR p, int n, const uint16_t* surfaces, const int8_t* senses,
                    double precision) {
  // The negated comparison also rejects a NaN value.
  for (int q = 0; q < n; ++q)
    if (!(senses[q] * Value(SurfaceAt(g, surfaces, q), p) > precision)) return false;
  return true;
}

// Sample points of a surface for the interior search of a region without a
// vertex or edge: its reference point's neighbours across the surface.
int SurfaceSamples(const SURFACE* s, VECTOR* out) {
  // A sphere has no axis, so z serves. helper is a coordinate axis far from a (|a.x| < 0.6), so u
  // and v form an orthonormal pair across a when a is a unit vector.
  const VECTOR a = s->type == kSurfaceSphere ? Init(0.0, 0.0, 1.0) : s->axis;
  const VECTOR helper = fabs(a.x) < 0.6 ? Init(1.0, 0.0, 0.0) : Init(0.0, 1.0, 0.0);
  VECTOR u = Cross(a, helper);
  u /= Norm(u);
  const VECTOR v = Cross(a, u);
  const VECTOR across[4] = {u, -u, v, -v};
  switch (s->type) {
    // A plane gives its point and four points 1 cm from it within the plane.
    case kSurfacePlane:
      out[0] = s->point;
      for (int q = 0; q < 4; ++q) out[1 + q] = s->point + across[q];
      return 5;
    case kSurfaceSphere:
      // A sphere gives four points on the equator about a and its two poles.
      for (int q = 0; q < 4; ++q) out[q] = s->point + s->radius * across[q];
      out[4] = s->point + s->radius * a;
      out[5] = s->point - s->radius * a;
      return 6;
    case kSurfaceCylinder:
      // A cylinder gives four points around the axis at its radius.
      for (int q = 0; q < 4; ++q) out[q] = s->point + s->radius * across[q];
      return 4;
    case kSurfaceCone:
      // A cone gives four points 1 cm along the axis from the apex, offset by tanHalfAngle, which
      // is the cone's radius there for a unit axis.
      for (int q = 0; q < 4; ++q) out[q] = s->point + a + s->tanHalfAngle * across[q];
      return 4;
    default:
      // Other surface kinds give no samples.
      return 0;
  }
}

// A point strictly inside a region that has no vertex and no edge (nested
// spheres of a shell, coaxial cylinders): from sample points of each bounding
// surface, steps of doubling length along the normal into its half-space.
// Only a point that passes the test of every half-space is returned.
bool InteriorPointWithoutEdges(const GeometryAnalysis& g, int n, const uint16_t* surfaces, const int8_t* senses,
                               double precision, VECTOR* point) {
  // Six entries, the most SurfaceSamples writes (for a sphere).
  VECTOR samples[6];
  for (int k = 0; k < n; ++k) {
    const SURFACE* s = SurfaceAt(g, surfaces, k);
    const int count = SurfaceSamples(s, samples);
    for (int q = 0; q < count; ++q) {
      // senses[k] times the normal is taken as the way into half-space k.
      const VECTOR inward = senses[k] * NormalAt(s, samples[q], precision);
      // Each trial is the sample moved by h, not accumulated, so the trials lie precision, 2, 4
      // ... precisions from it.
      for (double h = precision; h <= precision * g.tol.maxDistanceRatio; h *= 2.0) {
        const VECTOR p = samples[q] + h * inward;
        if (StrictlyInside(g, p, n, surfaces, senses, precision)) {
          *point = p;
          return true;
        }
        // On a curved surface a long step can cross out of half-space k again (through a sphere,
        // for example), and longer steps would stay out.
        if (senses[k] * Value(s, p) < -precision) break;
      }
    }
  }
  return false;
}

void WarnPrecision(const GeometryAnalysis& g, double value) {
  // Falls back to stdout when the analysis has no console stream.
  fprintf(g.console != nullptr ? g.console : stdout, kMsgPrecisionIncreased, value);
}

// Side of cell c for plane p of an axis (0 when no table).
int PlaneSide(const GeometryAnalysis& g, int axis, int plane, int cell) {
  // One row of nCells entries per plane of the axis. Entries of -1 and +1 (opposite sides)
  // multiply to -1, while a 0 (no table, or no side) never separates.
  return g.planeCellSide[axis] != nullptr ? g.planeCellSide[axis][static_cast<size_t>(plane) * g.nCells + cell] : 0;
}

// True when some coordinate plane has the two cells on opposite sides.
bool PlaneSeparates(const GeometryAnalysis& g, int a, int b) {
  for (int axis = 0; axis < 3; ++axis)
    for (int p = 0; p < g.nPlanes[axis]; ++p)
      if (PlaneSide(g, axis, p, a) * PlaneSide(g, axis, p, b) == -1) return true;
  return false;
}

// Keeps the entries not marked, in order; returns the new count.
int Compact(std::vector<uint16_t>& surfaces, std::vector<int8_t>& senses, const std::vector<uint8_t>& removed) {
  // Works in place and keeps the order of the kept entries; removed must have the old length.
  int kept = 0;
  for (size_t q = 0; q < surfaces.size(); ++q) {
    if (removed[q]) continue;
    surfaces[kept] = surfaces[q];
    senses[kept] = senses[q];
    ++kept;
  }
  surfaces.resize(kept);
  senses.resize(kept);
  return kept;
}

// ---- A march along the curve of CurveInRegion from a root at t on branch b
// that lies on surface e too: the first parameter (positive steps, then
// negative) at which the point is inside both e and q and every other
// surface but x1 and x2.
struct RegionView {
  const GeometryAnalysis& g;
  const CURVE* curve;
  int n;
  const SURFACE* const* surfaces;
  const int8_t* senses;
  double precision;
  // Positions of surfaces left out of every test.
  int x1, x2;

  // Positive when p is strictly inside half-space l.
  double Signed(int l, VECTOR p) const { return senses[l] * Value(surfaces[l], p); }

  // Result for root point p meeting surface q: fails, or the first l not
  // strictly inside (kNone when p is inside all).
  bool Test(VECTOR p, int q, int skip, int* onSurface) const {
    *onSurface = kNone;
    // With x1 = 0, x2 = 1, q = 3 and skip = kNone, surfaces 2, 4, 5 ... are tested. The first one
    // within precision becomes *onSurface; one outside by more than precision fails the test.
    for (int l = 0; l < n; ++l) {
      if (l == x1 || l == x2 || l == q || l == skip) continue;
      const double s = Signed(l, p);
      if (s < -precision) return false;
      if (s <= precision && *onSurface == kNone) *onSurface = l;
    }
    return true;
  }

  // Takes doubling steps from base (the first is 2 base) in each direction, within [t0, t1], until
  // the point is off both e and q by more than precision. Success needs the point inside both and
  // inside all the others, touching none.
  bool MarchFromRoot(int branch, double t, int q, int e, double t0, double t1, double base) const {
    for (double direction : {1.0, -1.0}) {
      double step = base;
      double se = 0.0, sq = 0.0;
      VECTOR p{};
      for (int i = 0; i < kMarchMaxDoublings; ++i) {
        step *= 2.0;
        const double tt = t + direction * step;
        if (tt < t0 || tt > t1) break;
        p = CurvePoint(curve, branch, tt, precision);
        se = Signed(e, p);
        // q is evaluated only once the point is off e. A direction whose first step already leaves
        // [t0, t1] keeps se and sq at 0 and fails.
        if (fabs(se) > precision) sq = Signed(q, p);
        if (fabs(se) > precision && fabs(sq) > precision) break;
      }
      int onSurface;
      if (se > precision && sq > precision && Test(p, q, e, &onSurface) && onSurface == kNone) return true;
    }
    return false;
  }
};

// ---- The routines below work on the surfaces as they are given; the
// public ones run them in the frame of the group (analysis_frame.h).

int PairRelation(const GeometryAnalysis& g, const uint16_t* surfaces, int i, int j, const int8_t* senses,
                 double precision, uint8_t* notParameterised) {
  CURVE curve{};
  const SURFACE* si = SurfaceAt(g, surfaces, i);
  const SURFACE* sj = SurfaceAt(g, surfaces, j);
  const int code = IntersectSurfaces(si, sj, &curve, precision, g.tol);
  int factor = 0;
  // For coincident planes whose axes face opposite ways the meaning of the sense is flipped, so
  // factor is -1; other coincident surfaces keep factor 1.
  if (code == kPairSameSurface) factor = si->type == kSurfacePlane && Dot(si->axis, sj->axis) <= 0.0 ? -1 : 1;
  // p < 0 means complementary half-spaces, whose intersection is empty (0). p > 0 means the same
  // half-space twice, so i is dropped (-1). Otherwise factor is 0 and the table decides.
  const int p = senses[i] * senses[j] * factor;
  if (p < 0) return 0;
  if (p > 0) return -1;
  // Results as CellsOverlap and CellInsideCell read them: 0 is an empty intersection, -1 means
  // half-space i is redundant, -2 means half-space j is redundant, and 1 means both are needed.
  // For two disjoint spheres with senses (-, +), inside i implies outside j, so the result is -2.
  static constexpr int kTable[4][4] = {
      {0, -2, -1, 1},  // each outside the other
      {-2, 0, 1, -1},  // i inside j
      {-1, 1, 0, -2},  // j inside i
      {1, -1, -2, 0},  // any other relation
  };
  // The column follows from the senses: (+, -), for example, is column 2.
  const int column = SenseColumn(senses[i], senses[j]);
  switch (code) {
    case kCodeMutuallyOutside:
      return kTable[0][column];
    case kCodeFirstInside:
      return kTable[1][column];
    case kCodeSecondInside:
      return kTable[2][column];
    case kCodeOtherRelation:
      return kTable[3][column];
    default:
      // An intersection without a parametrised curve is flagged, so callers mark their outcome as
      // uncertain.
      if (code > kLastParametrisedCurve) *notParameterised = 1;
      return 1;
  }
}

int AnalyzeRegion(const GeometryAnalysis& g, int n, const uint16_t* surfaces, const int8_t* senses, VECTOR* point,
                  uint8_t* kind, double* precision) {
  *kind = kPointNone;
  // A single half-space is left undecided.
  if (n < 2) return kRegionUndecided;

  // ---- 1-2. Candidate vertex or edge.
  CandidateSearch search{g, n, surfaces, senses, precision, {}, {}, false, n};
  // bestCount starts at n, a count no candidate reaches.
  search.Run();
  const bool candidateRecorded = search.recorded.i != kNone;
  // With no simple vertex or free edge and nothing recorded (or only two surfaces), the region may
  // have no edges at all, as for nested spheres. Two half-spaces count as having volume even when
  // no interior point is found.
  if (!search.done && (n == 2 || !candidateRecorded)) {
    if (InteriorPointWithoutEdges(g, n, surfaces, senses, *precision, point)) {
      *kind = kPointInterior;
      return kRegionHasVolume;
    }
    return n == 2 ? kRegionHasVolume : kRegionUndecided;
  }
  // A finished candidate is preferred; otherwise the one with the fewest further surfaces is used.
  Candidate c = search.done ? search.finished : search.recorded;
  const bool vertex = c.third != kNone;
  *kind = vertex ? kPointVertex : kPointNone;

  // ---- 3. Start point and the surfaces through it.
  std::vector<int> list;
  if (vertex) {
    // The third surface's value at the root can exceed precision. The precision is then raised to
    // it, with a warning, so that later tests take the vertex as lying on that surface.
    const double d = fabs(Value(SurfaceAt(g, surfaces, c.third), c.point));
    if (d > *precision) {
      *precision = d;
      WarnPrecision(g, d);
    }
    // The order [k, j, i] is what InteriorDirection's vertex candidates expect.
    list = {c.third, c.j, c.i};
  } else {
    // An edge starts at EdgeStart's point, not at the recorded one, which is the zero vector for a
    // free branch.
    EdgeStart(c, *precision);
    list = {c.i, c.j};
  }
  list.insert(list.end(), c.through.begin(), c.through.end());
  *point = c.point;

  // ---- 4. Direction into the interior.
  int failure = 0;
  const VECTOR D = InteriorDirection(g, c, vertex, list, surfaces, senses, *precision, &failure);
  // The failure is kRegionDoubtful or kRegionNoDirection.
  if (failure != 0) return failure;

  // ---- 5-6. March inside and check every half-space.
  if (MarchInside(g, point, D, list, surfaces, senses, *precision) &&
      StrictlyInside(g, *point, n, surfaces, senses, *precision)) {
    *kind = kPointInterior;
    return kRegionHasVolume;
  }
  // If no interior is reached from a simple vertex or free edge, the region is empty. Once any
  // candidate with further surfaces was recorded, even if a simple one finished the search later,
  // the verdict is only doubtful.
  return candidateRecorded ? kRegionDoubtful : kRegionEmpty;
}

}  // namespace

VECTOR MarchLinePair(const GeometryAnalysis& g, int k, int* a, int* b, int x1, int x2, VECTOR vertex, int m,
                     const int* list, const uint16_t* surfaces, const int8_t* senses, const VECTOR* normals,
                     double precision, int* status) {
  const VECTOR zero{0.0, 0.0, 0.0};
  // For k = 4: sqrt(33) = 5.74, (5.74 + 1) / 2 = 3.37, so bb = 3 and a = 4 - 3 = 1, the pair (1,
  // 3). The two loops correct any rounding of the square root.
  if (k >= 0) {  // pair number k = b (b - 1) / 2 + a with a < b
    int bb = static_cast<int>((sqrt(8.0 * k + 1.0) + 1.0) / 2.0);
    while (bb * (bb - 1) / 2 > k) --bb;
    while ((bb + 1) * bb / 2 <= k) ++bb;
    *b = bb;
    *a = k - bb * (bb - 1) / 2;
  }
  // a and b are positions in list, compared with the excluded positions x1 and x2.
  if (*a == x1 || *a == x2 || *b == x1 || *b == x2) {
    *status = kEdgeExcluded;
    return zero;
  }
  // The edge of surfaces a and b runs along the cross product of their normals. Nearly parallel
  // normals leave it undefined.
  VECTOR e = Cross(normals[*a], normals[*b]);
  if (Norm(e) <= g.tol.anglePrecision) {
    *status = kEdgeParallelNormals;
    return zero;
  }
  e /= Norm(e);
  // Tries forward, then backward; the first orientation that stays along the region is returned.
  for (double orientation : {1.0, -1.0}) {
    const VECTOR d = orientation * e;
    VECTOR p = vertex;
    double h = 0.5 * precision;
    int previous = kEdgeAlongRegion, repeats = 0;
    // A step outside some half-space gives no verdict but sets outsideSeen. The next step with a
    // verdict then counts as kEdgeLeftRegion and clears the mark.
    bool outsideSeen = false;
    *status = kEdgeStepLimit;
    for (int step = 0; step < kMarchMaxDoublings; ++step) {
      h *= 2.0;
      if (h > precision * g.tol.maxDistanceRatio) break;
      p += h * d;
      int verdict = kEdgeAlongRegion;
      bool hasVerdict = true;
      for (int q = 0; q < m; ++q) {
        if (q == *a || q == *b) continue;
        const double f = Value(SurfaceAt(g, surfaces, list[q]), p);
        // Touching another surface ends the scan with the along-region verdict, unless an outside
        // step came since the last verdict.
        if (fabs(f) <= precision) {
          if (outsideSeen) hasVerdict = false;
          break;
        }
        if (senses[list[q]] * f < 0.0) {
          outsideSeen = true;
          hasVerdict = false;
          break;
        }
      }
      if (!hasVerdict) continue;
      if (outsideSeen) verdict = kEdgeLeftRegion;
      outsideSeen = false;
      if (verdict != previous) {
        previous = verdict;
        repeats = 0;
      } else if (++repeats == kMarchVerdictRepeats) {
        *status = verdict;
        break;
      }
    }
    // Otherwise the reverse orientation is tried.
    if (*status == kEdgeAlongRegion) return d;
  }
  // If neither orientation runs along the region, status holds the reverse march's outcome and the
  // unit e is returned, so callers go by status.
  return e;
}

// Normalises each candidates[q] in place and orients it into half-space list[q]. Returns their
// normalised sum, or the zero vector when a candidate is shorter than anglePrecision, fails to
// settle, or the sum cancels.
VECTOR MarchLine(const GeometryAnalysis& g, int n, const VECTOR* start, VECTOR* candidates, const uint16_t* surfaces,
                 const int8_t* senses, const int* list, int special, double precision, const CURVE* curve) {
  const VECTOR zero{0.0, 0.0, 0.0};
  VECTOR sum = zero;
  for (int q = 0; q < n; ++q) {
    VECTOR& d = candidates[q];
    const double length = Norm(d);
    if (length <= g.tol.anglePrecision) return zero;
    d /= length;
    // ---- Watch surface list[q] along d until its change keeps one sign four
    // steps running; a direction along which it never settles (tangent to it)
    // fails at the step limit.
    const int w = list[q];
    const SURFACE* s = SurfaceAt(g, surfaces, w);
    VECTOR p = *start;
    double h = 0.5 * precision;
    double previousValue = 0.0, previousChange = 0.0, change = 0.0;
    int counter = 0;
    bool settled = false;
    for (int step = 0; step < kMarchMaxDoublings; ++step) {
      h *= 2.0;
      if (h > precision * g.tol.maxDistanceRatio) break;
      p += h * d;
      const double f = Value(s, p);
      // From the second point on, change is the difference from the previous value. counter counts
      // changes of one sign in a row and restarts on a sign flip or a zero change; the first
      // change, compared with previousChange 0, always restarts it.
      if (step > 0) {
        change = f - previousValue;
        counter = change * previousChange <= 0.0 ? 0 : counter + 1;
        previousChange = change;
        if (counter == kMarchVerdictRepeats) {
          settled = true;
          break;
        }
      }
      previousValue = f;
    }
    if (!settled) return zero;
    // A settled change against the sense means d leaves the half-space, so d is reversed.
    if (senses[w] * change < 0.0) {
      if (q == special) {
        // For the special candidate, the curve direction most opposed to d is taken instead of -d.
        d = (Dot(d, curve->dir[0]) < Dot(d, curve->dir[1])) ? curve->dir[0] : curve->dir[1];
      } else {
        d = -d;
      }
    }
    sum += d;
  }
  const double length = Norm(sum);
  return length > 0.0 ? sum / length : zero;
}

namespace {

int CurveInGroup(const GeometryAnalysis& g, const CURVE* curve, int n, const SURFACE* const* surfaces,
                 const int8_t* senses, VECTOR* point, int* position, double precision, int x1, int x2) {
  const int code = curve->type;
  const int nb = CurveBranchCount(code);
  // For a curve with several branches, a branch is excluded when some surface puts it outside and
  // met when a root lies on it; remaining counts the branches still undecided.
  enum BranchState : uint8_t { kUndecided, kExcluded, kMet };
  BranchState state[4] = {kUndecided, kUndecided, kUndecided, kUndecided};
  int remaining = nb;
  int result = kCurveWhollyInRegion;
  // Lines and a cone's hyperbola or parabola are searched on [-range[0], range[0]]; the other
  // curves on [range[0], range[1]].
  const bool unbounded = code <= kCurveApexLines || code == kCurveConeHyperbola || code == kCurveConeParabola;
  const double t0 = unbounded ? -curve->range[0] : curve->range[0];
  const double t1 = curve->range[unbounded ? 0 : 1];
  const bool conicBranch = code == kCurveConeHyperbola || code == kCurveConeParabola;
  // Base step of the march from a root: anglePrecision for circles and ellipses, sqrt(precision)
  // for a cone's conic branch until a root refines it, and precision otherwise.
  double base = (code >= kCurveCircle && code <= kCurveConeEllipse) ? g.tol.anglePrecision
                : conicBranch                                       ? sqrt(precision)
                                                                    : precision;
  const RegionView region{g, curve, n, surfaces, senses, precision, x1, x2};
  int branchOf[kMaxRoots];
  double parameterOf[kMaxRoots];
  VECTOR pointOf[kMaxRoots];
  for (int q = 0; q < n; ++q) {
    if (q == x1 || q == x2) continue;
    int side = 0;
    const int R = IntersectCurveSurface(curve, surfaces[q], branchOf, precision, parameterOf, pointOf, &side, g.tol);
    if (R == 0) {
      // A side against the sense puts the whole curve outside half-space q, and so outside the
      // region.
      if ((side != 0 || nb == 1) && senses[q] * side < 0) return kCurveOutsideRegion;
      // When the branches lie on different sides (side 0), they are judged one by one, and those
      // outside half-space q are excluded.
      if (side == 0 && nb > 1 && remaining > 0) {
        for (int b = 0; b < nb; ++b) {
          if (state[b] != kUndecided) continue;
          if (senses[q] * CurveSideOfSurface(curve, b, surfaces[q], precision) < 0) {
            state[b] = kExcluded;
            --remaining;
          }
        }
      }
      continue;
    }
    // A negative count also carries roots; its magnitude is used.
    const int roots = R < 0 ? -R : R;
    for (int r = 0; r < roots; ++r) {
      const int b = branchOf[r];
      const double t = parameterOf[r];
      if (nb > 1 && state[b] == kUndecided) {
        state[b] = kMet;
        --remaining;
      }
      // Any root turns the verdict from wholly-in to entering, and each failed root then sets it
      // to outside. After roots, the result therefore stays outside unless a root returns.
      result = kCurveEntersRegion;
      int onSurface;
      if (!region.Test(pointOf[r], q, kNone, &onSurface)) {
        result = kCurveOutsideRegion;
        continue;
      }
      // Inside all the others: the root itself is the entry point, reported with the surface q it
      // lies on.
      if (onSurface == kNone) {
        *point = pointOf[r];
        *position = q;
        return kCurveEntersRegion;
      }
      // Step for the conic branch: the δ for which 2|t|δ, the first-order change of t², equals
      // precision; near t = 0 it is sqrt(precision), whose square is precision. With precision
      // 1e-12 and t = 50 the step is 1e-14.
      if (conicBranch) {
        base = (2.0 * fabs(t) > 10.0 * precision && 4.0 * t * t > 10.0 * precision) ? precision / (2.0 * fabs(t))
                                                                                    : sqrt(precision);
      }
      // The root also touches onSurface, so the march moves along the curve off both that surface
      // and q.
      if (region.MarchFromRoot(b, t, q, onSurface, t0, t1, base)) return kCurveEntersRegion;
      result = kCurveOutsideRegion;
    }
  }
  // With no root anywhere but every branch excluded, the curve is outside.
  if (nb > 1 && result == kCurveWhollyInRegion && remaining == 0) return kCurveOutsideRegion;
  return result;
}

// The analysis's view of the tables with the surfaces of a frame in place of
// the absolute ones; the group's surfaces are 0 .. n - 1 there.
GeometryAnalysis FramedView(const GeometryAnalysis& g, const AnalysisFrame& frame) {
  // The copy shares every table with g except surf, so frame must outlive the view.
  GeometryAnalysis local = g;
  local.surf = frame.surf.data();
  return local;
}

// Identity order, because in a framed view the group's surfaces sit at 0 .. n - 1.
std::vector<uint16_t> FrameOrder(int n) {
  std::vector<uint16_t> order(n);
  for (int q = 0; q < n; ++q) order[q] = static_cast<uint16_t>(q);
  return order;
}

// The group's absolute surfaces, in the form MakeAnalysisFrame takes them.
std::vector<const SURFACE*> GroupOf(const GeometryAnalysis& g, int n, const uint16_t* surfaces) {
  std::vector<const SURFACE*> group(n);
  for (int q = 0; q < n; ++q) group[q] = SurfaceAt(g, surfaces, q);
  return group;
}

// A point the framed routine may write: NaN until it does.
constexpr VECTOR kUnwritten{NAN, NAN, NAN};

// Leaves *point unchanged when the routine wrote none.
void ReturnPoint(VECTOR local, const AnalysisFrame& frame, VECTOR* point) {
  if (!std::isnan(local.x)) *point = local + frame.origin;
}

}  // namespace

// Frames just the pair, so the relation is computed about a point near both surfaces.
int SurfacePairRelation(const GeometryAnalysis& g, const uint16_t* surfaces, int i, int j, const int8_t* senses,
                        double precision, uint8_t* notParameterised) {
  const SURFACE* pair[2] = {SurfaceAt(g, surfaces, i), SurfaceAt(g, surfaces, j)};
  AnalysisFrame frame;
  if (!MakeAnalysisFrame(pair, 2, precision, &frame)) {
    return PairRelation(g, surfaces, i, j, senses, precision, notParameterised);
  }
  const uint16_t order[2] = {0, 1};
  // The senses follow their surfaces to positions 0 and 1.
  const int8_t pairSenses[2] = {senses[i], senses[j]};
  return PairRelation(FramedView(g, frame), order, 0, 1, pairSenses, frame.precision, notParameterised);
}

int AnalyzeCell(const GeometryAnalysis& g, int n, const uint16_t* surfaces, const int8_t* senses, VECTOR* point,
                uint8_t* kind, double* precision) {
  AnalysisFrame frame;
  if (!MakeAnalysisFrame(GroupOf(g, n, surfaces).data(), n, *precision, &frame)) {
    return AnalyzeRegion(g, n, surfaces, senses, point, kind, precision);
  }
  const std::vector<uint16_t> order = FrameOrder(n);
  VECTOR local = kUnwritten;
  // The framed analysis uses frame.precision, not *precision.
  double localPrecision = frame.precision;
  const int result = AnalyzeRegion(FramedView(g, frame), n, order.data(), senses, &local, kind, &localPrecision);
  ReturnPoint(local, frame, point);
  // The caller's precision rises only when the framed analysis raised its own, and it never falls.
  if (localPrecision > frame.precision) *precision = fmax(*precision, localPrecision);
  return result;
}

// The curve is moved by -origin like the surfaces, and the point found is moved back by +origin.
int CurveInRegion(const GeometryAnalysis& g, const CURVE* curve, int n, const SURFACE* const* surfaces,
                  const int8_t* senses, VECTOR* point, int* position, double precision, int x1, int x2) {
  AnalysisFrame frame;
  if (!MakeAnalysisFrame(surfaces, n, precision, &frame)) {
    return CurveInGroup(g, curve, n, surfaces, senses, point, position, precision, x1, x2);
  }
  std::vector<const SURFACE*> local(n);
  for (int q = 0; q < n; ++q) local[q] = &frame.surf[q];
  CURVE moved = *curve;
  MoveCurve(&moved, -frame.origin);
  VECTOR localPoint = kUnwritten;
  const int result = CurveInGroup(FramedView(g, frame), &moved, n, local.data(), senses, &localPoint, position,
                                  frame.precision, x1, x2);
  ReturnPoint(localPoint, frame, point);
  return result;
}

int CurveInCell(const GeometryAnalysis& g, const CURVE* curve, int cell, VECTOR* point, int* position, double precision,
                int x1, int x2) {
  const CELL& c = g.cells[cell];
  std::vector<const SURFACE*> surfaces(c.nSurf);
  std::vector<int8_t> senses(c.senses, c.senses + c.nSurf);
  // Positions x1 and x2 are places in the cell's own surface list.
  for (int q = 0; q < c.nSurf; ++q) surfaces[q] = &g.surf[c.surfaces[q]];
  return CurveInRegion(g, curve, c.nSurf, surfaces.data(), senses.data(), point, position, precision, x1, x2);
}

// A lies inside B when, for every half-space k of B, A cut with the complement of k is empty. A
// coordinate plane with the two cells on opposite sides rules this out first.
bool CellInsideCell(const GeometryAnalysis& g, int a, int b, uint8_t* uncertain, double* precision) {
  if (PlaneSeparates(g, a, b)) return false;
  const CELL& A = g.cells[a];
  const CELL& B = g.cells[b];
  for (int k = 0; k < B.nSurf; ++k) {
    // The part of A outside half-space k of B.
    std::vector<uint16_t> surfaces(A.surfaces, A.surfaces + A.nSurf);
    std::vector<int8_t> senses(A.senses, A.senses + A.nSurf);
    surfaces.push_back(B.surfaces[k]);
    // The complement of half-space k, placed at position A.nSurf.
    senses.push_back(static_cast<int8_t>(-B.senses[k]));
    std::vector<uint8_t> removed(surfaces.size(), 0);
    uint8_t notParameterised = 0;
    bool empty = false;
    for (int i = 0; i < A.nSurf && !empty; ++i) {
      // 0 means this part is empty. -1 means A's half-space i is redundant. -2 means the
      // complement is redundant, so A lies wholly outside half-space k and is not inside B.
      const int r = SurfacePairRelation(g, surfaces.data(), i, A.nSurf, senses.data(), *precision, &notParameterised);
      if (r == 0) empty = true;
      if (r == -1) removed[i] = 1;
      if (r == -2) return false;
    }
    if (empty) continue;
    const int count = Compact(surfaces, senses, removed);
    // With fewer than two half-spaces left, the part counts as non-empty.
    if (count < 2) return false;
    VECTOR point;
    uint8_t kind;
    const int v = AnalyzeCell(g, count, surfaces.data(), senses.data(), &point, &kind, precision);
    // Volume was found, so part of A lies outside B.
    if (v >= kRegionHasVolume) return false;
    // No volume was found, but the result is flagged when some intersection was not parametrised
    // or the verdict ranks below kRegionUndecided.
    if (notParameterised || v < kRegionUndecided) *uncertain = 1;
  }
  return true;
}

// The cells overlap when the intersection of all their half-spaces has volume. Redundant
// half-spaces are dropped first by pairwise relations.
bool CellsOverlap(const GeometryAnalysis& g, int a, int b, uint8_t* undecided, double* precision) {
  if (PlaneSeparates(g, a, b)) return false;
  const CELL& A = g.cells[a];
  const CELL& B = g.cells[b];
  std::vector<uint16_t> surfaces(A.surfaces, A.surfaces + A.nSurf);
  std::vector<int8_t> senses(A.senses, A.senses + A.nSurf);
  surfaces.insert(surfaces.end(), B.surfaces, B.surfaces + B.nSurf);
  senses.insert(senses.end(), B.senses, B.senses + B.nSurf);
  const int n = static_cast<int>(surfaces.size());
  std::vector<uint8_t> removed(n, 0);
  uint8_t notParameterised = 0;
  for (int i = 0; i < n; ++i) {
    // Once i is removed its remaining pairs are skipped; removed j are skipped as well.
    for (int j = i + 1; j < n && !removed[i]; ++j) {
      if (removed[j]) continue;
      const int r = SurfacePairRelation(g, surfaces.data(), i, j, senses.data(), *precision, &notParameterised);
      // Two complementary or disjoint half-spaces mean no overlap.
      if (r == 0) return false;
      if (r == -1) removed[i] = 1;
      if (r == -2) removed[j] = 1;
    }
  }
  const int count = Compact(surfaces, senses, removed);
  if (count < 2) return true;  // one half-space is never empty
  VECTOR point;
  uint8_t kind;
  const int v = AnalyzeCell(g, count, surfaces.data(), senses.data(), &point, &kind, precision);
  if (v >= kRegionHasVolume) return true;
  // Flagged as undecided when an intersection was not parametrised or the verdict ranks below
  // kRegionUndecided; the cells are then reported as not overlapping.
  if (notParameterised || v < kRegionUndecided) *undecided = 1;
  return false;
}
