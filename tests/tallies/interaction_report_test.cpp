// Interaction-statistics report: the total slots, the golden overall and
// per-cell blocks, and the failure of the per-cell file.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/results/interaction_report.h"
#include "tests/support/test_paths.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void ExpectGolden(const std::string& text, const std::string& name) {
  const std::string golden = std::string(TALLY_GOLDEN_FOLDER) + name;
  if (std::getenv("TQ_REGENERATE_GOLDEN") != nullptr) {
    ASSERT_TRUE(WriteTextFile(golden, text));
    return;
  }
  EXPECT_EQ(text, ReadFile(golden)) << "golden " << golden;
}

// A photon run: 10 source photons of 1 MeV, 2 Compton scatterings, 1 pair
// production, 1 annihilation, 3 escapes.
INTERACTIONSTATS PhotonRun() {
  INTERACTIONSTATS r{};
  STATSLOT* s = r.slot;
  s[4].n = 10; s[1].e = 1e7; s[2].e = 4e6; s[5].n = 3;
  s[15].n = 2; s[24].n = 2; s[97].e = 6e5; s[104].e = 6e5; s[123].e = 6e5;
  s[16].n = 2; s[25].n = 2; s[98].e = 9.78e5; s[105].e = 9.78e5; s[125].e = 1e6;
  s[18].n = 1; s[41].n = 2; s[120].e = 1.022e6;
  s[48].n = 3; s[133].e = 2.5e6;
  s[17].n = 3; s[127].e = 1e5;
  return r;
}

TEST(InteractionReport, TotalSlots) {
  STATSREPORTCONTEXT ctx;
  ctx.restEnergy = 511000.0;
  INTERACTIONSTATS r = PhotonRun();
  CompleteInteractionTotals(r, false, ctx);
  const STATSLOT* s = r.slot;
  EXPECT_EQ(s[137].n, 4u);                   // 2 recoil + 2 pair particles
  EXPECT_EQ(s[139].n, 10u + 2u);              // source + two annihilation photons
  EXPECT_DOUBLE_EQ(s[147].e, 1e7 + 2 * 511000.0);
  EXPECT_EQ(s[140].n, 10u + 2u);
  EXPECT_EQ(s[149].n, 3u + 1u);               // escapes + one pair event
  EXPECT_DOUBLE_EQ(s[151].e, 2.5e6 + 6e5 + 1e6);
  EXPECT_EQ(s[152].n, 1u + 2u);
  EXPECT_EQ(s[155].n, 3u + 1u);
}

// With interaction forcing the counts stay 0 and the weights are summed: the
// annihilation photons' energy, in their row and in the photon total, comes
// from the annihilations' weight as their number does (it was 0).
TEST(InteractionReport, WeightedAnnihilationPhotonsCarryTheirEnergy) {
  using namespace statslot;
  STATSREPORTCONTEXT ctx;
  ctx.restEnergy = 511000.0;
  ctx.weights = true;
  INTERACTIONSTATS r{};
  STATSLOT* s = r.slot;
  s[nSourcePhotons].n = 10;
  s[eSourcePhotons].e = 1e7;
  s[WeightOf(nAnnihilation)].e = 0.25;
  CompleteInteractionTotals(r, false, ctx);
  EXPECT_DOUBLE_EQ(s[wPhotonsAll].e, 10 + 2 * 0.25);
  EXPECT_DOUBLE_EQ(s[ePhotonsAll].e, 1e7 + 0.25 * 2 * 511000.0);
  testing::internal::CaptureStdout();
  PrintInteractionStats(nullptr, r, nullptr, 0.1, -1, -1, true, ctx);
  std::istringstream console(testing::internal::GetCapturedStdout());
  std::vector<std::string> row;  // label, then N, weight, energy above the cutoff and of all photons
  for (std::string line; std::getline(console, line) && row.empty();) {
    std::istringstream words(line);
    for (std::string w; words >> w;) row.push_back(w);
    if (row.empty() || row[0] != "p-annihilation") row.clear();
  }
  ASSERT_GE(row.size(), 7u);
  EXPECT_EQ(row[5], "5.0000e-02");  // weight per source particle
  EXPECT_EQ(row[6], "2.5550e+04");  // energy per source particle, eV
}

TEST(InteractionReport, SimpleGeometryPhotonBlockGolden) {
  STATSREPORTCONTEXT ctx;
  ctx.photonSource = true;
  ctx.energyFactor = 1e-3;
  ctx.energyUnit = "keV";
  ctx.restEnergy = 511000.0;
  INTERACTIONSTATS r = PhotonRun();
  CompleteInteractionTotals(r, false, ctx);
  const std::string path = MakeScratchFolder("report") + "out.txt";
  FILE* f = fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  testing::internal::CaptureStdout();
  PrintInteractionStats(f, r, nullptr, 0.1, -1, -1, true, ctx);
  const std::string console = testing::internal::GetCapturedStdout();
  fclose(f);
  const std::string file = ReadFile(path);
  EXPECT_EQ(file, "\n" + console) << "the file copy starts with a line break";
  EXPECT_EQ(console.rfind("Number of source particles absorbed or scattered = 3 (30 %)\nAbsorbed energy = 4000 keV (40 %)\n", 0),
            0u);
  ExpectGolden(file, "report_simple_photon.txt");
}

// Per-cell blocks: a union's later member gets no block; the per-cell file
// holds cell 1, the union and cell 4 in order.
TEST(InteractionReport, PerCellFileGoldenAndFailure) {
  STATSREPORTCONTEXT ctx;
  ctx.complexGeometry = true;
  ctx.nCells = 4;
  const int32_t ids[4] = {1, 2, 3, 4};
  const int32_t unionOf[4] = {-1, 0, 0, -1};
  const int32_t first[1] = {1};
  const int32_t unionIds[1] = {9};
  ctx.cellId = ids;
  ctx.cellUnion = unionOf;
  ctx.unionFirstCell = first;
  ctx.unionId = unionIds;
  INTERACTIONSTATS overall = PhotonRun();
  INTERACTIONSTATS cells[4] = {};
  cells[0].slot[47].n = 5; cells[0].slot[132].e = 5e6; cells[0].slot[48].n = 5; cells[0].slot[133].e = 5e6;
  cells[1].slot[49].n = 2; cells[1].slot[134].e = 1e5; cells[1].slot[2].e = 1e5; cells[1].slot[10].n = 1;
  for (INTERACTIONSTATS& c : cells) CompleteInteractionTotals(c, true, ctx);
  const std::string folder = MakeScratchFolder("cell_stats");
  ASSERT_EQ(WriteCellInteractionStats((folder + "run_cellInteractionStats.txt").c_str(), overall, cells, 0.1, ctx), 0);
  const std::string text = ReadFile(folder + "run_cellInteractionStats.txt");
  EXPECT_NE(text.find("(1) Interaction statistics for cell No. 1\n"), std::string::npos);
  EXPECT_NE(text.find("(2) Interaction statistics for union of cells No. 9\n"), std::string::npos);
  EXPECT_NE(text.find("(3) Interaction statistics for cell No. 4\n"), std::string::npos);
  EXPECT_EQ(text.find("cell No. 3"), std::string::npos);
  ExpectGolden(text, "report_cells.txt");

  const std::string bad = folder + "missing/x.txt";
  testing::internal::CaptureStdout();
  EXPECT_EQ(WriteCellInteractionStats(bad.c_str(), overall, cells, 0.1, ctx), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "File \"" + bad + "\" could not be opened for writing.\n");
}

}  // namespace

// The energy balance: absorbed and escaping energy (with the rest energy of
// escaping positrons) against the energy the source brought in (with 2 m c^2
// per source positron); sound only when finite and within 90 % to 110 %.
TEST(InteractionReport, EnergyBalance) {
  using namespace statslot;
  constexpr double kRest = 510998.95;
  constexpr double kRest2 = 2 * kRest;
  struct CASE {
    const char* what;
    double sourceE, sourceP;
    uint64_t sourceParticles;
    bool positrons;
    double absorbed, photonsOut, electronsOut, restOut;
    double percent;
    bool sound;
  };
  const double nan = std::nan("");
  const CASE cases[] = {
      {"photons: absorbed and escaping", 0, 1e7, 10, false, 6e6, 3.5e6, 5e5, 0, 100.0, true},
      // A 1 MeV positron annihilating at rest: the photons take 2 m c^2 out.
      {"positron annihilating, its photons escape", 1e6, 0, 1, true, 1e6, kRest2, 0, 0, 100.0, true},
      // Not followed (TRACK_E 0): its energy and its annihilation stay where it starts.
      {"positron not followed", 1e6, 0, 1, true, 1e6 + kRest2, 0, 0, 0, 100.0, true},
      {"positron escaping", 1e6, 0, 1, true, 4e5, 0, 6e5, kRest2, 100.0, true},
      // The source energy is the kinetic one: the rest energy of the
      // positrons counted twice (or not at all) is far off for slow ones.
      {"5 keV positrons, rest energy missing", 5e5, 0, 100, false, 5e5 + 100 * kRest2, 0, 0, 0, 20539.958, false},
      // Pair production inside: 2 m c^2 of the photon go into the deposit
      // and come out as annihilation photons, or leave with the positron.
      {"pair, positron annihilates", 0, 1e7, 1, false, 8e6, 2e6, 0, 0, 100.0, true},
      {"pair, positron escapes", 0, 1e7, 1, false, 5e6, 3e6, 1e7 - kRest2 - 8e6, kRest2, 100.0, true},
      // Interaction forcing: weights of a forced positron's copies.
      {"forced positrons", 1e6, 0, 1, true, 0.7 * (1e6 + kRest2), 0, 0.3 * 1e6, 0.3 * kRest2, 100.0, true},
      {"89 %", 0, 1e6, 1, false, 8.9e5, 0, 0, 0, 89.0, false},
      {"111 %", 0, 1e6, 1, false, 1.11e6, 0, 0, 0, 111.0, false},
      {"negative absorbed energy", 0, 1e6, 1, false, -8.5e38, 0, 0, 0, -8.5e34, false},
      {"absorbed energy not a number", 0, 1e6, 1, false, nan, 0, 0, 0, nan, false},
  };
  for (const CASE& c : cases) {
    INTERACTIONSTATS r{};
    STATSLOT* s = r.slot;
    s[eSourceElectrons].e = c.sourceE;
    s[eSourcePhotons].e = c.sourceP;
    s[c.sourceE > 0 ? nSourceElectrons : nSourcePhotons].n = c.sourceParticles;
    s[eAbsorbed].e = c.absorbed;
    s[ePhotonEscapes].e = c.photonsOut;
    s[eElectronEscapes].e = c.electronsOut;
    s[eEscapeRestEnergy].e = c.restOut;
    const double percent = EnergyBalancePercent(r, kRest, c.positrons);
    if (std::isnan(c.percent))
      EXPECT_TRUE(std::isnan(percent)) << c.what;
    else
      EXPECT_NEAR(percent, c.percent, 1e-7 * std::fabs(c.percent)) << c.what;
    EXPECT_EQ(EnergyBalanceSound(percent), c.sound) << c.what;
  }
}

// The absorbed energy of the run or of a cell against the source energy:
// sound unless below 0 by more than rounding (1e-9 of the source energy) or
// not a number. A positive share is the balance's to judge; a damaged K
// binding energy of lead gave -250 % with a balance of 100 %.
TEST(InteractionReport, NegativeAbsorbedEnergy) {
  constexpr double kSource = 2e8;  // eV: a thousand photons of 200 keV
  const struct {
    const char* what;
    double percent;
    bool sound;
  } cases[] = {
      {"89 %", 89.0, true},
      {"111 %", 111.0, true},
      {"nothing absorbed", 0.0, true},
      {"-1e-12 of the source energy: rounding", -1e-10, true},
      {"at the bound", -1e-7, true},
      {"-2e-9 of the source energy", -2e-7, false},
      {"negative: lead's K binding energy times 10", -250.4, false},
      {"not a number", std::nan(""), false},
  };
  for (const auto& c : cases) EXPECT_EQ(AbsorbedEnergySound(c.percent / 100.0 * kSource, kSource), c.sound) << c.what;
  // A cell's absorbed energy is measured against the source energy of the
  // run, positrons with their 2 m c^2.
  INTERACTIONSTATS r{};
  r.slot[statslot::eSourceElectrons].e = 1e6;
  r.slot[statslot::nSourceElectrons].n = 1;
  EXPECT_DOUBLE_EQ(SourceEnergy(r, 510998.95, true), 1e6 + 2 * 510998.95);
  EXPECT_DOUBLE_EQ(SourceEnergy(r, 510998.95, false), 1e6);
}
