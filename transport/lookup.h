// Table lookup and inverse-cumulative sampling over the tables built at set-up.
//
// A grid is n ascending doubles g[0..n-1]; interval i is [g[i], g[i+1]).
// Every search returns an interval in [0, n-2]: a value below the grid belongs
// to interval 0, a value at or above its last point to interval n-2. Callers
// keep one hint per table and pass it back as the start of the next search.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "core/fast_math.h"
#include "core/hostdevice.h"
#include "core/indexdata.h"

// Largest interval of a grid of n points; grids have at least two points.
TQ_CPU_GPU inline int16_t LastInterval(int16_t n) { return n >= 2 ? static_cast<int16_t>(n - 2) : int16_t{0}; }

// The largest power of two at most `last` (0 for none): the first step of
// IntervalByHalving.
TQ_CPU_GPU inline int32_t FirstHalvingStep(int32_t last) {
  if (last <= 0) return 0;
#if defined(__CUDA_ARCH__)
  return int32_t{1} << (31 - __clz(last));
#else
  return static_cast<int32_t>(std::bit_floor(static_cast<uint32_t>(last)));
#endif
}

// The interval of x on the whole grid: the last i in [0, n-2] whose point
// lies at or below x (0 below the grid or for a NaN), by steps of falling
// powers of two taken without branches.
TQ_CPU_GPU inline int16_t IntervalByHalving(double x, const double* g, int16_t n) {
  const int32_t last = LastInterval(n);
  int32_t i = 0;
  for (int32_t step = FirstHalvingStep(last); step > 0; step /= 2) {
    const int32_t j = i + step;
    i = j <= last && x >= g[j] ? j : i;
  }
  return static_cast<int16_t>(i);
}

// The same interval, the search started at a hint: one comparison with the
// hint's point leaves the halving the part of the grid above or below it. A
// start outside [0, n-2] is moved to the nearest end of that range.
TQ_CPU_GPU inline int16_t SearchFrom(double x, const double* g, int16_t n, int16_t start) {
  const int16_t last = LastInterval(n);
  const int32_t i = start < 0 ? 0 : (start > last ? last : start);
  if (x >= g[i]) return static_cast<int16_t>(i + IntervalByHalving(x, g + i, static_cast<int16_t>(n - i)));
  return IntervalByHalving(x, g, static_cast<int16_t>(i + 1));
}

// Interval of x; a hint that is negative or not below n starts the search in
// the middle of the grid.
TQ_CPU_GPU inline int16_t Find(double x, const double* g, int16_t n, int16_t hint) {
  if (hint < 0 || hint >= n) hint = static_cast<int16_t>(n / 2);
  return SearchFrom(x, g, n, hint);
}

// Linear interpolation a[i] + (x - g[i]) b[i]; 0 outside [g[0], g[n-1]) (the
// last point itself included), with the hint left unchanged there.
TQ_CPU_GPU inline double Interp(double x, const double* g, const double* a, const double* b, int16_t n, int16_t& hint) {
  if (x < g[0] || x >= g[n - 1]) return 0.0;
  const int16_t i = SearchFrom(x, g, n, hint);
  hint = i;
  return a[i] + (x - g[i]) * b[i];
}

// Widest range of intervals that FindInBuckets walks up one by one; wider
// ones (where points crowd, at absorption edges) it halves.
constexpr int32_t kBucketWalk = 4;

// Interval of x on a grid of n points with its buckets (core/indexdata.h),
// for g[0] <= x < g[n-1]: the few intervals of x's bucket walked up from
// the lowest (or halved where they are many), the interval that
// IntervalByHalving finds over the whole grid: the last one whose start lies
// at or below x, clamped to the bucket's (the lowest for a NaN). Without
// buckets the whole grid is one bucket.
TQ_CPU_GPU inline int16_t FindInBuckets(double x, const double* g, int16_t n, const GRIDBUCKETS& buckets) {
  int32_t hi = LastInterval(n);
  int32_t lo = 0;
  if (buckets.count > 0) {
    const int32_t b = GridBucket(buckets, x);
    const int16_t* first = buckets.first.table();
    hi = first[b + 1] - 1 < hi ? first[b + 1] - 1 : hi;
    lo = first[b] - 1 > 0 ? first[b] - 1 : 0;
    lo = lo < hi ? lo : hi;
  }
  if (hi - lo > kBucketWalk)
    return static_cast<int16_t>(lo + IntervalByHalving(x, g + lo, static_cast<int16_t>(hi - lo + 2)));
  int32_t i = lo;
  while (i < hi && x >= g[i + 1]) ++i;
  return static_cast<int16_t>(i);
}

// Log-log interpolation: g and a hold logarithms, x is the logarithm of the
// abscissa; returns exp(a[i] + (x - g[i]) b[i]), 0 outside the grid. The
// interval is found with the grid's buckets, if it has them, and stored in
// *interval where the caller asks for it.
TQ_CPU_GPU inline double InterpLog(double x, const double* g, const double* a, const double* b, int16_t n,
                                   const GRIDBUCKETS& buckets = GRIDBUCKETS{}, int16_t* interval = nullptr) {
  if (x < g[0] || x >= g[n - 1]) return 0.0;
  const int16_t i = FindInBuckets(x, g, n, buckets);
  if (interval != nullptr) *interval = i;
  return FastExp(a[i] + (x - g[i]) * b[i]);
}

// Bin of the index that holds the transformed value t, kept inside the table
// (a value beyond the covered range or not a number reads the end entries).
// Index is INDEXDATA or ELEMINDEX (core/indexdata.h).
template <typename Index>
TQ_CPU_GPU inline int32_t IndexBin(const Index& index, double t) {
  const double bin = (t - index.tStart) * index.invStep;
  const int32_t lastBin = (int32_t{1} << index.exponent);  // 2^k + 1 entries
  if (!(bin >= 0.0)) return 0;
  if (bin >= static_cast<double>(lastBin)) return lastBin;
  return static_cast<int32_t>(bin);
}

TQ_CPU_GPU inline int ClampToRange(int i, int lowest, int highest) { return i < lowest ? lowest : (i > highest ? highest : i); }

TQ_CPU_GPU inline int16_t ClampInterval(int i, int16_t n) { return static_cast<int16_t>(ClampToRange(i, 0, LastInterval(n))); }

// The logarithm of the last value given: the two tables around an energy are
// sampled with one probability, and their logarithmic indexes need its
// logarithm (or that of its distance from the top, 1 on most tables) twice.
struct LOGMEMO {
  double x = 0.0;
  double ln = 0.0;
  bool held = false;
  TQ_CPU_GPU double Of(double v) {
    if (!held || v != x) {
      x = v;
      ln = FastLog(v);
      held = true;
    }
    return ln;
  }
};

TQ_CPU_GPU inline double LogOf(double x, LOGMEMO* memo) { return memo != nullptr ? memo->Of(x) : FastLog(x); }

// Interval of x through a fast index built over the grid g: one multiplication,
// one table read and at most two comparisons. Index type 0 (none) searches the
// whole grid by halving from `start`. Linear and logarithmic indexes step down
// from the entry; reverse logarithmic ones (ln of the distance from the top of
// the grid) step up, and give a value equal to a grid point the interval below
// that point. Entries and results are kept on the grid whatever x is.
template <typename Index>
TQ_CPU_GPU inline int16_t FindIndexed(double x, const double* g, int16_t n, const Index& index, int16_t start,
                                      LOGMEMO* memo = nullptr) {
  if (index.indexType == 0) return SearchFrom(x, g, n, start);
  if (index.indexType > -3) {
    if (x < index.xStart) return ClampInterval(index.indexOffset, n);
    const double t = index.indexType > 0 ? x : LogOf(x, memo);
    int i = ClampToRange(IndexEntry(index, IndexBin(index, t)), 0, LastInterval(n));
    if (x < g[i] && i > 0) {
      --i;
      if (x < g[i] && i > 0) --i;
    }
    return static_cast<int16_t>(i);
  }
  const double distance = index.xMax - x;
  if (distance < index.xStart) return ClampInterval(n - index.indexOffset - 2, n);
  int j = ClampToRange(n - 1 - IndexEntry(index, IndexBin(index, LogOf(distance, memo))), 1, n - 1);
  if (j < n - 1 && x > g[j]) {
    ++j;
    if (j < n - 1 && x > g[j]) ++j;
  }
  return static_cast<int16_t>(j - 1);
}

// Value of x at cumulative probability u on interval i of a sampling table:
// points x, densities p, cumulative probabilities C and inverse density
// slopes s (0 where the density is constant). quadratic = 0 takes the density
// as constant at the mean of the interval's ends; otherwise the linear density
// is inverted exactly.
TQ_CPU_GPU inline double ValueOnInterval(double u, const double* x, const double* p, const double* C, const double* s, int16_t i,
                                         int quadratic) {
  const double excess = u - C[i];
  if (quadratic == 0) return x[i] + 2.0 * excess / (p[i] + p[i + 1]);
  if (s[i] == 0.0) return x[i] + excess / p[i];
  // Solve C[i] + p[i] (y - x[i]) + (y - x[i])^2 / (2 s[i]) = u for y - x[i].
  const double beta = -p[i] * s[i];
  double discriminant = beta * beta + 2.0 * excess * s[i];
  if (discriminant < 0.0) discriminant = 0.0;  // rounding where the density falls to 0
  return s[i] > 0.0 ? x[i] + beta + sqrt(discriminant) : x[i] + beta - sqrt(discriminant);
}

// Inverse-cumulative sampling: the x at cumulative probability u, searching C
// from `start`; the interval used is stored in `interval`.
TQ_CPU_GPU inline double ValueFromProb(double u, const double* x, const double* p, const double* C, const double* s, int16_t n,
                                       int16_t start, int quadratic, int16_t& interval) {
  interval = SearchFrom(u, C, n, start);
  return ValueOnInterval(u, x, p, C, s, interval, quadratic);
}

// The same, with the interval of u found through the fast index over C.
template <typename Index>
TQ_CPU_GPU inline double ValueFromProbIndexed(double u, const double* x, const double* p, const double* C,
                                              const double* s, const Index* index, int16_t n, int16_t start,
                                              int quadratic, int16_t& interval, LOGMEMO* memo = nullptr) {
  interval = FindIndexed(u, C, n, *index, start, memo);
  return ValueOnInterval(u, x, p, C, s, interval, quadratic);
}

// Device names of the same functions.
TQ_CPU_GPU inline int16_t Find2(double x, const double* g, int16_t n, int16_t hint) { return Find(x, g, n, hint); }
TQ_CPU_GPU inline double Interp2(double x, const double* g, const double* a, const double* b, int16_t n, int16_t& hint) {
  return Interp(x, g, a, b, n, hint);
}
TQ_CPU_GPU inline double InterpLog2(double x, const double* g, const double* a, const double* b, int16_t n) {
  return InterpLog(x, g, a, b, n);
}
TQ_CPU_GPU inline double ValueFromProb2(double u, const double* x, const double* p, const double* C, const double* s, int16_t n,
                                        int16_t start, int quadratic, int16_t& interval) {
  return ValueFromProb(u, x, p, C, s, n, start, quadratic, interval);
}

// ---- Quantile tables ----------------------------------------------------------
//
// A distribution drawn at set-up at fixed probabilities (core/elem.h): the
// nodes follow q = min(r, 1 - r) geometrically by octaves, from 1/2 down to
// 2^-(kQuantileOctaves + 1), and linearly within an octave, on two sides:
// the forward one (r = 1 - q, nodes 0 .. kQuantileSideNodes - 1) and the
// backward one (r = q, the next kQuantileSideNodes). A draw finds its place
// among them from the bits of its probability, without a search.

// The bits of a double and back, on the host and on a device.
TQ_CPU_GPU inline uint64_t DoubleBits(double v) {
#if defined(__CUDA_ARCH__)
  return static_cast<uint64_t>(__double_as_longlong(v));
#else
  return std::bit_cast<uint64_t>(v);
#endif
}
TQ_CPU_GPU inline double DoubleOfBits(uint64_t b) {
#if defined(__CUDA_ARCH__)
  return __longlong_as_double(static_cast<long long>(b));
#else
  return std::bit_cast<double>(b);
#endif
}

// a where `takeA` holds, else b, by a mask rather than a branch: for a choice
// as random as a draw, which a predictor would miss about as often as not,
// between two values that are cheap to have both. The compiler keeps a
// plain conditional as a branch where one side divides.
TQ_CPU_GPU inline double SelectWithoutBranch(bool takeA, double a, double b) {
  const uint64_t mask = uint64_t{0} - static_cast<uint64_t>(takeA);
  return DoubleOfBits((DoubleBits(a) & mask) | (DoubleBits(b) & ~mask));
}

// The place of a probability r in a row of a quantile table: the node below
// it and the fraction of the step to the next one. With q = m 2^e (1 <= m < 2)
// the position in steps is kQuantileSteps (-e - m): 0 at q = 1/2, one
// more octave at each halving of q. False for q below the last octave (or 0).
struct QUANTILEPLACE {
  int32_t node;
  double fraction;
};

TQ_CPU_GPU inline bool QuantilePlace(double r, QUANTILEPLACE* place) {
  const bool forward = r >= 0.5;
  // The smaller of r and 1 - r (1 - r is exact for r >= 1/2) without a
  // branch: which half a draw falls in is a coin toss no predictor guesses.
  // A comparison compiles to one minimum instruction (NaN gives NaN), where
  // the library's fmin would be a call that makes the caller save its
  // floating-point registers around it.
  const double q = r < 1.0 - r ? r : 1.0 - r;
  const uint64_t bits = DoubleBits(q);
  const double m = DoubleOfBits((bits & 0x000fffffffffffffull) | 0x3ff0000000000000ull);
  const double position = kQuantileSteps * (static_cast<double>(1023 - static_cast<int64_t>(bits >> 52)) - m);
  // Also false for a probability outside [0, 1] or not a number.
  if (!(position >= 0.0 && position < kQuantileOctaves * kQuantileSteps)) return false;
  const int32_t j = static_cast<int32_t>(position);
  place->node = (forward ? 0 : kQuantileSideNodes) + j;
  place->fraction = position - j;
  return true;
}

// The probability q of side node j (0 <= j < kQuantileSideNodes),
// as QuantilePlace places it.
inline double QuantileNodeQ(int j) {
  const int octave = j / kQuantileSteps;
  const double fraction = static_cast<double>(j - octave * kQuantileSteps) / kQuantileSteps;
  return std::ldexp(1.0 - 0.5 * fraction, -(octave + 1));
}

// The value of a quantile row at a place, linear between its two nodes (not
// a number in a step that the set-up marked, or beside a refined node).
TQ_CPU_GPU inline double QuantileValue(const float* row, const QUANTILEPLACE& place) {
  const double a = row[place.node];
  const double b = row[place.node + 1];
  return a + place.fraction * (b - a);
}

TQ_CPU_GPU inline uint32_t FloatBits(float v) {
#if defined(__CUDA_ARCH__)
  return __float_as_uint(v);
#else
  return std::bit_cast<uint32_t>(v);
#endif
}

// The refinement of the step whose lower node is `node` (core/indexdata.h),
// or null when the node holds a value or a mark without one.
TQ_CPU_GPU inline const float* QuantileRefinement(const float* node) {
  const uint32_t bits = FloatBits(*node);
  const uint32_t distance = bits & kQuantileRefinementMask;
  return (bits & ~kQuantileRefinementMask) == kQuantileQuietNaN && distance != 0 ? node + distance : nullptr;
}

// The value at a place where QuantileValue gave none: within a refined
// step, linear between the two sub-nodes around the place; in the step below
// a refined node, up to that node's value, the first of its refinement; not
// a number where the exact draw is needed. Inline everywhere: a call costs
// its caller the registers it saves around it, and lead's elastic rows,
// refined in many steps, send many draws here.
TQ_ALWAYS_INLINE TQ_CPU_GPU inline double RefinedQuantileValue(const float* row, const QUANTILEPLACE& place) {
  const float* lower = row + place.node;
  if (const float* fine = QuantileRefinement(lower)) {
    const double x = place.fraction * kQuantileSubSteps;
    int k = static_cast<int>(x);
    if (k > kQuantileSubSteps - 1) k = kQuantileSubSteps - 1;
    const double a = fine[k];
    return a + (x - k) * (static_cast<double>(fine[k + 1]) - a);
  }
  const float* upper = QuantileRefinement(lower + 1);
  if (upper == nullptr) return NAN;  // a marked step
  const double a = lower[0];
  return a + place.fraction * (static_cast<double>(upper[0]) - a);
}

// The value of a quantile row at a place, through the refinements where the
// plain line gives none.
TQ_ALWAYS_INLINE TQ_CPU_GPU inline double QuantileRowValue(const float* row, const QUANTILEPLACE& place) {
  const double v = QuantileValue(row, place);
  return v == v ? v : RefinedQuantileValue(row, place);
}

// The value at a place between the rows of two adjacent grid energies, the
// lower one at `lower`: the lower row's for w <= 0, the upper row's for
// w >= 1, linear in w between them; not a number where the exact draw is
// needed.
TQ_ALWAYS_INLINE TQ_CPU_GPU inline double QuantileBetweenRows(const float* lower, const QUANTILEPLACE& place,
                                                              double w) {
  const double v0 = QuantileRowValue(w >= 1.0 ? lower + kQuantileNodes : lower, place);
  return w > 0.0 && w < 1.0 ? v0 + w * (QuantileRowValue(lower + kQuantileNodes, place) - v0) : v0;
}
