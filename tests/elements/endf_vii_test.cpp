// The ENDF/B-VII path of the element loader on a small hand-written element
// (classic numbers, INT 5 photon tables, two-range tables, elastic data in
// MF 26 / MT 526), and every message of a broken file with its exit code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "core/elem.h"
#include "driver/data/element_load_steps.h"
#include "driver/data/element_loader.h"
#include "tests/support/endf_fixture.h"
#include "tests/support/test_paths.h"

namespace {

// Owns what one load produces: the loader's return code, its console output split in two, the
// scratch folder and the staging element. The destructor body frees the element's tables before
// the unique_ptr deletes the element itself, because member destructors run after the body.
struct LOADED {
  int code = 0;
  std::string printed;        // console output but the warnings on wide elastic grids
  std::string gridWarnings;   // those warnings
  // Messages name files as this folder followed by a path such as electrons/e-003_Li_000.endf, so
  // the tests use it as a plain prefix.
  std::string folder;
  std::unique_ptr<ElemStaging> elem{new ElemStaging()};
  ~LOADED() { FreeElementTables(elem.get()); }
};

// Points the loader at the scratch folder and leaves the other options at their defaults.
ELEMENTLOADOPTIONS ViiOptions(const std::string& folder) {
  ELEMENTLOADOPTIONS options;
  options.endfFolder = folder;
  options.useDPWelasticScatteringCrossSections = 0;  // the ENDF elastic data with the last-cosine check
  options.dopplerBroadening = 0;                     // no Compton profiles
  return options;
}

// Writes the three ENDF files of the element, then loads element 3 (Li in the messages). It
// captures everything printed, so the tests can compare the output exactly once the grid warnings
// are set aside.
void Load(const ENDFVIIELEMENT& files, LOADED* out) {
  out->folder = MakeScratchFolder("endf_vii");
  ASSERT_TRUE(WriteEndfViiElement(out->folder, files));
  testing::internal::CaptureStdout();
  out->code = LoadElement(3, ViiOptions(out->folder), out->elem.get());
  const std::string console = testing::internal::GetCapturedStdout();
  // The fixture tabulates its elastic distributions at two energies only.
  size_t start = 0;
  // When there is no final newline, find gives npos and the min turns it into the last index, so a
  // trailing line is still taken whole. For "ab\ncd", end is 2 ("ab\n") and then 4 ("cd"). An
  // empty console skips the loop, so size() - 1 is never evaluated.
  while (start < console.size()) {
    const size_t end = std::min(console.find('\n', start), console.size() - 1);
    // Each line keeps its newline, so both strings keep the exact line breaks. rfind(prefix, 0) ==
    // 0 tests only whether the line starts with the warning text.
    const std::string line = console.substr(start, end + 1 - start);
    (line.rfind("Warning: The elastic angular distributions of", 0) == 0 ? out->gridWarnings : out->printed) += line;
    start = end + 1;
  }
}

// Removes `count` lines of section (mf, mt) from line `row` on (1 = head).
void DropLines(std::string& text, int mf, int mt, int row, int count) {
  // Builds the MF/MT part of an ENDF line as five characters, for example mf 28 and mt 533 give
  // "28533". It is compared with columns 71 to 75, which start at offset 70.
  char tag[8];
  std::snprintf(tag, sizeof tag, "%2d%3d", mf, mt);
  size_t start = 0;
  int seen = 0;
  // Only lines carrying the tag are counted. After an erase, start is not advanced, because the
  // next line has moved into place. Row 6 with count 2 therefore removes the 6th and 7th lines of
  // the section.
  while (start < text.size() && count > 0) {
    const size_t end = text.find('\n', start);
    if (text.compare(start + 70, 5, tag) == 0 && ++seen >= row) {
      text.erase(start, end + 1 - start);
      --count;
      continue;
    }
    start = end + 1;
  }
}

// The unmodified fixture must load with return code 0. The only extra output allowed is the
// warning that its elastic data cover just two energies, and that warning is matched by substring.
TEST(EndfVii, SmallElementLoadsWithTheSeventhGenerationRules) {
  LOADED l;
  Load(MakeEndfViiElement(), &l);
  ASSERT_EQ(l.code, 0) << l.printed;
  EXPECT_NE(l.gridWarnings.find("of Li (Z = 3) are tabulated at 10 eV and 1e+11 eV"), std::string::npos)
      << l.gridWarnings;
  const ElemStaging& e = *l.elem;
  // Electro-atomic: MT 526 is the elastic section; classic numbers read.
  EXPECT_EQ(e.nSections, 5);
  EXPECT_EQ(e.nSubshells, 2);
  EXPECT_EQ(e.sectionN[0], 5);
  EXPECT_DOUBLE_EQ(e.sectionCs[0][0], 1e6);
  EXPECT_DOUBLE_EQ(e.sectionEnergy[3][0], kViiBindingK);
  EXPECT_EQ(e.ionDesignator[0], 1);
  EXPECT_EQ(e.ionDesignator[1], 2);
  // The fixture has two elastic energies, and each distribution must end at cosine 1 with its
  // cumulative value at 1.
  ASSERT_EQ(e.elasticNE, 2);
  for (int i = 0; i < e.elasticNE; ++i) {
    // Small-angle mode 0 continues each distribution to cosine 1.
    EXPECT_EQ(e.elasticCos[i][e.elasticN[i] - 1], 1.0);
    EXPECT_EQ(e.elasticCum[i][e.elasticN[i] - 1], 1.0);
  }
  EXPECT_EQ(e.excLossN, 5);
  EXPECT_EQ(e.ionSpecNE[0], 2);
  EXPECT_EQ(e.ionSpecCum[1][1][e.ionSpecN[1][1] - 1], 1.0);
  // Photo-atomic: INT 5 tables keep their points (no lin-lin refinement) and
  // get log-log exponents; two-range tables are lin-lin on the first interval.
  EXPECT_EQ(e.cohN, 8);
  EXPECT_NEAR(e.cohSlope[0], -1.5, 1e-6);
  ASSERT_EQ(e.ppN, 4);
  // The first range is lin-lin: a rise of 1e-4 between 1.022e6 and 1.5e6 eV. The second range is
  // log-log, going from 1e-4 to 1e-2 over 1.5e6 to 1e7 eV.
  EXPECT_NEAR(e.ppSlope[0], 1e-4 / (1.5e6 - 1.022e6), 1e-15);
  EXPECT_NEAR(e.ppSlope[1], std::log(1e-2 / 1e-4) / std::log(1e7 / 1.5e6), 1e-6);
  // The form factor's first range is lin-lin and flat. The second range is a log-log exponent from
  // 3 down to 1 over the arguments 1e-3 to 1.
  EXPECT_NEAR(e.ffSlope[0], 0.0, 1e-12);
  EXPECT_NEAR(e.ffSlope[1], std::log(1.0 / 3.0) / std::log(1.0 / 1e-3), 1e-6);
  EXPECT_EQ(e.photoionN[0], 6);
  EXPECT_DOUBLE_EQ(e.photoionEnergy[1][0], kViiBindingL1);
  EXPECT_EQ(e.anomRealN, 2);
  // Relaxation: tabulated transition energies kept, probabilities normalised.
  EXPECT_EQ(e.subshellDesignator[0], 1);
  EXPECT_DOUBLE_EQ(e.bindingEnergy[1], kViiBindingK);
  ASSERT_EQ(e.nTransitions[1], 2);
  // The first K transition carries the K binding energy minus the L1 binding energy.
  EXPECT_NEAR(e.transEnergy[1][0], kViiBindingK - kViiBindingL1, 1e-9);
  EXPECT_NEAR(e.transProb[1][0], kViiKRadiativeProb, 1e-12);
  EXPECT_EQ(e.transCum[1][1], 1.0);
  // Subshell 2 has no transitions in the fixture, so its count stays 0.
  EXPECT_EQ(e.nTransitions[2], 0);
  EXPECT_EQ(e.cumOccupancy[1], 1.0);
}

// A relative offset of 0.8e-5 is accepted. The broken case of 2e-5 below is refused with
// "Incorrect transition energy found."
TEST(EndfVii, TransitionEnergyWithinOnePartIn1e5Passes) {
  ENDFVIIELEMENT files = MakeEndfViiElement();
  const double tabulated = (kViiBindingK - kViiBindingL1) * (1.0 + 0.8e-5);
  ASSERT_TRUE(SetEndfField(files.relaxation, 28, 533, 4, 3, EndfNumberField(tabulated)));
  LOADED l;
  Load(files, &l);
  EXPECT_EQ(l.code, 0) << l.printed;
}

// Every message starts with a newline. The loader then follows each one with the line naming the
// file.
const char* const kLinLin =
    "\nWrong interpolation law (only lin-lin interpolation is implemented for all electron interactions).\n";
const char* const kOneRange =
    "\nWrong number of interpolation ranges (only one interpolation range is implemented for all tables except "
    "scattering form factors and pair production cross sections).\n";

// The code printed is the section code mf * 1000 + mt; for example, mf 23 and mt 528 give 23528. A
// check made at an end line prints 0.
std::string WrongFormat(int code) {
  return "Wrong format of the ENDF input file (code = " + std::to_string(code) + ").\n";
}

// which 0 is the first range (must be lin-lin), 1 is the second range (must be log-log), and any
// other value is a wrong count of ranges.
std::string TwoRangeMessage(int which, const std::string& table) {
  if (which == 0)
    return "\nWrong interpolation law in the first interpolation range specified for the " + table +
           " table (should be lin-lin).\n";
  if (which == 1)
    return "\nWrong interpolation law in the second interpolation range specified for the " + table +
           " table (should be log-log).\n";
  return "\nWrong number of interpolation ranges (only two interpolation ranges are implemented for the " + table +
         " table).\n";
}

const char* const kElectronsFile = "electrons/e-003_Li_000.endf";
const char* const kRelaxationFile = "atomic_relax/atom-003_Li_000.endf";
const char* const kPhotonsFile = "photoat/photoat-003_Li_000.endf";

// One way of breaking the fixture, paired with the exact text it must print.
struct BROKENCASE {
  const char* what;
  std::function<void(ENDFVIIELEMENT&)> breakIt;
  std::string message;  // exact console output before the file is named
  const char* file;     // the broken file, below the ENDF folder
};

TEST(EndfVii, EveryBrokenRuleStopsWithItsMessageAndCodeOne) {
  // The [=] capture copies the member pointer and the new text into the returned closure, so that
  // closure can run after the case list has been built.
  const auto field = [](std::string ENDFVIIELEMENT::*file, int mf, int mt, int row, int f, std::string v) {
    return [=](ENDFVIIELEMENT& x) { ASSERT_TRUE(SetEndfField(x.*file, mf, mt, row, f, v)); };
  };
  const auto el = &ENDFVIIELEMENT::electrons;
  const auto ph = &ENDFVIIELEMENT::photons;
  const auto rx = &ENDFVIIELEMENT::relaxation;
  const std::string ff = "coherent scattering form factors";
  const std::string sf = "incoherent scattering form factor";
  const std::string pp = "pair production cross sections";
  const BROKENCASE cases[] = {
      // Electro-atomic file.
      {"brems cross section log-log", field(el, 23, 527, 3, 2, "5"), kLinLin, kElectronsFile},
      {"brems cross section two ranges", field(el, 23, 527, 3, 3, "3"), kOneRange, kElectronsFile},
      {"section of 1001 points", field(el, 23, 528, 3, 1, "1001"), WrongFormat(23528), kElectronsFile},
      {"elastic count line law", field(el, 26, 526, 5, 2, "3"), WrongFormat(26526), kElectronsFile},
      {"elastic 101 energies", field(el, 26, 526, 5, 1, "101"), WrongFormat(26526), kElectronsFile},
      {"last elastic cosine 0.99999", field(el, 26, 526, 8, 1, EndfNumberField(0.99999)),
       "\nError: The last value of the scattering angle cosine for Li (Z = 3) at E = 10 eV is not equal to "
       "0.999999.\n",
       kElectronsFile},
      {"excitation loss off the grid", field(el, 26, 528, 7, 3, EndfNumberField(1001.0)), WrongFormat(26528),
       kElectronsFile},
      {"excitation loss log-log", field(el, 26, 528, 6, 2, "5"), kLinLin, kElectronsFile},
      {"knock-on spectrum of 161 points", field(el, 26, 534, 7, 6, "161"), WrongFormat(26534), kElectronsFile},
      {"brems spectra of 11 energies", field(el, 26, 527, 6, 1, "11"), WrongFormat(26527), kElectronsFile},
      // Relaxation file.
      // The subshell count is checked at the end line, whose code is 0.
      {"relaxation with a subshell fewer", [](ENDFVIIELEMENT& x) { DropLines(x.relaxation, 28, 533, 6, 2); },
       WrongFormat(0), kRelaxationFile},
      {"designator of 40", field(rx, 28, 533, 6, 1, EndfNumberField(40.0)), WrongFormat(28533), kRelaxationFile},
      {"ionized subshell unknown to relaxation", field(rx, 28, 533, 6, 1, EndfNumberField(3.0)), WrongFormat(28533),
       kRelaxationFile},
      {"transition energy off by 2e-5",
       field(rx, 28, 533, 4, 3, EndfNumberField((kViiBindingK - kViiBindingL1) * (1.0 + 2e-5))),
       "\nIncorrect transition energy found.\n", kRelaxationFile},
      // Photo-atomic file.
      {"coherent lin-lin", field(ph, 23, 502, 3, 2, "2"),
       "\nWrong interpolation law (only log-log interpolation is implemented for coherent scattering).\n",
       kPhotonsFile},
      {"coherent two ranges", field(ph, 23, 502, 3, 3, "4"), kOneRange, kPhotonsFile},
      {"coherent of 3001 points", field(ph, 23, 502, 3, 1, "3001"), WrongFormat(23502), kPhotonsFile},
      {"incoherent lin-lin", field(ph, 23, 504, 3, 2, "2"),
       "\nWrong interpolation law (only log-log interpolation is implemented for incoherent scattering).\n",
       kPhotonsFile},
      {"incoherent of 1001 points", field(ph, 23, 504, 3, 1, "1001"), WrongFormat(23504), kPhotonsFile},
      {"photoionization lin-lin", field(ph, 23, 535, 3, 2, "2"),
       "\nWrong interpolation law (only log-log interpolation is implemented for photoionization).\n", kPhotonsFile},
      {"photoionization section missing", [](ENDFVIIELEMENT& x) { DropLines(x.photons, 23, 535, 1, 6); },
       WrongFormat(27502), kPhotonsFile},
      {"pair first range to point 3", field(ph, 23, 516, 3, 1, "3"), TwoRangeMessage(0, pp), kPhotonsFile},
      {"pair first range log-log", field(ph, 23, 516, 3, 2, "5"), TwoRangeMessage(0, pp), kPhotonsFile},
      {"pair second range lin-lin", field(ph, 23, 516, 3, 4, "2"), TwoRangeMessage(1, pp), kPhotonsFile},
      {"pair third range", field(ph, 23, 516, 3, 5, "4"), TwoRangeMessage(2, pp), kPhotonsFile},
      {"form factor first range", field(ph, 27, 502, 3, 1, "3"), TwoRangeMessage(0, ff), kPhotonsFile},
      {"form factor second range", field(ph, 27, 502, 3, 4, "2"), TwoRangeMessage(1, ff), kPhotonsFile},
      {"form factor third range", field(ph, 27, 502, 3, 5, "4"), TwoRangeMessage(2, ff), kPhotonsFile},
      {"scattering function first range", field(ph, 27, 504, 3, 2, "5"), TwoRangeMessage(0, sf), kPhotonsFile},
      {"scattering function second range", field(ph, 27, 504, 3, 4, "2"), TwoRangeMessage(1, sf), kPhotonsFile},
      {"scattering function third range", field(ph, 27, 504, 3, 5, "4"), TwoRangeMessage(2, sf), kPhotonsFile},
      {"anomalous factor log-log", field(ph, 27, 505, 3, 2, "5"),
       "\nWrong interpolation law (only lin-lin interpolation is implemented for anomalous form factors).\n",
       kPhotonsFile},
      {"anomalous factor two ranges", field(ph, 27, 506, 3, 3, "1"), kOneRange, kPhotonsFile},
  };
  // A new fixture and a new LOADED for each case keep one case's edits and tables out of the next.
  for (const BROKENCASE& c : cases) {
    ENDFVIIELEMENT files = MakeEndfViiElement();
    c.breakIt(files);
    LOADED l;
    Load(files, &l);
    EXPECT_EQ(l.code, 1) << c.what;
    EXPECT_EQ(l.printed, c.message + "Error in file " + l.folder + c.file + ".\n") << c.what;
  }
}

// The relaxation file's binding energies against the thresholds of the
// photoelectric cross sections: a K binding energy times 10 (its transition
// energies with it, so that the relaxation file holds together, as lead's
// K shell of 880 keV did in a damaged file) and a K threshold moved are
// refused naming both files and both values; a difference within the
// tolerance passes.
TEST(EndfVii, BindingEnergiesMustMatchThePhotoelectricThresholds) {
  // Energies are written into both files. refused tells whether the loader must stop on the
  // mismatch.
  struct CASE {
    const char* what;
    double bindingK, thresholdK;  // eV
    bool refused;
  };
  // The tolerance is applied as a relative one. Twice the tolerance must be refused and half of it
  // must pass, on either side of the comparison.
  const double k = kViiBindingK;
  const double tolerance = kPhotoelectricEdgeTolerance;
  const CASE cases[] = {
      {"K binding energy times 10", 10.0 * k, k, true},
      {"K threshold 2 % high", k, 1.02 * k, true},
      {"K binding energy beyond the tolerance", k * (1.0 + 2.0 * tolerance), k, true},
      {"K threshold within the tolerance", k, k * (1.0 + 0.5 * tolerance), false},
      {"K binding energy within the tolerance", k * (1.0 - 0.5 * tolerance), k, false},
  };
  for (const CASE& c : cases) {
    ENDFVIIELEMENT files = MakeEndfViiElement();
    // The binding-energy line of K, its two transitions, the first point of the K table.
    ASSERT_TRUE(SetEndfField(files.relaxation, 28, 533, 3, 1, EndfNumberField(c.bindingK)));
    ASSERT_TRUE(SetEndfField(files.relaxation, 28, 533, 4, 3, EndfNumberField(c.bindingK - kViiBindingL1)));
    ASSERT_TRUE(SetEndfField(files.relaxation, 28, 533, 5, 3, EndfNumberField(c.bindingK - 2.0 * kViiBindingL1)));
    ASSERT_TRUE(SetEndfField(files.photons, 23, 534, 4, 1, EndfNumberField(c.thresholdK)));
    LOADED l;
    Load(files, &l);
    if (!c.refused) {
      EXPECT_EQ(l.code, 0) << c.what << "\n" << l.printed;
      continue;
    }
    // %g prints the energies as the loader's message shows them. The relaxation file is named
    // first and the photon file last.
    char values[160];
    std::snprintf(values, sizeof values,
                  ": the binding energy %g eV of subshell 1 of Li (Z = 3) differs from the threshold %g eV of its "
                  "photoelectric cross section in file ",
                  c.bindingK, c.thresholdK);
    EXPECT_EQ(l.code, 1) << c.what;
    EXPECT_EQ(l.printed, "Error in file " + l.folder + kRelaxationFile + values + l.folder + kPhotonsFile + ".\n")
        << c.what;
  }
}

// The first letter of each path is different ('e', 'p', 'a'), so it alone selects which file to
// empty. The expected message needs that file to be absent.
TEST(EndfVii, EachMissingFileIsNamed) {
  for (const char* which : {"electrons/e-003_Li_000.endf", "photoat/photoat-003_Li_000.endf",
                            "atomic_relax/atom-003_Li_000.endf"}) {
    ENDFVIIELEMENT files = MakeEndfViiElement();
    if (which[0] == 'e') files.electrons.clear();
    if (which[0] == 'p') files.photons.clear();
    if (which[0] == 'a') files.relaxation.clear();
    LOADED l;
    Load(files, &l);
    EXPECT_EQ(l.code, 1) << which;
    // The error text gives the full path and the system's reason for the failure.
    EXPECT_EQ(l.printed, "\nError: File " + l.folder + which +
                             " could not be opened for reading: No such file or directory (see the Trenqual user "
                             "manual for the links to the "
                             "ZIP files with the complete set of ENDF/B electroatomic, photoatomic and atomic "
                             "relaxation data).\n");
  }
}

}  // namespace
