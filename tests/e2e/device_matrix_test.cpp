// The device path as a real GPU meets it first: Trenqual_CUDA on one
// host-simulated device, problem by problem, in every banking mode, with
// fewer and with more tasks than histories, the device alone and beside two
// CPU workers. Every run ends. A run the program refuses says why (more tasks
// than histories with per-task stacks, pulse-height tallies with the ring);
// every other run holds all its histories, accounts for the source energy to
// 1e-9, agrees with Trenqual bin by bin within 4 sigma and repeats byte for
// byte with the same seed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/e2e/tally_comparison.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;

// The program's electron rest energy, keV (its CODATA constants): each
// annihilation photon carries this much energy that no source particle had.
constexpr double kRestEnergyKeV = 510.9989027;
constexpr int kFewHistories = 40;  // the runs with more tasks than histories
constexpr int kManyTasks = 64;

struct MATRIXPROBLEM {
  const char* name;
  const char* input;
  int histories;        // N of the runs with fewer tasks than histories
  double sourceEnergy;  // keV
  bool pulseHeight;     // pulse-height tallies on a cell and on the whole geometry added
};

// The cells input has a volume source, a union, a transformed macrobody,
// per-cell cutoffs and statistics, and cell-entry tallies.
const MATRIXPROBLEM kProblems[] = {
    {"LayerPhotonsWithElectrons", "device_layer_photons.txt", 100, 662.0, false},
    {"LayerElectrons", "device_layer_electrons.txt", 100, 1000.0, false},
    {"LayerPositrons", "device_layer_positrons.txt", 100, 1000.0, false},
    {"CellsWithCellEntryTallies", "device_cells.txt", 300, 662.0, false},
    {"CellsWithPulseHeightTallies", "device_cells.txt", 300, 662.0, true},
};

void PrintTo(const MATRIXPROBLEM& p, std::ostream* os) { *os << p.name; }

struct MATRIXCELL {
  int heapMode;
  bool moreTasks;  // 64 tasks for 40 histories, else 16 tasks
  int workers;     // CPU workers beside the device
};

std::string Label(const MATRIXCELL& c) {
  return "heap_CUDA " + std::to_string(c.heapMode) + (c.moreTasks ? ", more tasks" : ", fewer tasks") + ", " +
         std::to_string(c.workers) + " CPU workers: ";
}

// The problem's input in a scratch folder, with the pulse-height tallies when
// it asks for them; the path of the file.
std::string PreparedInput(const MATRIXPROBLEM& p) {
  std::string text = ReadText(std::string(E2E_SOURCE_DIR) + "inputs/" + p.input);
  if (p.pulseHeight) {
    const size_t last = text.rfind("662");
    text.insert(last, "PULSE_HEIGHT C1 0 700 70\nPULSE_HEIGHT 0 700 70\n");
  }
  const std::string path = MakeScratchFolder("device-matrix-input") + p.input;
  WriteTextFile(path, text);
  return path;
}

PROGRAMRUN RunCpu(const std::string& input, const std::string& name, int histories) {
  const std::string program = InstallProgramWithAuxData(MakeScratchFolder("device-matrix-cpu"));
  if (program.empty()) return PROGRAMRUN{-1, kAuxDataMissing, ""};
  return RunProgramOn(program, input, name,
                      {"in", name, "dir", EndfFolder(), "tasks", "2", "seed", "5", "N", std::to_string(histories)});
}

PROGRAMRUN RunDevice(const std::string& input, const std::string& name, const MATRIXCELL& c, int histories) {
  const std::string folder = MakeScratchFolder("device-matrix-gpu");
  if (InstallProgramWithAuxData(folder).empty()) return PROGRAMRUN{-1, kAuxDataMissing, ""};
  fs::copy_file(TRENQUAL_CUDA_PATH, folder + "Trenqual_CUDA");
  // Fewer tasks: two blocks of 8, so that in the ring the second block's
  // tasks may take their first particles from the first block's secondaries.
  const int tasks = c.moreTasks ? kManyTasks : 16;
  std::vector<std::string> args = {"in", name, "dir", EndfFolder(), "tasks", std::to_string(c.workers), "seed", "5"};
  args.insert(args.end(), {"nStreams", std::to_string(8 * c.workers + tasks), "tasks_CUDA", std::to_string(tasks)});
  args.insert(args.end(), {"threads_CUDA", std::to_string(tasks), "blockSize_CUDA", c.moreTasks ? "32" : "8"});
  args.insert(args.end(), {"first_CUDA", "1", "last_CUDA", "1", "heap_CUDA", std::to_string(c.heapMode)});
  args.insert(args.end(), {"balance_CUDA", "0", "time_CUDA", "5", "N", std::to_string(histories)});
  setenv("TQ_SIMULATED_DEVICES", "1", 1);
  PROGRAMRUN run = RunProgramOn(folder + "Trenqual_CUDA", input, name, args);
  unsetenv("TQ_SIMULATED_DEVICES");
  return run;
}

// The first number after `key` in text, NaN when absent.
double NumberAfter(const std::string& text, const std::string& key) {
  const size_t at = text.find(key);
  if (at == std::string::npos) return std::nan("");
  return std::strtod(text.c_str() + at + key.size(), nullptr);
}

// Energy absorbed in the run, keV: the summary's total in the simple
// geometry, the sum of the cells' absorbed energies in the complex one.
double AbsorbedEnergy(const PROGRAMRUN& run, const std::string& out) {
  const double total = NumberAfter(run.console, "Absorbed energy =");
  if (!std::isnan(total)) return total;
  const size_t start = out.find("Electron activity in each cell");
  const size_t end = out.find("Overall interaction statistics", start);
  if (start == std::string::npos || end == std::string::npos) return std::nan("");
  std::istringstream table(out.substr(start, end - start));
  std::string line;
  double sum = 0.0;
  while (std::getline(table, line)) {
    std::istringstream row(line);
    std::vector<std::string> words;
    for (std::string w; row >> w;) words.push_back(w);
    if (words.size() >= 9 && std::isdigit(static_cast<unsigned char>(words[0][0]))) sum += std::stod(words[8]);
  }
  return sum;
}

// Absorbed + escaping energy (the all-particle face tallies) against the
// source energy and the annihilation photons' rest energy: relative difference.
double EnergyImbalance(const PROGRAMRUN& run, const std::string& folder, const MATRIXPROBLEM& p, int histories) {
  double escaping = 0.0;
  std::string out;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("TALLY", 0) == 0) {
      for (const TALLYBIN& b : ReadTallyBins(entry.path().string())) escaping += std::fabs(b.flux);
    }
    if (name.size() > 8 && name.compare(name.size() - 8, 8, "_out.txt") == 0) out = ReadText(entry.path().string());
  }
  const size_t row = run.console.find(" p-annihilation ");
  double annihilationPhotons = 0.0;
  if (row != std::string::npos) {
    std::istringstream words(run.console.substr(row, 200));
    std::string w;
    double n = 0.0;
    words >> w >> n >> w >> w >> annihilationPhotons;  // the row's "All photons" count
  }
  const double source = histories * p.sourceEnergy + annihilationPhotons * kRestEnergyKeV;
  return (AbsorbedEnergy(run, out) + escaping - source) / source;
}

// The result files a run leaves besides its output file: tallies and pulse heights.
std::map<std::string, std::string> ResultFiles(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.find("TALLY") != std::string::npos || name.rfind("PulseHeight", 0) == 0) {
      files[name] = ReadText(entry.path().string());
    }
  }
  return files;
}

// Every bin of a CPU and a device file within 4 sigma: the count by Poisson
// statistics (a face crossed backwards counts negative), the flux by the
// files' own deviations where both bins hold 10 particles or more (not in
// the pulse heights, whose fourth column is a dose).
void ExpectFilesAgree(const std::string& cpuFolder, const std::string& deviceFolder, const std::string& label) {
  const std::map<std::string, std::string> cpu = ResultFiles(cpuFolder);
  ASSERT_FALSE(cpu.empty()) << label;
  for (const auto& [name, text] : cpu) {
    const bool flux = name.find("TALLY") != std::string::npos;
    const std::vector<TALLYBIN> a = ReadTallyBins(cpuFolder + name);
    const std::vector<TALLYBIN> b = ReadTallyBins(deviceFolder + name);
    ASSERT_EQ(a.size(), b.size()) << label << name;
    double countA = 0.0, countB = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
      countA += std::fabs(a[i].count);
      countB += std::fabs(b[i].count);
      const double countSDev = std::sqrt(std::max(std::fabs(a[i].count) + std::fabs(b[i].count), 1.0));
      EXPECT_LE(std::fabs(a[i].count - b[i].count), 4.0 * countSDev) << label << name << " bin " << i;
      if (!flux || std::fabs(a[i].count) < 10 || std::fabs(b[i].count) < 10) continue;
      const double fluxSDev = std::hypot(a[i].flux * a[i].relSDev, b[i].flux * b[i].relSDev);
      EXPECT_LE(std::fabs(a[i].flux - b[i].flux), 4.0 * fluxSDev) << label << name << " bin " << i;
    }
    if (countA >= 20.0) {
      EXPECT_GT(countB, 0.0) << label << name << ": nothing scored";
    }
  }
}

// The refusal a cell of the matrix meets by design, or "" when it runs.
std::string ExpectedRefusal(const MATRIXPROBLEM& p, const MATRIXCELL& c) {
  if (c.heapMode < 2 && c.moreTasks) return "Error: The total number of tasks exceeds the number of particles";
  if (c.heapMode == 2 && p.pulseHeight) {
    return "Error: The pulse-height tallies cannot be calculated with command-line option \"heap_CUDA 2\".";
  }
  return "";
}

class DeviceMatrix : public testing::TestWithParam<MATRIXPROBLEM> {};

TEST_P(DeviceMatrix, EveryBankingModeAndTaskCountEndsAndAgreesWithTrenqual) {
  const MATRIXPROBLEM& p = GetParam();
  const std::string input = PreparedInput(p);
  const std::string name = p.input;
  std::map<int, PROGRAMRUN> cpu;  // by N
  for (int histories : {p.histories, kFewHistories}) {
    cpu[histories] = RunCpu(input, name, histories);
    if (cpu[histories].exitCode == -1) GTEST_SKIP() << kAuxDataMissing;
    ASSERT_EQ(cpu[histories].exitCode, 0) << cpu[histories].console;
  }
  for (int heapMode : {0, 1, 2}) {
    for (bool moreTasks : {false, true}) {
      for (int workers : {0, 2}) {
        const MATRIXCELL c{heapMode, moreTasks, workers};
        const std::string label = Label(c);
        const int histories = moreTasks ? kFewHistories : p.histories;
        const PROGRAMRUN run = RunDevice(input, name, c, histories);
        ASSERT_NE(run.exitCode, -1) << label << "the run crashed or was killed\n" << run.console;
        const std::string refusal = ExpectedRefusal(p, c);
        if (!refusal.empty()) {
          EXPECT_NE(run.exitCode, 0) << label;
          EXPECT_NE(run.console.find(refusal), std::string::npos) << label << run.console;
          continue;
        }
        ASSERT_EQ(run.exitCode, 0) << label << run.console;
        EXPECT_NE(run.console.find("number of source particles = " + std::to_string(histories) + ","),
                  std::string::npos)
            << label << run.console;
        if (heapMode == 2 && workers == 0) {
          // The ring's largest occupancy, observed while the device ran.
          EXPECT_GT(NumberAfter(run.console, "maximum number of banked particles = "), 0.0) << label << run.console;
        }
        const std::string folder = ResultFolder(run, name);
        EXPECT_LT(std::fabs(EnergyImbalance(run, folder, p, histories)), 1e-9) << label << run.folder;
        ExpectFilesAgree(ResultFolder(cpu[histories], name), folder, label);
        const PROGRAMRUN again = RunDevice(input, name, c, histories);
        ASSERT_EQ(again.exitCode, 0) << label << again.console;
        EXPECT_EQ(ResultFiles(ResultFolder(again, name)), ResultFiles(folder)) << label << "the same seed";
      }
    }
  }
}

// Every worked example of the manual runs on the device alone (its default
// banking mode) and agrees with Trenqual.
TEST(DeviceExamples, EveryExampleRunsOnTheDeviceAndAgreesWithTrenqual) {
  const std::pair<const char*, int> examples[] = {{"lead_attenuation", 2000},    {"nai_detector", 2000},
                                                  {"positron_annihilation", 50}, {"aluminium_depth_dose", 20},
                                                  {"aluminium_layer", 50},       {"xray_tube_program", 200},
                                                  {"nai_detector_cells", 20000}};
  for (const auto& [example, histories] : examples) {
    const std::string name = std::string(example) + ".txt";
    const std::string input = std::string(EXAMPLES_DIR) + name;
    const PROGRAMRUN cpu = RunCpu(input, name, histories);
    if (cpu.exitCode == -1) GTEST_SKIP() << kAuxDataMissing;
    ASSERT_EQ(cpu.exitCode, 0) << cpu.console;
    const std::string folder = MakeScratchFolder("device-example");
    ASSERT_FALSE(InstallProgramWithAuxData(folder).empty());
    fs::copy_file(TRENQUAL_CUDA_PATH, folder + "Trenqual_CUDA");
    setenv("TQ_SIMULATED_DEVICES", "1", 1);
    const PROGRAMRUN device = RunProgramOn(folder + "Trenqual_CUDA", input, name,
                                           {"in",
                                            name,
                                            "dir",
                                            EndfFolder(),
                                            "tasks",
                                            "0",
                                            "seed",
                                            "5",
                                            "nStreams",
                                            "16",
                                            "tasks_CUDA",
                                            "16",
                                            "threads_CUDA",
                                            "16",
                                            "blockSize_CUDA",
                                            "8",
                                            "first_CUDA",
                                            "1",
                                            "last_CUDA",
                                            "1",
                                            "time_CUDA",
                                            "5",
                                            "N",
                                            std::to_string(histories)});
    unsetenv("TQ_SIMULATED_DEVICES");
    ASSERT_EQ(device.exitCode, 0) << example << device.console;
    ExpectFilesAgree(ResultFolder(cpu, name), ResultFolder(device, name), std::string(example) + ": ");
  }
}

// A point source outside every cell on the device: a source photon that
// misses the geometry is a history that scores nothing there too (per-task
// stacks, the device alone and beside CPU workers: the pulse-height tally
// rules out the ring).
TEST(DeviceSources, APointSourceOutsideEveryCellCountsEveryEmittedParticle) {
  const MATRIXPROBLEM p{"NaiOpenSource", "nai_open_source.txt", 20000, 662.0, false};
  const std::string input = PreparedInput(p);
  const PROGRAMRUN cpu = RunCpu(input, p.input, p.histories);
  if (cpu.exitCode == -1) GTEST_SKIP() << kAuxDataMissing;
  ASSERT_EQ(cpu.exitCode, 0) << cpu.console;
  for (const MATRIXCELL& c : {MATRIXCELL{0, false, 0}, MATRIXCELL{1, false, 2}}) {
    const PROGRAMRUN run = RunDevice(input, p.input, c, p.histories);
    ASSERT_EQ(run.exitCode, 0) << Label(c) << run.console;
    EXPECT_NE(run.console.find("number of source particles = 20000,"), std::string::npos) << Label(c) << run.console;
    EXPECT_NE(run.console.find("Number of source particles that missed the geometry = "), std::string::npos)
        << Label(c) << run.console;
    ExpectFilesAgree(ResultFolder(cpu, p.input), ResultFolder(run, p.input), Label(c));
  }
}

// The tally bits of the device tasks join the CPU's: a range that misses
// every photon that crosses the plane is named after a device run too.
TEST(DeviceTallies, ATallyWhoseRangesMissEveryParticleIsNamed) {
  std::string text = ReadText(std::string(E2E_SOURCE_DIR) + "inputs/device_layer_photons.txt");
  text.replace(text.find("E 0 700 70"), 10, "E 0 0.7 70");
  const std::string input = MakeScratchFolder("device-tally-input") + "wrong_unit.txt";
  WriteTextFile(input, text);
  const PROGRAMRUN run = RunDevice(input, "wrong_unit.txt", MATRIXCELL{2, false, 0}, 100);
  if (run.exitCode == -1) GTEST_SKIP() << kAuxDataMissing;
  ASSERT_EQ(run.exitCode, 0) << run.console;
  EXPECT_NE(run.console.find("Warning: PTALLY3 scored nothing, although photons crossed its plane: its ranges (E 0 - "
                             "0.7 keV) miss every one of them"),
            std::string::npos)
      << run.console;
}

// A block larger than the history kernel can launch with is refused at
// set-up with the largest that can (the simulated device's limit models the
// compiled kernel's registers), not left to fail at the first launch.
TEST(DeviceBlocks, ABlockTheKernelCannotLaunchIsRefusedAtSetUp) {
  const MATRIXPROBLEM& p = kProblems[1];
  const std::string input = PreparedInput(p);
  const std::string folder = MakeScratchFolder("device-block");
  if (InstallProgramWithAuxData(folder).empty()) GTEST_SKIP() << kAuxDataMissing;
  fs::copy_file(TRENQUAL_CUDA_PATH, folder + "Trenqual_CUDA");
  setenv("TQ_SIMULATED_DEVICES", "1", 1);
  const PROGRAMRUN run =
      RunProgramOn(folder + "Trenqual_CUDA", input, p.input, {"in",           p.input,      "dir",
                                                              EndfFolder(),   "tasks",      "0",
                                                              "seed",         "5",          "nStreams",
                                                              "1024",         "tasks_CUDA", "1024",
                                                              "threads_CUDA", "1024",       "blockSize_CUDA",
                                                              "1024",         "first_CUDA", "1",
                                                              "last_CUDA",    "1",          "N",
                                                              "2000"});
  unsetenv("TQ_SIMULATED_DEVICES");
  EXPECT_EQ(run.exitCode, 2) << run.console;
  EXPECT_NE(run.console.find("Error: The history kernel runs at most 512 threads per block on CUDA device No. 1: "
                             "blockSize_CUDA 1024 cannot be launched"),
            std::string::npos)
      << run.console;
  EXPECT_EQ(run.console.find("Elapsed time"), std::string::npos) << run.console;
}

INSTANTIATE_TEST_SUITE_P(Problems, DeviceMatrix, testing::ValuesIn(kProblems),
                         [](const testing::TestParamInfo<MATRIXPROBLEM>& problem) { return problem.param.name; });

}  // namespace
