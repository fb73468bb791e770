// Sarvetto: converts the binary bremsstrahlung angular-distribution file into
// one text table per element. "-h" or "--help" alone prints the usage; any
// other command-line arguments are ignored.
#include <cstdio>
#include <cstring>

#include "tools/splitter/table_splitter.h"

namespace {

bool AsksForUsage(int argc, char** argv) {
  return argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0);
}

void PrintUsage() {
  std::printf(
      "Usage: Sarvetto\n\n"
      "Reads Brems_angular_prob_dens.dat (the binary bremsstrahlung angular distributions) from the current\n"
      "folder and writes one text table per element into Brems_angular_prob_dens/ there, for the directive\n"
      "BREMS_ANGULAR_DISTR_DIR. Takes no arguments; prints nothing when it succeeds.\n\n"
      "Example:\n  cd build/bin/Data && Sarvetto\n\n"
      "The manual: docs/manual.md (section 2.4: the auxiliary data).\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (AsksForUsage(argc, argv)) {
    PrintUsage();
    return 0;
  }
  SPLITRESULT result = SplitBremsAngularFile();
  PrintSplitMessage(result);
  return SplitExitCode(result.status);
}
