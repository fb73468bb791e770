// CRandGen: the RANMAR generator of G. Marsaglia and A. Zaman ("Toward a
// universal random number generator", Stat. Prob. Lett. 9 (1990) 35), a lagged
// Fibonacci sequence u(n) = u(n-97) - u(n-33) mod 1 combined with an
// arithmetic sequence of period 2^24 - 3. One object per random-number stream;
// the same object runs on the host and on the devices (device name CRandGen2),
// so every field is plain data in a fixed order.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/hostdevice.h"

#if !defined(__CUDA_ARCH__) && defined(__SSE2__)
#include <emmintrin.h>
#endif
#include "core/host_simd.h"

// On x86-64 hosts a refill also has a four-lane form (AVX2), taken when the
// processor has it: the same operations on the same exact values, four steps
// at a time. Tests turn it off to check the two-lane form on the same
// processor.
#if defined(TQ_HOST_AVX2)
inline bool ranmarWideSteps = HostHasAvx2();
#endif

// The arithmetic term of RANMAR falls by cd modulo cm at every step; drop[p]
// is its fall, modulo cm, over the kAhead - p steps of a refill up to the
// draw that lands at ahead[p]. Each term of a refill thus comes from the
// starting one alone, where the steps one by one made a chain of four
// floating-point operations each. Terms and drops are whole multiples of
// 2^-24, so the arithmetic is exact.
struct RanmarTermDrops {
  static constexpr int32_t kAhead = 97;
  static constexpr int32_t kDecrement = 7654321;  // cd in units of 2^-24
  static constexpr int32_t kModulus = 16777213;   // cm in units of 2^-24
  double drop[kAhead];
  constexpr RanmarTermDrops() : drop{} {
    for (int32_t p = 0; p < kAhead; ++p) drop[p] = ((kAhead - p) * kDecrement % kModulus) / 16777216.0;
  }
};

// Each generator has cache lines of its own, and guard lines after them: the
// workers draw from neighbouring generators of the stream table millions of
// times a second. A refill runs through the lag table and the draws ahead in
// one burst, so the hardware prefetchers also fetch lines beyond the
// generator's own; where these are the neighbour's written state (its lag
// table or its draws ahead), the lines pass between the two cores. With eight
// workers on photons a guard of 200 bytes let a refill cost twice as much
// processor time as with one worker; a guard of 968 bytes (2 KB a generator)
// brings it back to the one worker's cost, and 960 bytes keep it so now.
//
// The steps are made kAhead at a time into `ahead`, and a draw takes the next
// one from there: the sequence is the same number for number, but a draw
// costs a load and a count, and the steps of a refill run four or two at a
// time (a step reads the lag table 33 and 97 steps back, never a step of its
// own group). A refill of 97 steps brings both lag indices back to where they
// were, so every refill splits into the same runs (below) and their ends are
// foreseen by the processor. The lag table, c, i97 and j97 are therefore up
// to kAhead steps ahead of the draws given; RandomInitialise empties `ahead`.
class alignas(128) CRandGen {
 public:
  static constexpr int32_t kDefaultIJ = 1802;
  static constexpr int32_t kDefaultKL = 9373;
  static constexpr int32_t kMaxIJ = 31328;
  static constexpr int32_t kMaxKL = 30081;
  static constexpr int32_t kAhead = RanmarTermDrops::kAhead;  // steps made by one refill
  static constexpr int32_t kDecrement = RanmarTermDrops::kDecrement;
  static constexpr int32_t kModulus = RanmarTermDrops::kModulus;
  static constexpr int32_t kSecondLagStart = 33;  // j97 where i97 is 97

  double u[97];         // lag table, entries in (0, 1]; u[k] is lag k + 1
  double c;             // arithmetic term
  double cd;            // its decrement
  double cm;            // its modulus
  int32_t i97;          // first lag index, 1..97
  int32_t j97;          // second lag index, 1..97
  int32_t initialised;  // non-zero once the table has been built
  int32_t ij;           // first seed, 0..31328
  int32_t kl;           // second seed, 0..30081
  uint32_t nAhead;      // steps made and not yet drawn: ahead[nAhead - 1] is the next draw
  double ahead[kAhead];
  char guard[960];  // unused: keeps the neighbouring generators' written lines apart

  // Default seeds; the table is built by the first draw.
  TQ_CPU_GPU CRandGen()
      : u{},
        c(0.0),
        cd(0.0),
        cm(0.0),
        i97(0),
        j97(0),
        initialised(0),
        ij(kDefaultIJ),
        kl(kDefaultKL),
        nAhead(0),
        ahead{},
        guard{} {}

  // Builds the lag table from the seeds ij (0..31328) and kl (0..30081); seeds
  // outside these ranges are replaced by the defaults 1802 and 9373.
  TQ_CPU_GPU void RandomInitialise(int32_t seedIJ, int32_t seedKL) {
    if (static_cast<uint32_t>(seedIJ) > static_cast<uint32_t>(kMaxIJ) ||
        static_cast<uint32_t>(seedKL) > static_cast<uint32_t>(kMaxKL)) {
      seedIJ = kDefaultIJ;
      seedKL = kDefaultKL;
    }
    ij = seedIJ;
    kl = seedKL;
    int32_t i = (seedIJ / 177) % 177 + 2;
    int32_t j = seedIJ % 177 + 2;
    int32_t k = (seedKL / 169) % 178 + 1;
    int32_t l = seedKL % 169;
    for (int entry = 0; entry < 97; ++entry) {
      double s = 0.0;
      double t = 0.5;
      for (int bit = 0; bit < 24; ++bit) {
        const int32_t m = ((i * j) % 179 * k) % 179;
        i = j;
        j = k;
        k = m;
        l = (53 * l + 1) % 169;
        if ((l * m) % 64 >= 32) s += t;
        t /= 2.0;
      }
      u[entry] = s;
    }
    c = 362436.0 / 16777216.0;
    cd = kDecrement / 16777216.0;
    cm = kModulus / 16777216.0;
    i97 = kAhead;
    j97 = kSecondLagStart;
    initialised = 1;
    nAhead = 0;
  }

  // One number in [0, 1).
  TQ_CPU_GPU double RandomUniform() { return Next(); }

  // One number in the open interval (0, 1). A step's number lies at an end
  // of [0, 1] about once in 2^24 draws: the draws after it are out of line.
  TQ_CPU_GPU double random() {
    const double r = Next();
    return r > 0.0 && r < 1.0 ? r : RandomAfterEnd();
  }

  // A finer number in (0, 1): two draws joined, for logarithms of small
  // numbers (flight distances, volume sources).
  TQ_CPU_GPU double random2() {
    for (;;) {
      double r1, r2;
      if (nAhead >= 2) {  // both from `ahead` with one test
        r1 = ahead[nAhead - 1];
        r2 = ahead[nAhead - 2];
        nAhead -= 2;
      } else {
        r1 = Next();
        r2 = Next();
      }
      const double x = r1 + 1e-7 * r2;
      if (x <= 0.0 || x == 1.0) continue;
      return x > 1.0 ? x - 1.0 : x;
    }
  }

  // Normal deviate: ratio of uniforms with the quadratic bounds of J. L. Leva,
  // "A fast normal random number generator", ACM TOMS 18 (1992) 449.
  TQ_CPU_GPU double RandomGaussian(double mean, double sigma) {
    for (;;) {
      const double a = Next();
      const double b = RandomUniform();
      if (a <= 0.0 || b <= 0.0) continue;
      const double v = 1.7156 * (b - 0.5);
      const double x = a - 0.449871;
      const double y = fabs(v) + 0.386595;
      const double q = x * x + y * (0.196 * y - 0.25472 * x);
      if (q < 0.27597 || (q <= 0.27846 && v * v <= -4.0 * a * a * log(a))) return mean + sigma * v / a;
    }
  }

 private:
  // The next number in (0, 1) after one at an end of [0, 1].
  TQ_HOST_NOINLINE TQ_CPU_GPU double RandomAfterEnd() {
    double r;
    do {
      r = Next();
    } while (r <= 0.0 || r >= 1.0);
    return r;
  }

  // The next step's number in [0, 1).
  TQ_CPU_GPU double Next() {
    if (nAhead == 0) Refill();
    return ahead[--nAhead];
  }

  // Makes the next kAhead steps; builds the table on the first draw. Inline
  // on a device: a call would make every device stage that draws keep its
  // values across it in saved registers (spilled at each stage's entry).
  TQ_HOST_NOINLINE TQ_CPU_GPU void Refill() {
    if (initialised == 0) RandomInitialise(ij, kl);
#if defined(TQ_HOST_AVX2)
    if (ranmarWideSteps && i97 == kAhead && j97 == kSecondLagStart) {
      WideRefillFromStart();
      return;
    }
#endif
    int32_t n = kAhead;
    while (n > 0) {
      // A run of steps in which neither lag index wraps.
      int32_t run = n < i97 ? n : i97;
      run = run < j97 ? run : j97;
      MakeSteps(run, n);
      i97 -= run;
      j97 -= run;
      if (i97 == 0) i97 = 97;
      if (j97 == 0) j97 = 97;
    }
    EndSteps();
    nAhead = kAhead;
  }

  // One RANMAR step on lag-table slots a and b, in [0, 1). The wraps are
  // written as selections, not branches: their outcomes are random and would
  // be mispredicted half of the time.
  TQ_CPU_GPU double StepOn(int32_t a, int32_t b) {
    double uni = u[a] - u[b];
    uni += AtMost(uni, 0.0, 1.0);  // the table holds values in (0, 1]
    u[a] = uni;
    c -= cd;
    c += Below(c, 0.0, cm);
    uni -= c;
    uni += Below(uni, 0.0, 1.0);
    return uni;
  }

  // `run` steps from slots i97 - 1 and j97 - 1 downwards, neither wrapping,
  // into ahead[n - 1] downwards; n is lowered by the run.
#if defined(__CUDA_ARCH__) || !defined(__SSE2__)
  TQ_CPU_GPU void MakeSteps(int32_t run, int32_t& n) {
    for (int32_t m = 0; m < run; ++m) ahead[--n] = StepOn(i97 - 1 - m, j97 - 1 - m);
  }
  TQ_CPU_GPU void EndSteps() {}
#else
  // The arithmetic term of the draw at ahead[p] is the refill's starting
  // term less drop[p] of RanmarTermDrops (there), wrapped once into [0, cm).
  static constexpr RanmarTermDrops kTermDrop{};

  // The steps of a run, four at a time where the processor can, then two at
  // a time, then one. In every group the highest lane is the earliest step
  // (the highest slot, the highest place in `ahead`). One offset, in doubles
  // below the run's top, walks down the lag slots, the drops and the draws
  // together.
  void MakeSteps(int32_t run, int32_t& n) {
    double* first = u + i97;
    const double* second = u + j97;
    const double* drop = kTermDrop.drop + n;
    double* draws = ahead + n;
    int32_t made = 0;
#if defined(TQ_HOST_AVX2)
    if (ranmarWideSteps) made = FourStepsAtATime(first, second, drop, draws, run & ~3);
#endif
    made = TwoStepsAtATime(first, second, drop, draws, made, run & ~1);
    if (made < run) OneStepAt(first, second, drop, draws, made + 1);
    n -= run;
  }

  // The step `at` places below the run's top, alone.
  void OneStepAt(double* first, const double* second, const double* drop, double* draws, int32_t at) {
    double lag = first[-at] - second[-at];
    lag += AtMost(lag, 0.0, 1.0);
    first[-at] = lag;
    double term = c - drop[-at];
    term += Below(term, 0.0, cm);
    double draw = lag - term;
    draw += Below(draw, 0.0, 1.0);
    draws[-at] = draw;
  }

  // Steps made..end - 1 of the run (made <= end, both even), two at a time;
  // returns end.
  int32_t TwoStepsAtATime(double* first, const double* second, const double* drop, double* draws, int32_t made,
                          int32_t end) {
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d zero = _mm_setzero_pd();
    const __m128d start = _mm_set1_pd(c);
    const __m128d modulus = _mm_set1_pd(cm);
    for (int32_t at = made + 2; at <= end; at += 2) {
      __m128d lag = _mm_sub_pd(_mm_loadu_pd(first - at), _mm_loadu_pd(second - at));
      lag = _mm_add_pd(lag, _mm_and_pd(_mm_cmple_pd(lag, zero), one));
      _mm_storeu_pd(first - at, lag);
      __m128d term = _mm_sub_pd(start, _mm_loadu_pd(drop - at));
      term = _mm_add_pd(term, _mm_and_pd(_mm_cmplt_pd(term, zero), modulus));
      __m128d draw = _mm_sub_pd(lag, term);
      draw = _mm_add_pd(draw, _mm_and_pd(_mm_cmplt_pd(draw, zero), one));
      _mm_storeu_pd(draws - at, draw);
    }
    return end;
  }

#if defined(TQ_HOST_AVX2)
  // Steps 0..end - 1 of the run (end a multiple of 4), four at a time;
  // returns end.
  __attribute__((target("avx2"))) int32_t FourStepsAtATime(double* first, const double* second, const double* drop,
                                                           double* draws, int32_t end) {
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d zero = _mm256_setzero_pd();
    const __m256d start = _mm256_set1_pd(c);
    const __m256d modulus = _mm256_set1_pd(cm);
    TQ_HOST_UNROLL_4
    for (int32_t at = 4; at <= end; at += 4) {
      __m256d lag = _mm256_sub_pd(_mm256_loadu_pd(first - at), _mm256_loadu_pd(second - at));
      lag = _mm256_add_pd(lag, _mm256_and_pd(_mm256_cmp_pd(lag, zero, _CMP_LE_OQ), one));
      _mm256_storeu_pd(first - at, lag);
      __m256d term = _mm256_sub_pd(start, _mm256_loadu_pd(drop - at));
      term = _mm256_add_pd(term, _mm256_and_pd(_mm256_cmp_pd(term, zero, _CMP_LT_OQ), modulus));
      __m256d draw = _mm256_sub_pd(lag, term);
      draw = _mm256_add_pd(draw, _mm256_and_pd(_mm256_cmp_pd(draw, zero, _CMP_LT_OQ), one));
      _mm256_storeu_pd(draws - at, draw);
    }
    return end;
  }

  // A refill from where every refill starts (97 steps bring both lag
  // indexes back): a run of 33 steps down from slots 96 and 32, the last
  // one alone, then one of 64 down from slots 63 and 96. The runs' lengths
  // known here, the steps go without the run loop's counts and tests.
  __attribute__((target("avx2"))) void WideRefillFromStart() {
    constexpr int32_t kFirstRun = kSecondLagStart;
    const double* drop = kTermDrop.drop;
    FourStepsAtATime(u + kAhead, u + kFirstRun, drop + kAhead, ahead + kAhead, kFirstRun - 1);
    OneStepAt(u + kAhead, u + kFirstRun, drop + kAhead, ahead + kAhead, kFirstRun);
    constexpr int32_t kSecondRun = kAhead - kFirstRun;
    FourStepsAtATime(u + kSecondRun, u + kAhead, drop + kSecondRun, ahead + kSecondRun, kSecondRun);
    EndSteps();
    nAhead = kAhead;
  }
#endif

  // The term after the refill's last step becomes the starting one.
  void EndSteps() {
    c -= kTermDrop.drop[0];
    c += Below(c, 0.0, cm);
  }
#endif

  // v when x <= limit (AtMost) or x < limit (Below), else 0. On the host the
  // comparison's mask is and-ed with v, one instruction; the compiler's own
  // selection also blends in the zero.
#if defined(__CUDA_ARCH__) || !defined(__SSE2__)
  TQ_CPU_GPU static double AtMost(double x, double limit, double v) { return x <= limit ? v : 0.0; }
  TQ_CPU_GPU static double Below(double x, double limit, double v) { return x < limit ? v : 0.0; }
#else
  static double AtMost(double x, double limit, double v) {
    return _mm_cvtsd_f64(_mm_and_pd(_mm_cmple_sd(_mm_set_sd(x), _mm_set_sd(limit)), _mm_set_sd(v)));
  }
  static double Below(double x, double limit, double v) {
    return _mm_cvtsd_f64(_mm_and_pd(_mm_cmplt_sd(_mm_set_sd(x), _mm_set_sd(limit)), _mm_set_sd(v)));
  }
#endif
};
using CRandGen2 = CRandGen;

// The host and device copies of randGens must agree field by field.
static_assert(offsetof(CRandGen, u) == 0);
static_assert(offsetof(CRandGen, c) == 776);
static_assert(offsetof(CRandGen, cd) == 784);
static_assert(offsetof(CRandGen, cm) == 792);
static_assert(offsetof(CRandGen, i97) == 800);
static_assert(offsetof(CRandGen, j97) == 804);
static_assert(offsetof(CRandGen, initialised) == 808);
static_assert(offsetof(CRandGen, ij) == 812);
static_assert(offsetof(CRandGen, kl) == 816);
static_assert(offsetof(CRandGen, nAhead) == 820);
static_assert(offsetof(CRandGen, ahead) == 824);
static_assert(offsetof(CRandGen, guard) == 1600);
static_assert(sizeof(CRandGen) == 2560);
static_assert(alignof(CRandGen) == 128);
