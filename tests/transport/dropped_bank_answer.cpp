// A source that drops the bank's answer, compiled (never linked or run) by the
// DroppedBankAnswer cases of tests/transport/CMakeLists.txt: with
// -DDROPPED_CALL=<call> the answer of that call is dropped, which must fail
// under -Werror, or a full bank would lose its particle without the
// fatal-error flag; without it the source must compile.
#include "core/task.h"
#include "transport/bank.h"
#include "transport/cutoffs.h"
#include "transport/electron_step.h"

int main() {
  [[maybe_unused]] CTask task;
  [[maybe_unused]] TASKSTATE& t = task;
#ifdef DROPPED_CALL
  DROPPED_CALL;
#endif
  return 0;
}
