/*
 * Names where the input reader stands and shortens a line for messages; the reader sets the place
 * values as it takes each line.
 */
#include "driver/input/input_place.h"

namespace input {
int placeLine = 0;
bool placeFromProgram = false;
}  // namespace input

std::string CurrentLinePlace() {
  if (input::placeLine <= 0 && !input::placeFromProgram) return "the command line";
  // A program line wins over placeLine, which still holds the last file line while the program
  // writes.
  if (input::placeFromProgram) return "a line written by a program";
  return "line " + std::to_string(input::placeLine);
}

std::string ShownLineText(const std::string& text) {
  constexpr size_t kShownLength = 120;
  std::string shown;
  for (size_t i = 0; i < text.size() && i < kShownLength; ++i) {
    const unsigned char ch = static_cast<unsigned char>(text[i]);
    shown += ch == '\t' || (ch >= 0x20 && ch < 0x7f) ? static_cast<char>(ch) : '?';
  }
  if (text.size() > kShownLength) shown += "...";
  return shown;
}
