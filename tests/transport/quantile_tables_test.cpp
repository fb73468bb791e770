// The quantile tables against the draws they stand for: the same probability
// r gives the same elastic deflection within a small fraction of t = 1 - mu
// and the same knock-on energy within a small fraction of T, at the grid
// energies and between them, for electrons and (with the partial-wave data)
// positrons; and the places of the probabilities among the nodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "core/elem.h"
#include "core/randgen.h"
#include "driver/data/aux_files.h"
#include "driver/data/element_loader.h"
#include "driver/data/element_pool.h"
#include "tests/support/chisquare.h"
#include "tests/support/test_paths.h"
#include "transport/electron_interactions.h"

namespace {

// Every node is placed on itself: fraction 0 at probability 1 - q on the
// forward side and q on the backward side; a probability between two nodes
// falls between them; below the last octave the exact draw takes over.
TEST(QuantilePlace, NodesAndProbabilitiesBetweenThem) {
  for (int j = 0; j + 1 < kQuantileSideNodes; ++j) {
    const double q = QuantileNodeQ(j);
    QUANTILEPLACE forward{}, backward{}, between{};
    ASSERT_TRUE(QuantilePlace(1.0 - q, &forward)) << j;
    EXPECT_EQ(forward.node, j);
    EXPECT_EQ(forward.fraction, 0.0);
    if (j > 0) {  // q = 1/2 is the forward side's
      ASSERT_TRUE(QuantilePlace(q, &backward)) << j;
      EXPECT_EQ(backward.node, kQuantileSideNodes + j);
      EXPECT_EQ(backward.fraction, 0.0);
    }
    const double q1 = QuantileNodeQ(j + 1);
    ASSERT_TRUE(QuantilePlace(0.25 * q + 0.75 * q1, &between)) << j;
    EXPECT_EQ(between.node, kQuantileSideNodes + j);
    EXPECT_NEAR(between.fraction, 0.75, 1e-9);
  }
  EXPECT_EQ(QuantileNodeQ(0), 0.5);
  EXPECT_EQ(QuantileNodeQ(kQuantileSideNodes - 1), std::ldexp(1.0, -(kQuantileOctaves + 1)));
  QUANTILEPLACE place{};
  EXPECT_TRUE(QuantilePlace(std::ldexp(1.0, -24), &place));  // the generator's smallest draw
  EXPECT_TRUE(QuantilePlace(1.0 - std::ldexp(1.0, -24), &place));
  EXPECT_FALSE(QuantilePlace(std::ldexp(1.0, -26), &place));
  EXPECT_FALSE(QuantilePlace(0.0, &place));
  EXPECT_FALSE(QuantilePlace(1.0 - std::ldexp(1.0, -30), &place));
  EXPECT_FALSE(QuantilePlace(1.0, &place));
  EXPECT_FALSE(QuantilePlace(-0.25, &place));
  EXPECT_FALSE(QuantilePlace(1.5, &place));
  EXPECT_FALSE(QuantilePlace(std::nan(""), &place));
}

// A row of one refined step (node 40 of the forward side, its 17 values
// behind the row) read at places within it, in the step below it (up to the
// refined node's value, the refinement's first) and beside a plain mark.
TEST(QuantileRefinement, StepsReadTheirRefinementAndSpareTheStepBelow) {
  std::vector<float> table(kQuantileNodes, 0.0f);
  for (int j = 0; j < kQuantileNodes; ++j) table[j] = static_cast<float>(j);
  const int node = 40;
  const uint32_t distance = static_cast<uint32_t>(kQuantileNodes - node);
  for (int k = 0; k <= kQuantileSubSteps; ++k) table.push_back(static_cast<float>(node + k * k / 256.0));
  table[node] = std::bit_cast<float>(kQuantileQuietNaN | distance);
  table[100] = std::bit_cast<float>(kQuantileQuietNaN);                 // marked without refinement
  table[kQuantileNodes + 5] = std::numeric_limits<float>::quiet_NaN();  // a marked sub-step (4 and 5)
  const float* row = table.data();
  struct CASE {
    int node;
    double fraction;
    double expected;  // NaN: the exact draw
  };
  const double nan = std::nan("");
  // Sub-step k of the refinement runs from node + k^2/256 to node + (k + 1)^2/256.
  for (const CASE& c :
       {CASE{node, 0.0, node}, CASE{node, 0.5, node + 64 / 256.0}, CASE{node, 0.53125, node + (64 + 0.5 * 17) / 256},
        CASE{node, 0.999, node + (225 + 0.984 * 31) / 256}, CASE{node - 1, 0.25, node - 0.75},
        CASE{node + 1, 0.5, node + 1.5}, CASE{node, 0.27, nan}, CASE{node, 0.33, nan}, CASE{99, 0.5, nan},
        CASE{100, 0.5, nan}}) {
    const QUANTILEPLACE place{c.node, c.fraction};
    const double v = QuantileRowValue(row, place);
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(v)) << c.node << " " << c.fraction;
    } else {
      EXPECT_NEAR(v, c.expected, 1e-6) << c.node << " " << c.fraction;
    }
  }
}

// Elements loaded as a run with the default physics loads them (partial-wave
// elastic distributions of electrons and positrons) when the auxiliary data
// files were built, else with the ENDF/B distributions of electrons.
struct LOADEDELEMENTS {
  ELEMENTPOOL pool;
  bool partialWave = false;
  ~LOADEDELEMENTS() { FreeElementPool(&pool); }
};

bool Load(const std::vector<int>& zs, bool partialWave, int smoothCdf, LOADEDELEMENTS* loaded) {
  ELEMENTLOADOPTIONS options;
  options.endfFolder = EndfFolder();
  options.minEnergy = 1e3;
  options.maxEnergy = 2e7;
  options.smoothCDF_elastic = smoothCdf;
  options.smoothCDF_inelastic = smoothCdf;
  const std::string built = BuiltAuxDataFolder();
  AUXELECTRONDATA aux;
  loaded->partialWave = partialWave && !built.empty();
  if (loaded->partialWave) {
    options.dataFolder = built;
    if (OpenAuxiliaryDataFiles(options, &aux.files) != 0) return false;
    if (ReadAltCrossSectionsInfo(nullptr, "", zs.data(), static_cast<int>(zs.size()), nullptr, &aux.alt) != 0)
      return false;
  } else {
    options.dataFolder = SharedDataFolder() + "aux/";
    options.useDPWelasticScatteringCrossSections = 0;
  }
  testing::internal::CaptureStdout();
  const int code = LoadElements(zs.data(), static_cast<int>(zs.size()), options, loaded->partialWave ? &aux : nullptr,
                                &loaded->pool);
  testing::internal::GetCapturedStdout();
  CloseAuxiliaryDataFiles(&aux.files);
  return code == 0;
}

// t = 1 - mu kept above the smallest value the histogram takes apart from 0.
double AtLeastTiny(double t) { return t > 1e-300 ? t : 1e-300; }

// The probabilities compared: both tails down to the generator's finest step
// (r = 2^-x and 1 - 2^-x, x from 1 to 24, off the nodes) and the middle.
std::vector<double> Probabilities() {
  std::vector<double> r;
  for (int k = 0; k < 1500; ++k) {
    const double x = 1.0 + 23.0 * (k + 0.37) / 1500.0;
    r.push_back(std::exp2(-x));
    r.push_back(1.0 - std::exp2(-x));
    r.push_back((k + 0.5) / 1500.0);
  }
  return r;
}

// The largest |ln t| difference between the tables' draw and the exact one
// over the probabilities, at place p of the set; t below 1e-280 (a table's
// last cosine, 1) counts as equal.
double LargestLnTDifference(const ELASTICSET& set, const ELASTICPOINT& p, int smooth, const std::vector<double>& rs,
                            double* worstR) {
  ELASTICSET exact = set;
  exact.quantileLnT = nullptr;
  double worst = 0.0;
  for (double r : rs) {
    const double tTable = 1.0 - SampleElasticCosineAt(r, set, p, smooth);
    const double tExact = 1.0 - SampleElasticCosineAt(r, exact, p, smooth);
    if (tExact < 1e-280 && tTable < 1e-280) continue;
    // mu = 1 - t loses t's digits below about 1e-16: compare there in mu.
    const double d = tExact > 1e-12 ? std::fabs(std::log(tTable / tExact)) : std::fabs(tTable - tExact) / 1e-12;
    if (d > worst) {
      worst = d;
      *worstR = r;
    }
  }
  return worst;
}

// The share of the probabilities that the quantile rows leave to the exact
// draw at place p of the set: the draws at the midpoints of 2^16 equal steps.
double ExactShare(const ELASTICSET& set, const ELASTICPOINT& p) {
  constexpr int kDraws = 1 << 16;
  int exact = 0;
  double mu = 0.0;
  for (int k = 0; k < kDraws; ++k) exact += ElasticQuantileCosine((k + 0.5) / kDraws, set.quantileLnT, p, &mu) ? 0 : 1;
  return static_cast<double>(exact) / kDraws;
}

// At every grid energy and in every interval (at a third of it in ln E, with
// the Wentzel law in the wide ones of the ENDF/B distributions): the largest
// difference of ln t, for both settings of SMOOTH_CDF_ELASTIC and both
// sources of the distributions.
TEST(ElasticQuantileTables, DrawAsTheExactSamplerDoesAtEveryEnergy) {
  const std::vector<int> zs = {6, 13, 79};
  const std::vector<double> rs = Probabilities();
  for (const auto& [partialWave, smooth] :
       {std::pair{true, 1}, std::pair{true, 0}, std::pair{false, 0}, std::pair{false, 1}}) {
    LOADEDELEMENTS loaded;
    ASSERT_TRUE(Load(zs, partialWave, smooth, &loaded));
    for (size_t g = 0; g < zs.size(); ++g) {
      const Elem& el = loaded.pool.elements[g];
      ASSERT_EQ(el.elasticQuantileSmooth, smooth);
      for (int setIndex = 0; setIndex < (loaded.partialWave ? 2 : 1); ++setIndex) {
        const ELASTICSET set = setIndex == 0 ? ElectronElasticSet(el) : PositronElasticSet(el);
        ASSERT_NE(set.quantileLnT, nullptr) << "Z=" << el.Z << " set " << setIndex;
        double worst = 0.0, worstR = 0.0, worstE = 0.0, exactShare = 0.0;
        for (int i = 0; i + 1 < el.elasticNE; ++i) {
          for (double w : {0.0, 1.0 / 3.0}) {
            const ELASTICPOINT p = ElasticPointOn(set, static_cast<int16_t>(i), w);
            double r = 0.0;
            const double d = LargestLnTDifference(set, p, smooth, rs, &r);
            if (d > worst) {
              worst = d;
              worstR = r;
              worstE = el.elasticEnergy[i] * std::pow(el.elasticEnergy[i + 1] / el.elasticEnergy[i], w);
            }
            exactShare = std::max(exactShare, ExactShare(set, p));
          }
        }
        std::printf(
            "Z=%d %s %s, smooth %d: largest |ln t| difference %.2e (E %.4g eV, r %.17g), at most %.3f %% of the draws "
            "exact\n",
            el.Z, setIndex == 0 ? "e-" : "e+", loaded.partialWave ? "partial-wave" : "ENDF/B", smooth, worst, worstE,
            worstR, 100.0 * exactShare);
        EXPECT_LT(worst, 2.0 * kElasticQuantileLnTTolerance)
            << "Z=" << el.Z << " set " << setIndex << " smooth " << smooth << " partial-wave " << loaded.partialWave;
        // The departing steps are refined: the exact draw is left only a
        // few sub-steps.
        EXPECT_LT(exactShare, 0.01) << "Z=" << el.Z << " set " << setIndex << " smooth " << smooth;
      }
    }
  }
}

// Against the tabulated densities themselves, integrated exactly, not the
// exact sampler: deflections drawn through the quantile rows at grid
// energies of aluminium and gold, histogrammed in ln(1 - mu), which resolves
// the forward peak that bins in mu would lump together. With the
// partial-wave data (electrons and positrons) the density is linear between
// the cosines; with the ENDF/B data and SMOOTH_CDF_ELASTIC 0 it is constant
// within each interval, and the kinks at the cosines make the quantile rows
// refine their steps there.
TEST(ElasticQuantileTables, DeflectionsFollowTheTabulatedDensities) {
  CRandGen rng;
  int tests = 0;
  std::vector<std::string> failures;
  for (const auto& [partialWave, smooth] : {std::pair{true, 1}, std::pair{false, 0}}) {
    LOADEDELEMENTS loaded;
    ASSERT_TRUE(Load({13, 79}, partialWave, smooth, &loaded));
    for (int g = 0; g < 2; ++g) {
      const Elem& el = loaded.pool.elements[g];
      for (int setIndex = 0; setIndex < (loaded.partialWave ? 2 : 1); ++setIndex) {
        const ELASTICSET set = setIndex == 0 ? ElectronElasticSet(el) : PositronElasticSet(el);
        for (int e : {el.elasticNE / 4, el.elasticNE / 2, 3 * el.elasticNE / 4}) {
          const ELASTICPOINT p = ElasticPointOn(set, static_cast<int16_t>(e), 0.0);
          std::vector<double> lnT;
          for (int k = 0; k < 400000; ++k)
            lnT.push_back(std::log(AtLeastTiny(1.0 - SampleElasticCosineAt(rng.random(), set, p, smooth))));
          const double* cos = set.cos[e].table();
          const double* cum = set.cum[e].table();
          const int n = set.n[e];
          const auto tableCdf = [&](double mu) {
            if (smooth != 0) return TableCdf(cos, set.pdf[e].table(), cum, n, mu);
            if (mu <= cos[0]) return 0.0;
            if (mu >= cos[n - 1]) return 1.0;
            int i = 0;
            while (mu >= cos[i + 1]) ++i;
            return cum[i] + (cum[i + 1] - cum[i]) * (mu - cos[i]) / (cos[i + 1] - cos[i]);
          };
          const auto cdf = [&](double y) { return 1.0 - tableCdf(1.0 - std::exp(y)); };
          const auto r = ChiSquareAgainstCdf(lnT, cdf, std::log(1e-12), std::log(2.0), 120);
          ++tests;
          if (!ChiSquarePasses(r, 12))
            failures.push_back("Z=" + std::to_string(el.Z) + " set " + std::to_string(setIndex) + " smooth " +
                               std::to_string(smooth) + " E " + std::to_string(el.elasticEnergy[e]) + ": " +
                               Describe(r));
        }
      }
    }
  }
  EXPECT_GT(tests, 0);
  for (const std::string& f : failures) ADD_FAILURE() << f;
}

// The same for the knock-on energies of every subshell of carbon, aluminium
// and gold (the relative difference of T, beyond 1e-3 eV), with both
// settings of SMOOTH_CDF_INELASTIC.
TEST(KnockOnQuantileTables, DrawAsTheSpectraDoAtEveryEnergy) {
  const std::vector<int> zs = {6, 13, 79};
  const std::vector<double> rs = Probabilities();
  for (int smooth : {1, 0}) {
    LOADEDELEMENTS loaded;
    ASSERT_TRUE(Load(zs, false, smooth, &loaded));
    for (size_t g = 0; g < zs.size(); ++g) {
      const Elem& el = loaded.pool.elements[g];
      ASSERT_EQ(el.ionQuantileSmooth, smooth);
      double worst = 0.0, worstR = 0.0, worstE = 0.0;
      int worstShell = -1, rows = 0;
      for (int s = 0; s < el.nSubshells; ++s) {
        if (el.ionSpecNE[s] < 1) continue;
        ASSERT_NE(el.ionQuantileLnW[s].get(), nullptr) << "Z=" << el.Z << " subshell " << s;
        ++rows;
        for (int i = 0; i + 1 < el.ionSpecNE[s]; ++i) {
          for (double w : {0.0, 1.0 / 3.0}) {
            for (double r : rs) {
              const double table = SampleKnockOnEnergyOn(r, el, s, static_cast<int16_t>(i), w, smooth);
              const double spectra = SampleKnockOnEnergyFromSpectra(r, el, s, static_cast<int16_t>(i), w, smooth);
              const double d = std::fabs(table - spectra) / (spectra + 1e-3 / kKnockOnQuantileTolerance);
              if (d > worst) {
                worst = d;
                worstR = r;
                worstShell = s;
                worstE = el.ionSpecEnergy[s][i] * std::pow(el.ionSpecEnergy[s][i + 1] / el.ionSpecEnergy[s][i], w);
              }
            }
          }
        }
      }
      std::printf(
          "Z=%d smooth %d, %d subshells: largest relative difference of T %.2e (subshell %d, E %.4g eV, r %.17g)\n",
          el.Z, smooth, rows, worst, worstShell, worstE, worstR);
      EXPECT_LT(worst, 2.0 * kKnockOnQuantileTolerance) << "Z=" << el.Z << " smooth " << smooth;
    }
  }
}

}  // namespace
