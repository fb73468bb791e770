#include "driver/setup/tally_range_checks.h"

#include <cstdio>
#include <string>

#include "core/source.h"
#include "core/tally.h"
#include "driver/directives/cell_entry_directives.h"
#include "driver/directives/geometry_records.h"
#include "driver/directives/physics_directives.h"
#include "driver/directives/pulse_height_directives.h"
#include "driver/directives/run_directives.h"
#include "driver/directives/source_directives.h"
#include "driver/directives/tally_directives.h"
#include "driver/input/input_reader.h"
#include "driver/input/options.h"
#include "driver/results/tally_files.h"
#include "driver/setup/setup_reports.h"

namespace {

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// "E 0 - 700 MeV": a range's name and limits in the input's unit.
std::string RangeText(const char* name, double lower, double upper) {
  const std::string named = name[0] != '\0' ? std::string(name) + " " : "";
  return named + Number(lower) + " - " + Number(upper) + " " + EnergyUnitName();
}

std::string EnergyRangeText(int32_t range) {
  const TALLYRANGE& r = directives::rangeData[kQuantityE][range];
  return RangeText(r.name, r.lower, r.upper);
}

// --- A range far above every energy of the run ---

// The unit the input's energies are read in, as the warning names it.
std::string UnitReading() {
  const std::string unit = EnergyUnitName();
  if (directives::physicsModels.energyUnitGiven) return unit + " (E_UNIT " + unit + ")";
  return unit + " (E_UNIT is not given)";
}

void WarnFarAbove(const std::string& range, double upper, const std::string& tally, double highest) {
  if (!(upper > kWrongUnitRatio * highest)) return;
  char ratio[32];
  std::snprintf(ratio, sizeof ratio, "%.0f", upper / highest);
  PrintSetUpWarning("Warning: The range " + range + " of " + tally + " ends " + ratio + " times above " +
                    Number(highest) + " " + EnergyUnitName() +
                    ", the highest energy a particle of this run can have: is it in another unit? Every energy of the "
                    "input, ranges and source alike, is read in " +
                    UnitReading() + ".");
}

// --- A range below the source line ---

// The tally classes that count particles of the source's kind: the source
// kind's own and TALLY (all particles).
bool CountsSourceKind(int row) {
  if (row == kAllParticleTallies) return true;
  return (row == kPhotonTallies) == (directives::source.part == kSourcePhoton);
}

// reach: how the tally meets a particle ("cross its plane").
void WarnBelowLine(const std::string& range, double upper, const std::string& tally, const char* reach, double line) {
  if (!(upper < line)) return;
  PrintSetUpWarning("Warning: The range " + range + " of " + tally + " ends below the source line at " + Number(line) +
                    " " + EnergyUnitName() + ": the source " + SourceParticleName(directives::source.part) + " that " +
                    reach + " unscattered, at the source energy, are not counted.");
}

// Whether the tally's LIM E keeps out the line.
bool LimitKeepsOut(const PLANETALLY& t, double line) {
  return t.limOn[kQuantityE] != 0 && (line > t.limHigh[kQuantityE] || line < t.limLow[kQuantityE]);
}

// --- The tallies ---

void CheckPlaneTallies(double highest, double line) {
  for (int row = 0; row < kTallyClassCount; ++row) {
    for (int32_t i = 0; i < directives::nPlaneTalliesTot[row]; ++i) {
      const PLANETALLY& t = directives::tallyData[row][i];
      const std::string name = kPlanePrefix[row] + (t.number > 0 ? std::to_string(t.number) : std::string());
      const bool countsLine = line > 0.0 && CountsSourceKind(row) && t.orgEnabled[0] != 0 && !LimitKeepsOut(t, line);
      for (int j = 0; j < t.nRangesOf[kQuantityE]; ++j) {
        const int32_t r = t.rangeIndex[kQuantityE][j];
        const double upper = directives::rangeData[kQuantityE][r].upper;
        WarnFarAbove(EnergyRangeText(r), upper, name, highest);
        if (countsLine) WarnBelowLine(EnergyRangeText(r), upper, name, "cross its plane", line);
      }
    }
  }
}

void CheckCellEntryTallies(double highest, double line) {
  for (int row = 0; row < kTallyClassCount; ++row) {
    for (const CELLENTRYTALLY& t : directives::cellEntryTally[row]) {
      const std::string name = kCellEntryPrefix[row] + std::to_string(t.number);
      const bool countsLine = line > 0.0 && CountsSourceKind(row) && t.orgEnabled[0] != 0;
      for (int32_t j = 0; j < t.nEnergyRanges; ++j) {
        const int32_t r = t.energyRange[j];
        const double upper = directives::rangeData[kQuantityE][r].upper;
        WarnFarAbove(EnergyRangeText(r), upper, name, highest);
        if (countsLine) WarnBelowLine(EnergyRangeText(r), upper, name, "enter its cell", line);
      }
    }
  }
}

// A pulse-height range ends below the source energy whenever the detector is
// thin, by design: only the range far above is warned of.
void CheckPulseHeightTallies(double highest) {
  for (const PULSEHEIGHTTALLY& ph : directives::pulseHeightTally) {
    const std::string of =
        ph.cell < 0 ? std::string("the whole geometry")
                    : "cell " + std::to_string(directives::geometry.cell[static_cast<size_t>(ph.cell)].number);
    WarnFarAbove(RangeText("", ph.lower, ph.upper), ph.upper, "the pulse-height tally of " + of, highest);
  }
}

}  // namespace

double HighestParticleEnergy(double unitPerEv) {
  const double highest = directives::sourceSpectrum.highestSourceEnergy;
  if (directives::source.part != kSourcePositron) return highest;
  return highest + 2.0 * input::physicalConstants.restEn * unitPerEv;
}

void WarnImplausibleTallyRanges() {
  const double highest = HighestParticleEnergy(directives::physicsModels.energyFactor);
  if (!(highest > 0.0)) return;
  const double line = HighestSourceLine();
  CheckPlaneTallies(highest, line);
  CheckCellEntryTallies(highest, line);
  CheckPulseHeightTallies(highest);
}
