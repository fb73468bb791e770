#include "driver/passes/input_passes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/text.h"
#include "driver/directives/directive_dispatch.h"
#include "driver/input/input_place.h"
#include "driver/input/lenient_reading.h"
#include "driver/input/option_parsers.h"
#include "driver/input/options.h"
#include "driver/input/program_blocks.h"
#include "driver/results/result_file.h"
#include "language/compiler.h"
#include "platform/paths.h"

namespace input {
int keywordUseCount[kKeywordIndexCount];
std::string filesFolder;
}  // namespace input

namespace {

constexpr int kDashLineLength = 89;
const char* const kCrossSectionFolder = "Cross sections/";

std::string JoinNameParts(const std::string& path, const char* prefix, const char* suffix) {
  std::string folder, name, extension;
  SplitPath(path, &folder, &name, &extension);
  return folder + prefix + name + suffix + extension;
}

void WriteDashLine(FILE* file) {
  fputs(std::string(kDashLineLength, '-').c_str(), file);
  fputc('\n', file);
}

bool AtEndOfInputFile() {
  int ch = fgetc(input::inputFile);
  if (ch == EOF) return true;
  ungetc(ch, input::inputFile);
  return false;
}

// The command line as the output file shows it: arguments separated by
// blanks, those holding a blank or a tab between double quotes.
void WriteCommandLine(int argc, const char* const* argv) {
  fputs("Command line:\n", input::outputFile);
  for (int i = 0; i < argc; ++i) {
    bool quoted = std::strpbrk(argv[i], " \t") != nullptr;
    fprintf(input::outputFile, quoted ? "%s\"%s\"" : "%s%s", i > 0 ? " " : "", argv[i]);
  }
  fputs("\n\nInput file:\n", input::outputFile);
  WriteDashLine(input::outputFile);
  fflush(input::outputFile);
}

// Names the output file and creates it; writes the head of the echo.
Status OpenOutputFile(int argc, const char* const* argv) {
  if (input::outputFileName.empty()) input::outputFileName = DerivedOutputName(input::inputFileName);
  if (SameFile(input::outputFileName, input::inputFileName)) {
    printf("Error: Output file name is the same as input file name (\"%s\").\n", input::inputFileName.c_str());
    return kInputError;
  }
  if (input::runOptions.writeLog && SameFile(input::outputFileName, input::logFileName)) {
    printf("Error: Output file name is the same as log file name (\"%s\").\n", input::logFileName.c_str());
    return kInputError;
  }
  if (CheckWritableTarget(input::outputFileName, "Output") != kOk) return kInputError;
  // The locks of the output file and of its result folder keep a second run
  // of the same name from writing over this one's results while it runs; the
  // folder's holds when the output file is removed meanwhile. A folder made
  // later is locked when it is made, before the first history.
  bool busy = false;
  input::filesFolder = ResultFolderName(input::outputFileName);
  if (IsFolder(input::filesFolder)) LockResultFolder(input::filesFolder, &busy);
  if (!busy) input::outputFile = OpenLockedForWriting(input::outputFileName, &busy);
  if (input::outputFile == nullptr) {
    if (busy) {
      PrintResultsBusy();
    } else {
      printf("Error: Output file \"%s\" could not be opened for writing: %s.\n", input::outputFileName.c_str(),
             SystemErrorText(errno).c_str());
    }
    return kInputError;
  }
  if (CheckOpenedTarget(&input::outputFile, input::outputFileName, "Output") != kOk) return kInputError;
  WriteCommandLine(argc, argv);
  return kOk;
}

void PrintDuplicateKeyword() {
  std::string upper = input::keywordCopy;
  for (char& ch : upper) ch = ToUpper(ch);
  printf("Error: Keyword \"%s\" is used more than once in the input file.\n", upper.c_str());
}

enum LineStep { kNextLine, kEndPass, kEndRun };

// The pass ended at a fault of a line of the input file (not of a program
// block or of a line a program made, which the language locates itself).
bool faultInFileLine = false;

// Counts the keyword of the line just handled; a second use ends the first
// pass silently and the run in the second pass.
LineStep CountLastKeyword() {
  input::lineDone = false;
  if (input::lastKeyword >= 0 && input::lastKeyword < kKeywordIndexCount) {
    if (++input::keywordUseCount[input::lastKeyword] > 1) {
      if (input::inputPass == 0) return kEndPass;
      PrintDuplicateKeyword();
      return kEndRun;
    }
  }
  input::lastKeyword = -1;
  return kNextLine;
}

// A line whose first word is a program-block keyword and that comes from the
// input file.
LineStep HandleProgramBlock(const char* word, Status* code) {
  if (input::inputPass == 0) {
    BLOCKRESULT result = ReadProgramBlockFirstPass(word);
    input::lineDone = true;
    if (result == kBlockFatal) {
      *code = kInputError;
      return kEndRun;
    }
    return result == kBlockEndPass ? kEndPass : kNextLine;
  }
  *code = ReadProgramBlockSecondPass(word);
  input::lineDone = *code == 0;
  return *code != 0 ? kEndRun : kNextLine;
}

bool FromInputFile() { return input::inputPass == 0 ? !ProgramOutputPending() : !ProgramCurrent(); }

// A directive that ends the run at once: a line that a program wrote is
// located as any refused line of a program is, and in the second pass its
// block is echoed with it. Returns the exit code.
Status EndAtRefusedLine(int pass) {
  if (faultInFileLine) return input::inputExitCode;
  if (pass == 1) {
    if (ProgramCurrent()) (void)EchoProgramBlock(true);  // its kInputError is the directive's
  } else {
    NoteRefusedRunningLine();
  }
  return input::inputExitCode;
}

// One pass over the input; returns 0 or the exit code.
Status RunPass(int pass, int argc, const char* const* argv) {
  input::inputPass = pass;
  input::silentPass = pass == 0;
  std::memset(input::keywordUseCount, 0, sizeof input::keywordUseCount);
  input::lastKeyword = -1;
  input::lineDone = true;
  ResetInputReader();
  RewindInputFile(input::inputFile);
  if (pass == 1) {
    if (Status code = OpenOutputFile(argc, argv)) return code;
  } else {
    input::outputFile = nullptr;
  }
  ResetProgramState(pass);
  input::inputExitCode = kOk;
  input::directiveCount = 0;
  faultInFileLine = false;

  for (;;) {
    // End of the pass, and the echo of a replayed program block.
    if (pass == 0) {
      if (!ProgramOutputPending() && AtEndOfInputFile()) break;
    } else if (ProgramCurrent()) {
      if (ProgramLinesConsumed() || !input::lineDone) {
        if (Status code = EchoProgramBlock(!input::lineDone)) return code;
        input::lineDone = true;
        continue;
      }
    } else {
      faultInFileLine = true;
      if (!input::lineDone) return kInputError;
      if (AtEndOfInputFile()) break;
    }

    faultInFileLine = FromInputFile();
    LineStep step = CountLastKeyword();
    if (step == kEndPass) break;
    if (step == kEndRun) return kInputError;

    input::directiveLinePosition = ftell(input::inputFile);
    char* word = ReadInputLine(input::inputFile, input::outputFile, InputLineBuffer(), kWordSeparators);
    if (input::logFailed) return kInputError;
    if (input::inputExitCode != 0) return input::inputExitCode;  // a line the reader refused
    if (pass == 0 && language::compiler->severeDiagnostic.load()) break;
    if (word == nullptr || *word == '\0') {
      input::lineDone = true;
      continue;
    }
    if (IsProgramBlockKeyword(word) && FromInputFile()) {
      faultInFileLine = false;
      Status code = kOk;
      step = HandleProgramBlock(word, &code);
      if (step == kEndPass) break;
      if (step == kEndRun) return code;
      continue;
    }
    faultInFileLine = FromInputFile();
    DispatchDirective(word);
    if (input::inputExitCode != 0) return EndAtRefusedLine(pass);  // a directive that ends the run at once
    if (pass == 0 && !input::lineDone) break;                    // the second pass reports the error at this line
  }

  if (pass == 1 && input::runOptions.check != 0 && input::lastKeyword >= 0 && input::lastKeyword < kKeywordIndexCount &&
      input::keywordUseCount[input::lastKeyword] > 0) {
    PrintDuplicateKeyword();
    return kInputError;
  }
  return kOk;
}

// "Error in a line written by the program "gen" (line 8 of input file
// "run.txt"): C1 1 -1 -2 41", or "" when no program's line was refused.
std::string ProgramLineLocation() {
  const FAILEDPROGRAMLINE& f = FailedProgramLine();
  if (f.block.empty()) return "";
  std::string where = f.block;
  if (f.fileLine > 0)
    where += " (line " + std::to_string(f.fileLine) + " of input file \"" + input::inputFileName + "\")";
  return "Error in a line written by " + where + ": " + ShownLineText(f.directive) + "\n";
}

}  // namespace

void ReportInputErrorLocation() {
  if (input::logFailed) return;  // a log file that failed is no fault of a line
  std::string message;
  const int line = InputFileLineNumber();
  if (faultInFileLine && line > 0) {
    char head[64];
    snprintf(head, sizeof head, "Error in line %d of input file \"", line);
    message = head + input::inputFileName + "\": " + ShownLineText(InputFileLineText()) + "\n";
  } else if (!faultInFileLine) {
    message = ProgramLineLocation();
  }
  if (message.empty()) return;
  fputs(message.c_str(), stdout);
  if (input::outputFile != nullptr) {
    fprintf(input::outputFile, "\n%s", message.c_str());
    fflush(input::outputFile);
  }
}

std::string DerivedOutputName(const std::string& inputName) { return JoinNameParts(inputName, "", "_out"); }

std::string DerivedLogName(const std::string& inputName) { return JoinNameParts(inputName, "", "_log"); }

void PrintResultsBusy() {
  printf("Error: another run is writing results into \"%s\" and its result folder.\n", input::outputFileName.c_str());
}

std::string ResultFolderName(const std::string& outputName) { return JoinNameParts(outputName, "Files_", ""); }

namespace {

// On the console and at the end of the output file's echo of the input.
void PrintInputFileNote(const char* format) {
  printf(format, input::inputFileName.c_str());
  fputc('\n', input::outputFile);
  fprintf(input::outputFile, format, input::inputFileName.c_str());
  fflush(input::outputFile);
}

// A file without a directive is the wrong file, or one not yet written; but
// program blocks alone are the way to try programs, which check 0 reads and
// runs without a run to follow.
Status ReportNoDirective() {
  if (input::runOptions.check == 0 && ProgramBlocksRead()) {
    PrintInputFileNote(
        "Warning: The input file \"%s\" holds no directive: its program blocks write none (a run, or check -1, "
        "refuses it).\n");
    return kOk;
  }
  PrintInputFileNote(
      "Error: The input file \"%s\" holds no directive: it is empty, or holds only blank lines, comments and "
      "program blocks that write none.\n");
  faultInFileLine = false;  // no line of it is at fault
  return kInputError;
}

Status RunBothPasses(int argc, const char* const* argv) {
  if (input::runOptions.output_cs) MakeFolder(kCrossSectionFolder);
  if (input::runOptions.writeLog && !input::commandLineGiven.log)
    input::logFileName = DerivedLogName(input::inputFileName);

  for (int pass = 0; pass < 2; ++pass) {
    Status code = RunPass(pass, argc, argv);
    // A first pass that ended early may leave a user program running: it is
    // stopped before anything else happens.
    StopProgramRun();
    input::silentPass = false;
    if (code != 0) {
      if (input::outputFile != nullptr) fflush(input::outputFile);
      return code;
    }
  }
  // Counted in the second pass, which reads every line of the file and of
  // its programs: a file without one is the wrong file, or not yet written.
  if (input::directiveCount == 0) {
    if (Status code = ReportNoDirective()) return code;
  }
  fputc('\n', input::outputFile);
  WriteDashLine(input::outputFile);
  fflush(input::outputFile);
  if (input::logFile != nullptr) fflush(input::logFile);
  return kOk;
}

}  // namespace

Status RunInputPasses(int argc, const char* const* argv) {
  const Status status = RunBothPasses(argc, argv);
  // Past the input, a value is read from no line of it.
  input::placeLine = 0;
  input::placeFromProgram = false;
  return status;
}
