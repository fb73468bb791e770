// Photon transport against physics: uncollided transmission, interaction
// fractions, the angular distributions of coherent and incoherent scattering,
// Doppler broadening, photoelectron and pair energies, fluorescence lines,
// the relaxation stack and energy conservation per history.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include "core/constants.h"
#include "core/element_table.h"
#include "driver/data/element_loader.h"
#include "tests/support/chisquare.h"
#include "tests/transport/photon_fixture.h"
#include "transport/photon_flight.h"
#include "transport/photon_interactions.h"
#include "transport/photon_step.h"
#include "transport/relaxation.h"
#include "transport/stats_scoring.h"
#include "transport/worker.h"

namespace {

constexpr double kLnZero = -745.0;

// A density normalised over [-1, 1] by Simpson's rule on a fine grid.
std::function<double(double)> Normalised(std::function<double(double)> f) {
  const int n = 200000;
  const double h = 2.0 / n;
  double sum = f(-1.0) + f(1.0);
  for (int i = 1; i < n; ++i) sum += (i % 2 == 1 ? 4.0 : 2.0) * f(-1.0 + i * h);
  const double norm = sum * h / 3.0;
  return [f, norm](double mu) { return f(mu) / norm; };
}

// A synthetic element whose form factor and scattering function are Z at
// every momentum transfer (no anomalous factors, one subshell of no binding).
ElemStaging* FlatFactorElement(int z) {
  ElemStaging* el = new ElemStaging[1]();
  el->Z = z;
  const double x[3] = {0.0, 1.0, 1e4};
  for (int i = 0; i < 3; ++i) {
    el->ffX[i] = el->sfX[i] = x[i];
    el->ff[i] = el->sf[i] = z;
    el->ffLnX[i] = el->sfLnX[i] = x[i] > 0.0 ? std::log(x[i]) : kLnZero;
    el->ffLnY[i] = el->sfLnY[i] = std::log(static_cast<double>(z));
  }
  el->ffN = el->sfN = 3;
  BuildFormFactorIntegrals(el);
  el->nSubshells = 1;
  el->subshellDesignator[0] = 1;
  el->cumOccupancy[0] = 1.0;
  return el;
}

std::vector<double> CoherentCosines(PHOTONPROBLEM& p, double E, int n) {
  const Constants& k = GetConstants();
  PHOTONELEMENTCACHE c;
  CoherentSetUp(p.elements[0], E, k.restEn, k.constFact_coh, c);
  CRandGen& rng = p.streams.generators[0];
  std::vector<double> mu;
  while (static_cast<int>(mu.size()) < n) {
    double m = 0.0, ratio = 0.0;
    if (CoherentTry(p.elements[0], c, rng, &m, &ratio)) mu.push_back(m);
  }
  return mu;
}

std::vector<double> IncoherentCosines(PHOTONPROBLEM& p, double E, int n) {
  const Constants& k = GetConstants();
  PHOTONELEMENTCACHE c;
  IncoherentSetUp(p.elements[0], E, k.restEn, k.constFact_coh, c);
  CRandGen& rng = p.streams.generators[0];
  std::vector<double> mu;
  while (static_cast<int>(mu.size()) < n) {
    double m = 0.0, eps = 0.0;
    if (IncoherentTry(p.elements[0], c, k.constFact_incoh, rng, &m, &eps)) mu.push_back(m);
  }
  return mu;
}

}  // namespace

// ---------------------------------------------------------------------------
// Flight and collision sampling with the real data
// ---------------------------------------------------------------------------

struct TRANSMISSIONCASE {
  std::vector<int> z;
  std::vector<double> fractions;
  double E;      // eV
  double w;      // cm
  double n;      // atoms / cm^3
};

TEST(PhotonFlight, UncollidedTransmissionIsExponential) {
  const TRANSMISSIONCASE cases[] = {
      {{82}, {1.0}, 662e3, 0.5, 3.30e22},
      {{29}, {1.0}, 60e3, 0.01, 8.49e22},
      {{1, 8}, {2.0, 1.0}, 100e3, 5.0, 1.0e23},
      {{6}, {1.0}, 20e6, 5.0, 1.1e23},
  };
  const int histories = 40000;
  for (const TRANSMISSIONCASE& t : cases) {
    PHOTONPROBLEM p;
    ASSERT_TRUE(LoadPhotonElements(p, t.z, t.fractions));
    SetPhotonRun(p, t.E, t.w, t.n, histories);
    p.task->RunHistories();
    ASSERT_EQ(p.task->fatalError.load(), 0);
    const double interacted = static_cast<double>(p.task->stats->slot[statslot::nSourceInteracted].n);
    const double expectedT = std::exp(-t.n * MaterialSigmas(p, t.E).total * t.w);
    const CHISQUARERESULT r =
        ChiSquareTest({histories - interacted, interacted}, {histories * expectedT, histories * (1.0 - expectedT)});
    EXPECT_TRUE(ChiSquarePasses(r, 4)) << "Z " << t.z[0] << " E " << t.E << ": " << Describe(r);
  }
}

TEST(PhotonFlight, InteractionFractionsFollowTheCrossSections) {
  const TRANSMISSIONCASE cases[] = {
      {{1, 8}, {2.0, 1.0}, 100e3, 1.0, 1e23},
      {{82}, {1.0}, 5e6, 1.0, 3.3e22},
      {{29}, {1.0}, 30e3, 1.0, 8.49e22},
  };
  for (const TRANSMISSIONCASE& t : cases) {
    PHOTONPROBLEM p;
    ASSERT_TRUE(LoadPhotonElements(p, t.z, t.fractions));
    SetPhotonRun(p, t.E, t.w, t.n, 1);
    CTask& task = *p.task;
    task.rng = &p.streams.generators[0];
    task.cell = &p.cell;
    task.material = &p.material;
    task.kind = kPhoton;
    task.E = t.E;
    const int n = 200000;
    std::vector<double> observed(4, 0.0), expected(4, 0.0);
    for (int i = 0; i < n; ++i) {
      PhotonCrossSections(task);
      SamplePhotonCollision(task);
      observed[task.phot.interaction] += 1.0;
    }
    const PHOTONSIGMAS s = MaterialSigmas(p, t.E);
    EXPECT_NEAR(task.phot.sigma_tot, s.total, 1e-12 * s.total);
    for (int i = 0; i < 4; ++i) expected[i] = n * s.part[i] / s.total;
    const CHISQUARERESULT r = ChiSquareTest(observed, expected);
    EXPECT_TRUE(ChiSquarePasses(r, 3)) << "Z " << t.z[0] << " E " << t.E << ": " << Describe(r);
  }
}

// Energies that recur between others (a source energy, fluorescence lines)
// come back from the kept lookups, also after many other energies have
// passed through their sets: every value the collision sampling reads
// (the totals, each element's parts, the subshell a draw selects and its
// interval, which places the photoelectron) is the one a fresh lookup gives.
// The energies of incoherent scatters (looked up once) are not kept, so the
// recurring ones stay.
TEST(PhotonFlight, RecurringEnergiesGiveTheValuesOfAFreshLookup) {
  const TRANSMISSIONCASE cases[] = {
      {{82}, {1.0}, 662e3, 1.0, 3.3e22},
      {{1, 8}, {2.0, 1.0}, 662e3, 1.0, 1e23},
  };
  std::vector<double> energies = {662e3, 75e3, 662e3, 300e3, 88e3, 662e3, 75e3, 75e3, 20e3, 300e3, 662e3, 662e3};
  // Scattered energies, each once, between the recurring ones.
  for (int i = 0; i < 300; ++i) {
    energies.push_back(15e3 + 2113.7 * i);
    energies.push_back(i % 3 == 0 ? 662e3 : (i % 3 == 1 ? 75e3 : 88e3));
  }
  for (const TRANSMISSIONCASE& t : cases) {
    PHOTONPROBLEM p;
    ASSERT_TRUE(LoadPhotonElements(p, t.z, t.fractions));
    SetPhotonRun(p, t.E, t.w, t.n, 1);
    CTask& task = *p.task;
    task.cell = &p.cell;
    task.material = &p.material;
    task.kind = kPhoton;
    auto fresh = std::make_unique<CTask>(false);
    fresh->cell = &p.cell;
    fresh->material = &p.material;
    fresh->kind = kPhoton;
    std::set<double> once;
    for (size_t i = 0; i < energies.size(); ++i) {
      const double E = energies[i];
      // Every second scattered energy comes from an incoherent scatter.
      const bool fromScatter = i >= 12 && i % 4 == 0;
      if (fromScatter) once.insert(E);
      task.phot.energyOnce = fromScatter ? 1 : 0;
      task.E = E;
      PhotonCrossSections(task);
      fresh->phot = PHOTONSTATE{};
      fresh->E = E;
      PhotonCrossSections(*fresh);
      EXPECT_EQ(task.phot.sigma_tot, fresh->phot.sigma_tot) << "E " << E;
      EXPECT_EQ(task.phot.sigma_scat, fresh->phot.sigma_scat) << "E " << E;
      for (int32_t j = 0; j < p.material.nElements; ++j) {
        const int32_t e = p.material.element[j];
        PHOTONELEMENTCACHE& a = task.phot.elements[e];
        PHOTONELEMENTCACHE& b = fresh->phot.elements[e];
        // The kept lookup brings its subshell sums; the fresh one sums as far as a draw needs.
        EXPECT_EQ(a.keptShellSum != nullptr, !fromScatter) << "E " << E;
        EXPECT_EQ(b.keptShellSum, nullptr) << "E " << E;
        EXPECT_EQ(a.sigma_coh, b.sigma_coh);
        EXPECT_EQ(a.sigma_incoh, b.sigma_incoh);
        EXPECT_EQ(a.total, b.total);
        EXPECT_EQ(a.cumulative, b.cumulative);
        EXPECT_EQ(a.sigma_photo, b.sigma_photo);
        const Elem& el = GetElem(e);
        for (const double share : {1e-9, 0.1, 0.5, 0.83, 0.97, 1.0}) {
          const double y = share * a.sigma_photo;
          if (!(y > 0.0)) continue;
          const int32_t s = PhotoelectricSubshell(el, task.phot.lnE, y, a);
          EXPECT_EQ(s, PhotoelectricSubshell(el, fresh->phot.lnE, y, b)) << "E " << E << " share " << share;
          EXPECT_EQ(a.hintShell[s], b.hintShell[s]) << "E " << E << " subshell " << s;
        }
      }
    }
    std::set<double> kept;
    for (const auto& set : task.phot.lookups->entries)
      for (const PHOTONLOOKUPENTRY& entry : set) kept.insert(entry.keyEnergy);
    for (double E : once) EXPECT_EQ(kept.count(E), 0u) << "E " << E;
    for (double E : {662e3, 75e3, 88e3}) EXPECT_EQ(kept.count(E), 1u) << "E " << E;
  }
}

// One search of the union of the subshell grids places the energy on every
// subshell's grid: each subshell's running sum is the one of a search per
// subshell, across the edges, below the lowest grid point and above the
// highest, bit for bit with the exponentials four at a time (where the
// processor has them) and one at a time. A draw y selects the first subshell
// whose running sum reaches it, whether the lookup summed the subshells or
// the draw sums them as far as it needs.
TEST(PhotonFlight, TheUnionGridGivesTheSumsOfOneSearchPerSubshell) {
#if defined(TQ_HOST_AVX2)
  const bool wide = fastExpWide;
  for (const bool form : {wide, false}) {
    fastExpWide = form;
#else
  for (const bool form : {false}) {
#endif
    for (int z : {82, 8, 1}) {
      PHOTONPROBLEM p;
      ASSERT_TRUE(LoadPhotonElements(p, {z}, {1.0}));
      SetPhotonRun(p, 1e5, 1.0, 1e22, 1);
      const Elem& el = p.elements[0];
      ASSERT_GE(el.photoionUnionN, 2) << "Z " << z;
      PHOTONELEMENTCACHE known, drawn;
      const size_t n = static_cast<size_t>(el.nSubshells);
      std::vector<int16_t> hints(n, 0), intervals(n, 0);
      std::vector<double> sums(n, 0.0), unionSums(n, 0.0);
      known.keptShellSum = unionSums.data();
      known.keptShellInterval = intervals.data();
      for (double E = 0.5; E < 2e11; E *= 1.0137) {
        const double lnE = std::log(E);
        SubshellSums(el, lnE, known, unionSums.data(), intervals.data());
        double total = 0.0;
        for (size_t s = 0; s < n; ++s) {
          total += LogLogOrZero(lnE, el.photoionLnEnergy[s], el.photoionLnCs[s], el.photoionSlope[s], el.photoionN[s],
                                GRIDBUCKETS{}, &hints[s]);
          sums[s] = total;
          ASSERT_EQ(unionSums[s], total) << "Z " << z << " E " << E << " subshell " << s << " four-lane " << form;
          const int16_t m = el.photoionN[s];
          if (m >= 2 && lnE >= el.photoionLnEnergy[s][0] && lnE < el.photoionLnEnergy[s][m - 1]) {
            ASSERT_EQ(intervals[s], hints[s]) << "Z " << z << " E " << E << " subshell " << s;
          }
        }
        for (const double share : {1e-12, 0.05, 0.5, 0.8, 0.999, 1.0}) {
          const double y = share * total;
          if (!(y > 0.0)) continue;
          const int32_t first = static_cast<int32_t>(std::lower_bound(sums.begin(), sums.end(), y) - sums.begin());
          ASSERT_EQ(PhotoelectricSubshell(el, lnE, y, known), first) << "Z " << z << " E " << E << " share " << share;
          ASSERT_EQ(PhotoelectricSubshell(el, lnE, y, drawn), first) << "Z " << z << " E " << E << " share " << share;
          ASSERT_EQ(known.hintShell[first], hints[static_cast<size_t>(first)]) << "Z " << z << " E " << E;
          ASSERT_EQ(drawn.hintShell[first], hints[static_cast<size_t>(first)]) << "Z " << z << " E " << E;
        }
      }
    }
  }
#if defined(TQ_HOST_AVX2)
  fastExpWide = wide;
#endif
}

// The total photoelectric cross section that decides between the
// interactions is tabulated at set-up from the subshells: it agrees with
// their sum to 1e-6 at every energy (between the points of the union grid
// and just beside the edges), and vanishes where the sum does.
TEST(PhotonFlight, TheTotalPhotoelectricTableIsTheSumOfTheSubshells) {
  for (int z : {1, 8, 29, 50, 74, 82, 92, 100}) {
    PHOTONPROBLEM p;
    ASSERT_TRUE(LoadPhotonElements(p, {z}, {1.0}));
    const Elem& el = p.elements[0];
    ASSERT_GE(el.photoTotalN, 2) << "Z " << z;
    std::vector<double> lnEnergies;
    for (int32_t u = 0; u + 1 < el.photoionUnionN; ++u) {
      const double a = el.photoionUnionLnEnergy[u], b = el.photoionUnionLnEnergy[u + 1];
      lnEnergies.push_back(std::nextafter(a, b));
      for (int k = 1; k < 16; ++k) lnEnergies.push_back(a + (b - a) * k / 16.0);
      lnEnergies.push_back(std::nextafter(b, a));
    }
    lnEnergies.push_back(el.photoionUnionLnEnergy[0] - 1e-3);
    lnEnergies.push_back(el.photoionUnionLnEnergy[el.photoionUnionN - 1]);
    PHOTONELEMENTCACHE c;
    std::vector<double> sums(static_cast<size_t>(el.nSubshells) + 1, 0.0);
    std::vector<int16_t> intervals(sums.size(), 0);
    double worst = 0.0;
    for (const double lnE : lnEnergies) {
      SubshellSums(el, lnE, c, sums.data(), intervals.data());
      const double sum = el.nSubshells > 0 ? sums[static_cast<size_t>(el.nSubshells) - 1] : 0.0;
      const double table = PhotoelectricCrossSection(el, lnE, c);
      if (sum == 0.0) {
        ASSERT_EQ(table, 0.0) << "Z " << z << " ln E " << lnE;
        continue;
      }
      worst = std::max(worst, std::fabs(table / sum - 1.0));
    }
    EXPECT_LT(worst, 1e-6) << "Z " << z;
  }
}

// The bucket search of a grid, with its buckets or without (the whole grid
// one bucket), finds the interval of the halving search over the whole grid
// at every grid point, just beside it on either side and between points: the union photoionization grid, the coherent
// and incoherent ln E grids, the ln x grid of S(x) (which starts at ln 0) and the grid of the total photoelectric cross
// section.
TEST(PhotonFlight, TheBucketSearchFindsTheIntervalOfTheHalvingSearch) {
  for (int z : {82, 8, 1}) {
    PHOTONPROBLEM p;
    ASSERT_TRUE(LoadPhotonElements(p, {z}, {1.0}));
    const Elem& el = p.elements[0];
    const struct {
      const char* name;
      const double* g;
      int32_t n;
      const GRIDBUCKETS& buckets;
    } grids[] = {
        {"union", el.photoionUnionLnEnergy, el.photoionUnionN, el.photoionUnionBuckets},
        {"coherent", el.cohLnEnergy, el.cohN, el.cohBuckets},
        {"incoherent", el.incohLnEnergy, el.incohN, el.incohBuckets},
        {"S(x)", el.sfLnX, el.sfN, el.sfBuckets},
        {"photoelectric total", el.photoTotalLnEnergy, el.photoTotalN, el.photoTotalBuckets},
    };
    for (const auto& grid : grids) {
      ASSERT_GT(grid.buckets.count, 0) << "Z " << z << " " << grid.name;
      const int16_t n = static_cast<int16_t>(grid.n);
      for (int32_t j = 0; j < n; ++j) {
        const double x = grid.g[j];
        const double next = j + 1 < n ? grid.g[j + 1] : x;
        for (double v : {x, std::nextafter(x, -HUGE_VAL), std::nextafter(x, HUGE_VAL), 0.5 * (x + next)}) {
          if (!(v >= grid.g[0] && v < grid.g[n - 1])) continue;
          const int16_t halving = IntervalByHalving(v, grid.g, n);
          ASSERT_EQ(FindInBuckets(v, grid.g, n, grid.buckets), halving)
              << "Z " << z << " " << grid.name << " point " << j << " x " << v;
          ASSERT_EQ(FindInBuckets(v, grid.g, n, GRIDBUCKETS{}), halving)
              << "Z " << z << " " << grid.name << " without buckets, point " << j << " x " << v;
        }
      }
    }
  }
}

// The range of the form factor and of the scattering function up to xMax,
// read at the ends of the part of a table whose values never rise (never
// fall), or at the point of the element's running ranges, is the range of
// the scan over its points.
TEST(PhotonInteractions, TheRangeOfAnOrderedTableIsTheRangeOfItsScan) {
  PHOTONPROBLEM p;
  ASSERT_TRUE(LoadPhotonElements(p, {82, 8}, {0.5, 0.5}));
  for (const Elem* el : {&p.elements[0], &p.elements[1]}) {
    const struct {
      const double* x;
      const double* y;
      int16_t n;
      const double* runLow;
      const double* runHigh;
    } tables[] = {{el->ffX, el->ff, el->ffN, el->ffRunLow, el->ffRunHigh},
                  {el->sfX, el->sf, el->sfN, el->sfRunLow, el->sfRunHigh}};
    for (const auto& t : tables) {
      TABLEORDER order;
      for (double xMax = 1e-4; xMax < 1e9; xMax *= 1.21) {
        for (double at : {xMax, t.x[std::min<int>(t.n - 1, static_cast<int>(std::log(xMax + 2.0) * 20))]}) {
          double low = 0, high = 0, scanLow = 0, scanHigh = 0;
          TableRange(t.x, t.y, t.n, at, order, &low, &high);
          TableRange(t.x, t.y, t.n, at, &scanLow, &scanHigh);
          ASSERT_EQ(low, scanLow) << "Z " << el->Z << " xMax " << at;
          ASSERT_EQ(high, scanHigh) << "Z " << el->Z << " xMax " << at;
          TABLEORDER unused;
          ASSERT_NE(t.runLow, nullptr);
          RangeUpTo(t.x, t.y, t.n, at, t.runLow, t.runHigh, unused, &low, &high);
          ASSERT_EQ(low, scanLow) << "Z " << el->Z << " xMax " << at;
          ASSERT_EQ(high, scanHigh) << "Z " << el->Z << " xMax " << at;
        }
      }
      EXPECT_GE(order.from, 0);
    }
  }
}

// The incoherent tries reject a draw above the Klein-Nishina factor times
// kIncoherentSqueeze without evaluating S(x): exact only while S(x) / (2
// Smax) stays within that bound at every momentum transfer a scatter can
// reach, table points and their neighbours included.
TEST(PhotonInteractions, TheScatteringFunctionStaysWithinTheIncoherentSqueeze) {
  PHOTONPROBLEM p;
  ASSERT_TRUE(LoadPhotonElements(p, {82, 29, 8, 1}, {0.25, 0.25, 0.25, 0.25}));
  const Constants& k = GetConstants();
  for (const Elem* el : {&p.elements[0], &p.elements[1], &p.elements[2], &p.elements[3]}) {
    for (double E = 1e3; E < 1e8; E *= 1.7) {
      PHOTONELEMENTCACHE c;
      IncoherentSetUp(*el, E, k.restEn, k.constFact_coh, c);
      // Backscatter reaches the largest momentum transfer.
      const double epsBack = 1.0 / (1.0 + 2.0 * c.k);
      const double xMax = IncoherentX(c, epsBack, -1.0, k.constFact_incoh);
      std::vector<double> xs;
      for (int i = 0; i <= 2000; ++i) {
        const double mu = -1.0 + i * 0.001;
        xs.push_back(IncoherentX(c, 1.0 / (1.0 + c.k * (1.0 - mu)), mu, k.constFact_incoh));
      }
      for (int16_t j = 0; j < el->sfN && el->sfX[j] <= xMax; ++j) {
        xs.push_back(el->sfX[j]);
        xs.push_back(std::nextafter(el->sfX[j], 0.0));
      }
      for (double x : xs) {
        const double ratio = ScatteringFunction(*el, x) * c.halfInvSmax;
        ASSERT_LE(ratio, kIncoherentSqueeze) << "Z " << el->Z << " E " << E << " x " << x;
      }
    }
  }
}

TEST(PhotonFlight, PairProductionOnlyAboveTwiceTheRestEnergy) {
  PHOTONPROBLEM p;
  ASSERT_TRUE(LoadPhotonElements(p, {82}, {1.0}));
  SetPhotonRun(p, 1e6, 1.0, 3.3e22, 1);
  const double restEn2 = 2.0 * GetConstants().restEn;
  EXPECT_EQ(PairCrossSection(p.elements[0], restEn2, restEn2), 0.0);
  const double justAbove = PairCrossSection(p.elements[0], restEn2 * (1.0 + 1e-9), restEn2);
  EXPECT_GE(justAbove, 0.0);
  EXPECT_LT(justAbove, 1e-6);
  EXPECT_GT(PairCrossSection(p.elements[0], 5e6, restEn2), 1.0);
}

// ---------------------------------------------------------------------------
// Angular distributions
// ---------------------------------------------------------------------------

TEST(PhotonAngles, FlatFormFactorGivesThomson) {
  PHOTONPROBLEM p;
  UseSyntheticElements(p, FlatFactorElement(26), {1.0});
  SetPhotonRun(p, 100e3, 1.0, 1e22, 1);
  const CHISQUARERESULT r = ChiSquareAgainstDensity(CoherentCosines(p, 100e3, 200000),
                                                    [](double mu) { return 0.375 * (1.0 + mu * mu); }, -1.0, 1.0, 50);
  EXPECT_TRUE(ChiSquarePasses(r)) << Describe(r);
}

TEST(PhotonAngles, FlatScatteringFunctionGivesKleinNishina) {
  for (double E : {20e3, 511e3, 5e6}) {
    PHOTONPROBLEM p;
    UseSyntheticElements(p, FlatFactorElement(26), {1.0});
    SetPhotonRun(p, E, 1.0, 1e22, 1);
    const double kk = E / GetConstants().restEn;
    const auto density = Normalised([kk](double mu) {
      const double eps = 1.0 / (1.0 + kk * (1.0 - mu));
      return eps * eps * (eps + 1.0 / eps - (1.0 - mu * mu));
    });
    const CHISQUARERESULT r = ChiSquareAgainstDensity(IncoherentCosines(p, E, 200000), density, -1.0, 1.0, 50);
    EXPECT_TRUE(ChiSquarePasses(r, 3)) << "E " << E << ": " << Describe(r);
  }
}

TEST(PhotonAngles, LeadAt100keVFollowsTheTabulatedFactors) {
  PHOTONPROBLEM p;
  ASSERT_TRUE(LoadPhotonElements(p, {82}, {1.0}));
  SetPhotonRun(p, 100e3, 1.0, 3.3e22, 1);
  const Constants& k = GetConstants();
  const Elem& el = p.elements[0];

  PHOTONELEMENTCACHE coh;
  CoherentSetUp(el, 100e3, k.restEn, k.constFact_coh, coh);
  const auto cohDensity = Normalised([&](double mu) { return CoherentCosineDensity(el, coh, mu); });
  const CHISQUARERESULT rc = ChiSquareAgainstDensity(CoherentCosines(p, 100e3, 200000), cohDensity, -1.0, 1.0, 200);
  EXPECT_TRUE(ChiSquarePasses(rc, 2)) << "coherent: " << Describe(rc);

  PHOTONELEMENTCACHE inc;
  IncoherentSetUp(el, 100e3, k.restEn, k.constFact_coh, inc);
  const auto incDensity =
      Normalised([&](double mu) { return IncoherentCosineDensity(el, inc, k.constFact_incoh, mu); });
  const CHISQUARERESULT ri = ChiSquareAgainstDensity(IncoherentCosines(p, 100e3, 200000), incDensity, -1.0, 1.0, 100);
  EXPECT_TRUE(ChiSquarePasses(ri, 2)) << "incoherent: " << Describe(ri);
}

// ---------------------------------------------------------------------------
// Doppler broadening
// ---------------------------------------------------------------------------

namespace {

// Cumulative of the half-profile of a shell (piecewise-linear density, as the
// sampler inverts it exactly) at |p_z| = q.
double HalfProfileCdf(const Elem& el, int profile, double q) {
  const double* x = el.profileQ;
  const double* pdf = el.profileJ[profile];
  const double* cum = el.profileCum[profile];
  if (q >= x[kComptonMomenta - 1]) return 1.0;
  int i = 0;
  while (i < kComptonMomenta - 2 && q >= x[i + 1]) ++i;
  const double d = q - x[i];
  return cum[i] + pdf[i] * d + 0.5 * (pdf[i + 1] - pdf[i]) / (x[i + 1] - x[i]) * d * d;
}

double ProfileCdf(const Elem& el, int profile, double pz) {
  const double half = HalfProfileCdf(el, profile, std::fabs(pz));
  return pz < 0.0 ? 0.5 - 0.5 * half : 0.5 + 0.5 * half;
}

}  // namespace

TEST(PhotonDoppler, CopperAt60keVFollowsTheComptonProfiles) {
  PHOTONPROBLEM p;
  ASSERT_TRUE(LoadPhotonElements(p, {29}, {1.0}));
  const double E = 60e3, mu = 0.0;
  SetPhotonRun(p, E, 1.0, 8.49e22, 1);
  core::hostConstants.trackXrayPhotons = 0;
  const Constants& k = GetConstants();
  const Elem& el = p.elements[0];
  CTask& task = *p.task;
  task.rng = &p.streams.generators[0];
  task.cell = &p.cell;
  task.material = &p.material;
  task.nBanked = 0;
  task.stepKind = kPhoton;
  PHOTONELEMENTCACHE& c = task.phot.elements[0];
  IncoherentSetUp(el, E, k.restEn, k.constFact_coh, c);

  std::vector<double> scattered;
  const int n = 100000;
  for (int i = 0; i < n; ++i) {
    task.E = E;
    task.kind = kPhoton;
    task.pc.dir = Init(0.0, 0.0, E);
    task.phot.E0 = E;
    task.phot.element = 0;
    task.phot.mu = mu;
    task.phot.eps = 1.0 / (1.0 + c.k * (1.0 - mu));
    task.phot.dopplerFirst = FirstShellBoundBelow(el, E);
    for (int s = 0; s < el.nSubshells; ++s) task.phot.pzMaxKnown[s] = 0;
    task.phot.tries = 0;
    task.state = kStateDopplerLoop;
    ASSERT_EQ(DopplerLoop(task, false), kStepInteraction);
    scattered.push_back(E - task.phot.T);
  }
  // The distribution of E' implied by the profiles: shells weighted by their
  // occupation, each profile cut at the largest p_z of the shell.
  auto weightedCdf = [&](double Eprime) {
    const double pz = DopplerMomentum(E, Eprime, mu, k.restEn, k.fineStr_inv);
    double sum = 0.0, norm = 0.0;
    for (int s = 0; s < el.nSubshells; ++s) {
      const int d = el.subshellDesignator[s];
      const double w = el.cumOccupancy[s] - (s > 0 ? el.cumOccupancy[s - 1] : 0.0);
      if (w <= 0.0 || el.bindingEnergy[d] >= E) continue;
      const int profile = el.profileIndex[d] - 1;
      const double pzMax = DopplerPzMax(c.k, (E - el.bindingEnergy[d]) / k.restEn, mu, k.fineStr_inv);
      sum += w * ProfileCdf(el, profile, std::fmin(pz, pzMax));
      norm += w * ProfileCdf(el, profile, pzMax);
    }
    return sum / norm;
  };
  const double compton = E / (1.0 + c.k * (1.0 - mu));
  const CHISQUARERESULT r = ChiSquareAgainstCdf(scattered, weightedCdf, compton - 4000.0, compton + 4000.0, 80);
  EXPECT_TRUE(ChiSquarePasses(r)) << Describe(r);
}

// ---------------------------------------------------------------------------
// Photoelectric absorption, pair production and relaxation
// ---------------------------------------------------------------------------

// The struck subshell is the first from `first` on whose cumulative
// occupation reaches the rescaled draw, whatever guide entry the search
// starts from: lead and copper, every first subshell, draws on the cumulative
// values, beside them and on the edges of the guide entries, against a scan.
// The interval of a draw on a Compton profile's cumulative is the last one
// whose start lies at or below it (the first one below the table and for a
// NaN), at every point, beside it and between points and at the ends.
TEST(PhotonDoppler, TheProfileIntervalIsThatOfTheHalvingSearch) {
  PHOTONPROBLEM p;
  ASSERT_TRUE(LoadPhotonElements(p, {82, 29, 8}, {1.0, 1.0, 1.0}));
  for (const Elem* el : {&p.elements[0], &p.elements[1], &p.elements[2]}) {
    ASSERT_GT(el->nProfiles, 0);
    for (int32_t profile = 0; profile < el->nProfiles; ++profile) {
      const double* cum = el->profileCum[profile];
      std::vector<double> us = {0.0, 1.0, -1.0, 2.0, NAN};
      for (int32_t j = 0; j < kComptonMomenta; ++j) {
        const double next = j + 1 < kComptonMomenta ? cum[j + 1] : cum[j];
        for (double u :
             {cum[j], std::nextafter(cum[j], -HUGE_VAL), std::nextafter(cum[j], HUGE_VAL), 0.5 * (cum[j] + next)})
          us.push_back(u);
      }
      for (double u : us) {
        const int64_t above = std::upper_bound(cum + 1, cum + kComptonMomenta - 1, u) - cum;  // first start beyond u
        ASSERT_EQ(ProfileInterval(u, cum), u == u ? above - 1 : 0)
            << "Z " << el->Z << " profile " << profile << " u " << u;
      }
    }
  }
}

TEST(PhotonDoppler, SubshellIsTheFirstWhoseOccupationReachesTheDraw) {
  PHOTONPROBLEM p;
  ASSERT_TRUE(LoadPhotonElements(p, {82, 29}, {0.5, 0.5}));
  for (int e = 0; e < 2; ++e) {
    const Elem& el = p.elements[e];
    ASSERT_GT(el.nSubshells, 5);
    std::vector<double> draws = {0.0, 1e-300, 1.0};
    for (int32_t i = 0; i < el.nSubshells; ++i)
      for (double c : {el.cumOccupancy[i], std::nextafter(el.cumOccupancy[i], 0.0)}) draws.push_back(c);
    for (int g = 0; g <= kOccupancyGuide; ++g) {
      const double edge = static_cast<double>(g) / kOccupancyGuide;
      draws.insert(draws.end(), {edge, std::nextafter(edge, 0.0), std::nextafter(edge, 2.0)});
    }
    for (int32_t first = 0; first < el.nSubshells; ++first) {
      const double c0 = first > 0 ? el.cumOccupancy[first - 1] : 0.0;
      std::vector<double> rs = draws;
      // Draws whose rescaled share lands on a cumulative value or a guide edge.
      for (double u : draws)
        if (first > 0 && u > c0) rs.push_back((u - c0) / (1.0 - c0));
      for (double r : rs) {
        if (r > 1.0) continue;
        const double u = first > 0 ? c0 + r * (1.0 - c0) : r;
        int32_t expected = first;
        while (expected < el.nSubshells - 1 && u > el.cumOccupancy[expected]) ++expected;
        EXPECT_EQ(ShellFromOccupation(el, first, r), expected) << "Z " << el.Z << " first " << first << " r " << r;
      }
    }
  }
}

TEST(PhotonInteractions, PhotoelectronTakesTheEnergyAboveTheBinding) {
  PHOTONPROBLEM p;
  ASSERT_TRUE(LoadPhotonElements(p, {82}, {1.0}));
  SetPhotonRun(p, 150e3, 1.0, 3.3e22, 1);
  core::hostConstants.trackPhotonProducedElectrons = 1;
  CTask& task = *p.task;
  const Elem& el = p.elements[0];
  task.rng = &p.streams.generators[0];
  task.cell = &p.cell;
  task.material = &p.material;
  task.stepKind = kPhoton;
  for (int shell : {0, 1, 3}) {
    task.nBanked = 0;
    task.E = 150e3;
    task.kind = kPhoton;
    task.pc.dir = Init(0.0, 0.0, task.E);
    PhotonCrossSections(task);
    task.phot.element = 0;
    task.phot.shell = shell;
    task.phot.electronFlag = 0;
    ASSERT_EQ(PhotoelectricEffect(task, false), kStepInteraction);
    const double T = 150e3 - el.bindingEnergy[el.subshellDesignator[shell]];
    EXPECT_EQ(task.kind, kElectron);
    EXPECT_EQ(task.org, kOriginPhotoelectron);
    EXPECT_DOUBLE_EQ(task.E, T);
    EXPECT_NEAR(std::sqrt(Dot(task.pc.dir, task.pc.dir)), std::sqrt(T * (T + 2.0 * GetConstants().restEn)), 1e-6 * T);
  }
}

TEST(PhotonInteractions, PairParticlesShareTheKineticEnergy) {
  PHOTONPROBLEM p;
  ASSERT_TRUE(LoadPhotonElements(p, {82}, {1.0}));
  SetPhotonRun(p, 5e6, 1.0, 3.3e22, 1);
  core::hostConstants.trackPhotonProducedElectrons = 1;
  p.cell.CUT_E = 0.0;
  CTask& task = *p.task;
  task.rng = &p.streams.generators[0];
  task.cell = &p.cell;
  task.material = &p.material;
  const double restEn2 = 2.0 * GetConstants().restEn;
  for (double E : {1.5e6, 5e6, 15e6}) {
    task.nBanked = 0;
    task.E = E;
    task.kind = kPhoton;
    task.pc.dir = Init(0.0, E, 0.0);
    task.phot.element = 0;
    ASSERT_EQ(PairCreation(task), kStepInteraction);
    ASSERT_EQ(task.nBanked, 1);
    EXPECT_EQ(task.kind, kElectron);
    EXPECT_EQ(task.bank.p[0], kPositron);
    EXPECT_NEAR(task.E + task.bank.en[0], E - restEn2, 1e-9 * E);
  }
}

TEST(PhotonInteractions, PairPositronBelowTheCutoffAnnihilatesAtOnce) {
  PHOTONPROBLEM p;
  ASSERT_TRUE(LoadPhotonElements(p, {82}, {1.0}));
  SetPhotonRun(p, 3e6, 1.0, 3.3e22, 1);
  core::hostConstants.trackPhotonProducedElectrons = 1;
  p.cell.CUT_E = 1e7;  // both pair particles below the cutoff
  CTask& task = *p.task;
  task.rng = &p.streams.generators[0];
  task.cell = &p.cell;
  task.material = &p.material;
  task.curStats = task.stats;
  task.nBanked = 0;
  task.E = 3e6;
  task.kind = kPhoton;
  task.pc.dir = Init(0.0, 0.0, 3e6);
  task.phot.element = 0;
  ASSERT_EQ(PairCreation(task), kStepInteraction);
  const Constants& k = GetConstants();
  ASSERT_EQ(task.nBanked, 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(task.bank.p[i], kPhoton);
    EXPECT_EQ(task.bank.org[i], kOriginAnnihilation);
    EXPECT_DOUBLE_EQ(task.bank.en[i], k.restEn);
  }
  const VECTOR sum = task.bank.pc[0].dir + task.bank.pc[1].dir;
  EXPECT_LT(std::sqrt(Dot(sum, sum)), 1e-9);
  EXPECT_EQ(task.stats->slot[statslot::nAnnihilation].n, 1u);
  EXPECT_EQ(task.stats->slot[statslot::nAnnihilationPhotonsAbove].n, 2u);
  EXPECT_NEAR(task.stats->slot[statslot::eHistoryDeposit].e, 3e6 - 2.0 * k.restEn, 1e-6);
}

// The alias table selects every transition of a vacancy with its
// probability, the difference of its cumulative value from the one before
// (the last transition takes what lies above them all): the draws
// 0 <= r <= 1 that select each transition are measured exactly between the
// places where the selection can change (the bins' edges and cuts). No draw
// selects a transition of probability 0, and the draws 0 and 1 select
// transitions of the row. Every subshell of copper and lead.
TEST(PhotonRelaxation, AliasTableSelectsEachTransitionWithItsProbability) {
  using Key = std::tuple<double, int, int>;  // energy, fill, emit: transitions told apart by what they do
  for (const int Z : {29, 82}) {
    PHOTONPROBLEM p;
    ASSERT_TRUE(LoadPhotonElements(p, {Z}, {1.0}));
    const Elem& el = p.elements[0];
    int checked = 0;
    for (int32_t d = 0; d < kMaxDesignator; ++d) {
      const int32_t n = el.nTransitions[d];
      if (n <= 0) continue;
      SCOPED_TRACE(testing::Message() << "Z " << Z << " designator " << d);
      std::map<Key, double> expected;
      double below = 0.0;
      for (int32_t j = 0; j < n; ++j) {
        const double reached = j == n - 1 ? 1.0 : std::clamp(el.transCum[d][j], below, 1.0);
        expected[Key{el.transEnergy[d][j], el.transFill[d][j], el.transEmit[d][j]}] += reached - below;
        below = reached;
      }
      const RELAXROW& row = el.relaxRows[d];
      std::vector<double> edges = {0.0, 1.0};
      for (int32_t i = 0; i < n; ++i) {
        edges.push_back(static_cast<double>(i) / n);
        if (row.bins[i].cut < 1.0) edges.push_back(row.bins[i].cut);
      }
      std::sort(edges.begin(), edges.end());
      std::map<Key, double> measured;
      const auto key = [&](double r) {
        const RELAXTRANSITION t = SampleTransition(el, d, r);
        return Key{t.energy, t.fill, t.emit};
      };
      for (size_t e = 1; e < edges.size(); ++e) {
        if (edges[e] > edges[e - 1]) measured[key(0.5 * (edges[e - 1] + edges[e]))] += edges[e] - edges[e - 1];
      }
      for (const double r : {0.0, 1.0}) measured[key(r)] += 0.0;
      for (const auto& [k, measure] : measured) {
        ASSERT_EQ(expected.count(k), 1u) << "a transition not of the row, energy " << std::get<0>(k);
        EXPECT_GT(expected[k], 0.0) << "energy " << std::get<0>(k);
      }
      for (const auto& [k, probability] : expected) {
        EXPECT_NEAR(measured[k], probability, 1e-12) << "energy " << std::get<0>(k);
      }
      ++checked;
    }
    EXPECT_GT(checked, Z == 82 ? 10 : 3);
  }
}

TEST(PhotonRelaxation, CopperKLinesAppearWithTheirBranchingRatios) {
  PHOTONPROBLEM p;
  ASSERT_TRUE(LoadPhotonElements(p, {29}, {1.0}));
  SetPhotonRun(p, 20e3, 1.0, 8.49e22, 1);
  p.cell.CUT_P = 0.0;
  CTask& task = *p.task;
  const Elem& el = p.elements[0];
  task.rng = &p.streams.generators[0];
  task.cell = &p.cell;
  task.curStats = task.stats;
  task.stepKind = kPhoton;
  // Energies of the radiative K transitions, merged where equal.
  std::map<double, double> lineProbability;
  for (int j = 0; j < el.nTransitions[1]; ++j)
    if (el.transEmit[1][j] == 0) lineProbability[el.transEnergy[1][j]] += el.transProb[1][j];
  ASSERT_GE(lineProbability.size(), 2u);
  std::map<double, double> counts;
  const int n = 100000;
  for (int i = 0; i < n; ++i) {
    task.nBanked = 0;
    task.phot.electronFlag = 0;
    ASSERT_EQ(BeginRelaxation(task, 0, 1, false), kStepInteraction);
    for (int b = 0; b < task.nBanked; ++b) {
      ASSERT_EQ(task.bank.org[b], kOriginFluorPhotonVacancy);
      counts[task.bank.en[b]] += 1.0;
    }
  }
  std::vector<double> observed, expected;
  double other = n;
  for (const auto& [energy, prob] : lineProbability) {
    observed.push_back(counts[energy]);
    expected.push_back(n * prob);
    other -= n * prob;
  }
  double otherObserved = n;
  for (double o : observed) otherObserved -= o;
  observed.push_back(otherObserved);
  expected.push_back(other);
  const CHISQUARERESULT r = ChiSquareTest(observed, expected);
  EXPECT_TRUE(ChiSquarePasses(r)) << Describe(r);
  // Every photon energy is one of copper's transition energies.
  for (const auto& [energy, count] : counts) {
    bool known = false;
    for (int s = 0; s < kMaxDesignator && !known; ++s)
      for (int j = 0; j < el.nTransitions[s] && !known; ++j) known = el.transEnergy[s][j] == energy;
    EXPECT_TRUE(known) << energy;
  }
}

// An element whose vacancy of subshell s (1..levels) is filled from s + 1
// with an Auger electron of 100 eV from s + 1 too (at cumulative probability
// `cumulative`): the vacancies double at each level.
namespace {
ElemStaging* AugerChainElement(int levels, double cumulative) {
  ElemStaging* el = new ElemStaging[1]();
  el->Z = 50;
  for (int s = 1; s <= levels; ++s) {
    el->nTransitions[s] = 1;
    el->transFill[s][0] = static_cast<int16_t>(s + 1);
    el->transEmit[s][0] = static_cast<int16_t>(s + 1);
    el->transEnergy[s][0] = 100.0;
    el->transCum[s][0] = cumulative;
  }
  return el;
}
}  // namespace

// The first vacancy of a cascade, set on the cleared record, is the set that
// PushVacancy makes of one vacancy on an empty one, for designators below,
// within and beyond the counted ones.
TEST(PhotonRelaxation, TheFirstVacancyIsTheOnePushedOntoAnEmptySet) {
  for (int32_t designator : {-3, 0, 1, 7, kMaxDesignator - 1, kMaxDesignator, kMaxDesignator + 5}) {
    SCOPED_TRACE(testing::Message() << "designator " << designator);
    auto first = std::make_unique<PHOTONSTATE>();
    auto pushed = std::make_unique<PHOTONSTATE>();
    // What an earlier cascade left.
    for (int32_t left : {4, 4, 0, kMaxDesignator + 1}) PushVacancy(*first, left);
    ClearVacancies(*first);
    FirstVacancy(*first, designator);
    PushVacancy(*pushed, designator);
    EXPECT_EQ(first->nVacancies, 1);
    EXPECT_EQ(first->vacancyMask, pushed->vacancyMask);
    EXPECT_EQ(first->vacanciesBeyond, pushed->vacanciesBeyond);
    EXPECT_TRUE(
        std::equal(std::begin(first->vacancyCount), std::end(first->vacancyCount), std::begin(pushed->vacancyCount)));
  }
}

TEST(PhotonRelaxation, FullVacancyStackDropsFurtherVacancies) {
  // Eight levels of Auger electrons. The cumulative probability stops at 0.5,
  // so half of the draws lie above it.
  ElemStaging* el = AugerChainElement(8, 0.5);
  PHOTONPROBLEM p;
  UseSyntheticElements(p, el, {1.0});
  SetPhotonRun(p, 20e3, 1.0, 1e22, 1);
  CTask& task = *p.task;
  task.rng = &p.streams.generators[0];
  task.cell = &p.cell;
  task.curStats = task.stats;
  task.stepKind = kPhoton;
  task.nBanked = 0;
  ASSERT_EQ(BeginRelaxation(task, 0, 1, false), kStepInteraction);
  EXPECT_GT(task.phot.droppedVacancies, 0u);
  EXPECT_EQ(task.phot.nVacancies, 0);
  EXPECT_EQ(task.state, kStateFollow);
  EXPECT_GT(task.stats->slot[statslot::nAuger].n, 99u);
}

// Every Auger electron of a cascade lands in the rows of all Auger electrons
// and of the photon step's, with or without weights, below and above the
// electron cutoff, and a second cascade adds to what the first left there.
// The chain is certain: a vacancy of subshell s (1..4) is filled from s + 1
// with an Auger electron of 100 eV from s + 1, so 1 + 2 + 4 + 8 transitions.
TEST(PhotonRelaxation, AugerRowsAddEveryElectronOfTheCascade) {
  struct AUGERCASE {
    bool weighted;
    double cutoff;  // eV
  };
  const AUGERCASE cases[] = {{false, 1e6}, {true, 1e6}, {false, 50.0}, {true, 50.0}};
  constexpr double kAugerEnergy = 100.0;
  constexpr double kWeight = 0.5;
  constexpr int kPerCascade = 15;
  for (const AUGERCASE& c : cases) {
    ElemStaging* el = AugerChainElement(4, 1.0);
    PHOTONPROBLEM p;
    UseSyntheticElements(p, el, {1.0});
    SetPhotonRun(p, 20e3, 1.0, 1e22, 1);
    core::hostConstants.trackPhotonProducedElectrons = 0;
    p.cell.CUT_E = c.cutoff;
    CTask& task = *p.task;
    task.rng = &p.streams.generators[0];
    task.cell = &p.cell;
    task.curStats = task.stats;
    task.stepKind = kPhoton;
    double weights[1] = {kWeight};
    double* const unweighted = task.bank.wt;
    if (c.weighted) task.bank.wt = weights;
    task.weight = kWeight;
    for (int run = 1; run <= 2; ++run) {
      ASSERT_EQ(BeginRelaxation(task, 0, 1, false), kStepInteraction);
      const STATSLOT* slot = task.stats->slot;
      const double n = run * kPerCascade;
      const double w = c.weighted ? kWeight : 1.0;
      const double above = c.cutoff < kAugerEnergy ? n : 0.0;
      const auto counted = [&](int row) {
        return c.weighted ? slot[statslot::WeightOf(row)].e / kWeight : static_cast<double>(slot[row].n);
      };
      SCOPED_TRACE(testing::Message() << "weighted " << c.weighted << " cutoff " << c.cutoff << " run " << run);
      EXPECT_EQ(counted(statslot::nAuger), n);
      EXPECT_EQ(counted(statslot::nPhotonAuger), n);
      EXPECT_EQ(counted(statslot::nElectronAuger), 0.0);
      EXPECT_EQ(slot[statslot::eAuger].e, n * kAugerEnergy * w);
      EXPECT_EQ(slot[statslot::ePhotonAuger].e, n * kAugerEnergy * w);
      EXPECT_EQ(counted(statslot::nAugerAbove), above);
      EXPECT_EQ(counted(statslot::nPhotonAugerAbove), above);
      EXPECT_EQ(slot[statslot::eAugerAbove].e, above * kAugerEnergy * w);
    }
    task.bank.wt = unweighted;
  }
}

// A lead cascade from every subshell with transitions against one transition
// at a time drawn from a copy of the generator: the same number of passes,
// the same Auger counts (below and above the cutoff) and energies, the same
// banked fluorescence photons (and Auger electrons, when followed) and the
// generator left at the same draw. Cascades run back to back, so that their
// passes also meet the ends of the generator's refills. Aluminium's L
// vacancies end after one quiet Auger transition, which QuietFirstCascade
// takes inline; it leaves the other cascades to RelaxationCascade.
namespace {
void ExpectCascadesOfOneTransitionAtATime(int Z) {
  PHOTONPROBLEM p;
  ASSERT_TRUE(LoadPhotonElements(p, {Z}, {1.0}));
  SetPhotonRun(p, 100e3, 1.0, 3.3e22, 1);
  core::hostConstants.trackPos = 0;  // no directions: the draws are the transitions' alone
  const Elem& el = p.elements[0];
  for (const bool followed : {false, true}) {
    core::hostConstants.trackPhotonProducedElectrons = followed ? 1 : 0;
    p.cell.CUT_E = 200.0;
    p.cell.CUT_P = 1000.0;
    CTask& task = *p.task;
    task.rng = &p.streams.generators[0];
    task.cell = &p.cell;
    task.curStats = task.stats;
    task.stepKind = kPhoton;
    const STATSLOT* slot = task.stats->slot;
    uint64_t nAuger = slot[statslot::nAuger].n, nAbove = slot[statslot::nAugerAbove].n;
    double eAuger = slot[statslot::eAuger].e, eAbove = slot[statslot::eAugerAbove].e;
    for (int32_t first = 1; first < kMaxDesignator; ++first) {
      if (el.nTransitions[first] <= 0) continue;
      for (int cascade = 0; cascade < 50; ++cascade) {
        SCOPED_TRACE(testing::Message() << "followed " << followed << " designator " << first << " cascade "
                                        << cascade);
        CRandGen reference = *task.rng;
        int counts[kMaxDesignator] = {};
        counts[first] = 1;
        int held = 1, passes = 0;
        std::vector<double> photons, electrons;
        for (;;) {
          int s = 0;
          while (s < kMaxDesignator && counts[s] == 0) ++s;
          if (s == kMaxDesignator || el.nTransitions[s] <= 0) break;
          ++passes;
          const RELAXTRANSITION t = SampleTransition(el, s, reference.RandomUniform());
          --counts[s];
          ++counts[t.fill];
          if (t.emit == 0) {
            if (t.energy > p.cell.CUT_P) photons.push_back(t.energy);
            continue;
          }
          if (held < kMaxVacancies) {
            ++held;
            ++counts[t.emit > 0 ? t.emit : 0];
          }
          ++nAuger;
          eAuger += t.energy;
          if (t.energy > p.cell.CUT_E) {
            ++nAbove;
            eAbove += t.energy;
            if (followed) electrons.push_back(t.energy);
          }
        }
        task.nBanked = 0;
        task.phot.electronFlag = 0;
        ASSERT_EQ(PrepareRelaxation(task, 0, first), kRelaxationFollows);
        ASSERT_EQ(QuietFirstCascade(task, false), kStepInteraction);
        EXPECT_EQ(task.phot.nTransitionsDone, passes);
        EXPECT_EQ(slot[statslot::nAuger].n, nAuger);
        EXPECT_EQ(slot[statslot::nAugerAbove].n, nAbove);
        EXPECT_EQ(slot[statslot::nPhotonAuger].n, nAuger);
        // The cascade adds its quiet electrons' energies up before the rows.
        EXPECT_NEAR(slot[statslot::eAuger].e, eAuger, 1e-12 * eAuger);
        EXPECT_NEAR(slot[statslot::eAugerAbove].e, eAbove, 1e-12 * eAbove);
        EXPECT_NEAR(slot[statslot::ePhotonAuger].e, eAuger, 1e-12 * eAuger);
        std::vector<double> bankedPhotons, bankedElectrons;
        for (int b = 0; b < task.nBanked; ++b)
          (task.bank.p[b] == kElectron ? bankedElectrons : bankedPhotons).push_back(task.bank.en[b]);
        EXPECT_EQ(bankedPhotons, photons);
        EXPECT_EQ(bankedElectrons, electrons);
        ASSERT_EQ(task.rng->nAhead, reference.nAhead);
        ASSERT_EQ(task.rng->random(), reference.random());
      }
    }
  }
}
}  // namespace

TEST(PhotonRelaxation, CascadeEqualsOneTransitionAtATime) {
  for (const int Z : {82, 13}) {
    SCOPED_TRACE(testing::Message() << "Z " << Z);
    ExpectCascadesOfOneTransitionAtATime(Z);
  }
}

TEST(PhotonInteractions, IncoherentLoopGivesUpOnAVanishingScatteringFunction) {
  ElemStaging* el = FlatFactorElement(26);
  el->sf[0] = el->sf[1] = el->sf[2] = 0.0;
  el->sfLnY[0] = el->sfLnY[1] = el->sfLnY[2] = kLnZero;
  PHOTONPROBLEM p;
  UseSyntheticElements(p, el, {1.0});
  SetPhotonRun(p, 100e3, 1.0, 1e22, 1);
  core::hostConstants.dopplerBroadening = 0;
  CTask& task = *p.task;
  task.rng = &p.streams.generators[0];
  task.cell = &p.cell;
  task.material = &p.material;
  task.curStats = task.stats;
  task.stepKind = kPhoton;
  task.nBanked = 0;
  task.E = 100e3;
  task.kind = kPhoton;
  task.pc.dir = Init(0.0, 0.0, 100e3);
  task.phot.element = 0;
  task.phot.E0 = 100e3;
  ASSERT_EQ(IncoherentScattering(task, false), kStepInteraction);
  EXPECT_EQ(task.phot.tries, kRejectionTryLimit);
  EXPECT_EQ(task.stats->slot[statslot::nCompton].n, 1u);
  EXPECT_NEAR(task.E, 100e3 * task.phot.eps, 1e-6);
}

TEST(PhotonInteractions, StopRequestSuspendsAndResumesTheCoherentLoop) {
  PHOTONPROBLEM p;
  UseSyntheticElements(p, FlatFactorElement(26), {1.0});
  SetPhotonRun(p, 100e3, 1.0, 1e22, 1);
  CTask& task = *p.task;
  task.rng = &p.streams.generators[0];
  task.curStats = task.stats;
  task.E = 100e3;
  task.pc.dir = Init(0.0, 0.0, 100e3);
  task.phot.element = 0;
  task.stopRequest.store(1);
  int32_t result = kStepSuspended;
  int suspensions = 0;
  result = CoherentScattering(task, StopRequested(task));
  while (result == kStepSuspended) {
    ++suspensions;
    EXPECT_EQ(task.state, kStateCoherentLoop);
    result = task.ResumeInterruptedStep();
  }
  EXPECT_EQ(result, kStepInteraction);
  EXPECT_EQ(task.state, kStateFollow);
  EXPECT_EQ(task.stats->slot[statslot::nCoherent].n, 1u);
  EXPECT_NEAR(std::sqrt(Dot(task.pc.dir, task.pc.dir)), 100e3, 1e-6);
  (void)suspensions;
}

// ---------------------------------------------------------------------------
// Whole histories
// ---------------------------------------------------------------------------

// Photons below the cutoff deposit their energy where they end, with
// positions followed and without (where the photons collide in place after
// their first flight).
TEST(PhotonHistories, EnergyIsConservedPerHistory) {
  struct CASE {
    int z;
    double E, w, n;
    double cutP = 10e3;
    int trackPos = 1;
  } cases[] = {
      {82, 662e3, 1.0, 3.3e22}, {29, 100e3, 0.1, 8.49e22}, {82, 8e6, 2.0, 3.3e22}, {8, 662e3, 1.0, 5e22, 100e3, 0}};
  for (const CASE& t : cases) {
    PHOTONPROBLEM p;
    ASSERT_TRUE(LoadPhotonElements(p, {t.z}, {1.0}));
    SetPhotonRun(p, t.E, t.w, t.n, 2000);
    core::hostConstants.trackPos = t.trackPos;
    p.cell.CUT_P = t.cutP;
    CTask& task = *p.task;
    STATSLOT* s = task.stats->slot;
    for (int h = 0; h < 2000; ++h) {
      const double dep0 = s[statslot::eHistoryDeposit].e, esc0 = s[statslot::ePhotonEscapes].e,
                   cut0 = s[statslot::ePhotonCutoff].e;
      ASSERT_TRUE(RunOneHistory(task));
      const double dep = s[statslot::eHistoryDeposit].e - dep0, esc = s[statslot::ePhotonEscapes].e - esc0,
                   cut = s[statslot::ePhotonCutoff].e - cut0;
      ASSERT_NEAR(dep + esc, t.E, 1e-7 * t.E) << "Z " << t.z << " history " << h;
      ASSERT_GE(dep - cut, -1e-7 * t.E) << "a photon below the cutoff deposits its energy";
    }
    if (t.trackPos == 0) {
      EXPECT_GT(s[statslot::nPhotonCutoff].n, 100u);
    }
  }
}
