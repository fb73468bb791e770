// Atomic relaxation after an inner-shell vacancy: the vacancies are filled one
// transition at a time from the ENDF/B atomic-relaxation data (radiative
// transitions emit a fluorescence photon, non-radiative ones an Auger electron
// and leave a second vacancy) until a vacancy without transition data is
// reached. The cascade is state 4 of the history loop (RelaxationCascade); it
// follows photoelectric absorption, incoherent scattering and
// electroionization, which leave the vacancy.
#pragma once

#include <cfloat>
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

// The alias bin of a draw 0 <= r <= 1 in a row with transitions
// (core/elem.h, RELAXALIAS), and which of its two outcomes the draw selects.
TQ_CPU_GPU inline const RELAXALIAS& TransitionBin(const RELAXROW& row, double r) {
  return row.bins.table()[static_cast<int64_t>(r * row.binsPerDraw)];
}

TQ_CPU_GPU inline int32_t BinOutcome(const RELAXALIAS& bin, double r) { return bin.cut <= r ? 1 : 0; }

// The transition of a row with transitions that fills a vacancy for a draw
// 0 <= r <= 1: the transitions are selected with their probabilities by
// the row's alias table.
TQ_CPU_GPU inline const RELAXTRANSITION& SampleTransitionInRow(const RELAXROW& row, double r) {
  const RELAXALIAS& bin = TransitionBin(row, r);
  return row.transitions.table()[bin.transition[BinOutcome(bin, r)]];
}

// The transition that fills a vacancy in subshell (designator) s, which has
// transitions, for a draw 0 <= r <= 1.
TQ_CPU_GPU inline RELAXTRANSITION SampleTransition(const Elem& el, int32_t s, double r) {
  return SampleTransitionInRow(el.relaxRows.table()[s], r);
}

// Position of the lowest set bit of x (x not 0), 64 bits wide: on an x86-64
// host the bit scan itself, whose result indexes an array as it is (the
// builtin's int is widened again at every use, and its register cleared
// before the scan).
TQ_CPU_GPU inline uint64_t LowestSetBit(uint64_t x) {
#if defined(__CUDA_ARCH__)
  return static_cast<uint64_t>(__ffsll(static_cast<long long>(x)) - 1);
#elif defined(__x86_64__) && defined(__GNUC__)
  uint64_t i;
  __asm__("rep bsfq %1, %0" : "=r"(i) : "rm"(x) : "cc");  // tzcnt, or bsf where it is not known: the same for x != 0
  return i;
#else
  return static_cast<uint64_t>(__builtin_ctzll(x));
#endif
}

// Designator of the innermost vacancy (the smallest one held). A vacancy of
// a designator at or below 0 gives 0, one of kMaxDesignator or more (with
// nothing below it) gives kMaxDesignator, and so does no vacancy at all:
// every one of these ends the cascade.
TQ_CPU_GPU inline int32_t InnermostVacancy(const PHOTONSTATE& p) {
  if (p.vacancyMask != 0) return static_cast<int32_t>(LowestSetBit(p.vacancyMask));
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
TQ_CPU_GPU inline bool RowHasTransitions(const RELAXROW& row) { return row.binsPerDraw > 0.0; }

// Whether a vacancy in subshell `designator` of el (one at or below 0
// counts as 0) starts a cascade: not in a subshell without transitions,
// where the cascade would end before its first transition, nor beyond the
// designators held.
TQ_CPU_GPU inline bool VacancyRelaxes(const Elem& el, int32_t designator) {
  const int32_t d = designator > 0 ? designator : 0;
  const RELAXROW* rows = el.relaxRows.table();
  return d < kMaxDesignator && rows != nullptr && RowHasTransitions(rows[d]);
}

// Places one vacancy of a designator at least 0 on a set's counts and mask,
// or among those beyond the counted designators. Counts: the set's
// pointer, or the record's array itself (addressed from the record).
template <typename Counts>
TQ_CPU_GPU inline void PlaceVacancy(Counts& count, uint64_t& mask, int32_t& beyond, int32_t designator) {
  if (designator >= kMaxDesignator) {
    ++beyond;
    return;
  }
  ++count[designator];
  mask |= uint64_t{1} << designator;
}

// Adds a vacancy of a designator at least 0 to those held (the number held
// is the caller's). The fill designators of the relaxation rows are at least
// 0 already (core/elem.h, RELAXTRANSITION).
TQ_CPU_GPU inline void AddVacancy(VACANCYSET& v, int32_t designator) {
  PlaceVacancy(v.count, v.mask, v.beyond, designator);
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

// The first vacancy of a cascade, on the empty set that ClearVacancies
// leaves: what PushVacancy does there (the stack has room for it), on the
// record's fields, whose values the clearing has just set.
TQ_CPU_GPU inline void FirstVacancy(PHOTONSTATE& p, int32_t designator) {
  static_assert(kMaxVacancies >= 1, "the stack holds the first vacancy");
  p.nVacancies = 1;
  PlaceVacancy(p.vacancyCount, p.vacancyMask, p.vacanciesBeyond, designator > 0 ? designator : 0);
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

// The statistics rows of Auger electrons below (above false) or above the
// cutoff: all of them and those of the step's kind (kindShift, CASCADESETUP).
struct AUGERROWS {
  int32_t count;
  int32_t kindCount;
  int32_t energy;
  int32_t kindEnergy;
};

TQ_CPU_GPU inline AUGERROWS AugerRows(bool above, int32_t kindShift) {
  return AUGERROWS{above ? statslot::nAugerAbove : statslot::nAuger,
                   (above ? statslot::nPhotonAugerAbove : statslot::nPhotonAuger) + kindShift,
                   above ? statslot::eAugerAbove : statslot::eAuger,
                   (above ? statslot::ePhotonAugerAbove : statslot::ePhotonAuger) + kindShift};
}

// n Auger electrons without weights, of energy e together, in their rows.
TQ_CPU_GPU inline void AddAugers(STATSLOT* slot, const AUGERROWS& rows, uint64_t n, double e) {
  slot[rows.count].n += n;
  slot[rows.energy].e += e;
  slot[rows.kindCount].n += n;
  slot[rows.kindEnergy].e += e;
}

// One Auger electron of energy Et in the rows of all Auger electrons and of
// the step's kind, below (above false) or above the cutoff, as AddStats
// counts it.
TQ_CPU_GPU inline void CountAuger(const CASCADESETUP& c, bool above, double Et) {
  const AUGERROWS rows = AugerRows(above, c.kindShift);
  if (!c.weighted) {
    AddAugers(c.slot, rows, 1, Et);
    return;
  }
  c.slot[rows.count + statslot::kWeightSlotOffset].e += c.weight;
  c.slot[rows.energy].e += Et * c.weight;
  c.slot[rows.kindCount + statslot::kWeightSlotOffset].e += c.weight;
  c.slot[rows.kindEnergy].e += Et * c.weight;
}

// The Auger electron of a non-radiative transition: banked when followed and
// above the cutoff; its energy stays in the deposit (the electron's transport
// moves it). Returns kStepFatal on a full bank.
TQ_CPU_GPU inline StepResult EmitAugerElectron(TASKSTATE& t, const CASCADESETUP& c, double Et) {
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

// The Auger electrons of a cascade's quiet passes (below), added to the
// statistics rows once at its end.
struct QUIETAUGERS {
  uint64_t count;
  double energy;  // eV
};

// The quiet Auger electrons of a cascade in the rows of all Auger electrons
// and of the step's kind.
TQ_CPU_GPU inline void AddQuietAugers(const TASKSTATE& t, const QUIETAUGERS& augers) {
  AddAugers(t.curStats->slot, AugerRows(false, t.stepKind == kPhoton ? 0 : 1), augers.count, augers.energy);
}

// The largest energy of a quiet Auger electron in a cell of electron cutoff
// `cutoff` (eV): one above the cutoff is counted apart (and banked when
// followed) by the full pass. Finite, so that no cutoff lets an outcome
// through that is never quiet (core/elem.h, RELAXALIAS).
TQ_CPU_GPU inline double QuietEnergyLimit(double cutoff) { return cutoff < DBL_MAX ? cutoff : DBL_MAX; }

// The bit of the row past the designators (core/elem.h, RELAXROW), which
// stands for no vacancy: a run's mask holds it, so that its innermost
// vacancy is always a row's.
constexpr uint64_t kNoVacancy = uint64_t{1} << kMaxDesignator;

// A run of quiet passes between two full ones: the vacancy mask (with
// kNoVacancy) and the draws waiting in the generator that the run may take,
// one a pass. The next one is draw[-1]; the run takes none from `stop` on,
// where the generator's draws or the stack's capacity end.
struct QUIETRUN {
  uint64_t mask;
  const double* first;  // the draw the run started at
  const double* draw;
  const double* stop;
};

TQ_CPU_GPU inline QUIETRUN StartQuietRun(const CRandGen& rng, const VACANCYSET& v) {
  const int32_t waiting = static_cast<int32_t>(rng.nAhead);
  const int32_t room = kMaxVacancies - v.held;
  const double* const first = rng.ahead + waiting;
  return QUIETRUN{v.mask | kNoVacancy, first, first, first - (waiting < room ? waiting : room)};
}

// Stores what a run did: the draws it took (the last one that of a pending
// transition, when `pending`), its quiet Auger electrons with their
// vacancies, and the passes.
TQ_CPU_GPU inline void EndQuietRun(const QUIETRUN& run, bool pending, CRandGen& rng, VACANCYSET& v, int32_t& done,
                                   QUIETAUGERS& augers) {
  const int32_t passes = static_cast<int32_t>(run.first - run.draw);
  const int32_t quiet = pending ? passes - 1 : passes;
  rng.nAhead = static_cast<uint32_t>(run.draw - rng.ahead);
  done += passes;
  v.mask = run.mask & ~kNoVacancy;
  v.held += quiet;
  augers.count += static_cast<uint64_t>(quiet);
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
TQ_CPU_GPU inline StepResult EmitFluorescencePhoton(TASKSTATE& t, double Et, bool photonStep) {
  const Constants& k = GetConstants();
  if (Et > PhotonCutoff(t)) {
    if (k.trackXrayPhotons != 0) {
      const ParticleKind kind = k.trackPos != 0 ? kPhoton : kPhotonNoPosition;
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

// One pass of the cascade, of its innermost vacancy: the transition
// `pending`, drawn and sampled already, or one drawn here (pending null).
// The vacancy moves to the subshell that fills it, and the transition emits
// its Auger electron (which leaves one more vacancy) or its fluorescence
// photon. Out of line on the host, where most passes are quiet ones.
// Returns kStepInteraction at the end of the cascade (no vacancy left, or
// the innermost without transitions), kStepFatal on a full bank, else
// kStepGoesOn.
TQ_HOST_NOINLINE TQ_CPU_GPU inline StepResult FullPass(TASKSTATE& t, const RELAXROW* rows, VACANCYSET& v, int32_t& done,
                                                       const RELAXTRANSITION* pending) {
  if (v.mask == 0) return kStepInteraction;
  const int32_t s = static_cast<int32_t>(LowestSetBit(v.mask));
  RELAXTRANSITION tr{0.0, 0, 0, 0};
  if (pending != nullptr) {
    tr = *pending;
  } else {
    if (!RowHasTransitions(rows[s])) return kStepInteraction;
    ++done;
    tr = SampleTransitionInRow(rows[s], t.rng->RandomUniform());
  }
  const CASCADESETUP setup = CascadeSetUp(t);
  RemoveInnermostVacancy(v, s);
  AddVacancy(v, tr.fill);
  if (tr.emit != 0) {
    PushVacancy(v, tr.emit);
    return EmitAugerElectron(t, setup, tr.energy);
  }
  t.phot.nTransitionsDone = done;  // the fluorescence rows tell the first transition apart
  return EmitFluorescencePhoton(t, tr.energy, setup.photonStep);
}

// The quiet passes of a run (QUIETRUN) while their transitions are quiet:
// Auger transitions whose electron stays in place (at or below the cutoff),
// with both new vacancies outside the filled subshell and among the counted
// designators (core/elem.h, RELAXALIAS). Such a pass only moves vacancies
// and counts its electron, so that the run keeps its whole state in locals
// and makes no call. Stops at the end of the cascade (*ends set), at the end
// of the run's draws, or at a transition that is not quiet: drawn, and
// returned for the full pass, with its vacancy still the innermost. Adds the
// energies of the quiet Auger electrons to *energy (eV).
TQ_CPU_GPU inline const RELAXTRANSITION* QuietPasses(const RELAXROW* rows, double quietLimit, uint8_t* count,
                                                     QUIETRUN& run, double* energy, bool* ends) {
  double sum = 0.0;
  const RELAXTRANSITION* pending = nullptr;
  while (run.draw != run.stop) {
    const uint64_t s = LowestSetBit(run.mask);
    const RELAXROW& row = rows[s];
    const double r = run.draw[-1];
    const RELAXALIAS& bin = TransitionBin(row, r);
    const int32_t k = BinOutcome(bin, r);
    const double Et = bin.quietEnergy[k];
    if (!(Et <= quietLimit)) {
      // A row without transitions has only outcomes that are never quiet.
      if (!RowHasTransitions(row)) {
        *ends = true;
      } else {
        --run.draw;
        pending = &row.transitions.table()[bin.transition[k]];
      }
      break;
    }
    // The vacancy moves to the subshell that fills it; the Auger electron
    // leaves one more.
    --run.draw;
    if (--count[s] == 0) run.mask &= run.mask - 1;
    count[bin.fill[k]] += 1;
    count[bin.emit[k]] += 1;
    run.mask |= bin.vacancies[k];
    sum += Et;
  }
  *energy += sum;
  return pending;
}

// The passes of a cascade without weights: runs of quiet passes (above),
// each within the draws waiting in the generator and the stack's capacity,
// and between them a full pass for a transition that is not quiet or at the
// end of the draws. Returns what FullPass returns at the end of the cascade
// or on a failure.
TQ_CPU_GPU inline StepResult UnweightedPasses(TASKSTATE& t, const RELAXROW* rows, VACANCYSET& v, int32_t& done,
                                              QUIETAUGERS& augers) {
  CRandGen& rng = *t.rng;
  const double quietLimit = QuietEnergyLimit(ElectronCutoff(t));
  for (;;) {
    QUIETRUN run = StartQuietRun(rng, v);
    bool ends = false;
    const RELAXTRANSITION* pending = QuietPasses(rows, quietLimit, v.count, run, &augers.energy, &ends);
    EndQuietRun(run, pending != nullptr, rng, v, done, augers);
    if (ends) return kStepInteraction;
    const StepResult result = FullPass(t, rows, v, done, pending);
    if (result != kStepGoesOn) return result;
  }
}

// A cascade of one vacancy whose first transition is quiet and leaves
// vacancies without transitions behind (in a light element most of them: an
// L vacancy filled by an L-MM Auger transition of a few tens of eV): it takes
// the generator's next waiting draw, counts the Auger electron and empties the
// vacancy set, as the passes would, without their runs. False, changing
// nothing, for any other cascade, or when no draw waits.
TQ_CPU_GPU inline bool LoneQuietTransition(TASKSTATE& t, const RELAXROW* rows) {
  PHOTONSTATE& p = t.phot;
  CRandGen& rng = *t.rng;
  const uint64_t mask = p.vacancyMask;
  // One vacancy held, among the counted designators (its count is 1).
  if (p.nVacancies != 1 || mask == 0 || (mask & (mask - 1)) != 0 || rng.nAhead == 0) return false;
  const uint64_t s = LowestSetBit(mask);
  const double r = rng.ahead[rng.nAhead - 1];
  const RELAXALIAS& bin = TransitionBin(rows[s], r);
  const int32_t k = BinOutcome(bin, r);
  const double Et = bin.quietEnergy[k];
  if (!(Et <= QuietEnergyLimit(ElectronCutoff(t)))) return false;
  // The innermost vacancy left (or none) ends the cascade.
  if (RowHasTransitions(rows[LowestSetBit(bin.vacancies[k] | kNoVacancy)])) return false;
  --rng.nAhead;
  p.vacancyCount[s] = 0;
  p.vacancyMask = 0;
  p.nVacancies = 0;
  ++p.nTransitionsDone;
  AddQuietAugers(t, QUIETAUGERS{1, Et});
  return true;
}

// The passes of a cascade with weights: full ones alone.
TQ_CPU_GPU inline StepResult WeightedPasses(TASKSTATE& t, const RELAXROW* rows, VACANCYSET& v, int32_t& done) {
  StepResult result = kStepGoesOn;
  while (result == kStepGoesOn) result = FullPass(t, rows, v, done, nullptr);
  return result;
}

}  // namespace relaxation

// The end of a cascade: the remaining vacancies are dropped and the particle
// of the step goes on. Returns kStepInteraction.
TQ_CPU_GPU inline StepResult EndCascade(TASKSTATE& t) {
  ClearVacancies(t.phot);
  t.state = kStateFollow;
  if (t.stepKind == kPhoton) t.photonSurvival = t.phot.electronFlag > 0 ? 1 : 0;
  return kStepInteraction;
}

// One transition per pass until the vacancy to fill has no transition data
// (state 4). Returns kStepInteraction at the end of the cascade, kStepFatal on
// a full bank, kStepSuspended on a stop request.
TQ_CPU_GPU inline StepResult RelaxationCascade(TASKSTATE& t, bool stop) {
  if (stop) return kStepSuspended;
  PHOTONSTATE& phot = t.phot;
  const RELAXROW* const rows = GetElem(phot.relaxElement).relaxRows.table();
  VACANCYSET vacancies = VacanciesOf(phot);
  int32_t done = phot.nTransitionsDone;
  relaxation::QUIETAUGERS augers{0, 0.0};
  const StepResult result = WeightsInUse(t) ? relaxation::WeightedPasses(t, rows, vacancies, done)
                                            : relaxation::UnweightedPasses(t, rows, vacancies, done, augers);
  relaxation::AddQuietAugers(t, augers);
  StoreVacancies(phot, vacancies);
  phot.nTransitionsDone = done;
  if (result == kStepFatal) return kStepFatal;
  return EndCascade(t);
}

// RelaxationCascade out of line on the host (QuietFirstCascade).
TQ_HOST_NOINLINE TQ_CPU_GPU inline StepResult CascadeOutOfLine(TASKSTATE& t, bool stop) {
  return RelaxationCascade(t, stop);
}

// RelaxationCascade for a vacancy whose cascade most often ends after one
// quiet transition (an electroionization's in a light element): that
// transition inline, any other cascade out of line on the host.
TQ_CPU_GPU inline StepResult QuietFirstCascade(TASKSTATE& t, bool stop) {
  if (!stop && !WeightsInUse(t) && relaxation::LoneQuietTransition(t, GetElem(t.phot.relaxElement).relaxRows.table()))
    return EndCascade(t);
  return CascadeOutOfLine(t, stop);
}

// Sets up the cascade of a vacancy in subshell `designator` of element
// `element` (global index), state 4. The step kind of the task (photon step
// or not) decides the origins and statistics rows. Returns kRelaxationFollows.
TQ_CPU_GPU inline StepResult PrepareRelaxation(TASKSTATE& t, int32_t element, int32_t designator) {
  PHOTONSTATE& p = t.phot;
  p.relaxElement = element;
  ClearVacancies(p);
  FirstVacancy(p, designator);
  p.nTransitionsDone = 0;
  t.state = kStateRelaxation;
  return kRelaxationFollows;
}

// Runs the cascade after the first part of an interaction (`result`), unless
// that part ended without a vacancy or failed.
TQ_CPU_GPU inline StepResult RelaxAfter(TASKSTATE& t, StepResult result, bool stop) {
  return result == kRelaxationFollows ? RelaxationCascade(t, stop) : result;
}

// Sets up the cascade of a vacancy and runs it (state 4).
TQ_CPU_GPU inline StepResult BeginRelaxation(TASKSTATE& t, int32_t element, int32_t designator, bool stop) {
  return RelaxAfter(t, PrepareRelaxation(t, element, designator), stop);
}
