// The program's electron physics against published data, measured through
// the worker's own interaction methods with the ENDF/B-VIII.1 tables:
// elastic transport cross sections (sigma_el times the mean of 1 - mu of the
// sampled deflections) against ELSEPA's Dirac partial-wave values, and the
// collision and radiative stopping powers (cross sections times the mean
// sampled losses) and the CSDA ranges they give against ESTAR.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "core/elem.h"
#include "core/elements.h"
#include "tests/support/reference_data.h"
#include "tests/support/test_paths.h"
#include "tests/transport/electron_fixture.h"
#include "tests/transport/electron_measures.h"
#include "transport/lookup.h"

namespace {

constexpr double kMeV = 1e6;                  // eV
constexpr double kAnyConcentration = 1e22;    // atoms/cm^3: no elastic measure depends on it
constexpr double kHighestEnergy = 10 * kMeV;  // eV: the tables are built up to twice this
constexpr double kLowestEnergy = 1e3;         // eV: lowest energy measured (ESTAR's ranges start here)
const double kOne[1] = {1.0};

// A one-element problem of the electron fixture with the given small-angle mode.
bool SetElement(ELECTRONPROBLEM& p, int z, int smallAngleMode = 0) {
  p.elasticSmallAngle = smallAngleMode;
  const int element[1] = {z};
  return SetElectronProblem(p, element, kOne, 1, kAnyConcentration, 1.0, kHighestEnergy, kLowestEnergy, kLowestEnergy,
                            0.0);
}

// One comparison of the program with a published value, and what to say of it
// when it fails.
struct COMPARISON {
  double value;
  double sdev;
  double reference;
  std::string what;
  double tolerance = 0.0;  // relative; 0: the table's own
};

// Prints a table of program / reference (one row per element, one column
// per energy), then checks every cell: the measurement precise enough, the
// value within the tolerance.
void PrintAndCheck(const std::string& title, const std::vector<std::string>& columns,
                   const std::vector<std::string>& rowNames, const std::vector<std::vector<COMPARISON>>& rows,
                   double tolerance, double maxRelSdev) {
  std::printf("%s (program / reference)\n%-4s", title.c_str(), "");
  for (const std::string& c : columns) std::printf(" %9s", c.c_str());
  std::printf("\n");
  for (size_t r = 0; r < rows.size(); ++r) {
    std::printf("%-4s", rowNames[r].c_str());
    for (const COMPARISON& c : rows[r]) std::printf(" %9.4f", c.value / c.reference);
    std::printf("\n");
  }
  for (const std::vector<COMPARISON>& row : rows)
    for (const COMPARISON& c : row) {
      EXPECT_LE(c.sdev, maxRelSdev * c.value) << c.what << ": " << c.value << " +- " << c.sdev;
      EXPECT_NEAR(c.value / c.reference, 1.0, c.tolerance > 0.0 ? c.tolerance : tolerance)
          << c.what << ": " << c.value << " +- " << c.sdev << " against " << c.reference;
    }
}

std::string EnergyLabel(double E) {
  char label[32];
  std::snprintf(label, sizeof label, "%g MeV", E / kMeV);
  return label;
}

// ---- Elastic transport cross sections -------------------------------------

// ENDF/B-VIII.1 and ELSEPA agree within a few per cent where the ENDF angular
// tables are dense; 20 % leaves room for that and for the interpolation
// between table energies, and none for a distribution of the wrong width.
constexpr double kElasticTolerance = 0.20;
constexpr double kElasticMaxRelSdev = 0.05;  // the measurement itself

// At 10 MeV, a table energy, the large-angle table of gold itself gives a
// transport cross section 18 % above ELSEPA's (about 24 % after the default
// thinning of the tables): a difference of the data, not of the sampling.
double ElasticToleranceFor(int z, double E) { return z == 79 && E >= 10 * kMeV ? 0.30 : kElasticTolerance; }

struct ELASTICELEMENT {
  int z;
  const char* symbol;
};
const ELASTICELEMENT kElasticElements[] = {{6, "C"}, {13, "Al"}, {29, "Cu"}, {79, "Au"}};

void ExpectElsepaTransportCrossSections(int smallAngleMode, const std::vector<double>& energies) {
  std::vector<std::string> columns, rowNames;
  for (double E : energies) columns.push_back(EnergyLabel(E));
  std::vector<std::vector<COMPARISON>> rows;
  CRandGen rng;
  for (const ELASTICELEMENT& element : kElasticElements) {
    ELECTRONPROBLEM p;
    ASSERT_TRUE(SetElement(p, element.z, smallAngleMode)) << element.symbol;
    ELSEPATABLE elsepa;
    ASSERT_TRUE(ReadElsepaTable(element.z, &elsepa)) << "ELSEPA table of " << element.symbol;
    rowNames.push_back(element.symbol);
    rows.emplace_back();
    for (double E : energies) {
      const ELASTICMEASURE m = MeasureElasticTransport(p, E, COSINECOUNT{}, rng);
      std::ostringstream what;
      what << "elastic transport cross section (b) of " << element.symbol << " at " << E / kMeV
           << " MeV (sigma_el " << m.sigmaBarn << " b, mean(1 - mu) " << m.meanOneMinusMu.value << " from "
           << m.cosines << " cosines)";
      rows.back().push_back(COMPARISON{m.transportBarn.value, m.transportBarn.sdev, ElsepaTransportBarn(elsepa, E),
                                       what.str(), ElasticToleranceFor(element.z, E)});
    }
  }
  PrintAndCheck("Elastic transport cross section / ELSEPA, ELASTIC_SMALL_ANGLE " + std::to_string(smallAngleMode),
                columns, rowNames, rows, kElasticTolerance, kElasticMaxRelSdev);
}

// Mode 2: the ENDF/B-VIII large-angle cross section (MT 525) with the
// small-angle share that continues the tabulated density, at all energies.
TEST(ElasticTransportCrossSection, FollowsElsepaWithTheSmallAngleShareFromContinuity) {
  ExpectElsepaTransportCrossSections(2, {1e4, 1e5, 3e5, 1e6, 3e6, 10 * kMeV});
}

// Mode 0 takes the large-angle cross section as covering all cosines; the
// forward interval it adds to the tables holds about half of the collisions
// at 10 MeV, so it is held to ELSEPA up to 3 MeV.
TEST(ElasticTransportCrossSection, FollowsElsepaWithTheLargeAngleDataOverAllCosines) {
  ExpectElsepaTransportCrossSections(0, {1e4, 1e5, 3e5, 1e6, 3e6});
}

// ---- Inelastic deflections ---------------------------------------------------------

// The collisions with the atomic electrons add to the angular spread of the
// elastic ones about 1/Z of their transport cross section (Fano's Z(Z + 1)
// for the multiple scattering: the two logarithms of the inelastic and the
// elastic transport cross sections are of a size, 9 to 11 at these
// energies). With distant collisions deflected by their dipole momentum
// transfer the program gives 1.1 to 1.4 / Z; turning every ionization by
// the binary-collision angle gave 1.6 to 1.8 / Z.
TEST(InelasticTransportCrossSection, AddsAboutOneOverZOfTheElasticOne) {
  for (int z : {6, 13, 29}) {
    ELECTRONPROBLEM p;
    ASSERT_TRUE(SetElement(p, z)) << z;
    ELSEPATABLE elsepa;
    ASSERT_TRUE(ReadElsepaTable(z, &elsepa)) << z;
    CRandGen rng;
    for (double E : {1e5, 1e6, 1e7}) {
      const ESTIMATE inelastic = MeasureInelasticTransport(p, E, STRATIFICATION{}, rng);
      const double perZ = z * inelastic.value / (1e-24 * ElsepaTransportBarn(elsepa, E));
      std::printf("Z = %d, %g MeV: inelastic / elastic transport cross section = %.3f / Z\n", z, E / kMeV, perZ);
      EXPECT_LE(inelastic.sdev, 0.01 * inelastic.value);
      EXPECT_GE(perZ, 0.85) << z << " " << E;
      EXPECT_LE(perZ, 1.45) << z << " " << E;
    }
  }
}

// ---- Stopping powers and ranges ------------------------------------------------

// The collision losses, scaled to the stopping power of the material at its
// density (the default), follow ESTAR (ICRU Report 37) within 2 % from
// 100 keV up, and so do the CSDA ranges; EEDL's bremsstrahlung is
// Seltzer-Berger's, like ESTAR's.
constexpr double kCollisionTolerance = 0.02;
constexpr double kRadiativeTolerance = 0.05;
constexpr double kRangeTolerance = 0.02;
constexpr double kMaxRelSdev = 0.005;  // the measurement itself
constexpr int kRangeNodesPerDecade = 12;
constexpr double kHighestStoppingEnergy = 20 * kMeV;

enum class Quantity { kCollision, kRadiative, kRange };

const char* NameOf(Quantity q) {
  return q == Quantity::kCollision ? "collision stopping power"
                                   : (q == Quantity::kRadiative ? "radiative stopping power" : "CSDA range");
}

// The quantity at each energy (MeV) for one material, in ESTAR's units.
std::vector<ESTIMATE> Measure(ELECTRONPROBLEM& p, Quantity q, const std::vector<double>& energiesMeV) {
  CRandGen rng;
  const STRATIFICATION strata;
  std::vector<ESTIMATE> values;
  if (q == Quantity::kRange) {
    std::vector<double> at;
    for (double E : energiesMeV) at.push_back(E * kMeV);
    return MeasureCsdaRanges(p, at, kHighestStoppingEnergy, kRangeNodesPerDecade, strata, rng);
  }
  const double perGramMeV = AtomsPerGram(p.material) / kMeV;
  for (double E : energiesMeV) {
    const STOPPINGMEASURE m = MeasureStoppingPower(p, E * kMeV, strata, rng);
    const ESTIMATE& s = q == Quantity::kCollision ? m.collision : m.radiative;
    values.push_back(ESTIMATE{s.value * perGramMeV, s.sdev * perGramMeV});
  }
  return values;
}

double EstarValue(const ESTARROW& row, Quantity q) {
  return q == Quantity::kCollision ? row.collision : (q == Quantity::kRadiative ? row.radiative : row.csdaRange);
}

void ExpectEstar(Quantity q, const std::vector<const char*>& materials, const std::vector<double>& energiesMeV,
                 double tolerance) {
  if (BuiltAuxDataFolder().empty()) std::printf("(without the DWBA ionization: the build made no IonDWBA.dat)\n");
  std::vector<std::string> columns, rowNames;
  for (double E : energiesMeV) columns.push_back(EnergyLabel(E * kMeV));
  std::vector<std::vector<COMPARISON>> rows;
  for (const char* name : materials) {
    const ESTARMATERIAL* found = EstarMaterial(name);
    ASSERT_NE(found, nullptr) << name;
    const ESTARMATERIAL& material = *found;
    ELECTRONPROBLEM p;
    ASSERT_TRUE(SetEstarMaterial(p, material, true, kHighestStoppingEnergy)) << material.name;
    const std::vector<ESTARROW> estar = ReadEstar(material.name);
    ASSERT_FALSE(estar.empty()) << "ESTAR rows of " << material.name;
    const std::vector<ESTIMATE> values = Measure(p, q, energiesMeV);
    rowNames.push_back(std::string(material.name).substr(0, 5));
    rows.emplace_back();
    for (size_t i = 0; i < energiesMeV.size(); ++i) {
      const ESTARROW* row = EstarRowAt(estar, energiesMeV[i]);
      ASSERT_NE(row, nullptr) << energiesMeV[i];
      std::ostringstream what;
      what << NameOf(q) << " of " << material.name << " at " << energiesMeV[i] << " MeV";
      rows.back().push_back(COMPARISON{values[i].value, values[i].sdev, EstarValue(*row, q), what.str()});
    }
  }
  PrintAndCheck(std::string(NameOf(q)) + " / ESTAR", columns, rowNames, rows, tolerance, kMaxRelSdev);
}

const std::vector<double> kStoppingEnergiesMeV = {0.1, 0.2, 0.5, 1, 2, 5, 10, 20};

TEST(StoppingPower, RadiativeFollowsEstarFrom30keVTo10MeV) {
  ExpectEstar(Quantity::kRadiative, {"Al", "Au"}, {0.03, 0.05, 0.08, 0.1, 0.2, 0.3, 0.5, 1, 2, 3, 5, 10},
              kRadiativeTolerance);
}

// The radiative stopping power of the sampled photon energies against the
// library's own: the bremsstrahlung cross section times the mean energy
// transfer (the second subsection of MF 26 MT 527), from 1 MeV, where the
// photon spectra lie a few MeV apart, to 100 MeV, between the spectra at 10
// or 12.2 MeV and at 100 GeV, where the library's mean lies above the means
// of both spectra scaled in k/E. At a spectrum's energy the sampled mean is
// the spectrum's own, which departs from the loss table by up to 0.6 % for
// these elements; beyond that only the measurement's own error is allowed.
TEST(StoppingPower, RadiativeFollowsTheLibraryMeanEnergyTransferUpTo100MeV) {
  constexpr double kSpectrumMeanOffset = 0.006;
  constexpr double kMaxRadiativeRelSdev = 0.003;
  const std::vector<double> energiesMeV = {1, 5, 10, 20, 50, 100};
  const int elements[] = {13, 29, 82};
  // Strata four times finer and four times the replicas of the default: the
  // measurement within 0.1 - 0.2 %.
  STRATIFICATION strata;
  strata.width = 0.005;
  strata.replicas = 32;
  std::vector<std::string> columns, rowNames;
  for (double E : energiesMeV) columns.push_back(EnergyLabel(E * kMeV));
  std::vector<std::vector<COMPARISON>> rows;
  for (int z : elements) {
    ELECTRONPROBLEM p;
    const int element[1] = {z};
    ASSERT_TRUE(SetElectronProblem(p, element, kOne, 1, kAnyConcentration, 1.0, energiesMeV.back() * kMeV,
                                   kLowestEnergy, kLowestEnergy, 0.0))
        << z;
    const Elem& el = p.elements[0];
    CRandGen rng;
    rowNames.push_back(elementSymbol[z]);
    rows.emplace_back();
    for (double E : energiesMeV) {
      int16_t hint = 0;
      const double sigmaBarn =
          Interp(E * kMeV, el.sectionEnergy[1], el.sectionCs[1], el.sectionSlope[1], el.sectionN[1], hint);
      hint = 0;
      const double meanLoss =
          Interp(E * kMeV, el.bremsLossEnergy, el.bremsLoss, el.bremsLossSlope, el.bremsLossN, hint);
      const ESTIMATE s = MeasureStoppingPower(p, E * kMeV, strata, rng).radiative;
      std::ostringstream what;
      what << "radiative stopping cross section (eV cm2) of " << elementSymbol[z] << " at " << E << " MeV";
      rows.back().push_back(COMPARISON{s.value, s.sdev, 1e-24 * sigmaBarn * meanLoss, what.str(),
                                       kSpectrumMeanOffset + 3.0 * s.sdev / s.value});
    }
  }
  PrintAndCheck("radiative stopping power / library (sigma x mean energy transfer)", columns, rowNames, rows,
                kSpectrumMeanOffset, kMaxRadiativeRelSdev);
}

TEST(StoppingPower, CollisionFollowsEstarFrom100keVTo20MeVWithTheDensityEffect) {
  ExpectEstar(Quantity::kCollision, {"Water_liquid", "Air_dry", "Al", "Cu", "Au", "Pb"}, kStoppingEnergiesMeV,
              kCollisionTolerance);
}

TEST(CsdaRange, FollowsEstarFrom100keVTo20MeV) {
  ExpectEstar(Quantity::kRange, {"Water_liquid", "Air_dry", "Al", "Cu", "Au", "Pb"}, kStoppingEnergiesMeV,
              kRangeTolerance);
}

}  // namespace
