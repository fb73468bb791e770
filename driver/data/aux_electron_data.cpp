/*
 * Loads an element's auxiliary electron data into its ElemStaging and writes the resulting
 * cross-section tables back out. Bremsstrahlung angular tables come from a shared binary record or
 * a per-element text table, and are checked against the bremsstrahlung photon spectra already
 * staged. Alternative text files replace and extend the excitation row (section 2) and the
 * ionization subshell rows (sections 3 onward, subshell s in row s+2). Binary DWBA and DPW records
 * overwrite ionization rows and row 0 with their own electron and positron values.
 * LoadAuxiliaryElectronData fixes the order: excitation, ionization, copying to positron rows,
 * DWBA, DPW. A step that fails prints its message and returns a non-zero Status.
 */
#include "driver/data/aux_electron_data.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/elements.h"
#include "driver/data/element_load_steps.h"
#include "driver/data/endf_reader.h"
#include "driver/data/fast_index.h"
#include "driver/data/raw_readers.h"
#include "platform/paths.h"

namespace {

// Square metres to barns.
constexpr double kBarnPerSquareMetre = 1e28;
// Agreement demanded between the energies of the angular tables and those of
// the bremsstrahlung spectra.
constexpr double kBremsEnergyTolerance = 1e-5;
// The line that opens and closes the data of a block in the cross-section files.
const char* const kDataDelimiter = "-----------------------------";

// Relative test against the reference, e.g. 1000.005 against 1000 with 1e-5 passes (0.005 ≤ 0.01);
// a reference of 0 demands exact equality.
bool CloseTo(double value, double reference, double relative) {
  return std::fabs(value - reference) <= relative * std::fabs(reference);
}

// A token that is a decimal number in whole.
bool CompleteNumber(const char* token, double* value) {
  char* end = nullptr;
  *value = std::strtod(token, &end);
  // end == token rejects an empty or non-numeric token, *end rejects trailing text such as "1.5x",
  // and isfinite rejects "inf", "nan" and values that overflow.
  return end != token && *end == '\0' && std::isfinite(*value);
}

bool CompleteInteger(const char* token, int32_t* value) {
  char* end = nullptr;
  const long v = std::strtol(token, &end, 10);
  // The range check keeps the narrowing cast exact where long is wider than 32 bits.
  if (end == token || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

// Splits on blanks, tabs and carriage returns, so a CRLF line leaves no stray "\r" token; an empty
// or all-blank line yields no tokens.
std::vector<std::string> Tokens(const std::string& line) {
  std::vector<std::string> tokens;
  size_t i = 0;
  while ((i = line.find_first_not_of(" \t\r", i)) != std::string::npos) {
    size_t j = line.find_first_of(" \t\r", i);
    if (j == std::string::npos) j = line.size();
    tokens.push_back(line.substr(i, j - i));
    i = j;
  }
  return tokens;
}

// Linear interpolation with 0 outside the table.
double LinearAt(const std::vector<double>& x, const std::vector<double>& y, int n, double at) {
  // The hint is local and starts at 0 on each call, so no position carries over between lookups; n
  // must fit in int16_t.
  uint16_t hint = 0;
  return InterpolateFromHint(at, x.data(), y.data(), static_cast<int16_t>(n), &hint);
}

double SectionAt(const ElemStaging& elem, int k, double at) {
  uint16_t hint = 0;
  return InterpolateFromHint(at, elem.sectionEnergy[k], elem.sectionCs[k], elem.sectionN[k], &hint);
}

// The cross section of an interpolation rule: p = c0 + c1 x + c2 x^2 + c3 x^3
// with x = E (rules up to 2 and rule 4) or ln E (rule 3 and rules above 4);
// p itself for rules below 4, exp(p) from rule 4 on.
double InterpolationRule(int rule, const double* c, double energy) {
  // Example: rule 3 with c = {1, 2, 0, 0} at E = e gives x = 1 and p = 3, returned as is; rule 5
  // with the same values returns exp(3).
  const double x = (rule <= 2 || rule == 4) ? energy : std::log(energy);
  const double p = c[0] + x * (c[1] + x * (c[2] + x * c[3]));
  return rule < 4 ? p : std::exp(p);
}

// ---- Bremsstrahlung angular distributions.

// Values of the binary record or of the text table, read in the same order.
struct BREMSVALUES {
  FILE* file = nullptr;
  bool binary = false;
  char line[kNonBlankLineBuffer] = {};
  char* cursor = nullptr;  // next unread character of the text line
};

// The next blank- or tab-delimited token of the text table.
bool NextToken(BREMSVALUES* values, char** token) {
  // Values may be spread over lines in any way: when the current line is used up, the next
  // non-blank line is read. The cursor is null before the first read.
  for (;;) {
    if (values->cursor) {
      values->cursor += std::strspn(values->cursor, " \t");
      if (*values->cursor != '\0') {
        *token = values->cursor;
        values->cursor += std::strcspn(values->cursor, " \t");
        // The token is ended in place by overwriting its delimiter, and the cursor steps past it.
        // At the end of a line the cursor rests on the terminator, so the next call reads a new
        // line; a token therefore stays valid only until then.
        if (*values->cursor != '\0') *values->cursor++ = '\0';
        return true;
      }
    }
    if (!ReadNonBlankLine(values->file, values->line)) return false;
    values->cursor = values->line;
  }
}

bool NextInt(BREMSVALUES* values, int32_t* value) {
  // Binary values are read raw; a text value must be a whole integer token.
  if (values->binary) return ReadInt(values->file, value);
  char* token = nullptr;
  return NextToken(values, &token) && CompleteInteger(token, value);
}

bool NextDouble(BREMSVALUES* values, double* value) {
  // Binary doubles get the same finiteness check that CompleteNumber applies to text.
  if (values->binary) return ReadDouble(values->file, value) && std::isfinite(*value);
  char* token = nullptr;
  return NextToken(values, &token) && CompleteNumber(token, value);
}

// Sizes the tables from the staged spectra: bremsSpecNE energies, each with bremsSpecN[e] photon
// energies. The trailing () zero-initialises everything, so tables that a failed read never
// reaches stay null with count 0.
void AllocateBremsAngular(ElemStaging* elem) {
  const int ne = elem->bremsSpecNE;
  elem->bremsAngCos = new double**[ne]();
  elem->bremsAngPdf = new double**[ne]();
  elem->bremsAngCum = new double**[ne]();
  elem->bremsAngSlope = new double**[ne]();
  elem->bremsAngN = new int32_t*[ne]();
  elem->bremsAngMedian = new int16_t*[ne]();
  for (int e = 0; e < ne; ++e) {
    const int nk = elem->bremsSpecN[e];
    elem->bremsAngCos[e] = new double*[nk]();
    elem->bremsAngPdf[e] = new double*[nk]();
    elem->bremsAngCum[e] = new double*[nk]();
    elem->bremsAngSlope[e] = new double*[nk]();
    elem->bremsAngN[e] = new int32_t[nk]();
    elem->bremsAngMedian[e] = new int16_t[nk]();
  }
}

// One angular table: nMu (cosine, density) points, cosines rising within
// [-1, 1], densities positive; stored in the five-part sampling form.
bool ReadAngularTable(BREMSVALUES* values, int e, int k, ElemStaging* elem) {
  int32_t nMu = 0;
  // Reading order per table: the count nMu (2 to kMaxBremsAngularPoints), then nMu pairs of cosine
  // and density.
  if (!NextInt(values, &nMu) || nMu < 2 || nMu > kMaxBremsAngularPoints) return false;
  // The arrays are attached to elem before any value is read, so after a failure they are already
  // owned by the staging.
  double* mu = elem->bremsAngCos[e][k] = new double[nMu];
  double* pdf = elem->bremsAngPdf[e][k] = new double[nMu];
  double* cum = elem->bremsAngCum[e][k] = new double[nMu];
  double* slope = elem->bremsAngSlope[e][k] = new double[nMu];
  // Starts just below -1 so that a first cosine of exactly -1 passes the strict rise test.
  double previous = -1.0000000001;
  for (int i = 0; i < nMu; ++i) {
    if (!NextDouble(values, &mu[i]) || !NextDouble(values, &pdf[i])) return false;
    // Cosines must rise strictly, so -1, 0, 0 fails at the third point; any density at or below
    // zero also fails.
    if (!(mu[i] >= -1.0 && mu[i] <= 1.0 && mu[i] > previous && pdf[i] > 0.0)) return false;
    previous = mu[i];
  }
  // The count and median are stored only after the table has been normalised, so they always
  // describe a complete table.
  NormaliseDensity(mu, pdf, cum, slope, nMu);
  elem->bremsAngN[e][k] = nMu;
  elem->bremsAngMedian[e][k] = MedianInterval(cum, nMu);
  return true;
}

// The element's record, checked against its bremsstrahlung photon spectra.
bool ReadBremsRecord(BREMSVALUES* values, ElemStaging* elem) {
  // Record layout: the energy count, then per energy its value and photon count, then per photon
  // energy its value followed by an angular table. Counts must equal those of the spectra, and
  // each energy must agree with the spectrum's energy to 1e-5 relative.
  int32_t ne = 0;
  if (!NextInt(values, &ne) || ne != elem->bremsSpecNE) return false;
  for (int e = 0; e < ne; ++e) {
    double energy = 0.0;
    int32_t nk = 0;
    if (!NextDouble(values, &energy) || !CloseTo(energy, elem->bremsSpecEnergy[e], kBremsEnergyTolerance))
      return false;
    if (!NextInt(values, &nk) || nk != elem->bremsSpecN[e]) return false;
    for (int k = 0; k < nk; ++k) {
      double photon = 0.0;
      if (!NextDouble(values, &photon) || !CloseTo(photon, elem->bremsSpecX[e][k], kBremsEnergyTolerance))
        return false;
      if (!ReadAngularTable(values, e, k, elem)) return false;
    }
  }
  return true;
}

// ---- Alternative cross-section files.

// One table of energies (eV) and cross sections (barn).
struct CSTABLE {
  // energy and cs run in parallel and are only appended together.
  std::vector<double> energy, cs;
  double energyLoss = 0.0;  // excitation levels: energy lost, eV
};

Status InvalidNumericValue(const std::string& name) {
  std::printf("Invalid numeric value found in file %s.\n", name.c_str());
  return kInputError;
}

// A data line of a block: energy (eV) and cross section (m^2, stored in barn).
Status AppendDataLine(const std::vector<std::string>& tokens, const std::string& name, CSTABLE* table) {
  double energy = 0.0, cs = 0.0;
  if (tokens.size() < 2 || !CompleteNumber(tokens[0].c_str(), &energy) ||
      !CompleteNumber(tokens[1].c_str(), &cs))
    return InvalidNumericValue(name);
  // Both vectors reserve together whenever energy is full, keeping their capacities in step.
  if (table->energy.size() == table->energy.capacity()) {
    // Tables grow in steps of 100 entries.
    table->energy.reserve(table->energy.size() + 100);
    table->cs.reserve(table->cs.size() + 100);
  }
  table->energy.push_back(energy);
  table->cs.push_back(cs * kBarnPerSquareMetre);
  return kOk;
}

// Compares case-insensitively against an upper-case word, and the lengths must match, so
// "excitation" matches "EXCITATION" but "EXCITATIONS" does not.
bool IsKeyword(const std::string& token, const char* word) {
  if (token.size() != std::strlen(word)) return false;
  for (size_t i = 0; i < token.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(token[i])) != word[i]) return false;
  return true;
}

// The excitation levels of a file: "EXCITATION" opens a level, the first
// token of the second line after it is the energy loss, and the data lie
// between two delimiter lines.
Status ReadExcitationLevels(const std::string& name, std::vector<CSTABLE>* levels) {
  FILE* file = OpenRegularFileForReading(name, "r");
  if (!file) return DataFileNotOpened(name, errno, "", true);
  std::string line;
  // Counts every line after the head line, blank ones included, so the energy-loss line is the
  // second physical line. A blank second line is skipped without setting the loss, which then
  // stays 0.
  int linesAfterHead = -1;  // lines since the level's head line; -1: no level open
  bool inData = false;
  Status code = kOk;
  // Stops at the first error; the file is still closed below.
  while (code == 0 && ReadTextLine(file, &line)) {
    const std::vector<std::string> tokens = Tokens(line);
    // levels->back() is used only while a level is open or in data, and both states begin with a
    // push, so back() always exists there.
    if (linesAfterHead >= 0) ++linesAfterHead;
    if (tokens.empty()) continue;
    if (IsKeyword(tokens[0], "EXCITATION")) {
      levels->push_back(CSTABLE());
      linesAfterHead = 0;
      inData = false;
    } else if (linesAfterHead == 2 && !inData) {
      if (!CompleteNumber(tokens[0].c_str(), &levels->back().energyLoss))
        code = InvalidNumericValue(name);
    } else if (tokens[0] == kDataDelimiter && linesAfterHead > 0) {
      inData = !inData;
      if (!inData) linesAfterHead = -1;  // the level is complete
    } else if (inData) {
      code = AppendDataLine(tokens, name, &levels->back());
    }
  }
  std::fclose(file);
  // Only the last level is dropped when it received no data lines.
  if (code == 0 && !levels->empty() && levels->back().energy.empty()) levels->pop_back();
  return code;
}

// The blocks of an ionization file: the data between pairs of delimiter
// lines; a block still open at the end of the file is dropped.
Status ReadIonizationBlocks(const std::string& name, std::vector<CSTABLE>* blocks) {
  FILE* file = OpenRegularFileForReading(name, "r");
  if (!file) return DataFileNotOpened(name, errno, "", true);
  std::string line;
  bool open = false;
  Status code = kOk;
  while (code == 0 && ReadTextLine(file, &line)) {
    const std::vector<std::string> tokens = Tokens(line);
    if (tokens.empty()) continue;
    if (tokens[0] == kDataDelimiter) {
      if (!open) blocks->push_back(CSTABLE());
      open = !open;
    } else if (open) {
      code = AppendDataLine(tokens, name, &blocks->back());
    }
  }
  std::fclose(file);
  if (open) blocks->pop_back();
  return code;
}

// Level energies below the first grid energy: prepended to the excitation
// cross section and the energy-loss table.
Status PrependLowLevelEnergies(const std::vector<CSTABLE>& levels, const std::string& name, ElemStaging* elem) {
  // Example: with the first grid energy at 10 eV and level energies 8, 9, 9 and 12, low becomes
  // {8, 9} and m = 2.
  const double first = elem->sectionEnergy[2][0];
  std::vector<double> low;
  for (const CSTABLE& level : levels)
    for (double e : level.energy)
      if (e < first) low.push_back(e);
  std::sort(low.begin(), low.end());
  low.erase(std::unique(low.begin(), low.end()), low.end());
  if (low.empty()) return kOk;
  const int m = static_cast<int>(low.size());
  // Checked before any move, so the rows are shifted only when both the section and the loss table
  // can grow by m within kMaxSectionPoints.
  if (elem->sectionN[2] + m > kMaxSectionPoints || elem->excLossN + m > kMaxSectionPoints) {
    std::printf("\nError: Number of energy values below %g eV in file %s is too large.\n", first,
                name.c_str());
    return kInputError;
  }
  const int n = elem->sectionN[2], nLoss = elem->excLossN;
  // Shifts both rows up by m in place to open room at the front for the low energies.
  std::memmove(elem->sectionEnergy[2] + m, elem->sectionEnergy[2], n * sizeof(double));
  std::memmove(elem->sectionCs[2] + m, elem->sectionCs[2], n * sizeof(double));
  std::memmove(elem->excLossEnergy + m, elem->excLossEnergy, nLoss * sizeof(double));
  std::memmove(elem->excLoss + m, elem->excLoss, nLoss * sizeof(double));
  for (int i = 0; i < m; ++i) {
    // Cross section: the sum of the levels; energy loss: their weighted mean.
    double sum = 0.0, weightedLoss = 0.0;
    for (const CSTABLE& level : levels) {
      const double cs = LinearAt(level.energy, level.cs, static_cast<int>(level.energy.size()), low[i]);
      sum += cs;
      weightedLoss += cs * level.energyLoss;
    }
    // Example: two levels with 2 and 6 barn and losses 10 and 20 eV give 8 barn and (20 + 120) / 8
    // = 17.5 eV; a zero sum gives a loss of 0.
    elem->sectionEnergy[2][i] = elem->excLossEnergy[i] = low[i];
    elem->sectionCs[2][i] = sum;
    elem->excLoss[i] = sum > 0.0 ? weightedLoss / sum : 0.0;
  }
  elem->sectionN[2] = static_cast<int16_t>(n + m);
  elem->excLossN = static_cast<int16_t>(nLoss + m);
  return kOk;
}

// The ratio r[k][i] of the alternative total to the ENDF total at the points
// of subshell section k up to the last grid energy that the data reach;
// last[k] is the index of the last point so treated (-1 when none).
void IonizationRatios(const ElemStaging& elem, const std::vector<double>& grid, const std::vector<double>& sum, int m,
                      std::vector<std::vector<double>>* ratios, std::vector<int>* last) {
  // Scaling every subshell by the same ratio keeps the ENDF shares. Example: subshells of 3 and 1
  // barn against an alternative total of 8 give r = 2, hence 6 and 2 barn. Each ratios row must
  // hold at least sectionN[k] entries.
  for (int k = 3; k < elem.nSections; ++k) {
    std::vector<double>& r = (*ratios)[k];
    int& b = (*last)[k];
    b = -1;
    // grid[m - 1] is the last grid energy that the alternative sum covers, and points beyond it
    // are left to ExtendIonizationByRule. The totals come from the rows as they stand, so this
    // must run before any scaling.
    for (int i = 0; i < elem.sectionN[k] && elem.sectionEnergy[k][i] <= grid[m - 1]; ++i) {
      const double e = elem.sectionEnergy[k][i];
      double total = 0.0;
      for (int j = 3; j < elem.nSections; ++j) total += SectionAt(elem, j, e);
      const double alt = LinearAt(grid, sum, m, e);
      // A zero alternative value or a zero ENDF total gives a ratio of 0, which zeroes the point.
      r[i] = (alt != 0.0 && total != 0.0) ? alt / total : 0.0;
      b = i;
    }
  }
}

// The subshell cross sections as read, for totals that the changes of the
// sections do not disturb.
struct SUBSHELLSNAPSHOT {
  // Row k of x and y holds section k + 3.
  std::vector<std::vector<double>> x, y;
  // Sums the unscaled rows, so totals stay the same while ApplyAltIonization rescales the staged
  // rows one subshell at a time.
  double TotalAt(double at) const {
    double total = 0.0;
    for (size_t k = 0; k < x.size(); ++k)
      total += LinearAt(x[k], y[k], static_cast<int>(x[k].size()), at);
    return total;
  }
};

// Must be taken before the scaling in ApplyAltIonization; afterwards the copies would no longer be
// the ENDF values.
SUBSHELLSNAPSHOT TakeSnapshot(const ElemStaging& elem) {
  SUBSHELLSNAPSHOT snapshot;
  for (int k = 3; k < elem.nSections; ++k) {
    snapshot.x.emplace_back(elem.sectionEnergy[k], elem.sectionEnergy[k] + elem.sectionN[k]);
    snapshot.y.emplace_back(elem.sectionCs[k], elem.sectionCs[k] + elem.sectionN[k]);
  }
  return snapshot;
}

// Beyond the alternative data and below ION_INTERP_END the total follows the
// interpolation rule, divided over the subshells as the ENDF data divide it
// (ratios against the ENDF total, so that the subshells add up to the rule).
Status ExtendIonizationByRule(const ALTCSSETTINGS& settings, const SUBSHELLSNAPSHOT& endf, int k, int last,
                              ElemStaging* elem) {
  // Nothing to do when the last replaced point already lies at or past ION_INTERP_END;
  // coefficients are required only otherwise.
  if (!(elem->sectionEnergy[k][last] < settings.ionInterpEnd)) return kOk;
  if (!settings.ionCoefsGiven) {
    std::printf("\nError: Interpolation coefficients for ionization cross section of %s (Z = %d) "
                "are missing.\n",
                elementSymbol[elem->Z], elem->Z);
    return kInputError;
  }
  // Only the points between the last replaced one and ION_INTERP_END change; points at or above
  // that end keep their ENDF values.
  for (int i = last + 1; i < elem->sectionN[k] && elem->sectionEnergy[k][i] < settings.ionInterpEnd; ++i) {
    const double e = elem->sectionEnergy[k][i];
    const double total = endf.TotalAt(e);
    const double rule = InterpolationRule(settings.ionInterpRule, settings.ionInterpCoefs, e);
    elem->sectionCs[k][i] *= (rule != 0.0 && total != 0.0) ? rule / total : 0.0;
  }
  return kOk;
}

// Inserts the additional energies into every subshell section with the
// alternative total divided over the subshells.
Status InsertAdditionalEnergies(const std::vector<double>& energies, const std::vector<double>& grid,
                                const std::vector<double>& sum, int m, const std::vector<int>& last,
                                ElemStaging* elem) {
  // Every energy is checked against every replaced subshell before any row changes, so an error
  // here leaves the rows as they were.
  for (double a : energies)
    for (int k = 3; k < elem->nSections; ++k)
      if (last[k] >= 0 && a > elem->sectionEnergy[k][last[k]]) {
        std::printf("\nError: The additional energy %g eV exceeds the energy endpoint of the "
                    "replaced ionization cross sections (%g eV).\n",
                    a, elem->sectionEnergy[k][last[k]]);
        return kInputError;
      }
  std::vector<double> v(elem->nSections);
  for (double a : energies) {
    double total = 0.0;
    // The shares come from the rows as now scaled, including energies inserted earlier in this
    // loop. v[0] to v[2] stay unused.
    for (int k = 3; k < elem->nSections; ++k) total += v[k] = SectionAt(*elem, k, a);
    // An energy outside the first m grid points gives 0 here, and so 0 in every subshell.
    const double alt = LinearAt(grid, sum, m, a);
    for (int k = 3; k < elem->nSections; ++k) {
      const double value = (alt != 0.0 && total != 0.0) ? v[k] * alt / total : 0.0;
      double* x = elem->sectionEnergy[k];
      double* y = elem->sectionCs[k];
      int n = elem->sectionN[k];
      int at = 0;  // first point not below a
      while (at < n && x[at] < a) ++at;
      // An existing point at exactly this energy is overwritten rather than duplicated.
      if (at < n && x[at] == a) {
        y[at] = value;
        continue;
      }
      if (n >= kMaxSectionPoints) {
        std::printf("\nError: Number of cross sections for subshell No. %d of %s (Z = %d) exceeds "
                    "%d.\n",
                    k - 2, elementSymbol[elem->Z], elem->Z, kMaxSectionPoints);
        return kInputError;
      }
      // Shifts the n - at points from the insertion point up by one to keep the energies sorted.
      std::memmove(x + at + 1, x + at, (n - at) * sizeof(double));
      std::memmove(y + at + 1, y + at, (n - at) * sizeof(double));
      x[at] = a;
      y[at] = value;
      elem->sectionN[k] = static_cast<int16_t>(n + 1);
    }
  }
  return kOk;
}

// ---- Binary records of the DWBA and partial-wave files.

// A cross section as stored: finite and not negative.
bool CrossSectionValid(double cs) { return cs >= 0.0 && std::isfinite(cs); }

// n triples (energy, electron and positron cross section) into row k:
// energies positive, finite and rising, cross sections valid.
bool ReadCrossSectionTriples(FILE* file, int n, int k, ElemStaging* elem) {
  // Values go straight into row k, so on failure the row may be partly overwritten while
  // sectionN[k] keeps its old count.
  for (int i = 0; i < n; ++i) {
    double& energy = elem->sectionEnergy[k][i];
    if (!ReadDouble(file, &energy) || !ReadDouble(file, &elem->sectionCs[k][i]) ||
        !ReadDouble(file, &elem->sectionCsPositron[k][i]))
      return false;
    // Energies must rise strictly, so 10 followed by 10 is rejected.
    if (!(energy > 0.0 && std::isfinite(energy)) || (i > 0 && !(energy > elem->sectionEnergy[k][i - 1])) ||
        !CrossSectionValid(elem->sectionCs[k][i]) || !CrossSectionValid(elem->sectionCsPositron[k][i]))
      return false;
  }
  elem->sectionN[k] = static_cast<int16_t>(n);
  // The slopes of both rows are rebuilt, since the values replaced whatever the rows held before.
  LinLinSlopes(elem->sectionEnergy[k], elem->sectionCs[k], n, elem->sectionSlope[k]);
  LinLinSlopes(elem->sectionEnergy[k], elem->sectionCsPositron[k], n, elem->sectionSlopePositron[k]);
  return true;
}

// Clean-up, cumulative integral, thinning and median of one partial-wave
// distribution, as for the ENDF distributions.
bool FinishDistribution(const ELEMENTLOADOPTIONS& options, double* x, double* y, double* cum,
                        double* slope, int16_t* n, int16_t* median) {
  // CleanPoints may reduce *n, so the count and positivity are checked afterwards.
  CleanPoints(x, y, n);
  if (*n < 2 || std::none_of(y, y + *n, [](double p) { return p > 0.0; })) return false;
  NormaliseDensity(x, y, cum, slope, *n);
  // Thinning happens only for a positive elasticPDFError; the median is then always recomputed
  // from the final cumulative table.
  if (options.elasticPDFError > 0.0)
    ThinTable(x, y, cum, slope, n, median, options.elasticCDFStep, options.elasticPDFError, options.elasticCDFCutoff);
  *median = MedianInterval(cum, *n);
  return true;
}

bool ReadDpwDistributions(const ELEMENTLOADOPTIONS& options, AUXDATAFILES* files, ElemStaging* elem) {
  FILE* file = files->dpwAngular;
  int32_t ne = 0;
  // VerifyAuxRecord has left the file at the record's first value.
  if (!ReadInt(file, &ne) || ne < 2 || ne > kMaxElasticEnergies) return false;
  const int nCosines = static_cast<int>(files->dpwCosines.size());
  for (int e = 0; e < ne; ++e) {
    int32_t np = 0;
    double& energy = elem->elasticEnergy[e];
    if (!ReadDouble(file, &energy) || !(energy > 0.0 && std::isfinite(energy)) ||
        (e > 0 && !(energy > elem->elasticEnergy[e - 1])) || !ReadInt(file, &np) || np < 2 || np > kMaxElasticPoints)
      return false;
    int previousIndex = -1;  // the cosines of a distribution rise
    for (int i = 0; i < np; ++i) {
      int16_t index = 0;
      float electron = 0.0f, positron = 0.0f;
      // Each point is a short cosine index followed by electron and positron floats. Indices must
      // rise strictly; with previousIndex starting at -1 this also rejects a negative first index,
      // and the upper bound keeps the lookup into dpwCosines in range.
      if (!ReadShort(file, &index) || index <= previousIndex || index >= nCosines ||
          std::fread(&electron, sizeof electron, 1, file) != 1 ||
          std::fread(&positron, sizeof positron, 1, file) != 1 || !CrossSectionValid(electron) ||
          !CrossSectionValid(positron))
        return false;
      previousIndex = index;
      // Electron and positron share the same cosines; the float densities widen to double.
      elem->elasticCos[e][i] = elem->elasticCosPositron[e][i] = files->dpwCosines[index];
      elem->elasticPdf[e][i] = electron;
      elem->elasticPdfPositron[e][i] = positron;
    }
    // Both counts start equal, but FinishDistribution may thin the two tables differently.
    elem->elasticN[e] = elem->elasticNPositron[e] = static_cast<int16_t>(np);
    if (!FinishDistribution(options, elem->elasticCos[e], elem->elasticPdf[e], elem->elasticCum[e],
                            elem->elasticSlope[e], &elem->elasticN[e], &elem->elasticMedian[e]) ||
        !FinishDistribution(options, elem->elasticCosPositron[e], elem->elasticPdfPositron[e],
                            elem->elasticCumPositron[e], elem->elasticSlopePositron[e],
                            &elem->elasticNPositron[e], &elem->elasticMedianPositron[e]))
      return false;
  }
  // Set only after every distribution has been read and finished.
  elem->elasticNE = static_cast<int16_t>(ne);
  return true;
}

// ---- EEDL elastic file.

// The atomic number of a block head line "Z = <z>", or 0 for any other line.
int BlockHeadZ(const std::vector<std::string>& tokens) {
  // Example: "Z = 26" gives 26. A head line with a bad or non-positive number gives -1, which
  // still ends a block in ReadEedlBlock but never matches a requested element.
  if (tokens.size() != 3 || tokens[0] != "Z" || tokens[1] != "=") return 0;
  int32_t z = 0;
  return CompleteInteger(tokens[2].c_str(), &z) && z > 0 ? z : -1;
}

Status EedlFormatError(const std::string& name) {
  std::printf("File %s has incorrect format.\n", name.c_str());
  return kInputError;
}

Status ReadEedlBlock(FILE* file, const std::string& name, int z, std::vector<double>* energies,
                     std::vector<double>* totals) {
  std::string line;
  while (ReadTextLine(file, &line)) {
    const std::vector<std::string> tokens = Tokens(line);
    if (tokens.empty()) continue;
    if (BlockHeadZ(tokens) != 0) break;
    // Checked before appending, so at most kMaxSmallAnglePoints points are taken.
    if (static_cast<int>(energies->size()) == kMaxSmallAnglePoints) {
      std::printf("Error: The number of data points for %s (Z = %d) in file %s is greater than %d.\n",
                  elementSymbol[z], z, name.c_str(), kMaxSmallAnglePoints);
      return kInputError;
    }
    double energy = 0.0, total = 0.0;
    if (tokens.size() != 2 || !CompleteNumber(tokens[0].c_str(), &energy) ||
        !CompleteNumber(tokens[1].c_str(), &total) || energy < 9.9999999999 ||
        energy > 100000000001.0 || (!energies->empty() && energy <= energies->back()) ||
        total < 0.0)
      return EedlFormatError(name);
    energies->push_back(energy);
    totals->push_back(total);
  }
  // The block must span the full range, starting at 10 eV and ending at 1e11 eV to within 1e-12
  // relative.
  if (energies->size() < 2 || !CloseTo(energies->front(), 10.0, 1e-12) ||
      !CloseTo(energies->back(), 1e11, 1e-12))
    return EedlFormatError(name);
  return kOk;
}

}  // namespace

// slope[i] belongs to the interval from x[i] to x[i + 1], e.g. x = {1, 3} and y = {2, 6} give 2.
// The last entry is 0; n = 0 writes nothing. The x values must differ, or the division breaks.
void LinLinSlopes(const double* x, const double* y, int n, double* slope) {
  for (int i = 0; i + 1 < n; ++i) slope[i] = (y[i + 1] - y[i]) / (x[i + 1] - x[i]);
  if (n > 0) slope[n - 1] = 0.0;
}

Status ReadBremsAngularDistributions(const ELEMENTLOADOPTIONS& options, AUXDATAFILES* files, ElemStaging* elem) {
  BREMSVALUES values;
  std::string name;
  // In binary mode the handle belongs to files and stays open for other elements; its record for Z
  // is checked first.
  if (options.bremsBinaryData != 0) {
    name = files->bremsName;
    values.file = files->brems;
    values.binary = true;
    if (!values.file) return FileError(name.c_str());
    if (VerifyAuxRecord(values.file, name, files->bremsOffsets, 100, files->bremsChecksums, elem->Z) != 0)
      return kInputError;
  } else {
    char path[2048];
    // Z is padded to three digits, e.g. 6 becomes "006".
    std::snprintf(path, sizeof path, "%s%03d-%s_brems_angular_prob_dens.txt",
                  options.bremsTableFolder.c_str(), elem->Z, elementSymbol[elem->Z]);
    name = path;
    values.file = OpenRegularFileForReading(path, "r");
    if (!values.file) return DataFileNotOpened(name, errno, "", true);
  }
  // Needs the bremsstrahlung spectra already staged. On a failed read the allocated tables stay in
  // elem, partly filled.
  AllocateBremsAngular(elem);
  // A text table must also end with a line end.
  const bool ok = ReadBremsRecord(&values, elem) && (values.binary || EndsWithLineEnd(values.file));
  if (!values.binary) std::fclose(values.file);
  return ok ? kOk : FileError(name.c_str());
}

Status ApplyAltExcitation(const ALTCSSETTINGS& settings, ElemStaging* elem) {
  std::vector<CSTABLE> levels;
  // A read error has already been reported by ReadExcitationLevels; an empty file leaves the
  // excitation row as it is.
  if (ReadExcitationLevels(settings.excFileName, &levels) != 0) return kInputError;
  if (levels.empty()) return kOk;
  // The sum of the levels replaces the ENDF cross section up to the end of
  // the longest-reaching level.
  double dataEnd = 0.0;
  for (const CSTABLE& level : levels) dataEnd = std::max(dataEnd, level.energy.back());
  double* grid = elem->sectionEnergy[2];
  double* cs = elem->sectionCs[2];
  // Grid points beyond a level's last energy get no share from that level.
  for (int i = 0; i < elem->sectionN[2] && grid[i] <= dataEnd; ++i) {
    double sum = 0.0;
    for (const CSTABLE& level : levels)
      if (grid[i] <= level.energy.back())
        sum += LinearAt(level.energy, level.cs, static_cast<int>(level.energy.size()), grid[i]);
    cs[i] = sum;
  }
  // Done after the summing pass, so the prepended points are not summed twice; grid and cs still
  // point at the row, which is shifted in place.
  if (PrependLowLevelEnergies(levels, settings.excFileName, elem) != 0) return kInputError;
  if (dataEnd < settings.excInterpEnd) {
    if (!settings.excCoefsGiven) {
      std::printf("\nError: Interpolation coefficients for excitation cross section of %s (Z = %d) "
                  "are missing.\n",
                  elementSymbol[elem->Z], elem->Z);
      return kInputError;
    }
    // Runs over the grown row, but only points above dataEnd and below EXC_INTERP_END take the
    // rule.
    for (int i = 0; i < elem->sectionN[2]; ++i)
      if (grid[i] > dataEnd && grid[i] < settings.excInterpEnd)
        cs[i] = InterpolationRule(settings.excInterpRule, settings.excInterpCoefs, grid[i]);
  }
  // Both slope tables are rebuilt, because both rows changed.
  LinLinSlopes(grid, cs, elem->sectionN[2], elem->sectionSlope[2]);
  LinLinSlopes(elem->excLossEnergy, elem->excLoss, elem->excLossN, elem->excLossSlope);
  return kOk;
}

Status ApplyAltIonization(const ELEMENTLOADOPTIONS& options, const ALTCSSETTINGS& settings,
                          const std::vector<double>& additionalEnergies, ElemStaging* elem) {
  // Only the value 1 is refused here.
  if (options.ionDWBA == 1) {
    std::printf("\nError: When DWBA ionization cross sections are used (ION_DWBA = 1), usage of "
                "files with alternative ionization cross sections is not allowed.\n");
    return kInputError;
  }
  std::vector<CSTABLE> blocks;
  if (ReadIonizationBlocks(settings.ionFileName, &blocks) != 0) return kInputError;
  // The blocks summed on the excitation grid G, as far as each reaches.
  const int nGrid = elem->sectionN[2];
  // A copy of row 2 as it stands, including any energies that ApplyAltExcitation prepended.
  const std::vector<double> grid(elem->sectionEnergy[2], elem->sectionEnergy[2] + nGrid);
  std::vector<double> sum(nGrid, 0.0);
  int m = 0;
  for (const CSTABLE& block : blocks) {
    const int n = static_cast<int>(block.energy.size());
    int i = 0;
    // Example: a grid of 10, 50, 200 and 1000 eV with blocks ending at 100 and 500 eV gives i = 2
    // and 3, so m = 3. sum[2] then holds only the second block.
    for (; i < nGrid && grid[i] <= block.energy.back(); ++i)
      sum[i] += LinearAt(block.energy, block.cs, n, grid[i]);
    m = std::max(m, i);
  }
  // m stays 0 when no block reaches the first grid energy, or when there is no block or no grid.
  if (m == 0) {
    std::printf("\nError: The alternative ionization cross sections in file %s do not reach the "
                "first energy of the excitation cross section grid (%g eV).\n",
                settings.ionFileName.c_str(), grid.empty() ? 0.0 : grid[0]);
    return kInputError;
  }
  // Rows are kMaxSectionPoints long so that IonizationRatios can write at any point index of a
  // row.
  std::vector<std::vector<double>> ratios(elem->nSections,
                                          std::vector<double>(kMaxSectionPoints, 0.0));
  std::vector<int> last(elem->nSections, -1);
  IonizationRatios(*elem, grid, sum, m, &ratios, &last);
  const SUBSHELLSNAPSHOT endf = TakeSnapshot(*elem);
  for (int k = 3; k < elem->nSections; ++k) {
    if (last[k] < 0) continue;
    // Points up to last[k] are scaled to the alternative total; the ones after are handled next.
    for (int i = 0; i <= last[k]; ++i) elem->sectionCs[k][i] *= ratios[k][i];
    if (ExtendIonizationByRule(settings, endf, k, last[k], elem) != 0) return kInputError;
  }
  if (InsertAdditionalEnergies(additionalEnergies, grid, sum, m, last, elem) != 0) return kInputError;
  for (int k = 3; k < elem->nSections; ++k)
    LinLinSlopes(elem->sectionEnergy[k], elem->sectionCs[k], elem->sectionN[k], elem->sectionSlope[k]);
  return kOk;
}

void CopyPositronRows(ElemStaging* elem) {
  // Copies every row, so positron rows carry the alternative changes. DWBA and DPW data read later
  // overwrite their own rows with separate positron values.
  for (int k = 0; k < elem->nSections; ++k) {
    std::memcpy(elem->sectionCsPositron[k], elem->sectionCs[k], elem->sectionN[k] * sizeof(double));
    std::memcpy(elem->sectionSlopePositron[k], elem->sectionSlope[k],
                elem->sectionN[k] * sizeof(double));
  }
}

Status ReadDwbaIonization(AUXDATAFILES* files, ElemStaging* elem) {
  // Elements above kDwbaElements keep their current rows.
  if (elem->Z > kDwbaElements) return kOk;
  FILE* file = files->dwba;
  const char* name = files->dwbaName.c_str();
  int32_t tables = 0;
  if (!file) return FileError(name);
  if (VerifyAuxRecord(file, files->dwbaName, files->dwbaOffsets, kDwbaElements, files->dwbaChecksums, elem->Z) != 0)
    return kInputError;
  // Between 0 and nSubshells tables are allowed, each naming its subshell and point count (2 to
  // kMaxSectionPoints).
  if (!ReadInt(file, &tables) || tables < 0 || tables > elem->nSubshells) return FileError(name);
  for (int t = 0; t < tables; ++t) {
    int32_t subshell = 0, n = 0;
    if (!ReadInt(file, &subshell) || !ReadInt(file, &n)) return FileError(name);
    // Subshell numbers count from 1 in the file order of the ENDF subshells.
    if (subshell < 1 || subshell > elem->nSubshells || n < 2 || n > kMaxSectionPoints)
      return FileError(name);
    // Subshell s goes to row s + 2, e.g. subshell 1 to row 3. A subshell listed twice is read
    // again into the same row.
    if (!ReadCrossSectionTriples(file, n, subshell + 2, elem)) return FileError(name);
  }
  return kOk;
}

Status ReadDpwElastic(const ELEMENTLOADOPTIONS& options, AUXDATAFILES* files, ElemStaging* elem) {
  FILE* file = files->dpwTotal;
  int32_t n = 0;
  // Both files are needed; the error names the total file when it is missing, otherwise the
  // angular file.
  if (!file || !files->dpwAngular) return FileError((file ? files->dpwAngularName : files->dpwTotalName).c_str());
  // Both records are checked for Z before any value is read.
  if (VerifyAuxRecord(file, files->dpwTotalName, files->dpwTotalOffsets, 100, files->dpwTotalChecksums, elem->Z) != 0 ||
      VerifyAuxRecord(files->dpwAngular, files->dpwAngularName, files->dpwAngularOffsets, 100,
                      files->dpwAngularChecksums, elem->Z) != 0)
    return kInputError;
  // The totals fill row 0, with up to kMaxSectionPointsRead points.
  if (!ReadInt(file, &n) || n < 2 || n > kMaxSectionPointsRead || !ReadCrossSectionTriples(file, n, 0, elem))
    return FileError(files->dpwTotalName.c_str());
  if (!ReadDpwDistributions(options, files, elem)) return FileError(files->dpwAngularName.c_str());
  return kOk;
}

Status ReadEedlElastic(const std::string& dataFolder, int z, std::vector<double>* energies,
                       std::vector<double>* totals) {
  // The folder is prefixed as given, so it must end with a path separator.
  const std::string name = dataFolder + "EEDL_elastic.dat";
  FILE* file = OpenRegularFileForReading(name, "r");
  if (!file) return DataFileNotOpened(name, errno, "", false);
  std::string line;
  bool found = false;
  while (!found && ReadTextLine(file, &line)) found = BlockHeadZ(Tokens(line)) == z;
  Status code = kOk;
  if (!found) {
    std::printf("Error: The data for %s (Z = %d) not found in file %s.\n", elementSymbol[z], z,
                name.c_str());
    code = kInputError;
  } else {
    code = ReadEedlBlock(file, name, z, energies, totals);
    // A block that reads correctly still fails when the file does not end with a line end.
    if (code == 0 && !EndsWithLineEnd(file)) code = EedlFormatError(name);
  }
  std::fclose(file);
  return code;
}

Status LoadAuxiliaryElectronData(const ELEMENTLOADOPTIONS& options, AUXELECTRONDATA* aux, int elementIndex,
                                 ElemStaging* elem) {
  const ALTCSINFO& alt = aux->alt;
  // An index outside the settings list, e.g. -1, means the element has no alternative files.
  if (elementIndex >= 0 && elementIndex < static_cast<int>(alt.elements.size())) {
    const ALTCSSETTINGS& settings = alt.elements[elementIndex];
    // Excitation comes first because the ionization step sums its blocks on the excitation grid,
    // including any prepended energies.
    if (settings.excFileGiven && ApplyAltExcitation(settings, elem) != 0) return kInputError;
    if (settings.ionFileGiven &&
        ApplyAltIonization(options, settings, alt.additionalEnergies, elem) != 0)
      return kInputError;
  }
  // Comes before DWBA and DPW, so their positron values are not overwritten by electron ones.
  CopyPositronRows(elem);
  if (options.ionDWBA != 0 && ReadDwbaIonization(&aux->files, elem) != 0) return kInputError;
  if (options.useDPWelasticScatteringCrossSections != 0) {
    if (ReadDpwElastic(options, &aux->files, elem) != 0) return kInputError;
    // Built only once the DPW tables are in place, once with argument 0 and once with 1.
    BuildElasticInterpolation(options, 0, false, true, elem);
    BuildElasticInterpolation(options, 1, false, false, elem);
  }
  return kOk;
}

Status WriteElementCrossSectionFiles(const ELEMENTLOADOPTIONS& options, const ElemStaging& elem) {
  char folder[2048];
  // Z is padded to two digits, e.g. 6 becomes "06".
  std::snprintf(folder, sizeof folder, "%s%02d-%s/", options.crossSectionFolder.c_str(), elem.Z,
                elementSymbol[elem.Z]);
  // Writes the energy-loss table, then one file per subshell s from row s + 2. The first file that
  // cannot be opened ends the run, leaving earlier files written.
  MakeFolder(folder);  // an existing folder is fine; a missing one shows below
  // Sized above the 2048-byte folder so that the file-name suffix still fits.
  char name[2200];
  std::snprintf(name, sizeof name, "%s%s_exc_E_loss.txt", folder, elementSymbol[elem.Z]);
  FILE* file = std::fopen(name, "w");
  if (!file) {
    std::printf("\nFile %s could not be opened for writing.\n", name);
    return kInputError;
  }
  std::fprintf(file, "%13s\t%13s\n", "E", "E_loss");
  for (int i = 0; i < elem.excLossN; ++i)
    std::fprintf(file, "%13.6e\t%13.6e\n", elem.excLossEnergy[i], elem.excLoss[i]);
  std::fclose(file);
  for (int s = 1; s <= elem.nSubshells; ++s) {
    std::snprintf(name, sizeof name, "%s%s_ionization_%d.txt", folder, elementSymbol[elem.Z], s);
    file = std::fopen(name, "w");
    if (!file) {
      std::printf("\nFile %s could not be opened for writing.\n", name);
      return kInputError;
    }
    char column[32];
    std::snprintf(column, sizeof column, "sigma_%d", s);
    std::fprintf(file, "%13s\t%13s\n", "E", column);
    for (int i = 0; i < elem.sectionN[s + 2]; ++i)
      std::fprintf(file, "%13.6e\t%13.6e\n", elem.sectionEnergy[s + 2][i], elem.sectionCs[s + 2][i]);
    std::fclose(file);
  }
  return kOk;
}
