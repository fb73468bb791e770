#include "driver/data/element_pool.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "core/allocation.h"
#include "driver/data/fast_index.h"
#include "platform/memory.h"
#include "transport/electron_interactions.h"

namespace {

constexpr int64_t kTableAlignment = 8;  // doubles, offsets and index records start on 8 bytes

int64_t AlignUp(int64_t offset) { return (offset + kTableAlignment - 1) / kTableAlignment * kTableAlignment; }

// Lays the tables of one element out at the end of the pool's block. With a
// null block it only counts their bytes; with the block it copies them and
// links every reference. Tables are addressed by their offsets in the block.
class PACKER {
 public:
  PACKER(char* block, int64_t end) : block_(block), end_(end) {}
  int64_t End() const { return end_; }

  // Room for n values of T at the end of the block (padding zeroed); its offset.
  template <typename T>
  int64_t Take(int64_t n) {
    const int64_t at = AlignUp(end_);
    if (block_ != nullptr && at > end_) std::memset(block_ + end_, 0, static_cast<size_t>(at - end_));
    end_ = at + n * static_cast<int64_t>(sizeof(T));
    return at;
  }

  // Entry r of the array of T at offset `at`; null while counting or for no array.
  template <typename T>
  T* Entry(int64_t at, int64_t r) const {
    return block_ == nullptr || at < 0 ? nullptr : reinterpret_cast<T*>(block_ + at) + r;
  }

  // A copy of source[0..n-1]: its offset, or -1 for no table (a null source
  // or n <= 0). A source equal to `twin`, copied before at twinAt, is not
  // copied again: its table is shared.
  template <typename T>
  int64_t Copy(const T* source, int64_t n, const T* twin = nullptr, int64_t twinAt = -1) {
    if (source == nullptr || n <= 0) return -1;
    const size_t bytes = static_cast<size_t>(n) * sizeof(T);
    if (twin != nullptr && twinAt >= 0 && std::memcmp(source, twin, bytes) == 0) return twinAt;
    const int64_t at = Take<T>(n);
    if (block_ != nullptr) std::memcpy(block_ + at, source, bytes);
    return at;
  }

  // An array of n zeroed references or records; its offset (-1 for n <= 0).
  template <typename T>
  int64_t Zeroed(int64_t n) {
    if (n <= 0) return -1;
    const int64_t at = Take<T>(n);
    if (block_ != nullptr) std::memset(block_ + at, 0, static_cast<size_t>(n) * sizeof(T));
    return at;
  }

  // Points ref at the table at offset `at` (-1: no table); nothing while counting.
  template <typename T>
  void Link(REL<T>* ref, int64_t at) {
    if (block_ == nullptr || ref == nullptr) return;
    ref->Set(at < 0 ? nullptr : reinterpret_cast<const T*>(block_ + at));
  }

 private:
  char* block_;
  int64_t end_;
};

// A table of n values.
template <typename T>
void Table(PACKER& p, REL<T>* ref, const T* source, int64_t n) {
  p.Link(ref, p.Copy(source, n));
}

// A table of rows: the row references, then every row with its own length;
// a row of no values (or a null row) stays null.
template <typename T, typename Row, typename Length>
int64_t Rows(PACKER& p, REL<REL<T>>* ref, int64_t nRows, Row row, Length length) {
  const int64_t refs = p.Zeroed<REL<T>>(nRows);
  p.Link(ref, refs);
  for (int64_t k = 0; k < nRows; ++k) p.Link(p.Entry<REL<T>>(refs, k), p.Copy<T>(row(k), length(k)));
  return refs;
}

// Rows of doubles, each row offset kept in `at` for the twin rows of another table.
template <typename Row, typename Length>
void RowsKept(PACKER& p, REL<REL<double>>* ref, int nRows, Row row, Length length, int64_t* at) {
  const int64_t refs = p.Zeroed<REL<double>>(nRows);
  p.Link(ref, refs);
  for (int k = 0; k < nRows; ++k) {
    at[k] = p.Copy(row(k), length(k));
    p.Link(p.Entry<REL<double>>(refs, k), at[k]);
  }
}

// An equal row copied before (its source and offset), which a row may share.
struct TWIN {
  const double* source = nullptr;
  int64_t at = -1;
};

// Rows of doubles that share a row with its twin when the two are equal.
template <typename Row, typename Length, typename Twin>
void RowsWithTwins(PACKER& p, REL<REL<double>>* ref, int nRows, Row row, Length length, Twin twin) {
  const int64_t refs = p.Zeroed<REL<double>>(nRows);
  p.Link(ref, refs);
  for (int k = 0; k < nRows; ++k) {
    const TWIN t = twin(k);
    p.Link(p.Entry<REL<double>>(refs, k), p.Copy(row(k), length(k), t.source, t.at));
  }
}

// A staged array (core/elem_tables.h) packed with the lengths it has: n
// values of a table; for an array of rows, the row references, then row k
// packed with its own lengths, lengths[k]... (a row of no values stays null).
template <typename T, size_t N>
void PackStaged(PACKER& p, REL<T>* ref, const T (&table)[N], int64_t n) {
  Table(p, ref, table, n);
}
template <typename T, typename Row, size_t R, typename... Lengths>
void PackStaged(PACKER& p, REL<REL<T>>* ref, const Row (&table)[R], int64_t nRows, const Lengths&... lengths) {
  const int64_t refs = p.Zeroed<REL<T>>(nRows);
  p.Link(ref, refs);
  for (int64_t k = 0; k < nRows; ++k) PackStaged(p, p.Entry<REL<T>>(refs, k), table[k], lengths[k]...);
}

// The staged arrays of one group of core/elem_tables.h, in the group's order
// (the tables of the other kinds have steps of their own).
#define TQ_PACK_GROUP(group) TQ_ELEM_##group(TQ_PACK_TABLE)
#define TQ_PACK_TABLE(kind, name, ...) TQ_PACK_##kind(name, __VA_ARGS__)
#define TQ_PACK_STAGED_BY_STEP(name, staged, record)
#define TQ_PACK_BUILT(name, record)
#define TQ_PACK_STAGED(name, staged, ...) PackStaged(p, &r.name, s.name, __VA_ARGS__);

// The entries of an index (none when it was not built), and whether they
// all fit one byte: a negative or wide entry sets a bit above the lowest
// eight of its 16, which the entries are read for four at a time.
int64_t IndexEntries(const INDEXDATA& index, bool* narrow) {
  const int64_t n = index.indexType != 0 && index.intervalIndex != nullptr ? indexSize[index.exponent] : 0;
  uint64_t bits = 0;
  int64_t j = 0;
  for (; j + 4 <= n; j += 4) {
    uint64_t four;
    std::memcpy(&four, index.intervalIndex + j, sizeof four);
    bits |= four;
  }
  for (; j < n; ++j) bits |= static_cast<uint16_t>(index.intervalIndex[j]);
  *narrow = (bits & 0xFF00FF00FF00FF00u) == 0;
  return n;
}

// The low bytes of n 16-bit entries.
void NarrowEntries(const int16_t* entries, int64_t n, uint8_t* to) {
  static_assert(std::endian::native == std::endian::little);  // the low byte of an entry comes first
  int64_t j = 0;
  for (; j + 4 <= n; j += 4) {
    uint64_t four;
    std::memcpy(&four, entries + j, sizeof four);
    const uint32_t bytes = static_cast<uint32_t>((four & 0xFFu) | ((four >> 8) & 0xFF00u) | ((four >> 16) & 0xFF0000u) |
                                                 ((four >> 24) & 0xFF000000u));
    std::memcpy(to + j, &bytes, sizeof bytes);
  }
  for (; j < n; ++j) to[j] = static_cast<uint8_t>(entries[j]);
}

// One fast index: its scalars into the record, its entries to the block, in
// one byte each when they all fit (the doubleStep flags stay behind).
void Index(PACKER& p, ELEMINDEX* to, const INDEXDATA& from, int64_t n, bool narrow) {
  if (to != nullptr) {
    to->indexType = from.indexType;
    to->exponent = from.exponent;
    to->xStart = from.xStart;
    to->tStart = from.tStart;
    to->invStep = from.invStep;
    to->xMax = from.xMax;
    to->indexOffset = from.indexOffset;
    to->coarseShift = 0;
  }
  if (n > 0 && narrow) {
    const int64_t at = p.Take<uint8_t>(n);
    uint8_t* entries = p.Entry<uint8_t>(at, 0);
    if (entries != nullptr) NarrowEntries(from.intervalIndex, n, entries);
    p.Link(to != nullptr ? &to->narrowIndex : nullptr, at);
  } else {
    p.Link(to != nullptr ? &to->intervalIndex : nullptr, p.Copy(from.intervalIndex, n));
  }
}

// A large index in two levels (core/indexdata.h): the coarse entries, then
// the first bins on a 4-byte boundary.
void TwoLevelIndexTables(PACKER& p, ELEMINDEX* to, const INDEXDATA& from, const TWOLEVELINDEX& t) {
  Index(p, to, from, 0, false);
  const int32_t firstBinOffset = TwoLevelFirstBinOffset(from.exponent, t.shift);
  const int64_t bytes = firstBinOffset + static_cast<int64_t>(t.firstBin.size() * sizeof(int32_t));
  const int64_t at = p.Take<char>(bytes);
  char* table = p.Entry<char>(at, 0);
  if (table != nullptr) {
    std::memset(table, 0, static_cast<size_t>(bytes));
    std::memcpy(table, t.coarse.data(), t.coarse.size() * sizeof(int16_t));
    std::memcpy(table + firstBinOffset, t.firstBin.data(), t.firstBin.size() * sizeof(int32_t));
  }
  if (to != nullptr) to->coarseShift = t.shift;
  p.Link(to != nullptr ? &to->intervalIndex : nullptr, at);
  p.Link(to != nullptr ? &to->firstBin : nullptr, at + firstBinOffset);
}

void Index(PACKER& p, ELEMINDEX* to, const INDEXDATA& from) {
  const TWOLEVELINDEX twoLevel = TwoLevelIndex(from);
  if (twoLevel.shift > 0) {
    TwoLevelIndexTables(p, to, from, twoLevel);
    return;
  }
  bool narrow = false;
  const int64_t n = IndexEntries(from, &narrow);
  Index(p, to, from, n, narrow);
}

template <typename A>
void CopyArray(A& to, const A& from) {
  std::memcpy(&to, &from, sizeof(A));
}

// Every field of Elem is declared in a list (a table or a copied scalar) or
// is one that the pool sets itself below, and the record has no padding: its
// size is the sum of those fields. A field added to Elem by hand, outside the
// lists and this count, makes the record larger than the sum wherever it
// stands (there is no hole to hide in), and stops the assertion, so that it
// cannot be forgotten by the copy; so does a listed field that leaves a hole
// (order it beside fields of its size).
#define TQ_ELEM_TABLE_BYTES(kind, name, ...) +sizeof(Elem::name)
#define TQ_ELEM_TABLE_GROUP_BYTES(group) TQ_ELEM_##group(TQ_ELEM_TABLE_BYTES)
#define TQ_ELEM_SCALAR_BYTES(name, type) +sizeof(Elem::name)
#define TQ_ELEM_SCALAR_GROUP_BYTES(group) TQ_ELEM_SCALARS_##group(TQ_ELEM_SCALAR_BYTES)
constexpr size_t kElemListedBytes =
    0 TQ_ELEM_TABLE_GROUPS(TQ_ELEM_TABLE_GROUP_BYTES) TQ_ELEM_SCALAR_GROUPS(TQ_ELEM_SCALAR_GROUP_BYTES);
#undef TQ_ELEM_SCALAR_GROUP_BYTES
#undef TQ_ELEM_SCALAR_BYTES
#undef TQ_ELEM_TABLE_GROUP_BYTES
#undef TQ_ELEM_TABLE_BYTES
constexpr size_t kElemPoolSetBytes = sizeof(Elem::peAngN) + sizeof(Elem::ppSpecN) + sizeof(Elem::ppSpecMedian) +
                                     sizeof(Elem::nProfiles) + sizeof(Elem::photoionUnionN) +
                                     sizeof(Elem::photoTotalN) + sizeof(Elem::occupancyGuide) +
                                     sizeof(Elem::elasticQuantileSmooth) + sizeof(Elem::ionQuantileSmooth) +
                                     sizeof(Elem::ionSoftShare) + sizeof(Elem::ionDistantShare) + sizeof(Elem::unused);
static_assert(sizeof(Elem) == kElemListedBytes + kElemPoolSetBytes, "every field of Elem in a list, and no padding");

// The scalars and small fixed arrays of the staging record: every field of
// the lists of core/elem_scalars.h unchanged, then the guide by occupation,
// the counts of host tables that may be absent and the unused bytes (0).
void CopyRecordFields(const ElemStaging& s, Elem& r) {
#define TQ_COPY_SCALAR(name, type)                                                     \
  static_assert(std::is_same_v<decltype(r.name), decltype(s.name)>, #name " in both"); \
  CopyArray(r.name, s.name);
#define TQ_COPY_SCALAR_GROUP(group) TQ_ELEM_SCALARS_##group(TQ_COPY_SCALAR)
  TQ_ELEM_SCALAR_GROUPS(TQ_COPY_SCALAR_GROUP)
#undef TQ_COPY_SCALAR_GROUP
#undef TQ_COPY_SCALAR
  int16_t first = 0;  // the guide by occupation (core/elem.h)
  for (int g = 0; g < kOccupancyGuide; ++g) {
    const double lowest = (static_cast<double>(g) / kOccupancyGuide) * (1.0 - 1e-12);
    while (first < s.nSubshells - 1 && s.cumOccupancy[first] < lowest) ++first;
    r.occupancyGuide[g] = first;
  }
  r.peAngN = s.peAngCos != nullptr ? s.peAngN : int16_t{0};
  for (int j = 0; j < kPairEnergies; ++j) {
    r.ppSpecN[j] = s.ppSpecN != nullptr ? s.ppSpecN[j] : int16_t{0};
    r.ppSpecMedian[j] = s.ppSpecMedian != nullptr ? s.ppSpecMedian[j] : int16_t{0};
  }
  r.nProfiles = s.profileQ != nullptr ? s.nProfiles : int16_t{0};
  for (int16_t& u : r.unused) u = 0;
}

// Electro-atomic sections, spectra and elastic distributions with their
// positron twins.
void PackElectronTables(const ElemStaging& s, Elem& r, PACKER& p) {
  const auto sectionLength = [&](int64_t k) { return s.sectionN[k]; };
  int64_t csAt[kMaxSections] = {}, slopeAt[kMaxSections] = {};
  // The energies; the cross sections and slopes keep their rows' offsets for
  // the positron twins below.
  TQ_PACK_GROUP(SECTIONS)
  RowsKept(
      p, &r.sectionCs, s.nSections, [&](int k) { return s.sectionCs[k]; }, sectionLength, csAt);
  RowsKept(
      p, &r.sectionSlope, s.nSections, [&](int k) { return s.sectionSlope[k]; }, sectionLength, slopeAt);
  TQ_PACK_GROUP(LOSSES)
  TQ_PACK_GROUP(ION_SPECTRA)
  TQ_PACK_GROUP(BREMS_SPECTRA)

  // Elastic angular distributions and the wide-interval model (its ln eta
  // rows only for a set that has a wide interval).
  TQ_PACK_GROUP(ELASTIC)
  for (int set = 0; set < 2; ++set) {
    bool wide = false;
    for (int e = 0; e < s.elasticNE; ++e) wide = wide || s.elasticModelEta0[set][e] != 0.0;
    Table(p, &r.elasticModelLnEta[set], wide ? s.elasticModelLnEta[set] : nullptr, s.elasticNE);
  }

  // Positrons: a cross-section row that copies the electron row is shared.
  RowsWithTwins(
      p, &r.sectionCsPositron, s.nSections, [&](int k) { return s.sectionCsPositron[k]; }, sectionLength,
      [&](int k) {
        return TWIN{s.sectionCs[k], csAt[k]};
      });
  RowsWithTwins(
      p, &r.sectionSlopePositron, s.nSections, [&](int k) { return s.sectionSlopePositron[k]; }, sectionLength,
      [&](int k) {
        return TWIN{s.sectionSlope[k], slopeAt[k]};
      });
  TQ_PACK_GROUP(POSITRON_ELASTIC)
}

// A quantile table: the rows of one distribution family, one per grid
// energy, and behind them the refinements of their departing steps
// (core/indexdata.h); empty for none.
using QUANTILETABLE = std::vector<float>;

// The quantile tables of an element, made once before its tables are packed.
struct QUANTILETABLES {
  QUANTILETABLE elastic[2];            // per set: 0 electrons, 1 partial-wave positrons
  std::vector<QUANTILETABLE> knockOn;  // per ionization subshell
};

// Whether the line between two values of a step departs from the draw at a
// quarter, half or three quarters of the step from q0 to q1, as departs(line,
// r) judges the line's value there; r(q) is the step's side.
template <typename Departs, typename Side>
bool StepDeparts(const Departs& departs, const Side& r, double v0, double v1, double q0, double q1) {
  for (double f : {0.25, 0.5, 0.75})
    if (departs(v0 + f * (v1 - v0), r(q0 + f * (q1 - q0)))) return true;
  return false;
}

// Points the lower node of a departing step at its refinement `distance`
// floats further on, or (distance 0) leaves the step to the exact draw.
void MarkStep(QUANTILETABLE& table, int64_t node, uint32_t distance) {
  table[static_cast<size_t>(node)] = std::bit_cast<float>(kQuantileQuietNaN | distance);
}

// Appends the refinement of the departing step from q0 to q1 whose lower node
// is table[node] and points the node at it; a sub-step that still departs is
// marked (not a number). A refinement too far from its node for the payload
// leaves the step marked.
template <typename LnValue, typename Departs, typename Side>
void RefineStep(const LnValue& lnValue, const Departs& departs, const Side& r, double q0, double q1,
                QUANTILETABLE& table, int64_t node) {
  const int64_t distance = static_cast<int64_t>(table.size()) - node;
  if (distance > kQuantileRefinementMask) {
    MarkStep(table, node, 0);
    return;
  }
  float fine[kQuantileSubSteps + 1];
  const auto qAt = [&](int k) { return q0 + (q1 - q0) * k / kQuantileSubSteps; };
  for (int k = 0; k <= kQuantileSubSteps; ++k) fine[k] = static_cast<float>(lnValue(r(qAt(k))));
  std::vector<int> marked;
  for (int k = 0; k < kQuantileSubSteps; ++k)
    if (StepDeparts(departs, r, fine[k], fine[k + 1], qAt(k), qAt(k + 1))) marked.push_back(k);
  for (int k : marked) fine[k] = std::numeric_limits<float>::quiet_NaN();
  table.insert(table.end(), fine, fine + kQuantileSubSteps + 1);
  MarkStep(table, node, static_cast<uint32_t>(distance));
}

// The quantile row (transport/lookup.h) at table[rowStart] of a draw given by
// the logarithm of its value at a probability, lnValue(r). A step whose line
// departs from the draw (StepDeparts) is refined behind the table's rows, or
// beyond the refined octaves marked.
template <typename LnValue, typename Departs>
void QuantileRow(const LnValue& lnValue, const Departs& departs, QUANTILETABLE& table, int64_t rowStart) {
  for (int side = 0; side < 2; ++side) {
    const auto r = [&](double q) { return side == 0 ? 1.0 - q : q; };
    const int64_t first = rowStart + side * kQuantileSideNodes;
    float* values = table.data() + first;
    for (int j = 0; j < kQuantileSideNodes; ++j) values[j] = static_cast<float>(lnValue(r(QuantileNodeQ(j))));
    std::vector<int> departing;
    for (int j = 0; j + 1 < kQuantileSideNodes; ++j)
      if (StepDeparts(departs, r, values[j], values[j + 1], QuantileNodeQ(j), QuantileNodeQ(j + 1)))
        departing.push_back(j);
    // Refining appends to the table, which may move its rows.
    for (int j : departing) {
      if (j < kQuantileRefinedOctaves * kQuantileSteps) {
        RefineStep(lnValue, departs, r, QuantileNodeQ(j), QuantileNodeQ(j + 1), table, first + j);
      } else {
        MarkStep(table, first + j, 0);
      }
    }
  }
}

// One elastic distribution as the exact sampler draws it (the interval
// searched from the median, the density within it as SMOOTH_CDF_ELASTIC
// settles it): ln t, t = 1 - mu floored at 1e-300, within
// kElasticQuantileLnTTolerance. Structured distributions (the diffraction
// minima of slow electrons in heavy atoms, the kinks of a constant density
// per interval) are refined, and keep their exact draw where even that fails.
void ElasticQuantileRow(const double* cos, const double* pdf, const double* cum, const double* slope, int16_t n,
                        int16_t median, int quadratic, QUANTILETABLE& table, int64_t rowStart) {
  const auto lnT = [&](double r) {
    int16_t interval = 0;
    const double t = 1.0 - ValueFromProb(r, cos, pdf, cum, slope, n, median, quadratic, interval);
    return std::log(t > 1e-300 ? t : 1e-300);
  };
  QuantileRow(
      lnT, [&](double line, double r) { return std::fabs(line - lnT(r)) > kElasticQuantileLnTTolerance; }, table,
      rowStart);
}

// One knock-on spectrum as the draw from the spectra gives it: ln W, W = T +
// B floored at 1e-300, within a relative kKnockOnQuantileTolerance of T.
void KnockOnQuantileRow(const double* x, const double* pdf, const double* cum, const double* slope, int16_t n,
                        int16_t median, int quadratic, double B, QUANTILETABLE& table, int64_t rowStart) {
  const auto T = [&](double r) {
    int16_t interval = 0;
    return ValueFromProb(r, x, pdf, cum, slope, n, median, quadratic, interval);
  };
  const auto lnW = [&](double r) {
    const double W = T(r) + B;
    return std::log(W > 1e-300 ? W : 1e-300);
  };
  const auto departs = [&](double line, double r) {
    const double exact = std::max(T(r), 0.0);
    return std::fabs(std::max(std::exp(line) - B, 0.0) - exact) >
           kKnockOnQuantileTolerance * exact + kKnockOnQuantileFloor;
  };
  QuantileRow(lnW, departs, table, rowStart);
}

// The knock-on table of subshell k, for a subshell whose every grid energy
// has a spectrum and whose vacancy has a binding energy.
QUANTILETABLE KnockOnQuantiles(const ElemStaging& s, int k) {
  const int designator = s.ionDesignator[k];
  bool complete = s.ionSpecNE[k] >= 1 && designator >= 0 && designator < kMaxDesignator;
  for (int e = 0; e < s.ionSpecNE[k]; ++e) complete = complete && s.ionSpecN[k][e] >= 2;
  QUANTILETABLE table;
  if (!complete) return table;
  table.resize(static_cast<size_t>(s.ionSpecNE[k]) * kQuantileNodes);
  const double B = s.bindingEnergy[designator];
  for (int e = 0; e < s.ionSpecNE[k]; ++e)
    KnockOnQuantileRow(s.ionSpecX[k][e], s.ionSpecPdf[k][e], s.ionSpecCum[k][e], s.ionSpecSlope[k][e], s.ionSpecN[k][e],
                       s.ionSpecMedian[k][e], s.ionSmoothCdf, B, table, int64_t{e} * kQuantileNodes);
  return table;
}

// The elastic table of a set, for a set whose every grid energy has a
// distribution.
QUANTILETABLE ElasticQuantiles(const ElemStaging& s, int set) {
  const int16_t* n = set == 0 ? s.elasticN : s.elasticNPositron;
  bool complete = s.elasticNE >= 1;
  for (int e = 0; e < s.elasticNE; ++e) complete = complete && n[e] >= 2;
  QUANTILETABLE table;
  if (!complete) return table;
  table.resize(static_cast<size_t>(s.elasticNE) * kQuantileNodes);
  for (int e = 0; e < s.elasticNE; ++e) {
    const int64_t row = int64_t{e} * kQuantileNodes;
    if (set == 0) {
      ElasticQuantileRow(s.elasticCos[e], s.elasticPdf[e], s.elasticCum[e], s.elasticSlope[e], n[e], s.elasticMedian[e],
                         s.elasticSmoothCdf, table, row);
    } else {
      ElasticQuantileRow(s.elasticCosPositron[e], s.elasticPdfPositron[e], s.elasticCumPositron[e],
                         s.elasticSlopePositron[e], n[e], s.elasticMedianPositron[e], s.elasticSmoothCdf, table, row);
    }
  }
  return table;
}

QUANTILETABLES MakeQuantileTables(const ElemStaging& s) {
  QUANTILETABLES q;
  for (int set = 0; set < 2; ++set) q.elastic[set] = ElasticQuantiles(s, set);
  for (int k = 0; k < s.nSubshells; ++k) q.knockOn.push_back(KnockOnQuantiles(s, k));
  return q;
}

// A quantile table's values at the end of the block, linked (none: null).
void QuantileTable(PACKER& p, REL<float>* ref, const QUANTILETABLE& table) {
  p.Link(ref, p.Copy(table.data(), static_cast<int64_t>(table.size())));
}

// The share of one knock-on spectrum whose energy transfer T + B lies below
// kSoftCollisionLoss: its cumulative probability at T = kSoftCollisionLoss -
// B, integrated as the draw inverts it (the density linear within an
// interval with `quadratic`, else constant).
double KnockOnSoftShare(const double* x, const double* pdf, const double* cum, int16_t n, int quadratic, double B) {
  const double softT = kSoftCollisionLoss - B;
  if (n < 2 || !(softT > x[0])) return 0.0;
  if (softT >= x[n - 1]) return 1.0;
  const int i = static_cast<int>(std::upper_bound(x, x + n, softT) - x) - 1;
  const double d = softT - x[i];
  const double slope = quadratic != 0 && x[i + 1] > x[i] ? (pdf[i + 1] - pdf[i]) / (x[i + 1] - x[i]) : 0.0;
  return std::min(1.0, cum[i] + d * (pdf[i] + 0.5 * slope * d));
}

// Moller's cross section of one free electron at rest for the energy
// transfer W from an electron of kinetic energy E (both eV), cm^2/eV
// (exchange included).
double MollerCrossSection(double E, double W) {
  constexpr double kRestEnergy = 510998.95;                                          // eV
  constexpr double kFactor = 2.0 * 3.141592653589793 * 7.9407877e-26 * kRestEnergy;  // 2 pi r_e^2 m c^2, eV cm^2
  const double gamma = 1.0 + E / kRestEnergy;
  const double beta2 = 1.0 - 1.0 / (gamma * gamma);
  const double e = W / E;
  if (!(e > 0.0) || !(e < 1.0)) return 0.0;
  const double g = (gamma - 1.0) / gamma;
  const double f =
      1.0 / (e * e) + 1.0 / ((1.0 - e) * (1.0 - e)) + g * g - (2.0 * gamma - 1.0) / (gamma * gamma) / (e * (1.0 - e));
  return f > 0.0 ? kFactor / (beta2 * E * E) * f : 0.0;
}

// The cross section of a section at E (barn), lin-lin on its grid, 0 outside it.
double StagedSectionAt(const ElemStaging& s, int section, double E) {
  const int n = s.sectionN[section];
  const double* g = s.sectionEnergy[section];
  if (n < 2 || E < g[0] || E > g[n - 1]) return 0.0;
  const int i = std::clamp(static_cast<int>(std::upper_bound(g, g + n, E) - g) - 1, 0, n - 2);
  return s.sectionCs[section][i] + (E - g[i]) * s.sectionSlope[section][i];
}

// The share of a knock-on spectrum at incident energy E that the binary
// collisions with the subshell's electrons, free and at rest (Moller), do
// not account for: the integral over T of the spectrum's density less
// Moller's at W = T + B (per collision, sigma the subshell's cross section
// in barn), where positive. EEDL's spectra are made of the two parts
// (Seltzer's close and distant collisions): near the binding energy most
// collisions are distant, far above it nearly all are binary.
double KnockOnDistantShare(const double* x, const double* pdf, int16_t n, int quadratic, double B, double E,
                           double sigmaBarn, double electrons) {
  if (n < 2 || !(sigmaBarn > 0.0)) return 0.0;
  constexpr int kPieces = 4;  // per interval of the spectrum
  const double perCollision = electrons / (sigmaBarn * 1e-24);
  double share = 0.0;
  for (int i = 0; i + 1 < n; ++i) {
    const double dx = (x[i + 1] - x[i]) / kPieces;
    for (int k = 0; k < kPieces; ++k) {
      const double T = x[i] + (k + 0.5) * dx;
      const double f = quadratic != 0 ? pdf[i] + (T - x[i]) / (x[i + 1] - x[i]) * (pdf[i + 1] - pdf[i]) : pdf[i];
      const double excess = f - perCollision * MollerCrossSection(E, T + B);
      if (excess > 0.0) share += excess * dx;
    }
  }
  return std::min(share, 1.0);
}

void SetSoftShares(const ElemStaging& s, Elem& r) {
  for (int k = 0; k < s.nSubshells; ++k) {
    const int designator = s.ionDesignator[k];
    if (designator < 0 || designator >= kMaxDesignator) continue;
    const double B = s.bindingEnergy[designator];
    for (int e = 0; e < s.ionSpecNE[k]; ++e) {
      r.ionSoftShare[k][e] = KnockOnSoftShare(s.ionSpecX[k][e], s.ionSpecPdf[k][e], s.ionSpecCum[k][e],
                                              s.ionSpecN[k][e], s.ionSmoothCdf, B);
      const double E = s.ionSpecEnergy[k][e];
      r.ionDistantShare[k][e] =
          KnockOnDistantShare(s.ionSpecX[k][e], s.ionSpecPdf[k][e], s.ionSpecN[k][e], s.ionSmoothCdf, B, E,
                              StagedSectionAt(s, k + 3, E), s.electrons[designator]);
    }
  }
}

void PackKnockOnQuantiles(const ElemStaging& s, const QUANTILETABLES& q, Elem& r, PACKER& p) {
  SetSoftShares(s, r);
  r.ionQuantileSmooth = s.ionSmoothCdf;
  const int64_t refs = p.Zeroed<REL<float>>(s.nSubshells);
  p.Link(&r.ionQuantileLnW, refs);
  for (int k = 0; k < s.nSubshells; ++k) QuantileTable(p, p.Entry<REL<float>>(refs, k), q.knockOn[k]);
}

void PackElasticQuantiles(const ElemStaging& s, const QUANTILETABLES& q, Elem& r, PACKER& p) {
  r.elasticQuantileSmooth = s.elasticSmoothCdf;
  for (int set = 0; set < 2; ++set) QuantileTable(p, &r.elasticQuantileLnT[set], q.elastic[set]);
}

// Bremsstrahlung photon angular distributions: per electron energy e, per
// photon energy k of spectrum e.
void PackBremsAngular(const ElemStaging& s, Elem& r, PACKER& p) {
  if (s.bremsAngN == nullptr) return;
  const int ne = s.bremsSpecNE;
  const auto cosines = [&](REL<REL<REL<double>>>* ref, double*** table) {
    const int64_t refs = p.Zeroed<REL<REL<double>>>(ne);
    p.Link(ref, refs);
    for (int e = 0; e < ne; ++e) {
      Rows<double>(
          p, p.Entry<REL<REL<double>>>(refs, e), s.bremsSpecN[e],
          [&](int64_t k) { return table[e] != nullptr ? table[e][k] : nullptr; },
          [&](int64_t k) { return s.bremsAngN[e] != nullptr ? s.bremsAngN[e][k] : 0; });
    }
  };
  cosines(&r.bremsAngCos, s.bremsAngCos);
  cosines(&r.bremsAngPdf, s.bremsAngPdf);
  cosines(&r.bremsAngCum, s.bremsAngCum);
  cosines(&r.bremsAngSlope, s.bremsAngSlope);
  const auto photons = [&](int64_t e) { return s.bremsSpecN[e]; };
  Rows<int32_t>(
      p, &r.bremsAngN, ne, [&](int64_t e) { return s.bremsAngN[e]; }, photons);
  Rows<int16_t>(
      p, &r.bremsAngMedian, ne, [&](int64_t e) { return s.bremsAngMedian[e]; }, photons);
}

// The probabilities of n transitions of cumulative probabilities cum, as
// the cumulative search selected them: a draw takes the first transition
// whose cumulative value reaches it and the last one above them all.
std::vector<double> TransitionProbabilities(const double* cum, int n) {
  std::vector<double> probability(static_cast<size_t>(n));
  double below = 0.0;
  for (int j = 0; j < n; ++j) {
    const double reached = j == n - 1 ? 1.0 : std::clamp(cum[j], below, 1.0);
    probability[static_cast<size_t>(j)] = reached - below;
    below = reached;
  }
  return probability;
}

// Vose's construction of the alias table of n probabilities summing to 1:
// each bin's own share (of 1) and its alias. Bins of one transition keep
// their own share at 1 or more, and every alias is a transition of
// non-zero probability.
void AliasShares(const std::vector<double>& probability, std::vector<double>* share, std::vector<int>* alias) {
  const size_t n = probability.size();
  share->assign(n, 1.0);
  alias->resize(n);
  std::vector<size_t> small, large;
  for (size_t j = 0; j < n; ++j) {
    (*share)[j] = probability[j] * static_cast<double>(n);
    (*alias)[j] = static_cast<int>(j);
    ((*share)[j] < 1.0 ? small : large).push_back(j);
  }
  while (!small.empty() && !large.empty()) {
    const size_t l = small.back();
    const size_t g = large.back();
    small.pop_back();
    (*alias)[l] = static_cast<int>(g);
    (*share)[g] = ((*share)[g] + (*share)[l]) - 1.0;
    if ((*share)[g] < 1.0) {
      large.pop_back();
      small.push_back(g);
    }
  }
  // What rounding leaves over keeps its own transition.
  for (size_t j : small) (*share)[j] = std::max((*share)[j], 1.0);
}

// Whether transition t, filling a vacancy of designator d, may pass as a
// quiet Auger electron (core/elem.h, RELAXALIAS).
bool MayBeQuiet(const RELAXTRANSITION& t, int d) {
  return t.fill > d && t.fill < kMaxDesignator && t.emit > d && t.emit < kMaxDesignator;
}

// The bin of a row without transitions: no outcome is quiet.
RELAXALIAS EndingBin() {
  RELAXALIAS bin{};
  bin.cut = std::numeric_limits<double>::infinity();
  bin.quietEnergy[0] = bin.quietEnergy[1] = std::numeric_limits<double>::infinity();
  return bin;
}

// The alias bins of the transitions filling designator d (core/elem.h,
// RELAXALIAS), with the bin for a draw of 1 at the end.
std::vector<RELAXALIAS> TransitionAliasBins(const double* cum, const std::vector<RELAXTRANSITION>& transitions, int d) {
  const int n = static_cast<int>(transitions.size());
  std::vector<double> share;
  std::vector<int> alias;
  AliasShares(TransitionProbabilities(cum, n), &share, &alias);
  std::vector<RELAXALIAS> bins(static_cast<size_t>(n) + 1, EndingBin());
  for (int i = 0; i < n; ++i) {
    RELAXALIAS& bin = bins[static_cast<size_t>(i)];
    const double own = share[static_cast<size_t>(i)];
    // A bin without its own share selects its alias for every draw.
    const int outcomes[2] = {own > 0.0 ? i : alias[static_cast<size_t>(i)], alias[static_cast<size_t>(i)]};
    if (own < 1.0) bin.cut = (i + own) / n;
    for (int k = 0; k < 2; ++k) {
      const RELAXTRANSITION& t = transitions[static_cast<size_t>(outcomes[k])];
      if (MayBeQuiet(t, d)) {
        bin.quietEnergy[k] = t.energy;
        bin.vacancies[k] = (uint64_t{1} << t.fill) | (uint64_t{1} << t.emit);
      }
      bin.transition[k] = static_cast<int16_t>(outcomes[k]);
      bin.fill[k] = static_cast<int8_t>(t.fill);
      bin.emit[k] = static_cast<int8_t>(t.emit);
    }
  }
  bins[static_cast<size_t>(n)] = bins[static_cast<size_t>(n) - 1];
  return bins;
}

// The sampling rows of the transitions (core/elem.h, RELAXROW).
void PackRelaxationRows(const ElemStaging& s, Elem& r, PACKER& p) {
  const int64_t rows = p.Zeroed<RELAXROW>(kMaxDesignator + 1);
  p.Link(&r.relaxRows, rows);
  const RELAXALIAS ending = EndingBin();
  const int64_t endingAt = p.Copy(&ending, 1);
  for (int d = 0; d <= kMaxDesignator; ++d) {
    RELAXROW* row = p.Entry<RELAXROW>(rows, d);
    const int n = d == 0 || d == kMaxDesignator ? 0 : s.nTransitions[d];
    if (n < 1) {
      p.Link(row == nullptr ? nullptr : &row->bins, endingAt);
      continue;
    }
    std::vector<RELAXTRANSITION> transitions(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) {
      const int16_t fill = std::clamp<int16_t>(s.transFill[d][j], 0, kMaxDesignator);
      const int16_t emit = std::clamp<int16_t>(s.transEmit[d][j], -1, kMaxDesignator);
      transitions[static_cast<size_t>(j)] = RELAXTRANSITION{s.transEnergy[d][j], fill, emit, 0};
    }
    const std::vector<RELAXALIAS> bins = TransitionAliasBins(s.transCum[d], transitions, d);
    const int64_t transitionsAt = p.Copy(transitions.data(), n);
    const int64_t binsAt = p.Copy(bins.data(), static_cast<int64_t>(bins.size()));
    if (row == nullptr) continue;
    p.Link(&row->transitions, transitionsAt);
    p.Link(&row->bins, binsAt);
    row->binsPerDraw = n;
  }
}

// Relaxation transitions by designator.
void PackRelaxation(const ElemStaging& s, Elem& r, PACKER& p) {
  TQ_PACK_GROUP(TRANSITIONS)
  TQ_PACK_GROUP(TRANSITION_DESIGNATORS)
  PackRelaxationRows(s, r, p);
}

// The running smallest and largest of y[0..i] for every i (core/elem.h),
// with the comparisons of the scan they replace.
void RunningRange(PACKER& p, REL<double>* low, REL<double>* high, const double* y, int n) {
  if (y == nullptr || n <= 0) return;
  std::vector<double> lows(static_cast<size_t>(n)), highs(static_cast<size_t>(n));
  lows[0] = highs[0] = y[0];
  for (int i = 1; i < n; ++i) {
    lows[static_cast<size_t>(i)] = y[i] < lows[static_cast<size_t>(i - 1)] ? y[i] : lows[static_cast<size_t>(i - 1)];
    highs[static_cast<size_t>(i)] = y[i] > highs[static_cast<size_t>(i - 1)] ? y[i] : highs[static_cast<size_t>(i - 1)];
  }
  Table(p, low, lows.data(), n);
  Table(p, high, highs.data(), n);
}

// Buckets over a grid of n ascending values (core/indexdata.h), one per
// point, from its point `from` (or the first finite one after it) to its
// last: a table searched on ln x only above its first interval (linear
// there, its ln x perhaps near ln 0) starts them at point 1. None for a grid
// too short, too long for 16-bit counts, or of no finite width.
void GridBuckets(PACKER& p, GRIDBUCKETS* to, const double* g, int64_t n, int64_t from) {
  to->first.Set(nullptr);
  to->start = 0.0;
  to->scale = 0.0;
  to->count = 0;
  to->unused = 0;
  if (g == nullptr || n < 2 || n > INT16_MAX) return;
  int64_t j = from;
  while (j < n && !std::isfinite(g[j])) ++j;
  if (j >= n - 1 || !(g[n - 1] > g[j]) || !std::isfinite(g[n - 1])) return;
  const double scale = static_cast<double>(n) / (g[n - 1] - g[j]);
  if (!std::isfinite(scale)) return;
  to->start = g[j];
  to->scale = scale;
  to->count = static_cast<int32_t>(n);
  // Points per bucket, then the running count of the points below each one.
  std::vector<int16_t> first(static_cast<size_t>(n + 1), 0);
  for (int64_t k = 0; k < n; ++k) ++first[static_cast<size_t>(GridBucket(*to, g[k]) + 1)];
  for (int64_t b = 0; b < n; ++b) first[static_cast<size_t>(b + 1)] += first[static_cast<size_t>(b)];
  Table(p, &to->first, first.data(), n + 1);
}

// Photo-atomic tables and the sampling tables built from them.
void PackPhotonTables(const ElemStaging& s, Elem& r, PACKER& p) {
  TQ_PACK_GROUP(PHOTOIONIZATION)
  TQ_PACK_GROUP(COHERENT_INCOHERENT)
  RunningRange(p, &r.ffRunLow, &r.ffRunHigh, s.ff, s.ffN);
  RunningRange(p, &r.sfRunLow, &r.sfRunHigh, s.sf, s.sfN);
  TQ_PACK_GROUP(SCATTERING_FUNCTION_LOGS)
  GridBuckets(p, &r.cohBuckets, s.cohLnEnergy, s.cohN, 0);
  GridBuckets(p, &r.incohBuckets, s.incohLnEnergy, s.incohN, 0);
  GridBuckets(p, &r.sfBuckets, s.sfLnX, s.sfN, 1);
  TQ_PACK_GROUP(ANOMALOUS_AND_PAIR)

  // Photoelectron tables: the built rows of a subshell (0 up to the first
  // null one) one after another, stored once when they are all the same (the
  // cosines).
  if (s.peAngCos != nullptr) {
    const int64_t n = s.peAngN;
    const auto tables = [&](REL<RELROWS<double>>* ref, double*** table) {
      const int64_t refs = p.Zeroed<RELROWS<double>>(s.nSubshells);
      p.Link(ref, refs);
      for (int k = 0; k < s.nSubshells; ++k) {
        int32_t rows = 0;
        while (table[k] != nullptr && rows < s.photoionN[k] && table[k][rows] != nullptr) ++rows;
        if (rows == 0) continue;
        bool same = true;
        for (int32_t i = 1; i < rows && same; ++i)
          same = std::memcmp(table[k][i], table[k][0], static_cast<size_t>(n) * sizeof(double)) == 0;
        const int64_t stored = same ? 1 : rows;
        const int64_t at = p.Take<double>(stored * n);
        for (int64_t i = 0; i < stored; ++i) {
          double* to = p.Entry<double>(at, i * n);
          if (to != nullptr) std::memcpy(to, table[k][i], static_cast<size_t>(n) * sizeof(double));
        }
        RELROWS<double>* rowsRef = p.Entry<RELROWS<double>>(refs, k);
        if (rowsRef != nullptr) {
          rowsRef->rows = rows;
          rowsRef->stride = same ? 0 : static_cast<int32_t>(n);
        }
        p.Link(rowsRef != nullptr ? &rowsRef->data : nullptr, at);
      }
    };
    tables(&r.peAngCos, s.peAngCos);
    tables(&r.peAngPdf, s.peAngPdf);
    tables(&r.peAngCum, s.peAngCum);
    tables(&r.peAngSlope, s.peAngSlope);
    Rows<int16_t>(
        p, &r.peAngMedian, s.nSubshells, [&](int64_t k) { return s.peAngMedian[k]; },
        [&](int64_t k) { return s.peAngMedian[k] != nullptr ? s.photoionN[k] : 0; });
  }

  // Pair-production energy sharing.
  if (s.ppSpecX != nullptr) {
    const auto pairLength = [&](int64_t j) { return s.ppSpecN[j]; };
    Rows<double>(
        p, &r.ppSpecX, kPairEnergies, [&](int64_t j) { return s.ppSpecX[j]; }, pairLength);
    Rows<double>(
        p, &r.ppSpecPdf, kPairEnergies, [&](int64_t j) { return s.ppSpecPdf[j]; }, pairLength);
    Rows<double>(
        p, &r.ppSpecCum, kPairEnergies, [&](int64_t j) { return s.ppSpecCum[j]; }, pairLength);
    Rows<double>(
        p, &r.ppSpecSlope, kPairEnergies, [&](int64_t j) { return s.ppSpecSlope[j]; }, pairLength);
  }

  // Compton profiles.
  if (s.profileQ != nullptr) {
    const auto momenta = [](int64_t) { return kComptonMomenta; };
    Table(p, &r.profileQ, s.profileQ, kComptonMomenta);
    Rows<double>(
        p, &r.profileJ, s.nProfiles, [&](int64_t k) { return s.profileJ[k]; }, momenta);
    Rows<double>(
        p, &r.profileCum, s.nProfiles, [&](int64_t k) { return s.profileCum[k]; }, momenta);
    Rows<double>(
        p, &r.profileSlope, s.nProfiles, [&](int64_t k) { return s.profileSlope[k]; }, momenta);
  }
}

// Every subshell's photoionization points side by side (core/elem.h,
// PHOTOIONPOINT), the subshells one after another in file order.
void PackPhotoionPoints(const ElemStaging& s, Elem& r, PACKER& p) {
  std::vector<PHOTOIONPOINT> points;
  std::vector<int32_t> start(static_cast<size_t>(s.nSubshells));
  for (int k = 0; k < s.nSubshells; ++k) {
    start[static_cast<size_t>(k)] = static_cast<int32_t>(points.size());
    for (int i = 0; i < s.photoionN[k]; ++i)
      points.push_back(PHOTOIONPOINT{s.photoionLnEnergy[k][i], s.photoionLnCs[k][i], s.photoionSlope[k][i]});
  }
  Table(p, &r.photoionPoints, points.data(), static_cast<int64_t>(points.size()));
  Table(p, &r.photoionPointStart, start.data(), s.nSubshells);
}

// Largest departure of the total photoelectric table's log-log interpolation
// from the sum of the subshells, in ln sigma (a relative 1e-7): far below the
// accuracy of the tables, and a few thousand points for the heaviest atoms.
constexpr double kPhotoTotalTolerance = 1e-7;
// Halvings of a union interval at most while refining the total's grid.
constexpr int kPhotoTotalMaxDepth = 24;

// ln of the sum of the subshell lines (points whose interval holds lnE) at
// lnE; -inf when they sum to 0.
double LnSubshellSum(const std::vector<PHOTOIONPOINT>& lines, double lnE) {
  double sum = 0.0;
  for (const PHOTOIONPOINT& q : lines) {
    const double value = std::exp(q.lnCs + (lnE - q.lnEnergy) * q.slope);
    if (std::isfinite(value)) sum += value;
  }
  return std::log(sum);
}

// The points of the total over [a, b] (a union interval whose subshell lines
// are `lines`): a, then the points of each half where the chord of ln sigma
// departs from the sum by more than the tolerance. Returns false on a sum
// that is not positive and finite.
bool RefineTotal(const std::vector<PHOTOIONPOINT>& lines, double a, double lnA, double b, double lnB, int depth,
                 std::vector<PHOTOIONPOINT>* total) {
  if (!std::isfinite(lnA) || !std::isfinite(lnB)) return false;
  const double slope = (lnB - lnA) / (b - a);
  bool holds = true;
  for (const double t : {0.25, 0.5, 0.75}) {
    const double x = a + t * (b - a);
    holds = holds && std::fabs(lnA + (x - a) * slope - LnSubshellSum(lines, x)) <= kPhotoTotalTolerance;
  }
  const double mid = 0.5 * (a + b);
  if (holds || depth >= kPhotoTotalMaxDepth || !(mid > a && mid < b)) {
    total->push_back(PHOTOIONPOINT{a, lnA, slope});
    return true;
  }
  const double lnMid = LnSubshellSum(lines, mid);
  return RefineTotal(lines, a, lnA, mid, lnMid, depth + 1, total) &&
         RefineTotal(lines, mid, lnMid, b, lnB, depth + 1, total);
}

// The total photoelectric cross section on the union grid (intervals: each
// subshell's interval per union point, -1 where it does not cover), refined
// where log-log interpolation departs from the sum of the subshells. None
// (photoTotalN 0) where the sum vanishes inside the grid or the grid would
// outgrow its 16-bit index: lookups then sum the subshells.
void PackPhotoelectricTotal(const ElemStaging& s, const std::vector<double>& grid,
                            const std::vector<int16_t>& intervals, Elem& r, PACKER& p) {
  r.photoTotalN = 0;
  const size_t n = grid.size();
  std::vector<PHOTOIONPOINT> total;
  std::vector<PHOTOIONPOINT> lines;
  for (size_t u = 0; u + 1 < n; ++u) {
    lines.clear();
    for (int k = 0; k < s.nSubshells; ++k) {
      const int16_t i = intervals[u * static_cast<size_t>(s.nSubshells) + static_cast<size_t>(k)];
      if (i >= 0) lines.push_back(PHOTOIONPOINT{s.photoionLnEnergy[k][i], s.photoionLnCs[k][i], s.photoionSlope[k][i]});
    }
    // The sum at the interval's end is the limit from inside it (an edge
    // beyond adds its subshell only from there on).
    if (!RefineTotal(lines, grid[u], LnSubshellSum(lines, grid[u]), grid[u + 1], LnSubshellSum(lines, grid[u + 1]), 0,
                     &total))
      return;
  }
  const PHOTOIONPOINT& last = total.back();
  total.push_back(PHOTOIONPOINT{grid[n - 1], last.lnCs + (grid[n - 1] - last.lnEnergy) * last.slope, 0.0});
  const int64_t m = static_cast<int64_t>(total.size());
  if (m > INT16_MAX) return;
  std::vector<double> lnEnergy, lnCs, slope;
  for (const PHOTOIONPOINT& q : total) {
    lnEnergy.push_back(q.lnEnergy);
    lnCs.push_back(q.lnCs);
    slope.push_back(q.slope);
  }
  r.photoTotalN = static_cast<int32_t>(m);
  Table(p, &r.photoTotalLnEnergy, lnEnergy.data(), m);
  Table(p, &r.photoTotalLnCs, lnCs.data(), m);
  Table(p, &r.photoTotalSlope, slope.data(), m);
  GridBuckets(p, &r.photoTotalBuckets, lnEnergy.data(), m, 0);
}

// The union of the subshell photoionization grids with each subshell's
// interval per union point (core/elem.h). An interval holds the energies
// from its point up to the next point of its own grid, so on a union
// interval it is the last point of the subshell's grid at or below the
// union point; the subshell's table covers the union interval when its first
// point lies at or below the union point and its last point above it.
void PackPhotoionUnion(const ElemStaging& s, Elem& r, PACKER& p) {
  std::vector<double> grid;
  for (int k = 0; k < s.nSubshells; ++k)
    grid.insert(grid.end(), s.photoionLnEnergy[k], s.photoionLnEnergy[k] + s.photoionN[k]);
  std::sort(grid.begin(), grid.end());
  grid.erase(std::unique(grid.begin(), grid.end()), grid.end());
  const int64_t n = static_cast<int64_t>(grid.size());
  r.photoionUnionN = 0;
  if (s.nSubshells <= 0 || n < 2 || n > INT16_MAX) return;
  r.photoionUnionN = static_cast<int32_t>(n);
  Table(p, &r.photoionUnionLnEnergy, grid.data(), n);
  GridBuckets(p, &r.photoionUnionBuckets, grid.data(), n, 0);
  std::vector<int16_t> intervals(static_cast<size_t>(n * s.nSubshells), -1);
  for (int k = 0; k < s.nSubshells; ++k) {
    const double* g = s.photoionLnEnergy[k];
    const int m = s.photoionN[k];
    if (m < 2) continue;
    int i = 0;  // the last point of g at or below grid[u]
    for (int64_t u = 0; u < n; ++u) {
      if (grid[u] < g[0] || grid[u] >= g[m - 1]) continue;
      while (i + 1 < m && g[i + 1] <= grid[u]) ++i;
      intervals[static_cast<size_t>(u * s.nSubshells + k)] = static_cast<int16_t>(i);
    }
  }
  Table(p, &r.photoionUnionInterval, intervals.data(), n * s.nSubshells);
  PackPhotoionPoints(s, r, p);
  PackPhotoelectricTotal(s, grid, intervals, r, p);
}

// The fast indexes and their tables.
void PackIndexes(const ElemStaging& s, Elem& r, PACKER& p) {
  Index(p, &r.excLossIndex, s.excLossIndex);
  const int64_t energyIndexes = p.Zeroed<ELEMINDEX>(s.nSubshells);
  p.Link(&r.ionSpecEnergyIndex, energyIndexes);
  for (int k = 0; k < s.nSubshells; ++k) Index(p, p.Entry<ELEMINDEX>(energyIndexes, k), s.ionSpecEnergyIndex[k]);
  const int64_t cumRefs = p.Zeroed<REL<ELEMINDEX>>(s.nSubshells);
  p.Link(&r.ionSpecCumIndex, cumRefs);
  for (int k = 0; k < s.nSubshells; ++k) {
    const int64_t indexes = p.Zeroed<ELEMINDEX>(s.ionSpecNE[k]);
    p.Link(p.Entry<REL<ELEMINDEX>>(cumRefs, k), indexes);
    for (int e = 0; e < s.ionSpecNE[k]; ++e) Index(p, p.Entry<ELEMINDEX>(indexes, e), s.ionSpecCumIndex[k][e]);
  }
  Index(p, &r.elasticEnergyIndex, s.elasticEnergyIndex);
  const int64_t elasticIndexes = p.Zeroed<ELEMINDEX>(s.elasticNE);
  p.Link(&r.elasticCumIndex, elasticIndexes);
  for (int e = 0; e < s.elasticNE; ++e) Index(p, p.Entry<ELEMINDEX>(elasticIndexes, e), s.elasticCumIndex[e]);
}

// The whole element: the record's own fields, then every table.
void PackElement(const ElemStaging& s, const QUANTILETABLES& q, Elem& r, PACKER& p) {
  CopyRecordFields(s, r);
  PackElectronTables(s, r, p);
  PackElasticQuantiles(s, q, r, p);
  PackKnockOnQuantiles(s, q, r, p);
  PackBremsAngular(s, r, p);
  PackRelaxation(s, r, p);
  PackPhotonTables(s, r, p);
  PackPhotoionUnion(s, r, p);
  PackIndexes(s, r, p);
}

// Room for `bytes` in the block. The block lies on pages of its own, which
// grow by half their size at least; growing moves pages, it copies nothing,
// and pages not yet written take no memory.
void Reserve(int64_t bytes, ELEMENTPOOL* pool) {
  if (bytes <= pool->capacity) return;
  int64_t capacity = pool->capacity + pool->capacity / 2;
  if (capacity < bytes) capacity = bytes;
  void* block = pool->elements == nullptr
                    ? AllocateZeroedPages(static_cast<size_t>(capacity))
                    : ResizePages(pool->elements, static_cast<size_t>(pool->capacity), static_cast<size_t>(capacity));
  if (block == nullptr) AllocationFailed("element data", static_cast<size_t>(capacity));
  pool->elements = static_cast<Elem*>(block);
  pool->capacity = capacity;
}

}  // namespace

void StartElementPool(int count, ELEMENTPOOL* pool) {
  if (count <= 0) {
    FreeElementPool(pool);
    return;
  }
  const int64_t bytes = static_cast<int64_t>(count) * static_cast<int64_t>(sizeof(Elem));
  Reserve(bytes, pool);
  std::memset(static_cast<void*>(pool->elements), 0, static_cast<size_t>(bytes));
  pool->count = count;
  pool->bytes = bytes;
}

namespace {

int64_t PackedTableBytes(const ElemStaging& staging, const QUANTILETABLES& quantiles) {
  const std::unique_ptr<Elem> scratch(new Elem());
  PACKER counter(nullptr, 0);
  PackElement(staging, quantiles, *scratch, counter);
  return counter.End();
}

}  // namespace

// The quantile tables of an element; an exhausted heap ends the run with the
// program's message instead of an exception.
QUANTILETABLES QuantileTablesOrExit(const ElemStaging& staging) {
  try {
    return MakeQuantileTables(staging);
  } catch (const std::bad_alloc&) {
    AllocationFailed("quantile tables of an element's elastic and knock-on draws", 0);
  }
}

int64_t PackedTableBytes(const ElemStaging& staging) {
  return PackedTableBytes(staging, QuantileTablesOrExit(staging));
}

void AddElementToPool(const ElemStaging& staging, int i, ELEMENTPOOL* pool) {
  const QUANTILETABLES quantiles = QuantileTablesOrExit(staging);
  const int64_t start = AlignUp(pool->bytes);
  Reserve(start + PackedTableBytes(staging, quantiles), pool);
  char* block = reinterpret_cast<char*>(pool->elements);
  if (start > pool->bytes) std::memset(block + pool->bytes, 0, static_cast<size_t>(start - pool->bytes));
  PACKER writer(block, start);
  PackElement(staging, quantiles, pool->elements[i], writer);
  pool->bytes = writer.End();
}

ELEMINDEX& PooledIndex(Elem& record, const INDEXSLOT& slot) {
  switch (slot.family) {
    case INDEXFAMILY::kExcLoss:
      return record.excLossIndex;
    case INDEXFAMILY::kIonEnergy:
      return record.ionSpecEnergyIndex[slot.s];
    case INDEXFAMILY::kIonCum:
      return record.ionSpecCumIndex[slot.s][slot.e];
    case INDEXFAMILY::kElasticEnergy:
      return record.elasticEnergyIndex;
    case INDEXFAMILY::kElasticCum:
      break;
  }
  return record.elasticCumIndex[slot.e];
}

void AddIndexToPool(const INDEXDATA& index, int i, const INDEXSLOT& slot, ELEMENTPOOL* pool) {
  const int64_t start = AlignUp(pool->bytes);
  PACKER counter(nullptr, start);
  Index(counter, nullptr, index);
  Reserve(counter.End(), pool);
  char* block = reinterpret_cast<char*>(pool->elements);
  if (start > pool->bytes) std::memset(block + pool->bytes, 0, static_cast<size_t>(start - pool->bytes));
  PACKER writer(block, start);
  Index(writer, &PooledIndex(pool->elements[i], slot), index);
  pool->bytes = writer.End();
}

void TrimElementPool(ELEMENTPOOL* pool) {
  if (pool->elements == nullptr || pool->capacity == pool->bytes) return;
  void* block = ResizePages(pool->elements, static_cast<size_t>(pool->capacity), static_cast<size_t>(pool->bytes));
  if (block == nullptr) return;  // the block keeps its room
  pool->elements = static_cast<Elem*>(block);
  pool->capacity = pool->bytes;
}

void FreeElementPool(ELEMENTPOOL* pool) {
  ReleasePages(pool->elements, static_cast<size_t>(pool->capacity));
  *pool = ELEMENTPOOL{};
}
