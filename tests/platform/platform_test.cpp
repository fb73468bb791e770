#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cfenv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/clock.h"
#include "platform/floating_point.h"
#include "platform/keys.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/threads.h"
#include "tests/support/test_paths.h"

TEST(Paths, SplitJoinAndAbsolute) {
  struct {
    const char* path;
    const char* folder;
    const char* name;
    const char* extension;
  } cases[] = {
      {"/a/b/input.txt", "/a/b/", "input", ".txt"}, {"input.txt", "", "input", ".txt"},
      {"run/input", "run/", "input", ""},           {"dir.d/input", "dir.d/", "input", ""},
      {"/x/.hidden", "/x/", ".hidden", ""},         {"a.b.c", "", "a.b", ".c"},
  };
  for (const auto& c : cases) {
    std::string folder, name, extension;
    SplitPath(c.path, &folder, &name, &extension);
    EXPECT_EQ(folder, c.folder) << c.path;
    EXPECT_EQ(name, c.name) << c.path;
    EXPECT_EQ(extension, c.extension) << c.path;
    EXPECT_EQ(FileNameOf(c.path), name + extension) << c.path;
  }
  EXPECT_EQ(JoinPath("a", "b"), "a/b");
  EXPECT_EQ(JoinPath("a/", "b"), "a/b");
  EXPECT_EQ(JoinPath("", "b"), "b");
  EXPECT_EQ(WithTrailingSeparator("x"), "x/");
  EXPECT_EQ(WithTrailingSeparator(""), "");
  EXPECT_TRUE(IsAbsolutePath("/x"));
  EXPECT_FALSE(IsAbsolutePath("x/y"));
}

TEST(Paths, FilesAndFolders) {
  std::string scratch = MakeScratchFolder("platform-paths");
  EXPECT_TRUE(FileExists(scratch));
  EXPECT_FALSE(FileExists(scratch + "none"));
  EXPECT_FALSE(FileExists(""));
  EXPECT_TRUE(MakeFolder(scratch + "sub"));
  EXPECT_TRUE(MakeFolder(scratch + "sub"));  // already there
  ASSERT_TRUE(WriteTextFile(scratch + "file", "x"));
  EXPECT_FALSE(MakeFolder(scratch + "file"));  // a file stands there
  std::string current = CurrentFolder();
  ASSERT_FALSE(current.empty());
  EXPECT_EQ(current.back(), '/');
  std::string exe;
  ASSERT_TRUE(ExecutableFolderFromSystem(&exe));
  EXPECT_TRUE(FileExists(exe + "platform_tests"));
}

TEST(Paths, FindFileOnPath) {
  std::string folder = MakeScratchFolder("find-on-path");
  std::string program = folder + "prog";
  ASSERT_TRUE(WriteTextFile(program, ""));
  std::string path;
  EXPECT_EQ(FindFileOnPath("/no/such/prog", &path), 1);  // absolute: taken as it is
  EXPECT_EQ(path, "/no/such/prog");
  EXPECT_EQ(FindFileOnPath("no/such/prog", &path), 0);
  EXPECT_EQ(path, "no/such/prog");

  const char* savedPath = getenv("PATH");
  std::string saved = savedPath ? savedPath : "";
  setenv("PATH", ("/nonexistent::" + folder).c_str(), 1);
  EXPECT_EQ(FindFileOnPath("prog", &path), 1);
  EXPECT_EQ(path, program);
  EXPECT_EQ(FindFileOnPath("other", &path), 0);
  EXPECT_EQ(path, "other");
  unsetenv("PATH");
  EXPECT_EQ(FindFileOnPath("prog", &path), 0);
  setenv("PATH", saved.c_str(), 1);
}

TEST(Paths, OnlyRegularFilesAreOpenedForReading) {
  const std::string scratch = MakeScratchFolder("platform-regular");
  ASSERT_TRUE(WriteTextFile(scratch + "file", "x"));
  ASSERT_EQ(mkfifo((scratch + "pipe").c_str(), 0600), 0);
  struct Case {
    std::string name;
    bool opened;
    bool notRegular;
    int reason;  // errno when not opened
  } cases[] = {
      {scratch + "file", true, false, 0},
      {scratch + "none", false, false, ENOENT},
      {scratch + "file/none", false, false, ENOTDIR},
      {scratch, false, true, EISDIR},
      {scratch + "pipe", false, true, ESPIPE},  // no writer: a plain open would wait for one
      {"/dev/null", false, true, ESPIPE},
  };
  for (const Case& c : cases) {
    bool notRegular = !c.notRegular;
    errno = 0;
    FILE* file = OpenRegularFileForReading(c.name, "r", &notRegular);
    EXPECT_EQ(file != nullptr, c.opened) << c.name;
    EXPECT_EQ(notRegular, c.notRegular) << c.name;
    if (file == nullptr) {
      EXPECT_EQ(errno, c.reason) << c.name;
      continue;
    }
    EXPECT_EQ(fgetc(file), 'x');  // blocking reads again
    fclose(file);
  }
}

namespace {
void Increment(void* argument) { static_cast<std::atomic<int>*>(argument)->fetch_add(1, std::memory_order_release); }
}  // namespace

// The output file's lock: a second opener is told the file is busy and leaves
// it as it was; the lock goes with the first one's close.
TEST(Paths, ALockedOutputRefusesASecondWriter) {
  const std::string name = MakeScratchFolder("platform-lock") + "out.txt";
  bool busy = true;
  FILE* first = OpenLockedForWriting(name, &busy);
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(busy);
  std::fputs("first\n", first);
  std::fflush(first);
  const pid_t child = fork();
  if (child == 0) {  // another process: flock locks are per open file, tried from a second one
    bool childBusy = false;
    FILE* second = OpenLockedForWriting(name, &childBusy);
    _exit(second == nullptr && childBusy ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::fclose(first);
  FILE* again = OpenLockedForWriting(name, &busy);
  ASSERT_NE(again, nullptr);
  std::fclose(again);
  struct stat file {};
  ASSERT_EQ(stat(name.c_str(), &file), 0);
  EXPECT_EQ(file.st_size, 0);  // the new writer empties it
}

// A result folder's lock file: held until the process ends, refused to
// another process, taken again by its holder; the file stays. Removed by its
// holder (a run that leaves the folder as it found it), the next process
// locks a new file of the name.
TEST(Paths, AHeldFileLockRefusesAnotherProcess) {
  const std::string folder = MakeScratchFolder("platform-folder-lock");
  const std::string name = folder + ".lock";
  bool busy = true;
  bool created = false;
  ASSERT_TRUE(HoldFileLock(name, &busy, nullptr, &created));
  EXPECT_FALSE(busy);
  EXPECT_TRUE(created);
  EXPECT_TRUE(HoldFileLock(name, &busy, nullptr, &created));  // this process holds it already
  EXPECT_FALSE(created);
  ASSERT_TRUE(WriteTextFile(folder + "there.lock", ""));
  EXPECT_TRUE(HoldFileLock(folder + "there.lock", &busy, nullptr, &created));
  EXPECT_FALSE(created);
  RemoveHeldLockFile(folder + "there.lock");
  EXPECT_FALSE(FileExists(folder + "there.lock"));
  const pid_t locker = fork();
  if (locker == 0) {  // another process, on a new file of the removed name
    const int fd = open((folder + "there.lock").c_str(), O_RDONLY | O_CREAT, 0666);
    _exit(fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
  }
  int lockerStatus = 0;
  ASSERT_EQ(waitpid(locker, &lockerStatus, 0), locker);
  EXPECT_TRUE(WIFEXITED(lockerStatus) && WEXITSTATUS(lockerStatus) == 0);
  const pid_t child = fork();
  if (child == 0) {  // another process, on an open file of its own
    const int fd = open(name.c_str(), O_RDWR);
    _exit(fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(FileExists(name));
}

// A lock that cannot be taken for another reason than a holder says why; a
// lock file that the user may read but not write (another user's run made
// it) is locked all the same.
TEST(Paths, AFileLockNotTakenTellsWhy) {
  const std::string folder = MakeScratchFolder("platform-lock-reasons");
  ASSERT_TRUE(MakeFolder(folder + ".lock"));
  bool busy = true;
  int error = 0;
  EXPECT_FALSE(HoldFileLock(folder + ".lock", &busy, &error));
  EXPECT_FALSE(busy);
  EXPECT_EQ(error, EISDIR);
  ASSERT_TRUE(WriteTextFile(folder + "readonly.lock", ""));
  ASSERT_EQ(chmod((folder + "readonly.lock").c_str(), 0444), 0);
  EXPECT_TRUE(HoldFileLock(folder + "readonly.lock", &busy, &error));
  EXPECT_EQ(error, 0);
}

// Removing a name: gone (or never there) gives "", a folder its reason.
// A full disk: /dev/full fails every write with ENOSPC, and the close of the
// written file names the reason in the system's words.
TEST(Paths, AFailedWriteIsNamedWithTheSystemsReason) {
  FILE* full = std::fopen("/dev/full", "w");
  if (full == nullptr) GTEST_SKIP() << "/dev/full cannot be opened here";
  std::fputs("a tally row that does not fit\n", full);
  EXPECT_EQ(CloseWrittenFile(full), "No space left on device");
  const std::string path = MakeScratchFolder("platform-written-whole") + "whole.txt";
  FILE* whole = std::fopen(path.c_str(), "w");
  ASSERT_NE(whole, nullptr);
  std::fputs("a row\n", whole);
  EXPECT_EQ(CloseWrittenFile(whole), "");
}

TEST(Paths, RemovingANameTellsWhyItStays) {
  const std::string folder = MakeScratchFolder("platform-remove");
  WriteTextFile(folder + "file.txt", "x");
  ASSERT_TRUE(MakeFolder(folder + "folder.txt"));
  EXPECT_EQ(RemoveFileOrReason(folder + "file.txt"), "");
  EXPECT_FALSE(FileExists(folder + "file.txt"));
  EXPECT_EQ(RemoveFileOrReason(folder + "missing.txt"), "");
  EXPECT_EQ(RemoveFileOrReason(folder + "folder.txt"), "Is a directory");
  EXPECT_TRUE(IsFolder(folder + "folder.txt"));
}

TEST(Paths, AFolderThatCannotTakeFilesIsNamedWithTheReason) {
  const std::string folder = MakeScratchFolder("platform-folder");
  EXPECT_EQ(PrepareWritableFolder(folder + "results"), "");
  EXPECT_TRUE(FilesInFolder(folder + "results").empty());  // the probe is gone
  WriteTextFile(folder + "taken", "a file");
  EXPECT_EQ(PrepareWritableFolder(folder + "taken"), "a file of that name exists");
}

// What each signal of a run means, by the requests taken before it and the
// time since the last of them: a repeat within a second is the same request
// (coreutils timeout signals the program and then its process group), later
// ones are the second request and then the end, except SIGXCPU, which the
// kernel repeats every CPU second and which never ends the program.
TEST(Interrupts, WhatEachSignalMeans) {
  const struct {
    const char* name;
    int signal, requests;
    int64_t sinceLastMs;
    InterruptMeaning meaning;
  } cases[] = {
      {"the first", SIGTERM, 0, 0, kNextRequest},
      {"the first, a CPU-time limit", SIGXCPU, 0, 0, kNextRequest},
      {"the group's copy 1 ms later", SIGTERM, 1, 1, kRepeatedRequest},
      {"another signal within the second", SIGINT, 1, 999, kRepeatedRequest},
      {"a second request", SIGINT, 1, 1000, kNextRequest},
      {"the kernel's SIGXCPU a second later", SIGXCPU, 1, 1400, kNextRequest},
      {"the second's repeat", SIGTERM, 2, 50, kRepeatedRequest},
      {"a third request", SIGTERM, 2, 2000, kEndAtOnce},
      {"SIGXCPU never a third", SIGXCPU, 2, 60000, kRepeatedRequest},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MeaningOfInterrupt(c.signal, c.requests, c.sinceLastMs), c.meaning);
  }
  EXPECT_STREQ(InterruptName(SIGXCPU), "SIGXCPU");
}

// The handler in a child process: a signal twice at once is one request, a
// later one the second, and a third a second later ends the process by that
// signal. SIGXCPU repeats after the second do not, during the run or after
// it. The children run side by side (each waits a little over a second
// twice).
TEST(Interrupts, RepeatsAreOneRequestAThirdEndsTheProcess) {
  const struct {
    int signal;
    const char* name;
  } cases[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGXCPU, "SIGXCPU"}};
  constexpr unsigned kPastTheWindowUs = 1100000;
  pid_t children[4];
  for (size_t k = 0; k < 4; ++k) {
    const int signal = cases[k].signal;
    children[k] = fork();
    if (children[k] != 0) continue;
    BeginInterruptCatching();
    raise(signal);
    raise(signal);
    if (CaughtInterrupt() != signal || InterruptRequests() != 1) _exit(3);
    usleep(kPastTheWindowUs);
    raise(SIGINT);
    raise(signal);
    if (InterruptRequests() != 2 || InterruptOfRequest(2) != SIGINT) _exit(4);
    usleep(kPastTheWindowUs);
    if (signal != SIGXCPU) {
      raise(signal);
      _exit(5);  // not reached
    }
    raise(SIGXCPU);
    EndInterruptCatching();
    usleep(kPastTheWindowUs);
    raise(SIGXCPU);  // after the run: still caught
    _exit(InterruptRequests() == 2 ? 0 : 6);
  }
  for (size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(cases[k].name);
    int status = 0;
    ASSERT_EQ(waitpid(children[k], &status, 0), children[k]);
    if (cases[k].signal == SIGXCPU) {
      ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
      EXPECT_EQ(WEXITSTATUS(status), 0);
    } else {
      ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
      EXPECT_EQ(WTERMSIG(status), cases[k].signal);
    }
    EXPECT_STREQ(InterruptName(cases[k].signal), cases[k].name);
  }
}

// A program started with SIGHUP ignored (nohup) keeps ignoring it during the
// run and after it.
TEST(Interrupts, AHangupIgnoredAtTheStartStaysIgnored) {
  const pid_t child = fork();
  if (child == 0) {
    signal(SIGHUP, SIG_IGN);
    BeginInterruptCatching();
    raise(SIGHUP);
    if (CaughtInterrupt() != 0) _exit(3);
    EndInterruptCatching();
    raise(SIGHUP);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Once the results are written no signal changes the exit status, not even
// the requests that would otherwise end the program at once.
TEST(Interrupts, AfterTheResultsAreWrittenNoSignalEndsTheProgram) {
  const pid_t child = fork();
  if (child == 0) {
    BeginInterruptCatching();
    raise(SIGTERM);
    IgnoreInterruptsUntilExit();
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGXCPU, SIGTERM}) raise(signal);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Threads, StartedThreadsRunTheirEntry) {
  std::atomic<int> counter{0};
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(StartThread(Increment, &counter, i));
  int64_t start = MillisecondsSinceStart();
  while (counter.load(std::memory_order_acquire) < 8 && MillisecondsSinceStart() - start < 10000) YieldThread();
  EXPECT_EQ(counter.load(), 8);
}

namespace {
// Touches a stack frame of 48 MiB, far beyond the default stack of a thread.
void FillLargeStack(void* argument) {
  constexpr size_t kBytes = 48u << 20;
  volatile unsigned char* frame = static_cast<volatile unsigned char*>(__builtin_alloca(kBytes));
  for (size_t i = 0; i < kBytes; i += 4096) frame[i] = 1;
  static_cast<std::atomic<int>*>(argument)->store(1, std::memory_order_release);
}
}  // namespace

TEST(Threads, AThreadGetsTheStackSizeItAsksFor) {
  std::atomic<int> done{0};
  ASSERT_TRUE(StartThread(FillLargeStack, &done, 0, size_t{64} << 20));
  int64_t start = MillisecondsSinceStart();
  while (done.load(std::memory_order_acquire) == 0 && MillisecondsSinceStart() - start < 10000) YieldThread();
  EXPECT_EQ(done.load(), 1);
}

namespace {
// Two threads take turns through a shared counter, each sleeping on one
// ThreadSignal until the other has passed the turn on.
struct TURNS {
  std::atomic<int> turn{0};  // even: the main thread's turn, odd: the partner's
  ThreadSignal signal;
  std::atomic<int> lostWakeUps{0};
  std::atomic<int> partnerDone{0};  // the partner touches nothing of the record after this
  int rounds = 0;
};

// Waits until `turn` has the given parity; counts waits that ran their whole
// time out (a wake-up that never came). A wait may also end early without a
// new Notify: a wake issued late for an earlier Notify (its caller preempted
// between the count and the system call) reaches whoever sleeps on the
// signal next. That is the spurious return Wait allows; the loop tests the
// turn again.
void AwaitTurn(TURNS& t, int parity) {
  constexpr int64_t kLongerThanAnyAnswer = 20000000;  // microseconds
  for (;;) {
    const uint32_t seen = t.signal.Sequence();
    if (t.turn.load(std::memory_order_acquire) % 2 == parity) return;
    const int64_t start = MillisecondsSinceStart();
    if (!t.signal.Wait(seen, kLongerThanAnyAnswer) && MillisecondsSinceStart() - start >= kLongerThanAnyAnswer / 1000) {
      t.lostWakeUps.fetch_add(1);
    }
  }
}

void PassTurns(void* argument) {
  TURNS& t = *static_cast<TURNS*>(argument);
  for (int i = 0; i < t.rounds; ++i) {
    AwaitTurn(t, 1);
    t.turn.fetch_add(1, std::memory_order_release);
    t.signal.Notify();
  }
  t.partnerDone.store(1, std::memory_order_release);
}
}  // namespace

TEST(Threads, ASignalWakesTheWaitingThreadEveryTime) {
  TURNS t;
  t.rounds = 20000;
  ASSERT_TRUE(StartThread(PassTurns, &t, 1));
  for (int i = 0; i < t.rounds; ++i) {
    AwaitTurn(t, 0);
    t.turn.fetch_add(1, std::memory_order_release);
    t.signal.Notify();
  }
  AwaitTurn(t, 0);
  while (t.partnerDone.load(std::memory_order_acquire) == 0) YieldThread();
  EXPECT_EQ(t.turn.load(), 2 * t.rounds);
  EXPECT_EQ(t.lostWakeUps.load(), 0);
}

TEST(Threads, AWaitEndsAtItsTimeOrAtANotifyMadeBefore) {
  ThreadSignal signal;
  const uint32_t seen = signal.Sequence();
  EXPECT_FALSE(signal.Wait(seen, 1000));  // nobody notifies: the time runs out
  signal.Notify();
  EXPECT_TRUE(signal.Wait(seen, 60000000));  // the call came after `seen`: no sleep
  EXPECT_NE(signal.Sequence(), seen);
}

TEST(Threads, AFailedStartIsReported) {
  std::atomic<int> counter{0};
  testing::internal::CaptureStdout();
  bool started = StartThread(Increment, &counter, 7, ~size_t{0} >> 1);  // no stack of that size exists
  std::string console = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(started);
  EXPECT_EQ(console, "_beginthread failed (thread No. 7).\n");
  EXPECT_EQ(counter.load(), 0);
}

TEST(Process, ShellCommandsGiveTheirExitStatus) {
  EXPECT_EQ(RunShellCommand("exit 0"), 0);
  EXPECT_EQ(RunShellCommand("exit 3"), 3);
  EXPECT_EQ(RunShellCommand("kill -9 $$"), -1);  // killed by a signal: no exit status
}

TEST(Clock, MonotonicAndAdvancing) {
  int64_t before = MillisecondsSinceStart();
  SleepMilliseconds(20);
  int64_t after = MillisecondsSinceStart();
  EXPECT_GE(after - before, 19);
  EXPECT_GE(SecondsSinceStart() * 1000.0, static_cast<double>(after));
}

namespace {
volatile double zero = 0.0;  // volatile: the operations below happen at run time
}  // namespace

// A scope clears the status and masks every trap; leaving it restores the
// flags, the rounding mode and the traps the caller had, whatever was raised
// inside.
TEST(FloatingPoint, ScopeRestoresTheCallersEnvironment) {
  FLOATINGPOINTENV original = SaveFloatingPointEnvironment();
  ClearFloatingPointStatus();
  std::feraiseexcept(FE_INEXACT | FE_UNDERFLOW);
  std::fesetround(FE_DOWNWARD);
  feenableexcept(FE_DIVBYZERO | FE_INVALID);
  {
    FloatingPointScope scope;
    EXPECT_EQ(RaisedFloatingPointFlags(), 0);
    EXPECT_EQ(EnabledFloatingPointTraps(), 0);
    EXPECT_EQ(std::fegetround(), FE_DOWNWARD);
    volatile double quotient = 1.0 / zero;  // would trap outside the scope
    volatile double invalid = zero / zero;
    EXPECT_TRUE(std::isinf(quotient));
    EXPECT_TRUE(std::isnan(invalid));
    EXPECT_TRUE(InvalidOperationRaised());
    EXPECT_EQ(RaisedFloatingPointFlags() & FE_DIVBYZERO, FE_DIVBYZERO);
  }
  int traps = EnabledFloatingPointTraps();
  int flags = RaisedFloatingPointFlags();
  int rounding = std::fegetround();
  RestoreFloatingPointEnvironment(original);
  EXPECT_EQ(traps, FE_DIVBYZERO | FE_INVALID);
  EXPECT_EQ(flags, FE_INEXACT | FE_UNDERFLOW);
  EXPECT_EQ(rounding, FE_DOWNWARD);
  EXPECT_EQ(EnabledFloatingPointTraps(), 0);
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);
}

TEST(FloatingPoint, ClearAndTest) {
  FLOATINGPOINTENV original = SaveFloatingPointEnvironment();
  ClearFloatingPointStatus();
  EXPECT_FALSE(InvalidOperationRaised());
  volatile double nan = zero / zero;
  volatile bool ordered = nan < 1.0;
  EXPECT_FALSE(ordered);
  EXPECT_TRUE(InvalidOperationRaised());
  ClearFloatingPointStatus();
  EXPECT_EQ(RaisedFloatingPointFlags(), 0);
  RestoreFloatingPointEnvironment(original);
}
