// The energy below which electrons and positrons of a material can
// practically lose no energy, and the cells' cutoffs raised to it.
//
// Below their lowest excitation or ionization threshold (13.6 eV in water,
// 15.8 eV in argon, 24.6 eV in helium) the ENDF/B-VIII.1 data leave an
// electron only bremsstrahlung, a million times rarer than elastic
// scattering: it would scatter elastically for millions of interactions
// before losing any energy. Such an electron is deposited where it is, as
// below CUT_E. In lead and aluminium the outer shells ionize down to the
// tables' lowest energy, 10 eV, and nothing changes there.
#pragma once

#include <cstdint>

#include "core/cell.h"
#include "core/material.h"

// Interactions of which fewer than this share lose energy (more than 10,000
// interactions per loss) count as losing none. Below the thresholds the
// share is 1e-7 to 5e-6 (bremsstrahlung, and in air the 0.015 % of carbon);
// at the first point above them it is 2.5e-4 to 0.008.
constexpr double kLeastLosingShare = 1e-4;

// The criterion looks at energies up to this (eV), so that it never raises
// the default cutoff of 100 eV: runs at the default stay as they were.
constexpr double kHighestLossFloor = 100.0;

// The lowest energy of the table of material m (eV) at or above which every
// grid point up to kHighestLossFloor has a losing share (excitation,
// ionization and bremsstrahlung over the total) of at least
// kLeastLosingShare, for the electron rows or (positron) the positron rows;
// the cross sections being linear between the points, so has every energy
// between. 0 when the share holds from the table's first point.
double RowsLossFloor(const MATERIAL& m, bool positron);

// The floor of material m for the particles that its table serves: the
// electron rows and, where the table has them, the positron rows.
double MaterialLossFloor(const MATERIAL& m);

// Raises the cutoff CUT_E of every cell below its material's floor to that
// floor, and says so once per material so raised, on the console and in the
// output file. Nothing is printed when no cutoff is raised.
void RaiseCutoffsToLossFloors(CELL* cells, int32_t nCells);
