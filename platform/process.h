// Commands run through the system's shell on behalf of a user program.
#pragma once

// Runs the command with the shell and waits for it. Returns the command's
// exit status (0..255), or -1 when no shell could run it or the command did
// not end by itself (it was killed by a signal).
int RunShellCommand(const char* command);

// A write beyond the file-size limit (ulimit -f) fails like a write to a full
// disk, which the program reports and cleans up after, instead of ending the
// program by SIGXFSZ in the middle of a file.
void IgnoreFileSizeSignal();

// Ends the process with exit status `code` at once, every output stream
// flushed, while other threads may still run: no handler registered with
// atexit and no destructor of a global runs.
[[noreturn]] void EndProgramAtOnce(int code);
