// Console keys. When standard input is a terminal, key mode switches it to
// non-canonical, no-echo input so that single key presses can be tested
// without blocking; the terminal is restored at exit and on signals. When
// standard input is not a terminal no key is ever pressed. Tests inject keys.
#pragma once

#include <cstdint>

constexpr int kEscapeKey = 27;

// Enters key mode (once; later calls do nothing).
void BeginKeyMode();
// Restores the terminal.
void EndKeyMode();
// Gives the terminal back as it was before key mode while another program
// (a command of the user program) uses it, and takes key mode up again
// afterwards. Nothing happens when key mode is not active.
void SuspendKeyMode();
void ResumeKeyMode();
// True when a key is waiting.
bool KeyPressed();
// Takes the next waiting key; -1 when none.
int ReadKey();
// Queues keys for KeyPressed/ReadKey, as if typed (tests).
void InjectKeys(const char* keys);

// Requests to end a run: SIGINT (Ctrl-C), SIGTERM (a kill, a batch system's
// time limit), SIGHUP (the loss of the terminal) and SIGXCPU (a CPU-time
// limit). A signal that comes within kInterruptRepeatMilliseconds of the
// request it follows is the same request (coreutils timeout signals the
// program and then its process group). The first request is recorded (the
// run monitor ends the run: no new history, the results of the histories
// finished written); a second one, later, is recorded too (the results are
// written at once, without the histories in flight); a third restores the
// terminal and ends the program at once, by its signal. SIGXCPU, which the
// kernel repeats every CPU second up to the hard limit, is never a third
// request. A SIGHUP that was ignored when the program started (nohup) stays
// ignored. EndInterruptCatching gives the signals back to the key mode's
// handling (or the default); SIGXCPU stays caught to the end of the program,
// which then writes its results or has written them.
void BeginInterruptCatching();
void EndInterruptCatching();
// Once the run's results are written: SIGINT, SIGTERM, SIGHUP and SIGXCPU are
// ignored up to the exit, so that a signal in its last milliseconds cannot
// end a run whose files are all written with the signal's status.
void IgnoreInterruptsUntilExit();

// Signals of one request: closer to the last request than this, ms.
constexpr int64_t kInterruptRepeatMilliseconds = 1000;

// What a signal is, given the requests taken so far and the milliseconds
// since the last of them.
enum InterruptMeaning : int {
  kRepeatedRequest = 0,  // the same request again, or a SIGXCPU repeat: nothing more
  kNextRequest = 1,      // the first or the second request
  kEndAtOnce = 2,        // the third: the program ends by the signal
};
InterruptMeaning MeaningOfInterrupt(int signalNumber, int requests, int64_t sinceLastMilliseconds);

// The signal of the first request since BeginInterruptCatching, 0 when none.
int CaughtInterrupt();
// Requests taken since BeginInterruptCatching: 0, 1 or 2.
int InterruptRequests();
// The signal of request i (1 or 2), 0 when it has not come.
int InterruptOfRequest(int i);
// Milliseconds since the signal of the last request came, -1 when none came.
int64_t MillisecondsSinceLastRequest();
// "SIGINT", "SIGTERM", "SIGHUP", "SIGXCPU", or "a signal".
const char* InterruptName(int signalNumber);
