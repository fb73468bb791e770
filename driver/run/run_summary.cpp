#include "driver/run/run_summary.h"

#include <cinttypes>
#include <cmath>
#include <string>
#include <vector>

#include "core/cell.h"
#include "core/cell_union.h"
#include "core/constants.h"
#include "core/physical_constants.h"
#include "core/source.h"
#include "core/tally_tables.h"
#include "core/task.h"
#include "core/track_records.h"
#include "driver/common/build_variant.h"
#include "driver/directives/physics_directives.h"
#include "driver/directives/pulse_height_directives.h"
#include "driver/directives/tally_directives.h"
#include "driver/directives/transport_directives.h"
#include "driver/input/input_reader.h"
#include "driver/input/options.h"
#include "driver/passes/input_passes.h"
#include "driver/results/interaction_report.h"
#include "driver/results/result_file.h"
#include "driver/results/result_manifest.h"
#include "driver/results/tally_files.h"
#include "driver/results/tracks_file.h"
#include "driver/run/device_results_variant.h"
#include "driver/run/lost_particles.h"
#include "driver/run/monitored_tallies.h"
#include "driver/run/result_totals.h"
#include "driver/run/run_loop.h"
#include "driver/run/run_monitor.h"
#include "driver/run/run_state.h"
#include "driver/run/stream_seeds.h"
#include "driver/run/work_division.h"
#include "driver/setup/geometry_reports.h"
#include "driver/setup/input_checks.h"
#include "driver/setup/tally_range_checks.h"
#include "platform/keys.h"
#include "platform/paths.h"

namespace {

// --- Summary ----------------------------------------------------------------------

void BlankProgressLine() { printf("%s\n", std::string(static_cast<size_t>(run::lastLineLength), ' ').c_str()); }

// The summary line of Trenqual_CUDA: the largest bank is per source particle
// unless the devices bank in one ring (heap_CUDA 2), where the CPU's is given
// beside the CPU threads; a device whose ring overflowed is reported.
std::string GpuSummaryLine(const RESULTTOTALS& r) {
  const bool ring = r.deviceWork && input::runOptions.heap_CUDA >= 2;
  const bool cpuForm = ring && run::nCpuTasks > 0;
  const char* bankWords = ring ? " " : " per one source particle ";
  char line[512];
  if (r.lostParticles == 0) {
    if (cpuForm) {
      snprintf(line, sizeof(line),
               "Elapsed time = %-.3f s, number of source particles = %" PRIu64
               ", maximum number of banked particles per one source particle on the CPU = %d",
               run::runElapsedTime, r.allHistories, r.maxBankedCpu);
    } else {
      snprintf(line, sizeof(line),
               "Elapsed time = %-.3f s, number of source particles = %" PRIu64
               ", maximum number of banked particles%s= %d",
               run::runElapsedTime, r.allHistories, bankWords, r.maxBanked);
    }
  } else if (cpuForm) {
    snprintf(line, sizeof(line),
             "Elapsed time = %-.3f s, number of source particles: %" PRIu64 " entered, %" PRIu64
             " lost. Maximum number of banked particles per one source particle on the CPU = %d",
             run::runElapsedTime, r.allHistories, r.lostParticles, r.maxBankedCpu);
  } else {
    snprintf(line, sizeof(line),
             "Elapsed time = %-.3f s, number of source particles: %" PRIu64 " entered, %" PRIu64
             " lost. Maximum number of banked particles%s= %d",
             run::runElapsedTime, r.allHistories, r.lostParticles, bankWords, r.maxBanked);
  }
  std::string text = line;
  if (run::bufferOverflow.load(std::memory_order_acquire) != 0) {
    text += ". CUDA device banked particles buffer overflow has occurred.";
  }
  return text;
}

void WriteSummaryLine() {
  const RESULTTOTALS& r = run::resultTotals;
  if (gpuBuild) {
    const std::string line = GpuSummaryLine(r);
    PrintMessage(line);
    return;
  }
  char line[512];
  if (r.lostParticles == 0) {
    snprintf(line, sizeof(line),
             "Elapsed time = %-.3f s, number of source particles = %" PRIu64
             ", maximum number of banked particles = %d",
             run::runElapsedTime, r.allHistories, r.maxBanked);
  } else {
    snprintf(line, sizeof(line),
             "Elapsed time = %-.3f s, number of source particles: %" PRIu64 " entered, %" PRIu64
             " lost. Maximum number of banked particles = %d",
             run::runElapsedTime, r.allHistories, r.lostParticles, r.maxBanked);
  }
  printf("%s\n\n", line);
  if (input::outputFile != nullptr) fprintf(input::outputFile, "\n%s", line);
}

// Trenqual_CUDA with device work: the CPU's share of the histories beside
// the CPU threads, then the statistics of every device.
void WriteCpuShare() {
  const std::string line = CpuShareText(run::resultTotals);
  if (line.empty()) return;
  printf("%s\n", line.c_str());
  if (input::outputFile != nullptr) fprintf(input::outputFile, "%s\n", line.c_str());
}

void WriteDeviceStatistics() {
  const std::string text = DeviceSummaryText(run::resultTotals, run::runElapsedTime);
  if (text.empty()) return;
  printf("%s", text.c_str());
  if (input::outputFile != nullptr) fprintf(input::outputFile, "%s", text.c_str());
}

// Cell crossings whose neighbour slot could not be resolved were not scored
// in the cell-entry tallies; the run says how many.
void WriteUnresolvedEntries() {
  const uint64_t n = run::resultTotals.unresolvedCellEntries;
  if (n == 0) return;
  char line[256];
  snprintf(line, sizeof(line),
           "Warning: %" PRIu64
           " cell boundary crossings could not be assigned to a neighbouring cell and were not "
           "scored in the cell-entry tallies.",
           n);
  PrintMessage(line, false);
  printf("\n");  // the console sets it off from the table after it
}

// A run ended by a request (SIGINT, SIGTERM, SIGHUP, SIGXCPU) says so, with
// the histories its results hold and what became of the histories in flight
// that were stopped.
// "1 history", "2 histories".
std::string HistoriesText(uint64_t n) { return std::to_string(n) + (n == 1 ? " history" : " histories"); }

std::string InterruptionText() {
  const RESULTTOTALS& r = run::resultTotals;
  const HISTORIESINFLIGHT& h = r.inFlight;
  const bool partial = h.keptInPart > 0 || h.devicesStoppedBusy;
  const char* name = InterruptName(run::interruptedBy);
  std::string line = std::string("The run was interrupted by ") + name;
  if (r.allHistories == 0 && h.leftOutFinished == 0) {
    line += " before any history had finished: the results hold no history, every tally is 0.";
  } else if (r.allHistories == 0) {
    line += ": the results hold no history, every tally is 0.";
  } else if (!partial && h.leftOutFinished == 0) {
    line += ": the results are those of the " + HistoriesText(r.allHistories) + " finished, normalised to them.";
  } else if (!partial) {
    line += ": the results are those of " + HistoriesText(r.allHistories) + " finished, normalised to them.";
  } else {
    line += ": the results are those of " + HistoriesText(r.allHistories) + ", normalised to them.";
  }
  char after[32];
  snprintf(after, sizeof after, "%g s after it", run::inFlightSeconds);
  const std::string when = run::historiesCut == kCutAtSecondRequest ? "at the second request" : after;
  if (h.leftOut > 0) {
    line += std::string(h.leftOut == 1 ? " The history" : " The " + HistoriesText(h.leftOut)) + " still running " +
            when + (h.leftOut == 1 ? " was left out" : " were left out");
    if (h.leftOutFinished > 0) {
      line += ", and with " + std::string(h.leftOut == 1 ? "it " : "them ") + HistoriesText(h.leftOutFinished) +
              " finished after the tallies of " + (h.leftOut == 1 ? "its worker" : "their workers") +
              " were last copied";
    }
    line += ".";
  } else if (h.leftOutFinished > 0) {
    // A worker left while it copied its tallies, between two histories.
    line += " " + HistoriesText(h.leftOutFinished) + " finished after the tallies of their workers were last copied " +
            (h.leftOutFinished == 1 ? "was" : "were") + " left out.";
  }
  if (h.keptInPart > 0) {
    line += " " + HistoriesText(h.keptInPart) + " still running " + when + (h.keptInPart == 1 ? " was" : " were") +
            " stopped and counted with what " + (h.keptInPart == 1 ? "it" : "they") + " had scored: the tallies of " +
            (h.keptInPart == 1 ? "its worker" : "their workers") +
            " had not been copied since the streams were dealt out afresh.";
  }
  if (h.devicesStoppedBusy) {
    line += std::string(" The devices were stopped ") + when +
            " with histories in flight: their results hold what these had scored, counted as histories.";
  }
  return line;
}

void WriteInterruption() {
  if (run::interruptedBy == 0) return;
  const std::string line = InterruptionText();
  PrintMessage(line, false);
}

// A run ended early by its lost particles or a history without progress
// says so (lost_particles.h).
void WriteEarlyEnd() {
  const std::string cause = EarlyEndCause();
  if (cause.empty()) return;
  PrintMessage("The run was ended early by " + cause + ": the results are those of the " +
                   HistoriesText(run::resultTotals.allHistories) + " finished, normalised to them.",
               false);
}

// A range as the input gave it: its name and limits in the input's units.
std::string RangeText(int quantity, int32_t range) {
  const TALLYRANGE& r = GetTallyTables().rangeData[quantity][range];
  double f = 1.0;
  std::string unit;
  if (quantity == kQuantityE) {
    f = core::hostConstants.energyFactor;
    unit = std::string(" ") + EnergyUnitName();
  } else if (quantity == kQuantityTheta || quantity == kQuantityPhi) {
    f = 180.0 / kPi;
    unit = " degrees";
  } else if (quantity != kQuantityMu) {
    unit = " cm";
  }
  char text[96];
  snprintf(text, sizeof text, "%s %g - %g%s", r.name, r.lower * f, r.upper * f, unit.c_str());
  return text;
}

// The ranges of a plane tally's tables, each once.
std::string PlaneTallyRanges(const PLANETALLY& t) {
  std::vector<std::string> texts;
  const auto add = [&](int q, int32_t r) {
    const std::string text = RangeText(q, r);
    for (const std::string& seen : texts)
      if (seen == text) return;
    texts.push_back(text);
  };
  for (int i = 0; i < t.n1D; ++i) add(t.oneDimDef[i].quantity, t.oneDimDef[i].range);
  for (int i = 0; i < t.n2D; ++i) {
    add(t.twoDimDef[i].quantity1, t.twoDimDef[i].range1);
    add(t.twoDimDef[i].quantity2, t.twoDimDef[i].range2);
  }
  std::string all;
  for (const std::string& text : texts) all += (all.empty() ? "" : ", ") + text;
  return all;
}

void WarnSilentTally(const std::string& name, const char* reached, const std::string& ranges) {
  const std::string line = "Warning: " + name + " scored nothing, although " + reached + ": its ranges (" + ranges +
                           ") miss every one of them (a range in the wrong unit?).";
  PrintMessage(line, false);
}

// Tallies that particles of their kind reached (a plane crossed within its
// limits, a cell entered) but whose ranges binned none of them.
void WriteSilentTallies() {
  static const char* const kPlaneReached[kTallyClassCount] = {
      "electrons or positrons crossed its plane", "photons crossed its plane", "particles crossed its plane"};
  static const char* const kCellReached[kTallyClassCount] = {"electrons or positrons entered its cell",
                                                             "photons entered its cell", "particles entered its cell"};
  const TALLYTABLES& tt = GetTallyTables();
  const TALLYREACH& reach = run::resultTotals.tallyReach;
  for (int row = 0; row < kTallyClassCount; ++row) {
    for (int32_t i = 0; i < tt.nPlaneTalliesTot[row]; ++i) {
      if (!TallyMarked(reach.planeReached, row, i) || TallyMarked(reach.planeBinned, row, i)) continue;
      const PLANETALLY& t = tt.tallyData[row][i];
      const std::string name = kPlanePrefix[row] + (t.number > 0 ? std::to_string(t.number) : std::string());
      WarnSilentTally(name, kPlaneReached[row], PlaneTallyRanges(t));
    }
    for (int32_t i = 0; i < tt.nCellEntryTallies[row]; ++i) {
      if (!TallyMarked(reach.cellReached, row, i) || TallyMarked(reach.cellBinned, row, i)) continue;
      const CELLENTRYTALLY& t = tt.cellEntryTally[row][i];
      std::string ranges;
      for (int32_t r = 0; r < t.nEnergyRanges; ++r)
        ranges += (r > 0 ? ", " : "") + RangeText(kQuantityE, t.energyRange[r]);
      WarnSilentTally(kCellEntryPrefix[row] + std::to_string(t.number), kCellReached[row], ranges);
    }
  }
}

// --- Energy ranges whose every count fell into their first bin ---

// An energy range of at least this many bins whose every count fell into its
// first bin ends ten times or more above every energy it counted: a range in
// another unit, as a rule, that ends below kWrongUnitRatio times the highest
// energy of the run, where the set-up names it.
constexpr int32_t kCrowdedRangeBins = 10;
// The least count of the first bin (with weights, its effective count) for
// that verdict: two or three counts share a bin by chance.
constexpr double kLeastCrowdedCount = 20.0;

// The counts of a first bin, summed over the tables that share a range: with
// weights, the effective count (sum w)^2 / (sum w^2).
struct FIRSTBINCOUNT {
  double sum = 0.0;
  double squares = 0.0;
  void Add(const int64_t* counts, const double* weights, bool weighted, int64_t half) {
    if (weighted && weights != nullptr) {
      sum += std::fabs(weights[0]);
      squares += weights[half];
    } else if (!weighted && counts != nullptr) {
      const double n = static_cast<double>(counts[0] - counts[half]);  // the second half counts down
      sum += n;
      squares += n;
    }
  }
  bool Enough() const { return squares > 0.0 && sum * sum / squares >= kLeastCrowdedCount; }
};

// True when bin 0 holds something and no other bin of the `bins` does.
template <typename Holds>
bool OnlyFirstBinHolds(int32_t bins, Holds holds) {
  if (!holds(0)) return false;
  for (int32_t k = 1; k < bins; ++k)
    if (holds(k)) return false;
  return true;
}

// Whether bin k of a table of two halves counted a particle: a count of
// either sign, or with weights a squared weight.
bool TwoHalfBinHolds(const int64_t* counts, const double* weights, bool weighted, int64_t k, int64_t half) {
  if (weighted) return weights != nullptr && weights[half + k] != 0.0;
  return counts != nullptr && (counts[k] != 0 || counts[half + k] != 0);
}

// Whether a range has bins enough to tell, was not named after the input
// (WarnImplausibleTallyRanges) already, and has a first bin that ends below
// the highest energy the tally can count (eV): a first bin that holds every
// such energy (E 0 20000 20 keV beside a 662 keV line) holds every count by
// design.
bool CrowdingWorthNaming(const TALLYRANGE& r, double highestCounted) {
  const double firstBinTop = r.lower + (r.upper - r.lower) / r.bins;
  return r.bins >= kCrowdedRangeBins && !(r.upper > kWrongUnitRatio * HighestParticleEnergy(1.0)) &&
         firstBinTop < highestCounted;
}

void WarnCrowdedRange(const std::string& tally, const std::string& range, int32_t bins) {
  const std::string line = "Warning: every count of " + tally + " in the range " + range +
                           " fell into its first bin, of " + std::to_string(bins) + " (a range in another unit than " +
                           EnergyUnitName() + ", the unit of E_UNIT?).";
  PrintMessage(line, false);
}

// The 1-D energy tables of a plane tally, every plane of its stack together.
void CheckCrowdedPlaneTally(const CTask& rec, const TALLYTABLES& tt, int row, int32_t index, bool weighted) {
  const PLANETALLY& t = tt.tallyData[row][index];
  const double highest = HighestParticleEnergy(1.0);
  const double counted = t.limOn[kQuantityE] != 0 ? std::fmin(highest, t.limHigh[kQuantityE]) : highest;
  for (int i = 0; i < t.n1D; ++i) {
    if (t.oneDimDef[i].quantity != kQuantityE) continue;
    const TALLYRANGE& range = tt.rangeData[kQuantityE][t.oneDimDef[i].range];
    if (!CrowdingWorthNaming(range, counted)) continue;
    const int32_t half = tt.oneDimHalf[row][t.oneDimSlot[i]];
    // The counts and weights of the table of plane j.
    struct TABLE {
      const int64_t* counts;
      const double* weights;
    };
    const auto table = [&](int32_t j) {
      const int32_t slot = t.oneDimSlot[i] + j * t.n1D;
      return TABLE{rec.oneDimTallies[row] != nullptr ? rec.oneDimTallies[row][slot] : nullptr,
                   rec.oneDimTallies_wt[row] != nullptr ? rec.oneDimTallies_wt[row][slot] : nullptr};
    };
    const auto holds = [&](int32_t k) {
      for (int32_t j = 0; j < t.nParallel; ++j) {
        if (TwoHalfBinHolds(table(j).counts, table(j).weights, weighted, k, half)) return true;
      }
      return false;
    };
    if (!OnlyFirstBinHolds(range.bins, holds)) continue;
    FIRSTBINCOUNT first;
    for (int32_t j = 0; j < t.nParallel; ++j) first.Add(table(j).counts, table(j).weights, weighted, half);
    if (!first.Enough()) continue;
    const std::string name = kPlanePrefix[row] + (t.number > 0 ? std::to_string(t.number) : std::string());
    WarnCrowdedRange(name, RangeText(kQuantityE, t.oneDimDef[i].range), range.bins);
  }
}

void CheckCrowdedCellEntryTally(const CTask& rec, const TALLYTABLES& tt, int row, int32_t index, bool weighted) {
  const CELLENTRYTALLY& t = tt.cellEntryTally[row][index];
  for (int32_t j = 0; j < t.nEnergyRanges; ++j) {
    const TALLYRANGE& range = tt.rangeData[kQuantityE][t.energyRange[j]];
    if (!CrowdingWorthNaming(range, HighestParticleEnergy(1.0))) continue;
    const int64_t* counts = rec.cellEntryHist[row] != nullptr ? rec.cellEntryHist[row][index][j] : nullptr;
    const double* weights = rec.cellEntryHist_wt[row] != nullptr ? rec.cellEntryHist_wt[row][index][j] : nullptr;
    const auto holds = [&](int32_t k) { return TwoHalfBinHolds(counts, weights, weighted, k, range.bins); };
    if (!OnlyFirstBinHolds(range.bins, holds)) continue;
    FIRSTBINCOUNT first;
    first.Add(counts, weights, weighted, range.bins);
    if (!first.Enough()) continue;
    WarnCrowdedRange(kCellEntryPrefix[row] + std::to_string(t.number), RangeText(kQuantityE, t.energyRange[j]),
                     range.bins);
  }
}

void CheckCrowdedPulseHeightTally(const CTask& rec, const TALLYTABLES& tt, int32_t index) {
  const PULSEHEIGHTTALLY& ph = tt.pulseHeightTally[index];
  const TALLYRANGE range{"", ph.bins, ph.lower, ph.upper, ph.invWidth};
  if (!CrowdingWorthNaming(range, HighestParticleEnergy(1.0)) || rec.pulseHeightHist == nullptr) return;
  const int64_t* counts = rec.pulseHeightHist[index];
  if (!OnlyFirstBinHolds(ph.bins, [&](int32_t k) { return counts[k] != 0; })) return;
  if (static_cast<double>(counts[0]) < kLeastCrowdedCount) return;
  const Constants& k = core::hostConstants;
  const std::string of =
      ph.cell < 0 ? std::string("the whole geometry") : "cell " + std::to_string(k.cell[ph.cell].number);
  char limits[96];
  snprintf(limits, sizeof limits, "%g - %g %s", ph.lower * k.energyFactor, ph.upper * k.energyFactor, EnergyUnitName());
  WarnCrowdedRange("the pulse-height tally of " + of, limits, ph.bins);
}

// Energy ranges of ten or more bins whose every count fell into the first.
void WriteCrowdedRanges() {
  const RESULTTOTALS& r = run::resultTotals;
  if (r.target == nullptr) return;
  const CTask& rec = *r.target;
  const bool weighted = rec.bank.wt != nullptr;
  const TALLYTABLES& tt = GetTallyTables();
  for (int row = 0; row < kTallyClassCount; ++row) {
    for (int32_t i = 0; i < tt.nPlaneTalliesTot[row]; ++i) CheckCrowdedPlaneTally(rec, tt, row, i, weighted);
    for (int32_t i = 0; i < tt.nCellEntryTallies[row]; ++i) CheckCrowdedCellEntryTally(rec, tt, row, i, weighted);
  }
  for (int32_t i = 0; i < tt.nPulseHeight_tot; ++i) CheckCrowdedPulseHeightTally(rec, tt, i);
}

// Source particles whose ray met no cell count as histories that scored
// nothing; the run says how many.
void WriteMissedSourceParticles() {
  const RESULTTOTALS& r = run::resultTotals;
  const uint64_t missed = r.stats.slot[statslot::nSourceMissed].n;
  if (missed == 0) return;
  const uint64_t all = r.allHistories > 0 ? r.allHistories : 1;
  char line[256];
  snprintf(line, sizeof(line),
           "Number of source particles that missed the geometry = %" PRIu64
           " (%-.4g %%): each is a history that scored nothing.",
           missed, 100.0 * static_cast<double>(missed) / static_cast<double>(all));
  PrintMessage(line, false);
  if (missed < r.allHistories) return;
  snprintf(line, sizeof(line), "Warning: every source particle missed the geometry: every result is 0.");
  PrintMessage(line, false);
}

// Where the source starts and where it points, as the warning below names
// them: "the source at (0, 0, -2) cm along (0, 0, -1)".
std::string SourcePlaceText() {
  const Constants& k = core::hostConstants;
  if (k.sourcePositionType == kCellSource) {
    const int32_t id = k.cell != nullptr && k.sourceCell >= 0 ? k.cell[k.sourceCell].number : 0;
    return "the source in cell " + std::to_string(id);
  }
  char text[200];
  snprintf(text, sizeof text, "the source at (%-.14g, %-.14g, %-.14g) cm", k.sourceCenter[0], k.sourceCenter[1],
           k.sourceCenter[2]);
  std::string place = text;
  if (k.sourceDirectionType == kIsotropic) return place + ", isotropic";
  snprintf(text, sizeof text, " along (%-.14g, %-.14g, %-.14g)", k.beam_A, k.beam_B, k.beam_C);
  return place + text;
}

// Whether the source particles met no matter: no cell of a material counted
// a source particle that started or entered in it. The layer of the simple
// geometry is matter, and without per-cell statistics the run cannot tell.
bool SourceMetNoMatter(const RESULTTOTALS& r, const Constants& k) {
  if (k.complexGeometry == 0 || r.cellStats.empty()) return false;
  for (int32_t c = 0; c < k.nCells; ++c) {
    const STATSLOT* s = r.cellStats[static_cast<size_t>(c)].slot;
    const uint64_t started = s[statslot::nSourcePhotons].n + s[statslot::nSourceElectrons].n;
    if (k.cell[c].material >= 0 && started > 0) return false;
  }
  return true;
}

bool AnyTallyBinned(const TALLYREACH& reach) {
  for (int row = 0; row < kTallyClassCount; ++row) {
    for (int w = 0; w < kTallyReachBits / 64; ++w) {
      if (reach.planeBinned[row][w] != 0 || reach.cellBinned[row][w] != 0) return true;
    }
  }
  return false;
}

// Histories whose source particles met nothing but void (a beam pointed
// away from the matter inside a void world): no collision, no deposit. A
// tally may still have counted them in the void (a cell-entry tally of the
// world, their escapes). Source particles that missed the geometry
// altogether have their own line above.
void WriteNoMatterMet() {
  const RESULTTOTALS& r = run::resultTotals;
  const STATSLOT* s = r.stats.slot;
  if (r.allHistories == 0 || s[statslot::nSourceMissed].n >= r.allHistories) return;
  if (s[statslot::nSourceInteracted].n != 0 || s[statslot::eAbsorbed].e != 0.0) return;
  if (!SourceMetNoMatter(r, core::hostConstants)) return;
  const char* tallies =
      AnyTallyBinned(r.tallyReach) ? "the tallies counted only source particles in void" : "every tally is 0";
  const std::string line = "Warning: no source particle met matter: the " + HistoriesText(r.allHistories) +
                           " made no collision and deposited no energy, and " + tallies + ". Check " +
                           SourcePlaceText() + " against the cells of matter.";
  PrintMessage(line, false);
}

void WriteSourceExtent() {
  const Constants& k = core::hostConstants;
  const RESULTTOTALS& r = run::resultTotals;
  if (input::outputFile == nullptr || k.sourcePositionType != kCellSource) return;
  const int32_t id = k.cell != nullptr && k.sourceCell >= 0 ? k.cell[k.sourceCell].number : 0;
  // Trenqual_CUDA's summary line ends its own line.
  fprintf(input::outputFile,
          "%sMinimum and maximum coordinates of randomly generated source points inside %s No. %d:\n",
          gpuBuild ? "\n" : "\n\n", "cell", id);
  fprintf(input::outputFile, "%15s %15s   %15s %15s   %15s %15s\n", "source_xMin  ", "source_xMax  ", "source_yMin  ",
          "source_yMax  ", "source_zMin  ", "source_zMax  ");
  fprintf(input::outputFile, "%15.7e %15.7e   %15.7e %15.7e   %15.7e %15.7e\n", r.sourceMin.x, r.sourceMax.x,
          r.sourceMin.y, r.sourceMax.y, r.sourceMin.z, r.sourceMax.z);
}

// --- Cell activity ------------------------------------------------------------------

// A count, or with weights the weight sum rounded; and the mean of an energy
// sum over it (0 without events).
struct ACTIVITY {
  long long count;
  double mean;
};

ACTIVITY ActivityOf(const INTERACTIONSTATS& s, int countSlot, int weightSlot, int energySlot, bool weighted,
                    double energyFactor) {
  const double energy = s.slot[energySlot].e * energyFactor;
  if (weighted) {
    const double w = s.slot[weightSlot].e;
    return ACTIVITY{static_cast<long long>(w + 0.5), w > 0.0 ? energy / w : 0.0};
  }
  const uint64_t n = s.slot[countSlot].n;
  return ACTIVITY{static_cast<long long>(n), n > 0 ? energy / static_cast<double>(n) : 0.0};
}

void WriteActivityRow(FILE* out, const INTERACTIONSTATS& s, const int (&slots)[9], bool weighted, double f) {
  for (int i = 0; i < 3; ++i) {
    const ACTIVITY a = ActivityOf(s, slots[3 * i], slots[3 * i + 1], slots[3 * i + 2], weighted, f);
    fprintf(out, "      %16lld   %-16.9e", a.count, a.mean);
  }
}

void WriteCellLabel(FILE* out, int row, int32_t c) {
  const Constants& k = core::hostConstants;
  fprintf(out, "%5d ", row);
  const int32_t u = k.cell[c].unionIndex;
  if (u >= 0) {
    fprintf(out, "%15s", ("Union" + std::to_string(u + 1)).c_str());
  } else {
    fprintf(out, "%15d", k.cell[c].number);
  }
}

bool StandsForItself(int32_t c) {
  const Constants& k = core::hostConstants;
  const int32_t u = k.cell[c].unionIndex;
  if (u < 0) return true;
  for (int32_t d = 0; d < c; ++d) {
    if (k.cell[d].unionIndex == u) return false;
  }
  return true;
}

// Absorbed dose, Gy, of an energy in eV deposited in a mass of density
// g/cm^3 and volume cm^3 (1000 g per kg).
double AbsorbedDose(double absorbedEV, double density, double volume) {
  return absorbedEV * kJoulePerEV * 1000.0 / (volume * density);
}

// --- Result files ---------------------------------------------------------------------

// The manifest could not be written at the run's end and said so: said once.
bool manifestFailureReported = false;

void ReportManifestFailure(const std::string& reason) {
  if (manifestFailureReported) return;
  printf("Error: File \"%s\" could not be written: %s.\n", ResultManifestPath().c_str(), reason.c_str());
  manifestFailureReported = true;
}

// The union records of the report: per union its first cell (the lowest
// index, where the run's totals fold its members) and its identifier.
struct UNIONTABLES {
  std::vector<int32_t> firstCell, id;
};

void FillUnionTables(const Constants& k, int32_t nCells, UNIONTABLES& u) {
  const int32_t n = k.unionData != nullptr ? k.nUnions : 0;
  u.firstCell.assign(static_cast<size_t>(n), -1);
  u.id.assign(static_cast<size_t>(n), 0);
  for (int32_t i = 0; i < n; ++i) u.id[static_cast<size_t>(i)] = k.unionData[i].identifier;
  for (int32_t c = 0; c < nCells; ++c) {
    const int32_t x = k.cell[c].unionIndex;
    if (x >= 0 && x < n && u.firstCell[static_cast<size_t>(x)] < 0) u.firstCell[static_cast<size_t>(x)] = c;
  }
}

STATSREPORTCONTEXT MakeReportContext(std::vector<int32_t>& ids, std::vector<int32_t>& unions) {
  const Constants& k = core::hostConstants;
  STATSREPORTCONTEXT ctx;
  ctx.complexGeometry = k.complexGeometry != 0;
  ctx.trackPos = k.trackPos != 0;
  ctx.photonSource = k.part == kPhoton;
  ctx.positronSource = k.part == kPositron;
  ctx.weights = k.interactionForcing != 0;
  ctx.gpuBuild = gpuBuild;
  ctx.energyFactor = k.energyFactor;
  ctx.energyUnit = EnergyUnitName();
  ctx.restEnergy = k.restEn;
  const int32_t n = k.cell != nullptr ? k.nCells : 0;
  ids.resize(static_cast<size_t>(n));
  unions.resize(static_cast<size_t>(n));
  for (int32_t c = 0; c < n; ++c) {
    ids[static_cast<size_t>(c)] = k.cell[c].number;
    unions[static_cast<size_t>(c)] = k.cell[c].unionIndex;
  }
  ctx.nCells = n;
  ctx.cellId = ids.data();
  ctx.cellUnion = unions.data();
  static UNIONTABLES unionTables;  // lives with the report that reads it
  FillUnionTables(k, n, unionTables);
  if (!unionTables.firstCell.empty()) {
    ctx.unionFirstCell = unionTables.firstCell.data();
    ctx.unionId = unionTables.id.data();
  } else {
    ctx.cellUnion = nullptr;  // no union records: no cell is a later member
  }
  return ctx;
}

bool AnyTallies() {
  const TALLYTABLES& tt = GetTallyTables();
  int32_t n = tt.nPulseHeight_tot;
  for (int k = 0; k < kTallyClassCount; ++k) n += tt.nPlaneTalliesTot[k] + tt.nCellEntryTallies[k];
  return n > 0;
}

Status WriteFinalTallies() {
  const TALLYTABLES& tt = GetTallyTables();
  const RESULTTOTALS& r = run::resultTotals;
  if (r.target == nullptr) return CloseTallyFiles();
  const TALLYFILECONTEXT ctx = MakeTallyFileContext(r.target, 1);
  for (int32_t i = 0; i < tt.nPulseHeight_tot; ++i) WritePulseHeightTallies(ctx, i, false, nullptr, r.invHistories);
  for (int k = 0; k < kTallyClassCount; ++k) {
    for (int32_t i = 0; i < tt.nPlaneTalliesTot[k]; ++i) WritePlaneTallies(ctx, i, k, false, nullptr, r.invHistories);
    for (int32_t i = 0; i < tt.nCellEntryTallies[k]; ++i) {
      WriteCellEntryTallies(ctx, i, k, false, nullptr, r.invHistories);
    }
  }
  return CloseTallyFiles();
}

// The name of the output file's copy in the result folder.
std::string OutputCopyName() { return FileNameOf(input::outputFileName); }

std::string LogCopyName() { return FileNameOf(input::logFileName); }

std::string ResultFileName(const char* suffix) {
  std::string name;
  SplitPath(input::outputFileName, nullptr, &name, nullptr);
  return name + suffix;
}

// Tracks asked for by the input (the run settles their number only when it
// divides the work, after the folder is prepared).
bool TracksWanted() { return directives::transportOptions.nTracks > 0; }

std::string ResultFilePath(const char* suffix) { return input::filesFolder + "/" + ResultFileName(suffix); }

// A name of the result folder and what the file of that name is.
struct RESULTNAME {
  std::string name;
  std::string what;              // "a tally file", "the copy of the log file", ...
  const char* copyOf = nullptr;  // the copies: "output" or "log", the file the user named
};

// Every name this run may write in its result folder, the manifest aside:
// the tally files, the per-cell statistics, the tracks and the copies.
std::vector<RESULTNAME> RunResultNames() {
  std::vector<RESULTNAME> names;
  for (const std::string& path : TallyFileNames(MakeTallyFileContext(nullptr, 0)))
    names.push_back(RESULTNAME{FileNameOf(path), "a tally file"});
  if (core::hostConstants.outputCellInteractionStats != 0)
    names.push_back(RESULTNAME{ResultFileName("_cellInteractionStats.txt"), "the per-cell statistics"});
  if (TracksWanted()) names.push_back(RESULTNAME{ResultFileName("_tracks.txt"), "the tracks"});
  if (input::runOptions.writeLog != 0 && !input::logFileName.empty())
    names.push_back(RESULTNAME{LogCopyName(), "the copy of the log file", "log"});
  names.push_back(RESULTNAME{OutputCopyName(), "the copy of the output file", "output"});
  return names;
}

std::vector<std::string> RunResultFileNames() {
  std::vector<std::string> names;
  for (const RESULTNAME& n : RunResultNames()) names.push_back(n.name);
  return names;
}

// The copies of the output and log files take the names the user gave those
// files, which may be the name of another file of the folder: a copy, written
// last, would replace a tally file, the manifest or the lock (or be replaced,
// or stand as another file's temporary). "" when no copy takes another's
// name or its temporary's; else which name and whose. Names are compared as
// the file system compares them: exactly.
std::string CopyNameTaken(const std::string& manifest) {
  std::vector<RESULTNAME> names = RunResultNames();
  if (gpuBuild && input::runOptions.stats_CUDA > 1) {
    const DEVICESELECTION& sel = setup::deviceSelection;
    for (int32_t d = 0; d < sel.nUsed; ++d) {
      if (sel.emulated[sel.used[d]]) continue;
      const std::string k = std::to_string(sel.used[d] + 1);
      names.push_back(RESULTNAME{"d" + k + ".txt", "the statistics file of device No. " + k});
    }
  }
  names.push_back(RESULTNAME{manifest, "the manifest"});
  names.push_back(RESULTNAME{kResultFolderLockName, "the folder's lock"});
  for (size_t c = 0; c < names.size(); ++c) {
    if (names[c].copyOf == nullptr) continue;
    for (size_t o = 0; o < names.size(); ++o) {
      if (o == c) continue;
      const bool same = names[c].name == names[o].name;
      if (!same && names[c].name != PartialName(names[o].name)) continue;
      return names[c].what + " would take the name of " + (same ? "" : "the temporary of ") + names[o].what + ", \"" +
             names[c].name + "\": give the " + names[c].copyOf + " file another name";
    }
  }
  return "";
}

// The files an earlier run listed in its manifest, and their temporaries:
// what this run does not write again is gone, the rest is written afresh.
void RemoveEarlierRunFiles(const std::vector<std::string>& earlier) {
  for (const std::string& name : earlier) {
    RemoveFile(JoinPath(input::filesFolder, name));
    RemoveFile(JoinPath(input::filesFolder, PartialName(name)));
  }
}

// Frees every name this run writes, and the temporary names beside them:
// "" when all are free, else which is taken and why (a folder of a tally
// file's name would fail the run at its end).
std::string FreeRunResultNames(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    for (const std::string& path :
         {JoinPath(input::filesFolder, name), JoinPath(input::filesFolder, PartialName(name))}) {
      const std::string reason = RemoveFileOrReason(path);
      if (!reason.empty()) return "\"" + path + "\": " + reason;
    }
  }
  return "";
}

uint64_t RunHistories() {
  const double inv = run::resultTotals.invHistories;
  return inv > 0.0 ? static_cast<uint64_t>(std::llround(1.0 / inv)) : 0;
}

// The log file, when the run wrote one, is copied into the folder.
bool LogCopied() { return input::runOptions.writeLog != 0 && FileExists(input::logFileName); }

// PrepareResultFolder kept a folder for the run and began its manifest: the
// run's end writes into it every file the manifest names, the copy of the
// output file last, whatever else the run has to put there.
bool ResultFolderKept() { return !ResultManifestPath().empty(); }

// The files written only at the run's end, which no earlier file of their
// name awaits (they were removed before the first history): each is marked
// in the manifest with the run's histories once its temporary is whole, and
// is in place once it is there without its temporary.
void ExpectEndFiles(bool perCell) {
  const uint64_t histories = RunHistories();
  if (perCell) ExpectResultFile(ResultFilePath("_cellInteractionStats.txt"), histories);
  if (core::trackOptions.NTRACKS > 0) ExpectResultFile(ResultFilePath("_tracks.txt"), histories);
  if (LogCopied()) ExpectResultFile(JoinPath(input::filesFolder, LogCopyName()), histories);
  ExpectResultFile(JoinPath(input::filesFolder, OutputCopyName()), histories);
}

// The CPU records whose tracks are written: all but the workers left running,
// whose threads may still record theirs.
std::vector<CTask*> WorkersWithTracks() {
  std::vector<CTask*> workers;
  for (int32_t r = run::firstCpuTask; r < core::nThreads; ++r) {
    if (!WorkerLeftRunning(r)) workers.push_back(&core::tasks[r]);
  }
  return workers;
}

// The result files of the run's end: the per-cell statistics, the tally files
// (put in place together when all are whole) and the tracks. True when every
// one was written; *tallyFilesFailed tells whether the tally files were not.
bool WriteFinalResults(bool perCell, const STATSREPORTCONTEXT& report, bool* tallyFilesFailed) {
  const RESULTTOTALS& r = run::resultTotals;
  MakeFolder(input::filesFolder);
  ExpectEndFiles(perCell);
  std::string reason;
  bool written = WriteResultManifest(&reason);
  if (!written) ReportManifestFailure(reason);
  if (perCell) {
    const std::string path = ResultFilePath("_cellInteractionStats.txt");
    if (WriteCellInteractionStats(path.c_str(), r.stats, r.cellStats.data(), r.invHistories, report) != 0)
      written = false;
  }
  *tallyFilesFailed = WriteFinalTallies() != kOk;
  if (*tallyFilesFailed) written = false;
  if (core::trackOptions.NTRACKS > 0) {
    const std::string path = ResultFilePath("_tracks.txt");
    const std::vector<CTask*> workers = WorkersWithTracks();
    if (WriteTracksFile(path.c_str(), workers.data(), static_cast<int32_t>(workers.size()),
                        core::trackOptions.NTRACKS) != 0)
      written = false;
  }
  return written;
}

// The copies of the log and the output file, the output file last: its copy
// in the folder tells that every other file there is of the run's end. The
// output file is copied from the run's open stream: what this run wrote,
// also when its name was removed or taken by another file meanwhile.
Status CopyRunFiles() {
  const bool log = LogCopied();
  if (log && CopyIntoResultFolder(input::logFileName, input::filesFolder, "Log") != kOk) return kInputError;
  return CopyStreamIntoResultFolder(input::outputFile, input::outputFileName, input::filesFolder, "Output");
}

// The interim tally files by the histories they hold, in the order they were
// first written: "PTALLY1_E.txt, PTALLY1_E_X.txt (5394 histories); ...".
std::string InterimFileList() {
  const std::vector<TALLYFILEHISTORIES>& files = InterimTallyFiles();
  std::string list;
  std::vector<uint8_t> listed(files.size(), 0);
  for (size_t i = 0; i < files.size(); ++i) {
    if (listed[i] != 0) continue;
    std::string names;
    for (size_t j = i; j < files.size(); ++j) {
      if (listed[j] != 0 || files[j].histories != files[i].histories) continue;
      listed[j] = 1;
      names += (names.empty() ? "" : ", ") + FileNameOf(files[j].name);
    }
    list += (list.empty() ? "" : "; ") + names + " (" + std::to_string(files[i].histories) + " histories)";
  }
  return list;
}

// A fault seen at the run's end: on the console and in the output file.
void PrintRunFault(const char* text) { PrintMessage(text); }

// Reports an energy balance that is not finite or far from 100 % (after the
// results are written); false when it is sound or there was no source energy.
bool ReportEnergyBalanceFault(const INTERACTIONSTATS& stats, double restEnergy, bool positronSource) {
  using namespace statslot;
  if (!(stats.slot[eSourceElectrons].e + stats.slot[eSourcePhotons].e > 0.0) && stats.slot[eAbsorbed].e == 0.0)
    return false;
  const double percent = EnergyBalancePercent(stats, restEnergy, positronSource);
  if (EnergyBalanceSound(percent)) return false;
  char text[300];
  snprintf(text, sizeof text,
           "Error: The energy balance is %g %% (absorbed and escaping energy over the source energy): the element data "
           "or the program may be at fault; please report it.",
           percent);
  PrintRunFault(text);
  return true;
}

// Whether no history deposits a negative energy anywhere, so that a negative
// absorbed energy can only be rounding. Not with interaction forcing: a
// forced copy's energy was never deposited, yet it leaves the cell with the
// copy, so that the absorbed energy is a sum of both signs that is right only
// on average (20 electrons of 1 MeV on 0.001 cm of aluminium, forced: -6 %).
// Nor when the Compton electron keeps the binding energy
// (INCOH_SUBTRACT_BINDING_E 0): the vacancy's cascade then gives off energy
// that no one paid for (1 MeV photons on 30 nm of lead: -1.5e-9).
bool DepositsNeverNegative(const Constants& k) {
  return k.interactionForcing == 0 && k.incoh_SubtractBindingEnergy != 0;
}

// The cell or union of a per-cell record, as the message names it.
std::string CellPlace(int32_t c) {
  const Constants& k = core::hostConstants;
  const int32_t u = k.cell[c].unionIndex;
  return u >= 0 ? "union " + std::to_string(u + 1) : "cell " + std::to_string(k.cell[c].number);
}

// Reports the absorbed energy of `place` when it lies below 0 beyond
// rounding; false when it does not.
bool ReportNegativeAbsorbedEnergy(const std::string& place, double absorbed, double source) {
  if (AbsorbedEnergySound(absorbed, source)) return false;
  char text[300];
  snprintf(text, sizeof text,
           "Error: The absorbed energy of %s is %g %% of the source energy: the element data or the program may be at "
           "fault; please report it.",
           place.c_str(), 100.0 * absorbed / source);
  PrintRunFault(text);
  return true;
}

// Reports the absorbed energy of the run, or else of the first cell (a union
// for all its members), when it lies below 0 beyond rounding (after the
// results are written); false when none does or no bound applies.
bool ReportNegativeAbsorbedEnergies(const RESULTTOTALS& r, const Constants& k, bool cellActivity) {
  const double source = SourceEnergy(r.stats, k.restEn, k.part == kPositron);
  if (!DepositsNeverNegative(k) || !(source > 0.0)) return false;
  if (ReportNegativeAbsorbedEnergy("the run", r.stats.slot[statslot::eAbsorbed].e, source)) return true;
  for (int32_t c = 0; cellActivity && c < k.nCells; ++c) {
    const double absorbed = r.cellStats[static_cast<size_t>(c)].slot[statslot::eAbsorbed].e;
    if (StandsForItself(c) && ReportNegativeAbsorbedEnergy(CellPlace(c), absorbed, source)) return true;
  }
  return false;
}

}  // namespace

void WriteCellActivity(FILE* out) {
  const Constants& k = core::hostConstants;
  const RESULTTOTALS& r = run::resultTotals;
  const bool weighted = k.interactionForcing != 0;
  const double f = k.energyFactor;
  static const int kPhotonSlots[9] = {47, 88, 132, 48, 89, 133, 152, 153, 154};
  static const int kElectronSlots[9] = {49, 90, 134, 50, 91, 135, 158, 159, 160};
  fprintf(out, "%sPhoton activity in each cell\n\n", gpuBuild ? "\n\n" : "\n\n\n");
  fprintf(out, "%5s %15s      %16s   %16s      %16s   %16s      %16s   %16s\n", " ", "Cell ID", "entry",
          "average energy ", "escape", "average energy ", "collisions", "avg. energy loss");
  int row = 0;
  for (int32_t c = 0; c < k.nCells; ++c) {
    if (!StandsForItself(c)) continue;
    WriteCellLabel(out, ++row, c);
    WriteActivityRow(out, r.cellStats[static_cast<size_t>(c)], kPhotonSlots, weighted, f);
    fprintf(out, "\n");
  }
  fprintf(out, "\n\nElectron activity in each cell\n\n");
  fprintf(out, "%5s %15s      %16s   %16s      %16s   %16s      %16s   %16s     %16s   %18s\n", " ", "Cell ID", "entry",
          "average energy ", "escape", "average energy ", "collisions", "avg. energy loss", "absorbed energy",
          "absorbed dose (Gy)");
  row = 0;
  for (int32_t c = 0; c < k.nCells; ++c) {
    if (!StandsForItself(c)) continue;
    const INTERACTIONSTATS& s = r.cellStats[static_cast<size_t>(c)];
    WriteCellLabel(out, ++row, c);
    WriteActivityRow(out, s, kElectronSlots, weighted, f);
    const double absorbed = s.slot[statslot::eAbsorbed].e;
    fprintf(out, "      %-16.9e", absorbed * f);
    // A union's row holds the sums of all its members and its whole volume.
    const double volume = CellOrUnionVolume(c);
    const double density = k.cell[c].density;
    if (volume > 0.0 && density > 0.0) {
      fprintf(out, "   %-18.9e\n", AbsorbedDose(absorbed, density, volume));
    } else {
      fprintf(out, "   %-18s\n", "       --");
    }
  }
}

Status CopyIntoResultFolder(const std::string& name, const std::string& folder, const char* kind) {
  FILE* in = fopen(name.c_str(), "rb");
  if (in == nullptr || !IsRegularStream(in)) {
    if (in != nullptr) fclose(in);
    printf("%s file \"%s\" could not be opened for reading and will not be copied to folder \"%s\"\n", kind,
           name.c_str(), folder.c_str());
    return kInputError;
  }
  const Status copied = CopyStreamIntoResultFolder(in, name, folder, kind);
  fclose(in);
  return copied;
}

Status CopyStreamIntoResultFolder(FILE* in, const std::string& name, const std::string& folder, const char* kind) {
  if (in == nullptr || fseek(in, 0, SEEK_SET) != 0) {
    printf("%s file \"%s\" could not be opened for reading and will not be copied to folder \"%s\"\n", kind,
           name.c_str(), folder.c_str());
    return kInputError;
  }
  // Copied block by block: the memory used stays one block, whatever the size.
  static char block[65536];
  size_t n = fread(block, 1, sizeof(block), in);
  if (n == 0) return kOk;  // an empty file is not copied
  const std::string copy = folder + "/" + FileNameOf(name);
  FILE* out = OpenPartialFile(copy, "wb");
  if (out == nullptr) {
    printf("File \"%s\" could not be opened for writing.\n", copy.c_str());
    return kInputError;
  }
  bool written = true;
  for (; n > 0 && written; n = fread(block, 1, sizeof(block), in)) written = fwrite(block, 1, n, out) == n;
  const bool read = ferror(in) == 0;
  // No copy rather than half of one: the temporary is removed.
  std::string reason;
  const bool closed = ClosePartialFile(out, copy, &reason);
  if (closed && !written) reason = "a write failed";
  if (closed && written && !read) reason = "the output file could not be read back";
  if (!closed || !written || !read || !PlaceResultFile(copy, &reason)) {
    RemovePartialFile(copy);
    printf("Error: File \"%s\" could not be written: %s.\n", copy.c_str(), reason.c_str());
    return kInputError;
  }
  return kOk;
}

Status PrepareResultFolder() {
  const bool perCell = core::hostConstants.outputCellInteractionStats != 0;
  const bool tracks = TracksWanted();
  const bool deviceStats = gpuBuild && input::runOptions.stats_CUDA > 1;
  ForgetInterimTallyFiles();
  EndResultManifest();
  manifestFailureReported = false;
  if (!AnyTallies() && !perCell && !tracks && input::runOptions.writeLog == 0 && !deviceStats) return kOk;
  // A copy that would replace another result is refused before the folder
  // is touched.
  const std::string manifest = ResultManifestName(input::outputFileName);
  std::string reason = CopyNameTaken(manifest);
  if (reason.empty()) reason = PrepareWritableFolder(input::filesFolder);
  if (reason.empty()) {
    bool busy = false;
    int lockError = 0;
    if (!LockResultFolder(input::filesFolder, &busy, &lockError)) {
      if (busy) {
        PrintResultsBusy();
        return kInputError;
      }
      // Unlocked, the folder would take a second run's files without a word
      // (the output file's lock refuses a file system without locks alike).
      reason = "\"" + JoinPath(input::filesFolder, kResultFolderLockName) + "\": " + SystemErrorText(lockError);
    }
  }
  if (reason.empty()) {
    KeepResultFolderLock();
    // The files of the earlier run out, then every name this run writes
    // freed, so that no file of it is left to fail at the run's end.
    RemoveEarlierRunFiles(ReadResultManifest(input::filesFolder, manifest));
    std::vector<std::string> names = RunResultFileNames();
    names.push_back(manifest);
    reason = FreeRunResultNames(names);
    names.pop_back();
    if (reason.empty() && !BeginResultManifest(input::filesFolder, manifest, names, &reason)) {
      printf("Error: File \"%s\" could not be written: %s.\n", ResultManifestPath().c_str(), reason.c_str());
      return kInputError;
    }
  }
  if (!reason.empty()) {
    printf("Error: The result folder \"%s\" cannot be written: %s.\n", input::filesFolder.c_str(), reason.c_str());
    return kInputError;
  }
  return kOk;
}

void ReportIncompleteResultFolder(bool tallyFilesFailed) {
  std::string text =
      "Error: The result folder \"" + input::filesFolder + "\" is incomplete: it holds no copy of the output file";
  if (!tallyFilesFailed) {
    text += ".";
  } else if (InterimTallyFiles().empty() && !TallyFilesLackingAtEnd().empty()) {
    // The writing of the run's end replaced nothing older: the files it
    // wrote whole are there.
    std::string lacking;
    for (const std::string& path : TallyFilesLackingAtEnd())
      lacking += (lacking.empty() ? "" : ", ") + FileNameOf(path);
    text += ", and of the tally files of the run's end it lacks " + lacking + ".";
  } else if (InterimTallyFiles().empty()) {
    text += " and no tally file.";
  } else {
    text += ", and the tally files in it were written during the run, not at its end: " + InterimFileList() + ".";
  }
  PrintMessage(text);
}

void ReportWritingFailedDuringRun() {
  BlankProgressLine();
  ReportIncompleteResultFolder(true);
}

Status WriteRunSummary() {
  const Constants& k = core::hostConstants;
  RESULTTOTALS& r = run::resultTotals;
  BlankProgressLine();
  const bool cellActivity = k.outputCellInteractionStats != 0 && !r.cellStats.empty();
  // The per-cell file: a block for each cell outside unions and each union,
  // however few they are.
  const bool perCell = cellActivity && r.nStatsObjects > 0;
  std::vector<int32_t> ids, unions;
  const STATSREPORTCONTEXT report = MakeReportContext(ids, unions);

  // --- Result files of the run's end ---
  // Before the summary: an output file that cannot take it (a full disk) does
  // not keep them from the folder, where the interim tally files would
  // otherwise stand as the results.
  const bool folder = ResultFolderKept();
  bool tallyFilesFailed = false;
  const bool written = !folder || WriteFinalResults(perCell, report, &tallyFilesFailed);

  // --- Summary ---
  WriteSummaryLine();
  WriteStreamRecord();
  WriteInterruption();
  WriteEarlyEnd();
  WriteMissedSourceParticles();
  WriteNoMatterMet();
  WriteSilentTallies();
  WriteCrowdedRanges();
  WriteUnresolvedEntries();
  WriteCpuShare();
  WriteSourceExtent();
  WriteDeviceStatistics();
  if (cellActivity && input::outputFile != nullptr) WriteCellActivity(input::outputFile);
  if (input::outputFile != nullptr) {
    PrintInteractionStats(input::outputFile, r.stats, perCell ? r.cellStats.data() : nullptr, r.invHistories, -1, -1,
                          true, report);
  }
  if (!written) ReportIncompleteResultFolder(tallyFilesFailed);
  // Histories stopped with their scores so far kept leave energy unaccounted
  // for (their particles still banked): the balance does not close then, and
  // the absorbed energies are not checked either.
  const bool partial = r.inFlight.keptInPart > 0 || r.inFlight.devicesStoppedBusy;
  const bool unbalanced = !partial && ReportEnergyBalanceFault(r.stats, k.restEn, k.part == kPositron);
  const bool negative = !partial && ReportNegativeAbsorbedEnergies(r, k, cellActivity);
  // Finished histories left out with those in flight: the results are short
  // of histories the run ran, and the exit status says so.
  const bool finishedLeftOut = r.inFlight.leftOutFinished > 0;

  // --- Copies, the output file's last ---
  const bool log = CloseCheckedFile(input::logFile, input::logFileName);
  bool done = FileWrittenSoFar(input::outputFile, input::outputFileName) && log;
  if (folder && written && done) done = CopyRunFiles() == kOk;
  done = CloseCheckedFile(input::outputFile, input::outputFileName) && done;
  if (!folder) return done && !unbalanced && !negative && !finishedLeftOut ? kOk : kInputError;
  if (written && !done) ReportIncompleteResultFolder(false);
  // The marks of files never put in place (a copy that a full disk refused,
  // the copies not made after a failed file) are dropped with the rest.
  std::string reason;
  const bool settled = SettleResultManifest(&reason);
  if (!settled) ReportManifestFailure(reason);
  return written && done && settled && !unbalanced && !negative && !finishedLeftOut ? kOk : kInputError;
}
