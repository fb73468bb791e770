// scripts/merge_results.py on result folders of the built Trenqual: four runs
// of one input with distinct seeds and unequal history counts, merged, against
// one run of all their histories (every bin within 4 standard deviations of
// the two, the merged errors within 10 % of the single run's where the bins
// hold at least 1000 histories' scores), the merged bins against the formula
// recomputed from the runs' files, the refusals (runs whose streams overlap,
// from the seed and stream count the program records; and the folder of a
// finished run whose name a later run took, which is merged), and the cell table of a
// complex-geometry run with the pulse-height dose of the same cell. Skipped
// when python3 is missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;

constexpr double kMaxPull = 4.0;              // |merged - single| / combined sigma, per bin
constexpr double kErrorRatioTolerance = 0.1;  // merged error against the single run's
constexpr double kMinScores = 1000.0;         // histories' scores in a bin whose error is compared

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

int RunShell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool PythonPresent() { return RunShell("python3 -c 'import sys' > /dev/null 2>&1") == 0; }

const std::string kMergeScript = std::string(TQ_SOURCE_ROOT) + "scripts/merge_results.py";
const std::string kPlotScript = std::string(TQ_SOURCE_ROOT) + "scripts/plot_tally.py";
const std::string kCompareScript = std::string(TQ_SOURCE_ROOT) + "scripts/compare_results.py";

// Runs program in folder on input with the output name out, seed, N and any
// further arguments; the exit code.
int RunTrenqual(const std::string& program, const std::string& folder, const std::string& input, const std::string& out,
                int seed, long histories, const std::string& more = "") {
  return RunShell("cd " + Quoted(folder) + " && " + Quoted(program) + " in " + input + " out " + out + " dir " +
                  Quoted(EndfFolder()) + " tasks 2 seed " + std::to_string(seed) + " N " + std::to_string(histories) +
                  " " + more + " > " + out + ".console 2>&1 < /dev/null");
}

// Runs merge_results.py in folder with the arguments; the exit code, its
// messages in *messages.
int Merge(const std::string& folder, const std::string& arguments, std::string* messages) {
  const int code =
      RunShell("cd " + Quoted(folder) + " && python3 " + Quoted(kMergeScript) + " " + arguments + " > merge.txt 2>&1");
  *messages = ReadText(folder + "merge.txt");
  return code;
}

std::string Printed(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Runs compare_results.py in folder on two result folders; the exit code, its
// report in *report.
int Compare(const std::string& folder, const std::string& folders, std::string* report) {
  const int code = RunShell("cd " + Quoted(folder) + " && python3 " + Quoted(kCompareScript) + " " + folders +
                            " > compare.txt 2>&1");
  *report = ReadText(folder + "compare.txt");
  return code;
}

// A tally file: header words and rows of numbers.
struct TABLE {
  std::vector<std::string> header;
  std::vector<std::vector<double>> rows;
};

TABLE ReadTable(const std::string& path) {
  TABLE t;
  std::istringstream lines(ReadText(path));
  std::string line;
  for (bool first = true; std::getline(lines, line); first = false) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; std::getline(words, word, '\t');) w.push_back(word);
    if (first) {
      t.header = w;
      continue;
    }
    std::vector<double> row;
    for (const std::string& word : w) row.push_back(std::stod(word));
    t.rows.push_back(row);
  }
  return t;
}

// (count column, its relative-error column) pairs of a header: N and RelSDev,
// N_<b> and D_<b>.
std::vector<std::pair<size_t, size_t>> CountColumns(const std::vector<std::string>& header) {
  std::vector<std::pair<size_t, size_t>> pairs;
  for (size_t j = 1; j < header.size(); ++j) {
    std::string error;
    if (header[j] == "N") error = "RelSDev";
    if (header[j].rfind("N_", 0) == 0) error = "D_" + header[j].substr(2);
    const auto at = std::find(header.begin(), header.end(), error);
    if (!error.empty() && at != header.end()) pairs.emplace_back(j, static_cast<size_t>(at - header.begin()));
  }
  return pairs;
}

const std::vector<std::string> kTallyFiles = {"PTALLY1_E.txt", "PTALLY1_E_THETA.txt", "PTALLY2_E.txt",
                                              "PulseHeight.txt"};

TEST(MergeResults, FourRunsMergedAgreeWithOneRunOfTheirHistories) {
  if (!PythonPresent()) GTEST_SKIP() << "python3 is missing: merge_results.py not run";
  const std::string folder = MakeScratchFolder("e2e-merge");
  const std::string program = InstallProgramWithAuxData(folder);
  if (program.empty()) GTEST_SKIP() << kAuxDataMissing;
  fs::copy_file(std::string(E2E_SOURCE_DIR) + "inputs/merge_photons.txt", folder + "merge_photons.txt");

  // Unequal history counts: the per-source files are weighted by them.
  const std::vector<long> histories = {80000, 120000, 100000, 100000};
  const long total = 400000;
  std::string folders;
  for (size_t k = 0; k < histories.size(); ++k) {
    const std::string out = "run" + std::to_string(k + 1) + ".txt";
    ASSERT_EQ(RunTrenqual(program, folder, "merge_photons.txt", out, 11 + static_cast<int>(k), histories[k]), 0)
        << ReadText(folder + out + ".console");
    folders += " Files_" + out;
  }
  ASSERT_EQ(RunTrenqual(program, folder, "merge_photons.txt", "single.txt", 21, total), 0)
      << ReadText(folder + "single.txt.console");
  // A user's file of a tally-like name in two of the folders: the scripts
  // take the tally files from each folder's manifest.
  for (const char* run : {"Files_run1.txt/", "Files_single.txt/"})
    ASSERT_TRUE(WriteTextFile(folder + run + "PulseHeight_fit.txt", "a fit of the spectrum\n"));
  std::string messages;
  ASSERT_EQ(Merge(folder, "-o Files_merged.txt" + folders, &messages), 0) << messages;
  EXPECT_NE(ReadText(folder + "Files_merged.txt/merged.txt").find("number of source particles = 400000"),
            std::string::npos);

  double maxPull = 0.0, minRatio = 1.0, maxRatio = 1.0;
  int pulls = 0, ratios = 0;
  for (const std::string& name : kTallyFiles) {
    SCOPED_TRACE(name);
    const TABLE merged = ReadTable(folder + "Files_merged.txt/" + name);
    const TABLE single = ReadTable(folder + "Files_single.txt/" + name);
    std::vector<TABLE> runs;
    for (size_t k = 0; k < histories.size(); ++k)
      runs.push_back(ReadTable(folder + "Files_run" + std::to_string(k + 1) + ".txt/" + name));
    ASSERT_EQ(merged.header, single.header);
    ASSERT_EQ(merged.rows.size(), single.rows.size());
    const auto columns = CountColumns(merged.header);
    ASSERT_FALSE(columns.empty());
    for (size_t i = 0; i < merged.rows.size(); ++i) {
      const std::vector<double>& m = merged.rows[i];
      const std::vector<double>& s = single.rows[i];
      EXPECT_EQ(m[0], s[0]) << "bin edge of line " << i + 1;
      // Every value column is the history-weighted mean of the runs'.
      for (size_t j = 1; j < m.size(); ++j) {
        if (std::find_if(columns.begin(), columns.end(), [&](const auto& c) { return c.second == j; }) != columns.end())
          continue;
        double mean = 0.0;
        for (size_t k = 0; k < runs.size(); ++k) mean += runs[k].rows[i][j] * static_cast<double>(histories[k]);
        mean /= static_cast<double>(total);
        EXPECT_NEAR(m[j], mean, 1e-12 * std::fabs(mean)) << "line " << i + 1 << ", " << merged.header[j];
      }
      for (const auto& [n, d] : columns) {
        // The error of the merged total from the runs' totals and errors.
        double sum = 0.0, variance = 0.0;
        for (size_t k = 0; k < runs.size(); ++k) {
          const double x = runs[k].rows[i][n] * static_cast<double>(histories[k]);
          sum += x;
          variance += std::pow(runs[k].rows[i][d] * x, 2);
        }
        const double expected = sum != 0.0 ? std::sqrt(variance) / std::fabs(sum) : 0.0;
        EXPECT_NEAR(m[d], expected, 1e-3 * expected) << "line " << i + 1 << ", " << merged.header[d];

        const double sigmaMerged = m[d] * std::fabs(m[n]);
        const double sigmaSingle = s[d] * std::fabs(s[n]);
        if (sigmaMerged == 0.0 && sigmaSingle == 0.0) continue;
        const double pull = (m[n] - s[n]) / std::hypot(sigmaMerged, sigmaSingle);
        EXPECT_LE(std::fabs(pull), kMaxPull) << "line " << i + 1 << ", " << merged.header[n];
        maxPull = std::max(maxPull, std::fabs(pull));
        ++pulls;
        if (s[n] * static_cast<double>(total) < kMinScores) continue;
        const double ratio = sigmaMerged / sigmaSingle;
        EXPECT_NEAR(ratio, 1.0, kErrorRatioTolerance) << "line " << i + 1 << ", " << merged.header[n];
        minRatio = std::min(minRatio, ratio);
        maxRatio = std::max(maxRatio, ratio);
        ++ratios;
      }
    }
  }
  EXPECT_GE(pulls, 60);
  EXPECT_GE(ratios, 40);
  std::printf("%d bins: largest |pull| %.2f; %d bins of >= %.0f scores: merged / single error %.3f .. %.3f\n", pulls,
              maxPull, ratios, kMinScores, minRatio, maxRatio);

  // compare_results.py finds the merged runs and the single run alike, and a
  // bin of the single run raised by 10 % of its count (about 15 standard
  // deviations) different.
  std::string report;
  EXPECT_EQ(Compare(folder, "Files_merged.txt Files_single.txt", &report), 0) << report;
  EXPECT_NE(report.find("PulseHeight.txt: "), std::string::npos) << report;
  fs::copy(folder + "Files_single.txt", folder + "Files_raised.txt", fs::copy_options::recursive);
  // A result folder under another name holds its copy of the output file and
  // its manifest under that name, as a run into raised.txt writes them.
  fs::rename(folder + "Files_raised.txt/single.txt", folder + "Files_raised.txt/raised.txt");
  fs::rename(folder + "Files_raised.txt/single_files.txt", folder + "Files_raised.txt/raised_files.txt");
  TABLE raised = ReadTable(folder + "Files_raised.txt/PTALLY1_E.txt");
  const auto largest = std::max_element(raised.rows.begin(), raised.rows.end(),
                                        [](const auto& a, const auto& b) { return a[1] < b[1]; });
  const double edge = (*largest)[0];
  (*largest)[1] *= 1.1;
  std::string text;
  for (size_t j = 0; j < raised.header.size(); ++j) text += (j > 0 ? "\t" : "") + raised.header[j];
  for (const std::vector<double>& row : raised.rows) {
    text += "\n";
    for (size_t j = 0; j < row.size(); ++j) text += (j > 0 ? "\t" : "") + Printed("%.14g", row[j]);
  }
  ASSERT_TRUE(WriteTextFile(folder + "Files_raised.txt/PTALLY1_E.txt", text + "\n"));
  EXPECT_EQ(Compare(folder, "Files_merged.txt Files_raised.txt", &report), 1) << report;
  EXPECT_NE(report.find("at E=" + Printed("%g", edge) + " " + raised.header[1]), std::string::npos) << report;
}

TEST(MergeResults, RefusesAnotherInputARepeatedSeedAndARunThatHasNotEnded) {
  if (!PythonPresent()) GTEST_SKIP() << "python3 is missing: merge_results.py not run";
  const std::string folder = MakeScratchFolder("e2e-merge-refused");
  const std::string program = InstallProgramWithAuxData(folder);
  if (program.empty()) GTEST_SKIP() << kAuxDataMissing;
  std::string input = ReadText(std::string(E2E_SOURCE_DIR) + "inputs/merge_photons.txt");
  ASSERT_TRUE(WriteTextFile(folder + "a.txt", input));
  const size_t at = input.find("E 0 700 14");
  ASSERT_NE(at, std::string::npos);
  ASSERT_TRUE(WriteTextFile(folder + "b.txt", input.replace(at, 10, "E 0 700 28")));
  ASSERT_EQ(RunTrenqual(program, folder, "a.txt", "one.txt", 1, 1000), 0);
  ASSERT_EQ(RunTrenqual(program, folder, "a.txt", "same_seed.txt", 1, 2000), 0);
  ASSERT_EQ(RunTrenqual(program, folder, "b.txt", "other_bins.txt", 2, 1000), 0);
  ASSERT_EQ(RunTrenqual(program, folder, "a.txt", "late.txt", 3, 1000), 0);
  // 31330 streams draw on two seeds: those of seed 7 reach seed 8's first.
  for (int seed : {7, 8}) {
    const std::string out = "wide" + std::to_string(seed) + ".txt";
    ASSERT_EQ(RunTrenqual(program, folder, "a.txt", out, seed, 31330, "nStreams 31330"), 0);
    EXPECT_NE(ReadText(folder + out + ".console")
                  .find("Note: 31330 streams of random numbers, more than 31329: stream s is seeded with s mod 31329 "
                        "and the seed + s div 31329, so this run of seed " +
                        std::to_string(seed) + " draws on the seeds " + std::to_string(seed) + " to " +
                        std::to_string(seed + 1) + "."),
              std::string::npos)
        << ReadText(folder + out + ".console");
    EXPECT_NE(ReadText(folder + out).find("\nRandom numbers: seed " + std::to_string(seed) + ", 31330 streams.\n"),
              std::string::npos);
  }
  // A later run into late.txt that never ended: it removed the earlier run's
  // copy of the output file before its first history, and its output file
  // holds the note of a writing during the run and no summary.
  std::string unfinished = ReadText(folder + "late.txt");
  unfinished = unfinished.substr(0, unfinished.find("Elapsed time")) +
               "Tally files written during the run at 60 s hold 640 histories.\n";
  ASSERT_TRUE(WriteTextFile(folder + "late.txt", unfinished));
  ASSERT_TRUE(fs::remove(folder + "Files_late.txt/late.txt"));

  struct REFUSAL {
    const char* folders;
    const char* message;
  };
  const REFUSAL refusals[] = {
      {"Files_one.txt Files_same_seed.txt", "were run with the same seed 1"},
      {"Files_one.txt Files_other_bins.txt",
       "are runs of different inputs: line 21 of Files_one.txt/one.txt, \"E 0 700 14\", against line 21 of "
       "Files_other_bins.txt/other_bins.txt, \"E 0 700 28\""},
      {"Files_wide7.txt Files_wide8.txt",
       "Files_wide7.txt (seed 7, 31330 streams) and Files_wide8.txt (seed 8, 31330 streams) share random numbers"},
      {"Files_one.txt Files_late.txt",
       "Files_late.txt: it has no copy of the output file late.txt: the run has not ended, its tally files were "
       "written during the run at 60 s and hold 640 histories"},
      {"Files_one.txt Files_one.txt", "Files_one.txt is given twice (as Files_one.txt and as Files_one.txt)"},
  };
  for (const REFUSAL& r : refusals) {
    std::string messages;
    EXPECT_EQ(Merge(folder, std::string("-o Files_merged.txt ") + r.folders, &messages), 1) << r.folders;
    EXPECT_NE(messages.find(r.message), std::string::npos) << messages;
    EXPECT_FALSE(fs::exists(folder + "Files_merged.txt"));
  }

  // A later run into the name of a finished one that stops before its first
  // history (a typo in the input, check -1) replaces the output file beside
  // the folder and leaves the folder as the finished run left it: merged.
  std::string typo = ReadText(folder + "a.txt");
  const size_t part = typo.find("PART P");
  ASSERT_NE(part, std::string::npos);
  ASSERT_TRUE(WriteTextFile(folder + "typo.txt", typo.replace(part, 6, "PRAT P")));
  struct STOPPEDRUN {
    const char* out;
    const char* input;
    const char* arguments;
    int exitCode;
  };
  const STOPPEDRUN stopped[] = {{"typo_out.txt", "typo.txt", "", 1}, {"checked_out.txt", "a.txt", "check -1", 0}};
  int seed = 4;
  for (const STOPPEDRUN& r : stopped) {
    const std::string copy = folder + "Files_" + r.out + "/" + r.out;
    ASSERT_EQ(RunTrenqual(program, folder, "a.txt", r.out, seed++, 1000), 0) << r.out;
    ASSERT_EQ(RunTrenqual(program, folder, r.input, r.out, seed++, 1000, r.arguments), r.exitCode) << r.out;
    ASSERT_TRUE(fs::exists(copy)) << r.out;
    ASSERT_NE(ReadText(folder + r.out), ReadText(copy)) << r.out;
    std::string messages;
    EXPECT_EQ(Merge(folder, std::string("-o Files_merged.txt Files_one.txt Files_") + r.out, &messages), 0)
        << r.out << ": " << messages;
    EXPECT_NE(ReadText(folder + "Files_merged.txt/merged.txt").find("number of source particles = 2000"),
              std::string::npos)
        << r.out;
    fs::remove_all(folder + "Files_merged.txt");
  }
}

// The cell table: the absorbed energy and dose of the sphere summed over the
// runs, with an error; the merged pulse-height file of the same cell gives the
// same dose (plot_tally.py --total).
TEST(MergeResults, CellTableAndPulseHeightDoseOfTheMergedRuns) {
  if (!PythonPresent()) GTEST_SKIP() << "python3 is missing: merge_results.py not run";
  const std::string folder = MakeScratchFolder("e2e-merge-cells");
  const std::string program = InstallProgramWithAuxData(folder);
  if (program.empty()) GTEST_SKIP() << kAuxDataMissing;
  fs::copy_file(std::string(E2E_SOURCE_DIR) + "inputs/aluminium_sphere_dose.txt", folder + "sphere.txt");
  for (int k = 1; k <= 3; ++k) {
    const std::string out = "s" + std::to_string(k) + ".txt";
    ASSERT_EQ(RunTrenqual(program, folder, "sphere.txt", out, k, 40), 0) << ReadText(folder + out + ".console");
  }
  std::string messages;
  ASSERT_EQ(Merge(folder, "-o Files_all.txt Files_s1.txt Files_s2.txt Files_s3.txt", &messages), 0) << messages;
  const std::string record = ReadText(folder + "Files_all.txt/all.txt");
  const size_t at = record.find("Absorbed energy and dose in each cell over all 120 histories");
  ASSERT_NE(at, std::string::npos) << record;
  std::istringstream table(record.substr(at));
  std::string line;
  for (int skip = 0; skip < 4; ++skip) std::getline(table, line);
  std::istringstream row(line);
  std::string index, cell, energyError, doseError;
  double energy = 0.0, dose = 0.0;
  row >> index >> cell >> energy >> energyError >> dose >> doseError;
  ASSERT_EQ(cell, "1") << line;
  EXPECT_NE(doseError, "--");
  // Every electron stops in the sphere: the runs' absorbed energies add up
  // to what the three cell tables say.
  double sum = 0.0;
  for (int k = 1; k <= 3; ++k) {
    const std::string text = ReadText(folder + "s" + std::to_string(k) + ".txt");
    std::istringstream lines(text.substr(text.find("Electron activity in each cell")));
    for (int skip = 0; skip < 4; ++skip) std::getline(lines, line);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    ASSERT_EQ(w.size(), 10u) << line;
    sum += std::stod(w[8]);
  }
  EXPECT_NEAR(energy, sum, 1e-9 * sum);

  ASSERT_EQ(RunShell("cd " + Quoted(folder) + "Files_all.txt && python3 " + Quoted(kPlotScript) +
                     " --total PulseHeight_C1.txt > total.txt 2>&1"),
            0)
      << ReadText(folder + "Files_all.txt/total.txt");
  const std::string total = ReadText(folder + "Files_all.txt/total.txt");
  const size_t of = total.find("dose of the run: ");
  ASSERT_NE(of, std::string::npos) << total;
  const double pulseHeightDose = std::stod(total.substr(of + 17));
  EXPECT_NEAR(pulseHeightDose, dose, 1e-6 * dose) << total;

  // The record's cell table drawn with its error bars.
  if (RunShell("python3 " + Quoted(std::string(TQ_SOURCE_ROOT) + "scripts/plot_python.py") + " --quiet") != 0) {
    std::printf("plot_tally.py not run on the cell table: matplotlib is missing\n");
    return;
  }
  EXPECT_EQ(RunShell("cd " + Quoted(folder) + "Files_all.txt && python3 " + Quoted(kPlotScript) +
                     " all.txt --dose -o cells.png > plot.txt 2>&1"),
            0)
      << ReadText(folder + "Files_all.txt/plot.txt");
  EXPECT_GT(fs::exists(folder + "Files_all.txt/cells.png") ? fs::file_size(folder + "Files_all.txt/cells.png") : 0u,
            1000u);
}

}  // namespace
