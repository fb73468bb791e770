// Inline exponential, logarithm and cosine-sine pair for the hot paths: log-log
// interpolation takes an exponential per table (two dozen for the subshells of
// a heavy element), every flight a logarithm, every deflection an azimuth. The
// library's functions are calls of 50 to 100 instructions behind error checks;
// these have no call and no branch in their normal range, and are within
// about one unit in the last place of the exact values (the library's within
// about half). Arguments outside the normal range go to the library. Devices
// use their own functions, which are inline already. AtLeast, at the end, is
// fmax for the floors of energies and logarithms, likewise without a call.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "core/host_simd.h"
#include "core/hostdevice.h"

#if defined(__CUDA_ARCH__)

TQ_CPU_GPU inline double FastExp(double x) { return exp(x); }
TQ_CPU_GPU inline double FastLog(double x) { return log(x); }
TQ_CPU_GPU inline double FastLogOfDraw(double u) { return log(u); }
TQ_CPU_GPU inline void FastCosSin(double phi, double* c, double* s) { sincos(phi, s, c); }
TQ_CPU_GPU inline void FastCosSinOfTurns(double turns, double* c, double* s) { sincospi(2.0 * turns, s, c); }

#else

namespace fast_math {

constexpr long double kLn2 = 0.693147180559945309417232121458176568L;
constexpr long double kPi = 3.141592653589793238462643383279502884L;
// Adding 1.5 2^52 rounds to an integer held in the low bits of the sum.
constexpr double kRoundShift = 6755399441055744.0;

constexpr uint64_t BitsOf(double v) { return std::bit_cast<uint64_t>(v); }
constexpr double FromBits(uint64_t b) { return std::bit_cast<double>(b); }

// Taylor series summed in long double, far below a double's rounding, for the
// tables (|x| <= pi / 2).
constexpr long double SeriesExp(long double x) {
  long double term = 1.0L, sum = 1.0L;
  for (int n = 1; n < 40; ++n) {
    term *= x / n;
    sum += term;
  }
  return sum;
}

constexpr long double SeriesSin(long double x) {
  long double term = x, sum = x;
  for (int n = 1; n < 20; ++n) {
    term *= -x * x / ((2 * n) * (2 * n + 1));
    sum += term;
  }
  return sum;
}

constexpr long double SeriesCos(long double x) {
  long double term = 1.0L, sum = 1.0L;
  for (int n = 1; n < 20; ++n) {
    term *= -x * x / ((2 * n - 1) * (2 * n));
    sum += term;
  }
  return sum;
}

// ln(1 + y), |y| <= 1/2, by the series of atanh: ln(1 + y) = 2 atanh(y / (2 + y)).
constexpr long double SeriesLog1p(long double y) {
  const long double u = y / (2.0L + y);
  long double power = u, sum = 0.0L;
  for (int n = 0; n < 60; ++n) {
    sum += power / (2 * n + 1);
    power *= u * u;
  }
  return 2.0L * sum;
}

// A reduction step: its inverse, and the step in two parts, the first of
// float precision so that n times it is exact for any n of the inline ranges,
// the second the remainder.
struct STEP {
  double inverse;
  double high;
  double low;
};

constexpr STEP SplitStep(long double step) {
  const double high = static_cast<double>(static_cast<float>(step));
  return STEP{static_cast<double>(1.0L / step), high, static_cast<double>(step - static_cast<long double>(high))};
}

// x = n step + r with n the nearest integer to x / step and |r| <= step / 2.
struct REDUCED {
  int64_t n;
  double r;
};

inline REDUCED ReduceByStep(double x, const STEP& step) {
  const double shifted = x * step.inverse + kRoundShift;
  const double nd = shifted - kRoundShift;
  return REDUCED{static_cast<int64_t>(BitsOf(shifted) - BitsOf(kRoundShift)), (x - nd * step.high) - nd * step.low};
}

}  // namespace fast_math

namespace fast_exp {

using fast_math::BitsOf;
using fast_math::kLn2;

// exp(x) = 2^(n / 128) exp(r), n = round(x 128 / ln 2), |r| <= ln 2 / 256;
// 2^(n / 128) is 2^(n >> 7) times the table entry 2^((n & 127) / 128).
constexpr int kTableBits = 7;
constexpr int kTableSize = 1 << kTableBits;

// 2^(j / 128) rounded to double.
constexpr double TwoToFraction(int j) { return static_cast<double>(fast_math::SeriesExp(kLn2 * j / kTableSize)); }

struct TABLE {
  uint64_t bits[kTableSize];  // bit patterns of 2^(j / 128)
};

constexpr TABLE MakeTable() {
  TABLE t{};
  for (int j = 0; j < kTableSize; ++j) t.bits[j] = BitsOf(TwoToFraction(j));
  return t;
}

inline constexpr TABLE kTable = MakeTable();

constexpr fast_math::STEP kStep = fast_math::SplitStep(kLn2 / kTableSize);
// Beyond this the result overflows, or is subnormal or zero: left to exp.
constexpr double kNormalRange = 708.0;

}  // namespace fast_exp

// e^x. Inline on the host: GCC otherwise calls it out of line from the
// electron step loop's elastic draw, where the call costs more than it saves.
TQ_HOST_ALWAYS_INLINE TQ_CPU_GPU inline double FastExp(double x) {
  using namespace fast_exp;
  if (!(fabs(x) < kNormalRange)) return exp(x);  // also NaN
  const fast_math::REDUCED reduced = fast_math::ReduceByStep(x, kStep);
  const int64_t n = reduced.n;
  const double r = reduced.r;
  // 2^(n / 128): the table entry with n >> 7 added to its exponent.
  const uint64_t scaleBits = kTable.bits[n & (kTableSize - 1)] + (static_cast<uint64_t>(n >> kTableBits) << 52);
  const double scale = fast_math::FromBits(scaleBits);
  // exp(r) - 1 to degree 5; the next term is below 1e-18 of the result.
  const double r2 = r * r;
  const double p = r + r2 * (0.5 + r * (1.0 / 6.0)) + (r2 * r2) * (1.0 / 24.0 + r * (1.0 / 120.0));
  return scale + scale * p;
}

// Four exponentials at once where the processor has AVX2 (fastExpWide): the
// same operations in the same order on each lane as FastExp, without fused
// multiply-adds, so that every lane is FastExp's result bit for bit. Returns
// false, writing nothing, when a lane lies outside the inline range (or is
// not a number); the caller then takes FastExp lane by lane.
#if defined(TQ_HOST_AVX2)
// Tests turn it off to check the lane-by-lane path on the same processor.
inline bool fastExpWide = HostHasAvx2();

__attribute__((target("avx2"))) inline bool FastExp4(__m256d v, __m256d* out) {
  using namespace fast_exp;
  const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), v);
  if (_mm256_movemask_pd(_mm256_cmp_pd(magnitude, _mm256_set1_pd(kNormalRange), _CMP_LT_OQ)) != 0xF) return false;
  // x = n step + r, as ReduceByStep.
  const __m256d shift = _mm256_set1_pd(fast_math::kRoundShift);
  const __m256d shifted = _mm256_add_pd(_mm256_mul_pd(v, _mm256_set1_pd(kStep.inverse)), shift);
  const __m256d nd = _mm256_sub_pd(shifted, shift);
  const __m256i n = _mm256_sub_epi64(_mm256_castpd_si256(shifted), _mm256_castpd_si256(shift));
  const __m256d r = _mm256_sub_pd(_mm256_sub_pd(v, _mm256_mul_pd(nd, _mm256_set1_pd(kStep.high))),
                                  _mm256_mul_pd(nd, _mm256_set1_pd(kStep.low)));
  // 2^(n / 128): the table entry plus (n >> 7) << 52, which is (n with its
  // low 7 bits cleared) << 45 in two's complement.
  const __m256i low = _mm256_set1_epi64x(kTableSize - 1);
  const __m256i entry =
      _mm256_i64gather_epi64(reinterpret_cast<const long long*>(kTable.bits), _mm256_and_si256(n, low), 8);
  const __m256i whole = _mm256_slli_epi64(_mm256_andnot_si256(low, n), 52 - kTableBits);
  const __m256d scale = _mm256_castsi256_pd(_mm256_add_epi64(entry, whole));
  const __m256d r2 = _mm256_mul_pd(r, r);
  const __m256d first = _mm256_add_pd(_mm256_set1_pd(0.5), _mm256_mul_pd(r, _mm256_set1_pd(1.0 / 6.0)));
  const __m256d second = _mm256_add_pd(_mm256_set1_pd(1.0 / 24.0), _mm256_mul_pd(r, _mm256_set1_pd(1.0 / 120.0)));
  const __m256d p =
      _mm256_add_pd(_mm256_add_pd(r, _mm256_mul_pd(r2, first)), _mm256_mul_pd(_mm256_mul_pd(r2, r2), second));
  *out = _mm256_add_pd(scale, _mm256_mul_pd(scale, p));
  return true;
}

// The same from and to memory.
__attribute__((target("avx2"))) inline bool FastExp4(const double* x, double* out) {
  __m256d value;
  if (!FastExp4(_mm256_loadu_pd(x), &value)) return false;
  _mm256_storeu_pd(out, value);
  return true;
}
#endif

namespace fast_log {

// ln x = k ln 2 + ln c + ln(1 + r): x = 2^k m with m in [1, 2), c = 1 + j / 128
// the nearest of 129 centres to m and r = (m - c) / c, |r| <= 1/256. ln c and
// ln 2 are split so that k ln 2 + ln c is exact in its high part: below 1, m
// near 2 takes c = 2, whose logarithm cancels -ln 2 exactly, and near 1 the
// result is ln(1 + r) alone, to full relative precision.
constexpr int kTableBits = 7;
constexpr int kCentres = (1 << kTableBits) + 1;

// A logarithm's high part, a multiple of 2^-32: times any exponent k it stays
// exact, and so does its sum with another high part.
constexpr double HighPart(long double v) {
  const long double scaled = v * 4294967296.0L;
  const long double whole = static_cast<long double>(static_cast<int64_t>(scaled + (scaled < 0 ? -0.5L : 0.5L)));
  return static_cast<double>(whole / 4294967296.0L);
}

struct TABLE {
  double centre[kCentres];     // c, exact
  double invCentre[kCentres];  // 1 / c
  double lnHigh[kCentres];     // ln c, high part
  double lnLow[kCentres];      // ln c - high part
};

constexpr TABLE MakeTable() {
  TABLE t{};
  for (int j = 0; j < kCentres; ++j) {
    const long double c = 1.0L + static_cast<long double>(j) / (1 << kTableBits);
    const long double ln = j == kCentres - 1 ? fast_math::kLn2 : fast_math::SeriesLog1p(c - 1.0L);
    t.centre[j] = static_cast<double>(c);
    t.invCentre[j] = static_cast<double>(1.0L / c);
    t.lnHigh[j] = HighPart(ln);
    t.lnLow[j] = static_cast<double>(ln - static_cast<long double>(t.lnHigh[j]));
  }
  return t;
}

inline constexpr TABLE kTable = MakeTable();
constexpr double kLn2High = HighPart(fast_math::kLn2);
constexpr double kLn2Low = static_cast<double>(fast_math::kLn2 - static_cast<long double>(kLn2High));
constexpr uint64_t kSmallestNormal = 0x0010000000000000ull;
constexpr uint64_t kInfinity = 0x7ff0000000000000ull;

// ln x of a positive, normal and finite x, as FastLog takes it within its
// normal range. Inline on the host: GCC otherwise calls it out of line from
// the electron step loop's elastic grid weight, where the call and the
// registers it saves cost a third of the logarithm.
TQ_HOST_ALWAYS_INLINE inline double NormalLog(double x) {
  const uint64_t bits = fast_math::BitsOf(x);
  const int64_t k = static_cast<int64_t>(bits >> 52) - 1023;
  const uint64_t mantissa = bits & 0x000fffffffffffffull;
  const int j = static_cast<int>((mantissa + (uint64_t{1} << (51 - kTableBits))) >> (52 - kTableBits));
  const double m = fast_math::FromBits(mantissa | 0x3ff0000000000000ull);
  const double r = (m - kTable.centre[j]) * kTable.invCentre[j];  // m - c is exact
  // ln(1 + r) to degree 7; the next term is below 1e-20.
  const double r2 = r * r;
  const double p = r + r2 * (-0.5 + r * (1.0 / 3.0)) + (r2 * r2) * (-0.25 + r * 0.2) +
                   (r2 * r2 * r2) * (-1.0 / 6.0 + r * (1.0 / 7.0));
  const double kd = static_cast<double>(k);
  const double high = kd * kLn2High + kTable.lnHigh[j];
  const double low = kd * kLn2Low + kTable.lnLow[j];
  return high + (low + p);
}

}  // namespace fast_log

// Inline on the host, as NormalLog.
TQ_HOST_ALWAYS_INLINE TQ_CPU_GPU inline double FastLog(double x) {
  using namespace fast_log;
  // Zero, negative, subnormal, infinite and NaN arguments: the library's.
  if (fast_math::BitsOf(x) - kSmallestNormal >= kInfinity - kSmallestNormal) return log(x);
  return NormalLog(x);
}

// ln u of a uniform draw u in (0, 1) (CRandGen's random and random2: never
// zero, never below 2^-48), which needs no test of the range: FastLog's
// value.
TQ_CPU_GPU inline double FastLogOfDraw(double u) { return fast_log::NormalLog(u); }

namespace fast_trig {

// cos and sin of phi = 2 pi n / 64 + r, |r| <= pi / 64: the pair of 2 pi n / 64
// from a table, turned by r through its short series.
constexpr int kSectorBits = 6;
constexpr int kSectors = 1 << kSectorBits;

template <int Sectors>
struct TABLE {
  double cosine[Sectors];
  double sine[Sectors];
};

// The first quadrant by series; the others by exact quarter turns, so that the
// axes hold exact zeros and ones.
template <int Sectors>
constexpr TABLE<Sectors> MakeTable() {
  TABLE<Sectors> t{};
  constexpr int quarter = Sectors / 4;
  for (int j = 0; j < Sectors; ++j) {
    const long double a = 2.0L * fast_math::kPi * (j % quarter) / Sectors;
    const double c = static_cast<double>(fast_math::SeriesCos(a));
    const double s = static_cast<double>(fast_math::SeriesSin(a));
    const int q = j / quarter;
    t.cosine[j] = q == 0 ? c : (q == 1 ? -s : (q == 2 ? -c : s));
    t.sine[j] = q == 0 ? s : (q == 1 ? c : (q == 2 ? -s : -c));
  }
  return t;
}

inline constexpr TABLE<kSectors> kTable = MakeTable<kSectors>();
constexpr fast_math::STEP kStep = fast_math::SplitStep(2.0L * fast_math::kPi / kSectors);
// Beyond this the step, known to 64 bits, no longer reduces to far below a
// unit in the last place: left to the library.
constexpr double kReducedRange = 100.0;

// cos and sin of 2 pi n / 64 + r, |r| <= pi / 64: the table's pair turned by r.
inline void CosSinInSector(int64_t n, double r, double* c, double* s) {
  const double r2 = r * r;
  // sin r to degree 9 and cos r - 1 to degree 8; the next terms are below 1e-19.
  const double sr = r + (r * r2) * (-1.0 / 6.0 + r2 * (1.0 / 120.0 + r2 * (-1.0 / 5040.0 + r2 * (1.0 / 362880.0))));
  const double cm1 = r2 * (-0.5 + r2 * (1.0 / 24.0 + r2 * (-1.0 / 720.0 + r2 * (1.0 / 40320.0))));
  const double ct = kTable.cosine[n & (kSectors - 1)];
  const double st = kTable.sine[n & (kSectors - 1)];
  *c = ct + (ct * cm1 - st * sr);
  *s = st + (st * cm1 + ct * sr);
}

// The azimuths of uniform draws take sectors half as wide, whose shorter
// series cost fewer operations: |r| <= pi / 128, sin r to degree 7 and
// cos r - 1 to degree 6, the next terms below 1e-20 and 4e-18.
constexpr int kTurnSectors = 2 * kSectors;
inline constexpr TABLE<kTurnSectors> kTurnTable = MakeTable<kTurnSectors>();
// One such sector in radians, rounded: the remainder of a turn's fraction.
constexpr double kTurnSectorAngle = static_cast<double>(2.0L * fast_math::kPi / kTurnSectors);

}  // namespace fast_trig

// cos(phi) and sin(phi) of an azimuth (any angle; the inline path below 100).
TQ_CPU_GPU inline void FastCosSin(double phi, double* c, double* s) {
  using namespace fast_trig;
  if (!(fabs(phi) < kReducedRange)) {
    *c = cos(phi);
    *s = sin(phi);
    return;
  }
  const fast_math::REDUCED reduced = fast_math::ReduceByStep(phi, kStep);
  CosSinInSector(reduced.n, reduced.r, c, s);
}

// cos and sin of the azimuth 2 pi turns for turns in [0, 1] (a uniform
// draw): turns 128 is exact, so the sector and the remainder come without
// the split reduction of an angle in radians.
TQ_CPU_GPU inline void FastCosSinOfTurns(double turns, double* c, double* s) {
  using namespace fast_trig;
  const double x = turns * kTurnSectors;
  const double shifted = x + fast_math::kRoundShift;
  const double nd = shifted - fast_math::kRoundShift;
  const int64_t n = static_cast<int64_t>(fast_math::BitsOf(shifted) - fast_math::BitsOf(fast_math::kRoundShift));
  const double r = (x - nd) * kTurnSectorAngle;
  const double r2 = r * r;
  const double sr = r + (r * r2) * (-1.0 / 6.0 + r2 * (1.0 / 120.0 + r2 * (-1.0 / 5040.0)));
  const double cm1 = r2 * (-0.5 + r2 * (1.0 / 24.0 + r2 * (-1.0 / 720.0)));
  const double ct = kTurnTable.cosine[n & (kTurnSectors - 1)];
  const double st = kTurnTable.sine[n & (kTurnSectors - 1)];
  *c = ct + (ct * cm1 - st * sr);
  *s = st + (st * cm1 + ct * sr);
}

#endif

// fmax(x, floor) for a floor that is a number, without the library's call on
// the host: x where it is at least the floor, else the floor (also for a NaN
// x). Bit for bit fmax's result, signed zeros included.
TQ_CPU_GPU inline double AtLeast(double x, double floor) { return x >= floor ? x : floor; }
