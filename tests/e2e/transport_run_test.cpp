// Complete runs of the built Trenqual checked against physics and against
// each other: the uncollided fraction of 662 keV photons behind 1 cm of lead
// against exp(-n sigma x) from the program's own photon cross sections, runs
// with 1 and 8 workers that agree within statistics, the backscatter
// coefficient of 1 MeV electrons on thick aluminium with the default physics,
// 1 MeV electrons on a thin aluminium layer compared with golden files, and
// the lead slab as cells of the complex geometry against the layer, plane
// tallies split by origin that add up to the tally of every origin, planes
// through a beam line that no net flow crosses, and
// cell-entry tallies that score every exit from a cell as an entry into its
// neighbour where the boundary is crossed on a voxel face, the energy
// balance of photons in water at several photon cutoffs, and water at the
// lowest electron cutoff, raised where its electrons can lose no energy; a
// detector 1 km from its source runs every history.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/constants.h"
#include "core/task.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/tally_comparison.h"
#include "tests/support/test_paths.h"
#include "tests/transport/photon_fixture.h"
#include "transport/photon_step.h"

namespace {

namespace fs = std::filesystem;

constexpr double kSourceEnergyEv = 662e3;
constexpr double kLeadThicknessCm = 1.0;
constexpr double kHistories = 20000.0;  // N of lead_uncollided.txt and lead_coherent.txt

// The layer's atomic concentration as the set-up reports it, 1/cm^3.
double ReportedConcentration(const std::string& outputText) {
  const std::string label = "Atomic concentration =";
  const size_t at = outputText.find(label);
  return at == std::string::npos ? 0.0 : std::atof(outputText.c_str() + at + label.size());
}

// A run of the input (without ".txt") with one stream per worker.
PROGRAMRUN RunLead(const std::string& input, const std::string& scratch, const std::string& tasks) {
  const std::string program = InstallProgramWithAuxData(MakeScratchFolder(scratch));
  return RunProgram(program, input + ".txt",
                    {"in", input + ".txt", "dir", EndfFolder(), "tasks", tasks, "nStreams", tasks, "seed", "7"});
}

std::string LeadTally(const PROGRAMRUN& run, const std::string& input, const char* quantity) {
  return ResultFolder(run, input + ".txt") + "PTALLY1_" + quantity + ".txt";
}

// The photon transport's own total cross section of lead at 662 keV per atom
// (cm^2), with or without coherent scattering.
double LeadTotalCrossSection(bool coherent) {
  PHOTONPROBLEM p;
  if (!LoadPhotonElements(p, {82}, {1.0})) return 0.0;
  SetPhotonRun(p, kSourceEnergyEv, kLeadThicknessCm, 1.0, 1);
  core::hostConstants.coh = coherent ? 1 : 0;
  CTask& task = *p.task;
  task.kind = kPhoton;
  task.E = kSourceEnergyEv;
  task.cell = &p.cell;
  task.material = &p.material;
  PhotonCrossSections(task);
  return task.phot.sigma_tot;
}

// The share of source photons that collided in the layer, from the run's
// statistics report.
double CollidedShare(const std::string& outputText) {
  const std::string label = "Number of source particles absorbed or scattered =";
  const size_t at = outputText.find(label);
  return at == std::string::npos ? -1.0 : std::atof(outputText.c_str() + at + label.size()) / kHistories;
}

double BinomialSDev(double p) { return std::sqrt(p * (1.0 - p) / kHistories); }

// Without coherent scattering the first THETA bin of a pencil beam holds the
// uncollided photons, attenuated as the published total without coherent
// scattering.
TEST(TransportRun, UncollidedFractionBehindLeadIsExponential) {
  if (BuiltAuxDataFolder().empty()) GTEST_SKIP() << kAuxDataMissing;
  const PROGRAMRUN run = RunLead("lead_uncollided", "e2e-uncollided", "8");
  ASSERT_EQ(run.exitCode, 0) << run.console;
  const double n = ReportedConcentration(ReadText(run.folder + "lead_uncollided_out.txt"));
  EXPECT_NEAR(n, 11.35 / 207.2 * 6.02214076e23, 1e-3 * n);  // density / molar mass
  const double sigma = LeadTotalCrossSection(false);
  // Published total attenuation of lead at 662 keV without coherent
  // scattering, mu/rho about 0.106 cm^2/g.
  EXPECT_NEAR(n * sigma / 11.35, 0.106, 0.003);

  const std::vector<TALLYBIN> theta = ReadTallyBins(LeadTally(run, "lead_uncollided", "THETA"));
  ASSERT_EQ(theta.size(), 1u);
  const double measured = theta[0].count / kHistories;
  const double expected = std::exp(-n * sigma * kLeadThicknessCm);
  EXPECT_NEAR(measured, expected, 3.0 * BinomialSDev(expected)) << "sigma " << sigma << " cm^2, n " << n;
  // Every uncollided photon keeps the source energy (the file holds keV).
  EXPECT_NEAR(theta[0].flux, theta[0].count * kSourceEnergyEv / 1e3, 1e-6 * theta[0].flux);
}

// With coherent scattering the transport's collided share follows the total
// cross section, coherent included, and so does the narrow beam behind the
// layer: every coherent event deflects its photon out of the first THETA bin.
TEST(TransportRun, CollidedShareInLeadFollowsTheTotalCrossSection) {
  if (BuiltAuxDataFolder().empty()) GTEST_SKIP() << kAuxDataMissing;
  const PROGRAMRUN run = RunLead("lead_coherent", "e2e-coherent", "8");
  ASSERT_EQ(run.exitCode, 0) << run.console;
  const std::string output = ReadText(run.folder + "lead_coherent_out.txt");
  const double n = ReportedConcentration(output);
  const double sigma = LeadTotalCrossSection(true);
  EXPECT_NEAR(n * sigma / 11.35, 0.110, 0.003);  // published mu/rho, coherent included
  const double uncollided = std::exp(-n * sigma * kLeadThicknessCm);
  EXPECT_NEAR(1.0 - CollidedShare(output), uncollided, 3.0 * BinomialSDev(uncollided));
  const std::vector<TALLYBIN> theta = ReadTallyBins(LeadTally(run, "lead_coherent", "THETA"));
  ASSERT_EQ(theta.size(), 1u);
  EXPECT_NEAR(theta[0].count / kHistories, uncollided, 3.0 * BinomialSDev(uncollided));
}

TEST(TransportRun, OneAndEightWorkersAgreeWithinStatistics) {
  if (BuiltAuxDataFolder().empty()) GTEST_SKIP() << kAuxDataMissing;
  const PROGRAMRUN one = RunLead("lead_coherent", "e2e-coherent-1", "1");
  const PROGRAMRUN eight = RunLead("lead_coherent", "e2e-coherent-8", "8");
  ASSERT_EQ(one.exitCode, 0) << one.console;
  ASSERT_EQ(eight.exitCode, 0) << eight.console;
  const std::vector<TALLYBIN> a = ReadTallyBins(LeadTally(one, "lead_coherent", "E"));
  const std::vector<TALLYBIN> b = ReadTallyBins(LeadTally(eight, "lead_coherent", "E"));
  ASSERT_EQ(a.size(), b.size());
  ASSERT_FALSE(a.empty());
  double sumA = 0.0, sumB = 0.0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double sdev = std::hypot(a[i].flux * a[i].relSDev, b[i].flux * b[i].relSDev);
    EXPECT_LE(std::fabs(a[i].flux - b[i].flux), 4.0 * sdev) << "bin " << i;
    sumA += a[i].flux;
    sumB += b[i].flux;
  }
  EXPECT_GT(sumA, 0.0);
  // One stream against eight: different histories, not copies.
  EXPECT_NE(sumA, sumB);
}

// The same slab as three cells of the complex geometry, run with another
// seed: every bin of the tally behind it agrees with the simple layer's within
// 4 standard deviations.
TEST(TransportRun, SlabOfCellsAgreesWithTheLayerWithinStatistics) {
  if (BuiltAuxDataFolder().empty()) GTEST_SKIP() << kAuxDataMissing;
  const PROGRAMRUN layer = RunLead("lead_coherent", "e2e-cells-layer", "2");
  const std::string program = InstallProgramWithAuxData(MakeScratchFolder("e2e-cells"));
  const PROGRAMRUN cells =
      RunProgram(program, "lead_cells.txt",
                 {"in", "lead_cells.txt", "dir", EndfFolder(), "tasks", "2", "nStreams", "2", "seed", "8"});
  ASSERT_EQ(layer.exitCode, 0) << layer.console;
  ASSERT_EQ(cells.exitCode, 0) << cells.console;
  const std::vector<TALLYBIN> a = ReadTallyBins(LeadTally(layer, "lead_coherent", "E"));
  const std::vector<TALLYBIN> b = ReadTallyBins(LeadTally(cells, "lead_cells", "E"));
  ASSERT_EQ(a.size(), b.size());
  ASSERT_FALSE(a.empty());
  double countA = 0.0, countB = 0.0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double sdev = std::hypot(a[i].flux * a[i].relSDev, b[i].flux * b[i].relSDev);
    EXPECT_LE(std::fabs(a[i].flux - b[i].flux), 4.0 * sdev + 1e-12) << "bin " << i;
    countA += a[i].count;
    countB += b[i].count;
  }
  EXPECT_GT(countA, 1000.0);
  EXPECT_LE(std::fabs(countA - countB), 4.0 * std::sqrt(countA + countB));
}

// Measured backscatter coefficients of 1 MeV electrons on aluminium lie near
// 0.1; the partial-wave elastic cross sections of the default physics must
// give 0.07 to 0.12 (the run is seeded: its result is fixed).
TEST(TransportRun, BackscatterCoefficientOfAluminiumAtOneMeVWithTheDefaultPhysics) {
  const std::string program = InstallProgramWithAuxData(MakeScratchFolder("e2e-backscatter"));
  if (program.empty()) GTEST_SKIP() << kAuxDataMissing;
  const PROGRAMRUN run =
      RunProgram(program, "aluminium_backscatter.txt",
                 {"in", "aluminium_backscatter.txt", "dir", EndfFolder(), "tasks", "2", "nStreams", "2", "seed", "5"});
  ASSERT_EQ(run.exitCode, 0) << run.console;
  const std::vector<TALLYBIN> back =
      ReadTallyBins(run.folder + "Files_aluminium_backscatter_out.txt/ETALLY1_THETA.txt");
  ASSERT_EQ(back.size(), 1u);
  const double eta = back[0].count / 10000.0;  // N of the input
  RecordProperty("backscatter_coefficient", std::to_string(eta));
  EXPECT_GE(eta, 0.07);
  EXPECT_LE(eta, 0.12);
}

// A knock-on electron that takes over the primary's record starts where the
// primary was: a tally scoring knock-ons only must not count the primary's
// earlier crossings as the knock-on's. Every crossing belongs to exactly one
// of the knock-on tally and the tally of all other origins, so on each of the
// ten planes their net counts add up to the unrestricted tally's, bin by bin.
TEST(TransportRun, PlaneTalliesSplitByOriginAddUpToTheUnrestrictedTally) {
  const std::string program = InstallProgramWithAuxData(MakeScratchFolder("e2e-knock-on-origins"));
  if (program.empty()) GTEST_SKIP() << kAuxDataMissing;
  const std::string input = "aluminium_knock_on_origins.txt";
  const PROGRAMRUN run =
      RunProgram(program, input, {"in", input, "dir", EndfFolder(), "tasks", "2", "nStreams", "2", "seed", "5"});
  ASSERT_EQ(run.exitCode, 0) << run.console;
  const std::string folder = ResultFolder(run, input);
  double crossingsAll = 0.0;
  for (int plane = 1; plane <= 10; ++plane) {
    char depth[16];
    std::snprintf(depth, sizeof depth, "%g", 0.01 * (plane - 1));
    auto bins = [&](int tally) {
      return ReadTallyBins(folder + "ETALLY" + std::to_string(tally) + "_" + std::to_string(plane) + "(" + depth +
                           ")_E.txt");
    };
    const std::vector<TALLYBIN> knockOn = bins(1), others = bins(2), all = bins(3);
    ASSERT_EQ(all.size(), 20u) << "plane " << plane;
    ASSERT_EQ(knockOn.size(), all.size());
    ASSERT_EQ(others.size(), all.size());
    for (size_t b = 0; b < all.size(); ++b) {
      EXPECT_EQ(knockOn[b].count + others[b].count, all[b].count) << "plane " << plane << " bin " << b;
    }
    crossingsAll += TotalCount(all);
  }
  EXPECT_GT(crossingsAll, 1000.0);  // most of the 300 electrons cross most planes
}

// A pencil beam of photons along three planes that hold its line, in the
// layer and in cells: a photon that leaves such a plane at a collision on it
// has not crossed it, whichever way it goes, so no net flow crosses any of
// them and the reversed normal reverses every bin. (Leaving against the
// normal counted as a crossing: about -0.2 N whichever way the normal
// pointed.)
TEST(TransportRun, PlanesThroughTheBeamLineCountNoNetFlow) {
  for (const std::string input : {"lead_beam_planes.txt", "lead_beam_planes_cells.txt"}) {
    const std::string program = InstallProgramWithAuxData(MakeScratchFolder("e2e-beam-planes"));
    if (program.empty()) GTEST_SKIP() << kAuxDataMissing;
    const PROGRAMRUN run =
        RunProgram(program, input, {"in", input, "dir", EndfFolder(), "tasks", "2", "nStreams", "2", "seed", "5"});
    ASSERT_EQ(run.exitCode, 0) << run.console;
    ExpectNoNetFlowThroughTheBeamLine(ResultFolder(run, input), input);
  }
}

// Pencil beams along voxel planes: the uncollided photons leave a sphere at
// its pole (a voxel corner) and a cylinder at its side (a voxel edge), into
// voxels that the boundary only touches there. The crossing, found on the
// face, is located in the voxel beyond; each of these inputs has two pairs of
// tallies that count the same crossings of one surface from its two sides,
// and they must agree exactly, with no crossing left unassigned. The inputs
// switch off the models that need the auxiliary data files.
TEST(TransportRun, CellEntriesEqualExitsWhereBoundariesAreCrossedOnVoxelFaces) {
  for (const std::string input : {"sphere_pole_crossings", "cylinder_face_crossings"}) {
    const std::string program = InstallProgram(MakeScratchFolder("e2e-" + input));
    const PROGRAMRUN run =
        RunProgram(program, input + ".txt", {"in", input + ".txt", "dir", EndfFolder(), "tasks", "1", "seed", "3"});
    ASSERT_EQ(run.exitCode, 0) << run.console;
    EXPECT_EQ(run.console.find("could not be assigned"), std::string::npos) << input;
    const std::string folder = ResultFolder(run, input + ".txt");
    for (int entries = 1; entries <= 3; entries += 2) {
      auto count = [&](int tally) {
        return TotalCount(ReadTallyBins(folder + "CELL_ENTRY" + std::to_string(tally) + "_E.txt"));
      };
      const double in = count(entries), out = count(entries + 1);
      EXPECT_GT(in, 1000.0) << input << " CELL_ENTRY" << entries;  // most of the 2000 photons cross
      EXPECT_EQ(in, out) << input << " CELL_ENTRY" << entries << " against CELL_ENTRY" << entries + 1;
    }
  }
}

// A beam that starts outside every cell and enters one on a voxel face: the
// entry is located in the voxel beyond, which does not list the surface there;
// the source particles' entries must still be counted across that surface.
TEST(TransportRun, ABeamEnteringOnAVoxelFaceIsCountedAcrossItsSurface) {
  const std::string program = InstallProgram(MakeScratchFolder("e2e-beam-pole-entry"));
  const PROGRAMRUN run = RunProgram(program, "beam_pole_entry.txt",
                                    {"in", "beam_pole_entry.txt", "dir", EndfFolder(), "tasks", "1", "seed", "3"});
  ASSERT_EQ(run.exitCode, 0) << run.console;
  const double entries = TotalCount(ReadTallyBins(ResultFolder(run, "beam_pole_entry.txt") + "CELL_ENTRY1_E.txt"));
  EXPECT_GE(entries, 2000.0);  // every source photon, and those that come back into the shell
}

// A NaI crystal 1 km from its source in a world of air: every history ends
// (with the default seed the worker held the photon of history 90,404 on the
// world's face for ever), and the crystal counts photons.
TEST(TransportRun, ADetectorOneKilometreAwayRunsEveryHistory) {
  const std::string program = InstallProgram(MakeScratchFolder("e2e-kilometre-detector"));
  const PROGRAMRUN run = RunProgram(program, "kilometre_detector.txt",
                                    {"in", "kilometre_detector.txt", "dir", EndfFolder(), "tasks", "1"});
  ASSERT_EQ(run.exitCode, 0) << run.console;
  EXPECT_NE(run.console.find("number of source particles = 100000,"), std::string::npos) << run.console;
  EXPECT_GT(TotalCount(ReadTallyBins(ResultFolder(run, "kilometre_detector.txt") + "PulseHeight_C1.txt")), 0.0);
}

// 662 keV photons into 20 cm of water at photon cutoffs from 10 to 200 keV:
// a photon that falls below the cutoff ends where it is and leaves its energy
// there, so that at every cutoff the absorbed energy and the energy that
// leaves the layer make up the source energy (within the rounding of the
// printed figures, far below the 0.8 % that the photons below a 50 keV cutoff
// carry) and the pulse heights hold the whole absorbed energy.
TEST(TransportRun, AbsorbedAndEscapingEnergyMakeUpTheSourceAtEveryPhotonCutoff) {
  const std::string input = "water_photon_cutoff.txt";
  // CUT_P (keV) and TRACK_P: a scattered photon that is not followed leaves
  // its energy where it was scattered.
  const struct {
    const char* cutoffKeV;
    const char* trackPhotons;
  } cases[] = {{"10", "1"}, {"50", "1"}, {"100", "1"}, {"200", "1"}, {"10", "0"}, {"100", "0"}};
  for (const auto& c : cases) {
    const std::string program = InstallProgramWithAuxData(MakeScratchFolder("e2e-water-cutoff"));
    if (program.empty()) GTEST_SKIP() << kAuxDataMissing;
    const PROGRAMRUN run = RunProgram(
        program, input,
        {"in", input, "dir", EndfFolder(), "tasks", "2", "seed", "5", "@0", c.cutoffKeV, "@1", c.trackPhotons});
    ASSERT_EQ(run.exitCode, 0) << run.console;
    ExpectEnergyBalance(run, input, 0.01, std::string("CUT_P ") + c.cutoffKeV + " keV, TRACK_P " + c.trackPhotons);
  }
}

// The water of water_lowest_cutoff.txt at a 10 eV cutoff: the set-up names
// the cutoff raised to 13.62 eV, where ionization and excitation open, and
// the 2000 histories end in a fraction of a second with the energy balance
// closed. (Followed below 13.62 eV, an electron scatters elastically for
// millions of interactions before it loses energy: the run took minutes for
// a tenth of its histories. One still going after a minute is killed.)
TEST(TransportRun, WaterAtTheLowestCutoffEndsWithItsRaisedCutoffNamed) {
  const std::string input = "water_lowest_cutoff.txt";
  const std::string program = InstallProgramWithAuxData(MakeScratchFolder("e2e-water-lowest-cutoff"));
  if (program.empty()) GTEST_SKIP() << kAuxDataMissing;
  const PROGRAMRUN run = RunProgram(
      "timeout", input, {"-s", "KILL", "60", program, "in", input, "dir", EndfFolder(), "tasks", "2", "seed", "5"});
  ASSERT_EQ(run.exitCode, 0) << WithoutProgressLines(run.console);
  const std::string note =
      "Note: electrons and positrons of 13.62 eV or less lose practically no energy in material 0 (H O): fewer than "
      "one interaction in 10000 loses any. They are deposited where they are, as below CUT_E: the cutoff in that "
      "material is at least 13.62 eV.\n";
  EXPECT_NE(run.console.find(note), std::string::npos) << run.console;
  EXPECT_NE(ReadText(run.folder + "water_lowest_cutoff_out.txt").find(note), std::string::npos);
  ExpectEnergyBalance(run, input, 0.01, "water at a 10 eV cutoff");
}

TEST(TransportRun, ElectronsOnAluminiumMatchTheGoldenFiles) {
  const std::string program = InstallProgramWithAuxData(MakeScratchFolder("e2e-aluminium-electrons"));
  if (program.empty()) GTEST_SKIP() << kAuxDataMissing;
  const PROGRAMRUN run =
      RunProgram(program, "aluminium_electrons.txt",
                 {"in", "aluminium_electrons.txt", "dir", EndfFolder(), "tasks", "2", "nStreams", "2", "seed", "3"});
  ASSERT_EQ(run.exitCode, 0) << run.console;
  EXPECT_EQ(CompareWithGolden(MaskVolatileLines(WithoutProgressLines(run.console)), "aluminium_electrons_console.txt"),
            "");
  const std::string folder = run.folder + "Files_aluminium_electrons_out.txt/";
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    files[name] = ReadText(e.path().string());
  }
  const char* const expected[] = {"ETALLY1_E.txt", "ETALLY1_THETA.txt", "TALLY2_E_THETA.txt",
                                  "aluminium_electrons_out.txt", "aluminium_electrons_out_files.txt"};
  EXPECT_EQ(files.size(), std::size(expected) + 1);
  EXPECT_EQ(files.count(".trenqual_lock"), 1u);  // the run's lock, left empty
  for (const char* name : expected) {
    ASSERT_TRUE(files.count(name) != 0) << name;
    const bool output = std::string(name) == "aluminium_electrons_out.txt";
    EXPECT_EQ(CompareWithGolden(output ? MaskEndfFolder(files.at(name)) : files.at(name),
                                std::string("aluminium_electrons_files/") + name),
              "")
        << name;
  }
}

}  // namespace
