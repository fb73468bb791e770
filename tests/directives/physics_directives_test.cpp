// Physics-model directives: the switches and thresholds, the small-angle
// elastic method, the data folders and the energy unit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/directives/physics_directives.h"
#include "driver/input/options.h"
#include "tests/directives/directive_test_support.h"

// "kev" is matched without regard to case, and keV sets energyFactor to 0.001. "5x" is still read
// as 5 for the low-energy bremsstrahlung threshold. Only that threshold is marked as given, so the
// high-energy flag stays false.
TEST(PhysicsDirectives, EnergyUnitAndSwitches) {
  ASSERT_EQ(RunLines({"E_UNIT kev", "PE_ANGULAR_DISTR_N 3", "BREMS_ANGULAR_DISTR_LOW_EN 5x", "ION_DWBA 0",
                      "ELASTIC_SMALL_ANGLE 3"})
                .code,
            0);
  EXPECT_EQ(directives::physicsModels.energyUnit, kUnitKeV);
  EXPECT_EQ(directives::physicsModels.energyFactor, 0.001);
  EXPECT_EQ(directives::physicsModels.pe_angularDistr_nPoints, 3);
  EXPECT_EQ(directives::physicsModels.brems_lowEnThr, 5.0);
  EXPECT_TRUE(directives::physicsModels.brems_lowEnThrGiven);
  EXPECT_FALSE(directives::physicsModels.brems_highEnThrGiven);
  EXPECT_EQ(directives::physicsModels.ionDWBA, 0);
  EXPECT_EQ(directives::physicsModels.elasticSmallAngle, 3);
  // The finest table accepted.
  ASSERT_EQ(RunLines({"PE_ANGULAR_DISTR_N 1001"}).code, 0);
  EXPECT_EQ(directives::physicsModels.pe_angularDistr_nPoints, kMaxPeAngularPoints);
}

TEST(PhysicsDirectives, BremsTableFolderRelativeToTheProgram) {
  // The spaces around the name are trimmed. A relative name is placed under the program's folder,
  // and a trailing slash is added.
  ASSERT_EQ(RunLines({"BREMS_ANGULAR_DISTR_DIR  tables  "}).code, 0);
  EXPECT_EQ(input::bremsTableFolder, input::exeFolder + "tables/");
  // A path that starts at the root is kept as written.
  ASSERT_EQ(RunLines({"BREMS_ANGULAR_DISTR_DIR /data/brems/"}).code, 0);
  EXPECT_EQ(input::bremsTableFolder, "/data/brems/");
}

// Each row is a fresh run with its own lines and the exact error text expected. Values out of
// range are echoed in the message, including 100000000.
TEST(PhysicsDirectives, RefusalsAndMissingValues) {
  struct CASE {
    std::vector<std::string> lines;
    const char* message;
  };
  const CASE cases[] = {
      {{"E_UNIT"}, "Error: Specification of the unit of energy is missing.\n"},
      {{"E_UNIT GeV"},
       "Error: Incorrect specification of the unit of energy (should be \"MeV\", \"keV\" or \"eV\").\n"},
      {{"ION_DWBA"},
       "Error: Distorted-wave Born approximation (DWBA) electron-impact ionization cross sections option value is "
       "missing.\n"},
      {{"ELASTIC_DPW"}, "Error: Dirac partial-wave (DPW) elastic scattering cross sections option value is missing.\n"},
      {{"PE_ANGULAR_DISTR_N"},
       "Error: The number of points in photoelectron angular distribution tables is missing.\n"},
      {{"PE_ANGULAR_DISTR_N 2"},
       "Error: Illegal value \"2\" of PE_ANGULAR_DISTR_N, the number of points in photoelectron angular distribution "
       "tables (it must be from 3 to 1001).\n"},
      {{"PE_ANGULAR_DISTR_N 1002"},
       "Error: Illegal value \"1002\" of PE_ANGULAR_DISTR_N, the number of points in photoelectron angular "
       "distribution tables (it must be from 3 to 1001).\n"},
      {{"PE_ANGULAR_DISTR_N 100000000"},
       "Error: Illegal value \"100000000\" of PE_ANGULAR_DISTR_N, the number of points in photoelectron angular "
       "distribution tables (it must be from 3 to 1001).\n"},
      {{"PE_ANGULAR_DISTR_THR -1"},
       "Error: Illegal threshold energy value of the photoelectron angular distribution (should be non-negative).\n"},
      {{"BREMS_ANGULAR_DISTR_DIR"},
       "Error: The name of the folder with bremsstrahlung angular distribution data is missing.\n"},
      {{"E_CONTIGUOUS"}, "Error: Contiguous energy values option is missing.\n"},
  };
  // On failure, the last input line and the full console output are shown.
  for (const CASE& c : cases) {
    INPUTRUN run = RunLines(c.lines);
    EXPECT_TRUE(FailsWith(run, c.message)) << c.lines.back() << "\n" << run.console;
  }
}

TEST(PhysicsDirectives, SmallAngleMethodMessageListsTheFourMethods) {
  // 4 is just past the 0 to 3 range. The expected text stops partway into the list of methods, and
  // the entry for method 3 is checked separately on the console.
  INPUTRUN run = RunLines({"ELASTIC_SMALL_ANGLE 4"});
  EXPECT_TRUE(FailsWith(run,
                        "Error: Invalid specification \"4\" of the method of calculating the small-angle elastic "
                        "scattering cross sections (corresponding to the scattering cosine from 0.999999 to 1). It "
                        "must be 0, 1, 2 or 3:\n\n     0 - the ENDF/B"));
  EXPECT_NE(run.console.find("     3 - the large-angle cross sections"), std::string::npos);
}

TEST(PhysicsDirectives, DirGivenOnTheCommandLineWins) {
  // The second argument supplies command-line arguments. Their dir setting takes the place of the
  // file's DIR, so the nonexistent folder in the file causes no failure, and a note is printed
  // instead.
  INPUTRUN run = RunLines({"DIR /nowhere/at/all"}, {"dir", "$DIR"});
  EXPECT_EQ(run.code, 0) << run.console;
  EXPECT_NE(
      run.console.find("Keyword \"DIR\" in the input file overridden by the corresponding command-line argument.\n"),
      std::string::npos);
}
