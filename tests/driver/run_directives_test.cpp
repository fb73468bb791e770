/*
 * Tests how the source energy spectrum is read and checked. Each test feeds input text to
 * RunInput, then calls FinishSpectrum with an E_CONTIGUOUS mode (1: all energies, then as many
 * weights; 0: energy and weight pairs). It then inspects the global directives::sourceSpectrum and
 * the console text. Every Finish call overwrites that global, so each assertion reads it straight
 * after the call it checks. A refused spectrum gives code 1 and exactly one message line.
 */
#include "driver/directives/run_directives.h"

#include <gtest/gtest.h>

#include <string>

#include "driver/input/options.h"
#include "tests/driver/input_test_support.h"

namespace {

// Joins the console of the reading and of FinishSpectrum into one string, so a test can compare
// everything printed with a single expected message.
struct FINISHED {
  int code;
  std::string console;
};

// Reads the input, then finishes its spectrum.
FINISHED Finish(const std::string& input, int eContiguous = 1, const std::vector<std::string>& args = {}) {
  INPUTRUN run = RunInput(input, args);
  // EXPECT, not ASSERT, lets FinishSpectrum still run after a failed read, so its own message
  // still shows up.
  EXPECT_EQ(run.code, 0) << run.console;
  // Only FinishSpectrum's output is captured here; what the reading printed is already in
  // run.console and is put in front of it.
  testing::internal::CaptureStdout();
  int code = FinishSpectrum(eContiguous);
  return {code, run.console + testing::internal::GetCapturedStdout()};
}

}  // namespace

TEST(Spectrum, TwoEnergiesOverTwoLines) {
  // In contiguous mode two energies are followed by two weights, and the first weight must be 0,
  // so the whole weight lies in the bin from 1e5 to 2e5.
  FINISHED done = Finish("1e5 2e5\n0 1\n");
  ASSERT_EQ(done.code, 0) << done.console;
  const SPECTRUM& s = directives::sourceSpectrum;
  ASSERT_EQ(s.nEnerg, 2);
  EXPECT_EQ(s.energy[0], 1e5);
  EXPECT_EQ(s.energy[1], 2e5);
  EXPECT_EQ(s.weight[0], 0.0);
  EXPECT_EQ(s.weight[1], 1.0);
  EXPECT_EQ(s.cumulativeWeight[0], 0.0);
  EXPECT_EQ(s.cumulativeWeight[1], 1.0);
  EXPECT_EQ(s.lowestSourceEnergy, 1e5);
  EXPECT_EQ(s.highestSourceEnergy, 2e5);
}

TEST(Spectrum, NormalisedCumulativeWeights) {
  // Weights 0,0,1,3,0 sum to 4, giving cumulative 0, 0, 1/4, 4/4, 4/4.
  FINISHED done = Finish("0 1 2 3 4\n0 0 1 3 0\n");
  ASSERT_EQ(done.code, 0) << done.console;
  const SPECTRUM& s = directives::sourceSpectrum;
  const double cumulative[] = {0, 0, 0.25, 1, 1};
  for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(s.cumulativeWeight[i], cumulative[i]) << i;
  // Checked with exact equality, beyond the tolerance of EXPECT_DOUBLE_EQ above: the last
  // cumulative weight must be exactly 1.
  EXPECT_EQ(s.cumulativeWeight[4], 1.0);
  EXPECT_EQ(s.lowestSourceEnergy, 1.0);   // lower edge of the first bin with weight
  EXPECT_EQ(s.highestSourceEnergy, 3.0);  // upper edge of the last bin with weight
}

TEST(Spectrum, HugeAndTinyWeightsWithinTheRangeOfNumbersNormalise) {
  // The sum 1.5e308 stays below the largest double, 1.79769e308, and 1e-308 is not below the
  // 1e-308 limit named in Errors. Both inputs therefore normalise to 2/3 and 1.
  for (const char* input : {"0 1 2\n0 1e308 0.5e308\n", "0 1 2\n0 2e-308 1e-308\n"}) {
    FINISHED done = Finish(input);
    ASSERT_EQ(done.code, 0) << done.console;
    EXPECT_NEAR(directives::sourceSpectrum.cumulativeWeight[1], 2.0 / 3.0, 1e-15) << input;
    EXPECT_EQ(directives::sourceSpectrum.cumulativeWeight[2], 1.0) << input;
  }
}

TEST(Spectrum, MonoenergeticAndPairs) {
  // A single energy with no weights makes a one-line spectrum whose cumulative weight is 1.
  FINISHED mono = Finish("1e6\n");
  ASSERT_EQ(mono.code, 0);
  EXPECT_EQ(directives::sourceSpectrum.nEnerg, 1);
  EXPECT_EQ(directives::sourceSpectrum.cumulativeWeight[0], 1.0);
  EXPECT_EQ(directives::sourceSpectrum.highestSourceEnergy, 1e6);

  // The three pairs run across two lines. Weights 0, 1 and 3 sum to 4, so the stored weight of the
  // last bin is the normalised 3/4.
  FINISHED pairs = Finish("1e5 0 2e5 1\n3e5 3\n", 0);
  ASSERT_EQ(pairs.code, 0) << pairs.console;
  EXPECT_EQ(directives::sourceSpectrum.nEnerg, 3);
  EXPECT_EQ(directives::sourceSpectrum.energy[2], 3e5);
  EXPECT_DOUBLE_EQ(directives::sourceSpectrum.weight[2], 0.75);
}

TEST(Spectrum, Errors) {
  struct Case {
    std::string input;
    int eContiguous;
    std::string message;
  } cases[] = {
      {"N 1\n", 1, "Error: The source energy spectrum is not defined.\n"},
      {"1e5 2e5 0\n", 1, "Error: Energy spectrum weight value corresponding to the last energy bin is missing.\n"},
      {"1e5 2e5 1.5e5 0 1 1\n", 1, "Error: Energy values are not strictly increasing (150000 <= 200000).\n"},
      {"1e5 0 2e5 1 1.5e5 1\n", 0, "Error: Energy values are not strictly increasing (150000 <= 200000).\n"},
      {"1e5 2e5 0 0\n", 1, "Error: Energy spectrum is zero.\n"},
      {"1e5 2e5 3e5 0 1e308 1.5e308\n", 1,
       "Error: The weights of the energy spectrum add up to more than 1.79769e+308, the largest number held (the bin "
       "ending at 300000 has 1.5e+308): write them on a smaller scale.\n"},
      {"1e5 0 2e5 1.5e308 3e5 1e308\n", 0,
       "Error: The weights of the energy spectrum add up to more than 1.79769e+308, the largest number held (the bin "
       "ending at 200000 has 1.5e+308): write them on a smaller scale.\n"},
      {"1e5 2e5 3e5 0 1e-320 1\n", 1,
       "Error: The weight 9.99989e-321 of the energy spectrum's bin ending at 200000 is below 1e-308, where numbers "
       "lose digits: write the weights on a larger scale.\n"},
  };
  // The console must equal the message alone, so in these cases reading prints nothing and the
  // refusal comes from FinishSpectrum. In the overflow cases, for example, the running sum 1e308 +
  // 1.5e308 exceeds the largest double at the named bin.
  for (const Case& c : cases) {
    FINISHED done = Finish(c.input, c.eContiguous);
    EXPECT_EQ(done.code, 1) << c.input;
    EXPECT_EQ(done.console, c.message) << c.input;
  }
}

// A first weight that is not 0 names the line read as weights. Two lines
// meant as one energy each (cobalt-60's 1173 and 1332 keV) are the likely
// slip: the second line is then the weight of the first energy.
TEST(Spectrum, FirstWeightNamesItsLine) {
  const std::string head = "Error: The weight value corresponding to the first energy value is non-zero: ";
  const std::string contiguous =
      ", which must be 0 (E_CONTIGUOUS 1: the spectrum is its energies, then as many weights).";
  const std::string pairs =
      ", which must be 0 (E_CONTIGUOUS 0: the spectrum is pairs of an energy and the weight of the bin ending there).";
  const std::string hint = " Lines meant as one energy each?";
  struct Case {
    std::string input;
    int eContiguous;
    std::string reading;  // what the message says is read as the first weight
    bool hinted;          // the weight begins its line: lines meant as one energy each?
  } cases[] = {
      {"N 1\n1173\n1332\n", 1,
       "line 3 (\"1332\") is read as the weights of the energies before it, 1332 as the weight of the first energy, "
       "1173",
       true},
      {"// cobalt-60\n1173\n1332   // keV\n", 0,
       "number 1 of line 3 (\"1332   // keV\"), 1332, is read as the weight of the first energy, 1173", true},
      {"1e5 2e5 &\n  1 1\n", 1,
       "line 2 (\"  1 1\") is read as the weights of the energies before it, 1 as the weight of the first energy, "
       "100000",
       true},
      {"1e5 2e5 1 1\n", 1,
       "line 1 (\"1e5 2e5 1 1\") is read from its number 3 on as the weights of the energies before them, 1 as the "
       "weight of the first energy, 100000",
       false},
      {"1e5 0.5 2e5 1\n", 0,
       "number 2 of line 1 (\"1e5 0.5 2e5 1\"), 0.5, is read as the weight of the first energy, 100000", false},
  };
  for (const Case& c : cases) {
    FINISHED done = Finish(c.input, c.eContiguous);
    EXPECT_EQ(done.code, 1) << c.input;
    // The expected text is built from the common head, the case's reading, the tail for its mode
    // and the hint when the weight begins its line.
    const std::string message =
        head + c.reading + (c.eContiguous != 0 ? contiguous : pairs) + (c.hinted ? hint : "") + "\n";
    EXPECT_EQ(done.console, message) << c.input;
  }
}

TEST(Spectrum, BadNumbersAndCapacity) {
  // A negative number is named as one, whether meant as an energy or a weight.
  struct Negative {
    const char* input;
    const char* number;
  } negatives[] = {{"1e5 -2\n", "-2"}, {"1e5 2e5\n0 -0.5&\n", "-0.5"}};
  for (const Negative& c : negatives) {
    // RunInput is called directly because negative numbers are refused while reading, before any
    // finishing.
    INPUTRUN run = RunInput(c.input);
    EXPECT_EQ(run.code, 1) << c.input;
    EXPECT_EQ(run.console, std::string("Error: Negative number ") + c.number +
                               " in the source energy spectrum: energies and weights must not be negative.\n")
        << c.input;
  }
  INPUTRUN continued = RunInput("1e5 2x&\n");
  EXPECT_EQ(continued.console, "Error: Invalid number or input directive \"2x\".\n");
  INPUTRUN hexadecimal = RunInput("1e5 0x1p17\n");
  EXPECT_EQ(hexadecimal.console, "Error: Invalid number or input directive \"0x1p17\".\n");

  std::string full;
  // Ten numbers per line, with every tenth number ending its line. 20000 numbers are accepted, and
  // one more makes the reader report more than 10000 energy values.
  for (int i = 0; i < 20000; ++i) full += (i % 10 == 9) ? "1\n" : "1 ";
  EXPECT_EQ(RunInput(full).code, 0);
  INPUTRUN over = RunInput(full + "1\n");
  EXPECT_EQ(over.code, 1);
  EXPECT_EQ(over.console, "Error: Number of energy values exceeds 10000.\n");
}

TEST(Spectrum, CommandLineEnergyOverridesTheInput) {
  // The command-line keyword E replaces the two-bin spectrum from the input with the single energy
  // 662000 and prints a notice of the override.
  FINISHED done = Finish("1e5 2e5\n0 1\n", 1, {"E", "662000"});
  ASSERT_EQ(done.code, 0);
  EXPECT_EQ(done.console,
            "Definition of the source energy spectrum in the input file overridden by the corresponding command-line argument.\n");
  EXPECT_EQ(directives::sourceSpectrum.nEnerg, 1);
  EXPECT_EQ(directives::sourceSpectrum.energy[0], 662000.0);
}
