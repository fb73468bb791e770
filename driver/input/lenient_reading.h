// Lenient readings of the input: a value read as its leading number with the
// rest of the word ignored ("1e-9abc" is 1e-9), a numbered keyword read as
// the nearest integer ("M1.6" is material 2), and words left after the values
// of a directive ("THICK 2 mm"). The reading stands, but it is never silent:
// each prints a warning that names the line and what was ignored or how it
// was read, and for a unit name the unit the directive takes.
#pragma once

#include <cstdint>
#include <string>

namespace input {
// True while the first, silent pass over the input runs: no warning then
// (the second pass reads the same line again and warns).
extern bool silentPass;
}  // namespace input

// The unit the values of a directive are in ("cm"), or null when it has none.
const char* DirectiveUnit(const char* keyword);

// "Warning: line 12: the text "abc" after 1e-9 is ignored." or, when the text
// is a unit name and the directive has a unit, "Warning: line 12: THICK is in
// cm; "mm" is ignored." `after` is what was read before the text.
void WarnIgnoredText(const char* keyword, const std::string& after, const std::string& text);

// "Warning: line 12: M1.6 is read as material 2."
void WarnReadAs(const std::string& written, const std::string& reading);

// The leading number of a word (the C library's atof, decimal only), with the
// warning when text follows it or when the word holds no number (read as 0).
double LenientNumberOf(const char* keyword, const char* word);

// The leading integer of a word (the C library's atoi, clamped to 32 bits),
// with the warning when text follows it or when the word holds none (read as 0).
int32_t PlainIntegerOf(const char* keyword, const char* word);

// A switch or small integer read leniently: the leading integer of the word
// (ReadLeadingInteger), with the warning when text follows it. False when
// the word does not begin with an integer or its number is a fraction ("on",
// "0.5": read as 0, they would switch an option off without a word).
bool ReadLenientInteger(const char* keyword, const char* word, int32_t* value);

// The number of a numbered keyword (C<n>, M<n>, S<n>, TR<n>, PTALLY<n> ...):
// the text after the prefix, a decimal number in (0.5, 2147483647.5) with
// nothing after it, rounded half up. One that is not written as its integer
// ("1.6", "2e1", "07") is read with the warning "<keyword> is read as <what>
// <n>". False when the text is no such number.
bool ReadRoundedKeywordNumber(const char* keyword, const char* text, const char* what, int32_t* number);
