// The collision stopping power of electrons and positrons in a material by the
// model of ICRU Report 37 (Stopping Powers for Electrons and Positrons, 1984):
// the Bethe formula with the material's mean excitation energy I and the
// density-effect correction delta of Sternheimer's general method, made from
// the material's own subshells (binding energies and occupations of the
// relaxation data) and its plasma energy (R. M. Sternheimer, M. J. Berger,
// S. M. Seltzer, At. Data Nucl. Data Tables 30 (1984) 261). With the ICRU 37
// mean excitation energies it reproduces the ESTAR tables (NIST SRD 124).
#pragma once

#include <vector>

#include "core/elem.h"
#include "core/material.h"

// Mean excitation energy of element z (1..100) as an elementary substance,
// eV (ICRU Report 37; amorphous carbon for carbon).
double ElementMeanExcitationEnergy(int z);

// Mean excitation energy of element z bound in a condensed compound, eV
// (ICRU Report 37: H 19.2, C 81, N 82, O 106, F 112, Cl 180 eV, the other
// elements 13 % above their elementary value).
double BoundMeanExcitationEnergy(int z);

// Below this mass density a material is a gas: its compounds take the
// elementary mean excitation energies and it has no conduction electrons.
constexpr double kGasDensity = 0.05;  // g/cm^3

// Conduction electrons per atom of an element as a condensed elementary
// substance: the electrons of the outermost shell of a metal (Al 3, Cu 1,
// Pb 4), 2 for carbon, silicon and germanium (as ESTAR takes them), none for
// the non-metals.
int ConductionElectrons(const Elem& el);

// The material at an atom concentration as Sternheimer's method sees it: one
// oscillator per occupied subshell of every element, at the subshell's
// binding energy times the factor that makes the oscillators give the
// material's mean excitation energy, and the conduction electrons of a
// condensed single-element material.
struct DENSITYEFFECT {
  std::vector<double> strength;    // share f_i of the electrons in oscillator i
  std::vector<double> energy;      // binding energy of oscillator i, eV
  double conduction = 0.0;         // share f_c of conduction electrons
  double electronsPerAtom = 0.0;   // mean atomic number
  double density = 0.0;            // g/cm^3
  double plasmaEnergy = 0.0;       // h nu_p = h c sqrt(4 pi n_e r_e), eV
  double meanExcitation = 0.0;     // I, eV
  double sternheimerFactor = 1.0;  // rho: binding energies times rho make I
};

// The oscillators of material m (atom fractions, meanAtomicMass in g) of
// the elements elems at `concentration` atoms/cm^3.
DENSITYEFFECT MaterialDensityEffect(const MATERIAL& m, const Elem* elems, double concentration);

// The density-effect correction delta at kinetic energy E (eV), the same
// for electrons and positrons.
double DensityEffectDelta(const DENSITYEFFECT& d, double E);

// The collision stopping power of the Bethe formula (ICRU Report 37, its
// Eqs. 2.1-2.4), eV cm^2 per atom of the material, with the correction delta.
double BetheStoppingPerAtom(const DENSITYEFFECT& d, double E, bool positron, double delta);
