/*
 * Keeps the form of the progress lines in one atomic flag, set to in place by default. From it
 * come the interval and the line ending that progress output asks for.
 */
#include "platform/console.h"

#include <unistd.h>

#include <atomic>

namespace {
std::atomic<bool> progressInPlace{true};
}  // namespace

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) != 0; }

void SetProgressInPlace(bool inPlace) { progressInPlace.store(inPlace, std::memory_order_relaxed); }

bool ProgressInPlace() { return progressInPlace.load(std::memory_order_relaxed); }

double ProgressInterval(bool lineShown) {
  return lineShown && !ProgressInPlace() ? kLogProgressSeconds : kTerminalProgressSeconds;
}

const char* ProgressLineEnd() { return ProgressInPlace() ? "\r" : "\n"; }
