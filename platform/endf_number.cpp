/*
 * Parses a fixed-width number field that may use 'd', 'D' or 'E' for the exponent, or leave the
 * letter out. Blanks are dropped, and strtod must consume every remaining character and give a
 * finite value.
 */
#include "platform/endf_number.h"

#include <cmath>
#include <cstdlib>

bool ParseEndfNumber(const char* text, int length, double* value) {
  // Gather the non-blank characters, turning the exponent into "e<sign>digits".
  char buffer[48];
  int m = 0;
  for (int i = 0; i < length && text[i] != '\0'; ++i) {
    char c = text[i];
    if (c == ' ') continue;
    if (m >= 40) return false;
    if (c == 'd' || c == 'D' || c == 'E') c = 'e';
    // A sign after the first character that doesn't follow an 'e' gets an 'e' before it, so
    // "1.5+3" becomes "1.5e+3", which is 1500.
    if ((c == '+' || c == '-') && m > 0 && buffer[m - 1] != 'e') buffer[m++] = 'e';
    buffer[m++] = c;
  }
  // An all-blank field reads as 0.
  if (m == 0) {
    *value = 0.0;
    return true;
  }
  buffer[m] = '\0';
  char* end = nullptr;
  *value = std::strtod(buffer, &end);
  return end == buffer + m && std::isfinite(*value);
}
