// One transport step of an electron or positron as host/device functions over
// the worker's plain record (TASKSTATE): the material's cross sections at the
// energy (cached), interaction forcing, the flight to the next collision or
// out of the layer (or the Gaussian diffusion walk where elastic scattering
// dominates), the choice of the colliding column, and the collisions (elastic
// scattering, bremsstrahlung, excitation, electroionization with its
// relaxation cascade). The CPU worker's part between the stages (tracks,
// taking the next banked particle, the fatal-error flag) is in the CTask
// methods of worker.cpp. The complex-geometry flight joins with the geometry.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "core/cell.h"
#include "core/constants.h"
#include "core/element_table.h"
#include "core/fast_math.h"
#include "core/hostdevice.h"
#include "core/material.h"
#include "core/task.h"
#include "geometry/simple_layer.h"
#include "transport/bank.h"
#include "transport/cell_flight.h"
#include "transport/cutoffs.h"
#include "transport/directions.h"
#include "transport/electron_flight.h"
#include "transport/electron_interactions.h"
#include "transport/electron_scoring.h"
#include "transport/exponential_draw.h"
#include "transport/host_hooks.h"
#include "transport/lookup.h"
#include "transport/relaxation.h"
#include "transport/tally_scoring.h"

// Outcomes of the flight stage.
constexpr int32_t kElectronCollides = 0;     // a column is chosen: the collision follows
constexpr int32_t kElectronEscapes = 1;      // left the layer, scored: the next banked particle follows
constexpr int32_t kElectronNoCollision = 2;  // no analogue column was left: the step ends
constexpr int32_t kElectronLost = 6;         // the tracking could not move it on: ended, named in t.lost
// Outcomes of a flight whose collision column is still to be chosen
// (CollisionAfterFlight); kStepFatal is 3.
constexpr int32_t kElectronFlightEnds = 4;  // at a collision among all columns (sigma_tot)
constexpr int32_t kElectronWalkEnds = 5;    // at an inelastic collision (sigma_inel) after a walk

namespace electron_step {

// Forced-process groups by section type, from the tables of the Constants
// record: elastic, bremsstrahlung, excitation, K, L (3 subshells), M (5
// subshells); other types count as K, alone.
TQ_CPU_GPU inline int ForcedGroup(const Constants& k, int type) {
  if (type < 0 || type >= kElectronSectionTypes) return 3;
  return k.type_electron_sigma0[type];
}
TQ_CPU_GPU inline int ForcedGroupSize(const Constants& k, int type) {
  if (type < 0 || type >= kElectronSectionTypes) return 1;
  const int32_t size = k.nForced0[ForcedGroup(k, type)];
  return size > 1 ? size : 1;  // a group holds its own section at least
}
TQ_CPU_GPU inline const char* ForcedGroupName(const Constants& k, int group) { return k.forcedInteractionName[group]; }

// The columns of the material's electron table at the step's energy, as the
// last cross-section lookup placed them (SetColumnRow).
TQ_CPU_GPU inline ELECTRONCOLUMNS ColumnsOf(const TASKSTATE& t) {
  return ELECTRONCOLUMNS{t.elec.elRow, t.elec.elIntervalOffset};
}

TQ_CPU_GPU inline void SetColumnRow(TASKSTATE& t) {
  const MATERIAL& m = *t.material;
  const int64_t first = static_cast<int64_t>(t.elec.elInterval) * m.nElectronRows + t.elec.elRowOffset;
  t.elec.elRow = m.electronColumns + 2 * first;
  t.elec.softRow =
      m.softCollisionScale != nullptr ? m.softCollisionScale + t.elec.elInterval * SoftCollisionRowLength(m) : nullptr;
}

TQ_CPU_GPU inline int32_t ElasticColumnCount(const MATERIAL& m) { return m.nElements; }

// The colliding column of the material's table: its element and section.
TQ_CPU_GPU inline void SetCollisionColumn(TASKSTATE& t, int32_t column) {
  t.elec.collisionElement = t.material->entryElement[column];
  t.elec.collisionType = t.material->entrySection[column];
  t.elec.collisionColumn = column;
}

// The factor k of the material's distant collisions, for the particle's
// rows, and the soft share P of the colliding column, at the step's energy
// (k = 1 without a correction or a column).
struct SOFTSCALING {
  double k;
  double P;
};

// The row is the one that the step's cross-section lookup placed (SetColumnRow):
// the collision's draw, which waits for k and P, then reads them at once.
TQ_CPU_GPU inline SOFTSCALING SoftCollisionScaling(const TASKSTATE& t) {
  const MATERIAL& m = *t.material;
  const double* row = t.elec.softRow;
  if (row == nullptr || t.elec.collisionColumn < 0) return SOFTSCALING{1.0, 0.0};
  const int64_t set = t.elec.elRowOffset != 0 ? 1 : 0;
  const double* k = row + 2 * set;
  const double* P = row + 2 * (SoftCollisionSets(m) + t.elec.collisionColumn);
  const double x = t.elec.elIntervalOffset;
  return SOFTSCALING{k[0] + x * k[1], P[0] + x * P[1]};
}

// Interval of E on the material's grid: the cached interval, one step to a
// neighbour, then the fast index.
TQ_CPU_GPU inline int16_t MaterialInterval(const MATERIAL& m, double E, int16_t hint) {
  const double* g = m.electronEnergy;
  const int16_t n = static_cast<int16_t>(m.nElectronEnergies);
  const int16_t last = LastInterval(n);
  int16_t i = hint < 0 ? int16_t{0} : (hint > last ? last : hint);
  if (E < g[i]) {
    if (i > 0) --i;
    if (E < g[i] && i > 0) i = FindIndexed(E, g, n, m.electronIndex, i);
  } else if (E >= g[i + 1]) {
    if (i < last) ++i;
    if (E >= g[i + 1] && i < last) i = FindIndexed(E, g, n, m.electronIndex, i);
  }
  return i;
}

// Keeps p c (ElectronMomentum of the energy E) and its reciprocal for the
// next step, which then need not take them again.
TQ_CPU_GPU inline void KeepMomentum(TASKSTATE& t, double momentum) {
  t.elec.momentum = momentum;
  t.invMomentum = momentum > 0.0 ? 1.0 / momentum : 0.0;
  t.elec.momentumE = t.E;
}

}  // namespace electron_step

// ---------------------------------------------------------------------------
// Cross sections and interaction forcing
// ---------------------------------------------------------------------------

// Interaction forcing of the current cell: the forced columns and their
// shares of sigma_tot. While weight F / sigma_tot exceeds FORCE_WT, the
// forced process with the largest cross section (rated by its group: L1-L3,
// M1-M5 together) is excluded, with a warning once per group and worker.
TQ_CPU_GPU inline void SetUpElectronForcing(TASKSTATE& t) {
  using namespace electron_step;
  const Constants& k = GetConstants();
  const MATERIAL& m = *t.material;
  const ELECTRONCOLUMNS c = ColumnsOf(t);
  const int32_t nForced = m.nForcedEntries;
  t.elec.forcedFraction = 0.0;
  for (int32_t e = 0; e < nForced; ++e) t.elec.forcedEnabled[m.forcedEntry[e]] = 0;
  if (t.cell == nullptr || t.cell->FORCE <= 0 || nForced == 0 || !(t.elec.sigma_tot > 0.0)) return;

  double F = 0.0;
  for (int32_t e = 0; e < nForced; ++e) {
    const int32_t col = m.forcedEntry[e];
    t.elec.forcedEnabled[col] = 1;
    t.elec.forcedSigma[e] = ColumnWidth(c, col);
    F += t.elec.forcedSigma[e];
  }
  double forcedProbability = t.weight * F / t.elec.sigma_tot;  // weight F / sigma_tot before the exclusions
  while (forcedProbability > k.force_wt) {
    int32_t best = -1;
    double bestRating = -1.0;
    for (int32_t e = 0; e < nForced;) {
      const int32_t col = m.forcedEntry[e];
      if (t.elec.forcedEnabled[col] == 0) {
        ++e;
        continue;
      }
      const int size = ForcedGroupSize(k, m.entrySection[col]);
      int32_t lastCol = col + size - 1;
      if (lastCol > m.nElectronEntries - 1) lastCol = m.nElectronEntries - 1;
      const double rating = ColumnValue(c, lastCol) - ColumnValue(c, col - 1);
      if (rating > bestRating) {
        bestRating = rating;
        best = e;
      }
      e += size;
    }
    if (best < 0) {
      F = 0.0;
      break;
    }
    const int32_t col = m.forcedEntry[best];
    F -= t.elec.forcedSigma[best];
    t.elec.forcedEnabled[col] = 0;
    if (t.elec.forcedWarned[best] == 0) {
      const int size = ForcedGroupSize(k, m.entrySection[col]);
      for (int32_t e = best; e < best + size && e < nForced; ++e) t.elec.forcedWarned[e] = 1;
      const char* name = ForcedGroupName(k, ForcedGroup(k, m.entrySection[col]));
      const int z = GetElem(m.entryElement[col]).Z;
      if (k.nMaterials < 2) {
        printf(
            "\nWarning: %s was excluded at least once from the set of forced interactions for Z = %d in %s No. "
            "%d.\n",
            name, z, PlaceWord(t), PlaceNumber(t, k.device));
      } else {
        printf(
            "\nWarning: %s was excluded at least once from the set of forced interactions for Z = %d (material No. "
            "%d) in %s No. %d.\n",
            name, z, m.number, PlaceWord(t), PlaceNumber(t, k.device));
      }
    }
    forcedProbability = t.weight * F / t.elec.sigma_tot;
    if (!(F > 0.0)) {
      F = 0.0;
      break;
    }
  }
  if (!(F > 0.0)) {
    for (int32_t e = 0; e < nForced; ++e) t.elec.forcedEnabled[m.forcedEntry[e]] = 0;
    return;
  }
  for (int32_t e = 0; e < nForced; ++e)
    if (t.elec.forcedEnabled[m.forcedEntry[e]] != 0) t.elec.forcedSigma[e] /= t.elec.sigma_tot;
  t.elec.forcedFraction = F / t.elec.sigma_tot;
}

// sigma_inel, sigma_tot and sigma_el from the columns that the lookup at E
// placed, the forcing of the cell, and the cache's keys. Returns kStepFatal
// (message printed) when positions are not followed and the inelastic total
// is zero; 0 otherwise.
TQ_CPU_GPU inline StepResult SetElectronSigmas(TASKSTATE& t, const Constants& k, int32_t kindKey) {
  using namespace electron_step;
  const MATERIAL& m = *t.material;
  const ELECTRONCOLUMNS c = ColumnsOf(t);
  const int32_t nColumns = m.nElectronEntries;
  const int32_t lastInelastic = nColumns - ElasticColumnCount(m) - 1;
  t.elec.sigma_inel = ColumnValue(c, lastInelastic);
  if (k.trackPos == 0) {
    // Without positions only the inelastic collisions matter.
    t.elec.sigma_tot = t.elec.sigma_inel;
    t.elec.sigma_el = 0.0;
    if (!(t.elec.sigma_tot > 0.0)) {
      printf("\nFatal error in %s No. %d: total inelastic electron collision cross section is zero.\n", WorkerWord(t),
             t.threadNo + 1);
      return kStepFatal;
    }
  } else {
    t.elec.sigma_tot = ColumnValue(c, nColumns - 1);
    t.elec.sigma_el = t.elec.sigma_tot - t.elec.sigma_inel;
  }
  // With one element its elastic column is the last, and sigma_inel the
  // value below it.
  t.elec.sigmaBelowLastColumn = lastInelastic == nColumns - 2 ? t.elec.sigma_inel : ColumnValue(c, nColumns - 2);
  if (t.bank.wt != nullptr) SetUpElectronForcing(t);
  t.elec.elSigmaMaterial = t.material;
  t.elec.elSigmaE = t.E;
  t.elec.elSigmaKind = kindKey;
  return kStepGoesOn;
}

// The lookup of ElectronCrossSections (below) for a material, energy or kind
// other than the last lookup's: after every inelastic collision, about half
// the steps, so inline (a call would cost its register saves each time).
TQ_CPU_GPU inline StepResult ElectronCrossSectionsAtNewEnergy(TASKSTATE& t, const Constants& k, int32_t kindKey) {
  using namespace electron_step;
  const bool positronRows = k.useDifferentCSforPositrons != 0;
  const MATERIAL& m = *t.material;
  if (t.material != t.elec.elSigmaMaterial) t.elec.elInterval = static_cast<int16_t>(m.nElectronEnergies / 2);
  t.elec.elInterval = MaterialInterval(m, t.E, t.elec.elInterval);
  t.elec.elIntervalOffset = t.E - m.electronEnergy[t.elec.elInterval];
  t.elec.elRowOffset = positronRows && t.kind == kPositron ? m.nElectronEntries : 0;
  SetColumnRow(t);
  return SetElectronSigmas(t, k, kindKey);
}

// Looks up sigma_tot, sigma_inel and sigma_el at E (per unit concentration)
// unless the material, energy and (with positron rows) kind are those of the
// last lookup. Returns kStepFatal (message printed) when positions are not
// followed and the inelastic total is zero; 0 otherwise.
TQ_CPU_GPU inline StepResult ElectronCrossSections(TASKSTATE& t) {
  const Constants& k = GetConstants();
  const int32_t kindKey = k.useDifferentCSforPositrons != 0 ? t.kind : 0;
  if (t.material == t.elec.elSigmaMaterial && kindKey == t.elec.elSigmaKind) {
    if (t.E == t.elec.elSigmaE) return kStepGoesOn;
    // After an energy loss E mostly stays within the interval of the grid
    // that it was in: the row of columns stays, and only the interpolation
    // in it is new (the interval that the lookup would find).
    const double* g = t.material->electronEnergy + t.elec.elInterval;
    if (t.E >= g[0] && t.E < g[1]) {
      t.elec.elIntervalOffset = t.E - g[0];
      return SetElectronSigmas(t, k, kindKey);
    }
  }
  return ElectronCrossSectionsAtNewEnergy(t, k, kindKey);
}

// ---------------------------------------------------------------------------
// Collision sampling
// ---------------------------------------------------------------------------

// The forcing part of a collision (weights in use, forced share F > 0):
// with probability weight F / FORCE_WT a copy per forced process is banked
// with weight sigma_k FORCE_WT / F, and the particle keeps weight (1 - F).
// Returns kStepFatal on a full bank, else 0. Out of line on the host: few
// runs force, and the collision sampling goes into every step. Inline on a
// device, where out of line it would save the registers it uses at each call.
TQ_HOST_NOINLINE TQ_CPU_GPU inline StepResult BankForcedCopies(TASKSTATE& t) {
  const Constants& k = GetConstants();
  const double p = t.weight * t.elec.forcedFraction / k.force_wt;
  const double u = p <= 1e-4 ? t.rng->random2() : t.rng->random();
  if (u < p) {
    const MATERIAL& m = *t.material;
    for (int32_t e = 0; e < m.nForcedEntries; ++e) {
      if (!(t.elec.forcedSigma[e] > 0.0) || t.elec.forcedEnabled[m.forcedEntry[e]] == 0) continue;
      const double copyWeight = t.elec.forcedSigma[e] * k.force_wt / t.elec.forcedFraction;
      if (PushParticle(t, t.E, t.kind, t.org, t.pc.dir, copyWeight, static_cast<int16_t>(e + 1)) > 0) return kStepFatal;
    }
  }
  t.weight *= 1.0 - t.elec.forcedFraction;
  return kStepGoesOn;
}

// Chooses the colliding column among the first nColumns (cumulative total
// sigmaColl). With forcing, the forced columns are left out of the analogue
// choice and BankForcedCopies banks their copies. Returns 0, 1 when no
// analogue column is left (no interaction), or kStepFatal on a full bank.
TQ_ALWAYS_INLINE TQ_CPU_GPU inline int32_t SampleElectronCollision(TASKSTATE& t, double sigmaColl, int32_t nColumns) {
  const ELECTRONCOLUMNS c = electron_step::ColumnsOf(t);
  const double belowLast =
      nColumns == t.material->nElectronEntries ? t.elec.sigmaBelowLastColumn : ColumnValue(c, nColumns - 2);
  t.sourceFlag = 0;
  const bool forcing = t.bank.wt != nullptr && t.elec.forcedFraction > 0.0;
  const int32_t col = forcing ? SampleColumn(*t.rng, c, nColumns, sigmaColl, t.elec.forcedEnabled)
                              : SampleOpenColumn(*t.rng, c, nColumns, sigmaColl, belowLast);
  if (col >= 0) electron_step::SetCollisionColumn(t, col);
  if (forcing && BankForcedCopies(t) == kStepFatal) return kStepFatal;
  return col >= 0 ? 0 : 1;
}

// The collision among the first n columns (cumulative total sigma):
// kElectronCollides, kElectronNoCollision or kStepFatal.
TQ_CPU_GPU inline int32_t SampledElectronCollision(TASKSTATE& t, double sigma, int32_t n) {
  const int32_t sampled = SampleElectronCollision(t, sigma, n);
  if (sampled == kStepFatal) return kStepFatal;
  return sampled == 0 ? kElectronCollides : kElectronNoCollision;
}

// ---------------------------------------------------------------------------
// The flight
// ---------------------------------------------------------------------------

namespace electron_step {

TQ_CPU_GPU inline LAYER LayerOf(const Constants& k) {
  return LAYER{Init(k.surface_A, k.surface_B, k.surface_C), k.surface_D, k.w};
}

TQ_CPU_GPU inline void CountSourceInteraction(TASKSTATE& t) {
  if (t.sourceFlag != 0) ++t.stats->slot[statslot::nSourceInteracted].n;
}

}  // namespace electron_step

// One sub-step of a Gaussian walk: three independent normal coordinates of
// spread sigma, drawn again in the rare case that all three are 0 (the
// displacement gives the direction).
TQ_CPU_GPU inline VECTOR GaussianDisplacement(CRandGen& rng, double sigma) {
  VECTOR g;
  do {
    g.x = rng.RandomGaussian(0.0, sigma);
    g.y = rng.RandomGaussian(0.0, sigma);
    g.z = rng.RandomGaussian(0.0, sigma);
  } while (g.x == 0.0 && g.y == 0.0 && g.z == 0.0);
  return g;
}

// The Gaussian walk of one inelastic path inside the layer (the particle
// stays within the free distance d of both faces on average; a sub-step that
// would cross a face ends on it and the particle leaves). Scores the elastic
// collisions that the walk stands for. Out of line on the host: few steps
// walk, and the free flight keeps its registers.
TQ_HOST_NOINLINE TQ_CPU_GPU inline void DiffuseInLayer(TASKSTATE& t, const Constants& k, const LAYER& layer,
                                                       double concentration, double d) {
  const double thr = k.diffusion_totalToInelasticRatio_thr;
  const double sIn = t.elec.sigma_inel > 0.0 ? -FastLogOfDraw(t.rng->random()) / t.elec.sigma_inel
                                             : -FastLogOfDraw(t.rng->random()) / t.elec.sigma_el * thr;
  const double r = sqrt(2.0 * sIn / (3.0 * t.elec.sigma_el)) / concentration;
  const DIFFUSIONPLAN plan = PlanDiffusion(r, d, thr, k.diffusion_distToRMSpathRatio_thr);
  double depth = LayerDepth(layer, t.pc.pos);
  double walked = 0.0;
  VECTOR last{0.0, 0.0, 1.0};
  for (int64_t step = 0; step < plan.n; ++step) {
    const VECTOR g = GaussianDisplacement(*t.rng, plan.sigma);
    last = g;
    const double change = Dot(layer.normal, g);
    const double next = depth + change;
    if (next < 0.0 || next > layer.w) {
      const double fraction = ((next < 0.0 ? 0.0 : layer.w) - depth) / change;
      t.pc.pos += fraction * g;
      walked += fraction;
      t.escaped = 1;
      break;
    }
    t.pc.pos += g;
    depth = next;
    walked += 1.0;
  }
  t.pc.dir = last * (t.elec.momentum / sqrt(Dot(last, last)));
  const double events = walked / static_cast<double>(plan.n) * sIn * t.elec.sigma_el;
  if (t.bank.wt != nullptr) {
    t.stats->slot[statslot::nElastic + statslot::kWeightSlotOffset].e += events * t.weight;
  } else {
    t.stats->slot[statslot::nElastic].n += static_cast<uint64_t>(events + 0.5);
  }
  electron_step::CountSourceInteraction(t);
}

// ---------------------------------------------------------------------------
// The flight through cells (complex geometry)
// ---------------------------------------------------------------------------

// Columns of the material's electron table: all, and the inelastic ones.
TQ_CPU_GPU inline int32_t ElectronColumns(const TASKSTATE& t) { return t.material->nElectronEntries; }
TQ_CPU_GPU inline int32_t InelasticColumns(const TASKSTATE& t) {
  return t.material->nElectronEntries - electron_step::ElasticColumnCount(*t.material);
}

namespace electron_step {

// The elastic collisions that a walk of `walked` of its n sub-steps stands
// for, in the record of the cell it started in (the overall record without
// per-cell statistics).
TQ_CPU_GPU inline void ScoreWalkedElasticEvents(TASKSTATE& t, INTERACTIONSTATS* record, double walked, int64_t n,
                                                double sIn) {
  const double events = walked / static_cast<double>(n) * sIn * t.elec.sigma_el;
  if (t.bank.wt != nullptr) {
    record->slot[statslot::nElastic + statslot::kWeightSlotOffset].e += events * t.weight;
  } else {
    record->slot[statslot::nElastic].n += static_cast<uint64_t>(events + 0.5);
  }
}

// The end of a flight that left the geometry, met a cutoff or could not go
// on: scored here. Returns kElectronEscapes or kElectronLost (the next banked
// particle is the caller's) or kStepFatal.
TQ_CPU_GPU inline int32_t EndFlightOutsideOrAtCutoff(TASKSTATE& t, int32_t flight) {
  if (flight == kFlightLost) {
    cell_flight::EndLostParticle(t);
    return kElectronLost;
  }
  if (flight == kFlightEscaped) {
    t.escaped = 1;
    ScoreChargedEscape(t);
    return kElectronEscapes;
  }
  if (ChargedParticleAtCutoff(t, t.kind == kPositron) == kBankFull) return kStepFatal;
  t.escaped = 1;
  return kElectronEscapes;
}

}  // namespace electron_step

namespace electron_step {

// The end of the Gaussian walk through the cells (flight: how its last
// sub-step ended): its elastic events scored, and kElectronCollides (an
// inelastic collision follows), kElectronNoCollision (a new cell entered),
// kElectronEscapes, kElectronLost or kStepFatal.
TQ_CPU_GPU inline int32_t EndOfWalkInCells(TASKSTATE& t, int32_t flight) {
  const CELLFLIGHT& f = t.flight;
  ScoreWalkedElasticEvents(t, StatsAtPlace(t, f.walkStatsPlace), f.walked, f.walkSteps, f.sIn);
  CountSourceInteraction(t);
  if (flight == kFlightFatal) return kStepFatal;
  if (flight == kFlightEscaped || flight == kFlightCutOff || flight == kFlightLost)
    return EndFlightOutsideOrAtCutoff(t, flight);
  if (flight == kFlightChangedCell) {
    RefreshFreeMotionSphere(t, true, t.voxelIndex);
    return kElectronNoCollision;
  }
  if (GetConstants().useFreeMotionRadius != 0 && VoxelHasBoundaries(t)) ComputeFreeMotionRadius(t);
  t.pc.dir = Isotropic(*t.rng, t.elec.momentum);
  return kElectronCollides;
}

// A sub-step of the walk that ended inside the cell: its plane crossings and
// the free distance at its end.
TQ_CPU_GPU inline void EndOfWalkStep(TASKSTATE& t) {
  ScoreChargedPlaneCrossings(t);
  t.flight.free = FreeDistanceInCell(t);
  t.flight.walked += 1.0;
}

// The walk's sub-steps from the current one, each a Gaussian displacement: one
// longer than the free distance is flown with the tracker (kNeedsTracking).
// Otherwise the end of the walk.
TQ_CPU_GPU inline int32_t WalkOn(TASKSTATE& t) {
  CELLFLIGHT& f = t.flight;
  for (; f.walkStep < f.walkSteps; ++f.walkStep) {
    const VECTOR g = GaussianDisplacement(*t.rng, f.walkSigma);
    const double L = Norm(g);
    t.pc.dir = g * (t.elec.momentum / L);
    if (L <= f.free) {
      t.pc.pos += g;
      EndOfWalkStep(t);
      continue;
    }
    t.dir = g * (1.0 / L);
    f.voxelBefore = t.voxelIndex;
    f.L = L;
    return StartFlightThroughCells(t, L, false);
  }
  return EndOfWalkInCells(t, kFlightInCell);
}

}  // namespace electron_step

// The Gaussian walk of one inelastic path through the cells, from a point
// with free distance d (cm): a sub-step longer than the free distance is
// flown with the tracker, and a walk that leaves the cell (or the geometry)
// ends there. StartDiffusionInCells draws the path and walks; both it and
// ContinueDiffusionInCells (from the tracker's answers) return
// kNeedsTracking, or the walk's end: kElectronCollides (an inelastic
// collision follows), kElectronNoCollision (a new cell entered),
// kElectronEscapes or kStepFatal. Out of line on the host, where few flights
// walk and the free flight keeps its registers.
TQ_HOST_NOINLINE TQ_CPU_GPU inline int32_t StartDiffusionInCells(TASKSTATE& t, const Constants& k, double d) {
  const double concentration = t.cell->concentration;
  const double thr = k.diffusion_totalToInelasticRatio_thr;
  const double sIn = t.elec.sigma_inel > 0.0 ? -FastLogOfDraw(t.rng->random()) / t.elec.sigma_inel
                                             : -FastLogOfDraw(t.rng->random()) / t.elec.sigma_el * thr;
  const double r = sqrt(2.0 * sIn / (3.0 * t.elec.sigma_el)) / concentration;
  const DIFFUSIONPLAN plan = PlanDiffusion(r, d, thr, k.diffusion_distToRMSpathRatio_thr);
  CELLFLIGHT& f = t.flight;
  f.walk = 1;
  f.walkSteps = plan.n;
  f.walkSigma = plan.sigma;
  f.walkStep = 0;
  f.walked = 0.0;
  f.sIn = sIn;
  f.free = d;
  f.walkStatsPlace = StatsPlace(t, t.curStats);
  return electron_step::WalkOn(t);
}

TQ_HOST_NOINLINE TQ_CPU_GPU inline int32_t ContinueDiffusionInCells(TASKSTATE& t) {
  using namespace electron_step;
  const int32_t flight = ContinueFlightThroughCells(t);
  if (flight == kNeedsTracking) return kNeedsTracking;
  CELLFLIGHT& f = t.flight;
  if (flight != kFlightInCell) {
    f.walked += f.flown / f.L;
    if (flight == kFlightChangedCell) ScoreChargedPlaneCrossings(t);
    return EndOfWalkInCells(t, flight);
  }
  RefreshFreeMotionSphere(t, false, f.voxelBefore);
  EndOfWalkStep(t);
  ++f.walkStep;
  return WalkOn(t);
}

// The walk with its tracker calls made in place (the CPU worker's).
TQ_HOST_NOINLINE TQ_CPU_GPU inline int32_t DiffuseInCells(TASKSTATE& t, const Constants& k, double d) {
  return FlyTrackingInPlace<ContinueDiffusionInCells>(t, StartDiffusionInCells(t, k, d));
}

// The part of the flight through the cells that meets boundaries: from
// boundary to boundary with the tracker, s (cm; negative: to the next
// boundary) and m (mean free paths) as the flight's start drew them, a
// crossing into a cell of the start's material (or a void) keeping the paths
// left. StartElectronFlightAcrossCells and, from the tracker's answers,
// ContinueElectronFlightAcrossCells return kNeedsTracking or the end of the
// flight. Out of line on the host: few flights reach a boundary.
TQ_HOST_NOINLINE TQ_CPU_GPU inline int32_t StartElectronFlightAcrossCells(TASKSTATE& t, double s, double m,
                                                                          const MATERIAL* startMaterial) {
  t.dir = t.pc.dir * t.invMomentum;
  t.flight.walk = 0;
  t.flight.voxelBefore = t.voxelIndex;
  return StartFlightAcrossCells(t, s, m, t.elec.sigma_tot, startMaterial, false);
}

TQ_HOST_NOINLINE TQ_CPU_GPU inline int32_t ContinueElectronFlightAcrossCells(TASKSTATE& t) {
  using namespace electron_step;
  const int32_t flight = ContinueFlightAcrossCells(t);
  if (flight == kNeedsTracking) return kNeedsTracking;
  if (flight == kFlightFatal) return kStepFatal;
  if (flight != kFlightInCell) return EndFlightOutsideOrAtCutoff(t, flight);
  ScoreChargedPlaneCrossings(t);
  RefreshFreeMotionSphere(t, t.flight.cellChanged != 0, t.flight.voxelBefore);
  if (t.cell->material < 0 || t.material != t.flight.startMaterial) return kElectronNoCollision;
  CountSourceInteraction(t);
  const int32_t sampled = SampleElectronCollision(t, t.elec.sigma_tot, ElectronColumns(t));
  if (sampled == kStepFatal) return kStepFatal;
  return sampled == 0 ? kElectronCollides : kElectronNoCollision;
}

// The flight across cells with its tracker calls made in place (the CPU
// worker's).
TQ_HOST_NOINLINE TQ_CPU_GPU inline int32_t ElectronFlightAcrossCells(TASKSTATE& t, double s, double m,
                                                                     const MATERIAL* startMaterial) {
  return FlyTrackingInPlace<ContinueElectronFlightAcrossCells>(t,
                                                               StartElectronFlightAcrossCells(t, s, m, startMaterial));
}

namespace electron_step {

// A walk's end as the end of the flight: its inelastic collision's column
// is yet to be chosen (kElectronWalkEnds).
TQ_CPU_GPU inline int32_t WalkAsFlight(int32_t walk) { return walk == kElectronCollides ? kElectronWalkEnds : walk; }

}  // namespace electron_step

// The flight of an electron or positron through the cells (complex
// geometry): a collision within the free distance without tracking, the
// Gaussian walk where elastic scattering dominates, otherwise from boundary
// to boundary, a crossing into a cell of the same material (or a void)
// keeping the sampled number of mean free paths. With TrackInPlace the
// flight makes its tracker calls itself (the CPU worker); else
// StartElectronFlightInCells returns kNeedsTracking when the flight meets
// boundaries (or a sub-step of the walk does), and
// ContinueElectronFlightInCells goes on from the tracker's answers. They
// return kNeedsTracking or kElectronFlightEnds or kElectronWalkEnds (the
// column not yet chosen), kElectronCollides (column chosen after a
// boundary), kElectronNoCollision, kElectronEscapes or kStepFatal. Always
// inline: in the step, whose loop keeps its registers across the steps, a
// call would save and restore them at every flight.
template <bool TrackInPlace>
TQ_ALWAYS_INLINE TQ_CPU_GPU inline int32_t StartElectronFlightInCells(TASKSTATE& t) {
  using namespace electron_step;
  const Constants& k = GetConstants();
  t.escaped = 0;
  const bool startVoid = t.cell->material < 0;
  const MATERIAL* startMaterial = startVoid ? nullptr : t.material;
  double s = -1.0, m = 0.0;
  if (!startVoid && t.elec.sigma_tot > 0.0) {
    const double concentration = t.cell->concentration;
    const double thr = k.diffusion_totalToInelasticRatio_thr;
    // The walk's test needs the free distance itself; a free flight only
    // whether it ends within it, which the distance kept from the last free
    // flight often tells.
    const bool walkMayPay = t.elec.sigma_tot >= t.elec.sigma_inel * thr;
    double d = walkMayPay ? FreeDistanceInCell(t) : KeptFreeBound(t);
    if (walkMayPay && concentration * d * t.elec.sigma_tot >= sqrt(thr)) {
      if constexpr (TrackInPlace) {
        return WalkAsFlight(DiffuseInCells(t, k, d));
      } else {
        return WalkAsFlight(StartDiffusionInCells(t, k, d));
      }
    }
    m = ExponentialDraw(*t.rng);
    s = m / (concentration * t.elec.sigma_tot);
    if (!walkMayPay && !(s < d)) d = FreeDistanceInCell(t);
    if (s < d) {
      t.pc.pos += (s * t.invMomentum) * t.pc.dir;
      KeepFreeBound(t, d, s);
      ScoreChargedMovePlaneCrossings(t, s);
      CountSourceInteraction(t);
      return kElectronFlightEnds;
    }
  }
  if constexpr (TrackInPlace) {
    return ElectronFlightAcrossCells(t, s, m, startMaterial);
  } else {
    return StartElectronFlightAcrossCells(t, s, m, startMaterial);
  }
}

TQ_HOST_NOINLINE TQ_CPU_GPU inline int32_t ContinueElectronFlightInCells(TASKSTATE& t) {
  if (t.flight.walk != 0) return electron_step::WalkAsFlight(ContinueDiffusionInCells(t));
  return ContinueElectronFlightAcrossCells(t);
}

// The flight through the cells with its tracker calls made in place.
TQ_ALWAYS_INLINE TQ_CPU_GPU inline int32_t ElectronFlightToCollisionInCells(TASKSTATE& t) {
  return StartElectronFlightInCells<true>(t);
}

// The column of the collision at the end of a flight (kElectronFlightEnds,
// kElectronWalkEnds); other outcomes pass.
TQ_CPU_GPU inline int32_t CollisionAfterFlight(TASKSTATE& t, int32_t flight) {
  if (flight == kElectronFlightEnds) return SampledElectronCollision(t, t.elec.sigma_tot, ElectronColumns(t));
  if (flight == kElectronWalkEnds) return SampledElectronCollision(t, t.elec.sigma_inel, InelasticColumns(t));
  return flight;
}

// Where an electron or positron step goes once its cross sections are known
// (ElectronStepRoute).
enum ElectronRoute : int32_t {
  kElectronRouteVoid = 10,     // a void cell: through it to the next boundary (complex geometry)
  kElectronRouteForced = 11,   // a banked copy of a forced interaction: it collides where it was made
  kElectronRouteCells = 12,    // the flight through the cells
  kElectronRouteInPlace = 13,  // positions not followed: an inelastic collision where it is
  kElectronRouteNoSigma = 14,  // nothing to collide with: it leaves
  kElectronRouteLayer = 15,    // the flight in the layer
};

// The start of the step: momentum, cross sections (and forcing) and the
// route of the step; kStepFatal (message printed) when the cross sections
// fail. A forced copy gets its collision here.
TQ_ALWAYS_INLINE TQ_CPU_GPU inline int32_t ElectronStepRoute(TASKSTATE& t) {
  const Constants& k = GetConstants();
  // The momentum depends on E alone: an elastic collision keeps both, and
  // the square root and division wait for the next change of energy.
  if (t.E != t.elec.momentumE) electron_step::KeepMomentum(t, ElectronMomentum(t.E, RestEnergyTwice(k)));
  const bool cells = k.complexGeometry != 0;  // read once: the lookup's stores may alias k
  // A void cell has no tables: the particle flies to the next boundary.
  if (cells && t.cell->material < 0) return kElectronRouteVoid;
  if (ElectronCrossSections(t) != 0) return kStepFatal;
  const MATERIAL& m = *t.material;
  // A copy banked by forcing interacts at once, where it was made.
  if (t.iForced > 0) {
    electron_step::SetCollisionColumn(t, m.forcedEntry[t.iForced - 1]);
    t.iForced = 0;
    return kElectronRouteForced;
  }
  if (cells) return kElectronRouteCells;
  // Without positions the particle does not move: an inelastic collision.
  if (k.trackPos == 0) return kElectronRouteInPlace;
  return t.elec.sigma_tot > 0.0 ? kElectronRouteLayer : kElectronRouteNoSigma;
}

// The flight in the layer: the free distance d to the nearer face, and
// whether the Gaussian walk stands for the elastic collisions.
struct ELECTRONLAYERFLIGHT {
  double concentration;
  double depth;  // below the front face, cm
  double d;      // to the nearer face, cm (where the walk may pay; else 0)
  bool diffusion;
};

TQ_CPU_GPU inline ELECTRONLAYERFLIGHT PlanLayerFlight(TASKSTATE& t, const Constants& k) {
  ELECTRONLAYERFLIGHT f;
  f.concentration = k.concentration;
  f.depth = LayerDepth(electron_step::LayerOf(k), t.pc.pos);
  t.escaped = 0;
  const double thr = k.diffusion_totalToInelasticRatio_thr;
  // The distance to the nearer face matters only where the walk may pay.
  const bool walkMayPay = t.elec.sigma_tot >= t.elec.sigma_inel * thr;
  f.d = walkMayPay ? (f.depth <= 0.5 * k.w ? f.depth : k.w - f.depth) : 0.0;
  f.diffusion = walkMayPay && f.concentration * f.d * t.elec.sigma_tot >= sqrt(thr);
  return f;
}

// Free flight to the next collision or out through a face: kElectronEscapes
// (scored) or kElectronCollides (at the collision point, not yet sampled).
// Always inline: nearly every step flies, and a call would save and restore
// the step loop's registers each time.
TQ_ALWAYS_INLINE TQ_CPU_GPU inline int32_t FreeFlightInLayer(TASKSTATE& t, const Constants& k,
                                                             const ELECTRONLAYERFLIGHT& f) {
  // The depth after the flight takes one product of the new direction, so
  // that the test for a face waits for no division; the distance to the
  // face is divided out only for an escape.
  const double alongNormal = Dot(electron_step::LayerOf(k).normal, t.pc.dir);
  const double s = ExponentialDraw(*t.rng) / (f.concentration * t.elec.sigma_tot);
  const double step = s * t.invMomentum;
  const double depthAfter = f.depth + step * alongNormal;
  const double face = alongNormal > 0.0 ? k.w : 0.0;  // the face ahead
  if (alongNormal > 0.0 ? depthAfter > face : alongNormal < 0.0 && depthAfter < face) {
    const double exitDistance = (face - f.depth) / (alongNormal * t.invMomentum);
    t.pc.pos += (exitDistance * t.invMomentum) * t.pc.dir;
    ScoreChargedEscape(t);
    return kElectronEscapes;
  }
  t.pc.pos += step * t.pc.dir;
  ScoreChargedMovePlaneCrossings(t, s);
  electron_step::CountSourceInteraction(t);
  return kElectronCollides;
}

// After the Gaussian walk in the layer: kElectronEscapes (scored) or
// kElectronCollides (a new isotropic direction; the inelastic collision
// follows).
TQ_CPU_GPU inline int32_t EndOfWalkInLayer(TASKSTATE& t) {
  if (t.escaped != 0) {
    ScoreChargedEscape(t);
    return kElectronEscapes;
  }
  ScoreChargedPlaneCrossings(t);
  t.pc.dir = Isotropic(*t.rng, t.elec.momentum);
  return kElectronCollides;
}

// The flight in the layer up to its collision: kElectronFlightEnds,
// kElectronWalkEnds or kElectronEscapes (scored).
TQ_ALWAYS_INLINE TQ_CPU_GPU inline int32_t ElectronFlightInLayer(TASKSTATE& t, const Constants& k) {
  const ELECTRONLAYERFLIGHT f = PlanLayerFlight(t, k);
  if (f.diffusion) {
    DiffuseInLayer(t, k, electron_step::LayerOf(k), f.concentration, f.d);
    return EndOfWalkInLayer(t) == kElectronEscapes ? kElectronEscapes : kElectronWalkEnds;
  }
  return FreeFlightInLayer(t, k, f) == kElectronEscapes ? kElectronEscapes : kElectronFlightEnds;
}

// The step up to the collision on the route that ElectronStepRoute gave.
// Returns kElectronCollides (collisionElement and collisionType set),
// kElectronEscapes (scored), kElectronNoCollision or kStepFatal (message
// printed). The flights end where the column is chosen, the same for all of
// them.
TQ_ALWAYS_INLINE TQ_CPU_GPU inline int32_t ElectronFlightOnRoute(TASKSTATE& t, int32_t route) {
  const Constants& k = GetConstants();
  int32_t flight;
  switch (route) {
    case kStepFatal:
      return kStepFatal;
    case kElectronRouteVoid:
      flight = ElectronFlightToCollisionInCells(t);
      break;
    case kElectronRouteForced:
      return kElectronCollides;
    case kElectronRouteCells:
      flight = ElectronFlightToCollisionInCells(t);
      break;
    case kElectronRouteInPlace:
      // Without positions sigma_tot is sigma_inel: an inelastic collision.
      flight = kElectronWalkEnds;
      break;
    case kElectronRouteNoSigma:
      ScoreChargedEscape(t);
      return kElectronEscapes;
    default:
      flight = ElectronFlightInLayer(t, k);
      break;
  }
  return CollisionAfterFlight(t, flight);
}

// The step up to the collision, its route included.
TQ_ALWAYS_INLINE TQ_CPU_GPU inline int32_t ElectronFlightStage(TASKSTATE& t) {
  return ElectronFlightOnRoute(t, ElectronStepRoute(t));
}

// Whether the route of a step still holds for the next one after its
// collision: an elastic collision keeps the energy, the material and the
// kind, so the cross sections stay and no forced copy waits; the flights in
// the layer and through the cells then fly again.
TQ_CPU_GPU inline bool RouteHoldsAfterCollision(const TASKSTATE& t, int32_t route) {
  return t.elec.collisionType == 0 && (route == kElectronRouteLayer || route == kElectronRouteCells);
}

// ---------------------------------------------------------------------------
// The collisions
// ---------------------------------------------------------------------------

namespace electron_step {

// Rescales the momentum vector to the new energy E (when positions are
// followed and the particle is not dropped).
TQ_CPU_GPU inline void RescaleMomentum(TASKSTATE& t, const Constants& k) {
  if (k.trackPos == 0 || t.E < 0.0) return;
  const double momentum = ElectronMomentum(t.E, RestEnergyTwice(k));
  t.pc.dir = t.pc.dir * (momentum * t.invMomentum);
  KeepMomentum(t, momentum);
}

// Direction of length `length` turned from the particle's by the polar cosine
// mu and the azimuth phi (a uniform one unless given).
TQ_CPU_GPU inline VECTOR TurnedDirection(TASKSTATE& t, double length, double mu, double phi) {
  return NonIsotropic(t.pc.dir, length, t.invMomentum, mu, phi);
}

TQ_CPU_GPU inline VECTOR TurnedDirection(TASKSTATE& t, double length, double mu) {
  return NonIsotropicByTurns(t.pc.dir, length, t.invMomentum, mu, t.rng->random());
}

}  // namespace electron_step

// Chooses the deflection's model and samples its cosine into elasticMu:
// the screened Rutherford law in the small-angle range, with the probability
// that the material table gives for the element, else the tabulated
// distributions (partial-wave sets with ELASTIC_DPW, the positron set for a
// positron). Inline on the host: nearly half of the collisions are elastic,
// and the step loop keeps its registers across it.
TQ_HOST_ALWAYS_INLINE TQ_CPU_GPU inline void SampleElasticDeflection(TASKSTATE& t) {
  const Constants& k = GetConstants();
  const Elem& el = GetElem(t.elec.collisionElement);
  const MATERIAL& m = *t.material;
  const int quadratic = k.smoothCDF_elastic > 0 ? 1 : 0;
  const int e = t.elec.collisionElement;
  double r;
  const bool smallAngle = k.useDPWelasticScatteringCrossSections == 0 && k.elasticSmallAngle != 0 &&
                          t.E > el.smallAngleStart && m.elasticSmallAngleShare != nullptr &&
                          m.elasticSmallAngleShare[e] != nullptr;
  if (smallAngle) {
    const double q = m.elasticSmallAngleShare[e][t.elec.elInterval] +
                     t.elec.elIntervalOffset * m.elasticSmallAngleShareSlope[e][t.elec.elInterval];
    const double u = t.rng->random2();
    if (u < q) {
      const double rs = u / q;
      if (k.smoothCDF_elastic <= 0) {
        t.elec.elasticMu = kSmallAngleCosine + kSmallAngleWidth * rs;
        return;
      }
      if (t.elec.screeningE[e] != t.E) {
        const double eta = ScreeningEta(el.screeningEta0, el.screeningCoulomb, t.E, k.restEn);
        t.elec.screeningE[e] = t.E;
        t.elec.screeningEta[e] = eta;
        t.elec.screeningKappa[e] = eta * (1e6 * eta + 1.0);
      }
      t.elec.elasticMu = SmallAngleCosine(rs, t.elec.screeningEta[e], t.elec.screeningKappa[e]);
      return;
    }
    r = u == q ? t.rng->random() : (u - q) / (1.0 - q);
  } else {
    r = t.rng->random();
  }
  const int8_t setIndex = k.useDPWelasticScatteringCrossSections != 0 && t.kind == kPositron ? 1 : 0;
  if (t.elec.elasticGridE[e] != t.E || t.elec.elasticGridSet[e] != setIndex) {
    const GRIDSPOT& spot = SpotInterval(t.elec.gridSpot, GridSpotKey(e, kSpotElastic), t.E, el.elasticEnergy,
                                        el.elasticNE, el.elasticEnergyIndex);
    const double w = LogGridFractionIn(t.E, spot);
    // After an energy loss E mostly stays within its interval of the grid.
    if (t.elec.elasticGridSet[e] == setIndex)
      MoveElasticPoint(t.elec.elasticGridPoint[e], ElasticSet(el, setIndex), spot.i, w);
    else
      t.elec.elasticGridPoint[e] = ElasticPointOn(ElasticSet(el, setIndex), spot.i, w);
    t.elec.elasticGridE[e] = t.E;
    t.elec.elasticGridSet[e] = setIndex;
  }
  // The quantile rows serve nearly every draw; the tables themselves the rest.
  const float* quantiles = el.elasticQuantileSmooth == quadratic ? el.elasticQuantileLnT[setIndex].get() : nullptr;
  if (ElasticQuantileCosine(r, quantiles, t.elec.elasticGridPoint[e], &t.elec.elasticMu)) return;
  t.elec.elasticMu = ElasticTableCosine(r, ElasticSet(el, setIndex), t.elec.elasticGridPoint[e], quadratic);
}

// Turns the momentum by elasticMu and a uniform azimuth; the energy is kept.
TQ_CPU_GPU inline void ElasticDeflection(TASKSTATE& t) {
  if (GetConstants().trackPos != 0) t.pc.dir = electron_step::TurnedDirection(t, t.elec.momentum, t.elec.elasticMu);
  ScoreElectronEvent(t, statslot::nElastic);
}

// The electron loses the photon's energy k and keeps its direction. A photon
// above the cell's photon cutoff is banked (TRACK_B) isotropically, with the
// dipole-like law, or from the tabulated angular distributions. Returns
// kBankFull (fatal) or kBankRoomAvailable.
TQ_CPU_GPU inline BankResult BremsstrahlungEmission(TASKSTATE& t) {
  const Constants& k = GetConstants();
  const Elem& el = GetElem(t.elec.collisionElement);
  const int quadratic = k.smoothCDF_inelastic;
  const BREMSSAMPLE b = SampleBremsPhotonEnergy(t.rng->random(), el, t.E, quadratic);
  const double photonE = b.k;
  const double E0 = t.E;
  ScoreElectronEnergy(t, statslot::eBremsLoss, photonE);
  t.E = k.trackSecondaryElectrons == 0 ? -1.0 : AtLeast(t.E - photonE, 0.0);

  if (photonE > t.cell->CUT_P) {
    if (k.trackBremsPhotons != 0) {
      VECTOR photonDir{};
      if (k.trackPos != 0) {
        if (k.nonIsotropicBrems == 0) {
          photonDir = Isotropic(*t.rng, photonE);
        } else {
          const double r = t.rng->random();
          const bool dipole = E0 <= k.brems_lowEnThr || E0 >= k.brems_highEnThr || el.bremsAngCos == nullptr;
          const double mu =
              dipole ? DipoleBremsCosine(r, ElectronBeta(E0, k.restEn)) : SampleBremsTableCosine(r, el, b, quadratic);
          photonDir = electron_step::TurnedDirection(t, photonE, mu);
        }
      }
      const ParticleKind photonKind = k.trackPos != 0 ? kPhoton : kPhotonNoPosition;
      if (PushParticle(t, photonE, photonKind, kOriginBrems, photonDir, t.weight, 0) > 0) return kBankFull;
      DepositEnergy(t, -photonE);
    }
    ScoreElectronEvent(t, statslot::nBremsPhotonsAbove, statslot::eBremsPhotonsAbove, photonE);
  }
  electron_step::RescaleMomentum(t, k);
  ScoreElectronEvent(t, statslot::nBremsPhotons, statslot::eBremsPhotons, photonE);
  ScoreElectronEvent(t, statslot::nInelastic);
  return kBankRoomAvailable;
}

// The mean excitation energy loss of the element at E, deposited on the spot;
// the direction is kept.
TQ_CPU_GPU inline void ExcitationLoss(TASKSTATE& t) {
  const Constants& k = GetConstants();
  const Elem& el = GetElem(t.elec.collisionElement);
  ScoreElectronEvent(t, statslot::nInelastic);
  // An element with an excitation column has its loss table.
  const double* energy = el.excLossEnergy.table();
  const int16_t i = SpotInterval(t.elec.gridSpot, GridSpotKey(t.elec.collisionElement, kSpotExcitation), t.E, energy,
                                 el.excLossN, el.excLossIndex)
                        .i;
  double loss = el.excLoss.table()[i] + (t.E - energy[i]) * el.excLossSlope.table()[i];
  if (loss < 0.0) loss = 0.0;
  ScoreElectronEvent(t, statslot::nExcitation, statslot::eExcitation, loss);
  t.E = k.trackSecondaryElectrons == 0 ? -1.0 : AtLeast(t.E - loss, 0.0);
  electron_step::RescaleMomentum(t, k);
}

// Ionization of subshell s = collisionType - 3: a knock-on electron of energy
// T and a vacancy of binding energy B; the primary keeps E0 - T - B and both
// directions follow from the binary-collision kinematics. A knock-on above
// the cutoff is followed (TRACK_K) and the primary banked; a primary left at
// or below the cutoff ends there at once. The vacancy then relaxes (fluorescence
// and Auger cascade). Returns kStepFatal on a full bank, else the cascade's
// result (kStepInteraction, or kStepSuspended on a stop request).
// ElectroionizationProducts is the collision without the cascade (inline in
// the host's step loop, which a call would make save and restore its
// registers at a fifth of the collisions): it returns kRelaxationFollows
// when the vacancy's cascade is set up. `banked` chooses
// which of two followed electrons (an electron primary and its knock-on) is
// banked: the primary (the CPU worker), the higher-energy or the lower-energy
// one (a device task, as its block decides); the other one is followed.
enum IonizationBanking : int32_t { kBankPrimary = -1, kBankLowerElectron = 0, kBankHigherElectron = 1 };

// The energies, momenta (p c) and cosines of an ionization that leaves a
// knock-on above the cutoff.
struct IONIZATIONKINEMATICS {
  double E0, E1, T, B;  // primary before and after, knock-on, binding energy (eV)
  double p0, p1;        // the primary's momenta before and after
  double mu1;           // the primary's polar cosine
  DISTANTDEFLECTION far;
  bool distant;
};

// What FollowKnockOn did with the two electrons (or kStepFatal).
constexpr int32_t kKnockOnTaken = 1;        // the knock-on is followed now, the primary banked or ended
constexpr int32_t kKnockOnBanked = 2;       // the knock-on is banked and the primary placed

// A followed knock-on: the two electrons leave on opposite sides of the
// primary's old direction (momentum balance); `banked` chooses which of two
// followed electrons waits in the bank (ElectroionizationProducts). Out of
// line on the host: few knock-ons pass the cutoff, and the collision keeps
// its registers.
TQ_HOST_NOINLINE TQ_CPU_GPU inline int32_t FollowKnockOn(TASKSTATE& t, const IONIZATIONKINEMATICS& c, int32_t banked) {
  using electron_step::TurnedDirection;
  const Constants& k = GetConstants();
  const double restEn2 = RestEnergyTwice(k);
  const double pT = ElectronMomentum(c.T, restEn2);
  const double px = ElectronMomentum(c.E0 - c.B, restEn2);
  const double muKnockOn = c.distant ? DistantTransferCosine(c.far, c.p0, c.p1, k.restEn) : KnockOnCosine(px, pT, c.p1);
  const double phi1 = k.trackPos != 0 ? kTwoPi * t.rng->random() : 0.0;
  const bool twoElectrons = t.kind == kElectron && c.E1 > t.cell->CUT_E;
  const bool bankKnockOn =
      twoElectrons && ((banked == kBankHigherElectron && c.T > c.E1) || (banked == kBankLowerElectron && c.T <= c.E1));
  if (bankKnockOn) {
    // The knock-on waits in the bank; the primary goes on.
    const VECTOR knockOnDir = k.trackPos != 0 ? TurnedDirection(t, pT, muKnockOn, phi1 + 0.5 * kTwoPi) : VECTOR{};
    const VECTOR primaryDir = k.trackPos != 0 ? TurnedDirection(t, c.p1, c.mu1, phi1) : VECTOR{};
    if (PushParticle(t, c.T, kElectron, kOriginKnockOn, knockOnDir, t.weight, 0) > 0) return kStepFatal;
    t.E = c.E1;
    if (k.trackPos != 0) t.pc.dir = primaryDir;
    return kKnockOnBanked;
  }
  if (c.E1 > t.cell->CUT_E) {
    // The primary waits in the bank with its new energy and direction.
    const VECTOR primaryDir = k.trackPos != 0 ? TurnedDirection(t, c.p1, c.mu1, phi1) : VECTOR{};
    if (PushParticle(t, c.E1, t.kind, t.org, primaryDir, t.weight, 0) > 0) return kStepFatal;
  } else {
    // A primary at or below the cutoff ends here (a positron annihilates).
    t.E = c.E1;
    if (ChargedParticleAtCutoff(t, t.kind == kPositron) > 0) return kStepFatal;
  }
  // The particle followed now is the knock-on.
  t.iForced = 0;
  if (k.trackPos != 0) t.pc.dir = TurnedDirection(t, pT, muKnockOn, phi1 + 0.5 * kTwoPi);
  TakeRecord(t, c.T, kElectron, kOriginKnockOn);
  return kKnockOnTaken;
}

TQ_HOST_ALWAYS_INLINE TQ_CPU_GPU inline StepResult ElectroionizationProducts(TASKSTATE& t,
                                                                             int32_t banked = kBankPrimary) {
  using electron_step::TurnedDirection;
  const Constants& k = GetConstants();
  const double restEn2 = RestEnergyTwice(k);
  const Elem& el = GetElem(t.elec.collisionElement);
  const int s = t.elec.collisionType - 3;
  ScoreElectronEvent(t, statslot::nElectroionization);
  ScoreElectronEvent(t, statslot::nInelastic);

  // Energies: the loss W = T + B never exceeds what the primary has.
  const double E0 = t.E;
  const GRIDSPOT& spot = SpotInterval(t.elec.gridSpot, GridSpotKey(t.elec.collisionElement, kSpotIonization + s), E0,
                                      el.ionSpecEnergy[s], el.ionSpecNE[s], el.ionSpecEnergyIndex[s]);
  const double w = LogGridFractionIn(E0, spot);
  double r = t.rng->random();
  const electron_step::SOFTSCALING scaling = electron_step::SoftCollisionScaling(t);
  if (scaling.k != 1.0) r = SoftScaledDraw(r, scaling.P, scaling.k);
  const double distantShare = IonizationDistantShare(el, s, spot.i, w);
  double T = SampleKnockOnEnergyOn(r, el, s, spot.i, w, k.smoothCDF_inelastic);
  const double bindingEnergy = IonizationBindingEnergy(el, s);
  // Below the threshold (never with the file's cross sections) the loss is
  // held to E0 and no vacancy is left.
  const bool vacancy = bindingEnergy <= E0;
  const double B = vacancy ? bindingEnergy : E0;
  // An electron's knock-on is the slower of the two (the spectra end at
  // (E0 - B) / 2; between grid energies the draw can pass it a little).
  const double largestT = t.kind == kElectron ? 0.5 * (E0 - B) : E0 - B;
  if (T > largestT) T = largestT;
  const double W = T + B;
  ScoreElectronEvent(t, statslot::nKnockOn, statslot::eKnockOn, T);
  ScoreElectronEnergy(t, statslot::eElectroionization, W);
  const double E1 = AtLeast(E0 - W, 0.0);
  const double p1 = ElectronMomentum(E1, restEn2);
  // The deflection: a distant collision below the subshell's distant share
  // of the spectrum, else the binary one (the knock-on then by the momentum
  // triangle, an electron of a distant collision along the momentum transfer).
  const bool distant = k.trackPos != 0 && r < distantShare;
  const double p0 = t.elec.momentumE == E0 ? t.elec.momentum : ElectronMomentum(E0, restEn2);
  const DISTANTDEFLECTION far =
      distant ? DistantCollisionDeflection(t.rng->random(), E0, W, k.restEn, p0, p1) : DISTANTDEFLECTION{1.0, 0.0};
  const double mu1 = distant ? far.primary : IonizationPrimaryCosine(E0, E1, restEn2);

  // The vacancy of binding energy B: the cascade banks what it emits and
  // takes escaping fluorescence out of the deposit; the rest of B stays here,
  // all of it for a vacancy in an outer subshell, which has no transitions.
  // Looked up first, so that the element and subshell are not held across a
  // followed knock-on.
  const int32_t designator = IonizationVacancy(el, s);
  const bool relaxes = vacancy && VacancyRelaxes(el, designator);
  if (T > t.cell->CUT_E && k.trackKnockOnElectrons != 0 && k.trackSecondaryElectrons != 0) {
    const IONIZATIONKINEMATICS c{E0, E1, T, B, p0, p1, mu1, far, distant};
    if (FollowKnockOn(t, c, banked) == kStepFatal) return kStepFatal;
    ScoreElectronEvent(t, statslot::nKnockOnAbove, statslot::eKnockOnAbove, T);
  } else {
    if (T > t.cell->CUT_E) ScoreElectronEvent(t, statslot::nKnockOnAbove, statslot::eKnockOnAbove, T);
    if (k.trackSecondaryElectrons == 0) {
      t.E = -1.0;
    } else {
      t.E = E1;
      // An undeflected primary (a transverse distant collision) needs no azimuth.
      if (k.trackPos != 0) t.pc.dir = mu1 < 1.0 ? TurnedDirection(t, p1, mu1) : t.pc.dir * (p1 * t.invMomentum);
      electron_step::KeepMomentum(t, p1);
    }
  }
  if (!relaxes) return kStepInteraction;
  return PrepareRelaxation(t, t.elec.collisionElement, designator);
}

TQ_CPU_GPU inline StepResult ElectroionizationCollision(TASKSTATE& t, bool stop) {
  const StepResult result = ElectroionizationProducts(t);
  return result == kRelaxationFollows ? QuietFirstCascade(t, stop) : result;
}

// The collision of the selected column. Returns kStepInteraction, kStepFatal
// when the bank overflowed, or kStepSuspended when a stop request interrupted
// the relaxation cascade of an ionization.
TQ_ALWAYS_INLINE TQ_CPU_GPU inline StepResult ElectronCollision(TASKSTATE& t, bool stop) {
  switch (t.elec.collisionType) {
    case 0:
      if (GetConstants().trackSecondaryElectrons == 0) {
        t.E = -1.0;  // not followed: dropped without scoring
        return kStepInteraction;
      }
      SampleElasticDeflection(t);
      ElasticDeflection(t);
      return kStepInteraction;
    case 1:
      return BremsstrahlungEmission(t) > 0 ? kStepFatal : kStepInteraction;
    case 2:
      ExcitationLoss(t);
      return kStepInteraction;
    default:
      return ElectroionizationCollision(t, stop);
  }
}
