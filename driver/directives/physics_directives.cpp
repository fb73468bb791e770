/*
 * Reads the physics-model directives into directives::physicsModels. HandlePhysicsDirective first
 * tries four keywords that have their own handlers, then the table of one-value switches and
 * thresholds that ReadValueDirective parses. It runs each recognised line through RunDirectiveLine
 * under a keyword index counted from kPhysicsKeywordBase: the handled keywords come first, then
 * the switches in table order. E_UNIT alone is taken early, without messages, in the first pass.
 * ResetPhysicsDirectives restores the defaults of PHYSICSMODELOPTIONS before the passes.
 */
#include "driver/directives/physics_directives.h"

#include <cstdio>
#include <limits>
#include <string>

#include "core/text.h"
#include "driver/directives/directive_keywords.h"
#include "driver/directives/value_directives.h"
#include "driver/input/input_reader.h"
#include "driver/input/option_parsers.h"
#include "driver/input/options.h"
#include "driver/input/value_forms.h"

namespace directives {
// Fields keep their PHYSICSMODELOPTIONS defaults until a directive sets them; the switch table
// below points into this object.
PHYSICSMODELOPTIONS physicsModels;
}  // namespace directives

namespace {

// Thresholds have no upper bound, so any non-negative value is accepted.
constexpr double kNoUpperLimit = std::numeric_limits<double>::infinity();

// ---- Switches and thresholds: one value each --------------------------------

#define TQ_SWITCH(keyword, target, missing)                                                                        \
  {                                                                                                                \
    keyword, kSwitchForm, &directives::physicsModels.target, nullptr, 0, 0, false, false, false, nullptr, missing, \
        nullptr, kTokenArgument                                                                                    \
  }
// Token pasting names the flag set with a threshold: brems_lowEnThr gets brems_lowEnThrGiven,
// which tells a value from the input apart from the default. TQ_SWITCH above fills only the
// integer target and the missing message, leaving the illegal message null.
#define TQ_THRESHOLD(keyword, target, missing, illegal)                                                               \
  {                                                                                                                   \
    keyword, kLenientNumberForm, nullptr, &directives::physicsModels.target, 0.0, kNoUpperLimit, false, false, false, \
        &directives::physicsModels.target##Given, missing, illegal, kTokenArgument                                    \
  }

// Entry i gets keyword index kPhysicsKeywordBase + kPhysicsKeywordCount + i and is listed in this
// order, so inserting an entry shifts the index of every later one.
const VALUEDIRECTIVE physicsSwitches[] = {
    TQ_SWITCH("INCOH_SUBTRACT_BINDING_E", incoh_SubtractBindingEnergy,
              "Error: The value of the option for applying the binding energy correction to the Compton recoil "
              "electron energy is missing.\n"),
    TQ_SWITCH("BREMS_ANGULAR_DISTR", nonIsotropicBrems,
              "Error: Non-isotropic bremsstrahlung option value is missing.\n"),
    TQ_SWITCH("BREMS_BINARY_DATA", bremsBinaryData,
              "Error: Binary data for bremsstrahlung angular distribution option value is missing.\n"),
    TQ_SWITCH("ION_DWBA", ionDWBA,
              "Error: Distorted-wave Born approximation (DWBA) electron-impact ionization cross sections option value "
              "is missing.\n"),
    TQ_SWITCH("DENSITY_EFFECT", densityEffect,
              "Error: The value of the option for the density-effect correction of the collision stopping power is "
              "missing.\n"),
    TQ_SWITCH("ELASTIC_DPW", useDPWelasticScatteringCrossSections,
              "Error: Dirac partial-wave (DPW) elastic scattering cross sections option value is missing.\n"),
    TQ_SWITCH("BREMS_POSITRON_CORRECTION", positronBremsCorrection,
              "Error: Positron bremsstrahlung correction option value is missing.\n"),
    TQ_SWITCH("PE_ANGULAR_DISTR", nonIsotropicPE,
              "Error: Non-isotropic photoelectron emission option value is missing.\n"),
    // A table of fewer than 3 points has no interior point to normalise; the
    // memory of the tables grows with the points (kMaxPeAngularPoints).
    {"PE_ANGULAR_DISTR_N", kSwitchForm, &directives::physicsModels.pe_angularDistr_nPoints, nullptr, 3.0,
     kMaxPeAngularPoints, false, false, false, nullptr,
     "Error: The number of points in photoelectron angular distribution tables is missing.\n",
     "Error: Illegal value \"%s\" of PE_ANGULAR_DISTR_N, the number of points in photoelectron angular distribution "
     "tables (it must be from 3 to 1001).\n",
     kTokenArgument},
    TQ_SWITCH("PP_ANGULAR_DISTR", usePPangularDistr,
              "Error: Pair production angular distribution option value is missing.\n"),
    TQ_SWITCH("PP_ENERGY_DISTR", nonUniformPPenergy,
              "Error: The value of the option for non-uniform positron energy distribution during pair production is "
              "missing.\n"),
    TQ_SWITCH("INCOH_DOPPLER", dopplerBroadening,
              "Error: The value of the option for Doppler broadening of incoherently scattered photon energy "
              "distribution is missing.\n"),
    TQ_SWITCH("E_CONTIGUOUS", eContiguous, "Error: Contiguous energy values option is missing.\n"),
    TQ_THRESHOLD("BREMS_ANGULAR_DISTR_LOW_EN", brems_lowEnThr,
                 "Error: The low-energy threshold value of the bremsstrahlung angular distribution table is missing.\n",
                 "Error: Illegal low-energy threshold value of the bremsstrahlung angular distribution table (should "
                 "be non-negative).\n"),
    TQ_THRESHOLD(
        "BREMS_ANGULAR_DISTR_HIGH_EN", brems_highEnThr,
        "Error: The high-energy threshold value of the bremsstrahlung angular distribution table is missing.\n",
        "Error: Illegal high-energy threshold value of the bremsstrahlung angular distribution table (should be "
        "non-negative).\n"),
    TQ_THRESHOLD(
        "PE_ANGULAR_DISTR_THR", pe_angularDistrThr,
        "Error: The threshold energy value of the photoelectron angular distribution is missing.\n",
        "Error: Illegal threshold energy value of the photoelectron angular distribution (should be non-negative).\n"),
};
#undef TQ_SWITCH
#undef TQ_THRESHOLD
constexpr int kSwitchCount = static_cast<int>(sizeof(physicsSwitches) / sizeof(physicsSwitches[0]));

// ---- Folders, ELASTIC_SMALL_ANGLE, E_UNIT ------------------------------------------

bool HandleDir(const char*) {
  // A DIR given on the command line wins: the line is reported as overridden, its words are
  // skipped and it still counts as read.
  if (input::commandLineGiven.dir) {
    PrintOverrideNotice("DIR");
    SkipRestOfLine();
    return true;
  }
  // Otherwise the rest of the line goes to ParseEndfDir, which signals success with 0.
  return ParseEndfDir(RestOfLine()) == 0;
}

bool HandleBremsDir(const char*) {
  const char* rest = RestOfLine();
  // The rest of the line is taken whole, so inner blanks stay in the folder name, and a missing
  // rest counts as empty.
  std::string folder = TrimmedRight(rest != nullptr ? SkipBlanks(rest) : "");
  if (folder.empty()) {
    printf("Error: The name of the folder with bremsstrahlung angular distribution data is missing.\n");
    return false;
  }
  // With exeFolder "/a/", the input "brems" becomes "/a/brems/", while "/data" becomes "/data/"
  // and keeps its absolute path.
  if (folder.back() != '/') folder.push_back('/');
  if (folder.front() != '/') folder = input::exeFolder + folder;  // relative to the executable's folder
  input::bremsTableFolder = folder;
  return true;
}

// Printed after both errors of ELASTIC_SMALL_ANGLE, so a missing or wrong value always shows the
// four accepted methods.
void PrintSmallAngleMethods() {
  printf(
      "     0 - the ENDF/B elastic scattering cross sections are assumed to correspond to the entire range of the "
      "cosine (from -1 to 1), and the small-angle PDF (corresponding to cos > 0.999999) is linearly extrapolated from "
      "larger angles;\n\n");
  printf(
      "     1 - the same interpretation of the ENDF/B cross sections as in the case \"0\", but small-angle scattering "
      "(cos > 0.999999) is simulated using the analytical PDF derived from multiple-scattering theories and normalized "
      "on the basis of the continuity of the angular PDF;\n\n");
  printf(
      "     2 - the ENDF/B cross sections are assumed to correspond to the cosine values from -1 to 0.999999, and the "
      "probability of small-angle scattering is calculated by the same method as in \"1\";\n\n");
  printf(
      "     3 - the large-angle cross sections are taken from the ENDF/B library (as in \"2\"), and the small-angle "
      "cross sections are calculated as the difference of the original EEDL cross sections and the ENDF/B cross "
      "sections. In this case, the small-angle (analytical) PDF is normalized using the known small-angle cross "
      "sections (instead of the continuity condition used in \"1\" and \"2\").\n");
}

bool HandleElasticSmallAngle(const char*) {
  const char* token = TakeWord();
  if (token == nullptr) {
    printf(
        "Error: The method of calculating the small-angle elastic scattering cross section (corresponding to the "
        "scattering cosine from 0.999999 to 1) is not specified. It must be 0, 1, 2 or 3:\n\n");
    PrintSmallAngleMethods();
    return false;
  }
  int64_t method = 0;
  // A whole-token integer from 0 to 3 is required, so "4" or "2x" is refused rather than read
  // leniently.
  if (!ReadWholeInteger(token, &method) || method < 0 || method > 3) {
    printf(
        "Error: Invalid specification \"%s\" of the method of calculating the small-angle elastic scattering cross "
        "sections (corresponding to the scattering cosine from 0.999999 to 1). It must be 0, 1, 2 or 3:\n\n",
        token);
    PrintSmallAngleMethods();
    return false;
  }
  directives::physicsModels.elasticSmallAngle = static_cast<int32_t>(method);
  return true;
}

const char* const kEnergyUnitNames[] = {"MeV", "keV", "eV"};  // in the order of EnergyUnit

// Precondition: unit is 0, 1 or 2, since it indexes both tables. The factor converts eV to the
// input unit: for keV, 2000 eV × 0.001 = 2. Setting energyUnitGiven makes the first pass ignore
// every later E_UNIT line.
void SetEnergyUnit(int unit) {
  static const double kFactors[] = {1e-6, 0.001, 1.0};
  directives::physicsModels.energyUnit = unit;
  directives::physicsModels.energyFactor = kFactors[unit];
  directives::physicsModels.energyUnitGiven = true;
}

bool HandleEnergyUnit(const char*) {
  const char* token = TakeWord();
  if (token == nullptr) {
    printf("Error: Specification of the unit of energy is missing.\n");
    return false;
  }
  // Case is ignored, so "KEV" selects keV.
  for (int unit = 0; unit < 3; ++unit) {
    if (EqualNoCase(token, kEnergyUnitNames[unit])) {
      SetEnergyUnit(unit);
      return true;
    }
  }
  printf("Error: Incorrect specification of the unit of energy (should be \"%s\", \"%s\" or \"%s\").\n",
         kEnergyUnitNames[0], kEnergyUnitNames[1], kEnergyUnitNames[2]);
  return false;
}

// ---- The keyword table ----------------------------------------------------------

struct PHYSICSKEYWORD {
  const char* keyword;
  bool (*handler)(const char* word);
};

// Entry i gets keyword index kPhysicsKeywordBase + i, and the switches are numbered after these
// four.
const PHYSICSKEYWORD physicsKeywords[] = {
    {"DIR", HandleDir},
    {"BREMS_ANGULAR_DISTR_DIR", HandleBremsDir},
    {"ELASTIC_SMALL_ANGLE", HandleElasticSmallAngle},
    {"E_UNIT", HandleEnergyUnit},
};
constexpr int kPhysicsKeywordCount = static_cast<int>(sizeof(physicsKeywords) / sizeof(physicsKeywords[0]));

// Carries the switch found by HandlePhysicsDirective to HandleSwitch, whose handler signature
// passes only the word; it is set immediately before RunDirectiveLine calls HandleSwitch.
int switchIndex = -1;  // the physics switch of the current line
bool HandleSwitch(const char*) { return ReadValueDirective(physicsSwitches[switchIndex]); }

}  // namespace

namespace {

// E_UNIT holds for the whole file, wherever it stands: the first pass takes
// its first unit silently, so that the second reads every energy of the file
// knowing it (a CUT_E is checked against the electron tables at its line).
// The second pass reads the line again and reports what is wrong with it.
bool TakeEnergyUnitInFirstPass(int keywordIndex) {
  // Sets the keyword index directly, since this path bypasses RunDirectiveLine.
  input::lastKeyword = keywordIndex;
  const char* token = NextWord();
  // Only the first E_UNIT with a known name takes effect; an unknown name changes nothing here and
  // is left for the second pass to report.
  for (int unit = 0; token != nullptr && !directives::physicsModels.energyUnitGiven && unit < 3; ++unit) {
    if (EqualNoCase(token, kEnergyUnitNames[unit])) SetEnergyUnit(unit);
  }
  // A line with no word has nothing to skip; either way the line is marked done and the pass goes
  // on.
  if (token != nullptr) SkipRestOfLine();
  input::lineDone = true;
  return true;
}

}  // namespace

bool HandlePhysicsDirective(const char* word) {
  for (int i = 0; i < kPhysicsKeywordCount; ++i) {
    if (!EqualNoCase(word, physicsKeywords[i].keyword)) continue;
    // Only the first pass diverts E_UNIT; later passes read it with HandleEnergyUnit, which
    // reports a bad name.
    if (physicsKeywords[i].handler == HandleEnergyUnit && input::inputPass == 0)
      return TakeEnergyUnitInFirstPass(kPhysicsKeywordBase + i);
    return RunDirectiveLine(kPhysicsKeywordBase + i, physicsKeywords[i].handler, word);
  }
  // A negative index means the word belongs to another module.
  switchIndex = FindValueDirective(physicsSwitches, kSwitchCount, word);
  if (switchIndex < 0) return false;
  // With the four handled keywords, the switch at table position 2 gets kPhysicsKeywordBase + 6.
  return RunDirectiveLine(kPhysicsKeywordBase + kPhysicsKeywordCount + switchIndex, HandleSwitch, word);
}

void ListPhysicsDirectives(KEYWORDNAMES* names) {
  for (const PHYSICSKEYWORD& k : physicsKeywords) AddKeywordName(names, k.keyword);
  for (const VALUEDIRECTIVE& d : physicsSwitches) AddKeywordName(names, d.keyword);
}

// Value-initialisation restores every default of PHYSICSMODELOPTIONS, including energyUnitGiven
// false, so the next first pass again takes the first E_UNIT.
void ResetPhysicsDirectives() { directives::physicsModels = PHYSICSMODELOPTIONS{}; }

const char* EnergyUnitName() {
  const int32_t unit = directives::physicsModels.energyUnit;
  // A unit outside kUnitMeV..kUnitEV yields "eV" instead of indexing past kEnergyUnitNames.
  return unit >= kUnitMeV && unit <= kUnitEV ? kEnergyUnitNames[unit] : "eV";
}
