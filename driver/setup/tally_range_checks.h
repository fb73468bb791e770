// Set-up warnings about the tallies against the source energies: electron
// tallies of a photon run that follows no electron; an energy range that
// ends far above any energy of the run, or a pulse-height range of a photon
// source far below it (most often a range in another unit than E_UNIT), and
// a range that ends below the source's highest line: of a plane or
// cell-entry tally of the source's particle kind (its unscattered particles
// are lost, or on a plane they do not cross, the scattered ones above the
// range), or of a pulse-height tally of a photon source (its full-energy
// peak is lost).
#pragma once

// A range that ends more than this many times above the highest energy a
// particle of the run can have is most likely in another unit than the
// input's: the units of E_UNIT lie 1000 apart, so a range meant to end at the
// source energy ends about 1000 times above it in the unit below (700 keV
// read as MeV beside a 0.662 MeV line: 1057), while a range chosen with room
// above the source ends a few times above it (the examples at most 1.06).
constexpr double kWrongUnitRatio = 100.0;

// The highest energy a particle of the run can have: the highest source
// energy, with 2 m c^2 more for a positron source (a photon of annihilation
// in flight). In the unit the spectrum is held in, unitPerEv of it per eV:
// the input's (energyFactor) until ConvertInputUnits, eV (1) after it.
// Needs the finished spectrum.
double HighestParticleEnergy(double unitPerEv);

// After the input, in its units (before the conversion to eV): on the
// console and in the output file, for each plane, cell-entry and pulse-height
// tally, "Warning: The range E 0 - 700 MeV of PTALLY1 ends 1057 times above
// ..." for an energy range beyond kWrongUnitRatio times
// HighestParticleEnergy(energyFactor); for a photon source "Warning: The
// range 0 - 0.7 keV of the pulse-height tally of cell 1 ends 946 times below
// ..." for a pulse-height range below the highest source energy by more than
// that ratio; and for a range whose upper limit lies below
// HighestSourceLine(): "Warning: The range E 0 - 600 keV of PTALLY1 ends
// below the source line at 662 keV: ..." for a plane or cell-entry tally that
// counts source particles (of the source's kind and origin, not excluded by
// LIM E) and that its unscattered particles reach (a plane ahead of them, a
// cell they can enter or leave: not the entries into the cell of a volume
// source), "... no source photons cross its plane unscattered, yet those that
// cross it with more than 600 keV are not counted ..." for a plane they do
// not reach, and "... the histories that absorb a whole source photon ..."
// for a pulse-height tally of a photon source.
void WarnImplausibleTallyRanges();

// After the input, in its units: for a photon source whose electron cutoff
// (the layer's, or that of every cell of matter) is at or above the highest
// source energy, while electron tallies (ETALLY, ECELL_ENTRY) are given, on
// the console and in the output file "Warning: No electron or positron is
// followed in this photon run, so ETALLY1 counts nothing: the electron cutoff
// CUT_E, 1000 keV, is at or above 662 keV, ...". A photon sets no electron in
// motion with more than its own energy, and an electron is followed only
// above its cell's cutoff: those tallies stay 0.
void WarnUnfollowedElectronTallies();
