// Atomic relaxation data of one element (ENDF-6 MF 28 / MT 533): subshells,
// binding energies, occupancies and the radiative and non-radiative
// transitions that fill a vacancy.
#include <cmath>
#include <cstdio>

#include "driver/data/element_load_steps.h"

namespace {

// Relative agreement demanded between a tabulated transition energy and the
// binding-energy difference (ENDF/B-VII files).
constexpr double kTransitionEnergyTolerance = 1e-5;

// Section code of the relaxation data (MF 28, MT 533).
constexpr int kRelaxationCode = 28533;

// How far a subshell's transition probabilities may sum from 1. The files of
// ENDF/B-VIII.1 for Z = 1..100 are off by at most 1.7e-6 (Cd, designator 8);
// 1e-3 leaves a margin of more than 500.
constexpr double kProbabilitySumTolerance = 1e-3;

// Marks the file as reported (the message named it and the value) and returns 1.
Status RefuseSubshellValue(ENDFREADER* reader) {
  reader->formatError = true;
  reader->valueRefused = true;
  return kInputError;
}

// Binding energy above 0 and below the top of the element's electron data,
// electrons positive.
Status CheckSubshellValues(ENDFREADER* reader, int d, const ElemStaging& elem) {
  const int n = elem.sectionN[1];
  const double top = n > 0 ? elem.sectionEnergy[1][n - 1] : HUGE_VAL;  // no electron data: no bound
  const double binding = elem.bindingEnergy[d];
  if (!(binding > 0.0 && binding < top)) {
    std::printf(
        "Error in file %s: the binding energy %g eV of subshell %d is not between 0 and the highest energy of "
        "the electron data (%g eV).\n",
        reader->name.c_str(), binding, d, top);
    return RefuseSubshellValue(reader);
  }
  if (!(elem.electrons[d] > 0.0 && std::isfinite(elem.electrons[d]))) {
    std::printf("Error in file %s: the number of electrons %g of subshell %d is not positive.\n", reader->name.c_str(),
                elem.electrons[d], d);
    return RefuseSubshellValue(reader);
  }
  return kOk;
}

// Each probability not negative, their sum 1 within kProbabilitySumTolerance.
Status CheckTransitionProbabilities(ENDFREADER* reader, int d, const ElemStaging& elem, int ntr, double sum) {
  for (int t = 0; t < ntr; ++t) {
    if (!(elem.transProb[d][t] >= 0.0)) {
      std::printf("Error in file %s: transition %d of subshell %d has the probability %g, below 0.\n",
                  reader->name.c_str(), t + 1, d, elem.transProb[d][t]);
      return RefuseSubshellValue(reader);
    }
  }
  if (ntr > 0 && !(std::fabs(sum - 1.0) <= kProbabilitySumTolerance)) {
    std::printf("Error in file %s: the transition probabilities of subshell %d sum to %g instead of 1.\n",
                reader->name.c_str(), d, sum);
    return RefuseSubshellValue(reader);
  }
  return kOk;
}

// Binding-energy difference of a transition, 0 when negative.
double TransitionEnergyFromBinding(const ElemStaging& elem, int vacancy, int t) {
  double d = elem.bindingEnergy[vacancy] - elem.bindingEnergy[elem.transFill[vacancy][t]];
  if (elem.transEmit[vacancy][t] != 0) d -= elem.bindingEnergy[elem.transEmit[vacancy][t]];
  return d < 0.0 ? 0.0 : d;
}

// ENDF/B-VIII tabulates transition energies that are stale against its own
// updated binding energies: use the binding-energy differences. ENDF/B-VII
// energies must agree with them.
Status SettleTransitionEnergies(bool fromBinding, ElemStaging* elem) {
  for (int s = 0; s < elem->nSubshells; ++s) {
    const int vacancy = elem->subshellDesignator[s];
    for (int t = 0; t < elem->nTransitions[vacancy]; ++t) {
      const double d = TransitionEnergyFromBinding(*elem, vacancy, t);
      double& energy = elem->transEnergy[vacancy][t];
      if (fromBinding) {
        energy = d;
        continue;
      }
      const bool consistent = energy == 0.0
                                  ? d == 0.0
                                  : d != 0.0 && std::fabs(energy / d - 1.0) <=
                                                    kTransitionEnergyTolerance;
      if (!consistent) {
        std::printf("\nIncorrect transition energy found.\n");
        return kInputError;
      }
    }
  }
  return kOk;
}

bool ValidDesignator(int d) { return d >= 0 && d < kMaxDesignator; }

// Every ionization subshell of the electro-atomic file must be a subshell of
// the relaxation file, so that its vacancy has a binding energy and its
// transitions.
bool IonizationSubshellsRelax(const ElemStaging& elem) {
  for (int s = 0; s < elem.nSubshells; ++s) {
    bool found = false;
    for (int r = 0; r < elem.nSubshells && !found; ++r) found = elem.subshellDesignator[r] == elem.ionDesignator[s];
    if (!found) return false;
  }
  return true;
}

// One subshell block: the control line is in reader->line.
Status ReadSubshell(ENDFREADER* reader, int s, double* electrons, ElemStaging* elem) {
  const int d = static_cast<int>(std::lround(EndfField(reader, 1)));
  const int ntr = EndfIntField(reader, 6);
  if (!ValidDesignator(d) || d == 0 || s >= kMaxDesignator || ntr < 0 || ntr > kMaxTransitions) return kInputError;
  if (!ReadEndfLine(reader)) return kInputError;
  elem->subshellDesignator[s] = static_cast<int16_t>(d);
  elem->bindingEnergy[d] = EndfField(reader, 1);
  elem->electrons[d] = EndfField(reader, 2);
  if (CheckSubshellValues(reader, d, *elem) != 0) return kInputError;
  elem->occupancy[d] = static_cast<int16_t>(std::lround(elem->electrons[d]));
  *electrons += elem->occupancy[d];
  elem->cumOccupancy[s] = *electrons / elem->Z;
  double sum = 0.0;
  for (int t = 0; t < ntr; ++t) {
    if (!ReadEndfLine(reader)) return kInputError;
    const int fill = static_cast<int>(std::lround(EndfField(reader, 1)));
    const int emit = static_cast<int>(std::lround(EndfField(reader, 2)));
    if (!ValidDesignator(fill) || !ValidDesignator(emit)) return kInputError;
    elem->transFill[d][t] = static_cast<int16_t>(fill);
    elem->transEmit[d][t] = static_cast<int16_t>(emit);
    elem->transEnergy[d][t] = EndfField(reader, 3);
    elem->transProb[d][t] = EndfField(reader, 4);
    sum += elem->transProb[d][t];
    elem->transCum[d][t] = sum;
  }
  elem->nTransitions[d] = static_cast<int16_t>(ntr);
  if (CheckTransitionProbabilities(reader, d, *elem, ntr, sum) != 0) return kInputError;
  if (sum > 0.0) {
    for (int t = 0; t < ntr; ++t) {
      elem->transProb[d][t] /= sum;
      elem->transCum[d][t] /= sum;
    }
    elem->transCum[d][ntr - 1] = 1.0;
  }
  return kOk;
}

}  // namespace

Status ReadRelaxationFile(const ELEMENTLOADOPTIONS& options, ElemStaging* elem) {
  ENDFREADER reader;
  if (OpenElementEndfFile(options, "atomic_relax", "atom", elem->Z, &reader) != 0) return kInputError;
  // AWR is the atom's mass in neutron masses; the rest energy in eV follows.
  const PHYSICALCONSTANTS& k = options.constants;
  const double neutronRestEnergy = k.neutronMass * k.c * k.c / k.elch;

  // Head line (AWR) and the control line of the first subshell.
  int inRow = 0;
  reader.sectionCode = 0;
  while (inRow < 2) {
    if (!ReadEndfLine(&reader)) return FinishEndfFile(&reader, EndfFormatError(reader.sectionCode));
    const int code = EndfLineCode(reader.line);
    if (code != 0) reader.sectionCode = code;
    inRow = code == kRelaxationCode ? inRow + 1 : 0;
    if (inRow == 1) elem->atomicMass = EndfField(&reader, 2) * neutronRestEnergy;
  }

  int s = 0;
  double electrons = 0.0;
  while (reader.sectionCode == kRelaxationCode) {
    if (ReadSubshell(&reader, s, &electrons, elem) != 0) break;
    ++s;
    reader.sectionCode = ReadEndfLine(&reader) ? EndfLineCode(reader.line) : 0;
  }
  if (reader.formatError) return FinishEndfFile(&reader, kInputError);  // the bad field named the file
  Status code = kOk;
  if (reader.sectionCode != 0 || s != elem->nSubshells) {
    code = EndfFormatError(reader.sectionCode);
  } else if (!IonizationSubshellsRelax(*elem)) {
    code = EndfFormatError(kRelaxationCode);
  } else {
    elem->cumOccupancy[s - 1] = 1.0;
    code = SettleTransitionEnergies(reader.generation >= 8, elem);
  }
  return FinishEndfFile(&reader, code);
}
