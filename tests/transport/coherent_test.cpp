// Coherent (Rayleigh) scattering against physics with the ENDF/B form
// factors and anomalous scattering factors: the sampled cosines against
// (1 + mu^2) [(F + f')^2 + f''^2], the narrow-beam transmission of lead and
// copper against exp(-mu x) with coherent scattering in mu, and the
// acceptance of the sampling loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/constants.h"
#include "core/element_table.h"
#include "driver/data/element_loader.h"
#include "tests/support/chisquare.h"
#include "tests/transport/photon_fixture.h"
#include "transport/photon_interactions.h"
#include "transport/photon_step.h"
#include "transport/stats_scoring.h"

namespace {

constexpr double kLeadAtoms = 3.299e22;    // atoms / cm^3 at 11.35 g/cm^3
constexpr double kCopperAtoms = 8.491e22;  // atoms / cm^3 at 8.96 g/cm^3

std::string CaseName(int z, double E) { return "Z " + std::to_string(z) + " at " + std::to_string(E / 1e3) + " keV"; }

// Cosines accepted by the coherent tries at E for the problem's first element.
std::vector<double> SampledCosines(PHOTONPROBLEM& p, const PHOTONELEMENTCACHE& c, int n) {
  CRandGen& rng = p.streams.generators[0];
  std::vector<double> mu;
  mu.reserve(n);
  while (static_cast<int>(mu.size()) < n) {
    double m = 0.0, ratio = 0.0;
    if (CoherentTry(p.elements[0], c, rng, &m, &ratio)) mu.push_back(m);
  }
  return mu;
}

// Cumulative distribution of y = ln x (x = x_max sqrt((1 - mu) / 2), the
// momentum transfer in 1/angstrom) under the coherent density, at the edges
// of nBins equal bins of [lo, hi = ln x_max]: the density of mu times |dmu/dy|
// = 4 x^2 / x_max^2, integrated by Simpson's rule, normalised to 1 at hi.
struct EDGECDF {
  double lo = 0.0, hi = 0.0;
  std::vector<double> atEdge;
  double operator()(double y) const {
    const int nBins = static_cast<int>(atEdge.size()) - 1;
    const double t = (y - lo) / (hi - lo) * nBins;
    if (t <= 0.0) return atEdge.front();
    if (t >= nBins) return atEdge.back();
    const int b = static_cast<int>(t);
    return atEdge[b] + (t - b) * (atEdge[b + 1] - atEdge[b]);
  }
};

EDGECDF CoherentCdfOfLnX(const Elem& el, PHOTONELEMENTCACHE& c, double lo, double hi, int nBins) {
  const double xMax = 2.0 * c.halfXmax;
  auto density = [&](double y) {
    const double s = std::exp(y) / xMax;  // x / x_max
    return CoherentCosineDensity(el, c, 1.0 - 2.0 * s * s) * s * s;
  };
  auto simpson = [&](double a, double b, int panels) {
    const double h = (b - a) / panels;
    double sum = density(a) + density(b);
    for (int k = 1; k < panels; ++k) sum += (k % 2 == 1 ? 4.0 : 2.0) * density(a + k * h);
    return sum * h / 3.0;
  };
  EDGECDF cdf{lo, hi, std::vector<double>(nBins + 1, 0.0)};
  // Below lo the density falls as x^2: 40 e-folds hold all of it.
  cdf.atEdge[0] = simpson(lo - 40.0, lo, 4000);
  const double width = (hi - lo) / nBins;
  for (int b = 0; b < nBins; ++b) cdf.atEdge[b + 1] = cdf.atEdge[b] + simpson(lo + b * width, lo + (b + 1) * width, 128);
  const double total = cdf.atEdge.back();
  for (double& v : cdf.atEdge) v /= total;
  return cdf;
}

// Runs one whole history as RunOneHistory does and tells whether the source
// photon left the layer with its energy and direction unchanged: what a
// narrow-beam detector behind the layer counts.
bool RunNarrowBeamHistory(CTask& task, bool* transmitted) {
  *transmitted = false;
  if (task.HistoryStart() != kStepGoesOn) return false;
  const VECTOR sourceDir = task.pc.dir;
  const double sourceE = task.E;
  bool sourcePhoton = true;  // the record holds the source photon, as it started
  while (task.nBanked >= 0) {
    task.escaped = 0;
    const int32_t r = task.Step();
    if (r == kStepFatal || r == kStepSuspended) return false;
    if (sourcePhoton) {
      if (task.escaped != 0) {
        *transmitted = true;
        sourcePhoton = false;
      } else {
        sourcePhoton = r == kStepInteraction && IsPhoton(task.kind) && task.photonSurvival > 0 && task.E == sourceE &&
                       task.pc.dir.x == sourceDir.x && task.pc.dir.y == sourceDir.y && task.pc.dir.z == sourceDir.z;
      }
    }
    if (r == kStepInteraction && IsPhoton(task.kind) && task.photonSurvival <= 0) task.ReadBankedParticle();
  }
  task.state = kStateHistoryEnded;
  return true;
}

// A task ready for single coherent events of element 0 at E.
CTask& CoherentEventTask(PHOTONPROBLEM& p, double E) {
  CTask& task = *p.task;
  task.rng = &p.streams.generators[0];
  task.cell = &p.cell;
  task.material = &p.material;
  task.curStats = task.stats;
  task.stepKind = kPhoton;
  task.kind = kPhoton;
  task.nBanked = 0;
  task.E = E;
  task.phot.element = 0;
  return task;
}

}  // namespace

// The cosines of the coherent sampler follow Thomson times the squared form
// factor with the anomalous factors, tested in ln x so that the forward peak
// of high energies is resolved: lead across its L3 (13.0 keV) and K
// (88.0 keV) edges, where f' and f'' change the shape, and at 2 keV, where
// f' nearly cancels F at every reachable momentum transfer; lead and copper
// from 20 keV to 2 MeV.
TEST(CoherentAngles, CosinesFollowThomsonTimesTheSquaredFormFactor) {
  struct CASE {
    int z;
    double E;  // eV
  } cases[] = {{82, 2e3},    {82, 12.9e3}, {82, 13.3e3}, {82, 20e3},  {82, 87.5e3}, {82, 88.5e3},
               {82, 662e3},  {82, 2e6},    {29, 20e3},   {29, 100e3}, {29, 662e3},  {29, 2e6}};
  constexpr int kSamples = 100000;
  constexpr int kBins = 100;
  const int nTests = static_cast<int>(std::size(cases));
  PHOTONPROBLEM lead, copper;
  ASSERT_TRUE(LoadPhotonElements(lead, {82}, {1.0}));
  ASSERT_TRUE(LoadPhotonElements(copper, {29}, {1.0}));
  for (const CASE& t : cases) {
    PHOTONPROBLEM& p = t.z == 82 ? lead : copper;
    core::elementArray = p.elements;
    SetPhotonRun(p, t.E, 1.0, 1e22, 1);
    const Constants& k = GetConstants();
    const Elem& el = p.elements[0];
    PHOTONELEMENTCACHE c;
    CoherentSetUp(el, t.E, k.restEn, k.constFact_coh, c);
    const double hi = std::log(2.0 * c.halfXmax);
    const double lo = hi - 10.0;
    std::vector<double> y;
    for (double mu : SampledCosines(p, c, kSamples)) y.push_back(std::log(2.0 * c.halfXmax * std::sqrt(0.5 * (1.0 - mu))));
    const CHISQUARERESULT r = ChiSquareAgainstCdf(y, CoherentCdfOfLnX(el, c, lo, hi, kBins), lo, hi, kBins);
    RecordProperty("p_" + std::to_string(t.z) + "_" + std::to_string(static_cast<int>(t.E)), std::to_string(r.pValue));
    EXPECT_TRUE(ChiSquarePasses(r, nTests)) << CaseName(t.z, t.E) << ": " << Describe(r);
  }
}

// Cumulative of rho = (F + f')^2 + f''^2 over u from 0 to u, from the
// tabulated integrals and the library's expm1 on the interval holding u.
double CoherentCumulativeAt(const Elem& el, const PHOTONELEMENTCACHE& c, double u) {
  const double K = c.anomReal * c.anomReal + c.anomImag2;
  const double x = std::sqrt(u);
  if (el.ffN < 2 || x <= el.ffX[0]) return K * u;
  int32_t j = 0;
  while (j + 1 < el.ffN && el.ffX[j + 1] <= x) ++j;
  const double uj = el.ffX[j] * el.ffX[j];
  double F = 0.0, intF2 = 0.0, intF = 0.0;
  if (j + 1 < el.ffN) FormFactorOnInterval(el, j, FormFactorCoordinate(el, j, u), &F, &intF2, &intF);
  return CoherentCumulativeAtPoint(el, j, c.anomReal, K) + intF2 + 2.0 * c.anomReal * intF + K * (u - uj);
}

// The squared momentum transfer of a coherent try inverts the cumulative of
// rho: at the u returned for a draw r the cumulative is r times its total,
// to far below the resolution of any histogram, across the energies where
// the solve runs on the log-log intervals and on the linear first one.
TEST(CoherentAngles, TheMomentumTransferInvertsTheCumulative) {
  PHOTONPROBLEM lead, copper;
  ASSERT_TRUE(LoadPhotonElements(lead, {82}, {1.0}));
  ASSERT_TRUE(LoadPhotonElements(copper, {29}, {1.0}));
  for (const int z : {82, 29}) {
    PHOTONPROBLEM& p = z == 82 ? lead : copper;
    core::elementArray = p.elements;
    for (const double E : {2e3, 13.3e3, 88.5e3, 662e3, 5e6}) {
      SetPhotonRun(p, E, 1.0, 1e22, 1);
      const Constants& k = GetConstants();
      const Elem& el = p.elements[0];
      PHOTONELEMENTCACHE c;
      CoherentSetUp(el, E, k.restEn, k.constFact_coh, c);
      double worst = 0.0;
      for (int i = 1; i < 2000; ++i) {
        const double r = i / 2000.0;
        double rho = 0.0;
        const double u = CoherentMomentumTransfer(el, c, r, &rho);
        worst = std::max(worst, std::fabs(CoherentCumulativeAt(el, c, u) / c.cohCumMax - r));
      }
      EXPECT_LT(worst, 1e-9) << CaseName(z, E);
    }
  }
}

// Behind a layer of lead or copper, the source photons that come through
// with their energy and direction unchanged are exp(-n sigma x), sigma the
// total cross section with coherent scattering: every coherent event
// deflects its photon. Photons below 99 % of the source energy end where they
// are made, which keeps the histories short and leaves the beam as it is.
TEST(CoherentTransport, NarrowBeamTransmissionIsExponentialWithCoherentScattering) {
  struct CASE {
    int z;
    double E;       // eV
    double w;       // cm
    double atoms;   // 1 / cm^3
  } cases[] = {
      {82, 20e3, 0.0012, kLeadAtoms}, {82, 88.5e3, 0.015, kLeadAtoms}, {82, 662e3, 1.0, kLeadAtoms},
      {82, 2e6, 2.0, kLeadAtoms},     {29, 20e3, 0.004, kCopperAtoms}, {29, 100e3, 0.3, kCopperAtoms},
      {29, 662e3, 1.8, kCopperAtoms}, {29, 2e6, 3.0, kCopperAtoms},
  };
  constexpr int kHistories = 100000;
  const int nTests = static_cast<int>(std::size(cases));
  for (const CASE& t : cases) {
    PHOTONPROBLEM p;
    ASSERT_TRUE(LoadPhotonElements(p, {t.z}, {1.0}));
    SetPhotonRun(p, t.E, t.w, t.atoms, kHistories);
    p.cell.CUT_P = 0.99 * t.E;
    double transmitted = 0.0;
    for (int h = 0; h < kHistories; ++h) {
      bool through = false;
      ASSERT_TRUE(RunNarrowBeamHistory(*p.task, &through));
      transmitted += through ? 1.0 : 0.0;
    }
    const PHOTONSIGMAS s = MaterialSigmas(p, t.E);
    const double expected = std::exp(-t.atoms * s.total * t.w);
    const double measured = transmitted / kHistories;
    const double sigma = std::sqrt(expected * (1.0 - expected) / kHistories);
    const CHISQUARERESULT r =
        ChiSquareTest({transmitted, kHistories - transmitted}, {kHistories * expected, kHistories * (1.0 - expected)});
    RecordProperty("T_" + std::to_string(t.z) + "_" + std::to_string(static_cast<int>(t.E)),
                   std::to_string(measured) + " expected " + std::to_string(expected) + " sigma " + std::to_string(sigma));
    EXPECT_TRUE(ChiSquarePasses(r, nTests))
        << CaseName(t.z, t.E) << ": transmitted " << measured << ", exp(-mu x) " << expected << " +- " << sigma
        << " (coherent share of mu " << s.part[kPhotonCoherent] / s.total << ")";
  }
}

// Each coherent try is accepted with probability (1 + mu^2) / 2, so at least
// half of the tries succeed at every energy; at 662 keV in lead, where most
// reachable momentum transfers have a negligible form factor, the loop never
// gives up in 10^5 events and every event deflects its photon.
TEST(CoherentLoop, AcceptsAtLeastHalfTheTriesAndDoesNotGiveUp) {
  struct CASE {
    int z;
    double E;       // eV
    int events;
  } cases[] = {{82, 1e3, 20000},  {82, 13.3e3, 20000}, {82, 88.5e3, 20000}, {82, 662e3, 100000},
               {82, 5e6, 20000},  {82, 1e8, 20000},    {29, 1e3, 20000},    {29, 100e3, 20000},
               {29, 662e3, 20000}, {29, 1e8, 20000}};
  PHOTONPROBLEM lead, copper;
  ASSERT_TRUE(LoadPhotonElements(lead, {82}, {1.0}));
  ASSERT_TRUE(LoadPhotonElements(copper, {29}, {1.0}));
  for (const CASE& t : cases) {
    PHOTONPROBLEM& p = t.z == 82 ? lead : copper;
    core::elementArray = p.elements;
    SetPhotonRun(p, t.E, 1.0, 1e22, 1);
    CTask& task = CoherentEventTask(p, t.E);
    const uint64_t counted0 = task.stats->slot[statslot::nCoherent].n;
    double rejected = 0.0;
    int givenUp = 0, undeflected = 0;
    for (int i = 0; i < t.events; ++i) {
      task.pc.dir = Init(0.0, 0.0, t.E);
      ASSERT_EQ(CoherentScattering(task, false), kStepInteraction);
      ASSERT_EQ(task.state, kStateFollow);
      rejected += task.phot.tries;
      givenUp += task.phot.cohRejections >= kCoherentGiveUp ? 1 : 0;
      undeflected += task.pc.dir.x == 0.0 && task.pc.dir.y == 0.0 ? 1 : 0;
    }
    const double acceptance = t.events / (t.events + rejected);
    RecordProperty("acceptance_" + std::to_string(t.z) + "_" + std::to_string(static_cast<int>(t.E)),
                   std::to_string(acceptance));
    EXPECT_GE(acceptance, 0.5) << CaseName(t.z, t.E);
    EXPECT_EQ(givenUp, 0) << CaseName(t.z, t.E);
    EXPECT_EQ(undeflected, 0) << CaseName(t.z, t.E);
    EXPECT_EQ(task.stats->slot[statslot::nCoherent].n - counted0, static_cast<uint64_t>(t.events)) << CaseName(t.z, t.E);
  }
}

// With nothing to scatter from (no form factor, no anomalous factors) every
// try has a form-factor ratio of 0: after kCoherentGiveUp rejections in a row
// the photon keeps its direction and the event is still counted.
TEST(CoherentLoop, VanishingFormFactorLeavesThePhotonUndeflected) {
  ElemStaging* el = new ElemStaging[1]();
  el->Z = 26;
  const double x[3] = {0.0, 1.0, 1e4};
  for (int i = 0; i < 3; ++i) {
    el->ffX[i] = x[i];
    el->ffLnX[i] = x[i] > 0.0 ? std::log(x[i]) : -745.0;
    el->ffLnY[i] = -745.0;
  }
  el->ffN = 3;
  BuildFormFactorIntegrals(el);
  PHOTONPROBLEM p;
  UseSyntheticElements(p, el, {1.0});
  SetPhotonRun(p, 100e3, 1.0, 1e22, 1);
  CTask& task = CoherentEventTask(p, 100e3);
  task.pc.dir = Init(0.0, 0.0, 100e3);
  ASSERT_EQ(CoherentScattering(task, false), kStepInteraction);
  EXPECT_EQ(task.phot.cohRejections, kCoherentGiveUp);
  EXPECT_EQ(task.phot.tries, kCoherentGiveUp);
  EXPECT_EQ(task.pc.dir.z, 100e3);
  EXPECT_EQ(task.stats->slot[statslot::nCoherent].n, 1u);
}
