// What the Compiler lends the built-ins: the language's memory (the value
// slots of the programs, the global parameters and system variables, the
// user arrays), the files and the number format of the text built-ins, the
// generator of rand2, and two services: the directive output that hands a
// program's lines to the input reader, and the evaluation of an inline
// expression for the repeated-evaluation built-ins. The built-ins see the
// language through this record only, as a bytecode machine's built-ins see
// its state, so they do not depend on the compiler that fills their table.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/randgen.h"
#include "language/arrays.h"
#include "language/containers.h"
#include "language/program_code.h"
#include "language/root_finder.h"

constexpr int kSystemVariableCount = 13;  // "@0".."@9", "IER", "AbsErr", "nEval"
constexpr int kMaxGlobalParameters = 10000;
constexpr int kElementTypeCodes = 200;

// The values of an activation that a nested activation of the same program
// has suspended (interpreter.h), kept aside until it goes on.
struct SUSPENDEDSLOTS {
  double* values;     // the program's values, then its descriptors
  int32_t slotCount;  // value slots among them
};

// Control record of the running user program, set up by main before a run.
struct RUNCONTROL {
  double lastResult;         // value of the latest finished activation or range; undefined after an error
  int32_t errorState;        // -1 before a run
  double errorValue;         // 0 before a run
  int32_t errorInstruction;  // -1 before a run
  int32_t program;           // -1: the program whose records are named here
  PROGRAMINFO* info;
  CProgramCode* code;
  double startSeconds;                    // start time of the run
  std::atomic<uint8_t> running;           // cleared by the program thread
  std::atomic<uint8_t> interruptRequest;  // set by the reader on Esc then Q
  // Step budget: with stepBudget > 0 a run interrupts itself, as after Esc
  // then Q, once it has made that many interrupt checks (one before every
  // instruction). The fuzz targets bound runaway programs with it; 0, the
  // program's own setting, means no budget. Read and counted by the program
  // thread only; set before the run starts.
  int64_t stepBudget;
  int64_t stepsLeft;  // of the budget, in the current run
};

struct CALLFRAME;
struct CALLSTATE;

// How an activation ended, or how far a range went.
enum RunStatus : int {
  kRunFinished = 0,     // it ran to its end (or to a Return)
  kRunStopped = 1,      // a runtime error stopped it; the error is recorded
  kRunInterrupted = 2,  // the user interrupted the program (Esc, then Q)
};

class BUILTINCONTEXT {
  // The newest context is the active one (language::activeContext). Only the
  // Compiler is one, so that the pointer may be taken as the Compiler.
  friend class Compiler;
  BUILTINCONTEXT();

 public:
  BUILTINCONTEXT(const BUILTINCONTEXT&) = delete;
  BUILTINCONTEXT& operator=(const BUILTINCONTEXT&) = delete;
  virtual ~BUILTINCONTEXT();

  // Output of the running program in directive mode (Dir, Dir2, and Write,
  // Write2 without a write file): appends text to the program's last output
  // line, recording sourceLine.
  virtual void WriteDirectiveOutput(const char* text, int sourceLine) = 0;
  // Console output of the running program (Print, Print2): false when the
  // text would take the run's printed output beyond its bounds; the text is
  // then not to be written (and the program is stopped).
  virtual bool AdmitPrintedText(const std::string& text) = 0;
  // Evaluates once the inline expression of the repeated evaluation at
  // `instruction` on the caller's activation; returns a RunStatus.
  virtual int EvaluateExpression(CALLFRAME* frame, CALLSTATE* state, int instruction, double* value) = 0;

  // Value of system variable "@d" (d = 0..9) or of "IER", "AbsErr", "nEval" (10..12).
  double& SystemVariable(int index) { return systemValues[index]; }
  int32_t ArrayCount() const { return static_cast<int32_t>(arrays.size()); }
  int32_t ProgramCount() const { return static_cast<int32_t>(programs.size()); }
  DECLAREDCOUNTS DeclaredCounts() const { return {nGlobalParameters, ProgramCount(), nDeclaredArrays}; }

  // The value slots.
  double systemValues[kSystemVariableCount];  // "@0".."@9", IER, AbsErr, nEval
  double globalValues[kMaxGlobalParameters];
  int32_t nGlobalParameters = 0;
  // One record per PROGRAM, SUBROUTINE or PARAMETERS block, in input order.
  std::vector<std::unique_ptr<PROGRAMRECORD>> programs;
  std::vector<SUSPENDEDSLOTS> suspendedSlots;  // of the suspended activations, innermost last

  // The user arrays.
  std::vector<ARRAYINFO> arrays;  // their data blocks are owned here
  int32_t nDeclaredArrays = 0;    // arrays added by the ARRAYS block
  int32_t index_base = 1;
  int32_t elementSizes[kElementTypeCodes];            // bytes per array element type code
  SortComparator sortComparators[kElementTypeCount];  // by array element type

  // The text built-ins.
  CStrArray stringConstants;
  char defaultNumberFormat[100];
  char numberFormat[100];
  FILE* printFile = nullptr;
  FILE* writeFile = nullptr;
  FILE* readFile = nullptr;
  RUNCONTROL* runControl = nullptr;
  std::atomic<uint8_t> directiveOutputEnabled{1};
  std::atomic<uint8_t> keyboardPollingAllowed{1};

  CRandGen randomGenerator;                                  // srand2 and rand2; seeded 1802, 9373
  ZEROFINDERSTATE zeroFinderTemplate = kZeroFinderTemplate;  // the start of every root search
};

namespace language {
// The context of the running program (the newest Compiler).
extern BUILTINCONTEXT* activeContext;
// The CProgramCode of the activation being executed.
extern CProgramCode* currentProgram;
}  // namespace language
