#include "driver/setup/tally_range_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/physical_constants.h"
#include "core/source.h"
#include "core/tally.h"
#include "driver/directives/cell_entry_directives.h"
#include "driver/directives/geometry_records.h"
#include "driver/directives/material_directives.h"
#include "driver/directives/physics_directives.h"
#include "driver/directives/pulse_height_directives.h"
#include "driver/directives/run_directives.h"
#include "driver/directives/source_directives.h"
#include "driver/directives/tally_directives.h"
#include "driver/directives/transport_directives.h"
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

std::string EnergyText(double energy) { return Number(energy) + " " + EnergyUnitName(); }

// The source's particles, as the warnings name them: "photons".
std::string SourceParticles() { return SourceParticleName(directives::source.part); }

// --- A range in another unit ---

// The unit the input's energies are read in, as the warning names it.
std::string UnitReading() {
  const std::string unit = EnergyUnitName();
  if (directives::physicsModels.energyUnitGiven) return unit + " (E_UNIT " + unit + ")";
  return unit + " (E_UNIT is not given)";
}

std::string UnitQuestion() {
  return "is it in another unit? Every energy of the input, ranges and source alike, is read in " + UnitReading() + ".";
}

// The ratio of two energies as the warnings give it: "1057".
std::string Ratio(double larger, double smaller) {
  char ratio[32];
  std::snprintf(ratio, sizeof ratio, "%.0f", larger / smaller);
  return ratio;
}

void WarnFarAbove(const std::string& range, double upper, const std::string& tally, double highest) {
  if (!(upper > kWrongUnitRatio * highest)) return;
  PrintMessage("Warning: The range " + range + " of " + tally + " ends " + Ratio(upper, highest) + " times above " +
               EnergyText(highest) + ", the highest energy a particle of this run can have: " + UnitQuestion());
}

// --- A range below the source line ---

// "; a range that ends at 662 keV or above counts them." (bins hold their
// upper limit).
std::string WiderRange(double line) { return "; a range that ends at " + EnergyText(line) + " or above counts them."; }

// The tally classes that count particles of the source's kind: the source
// kind's own and TALLY (all particles).
bool CountsSourceKind(int row) {
  if (row == kAllParticleTallies) return true;
  return (row == kPhotonTallies) == (directives::source.part == kSourcePhoton);
}

// "Warning: The range R of T ends below the source line at L: " + middle +
// WiderRange(L).
void PrintBelowLine(const std::string& range, const std::string& tally, double line, const std::string& middle) {
  PrintMessage("Warning: The range " + range + " of " + tally + " ends below the source line at " + EnergyText(line) +
               ": " + middle + WiderRange(line));
}

// reach: how the unscattered source particles meet the tally ("cross its plane").
void WarnBelowLine(const std::string& range, double upper, const std::string& tally, const char* reach, double line) {
  if (!(upper < line)) return;
  PrintBelowLine(
      range, tally, line,
      "the source " + SourceParticles() + " that " + reach + " unscattered, at the source energy, are not counted");
}

// A plane that no source particle crosses unscattered (a backscatter plane):
// the range still cuts off the scattered particles above its end.
void WarnBelowLineScattered(const std::string& range, double upper, const std::string& tally, double line) {
  if (!(upper < line)) return;
  PrintBelowLine(range, tally, line,
                 "no source " + SourceParticles() +
                     " cross its plane unscattered, yet those that cross it with more than " + EnergyText(upper) +
                     " are not counted");
}

// Whether the tally's LIM E keeps out the line.
bool LimitKeepsOut(const PLANETALLY& t, double line) {
  return t.limOn[kQuantityE] != 0 && (line > t.limHigh[kQuantityE] || line < t.limLow[kQuantityE]);
}

// --- Whether the unscattered source particles cross a plane ---

// A start nearer a tally plane than this (cm) is on it: no crossing.
constexpr double kOnPlaneCm = 1e-9;

// The span of the values n . r + offset of a plane tally (its distance from
// its base plane, along its normal n) over the unscattered paths of the
// source particles: at their start (lower .. upper, cm), and the span of n . u
// over their directions u.
struct PATHSPAN {
  double lower, upper;     // at the start
  double cosLow, cosHigh;  // n . u
};

// A point or a disc source (no Gaussian fall-off) and its directions;
// false when the start is not bounded (a Gaussian, a volume).
bool SourceSpan(const PLANETALLY& t, PATHSPAN* span) {
  const SOURCEDESCRIPTION& s = directives::source;
  const double centre = Dot(t.normal, s.sourceCenter) + t.offset;
  if (s.sourcePositionType == kPointSource) {
    span->lower = span->upper = centre;
  } else if (s.sourcePositionType == kPlaneSource && !(s.sourceRMSwidth > 0.0)) {
    // A disc of radius R about its normal m: n . r varies by R |n x m| about the centre.
    const double cosine = Dot(t.normal, s.sourceNormal);
    const double half = s.sourceConstantDensityRadius * std::sqrt(std::fmax(0.0, 1.0 - cosine * cosine));
    span->lower = centre - half;
    span->upper = centre + half;
  } else {
    return false;
  }
  const double axis = Dot(t.normal, Init(s.beam_A, s.beam_B, s.beam_C));
  if (s.sourceDirectionType == kIsotropic) {
    span->cosLow = -1.0;
    span->cosHigh = 1.0;
  } else if (s.sourceDirectionType == kConeBeam) {
    // Directions within the half-angle a of the axis: n . u spans the angles
    // from that of n and the axis less a to it plus a.
    const double between = std::acos(std::clamp(axis, -1.0, 1.0));
    const double a = std::acos(std::clamp(s.sourceConeCos, -1.0, 1.0));
    span->cosHigh = std::cos(std::fmax(between - a, 0.0));
    span->cosLow = std::cos(std::fmin(between + a, kPi));
  } else {
    span->cosLow = span->cosHigh = axis;
  }
  return true;
}

// Whether a path from a start in [lower, upper] along a direction whose
// n . u lies in [cosLow, cosHigh] reaches a plane of the tally (0 .. extent)
// beyond its start.
bool SpanReachesPlanes(const PATHSPAN& p, double extent) {
  return (p.cosHigh > 0.0 && p.lower < extent - kOnPlaneCm) || (p.cosLow < 0.0 && p.upper > kOnPlaneCm);
}

// The pencil beam of the simple geometry starts where it enters the layer
// (at its origin when that lies inside), and its unscattered particles fly
// on from there, out of the layer too (particles that leave it are counted
// on every plane their path meets).
bool BeamFromLayerReachesPlanes(const PLANETALLY& t) {
  const SOURCEDESCRIPTION& s = directives::source;
  const LAYERGEOMETRY& l = directives::layer;
  const VECTOR u = Init(s.beam_A, s.beam_B, s.beam_C);
  const VECTOR front = Init(l.surface_A, l.surface_B, l.surface_C);  // unit normal, into the layer
  const double depth = Dot(front, s.sourceCenter) + l.surface_D;     // 0 on the front face, w on the back
  const double inward = Dot(front, u);
  // Along the beam to the face it enters by, when the origin lies outside
  // (the back face is unknown for a mass thickness not yet divided by its
  // density: THICK < 0).
  double enter = 0.0;
  if (depth < 0.0 && inward > 0.0) {
    enter = -depth / inward;
  } else if (l.w > 0.0 && depth > l.w && inward < 0.0) {
    enter = (l.w - depth) / inward;
  }
  PATHSPAN span{};
  span.lower = span.upper = Dot(t.normal, s.sourceCenter) + t.offset + enter * Dot(t.normal, u);
  span.cosLow = span.cosHigh = Dot(t.normal, u);
  return SpanReachesPlanes(span, t.extent);
}

// Whether unscattered source particles can cross a plane of tally t: a
// plane lies ahead of their start along their directions. Sources whose
// start this cannot bound (a Gaussian disc, a volume) count as crossing.
bool UnscatteredSourceCrosses(const PLANETALLY& t) {
  if (directives::complexGeometry <= 0) return BeamFromLayerReachesPlanes(t);
  PATHSPAN span{};
  if (!SourceSpan(t, &span)) return true;
  return SpanReachesPlanes(span, t.extent);
}

// --- The tallies ---

void CheckPlaneTallies(double highest, double line) {
  for (int row = 0; row < kTallyClassCount; ++row) {
    for (int32_t i = 0; i < directives::nPlaneTalliesTot[row]; ++i) {
      const PLANETALLY& t = directives::tallyData[row][i];
      const std::string name = kPlanePrefix[row] + (t.number > 0 ? std::to_string(t.number) : std::string());
      const bool countsLine = line > 0.0 && CountsSourceKind(row) && t.orgEnabled[0] != 0 && !LimitKeepsOut(t, line);
      const bool crossed = countsLine && UnscatteredSourceCrosses(t);
      for (int j = 0; j < t.nRangesOf[kQuantityE]; ++j) {
        const int32_t r = t.rangeIndex[kQuantityE][j];
        const double upper = directives::rangeData[kQuantityE][r].upper;
        WarnFarAbove(EnergyRangeText(r), upper, name, highest);
        if (crossed) {
          WarnBelowLine(EnergyRangeText(r), upper, name, "cross its plane", line);
        } else if (countsLine) {
          WarnBelowLineScattered(EnergyRangeText(r), upper, name, line);
        }
      }
    }
  }
}

// Whether cell-entry tally `index` of class `row` counts crossings of cell c.
bool TallyCoversCell(int row, int32_t index, int32_t c) {
  const ENTRYROW& entry = directives::geometry.cellArrays[static_cast<size_t>(c)].entry[row];
  for (const std::vector<uint16_t>& list : entry.lists) {
    if (std::find(list.begin(), list.end(), static_cast<uint16_t>(index)) != list.end()) return true;
  }
  return false;
}

// How the unscattered source particles meet cell-entry tally `index`, as
// the warning says it ("enter its cell"), or null when they do not: the
// particles of a volume source start inside their cell and never enter it.
const char* CellEntryReach(int row, int32_t index, const CELLENTRYTALLY& t) {
  const bool entries = t.entryType != kCountExits;
  const bool exits = t.entryType != kCountEntries;
  const int32_t sourceCell = directives::source.sourceCell;
  const bool inside = directives::source.sourcePositionType == kCellSource && sourceCell >= 0 &&
                      TallyCoversCell(row, index, sourceCell);
  if (inside) return exits ? "leave its cell" : nullptr;
  if (entries && exits) return "enter or leave its cell";
  return entries ? "enter its cell" : "leave its cell";
}

void CheckCellEntryTallies(double highest, double line) {
  for (int row = 0; row < kTallyClassCount; ++row) {
    const std::vector<CELLENTRYTALLY>& tallies = directives::cellEntryTally[row];
    for (int32_t i = 0; i < static_cast<int32_t>(tallies.size()); ++i) {
      const CELLENTRYTALLY& t = tallies[static_cast<size_t>(i)];
      const std::string name = kCellEntryPrefix[row] + std::to_string(t.number);
      const bool countsLine = line > 0.0 && CountsSourceKind(row) && t.orgEnabled[0] != 0;
      const char* reach = countsLine ? CellEntryReach(row, i, t) : nullptr;
      for (int32_t j = 0; j < t.nEnergyRanges; ++j) {
        const int32_t r = t.energyRange[j];
        const double upper = directives::rangeData[kQuantityE][r].upper;
        WarnFarAbove(EnergyRangeText(r), upper, name, highest);
        if (reach != nullptr) WarnBelowLine(EnergyRangeText(r), upper, name, reach, line);
      }
    }
  }
}

// A pulse-height range of a photon source far below its highest energy
// (0.7 typed for 700 keV): deposits of a size near the photons' energies
// (the full-energy peak, the Compton edge) are possible in a detector of
// any thickness. A charged source is left alone: a thin detector takes a
// small share of its particles' energy by design. Returns whether it warned.
bool WarnFarBelow(const std::string& range, double upper, const std::string& tally, double highest) {
  if (!(upper * kWrongUnitRatio < highest)) return false;
  PrintMessage("Warning: The range " + range + " of " + tally + " ends " + Ratio(highest, upper) + " times below " +
               EnergyText(highest) + ", the highest source energy: " + UnitQuestion());
  return true;
}

// A pulse-height range of a photon line that ends below it: the histories
// that absorb a whole source photon are lost.
void WarnPeakOutside(const std::string& range, double upper, const std::string& tally, double line) {
  if (!(line > 0.0 && upper < line)) return;
  PrintBelowLine(range, tally, line,
                 "the histories that absorb a whole source photon (the full-energy peak) are not counted");
}

void CheckPulseHeightTallies(double highest, double line) {
  const bool photons = directives::source.part == kSourcePhoton;
  const double source = directives::sourceSpectrum.highestSourceEnergy;
  for (const PULSEHEIGHTTALLY& ph : directives::pulseHeightTally) {
    const std::string of =
        ph.cell < 0 ? std::string("the whole geometry")
                    : "cell " + std::to_string(directives::geometry.cell[static_cast<size_t>(ph.cell)].number);
    const std::string tally = "the pulse-height tally of " + of;
    const std::string range = RangeText("", ph.lower, ph.upper);
    WarnFarAbove(range, ph.upper, tally, highest);
    if (!photons) continue;
    if (!WarnFarBelow(range, ph.upper, tally, source)) WarnPeakOutside(range, ph.upper, tally, line);
  }
}

// --- Electron tallies that no electron reaches ---

// "1000 keV", in the program's number format for messages.
std::string ExactEnergyText(double energy) {
  char text[48];
  std::snprintf(text, sizeof text, "%-.14g %s", energy, EnergyUnitName());
  return text;
}

// The lowest electron cutoff of the places where a photon can interact, in
// the input's unit (the layer's, or each cell's of matter: its own or the
// global one), and whether every such place has the global one. False when
// the geometry has no matter.
bool LowestMatterCutoff(double* lowest, bool* global) {
  const TRANSPORTOPTIONS& t = directives::transportOptions;
  // The global cutoff is in the input's unit when given, in eV otherwise.
  const double cutE = t.cutEGiven ? t.cutE : t.cutE * directives::physicsModels.energyFactor;
  *lowest = cutE;
  *global = true;
  if (directives::complexGeometry <= 0) return true;
  bool any = false;
  for (int32_t c = 0; c < directives::geometry.nCells; ++c) {
    const CELL& cell = directives::geometry.cell[static_cast<size_t>(c)];
    if (cell.material < 0) continue;
    const double cutoff = cell.CUT_E < 0.0 ? cutE : cell.CUT_E;  // -1 when not given
    if (cutoff != cutE) *global = false;
    if (!any || cutoff < *lowest) *lowest = cutoff;
    any = true;
  }
  return any;
}

// The names of the electron tallies: "ETALLY1 and ECELL_ENTRY2".
std::string ElectronTallyNames(int* count) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < directives::nPlaneTalliesTot[kElectronTallies]; ++i) {
    const int32_t number = directives::tallyData[kElectronTallies][i].number;
    names.push_back(kPlanePrefix[kElectronTallies] + (number > 0 ? std::to_string(number) : std::string()));
  }
  for (const CELLENTRYTALLY& t : directives::cellEntryTally[kElectronTallies])
    names.push_back(kCellEntryPrefix[kElectronTallies] + std::to_string(t.number));
  *count = static_cast<int>(names.size());
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return text;
}

}  // namespace

void WarnUnfollowedElectronTallies() {
  if (directives::source.part != kSourcePhoton) return;
  const double highest = directives::sourceSpectrum.highestSourceEnergy;
  double cutoff = 0.0;
  bool global = true;
  if (!(highest > 0.0) || !LowestMatterCutoff(&cutoff, &global) || !(cutoff >= highest)) return;
  int count = 0;
  const std::string names = ElectronTallyNames(&count);
  if (count == 0) return;
  const std::string which =
      global ? "the electron cutoff CUT_E, " + ExactEnergyText(cutoff) + ","
             : "the electron cutoff CUT_E of every cell of matter, " + ExactEnergyText(cutoff) + " or more,";
  PrintMessage("Warning: No electron or positron is followed in this photon run, so " + names +
               (count == 1 ? " counts" : " count") + " nothing: " + which + " is at or above " +
               ExactEnergyText(highest) +
               ", the highest source energy, and a photon sets no electron in motion with more than its own energy. "
               "A CUT_E below the energies to count follows them.");
}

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
  CheckPulseHeightTallies(highest, line);
}
