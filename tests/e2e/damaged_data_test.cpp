// Damaged data files, each put in place of its link in a scratch copy of the
// data: every one must be refused with a message that names the file (and a
// non-zero exit code), or the run's tally files must be byte-identical to
// those of the intact run (same seed and histories, one worker). The damage:
// cuts at several points, bytes complemented (XOR 0xFF, so that a digit is no
// longer ASCII) over the whole file and most of all in the part the run
// reads, numbers replaced by NaN, and letters in numbers. The files: the
// three ENDF/B files of aluminium and the auxiliary files of Data/; values
// that parse but no real file holds, in those and in lead's relaxation file.
// With TQ_SWEEP_VERBOSE set every case is listed with its outcome.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/checksum.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/tally_comparison.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;

// ---- The runs.

// Which physics a damaged file takes part in.
enum RunKind { kElectrons, kPhotons, kEedlSmallAngle, kBremsTextTables, kLeadPhotons, kRunKinds };

// 1 MeV electrons on 0.02 cm of aluminium: elastic scattering, ionisation,
// bremsstrahlung with its photon angles.
const char* const kElectronLayer =
    "MAT \"aluminium\" 13 1\nCONC -2.699\nTHICK 0.02\nSurface 0 0 0 0 0 1\nBEAM 0 0 -1 0 0 1\nPART E\nN 30\n"
    "E_UNIT keV\nCUT_E 50\nCUT_P 10\nE 0 1000 10\nTHETA 0 180 6\nETALLY1 0 0 0.02 0 0 1 E THETA\n"
    "TALLY2 0 0 0 0 0 1 (E THETA)\n";

// The problem's text of a run kind (the source energy closes it).
std::string InputText(RunKind kind) {
  switch (kind) {
    case kElectrons:
      return std::string(kElectronLayer) + "1000\n";
    case kEedlSmallAngle:
      return std::string(kElectronLayer) + "ELASTIC_DPW 0\nELASTIC_SMALL_ANGLE 3\n1000\n";
    case kBremsTextTables:
      return std::string(kElectronLayer) +
             "BREMS_BINARY_DATA 0\nBREMS_ANGULAR_DISTR_DIR Data/Brems_angular_prob_dens\n1000\n";
    case kLeadPhotons:
      // 200 keV photons on 1 cm of lead: K-shell absorption and its cascade.
      return "MAT \"lead\" 82 1\nCONC -11.35\nTHICK 1\nSurface 0 0 0 0 0 1\nBEAM 0 0 -1 0 0 1\nPART P\nN 20\n"
             "E_UNIT keV\nE 0 200 20\nPTALLY1 0 0 1 0 0 1 E\n200\n";
    default:
      // 40 keV photons on 1 cm of aluminium: photo-absorption with its
      // relaxation cascade down to 1 keV, Compton scattering with Doppler
      // broadening, Rayleigh scattering.
      return "MAT \"aluminium\" 13 1\nCONC -2.699\nTHICK 1\nSurface 0 0 0 0 0 1\nBEAM 0 0 -1 0 0 1\nPART P\n"
             "N 200\nE_UNIT keV\nCUT_E 1\nCUT_P 1\nE 0 40 40\nPTALLY1 0 0 0 0 0 1 E\nPTALLY2 0 0 1 0 0 1 E\n"
             "ETALLY3 0 0 0 0 0 1 E\n40\n";
  }
}

const char* const kInputNames[kRunKinds] = {"electrons.txt", "photons.txt", "eedl.txt", "brems_text.txt",
                                            "lead_photons.txt"};

// ---- The files and where the run reads them.

enum Place { kEndfFolder, kDataFolder, kBremsTextFolder };

// How the part of a file that the run reads is found.
enum Layout {
  kEndfText,       // the whole file
  kComptonText,    // the element's 36 lines
  kEedlText,       // from "Z = 13" to the next block head
  kBremsText,      // the whole file
  kBinaryOffsets,  // record offsets at the start
  kBinaryAngular,  // a cosine grid, then the record offsets
};

struct DATAFILE {
  const char* name;  // path below its folder
  Place place;
  RunKind run;
  Layout layout;
  int records;  // binary files: the number of element records
};

constexpr int kZ = 13;  // aluminium

const DATAFILE kEndfFiles[] = {
    {"electrons/e-013_Al_000.endf", kEndfFolder, kElectrons, kEndfText, 0},
    {"photoat/photoat-013_Al_000.endf", kEndfFolder, kPhotons, kEndfText, 0},
    {"atomic_relax/atom-013_Al_000.endf", kEndfFolder, kPhotons, kEndfText, 0},
};

// Lead's three ENDF/B files, linked for the lead run; only the relaxation
// file is damaged.
const DATAFILE kLeadEndfFiles[] = {
    {"electrons/e-082_Pb_000.endf", kEndfFolder, kLeadPhotons, kEndfText, 0},
    {"photoat/photoat-082_Pb_000.endf", kEndfFolder, kLeadPhotons, kEndfText, 0},
    {"atomic_relax/atom-082_Pb_000.endf", kEndfFolder, kLeadPhotons, kEndfText, 0},
};

const DATAFILE kAuxTextFiles[] = {
    {"ComptonProfiles.dat", kDataFolder, kPhotons, kComptonText, 0},
    {"EEDL_elastic.dat", kDataFolder, kEedlSmallAngle, kEedlText, 0},
    {"013-Al_brems_angular_prob_dens.txt", kBremsTextFolder, kBremsTextTables, kBremsText, 0},
};

const DATAFILE kAuxBinaryFiles[] = {
    {"ElasticDPW_totalCS.dat", kDataFolder, kElectrons, kBinaryOffsets, 100},
    {"ElasticDPW_angularDistr.dat", kDataFolder, kElectrons, kBinaryAngular, 100},
    {"IonDWBA.dat", kDataFolder, kElectrons, kBinaryOffsets, 99},
    {"Brems_angular_prob_dens.dat", kDataFolder, kElectrons, kBinaryOffsets, 100},
};

// The intact file that the scratch folders link to.
std::string OriginalPath(const DATAFILE& file) {
  switch (file.place) {
    case kEndfFolder:
      return EndfFolder() + file.name;
    case kBremsTextFolder:
      return BuiltAuxDataFolder() + "Brems_angular_prob_dens/" + file.name;
    default:
      return std::string(file.name) == "ComptonProfiles.dat" ? SharedDataFolder() + "aux/ComptonProfiles.dat"
                                                             : BuiltAuxDataFolder() + file.name;
  }
}

std::string BaseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// ---- The damage.

// The damage is kept as an edit of the intact file (the binary files are
// tens of megabytes): a cut or bytes written over the file's own.
struct DAMAGECASE {
  const DATAFILE* file;
  std::string kind;         // "cut", "flip", "NaN", "letter"
  std::string description;  // where and what
  size_t cut;               // the damaged file's size, or std::string::npos
  size_t at;                // where `bytes` replace the file's own
  std::string bytes;
};

// A fixed sequence of positions (a linear congruential generator).
struct POSITIONS {
  uint64_t state = 12345;
  size_t Next(size_t begin, size_t end) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return begin + static_cast<size_t>((state >> 33) % (end - begin));
  }
};

int32_t Int32At(const std::string& bytes, size_t at) {
  int32_t value = 0;
  if (at + 4 <= bytes.size()) std::memcpy(&value, bytes.data() + at, 4);
  return value;
}

// The part of the file the run reads, [begin, end).
struct REGION {
  size_t begin, end;
};

// Where the record offsets of a binary file begin: behind the cosine grid
// of the angular file, at the start of the others.
size_t OffsetTableStart(const DATAFILE& file, const std::string& bytes) {
  if (file.layout != kBinaryAngular) return 0;
  int16_t n = 0;
  std::memcpy(&n, bytes.data(), 2);
  return 2 + 8 * static_cast<size_t>(n);
}

// The bytes of the checksum table at the end of a binary file.
size_t ChecksumTableBytes(const DATAFILE& file) {
  return 4 * static_cast<size_t>(file.records + 1) + 4 + 4 + 8;  // crc, last bound, count, mark
}

REGION ReadRegion(const DATAFILE& file, const std::string& bytes) {
  switch (file.layout) {
    case kComptonText: {
      // The element's lines 36 Z - 7 .. 36 Z + 28 (counted from 1).
      size_t begin = 0, at = 0;
      int line = 1;
      for (; at < bytes.size() && line < 36 * kZ + 29; ++at) {
        if (line == 36 * kZ - 7 && begin == 0) begin = at;
        if (bytes[at] == '\n') ++line;
      }
      return {begin, at};
    }
    case kEedlText: {
      const size_t begin = bytes.find("\nZ = 13\n") + 1;
      return {begin, bytes.find("\nZ = 14\n") + 1};
    }
    case kBinaryOffsets:
    case kBinaryAngular: {
      const size_t table = OffsetTableStart(file, bytes);
      return {static_cast<size_t>(Int32At(bytes, table + 4 * (kZ - 1))),
              static_cast<size_t>(Int32At(bytes, table + 4 * kZ))};
    }
    default:
      return {0, bytes.size()};
  }
}

// The first energy of a binary record: behind its element tag -Z (when it
// has one) and its count (and, for IonDWBA.dat, the first table's subshell
// and point count).
size_t FirstEnergyOfRecord(const DATAFILE& file, const REGION& region, bool tagged = true) {
  return region.begin + (tagged ? 4 : 0) + (file.name == std::string("IonDWBA.dat") ? 12 : 4);
}

// The record bounds of a built binary file: each record's offset, then the
// end of the last one (the checksum table's last bound).
std::vector<size_t> RecordBounds(const DATAFILE& file, const std::string& built) {
  const size_t table = OffsetTableStart(file, built);
  std::vector<size_t> bounds;
  for (int i = 0; i < file.records; ++i) bounds.push_back(static_cast<size_t>(Int32At(built, table + 4 * i)));
  bounds.push_back(static_cast<size_t>(Int32At(built, built.size() - 16)));
  return bounds;
}

// A built binary file in the original layout, as written before the
// checksums: the records without their element tags (the offsets moved to
// match), the bytes behind the records kept, no checksum table.
std::string OriginalLayout(const DATAFILE& file, const std::string& built) {
  const size_t table = OffsetTableStart(file, built);
  const std::vector<size_t> bounds = RecordBounds(file, built);
  std::string bytes = built.substr(0, table), records;
  for (int i = 0; i < file.records; ++i) {
    const int32_t offset = static_cast<int32_t>(bounds[i] - 4 * static_cast<size_t>(i));
    bytes.append(reinterpret_cast<const char*>(&offset), 4);
    records += built.substr(bounds[i] + 4, bounds[i + 1] - bounds[i] - 4);
  }
  const size_t trailerEnd = built.size() - ChecksumTableBytes(file);
  return bytes + records + built.substr(bounds.back(), trailerEnd - bounds.back());
}

// A built binary file with the element tag of element z's record replaced
// and the checksum table written anew, as a tool that exchanged two records
// and rewrote the checksums leaves it.
std::string WithTagAndChecksumsRewritten(const DATAFILE& file, const std::string& built, int z, int32_t tag) {
  const std::vector<size_t> bounds = RecordBounds(file, built);
  std::string bytes = built.substr(0, built.size() - ChecksumTableBytes(file));
  std::memcpy(&bytes[bounds[static_cast<size_t>(z - 1)]], &tag, 4);
  return bytes + RangeChecksumTable(bytes, bounds);
}

// "byte 1234 (line 5, column 7)" for text files, "byte 1234" for binary ones.
std::string Where(const DATAFILE& file, const std::string& bytes, size_t at) {
  std::string where = "byte " + std::to_string(at);
  if (file.layout == kBinaryOffsets || file.layout == kBinaryAngular) return where;
  const size_t lineStart = at == 0 ? 0 : bytes.rfind('\n', at - 1) + 1;
  const long line = 1 + std::count(bytes.begin(), bytes.begin() + static_cast<long>(at), '\n');
  return where + " (line " + std::to_string(line) + ", column " + std::to_string(at - lineStart + 1) + ")";
}

std::string Shown(char c) {
  if (c >= 32 && c < 127) return std::string("'") + c + "'";
  char code[8];
  std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned char>(c));
  return code;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Cuts: an empty file, the first bytes only, inside the region (near its
// start, its middle and its end), half of the file, all but the last byte.
void AddCuts(const DATAFILE& file, const std::string& bytes, const REGION& region, std::vector<DAMAGECASE>* cases) {
  std::vector<size_t> cuts = {0,
                              64,
                              region.begin + 1,
                              region.begin + (region.end - region.begin) / 2,
                              region.end - 3,
                              bytes.size() / 2,
                              bytes.size() - 1};
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  for (size_t cut : cuts) {
    if (cut >= bytes.size()) continue;
    cases->push_back(
        {&file, "cut", "cut to " + std::to_string(cut) + " of " + std::to_string(bytes.size()) + " bytes", cut, 0, ""});
  }
}

// Complemented bytes: 12 spread over the file, 28 in the region, and for a
// text file line ends in the region, for a binary file its checksum table
// (the element's entry, the count, the mark).
void AddFlips(const DATAFILE& file, const std::string& bytes, const REGION& region, std::vector<DAMAGECASE>* cases) {
  std::vector<size_t> positions;
  for (size_t k = 0; k < 12; ++k) positions.push_back((2 * k + 1) * bytes.size() / 24);
  POSITIONS random;
  for (int k = 0; k < 28; ++k) positions.push_back(random.Next(region.begin, region.end));
  // Text files: line ends too (two lines become one).
  for (int k = 0; k < 6 && file.records == 0; ++k) {
    const size_t lineEnd = bytes.find('\n', random.Next(region.begin, region.end));
    if (lineEnd < region.end) positions.push_back(lineEnd);
  }
  if (file.records > 0) {
    const size_t trailer = bytes.size() - 16;  // last bound, count, "TQCRC32\n"
    positions.push_back(trailer - 4 * static_cast<size_t>(file.records + 1) + 4 * kZ);
    positions.push_back(trailer + 5);
    positions.push_back(bytes.size() - 1);
  }
  for (size_t at : positions) {
    const char flipped = static_cast<char>(bytes[at] ^ 0xFF);
    cases->push_back(
        {&file, "flip",
         "byte complemented at " + Where(file, bytes, at) + ", " + Shown(bytes[at]) + " -> " + Shown(flipped),
         std::string::npos, at, std::string(1, flipped)});
  }
}

// The first digit at or after `at` in a number field or token, with the
// field's start and width; false when none is left in the region.
bool NextNumber(const DATAFILE& file, const std::string& bytes, size_t at, size_t end, size_t* digit, size_t* start,
                size_t* width) {
  for (; at < end; ++at) {
    if (file.layout == kEndfText) {
      // An 11-column field of columns 1 to 66.
      const size_t lineStart = at == 0 ? 0 : bytes.rfind('\n', at - 1) + 1;
      const size_t column = at - lineStart;
      if (column >= 66 || !IsDigit(bytes[at])) continue;
      *digit = at;
      *start = lineStart + column / 11 * 11;
      *width = 11;
      return true;
    }
    if (!IsDigit(bytes[at])) continue;
    size_t s = at;
    while (s > 0 && !std::isspace(static_cast<unsigned char>(bytes[s - 1]))) --s;
    size_t e = at;
    while (e < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[e]))) ++e;
    *digit = at;
    *start = s;
    *width = e - s;
    return true;
  }
  return false;
}

// Text files: number fields replaced by "nan" or "NaN" of the same width;
// binary files: the 8 bytes of a value in the element's record replaced by a
// quiet NaN (the first energy behind the record's count, then further on).
void AddNans(const DATAFILE& file, const std::string& bytes, const REGION& region, std::vector<DAMAGECASE>* cases) {
  const bool binary = file.records > 0;
  for (int k = 0; k < 5; ++k) {
    const size_t from = region.begin + (region.end - region.begin) * static_cast<size_t>(k) / 5;
    size_t start = 0, width = 8;
    std::string nan(8, '\0');
    if (binary) {
      // Behind the record's element tag and count (and, for IonDWBA.dat, the
      // first table's subshell and point count).
      start = k == 0 ? FirstEnergyOfRecord(file, region) : from;
      const uint64_t quietNan = 0x7FF8000000000000ULL;
      std::memcpy(nan.data(), &quietNan, 8);
    } else {
      size_t digit = 0;
      if (!NextNumber(file, bytes, from, region.end, &digit, &start, &width) || width < 3) continue;
      nan = std::string(width - 3, ' ') + (k % 2 == 0 ? "nan" : "NaN");
    }
    cases->push_back({&file, "NaN",
                      "NaN over " + std::to_string(width) + " bytes at " + Where(file, bytes, start) +
                          (binary ? "" : " (was \"" + bytes.substr(start, width) + "\")"),
                      std::string::npos, start, nan});
  }
}

// A digit replaced by the letter O (four times) or by l or I.
void AddLetters(const DATAFILE& file, const std::string& bytes, const REGION& region, std::vector<DAMAGECASE>* cases) {
  const char letters[] = {'O', 'O', 'O', 'O', 'l', 'I'};
  POSITIONS random;
  random.state = 777;
  for (char letter : letters) {
    size_t at = 0, start = 0, width = 0;
    if (!NextNumber(file, bytes, random.Next(region.begin, region.end), region.end, &at, &start, &width)) continue;
    cases->push_back({&file, "letter",
                      std::string("letter ") + letter + " for the digit " + bytes[at] + " at " +
                          Where(file, bytes, at) + " (\"" + bytes.substr(start, width) + "\")",
                      std::string::npos, at, std::string(1, letter)});
  }
}

std::vector<DAMAGECASE> DamageCases(const DATAFILE* files, size_t count) {
  std::vector<DAMAGECASE> cases;
  for (size_t f = 0; f < count; ++f) {
    const std::string bytes = ReadText(OriginalPath(files[f]));
    if (bytes.empty()) {
      ADD_FAILURE() << "cannot read " << OriginalPath(files[f]);
      continue;
    }
    const REGION region = ReadRegion(files[f], bytes);
    if (!(region.begin < region.end && region.end <= bytes.size())) {
      ADD_FAILURE() << "the part of " << files[f].name << " the run reads was not found";
      continue;
    }
    AddCuts(files[f], bytes, region, &cases);
    AddFlips(files[f], bytes, region, &cases);
    AddNans(files[f], bytes, region, &cases);
    if (files[f].records == 0) AddLetters(files[f], bytes, region, &cases);
  }
  return cases;
}

// ---- Running the cases.

// A program with Data/ of links to the built files (the per-element text
// tables in a folder of their own holding aluminium's) and an ENDF folder of
// links to aluminium's three files.
struct SANDBOX {
  std::string program;
  std::string programFolder;
  std::string endf;
  std::string inputs;

  // Where the run reads the file.
  std::string PathOf(const DATAFILE& file) const {
    switch (file.place) {
      case kEndfFolder:
        return endf + file.name;
      case kBremsTextFolder:
        return programFolder + "Data/Brems_angular_prob_dens/" + file.name;
      default:
        return programFolder + "Data/" + file.name;
    }
  }
};

bool MakeSandbox(SANDBOX* box) {
  box->programFolder = MakeScratchFolder("e2e-damaged-data");
  box->program = InstallProgramWithAuxData(box->programFolder);
  if (box->program.empty()) return false;
  const std::string tables = box->programFolder + "Data/Brems_angular_prob_dens";
  fs::remove(tables);  // the link, not the build's folder
  fs::create_directory(tables);
  box->endf = MakeScratchFolder("e2e-damaged-data-endf");
  for (const DATAFILE& file : kEndfFiles) {
    fs::create_directories(fs::path(box->endf + file.name).parent_path());
    fs::create_symlink(OriginalPath(file), box->PathOf(file));
  }
  for (const DATAFILE& file : kLeadEndfFiles) fs::create_symlink(OriginalPath(file), box->PathOf(file));
  for (const DATAFILE& file : kAuxTextFiles) {
    fs::remove(box->PathOf(file));  // InstallProgram copies ComptonProfiles.dat
    fs::create_symlink(OriginalPath(file), box->PathOf(file));
  }
  box->inputs = MakeScratchFolder("e2e-damaged-data-inputs");
  for (int kind = 0; kind < kRunKinds; ++kind)
    WriteTextFile(box->inputs + kInputNames[kind], InputText(static_cast<RunKind>(kind)));
  return true;
}

PROGRAMRUN RunIn(const SANDBOX& box, RunKind kind) {
  // A damaged file must not hold the run for ever: two minutes end it.
  return RunProgramOn("timeout", box.inputs + kInputNames[kind], kInputNames[kind],
                      {"120", box.program, "in", kInputNames[kind], "dir", box.endf, "tasks", "1", "seed", "7"});
}

// The tally files of a run that ended well; empty otherwise.
std::map<std::string, std::string> TallyFilesOf(const PROGRAMRUN& run, RunKind kind) {
  const std::string folder = ResultFolder(run, kInputNames[kind]);
  if (run.exitCode != 0 || !fs::is_directory(folder)) return {};
  return TallyFiles(folder);
}

// What a case came to: "" when refused with the file named, or run with the
// intact run's tally files, else why not.
std::string Judge(const DAMAGECASE& c, const PROGRAMRUN& run, const std::map<std::string, std::string>& intact,
                  bool* refused) {
  *refused = run.exitCode != 0;
  if (run.exitCode != 0) {
    if (run.console.find(BaseName(c.file->name)) != std::string::npos) return "";
    return "refused (exit code " + std::to_string(run.exitCode) + ") without naming the file:\n" +
           run.console.substr(run.console.size() > 1500 ? run.console.size() - 1500 : 0);
  }
  const std::map<std::string, std::string> tallies = TallyFilesOf(run, c.file->run);
  if (tallies == intact) return "";
  std::string which;
  for (const auto& [name, text] : intact) {
    const auto other = tallies.find(name);
    if (other == tallies.end() || other->second != text) which += " " + name;
  }
  return "accepted, and the tally files differ from the intact run's:" + which;
}

// Runs every case on `workers` sandboxes at once and reports each case that
// is neither refused with its file named nor equal to the intact run, and a
// count of the outcomes per file and kind.
void SweepCases(const std::vector<DAMAGECASE>& cases) {
  constexpr int kWorkers = 6;  // runs at once, each a process of its own
  std::vector<SANDBOX> boxes(kWorkers);
  for (SANDBOX& box : boxes) {
    if (!MakeSandbox(&box)) GTEST_SKIP() << kAuxDataMissing;
  }
  std::map<std::string, std::string> intact[kRunKinds];
  for (int kind = 0; kind < kRunKinds; ++kind) {
    const PROGRAMRUN run = RunIn(boxes[0], static_cast<RunKind>(kind));
    ASSERT_EQ(run.exitCode, 0) << kInputNames[kind] << "\n" << run.console;
    intact[kind] = TallyFilesOf(run, static_cast<RunKind>(kind));
    ASSERT_FALSE(intact[kind].empty()) << kInputNames[kind];
  }

  std::vector<std::string> failures(cases.size());
  std::vector<char> refusedCase(cases.size(), 0);
  std::atomic<size_t> next{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWorkers; ++w) {
    threads.emplace_back([&, w] {
      const SANDBOX& box = boxes[w];
      for (size_t i = next++; i < cases.size(); i = next++) {
        const DAMAGECASE& c = cases[i];
        // The damaged copy replaces the link (it is never written through it).
        const std::string path = box.PathOf(*c.file);
        fs::remove(path);
        fs::copy_file(OriginalPath(*c.file), path);
        fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
        if (c.cut != std::string::npos) fs::resize_file(path, c.cut);
        if (!c.bytes.empty()) {
          std::fstream damaged(path, std::ios::in | std::ios::out | std::ios::binary);
          damaged.seekp(static_cast<std::streamoff>(c.at));
          damaged.write(c.bytes.data(), static_cast<std::streamsize>(c.bytes.size()));
        }
        const PROGRAMRUN run = RunIn(box, c.file->run);
        bool refused = false;
        failures[i] = Judge(c, run, intact[c.file->run], &refused);
        refusedCase[i] = refused;
        fs::remove(path);
        fs::create_symlink(OriginalPath(*c.file), path);
      }
    });
  }
  for (std::thread& t : threads) t.join();

  std::map<std::string, std::map<std::string, std::pair<int, int>>> outcomes;  // file, kind: refused, equal
  for (size_t i = 0; i < cases.size(); ++i) {
    auto& [refused, equal] = outcomes[cases[i].file->name][cases[i].kind];
    (refusedCase[i] ? refused : equal) += failures[i].empty() ? 1 : 0;
    EXPECT_EQ(failures[i], "") << cases[i].file->name << ": " << cases[i].description;
    if (std::getenv("TQ_SWEEP_VERBOSE") != nullptr)
      std::printf("%s %s: %s\n", refusedCase[i] ? "refused" : "equal  ", cases[i].file->name,
                  cases[i].description.c_str());
  }
  for (const auto& [file, kinds] : outcomes) {
    std::string line = file + ":";
    for (const auto& [kind, counts] : kinds)
      line +=
          " " + kind + " " + std::to_string(counts.first) + " refused, " + std::to_string(counts.second) + " equal;";
    std::printf("%s\n", line.c_str());
  }
}

}  // namespace

TEST(DamagedData, EndfFilesAreRefusedByNameOrChangeNothing) {
  SweepCases(DamageCases(kEndfFiles, std::size(kEndfFiles)));
}

TEST(DamagedData, AuxiliaryTextFilesAreRefusedByNameOrChangeNothing) {
  if (BuiltAuxDataFolder().empty()) GTEST_SKIP() << kAuxDataMissing;
  SweepCases(DamageCases(kAuxTextFiles, std::size(kAuxTextFiles)));
}

TEST(DamagedData, AuxiliaryBinaryFilesAreRefusedByNameOrChangeNothing) {
  if (BuiltAuxDataFolder().empty()) GTEST_SKIP() << kAuxDataMissing;
  SweepCases(DamageCases(kAuxBinaryFiles, std::size(kAuxBinaryFiles)));
}

// The four binary files in the original layout, written without checksums
// (records without element tags, no checksum table): the run warns once per
// file and gives the intact run's tallies byte for byte; a NaN in place of
// the first energy of aluminium's record is still refused by the check of
// the values, naming the file.
TEST(DamagedData, AuxiliaryBinaryFilesWithoutChecksumsLoadWithOneWarningEach) {
  if (BuiltAuxDataFolder().empty()) GTEST_SKIP() << kAuxDataMissing;
  SANDBOX box;
  if (!MakeSandbox(&box)) GTEST_SKIP() << kAuxDataMissing;
  const PROGRAMRUN intactRun = RunIn(box, kElectrons);
  ASSERT_EQ(intactRun.exitCode, 0) << intactRun.console;
  const std::map<std::string, std::string> intact = TallyFilesOf(intactRun, kElectrons);
  ASSERT_FALSE(intact.empty());

  std::map<std::string, std::string> withoutTable;  // file name: its bytes in the original layout
  for (const DATAFILE& file : kAuxBinaryFiles) {
    const std::string bytes = ReadText(OriginalPath(file));
    ASSERT_GT(bytes.size(), ChecksumTableBytes(file)) << file.name;
    withoutTable[file.name] = OriginalLayout(file, bytes);
    ASSERT_EQ(withoutTable[file.name].size(), bytes.size() - ChecksumTableBytes(file) - 4 * file.records);
    const std::string path = box.PathOf(file);
    fs::remove(path);
    ASSERT_TRUE(WriteTextFile(path, withoutTable[file.name])) << path;
  }
  const std::string warningEnd =
      " carries no checksums, so damage in it can only be caught by the checks of its values.\n";
  const PROGRAMRUN run = RunIn(box, kElectrons);
  ASSERT_EQ(run.exitCode, 0) << run.console;
  size_t warnings = 0;
  for (size_t at = run.console.find(warningEnd); at != std::string::npos; at = run.console.find(warningEnd, at + 1))
    ++warnings;
  EXPECT_EQ(warnings, std::size(kAuxBinaryFiles)) << run.console;
  for (const DATAFILE& file : kAuxBinaryFiles)
    EXPECT_NE(run.console.find("Warning: File " + box.PathOf(file) + warningEnd), std::string::npos) << file.name;
  EXPECT_EQ(TallyFilesOf(run, kElectrons), intact);

  for (const DATAFILE& file : kAuxBinaryFiles) {
    std::string bytes = withoutTable[file.name];
    const REGION region = ReadRegion(file, bytes);
    const size_t firstEnergy = FirstEnergyOfRecord(file, region, false);
    const uint64_t quietNan = 0x7FF8000000000000ULL;
    std::memcpy(&bytes[firstEnergy], &quietNan, 8);
    const std::string path = box.PathOf(file);
    ASSERT_TRUE(WriteTextFile(path, bytes)) << path;
    const PROGRAMRUN refused = RunIn(box, kElectrons);
    EXPECT_EQ(refused.exitCode, 1) << file.name;
    EXPECT_NE(refused.console.find("Error in file " + path + ".\n"), std::string::npos) << refused.console;
    ASSERT_TRUE(WriteTextFile(path, withoutTable[file.name])) << path;
  }
}

// A built binary file cut at its end has lost its checksum table, whether
// the cut takes a few bytes of it, the whole table, the licence notice before
// it as well (1000 bytes) or records too (100000 bytes): refused as cut
// short, naming the file, before any history. Its records carry their
// element tags, which only an AuxDataBuilder that writes the table sets, so
// it is never taken for a file written without checksums.
TEST(DamagedData, AuxiliaryBinaryFilesCutAtTheirEndAreRefusedAsCutShort) {
  if (BuiltAuxDataFolder().empty()) GTEST_SKIP() << kAuxDataMissing;
  SANDBOX box;
  if (!MakeSandbox(&box)) GTEST_SKIP() << kAuxDataMissing;
  for (const DATAFILE& file : kAuxBinaryFiles) {
    const std::string intact = ReadText(OriginalPath(file));
    const std::string path = box.PathOf(file);
    for (size_t cut : {size_t{10}, ChecksumTableBytes(file), size_t{1000}, size_t{100000}}) {
      ASSERT_GT(intact.size(), cut) << file.name;
      fs::remove(path);
      ASSERT_TRUE(WriteTextFile(path, intact.substr(0, intact.size() - cut))) << path;
      const PROGRAMRUN run = RunIn(box, kElectrons);
      EXPECT_EQ(run.exitCode, 1) << file.name << " cut by " << cut << "\n" << run.console;
      EXPECT_NE(run.console.find("Error in file " + path +
                                 ": the checksum table at its end is damaged or cut short (build the data files "
                                 "again with AuxDataBuilder).\n"),
                std::string::npos)
          << file.name << " cut by " << cut << "\n"
          << run.console;
      EXPECT_EQ(run.console.find("carries no checksums"), std::string::npos) << file.name << " cut by " << cut;
      EXPECT_EQ(run.console.find("Elapsed time"), std::string::npos) << file.name << " cut by " << cut;
    }
    fs::remove(path);
    fs::create_symlink(OriginalPath(file), path);
  }
}

// Each binary record begins with its element's tag -Z. Silicon's tag in
// aluminium's place, with the checksum table written anew (whose record
// checksum would refuse the change first otherwise), stands for a record of
// another element put there by a tool that rewrote the checksums: refused,
// naming the file and both elements.
TEST(DamagedData, ARecordOfAnotherElementIsRefusedByItsTag) {
  if (BuiltAuxDataFolder().empty()) GTEST_SKIP() << kAuxDataMissing;
  SANDBOX box;
  if (!MakeSandbox(&box)) GTEST_SKIP() << kAuxDataMissing;
  for (const DATAFILE& file : kAuxBinaryFiles) {
    const std::string intact = ReadText(OriginalPath(file));
    ASSERT_GT(intact.size(), ChecksumTableBytes(file)) << file.name;
    ASSERT_EQ(Int32At(intact, ReadRegion(file, intact).begin), -kZ) << file.name;
    // Rewritten with the tag it has, the table is the builder's own.
    ASSERT_TRUE(WithTagAndChecksumsRewritten(file, intact, kZ, -kZ) == intact) << file.name;
    const std::string bytes = WithTagAndChecksumsRewritten(file, intact, kZ, -(kZ + 1));
    const std::string path = box.PathOf(file);
    fs::remove(path);
    ASSERT_TRUE(WriteTextFile(path, bytes)) << path;
    const PROGRAMRUN run = RunIn(box, kElectrons);
    EXPECT_EQ(run.exitCode, 1) << file.name << "\n" << run.console;
    EXPECT_NE(run.console.find("Error in file " + path + ": the record of Al (Z = 13) holds the data of Z = 14.\n"),
              std::string::npos)
        << run.console;
    fs::remove(path);
    fs::create_symlink(OriginalPath(file), path);
  }
}

// ---- Values that parse but no real file holds.

namespace {

// One field of an ENDF file written over: line `line` of section (mf, mt),
// counted from its head line (0), field 1 to 6.
struct ABSURDVALUE {
  const DATAFILE* file;
  int mf, mt, line, field;
  const char* text;      // 11 columns
  const char* expected;  // what the refusal must say besides the file's name
};

// The byte at which a field of an ENDF text file begins; npos when the
// section has no such line.
size_t EndfFieldAt(const std::string& bytes, int mf, int mt, int line, int field) {
  char code[6];
  std::snprintf(code, sizeof code, "%2d%3d", mf, mt);
  int seen = 0;
  for (size_t start = 0; start < bytes.size();) {
    const size_t end = std::min(bytes.find('\n', start), bytes.size());
    if (end - start >= 75 && bytes.compare(start + 70, 5, code) == 0 && seen++ == line)
      return start + 11 * static_cast<size_t>(field - 1);
    start = end + 1;
  }
  return std::string::npos;
}

}  // namespace

TEST(DamagedData, AbsurdEndfValuesAreRefusedNamingTheFileAndTheValue) {
  const DATAFILE& electrons = kEndfFiles[0];
  const DATAFILE& photons = kEndfFiles[1];
  const DATAFILE& relaxation = kEndfFiles[2];
  const ABSURDVALUE cases[] = {
      // A cross section made negative (excitation, point 32).
      {&electrons, 23, 528, 13, 4, "-1.00000+6", "the value -1e+06 of point 32 of section 23528 is negative"},
      // An energy of the elastic grid above the next one (point 13 of 101).
      {&electrons, 23, 525, 7, 1, "1.00000+11", "point 14 of section 23525 lies at"},
      // The incoherent cross section set to 0 at one energy inside its table.
      {&photons, 23, 504, 20, 2, " 0.0       ", "section 23504 jumps from"},
      // One incoherent cross section times 1e30.
      {&photons, 23, 504, 20, 2, "2.00000+24", "to 2e+24 at point 52, by more than a factor 1e+06"},
      // A negative form factor.
      {&photons, 27, 502, 10, 2, "-1.00000+0", "the value -1 of point"},
      // The K-shell binding energy 1e34 eV (a valid ENDF number).
      {&relaxation, 28, 533, 2, 1, "1.56400+34", "the binding energy 1.564e+34 eV of subshell 1"},
      // A negative number of electrons.
      {&relaxation, 28, 533, 2, 2, "-2.0000000", "the number of electrons -2 of subshell 1 is not positive"},
      // A transition probability of 2.8.
      {&relaxation, 28, 533, 3, 4, "2.80000000", "the transition probabilities of subshell 1 sum to"},
      // Lead's K-shell binding energy times 10: a valid value of another
      // element, which the photo-atomic file's K edge gives away (it ran
      // with exit code 0 and a negative absorbed energy, -255 %).
      {&kLeadEndfFiles[2], 28, 533, 2, 1, " 880110.000",
       "the binding energy 880110 eV of subshell 1 of Pb (Z = 82) differs from the threshold 88011 eV of its "
       "photoelectric cross section in file "},
  };
  SANDBOX box;
  if (!MakeSandbox(&box)) GTEST_SKIP() << kAuxDataMissing;
  for (const ABSURDVALUE& c : cases) {
    std::string bytes = ReadText(OriginalPath(*c.file));
    const size_t at = EndfFieldAt(bytes, c.mf, c.mt, c.line, c.field);
    ASSERT_NE(at, std::string::npos) << c.file->name << " " << c.mt;
    bytes.replace(at, 11, c.text);
    const std::string path = box.PathOf(*c.file);
    fs::remove(path);
    ASSERT_TRUE(WriteTextFile(path, bytes)) << path;
    const PROGRAMRUN run = RunIn(box, c.file->run);
    EXPECT_EQ(run.exitCode, 1) << c.expected << "\n" << run.console;
    EXPECT_NE(run.console.find("Error in file " + path + ": "), std::string::npos) << run.console;
    EXPECT_NE(run.console.find(c.expected), std::string::npos) << run.console;
    fs::remove(path);
    fs::create_symlink(OriginalPath(*c.file), path);
  }
}
