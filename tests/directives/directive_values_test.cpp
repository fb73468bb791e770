// The value forms of the directives: whole integer, whole number, lenient
// number (trailing text ignored), switches and keyword numbers.
#include <gtest/gtest.h>

#include "driver/directives/source_directives.h"
#include "driver/directives/tally_directives.h"
#include "driver/directives/transport_directives.h"
#include "driver/input/value_forms.h"
#include "tests/directives/directive_test_support.h"

TEST(KeywordNumber, ReadsPositiveIntegersOnly) {
  struct CASE {
    const char* text;
    bool ok;
    int32_t number;
  };
  const CASE cases[] = {
      {"1", true, 1},
      {"007", true, 7},
      {"1.6", false, 0},
      {"2.5", false, 0},
      {"0.6", false, 0},
      {"0.5", false, 0},
      {"0.4", false, 0},
      {"-3", false, 0},
      {"3x", false, 0},
      {"3 ", false, 0},
      {"", false, 0},
      {"0", false, 0},
      {"2147483647", true, 2147483647},
      {"2147483648", false, 0},
      {"2147483647.5", false, 0},
      {"nan", false, 0},
      {"1e3", false, 0},
      {"3.0", false, 0},
  };
  for (const CASE& c : cases) {
    int32_t n = 0;
    EXPECT_EQ(ReadKeywordNumber(c.text, &n), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(n, c.number) << c.text;
    }
  }
}

TEST(Switch, ReadsAWholeIntegerOfThirtyTwoBits) {
  struct CASE {
    const char* text;
    bool ok;
    int32_t value;
  };
  const CASE cases[] = {
      {"1", true, 1},
      {"0", true, 0},
      {"-2", true, -2},
      {"7 \t", true, 7},
      {"on", false, 0},
      {"yes", false, 0},
      {"true", false, 0},
      {"0.5", false, 0},
      {"1.0", false, 0},
      {"1x", false, 0},
      {"1e0", false, 0},
      {"", false, 0},
      {"0x1", false, 0},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
  };
  for (const CASE& c : cases) {
    int32_t v = 0;
    EXPECT_EQ(ReadSwitch(c.text, &v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST(LenientNumber, IgnoresTrailingTextAndGivesZeroForNoNumber) {
  EXPECT_DOUBLE_EQ(LenientNumber("10x"), 10.0);
  EXPECT_DOUBLE_EQ(LenientNumber("1e-9abc"), 1e-9);
  EXPECT_DOUBLE_EQ(LenientNumber("abc"), 0.0);
  EXPECT_DOUBLE_EQ(LenientNumber("-2.5"), -2.5);
  // Input numbers are decimal: a hexadecimal form is its leading zero.
  EXPECT_DOUBLE_EQ(LenientNumber("0x10"), 0.0);
  EXPECT_DOUBLE_EQ(LenientNumber(" -0X1p3"), 0.0);
}

TEST(RoundCount, AddsOneHalfAndTruncates) {
  EXPECT_EQ(RoundCount(97.5), 98);
  EXPECT_EQ(RoundCount(97.49), 97);
  EXPECT_EQ(RoundCount(0.0), 0);
}

// A word or a fraction given to a switch once switched the option off (read
// as 0); every switch, whichever module reads it, now names the value.
TEST(SwitchDirectives, RefuseAValueThatIsNotAnInteger) {
  struct CASE {
    const char* line;
    const char* value;
    const char* keyword;
  };
  const CASE cases[] = {
      {"ELASTIC on", "on", "ELASTIC"},
      {"TRACK_E yes", "yes", "TRACK_E"},
      {"TRACKPOS on", "on", "TRACKPOS"},
      {"COH 0.5", "0.5", "COH"},
      {"COH true", "true", "COH"},
      {"FORCE_MATERIALS 4294967296", "4294967296", "FORCE_MATERIALS"},
      {"ELASTIC_CDF_EXCLUDEFIRST 1x", "1x", "ELASTIC_CDF_EXCLUDEFIRST"},
      {"ELASTIC_DPW off", "off", "ELASTIC_DPW"},
      {"FORCE_BREMS on", "on", "FORCE_BREMS"},
      {"force_brems82 1.0", "1.0", "force_brems82"},
      {"TALLIES_PER_SOURCE yes", "yes", "TALLIES_PER_SOURCE"},
      {"COMPLEX_GEOMETRY on", "on", "COMPLEX_GEOMETRY"},
  };
  for (const CASE& c : cases) {
    INPUTRUN run = RunLines({c.line});
    const std::string message = std::string("Error: Illegal value \"") + c.value + "\" of the switch \"" + c.keyword +
                                "\" (it must be an integer: 0 off, any other value on).\n";
    EXPECT_TRUE(FailsWith(run, message)) << c.line << "\n" << run.console;
  }
}

TEST(SwitchDirectives, AnyIntegerIsAccepted) {
  INPUTRUN run =
      RunLines({"ELASTIC 2", "COH 0", "TRACK_E -1", "FORCE_BREMS 3", "TALLIES_PER_SOURCE 1", "INCOH_DOPPLER 0"});
  ASSERT_EQ(run.code, 0) << run.console;
  EXPECT_EQ(directives::transportOptions.elastic, 2);
  EXPECT_EQ(directives::transportOptions.coh, 0);
  EXPECT_EQ(directives::transportOptions.trackSecondaryElectrons, -1);
  EXPECT_EQ(ForcingSwitch(kForceBrems, 82), 3);
  EXPECT_EQ(directives::tallyOptions.perSource, 1);
  EXPECT_EQ(directives::physicsModels.dopplerBroadening, 0);
}

// Values the manual gives as numbers are whole numbers; only those it calls
// lenient (CUT_P, THICK, FORCE_WT, ...) ignore trailing text.
TEST(NumberDirectives, RefuseTrailingTextUnlessLenient) {
  struct CASE {
    const char* line;
    const char* message;
  };
  const CASE cases[] = {
      {"SIGMA_ERR 0.01x",
       "Error: Illegal value \"0.01x\" of the maximum acceptable relative error of the electron cross sections (it "
       "must be from 0 to 0.1).\n"},
      {"ELASTIC_CDF_STEP 0.5%",
       "Error: Illegal value \"0.5%\" of the electron elastic scattering angular CDF step size (it must be positive "
       "and less than 1).\n"},
      {"SIGMA_E_INDEXTYPE 1x",
       "Error: Illegal value \"1x\" of the electron cross section energy index array type (it must be less than 3 "
       "and greater than -3).\n"},
      {"PE_ANGULAR_DISTR_N 21.5",
       "Error: Illegal value \"21.5\" of PE_ANGULAR_DISTR_N, the number of points in photoelectron angular "
       "distribution tables (it must be from 3 to 1001).\n"},
  };
  for (const CASE& c : cases) {
    INPUTRUN run = RunLines({c.line});
    EXPECT_TRUE(FailsWith(run, c.message)) << c.line << "\n" << run.console;
  }
  EXPECT_EQ(RunLines({"CUT_P 10x", "FORCE_WT 0.01x", "THICK 0.2cm"}).code, 0);
}
