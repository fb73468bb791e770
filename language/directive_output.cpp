// The program side of the hand-shake with the input reader: text that a user
// program writes in directive mode is gathered into whole lines; each
// complete line is handed to the reader, and the program waits until the
// reader has taken it, so that exactly one line is in flight.
#include <cstring>
#include <string>

#include "language/compiler.h"
#include "platform/threads.h"

void Compiler::WriteDirectiveOutput(const char* text, int sourceLine) {
  int program = programInProgress.load(std::memory_order_acquire);
  if (program < 0 || program >= ProgramCount()) return;
  PROGRAMRECORD& record = *programs[program];
  while (*text != '\0') {
    const char* newline = std::strchr(text, '\n');
    size_t length = newline ? static_cast<size_t>(newline - text) + 1 : std::strlen(text);
    const bool startsLine = lastLineComplete.load(std::memory_order_acquire) != 0;

    // Output beyond the run's bounds is not stored: the run is interrupted
    // (the interpreter stops before its next instruction) and the reader,
    // once the thread has ended, reports why.
    const bool tooManyLines = startsLine && record.outputLines.GetCount() >= directiveLineLimit;
    if (tooManyLines || record.outputBytes + static_cast<int64_t>(length) > directiveByteLimit) {
      directiveOutputOverflow.store(tooManyLines ? kDirectiveLinesPassed : kDirectiveBytesPassed,
                                    std::memory_order_release);
      runControl->interruptRequest.store(1, std::memory_order_release);
      handshake.Notify();
      return;
    }

    if (startsLine) {
      record.outputLines.Add("");
      record.outputLineSources.SetAt(record.outputLineSources.GetCount(), sourceLine);
      lastLineComplete.store(0, std::memory_order_release);
    }
    std::string piece(text, length);
    record.outputLines[record.outputLines.GetCount() - 1] += piece.c_str();
    record.outputBytes += static_cast<int64_t>(length);
    text += length;
    if (newline == nullptr) break;
    lastLineComplete.store(1, std::memory_order_release);
    lineReady.store(1, std::memory_order_release);
    handshake.Notify();
    // Exactly one line is in flight; an interrupt request gives up the wait
    // (the interpreter stops before its next instruction). The wait sleeps
    // until the reader's call; the time limit only bounds a missed one.
    for (;;) {
      const uint32_t seen = handshake.Sequence();
      if (acknowledged.load(std::memory_order_acquire)) break;
      if (runControl->interruptRequest.load(std::memory_order_acquire)) return;
      handshake.Wait(seen, kHandshakeWaitMicroseconds);
    }
    acknowledged.store(0, std::memory_order_release);
  }
}

bool Compiler::AdmitPrintedText(const std::string& text) {
  int64_t lines = 0;
  for (char c : text) lines += c == '\n' ? 1 : 0;
  const bool tooManyLines = printedLines + lines > printedLineLimit;
  if (tooManyLines || printedBytes + static_cast<int64_t>(text.size()) > printedByteLimit) {
    directiveOutputOverflow.store(tooManyLines ? kPrintedLinesPassed : kPrintedBytesPassed, std::memory_order_release);
    runControl->interruptRequest.store(1, std::memory_order_release);
    handshake.Notify();
    return false;
  }
  printedLines += lines;
  printedBytes += static_cast<int64_t>(text.size());
  return true;
}
