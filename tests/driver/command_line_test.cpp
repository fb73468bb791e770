/*
 * Tests the command-line scan by running argument lists through RunCommandLine and comparing the
 * exit code and the exact console text with the expected ones, and checks that accepted values
 * reach the input options and the compiler's system variables. The usage text is captured straight
 * from PrintUsage and checked against the keyword table from CommandLineKeywordNames. Expected
 * listings and messages depend on the build (gpuBuild at run time, TQ_GPU_BUILD when compiling),
 * so one source serves both programs. A last test checks the data folders that FindProgramFolders
 * places under the executable folder.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/common/build_variant.h"
#include "driver/input/options.h"
#include "driver/passes/command_line.h"
#include "language/compiler.h"
#include "platform/paths.h"
#include "tests/driver/driver_test_support.h"
#include "tests/support/test_paths.h"

namespace {

// One scan: the arguments after the program name (each "$IN" becomes the existing input file), the
// expected exit code and the exact console text.
struct ScanCase {
  std::vector<std::string> args;
  int code;
  std::string output;
};

// The arguments are joined with trailing spaces only so that a failed expectation names its case.
void ExpectScan(const ScanCase& c) {
  CONSOLERUN run = RunCommandLine(c.args);
  std::string shown;
  for (const std::string& arg : c.args) shown += arg + " ";
  EXPECT_EQ(run.code, c.code) << shown;
  EXPECT_EQ(run.output, c.output) << shown;
}

// The fflush makes buffered output reach the capture before GetCapturedStdout reads it; without it
// part of the usage could be missing.
std::string UsageText() {
  testing::internal::CaptureStdout();
  PrintUsage();
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// Too few arguments: the message, then the usage.
std::string MissingWithUsage() { return "Some command-line arguments are missing.\n\n" + UsageText(); }

// A word in a keyword's place that is none, with the pointer to the list.
std::string InvalidKeyword(const std::string& word) {
  // The program named in the pointer to --help follows gpuBuild, so the expected text matches
  // whichever build runs the tests.
  return "Error: Invalid command-line keyword \"" + word + "\" (run \"" + (gpuBuild ? "Trenqual_CUDA" : "Trenqual") +
         " --help\" for the list of keywords).\n";
}

// Builds total - 1 arguments, so that with the program name argv holds exactly total entries.
// Index 2 gets "N" and index 3 gets "5", so "N 5" pairs follow "in $IN". For 91 the list has 90
// entries (44 pairs): the count is allowed and the second N is reported as a duplicate. For 92 the
// count itself is refused.
std::vector<std::string> ManyArguments(int total) {
  std::vector<std::string> args = {"in", "$IN"};
  while (static_cast<int>(args.size()) + 1 < total) args.push_back(args.size() % 2 == 0 ? "N" : "5");
  return args;
}

}  // namespace

TEST(CommandLine, ArgumentScan) {
  // Keywords match regardless of case and leading blanks, and a duplicate is reported in lowercase
  // ("IN" then "in" names "in"). "in=" passes as the first argument, but "in=" or "out=" later, or
  // a value joined to its keyword ("in=a.txt"), are invalid keywords. A trailing blank is accepted
  // in "writeLog 1 " but not in "E 1e6 ". seed "x" only warns and reads as 0, so the code stays 0.
  const ScanCase cases[] = {
      {{"in", "$IN"}, 0, ""},
      {{"in=", "$IN"}, 0, ""},
      {{"  in", "$IN"}, 0, ""},
      {{"In", "$IN", "OUT", "o.txt", "Log", "l.txt", "alt", "a.txt"}, 0, ""},
      {{"in", "$IN"}, 0, ""},
      {{}, 1, MissingWithUsage()},
      {{"in"}, 1, MissingWithUsage()},
      {{"in", "$IN", "out"}, 1, "Some command-line arguments are missing.\n"},
      {{"in", "$IN", "@4"}, 1, "Some command-line arguments are missing.\n"},
      {{"out", "x.txt", "N", "100"}, 1, "Input file name is missing.\n"},
      {{"in", "$IN", "in", "b.txt"}, 1, "Error: Duplicate command-line keyword \"in\".\n"},
      {{"IN", "$IN", "in", "b.txt"}, 1, "Error: Duplicate command-line keyword \"in\".\n"},
      {{"in", "$IN", "in=", "b.txt"}, 1, InvalidKeyword("in=")},
      {{"in=a.txt", "x"}, 1, InvalidKeyword("in=a.txt")},
      {{"out", "a.txt", "out=", "b.txt"}, 1, InvalidKeyword("out=")},
      {{"in", "$IN", "N", "5", "n", "6"}, 1, "Error: Duplicate command-line keyword \"n\".\n"},
      {{"in", "$IN", "bogus", "1"}, 1, InvalidKeyword("bogus")},
      {{"in", "missing-file.txt"},
       1,
       "Error: Input file \"missing-file.txt\" could not be opened for reading: No such file or directory.\n"},
      {{"@3", "x"}, 1, "Invalid value of a system variable \"x\" (should be a number).\n"},
      {{"@3", "1.5x"}, 1, "Invalid value of a system variable \"1.5x\" (should be a number).\n"},
      {{"@10", "1"}, 1, InvalidKeyword("@10")},
      {{"@3", "1", "@3", "2"}, 1, "Error: Duplicate command-line keyword \"@3\".\n"},
      {{"in", "$IN", "output_cs", "2"},
       1,
       "Invalid value of the option for cross section output \"2\" (should be 0 or 1).\n"},
      {{"in", "$IN", "output_cs", "1"}, 0, ""},
      {{"in", "$IN", "writeLog", "x"},
       1,
       "Invalid value of the option for logging the programmatically generated input directives (should be 1 or 0).\n"},
      {{"in", "$IN", "writeLog", "1 "}, 0, ""},
      {{"in", "$IN", "check", "-2"},
       1,
       "Invalid value of the option for checking of file with input directives \"-2\" (should be 1, 0 or -1).\n"},
      {{"in", "$IN", "check", "-1"}, 0, ""},
      {{"in", "$IN", "E", "0"}, 0, ""},
      {{"in", "$IN", "E", "-1"}, 1, "Error: Invalid energy value \"-1\".\n"},
      {{"in", "$IN", "E", "1e6 "}, 1, "Error: Invalid energy value \"1e6 \".\n"},
      {{"in", "$IN", "E", ""}, 1, "Error: Invalid energy value \"\".\n"},
      {{"in", "$IN", "E", "nan"}, 1, "Error: Invalid energy value \"nan\".\n"},
      {{"in", "$IN", "tasks", "4"}, 0, ""},
      {{"in", "$IN", "N", "1e6"}, 0, ""},
      {{"in", "$IN", "seed", "x"}, 0, "Warning: the command line: \"x\" is read as 0.\n"},
      {{"in", "$IN", "nStreams", "0"}, 1, "Error: Invalid number of streams of random numbers \"0\".\n"},
      {{"in", "$IN", "dir", "  "}, 1, "Error: ENDF directory name is missing.\n"},
      {ManyArguments(91), 1, "Error: Duplicate command-line keyword \"N\".\n"},
      {ManyArguments(92), 1, "The number of command-line arguments is too large.\n"},
  };
  // The cases do not affect each other: each RunCommandLine resets the options, zeroes the system
  // variables and closes the input file opened by the scan before it.
  for (const ScanCase& c : cases) ExpectScan(c);
}

// The usage names every keyword this program accepts, one line each with its
// value and meaning, and no keyword of the other program; "-h" and "--help"
// alone ask for it, anything more is a command line to read.
TEST(CommandLine, UsageListsTheKeywordsOfThisProgram) {
  const std::string usage = UsageText();
  const char* program = gpuBuild ? "Trenqual_CUDA" : "Trenqual";
  // rfind at position 0 returning 0 means the usage begins with this line.
  EXPECT_EQ(usage.rfind(std::string("Usage: ") + program + " in <input file> [keyword value] ...\n", 0), 0u) << usage;
  // A keyword is listed if a line starts with two blanks, its form and a blank. It must appear
  // exactly when the build is the GPU one or the keyword is not GPU-only. The "@<d>" form is
  // skipped because the usage shows it as the single range line checked below.
  for (const KEYWORDNAME& k : CommandLineKeywordNames()) {
    if (k.form == "@<d>") continue;
    const bool listed = usage.find("\n  " + k.form + " ") != std::string::npos;
    EXPECT_EQ(listed, gpuBuild || !k.gpuOnly) << k.form;
  }
  EXPECT_NE(usage.find("\n  @0 .. @9 "), std::string::npos);
  EXPECT_NE(usage.find(std::string("Example:\n  ") + program + " in "), std::string::npos);
  EXPECT_NE(usage.find("docs/manual.md"), std::string::npos);

  struct CASE {
    std::vector<const char*> argv;
    bool usage;
  };
  // Usage is asked for only by exactly one argument, "-h" or "--help", with surrounding blanks
  // allowed but case kept ("--HELP" and "help" do not count). No argument or more arguments make a
  // command line to read.
  const CASE cases[] = {
      {{"Trenqual", "--help"}, true},   {{"Trenqual", "-h"}, true},
      {{"Trenqual", " -h "}, true},     {{"Trenqual"}, false},
      {{"Trenqual", "-h", "x"}, false}, {{"Trenqual", "--HELP"}, false},
      {{"Trenqual", "help"}, false},    {{"Trenqual", "in", "--help"}, false},
  };
  for (const CASE& c : cases) {
    EXPECT_EQ(AsksForUsage(static_cast<int>(c.argv.size()), c.argv.data()), c.usage) << c.argv.size();
  }
}

TEST(CommandLine, ValuesReachTheirOptions) {
  // Values are taken by position after their keyword, so "log" is the value of "out" and "@0"
  // takes "-2.5" with its sign.
  CONSOLERUN run = RunCommandLine({"in", "$IN",    "out",   "log", "N",    "2",  "@0",       "-2.5", "@9",  "1e3",
                                   "E",  "662000", "check", "0",   "seed", "77", "nStreams", "12",   "alt", "x.alt"});
  ASSERT_EQ(run.code, 0) << run.output;
  EXPECT_EQ(input::outputFileName, "log");  // a value may look like a keyword
  EXPECT_EQ(input::runOptions.nParticles, 2);
  EXPECT_EQ(language::compiler->SystemVariable(0), -2.5);
  EXPECT_EQ(language::compiler->SystemVariable(9), 1000.0);
  // @5 is not on the command line, so it keeps the 0.0 that RunCommandLine set; "1e3" for @9 reads
  // as 1000.
  EXPECT_EQ(language::compiler->SystemVariable(5), 0.0);
  EXPECT_TRUE(input::runOptions.sourceEnergyGiven);
  EXPECT_EQ(input::runOptions.sourceEnergy, 662000.0);
  EXPECT_EQ(input::runOptions.check, 0);
  EXPECT_EQ(input::runOptions.seed, 77);
  EXPECT_EQ(input::runOptions.nStreams, 12);
  EXPECT_EQ(input::altFileName, "x.alt");
  EXPECT_EQ(input::inputFileName, ExistingInputFile());
  EXPECT_NE(input::inputFile, nullptr);
  EXPECT_TRUE(input::commandLineGiven.out && input::commandLineGiven.N && input::commandLineGiven.seed);
  // The "log" flag stays unset because "log" was only consumed as the value of out.
  EXPECT_FALSE(input::commandLineGiven.tasks || input::commandLineGiven.log);
}

// Names of 3000 and 3001 characters must come through with their exact length, so no fixed-size
// buffer may cut them.
TEST(CommandLine, LongFileNamesAreKeptWhole) {
  std::string longName(3000, 'a');
  CONSOLERUN run = RunCommandLine({"in", "$IN", "out", longName, "log", longName + "b"});
  ASSERT_EQ(run.code, 0) << run.output;
  EXPECT_EQ(input::outputFileName, longName);
  EXPECT_EQ(input::logFileName.size(), 3001u);
}

// In the GPU build only the invalid-keyword message is ruled out, since the value "1" may still be
// refused for another reason. Every other build must fail with exactly that message for each of
// the 23 keywords.
TEST(CommandLine, GpuKeywordsBelongToTheGpuBuild) {
  const char* gpuKeywords[] = {"rand_CUDA",    "seed_CUDA",      "threads_CUDA",        "tasks_CUDA",
                               "time_CUDA",    "blockSize_CUDA", "ratio_CUDA",          "first_CUDA",
                               "last_CUDA",    "use_CUDA",       "skip_CUDA",           "r_CUDA",
                               "em_CUDA",      "emfirst_CUDA",   "emlast_CUDA",         "emulate_CUDA",
                               "streams_CUDA", "avgBanked_CUDA", "maxBankedRatio_CUDA", "stats_CUDA",
                               "heap_CUDA",    "balance_CUDA",   "bankModeThr_CUDA"};
  for (const char* keyword : gpuKeywords) {
    CONSOLERUN run = RunCommandLine({"in", "$IN", keyword, "1"});
#if TQ_GPU_BUILD
    EXPECT_EQ(run.output.find("Invalid command-line keyword"), std::string::npos) << keyword;
#else
    EXPECT_EQ(run.code, 1) << keyword;
    EXPECT_EQ(run.output, InvalidKeyword(keyword));
#endif
  }
}

#if TQ_GPU_BUILD
// "tasks 0" is accepted here. emulate_CUDA 1 and em_CUDA conflict in either order, and the message
// names the keyword that comes second. emulate_CUDA 0 allows em_CUDA, but emfirst_CUDA still
// conflicts with any given emulate_CUDA, and emlast_CUDA conflicts with em_CUDA.
TEST(CommandLine, GpuOnlyValues) {
  const ScanCase cases[] = {
      {{"in", "$IN", "tasks", "0"}, 0, ""},
      {{"in", "$IN", "use_CUDA", "1,2,2"},
       1,
       "Error: Invalid list of the used CUDA devices on the command line \"1,2,2\" (device numbers must all be "
       "different, comma-delimited and from 1 to 32).\n"},
      {{"in", "$IN", "r_CUDA", "0.5,-1"},
       1,
       "Error: Invalid list of CUDA device ratios on the command line \"0.5,-1\" (ratios must be comma-delimited and "
       "non-negative).\n"},
      {{"in", "$IN", "emfirst_CUDA", "33"}, 1, "Invalid number of the first emulated CUDA device \"33\".\n"},
      {{"in", "$IN", "emlast_CUDA", "x"}, 1, "Invalid number of the last emulated CUDA device \"x\".\n"},
      {{"in", "$IN", "emulate_CUDA", "2"},
       1,
       "Invalid value of the option for emulation of all CUDA devices \"2\" (should be 0 or 1).\n"},
      {{"in", "$IN", "em_CUDA", "1", "emulate_CUDA", "1"},
       1,
       "The command-line keyword \"emulate_CUDA\" cannot be used together with \"em_CUDA\", \"emfirst_CUDA\" or "
       "\"emlast_CUDA\".\n"},
      {{"in", "$IN", "emulate_CUDA", "1", "em_CUDA", "1"},
       1,
       "The command-line keyword \"em_CUDA\" cannot be used together with \"emulate_CUDA\", \"emfirst_CUDA\" or "
       "\"emlast_CUDA\".\n"},
      {{"in", "$IN", "emulate_CUDA", "0", "em_CUDA", "1"}, 0, ""},
      {{"in", "$IN", "emulate_CUDA", "0", "emfirst_CUDA", "1"},
       1,
       "The command-line keyword \"emfirst_CUDA\" cannot be used together with \"em_CUDA\" or \"emulate_CUDA\".\n"},
      {{"in", "$IN", "em_CUDA", "2", "emlast_CUDA", "3"},
       1,
       "The command-line keyword \"emlast_CUDA\" cannot be used together with \"em_CUDA\" or \"emulate_CUDA\".\n"},
      {{"in", "$IN", "emfirst_CUDA", "2", "emulate_CUDA", "1"},
       1,
       "The command-line keyword \"emulate_CUDA\" cannot be used together with \"em_CUDA\", \"emfirst_CUDA\" or "
       "\"emlast_CUDA\".\n"},
      {{"in", "$IN", "bankModeThr_CUDA", "-0.1"},
       1,
       "Error: Invalid value of the CUDA banked particles buffer fill ratio corresponding to the change of the "
       "electron banking mode \"-0.1\" (should be between 0 and 1).\n"},
      {{"in", "$IN", "blockSize_CUDA", "2048"}, 1, "Error: Number of threads per block is greater than 1024.\n"},
  };
  for (const ScanCase& c : cases) ExpectScan(c);
}
#endif

// The executable folder must end with '/' and exist. The defaults are formed by appending the
// subfolder names to it.
TEST(ProgramFolders, ExecutableFolderAndDefaults) {
  FindProgramFolders("Trenqual");
  ASSERT_FALSE(input::exeFolder.empty());
  EXPECT_EQ(input::exeFolder.back(), '/');
  EXPECT_TRUE(FileExists(input::exeFolder));
  EXPECT_EQ(input::dataFolder, input::exeFolder + "Data/");
  EXPECT_EQ(input::endfFolder, input::exeFolder + "ENDF/");
  EXPECT_EQ(input::bremsTableFolder, input::exeFolder + "Brems_angular_prob_dens/");
}
