/*
 * Runs shell commands for their exit status, ignores SIGXFSZ, and ends the process at once after
 * flushing output.
 */
#include "platform/process.h"

#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

int RunShellCommand(const char* command) {
  int status = std::system(command);
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

void IgnoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

void EndProgramAtOnce(int code) {
  std::fflush(nullptr);
  // _Exit runs no atexit handler or global destructor, so output is flushed just before it.
  std::_Exit(code);
}
