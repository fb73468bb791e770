// Atomic relaxation after an inner-shell vacancy: the vacancies are filled one
// transition at a time from the ENDF/B atomic-relaxation data (radiative
// transitions emit a fluorescence photon, non-radiative ones an Auger electron
// and leave a second vacancy) until a vacancy without transition data is
// reached. The cascade is state 4 of the history loop (RelaxationCascade); it
// follows photoelectric absorption, incoherent scattering and
// electroionization, which leave the vacancy.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/constants.h"
#include "core/elem.h"
#include "core/element_table.h"
#include "core/hostdevice.h"
#include "core/interaction_stats.h"
#include "core/photon_state.h"
#include "core/randgen.h"
#include "core/task.h"
#include "core/vector.h"
#include "transport/bank.h"
#include "transport/directions.h"
#include "transport/stats_scoring.h"

// The step of a draw 0 <= r < 2 on the grid of the transition draws
// (core/elem.h, kRelaxDrawBits): floor(r 2^kRelaxDrawBits), the last step
// for r >= 1. It does not depend on the row, so it is found off the chain
// of the cascade's passes (each pass's row is the last one's outcome).
TQ_CPU_GPU inline int32_t TransitionDrawStep(double r) {
  constexpr double kSteps = static_cast<double>(1 << kRelaxDrawBits);
  const double x = r * kSteps;
  return x < kSteps ? static_cast<int32_t>(x) : (1 << kRelaxDrawBits) - 1;
}

// TransitionDrawStep of a draw 0 < r < 1 (CRandGen::random), which needs no
// clamp.
TQ_CPU_GPU inline int32_t TransitionDrawStepBelowOne(double r) {
  return static_cast<int32_t>(r * static_cast<double>(1 << kRelaxDrawBits));
}

// The transition of a row (core/elem.h, RELAXROW) that fills a vacancy for
// a draw 0 <= r < 2 (step: its TransitionDrawStep): the first whose
// cumulative probability reaches r; a draw above the last cumulative value
// takes the last transition. The draw's guide cell holds the designators
// of the transition, or of one of two told apart by the cell's threshold
// without a branch (the vacancies, on which the next pass waits, follow from
// the cell alone; the energy is read from the row's record); a cell of more
// transitions names the first one that the draw can select, and the row's
// thresholds are searched from there. A row with transitions only.
TQ_CPU_GPU inline void SampleTransitionInRow(const RELAXROW& row, double r, int32_t step, double* energy, int32_t* fill,
                                             int32_t* emit) {
  const RELAXCELL& cell = row.cells.table()[step >> row.cellShift];
  const RELAXTRANSITION* const transitions = row.transitions.table();
  if (cell.threshold < 0.0) {
    const double* const thresholds = row.thresholds.table();
    int32_t j = cell.first;
    while (thresholds[j] < r) ++j;
    *energy = transitions[j].energy;
    *fill = transitions[j].fill;
    *emit = transitions[j].emit;
    return;
  }
  const int32_t k = cell.threshold < r ? 1 : 0;
  *energy = transitions[cell.first + k].energy;
  *fill = cell.fill[k];
  *emit = cell.emit[k];
}

TQ_CPU_GPU inline RELAXTRANSITION SampleTransitionInRow(const RELAXROW& row, double r, int32_t step) {
  RELAXTRANSITION tr{0.0, 0, 0, 0};
  int32_t fill = 0, emit = 0;
  SampleTransitionInRow(row, r, step, &tr.energy, &fill, &emit);
  tr.fill = static_cast<int16_t>(fill);
  tr.emit = static_cast<int16_t>(emit);
  return tr;
}

// The transition that fills a vacancy in subshell (designator) s, which has
// transitions, for a draw 0 <= r < 2.
TQ_CPU_GPU inline RELAXTRANSITION SampleTransition(const Elem& el, int32_t s, double r) {
  return SampleTransitionInRow(el.relaxRows.table()[s], r, TransitionDrawStep(r));
}

// Position of the lowest set bit of x (x not 0).
TQ_CPU_GPU inline int32_t LowestSetBit(uint64_t x) {
#if defined(__CUDA_ARCH__)
  return __ffsll(static_cast<long long>(x)) - 1;
#else
  return __builtin_ctzll(x);
#endif
}

// Designator of the innermost vacancy (the smallest one held). A vacancy of
// a designator at or below 0 gives 0, one of kMaxDesignator or more (with
// nothing below it) gives kMaxDesignator, and so does no vacancy at all:
// every one of these ends the cascade.
TQ_CPU_GPU inline int32_t InnermostVacancy(const PHOTONSTATE& p) {
  if (p.vacancyMask != 0) return LowestSetBit(p.vacancyMask);
  return kMaxDesignator;
}

// The vacancies of a cascade as its passes change them: the counts per
// designator (kept in the record), the mask of the designators held, the
// number held (at most kMaxVacancies), those of a designator from
// kMaxDesignator on and those lost to a full stack. The cascade keeps the
// set in locals through its passes (the stores of the statistics would
// otherwise make every pass read the record again) and stores it at the end.
struct VACANCYSET {
  uint8_t* count;
  uint64_t mask;
  int32_t held;
  int32_t beyond;
  uint64_t dropped;
};

TQ_CPU_GPU inline VACANCYSET VacanciesOf(PHOTONSTATE& p) {
  return VACANCYSET{p.vacancyCount, p.vacancyMask, p.nVacancies, p.vacanciesBeyond, p.droppedVacancies};
}

TQ_CPU_GPU inline void StoreVacancies(PHOTONSTATE& p, const VACANCYSET& v) {
  p.vacancyMask = v.mask;
  p.nVacancies = v.held;
  p.vacanciesBeyond = v.beyond;
  p.droppedVacancies = v.dropped;
}

// Whether a subshell's row has transitions to fill its vacancy (the
// outermost subshells have none: their vacancies end the cascade).
TQ_CPU_GPU inline bool RowHasTransitions(const RELAXROW& row) { return row.cellShift >= 0; }

// Whether a vacancy in subshell `designator` of el (one at or below 0
// counts as 0) starts a cascade: not in a subshell without transitions,
// where the cascade would end before its first transition, nor beyond the
// designators held.
TQ_CPU_GPU inline bool VacancyRelaxes(const Elem& el, int32_t designator) {
  const int32_t d = designator > 0 ? designator : 0;
  const RELAXROW* rows = el.relaxRows.table();
  return d < kMaxDesignator && rows != nullptr && RowHasTransitions(rows[d]);
}

// Adds a vacancy of a designator at least 0 to those held (the number held
// is the caller's). The fill designators of the relaxation rows are at least
// 0 already (core/elem.h, RELAXTRANSITION).
TQ_CPU_GPU inline void AddVacancy(VACANCYSET& v, int32_t designator) {
  if (designator >= kMaxDesignator) {
    ++v.beyond;
    return;
  }
  ++v.count[designator];
  v.mask |= uint64_t{1} << designator;
}

// Removes one vacancy of the innermost designator d held (the mask's lowest
// bit).
TQ_CPU_GPU inline void RemoveInnermostVacancy(VACANCYSET& v, int32_t d) {
  if (--v.count[d] == 0) v.mask &= v.mask - 1;
}

// A new vacancy (one of a designator at or below 0 counts as 0); beyond
// kMaxVacancies it is dropped (its energy stays deposited).
TQ_CPU_GPU inline void PushVacancy(VACANCYSET& v, int32_t designator) {
  if (v.held >= kMaxVacancies) {
    ++v.dropped;
    return;
  }
  ++v.held;
  AddVacancy(v, designator > 0 ? designator : 0);
}

TQ_CPU_GPU inline void PushVacancy(PHOTONSTATE& p, int32_t designator) {
  VACANCYSET v = VacanciesOf(p);
  PushVacancy(v, designator);
  StoreVacancies(p, v);
}

// Drops every vacancy held (the end of a cascade).
TQ_CPU_GPU inline void ClearVacancies(PHOTONSTATE& p) {
  // The counts outside the mask are 0 already: a few wide stores clear them all.
  if (p.vacancyMask != 0) memset(p.vacancyCount, 0, sizeof p.vacancyCount);
  p.vacancyMask = 0;
  p.vacanciesBeyond = 0;
  p.nVacancies = 0;
}

// ---------------------------------------------------------------------------
// The cascade
// ---------------------------------------------------------------------------

namespace relaxation {

// What the transitions of one cascade share, found once at its start: the
// statistics rows of its Auger electrons (the record, the rows of the step's
// kind and the weight stay the same through the cascade) and the electron
// cutoff of the atom's cell.
struct CASCADESETUP {
  STATSLOT* slot;         // the statistics record of the particle's cell
  double weight;          // the particle's weight (with weights in use)
  double electronCutoff;  // eV
  int32_t kindShift;      // the step kind's rows from the photon step's: 0, or 1 for an electron step's
  bool weighted;          // weights in use
  bool followElectrons;   // Auger electrons above the cutoff are banked
  bool photonStep;
};

TQ_CPU_GPU inline CASCADESETUP CascadeSetUp(const TASKSTATE& t) {
  static_assert(statslot::nElectronAuger == statslot::nPhotonAuger + 1 &&
                    statslot::nElectronAugerAbove == statslot::nPhotonAugerAbove + 1 &&
                    statslot::eElectronAuger == statslot::ePhotonAuger + 1 &&
                    statslot::eElectronAugerAbove == statslot::ePhotonAugerAbove + 1,
                "an electron step's Auger rows follow the photon step's");
  CASCADESETUP c;
  c.photonStep = t.stepKind == kPhoton;
  c.slot = t.curStats->slot;
  c.weight = t.weight;
  c.electronCutoff = ElectronCutoff(t);
  c.kindShift = c.photonStep ? 0 : 1;
  c.weighted = WeightsInUse(t);
  c.followElectrons = GetConstants().trackPhotonProducedElectrons != 0;
  return c;
}

// One Auger electron of energy Et in the rows of all Auger electrons and of
// the step's kind, below (above false) or above the cutoff, as AddStats
// counts it.
TQ_CPU_GPU inline void CountAuger(const CASCADESETUP& c, bool above, double Et) {
  const int32_t count = above ? statslot::nAugerAbove : statslot::nAuger;
  const int32_t kindCount = (above ? statslot::nPhotonAugerAbove : statslot::nPhotonAuger) + c.kindShift;
  const int32_t energy = above ? statslot::eAugerAbove : statslot::eAuger;
  const int32_t kindEnergy = (above ? statslot::ePhotonAugerAbove : statslot::ePhotonAuger) + c.kindShift;
  if (c.weighted) {
    c.slot[count + statslot::kWeightSlotOffset].e += c.weight;
    c.slot[energy].e += Et * c.weight;
    c.slot[kindCount + statslot::kWeightSlotOffset].e += c.weight;
    c.slot[kindEnergy].e += Et * c.weight;
  } else {
    c.slot[count].n += 1;
    c.slot[energy].e += Et;
    c.slot[kindCount].n += 1;
    c.slot[kindEnergy].e += Et;
  }
}

// The Auger electron of a non-radiative transition: banked when followed and
// above the cutoff; its energy stays in the deposit (the electron's transport
// moves it). Returns kStepFatal on a full bank.
TQ_CPU_GPU inline int32_t EmitAugerElectron(TASKSTATE& t, const CASCADESETUP& c, double Et) {
  if (Et > c.electronCutoff) {
    if (c.followElectrons) {
      const Constants& k = GetConstants();
      const VECTOR d = k.trackPos != 0 ? Isotropic(*t.rng, sqrt(Et * (Et + RestEnergyTwice(k)))) : VECTOR{};
      const uint8_t org = c.photonStep ? kOriginAugerPhotonVacancy : kOriginAugerElectronVacancy;
      if (PushParticle(t, Et, kElectron, org, d, t.weight, 0) == kBankFull) return kStepFatal;
    }
    CountAuger(c, true, Et);
  }
  CountAuger(c, false, Et);
  return kStepGoesOn;
}

// What ends a run of quiet passes (QuietAugerPasses).
constexpr int32_t kCascadeEnds = 0;        // no vacancy left, or the innermost without transitions
constexpr int32_t kTransitionPending = 1;  // a transition drawn that the full pass carries out
constexpr int32_t kDrawNeeded = 2;         // no open draw waiting in the generator: the full pass draws

// The passes of a cascade without weights while their transitions are quiet:
// Auger transitions whose electron stays in place (at or below the cutoff, or
// not followed), within the designators held and the stack's capacity. Such
// a pass only moves vacancies and counts its electron, so the passes keep
// their whole state in locals and make no call: the vacancies, the draws
// waiting in the generator and the running values of the Auger energy rows
// (read at the start and stored at the end, so that each row gets the very
// additions of one update per electron, in the same order). Stops at the end
// of the cascade, before a draw that is not waiting in the generator (or not
// in (0, 1), which random() would skip), or at a transition that is not
// quiet: drawn, sampled and left in *pending, with its vacancy still the
// innermost, for the full pass.
TQ_CPU_GPU inline int32_t QuietAugerPasses(const RELAXROW* rows, CRandGen& rng, const CASCADESETUP& c, VACANCYSET& v,
                                           int32_t& done, RELAXTRANSITION* pending) {
  STATSLOT* const slot = c.slot;
  uint64_t mask = v.mask;
  uint8_t* const count = v.count;
  // Every pass takes the next draw waiting: `passes` counts both.
  const int32_t waiting = rng.nAhead;
  const int32_t room = kMaxVacancies - v.held;
  const int32_t limit = waiting < room ? waiting : room;
  int32_t passes = 0;
  double eAll = slot[statslot::eAuger].e;
  double eKind = slot[statslot::ePhotonAuger + c.kindShift].e;
  const double cutoff = c.electronCutoff;
  const double bankedAbove = c.followElectrons ? cutoff : HUGE_VAL;  // a followed electron above it is banked
  int32_t status = kCascadeEnds;
  while (mask != 0) {
    const int32_t s = LowestSetBit(mask);
    const RELAXROW& row = rows[s];
    if (!RowHasTransitions(row)) break;
    // The next draw of random(); one not waiting (or, for the stack's
    // capacity, a pass that may not push) goes to the full pass.
    const double r = passes < limit ? rng.ahead[waiting - 1 - passes] : 0.0;
    if (!(r > 0.0 && r < 1.0)) {
      status = kDrawNeeded;
      break;
    }
    ++passes;
    double Et;
    int32_t fill, emit;
    SampleTransitionInRow(row, r, TransitionDrawStepBelowOne(r), &Et, &fill, &emit);
    if (static_cast<uint32_t>(emit - 1) >= static_cast<uint32_t>(kMaxDesignator - 1) || fill >= kMaxDesignator ||
        Et > bankedAbove) {
      *pending = RELAXTRANSITION{Et, static_cast<int16_t>(fill), static_cast<int16_t>(emit), 0};
      status = kTransitionPending;
      break;
    }
    // The vacancy moves to the subshell that fills it; the Auger electron
    // leaves one more.
    if (--count[s] == 0) mask &= mask - 1;
    ++count[fill];
    ++count[emit];
    mask |= (uint64_t{1} << fill) | (uint64_t{1} << emit);
    if (Et > cutoff) {
      ++slot[statslot::nAugerAbove].n;
      slot[statslot::eAugerAbove].e += Et;
      ++slot[statslot::nPhotonAugerAbove + c.kindShift].n;
      slot[statslot::ePhotonAugerAbove + c.kindShift].e += Et;
    }
    eAll += Et;
    eKind += Et;
  }
  const int32_t augers = status == kTransitionPending ? passes - 1 : passes;
  rng.nAhead = waiting - passes;
  done += passes;
  v.mask = mask;
  v.held += augers;
  slot[statslot::nAuger].n += static_cast<uint64_t>(augers);
  slot[statslot::nPhotonAuger + c.kindShift].n += static_cast<uint64_t>(augers);
  slot[statslot::eAuger].e = eAll;
  slot[statslot::ePhotonAuger + c.kindShift].e = eKind;
  return status;
}

// Adds one fluorescence photon to the rows of its kind, all (above false) or
// above the cutoff.
TQ_CPU_GPU inline void CountFluorescence(TASKSTATE& t, double Et, bool photonStep, bool above) {
  INTERACTIONSTATS* rec = t.curStats;
  const PHOTONSTATE& p = t.phot;
  const int shift = above ? statslot::nRelaxPhotonsAbove - statslot::nRelaxPhotons : 0;
  const int eShift = above ? statslot::eRelaxPhotonsAbove - statslot::eRelaxPhotons : 0;
  AddStats(t, rec, statslot::nRelaxPhotons + shift, statslot::eRelaxPhotons + eShift, Et);
  if (!photonStep) {
    AddStats(t, rec, statslot::nXrayPhotons + shift, statslot::eXrayPhotons + eShift, Et);
    return;
  }
  AddStats(t, rec, statslot::nPhotonFluorPhotons + shift, statslot::ePhotonFluorPhotons + eShift, Et);
  if (p.electronFlag != 0) {
    AddStats(t, rec, statslot::nComptonFluorPhotons + shift, statslot::eComptonFluorPhotons + eShift, Et);
  } else if (p.nTransitionsDone == 1) {
    AddStats(t, rec, statslot::nFluor1Photons + shift, statslot::eFluor1Photons + eShift, Et);
  } else {
    AddStats(t, rec, statslot::nFluor2Photons + shift, statslot::eFluor2Photons + eShift, Et);
  }
}

// The fluorescence photon of a radiative transition: banked and taken out of
// the deposit when followed and above the photon cutoff.
TQ_CPU_GPU inline int32_t EmitFluorescencePhoton(TASKSTATE& t, double Et, bool photonStep) {
  const Constants& k = GetConstants();
  if (Et > PhotonCutoff(t)) {
    if (k.trackXrayPhotons != 0) {
      const uint8_t kind = k.trackPos != 0 ? kPhoton : kPhotonNoPosition;
      const uint8_t org = photonStep ? kOriginFluorPhotonVacancy : kOriginFluorElectronVacancy;
      const VECTOR d = k.trackPos != 0 ? Isotropic(*t.rng, Et) : VECTOR{};
      if (PushParticle(t, Et, kind, org, d, t.weight, 0) == kBankFull) return kStepFatal;
      DepositEnergy(t, -Et);
    }
    CountFluorescence(t, Et, photonStep, true);
  }
  CountFluorescence(t, Et, photonStep, false);
  return kStepGoesOn;
}

}  // namespace relaxation

// One transition per pass until the vacancy to fill has no transition data
// (state 4). Returns kStepInteraction at the end of the cascade, kStepFatal on
// a full bank, kStepSuspended on a stop request.
TQ_CPU_GPU inline int32_t RelaxationCascade(TASKSTATE& t, bool stop) {
  if (stop) return kStepSuspended;
  PHOTONSTATE& phot = t.phot;
  const RELAXROW* const rows = GetElem(phot.relaxElement).relaxRows.table();
  const relaxation::CASCADESETUP setup = relaxation::CascadeSetUp(t);
  CRandGen& rng = *t.rng;
  VACANCYSET vacancies = VacanciesOf(phot);
  int32_t done = phot.nTransitionsDone;
  int32_t result = kStepInteraction;
  for (;;) {
    // The quiet passes first; then the next transition, drawn here unless
    // they left it pending. The innermost vacancy, if without transitions,
    // ends the cascade.
    RELAXTRANSITION tr;
    const int32_t quiet =
        setup.weighted ? relaxation::kDrawNeeded : relaxation::QuietAugerPasses(rows, rng, setup, vacancies, done, &tr);
    if (quiet == relaxation::kCascadeEnds || vacancies.mask == 0) break;
    const int32_t s = LowestSetBit(vacancies.mask);
    if (quiet == relaxation::kDrawNeeded) {
      const RELAXROW& row = rows[s];
      if (!RowHasTransitions(row)) break;
      ++done;
      const double r = rng.random();
      tr = SampleTransitionInRow(row, r, TransitionDrawStepBelowOne(r));
    }
    // The vacancy moves to the subshell that fills it.
    RemoveInnermostVacancy(vacancies, s);
    AddVacancy(vacancies, tr.fill);
    const double Et = tr.energy;
    if (tr.emit != 0) {
      PushVacancy(vacancies, tr.emit);
      result = relaxation::EmitAugerElectron(t, setup, Et);
    } else {
      phot.nTransitionsDone = done;  // the fluorescence rows tell the first transition apart
      result = relaxation::EmitFluorescencePhoton(t, Et, setup.photonStep);
    }
    if (result == kStepFatal) break;
  }
  StoreVacancies(phot, vacancies);
  phot.nTransitionsDone = done;
  if (result == kStepFatal) return kStepFatal;
  // End of the cascade; the remaining vacancies are dropped.
  ClearVacancies(phot);
  t.state = kStateFollow;
  if (setup.photonStep) t.photonSurvival = phot.electronFlag > 0 ? 1 : 0;
  return kStepInteraction;
}

// Result of the first part of an interaction whose vacancy relaxes next: the
// cascade is set up (state 4) and RelaxationCascade runs it.
constexpr int32_t kRelaxationFollows = 4;

// Sets up the cascade of a vacancy in subshell `designator` of element
// `element` (global index), state 4. The step kind of the task (photon step
// or not) decides the origins and statistics rows. Returns kRelaxationFollows.
TQ_CPU_GPU inline int32_t PrepareRelaxation(TASKSTATE& t, int32_t element, int32_t designator) {
  PHOTONSTATE& p = t.phot;
  p.relaxElement = element;
  ClearVacancies(p);
  PushVacancy(p, designator);
  p.nTransitionsDone = 0;
  t.state = kStateRelaxation;
  return kRelaxationFollows;
}

// Runs the cascade after the first part of an interaction (`result`), unless
// that part ended without a vacancy or failed.
TQ_CPU_GPU inline int32_t RelaxAfter(TASKSTATE& t, int32_t result, bool stop) {
  return result == kRelaxationFollows ? RelaxationCascade(t, stop) : result;
}

// Sets up the cascade of a vacancy and runs it (state 4).
TQ_CPU_GPU inline int32_t BeginRelaxation(TASKSTATE& t, int32_t element, int32_t designator, bool stop) {
  return RelaxAfter(t, PrepareRelaxation(t, element, designator), stop);
}
