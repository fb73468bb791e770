// Where the built Trenqual writes: output and log files that are devices
// (/dev/stdout, /dev/full, /dev/null), folders or pipes are refused before
// the run, no result folder is made among devices, an input that is no
// regular file is refused; a write that fails (a full disk, here a file-size
// limit, SIGXFSZ at its default) ends the run with the file's name and exit
// code 1, and leaves no half-written file behind. A run killed while it
// writes leaves whole files of one writing (and temporaries, which the next
// run removes); a failed final writing names the interim files left. Every
// file the manifest names is written, in both programs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;

// 662 keV photons in lead with a 2-D plane tally of 70000 bins: an output
// file of a few kB and a tally file of about 1.7 MB.
const char* const kLargeTallyInput =
    "MAT \"lead\" 82 1\nCONC -11.35\nTHICK 1\nBEAM 0 0 -1 0 0 1\nPART P\nN 50\nE_UNIT keV\nCUT_E 10\nCUT_P 10\n"
    "BREMS_ANGULAR_DISTR 0\nION_DWBA 0\nELASTIC_DPW 0\nE 0 700 700\nX -1 1 100\nPTALLY1 0 0 1 0 0 1 (E X)\n662\n";

struct RUN {
  int exitCode = -1;
  std::string console;
};

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr unsigned kRunSeconds = 600;  // the sanitizers slow a run of 1500 histories some tenfold
#else
constexpr unsigned kRunSeconds = 300;  // some 20 s alone; a machine busy with compiles slows it severalfold
#endif

// In a forked child: becomes ./Trenqual with the arguments, killed by SIGALRM
// after kRunSeconds (the alarm survives exec), so that a hang fails the test.
[[noreturn]] void ExecTrenqual(const std::vector<std::string>& args) {
  alarm(kRunSeconds);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>("./Trenqual"));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv("./Trenqual", argv.data());
  _exit(127);
}

// Runs the program in folder with the arguments, standard input from
// /dev/null and standard output into a pipe (not limited below); fileLimit > 0
// caps the size of every file it writes (bytes), SIGXFSZ at its default as a
// shell leaves it: the program itself must turn a write beyond the limit into
// a failed write, as on a full disk. A run longer than kRunSeconds is killed.
RUN RunTrenqual(const std::string& folder, const std::vector<std::string>& args, rlim_t fileLimit = 0) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return RUN{};
  const pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    if (chdir(folder.c_str()) != 0 || freopen("/dev/null", "r", stdin) == nullptr) _exit(126);
    dup2(pipeEnds[1], STDOUT_FILENO);
    dup2(pipeEnds[1], STDERR_FILENO);
    if (fileLimit > 0) {
      signal(SIGXFSZ, SIG_DFL);
      const rlimit limit{fileLimit, fileLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    ExecTrenqual(args);
  }
  close(pipeEnds[1]);
  RUN run;
  char block[4096];
  ssize_t n = 0;
  while ((n = read(pipeEnds[0], block, sizeof block)) > 0) run.console.append(block, static_cast<size_t>(n));
  close(pipeEnds[0]);
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  return run;
}

// The ENDF folder as seen from the scratch folder the program runs in.
std::string Endf() { return fs::absolute(EndfFolder()).string() + "/"; }

std::string Prepared(const std::string& testName) {
  const std::string folder = MakeScratchFolder(testName);
  InstallProgram(folder);
  WriteTextFile(folder + "big.txt", kLargeTallyInput);
  return folder;
}

bool ResultFolderInDevices() {
  for (const auto& entry : fs::directory_iterator("/dev")) {
    if (entry.path().filename().string().rfind("Files_", 0) == 0) return true;
  }
  return false;
}

TEST(EndToEndResultTargets, DevicesFoldersAndPipesAreRefusedAsOutputAndLog) {
  const std::string folder = Prepared("e2e-result-targets");
  fs::create_directories(folder + "aFolder");
  struct CASE {
    std::vector<std::string> args;
    std::string message;
  };
  const std::string notRegular = " is not a regular file (a device, pipe or folder cannot hold it).\n";
  const std::vector<CASE> cases = {
      {{"out", "/dev/full"}, "Error: Output file \"/dev/full\"" + notRegular},
      {{"out", "/dev/null"}, "Error: Output file \"/dev/null\"" + notRegular},
      {{"out", "aFolder"}, "Error: Output file \"aFolder\"" + notRegular},
      {{"out", "/dev/stdout"}, "Error: Output file \"/dev/stdout\"" + notRegular},  // a pipe here
      {{"writeLog", "1", "log", "/dev/full"}, "Error: Log file \"/dev/full\"" + notRegular},
      // Where the output file cannot be made, the system says why.
      {{"out", "noFolder/run.txt"},
       "Error: Output file \"noFolder/run.txt\" could not be opened for writing: No such file or directory.\n"},
  };
  for (const CASE& c : cases) {
    std::vector<std::string> args = {"in", "big.txt", "dir", Endf()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RUN run = RunTrenqual(folder, args);
    EXPECT_EQ(run.exitCode, 1) << c.args[1];
    EXPECT_EQ(run.console, c.message) << c.args[1];
  }
  // Standard output redirected into a file is a regular file, but it lies
  // among the devices, where the result folder would be made.
  const std::string redirected = "cd '" + folder + "' && timeout 60 ./Trenqual in big.txt dir '" + Endf() +
                                 "' out /dev/stdout > console.txt 2>&1 < /dev/null";
  const int status = std::system(redirected.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  EXPECT_EQ(ReadText(folder + "console.txt"),
            "Error: Output file \"/dev/stdout\" is in a folder of devices, where no result folder is made.\n");
  EXPECT_FALSE(ResultFolderInDevices());
  EXPECT_FALSE(fs::exists(folder + "Files_big_out.txt"));

  const RUN zero = RunTrenqual(folder, {"in", "/dev/zero", "dir", Endf()});
  EXPECT_EQ(zero.exitCode, 1);
  EXPECT_EQ(zero.console, "Error: Input file \"/dev/zero\" is not a regular file.\n");
  // A named pipe without a writer would hold a plain open for ever.
  ASSERT_EQ(mkfifo((folder + "pipe.txt").c_str(), 0600), 0);
  const RUN pipe = RunTrenqual(folder, {"in", "pipe.txt", "dir", Endf()});
  EXPECT_EQ(pipe.exitCode, 1);
  EXPECT_EQ(pipe.console, "Error: Input file \"pipe.txt\" is not a regular file.\n");
  // Data files are read only from regular files (standard input would wait).
  const RUN alt = RunTrenqual(folder, {"in", "big.txt", "dir", Endf(), "alt", "/dev/stdin"});
  EXPECT_EQ(alt.exitCode, 1);
  EXPECT_NE(alt.console.find("Alternative cross sections info file \"/dev/stdin\" could not be opened for reading.\n"),
            std::string::npos)
      << alt.console;
}

// 1500 histories of 662 keV photons in lead (about 4 s) with a 2-D tally of
// 280,000 bins (a file of about 7 MB) and a 1-D one, written during the run
// every second and at its end; `bigTally` ends the line of the 2-D tally.
std::string WritingsInput(const std::string& options, const std::string& bigTally) {
  return "MAT \"lead\" 82 1\nCONC -11.35\nTHICK 1\nBEAM 0 0 -1 0 0 1\nPART P\nN 1500\nE_UNIT keV\nCUT_E 10\n"
         "CUT_P 10\nBREMS_ANGULAR_DISTR 0\nION_DWBA 0\nELASTIC_DPW 0\nTALLIES_OUTPUT_INTERVAL 1\n" +
         options + "E 0 700 700\nX -1 1 400\nPTALLY1 0 0 1 0 0 1 (E X)" + bigTally + "\nPTALLY2 0 0 1 0 0 1 E\n662\n";
}
const char* const kBigTally = "PTALLY1_E_X.txt";
const char* const kSmallTally = "PTALLY2_E.txt";

// The run's own files in the folder beside the tally files: its manifest and
// its lock.
const char* const kManifest = "big_out_files.txt";
const char* const kLock = ".trenqual_lock";

// A manifest's lines: file name -> its histories and, while a writing was
// being put in place, those of the writing ("" when the line has none).
struct MANIFESTLINE {
  std::string histories, placing;
};
std::map<std::string, MANIFESTLINE> ReadManifest(const std::string& path) {
  std::map<std::string, MANIFESTLINE> lines;
  std::istringstream in(ReadText(path));
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name;
    MANIFESTLINE m;
    std::getline(fields, name, '\t');
    std::getline(fields, m.histories, '\t');
    std::getline(fields, m.placing, '\t');
    lines[name] = m;
  }
  return lines;
}

// The histories of the last writing during the run, as the output file's
// last note gives them ("" before the first).
std::string LastNotedHistories(const std::string& output) {
  const std::string note = "Tally files written during the run at ";
  const size_t last = output.rfind(note);
  if (last == std::string::npos) return "";
  const size_t hold = output.find(" hold ", last) + 6;
  return output.substr(hold, output.find(' ', hold) - hold);
}

// True when the text is a whole table: a header and `rows` lines of `fields`
// tab-separated fields each, the last one ended.
bool WholeTable(const std::string& text, size_t rows, size_t fields) {
  size_t lines = 0, tabs = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\t') ++tabs;
    if (text[i] != '\n') continue;
    if (lines > 0 && tabs + 1 != fields) return false;
    ++lines;
    tabs = 0;
  }
  return !text.empty() && text.back() == '\n' && lines == rows + 1;
}

// A result file of the run, whole: the 2-D table E x X (each X bin three
// columns, with the energy flux), or the 1-D table over E.
bool WholeResult(const std::string& name, const std::string& text) {
  if (name == kBigTally) return WholeTable(text, 700, 1 + 3 * 400);
  if (name == kSmallTally) return WholeTable(text, 700, 4);
  return false;
}

std::set<std::string> NamesIn(const std::string& folder) {
  std::set<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) names.insert(entry.path().filename().string());
  return names;
}

bool IsTemporary(const std::string& name) { return name.size() > 8 && name.ends_with(".partial"); }

// Runs the program in folder as RunTrenqual does (console into console.txt)
// and kills it with SIGKILL as soon as due() holds, polled every 0.2 ms. True
// when it was killed, false when it ended first.
bool RunAndKill(const std::string& folder, const std::vector<std::string>& args, const std::function<bool()>& due) {
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(folder.c_str()) != 0 || freopen("/dev/null", "r", stdin) == nullptr ||
        freopen("console.txt", "w", stdout) == nullptr) {
      _exit(126);
    }
    dup2(STDOUT_FILENO, STDERR_FILENO);
    ExecTrenqual(args);
  }
  int status = 0;
  while (child > 0 && waitpid(child, &status, WNOHANG) == 0) {
    if (due()) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return true;
    }
    usleep(200);
  }
  return false;
}

// A run killed while it writes its files leaves under the files' own names
// only whole files of one writing (the one before), without the copy of the
// output file, which comes last; what it was writing is left under temporary
// names, which the next run removes before writing the same files as a run
// never killed.
TEST(EndToEndResultTargets, AKillWhileWritingLeavesWholeFilesAndTemporariesTheNextRunRemoves) {
  const std::string folder = Prepared("e2e-killed-writing");
  const std::string results = folder + "Files_big_out.txt/";
  const std::vector<std::string> args = {"in", "big.txt", "dir", Endf()};
  // The files of a run never killed.
  WriteTextFile(folder + "big.txt", WritingsInput("", ""));
  const RUN whole = RunTrenqual(folder, args);
  ASSERT_EQ(whole.exitCode, 0) << whole.console;
  const std::string bigTally = ReadText(results + kBigTally), smallTally = ReadText(results + kSmallTally);
  ASSERT_TRUE(WholeResult(kBigTally, bigTally));
  ASSERT_NE(ReadText(folder + "big_out.txt").find("Tally files written during the run at"), std::string::npos)
      << "the run must write its files during the run too";

  // The first writing begins: a file appears in the folder (the probe of the
  // folder and the lock, hidden files, and the manifest aside).
  const auto firstFile = [&] {
    for (const std::string& name : NamesIn(results))
      if (name[0] != '.' && name.rfind(kManifest, 0) != 0) return true;
    return false;
  };
  // A writing is being renamed into place: the manifest marks its files.
  const auto renaming = [&] {
    for (const auto& [name, line] : ReadManifest(results + kManifest))
      if (!line.placing.empty()) return true;
    return false;
  };
  // A later writing begins: after the note of the first writing in the output
  // file, a temporary appears or the big file is emptied to be rewritten.
  uintmax_t writtenSize = 0;
  const auto laterWriting = [&] {
    std::error_code ignored;
    if (writtenSize == 0) {
      if (ReadText(folder + "big_out.txt").find("Tally files written during the run at") == std::string::npos)
        return false;
      writtenSize = fs::file_size(results + kBigTally, ignored);
      return false;
    }
    for (const std::string& name : NamesIn(results))
      if (IsTemporary(name)) return true;
    const uintmax_t size = fs::file_size(results + kBigTally, ignored);
    return size < writtenSize;
  };
  struct CASE {
    const char* name;
    const char* options;  // of WritingsInput
    std::function<bool()> due;
  };
  const std::vector<CASE> cases = {
      {"the writing at the end, the only one", "TALLIES_OUTPUT 0\n", firstFile},
      {"the first writing during the run", "", firstFile},
      {"a writing after one during the run", "", laterWriting},
      {"between the renames of a writing", "", renaming},
  };
  // A file being written is left under a temporary name, or the manifest
  // marks the writing being renamed into place.
  const auto unfinished = [&] {
    for (const std::string& name : NamesIn(results))
      if (IsTemporary(name) && name.rfind(kManifest, 0) != 0) return true;
    return renaming();
  };
  // The kill lands a moment after its cue; a writing that has ended by then
  // (its files renamed, its note not yet in the output file) leaves nothing
  // to look at, and the case runs again.
  constexpr int kAttempts = 5;
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    bool caught = false;
    for (int attempt = 0; attempt < kAttempts && !caught; ++attempt) {
      fs::remove_all(results);
      writtenSize = 0;
      WriteTextFile(folder + "big.txt", WritingsInput(c.options, ""));
      ASSERT_TRUE(RunAndKill(folder, args, c.due)) << "the run ended before the kill";
      caught = unfinished();
    }
    ASSERT_TRUE(caught) << "no kill in " << kAttempts << " runs left the file being written under a temporary name";
    const std::set<std::string> left = NamesIn(results);
    const std::map<std::string, MANIFESTLINE> manifest = ReadManifest(results + kManifest);
    const std::string before = LastNotedHistories(ReadText(folder + "big_out.txt"));
    for (const std::string& name : left) {
      if (IsTemporary(name)) continue;
      if (name == kManifest || name == kLock) continue;
      EXPECT_TRUE(name == kBigTally || name == kSmallTally) << name << " left beside unfinished files";
      EXPECT_TRUE(WholeResult(name, ReadText(results + name))) << name << " is not whole";
      // The manifest tells what each file holds: the writing being renamed
      // into place once its temporary is gone, else the writing before, which
      // the output file's last note names.
      ASSERT_EQ(manifest.count(name), 1u) << name;
      const MANIFESTLINE& m = manifest.at(name);
      const bool replaced = !m.placing.empty() && left.count(std::string(name) + ".partial") == 0;
      if (replaced)
        EXPECT_GT(std::stoll(m.placing), std::stoll(m.histories == "-" ? "0" : m.histories)) << name;
      else
        EXPECT_EQ(m.histories, before) << name;
    }
  }
  // The next run removes what the last one left (whole interim files and
  // temporaries) and writes what a run never killed writes.
  const RUN next = RunTrenqual(folder, args);
  ASSERT_EQ(next.exitCode, 0) << next.console;
  EXPECT_EQ(NamesIn(results), (std::set<std::string>{kBigTally, kSmallTally, "big_out.txt", kManifest, kLock}));
  EXPECT_TRUE(ReadText(results + kBigTally) == bigTally) << "not the file of the run never killed";
  EXPECT_EQ(ReadText(results + kSmallTally), smallTally);
  EXPECT_EQ(ReadText(results + "big_out.txt"), ReadText(folder + "big_out.txt"));
}

// A writing of the tally files fails (a file-size limit that the 2-D tally
// exceeds), at the end of the run or during it: none of its files replaces
// those written before, the copy of the output file is not made, and the
// message names the interim file left with the histories it holds, as the
// last note of the output file gives them. Where the writing at the end is
// the only one, nothing older is there to keep: the files it wrote whole are
// put in place and the message names the one it lacks. The manifest keeps no
// mark of a file that was never put in place (the copy of the output file).
TEST(EndToEndResultTargets, AFailedWritingNamesTheInterimFilesLeft) {
  const std::string folder = Prepared("e2e-failed-writing");
  const std::string results = folder + "Files_big_out.txt/";
  struct CASE {
    const char* name;
    const char* options;   // of WritingsInput
    const char* bigTally;  // how the 2-D tally's line ends
  };
  const CASE cases[] = {
      {"the writing at the end (the 2-D tally is not written during the run)", "", " OUTPUT 0"},
      {"a writing during the run (the 2-D tally's first one, after the 1-D tally's)", "", " INTERVAL 2"},
      {"the writing at the end, the only one", "TALLIES_OUTPUT 0\n", ""},
  };
  const std::string note = "Tally files written during the run at ";
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    WriteTextFile(folder + "big.txt", WritingsInput(c.options, c.bigTally));
    const RUN run = RunTrenqual(folder, {"in", "big.txt", "dir", Endf()}, 1024 * 1024);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(
        run.console.find("Error: File \"Files_big_out.txt/PTALLY1_E_X.txt\" could not be written: File too large.\n"),
        std::string::npos)
        << run.console;
    const std::string output = ReadText(folder + "big_out.txt");
    const size_t last = output.rfind(note);
    std::string histories = "1500", held = "of the tally files of the run's end it lacks PTALLY1_E_X.txt";
    if (c.options[0] == '\0') {
      ASSERT_NE(last, std::string::npos) << "no writing during the run";
      const size_t hold = output.find(" hold ", last) + 6;
      histories = output.substr(hold, output.find(' ', hold) - hold);
      // A writing may fall after the last history on a busy machine: then it holds them all.
      ASSERT_LE(std::stoll(histories), 1500);
      held = "the tally files in it were written during the run, not at its end: PTALLY2_E.txt (" + histories +
             " histories)";
    } else {
      EXPECT_EQ(last, std::string::npos) << "a writing during the run";
    }
    const std::string message =
        "Error: The result folder \"Files_big_out.txt\" is incomplete: it holds no copy of the output file, and " +
        held + ".\n";
    EXPECT_NE(run.console.find(message), std::string::npos) << run.console;
    EXPECT_NE(output.find(message), std::string::npos) << "the output file keeps the message";
    // The small file is whole and no temporary is left.
    EXPECT_EQ(NamesIn(results), (std::set<std::string>{kSmallTally, kManifest, kLock}));
    const std::map<std::string, MANIFESTLINE> manifest = ReadManifest(results + kManifest);
    EXPECT_EQ(manifest.at(kSmallTally).histories, histories);
    for (const auto& [name, line] : manifest) EXPECT_EQ(line.placing, "") << name << " keeps a mark";
    EXPECT_EQ(manifest.at("big_out.txt").histories, "-");
    EXPECT_TRUE(WholeResult(kSmallTally, ReadText(results + kSmallTally)));
  }
}

// 662 keV photons aimed at a lead sphere in vacuum, the sphere one cell or
// two halves joined in one union; `tally` adds its lines.
std::string SphereInput(bool halves, const std::string& tally) {
  const std::string cells =
      halves ? "S2 P 0 0 1 0\nC1 1 -11.35 -1 -2\nC2 1 -11.35 -1 2\nUNION1 1 -11.35 1 2\n" : "C1 1 -11.35 -1\n";
  return "M1 82 1\nS1 S 0 0 0 1\n" + cells +
         "PART P\nSOURCE_POSITION 1 0 0 -5\nSOURCE_DIRECTION 1 0 0 1\nN 100\nE_UNIT keV\nCUT_E 1000\nCUT_P 10\n"
         "BREMS_ANGULAR_DISTR 0\nION_DWBA 0\nELASTIC_DPW 0\n" +
         tally + "662\n";
}

// The count of the first row of the per-cell statistics' photon table, "source
// entry": the source photons that entered the cell (-1 when there is none).
long long SourceEntries(const std::string& cellStats) {
  const std::string row = "\n source entry ";
  const size_t at = cellStats.find(row);
  return at == std::string::npos ? -1 : std::atoll(cellStats.c_str() + at + row.size());
}

// The manifest names every file of the run, and the run writes every one it
// names, whatever else the folder holds: the per-cell statistics of a
// geometry with one cell or one union (with a tally or none) and the copy of
// the output file, in Trenqual and in Trenqual_CUDA on a host-simulated
// device beside a CPU worker, whose statistics file d1.txt alone may make the
// folder. Each file of the run's end holds the run's 100 histories.
TEST(EndToEndResultTargets, EveryFileTheManifestNamesIsWritten) {
  const std::string folder = MakeScratchFolder("e2e-manifest-files");
  InstallProgram(folder);
  fs::copy_file(TRENQUAL_CUDA_PATH, folder + "Trenqual_CUDA");
  const std::string cellStats = "run_out_cellInteractionStats.txt";
  const std::string pulseHeight = "E 0 700 7\nPULSE_HEIGHT C1 E\n";
  const std::string layer =
      "MAT \"lead\" 82 1\nCONC -11.35\nTHICK 1\nBEAM 0 0 -1 0 0 1\nPART P\nN 100\nE_UNIT keV\nCUT_E 1000\n"
      "CUT_P 10\nBREMS_ANGULAR_DISTR 0\nION_DWBA 0\nELASTIC_DPW 0\n662\n";
  struct CASE {
    const char* name;
    std::string input;
    bool device;                     // Trenqual_CUDA
    std::vector<std::string> extra;  // arguments after the others
    std::set<std::string> files;     // the run's files in its folder, the manifest and the lock aside
  };
  const std::vector<CASE> cases = {
      {"one cell, no tally", SphereInput(false, ""), false, {}, {cellStats, "run_out.txt"}},
      {"one cell, a pulse-height tally",
       SphereInput(false, pulseHeight),
       false,
       {},
       {"PulseHeight_C1.txt", cellStats, "run_out.txt"}},
      {"one union of two cells, no tally", SphereInput(true, ""), false, {}, {cellStats, "run_out.txt"}},
      {"one cell, no tally, on a device", SphereInput(false, ""), true, {}, {cellStats, "run_out.txt"}},
      {"one cell, a pulse-height tally, on a device",
       SphereInput(false, pulseHeight),
       true,
       {},
       {"PulseHeight_C1.txt", cellStats, "run_out.txt"}},
      {"the device statistics alone", layer, true, {"stats_CUDA", "2"}, {"d1.txt", "run_out.txt"}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    WriteTextFile(folder + "run.txt", c.input);
    std::vector<std::string> args = {"in", "run.txt", "dir", Endf(), "tasks", "1", "seed", "5"};
    if (c.device) {
      args = DeviceRunArgs("run.txt", 1, 16, 1);
      args.insert(args.end(), {"time_CUDA", "5", "ratio_CUDA", "0.6"});
    }
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    if (c.device) setenv("TQ_SIMULATED_DEVICES", "1", 1);
    const PROGRAMRUN run =
        RunProgramOn(folder + (c.device ? "Trenqual_CUDA" : "Trenqual"), folder + "run.txt", "run.txt", args);
    unsetenv("TQ_SIMULATED_DEVICES");
    ASSERT_EQ(run.exitCode, 0) << run.console;
    const std::string results = run.folder + "Files_run_out.txt/";
    std::set<std::string> expected = c.files;
    expected.insert({"run_out_files.txt", kLock});
    EXPECT_EQ(NamesIn(results), expected);
    std::set<std::string> named;
    for (const auto& [name, line] : ReadManifest(results + "run_out_files.txt")) {
      named.insert(name);
      // A device statistics file grows during the run: never a count.
      EXPECT_EQ(line.histories, name == "d1.txt" ? "-" : "100") << name;
      EXPECT_EQ(line.placing, "") << name;
      EXPECT_TRUE(fs::exists(results + name)) << name << " is named but not written";
    }
    EXPECT_EQ(named, c.files);
    EXPECT_EQ(ReadText(results + "run_out.txt"), ReadText(run.folder + "run_out.txt"));
    // The pencil beam on the sphere's axis enters it with every photon.
    if (c.files.count(cellStats) != 0) {
      EXPECT_EQ(SourceEntries(ReadText(results + cellStats)), 100);
    }
  }
}

// A name that another file of the result folder takes would lose a result at
// the run's end: a copy of the output or log file, written last under the
// name the user gave that file, would replace a tally file, the manifest, the
// lock or the other copy (or stand as a file's temporary); a folder in the
// lock's place would leave the result folder open to a second run. Each is
// refused before the first history with the result-folder message, and the
// folder of the run before is left as it was: without a lock file there (a
// folder of an older version), the refused run leaves none.
TEST(EndToEndResultTargets, NamesThatWouldOverwriteAResultAreRefusedBeforeTheFirstHistory) {
  const std::string folder = Prepared("e2e-taken-names");
  const std::string results = folder + "Files_big_out.txt/";
  fs::create_directories(folder + "logs");
  const std::vector<std::string> args = {"in", "big.txt", "dir", Endf()};
  const RUN before = RunTrenqual(folder, args);
  ASSERT_EQ(before.exitCode, 0) << before.console;
  ASSERT_TRUE(fs::remove(results + ".trenqual_lock"));
  const std::set<std::string> names = NamesIn(results);
  const std::string tally = ReadText(results + "PTALLY1_E_X.txt");
  struct CASE {
    std::vector<std::string> args;
    std::string folder;  // the result folder of the run
    std::string reason;  // after "cannot be written: "
  };
  const std::string big = "Files_big_out.txt";
  const std::vector<CASE> cases = {
      {{"out", "PTALLY1_E_X.txt"},
       "Files_PTALLY1_E_X.txt",
       "the copy of the output file would take the name of a tally file, \"PTALLY1_E_X.txt\": give the output file "
       "another name"},
      {{"writeLog", "1", "log", "PTALLY1_E_X.txt"},
       big,
       "the copy of the log file would take the name of a tally file, \"PTALLY1_E_X.txt\": give the log file "
       "another name"},
      {{"writeLog", "1", "log", "big_out_files.txt"},
       big,
       "the copy of the log file would take the name of the manifest, \"big_out_files.txt\": give the log file another "
       "name"},
      {{"writeLog", "1", "log", "logs/big_out.txt"},
       big,
       "the copy of the log file would take the name of the copy of the output file, \"big_out.txt\": give the log "
       "file another name"},
      {{"writeLog", "1", "log", ".trenqual_lock"},
       big,
       "the copy of the log file would take the name of the folder's lock, \".trenqual_lock\": give the log file "
       "another name"},
      {{"writeLog", "1", "log", "PTALLY1_E_X.txt.partial"},
       big,
       "the copy of the log file would take the name of the temporary of a tally file, \"PTALLY1_E_X.txt.partial\": "
       "give the log file another name"},
      // Another name of the folder's own (a case apart: the file system tells).
      {{"writeLog", "1", "log", "ptally1_e_x.txt"}, big, ""},
  };
  for (const CASE& c : cases) {
    std::vector<std::string> run = args;
    run.insert(run.end(), c.args.begin(), c.args.end());
    const RUN refused = RunTrenqual(folder, run);
    SCOPED_TRACE(c.args.back());
    if (c.reason.empty()) {
      EXPECT_EQ(refused.exitCode, 0) << refused.console;
      EXPECT_TRUE(ReadText(results + "ptally1_e_x.txt") == ReadText(folder + "ptally1_e_x.txt"))
          << "no copy of the log";
      EXPECT_TRUE(ReadText(results + "PTALLY1_E_X.txt") == tally) << "the tally file was replaced";
      continue;
    }
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(
        refused.console.find("Error: The result folder \"" + c.folder + "\" cannot be written: " + c.reason + ".\n"),
        std::string::npos)
        << refused.console;
    EXPECT_EQ(refused.console.find("Elapsed time"), std::string::npos) << "a history ran";
    EXPECT_EQ(NamesIn(results), names);
    EXPECT_TRUE(ReadText(results + "PTALLY1_E_X.txt") == tally) << "the tally file was replaced";
  }

  // The lock cannot be opened (a folder in its place): the folder is refused
  // rather than left unlocked.
  fs::remove_all(results);
  fs::create_directories(results + ".trenqual_lock");
  const RUN unlocked = RunTrenqual(folder, args);
  EXPECT_EQ(unlocked.exitCode, 1);
  EXPECT_NE(unlocked.console.find("Error: The result folder \"" + big + "\" cannot be written: \"" + big +
                                  "/.trenqual_lock\": Is a directory.\n"),
            std::string::npos)
      << unlocked.console;
  EXPECT_EQ(unlocked.console.find("Elapsed time"), std::string::npos) << "a history ran";
}

TEST(EndToEndResultTargets, AFullDiskEndsTheRunWithTheFileNamed) {
  const std::string folder = Prepared("e2e-full-disk");
  // Without a limit the run writes both files.
  const RUN whole = RunTrenqual(folder, {"in", "big.txt", "dir", Endf()});
  ASSERT_EQ(whole.exitCode, 0) << whole.console;
  const std::string tally = folder + "Files_big_out.txt/PTALLY1_E_X.txt";
  ASSERT_GT(fs::file_size(tally), 256u * 1024u);
  ASSERT_LT(fs::file_size(folder + "big_out.txt"), 64u * 1024u);
  fs::remove_all(folder + "Files_big_out.txt");

  // 256 kB: the output file fits, the tally file does not.
  const RUN tallyFull = RunTrenqual(folder, {"in", "big.txt", "dir", Endf()}, 256 * 1024);
  EXPECT_EQ(tallyFull.exitCode, 1);
  EXPECT_NE(tallyFull.console.find(
                "Error: File \"Files_big_out.txt/PTALLY1_E_X.txt\" could not be written: File too large.\n"),
            std::string::npos)
      << tallyFull.console;
  EXPECT_FALSE(fs::exists(tally));  // no half-written file
  EXPECT_NE(tallyFull.console.find("Error: The result folder \"Files_big_out.txt\" is incomplete: it holds no copy of "
                                   "the output file and no tally file.\n"),
            std::string::npos)
      << tallyFull.console;
  EXPECT_FALSE(fs::exists(folder + "Files_big_out.txt/big_out.txt"));

  // 2 kB: the output file itself fails, and so does the larger tally file; no
  // half of either is left (the result folder, made and tried before the first
  // history, holds only the run's manifest and lock).
  fs::remove_all(folder + "Files_big_out.txt");
  const RUN outputFull = RunTrenqual(folder, {"in", "big.txt", "dir", Endf()}, 2 * 1024);
  EXPECT_EQ(outputFull.exitCode, 1);
  EXPECT_NE(outputFull.console.find("Error: File \"big_out.txt\" could not be written: File too large.\n"),
            std::string::npos)
      << outputFull.console;
  for (const std::string& name : NamesIn(folder + "Files_big_out.txt"))
    EXPECT_TRUE(name == kManifest || name == kLock) << name;
}

// An output file that cannot take the echo of the input or the set-up report
// (a file-size limit inside them) is named with the system's reason before
// the first history, exit code 1, in a check run as in a run: a run would
// spend its histories on a lost record. No result folder is made, and the
// output file keeps what fitted. A limit the text stays below says nothing.
TEST(EndToEndResultTargets, AnOutputFileThatCannotTakeTheEchoOrTheSetUpReportEndsTheRunAtOnce) {
  const std::string folder = Prepared("e2e-output-file-limit");
  const std::string output = folder + "big_out.txt";
  const std::vector<std::string> input = {"in", "big.txt", "dir", Endf()};
  auto withCheck = [&](const char* check) {
    std::vector<std::string> args = input;
    args.insert(args.end(), {"check", check});
    return args;
  };
  // Where the echo ends (check 0) and where the set-up report ends (check -1).
  ASSERT_EQ(RunTrenqual(folder, withCheck("0")).exitCode, 0);
  const rlim_t echoEnd = fs::file_size(output);
  ASSERT_EQ(RunTrenqual(folder, withCheck("-1")).exitCode, 0);
  const rlim_t setUpEnd = fs::file_size(output);
  ASSERT_GT(setUpEnd, echoEnd + 16) << "the set-up report is a few lines";
  const rlim_t inEcho = echoEnd - 64, inSetUpReport = (echoEnd + setUpEnd) / 2;

  struct CASE {
    const char* run;
    std::vector<std::string> args;
    rlim_t limit;
    int exitCode;
  };
  const CASE cases[] = {
      {"check 0", withCheck("0"), inEcho, 1},
      {"check 0", withCheck("0"), inSetUpReport, 0},  // the echo fits: nothing to say
      {"check -1", withCheck("-1"), inSetUpReport, 1},
      {"a run", input, inEcho, 1},
      {"a run", input, inSetUpReport, 1},
  };
  const std::string message = "Error: File \"big_out.txt\" could not be written: File too large.\n";
  for (const CASE& c : cases) {
    fs::remove_all(folder + "Files_big_out.txt");
    fs::remove(output);
    const std::string label = std::string(c.run) + " with a limit of " + std::to_string(c.limit) + " bytes";
    const RUN run = RunTrenqual(folder, c.args, c.limit);
    EXPECT_EQ(run.exitCode, c.exitCode) << label << "\n" << run.console;
    EXPECT_EQ(run.console.find("Elapsed time"), std::string::npos) << label << ": a history ran";
    EXPECT_FALSE(fs::exists(folder + "Files_big_out.txt")) << label;
    if (c.exitCode == 0) {
      EXPECT_EQ(run.console.find("could not be written"), std::string::npos) << label << "\n" << run.console;
      continue;
    }
    EXPECT_NE(run.console.find(message), std::string::npos) << label << "\n" << run.console;
    EXPECT_EQ(run.console.find(message), run.console.rfind(message)) << label << ": said twice";
    EXPECT_EQ(fs::file_size(output), c.limit) << label;
  }
}

}  // namespace
