// The value forms of the directives: whole integer, whole number, lenient
// number (trailing text ignored), switches and keyword numbers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/directives/geometry_records.h"
#include "driver/directives/material_directives.h"
#include "driver/directives/physics_directives.h"
#include "driver/directives/source_directives.h"
#include "driver/directives/tally_directives.h"
#include "driver/directives/transport_directives.h"
#include "driver/input/options.h"
#include "driver/input/value_forms.h"
#include "tests/directives/directive_test_support.h"

// ReadKeywordNumber takes only plain digits that form a positive 32-bit integer. Leading zeros are
// fine ("007" gives 7), but zero, a sign, a point (even "3.0"), an exponent, trailing text or a
// trailing space, and 2147483648 are all refused.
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
  // n is compared only on success, so its value after a refusal is not part of what is tested.
  for (const CASE& c : cases) {
    int32_t n = 0;
    EXPECT_EQ(ReadKeywordNumber(c.text, &n), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(n, c.number) << c.text;
    }
  }
}

// ReadSwitch takes any signed 32-bit integer from INT32_MIN to INT32_MAX. Unlike keyword numbers,
// it allows trailing blanks ("7 \t" gives 7), but it refuses words, fractions, hex forms and
// exponents.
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

// LenientNumber reads the longest leading decimal number and gives 0 when there is none. "1e-9abc"
// gives 1e-9.
TEST(LenientNumber, IgnoresTrailingTextAndGivesZeroForNoNumber) {
  EXPECT_DOUBLE_EQ(LenientNumber("10x"), 10.0);
  EXPECT_DOUBLE_EQ(LenientNumber("1e-9abc"), 1e-9);
  EXPECT_DOUBLE_EQ(LenientNumber("abc"), 0.0);
  EXPECT_DOUBLE_EQ(LenientNumber("-2.5"), -2.5);
  // Input numbers are decimal: a hexadecimal form is its leading zero.
  EXPECT_DOUBLE_EQ(LenientNumber("0x10"), 0.0);
  // Past the leading space and sign, only "-0" is read before the X stops it, and -0.0 compares
  // equal to 0.0.
  EXPECT_DOUBLE_EQ(LenientNumber(" -0X1p3"), 0.0);
}

// 97.5 + 0.5 = 98.0 truncates to 98, while 97.49 + 0.5 = 97.99 truncates to 97.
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
  // Every switch, across modules, must refuse the same way. The value 4294967296 is 2^32, an
  // integer that overflows 32 bits.
  const CASE cases[] = {
      {"ELASTIC on", "on", "ELASTIC"},
      {"TRACK_E yes", "yes", "TRACK_E"},
      {"TRACKPOS on", "on", "TRACKPOS"},
      {"COH 0.5", "0.5", "COH"},
      {"COH true", "true", "COH"},
      {"FORCE_MATERIALS 4294967296", "4294967296", "FORCE_MATERIALS"},
      {"OUTPUT_INDEX_ARRAY_INFO 0x1", "0x1", "OUTPUT_INDEX_ARRAY_INFO"},
      {"ELASTIC_DPW off", "off", "ELASTIC_DPW"},
      {"FORCE_BREMS on", "on", "FORCE_BREMS"},
      {"force_brems82 1.0", "1.0", "force_brems82"},
      {"TALLIES_PER_SOURCE yes", "yes", "TALLIES_PER_SOURCE"},
      {"COMPLEX_GEOMETRY on", "on", "COMPLEX_GEOMETRY"},
  };
  for (const CASE& c : cases) {
    INPUTRUN run = RunLines({c.line});
    // The expected message is assembled from the case's own value and keyword, so the keyword is
    // echoed exactly as written, including the lowercase force_brems82.
    const std::string message = std::string("Error: Illegal value \"") + c.value + "\" of the switch \"" + c.keyword +
                                "\" (it must be an integer: 0 off, any other value on).\n";
    EXPECT_TRUE(FailsWith(run, message)) << c.line << "\n" << run.console;
  }
}

// Nonzero switch values are stored as given: ELASTIC 2 stays 2 and TRACK_E -1 stays -1.
TEST(SwitchDirectives, AnyIntegerIsAccepted) {
  INPUTRUN run =
      RunLines({"ELASTIC 2", "COH 0", "TRACK_E -1", "FORCE_BREMS 3", "TALLIES_PER_SOURCE 1", "INCOH_DOPPLER 0"});
  ASSERT_EQ(run.code, 0) << run.console;
  EXPECT_EQ(directives::transportOptions.elastic, 2);
  EXPECT_EQ(directives::transportOptions.coh, 0);
  EXPECT_EQ(directives::transportOptions.trackSecondaryElectrons, -1);
  // A plain FORCE_BREMS value is read back through the switch for element 82.
  EXPECT_EQ(ForcingSwitch(kForceBrems, 82), 3);
  EXPECT_EQ(directives::tallyOptions.perSource, 1);
  EXPECT_EQ(directives::physicsModels.dopplerBroadening, 0);
}

// Values the manual gives as numbers are whole numbers; those it calls
// lenient (CUT_P, THICK, SIGMA_ERR, ...) ignore trailing text with a warning,
// but a fraction is not read as the integer before its point.
TEST(NumberDirectives, RefuseTrailingTextUnlessLenient) {
  struct CASE {
    const char* line;
    const char* message;
  };
  // CUT_E and PE_ANGULAR_DISTR_N are whole-number readings. Trailing text or a fraction fails the
  // run with a message that states the allowed form or range.
  const CASE cases[] = {
      {"CUT_E 10x", "Error: Illegal value \"10x\" of the electron low-energy cutoff (it must be a positive number).\n"},
      {"PE_ANGULAR_DISTR_N 21.5",
       "Error: Illegal value \"21.5\" of PE_ANGULAR_DISTR_N, the number of points in photoelectron angular "
       "distribution tables (it must be from 3 to 1001).\n"},
  };
  for (const CASE& c : cases) {
    INPUTRUN run = RunLines({c.line});
    EXPECT_TRUE(FailsWith(run, c.message)) << c.line << "\n" << run.console;
  }
  // The lenient directives accept the same kind of trailing text and still finish with code 0.
  EXPECT_EQ(RunLines({"CUT_P 10x", "FORCE_WT 0.01x", "THICK 0.2cm"}).code, 0);
}

// A lenient reading is kept, but never silent: the warning names the line and
// what was ignored (for a unit name, the unit the directive takes) or how a
// numbered keyword was read.
TEST(LenientReadings, AreKeptWithAWarningThatNamesTheLine) {
  // stored reads back the value a case should have set. Captureless lambdas convert to this plain
  // function pointer, and a null warning means none is expected.
  struct CASE {
    std::vector<std::string> lines;
    const char* warning;
    double (*stored)();
    double expected;
  };
  using directives::transportOptions;
  const CASE cases[] = {
      {{"SIGMA_ERR 0.01x"},
       "Warning: line 1: the text \"x\" after 0.01 is ignored.\n",
       [] { return transportOptions.sigmaErr; },
       0.01},
      {{"ELASTIC_CDF_STEP 0.5%"},
       "Warning: line 1: the text \"%\" after 0.5 is ignored.\n",
       [] { return transportOptions.elasticCDFStep; },
       0.5},
      {{"SIGMA_E_INDEXTYPE 1x"},
       "Warning: line 1: the text \"x\" after 1 is ignored.\n",
       [] { return static_cast<double>(transportOptions.sigmaE.type); },
       1},
      {{"ELASTIC_CDF_EXCLUDEFIRST 1x"},
       "Warning: line 1: the text \"x\" after 1 is ignored.\n",
       [] { return static_cast<double>(transportOptions.elasticCDFExcludeFirst); },
       1},
      {{"FORCE_WT 0.01", "CUT_P 10x"},
       "Warning: line 2: the text \"x\" after 10 is ignored.\n",
       [] { return transportOptions.cutP; },
       10},
      {{"DISTANCE_PRECISION 1e-9abc"},
       "Warning: line 1: the text \"abc\" after 1e-9 is ignored.\n",
       [] { return directives::geometryPrecision.distancePrecision; },
       1e-9},
      // Any integer but 0 is on, as for every switch: an ordinary value, no warning.
      {{"TALLIES_E_FLUX 2"}, nullptr, [] { return static_cast<double>(directives::tallyOptions.eFlux); }, 1},
      {{"TALLIES_E_DEPOSITION 2"},
       nullptr,
       [] { return static_cast<double>(directives::tallyOptions.eDeposition); },
       1},
      {{"TALLIES_E_FLUX 0 1"},
       "Warning: line 1: the text \"1\" after the values of TALLIES_E_FLUX is ignored.\n",
       [] { return static_cast<double>(directives::tallyOptions.eFlux); },
       0},
      {{"M1.6 13 1"},
       "Warning: line 1: M1.6 is read as material 2.\n",
       [] { return static_cast<double>(directives::materials[0].number); },
       2},
      {{"M1e1 13 1"},
       "Warning: line 1: M1e1 is read as material 10.\n",
       [] { return static_cast<double>(directives::materials[0].number); },
       10},
      {{"E 0 1 10", "PTALLY1.5 0 0 0 0 0 1 E"},
       "Warning: line 2: PTALLY1.5 is read as PTALLY2.\n",
       [] { return static_cast<double>(directives::tallyData[kPhotonTallies][0].number); },
       2},
      {{"E 0 1 10", "ETALLY3.7 0 0 0 0 0 1 E"},
       "Warning: line 2: ETALLY3.7 is read as ETALLY4.\n",
       [] { return static_cast<double>(directives::tallyData[kElectronTallies][0].number); },
       4},
      {{"TR1 0 0 1", "S1 P 0 0 1 0", "S2 1.4 0.6"},
       "Warning: line 3: 0.6 is read as surface 1.\n",
       [] { return static_cast<double>(directives::geometry.nSurfaces); },
       2},
      // A unit name after a value: the unit the directive takes.
      {{"THICK 2 mm"},
       "Warning: line 1: THICK is in cm (a negative value: g/cm^2); \"mm\" is ignored.\n",
       [] { return directives::layer.w; },
       2},
      {{"THICK 2mm"},
       "Warning: line 1: THICK is in cm (a negative value: g/cm^2); \"mm\" is ignored.\n",
       [] { return directives::layer.w; },
       2},
      {{"E_UNIT keV", "CUT_E 1 MeV"},
       "Warning: line 2: CUT_E is in the unit of E_UNIT (MeV unless E_UNIT says keV or eV); \"MeV\" is ignored.\n",
       [] { return transportOptions.cutE; },
       1},
      // Words after the values.
      {{"N 20000 histories"},
       "Warning: line 1: the text \"histories\" after the values of N is ignored.\n",
       [] { return double(input::runOptions.nParticles); },
       20000},
      {{"BEAM 0 0 -1 0 0 1 7"},
       "Warning: line 1: the text \"7\" after the values of BEAM is ignored.\n",
       [] { return directives::source.beam_C; },
       1},
      {{"SEED 17 &", "  18 19"},
       "Warning: line 2: the text \"18 19\" after the values of SEED is ignored.\n",
       [] { return static_cast<double>(input::runOptions.seed); },
       17},
  };
  // Each case must run cleanly, print its warning if it has one, and store the expected value.
  for (const CASE& c : cases) {
    INPUTRUN run = RunLines(c.lines);
    ASSERT_EQ(run.code, 0) << c.lines.back() << "\n" << run.console;
    if (c.warning != nullptr) {
      EXPECT_NE(run.console.find(c.warning), std::string::npos) << c.lines.back() << "\n" << run.console;
    }
    // This both way check makes a case without a warning fail if any warning at all is printed.
    EXPECT_EQ(run.console.find("Warning:") == std::string::npos, c.warning == nullptr) << run.console;
    EXPECT_DOUBLE_EQ(c.stored(), c.expected) << c.lines.back();
  }
  // The silent first pass warns of nothing: each warning is printed once.
  INPUTRUN run = RunLines({"DISTANCE_PRECISION 1e-9abc"});
  // If the first and last "Warning:" sit at the same position, the warning was printed exactly
  // once.
  EXPECT_EQ(run.console.find("Warning:"), run.console.rfind("Warning:")) << run.console;
}
