/*
 * Does the work that follows the element load. It converts each material's mass fractions to atom
 * fractions and sets its mean atom mass, which SetUpLayerCell then uses to turn the layer's CONC
 * into a concentration, a density and the cell 0 record. CheckSourceAgainstLayer finds where the
 * beam enters the layer, drops or aims the plane tallies, tests the source energy against the
 * cutoff and cuts the spectrum when needed, and then sets the positron flag. The entry point and
 * layer density in namespace setup are shared with later steps and cleared by ResetSetupReports.
 * The remaining functions print warnings and source reports.
 */
#include "driver/setup/setup_reports.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/source.h"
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
#include "driver/setup/material_table_builder.h"

namespace setup {
// Filled by FindLayerEntry; SetTallyEntryValues reads its entry point.
SOURCEENTRY sourceEntry;
// Set by SetUpLayerCell before ConvertMassThickness divides by it.
double layerDensity = 0.0;
}  // namespace setup

namespace {

// ---- Materials -------------------------------------------------------------------------

bool HoldsMassFractions(const MATERIAL& m) { return m.nElements > 0 && m.fraction[m.element[0]] < 0.0; }

// Mass fractions |f_i| become atom fractions (|f_i| / A_i) / sum_j (|f_j| / A_j).
void ToAtomFractions(const Elem* elems, MATERIAL* m) {
  // The fractions are indexed by global element index g, not by position i. Example: mass
  // fractions -0.5 and -0.5 with atom masses 1 and 3 give terms 0.5 and 0.1667, a sum of 0.6667
  // and atom fractions 0.75 and 0.25.
  double sum = 0.0;
  for (int i = 0; i < m->nElements; ++i) {
    const int g = m->element[i];
    sum += std::fabs(m->fraction[g]) / AtomMassGrams(elems[g].atomicMass);
  }
  for (int i = 0; i < m->nElements; ++i) {
    const int g = m->element[i];
    m->fraction[g] = std::fabs(m->fraction[g]) / AtomMassGrams(elems[g].atomicMass) / sum;
  }
}

// Sums atom fraction times atom mass in grams, giving grams per atom; it must follow
// ToAtomFractions, because mass fractions are stored negative.
double MeanMass(const Elem* elems, const MATERIAL& m) {
  double mean = 0.0;
  for (int i = 0; i < m.nElements; ++i)
    mean += m.fraction[m.element[i]] * AtomMassGrams(elems[m.element[i]].atomicMass);
  return mean;
}

// ---- Beam entry ------------------------------------------------------------------------

// The layer spans 0 <= d <= w, d the signed distance from its front plane.
int FindLayerEntry() {
  const VECTOR r = directives::source.sourceCenter;
  double d, dot;
  // With surface_C exactly 1, the plane is taken as z = surface_Z, and the beam's cosine against
  // the normal is just its z component.
  if (directives::layer.surface_C == 1.0) {
    d = r.z - directives::layer.surface_Z;
    dot = directives::source.beam_C;
  } else {
    // The general plane value is A x + B y + C z + D, a signed distance when (A, B, C) is a unit
    // vector.
    d = directives::layer.surface_A * r.x + directives::layer.surface_B * r.y + directives::layer.surface_C * r.z +
        directives::layer.surface_D;
    dot = directives::layer.surface_A * directives::source.beam_A +
          directives::layer.surface_B * directives::source.beam_B +
          directives::layer.surface_C * directives::source.beam_C;
  }
  // Stored even when the beam misses.
  setup::sourceEntry.incidentDotProduct = dot;
  // An origin inside the layer or on a face is its own entry point.
  if (d >= 0.0 && d <= directives::layer.w) {
    // On a face and pointing out of the layer: the beam never enters it.
    if ((d == 0.0 && dot < 0.0) || (d == directives::layer.w && dot > 0.0)) {
      printf("Error: The incident beam does not hit the layer.\n");
      return 1;
    }
    setup::sourceEntry.entry_X = r.x;
    setup::sourceEntry.entry_Y = r.y;
    setup::sourceEntry.entry_Z = r.z;
    return 0;
  }
  // From outside, the beam must head toward the layer: d < 0 needs dot > 0, and d > w needs dot <
  // 0. A parallel beam (dot 0) also fails.
  if (!(d * dot < 0.0)) {
    printf("Error: The incident beam does not hit the layer.\n");
    return 1;
  }
  // beyond is the signed distance past the nearer face. Example: d = -2 and dot = 0.5 give t = 4
  // cm; d = w + 3 and dot = -1 give t = 3 cm.
  const double beyond = d < 0.0 ? d : d - directives::layer.w;
  const double t = -beyond / dot;
  setup::sourceEntry.entry_X = r.x + t * directives::source.beam_A;
  setup::sourceEntry.entry_Y = r.y + t * directives::source.beam_B;
  setup::sourceEntry.entry_Z = r.z + t * directives::source.beam_C;
  return 0;
}

// Without coordinate tracking no position-dependent tally can be scored.
bool FixedBeam() {
  return directives::source.sourcePositionType == kPointSource &&
         directives::source.sourceDirectionType == kParallelBeam;
}

}  // namespace

// Only the counts and control lists are reset; the tally records themselves stay in place.
void DropPositionTallies() {
  for (int c = 0; c < kTallyClassCount; ++c) {
    directives::nPlaneTalliesTot[c] = 0;
    directives::nPlaneControlTallies[c] = 0;
  }
  directives::nPulseHeight_tot = 0;
  directives::nCellsPulseHeight = 0;
  directives::pulseHeightControlTallies.clear();
  directives::nControlTallies = 0;
}

// Each plane tally remembers normal . entry + offset for a fixed beam.
void SetTallyEntryValues() {
  // Needs the entry point that FindLayerEntry has just set.
  const VECTOR entry = Init(setup::sourceEntry.entry_X, setup::sourceEntry.entry_Y, setup::sourceEntry.entry_Z);
  for (int c = 0; c < kTallyClassCount; ++c) {
    for (int i = 0; i < directives::nPlaneTalliesTot[c]; ++i) {
      PLANETALLY& tally = directives::tallyData[c][i];
      tally.auxValue = Dot(tally.normal, entry) + tally.offset;
    }
  }
}

// E times e divided by c squared gives kilograms; the factor 1000 turns that into grams.
double AtomMassGrams(double restEnergyEv) {
  const PHYSICALCONSTANTS& k = input::physicalConstants;
  return restEnergyEv * k.elch / (k.c * k.c) * 1000.0;
}

void CompleteMaterialComposition(const Elem* elems) {
  for (int i = 0; i < directives::nMaterials; ++i) {
    MATERIAL& m = directives::materials[i];
    // Materials that IsLinkedMaterial picks keep whatever they hold; only the others get fractions
    // and a mass here.
    if (IsLinkedMaterial(m)) continue;
    if (HoldsMassFractions(m)) ToAtomFractions(elems, &m);
    m.meanAtomicMass = MeanMass(elems, m);
  }
}

void WarnImplausibleConcentration(const char* what, double concentration) {
  // Negative values (densities), zero and NaN pass silently; only 0 < c <
  // kLeastPlausibleConcentration warns.
  if (!(concentration > 0.0 && concentration < kLeastPlausibleConcentration)) return;
  char line[320];
  std::snprintf(line, sizeof line,
                "Warning: The atom concentration of %s is %g atoms/cm^3, far below that of a gas at normal pressure "
                "(about 2.7e19): did you mean -%g g/cm3?",
                what, concentration, concentration);
  PrintMessage(line);
}

void WarnImplausibleDensity(const char* what, double written, double density) {
  // NaN also fails the test, so only a real density above kDensestElement warns.
  if (!(density > kDensestElement)) return;
  char line[400];
  // A negative written value means CONC was a density, so the hint divides by 1000 for kg/m^3;
  // otherwise it divides the concentration by 1e6 for atoms per m^3.
  if (written < 0.0) {
    std::snprintf(line, sizeof line,
                  "Warning: The density of %s is %g g/cm^3, above that of osmium (%g g/cm^3), the densest element: a "
                  "density in kg/m^3? In g/cm^3 it is %g.",
                  what, density, kDensestElement, -density / 1000.0);
  } else {
    std::snprintf(line, sizeof line,
                  "Warning: The atom concentration of %s, %g atoms/cm^3, is a density of %g g/cm^3, above that of "
                  "osmium (%g g/cm^3), the densest element: atoms per m^3? Per cm^3 it is %g.",
                  what, written, density, kDensestElement, written / 1e6);
  }
  PrintMessage(line);
}

Status CheckAtomConcentrations(const char* what, const char* material, const MATERIAL& m, double concentration,
                               double density) {
  // Rejects NaN, infinity, zero and negatives; an overflowing density divided by the mean mass
  // ends here.
  if (!(std::isfinite(concentration) && concentration > 0.0)) {
    printf(
        "Error: The atom concentration of %s, %g g/cm^3 of %s, is %g atoms/cm^3: it must be a finite positive "
        "number.\n",
        what, density, material, concentration);
    return kInputError;
  }
  for (int i = 0; i < m.nElements; ++i) {
    const int g = m.element[i];
    // An element with a zero atom fraction fails here as well.
    const double partial = m.fraction[g] * concentration;
    if (!(std::isfinite(partial) && partial > 0.0)) {
      printf(
          "Error: The atom concentration of element Z = %d in %s, %g atoms/cm^3 of %s, is %g atoms/cm^3 (atom "
          "fraction %g): it must be a finite positive number.\n",
          directives::elementZ[g], what, concentration, material, partial, m.fraction[g]);
      return kInputError;
    }
  }
  return kOk;
}

namespace {

// A negative THICK is a mass thickness, g/cm^2: the layer's thickness in cm
// is its magnitude over the density. The output file gives the thickness.
Status ConvertMassThickness() {
  // Only a negative THICK is a mass; a positive w gives mass <= 0 and is left as a length.
  const double mass = -directives::layer.w;
  if (!(mass > 0.0)) return kOk;
  // Example: THICK -2.7 g/cm^2 at 2.7 g/cm^3 gives w = 1 cm; a zero density gives infinity and the
  // error.
  const double w = mass / setup::layerDensity;
  if (!(std::isfinite(w) && w > 0.0)) {
    printf(
        "Error: The mass thickness of the layer (THICK), %g g/cm^2 at the density %g g/cm^3, is %g cm: it must be a "
        "finite positive number.\n",
        mass, setup::layerDensity, w);
    return kInputError;
  }
  directives::layer.w = w;
  if (input::outputFile != nullptr) {
    std::fprintf(input::outputFile, "\nThickness = %15.7e cm (mass thickness %g g/cm^2 at the density %g g/cm^3)\n", w,
                 mass, setup::layerDensity);
  }
  return kOk;
}

}  // namespace

Status SetUpLayerCell(Elem* elems) {
  // The layer is always material 0, and its meanAtomicMass must already be set by
  // CompleteMaterialComposition.
  const MATERIAL& m = directives::materials[0];
  const double meanMass = m.meanAtomicMass;
  // Checked on the value as written, before a negative CONC is turned into a concentration.
  WarnImplausibleConcentration("the layer (CONC)", directives::layer.concentration);
  const double written = directives::layer.concentration;
  // Example: CONC -2.7 with a mean mass of 4.48e-23 g gives 2.7 / 4.48e-23 = 6.03e22 atoms/cm^3.
  if (directives::layer.concentration < 0.0) {
    setup::layerDensity = -directives::layer.concentration;
    directives::layer.concentration = setup::layerDensity / meanMass;
  } else {
    setup::layerDensity = directives::layer.concentration * meanMass;
  }
  if (Status s = CheckAtomConcentrations("the layer (CONC)", "the material of MAT", m, directives::layer.concentration,
                                         setup::layerDensity))
    return s;
  // written tells the warning whether the input gave a density or a concentration.
  WarnImplausibleDensity("the layer (CONC)", written, setup::layerDensity);
  // Runs after the check, so every partial concentration is finite and positive.
  for (int i = 0; i < m.nElements; ++i)
    elems[m.element[i]].partialConc = m.fraction[m.element[i]] * directives::layer.concentration;
  if (Status s = ConvertMassThickness()) return s;

  // The layer is record 0 of the cell table, its one cell.
  CELL& cell = directives::geometry.cell[0];
  // Resetting the whole record leaves no field of an earlier problem in cell 0.
  cell = CELL{};
  cell.number = 0;
  cell.material = 0;
  cell.concentration = directives::layer.concentration;
  cell.density = setup::layerDensity;
  // The single cell takes the global cutoffs.
  cell.CUT_E = directives::transportOptions.cutE;
  cell.CUT_P = directives::transportOptions.cutP;
  cell.pulseHeightSlot = -1;
  cell.unionIndex = -1;
  cell.FORCE = -1;
  // BuildMaterialTables and RaiseCutoffsToLossFloors read this count as the number of cells.
  directives::geometry.nCells = 1;

  if (input::outputFile != nullptr) {
    std::fprintf(input::outputFile, "\nAtomic concentration = %15.7e 1/cm^3\n", directives::layer.concentration);
    std::fprintf(input::outputFile, "Density = %15.7e g/cm^3\n\n", setup::layerDensity);
  }
  return kOk;
}

namespace {

// A spectrum whose weight lies in at most this many parts, each at most
// kLineShare of its upper energy wide, is reported as lines.
constexpr int kMostReportedLines = 6;
// A run of bins counts as a line when its width is at most 1 % of its upper energy.
constexpr double kLineShare = 0.01;

// The runs of consecutive bins of positive weight: the lower and upper
// energy of each, at most `most` of them; the number of runs found.
int WeightedParts(const SPECTRUM& s, int most, double* lower, double* upper) {
  // Bin i spans energy[i-1] to energy[i] and has weight[i]; weight[0] is never read. Runs beyond
  // `most` are still counted, so the caller can tell there were too many. Example: weights
  // 0,0,1,1,0,2 give the runs energy[1]..energy[3] and energy[4]..energy[5], and a return of 2.
  int parts = 0;
  for (int i = 1; i < s.nEnerg; ++i) {
    if (!(s.weight[i] > 0.0)) continue;
    const bool continues = i > 1 && s.weight[i - 1] > 0.0;
    if (!continues) {
      if (parts < most) lower[parts] = s.energy[i - 1];
      ++parts;
    }
    // The upper end keeps moving up while the run continues; parts <= most keeps the writes inside
    // the arrays.
    if (parts <= most) upper[parts - 1] = s.energy[i];
  }
  return parts;
}

}  // namespace

const char* SourceParticleName(int part) {
  switch (part) {
    case kSourcePhoton:
      return "photons";
    case kSourcePositron:
      return "positrons";
    default:
      return "electrons";
  }
}

double HighestSourceLine() {
  const SPECTRUM& s = directives::sourceSpectrum;
  if (s.nEnerg == 1) return s.energy[0];
  // top is the highest weighted bin, and bottom walks down its run. Example: a single top bin from
  // 1.332 to 1.3325 is 0.0005 wide, which is within 0.013325, so the result is 1.3325.
  int top = s.nEnerg - 1;
  while (top > 1 && !(s.weight[top] > 0.0)) --top;
  int bottom = top;
  while (bottom > 1 && s.weight[bottom - 1] > 0.0) --bottom;
  const double width = s.energy[top] - s.energy[bottom - 1];
  return width <= kLineShare * s.energy[top] ? s.energy[top] : 0.0;
}

void ReportSourceEnergies() {
  const SPECTRUM& s = directives::sourceSpectrum;
  const char* unit = EnergyUnitName();
  const char* particles = SourceParticleName(directives::source.part);
  if (s.nEnerg == 1) {
    printf("Source: %s of %.10g %s.\n", particles, s.energy[0], unit);
    return;
  }
  double lower[kMostReportedLines], upper[kMostReportedLines];
  const int parts = WeightedParts(s, kMostReportedLines, lower, upper);
  // More runs than kMostReportedLines are reported as a range.
  bool lines = parts <= kMostReportedLines;
  double widest = 0.0;
  // Stops at the first run wider than its share; widest goes into the message.
  for (int i = 0; lines && i < parts; ++i) {
    const double width = upper[i] - lower[i];
    lines = width <= kLineShare * upper[i];
    widest = width > widest ? width : widest;
  }
  if (!lines) {
    printf("Source: %s of %.10g to %.10g %s (a spectrum).\n", particles, s.lowestSourceEnergy, s.highestSourceEnergy,
           unit);
    return;
  }
  std::string energies;
  char number[32];
  for (int i = 0; i < parts; ++i) {
    std::snprintf(number, sizeof number, "%.10g", upper[i]);
    // No separator before the first energy, " and " before the last, ", " between the others.
    energies += i == 0 ? "" : i + 1 == parts ? " and " : ", ";
    energies += number;
  }
  printf("Source: %s of %s %s (%s of a spectrum, bins at most %.3g %s wide).\n", particles, energies.c_str(), unit,
         parts == 1 ? "a line" : "lines", widest, unit);
}

// Strictly above: a source exactly at the cutoff still runs.
bool SourceBelowCutoff(double cutoff) { return cutoff > directives::sourceSpectrum.highestSourceEnergy; }

void ReportSourceBelowCutoff(double cutoff, const char* where) {
  const char* unit = EnergyUnitName();
  // Both energies are multiplied by energyFactor before printing.
  const double f = directives::physicsModels.energyFactor;
  const bool photon = directives::source.part == kSourcePhoton;
  printf("Error: source energy is below cutoff energy%s (highest source energy %g %s, %s cutoff %g %s).\n", where,
         directives::sourceSpectrum.highestSourceEnergy * f, unit, photon ? "photon" : "electron", cutoff * f, unit);
}

Status CutSpectrumAtCutoff(double cutoff) {
  SPECTRUM& s = directives::sourceSpectrum;
  const int n = s.nEnerg;
  int i = 0;
  while (i < n && s.energy[i] < cutoff) ++i;
  std::vector<double> energy, weight;
  // i is the first point at or above the cutoff. When the cutoff falls between points, it becomes
  // a new lower edge, and the split bin keeps the share of its weight above the cutoff. Example: a
  // bin from 1.0 to 2.0 of weight 0.4, cut at 1.5, keeps 0.4 × 0.5 / 1.0 = 0.2.
  if (s.energy[i] == cutoff) {
    energy.assign(s.energy + i, s.energy + n);
    weight.assign(s.weight + i, s.weight + n);
  } else {
    energy.push_back(cutoff);
    weight.push_back(0.0);
    for (int j = i; j < n; ++j) {
      energy.push_back(s.energy[j]);
      weight.push_back(s.weight[j]);
    }
    weight[1] = s.weight[i] * (s.energy[i] - cutoff) / (s.energy[i] - s.energy[i - 1]);
  }
  // The first point is only a lower edge and carries no weight.
  weight[0] = 0.0;
  const int count = static_cast<int>(energy.size());
  // The arrays only shrink or keep their length (a split drops at least one
  // point below the cutoff), so they stay where they are.
  s.nEnerg = count;
  // The weights sit right after the energies in one block; the data were copied into the vectors
  // first, because the new weight slots overlap the old arrays.
  s.weight = s.energy + count;
  double sum = 0.0;
  for (int j = 0; j < count; ++j) {
    s.energy[j] = energy[j];
    s.weight[j] = weight[j];
    sum += weight[j];
    s.cumulativeWeight[j] = sum;
  }
  const double f = sum;
  // Rounded to the nearest whole number. Example: N = 1e6 with a kept weight of 0.25 gives 250000
  // histories.
  const int64_t histories = static_cast<int64_t>(static_cast<double>(input::runOptions.nParticles) * f + 0.5);
  if (histories < 1) {
    ReportSourceBelowCutoff(cutoff, "");
    return kInputError;
  }
  printf(
      "A part of the source energy spectrum is below the cutoff energy.\n\tThe number of source particles has been "
      "adjusted accordingly. The new number of particles is %lld.\n",
      static_cast<long long>(histories));
  input::runOptions.nParticles = histories;
  // Renormalized so the kept weights sum to 1; the last cumulative value is set to exactly 1.0
  // against rounding.
  for (int j = 0; j < count; ++j) {
    s.weight[j] /= f;
    s.cumulativeWeight[j] /= f;
  }
  s.cumulativeWeight[count - 1] = 1.0;
  s.lowestSourceEnergy = cutoff;
  return kOk;
}

void SettlePositronRows() {
  const PHYSICSMODELOPTIONS& p = directives::physicsModels;
  // Positrons get their own cross-section rows only when a positron-specific model is on and
  // positrons can occur: either the source emits them, or pair production can leave an electron
  // above the cutoff.
  const bool models = p.positronBremsCorrection != 0 || p.ionDWBA != 0 || p.useDPWelasticScatteringCrossSections != 0;
  const bool positrons = directives::source.part == kSourcePositron ||
                         directives::transportOptions.cutE + input::physicalConstants.pairThreshold <
                             directives::sourceSpectrum.highestSourceEnergy;
  setup::useDifferentCSforPositrons = models && positrons ? 1 : 0;
}

Status CheckSourceAgainstLayer() {
  const TRANSPORTOPTIONS& t = directives::transportOptions;
  // The entry point is needed when coordinates are tracked, or for a photon source.
  const bool traced = t.trackPos != 0 || directives::source.part == kSourcePhoton;
  if (traced && FindLayerEntry() != 0) return kInputError;
  if (t.trackPos == 0) {
    DropPositionTallies();
  } else if (traced && FixedBeam()) {
    SetTallyEntryValues();
  }
  // Photon sources are tested against the photon cutoff; electrons and positrons against the
  // electron cutoff.
  const double cutoff = directives::source.part == kSourcePhoton ? t.cutP : t.cutE;
  if (SourceBelowCutoff(cutoff)) {
    ReportSourceBelowCutoff(cutoff, "");
    return kInputError;
  }
  // A spectrum is cut only when it has more than one energy and the cutoff lies above its lowest
  // energy.
  if (directives::sourceSpectrum.nEnerg > 1 && cutoff > directives::sourceSpectrum.lowestSourceEnergy) {
    if (CutSpectrumAtCutoff(cutoff) != 0) return kInputError;
  }
  SettlePositronRows();
  return kOk;
}

void ResetSetupReports() {
  setup::sourceEntry = SOURCEENTRY{};
  setup::layerDensity = 0.0;
}
