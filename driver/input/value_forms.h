// The forms in which option and directive values are read. A value is well
// formed when at least one character forms the number and only blanks and
// tabs follow it; non-finite numbers (nan, inf) are never well formed.
#pragma once

#include <cstdint>

// Below this magnitude a double keeps fewer digits than the 15 to 16 of every
// other (1e-322 keeps one): the ratios of such numbers, fractions or weights,
// would come out wrong, so the quantities whose ratios matter refuse them.
constexpr double kLeastFullPrecisionMagnitude = 1e-308;

// The C library's number conversion (strtod) restricted to decimal numbers:
// a hexadecimal form ("0x10") reads as its leading zero, ending at the 'x'.
double DecimalNumber(const char* text, char** end);

// Base-10 integer, whole token (blanks and tabs may follow).
bool ReadWholeInteger(const char* text, int64_t* value);

// A switch: a base-10 integer that fits 32 bits, whole token (blanks and tabs
// may follow); 0 is off, any other value on.
bool ReadSwitch(const char* text, int32_t* value);

// Floating-point number, whole token (blanks and tabs may follow).
bool ReadWholeNumber(const char* text, double* value);

// Floating-point number with nothing at all after it, not even a blank.
bool ReadExactNumber(const char* text, double* value);

// The leading base-10 integer of a word, fitting 32 bits, whose digits are
// not the start of a fraction, an exponent or a hexadecimal number ("0.5",
// "1e3", "0x1": false, since the integer would not be the number written).
// *rest is the text after it.
bool ReadLeadingInteger(const char* text, int32_t* value, const char** rest);

// The C library's plain integer conversion: the leading integer, the rest of
// the text ignored, no digits giving 0; values beyond 32 bits are clamped.
int32_t PlainInteger(const char* text);

// The C library's lenient number conversion (atof): the leading number, the
// rest of the text ignored, no number giving 0.
double LenientNumber(const char* text);

// A count read as a number (whole token), rounded half up to an integer by
// adding 0.5 and truncating. The caller tests the range of the number first.
inline int64_t RoundCount(double value) { return static_cast<int64_t>(value + 0.5); }

// The number of a numbered keyword (M<n>, TALLY<n>, E<n> ...): the text must
// be a base-10 integer from 1 to 2147483647 with nothing after it, so that the
// number is the one the keyword is written with (M1.5 or PTALLY1e1 are not).
bool ReadKeywordNumber(const char* text, int32_t* number);
