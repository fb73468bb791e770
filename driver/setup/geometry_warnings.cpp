#include "driver/setup/geometry_warnings.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/directives/geometry_records.h"
#include "driver/directives/material_directives.h"
#include "driver/directives/physics_directives.h"
#include "driver/directives/pulse_height_directives.h"
#include "driver/directives/run_directives.h"
#include "driver/directives/source_directives.h"
#include "driver/directives/transport_directives.h"
#include "driver/input/input_reader.h"
#include "driver/input/options.h"
#include "driver/setup/setup_reports.h"

namespace {

// Lists in a warning name this many entries, then the count of the rest.
constexpr size_t kMostListed = 12;

std::string Formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Formatted(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

// "a", "a and b", "a, b and c", or the first kMostListed and "and n more".
std::string Listed(const std::vector<std::string>& items) {
  const size_t shown = std::min(items.size(), kMostListed);
  std::string text;
  for (size_t i = 0; i < shown; ++i) {
    if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
    text += items[i];
  }
  if (shown < items.size()) text += Formatted(" and %zu more", items.size() - shown);
  return text;
}

const CELL& CellAt(int32_t c) { return directives::geometry.cell[static_cast<size_t>(c)]; }

const CELLUNION& UnionAt(int32_t u) { return directives::geometry.unionData[static_cast<size_t>(u)]; }

// ---- Redundant bounding items ------------------------------------------------------

// The surfaces and single facets that a cell's definition names and the
// analysis dropped as redundant, as the warning names them.
std::vector<std::string> DroppedItems(int32_t c) {
  const CELLARRAYS& a = directives::geometry.cellArrays[static_cast<size_t>(c)];
  return NamedDroppedItems(a.region, a.redundant);
}

// "-2 +4": what bounds cell c after the analysis, cut after kMostListed items.
std::string BoundsText(int32_t c) {
  const REGIONLIST& region = directives::geometry.cellArrays[static_cast<size_t>(c)].region;
  std::string bounds;
  for (size_t k = 0; k < region.size() && k < kMostListed; ++k)
    bounds += (k > 0 ? " " : "") + RegionItemText(region, k);
  if (region.size() > kMostListed) bounds += Formatted(" ... (%zu in all)", region.size());
  return bounds;
}

// "Region +3 was", "Regions -2 and +3 were" or "3 regions (-2, +3, ...) were".
std::string DroppedItemsText(const std::vector<std::string>& dropped) {
  if (dropped.size() == 1) return "Region " + dropped[0] + " was";
  if (dropped.size() == 2) return "Regions " + dropped[0] + " and " + dropped[1] + " were";
  return Formatted("%d regions (%s, %s, ...) were", static_cast<int>(dropped.size()), dropped[0].c_str(),
                   dropped[1].c_str());
}

// The cells that lost the same items (a plane named in every cell that a
// program generates): one warning names them all, and what bounds the first.
struct DROPPEDGROUP {
  std::vector<std::string> items;
  std::vector<int32_t> cells;  // CELL indices, in the order of the input
};

void WarnDroppedGroup(const DROPPEDGROUP& g) {
  const int32_t first = CellAt(g.cells[0]).number;
  const bool one = g.items.size() == 1;
  const std::string items = DroppedItemsText(g.items);
  const std::string bounds = BoundsText(g.cells[0]);
  if (g.cells.size() == 1) {
    PrintMessage(
        Formatted("Warning: %s removed from the definition of cell %d, because %s of the cell %s "
                  "within %s: the cell is bounded by %s.",
                  items.c_str(), first, one ? "another region" : "other regions", one ? "lies" : "lie",
                  one ? "it" : "them", bounds.c_str()));
    return;
  }
  std::vector<std::string> numbers;
  for (int32_t c : g.cells) numbers.push_back(std::to_string(CellAt(c).number));
  PrintMessage(
      Formatted("Warning: %s removed from the definitions of cells %s, because %s of each of them %s "
                "within %s: cell %d, for one, is bounded by %s.",
                items.c_str(), Listed(numbers).c_str(), one ? "another region" : "other regions", one ? "lies" : "lie",
                one ? "it" : "them", first, bounds.c_str()));
}

void WarnRedundantItems() {
  std::vector<DROPPEDGROUP> groups;
  for (int32_t c = 0; c < directives::geometry.nCells; ++c) {
    // A copy's list is its original's, moved: what the original lost is named there.
    if (CellAt(c).copiedFrom >= 0) continue;
    std::vector<std::string> dropped = DroppedItems(c);
    if (dropped.empty()) continue;
    auto same = std::find_if(groups.begin(), groups.end(), [&](const DROPPEDGROUP& g) { return g.items == dropped; });
    if (same == groups.end()) {
      groups.push_back(DROPPEDGROUP{std::move(dropped), {c}});
    } else {
      same->cells.push_back(c);
    }
  }
  for (const DROPPEDGROUP& g : groups) WarnDroppedGroup(g);
}

// ---- Surfaces that nothing names ---------------------------------------------------

void WarnUnnamedSurfaces() {
  const GEOMETRYRECORDS& g = directives::geometry;
  std::vector<int32_t> unnamed;
  for (int32_t s = 0; s < g.nSurfaces; ++s) {
    const SURFACE& surface = g.surf[static_cast<size_t>(s)];
    // Identifier 0: a surface of a moved copy, which the input does not name.
    if (surface.macrobody < 0 && surface.identifier > 0 && !SurfaceNamed(s)) unnamed.push_back(surface.identifier);
  }
  for (int32_t m = 0; m < g.nMacrobodies; ++m) {
    if (!MacrobodyNamed(m)) unnamed.push_back(g.macrobodies[static_cast<size_t>(m)].identifier);
  }
  if (unnamed.empty()) return;
  std::sort(unnamed.begin(), unnamed.end());
  if (unnamed.size() == 1) {
    PrintMessage(
        Formatted("Warning: Surface S%d is named by no cell, general macrobody, copy or plane tally: it "
                  "plays no part in the problem.",
                  unnamed[0]));
    return;
  }
  std::vector<std::string> names;
  for (int32_t id : unnamed) names.push_back(Formatted("S%d", id));
  PrintMessage(
      Formatted("Warning: Surfaces %s are named by no cell, general macrobody, copy or plane tally: "
                "they play no part in the problem.",
                Listed(names).c_str()));
}

// ---- Transformations that nothing names ---------------------------------------------

void WarnUnnamedTransforms() {
  const GEOMETRYRECORDS& g = directives::geometry;
  std::vector<std::string> unnamed;
  for (int32_t t = 0; t < g.nTransforms; ++t) {
    if (!TransformNamed(t)) unnamed.push_back(Formatted("TR%d", g.transforms[static_cast<size_t>(t)].identifier));
  }
  if (unnamed.empty()) return;
  const bool one = unnamed.size() == 1;
  PrintMessage(
      Formatted("Warning: %s %s %s named by no surface, cell copy or other transformation: %s no "
                "part in the problem.",
                one ? "Transformation" : "Transformations", Listed(unnamed).c_str(), one ? "is" : "are",
                one ? "it plays" : "they play"));
}

// ---- Unions ------------------------------------------------------------------------

// "material 2 at -1" (the concentration as written), or "void".
std::string MaterialText(int32_t material, double concentration) {
  if (material < 0) return "void";
  return Formatted("material %d at %g", directives::materials[static_cast<size_t>(material)].number, concentration);
}

// "is of material 1 at -11.35", or "is void".
std::string UnionMaterialText(const CELL& member) {
  if (member.materialWritten < 0) return "is void";
  return "is of " + MaterialText(member.materialWritten, member.concentration);
}

// The atom concentration (atoms/cm^3) of a material record's composition at a
// concentration as a cell or union gives it (negative: a density, g/cm^3).
double AtomConcentration(int32_t composition, double concentration) {
  if (concentration > 0.0) return concentration;
  return -concentration / directives::materials[static_cast<size_t>(composition)].meanAtomicMass;
}

// Two concentrations that agree to this share are one density: the digits
// written (3.2987e22 atoms/cm^3 for lead's 11.35 g/cm^3) and the atomic
// masses of other tables than the data's differ by less.
constexpr double kSameDensityShare = 1e-3;

// The union's material leaves the member as it was: the same composition
// (under another material number too) at the same density.
bool SameSubstance(const REPLACEDMATERIAL& r, const CELL& member) {
  if (r.composition < 0 || r.composition != member.material) return false;
  const double a = AtomConcentration(r.composition, r.concentration);
  const double b = AtomConcentration(member.material, member.concentration);
  return std::fabs(a - b) <= kSameDensityShare * std::fmax(a, b);
}

// ---- Cutoffs -----------------------------------------------------------------------

const char* CutoffName(bool photon) { return photon ? "CUT_P" : "CUT_E"; }

// The global cutoff in the unit of E_UNIT: as given, or its default in eV
// (the conversion to eV comes later).
double GlobalCutoff(bool photon) {
  const TRANSPORTOPTIONS& t = directives::transportOptions;
  const double f = directives::physicsModels.energyFactor;
  if (photon) return t.cutPGiven ? t.cutP : t.cutP * f;
  return t.cutEGiven ? t.cutE : t.cutE * f;
}

// Two cutoffs that differ by no more than the rounding of a unit's factor.
constexpr double kSameCutoffShare = 1e-12;
bool SameCutoff(double a, double b) { return std::fabs(a - b) <= kSameCutoffShare * std::fmax(a, b); }

// The cells of each union, and their cutoffs, that a union without a cutoff
// of its own replaced by a different global one.
void WarnDroppedUnionCutoffs() {
  const std::vector<DROPPEDCUTOFF>& dropped = directives::geometry.droppedCutoffs;
  const char* unit = EnergyUnitName();
  for (int32_t u = 0; u < directives::geometry.nUnions; ++u) {
    for (bool photon : {false, true}) {
      std::vector<std::string> cells;
      for (const DROPPEDCUTOFF& d : dropped) {
        if (d.unionIndex == u && d.photon == photon && !SameCutoff(d.value, GlobalCutoff(photon)))
          cells.push_back(Formatted("%d (%g %s)", CellAt(d.cell).number, d.value, unit));
      }
      if (cells.empty()) continue;
      const char* name = CutoffName(photon);
      PrintMessage(Formatted(
          "Warning: UNION%d gives no %s: its cells take the global %s, and the %s of %s %s "
          "is dropped (a union's cutoffs replace those of its cells).",
          UnionAt(u).identifier, name, name, name, cells.size() == 1 ? "cell" : "cells", Listed(cells).c_str()));
    }
  }
}

// A cell that stands for its own cutoffs: one outside unions, or a union's
// first cell (the union's cutoffs are shared by every member).
bool HoldsOwnCutoffs(int32_t c) {
  const int32_t u = CellAt(c).unionIndex;
  return u < 0 || UnionAt(u).cells[0] == c;
}

// Warns when the cutoff that cell c (or its union) gives for the source's
// particles, in the unit of E_UNIT, lies above the highest source energy:
// every source particle then ends on entering it (one at the cutoff goes
// on). A cutoff of the other kind (CUT_E 2000 keV in a photon run) only ends
// secondaries where they are made, as the global CUT_E 1000 of the
// examples does: local deposition, a choice.
void WarnCutoffAboveSource(int32_t c) {
  const CELL& cell = CellAt(c);
  const bool photon = directives::source.part == kSourcePhoton;
  const double cutoff = photon ? cell.CUT_P : cell.CUT_E;  // -1 when not given: the global cutoff
  if (!SourceBelowCutoff(cutoff)) return;
  const double highest = directives::sourceSpectrum.highestSourceEnergy;
  const int32_t u = cell.unionIndex;
  const std::string owner = u < 0 ? Formatted("cell %d", cell.number) : Formatted("union %d", UnionAt(u).identifier);
  const char* unit = EnergyUnitName();
  PrintMessage(
      Formatted("Warning: %s %g %s of %s is above the highest source energy, %g %s: every %s ends on entering the %s. "
                "Energies are in %s (E_UNIT): was the cutoff meant in another unit?",
                CutoffName(photon), cutoff, unit, owner.c_str(), highest, unit,
                photon ? "photon" : "electron and positron", u < 0 ? "cell" : "union", unit));
}

}  // namespace

void WarnGeometrySlips() {
  if (directives::complexGeometry <= 0) return;
  WarnRedundantItems();
  WarnUnnamedSurfaces();
  WarnUnnamedTransforms();
  WarnDroppedUnionCutoffs();
  for (int32_t c = 0; c < directives::geometry.nCells; ++c) {
    if (CellAt(c).material >= 0 && HoldsOwnCutoffs(c)) WarnCutoffAboveSource(c);
  }
}

void WarnReplacedUnionMaterials() {
  if (directives::complexGeometry <= 0) return;
  const std::vector<REPLACEDMATERIAL>& replaced = directives::geometry.replacedMaterials;
  for (int32_t u = 0; u < directives::geometry.nUnions; ++u) {
    const CELL& first = CellAt(UnionAt(u).cells[0]);
    std::vector<std::string> cells;
    for (const REPLACEDMATERIAL& r : replaced) {
      if (r.unionIndex != u || SameSubstance(r, first)) continue;
      cells.push_back(Formatted("%d (%s)", CellAt(r.cell).number, MaterialText(r.material, r.concentration).c_str()));
    }
    if (cells.empty()) continue;
    const std::string own = UnionMaterialText(first);
    PrintMessage(
        Formatted("Warning: UNION%d %s: its cells take it, and the material of %s %s is replaced "
                  "(a union is of one material: a cell of another belongs outside the union).",
                  UnionAt(u).identifier, own.c_str(), cells.size() == 1 ? "cell" : "cells", Listed(cells).c_str()));
  }
}

void WarnVoidPulseHeightCells() {
  if (directives::complexGeometry <= 0) return;
  const TRANSPORTOPTIONS& t = directives::transportOptions;
  std::vector<uint8_t> warned(static_cast<size_t>(directives::geometry.nCells), 0);
  for (const PULSEHEIGHTTALLY& tally : directives::pulseHeightTally) {
    if (tally.cell < 0 || warned[static_cast<size_t>(tally.cell)] != 0) continue;
    const CELL& cell = CellAt(tally.cell);
    // The global cutoffs are the lowest of the cells': a particle enters below
    // the cell's only when it gives higher ones, and then ends there.
    if (cell.material >= 0 || cell.CUT_E > t.cutE || cell.CUT_P > t.cutP) continue;
    warned[static_cast<size_t>(tally.cell)] = 1;
    const int32_t u = cell.unionIndex;
    const std::string what = u < 0 ? "a void cell" : Formatted("a void union (UNION%d)", UnionAt(u).identifier);
    PrintMessage(
        Formatted("Warning: PULSE_HEIGHT C%d tallies %s: no particle ends in it (its cutoffs are the "
                  "lowest of the problem), so no energy is deposited there and the tally scores "
                  "nothing.",
                  cell.number, what.c_str()));
  }
}
