// Entry of Trenqual and Trenqual_CUDA: the whole run lives in RunMain, which
// returns through one exit with the failing step's code. A heap exhausted
// inside a standard container ends the run with the program's message, as
// every other allocation does, not with an exception.
#include <new>

#include "core/allocation.h"
#include "driver/run_main.h"

int main(int argc, char** argv) {
  try {
    return RunMain(argc, argv);
  } catch (const std::bad_alloc&) {
    AllocationFailed("a table of the set-up or the run", 0);
  }
}
