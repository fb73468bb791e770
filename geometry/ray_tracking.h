// Ray tracking through cells and voxels: locating the cell that holds a point,
// finding where a ray from outside every cell enters one, and following a ray
// inside a known cell to the point where it leaves that cell (or enters one of
// its inner cells), walking the voxel grid box by box and testing only the
// surfaces and cells that each voxel lists.
//
// EntryExitPoint is a free function over a read-only view of the geometry
// tables, the worker's tracker work arrays and its tracker state, so the CPU
// workers and the device kernels share it. TrackEntryExit (cell_location.h) is
// the worker's wrapper: it builds the view from the problem's tables, passes
// the record's voxelIndex, cellIndex and precisionWarned, and prints the
// loss-of-precision warning when the result carries kTrackPrecisionWarning.
#pragma once

#include <cmath>
#include <cstdint>

#include "core/cell.h"
#include "core/hostdevice.h"
#include "core/surface.h"
#include "core/tracker_work.h"
#include "core/vector.h"
#include "core/voxel.h"
#include "geometry/surface_functions.h"
#include "geometry/voxel_lookup.h"

// A crossing found on a face within this factor of the face distance is taken
// at the face: relative rounding of (plane - q) / u and of a root at the same
// point differ by a few ulps (1e-15 is about five ulps of a double).
constexpr double kFaceDistanceRelativeSlack = 1.000000000000001;

// True when a crossing at distance t (cm) along the ray lies at the face at
// distance T or before it: within distancePrecision of it, or within the
// relative slack (the wider one beyond T = 1000 cm at the default 1e-12 cm).
TQ_CPU_GPU inline bool NotBeyondFace(double t, double T, double distancePrecision) {
  return t <= T + distancePrecision || t <= kFaceDistanceRelativeSlack * T;
}

// True when a crossing at distance t lies before the face at distance T by
// more than both tolerances of NotBeyondFace: only then is it inside the box.
// With the precision alone, a crossing an ulp or two short of its face (the
// two distances are rounded apart) lies before it once an ulp of T exceeds
// the precision (T >= 8192 cm at 1e-12 cm; from 16384 cm T - precision
// rounds back to T): the walk ended inside the box with the point on the
// face, and the cell beyond the face was never reached.
TQ_CPU_GPU inline bool BeforeFace(double t, double T, double distancePrecision) {
  return t < T - distancePrecision && kFaceDistanceRelativeSlack * t < T;
}

// Read-only view of the geometry tables the tracker reads (host or device
// addresses).
struct GeometryTables {
  const SURFACE* surf;        // [nSurfaces] bounding surfaces
  const CELL* cells;          // [nCells]
  VoxelGrid grid;             // plane sets, plane coordinates, voxels, voxel2index
  double distancePrecision;   // every length tolerance (the tracking's, TrackingPrecision), cm
  double anglePrecision;      // every tolerance on direction components
};

// The tracker's part of the worker record.
struct TrackerState {
  int32_t voxelIndex;       // current voxel, -1 unset
  int16_t cellIndex;        // position of the current cell in the voxel's cell list, -1 unset
  uint8_t precisionWarned;  // the loss-of-precision warning has been reported
};

// Result flags of EntryExitPoint.
enum TrackStatus : int {
  kTrackOk = 0,
  kTrackPrecisionWarning = 1,  // first loss of precision on this record: the caller prints the warning
  kTrackWorkTooSmall = 2,      // a work array is smaller than the voxel needs (a set-up fault); no cell found
  kTrackWalkCut = 4,           // the walk stepped through more boxes than a straight ray crosses in the grid
                               // (its voxel records disagree with its planes); no cell found
};

// True when the ray from r along u heads into the side `sense` (+1 positive,
// -1 negative) of surface s on which r lies: with the outward normal n,
// sense (n . u) >= 0; at a cone's apex the positive side is taken when the ray
// does not run into the nappe's opening (u . axis <= cos), the negative when it does.
TQ_CPU_GPU inline bool HeadsIntoSide(const SURFACE* s, VECTOR r, const VECTOR* u, int sense, double distancePrecision) {
  if (s->type == kSurfaceCone && WithinToleranceAt(Norm(r - s->point), r, distancePrecision)) {
    const double along = Dot(*u, s->axis);
    return sense < 0 ? along >= s->cosHalfAngle : along <= s->cosHalfAngle;
  }
  VECTOR n;
  SurfaceNormal(&n, s, r, distancePrecision);
  return sense * Dot(n, *u) >= 0.0;
}

// The side of surface s (+1 positive, -1 negative) in which a ray within it
// is counted (see CountedInSide), from the normal n there: for a plane the
// sign of the normal's component of largest magnitude (x first on ties), the
// same whichever way the plane was written; +1 for any other surface. Out of
// line on the host: the tie is rare.
TQ_HOST_NOINLINE TQ_CPU_GPU inline int SideOfARayWithin(const SURFACE* s, const VECTOR& n) {
  if (s->type != kSurfacePlane) return +1;
  const double ax = fabs(n.x), ay = fabs(n.y), az = fabs(n.z);
  const double c = ax >= ay && ax >= az ? n.x : ay >= az ? n.y : n.z;
  return c > 0.0 ? +1 : -1;
}

// True when the ray from r along u, r on surface s, is counted in the side
// `sense` (+1 positive, -1 negative) of s: the side it heads into, with the
// outward normal n sense (n . u) > 0. A ray within the surface (n . u = 0)
// needs one side for locating and entering alike (SideOfARayWithin): a
// plane's side towards increasing coordinate along its normal's largest
// component, the slab in which the voxel grid counts a ray within one of its
// planes; the positive side of any other surface. So a ray within a face
// that two cells share runs in exactly one of them. At a cone's apex the
// positive side is taken when the ray does not run into the nappe's opening
// (u . axis <= cos), the negative when it does.
TQ_CPU_GPU inline bool CountedInSide(const SURFACE* s, VECTOR r, const VECTOR* u, int sense, double distancePrecision) {
  if (s->type == kSurfaceCone && WithinToleranceAt(Norm(r - s->point), r, distancePrecision)) {
    const double along = Dot(*u, s->axis);
    return sense < 0 ? along > s->cosHalfAngle : along <= s->cosHalfAngle;
  }
  VECTOR n;
  SurfaceNormal(&n, s, r, distancePrecision);
  const double along = sense * Dot(n, *u);
  return along > 0.0 || (along == 0.0 && SideOfARayWithin(s, n) == sense);
}

// Side bit (1 positive, 0 negative) of r with respect to s, given f = f(r).
TQ_CPU_GPU inline int SideOf(const SURFACE* s, VECTOR r, const VECTOR* u, double f, double distancePrecision) {
  if (!WithinToleranceAt(fabs(f), r, distancePrecision)) return f > 0.0 ? 1 : 0;
  return CountedInSide(s, r, u, +1, distancePrecision) ? 1 : 0;
}

// True when |f| = magnitude at r puts r on the surface whose value it is.
TQ_CPU_GPU inline bool OnSurface(const GeometryTables& g, double magnitude, const VECTOR& r) {
  return WithinToleranceAt(magnitude, r, g.distancePrecision);
}

// True when the ray from r along u, crossing the cell's bounding SURFACE
// `on` at r, enters cell c there: r lies on the inner side of every other
// bounding surface, and where it lies on one of them (within its tolerance:
// r is on an edge of the cell) the ray is counted in the cell's side of it
// (CountedInSide, as locating counts it). A ray that meets the cell only at
// an edge does not enter it, nor one that runs within a face of it with the
// cell on the side not counted: it goes on in the cell it is in.
TQ_CPU_GPU inline bool EntersCellAcross(const GeometryTables& g, const CELL& c, int on, const VECTOR* r,
                                        const VECTOR* u) {
  for (int k = 0; k < c.nSurf; ++k) {
    if (c.surfaces[k] == on) continue;
    const SURFACE* s = &g.surf[c.surfaces[k]];
    const double inside = c.senses[k] * DistanceToSurface(r, s);
    if (!WithinToleranceAt(fabs(inside), *r, g.distancePrecision)) {
      if (inside > 0.0) continue;
      return false;
    }
    if (!CountedInSide(s, *r, u, c.senses[k], g.distancePrecision)) return false;
  }
  return true;
}

// Slot of the voxel cell (largest depth, the first on ties) whose side bits
// over the voxel surfaces match the current ones, or -1.
TQ_CPU_GPU inline int MatchCellBySides(const GeometryTables& g, const VOXEL& v, const uint16_t* sideBits) {
  int best = -1;
  for (int slot = 0; slot < v.nCells; ++slot) {
    if (v.nCellSurf[slot] == 0) continue;  // a cell without surfaces here contains the voxel (containerCell)
    bool inside = true;
    for (int w = 0; w < v.nMaskWords && inside; ++w)
      inside = (v.surfMask[slot][w] & sideBits[w]) == v.posMask[slot][w];
    if (inside && (best < 0 || g.cells[v.cells[slot]].depth > g.cells[v.cells[best]].depth)) best = slot;
  }
  return best;
}

// ---- The walk of one ray through the voxel grid.

// State of one EntryExitPoint call: the ray, how far it has come, the slabs
// of the current box and the results written so far. The start point and the
// direction are read where the caller keeps them, and what each axis needs of
// the direction is derived box by box: the fewer values the walk holds
// across its search of a voxel's surfaces, the fewer registers a device
// thread needs.
struct RayWalk {
  const VECTOR* u;  // unit direction
  VECTOR q;         // the current point, cm
  double D;         // distance from the start, cm
  int lastSurface;  // SURFACE index the current point lies on, -1 or -2 for none
  int status;       // TrackStatus flags
  int slab[3];      // slab of the current box per axis
  int cellId;       // CELL index of the current cell, -1 outside every cell
  int boxSteps;     // steps into a next box so far
};

// Component a (0 x, 1 y, 2 z) of r.
TQ_CPU_GPU inline double ComponentOf(const VECTOR& r, int a) { return a == 0 ? r.x : a == 1 ? r.y : r.z; }

// The box faces ahead of the current point: per axis whether there is one and
// its distance; the faces taken together (within distancePrecision of the
// nearest) and that nearest distance T.
struct FacesAhead {
  bool exists[3];
  double t[3];
  bool taken[3];
  bool any;
  double T;
};

// Axis tables of the voxel grid, indexed 0..2 for x, y, z.
struct GridAxes {
  const double* planes[3];
  int nPlanes[3];
  const PLANESET* sets[3];
  int nSets[3];
};

TQ_CPU_GPU inline GridAxes AxesOf(const VoxelGrid& grid) {
  return GridAxes{{grid.xCoord, grid.yCoord, grid.zCoord},
                  {grid.nXplanesTot, grid.nYplanesTot, grid.nZplanesTot},
                  {grid.xSet, grid.ySet, grid.zSet},
                  {grid.nXsets, grid.nYsets, grid.nZsets}};
}

// True when the ray can meet the planes of axis a: the grid has planes
// across it and the direction is not parallel to them.
TQ_CPU_GPU inline bool AxisMoves(const GridAxes& axes, double dir, int a, double anglePrecision) {
  return axes.nSets[a] > 1 && fabs(dir) > anglePrecision;
}

// Per axis the slab of the start point; a set voxel wins over the lookup (the
// slabs are kept inside its box), and a set cell slot names the current cell.
TQ_CPU_GPU inline void StartRayWalk(const GeometryTables& g, const TrackerState& state, RayWalk* w) {
  const GridAxes axes = AxesOf(g.grid);
  for (int a = 0; a < 3; ++a) {
    const double dir = ComponentOf(*w->u, a);
    // A point on a plane is placed in the slab the ray heads into, so a start
    // point on a voxel face starts in the voxel beyond it.
    w->slab[a] = axes.nSets[a] > 1
                     ? FindPlaneSlab(axes.sets[a], axes.nSets[a], ComponentOf(w->q, a),
                                     !AxisMoves(axes, dir, a, g.anglePrecision) || dir > 0.0, g.distancePrecision)
                     : 0;
  }
  w->cellId = -1;
  if (state.voxelIndex < 0) return;
  const VOXEL& v = g.grid.voxels[state.voxelIndex];
  const int first[3] = {v.firstX, v.firstY, v.firstZ};
  const int extra[3] = {v.extraX, v.extraY, v.extraZ};
  for (int a = 0; a < 3; ++a) {
    if (w->slab[a] < first[a]) w->slab[a] = first[a];
    if (w->slab[a] > first[a] + extra[a]) w->slab[a] = first[a] + extra[a];
  }
  if (state.cellIndex >= 0) w->cellId = v.cells[state.cellIndex];
}

// The faces of the box v ahead of the current point; faces within
// distancePrecision of one another are crossed together.
TQ_CPU_GPU inline FacesAhead FacesOfBoxAhead(const GeometryTables& g, const VOXEL& v, const RayWalk& w) {
  const double dp = g.distancePrecision;
  const GridAxes axes = AxesOf(g.grid);
  FacesAhead f{};
  const int first[3] = {v.firstX, v.firstY, v.firstZ};
  const int extra[3] = {v.extraX, v.extraY, v.extraZ};
  for (int a = 0; a < 3; ++a) {
    const double dir = ComponentOf(*w.u, a);
    if (!AxisMoves(axes, dir, a, g.anglePrecision)) continue;
    int plane;
    if (dir < 0.0) {
      f.exists[a] = first[a] > 0;
      plane = first[a] - 1;
    } else {
      f.exists[a] = first[a] + extra[a] < axes.nPlanes[a];
      plane = first[a] + extra[a];
    }
    if (!f.exists[a]) continue;
    f.t[a] = (axes.planes[a][plane] - ComponentOf(w.q, a)) * (1.0 / dir);
    if (f.t[a] < 0.0) f.t[a] = 0.0;
  }
  f.taken[0] = f.exists[0] && !(f.exists[1] && f.t[0] - f.t[1] > dp) && !(f.exists[2] && f.t[0] - f.t[2] > dp);
  f.taken[1] = f.exists[1] && !(f.exists[2] && f.t[1] - f.t[2] > dp) && !(f.taken[0] && f.t[1] - f.t[0] > dp);
  f.taken[2] = f.exists[2] && !(f.taken[0] && f.t[2] - f.t[0] > dp) && !(f.taken[1] && f.t[2] - f.t[1] > dp);
  f.any = f.exists[0] || f.exists[1] || f.exists[2];
  f.T = 0.0;
  for (int a = 0; a < 3; ++a)
    if (f.taken[a]) f.T = f.t[a];
  return f;
}

// Ends the walk at the current point.
TQ_CPU_GPU inline int WalkEndsHere(const RayWalk& w, VECTOR* out, double* distance) {
  *out = w.q;
  *distance = w.D;
  return w.status;
}

// Ends the walk with the start point as the point out, at the distance come
// so far.
TQ_CPU_GPU inline int WalkEndsWithStart(const RayWalk& w, const VECTOR* start, VECTOR* out, double* distance) {
  *out = *start;
  *distance = w.D;
  return w.status;
}

// Outcome of one part of the walk: the walk goes on in this box, or it ends
// at the current point or with the start point. The parts leave the results
// out to EntryExitPoint, which writes them where it returns: a result written
// inside a part, on some of its paths only, would be carried by a device
// thread in registers through the whole walk.
enum WalkStep : int { kWalkGoesOn = 0, kWalkEndsHere = 1, kWalkEndsWithStart = 2 };

// Locating: the surface values at the current point, then the sides of the
// voxel's surfaces decide the cell (a container cell, a cell matching the side
// bits, or the containing cell of the voxel). kWalkGoesOn leaves the side bits
// of the current point in work.sideBits for the walk from outside.
TQ_CPU_GPU inline int LocateInVoxel(const GeometryTables& g, const TrackerWork& work, TrackerState* state,
                                    const VOXEL& v, RayWalk* w, int16_t* surface) {
  const double dp = g.distancePrecision;
  int nearest = -1;  // position in the voxel's surface list of the smallest |f|
  double nearestValue = 0.0;
  for (int i = 0; i < v.nSurf; ++i) {
    const int s = v.surfaces[i];
    double f = DistanceToSurface(&w->q, &g.surf[s]);
    if (s == w->lastSurface) {
      // The carried surface: the point lies on it, whatever rounding says.
      if (!WithinToleranceAt(fabs(f), w->q, dp) && !state->precisionWarned) {
        state->precisionWarned = 1;
        w->status |= kTrackPrecisionWarning;
      }
      f = 0.0;
    }
    work.surfaceValues[s] = f;
    if (nearest < 0 || fabs(f) < nearestValue) {
      nearest = i;
      nearestValue = fabs(f);
    }
  }
  if (v.containerCell >= 0) {
    state->cellIndex = 0;
    if (nearest >= 0 && OnSurface(g, nearestValue, w->q)) {
      *surface = static_cast<int16_t>(v.surfaces[nearest]);
    }
    return kWalkEndsHere;
  }
  if (v.nMaskWords > work.nSideWords) {
    state->cellIndex = -1;
    w->status |= kTrackWorkTooSmall;
    return kWalkEndsWithStart;
  }
  for (int k = 0; k < v.nMaskWords; ++k) work.sideBits[k] = 0;
  for (int i = 0; i < v.nSurf; ++i) {
    const int s = v.surfaces[i];
    if (SideOf(&g.surf[s], w->q, w->u, work.surfaceValues[s], dp)) work.sideBits[i / 16] |= uint16_t(1u << (i % 16));
  }
  const int found = MatchCellBySides(g, v, work.sideBits);
  if (found >= 0) {
    state->cellIndex = static_cast<int16_t>(found);
    int best = -1;
    double bestValue = 0.0;
    for (int k = 0; k < v.nCellSurf[found]; ++k) {
      const double value = fabs(work.surfaceValues[v.cellSurf[found][k]]);
      if (best < 0 || value < bestValue) {
        best = v.cellSurf[found][k];
        bestValue = value;
      }
    }
    if (best >= 0 && OnSurface(g, bestValue, w->q)) *surface = static_cast<int16_t>(best);
    return kWalkEndsHere;
  }
  if (v.containerCell <= -2) {
    state->cellIndex = static_cast<int16_t>(-2 - v.containerCell);
    if (w->D <= dp) *surface = -1;
    return kWalkEndsHere;
  }
  return kWalkGoesOn;
}

// The crossings of the voxel's surfaces ahead of a point outside every cell,
// sorted by t into work.crossings: their count, or -1 when the work array is
// too small (the walk ends with the start point).
TQ_CPU_GPU inline int CollectCrossings(const GeometryTables& g, const TrackerWork& work, TrackerState* state,
                                       const VOXEL& v, RayWalk* w) {
  int nRecords = 0;
  for (int i = 0; i < v.nSurf; ++i) {
    const int s = v.surfaces[i];
    double t[2];
    VECTOR points[2];
    const int n = RaySurfaceIntersection(&w->q, w->u, &g.surf[s], t, points, s == w->lastSurface ? -1 : 1,
                                         g.distancePrecision, g.anglePrecision);
    const int side = (work.sideBits[i / 16] >> (i % 16)) & 1;
    for (int k = 0; k < n; ++k) {
      if (nRecords >= work.nCrossings) {
        state->cellIndex = -1;
        w->status |= kTrackWorkTooSmall;
        return -1;
      }
      // Insertion by t; the earlier record stays first on ties.
      int at = nRecords++;
      while (at > 0 && work.crossings[at - 1].t > t[k]) {
        work.crossings[at] = work.crossings[at - 1];
        --at;
      }
      // The first retained root leaves the current side, a second one returns to it.
      work.crossings[at] =
          CROSSING{t[k], points[k], static_cast<int16_t>(i), static_cast<uint8_t>(k == 0 ? 1 - side : side)};
    }
  }
  return nRecords;
}

// Following the ray from outside every cell: the nRecords crossings of
// CollectCrossings in increasing t flip the side bits until they match a
// cell. Returns the record of the crossing that enters it, or -1.
TQ_CPU_GPU inline int FollowFromOutside(const GeometryTables& g, const TrackerWork& work, TrackerState* state,
                                        const VOXEL& v, int nRecords, const FacesAhead& faces, int16_t* surface) {
  for (int r = 0; r < nRecords; ++r) {
    const CROSSING& c = work.crossings[r];
    if (faces.any && c.t >= faces.T) break;  // left for the next voxel
    const uint16_t bit = uint16_t(1u << (c.surface % 16));
    if (c.side)
      work.sideBits[c.surface / 16] |= bit;
    else
      work.sideBits[c.surface / 16] &= uint16_t(~bit);
    const int entered = MatchCellBySides(g, v, work.sideBits);
    if (entered >= 0) {
      state->cellIndex = static_cast<int16_t>(entered);
      *surface = static_cast<int16_t>(v.surfaces[c.surface]);
      return r;
    }
  }
  return -1;
}

// The nearest crossing ahead of the current point; its point is kept in
// NearestPoint(work).
struct NearestCrossing {
  double t;
  int surface;  // SURFACE index, -1 for none
};

// Where the walk inside a cell keeps the point of the nearest crossing found
// so far: the first crossing record, since the records serve only the walk
// from outside a cell, and there is always at least one. In memory rather
// than among the values of the search, a device thread does not hold three
// more doubles through its search of a voxel's surfaces.
TQ_CPU_GPU inline VECTOR& NearestPoint(const TrackerWork& work) { return work.crossings[0].point; }

// Whether the ray leaves the current cell across surface sp (of the cell's
// slot, with its sense) or enters an inner cell: mode is the root mode of the
// crossing search (-1: the point lies on the surface). Returns true when the
// walk ends here (an inner cell entered at the current point).
TQ_CPU_GPU inline bool SurfaceAtStart(const GeometryTables& g, const TrackerWork& work, const CELL& cand, bool current,
                                      bool atStart, const SURFACE* sp, int s, int sense, const RayWalk& w,
                                      NearestCrossing* best, int* mode, bool* skip) {
  const double dp = g.distancePrecision;
  double gv = sense * DistanceToSurface(&w.q, sp);  // > 0 inside the candidate
  *mode = 0;
  *skip = false;
  if (current) {
    if (!atStart) return false;
    if (gv < 0.0) gv = 0.0;  // slightly outside its own cell: on the boundary
    if (!WithinToleranceAt(gv, w.q, dp)) return false;
    if (!HeadsIntoSide(sp, w.q, w.u, sense, dp)) {
      // Leaving across the surface it sits on: the crossing is here, at t = 0.
      if (0.0 < best->t) {
        *best = NearestCrossing{0.0, s};
        NearestPoint(work) = w.q;
      }
      *skip = true;
      return false;
    }
    *mode = -1;
    return false;
  }
  if (!WithinToleranceAt(fabs(gv), w.q, dp)) return false;
  // Entering the inner cell here: the ray is counted in its side of the
  // surface it lies on, as locating counts it.
  if (CountedInSide(sp, w.q, w.u, sense, dp) && EntersCellAcross(g, cand, s, &w.q, w.u)) return true;
  *mode = -1;
  return false;
}

// Tracking inside the current cell: the nearest crossing of its surfaces and
// of the surfaces of its inner cells listed in the voxel; the walk ends when
// an inner cell is entered at the current point (*enteredHere).
TQ_ALWAYS_INLINE TQ_CPU_GPU inline NearestCrossing NearestBoundaryInside(const GeometryTables& g,
                                                                         const TrackerWork& work,
                                                                         const TrackerState& state, const VOXEL& v,
                                                                         const RayWalk& w, bool* enteredHere) {
  const CELL& own = g.cells[w.cellId];
  NearestCrossing best{INFINITY, -1};
  const bool atStart = w.D <= g.distancePrecision;
  *enteredHere = false;
  for (int slot = 0; slot < v.nCells; ++slot) {
    const bool current = slot == state.cellIndex;
    if (!current) {
      if (own.innerCellCount == 0) continue;
      const int e = g.cells[v.cells[slot]].enclosingCell;
      if (e < 0) continue;
      if (!(e == w.cellId || (own.unionIndex >= 0 && g.cells[e].unionIndex == own.unionIndex))) continue;
    }
    const CELL& cand = g.cells[v.cells[slot]];
    for (int k = 0; k < v.nCellSurf[slot]; ++k) {
      const int s = v.cellSurf[slot][k];
      const SURFACE* sp = &g.surf[s];
      int mode = 0;
      bool skip = false;
      if (SurfaceAtStart(g, work, cand, current, atStart, sp, s, v.cellSense[slot][k], w, &best, &mode, &skip)) {
        *enteredHere = true;
        return best;
      }
      if (skip) continue;
      double t[2];
      VECTOR points[2];
      const int n = RaySurfaceIntersection(&w.q, w.u, sp, t, points, mode, g.distancePrecision, g.anglePrecision);
      for (int r = 0; r < n; ++r) {
        if (!(t[r] < best.t)) continue;
        if (!current && !EntersCellAcross(g, cand, s, &points[r], w.u)) continue;
        best = NearestCrossing{t[r], s};
        NearestPoint(work) = points[r];
      }
    }
  }
  return best;
}

// Steps into a next box that a walk may take per plane of the grid. Each step
// passes at least one plane (the slab of a face taken moves on by one or
// more), and a straight ray passes each plane once; a point that rounding
// puts back behind a plane it has just passed may pass it once more.
constexpr int kWalkStepsPerPlane = 2;

// True when the walk may step into one more box: a walk that would step more
// often than kWalkStepsPerPlane times the planes goes round in voxel records
// that disagree with the planes, and would never end.
TQ_CPU_GPU inline bool WalkMayStep(const VoxelGrid& grid, RayWalk* w) {
  return ++w->boxSteps <= kWalkStepsPerPlane * (grid.nXplanesTot + grid.nYplanesTot + grid.nZplanesTot);
}

// Moves the walk into the next box: the slabs of the faces taken are stepped
// over; the other moving axes are looked up again at the new point, never
// stepping back against the direction of travel.
TQ_CPU_GPU inline void StepToNextBox(const GeometryTables& g, const VOXEL& v, const FacesAhead& faces, RayWalk* w) {
  const GridAxes axes = AxesOf(g.grid);
  const int first[3] = {v.firstX, v.firstY, v.firstZ};
  const int extra[3] = {v.extraX, v.extraY, v.extraZ};
  for (int a = 0; a < 3; ++a) {
    const double dir = ComponentOf(*w->u, a);
    if (faces.taken[a]) {
      w->slab[a] = dir < 0.0 ? first[a] - 1 : first[a] + extra[a] + 1;
    } else if (AxisMoves(axes, dir, a, g.anglePrecision)) {
      w->slab[a] = FindPlaneSlab(axes.sets[a], axes.nSets[a], ComponentOf(w->q, a), dir > 0.0, g.distancePrecision);
      if (dir > 0.0 && w->slab[a] < first[a]) w->slab[a] = first[a];
      if (dir < 0.0 && w->slab[a] > first[a] + extra[a]) w->slab[a] = first[a] + extra[a];
    }
  }
}

// Moves the ray through the complex geometry (see the file comment).
//   In:  state->voxelIndex, state->cellIndex (a set cell slot needs a set
//        voxel); *surface: the SURFACE index the start point lies on (the one
//        crossed last), -1 or -2 for none; maxDistance < 0: no limit (the
//        limit applies only inside a cell). *start and *u are read through
//        the whole walk: out must not point at them. work has at least one
//        crossing record.
//   Out: *out, *distance, *surface, state->voxelIndex, state->cellIndex:
//   - located at the start point: slot, its voxel, 0, the surface the point
//     lies on (within distancePrecision) or -2 (-1 for the containing cell of a
//     voxel with containerCell <= -2), start point;
//   - ray from outside enters a cell: slot, voxel of the entry, distance to the
//     entry, the surface crossed (as above when the entry is at a voxel face), entry point;
//   - ray from outside meets no cell: -1, last voxel, distance to the last
//     voxel face passed, -2, start point;
//   - inside, a boundary of the cell or of an inner cell is crossed: -1, the
//     voxel of the crossing (the next one when it lies on a voxel face),
//     distance, surface crossed, crossing point;
//   - inside, the cell ends at a voxel face: -1, next voxel, distance, -2, the point on the face;
//   - inside, an inner cell is entered at the start point: -1, voxel unchanged, 0, -1, start point;
//   - inside, the maximum distance is reached first: slot, its voxel, the first
//     voxel-face distance >= maxDistance, -2, start point;
//   - inside, no boundary and no voxel face ahead: slot, last voxel, distance
//     to the last face passed, -2, start point;
//   - a walk cut off (kTrackWalkCut, WalkMayStep): -1, the voxel reached,
//     distance come so far, -2, start point.
// Returns TrackStatus flags.
TQ_CPU_GPU inline int EntryExitPoint(const GeometryTables& g, const TrackerWork& work, TrackerState* state,
                                     VECTOR* out, const VECTOR* start, const VECTOR* u, double* distance,
                                     int16_t* surface, double maxDistance) {
  const double dp = g.distancePrecision;
  const VoxelGrid& grid = g.grid;
  RayWalk w{};
  w.u = u;
  w.q = *start;
  w.lastSurface = *surface;
  *surface = -2;
  StartRayWalk(g, *state, &w);

  for (;;) {
    // The voxel, and the current cell's slot in it.
    if (state->voxelIndex < 0) state->voxelIndex = grid.voxel2index[w.slab[0]][w.slab[1]][w.slab[2]];
    const VOXEL& v = grid.voxels[state->voxelIndex];
    if (w.cellId >= 0) {
      int slot = -1;
      for (int k = 0; k < v.nCells; ++k)
        if (v.cells[k] == w.cellId) slot = k;
      state->cellIndex = static_cast<int16_t>(slot);
      if (slot < 0) return WalkEndsHere(w, out, distance);  // the cell ends at the face just crossed
    }

    // The search of the voxel's surfaces comes before the faces of its box,
    // which it does not need: fewer values are held across it.
    const bool inside = w.cellId >= 0;
    const bool locating = !inside && v.nCells > 0;
    int nCrossings = 0;
    if (locating) {
      const int step = LocateInVoxel(g, work, state, v, &w, surface);
      if (step == kWalkEndsHere) return WalkEndsHere(w, out, distance);
      if (step == kWalkEndsWithStart) return WalkEndsWithStart(w, start, out, distance);
      nCrossings = CollectCrossings(g, work, state, v, &w);
      if (nCrossings < 0) return WalkEndsWithStart(w, start, out, distance);
    }
    NearestCrossing best{INFINITY, -1};
    if (inside) {
      bool enteredHere = false;
      best = NearestBoundaryInside(g, work, *state, v, w, &enteredHere);
      if (enteredHere) {
        state->cellIndex = -1;
        *surface = -1;
        return WalkEndsHere(w, out, distance);
      }
    }
    const FacesAhead faces = FacesOfBoxAhead(g, v, w);
    bool crossingAtFace = false;
    if (locating) {
      const int entry = FollowFromOutside(g, work, state, v, nCrossings, faces, surface);
      if (entry >= 0) {
        *out = work.crossings[entry].point;
        *distance = w.D + work.crossings[entry].t;
        return w.status;
      }
    } else if (inside) {
      if (best.surface >= 0 && (maxDistance < 0.0 || w.D + best.t < maxDistance) &&
          (!faces.any || NotBeyondFace(best.t, faces.T, dp))) {
        state->cellIndex = -1;
        w.q = NearestPoint(work);
        *surface = static_cast<int16_t>(best.surface);
        w.D += best.t;
        if (!faces.any || BeforeFace(best.t, faces.T, dp)) return WalkEndsHere(w, out, distance);
        crossingAtFace = true;
      }
    }

    // The next box.
    if (!faces.any) return WalkEndsWithStart(w, start, out, distance);
    if (!WalkMayStep(grid, &w)) {
      state->cellIndex = -1;
      *surface = -2;
      w.status |= kTrackWalkCut;
      return WalkEndsWithStart(w, start, out, distance);
    }
    if (!crossingAtFace) {
      w.D += faces.T;
      w.q = *start + w.D * *u;
    }
    StepToNextBox(g, v, faces, &w);
    if (crossingAtFace) {
      state->voxelIndex = grid.voxel2index[w.slab[0]][w.slab[1]][w.slab[2]];
      return WalkEndsHere(w, out, distance);
    }
    if (w.cellId >= 0 && maxDistance >= 0.0 && w.D >= maxDistance) return WalkEndsWithStart(w, start, out, distance);
    state->voxelIndex = -1;
    w.lastSurface = -1;
  }
}
