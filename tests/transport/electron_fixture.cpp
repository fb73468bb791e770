/*
 * Loads ENDF/B element data for a test problem and builds from it the electron tables a run's
 * material holds: cumulative cross-section rows on a shared grid, their slopes, the interleaved
 * value-slope columns and, when asked, small-angle elastic shares. SetElectronProblem is the entry
 * point; it loads elements into the problem's pool, points the global element array at them,
 * builds the tables, then zeroes and refills the global host constants for a pencil beam on one
 * cell. It must therefore run before any task reads core::hostConstants. The destructor releases
 * the scale and pool, and clears the global element pointer only while it still points at this
 * problem.
 */
#include "tests/transport/electron_fixture.h"

#include <algorithm>
#include <cstring>

#include "core/constants.h"
#include "core/element_table.h"
#include "core/task.h"
#include "driver/data/aux_files.h"
#include "driver/data/collision_scaling.h"
#include "driver/data/element_loader.h"
#include "tests/support/test_paths.h"
#include "tests/transport/transport_fixture.h"

namespace {

// Kept in static storage because k.E_source points at it; each call of SetElectronProblem
// overwrites its single value.
double sourceEnergy[1] = {1e6};

// Section s of an element at E: linear in its grid, 0 outside it.
double SectionAt(const Elem& el, int s, double E) {
  const int n = el.sectionN[s];
  // Fewer than two points, or E outside the section's grid, gives a zero section.
  if (n < 2 || E < el.sectionEnergy[s][0] || E > el.sectionEnergy[s][n - 1]) return 0.0;
  const double* g = el.sectionEnergy[s];
  const int i = static_cast<int>(std::upper_bound(g, g + n, E) - g) - 1;
  // Clamping keeps E equal to the last grid point on the last interval: with n = 4 and E = g[3],
  // upper_bound gives 4, i = 3, j = 2, and the value is cs[2] + (g[3] - g[2]) * slope[2].
  const int j = std::min(i, n - 2);
  return el.sectionCs[s][j] + (E - g[j]) * el.sectionSlope[s][j];
}

// Converts an atomic mass held in eV into grams.
constexpr double kGramsPerEv = 1.78266192e-33;  // mass of 1 eV / c^2, g

// The slopes of the rows and the rows by grid interval, each value beside
// its slope, as the driver builds them.
void RenewFixtureColumns(ELECTRONPROBLEM& p) {
  const int m = static_cast<int>(p.grid.size());
  const int nEntries = static_cast<int>(p.rows.size());
  for (int k = 0; k < nEntries; ++k)
    for (int i = 0; i + 1 < m; ++i) p.slopes[k][i] = (p.rows[k][i + 1] - p.rows[k][i]) / (p.grid[i + 1] - p.grid[i]);
  p.columns.clear();
  // Grid point i holds, for each entry k, its value and slope side by side, so entry k at point i
  // starts at index 2 * (i * nEntries + k).
  for (int i = 0; i < m; ++i)
    for (int k = 0; k < nEntries; ++k) p.columns.insert(p.columns.end(), {p.rows[k][i], p.slopes[k][i]});
  // Set after the inserts, since they may move the vector's storage.
  p.material.electronColumns = p.columns.data();
}

void BuildTable(ELECTRONPROBLEM& p, const double* fractions, double eMin, double eMax) {
  // Entries: the inelastic sections element after element, then the elastic ones.
  std::vector<std::pair<int, int>> entries;
  for (int e = 0; e < p.nElements; ++e)
    for (int s = 1; s < p.elements[e].nSections; ++s) entries.push_back({e, s});
  for (int e = 0; e < p.nElements; ++e) entries.push_back({e, 0});
  // Grid: every section point in [eMin, eMax], with both ends.
  std::vector<double> grid{eMin, eMax};
  for (auto [e, s] : entries)
    for (int i = 0; i < p.elements[e].sectionN[s]; ++i) {
      const double x = p.elements[e].sectionEnergy[s][i];
      // Only points strictly inside the range are added, since both ends are already there; sort
      // and unique then drop points shared between sections.
      if (x > eMin && x < eMax) grid.push_back(x);
    }
  std::sort(grid.begin(), grid.end());
  grid.erase(std::unique(grid.begin(), grid.end()), grid.end());
  p.grid = grid;
  const int m = static_cast<int>(grid.size());
  const int nEntries = static_cast<int>(entries.size());
  p.rows.assign(nEntries, std::vector<double>(m));
  p.slopes.assign(nEntries, std::vector<double>(m, 0.0));
  for (int i = 0; i < m; ++i) {
    double sum = 0.0;
    for (int k = 0; k < nEntries; ++k) {
      const auto [e, s] = entries[k];
      // Rows are running sums in cm^2 (1e-24 converts barns): two entries of 2 and 3 barns with
      // fraction 1 give rows 2e-24 and 5e-24, so the last row holds the total.
      sum += fractions[e] * 1e-24 * SectionAt(p.elements[e], s, grid[i]);
      p.rows[k][i] = sum;
    }
  }
  p.rowPointers.clear();
  p.slopePointers.clear();
  for (int k = 0; k < nEntries; ++k) {
    p.rowPointers.push_back(p.rows[k].data());
    p.slopePointers.push_back(p.slopes[k].data());
    p.entryElement.push_back(static_cast<uint8_t>(entries[k].first));
    p.entrySection.push_back(static_cast<uint8_t>(entries[k].second));
  }
  // The row tables end with a null pointer, as the driver builds them.
  p.rowPointers.push_back(nullptr);
  p.slopePointers.push_back(nullptr);
  MATERIAL& mat = p.material;
  mat.nElements = p.nElements;
  for (int e = 0; e < p.nElements; ++e) {
    mat.element[e] = e;
    mat.fraction[e] = fractions[e];
  }
  mat.nElectronEntries = nEntries;
  mat.nElectronEnergies = m;
  mat.entryElement = p.entryElement.data();
  mat.entrySection = p.entrySection.data();
  mat.electronEnergy = p.grid.data();
  mat.electronSigma = p.rowPointers.data();
  mat.electronSigmaSlope = p.slopePointers.data();
  mat.nElectronRows = nEntries;
  mat.electronIndex.indexType = 0;
  double grams = 0.0;
  // The fraction-weighted mass in grams of the material's atoms.
  for (int e = 0; e < p.nElements; ++e) grams += fractions[e] * p.elements[e].atomicMass * kGramsPerEv;
  mat.meanAtomicMass = grams;
  RenewFixtureColumns(p);
}

// The small-angle share of each element's elastic scattering on the material
// grid, lin-lin on the grid of the element's section 0 (its first or last
// interval outside it), as the material tables of a run hold it.
void BuildSmallAngleShares(ELECTRONPROBLEM& p) {
  const int m = static_cast<int>(p.grid.size());
  p.smallAngleShare.assign(p.nElements, std::vector<double>(m));
  p.smallAngleShareSlope.assign(p.nElements, std::vector<double>(m, 0.0));
  p.shareRows.clear();
  p.shareSlopeRows.clear();
  for (int e = 0; e < p.nElements; ++e) {
    const Elem& el = p.elements[e];
    const double* g = el.sectionEnergy[0];
    const int n = el.sectionN[0];
    for (int k = 0; k < m; ++k) {
      // A grid point below the element's grid gives -1, clamped to 0, so the first interval's
      // slope extrapolates it; above, index n - 1 is used.
      const int i = std::clamp(static_cast<int>(std::upper_bound(g, g + n, p.grid[k]) - g) - 1, 0, n - 1);
      p.smallAngleShare[e][k] = el.smallAngleShare[i] + (p.grid[k] - g[i]) * el.smallAngleShareSlope[i];
    }
    for (int k = 0; k + 1 < m; ++k)
      p.smallAngleShareSlope[e][k] = (p.smallAngleShare[e][k + 1] - p.smallAngleShare[e][k]) / (p.grid[k + 1] - p.grid[k]);
    p.shareRows.push_back(p.smallAngleShare[e].data());
    p.shareSlopeRows.push_back(p.smallAngleShareSlope[e].data());
  }
  p.material.elasticSmallAngleShare = p.shareRows.data();
  p.material.elasticSmallAngleShareSlope = p.shareSlopeRows.data();
}

}  // namespace

ELECTRONPROBLEM::~ELECTRONPROBLEM() {
  FreeSoftCollisionScale(&material);
  // Cleared only if no later problem has since taken the global pointer.
  if (core::elementArray == elements) core::elementArray = nullptr;
  FreeElementPool(&pool);
}

bool SetElectronProblem(ELECTRONPROBLEM& p, const int* z, const double* fractions, int n, double atomsPerCm3, double w,
                        double E0, double cutE, double cutP, double zStart) {
  ELEMENTLOADOPTIONS options;
  options.endfFolder = EndfFolder();
  options.useDPWelasticScatteringCrossSections = 0;
  options.elasticSmallAngle = p.elasticSmallAngle;
  options.dopplerBroadening = p.comptonProfiles ? 1 : 0;
  options.dataFolder = SharedDataFolder() + "aux/";
  options.minEnergy = cutE;
  options.maxEnergy = 2.0 * E0;
  p.nElements = n;
  int code = 0;
  if (p.auxDataFolder.empty()) {
    // Without an aux folder the elements load with the default options only.
    code = LoadElements(z, n, options, &p.pool);  // a problem set up again replaces its pool
  } else {
    // The DWBA inner-shell cross sections and the partial-wave elastic data
    // (as asked) from the built data folder; no bremsstrahlung angles.
    options.dataFolder = p.auxDataFolder;
    options.ionDWBA = p.dwba ? 1 : 0;
    options.useDPWelasticScatteringCrossSections = p.partialWave ? 1 : 0;
    options.elasticPDFError = p.elasticPdfError;
    options.nonIsotropicBrems = 0;
    AUXELECTRONDATA aux;
    code = OpenAuxiliaryDataFiles(options, &aux.files);
    if (code == 0) code = ReadAltCrossSectionsInfo(nullptr, "", z, n, nullptr, &aux.alt);
    if (code == 0) code = LoadElements(z, n, options, &aux, &p.pool);
    CloseAuxiliaryDataFiles(&aux.files);
  }
  // Set even when loading failed; a false return leaves core::elementArray unchanged.
  p.elements = p.pool.elements;
  if (code != 0) return false;
  core::elementArray = p.elements;
  // A positive density overrides the given atom count: 8.96 g/cm^3 of copper over 63.546 *
  // 1.66e-24 g per atom gives about 8.49e22 atoms per cm^3.
  if (p.density > 0.0) {
    double grams = 0.0;
    for (int e = 0; e < n; ++e) grams += fractions[e] * p.elements[e].atomicMass * kGramsPerEv;
    atomsPerCm3 = p.density / grams;
  }
  // The scale of a previous setup is released before the tables are rebuilt.
  FreeSoftCollisionScale(&p.material);
  // The grid starts no higher than 100 eV, even for a higher electron cutoff.
  BuildTable(p, fractions, std::min(cutE, 100.0), 2.0 * E0);
  if (p.densityEffect) {
    ScaleDistantCollisions(p.elements, atomsPerCm3, &p.material);
    // Scaling the distant collisions changes the rows, so the interleaved columns are rebuilt from
    // them.
    RenewFixtureColumns(p);
  }
  // The share tables stay null unless small-angle elastic scattering is on.
  p.material.elasticSmallAngleShare = p.material.elasticSmallAngleShareSlope = nullptr;
  if (p.elasticSmallAngle != 0) BuildSmallAngleShares(p);
  p.cell.concentration = atomsPerCm3;
  p.cell.CUT_E = cutE;
  p.cell.CUT_P = cutP;
  p.cell.unionIndex = -1;

  // Every constant not set below is left at zero.
  std::memset(&core::hostConstants, 0, sizeof(core::hostConstants));
  Constants& k = core::hostConstants;
  k.pi = 3.141592653589793;
  k.restEn = 510998.95;
  k.fineStr = 1.0 / 137.03599976;
  k.trackPos = 1;
  k.trackSecondaryPhotons = 1;
  k.trackSecondaryElectrons = 1;
  k.elastic = 1;
  k.trackPhotonProducedElectrons = 1;
  k.trackKnockOnElectrons = 1;
  k.trackBremsPhotons = 1;
  k.trackXrayPhotons = 1;
  k.nonIsotropicBrems = 1;
  k.brems_lowEnThr = 1e12;  // dipole-like angles (no tabulated angular data loaded)
  k.brems_highEnThr = 1e12;
  k.smoothCDF_elastic = 1;
  // Partial-wave elastic data is used only when it was loaded from an aux folder.
  k.useDPWelasticScatteringCrossSections = p.partialWave && !p.auxDataFolder.empty() ? 1 : 0;
  k.elasticSmallAngle = p.elasticSmallAngle;
  k.smoothCDF_inelastic = 1;
  k.diffusion_totalToInelasticRatio_thr = 1e18;
  k.diffusion_distToRMSpathRatio_thr = 2.0;
  k.part = kElectron;
  sourceEnergy[0] = E0;
  k.nEnerg = 1;
  k.E_source = sourceEnergy;
  // With one source energy, the cumulative weight after it is 1.
  k.cumulativeWeight[1] = 1.0;
  k.w = w;
  k.concentration = atomsPerCm3;
  k.surface_C = 1.0;
  k.beam_C = 1.0;
  k.entry_Z = zStart;
  k.sourcePositionType = 1;
  k.sourceDirectionType = 1;
  // Called after the entry depth and source types are set.
  SetPencilBeamFrames(k);
  k.nCells = 1;
  k.nMaterials = 1;
  k.cell = &p.cell;
  k.material = &p.material;
  return true;
}

// Sets a compound up from its density on a 1 cm layer; the 1e22 atom count passed on is replaced
// by the density whenever that is positive, and 1 keV serves as both electron and photon cutoff.
bool SetEstarMaterial(ELECTRONPROBLEM& p, const ESTARMATERIAL& m, bool densityEffect, double eMax) {
  constexpr double kLowest = 1e3;  // eV
  p.densityEffect = densityEffect;
  p.density = m.density;
  p.auxDataFolder = BuiltAuxDataFolder();
  p.dwba = true;
  return SetElectronProblem(p, m.z.data(), m.atoms.data(), static_cast<int>(m.z.size()), 1e22, 1.0, eMax, kLowest,
                            kLowest, 0.0);
}
