// Tally result files: golden files for small hand-filled tallies, a file
// rewritten during the run, open failures reported once, error figures.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "driver/results/result_manifest.h"
#include "driver/results/tally_files.h"
#include "platform/paths.h"
#include "tests/support/test_paths.h"
#include "tests/tallies/tally_fixture.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing " + path + ">";
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Compares a written file with its golden copy; with TQ_REGENERATE_GOLDEN set
// the golden copy is rewritten instead (review it in the diff).
void ExpectGolden(const std::string& folder, const std::string& name) {
  const std::string written = ReadFile(folder + name);
  const std::string golden = std::string(TALLY_GOLDEN_FOLDER) + name;
  if (std::getenv("TQ_REGENERATE_GOLDEN") != nullptr) {
    ASSERT_TRUE(WriteTextFile(golden, written));
    return;
  }
  EXPECT_EQ(written, ReadFile(golden)) << "golden " << golden;
}

// TALLY3: a stack of 2 planes 0.5 apart with a 1-D E table (3 bins) and a 2-D
// E x MU table (3 x 2); PTALLY (no number): a 1-D X table from -1 to 1.
struct FileFixture {
  TallyFixture f;
  FileFixture() {
    const int e = f.AddRange(kQuantityE, "E1", 0.0, 3e6, 3);
    const int mu = f.AddRange(kQuantityMu, "MU", -1.0, 1.0, 2);
    const int x = f.AddRange(kQuantityX, "X", -1.0, 1.0, 4);
    PLANETALLY& t = f.AddPlane(kAllParticleTallies, Init(0, 0, 0), Init(0, 0, 1), Init(1, 0, 0), 2, 0.5);
    t.number = 3;
    f.Add1D(kAllParticleTallies, t, kQuantityE, e);
    f.Add2D(kAllParticleTallies, t, kQuantityE, e, kQuantityMu, mu);
    f.Finish(kAllParticleTallies, t);
    PLANETALLY& p = f.AddPlane(kPhotonTallies, Init(0, 0, 0), Init(0, 0, 1), Init(1, 0, 0));
    p.eFlux = 0;
    f.Add1D(kPhotonTallies, p, kQuantityX, x);
    f.Finish(kPhotonTallies, p);
    f.Install();
  }
};

// Fills the counting-mode arrays by hand: positive and negative crossings.
void FillCounts(CTask& t) {
  int64_t** one = t.oneDimTallies[2];
  double** oneE = t.oneDimTallies_E[2];
  // plane 1, E table: bin 0 three up, one down; bin 2 one up and one down (net 0).
  one[0][0] = 3;
  one[0][3 + 0] = -1;
  oneE[0][0] = 3 * 5e5;
  oneE[0][3] = -5e5;
  one[0][2] = 1;
  one[0][3 + 2] = -1;
  oneE[0][2] = 2.5e6;
  oneE[0][5] = -2.5e6;
  // plane 2, E table: bin 1 two up.
  one[1][1] = 2;
  oneE[1][1] = 3e6;
  // 2-D E x MU, plane 1: (E bin 1, MU bin 1) four crossings.
  t.twoDimTallies[2][0][1 + 3 * 1] = 4;
  t.twoDimTallies_E[2][0][1 + 3 * 1] = 6e6;
  // PTALLY X: bin 1 and 2 one each.
  t.oneDimTallies[1][0][1] = 1;
  t.oneDimTallies[1][0][2] = 1;
}

TALLYFILECONTEXT Context(const std::string& folder, const CTask& records, bool perSource) {
  TALLYFILECONTEXT ctx;
  ctx.folder = folder.c_str();
  ctx.displayFactor[kQuantityE] = 1e-6;  // MeV
  ctx.energyFactor = 1e-6;
  ctx.perSource = perSource ? 1 : 0;
  ctx.records = &records;
  ctx.nRecords = 1;
  return ctx;
}

// Begins the manifest "run_files.txt" of the folder with every tally file
// that ctx names (*names); false when it could not be written.
bool BeginManifestOfTallyFiles(const std::string& folder, const TALLYFILECONTEXT& ctx,
                               std::vector<std::string>* names) {
  for (const std::string& path : TallyFileNames(ctx)) names->push_back(FileNameOf(path));
  return BeginResultManifest(folder, "run_files.txt", *names);
}

TEST(TallyFiles, PlaneTallyGoldenFiles) {
  FileFixture fx;
  TallyTask w;
  FillCounts(w.task);
  const std::string folder = MakeScratchFolder("plane_golden") + "Files_run";
  TALLYFILECONTEXT ctx = Context(folder, w.task, false);
  WritePlaneTallies(ctx, 0, kAllParticleTallies, false, nullptr, 0.1);
  WritePlaneTallies(ctx, 0, kPhotonTallies, false, nullptr, 0.1);
  EXPECT_EQ(CloseTallyFiles(), kOk);
  for (const char* name : {"TALLY3_1(0)_E1.txt", "TALLY3_2(0.5)_E1.txt", "TALLY3_1(0)_E1_MU.txt",
                           "TALLY3_2(0.5)_E1_MU.txt", "PTALLY_X.txt"}) {
    ExpectGolden(folder + "/", name);
  }
  // The net-zero bin prints N = 0 and RelSDev 0; X = 0 is printed as exactly 0.
  EXPECT_NE(ReadFile(folder + "/TALLY3_1(0)_E1.txt").find("3\t0\t0.00000000000000e+00\t0\n"), std::string::npos);
  EXPECT_NE(ReadFile(folder + "/PTALLY_X.txt").find("\n0\t1\t1\n"), std::string::npos);
}

// The writers call the context's whileWriting at every line of a table, so
// that the run monitor answers a request to end the run during a writing of
// large tables: once per line of the 1-D tables, per row of the 2-D ones.
int linesAnnounced = 0;
void CountLine() { ++linesAnnounced; }

TEST(TallyFiles, TheWritersAnnounceEveryLine) {
  FileFixture fx;
  TallyTask w;
  FillCounts(w.task);
  const std::string folder = MakeScratchFolder("announced_lines") + "Files_run";
  TALLYFILECONTEXT ctx = Context(folder, w.task, false);
  ctx.whileWriting = CountLine;
  linesAnnounced = 0;
  WritePlaneTallies(ctx, 0, kAllParticleTallies, false, nullptr, 0.1);
  WritePlaneTallies(ctx, 0, kPhotonTallies, false, nullptr, 0.1);
  EXPECT_EQ(CloseTallyFiles(), kOk);
  // E1 (3 bins) and E1 x MU (3 rows) on 2 planes, X (4 bins).
  EXPECT_EQ(linesAnnounced, 2 * 3 + 2 * 3 + 4);
}

TEST(TallyFiles, PerSourceAndWeightedLines) {
  FileFixture fx;
  TallyTask w(true);
  w.task.oneDimTallies_wt[1][0][1] = 0.5;
  w.task.oneDimTallies_wt[1][0][4 + 1] = 0.25;
  const std::string folder = MakeScratchFolder("plane_weighted");
  TALLYFILECONTEXT ctx = Context(folder, w.task, true);
  ctx.weighted = true;
  WritePlaneTallies(ctx, 0, kPhotonTallies, false, nullptr, 0.5);
  EXPECT_EQ(CloseTallyFiles(), kOk);
  EXPECT_EQ(ReadFile(folder + "PTALLY_X.txt"),
            "X\tN\tRelSDev\n-0.5\t0.00000000000000e+00\t0\n0\t2.50000000000000e-01\t1\n"
            "0.5\t0.00000000000000e+00\t0\n1\t0.00000000000000e+00\t0\n");
}

// A file rewritten during the run keeps only its new content, and the error
// figure follows its mode.
TEST(TallyFiles, RewrittenFileHoldsOnlyItsNewContentAndErrorFigures) {
  FileFixture fx;
  TallyTask w;
  FillCounts(w.task);
  const std::string folder = MakeScratchFolder("kept_file");
  TALLYFILECONTEXT ctx = Context(folder, w.task, false);
  TALLYERRORFIGURE err;
  err.mode = kErrorMaximum;
  WritePlaneTallies(ctx, 0, kPhotonTallies, true, &err, 1.0);
  EXPECT_EQ(FinishTallyWriting(), 1);
  const std::string first = ReadFile(folder + "PTALLY_X.txt");
  EXPECT_DOUBLE_EQ(err.value, 1.0);
  // Fewer digits now: the file must not keep the tail of the longer text.
  w.task.oneDimTallies[1][0][1] = 0;
  w.task.oneDimTallies[1][0][2] = 0;
  err.mode = kErrorAverage;
  WritePlaneTallies(ctx, 0, kPhotonTallies, true, &err, 1.0);
  EXPECT_EQ(FinishTallyWriting(), 1);
  EXPECT_EQ(ReadFile(folder + "PTALLY_X.txt"), "X\tN\tRelSDev\n-0.5\t0\t0\n0\t0\t0\n0.5\t0\t0\n1\t0\t0\n");
  EXPECT_EQ(err.value, 0.0);
  EXPECT_NE(first.size(), 0u);
  // Error figures over the TALLY3 bins with crossings: sqrt(4)/2 (three up,
  // one down), sqrt(2)/2, and 0.5 (four up); the net-zero bin is left out.
  err.mode = kErrorMinimum;
  WritePlaneTallies(ctx, 0, kAllParticleTallies, false, &err, 1.0);
  EXPECT_DOUBLE_EQ(err.value, 0.5);
  err.mode = kErrorAverage;
  WritePlaneTallies(ctx, 0, kAllParticleTallies, false, &err, 1.0);
  const double bin0 = std::sqrt(4.0) / 2.0;  // three up, one down
  const double avg = (bin0 + 1.0 / std::sqrt(2.0) + 0.5) / 3.0;
  EXPECT_NEAR(err.value, avg, 1e-15);
  EXPECT_FALSE(FileExists(folder + "TALLY3_1(0)_E1.txt")) << "an evaluation writes no file";
  EXPECT_EQ(CloseTallyFiles(), kOk);
}

// A writing during the run puts its files in place together, and only when
// every one was written: a writing whose last file fails (a file-size limit
// standing in for a full disk) replaces none, not even those it wrote whole,
// and leaves no temporary; the files left are listed with the histories of
// the writing before.
TEST(TallyFiles, AFailedWritingLeavesTheWritingBeforeInPlace) {
  FileFixture fx;
  TallyTask w;
  FillCounts(w.task);
  const std::string folder = MakeScratchFolder("failed_writing");
  const TALLYFILECONTEXT ctx = Context(folder, w.task, true);  // per source: each writing's values differ
  const char* const names[] = {"TALLY3_1(0)_E1.txt", "TALLY3_2(0.5)_E1.txt", "TALLY3_1(0)_E1_MU.txt",
                               "TALLY3_2(0.5)_E1_MU.txt", "PTALLY_X.txt"};
  TALLYERRORFIGURE err;
  ForgetInterimTallyFiles();
  WritePlaneTallies(ctx, 0, kAllParticleTallies, true, &err, 1.0 / 10.0);
  WritePlaneTallies(ctx, 0, kPhotonTallies, true, &err, 1.0 / 10.0);
  ASSERT_EQ(FinishTallyWriting(), 5);
  std::vector<std::string> before;
  for (const char* name : names) before.push_back(ReadFile(folder + name));

  WritePlaneTallies(ctx, 0, kAllParticleTallies, true, &err, 1.0 / 20.0);
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
  const rlimit tight{1, limit.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
  WritePlaneTallies(ctx, 0, kPhotonTallies, true, &err, 1.0 / 20.0);  // its message names the file
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  EXPECT_TRUE(TallyFileWriteFailed());
  EXPECT_EQ(FinishTallyWriting(), 0);

  for (size_t i = 0; i < std::size(names); ++i) EXPECT_EQ(ReadFile(folder + names[i]), before[i]) << names[i];
  for (const std::string& name : FilesInFolder(folder)) EXPECT_EQ(name.find(".partial"), std::string::npos) << name;
  const std::vector<TALLYFILEHISTORIES>& left = InterimTallyFiles();
  ASSERT_EQ(left.size(), std::size(names));
  for (const TALLYFILEHISTORIES& f : left) EXPECT_EQ(f.histories, 10u) << f.name;
  EXPECT_EQ(CloseTallyFiles(), kInputError);
  ForgetInterimTallyFiles();
}

// The writing at the run's end into a folder that holds no file of a writing
// during the run replaces nothing older: when one of its files fails (the
// file-size limit again), the others are put in place and listed with the
// run's histories, the failed one is named as lacking, and no temporary is
// left.
TEST(TallyFiles, AFailedFileAtTheEndLeavesTheOthersWhenNothingOlderIsThere) {
  FileFixture fx;
  TallyTask w;
  FillCounts(w.task);
  const std::string folder = MakeScratchFolder("failed_end_file");
  const TALLYFILECONTEXT ctx = Context(folder, w.task, true);
  std::vector<std::string> names;
  ASSERT_TRUE(BeginManifestOfTallyFiles(folder, ctx, &names));
  ForgetInterimTallyFiles();
  WritePlaneTallies(ctx, 0, kAllParticleTallies, false, nullptr, 1.0 / 10.0);
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
  const rlimit tight{1, limit.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
  testing::internal::CaptureStdout();
  WritePlaneTallies(ctx, 0, kPhotonTallies, false, nullptr, 1.0 / 10.0);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);  // before the captured message reaches its file
  const std::string message = testing::internal::GetCapturedStdout();
  EXPECT_EQ(message, "Error: File \"" + folder + "PTALLY_X.txt\" could not be written: File too large.\n");
  EXPECT_EQ(CloseTallyFiles(), kInputError);

  EXPECT_EQ(TallyFilesLackingAtEnd(), std::vector<std::string>{folder + "PTALLY_X.txt"});
  std::string manifest = "file\thistories\tplacing\n";
  for (const std::string& name : names) {
    const bool lacking = name == "PTALLY_X.txt";
    EXPECT_EQ(FileExists(folder + name), !lacking) << name;
    manifest += name + (lacking ? "\t-\n" : "\t10\n");
  }
  EXPECT_EQ(ReadFile(folder + "run_files.txt"), manifest);
  for (const std::string& name : FilesInFolder(folder)) EXPECT_EQ(name.find(".partial"), std::string::npos) << name;
  EndResultManifest();
  ForgetInterimTallyFiles();
  EXPECT_TRUE(TallyFilesLackingAtEnd().empty());
}

// The folder's manifest follows the writings: every file the writers name,
// with the histories it holds ("-" before its first writing); a file whose
// rename failed (a folder took its name) keeps those of the writing before.
TEST(TallyFiles, TheManifestListsEveryFileWithTheHistoriesItHolds) {
  FileFixture fx;
  TallyTask w;
  FillCounts(w.task);
  const std::string folder = MakeScratchFolder("manifest_writing");
  const TALLYFILECONTEXT ctx = Context(folder, w.task, true);
  std::vector<std::string> names;
  ASSERT_TRUE(BeginManifestOfTallyFiles(folder, ctx, &names));
  const auto expected = [&](const char* blocked, const char* blockedHistories, const char* histories) {
    std::string text = "file\thistories\tplacing\n";
    for (const std::string& name : names) {
      const bool written = FileExists(folder + name);
      text += name + "\t" + (name == blocked ? blockedHistories : written ? histories : "-") + "\n";
    }
    return text;
  };
  TALLYERRORFIGURE err;
  ForgetInterimTallyFiles();
  WritePlaneTallies(ctx, 0, kAllParticleTallies, true, &err, 1.0 / 10.0);
  WritePlaneTallies(ctx, 0, kPhotonTallies, true, &err, 1.0 / 10.0);
  ASSERT_EQ(FinishTallyWriting(), 5);
  EXPECT_EQ(ReadFile(folder + "run_files.txt"), expected("", "", "10"));

  ASSERT_TRUE(RemoveFile(folder + "PTALLY_X.txt"));
  ASSERT_TRUE(MakeFolder(folder + "PTALLY_X.txt"));
  ASSERT_TRUE(WriteTextFile(folder + "PTALLY_X.txt/mine.txt", "x"));
  WritePlaneTallies(ctx, 0, kAllParticleTallies, true, &err, 1.0 / 20.0);
  WritePlaneTallies(ctx, 0, kPhotonTallies, true, &err, 1.0 / 20.0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(FinishTallyWriting(), 4);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Error: File \"" + folder + "PTALLY_X.txt\" could not be written: Is a directory.\n");
  EXPECT_EQ(ReadFile(folder + "run_files.txt"), expected("PTALLY_X.txt", "10", "20"));
  EndResultManifest();
  EXPECT_EQ(CloseTallyFiles(), kInputError);  // PTALLY_X.txt failed since the last call
  ForgetInterimTallyFiles();
}

// A file written only at the run's end (a copy, the tracks) is marked in the
// manifest once its temporary is whole, right before its rename: a program
// ended before that (a third signal) leaves no mark of a file it never wrote.
// A rename that fails leaves none either.
TEST(TallyFiles, AFileOfTheRunsEndIsMarkedOnlyOnceItsTemporaryIsWhole) {
  const std::string folder = MakeScratchFolder("manifest_end_files");
  const std::string header = "file\thistories\tplacing\n";
  ASSERT_TRUE(BeginResultManifest(folder, "run_files.txt", {"run.txt", "run_log.txt"}));
  ExpectResultFile(folder + "run.txt", 30);
  ExpectResultFile(folder + "run_log.txt", 30);
  ASSERT_TRUE(WriteResultManifest());
  EXPECT_EQ(ReadFile(folder + "run_files.txt"), header + "run.txt\t-\nrun_log.txt\t-\n");

  ASSERT_TRUE(WriteTextFile(folder + "run.txt.partial", "the output\n"));
  EXPECT_TRUE(PlaceResultFile(folder + "run.txt"));
  EXPECT_EQ(ReadFile(folder + "run.txt"), "the output\n");
  ASSERT_TRUE(MakeFolder(folder + "run_log.txt"));  // in the way of the rename
  ASSERT_TRUE(WriteTextFile(folder + "run_log.txt.partial", "the log\n"));
  std::string reason;
  EXPECT_FALSE(PlaceResultFile(folder + "run_log.txt", &reason));
  EXPECT_EQ(reason, "Is a directory");
  EXPECT_EQ(ReadFile(folder + "run_files.txt"), header + "run.txt\t30\nrun_log.txt\t-\n");
  ASSERT_TRUE(SettleResultManifest());
  EXPECT_EQ(ReadFile(folder + "run_files.txt"), header + "run.txt\t30\nrun_log.txt\t-\n");
  EndResultManifest();
}

// An earlier run's manifest names the files the next run removes: only plain
// names of files of the folder itself are taken, never one that leaves it,
// reaches into a folder, or is the run's lock.
TEST(TallyFiles, AManifestGivesOnlyNamesOfTheFoldersOwnFiles) {
  const std::string folder = MakeScratchFolder("manifest_names");
  ASSERT_TRUE(WriteTextFile(folder + "run_files.txt",
                            "file\thistories\tplacing\nPTALLY1_E.txt\t10\n../outside.txt\t10\nsub/inner.txt\t-\n"
                            "..\t-\n.trenqual_lock\t-\n\nrun.txt\t10\t20"));
  EXPECT_EQ(ReadResultManifest(folder, "run_files.txt"), (std::vector<std::string>{"PTALLY1_E.txt", "run.txt"}));
  EXPECT_TRUE(ReadResultManifest(folder, "older_files.txt").empty());  // a folder without one
}

TEST(TallyFiles, OpenFailureIsReportedOncePerTally) {
  FileFixture fx;
  TallyTask w;
  const std::string blocker = MakeScratchFolder("open_failure") + "not_a_folder";
  ASSERT_TRUE(WriteTextFile(blocker, "x"));
  const std::string folder = blocker + "/Files";
  TALLYFILECONTEXT ctx = Context(folder, w.task, false);
  TALLYERRORFIGURE err;
  testing::internal::CaptureStdout();
  WritePlaneTallies(ctx, 0, kPhotonTallies, true, &err, 1.0);
  WritePlaneTallies(ctx, 0, kPhotonTallies, true, &err, 1.0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Tally file " + blocker + "/Files/PTALLY_X.txt could not be opened for writing.\n");
  EXPECT_EQ(CloseTallyFiles(), kOk);
}

// Cell-entry files (net flow and entries only) and pulse-height files with
// and without a dose column.
TEST(TallyFiles, CellEntryAndPulseHeightGoldenFiles) {
  TallyFixture f;
  const int e = f.AddRange(kQuantityE, "E2", -1.0, 1.0, 2);
  for (int8_t type : {kNetFlow, kCountEntries}) {
    CELLENTRYTALLY t{};
    t.number = type == kNetFlow ? 7 : 8;
    t.entryType = type;
    t.nEnergyRanges = 1;
    t.energyRange[0] = e;
    t.eFlux = type == kNetFlow ? 1 : 0;
    f.cellEntry[kElectronTallies].push_back(t);
  }
  for (int cell : {-1, 4, 4}) {
    PULSEHEIGHTTALLY ph{};
    ph.cell = cell;
    ph.ordinal = cell < 0 ? 1 : static_cast<int32_t>(f.pulseHeight.size());
    ph.bins = 3;
    ph.lower = 0.0;
    ph.upper = 3e6;
    ph.invWidth = 1e-6;
    ph.eDeposition = 1;
    f.pulseHeight.push_back(ph);
  }
  f.Install();
  TallyTask w;
  int64_t* net = w.task.cellEntryHist[0][0][0];
  net[0] = 5;
  net[2 + 0] = -2;
  net[1] = 1;
  net[2 + 1] = -1;
  w.task.cellEntryHist_E[0][0][0][0] = 4.0;
  w.task.cellEntryHist_E[0][0][0][2] = -1.0;
  w.task.cellEntryHist[0][1][0][1] = 4;
  for (int t = 0; t < 3; ++t) {
    w.task.pulseHeightHist[t][0] = 10;
    w.task.pulseHeightHist[t][2] = 1;
    w.task.pulseHeightEnergy[t][0] = 5e6;
    w.task.pulseHeightEnergy[t][2] = 2.5e6;
  }
  const int32_t cellId[5] = {1, 2, 3, 4, 5};
  const double density[5] = {1, 1, 1, 1, 2.0};
  const double volume[5] = {-1, -1, -1, -1, -1};
  const int32_t phCount[5] = {0, 0, 0, 0, 2};
  const std::string folder = MakeScratchFolder("cell_ph_golden");
  TALLYFILECONTEXT ctx = Context(folder, w.task, false);
  ctx.cellId = cellId;
  ctx.cellDensity = density;
  ctx.cellVolume = volume;
  ctx.pulseHeightCountOfCell = phCount;
  ctx.nWholeGeometryPulseHeight = 1;
  ctx.totalMass = 2.0;
  WriteCellEntryTallies(ctx, 0, 0, false, nullptr, 0.05);
  WriteCellEntryTallies(ctx, 1, 0, false, nullptr, 0.05);
  for (int t = 0; t < 3; ++t) WritePulseHeightTallies(ctx, t, false, nullptr, 0.05);
  EXPECT_EQ(CloseTallyFiles(), kOk);
  for (const char* name : {"ECELL_ENTRY7_E2.txt", "ECELL_ENTRY8_E2.txt", "PulseHeight.txt", "PulseHeight_C5_1.txt",
                           "PulseHeight_C5_2.txt"}) {
    ExpectGolden(folder, name);
  }
  // RelSDev = sqrt(1/n - 1/N): 10 of 20 histories give sqrt(0.05).
  EXPECT_NE(ReadFile(folder + "PulseHeight.txt").find("\t0.2236\n"), std::string::npos);
}

}  // namespace
