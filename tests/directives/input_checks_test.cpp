// The checks after the input: the first block, the unit conversion and the
// second block, with the device enumeration of Trenqual_CUDA on a machine
// without devices.
#include <gtest/gtest.h>

#include "driver/directives/physics_directives.h"
#include "driver/directives/run_directives.h"
#include "driver/directives/tally_directives.h"
#include "driver/directives/transport_directives.h"
#include "driver/setup/input_checks.h"
#include "driver/setup/material_table_builder.h"
#include "tests/directives/directive_test_support.h"

namespace {

struct CHECKRUN {
  int code;
  std::string console;
};

// The passes, then the first block and (when it passes) the second.
CHECKRUN RunChecks(const std::vector<std::string>& lines, const std::vector<std::string>& args = {}) {
  // RunLines parses the input first, and a parse failure is only recorded with EXPECT_EQ, so the
  // checks still run and the test can show the cause.
  INPUTRUN run = RunLines(lines, args);
  EXPECT_EQ(run.code, 0) << run.console;
  // Capture starts after parsing, so the returned console holds only what the two check blocks
  // print, not the parser's messages.
  testing::internal::CaptureStdout();
  int code = CheckInputConsistency();
  // The second block runs only when the first returned 0, so the code returned is that of the
  // first block that failed, or 0 when both passed.
  if (code == 0) code = CheckAfterGeometrySetup();
  // C stdio output is flushed here so that it reaches the capture before it is read back.
  fflush(stdout);
  return CHECKRUN{code, testing::internal::GetCapturedStdout()};
}

// Returns true only when the checks exit with exactly 1 and the message appears anywhere in their
// output. Otherwise it adds a non-fatal failure that prints the whole output, so the test goes on
// to its next case.
bool ChecksFailWith(const std::vector<std::string>& lines, const std::string& message,
                    const std::vector<std::string>& args = {}) {
  CHECKRUN run = RunChecks(lines, args);
  // A substring match lets one expected message pass even when other messages are printed around
  // it.
  const bool ok = run.code == 1 && run.console.find(message) != std::string::npos;
  if (!ok) ADD_FAILURE() << message << " not in:\n" << run.console;
  return ok;
}

}  // namespace

// Layer({}) passes both blocks. The expectations show values that the checks derive rather than
// values read from the input.
TEST(InputChecks, ValidLayerProblemPasses) {
  CHECKRUN run = RunChecks(Layer({}));
  EXPECT_EQ(run.code, 0) << run.console;
  // The spectrum line "1" gives a single energy of 1 MeV, which is stored as 1e6 eV.
  EXPECT_EQ(directives::sourceSpectrum.nEnerg, 1);
  EXPECT_DOUBLE_EQ(directives::sourceSpectrum.energy[0], 1e6);  // MeV to eV
  // No NSTREAMS is given, so 64 is the stream count left after the checks.
  EXPECT_EQ(input::runOptions.nStreams, 64);
  EXPECT_EQ(directives::transportOptions.elastic, 1);  // follows TRACKPOS
  EXPECT_EQ(directives::transportOptions.coh, 1);      // electrons with photon tracking
  EXPECT_EQ(directives::transportOptions.trackKnockOnElectrons, 1);
  EXPECT_EQ(directives::transportOptions.smoothCDF_elastic, 1);  // DPW elastic cross sections on
  EXPECT_EQ(directives::physicsModels.nonIsotropicBrems, 1);
  EXPECT_EQ(directives::physicsModels.usePPangularDistr, 0);  // 1 MeV is below the pair threshold
}

TEST(InputChecks, FirstBlockMessages) {
  // Each case leaves one required item out of an otherwise complete single-layer input; the last
  // line of each input is the spectrum.
  ChecksFailWith({"CONC 1", "N 10", "1"}, "Error: Specification of the material is missing.\n");
  ChecksFailWith({"MAT 13 1", "CONC 1", "THICK 1", "1"},
                 "Error: The number of histories is missing: give it with the directive N or "
                 "the command-line keyword N.\n");
  ChecksFailWith({"MAT 13 1", "THICK 1", "N 10", "1"}, "Error: Concentration value is zero.\n");
  ChecksFailWith({"MAT 13 1", "CONC 1", "N 10", "1"}, "Error: Thickness value is zero.\n");
  // A photon source with TRACKPOS 0 still needs a thickness; compare the electron case in the next
  // test, where zero is accepted.
  ChecksFailWith({"MAT 13 1", "CONC 1", "N 10", "PART P", "TRACKPOS 0", "1"}, "Error: Thickness value is zero.\n");
  // M1 puts the input into complex geometry mode, as the message shows, and TRACKPOS 0 is refused
  // there.
  ChecksFailWith({"M1 13 1", "N 10", "TRACKPOS 0", "1"},
                 "Error: Option \"TRACKPOS 0\" is not allowed in complex geometry mode.\n");
  ChecksFailWith({"MAT 13 1", "CONC 1", "THICK 1", "N 10"}, "Error: The source energy spectrum is not defined.\n");
  ChecksFailWith({"MAT 13 1", "CONC 1", "THICK 1", "N 10", "1 2 0"},
                 "Error: Energy spectrum weight value corresponding to the last energy bin is missing.\n");
}

TEST(InputChecks, ZeroThicknessIsAcceptedForElectronsWithoutCoordinateTracking) {
  // There is no PART line and no THICK line: with TRACKPOS 0 a zero thickness passes, and elastic
  // and coherent scattering go off, the reverse of the defaults checked in the previous test.
  CHECKRUN run = RunChecks({"MAT 13 1", "CONC 1", "N 10", "TRACKPOS 0", "1"});
  EXPECT_EQ(run.code, 0) << run.console;
  EXPECT_EQ(directives::transportOptions.elastic, 0);
  EXPECT_EQ(directives::transportOptions.coh, 0);
}

TEST(InputChecks, ElasticPdfErrorFollowsTheDpwSwitch) {
  // A negative error is stored by its magnitude, so -0.05 becomes 0.05 while DPW elastic cross
  // sections are on.
  ASSERT_EQ(RunChecks(Layer({"ELASTIC_PDF_ERROR -0.05"})).code, 0);
  EXPECT_DOUBLE_EQ(directives::transportOptions.elasticPDFError, 0.05);
  // With ELASTIC_DPW 0 the given error is dropped to 0 and CDF smoothing is off.
  ASSERT_EQ(RunChecks(Layer({"ELASTIC_PDF_ERROR -0.05", "ELASTIC_DPW 0"})).code, 0);
  EXPECT_EQ(directives::transportOptions.elasticPDFError, 0.0);
  EXPECT_EQ(directives::transportOptions.smoothCDF_elastic, 0);
}

TEST(InputChecks, EnergyRules) {
  // The tables of a positron source reach the energy of its annihilation
  // photons; its own energy stays the source's.
  ASSERT_EQ(RunChecks(Layer({"PART E+"}, "0.1")).code, 0);
  // A 0.1 MeV positron source keeps 1e5 eV as its own highest energy, while HighestTableEnergy
  // rises to the rest energy.
  EXPECT_DOUBLE_EQ(directives::sourceSpectrum.highestSourceEnergy, 1e5);
  EXPECT_DOUBLE_EQ(HighestTableEnergy(), input::physicalConstants.restEn);
  // 2000 MeV is 2 GeV, above the 1 GeV limit that holds while DPW elastic cross sections are in
  // use.
  ChecksFailWith(Layer({}, "2000"),
                 "Error: When Dirac partial-wave elastic scattering cross sections are used, the maximum particle "
                 "energy cannot exceed 1 GeV.\n");
  // With elastic scattering off, the same 2000 MeV passes, so the 1 GeV limit belongs to DPW
  // elastic scattering only.
  EXPECT_EQ(RunChecks(Layer({"ELASTIC 0"}, "2000")).code, 0);
  // 1e5 MeV is exactly 100 GeV, and it is refused because the limit is strict.
  ChecksFailWith(Layer({"ELASTIC_DPW 0"}, "1e5"), "Error: The maximum particle energy must be less than 100 GeV.\n");
  ChecksFailWith(Layer({"ELASTIC 1", "TRACKPOS 0"}),
                 "When particle coordinate tracking is off, elastic scattering of electrons must also be off.\n");
  // ELASTIC 0 is needed so that the coherent-scattering rule, and not the elastic one, is the rule
  // that fails.
  ChecksFailWith(Layer({"COH 1", "TRACKPOS 0", "ELASTIC 0"}),
                 "When particle coordinate tracking is off and source particles are not photons, coherent scattering "
                 "of photons must also be off.\n");
}

TEST(InputChecks, TrackingSwitches) {
  // TRACK_E 0 alone also switches knock-on tracking off; only an explicit TRACK_K 1 conflicts with
  // it.
  EXPECT_EQ(RunChecks(Layer({"TRACK_E 0"})).code, 0);
  EXPECT_EQ(directives::transportOptions.trackKnockOnElectrons, 0);
  ChecksFailWith(Layer({"TRACK_E 0", "TRACK_K 1"}),
                 "When secondary electron tracking is off, knock-on electron tracking must also be off.\n");
  ChecksFailWith(Layer({"TRACK_E 0", "TRACK_P_E 1"}),
                 "When secondary electron tracking is off, photon-produced electron tracking must also be off.\n");
  ChecksFailWith(Layer({"TRACK_P 0", "TRACK_X 1"}),
                 "When secondary photon tracking is off, X-ray photon tracking must also be off.\n");
  ChecksFailWith(Layer({"FORCE_EXC13 1", "TRACK_E 0"}),
                 "When interaction forcing is on, secondary electron tracking must also be on.\n");
  // NTRACKS together with interaction forcing is a warning, not an error: the run passes, and
  // nTracks is reset to 0.
  CHECKRUN run = RunChecks(Layer({"NTRACKS 5", "FORCE_BREMS 1"}));
  EXPECT_EQ(run.code, 0);
  EXPECT_NE(run.console.find("Warning: Particle tracks cannot be calculated when interaction forcing is used.\n"),
            std::string::npos);
  EXPECT_EQ(directives::transportOptions.nTracks, 0);
}

TEST(InputChecks, UnitConversionOfTalliesAndCutoffs) {
  // With E_UNIT keV, every energy in the input is read in keV. Angles are read in degrees and end
  // up in radians.
  CHECKRUN run = RunChecks(Layer({"E_UNIT keV", "CUT_E 1", "E 0 1000 10", "THETA 0 90 9",
                                  "TALLY 0 0 0 0 0 1 E LIM THETA 0 45", "PULSE_HEIGHT 0 500 10"}));
  ASSERT_EQ(run.code, 0) << run.console;
  // CUT_E 1 keV becomes 1000 eV.
  EXPECT_DOUBLE_EQ(directives::transportOptions.cutE, 1000.0);
  EXPECT_EQ(directives::transportOptions.cutP, 10.0);  // default, already in eV
  // The E range 0 to 1000 keV ends at 1e6 eV. Its 10 bins are 1e5 eV wide, so invWidth is 1e-5.
  EXPECT_DOUBLE_EQ(directives::rangeData[kQuantityE][0].upper, 1e6);
  EXPECT_DOUBLE_EQ(directives::rangeData[kQuantityE][0].invWidth, 1e-5);
  // THETA 0 to 90 degrees ends at pi/2, and the tally's LIM THETA upper bound of 45 degrees
  // becomes pi/4.
  EXPECT_DOUBLE_EQ(directives::rangeData[kQuantityTheta][0].upper, 3.141592653589793 / 2);
  EXPECT_DOUBLE_EQ(directives::tallyData[kAllParticleTallies][0].limHigh[kQuantityTheta], 3.141592653589793 / 4);
  EXPECT_DOUBLE_EQ(directives::sourceSpectrum.energy[0], 1000.0);  // "1" keV
}

#if !TQ_GPU_BUILD
TEST(InputChecks, StreamRulesOfTheCpuBuild) {
  // Four threads need four streams, so NSTREAMS 2 is refused, and the message names both the
  // directive and the command-line keyword.
  ChecksFailWith(Layer({"TASKS 4", "NSTREAMS 2"}),
                 "Error: Number of threads exceeds the number of streams of random numbers (4 > 2).\nEach worker needs "
                 "a stream of its own: raise "
                 "NSTREAMS (command line: nStreams) or lower TASKS (tasks).\n");
  // N is set to 100000 so that the history count does not lower the 70000 streams before the limit
  // of 65536 is checked.
  ChecksFailWith({"MAT 13 1", "CONC 1", "THICK 1", "N 100000", "NSTREAMS 70000", "1"},
                 "Error: The number of streams of random numbers cannot be greater than 65536.\n");
  // With only 3 histories, TASKS 8 is lowered to 3 threads and the stream count to 3, not to the
  // default of 64.
  CHECKRUN run = RunChecks({"MAT 13 1", "CONC 1", "THICK 1", "N 3", "TASKS 8", "1"});
  EXPECT_EQ(run.code, 0) << run.console;
  EXPECT_EQ(input::runOptions.nThreads, 3);
  EXPECT_EQ(input::runOptions.nStreams, 3);
}
#else
TEST(InputChecks, NoDeviceIsReportedCleanly) {
  // Device 1 is asked for on a machine with no devices and without emulation, so the checks fail
  // and print both messages.
  CHECKRUN run = RunChecks(Layer({}), {"tasks_CUDA", "1", "first_CUDA", "1", "last_CUDA", "1"});
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.console.find("No CUDA devices found.\n"), std::string::npos) << run.console;
  EXPECT_NE(run.console.find("Since no CUDA devices were found, the range of emulated CUDA devices must coincide with "
                             "the range of all used CUDA devices.\n"),
            std::string::npos);
  // No generator type was asked for: the run is not warned about type 2.
  EXPECT_EQ(run.console.find("random number generator type 2"), std::string::npos) << run.console;
}

// Generator type 2 is replaced by 1 with one warning where it is asked for,
// on the command line or in the input, and with none otherwise.
TEST(InputChecks, GeneratorTypeTwoIsWarnedOnlyWhenAskedFor) {
  // The warning the checks print when type 2 is requested; each case below counts how many times
  // it appears.
  const std::string warning =
      "Warning: CUDA random number generator type 2 cannot be used with the 32-bit version of Trenqual_CUDA. CUDA "
      "random number generator type set to 1.\n";
  struct GENERATORCASE {
    std::vector<std::string> lines;
    std::vector<std::string> args;
    size_t warnings;
  };
  // Each case gives the number of warnings expected: none unless type 2 is asked for, either on
  // the command line or by RAND_CUDA in the input.
  const GENERATORCASE cases[] = {
      {{}, {}, 0},
      {{}, {"rand_CUDA", "1"}, 0},
      {{"RAND_CUDA 1"}, {}, 0},
      {{}, {"rand_CUDA", "2"}, 1},
      {{"RAND_CUDA 2"}, {}, 1},
  };
  for (const GENERATORCASE& c : cases) {
    // Only the first block runs here, so the run does not depend on device enumeration in the
    // second block.
    const INPUTRUN input = RunLines(Layer(c.lines), c.args);
    ASSERT_EQ(input.code, 0) << input.console;
    testing::internal::CaptureStdout();
    const int code = CheckInputConsistency();
    // The parsing output and the check output are joined, because the warning for a request on the
    // command line and the warning for a request in the input may be printed in different stages.
    const std::string console = input.console + testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 0) << console;
    size_t warnings = 0;
    // Each search restarts one character past the last match, so every occurrence is counted once;
    // a count of 2 would show a duplicate warning.
    for (size_t at = console.find(warning); at != std::string::npos; at = console.find(warning, at + 1)) ++warnings;
    EXPECT_EQ(warnings, c.warnings) << console;
    // Whether 1, 2 or nothing was requested, the checks always leave generator type 1.
    EXPECT_EQ(input::runOptions.rand_CUDA, 1);
  }
}

TEST(InputChecks, AllEmulatedDevicesWithoutHardware) {
  // With emulate_CUDA 1, the range of devices 1 to 2 is accepted without hardware, and it gives
  // nUsed = 2 - 1 + 1 = 2.
  CHECKRUN run = RunChecks(Layer({}), {"tasks_CUDA", "1", "emulate_CUDA", "1", "first_CUDA", "1", "last_CUDA", "2"});
  EXPECT_EQ(run.code, 0) << run.console;
  EXPECT_TRUE(setup::deviceSelection.allEmulated);
  EXPECT_EQ(setup::deviceSelection.nUsed, 2);
  // With every device emulated, the balance option is left at 0.
  EXPECT_EQ(input::runOptions.balance_CUDA, 0);
}

TEST(InputChecks, ThreadsMustBeAMultipleOfTheBlockSize) {
  // 100 threads is 12 blocks of 8 with 4 left over, so it is refused.
  ChecksFailWith(
      Layer({}),
      "Error: The number of GPU threads (100) is not a multiple of the block size for CUDA kernel execution (8).\n",
      {"threads_CUDA", "100"});
}
#endif
