// Slips of a complex geometry that the input reads without an error but that
// change the problem, named at set-up: a bounding surface the cell analysis
// drops as redundant, a surface or transformation that nothing names, a
// union whose material or missing cutoff replaces its cells', a cutoff of a
// cell or union above every energy of the source's particles, a pulse-height
// tally of a void cell. Each warning is true of the problem: what changes
// nothing says nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "driver/directives/geometry_records.h"
#include "tests/directives/geometry_test_support.h"
#include "tests/directives/warning_test_support.h"

namespace {

// The lines of a problem around its cells: lead, a point beam of the source
// (0.662 MeV photons), the world cell C9 (void, inside S9) around the cells
// inner.
std::vector<std::string> Problem(const std::vector<std::string>& body, const std::string& inner = "#1",
                                 const std::vector<std::string>& after = {},
                                 const std::vector<std::string>& source = {"PART P", "0.662"}) {
  std::vector<std::string> lines = {"M1 82 1", "S9 RPP -20 20 -20 20 -20 20"};
  lines.insert(lines.end(), body.begin(), body.end());
  lines.push_back("C9 0 \"world\" -9 " + inner);
  lines.insert(lines.end(), after.begin(), after.end());
  lines.insert(lines.end(), {"BEAM 0 0 -15 0 0 1", "N 100"});
  lines.insert(lines.end(), source.begin(), source.end());
  return lines;
}

// Three planes z = 10, 0 and 1 make a slab 1 cm thick as -2 3 -4; with the
// sign of S4 flipped, S3 is redundant and the cell is 9 cm of lead. The
// analysis drops a redundant side silently; the set-up names it and what
// bounds the cell then.
TEST(GeometryWarnings, ARedundantBoundingSurfaceIsNamedWithWhatBoundsTheCell) {
  const std::vector<std::string> planes = {"S2 P 0 0 1 10", "S3 P 0 0 1 0", "S4 P 0 0 1 1", "S5 P 0 0 1 9",
                                           "S6 CY 0 0 0 0 0 1 5"};
  auto cell = [&](const std::string& items) {
    std::vector<std::string> body = planes;
    body.push_back("C1 1 -11.35 -6 " + items);
    return Problem(body);
  };
  const std::string removed = "removed from the definition of cell 1";
  ExpectWarnings(
      {
          {"flipped plane", cell("-2 3 4"),
           "Warning: Region +3 was removed from the definition of cell 1, because another region of the cell lies "
           "within it: the cell is bounded by -6 -2 +4."},
          {"a plane more than needed", cell("-2 3 -4"),
           "Warning: Region -2 was removed from the definition of cell 1, because another region of the cell lies "
           "within it: the cell is bounded by -6 +3 -4."},
          {"two", cell("-2 3 4 -5"),
           "Warning: Regions -2 and +3 were removed from the definition of cell 1, because other regions of the cell "
           "lie within them: the cell is bounded by -6 +4 -5."},
          {"none redundant", cell("3 -4"), ""},
          {"a side named twice", cell("3 -4 3"), ""},
      },
      removed);

  // A single facet is named like a surface; the facets of a body named whole
  // that the cell's other sides cut off go unnamed, as does a plane that
  // coincides with a facet on the same side (it bounds the cell all the same).
  const std::vector<std::string> box = {"S5 RPP -5 5 -5 5 0 10", "S7 S 0 0 5 3"};
  std::vector<std::string> facet = box, slab = box, sphere = box;
  facet.push_back("C1 1 -11.35 -7 -5.5");
  slab.insert(slab.end(), {"S3 P 0 0 1 0", "S4 P 0 0 1 1", "C1 1 -11.35 -5 3 -4"});
  sphere.push_back("C1 1 -11.35 -5 -7");
  ExpectWarnings(
      {
          {"single facet", Problem(facet),
           "Warning: Region -5.5 was removed from the definition of cell 1, because another region of the cell lies "
           "within it: the cell is bounded by -7."},
          {"slab of a box", Problem(slab), ""},
          {"ball in a box", Problem(sphere), ""},
      },
      removed);
  ASSERT_EQ(RunWarnings(Problem(slab)).code, 0);
  EXPECT_EQ(directives::geometry.cellArrays[static_cast<size_t>(FindCell(1))].redundant.size(), 2u);  // z facets

  // Cells that lose the same regions (a plane named in every cell that a
  // program generates) share one warning; a cell that loses others has its own.
  std::vector<std::string> slabs = planes;
  slabs.insert(slabs.end(), {"S7 P 0 0 1 2", "S8 P 0 0 1 3", "C1 1 -11.35 -6 3 -4 -5", "C2 1 -11.35 -6 4 -7 -5",
                             "C3 1 -11.35 -6 7 -8 -5 -2"});
  const WARNINGRUN run = RunWarnings(Problem(slabs, "#1 #2 #3"));
  ASSERT_EQ(run.code, 0) << run.console;
  EXPECT_EQ(Count(run.console, "was removed from the definition"), 1u) << run.console;
  EXPECT_EQ(Count(run.console, "were removed from the definition"), 1u) << run.console;
  EXPECT_EQ(Count(run.console,
                  "Warning: Region -5 was removed from the definitions of cells 1 and 2, because another region of "
                  "each of them lies within it: cell 1, for one, is bounded by -6 +3 -4.\n"),
            1u)
      << run.console;
  EXPECT_EQ(Count(run.console,
                  "Warning: Regions -5 and -2 were removed from the definition of cell 3, because other regions of "
                  "the cell lie within them: the cell is bounded by -6 +7 -8.\n"),
            1u)
      << run.console;
}

// A surface that no cell, general macrobody, copy or plane tally names plays
// no part; one named only by a macrobody, a copy or a tally is in use.
TEST(GeometryWarnings, ASurfaceThatNothingNamesIsNamed) {
  const std::string prefix = "named by no cell, general macrobody, copy or plane tally";
  ExpectWarnings(
      {
          {"every surface used", Problem({"S1 S 0 0 0 2", "C1 1 -11.35 -1"}), ""},
          {"a sphere", Problem({"S1 S 0 0 0 2", "S7 S 0 0 5 1", "C1 1 -11.35 -1"}),
           "Warning: Surface S7 is named by no cell, general macrobody, copy or plane tally: it plays no part in the "
           "problem."},
          {"a plane and a box", Problem({"S12 RPP -1 1 -1 1 -1 1", "S1 S 0 0 0 2", "S3 P 0 0 1 0", "C1 1 -11.35 -1"}),
           "Warning: Surfaces S3 and S12 are named by no cell, general macrobody, copy or plane tally: they play no "
           "part in the problem."},
          {"named by a macrobody, a copy or a tally",
           Problem({"S1 S 0 0 0 2", "S2 P 0 0 1 0", "S3 MB -1 2", "S6 RPP -1 1 -1 1 5 6", "TR1 0 0 3", "S10 1 6",
                    "S8 P 0 1 0 0", "C1 1 -11.35 3", "C2 1 -11.35 -10"},
                   "#1 #2", {"E 0 1 10", "PTALLY1 S8 E"}),
           ""},
      },
      prefix);
}

// A transformation that no surface, cell copy or other transformation names
// plays no part; one named by any of them is in use.
TEST(GeometryWarnings, ATransformationThatNothingNamesIsNamed) {
  const std::string prefix = "named by no surface, cell copy or other transformation";
  const std::string sphere = "S1 S 0 0 0 2";
  ExpectWarnings(
      {
          {"one", Problem({sphere, "TR1 0 0 1", "C1 1 -11.35 -1"}),
           "Warning: Transformation TR1 is named by no surface, cell copy or other transformation: it plays no part "
           "in the problem."},
          {"two", Problem({"TR3 1 0 0", sphere, "TR1 0 0 1", "C1 1 -11.35 -1"}),
           "Warning: Transformations TR3 and TR1 are named by no surface, cell copy or other transformation: they "
           "play no part in the problem."},
          {"named by a surface, a cell copy and another transformation",
           Problem({"TR1 0 0 1", "TR2 TR1 0 0 2", "S1 2 S 0 0 0 1", "TR3 5 0 0", "C1 1 -11.35 -1", "C2 1 -11.35 TR3 1"},
                   "#1 #2"),
           ""},
      },
      prefix);
}

// The cells of a union take its material and concentration: a cell of
// another substance is named; cells of the union's own say nothing, however
// written: an atom concentration for the density, or another material of the
// same composition (M3). 3.2987e22 atoms/cm^3 is lead's 11.35 g/cm^3.
TEST(GeometryWarnings, AUnionOverCellsOfAnotherMaterialIsNamed) {
  auto problem = [](const std::string& c3, const std::string& unionLine) {
    return Problem({"M2 1 2 8 1", "M3 82 1", "S1 RPP -5 5 -5 5 0 1", "S3 RPP -5 5 -5 5 1 2", "C1 1 -11.35 -1", c3},
                   "#1 #3", {unionLine});
  };
  const std::string prefix = "Warning: UNION1 is";
  // The warning of a lead union that replaced the material of cell 3.
  auto replaced = [](const std::string& cell3) {
    return "Warning: UNION1 is of material 1 at -11.35: its cells take it, and the material of cell 3 (" + cell3 +
           ") is replaced (a union is of one material: a cell of another belongs outside the union).";
  };
  ExpectWarnings(
      {
          {"water into lead", problem("C3 2 -1 -3", "UNION1 1 -11.35 1 3"), replaced("material 2 at -1")},
          {"another density", problem("C3 1 -10 -3", "UNION1 1 -11.35 1 3"), replaced("material 1 at -10")},
          {"a void union", problem("C3 0 -3", "UNION1 0 1 3"),
           "Warning: UNION1 is void: its cells take it, and the material of cell 1 (material 1 at -11.35) is "
           "replaced (a union is of one material: a cell of another belongs outside the union)."},
          {"a density 0.4 % apart", problem("C3 1 -11.3 -3", "UNION1 1 -11.35 1 3"), replaced("material 1 at -11.3")},
          {"the same composition at another density", problem("C3 3 -10 -3", "UNION1 1 -11.35 1 3"),
           replaced("material 3 at -10")},
          {"the same material", problem("C3 1 -11.35 -3", "UNION1 1 -11.35 1 3"), ""},
          {"the same density in atoms/cm^3", problem("C3 1 3.2987e22 -3", "UNION1 1 -11.35 1 3"), ""},
          {"a union in atoms/cm^3", problem("C3 1 -11.35 -3", "UNION1 1 3.2987e22 1 3"), ""},
          {"the same composition under another number", problem("C3 3 -11.35 -3", "UNION1 1 -11.35 1 3"), ""},
          {"void cells, void union",
           Problem({"S1 RPP -5 5 -5 5 0 1", "S3 RPP -5 5 -5 5 1 2", "C1 0 -1", "C3 0 -3"}, "#1 #3", {"UNION1 0 1 3"}),
           ""},
      },
      prefix);
}

// A union's cutoffs stand for its cells': one that gives none leaves its
// cells the global cutoff, whatever they gave. A cell that gave the global
// cutoff loses nothing.
TEST(GeometryWarnings, AUnionWithoutACutoffOverCellsThatGiveOneIsNamed) {
  const std::vector<std::string> cells = {"S1 RPP -5 5 -5 5 0 1", "S3 RPP -5 5 -5 5 1 2", "C1 1 -11.35 -1 CUT_P 0.01",
                                          "C3 1 -11.35 -3 CUT_P 0.02 CUT_E 0.1"};
  auto problem = [&](const std::string& options) { return Problem(cells, "#1 #3", {"UNION1 1 -11.35 1 3" + options}); };
  const WARNINGRUN none = RunWarnings(problem(""));
  ASSERT_EQ(none.code, 0) << none.console;
  for (const std::string& warning :
       {std::string("Warning: UNION1 gives no CUT_E: its cells take the global CUT_E, and the CUT_E of cell 3 (0.1 "
                    "MeV) is dropped (a union's cutoffs replace those of its cells)."),
        std::string("Warning: UNION1 gives no CUT_P: its cells take the global CUT_P, and the CUT_P of cells 1 (0.01 "
                    "MeV) and 3 (0.02 MeV) is dropped (a union's cutoffs replace those of its cells).")}) {
    EXPECT_EQ(Count(none.console, warning + "\n"), 1u) << none.console;
    EXPECT_EQ(Count(none.output, "\n" + warning + "\n"), 1u) << none.output;
  }
  // Cell 3 given as c3, the union's line, and the global CUT_P.
  auto withCell3 = [&](const std::string& c3, const std::string& options) {
    std::vector<std::string> lines =
        Problem({cells[0], cells[1], cells[2], c3}, "#1 #3", {"UNION1 1 -11.35 1 3" + options, "CUT_P 0.01"});
    return lines;
  };
  const std::vector<std::string> global = withCell3(cells[3], " CUT_E 0.2");
  const std::vector<std::string> bothGlobal = withCell3("C3 1 -11.35 -3 CUT_P 0.01", " CUT_E 0.2");
  // The default CUT_E of 100 eV, given in MeV.
  const std::vector<std::string> eV = withCell3("C3 1 -11.35 -3 CUT_E 1e-4", " CUT_P 0.03");
  ExpectWarnings({{"the union gives both", problem(" CUT_P 0.03 CUT_E 0.2"), ""},
                  {"CUT_E only", problem(" CUT_E 0.2"),
                   "Warning: UNION1 gives no CUT_P: its cells take the global CUT_P, and the CUT_P of cells 1 (0.01 "
                   "MeV) and 3 (0.02 MeV) is dropped (a union's cutoffs replace those of its cells)."},
                  {"one cell gave the global cutoff", global,
                   "Warning: UNION1 gives no CUT_P: its cells take the global CUT_P, and the CUT_P of cell 3 (0.02 "
                   "MeV) is dropped (a union's cutoffs replace those of its cells)."},
                  {"both gave the global cutoff", bothGlobal, ""},
                  {"the default cutoff in MeV", eV, ""}},
                 "Warning: UNION1 gives no");
}

// A cell's or union's own cutoff of the source's particle kind above the
// highest source energy ends every source particle on entering: most often
// a cutoff in another unit. At the source energy the particles go on, and a
// cutoff of the other kind (CUT_E 2000 keV in a photon run) only deposits the
// secondaries where they are made, as a global one does.
TEST(GeometryWarnings, ACutoffAboveTheSourceEnergyOfItsKindIsNamed) {
  const std::string slab = "S1 RPP -5 5 -5 5 0 1";
  auto problem = [&](const std::string& cell, const std::vector<std::string>& source = {"PART P", "0.662"}) {
    return Problem({slab, cell}, "#1", {}, source);
  };
  const std::string prefix = "is above the highest source energy";
  ExpectWarnings(
      {
          {"CUT_P 10 MeV for 10 keV", problem("C1 1 -11.35 -1 CUT_P 10"),
           "Warning: CUT_P 10 MeV of cell 1 is above the highest source energy, 0.662 MeV: every photon ends on "
           "entering the cell. Energies are in MeV (E_UNIT): was the cutoff meant in another unit?"},
          {"electrons", problem("C1 1 -11.35 -1 CUT_E 1000", {"PART E", "1"}),
           "Warning: CUT_E 1000 MeV of cell 1 is above the highest source energy, 1 MeV: every electron and "
           "positron ends on entering the cell. Energies are in MeV (E_UNIT): was the cutoff meant in another "
           "unit?"},
          {"at the source energy", problem("C1 1 -11.35 -1 CUT_P 0.662"), ""},
          {"electrons ended where made in a photon run", problem("C1 1 -11.35 -1 CUT_E 2", {"PART P", "0.662"}), ""},
          {"keV", problem("C1 1 -11.35 -1 CUT_P 10", {"PART P", "E_UNIT keV", "662"}), ""},
          {"below", problem("C1 1 -11.35 -1 CUT_P 0.6"), ""},
          {"a global cutoff", problem("C1 1 -11.35 -1", {"CUT_P 1", "PART E", "0.662"}), ""},
          {"a void cell", problem("C1 0 -1 CUT_P 10"), ""},
          {"a union",
           Problem({slab, "S3 RPP -5 5 -5 5 1 2", "C1 1 -11.35 -1", "C3 1 -11.35 -3"}, "#1 #3",
                   {"UNION2 1 -11.35 1 3 CUT_P 1"}),
           "Warning: CUT_P 1 MeV of union 2 is above the highest source energy, 0.662 MeV: every photon ends on "
           "entering the union. Energies are in MeV (E_UNIT): was the cutoff meant in another unit?"},
          {"positrons: their annihilation photons", problem("C1 1 -11.35 -1 CUT_P 1.7", {"PART E+", "0.662"}), ""},
      },
      prefix);
}

// Nothing deposits energy in a void cell that no particle ends in: a
// pulse-height tally of it scores nothing.
TEST(GeometryWarnings, APulseHeightTallyOfAVoidCellIsNamed) {
  const std::vector<std::string> cells = {"S1 RPP -5 5 -5 5 0 1", "S3 RPP -5 5 -5 5 1 2", "C1 1 -11.35 -1", "C3 0 -3"};
  auto problem = [&](const std::string& tally, const std::string& world = "#1 #3",
                     const std::vector<std::string>& more = {}) {
    std::vector<std::string> after = more;
    after.push_back(tally);
    return Problem(cells, world, after);
  };
  const std::string prefix = "Warning: PULSE_HEIGHT";
  ExpectWarnings(
      {
          {"the void world", problem("PULSE_HEIGHT C9 0 1 10"),
           "Warning: PULSE_HEIGHT C9 tallies a void cell: no particle ends in it (its cutoffs are the lowest of the "
           "problem), so no energy is deposited there and the tally scores nothing."},
          {"a void cell, twice", problem("PULSE_HEIGHT C3 0 1 10", "#1 #3", {"PULSE_HEIGHT C3 0 1 20"}),
           "Warning: PULSE_HEIGHT C3 tallies a void cell: no particle ends in it (its cutoffs are the lowest of the "
           "problem), so no energy is deposited there and the tally scores nothing."},
          {"lead", problem("PULSE_HEIGHT C1 0 1 10"), ""},
          {"the whole geometry", problem("PULSE_HEIGHT 0 1 10"), ""},
          {"a void union", problem("PULSE_HEIGHT C1 0 1 10", "#1 #3", {"UNION4 0 1 3"}),
           "Warning: PULSE_HEIGHT C1 tallies a void union (UNION4): no particle ends in it (its cutoffs are the "
           "lowest of the problem), so no energy is deposited there and the tally scores nothing."},
      },
      prefix, true);
  // A void cell with a higher cutoff than its neighbours takes the particles
  // that enter it below that cutoff.
  std::vector<std::string> absorber = {"S1 RPP -5 5 -5 5 0 1", "S3 RPP -5 5 -5 5 1 2", "C1 1 -11.35 -1",
                                       "C3 0 -3 CUT_P 0.1"};
  ExpectWarnings({{"an absorber", Problem(absorber, "#1 #3", {"PULSE_HEIGHT C3 0 1 10"}), ""}}, prefix, true);
}

}  // namespace
