/*
 * Turns option values into fields of input::runOptions and a few other input globals. These cover
 * CPU threads, the particle count, seeds, stream counts, the ENDF folder, the log file, and the
 * GPU settings with their device and ratio lists. Most parsers hand an OPTIONRULE, a predicate
 * with its error messages, to ReadIntegerOption or ReadNumberOption, which store into the target
 * field; the others print their own "Error:" line and return kInputError. ParseLogFile chooses the
 * log name and OpenLogFile opens it, checking the target before and after fopen. List options go
 * through ReadList, which splits the text and reads each item with a lambda.
 */
#include "driver/input/option_parsers.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/text.h"
#include "driver/common/build_variant.h"
#include "driver/input/lenient_reading.h"
#include "driver/input/option_rules.h"
#include "driver/input/options.h"
#include "driver/input/value_forms.h"
#include "platform/paths.h"

// ------------------------------------------------------------ CPU options

namespace {

// Trenqual_CUDA may run on the devices alone (0 CPU threads) and takes more.
const OPTIONRULE kTasksRule = {[](double n) { return n >= 1 && n <= kMaxCpuThreads; },
                               "Error: Number of threads is missing.\n",
                               "Error: Invalid number of threads \"%s\".\n",
                               "Error: Invalid number of threads %lld (should be greater than 0 and less than %d).\n",
                               kRangeLongAndLimit,
                               kMaxCpuThreads + 1};
// A GPU build admits 0 CPU threads; the last field is one past the largest count, which fits the
// "less than %d" wording of the range message.
const OPTIONRULE kTasksRuleGpuBuild = {
    [](double n) { return n >= 0 && n <= kMaxCpuThreadsGpuBuild; },
    "Error: Number of CPU threads is missing.\n",
    "Error: Invalid number of CPU threads \"%s\".\n",
    "Error: Invalid number of CPU threads %lld (should be non-negative and less than %d).\n",
    kRangeLongAndLimit,
    kMaxCpuThreadsGpuBuild + 1};

// Only the missing and malformed messages are given; the predicate keeps the count between 1 and
// INT32_MAX.
const OPTIONRULE kNStreamsRule = {[](double n) { return n >= 1 && n <= INT32_MAX; },
                                  "Error: The number of streams of random numbers is missing.\n",
                                  "Error: Invalid number of streams of random numbers \"%s\".\n"};

}  // namespace

Status ParseTasks(const char* value) {
  // The rule, and so the allowed range, depends on gpuBuild.
  return ReadIntegerOption(value, gpuBuild ? kTasksRuleGpuBuild : kTasksRule, &input::runOptions.nThreads);
}

Status ParseEndfDir(const char* value) {
  // A null value or one of blanks only is refused before any path handling.
  if (value == nullptr || OnlyBlanks(value)) {
    printf("Error: ENDF directory name is missing.\n");
    return kInputError;
  }
  // Leading and trailing blanks are removed and a separator is appended before the absolute-path
  // test.
  std::string folder = WithTrailingSeparator(TrimmedRight(SkipBlanks(value)));
  // A relative folder is taken from the program's own folder.
  input::endfFolder = IsAbsolutePath(folder) ? folder : input::exeFolder + folder;
  return kOk;
}

Status ParseN(const char* value) {
  if (value == nullptr) {
    printf("Error: The number of particles is missing.\n");
    return kInputError;
  }
  double v = 0.0;
  // Counts beyond the 64-bit range cannot be held and are refused as malformed.
  if (!ReadWholeNumber(value, &v) || v + 0.5 >= 9223372036854775807.0) {
    printf("Error: Invalid number of particles \"%s\".\n", value);
    return kInputError;
  }
  // The checks run in this order: "0.3" (0.8 after adding 0.5) is reported as less than 1, while
  // "2.5" passes both and is refused at the fraction test.
  if (v + 0.5 < 1.0) {
    printf("Error: The number of particles is less than 1.\n");
    return kInputError;
  }
  // A fraction of a history is no count ("2.5" would silently run 3).
  if (v != std::floor(v)) {
    printf("Error: Invalid number of particles \"%s\".\n", value);
    return kInputError;
  }
  // v is a whole number here, so the cast yields exactly v.
  input::runOptions.nParticles = static_cast<int64_t>(v + 0.5);
  return kOk;
}

Status ParseSeed(const char* value) {
  constexpr int kMaxSeed = 30081;  // the upper seed limit of the RANMAR generator
  if (value == nullptr) {
    printf("Error: Value of the seed of the random number generator is missing.\n");
    return kInputError;
  }
  // Read leniently: "12abc" becomes 12 with a warning; the range test runs on the integer, and the
  // error shows the text as typed.
  int32_t seed = PlainIntegerOf("SEED", value);
  if (seed < 0 || seed > kMaxSeed) {
    printf(
        "Error: Illegal value of the seed of the random number generator \"%s\" (should be from 0 to %d inclusive).\n",
        value, kMaxSeed);
    return kInputError;
  }
  input::runOptions.seed = seed;
  return kOk;
}

Status ParseNStreams(const char* value) { return ReadIntegerOption(value, kNStreamsRule, &input::runOptions.nStreams); }

// ------------------------------------------------------------ log file

Status CheckWritableTarget(const std::string& name, const char* kind) {
  // An absent file passes; an existing device, pipe or folder is refused before anything is
  // opened.
  if (!AbsentOrRegularFile(name)) {
    printf("Error: %s file \"%s\" is not a regular file (a device, pipe or folder cannot hold it).\n", kind,
           name.c_str());
    return kInputError;
  }
  std::string folder;
  // Only the folder part of the name is asked for.
  SplitPath(name, &folder, nullptr, nullptr);
  if (IsDeviceFolder(folder)) {
    printf("Error: %s file \"%s\" is in a folder of devices, where no result folder is made.\n", kind, name.c_str());
    return kInputError;
  }
  return kOk;
}

Status CheckOpenedTarget(FILE** stream, const std::string& name, const char* kind) {
  // The opened stream is checked again; on failure it is closed and set to null, so the caller is
  // left holding no closed handle.
  if (IsRegularStream(*stream)) return kOk;
  fclose(*stream);
  *stream = nullptr;
  printf("Error: %s file \"%s\" is not a regular file (a device, pipe or folder cannot hold it).\n", kind,
         name.c_str());
  return kInputError;
}

Status OpenLogFile() {
  // Set first, so every early return leaves the log marked failed; it is cleared only after all
  // checks and the open succeed.
  input::logFailed = true;
  // Opening with "w" truncates, so a log named like the input file would erase the input.
  if (SameFile(input::logFileName, input::inputFileName)) {
    printf("Error: Log file name is the same as input file name (\"%s\").\n", input::inputFileName.c_str());
    return kInputError;
  }
  // A log opened earlier is closed, so a later LOG directive or option replaces it.
  if (input::logFile != nullptr) fclose(input::logFile);
  input::logFile = nullptr;
  if (CheckWritableTarget(input::logFileName, "Log") != kOk) return kInputError;
  input::logFile = fopen(input::logFileName.c_str(), "w");
  if (input::logFile == nullptr) {
    printf("Error: Log file \"%s\" could not be opened for writing: %s.\n", input::logFileName.c_str(),
           SystemErrorText(errno).c_str());
    return kInputError;
  }
  if (CheckOpenedTarget(&input::logFile, input::logFileName, "Log") != kOk) return kInputError;
  input::logFailed = false;
  // pendingLogLine becomes the first content of the new log.
  fputs(input::pendingLogLine.c_str(), input::logFile);
  return kOk;
}

Status ParseLogFile(const char* value, const char* line) {
  std::string name;
  // A command-line value comes first; otherwise the input line is tested for LOG; with both null
  // the name stays empty and is refused below.
  if (value != nullptr) {
    name = value;
  } else if (line != nullptr) {
    const char* text = SkipBlanks(line);
    // LOG must be followed by a blank, the end or a newline, so "LOGFILE x" is no LOG directive
    // and returns kOk untouched.
    if (!EqualNoCaseN(text, "LOG", 3) || !(IsBlank(text[3]) || text[3] == '\0' || text[3] == '\n')) {
      return kOk;  // no LOG directive
    }
    name = SkipBlanks(text + 3);
  }
  size_t newline = name.find('\n');
  // Only the text before the first newline is the name.
  if (newline != std::string::npos) name.erase(newline);
  if (name.empty()) {
    printf("Error: Log file name is missing.\n");
    input::logFailed = true;
    return kInputError;
  }
  // When the command line named the log, that name is kept, yet the log is still reopened.
  if (!input::commandLineGiven.log) input::logFileName = TrimmedRight(SkipBlanks(name.c_str()));
  return OpenLogFile();
}

// ------------------------------------------------------------ GPU options

namespace {

// Accepts everything, leaving the range checks to the parser that uses the rule.
bool AnyValue(double) { return true; }

constexpr double kTwoTo64 = 18446744073709551616.0;

// Type 2 passes this rule and is replaced in ParseRandCuda.
const OPTIONRULE kRandCudaRule = {
    [](double n) { return n >= 1 && n <= 2; },
    "Error: Specification of the random number generator type for CUDA devices is missing.\n",
    "Error: Invalid CUDA random number generator type \"%s\" (should be 1 or 2).\n",
    "Error: Illegal random number generator type for CUDA devices (should be 1 or 2).\n"};
// The rounded seed must stay below 2^64 as well as the value.
const OPTIONRULE kSeedCudaRule = {[](double v) { return !(v < 0.5 || v >= kTwoTo64 || v + 0.5 >= kTwoTo64); },
                                  "Error: Value of the seed of the CUDA random number generator is missing.\n",
                                  "Error: Invalid value of the seed of the CUDA random number generator \"%s\".\n",
                                  "Error: Illegal value of the seed of the CUDA random number generator (should be "
                                  "positive and less than 18446744073709551616).\n"};
// GPU task and thread counts per device share their form and range rules.
constexpr int kMaxPerDevice = 65536;
// Inclusive 0 to 65536; the rules built on it give kMaxPerDevice + 1 for the "less than %d"
// message.
bool IsCountPerDevice(double n) { return n >= 0 && n <= kMaxPerDevice; }
const OPTIONRULE kTasksCudaRule = {IsCountPerDevice,
                                   "Error: Number of GPU tasks per device is missing.\n",
                                   "Error: Invalid number of GPU tasks \"%s\".\n",
                                   "Error: Invalid number of GPU tasks %d (should be non-negative and less than %d).\n",
                                   kRangeIntAndLimit,
                                   kMaxPerDevice + 1};
const OPTIONRULE kThreadsCudaRule = {
    IsCountPerDevice,
    "Error: Number of GPU threads per device is missing.\n",
    "Error: Invalid number of GPU threads \"%s\".\n",
    "Error: Invalid number of GPU threads %d (should be non-negative and less than %d).\n",
    kRangeIntAndLimit,
    kMaxPerDevice + 1};
// Strictly positive: a duration of 0 ms is refused.
const OPTIONRULE kTimeCudaRule = {
    [](double v) { return v > 0.0; }, "Error: CUDA kernel execution time (in milliseconds) is missing.\n",
    "Error: Invalid CUDA kernel duration \"%s\".\n",
    "Error: Invalid CUDA kernel duration (in milliseconds) %g (should be greater than 0).\n", kRangeNumber};
// The block size has two range rules of its own (ParseBlockSizeCuda).
const OPTIONRULE kBlockSizeCudaRule = {AnyValue, "Error: number of CUDA threads in one block is missing.\n",
                                       "Error: Invalid block size for CUDA kernel execution \"%s\".\n"};
// An open interval: neither 0 nor 1 is a valid share.
const OPTIONRULE kRatioCudaRule = {
    [](double v) { return v > 0.0 && v < 1.0; },
    "Error: Fraction of particle histories assigned to CUDA devices is missing.\n",
    "Error: Invalid GPU/total workload ratio \"%s\".\n",
    "Error: Invalid GPU/total workload ratio %g (should be greater than 0 and less than 1).\n", kRangeNumber};
// Device numbers count from 1; the range is tested against the present
// devices after the input.
bool IsDeviceNumber(double n) { return n >= INT32_MIN + 1 && n <= kMaxCudaDevices; }
const OPTIONRULE kFirstCudaRule = {IsDeviceNumber, "Error: Sequence number of the first used CUDA device is missing.\n",
                                   "Error: Invalid number of the first used CUDA device \"%s\".\n"};
const OPTIONRULE kLastCudaRule = {IsDeviceNumber,
                                  "Error: Error: Sequence number of the last used CUDA device is missing.\n",
                                  "Error: Invalid number of the last used CUDA device \"%s\".\n"};
const OPTIONRULE kStreamsCudaRule = {[](double n) { return n >= 1 && n <= INT32_MAX; },
                                     "Error: Number of random number streams per one CUDA task is missing.\n",
                                     "Error: Invalid number of streams of random numbers per one task \"%s\".\n"};
// A count of at least 1, or a fraction of device memory strictly between -1 and 0.
const OPTIONRULE kAvgBankedCudaRule = {
    [](double v) { return v >= 1.0 || (v > -1.0 && v < 0.0); },
    "Error: Average number of banked particles per one CUDA task is missing\n   (note: a negative number would mean "
    "the fraction of the global memory allocated for all banked particles on each CUDA device).\n",
    "Error: Invalid value of the average number of banked particles per one CUDA task \"%s\"\n  (note: a negative "
    "number would mean the fraction of the global memory allocated for all banked particles on each CUDA device).\n"};
// Any ratio of 1 or more is accepted, 1 itself included.
const OPTIONRULE kMaxBankedRatioCudaRule = {
    [](double v) { return !(v < 1.0); },
    "Error: Value of the ratio of the maximum and average numbers of banked particles per one CUDA task is missing.\n",
    "Error: Invalid value of the ratio of the maximum and average numbers of banked particles per one CUDA task "
    "\"%s\".\n"};
// Values 2 and 3 also switch on the device statistics monitor in ParseStatsCuda.
const OPTIONRULE kStatsCudaRule = {[](double n) { return n >= 0 && n <= 3; },
                                   "Error: Value of the CUDA statistics output option is missing.\n",
                                   "Error: Invalid CUDA statistice option value \"%s\" (should be from 0 to 3).\n"};
const OPTIONRULE kHeapCudaRule = {[](double n) { return n >= 0 && n <= 2; },
                                  "Error: Error: Value of the CUDA heap option is missing.\n",
                                  "Error: Invalid CUDA heap option value \"%s\" (should be 0, 1 or 2).\n"};
const OPTIONRULE kBalanceCudaRule = {
    [](double n) { return n >= 0 && n <= 1; }, "Error: Value of the CUDA workload balancing option is missing.\n",
    "Error: Invalid CUDA workload balancing option value \"%s\" (should be 0 or 1).\n"};
// Both ends included, unlike the workload ratio.
const OPTIONRULE kBankModeThrCudaRule = {
    [](double v) { return v >= 0.0 && v <= 1.0; },
    "Error: Value of the CUDA banked particles buffer fill ratio corresponding to the change of the electron banking "
    "mode is missing.\n",
    "Error: Invalid value of the CUDA banked particles buffer fill ratio corresponding to the change of the electron "
    "banking mode \"%s\" (should be between 0 and 1).\n"};

bool IsPowerOfTwo(int64_t n) {
  // Tested through log2 with a 1e-6 tolerance: 512 gives exactly 9 and passes, 768 gives about
  // 9.585 and fails; n below 1 is never a power.
  return n >= 1 &&
         std::fabs(std::log2(static_cast<double>(n)) - std::nearbyint(std::log2(static_cast<double>(n)))) <= 1e-6;
}

}  // namespace

// Generator type 2 is not built: asked for, it is replaced by type 1 with a
// warning (the default is 1, so a run that does not ask is not warned).
Status ParseRandCuda(const char* value) {
  int64_t n = 0;
  // A status that tests true is passed up unchanged, and nothing is stored.
  if (Status status = ReadIntegerOption(value, kRandCudaRule, &n)) return status;
  // A request for type 2 only prints the warning; parsing still succeeds.
  if (n == 2) {
    printf(
        "Warning: CUDA random number generator type 2 cannot be used with the 32-bit version of Trenqual_CUDA. CUDA "
        "random number generator type set to 1.\n");
    n = 1;
  }
  input::runOptions.rand_CUDA = static_cast<int32_t>(n);
  return kOk;
}

Status ParseSeedCuda(const char* value) {
  double v = 0.0;
  if (Status status = ReadNumberOption(value, kSeedCudaRule, &v)) return status;
  // Rounded half up: 3.4 gives 3 and 3.5 gives 4; the rule keeps v + 0.5 below 2^64, so the
  // conversion stays in range.
  input::runOptions.seed_CUDA = static_cast<uint64_t>(v + 0.5);
  return kOk;
}

Status ParseTasksCuda(const char* value) {
  return ReadIntegerOption(value, kTasksCudaRule, &input::runOptions.tasks_CUDA);
}

Status ParseThreadsCuda(const char* value) {
  return ReadIntegerOption(value, kThreadsCudaRule, &input::runOptions.threads_CUDA);
}

Status ParseTimeCuda(const char* value) { return ReadNumberOption(value, kTimeCudaRule, &input::runOptions.time_CUDA); }

Status ParseBlockSizeCuda(const char* value) {
  constexpr int kMaxBlockSize = 1024;
  int64_t n = 0;
  // The rule accepts any integer; the size limit and then the power-of-two test follow here.
  if (Status status = ReadIntegerOption(value, kBlockSizeCudaRule, &n)) return status;
  if (n > kMaxBlockSize) {
    printf("Error: Number of threads per block is greater than %d.\n", kMaxBlockSize);
    return kInputError;
  }
  // Zero and negative sizes also fail here, since IsPowerOfTwo is false below 1; 768 is within the
  // limit but fails too.
  if (!IsPowerOfTwo(n)) {
    printf("Error: The block size for CUDA kernel execution (%d) is not a power of 2.\n", static_cast<int>(n));
    return kInputError;
  }
  input::runOptions.blockSize_CUDA = static_cast<int32_t>(n);
  return kOk;
}

Status ParseRatioCuda(const char* value) {
  return ReadNumberOption(value, kRatioCudaRule, &input::runOptions.ratio_CUDA);
}

Status ParseFirstCuda(const char* value) {
  return ReadIntegerOption(value, kFirstCudaRule, &input::runOptions.first_CUDA, -1);
}

Status ParseLastCuda(const char* value) {
  return ReadIntegerOption(value, kLastCudaRule, &input::runOptions.last_CUDA, -1);
}

Status ParseStreamsCuda(const char* value) {
  return ReadIntegerOption(value, kStreamsCudaRule, &input::runOptions.streams_CUDA);
}

Status ParseAvgBankedCuda(const char* value) {
  return ReadNumberOption(value, kAvgBankedCudaRule, &input::runOptions.avgBanked_CUDA);
}

Status ParseMaxBankedRatioCuda(const char* value) {
  return ReadNumberOption(value, kMaxBankedRatioCudaRule, &input::runOptions.maxBankedRatio_CUDA);
}

Status ParseStatsCuda(const char* value) {
  Status status = ReadIntegerOption(value, kStatsCudaRule, &input::runOptions.stats_CUDA);
  // Values 2 and 3 set deviceStatsMonitor; lower values leave it as it was.
  if (status == kOk && input::runOptions.stats_CUDA >= 2) input::runOptions.deviceStatsMonitor = true;
  return status;
}

Status ParseHeapCuda(const char* value) {
  return ReadIntegerOption(value, kHeapCudaRule, &input::runOptions.heap_CUDA);
}

Status ParseBalanceCuda(const char* value) {
  return ReadIntegerOption(value, kBalanceCudaRule, &input::runOptions.balance_CUDA);
}

Status ParseBankModeThrCuda(const char* value) {
  return ReadNumberOption(value, kBankModeThrCudaRule, &input::runOptions.bankModeThr_CUDA);
}

namespace {

// Splits a list at commas, blanks and tabs; at most kMaxCudaDevices items.
int SplitListItems(const char* value, std::string items[kMaxCudaDevices]) {
  // Runs of commas, blanks and tabs count as one separator and no empty item is made: "1,,2 3"
  // gives three items. Items past kMaxCudaDevices are not read.
  std::string text = value;
  int n = 0;
  size_t position = 0;
  while (n < kMaxCudaDevices) {
    position = text.find_first_not_of(", \t", position);
    if (position == std::string::npos) break;
    size_t end = text.find_first_of(", \t", position);
    items[n++] = text.substr(position, end == std::string::npos ? std::string::npos : end - position);
    position = end;
  }
  return n;
}

// A list option: the missing message, then every item read by
// readItem(index, item); badList (one %s the description, one %s the value,
// an optional %d the largest device number) when an item fails or there is
// none. *count: the items read, 0 on failure.
template <typename ReadItem>
Status ReadList(const char* value, const char* description, const char* badList, int32_t* count, ReadItem readItem) {
  *count = 0;
  // A null value has its own message; an empty list or one of separators only gets badList
  // instead.
  if (value == nullptr) {
    printf("Error: List of %s is missing.\n", description);
    return kInputError;
  }
  std::string items[kMaxCudaDevices];
  const int n = SplitListItems(value, items);
  bool valid = n > 0;
  // Reading stops at the first item that fails, and the items before it may already be stored.
  for (int i = 0; valid && i < n; ++i) valid = readItem(i, items[i].c_str());
  if (!valid) {
    // The device limit is passed even to formats without %d, where printf ignores the extra
    // argument.
    printf(badList, description, value, kMaxCudaDevices);
    return kInputError;
  }
  *count = n;
  return kOk;
}

}  // namespace

Status ParseDeviceList(const char* value, int32_t* devices, int32_t* count, const char* description) {
  return ReadList(
      value, description,
      "Error: Invalid list of %s \"%s\" (device numbers must all be different, comma-delimited and from 1 to %d).\n",
      count, [devices](int i, const char* item) {
        int64_t device = 0;
        // Items hold no blanks, so a whole integer here has nothing after it.
        bool valid = ReadWholeInteger(item, &device) && device >= 1 && device <= kMaxCudaDevices;
        // Each item is compared with the ones before it, so "1,2,1" fails at the third.
        for (int j = 0; valid && j < i; ++j) valid = devices[j] != device;
        if (valid) devices[i] = static_cast<int32_t>(device);
        return valid;
      });
}

Status ParseRatioList(const char* value, double* ratios, int32_t* count, const char* description) {
  // Each item must be read whole by ReadExactNumber and be at least 0; zero is accepted, and there
  // is no upper bound or duplicate test.
  return ReadList(value, description,
                  "Error: Invalid list of %s \"%s\" (ratios must be comma-delimited and non-negative).\n", count,
                  [ratios](int i, const char* item) { return ReadExactNumber(item, &ratios[i]) && ratios[i] >= 0.0; });
}
