// Where the input reader stands, for messages that name the line of a
// directive: kept by the reader, read by the warnings of lenient readings.
#pragma once

#include <string>

namespace input {
extern int placeLine;          // line of the input file read last in this pass; 0 before the first
extern bool placeFromProgram;  // the current physical line was written by a user program
}  // namespace input

// "line 12" of the input file, "a line written by a program", or "the
// command line" before the first line of the input is read.
std::string CurrentLinePlace();

// A line of the input as messages show it: at most 120 characters (then
// "..."), bytes that do not print shown as '?'.
std::string ShownLineText(const std::string& text);
