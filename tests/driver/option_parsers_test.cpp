/*
 * Tests each option parser by calling it with one value string, or null for a missing value, and
 * comparing its status code and exact console output. It then checks the values the parsers store
 * in input::runOptions and related globals. Tables of ParserCase rows drive most checks through
 * ExpectParser. The CPU thread rows depend on TQ_GPU_BUILD, and the CUDA tests are compiled only
 * when it is set. Separate tests cover how an ENDF folder name is resolved, how a log file that is
 * the input file is refused, how the LOG directive opens the log, and how device and ratio lists
 * are split.
 */
#include "driver/input/option_parsers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "driver/input/options.h"
#include "platform/paths.h"
#include "tests/driver/driver_test_support.h"
#include "tests/driver/input_test_support.h"
#include "tests/support/test_paths.h"

namespace {

// One table row: the parser, its argument, the expected code (0 accepted, 1 refused) and the exact
// text it must print.
struct ParserCase {
  Status (*parser)(const char*);
  const char* value;  // null: the value is missing
  int code;
  const char* output;
};

// The value, or "(null)" for a missing one, is attached to both failure messages so a failing row
// can be told apart from the others.
void ExpectParser(const ParserCase& c) {
  CONSOLERUN run = RunParser(c.parser, c.value);
  const char* shown = c.value ? c.value : "(null)";
  EXPECT_EQ(run.code, c.code) << shown;
  EXPECT_EQ(run.output, c.output) << shown;
}

}  // namespace

TEST(OptionParsers, CpuOptions) {
  // A CPU build takes 1 to 2048 threads, so "0" and "2049" fail and blanks after "2048" are
  // allowed; a GPU build takes 0 to 65536 CPU threads. The particle count must be a whole number
  // of at least 1: "1e6" passes, "0.4" and "-5" are below 1, and "1.5", "1e30", "inf" and "0x10"
  // are invalid. The seed must lie from 0 to 30081, and a word with text after its digits is read
  // by its leading integer with a warning.
  const ParserCase cases[] = {
#if TQ_GPU_BUILD
    {ParseTasks, nullptr, 1, "Error: Number of CPU threads is missing.\n"},
    {ParseTasks, "4x", 1, "Error: Invalid number of CPU threads \"4x\".\n"},
    {ParseTasks, "-1", 1, "Error: Invalid number of CPU threads -1 (should be non-negative and less than 65537).\n"},
    {ParseTasks, "0", 0, ""},
    {ParseTasks, "65536", 0, ""},
    {ParseTasks, "65537", 1,
     "Error: Invalid number of CPU threads 65537 (should be non-negative and less than 65537).\n"},
#else
    {ParseTasks, nullptr, 1, "Error: Number of threads is missing.\n"},
    {ParseTasks, "4x", 1, "Error: Invalid number of threads \"4x\".\n"},
    {ParseTasks, "", 1, "Error: Invalid number of threads \"\".\n"},
    {ParseTasks, "0", 1, "Error: Invalid number of threads 0 (should be greater than 0 and less than 2049).\n"},
    {ParseTasks, "1", 0, ""},
    {ParseTasks, "2048 \t", 0, ""},
    {ParseTasks, "2049", 1, "Error: Invalid number of threads 2049 (should be greater than 0 and less than 2049).\n"},
#endif
    {ParseN, nullptr, 1, "Error: The number of particles is missing.\n"},
    {ParseN, "10 x", 1, "Error: Invalid number of particles \"10 x\".\n"},
    {ParseN, "0.4", 1, "Error: The number of particles is less than 1.\n"},
    {ParseN, "-5", 1, "Error: The number of particles is less than 1.\n"},
    {ParseN, "1.5", 1, "Error: Invalid number of particles \"1.5\".\n"},
    {ParseN, "2.5", 1, "Error: Invalid number of particles \"2.5\".\n"},
    {ParseN, "1e6", 0, ""},
    {ParseN, "1e30", 1, "Error: Invalid number of particles \"1e30\".\n"},
    {ParseN, "inf", 1, "Error: Invalid number of particles \"inf\".\n"},
    {ParseN, "0x10", 1, "Error: Invalid number of particles \"0x10\".\n"},
    {ParseSeed, nullptr, 1, "Error: Value of the seed of the random number generator is missing.\n"},
    // The leading integer, never silently: the rest of the word is named.
    {ParseSeed, "x", 0, "Warning: the command line: \"x\" is read as 0.\n"},
    {ParseSeed, "17abc", 0, "Warning: the command line: the text \"abc\" after 17 is ignored.\n"},
    {ParseSeed, "30081", 0, ""},
    {ParseSeed, "30082", 1,
     "Error: Illegal value of the seed of the random number generator \"30082\" (should be from 0 to 30081 "
     "inclusive).\n"},
    {ParseSeed, "-1", 1,
     "Error: Illegal value of the seed of the random number generator \"-1\" (should be from 0 to 30081 inclusive).\n"},
    {ParseNStreams, nullptr, 1, "Error: The number of streams of random numbers is missing.\n"},
    {ParseNStreams, "0", 1, "Error: Invalid number of streams of random numbers \"0\".\n"},
    {ParseNStreams, "3y", 1, "Error: Invalid number of streams of random numbers \"3y\".\n"},
    {ParseNStreams, "3", 0, ""},
    {ParseEndfDir, nullptr, 1, "Error: ENDF directory name is missing.\n"},
    {ParseEndfDir, " \t", 1, "Error: ENDF directory name is missing.\n"},
  };
  // Rows run in order on the shared option globals, so a failing row does not stop the rows after
  // it.
  for (const ParserCase& c : cases) ExpectParser(c);
}

TEST(OptionParsers, StoredValues) {
  // Exponent notation is accepted and stored as a whole count: "2e0" gives 2.
  RunParser(ParseN, "2e0");
  EXPECT_EQ(input::runOptions.nParticles, 2);
  // A seed word with no leading digits is stored as 0, and "17abc" is stored as 17, matching the
  // warnings in the table above.
  RunParser(ParseSeed, "x");
  EXPECT_EQ(input::runOptions.seed, 0);
  RunParser(ParseSeed, "17abc");
  EXPECT_EQ(input::runOptions.seed, 17);
}

TEST(OptionParsers, EndfFolder) {
  // The executable folder ends in '/', so a relative ENDF name can be appended to it directly.
  input::exeFolder = "/opt/trenqual/";
  struct {
    const char* value;
    const char* folder;
  } cases[] = {
      {"data", "/opt/trenqual/data/"},
      {"  lib/endf \t", "/opt/trenqual/lib/endf/"},
      {"/srv/endf", "/srv/endf/"},
      {"/srv/endf/", "/srv/endf/"},
  };
  // Blanks around the name are trimmed. A relative name is appended to exeFolder and an absolute
  // one is kept, and the result always ends in exactly one '/': "lib/endf" becomes exeFolder plus
  // "lib/endf/", and "/srv/endf/" stays as it is.
  for (const auto& c : cases) {
    // The first refused name stops the test, because endfFolder would otherwise still hold the
    // previous row's folder.
    ASSERT_EQ(RunParser(ParseEndfDir, c.value).code, 0);
    EXPECT_EQ(input::endfFolder, c.folder) << c.value;
  }
}

TEST(OptionParsers, LogFile) {
  std::string folder = MakeScratchFolder("log-file");
  input::inputFileName = folder + "Input.txt";
  // The input file gets known content so the test can show afterwards that no log opening
  // overwrote it.
  ASSERT_TRUE(std::ofstream(input::inputFileName) << "N 1\n");

  // The input file itself, by another spelling of its path or through a
  // link, is refused: the log would overwrite it.
  std::filesystem::create_symlink(input::inputFileName, folder + "soft.txt");
  std::filesystem::create_hard_link(input::inputFileName, folder + "hard.txt");
  // Each name reaches the input file: directly, through "./", through the symbolic link and
  // through the hard link. Each must give kInputError with a message that names the input file,
  // and must set logFailed.
  for (const char* name : {"Input.txt", "./Input.txt", "soft.txt", "hard.txt"}) {
    input::logFileName = folder + name;
    testing::internal::CaptureStdout();
    EXPECT_EQ(OpenLogFile(), kInputError) << name;
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error: Log file name is the same as input file name (\"" + input::inputFileName + "\").\n")
        << name;
    EXPECT_TRUE(input::logFailed);
  }

  // The files are compared, not their names folded to one case: on a file
  // system that tells cases apart, INPUT.TXT is another file, and the log.
  input::logFileName = folder + "INPUT.TXT";
  // Whether the file system tells cases apart is found at run time. If INPUT.TXT does not exist,
  // it is another file and the log opens with nothing printed; otherwise it is refused like the
  // names above.
  const bool casesApart = !FileExists(input::logFileName);
  testing::internal::CaptureStdout();
  EXPECT_EQ(OpenLogFile(), casesApart ? kOk : kInputError);
  EXPECT_EQ(testing::internal::GetCapturedStdout().empty(), casesApart);
  // A log is open only in the cases-apart branch; the check after it shows the input file kept "N
  // 1\n" in both branches.
  if (input::logFile != nullptr) fclose(input::logFile);
  input::logFile = nullptr;
  EXPECT_EQ(ReadWholeFile(input::inputFileName), "N 1\n");

  // With a folder that does not exist the open fails, and the message ends with the system's error
  // text.
  input::logFileName = folder + "no-such-folder/log.txt";
  testing::internal::CaptureStdout();
  EXPECT_EQ(OpenLogFile(), kInputError);
  EXPECT_EQ(
      testing::internal::GetCapturedStdout(),
      "Error: Log file \"" + input::logFileName + "\" could not be opened for writing: No such file or directory.\n");

  // When the command line gave no log name, a LOG directive sets it. Blanks around the keyword and
  // the name are trimmed, and the pending line becomes the log's first line.
  input::commandLineGiven.log = false;
  input::pendingLogLine = "TASKS 4\n";
  testing::internal::CaptureStdout();
  EXPECT_EQ(ParseLogFile(nullptr, ("  log   " + folder + "run.log  \n").c_str()), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(input::logFileName, folder + "run.log");
  EXPECT_FALSE(input::logFailed);
  fclose(input::logFile);
  input::logFile = nullptr;
  // The log is reopened to read its first line back.
  FILE* written = fopen(input::logFileName.c_str(), "r");
  ASSERT_NE(written, nullptr);
  char line[64] = {};
  EXPECT_NE(fgets(line, sizeof line, written), nullptr);
  EXPECT_STREQ(line, "TASKS 4\n");
  fclose(written);

  // The keyword must be exactly LOG: "LOGFILE x" returns 0 and does nothing, while LOG with no
  // name returns 1 and prints an error.
  EXPECT_EQ(ParseLogFile(nullptr, "LOGFILE x"), 0);  // not a LOG directive: nothing done
  testing::internal::CaptureStdout();
  EXPECT_EQ(ParseLogFile(nullptr, "LOG"), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: Log file name is missing.\n");

  input::commandLineGiven.log = true;  // the command-line name wins over the directive's
  input::logFileName = folder + "cmd.log";
  // The directive still returns 0 and leaves a log file open, closed below, but logFileName keeps
  // the command-line name.
  EXPECT_EQ(ParseLogFile(nullptr, ("LOG " + folder + "other.log").c_str()), 0);
  EXPECT_EQ(input::logFileName, folder + "cmd.log");
  fclose(input::logFile);
  input::logFile = nullptr;
}

#if TQ_GPU_BUILD
namespace {
// Gives the table a Status(const char*) function that forwards to ParseBankModeThrCuda.
Status BankModeThr(const char* value) { return ParseBankModeThrCuda(value); }
}  // namespace

TEST(OptionParsers, GpuOptions) {
  // CUDA rows: generator type 2 is accepted with a warning and replaced by type 1. A block size
  // must be a power of 2 no greater than 1024, so 0 and 6 fail and 2048 fails on the upper bound.
  // The GPU share of the work must lie strictly between 0 and 1. The average banked count accepts
  // 1 and -0.5 but refuses 0.5 and -1. Missing values are reported per option.
  const ParserCase cases[] = {
      {ParseRandCuda, nullptr, 1,
       "Error: Specification of the random number generator type for CUDA devices is missing.\n"},
      {ParseRandCuda, "a", 1, "Error: Invalid CUDA random number generator type \"a\" (should be 1 or 2).\n"},
      {ParseRandCuda, "3", 1, "Error: Illegal random number generator type for CUDA devices (should be 1 or 2).\n"},
      {ParseRandCuda, "1", 0, ""},
      {ParseRandCuda, "2", 0,
       "Warning: CUDA random number generator type 2 cannot be used with the 32-bit version of Trenqual_CUDA. CUDA "
       "random number generator type set to 1.\n"},
      {ParseSeedCuda, nullptr, 1, "Error: Value of the seed of the CUDA random number generator is missing.\n"},
      {ParseSeedCuda, "1z", 1, "Error: Invalid value of the seed of the CUDA random number generator \"1z\".\n"},
      {ParseSeedCuda, "0.4", 1,
       "Error: Illegal value of the seed of the CUDA random number generator (should be positive and less than "
       "18446744073709551616).\n"},
      {ParseSeedCuda, "1e20", 1,
       "Error: Illegal value of the seed of the CUDA random number generator (should be positive and less than "
       "18446744073709551616).\n"},
      {ParseSeedCuda, "0.5", 0, ""},
      {ParseTasksCuda, nullptr, 1, "Error: Number of GPU tasks per device is missing.\n"},
      {ParseTasksCuda, "q", 1, "Error: Invalid number of GPU tasks \"q\".\n"},
      {ParseTasksCuda, "-1", 1,
       "Error: Invalid number of GPU tasks -1 (should be non-negative and less than 65537).\n"},
      {ParseTasksCuda, "65536", 0, ""},
      {ParseThreadsCuda, nullptr, 1, "Error: Number of GPU threads per device is missing.\n"},
      {ParseThreadsCuda, "1.5", 1, "Error: Invalid number of GPU threads \"1.5\".\n"},
      {ParseThreadsCuda, "70000", 1,
       "Error: Invalid number of GPU threads 70000 (should be non-negative and less than 65537).\n"},
      {ParseTimeCuda, nullptr, 1, "Error: CUDA kernel execution time (in milliseconds) is missing.\n"},
      {ParseTimeCuda, "t", 1, "Error: Invalid CUDA kernel duration \"t\".\n"},
      {ParseTimeCuda, "0", 1, "Error: Invalid CUDA kernel duration (in milliseconds) 0 (should be greater than 0).\n"},
      {ParseTimeCuda, "0.5", 0, ""},
      {ParseBlockSizeCuda, nullptr, 1, "Error: number of CUDA threads in one block is missing.\n"},
      {ParseBlockSizeCuda, "8x", 1, "Error: Invalid block size for CUDA kernel execution \"8x\".\n"},
      {ParseBlockSizeCuda, "0", 1, "Error: The block size for CUDA kernel execution (0) is not a power of 2.\n"},
      {ParseBlockSizeCuda, "6", 1, "Error: The block size for CUDA kernel execution (6) is not a power of 2.\n"},
      {ParseBlockSizeCuda, "2048", 1, "Error: Number of threads per block is greater than 1024.\n"},
      {ParseBlockSizeCuda, "1", 0, ""},
      {ParseBlockSizeCuda, "2", 0, ""},
      {ParseBlockSizeCuda, "512", 0, ""},
      {ParseBlockSizeCuda, "1024", 0, ""},
      {ParseRatioCuda, nullptr, 1, "Error: Fraction of particle histories assigned to CUDA devices is missing.\n"},
      {ParseRatioCuda, "r", 1, "Error: Invalid GPU/total workload ratio \"r\".\n"},
      {ParseRatioCuda, "0", 1,
       "Error: Invalid GPU/total workload ratio 0 (should be greater than 0 and less than 1).\n"},
      {ParseRatioCuda, "1", 1,
       "Error: Invalid GPU/total workload ratio 1 (should be greater than 0 and less than 1).\n"},
      {ParseRatioCuda, "0.999", 0, ""},
      {ParseFirstCuda, nullptr, 1, "Error: Sequence number of the first used CUDA device is missing.\n"},
      {ParseFirstCuda, "33", 1, "Error: Invalid number of the first used CUDA device \"33\".\n"},
      {ParseFirstCuda, "0", 0, ""},
      {ParseLastCuda, nullptr, 1, "Error: Error: Sequence number of the last used CUDA device is missing.\n"},
      {ParseLastCuda, "x", 1, "Error: Invalid number of the last used CUDA device \"x\".\n"},
      {ParseLastCuda, "32", 0, ""},
      {ParseStreamsCuda, nullptr, 1, "Error: Number of random number streams per one CUDA task is missing.\n"},
      {ParseStreamsCuda, "0", 1, "Error: Invalid number of streams of random numbers per one task \"0\".\n"},
      {ParseAvgBankedCuda, "0.5", 1,
       "Error: Invalid value of the average number of banked particles per one CUDA task \"0.5\"\n  (note: a negative "
       "number would mean the fraction of the global memory allocated for all banked particles on each CUDA "
       "device).\n"},
      {ParseAvgBankedCuda, "-1", 1,
       "Error: Invalid value of the average number of banked particles per one CUDA task \"-1\"\n  (note: a negative "
       "number would mean the fraction of the global memory allocated for all banked particles on each CUDA "
       "device).\n"},
      {ParseAvgBankedCuda, "1", 0, ""},
      {ParseAvgBankedCuda, "-0.5", 0, ""},
      {ParseAvgBankedCuda, nullptr, 1,
       "Error: Average number of banked particles per one CUDA task is missing\n   (note: a negative number would mean "
       "the fraction of the global memory allocated for all banked particles on each CUDA device).\n"},
      {ParseMaxBankedRatioCuda, "0.9", 1,
       "Error: Invalid value of the ratio of the maximum and average numbers of banked particles per one CUDA task "
       "\"0.9\".\n"},
      {ParseMaxBankedRatioCuda, "1", 0, ""},
      {ParseStatsCuda, "4", 1, "Error: Invalid CUDA statistice option value \"4\" (should be from 0 to 3).\n"},
      {ParseStatsCuda, nullptr, 1, "Error: Value of the CUDA statistics output option is missing.\n"},
      {ParseHeapCuda, nullptr, 1, "Error: Error: Value of the CUDA heap option is missing.\n"},
      {ParseHeapCuda, "-1", 1, "Error: Invalid CUDA heap option value \"-1\" (should be 0, 1 or 2).\n"},
      {ParseHeapCuda, "2", 0, ""},
      {ParseBalanceCuda, nullptr, 1, "Error: Value of the CUDA workload balancing option is missing.\n"},
      {ParseBalanceCuda, "2", 1, "Error: Invalid CUDA workload balancing option value \"2\" (should be 0 or 1).\n"},
      {ParseBalanceCuda, "0", 0, ""},
      {BankModeThr, "0", 0, ""},
      {BankModeThr, "1", 0, ""},
      {BankModeThr, nullptr, 1,
       "Error: Value of the CUDA banked particles buffer fill ratio corresponding to the change of the electron "
       "banking mode is missing.\n"},
  };
  for (const ParserCase& c : cases) ExpectParser(c);
}

TEST(OptionParsers, GpuStoredValues) {
  // Checks the stored values as well as the codes. Type 2 is stored as 1, first device "0" is
  // stored as -1, statistics option 2 sets deviceStatsMonitor, and seed "1e19" is stored exactly
  // as the integer 10000000000000000000.
  RunParser(ParseRandCuda, "2");
  EXPECT_EQ(input::runOptions.rand_CUDA, 1);
  RunParser(ParseFirstCuda, "0");
  EXPECT_EQ(input::runOptions.first_CUDA, -1);
  RunParser(ParseStatsCuda, "2");
  EXPECT_TRUE(input::runOptions.deviceStatsMonitor);
  RunParser(ParseSeedCuda, "1e19");
  EXPECT_EQ(input::runOptions.seed_CUDA, 10000000000000000000ull);
}

TEST(OptionParsers, DeviceAndRatioLists) {
  int32_t devices[kMaxCudaDevices];
  double ratios[kMaxCudaDevices];
  // count starts at -1, so each call is shown to write it.
  int32_t count = -1;
  testing::internal::CaptureStdout();
  // Items may be split by blanks, tabs or commas; "1 2\t3" gives three devices, the last being 3.
  EXPECT_EQ(ParseDeviceList("1 2\t3", devices, &count, "d"), kOk);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(devices[2], 3);
  // A device that appears twice makes the list fail and resets count to 0. The calls after it show
  // that a device of 33, a list with no items, and a missing list also fail.
  EXPECT_EQ(ParseDeviceList("1,2,2", devices, &count, "d"), kInputError);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(ParseDeviceList("33", devices, &count, "d"), kInputError);
  EXPECT_EQ(ParseDeviceList(", ,", devices, &count, "d"), kInputError);
  EXPECT_EQ(ParseDeviceList(nullptr, devices, &count, "d"), kInputError);
  std::string forty;
  // This builds 40 comma-separated items: 1 to 32, then eight 99s.
  for (int i = 1; i <= 40; ++i) forty += std::to_string(i <= 32 ? i : 99) + ",";
  // Only the first 32 items are read, so the out-of-range 99s are never checked and the call
  // succeeds.
  EXPECT_EQ(ParseDeviceList(forty.c_str(), devices, &count, "d"), kOk);
  EXPECT_EQ(count, 32);  // items past 32 are ignored
  // Commas with or without blanks split ratios, and 1.5 and 0 are both accepted; "0.5x" fails and
  // resets count to 0.
  EXPECT_EQ(ParseRatioList("0.5, 1.5,0", ratios, &count, "r"), kOk);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(ratios[1], 1.5);
  EXPECT_EQ(ParseRatioList("0.5x", ratios, &count, "r"), kInputError);
  EXPECT_EQ(count, 0);
  // All messages of this test were captured together. Only the one for the null list is checked,
  // and its wording takes the "d" name passed in.
  std::string output = testing::internal::GetCapturedStdout();
  EXPECT_NE(output.find("Error: List of d is missing.\n"), std::string::npos);
}
#endif
