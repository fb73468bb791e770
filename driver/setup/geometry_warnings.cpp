#include "driver/setup/geometry_warnings.h"

#include <algorithm>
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
#include "driver/input/options.h"
#include "driver/setup/setup_reports.h"
#include "driver/setup/tally_range_checks.h"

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

// Entry k of r names its surface alone: a plain surface or a single facet
// (m.k), not a facet of a macrobody named whole, whose facets beyond the
// cell's other surfaces are dropped as a matter of course.
bool NamedAlone(const REGIONLIST& r, size_t k) { return r.surfMacrobody[k] == 0 || r.surfFacet[k] < 0; }

// The kept list still bounds the cell by the surface of entry k, on its side.
bool StillBounds(const REGIONLIST& kept, const REGIONLIST& r, size_t k) {
  for (size_t i = 0; i < kept.size(); ++i) {
    if (kept.surfaces[i] == r.surfaces[k] && kept.senses[i] == r.senses[k]) return true;
  }
  return false;
}

void WarnRedundantItems(int32_t c) {
  const CELLARRAYS& a = directives::geometry.cellArrays[static_cast<size_t>(c)];
  std::vector<std::string> dropped;
  for (size_t k = 0; k < a.redundant.size(); ++k) {
    if (NamedAlone(a.redundant, k) && !StillBounds(a.region, a.redundant, k))
      dropped.push_back(RegionItemText(a.redundant, k));
  }
  if (dropped.empty()) return;
  std::vector<std::string> kept;
  for (size_t k = 0; k < a.region.size(); ++k) kept.push_back(RegionItemText(a.region, k));
  std::string bounds;
  for (size_t k = 0; k < kept.size() && k < kMostListed; ++k) bounds += (k > 0 ? " " : "") + kept[k];
  if (kept.size() > kMostListed) bounds += Formatted(" ... (%zu in all)", kept.size());
  const int32_t n = CellAt(c).number;
  if (dropped.size() == 1) {
    PrintSetUpWarning(
        Formatted("Warning: Region %s was removed from the definition of cell %d, because another "
                  "region of the cell lies within it: the cell is bounded by %s.",
                  dropped[0].c_str(), n, bounds.c_str()));
  } else if (dropped.size() == 2) {
    PrintSetUpWarning(
        Formatted("Warning: Regions %s and %s were removed from the definition of cell %d, because "
                  "other regions of the cell lie within them: the cell is bounded by %s.",
                  dropped[0].c_str(), dropped[1].c_str(), n, bounds.c_str()));
  } else {
    PrintSetUpWarning(
        Formatted("Warning: %d regions (%s, %s, ...) were removed from the definition of cell %d, "
                  "because other regions of the cell lie within them: the cell is bounded by %s.",
                  static_cast<int>(dropped.size()), dropped[0].c_str(), dropped[1].c_str(), n, bounds.c_str()));
  }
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
    PrintSetUpWarning(
        Formatted("Warning: Surface S%d is named by no cell, general macrobody, copy or plane tally: it "
                  "plays no part in the problem.",
                  unnamed[0]));
    return;
  }
  std::vector<std::string> names;
  for (int32_t id : unnamed) names.push_back(Formatted("S%d", id));
  PrintSetUpWarning(
      Formatted("Warning: Surfaces %s are named by no cell, general macrobody, copy or plane tally: "
                "they play no part in the problem.",
                Listed(names).c_str()));
}

// ---- Cutoffs -----------------------------------------------------------------------

const char* CutoffName(bool photon) { return photon ? "CUT_P" : "CUT_E"; }

// The cells of each union, and their cutoffs, that a union without a cutoff
// of its own replaced by the global one.
void WarnDroppedUnionCutoffs() {
  const std::vector<DROPPEDCUTOFF>& dropped = directives::geometry.droppedCutoffs;
  const char* unit = EnergyUnitName();
  for (int32_t u = 0; u < directives::geometry.nUnions; ++u) {
    for (bool photon : {false, true}) {
      std::vector<std::string> cells;
      for (const DROPPEDCUTOFF& d : dropped) {
        if (d.unionIndex == u && d.photon == photon)
          cells.push_back(Formatted("%d (%g %s)", CellAt(d.cell).number, d.value, unit));
      }
      if (cells.empty()) continue;
      const char* name = CutoffName(photon);
      PrintSetUpWarning(Formatted(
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

// Warns when the cutoff that cell c (or its union) gives, in the unit of
// E_UNIT, is at or above the highest energy a particle of that kind can have.
void WarnCutoffAboveEnergies(int32_t c, bool photon) {
  const CELL& cell = CellAt(c);
  const double cutoff = photon ? cell.CUT_P : cell.CUT_E;
  if (cutoff < 0.0) return;  // not given: the global cutoff
  const double f = directives::physicsModels.energyFactor;
  // A positron's annihilation adds the rest energy of the pair to the photons.
  const bool annihilation = photon && directives::source.part == kSourcePositron;
  const double highest = photon ? HighestParticleEnergy(f) : directives::sourceSpectrum.highestSourceEnergy;
  if (cutoff < highest) return;
  const int32_t u = cell.unionIndex;
  const std::string owner = u < 0 ? Formatted("cell %d", cell.number) : Formatted("union %d", UnionAt(u).identifier);
  const char* unit = EnergyUnitName();
  PrintSetUpWarning(Formatted(
      "Warning: %s %g %s of %s is at or above %s, %g %s: every %s ends on entering the %s. Energies are in %s "
      "(E_UNIT): was the cutoff meant in another unit?",
      CutoffName(photon), cutoff, unit, owner.c_str(),
      annihilation ? "the highest source energy plus the rest energy of an annihilating pair"
                   : "the highest source energy",
      highest, unit, photon ? "photon" : "electron and positron", u < 0 ? "cell" : "union", unit));
}

}  // namespace

void WarnGeometrySlips() {
  if (directives::complexGeometry <= 0) return;
  for (int32_t c = 0; c < directives::geometry.nCells; ++c) {
    // A copy's list is its original's, moved: what the original lost is named there.
    if (CellAt(c).copiedFrom < 0) WarnRedundantItems(c);
  }
  WarnUnnamedSurfaces();
  WarnDroppedUnionCutoffs();
  for (int32_t c = 0; c < directives::geometry.nCells; ++c) {
    if (CellAt(c).material < 0 || !HoldsOwnCutoffs(c)) continue;
    WarnCutoffAboveEnergies(c, true);
    WarnCutoffAboveEnergies(c, false);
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
    PrintSetUpWarning(
        Formatted("Warning: PULSE_HEIGHT C%d tallies %s: no particle ends in it (its cutoffs are the "
                  "lowest of the problem), so no energy is deposited there and the tally scores "
                  "nothing.",
                  cell.number, what.c_str()));
  }
}
