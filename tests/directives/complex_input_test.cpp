// A whole complex problem (tests/e2e/inputs/shielded_detector.txt): a source
// in a cell, cells inside an outer cell, a union, a transformed cylinder, two
// cell-entry tallies, a pulse-height tally and cutoffs per cell. Its records
// after the input, the cutoffs after the unit conversion, and where the run
// stops today.
#include <gtest/gtest.h>

#include "driver/directives/cell_entry_directives.h"
#include "driver/directives/material_directives.h"
#include "driver/directives/precision_directives.h"
#include "driver/directives/pulse_height_directives.h"
#include "driver/directives/source_directives.h"
#include "driver/directives/tally_directives.h"
#include "driver/directives/transport_directives.h"
#include "driver/setup/geometry_setup.h"
#include "driver/setup/input_checks.h"
#include "driver/setup/setup.h"
#include "tests/directives/geometry_test_support.h"

namespace {

// Reads the shared end-to-end input from E2E_INPUTS_DIR; each test reads it afresh.
std::string ShieldedDetector() { return ReadWholeFile(std::string(E2E_INPUTS_DIR) + "shielded_detector.txt"); }

TEST(ComplexInput, TheRecordsOfAShieldedDetector) {
  const std::string text = ShieldedDetector();
  // An empty text means the input file was not read, so the test stops before running nothing.
  ASSERT_FALSE(text.empty());
  INPUTRUN run = RunInput(text);
  ASSERT_EQ(run.code, 0) << run.console;
  // A clean run of this input prints nothing, not even a warning.
  EXPECT_EQ(run.console, "");
  EXPECT_EQ(directives::complexGeometry, 1);
  EXPECT_EQ(directives::geometryPrecision.distancePrecision, 1e-10);
  EXPECT_EQ(directives::geometrySetup.nThreadsGeom, 2);

  // Surfaces: the transformed cylinder runs along -y through (0, 0, 10).
  const SURFACE& side = PlainSurface(2);
  EXPECT_EQ(side.type, kSurfaceCylinder);
  EXPECT_TRUE(Near(side.point, Init(0, 0, 10))) << Text(side.point);
  // The cylinder's axis comes out as (0,-1,0) after its transform; Text prints the vector when the
  // check fails.
  EXPECT_TRUE(Near(side.axis, Init(0, -1, 0))) << Text(side.axis);
  EXPECT_EQ(side.radius, 2.0);
  EXPECT_EQ(directives::geometry.nMacrobodies, 4);
  EXPECT_EQ(directives::geometry.nTransforms, 1);

  // Cells, their materials and their places.
  ASSERT_EQ(directives::geometry.nCells, 6);
  const CELL& detector = CellOf(1);
  EXPECT_EQ(detector.material, 1);
  EXPECT_EQ(detector.nSurf, 3);
  // CellSide gives 1 inside and -1 outside. (2.5,0,10) lies 2.5 from the cylinder axis, beyond the
  // radius of 2. (0,1.5,10) lies on that axis, so it must be one of the detector's other two
  // surfaces that excludes it.
  EXPECT_EQ(CellSide(1, Init(0, 0, 10)), 1);
  EXPECT_EQ(CellSide(1, Init(0, 1.5, 10)), -1);
  EXPECT_EQ(CellSide(1, Init(2.5, 0, 10)), -1);
  EXPECT_EQ(CellSide(3, Init(2, 0, 6)), 1);  // the collimator, outside its hole
  EXPECT_EQ(CellSide(3, Init(0.5, 0, 6)), -1);
  const CELL& air = CellOf(9);
  // Cell 9 holds cells 1 to 5, and each of them records cell 9's index as its enclosing cell.
  ASSERT_EQ(air.innerCellCount, 5);
  for (int id = 1; id <= 5; ++id) EXPECT_EQ(CellOf(id).enclosingCell, FindCell(9)) << id;
  // The analysis found a point inside every cell of more than one surface.
  for (int id : {1, 3, 4, 5, 9}) {
    EXPECT_EQ(CellOf(id).interiorPointKind, kPointInterior) << id;
    EXPECT_EQ(directives::geometry.analysisStatus[static_cast<size_t>(FindCell(id))], 0) << id;
  }
  // Cell 2 gets no interior point from the analysis, unlike the cells checked just above.
  EXPECT_EQ(CellOf(2).interiorPointKind, kPointNone);

  // The union: lead of 3.3e22 atoms/cm^3 in both blocks.
  ASSERT_EQ(directives::geometry.nUnions, 1);
  EXPECT_EQ(directives::geometry.unionData[0].nCells, 2);
  // Both union members share union index 0, and with it the same concentration, material and
  // photon cutoff.
  for (int id : {4, 5}) {
    EXPECT_EQ(CellOf(id).unionIndex, 0);
    EXPECT_EQ(CellOf(id).concentration, 3.3e22);
    EXPECT_EQ(CellOf(id).material, 3);
    EXPECT_EQ(CellOf(id).CUT_P, 20.0);
  }

  // The source cell, the tallies and their registration.
  EXPECT_EQ(directives::source.sourcePositionType, kCellSource);
  EXPECT_EQ(directives::source.sourceCell, FindCell(2));
  EXPECT_EQ(directives::source.part, kSourcePhoton);
  // One electron and one photon cell-entry tally are each registered on the detector.
  ASSERT_EQ(directives::nCellEntryTallies[kElectronTallies], 1);
  ASSERT_EQ(directives::nCellEntryTallies[kPhotonTallies], 1);
  EXPECT_EQ(detector.hasCellEntry[kElectronTallies], 1);
  EXPECT_EQ(detector.hasCellEntry[kPhotonTallies], 1);
  const int32_t sideIndex = FindPlainSurface(2);
  // cellEntryCount is indexed by surface index + 1, with slot 0 kept for entries from inner cells.
  // The electron tally counts all three of the detector's surfaces, and the photon tally only the
  // cylinder side.
  for (int k = 0; k < detector.nSurf; ++k) {
    const uint16_t s = detector.surfaces[k];
    EXPECT_EQ(detector.cellEntryCount[kElectronTallies][s + 1], 1) << k;
    EXPECT_EQ(detector.cellEntryCount[kPhotonTallies][s + 1], s == sideIndex ? 1 : 0) << k;
  }
  EXPECT_EQ(detector.cellEntryCount[kElectronTallies][0], 0);  // no cell inside the detector
  ASSERT_EQ(directives::nPulseHeight_tot, 1);
  EXPECT_EQ(directives::pulseHeightTally[0].cell, FindCell(1));
  EXPECT_EQ(detector.pulseHeight, 1);
  EXPECT_EQ(detector.pulseHeightSlot, 0);
}

TEST(ComplexInput, CellsWithoutACutoffTakeTheGlobalOneWhichBecomesTheSmallest) {
  INPUTRUN run = RunInput(ShieldedDetector());
  ASSERT_EQ(run.code, 0) << run.console;
  // The capture must start before the check so that its console messages land in console.
  testing::internal::CaptureStdout();
  const Status code = CheckInputConsistency();
  const std::string console = testing::internal::GetCapturedStdout();
  ASSERT_EQ(code, kOk) << console;
  EXPECT_EQ(directives::geometrySetup.nRandSourceVolume, 10000u);  // N_RAND_SOURCE_VOLUME not given
  // Conversion happens after the consistency check. Cell 4's cutoff of 20.0 becomes 20000.0, a
  // factor of 1000. Cells with no cutoff of their own (cell 2's CUT_E, cell 9's CUT_P) carry the
  // global value, which is the smallest of each kind: 10000 against 50000, and 1000 against 5000
  // and 20000.
  ConvertInputUnits();
  EXPECT_DOUBLE_EQ(CellOf(1).CUT_E, 50000.0);
  EXPECT_DOUBLE_EQ(CellOf(2).CUT_E, 10000.0);
  EXPECT_DOUBLE_EQ(CellOf(9).CUT_P, 1000.0);
  EXPECT_DOUBLE_EQ(CellOf(4).CUT_P, 20000.0);
  EXPECT_DOUBLE_EQ(CellOf(1).CUT_P, 5000.0);
  EXPECT_DOUBLE_EQ(directives::transportOptions.cutE, 10000.0);
  EXPECT_DOUBLE_EQ(directives::transportOptions.cutP, 1000.0);
}

TEST(ComplexInput, TheGeometryOfTheInputIsSetUp) {
  // Parses with the arguments "check" and "-1", and then calls the geometry set-up directly with
  // stdout captured.
  INPUTRUN run = RunInput(ShieldedDetector(), {"check", "-1"});
  ASSERT_EQ(run.code, 0) << run.console;
  testing::internal::CaptureStdout();
  const Status code = SetUpComplexGeometry();
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(code, kOk) << console;
  // Because the source is a cell, the set-up reports how efficiently source points are sampled.
  EXPECT_NE(console.find("Estimated source point sampling efficiency = "), std::string::npos) << console;
}

TEST(ComplexInput, CheckZeroEchoesTheWholeInputAndInterpretsNothing) {
  const std::string text = ShieldedDetector();
  // With "check 0" the output echoes the input text whole, no cell is read, and complexGeometry
  // stays -1.
  INPUTRUN run = RunInput(text, {"check", "0"});
  ASSERT_EQ(run.code, 0) << run.console;
  EXPECT_NE(run.outputText.find(text), std::string::npos);
  EXPECT_EQ(directives::geometry.nCells, 0);
  EXPECT_EQ(directives::complexGeometry, -1);
}

TEST(ComplexInput, TheMinimumNumberOfSourceVolumePoints) {
  // Each case adds volume directives to the same one-cell problem and expects this value for
  // nRandSourceVolume after the consistency check.
  const struct {
    std::vector<std::string> lines;
    uint32_t expected;
  } cases[] = {
      {{"N_RAND_CELL_VOLUME 200"}, 10000u},
      {{"N_RAND_CELL_VOLUME 20000"}, 20000u},
      {{"N_RAND_CELL_VOLUME 20000", "N_RAND_SOURCE_VOLUME 15000"}, 15000u},
  };
  for (const auto& c : cases) {
    // A one-sphere problem with 10 histories, where the lone "1" line is the value that follows N.
    std::vector<std::string> lines = {"M1 29 1", "S1 S 0 0 0 1", "C1 1 1 -1", "N 10", "1"};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    INPUTRUN run = RunLines(lines);
    ASSERT_EQ(run.code, 0) << run.console;
    testing::internal::CaptureStdout();
    const Status code = CheckInputConsistency();
    const std::string console = testing::internal::GetCapturedStdout();
    ASSERT_EQ(code, kOk) << console;
    // A cell count of 200 still gives 10000, while 20000 raises it to 20000. An explicit
    // N_RAND_SOURCE_VOLUME of 15000 is used even though it is below the cell count.
    EXPECT_EQ(directives::geometrySetup.nRandSourceVolume, c.expected) << Lines(c.lines);
  }
}

}  // namespace

// A volume source in a cell that its inner cell fills: no source point can be
// found, so the set-up stops rather than the run searching without end.
TEST(ComplexInput, ASourceCellWithoutVolumeIsRefused) {
  // C2 fills all of S1, and C1 is S1 minus C2, so the source cell 1 has no volume left for random
  // points to land in.
  const std::string text =
      "COORD_X -9 3 9\nCOORD_Y -9 3 9\nCOORD_Z -9 3 9\n"
      "M1 13 1\nM3 82 1\nS1 S 0 0 0 3\nS9 S 0 0 0 9\n"
      "C2 3 -11.35 -1\nC1 1 -2.7 -1 #2\nC3 0 -9 #1\n"
      "SOURCE_POSITION 3 1\nN_RAND_CELL_VOLUME 10000\nN_RAND_SOURCE_VOLUME 10000\nPART P\nN 10\n0.5\n";
  INPUTRUN run = RunInput(text, {"check", "-1"});
  ASSERT_EQ(run.code, 0) << run.console;
  testing::internal::CaptureStdout();
  // The consistency check still passes, so it is the set-up alone that refuses the input.
  ASSERT_EQ(CheckInputConsistency(), kOk);
  const Status code = SetUpComplexGeometry();
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(code, kInputError) << console;
  // The message says that none of the random points fell inside the source cell.
  EXPECT_NE(console.find(" random points of the source cell 1 lies inside it: the cell has no volume"),
            std::string::npos)
      << console;
}
