#include "driver/data/stopping_power_model.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

constexpr double kRestEnergy = 510998.95;             // m c^2, eV
constexpr double kElectronRadius = 2.8179403262e-13;  // r_e, cm
constexpr double kHbarC = 1.973269804e-5;             // hbar c, eV cm
// 2 pi r_e^2 m c^2: the Bethe formula's factor per electron, eV cm^2.
constexpr double kBetheFactor = 2.0 * 3.141592653589793 * kElectronRadius * kElectronRadius * kRestEnergy;

// ICRU Report 37 mean excitation energies of the elements as elementary
// substances, eV, Z = 1..100 (ESTAR's values up to californium; einsteinium
// and fermium continue their trend).
constexpr double kMeanExcitation[100] = {
    19.2,  41.8,  40.0,  63.7,  76.0,  81.0,  82.0,  95.0,  115.0, 137.0,  // H - Ne
    149.0, 156.0, 166.0, 173.0, 173.0, 180.0, 174.0, 188.0, 190.0, 191.0,  // Na - Ca
    216.0, 233.0, 245.0, 257.0, 272.0, 286.0, 297.0, 311.0, 322.0, 330.0,  // Sc - Zn
    334.0, 350.0, 347.0, 348.0, 343.0, 352.0, 363.0, 366.0, 379.0, 393.0,  // Ga - Zr
    417.0, 424.0, 428.0, 441.0, 449.0, 470.0, 470.0, 469.0, 488.0, 488.0,  // Nb - Sn
    487.0, 485.0, 491.0, 482.0, 488.0, 491.0, 501.0, 523.0, 535.0, 546.0,  // Sb - Nd
    560.0, 574.0, 580.0, 591.0, 614.0, 628.0, 650.0, 658.0, 674.0, 684.0,  // Pm - Yb
    694.0, 705.0, 718.0, 727.0, 736.0, 746.0, 757.0, 790.0, 790.0, 800.0,  // Lu - Hg
    810.0, 823.0, 823.0, 830.0, 825.0, 794.0, 827.0, 826.0, 841.0, 847.0,  // Tl - Th
    878.0, 890.0, 902.0, 921.0, 934.0, 939.0, 952.0, 966.0, 980.0, 994.0,  // Pa - Fm
};

// Principal quantum number of an ENDF subshell designator (1 K; 2-4 L1-L3;
// 5-9 M1-M5; 10-16 N1-N7; 17-25 O1-O9; 26-36 P1-P11; 37- Q).
int PrincipalNumber(int designator) {
  if (designator <= 1) return 1;
  if (designator <= 4) return 2;
  if (designator <= 9) return 3;
  if (designator <= 16) return 4;
  if (designator <= 25) return 5;
  if (designator <= 36) return 6;
  return 7;
}

bool IsNonMetal(int z) {
  switch (z) {
    case 1:
    case 2:
    case 5:
    case 7:
    case 8:
    case 9:
    case 10:
    case 15:
    case 16:
    case 17:
    case 18:
    case 34:
    case 35:
    case 36:
    case 53:
    case 54:
    case 86:
      return true;
    default:
      return false;
  }
}

// Electrons in subshell i (file order) of the relaxation data.
double SubshellElectrons(const Elem& el, int i) {
  const double below = i > 0 ? el.cumOccupancy[i - 1] : 0.0;
  return (el.cumOccupancy[i] - below) * el.Z;
}

// Mean excitation energy by Bragg's additivity rule: ln I averaged over the
// electrons of the elements.
double BraggMeanExcitation(const MATERIAL& m, const Elem* elems, bool gas) {
  if (m.nElements == 1) return ElementMeanExcitationEnergy(elems[m.element[0]].Z);
  double electrons = 0.0, lnSum = 0.0;
  for (int i = 0; i < m.nElements; ++i) {
    const int g = m.element[i];
    const int z = elems[g].Z;
    const double share = m.fraction[g] * z;
    electrons += share;
    lnSum += share * std::log(gas ? ElementMeanExcitationEnergy(z) : BoundMeanExcitationEnergy(z));
  }
  return std::exp(lnSum / electrons);
}

// Sternheimer's factor rho: ln(I / h nu_p) = sum f_i ln l_i + f_c ln l_c with
// l_i = sqrt((rho E_i / h nu_p)^2 + 2 f_i / 3), l_c = sqrt(f_c). The sum
// grows with rho; found by halving in ln rho.
double SternheimerFactor(const DENSITYEFFECT& d) {
  const double target = std::log(d.meanExcitation / d.plasmaEnergy);
  const auto lnI = [&](double rho) {
    double s = d.conduction > 0.0 ? 0.5 * d.conduction * std::log(d.conduction) : 0.0;
    for (size_t i = 0; i < d.strength.size(); ++i) {
      const double nu = rho * d.energy[i] / d.plasmaEnergy;
      s += 0.5 * d.strength[i] * std::log(nu * nu + 2.0 / 3.0 * d.strength[i]);
    }
    return s;
  };
  double lo = std::log(1e-6), hi = std::log(1e6);
  if (lnI(std::exp(lo)) >= target) return std::exp(lo);
  if (lnI(std::exp(hi)) <= target) return std::exp(hi);
  for (int k = 0; k < 200 && hi - lo > 1e-14; ++k) {
    const double mid = 0.5 * (lo + hi);
    (lnI(std::exp(mid)) > target ? hi : lo) = mid;
  }
  return std::exp(0.5 * (lo + hi));
}

}  // namespace

double ElementMeanExcitationEnergy(int z) { return kMeanExcitation[std::clamp(z, 1, 100) - 1]; }

double BoundMeanExcitationEnergy(int z) {
  switch (z) {
    case 1:
      return 19.2;
    case 6:
      return 81.0;
    case 7:
      return 82.0;
    case 8:
      return 106.0;
    case 9:
      return 112.0;
    case 17:
      return 180.0;
    default:
      return 1.13 * ElementMeanExcitationEnergy(z);
  }
}

int ConductionElectrons(const Elem& el) {
  if (el.Z == 6 || el.Z == 14 || el.Z == 32) return 2;
  if (IsNonMetal(el.Z)) return 0;
  int outer = 0;
  for (int i = 0; i < el.nSubshells; ++i)
    if (SubshellElectrons(el, i) > 0.5) outer = std::max(outer, PrincipalNumber(el.subshellDesignator[i]));
  double electrons = 0.0;
  for (int i = 0; i < el.nSubshells; ++i)
    if (PrincipalNumber(el.subshellDesignator[i]) == outer) electrons += SubshellElectrons(el, i);
  return static_cast<int>(std::lround(electrons));
}

DENSITYEFFECT MaterialDensityEffect(const MATERIAL& m, const Elem* elems, double concentration) {
  DENSITYEFFECT d;
  for (int i = 0; i < m.nElements; ++i) d.electronsPerAtom += m.fraction[m.element[i]] * elems[m.element[i]].Z;
  d.density = concentration * m.meanAtomicMass;
  const bool gas = d.density < kGasDensity;
  const double electronDensity = concentration * d.electronsPerAtom;  // 1/cm^3
  d.plasmaEnergy = kHbarC * std::sqrt(4.0 * 3.141592653589793 * electronDensity * kElectronRadius);
  d.meanExcitation = BraggMeanExcitation(m, elems, gas);

  // One oscillator per occupied subshell; a condensed single element gives
  // its outermost electrons, the most loosely bound first, to conduction.
  for (int k = 0; k < m.nElements; ++k) {
    const Elem& el = elems[m.element[k]];
    const double atoms = m.fraction[m.element[k]];
    std::vector<int> order(el.nSubshells);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
      return el.bindingEnergy[el.subshellDesignator[a]] < el.bindingEnergy[el.subshellDesignator[b]];
    });
    double free = m.nElements == 1 && !gas ? ConductionElectrons(el) : 0.0;
    for (int i : order) {
      double electrons = SubshellElectrons(el, i);
      const double freed = std::min(electrons, free);
      free -= freed;
      electrons -= freed;
      d.conduction += atoms * freed / d.electronsPerAtom;
      if (electrons <= 1e-9) continue;
      d.strength.push_back(atoms * electrons / d.electronsPerAtom);
      d.energy.push_back(el.bindingEnergy[el.subshellDesignator[i]]);
    }
  }
  d.sternheimerFactor = d.plasmaEnergy > 0.0 ? SternheimerFactor(d) : 1.0;
  return d;
}

double DensityEffectDelta(const DENSITYEFFECT& d, double E) {
  if (!(d.plasmaEnergy > 0.0) || !(E > 0.0)) return 0.0;
  const double gamma = 1.0 + E / kRestEnergy;
  const double beta2 = 1.0 - 1.0 / (gamma * gamma);
  const double rhs = 1.0 / beta2 - 1.0;  // 1 / (beta gamma)^2
  // nu_i^2 = (rho E_i / h nu_p)^2; L^2 solves sum f_i / (nu_i^2 + L^2) +
  // f_c / L^2 = 1 / beta^2 - 1 (the left side falls with L^2).
  std::vector<double> nu2(d.strength.size());
  for (size_t i = 0; i < nu2.size(); ++i) {
    const double nu = d.sternheimerFactor * d.energy[i] / d.plasmaEnergy;
    nu2[i] = nu * nu;
  }
  const auto sum = [&](double L2) {
    double s = d.conduction > 0.0 ? d.conduction / L2 : 0.0;
    for (size_t i = 0; i < nu2.size(); ++i) s += d.strength[i] / (nu2[i] + L2);
    return s;
  };
  // An insulator below the threshold speed: no correction.
  if (d.conduction <= 0.0) {
    double atZero = 0.0;
    for (size_t i = 0; i < nu2.size(); ++i) atZero += d.strength[i] / nu2[i];
    if (atZero <= rhs) return 0.0;
  }
  double lo = std::log(1e-30), hi = std::log(1e30);
  for (int k = 0; k < 300 && hi - lo > 1e-13; ++k) {
    const double mid = 0.5 * (lo + hi);
    (sum(std::exp(mid)) > rhs ? lo : hi) = mid;
  }
  const double L2 = std::exp(0.5 * (lo + hi));
  double delta = d.conduction > 0.0 ? d.conduction * std::log1p(L2 / d.conduction) : 0.0;
  for (size_t i = 0; i < nu2.size(); ++i) {
    const double l2 = nu2[i] + 2.0 / 3.0 * d.strength[i];
    delta += d.strength[i] * std::log1p(L2 / l2);
  }
  delta -= L2 * (1.0 - beta2);
  return delta > 0.0 ? delta : 0.0;
}

double BetheStoppingPerAtom(const DENSITYEFFECT& d, double E, bool positron, double delta) {
  const double tau = E / kRestEnergy;
  const double gamma = 1.0 + tau;
  const double beta2 = 1.0 - 1.0 / (gamma * gamma);
  const double iRatio = d.meanExcitation / kRestEnergy;
  const double logTerm = std::log(tau * tau * (tau + 2.0) / (2.0 * iRatio * iRatio));
  double F;
  if (positron) {
    const double y = 1.0 / (tau + 2.0);
    F = 2.0 * std::log(2.0) - beta2 / 12.0 * (23.0 + 14.0 * y + 10.0 * y * y + 4.0 * y * y * y);
  } else {
    F = 1.0 - beta2 + (tau * tau / 8.0 - (2.0 * tau + 1.0) * std::log(2.0)) / (gamma * gamma);
  }
  return kBetheFactor * d.electronsPerAtom / beta2 * (logTerm + F - delta);
}
