// Runs that always end, each a run of the built Trenqual: tally files so
// large that writing them takes longer than their interval do not starve the
// workers; a history that data out of all range hold in place does not keep
// SIGTERM waiting (on a CPU worker or a device task of Trenqual_CUDA);
// particles that the tracking cannot move on are lost and end the run past
// their limit, with its results; a pencil beam within a face or along an edge
// of cells runs in one of them, as a beam beside it does; a program that
// prints without end is stopped at its bound.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/e2e/tally_comparison.h"
#include "tests/support/reference_data.h"
#include "tests/support/test_paths.h"

namespace {

// Runs Trenqual on an input given as text (file name `name`) with one worker.
PROGRAMRUN RunText(const std::string& name, const std::string& text, const std::vector<std::string>& extra = {}) {
  const std::string program = InstallProgramWithAuxData(MakeScratchFolder("e2e-run-end"));
  if (program.empty()) return PROGRAMRUN{-1, kAuxDataMissing, ""};
  const std::string input = MakeScratchFolder("e2e-run-end-input") + name;
  WriteTextFile(input, text);
  std::vector<std::string> args = {"in", name, "dir", EndfFolder(), "tasks", "1", "seed", "5"};
  args.insert(args.end(), extra.begin(), extra.end());
  return RunProgramOn(program, input, name, args);
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// A copy of the ENDF folder (links) in which lead's coherent scattering cross
// section (photo-atomic MF 23, MT 502) is 1e30 times its size: finite,
// positive, on rising energies, so every check of the reader passes, and a
// photon in lead scatters in place for ever.
std::string EndfWithAbsurdLeadCoherent(const std::string& folder) {
  namespace fs = std::filesystem;
  const std::string endf = folder + "endf/";
  for (const char* sub : {"atomic_relax", "electrons", "photoat"}) fs::create_directories(endf + sub);
  for (const char* sub : {"atomic_relax", "electrons", "photoat"}) {
    for (const fs::directory_entry& e : fs::directory_iterator(EndfFolder() + sub)) {
      if (e.path().filename() != "photoat-082_Pb_000.endf")
        fs::create_symlink(e.path(), fs::path(endf + sub) / e.path().filename());
    }
  }
  std::ifstream in(EndfFolder() + "photoat/photoat-082_Pb_000.endf");
  std::ofstream out(endf + "photoat/photoat-082_Pb_000.endf");
  std::string line;
  int sectionLine = 0;
  while (std::getline(in, line)) {
    const bool coherent = line.size() >= 75 && line.compare(70, 5, "23502") == 0;
    sectionLine = coherent ? sectionLine + 1 : 0;
    // After the head, the table's control record and its interpolation
    // record: pairs of energy and cross section, three to a line.
    if (sectionLine > 3) {
      for (size_t field = 1; field < 6; field += 2) {
        const std::string value = line.substr(11 * field, 11);
        if (value.find_first_not_of(' ') == std::string::npos) continue;
        char scaled[16];
        std::snprintf(scaled, sizeof(scaled), "%11.4E", std::strtod(value.c_str(), nullptr) * 1e30);
        line.replace(11 * field, 11, scaled);
      }
    }
    out << line << "\n";
  }
  return endf;
}

// A shell script that runs `program` with its arguments in the background,
// waits for the first progress line and `settleSeconds` more, runs `kills`
// (shell commands on $pid), and kills the run with SIGKILL when it is still
// going `boundSeconds` later (the test then fails instead of hanging). It
// prints the run's console and how many seconds after `kills` the run ended,
// and exits with the run's code.
std::string WriteSignalWrapper(const std::string& folder, const std::string& program, int settleSeconds,
                               const std::string& kills, int boundSeconds) {
  const std::string wrapper = folder + "terminated.sh";
  WriteTextFile(wrapper, "#!/bin/sh\n'" + program +
                             "' \"$@\" > run.txt 2>&1 &\npid=$!\nn=0\n"
                             "while ! grep -q ' s: ' run.txt && [ $n -lt 600 ]; do sleep 0.1; n=$((n+1)); done\n"
                             "sleep " +
                             std::to_string(settleSeconds) + "\nstart=$(date +%s)\n" + kills +
                             "n=0\nwhile kill -0 $pid 2>/dev/null && [ $n -lt " + std::to_string(10 * boundSeconds) +
                             " ]; do sleep 0.1; n=$((n+1)); done\n"
                             "if kill -0 $pid 2>/dev/null; then kill -s KILL $pid; fi\nwait $pid\nrc=$?\n"
                             "echo \"ended $(( $(date +%s) - start )) s after the signal\" >> run.txt\n"
                             "cat run.txt\nexit $rc\n");
  chmod(wrapper.c_str(), 0755);
  return wrapper;
}

// A run of one worker: Trenqual with one CPU worker, or Trenqual_CUDA with
// one task of one simulated device (TQ_SIMULATED_DEVICES set around the run).
struct ONEWORKER {
  const char* where;
  bool device;
};
const ONEWORKER kOneWorker[] = {{"a CPU worker", false}, {"a simulated device", true}};

// Installs w's program in folder (with the auxiliary data; "" when they are
// missing) and puts its worker's arguments behind args.
std::string InstallOneWorker(const ONEWORKER& w, const std::string& folder, std::vector<std::string>& args) {
  const std::string program = InstallProgramWithAuxData(folder);
  if (program.empty() || !w.device) {
    args.insert(args.end(), {"tasks", "1"});
    return program;
  }
  std::filesystem::copy_file(TRENQUAL_CUDA_PATH, folder + "Trenqual_CUDA");
  args.insert(args.end(), {"tasks", "0", "nStreams", "1", "tasks_CUDA", "1", "threads_CUDA", "1", "blockSize_CUDA", "1",
                           "first_CUDA", "1", "last_CUDA", "1"});
  return folder + "Trenqual_CUDA";
}

}  // namespace

// 662 keV photons on 1 cm of lead with a tally of 2000 x 1000 bins (a 50 MB
// file that takes about a second to write) written every second: the worker
// runs on while the monitor writes, so the run ends on its own after a few
// seconds of histories. A monitor that wrote from inside the only worker's
// history, at every tick again, would leave it a few hundred interactions
// between two writings.
TEST(RunEnd, TallyFilesSlowerToWriteThanTheirIntervalDoNotStarveTheWorker) {
  const PROGRAMRUN run = RunText("slow_tally.txt",
                                 "MAT \"lead\" 82 1\nCONC -11.35\nTHICK 1\nSurface 0 0 0 0 0 1\nBEAM 0 0 -1 0 0 1\n"
                                 "PART P\nN 5e6\nE_UNIT keV\nCUT_E 1000\nCUT_P 10\nE 0 700 2000\nX -1 1 1000\n"
                                 "PTALLY1 0 0 1 0 0 1 (E X)\nTALLIES_OUTPUT_INTERVAL 1\n662\n");
  if (run.exitCode == -1) GTEST_SKIP() << kAuxDataMissing;
  ASSERT_EQ(run.exitCode, 0) << WithoutProgressLines(run.console);
  EXPECT_NE(run.console.find("number of source particles = 5000000"), std::string::npos)
      << WithoutProgressLines(run.console);
  const std::string output = ReadText(run.folder + "slow_tally_out.txt");
  EXPECT_GE(Count(output, "Tally files written during the run at "), 1u) << output;
  // Said at most once, however many writings outlast the interval.
  EXPECT_LE(Count(run.console, "Warning: writing the tally files during the run took "), 1u);
}

// A program that prints for ever is stopped after a million lines, the bound
// of a run's console output, and the run ends with the message.
TEST(RunEnd, AProgramPrintingWithoutEndStopsAtItsBound) {
  const PROGRAMRUN run =
      RunText("talk.txt", "MAT 13 1\nPROGRAM talk\n  while (1) Print(\"x\")\nEND PROGRAM\n", {"check", "0"});
  if (run.exitCode == -1) GTEST_SKIP() << kAuxDataMissing;
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(Count(run.console, "x\n"), 1000000u);
  const std::string message =
      "\nError: The PROGRAM block \"talk\" printed beyond 1000000 lines, the limit of the console output of a run's "
      "programs.\n";
  ASSERT_GE(run.console.size(), message.size());
  EXPECT_EQ(run.console.substr(run.console.size() - message.size()), message);
}

// A photon in lead whose coherent cross section is 1e30 times too large
// scatters in place and loses no energy: its history never ends, on a CPU
// worker as on a device task. SIGTERM (a batch system's time limit) then
// does not wait for it: after a signal such a history is one still running,
// stopped and left out once the histories in flight have had their 10 s, and
// the run ends with exit code 0 and its results (of no history here), not
// with the verdict on the data that a run without a request reaches after a
// billion interactions.
TEST(RunEnd, SigtermEndsARunWhoseHistoryMakesNoProgress) {
  for (const ONEWORKER& c : kOneWorker) {
    SCOPED_TRACE(c.where);
    const std::string folder = MakeScratchFolder("e2e-stuck-history");
    std::vector<std::string> args = {"in", "stuck.txt"};
    const std::string program = InstallOneWorker(c, folder, args);
    if (program.empty()) GTEST_SKIP() << kAuxDataMissing;
    if (c.device) args.insert(args.end(), {"time_CUDA", "5"});
    const std::string endf = EndfWithAbsurdLeadCoherent(folder);
    args.insert(args.end(), {"dir", endf});
    // SIGTERM a second after the first progress line; a run still going two
    // minutes later is killed (the test then fails instead of hanging).
    const std::string wrapper = WriteSignalWrapper(folder, program, 1, "kill -s TERM $pid\n", 120);
    const std::string input = folder + "stuck.txt";
    WriteTextFile(input,
                  "MAT \"lead\" 82 1\nCONC -11.35\nTHICK 1\nSurface 0 0 0 0 0 1\nBEAM 0 0 0.5 0 0 1\nPART P\nN 10\n"
                  "E_UNIT keV\nCUT_E 1000\nCUT_P 10\nE 0 700 7\nPTALLY1 0 0 1 0 0 1 E\n662\n");
    if (c.device) setenv("TQ_SIMULATED_DEVICES", "1", 1);
    const PROGRAMRUN run = RunProgramOn(wrapper, input, "stuck.txt", args);
    unsetenv("TQ_SIMULATED_DEVICES");
    EXPECT_EQ(run.exitCode, 0) << WithoutProgressLines(run.console);
    EXPECT_NE(run.console.find(c.device ? "The devices were stopped 10 s after it with histories in flight"
                                        : "The history still running 10 s after it was left out"),
              std::string::npos)
        << WithoutProgressLines(run.console);
    EXPECT_EQ(run.console.find("out of all range"), std::string::npos) << WithoutProgressLines(run.console);
    int seconds = -1;
    const size_t ended = run.console.rfind("ended ");
    ASSERT_NE(ended, std::string::npos) << run.console;
    ASSERT_EQ(std::sscanf(run.console.c_str() + ended, "ended %d s after the signal", &seconds), 1) << run.console;
    EXPECT_GE(seconds, 9);
    EXPECT_LE(seconds, 20);
  }
}

namespace {

// A layout of cells along the beam line of the face-beam runs: a 1 MeV
// pencil beam along +z from z = -0.5 in a void world box |x|, |y| < 5,
// -5 < z < 15, through cells of 0 < z < 1 and into a lead detector cell C4
// at 12 < z < 13. `cells` gives the lines of the cells before the world
// (`#` lists every inner cell), with `%X` and `%Y` for the x and y of the
// face or edge the beam runs in; `tallied` names the cells whose pulse
// heights are compared; `beside` is the beam's offset on the side of each
// plane it lies in that the tracking counts it in (towards increasing x
// and y); the beam runs in a cell of `material` (its symbol in the
// published attenuation table) at `density` (g/cm^3).
struct FACELAYOUT {
  const char* name;
  const char* cells;
  std::vector<int> tallied;
  double besideX, besideY;
  const char* material;
  double density;
};

std::ostream& operator<<(std::ostream& out, const FACELAYOUT& l) { return out << l.name; }

const FACELAYOUT kFaceLayouts[] = {
    {"TwoLeadHalves",
     "S1 RPP %X-0.5 %X %Y-1 %Y+1 0 1\nS3 RPP %X %X+0.5 %Y-1 %Y+1 0 1\nC1 1 -11.35 -1\nC3 1 -11.35 -3\nC2 0 -2 #1 #3 "
     "#4\n",
     {1, 3, 4},
     1e-6,
     0,
     "Pb",
     11.35},
    // The half on the +x side first: the shared face's normal points to -x.
    {"LeadAndAluminium",
     "S3 RPP %X %X+0.5 %Y-1 %Y+1 0 1\nS1 RPP %X-0.5 %X %Y-1 %Y+1 0 1\nC1 1 -11.35 -1\nC3 2 -2.699 -3\nC2 0 -2 #1 #3 "
     "#4\n",
     {1, 3, 4},
     1e-6,
     0,
     "Al",
     2.699},
    {"HalvesOfAUnion",
     "S1 RPP %X-0.5 %X %Y-1 %Y+1 0 1\nS3 RPP %X %X+0.5 %Y-1 %Y+1 0 1\nC1 1 -11.35 -1\nC3 1 -11.35 -3\nC2 0 -2 #1 #3 "
     "#4\n"
     "UNION1 1 -11.35 1 3\n",
     {1, 4},
     1e-6,
     0,
     "Pb",
     11.35},
    // The plane written with its normal along -x.
    {"CylinderCutThroughItsAxis",
     "S1 RCC %X %Y 0 0 0 1 0.5\nS5 P -1 0 0 -%X\nC1 1 -11.35 -1 -5\nC3 2 -2.699 -1 5\nC2 0 -2 #1 #3 #4\n",
     {1, 3, 4},
     1e-6,
     0,
     "Pb",
     11.35},
    {"FourCellsMeetingAtAnEdge",
     "S1 RPP %X-0.5 %X %Y-0.5 %Y 0 1\nS3 RPP %X %X+0.5 %Y-0.5 %Y 0 1\nS5 RPP %X-0.5 %X %Y %Y+0.5 0 1\n"
     "S6 RPP %X %X+0.5 %Y %Y+0.5 0 1\nC1 1 -11.35 -1\nC3 2 -2.699 -3\nC5 2 -2.699 -5\nC6 1 -11.35 -6\n"
     "C2 0 -2 #1 #3 #5 #6 #4\n",
     {1, 3, 5, 6, 4},
     1e-6,
     1e-6,
     "Pb",
     11.35},
    // A voxel plane in the face, which the first half makes point to -x.
    {"HalvesOnAVoxelPlane",
     "S3 RPP %X %X+0.5 %Y-1 %Y+1 0 1\nS1 RPP %X-0.5 %X %Y-1 %Y+1 0 1\nC1 1 -11.35 -1\nC3 1 -11.35 -3\nC2 0 -2 #1 #3 "
     "#4\n"
     "COORD_X %X-5 1 %X 1 %X+5\nCOORD_Y %Y-5 1 %Y-1 1 %Y+1 1 %Y+5\nCOORD_Z -5 1 0 1 1 1 12 1 13 1 15\n",
     {1, 3, 4},
     1e-6,
     0,
     "Pb",
     11.35},
    // A lead slab 1 um thick with the void beyond both faces: the beam in
    // its face x = 0 runs in the lead (it held every photon on that face
    // until the run stopped, before a ray within a face was counted on one
    // side).
    {"SlabWithTheVoidBeyond",
     "S1 RPP %X %X+0.0001 %Y-1 %Y+1 0 1\nC1 1 -11.35 -1\nC2 0 -2 #1 #4\n",
     {1, 4},
     1e-6,
     0,
     "Pb",
     11.35},
};

// Replaces `%X` and `%Y` (each optionally followed by a signed number) in
// text with the sum, to 17 digits.
std::string PlaceAt(const std::string& text, double x, double y) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%' || i + 1 >= text.size() || (text[i + 1] != 'X' && text[i + 1] != 'Y')) {
      out += text[i];
      continue;
    }
    double value = text[i + 1] == 'X' ? x : y;
    i += 2;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      char* end = nullptr;
      value += std::strtod(text.c_str() + i, &end);
      i = static_cast<size_t>(end - text.c_str());
    }
    --i;
    char number[32];
    std::snprintf(number, sizeof number, "%.17g", value);
    out += number;
  }
  return out;
}

// The input of a face-beam run: the layout at (x, y), the beam at
// (x + dx, y + dy).
std::string FaceBeamInput(const FACELAYOUT& l, double x, double y, double dx, double dy) {
  std::string text =
      "E_UNIT keV\nM1 82 1\nM2 13 1\nS2 RPP %X-5 %X+5 %Y-5 %Y+5 -5 15\nS4 RPP %X-1 %X+1 %Y-1 %Y+1 12 13\n"
      "C4 1 -11.35 -4\n";
  text += l.cells;
  char source[128];
  std::snprintf(source, sizeof source, "SOURCE_POSITION 1 %.17g %.17g -0.5\n", x + dx, y + dy);
  // The plane tally behind the cells counts the uncollided beam: its one
  // THETA bin holds the photons within 0.001 degree of the axis.
  text = PlaceAt(text, x, y) + "PART P\n" + source +
         "SOURCE_DIRECTION 1 0 0 1\nN 1000\nCUT_E 1000\nE 0 1000 50\nTHETA 0 0.001 1\nPTALLY1 0 0 1.5 0 0 1 THETA\n";
  for (int c : l.tallied) text += "PULSE_HEIGHT C" + std::to_string(c) + " E\n";
  return text + "1000\n";
}

// The uncollided share of the beam behind the cells, from a run's plane
// tally, against exp(-mu x) over the 1 cm of the layout's cell the beam runs
// in, mu from the published attenuation (coherent scattering included: a
// coherent event deflects its photon out of the tally's bin). The program's
// cross sections lie within 3 % of the published ones: that share of mu x
// is allowed beside 4 standard deviations of the count.
void ExpectUncollidedShare(const std::string& folder, const FACELAYOUT& l) {
  const double muPerCm = XcomMassAttenuation(l.material, 1.0) * l.density;
  ASSERT_GT(muPerCm, 0.0) << l.material;
  const double expected = std::exp(-muPerCm * 1.0);
  const std::vector<TALLYBIN> theta = ReadTallyBins(folder + "PTALLY1_THETA.txt");
  ASSERT_EQ(theta.size(), 1u) << folder;
  const double measured = theta[0].count / 1000.0;
  const double sDev = std::sqrt(expected * (1.0 - expected) / 1000.0);
  EXPECT_NEAR(measured, expected, 4.0 * sDev + 0.03 * muPerCm * expected)
      << "the uncollided share behind 1 cm of " << l.material << " (mu " << muPerCm << " /cm)";
}

// The histories that left energy in a cell (a pulse-height file's counts)
// and the energy they left agree within 4 standard deviations of the counts,
// in the first file and in the second.
void ExpectSameDeposits(const std::string& fileA, const std::string& fileB) {
  double count[2] = {0.0, 0.0}, energy[2] = {0.0, 0.0};
  const std::string* files[2] = {&fileA, &fileB};
  for (int k = 0; k < 2; ++k) {
    const std::vector<TALLYBIN> bins = ReadTallyBins(*files[k]);
    ASSERT_FALSE(bins.empty()) << *files[k];
    for (const TALLYBIN& b : bins) {
      count[k] += b.count;
      energy[k] += b.flux;
    }
  }
  const double sDev = std::sqrt(std::max(count[0] + count[1], 1.0));
  const double meanDeposit = std::max(energy[0] / std::max(count[0], 1.0), energy[1] / std::max(count[1], 1.0));
  EXPECT_LE(std::fabs(count[0] - count[1]), 4.0 * sDev) << fileA << " against the beam beside the face";
  EXPECT_LE(std::fabs(energy[0] - energy[1]), 4.0 * sDev * meanDeposit) << fileA << " against the beam beside the face";
}

class FaceBeam : public testing::TestWithParam<FACELAYOUT> {};

}  // namespace

// A pencil beam exactly within a face of a cell, or along an edge where
// cells meet, runs in one of the cells that share the face: its uncollided
// share behind them is exp(-mu x) of that cell, and it gives the pulse
// heights of the same beam 1e-6 cm beside the face on the side the tracking
// counts it in (a beam from the world within a face that two inner cells
// share crossed them as void: all of it went on uncollided to the detector
// behind them). It runs without a stall and loses nothing where the void
// lies beyond the face, and where it leaves a cell at a point of the face
// into another material (after a collision within the face) its path is
// drawn in that material. At the origin and 1e5 cm from it, on a CPU worker
// and on a task of a simulated device.
TEST_P(FaceBeam, GivesThePulseHeightsOfTheBeamBesideTheFace) {
  const FACELAYOUT& l = GetParam();
  for (const ONEWORKER& c : kOneWorker) {
    for (double at : {0.0, 1e5}) {
      SCOPED_TRACE(testing::Message() << c.where << ", the face at " << at << " cm");
      std::string folders[2];
      for (int beside = 0; beside < 2; ++beside) {
        const std::string folder = MakeScratchFolder("e2e-face-beam");
        std::vector<std::string> args = {"in", "face.txt", "dir", EndfFolder(), "seed", "5"};
        const std::string program = InstallOneWorker(c, folder, args);
        if (program.empty()) GTEST_SKIP() << kAuxDataMissing;
        const std::string input = folder + "face.txt";
        WriteTextFile(input, FaceBeamInput(l, at, at, beside * l.besideX, beside * l.besideY));
        if (c.device) setenv("TQ_SIMULATED_DEVICES", "1", 1);
        const PROGRAMRUN run = RunProgramOn(program, input, "face.txt", args);
        unsetenv("TQ_SIMULATED_DEVICES");
        const std::string console = WithoutProgressLines(run.console);
        ASSERT_EQ(run.exitCode, 0) << console;
        EXPECT_EQ(console.find("lost"), std::string::npos) << console;
        EXPECT_EQ(console.find("makes no progress"), std::string::npos) << console;
        EXPECT_NE(console.find("number of source particles = 1000,"), std::string::npos) << console;
        folders[beside] = run.folder + "Files_face_out.txt/";
      }
      ExpectUncollidedShare(folders[0], l);
      for (int cell : l.tallied) {
        const std::string name = "PulseHeight_C" + std::to_string(cell) + ".txt";
        ExpectSameDeposits(folders[0] + name, folders[1] + name);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, FaceBeam, testing::ValuesIn(kFaceLayouts),
                         [](const testing::TestParamInfo<FACELAYOUT>& layout) {
                           return std::string(layout.param.name);
                         });

namespace {

// The state of a result folder: every file (hidden ones too) with its size and
// time of writing.
std::map<std::string, std::pair<uintmax_t, std::filesystem::file_time_type>> FolderState(const std::string& folder) {
  std::map<std::string, std::pair<uintmax_t, std::filesystem::file_time_type>> state;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    state[e.path().filename().string()] = {e.file_size(), e.last_write_time()};
  return state;
}

// A run in `folder` (its console in run.txt) that gets SIGTERM once `due`
// says so, polled every millisecond; a run still going two minutes later is
// killed (the test then fails instead of hanging). Returns its exit code,
// 128 + the signal when a signal ended it.
template <typename Due>
int RunUntilSigterm(const std::string& folder, const std::vector<std::string>& argv, Due due) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (chdir(folder.c_str()) != 0 || !freopen("run.txt", "w", stdout) || dup2(fileno(stdout), 2) < 0 ||
        !freopen("/dev/null", "r", stdin))
      _exit(127);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  bool signalled = false;
  for (int ms = 0; waitpid(child, &status, WNOHANG) == 0; ++ms) {
    if (!signalled && due()) {
      kill(child, SIGTERM);
      signalled = true;
    }
    if (ms > 120000) kill(child, SIGKILL);
    usleep(1000);
  }
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

}  // namespace

// SIGTERM at moments from the start of the set-up to the first histories of
// a run with a 2-million-bin table, into the folder of an earlier run: early
// ones a fixed time after the start, then, whatever the machine's speed, once
// the run has begun its result folder (its manifest replaces the earlier
// one) and once it shows its first progress line. Before the signals are
// caught the program ends by the signal and the folder is as the earlier run
// left it; after, the run ends with exit code 0 and its manifest names only
// files that are there, with the histories of the run.
TEST(RunEnd, SigtermDuringTheSetUpLeavesTheEarlierResultsOrWholeNewOnes) {
  namespace fs = std::filesystem;
  const std::string folder = MakeScratchFolder("e2e-setup-signal");
  const std::string program = InstallProgramWithAuxData(folder);
  if (program.empty()) GTEST_SKIP() << kAuxDataMissing;
  std::string input = ReadText(std::string(EXAMPLES_DIR) + "aluminium_layer.txt");
  input.replace(input.find("E 0 1 100\n"), 10, "E 0 1 1000\nX -1 1 2000\n");
  input.replace(input.find(" E "), 3, " (E X) ");
  WriteTextFile(folder + "al.txt", input);
  const std::string first = "cd '" + folder + "' && '" + program + "' in al.txt dir '" + EndfFolder() + "' tasks 2 N ";
  ASSERT_EQ(std::system((first + "300 > first.txt 2>&1 < /dev/null").c_str()), 0) << ReadText(folder + "first.txt");
  const std::vector<std::string> argv = {program, "in", "al.txt", "dir", EndfFolder(), "tasks", "2", "N", "100000000"};
  const std::string results = folder + "Files_al_out.txt/";
  struct MOMENT {
    const char* name;
    int delayMs;   // after the start; -1: a state of the run
    bool begun;    // the run's manifest has replaced the earlier one
    bool running;  // the first progress line is out
  };
  const MOMENT moments[] = {
      {"20 ms", 20, false, false},
      {"50 ms", 50, false, false},
      {"100 ms", 100, false, false},
      {"200 ms", 200, false, false},
      {"result folder begun", -1, true, false},
      {"first progress line", -1, false, true},
  };
  int killed = 0, ended = 0;
  for (const MOMENT& m : moments) {
    // The fixed delays only until a run has begun (a slow machine keeps more
    // of them in the set-up).
    if (m.delayMs >= 0 && ended > 0) continue;
    SCOPED_TRACE(m.name);
    const auto before = FolderState(results);
    const std::string manifestBefore = ReadText(results + "al_out_files.txt");
    const std::string console = folder + "run.txt";
    fs::remove(console);  // the earlier run's
    const auto start = std::chrono::steady_clock::now();
    const int rc = RunUntilSigterm(folder, argv, [&] {
      if (m.begun) return ReadText(results + "al_out_files.txt") != manifestBefore;
      if (m.running) return ReadText(console).find(" s: ") != std::string::npos;
      return std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(m.delayMs);
    });
    const std::string manifest = ReadText(results + "al_out_files.txt");
    if (rc == 128 + SIGTERM && m.delayMs >= 0) {
      ++killed;
      EXPECT_TRUE(FolderState(results) == before) << ReadText(console);
      EXPECT_EQ(manifest, manifestBefore);
      continue;
    }
    ASSERT_EQ(rc, 0) << ReadText(console);
    ++ended;
    const std::string text = ReadText(console);
    const size_t at = text.find("number of source particles = ");
    ASSERT_NE(at, std::string::npos) << text;
    const std::string histories = std::to_string(std::strtoll(text.c_str() + at + 29, nullptr, 10));
    EXPECT_EQ(manifest,
              "file\thistories\tplacing\nETALLY1_E_X.txt\t" + histories + "\nal_out.txt\t" + histories + "\n");
    EXPECT_TRUE(fs::exists(results + "ETALLY1_E_X.txt"));
    EXPECT_TRUE(fs::exists(results + "al_out.txt"));
  }
  EXPECT_GT(killed, 0);
  EXPECT_GE(ended, 2);
}

// 10 MeV electrons in 5 cm of lead with bremsstrahlung forced ten times at
// weight 0.01: each history runs for minutes. SIGTERM (a batch system's time
// limit) does not wait for them: the histories running are stopped 10 s
// later, or at once at a second request, and the run ends with exit code 0,
// its summary and whole result files that say how many histories they hold
// (none here). A tally file due during the run waits for the histories in
// flight, and the signal ends that wait too.
TEST(RunEnd, SigtermDoesNotWaitForLongForcedHistories) {
  struct CASE {
    const char* name;
    const char* kills;    // the wrapper's commands, two seconds after the first progress line
    const char* message;  // on the console when the histories are stopped
  };
  const CASE cases[] = {
      {"their time runs out", "kill -s TERM $pid\n",
       "The histories running have not ended 10 s after SIGTERM: they are stopped and the results are written."},
      {"a second request", "kill -s TERM $pid\nsleep 1.5\nkill -s INT $pid\n",
       "SIGINT received: the histories running are stopped and the results are written at once."},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = MakeScratchFolder("e2e-long-forced");
    const std::string program = InstallProgramWithAuxData(folder);
    if (program.empty()) GTEST_SKIP() << kAuxDataMissing;
    // A run still going a minute after the signal is killed (the test then
    // fails instead of hanging).
    const std::string wrapper = WriteSignalWrapper(folder, program, 2, c.kills, 60);
    const std::string input = folder + "forced.txt";
    WriteTextFile(input,
                  "MAT \"lead\" 82 1\nCONC -11.35\nTHICK 5\nSurface 0 0 0 0 0 1\nBEAM 0 0 -1 0 0 1\nPART E\nN 4\n"
                  "CUT_E 0.01\nCUT_P 0.01\nFORCE_BREMS 10\nFORCE_WT 0.01\nTALLIES_OUTPUT_INTERVAL 2\nE 0 10 100\n"
                  "ETALLY1 0 0 5 0 0 1 E\n10\n");
    const PROGRAMRUN run = RunProgramOn(wrapper, input, "forced.txt",
                                        {"in", "forced.txt", "dir", EndfFolder(), "tasks", "2", "seed", "5"});
    const std::string console = WithoutProgressLines(run.console);
    ASSERT_EQ(run.exitCode, 0) << console;
    EXPECT_NE(console.find(c.message), std::string::npos) << console;
    EXPECT_NE(console.find("Elapsed time = "), std::string::npos) << console;
    EXPECT_NE(console.find("The run was interrupted by SIGTERM before any history had finished: the results hold no "
                           "history, every tally is 0. The 2 histories still running "),
              std::string::npos)
        << console;
    const size_t ended = console.find("ended ");
    ASSERT_NE(ended, std::string::npos) << console;
    EXPECT_LE(std::atoi(console.c_str() + ended + 6), 30) << console;
    // Whole files that hold no history, and a manifest that says so.
    const std::string results = run.folder + "Files_forced_out.txt/";
    const std::string manifest = ReadText(results + "forced_out_files.txt");
    EXPECT_NE(manifest.find("ETALLY1_E.txt\t0\n"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("forced_out.txt\t0\n"), std::string::npos) << manifest;
    const std::string tally = ReadText(results + "ETALLY1_E.txt");
    EXPECT_EQ(Count(tally, "\n"), 101u) << tally;  // the header and 100 bins
    EXPECT_EQ(tally.find("nan"), std::string::npos) << tally;
    EXPECT_FALSE(std::filesystem::exists(results + "ETALLY1_E.txt.partial"));
  }
}

// SIGTERM from the moment the copy of the output file, the last file of the
// run's end, appears in the result folder to a few milliseconds later: the
// results are all written, and a signal in the milliseconds to the exit no
// longer ends the program with its status. Each aimed signal at a fresh run;
// a run that ends before the look that would aim at it (a loaded machine)
// is run again.
TEST(RunEnd, ASignalAfterTheResultsAreWrittenKeepsTheExitStatus) {
  namespace fs = std::filesystem;
  const std::string folder = MakeScratchFolder("e2e-last-millisecond");
  const std::string program = InstallProgramWithAuxData(folder);
  if (program.empty()) GTEST_SKIP() << kAuxDataMissing;
  WriteTextFile(folder + "al.txt", ReadText(std::string(EXAMPLES_DIR) + "aluminium_layer.txt"));
  const std::string copy = folder + "Files_al_out.txt/al_out.txt";
  const std::string endf = EndfFolder();
  constexpr int kDelaysUs[] = {0, 300, 600, 1000, 1500, 2000, 3000, 5000};
  int aimedRuns = 0;
  for (int run = 0; run < 24 && aimedRuns < 8; ++run) {
    const int delayUs = kDelaysUs[aimedRuns];
    SCOPED_TRACE(delayUs);
    fs::remove_all(folder + "Files_al_out.txt");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (chdir(folder.c_str()) != 0 || !freopen("/dev/null", "w", stdout)) _exit(127);
      execl(program.c_str(), program.c_str(), "in", "al.txt", "dir", endf.c_str(), "tasks", "2", "N", "300",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    bool aimed = false;
    while (waitpid(child, &status, WNOHANG) == 0) {
      if (!aimed && fs::exists(copy)) {
        usleep(static_cast<useconds_t>(delayUs));
        kill(child, SIGTERM);
        aimed = true;
      }
    }
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    if (aimed) ++aimedRuns;
  }
  EXPECT_EQ(aimedRuns, 8);
}

// Photons along a rod of 2000 cm cut into voxels by a set of planes along x:
// 66,000 planes, more than the voxel records can number on one axis, spun the
// first history for ever (the walk from voxel to voxel went round); they are
// refused at the set-up, at once. 65,000 planes run, every photon reaching
// the plane tally beyond the rod. A run still going two minutes later is
// killed (the test then fails instead of hanging).
TEST(RunEnd, AnAxisWithMorePlanesThanTheVoxelsCanNumberIsRefused) {
  const struct {
    int planes;  // the set's, and one more at its end
    int exitCode;
    const char* message;
  } cases[] = {
      {66000, 1, "Error: The number of X coordinate planes (66001) is greater than 65535.\n"},
      {65000, 0, "number of source particles = 20,"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.planes);
    const std::string folder = MakeScratchFolder("e2e-many-planes");
    const std::string program = InstallProgramWithAuxData(folder);
    if (program.empty()) GTEST_SKIP() << kAuxDataMissing;
    WriteTextFile(folder + "rod.txt",
                  "M1 8 1\nS1 RPP -1000 1000 -1 1 -1 1\nS9 RPP -1001 1001 -2 2 -2 2\nC1 0 -1\n"
                  "C9 0 -9 #1\nCOORD_X -1001 " +
                      std::to_string(c.planes) +
                      " 1001\nCOORD_Y -2 1 2\nCOORD_Z -2 1 2\nPART P\n"
                      "SOURCE_POSITION 1 -1000.5 0.3 0.2\nSOURCE_DIRECTION 1 1 0 0\nN 20\n"
                      "CUT_E 10\nE 0 1 10\nPTALLY1 1000.5 0 0 1 0 0 E\n1\n");
    const int code =
        RunUntilSigterm(folder, {program, "in", "rod.txt", "dir", EndfFolder(), "tasks", "2"}, [] { return false; });
    const std::string console = WithoutProgressLines(ReadText(folder + "run.txt"));
    EXPECT_EQ(code, c.exitCode) << console;
    EXPECT_NE(console.find(c.message), std::string::npos) << console;
    if (c.exitCode != 0) continue;
    EXPECT_EQ(console.find("lost"), std::string::npos) << console;
    EXPECT_EQ(TotalCount(ReadTallyBins(folder + "Files_rod_out.txt/PTALLY1_E.txt")), 20.0);
  }
}
