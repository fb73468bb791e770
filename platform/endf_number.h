// The number of an ENDF-6 field, as the simulator's ENDF reader and the
// auxiliary-data builder both read it.
#pragma once

// Converts one ENDF number of `length` characters: the letter-less exponent
// ("1.234567+6", "-2.5-3"), E/e and D/d exponents, plain decimals, and a blank
// field as 0. False when the text is not a finite number.
bool ParseEndfNumber(const char* text, int length, double* value);
