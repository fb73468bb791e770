// The one object of the embedded program language. It holds the language's
// name tables, the built-in tables, and the flags of the hand-shake between
// the user-program thread and the input reader; its base, the BUILTINCONTEXT,
// holds what the built-ins see (the global parameters and system variables,
// the per-program records, the arrays). main creates it once at start-up and
// keeps it in `compiler`; the interpreter reaches it through ActiveCompiler(),
// the built-ins through `activeContext`: one pointer to the newest object.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "language/arrays.h"
#include "language/builtin_codes.h"
#include "language/builtin_context.h"
#include "language/containers.h"
#include "language/program_code.h"
#include "platform/threads.h"

constexpr int kCommandLineVariables = 10;  // "@0".."@9"
constexpr int kKindNameCount = 5;
constexpr int kNameLength = 200;

struct CALLFRAME;
struct CALLSTATE;

struct ARGDESC {
  int32_t count;                        // number of arguments
  uint8_t kind[kMaxBuiltinArguments];   // ArgumentKind of each argument
};

struct GLOBALPARAM {
  char name[64];
};

// Kinds of named objects, the codes of identifier clashes and of their names.
enum NamedObjectKind : int32_t {
  kGlobalParameterObject = 1,
  kLocalParameterObject = 2,
  kProgramObject = 3,
  kExternalFunctionObject = 4,  // no object ever has this kind
  kArrayObject = 5,
};

// A named object that already bears a name being checked.
struct IDENTIFIERCLASH {
  int32_t kind;      // NamedObjectKind
  int32_t index;     // the object's index in its table
  std::string name;  // the object's name as it was declared
};
using IDENTIFIERCLASHES = std::vector<IDENTIFIERCLASH>;

// Bounds of the directive output of one program run. Every line a program
// writes is kept (the second pass replays it, the echo shows it), so a
// program that writes for ever would take all memory. An input that fills
// every capacity (10000 spectrum energies, 32767 materials, 10000 surfaces,
// 5000 cells, ...) takes under 200000 lines; a program stopped at the line
// bound has taken about 60 MB and 10 s of the reader.
constexpr int32_t kMaxDirectiveOutputLines = 1000000;
constexpr int64_t kMaxDirectiveOutputBytes = 100000000;
// Bounds of what the programs of one Trenqual run print on the console
// (Print, Print2), all blocks together: the same as one program's directive
// output. A table printed for the user is thousands of lines; without a bound
// a program printing in a loop fills a batch job's console file at hundreds
// of megabytes a second, and a bound per block would let many blocks do so.
constexpr int32_t kMaxPrintedLines = 1000000;
constexpr int64_t kMaxPrintedBytes = 100000000;

// Which bound of its output (directives or console) a run passed.
enum DirectiveOverflow : uint8_t {
  kNoDirectiveOverflow = 0,
  kDirectiveLinesPassed = 1,  // a line beyond directiveLineLimit
  kDirectiveBytesPassed = 2,  // text beyond directiveByteLimit
  kPrintedLinesPassed = 3,    // a printed line beyond printedLineLimit
  kPrintedBytesPassed = 4,    // printed text beyond printedByteLimit
};

// Longest sleep of either side of the program-line hand-shake between two
// looks at its flags (the reader also polls the keys at this pace).
constexpr int64_t kHandshakeWaitMicroseconds = 10000;

class Compiler final : public BUILTINCONTEXT {
 public:
  Compiler();
  Compiler(const Compiler&) = delete;
  Compiler& operator=(const Compiler&) = delete;
  ~Compiler() override;

  // Checks a new name and trims it in place. Returns 1 when it may be used,
  // after appending the global parameter, program and array that already
  // bear it (at most one of each, in that order) to `clashes` (may be null);
  // else 0 with the reason in messageOut (2000 characters) and, for a system
  // variable, a built-in, a program (mode 3) or an array (mode 5), -1, -3 or
  // the clashing index in *index. Modes (their absolute value counts): 1
  // leaves global parameters out; 3 is a program's name, leaving program
  // *index out; 5 an array's name, leaving array *index out (6 leaves it out
  // too but takes an array of the name as a clash). A label ("Program name")
  // names the thing in the messages about the spelling.
  int CheckIdentifier(char* name, int mode, int* index, const char* label, char* messageOut,
                      IDENTIFIERCLASHES* clashes);
  // Prints the diagnostic of a program (negative: the running program named
  // by runControl) to standard output with its source line re-read from the
  // input file; sets severeDiagnostic.
  void PrintProgramDiagnostic(FILE* input, int program);
  // Sets the diagnostic kind, line and text of a program from its error record.
  void ComposeRuntimeError(PROGRAMINFO* info, CProgramCode* code, int runningProgram);
  // The runtime-error text of a failed array reference: the header naming
  // the array (and the program when the error happened in another one than
  // the running program), one blank, and the detail of the sub-code.
  void ArrayErrorText(int errorProgram, int runningProgram, int arrayNumber, int subCode, char* destination);
  // The same for a failed built-in; builtinNumber is the built-in's code + 1.
  void BuiltinErrorText(int builtinNumber, char* destination, int errorProgram, int runningProgram, int subCode);
  // The source line that a diagnostic concerns, re-read from the input file
  // through its recorded position (the input position is restored).
  std::string SourceLineText(FILE* input, const PROGRAMINFO* info, int program);

  // The ARRAYS block (lines ended by a carriage return and a line feed):
  // defines the user arrays and the index base. Returns -1 when the block was
  // accepted, else the index of the faulty line (counted from 0) with its
  // message in messageOut (2001 characters). Arrays declared before the
  // fault stay declared.
  int ParseArrays(const char* text, char* messageOut);
  // The formal-parameter list at the start of program `program`'s text (the
  // text behind "SUBROUTINE name("). On success fills the program's
  // PARAMLIST and signature byte, cuts the list off its text and returns the
  // index of the line that closes the list; on a fault sets the program's
  // diagnostic (kind 2) and returns the line where it was found.
  int ParseProgram(int program);
  // Compiles a block's text into `code`: headerLines is the source line of
  // the text's first line; `last` 0 reports a call of a program that failed
  // to compile. Fills the diagnostic of `info` (kind 2 syntax error with the
  // first fault, or kind 1 with the block's first warning). For the
  // PARAMETERS block the names of its new global parameters are gathered in
  // newGlobalParameters.
  void CompileProgram(const char* text, int headerLines, PROGRAMINFO* info, CProgramCode* code, int program, int last);
  // Stores the signature byte of program `program` (code 94 + program) from
  // its formal-parameter list.
  void StoreProgramSignature(int program);
  // The new global parameters that a compilation of the PARAMETERS block
  // declares, before the run driver merges them into the table.
  void AddNewGlobalParameter(const char* name);
  void ClearNewGlobalParameters();

  // Runs a program (interpreter.h). With first = -1 one whole activation of
  // frame's program (a null frame: the program named by runControl; a null
  // state: a fresh state with the frame's arguments bound); with first >= 0
  // the instructions first..last of frame's activation in range mode, the
  // inline expression of a repeated evaluation. The value is left in
  // runControl->lastResult; returns a RunStatus.
  int Run(CALLFRAME* frame, CALLSTATE* state, int first, int last);
  // EvaluateInlineExpression (interpreter.h), for the built-ins.
  int EvaluateExpression(CALLFRAME* frame, CALLSTATE* state, int instruction, double* value) override;

  // Output of the running program in directive mode: appends text to the
  // program's last output line (a new line when the last one is complete,
  // recording sourceLine); each newline completes the line, hands it to the
  // input reader and waits for its acknowledgement.
  // A write that would take the program's output beyond directiveLineLimit
  // lines or directiveByteLimit bytes is not stored: it sets
  // directiveOutputOverflow and requests the interrupt instead.
  void WriteDirectiveOutput(const char* text, int sourceLine) override;

  // Console output of the running program (Print, Print2): false, with
  // directiveOutputOverflow set and the interrupt requested, when the text
  // would take the printed output of the run's programs beyond
  // printedLineLimit lines or printedByteLimit bytes; the text is then not to
  // be written.
  bool AdmitPrintedText(const std::string& text) override;

  // Fills the special built-in table (codes 70..93; Return has no routine).
  void InstallSpecialBuiltins();

  // Appends a zero-filled array of the given element type and dimensions to
  // the array table, counting it as declared.
  ArrayAddResult AddArray(const char* name, int elementType, int dimensionCount, const int32_t* dimensions);

  // The signature byte of built-in code (or of user program code - 94).
  uint8_t SignatureByte(int code) const { return signatureBytes.Items<uint8_t>()[code]; }

  char message[2000];                                   // numbered-message work buffer
  char composition[4000];                               // run-time error composition buffer
  char systemVariableNames[kSystemVariableCount][kNameLength];
  char builtinNames[kBuiltinCount][kNameLength];
  OrdinaryBuiltin ordinaryBuiltins[kOrdinaryBuiltinCount];  // the routine of built-ins 0..69
  SpecialBuiltin specialBuiltins[kBuiltinCount];            // entries 70..93 only
  ARGDESC argumentDescriptors[kBuiltinCount];               // codes 70..93 only
  int32_t repeatedEvaluation[kBuiltinCount];                // 1 for codes 74..84
  CDynArray signatureBytes{1};                              // one byte per callable code
  int32_t nNewGlobalParameters = 0;
  GLOBALPARAM globalParameterNames[kMaxGlobalParameters];
  GLOBALPARAM* newGlobalParameters = nullptr;
  std::atomic<int32_t> outputPending{0};
  int32_t nExternalFunctions = 0;
  CStrArray programTexts;
  double undefined;  // quiet NaN 0xFFF8000000000000
  int32_t callDepth = 0;
  std::atomic<int32_t> programInProgress{-1};
  std::atomic<int32_t> outputLinesConsumed{-1};

  // Hand-shake and keyboard flags shared with the user-program thread.
  std::atomic<uint8_t> lineReady{0};
  std::atomic<uint8_t> lastLineComplete{1};
  std::atomic<uint8_t> acknowledged{0};
  // Wakes the side that waits in the hand-shake: notified after every store
  // of lineReady, acknowledged, the run's running flag and its interrupt
  // request.
  ThreadSignal handshake;
  std::atomic<uint8_t> escPressed{0};
  std::atomic<uint8_t> timeWarningPrinted{0};
  std::atomic<uint8_t> severeDiagnostic{0};
  // What one run may write in directive mode (lines, bytes of text); tests
  // lower them.
  int32_t directiveLineLimit = kMaxDirectiveOutputLines;
  int64_t directiveByteLimit = kMaxDirectiveOutputBytes;
  // What one run may print on the console (lines, bytes); tests lower them.
  int32_t printedLineLimit = kMaxPrintedLines;
  int64_t printedByteLimit = kMaxPrintedBytes;
  // What the programs of the run have printed so far, all blocks together
  // (written by the program thread alone, one program at a time).
  int64_t printedLines = 0;
  int64_t printedBytes = 0;
  // The DirectiveOverflow of the run: set by the program thread when a write
  // passed one of those limits (and the run was interrupted for it), before
  // it clears the running flag; cleared when the thread starts.
  std::atomic<uint8_t> directiveOutputOverflow{kNoDirectiveOverflow};
  // Set by the reader (Esc, the time warning) to have the program thread,
  // which alone touches the write file, flush it at its next block end.
  std::atomic<uint8_t> writeFlushRequested{0};

  char kindNames[kKindNameCount][2000];  // global parameter, local parameter, ...

 private:
  void StoreBuiltinTables();
  void StoreSignatureBytes();
  void FreeArrays();
};

// Signature byte of a callable with n arguments of the given kinds: 0 for none,
// 255 for four or more, else sum of (min(kind, 4) + 1) * 5^i modulo 256.
uint8_t SignatureByteOf(int nArguments, const uint8_t* kinds);

namespace language {
extern Compiler* compiler;
// The newest Compiler: the active context, which only a Compiler can be
// (BUILTINCONTEXT is constructed by Compiler alone).
inline Compiler* ActiveCompiler() { return static_cast<Compiler*>(activeContext); }
}  // namespace language
