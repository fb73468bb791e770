#include "driver/run_main.h"

#include <cstdio>
#include <new>

#include "driver/directives/material_directives.h"
#include "driver/input/input_reader.h"
#include "driver/input/options.h"
#include "driver/passes/command_line.h"
#include "driver/passes/input_passes.h"
#include "driver/results/result_file.h"
#include "driver/run/run_simulation.h"
#include "driver/run/run_state.h"
#include "driver/setup/problem_reset.h"
#include "driver/setup/setup.h"
#include "language/compiler.h"
#include "platform/console.h"
#include "platform/process.h"

Status CreateCompiler() {
  language::compiler = new (std::nothrow) Compiler;
  if (language::compiler == nullptr || language::compiler->runControl == nullptr) {
    printf("Error: Memory allocation failed (compiler of the embedded program language, %zu bytes).\n",
           sizeof(Compiler));
    return kInputError;
  }
  return kOk;
}

namespace {

// The start-up, in its order: own folders, defaults and constants, the
// Compiler, the command line.
Status StartUp(int argc, const char* const* argv) {
  IgnoreFileSizeSignal();
  // Progress lines rewritten in place on a terminal, one line each in a log.
  SetProgressInPlace(StandardOutputIsTerminal());
  FindProgramFolders(argc > 0 ? argv[0] : nullptr);
  SetDefaultOptions();
  ResetProblemDirectives();
  if (Status code = CreateCompiler()) return code;
  return ParseCommandLine(argc, argv);
}

// Closes the output and the log file; false after the message of one that
// could not be written whole.
bool CloseRecordFiles() {
  const bool output = CloseCheckedFile(input::outputFile, input::outputFileName);
  const bool log = CloseCheckedFile(input::logFile, input::logFileName);
  return output && log;
}

}  // namespace

Status RunMain(int argc, const char* const* argv) {
  if (AsksForUsage(argc, argv)) {
    PrintUsage();
    return kOk;
  }
  Status code = StartUp(argc, argv);
  if (code == 0) {
    code = RunInputPasses(argc, argv);
    if (code != 0) ReportInputErrorLocation();
  }
  if (code == 0 && input::runOptions.check != 0) code = RunSetUp();
  // The echo of the input and the set-up report reached the output file, or
  // the run ends here, before its first history: its record would be lost.
  if (code == 0 && !FileWrittenSoFar(input::outputFile, input::outputFileName)) code = kInputError;
  // check 0 ends after the input; check -1 ends in RunSimulation after the
  // work division, before the first history.
  if (code == 0 && input::runOptions.check != 0) code = RunSimulation();
  // The summary closed them; a check run, or one refused, closes them here.
  if (!CloseRecordFiles() && code == kOk) code = kInputError;
  // A run refused before its result folder was prepared, or a check run,
  // leaves an existing folder as it found it.
  RemoveUnkeptResultFolderLock();
  fflush(stdout);
  // A worker left running still uses the problem's tables: the program ends
  // here, without the destructors of the globals it reads.
  if (AnyWorkerLeftRunning()) EndProgramAtOnce(code);
  return code;
}
