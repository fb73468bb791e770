// Tally files written by the run monitor while the workers score: the files
// are summed from snapshots that the workers take between two histories, so
// the monitor never reads an array a worker is adding to (the thread
// sanitizer build checks it) and every interim file holds whole histories;
// and the ticks at which a tally's interval makes them due.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/pulse_height.h"
#include "core/tally_tables.h"
#include "core/task.h"
#include "driver/directives/pulse_height_directives.h"
#include "driver/input/input_reader.h"
#include "driver/passes/input_passes.h"
#include "driver/run/monitored_tallies.h"
#include "driver/run/run_loop.h"
#include "driver/run/run_monitor.h"
#include "platform/clock.h"
#include "platform/threads.h"
#include "tests/run/run_fixture.h"
#include "tests/support/test_paths.h"

namespace {

constexpr int32_t kBins = 4;
constexpr int kSteps = 3;  // steps per history, each scoring every bin
constexpr int kWorkers = 4;
int stepsOfHistory[kWorkers];  // per record, written by the record's thread only

std::atomic<int> interimWrites{0};
std::vector<std::string> interimFiles;   // the file as the monitor left it, per write (main thread only)
std::vector<uint64_t> interimHistories;  // the histories the run says each write holds
std::string tallyPath;

std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The monitor's refresh, followed by a look at the file it left and the
// histories the run says it holds.
void RefreshAndRead(double now, double invHistories) {
  CollectDeviceTallies(now, invHistories);
  interimFiles.push_back(ReadFile(tallyPath));
  interimHistories.push_back(InterimHistories());
  ++interimWrites;
}

// Every interaction of a history adds one count to every bin, in bin order:
// a reader that caught a worker between two bins would see unequal bins.
// Every worker asks for a monitor tick every kStepsPerTick steps and pauses
// until the main thread, the monitor's, has written the file (at most
// kLongestPauseMs), so that the file is written many times while the workers
// score even when a loaded machine gives the main thread little time.
constexpr int kStepsPerTick = 30;
constexpr int kLongestPauseMs = 50;
int stepsOfWorker[kWorkers];  // per record, written by the record's thread only

void PauseForAWrite() {
  const int before = interimWrites.load();
  RequestMonitorTick();
  for (int ms = 0; ms < kLongestPauseMs && interimWrites.load() == before; ++ms) SleepMilliseconds(1);
}

StepResult ScoringStep(CTask& t) {
  for (int32_t b = 0; b < kBins; ++b) ++t.pulseHeightHist[0][b];
  if (++stepsOfWorker[t.threadNo] % kStepsPerTick == 0) PauseForAWrite();
  t.photonSurvival = 0;
  if (++stepsOfHistory[t.threadNo] < kSteps) return kStepGoesOn;
  stepsOfHistory[t.threadNo] = 0;
  return kStepInteraction;
}

// The N column of a pulse-height file ("E\tN\tRelSDev" and one line per bin).
std::vector<long long> CountsOf(const std::string& text) {
  std::vector<long long> counts;
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);  // header
  while (std::getline(lines, line)) {
    const size_t tab = line.find('\t');
    if (tab != std::string::npos) counts.push_back(std::atoll(line.c_str() + tab + 1));
  }
  return counts;
}

}  // namespace

TEST(InterimTallies, FilesWrittenDuringTheRunHoldWholeHistoriesOnly) {
  const std::string folder = MakeScratchFolder("interim-tallies");
  DefineWatchedPulseHeightTally(kBins, CONTROLTALLY{0, -1, 0.0});
  for (int& n : stepsOfHistory) n = 0;
  for (int& n : stepsOfWorker) n = 0;
  ASSERT_EQ(PrepareRun(kWorkers, 8, 3000, ScoringStep), 0);
  input::filesFolder = folder + "Files";
  tallyPath = input::filesFolder + "/PulseHeight.txt";
  BuildControlEntries();
  ASSERT_TRUE(PrepareTallySnapshots());
  interimWrites = 0;
  interimFiles.clear();
  interimHistories.clear();
  run::controlRefresh = RefreshAndRead;
  testing::internal::CaptureStdout();
  const int code = RunLoop();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(CloseTallyFiles(), 0);
  FinishRun();
  ForgetPulseHeightTallies();

  ASSERT_GT(interimWrites.load(), 10);
  int nonEmpty = 0;
  for (size_t i = 0; i < interimFiles.size(); ++i) {
    const std::string& text = interimFiles[i];
    const std::vector<long long> counts = CountsOf(text);
    ASSERT_EQ(counts.size(), static_cast<size_t>(kBins)) << text;
    // Whole histories: kSteps counts per history in every bin alike.
    for (int32_t b = 1; b < kBins; ++b) EXPECT_EQ(counts[static_cast<size_t>(b)], counts[0]) << text;
    EXPECT_EQ(counts[0] % kSteps, 0) << text;
    // The files are normalised to exactly the histories they hold (a count
    // read before the snapshot was short by up to one history per worker).
    if (counts[0] > 0) {
      EXPECT_EQ(static_cast<long long>(interimHistories[i]) * kSteps, counts[0]) << text;
    }
    EXPECT_LE(counts[0], 3000LL * kSteps);
    nonEmpty += counts[0] > 0 ? 1 : 0;
  }
  EXPECT_GT(nonEmpty, 0);
}

// The monitor's calls at given run times (its ticks come a little more than
// a second apart): a tally is written at the first tick more than its
// interval after the tick that last wrote it.
TEST(InterimTallies, WrittenAtTheFirstTickAfterTheirInterval) {
  struct Case {
    const char* name;
    double interval;                // s
    std::vector<double> ticks;      // run times of the monitor's calls, s
    std::vector<int> writingTicks;  // indices of the calls that write the file
  };
  const std::vector<double> seconds = {1.0004, 2.0008, 3.0012, 4.0016, 5.002, 6.0024};
  const Case cases[] = {
      {"1 s: every tick", 1.0, seconds, {0, 1, 2, 3, 4, 5}},
      {"2 s: every second tick", 2.0, seconds, {1, 3, 5}},
      {"2.5 s: every third tick", 2.5, seconds, {2, 5}},
      {"10 s: not when exactly 10 s have passed", 10.0, {10.0, 10.5, 20.5, 21.0}, {1, 3}},
  };
  const std::string folder = MakeScratchFolder("interim-tally-intervals");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DefineWatchedPulseHeightTally(kBins, CONTROLTALLY{0, -1, 0.0});
    directives::pulseHeightTally[0].interval = c.interval;
    ASSERT_EQ(PrepareRun(1, 1, 100, nullptr), 0);
    input::filesFolder = folder + "Files";
    BuildControlEntries();
    ASSERT_TRUE(PrepareTallySnapshots());
    // Each writing adds its line to the output file.
    input::outputFile = std::tmpfile();
    ASSERT_NE(input::outputFile, nullptr);
    std::vector<int> writingTicks;
    long size = 0;
    for (size_t k = 0; k < c.ticks.size(); ++k) {
      CollectDeviceTallies(c.ticks[k], 1.0 / 100.0);
      if (std::ftell(input::outputFile) > size) writingTicks.push_back(static_cast<int>(k));
      size = std::ftell(input::outputFile);
    }
    std::fclose(input::outputFile);
    input::outputFile = nullptr;
    EXPECT_EQ(writingTicks, c.writingTicks);
    EXPECT_EQ(CloseTallyFiles(), 0);
    FinishRun();
    ForgetPulseHeightTallies();
  }
}

// A writing that took longer than the interval is not followed at once by
// the next: the pause after its end is at least as long as it took.
TEST(InterimTallies, TheNextWritingWaitsAsLongAsTheLastOneTook) {
  struct Case {
    const char* name;
    double now, lastTick, lastSeconds;  // s
    bool mayStart;
  };
  const Case cases[] = {
      {"a quick writing: the next tick may write", 2.0, 1.0, 0.01, true},
      {"no writing yet", 1.0, 0.0, 0.0, true},
      {"1.66 s of writing: not at the tick 1.7 s later", 2.7, 1.0, 1.66, false},
      {"... nor 3.3 s later", 4.3, 1.0, 1.66, false},
      {"... but 3.32 s later", 4.32, 1.0, 1.66, true},
      {"a 10 s writing waits 10 s after its end", 21.0, 1.0, 10.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WritingMayStart(c.now, c.lastTick, c.lastSeconds), c.mayStart);
  }
}

namespace {

// A history of kLongHistoryMs, one step a few milliseconds.
constexpr int64_t kLongHistoryMs = 4000;
int64_t longHistoryStartMs[kWorkers];  // per record, written by the record's thread only

StepResult LongHistory(CTask& t) {
  if (stepsOfHistory[t.threadNo]++ == 0) longHistoryStartMs[t.threadNo] = MillisecondsSinceStart();
  SleepMilliseconds(5);
  if (MillisecondsSinceStart() - longHistoryStartMs[t.threadNo] < kLongHistoryMs) return kStepGoesOn;
  stepsOfHistory[t.threadNo] = 0;
  t.photonSurvival = 0;
  return kStepInteraction;
}

}  // namespace

// A writing due while the workers run histories of seconds waits for them
// (the files hold whole histories): the warning says that the wait, not the
// writing, outlasted the interval.
TEST(InterimTallies, AWaitForLongHistoriesIsNotBlamedOnTheWriting) {
  const std::string folder = MakeScratchFolder("interim-long-histories");
  DefineWatchedPulseHeightTally(kBins, CONTROLTALLY{0, -1, 0.0});
  directives::pulseHeightTally[0].interval = 1.0;
  for (int& n : stepsOfHistory) n = 0;
  ASSERT_EQ(PrepareRun(2, 2, 2, LongHistory), 0);
  input::filesFolder = folder + "Files";
  BuildControlEntries();
  ASSERT_TRUE(PrepareTallySnapshots());
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunLoop(), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(CloseTallyFiles(), 0);
  FinishRun();
  ForgetPulseHeightTallies();
  EXPECT_NE(out.find("\nWarning: the tally files due during the run waited "), std::string::npos) << out;
  EXPECT_NE(out.find(" for the histories in flight to end (the files hold whole histories only), longer than their "
                     "output interval of 1 s: the histories are that long, the writing itself took "),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("Warning: writing the tally files during the run took"), std::string::npos) << out;
}
