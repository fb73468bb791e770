// After the element data are loaded: the materials' atom fractions and mean
// atomic masses, the layer's concentration and density with their lines in
// the output file, where the source beam enters the layer, the source energy
// against the cutoff (the spectrum cut there, the number of histories
// adjusted), and whether positrons need cross-section rows of their own.
// The cell tables of the complex geometry join with the geometry set-up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/cell.h"
#include "core/elem.h"
#include "core/material.h"
#include "driver/common/status.h"

// Where a point source with a fixed direction enters the geometry.
struct SOURCEENTRY {
  double incidentDotProduct = 0.0;                     // cosine between the beam and the layer's normal
  double entry_X = 0.0, entry_Y = 0.0, entry_Z = 0.0;  // entry point, cm
  int32_t entryVoxel = -1;                             // complex geometry: voxel of the entry
  int16_t entryCell = -1;                              // complex geometry: slot of the entered cell in the voxel
  int16_t entrySurface = -1;                           // -1 before the trace, -2 when the source lies in a cell
  double entryRadius = 0.0;                            // free-motion radius at the entry, cm
};
namespace setup {
extern SOURCEENTRY sourceEntry;

extern double layerDensity;  // g/cm^3 of the layer's material
}  // namespace setup

// Mass of one atom in grams from the atom's rest energy in eV.
double AtomMassGrams(double restEnergyEv);

// Mass fractions become atom fractions and every material that holds its
// own composition gets its mean atomic mass (g per atom); elems is the
// element array by global element index.
void CompleteMaterialComposition(const Elem* elems);

// The simple geometry's layer as cell 0 of the cell table (geometry_records.h): concentration and density from CONC
// (a negative value is a density), each element's number density, a mass
// thickness (negative THICK) turned into a length, the cutoffs; writes the
// concentration and density lines into the output file. Returns 1 after the
// message of CheckAtomConcentrations when the layer's concentration fails it.
Status SetUpLayerCell(Elem* elems);

// "Error: The atom concentration of <what>, <density> g/cm^3 of <material>,
// is C atoms/cm^3: it must be a finite positive number." when the atom
// concentration is not a finite number above 0 (a density beyond the largest
// number over the mean atomic mass), or the same for an element whose share
// of it (atom fraction x concentration) is not; returns 0 or 1 after the
// message.
Status CheckAtomConcentrations(const char* what, const char* material, const MATERIAL& m, double concentration,
                               double density);

// An atom concentration below this, atoms/cm^3, is most likely a density
// typed without its minus sign (a gas at normal pressure has 2.7e19).
constexpr double kLeastPlausibleConcentration = 1e18;

// "Warning: The atom concentration of <what> is C atoms/cm^3, far below that
// of a gas at normal pressure (about 2.7e19): did you mean -C g/cm3?" on the
// console and in the output file, when 0 < concentration < 1e18.
void WarnImplausibleConcentration(const char* what, double concentration);

// The densest element, osmium (22.59 g/cm^3): no material at rest is denser.
constexpr double kDensestElement = 22.6;  // g/cm^3

// A density above kDensestElement, on the console and in the output file:
// from a negative concentration (written = -density) "Warning: The density of
// <what> is D g/cm^3, above that of osmium (22.6 g/cm^3), the densest
// element: a density in kg/m^3? In g/cm^3 it is -D/1000.", from an atom
// concentration the same with "atoms per m^3? Per cm^3 it is C/1e6.".
void WarnImplausibleDensity(const char* what, double written, double density);

// The source checks of the simple geometry, in order: beam entry, tallies
// without coordinate tracking, source energy against the cutoff and the cut
// of the spectrum, the positron flag. Returns 0 or 1 after the message.
Status CheckSourceAgainstLayer();

// "Source: photons of 59.5 MeV." on the console after the input: the source
// particles and their energies as the input gives them, in the unit of
// E_UNIT, so that an energy read in another unit than meant shows at once.
// A spectrum is named by its lines when its weight lies in a few narrow
// bins ("photons of 1.1732 and 1.3325 MeV (lines of a spectrum, bins at most
// 0.0001 MeV wide)"), otherwise by its range ("photons of 10 to 150 keV (a
// spectrum)"). Needs the finished spectrum (FinishSpectrum).
void ReportSourceEnergies();

// The particles of a source of kind `part` (SourceParticle), plural:
// "photons", "electrons", "positrons".
const char* SourceParticleName(int part);

// The upper energy of the source's highest line, in the unit of E_UNIT: the
// single energy, or the top run of weighted bins when it is a line as
// ReportSourceEnergies names lines (at most 1 % of its energy wide); 0 when
// the spectrum's top is no line. Needs the finished spectrum.
double HighestSourceLine();

// Whether the cutoff of the source's particle kind lies above the highest
// source energy (both in one unit), so that no source particle would be
// followed: transport ends a particle below its cell's cutoff, and one at
// the cutoff goes on (a photon until it loses energy, an electron for its
// first step), so a source at the cutoff runs. The global cutoff and the
// cutoff of a cell or union are held to this one rule.
bool SourceBelowCutoff(double cutoff);

// "Error: source energy is below cutoff energy<where> (highest source energy
// E unit, photon|electron cutoff C unit).", both in the unit of E_UNIT;
// where is "" or names the cell whose cutoff applies (" of the entry cell").
void ReportSourceBelowCutoff(double cutoff, const char* where);

// Cuts the source spectrum at the cutoff energy and adjusts N; returns 1
// after ReportSourceBelowCutoff's message when fewer than half a history
// would be left.
Status CutSpectrumAtCutoff(double cutoff);

// Without coordinate tracking: the plane and pulse-height tallies of every
// class dropped, with their control lists.
void DropPositionTallies();

// Every plane tally's value at the source entry point: normal . entry + offset.
void SetTallyEntryValues();

// useDifferentCSforPositrons from the positron models and the source.
void SettlePositronRows();

// The state before a run.
void ResetSetupReports();
