// Photo-atomic data of one element (ENDF-6 MF 23 cross sections, MF 27 form
// factors, scattering function and anomalous scattering factors) in the
// ENDF/B-VII and ENDF/B-VIII layouts.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/elements.h"
#include "driver/data/element_load_steps.h"
#include "driver/data/element_loader.h"
#include "transport/photon_interactions.h"

namespace {

// Stored in the logarithm columns for a value of 0: below ln of the smallest
// positive double, so that exp() of it gives 0 again.
constexpr double kLnOfZero = -745.0;

// Largest relative difference allowed between log-log interpolation of the
// coherent table and the file's lin-lin law.
constexpr double kLogLogTolerance = 1e-3;

struct TWORANGEMESSAGES {
  const char* firstRange;
  const char* secondRange;
  const char* rangeCount;
};

const TWORANGEMESSAGES kPairMessages = {
    "\nWrong interpolation law in the first interpolation range specified for the pair "
    "production cross sections table (should be lin-lin).\n",
    "\nWrong interpolation law in the second interpolation range specified for the pair "
    "production cross sections table (should be log-log).\n",
    "\nWrong number of interpolation ranges (only two interpolation ranges are implemented for "
    "the pair production cross sections table).\n"};
const TWORANGEMESSAGES kFormFactorMessages = {
    "\nWrong interpolation law in the first interpolation range specified for the coherent "
    "scattering form factors table (should be lin-lin).\n",
    "\nWrong interpolation law in the second interpolation range specified for the coherent "
    "scattering form factors table (should be log-log).\n",
    "\nWrong number of interpolation ranges (only two interpolation ranges are implemented for "
    "the coherent scattering form factors table).\n"};
const TWORANGEMESSAGES kScatteringFunctionMessages = {
    "\nWrong interpolation law in the first interpolation range specified for the incoherent "
    "scattering form factor table (should be lin-lin).\n",
    "\nWrong interpolation law in the second interpolation range specified for the incoherent "
    "scattering form factor table (should be log-log).\n",
    "\nWrong number of interpolation ranges (only two interpolation ranges are implemented for "
    "the incoherent scattering form factor table).\n"};

// ENDF/B-VIII gives every photon table as one lin-lin range.
bool IsOneLinLinRange(ENDFREADER& reader) {
  return reader.generation >= 8 && EndfIntField(&reader, 2) == 2 && EndfIntField(&reader, 3) == 0;
}

// Interpolation line of a one-range log-log table (one lin-lin range in
// ENDF/B-VIII files).
Status CheckLogLogLine(ENDFREADER& reader, int maxPoints, const char* lawMessage, int* np) {
  return CheckOneRangeLine(reader, IsOneLinLinRange(reader) ? 2 : 5, maxPoints, lawMessage, np);
}

// Interpolation line of a table that is lin-lin on its first interval and
// log-log after (one lin-lin range in ENDF/B-VIII files).
Status CheckTwoRangeLine(ENDFREADER& reader, int maxPoints, const TWORANGEMESSAGES& messages, int* np) {
  if (IsOneLinLinRange(reader)) {
    *np = EndfIntField(&reader, 1);
  } else {
    if (EndfIntField(&reader, 1) != 2 || EndfIntField(&reader, 2) != 2) {
      std::printf("%s", messages.firstRange);
      return kInputError;
    }
    if (EndfIntField(&reader, 4) != 5) {
      std::printf("%s", messages.secondRange);
      return kInputError;
    }
    if (EndfIntField(&reader, 5) != 0) {
      std::printf("%s", messages.rangeCount);
      return kInputError;
    }
    *np = EndfIntField(&reader, 3);
  }
  if (*np < 2 || *np > maxPoints) return EndfFormatError(reader.sectionCode);
  return kOk;
}

double LnOrFloor(double v) { return v > 0.0 ? std::log(v) : kLnOfZero; }

void FillLogarithms(const double* x, const double* y, int n, double* lnX, double* lnY) {
  for (int i = 0; i < n; ++i) {
    lnX[i] = LnOrFloor(x[i]);
    lnY[i] = LnOrFloor(y[i]);
  }
}

// Largest relative difference between log-log and lin-lin interpolation
// inside one interval, sampled at points spaced evenly in ln x.
double LogLogDeviation(double x0, double y0, double x1, double y1) {
  const double exponent = std::log(y1 / y0) / std::log(x1 / x0);
  double largest = 0.0;
  for (int k = 1; k < 8; ++k) {
    const double x = x0 * std::pow(x1 / x0, k / 8.0);
    const double linear = y0 + (y1 - y0) * (x - x0) / (x1 - x0);
    const double logLog = y0 * std::pow(x / x0, exponent);
    largest = std::fmax(largest, std::fabs(logLog / linear - 1.0));
  }
  return largest;
}

void SubdivideForLogLog(double x0, double y0, double x1, double y1, int depth,
                        std::vector<double>* xs, std::vector<double>* ys) {
  if (depth > 30 || !(x0 > 0.0) || !(x1 > x0) || !(y0 > 0.0) || !(y1 > 0.0)) return;
  if (LogLogDeviation(x0, y0, x1, y1) <= kLogLogTolerance) return;
  const double xm = std::sqrt(x0 * x1);
  const double ym = y0 + (y1 - y0) * (xm - x0) / (x1 - x0);
  SubdivideForLogLog(x0, y0, xm, ym, depth + 1, xs, ys);
  xs->push_back(xm);
  ys->push_back(ym);
  SubdivideForLogLog(xm, ym, x1, y1, depth + 1, xs, ys);
}

// Inserts lin-lin interpolated points until log-log interpolation between
// neighbours reproduces the file's lin-lin law within kLogLogTolerance.
void RefineForLogLog(std::vector<double>* xs, std::vector<double>* ys) {
  std::vector<double> x, y;
  for (size_t i = 0; i < xs->size(); ++i) {
    if (i > 0) SubdivideForLogLog((*xs)[i - 1], (*ys)[i - 1], (*xs)[i], (*ys)[i], 0, &x, &y);
    x.push_back((*xs)[i]);
    y.push_back((*ys)[i]);
  }
  xs->swap(x);
  ys->swap(y);
}

struct PHOTONTABLE {
  double* x;
  double* y;
  double* lnX;
  double* lnY;
  double* slope;
  int16_t* n;
  int capacity;
};

// Reads the points of a table whose interpolation line has been checked,
// applies the generation's clean-up and stores it with slopes by logFrom.
enum class Cleanup { kNone, kRefineCoherent, kDropLeadingZero };

Status ReadPhotonPoints(ENDFREADER* reader, int np, int logFrom, Cleanup cleanup, int rules, const PHOTONTABLE& table) {
  std::vector<double> xs(np), ys(np);
  if (ReadEndfPairs(reader, np, xs.data(), ys.data()) != 0) return EndfFormatError(reader->sectionCode);
  if (CheckEndfPoints(reader, xs.data(), ys.data(), np, rules) != 0) return kInputError;
  if (reader->generation >= 8 && cleanup == Cleanup::kRefineCoherent) RefineForLogLog(&xs, &ys);
  if (reader->generation >= 8 && cleanup == Cleanup::kDropLeadingZero) {
    // The table starts with (Eb, 0), (Eb, sigma_edge): start at the edge.
    size_t skip = 0;
    while (skip + 1 < ys.size() && ys[skip] == 0.0) ++skip;
    xs.erase(xs.begin(), xs.begin() + long(skip));
    ys.erase(ys.begin(), ys.begin() + long(skip));
  }
  if (int(xs.size()) > table.capacity) return EndfFormatError(reader->sectionCode);
  int n = 0;
  // Without a reference grid the table cannot fail to build.
  (void)BuildTab1(xs.data(), ys.data(), int(xs.size()), table.x, table.y, table.slope, &n, nullptr, logFrom, nullptr);
  if (n < 2) return EndfFormatError(reader->sectionCode);
  *table.n = static_cast<int16_t>(n);
  if (table.lnX) FillLogarithms(table.x, table.y, n, table.lnX, table.lnY);
  return kOk;
}

// Finds a section with its control line and reads its interpolation line.
// A preceding reading may have stopped on the section's head line already.
Status OpenSection(ENDFREADER* reader, int code) {
  const bool atHead = reader->sectionCode == code && EndfLineCode(reader->line) == code;
  const bool found = atHead ? ReadEndfLine(reader) && EndfLineCode(reader->line) == code
                            : FindEndfSection(reader, code, true) == 0;
  if (!found || !ReadEndfLine(reader)) return EndfFormatError(reader->sectionCode);
  return kOk;
}

Status ReadLogLogTable(ENDFREADER* reader, int code, const char* lawMessage, Cleanup cleanup,
                       const PHOTONTABLE& table) {
  if (OpenSection(reader, code) != 0) return kInputError;
  int np = 0;
  if (CheckLogLogLine(*reader, table.capacity, lawMessage, &np) != 0) return kInputError;
  return ReadPhotonPoints(reader, np, 0, cleanup, kSmoothPositive, table);
}

Status ReadTwoRangeTable(ENDFREADER* reader, int code, const TWORANGEMESSAGES& messages, const PHOTONTABLE& table) {
  if (OpenSection(reader, code) != 0) return kInputError;
  int np = 0;
  if (CheckTwoRangeLine(*reader, table.capacity, messages, &np) != 0) return kInputError;
  return ReadPhotonPoints(reader, np, 1, Cleanup::kNone, kSmoothPositive, table);
}

// The anomalous scattering factors take either sign (the real one is negative
// at most energies): only their grid is checked.
Status ReadAnomalousTable(ENDFREADER* reader, int code, const PHOTONTABLE& table) {
  if (OpenSection(reader, code) != 0) return kInputError;
  int np = 0;
  if (CheckOneRangeLine(*reader, 2, table.capacity,
                        "\nWrong interpolation law (only lin-lin interpolation is implemented for "
                        "anomalous form factors).\n",
                        &np) != 0)
    return kInputError;
  return ReadPhotonPoints(reader, np, -1, Cleanup::kNone, kAnyValues, table);
}

// The photoelectric threshold of subshell designator d (the first energy of
// its table) against the binding energy that the relaxation file gives d: a
// photon absorbed between the two would leave a negative photoelectron energy,
// or relax with more energy than it brought. A subshell that the relaxation
// file lacks is passed over (no file of ENDF/B-VIII.1 has one; the subshell
// counts are the readers' to check). kInputError after the message naming
// both files.
Status CheckPhotoelectricEdge(ENDFREADER* reader, const ELEMENTLOADOPTIONS& options, int d, double threshold,
                              const ElemStaging& elem) {
  for (int r = 0; r < elem.nSubshells; ++r) {
    if (elem.subshellDesignator[r] != d) continue;
    const double binding = elem.bindingEnergy[d];
    if (PhotoelectricEdgeMatchesBinding(binding, threshold)) return kOk;
    std::printf(
        "Error in file %s: the binding energy %g eV of subshell %d of %s (Z = %d) differs from the threshold %g eV "
        "of its photoelectric cross section in file %s.\n",
        ElementEndfFileName(options, "atomic_relax", "atom", elem.Z).c_str(), binding, d, elementSymbol[elem.Z], elem.Z,
        threshold, reader->name.c_str());
    reader->formatError = true;  // the message named the files
    reader->valueRefused = true;
    return kInputError;
  }
  return kOk;
}

Status ReadPhotoionization(ENDFREADER* reader, const ELEMENTLOADOPTIONS& options, ElemStaging* elem) {
  const char* const lawMessage =
      "\nWrong interpolation law (only log-log interpolation is implemented for photoionization).\n";
  if (OpenSection(reader, 23534) != 0) return kInputError;
  int s = 0;
  while (true) {
    if (s >= elem->nSubshells) return EndfFormatError(reader->sectionCode);
    const PHOTONTABLE table{elem->photoionEnergy[s], elem->photoionCs[s],
                            elem->photoionLnEnergy[s], elem->photoionLnCs[s],
                            elem->photoionSlope[s], &elem->photoionN[s], kMaxPhotoionPoints};
    const int designator = reader->sectionCode - 23533;  // MT 534 is the K shell
    int np = 0;
    if (CheckLogLogLine(*reader, kMaxPhotoionPoints, lawMessage, &np) != 0) return kInputError;
    if (ReadPhotonPoints(reader, np, 0, Cleanup::kDropLeadingZero, kSmoothPositive, table) != 0) return kInputError;
    if (CheckPhotoelectricEdge(reader, options, designator, elem->photoionEnergy[s][0], *elem) != 0) return kInputError;
    if (options.nonIsotropicPE != 0) BuildPhotoelectronTables(options, s, elem);
    ++s;
    // The next section's head line.
    int code = 0;
    while (code == 0 && ReadEndfLine(reader)) code = EndfLineCode(reader->line);
    reader->sectionCode = code;
    if (code == 0 || code >= 23600) break;
    if (!ReadEndfLine(reader) || EndfLineCode(reader->line) != code || !ReadEndfLine(reader))
      return EndfFormatError(reader->sectionCode);
  }
  if (s != elem->nSubshells || reader->sectionCode / 1000 != 27)
    return EndfFormatError(reader->sectionCode);
  return kOk;
}

Status ReadPhotonSections(ENDFREADER* reader, const ELEMENTLOADOPTIONS& options, ElemStaging* elem) {
  if (ReadLogLogTable(reader, 23502,
                      "\nWrong interpolation law (only log-log interpolation is implemented for "
                      "coherent scattering).\n",
                      Cleanup::kRefineCoherent,
                      {elem->cohEnergy, elem->cohCs, elem->cohLnEnergy, elem->cohLnCs,
                       elem->cohSlope, &elem->cohN, kMaxCoherentPoints}) != 0)
    return kInputError;
  if (ReadLogLogTable(reader, 23504,
                      "\nWrong interpolation law (only log-log interpolation is implemented for "
                      "incoherent scattering).\n",
                      Cleanup::kNone,
                      {elem->incohEnergy, elem->incohCs, elem->incohLnEnergy, elem->incohLnCs,
                       elem->incohSlope, &elem->incohN, kMaxPhotonPoints}) != 0)
    return kInputError;
  if (ReadTwoRangeTable(reader, 23516, kPairMessages,
                        {elem->ppEnergy, elem->ppCs, elem->ppLnEnergy, elem->ppLnCs, elem->ppSlope,
                         &elem->ppN, kMaxPhotonPoints}) != 0)
    return kInputError;
  if (options.nonUniformPPenergy != 0) BuildPairProductionTables(options, elem);
  if (ReadPhotoionization(reader, options, elem) != 0) return kInputError;
  if (ReadTwoRangeTable(reader, 27502, kFormFactorMessages,
                        {elem->ffX, elem->ff, elem->ffLnX, elem->ffLnY, elem->ffSlope, &elem->ffN,
                         kMaxFormFactorPoints}) != 0)
    return kInputError;
  BuildFormFactorIntegrals(elem);
  if (ReadTwoRangeTable(reader, 27504, kScatteringFunctionMessages,
                        {elem->sfX, elem->sf, elem->sfLnX, elem->sfLnY, elem->sfSlope, &elem->sfN,
                         kMaxPhotonPoints}) != 0)
    return kInputError;
  if (ReadAnomalousTable(reader, 27505,
                         {elem->anomImagX, elem->anomImag, nullptr, nullptr, elem->anomImagSlope,
                          &elem->anomImagN, kMaxPhotonPoints}) != 0)
    return kInputError;
  return ReadAnomalousTable(reader, 27506,
                            {elem->anomRealX, elem->anomReal, nullptr, nullptr,
                             elem->anomRealSlope, &elem->anomRealN, kMaxPhotonPoints});
}

}  // namespace

bool PhotoelectricEdgeMatchesBinding(double bindingEnergy, double threshold) {
  return std::fabs(threshold - bindingEnergy) <= kPhotoelectricEdgeTolerance * bindingEnergy;
}

void BuildFormFactorIntegrals(ElemStaging* elem) {
  const int n = elem->ffN;
  if (n < 1) return;
  elem->ffIntF2[0] = elem->ffIntF[0] = 0.0;
  for (int j = 0; j + 1 < n; ++j) {
    // The whole interval in its own coordinate: x_(j+1) - x_0 on the linear
    // first one, ln(u_(j+1) / u_j) = 2 ln(x_(j+1) / x_j) beyond.
    const double end = j == 0 ? elem->ffX[1] - elem->ffX[0]
                              : 2.0 * std::log(elem->ffX[j + 1] / elem->ffX[j]);
    double F = 0.0, intF2 = 0.0, intF = 0.0;
    FormFactorOnInterval(*elem, j, end, &F, &intF2, &intF);
    elem->ffIntF2[j + 1] = elem->ffIntF2[j] + intF2;
    elem->ffIntF[j + 1] = elem->ffIntF[j] + intF;
  }
}

Status ReadPhotoAtomicFile(const ELEMENTLOADOPTIONS& options, ElemStaging* elem) {
  ENDFREADER reader;
  if (OpenElementEndfFile(options, "photoat", "photoat", elem->Z, &reader) != 0) return kInputError;
  // Host tables of the photoelectron distributions, one entry per subshell.
  const int subshells = elem->nSubshells;
  elem->peAngCos = new double**[subshells]();
  elem->peAngPdf = new double**[subshells]();
  elem->peAngCum = new double**[subshells]();
  elem->peAngSlope = new double**[subshells]();
  elem->peAngMedian = new int16_t*[subshells]();
  elem->peAngN = static_cast<int16_t>(options.pe_angularDistr_nPoints);
  const Status code = ReadPhotonSections(&reader, options, elem);
  return FinishEndfFile(&reader, code);
}
