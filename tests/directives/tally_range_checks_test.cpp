// Energy ranges of tallies that cannot count what the source gives, named
// after the input: a range below the source line where the unscattered source
// particles reach the tally (and where they do not, the reason that holds
// there), a pulse-height range of a photon source below its full-energy peak
// or far below its energy (in another unit). Each warning is true of the
// problem: a range that loses nothing says nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/directives/warning_test_support.h"

namespace {

// 662 keV photons (energies in keV) of a pencil beam from z = -1 along +z on
// 1 cm of lead between z = 0 and 1, with the lines given.
std::vector<std::string> LeadLayer(const std::vector<std::string>& tallies, const std::string& part = "P",
                                   const std::string& energy = "662") {
  std::vector<std::string> lines = {"MAT 82 1",     "CONC -11.35", "THICK 1", "BEAM 0 0 -1 0 0 1",
                                    "PART " + part, "E_UNIT keV",  "N 100",   "CUT_E 1000"};
  lines.insert(lines.end(), tallies.begin(), tallies.end());
  lines.push_back(energy);
  return lines;
}

// The same photons in a void world (cell 9) around a water box (cell 1,
// -5 < z < 5), from the source lines given.
std::vector<std::string> WaterBox(const std::vector<std::string>& tallies, const std::vector<std::string>& source) {
  std::vector<std::string> lines = {"E_UNIT keV",
                                    "M1 1 2 8 1",
                                    "S1 RPP -5 5 -5 5 -5 5",
                                    "S9 RPP -20 20 -20 20 -20 20",
                                    "C1 1 -1 -1",
                                    "C9 0 -9 #1",
                                    "PART P",
                                    "N 100",
                                    "CUT_E 1000",
                                    "E 0 600 60"};
  lines.insert(lines.end(), source.begin(), source.end());
  lines.insert(lines.end(), tallies.begin(), tallies.end());
  lines.push_back("662");
  return lines;
}

std::string Unscattered(const std::string& tally, const std::string& reach) {
  return "Warning: The range E 0 - 600 keV of " + tally +
         " ends below the source line at 662 keV: the source photons that " + reach +
         " unscattered, at the source energy, are not counted; a range that ends at 662 keV or above counts them.";
}

std::string Scattered(const std::string& tally) {
  return "Warning: The range E 0 - 600 keV of " + tally +
         " ends below the source line at 662 keV: no source photons cross its plane unscattered, yet those that "
         "cross it with more than 600 keV are not counted; a range that ends at 662 keV or above counts them.";
}

const char* const kBelowLine = "ends below the source line";

// The beam of the simple geometry starts where it enters the layer and its
// unscattered photons fly on, out of the layer too: a plane ahead of the
// entry (or a stack reaching ahead of it) loses the line; the front face,
// where the beam starts, a plane between the origin and the layer and one
// along the beam see only scattered photons.
TEST(TallyRangeChecks, APlaneTallyIsToldWhetherTheBeamOfTheLayerCrossesIt) {
  const std::string e = "E 0 600 60";
  ExpectWarnings(
      {
          {"the back face", LeadLayer({e, "PTALLY1 0 0 1 0 0 1 E"}), Unscattered("PTALLY1", "cross its plane")},
          {"inside the layer", LeadLayer({e, "PTALLY1 0 0 0.5 0 0 -1 E"}), Unscattered("PTALLY1", "cross its plane")},
          {"a stack from the front face in", LeadLayer({e, "PTALLY1 0 0 0 0 0 1 5 0.1 E"}),
           Unscattered("PTALLY1", "cross its plane")},
          {"the front face, backscatter", LeadLayer({e, "PTALLY1 0 0 0 0 0 -1 E"}), Scattered("PTALLY1")},
          {"the front face, normal inward", LeadLayer({e, "PTALLY1 0 0 0 0 0 1 E"}), Scattered("PTALLY1")},
          {"between the source and the layer", LeadLayer({e, "PTALLY1 0 0 -0.5 0 0 -1 E"}), Scattered("PTALLY1")},
          {"beyond the layer", LeadLayer({e, "PTALLY1 0 0 5 0 0 1 E"}), Unscattered("PTALLY1", "cross its plane")},
          {"along the beam", LeadLayer({e, "PTALLY1 0 0 0 1 0 0 E"}), Scattered("PTALLY1")},
          {"a range up to the line", LeadLayer({"E 0 662 60", "PTALLY1 0 0 0 0 0 -1 E"}), ""},
      },
      kBelowLine);
}

// In the complex geometry a plane counts as crossed when it lies ahead of the
// source along some of its directions: a pencil beam or a cone pointed away
// from it does not cross it, an isotropic source does.
TEST(TallyRangeChecks, APlaneTallyIsToldWhetherTheSourceDirectionsReachIt) {
  const std::string behind = "PTALLY1 0 0 -12 0 0 -1 E";
  const std::vector<std::string> beam = {"BEAM 0 0 -10 0 0 1"};
  const std::vector<std::string> cone = {"SOURCE_POSITION 1 0 0 -10", "SOURCE_DIRECTION 2 0 0 1 80"};
  const std::vector<std::string> isotropic = {"SOURCE_POSITION 1 0 0 -10", "SOURCE_DIRECTION 3"};
  // A disc of radius 3 in the plane z = -10, its particles along -x.
  const std::vector<std::string> disc = {"SOURCE_POSITION 2 0 0 -10 0 0 1 3 0", "SOURCE_DIRECTION 1 -1 0 0"};
  ExpectWarnings(
      {
          {"ahead of a beam", WaterBox({"PTALLY1 0 0 5 0 0 1 E"}, beam), Unscattered("PTALLY1", "cross its plane")},
          {"behind a beam", WaterBox({behind}, beam), Scattered("PTALLY1")},
          {"behind a cone of 80 degrees", WaterBox({behind}, cone), Scattered("PTALLY1")},
          {"beside a cone of 80 degrees", WaterBox({"PTALLY1 0 0 -11 1 0 1 E"}, cone),
           Unscattered("PTALLY1", "cross its plane")},
          {"behind an isotropic point", WaterBox({behind}, isotropic), Unscattered("PTALLY1", "cross its plane")},
          {"across a disc", WaterBox({"PTALLY1 2 0 0 1 0 0 E"}, disc), Unscattered("PTALLY1", "cross its plane")},
          {"beside a disc", WaterBox({"PTALLY1 5 0 0 1 0 0 E"}, disc), Scattered("PTALLY1")},
      },
      kBelowLine);
}

// The particles of a volume source start inside their cell: the entries into
// it are never unscattered, its exits are. Another cell is entered and left.
TEST(TallyRangeChecks, ACellEntryTallyOfAVolumeSourceCellCountsItsExitsOnly) {
  const std::vector<std::string> volume = {"SOURCE_POSITION 3 1", "SOURCE_DIRECTION 3"};
  const std::vector<std::string> beam = {"BEAM 0 0 -10 0 0 1"};
  ExpectWarnings(
      {
          {"entries into the source cell", WaterBox({"PCELL_ENTRY1 1 1 E"}, volume), ""},
          {"exits from the source cell", WaterBox({"PCELL_ENTRY1 1 -1 E"}, volume),
           Unscattered("PCELL_ENTRY1", "leave its cell")},
          {"both at the source cell", WaterBox({"PCELL_ENTRY1 1 2 E"}, volume),
           Unscattered("PCELL_ENTRY1", "leave its cell")},
          {"entries from a beam", WaterBox({"PCELL_ENTRY1 1 1 E"}, beam),
           Unscattered("PCELL_ENTRY1", "enter its cell")},
          {"net flow from a beam", WaterBox({"PCELL_ENTRY1 1 0 E"}, beam),
           Unscattered("PCELL_ENTRY1", "enter or leave its cell")},
      },
      kBelowLine);
}

// A photon line deposits its whole energy in a detector of any thickness: a
// pulse-height range below it loses the full-energy peak, and one far below
// every source energy is most likely in another unit. A charged source in a
// thin detector deposits a small share by design.
TEST(TallyRangeChecks, APulseHeightRangeBelowAPhotonSourceIsNamed) {
  const std::string prefix = "Warning: The range";
  ExpectWarnings(
      {
          {"below the line", LeadLayer({"PULSE_HEIGHT 0 600 120"}),
           "Warning: The range 0 - 600 keV of the pulse-height tally of the whole geometry ends below the source "
           "line at 662 keV: the histories that absorb a whole source photon (the full-energy peak) are not "
           "counted; a range that ends at 662 keV or above counts them."},
          {"MeV numbers in keV", LeadLayer({"PULSE_HEIGHT 0 0.7 70"}),
           "Warning: The range 0 - 0.7 keV of the pulse-height tally of the whole geometry ends 946 times below 662 "
           "keV, the highest source energy: is it in another unit? Every energy of the input, ranges and source "
           "alike, is read in keV (E_UNIT keV)."},
          {"a spectrum far above the range", LeadLayer({"PULSE_HEIGHT 0 0.15 30"}, "P", "10 150\n0 1"),
           "Warning: The range 0 - 0.15 keV of the pulse-height tally of the whole geometry ends 1000 times below "
           "150 keV, the highest source energy: is it in another unit? Every energy of the input, ranges and source "
           "alike, is read in keV (E_UNIT keV)."},
          {"up to the line", LeadLayer({"PULSE_HEIGHT 0 662 662"}), ""},
          {"a spectrum below its top", LeadLayer({"PULSE_HEIGHT 0 100 100"}, "P", "10 150\n0 1"), ""},
          {"electrons, a thin detector", LeadLayer({"PULSE_HEIGHT 0 0.7 70"}, "E", "1000"), ""},
      },
      prefix);
}

// A photon sets no electron in motion with more than its own energy, and an
// electron is followed only above the cutoff of the cell it is made in: with
// every cutoff of matter at or above the highest source energy, the electron
// tallies of a photon run stay 0. A cutoff below it, a void cell's cutoff
// aside, a charged source or tallies that count photons say nothing.
TEST(TallyRangeChecks, ElectronTalliesThatNoElectronReachesAreNamed) {
  const auto layer = [](const std::string& cutE, const std::string& part, const std::string& energy,
                        const std::string& tally) {
    return std::vector<std::string>{"MAT 82 1",     "CONC -11.35", "THICK 1", "BEAM 0 0 -1 0 0 1",
                                    "PART " + part, "E_UNIT keV",  "N 100",   cutE,
                                    "E 0 700 70",   tally,         energy};
  };
  const auto box = [](const std::string& cutE, const std::string& water, const std::string& world,
                      const std::string& tallies) {
    return std::vector<std::string>{"E_UNIT keV",
                                    "M1 1 2 8 1",
                                    "S1 RPP -5 5 -5 5 -5 5",
                                    "S9 RPP -20 20 -20 20 -20 20",
                                    water,
                                    world,
                                    "PART P",
                                    "N 100",
                                    cutE,
                                    "E 0 700 70",
                                    "BEAM 0 0 -10 0 0 1",
                                    tallies,
                                    "662"};
  };
  const std::string water = "C1 1 -1 -1";
  const std::string world = "C9 0 -9 #1";
  const std::string tail =
      ", is at or above 662 keV, the highest source energy, and a photon sets no electron in motion with more than "
      "its own energy. A CUT_E below the energies to count follows them.";
  const std::string head = "Warning: No electron or positron is followed in this photon run, so ";
  ExpectWarnings(
      {
          {"CUT_E 1000 keV, a 662 keV line", layer("CUT_E 1000", "P", "662", "ETALLY1 0 0 1 0 0 1 E"),
           head + "ETALLY1 counts nothing: the electron cutoff CUT_E, 1000 keV" + tail},
          {"CUT_E at the line", layer("CUT_E 662", "P", "662", "ETALLY 0 0 0 0 0 -1 E"),
           head + "ETALLY counts nothing: the electron cutoff CUT_E, 662 keV" + tail},
          {"a spectrum up to the cutoff", layer("CUT_E 662", "P", "10 662\n0 1", "ETALLY1 0 0 1 0 0 1 E"),
           head + "ETALLY1 counts nothing: the electron cutoff CUT_E, 662 keV" + tail},
          {"CUT_E below the line", layer("CUT_E 661", "P", "662", "ETALLY1 0 0 1 0 0 1 E"), ""},
          {"electrons of the source", layer("CUT_E 1000", "E", "2000", "ETALLY1 0 0 1 0 0 1 E"), ""},
          {"positrons of the source", layer("CUT_E 1000", "E+", "2000", "ETALLY1 0 0 1 0 0 1 E"), ""},
          {"a photon tally", layer("CUT_E 1000", "P", "662", "PTALLY1 0 0 1 0 0 1 E"), ""},
          {"a tally of every particle", layer("CUT_E 1000", "P", "662", "TALLY1 0 0 1 0 0 1 E"), ""},
          {"cell-entry and plane tallies", box("CUT_E 1000", water, world, "ECELL_ENTRY2 1 1 E\nETALLY3 0 0 5 0 0 1 E"),
           head + "ETALLY3 and ECELL_ENTRY2 count nothing: the electron cutoff CUT_E, 1000 keV" + tail},
          {"a void cell's own low cutoff", box("CUT_E 1000", water, world + " CUT_E 10", "ECELL_ENTRY2 1 1 E"),
           head + "ECELL_ENTRY2 counts nothing: the electron cutoff CUT_E, 1000 keV" + tail},
          {"the cell's own high cutoff", box("CUT_E 10", water + " CUT_E 2000", world, "ECELL_ENTRY2 1 1 E"),
           head + "ECELL_ENTRY2 counts nothing: the electron cutoff CUT_E of every cell of matter, 2000 keV or more" +
               tail},
          {"the cell's own low cutoff", box("CUT_E 1000", water + " CUT_E 10", world, "ECELL_ENTRY2 1 1 E"), ""},
      },
      "No electron or positron is followed");
}

}  // namespace
