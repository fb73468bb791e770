// Photon flight and collision sampling: the photon cross sections of a
// material at the photon's energy (sums over the ENDF/B photo-atomic tables of
// its elements: coherent, incoherent, subshell photoionization and pair
// production), the flight to a collision or out of the layer, and the choice
// of the element, the interaction and the subshell.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/elem.h"
#include "core/fast_math.h"
#include "core/hostdevice.h"
#include "core/photon_state.h"
#include "core/physical_constants.h"
#include "transport/lookup.h"

// Cross section given to coherent scattering when it is switched off: below
// zero, so that no draw selects it.
constexpr double kCoherentOff = -1e-200;

// Log-log interpolation that is 0 on a table of fewer than two points; the
// grid's buckets (core/indexdata.h), if it has them, place lnX, and its
// interval goes to *interval where the caller asks for it.
TQ_CPU_GPU inline double LogLogOrZero(double lnX, const double* g, const double* a, const double* b, int16_t n,
                                      const GRIDBUCKETS& buckets = GRIDBUCKETS{}, int16_t* interval = nullptr) {
  return n >= 2 ? InterpLog(lnX, g, a, b, n, buckets, interval) : 0.0;
}

// A table that is linear on its first interval and log-log beyond (pair
// production, form factor, scattering function): x and y, their logarithms
// and one slope array (linear slope first, log-log exponents after), and the
// buckets of the ln x grid, if it has them.
TQ_CPU_GPU inline double LinearThenLogLog(double x, const double* xs, const double* ys, const double* lnXs,
                                          const double* lnYs, const double* slope, int16_t n,
                                          const GRIDBUCKETS& buckets = GRIDBUCKETS{}) {
  if (n < 2 || x < xs[0]) return 0.0;
  if (x <= xs[1]) return ys[0] + (x - xs[0]) * slope[0];
  return InterpLog(FastLog(x), lnXs, lnYs, slope, n, buckets);
}

// Pair-production cross section (barn); 0 at and below 2 m c^2 (restEn2).
TQ_CPU_GPU inline double PairCrossSection(const Elem& el, double E, double restEn2) {
  if (!(E > restEn2)) return 0.0;
  return LinearThenLogLog(E, el.ppEnergy, el.ppCs, el.ppLnEnergy, el.ppLnCs, el.ppSlope, el.ppN);
}

// ln sigma of a subshell at lnE on its point q's interval (log-log line).
TQ_CPU_GPU inline double SubshellLnCs(const PHOTOIONPOINT& q, double lnE) {
  return q.lnCs + (lnE - q.lnEnergy) * q.slope;
}

#if defined(TQ_HOST_AVX2) && !defined(__CUDA_ARCH__)
// The photoionization of four subshells from s on at lnE: ln sigma
// (SubshellLnCs, the same operations without fused multiply-adds) from their
// points gathered by the intervals of the union grid's row, and its
// exponential (FastExp4, or FastExp lane by lane outside its range); +0 where
// a subshell has no interval.
__attribute__((target("avx2"))) inline __m256d SubshellValuesFour(double lnE, const int16_t* row,
                                                                  const PHOTOIONPOINT* points, const int32_t* start,
                                                                  int32_t s) {
  static_assert(sizeof(PHOTOIONPOINT) == 3 * sizeof(double), "a point is ln E, ln sigma and the slope");
  const __m128i interval = _mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + s)));
  const __m128i has = _mm_cmpgt_epi32(interval, _mm_set1_epi32(-1));
  const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(start + s));
  const __m128i point = _mm_and_si128(_mm_add_epi32(first, interval), has);
  const __m128i at = _mm_add_epi32(point, _mm_add_epi32(point, point));  // 3 doubles a point
  const __m256d mask = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(has));
  const double* base = &points[0].lnEnergy;
  const __m256d zero = _mm256_setzero_pd();
  const __m256d lnEnergy = _mm256_mask_i32gather_pd(zero, base, at, mask, 8);
  const __m256d lnCs = _mm256_mask_i32gather_pd(zero, base + 1, at, mask, 8);
  const __m256d slope = _mm256_mask_i32gather_pd(zero, base + 2, at, mask, 8);
  const __m256d exponent =
      _mm256_and_pd(_mm256_add_pd(lnCs, _mm256_mul_pd(_mm256_sub_pd(_mm256_set1_pd(lnE), lnEnergy), slope)), mask);
  __m256d value;
  if (!FastExp4(exponent, &value)) {
    alignas(32) double lane[4];
    _mm256_store_pd(lane, exponent);
    for (double& x : lane) x = FastExp(x);
    value = _mm256_load_pd(lane);
  }
  return _mm256_and_pd(value, mask);
}

// The photoionization of the subshells at lnE inside the union grid (row:
// each subshell's interval, -1 where its table does not reach E), four at a
// time, with the running sum in subshell order as the loop of SubshellSums
// adds it: the same values bit for bit.
__attribute__((target("avx2"))) inline void SubshellSumsFourAtATime(const Elem& el, double lnE, const int16_t* row,
                                                                    const PHOTOIONPOINT* points, const int32_t* start,
                                                                    double* sums, int16_t* intervals) {
  double total = 0.0;
  const int32_t n = el.nSubshells;
  const int32_t whole = n & ~3;  // subshells of whole groups of four: their row and starts can be read four at a time
  // A subshell without an interval adds +0, which leaves the sum as it is (a
  // sum of positive values, never -0), and keeps its hint.
  for (int32_t s = 0; s < whole; s += 4) {
    const __m256d v = SubshellValuesFour(lnE, row, points, start, s);
    const __m128d low = _mm256_castpd256_pd128(v);
    const __m128d high = _mm256_extractf128_pd(v, 1);
    const double t0 = total + _mm_cvtsd_f64(low);
    const double t1 = t0 + _mm_cvtsd_f64(_mm_unpackhi_pd(low, low));
    const double t2 = t1 + _mm_cvtsd_f64(high);
    total = t2 + _mm_cvtsd_f64(_mm_unpackhi_pd(high, high));
    _mm256_storeu_pd(sums + s, _mm256_setr_pd(t0, t1, t2, total));
  }
  for (int32_t s = whole; s < n; ++s) {
    // A subshell with an interval has its points.
    if (row[s] >= 0) total += FastExp(SubshellLnCs(points[start[s] + row[s]], lnE));
    sums[s] = total;
  }
  memcpy(intervals, row, static_cast<size_t>(n) * sizeof(int16_t));
}
#endif

// The union grid's row of subshell intervals at lnE; null outside the grid.
TQ_CPU_GPU inline const int16_t* UnionIntervals(const Elem& el, double lnE) {
  const int32_t nUnion = el.photoionUnionN;
  const double* grid = el.photoionUnionLnEnergy;
  if (!(lnE >= grid[0] && lnE < grid[nUnion - 1])) return nullptr;
  const int16_t u = FindInBuckets(lnE, grid, static_cast<int16_t>(nUnion), el.photoionUnionBuckets);
  return el.photoionUnionInterval.get() + static_cast<int64_t>(u) * el.nSubshells;
}

// The running sums of the subshells' photoionization at lnE (sums, barn) and
// their intervals (intervals; -1 or a kept hint where a subshell's table does
// not cover E, and so adds nothing).
TQ_CPU_GPU inline void SubshellSums(const Elem& el, double lnE, PHOTONELEMENTCACHE& c, double* sums,
                                    int16_t* intervals) {
  double total = 0.0;
  if (el.photoionUnionN < 2) {
    for (int32_t s = 0; s < el.nSubshells; ++s) {
      total += LogLogOrZero(lnE, el.photoionLnEnergy[s], el.photoionLnCs[s], el.photoionSlope[s], el.photoionN[s],
                            GRIDBUCKETS{}, &c.hintShell[s]);
      sums[s] = total;
      intervals[s] = c.hintShell[s];
    }
    return;
  }
  // One search of the union grid gives every subshell's interval.
  const int16_t* row = UnionIntervals(el, lnE);
  const PHOTOIONPOINT* points = el.photoionPoints.table();
  const int32_t* start = el.photoionPointStart.table();
#if defined(TQ_HOST_AVX2) && !defined(__CUDA_ARCH__)
  if (row != nullptr && fastExpWide && el.nSubshells <= kMaxDesignator) {
    SubshellSumsFourAtATime(el, lnE, row, points, start, sums, intervals);
    return;
  }
#endif
  for (int32_t s = 0; s < el.nSubshells; ++s) {
    const int16_t i = row != nullptr ? row[s] : int16_t{-1};
    // A subshell with an interval has its points.
    if (i >= 0) total += FastExp(SubshellLnCs(points[start[s] + i], lnE));
    sums[s] = total;
    intervals[s] = i;
  }
}

// Total photoelectric cross section at lnE (barn): the element's table of
// the subshells' sum, or where it has none the sum itself.
TQ_CPU_GPU inline double PhotoelectricCrossSection(const Elem& el, double lnE, PHOTONELEMENTCACHE& c) {
  if (el.photoTotalN >= 2) {
    return InterpLog(lnE, el.photoTotalLnEnergy, el.photoTotalLnCs, el.photoTotalSlope,
                     static_cast<int16_t>(el.photoTotalN), el.photoTotalBuckets);
  }
  double sum = 0.0;
  for (int32_t s = 0; s < el.nSubshells; ++s)
    sum += LogLogOrZero(lnE, el.photoionLnEnergy[s], el.photoionLnCs[s], el.photoionSlope[s], el.photoionN[s],
                        GRIDBUCKETS{}, &c.hintShell[s]);
  return sum;
}

namespace photon_flight {

// PhotoelectricSubshell (below) without kept sums: the subshells summed at
// lnE as far as needed. Out of line on the host, where most absorptions
// find the sums of a kept lookup.
TQ_HOST_NOINLINE TQ_CPU_GPU inline int32_t SubshellBySumming(const Elem& el, double lnE, double y,
                                                             PHOTONELEMENTCACHE& c) {
  const int32_t n = el.nSubshells;
  int32_t chosen = n - 1;
  double sum = 0.0;
  if (el.photoionUnionN < 2) {
    for (int32_t s = 0; s < n; ++s) {
      const int16_t m = el.photoionN[s];
      const double* grid = el.photoionLnEnergy[s];
      if (!(m >= 2 && lnE >= grid[0] && lnE < grid[m - 1])) continue;
      chosen = s;
      sum += LogLogOrZero(lnE, grid, el.photoionLnCs[s], el.photoionSlope[s], m, GRIDBUCKETS{}, &c.hintShell[s]);
      if (sum >= y) break;
    }
    return chosen;
  }
  const int16_t* row = UnionIntervals(el, lnE);
  if (row == nullptr) return chosen;
  const PHOTOIONPOINT* points = el.photoionPoints.table();
  const int32_t* start = el.photoionPointStart.table();
  for (int32_t s = 0; s < n; ++s) {
    const int16_t i = row[s];
    if (i < 0) continue;
    // A subshell with an interval has its points.
    chosen = s;
    c.hintShell[s] = i;
    sum += FastExp(SubshellLnCs(points[start[s] + i], lnE));
    if (sum >= y) break;
  }
  return chosen;
}

}  // namespace photon_flight

// The subshell of a photoelectric absorption at lnE: the first (file order)
// whose running sum of subshell cross sections reaches y (0 < y <= the total,
// barn), so that subshell s is chosen with probability sigma_s / sigma; the
// last subshell with an interval when rounding leaves y beyond the sum. The
// subshells are summed only as far as needed, unless a kept lookup holds
// their sums (keptShellSum). The chosen subshell's interval at lnE is its
// hintShell, where it places the photoelectron's angle.
TQ_CPU_GPU inline int32_t PhotoelectricSubshell(const Elem& el, double lnE, double y, PHOTONELEMENTCACHE& c) {
  const int32_t n = el.nSubshells;
  if (c.keptShellSum != nullptr && n > 0 && y <= c.keptShellSum[n - 1]) {
    int32_t s = 0;
    while (c.keptShellSum[s] < y) ++s;
    c.hintShell[s] = c.keptShellInterval[s];
    return s;
  }
  return photon_flight::SubshellBySumming(el, lnE, y, c);
}

// The cross sections of one element at E (lnE = ln E) into its cache entry:
// coherent (kCoherentOff when off), incoherent, photoelectric (all subshells)
// and pair production. Returns the element's total, barn.
TQ_CPU_GPU inline double PhotonElementCrossSections(const Elem& el, double E, double lnE, bool coherentOn, double restEn2,
                                                    PHOTONELEMENTCACHE& c) {
  c.sigma_coh =
      coherentOn ? LogLogOrZero(lnE, el.cohLnEnergy, el.cohLnCs, el.cohSlope, el.cohN, el.cohBuckets) : kCoherentOff;
  c.sigma_incoh = LogLogOrZero(lnE, el.incohLnEnergy, el.incohLnCs, el.incohSlope, el.incohN, el.incohBuckets);
  c.sigma_photo = PhotoelectricCrossSection(el, lnE, c);
  c.keptShellSum = nullptr;
  c.keptShellInterval = nullptr;
  c.total = c.sigma_coh + c.sigma_incoh + c.sigma_photo + PairCrossSection(el, E, restEn2);
  return c.total;
}

// Largest energy that incoherent scattering can give a free electron at rest,
// E 2k / (1 + 2k) with k = E / m c^2.
TQ_CPU_GPU inline double MaxComptonTransfer(double E, double restEn) {
  const double k = E / restEn;
  return E * 2.0 * k / (1.0 + 2.0 * k);
}

// Smallest subshell binding energy of an element (its outermost electrons), eV.
inline double LowestBindingEnergy(const Elem& el) {
  double lowest = HUGE_VAL;
  for (int32_t s = 0; s < el.nSubshells; ++s) lowest = fmin(lowest, el.bindingEnergy[el.subshellDesignator[s]]);
  return lowest;
}

// The interaction that a draw x (0 < x <= total, barn) selects on an element
// at E (lnE = ln E), in the order coherent, incoherent, photoelectric (with
// its subshell), pair; ties go to the earlier one.
TQ_CPU_GPU inline int32_t SelectPhotonInteraction(const Elem& el, PHOTONELEMENTCACHE& c, double lnE, double x,
                                                  int32_t* shell) {
  *shell = -1;
  const double scatter = c.sigma_coh + c.sigma_incoh;
  if (x <= c.sigma_coh) return kPhotonCoherent;
  if (x <= scatter) return kPhotonIncoherent;
  if (c.sigma_photo > 0.0 && x <= scatter + c.sigma_photo) {
    *shell = PhotoelectricSubshell(el, lnE, x - scatter, c);
    return kPhotonPhotoelectric;
  }
  return kPhotonPair;
}
