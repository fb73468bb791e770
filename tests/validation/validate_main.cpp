// The physics validation: the program's results beside published data, in
// one table on standard output and the same rows in validation.csv.
//   - uncollided narrow-beam photon transmission from runs of Trenqual against
//     exp(-mu/rho rho t) with NIST XCOM's mu/rho (coherent included);
//   - collision and radiative stopping powers and CSDA ranges from the
//     program's own sampled energy losses against ESTAR (the default physics,
//     and the free-atom losses of DENSITY_EFFECT 0 beside them), and the
//     radiative stopping powers against the library's own cross section
//     times mean energy transfer up to 100 MeV;
//   - elastic transport cross sections from the program's own sampled
//     deflections against ELSEPA (Dirac partial waves), and the share that
//     the collisions with the atomic electrons add to them;
//   - the energy balance and backscattering of 1 MeV electrons stopped in
//     aluminium, depth-dose curves of 10 and 20 MeV electrons in water (R50,
//     the practical range, the depth of the maximum; the curves as CSV files)
//     and the backscatter coefficients of thick targets of 12 elements from
//     0.1 to 20 MeV against Tabata's fit, from runs of Trenqual.
// Deviations are reported, not judged: the unit tests hold the program to them.
//
// Usage: tq_validate <output folder> [workers]
// Environment: TQ_VALIDATE_STAGES (a comma list of photons, stopping,
// radiative, elastic, inelastic, thicktarget, depthdose, backscatter;
// default all),
// TQ_VALIDATE_SCALE (the histories of the depth-dose and backscatter runs,
// times this; default 1).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/elem.h"
#include "core/elements.h"
#include "tests/support/reference_data.h"
#include "tests/support/test_paths.h"
#include "tests/transport/electron_fixture.h"
#include "tests/transport/electron_measures.h"
#include "tests/validation/trenqual_runs.h"
#include "tests/validation/validation_table.h"

namespace {

constexpr double kMeV = 1e6;  // eV
constexpr int kSeed = 2024;

struct OPTIONS {
  std::string folder;  // output folder, with a trailing '/'
  int workers = 2;
  std::string program = TRENQUAL_PATH;
  std::string endf;
  double historiesScale = 1.0;  // TQ_VALIDATE_SCALE: the histories of the runs, times this
  std::string stages;           // TQ_VALIDATE_STAGES: the stages to run (comma list; empty: all)
};

std::string Format(const char* format, double x) {
  char text[64];
  std::snprintf(text, sizeof text, format, x);
  return text;
}

std::string CaseOf(const std::string& element, double energyMeV, const std::string& more = "") {
  return element + " " + Format("%g", energyMeV) + " MeV" + (more.empty() ? "" : ", " + more);
}

// ---- Photon transmission -------------------------------------------------------

struct PHOTONELEMENT {
  int z;
  const char* symbol;
  double density;  // g/cm^3
};
const PHOTONELEMENT kPhotonElements[] = {
    {6, "C", 2.0}, {13, "Al", 2.699}, {29, "Cu", 8.96}, {47, "Ag", 10.5}, {82, "Pb", 11.35}};
const double kPhotonEnergiesMeV[] = {0.02, 0.05, 0.1, 0.3, 1.0, 3.0, 10.0};
constexpr double kPhotonHistories = 1e6;
constexpr double kAimedTransmission = 0.3;
// Half-angle of the narrow beam behind the layer, degrees: coherent and
// Compton scattering put practically nothing inside it.
constexpr double kNarrowBeamDegrees = 0.001;

// A pencil beam of photons of E (keV) on a layer of t cm; a plane tally
// behind it counts the photons within kNarrowBeamDegrees of the beam.
// Electrons end where they are made and photons below half the source
// energy are dropped: neither can reach the narrow beam.
std::string PhotonInput(const PHOTONELEMENT& el, double keV, const std::string& thickness) {
  std::string in;
  in += "MAT \"" + std::string(el.symbol) + "\" " + std::to_string(el.z) + " 1\n";
  in += "CONC -" + Format("%g", el.density) + "\n";
  in += "THICK " + thickness + "\n";
  in += "Surface 0 0 0 0 0 1\nBEAM 0 0 -1 0 0 1\nPART P\n";
  in += "N " + Format("%.0f", kPhotonHistories) + "\n";
  in += "E_UNIT keV\n";
  in += "CUT_E " + Format("%g", keV) + "\n";
  in += "CUT_P " + Format("%g", 0.5 * keV) + "\n";
  in += "BREMS_ANGULAR_DISTR 0\nION_DWBA 0\nELASTIC_DPW 0\n";
  in += "E " + Format("%g", 0.5 * keV) + " " + Format("%g", 1.001 * keV) + " 1\n";
  in += "THETA 0 " + Format("%g", kNarrowBeamDegrees) + " 1\n";
  in += "PTALLY1 0 0 " + thickness + " 0 0 1 THETA E\n";
  in += Format("%g", keV) + "\n";
  return in;
}

bool PhotonTransmission(const OPTIONS& o, std::vector<VALIDATIONROW>& rows) {
  std::vector<VALIDATIONROW> noCollision;
  for (const PHOTONELEMENT& el : kPhotonElements) {
    for (double E : kPhotonEnergiesMeV) {
      const double muRho = XcomMassAttenuation(el.symbol, E);
      if (!(muRho > 0.0)) {
        std::fprintf(stderr, "No XCOM attenuation of %s at %g MeV.\n", el.symbol, E);
        return false;
      }
      const std::string thickness = Format("%.6e", std::log(1.0 / kAimedTransmission) / (muRho * el.density));
      const double t = std::stod(thickness);
      const double reference = std::exp(-muRho * el.density * t);
      const std::string name = std::string("photons_") + el.symbol + "_" + Format("%g", E * 1e3) + "keV";
      const TRENQUALRUN run = RunTrenqual(o.program, o.folder + "runs/" + name, name,
                                          PhotonInput(el, E * 1e3, thickness), o.endf, o.workers, kSeed);
      const std::vector<TALLYBIN> theta = ReadTallyBins(run.TallyPath("PTALLY1_THETA.txt"));
      const double collided = NumberAfter(run.output, "Number of source particles absorbed or scattered =");
      if (run.exitCode != 0 || theta.size() != 1 || std::isnan(collided)) {
        std::fprintf(stderr, "The photon run %s failed (exit code %d); see %s.\n", name.c_str(), run.exitCode,
                     run.folder.c_str());
        return false;
      }
      const std::string caseName = CaseOf(el.symbol, E, Format("%.4g cm", t));
      const auto binomialPercent = [](double p) { return 100.0 * std::sqrt((1.0 - p) / (p * kPhotonHistories)); };
      const double narrow = theta[0].count / kPhotonHistories;
      rows.push_back({"photon transmission, narrow beam (tally)", caseName, narrow, reference,
                      binomialPercent(narrow), el.symbol, E});
      const double uncollided = 1.0 - collided / kPhotonHistories;
      noCollision.push_back({"photon transmission, no collision (run statistics)", caseName, uncollided, reference,
                             binomialPercent(uncollided), el.symbol, E});
    }
  }
  rows.insert(rows.end(), noCollision.begin(), noCollision.end());
  return true;
}

// ---- Stopping powers and CSDA ranges -------------------------------------------

// The materials of the collision stopping powers and ranges (ESTAR names).
const char* const kStoppingMaterials[] = {"Water_liquid", "Air_dry", "Al", "Cu", "Au", "Pb"};
const char* const kRadiativeMaterials[] = {"Al", "Cu", "Au", "Pb"};
const std::vector<double> kCollisionEnergiesMeV = {0.01, 0.03, 0.1, 0.3, 1.0, 3.0, 10.0, 20.0};
const std::vector<double> kRadiativeEnergiesMeV = {0.03, 0.1, 0.3, 1.0, 3.0, 5.0, 10.0, 15.0, 20.0};
constexpr double kHighestElectronEnergy = 20 * kMeV;
constexpr double kLowestElectronEnergy = 1e3;  // eV: ESTAR's ranges start here
constexpr double kAnyConcentration = 1e22;     // atoms/cm^3: the density effect takes the material's own
constexpr int kRangeNodesPerDecade = 12;
const double kOne[1] = {1.0};

bool SetElement(ELECTRONPROBLEM& p, int z, int smallAngleMode) {
  p.elasticSmallAngle = smallAngleMode;
  const int element[1] = {z};
  return SetElectronProblem(p, element, kOne, 1, kAnyConcentration, 1.0, kHighestElectronEnergy,
                            kLowestElectronEnergy, kLowestElectronEnergy, 0.0);
}

std::string Short(const std::string& estarName) { return estarName.substr(0, estarName.find('_')); }

bool StoppingPowersAndRanges(std::vector<VALIDATIONROW>& rows) {
  std::vector<VALIDATIONROW> freeAtoms, radiative, ranges, freeAtomRanges;
  const STRATIFICATION strata;
  for (const char* name : kStoppingMaterials) {
    const ESTARMATERIAL* material = EstarMaterial(name);
    const std::vector<ESTARROW> estar = ReadEstar(name);
    if (material == nullptr || estar.empty()) {
      std::fprintf(stderr, "The ESTAR data of %s could not be read.\n", name);
      return false;
    }
    for (bool densityEffect : {true, false}) {
      ELECTRONPROBLEM p;
      if (!SetEstarMaterial(p, *material, densityEffect, kHighestElectronEnergy)) {
        std::fprintf(stderr, "The data of %s could not be read.\n", name);
        return false;
      }
      const double perGramMeV = AtomsPerGram(p.material) / kMeV;
      CRandGen rng;
      const auto add = [&](std::vector<VALIDATIONROW>& to, const char* quantity, double E, const ESTIMATE& e,
                           double reference) {
        to.push_back({quantity, CaseOf(Short(name), E), e.value, reference, 100.0 * e.sdev / e.value, Short(name), E});
      };
      for (double E : kCollisionEnergiesMeV) {
        const STOPPINGMEASURE m = MeasureStoppingPower(p, E * kMeV, strata, rng);
        add(densityEffect ? rows : freeAtoms,
            densityEffect ? "collision stopping power (MeV cm2/g)"
                          : "collision stopping power, free atoms (DENSITY_EFFECT 0) (MeV cm2/g)",
            E, ESTIMATE{m.collision.value * perGramMeV, m.collision.sdev * perGramMeV},
            EstarRowAt(estar, E)->collision);
      }
      std::vector<double> at;
      for (double E : kCollisionEnergiesMeV) at.push_back(E * kMeV);
      const std::vector<ESTIMATE> r =
          MeasureCsdaRanges(p, at, kHighestElectronEnergy, kRangeNodesPerDecade, strata, rng);
      for (size_t i = 0; i < r.size(); ++i)
        add(densityEffect ? ranges : freeAtomRanges,
            densityEffect ? "CSDA range (g/cm2)" : "CSDA range, free atoms (DENSITY_EFFECT 0) (g/cm2)",
            kCollisionEnergiesMeV[i], r[i], EstarRowAt(estar, kCollisionEnergiesMeV[i])->csdaRange);
      if (!densityEffect) continue;
      bool wantsRadiative = false;
      for (const char* radiativeName : kRadiativeMaterials)
        wantsRadiative = wantsRadiative || std::string(radiativeName) == name;
      for (double E : kRadiativeEnergiesMeV) {
        if (!wantsRadiative) break;
        const STOPPINGMEASURE m = MeasureStoppingPower(p, E * kMeV, strata, rng);
        add(radiative, "radiative stopping power (MeV cm2/g)", E,
            ESTIMATE{m.radiative.value * perGramMeV, m.radiative.sdev * perGramMeV}, EstarRowAt(estar, E)->radiative);
      }
    }
  }
  rows.insert(rows.end(), freeAtoms.begin(), freeAtoms.end());
  rows.insert(rows.end(), radiative.begin(), radiative.end());
  rows.insert(rows.end(), ranges.begin(), ranges.end());
  rows.insert(rows.end(), freeAtomRanges.begin(), freeAtomRanges.end());
  return true;
}

// ---- Radiative stopping power against the library's own ------------------------

// The bremsstrahlung cross section times the mean energy transfer of the
// library (MF 26 MT 527), against what the sampled photon energies give, up
// to 100 MeV, where the photon spectra lie at 10 MeV (12.2 MeV for lead) and
// 100 GeV only.
const int kLibraryRadiativeElements[] = {13, 29, 82};
const double kLibraryRadiativeEnergiesMeV[] = {1.0, 2.0, 5.0, 10.0, 20.0, 50.0, 100.0};

double LinLin(const double* x, const double* y, const double* slope, int16_t n, double E) {
  for (int i = 0; i + 1 < n; ++i)
    if (E >= x[i] && E < x[i + 1]) return y[i] + (E - x[i]) * slope[i];
  return 0.0;
}

bool RadiativeAgainstLibrary(std::vector<VALIDATIONROW>& rows) {
  STRATIFICATION strata;
  strata.width = 0.005;
  strata.replicas = 32;
  for (int z : kLibraryRadiativeElements) {
    ELECTRONPROBLEM p;
    const int element[1] = {z};
    if (!SetElectronProblem(p, element, kOne, 1, kAnyConcentration, 1.0, 100 * kMeV, kLowestElectronEnergy,
                            kLowestElectronEnergy, 0.0)) {
      std::fprintf(stderr, "The data of Z = %d could not be read.\n", z);
      return false;
    }
    const Elem& el = p.elements[0];
    const double perGramMeV = AtomsPerGram(p.material) / kMeV;
    CRandGen rng;
    for (double E : kLibraryRadiativeEnergiesMeV) {
      const double sigma =
          1e-24 * LinLin(el.sectionEnergy[1], el.sectionCs[1], el.sectionSlope[1], el.sectionN[1], E * kMeV);
      const double loss = LinLin(el.bremsLossEnergy, el.bremsLoss, el.bremsLossSlope, el.bremsLossN, E * kMeV);
      const ESTIMATE m = MeasureStoppingPower(p, E * kMeV, strata, rng).radiative;
      rows.push_back({"radiative stopping power / library's sigma x mean energy transfer (MeV cm2/g)",
                      CaseOf(elementSymbol[z], E), m.value * perGramMeV, sigma * loss * perGramMeV,
                      100.0 * m.sdev / m.value, elementSymbol[z], E});
    }
  }
  return true;
}

// ---- Elastic and inelastic transport cross sections -------------------------------

struct ELASTICELEMENT {
  int z;
  const char* symbol;
};
const ELASTICELEMENT kElasticElements[] = {{6, "C"}, {13, "Al"}, {29, "Cu"}, {79, "Au"}};
const double kElasticEnergiesMeV[] = {0.01, 0.1, 0.3, 1.0, 3.0, 10.0};

// The elastic angles of the partial-wave data as the default physics thins
// them (ELASTIC_PDF_ERROR 0.003).
constexpr double kDefaultElasticPdfError = 0.003;

bool ElasticTransport(std::vector<VALIDATIONROW>& rows) {
  // -1: the default physics (partial-wave data); 2, 0: the ENDF/B data with
  // that small-angle method.
  for (int mode : {-1, 2, 0}) {
    const std::string quantity =
        mode < 0 ? std::string("elastic transport cross section (b), default physics")
                 : "elastic transport cross section (b), ELASTIC_DPW 0, ELASTIC_SMALL_ANGLE " + std::to_string(mode);
    for (const ELASTICELEMENT& el : kElasticElements) {
      ELECTRONPROBLEM p;
      ELSEPATABLE elsepa;
      if (mode < 0) {
        p.auxDataFolder = BuiltAuxDataFolder();
        p.partialWave = true;
        p.elasticPdfError = kDefaultElasticPdfError;
        if (p.auxDataFolder.empty()) break;  // the build made no partial-wave data
      }
      if (!SetElement(p, el.z, mode < 0 ? 0 : mode) || !ReadElsepaTable(el.z, &elsepa)) {
        std::fprintf(stderr, "The elastic data of %s could not be read.\n", el.symbol);
        return false;
      }
      CRandGen rng;
      for (double E : kElasticEnergiesMeV) {
        const ELASTICMEASURE m = MeasureElasticTransport(p, E * kMeV, COSINECOUNT{}, rng);
        rows.push_back({quantity, CaseOf(el.symbol, E), m.transportBarn.value, ElsepaTransportBarn(elsepa, E * kMeV),
                        100.0 * m.transportBarn.sdev / m.transportBarn.value, el.symbol, E});
      }
    }
  }
  return true;
}

// The collisions with the atomic electrons add about 1/Z of the elastic
// transport cross section to the angular spread (Fano's Z(Z + 1)).
const ELASTICELEMENT kInelasticElements[] = {{4, "Be"}, {6, "C"}, {13, "Al"}, {29, "Cu"}, {79, "Au"}};
const double kInelasticEnergiesMeV[] = {0.1, 1.0, 10.0};

bool InelasticTransport(std::vector<VALIDATIONROW>& rows) {
  for (const ELASTICELEMENT& el : kInelasticElements) {
    ELECTRONPROBLEM p;
    ELSEPATABLE elsepa;
    if (!SetElement(p, el.z, 0) || !ReadElsepaTable(el.z, &elsepa)) {
      std::fprintf(stderr, "The data of %s could not be read.\n", el.symbol);
      return false;
    }
    CRandGen rng;
    for (double E : kInelasticEnergiesMeV) {
      const ESTIMATE m = MeasureInelasticTransport(p, E * kMeV, STRATIFICATION{}, rng);
      const double perZ = el.z * m.value / (1e-24 * ElsepaTransportBarn(elsepa, E * kMeV));
      rows.push_back({"inelastic / elastic transport cross section, times Z (Fano: about 1)", CaseOf(el.symbol, E),
                      perZ, 1.0, 100.0 * m.sdev / m.value, el.symbol, E});
    }
  }
  return true;
}

// ---- Thick target -------------------------------------------------------------------

constexpr double kTargetHistories = 25000;  // a statistical error below 0.002 of the backscatter coefficient
constexpr double kTargetEnergyMeV = 1.0;
// Published backscatter coefficient of 1 MeV electrons on thick aluminium at
// normal incidence: 0.08 - 0.12 (measurements compiled by Tabata and
// empirical fits; partial-wave codes give about 0.10); about 5 % of the
// energy comes back.
constexpr double kBackscatterLow = 0.08, kBackscatterHigh = 0.12;
constexpr double kBackscatteredEnergyShare = 0.05;

// 1 MeV electrons normally incident on 3 mm of aluminium (thicker than their
// range), with the default physics (partial-wave elastic data, DWBA
// ionization, bremsstrahlung angles, the density effect) or with the ENDF/B
// elastic data alone. ETALLY1 counts the electrons leaving the entrance
// face; TALLY2 and TALLY3 every particle leaving the entrance and the rear
// face.
std::string ThickTargetInput(bool defaultPhysics) {
  return "MAT \"aluminium\" 13 1\n"
         "CONC -2.699\n"
         "THICK 0.3\n"
         "Surface 0 0 0 0 0 1\n"
         "BEAM 0 0 -1 0 0 1\n"
         "PART E\n"
         "N " + Format("%.0f", kTargetHistories) + "\n"
         "CUT_E 0.01\n"
         "CUT_P 0.01\n" +
         std::string(defaultPhysics ? "" : "BREMS_ANGULAR_DISTR 0\nION_DWBA 0\nELASTIC_DPW 0\n") +
         "E 0 1.01 101\n"
         "ETALLY1 0 0 0 0 0 1 E\n"
         "TALLY2 0 0 0 0 0 1 E\n"
         "TALLY3 0 0 0.3 0 0 1 E\n"
         "1\n";
}

struct TALLYSUM {
  double count = 0.0;   // particles crossing
  double energy = 0.0;  // their energy, MeV
  double energySdev = 0.0;
};

// Crossings in either direction (a particle crossing an outer face leaves).
TALLYSUM SumOf(const std::vector<TALLYBIN>& bins) {
  TALLYSUM s;
  double var = 0.0;
  for (const TALLYBIN& b : bins) {
    s.count += std::fabs(b.count);
    s.energy += std::fabs(b.flux);
    var += std::pow(b.flux * b.relSDev, 2);
  }
  s.energySdev = std::sqrt(var);
  return s;
}

bool ThickTargetRun(const OPTIONS& o, bool defaultPhysics, std::vector<VALIDATIONROW>& rows) {
  const std::string name = defaultPhysics ? "thick_target_default" : "thick_target_endf_elastic";
  const TRENQUALRUN run = RunTrenqual(o.program, o.folder + "runs/" + name, name, ThickTargetInput(defaultPhysics),
                                      o.endf, o.workers, kSeed);
  const double absorbed = NumberAfter(run.output, "Absorbed energy =");
  const std::vector<TALLYBIN> back = ReadTallyBins(run.TallyPath("ETALLY1_E.txt"));
  const std::vector<TALLYBIN> front = ReadTallyBins(run.TallyPath("TALLY2_E.txt"));
  const std::vector<TALLYBIN> rear = ReadTallyBins(run.TallyPath("TALLY3_E.txt"));
  if (run.exitCode != 0 || std::isnan(absorbed) || back.empty() || front.empty() || rear.empty()) {
    std::fprintf(stderr, "The thick-target run failed (exit code %d); see %s.\n", run.exitCode, run.folder.c_str());
    return false;
  }
  const double source = kTargetHistories * kTargetEnergyMeV;
  const std::string caseName =
      std::string("1 MeV e- on 3 mm Al, 10 keV cutoffs, ") + (defaultPhysics ? "default physics" : "ELASTIC_DPW 0");
  const double balance = 100.0 * (absorbed + SumOf(front).energy + SumOf(rear).energy) / source;
  rows.push_back({"thick target: (absorbed + escaping) / source energy (%)", caseName, balance, 100.0, -1.0, "Al",
                  kTargetEnergyMeV});
  const TALLYSUM electrons = SumOf(back);
  const double eta = electrons.count / kTargetHistories;
  rows.push_back({"thick target: backscatter coefficient", caseName + " (published 0.08 - 0.12)", eta,
                  0.5 * (kBackscatterLow + kBackscatterHigh), 100.0 * std::sqrt((1.0 - eta) / (eta * kTargetHistories)),
                  "Al", kTargetEnergyMeV, kBackscatterLow, kBackscatterHigh});
  rows.push_back({"thick target: backscattered energy fraction", caseName + " (published about 0.05)",
                  electrons.energy / source, kBackscatteredEnergyShare,
                  100.0 * electrons.energySdev / electrons.energy, "Al", kTargetEnergyMeV});
  return true;
}

bool ThickTarget(const OPTIONS& o, std::vector<VALIDATIONROW>& rows) {
  return ThickTargetRun(o, true, rows) && ThickTargetRun(o, false, rows);
}

// ---- Depth-dose curves in water ----------------------------------------------------

// A pencil beam of E0 on water, the dose of 2 mm layers integrated sideways
// (the central-axis dose of a broad beam): the net energy flux of all
// particles through planes 2 mm apart, their differences the energy
// deposited between them.
struct DEPTHDOSECASE {
  double energyMeV;
  double thicknessCm;  // beyond the practical range
  double histories;
};
const DEPTHDOSECASE kDepthDoseCases[] = {{10.0, 7.0, 4000}, {20.0, 13.0, 2000}};
constexpr double kLayerCm = 0.2;

std::string DepthDoseInput(const DEPTHDOSECASE& c, double histories) {
  const int planes = static_cast<int>(std::lround(c.thicknessCm / kLayerCm)) + 1;
  return "MAT \"water\" 1 2 8 1\n"
         "CONC -1\n"
         "THICK " +
         Format("%g", c.thicknessCm) +
         "\n"
         "Surface 0 0 0 0 0 1\n"
         "BEAM 0 0 -1 0 0 1\n"
         "PART E\n"
         "N " +
         Format("%.0f", histories) +
         "\n"
         "CUT_E 0.01\n"
         "CUT_P 0.01\n"
         "E 0 " +
         Format("%g", 1.01 * c.energyMeV) +
         " 1\n"
         "TALLY1 0 0 0 0 0 1 " +
         std::to_string(planes) + " " + Format("%g", kLayerCm) + " E\n" + Format("%g", c.energyMeV) + "\n";
}

// The figures of a depth-dose curve (dose per layer, layers of kLayerCm from
// the surface): the depth of the maximum (a parabola through the highest
// layer and its neighbours), R50 (the depth beyond the maximum where the
// dose falls to half of it, linear between layers) and the practical range
// Rp (where the line fitted to the fall from 80 % to 20 % meets the
// bremsstrahlung tail, the mean of the deepest fifth of the layers).
struct DEPTHDOSEFIGURES {
  double dmax = 0.0, r50 = 0.0, rp = 0.0;
};

DEPTHDOSEFIGURES FiguresOf(const std::vector<double>& dose) {
  DEPTHDOSEFIGURES f;
  const size_t n = dose.size();
  const auto depth = [](size_t i) { return (static_cast<double>(i) + 0.5) * kLayerCm; };
  const size_t top = static_cast<size_t>(std::max_element(dose.begin(), dose.end()) - dose.begin());
  f.dmax = depth(top);
  if (top > 0 && top + 1 < n) {
    const double a = dose[top - 1], b = dose[top], c = dose[top + 1];
    const double denominator = a - 2.0 * b + c;
    if (denominator < 0.0) f.dmax += 0.5 * kLayerCm * (a - c) / denominator;
  }
  const double half = 0.5 * dose[top];
  for (size_t i = top; i + 1 < n; ++i) {
    if (dose[i + 1] < half) {
      f.r50 = depth(i) + kLayerCm * (dose[i] - half) / (dose[i] - dose[i + 1]);
      break;
    }
  }
  double tail = 0.0;
  const size_t tailStart = n - n / 5;
  for (size_t i = tailStart; i < n; ++i) tail += dose[i] / static_cast<double>(n - tailStart);
  double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0, m = 0.0;
  for (size_t i = top; i < n; ++i) {
    if (dose[i] > 0.8 * dose[top] || dose[i] < 0.2 * dose[top]) continue;
    sx += depth(i);
    sy += dose[i];
    sxx += depth(i) * depth(i);
    sxy += depth(i) * dose[i];
    m += 1.0;
  }
  const double slope = (m * sxy - sx * sy) / (m * sxx - sx * sx);
  const double intercept = (sy - slope * sx) / m;
  f.rp = (tail - intercept) / slope;
  return f;
}

bool DepthDose(const OPTIONS& o, std::vector<VALIDATIONROW>& rows) {
  for (const DEPTHDOSECASE& c : kDepthDoseCases) {
    const double histories = std::max(200.0, std::round(c.histories * o.historiesScale));
    const std::string name = "depth_dose_water_" + Format("%g", c.energyMeV) + "MeV";
    const TRENQUALRUN run =
        RunTrenqual(o.program, o.folder + "runs/" + name, name, DepthDoseInput(c, histories), o.endf, o.workers, kSeed);
    const int planes = static_cast<int>(std::lround(c.thicknessCm / kLayerCm)) + 1;
    std::vector<double> flux;  // net energy through each plane, MeV
    for (int k = 0; k < planes && run.exitCode == 0; ++k) {
      const std::vector<TALLYBIN> bins = ReadTallyBins(
          run.TallyPath("TALLY1_" + std::to_string(k + 1) + "(" + Format("%g", k * kLayerCm) + ")_E.txt"));
      double net = 0.0;
      for (const TALLYBIN& b : bins) net += b.flux;
      if (bins.empty()) break;
      flux.push_back(net);
    }
    if (run.exitCode != 0 || static_cast<int>(flux.size()) != planes) {
      std::fprintf(stderr, "The depth-dose run %s failed (exit code %d); see %s.\n", name.c_str(), run.exitCode,
                   run.folder.c_str());
      return false;
    }
    // The source electrons start on the front face and enter the first
    // layer without crossing its plane: its tally holds the backscattered
    // energy only. Dose of each layer per source electron, MeV cm2/g (water:
    // 1 g/cm3).
    flux[0] += histories * c.energyMeV;
    std::vector<double> dose;
    for (int k = 0; k + 1 < planes; ++k) dose.push_back((flux[k] - flux[k + 1]) / (histories * kLayerCm));
    std::FILE* curve = std::fopen((o.folder + name + ".csv").c_str(), "w");
    if (curve != nullptr) {
      std::fprintf(curve, "depth_cm,dose_MeV_cm2_per_g\n");
      for (size_t k = 0; k < dose.size(); ++k) std::fprintf(curve, "%.4f,%.6g\n", (k + 0.5) * kLayerCm, dose[k]);
      std::fclose(curve);
    }
    const DEPTHDOSEFIGURES f = FiguresOf(dose);
    const double E = c.energyMeV;
    const std::string caseName =
        "water, " + Format("%g", E) + " MeV pencil beam, " + Format("%.0f", histories) + " histories, 10 keV cutoffs";
    // R50 by the dosimetry rule E0 = 2.33 MeV/cm R50 (IAEA TRS-398, for
    // broad beams, a few per cent); Rp by ICRU Report 35's E0 = 0.22 + 1.98 Rp
    // + 0.0025 Rp^2 (MeV, cm).
    const double rpReference = (-1.98 + std::sqrt(1.98 * 1.98 + 4.0 * 0.0025 * (E - 0.22))) / (2.0 * 0.0025);
    rows.push_back({"depth dose in water: R50 (cm), reference E0 / 2.33", caseName, f.r50, E / 2.33, -1.0, "water", E});
    rows.push_back({"depth dose in water: Rp (cm), reference ICRU 35", caseName, f.rp, rpReference, -1.0, "water", E});
    rows.push_back({"depth dose in water: depth of the maximum (cm)", caseName, f.dmax, 0.0, -1.0, "water", E});
  }
  return true;
}

// ---- Backscatter coefficients of thick targets ----------------------------------------

struct TARGET {
  int z;
  const char* symbol;
  const char* estarName;  // the range of the electrons (Sn: silver's, the nearest element ESTAR has)
  double density;         // g/cm^3
};
const TARGET kTargets[] = {{4, "Be", "Be", 1.848},  {6, "C", "C_amorphous", 2.0}, {13, "Al", "Al", 2.699},
                           {26, "Fe", "Fe", 7.874}, {29, "Cu", "Cu", 8.96},       {42, "Mo", "Mo", 10.22},
                           {47, "Ag", "Ag", 10.5},  {50, "Sn", "Ag", 7.31},       {73, "Ta", "Ta", 16.654},
                           {79, "Au", "Au", 19.32}, {82, "Pb", "Pb", 11.35},      {92, "U", "U", 18.95}};
// Histories of a row: enough for a relative error of kBackscatterRelError
// at the fit's value, within these bounds (times the histories scale).
constexpr double kBackscatterRelError = 0.05;
constexpr double kBackscatterMinHistories = 2000, kBackscatterMaxHistories = 12000;

// Thick targets (0.5 of the CSDA range, well beyond the depth from which
// electrons come back) hit by a pencil beam at normal incidence, 10 keV
// cutoffs and the default physics; ETALLY1 counts the electrons leaving
// through the front face.
std::string BackscatterInput(const TARGET& t, double E, double rangeGramsPerCm2, double histories) {
  const double thickness = 0.5 * rangeGramsPerCm2 / t.density;
  return "MAT \"" + std::string(t.symbol) + "\" " + std::to_string(t.z) + " 1\n" + "CONC -" + Format("%g", t.density) +
         "\nTHICK " + Format("%.6g", thickness) + "\nSurface 0 0 0 0 0 1\nBEAM 0 0 -1 0 0 1\nPART E\nN " +
         Format("%.0f", histories) + "\nCUT_E 0.01\nCUT_P 0.01\nE 0 " + Format("%g", 1.01 * E) +
         " 1\nETALLY1 0 0 0 0 0 1 E\n" + Format("%g", E) + "\n";
}

double EstarRangeAt(const std::vector<ESTARROW>& rows, double E) {
  for (size_t i = 0; i + 1 < rows.size(); ++i) {
    if (E >= rows[i].energyMeV && E <= rows[i + 1].energyMeV) {
      const double t = std::log(E / rows[i].energyMeV) / std::log(rows[i + 1].energyMeV / rows[i].energyMeV);
      return rows[i].csdaRange * std::pow(rows[i + 1].csdaRange / rows[i].csdaRange, t);
    }
  }
  return rows.empty() ? 0.0 : rows.back().csdaRange;
}

bool Backscatter(const OPTIONS& o, std::vector<VALIDATIONROW>& rows) {
  const std::vector<BACKSCATTERROW> fit = ReadTabataBackscatter();
  if (fit.empty()) {
    std::fprintf(stderr, "The backscatter reference table could not be read.\n");
    return false;
  }
  for (const BACKSCATTERROW& f : fit) {
    const TARGET* target = nullptr;
    for (const TARGET& t : kTargets)
      if (t.z == f.z) target = &t;
    if (target == nullptr) continue;
    const double wanted = (1.0 - f.eta) / (f.eta * kBackscatterRelError * kBackscatterRelError);
    const double histories =
        std::round(std::clamp(wanted, kBackscatterMinHistories, kBackscatterMaxHistories) * o.historiesScale);
    const std::string name = "backscatter_" + std::string(target->symbol) + "_" + Format("%g", f.energyMeV) + "MeV";
    const double range = EstarRangeAt(ReadEstar(target->estarName), f.energyMeV);
    const TRENQUALRUN run =
        RunTrenqual(o.program, o.folder + "runs/" + name, name,
                    BackscatterInput(*target, f.energyMeV, range, histories), o.endf, o.workers, kSeed);
    const std::vector<TALLYBIN> back = ReadTallyBins(run.TallyPath("ETALLY1_E.txt"));
    if (run.exitCode != 0 || back.empty()) {
      std::fprintf(stderr, "The backscatter run %s failed (exit code %d); see %s.\n", name.c_str(), run.exitCode,
                   run.folder.c_str());
      return false;
    }
    const double eta = std::max(SumOf(back).count, 0.5) / histories;
    rows.push_back({"backscatter coefficient of thick targets (Tabata's fit)",
                    CaseOf(target->symbol, f.energyMeV, Format("%.0f histories", histories)), eta, f.eta,
                    100.0 * std::sqrt((1.0 - eta) / (eta * histories)), target->symbol, f.energyMeV,
                    f.eta - f.etaUncertainty, f.eta + f.etaUncertainty});
    std::fprintf(stderr, " %s %g MeV %.4f (fit %.4f)", target->symbol, f.energyMeV, eta, f.eta);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: tq_validate <output folder> [workers]\n");
    return 2;
  }
  OPTIONS o;
  o.folder = argv[1];
  if (o.folder.back() != '/') o.folder += '/';
  o.workers = argc == 3 ? std::atoi(argv[2]) : static_cast<int>(std::thread::hardware_concurrency());
  if (o.workers < 1) o.workers = 1;
  o.endf = EndfFolder();
  if (const char* scale = std::getenv("TQ_VALIDATE_SCALE")) o.historiesScale = std::max(0.01, std::atof(scale));
  if (const char* stages = std::getenv("TQ_VALIDATE_STAGES")) o.stages = stages;
  std::error_code ignored;
  std::filesystem::create_directories(o.folder, ignored);

  // The stages of the validation, each with its progress line and time.
  struct STAGE {
    const char* name;  // for TQ_VALIDATE_STAGES
    const char* what;
    bool (*run)(const OPTIONS&, std::vector<VALIDATIONROW>&);
  };
  const STAGE stages[] = {
      {"photons", "photon transmission (runs of Trenqual)", PhotonTransmission},
      {"stopping", "stopping powers and CSDA ranges (sampled losses)",
       [](const OPTIONS&, std::vector<VALIDATIONROW>& r) { return StoppingPowersAndRanges(r); }},
      {"radiative", "radiative stopping powers against the library's mean energy transfer (sampled losses)",
       [](const OPTIONS&, std::vector<VALIDATIONROW>& r) { return RadiativeAgainstLibrary(r); }},
      {"elastic", "elastic transport cross sections (sampled deflections)",
       [](const OPTIONS&, std::vector<VALIDATIONROW>& r) { return ElasticTransport(r); }},
      {"inelastic", "inelastic transport cross sections (sampled deflections)",
       [](const OPTIONS&, std::vector<VALIDATIONROW>& r) { return InelasticTransport(r); }},
      {"thicktarget", "thick-target energy balance and backscattering (a run of Trenqual)", ThickTarget},
      {"depthdose", "depth-dose curves of 10 and 20 MeV electrons in water (runs of Trenqual)", DepthDose},
      {"backscatter", "backscatter coefficients of thick targets, 12 elements, 0.1 - 20 MeV (runs of Trenqual)",
       Backscatter},
  };
  const auto wanted = [&](const char* name) {
    if (o.stages.empty()) return true;
    const std::string list = "," + o.stages + ",";
    return list.find("," + std::string(name) + ",") != std::string::npos;
  };
  std::vector<VALIDATIONROW> rows;
  for (const STAGE& stage : stages) {
    if (!wanted(stage.name)) continue;
    std::fprintf(stderr, "Validating %s ...", stage.what);
    const auto start = std::chrono::steady_clock::now();
    if (!stage.run(o, rows)) return 1;
    std::fprintf(stderr, " %.0f s\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }

  PrintValidationTable(rows, stdout);
  const std::string csv = o.folder + "validation.csv";
  if (!WriteValidationCsv(rows, csv)) {
    std::fprintf(stderr, "Error: %s could not be written.\n", csv.c_str());
    return 1;
  }
  std::printf("\nRows written to %s\n", csv.c_str());
  return 0;
}
