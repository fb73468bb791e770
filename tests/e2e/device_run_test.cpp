// Runs of the GPU build with real devices: Trenqual_CUDA on host-simulated
// devices (TQ_SIMULATED_DEVICES), which run their share of the histories in
// time slices beside the CPU workers or alone, for a photon and an electron
// problem: every history is run once, the tallies agree with Trenqual's
// within 4 sigma bin by bin, the same seed without balancing gives the
// same files, and the device's photons keep the energy balance at every
// photon cutoff.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/e2e/tally_comparison.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;

struct PROBLEM {
  const char* input;
  std::vector<std::string> extra;
};

const PROBLEM kPhotons{"lead_uncollided.txt", {"N", "4000"}};
const PROBLEM kElectrons{"aluminium_electrons.txt", {"N", "300"}};

// Trenqual_CUDA with nDevices simulated devices of 8 tasks each and `workers`
// CPU workers (0: the devices alone).
PROGRAMRUN RunOnDevices(const PROBLEM& p, const std::string& scratch, int workers, int nDevices,
                        const std::vector<std::string>& options) {
  const std::string folder = MakeScratchFolder(scratch);
  if (InstallProgramWithAuxData(folder).empty()) return PROGRAMRUN{-1, kAuxDataMissing, ""};
  fs::copy_file(TRENQUAL_CUDA_PATH, folder + "Trenqual_CUDA");
  const int streams = workers * 8 + nDevices * 8;
  std::vector<std::string> args = DeviceRunArgs(p.input, workers, streams, nDevices);
  args.insert(args.end(), {"time_CUDA", "5"});
  if (workers > 0) args.insert(args.end(), {"ratio_CUDA", "0.6"});
  args.insert(args.end(), p.extra.begin(), p.extra.end());
  args.insert(args.end(), options.begin(), options.end());
  setenv("TQ_SIMULATED_DEVICES", std::to_string(nDevices).c_str(), 1);
  PROGRAMRUN run = RunProgram(folder + "Trenqual_CUDA", p.input, args);
  unsetenv("TQ_SIMULATED_DEVICES");
  return run;
}

// The N of a problem's run.
std::string HistoriesOf(const PROBLEM& p) {
  for (size_t i = 0; i + 1 < p.extra.size(); ++i) {
    if (p.extra[i] == "N") return p.extra[i + 1];
  }
  return "";
}

// A run that ended with its summary, every one of its N histories run once
// (by the CPU workers and the devices together).
void ExpectCompleteRun(const PROGRAMRUN& run, const std::string& label, const std::string& N) {
  ASSERT_EQ(run.exitCode, 0) << label << run.console;
  EXPECT_NE(run.console.find("Elapsed time = "), std::string::npos) << label << run.console;
  EXPECT_NE(run.console.find("number of source particles = " + N + ","), std::string::npos) << label << run.console;
  EXPECT_EQ(run.console.find("Error"), std::string::npos) << label << run.console;
  EXPECT_EQ(run.console.find("Fatal error"), std::string::npos) << label << run.console;
}

PROGRAMRUN RunOnCpu(const PROBLEM& p, const std::string& scratch) {
  const std::string folder = MakeScratchFolder(scratch);
  const std::string program = InstallProgramWithAuxData(folder);
  if (program.empty()) return PROGRAMRUN{-1, kAuxDataMissing, ""};
  std::vector<std::string> args = {"in", p.input, "dir", EndfFolder(), "tasks", "2", "seed", "5", "nStreams", "16"};
  args.insert(args.end(), p.extra.begin(), p.extra.end());
  return RunProgram(program, p.input, args);
}

}  // namespace

// The devices alone (no CPU worker) and beside two CPU workers, in both
// banking modes of the ring and the pool, with and without balancing: every
// run ends normally with its summary.
TEST(DeviceRun, DevicesAloneAndBesideCpuWorkersRunPhotonsAndElectrons) {
  struct CASE {
    int workers;
    int nDevices;
    std::vector<std::string> options;
  };
  const CASE cases[] = {{0, 1, {"heap_CUDA", "2"}},
                        {0, 2, {"heap_CUDA", "1"}},
                        {2, 1, {"heap_CUDA", "2", "balance_CUDA", "0"}},
                        {2, 2, {"heap_CUDA", "2"}},
                        {2, 2, {"heap_CUDA", "1"}}};
  for (const PROBLEM* p : {&kPhotons, &kElectrons}) {
    for (const CASE& c : cases) {
      const std::string label = std::string(p->input) + " with " + std::to_string(c.workers) + " workers and " +
                                std::to_string(c.nDevices) + " devices, heap " + c.options[1] + "\n";
      const PROGRAMRUN run = RunOnDevices(*p, "e2e-device-run", c.workers, c.nDevices, c.options);
      if (run.exitCode == -1) GTEST_SKIP() << kAuxDataMissing;
      ExpectCompleteRun(run, label, HistoriesOf(*p));
      EXPECT_NE(run.console.find(std::to_string(c.nDevices) +
                                 (c.nDevices == 1 ? " CUDA device found.\n" : " CUDA devices found.\n")),
                std::string::npos)
          << label << run.console;
    }
  }
}

// 662 keV photons into 20 cm of water with every history on a simulated
// device: a photon that falls below the photon cutoff leaves its energy where
// it ends in the device's stages as in the CPU workers' steps, so that at
// every cutoff the absorbed energy and the energy that leaves the layer make
// up the source energy and the pulse heights hold the absorbed energy.
TEST(DeviceRun, AbsorbedAndEscapingEnergyMakeUpTheSourceAtEveryPhotonCutoff) {
  const struct {
    const char* cutoffKeV;
    const char* trackPhotons;
  } cases[] = {{"10", "1"}, {"50", "1"}, {"100", "1"}, {"200", "1"}, {"100", "0"}};
  for (const auto& c : cases) {
    const PROBLEM p{"water_photon_cutoff.txt", {"N", "1000", "@0", c.cutoffKeV, "@1", c.trackPhotons}};
    const std::string label =
        std::string("CUT_P ") + c.cutoffKeV + " keV, TRACK_P " + c.trackPhotons + " on the device";
    const PROGRAMRUN run = RunOnDevices(p, "e2e-device-water-cutoff", 0, 1, {});
    if (run.exitCode == -1) GTEST_SKIP() << kAuxDataMissing;
    ExpectCompleteRun(run, label, "1000");
    ExpectEnergyBalance(run, p.input, 0.01, label);
  }
}

namespace {

// A layer problem for the energy balance: 3 mm of aluminium under positrons
// or 5 cm of lead under 5 MeV photons (energies in keV), with the lines of
// `options` and the source energy last.
std::string AluminiumPositrons(const std::string& options, const char* energyKeV) {
  return "MAT \"aluminium\" 13 1\nCONC -2.699\nTHICK 0.3\nSurface 0 0 0 0 0 1\nBEAM 0 0 -1 0 0 1\nPART E+\n"
         "E_UNIT keV\nE 0 2100 70\nTALLY1 0 0 0 0 0 1 E\n" +
         options + energyKeV + "\n";
}

std::string LeadPhotons(const std::string& options) {
  return "MAT \"lead\" 82 1\nCONC -11.35\nTHICK 5\nSurface 0 0 0 0 0 1\nBEAM 0 0 -1 0 0 1\nPART P\nE_UNIT keV\n"
         "CUT_E 100\nCUT_P 10\nE 0 5000 50\nPTALLY1 0 0 5 0 0 1 E\n" +
         options + "5000\n";
}

}  // namespace

// The run's energy balance (absorbed and escaping energy against the energy
// the source brought in) closes in every mode a user may choose, on the CPU
// and on a simulated device: positrons with interaction forcing (the rest
// energy of a forced positron's copies counts with their weights, as their
// kinetic energy does), electrons and positrons not followed (TRACK_E 0 or
// TRACK_P_E 0: a positron's 2 m c^2 stays where it ends) and slow positrons,
// whose rest energy is 200 times their kinetic energy. Each run ends with
// exit code 0 and says nothing of the balance (it made 193 to 20540 % of the
// kinetic source energy and ended them with exit code 1). Forced K-shell
// ionization makes a history take half a second on the CPU and ten times that
// on the simulated device: the CPU alone runs it.
TEST(DeviceRun, TheEnergyBalanceClosesInEveryModeOnTheCpuAndTheDevice) {
  const std::string forcing = "CUT_E 10\nCUT_P 10\nFORCE_BREMS 1\nFORCE_WT 0.1\n";
  const struct {
    const char* what;
    std::string input;
    const char* N;
    bool device;
  } cases[] = {
      {"1 MeV positrons, FORCE_BREMS", AluminiumPositrons(forcing, "1000"), "50", true},
      {"1 MeV positrons, FORCE_BREMS and FORCE_ION_K", AluminiumPositrons(forcing + "FORCE_ION_K 1\n", "1000"), "10",
       false},
      {"1 MeV positrons, TRACK_E 0", AluminiumPositrons("CUT_E 10\nCUT_P 10\nTRACK_E 0\n", "1000"), "500", true},
      {"5 keV positrons, TRACK_E 0", AluminiumPositrons("CUT_E 1\nCUT_P 1\nTRACK_E 0\n", "5"), "500", true},
      {"5 MeV photons on lead, TRACK_E 0", LeadPhotons("TRACK_E 0\n"), "300", true},
      {"5 MeV photons on lead, TRACK_P_E 0", LeadPhotons("TRACK_P_E 0\n"), "300", true},
  };
  for (const auto& c : cases) {
    const std::string folder = MakeScratchFolder("e2e-energy-balance");
    const std::string program = InstallProgramWithAuxData(folder);
    if (program.empty()) GTEST_SKIP() << kAuxDataMissing;
    fs::copy_file(TRENQUAL_CUDA_PATH, folder + "Trenqual_CUDA");
    ASSERT_TRUE(WriteTextFile(folder + "balance.txt", c.input));
    const PROGRAMRUN cpu =
        RunProgramOn(program, folder + "balance.txt", "balance.txt",
                     {"in", "balance.txt", "dir", EndfFolder(), "tasks", "2", "seed", "5", "N", c.N});
    ExpectCompleteRun(cpu, std::string(c.what) + " on the CPU\n", c.N);
    if (!c.device) continue;
    std::vector<std::string> args = DeviceRunArgs("balance.txt", 0, 8, 1);
    args.insert(args.end(), {"time_CUDA", "5", "N", c.N});
    setenv("TQ_SIMULATED_DEVICES", "1", 1);
    const PROGRAMRUN device = RunProgramOn(folder + "Trenqual_CUDA", folder + "balance.txt", "balance.txt", args);
    unsetenv("TQ_SIMULATED_DEVICES");
    ExpectCompleteRun(device, std::string(c.what) + " on a device\n", c.N);
  }
}

// With interaction forcing the absorbed energy is right on average only: a
// forced copy leaves with energy that was never deposited. A thin layer's
// absorbed energy may then be negative, and such a run ends as any other:
// 20 electrons of 1 MeV on 0.001 cm of aluminium absorb -6 % of their energy
// with this seed (another version of the program may need another seed to
// show it).
TEST(DeviceRun, AForcedRunMayAbsorbANegativeEnergy) {
  const std::string folder = MakeScratchFolder("e2e-forced-negative");
  const std::string program = InstallProgramWithAuxData(folder);
  if (program.empty()) GTEST_SKIP() << kAuxDataMissing;
  ASSERT_TRUE(WriteTextFile(folder + "forced.txt",
                            "MAT \"aluminium\" 13 1\nCONC -2.699\nTHICK 0.001\nSurface 0 0 0 0 0 1\n"
                            "BEAM 0 0 -1 0 0 1\nPART E\nE_UNIT keV\nCUT_E 10\nCUT_P 10\nFORCE_BREMS 1\n"
                            "FORCE_ION_K 1\nFORCE_WT 0.1\n1000\n"));
  const PROGRAMRUN run = RunProgramOn(program, folder + "forced.txt", "forced.txt",
                                      {"in", "forced.txt", "dir", EndfFolder(), "seed", "2", "N", "20"});
  ExpectCompleteRun(run, "forced electrons on a thin layer\n", "20");
  ASSERT_LT(ReadEnergyBalance(run.console).absorbedPercent, 0.0) << run.console;
}

// Without balancing the share of every device and worker is fixed; the
// simulated devices' clock counts its reads, so every time slice ends after
// the same steps and the devices' tasks score and read banked particles in
// the same order: the same seed gives the same tally files, for photons and
// electrons, with the ring and with the per-task stacks.
TEST(DeviceRun, SameSeedGivesIdenticalTallyFiles) {
  const std::pair<const PROBLEM*, const char*> cases[] = {{&kPhotons, "2"}, {&kElectrons, "2"}, {&kElectrons, "1"}};
  for (const auto& [p, heap] : cases) {
    const std::vector<std::string> options = {"balance_CUDA", "0", "heap_CUDA", heap};
    const PROGRAMRUN a = RunOnDevices(*p, "e2e-device-seed-a", 2, 2, options);
    if (a.exitCode == -1) GTEST_SKIP() << kAuxDataMissing;
    const PROGRAMRUN b = RunOnDevices(*p, "e2e-device-seed-b", 2, 2, options);
    ExpectCompleteRun(a, p->input, HistoriesOf(*p));
    ExpectCompleteRun(b, p->input, HistoriesOf(*p));
    const std::map<std::string, std::string> first = TallyFiles(ResultFolder(a, p->input));
    const std::map<std::string, std::string> second = TallyFiles(ResultFolder(b, p->input));
    ASSERT_FALSE(first.empty()) << p->input;
    ASSERT_EQ(first.size(), second.size());
    for (const auto& [name, text] : first) EXPECT_EQ(text, second.at(name)) << p->input << " " << name;
  }
}

// Esc, then Q, typed during a run of two billion histories shared by two CPU
// workers and a simulated device: the device starts no further history, ends
// those in flight and empties its bank, and the run ends normally with its
// summary, in both banking modes.
TEST(DeviceRun, EscThenQEndsTheDevicesHistoriesToo) {
  for (const char* heap : {"2", "1"}) {
    const std::string folder = MakeScratchFolder("e2e-device-escape");
    if (InstallProgramWithAuxData(folder).empty()) GTEST_SKIP() << kAuxDataMissing;
    fs::copy_file(TRENQUAL_CUDA_PATH, folder + "Trenqual_CUDA");
    std::vector<std::string> args = DeviceRunArgs("lead_uncollided.txt", 2, 24, 1);
    args.insert(args.end(), {"N", "2000000000", "ratio_CUDA", "0.5", "time_CUDA", "5", "heap_CUDA", heap});
    setenv("TQ_SIMULATED_DEVICES", "1", 1);
    const PROGRAMRUN run = RunProgramOnTerminal(folder + "Trenqual_CUDA", "lead_uncollided.txt", args,
                                                {{" s: ", "\x1b"}, {"The escape key has been pressed.", "q"}}, 60);
    unsetenv("TQ_SIMULATED_DEVICES");
    ASSERT_EQ(run.exitCode, 0) << heap << run.console;
    EXPECT_NE(run.console.find("\nThe 'Esc' and 'Q' keys have been pressed. Terminating the simulation.\n"),
              std::string::npos)
        << run.console;
    EXPECT_NE(run.console.find("Elapsed time = "), std::string::npos) << run.console;
  }
}

// SIGTERM while a simulated device alone runs histories that take minutes
// (10 MeV electrons in lead, bremsstrahlung forced ten times): the device
// starts no further history and is stopped with its histories in flight 10 s
// later, or at once at a second request, in both banking modes; the run ends
// with exit code 0, its summary and whole result files, and says that the
// device's results hold those histories in part.
TEST(DeviceRun, SigtermStopsTheDevicesLongHistoriesInTime) {
  struct CASE {
    const char* heap;
    const char* kills;    // the wrapper's commands, two seconds after the first progress line
    const char* stopped;  // how the summary says when
  };
  const CASE cases[] = {
      {"2", "kill -s TERM $pid\n", "The devices were stopped 10 s after it with histories in flight"},
      {"1", "kill -s TERM $pid\nsleep 1.5\nkill -s INT $pid\n",
       "The devices were stopped at the second request with histories in flight"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.heap);
    const std::string folder = MakeScratchFolder("e2e-device-sigterm");
    if (InstallProgramWithAuxData(folder).empty()) GTEST_SKIP() << kAuxDataMissing;
    fs::copy_file(TRENQUAL_CUDA_PATH, folder + "Trenqual_CUDA");
    const std::string wrapper = folder + "terminated.sh";
    WriteTextFile(
        wrapper,
        "#!/bin/sh\n'" + folder +
            "Trenqual_CUDA' \"$@\" > run.txt 2>&1 &\npid=$!\nn=0\n"
            "while ! grep -q ' s: ' run.txt && [ $n -lt 1200 ]; do sleep 0.1; n=$((n+1)); done\n"
            "sleep 2\nstart=$(date +%s)\n" +
            c.kills +
            "n=0\nwhile kill -0 $pid 2>/dev/null && [ $n -lt 600 ]; do sleep 0.1; n=$((n+1)); done\n"
            "if kill -0 $pid 2>/dev/null; then kill -s KILL $pid; fi\nwait $pid\nrc=$?\n"
            "echo \"ended $(( $(date +%s) - start )) s after the signal\" >> run.txt\ncat run.txt\nexit $rc\n");
    fs::permissions(wrapper, fs::perms::owner_all);
    const std::string input = folder + "forced.txt";
    WriteTextFile(input,
                  "MAT \"lead\" 82 1\nCONC -11.35\nTHICK 5\nSurface 0 0 0 0 0 1\nBEAM 0 0 -1 0 0 1\nPART E\n"
                  "CUT_E 0.01\nCUT_P 0.01\nFORCE_BREMS 10\nFORCE_WT 0.01\nE 0 10 100\nETALLY1 0 0 5 0 0 1 E\n10\n");
    std::vector<std::string> args = DeviceRunArgs("forced.txt", 0, 8, 1);
    args.insert(args.end(), {"N", "16", "time_CUDA", "5", "heap_CUDA", c.heap});
    setenv("TQ_SIMULATED_DEVICES", "1", 1);
    const PROGRAMRUN run = RunProgramOn(wrapper, input, "forced.txt", args);
    unsetenv("TQ_SIMULATED_DEVICES");
    const std::string console = WithoutProgressLines(run.console);
    ASSERT_EQ(run.exitCode, 0) << console;
    EXPECT_NE(console.find("Elapsed time = "), std::string::npos) << console;
    EXPECT_NE(console.find(c.stopped), std::string::npos) << console;
    const size_t ended = console.find("ended ");
    ASSERT_NE(ended, std::string::npos) << console;
    EXPECT_LE(std::atoi(console.c_str() + ended + 6), 30) << console;
    const std::string results = run.folder + "Files_forced_out.txt/";
    EXPECT_NE(ReadText(results + "forced_out_files.txt").find("ETALLY1_E.txt\t"), std::string::npos);
    EXPECT_FALSE(fs::exists(results + "ETALLY1_E.txt.partial"));
    EXPECT_EQ(ReadText(results + "ETALLY1_E.txt").find("nan"), std::string::npos);
  }
}

// The devices' results joined with the CPU workers': a run on simulated
// devices alone and one shared with two CPU workers, with balancing, agree
// with Trenqual's run of the same problem within 4 sigma in every bin, for
// photons and for electrons.
TEST(DeviceRun, AgreesWithTrenqualWithinFourSigmaForPhotonsAndElectrons) {
  struct CASE {
    PROBLEM problem;
    std::vector<std::string> files;
  };
  const CASE cases[] = {{{"lead_uncollided.txt", {"N", "20000"}}, {"PTALLY1_THETA.txt", "PTALLY1_E.txt"}},
                        {{"aluminium_electrons.txt", {"N", "600"}}, {"ETALLY1_E.txt", "ETALLY1_THETA.txt"}}};
  for (const CASE& c : cases) {
    const PROGRAMRUN cpu = RunOnCpu(c.problem, "e2e-device-cpu");
    if (cpu.exitCode == -1) GTEST_SKIP() << kAuxDataMissing;
    ASSERT_EQ(cpu.exitCode, 0) << cpu.console;
    const PROGRAMRUN alone = RunOnDevices(c.problem, "e2e-device-alone", 0, 1, {});
    const PROGRAMRUN shared = RunOnDevices(c.problem, "e2e-device-shared", 2, 2, {});
    ExpectCompleteRun(alone, std::string(c.problem.input) + " on one device\n", HistoriesOf(c.problem));
    ExpectCompleteRun(shared, std::string(c.problem.input) + " on two workers and two devices\n",
                      HistoriesOf(c.problem));
    for (const std::string& f : c.files) {
      ExpectAgreement(ResultFolder(cpu, c.problem.input) + f, ResultFolder(alone, c.problem.input) + f, "alone ");
      ExpectAgreement(ResultFolder(cpu, c.problem.input) + f, ResultFolder(shared, c.problem.input) + f, "shared ");
    }
  }
}

// "Number of source particles absorbed or scattered = n (...)" of a run; -1
// without the line.
double SourceParticlesInteracted(const PROGRAMRUN& run) {
  const std::string label = "Number of source particles absorbed or scattered = ";
  const size_t at = run.console.find(label);
  return at == std::string::npos ? -1.0 : std::atof(run.console.c_str() + at + label.size());
}

// The source photons that interacted are N minus the uncollided ones behind
// the lead (lead_source_interactions.txt), on the CPU and on a device in
// every banking mode, alone and beside CPU workers. (The ring, heap 2,
// counted the first collision of the next secondary a task read after a
// source photon that crossed uncollided as the source's: 90 % in place of
// 71 %.)
TEST(DeviceRun, SourcePhotonsThatInteractedAreNMinusTheUncollidedInEveryBankingMode) {
  const PROBLEM p{"lead_source_interactions.txt", {"N", "4000"}};
  const struct {
    int workers;
    const char* heap;
  } cases[] = {{0, "0"}, {0, "1"}, {0, "2"}, {2, "1"}, {2, "2"}};
  auto expectInteracted = [&](const PROGRAMRUN& run, const std::string& label) {
    ExpectCompleteRun(run, label, "4000");
    const std::vector<TALLYBIN> theta = ReadTallyBins(ResultFolder(run, p.input) + "PTALLY1_THETA.txt");
    ASSERT_EQ(theta.size(), 1u) << label;
    EXPECT_GT(theta[0].count, 0.0) << label;
    EXPECT_EQ(SourceParticlesInteracted(run), 4000.0 - theta[0].count) << label << run.console;
  };
  const PROGRAMRUN cpu = RunOnCpu(p, "e2e-device-source-cpu");
  if (cpu.exitCode == -1) GTEST_SKIP() << kAuxDataMissing;
  expectInteracted(cpu, "the CPU\n");
  for (const auto& c : cases) {
    const std::string label = std::to_string(c.workers) + " workers and a device, heap " + std::string(c.heap) + "\n";
    expectInteracted(RunOnDevices(p, "e2e-device-source", c.workers, 1, {"heap_CUDA", c.heap}), label);
  }
}

// Planes through the beam line on a device, with the per-task stacks and
// the ring: the device's scoring leaves such a plane as the CPU's does.
TEST(DeviceRun, PlanesThroughTheBeamLineCountNoNetFlowOnADevice) {
  for (const char* heap : {"0", "2"}) {
    const PROBLEM p{"lead_beam_planes.txt", {"heap_CUDA", heap}};
    const PROGRAMRUN run = RunOnDevices(p, "e2e-device-beam-planes", 0, 1, {});
    if (run.exitCode == -1) GTEST_SKIP() << kAuxDataMissing;
    ExpectCompleteRun(run, std::string("heap ") + heap + "\n", "10000");
    ExpectNoNetFlowThroughTheBeamLine(ResultFolder(run, p.input), std::string("heap ") + heap);
  }
}

// A real device beside an emulated one and no CPU worker: nobody would run
// the emulated device's histories (the run ended short of N with exit code
// 0); the division stops the run instead.
TEST(DeviceRun, AnEmulatedDeviceWithoutCpuWorkersIsRefused) {
  const PROGRAMRUN run =
      RunOnDevices(kPhotons, "e2e-device-emulated-alone", 0, 2, {"em_CUDA", "2", "balance_CUDA", "0"});
  if (run.exitCode == -1) GTEST_SKIP() << kAuxDataMissing;
  EXPECT_EQ(run.exitCode, 2) << run.console;
  EXPECT_NE(run.console.find("Error: The number of CPU threads is zero, although some CUDA devices are emulated.\n"),
            std::string::npos)
      << run.console;
}

namespace {

// Every file of a folder (hidden ones too) with its contents.
std::map<std::string, std::string> FilesIn(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder))
    files[entry.path().filename().string()] = ReadText(entry.path().string());
  return files;
}

}  // namespace

// A division of the histories that the devices refuse (exit code 2) comes
// before the result folder is prepared: the earlier run's files and their
// manifest stay as they were.
TEST(DeviceRun, ARefusedDivisionLeavesTheEarlierResultsAsTheyWere) {
  const std::string folder = MakeScratchFolder("e2e-device-refused-division");
  if (InstallProgramWithAuxData(folder).empty()) GTEST_SKIP() << kAuxDataMissing;
  fs::copy_file(TRENQUAL_CUDA_PATH, folder + "Trenqual_CUDA");
  WriteTextFile(folder + kPhotons.input, ReadText(std::string(E2E_SOURCE_DIR) + "inputs/" + kPhotons.input));
  const auto run = [&](int workers, const std::vector<std::string>& options) {
    std::vector<std::string> args = DeviceRunArgs(kPhotons.input, workers, 24, 2);
    args.insert(args.end(), {"N", "400", "time_CUDA", "5"});
    args.insert(args.end(), options.begin(), options.end());
    std::string command = "cd '" + folder + "' && TQ_SIMULATED_DEVICES=2 ./Trenqual_CUDA";
    for (const std::string& arg : args) command += " '" + arg + "'";
    const int status = std::system((command + " > console.txt 2>&1 < /dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  ASSERT_EQ(run(1, {}), 0) << ReadText(folder + "console.txt");
  const std::string results = folder + "Files_lead_uncollided_out.txt/";
  const std::map<std::string, std::string> before = FilesIn(results);
  ASSERT_TRUE(before.count("PTALLY1_E.txt")) << ReadText(folder + "console.txt");
  ASSERT_NE(before.at("lead_uncollided_out_files.txt").find("PTALLY1_E.txt\t400\n"), std::string::npos);

  EXPECT_EQ(run(0, {"em_CUDA", "2", "balance_CUDA", "0"}), 2);
  const std::string console = ReadText(folder + "console.txt");
  EXPECT_NE(console.find("Error: The number of CPU threads is zero, although some CUDA devices are emulated.\n"),
            std::string::npos)
      << console;
  EXPECT_TRUE(FilesIn(results) == before) << console;
}

namespace {

// The rows of a device statistics file, split at blanks.
std::vector<std::vector<std::string>> StatsRows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::vector<std::string> fields;
    std::string field;
    for (char ch : text.substr(start, end - start) + " ") {
      if (ch != ' ') {
        field += ch;
      } else if (!field.empty()) {
        fields.push_back(field);
        field.clear();
      }
    }
    rows.push_back(fields);
  }
  return rows;
}

std::vector<std::string> DeviceMonitorArgs(const std::string& input, int workers, const char* N) {
  std::vector<std::string> args = DeviceRunArgs(input, workers, 24, 1);
  args.insert(args.end(), {"N", N, "time_CUDA", "5", "heap_CUDA", "2", "stats_CUDA", "2"});
  return args;
}

}  // namespace

// A simulated device alone, a photon tally with an error target and a
// hundred million histories to run: the target, met from the device's
// scores (there is no CPU worker), ends the run at a tick. The end of the
// run shows the device's three pages, and the rows of d1.txt, one per tick,
// have the 55 columns of its header.
TEST(DeviceRun, ErrorTargetMetFromTheDeviceScoresEndsTheRun) {
  const std::string input = "lead_uncollided_target.txt";
  const std::string folder = MakeScratchFolder("e2e-device-target");
  if (InstallProgramWithAuxData(folder).empty()) GTEST_SKIP() << kAuxDataMissing;
  fs::copy_file(TRENQUAL_CUDA_PATH, folder + "Trenqual_CUDA");
  std::vector<std::string> args = DeviceMonitorArgs(input, 0, "100000000");
  args[9] = "8";  // nStreams: the device's
  setenv("TQ_SIMULATED_DEVICES", "1", 1);
  const PROGRAMRUN run = RunProgramOnTerminal(folder + "Trenqual_CUDA", input, args, {}, 120);
  unsetenv("TQ_SIMULATED_DEVICES");
  ASSERT_EQ(run.exitCode, 0) << run.console;
  EXPECT_NE(run.console.find(" MinErr (PT1) = "), std::string::npos) << run.console;
  for (const char* page : {"dev. 1-1 - src ", "dev. 1-2 - nk ", "dev. 1-3 - nB "})
    EXPECT_NE(run.console.find(page), std::string::npos) << page << run.console;
  EXPECT_NE(run.console.find("Elapsed time = "), std::string::npos) << run.console;
  EXPECT_EQ(run.console.find("number of source particles = 100000000"), std::string::npos) << run.console;
  const std::vector<std::vector<std::string>> rows = StatsRows(ReadText(ResultFolder(run, input) + "d1.txt"));
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[0].front(), "t");
  EXPECT_EQ(rows[0].back(), "tCheck2");
  for (const std::vector<std::string>& row : rows) EXPECT_EQ(row.size(), 55u);
}

// The keys of the device monitor in a run of a simulated device beside two
// CPU workers, watched on a terminal: "+" shows the device's first page, "s"
// stops and "f" resumes the rows of its statistics file, and Esc then Q end
// the run.
TEST(DeviceRun, MonitorKeysOnATerminal) {
  const std::string input = "lead_uncollided.txt";
  const std::string folder = MakeScratchFolder("e2e-device-keys");
  if (InstallProgramWithAuxData(folder).empty()) GTEST_SKIP() << kAuxDataMissing;
  fs::copy_file(TRENQUAL_CUDA_PATH, folder + "Trenqual_CUDA");
  std::vector<std::string> args = DeviceMonitorArgs(input, 2, "2000000000");
  args.insert(args.end(), {"ratio_CUDA", "0.5"});
  setenv("TQ_SIMULATED_DEVICES", "1", 1);
  const PROGRAMRUN run = RunProgramOnTerminal(folder + "Trenqual_CUDA", input, args,
                                              {{", CPU - ", "+"},
                                               {"dev. 1-1 - src = ", "s"},
                                               {"statistics to a file has been stopped.", "f"},
                                               {"statistics to a file has been resumed.", "\x1b"},
                                               {"The escape key has been pressed.", "q"}},
                                              120);
  unsetenv("TQ_SIMULATED_DEVICES");
  ASSERT_EQ(run.exitCode, 0) << run.console;
  EXPECT_NE(run.console.find("\nThe 'Esc' and 'Q' keys have been pressed. Terminating the simulation.\n"),
            std::string::npos)
      << run.console;
  EXPECT_NE(run.console.find("Elapsed time = "), std::string::npos) << run.console;
  for (const std::vector<std::string>& row : StatsRows(ReadText(ResultFolder(run, input) + "d1.txt")))
    EXPECT_EQ(row.size(), 55u);
}
