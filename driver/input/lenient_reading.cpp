/*
 * Carries out the lenient readings of the input and their warnings. Each reader keeps the longest
 * number or integer it can take from a word. What is left over goes to WarnIgnoredText, and a word
 * with nothing readable goes to WarnReadAs. Both print nothing while input::silentPass is set.
 * When the leftover starts with a unit name and the directive is in kDirectiveUnits, the warning
 * names the unit the directive takes.
 */
#include "driver/input/lenient_reading.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/text.h"
#include "driver/input/input_place.h"
#include "driver/input/value_forms.h"

namespace input {
bool silentPass = false;
}  // namespace input

namespace {

// Units a user may type after a value: lengths, energies, densities, mass
// thicknesses, times and angles.
const char* const kUnitNames[] = {
    "nm",  "um",  "mm",    "cm",     "m",    "km",    "in",     "inch",    "meV",    "eV",        "keV",        "MeV",
    "GeV", "TeV", "g/cm3", "g/cm^3", "g/cc", "kg/m3", "kg/m^3", "g/cm2",   "g/cm^2", "mg/cm2",    "mg/cm^2",    "s",
    "sec", "ms",  "us",    "min",    "h",    "deg",   "degree", "degrees", "rad",    "atoms/cm3", "atoms/cm^3",
};

bool IsUnitName(const std::string& word) {
  for (const char* unit : kUnitNames) {
    if (EqualNoCase(word, unit)) return true;
  }
  return false;
}

// Pairs a directive keyword with the unit text printed in the warning; nothing is converted with
// it.
struct DIRECTIVEUNIT {
  const char* keyword;
  const char* unit;
};

constexpr const char* kEnergyUnit = "the unit of E_UNIT (MeV unless E_UNIT says keV or eV)";

const DIRECTIVEUNIT kDirectiveUnits[] = {
    {"THICK", "cm (a negative value: g/cm^2)"},
    {"CONC", "atoms/cm^3 (a negative value: g/cm^3)"},
    {"Surface", "cm"},
    {"BEAM", "cm"},
    {"SOURCE_POSITION", "cm"},
    {"COORD_X", "cm"},
    {"COORD_Y", "cm"},
    {"COORD_Z", "cm"},
    {"DISTANCE_PRECISION", "cm"},
    {"CUT_E", kEnergyUnit},
    {"CUT_P", kEnergyUnit},
    {"BREMS_ANGULAR_DISTR_LOW_EN", kEnergyUnit},
    {"BREMS_ANGULAR_DISTR_HIGH_EN", kEnergyUnit},
    {"PE_ANGULAR_DISTR_THR", kEnergyUnit},
    {"TALLIES_OUTPUT_INTERVAL", "s"},
    {"TIME_CUDA", "ms"},
};

// The first word of a text.
std::string FirstWord(const std::string& text) {
  // Blanks here are spaces and tabs only: "  mm x" gives "mm", and a text of blanks gives the
  // empty word, which matches no unit.
  const size_t start = text.find_first_not_of(" \t");
  if (start == std::string::npos) return "";
  const size_t end = text.find_first_of(" \t", start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool Silent() { return input::silentPass; }

}  // namespace

const char* DirectiveUnit(const char* keyword) {
  for (const DIRECTIVEUNIT& d : kDirectiveUnits) {
    if (EqualNoCase(keyword, d.keyword)) return d.unit;
  }
  return nullptr;
}

void WarnIgnoredText(const char* keyword, const std::string& after, const std::string& text) {
  if (Silent()) return;
  const std::string place = CurrentLinePlace();
  const char* unit = DirectiveUnit(keyword);
  // Both tests are needed: "THICK 2 mm" prints the cm note, while "abc" after THICK, or "mm" after
  // a directive with no unit, gets the plain message.
  if (unit != nullptr && IsUnitName(FirstWord(text))) {
    printf("Warning: %s: %s is in %s; \"%s\" is ignored.\n", place.c_str(), keyword, unit, text.c_str());
    return;
  }
  printf("Warning: %s: the text \"%s\" after %s is ignored.\n", place.c_str(), text.c_str(), after.c_str());
}

void WarnReadAs(const std::string& written, const std::string& reading) {
  if (Silent()) return;
  printf("Warning: %s: %s is read as %s.\n", CurrentLinePlace().c_str(), written.c_str(), reading.c_str());
}

double LenientNumberOf(const char* keyword, const char* word) {
  char* end = nullptr;
  const double value = DecimalNumber(word, &end);
  // end equal to word means nothing was consumed; otherwise the word is split at end, so "1e-9abc"
  // warns about "abc" after "1e-9".
  if (end == word) {
    WarnReadAs(std::string("\"") + word + "\"", "0");
  } else if (*end != '\0') {
    WarnIgnoredText(keyword, std::string(word, static_cast<size_t>(end - word)), end);
  }
  return value;
}

int32_t PlainIntegerOf(const char* keyword, const char* word) {
  char* end = nullptr;
  // The converted value is thrown away: strtoll only finds where the integer ends, and the
  // returned value comes from PlainInteger.
  std::strtoll(word, &end, 10);
  if (end == word) {
    WarnReadAs(std::string("\"") + word + "\"", "0");
  } else if (*end != '\0') {
    WarnIgnoredText(keyword, std::string(word, static_cast<size_t>(end - word)), end);
  }
  return PlainInteger(word);
}

bool ReadLenientInteger(const char* keyword, const char* word, int32_t* value) {
  const char* rest = nullptr;
  if (!ReadLeadingInteger(word, value, &rest)) return false;
  // Trailing blanks alone draw no warning; a failed ReadLeadingInteger returns false with no
  // warning here.
  if (!OnlyBlanks(rest)) WarnIgnoredText(keyword, std::string(word, static_cast<size_t>(rest - word)), rest);
  return true;
}

bool ReadRoundedKeywordNumber(const char* keyword, const char* text, const char* what, int32_t* number) {
  constexpr double kLowest = 0.5, kHighest = 2147483647.5;  // the numbers that round to 1 .. 2^31 - 1
  char* end = nullptr;
  const double v = DecimalNumber(text, &end);
  // The negated range test also rejects NaN, and the bounds are exclusive.
  if (end == text || *end != '\0' || !(v > kLowest && v < kHighest)) return false;
  *number = static_cast<int32_t>(v + 0.5);
  // Any spelling other than the integer's decimal form warns: "07" gives 7, "2e1" gives 20; what
  // is joined to the number with no space added.
  if (std::to_string(*number) != text) WarnReadAs(keyword, what + std::to_string(*number));
  return true;
}
