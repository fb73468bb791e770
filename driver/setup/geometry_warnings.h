// Slips of a complex geometry that the input reads without a word but that
// change the problem: a bounding surface the cell analysis drops, a surface
// or transformation that nothing names, a union whose material or missing
// cutoff replaces its cells', a cutoff that ends every source particle, a
// pulse-height tally that can score nothing. Each is named once, on the
// console and in the output file; the run goes on.
#pragma once

// After the input, before the geometry set-up (energies still in the unit of
// E_UNIT):
// - "Warning: Region +3 was removed from the definition of cell 1, because
//   another region of the cell lies within it: the cell is bounded by -2 +4."
//   for each cell whose definition names a surface or a single facet that the
//   analysis dropped as redundant (a facet of a macrobody named whole, or a
//   surface that also bounds the cell on the same side, goes unnamed); cells
//   that lost the same items share one warning ("... from the definitions of
//   cells 1, 2 and 3, because ...: cell 1, for one, is bounded by ...");
// - "Warning: Surface S7 is named by no cell, general macrobody, copy or plane
//   tally: it plays no part in the problem." (or "Surfaces S7 and S9 are ...");
// - "Warning: Transformation TR1 is named by no surface, cell copy or other
//   transformation: ..." (or "Transformations TR1 and TR2 are ...");
// - "Warning: UNION1 gives no CUT_P: ..." for a union without a cutoff of its
//   own over cells that give another than the global one, naming them with
//   their cutoffs;
// - "Warning: CUT_P 10 MeV of cell 1 is above the highest source energy,
//   ..." for a cell or union of a material whose own cutoff of the source's
//   particle kind ends every source particle entering it.
void WarnGeometrySlips();

// Once the materials' mean atomic masses are known (CompleteMaterialComposition),
// before the cells' densities are completed: "Warning: UNION1 is of material 1
// at -11.35: its cells take it, and the material of cell 3 (material 2 at -1)
// is replaced ..." for each union over cells of another substance: another
// composition, or a density more than 0.1 % apart (a density in g/cm^3 and an
// atom concentration compared as one; a material of the same composition
// under another number is the same).
void WarnReplacedUnionMaterials();

// After the cutoffs are in eV (CheckAfterGeometrySetup): "Warning:
// PULSE_HEIGHT C2 tallies a void cell: ..." for each cell (or union) of no
// material that a pulse-height tally names and in which no particle can end,
// its cutoffs being the lowest of the problem: nothing deposits energy there.
void WarnVoidPulseHeightCells();
