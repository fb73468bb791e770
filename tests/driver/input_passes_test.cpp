#include "driver/passes/input_passes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "driver/input/options.h"
#include "platform/paths.h"
#include "tests/driver/input_test_support.h"
#include "tests/support/test_paths.h"

namespace {
const std::string kDashes(89, '-');

std::string Head(const std::string& commandLine) {
  return "Command line:\n" + commandLine + "\n\nInput file:\n" + kDashes + "\n";
}
}  // namespace

TEST(InputPasses, NamesDerivedFromTheInput) {
  EXPECT_EQ(DerivedOutputName("/runs/a.txt"), "/runs/a_out.txt");
  EXPECT_EQ(DerivedLogName("/runs/a.txt"), "/runs/a_log.txt");
  EXPECT_EQ(ResultFolderName("/runs/a_out.txt"), "/runs/Files_a_out.txt");
  EXPECT_EQ(DerivedOutputName("a"), "a_out");
  EXPECT_EQ(DerivedOutputName("dir.v2/a.b.txt"), "dir.v2/a.b_out.txt");
  EXPECT_EQ(ResultFolderName("out"), "Files_out");
}

TEST(InputPasses, OutputFileHoldsCommandLineEchoAndClosingDashes) {
  INPUTRUN run = RunInput("// comment line\nN 10 // histories\n\n1e5 2e5 &\n  0 1\n",
                          {"out", "$DIRmy out.txt", "check", "0"});
  ASSERT_EQ(run.code, 0) << run.console;
  EXPECT_EQ(input::outputFileName, run.folder + "my out.txt");
  std::string expected = Head("Trenqual in " + run.folder + "input.txt out \"" + run.folder +
                              "my out.txt\" check 0") +
                         "// comment line\nN 10 // histories\n\n1e5 2e5 &\n  0 1\n" + "\n" + kDashes + "\n";
  EXPECT_EQ(run.outputText, expected);
  EXPECT_EQ(input::filesFolder, run.folder + "Files_my out.txt");
}

TEST(InputPasses, CheckZeroInterpretsNothing) {
  INPUTRUN run = RunInput("anything goes here\nTASKS x\nN 5\nN 5\n", {"check", "0"});
  EXPECT_EQ(run.code, 0) << run.console;
  EXPECT_EQ(run.console, "");
  EXPECT_EQ(input::runOptions.nParticles, 0);
}

TEST(InputPasses, ErrorsOfThePasses) {
  struct Case {
    std::string input;
    std::vector<std::string> args;
    int code;
    std::string console;
  } cases[] = {
      {"N 10\nSEED 1\nn 5\nTASKS 1\n", {}, 1, "Error: Keyword \"N\" is used more than once in the input file.\n"},
      {"N 10\nN 5\n", {}, 1, "Error: Keyword \"N\" is used more than once in the input file.\n"},
      {"N 10\nLOG x.log\n", {}, 1,
       "Error: If the input file contains the log file name, then the \"LOG\" keyword must be the first keyword in the input file.\n"},
      {"LOG\nN 10\n", {}, 1, "Error: Log file name is missing.\n"},
      {"OUT\nN 10\n", {}, 1, "Error: Output file name is missing.\n"},
      {"N 10\nTALLIES_OUTPUT 3\n", {}, 1,
       "Error: Incorrect value of the option to update the tally data files during the simulation (it must be 0 - no output, 1 - output the control tallies only, or 2 - output all tallies).\n"},
      {"TALLIES_OUTPUT_INTERVAL 0.5\n", {}, 1,
       "Error: Incorrect value of the tally data update interval (it cannot be less than 1 s).\n"},
      {"TALLIES_OUTPUT\n", {}, 1,
       "Error: The value of the option to update the tally data files during the simulation is missing.\n"},
      {"ALT\n", {}, 1, "Error: Alternative cross sections information file name is missing.\n"},
      {"TASKS x\nN 1\n", {"tasks", "2"}, 0,
       "Keyword \"TASKS\" in the input file overridden by the corresponding command-line argument.\n"},
#if TQ_GPU_BUILD
      {"TASKS -1\n", {}, 1, "Error: Invalid number of CPU threads -1 (should be non-negative and less than 65537).\n"},
#else
      {"TASKS -1\n", {}, 1, "Error: Invalid number of threads -1 (should be greater than 0 and less than 2049).\n"},
#endif
      {"E_UNIT_TYPO 5\n", {}, 1, "Error: Invalid number or input directive \"E_UNIT_TYPO\".\n"},
      {"N 10\nFOO 3\n", {}, 1, "Error: Invalid number or input directive \"FOO\".\n"},
      {"TALLIES_OUTPUT_INTERVAL 1\nTALLIES_OUTPUT 0\n", {}, 0, ""},
  };
  for (const Case& c : cases) {
    INPUTRUN run = RunInput(c.input, c.args);
    EXPECT_EQ(run.code, c.code) << c.input;
    EXPECT_EQ(run.console, c.console) << c.input;
  }
}

// The UTF-8 byte-order mark that many Windows editors write at the start of a
// file is no text of the first line: the file reads and echoes as without it,
// also when that line opens a program block (read again from its position).
// Anywhere else the mark is text of its line.
TEST(InputPasses, AByteOrderMarkAtTheStartIsNoText) {
  const std::string mark = "\xEF\xBB\xBF";
  auto echo = [](const INPUTRUN& run) { return run.outputText.substr(run.outputText.find(kDashes) + kDashes.size()); };
  for (const std::string text : {"N 10\nSEED 3\n", "PROGRAM gen\n  Dir(\"N 10\")\nEND PROGRAM\nSEED 3\n"}) {
    const INPUTRUN plain = RunInput(text);
    const INPUTRUN marked = RunInput(mark + text);
    ASSERT_EQ(marked.code, 0) << marked.console;
    EXPECT_EQ(marked.console, "");
    EXPECT_EQ(input::runOptions.nParticles, 10);
    EXPECT_EQ(echo(marked), echo(plain));
    EXPECT_EQ(echo(marked).rfind("\n" + text.substr(0, text.find('\n') + 1), 0), 0u) << echo(marked);
  }
  INPUTRUN inside = RunInput("N 10\n" + mark + "SEED 3\n");
  EXPECT_EQ(inside.code, 1);
  EXPECT_EQ(inside.console, "Error: Invalid number or input directive \"" + mark + "SEED\".\n");
}

// A file of no directive is named as such: empty, blank lines and comments,
// a byte-order mark alone, a program that writes none. It is refused whatever
// the check, but for program blocks alone under check 0, the way to try
// programs: there a warning names it and the passes end as usual. A program
// that writes every directive makes a file that is not empty.
TEST(InputPasses, AFileOfNoDirectiveIsNamed) {
  enum SAYS { kNothing, kRefusal, kWarning };
  const std::string quiet = "PROGRAM gen\n  x = 1\nEND PROGRAM\n";
  struct Case {
    std::string input;
    std::vector<std::string> args;
    SAYS says;
  } cases[] = {
      {"", {}, kRefusal},
      {"\n  \n\t\n", {}, kRefusal},
      {"// only a comment\n\n// and another\n", {}, kRefusal},
      {"", {"check", "0"}, kRefusal},
      {"// only a comment\n", {"check", "0"}, kRefusal},
      {"\xEF\xBB\xBF", {}, kRefusal},
      {quiet, {}, kRefusal},
      {quiet, {"check", "-1"}, kRefusal},
      {quiet, {"check", "0"}, kWarning},
      {"// halves\nSUBROUTINE half(x)\n  Return(x / 2)\nEND SUBROUTINE\n" + quiet, {"check", "0"}, kWarning},
      {"PROGRAM gen\n  Dir(\"N 10\")\nEND PROGRAM\n", {}, kNothing},
      {"// a comment\nN 10\n", {"check", "0"}, kNothing},
  };
  for (const Case& c : cases) {
    const INPUTRUN run = RunInput(c.input, c.args);
    const std::string args = c.args.empty() ? "" : c.args[0] + " " + c.args[1];
    EXPECT_EQ(run.code, c.says == kRefusal ? 1 : 0) << c.input << args;
    const std::string file = "The input file \"" + run.folder + "input.txt\" holds no directive: ";
    std::string message;
    if (c.says == kRefusal)
      message =
          "Error: " + file + "it is empty, or holds only blank lines, comments and program blocks that write none.\n";
    if (c.says == kWarning)
      message = "Warning: " + file + "its program blocks write none (a run, or check -1, refuses it).\n";
    EXPECT_EQ(run.console, message) << c.input << args;
    // The output file ends its echo of the input with it.
    if (c.says == kWarning) {
      EXPECT_NE(run.outputText.find("\n\n" + message + "\n" + kDashes + "\n"), std::string::npos) << run.outputText;
    }
  }
}

TEST(InputPasses, DuplicateEchoesUpToTheSecondUse) {
  INPUTRUN run = RunInput("N 10\nSEED 1\nN 5\nTASKS 1\n");
  ASSERT_EQ(run.code, 1);
  std::string echo = run.outputText.substr(run.outputText.find(kDashes) + kDashes.size() + 1);
  EXPECT_EQ(echo, "N 10\nSEED 1\nN 5\n");
}

// The files are compared, not their names folded to one case: the input
// file by any path to it is refused and kept; a name that differs from it
// only in case is another file where the file system tells cases apart (as
// Linux's do), and the output is written there.
TEST(InputPasses, OutputNameClashes) {
  const std::string probe = MakeScratchFolder("case-probe") + "probe.txt";
  ASSERT_TRUE(WriteTextFile(probe, ""));
  const bool casesApart = !FileExists(probe.substr(0, probe.size() - 9) + "PROBE.TXT");
  struct Case {
    const char* out;
    bool caseOnly;  // the input's name in other cases
  } cases[] = {
      {"input.txt", false},
      {"./input.txt", false},
      {"INPUT.TXT", true},
      {"Input.txt", true},
  };
  for (const Case& c : cases) {
    INPUTRUN run = RunInput("N 1\n", {"out", std::string("$DIR") + c.out});
    EXPECT_EQ(ReadWholeFile(run.folder + "input.txt"), "N 1\n") << c.out;
    if (c.caseOnly && casesApart) {
      EXPECT_EQ(run.code, 0) << c.out;
      EXPECT_EQ(run.console, "") << c.out;
      EXPECT_EQ(run.outputText.rfind("Command line:", 0), 0u) << c.out;
      continue;
    }
    EXPECT_EQ(run.code, 1) << c.out;
    EXPECT_EQ(run.console,
              "Error: Output file name is the same as input file name (\"" + run.folder + "input.txt\").\n")
        << c.out;
  }
  INPUTRUN log = RunInput("N 1\n", {"writeLog", "1", "out", "$DIRinput_log.txt"});
  EXPECT_EQ(log.code, 1);
  EXPECT_EQ(log.console,
            "Error: Output file name is the same as log file name (\"" + log.folder + "input_log.txt\").\n");
}

TEST(InputPasses, OutDirectiveNamesTheOutputOfTheSameRun) {
  INPUTRUN run = RunInput("OUT  $DIRnamed.txt \nN 1\n");
  ASSERT_EQ(run.code, 0) << run.console;
  EXPECT_EQ(input::outputFileName, run.folder + "named.txt");
  EXPECT_NE(run.outputText.find("OUT  " + run.folder + "named.txt"), std::string::npos);
}

TEST(InputPasses, BinningLinesAreToldApartFromKeywords) {
  // Binning lines go to the tally parser; words that only begin like them
  // reach the keyword tests; a number after the name must be positive, so
  // THETA0 is no range name and no keyword.
  for (const char* word : {"E", "E2", "THETA", "mu3", "R", "X10"}) {
    INPUTRUN run = RunInput(std::string(word) + " 0 1 10\n");
    EXPECT_EQ(run.console.find("Invalid number or input directive"), std::string::npos) << word << run.console;
  }
  for (const char* word : {"EXC_FN", "E_UNIT_X", "EX", "THETA0", "E-1"}) {
    INPUTRUN run = RunInput(std::string(word) + "\n");
    EXPECT_NE(run.console.find("Invalid number or input directive"), std::string::npos) << word;
  }
}

TEST(InputPasses, LogFile) {
  // With writeLog the log is named after the input and holds the input's lines.
  INPUTRUN run = RunInput("N 5\n// c\n1e6\n", {"writeLog", "1"});
  ASSERT_EQ(run.code, 0) << run.console;
  EXPECT_EQ(input::logFileName, run.folder + "input_log.txt");
  EXPECT_EQ(ReadWholeFile(input::logFileName), "N 5\n// c\n1e6\n");

  INPUTRUN named = RunInput("LOG $DIRfirst.log\nN 5\n", {"writeLog", "1"});
  ASSERT_EQ(named.code, 0) << named.console;
  EXPECT_EQ(ReadWholeFile(named.folder + "first.log"), "LOG " + named.folder + "first.log\nN 5\n");

  INPUTRUN checkZero = RunInput("LOG $DIRfirst.log\nN 5\n", {"writeLog", "1", "check", "0"});
  ASSERT_EQ(checkZero.code, 0) << checkZero.console;
  EXPECT_EQ(input::logFileName, checkZero.folder + "input_log.txt");  // opened at the first directive
}
