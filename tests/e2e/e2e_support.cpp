/*
 * Sets up and runs end-to-end tests of the program. It installs the binary and its data files into
 * a scratch folder, then runs it on an input in one of two ways: through the shell with all output
 * sent to console.txt, or on a pseudo-terminal that types keys when cues appear. The captured text
 * is then normalised by masking the program path, time and date lines, thread numbers, the ENDF
 * folder and progress lines. The result is compared with a golden file, which is rewritten instead
 * when TQ_REGENERATE_GOLDEN is set.
 */
#include "tests/e2e/e2e_support.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/test_paths.h"

namespace {

// A file that cannot be opened inserts nothing, so the result is an empty string rather than an
// exception.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Produces a single-quoted POSIX shell word; each embedded quote closes the quoting, adds an
// escaped quote and reopens, so it's becomes 'it'\''s'.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char ch : text) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return quoted + "'";
}

}  // namespace

std::string ReadText(const std::string& path) { return ReadFile(path); }

std::string InstallProgram(const std::string& folder) {
  namespace fs = std::filesystem;
  // The folder is joined without a separator, so callers pass it with a trailing slash; copy_file
  // with default options throws if the target already exists, so the folder must be fresh.
  fs::create_directories(folder + "Data");
  fs::copy_file(SharedDataFolder() + "aux/ComptonProfiles.dat", folder + "Data/ComptonProfiles.dat");
  fs::copy_file(TRENQUAL_PATH, folder + "Trenqual");
  fs::permissions(folder + "Trenqual", fs::perms::owner_exec, fs::perm_options::add);
  return folder + "Trenqual";
}

std::string InstallProgramWithAuxData(const std::string& folder) {
  namespace fs = std::filesystem;
  const std::string data = BuiltAuxDataFolder();
  // An empty path tells the caller that no built auxiliary data exists; nothing is installed in
  // that case.
  if (data.empty()) return "";
  const std::string program = InstallProgram(folder);
  // Links point into the built data folder instead of copying it; create_symlink throws if a link
  // of that name is already there.
  for (const char* name : {"ElasticDPW_totalCS.dat", "ElasticDPW_angularDistr.dat", "IonDWBA.dat",
                           "Brems_angular_prob_dens.dat", "EEDL_elastic.dat", "Brems_angular_prob_dens"})
    fs::create_symlink(data + name, folder + "Data/" + name);
  return program;
}

// Standard input is /dev/null, so any prompt reads end of file instead of blocking; exitCode is -1
// when the shell did not exit normally, for example when it was killed by a signal.
PROGRAMRUN RunProgram(const std::string& program, const std::string& inputName, const std::vector<std::string>& args) {
  PROGRAMRUN run{};
  run.folder = MakeScratchFolder("e2e-" + inputName);
  WriteTextFile(run.folder + inputName, ReadFile(std::string(E2E_SOURCE_DIR) + "inputs/" + inputName));
  std::string command = "cd " + Quoted(run.folder) + " && " + Quoted(program);
  for (const std::string& arg : args) command += " " + Quoted(arg);
  command += " > console.txt 2>&1 < /dev/null";
  int status = std::system(command.c_str());
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.console = ReadFile(run.folder + "console.txt");
  return run;
}

// Same as RunProgram, except the input is read from an arbitrary path and stored in the scratch
// folder under inputName.
PROGRAMRUN RunProgramOn(const std::string& program, const std::string& inputPath, const std::string& inputName,
                        const std::vector<std::string>& args) {
  PROGRAMRUN run{};
  run.folder = MakeScratchFolder("e2e-" + inputName);
  WriteTextFile(run.folder + inputName, ReadFile(inputPath));
  std::string command = "cd " + Quoted(run.folder) + " && " + Quoted(program);
  for (const std::string& arg : args) command += " " + Quoted(arg);
  command += " > console.txt 2>&1 < /dev/null";
  int status = std::system(command.c_str());
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.console = ReadFile(run.folder + "console.txt");
  return run;
}

// argv points into words, which is not resized afterwards, so those pointers stay valid through
// execv; execv does not search PATH, so program must be a path.
PROGRAMRUN RunProgramOnTerminal(const std::string& program, const std::string& inputName,
                                const std::vector<std::string>& args, const std::vector<TYPEDKEYS>& typed,
                                int timeoutSeconds) {
  PROGRAMRUN run{};
  run.folder = MakeScratchFolder("e2e-terminal-" + inputName);
  WriteTextFile(run.folder + inputName, ReadFile(std::string(E2E_SOURCE_DIR) + "inputs/" + inputName));
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int terminal = -1;
  pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child < 0) return run;
  if (child == 0) {
    if (chdir(run.folder.c_str()) == 0) execv(program.c_str(), argv.data());
    // Reached only if chdir or execv failed; 127 becomes the exit code the parent sees.
    _exit(127);
  }

  // The output is read as it comes; each entry's keys follow its cue.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  // Entries are sent strictly in order, at most one per loop pass; each is sent once its cue
  // occurs anywhere in the output gathered so far.
  size_t next = 0;
  int status = 0;
  bool ended = false;
  std::string output;
  for (;;) {
    pollfd ready{terminal, POLLIN, 0};
    // The 100 ms poll timeout keeps the loop waking up to reap the child and check the deadline
    // even when nothing is printed.
    if (poll(&ready, 1, 100) > 0) {
      char buffer[4096];
      ssize_t n = read(terminal, buffer, sizeof buffer);
      if (n > 0) output.append(buffer, static_cast<size_t>(n));
      // After the child has ended, reading continues until no data is ready or read returns zero
      // or an error, so late output is still drained.
      if (n <= 0 && ended) break;  // the terminal is closed
    } else if (ended) {
      break;
    }
    if (next < typed.size() && output.find(typed[next].cue) != std::string::npos) {
      if (write(terminal, typed[next].keys.data(), typed[next].keys.size()) < 0) break;
      ++next;
    }
    if (!ended && waitpid(child, &status, WNOHANG) == child) ended = true;
    // On timeout the child is killed and reaped, and status is set to -1 so exitCode reports -1.
    if (!ended && std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      ended = true;
      status = -1;
    }
  }
  close(terminal);
  run.exitCode = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // The terminal delivers line ends as \r\n; dropping every \r leaves plain \n endings.
  for (char ch : output) {
    if (ch != '\r') run.console += ch;
  }
  return run;
}

// The line after "Command line:" keeps only its arguments: "/tmp/x/Trenqual in a.inp" becomes
// "<program> in a.inp". Every line gets a \n, so text without a final newline gains one.
std::string MaskProgramPath(const std::string& text) {
  std::istringstream lines(text);
  std::string line, masked;
  bool commandLineNext = false;
  while (std::getline(lines, line)) {
    if (commandLineNext) {
      size_t blank = line.find(' ');
      line = "<program>" + (blank == std::string::npos ? std::string() : line.substr(blank));
    }
    commandLineNext = line == "Command line:";
    masked += line + "\n";
  }
  return masked;
}

std::string MaskVolatileLines(const std::string& text) {
  std::istringstream lines(text);
  std::string line, masked;
  bool commandLineNext = false;
  while (std::getline(lines, line)) {
    if (commandLineNext) {
      // The program's own path differs between machines.
      size_t blank = line.find(' ');
      line = "<program>" + (blank == std::string::npos ? std::string() : line.substr(blank));
    }
    commandLineNext = line == "Command line:";
    // The match is on substrings, so a word such as "update" masks its whole line too.
    bool volatileLine = line.find("time") != std::string::npos || line.find("Time") != std::string::npos ||
                        line.find("date") != std::string::npos || line.find("Date") != std::string::npos;
    // Which worker meets a once-per-run warning first depends on timing.
    const size_t thread = line.find("in thread No. ");
    if (thread != std::string::npos) {
      const size_t number = thread + std::strlen("in thread No. ");
      // If the number runs to the end of the line, find_first_not_of gives npos and replace clamps
      // the count to the line's end.
      line.replace(number, line.find_first_not_of("0123456789", number) - number, "<n>");
    }
    masked += (volatileLine ? std::string("<masked>") : line) + "\n";
  }
  return masked;
}

// A progress line as a log gets it, a line of its own: the run monitor's
// ("12.034 s: ..."), a geometry set-up phase's ("Merging voxels: 3 s (50.000
// %)") or one of the other set-up phases'.
namespace {

// The length of the run of characters of `set` at `at` in `line`.
size_t RunOf(const std::string& line, size_t at, const char* set) {
  // Returns 0 when at is past the run, so callers can test for presence and length at once.
  const size_t end = line.find_first_not_of(set, at);
  return (end == std::string::npos ? line.size() : end) - at;
}

// "12.034 s: ...": the run monitor's line.
bool IsMonitorLine(const std::string& line) {
  // For "12.034 s: x", whole is 2, line[2] is '.', exactly three digits follow, and " s: " must
  // start at index 6.
  const size_t whole = RunOf(line, 0, "0123456789");
  if (whole == 0 || line.compare(whole, 1, ".") != 0) return false;
  if (RunOf(line, whole + 1, "0123456789") != 3) return false;
  return line.compare(whole + 4, 4, " s: ") == 0;
}

// "Merging voxels: 3 s (50.000 %)": a geometry set-up phase's line.
bool IsGeometryPhaseLine(const std::string& line) {
  // For "Merging voxels: 3 s (50.000 %)", name is 14 (the colon), the seconds run is "3", " s ("
  // starts at 17, and the share "50.000" must be followed by " %)" ending the line exactly.
  if (line.empty() || line[0] < 'A' || line[0] > 'Z') return false;
  const size_t name = 1 + RunOf(line, 1, "abcdefghijklmnopqrstuvwxyz ");
  if (name < 2 || line.compare(name, 2, ": ") != 0) return false;
  const size_t seconds = RunOf(line, name + 2, "0123456789");
  size_t at = name + 2 + seconds;
  if (seconds == 0 || line.compare(at, 4, " s (") != 0) return false;
  at += 4;
  const size_t share = RunOf(line, at, "0123456789.");
  return share > 0 && line.compare(at + share, std::string::npos, " %)") == 0;
}

}  // namespace

bool IsLoggedProgressLine(const std::string& line) {
  static const char* const kPhases[] = {"Reading the cross section data for ",
                                        "Creating the electron cross section table",
                                        "Copying the global data to CUDA device ",
                                        "Initializing the thread and task data for CUDA device ",
                                        "Copied data from ",
                                        "Copied interaction statistics from ",
                                        "Writing track data ("};
  if (IsMonitorLine(line) || IsGeometryPhaseLine(line)) return true;
  for (const char* phase : kPhases) {
    // rfind with position 0 tests only for a prefix.
    if (line.rfind(phase, 0) == 0) return true;
  }
  return false;
}

// A line that held progress lines on a terminal becomes empty, as it is when
// no progress line was shown; a progress line of a log goes.
std::string WithoutProgressLines(const std::string& text) {
  std::istringstream lines(text);
  std::string line, kept;
  while (std::getline(lines, line)) {
    // Progress lines are dropped; a line still holding a \r (in-place terminal updates) becomes an
    // empty line instead.
    if (IsLoggedProgressLine(line)) continue;
    kept += (line.find('\r') == std::string::npos ? line : std::string()) + "\n";
  }
  return kept;
}

std::string MaskEndfFolder(std::string text) {
  const std::string endf = EndfFolder();
  // Every occurrence is replaced before the volatile-line masking runs.
  for (size_t at = text.find(endf); at != std::string::npos; at = text.find(endf, at)) {
    text.replace(at, endf.size(), "<endf>/");
  }
  return MaskVolatileLines(text);
}

// Returns an empty string on a match or after regenerating the file. Otherwise it reports the
// first differing byte and up to 200 bytes of each side from there; if one text is a prefix of the
// other, that byte is the shorter length.
std::string CompareWithGolden(const std::string& text, const std::string& goldenName) {
  std::string path = std::string(E2E_SOURCE_DIR) + "golden/" + goldenName;
  if (std::getenv("TQ_REGENERATE_GOLDEN") != nullptr) {
    WriteTextFile(path, text);
    return "";
  }
  std::string golden = ReadFile(path);
  if (golden == text) return "";
  size_t at = 0;
  while (at < golden.size() && at < text.size() && golden[at] == text[at]) ++at;
  return "differs from " + path + " at byte " + std::to_string(at) + ":\n--- golden ---\n" + golden.substr(at, 200) +
         "\n--- actual ---\n" + text.substr(at, 200);
}

std::vector<std::string> DeviceRunArgs(const std::string& input, int workers, int streams, int nDevices) {
  // The seed is fixed at 5 and the CUDA task, thread and block sizes at 8, while devices 1 through
  // nDevices are used.
  std::vector<std::string> args = {"in", input, "dir", EndfFolder(), "tasks", std::to_string(workers), "seed", "5"};
  args.insert(args.end(), {"nStreams", std::to_string(streams), "tasks_CUDA", "8", "threads_CUDA", "8"});
  args.insert(args.end(), {"blockSize_CUDA", "8", "first_CUDA", "1", "last_CUDA", std::to_string(nDevices)});
  return args;
}

ENERGYBALANCE ReadEnergyBalance(const std::string& statistics) {
  const double nan = std::nan("");
  // Any field left NaN means its value was not found in the text.
  ENERGYBALANCE b{nan, nan, nan, nan};
  const std::string label = "Absorbed energy = ";
  const size_t at = statistics.find(label);
  if (at != std::string::npos) {
    std::istringstream line(statistics.substr(at + label.size(), 100));
    std::string unit, percent;
    line >> b.absorbed >> unit >> percent;  // "1544502.747 keV (58.32714302 %)"
    // The percent token reads like "(58.32714302"; skipping the first character drops the
    // parenthesis.
    if (percent.size() > 1) b.absorbedPercent = std::atof(percent.c_str() + 1);
  }
  // The "source" rows of the photon and the electron tables, each followed by
  // its table's "escape" row: "source N w E N w E escape N w E", energies per
  // source particle.
  std::istringstream text(statistics);
  int rows = 0;
  double source = 0.0, escaped = 0.0;
  for (std::string line; std::getline(text, line);) {
    std::istringstream row(line);
    std::vector<std::string> words;
    for (std::string w; row >> w;) words.push_back(w);
    // Eleven words: "source", six numbers, "escape" and three numbers; word 6 is the last source
    // number and word 10 the last escape number.
    if (words.size() != 11 || words[0] != "source" || words[7] != "escape") continue;
    source += std::atof(words[6].c_str());
    escaped += std::atof(words[10].c_str());
    ++rows;
  }
  // Both totals are set only when exactly two such rows (photon and electron) were found;
  // otherwise they stay NaN.
  if (rows == 2) {
    b.sourcePerHistory = source;
    b.escapedPerHistory = escaped;
  }
  return b;
}
