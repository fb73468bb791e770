/*
 * Reads option and directive values from text with the C library's conversions, narrowed so that a
 * value counts only when the digits read are the whole number written. strtoll and strtod do the
 * converting; each reader then decides what may follow the number (blanks, nothing, or anything)
 * and which range is allowed. DecimalNumber is the single path to floating-point reading, so a
 * hexadecimal form never becomes a number here.
 */
#include "driver/input/value_forms.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "core/text.h"

bool ReadWholeInteger(const char* text, int64_t* value) {
  if (text == nullptr) return false;
  char* end = nullptr;
  // errno is cleared first because strtoll sets ERANGE only on overflow and otherwise leaves it
  // unchanged, so a stale ERANGE would refuse a good number.
  errno = 0;
  long long v = std::strtoll(text, &end, 10);
  if (end == text || errno == ERANGE) return false;
  *value = v;
  return OnlyBlanks(end);
}

bool ReadSwitch(const char* text, int32_t* value) {
  int64_t v = 0;
  if (!ReadWholeInteger(text, &v) || v < INT32_MIN || v > INT32_MAX) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

double DecimalNumber(const char* text, char** end) {
  // The C library also reads hexadecimal numbers ("0x10" is 16); an input
  // value is decimal, so the number ends at the 'x' and is the leading zero.
  const char* p = text;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  const bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  // The sign is kept: "-0x10" gives -0.0, with the end at the 'x'.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    if (end != nullptr) *end = const_cast<char*>(p + 1);
    return negative ? -0.0 : 0.0;
  }
  // strtod starts again from the original text, not from p, so *end is measured from the same
  // start the caller passed.
  return std::strtod(text, end);
}

static bool ReadFiniteNumber(const char* text, double* value, char** end) {
  if (text == nullptr) return false;
  double v = DecimalNumber(text, end);
  // end must point to storage, since *end is read; end == text means that no character formed a
  // number.
  if (*end == text || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

bool ReadWholeNumber(const char* text, double* value) {
  char* end = nullptr;
  return ReadFiniteNumber(text, value, &end) && OnlyBlanks(end);
}

bool ReadExactNumber(const char* text, double* value) {
  char* end = nullptr;
  return ReadFiniteNumber(text, value, &end) && *end == '\0';
}

bool ReadLeadingInteger(const char* text, int32_t* value, const char** rest) {
  if (text == nullptr) return false;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text, &end, 10);
  if (end == text || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
  // A fraction, an exponent or a hexadecimal form is another number than its
  // leading integer ("0.5", "1e3", "0x10").
  char* numberEnd = nullptr;
  DecimalNumber(text, &numberEnd);
  // strtoll stops at the 'x' of "0x10", just as DecimalNumber does, so the end test below cannot
  // see it. Hence this extra test: the digit before the 'x' is a lone '0'. "+0x1" and " 0x1" are
  // refused, while "10x" reads as 10 with "x" as the rest.
  const bool hexadecimal = (*end == 'x' || *end == 'X') && end[-1] == '0' &&
                           (end - 1 == text || !std::isdigit(static_cast<unsigned char>(end[-2])));
  // A fraction or exponent moves DecimalNumber's end past strtoll's: in "0.5" strtoll ends after
  // the 0 and strtod after the 5.
  if (numberEnd != end || hexadecimal) return false;
  *value = static_cast<int32_t>(v);
  *rest = end;
  return true;
}

int32_t PlainInteger(const char* text) {
  long long v = std::strtoll(text, nullptr, 10);
  // "99999999999" gives INT32_MAX, and strtoll itself clamps beyond the range of long long.
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

double LenientNumber(const char* text) { return DecimalNumber(text, nullptr); }

bool ReadKeywordNumber(const char* text, int32_t* number) {
  if (text == nullptr) return false;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text, &end, 10);
  // Zero and negatives are refused, and so is any trailing blank.
  if (end == text || *end != '\0' || errno == ERANGE || v < 1 || v > INT32_MAX) return false;
  *number = static_cast<int32_t>(v);
  return true;
}
