// Runs that always end, each a run of the built Trenqual: tally files so
// large that writing them takes longer than their interval do not starve the
// workers; a program that prints without end is stopped at its bound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/support/test_paths.h"

namespace {

// Runs Trenqual on an input given as text (file name `name`) with one worker.
PROGRAMRUN RunText(const std::string& name, const std::string& text, const std::vector<std::string>& extra = {}) {
  const std::string program = InstallProgramWithAuxData(MakeScratchFolder("e2e-run-end"));
  if (program.empty()) return PROGRAMRUN{-1, kAuxDataMissing, ""};
  const std::string input = MakeScratchFolder("e2e-run-end-input") + name;
  WriteTextFile(input, text);
  std::vector<std::string> args = {"in", name, "dir", EndfFolder(), "tasks", "1", "seed", "5"};
  args.insert(args.end(), extra.begin(), extra.end());
  return RunProgramOn(program, input, name, args);
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

}  // namespace

// 662 keV photons on 1 cm of lead with a tally of 2000 x 1000 bins (a 50 MB
// file that takes about a second to write) written every second: the worker
// runs on while the monitor writes, so the run ends on its own after a few
// seconds of histories. A monitor that wrote from inside the only worker's
// history, at every tick again, would leave it a few hundred interactions
// between two writings.
TEST(RunEnd, TallyFilesSlowerToWriteThanTheirIntervalDoNotStarveTheWorker) {
  const PROGRAMRUN run = RunText("slow_tally.txt",
                                 "MAT \"lead\" 82 1\nCONC -11.35\nTHICK 1\nSurface 0 0 0 0 0 1\nBEAM 0 0 -1 0 0 1\n"
                                 "PART P\nN 5e6\nE_UNIT keV\nCUT_E 1000\nCUT_P 10\nE 0 700 2000\nX -1 1 1000\n"
                                 "PTALLY1 0 0 1 0 0 1 (E X)\nTALLIES_OUTPUT_INTERVAL 1\n662\n");
  if (run.exitCode == -1) GTEST_SKIP() << kAuxDataMissing;
  ASSERT_EQ(run.exitCode, 0) << WithoutProgressLines(run.console);
  EXPECT_NE(run.console.find("number of source particles = 5000000"), std::string::npos)
      << WithoutProgressLines(run.console);
  const std::string output = ReadText(run.folder + "slow_tally_out.txt");
  EXPECT_GE(Count(output, "Tally files written during the run at "), 1u) << output;
  // Said at most once, however many writings outlast the interval.
  EXPECT_LE(Count(run.console, "Warning: writing the tally files during the run took "), 1u);
}

// A program that prints for ever is stopped after a million lines, the bound
// of a run's console output, and the run ends with the message.
TEST(RunEnd, AProgramPrintingWithoutEndStopsAtItsBound) {
  const PROGRAMRUN run =
      RunText("talk.txt", "MAT 13 1\nPROGRAM talk\n  while (1) Print(\"x\")\nEND PROGRAM\n", {"check", "0"});
  if (run.exitCode == -1) GTEST_SKIP() << kAuxDataMissing;
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(Count(run.console, "x\n"), 1000000u);
  const std::string message =
      "\nError: The PROGRAM block \"talk\" printed more than 1000000 lines, the limit of a program's console "
      "output.\n";
  ASSERT_GE(run.console.size(), message.size());
  EXPECT_EQ(run.console.substr(run.console.size() - message.size()), message);
}
