#include "driver/run/result_sums.h"

#include "core/cell.h"

using statslot::kSlotCount;

std::vector<int32_t> FirstCellOfUnions(const Constants& k) {
  std::vector<int32_t> first;
  for (int32_t c = 0; c < k.nCells; ++c) {
    const int32_t u = k.cell[c].unionIndex;
    if (u < 0) continue;
    if (static_cast<size_t>(u) >= first.size()) first.resize(static_cast<size_t>(u) + 1, -1);
    if (first[static_cast<size_t>(u)] < 0) first[static_cast<size_t>(u)] = c;
  }
  return first;
}

int32_t StatsCellOf(int32_t c, const Constants& k, const std::vector<int32_t>& firstOfUnion) {
  const int32_t u = k.cell[c].unionIndex;
  return u >= 0 ? firstOfUnion[static_cast<size_t>(u)] : c;
}

void AddCellStats(RESULTTOTALS& r, const INTERACTIONSTATS* cellStats, const Constants& k,
                  const std::vector<int32_t>& firstOfUnion) {
  if (cellStats == nullptr) return;
  for (int32_t c = 0; c < k.nCells; ++c) {
    AccumulateStatsPartial(r.stats, cellStats[c]);
    AccumulateStats(r.cellStats[static_cast<size_t>(StatsCellOf(c, k, firstOfUnion))], cellStats[c]);
  }
}

void AddRecordCellStats(RESULTTOTALS& r, const INTERACTIONSTATS* cellStats) {
  const Constants& k = core::hostConstants;
  if (r.cellStats.empty()) return;
  AddCellStats(r, cellStats, k, FirstCellOfUnions(k));
}

bool IsCountSlot(int slot) {
  using namespace statslot;
  // The source counts up to the last creation or event count, the counts of
  // created particles and the event counts of the derived totals.
  if (slot >= nSourceElectrons && slot <= nElectronEscapes) return true;
  if (slot >= nElectronsAll && slot <= nPhotonsAbove) return true;
  return slot == nPhotonLoss || slot == nPhotonCollisions || slot == nElectronLoss || slot == nElectronCollisions ||
         slot == nPhotonsLost || slot == nElectronsLost;
}

void AccumulateStats(INTERACTIONSTATS& total, const INTERACTIONSTATS& record) {
  for (int i = 0; i < kSlotCount; ++i) {
    if (IsCountSlot(i)) {
      total.slot[i].n += record.slot[i].n;
    } else {
      total.slot[i].e += record.slot[i].e;
    }
  }
}

void AccumulateStatsPartial(INTERACTIONSTATS& total, const INTERACTIONSTATS& record) {
  INTERACTIONSTATS copy = record;
  using namespace statslot;
  // The slots that the overall record keeps for itself: the source terms,
  // the absorbed energy and the escapes.
  static const int kLeftOut[] = {eSourceElectrons, eSourcePhotons,           eAbsorbed,
                                 nSourceElectrons, nSourcePhotons,           nPhotonEscapes,
                                 nElectronEscapes, WeightOf(nPhotonEscapes), WeightOf(nElectronEscapes),
                                 ePhotonEscapes,   eElectronEscapes};
  for (int i : kLeftOut) copy.slot[i].n = 0;  // all-zero bits: 0 as a count and as a double
  AccumulateStats(total, copy);
}

void MergeExtent(VECTOR& runMin, VECTOR& runMax, const VECTOR& min, const VECTOR& max) {
  if (max.x < min.x) return;  // the record sampled no point
  WidenBox(runMin, runMax, min);
  WidenBox(runMin, runMax, max);
}
