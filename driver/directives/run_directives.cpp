/*
 * Handles the run-level directives of the input file, and builds the source energy spectrum. One
 * table maps each value directive to its parser and to the COMMANDLINEGIVEN member that lets a
 * command-line value win; a CPU build accepts only the first rows. The tally output options, OUT,
 * LOG and ALT have handlers of their own, with different work in the first and second input pass.
 * Spectrum numbers are gathered across lines in the second pass by HandleSpectrumLine, together
 * with the line each came from. FinishSpectrum then turns them into n energies and n normalized
 * weights with cumulative sums. If it finds errors, it reports them against those lines.
 */
#include "driver/directives/run_directives.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/text.h"
#include "driver/common/build_variant.h"
#include "driver/directives/directive_keywords.h"
#include "driver/input/input_place.h"
#include "driver/input/input_reader.h"
#include "driver/input/option_parsers.h"
#include "driver/input/options.h"
#include "driver/input/value_forms.h"

namespace directives {
TALLYOUTPUTOPTIONS tallyOutputOptions;
SPECTRUM sourceSpectrum;
}  // namespace directives

namespace {

// A line that is accepted without reading the rest of its values.
void AcceptSkippingRest() {
  // Marks the line as handled, so the words left on it draw no further processing.
  SkipRestOfLine();
  input::lineDone = true;
}

// ---------------------------------------------------------------- value directives

using ValueParser = Status (*)(const char*);

// One row: the keyword, the parser of its value, the COMMANDLINEGIVEN member marking the option as
// set on the command line, and whether the value is the whole rest of the line.
struct VALUEDIRECTIVE {
  const char* keyword;
  ValueParser parser;
  bool COMMANDLINEGIVEN::*given;
  bool restOfLine;  // the value is the rest of the line (device lists)
};

// Device lists fill an array of the run options and its count.
Status ParseUseCuda(const char* value) {
  return ParseDeviceList(value, input::runOptions.use_CUDA, &input::runOptions.nUse_CUDA,
                         "the used CUDA devices in the input file");
}
Status ParseSkipCuda(const char* value) {
  return ParseDeviceList(value, input::runOptions.skip_CUDA, &input::runOptions.nSkip_CUDA,
                         "the skipped CUDA devices in the input file");
}
Status ParseRCuda(const char* value) {
  return ParseRatioList(value, input::runOptions.r_CUDA, &input::runOptions.nR_CUDA,
                        "CUDA device ratios in the input file");
}

// The directives of both programs first, then those of Trenqual_CUDA only
// (from kFirstGpuValueDirective on).

const VALUEDIRECTIVE kValueDirectives[] = {
    {"TASKS", ParseTasks, &COMMANDLINEGIVEN::tasks, false},
    {"N", ParseN, &COMMANDLINEGIVEN::N, false},
    {"SEED", ParseSeed, &COMMANDLINEGIVEN::seed, false},
    {"NSTREAMS", ParseNStreams, &COMMANDLINEGIVEN::nStreams, false},
    {"RAND_CUDA", ParseRandCuda, &COMMANDLINEGIVEN::rand_CUDA, false},
    {"SEED_CUDA", ParseSeedCuda, &COMMANDLINEGIVEN::seed_CUDA, false},
    {"TASKS_CUDA", ParseTasksCuda, &COMMANDLINEGIVEN::tasks_CUDA, false},
    {"THREADS_CUDA", ParseThreadsCuda, &COMMANDLINEGIVEN::threads_CUDA, false},
    {"TIME_CUDA", ParseTimeCuda, &COMMANDLINEGIVEN::time_CUDA, false},
    {"BLOCKSIZE_CUDA", ParseBlockSizeCuda, &COMMANDLINEGIVEN::blockSize_CUDA, false},
    {"RATIO_CUDA", ParseRatioCuda, &COMMANDLINEGIVEN::ratio_CUDA, false},
    {"FIRST_CUDA", ParseFirstCuda, &COMMANDLINEGIVEN::first_CUDA, false},
    {"LAST_CUDA", ParseLastCuda, &COMMANDLINEGIVEN::last_CUDA, false},
    {"USE_CUDA", ParseUseCuda, &COMMANDLINEGIVEN::use_CUDA, true},
    {"SKIP_CUDA", ParseSkipCuda, &COMMANDLINEGIVEN::skip_CUDA, true},
    {"R_CUDA", ParseRCuda, &COMMANDLINEGIVEN::r_CUDA, true},
    {"STREAMS_CUDA", ParseStreamsCuda, &COMMANDLINEGIVEN::streams_CUDA, false},
    {"AVGBANKED_CUDA", ParseAvgBankedCuda, &COMMANDLINEGIVEN::avgBanked_CUDA, false},
    {"MAXBANKEDRATIO_CUDA", ParseMaxBankedRatioCuda, &COMMANDLINEGIVEN::maxBankedRatio_CUDA, false},
    {"STATS_CUDA", ParseStatsCuda, &COMMANDLINEGIVEN::stats_CUDA, false},
    {"HEAP_CUDA", ParseHeapCuda, &COMMANDLINEGIVEN::heap_CUDA, false},
    {"BALANCE_CUDA", ParseBalanceCuda, &COMMANDLINEGIVEN::balance_CUDA, false},
    {"BANKMODETHR_CUDA", ParseBankModeThrCuda, &COMMANDLINEGIVEN::bankModeThr_CUDA, false},
};
constexpr int kValueDirectiveCount = static_cast<int>(sizeof kValueDirectives / sizeof kValueDirectives[0]);
// Rows 0 .. 3 (TASKS, N, SEED, NSTREAMS) are accepted by every build; the rest only by a GPU
// build.
constexpr int kFirstGpuValueDirective = 4;

// The value directives this program accepts.
int ValueDirectiveCountOfBuild() { return gpuBuild ? kValueDirectiveCount : kFirstGpuValueDirective; }

// Keyword indices of this module.
enum RunKeyword {
  // The other keywords number on after all value directives, so kRunKeywordBase plus a table index
  // never collides with them.
  kTalliesOutputKeyword = kRunKeywordBase + kValueDirectiveCount,
  kTalliesOutputIntervalKeyword,
  kOutKeyword,
  kLogKeyword,
  kAltKeyword,
};

// Skipped in the first pass; in the second the command line wins, else the
// value goes to the option's parser.
void HandleValueDirective(int index) {
  const VALUEDIRECTIVE& directive = kValueDirectives[index];
  input::lastKeyword = kRunKeywordBase + index;
  if (input::inputPass == 0) {
    AcceptSkippingRest();
    return;
  }
  // A value already given on the command line makes the file's value ignored, with a notice.
  if (input::commandLineGiven.*directive.given) {
    PrintOverrideNotice(directive.keyword);
    AcceptSkippingRest();
    return;
  }
  const char* value = directive.restOfLine ? RestOfLine() : NextWord();
  // A parser returns 0 on success; any other result leaves the line unaccepted.
  input::lineDone = directive.parser(value) == 0;
  if (!input::lineDone) return;
  // The device range options keep the mark that tells the checks they were set.
  if (directive.given == &COMMANDLINEGIVEN::first_CUDA || directive.given == &COMMANDLINEGIVEN::last_CUDA) {
    input::commandLineGiven.*directive.given = true;
  }
}

// ---------------------------------------------------------------- tally output

// Both tally-output options are read in both passes, stored in the first and
// checked again in the second, which alone prints the message.
bool TallyOutputValueAccepted(const char* value, bool valid, const char* badValueMessage) {
  // Both a value and a valid form are needed; a missing value is reported with its own message.
  if (value != nullptr && valid) {
    // The second pass leaves the words after the value to the warning about them.
    if (input::inputPass == 0) SkipRestOfLine();
    input::lineDone = true;
    return true;
  }
  if (input::inputPass == 1) {
    printf("%s",
           value == nullptr
               ? "Error: The value of the option to update the tally data files during the simulation is missing.\n"
               : badValueMessage);
  }
  return false;
}

void HandleTalliesOutput() {
  input::lastKeyword = kTalliesOutputKeyword;
  const char* value = NextWord();
  int64_t mode = -1;
  bool accepted = TallyOutputValueAccepted(
      value, ReadWholeInteger(value, &mode) && mode >= 0 && mode <= 2,
      "Error: Incorrect value of the option to update the tally data files during the simulation (it must be 0 - no "
      "output, 1 - output the control tallies only, or 2 - output all tallies).\n");
  // Only the first pass stores the mode, so it is already in effect for every tally read in the
  // second pass, wherever the directive stands.
  if (accepted && input::inputPass == 0) directives::tallyOutputOptions.mode = static_cast<int32_t>(mode);
}

void HandleTalliesOutputInterval() {
  input::lastKeyword = kTalliesOutputIntervalKeyword;
  const char* value = NextWord();
  double interval = 0.0;
  bool accepted = TallyOutputValueAccepted(
      value, ReadWholeNumber(value, &interval) && interval >= 1.0,
      "Error: Incorrect value of the tally data update interval (it cannot be less than 1 s).\n");
  // Stored in the first pass for the same reason, and used as the default interval of the
  // pulse-height tallies.
  if (accepted && input::inputPass == 0) directives::tallyOutputOptions.interval = interval;
}

// ---------------------------------------------------------------- file names

std::string TrimmedName(const char* text) { return TrimmedRight(SkipBlanks(text)); }

void HandleOut() {
  input::lastKeyword = kOutKeyword;
  // OUT is read in both passes, but the override notice is printed only once, in the second.
  if (input::commandLineGiven.out) {
    if (input::inputPass == 1) PrintOverrideNotice("OUT");
    AcceptSkippingRest();
    return;
  }
  const char* rest = RestOfLine();
  std::string name = rest ? TrimmedName(rest) : "";
  if (name.empty()) {
    printf("Error: Output file name is missing.\n");
    input::inputExitCode = kInputError;
    return;
  }
  // Both passes store the same name.
  input::outputFileName = name;
  input::lineDone = true;
}

void HandleLog() {
  input::lastKeyword = kLogKeyword;
  // directiveCount equal to 1 means LOG is the first directive of the file.
  bool first = input::directiveCount == 1;
  if (input::inputPass == 0) {
    // In the first pass the name is passed to ParseLogFile only when logging is on and LOG stands
    // first; otherwise the line is just skipped.
    if (input::runOptions.writeLog && first) {
      const char* rest = RestOfLine();
      if (ParseLogFile(rest ? rest : "", nullptr) != 0) {
        input::inputExitCode = kInputError;
        return;
      }
    } else {
      SkipRestOfLine();
    }
    input::lineDone = true;
    return;
  }
  // The rule that LOG comes first is reported only in the second pass.
  if (!first) {
    printf(
        "Error: If the input file contains the log file name, then the \"LOG\" keyword must be the first keyword in "
        "the input file.\n");
    input::inputExitCode = kInputError;
    return;
  }
  if (input::commandLineGiven.log) {
    PrintOverrideNotice("LOG");
    AcceptSkippingRest();
    return;
  }
  const char* rest = RestOfLine();
  if (rest == nullptr || TrimmedName(rest).empty()) {
    printf("Error: Log file name is missing.\n");
    input::inputExitCode = kInputError;
    return;
  }
  // The second pass only checks that a name is present; the first pass already handed it to
  // ParseLogFile.
  input::lineDone = true;
}

void HandleAlt() {
  input::lastKeyword = kAltKeyword;
  // ALT is read only in the second pass.
  if (input::inputPass == 0) {
    AcceptSkippingRest();
    return;
  }
  if (input::commandLineGiven.alt) {
    PrintOverrideNotice("ALT");
    AcceptSkippingRest();
    return;
  }
  const char* rest = RestOfLine();
  std::string name = rest ? TrimmedName(rest) : "";
  if (name.empty()) {
    printf("Error: Alternative cross sections information file name is missing.\n");
    return;
  }
  input::altFileName = name;
  input::lineDone = true;
}

// The directives with handlers of their own.
struct OTHERDIRECTIVE {
  const char* keyword;
  void (*handler)();
};
// Matched after the value directives, in this order.
const OTHERDIRECTIVE kOtherDirectives[] = {{"TALLIES_OUTPUT", HandleTalliesOutput},
                                           {"TALLIES_OUTPUT_INTERVAL", HandleTalliesOutputInterval},
                                           {"OUT", HandleOut},
                                           {"LOG", HandleLog},
                                           {"ALT", HandleAlt}};

}  // namespace

bool HandleRunDirective(const char* word) {
  // In a CPU build the GPU keywords match nothing here, so they fall through and the function
  // returns false.
  for (int i = 0; i < ValueDirectiveCountOfBuild(); ++i) {
    if (EqualNoCase(word, kValueDirectives[i].keyword)) {
      HandleValueDirective(i);
      return true;
    }
  }
  for (const OTHERDIRECTIVE& other : kOtherDirectives) {
    if (EqualNoCase(word, other.keyword)) {
      other.handler();
      return true;
    }
  }
  return false;
}

void ListRunDirectives(KEYWORDNAMES* names) {
  for (int i = 0; i < kValueDirectiveCount; ++i) {
    // All value keywords are listed, whatever the build, each with a flag that is true for the
    // GPU-only ones.
    names->push_back({kValueDirectives[i].keyword, i >= kFirstGpuValueDirective});
  }
  for (const OTHERDIRECTIVE& other : kOtherDirectives) AddKeywordName(names, other.keyword);
}

// ---------------------------------------------------------------- spectrum

namespace {

// '&' is a separator too, so continuation marks between numbers split words.
constexpr const char* kSpectrumSeparators = " &\t\n";

// A spectrum number: consumed whole (a trailing '&' allowed) and finite;
// false for any other word.
bool ReadSpectrumNumber(const char* token, double* value) {
  char* end = nullptr;
  *value = DecimalNumber(token, &end);
  if (end == token || !std::isfinite(*value)) return false;
  // For "2.5&", end stops at '&' followed by the end of the word, which is accepted; "2.5x" is
  // refused.
  return *end == '\0' || (*end == '&' && end[1] == '\0');
}

std::string WithoutContinuation(const char* token) {
  std::string text = token;
  if (!text.empty() && text.back() == '&') text.pop_back();
  return text;
}

// Notes the line of the number just stored when it begins a new line.
void NoteSpectrumLine(SPECTRUM* spectrum) {
  // Only one entry per physical line, made for the first number stored from that line.
  if (!spectrum->lines.empty() && spectrum->lines.back().physicalLine == input::physicalLineCount) return;
  const std::string& text = input::placeFromProgram ? CurrentLineText() : InputFileLineText();
  // count was already incremented, so count - 1 is the index of the number just stored.
  spectrum->lines.push_back({spectrum->count - 1, input::physicalLineCount, CurrentLinePlace(), ShownLineText(text)});
}

// Stores one number of the spectrum (second pass); false after an error.
bool StoreSpectrumNumber(double value) {
  SPECTRUM& spectrum = directives::sourceSpectrum;
  // When the spectrum came from the command line, every number of the file is accepted but
  // dropped, and the notice is printed once.
  if (spectrum.fromCommandLine) {
    if (!spectrum.overrideNoticePrinted) {
      printf(
          "Definition of the source energy spectrum in the input file overridden by the corresponding command-line "
          "argument.\n");
      spectrum.overrideNoticePrinted = true;
    }
    return true;
  }
  if (spectrum.count >= kMaxSpectrumNumbers) {
    printf("Error: Number of energy values exceeds %d.\n", kMaxEnergies);
    return false;
  }
  spectrum.numbers[spectrum.count++] = value;
  NoteSpectrumLine(&spectrum);
  return true;
}

}  // namespace

// The word is the first number of a line that matched no keyword. Numbers are read one by one
// across input lines through ReadInputLine until it returns null. A word that is not a number, or
// a negative one, stops reading with lineDone left unset; only the second pass prints why.
void HandleSpectrumLine(const char* word) {
  input::lastKeyword = -1;
  const char* token = word;
  while (token != nullptr) {
    double value = 0.0;
    const bool number = ReadSpectrumNumber(token, &value);
    if (!number || value < 0.0) {
      if (input::inputPass == 1 && !number)
        printf("Error: Invalid number or input directive \"%s\".\n", WithoutContinuation(token).c_str());
      if (input::inputPass == 1 && number)
        printf("Error: Negative number %s in the source energy spectrum: energies and weights must not be negative.\n",
               WithoutContinuation(token).c_str());
      return;
    }
    // Numbers are stored only in the second pass; the first pass just walks over them.
    if (input::inputPass == 1 && !StoreSpectrumNumber(value)) {
      input::inputExitCode = kInputError;
      return;
    }
    token = ReadInputLine(input::inputFile, input::outputFile, nullptr, kSpectrumSeparators);
  }
  input::lineDone = true;
}

// A single energy, taken later by FinishSpectrum's one-number case. fromCommandLine makes
// StoreSpectrumNumber drop the numbers of the file.
void SetCommandLineEnergy(double energy) {
  directives::sourceSpectrum.numbers[0] = energy;
  directives::sourceSpectrum.count = 1;
  directives::sourceSpectrum.fromCommandLine = true;
}

// count zero and null pointers mark the spectrum as not yet defined for FinishSpectrum.
void ResetRunDirectives() {
  directives::tallyOutputOptions = TALLYOUTPUTOPTIONS{};
  directives::sourceSpectrum.count = 0;
  directives::sourceSpectrum.fromCommandLine = false;
  directives::sourceSpectrum.overrideNoticePrinted = false;
  directives::sourceSpectrum.nEnerg = 0;
  directives::sourceSpectrum.energy = directives::sourceSpectrum.weight = nullptr;
  directives::sourceSpectrum.lines.clear();
}

namespace {

// The line that holds number `index` of the spectrum as read, or null.
const SPECTRUMLINE* LineOfNumber(const SPECTRUM& spectrum, int32_t index) {
  // The lines are in increasing firstNumber order, so the last line not starting after index holds
  // it: with lines starting at 0 and 4, index 5 is on the second.
  const SPECTRUMLINE* found = nullptr;
  for (const SPECTRUMLINE& line : spectrum.lines) {
    if (line.firstNumber > index) break;
    found = &line;
  }
  return found;
}

// The first weight of a spectrum of n energies is not 0. The likely slip is
// two lines meant as one energy each (1173 and 1332 for cobalt-60): the
// second is then read as the weight of the first, so the message names the
// line of that weight, number n (contiguous) or 1 (pairs) as read.
void PrintFirstWeightNotZero(const SPECTRUM& spectrum, bool contiguous, int32_t n, double energy, double weight) {
  // In contiguous layout numbers 0 .. n-1 are the energies, so the first weight is number n; in
  // pairs it is number 1.
  const int32_t index = contiguous ? n : 1;
  // Every number of the input has its line; a spectrum set otherwise has none.
  const SPECTRUMLINE unknown{0, 0, "a line of the input", ""};
  const SPECTRUMLINE* line = LineOfNumber(spectrum, index);
  if (line == nullptr) line = &unknown;
  // The 1-based position of the weight within its line.
  const int32_t position = index - line->firstNumber + 1;
  // A weight that begins its line: most likely that line was meant as an energy.
  const char* hint = position == 1 ? " Lines meant as one energy each?" : "";
  if (!contiguous) {
    printf(
        "Error: The weight value corresponding to the first energy value is non-zero: number %d of %s (\"%s\"), "
        "%.14g, is read as the weight of the first energy, %.14g, which must be 0 (E_CONTIGUOUS 0: the spectrum is "
        "pairs of an energy and the weight of the bin ending there).%s\n",
        position, line->place.c_str(), line->text.c_str(), weight, energy, hint);
    return;
  }
  const std::string from =
      position == 1 ? " as the weights of the energies before it"
                    : " from its number " + std::to_string(position) + " on as the weights of the energies before them";
  printf(
      "Error: The weight value corresponding to the first energy value is non-zero: %s (\"%s\") is read%s, %.14g as "
      "the weight of the first energy, %.14g, which must be 0 (E_CONTIGUOUS 1: the spectrum is its energies, then as "
      "many weights).%s\n",
      line->place.c_str(), line->text.c_str(), from.c_str(), weight, energy, hint);
}

}  // namespace

// Checks the numbers read and rearranges them in place into n energies followed by n weights.
// Weight i belongs to the bin ending at energy i. The weights are normalized and their cumulative
// sums stored, along with the lowest and highest energy of a bin that has weight.
Status FinishSpectrum(int eContiguous) {
  SPECTRUM& spectrum = directives::sourceSpectrum;
  double* numbers = spectrum.numbers;
  if (spectrum.count == 0) {
    printf("Error: The source energy spectrum is not defined.\n");
    return kInputError;
  }
  // One number is a monoenergetic source: weight points just after the energy and is set to 1.
  if (spectrum.count == 1) {
    spectrum.nEnerg = 1;
    spectrum.energy = numbers;
    spectrum.weight = numbers + 1;
    spectrum.weight[0] = 1.0;
    spectrum.cumulativeWeight[0] = 1.0;
    spectrum.highestSourceEnergy = spectrum.lowestSourceEnergy = numbers[0];
    return kOk;
  }
  // Otherwise the numbers are n energies and n weights, so an odd count lacks a weight; 6 numbers
  // give n = 3.
  if (spectrum.count % 2 != 0) {
    printf("Error: Energy spectrum weight value corresponding to the last energy bin is missing.\n");
    return kInputError;
  }
  int n = spectrum.count / 2;
  // Pairs E0 W0 E1 W1 become E0 E1 W0 W1, copied through a temporary so no value is overwritten
  // before it is read.
  if (!eContiguous) {
    // Pairs of energy and weight become the energies followed by the weights.
    std::vector<double> pairs(numbers, numbers + spectrum.count);
    for (int i = 0; i < n; ++i) {
      numbers[i] = pairs[2 * i];
      numbers[n + i] = pairs[2 * i + 1];
    }
  }
  double* energy = numbers;
  double* weight = numbers + n;
  double* cumulative = spectrum.cumulativeWeight;
  double sum = 0.0;
  // cumulative[i] sums weights 1 .. i. Weight 0 belongs to no bin and is checked after the loop.
  cumulative[0] = 0.0;
  for (int i = 1; i < n; ++i) {
    // Equal neighbouring energies fail as well as decreasing ones.
    if (!(energy[i] > energy[i - 1])) {
      printf("Error: Energy values are not strictly increasing (%-.14g <= %-.14g).\n", energy[i], energy[i - 1]);
      return kInputError;
    }
    // A zero weight is allowed; a nonzero weight below kLeastFullPrecisionMagnitude is refused.
    if (weight[i] != 0.0 && weight[i] < kLeastFullPrecisionMagnitude) {
      printf(
          "Error: The weight %g of the energy spectrum's bin ending at %-.14g is below %g, where numbers lose "
          "digits: write the weights on a larger scale.\n",
          weight[i], energy[i], kLeastFullPrecisionMagnitude);
      return kInputError;
    }
    sum += weight[i];
    cumulative[i] = sum;
  }
  if (weight[0] != 0.0) {
    PrintFirstWeightNotZero(spectrum, eContiguous != 0, n, energy[0], weight[0]);
    return kInputError;
  }
  // An overflowing sum becomes infinite. The search for the largest weight starts at index 1
  // because weight 0 was found to be 0.
  if (!std::isfinite(sum)) {
    int largest = 1;
    for (int i = 2; i < n; ++i) largest = weight[i] > weight[largest] ? i : largest;
    printf(
        "Error: The weights of the energy spectrum add up to more than %g, the largest number held (the bin ending "
        "at %-.14g has %g): write them on a smaller scale.\n",
        DBL_MAX, energy[largest], weight[largest]);
    return kInputError;
  }
  if (sum == 0.0) {
    printf("Error: Energy spectrum is zero.\n");
    return kInputError;
  }
  // The lowest energy is the lower edge of the first bin with weight, energy[i-1]; i is at least 1
  // here because weight 0 is 0. For energies 1 2 3 with weights 0 0 5, lowest is 2 and highest is
  // 3.
  bool lowestFound = false;
  for (int i = 0; i < n; ++i) {
    if (weight[i] > 0.0) {
      spectrum.highestSourceEnergy = energy[i];
      if (!lowestFound) spectrum.lowestSourceEnergy = energy[i - 1];
      lowestFound = true;
    }
    weight[i] /= sum;
    cumulative[i] /= sum;
  }
  // Set exactly to 1, so rounding in the divisions cannot leave the last cumulative value just
  // below 1.
  cumulative[n - 1] = 1.0;
  spectrum.nEnerg = n;
  spectrum.energy = energy;
  spectrum.weight = weight;
  return kOk;
}
