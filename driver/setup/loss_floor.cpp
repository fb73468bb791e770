#include "driver/setup/loss_floor.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/material_tables.h"
#include "driver/directives/material_directives.h"
#include "driver/input/input_reader.h"

namespace {

// The set-up note naming the raised cutoff of one material, on the console
// and in the output file.
void ReportRaisedCutoff(const MATERIAL& m, double floor) {
  char line[1024];  // 100 element symbols fit
  std::snprintf(line, sizeof line,
                "Note: electrons and positrons of %g eV or less lose practically no energy in material %d (%s): fewer "
                "than one interaction in %.0f loses any. They are deposited where they are, as below CUT_E: the "
                "cutoff in that material is at least %g eV.",
                floor, m.number, ElementSymbolsOf(m).c_str(), 1.0 / kLeastLosingShare, floor);
  PrintMessage(line);
}

}  // namespace

double RowsLossFloor(const MATERIAL& m, bool positron) {
  // The inelastic entries come first, the elastic ones (one per element) last.
  const int32_t lastInelastic = m.nElectronEntries - m.nElements - 1;
  if (lastInelastic < 0) return 0.0;
  const double* losing = ElectronSigmaRow(m, lastInelastic, positron);
  const double* total = ElectronSigmaRow(m, m.nElectronEntries - 1, positron);
  double floor = 0.0;
  for (int32_t i = 0; i + 1 < m.nElectronEnergies && m.electronEnergy[i + 1] <= kHighestLossFloor; ++i) {
    if (losing[i] < kLeastLosingShare * total[i]) floor = m.electronEnergy[i + 1];
  }
  return floor;
}

double MaterialLossFloor(const MATERIAL& m) {
  const double electron = RowsLossFloor(m, false);
  if (m.nElectronRows <= m.nElectronEntries) return electron;
  const double positron = RowsLossFloor(m, true);
  return positron > electron ? positron : electron;
}

void RaiseCutoffsToLossFloors(CELL* cells, int32_t nCells) {
  const size_t nMaterials = static_cast<size_t>(directives::nMaterials);
  std::vector<double> floor(nMaterials, -1.0);  // -1: not yet computed
  std::vector<bool> raised(nMaterials, false);
  for (int32_t c = 0; c < nCells; ++c) {
    CELL& cell = cells[c];
    if (cell.material < 0) continue;
    const size_t i = static_cast<size_t>(cell.material);
    if (floor[i] < 0.0) floor[i] = MaterialLossFloor(directives::materials[i]);
    if (!(floor[i] > cell.CUT_E)) continue;
    cell.CUT_E = floor[i];
    raised[i] = true;
  }
  // A material that cells use at several concentrations has a record per
  // concentration, all of one number: it is named once.
  std::vector<int32_t> named;
  for (size_t i = 0; i < nMaterials; ++i) {
    const MATERIAL& m = directives::materials[i];
    if (!raised[i] || std::find(named.begin(), named.end(), m.number) != named.end()) continue;
    named.push_back(m.number);
    ReportRaisedCutoff(m, floor[i]);
  }
}
