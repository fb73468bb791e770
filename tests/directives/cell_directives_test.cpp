// C<n> and UNION<n>: materials, bounding surfaces and their senses, redundant
// half-spaces, inner cells, per-cell items, copies and their chains, the cell
// table's growth and capacity, and unions with their rules; every refusal
// with its message.
#include <gtest/gtest.h>

#include "driver/directives/material_directives.h"
#include "driver/directives/source_directives.h"
#include "geometry/analysis_messages.h"
#include "tests/directives/geometry_test_support.h"

namespace {

// Two unit spheres far apart and a large sphere around both.
const std::vector<std::string> kSpheres = {"S1 S 0 0 0 1", "S2 S 5 0 0 1", "S3 S 0 0 0 20"};

// Appends the extra lines after the base lines and returns the result, so the fixed geometry
// always comes before the directives that use it.
std::vector<std::string> With(std::vector<std::string> lines, const std::vector<std::string>& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

// Builds a spherical shell: "-1" keeps the inside of S1 (radius 2) and "2" keeps the outside of S2
// (radius 1). The quoted text after material 0 is a name, not a concentration. Every field a plain
// void cell does not set is checked here at its default: -1 for no union, no enclosing cell, no
// copy source, no cutoffs, no forcing and no given volume, and 0 for the entry flags.
TEST(CellDirectives, AVoidCellWithANameAndASphericalShell) {
  INPUTRUN run = RunLines({"S1 S 0 0 0 2", "S2 S 0 0 0 1", "C3 0 \"vacuum of the shell\" -1 2"});
  ASSERT_EQ(run.code, 0) << run.console;
  const CELL& c = CellOf(3);
  EXPECT_EQ(c.material, -1);
  EXPECT_EQ(c.materialWritten, -1);
  EXPECT_EQ(c.concentration, 0.0);
  ASSERT_EQ(c.nSurf, 2);
  EXPECT_EQ(c.surfaces[0], FindPlainSurface(1));
  EXPECT_EQ(c.senses[0], -1);
  EXPECT_EQ(c.senses[1], 1);
  EXPECT_EQ(c.unionIndex, -1);
  EXPECT_EQ(c.enclosingCell, -1);
  EXPECT_EQ(c.copiedFrom, -1);
  EXPECT_EQ(c.pulseHeight, 0);
  EXPECT_EQ(c.pulseHeightSlot, -1);
  EXPECT_EQ(c.CUT_E, -1.0);
  EXPECT_EQ(c.CUT_P, -1.0);
  EXPECT_EQ(c.FORCE, -1);
  EXPECT_EQ(c.hasCellEntry[0] + c.hasCellEntry[1] + c.hasCellEntry[2], 0);
  EXPECT_EQ(c.interiorPointKind, kPointInterior);
  // The stored interior point must lie on the cell's side of each bounding surface: sense times
  // signed distance is positive. For example, sense -1 with a negative distance to S1 gives a
  // positive product.
  for (int k = 0; k < c.nSurf; ++k) {
    EXPECT_GT(c.senses[k] * DistanceToSurface(&c.interiorPoint, &directives::geometry.surf[c.surfaces[k]]), 0.0) << k;
  }
  // Along the x axis, x = 1.5 lies between the radii 1 and 2, so it is inside the cell. x = 2.5 is
  // outside S1, and x = 0.5 is inside the hole S2, so both are outside the cell.
  EXPECT_EQ(CellSide(3, Init(1.5, 0, 0)), 1);
  EXPECT_EQ(CellSide(3, Init(2.5, 0, 0)), -1);
  EXPECT_EQ(CellSide(3, Init(0.5, 0, 0)), -1);
  // C3 is the only cell, so its records sit at index 0.
  EXPECT_EQ(directives::geometry.givenCellVolume[0], -1.0);
  EXPECT_EQ(directives::geometry.analysisStatus[0], 0);
  EXPECT_EQ(directives::geometry.maxCellSurfaces, 2);
  EXPECT_EQ(directives::geometry.surfacePairBuffer.size(), 3u);
}

// Stored material numbers are the written identifier minus one. M2 is written as 1, but its
// composition matches M1, so the material in use is 0. Material 0 is stored as -1, and -4 is
// stored as -5. The negative material -4 is followed by a name and no concentration, and the run
// still succeeds.
TEST(CellDirectives, MaterialsAsWrittenAndInUse) {
  INPUTRUN run = RunLines({"M1 29 1", "M2 29 2", "S1 S 0 0 0 1", "C1 2 8.5e22 -1", "C2 -4 \"air\" 1"});
  ASSERT_EQ(run.code, 0) << run.console;
  EXPECT_EQ(CellOf(1).materialWritten, 1);  // M2, the same composition as M1
  EXPECT_EQ(CellOf(1).material, 0);
  EXPECT_EQ(CellOf(1).concentration, 8.5e22);
  EXPECT_EQ(CellOf(2).material, -5);
  EXPECT_EQ(CellOf(2).materialWritten, -5);
}

// Inside the radius-1 sphere already implies inside the radius-2 sphere, so "-2" adds nothing. It
// is removed, leaving S1 and the plane, and no warning is printed.
TEST(CellDirectives, NestedHalfSpacesKeepTheInnerOneSilently) {
  INPUTRUN run = RunLines({"S1 S 0 0 0 1", "S2 S 0 0 0 2", "S3 P 0 0 1 0", "C1 0 -2 -1 -3"});
  ASSERT_EQ(run.code, 0) << run.console;
  EXPECT_EQ(run.console, "");
  const CELL& c = CellOf(1);
  ASSERT_EQ(c.nSurf, 2);
  EXPECT_EQ(c.surfaces[0], FindPlainSurface(1));
  EXPECT_EQ(c.surfaces[1], FindPlainSurface(3));
  EXPECT_EQ(c.surfMacrobody[1], 0);
  EXPECT_EQ(directives::geometry.maxCellSurfaces, 3);  // counted before the redundant one went
}

// The RPP box gives "-1" all six facets. "-1.[1 2 3 4 6]" keeps only five facets and adds the
// plane z = 1 instead. "-1.5" uses the single facet 5, the top face z = 2. That is why the point
// (7, 7, 1), far outside the box in x and y, still counts as inside C3.
TEST(CellDirectives, MacrobodiesFacetsAndBracketsInACell) {
  INPUTRUN run = RunLines({"S1 RPP 0 2 0 2 0 2", "S2 P 0 0 1 1", "C1 0 -1", "C2 0 -1.[1 2 3 4 6] -2", "C3 0 -1.5"});
  ASSERT_EQ(run.code, 0) << run.console;
  EXPECT_EQ(CellOf(1).nSurf, 6);
  EXPECT_EQ(CellOf(1).surfMacrobody[0], -1);
  EXPECT_EQ(CellOf(1).surfFacet[5], 6);
  // Inside the four named side facets and the bottom facet, C2 is capped by z < 1. So z = 0.5 is
  // inside and z = 1.5 is outside.
  EXPECT_EQ(CellSide(2, Init(1, 1, 0.5)), 1);
  EXPECT_EQ(CellSide(2, Init(1, 1, 1.5)), -1);
  EXPECT_EQ(CellOf(2).surfFacet[0], -1);
  EXPECT_EQ(CellSide(3, Init(7, 7, 1)), 1);  // below the top face only
  EXPECT_EQ(CellSide(3, Init(7, 7, 3)), -1);
}

// "#1 #2" in C3 records C1 and C2 as inner cells, in the order they are written. It also makes C3
// their enclosing cell. C4, the outside of S3, is enclosed by nothing.
TEST(CellDirectives, InnerCellsAndTheirEnclosingCell) {
  INPUTRUN run = RunLines(With(kSpheres, {"C1 0 -1", "C2 0 -2", "C3 0 -3 #1 #2", "C4 0 3"}));
  ASSERT_EQ(run.code, 0) << run.console;
  const CELL& outer = CellOf(3);
  ASSERT_EQ(outer.innerCellCount, 2);
  EXPECT_EQ(outer.innerCells[0], FindCell(1));
  EXPECT_EQ(outer.innerCells[1], FindCell(2));
  EXPECT_EQ(CellOf(1).enclosingCell, FindCell(3));
  EXPECT_EQ(CellOf(2).enclosingCell, FindCell(3));
  EXPECT_EQ(CellOf(3).enclosingCell, -1);
}

// Item keywords are accepted in lower case as well. The volume is kept in a table indexed by cell,
// not in the cell record. A cell without VOL has -1 there. The value 4.18879 is about 4π/3, the
// volume of the unit sphere.
TEST(CellDirectives, PerCellItems) {
  INPUTRUN run = RunLines({"S1 S 0 0 0 1", "C1 0 -1 CUT_E 0.01 cut_p 0.002 VOL 4.18879 FORCE 1", "C2 0 1 force 0"});
  ASSERT_EQ(run.code, 0) << run.console;
  EXPECT_EQ(CellOf(1).CUT_E, 0.01);  // the input unit until the unit conversion
  EXPECT_EQ(CellOf(1).CUT_P, 0.002);
  EXPECT_EQ(CellOf(1).FORCE, 1);
  EXPECT_EQ(directives::geometry.givenCellVolume[static_cast<size_t>(FindCell(1))], 4.18879);
  EXPECT_EQ(CellOf(2).FORCE, 0);
  EXPECT_EQ(directives::geometry.givenCellVolume[static_cast<size_t>(FindCell(2))], -1.0);
}

// C2 moves C1 by 10 along x: a unit sphere at (10, 0, 0), below z = 0. C3 moves C2 by another 10,
// to x = 20. C5's small sphere sits inside moved C1, so the "#5" in C2 makes C2 its enclosing
// cell. CUT_E given on a copy is kept on that copy.
TEST(CellDirectives, TransformedCopiesChainToTheFirstCell) {
  // TR1 shifts by 10 along x; TR2 turns a quarter about z (x' = +y, y' = -x).
  INPUTRUN run = RunLines({"TR1 10 0 0", "TR2 0 0 0 0 1 0 -1 0 0", "S1 S 0 0 0 1", "S2 P 0 0 1 0", "S3 P 0 1 0 0",
                           "S4 P 1 0 0 0", "S9 S 10 0 -0.5 0.25", "C1 0 -1 -2", "C5 0 -9", "C2 0 TR1 1 #5",
                           "C3 0 TR1 2 CUT_E 1", "C4 0 TR2 1", "C6 0 -1 -3", "C7 0 TR2 6"});
  ASSERT_EQ(run.code, 0) << run.console;
  // Copy sources are stored as the cell index of the first cell in the chain. So the copy of a
  // copy still points at C1.
  const int32_t first = FindCell(1);
  EXPECT_EQ(CellOf(1).copiedFrom, -1);
  EXPECT_EQ(CellOf(2).copiedFrom, first);
  EXPECT_EQ(CellOf(3).copiedFrom, first);  // a copy of a copy
  EXPECT_EQ(CellOf(4).copiedFrom, first);
  EXPECT_EQ(CellOf(5).enclosingCell, FindCell(2));
  EXPECT_EQ(CellOf(3).CUT_E, 1.0);
  // The moved sphere is a new surface of identifier 0; the plane z = 0 moves
  // onto itself and is shared.
  EXPECT_EQ(directives::geometry.surf[CellOf(2).surfaces[0]].identifier, 0);
  EXPECT_EQ(CellOf(2).surfaces[1], FindPlainSurface(2));
  EXPECT_EQ(CellOf(2).surfMacrobody[0], 0);
  // (10, 0, -0.5) is inside the moved sphere and below the shared plane, so it is inside C2.
  // Raising z to 0.5 crosses z = 0.
  EXPECT_EQ(CellSide(2, Init(10, 0, -0.5)), 1);
  EXPECT_EQ(CellSide(2, Init(10, 0, 0.5)), -1);
  // C3 is centred at x = 20, so the point at x = 10 that lies inside C2 is outside C3.
  EXPECT_EQ(CellSide(3, Init(20, 0, -0.5)), 1);
  EXPECT_EQ(CellSide(3, Init(10, 0, -0.5)), -1);
  // Turned about z, C1 is itself: the same surfaces.
  EXPECT_EQ(CellOf(4).surfaces[0], FindPlainSurface(1));
  EXPECT_EQ(CellOf(4).surfaces[1], FindPlainSurface(2));
  // y < 0 turns into x > 0: the plane y = 0 (normal +y) becomes x = 0 with
  // normal -x, which is S4 of normal +x, so the sense turns with it.
  EXPECT_EQ(CellOf(7).copiedFrom, FindCell(6));
  // C6 is the unit sphere with y < 0. Turned by TR2, the half-space becomes x > 0, which is the
  // positive side of S4. So the copy reuses S4 with sense +1, rather than getting a new plane.
  EXPECT_EQ(CellOf(7).surfaces[1], FindPlainSurface(4));
  EXPECT_EQ(CellOf(7).senses[1], 1);
  // x = 0.5 is inside the turned half-space and the sphere. x = -0.5 is on the negative side of
  // S4.
  EXPECT_EQ(CellSide(7, Init(0.5, 0, 0)), 1);
  EXPECT_EQ(CellSide(7, Init(-0.5, 0, 0)), -1);
}

// Each run defines the given number of cells from scratch, since lines only grow and are rerun.
// Capacity rounds up to the next multiple of 20: 1 and 20 cells give 20 records, 21 and 40 give
// 40, and 41 gives 60.
TEST(CellDirectives, TheCellTableGrowsByTwentyRecords) {
  std::vector<std::string> lines = {"S1 S 0 0 0 1"};
  const size_t expected[] = {20, 20, 40, 40, 60};
  const int counts[] = {1, 20, 21, 40, 41};
  int defined = 0;
  for (int k = 0; k < 5; ++k) {
    while (defined < counts[k]) lines.push_back("C" + std::to_string(++defined) + " 0 -1");
    INPUTRUN run = RunLines(lines);
    ASSERT_EQ(run.code, 0) << run.console;
    EXPECT_EQ(directives::geometry.nCells, counts[k]);
    EXPECT_EQ(directives::geometry.cell.size(), expected[k]) << counts[k] << " cells";
    // A spare record exists only when the count is not a multiple of 20. The first record after
    // the last cell must still be empty.
    if (directives::geometry.cell.size() > static_cast<size_t>(counts[k])) {
      EXPECT_EQ(directives::geometry.cell[static_cast<size_t>(counts[k])].nSurf, 0);  // not yet filled: empty
    }
  }
}

// Exactly kMaxCells cells succeed, and one more is refused with the 5000 limit. The console is cut
// to 200 characters so that a failure report stays short.
TEST(CellDirectives, TheCellTableHoldsFiveThousand) {
  std::vector<std::string> lines = {"S1 S 0 0 0 1"};
  for (int i = 1; i <= kMaxCells; ++i) lines.push_back("C" + std::to_string(i) + " 0 -1");
  INPUTRUN full = RunLines(lines);
  ASSERT_EQ(full.code, 0) << full.console.substr(0, 200);
  EXPECT_EQ(directives::geometry.nCells, kMaxCells);
  lines.push_back("C5001 0 -1");
  EXPECT_TRUE(FailsWith(RunLines(lines), "Error: The number of cells is greater than 5000.\n"));
}

// Each entry pairs input lines with the exact error text that the run is expected to fail with.
// The cases include: a material defined only after the cell that uses it; a number after material
// 0 or -1 that would be a concentration; a cell named after "#" in two cells, or twice in one
// cell, or already in a union; and a zero-volume cell. In that last case x < 0 and y < 0 force x +
// y < 0, so "3" (x + y > 1) can never hold.
TEST(CellDirectives, Refusals) {
  // s1 gives one sphere to bound cells. The identity TR1, S1 and C1 give the copy cases an
  // existing cell to copy.
  const std::vector<std::string> s1 = {"S1 S 0 0 0 1"};
  const std::vector<std::string> copy = {"TR1 0 0 0", "S1 S 0 0 0 1", "C1 0 -1"};
  ExpectRefusals({
      {{"C1.5x 0 -1"},
       "Error in specification of the cell \"C1.5x\" (the first keyword format must be \"C<n>\", where \"<n>\" is a "
       "positive integer number less than 2^31 = 2147483648.\n"},
      {{"MAT 29 1", "C1 0 -1"},
       "Error: Keyword \"C<n>\" can be used only in complex geometry mode, but the previous directives imply simple "
       "geometry.\n"},
      {With(s1, {"C1 0 -1", "C1 0 1"}), "Error: Duplicate cell identifier \"C1\".\n"},
      {{"C1"}, "Error: Missing specification of a cell.\n"},
      {{"C1 x -1"}, "Error: Invalid material identifier \"x\" in the definition of a cell.\n"},
      {{"C1 5 1 -1"},
       "Error: Undefined material identifier \"5\" (M5 must be defined on a line before the cell that uses it).\n"},
      // A cell is read when its line is met: its material must stand above it.
      {With(s1, {"C1 1 -11.35 -1", "M1 82 1"}),
       "Error: Undefined material identifier \"1\" (M1 must be defined on a line before the cell that uses it).\n"},
      // A void cell given a concentration: a number that names no surface or facet.
      {With(s1, {"C1 0 -11.35 -1"}),
       "Error: A void cell takes no concentration: \"-11.35\" after the material 0 of cell 1 is no surface or "
       "macrobody facet.\n"},
      {With(s1, {"C1 0 \"air\" 1.2e-3 -1"}),
       "Error: A void cell takes no concentration: \"1.2e-3\" after the material 0 of cell 1 is no surface or "
       "macrobody facet.\n"},
      {{"S1 RPP 0 2 0 2 0 2", "C1 -1 -1.7 -1"},
       "Error: A void cell takes no concentration: \"-1.7\" after the material -1 of cell 1 is no surface or "
       "macrobody facet.\n"},
      {{"M1 29 1", "C1 1"}, "Error: Missing concentration value in the definition of a cell.\n"},
      {{"M1 29 1", "C1 1 y -1"}, "Error: Invalid concentration value \"y\" in the definition of a cell.\n"},
      {{"M1 29 1", "C1 1 0 -1"}, "Error: Zero concentration value in the definition of a cell.\n"},
      {{"C1 0 \"air -1"}, "Error: Missing closing quote in the name of a material.\n"},
      {With(s1, {"C1 0"}), "Error: There are no bounding surfaces listed in the definition of cell 1.\n"},
      {With(s1, {"C1 0 \"air\""}), "Error: There are no bounding surfaces listed in the definition of cell 1.\n"},
      {With(s1, {"C1 0 CUT_E 1 VOL 2"}), "Error: There are no bounding surfaces listed in the definition of cell 1.\n"},
      {With(s1, {"C1 0 TR0.2 1"}),
       "Error: Invalid identifier of coordinate transformation \"TR0.2\" in the definition of a cell.\n"},
      {With(s1, {"C1 0 TR5 1"}), "Error: Unknown coordinate transformation \"TR5\" in the definition of a cell.\n"},
      {With(copy, {"C2 0 TR1 1 TR1 1"}),
       "Error: Multiple coordinate transformations of the original cell specified in the definition of a cell.\n"},
      {With(copy, {"C2 0 -1 TR1 1"}),
       "Error: A coordinate transformation of the original cell cannot be specified in the definition of a cell after "
       "specifying the bounding surfaces.\n"},
      {With(copy, {"C2 0 TR1"}),
       "Error: Missing identifier of the original cell after \"TR1\" in the definition of a cell.\n"},
      {With(copy, {"C2 0 TR1 x"}),
       "Error: Invalid identifier of the original cell \"x\" after \"TR1\" in the definition of a cell.\n"},
      {With(copy, {"C2 0 TR1 9"}),
       "Error: Unknown identifier of the original cell \"9\" after \"TR1\" in the definition of a cell.\n"},
      {With(copy, {"C2 0 TR1 1 -1"}),
       "Error: Bounding surfaces cannot be specified in the definition of a cell after specifying the coordinate "
       "transformation of the original cell.\n"},
      {With(s1, {"C1 0 -1 #x"}), "Error in specification of a cell \"x\" after the complement operator \"#\".\n"},
      {With(s1, {"C1 0 -1 #0"}), "Error in specification of a cell \"0\" after the complement operator \"#\".\n"},
      {With(s1, {"C1 0 -1 #7"}),
       "Error: The cell identifier \"7\" after the complement operator \"#\" is undefined.\n"},
      {With(kSpheres, {"C1 0 -1", "C2 0 -3 #1", "C3 0 -3 #1"}),
       "Error: Cell 1 cannot be inside cell 3, because it is inside cell 2.\n"},
      {With(kSpheres, {"C1 0 -1", "C2 0 -3 #1 #1"}),
       "Error: Cell 1 is named twice after the complement operator \"#\" in the definition of cell 2.\n"},
      {With(kSpheres, {"C1 0 -1", "C2 0 -2", "UNION1 0 1 2", "C3 0 -3 #1"}),
       "Error: Cell 1 cannot be specified after the complement operator, because it is a part of a union of cells.\n"},
      {With(s1, {"C1 0 -1 CUT_E"}), "Error: Missing value of the cutoff energy in the definition of a cell.\n"},
      {With(s1, {"C1 0 -1 CUT_P 0"}),
       "Error: Illegal value \"0\" of the cutoff energy in the definition of a cell (it must be a positive number).\n"},
      {With(s1, {"C1 0 -1 VOL"}), "Error: Missing value of the cell volume in the definition of a cell.\n"},
      {With(s1, {"C1 0 -1 VOL -1"}),
       "Error: Illegal value \"-1\" of the cell volume in the definition of a cell (it must be a positive number).\n"},
      {With(s1, {"C1 0 -1 FORCE"}), "Error: Missing value of the option to apply interaction forcing in a cell.\n"},
      {With(s1, {"C1 0 -1 FORCE 2"}),
       "Error: Illegal value \"2\" of the option to apply interaction forcing in a cell (it must be 0 or 1).\n"},
      {With(s1, {"C1 0 -1 CUT_E 1 CUT_E 2"}), "Error: Duplicate specification of CUT_E in the definition of cell 1.\n"},
      {With(s1, {"C1 0 -2"}), "Error: Undefined surface identifier \"2\".\n"},
      {With(kSpheres, {"C1 0 -1 -2"}),
       "Geometry error in the definition of cell 1: Regions -1 and -2 do not intersect.\n"},
      {With(s1, {"C1 0 -1 1"}), "Geometry error in the definition of cell 1: Regions -1 and +1 do not intersect.\n"},
      {{"S1 P 1 0 0 0", "S2 P 0 1 0 0", "S3 P 1 1 0 1", "C1 0 -1 -2 3"},
       "Geometry error: The volume of cell 1 is zero.\n"},
  });
}

TEST(UnionDirectives, MembersShareMaterialCutoffsVolumeAndForcing) {
  INPUTRUN run = RunLines(With(kSpheres, {"M1 29 1", "C1 0 -1 CUT_E 0.5", "C2 0 -2 FORCE 1", "C3 0 -3 #1 #2",
                                          "UNION4 1 8.5e22 1 2 CUT_P 0.01 VOL 8.3"}));
  ASSERT_EQ(run.code, 0) << run.console;
  ASSERT_EQ(directives::geometry.nUnions, 1);
  // The first union sits at index 0, and each member records that index.
  const CELLUNION& u = directives::geometry.unionData[0];
  EXPECT_EQ(u.identifier, 4);
  ASSERT_EQ(u.nCells, 2);
  EXPECT_EQ(u.cells[0], FindCell(1));
  EXPECT_EQ(u.cells[1], FindCell(2));
  // Both members must carry the union's settings, not their own.
  for (int id : {1, 2}) {
    const CELL& c = CellOf(id);
    EXPECT_EQ(c.unionIndex, 0);
    EXPECT_EQ(c.material, 0);
    EXPECT_EQ(c.materialWritten, 0);
    EXPECT_EQ(c.concentration, 8.5e22);
    EXPECT_EQ(c.CUT_E, -1.0);  // the union gave none
    EXPECT_EQ(c.CUT_P, 0.01);
    EXPECT_EQ(c.FORCE, -1);
  }
  // The union's VOL is stored only at the first member's index. The second member keeps -1.
  EXPECT_EQ(directives::geometry.givenCellVolume[static_cast<size_t>(FindCell(1))], 8.3);
  EXPECT_EQ(directives::geometry.givenCellVolume[static_cast<size_t>(FindCell(2))], -1.0);
}

// C1 and C2 lie in different enclosing cells. They may form a union only when those enclosing
// cells C4 and C5 are themselves a union, which UNION1 provides here. The second run omits UNION1
// and is refused.
TEST(UnionDirectives, MembersInsideCellsOfOneUnion) {
  // C1 inside C4, C2 inside C5, and C4, C5 form a union: C1 and C2 may too.
  INPUTRUN run = RunLines({"S1 S 0 0 0 1", "S2 S 5 0 0 1", "S3 S 0 0 0 2", "S4 S 5 0 0 2", "C1 0 -1", "C2 0 -2",
                           "C4 0 -3 #1", "C5 0 -4 #2", "UNION1 0 4 5", "UNION2 0 1 2"});
  ASSERT_EQ(run.code, 0) << run.console;
  EXPECT_EQ(directives::geometry.nUnions, 2);
  INPUTRUN apart = RunLines({"S1 S 0 0 0 1", "S2 S 5 0 0 1", "S3 S 0 0 0 2", "S4 S 5 0 0 2", "C1 0 -1", "C2 0 -2",
                             "C4 0 -3 #1", "C5 0 -4 #2", "UNION2 0 1 2"});
  EXPECT_TRUE(FailsWith(apart,
                        "Geometry error: Cells 1 and 2 cannot be parts of the same union of cells, because their depth "
                        "levels are different, or because they are inside different cells, which are not themselves "
                        "parts of a union of cells.\n"))
      << apart.console;
}

// Each entry pairs input lines with the expected error. A cell that is already a source cell, or
// is already named by a cell-entry or pulse-height tally, cannot join a union defined later.
// Unions also need at least two distinct cells that are in no other union.
TEST(UnionDirectives, Refusals) {
  // Two disjoint unit-sphere cells at the same depth, enclosed by no other cell.
  const std::vector<std::string> two = With(kSpheres, {"C1 0 -1", "C2 0 -2"});
  ExpectRefusals({
      {{"UNION1.5x 0 1 2"},
       "Error in specification of the union \"UNION1.5x\" (the first keyword format must be \"UNION<n>\", where "
       "\"<n>\" is a positive integer number less than 2^31 = 2147483648.\n"},
      {{"MAT 29 1", "UNION1 0 1 2"},
       "Error: Keyword \"UNION\" can be used only in complex geometry mode, but the previous directives imply simple "
       "geometry.\n"},
      {{"UNION1"}, "Error: Missing specification of a union of cells.\n"},
      {{"UNION1 x"}, "Error: Invalid material identifier \"x\" in the definition of a union of cells.\n"},
      {{"UNION1 7 1"},
       "Error: Undefined material identifier \"7\" (M7 must be defined on a line before the union of cells that uses "
       "it).\n"},
      {{"M1 29 1", "UNION1 1"}, "Error: Missing concentration value in the definition of a union of cells.\n"},
      {{"M1 29 1", "UNION1 1 z 1 2"},
       "Error: Invalid concentration value \"z\" in the definition of a union of cells.\n"},
      {{"M1 29 1", "UNION1 1 0 1 2"}, "Error: Zero concentration value in the definition of a union of cells.\n"},
      {{"UNION1 0 \"air"}, "Error: Missing closing quote in the name of a material.\n"},
      {{"UNION1 0"}, "Error: There are no cells listed in the definition of a union of cells.\n"},
      {With(two, {"UNION1 0 CUT_E 1 VOL 3"}),
       "Error: There are no cells listed in the definition of the union of cells \"UNION1\".\n"},
      {With(two, {"UNION1 0 1 x"}), "Error: Invalid cell identifier \"x\".\n"},
      {With(two, {"UNION1 0 1 9"}), "Error: Undefined cell identifier \"9\".\n"},
      {With(two, {"SOURCE_POSITION 3 2", "UNION1 0 1 2"}),
       "Error: Cell 2, which is used in the definition of a union, was previously defined as a source cell (the source "
       "cell that is a union of cells must be defined after the union, and its definition must specify only the first "
       "cell of the union).\n"},
      {With(two, {"UNION1 0 1 1"}),
       "Error: Cell 1 is named twice in the definition of the union of cells \"UNION1\".\n"},
      {With(two, {"UNION1 0 1 2", "UNION2 0 2 1"}), "Error: Cell 2 is already included in another union of cells.\n"},
      {With(two, {"UNION1 0 1 2", "UNION1 0 1 2"}), "Error: Duplicate union identifier \"UNION1\".\n"},
      {With(two, {"C3 0 -3 #1", "UNION1 0 1 2"}),
       "Geometry error: Cells 1 and 2 cannot be parts of the same union of cells, because their depth levels are "
       "different, or because they are inside different cells, which are not themselves parts of a union of cells.\n"},
      {With(two, {"E 0 1 10", "CELL_ENTRY1 2 1 E", "UNION1 0 1 2"}),
       "Error: Cell 2, which is used in the definition of a union, was previously specified in the definition of a "
       "cell-entry tally (the cell-entry tally for a cell that is a part of a union must be defined after the union, "
       "and can be defined only for the first cell of the union).\n"},
      {With(two, {"PULSE_HEIGHT C2 0 1 10", "UNION1 0 1 2"}),
       "Error: Cell 2, which is used in the definition of a union, was previously specified in the definition of a "
       "pulse-height tally (the pulse-height tally for a cell that is a part of a union must be defined after the "
       "union, and can be defined only for the first cell of the union).\n"},
      {With(two, {"UNION1 0 1"}), "Error: Only one cell is listed in the definition of a union of cells.\n"},
      {With(two, {"UNION1 0 1 2 CUT_E"}),
       "Error: Missing value of the cutoff energy in the definition of a union of cells.\n"},
      {With(two, {"UNION1 0 1 2 CUT_P x"}),
       "Error: Illegal value \"x\" of the cutoff energy in the definition of a union of cells (it must be a positive "
       "number).\n"},
      {With(two, {"UNION1 0 1 2 VOL"}),
       "Error: Missing value of the cell volume in the definition of a union of cells.\n"},
      {With(two, {"UNION1 0 1 2 VOL 0"}),
       "Error: Illegal value \"0\" of the cell volume in the definition of a union of cells (it must be a positive "
       "number).\n"},
      {With(two, {"UNION1 0 1 2 FORCE"}),
       "Error: Missing value of the option to apply interaction forcing in a union of cells.\n"},
      {With(two, {"UNION1 0 1 2 FORCE 3"}),
       "Error: Illegal value \"3\" of the option to apply interaction forcing in a union of cells (it must be 0 or "
       "1).\n"},
      {With(two, {"UNION1 0 1 2 FORCE 1 FORCE 1"}),
       "Error: Duplicate specification of FORCE in the definition of the union of cells \"UNION1\".\n"},
  });
}

}  // namespace
