/*
 * Gives tests one Compiler to work with: newline-separated text becomes CRLF block text, which is
 * stored in `programTexts` and compiled into a new PROGRAMRECORD whose index the caller keeps. Run
 * resets the run-control state, starts `ProgramThread` and polls on the calling thread, taking
 * each directive line through the `lineReady`/`acknowledged` flags and the handshake. After the
 * thread ends, it composes the runtime error into the record's diagnostic, so `Diagnostic` reads
 * "<kind> <line>: <text>".
 */
#include "tests/language/language_test_support.h"

#include <cstdio>

#include "language/interpreter.h"
#include "language/program_listing.h"
#include "language/program_services.h"
#include "platform/threads.h"

LanguageSession::LanguageSession() : language(std::make_unique<Compiler>()) {}

// Ends every line with "\r\n", the last one included: "a\nb" gives "a\r\nb\r\n", and a trailing
// newline adds an empty line ("a\n" gives "a\r\n\r\n").
std::string LanguageSession::BlockText(const std::string& lines) {
  std::string text;
  size_t start = 0;
  for (;;) {
    size_t end = lines.find('\n', start);
    text += lines.substr(start, end == std::string::npos ? std::string::npos : end - start) + "\r\n";
    if (end == std::string::npos) return text;
    start = end + 1;
  }
}

int LanguageSession::DeclareArrays(const std::string& lines, std::string* message) {
  // Receives the parser's message; the interpreter tests treat a result of -1 as success.
  char text[2001] = "";
  int result = language->ParseArrays(BlockText(lines).c_str(), text);
  if (message != nullptr) *message = text;
  return result;
}

int LanguageSession::AddProgram(const std::string& name, const std::string& lines, bool parameterList) {
  // The new record's index is the program count before the push.
  int k = language->ProgramCount();
  language->programs.push_back(std::make_unique<PROGRAMRECORD>());
  PROGRAMRECORD& record = Program(k);
  std::snprintf(record.info.name, sizeof record.info.name, "%s", name.c_str());
  // A line of -1 makes a clean program's diagnostic read "0 -1: ".
  record.info.diagnosticLine = -1;
  language->programTexts.Add(BlockText(lines).c_str());
  headerLines = 0;
  if (parameterList) {
    // The header parse's result is the header line count handed to CompileProgram; after a syntax
    // error here, compilation is skipped and the record keeps that diagnostic.
    headerLines = language->ParseProgram(k);
    if (record.info.diagnosticKind >= kDiagnosticSyntaxError) return k;
  }
  std::string text = language->programTexts.GetAt(k);
  language->CompileProgram(text.c_str(), headerLines, &record.info, &record.code, k, 0);
  return k;
}

int LanguageSession::AddParameters(const std::string& lines) {
  int k = language->ProgramCount();
  language->programs.push_back(std::make_unique<PROGRAMRECORD>());
  PROGRAMRECORD& record = Program(k);
  record.info.isParameters = 1;
  record.info.diagnosticLine = -1;
  std::string text = BlockText(lines);
  language->programTexts.Add(text.c_str());
  language->CompileProgram(text.c_str(), 0, &record.info, &record.code, k, 0);
  if (record.info.diagnosticKind >= kDiagnosticSyntaxError) return k;
  Compiler& l = *language;
  // The first compile only collects names of new global parameters; they are appended with value
  // 0, the pending list is cleared, and the block is compiled again with them registered.
  for (int i = 0; i < l.nNewGlobalParameters; ++i) {
    l.globalParameterNames[l.nGlobalParameters] = l.newGlobalParameters[i];
    l.globalValues[l.nGlobalParameters++] = 0.0;
  }
  l.ClearNewGlobalParameters();
  language->CompileProgram(text.c_str(), 0, &record.info, &record.code, k, 0);
  return k;
}

std::string LanguageSession::Listing(int k) { return ProgramListing(Program(k).code, *language); }

std::string LanguageSession::Diagnostic(int k) {
  const PROGRAMINFO& info = Program(k).info;
  return std::to_string(info.diagnosticKind) + " " + std::to_string(info.diagnosticLine) + ": " + info.diagnostic;
}

PROGRAMRUN LanguageSession::Run(int k, const std::function<void()>& whileRunning) {
  Compiler& l = *language;
  language::activeContext = &l;
  PROGRAMRECORD& record = Program(k);
  RUNCONTROL& run = *l.runControl;
  record.code.ClearErrorState();
  // Resets the first two value slots to the undefined value, only when they exist.
  if (record.code.values != nullptr && record.code.valueCapacity >= 2) {
    record.code.values[0] = record.code.values[1] = l.undefined;
  }
  run.info = &record.info;
  run.code = &record.code;
  run.program = -1;
  run.lastResult = 0;
  run.interruptRequest.store(0);
  run.running.store(1, std::memory_order_release);
  l.programInProgress.store(k);
  l.outputPending.store(1);
  l.callDepth = 0;
  l.acknowledged.store(0);
  l.lineReady.store(0);
  l.lastLineComplete.store(1);

  PROGRAMRUN result;
  // If the thread cannot start, the default PROGRAMRUN comes back unchanged.
  if (!StartThread(ProgramThread, &l, k, kProgramThreadStackBytes)) return result;
  while (run.running.load(std::memory_order_acquire)) {
    // Called on every polling pass; tests use it to request interrupts or stop taking lines.
    if (whileRunning) whileRunning();
    if (l.lineReady.load(std::memory_order_acquire)) {
      int last = record.outputLines.GetCount() - 1;
      std::string line = record.outputLines.GetAt(last);
      // Takes the newest output line, strips its newline, then acknowledges and notifies so that
      // the writing thread can go on.
      if (!line.empty() && line.back() == '\n') line.pop_back();
      result.lines.push_back(line);
      l.lineReady.store(0, std::memory_order_release);
      l.acknowledged.store(1, std::memory_order_release);
      l.handshake.Notify();
    }
    YieldThread();
  }
  // A last line written without a newline.
  int count = record.outputLines.GetCount();
  // A final line without a newline is never signalled through `lineReady`, so it is collected
  // here.
  if (!l.lastLineComplete.load() && count > 0) result.lines.push_back(record.outputLines.GetAt(count - 1));
  l.outputPending.store(0);
  result.value = run.lastResult;
  l.ComposeRuntimeError(&record.info, &record.code, k);
  result.diagnostic = Diagnostic(k);
  return result;
}

// Builds the frame of a started program: no calling program (-1), and its own code serves as the
// caller's code.
CALLFRAME LanguageSession::StartedFrame(int k) {
  PROGRAMRECORD& record = Program(k);
  CALLFRAME frame{};
  frame.program = -1;
  frame.info = &record.info;
  frame.code = &record.code;
  frame.callerCode = &record.code;
  return frame;
}

CALLSTATE LanguageSession::FreshState(int k) {
  CALLSTATE state{};
  // A level of -1 means that none is active.
  state.currentLevel = state.deepestLevel = state.zeroFinderLevel = state.designatedArray = -1;
  state.slotCount = Program(k).code.slotCount;
  return state;
}
