// The pooled element array: every table of a loaded element reads the same
// through its packed record as in the staging record the loaders filled, at
// the capacities too; a byte copy of the pool at another address (what a
// device receives) reads and samples the same; and the capacity messages
// still stop a pooled load.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "driver/data/aux_electron_data.h"
#include "driver/data/aux_files.h"
#include "driver/data/element_loader.h"
#include "driver/data/element_pool.h"
#include "driver/data/fast_index.h"
#include "tests/support/endf_fixture.h"
#include "tests/support/test_paths.h"
#include "transport/electron_interactions.h"
#include "transport/photon_flight.h"
#include "transport/photon_interactions.h"
#include "transport/relaxation.h"

namespace {

// Compares tables of a staging record with those of a packed record and
// reports the first few that differ (byte for byte, so that NaNs compare too).
class TABLECHECK {
 public:
  // The element's Z appears in the failure message, so a failure names the element whose tables
  // differ.
  explicit TABLECHECK(int z) : z_(z) {}
  ~TABLECHECK() {
    // One failure per element at most, however many tables differ: it gives the count and the
    // first differing table with its length. Because this runs in the destructor, the report comes
    // when the check object goes out of scope at the end of ExpectSameElement.
    if (differ_ > 0) ADD_FAILURE() << "Z=" << z_ << ": " << differ_ << " tables differ, first: " << first_;
  }
  // Counts every call to Same, equal or not; used to show that a walk really covered many tables.
  int64_t Compared() const { return compared_; }

  // n values; a table of no values must be null in the pool.
  template <typename T>
  void Same(const std::string& what, const T* staged, const T* packed, int64_t n) {
    // Counted before the outcome is known, so Compared() also includes tables that matched.
    ++compared_;
    // A length of zero or less passes only if the pooled pointer is null; the staged pointer is
    // not looked at then. Otherwise both must be non-null and hold the same bytes, so a NaN
    // matches the same NaN bit pattern, where == would fail.
    const bool same = n <= 0 ? packed == nullptr
                             : staged != nullptr && packed != nullptr &&
                                   std::memcmp(staged, packed, static_cast<size_t>(n) * sizeof(T)) == 0;
    if (same) return;
    // differ_ counts every mismatch, but only the first one's name and length are kept for the
    // report.
    if (differ_++ == 0) first_ = what + " (" + std::to_string(n) + " values)";
  }
  template <typename A>
  void SameArray(const std::string& what, const A& staged, const A& packed) {
    // The whole array object is compared as sizeof(A) chars, so both sides must have the same
    // array type and length; a count array of 11 int16 values is one table of 22 bytes.
    Same(what, reinterpret_cast<const char*>(&staged), reinterpret_cast<const char*>(&packed), sizeof(A));
  }
  template <typename T>
  void SameValue(const std::string& what, T staged, T packed) {
    // Copies the two scalars and compares them as one value each, so bools, counts and doubles all
    // go through the same byte test.
    Same(what, &staged, &packed, 1);
  }

 private:
  // Only used in the destructor's message.
  int z_;
  // Number of Same calls.
  int64_t compared_ = 0;
  // Number of Same calls that failed.
  int differ_ = 0;
  // Name and length of the first failing table, kept from the first mismatch onward.
  std::string first_;
};

// Labels a row, e.g. Row("ionSpecX", 2) gives "ionSpecX[2]".
std::string Row(const char* name, int i) { return std::string(name) + "[" + std::to_string(i) + "]"; }
// Two indices, e.g. Row("ionSpecX", 2, 5) gives "ionSpecX[2][5]".
std::string Row(const char* name, int i, int j) { return Row(name, i) + "[" + std::to_string(j) + "]"; }

// Checks one fast index: the scalar fields one by one, the decoded entries against the staged
// table, the storage form the pool chose, and the double-step flags derived from the entries.
void SameIndex(TABLECHECK& check, const std::string& what, const INDEXDATA& staged, const ELEMINDEX& packed) {
  check.SameValue(what + ".indexType", staged.indexType, packed.indexType);
  check.SameValue(what + ".exponent", staged.exponent, packed.exponent);
  check.SameValue(what + ".xStart", staged.xStart, packed.xStart);
  check.SameValue(what + ".tStart", staged.tStart, packed.tStart);
  check.SameValue(what + ".invStep", staged.invStep, packed.invStep);
  check.SameValue(what + ".xMax", staged.xMax, packed.xMax);
  check.SameValue(what + ".indexOffset", staged.indexOffset, packed.indexOffset);
  // An index of type 0 has no entries; otherwise its entry count comes from indexSize by exponent.
  const int32_t n = staged.indexType != 0 ? indexSize[staged.exponent] : 0;
  std::vector<int16_t> entries(n);
  // IndexEntry decodes entry j from whichever form the pool stored (two-level, one-byte or
  // two-byte), so the entries can be compared as int16 values whatever the layout.
  for (int32_t j = 0; j < n; ++j) entries[j] = static_cast<int16_t>(IndexEntry(packed, j));
  check.Same(what + " entries", staged.intervalIndex, entries.data(), n);
  // Two levels where they serve, else one table of entries, of one or two
  // bytes as their values need.
  check.SameValue(what + " coarseShift", TwoLevelIndex(staged).shift, packed.coarseShift);
  // The one-byte form is expected exactly when there is no two-level shift, there are entries, and
  // every entry lies in 0..255; an entry of 999 forces the two-byte table, while entries 0..255
  // allow one byte.
  const bool narrow = packed.coarseShift == 0 && n > 0 && *std::min_element(entries.begin(), entries.end()) >= 0 &&
                      *std::max_element(entries.begin(), entries.end()) <= 255;
  // The pool must hold the narrow table exactly when the entries allow it, and only without a
  // coarse shift.
  check.SameValue(what + " narrow", narrow, packed.coarseShift == 0 && packed.narrowIndex.get() != nullptr);
  // The wide table must exist exactly when there are entries that are not narrow, which includes
  // the two-level case.
  check.SameValue(what + " wide", n > 0 && !narrow, packed.intervalIndex.get() != nullptr);
  // The flags that stay behind follow from the entries.
  if (staged.doubleStep != nullptr) {
    // Flag 0 is left at 0 and is never compared, since entry 0 has no predecessor.
    std::vector<uint8_t> flags(n, 0);
    // A flag is 1 where an entry exceeds the one before by exactly 2, e.g. entries 3 then 5 give
    // 1, 3 then 4 give 0.
    for (int32_t j = 1; j < n; ++j) flags[j] = entries[j] - entries[j - 1] == 2 ? 1 : 0;
    // Compares n - 1 flags starting at position 1 of both sides.
    check.Same(what + " doubleStep", staged.doubleStep + 1, flags.data() + 1, n - 1);
  }
}

// Every field and table of the element, walked by the record's own counts.
void ExpectSameElement(const ElemStaging& s, const Elem& r) {
  // The check's destructor reports at the end of this function, after the whole record has been
  // walked.
  TABLECHECK check(s.Z);
  // Scalars and small arrays.
  check.SameValue("Z", s.Z, r.Z);
  check.SameValue("nSections", s.nSections, r.nSections);
  check.SameValue("nSubshells", s.nSubshells, r.nSubshells);
  check.SameValue("smallAngleStart", s.smallAngleStart, r.smallAngleStart);
  check.SameArray("ionSpecEnergy", s.ionSpecEnergy, r.ionSpecEnergy);
  check.SameArray("bremsSpecEnergy", s.bremsSpecEnergy, r.bremsSpecEnergy);
  check.SameArray("elasticEnergy", s.elasticEnergy, r.elasticEnergy);
  check.SameArray("elasticN", s.elasticN, r.elasticN);
  check.SameArray("elasticMedian", s.elasticMedian, r.elasticMedian);
  check.SameArray("bremsSpecMeanK", s.bremsSpecMeanK, r.bremsSpecMeanK);
  check.SameArray("bremsSpecMeanRatio", s.bremsSpecMeanRatio, r.bremsSpecMeanRatio);
  check.SameArray("bremsSoftDensity", s.bremsSoftDensity, r.bremsSoftDensity);
  check.SameArray("bremsCarried", s.bremsCarried, r.bremsCarried);
  check.SameArray("elasticModelEta0", s.elasticModelEta0, r.elasticModelEta0);
  check.SameArray("sectionN", s.sectionN, r.sectionN);
  check.SameArray("ionSpecNE", s.ionSpecNE, r.ionSpecNE);
  check.SameArray("ionSpecN", s.ionSpecN, r.ionSpecN);
  check.SameArray("ionSpecMedian", s.ionSpecMedian, r.ionSpecMedian);
  check.SameArray("bremsSpecN", s.bremsSpecN, r.bremsSpecN);
  check.SameArray("bremsSpecMedian", s.bremsSpecMedian, r.bremsSpecMedian);
  check.SameArray("ionDesignator", s.ionDesignator, r.ionDesignator);
  check.SameArray("bindingEnergy", s.bindingEnergy, r.bindingEnergy);
  check.SameArray("subshellDesignator", s.subshellDesignator, r.subshellDesignator);
  check.SameArray("occupancy", s.occupancy, r.occupancy);
  check.SameArray("profileIndex", s.profileIndex, r.profileIndex);
  check.SameArray("nTransitions", s.nTransitions, r.nTransitions);
  check.SameArray("cumOccupancy", s.cumOccupancy, r.cumOccupancy);
  check.SameArray("pePar", s.pePar, r.pePar);
  check.SameArray("photoionN", s.photoionN, r.photoionN);
  check.SameArray("elasticNPositron", s.elasticNPositron, r.elasticNPositron);
  check.SameArray("elasticMedianPositron", s.elasticMedianPositron, r.elasticMedianPositron);
  // Counts gathered in the same order on both sides and compared as one table; the two lists must
  // keep the same order.
  const int16_t staged[] = {s.excLossN, s.bremsSpecNE, s.elasticNE, s.bremsLossN, s.cohN, s.incohN,
                            s.ffN,      s.sfN,         s.anomImagN, s.anomRealN,  s.ppN};
  const int16_t packed[] = {r.excLossN, r.bremsSpecNE, r.elasticNE, r.bremsLossN, r.cohN, r.incohN,
                            r.ffN,      r.sfN,         r.anomImagN, r.anomRealN,  r.ppN};
  check.SameArray("counts", staged, packed);
  // Element constants, compared byte for byte like the counts.
  const double constants[] = {s.screeningEta0, s.screeningCoulomb, s.atomicMass, s.partialConc};
  const double packedConstants[] = {r.screeningEta0, r.screeningCoulomb, r.atomicMass, r.partialConc};
  check.SameArray("element constants", constants, packedConstants);

  // Electro-atomic tables.
  for (int k = 0; k < s.nSections; ++k) {
    // Each section's five tables share the count sectionN[k]; only the first nSections sections
    // are walked.
    check.Same(Row("sectionEnergy", k), s.sectionEnergy[k], r.sectionEnergy[k].get(), s.sectionN[k]);
    check.Same(Row("sectionCs", k), s.sectionCs[k], r.sectionCs[k].get(), s.sectionN[k]);
    check.Same(Row("sectionSlope", k), s.sectionSlope[k], r.sectionSlope[k].get(), s.sectionN[k]);
    check.Same(Row("sectionCsPositron", k), s.sectionCsPositron[k], r.sectionCsPositron[k].get(), s.sectionN[k]);
    check.Same(Row("sectionSlopePositron", k), s.sectionSlopePositron[k], r.sectionSlopePositron[k].get(),
               s.sectionN[k]);
  }
  // The share tables hold at most kMaxSmallAnglePoints values, even when section 0 has more
  // points.
  const int share = s.sectionN[0] < kMaxSmallAnglePoints ? s.sectionN[0] : kMaxSmallAnglePoints;
  check.Same("smallAngleShare", s.smallAngleShare, r.smallAngleShare.get(), share);
  check.Same("smallAngleShareSlope", s.smallAngleShareSlope, r.smallAngleShareSlope.get(), share);
  check.Same("excLossEnergy", s.excLossEnergy, r.excLossEnergy.get(), s.excLossN);
  check.Same("excLoss", s.excLoss, r.excLoss.get(), s.excLossN);
  check.Same("excLossSlope", s.excLossSlope, r.excLossSlope.get(), s.excLossN);
  check.Same("bremsLossEnergy", s.bremsLossEnergy, r.bremsLossEnergy.get(), s.bremsLossN);
  check.Same("bremsLoss", s.bremsLoss, r.bremsLoss.get(), s.bremsLossN);
  check.Same("bremsLossSlope", s.bremsLossSlope, r.bremsLossSlope.get(), s.bremsLossN);
  // The knock-on spectra are walked per subshell and per spectrum energy, each with its own point
  // count.
  for (int k = 0; k < s.nSubshells; ++k) {
    for (int e = 0; e < s.ionSpecNE[k]; ++e) {
      const int n = s.ionSpecN[k][e];
      check.Same(Row("ionSpecX", k, e), s.ionSpecX[k][e], r.ionSpecX[k][e].get(), n);
      check.Same(Row("ionSpecPdf", k, e), s.ionSpecPdf[k][e], r.ionSpecPdf[k][e].get(), n);
      check.Same(Row("ionSpecCum", k, e), s.ionSpecCum[k][e], r.ionSpecCum[k][e].get(), n);
      check.Same(Row("ionSpecSlope", k, e), s.ionSpecSlope[k][e], r.ionSpecSlope[k][e].get(), n);
    }
  }
  // Bremsstrahlung photon spectra, one point count per electron energy.
  for (int e = 0; e < s.bremsSpecNE; ++e) {
    const int n = s.bremsSpecN[e];
    check.Same(Row("bremsSpecX", e), s.bremsSpecX[e], r.bremsSpecX[e].get(), n);
    check.Same(Row("bremsSpecPdf", e), s.bremsSpecPdf[e], r.bremsSpecPdf[e].get(), n);
    check.Same(Row("bremsSpecCum", e), s.bremsSpecCum[e], r.bremsSpecCum[e].get(), n);
    check.Same(Row("bremsSpecSlope", e), s.bremsSpecSlope[e], r.bremsSpecSlope[e].get(), n);
  }
  for (int e = 0; e < s.elasticNE; ++e) {
    // Electron and positron angular tables of the same energy may have different point counts.
    const int n = s.elasticN[e], np = s.elasticNPositron[e];
    check.Same(Row("elasticCos", e), s.elasticCos[e], r.elasticCos[e].get(), n);
    check.Same(Row("elasticPdf", e), s.elasticPdf[e], r.elasticPdf[e].get(), n);
    check.Same(Row("elasticCum", e), s.elasticCum[e], r.elasticCum[e].get(), n);
    check.Same(Row("elasticSlope", e), s.elasticSlope[e], r.elasticSlope[e].get(), n);
    check.Same(Row("elasticCosPositron", e), s.elasticCosPositron[e], r.elasticCosPositron[e].get(), np);
    check.Same(Row("elasticPdfPositron", e), s.elasticPdfPositron[e], r.elasticPdfPositron[e].get(), np);
    check.Same(Row("elasticCumPositron", e), s.elasticCumPositron[e], r.elasticCumPositron[e].get(), np);
    check.Same(Row("elasticSlopePositron", e), s.elasticSlopePositron[e], r.elasticSlopePositron[e].get(), np);
  }
  // The wide-interval model is read only where eta0 is set.
  for (int set = 0; set < 2; ++set) {
    for (int e = 0; e < s.elasticNE; ++e) {
      // An energy with eta0 exactly 0 has no wide-interval model points to compare, so it is
      // skipped.
      if (s.elasticModelEta0[set][e] == 0.0) continue;
      // Each model holds kElasticModelPoints values.
      check.Same(Row("elasticModelLnEta", set, e), s.elasticModelLnEta[set][e], r.elasticModelLnEta[set][e],
                 kElasticModelPoints);
    }
  }

  // Bremsstrahlung photon angles.
  check.SameValue("bremsAngular present", s.bremsAngN != nullptr, r.bremsAngN.get() != nullptr);
  if (s.bremsAngN != nullptr) {
    for (int e = 0; e < s.bremsSpecNE; ++e) {
      // One angular point count and one median per photon energy k of each spectrum.
      check.Same(Row("bremsAngN", e), s.bremsAngN[e], r.bremsAngN[e].get(), s.bremsSpecN[e]);
      check.Same(Row("bremsAngMedian", e), s.bremsAngMedian[e], r.bremsAngMedian[e].get(), s.bremsSpecN[e]);
      for (int k = 0; k < s.bremsSpecN[e]; ++k) {
        // The angular table length for photon energy k comes from the staged bremsAngN, which has
        // just been compared with the pooled one.
        const int n = s.bremsAngN[e][k];
        check.Same(Row("bremsAngCos", e, k), s.bremsAngCos[e][k], r.bremsAngCos[e][k].get(), n);
        check.Same(Row("bremsAngPdf", e, k), s.bremsAngPdf[e][k], r.bremsAngPdf[e][k].get(), n);
        check.Same(Row("bremsAngCum", e, k), s.bremsAngCum[e][k], r.bremsAngCum[e][k].get(), n);
        check.Same(Row("bremsAngSlope", e, k), s.bremsAngSlope[e][k], r.bremsAngSlope[e][k].get(), n);
      }
    }
  }

  // Relaxation.
  for (int d = 0; d < kMaxDesignator; ++d) {
    // The relaxation tables run over every designator; a designator without transitions has n = 0,
    // so its pooled tables must be null.
    const int n = s.nTransitions[d];
    check.Same(Row("transEnergy", d), s.transEnergy[d], r.transEnergy[d].get(), n);
    check.Same(Row("transProb", d), s.transProb[d], r.transProb[d].get(), n);
    check.Same(Row("transCum", d), s.transCum[d], r.transCum[d].get(), n);
    check.Same(Row("transFill", d), s.transFill[d], r.transFill[d].get(), n);
    check.Same(Row("transEmit", d), s.transEmit[d], r.transEmit[d].get(), n);
  }

  // Photo-atomic tables.
  for (int k = 0; k < s.nSubshells; ++k) {
    const int n = s.photoionN[k];
    check.Same(Row("photoionEnergy", k), s.photoionEnergy[k], r.photoionEnergy[k].get(), n);
    check.Same(Row("photoionCs", k), s.photoionCs[k], r.photoionCs[k].get(), n);
    check.Same(Row("photoionLnEnergy", k), s.photoionLnEnergy[k], r.photoionLnEnergy[k].get(), n);
    check.Same(Row("photoionLnCs", k), s.photoionLnCs[k], r.photoionLnCs[k].get(), n);
    check.Same(Row("photoionSlope", k), s.photoionSlope[k], r.photoionSlope[k].get(), n);
    // The same points side by side, for the lookup on the union grid.
    if (r.photoionUnionN == 0) continue;
    const PHOTOIONPOINT* points = r.photoionPoints.get() + r.photoionPointStart[k];
    for (int i = 0; i < n; ++i) {
      // Each interleaved point must repeat the separate tables' values for subshell k, point i.
      check.SameValue(Row("photoionPoints.lnEnergy", k, i), s.photoionLnEnergy[k][i], points[i].lnEnergy);
      check.SameValue(Row("photoionPoints.lnCs", k, i), s.photoionLnCs[k][i], points[i].lnCs);
      check.SameValue(Row("photoionPoints.slope", k, i), s.photoionSlope[k][i], points[i].slope);
    }
  }
  // Photon tables that each have one count, listed once and walked by the loop below; the pooled
  // side is held by reference, so get() gives the table's address in this record.
  const struct {
    const char* name;
    const double* staged;
    const REL<double>& packed;
    int n;
  } tables[] = {
      {"cohEnergy", s.cohEnergy, r.cohEnergy, s.cohN},
      {"cohCs", s.cohCs, r.cohCs, s.cohN},
      {"cohLnEnergy", s.cohLnEnergy, r.cohLnEnergy, s.cohN},
      {"cohLnCs", s.cohLnCs, r.cohLnCs, s.cohN},
      {"cohSlope", s.cohSlope, r.cohSlope, s.cohN},
      {"incohEnergy", s.incohEnergy, r.incohEnergy, s.incohN},
      {"incohCs", s.incohCs, r.incohCs, s.incohN},
      {"incohLnEnergy", s.incohLnEnergy, r.incohLnEnergy, s.incohN},
      {"incohLnCs", s.incohLnCs, r.incohLnCs, s.incohN},
      {"incohSlope", s.incohSlope, r.incohSlope, s.incohN},
      {"ffX", s.ffX, r.ffX, s.ffN},
      {"ff", s.ff, r.ff, s.ffN},
      {"ffLnX", s.ffLnX, r.ffLnX, s.ffN},
      {"ffLnY", s.ffLnY, r.ffLnY, s.ffN},
      {"ffSlope", s.ffSlope, r.ffSlope, s.ffN},
      {"ffIntF2", s.ffIntF2, r.ffIntF2, s.ffN},
      {"ffIntF", s.ffIntF, r.ffIntF, s.ffN},
      {"sfX", s.sfX, r.sfX, s.sfN},
      {"sf", s.sf, r.sf, s.sfN},
      {"sfLnX", s.sfLnX, r.sfLnX, s.sfN},
      {"sfLnY", s.sfLnY, r.sfLnY, s.sfN},
      {"sfSlope", s.sfSlope, r.sfSlope, s.sfN},
      {"anomImagX", s.anomImagX, r.anomImagX, s.anomImagN},
      {"anomImag", s.anomImag, r.anomImag, s.anomImagN},
      {"anomImagSlope", s.anomImagSlope, r.anomImagSlope, s.anomImagN},
      {"anomRealX", s.anomRealX, r.anomRealX, s.anomRealN},
      {"anomReal", s.anomReal, r.anomReal, s.anomRealN},
      {"anomRealSlope", s.anomRealSlope, r.anomRealSlope, s.anomRealN},
      {"ppEnergy", s.ppEnergy, r.ppEnergy, s.ppN},
      {"ppCs", s.ppCs, r.ppCs, s.ppN},
      {"ppLnEnergy", s.ppLnEnergy, r.ppLnEnergy, s.ppN},
      {"ppLnCs", s.ppLnCs, r.ppLnCs, s.ppN},
      {"ppSlope", s.ppSlope, r.ppSlope, s.ppN},
  };
  // One Same call per listed table.
  for (const auto& t : tables) check.Same(t.name, t.staged, t.packed.get(), t.n);

  // Sampling tables built at load time.
  check.SameValue("peAngular present", s.peAngCos != nullptr, r.peAngCos.get() != nullptr);
  if (s.peAngCos != nullptr) {
    // One point count shared by all photoelectron angular tables of the element.
    check.SameValue("peAngN", s.peAngN, r.peAngN);
    for (int k = 0; k < s.nSubshells; ++k) {
      // One median per photoionization energy point of subshell k.
      check.Same(Row("peAngMedian", k), s.peAngMedian[k], r.peAngMedian[k].get(), s.photoionN[k]);
      for (int i = 0; i < s.photoionN[k]; ++i) {
        // A point without a staged table counts as 0 values, which requires the pooled table to be
        // null as well.
        const int n = s.peAngCos[k][i] != nullptr ? s.peAngN : 0;
        check.Same(Row("peAngCos", k, i), s.peAngCos[k][i], r.peAngCos[k][i], n);
        check.Same(Row("peAngPdf", k, i), s.peAngPdf[k][i], r.peAngPdf[k][i], n);
        check.Same(Row("peAngCum", k, i), s.peAngCum[k][i], r.peAngCum[k][i], n);
        check.Same(Row("peAngSlope", k, i), s.peAngSlope[k][i], r.peAngSlope[k][i], n);
      }
    }
  }
  check.SameValue("ppSpec present", s.ppSpecX != nullptr, r.ppSpecX.get() != nullptr);
  if (s.ppSpecX != nullptr) {
    for (int j = 0; j < kPairEnergies; ++j) {
      // A pair energy without a staged table counts as 0 values, so its pooled tables must be
      // null, while its count and median are still compared.
      const int n = s.ppSpecX[j] != nullptr ? s.ppSpecN[j] : 0;
      check.SameValue(Row("ppSpecN", j), s.ppSpecN[j], r.ppSpecN[j]);
      check.SameValue(Row("ppSpecMedian", j), s.ppSpecMedian[j], r.ppSpecMedian[j]);
      check.Same(Row("ppSpecX", j), s.ppSpecX[j], r.ppSpecX[j].get(), n);
      check.Same(Row("ppSpecPdf", j), s.ppSpecPdf[j], r.ppSpecPdf[j].get(), n);
      check.Same(Row("ppSpecCum", j), s.ppSpecCum[j], r.ppSpecCum[j].get(), n);
      check.Same(Row("ppSpecSlope", j), s.ppSpecSlope[j], r.ppSpecSlope[j].get(), n);
    }
  }
  check.SameValue("profiles present", s.profileQ != nullptr, r.profileQ.get() != nullptr);
  if (s.profileQ != nullptr) {
    check.SameValue("nProfiles", s.nProfiles, r.nProfiles);
    // The momentum grid and every profile have kComptonMomenta values.
    check.Same("profileQ", s.profileQ, r.profileQ.get(), kComptonMomenta);
    for (int k = 0; k < s.nProfiles; ++k) {
      check.Same(Row("profileJ", k), s.profileJ[k], r.profileJ[k].get(), kComptonMomenta);
      check.Same(Row("profileCum", k), s.profileCum[k], r.profileCum[k].get(), kComptonMomenta);
      check.Same(Row("profileSlope", k), s.profileSlope[k], r.profileSlope[k].get(), kComptonMomenta);
    }
  }

  // Fast indexes.
  SameIndex(check, "excLossIndex", s.excLossIndex, r.excLossIndex);
  // Besides the excitation-loss index, the elastic energy index and each subshell's spectrum and
  // cumulative indexes are checked with the same routine.
  SameIndex(check, "elasticEnergyIndex", s.elasticEnergyIndex, r.elasticEnergyIndex);
  for (int k = 0; k < s.nSubshells; ++k) {
    SameIndex(check, Row("ionSpecEnergyIndex", k), s.ionSpecEnergyIndex[k], r.ionSpecEnergyIndex[k]);
    for (int e = 0; e < s.ionSpecNE[k]; ++e)
      SameIndex(check, Row("ionSpecCumIndex", k, e), s.ionSpecCumIndex[k][e], r.ionSpecCumIndex[k][e]);
  }
  for (int e = 0; e < s.elasticNE; ++e)
    SameIndex(check, Row("elasticCumIndex", e), s.elasticCumIndex[e], r.elasticCumIndex[e]);
  // Guards against a walk that compared almost nothing, e.g. a record whose counts are all zero
  // passing trivially.
  EXPECT_GT(check.Compared(), 100);
}

// Staging records that free their tables, the pool they are packed into,
// and the pool that LoadElements builds from the same data (its indexes
// built after packing, from the pooled grids).
struct LOADEDSET {
  // Staging records as the loaders filled them, freed in the destructor together with both pools.
  std::vector<std::unique_ptr<ElemStaging>> staged;
  ELEMENTPOOL pool;
  ELEMENTPOOL loaded;
  ~LOADEDSET() {
    for (auto& s : staged) FreeElementTables(s.get());
    FreeElementPool(&pool);
    FreeElementPool(&loaded);
  }
  void Pack() {
    // The pool is started for the number of staged records and each record is added at its own
    // index.
    StartElementPool(static_cast<int>(staged.size()), &pool);
    for (size_t i = 0; i < staged.size(); ++i) {
      // The pool's byte count before this element, used to measure what the element took.
      const int64_t before = pool.bytes;
      AddElementToPool(*staged[i], static_cast<int>(i), &pool);
      // The table bytes counted beforehand are what the element took.
      EXPECT_LE(pool.bytes - before - PackedTableBytes(*staged[i]), 7) << "element " << i;
    }
  }
};

// Elements with the default physics of a run when the auxiliary data files
// were built (partial-wave elastic, DWBA ionization, bremsstrahlung angles,
// Compton profiles, photoelectron and pair tables), else from the ENDF files
// and the Compton profiles only.
bool LoadSet(const std::vector<int>& zs, LOADEDSET* set) {
  // The energy window is 1e4 to 1e6; Draws samples inside it, at 1.2e4 to 9.9e5.
  ELEMENTLOADOPTIONS options;
  options.endfFolder = EndfFolder();
  options.minEnergy = 1e4;
  options.maxEnergy = 1e6;
  // An empty folder name means no built auxiliary files, and the else branch is used.
  const std::string built = BuiltAuxDataFolder();
  const int count = static_cast<int>(zs.size());
  AUXELECTRONDATA aux, again;
  AUXELECTRONDATA* auxData = nullptr;
  if (!built.empty()) {
    options.dataFolder = built;
    // Two sets of opened files and alternative-section info: aux for the per-element loads and
    // again for LoadElements, so each load path reads from its own.
    for (AUXELECTRONDATA* a : {&aux, &again}) {
      if (OpenAuxiliaryDataFiles(options, &a->files) != 0) return false;
      // The alternative-section info is read for all the elements to be loaded.
      if (ReadAltCrossSectionsInfo(nullptr, "", zs.data(), count, nullptr, &a->alt) != 0) return false;
    }
    auxData = &aux;
  } else {
    options.dataFolder = SharedDataFolder() + "aux/";
    // Without built files there is no partial-wave elastic data, so the ENDF elastic data are
    // used.
    options.useDPWelasticScatteringCrossSections = 0;
  }
  bool ok = true;
  // Loader output is captured here and discarded at 620, which keeps it off the test log.
  testing::internal::CaptureStdout();
  for (int i = 0; i < count && ok; ++i) {
    set->staged.emplace_back(new ElemStaging());
    // The loop condition stops at the first element whose load returns nonzero.
    ok = LoadElement(zs[i], options, auxData, i, set->staged.back().get()) == 0;
  }
  // LoadElements runs only if every staged load succeeded, and it gets the second set of files
  // when they were opened.
  if (ok) ok = LoadElements(zs.data(), count, options, auxData != nullptr ? &again : nullptr, &set->loaded) == 0;
  testing::internal::GetCapturedStdout();
  CloseAuxiliaryDataFiles(&aux.files);
  CloseAuxiliaryDataFiles(&again.files);
  // Packing only follows a complete set of staged records.
  if (ok) set->Pack();
  return ok;
}

// Four elements from light to heavy, shared by the pool tests.
const std::vector<int> kElements = {1, 6, 26, 82};

TEST(ElementPool, EveryPackedTableEqualsTheStagedOne) {
  LOADEDSET set;
  ASSERT_TRUE(LoadSet(kElements, &set));
  for (size_t i = 0; i < kElements.size(); ++i) {
    // The pool packed here from the staged records and the one LoadElements built must both match
    // the staged record, table by table.
    ExpectSameElement(*set.staged[i], set.pool.elements[i]);
    ExpectSameElement(*set.staged[i], set.loaded.elements[i]);
  }
  // The pool is sized to its data: well below one fixed-capacity record per element.
  EXPECT_LT(set.pool.bytes, static_cast<int64_t>(kElements.size() * sizeof(ElemStaging)));
}

// Draws of the transport's samplers and cross sections on element g of an
// element array, at a fixed set of probabilities and energies.
std::vector<double> Draws(const Elem* elements, int g) {
  // Every draw goes through the record's own tables, so the same values from a moved copy show
  // that its references still resolve.
  const Elem& el = elements[g];
  std::vector<double> v;
  const double energies[] = {1.2e4, 5e4, 3.1e5, 9.9e5};
  // 64 probabilities at interval midpoints, (k + 0.5) / 64, from 0.0078125 to 0.9921875, so
  // neither 0 nor 1 is drawn.
  for (int k = 0; k < 64; ++k) {
    const double r = (k + 0.5) / 64.0;
    for (double E : energies) {
      v.push_back(SampleElasticCosine(r, el, ElectronElasticSet(el), E, 1));
      // Positron elastic draws are made only where the element has positron angular tables.
      if (el.elasticNPositron[0] > 0) v.push_back(SampleElasticCosine(r, el, PositronElasticSet(el), E, 1));
      for (int s = 0; s < el.nSubshells; ++s) {
        // A knock-on draw needs at least two spectrum energies for the subshell.
        if (el.ionSpecNE[s] >= 2) v.push_back(SampleKnockOnEnergy(r, el, s, E, 1));
      }
      const BREMSSAMPLE b = SampleBremsPhotonEnergy(r, el, E, 1);
      v.push_back(b.k);
      // The cosine is drawn with 1 - r, so it does not use the same probability as the photon
      // energy drawn just before it.
      if (el.bremsAngCos != nullptr) v.push_back(SampleBremsTableCosine(1.0 - r, el, b, 1));
      // The interval from the fast index, then linear interpolation with the stored slope.
      const int16_t i = EnergyInterval(E, el.excLossEnergy, el.excLossN, el.excLossIndex);
      v.push_back(el.excLoss[i] + (E - el.excLossEnergy[i]) * el.excLossSlope[i]);
      // The cache starts zeroed at each energy, so no state carries over from one call to the
      // next.
      PHOTONELEMENTCACHE c{};
      v.push_back(PhotonElementCrossSections(el, E, std::log(E), true, 1.022e6, c));
      // Form factor at arguments from 0.078125 to 9.921875, i.e. r scaled by 10.
      v.push_back(FormFactor(el, r * 10.0));
    }
    // Profile and relaxation draws depend only on r, so they sit outside the energy loop.
    for (int p = 0; p < el.nProfiles; ++p) v.push_back(ProfileMomentum(el, p, r, 1));
    for (int d = 0; d < kMaxDesignator; ++d) {
      if (el.nTransitions[d] <= 0) continue;
      // The transition's energy and its two designators all enter the comparison.
      const RELAXTRANSITION t = SampleTransition(el, d, r);
      v.insert(v.end(), {t.energy, static_cast<double>(t.fill), static_cast<double>(t.emit)});
    }
    // Only the first subshell's first photoelectron table is sampled, and only when it exists.
    if (el.peAngCos != nullptr && el.peAngCos[0][0] != nullptr) {
      int16_t interval = 0;
      v.push_back(ValueFromProb(r, el.peAngCos[0][0], el.peAngPdf[0][0], el.peAngCum[0][0], el.peAngSlope[0][0],
                                el.peAngN, el.peAngMedian[0][0], 1, interval));
    }
    // Only the pair spectrum of index 1 is sampled, and only when it exists.
    if (el.ppSpecX != nullptr && el.ppSpecX[1] != nullptr) {
      int16_t interval = 0;
      v.push_back(ValueFromProb(r, el.ppSpecX[1], el.ppSpecPdf[1], el.ppSpecCum[1], el.ppSpecSlope[1], el.ppSpecN[1],
                                el.ppSpecMedian[1], 1, interval));
    }
  }
  return v;
}

// What a device receives: the pool copied byte for byte to another address
// (here 8 bytes off a 16-byte boundary), the original released. The copy
// reads every table the same and samples the same values.
TEST(ElementPool, ByteCopyAtAnotherAddressReadsAndSamplesTheSame) {
  LOADEDSET set;
  ASSERT_TRUE(LoadSet(kElements, &set));
  std::vector<std::vector<double>> before;
  // Reference draws from the pool in place, before it is copied and released.
  for (size_t g = 0; g < kElements.size(); ++g) before.push_back(Draws(set.pool.elements, static_cast<int>(g)));

  const int64_t bytes = set.pool.bytes;
  // 16 spare bytes so that the copy placed 8 bytes in still fits.
  std::unique_ptr<char[]> buffer(new char[static_cast<size_t>(bytes) + 16]);
  // At this offset no record lies where it did in the pool, so only references stored relative to
  // their own position can still find the tables.
  char* copy = buffer.get() + 8;
  // The pool's records and tables are copied as one block of set.pool.bytes, as the records start
  // at the block's first byte.
  std::memcpy(copy, set.pool.elements, static_cast<size_t>(bytes));
  FreeElementPool(&set.pool);  // no reference may lead back into the released block
  // The copy is read as the element array with no fixing up of any reference.
  const Elem* elements = reinterpret_cast<const Elem*>(copy);

  for (size_t g = 0; g < kElements.size(); ++g) {
    ExpectSameElement(*set.staged[g], elements[g]);
    const std::vector<double> after = Draws(elements, static_cast<int>(g));
    ASSERT_EQ(after.size(), before[g].size());
    // Compared as bytes, so each draw must be bit-identical, not merely close.
    EXPECT_EQ(std::memcmp(after.data(), before[g].data(), after.size() * sizeof(double)), 0) << "Z=" << kElements[g];
  }
}

// The references of a record that the tables' lists give (core/elem.h,
// ForEachElemReference), as the device check follows them, are every
// reference the record holds: packed again behind one more record, an
// element's tables move and the words of its record that change are its
// references that are set, and no others.
TEST(ElementPool, TheListedReferencesAreEveryReferenceOfARecord) {
  // The records of set.pool serve as the reference layout.
  LOADEDSET set;
  ASSERT_TRUE(LoadSet(kElements, &set));
  ELEMENTPOOL moved;
  // Room for one more record than there are elements, so each element's tables land at other
  // offsets than in set.pool, while its record keeps its index.
  StartElementPool(static_cast<int>(kElements.size()) + 1, &moved);
  for (size_t i = 0; i < kElements.size(); ++i) AddElementToPool(*set.staged[i], static_cast<int>(i), &moved);
  // Reads the 8 bytes at offset at of a record through memcpy, so the offset need not suit an
  // int64 read.
  const auto word = [](const Elem& record, int64_t at) {
    int64_t value;
    std::memcpy(&value, reinterpret_cast<const char*>(&record) + at, sizeof value);
    return value;
  };
  for (size_t i = 0; i < kElements.size(); ++i) {
    const Elem& record = set.pool.elements[i];
    std::vector<int64_t> listed;
    // Only references that are set are listed; a null one reads 0 in both pools and would not show
    // up as a change.
    ForEachElemReference([&](int64_t at) {
      if (word(record, at) != 0) listed.push_back(at);
    });
    std::vector<int64_t> changed;
    // Scans the whole record in 8-byte words and keeps those that differ between the two pools.
    for (int64_t at = 0; at < static_cast<int64_t>(sizeof(Elem)); at += 8)
      if (word(record, at) != word(moved.elements[i], at)) changed.push_back(at);
    EXPECT_GT(listed.size(), 100u) << "Z=" << kElements[i];
    // Changed offsets come out ascending, so equality also needs the listing to give set
    // references in ascending order with no repeats or gaps.
    EXPECT_EQ(changed, listed) << "Z=" << kElements[i];
  }
  FreeElementPool(&moved);
}

// Every table filled to its capacity, with arbitrary bytes (NaNs included),
// packs whole: the capacities bound the pooled tables as they bound the
// staging record's.
TEST(ElementPool, TablesAtTheirCapacitiesPackWhole) {
  LOADEDSET set;
  set.staged.emplace_back(new ElemStaging());
  ElemStaging& s = *set.staged.back();
  // A fixed seed, so the arbitrary bytes are the same on every run.
  std::mt19937_64 bytes(20241210u);
  uint64_t* words = reinterpret_cast<uint64_t*>(&s);
  // Every word of the staging record gets random bits, NaN patterns included; the counts, pointers
  // and indexes that packing walks are set below.
  for (size_t i = 0; i < sizeof(ElemStaging) / sizeof(uint64_t); ++i) words[i] = bytes();
  // Counts at their capacities, host tables and indexes to be allocated below.
  s.Z = 92;
  s.nSections = kMaxSections;
  s.nSubshells = kMaxIonSubshells;
  // Every count at its capacity, so each table is packed at its full length.
  for (int16_t& n : s.sectionN) n = kMaxSectionPoints;
  s.excLossN = kMaxSectionPoints;
  s.bremsLossN = kMaxLossPoints;
  s.bremsSpecNE = kMaxSpectrumEnergies;
  s.elasticNE = kMaxElasticEnergies;
  for (int16_t& n : s.ionSpecNE) n = kMaxSpectrumEnergies;
  for (auto& row : s.ionSpecN)
    for (int16_t& n : row) n = kMaxSpectrumPoints;
  for (int16_t& n : s.bremsSpecN) n = kMaxSpectrumPoints;
  for (int16_t& n : s.elasticN) n = kMaxElasticPoints;
  for (int16_t& n : s.elasticNPositron) n = kMaxElasticPoints;
  for (int16_t& n : s.nTransitions) n = kMaxTransitions;
  for (int16_t& n : s.photoionN) n = kMaxPhotoionPoints;
  s.cohN = kMaxCoherentPoints;
  s.ffN = kMaxFormFactorPoints;
  s.incohN = s.sfN = s.anomImagN = s.anomRealN = s.ppN = kMaxPhotonPoints;
  // All indexes emptied first, so that only the two set below carry entries.
  s.excLossIndex = s.elasticEnergyIndex = INDEXDATA{};
  for (INDEXDATA& index : s.ionSpecEnergyIndex) index = INDEXDATA{};
  for (auto& row : s.ionSpecCumIndex)
    for (INDEXDATA& index : row) index = INDEXDATA{};
  for (INDEXDATA& index : s.elasticCumIndex) index = INDEXDATA{};
  // Two indexes of the largest exponent: entries up to 999 with the flags of
  // a 2-breakpoint index, and entries that fit one byte.
  INDEXDATA& big = s.elasticCumIndex[kMaxElasticEnergies - 1];
  // The first elastic energy's index takes entries that fit one byte.
  INDEXDATA& narrow = s.elasticCumIndex[0];
  big.indexType = 2;
  narrow.indexType = 1;
  big.exponent = narrow.exponent = kIndexExponentMax;
  big.intervalIndex = new int16_t[indexSize[kIndexExponentMax]];
  big.doubleStep = new uint8_t[indexSize[kIndexExponentMax]];
  narrow.intervalIndex = new int16_t[indexSize[kIndexExponentMax]];
  for (int j = 0; j < indexSize[kIndexExponentMax]; ++j) {
    // Steps alternate 1 and 2 (j = 1, 2, 3, 4 give 1, 3, 4, 6) and wrap below 1000, so the entries
    // need two bytes.
    big.intervalIndex[j] = static_cast<int16_t>(j * 3 / 2 % 1000);
    // Flag 1 where the step is 2, e.g. j = 2 gives 3 - 1 = 2 and so 1, while j = 3 gives 0.
    big.doubleStep[j] = j > 0 && big.intervalIndex[j] - big.intervalIndex[j - 1] == 2 ? 1 : 0;
    // 0 to 255 repeating, which fits one byte.
    narrow.intervalIndex[j] = static_cast<int16_t>(j % 256);
  }
  // Host tables at their capacities.
  s.bremsAngCos = s.bremsAngPdf = s.bremsAngCum = s.bremsAngSlope = nullptr;
  s.bremsAngN = nullptr;
  s.bremsAngMedian = nullptr;
  s.peAngCos = s.peAngPdf = s.peAngCum = s.peAngSlope = nullptr;
  s.peAngMedian = nullptr;
  s.ppSpecX = s.ppSpecPdf = s.ppSpecCum = s.ppSpecSlope = nullptr;
  s.ppSpecN = s.ppSpecMedian = nullptr;
  s.profileQ = nullptr;
  s.profileJ = s.profileCum = s.profileSlope = nullptr;
  const auto values = [&](int n) {
    double* v = new double[n];
    // 53-bit integers, each exact as a double, so these host tables hold finite values, never NaN.
    for (int i = 0; i < n; ++i) v[i] = static_cast<double>(bytes() >> 11);
    return v;
  };
  s.bremsAngCos = new double**[kMaxSpectrumEnergies];
  s.bremsAngPdf = new double**[kMaxSpectrumEnergies];
  s.bremsAngCum = new double**[kMaxSpectrumEnergies];
  s.bremsAngSlope = new double**[kMaxSpectrumEnergies];
  s.bremsAngN = new int32_t*[kMaxSpectrumEnergies];
  s.bremsAngMedian = new int16_t*[kMaxSpectrumEnergies];
  for (int e = 0; e < kMaxSpectrumEnergies; ++e) {
    s.bremsAngCos[e] = new double*[kMaxSpectrumPoints];
    s.bremsAngPdf[e] = new double*[kMaxSpectrumPoints];
    s.bremsAngCum[e] = new double*[kMaxSpectrumPoints];
    s.bremsAngSlope[e] = new double*[kMaxSpectrumPoints];
    s.bremsAngN[e] = new int32_t[kMaxSpectrumPoints];
    // Medians zeroed by value-initialization; only the counts and values are set.
    s.bremsAngMedian[e] = new int16_t[kMaxSpectrumPoints]();
    for (int k = 0; k < kMaxSpectrumPoints; ++k) {
      s.bremsAngN[e][k] = kMaxBremsAngularPoints;
      s.bremsAngCos[e][k] = values(kMaxBremsAngularPoints);
      s.bremsAngPdf[e][k] = values(kMaxBremsAngularPoints);
      s.bremsAngCum[e][k] = values(kMaxBremsAngularPoints);
      s.bremsAngSlope[e][k] = values(kMaxBremsAngularPoints);
    }
  }
  // A profile for every designator, each kComptonMomenta long.
  s.nProfiles = kMaxDesignator;
  s.profileQ = values(kComptonMomenta);
  s.profileJ = new double*[kMaxDesignator];
  s.profileCum = new double*[kMaxDesignator];
  s.profileSlope = new double*[kMaxDesignator];
  for (int p = 0; p < kMaxDesignator; ++p) {
    s.profileJ[p] = values(kComptonMomenta);
    s.profileCum[p] = values(kComptonMomenta);
    s.profileSlope[p] = values(kComptonMomenta);
  }
  s.ppSpecX = new double*[kPairEnergies];
  s.ppSpecPdf = new double*[kPairEnergies];
  s.ppSpecCum = new double*[kPairEnergies];
  s.ppSpecSlope = new double*[kPairEnergies];
  s.ppSpecN = new int16_t[kPairEnergies];
  s.ppSpecMedian = new int16_t[kPairEnergies]();
  for (int j = 0; j < kPairEnergies; ++j) {
    // Every pair energy has a table of kPairTablePoints.
    s.ppSpecN[j] = kPairTablePoints;
    s.ppSpecX[j] = values(kPairTablePoints);
    s.ppSpecPdf[j] = values(kPairTablePoints);
    s.ppSpecCum[j] = values(kPairTablePoints);
    s.ppSpecSlope[j] = values(kPairTablePoints);
  }
  // Photoelectron tables of the last subshell only (the others have none).
  s.peAngN = 21;
  // Value-initialized to null, so every subshell but the last has no photoelectron tables.
  s.peAngCos = new double**[kMaxIonSubshells]();
  s.peAngPdf = new double**[kMaxIonSubshells]();
  s.peAngCum = new double**[kMaxIonSubshells]();
  s.peAngSlope = new double**[kMaxIonSubshells]();
  s.peAngMedian = new int16_t*[kMaxIonSubshells]();
  const int last = kMaxIonSubshells - 1;
  s.peAngCos[last] = new double*[kMaxPhotoionPoints];
  s.peAngPdf[last] = new double*[kMaxPhotoionPoints];
  s.peAngCum[last] = new double*[kMaxPhotoionPoints];
  s.peAngSlope[last] = new double*[kMaxPhotoionPoints];
  s.peAngMedian[last] = new int16_t[kMaxPhotoionPoints]();
  for (int i = 0; i < kMaxPhotoionPoints; ++i) {
    s.peAngCos[last][i] = values(s.peAngN);
    s.peAngPdf[last][i] = values(s.peAngN);
    s.peAngCum[last][i] = values(s.peAngN);
    s.peAngSlope[last][i] = values(s.peAngN);
  }
  // The other subshells get no photoionization points, so the walk never reaches their null
  // photoelectron tables.
  for (int k = 0; k < last; ++k) s.photoionN[k] = 0;

  // Packing also checks that the element took at most 7 bytes more than PackedTableBytes counted.
  set.Pack();
  ExpectSameElement(s, set.pool.elements[0]);
  const Elem& r = set.pool.elements[0];
  // Spot checks of the last value of a section table and of an elastic table at full capacity.
  EXPECT_EQ(r.sectionEnergy[kMaxSections - 1][kMaxSectionPoints - 1],
            s.sectionEnergy[kMaxSections - 1][kMaxSectionPoints - 1]);
  EXPECT_EQ(r.elasticCum[kMaxElasticEnergies - 1][kMaxElasticPoints - 1],
            s.elasticCum[kMaxElasticEnergies - 1][kMaxElasticPoints - 1]);
  // The two-byte index must decode to the staged value at its last entry.
  EXPECT_EQ(IndexEntry(r.elasticCumIndex[kMaxElasticEnergies - 1], indexSize[kIndexExponentMax] - 1),
            big.intervalIndex[indexSize[kIndexExponentMax] - 1]);
}

// A table one past its capacity still stops a pooled load with its message
// and exit code 1; what was pooled before is released with the pool.
TEST(ElementPool, CapacityMessagesStopAPooledLoad) {
  // Each case sets one ENDF field one past its capacity and gives the message expected; the code
  // in each message joins mf and mt, e.g. 23 and 528 give 23528.
  const struct {
    const char* what;
    int mf, mt, row, field;
    const char* value;
    const char* message;
  } cases[] = {
      {"section of 1001 points", 23, 528, 3, 1, "1001", "Wrong format of the ENDF input file (code = 23528).\n"},
      {"elastic 101 energies", 26, 526, 5, 1, "101", "Wrong format of the ENDF input file (code = 26526).\n"},
      {"knock-on spectrum of 161 points", 26, 534, 7, 6, "161",
       "Wrong format of the ENDF input file (code = 26534).\n"},
  };
  for (const auto& c : cases) {
    // A fresh synthetic element for each case, with only the one field changed.
    ENDFVIIELEMENT files = MakeEndfViiElement();
    ASSERT_TRUE(SetEndfField(files.electrons, c.mf, c.mt, c.row, c.field, c.value)) << c.what;
    const std::string folder = MakeScratchFolder("element_pool");
    ASSERT_TRUE(WriteEndfViiElement(folder, files));
    ELEMENTLOADOPTIONS options;
    options.endfFolder = folder;
    options.useDPWelasticScatteringCrossSections = 0;
    options.dopplerBroadening = 0;
    // The same element twice, so the pool is started for two records.
    const int zs[] = {3, 3};
    ELEMENTPOOL pool;
    testing::internal::CaptureStdout();
    // No auxiliary data: only the ENDF files of the scratch folder are read.
    const int code = LoadElements(zs, 2, options, &pool);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 1) << c.what;
    EXPECT_NE(printed.find(c.message), std::string::npos) << c.what << ": " << printed;
    // The record count stays as started even when the load stops partway.
    EXPECT_EQ(pool.count, 2) << c.what;
    FreeElementPool(&pool);
    // Freeing the pool also leaves its element pointer null.
    EXPECT_EQ(pool.elements, nullptr);
  }
}

}  // namespace
