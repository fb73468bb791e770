/*
 * Reads from one element's ENDF-6 electron and atomic-relaxation files: elastic totals (MF 23 MT
 * 526), bremsstrahlung incident energies with photon-energy grids (MF 26 MT 527), subshell binding
 * energies (MF 28 MT 533), and ionization subshell designators (MF 23 MT 534 and up). Both files
 * are read whole into 80-column lines. Sections are picked out by their MF/MT columns and read in
 * fixed 11-character fields. ReadEndfElement resets the element first, and a failure puts "path:
 * what" into error.
 */
#include "tools/auxdata/endf_sources.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "core/elements.h"
#include "platform/endf_number.h"

namespace {

constexpr int kFieldWidth = 11;

// The lines of an ENDF-6 file, each padded to 80 columns.
bool ReadLines(const std::string& path, std::vector<std::string>* lines) {
  std::ifstream file(path);
  if (!file) return false;
  std::string line;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Padding keeps the substr calls at columns 70 to 75 and in the fixed fields within the line
    // on short lines.
    if (line.size() < 80) line.resize(80, ' ');
    lines->push_back(line);
  }
  return true;
}

// atoi yields 0 for a blank field, so lines without MF or MT match no section.
int LineMf(const std::string& line) { return std::atoi(line.substr(70, 2).c_str()); }
int LineMt(const std::string& line) { return std::atoi(line.substr(72, 3).c_str()); }

// The lines of section (MF, MT), head line first.
std::vector<std::string> Section(const std::vector<std::string>& file, int mf, int mt) {
  std::vector<std::string> lines;
  for (const std::string& line : file) {
    // Only the first contiguous run of matching lines is taken; a later run with the same MF and
    // MT is ignored.
    if (LineMf(line) == mf && LineMt(line) == mt) lines.push_back(line);
    else if (!lines.empty()) break;
  }
  return lines;
}

// The MT numbers of the sections of file MF in file order.
std::vector<int> SectionNumbers(const std::vector<std::string>& file, int mf) {
  std::vector<int> numbers;
  for (const std::string& line : file) {
    const int mt = LineMt(line);
    // MT 0 lines are skipped, and consecutive lines of one section add its MT once.
    if (LineMf(line) == mf && mt != 0 && (numbers.empty() || numbers.back() != mt)) numbers.push_back(mt);
  }
  return numbers;
}

double Field(const std::string& line, int field, bool* ok) {
  double value = 0.0;
  // Field k starts at column (k - 1) * 11. A parse failure clears *ok but never sets it, so one
  // flag collects failures over several fields.
  if (!ParseEndfNumber(line.c_str() + (field - 1) * kFieldWidth, kFieldWidth, &value)) *ok = false;
  return value;
}

int IntField(const std::string& line, int field) {
  return std::atoi(line.substr((field - 1) * kFieldWidth, kFieldWidth).c_str());
}

// n (x, y) pairs from the lines starting at *next, three pairs a line.
bool ReadPairs(const std::vector<std::string>& lines, size_t* next, int n, std::vector<double>* x,
               std::vector<double>* y) {
  bool ok = true;
  for (int k = 0; k < n && ok; ++k) {
    if (*next >= lines.size()) return false;
    // The line advances after the third pair or after the last one, so a part-filled last line is
    // consumed; for n = 7 the pairs span three lines and *next moves by 3.
    const int pair = k % 3;
    x->push_back(Field(lines[*next], 2 * pair + 1, &ok));
    y->push_back(Field(lines[*next], 2 * pair + 2, &ok));
    if (pair == 2 || k == n - 1) ++*next;
  }
  return ok;
}

bool Fail(std::string* error, const std::string& path, const char* what) {
  *error = path + ": " + what;
  return false;
}

bool ReadElasticTotal(const std::vector<std::string>& file, const std::string& path, ENDFELEMENT* element,
                      std::string* error) {
  // Head, control line, interpolation line (NBT = NP, INT = 2), pairs.
  const std::vector<std::string> lines = Section(file, 23, 526);
  if (lines.size() < 4) return Fail(error, path, "MF 23 MT 526 missing");
  const int np = IntField(lines[2], 1);
  if (IntField(lines[2], 2) != 2) return Fail(error, path, "MF 23 MT 526 not lin-lin");
  size_t next = 3;
  if (!ReadPairs(lines, &next, np, &element->elasticEnergy, &element->elasticTotal))
    return Fail(error, path, "MF 23 MT 526 cut short");
  return true;
}

bool ReadBremsGrid(const std::vector<std::string>& file, const std::string& path, ENDFELEMENT* element,
                   std::string* error) {
  // The sixth line of the section carries the number of incident energies.
  const std::vector<std::string> lines = Section(file, 26, 527);
  if (lines.size() < 7) return Fail(error, path, "MF 26 MT 527 missing");
  // The count is in field 1 of the sixth line. Each energy then has a line with the energy in
  // field 2 and the pair count in field 6, followed by its pairs.
  const int ne = IntField(lines[5], 1);
  size_t next = 6;
  for (int e = 0; e < ne; ++e) {
    if (next >= lines.size()) return Fail(error, path, "MF 26 MT 527 cut short");
    bool ok = true;
    const double energy = Field(lines[next], 2, &ok);
    const int np = IntField(lines[next], 6);
    ++next;
    std::vector<double> k, p;
    if (!ok || np < 2 || !ReadPairs(lines, &next, np, &k, &p)) return Fail(error, path, "MF 26 MT 527 spectrum broken");
    // Adjacent repeated photon energies collapse, so k = 1, 1, 2 is kept as 1, 2; only the grid is
    // stored and the probabilities p are dropped.
    std::vector<double> kept;
    for (double value : k)
      if (kept.empty() || value != kept.back()) kept.push_back(value);
    element->bremsEnergy.push_back(energy);
    element->bremsPhotonEnergy.push_back(kept);
  }
  return true;
}

bool ReadBindingEnergies(const std::vector<std::string>& file, const std::string& path, ENDFELEMENT* element,
                         std::string* error) {
  const std::vector<std::string> lines = Section(file, 28, 533);
  if (lines.empty()) return Fail(error, path, "MF 28 MT 533 missing");
  // Head [ZA AWR 0 0 NSS 0]; per subshell [SUBI 0 0 0 NW NTR], [EBI ELN ...]
  // and NTR transition lines.
  const int nss = IntField(lines[0], 5);
  size_t next = 1;
  for (int s = 0; s < nss; ++s) {
    // Each subshell needs its own line and its binding-energy line.
    if (next + 1 >= lines.size()) return Fail(error, path, "MF 28 MT 533 cut short");
    bool ok = true;
    const int designator = static_cast<int>(std::lround(Field(lines[next], 1, &ok)));
    const int transitions = IntField(lines[next], 6);
    const double binding = Field(lines[next + 1], 1, &ok);
    if (!ok || designator < 1 || designator > 99 || transitions < 0) return Fail(error, path, "MF 28 subshell broken");
    // bindingEnergy is indexed by designator and grows as needed, leaving 0 where no subshell has
    // that designator.
    if (static_cast<int>(element->bindingEnergy.size()) <= designator) element->bindingEnergy.resize(designator + 1, 0.0);
    element->bindingEnergy[designator] = binding;
    // Skips the subshell's two lines and its NTR transition lines.
    next += 2 + transitions;
  }
  return true;
}

}  // namespace

bool ReadEndfElement(const std::string& endfFolder, int z, ENDFELEMENT* element, std::string* error) {
  *element = ENDFELEMENT();
  element->z = z;
  char name[256];
  // endfFolder is joined directly to the subfolder name, so it needs its trailing separator.
  std::snprintf(name, sizeof name, "%selectrons/e-%03d_%s_000.endf", endfFolder.c_str(), z, elementSymbol[z]);
  const std::string electrons = name;
  std::snprintf(name, sizeof name, "%satomic_relax/atom-%03d_%s_000.endf", endfFolder.c_str(), z, elementSymbol[z]);
  const std::string relaxation = name;
  std::vector<std::string> electronLines, relaxationLines;
  if (!ReadLines(electrons, &electronLines)) return Fail(error, electrons, "cannot be read");
  if (!ReadLines(relaxation, &relaxationLines)) return Fail(error, relaxation, "cannot be read");
  for (int mt : SectionNumbers(electronLines, 23))
    if (mt >= 534) element->ionizationDesignator.push_back(mt - 533);
  // The && chain stops at the first failing reader, so error holds that reader's message.
  return ReadElasticTotal(electronLines, electrons, element, error) &&
         ReadBremsGrid(electronLines, electrons, element, error) &&
         ReadBindingEnergies(relaxationLines, relaxation, element, error);
}
