// Slips of a complex geometry that the input reads without a word but that
// change the problem: a bounding surface the cell analysis drops, a surface
// that nothing names, a union whose missing cutoff replaces its cells', a
// cutoff that ends every particle of its kind, a pulse-height tally that can
// score nothing. Each is named once, on the console and in the output file;
// the run goes on.
#pragma once

// After the input, before the geometry set-up (energies still in the unit of
// E_UNIT):
// - "Warning: Region +3 was removed from the definition of cell 1, because
//   another region of the cell lies within it: the cell is bounded by -2 +4."
//   for each cell whose definition names a surface or a single facet that the
//   analysis dropped as redundant (a facet of a macrobody named whole, or a
//   surface that also bounds the cell on the same side, goes unnamed);
// - "Warning: Surface S7 is named by no cell, general macrobody, copy or plane
//   tally: it plays no part in the problem." (or "Surfaces S7 and S9 are ...");
// - "Warning: UNION1 gives no CUT_P: ..." for a union without a cutoff of its
//   own over cells that give one, naming them with their cutoffs;
// - "Warning: CUT_P 10 MeV of cell 1 is at or above the highest source
//   energy, ..." for a cell or union of a material whose own CUT_P or CUT_E
//   ends every photon, or every electron and positron, entering it.
void WarnGeometrySlips();

// After the cutoffs are in eV (CheckAfterGeometrySetup): "Warning:
// PULSE_HEIGHT C2 tallies a void cell: ..." for each cell (or union) of no
// material that a pulse-height tally names and in which no particle can end,
// its cutoffs being the lowest of the problem: nothing deposits energy there.
void WarnVoidPulseHeightCells();
