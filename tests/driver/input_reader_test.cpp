/*
 * Checks how the input reader joins physical lines into logical ones, splits them into words,
 * hands out the remainder of a line and echoes every line it reads. ReadLogicalLine sets the
 * shared input globals (compiler, options, input and echo files, pass number, reader and program
 * state) before each read. It then collects one logical line through ReadInputLine and NextWord
 * and takes the first word of the next one. Afterwards it closes the files and sets their globals
 * back to null, so later tests start clean.
 */
#include "driver/input/input_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/input/options.h"
#include "driver/input/program_blocks.h"
#include "driver/run_main.h"
#include "language/compiler.h"
#include "tests/driver/input_test_support.h"
#include "tests/support/test_paths.h"

namespace {

// Result of one ReadLogicalLine call: console holds whatever the reader printed on stdout while
// reading, and echo holds the whole echo file.
struct READ {
  std::vector<std::string> words;  // the words of the first logical line
  std::string secondLineWord;      // the first word of the next logical line
  std::string console;
  std::string echo;
};

// Reads the first logical line of text (and the first word of the next one)
// as the second pass does, echoing into a scratch output file.
READ ReadLogicalLine(const std::string& text) {
  // The compiler is created only once and kept for later calls; a non-zero result from
  // CreateCompiler fails the test without stopping it.
  if (language::compiler == nullptr) {
    EXPECT_EQ(CreateCompiler(), 0);
  }
  SetDefaultOptions();
  std::string folder = MakeScratchFolder("reader");
  WriteTextFile(folder + "in.txt", text);
  input::inputFile = fopen((folder + "in.txt").c_str(), "r");
  input::outputFile = fopen((folder + "echo.txt").c_str(), "w");
  input::inputPass = 1;
  // These resets clear what an earlier read left in the reader and the program tables, so each
  // call starts on the new file alone.
  ResetInputReader();
  ResetProgramState(1);

  READ read;
  testing::internal::CaptureStdout();
  // ReadInputLine returns the first word of a logical line, or null at the end of the file.
  // NextWord then yields the line's other words until null, so an empty file leaves words empty.
  for (char* word = ReadInputLine(input::inputFile, input::outputFile, InputLineBuffer(), kWordSeparators);
       word != nullptr; word = NextWord()) {
    read.words.push_back(word);
  }
  // The second read shows where the first logical line ended: for "A 1 &\n2\nB\n" it returns "B",
  // so the continued "2" was taken into the first line.
  if (char* next = ReadInputLine(input::inputFile, input::outputFile, InputLineBuffer(), kWordSeparators)) {
    read.secondLineWord = next;
  }
  read.console = testing::internal::GetCapturedStdout();
  // The echo file is closed before it is read back, so its buffered text reaches the disk.
  fclose(input::outputFile);
  fclose(input::inputFile);
  input::outputFile = input::inputFile = nullptr;
  read.echo = ReadWholeFile(folder + "echo.txt");
  return read;
}

}  // namespace

TEST(InputReader, LogicalLines) {
  const std::string longWord(2500, 'w');
  struct Case {
    std::string text;
    std::vector<std::string> words;
    std::string next;
  } cases[] = {
      {"A 1 &\n2\nB\n", {"A", "1", "2"}, "B"},
      {"A 1 // note\nB\n", {"A", "1"}, "B"},
      {"   \n\t\n// comment only\nA\tx\n", {"A", "x"}, ""},
      {"A\r\nB\r\n", {"A"}, "B"},
      {"A &\n\n&\nB C\nD\n", {"A", "B", "C"}, "D"},
      {"X " + longWord + " y\n", {"X", longWord, "y"}, ""},
      {"A", {"A"}, ""},
      {"", {}, ""},
  };
  // Each case gives the text, the words of its first logical line and the first word of the next
  // ("" when there is none). The cases cover continuation, trailing and comment-only lines, blank
  // lines, CRLF, an empty continued line, a 2500-character word, no final newline and an empty
  // file.
  for (const Case& c : cases) {
    READ read = ReadLogicalLine(c.text);
    EXPECT_EQ(read.words, c.words) << c.text.substr(0, 40);
    EXPECT_EQ(read.secondLineWord, c.next) << c.text.substr(0, 40);
    EXPECT_EQ(read.console, "");
  }
}

TEST(InputReader, ContinuationNotLastWarnsAndDropsTheRest) {
  // A '&' followed by more text drops the rest of that physical line ("2") with a warning, yet the
  // line still continues: "B" joins it, and "C" starts the next line.
  READ read = ReadLogicalLine("A 1& 2\nB\nC\n");
  EXPECT_EQ(read.words, (std::vector<std::string>{"A", "1", "B"}));
  EXPECT_EQ(read.secondLineWord, "C");
  EXPECT_EQ(read.console,
            "Warning: The line-continuation character '&' in line No. 1 is not the last character of the line. The remainder of the line will be ignored.\n");
}

TEST(InputReader, EchoesEveryPhysicalLineWithItsComment) {
  // The echo copies every physical line verbatim, including blank lines, comment-only lines and
  // trailing comments that the reader itself skips.
  READ read = ReadLogicalLine("\n// head\nA 1 & // first\n 2\nB\n");
  EXPECT_EQ(read.echo, "\n// head\nA 1 & // first\n 2\nB\n");
}

TEST(InputReader, RestOfLine) {
  if (language::compiler == nullptr) {
    ASSERT_EQ(CreateCompiler(), 0);
  }
  std::string folder = MakeScratchFolder("reader-rest");
  WriteTextFile(folder + "in.txt", "OUT  my file.txt  \n");
  input::inputFile = fopen((folder + "in.txt").c_str(), "r");
  input::outputFile = nullptr;
  // Pass 0 with no output file means this read echoes nothing.
  input::inputPass = 0;
  ResetInputReader();
  ResetProgramState(0);
  EXPECT_STREQ(ReadInputLine(input::inputFile, nullptr, InputLineBuffer(), kWordSeparators), "OUT");
  // The remainder starts after the one blank that ended "OUT", keeping the second leading blank
  // and both trailing blanks; a second call finds nothing left and returns null.
  EXPECT_STREQ(RestOfLine(), " my file.txt  ");
  EXPECT_EQ(RestOfLine(), nullptr);
  fclose(input::inputFile);
  // A rest that ends in '&' takes in the next lines, as words do.
  WriteTextFile(folder + "in.txt", "MAT 13 1 &\n 8 1 &\n 6 2\nN 5\n");
  input::inputFile = fopen((folder + "in.txt").c_str(), "r");
  ResetInputReader();
  EXPECT_STREQ(ReadInputLine(input::inputFile, nullptr, InputLineBuffer(), kWordSeparators), "MAT");
  // Each "&\n " join shows as three blanks, and the remainder stops at the end of the logical
  // line, so the next ReadInputLine starts at "N".
  EXPECT_STREQ(RestOfLine(), "13 1   8 1   6 2");
  EXPECT_EQ(RestOfLine(), nullptr);
  EXPECT_STREQ(ReadInputLine(input::inputFile, nullptr, InputLineBuffer(), kWordSeparators), "N");
  fclose(input::inputFile);
  input::inputFile = nullptr;
}
