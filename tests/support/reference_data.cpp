/*
 * Reads the reference tables from the shared data folder and interpolates them. CsvRows drops
 * blank lines, '#' lines and the first remaining line. Each CSV reader then filters rows by their
 * first column and converts fields with std::stod or std::stoi, which throw on a malformed number.
 * The ELSEPA reader checks the element number, rising energies and the row count of a
 * whitespace-separated file. Lookups interpolate linearly in log-log space.
 */
#include "tests/support/reference_data.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tests/support/test_paths.h"

namespace {

constexpr double kBarnPerCm2 = 1e24;
constexpr int kElsepaEnergies = 111;  // rows of every pdeelZZ.p08, 50 eV .. 1 GeV

// Splits a CSV line at commas.
std::vector<std::string> Fields(const std::string& line) {
  // getline keeps empty fields between commas but yields none after a trailing comma.
  std::vector<std::string> fields;
  std::stringstream stream(line);
  std::string field;
  while (std::getline(stream, field, ',')) fields.push_back(field);
  return fields;
}

// The data rows of a reference CSV file (comment lines and the header left out).
std::vector<std::vector<std::string>> CsvRows(const std::string& name) {
  // A missing file fails the first getline, so the result is empty.
  std::ifstream file(SharedDataFolder() + "reference/" + name);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  bool header = true;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (header) {
      header = false;
      continue;
    }
    rows.push_back(Fields(line));
  }
  return rows;
}

// The tolerance is relative to b, so b = 0 needs exact equality.
bool SameEnergy(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::fabs(b); }

}  // namespace

double LogLogInterpolate(const std::vector<double>& x, const std::vector<double>& y, double at) {
  const size_t n = x.size();
  if (n == 0) return 0.0;
  if (n == 1) return y[0];
  // upper_bound finds the first x above `at`, and the clamp keeps an interior interval. So x = {1,
  // 10, 100} at 50 gives i = 1 and t = ln5/ln10 ≈ 0.70, while points outside the grid use an end
  // interval.
  size_t i = static_cast<size_t>(std::upper_bound(x.begin(), x.end(), at) - x.begin());
  i = std::clamp<size_t>(i, 1, n - 1) - 1;
  const double t = std::log(at / x[i]) / std::log(x[i + 1] / x[i]);
  return std::exp(std::log(y[i]) + t * std::log(y[i + 1] / y[i]));
}

bool ReadElsepaTable(int z, ELSEPATABLE* table) {
  char name[32];
  std::snprintf(name, sizeof name, "pdeel%02d.p08", z);
  std::ifstream file(SharedDataFolder() + "sources/penelope-2018/" + name);
  int fileZ = 0;
  // A missing file or a wrong first number returns false before *table is touched.
  if (!(file >> fileZ) || fileZ != z) return false;
  *table = ELSEPATABLE{};
  double E, s0, s1, s2, p0, p1, p2;
  // Only the first three of the seven columns are kept. The loop stops at EOF or at the first
  // token that is not a number.
  while (file >> E >> s0 >> s1 >> s2 >> p0 >> p1 >> p2) {
    // Energies must strictly rise, and a NaN energy fails this test too.
    if (!table->energy.empty() && !(E > table->energy.back())) return false;
    table->energy.push_back(E);
    table->total.push_back(s0);
    table->transport1.push_back(s1);
  }
  return static_cast<int>(table->energy.size()) == kElsepaEnergies;
}

double ElsepaTransportBarn(const ELSEPATABLE& table, double E) {
  // The factor 1e24 converts cm^2 to barn.
  return kBarnPerCm2 * LogLogInterpolate(table.energy, table.transport1, E);
}

const std::vector<ESTARMATERIAL>& EstarMaterials() {
  // Built once on first use. For compounds, atoms gives atom counts or fractions, as in water's 2
  // H to 1 O.
  static const std::vector<ESTARMATERIAL> materials = {
      {"Water_liquid", {1, 8}, {2.0, 1.0}, 1.0},
      {"Air_dry", {6, 7, 8, 18}, {1.5e-4, 0.78443, 0.21076, 0.004671}, 1.20479e-3},
      {"Be", {4}, {1.0}, 1.848},
      {"C_amorphous", {6}, {1.0}, 2.0},
      {"Al", {13}, {1.0}, 2.699},
      {"Si", {14}, {1.0}, 2.33},
      {"Fe", {26}, {1.0}, 7.874},
      {"Cu", {29}, {1.0}, 8.96},
      {"Mo", {42}, {1.0}, 10.22},
      {"Ag", {47}, {1.0}, 10.5},
      {"Ta", {73}, {1.0}, 16.654},
      {"W", {74}, {1.0}, 19.3},
      {"Au", {79}, {1.0}, 19.32},
      {"Pb", {82}, {1.0}, 11.35},
      {"U", {92}, {1.0}, 18.95},
  };
  return materials;
}

const ESTARMATERIAL* EstarMaterial(const std::string& name) {
  for (const ESTARMATERIAL& m : EstarMaterials())
    if (name == m.name) return &m;
  return nullptr;
}

std::vector<ESTARROW> ReadEstar(const std::string& material) {
  std::vector<ESTARROW> rows;
  for (const std::vector<std::string>& f : CsvRows("electron_estar_csda_range.csv")) {
    if (f.size() < 8 || f[0] != material) continue;
    ESTARROW r;
    r.energyMeV = std::stod(f[1]);
    r.collision = std::stod(f[2]);
    r.radiative = std::stod(f[3]);
    r.total = std::stod(f[4]);
    r.csdaRange = std::stod(f[5]);
    r.radiationYield = std::stod(f[6]);
    r.densityEffectDelta = std::stod(f[7]);
    rows.push_back(r);
  }
  return rows;
}

const ESTARROW* EstarRowAt(const std::vector<ESTARROW>& rows, double energyMeV) {
  for (const ESTARROW& r : rows)
    if (SameEnergy(r.energyMeV, energyMeV)) return &r;
  return nullptr;
}

std::vector<BACKSCATTERROW> ReadTabataBackscatter() {
  std::vector<BACKSCATTERROW> rows;
  for (const std::vector<std::string>& f : CsvRows("electron_backscatter_tabata1971.csv")) {
    // Skips a repeated header line.
    if (f.size() < 5 || f[0] == "material") continue;
    BACKSCATTERROW r;
    r.symbol = f[0];
    r.z = std::stoi(f[1]);
    r.energyMeV = std::stod(f[2]);
    r.eta = std::stod(f[3]);
    r.etaUncertainty = std::stod(f[4]);
    rows.push_back(r);
  }
  return rows;
}

double XcomMassAttenuation(const std::string& material, double energyMeV) {
  std::vector<double> e, mu;
  for (const std::vector<std::string>& f : CsvRows("photon_mass_attenuation_nist.csv")) {
    if (f.size() < 4 || f[0] != material) continue;
    e.push_back(std::stod(f[2]));
    mu.push_back(std::stod(f[3]));
  }
  const size_t n = e.size();
  if (n < 2 || energyMeV < e.front() || energyMeV > e.back()) return -1.0;
  // The last row at or below the energy (above the edge at an edge energy),
  // and the interval that starts there unless it is an edge.
  size_t i = 0;
  while (i + 1 < n && e[i + 1] <= energyMeV) ++i;
  // The energy at the table's top returns the last row.
  if (SameEnergy(e[i], energyMeV) || i + 1 == n) return mu[i];
  const double t = std::log(energyMeV / e[i]) / std::log(e[i + 1] / e[i]);
  return std::exp(std::log(mu[i]) + t * std::log(mu[i + 1] / mu[i]));
}
