#include "platform/keys.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

std::mutex injectedMutex;
std::string injectedKeys;
std::atomic<bool> keyModeActive{false};
std::atomic<bool> keyModeSuspended{false};
termios savedTerminal;
termios keyTerminal;

void RestoreTerminal() {
  if (keyModeActive.exchange(false)) tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
}

void RestoreOnSignal(int signalNumber) {
  RestoreTerminal();
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

// The requests, written by the handler and read by the monitor and the
// workers. One word holds the count of requests taken (low two bits) and the
// monotonic time of the last one (ms, above them), so that a signal handled
// on one thread while another thread handles the signal before it sees both
// at once; lock-free atomics are safe in a handler and between threads.
std::atomic<uint64_t> requestState{0};
std::atomic<int> requestSignal[3] = {};  // [i]: the signal of request i (1, 2)
static_assert(std::atomic<uint64_t>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);
constexpr uint64_t kRequestCountBits = 2;
constexpr uint64_t kRequestCountMask = (uint64_t{1} << kRequestCountBits) - 1;

// The monotonic clock in a handler: clock_gettime is async-signal-safe.
int64_t HandlerMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void OnInterrupt(int signalNumber) {
  const int savedErrno = errno;
  const int64_t now = HandlerMilliseconds();
  uint64_t state = requestState.load(std::memory_order_acquire);
  for (;;) {
    const int requests = static_cast<int>(state & kRequestCountMask);
    const int64_t since = now - static_cast<int64_t>(state >> kRequestCountBits);
    const InterruptMeaning meaning = MeaningOfInterrupt(signalNumber, requests, since);
    if (meaning == kEndAtOnce) {
      RestoreOnSignal(signalNumber);
      return;
    }
    if (meaning == kRepeatedRequest) break;
    const uint64_t next = static_cast<uint64_t>(now) << kRequestCountBits | static_cast<uint64_t>(requests + 1);
    if (requestState.compare_exchange_weak(state, next, std::memory_order_acq_rel, std::memory_order_acquire)) {
      requestSignal[requests + 1].store(signalNumber, std::memory_order_release);
      break;
    }
  }
  errno = savedErrno;
}

// The signals that end a run as Esc and Q do: Ctrl-C, a kill or a batch
// system's time limit, and the loss of the terminal (a closed ssh session);
// SIGXCPU, a CPU-time limit, is caught beside them.
constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

// SIGHUP ignored when the program started (nohup): it stays ignored.
bool hangupIgnored = false;
// SIGXCPU is caught from the start of the run to the end of the program.
bool xcpuCaught = false;

bool Ignored(int signalNumber) {
  struct sigaction current {};
  return sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// The handling of the interrupt signals outside the run: the terminal
// restored in key mode, else the default.
void SetOutsideRunHandling() {
  for (int signalNumber : kInterruptSignals) {
    if (signalNumber == SIGHUP && hangupIgnored) continue;
    std::signal(signalNumber, keyModeActive.load() ? RestoreOnSignal : SIG_DFL);
  }
}

bool TerminalKeyWaiting() {
  if (!keyModeActive.load() || keyModeSuspended.load()) return false;
  pollfd input{STDIN_FILENO, POLLIN, 0};
  return poll(&input, 1, 0) > 0 && (input.revents & POLLIN) != 0;
}

}  // namespace

void BeginKeyMode() {
  if (keyModeActive.load() || !isatty(STDIN_FILENO)) return;
  if (tcgetattr(STDIN_FILENO, &savedTerminal) != 0) return;
  termios raw = savedTerminal;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return;
  keyTerminal = raw;
  keyModeActive.store(true);
  std::atexit(RestoreTerminal);
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXCPU}) {
    if (signalNumber == SIGHUP && (hangupIgnored || Ignored(SIGHUP))) continue;
    // SIGXCPU once the run has begun stays with the run's handling.
    if (signalNumber == SIGXCPU && xcpuCaught) continue;
    std::signal(signalNumber, RestoreOnSignal);
  }
}

void EndKeyMode() { RestoreTerminal(); }

void SuspendKeyMode() {
  if (!keyModeActive.load() || keyModeSuspended.exchange(true)) return;
  tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
}

void ResumeKeyMode() {
  if (!keyModeSuspended.exchange(false) || !keyModeActive.load()) return;
  tcsetattr(STDIN_FILENO, TCSANOW, &keyTerminal);
}

bool KeyPressed() {
  {
    std::lock_guard<std::mutex> lock(injectedMutex);
    if (!injectedKeys.empty()) return true;
  }
  return TerminalKeyWaiting();
}

int ReadKey() {
  {
    std::lock_guard<std::mutex> lock(injectedMutex);
    if (!injectedKeys.empty()) {
      int key = static_cast<unsigned char>(injectedKeys[0]);
      injectedKeys.erase(0, 1);
      return key;
    }
  }
  if (!TerminalKeyWaiting()) return -1;
  unsigned char key = 0;
  return read(STDIN_FILENO, &key, 1) == 1 ? key : -1;
}

void InjectKeys(const char* keys) {
  std::lock_guard<std::mutex> lock(injectedMutex);
  injectedKeys += keys;
}

void BeginInterruptCatching() {
  requestState.store(0, std::memory_order_release);
  for (std::atomic<int>& signalNumber : requestSignal) signalNumber.store(0, std::memory_order_release);
  hangupIgnored = hangupIgnored || Ignored(SIGHUP);
  for (int signalNumber : kInterruptSignals) {
    if (signalNumber == SIGHUP && hangupIgnored) continue;
    std::signal(signalNumber, OnInterrupt);
  }
  xcpuCaught = true;
  std::signal(SIGXCPU, OnInterrupt);
}

void EndInterruptCatching() { SetOutsideRunHandling(); }

void IgnoreInterruptsUntilExit() {
  for (int signalNumber : kInterruptSignals) std::signal(signalNumber, SIG_IGN);
  std::signal(SIGXCPU, SIG_IGN);
}

InterruptMeaning MeaningOfInterrupt(int signalNumber, int requests, int64_t sinceLastMilliseconds) {
  if (requests == 0) return kNextRequest;
  if (sinceLastMilliseconds < kInterruptRepeatMilliseconds) return kRepeatedRequest;
  if (requests == 1) return kNextRequest;
  // The kernel sends SIGXCPU every CPU second past the soft limit: its
  // repeats never end the program without its results.
  return signalNumber == SIGXCPU ? kRepeatedRequest : kEndAtOnce;
}

int CaughtInterrupt() { return requestSignal[1].load(std::memory_order_acquire); }

int InterruptRequests() {
  if (requestSignal[2].load(std::memory_order_acquire) != 0) return 2;
  return CaughtInterrupt() != 0 ? 1 : 0;
}

int InterruptOfRequest(int i) { return i == 1 || i == 2 ? requestSignal[i].load(std::memory_order_acquire) : 0; }

int64_t MillisecondsSinceLastRequest() {
  const uint64_t state = requestState.load(std::memory_order_acquire);
  if ((state & kRequestCountMask) == 0) return -1;
  return HandlerMilliseconds() - static_cast<int64_t>(state >> kRequestCountBits);
}

const char* InterruptName(int signalNumber) {
  if (signalNumber == SIGINT) return "SIGINT";
  if (signalNumber == SIGTERM) return "SIGTERM";
  if (signalNumber == SIGHUP) return "SIGHUP";
  if (signalNumber == SIGXCPU) return "SIGXCPU";
  return "a signal";
}
