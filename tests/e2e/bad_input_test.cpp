// Malformed inputs given to the built Trenqual: every one ends with exit code
// 1, the directive's own message naming the bad value and, for a fault in a
// line, "Error in line <n> of input file ..." with the line; the output file
// ends with that line and no result folder is made. No input hangs the
// program (each run is limited to 30 s, 120 s under a sanitizer, which
// makes reading a 10 MB line about forty times slower).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;

struct BADINPUT {
  const char* name;
  std::string input;
  std::string message;  // the directive's message (a prefix of it for 10 MB values)
  int line;             // the line named by the location message; 0: none
};

// A literal with its NUL bytes kept.
template <size_t N>
std::string Bytes(const char (&bytes)[N]) {
  return std::string(bytes, N - 1);
}

const std::string kLayer = "MAT 13 1\nCONC -2.699\nTHICK 0.2\nPART E\n";
// Physics whose set-up reads no auxiliary file but the Compton profiles.
const std::string kOnlyComptonProfiles = "BREMS_ANGULAR_DISTR 0\nION_DWBA 0\nELASTIC_DPW 0\n";
const std::string kTenMegabytes(10u << 20, '9');

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr const char* kSecondsBeforeAHang = "120";
#else
constexpr const char* kSecondsBeforeAHang = "30";
#endif

// Text of 996 characters for a Dir2 that never ends its line.
[[maybe_unused]] std::string LongDirectiveText() {
  std::string text;
  for (int i = 0; i < 166; ++i) text += "0.5 1 ";
  return text;
}

std::vector<BADINPUT> Cases() {
  return {
    // Truncated lines and files that end in the middle of a directive.
    {"truncated range", kLayer + "N 10\nE 0 7",
     "Error: Number of entries in specification of the energy range \"E\" is less than 3.\n", 6},
        {"truncated keyword", "MAT 13 1\nTHI", "Error: Invalid number or input directive \"THI\".\n", 2},
        {"truncated surface", "Surface 0 0 1 0 0\n",
         "Error: Number of entries in specification of the front surface of the layer is less than 6.\n", 1},
        {"value missing at the end", "MAT 13 1\nTHICK", "Error: Thickness value is missing.\n", 2},
        {"continued past the end", "MAT 13 1\nTHICK &", "Error: Thickness value is missing.\n", 2},
        {"continued surface past the end", "Surface 0 0 1 &\n",
         "Error: Number of entries in specification of the front surface of the layer is less than 6.\n", 1},
        {"unterminated quote", "MAT \"lead 82 1\n", "Error: Missing closing quote in the name of the material.\n", 1},
        // Binary junk.
        {"junk bytes", "MAT 13 1\n\x01\x02\xff\xfe\x80\n",
         "Error: Invalid number or input directive \"\x01\x02\xff\xfe\x80\".\n", 2},
        {"NUL byte", Bytes("MAT 13 1\nTHICK 0.2\0junk\n"),
         "Error: Line No. 2 of the input file holds a NUL character (the file is not a text file).\n", 2},
        // Huge numbers.
        {"huge count", "N 99999999999999999999999\n",
         "Error: Invalid number of particles \"99999999999999999999999\".\n", 1},
        {"count beyond double", "N 1e400\n", "Error: Invalid number of particles \"1e400\".\n", 1},
        {"huge atomic number", "MAT 1e999 1\n", "Error: Illegal atomic number \"1e999\".\n", 1},
        {"huge thickness", "THICK 1e999\n", "Error: Invalid thickness value \"1e999\" (should be a finite number).\n",
         1},
        {"fractional count", "N 2.5\n", "Error: Invalid number of particles \"2.5\".\n", 1},
        {"photoelectron tables beyond the memory", kLayer + "N 10\nPE_ANGULAR_DISTR_N 100000000\n1\n",
         "Error: Illegal value \"100000000\" of PE_ANGULAR_DISTR_N, the number of points in photoelectron angular "
         "distribution tables (it must be from 3 to 1001).\n",
         6},
        {"huge mass thickness", "MAT 13 1\nTHICK -1e999\n",
         "Error: Invalid thickness value \"-1e999\" (should be a finite number).\n", 2},
        {"mass thickness beyond the largest number",
         kOnlyComptonProfiles + "MAT \"lead\" 82 1\nCONC -0.001\nTHICK -1e306\nPART P\nN 10\n0.662\n",
         "Error: The mass thickness of the layer (THICK), 1e+306 g/cm^2 at the density 0.001 g/cm^3, is inf cm: it "
         "must be a finite positive number.\n",
         0},
        // NaN and infinity spelled every way.
        {"nan", "THICK nan\n", "Error: Invalid thickness value \"nan\" (should be a finite number).\n", 1},
        {"NAN", "THICK NAN\n", "Error: Invalid thickness value \"NAN\" (should be a finite number).\n", 1},
        {"-nan", "THICK -nan\n", "Error: Invalid thickness value \"-nan\" (should be a finite number).\n", 1},
        {"nan(payload)", "THICK nan(0x7ff)\n",
         "Error: Invalid thickness value \"nan(0x7ff)\" (should be a finite number).\n", 1},
        {"inf", "N inf\n", "Error: Invalid number of particles \"inf\".\n", 1},
        {"+INF", "N +INF\n", "Error: Invalid number of particles \"+INF\".\n", 1},
        {"-Infinity", "N -Infinity\n", "Error: Invalid number of particles \"-Infinity\".\n", 1},
        {"infinity cutoff", "CUT_E infinity\n",
         "Error: Illegal value \"infinity\" of the electron low-energy cutoff (it must be a positive number).\n", 1},
        {"NaN fraction", "MAT 13 NaN\n", "Error: Illegal element fraction \"NaN\".\n", 1},
        {"nan bin count", "E 0 700 nan\n",
         "Error: Invalid number \"nan\" in specification of the energy range \"E\".\n", 1},
        {"NaN concentration", "MAT 13 1\nCONC -NaN\n", "Error: Invalid concentration value \"-NaN\".\n", 2},
        {"inf spectrum weight", kLayer + "N 10\n5e5 1e6 &\n0 INF\n",
         "Error: Invalid number or input directive \"INF\".\n", 7},
        // Finite numbers whose sum, quotient or product is not finite or not
        // above 0, or that keep too few digits: run, they would make a layer
        // transparent or opaque, drop an element from a material, shift its
        // fractions or move a spectrum into its last bin.
        {"spectrum weights beyond the largest number",
         kOnlyComptonProfiles + kLayer + "N 10\n0.3 0.4 0.662 &\n0 1e308 1e308\n",
         "Error: The weights of the energy spectrum add up to more than 1.79769e+308, the largest number held (the "
         "bin ending at 0.4 has 1e+308): write them on a smaller scale.\n",
         0},
        {"fractions beyond the largest number", "MAT \"water\" 1 1e308 8 1e308\n",
         "Error: The element fractions of the material \"water\" add up to more than 1.79769e+308, the largest "
         "number held (Z = 1 has 1e+308): write them on a smaller scale.\n",
         1},
        {"fractions with too few digits", "MAT \"water\" 1 6.667e-323 8 3.333e-323\n",
         "Error: Illegal element fraction \"6.667e-323\".\n", 1},
        {"density beyond the largest number",
         kOnlyComptonProfiles + "MAT \"lead\" 82 1\nCONC -1e308\nTHICK 1\nPART P\nN 10\n0.662\n",
         "Error: The atom concentration of the layer (CONC), 1e+308 g/cm^3 of the material of MAT, is inf "
         "atoms/cm^3: it must be a finite positive number.\n",
         0},
        {"cell density beyond the largest number",
         kOnlyComptonProfiles +
             "M1 82 1\nS1 RPP -5 5 -5 5 0 1\nC1 1 -1e308 -1\nPART P\nSOURCE_POSITION 1 0 0 0.5\n"
             "SOURCE_DIRECTION 3\nN 10\n0.662\n",
         "Error: The atom concentration of cell 1, 1e+308 g/cm^3 of material M1, is inf atoms/cm^3: it must be a "
         "finite positive number.\n",
         0},
        {"element share below the smallest number",
         kOnlyComptonProfiles +
             "M1 1 1 8 1e-30\nS1 RPP -5 5 -5 5 0 1\nC1 1 1e-300 -1\nPART P\n"
             "SOURCE_POSITION 1 0 0 0.5\nSOURCE_DIRECTION 3\nN 10\n0.662\n",
         "Error: The atom concentration of element Z = 8 in cell 1, 1e-300 atoms/cm^3 of material M1, is 0 "
         "atoms/cm^3 (atom fraction 1e-30): it must be a finite positive number.\n",
         0},
        // 10 MB lines.
        {"10 MB number", "MAT 13 1\nTHICK " + kTenMegabytes + "\n", "Error: Invalid thickness value \"9999", 2},
        {"10 MB word", kLayer + kTenMegabytes + "x\n", "Error: Invalid number or input directive \"9999", 5},
        // Values that are not wholly what the directive takes and whose leading
        // number is not what was meant: once read as 0 (a switch off) or as
        // the leading number.
        {"switch as a word", kLayer + "ELASTIC on\n",
         "Error: Illegal value \"on\" of the switch \"ELASTIC\" (it must be an integer: 0 off, any other value "
         "on).\n",
         5},
        {"tally switch as a fraction", kLayer + "TALLIES_E_FLUX 0.5\n",
         "Error: Illegal value \"0.5\" of the switch \"TALLIES_E_FLUX\" (it must be an integer: 0 off, any other "
         "value on).\n",
         5},
        {"decimal comma in a density", "MAT 13 1\nCONC -2,699\n", "Error: Invalid concentration value \"-2,699\".\n",
         2},
        {"tally number with text after it", kLayer + "E 0 1 10\nPTALLY1.5x 0 0 0 0 0 1 E\n",
         "Error in specification of the tallies \"PTALLY1.5x\" (the first keyword format must be one of the "
         "following:",
         6},
        // A keyword used twice.
        {"keyword twice", "N 5\nN 6\n", "Error: Keyword \"N\" is used more than once in the input file.\n", 2},
        // A cutoff below the electron tables: refused at its line, whose unit the
        // first pass took from E_UNIT wherever it stands.
        {"cutoff below the electron tables", kLayer + "N 10\nCUT_E 1e-6\n0.02\n",
         "Error: Illegal value 1e-06 MeV of the electron low-energy cutoff CUT_E (it must be at least 1e-05 MeV, the "
         "lowest energy of the electron cross-section tables).\n",
         6},
        {"cell cutoff below the electron tables, E_UNIT after it",
         "M1 13 1\nS1 S 0 0 0 1\nC1 1 -2.7 -1 CUT_E 5\nE_UNIT eV\n",
         "Error: Illegal value 5 eV of the cutoff energy CUT_E in the definition of cell \"C1\" (it must be at least "
         "10 eV, the lowest energy of the electron cross-section tables).\n",
         3},
        // A range twice in one tally: refused as the line is read, not after the run.
        {"range twice in a tally", kLayer + "N 10\nE 0 1 10\nETALLY1 0 0 0.2 0 0 1 E E\n1\n",
         "Error: Duplicate 1D tally of range \"E\" in specification of tallies \"ETALLY1\".\n", 7},
        // A forgotten N, and a range defined below the tally that uses it:
        // one message each that says what to do.
        {"number of histories missing", kLayer + "1\n",
         "Error: The number of histories is missing: give it with the directive N or the command-line keyword "
         "N.\n",
         0},
        {"range below its tally", kLayer + "N 10\nETALLY1 0 0 0.2 0 0 1 E\nE 0 1 10\n1\n",
         "Error: Unknown range name \"E\" in specification of tallies \"ETALLY1\": define it before the tally that "
         "uses it.\n",
         6},
        // Degenerate bodies and a block without its end.
        {"flat RPP", "S1 RPP 1 1 -1 1 -1 1\n",
         "Error: The size of the rectangular parallelepiped \"S1\" is less than 1e-12 cm.\n", 1},
        {"vanishing sphere", "S1 S 0 0 0 4.9e-324\n",
         "Error in specification of the sphere \"S1\": the radius (4.94066e-324 cm) is not above the distance "
         "precision "
         "(1e-12 cm).\n",
         1},
        {"unclosed program", "PROGRAM gen\n  Dir(\"N 10\")\n",
         "Error: The PROGRAM block \"gen\" that begins in line 1 of the input file has no \"END PROGRAM\" line.\n", 0},
        {"too many voxel planes", "COORD_X 0 10000001 1\n",
         "Error: Invalid number of coordinate planes \"10000001\".\n", 1},
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        // A program that writes one line for ever: stopped at the bound of a
        // program's output (100 MB, beyond the time limit here under a sanitizer; the
        // driver's tests take the same path with a small bound).
        {"program writing one line for ever",
         kLayer + "PROGRAM gen\n  while (1) Dir2(\"" + LongDirectiveText() + "\")\nEND PROGRAM\n",
         "Error: The PROGRAM block \"gen\" wrote more than 100000000 bytes of directives, the limit of a program's "
         "directive output.\n",
         0},
#endif
  };
}

// The line that locates the fault, as the console and the output file show it.
std::string LocationLine(const std::string& folder, const BADINPUT& c) {
  std::string text;
  size_t start = 0;
  for (int n = 1; n < c.line; ++n) start = c.input.find('\n', start) + 1;
  const size_t end = c.input.find('\n', start);
  const std::string line = c.input.substr(start, end == std::string::npos ? std::string::npos : end - start);
  for (size_t i = 0; i < line.size() && i < 120; ++i) {
    const unsigned char ch = static_cast<unsigned char>(line[i]);
    text += ch == '\t' || (ch >= 0x20 && ch < 0x7f) ? static_cast<char>(ch) : '?';
  }
  if (line.size() > 120) text += "...";
  return "Error in line " + std::to_string(c.line) + " of input file \"" + folder + "input.txt\": " + text + "\n";
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

TEST(EndToEndBadInput, EveryMalformedInputEndsWithItsMessageAndExitCodeOne) {
  const std::vector<BADINPUT> cases = Cases();
  ASSERT_GE(cases.size(), 20u);
  const std::string folder = MakeScratchFolder("e2e-bad-input");
  const std::string program = InstallProgram(folder);
  for (const BADINPUT& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string run = folder + "run/";
    fs::remove_all(run);
    fs::create_directories(run);
    WriteTextFile(run + "input.txt", c.input);
    // A run beyond the time limit is a hang, and fails.
    const std::string command = "cd " + Quoted(run) + " && timeout " + kSecondsBeforeAHang + " " + Quoted(program) +
                                " in " + Quoted(run + "input.txt") + " dir " +
                                Quoted(fs::absolute(EndfFolder()).string() + "/") + " > console.txt 2>&1 < /dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string console = ReadText(run + "console.txt");
    EXPECT_NE(console.find(c.message), std::string::npos) << console.substr(0, 400);
    const std::string output = ReadText(run + "input_out.txt");
    if (c.line > 0) {
      const std::string location = LocationLine(run, c);
      EXPECT_NE(console.find(location), std::string::npos) << console.substr(0, 400);
      // The output file, when the second pass made it, ends with the location.
      if (!output.empty()) {
        EXPECT_EQ(output.substr(output.size() - std::min(output.size(), location.size())), location);
      }
    }
    EXPECT_FALSE(fs::exists(run + "Files_input_out.txt"));
  }
}

}  // namespace
