// Progress lines on the console. On a terminal a progress line is rewritten
// in place ("%s\r", padded over a longer line before it) at most once a
// second. Written into a file or a pipe (a batch job's log) carriage returns
// would join a long run's lines into one line of megabytes, and a line a
// second would bury the messages: there every progress line shown is a line
// of its own ("%s\n"), the first after a second as on a terminal (the log
// shows soon that the phase runs), then at most one every
// kLogProgressSeconds.
#pragma once

// Seconds between two progress lines of a phase in a log.
constexpr double kLogProgressSeconds = 10.0;

// Seconds between two progress lines on a terminal, and before the first
// line of a phase in a log.
constexpr double kTerminalProgressSeconds = 1.0;

// True when standard output is a terminal.
bool StandardOutputIsTerminal();

// The form of the progress lines: in place (a terminal; the default) or one
// line each (a log). The program's start sets it from
// StandardOutputIsTerminal(); tests set it directly.
void SetProgressInPlace(bool inPlace);
bool ProgressInPlace();

// The seconds that must have passed since the last progress line of a phase
// (or since its start, with none shown yet) before the next is shown.
double ProgressInterval(bool lineShown);

// The end of a progress line: "\r" in place, "\n" in a log.
const char* ProgressLineEnd();
