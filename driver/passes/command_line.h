// Program start: the program's own folders and the command line.
#pragma once

#include "driver/common/status.h"
#include "driver/input/keyword_names.h"

// Sets exeFolder (from the running executable, else from the program name),
// dataFolder and the default library folders.
void FindProgramFolders(const char* programName);

// True for a command line of "-h" or "--help" alone: the program then prints
// its usage and ends with exit code 0.
bool AsksForUsage(int argc, const char* const* argv);

// The usage text of this program (Trenqual or Trenqual_CUDA): the form of the
// command, every keyword it accepts with its value and meaning, an example
// and the manual's path. Printed after "Some command-line arguments are
// missing." when there are too few arguments.
void PrintUsage();

// Reads the whole command line (argv[0] is the program). The input file is
// opened as soon as its name is read. kOk when the command line is complete;
// kInputError after the message of the first error.
Status ParseCommandLine(int argc, const char* const* argv);

// The command-line keywords of both programs as the user manual lists them,
// the _CUDA keywords marked as Trenqual_CUDA's, and the system variables "@<d>".
KEYWORDNAMES CommandLineKeywordNames();
