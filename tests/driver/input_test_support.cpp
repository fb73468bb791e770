/*
 * Runs a whole input through the command-line parser and the input passes in the same process.
 * RunInput writes the input to a scratch folder and closes files left open by an earlier run. It
 * resets options and directive tables, and stops any program thread before it replaces the
 * compiler. testHooks then may swap in doubles before parsing starts. The console is captured
 * around both steps, and the output file is read back only after every file is closed.
 */
#include "tests/driver/input_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "driver/directives/run_directives.h"
#include "driver/input/input_reader.h"
#include "driver/input/options.h"
#include "driver/input/program_blocks.h"
#include "driver/passes/command_line.h"
#include "driver/passes/input_passes.h"
#include "driver/run_main.h"
#include "driver/setup/problem_reset.h"
#include "language/compiler.h"
#include "platform/threads.h"
#include "tests/support/test_paths.h"

// While this is null, RunInput uses the default language services unchanged.
void (*testHooks)() = nullptr;

namespace {

// The handle is taken by reference so the global is nulled too; a second call on the same global
// then does nothing.
void CloseFile(FILE*& file) {
  if (file != nullptr) fclose(file);
  file = nullptr;
}

std::string Substitute(const std::string& text, const std::string& folder) {
  std::string result = text;
  // The search restarts past the inserted folder, so "$DIR" is replaced only where the text had
  // it: "$DIRa $DIRb" with folder "/t/" becomes "/t/a /t/b".
  for (size_t at = result.find("$DIR"); at != std::string::npos; at = result.find("$DIR", at + folder.size())) {
    result.replace(at, 4, folder);
  }
  return result;
}

}  // namespace

std::string ReadWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  // A missing or unreadable file gives "", the same as an empty file.
  if (!file) return "";
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

INPUTRUN RunInput(const std::string& inputText, const std::vector<std::string>& extraArgs) {
  INPUTRUN run{};
  run.folder = MakeScratchFolder("input");
  std::string inputPath = run.folder + "input.txt";
  WriteTextFile(inputPath, Substitute(inputText, run.folder));

  CloseFile(input::inputFile);
  CloseFile(input::outputFile);
  CloseFile(input::logFile);
  SetDefaultOptions();
  ResetRunDirectives();
  ResetProblemDirectives();
  input::languageServices = DefaultLanguageServices();
  StopProgramRun();  // the Compiler goes only after the program thread has ended
  delete language::compiler;
  language::compiler = nullptr;
  EXPECT_EQ(CreateCompiler(), 0);
  if (testHooks != nullptr) testHooks();

  // The first token stands for the program name, followed by the "in" option and the input path;
  // extra arguments come after it with $DIR substituted.
  std::vector<std::string> tokens = {"Trenqual", "in", inputPath};
  for (const std::string& arg : extraArgs) tokens.push_back(Substitute(arg, run.folder));
  std::vector<const char*> argv;
  // The c_str pointers stay valid because tokens is not changed or destroyed until RunInput
  // returns.
  for (const std::string& token : tokens) argv.push_back(token.c_str());

  testing::internal::CaptureStdout();
  run.code = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
  // The passes run only when the command line was parsed with code 0; otherwise the parser's code
  // is returned.
  if (run.code == 0) run.code = RunInputPasses(static_cast<int>(argv.size()), argv.data());
  // Flushing before the capture ends makes buffered stdio output part of console.
  fflush(stdout);
  run.console = testing::internal::GetCapturedStdout();

  CloseFile(input::outputFile);
  CloseFile(input::logFile);
  CloseFile(input::inputFile);
  // An empty name means the run set no output file, so outputText stays empty.
  if (!input::outputFileName.empty()) run.outputText = ReadWholeFile(input::outputFileName);
  return run;
}
