// Compton profiles J(q) of the atomic shells (Biggs, Mendelsohn and Mann,
// At. Data Nucl. Data Tables 16 (1975) 201) from "ComptonProfiles.dat", matched
// to the element's ENDF subshells, and the Slater screening parameters of the
// photoelectron angular distribution.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/data/element_load_steps.h"
#include "driver/data/raw_readers.h"
#include "platform/paths.h"

namespace {

// The offset into the profile file grows by this many lines per atomic number, as the skip in
// ReadProfilesFrom shows.
constexpr int kLinesPerElement = 36;

// Splits at runs of spaces and tabs, so leading, trailing or repeated separators give no empty
// tokens, and a blank line gives an empty vector.
std::vector<std::string> Tokens(const std::string& line) {
  std::vector<std::string> tokens;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
    if (j > i) tokens.push_back(line.substr(i, j - i));
    i = j;
  }
  return tokens;
}

// Accepts a token only if strtol consumes all of it. errno is cleared first because strtol sets it
// only on overflow, so a stale value would reject a good token. Example: "12" passes, while "12a"
// and "" fail.
bool WholeInteger(const std::string& token, long* value) {
  char* end = nullptr;
  errno = 0;
  *value = std::strtol(token.c_str(), &end, 10);
  return errno == 0 && end != token.c_str() && *end == '\0';
}

// Works like WholeInteger but for reals. An overflowing value comes back infinite and isfinite
// rejects it, as it also rejects "inf" and "nan".
bool CompleteNumber(const std::string& token, double* value) {
  char* end = nullptr;
  *value = std::strtod(token.c_str(), &end);
  return end != token.c_str() && *end == '\0' && std::isfinite(*value);
}

// Assigns a profile shell to every occupied subshell; false when the shell
// electrons cannot be matched to the subshell occupancies.
bool MatchProfiles(const std::vector<int>& shellElectrons, ElemStaging* elem) {
  // The element's subshell order is the order in which profiles are paired with the occupied
  // subshells.
  std::vector<int> occupied;  // designators of the occupied subshells, file order
  for (int s = 0; s < elem->nSubshells; ++s) {
    const int d = elem->subshellDesignator[s];
    if (elem->occupancy[d] > 0) occupied.push_back(d);
  }
  const int nOcc = static_cast<int>(occupied.size());
  const int nProfiles = static_cast<int>(shellElectrons.size());
  // Z 77 may list one profile more than its occupied subshells, and that surplus last profile is
  // left unassigned. Z 97 may list one fewer. Every other element must match the counts exactly or
  // merge pairs of subshells below.
  const bool iridium = elem->Z == 77 && nProfiles == nOcc + 1;
  const bool berkelium = elem->Z == 97 && nProfiles == nOcc - 1;
  if (nProfiles == nOcc || iridium || berkelium) {
    for (int k = 0; k < nOcc && k < nProfiles; ++k)
      elem->profileIndex[occupied[k]] = static_cast<int16_t>(k + 1);
  } else if (nProfiles < nOcc) {
    // A profile shell may hold the electrons of two consecutive subshells.
    int k = 0;
    // Pairs greedily in order. A profile takes one subshell whose occupancy equals its electron
    // count, or else two consecutive subshells whose occupancies sum to it. Example: a profile of
    // 8 electrons against subshells of 2 and 6 gives both the same index.
    for (int p = 0; p < nProfiles; ++p) {
      if (k >= nOcc) return false;
      const int electrons = shellElectrons[p];
      if (electrons == elem->occupancy[occupied[k]]) {
        elem->profileIndex[occupied[k++]] = static_cast<int16_t>(p + 1);
      } else if (electrons > elem->occupancy[occupied[k]] && k + 1 < nOcc &&
                 elem->occupancy[occupied[k]] + elem->occupancy[occupied[k + 1]] == electrons) {
        elem->profileIndex[occupied[k++]] = static_cast<int16_t>(p + 1);
        elem->profileIndex[occupied[k++]] = static_cast<int16_t>(p + 1);
      } else {
        return false;
      }
    }
    // Every subshell must have a profile (berkelium's last one is set below).
    if (k < nOcc - (elem->Z == 97 ? 1 : 0)) return false;
  } else {
    return false;
  }
  // The shorter list leaves Z 97's last occupied subshell without a profile, so it shares the
  // profile of the subshell before it.
  if (elem->Z == 97 && nOcc >= 2)
    elem->profileIndex[occupied[nOcc - 1]] = elem->profileIndex[occupied[nOcc - 2]];
  return true;
}

// One momentum grid, profileQ, is shared by all profiles, and each profile gets J, cumulative and
// slope rows of kComptonMomenta entries. These arrays belong to elem from here on, so a later read
// error leaves them allocated and partly filled.
void AllocateProfiles(int nProfiles, ElemStaging* elem) {
  elem->nProfiles = static_cast<int16_t>(nProfiles);
  elem->profileQ = new double[kComptonMomenta];
  elem->profileJ = new double*[nProfiles];
  elem->profileCum = new double*[nProfiles];
  elem->profileSlope = new double*[nProfiles];
  for (int p = 0; p < nProfiles; ++p) {
    elem->profileJ[p] = new double[kComptonMomenta];
    elem->profileCum[p] = new double[kComptonMomenta];
    elem->profileSlope[p] = new double[kComptonMomenta];
  }
}

// Returning kInputError lets each parse failure below print and return in one expression.
Status InvalidValue(const std::string& name) {
  std::printf("Invalid numeric value found in file %s.\n", name.c_str());
  return kInputError;
}

Status ReadProfilesFrom(FILE* file, const std::string& name, ElemStaging* elem) {
  std::string line;
  // Skips to the element's occupancy line. For Z = 2 this skips 66 lines and reads the 67th.
  for (int i = 0; i < kLinesPerElement * elem->Z - 6; ++i) {
    if (!ReadTextLine(file, &line)) return InvalidValue(name);
  }
  if (!ReadTextLine(file, &line)) return InvalidValue(name);
  const std::vector<std::string> occupancyTokens = Tokens(line);
  std::vector<int> shellElectrons;
  // Token 0 is not read. Each later token is one shell's electron count, an integer from 1 to Z.
  for (size_t t = 1; t < occupancyTokens.size(); ++t) {
    long electrons = 0;
    if (!WholeInteger(occupancyTokens[t], &electrons) || electrons < 1 || electrons > elem->Z)
      return InvalidValue(name);
    shellElectrons.push_back(static_cast<int>(electrons));
  }
  // At least one and at most kMaxDesignator profiles are accepted.
  if (shellElectrons.empty() || shellElectrons.size() > size_t(kMaxDesignator))
    return InvalidValue(name);
  if (!MatchProfiles(shellElectrons, elem)) {
    std::printf("Subshell occupancies specified in file %s are incompatible with ENDF data.\n",
                name.c_str());
    return kInputError;
  }

  const int nProfiles = static_cast<int>(shellElectrons.size());
  AllocateProfiles(nProfiles, elem);
  // The two lines between the occupancy line and the table are skipped unread.
  for (int i = 0; i < 2; ++i) {
    if (!ReadTextLine(file, &line)) return InvalidValue(name);
  }
  for (int row = 0; row < kComptonMomenta; ++row) {
    if (!ReadTextLine(file, &line)) return InvalidValue(name);
    const std::vector<std::string> tokens = Tokens(line);
    double q = 0.0;
    // Token 1 of each row is q, and tokens 2 onward give one J per profile. q must be non-negative
    // and strictly rising and each J strictly positive, or the whole read fails.
    if (tokens.size() < size_t(2 + nProfiles) || !CompleteNumber(tokens[1], &q) || q < 0.0 ||
        (row > 0 && !(q > elem->profileQ[row - 1])))
      return InvalidValue(name);
    elem->profileQ[row] = q;
    for (int p = 0; p < nProfiles; ++p) {
      double j = 0.0;
      if (!CompleteNumber(tokens[2 + p], &j) || !(j > 0.0)) return InvalidValue(name);
      elem->profileJ[p][row] = j;
    }
  }
  // Each profile's J, with its cum and slope rows, goes to NormaliseDensity over the shared q
  // grid.
  for (int p = 0; p < nProfiles; ++p) {
    NormaliseDensity(elem->profileQ, elem->profileJ[p], elem->profileCum[p], elem->profileSlope[p], kComptonMomenta);
  }
  return kOk;
}

// Slater's groups of ENDF subshell designators: (1s) (2s,2p) (3s,3p) (3d)
// (4s,4p) (4d) (4f) (5s,5p) (5d) (5f) (6s,6p) (6d) (7s,7p); 0 for none.
constexpr int kSlaterGroup[kMaxDesignator] = {0, 1,  2,  2,  2,  3,  3,  3,  4,  4,
                                              5, 5,  5,  6,  6,  7,  7,  8,  8,  8,
                                              9, 9,  10, 10, 0,  0,  11, 11, 11, 12,
                                              12, 0, 0,  0,  0,  0,  0,  13, 0,  0};
constexpr int kGroups = 13;
constexpr int kPrincipal[kGroups + 1] = {0, 1, 2, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 7};
constexpr double kEffectivePrincipal[kGroups + 1] = {0,   1.0, 2.0, 3.0, 3.0, 3.7, 3.7,
                                                     3.7, 4.0, 4.0, 4.0, 4.2, 4.2, 4.2};
constexpr bool kSpGroup[kGroups + 1] = {false, true, true,  true,  false, true, false,
                                        false, true, false, false, true,  false, true};
constexpr double kBohrRadiusAngstrom = 0.52917721092;

}  // namespace

// The Slater group of a designator; a designator without a group of its own
// takes that of the nearest designator that has one.
int SlaterGroupOf(int designator) {
  // Designators out of range fall into the last group.
  if (designator < 0 || designator >= kMaxDesignator) return kGroups;
  // Searches outward and checks the lower neighbour first at each distance, so ties go downward.
  // Example: 24 takes 23's group 10, 25 takes 26's group 11, and 0 takes group 1.
  for (int distance = 0; distance < kMaxDesignator; ++distance) {
    if (designator - distance > 0 && kSlaterGroup[designator - distance] != 0)
      return kSlaterGroup[designator - distance];
    if (designator + distance < kMaxDesignator && kSlaterGroup[designator + distance] != 0)
      return kSlaterGroup[designator + distance];
  }
  // Not reached for an in-range designator, since the downward search always arrives at designator
  // 1.
  return 1;
}

Status ReadComptonProfiles(const ELEMENTLOADOPTIONS& options, ElemStaging* elem) {
  const std::string name = options.dataFolder + "ComptonProfiles.dat";
  FILE* file = OpenRegularFileForReading(name, "r");
  if (!file) return DataFileNotOpened(name, errno, "", true);
  Status code = ReadProfilesFrom(file, name, elem);
  // A file that parsed but does not end with a line end is still a file error. The file is closed
  // on every path once it has opened.
  if (code == 0 && !EndsWithLineEnd(file)) code = FileError(name.c_str());
  std::fclose(file);
  return code;
}

void ComputePhotoelectronParameters(ElemStaging* elem) {
  // Electrons per group.
  double electrons[kGroups + 1] = {};
  // Occupancy is indexed by designator. Groups that no subshell fills stay at zero and are skipped
  // below.
  for (int s = 0; s < elem->nSubshells; ++s) {
    const int d = elem->subshellDesignator[s];
    electrons[SlaterGroupOf(d)] += elem->occupancy[d];
  }
  // Slater's screening rules and the parameter 1/r^2 with r = n* a0 / Z_eff.
  double parameter[kGroups + 1] = {};
  for (int g = 1; g <= kGroups; ++g) {
    if (electrons[g] == 0.0) continue;
    // Under Slater's rules each other electron of the same group screens 0.35, or 0.3 within group
    // 1.
    double screening = (g == 1 ? 0.3 : 0.35) * (electrons[g] - 1.0);
    for (int lower = 1; lower < g; ++lower) {
      // For an s,p group, lower groups with principal number n-1 screen 0.85 per electron and
      // lower ones 1.0. For a d or f group, every lower group screens fully.
      if (!kSpGroup[g] || kPrincipal[lower] < kPrincipal[g] - 1)
        screening += electrons[lower];
      else if (kPrincipal[lower] == kPrincipal[g] - 1)
        screening += 0.85 * electrons[lower];
    }
    const double zEffective = elem->Z - screening;
    // Example: with 2 electrons in group 1 and 4 in group 2 (Z = 6), screening is 0.35*3 + 0.85*2
    // = 2.75, so Z_eff = 3.25, r ≈ 0.3256 Å and the parameter is about 9.43 Å^-2.
    const double r = kEffectivePrincipal[g] * kBohrRadiusAngstrom / zEffective;
    parameter[g] = 1.0 / (r * r);
  }
  // All subshells of one group get the same parameter, stored by designator.
  for (int s = 0; s < elem->nSubshells; ++s) {
    const int d = elem->subshellDesignator[s];
    elem->pePar[d] = parameter[SlaterGroupOf(d)];
  }
}
