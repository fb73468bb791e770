// Source and layer directives.
#include <gtest/gtest.h>

#include <cmath>

#include "core/physical_constants.h"
#include "driver/directives/source_directives.h"
#include "driver/input/options.h"
#include "tests/directives/directive_test_support.h"

// Particle names are matched without regard to case: "e" is an electron, "P" a photon, and "e+" a
// positron.
TEST(SourceDirectives, ParticleKindsWithoutRegardToCase) {
  const struct {
    const char* value;
    uint8_t kind;
  } cases[] = {{"e", kSourceElectron}, {"P", kSourcePhoton}, {"e+", kSourcePositron}};
  for (const auto& c : cases) {
    ASSERT_EQ(RunLines({std::string("PART ") + c.value}).code, 0) << c.value;
    EXPECT_EQ(directives::source.part, c.kind) << c.value;
  }
}

TEST(SourceDirectives, FrontSurfaceNormalAndOffset) {
  // The first three numbers are a point and the last three a normal. (0, 0, -5) scales to (0, 0,
  // -1), so C = -1. The point is the origin, so D = 0.
  ASSERT_EQ(RunLines({"Surface 0 0 0 0 0 -5"}).code, 0);
  EXPECT_EQ(directives::layer.surface_C, -1.0);
  EXPECT_EQ(directives::layer.surface_D, 0.0);
  // The normal (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8). D is minus the dot product of the
  // normal with the point (1, 2, 3): -(1.2 + 2.4) = -3.6. surface_Z keeps the point's z, 3.
  ASSERT_EQ(RunLines({"Surface 1 2 3 0 3 4"}).code, 0);
  EXPECT_DOUBLE_EQ(directives::layer.surface_B, 0.6);
  EXPECT_DOUBLE_EQ(directives::layer.surface_C, 0.8);
  EXPECT_DOUBLE_EQ(directives::layer.surface_D, -(0.6 * 2 + 0.8 * 3));
  EXPECT_EQ(directives::layer.surface_Z, 3.0);
}

TEST(SourceDirectives, BeamMakesAPointSourceWithAParallelBeam) {
  // BEAM takes an origin (0, 0, -1) and a direction (0, 0, 2), and the direction scales to unit
  // length, so C = 1. A BEAM gives a point source with a parallel beam. THICK and CONC are stored
  // unchanged.
  ASSERT_EQ(RunLines({"BEAM 0 0 -1 0 0 2", "THICK 0.2", "CONC 2.699"}).code, 0);
  EXPECT_EQ(directives::source.beam_C, 1.0);
  EXPECT_EQ(directives::source.beamOrigin.z, -1.0);
  EXPECT_EQ(directives::source.sourcePositionType, kPointSource);
  EXPECT_EQ(directives::source.sourceDirectionType, kParallelBeam);
  EXPECT_EQ(directives::layer.w, 0.2);
  EXPECT_EQ(directives::layer.concentration, 2.699);
  // A negative thickness is a mass thickness (g/cm^2), kept until the set-up
  // knows the density.
  ASSERT_EQ(RunLines({"THICK -0.2699"}).code, 0);
  EXPECT_EQ(directives::layer.w, -0.2699);
}

TEST(SourceDirectives, ComplexSourcePositionAndCone) {
  // After type 2 come a centre, a normal, a radius and an RMS width.
  ASSERT_EQ(RunLines({"SOURCE_POSITION 2 0 0 0 0 0 1 0 0"}).code, 0);
  EXPECT_EQ(directives::source.sourcePositionType, kPointSource);  // no radius and no width: a point
  // Radius 0.5 makes this a plane source. The normal (0, 0, 2) scales to (0, 0, 1).
  ASSERT_EQ(RunLines({"SOURCE_POSITION 2 1 2 3 0 0 2 0.5 0"}).code, 0);
  EXPECT_EQ(directives::source.sourcePositionType, kPlaneSource);
  EXPECT_EQ(directives::source.sourceNormal.z, 1.0);
  // Index 8 is the last element of the 3 by 3 frame.
  EXPECT_EQ(directives::source.Q_source_position[8], 1.0);  // the frame's third column is the normal
  // Direction type 2 is a cone about (0, 0, 1) with a 90 degree half-angle, so its cosine is 0 up
  // to rounding. Type 3 needs no further values and gives an isotropic source.
  ASSERT_EQ(RunLines({"SOURCE_DIRECTION 2 0 0 1 90"}).code, 0);
  EXPECT_NEAR(directives::source.sourceConeCos, 0.0, 1e-16);
  EXPECT_EQ(directives::source.sourceDirectionType, kConeBeam);
  ASSERT_EQ(RunLines({"SOURCE_DIRECTION 3"}).code, 0);
  EXPECT_EQ(directives::source.sourceDirectionType, kIsotropic);
}

// The cone keeps 1 - cos of its half-angle to full precision where the cosine
// itself rounds to 1 (below 6e-7 degree).
TEST(SourceDirectives, ConeKeepsOneMinusCosineOfNarrowAngles) {
  // For small angles, 1 - cos θ is close to θ²/2 in radians, with a relative error of about θ²/12.
  // At 1e-4 degrees, θ is about 1.745e-6, so θ²/2 is about 1.52e-12 and the error term is about
  // 2.5e-13, inside the 1e-12 relative tolerance.
  const auto halfSquare = [](double degrees) { return 0.5 * (degrees * kPi / 180.0) * (degrees * kPi / 180.0); };
  const struct {
    const char* degrees;
    double oneMinusCos;
  } cases[] = {{"90", 1.0}, {"60", 0.5}, {"1e-4", halfSquare(1e-4)}, {"1e-7", halfSquare(1e-7)}};
  for (const auto& c : cases) {
    ASSERT_EQ(RunLines({std::string("SOURCE_DIRECTION 2 0 0 1 ") + c.degrees}).code, 0) << c.degrees;
    // The tolerance scales with the expected value, so the narrowest cones are held to the same
    // relative precision as 90 degrees.
    EXPECT_NEAR(directives::source.sourceConeOneMinusCos, c.oneMinusCos, 1e-12 * c.oneMinusCos) << c.degrees;
  }
}

// 1e999 overflows to infinity and is refused like "-INF" and "nan". A comma or a trailing unit
// makes a concentration invalid. The cone angle must lie strictly between 0 and 180, so both ends
// are refused. BEAM and SOURCE_DIRECTION refuse each other in either order. "SOURCE_POSITION 3 7"
// fails because no cell 7 has been defined.
TEST(SourceDirectives, RefusalsAndMissingValues) {
  struct CASE {
    std::vector<std::string> lines;
    const char* message;
  };
  const CASE cases[] = {
      {{"PART"}, "Error: Particle type specification is missing.\n"},
      {{"PART X"}, "Error: Particle type specification is incorrect (should be \"E\", \"P\" or \"E+\").\n"},
      {{"THICK"}, "Error: Thickness value is missing.\n"},
      {{"THICK nan"}, "Error: Invalid thickness value \"nan\" (should be a finite number).\n"},
      {{"THICK -INF"}, "Error: Invalid thickness value \"-INF\" (should be a finite number).\n"},
      {{"THICK 1e999"}, "Error: Invalid thickness value \"1e999\" (should be a finite number).\n"},
      {{"THICK -1e999"}, "Error: Invalid thickness value \"-1e999\" (should be a finite number).\n"},
      {{"CONC NaN"}, "Error: Invalid concentration value \"NaN\".\n"},
      {{"CONC -2,699"}, "Error: Invalid concentration value \"-2,699\".\n"},
      {{"CONC -2.699g"}, "Error: Invalid concentration value \"-2.699g\".\n"},
      {{"CONC 0"}, "Error: Concentration value is zero.\n"},
      {{"M1 6 1", "THICK 1"},
       "Error: Keyword \"THICK\" can be used only in simple geometry mode, but the previous directives imply complex "
       "geometry.\n"},
      {{"M1 6 1", "Surface 0 0 0 0 0 1"},
       "Error: Keyword \"Surface\" can be used only in simple geometry mode, but the previous directives imply complex "
       "geometry.\n"},
      {{"MAT 6 1", "SOURCE_POSITION 1 0 0 0"},
       "Error: Keyword \"SOURCE_POSITION\" can be used only in complex geometry mode, but the previous directives "
       "imply simple geometry.\n"},
      {{"Surface 0 0 1 0 0 0"},
       "Error in values of components of the normal vector of the front surface of the layer (at least one of them "
       "must be non-zero).\n"},
      {{"Surface 0 0 1 0 0"},
       "Error: Number of entries in specification of the front surface of the layer is less than 6.\n"},
      {{"Surface 0 0 1x 0 0 1"}, "Error: Invalid number \"1x\" in specification of the front surface of the layer.\n"},
      {{"BEAM 0 0 0 0 0 0"},
       "Error in values of components of the direction vector of the incident beam (at least one of them must be "
       "non-zero).\n"},
      {{"BEAM 0 0 0 0 0"}, "Error: Number of entries in specification of the incident beam is less than 6.\n"},
      {{"BEAM 0 0 -1 0 0 2", "SOURCE_DIRECTION 1 0 0 1"},
       "Error: Keyword \"SOURCE_DIRECTION\" cannot be used after specifying the direction of the source particles.\n"},
      {{"SOURCE_DIRECTION 3", "BEAM 0 0 -1 0 0 2"},
       "Error: Keyword \"BEAM\" cannot be used after specifying the initial position or the direction of the source "
       "particles.\n"},
      {{"SOURCE_POSITION 1 0 0"},
       "Error: At least one of the three source center coordinates has not been specified.\n"},
      {{"SOURCE_POSITION 1"}, "Error: Missing specification of the source position.\n"},
      {{"SOURCE_POSITION 4 0 0 0"},
       "Error: Invalid specification of the source position type \"4\" (it should be 1 for a point source, 2 for a "
       "rotationally symmetric distribution on a plane, or 3 for a uniform distribution inside an arbitrary cell with "
       "finite dimensions).\n"},
      {{"SOURCE_POSITION 2 0 0 0 0 0 1 -1 0"},
       "Error: \"-1\" is not a valid value of the radius of the area with constant surface density of the source.\n"},
      {{"SOURCE_POSITION 2 0 0 0 0 0 1 0"}, "Error: Missing value of the source Gaussian RMS width.\n"},
      {{"SOURCE_POSITION 2 0 0 0"}, "Error: Missing specification of the source surface normal.\n"},
      {{"SOURCE_POSITION 3 x"}, "Error: \"x\" is not a valid identifier of the source cell.\n"},
      {{"SOURCE_POSITION 3 7"}, "Error: Undefined cell identifier \"7\" in the definition of the source cell.\n"},
      {{"SOURCE_DIRECTION 2 0 0 1 180"},
       "Error: \"180\" is not a valid value of the source cone angle (it must be between 0 and 180 degrees).\n"},
      {{"SOURCE_DIRECTION 2 0 0 1 0"},
       "Error: \"0\" is not a valid value of the source cone angle (it must be between 0 and 180 degrees).\n"},
      {{"SOURCE_DIRECTION 2 0 0 1"}, "Error: Missing specification of the source cone angle.\n"},
      {{"SOURCE_DIRECTION 1"}, "Error: Missing specification of the source direction vector.\n"},
      {{"SOURCE_DIRECTION 1 0 0 0"},
       "Error in values of components of the direction vector of the incident beam (at least one of them must be "
       "non-zero).\n"},
  };
  // Each case is a fresh run. On failure, its last line and the console output are printed.
  for (const CASE& c : cases) {
    INPUTRUN run = RunLines(c.lines);
    EXPECT_TRUE(FailsWith(run, c.message)) << c.lines.back() << "\n" << run.console;
  }
}
