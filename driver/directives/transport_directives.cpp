/*
 * Reads the transport directives into the global transportOptions, which is reached through the
 * alias opt. HandleTransportDirective tries three groups of keywords in turn. The first is the
 * table of value directives. The second is the two special keywords. The third is the forcing
 * keywords, in plain or per-element form. Before calling RunDirectiveLine it stores in valueIndex
 * or currentForcing which entry the line matched, and the handler later reads that state back. The
 * keyword index of each line comes from its position across the three groups, in the order that
 * ListTransportDirectives also follows. ForcingSwitch then resolves each process and element to a
 * per-element value when one was given, else to the process default.
 */
#include "driver/directives/transport_directives.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "core/text.h"
#include "driver/directives/physics_directives.h"
#include "driver/directives/value_directives.h"
#include "driver/input/input_reader.h"
#include "driver/input/lenient_reading.h"
#include "driver/input/value_forms.h"

// Every per-element forcing value starts at -1, meaning "not given". ForcingSwitch relies on this:
// any negative entry falls back to forceDefault. forceByZGiven is kept separately for the
// duplicate check.
TRANSPORTOPTIONS::TRANSPORTOPTIONS() {
  for (auto& row : forceByZ) {
    for (int32_t& v : row) v = -1;
  }
}

namespace directives {
TRANSPORTOPTIONS transportOptions;
}  // namespace directives

namespace {

// Used as the closed upper limit of the cutoffs, so in effect they have no upper bound.
constexpr double kInf = std::numeric_limits<double>::infinity();
// The largest int32_t value. It is the upper limit of the integer options and also keeps the
// NCOLLISIONS_TRACK cast in range.
constexpr double kIntMax = 2147483647.0;
// The table entries store &opt.<field>. ResetTransportDirectives assigns a new object into this
// same storage, so those addresses stay valid.
TRANSPORTOPTIONS& opt = directives::transportOptions;

// A switch: any integer, stored as given.
#define TQ_SWITCH(keyword, target, missing) \
  { keyword, kSwitchForm, &opt.target, nullptr, 0, 0, false, false, false, nullptr, missing, nullptr, kTokenArgument }
// A switch stored as 0 or 1.
#define TQ_SWITCH_01(keyword, target, missing) \
  { keyword, kSwitchForm, &opt.target, nullptr, 0, 0, false, false, true, nullptr, missing, nullptr, kTokenArgument }
// Integer options in [low, high].
#define TQ_INT(keyword, form, target, low, high, missing, illegal, arg) \
  { keyword, form, &opt.target, nullptr, low, high, false, false, false, nullptr, missing, illegal, arg }
// Real options with open or closed limits.
#define TQ_REAL(keyword, form, target, low, lowOpen, high, highOpen, given, missing, illegal, arg) \
  { keyword, form, nullptr, &opt.target, low, high, lowOpen, highOpen, false, given, missing, illegal, arg }
// Index-array type in [low, 2]. With low -2 the message says "greater than -3"; with low -4 it
// says "greater than -5".
#define TQ_INDEXTYPE(keyword, target, low, missing, illegal) \
  TQ_INT(keyword, kSwitchForm, target.type, low, 2, missing, illegal, kTokenArgument)
// Index-array exponent in [0, 20]. The illegal-value message takes the token and a %d limit.
#define TQ_INDEXEXP(keyword, target, missing, illegal) \
  TQ_INT(keyword, kSwitchForm, target.exponent, 0, 20, missing, illegal, kTokenAndIndexLimit)

// Each entry gives the keyword, the number form, one int or double target, the limits with their
// open flags, the 0/1 flag, an optional "given" flag, two messages and the kind of argument the
// illegal message prints. An entry's position fixes its keyword index (kTransportKeywordBase +
// position). Inserting an entry therefore shifts the indices of every later entry, of the special
// keywords and of the forcing keywords.
const VALUEDIRECTIVE transportValues[] = {
    TQ_REAL("CUT_E", kWholeNumberForm, cutE, 0.0, true, kInf, false, &opt.cutEGiven,
            "Error: Electron cutoff energy value is missing.\n",
            "Error: Illegal value \"%s\" of the electron low-energy cutoff (it must be a positive number).\n",
            kTokenArgument),
    TQ_REAL("CUT_P", kLenientNumberForm, cutP, 0.0, true, kInf, false, &opt.cutPGiven,
            "Error: Photon cutoff energy value is missing.\n",
            "Error: Illegal value \"%s\" of the photon low-energy cutoff (it must be a positive number).\n",
            kTokenArgument),
    TQ_REAL("FORCE_WT", kLenientNumberForm, force_wt, 0.0, true, 0.1, false, nullptr,
            "Error: Forcing weight value is missing.\n",
            "Error: Illegal value \"%s\" of the forcing weight (it must be between 0 and 0.1).\n", kTokenArgument),
    TQ_REAL("SIGMA_ERR", kLenientNumberForm, sigmaErr, 0.0, false, 0.1, false, nullptr,
            "Error: The value of the maximum acceptable relative error of the electron cross sections is missing.\n",
            "Error: Illegal value \"%s\" of the maximum acceptable relative error of the electron cross sections (it "
            "must be from 0 to 0.1).\n",
            kTokenArgument),
    TQ_REAL(
        "COH_THR", kLenientNumberForm, coh_thr, 0.0, false, 0.001, false, nullptr,
        "Error: Coherent scattering angular sampling threshold value is missing.\n",
        "Error: Illegal coherent scattering angular sampling threshold value %-.14g (should be between 0 and 0.001).\n",
        kValueArgument),
    TQ_INT("SMOOTH_CDF_ELASTIC", kWholeIntegerForm, smoothCDF_elastic, -1, 1,
           "Error: Value of the switch specifying whether the cumulative angular distribution functions of elastic "
           "scattering should have the continuous first derivative is missing.\n",
           "Error: Illegal value \"%s\" of the switch specifying whether the cumulative angular distribution functions "
           "of elastic scattering should have the continuous first derivative.\n",
           kTokenArgument),
    TQ_INT("SMOOTH_CDF_INELASTIC", kWholeIntegerForm, smoothCDF_inelastic, 0, 1,
           "Error: Value of the switch specifying whether the cumulative distribution functions (excluding the angular "
           "distribution of elastic scattering) should have the continuous first derivative is missing.\n",
           "Error: Illegal value \"%s\" of the switch specifying whether the cumulative distribution functions "
           "(excluding the angular distribution of elastic scattering) should have the continuous first derivative.\n",
           kTokenArgument),
    TQ_REAL("DIFFUSION_TOTAL_TO_INELASTIC_RATIO_THR", kLenientNumberForm, diffusion_totalToInelasticRatio_thr, 10.0,
            false, 1e18, false, nullptr,
            "Error: Threshold value of the total-to-inelastic cross section ratio (corresponding to transition from "
            "single-event to diffusion model of elastic scattering) is missing.\n",
            "Error: Illegal value %-.14g of the total-to-inelastic cross section ratio threshold (should be between 10 "
            "and 1e18).\n",
            kValueArgument),
    TQ_REAL("DIFFUSION_DIST_TO_RMSPATH_RATIO_THR", kLenientNumberForm, diffusion_distToRMSpathRatio_thr, 2.0, false,
            10.0, false, nullptr,
            "Error: Threshold value of the ratio between the distance to the nearest interface and root-mean-square "
            "displacement of an electron (corresponding to transition from a single diffusion step to a number of "
            "shorter diffusion steps) is missing.\n",
            "Error: Illegal value %-.14g of the distance-to-r.m.s.displacement ratio threshold (should be between 2 "
            "and 10).\n",
            kValueArgument),
    TQ_SWITCH("COH", coh, "Error: Coherent scattering simulation switch value is missing.\n"),
    TQ_SWITCH("ELASTIC", elastic, "Error: Elastic scattering simulation switch value is missing.\n"),
    TQ_SWITCH_01("FORCE_MATERIALS", forceMaterials,
                 "Error: Value of the switch specifying whether the interaction forcing should be applied to "
                 "materials by default is missing.\n"),

    TQ_SWITCH("OUTPUT_INDEX_ARRAY_INFO", outputIndexArrayInfo,
              "Error: Index array information output option is missing.\n"),
    TQ_INDEXTYPE("SIGMA_E_INDEXTYPE", sigmaE, -2,
                 "Error: Electron cross section energy index array type value is missing.\n",
                 "Error: Illegal value \"%s\" of the electron cross section energy index array type (it must be less "
                 "than 3 and greater than -3).\n"),
    TQ_INDEXEXP("SIGMA_E_INDEXEXPONENT", sigmaE,
                "Error: Electron cross section energy index array size exponent value is missing.\n",
                "Error: Illegal value \"%s\" of the electron cross section energy index array size exponent (it must "
                "be less than %d and greater than -1).\n"),
    TQ_INDEXTYPE("ELASTIC_E_INDEXTYPE", elasticE, -2,
                 "Error: Electron elastic scattering energy index array type value is missing.\n",
                 "Error: Illegal value \"%s\" of the electron elastic scattering energy index array type (it must be "
                 "less than 3 and greater than -3).\n"),
    TQ_INDEXEXP("ELASTIC_E_INDEXEXPONENT", elasticE,
                "Error: Electron elastic scattering energy index array size exponent value is missing.\n",
                "Error: Illegal value \"%s\" of the electron elastic scattering energy index array size exponent (it "
                "must be less than %d and greater than -1).\n"),
    TQ_INDEXTYPE("ELASTIC_CDF_INDEXTYPE", elasticCDF, -2,
                 "Error: Electron elastic scattering angular CDF index array type value is missing.\n",
                 "Error: Illegal value \"%s\" of the electron elastic scattering angular CDF index array type (it must "
                 "be less than 3 and greater than -3).\n"),
    TQ_INDEXEXP("ELASTIC_CDF_INDEXEXPONENT", elasticCDF,
                "Error: Electron elastic scattering angular CDF index array size exponent value is missing.\n",
                "Error: Illegal value \"%s\" of the electron elastic scattering angular CDF index array size exponent "
                "(it must be less than %d and greater than -1).\n"),
    TQ_SWITCH_01("ELASTIC_CDF_EXCLUDEFIRST", elasticCDFExcludeFirst,
                 "Error: Value of the option to exclude the first interval in the electron elastic scattering angular "
                 "CDF table is missing.\n"),
    TQ_REAL("ELASTIC_CDF_CUTOFF", kLenientNumberForm, elasticCDFCutoff, 0.0, false, 1.0, false, nullptr,
            "Error: Electron elastic scattering angular CDF cutoff value is missing.\n",
            "Error: Illegal value \"%s\" of the electron elastic scattering angular CDF cutoff (it cannot be negative "
            "or greater than 1).\n",
            kTokenArgument),
    TQ_REAL("ELASTIC_CDF_STEP", kLenientNumberForm, elasticCDFStep, 0.0, true, 1.0, true, nullptr,
            "Error: Electron elastic scattering angular CDF step size value is missing.\n",
            "Error: Illegal value \"%s\" of the electron elastic scattering angular CDF step size (it must be positive "
            "and less than 1).\n",
            kTokenArgument),
    TQ_REAL(
        "ELASTIC_PDF_ERROR", kLenientNumberForm, elasticPDFError, -1.0, false, 1.0, false, nullptr,
        "Error: The value of the maximum relative error of the electron elastic scattering angular PDF is missing.\n",
        "Error: Illegal value \"%s\" of the maximum relative error of the electron elastic scattering angular PDF (it "
        "must be between -1 and 1).\n",
        kTokenArgument),
    TQ_INDEXTYPE("EXC_E_INDEXTYPE", excE, -2,
                 "Error: Atomic excitation by electron impact energy index array type value is missing.\n",
                 "Error: Illegal value \"%s\" of the atomic excitation by electron impact energy index array type (it "
                 "must be less than 3 and greater than -3).\n"),
    TQ_INDEXEXP("EXC_E_INDEXEXPONENT", excE,
                "Error: Atomic excitation by electron impact energy index array size exponent value is missing.\n",
                "Error: Illegal value \"%s\" of the atomic excitation by electron impact energy index array size "
                "exponent (it must be less than %d and greater than -1).\n"),
    TQ_INDEXTYPE("ION_E_INDEXTYPE", ionE, -2,
                 "Error: Impact ionization primary energy index array type value is missing.\n",
                 "Error: Illegal value \"%s\" of the impact ionization primary energy index array type (it must be "
                 "less than 3 and greater than -3).\n"),
    TQ_INDEXEXP("ION_E_INDEXEXPONENT", ionE,
                "Error: Impact ionization primary energy index array size exponent value is missing.\n",
                "Error: Illegal value \"%s\" of the impact ionization primary energy index array size exponent (it "
                "must be less than %d and greater than -1).\n"),
    TQ_INDEXTYPE("ION_SEC_E_CDF_INDEXTYPE", ionSecECDF, -4,
                 "Error: Knock-on electron energy CDF index array type value is missing.\n",
                 "Error: Illegal value \"%s\" of the knock-on electron energy CDF index array type (it must be less "
                 "than 3 and greater than -5).\n"),
    TQ_INDEXEXP("ION_SEC_E_CDF_INDEXEXPONENT", ionSecECDF,
                "Error: Knock-on electron energy CDF index array size exponent value is missing.\n",
                "Error: Illegal value \"%s\" of the knock-on electron energy CDF index array size exponent (it must be "
                "less than %d and greater than -1).\n"),
    TQ_SWITCH_01("ION_SEC_E_CDF_EXCLUDEFIRST", ionSecECDFExcludeFirst,
                 "Error: Value of the option to exclude the first interval in the knock-on electron energy CDF table "
                 "is missing.\n"),

    TQ_INT("NTRACKS", kWholeIntegerForm, nTracks, 0, kIntMax,
           "Error: The number of particle tracks whose data must be written to a file is missing.\n",
           "Error: Illegal value \"%s\" of the number of particle tracks whose data must be written to a file.\n",
           kTokenArgument),
    TQ_SWITCH_01("SKIP_TRACKS_WITHOUT_COLLISIONS", skipTracksWithoutCollisions,
                 "Error: The value of the option to exclude the source particles that did not interact with any "
                 "material from the set of the stored particle tracks is missing.\n"),
    TQ_INT("MAXGEN_TRACKS", kWholeIntegerForm, maxGenTracks, -1, kIntMax,
           "Error: The maximum secondary particle generation number is missing.\n",
           "Error: Illegal value \"%s\" of the maximum secondary particle generation number.\n", kTokenArgument),
    TQ_INT("CHUNKSIZE_TRACKS", kWholeIntegerForm, chunkSizeTracks, 10, 1000000,
           "Error: The number of vertices in a track dataset increment is missing.\n",
           "Error: Illegal value \"%s\" of the number of vertices in a track dataset increment (\"chunk\"). It must be "
           "from %d to %d.\n",
           kTokenAndChunkLimits),
    TQ_SWITCH("TRACKPOS", trackPos, "Error: Particle position tracking option is missing.\n"),
    TQ_SWITCH("TRACK_P", trackSecondaryPhotons, "Error: Secondary photon tracking option is missing.\n"),
    TQ_SWITCH("TRACK_E", trackSecondaryElectrons, "Error: Secondary electron tracking option is missing.\n"),
    TQ_SWITCH("TRACK_P_E", trackPhotonProducedElectrons,
              "Error: Photon-produced electron tracking option is missing.\n"),
    TQ_SWITCH("TRACK_K", trackKnockOnElectrons, "Error: Knock-on electron tracking option is missing.\n"),
    TQ_SWITCH("TRACK_B", trackBremsPhotons, "Error: Bremsstrahlung photon tracking option is missing.\n"),
    TQ_SWITCH("TRACK_X", trackXrayPhotons, "Error: X-ray photon tracking option is missing.\n"),
};
#undef TQ_SWITCH
#undef TQ_SWITCH_01
#undef TQ_INT
#undef TQ_REAL
#undef TQ_INDEXTYPE
#undef TQ_INDEXEXP
// Offset at which the special keywords start in the keyword indices, and then the forcing keywords
// after them.
constexpr int kValueCount = static_cast<int>(sizeof(transportValues) / sizeof(transportValues[0]));

// ---- SMOOTH_CDF and NCOLLISIONS_TRACK -------------------------------------------

bool HandleSmoothCdf(const char*) {
  // SMOOTH_CDF is read through a one-off directive into a local value. It is then spread over the
  // two separate switches.
  int32_t v = 0;
  const VALUEDIRECTIVE d = {"SMOOTH_CDF",
                            kWholeIntegerForm,
                            &v,
                            nullptr,
                            -1,
                            1,
                            false,
                            false,
                            false,
                            nullptr,
                            "Error: Value of the switch specifying whether the cumulative distribution functions "
                            "should have the continuous first derivative is missing.\n",
                            "Error: Illegal value \"%s\" of the switch specifying whether the cumulative distribution "
                            "functions should have the continuous first derivative.\n",
                            kTokenArgument};
  if (!ReadValueDirective(d)) return false;
  opt.smoothCDF_elastic = v;
  // The inelastic switch accepts only 0 or 1, so -1 becomes 1. For example, SMOOTH_CDF -1 gives
  // elastic -1 and inelastic 1.
  opt.smoothCDF_inelastic = v < 0 ? -v : v;
  return true;
}

// The stored limit is the given maximum rounded half up, plus 2.
bool HandleCollisionsPerTrack(const char*) {
  // Takes the next word of the current line; null when the line has no more words.
  const char* token = TakeWord();
  if (token == nullptr) {
    printf("Error: The maximum number of collisions in a stored particle track is missing.\n");
    return false;
  }
  double v = 0.0;
  // The test v + 2.5 >= 2 admits v >= -0.5. The upper bound keeps the truncated result within
  // int32_t. The negated form also rejects a NaN, because both comparisons are then false.
  if (!ReadWholeNumber(token, &v) || !(v + 2.5 >= 2.0 && v + 2.5 < kIntMax + 1.0)) {
    printf("Error: Illegal value \"%s\" of the maximum number of collisions in a stored particle track.\n", token);
    return false;
  }
  // Truncating the positive value v + 2.5 rounds v half up and adds 2. For example, 10.4 gives
  // 12.9, stored as 12; 10.5 gives 13.
  opt.nCollisionsTrack = static_cast<int32_t>(v + 2.5);
  return true;
}

// A keyword with its own handler, in the handler form that RunDirectiveLine takes.
struct SPECIALKEYWORD {
  const char* keyword;
  bool (*handler)(const char* word);
};
const SPECIALKEYWORD specialKeywords[] = {{"SMOOTH_CDF", HandleSmoothCdf},
                                          {"NCOLLISIONS_TRACK", HandleCollisionsPerTrack}};
// Written out rather than derived. It must equal the length of specialKeywords, because the
// forcing keyword indices start after it.
constexpr int kSpecialCount = 2;

// ---- Forcing by process and element --------------------------------------------

const char* const kForcingKeywords[kForcedProcessCount] = {"FORCE_ELASTIC", "FORCE_BREMS", "FORCE_EXC",
                                                           "FORCE_ION_K",   "FORCE_ION_L", "FORCE_ION_M"};
// Indexed by process for the processes up to kForceExc. Each message has a %s for the keyword as
// written.
const char* const kForcingMissing[3] = {"Error: Elastic scattering forcing switch value is missing after \"%s\".\n",
                                        "Error: Bremsstrahlung forcing switch value is missing after \"%s\".\n",
                                        "Error: Excitation forcing switch value is missing after \"%s\".\n"};
// The length of "FORCE_ION_"; the shell letter follows it.
constexpr size_t kIonPrefixLength = 10;  // "FORCE_ION_"

// The recognised forcing keyword of a line.
struct FORCINGWORD {
  // -1 makes HandleTransportDirective return false, so the word is left unclaimed.
  int process = -1;             // ForcedProcess, -1: not a forcing keyword
  // Points into the caller's word. HandleForcing checks it for a full integer 1..kMaxZ.
  const char* zText = nullptr;  // text of the element form after the keyword, null for the plain form
};

// The first of the three plain keywords that matches as a prefix decides the result.
// "FORCE_BREMS29" gives brems with zText "29". "FORCE_BREMSX" matches the prefix but has no
// positive leading integer, so it returns process -1 at once without trying the other keywords.
FORCINGWORD RecogniseForcing(const char* word) {
  FORCINGWORD f;
  const size_t length = std::strlen(word);
  for (int p = kForceElastic; p <= kForceExc; ++p) {
    const size_t n = std::strlen(kForcingKeywords[p]);
    if (!EqualNoCaseN(word, kForcingKeywords[p], n)) continue;
    // PlainInteger only needs a positive leading integer here. Text such as "29x" passes this step
    // and is rejected later by ReadWholeInteger in HandleForcing.
    if (length == n || PlainInteger(word + n) > 0) {
      f.process = p;
      f.zText = length == n ? nullptr : word + n;
    }
    return f;
  }
  // A word of exactly "FORCE_ION_" has no shell letter, so it is rejected along with every word
  // that lacks the prefix.
  if (length <= kIonPrefixLength || !EqualNoCaseN(word, "FORCE_ION_", kIonPrefixLength)) return f;
  // The shell letter is matched without regard to case. For example, "force_ion_l8" gives
  // kForceIonK + 1 with zText "8".
  const char shell = ToUpper(word[kIonPrefixLength]);
  if (shell != 'K' && shell != 'L' && shell != 'M') return f;
  const size_t n = kIonPrefixLength + 1;
  if (length == n || PlainInteger(word + n) > 0) {
    f.process = kForceIonK + (shell == 'K' ? 0 : shell == 'L' ? 1 : 2);
    f.zText = length == n ? nullptr : word + n;
  }
  return f;
}

// The message names the keyword as the user wrote it. The ionization processes build the shell
// letter into the text instead of using the table.
void PrintForcingMissing(int process, const char* word) {
  if (process <= kForceExc) {
    printf(kForcingMissing[process], word);
  } else {
    // The process offset from kForceIonK (0, 1 or 2) picks 'K', 'L' or 'M'.
    printf("Error: %c shell electroionization switch value is missing after \"%s\".\n", "KLM"[process - kForceIonK],
           word);
  }
}

// The duplicate-keyword message for the element forms, which share no keyword index.
void PrintDuplicateKeyword(const char* word) {
  // The keyword is upper-cased so the message looks the same however the word was written.
  std::string upper(word);
  for (char& ch : upper) ch = ToUpper(ch);
  printf("Error: Keyword \"%s\" is used more than once in the input file.\n", upper.c_str());
}

// Set by HandleTransportDirective just before RunDirectiveLine. HandleForcing reads the process
// and element from here and uses its own word only in messages.
FORCINGWORD currentForcing;

bool HandleForcing(const char* word) {
  const FORCINGWORD f = currentForcing;
  int64_t z = 0;
  // Only the per-element form has an element number. A value outside 1..kMaxZ, or trailing text
  // after the integer, is refused before the switch value is read.
  if (f.zText != nullptr && (!ReadWholeInteger(f.zText, &z) || z < 1 || z > kMaxZ)) {
    printf("Error in the element number in \"%s\".\n", word);
    return false;
  }
  const char* token = TakeWord();
  if (token == nullptr) {
    PrintForcingMissing(f.process, word);
    return false;
  }
  int32_t value = 0;
  // Any integer is accepted as the switch value; no range is applied.
  if (!ReadLenientInteger(word, token, &value)) {
    PrintIllegalSwitch(token, word);
    return false;
  }
  // The plain form only sets the process default. Its duplicates are caught by its keyword index
  // in RunDirectiveLine.
  if (f.zText == nullptr) {
    opt.forceDefault[f.process] = value;
    return true;
  }
  // The per-element forms run with keyword index -1, so this flag is their only guard against
  // duplicates. The same element may still appear once for each process.
  if (opt.forceByZGiven[f.process][z]) {
    PrintDuplicateKeyword(word);
    return false;
  }
  opt.forceByZ[f.process][z] = value;
  opt.forceByZGiven[f.process][z] = true;
  return true;
}

// CUT_E below the electron tables: a particle below its material's table
// would meet nothing and fly on, out of the matter; a positron would leave
// without annihilating.
bool CheckGlobalElectronCutoff() {
  return CheckElectronCutoffInTables(opt.cutE, "the electron low-energy cutoff CUT_E");
}

// Set by HandleTransportDirective. HandleValue reads it to find its table entry.
int valueIndex = -1;  // the value directive of the current line
bool HandleValue(const char*) {
  const VALUEDIRECTIVE& d = transportValues[valueIndex];
  if (!ReadValueDirective(d)) return false;
  // Only the CUT_E entry adds the table check; every other entry succeeds once its value is read.
  return d.doubleTarget != &opt.cutE || CheckGlobalElectronCutoff();
}

}  // namespace

// The cutoff is divided by energyFactor to get it back into table units. The relative tolerance of
// 1e-9 lets a value equal to kLowestElectronCutoff times energyFactor pass, even when the division
// lands a rounding error below the limit.
bool ElectronCutoffInTables(double cutoff) {
  constexpr double kConversionTolerance = 1e-9;
  return cutoff / directives::physicsModels.energyFactor >= kLowestElectronCutoff * (1.0 - kConversionTolerance);
}

// On failure, prints the lowest allowed value converted into the user's energy unit. The text
// given in "of" names which cutoff failed.
bool CheckElectronCutoffInTables(double cutoff, const char* of) {
  if (ElectronCutoffInTables(cutoff)) return true;
  const char* unit = EnergyUnitName();
  printf(
      "Error: Illegal value %g %s of %s (it must be at least %g %s, the lowest energy of the electron cross-section "
      "tables).\n",
      cutoff, unit, of, kLowestElectronCutoff * directives::physicsModels.energyFactor, unit);
  return false;
}

// Keyword indices run as follows: value entry i gives base + i; special keyword i gives base +
// kValueCount + i; plain forcing process p gives base + kValueCount + kSpecialCount + p. A false
// return covers both a failed line and a word that is none of these keywords.
bool HandleTransportDirective(const char* word) {
  valueIndex = FindValueDirective(transportValues, kValueCount, word);
  if (valueIndex >= 0) return RunDirectiveLine(kTransportKeywordBase + valueIndex, HandleValue, word);
  for (int i = 0; i < kSpecialCount; ++i) {
    // The special keywords must match the whole word, without regard to case.
    if (EqualNoCase(word, specialKeywords[i].keyword)) {
      return RunDirectiveLine(kTransportKeywordBase + kValueCount + i, specialKeywords[i].handler, word);
    }
  }
  // Stored before RunDirectiveLine, because HandleForcing takes no argument that carries the
  // recognised process or element.
  currentForcing = RecogniseForcing(word);
  if (currentForcing.process < 0) return false;
  // The element forms are checked for duplicates by element, not by keyword index.
  const int keywordIndex = currentForcing.zText == nullptr
                               ? kTransportKeywordBase + kValueCount + kSpecialCount + currentForcing.process
                               : -1;
  return RunDirectiveLine(keywordIndex, HandleForcing, word);
}

// Lists the names in keyword-index order: value table, special keywords, plain forcing keywords.
// The element forms "<keyword><Z>" follow; they have no index of their own.
void ListTransportDirectives(KEYWORDNAMES* names) {
  for (const VALUEDIRECTIVE& d : transportValues) AddKeywordName(names, d.keyword);
  for (const SPECIALKEYWORD& k : specialKeywords) AddKeywordName(names, k.keyword);
  for (const char* forcing : kForcingKeywords) AddKeywordName(names, forcing);
  for (const char* forcing : kForcingKeywords) AddKeywordName(names, std::string(forcing) + "<Z>");
}

// Runs the constructor again, so every per-element forcing value is -1 and every "given" flag is
// cleared.
void ResetTransportDirectives() { directives::transportOptions = TRANSPORTOPTIONS{}; }

// Example: FORCE_BREMS 1 together with FORCE_BREMS29 0 gives ForcingSwitch(kForceBrems, 29) = 0.
// Element 30 has no value of its own (still -1) and gets the default 1.
int32_t ForcingSwitch(int p, int z) {
  const int32_t own = directives::transportOptions.forceByZ[p][z];
  return own >= 0 ? own : directives::transportOptions.forceDefault[p];
}
