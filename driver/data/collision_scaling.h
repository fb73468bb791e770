// The collision losses of electrons and positrons in a material made to
// follow its stopping power in condensed matter. The ENDF/B-VIII.1 losses
// (excitation and subshell ionization) are those of free atoms: they carry
// no density effect and, above a few MeV, less than the free atom's
// relativistic rise, and with the DWBA inner-shell cross sections their sum
// departs further; all in all they differ from the ICRU Report 37 stopping
// power by -10 to +15 % between 1 and 20 MeV. Both effects belong to the
// distant collisions. At set-up the losses that the worker's own samplers
// give are integrated at a set of energies, split at kSoftCollisionLoss
// (transport/electron_interactions.h), and the soft part is scaled by the
// factor k(E) that makes the sum the Bethe formula with the material's mean
// excitation energy and Sternheimer's density-effect correction at its atom
// concentration (driver/data/stopping_power_model.h). The correction sets
// in between kScalingStart and kScalingFull, where that formula becomes
// reliable; below kScalingStart the losses stay the free-atom ones.
#pragma once

#include <vector>

#include "core/elem.h"
#include "core/material.h"
#include "driver/data/stopping_power_model.h"

constexpr double kScalingStart = 1e4;  // eV: no correction below
constexpr double kScalingFull = 1e5;   // eV: the whole correction above (linear in ln E between)
constexpr int kScalingNodesPerDecade = 16;

// The mean losses of one collision column at an energy as its sampler draws
// them: the integral of the energy transfer W over the draws of the soft
// part (W below kSoftCollisionLoss) and of the hard part, eV (their sum is
// the mean loss).
struct LOSSMOMENTS {
  double soft = 0.0;
  double hard = 0.0;
};

// Subshell s of an element at E (eV): the knock-on draw of the worker,
// W = T + B, split at the subshell's soft share.
LOSSMOMENTS KnockOnLossMoments(const Elem& el, int s, double E);

// The correction of one material at one concentration.
struct COLLISIONSCALING {
  DENSITYEFFECT densityEffect;
  std::vector<double> energy;    // eV, rising: the energies of the integrals
  std::vector<double> scale[2];  // k at those energies, electrons and positrons
  std::vector<double> freeAtom;  // the electrons' collision stopping cross section before, eV cm^2 per atom
  std::vector<double> target;    // what the correction aims at: the Bethe formula, faded in below kScalingFull
};

// Builds the correction of material m (its table built from the free-atom
// data) at `concentration` atoms/cm^3 and applies it: the values of the
// excitation and ionization rows scaled at every grid energy (the caller
// renews their slopes and the columns by interval), softCollisionScale set.
COLLISIONSCALING ScaleDistantCollisions(const Elem* elems, double concentration, MATERIAL* m);

// The factor k at E of the electrons (set 0) or positrons (set 1) as the
// material's table holds it (1 without a table).
double TableSoftCollisionScale(const MATERIAL& m, double E, int set);

// The soft share P of entry `entry` at E as the material's table holds it
// (0 without a table or for an entry other than ionization).
double TableSoftShare(const MATERIAL& m, double E, int entry);

// Releases softCollisionScale.
void FreeSoftCollisionScale(MATERIAL* m);
