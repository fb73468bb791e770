#include "language/program_services.h"

#include <cfenv>
#include <cstdio>

#include "core/programinfo.h"
#include "language/compiler.h"

int ParseArraysBlock(const char* text, char* message) { return language::ActiveCompiler()->ParseArrays(text, message); }

int ParseProgramHeader(int program) { return language::ActiveCompiler()->ParseProgram(program); }

void CompileProgramBlock(const char* text, int headerLines, PROGRAMINFO* info, CProgramCode* code, int program) {
  language::ActiveCompiler()->CompileProgram(text, headerLines, info, code, program, 0);
}

void ProgramThread(void* argument) {
  Compiler* language = argument != nullptr ? static_cast<Compiler*>(argument) : language::ActiveCompiler();
  if (language == nullptr || language->runControl == nullptr) return;
  RUNCONTROL& run = *language->runControl;
  std::feclearexcept(FE_ALL_EXCEPT);  // the status flags belong to this thread
  run.stepsLeft = run.stepBudget;
  language->directiveOutputOverflow.store(kNoDirectiveOverflow, std::memory_order_relaxed);
  // The console output is counted over every program of the run (the
  // Compiler's whole life), not per program: many blocks print no more than one.
  if (run.code != nullptr) language->Run(nullptr, nullptr, -1, -1);
  if (language->writeFile != nullptr) std::fflush(language->writeFile);
  // The reader may release the Compiler once it sees the flag, so the call
  // goes first; a reader that looks in between sleeps one wait at most.
  language->handshake.Notify();
  run.running.store(0, std::memory_order_release);
}
