#include "driver/input/input_place.h"

namespace input {
int placeLine = 0;
bool placeFromProgram = false;
}  // namespace input

std::string CurrentLinePlace() {
  if (input::placeLine <= 0 && !input::placeFromProgram) return "the command line";
  if (input::placeFromProgram) return "a line written by a program";
  return "line " + std::to_string(input::placeLine);
}
