// Raw readers, the opening checks of the auxiliary binary files and the
// alternative cross-sections information file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "driver/data/aux_files.h"
#include "driver/data/raw_readers.h"
#include "tests/support/aux_fixture.h"
#include "tests/support/brems_fixture.h"
#include "tests/support/test_paths.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::string text;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  std::fclose(file);
  return text;
}

FILE* OpenBytes(const std::string& bytes) {
  const std::string path = MakeScratchFolder("raw") + "bytes.bin";
  EXPECT_TRUE(WriteTextFile(path, bytes));
  return std::fopen(path.c_str(), "rb");
}

TEST(RawReaders, ReadWholeValuesAndReportValuesCutShort) {
  std::string bytes;
  const double d = -1.25e-7;
  const int32_t i = -123456;
  const int16_t s = 999;
  bytes.append(reinterpret_cast<const char*>(&d), 8);
  bytes.append(reinterpret_cast<const char*>(&i), 4);
  bytes.append(reinterpret_cast<const char*>(&s), 2);
  bytes += "abc";  // three bytes: too few for an int32
  FILE* file = OpenBytes(bytes);
  double dv = 0;
  int32_t iv = 0;
  int16_t sv = 0;
  EXPECT_TRUE(ReadDouble(file, &dv));
  EXPECT_TRUE(ReadInt(file, &iv));
  EXPECT_TRUE(ReadShort(file, &sv));
  EXPECT_EQ(dv, d);
  EXPECT_EQ(iv, i);
  EXPECT_EQ(sv, s);
  EXPECT_FALSE(ReadInt(file, &iv));
  EXPECT_FALSE(ReadShort(file, &sv));
  std::fclose(file);
}

TEST(RawReaders, NonBlankLinesSkipBlanksAndKeepTheLastLineWithoutEnd) {
  const std::string longLine(150, 'x');
  FILE* file = OpenBytes(" \t\n\n\r\nfirst line\r\n   \n\t second\n" + longLine + "\nlast");
  char buffer[kNonBlankLineBuffer];
  std::vector<std::string> lines;
  while (ReadNonBlankLine(file, buffer)) lines.push_back(buffer);
  std::fclose(file);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "first line");
  EXPECT_EQ(lines[1], "\t second");
  EXPECT_EQ(lines[2], std::string(99, 'x'));  // a long line comes in pieces
  EXPECT_EQ(lines[3], std::string(51, 'x'));
  EXPECT_EQ(lines[4], "last");
}

// ---- Opening the binary files.

struct AUXFOLDER {
  std::string folder = MakeScratchFolder("auxfiles");
  ELEMENTLOADOPTIONS options;
  AUXFOLDER() {
    options.dataFolder = folder;
    options.nonIsotropicBrems = options.bremsBinaryData = options.ionDWBA =
        options.useDPWelasticScatteringCrossSections = 1;
  }
  void Write(const std::string& name, const std::string& bytes) { ASSERT_TRUE(WriteTextFile(folder + name, bytes)); }
  void WriteAllValid() {
    ASSERT_TRUE(WriteBremsAngularFile(folder + "Brems_angular_prob_dens.dat", MakeBremsAngularFixture({}, 2, 2, 2)));
    Write("IonDWBA.dat", IonDwbaFileBytes({}));
    Write("ElasticDPW_totalCS.dat", DpwTotalFileBytes({}));
    Write("ElasticDPW_angularDistr.dat", DpwAngularFileBytes({-1.0, 0.0, 1.0}, {}));
  }
  // Opens, closes, and returns the console output.
  std::string Open(int* code) {
    AUXDATAFILES files;
    testing::internal::CaptureStdout();
    *code = OpenAuxiliaryDataFiles(options, &files);
    CloseAuxiliaryDataFiles(&files);
    return testing::internal::GetCapturedStdout();
  }
};

void SetInt32(std::string* bytes, size_t at, int32_t value) { std::memcpy(&(*bytes)[at], &value, 4); }

int32_t Int32At(const std::string& bytes, size_t at) {
  int32_t value = 0;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}

// A file of `count` records behind offsets at the start, without a checksum
// table, with each record's element tag -Z put before it and the offsets
// moved to match: the records as the AuxDataBuilder that writes the table
// lays them out.
std::string WithElementTags(const std::string& bytes, int count) {
  std::string tagged, records;
  for (int i = 0; i < count; ++i) {
    const size_t begin = static_cast<size_t>(Int32At(bytes, 4 * i));
    const size_t end = i + 1 < count ? static_cast<size_t>(Int32At(bytes, 4 * (i + 1))) : bytes.size();
    const int32_t tag = -(i + 1), offset = static_cast<int32_t>(begin) + 4 * i;
    tagged.append(reinterpret_cast<const char*>(&offset), 4);
    records.append(reinterpret_cast<const char*>(&tag), 4);
    records += bytes.substr(begin, end - begin);
  }
  return tagged + records;
}

TEST(AuxiliaryFiles, ValidFilesOpenAndKeepTheirTables) {
  AUXFOLDER f;
  f.WriteAllValid();
  AUXDATAFILES files;
  ASSERT_EQ(OpenAuxiliaryDataFiles(f.options, &files), 0);
  EXPECT_EQ(files.bremsOffsets[0], 400);
  EXPECT_EQ(files.dwbaOffsets[0], 396);
  EXPECT_EQ(files.dpwTotalOffsets[0], 400);
  EXPECT_EQ(files.dpwAngularOffsets[0], 8 * 3 + 402);
  EXPECT_EQ(files.dpwCosines, (std::vector<double>{-1.0, 0.0, 1.0}));
  CloseAuxiliaryDataFiles(&files);
  // Switched-off models need no file.
  AUXFOLDER empty;
  empty.options.bremsBinaryData = empty.options.ionDWBA = empty.options.useDPWelasticScatteringCrossSections = 0;
  int code = -1;
  EXPECT_EQ(empty.Open(&code), "");
  EXPECT_EQ(code, 0);
}

// Each file missing, or a folder in its place: the message names it with the
// system's reason.
TEST(AuxiliaryFiles, EachMissingFileIsNamed) {
  for (const bool folderInPlace : {false, true}) {
    for (const char* missing :
         {"Brems_angular_prob_dens.dat", "IonDWBA.dat", "ElasticDPW_totalCS.dat", "ElasticDPW_angularDistr.dat"}) {
      AUXFOLDER f;
      f.WriteAllValid();
      std::remove((f.folder + missing).c_str());
      if (folderInPlace) std::filesystem::create_directory(f.folder + missing);
      const char* reason = folderInPlace ? "Is a directory" : "No such file or directory";
      int code = 0;
      EXPECT_EQ(f.Open(&code),
                "Error: File " + f.folder + missing + " could not be opened for reading: " + reason + ".\n");
      EXPECT_EQ(code, 1);
    }
  }
}

TEST(AuxiliaryFiles, BrokenHeadersAreErrorsInTheirFile) {
  struct CASE {
    const char* file;
    std::string (*make)();
    bool expectError;
  };
  auto cosines = [](int n) {
    std::vector<double> c(n > 0 ? n : 0);
    for (int i = 0; i < n; ++i) c[i] = -1.0 + 2.0 * i / (n - 1);
    return c;
  };
  const std::string dpwOk = DpwAngularFileBytes(cosines(3), {});
  std::string dwbaAt395 = IonDwbaFileBytes({}), dwbaAt396 = dwbaAt395;
  SetInt32(&dwbaAt395, 0, 395);
  std::string dwbaEqual = IonDwbaFileBytes({});
  SetInt32(&dwbaEqual, 4, 396);
  std::string totalAt399 = DpwTotalFileBytes({});
  SetInt32(&totalAt399, 0, 399);
  std::string angularAtHeader = dpwOk;  // first offset 8n + 401
  SetInt32(&angularAtHeader, 2 + 8 * 3, 8 * 3 + 401);
  std::string angularN1 = dpwOk;
  const int16_t one = 1, big = 1001;
  std::memcpy(&angularN1[0], &one, 2);
  const std::string angularNanCosine = DpwAngularFileBytes({-1.0, std::numeric_limits<double>::quiet_NaN(), 1.0}, {});
  const std::string angularFallingCosines = DpwAngularFileBytes({-1.0, 0.5, 0.0}, {});
  std::string angularN1001 = dpwOk;
  std::memcpy(&angularN1001[0], &big, 2);
  std::string bremsAt399;
  {
    BREMS_ANGULAR_FIXTURE fixture = MakeBremsAngularFixture({}, 2, 2, 2);
    ApplyBremsFault(&fixture, BremsFault::kFirstOffsetAtTableEnd, 1);
    bremsAt399 = BremsAngularFileBytes(fixture);
  }
  const std::pair<std::string, std::string> cases[] = {
      {"IonDWBA.dat", dwbaAt395},
      {"IonDWBA.dat", dwbaEqual},
      {"IonDWBA.dat", dwbaAt396.substr(0, 200)},
      {"ElasticDPW_totalCS.dat", totalAt399},
      {"ElasticDPW_angularDistr.dat", angularAtHeader},
      {"ElasticDPW_angularDistr.dat", angularN1},
      {"ElasticDPW_angularDistr.dat", angularN1001},
      {"ElasticDPW_angularDistr.dat", dpwOk.substr(0, 20)},
      {"ElasticDPW_angularDistr.dat", angularNanCosine},
      {"ElasticDPW_angularDistr.dat", angularFallingCosines},
      {"Brems_angular_prob_dens.dat", bremsAt399},
  };
  for (const auto& [name, bytes] : cases) {
    AUXFOLDER f;
    f.WriteAllValid();
    f.Write(name, bytes);
    int code = 0;
    EXPECT_EQ(f.Open(&code), "Error in file " + f.folder + name + ".\n") << name;
    EXPECT_EQ(code, 1);
  }
  // The smallest valid first offsets are accepted.
  AUXFOLDER f;
  f.WriteAllValid();
  int code = -1;
  EXPECT_EQ(f.Open(&code), "");
  EXPECT_EQ(code, 0);
}

// A byte changed after the build, or a cut end, is found by the checksums: a
// damaged header or a missing checksum table when the file opens (a table
// cut off with the records behind it, or from a file of tagged records,
// included), a damaged record when its element is loaded (other elements'
// records still load).
TEST(AuxiliaryFiles, DamageIsFoundByTheChecksums) {
  const std::vector<CSPOINT3> points = {{20, 1, 2}, {200, 3, 5}, {2000, 2, 4}};
  const std::string dwba = IonDwbaFileBytes({{26, {{1, -1, points}}}});
  const std::string angular = DpwAngularFileBytes({-1.0, 0.0, 1.0}, {});
  int32_t record26 = 0;
  std::memcpy(&record26, dwba.data() + 4 * 25, 4);
  auto flipped = [](std::string bytes, size_t at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    return bytes;
  };
  const std::string tableDamaged =
      "the checksum table at its end is damaged or cut short (build the data files again with AuxDataBuilder).\n";
  struct CASE {
    const char* file;
    std::string bytes;
    std::string message;  // after "Error in file <path>: "
  } cases[] = {
      // The last bit of the cosine 0 of the grid: a valid value, a damaged header.
      {"ElasticDPW_angularDistr.dat", flipped(angular, 2 + 8),
       "the checksum of its header does not match (the file is damaged; build the data files again with "
       "AuxDataBuilder).\n"},
      {"IonDWBA.dat", dwba.substr(0, dwba.size() - 3), tableDamaged},
      {"ElasticDPW_totalCS.dat", DpwTotalFileBytes({}).substr(0, DpwTotalFileBytes({}).size() - 20), tableDamaged},
      {"ElasticDPW_angularDistr.dat", angular + "x", tableDamaged},
      // The mark, or the count, damaged: the rest of the table still shows it was there.
      {"IonDWBA.dat", flipped(dwba, dwba.size() - 1), tableDamaged},
      {"IonDWBA.dat", flipped(dwba, dwba.size() - 12), tableDamaged},
      // Only the first checksum (of the header) left of the table.
      {"IonDWBA.dat", dwba.substr(0, WithoutChecksumTable(dwba, kDwbaElements).size() + 4), tableDamaged},
      // Cut into the records, no trace of the table left: the last record
      // the offsets give begins behind the end of the file.
      {"IonDWBA.dat", dwba.substr(0, static_cast<size_t>(Int32At(dwba, 4 * 98))), tableDamaged},
      // Tagged records, which only a builder that writes the table writes:
      // the table was cut off, however whole the rest is.
      {"IonDWBA.dat", WithElementTags(WithoutChecksumTable(dwba, kDwbaElements), kDwbaElements), tableDamaged},
  };
  for (const CASE& c : cases) {
    AUXFOLDER f;
    f.WriteAllValid();
    f.Write(c.file, c.bytes);
    int code = 0;
    EXPECT_EQ(f.Open(&code), "Error in file " + f.folder + c.file + ": " + c.message) << c.file;
    EXPECT_EQ(code, 1);
  }
  // The same tagged records with their table open without a word.
  {
    AUXFOLDER f;
    f.WriteAllValid();
    f.Write("IonDWBA.dat", WithChecksumTable(WithElementTags(WithoutChecksumTable(dwba, kDwbaElements), kDwbaElements),
                                             0, kDwbaElements));
    int code = -1;
    EXPECT_EQ(f.Open(&code), "");
    EXPECT_EQ(code, 0);
  }
  // A record damaged in one bit.
  AUXFOLDER f;
  f.WriteAllValid();
  f.Write("IonDWBA.dat", flipped(dwba, record26 + 4 + 4 + 4 + 8 + 3));
  AUXDATAFILES files;
  ASSERT_EQ(OpenAuxiliaryDataFiles(f.options, &files), 0);
  EXPECT_EQ(VerifyAuxRecord(files.dwba, files.dwbaName, files.dwbaOffsets, kDwbaElements, files.dwbaChecksums, 27), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(VerifyAuxRecord(files.dwba, files.dwbaName, files.dwbaOffsets, kDwbaElements, files.dwbaChecksums, 26), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Error in file " + files.dwbaName +
                ": the checksum of the record of Fe (Z = 26) does not match (the file is damaged; build the data "
                "files again with AuxDataBuilder).\n");
  CloseAuxiliaryDataFiles(&files);
}

// A file written without the checksum table (header, offsets, records and
// trailing bytes) loads with one warning per file; its records are read at
// their offsets without a checksum.
TEST(AuxiliaryFiles, FilesWithoutChecksumTablesLoadWithOneWarningEach) {
  const std::vector<CSPOINT3> points = {{20, 1, 2}, {200, 3, 5}, {2000, 2, 4}};
  const std::string dwba = IonDwbaFileBytes({{26, {{1, -1, points}}}});
  AUXFOLDER f;
  ASSERT_TRUE(WriteTextFile(
      f.folder + "Brems_angular_prob_dens.dat",
      WithoutChecksumTable(BremsAngularFileBytes(MakeBremsAngularFixture({}, 2, 2, 2)), kBremsFixtureElements)));
  f.Write("IonDWBA.dat", WithoutChecksumTable(dwba, kDwbaElements) + "trailing text, ignored\n");
  f.Write("ElasticDPW_totalCS.dat", WithoutChecksumTable(DpwTotalFileBytes({}), 100));
  f.Write("ElasticDPW_angularDistr.dat", WithoutChecksumTable(DpwAngularFileBytes({-1.0, 0.0, 1.0}, {}), 100));
  AUXDATAFILES files;
  testing::internal::CaptureStdout();
  ASSERT_EQ(OpenAuxiliaryDataFiles(f.options, &files), 0);
  std::string expected;
  for (const char* name :
       {"Brems_angular_prob_dens.dat", "IonDWBA.dat", "ElasticDPW_totalCS.dat", "ElasticDPW_angularDistr.dat"})
    expected += "Warning: File " + f.folder + name +
                " carries no checksums, so damage in it can only be caught by the checks of its values.\n";
  EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
  // Each record is found at its offset, every element without a word.
  testing::internal::CaptureStdout();
  for (int z : {1, 26, 99}) {
    EXPECT_EQ(VerifyAuxRecord(files.dwba, files.dwbaName, files.dwbaOffsets, kDwbaElements, files.dwbaChecksums, z), 0);
    EXPECT_EQ(std::ftell(files.dwba), files.dwbaOffsets[z - 1]) << z;
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  CloseAuxiliaryDataFiles(&files);
}

// ---- The information file.

struct ALTRUN {
  int code = -1;
  std::string console, echo;
  ALTCSINFO info;
};

// Reads the text as the information file of a problem of iron and copper.
ALTRUN ReadAlt(const std::string& text, std::vector<int> zs = {26, 29}) {
  const std::string folder = MakeScratchFolder("alt");
  EXPECT_TRUE(WriteTextFile(folder + "alt.txt", text));
  FILE* alt = std::fopen((folder + "alt.txt").c_str(), "r");
  FILE* out = std::fopen((folder + "out.txt").c_str(), "w");
  ALTRUN run;
  testing::internal::CaptureStdout();
  run.code = ReadAltCrossSectionsInfo(alt, "alt.txt", zs.data(), static_cast<int>(zs.size()), out, &run.info);
  run.console = testing::internal::GetCapturedStdout();
  std::fclose(out);
  run.echo = ReadAll(folder + "out.txt");
  return run;
}

const std::string kHead = "\nAlternative cross sections info file:\n" + std::string(88, '-') + "\n";
const std::string kFoot = "\n" + std::string(89, '-') + "\n";

TEST(AltInfoFile, BlankLinesAreEchoedAndChangeNothing) {
  const ALTRUN run = ReadAlt("\n   \n\t\n");
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.echo, kHead + "\n   \n\t\n" + kFoot);
  ASSERT_EQ(run.info.elements.size(), 2u);
  EXPECT_FALSE(run.info.elements[0].excFileGiven);
  EXPECT_EQ(run.info.elements[0].excInterpRule, 5);
  EXPECT_TRUE(run.info.additionalEnergies.empty());
}

TEST(AltInfoFile, SettingsReachTheirElement) {
  const ALTRUN run = ReadAlt(
      "exc_fn 26 my exc file.txt \n"
      "EXC_FN 47 other.txt\n"  // silver is not in the problem
      "ION_FN 29 ion.txt\n"
      "ION_FN 29 ion2.txt\n"  // the last line wins
      "EXC_INTERP_END 26 5e4\n"
      "ION_INTERP_RULE 29 3\n"
      "EXC_INTERP_COEFS 26 1 2 3 4 5\n"
      "0\n"
      "12.5\n"
      "last line without end");
  ASSERT_EQ(run.code, 1);  // "last" is no number
  const ALTCSSETTINGS& fe = run.info.elements[0];
  const ALTCSSETTINGS& cu = run.info.elements[1];
  EXPECT_TRUE(fe.excFileGiven);
  EXPECT_EQ(fe.excFileName, "my exc file.txt");
  EXPECT_EQ(cu.ionFileName, "ion2.txt");
  EXPECT_EQ(fe.excInterpEnd, 5e4);
  EXPECT_EQ(cu.ionInterpRule, 3);
  EXPECT_TRUE(fe.excCoefsGiven);
  EXPECT_EQ(fe.excInterpCoefs[3], 4.0);
  EXPECT_EQ(run.info.additionalEnergies, (std::vector<double>{0.0, 12.5}));
  EXPECT_EQ(run.console,
            "Error in the alternative cross sections info file \"alt.txt\": Invalid number "
            "\"last\".\n");
}

TEST(AltInfoFile, EveryMessage) {
  const std::pair<std::string, std::string> cases[] = {
      {"EXC_FN",
       "Error: Atomic number is missing in specification of the alternative excitation "
       "cross section file name.\n"},
      {"ION_FN 0 x",
       "Error: Illegal atomic number number \"0\" in specification of the alternative "
       "ionization cross section file name.\n"},
      {"EXC_FN 101 x",
       "Error: Illegal atomic number \"101\" in specification of the alternative "
       "excitation cross section file name.\n"},
      {"EXC_FN 26  \t ",
       "Error: Alternative excitation cross-section file name for Fe (Z = 26) is "
       "missing.\n"},
      {"ION_FN 29",
       "Error: Alternative ionization cross-section file name for Cu (Z = 29) is "
       "missing.\n"},
      {"ION_INTERP_END",
       "Error: Atomic number is missing in specification of the ionization cross "
       "section interpolation range endpoint.\n"},
      {"EXC_INTERP_END 26",
       "Error: Endpoint energy value of the excitation cross section "
       "interpolation range for Fe (Z = 26) is missing.\n"},
      {"ION_INTERP_END -3 1",
       "Error: Illegal atomic number \"-3\" in specification of the "
       "ionization cross section interpolation range endpoint.\n"},
      {"EXC_INTERP_RULE 200 1",
       "Error: Illegal atomic number \"200\" in specification of the "
       "excitation cross section interpolation rule.\n"},
      {"ION_INTERP_RULE 29",
       "Error: Ionization cross section interpolation rule specifier for Cu "
       "(Z = 29) is missing.\n"},
      {"EXC_INTERP_COEFS",
       "Error: Atomic number is missing in specification of the excitation "
       "cross section interpolation coefficients.\n"},
      {"ION_INTERP_COEFS 26 1 2 3",
       "Error: Number of interpolation coefficients for ionization "
       "cross section of Fe (Z = 26) is less than 4.\n"},
      {"EXC_INTERP_COEFS 29 1 2x 3 4",
       "Error: Invalid interpolation coefficient \"2x\" for "
       "excitation cross section of Cu (Z = 29).\n"},
      {"-1",
       "Error in the alternative cross sections info file \"alt.txt\": Invalid number "
       "\"-1\".\n"},
      {"1e",
       "Error in the alternative cross sections info file \"alt.txt\": Invalid number "
       "\"1e\".\n"},
  };
  for (const auto& [line, message] : cases) {
    const ALTRUN run = ReadAlt(line + "\n");
    EXPECT_EQ(run.code, 1) << line;
    EXPECT_EQ(run.console, message) << line;
  }
}

TEST(AltInfoFile, LinesWithNulBytesAreNoNumbers) {
  // A line that starts with a NUL byte once read past the string's start.
  for (const std::string& text : {std::string("\0\n", 2), std::string("12\0junk\n", 8), std::string("\0", 1)}) {
    const ALTRUN run = ReadAlt(text);
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.console.find("Invalid number"), std::string::npos) << run.console;
    EXPECT_TRUE(run.info.additionalEnergies.empty());
  }
}

TEST(AltInfoFile, AtMostOneThousandAdditionalEnergies) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += std::to_string(i) + "\n";
  ALTRUN run = ReadAlt(text);
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.info.additionalEnergies.size(), 1000u);
  run = ReadAlt(text + "5\n");
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.console,
            "Error in the alternative cross sections info file \"alt.txt\": Number of "
            "additional energy values exceeds 1000.\n");
}

TEST(AltInfoFile, NoFileGivesTheDefaults) {
  const int zs[] = {1, 2, 3};
  ALTCSINFO info;
  info.additionalEnergies = {1.0};
  EXPECT_EQ(ReadAltCrossSectionsInfo(nullptr, "", zs, 3, nullptr, &info), 0);
  EXPECT_EQ(info.elements.size(), 3u);
  EXPECT_TRUE(info.additionalEnergies.empty());
  EXPECT_EQ(info.elements[2].ionInterpRule, 5);
}

}  // namespace
