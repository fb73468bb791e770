/*
 * Reads tally files back and compares them between runs or against a run's printed energy balance.
 * The path and total helpers feed the checks: each one reads bins with ReadTallyBins, sums or
 * compares them bin by bin, and reports through gtest expectations.
 */
#include "tests/e2e/tally_comparison.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

double TotalCount(const std::vector<TALLYBIN>& bins) {
  double total = 0.0;
  for (const TALLYBIN& b : bins) total += b.count;
  return total;
}

std::string ResultFolder(const PROGRAMRUN& run, const std::string& input) {
  // Drops the last four characters of the input name: "water.txt" gives "Files_water_out.txt/".
  return run.folder + "Files_" + input.substr(0, input.size() - 4) + "_out.txt/";
}

std::map<std::string, std::string> TallyFiles(const std::string& folder) {
  std::map<std::string, std::string> files;
  // Directory order is not fixed; the map keeps the files sorted by name.
  for (const std::filesystem::directory_entry& e : std::filesystem::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.find("TALLY") != std::string::npos) files[name] = ReadText(e.path().string());
  }
  return files;
}

void ExpectAgreement(const std::string& fileA, const std::string& fileB, const std::string& label, double minShare) {
  const std::vector<TALLYBIN> a = ReadTallyBins(fileA);
  const std::vector<TALLYBIN> b = ReadTallyBins(fileB);
  ASSERT_EQ(a.size(), b.size()) << label << fileB;
  ASSERT_FALSE(a.empty()) << label << fileA;
  for (size_t i = 0; i < a.size(); ++i) {
    // The floor of 1 keeps the allowed difference above zero when both bins are empty. With counts
    // 30 and 20 the limit is 4·√50 ≈ 28.3.
    const double countSDev = std::sqrt(std::max(a[i].count + b[i].count, 1.0));
    EXPECT_LE(std::fabs(a[i].count - b[i].count), 4.0 * countSDev) << label << fileB << " bin " << i;
    const double fluxSDev = std::hypot(a[i].flux * a[i].relSDev, b[i].flux * b[i].relSDev);
    // Bins with fewer than 10 particles in either run are checked by count only.
    if (a[i].count >= 10 && b[i].count >= 10) {
      EXPECT_LE(std::fabs(a[i].flux - b[i].flux), 4.0 * fluxSDev) << label << fileB << " bin " << i;
    }
  }
  EXPECT_GT(TotalCount(a), 0.0) << label << fileA;
  // With the default minShare of 0, this only requires the second file to count something.
  EXPECT_GT(TotalCount(b), minShare * TotalCount(a)) << label << fileB;
}

void ExpectEnergyBalance(const PROGRAMRUN& run, const std::string& input, double tolerancePercent,
                         const std::string& label) {
  const ENERGYBALANCE b = ReadEnergyBalance(run.console);
  // Turns the escaped energy into a share of the source energy: 0.2 of 0.662 escaped per history
  // is about 30.2 %.
  const double escapedPercent = 100.0 * b.escapedPerHistory / b.sourcePerHistory;
  EXPECT_NEAR(b.absorbedPercent + escapedPercent, 100.0, tolerancePercent)
      << label << ": absorbed " << b.absorbedPercent << " %, escaped " << escapedPercent << " %";
  double deposits = 0.0;
  // The flux column of the pulse-height bins is summed as deposited energy.
  for (const TALLYBIN& bin : ReadTallyBins(ResultFolder(run, input) + "PulseHeight.txt")) deposits += bin.flux;
  EXPECT_NEAR(deposits, b.absorbed, 1e-8 * b.absorbed) << label << ": the pulse heights' deposits";
}

void ExpectNoNetFlowThroughTheBeamLine(const std::string& folder, const std::string& label) {
  // Pairs PTALLY1 with 2, 3 with 4, and 5 with 6.
  for (int k = 1; k <= 5; k += 2) {
    const std::string tally = folder + "PTALLY" + std::to_string(k);
    const std::vector<TALLYBIN> along = ReadTallyBins(tally + "_E.txt");
    const std::vector<TALLYBIN> against = ReadTallyBins(folder + "PTALLY" + std::to_string(k + 1) + "_E.txt");
    ASSERT_EQ(along.size(), 70u) << label << ", PTALLY" << k;
    ASSERT_EQ(against.size(), along.size()) << label << ", PTALLY" << k + 1;
    for (size_t b = 0; b < along.size(); ++b) {
      // Exact equality, since both tallies score the same crossings with opposite sign.
      EXPECT_EQ(against[b].count, -along[b].count) << label << ", PTALLY" << k << " bin " << b;
      EXPECT_EQ(against[b].flux, -along[b].flux) << label << ", PTALLY" << k << " bin " << b;
    }
    const double crossings = TotalCount(ReadTallyBins(tally + "_MU.txt"));
    EXPECT_GT(crossings, 100.0) << label << ", PTALLY" << k;
    // With 400 crossings, the net count may be at most 80.
    EXPECT_LE(std::fabs(TotalCount(along)), 4.0 * std::sqrt(crossings)) << label << ", PTALLY" << k;
  }
}
