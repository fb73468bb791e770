// The ICRU Report 37 model of the collision stopping power against ESTAR
// (NIST SRD 124), which is that model with Carlson's binding energies: the
// density-effect correction delta of Sternheimer's method made from the
// relaxation data's subshells, and the Bethe formula with it, for the fifteen
// materials of the reference table from 10 keV to 20 MeV; the mean excitation
// energies of compounds by Bragg's rule; no correction in a gas.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/material.h"
#include "driver/data/element_loader.h"
#include "driver/data/element_pool.h"
#include "driver/data/stopping_power_model.h"
#include "tests/support/reference_data.h"
#include "tests/support/test_paths.h"

namespace {

constexpr double kGramsPerEv = 1.78266192e-33;  // mass of 1 eV / c^2, g

// The elements of a reference material loaded from the ENDF/B files, and
// the material record over them (element g at index g).
struct LOADEDMATERIAL {
  ELEMENTPOOL pool;
  MATERIAL material{};
  double concentration = 0.0;  // atoms/cm^3
  ~LOADEDMATERIAL() { FreeElementPool(&pool); }
};

bool Load(const ESTARMATERIAL& r, LOADEDMATERIAL* loaded) {
  ELEMENTLOADOPTIONS options;
  options.endfFolder = EndfFolder();
  options.dataFolder = SharedDataFolder() + "aux/";
  options.useDPWelasticScatteringCrossSections = 0;
  options.ionDWBA = 0;
  options.dopplerBroadening = 0;
  options.minEnergy = 1e3;
  options.maxEnergy = 2e7;
  if (LoadElements(r.z.data(), static_cast<int>(r.z.size()), options, &loaded->pool) != 0) return false;
  MATERIAL& m = loaded->material;
  m.nElements = static_cast<int32_t>(r.z.size());
  double atoms = 0.0;
  for (double a : r.atoms) atoms += a;
  for (int g = 0; g < m.nElements; ++g) {
    m.element[g] = g;
    m.fraction[g] = r.atoms[g] / atoms;
    m.meanAtomicMass += m.fraction[g] * loaded->pool.elements[g].atomicMass * kGramsPerEv;
  }
  loaded->concentration = r.density / m.meanAtomicMass;
  return true;
}

// ESTAR's stopping power per gram from the model's per atom, MeV cm^2/g.
double PerGramMeV(const LOADEDMATERIAL& m, double perAtomEv) { return perAtomEv / m.material.meanAtomicMass / 1e6; }

TEST(StoppingPowerModel, ReproducesEstarsDensityEffectAndCollisionStoppingPower) {
  std::printf("%-13s %6s %8s %7s   delta / ESTAR at 0.1, 1, 10, 20 MeV; S_col / ESTAR\n", "material", "I (eV)", "hnu_p",
              "rho");
  for (const ESTARMATERIAL& r : EstarMaterials()) {
    LOADEDMATERIAL loaded;
    ASSERT_TRUE(Load(r, &loaded)) << r.name;
    const std::vector<ESTARROW> estar = ReadEstar(r.name);
    ASSERT_FALSE(estar.empty()) << r.name;
    const DENSITYEFFECT d = MaterialDensityEffect(loaded.material, loaded.pool.elements, loaded.concentration);
    std::printf("%-13s %6.1f %8.3f %7.3f  ", r.name, d.meanExcitation, d.plasmaEnergy, d.sternheimerFactor);
    double worst = 0.0;
    for (const ESTARROW& row : estar) {
      const double E = row.energyMeV * 1e6;
      const double delta = DensityEffectDelta(d, E);
      const double S = PerGramMeV(loaded, BetheStoppingPerAtom(d, E, false, delta));
      for (double at : {0.1, 1.0, 10.0, 20.0})
        if (std::fabs(row.energyMeV / at - 1.0) < 1e-9) std::printf(" %.3f/%.3f", delta, row.densityEffectDelta);
      worst = std::max(worst, std::fabs(S / row.collision - 1.0));
      // ESTAR's binding energies are Carlson's, ours EADL's: the outer
      // subshells of molybdenum differ most (delta 0.07 higher below 1 MeV,
      // the stopping power 0.5 % lower).
      const bool molybdenum = r.z[0] == 42;
      EXPECT_NEAR(delta, row.densityEffectDelta, (molybdenum ? 0.08 : 0.03) + 0.1 * row.densityEffectDelta)
          << r.name << " at " << row.energyMeV << " MeV";
      EXPECT_NEAR(S / row.collision, 1.0, molybdenum ? 0.006 : 0.003) << r.name << " at " << row.energyMeV << " MeV";
    }
    std::printf("; worst %.4f\n", worst);
  }
}

TEST(StoppingPowerModel, CompoundsFollowBraggsRuleAndGasesHaveNoCorrection) {
  struct CASE {
    ESTARMATERIAL material;
    double meanExcitation;  // eV, ICRU Report 37
    double tolerance;       // eV
  };
  const CASE cases[] = {
      {{"Water_liquid", {1, 8}, {2.0, 1.0}, 1.0}, 75.0, 0.5},
      {{"Air_dry", {6, 7, 8, 18}, {1.5e-4, 0.78443, 0.21076, 0.004671}, 1.20479e-3}, 85.7, 0.1},
      {{"NaI", {11, 53}, {1.0, 1.0}, 3.667}, 452.0, 1.0},
      // Water vapour takes the elementary value of oxygen, 95 eV.
      {{"steam", {1, 8}, {2.0, 1.0}, 7.56e-4}, 69.0, 0.5},
  };
  for (const CASE& c : cases) {
    LOADEDMATERIAL loaded;
    ASSERT_TRUE(Load(c.material, &loaded)) << c.material.name;
    const DENSITYEFFECT d = MaterialDensityEffect(loaded.material, loaded.pool.elements, loaded.concentration);
    EXPECT_NEAR(d.meanExcitation, c.meanExcitation, c.tolerance) << c.material.name;
    if (c.material.density < kGasDensity) {
      EXPECT_EQ(d.conduction, 0.0) << c.material.name;
      EXPECT_LT(DensityEffectDelta(d, 20e6), 0.01) << c.material.name;
    }
  }
}

}  // namespace
