#include "platform/keys.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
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

// Written by the handler, read by the monitor and the workers: a lock-free
// atomic is safe in a handler and between threads.
std::atomic<int> caughtInterrupt{0};
static_assert(std::atomic<int>::is_always_lock_free);

void OnInterrupt(int signalNumber) {
  if (caughtInterrupt.load(std::memory_order_relaxed) != 0) {
    RestoreOnSignal(signalNumber);
    return;
  }
  caughtInterrupt.store(signalNumber, std::memory_order_relaxed);
}

// The signals that end a run as Esc and Q do: Ctrl-C, a kill or a batch
// system's time limit, and the loss of the terminal (a closed ssh session).
constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

// SIGHUP ignored when the program started (nohup): it stays ignored.
bool hangupIgnored = false;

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
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    if (signalNumber == SIGHUP && (hangupIgnored || Ignored(SIGHUP))) continue;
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
  caughtInterrupt.store(0, std::memory_order_relaxed);
  hangupIgnored = hangupIgnored || Ignored(SIGHUP);
  for (int signalNumber : kInterruptSignals) {
    if (signalNumber == SIGHUP && hangupIgnored) continue;
    std::signal(signalNumber, OnInterrupt);
  }
}

void EndInterruptCatching() { SetOutsideRunHandling(); }

int CaughtInterrupt() { return caughtInterrupt.load(std::memory_order_relaxed); }

const char* InterruptName(int signalNumber) {
  if (signalNumber == SIGINT) return "SIGINT";
  if (signalNumber == SIGTERM) return "SIGTERM";
  if (signalNumber == SIGHUP) return "SIGHUP";
  return "a signal";
}
