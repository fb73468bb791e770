// Materials and the geometry mode: keyword recognition, fractions and their
// normalisation, the identical-composition link, and every refusal.
#include <gtest/gtest.h>

#include "driver/directives/material_directives.h"
#include "tests/directives/directive_test_support.h"

// "MAT 1 2 8 1" gives Z = 1 with fraction 2 and Z = 8 with fraction 1, so the fractions sum to 3
// and are stored as 2/3 and 1/3. Using MAT leaves the geometry mode simple (0). elementZ is one
// list shared by all materials, in order of first appearance. A material given without FORCE keeps
// forcing at -1.
TEST(MaterialDirectives, LayerMaterialStoresNormalisedAtomFractions) {
  INPUTRUN run = RunLines({"MAT 1 2 8 1"});
  ASSERT_EQ(run.code, 0) << run.console;
  EXPECT_EQ(directives::complexGeometry, 0);
  ASSERT_EQ(directives::nMaterials, 1);
  EXPECT_EQ(directives::nElem_tot, 2);
  EXPECT_EQ(directives::elementZ[0], 1);
  EXPECT_EQ(directives::elementZ[1], 8);
  EXPECT_EQ(directives::materials[0].nElements, 2);
  EXPECT_DOUBLE_EQ(directives::materials[0].fraction[0], 2.0 / 3.0);
  EXPECT_DOUBLE_EQ(directives::materials[0].fraction[1], 1.0 / 3.0);
  EXPECT_EQ(directives::materials[0].forcing, -1);
}

// 1e308 + 0.5e308 = 1.5e308 is still below the largest double, 1.79769e308. The sum can therefore
// be formed, and dividing by it gives exactly 2/3 and 1/3.
TEST(MaterialDirectives, HugeAndTinyFractionsWithinTheRangeOfNumbersNormalise) {
  INPUTRUN run = RunLines({"MAT 1 1e308 8 0.5e308"});
  ASSERT_EQ(run.code, 0) << run.console;
  EXPECT_DOUBLE_EQ(directives::materials[0].fraction[0], 2.0 / 3.0);
  EXPECT_DOUBLE_EQ(directives::materials[0].fraction[1], 1.0 / 3.0);
  // 1e-308 keeps nearly all of a double's digits.
  run = RunLines({"MAT 1 -2e-308 8 -1e-308"});
  ASSERT_EQ(run.code, 0) << run.console;
  EXPECT_NEAR(directives::materials[0].fraction[0], -2.0 / 3.0, 1e-15);
  EXPECT_NEAR(directives::materials[0].fraction[1], -1.0 / 3.0, 1e-15);
}

// -0.111 and -0.889 sum to -1, a sum of size 1, so dividing by that size leaves both values
// unchanged, signs included.
TEST(MaterialDirectives, MassFractionsKeepTheirSign) {
  INPUTRUN run = RunLines({"MAT 1 -0.111 8 -0.889"});
  ASSERT_EQ(run.code, 0) << run.console;
  EXPECT_DOUBLE_EQ(directives::materials[0].fraction[0], -0.111);
  EXPECT_DOUBLE_EQ(directives::materials[0].fraction[1], -0.889);
}

// Records keep the order of the input, so index 0 is M5 even though M2 has the lower number.
// materials[].element holds positions in elementZ, not atomic numbers. Lead and carbon are two
// distinct elements, so nElem_tot is 2.
TEST(MaterialDirectives, NumberedMaterialsWithNameAndForcing) {
  INPUTRUN run = RunLines({"M5 \"pure lead\" 82 1", "M2 6 1 FORCE 1"});
  ASSERT_EQ(run.code, 0) << run.console;
  EXPECT_EQ(directives::complexGeometry, 1);
  ASSERT_EQ(directives::nMaterials, 2);
  EXPECT_EQ(directives::materials[0].number, 5);
  EXPECT_EQ(directives::elementZ[directives::materials[0].element[0]], 82);
  EXPECT_EQ(directives::materials[1].number, 2);
  EXPECT_EQ(directives::materials[1].forcing, 1);
  EXPECT_EQ(directives::nElem_tot, 2);
}

// M2 lists O then H with 0.5 : 1.0, which is the same 1 : 2 ratio of H to O as M1. After
// normalisation both hold H 2/3 and O 1/3. M2 is still counted as a second record, and it links to
// index 0.
TEST(MaterialDirectives, SameCompositionLinksToTheEarlierRecord) {
  INPUTRUN run = RunLines({"M1 1 2 8 1", "M2 8 0.5 1 1.0"});
  ASSERT_EQ(run.code, 0) << run.console;
  EXPECT_NE(run.console.find("Warning: Material 2 has the same composition as material 1.\n"), std::string::npos);
  ASSERT_EQ(directives::nMaterials, 2);
  EXPECT_TRUE(IsLinkedMaterial(directives::materials[1]));
  EXPECT_EQ(LinkedMaterialIndex(directives::materials[1]), 0);
}

// Material n uses the single element Z = n, so every line is a new, valid material. The 21st
// record overflows the first block of 20, and the array grows to 40 entries.
TEST(MaterialDirectives, TheMaterialArrayGrowsByTwenty) {
  std::vector<std::string> lines;
  for (int n = 1; n <= 21; ++n) lines.push_back("M" + std::to_string(n) + " " + std::to_string(n) + " 1");
  INPUTRUN run = RunLines(lines);
  ASSERT_EQ(run.code, 0) << run.console;
  EXPECT_EQ(directives::nMaterials, 21);
  EXPECT_EQ(directives::materials.size(), 40u);
  EXPECT_EQ(directives::materials[20].number, 21);
}

TEST(MaterialDirectives, GeometryModeSwitch) {
  // A negative switch value is stored by its size, so -2 becomes 2.
  EXPECT_EQ(RunLines({"COMPLEX_GEOMETRY -2"}).code, 0);
  EXPECT_EQ(directives::complexGeometry, 2);
  // M<n> fixes complex mode, so asking for simple mode afterwards is refused. The next case is the
  // mirror image: MAT fixes simple mode, so complex is refused.
  EXPECT_TRUE(FailsWith(RunLines({"M1 6 1", "COMPLEX_GEOMETRY 0"}),
                        "Error: Setting the simple geometry option is not allowed here, because the previous directives imply complex geometry.\n"));
  EXPECT_TRUE(FailsWith(RunLines({"MAT 6 1", "COMPLEX_GEOMETRY 1"}),
                        "Error: Setting the complex geometry option is not allowed here, because the previous directives imply simple geometry.\n"));
  EXPECT_TRUE(FailsWith(RunLines({"COMPLEX_GEOMETRY"}), "Error: Value of the \"complex geometry\" switch is missing.\n"));
}

TEST(MaterialDirectives, RefusalsNameTheOffendingValue) {
  // This builds one M1 line with Z = 1 to 100, each with fraction 1, then a 101st pair that
  // repeats Z = 1. The expected refusal is the count limit, not a duplicate, so the count is
  // checked first.
  std::string hundredOne = "M1";
  for (int z = 1; z <= 100; ++z) hundredOne += " " + std::to_string(z) + " 1";
  hundredOne += " 1 1";
  // Each case gives its input lines and the exact error text the run must end with.
  struct CASE {
    std::vector<std::string> lines;
    const char* message;
  };
  const CASE cases[] = {
      {{"M3x 6 1"},
       "Error in specification of the material \"M3x\" (the first keyword format must be \"M<n>\", where \"<n>\" is a "
       "positive integer number less than 2^31 = 2147483648.\n"},
      {{"M0.4 6 1"}, "Error: Invalid number or input directive \"M0.4\".\n"},
      {{"M2147483647.5 13 1"},
       "Error in specification of the material \"M2147483647.5\" (the first keyword format must be \"M<n>\", where "
       "\"<n>\" is a positive integer number less than 2^31 = 2147483648.\n"},
      {{"MAT 6 1", "M1 6 1"},
       "Error: Keyword \"M<n>\" can be used only in complex geometry mode, but the previous directives imply simple "
       "geometry.\n"},
      {{"M1 6 1", "MAT 6 1"},
       "Error: Keyword \"MAT\" can be used only in simple geometry mode, but the previous directives imply complex "
       "geometry.\n"},
      {{"M1 6 1", "M1 8 1"}, "Error: Duplicate material identifier \"M1\".\n"},
      {{"M5 \"lead 82 1"}, "Error: Missing closing quote in the name of a material.\n"},
      {{"MAT"}, "Error: Missing specification of the material.\n"},
      {{"MAT \"water\""}, "Error: Missing specification of the material.\n"},
      {{"MAT FORCE 1"}, "Error: Missing specification of the material.\n"},
      {{"MAT 1 2 8 -1"}, "Error: Positive fractions are mixed with negative ones.\n"},
      {{"MAT 0 1"}, "Error: Illegal atomic number \"0\".\n"},
      {{"MAT 101 1"}, "Error: Illegal atomic number \"101\".\n"},
      {{"MAT 6x 1"}, "Error: Illegal atomic number \"6x\".\n"},
      {{"MAT 6 1 6 2"}, "Error: Duplicate atomic number 6.\n"},
      {{"MAT 6"}, "Error: Element fraction is missing.\n"},
      {{"MAT 6 0"}, "Error: Illegal element fraction \"0\".\n"},
      // Below 1e-308 a fraction keeps only some of its digits.
      {{"MAT 1 6.667e-323 8 3.333e-323"}, "Error: Illegal element fraction \"6.667e-323\".\n"},
      {{"M2 1 -2e-308 8 -9e-309"}, "Error: Illegal element fraction \"-9e-309\".\n"},
      // A sum beyond the largest number, and a share below the smallest.
      {{"MAT \"water\" 1 1e308 8 1e308"},
       "Error: The element fractions of the material \"water\" add up to more than 1.79769e+308, the largest number "
       "held (Z = 1 has 1e+308): write them on a smaller scale.\n"},
      {{"M5 1 -1e308 8 -1.5e308"},
       "Error: The element fractions of material M5 add up to more than 1.79769e+308, the largest number held (Z = 8 "
       "has -1.5e+308): write them on a smaller scale.\n"},
      {{"M5 \"water\" 1 1e300 8 1e-300"},
       "Error: The share of element Z = 8 in material M5 \"water\" is 0: its fraction 1e-300 is too small beside "
       "their sum 1e+300.\n"},
      {{"M1 6 FORCE 1"}, "Error: Illegal element fraction \"FORCE\".\n"},
      {{"M1 6 1 FORCE"},
       "Error: Value of the option to apply interaction forcing is missing in the definition of a material.\n"},
      {{"M1 FORCE 0 6 1 FORCE 1"},
       "Error: Duplicate specification of the option to apply interaction forcing in a material.\n"},
      {{"MAT 6 1 FORCE 2"},
       "Error: Illegal value \"2\" of the option to apply interaction forcing in the material (it must be 0 or 1).\n"},
      {{hundredOne}, "Error: Number of chemical elements exceeds 100.\n"},
  };
  // Every case is a separate run. On failure, the last input line and the console output are
  // printed to show which case broke.
  for (const CASE& c : cases) {
    INPUTRUN run = RunLines(c.lines);
    EXPECT_TRUE(FailsWith(run, c.message)) << c.lines.back() << "\n" << run.console;
  }
}

// One hundred materials, each adding a new Z, fill the element list exactly to 100.
TEST(MaterialDirectives, AllHundredElementsFitTheElementList) {
  std::vector<std::string> lines;
  for (int z = 1; z <= 100; ++z) lines.push_back("M" + std::to_string(z) + " " + std::to_string(z) + " 1");
  ASSERT_EQ(RunLines(lines).code, 0);
  EXPECT_EQ(directives::nElem_tot, 100);
  // M101 uses only Z = 1 and 2, which are already listed. It adds no element and so stays within
  // the limit.
  lines.push_back("M101 1 1 2 1");   // elements already listed: accepted
  ASSERT_EQ(RunLines(lines).code, 0);
}
