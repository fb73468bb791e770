// Transport, table-index, forcing and track directives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/directives/transport_directives.h"
#include "tests/directives/directive_test_support.h"

TEST(TransportDirectives, AcceptedValuesAtTheLimits) {
  // Each value lies at the edge of its accepted interval, and the refusal cases below take the
  // value just past it: FORCE_WT 0, type -5, exponent 21, ratio 10.5, -0.6 collisions and
  // generation -2.
  INPUTRUN run = RunLines({"FORCE_WT 0.1", "SIGMA_ERR 0", "ELASTIC_CDF_CUTOFF 1", "ELASTIC_CDF_STEP 0.5",
                           "ION_SEC_E_CDF_INDEXTYPE -4", "SIGMA_E_INDEXEXPONENT 20", "SMOOTH_CDF -1",
                           "DIFFUSION_DIST_TO_RMSPATH_RATIO_THR 10", "NCOLLISIONS_TRACK -0.5", "MAXGEN_TRACKS -1",
                           "CUT_P 10x", "CUT_E 50", "FORCE_MATERIALS 7", "TRACK_K 0"});
  ASSERT_EQ(run.code, 0) << run.console;
  const TRANSPORTOPTIONS& t = directives::transportOptions;
  EXPECT_EQ(t.force_wt, 0.1);
  EXPECT_EQ(t.sigmaErr, 0.0);
  EXPECT_EQ(t.elasticCDFCutoff, 1.0);
  EXPECT_EQ(t.ionSecECDF.type, -4);
  EXPECT_EQ(t.sigmaE.exponent, 20);
  // SMOOTH_CDF -1 is expected to change only the elastic setting. The inelastic one keeps 1.
  EXPECT_EQ(t.smoothCDF_elastic, -1);
  EXPECT_EQ(t.smoothCDF_inelastic, 1);
  EXPECT_EQ(t.diffusion_distToRMSpathRatio_thr, 10.0);
  // The value -0.5 is expected to be stored as 2 rather than as the number given.
  EXPECT_EQ(t.nCollisionsTrack, 2);
  EXPECT_EQ(t.maxGenTracks, -1);
  // The trailing "x" is expected not to stop "10x" from being read as 10 for CUT_P, and the cutoff
  // is marked as given.
  EXPECT_EQ(t.cutP, 10.0);
  EXPECT_TRUE(t.cutPGiven);
  EXPECT_EQ(t.cutE, 50.0);
  // FORCE_MATERIALS 7 is expected to be stored as 1.
  EXPECT_EQ(t.forceMaterials, 1);
  EXPECT_EQ(t.trackKnockOnElectrons, 0);
  // A second run checks that 98 collisions is expected to be stored as 100.
  EXPECT_EQ(RunLines({"NCOLLISIONS_TRACK 98"}).code, 0);
  EXPECT_EQ(directives::transportOptions.nCollisionsTrack, 100);
}

TEST(TransportDirectives, ForcingByProcessAndElement) {
  // One per-element switch (Z = 29) is set next to a process-wide FORCE_EXC 0. The keywords are
  // also accepted in lower case, and FORCE_ION_K has no element number.
  INPUTRUN run = RunLines({"FORCE_EXC29 1", "FORCE_EXC 0", "force_ion_l26 1", "FORCE_ION_K 1"});
  ASSERT_EQ(run.code, 0) << run.console;
  EXPECT_EQ(ForcingSwitch(kForceExc, 29), 1);
  // Element 30 has no switch of its own, so it reports the process-wide 0, while element 29 keeps
  // its own 1.
  EXPECT_EQ(ForcingSwitch(kForceExc, 30), 0);
  EXPECT_EQ(ForcingSwitch(kForceIonL, 26), 1);
  EXPECT_EQ(ForcingSwitch(kForceIonK, 1), 1);
  // In forceByZ, element 25 reads -1 because it got no switch of its own. Element 26, set above,
  // reports 1 through ForcingSwitch.
  EXPECT_EQ(directives::transportOptions.forceByZ[kForceIonL][25], -1);
}

TEST(TransportDirectives, RefusalsAndMissingValues) {
  struct CASE {
    std::vector<std::string> lines;
    const char* message;
  };
  // Among other things, the cases check that a keyword used twice is refused, also when only its
  // case differs (CUT_E and cut_e). A per-element keyword and its process-wide form are each
  // counted on their own.
  const CASE cases[] = {
      {{"FORCE_WT 0"}, "Error: Illegal value \"0\" of the forcing weight (it must be between 0 and 0.1).\n"},
      {{"FORCE_WT"}, "Error: Forcing weight value is missing.\n"},
      {{"CUT_E 10x"},
       "Error: Illegal value \"10x\" of the electron low-energy cutoff (it must be a positive number).\n"},
      {{"CUT_P 0"}, "Error: Illegal value \"0\" of the photon low-energy cutoff (it must be a positive number).\n"},
      {{"ELASTIC_CDF_STEP 1"},
       "Error: Illegal value \"1\" of the electron elastic scattering angular CDF step size (it must be positive and "
       "less than 1).\n"},
      {{"ION_SEC_E_CDF_INDEXTYPE -5"},
       "Error: Illegal value \"-5\" of the knock-on electron energy CDF index array type (it must be less than 3 and "
       "greater than -5).\n"},
      {{"SIGMA_E_INDEXTYPE -3"},
       "Error: Illegal value \"-3\" of the electron cross section energy index array type (it must be less than 3 and "
       "greater than -3).\n"},
      {{"ION_E_INDEXEXPONENT 21"},
       "Error: Illegal value \"21\" of the impact ionization primary energy index array size exponent (it must be less "
       "than 21 and greater than -1).\n"},
      {{"DIFFUSION_DIST_TO_RMSPATH_RATIO_THR 10.5"},
       "Error: Illegal value 10.5 of the distance-to-r.m.s.displacement ratio threshold (should be between 2 and "
       "10).\n"},
      {{"COH_THR 0.002"},
       "Error: Illegal coherent scattering angular sampling threshold value 0.002 (should be between 0 and 0.001).\n"},
      {{"NCOLLISIONS_TRACK -0.6"},
       "Error: Illegal value \"-0.6\" of the maximum number of collisions in a stored particle track.\n"},
      {{"MAXGEN_TRACKS -2"}, "Error: Illegal value \"-2\" of the maximum secondary particle generation number.\n"},
      {{"CHUNKSIZE_TRACKS 9"},
       "Error: Illegal value \"9\" of the number of vertices in a track dataset increment (\"chunk\"). It must be from "
       "10 to 1000000.\n"},
      {{"SMOOTH_CDF 2"},
       "Error: Illegal value \"2\" of the switch specifying whether the cumulative distribution functions should have "
       "the continuous first derivative.\n"},
      {{"TRACKPOS"}, "Error: Particle position tracking option is missing.\n"},
      {{"COH"}, "Error: Coherent scattering simulation switch value is missing.\n"},
      {{"FORCE_EXC101 1"}, "Error in the element number in \"FORCE_EXC101\".\n"},
      {{"FORCE_EXC29"}, "Error: Excitation forcing switch value is missing after \"FORCE_EXC29\".\n"},
      {{"force_ion_m"}, "Error: M shell electroionization switch value is missing after \"force_ion_m\".\n"},
      {{"FORCE_EXC0 1"}, "Error: Invalid number or input directive \"FORCE_EXC0\".\n"},
      {{"FORCE_EXC29 1", "FORCE_EXC29 0"},
       "Error: Keyword \"FORCE_EXC29\" is used more than once in the input file.\n"},
      {{"FORCE_EXC 1", "FORCE_EXC 0"}, "Error: Keyword \"FORCE_EXC\" is used more than once in the input file.\n"},
      {{"CUT_E 100", "cut_e 200"}, "Error: Keyword \"CUT_E\" is used more than once in the input file.\n"},
  };
  for (const CASE& c : cases) {
    INPUTRUN run = RunLines(c.lines);
    // The last input line is printed so that a failing case can be found among the others.
    EXPECT_TRUE(FailsWith(run, c.message)) << c.lines.back() << "\n" << run.console;
  }
}

// The electron tables begin at 10 eV: a lower CUT_E, global or of a cell or a
// union, in whatever unit and wherever E_UNIT stands, is refused at its line
// (the input ends there, so that its place is named); 10 eV itself is
// accepted, and the positrons share the cutoff.
TEST(TransportDirectives, ElectronCutoffsBelowTheElectronTablesAreRefusedAtTheirLine) {
  // Three spheres C1, C2, C4 (the given one) in a fourth, C3, then the lines
  // after it and the source.
  const auto withCells = [](const std::string& c4, const std::vector<std::string>& after = {}) {
    // C1 is filled with material 1 at density 2.7. C2 is void, and C3 fills the sphere S3 around
    // the other three.
    std::vector<std::string> lines = {"M1 13 1",         "S1 S 0 0 0 1", "S2 S 3 0 0 1", "S3 S 0 0 0 10",
                                      "S4 S -3 0 0 1",   "C1 1 -2.7 -1", "C2 0 -2",      c4,
                                      "C3 0 -3 #1 #2 #4"};
    lines.insert(lines.end(), after.begin(), after.end());
    // The history count and the source energy close every input, after any lines passed in.
    lines.insert(lines.end(), {"N 10", "1"});
    return lines;
  };
  struct CASE {
    std::vector<std::string> lines;
    const char* message;  // nullptr: accepted
  };
  // Every expected message stops before this common ending, and the two are joined before the
  // check. So 1e-05 MeV, 0.01 keV and 10 eV all end the same way.
  const std::string tail = ", the lowest energy of the electron cross-section tables).\n";
  // The refused and accepted values sit on both sides of the same energy in three units. The
  // message is expected to quote the value and the limit in the unit in force, even when E_UNIT
  // comes after CUT_E.
  const CASE cases[] = {
      {Layer({"CUT_E 1e-6"}),
       "Error: Illegal value 1e-06 MeV of the electron low-energy cutoff CUT_E (it must be at "
       "least 1e-05 MeV"},
      {Layer({"PART E+", "CUT_E 9.9e-6"}, "0.1"),
       "Error: Illegal value 9.9e-06 MeV of the electron low-energy cutoff CUT_E (it must be at least 1e-05 MeV"},
      {Layer({"CUT_E 5", "E_UNIT eV"}, "1e6"),
       "Error: Illegal value 5 eV of the electron low-energy cutoff CUT_E (it must be at least 10 eV"},
      {Layer({"E_UNIT keV", "CUT_E 0.0099"}, "1000"),
       "Error: Illegal value 0.0099 keV of the electron low-energy cutoff CUT_E (it must be at least 0.01 keV"},
      {withCells("C4 1 -2.7 -4 CUT_E 2e-6"),
       "Error: Illegal value 2e-06 MeV of the cutoff energy CUT_E in the definition of cell \"C4\" (it must be at "
       "least 1e-05 MeV"},
      {withCells("C4 0 -4", {"UNION7 1 -2.7 2 4 CUT_E 1e-6"}),
       "Error: Illegal value 1e-06 MeV of the cutoff energy CUT_E in the definition of union \"UNION7\" (it must be "
       "at least 1e-05 MeV"},
      {Layer({"CUT_E 1e-5"}), nullptr},
      {Layer({"E_UNIT keV", "CUT_E 0.01"}, "1000"), nullptr},
      {Layer({"E_UNIT eV", "CUT_E 10"}, "1e6"), nullptr},
      {withCells("C4 1 -2.7 -4 CUT_E 1e-5"), nullptr},
  };
  for (const CASE& c : cases) {
    // Each case is labelled by the line before the last two.
    SCOPED_TRACE(c.lines[c.lines.size() - 3]);
    const INPUTRUN run = RunLines(c.lines);
    // Cases without a message must finish with code 0.
    if (c.message == nullptr) {
      EXPECT_EQ(run.code, 0) << run.console;
      continue;
    }
    // Adding the std::string tail to the const char* message builds the full expected text.
    EXPECT_TRUE(FailsWith(run, c.message + tail)) << run.console;
  }
}
