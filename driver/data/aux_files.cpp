#include "driver/data/aux_files.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/elements.h"
#include "driver/data/endf_reader.h"
#include "driver/data/raw_readers.h"
#include "platform/paths.h"

namespace {

// Reads `count` record offsets; each must exceed the one before, the first
// must exceed `headerEnd` (the last byte of the file's header).
bool ReadOffsetTable(FILE* file, int count, int32_t headerEnd, int32_t* offsets) {
  int32_t previous = headerEnd;
  for (int i = 0; i < count; ++i) {
    if (!ReadInt(file, &offsets[i]) || offsets[i] <= previous) return false;
    previous = offsets[i];
  }
  return true;
}

const char* const kRebuildAdvice = "build the data files again with AuxDataBuilder";

// A file written without a checksum table (header, offset table, records and
// any trailing bytes) loads: its values are still checked as they are read.
Status AcceptFileWithoutChecksums(const std::string& name, RANGECHECKSUMS* checksums) {
  checksums->crc.clear();
  checksums->absent = true;
  std::printf(
      "Warning: File %s carries no checksums, so damage in it can only be caught by the checks of its values.\n",
      name.c_str());
  return kOk;
}

// The first value of the record at `offset`; false when the file ends before it.
bool RecordFirstValue(FILE* file, int32_t offset, int32_t* value) {
  return std::fseek(file, offset, SEEK_SET) == 0 && ReadInt(file, value);
}

// A file of `count` records that lacks the checksum table was written so, not
// cut short: its last record begins inside it, its first record carries no
// element tag (the AuxDataBuilder that tags the records writes the table too,
// so a tagged file without one has lost it), and nothing of a table is left
// behind the start of its last record (the table's mark or the header's
// checksum, one of which a damaged or cut table leaves).
bool WrittenWithoutChecksums(FILE* file, const int32_t* offsets, int count) {
  int32_t firstValue = 0, lastValue = 0;
  uint32_t headerCrc = 0;
  return RecordFirstValue(file, offsets[0], &firstValue) && firstValue >= 0 &&
         RecordFirstValue(file, offsets[count - 1], &lastValue) && RangeCrc32(file, 0, offsets[0], &headerCrc) &&
         !ChecksumTableTraced(file, offsets[count - 1], headerCrc);
}

// Reads the checksum table of a file of `count` records behind an offset
// table and verifies the checksum of everything before the first record. A
// file written without a table is accepted with a warning; a table that is
// damaged or cut short refuses the file.
Status VerifyFileChecksums(FILE* file, const std::string& name, const int32_t* offsets, int count,
                           RANGECHECKSUMS* checksums) {
  if (!ReadRangeChecksums(file, count + 1, checksums) || checksums->lastBound < offsets[count - 1]) {
    if (WrittenWithoutChecksums(file, offsets, count)) return AcceptFileWithoutChecksums(name, checksums);
    std::printf("Error in file %s: the checksum table at its end is damaged or cut short (%s).\n", name.c_str(),
                kRebuildAdvice);
    return kInputError;
  }
  if (!RangeIntact(file, 0, offsets[0], checksums->crc[0])) {
    std::printf("Error in file %s: the checksum of its header does not match (the file is damaged; %s).\n",
                name.c_str(), kRebuildAdvice);
    return kInputError;
  }
  return kOk;
}

// Values of the common cosine grid: finite, within [-1, 1], rising.
bool CosineGridValid(const std::vector<double>& cosines) {
  for (size_t i = 0; i < cosines.size(); ++i)
    if (!(cosines[i] >= -1.0 && cosines[i] <= 1.0) || (i > 0 && !(cosines[i] > cosines[i - 1]))) return false;
  return true;
}

// Data files are opened read-only.
FILE* OpenBinary(const std::string& name) { return OpenRegularFileForReading(name, "rb"); }

Status OpenBremsFile(const ELEMENTLOADOPTIONS& options, AUXDATAFILES* files) {
  files->bremsName = options.dataFolder + "Brems_angular_prob_dens.dat";
  files->brems = OpenBinary(files->bremsName);
  if (!files->brems) return DataFileNotOpened(files->bremsName, errno, "", false);
  if (!ReadOffsetTable(files->brems, 100, 399, files->bremsOffsets)) return FileError(files->bremsName.c_str());
  return VerifyFileChecksums(files->brems, files->bremsName, files->bremsOffsets, 100, &files->bremsChecksums);
}

Status OpenDwbaFile(const ELEMENTLOADOPTIONS& options, AUXDATAFILES* files) {
  files->dwbaName = options.dataFolder + "IonDWBA.dat";
  files->dwba = OpenBinary(files->dwbaName);
  if (!files->dwba) return DataFileNotOpened(files->dwbaName, errno, "", false);
  if (!ReadOffsetTable(files->dwba, kDwbaElements, 4 * kDwbaElements - 1, files->dwbaOffsets))
    return FileError(files->dwbaName.c_str());
  return VerifyFileChecksums(files->dwba, files->dwbaName, files->dwbaOffsets, kDwbaElements, &files->dwbaChecksums);
}

Status OpenDpwFiles(const ELEMENTLOADOPTIONS& options, AUXDATAFILES* files) {
  files->dpwTotalName = options.dataFolder + "ElasticDPW_totalCS.dat";
  files->dpwAngularName = options.dataFolder + "ElasticDPW_angularDistr.dat";
  files->dpwTotal = OpenBinary(files->dpwTotalName);
  if (!files->dpwTotal) return DataFileNotOpened(files->dpwTotalName, errno, "", false);
  files->dpwAngular = OpenBinary(files->dpwAngularName);
  if (!files->dpwAngular) return DataFileNotOpened(files->dpwAngularName, errno, "", false);
  // The angular file starts with the common cosine grid.
  int16_t n = 0;
  if (!ReadShort(files->dpwAngular, &n) || n < 2 || n > kMaxDpwCosines) return FileError(files->dpwAngularName.c_str());
  files->dpwCosines.resize(n);
  for (double& cosine : files->dpwCosines)
    if (!ReadDouble(files->dpwAngular, &cosine)) return FileError(files->dpwAngularName.c_str());
  if (!ReadOffsetTable(files->dpwTotal, 100, 399, files->dpwTotalOffsets))
    return FileError(files->dpwTotalName.c_str());
  if (!ReadOffsetTable(files->dpwAngular, 100, 8 * n + 401, files->dpwAngularOffsets))
    return FileError(files->dpwAngularName.c_str());
  if (VerifyFileChecksums(files->dpwTotal, files->dpwTotalName, files->dpwTotalOffsets, 100,
                          &files->dpwTotalChecksums) != 0 ||
      VerifyFileChecksums(files->dpwAngular, files->dpwAngularName, files->dpwAngularOffsets, 100,
                          &files->dpwAngularChecksums) != 0)
    return kInputError;
  return CosineGridValid(files->dpwCosines) ? kOk : FileError(files->dpwAngularName.c_str());
}

// ---- The information file.

// A token that is a decimal number in whole.
bool WholeNumber(const char* token, double* value) {
  char* end = nullptr;
  *value = std::strtod(token, &end);
  return end != token && *end == '\0';
}

// The messages of one keyword: atomic number missing, atomic number out of
// range (%d), value missing (%s (Z = %d)).
struct KEYWORDMESSAGES {
  const char* keyword;
  const char* missingZ;
  const char* illegalZ;
  const char* missingValue;
};

enum AltKeyword {
  kExcFn,
  kIonFn,
  kExcInterpEnd,
  kIonInterpEnd,
  kExcInterpRule,
  kIonInterpRule,
  kExcInterpCoefs,
  kIonInterpCoefs,
  kKeywordCount
};

const KEYWORDMESSAGES kKeywords[kKeywordCount] = {
    {"EXC_FN",
     "Error: Atomic number is missing in specification of the alternative excitation cross section "
     "file name.\n",
     "Error: Illegal atomic number \"%d\" in specification of the alternative excitation cross "
     "section file name.\n",
     "Error: Alternative excitation cross-section file name for %s (Z = %d) is missing.\n"},
    {"ION_FN",
     "Error: Atomic number is missing in specification of the alternative ionization cross section "
     "file name.\n",
     "Error: Illegal atomic number number \"%d\" in specification of the alternative ionization "
     "cross section file name.\n",
     "Error: Alternative ionization cross-section file name for %s (Z = %d) is missing.\n"},
    {"EXC_INTERP_END",
     "Error: Atomic number is missing in specification of the excitation cross section "
     "interpolation range endpoint.\n",
     "Error: Illegal atomic number \"%d\" in specification of the excitation cross section "
     "interpolation range endpoint.\n",
     "Error: Endpoint energy value of the excitation cross section interpolation range for %s "
     "(Z = %d) is missing.\n"},
    {"ION_INTERP_END",
     "Error: Atomic number is missing in specification of the ionization cross section "
     "interpolation range endpoint.\n",
     "Error: Illegal atomic number \"%d\" in specification of the ionization cross section "
     "interpolation range endpoint.\n",
     "Error: Endpoint energy value of the ionization cross section interpolation range for %s "
     "(Z = %d) is missing.\n"},
    {"EXC_INTERP_RULE",
     "Error: Atomic number is missing in specification of the excitation cross section "
     "interpolation rule.\n",
     "Error: Illegal atomic number \"%d\" in specification of the excitation cross section "
     "interpolation rule.\n",
     "Error: Excitation cross section interpolation rule specifier for %s (Z = %d) is missing.\n"},
    {"ION_INTERP_RULE",
     "Error: Atomic number is missing in specification of the ionization cross section "
     "interpolation rule.\n",
     "Error: Illegal atomic number \"%d\" in specification of the ionization cross section "
     "interpolation rule.\n",
     "Error: Ionization cross section interpolation rule specifier for %s (Z = %d) is missing.\n"},
    {"EXC_INTERP_COEFS",
     "Error: Atomic number is missing in specification of the excitation cross section "
     "interpolation coefficients.\n",
     "Error: Illegal atomic number \"%d\" in specification of the excitation cross section "
     "interpolation coefficients.\n",
     "Error: Number of interpolation coefficients for excitation cross section of %s (Z = %d) is "
     "less than 4.\n"},
    {"ION_INTERP_COEFS",
     "Error: Atomic number is missing in specification of the ionization cross section "
     "interpolation coefficients.\n",
     "Error: Illegal atomic number \"%d\" in specification of the ionization cross section "
     "interpolation coefficients.\n",
     "Error: Number of interpolation coefficients for ionization cross section of %s (Z = %d) is "
     "less than 4.\n"},
};

const char* const kInvalidCoefficient[2] = {
    "Error: Invalid interpolation coefficient \"%s\" for excitation cross section of %s (Z = %d).\n",
    "Error: Invalid interpolation coefficient \"%s\" for ionization cross section of %s (Z = %d).\n"};

// Reads one line whole (any length, any bytes, NUL included) with its line
// end when it has one; false at the end of the file.
bool ReadWholeLine(FILE* file, std::string* line, bool* hadLineEnd) {
  line->clear();
  *hadLineEnd = false;
  int ch;
  while ((ch = std::fgetc(file)) != EOF) {
    line->push_back(static_cast<char>(ch));
    if (ch == '\n') {
      *hadLineEnd = true;
      break;
    }
  }
  return !line->empty();
}

// Splits the text at blanks and tabs (and stray carriage returns).
std::vector<std::string> SplitTokens(const std::string& text) {
  std::vector<std::string> tokens;
  size_t i = 0;
  while (i < text.size()) {
    i = text.find_first_not_of(" \t\r\n", i);
    if (i == std::string::npos) break;
    size_t j = text.find_first_of(" \t\r\n", i);
    if (j == std::string::npos) j = text.size();
    tokens.push_back(text.substr(i, j - i));
    i = j;
  }
  return tokens;
}

// Text after the first `skip` tokens, without leading and trailing blanks,
// tabs and line ends: a file name that may hold inner blanks.
std::string RestOfLine(const std::string& line, int skip) {
  size_t i = 0;
  for (int t = 0; t < skip; ++t) {
    i = line.find_first_not_of(" \t", i);
    i = line.find_first_of(" \t\r\n", i);
    if (i == std::string::npos) return "";
  }
  i = line.find_first_not_of(" \t", i);
  if (i == std::string::npos) return "";
  size_t j = line.find_last_not_of(" \t\r\n");
  return j < i ? "" : line.substr(i, j - i + 1);
}

bool SameWordIgnoringCase(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

int KeywordOf(const std::string& token) {
  for (int k = 0; k < kKeywordCount; ++k)
    if (SameWordIgnoringCase(token, kKeywords[k].keyword)) return k;
  return -1;
}

// One keyword line. A line for an element that the problem does not contain
// is ignored.
Status ParseKeywordLine(int keyword, const std::string& line, const std::vector<std::string>& tokens,
                        const int* atomicNumbers, int count, ALTCSINFO* info) {
  const KEYWORDMESSAGES& messages = kKeywords[keyword];
  if (tokens.size() < 2) {
    std::printf("%s", messages.missingZ);
    return kInputError;
  }
  const int z = static_cast<int>(std::strtol(tokens[1].c_str(), nullptr, 10));
  if (z < 1 || z > kMaxZ) {
    std::printf(messages.illegalZ, z);
    return kInputError;
  }
  int element = -1;
  for (int i = 0; i < count && element < 0; ++i)
    if (atomicNumbers[i] == z) element = i;
  if (element < 0) return kOk;
  ALTCSSETTINGS& settings = info->elements[element];
  const bool valueMissing = tokens.size() < 3;
  switch (keyword) {
    case kExcFn:
    case kIonFn: {
      const std::string name = RestOfLine(line, 2);
      if (name.empty()) break;
      (keyword == kExcFn ? settings.excFileName : settings.ionFileName) = name;
      (keyword == kExcFn ? settings.excFileGiven : settings.ionFileGiven) = true;
      return kOk;
    }
    case kExcInterpEnd:
    case kIonInterpEnd:
      if (valueMissing) break;
      (keyword == kExcInterpEnd ? settings.excInterpEnd : settings.ionInterpEnd) =
          std::strtod(tokens[2].c_str(), nullptr);
      return kOk;
    case kExcInterpRule:
    case kIonInterpRule:
      if (valueMissing) break;
      (keyword == kExcInterpRule ? settings.excInterpRule : settings.ionInterpRule) =
          static_cast<int>(std::strtol(tokens[2].c_str(), nullptr, 10));
      return kOk;
    default: {  // coefficients
      const bool excitation = keyword == kExcInterpCoefs;
      double* coefs = excitation ? settings.excInterpCoefs : settings.ionInterpCoefs;
      for (size_t c = 0; c < 4 && 2 + c < tokens.size(); ++c) {
        if (!WholeNumber(tokens[2 + c].c_str(), &coefs[c])) {
          std::printf(kInvalidCoefficient[excitation ? 0 : 1], tokens[2 + c].c_str(), elementSymbol[z], z);
          return kInputError;
        }
      }
      if (tokens.size() < 6) break;
      (excitation ? settings.excCoefsGiven : settings.ionCoefsGiven) = true;
      return kOk;
    }
  }
  std::printf(messages.missingValue, elementSymbol[z], z);
  return kInputError;
}

Status ParseAdditionalEnergy(const std::string& token, const std::string& altName, ALTCSINFO* info) {
  double value = 0.0;
  // A NUL byte inside the token would cut it short for the conversion.
  const bool plainText = token.find('\0') == std::string::npos;
  if (!plainText || !WholeNumber(token.c_str(), &value) || value < 0.0) {
    std::printf("Error in the alternative cross sections info file \"%s\": Invalid number \"%s\".\n", altName.c_str(),
                token.c_str());
    return kInputError;
  }
  if (static_cast<int>(info->additionalEnergies.size()) >= kMaxAdditionalEnergies) {
    std::printf(
        "Error in the alternative cross sections info file \"%s\": Number of additional "
        "energy values exceeds %d.\n",
        altName.c_str(), kMaxAdditionalEnergies);
    return kInputError;
  }
  info->additionalEnergies.push_back(value);
  return kOk;
}

Status ReadAltLines(FILE* altFile, const std::string& altName, const int* atomicNumbers, int count, FILE* outputFile,
                    ALTCSINFO* info) {
  std::string line;
  bool hadLineEnd = false;
  while (ReadWholeLine(altFile, &line, &hadLineEnd)) {
    if (outputFile) std::fputs(line.c_str(), outputFile);
    if (outputFile && !hadLineEnd) std::fputc('\n', outputFile);
    const std::vector<std::string> tokens = SplitTokens(line);
    if (tokens.empty()) continue;
    const int keyword = KeywordOf(tokens[0]);
    const Status code = keyword >= 0 ? ParseKeywordLine(keyword, line, tokens, atomicNumbers, count, info)
                                     : ParseAdditionalEnergy(tokens[0], altName, info);
    if (code != 0) return code;
  }
  return kOk;
}

}  // namespace

Status OpenAuxiliaryDataFiles(const ELEMENTLOADOPTIONS& options, AUXDATAFILES* files) {
  if (options.nonIsotropicBrems != 0 && options.bremsBinaryData != 0 && OpenBremsFile(options, files) != 0)
    return kInputError;
  if (options.ionDWBA != 0 && OpenDwbaFile(options, files) != 0) return kInputError;
  if (options.useDPWelasticScatteringCrossSections != 0 && OpenDpwFiles(options, files) != 0) return kInputError;
  return kOk;
}

namespace {

// Reads the element tag at the start of element z's record (the file there):
// -Z, or a first count of a record without a tag, which is left unread.
Status CheckRecordTag(FILE* file, const std::string& name, int z, int32_t recordStart) {
  int32_t tag = 0;
  if (!ReadInt(file, &tag)) return FileError(name.c_str());
  if (tag >= 0) return std::fseek(file, recordStart, SEEK_SET) == 0 ? kOk : FileError(name.c_str());
  if (tag == -z) return kOk;
  // The tag's magnitude as a 64-bit number: -2^31 has no 32-bit negation.
  std::printf("Error in file %s: the record of %s (Z = %d) holds the data of Z = %lld.\n", name.c_str(),
              elementSymbol[z], z, -static_cast<long long>(tag));
  return kInputError;
}

}  // namespace

Status VerifyAuxRecord(FILE* file, const std::string& name, const int32_t* offsets, int count,
                       const RANGECHECKSUMS& checksums, int z) {
  if (checksums.absent && z >= 1 && z <= count) {
    if (std::fseek(file, offsets[z - 1], SEEK_SET) != 0) return FileError(name.c_str());
    return CheckRecordTag(file, name, z, offsets[z - 1]);
  }
  const int64_t end = z < count ? offsets[z] : checksums.lastBound;
  if (z >= 1 && z <= count && static_cast<int>(checksums.crc.size()) == count + 1 &&
      RangeIntact(file, offsets[z - 1], end, checksums.crc[z]))
    return CheckRecordTag(file, name, z, offsets[z - 1]);
  std::printf(
      "Error in file %s: the checksum of the record of %s (Z = %d) does not match (the file is "
      "damaged; %s).\n",
      name.c_str(), elementSymbol[z], z, kRebuildAdvice);
  return kInputError;
}

void CloseAuxiliaryDataFiles(AUXDATAFILES* files) {
  for (FILE** file : {&files->brems, &files->dwba, &files->dpwTotal, &files->dpwAngular}) {
    if (*file) std::fclose(*file);
    *file = nullptr;
  }
}

Status ReadAltCrossSectionsInfo(FILE* altFile, const std::string& altName, const int* atomicNumbers, int count,
                                FILE* outputFile, ALTCSINFO* info) {
  info->fileName = altFile ? altName : std::string();
  info->elements.assign(count, ALTCSSETTINGS());
  info->additionalEnergies.clear();
  if (!altFile) return kOk;
  if (outputFile)
    std::fprintf(outputFile, "\nAlternative cross sections info file:\n%s\n", std::string(88, '-').c_str());
  const Status code = ReadAltLines(altFile, altName, atomicNumbers, count, outputFile, info);
  std::fclose(altFile);
  if (code != 0) return code;
  if (outputFile) std::fprintf(outputFile, "\n%s\n", std::string(89, '-').c_str());
  return kOk;
}
