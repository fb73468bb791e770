// The built Trenqual reads an input with check 0: the output file holds the
// command line, the echo of every input line and the closing dashes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace {
std::string ReadOutput(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}
}  // namespace

TEST(EndToEnd, CheckZeroEchoesTheInput) {
  PROGRAMRUN run = RunProgram(TRENQUAL_PATH, "simple_layer.txt", {"in", "simple_layer.txt", "check", "0", "N", "100"});
  ASSERT_EQ(run.exitCode, 0) << run.console;
  EXPECT_EQ(run.console, "");
  std::string output = MaskVolatileLines(ReadOutput(run.folder + "simple_layer_out.txt"));
  std::string difference = CompareWithGolden(output, "simple_layer_check0_out.txt");
  EXPECT_EQ(difference, "");
}

// The programs' command lines that end before any input is read: the exit
// code and the first lines of the console (the usage follows the message of
// too few arguments; "-h" and "--help" print only the usage, exit code 0).
TEST(EndToEnd, CommandLineUsageAndErrors) {
  struct CASE {
    const char* program;
    std::vector<std::string> args;
    int exitCode;
    std::string firstLines;
  };
  const std::string usage = "Usage: Trenqual in <input file> [keyword value] ...\n";
  const std::string usageCuda = "Usage: Trenqual_CUDA in <input file> [keyword value] ...\n";
  const std::string missing = "Some command-line arguments are missing.\n\n";
  const CASE cases[] = {
      {TRENQUAL_PATH, {}, 1, missing + usage},
      {TRENQUAL_PATH, {"in"}, 1, missing + usage},
      {TRENQUAL_PATH, {"--help"}, 0, usage},
      {TRENQUAL_PATH, {"-h"}, 0, usage},
      {TRENQUAL_PATH,
       {"in", "simple_layer.txt", "tasks_CUDA", "2"},
       1,
       "Error: Invalid command-line keyword \"tasks_CUDA\" (run \"Trenqual --help\" for the list of keywords).\n"},
      {TRENQUAL_PATH,
       {"in", "simple_layer.txt", "--help"},
       1,
       "Error: Invalid command-line keyword \"--help\" (run \"Trenqual --help\" for the list of keywords).\n"},
      {TRENQUAL_CUDA_PATH, {}, 1, missing + usageCuda},
      {TRENQUAL_CUDA_PATH, {"--help"}, 0, usageCuda},
      {TRENQUAL_CUDA_PATH, {"-h"}, 0, usageCuda},
  };
  for (const CASE& c : cases) {
    std::string shown = c.program;
    for (const std::string& arg : c.args) shown += " " + arg;
    SCOPED_TRACE(shown);
    PROGRAMRUN run = RunProgram(c.program, "simple_layer.txt", c.args);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.console.substr(0, c.firstLines.size()), c.firstLines) << run.console;
    const bool usageShown = run.console.find("Usage: ") != std::string::npos;
    EXPECT_EQ(usageShown, c.firstLines.find("Usage: ") != std::string::npos);
    // The _CUDA keywords are the GPU build's alone.
    const bool cudaKeywords = run.console.find("\n  tasks_CUDA ") != std::string::npos;
    EXPECT_EQ(cudaKeywords, usageShown && std::string(c.program) == TRENQUAL_CUDA_PATH);
  }
}
