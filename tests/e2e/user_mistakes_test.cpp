// Mistakes a new user makes and what the program must say or do about them,
// each a run of the built Trenqual: a point source outside every cell counts
// every emitted particle; a plane on the entrance face with the reversed
// normal counts what leaves, not the incident beam; a density typed without
// its minus sign is named; a cutoff above the source energy names both
// energies; a source energy above 25 MeV without E_UNIT is named as a
// probable keV, and the console names the source energies with their unit;
// a tally whose ranges miss every particle that reaches it is
// named, and so are energy ranges that cannot count what the source gives
// and a run whose source meets no matter; slips of a cell geometry (a cell's
// or union's cutoff above the source energy, a union without the cutoffs of
// its cells, a redundant bounding surface, a surface no cell names, a
// pulse-height tally of a void cell, a hole that a cell closes round) are
// named; a value read leniently (a unit word, trailing text, a numbered
// keyword not written as its integer) is named and read as the program
// reads it, and a mass thickness or a box with its bounds the other way
// round gives the results of its linear thickness or box; Esc and Q typed
// together stop the run; Ctrl-C and SIGTERM end a
// run with its results; a result folder that cannot be written is found
// before the first history; a second run into the same output or result
// folder is refused; an earlier run's files do not outlive it, a user's
// files in its folder do; an exhausted heap ends the
// run with the program's message; a program that writes directives for ever
// is stopped; an input file begun with the UTF-8 byte-order mark reads as
// without it; a data file that cannot be opened is named with the reason;
// an unknown command-line keyword points to --help; an input file without a
// directive is named as such; a material below its cell, a negative spectrum
// weight, an output file over a file-size limit and a cut auxiliary data
// file are refused with what is wrong named.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/e2e/tally_comparison.h"
#include "tests/support/test_paths.h"

namespace {

// Runs Trenqual on an input given as text (file name `name`), with 2 workers.
PROGRAMRUN RunText(const std::string& name, const std::string& text, const std::vector<std::string>& extra = {}) {
  const std::string program = InstallProgramWithAuxData(MakeScratchFolder("e2e-mistake"));
  if (program.empty()) return PROGRAMRUN{-1, kAuxDataMissing, ""};
  const std::string input = MakeScratchFolder("e2e-mistake-input") + name;
  WriteTextFile(input, text);
  std::vector<std::string> args = {"in", name, "dir", EndfFolder(), "tasks", "2", "seed", "5"};
  args.insert(args.end(), extra.begin(), extra.end());
  return RunProgramOn(program, input, name, args);
}

// A folder holding lead.txt (LeadLayer) to run Trenqual in, with what a test
// puts there first; RunLead runs it there and gives the exit code and console.
struct LEADFOLDER {
  std::string program;
  std::string folder;
  int Run(std::string* console) const {
    const std::string command = "cd '" + folder + "' && '" + program + "' in lead.txt dir '" + EndfFolder() +
                                "' > console.txt 2>&1 < /dev/null";
    const int status = std::system(command.c_str());
    *console = ReadText(folder + "console.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

// 662 keV photons on 1 cm of lead (energies in keV) with two planes on the
// entrance face, normals -z and +z.
std::string LeadLayer(const std::string& conc, const std::string& cutP = "10") {
  return "MAT \"lead\" 82 1\nCONC " + conc +
         "\nTHICK 1\nSurface 0 0 0 0 0 1\nBEAM 0 0 -1 0 0 1\nPART P\nN 200\nE_UNIT keV\nCUT_E 1000\nCUT_P " + cutP +
         "\nE 0 700 7\nPTALLY1 0 0 0 0 0 -1 E\nPTALLY2 0 0 0 0 0 1 E\n662\n";
}

// Installs Trenqual and writes lead.txt into a fresh folder; an empty
// program when the auxiliary data are missing.
LEADFOLDER PrepareLeadFolder(const char* name) {
  LEADFOLDER f;
  f.program = InstallProgramWithAuxData(MakeScratchFolder(name));
  f.folder = MakeScratchFolder(std::string(name) + "-run");
  WriteTextFile(f.folder + "lead.txt", LeadLayer("-11.35"));
  return f;
}

// The counts of the bins whose upper edges lie in (low, high].
double CountsIn(const std::string& file, double low, double high) {
  double n = 0.0;
  for (const TALLYBIN& b : ReadTallyBins(file)) n += b.upper > low && b.upper <= high ? b.count : 0.0;
  return n;
}

double SumOfCounts(const std::string& file) {
  double n = 0.0;
  for (const TALLYBIN& b : ReadTallyBins(file)) n += b.count;
  return n;
}

}  // namespace

// A detector and a point source with no cell around it: a source photon that
// misses the geometry is a history that scores nothing, so the photopeak per
// emitted photon is that of the same problem inside a void world cell (most
// photons miss: counted only the ones that hit, it came out 27 times higher).
TEST(UserMistakes, APointSourceOutsideEveryCellCountsEveryEmittedParticle) {
  const std::string open = ReadText(std::string(E2E_SOURCE_DIR) + "inputs/nai_open_source.txt");
  std::string world = open;
  world.insert(world.find("PART P"), "S3 S 0 0 0 50\nC3 0 -3 #2\n");
  const PROGRAMRUN a = RunText("nai_open.txt", open);
  if (a.exitCode == -1) GTEST_SKIP() << kAuxDataMissing;
  const PROGRAMRUN b = RunText("nai_world.txt", world);
  ASSERT_EQ(a.exitCode, 0) << a.console;
  ASSERT_EQ(b.exitCode, 0) << b.console;
  const double peakOpen = CountsIn(ResultFolder(a, "nai_open.txt") + "PulseHeight_C1.txt", 655.0, 665.0);
  const double peakWorld = CountsIn(ResultFolder(b, "nai_world.txt") + "PulseHeight_C1.txt", 655.0, 665.0);
  EXPECT_GT(peakWorld, 100.0);
  EXPECT_LE(std::fabs(peakOpen - peakWorld), 4.0 * std::sqrt(peakOpen + peakWorld));
  EXPECT_NE(a.console.find("number of source particles = 20000,"), std::string::npos) << a.console;
  EXPECT_NE(a.console.find("Number of source particles that missed the geometry = "), std::string::npos) << a.console;
  EXPECT_EQ(b.console.find("missed the geometry"), std::string::npos) << b.console;
}

// The two planes on the entrance face differ only in their normals: every
// crossing counts with opposite signs in them, and the incident beam, which
// starts on the face, is in neither. With the reversed normal the photons
// leaving through the face count positive.
TEST(UserMistakes, TheEntranceFacePlaneCountsWhatLeavesNotTheIncidentBeam) {
  const PROGRAMRUN run = RunText("front_face.txt", LeadLayer("-11.35"));
  if (run.exitCode == -1) GTEST_SKIP() << kAuxDataMissing;
  ASSERT_EQ(run.exitCode, 0) << run.console;
  const std::string folder = ResultFolder(run, "front_face.txt");
  const double reversed = SumOfCounts(folder + "PTALLY1_E.txt");
  const double along = SumOfCounts(folder + "PTALLY2_E.txt");
  EXPECT_GT(reversed, 0.0);
  EXPECT_LT(reversed, 100.0);  // backscattered photons of 200, not 200 incident ones less
  EXPECT_EQ(reversed, -along);
}

// A concentration without its minus sign: the run goes on (it may be meant),
// but the console and the output file say what was probably meant.
TEST(UserMistakes, ADensityWithoutItsSignIsNamed) {
  const PROGRAMRUN run = RunText("no_sign.txt", LeadLayer("11.35"), {"N", "10"});
  if (run.exitCode == -1) GTEST_SKIP() << kAuxDataMissing;
  ASSERT_EQ(run.exitCode, 0) << run.console;
  const std::string warning =
      "Warning: The atom concentration of the layer (CONC) is 11.35 atoms/cm^3, far below that of a gas at normal "
      "pressure (about 2.7e19): did you mean -11.35 g/cm3?";
  EXPECT_NE(run.console.find(warning), std::string::npos) << run.console;
  EXPECT_NE(ReadText(ResultFolder(run, "no_sign.txt") + "no_sign_out.txt").find(warning), std::string::npos);
  const PROGRAMRUN sound = RunText("with_sign.txt", LeadLayer("-11.35"), {"N", "10"});
  EXPECT_EQ(sound.console.find("Warning: The atom concentration"), std::string::npos) << sound.console;
}

// A range typed in MeV in a problem in keV: the tallies it serves score
// nothing although photons cross their planes and enter their cells; the end
// of the run names each of them with its range. A sound range says nothing.
TEST(UserMistakes, TalliesWhoseRangesMissEveryParticleAreNamed) {
  std::string text = ReadText(std::string(E2E_SOURCE_DIR) + "inputs/device_cells.txt");
  const std::string sound = "E 0 700 70";
  text.replace(text.find(sound), sound.size(), "E 0 0.7 70");
  const PROGRAMRUN run = RunText("wrong_unit.txt", text, {"N", "300"});
  if (run.exitCode == -1) GTEST_SKIP() << kAuxDataMissing;
  ASSERT_EQ(run.exitCode, 0) << run.console;
  for (const char* line :
       {"Warning: PCELL_ENTRY2 scored nothing, although photons entered its cell: its ranges (E 0 - 0.7 keV) miss "
        "every "
        "one of them (a range in the wrong unit?).",
        "Warning: TALLY3 scored nothing, although particles crossed its plane: its ranges (E 0 - 0.7 keV) miss every "
        "one of them (a range in the wrong unit?).",
        "Warning: TALLY4 scored nothing, although particles crossed its plane"}) {
    EXPECT_NE(run.console.find(line), std::string::npos) << line << "\n" << run.console;
  }
  EXPECT_NE(ReadText(ResultFolder(run, "wrong_unit.txt") + "wrong_unit_out.txt").find("Warning: TALLY3 scored nothing"),
            std::string::npos);
  const PROGRAMRUN right =
      RunText("right_unit.txt", ReadText(std::string(E2E_SOURCE_DIR) + "inputs/device_cells.txt"), {"N", "300"});
  EXPECT_EQ(right.console.find("scored nothing"), std::string::npos) << right.console;
}

// How often `text` holds `word`.
size_t Occurrences(const std::string& text, const std::string& word) {
  size_t n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) ++n;
  return n;
}

// Energy ranges that cannot count what the source gives: one in keV read in
// MeV (every count in its first bins), one that ends below the source line
// (the unscattered particles lost), and one whose every count fell into its
// first bin. Each is named once, on the console and in the output file; the
// sound forms, and ranges that leave out the line on purpose, say nothing.
// A first bin that holds every count says nothing when it holds every energy
// of the run (bins of 1 MeV beside a 662 keV line), or holds a few counts
// only, which chance puts there.
TEST(UserMistakes, TallyRangesThatCannotCountTheSourceAreNamed) {
  const std::string layer = "MAT \"lead\" 82 1\nCONC -11.35\nTHICK 1\nBEAM 0 0 -1 0 0 1\nCUT_E 1\n";
  const std::string lead = layer + "PART P\n";
  const std::string plane = "PTALLY1 0 0 1 0 0 1 E";
  const std::string farAbove =
      " ends 1057 times above 0.662 MeV, the highest energy a particle of this run can have: is it in another unit? "
      "Every energy of the input, ranges and source alike, is read in MeV (E_UNIT is not given).";
  const std::string belowLine =
      "Warning: The range E 0 - 600 keV of PTALLY1 ends below the source line at 662 keV: the source photons that "
      "cross its plane unscattered, at the source energy, are not counted; a range that ends at 662 keV or above "
      "counts them.";
  std::string nai = ReadText(std::string(EXAMPLES_DIR) + "nai_detector_cells.txt");
  const std::string line = "E2 661 662 1";
  nai.replace(nai.find(line), line.size(), "E2 650 661.5 1");
  // 20 MeV electrons through 1 mm of aluminium: each deposits about 0.5 MeV, in
  // the first bin of 2 MeV.
  const std::string thin =
      "MAT 13 1\nCONC -2.699\nTHICK 0.1\nBEAM 0 0 -1 0 0 1\nCUT_E 0.1\nCUT_P 0.1\nPART E\nPULSE_HEIGHT 0 200 "
      "100\n20\n";
  struct CASE {
    const char* name;
    std::string text;
    std::string warning;  // empty: no warning
    const char* histories = "100";
  };
  const CASE cases[] = {
      {"pulse height in keV read in MeV", lead + "PULSE_HEIGHT 0 700 140\n0.662\n",
       "Warning: The range 0 - 700 MeV of the pulse-height tally of the whole geometry" + farAbove},
      {"plane range in keV read in MeV", lead + "E 0 700 70\n" + plane + "\n0.662\n",
       "Warning: The range E 0 - 700 MeV of PTALLY1" + farAbove},
      {"both in keV", lead + "E_UNIT keV\nE 0 700 70\n" + plane + "\nPULSE_HEIGHT 0 700 140\n662\n", ""},
      {"annihilation photons of 10 keV positrons", layer + "PART E+\nE_UNIT keV\nE 0 1100 110\n" + plane + "\n10\n",
       ""},
      {"plane range below the line", lead + "E_UNIT keV\nE 0 600 60\n" + plane + "\n662\n", belowLine},
      {"cell-entry range below the line", nai,
       "Warning: The range E2 650 - 661.5 keV of PCELL_ENTRY1 ends below the source line at 662 keV: the source "
       "photons that enter its cell unscattered, at the source energy, are not counted; a range that ends at 662 "
       "keV or above counts them."},
      {"the line kept out by LIM E", lead + "E_UNIT keV\nE 0 600 60\n" + plane + " LIM E 0 600\n662\n", ""},
      {"the source particles kept out by ORG", lead + "E_UNIT keV\nE 0 600 60\n" + plane + " ORG -0\n662\n", ""},
      {"electrons of a photon source", lead + "E_UNIT keV\nE 0 600 60\nETALLY1 0 0 1 0 0 1 E\n662\n", ""},
      {"a spectrum, no line", lead + "E_UNIT keV\nE 0 600 60\n" + plane + "\n10 700\n0 1\n", ""},
      {"every deposit in the first bin", thin,
       "Warning: every count of the pulse-height tally of the whole geometry in the range 0 - 200 MeV fell into its "
       "first bin, of 100 (a range in another unit than MeV, the unit of E_UNIT?)."},
      {"a few deposits in the first bin", thin, "", "15"},
      {"bins of 1 MeV beside the line", lead + "PULSE_HEIGHT 0 20 20\n0.662\n", ""},
      {"crossings in bins of 1 MeV", lead + "E 0 20 20\n" + plane + "\n0.662\n", ""},
      {"deposits spread over the bins", lead + "PULSE_HEIGHT 0 0.7 14\n0.662\n", ""},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    const PROGRAMRUN run = RunText("ranges.txt", c.text, {"N", c.histories});
    if (run.exitCode == -1) GTEST_SKIP() << kAuxDataMissing;
    ASSERT_EQ(run.exitCode, 0) << run.console;
    if (c.warning.empty()) {
      EXPECT_EQ(run.console.find("Warning"), std::string::npos) << run.console;
      continue;
    }
    EXPECT_EQ(Occurrences(run.console, "Warning"), 1u) << run.console;
    EXPECT_NE(run.console.find(c.warning + "\n"), std::string::npos) << run.console;
    EXPECT_NE(ReadText(run.folder + "ranges_out.txt").find(c.warning), std::string::npos);
  }
}

// A beam pointed away from the lead inside a void world: every history ends
// in the void, and the end of the run says so with the source's place, also
// when a cell-entry tally of the world counted the escapes (the tallies then
// counted only source particles in void) and with the place of a far source
// in full; the beam on the lead says nothing, nor does one through 1 cm of
// air in which none of the 300 photons collides: they met matter.
TEST(UserMistakes, ARunWhoseSourceMeetsNoMatterIsNamed) {
  const std::string cells =
      "E_UNIT keV\nM1 82 1\nS1 RPP -5 5 -5 5 0 1\nS2 RPP -10 10 -10 10 -2000000 10\nC1 1 -11.35 -1\n"
      "C2 0 \"world\" -2 #1\nCOORD_X -10 1 -5 1 5 1 10\nCOORD_Y -10 1 -5 1 5 1 10\n"
      "COORD_Z -2000000 1 -10 1 0 1 1 1 10\nPART P\nCUT_E 1000\nE 0 700 70\nPTALLY1 0 0 1 0 0 1 E\nPULSE_HEIGHT C1 E\n";
  const std::string head =
      "Warning: no source particle met matter: the 300 histories made no collision and deposited no "
      "energy, and ";
  // Air, and no plane tally that the photons cross: no collision, no deposit, no count.
  std::string air = cells + "BEAM 0 0 -2 0 0 1\n662\n";
  air.replace(air.find("M1 82 1"), 7, "M1 7 -0.755 8 -0.232 18 -0.013");
  air.replace(air.find("C1 1 -11.35"), 11, "C1 1 -0.001205");
  air.replace(air.find("PTALLY1 0 0 1 0 0 1 E\n"), 22, "");
  const struct {
    const char* name;
    std::string text;
    std::string warning;  // "": no warning at all
    const char* console;  // a line the console holds too, or ""
  } cases[] = {
      {"away.txt", cells + "BEAM 0 0 -2 0 0 -1\n662\n",
       head + "every tally is 0. Check the source at (0, 0, -2) cm along (0, 0, -1) against the cells of matter.", ""},
      {"escapes.txt", cells + "CELL_ENTRY2 2 -1 E\nBEAM 0 0 -2 0 0 -1\n662\n",
       head + "the tallies counted only source particles in void. Check the source at (0, 0, -2) cm along (0, 0, -1) "
              "against the cells of matter.",
       ""},
      {"far.txt", cells + "BEAM 0.5 0 -1234567.5 0 0 -1\n662\n",
       head + "every tally is 0. Check the source at (0.5, 0, -1234567.5) cm along (0, 0, -1) against the cells of "
              "matter.",
       ""},
      {"toward.txt", cells + "BEAM 0 0 -2 0 0 1\n662\n", "", ""},
      {"air.txt", air, "", "total collisions               0  0.0000e+00"},
  };
  for (const auto& c : cases) {
    const PROGRAMRUN run = RunText(c.name, c.text, {"N", "300"});
    if (run.exitCode == -1) GTEST_SKIP() << kAuxDataMissing;
    ASSERT_EQ(run.exitCode, 0) << c.name << "\n" << run.console;
    EXPECT_NE(run.console.find(c.console), std::string::npos) << c.name << "\n" << run.console;
    if (c.warning.empty()) {
      EXPECT_EQ(run.console.find("Warning"), std::string::npos) << c.name << "\n" << run.console;
      continue;
    }
    EXPECT_NE(run.console.find(c.warning + "\n"), std::string::npos) << c.name << "\n" << run.console;
    const std::string stem = std::string(c.name).substr(0, std::string(c.name).find('.'));
    EXPECT_NE(ReadText(ResultFolder(run, c.name) + stem + "_out.txt").find(c.warning), std::string::npos) << c.name;
  }
}

// Inputs that run, but probably not as meant: the warning names the value and
// what to write; the sound form of each says nothing. A source energy above
// 25 MeV without E_UNIT (662 typed for keV), and a cell of a pulse-height
// tally that no coordinate planes bracket (its dose column is lost). Slips of
// a cell geometry, a lead slab in a void world: a cell's or union's photon
// cutoff above the source energy (typed in keV in an input in MeV), which
// ends every photon on entering (an electron cutoff there deposits the
// electrons where they are made, a choice); a union without a cutoff, which
// drops those of its cells; a plane's sign slipped, which leaves the slab
// cut from a box bounded by the other plane alone; a surface that no cell
// names; a pulse-height tally of the void world, which scores nothing; a
// world outside a sphere around the lead (3 where #1 was meant), which leaves
// the rest of the sphere in no cell.
TEST(UserMistakes, ProbableMistakesThatRunAreNamed) {
  // Cut-offs of 1 in the unit in force keep the showers of 662 MeV short.
  const std::string lead =
      "MAT \"lead\" 82 1\nCONC -11.35\nTHICK 1\nBEAM 0 0 -1 0 0 1\nPART P\nN 10\nCUT_E 1\nCUT_P 1\n";
  const std::string nai = ReadText(std::string(EXAMPLES_DIR) + "nai_detector_cells.txt");
  std::string naiWithoutPlanes;
  std::istringstream naiLines(nai);
  for (std::string line; std::getline(naiLines, line);) {
    if (line.rfind("COORD_", 0) != 0) naiWithoutPlanes += line + "\n";
  }
  const std::string unitWarning =
      "Warning: The source energy 662 MeV is above 25 MeV, where clinical beams end: E_UNIT is not given, so the "
      "energies of the input are read in MeV. If they are in keV or eV, add \"E_UNIT keV\" or \"E_UNIT eV\"; write "
      "\"E_UNIT MeV\" to keep MeV without this warning.";
  const std::string doseWarning =
      "Warning: The volume of cell 1 is not determined (not bracketed by X-, Y- and Z-coordinate planes, and VOL "
      "does not give it): its pulse-height file has no dose column.";
  // 662 keV photons on lead cells in a void world (cell 9), read in MeV; the
  // voxel planes bracket the slabs at z = 0 to 1 and 1 to 2.
  const auto inWorld = [](const std::string& cells, const std::string& tally = "") {
    return "M1 82 1\nS9 RPP -10 10 -10 10 -10 10\n" + cells + tally +
           "COORD_X -10 1 -5 1 5 1 10\nCOORD_Y -10 1 -5 1 5 1 10\nCOORD_Z -10 1 0 2 2 1 10\nBEAM 0 0 -5 0 0 1\n"
           "PART P\n0.662\n";
  };
  const std::string slab = "S1 RPP -5 5 -5 5 0 1\n";
  const std::string world = "C9 0 \"world\" -9 #1\n";
  const std::string leadSlab = slab + "C1 1 -11.35 -1\n" + world;
  const std::string twoSlabs = slab +
                               "S3 RPP -5 5 -5 5 1 2\nC1 1 -11.35 -1 CUT_P 0.1\nC3 1 -11.35 -3 CUT_P 0.1\n"
                               "C9 0 \"world\" -9 #1 #3\n";
  // Lead (cell 1) and cell 3 in a void world, and material 2, water.
  const auto slabs = [&](const std::string& c3) {
    return "M2 1 2 8 1\n" + slab + "S3 RPP -5 5 -5 5 1 2\nC1 1 -11.35 -1\n" + c3 + "C9 0 \"world\" -9 #1 #3\n";
  };
  const std::string replacedWarning =
      "Warning: UNION1 is of material 1 at -11.35: its cells take it, and the material of cell 3 (material 2 at -1) "
      "is replaced (a union is of one material: a cell of another belongs outside the union).";
  const std::string boxAndPlanes = "S2 RPP -5 5 -5 5 -1 2\nS3 P 0 0 1 0\nS4 P 0 0 1 1\n";
  const std::string cellCutWarning =
      "Warning: CUT_P 10 MeV of cell 1 is above the highest source energy, 0.662 MeV: every photon ends on "
      "entering the cell. Energies are in MeV (E_UNIT): was the cutoff meant in another unit?";
  const std::string unionCutWarning =
      "Warning: CUT_P 10 MeV of union 1 is above the highest source energy, 0.662 MeV: every photon ends on "
      "entering the union. Energies are in MeV (E_UNIT): was the cutoff meant in another unit?";
  const std::string unionWithoutCutWarning =
      "Warning: UNION1 gives no CUT_P: its cells take the global CUT_P, and the CUT_P of cells 1 (0.1 MeV) and 3 "
      "(0.1 MeV) is dropped (a union's cutoffs replace those of its cells).";
  const std::string redundantWarning =
      "Warning: Region +3 was removed from the definition of cell 1, because another region of the cell lies within "
      "it: the cell is bounded by -2.1 -2.2 -2.3 -2.4 -2.5 +4.";
  const std::string unusedWarning =
      "Warning: Surface S7 is named by no cell, general macrobody, copy or plane tally: it plays no part in the "
      "problem.";
  const std::string ball = "S1 S 0 0 0 2\nC1 1 -11.35 -1\n";
  const std::string holeWarning = " inside sphere S3 of cell 9 lie in no cell, the point (";
  const std::string voidWarning =
      "Warning: PULSE_HEIGHT C9 tallies a void cell: no particle ends in it (its cutoffs are the lowest of the "
      "problem), so no energy is deposited there and the tally scores nothing.";
  struct CASE {
    const char* name;
    std::string text;
    std::string warning;
    bool warned;
  };
  const CASE cases[] = {
      {"662 without E_UNIT", lead + "662\n", unitWarning, true},
      {"662 with E_UNIT MeV", lead + "E_UNIT MeV\n662\n", "Warning: The source energy", false},
      {"662 with E_UNIT keV", lead + "E_UNIT keV\n662\n", "Warning: The source energy", false},
      {"25 MeV without E_UNIT", lead + "25\n", "Warning: The source energy", false},
      {"crystal without planes", naiWithoutPlanes, doseWarning, true},
      {"crystal in its planes", nai, "its pulse-height file has no dose column", false},
      {"a cell's CUT_P in keV", inWorld(slab + "C1 1 -11.35 -1 CUT_P 10\n" + world), cellCutWarning, true},
      {"a cell's CUT_P in MeV", inWorld(slab + "C1 1 -11.35 -1 CUT_P 0.01\n" + world), "Warning: CUT_P", false},
      {"a union's CUT_P in keV", inWorld(twoSlabs + "UNION1 1 -11.35 1 3 CUT_P 10\n"), unionCutWarning, true},
      {"a union's CUT_E of local deposition", inWorld(twoSlabs + "UNION1 1 -11.35 1 3 CUT_P 0.1 CUT_E 1\n"),
       "Warning: CUT_E", false},
      {"a union without CUT_P over cells with one", inWorld(twoSlabs + "UNION1 1 -11.35 1 3\n"), unionWithoutCutWarning,
       true},
      {"a union with its CUT_P", inWorld(twoSlabs + "UNION1 1 -11.35 1 3 CUT_P 0.1\n"), "Warning: UNION1 gives no",
       false},
      {"a union over water", inWorld(slabs("C3 2 -1 -3\n") + "UNION1 1 -11.35 1 3\n"), replacedWarning, true},
      {"a union over lead in atoms/cm^3", inWorld(slabs("C3 1 3.2987e22 -3\n") + "UNION1 1 -11.35 1 3\n"),
       "is replaced", false},
      {"the far plane's sign slipped", inWorld(boxAndPlanes + "C1 1 -11.35 -2 3 4\n" + world), redundantWarning, true},
      {"the slab cut from the box", inWorld(boxAndPlanes + "C1 1 -11.35 -2 3 -4\n" + world),
       "was removed from the definition", false},
      {"a surface no cell names", inWorld(slab + "S7 S 0 0 5 1\nC1 1 -11.35 -1\n" + world), unusedWarning, true},
      {"every surface named", inWorld(leadSlab), "is named by no cell", false},
      {"the world outside a sphere around the lead", inWorld(ball + "S3 S 0 0 0 7\nC9 0 \"world\" -9 3\n"), holeWarning,
       true},
      {"the world around the lead", inWorld(ball + world), "lie in no cell", false},
      {"a pulse height of the void world", inWorld(leadSlab, "PULSE_HEIGHT C9 0 0.7 70\n"), voidWarning, true},
      {"a pulse height of the lead", inWorld(leadSlab, "PULSE_HEIGHT C1 0 0.7 70\n"), "tallies a void", false},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    const PROGRAMRUN run = RunText("probable.txt", c.text, {"N", "100"});
    if (run.exitCode == -1) GTEST_SKIP() << kAuxDataMissing;
    ASSERT_EQ(run.exitCode, 0) << run.console;
    EXPECT_EQ(run.console.find(c.warning) != std::string::npos, c.warned) << run.console;
    if (c.warned) {
      EXPECT_NE(ReadText(run.folder + "probable_out.txt").find(c.warning), std::string::npos);
    }
  }
  // The crystal without its volume: the pulse-height file has no dose column indeed.
  const PROGRAMRUN run = RunText("no_planes.txt", naiWithoutPlanes, {"N", "100"});
  ASSERT_EQ(run.exitCode, 0) << run.console;
  const std::string table = ReadText(ResultFolder(run, "no_planes.txt") + "PulseHeight_C1.txt");
  EXPECT_EQ(table.rfind("E\tN\tE_absorbed\tRelSDev\n", 0), 0u) << table.substr(0, 100);
}

// A forgotten E_UNIT keV: above 25 MeV, where clinical beams end, an energy
// read in MeV is most likely in keV (X-ray tubes, I-125, Am-241, Cd-109,
// Co-57) and is named; MeV sources and clinical beams stay silent. The
// console names the source energies with their unit either way, so that 22
// (Cd-109 in keV or a 22 MeV electron beam) shows what it is read as. Each
// case is set up only (check -1): the energy is not transported.
TEST(UserMistakes, AForgottenEnergyUnitIsNamedAboveTheClinicalBeams) {
  const std::string copper = "MAT \"copper\" 29 1\nCONC -8.96\nTHICK 0.1\nBEAM 0 0 -1 0 0 1\nPART P\nN 200\n";
  struct CASE {
    const char* name;
    const char* lines;    // the unit and the spectrum
    const char* source;   // the console's source line
    const char* warning;  // the highest energy named by the warning; null: no warning
  };
  const CASE cases[] = {
      {"Am-241", "59.5\n", "Source: photons of 59.5 MeV.", "59.5"},
      {"I-125", "27.4 27.5 35.4 35.5\n0 1 0 1\n",
       "Source: photons of 27.5 and 35.5 MeV (lines of a spectrum, bins at most 0.1 MeV wide).", "35.5"},
      {"Cd-109", "21.9 22 87.9 88\n0 1 0 1\n",
       "Source: photons of 22 and 88 MeV (lines of a spectrum, bins at most 0.1 MeV wide).", "88"},
      {"Co-57", "122\n", "Source: photons of 122 MeV.", "122"},
      {"X-ray tube", "10 150\n0 1\n", "Source: photons of 10 to 150 MeV (a spectrum).", "150"},
      {"Am-241 in keV", "E_UNIT keV\n59.5\n", "Source: photons of 59.5 keV.", nullptr},
      {"Am-241 in MeV, meant", "E_UNIT MeV\n59.5\n", "Source: photons of 59.5 MeV.", nullptr},
      {"Cs-137", "0.662\n", "Source: photons of 0.662 MeV.", nullptr},
      {"Co-60", "1.1731 1.1732 1.3324 1.3325\n0 1 0 1\n",
       "Source: photons of 1.1732 and 1.3325 MeV (lines of a spectrum, bins at most 0.0001 MeV wide).", nullptr},
      {"Co-60 mean", "1.25\n", "Source: photons of 1.25 MeV.", nullptr},
      {"6 MV", "0.1 6\n0 1\n", "Source: photons of 0.1 to 6 MeV (a spectrum).", nullptr},
      {"10 MeV", "10\n", "Source: photons of 10 MeV.", nullptr},
      {"18 MeV", "18\n", "Source: photons of 18 MeV.", nullptr},
      {"20 MeV", "20\n", "Source: photons of 20 MeV.", nullptr},
      {"25 MV, the bound", "0.1 25\n0 1\n", "Source: photons of 0.1 to 25 MeV (a spectrum).", nullptr},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    const PROGRAMRUN run = RunText("unit.txt", copper + c.lines, {"check", "-1"});
    if (run.exitCode == -1) GTEST_SKIP() << kAuxDataMissing;
    ASSERT_EQ(run.exitCode, 0) << run.console;
    EXPECT_NE(run.console.find(std::string(c.source) + "\n"), std::string::npos) << run.console;
    if (c.warning == nullptr) {
      EXPECT_EQ(run.console.find("Warning"), std::string::npos) << run.console;
      continue;
    }
    const std::string warning = std::string("Warning: The source energy ") + c.warning +
                                " MeV is above 25 MeV, where clinical beams end: E_UNIT is not given, so the energies "
                                "of the input are read in MeV. If they are in keV or eV, add \"E_UNIT keV\" or "
                                "\"E_UNIT eV\"; write \"E_UNIT MeV\" to keep MeV without this warning.\n";
    EXPECT_NE(run.console.find(warning), std::string::npos) << run.console;
  }
}

// Each case runs a reference input and a variant of it; the variant exits
// with 0, prints its warning (or none) and gives the reference's tally files
// byte for byte: the value is read as the warning says.
TEST(UserMistakes, LenientReadingsAreNamedAndGiveTheResultsOfTheirReading) {
  const std::string layer =
      "MAT 13 1\nCONC -2.699\nTHICK 0.1\nPART E\nN 300\nE 0 1 10\nETALLY1 0 0 0.1 0 0 1 E\nPTALLY1 0 0 0.1 0 0 1 "
      "E\n1\n";
  const std::string cells =
      "M1 82 1\nM2 13 1\nE_UNIT keV\nS1 RPP -5 5 -5 5 0 1\nS2 RPP -5 5 -5 5 1 2\nC1 1 -11.35 -1\nC2 2 -2.699 -2\n"
      "BEAM 0 0 -1 0 0 1\nPART P\nN 2000\nCUT_E 1000\nCUT_P 100\nE 0 700 7\nPTALLY1 0 0 2 0 0 1 E\n662\n";
  struct CASE {
    const char* name;
    const std::string& reference;
    const char* written;  // a line of the reference ...
    const char* variant;  // ... and how the variant writes it
    const char* warning;  // null: none
  };
  const CASE cases[] = {
      {"mass thickness", layer, "THICK 0.1", "THICK -0.2699", nullptr},
      {"unit after the thickness", layer, "THICK 0.1", "THICK 0.1 mm",
       "Warning: line 3: THICK is in cm (a negative value: g/cm^2); \"mm\" is ignored.\n"},
      {"word after the histories", layer, "N 300", "N 300 histories",
       "Warning: line 5: the text \"histories\" after the values of N is ignored.\n"},
      {"box bounds the other way round", cells, "S1 RPP -5 5 -5 5 0 1", "S1 RPP 5 -5 -5 5 1 0", nullptr},
      {"fractional material number", cells, "M2 13 1", "M1.6 13 1", "Warning: line 2: M1.6 is read as material 2.\n"},
      {"fractional cell number", cells, "C2 2", "C1.5 2", "Warning: line 7: C1.5 is read as cell 2.\n"},
      {"text after the distance precision", cells, "E_UNIT keV", "E_UNIT keV\nDISTANCE_PRECISION 1e-12abc",
       "Warning: line 4: the text \"abc\" after 1e-12 is ignored.\n"},
      {"energy flux switch of 2", cells, "E_UNIT keV", "E_UNIT keV\nTALLIES_E_FLUX 2", nullptr},
      {"unit after a cutoff", cells, "CUT_P 100", "CUT_P 100 keV",
       "Warning: line 12: CUT_P is in the unit of E_UNIT (MeV unless E_UNIT says keV or eV); \"keV\" is ignored.\n"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    std::string variant = c.reference;
    variant.replace(variant.find(c.written), std::strlen(c.written), c.variant);
    const PROGRAMRUN a = RunText("reference.txt", c.reference);
    if (a.exitCode == -1) GTEST_SKIP() << kAuxDataMissing;
    const PROGRAMRUN b = RunText("variant.txt", variant);
    ASSERT_EQ(a.exitCode, 0) << a.console;
    ASSERT_EQ(b.exitCode, 0) << b.console;
    if (c.warning != nullptr) {
      EXPECT_NE(b.console.find(c.warning), std::string::npos) << b.console;
    }
    EXPECT_EQ(b.console.find("Warning: line") == std::string::npos, c.warning == nullptr) << b.console;
    const std::string folder = ResultFolder(a, "reference.txt");
    int compared = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name.find("reference") != std::string::npos) continue;  // the output file and what is named after it
      EXPECT_EQ(ReadText(ResultFolder(b, "variant.txt") + name), ReadText(entry.path().string())) << name;
      ++compared;
    }
    EXPECT_GE(compared, 1);
  }
}

// A cutoff above the source energy names both energies; for positrons the
// energy of the source, not the rest energy their tables reach up to.
TEST(UserMistakes, ACutoffAboveTheSourceEnergyNamesBothEnergies) {
  const PROGRAMRUN run = RunText("high_cut.txt", LeadLayer("-11.35", "700"));
  if (run.exitCode == -1) GTEST_SKIP() << kAuxDataMissing;
  EXPECT_EQ(run.exitCode, 1) << run.console;
  EXPECT_NE(run.console.find("Error: source energy is below cutoff energy (highest source energy 662 keV, photon "
                             "cutoff 700 keV)."),
            std::string::npos)
      << run.console;
  for (const char* cutoff : {"1000", "450"}) {
    const PROGRAMRUN positrons =
        RunText("positrons.txt", std::string("MAT 13 1\nCONC -2.699\nTHICK 0.1\nPART E+\nE_UNIT keV\nN 10\nCUT_E ") +
                                     cutoff + "\n400\n");
    EXPECT_EQ(positrons.exitCode, 1) << positrons.console;
    EXPECT_NE(positrons.console.find(std::string("Error: source energy is below cutoff energy (highest source energy "
                                                 "400 keV, electron cutoff ") +
                                     cutoff + " keV)."),
              std::string::npos)
        << positrons.console;
  }
}

// A source at its cutoff runs, as the transport follows a particle at its
// cell's cutoff and ends it only below; one below the cutoff is refused. The
// global cutoff of the layer and a cell's own cutoff (of the cell the beam
// enters) keep one rule, for photons (CUT_P) and electrons (CUT_E) alike.
TEST(UserMistakes, ASourceAtItsCutoffRunsAndOneBelowIsRefused) {
  // The cutoff of the other kind keeps the secondaries short.
  const auto layer = [](const std::string& part, const std::string& cutoff) {
    return "MAT \"lead\" 82 1\nCONC -11.35\nTHICK 1\nBEAM 0 0 -1 0 0 1\nE_UNIT keV\n" +
           std::string(part == "P" ? "CUT_E 1000" : "CUT_P 10") + "\nPART " + part + "\n" + cutoff + "\n662\n";
  };
  // A lead slab alone, which the beam enters first.
  const auto cell = [](const std::string& part, const std::string& cutoff) {
    return "E_UNIT keV\nM1 82 1\nS1 RPP -5 5 -5 5 0 1\nC1 1 -11.35 -1 " + cutoff +
           "\nCOORD_X -5 1 5\nCOORD_Y -5 1 5\nCOORD_Z 0 1 1\nBEAM 0 0 -5 0 0 1\nPART " + part + "\n662\n";
  };
  struct CASE {
    const char* name;
    std::string text;
    const char* refusal;  // null: the run goes through
  };
  const CASE cases[] = {
      {"global CUT_P below", layer("P", "CUT_P 600"), nullptr},
      {"global CUT_P at the line", layer("P", "CUT_P 662"), nullptr},
      {"global CUT_P above", layer("P", "CUT_P 700"),
       "Error: source energy is below cutoff energy (highest source energy 662 keV, photon cutoff 700 keV)."},
      {"global CUT_E below", layer("E", "CUT_E 600"), nullptr},
      {"global CUT_E at the line", layer("E", "CUT_E 662"), nullptr},
      {"global CUT_E above", layer("E", "CUT_E 700"),
       "Error: source energy is below cutoff energy (highest source energy 662 keV, electron cutoff 700 keV)."},
      {"cell CUT_P below", cell("P", "CUT_P 600"), nullptr},
      {"cell CUT_P at the line", cell("P", "CUT_P 662"), nullptr},
      {"cell CUT_P above", cell("P", "CUT_P 700"),
       "Error: source energy is below cutoff energy of the entry cell (highest source energy 662 keV, photon cutoff "
       "700 keV)."},
      {"cell CUT_E below", cell("E", "CUT_E 600"), nullptr},
      {"cell CUT_E at the line", cell("E", "CUT_E 662"), nullptr},
      {"cell CUT_E above", cell("E", "CUT_E 700"),
       "Error: source energy is below cutoff energy of the entry cell (highest source energy 662 keV, electron "
       "cutoff 700 keV)."},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    const PROGRAMRUN run = RunText("cutoff.txt", c.text, {"N", "100"});
    if (run.exitCode == -1) GTEST_SKIP() << kAuxDataMissing;
    EXPECT_EQ(run.exitCode, c.refusal == nullptr ? 0 : 1) << run.console;
    EXPECT_EQ(run.console.find(c.refusal == nullptr ? "Error" : c.refusal) != std::string::npos, c.refusal != nullptr)
        << run.console;
  }
}

// Esc and Q in one write, as a fast typist or a terminal delivers them: the
// run stops at once and ends normally with its summary.
TEST(UserMistakes, EscAndQTypedTogetherStopTheRun) {
  const std::string program = InstallProgramWithAuxData(MakeScratchFolder("e2e-esc-q"));
  if (program.empty()) GTEST_SKIP() << kAuxDataMissing;
  const PROGRAMRUN run = RunProgramOnTerminal(
      program, "lead_uncollided.txt",
      {"in", "lead_uncollided.txt", "dir", EndfFolder(), "tasks", "2", "N", "2000000000"}, {{" s: ", "\x1bq"}}, 60);
  ASSERT_EQ(run.exitCode, 0) << run.console;
  EXPECT_NE(run.console.find("\nThe 'Esc' and 'Q' keys have been pressed. Terminating the simulation.\n"),
            std::string::npos)
      << run.console;
  EXPECT_NE(run.console.find("Elapsed time = "), std::string::npos) << run.console;
}

// SIGINT (Ctrl-C), SIGTERM, SIGHUP and SIGXCPU (a CPU-time limit) during a run of two billion histories: the run
// ends as Esc and Q end it, exit code 0, with every result file normalised to the histories finished, and says so.
// A signal repeated within a second is the same request (coreutils timeout sends it to the program and then to its
// process group); a second request later finds the results written or being written, and loses none of them.
TEST(UserMistakes, CtrlCAndSigtermEndTheRunWithItsResults) {
  struct CASE {
    const char* name;   // the request's signal
    const char* kills;  // the wrapper's commands after the first progress line and a second
  };
  const CASE cases[] = {
      {"INT", "kill -s INT $pid\n"},
      {"TERM", "kill -s TERM $pid\n"},
      {"HUP", "kill -s HUP $pid\n"},
      {"XCPU", "kill -s XCPU $pid\n"},
      {"TERM", "kill -s TERM $pid\nsleep 0.05\nkill -s TERM $pid\n"},
      {"INT", "kill -s INT $pid\nsleep 1.5\nkill -s TERM $pid 2>/dev/null\n"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.kills);
    const std::string folder = MakeScratchFolder("e2e-signal");
    const std::string program = InstallProgramWithAuxData(folder);
    if (program.empty()) GTEST_SKIP() << kAuxDataMissing;
    // The signal comes a second after the run's first progress line (the
    // set-up before it may take long on a busy machine).
    const std::string wrapper = folder + "interrupted.sh";
    WriteTextFile(wrapper, "#!/bin/sh\n'" + program +
                               "' \"$@\" > run.txt 2>&1 &\npid=$!\nn=0\n"
                               "while ! grep -q ' s: ' run.txt && [ $n -lt 600 ]; do sleep 0.1; n=$((n+1)); done\n"
                               "sleep 1\n" +
                               c.kills + "wait $pid\nrc=$?\ncat run.txt\nexit $rc\n");
    chmod(wrapper.c_str(), 0755);
    // Tally files written every second during the run.
    std::string text = ReadText(std::string(E2E_SOURCE_DIR) + "inputs/lead_uncollided.txt");
    text.insert(text.rfind("662"), "TALLIES_OUTPUT_INTERVAL 1\n");
    const std::string input = folder + "lead_uncollided.txt";
    WriteTextFile(input, text);
    const PROGRAMRUN run =
        RunProgramOn(wrapper, input, "lead_uncollided.txt",
                     {"in", "lead_uncollided.txt", "dir", EndfFolder(), "tasks", "2", "N", "2000000000"});
    ASSERT_EQ(run.exitCode, 0) << run.console;
    const std::string name = std::string("SIG") + c.name;
    EXPECT_NE(run.console.find(name + " received: no new history is started"), std::string::npos) << run.console;
    // Short histories end at once: no history is stopped, by a repeat or a later request.
    EXPECT_EQ(run.console.find("received: the histories running are stopped"), std::string::npos) << run.console;
    EXPECT_EQ(run.console.find(" left out"), std::string::npos) << run.console;
    EXPECT_NE(run.console.find("The run was interrupted by " + name + ": the results are those of the "),
              std::string::npos)
        << run.console;
    const size_t at = run.console.find("number of source particles = ");
    ASSERT_NE(at, std::string::npos) << run.console;
    const double histories = std::strtod(run.console.c_str() + at + 29, nullptr);
    EXPECT_GT(histories, 0.0);
    EXPECT_LT(histories, 2e9);
    // The tally file's counts per source particle come from those histories:
    // about 40 % of 662 keV photons cross 1 cm of lead uncollided.
    const std::string results = ResultFolder(run, "lead_uncollided.txt");
    const std::vector<TALLYBIN> bins = ReadTallyBins(results + "PTALLY1_E.txt");
    double sum = 0.0;
    for (const TALLYBIN& b : bins) sum += b.count;
    EXPECT_GT(sum / histories, 0.2) << c.name;
    EXPECT_LT(sum / histories, 1.0) << c.name;
    // The manifest says how many histories the file holds: those of the summary.
    const std::string manifest = ReadText(results + "lead_uncollided_out_files.txt");
    EXPECT_NE(manifest.find("PTALLY1_E.txt\t" + std::to_string(static_cast<uint64_t>(histories)) + "\n"),
              std::string::npos)
        << manifest;
    // The output file says what the tally files written during the run held.
    const std::string output = ReadText(run.folder + "lead_uncollided_out.txt");
    EXPECT_NE(output.find("Tally files written during the run at "), std::string::npos) << output;
  }
}

// A batch job's log (standard output a file): every progress line is a line
// of its own, none joined to the next by a carriage return, the first at the
// run's first tick and the next ten seconds later, not a line a second. The
// job ends the run with SIGTERM once two lines are there.
TEST(UserMistakes, ABatchLogHoldsOneProgressLinePerLineEveryTenSeconds) {
  const std::string folder = MakeScratchFolder("e2e-batch-log");
  const std::string program = InstallProgramWithAuxData(folder);
  if (program.empty()) GTEST_SKIP() << kAuxDataMissing;
  const std::string wrapper = folder + "batch.sh";
  WriteTextFile(
      wrapper,
      "#!/bin/sh\n'" + program +
          "' \"$@\" > run.txt 2>&1 &\npid=$!\nn=0\n"
          "while [ $(cat run.txt 2>/dev/null | grep -c ' s: ') -lt 2 ] && [ $n -lt 1200 ]; do sleep 0.1; n=$((n+1)); "
          "done\nkill -s TERM $pid\nwait $pid\nrc=$?\ncat run.txt\nexit $rc\n");
  chmod(wrapper.c_str(), 0755);
  const PROGRAMRUN run =
      RunProgramOn(wrapper, std::string(E2E_SOURCE_DIR) + "inputs/lead_uncollided.txt", "lead_uncollided.txt",
                   {"in", "lead_uncollided.txt", "dir", EndfFolder(), "tasks", "2", "N", "2000000000"});
  ASSERT_EQ(run.exitCode, 0) << run.console;
  EXPECT_EQ(run.console.find('\r'), std::string::npos) << run.console;
  std::vector<double> times;
  std::istringstream lines(run.console);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(" s: ") == std::string::npos) continue;
    EXPECT_TRUE(IsLoggedProgressLine(line)) << line;
    EXPECT_NE(line.find(", active threads - "), std::string::npos) << line;
    times.push_back(std::strtod(line.c_str(), nullptr));
  }
  ASSERT_GE(times.size(), 2u) << run.console;
  EXPECT_GE(times[0], 1.0);
  EXPECT_LT(times[0], 10.0);
  EXPECT_GE(times[1] - times[0], 9.99) << run.console;
  EXPECT_NE(run.console.find("SIGTERM received: no new history is started"), std::string::npos) << run.console;
}

// The result folder's name taken by a file, or the name of a tally file in
// it taken by a folder: the run stops before its first history, naming what
// is in the way, instead of losing every result (or that tally's) at the end.
TEST(UserMistakes, AResultFolderThatCannotBeWrittenStopsTheRunFirst) {
  struct CASE {
    const char* taken;  // made a folder when it ends in '/', else a file
    const char* message;
  };
  const CASE cases[] = {
      {"Files_lead_out.txt",
       "Error: The result folder \"Files_lead_out.txt\" cannot be written: a file of that name "
       "exists."},
      {"Files_lead_out.txt/PTALLY2_E.txt/",
       "Error: The result folder \"Files_lead_out.txt\" cannot be written: \"Files_lead_out.txt/PTALLY2_E.txt\": Is "
       "a directory."},
      {"Files_lead_out.txt/PTALLY1_E.txt.partial/",
       "Error: The result folder \"Files_lead_out.txt\" cannot be written: "
       "\"Files_lead_out.txt/PTALLY1_E.txt.partial\": Is a directory."},
  };
  for (const CASE& c : cases) {
    const LEADFOLDER f = PrepareLeadFolder("e2e-folder-taken");
    if (f.program.empty()) GTEST_SKIP() << kAuxDataMissing;
    const std::string taken = f.folder + c.taken;
    if (taken.back() == '/')
      std::filesystem::create_directories(taken);
    else
      WriteTextFile(taken, "not a folder");
    std::string console;
    EXPECT_EQ(f.Run(&console), 1) << c.taken << "\n" << console;
    EXPECT_NE(console.find(c.message), std::string::npos) << c.taken << "\n" << console;
    EXPECT_EQ(console.find("Elapsed time"), std::string::npos) << c.taken << "\n" << console;
  }
}

// A run already writing into an output name holds its lock: a second run of
// the same name is refused at once and leaves the first one's file alone.
TEST(UserMistakes, ASecondRunIntoTheSameOutputIsRefused) {
  const LEADFOLDER f = PrepareLeadFolder("e2e-lock");
  if (f.program.empty()) GTEST_SKIP() << kAuxDataMissing;
  WriteTextFile(f.folder + "lead_out.txt", "the first run's output\n");
  const int fd = open((f.folder + "lead_out.txt").c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);  // the first run, as the lock shows it
  std::string console;
  const int code = f.Run(&console);
  close(fd);
  EXPECT_EQ(code, 1) << console;
  EXPECT_NE(console.find("Error: another run is writing results into \"lead_out.txt\" and its result folder."),
            std::string::npos)
      << console;
  EXPECT_EQ(ReadText(f.folder + "lead_out.txt"), "the first run's output\n");
}

// A clean-up script removes the output file of a run still going: the run's
// lock on its result folder still refuses a second run into it (which makes
// no output file), and the first run's copy of its output file, taken from
// the file it holds open, is whole, with its summary. The manifest lists the
// files with the histories they hold.
TEST(UserMistakes, TheLockHoldsWhenTheOutputFileIsRemovedDuringTheRun) {
  const LEADFOLDER f = PrepareLeadFolder("e2e-lock-removed");
  if (f.program.empty()) GTEST_SKIP() << kAuxDataMissing;
  const std::string run = "'" + f.program + "' in lead.txt dir '" + EndfFolder() + "' tasks 2 N ";
  WriteTextFile(f.folder + "two_runs.sh",
                "#!/bin/sh\n" + run +
                    "2000000000 > first.txt 2>&1 < /dev/null &\npid=$!\nn=0\n"
                    "while ! grep -q ' s: ' first.txt && [ $n -lt 600 ]; do sleep 0.1; n=$((n+1)); done\n"
                    "rm lead_out.txt\n" +
                    run + "100 > second.txt 2>&1 < /dev/null\necho $? > second_code.txt\n" +
                    "kill -s TERM $pid\nwait $pid\necho $? > first_code.txt\n");
  ASSERT_EQ(std::system(("cd '" + f.folder + "' && sh two_runs.sh").c_str()), 0);
  const std::string second = ReadText(f.folder + "second.txt");
  EXPECT_EQ(ReadText(f.folder + "second_code.txt"), "1\n") << second;
  EXPECT_NE(second.find("Error: another run is writing results into \"lead_out.txt\" and its result folder."),
            std::string::npos)
      << second;
  EXPECT_FALSE(std::filesystem::exists(f.folder + "lead_out.txt"));
  const std::string first = ReadText(f.folder + "first.txt");
  ASSERT_EQ(ReadText(f.folder + "first_code.txt"), "0\n") << first;
  const size_t at = first.find("number of source particles = ");
  ASSERT_NE(at, std::string::npos) << first;
  const std::string histories = std::to_string(std::strtoll(first.c_str() + at + 29, nullptr, 10));
  const std::string results = f.folder + "Files_lead_out.txt/";
  const std::string copy = ReadText(results + "lead_out.txt");
  EXPECT_EQ(copy.rfind("Command line:", 0), 0u) << copy;
  EXPECT_NE(copy.find("number of source particles = " + histories + ","), std::string::npos) << copy;
  EXPECT_EQ(ReadText(results + "lead_out_files.txt"), "file\thistories\tplacing\nPTALLY1_E.txt\t" + histories +
                                                          "\nPTALLY2_E.txt\t" + histories + "\nlead_out.txt\t" +
                                                          histories + "\n");
}

// Run twice into one result folder: the second run removes the first one's
// files that it does not write again (a tally taken out of the input), and
// nothing else. Files a user put there under names like the program's stay,
// and so do an older version's, which no manifest lists; a temporary of a
// name this run writes is cleared.
TEST(UserMistakes, ARerunRemovesTheEarlierRunsFilesAndNoOneElses) {
  const LEADFOLDER f = PrepareLeadFolder("e2e-rerun");
  if (f.program.empty()) GTEST_SKIP() << kAuxDataMissing;
  const std::string results = f.folder + "Files_lead_out.txt/";
  std::filesystem::create_directories(results);
  const char* const kNotTheRunsFiles[] = {
      "PulseHeight_fit.txt",        "TALLY_notes.txt", "d7.txt",
      "ETALLY1_E_paper_figure.txt", "my_notes.txt",    "PTALLY7_E.txt"};  // the last of an older version
  for (const char* name : kNotTheRunsFiles) WriteTextFile(results + name, "mine\n");
  WriteTextFile(results + "PTALLY2_E.txt.partial", "a killed run's temporary\n");
  std::string console;
  ASSERT_EQ(f.Run(&console), 0) << console;
  EXPECT_FALSE(std::filesystem::exists(results + "PTALLY2_E.txt.partial"));
  EXPECT_TRUE(std::filesystem::exists(results + "PTALLY2_E.txt"));

  std::string input = ReadText(f.folder + "lead.txt");
  input.erase(input.find("PTALLY2"), input.find('\n', input.find("PTALLY2")) - input.find("PTALLY2") + 1);
  WriteTextFile(f.folder + "lead.txt", input);
  ASSERT_EQ(f.Run(&console), 0) << console;
  EXPECT_FALSE(std::filesystem::exists(results + "PTALLY2_E.txt"));
  EXPECT_TRUE(std::filesystem::exists(results + "PTALLY1_E.txt"));
  for (const char* name : kNotTheRunsFiles) EXPECT_EQ(ReadText(results + name), "mine\n") << name;
  EXPECT_EQ(ReadText(results + "lead_out_files.txt"),
            "file\thistories\tplacing\nPTALLY1_E.txt\t200\nlead_out.txt\t200\n");
}

// The address space cut to 25 and 30 MB (ulimit -v) on the aluminium example:
// wherever the set-up runs out, the run ends with the program's message and
// exit code 1, never by an escaped exception (exit 134). The sanitizers'
// shadow memory cannot live under such a limit.
TEST(UserMistakes, AnExhaustedHeapEndsWithTheProgramsMessage) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit under ulimit -v";
#endif
  for (const char* kB : {"25000", "30000"}) {
    const std::string folder = MakeScratchFolder("e2e-heap");
    const std::string program = InstallProgramWithAuxData(folder);
    if (program.empty()) GTEST_SKIP() << kAuxDataMissing;
    const std::string wrapper = folder + "limited.sh";
    WriteTextFile(wrapper, "#!/bin/sh\nulimit -v " + std::string(kB) + "\nexec '" + program + "' \"$@\"\n");
    chmod(wrapper.c_str(), 0755);
    const PROGRAMRUN run =
        RunProgramOn(wrapper, std::string(EXAMPLES_DIR) + "aluminium_layer.txt", "aluminium_layer.txt",
                     {"in", "aluminium_layer.txt", "dir", EndfFolder(), "tasks", "1", "N", "10"});
    EXPECT_EQ(run.exitCode, 1) << kB << " kB\n" << run.console;
    EXPECT_NE(run.console.find("Error: Memory allocation failed ("), std::string::npos) << kB << " kB\n" << run.console;
  }
}

// An ENDF folder like the shared one with lead's relaxation file damaged: one
// letter O for a zero in the K-shell binding energy ("88O11.0000"). The run
// is refused with the file, the line and the field named, instead of losing
// the K-shell physics with exit code 0.
TEST(UserMistakes, AnEndfNumberThatDoesNotParseIsRefusedWithItsPlace) {
  namespace fs = std::filesystem;
  const std::string endf = MakeScratchFolder("e2e-damaged-endf");
  const std::string shared = EndfFolder();
  for (const char* sub : {"electrons", "photoat"}) fs::create_directory_symlink(shared + sub, endf + sub);
  fs::create_directories(endf + "atomic_relax");
  for (const auto& entry : fs::directory_iterator(shared + "atomic_relax")) {
    const std::string name = entry.path().filename().string();
    if (name != "atom-082_Pb_000.endf") fs::create_symlink(entry.path(), endf + "atomic_relax/" + name);
  }
  std::string lead = ReadText(shared + "atomic_relax/atom-082_Pb_000.endf");
  const size_t at = lead.find(" 88011.0000 2.00000000");
  ASSERT_NE(at, std::string::npos);
  lead[at + 3] = 'O';
  WriteTextFile(endf + "atomic_relax/atom-082_Pb_000.endf", lead);
  const std::string program = InstallProgramWithAuxData(MakeScratchFolder("e2e-damaged-endf-program"));
  if (program.empty()) GTEST_SKIP() << kAuxDataMissing;
  const std::string input = MakeScratchFolder("e2e-damaged-endf-input") + "lead.txt";
  WriteTextFile(input, LeadLayer("-11.35"));
  const PROGRAMRUN run = RunProgramOn(program, input, "lead.txt", {"in", "lead.txt", "dir", endf, "N", "100"});
  EXPECT_EQ(run.exitCode, 1) << run.console;
  EXPECT_NE(run.console.find("Error: Wrong format of the ENDF file \"" + endf +
                             "atomic_relax/atom-082_Pb_000.endf\": field 1 of line 87 (\" 88O11.0000\") is not a "
                             "number."),
            std::string::npos)
      << run.console;
  EXPECT_EQ(run.console.find("Elapsed time"), std::string::npos) << run.console;
}

// A program that writes directives for ever, in a batch run where no key can
// stop it: it is stopped once it has written a million lines (about 10 s), and
// the run ends with the message naming the program and the bound, exit code 1,
// before any output file or result folder is made.
TEST(UserMistakes, AProgramWritingDirectivesForEverIsStopped) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a million lines take minutes under a sanitizer; the driver's tests take the same path with a "
                  "small bound";
#endif
  namespace fs = std::filesystem;
  const std::string folder = MakeScratchFolder("e2e-endless-program");
  const std::string program = InstallProgram(folder);
  WriteTextFile(folder + "endless.txt",
                "MAT 13 1\nTHICK 0.2\nPROGRAM gen\n  while (1) {\n    Dir(\"0.5 1\")\n  }\nEND PROGRAM\n");
  // 120 s at most: a program that is never stopped fails the test instead of
  // hanging it.
  const std::string command = "cd '" + folder + "' && timeout 120 '" + program + "' in endless.txt dir '" +
                              EndfFolder() + "' > console.txt 2>&1 < /dev/null";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string console = ReadText(folder + "console.txt");
  EXPECT_NE(console.find("Error: The PROGRAM block \"gen\" wrote more than 1000000 directive lines, the limit of a "
                         "program's directive output.\n"),
            std::string::npos)
      << console;
  EXPECT_FALSE(fs::exists(folder + "endless_out.txt"));
  EXPECT_FALSE(fs::exists(folder + "Files_endless_out.txt"));
}

// Slips met before the first history, each a run of its own input with its
// command line after "in start.txt": what the console says (and the output
// file holds, where one is made). A file that an editor began with the UTF-8
// byte-order mark reads as without it; a data file that cannot be opened (a
// `dir` of a missing folder, a program copied without its Data/ folder) is
// named with the system's reason; an unknown command-line keyword points to
// the list of keywords; an input file without a directive (empty, or
// comments only) is named as such. A program tried alone under check 0 runs
// and ends with exit code 0 and a warning; a run of it is refused. A density
// in kg/m^3 (a layer's or a cell's) is warned of; an output name that
// differs from the input's only in case is another file and is written; two
// lines meant as one energy each, a void cell given a density, a material
// defined below the cell that uses it and a negative weight in the spectrum
// are refused with messages that name the slip. An output file that a
// file-size limit (ulimit -f) cuts in the echo of the input, and an
// auxiliary data file cut by 1000 bytes (an interrupted copy), end the run
// with the file named, before any history.
TEST(UserMistakes, SlipsAtTheStartOfARunAreReadOrNamed) {
  const std::string folder = MakeScratchFolder("e2e-start-slips");
  const std::string program = InstallProgramWithAuxData(folder);
  if (program.empty()) GTEST_SKIP() << kAuxDataMissing;
  const std::string bare = MakeScratchFolder("e2e-start-slips-bare") + "Trenqual";
  std::filesystem::copy_file(program, bare);
  std::filesystem::permissions(bare, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
  // One block of 512 bytes (1024 in bash) at most per file: the echo of the
  // NaI example alone is longer.
  const std::string limited = folder + "limited.sh";
  WriteTextFile(limited, "#!/bin/sh\nulimit -f 1\nexec '" + program + "' \"$@\"\n");
  std::filesystem::permissions(limited, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
  // A program whose IonDWBA.dat lacks its last 1000 bytes (the link to the
  // built file replaced by a cut copy).
  const std::string cutFolder = MakeScratchFolder("e2e-start-slips-cut");
  const std::string cut = InstallProgramWithAuxData(cutFolder);
  const std::string ionData = cutFolder + "Data/IonDWBA.dat";
  const std::string intactIonData = ReadText(ionData);
  ASSERT_GT(intactIonData.size(), 1000u);
  std::filesystem::remove(ionData);
  WriteTextFile(ionData, intactIonData.substr(0, intactIonData.size() - 1000));
  const std::string dashes(89, '-');
  const std::string noFolder = folder + "no-such-folder/";
  const std::string noDirective =
      "Error: The input file \"start.txt\" holds no directive: it is empty, or holds only blank lines, comments and "
      "program blocks that write none.\n";
  const std::string tried = "PROGRAM try\n  x = 2 ^ 10\n  Print(\"x = \", x)\nEND PROGRAM\n";
  const std::string triedAlone =
      "Warning: The input file \"start.txt\" holds no directive: its program blocks write none (a run, or check -1, "
      "refuses it).\n";
  const std::string lead = LeadLayer("-11.35");
  const std::string cobalt = lead.substr(0, lead.rfind("662\n")) + "1173\n1332\n";
  const std::string nai = ReadText(std::string(EXAMPLES_DIR) + "nai_detector_cells.txt");
  const auto naiWithCell = [&nai](const std::string& cell) {
    std::string text = nai;
    return text.replace(text.find("C1 1 -3.67 -1"), 13, cell);
  };
  // The can's aluminium, M2, moved below the cells.
  std::string naiMaterialBelow = nai;
  const size_t m2 = naiMaterialBelow.find("M2 13 1");
  const std::string m2Line = naiMaterialBelow.substr(m2, naiMaterialBelow.find('\n', m2) + 1 - m2);
  naiMaterialBelow.erase(m2, m2Line.size());
  naiMaterialBelow.insert(naiMaterialBelow.find("PART P"), m2Line);
  const std::string leadKg =
      "Warning: The density of the layer (CONC) is 11350 g/cm^3, above that of osmium (22.6 g/cm^3), the densest "
      "element: a density in kg/m^3? In g/cm^3 it is -11.35.\n";
  const std::string naiKg =
      "Warning: The density of cell 1 is 3670 g/cm^3, above that of osmium (22.6 g/cm^3), the densest element: a "
      "density in kg/m^3? In g/cm^3 it is -3.67.\n";
  struct CASE {
    const char* name;
    std::string program;
    std::string text;               // the input file
    std::vector<std::string> args;  // after "in start.txt"
    int exitCode;
    std::string console;  // a part of the console
    std::string output;   // a part of the output file; "" when not looked at
  };
  const CASE cases[] = {
      {"byte-order mark",
       program,
       "\xEF\xBB\xBF" + LeadLayer("-11.35"),
       {"dir", EndfFolder(), "check", "-1"},
       0,
       "Source: photons of 662 keV.\n",
       "Input file:\n" + dashes + "\nMAT \"lead\" 82 1\n"},
      {"dir of a missing folder",
       program,
       LeadLayer("-11.35"),
       {"dir", noFolder, "check", "-1"},
       1,
       "Error: File " + noFolder +
           "electrons/e-082_Pb_000.endf could not be opened for reading: No such file or directory (see the Trenqual "
           "user manual for the links to the ZIP files with the complete set of ENDF/B electroatomic, photoatomic and "
           "atomic relaxation data).\n",
       ""},
      {"unknown command-line keyword",
       program,
       LeadLayer("-11.35"),
       {"dir", EndfFolder(), "threads", "2"},
       1,
       "Error: Invalid command-line keyword \"threads\" (run \"Trenqual --help\" for the list of keywords).\n",
       ""},
      {"empty input file", program, "", {"dir", EndfFolder()}, 1, noDirective, noDirective},
      {"input file of comments only",
       program,
       "// 662 keV photons on lead, to be written\n\n",
       {"dir", EndfFolder()},
       1,
       noDirective,
       noDirective},
      {"a program tried alone", program, tried, {"check", "0"}, 0, "x = 1024\n" + triedAlone, triedAlone},
      {"a program alone run", program, tried, {"dir", EndfFolder()}, 1, "x = 1024\n" + noDirective, noDirective},
      {"program without its Data folder",
       bare,
       LeadLayer("-11.35"),
       {"dir", EndfFolder(), "check", "-1"},
       1,
       "Error: File " + bare.substr(0, bare.size() - 8) +
           "Data/Brems_angular_prob_dens.dat could not be opened for reading: No such file or directory.\n",
       ""},
      {"a density in kg/m^3", program, LeadLayer("-11350"), {"dir", EndfFolder(), "check", "-1"}, 0, leadKg, leadKg},
      {"a cell's density in kg/m^3",
       program,
       naiWithCell("C1 1 -3670 -1"),
       {"dir", EndfFolder(), "check", "-1"},
       0,
       naiKg,
       naiKg},
      {"output name differing in case", program, lead, {"out", "START.txt", "check", "0"}, 0, "", ""},
      {"two lines meant as an energy each",
       program,
       cobalt,
       {"dir", EndfFolder(), "check", "-1"},
       1,
       "Error: The weight value corresponding to the first energy value is non-zero: line 15 (\"1332\") is read as "
       "the weights of the energies before it, 1332 as the weight of the first energy, 1173, which must be 0 "
       "(E_CONTIGUOUS 1: the spectrum is its energies, then as many weights). Lines meant as one energy each?\n",
       ""},
      {"a void cell with a density",
       program,
       naiWithCell("C1 0 -3.67 -1"),
       {"dir", EndfFolder(), "check", "-1"},
       1,
       "Error: A void cell takes no concentration: \"-3.67\" after the material 0 of cell 1 is no surface or "
       "macrobody facet.\n",
       ""},
      {"a material defined below its cell",
       program,
       naiMaterialBelow,
       {"dir", EndfFolder(), "check", "-1"},
       1,
       "Error: Undefined material identifier \"2\" (M2 must be defined on a line before the cell that uses it).\n",
       "Error in line 20 of input file \"start.txt\": C2 2 -2.699 -2 #1 "},
      {"a negative weight in the spectrum",
       program,
       lead.substr(0, lead.rfind("662\n")) + "100 200 300\n0 1 -0.5\n",
       {"dir", EndfFolder(), "check", "-1"},
       1,
       "Error: Negative number -0.5 in the source energy spectrum: energies and weights must not be negative.\n",
       "Error in line 15 of input file \"start.txt\": 0 1 -0.5\n"},
      {"an output file over a file-size limit",
       limited,
       nai,
       {"dir", EndfFolder(), "check", "-1"},
       1,
       "Error: File \"start_out.txt\" could not be written: File too large.\n",
       ""},
      {"an auxiliary data file cut by 1000 bytes",
       cut,
       lead,
       {"dir", EndfFolder(), "check", "-1"},
       1,
       "Error in file " + ionData +
           ": the checksum table at its end is damaged or cut short (build the data files again with "
           "AuxDataBuilder).\n",
       ""},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input = MakeScratchFolder("e2e-start-slips-input") + "start.txt";
    WriteTextFile(input, c.text);
    std::vector<std::string> args = {"in", "start.txt"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const PROGRAMRUN run = RunProgramOn(c.program, input, "start.txt", args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.console;
    EXPECT_NE(run.console.find(c.console), std::string::npos) << run.console;
    if (!c.output.empty()) {
      EXPECT_NE(ReadText(run.folder + "start_out.txt").find(c.output), std::string::npos);
    }
  }
}
