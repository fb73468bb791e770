// Flights through the cells of the complex geometry, shared by photons and
// charged particles: the free distance within which no boundary can be met,
// the flight from boundary to boundary with the ray tracker, and the scoring
// of a boundary crossing (per-cell statistics, cell-entry tallies, the
// deposit a charged particle carries from cell to cell) and of the escape
// from the geometry. Host/device functions over the worker's plain record.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "core/cell.h"
#include "core/constants.h"
#include "core/hostdevice.h"
#include "core/interaction_stats.h"
#include "core/task.h"
#include "core/vector.h"
#include "geometry/cell_location.h"
#include "geometry/length_tolerance.h"
#include "geometry/voxel_lookup.h"
#include "transport/cell_tally_scoring.h"
#include "transport/stats_scoring.h"
#include "transport/tally_scoring.h"

// Outcomes of FlyThroughCells.
enum CellFlight : int32_t {
  kFlightInCell = 0,       // moved by the flight distance inside the cell
  kFlightChangedCell = 1,  // stopped where it entered another cell (crossing scored)
  kFlightEscaped = 2,      // left the geometry; the escape is the caller's to score
  kFlightCutOff = 3,       // entered a cell whose cutoff ends it: scored and ended
  kFlightFatal = 4,        // message printed
  kFlightLost = 5,         // the tracking cannot move it on: t.lost names it, the caller ends it
};

namespace cell_flight {

// Row of the particle's kind in the tallies and cell-entry lists.
TQ_CPU_GPU inline int32_t KindRow(bool photon) { return photon ? 1 : 0; }

// One event of a crossing in a per-cell record: count (or weight) and
// energy E; source is a record of the uncollided source particle (never
// weighted).
TQ_CPU_GPU inline void CountCrossing(const TASKSTATE& t, INTERACTIONSTATS* record, int countSlot, int energySlot) {
  AddStats(t, record, countSlot, energySlot, t.E);
}

TQ_CPU_GPU inline void CountSourceCrossing(const TASKSTATE& t, INTERACTIONSTATS* record, int countSlot,
                                           int energySlot) {
  ++record->slot[countSlot].n;
  record->slot[energySlot].e += t.E;
}

// Energy a charged particle carries across a boundary, times its weight: E,
// and for a positron also the 2 m c^2 its annihilation will release.
TQ_CPU_GPU inline double CarriedEnergy(const TASKSTATE& t) {
  const double carried = t.kind == kPositron ? t.E + RestEnergyTwice(GetConstants()) : t.E;
  return carried * StatsWeight(t);
}

}  // namespace cell_flight

// True when SURFACE index `surface` (negative: none) bounds cell c.
TQ_CPU_GPU inline bool SurfaceBoundsCell(const CELL& c, int32_t surface) {
  if (surface < 0) return false;
  for (int k = 0; k < c.nSurf; ++k)
    if (c.surfaces[k] == surface) return true;
  return false;
}

// Entry slot of a crossing in the cell-entry lists of cell `list`: 1 + the
// SURFACE index `surface` of the crossing point when that surface bounds the
// cell, else 1 + `alternative` (another surface through the point, -2 none)
// when that one does; 0 when the cell on the other side (`other`, -1 the
// outside) lies inside it or inside a member of its union; -1 when none of
// these holds (not resolvable).
TQ_CPU_GPU inline int32_t EntrySlotOf(int32_t list, int32_t other, int32_t surface, int32_t alternative = -2) {
  const CELL* cells = GetConstants().cell;
  const CELL& c = cells[list];
  if (SurfaceBoundsCell(c, surface)) return 1 + surface;
  if (SurfaceBoundsCell(c, alternative)) return 1 + alternative;
  if (other >= 0) {
    const int32_t e = cells[other].enclosingCell;
    if (e >= 0 && (e == list || (c.unionIndex >= 0 && cells[e].unionIndex == c.unionIndex))) return 0;
  }
  return -1;
}

// The crossing from the current cell into the cell of the record's cell
// slot, out across SURFACE exitSurface; entrySurface is the surface the
// tracker located the particle on in the new cell (-2 none): the old cell's
// departure and the new cell's arrival in the per-cell statistics and the
// cell-entry tallies, the charged particle's energy moved from the old cell's
// deposit place to the new one's; the new cell becomes current. A crossing
// on a voxel face is located in the voxel beyond it, which does not list a
// surface that merely touches it there (the pole of a sphere on a voxel
// plane): the new cell then has no located surface, and its entry slot is
// that of the surface crossed when this one bounds it too.
TQ_CPU_GPU inline void CrossIntoSlotCell(TASKSTATE& t, bool photon, int32_t exitSurface, int32_t entrySurface) {
  using namespace cell_flight;
  const int32_t oldCell = t.iCell;
  const int32_t row = KindRow(photon);
  const bool perCell = t.curStats != t.stats;
  const int escapes = photon ? statslot::nPhotonEscapes : statslot::nElectronEscapes;
  const int escapesE = photon ? statslot::ePhotonEscapes : statslot::eElectronEscapes;
  const int sourceEscapes = photon ? statslot::nSourceEscapePhotons : statslot::nSourceEscapeElectrons;
  const int sourceEscapesE = photon ? statslot::eSourceEscapePhotons : statslot::eSourceEscapeElectrons;
  if (!photon) DepositInCellPlace(t, t.cell, -CarriedEnergy(t));
  if (perCell) {
    CountCrossing(t, t.curStats, escapes, escapesE);
    if (t.sourceFlag != 0) CountSourceCrossing(t, t.curStats, sourceEscapes, sourceEscapesE);
  }
  EnterCellOfSlot(t, false);
  if (CellHasEntryTallies(oldCell, row))
    UpdateCellEntryTallies(t, oldCell, row, EntrySlotOf(oldCell, t.iCell, exitSurface), -1);
  if (t.curStats != t.stats) {
    CountCrossing(t, t.curStats, photon ? statslot::nPhotonEntries : statslot::nElectronEntries,
                  photon ? statslot::ePhotonEntries : statslot::eElectronEntries);
    if (t.sourceFlag != 0) {
      CountSourceCrossing(t, t.curStats, photon ? statslot::nSourcePhotons : statslot::nSourceElectrons,
                          photon ? statslot::eSourcePhotons : statslot::eSourceElectrons);
    }
  }
  if (CellHasEntryTallies(t.iCell, row))
    UpdateCellEntryTallies(t, oldCell, row, EntrySlotOf(t.iCell, oldCell, entrySurface, exitSurface), +1);
  if (!photon) DepositInCellPlace(t, t.cell, CarriedEnergy(t));
}

// The cell-entry departure of a particle that leaves the geometry from its
// current cell across the surface it crossed last (t.entrySurface; -2 none).
TQ_CPU_GPU inline void ScoreDepartureToOutside(TASKSTATE& t, bool photon) {
  const int32_t row = cell_flight::KindRow(photon);
  if (CellHasEntryTallies(t.iCell, row))
    UpdateCellEntryTallies(t, t.iCell, row, EntrySlotOf(t.iCell, -1, t.entrySurface), -1);
}

// Distance (cm) from the particle within which no boundary of its cell can be
// met: the nearest face of its voxel, limited in a voxel cut by boundaries by
// the free-motion radius (the remaining radius of the stored sphere when the
// radius is in use, recomputed when the particle has left the sphere). HUGE_VAL
// when nothing bounds the cell ahead.
TQ_CPU_GPU inline double FreeDistanceInCell(TASKSTATE& t) {
  const Constants& k = GetConstants();
  const GeometryTables g = GetGeometryTables();
  double d = DistanceToNearestFace(g.grid, &t.pc.pos, t.voxelIndex);
  if (VoxelHasBoundaries(t)) {
    double r = 0.0;
    bool recompute = k.useFreeMotionRadius == 0;
    if (!recompute) {
      r = t.maxRadius - Norm(t.pc.pos - t.centerFree);
      recompute = r < -g.distancePrecision;
      if (r < 0.0) r = 0.0;  // on the sphere, within the precision
    }
    if (recompute) {
      ComputeFreeMotionRadius(t);
      r = t.maxRadius;  // -1: no surface bounds the cell in this voxel
    }
    if (r >= 0.0 && (d < 0.0 || r < d)) d = r;
  }
  return d < 0.0 ? HUGE_VAL : d;
}

// The free distance left after a free flight of s (cm) from a point with free
// distance d: no boundary comes nearer than d - s, less a margin far above
// the rounding of the positions and of the flight's length. Kept with the
// flight's end point, so that the next flight from there can skip
// FreeDistanceInCell while it stays within it (which also means that the
// skipped call would not have moved the free-motion sphere).
constexpr double kFreeBoundSlack = 1e-9;        // cm
constexpr double kFreeBoundFlightShare = 1e-9;  // of the flight's length
TQ_CPU_GPU inline void KeepFreeBound(TASKSTATE& t, double d, double s) {
  t.freeBound = d - s * (1.0 + kFreeBoundFlightShare) - kFreeBoundSlack;
  t.freeBoundAt = t.pc.pos;
}

// The free distance kept at the particle's position, or -1 when none is.
TQ_CPU_GPU inline double KeptFreeBound(const TASKSTATE& t) {
  const bool here = t.pc.pos.x == t.freeBoundAt.x && t.pc.pos.y == t.freeBoundAt.y && t.pc.pos.z == t.freeBoundAt.z;
  return here ? t.freeBound : -1.0;
}

// After a flight: the free-motion sphere starts anew at the point of entry
// into a cell (radius 0, recomputed at the next free distance), or is
// recomputed when the flight only changed the voxel.
TQ_CPU_GPU inline void RefreshFreeMotionSphere(TASKSTATE& t, bool cellChanged, int32_t voxelBefore) {
  if (GetConstants().useFreeMotionRadius == 0 || !VoxelHasBoundaries(t)) return;
  if (cellChanged) {
    ForgetFreeBound(t);
    t.maxRadius = 0.0;
    t.centerFree = t.pc.pos;
  } else if (t.voxelIndex != voxelBefore) {
    ComputeFreeMotionRadius(t);
  }
}

namespace cell_flight {

// Length (cm) of the nudge off a boundary where the tracker left the particle
// in place: the distance precision, or where the doubles of the position are
// coarser (its largest coordinate beyond 1126 cm at the default 1e-12 cm) the
// tolerance of that coordinate, which moves the coordinate of the
// direction's largest component (at least 1/sqrt(3)) by two ulps or more. A
// nudge of the precision alone is lost to rounding there (an ulp is 3.6e-12
// cm at 2e4 cm), and the particle stayed on its boundary for ever.
TQ_CPU_GPU inline double NudgeLength(const VECTOR& r, double distancePrecision) {
  return ToleranceAt(LargestComponent(r), distancePrecision);
}

// The guard of the flights: a particle that the tracking does not move on is
// caught within about a second wherever it is held, and no legitimate flight
// ever is.
//
// Progress: a search for the next boundary that flew farther than
// kProgressLength, and farther than kProgressNudges nudges where the doubles
// of the position are coarse (or a flight that ended inside its cell beyond
// kProgressLength). A particle held by the tracking moves by ulps (nudges,
// crossing points that round back or jitter to and fro) and makes no such
// search.
constexpr double kProgressLength = 1e-6;  // cm
constexpr double kProgressNudges = 100.0;

// The distance (cm) beyond its last boundary that is progress for a search
// from r.
TQ_CPU_GPU inline double ProgressDistance(const VECTOR& r, double distancePrecision) {
  return LargerOf(kProgressLength, kProgressNudges * NudgeLength(r, distancePrecision));
}

// Boundaries that a particle may meet in a row without progress, across
// flights: a geometry would need 100,000 boundaries in a row, each within
// 10 nm of the last, more than its surfaces allow (a line meets each surface
// twice at most).
constexpr uint32_t kMaxCrossingsInPlace = 100000;

// Boundaries that one flight (a straight line) may meet, progress or not:
// every boundary of a cell lies on a surface, a line crosses each surface
// twice at most (every surface is a quadric), and the tracker meets each
// crossing point a few times (at a face of the voxel grid, in the cells that
// meet there: kMeetingsPerCrossing). Beyond kMaxCrossingsInPlace more, a
// flight that keeps meeting boundaries, however far it seems to get (a loop
// that steps on and jumps back), is held: at most 624,272 boundaries with
// the most surfaces a problem can have.
constexpr uint32_t kMeetingsPerCrossing = 8;

TQ_CPU_GPU inline uint32_t BoundariesAllowedInFlight(const Constants& k) {
  return kMaxCrossingsInPlace + kMeetingsPerCrossing * 2u * static_cast<uint32_t>(k.nSurfaces);
}

// Article and name of the particle kind, for messages.
TQ_CPU_GPU inline const char* ParticleName(ParticleKind kind) {
  if (kind == kElectron) return "an electron";
  if (kind == kPositron) return "a positron";
  return "a photon";
}

// Counts the boundary that the search just ended at, in the flight and, with
// the count reset by progress, in a row. False when either count is past its
// bound: the particle is lost.
TQ_CPU_GPU inline bool AdvancesAcrossBoundaries(TASKSTATE& t) {
  const Constants& k = GetConstants();
  CELLFLIGHT& f = t.flight;
  const double d = f.call.distance;
  if (d > ProgressDistance(f.call.start, k.trackingPrecision)) {
    f.crossingsInPlace = 0;
  } else {
    ++f.crossingsInPlace;
  }
  return ++f.boundariesInFlight <= BoundariesAllowedInFlight(k) && f.crossingsInPlace < kMaxCrossingsInPlace;
}

// The particle that the guard stopped at the boundary of the last search, or
// whose last search the tracker cut off (kTrackingWalkCut; the call's point
// is its start): named in t.lost (counted in t.nLost) and placed at that
// point; both counts start afresh for the next particle.
TQ_CPU_GPU inline int32_t LoseParticle(TASKSTATE& t) {
  CELLFLIGHT& f = t.flight;
  LOSTPARTICLE& l = t.lost;
  const bool heldInPlace = f.crossingsInPlace >= kMaxCrossingsInPlace;
  t.pc.pos = f.call.point;
  l.position = f.call.point;
  l.direction = t.dir;
  l.energy = t.E;
  l.cell = t.cell->number;
  l.boundaries = heldInPlace ? f.crossingsInPlace : f.boundariesInFlight;
  l.kind = t.kind;
  l.cause = f.call.status == kTrackingWalkCut ? kLostVoxelWalk
            : heldInPlace                     ? kLostHeldInPlace
                                              : kLostBoundariesInFlight;
  ++t.nLost;
  f.crossingsInPlace = 0;
  f.boundariesInFlight = 0;
  return kFlightLost;
}

// The end of a particle that cannot move on, where it is: its energy (with
// a positron's 2 m c^2) in the lost slots of its cell's statistics, not
// deposited: a charged particle's carried energy leaves the deposit as at an
// escape. The move that held it is not scored in the plane tallies; its
// track keeps the energy it had at its last point.
TQ_CPU_GPU inline void EndLostParticle(TASKSTATE& t) {
  t.escaped = 1;
  const bool photon = IsPhoton(t.kind);
  const double weight = StatsWeight(t);
  const double rest = t.kind == kPositron ? RestEnergyTwice(GetConstants()) : 0.0;
  STATSLOT* s = t.curStats->slot;
  ++s[photon ? statslot::nPhotonsLost : statslot::nElectronsLost].n;
  s[photon ? statslot::wPhotonsLost : statslot::wElectronsLost].e += weight;
  s[photon ? statslot::ePhotonsLost : statslot::eElectronsLost].e += t.E * weight;
  s[statslot::eLostRestEnergy].e += rest * weight;
  if (!photon) DepositWeightedEnergy(t, t.cell, -((t.E + rest) * weight));
}

// A particle whose history lost no energy for too long (its data hold it in
// place), ended where it is; t.lost says why (the history's own message
// names it, from the worker's or the device task's record of the stall).
TQ_CPU_GPU inline void EndParticleWithoutEnergyLoss(TASKSTATE& t) {
  t.lost.energy = t.E;
  t.lost.kind = t.kind;
  t.lost.cause = kLostWithoutEnergyLoss;
  ++t.nLost;
  EndLostParticle(t);
}

// The search for the next boundary from the particle's position, within the
// distance left (the first call of a crossing).
TQ_CPU_GPU inline int32_t SearchBoundary(TASKSTATE& t) {
  CELLFLIGHT& f = t.flight;
  f.oldCell = t.iCell;
  f.before = t.pc.pos;
  f.locating = 0;
  f.call.start = f.before;
  f.call.limit = f.s > 0.0 ? f.s : -1.0;
  f.call.surface = -2;
  return kNeedsTracking;
}

// After a search that ended inside the cell: the particle flew its distance
// there (progress, when it is not tiny), or nothing lies ahead (it leaves).
TQ_CPU_GPU inline int32_t AfterSearchInCell(TASKSTATE& t) {
  CELLFLIGHT& f = t.flight;
  t.entrySurface = f.call.surface;  // the surface crossed last, for the escape's cell-entry slot
  if (f.s <= 0.0) return kFlightEscaped;
  if (f.s > kProgressLength) f.crossingsInPlace = 0;
  t.pc.pos += f.s * t.dir;
  f.flown += f.s;
  return kFlightInCell;
}

// After a search that reached a boundary (the cell slot left): the flight
// counts up to it, and the call that locates the cell beyond it, from the
// crossing point on the surface crossed, follows. False when the call made
// was no such search (or failed); a particle held in place fails the call.
TQ_CPU_GPU inline bool LocationFollows(TASKSTATE& t) {
  CELLFLIGHT& f = t.flight;
  if (f.locating != 0 || f.call.status != kTrackingOk || t.cellIndex >= 0) return false;
  if (!AdvancesAcrossBoundaries(t)) {
    f.call.status = kTrackingLost;
    return false;
  }
  const int16_t crossed = f.call.surface;
  t.entrySurface = crossed;
  f.flown += f.call.distance;
  if (f.s > 0.0) f.s -= f.call.distance;
  f.crossed = crossed;
  f.locating = 1;
  f.call.start = f.call.point;
  f.call.limit = 0.0;
  return true;
}

// True when a sampled flight distance means the same in cells a and b: the
// same material at the same concentration.
TQ_CPU_GPU inline bool SameMedium(const CELL& a, const CELL& b) {
  return a.material == b.material && a.concentration == b.concentration;
}

// After the location beyond the boundary: the escape, the entry into the cell
// found (scored), or a new search where the particle stayed in its cell.
TQ_CPU_GPU inline int32_t AfterLocationBeyond(TASKSTATE& t) {
  const Constants& k = GetConstants();
  CELLFLIGHT& f = t.flight;
  t.pc.pos = f.call.start;
  if (t.cellIndex < 0) return kFlightEscaped;
  t.pc.pos = f.call.point;
  const int32_t newCell = GetGeometryTables().grid.voxels[t.voxelIndex].cells[t.cellIndex];
  const bool moved = t.pc.pos.x != f.before.x || t.pc.pos.y != f.before.y || t.pc.pos.z != f.before.z;
  if (!moved && newCell == f.oldCell) {
    t.pc.pos += NudgeLength(t.pc.pos, GetGeometryTables().distancePrecision) * t.dir;
    return SearchBoundary(t);
  }
  const int32_t oldUnion = k.cell[f.oldCell].unionIndex;
  if (!(f.call.distance > 0.0) && oldUnion >= 0 && k.cell[newCell].unionIndex == oldUnion) {
    EnterCellOfSlot(t, false);
    return moved ? kFlightChangedCell : SearchBoundary(t);
  }
  const bool photon = f.photon != 0;
  CrossIntoSlotCell(t, photon, f.crossed, f.call.surface);
  const bool cutOff = photon ? t.E < t.cell->CUT_P : t.cell->CUT_E > t.E;
  if (cutOff) {
    ScorePlaneCrossings(t);
    return kFlightCutOff;
  }
  // A crossing where the leg started (a particle on a face of its cell, as
  // after a collision within the face, heading out): its sampled distance
  // holds on only in the same medium; into another the flight stops there as
  // at any crossing, and the path is drawn in the new medium.
  return moved || !SameMedium(k.cell[f.oldCell], k.cell[newCell]) ? kFlightChangedCell : SearchBoundary(t);
}

// The flight's start in the particle's cell: a fresh flight, or the next cell
// of a flight across cells (the same line, its boundaries counted on).
TQ_CPU_GPU inline int32_t BeginFlightInCell(TASKSTATE& t, double s, bool photon) {
  t.flight.s = s;
  t.flight.flown = 0.0;
  t.flight.photon = photon ? 1 : 0;
  return SearchBoundary(t);
}

}  // namespace cell_flight

// Starts the flight of the particle by s (cm; s <= 0: to the next boundary,
// without a collision ahead) along its unit direction t.dir through the
// cells: kNeedsTracking. From the answers of its tracker calls
// ContinueFlightThroughCells flies it until it has flown s inside its cell,
// entered another cell, left the geometry or been cut off in a new cell;
// t.flight.flown is the distance flown inside cells (cm). A crossing between
// two members of one union at the same point is not scored. A particle that
// the tracker leaves in place on a boundary of its own cell is nudged
// forward (NudgeLength); one that the guard of the flights stops
// (AdvancesAcrossBoundaries), or whose search the tracker cuts off
// (kTrackingWalkCut), ends the flight with kFlightLost.
TQ_CPU_GPU inline int32_t StartFlightThroughCells(TASKSTATE& t, double s, bool photon) {
  t.flight.boundariesInFlight = 0;
  return cell_flight::BeginFlightInCell(t, s, photon);
}

// Makes the flight's pending tracker call: a search that reaches a boundary
// is followed at once by the location of the cell beyond it (as a device's
// tracking stage does, in one step).
TQ_CPU_GPU inline void TrackFlight(TASKSTATE& t) {
  RunTrackerCall(t);
  if (cell_flight::LocationFollows(t)) RunTrackerCall(t);
}

// A flight with its tracker calls made in place (the CPU worker's), from
// the outcome of its start: each pending call, then the flight's Continue
// function on its answer, until the flight ends.
template <int32_t (*Continue)(TASKSTATE&)>
TQ_CPU_GPU inline int32_t FlyTrackingInPlace(TASKSTATE& t, int32_t outcome) {
  while (outcome == kNeedsTracking) {
    TrackFlight(t);
    outcome = Continue(t);
  }
  return outcome;
}

// Goes on from the answer of the flight's tracker calls: kNeedsTracking with
// the next call set, or the flight's outcome (CellFlight).
TQ_CPU_GPU inline int32_t ContinueFlightThroughCells(TASKSTATE& t) {
  const int32_t status = t.flight.call.status;
  if (status != kTrackingOk)
    return status == kTrackingLost || status == kTrackingWalkCut ? cell_flight::LoseParticle(t) : kFlightFatal;
  return t.flight.locating != 0 ? cell_flight::AfterLocationBeyond(t) : cell_flight::AfterSearchInCell(t);
}

// The flight through the cells with its tracker calls made in place: its
// outcome, and *flown the distance flown inside cells (cm).
TQ_CPU_GPU inline int32_t FlyThroughCells(TASKSTATE& t, double s, bool photon, double* flown) {
  const int32_t flight = FlyTrackingInPlace<ContinueFlightThroughCells>(t, StartFlightThroughCells(t, s, photon));
  *flown = t.flight.flown;
  return flight;
}

namespace cell_flight {

// The flight through the cell the particle is in, with what is left of the
// sampled distance.
TQ_CPU_GPU inline int32_t FlyAcrossCurrentCell(TASKSTATE& t) {
  CELLFLIGHT& f = t.flight;
  f.mfpInverse = t.cell->material < 0 ? 0.0 : t.cell->concentration * f.sigma;
  return BeginFlightInCell(t, f.sAcross, f.photon != 0);
}

}  // namespace cell_flight

// Starts the flight of the particle from boundary to boundary with its
// sampled distance s (cm; negative: to the next boundary) and mean free
// paths m, sigma its cross section per unit concentration: kNeedsTracking.
// ContinueFlightAcrossCells goes on from the tracker's answers: a crossing
// through a void, or into a cell of the start's material, keeps the paths
// left at the new cell's concentration. It returns kFlightInCell when the
// particle stopped in a cell (at its collision, or on entering a cell of
// another material), else the outcome that ended the flight;
// t.flight.cellChanged tells whether it crossed.
TQ_CPU_GPU inline int32_t StartFlightAcrossCells(TASKSTATE& t, double s, double m, double sigma,
                                                 const MATERIAL* startMaterial, bool photon) {
  CELLFLIGHT& f = t.flight;
  f.sAcross = s;
  f.m = m;
  f.sigma = sigma;
  f.startMaterial = startMaterial;
  f.cellChanged = 0;
  f.photon = photon ? 1 : 0;
  f.boundariesInFlight = 0;
  return cell_flight::FlyAcrossCurrentCell(t);
}

TQ_CPU_GPU inline int32_t ContinueFlightAcrossCells(TASKSTATE& t) {
  const int32_t flight = ContinueFlightThroughCells(t);
  if (flight != kFlightChangedCell) return flight;
  CELLFLIGHT& f = t.flight;
  f.cellChanged = 1;
  const bool nowVoid = t.cell->material < 0;
  if (!nowVoid && t.material != f.startMaterial) return kFlightInCell;
  if (f.sAcross > 0.0) f.m -= f.flown * f.mfpInverse;
  f.sAcross = !nowVoid && f.sigma > 0.0 ? f.m / (t.cell->concentration * f.sigma) : -1.0;
  return cell_flight::FlyAcrossCurrentCell(t);
}
