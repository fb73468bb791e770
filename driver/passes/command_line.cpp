/*
 * Reads the command line into the run's options. After the program name, the tokens alternate
 * between a keyword and its value, and each keyword is taken at most once. ParseCommandLine walks
 * the tokens with a SCAN that records which keywords were met and which one waits for its value.
 * ReadKeywordToken matches a token against a system variable "@d" or the kKeywords table, which is
 * cut before the _CUDA entries outside the device build. ReadValueToken passes the next token to
 * ReadKeywordValue, which stores it in input:: globals, mostly through the option parsers. The
 * first refused token ends the scan.
 */
#include "driver/passes/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/text.h"
#include "driver/common/build_variant.h"
#include "driver/directives/run_directives.h"
#include "driver/input/option_parsers.h"
#include "driver/input/options.h"
#include "driver/input/value_forms.h"
#include "language/compiler.h"
#include "platform/paths.h"

// The system's own answer wins; the program name is searched on the path only when that fails.
// When both fail, folder stays empty and the folders set below become relative to the working
// directory, for example "Data/". The subfolder names are appended to the folder directly.
void FindProgramFolders(const char* programName) {
  std::string folder;
  if (!ExecutableFolderFromSystem(&folder)) {
    std::string path;
    if (programName != nullptr && FindFileOnPath(programName, &path)) {
      SplitPath(path, &folder, nullptr, nullptr);
    }
  }
  input::exeFolder = folder;
  input::dataFolder = input::exeFolder + "Data/";
  input::endfFolder = input::exeFolder + "ENDF/";
  input::bremsTableFolder = input::exeFolder + "Brems_angular_prob_dens/";
}

namespace {

// With fewer arguments than this, "in" and its file cannot both be present, so the usage text is
// printed.
constexpr int kMinArguments = 3;  // program name, in, file
// Counts argv including the program name; a longer command line is refused before any token is
// read.
constexpr int kMaxArguments = 91;
// Recorded keyword tokens are cut to this many characters before the duplicate test compares them.
constexpr int kMaxRecordedName = 50;

#ifndef TQ_MANUAL_PATH
// A build may define TQ_MANUAL_PATH; otherwise this default is used. PrintUsage alone shows it.
#define TQ_MANUAL_PATH "docs/manual.md"
#endif
// The user manual in the source tree the program was built from.
constexpr const char* kManualPath = TQ_MANUAL_PATH;

// Command-line keywords, in the order in which a token is tested against them;
// the _CUDA keywords (from kRandCuda on) are those of Trenqual_CUDA only.
enum Keyword {
  // kKeywords is indexed by these values, so its entries must stay in exactly this order.
  kIn,
  kInEq,
  kOut,
  kOutEq,
  kAlt,
  kLog,
  kTasks,
  kDir,
  kN,
  kSeed,
  kNStreams,
  kOutputCs,
  kWriteLog,
  kCheck,
  kE,
  // Also serves as the keyword count of the non-device build, so every keyword shared by both
  // builds must come before it.
  kRandCuda,
  kSeedCuda,
  kThreadsCuda,
  kTasksCuda,
  kTimeCuda,
  kBlockSizeCuda,
  kRatioCuda,
  kFirstCuda,
  kLastCuda,
  kUseCuda,
  kSkipCuda,
  kRCuda,
  kEmCuda,
  kEmfirstCuda,
  kEmlastCuda,
  kEmulateCuda,
  kStreamsCuda,
  kAvgBankedCuda,
  kMaxBankedRatioCuda,
  kStatsCuda,
  kHeapCuda,
  kBalanceCuda,
  kBankModeThrCuda,
  // Sizes kKeywords and SCAN::given; it counts the _CUDA keywords as well.
  kKeywordCount
};

// The keywords this program accepts.
int KeywordCountOfBuild() { return gpuBuild ? kKeywordCount : kRandCuda; }

const char* ProgramName() { return gpuBuild ? "Trenqual_CUDA" : "Trenqual"; }

// One command-line keyword: its name, the form of its value and what it sets,
// as the usage text shows them.
struct COMMANDLINEKEYWORD {
  // The three strings are the three columns of the usage list; name is also the text a token must
  // match, in any case.
  const char* name;
  const char* value;
  const char* meaning;
};

const COMMANDLINEKEYWORD kKeywords[kKeywordCount] = {
    {"in", "<file>", "the input file of directives (required)"},
    {"in=", "<file>", "the same as in"},
    {"out", "<file>", "the output file (default: the input name with _out before the extension)"},
    {"out=", "<file>", "the same as out"},
    {"alt", "<file>", "the alternative cross-sections file"},
    {"log", "<file>", "the log file of the directives that programs write (with writeLog 1)"},
    {"tasks", "<n>", "CPU worker threads (default 1)"},
    {"dir", "<folder>", "the ENDF/B library folder (default ENDF/ beside the program)"},
    {"N", "<n>", "the number of source particles (histories)"},
    {"seed", "<n>", "seed of the random numbers, 0 to 30081 (default 123)"},
    {"nStreams", "<n>", "random-number streams (default 64)"},
    {"output_cs", "0|1", "1: write the cross-section files of every element"},
    {"writeLog", "0|1", "1: write the log of the directives that programs write"},
    {"check", "-1|0|1", "0: only read and echo the input; -1: set up, stop before the first history"},
    {"E", "<energy>", "one source energy (unit of E_UNIT) in place of the input's spectrum"},
    {"rand_CUDA", "1|2", "device random-number generator"},
    {"seed_CUDA", "<n>", "device seed"},
    {"threads_CUDA", "<n>", "GPU threads per device (default 960)"},
    {"tasks_CUDA", "<n>", "GPU tasks per device (default 0: no device work)"},
    {"time_CUDA", "<ms>", "kernel time slice (default 100)"},
    {"blockSize_CUDA", "<n>", "CUDA threads per block (default 8)"},
    {"ratio_CUDA", "<r>", "share of the histories run on the devices (default 0.5)"},
    {"first_CUDA", "<n>", "first device used, from 1"},
    {"last_CUDA", "<n>", "last device used"},
    {"use_CUDA", "<list>", "the devices to use, e.g. 1,3"},
    {"skip_CUDA", "<list>", "the devices not to use"},
    {"r_CUDA", "<list>", "per-device shares of the work"},
    {"em_CUDA", "<list>", "devices to emulate on the host"},
    {"emfirst_CUDA", "<n>", "first emulated device"},
    {"emlast_CUDA", "<n>", "last emulated device"},
    {"emulate_CUDA", "0|1", "1: emulate every device"},
    {"streams_CUDA", "<n>", "random-number streams per GPU task (default 1)"},
    {"avgBanked_CUDA", "<v>", "mean banked particles per GPU task, or (negative) a share of device memory"},
    {"maxBankedRatio_CUDA", "<v>", "maximum to mean banked particles (default 3)"},
    {"stats_CUDA", "0..3", "device statistics output (default 0)"},
    {"heap_CUDA", "0..2", "device heap mode (default chosen after the input)"},
    {"balance_CUDA", "0|1", "re-divide the histories between CPU and devices (default 1)"},
    {"bankModeThr_CUDA", "<v>", "fill ratio at which the electron banking mode changes (default 0.8)"},
};

// in= and out= share the given-state of in and out.
int StateSlot(int keyword) {
  // Example: after "in= a.txt" the kIn slot is no longer 0, so a later "in" or "in=" is not
  // matched and is refused.
  if (keyword == kInEq) return kIn;
  if (keyword == kOutEq) return kOut;
  return keyword;
}

struct SCAN {
  // Given-state per keyword: 0 not given, -1 waiting for its value, 1 done;
  // for the device lists the number of devices read.
  int given[kKeywordCount] = {};
  // Indexed by the digit of "@d" and set only once its value has been read.
  bool systemVariableGiven[kCommandLineVariables] = {};
  // Both are -1 when the next token is a keyword. At most one is set at a time, since a value
  // token clears it.
  int waitingKeyword = -1;
  int waitingVariable = -1;
  std::vector<std::string> names;  // keyword tokens met so far, for the duplicate test
};

// Compares as many characters as the keyword has, ignoring case, and then allows only blanks. "N"
// matches "n" and "N  " but not "Nx" or "nStreams", so nStreams can still reach its own entry.
bool MatchesKeyword(const char* token, const char* keyword) {
  size_t length = std::strlen(keyword);
  return EqualNoCaseN(token, keyword, length) && OnlyBlanks(token + length);
}

// Used only to choose the message for an unmatched token: a recorded name makes it a duplicate,
// anything else makes it invalid.
void RecordName(SCAN& scan, const char* token) { scan.names.push_back(std::string(token).substr(0, kMaxRecordedName)); }

// A token "@d" (d = 0..9) that was not given before names a system variable.
int SystemVariableIndex(const SCAN& scan, const char* token) {
  // "@3" gives 3. "@", "@ 3", "@10" and a second "@3" give -1 and are then tried as keywords.
  if (token[0] != '@' || token[1] == '\0' || IsBlank(token[1])) return -1;
  int64_t d = 0;
  if (!ReadWholeInteger(token + 1, &d) || d < 0 || d > 9 || scan.systemVariableGiven[d]) return -1;
  return static_cast<int>(d);
}

// A whole integer from low to high inclusive, with blanks allowed after it. "1 " passes; "1.0"
// fails because strtoll stops at the '.'.
bool ReadSwitch(const char* value, int low, int high, int32_t* option) {
  int64_t n = 0;
  if (!ReadWholeInteger(value, &n) || n < low || n > high) return false;
  *option = static_cast<int32_t>(n);
  return true;
}

Status OpenInputFile(const char* name) {
  // The name is stored before the open, so it is set even when the open fails; a file left open
  // earlier is closed first.
  input::inputFileName = name;
  if (input::inputFile != nullptr) fclose(input::inputFile);
  // The input is read twice (rewound for the second pass) and line by line
  // to its end: a device or pipe (/dev/zero, /dev/stdin) cannot serve.
  bool notRegular = false;
  // notRegular separates the two failures, so each one gets its own message.
  input::inputFile = OpenRegularFileForReading(name, "r", &notRegular);
  if (input::inputFile == nullptr && notRegular) {
    printf("Error: Input file \"%s\" is not a regular file.\n", name);
    return kInputError;
  }
  if (input::inputFile == nullptr) {
    printf("Error: Input file \"%s\" could not be opened for reading: %s.\n", name, SystemErrorText(errno).c_str());
    return kInputError;
  }
  return kOk;
}

// The emulation keywords exclude one another.
Status CheckEmulationGroup(const SCAN& scan, int keyword) {
  // Only keywords met earlier are tested, so the order of the tokens matters. em_CUDA is refused
  // only after emulate_CUDA with a nonzero value, so "emulate_CUDA 0 em_CUDA 1" passes while
  // "em_CUDA 1 emulate_CUDA 0" is refused. emfirst_CUDA and emlast_CUDA are refused after any
  // emulate_CUDA, even 0.
  bool emulateOn = scan.given[kEmulateCuda] != 0 && input::runOptions.emulate_CUDA != 0;
  bool rangeGiven = scan.given[kEmfirstCuda] != 0 || scan.given[kEmlastCuda] != 0;
  // A list read with no devices leaves the count at 0, so it counts here as if em_CUDA had not
  // been given.
  bool listRead = scan.given[kEmCuda] > 0;
  switch (keyword) {
    case kEmCuda:
      if (emulateOn || rangeGiven) {
        printf(
            "The command-line keyword \"em_CUDA\" cannot be used together with \"emulate_CUDA\", \"emfirst_CUDA\" or "
            "\"emlast_CUDA\".\n");
        return kInputError;
      }
      return kOk;
    case kEmfirstCuda:
      if (listRead || scan.given[kEmulateCuda] != 0) {
        printf(
            "The command-line keyword \"emfirst_CUDA\" cannot be used together with \"em_CUDA\" or "
            "\"emulate_CUDA\".\n");
        return kInputError;
      }
      return kOk;
    case kEmlastCuda:
      if (listRead || scan.given[kEmulateCuda] != 0) {
        printf(
            "The command-line keyword \"emlast_CUDA\" cannot be used together with \"em_CUDA\" or \"emulate_CUDA\".\n");
        return kInputError;
      }
      return kOk;
    case kEmulateCuda:
      if (listRead || rangeGiven) {
        printf(
            "The command-line keyword \"emulate_CUDA\" cannot be used together with \"em_CUDA\", \"emfirst_CUDA\" or "
            "\"emlast_CUDA\".\n");
        return kInputError;
      }
      return kOk;
    default:
      return kOk;
  }
}

// A device list keyword; its given-state becomes the number of devices read.
Status ReadDeviceListValue(SCAN& scan, int keyword, const char* value, int32_t* devices, int32_t* count,
                           const char* description) {
  // The count is stored whatever the status; after a failed list the scan ends anyway.
  Status status = ParseDeviceList(value, devices, count, description);
  scan.given[keyword] = *count;
  return status;
}

Status ReadEmulatedDevice(const char* value, const char* message, int32_t* option) {
  int64_t n = 0;
  // The value numbers devices from 1 and is stored from 0, so "1" becomes 0. The lower bound keeps
  // n - 1 within 32 bits; values of 0 or less pass and are stored as -1 or less.
  if (!ReadWholeInteger(value, &n) || n > kMaxCudaDevices || n < INT32_MIN + 1) {
    printf(message, value);
    return kInputError;
  }
  *option = static_cast<int32_t>(n - 1);
  return kOk;
}

// Hands the value token to its keyword's handling; 0 when accepted.
Status ReadKeywordValue(SCAN& scan, int keyword, const char* value) {
  // In each "given.X = Parse(value) == 0" the comparison binds first, so the flag records whether
  // the parser returned 0 and the status follows that flag.
  COMMANDLINEGIVEN& given = input::commandLineGiven;
  switch (keyword) {
    case kIn:
    case kInEq:
      return OpenInputFile(value);
    case kOut:
    case kOutEq:
      input::outputFileName = value;
      given.out = true;
      return kOk;
    case kAlt:
      input::altFileName = value;
      given.alt = true;
      return kOk;
    case kLog:
      input::logFileName = value;
      given.log = true;
      return kOk;
    case kTasks:
      return (given.tasks = ParseTasks(value) == 0) ? kOk : kInputError;
    case kDir:
      return (given.dir = ParseEndfDir(value) == 0) ? kOk : kInputError;
    case kN:
      return (given.N = ParseN(value) == 0) ? kOk : kInputError;
    case kSeed:
      return (given.seed = ParseSeed(value) == 0) ? kOk : kInputError;
    case kNStreams:
      return (given.nStreams = ParseNStreams(value) == 0) ? kOk : kInputError;
    case kOutputCs:
      if (ReadSwitch(value, 0, 1, &input::runOptions.output_cs)) return kOk;
      printf("Invalid value of the option for cross section output \"%s\" (should be 0 or 1).\n", value);
      return kInputError;
    case kWriteLog:
      if (ReadSwitch(value, 0, 1, &input::runOptions.writeLog)) return kOk;
      printf(
          "Invalid value of the option for logging the programmatically generated input directives (should be 1 or "
          "0).\n");
      return kInputError;
    case kCheck:
      if (ReadSwitch(value, -1, 1, &input::runOptions.check)) return kOk;
      printf("Invalid value of the option for checking of file with input directives \"%s\" (should be 1, 0 or -1).\n",
             value);
      return kInputError;
    case kE:
      // Nothing may follow the number, not even a blank, and a negative energy is refused: "2.5"
      // passes, "2.5 " does not.
      if (ReadExactNumber(value, &input::runOptions.sourceEnergy) && input::runOptions.sourceEnergy >= 0.0) {
        input::runOptions.sourceEnergyGiven = given.E = true;
        SetCommandLineEnergy(input::runOptions.sourceEnergy);
        return kOk;
      }
      printf("Error: Invalid energy value \"%s\".\n", value);
      return kInputError;
    case kRandCuda:
      return (given.rand_CUDA = ParseRandCuda(value) == 0) ? kOk : kInputError;
    case kSeedCuda:
      return (given.seed_CUDA = ParseSeedCuda(value) == 0) ? kOk : kInputError;
    case kThreadsCuda:
      return (given.threads_CUDA = ParseThreadsCuda(value) == 0) ? kOk : kInputError;
    case kTasksCuda:
      return (given.tasks_CUDA = ParseTasksCuda(value) == 0) ? kOk : kInputError;
    case kTimeCuda:
      return (given.time_CUDA = ParseTimeCuda(value) == 0) ? kOk : kInputError;
    case kBlockSizeCuda:
      return (given.blockSize_CUDA = ParseBlockSizeCuda(value) == 0) ? kOk : kInputError;
    case kRatioCuda:
      return (given.ratio_CUDA = ParseRatioCuda(value) == 0) ? kOk : kInputError;
    case kFirstCuda:
      return (given.first_CUDA = ParseFirstCuda(value) == 0) ? kOk : kInputError;
    case kLastCuda:
      return (given.last_CUDA = ParseLastCuda(value) == 0) ? kOk : kInputError;
    case kUseCuda:
      // The use_CUDA and skip_CUDA flags are set before their lists are parsed, so a failed list
      // still sets them. em_CUDA has no such flag; its only state is the device count in the scan.
      given.use_CUDA = true;
      return ReadDeviceListValue(scan, keyword, value, input::runOptions.use_CUDA, &input::runOptions.nUse_CUDA,
                                 "the used CUDA devices on the command line");
    case kSkipCuda:
      given.skip_CUDA = true;
      return ReadDeviceListValue(scan, keyword, value, input::runOptions.skip_CUDA, &input::runOptions.nSkip_CUDA,
                                 "the skipped CUDA devices on the command line");
    case kEmCuda:
      return ReadDeviceListValue(scan, keyword, value, input::runOptions.em_CUDA, &input::runOptions.nEm_CUDA,
                                 "the emulated CUDA devices on the command line");
    case kRCuda:
      given.r_CUDA = true;
      // This list does not touch the scan's count, so its state stays at the 1 set by
      // ReadValueToken.
      return ParseRatioList(value, input::runOptions.r_CUDA, &input::runOptions.nR_CUDA,
                            "CUDA device ratios on the command line");
    case kEmfirstCuda:
      return ReadEmulatedDevice(value, "Invalid number of the first emulated CUDA device \"%s\".\n",
                                &input::runOptions.emfirst_CUDA);
    case kEmlastCuda:
      return ReadEmulatedDevice(value, "Invalid number of the last emulated CUDA device \"%s\".\n",
                                &input::runOptions.emlast_CUDA);
    case kEmulateCuda:
      if (ReadSwitch(value, 0, 1, &input::runOptions.emulate_CUDA)) return kOk;
      printf("Invalid value of the option for emulation of all CUDA devices \"%s\" (should be 0 or 1).\n", value);
      return kInputError;
    case kStreamsCuda:
      return (given.streams_CUDA = ParseStreamsCuda(value) == 0) ? kOk : kInputError;
    case kAvgBankedCuda:
      return (given.avgBanked_CUDA = ParseAvgBankedCuda(value) == 0) ? kOk : kInputError;
    case kMaxBankedRatioCuda:
      return (given.maxBankedRatio_CUDA = ParseMaxBankedRatioCuda(value) == 0) ? kOk : kInputError;
    case kStatsCuda:
      return (given.stats_CUDA = ParseStatsCuda(value) == 0) ? kOk : kInputError;
    case kHeapCuda:
      return (given.heap_CUDA = ParseHeapCuda(value) == 0) ? kOk : kInputError;
    case kBalanceCuda:
      return (given.balance_CUDA = ParseBalanceCuda(value) == 0) ? kOk : kInputError;
    case kBankModeThrCuda:
      return (given.bankModeThr_CUDA = ParseBankModeThrCuda(value) == kOk) ? kOk : kInputError;
    default:
      return kInputError;
  }
}

// A token in the keyword state: a system variable, a keyword, or an error.
Status ReadKeywordToken(SCAN& scan, const char* token) {
  // The system variable is tried first, so a valid "@d" never reaches the keyword table.
  int variable = SystemVariableIndex(scan, token);
  if (variable >= 0) {
    RecordName(scan, token);
    scan.waitingVariable = variable;
    return kOk;
  }
  for (int keyword = 0; keyword < KeywordCountOfBuild(); ++keyword) {
    int slot = StateSlot(keyword);
    // A keyword whose slot is no longer 0 is skipped, so a repeat falls through to the duplicate
    // test below.
    if (scan.given[slot] != 0 || !MatchesKeyword(token, kKeywords[keyword].name)) continue;
    // The emulation test runs before the keyword is marked as waiting, so a refused keyword leaves
    // its slot at 0.
    if (CheckEmulationGroup(scan, keyword) != 0) return kInputError;
    RecordName(scan, token);
    // -1 marks the keyword as waiting; ReadValueToken then sets the slot to 1.
    scan.given[slot] = -1;
    scan.waitingKeyword = keyword;
    return kOk;
  }
  // Reached only by a token that matched nothing. "tasks 2 TASKS 4" reports "TASKS" as a
  // duplicate, as does a second "@3". "in= a in b" reports "in" as invalid, because only "in=" was
  // recorded.
  std::string trimmed = TrimmedRight(token);
  for (const std::string& name : scan.names) {
    if (EqualNoCase(TrimmedRight(name), trimmed)) {
      printf("Error: Duplicate command-line keyword \"%s\".\n", token);
      return kInputError;
    }
  }
  printf("Error: Invalid command-line keyword \"%s\" (run \"%s --help\" for the list of keywords).\n", token,
         ProgramName());
  return kInputError;
}

Status ReadValueToken(SCAN& scan, const char* token) {
  // Any token is accepted as a value here, even one spelled like a keyword: "out in" names the
  // output file "in".
  if (scan.waitingVariable >= 0) {
    double value = 0.0;
    if (!ReadWholeNumber(token, &value)) {
      printf("Invalid value of a system variable \"%s\" (should be a number).\n", token);
      return kInputError;
    }
    // language::compiler is dereferenced, so it must exist before the command line sets a system
    // variable.
    language::compiler->SystemVariable(scan.waitingVariable) = value;
    scan.systemVariableGiven[scan.waitingVariable] = true;
    scan.waitingVariable = -1;
    return kOk;
  }
  int keyword = scan.waitingKeyword;
  int slot = StateSlot(keyword);
  scan.waitingKeyword = -1;
  scan.given[slot] = 1;  // a device list overwrites this with its count
  return ReadKeywordValue(scan, keyword, token);
}

}  // namespace

bool AsksForUsage(int argc, const char* const* argv) {
  // Only a lone argument is tested. Blanks around it are ignored, but case is not, so "--HELP" is
  // not a request for usage.
  if (argc != 2) return false;
  const std::string word = TrimmedRight(SkipBlanks(argv[1]));
  return word == "-h" || word == "--help";
}

void PrintUsage() {
  const char* program = ProgramName();
  printf("Usage: %s in <input file> [keyword value] ...\n\n", program);
  printf("Runs the problem of the input file. Keywords and values are separate arguments, one value after each\n");
  printf("keyword, each keyword at most once; a keyword wins over the input's directive of the same name.\n\n");
  printf("Keywords:\n");
  // Lists only this build's keywords; the "@0 .. @9" row follows the loop.
  for (int keyword = 0; keyword < KeywordCountOfBuild(); ++keyword) {
    const COMMANDLINEKEYWORD& k = kKeywords[keyword];
    printf("  %-19s %-8s %s\n", k.name, k.value, k.meaning);
  }
  printf("  %-19s %-8s %s\n\n", "@0 .. @9", "<x>", "a system variable, read by user programs");
  // tasks_CUDA appears in the example only in the device build, where that keyword exists.
  printf("Example:\n  %s in lead.txt dir /data/endf tasks 2%s\n\n", program, gpuBuild ? " tasks_CUDA 64" : "");
  printf("The manual: %s (section 4: the command line).\n", kManualPath);
}

Status ParseCommandLine(int argc, const char* const* argv) {
  // Too few arguments also prints the usage text; too many prints only the message.
  if (argc < kMinArguments) {
    printf("Some command-line arguments are missing.\n\n");
    PrintUsage();
    return kInputError;
  }
  if (argc > kMaxArguments) {
    printf("The number of command-line arguments is too large.\n");
    return kInputError;
  }
  SCAN scan;
  // Leading blanks are skipped, and the scan's waiting state decides whether the token is read as
  // a value or as a keyword.
  for (int i = 1; i < argc; ++i) {
    const char* token = SkipBlanks(argv[i]);
    bool expectingValue = scan.waitingKeyword >= 0 || scan.waitingVariable >= 0;
    int result = expectingValue ? ReadValueToken(scan, token) : ReadKeywordToken(scan, token);
    // The first failure returns at once; options already stored and an input file already opened
    // stay as they are.
    if (result != 0) return kInputError;
  }
  // A keyword left without its value, as in "in a.txt tasks", is refused here.
  if (scan.waitingKeyword >= 0 || scan.waitingVariable >= 0) {
    printf("Some command-line arguments are missing.\n");
    return kInputError;
  }
  // The kIn slot also covers "in=". A failed open already ended the loop, so passing this test
  // means the input file is open.
  if (scan.given[kIn] == 0) {
    printf("Input file name is missing.\n");
    return kInputError;
  }
  return kOk;
}

KEYWORDNAMES CommandLineKeywordNames() {
  // Lists every keyword whatever the build, pairing each name with whether it is a _CUDA keyword,
  // then adds "@<d>" for the system variables.
  KEYWORDNAMES names;
  for (int keyword = 0; keyword < kKeywordCount; ++keyword) {
    names.push_back({kKeywords[keyword].name, keyword >= kRandCuda});
  }
  AddKeywordName(&names, "@<d>");
  return names;
}
