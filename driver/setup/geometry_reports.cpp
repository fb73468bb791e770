/*
 * Turns the results of the complex-geometry set-up (cell volumes and their sigmas, plane brackets,
 * interior-point boxes and voxels in setup::geometrySetUpResult) and the directive records into
 * report tables, warnings, derived cell densities, tracker array sizes and a check of the source
 * against the geometry. The cell table, its totals, GeometryTotalMass and the dose warnings share
 * one rule: a union is counted once, at its first cell, and its volume sits at that cell.
 * CellOrUnionVolume and GeometryTotalMass give results only once the set-up has left one volume
 * per cell, and the density column shows whatever CompleteCellDensities last wrote into the cells.
 * CheckSourceInGeometry traces the beam through the voxels, so it needs a finished set-up.
 */
#include "driver/setup/geometry_reports.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/constants.h"
#include "driver/directives/cell_entry_directives.h"
#include "driver/directives/geometry_records.h"
#include "driver/directives/material_directives.h"
#include "driver/directives/precision_directives.h"
#include "driver/directives/pulse_height_directives.h"
#include "driver/directives/run_directives.h"
#include "driver/directives/source_directives.h"
#include "driver/directives/transport_directives.h"
#include "driver/input/input_reader.h"
#include "driver/setup/geometry_setup.h"
#include "driver/setup/setup_reports.h"
#include "geometry/free_motion_radius.h"
#include "geometry/ray_tracking.h"

// Each count is widened to 64 bits before it is multiplied, so a large surface or crossing count
// cannot overflow int32; e.g. 2 side words, 100 surfaces and 40 crossings give 4 + 800 + 40 x
// sizeof(CROSSING) bytes.
int64_t TRACKERARRAYS::Bytes() const {
  return static_cast<int64_t>(nSideWords) * sizeof(uint16_t) + static_cast<int64_t>(nSurfaces) * sizeof(double) +
         static_cast<int64_t>(nCrossings) * sizeof(CROSSING);
}

// The side words come from the voxels, but the surface and crossing counts are read from
// core::hostConstants, so the result matches whatever those fields hold when it is called; each
// count is raised to 1 so an empty geometry still gets non-empty arrays.
TRACKERARRAYS TrackerArrays() {
  TRACKERARRAYS a;
  a.nSideWords = std::max<int32_t>(1, TrackerSizes().nSideWords);
  a.nSurfaces = std::max<int32_t>(1, core::hostConstants.nSurfaces);
  a.nCrossings = std::max<int32_t>(1, core::hostConstants.nSmax_voxel);
  return a;
}

namespace {

const char* const kDash15 = "--      ";  // a value that is not determined, in a wide column
const char* const kDash12 = "--    ";    // ... in a narrow column

// No bounds check: c must lie in 0 .. nCells-1.
const CELL& CellAt(int32_t c) { return directives::geometry.cell[static_cast<size_t>(c)]; }

// The material record that holds the composition of material index m.
const MATERIAL& Composition(int32_t m) {
  // A negative nElements points to another material record, at index -1 - nElements (e.g. -3 leads
  // to record 2), and the chain is followed until a record with its own composition.
  const MATERIAL* r = &directives::materials[static_cast<size_t>(m)];
  while (r->nElements < 0) r = &directives::materials[static_cast<size_t>(-1 - r->nElements)];
  return *r;
}

// A row stands for a cell outside unions or for a union (at its first cell).
bool StandsForItself(int32_t c) {
  const int32_t u = CellAt(c).unionIndex;
  // Only a union's first member passes, so every loop that filters with this function counts each
  // union once; the other members are skipped.
  return u < 0 || directives::geometry.unionData[static_cast<size_t>(u)].cells[0] == c;
}

void WriteRowLabel(FILE* out, int32_t c) {
  const int32_t u = CellAt(c).unionIndex;
  if (u < 0) {
    std::fprintf(out, "%15d", CellAt(c).number);
    return;
  }
  char label[32];
  // "Union" plus one int always fits the 32 bytes, and the label is right-aligned in the same 15
  // columns as a cell number.
  std::snprintf(label, sizeof label, "Union%d", directives::geometry.unionData[static_cast<size_t>(u)].identifier);
  std::fprintf(out, "%15s", label);
}

// Running totals of the cell table; -1 marks an undetermined total.
struct TOTALS {
  // volume and mass hold -1 independently: a cell of zero density without a volume leaves the mass
  // determined, because its mass is 0 whatever its volume.
  double volume = 0.0, volumeVariance = 0.0, atoms = 0.0, mass = 0.0, massVariance = 0.0;
};

// Adds the row of cell c (a cell outside unions or a union's first cell) to
// the totals: the volumes and atoms while every volume so far is determined,
// the masses while every cell of positive density so far has a volume.
void AddToTotals(int32_t c, TOTALS* t) {
  const CELL& cell = CellAt(c);
  const double V = setup::geometrySetUpResult.cellVolume[static_cast<size_t>(c)];
  const double s = setup::geometrySetUpResult.cellVolumeSigma[static_cast<size_t>(c)];
  const double rho = cell.density;
  // A determined volume still adds to the mass after an undetermined volume has set volume to -1;
  // e.g. rows V=2, V=-1 with rho=0, V=3 give volume -1 but a mass of 2 rho1 + 3 rho3.
  if (V >= 0.0) {
    if (t->volume >= 0.0) {
      t->volume += V;
      // Variances add, on the assumption that the volume estimates are independent; the square
      // root is taken only when the total row is written.
      t->volumeVariance += s * s;
      t->atoms += V * cell.concentration;
    }
    if (t->mass >= 0.0) {
      t->mass += rho * V;
      t->massVariance += rho * s * rho * s;
    }
    return;
  }
  // From here on the volume and atom totals stay -1, because every later addition is guarded by
  // t->volume >= 0.
  t->volume = -1.0;
  if (rho > 0.0) t->mass = -1.0;
}

// Used both by the total row and by GeometryTotalMass, so the report and the returned mass always
// agree.
TOTALS CellTableTotals() {
  TOTALS totals;
  for (int32_t c = 0; c < directives::geometry.nCells; ++c) {
    if (StandsForItself(c)) AddToTotals(c, &totals);
  }
  return totals;
}

void WriteCellRow(FILE* out, int32_t row, int32_t c) {
  const CELL& cell = CellAt(c);
  const double V = setup::geometrySetUpResult.cellVolume[static_cast<size_t>(c)];
  const double s = setup::geometrySetUpResult.cellVolumeSigma[static_cast<size_t>(c)];
  const double rho = cell.density;
  // A cell without a material is shown with material number 0.
  const int32_t material = cell.material >= 0 ? directives::materials[static_cast<size_t>(cell.material)].number : 0;
  std::fprintf(out, "%5d ", row);
  WriteRowLabel(out, c);
  if (V >= 0.0) {
    // Guards a zero volume against division; e.g. V = 10 cm^3 and s = 0.5 give 5 %. The mass error
    // in percent equals the volume error, since the mass is rho x V with rho fixed, and it is
    // shown as 0 for a cell of zero density.
    const double volumeError = V > 0.0 ? 100.0 * s / V : 0.0;
    std::fprintf(out, " %11d %15.7e %15.7e %15.7e %12.4e %11.7f%% %15.7e %12.4e %11.7f%%\n", material,
                 cell.concentration, rho, V, s, volumeError, rho * V, rho * s, rho > 0.0 ? volumeError : 0.0);
  } else if (rho > 0.0) {
    std::fprintf(out, " %11d %15.7e %15.7e %15s %12s %12s %15s %12s %12s\n", material, cell.concentration, rho, kDash15,
                 kDash12, kDash12, kDash15, kDash12, kDash12);
  } else {
    std::fprintf(out, " %11d %15.7e %15.7e %15s %12s %12s %15.7e %12.4e %11.7f%%\n", material, cell.concentration, rho,
                 kDash15, kDash12, kDash12, 0.0, 0.0, 0.0);
  }
}

// The density and concentration columns of the total are volume-weighted means: atoms / volume and
// mass / volume.
void WriteTotalRow(FILE* out, const TOTALS& t) {
  std::fprintf(out, "%5s %15s %11s", " ", "Total", " ");
  // A positive total volume means every volume was determined, and then the mass cannot be -1, so
  // mass / volume is a real density.
  if (t.volume > 0.0) {
    std::fprintf(out, " %15.7e %15.7e", t.atoms / t.volume, t.mass / t.volume);
  } else {
    std::fprintf(out, " %15s %15s", kDash15, kDash15);
  }
  if (t.volume > 0.0) {
    // Root of the summed variances; e.g. cell sigmas of 3 and 4 cm^3 give a total sigma of 5 cm^3.
    const double e = std::sqrt(t.volumeVariance);
    std::fprintf(out, " %15.7e %12.4e %11.7f%%", t.volume, e, 100.0 * e / t.volume);
  } else {
    std::fprintf(out, " %15s %12s %12s", kDash15, kDash12, kDash12);
  }
  if (t.mass > 0.0) {
    const double e = std::sqrt(t.massVariance);
    std::fprintf(out, " %15.7e %12.4e %11.7f%%\n", t.mass, e, 100.0 * e / t.mass);
  } else {
    std::fprintf(out, " %15s %12s %12s\n", kDash15, kDash12, kDash12);
  }
  std::fprintf(out, "\n");
}

void WriteCellTable(FILE* out) {
  std::fprintf(out, "\nCell materials, volumes and masses\n\n");
  std::fprintf(out, "%5s %15s %11s %15s %15s %15s %12s %12s %15s %12s %12s\n", " ", "Cell ID", "Mat ID",
               "Concentration", "Density   ", "Volume    ", "Volume_err", "Vol_err% ", "Mass     ", "Mass_err ",
               "Mass_err% ");
  // Rows are numbered by what is written, so union members that are skipped leave no gaps in the
  // numbering.
  int32_t row = 0;
  for (int32_t c = 0; c < directives::geometry.nCells; ++c) {
    if (StandsForItself(c)) WriteCellRow(out, ++row, c);
  }
  WriteTotalRow(out, CellTableTotals());
}

void WriteBracketTable(FILE* out) {
  const GEOMETRYSETUPRESULT& r = setup::geometrySetUpResult;
  // Nothing is written when the grid has at most one voxel.
  if (r.voxels.voxels.size() <= 1) return;
  static const char* const kNames[3][2] = {
      {"xPlaneMin  ", "xPlaneMax  "}, {"yPlaneMin  ", "yPlaneMax  "}, {"zPlaneMin  ", "zPlaneMax  "}};
  std::fprintf(out, "\nCoordinate planes bracketing the cells\n\n");
  std::fprintf(out, "%5s %10s", " ", "Cell ID");
  for (int32_t a = 0; a < 3; ++a) {
    // Columns appear only for axes that have planes, and the rows skip the same axes, so header
    // and rows line up.
    if (r.axis[a].nPlanes() > 0) std::fprintf(out, "   %15s %15s", kNames[a][0], kNames[a][1]);
  }
  std::fprintf(out, "\n");
  for (int32_t c = 0; c < directives::geometry.nCells; ++c) {
    // Unlike the cell table, every cell gets a row here, union members included, numbered by
    // position as c + 1.
    std::fprintf(out, "%5d %10d", c + 1, CellAt(c).number);
    for (int32_t a = 0; a < 3; ++a) {
      if (r.axis[a].nPlanes() == 0) continue;
      const BRACKET& b = r.bracket[a][static_cast<size_t>(c)];
      std::fprintf(out, "  ");
      const bool found[2] = {b.lowerFound, b.upperFound};
      const int32_t plane[2] = {b.lower, b.upper};
      for (int32_t k = 0; k < 2; ++k) {
        if (found[k]) {
          // lower and upper are indices into the axis's plane coordinates, so the table shows the
          // bracketing planes' positions.
          std::fprintf(out, " %15.7e", r.axis[a].coord[static_cast<size_t>(plane[k])]);
        } else {
          std::fprintf(out, " %15s", kDash15);
        }
      }
    }
    std::fprintf(out, "\n");
  }
  std::fprintf(out, "\n");
}

void WriteInteriorPointTable(FILE* out) {
  const GEOMETRYSETUPRESULT& r = setup::geometrySetUpResult;
  int32_t row = 0;
  for (int32_t c = 0; c < directives::geometry.nCells; ++c) {
    // Skips union members and the cells whose volumes cannot be computed; the header is written
    // only before the first row that passes, so the table is left out entirely when no row
    // qualifies.
    if (!StandsForItself(c) || !r.volumeComputable[static_cast<size_t>(c)]) continue;
    if (row == 0) {
      std::fprintf(out, "\nMinimum and maximum coordinates of randomly generated interior points of cells\n\n");
      std::fprintf(out, "%5s %15s   %15s %15s   %15s %15s   %15s %15s\n", " ", "Cell ID", "xMin     ", "xMax     ",
                   "yMin     ", "yMax     ", "zMin     ", "zMax     ");
    }
    std::fprintf(out, "%5d ", ++row);
    WriteRowLabel(out, c);
    // boxMin and boxMax hold the extent of the voxels and random points found inside the cell, so
    // the box is printed only for a positive volume.
    if (r.cellVolume[static_cast<size_t>(c)] > 0.0) {
      const VECTOR lo = r.boxMin[static_cast<size_t>(c)], hi = r.boxMax[static_cast<size_t>(c)];
      std::fprintf(out, "   %15.7e %15.7e   %15.7e %15.7e   %15.7e %15.7e\n", lo.x, hi.x, lo.y, hi.y, lo.z, hi.z);
    } else {
      std::fprintf(out, "   %15s %15s   %15s %15s   %15s %15s\n", kDash15, kDash15, kDash15, kDash15, kDash15, kDash15);
    }
  }
  if (row > 0) std::fprintf(out, "\n");
}

}  // namespace

namespace {

// "cell 3" or "union 2": what holds the volume of cell c.
std::string VolumeHolderName(int32_t c) {
  const int32_t u = CellAt(c).unionIndex;
  char name[48];
  if (u < 0) {
    std::snprintf(name, sizeof name, "cell %d", CellAt(c).number);
  } else {
    std::snprintf(name, sizeof name, "union %d", directives::geometry.unionData[static_cast<size_t>(u)].identifier);
  }
  return name;
}

// The negated >= also counts a NaN volume as undetermined; in the simple geometry
// CellOrUnionVolume returns -1, but the warning function returns early there.
bool MassUnknown(int32_t c) { return CellAt(c).density > 0.0 && !(CellOrUnionVolume(c) >= 0.0); }

// The first cell of positive density without a volume, -1 when none.
int32_t FirstCellOfUnknownMass() {
  for (int32_t c = 0; c < directives::geometry.nCells; ++c) {
    if (MassUnknown(c)) return c;
  }
  return -1;
}

}  // namespace

void WarnPulseHeightDoseColumnsLost() {
  // Nothing to warn about outside the complex geometry.
  if (directives::complexGeometry <= 0) return;
  const std::string why =
      " is not determined (not bracketed by X-, Y- and Z-coordinate planes, and VOL does not give it)";
  // Remembers which cells have already drawn a warning, so several tallies on one cell warn only
  // once.
  std::vector<uint8_t> warned(static_cast<size_t>(directives::geometry.nCells), 0);
  bool wholeWarned = false;
  for (const PULSEHEIGHTTALLY& t : directives::pulseHeightTally) {
    // Tallies without energy deposition have no dose column to lose.
    if (t.eDeposition == 0) continue;
    if (t.cell >= 0) {
      if (!MassUnknown(t.cell) || warned[static_cast<size_t>(t.cell)] != 0) continue;
      warned[static_cast<size_t>(t.cell)] = 1;
      PrintMessage("Warning: The volume of " + VolumeHolderName(t.cell) + why +
                   ": its pulse-height file has no dose column.");
      continue;
    }
    // A negative tally cell stands for the whole geometry. Its mass is unknown as soon as any cell
    // of positive density lacks a volume, and that is reported once however many such tallies
    // exist.
    const int32_t unknown = FirstCellOfUnknownMass();
    if (unknown < 0 || wholeWarned) continue;
    wholeWarned = true;
    PrintMessage("Warning: The mass of the whole geometry is not determined: the volume of " +
                 VolumeHolderName(unknown) + why + ", so the whole-geometry pulse-height file has no dose column.");
  }
}

// A cell without a material gets zero concentration and density. A negative concentration is a
// density: -2.7 gives density 2.7 and concentration 2.7 / meanAtomicMass. A positive concentration
// c gives density meanAtomicMass x c. The first failing check returns, and the cells after it are
// left unchanged.
Status CompleteCellDensities() {
  for (int32_t c = 0; c < directives::geometry.nCells; ++c) {
    CELL& cell = directives::geometry.cell[static_cast<size_t>(c)];
    if (cell.material < 0) {
      cell.concentration = 0.0;
      cell.density = 0.0;
      continue;
    }
    char what[48];
    const int32_t u = cell.unionIndex;
    if (u < 0) {
      std::snprintf(what, sizeof what, "cell %d", cell.number);
    } else {
      std::snprintf(what, sizeof what, "union %d", directives::geometry.unionData[static_cast<size_t>(u)].identifier);
    }
    // The plausibility warnings come only from a cell outside unions or a union's first cell, so
    // each union warns once; the atom-concentration check runs for every cell.
    const bool first = StandsForItself(c);
    if (first) WarnImplausibleConcentration(what, cell.concentration);
    const double written = cell.concentration;
    // The mean atomic mass comes from the record that holds the composition, which can differ from
    // cell.material when that record points to another.
    const MATERIAL& composition = Composition(cell.material);
    const double meanMass = composition.meanAtomicMass;
    if (cell.concentration < 0.0) {
      cell.density = -cell.concentration;
      cell.concentration = cell.density / meanMass;
    } else {
      cell.density = meanMass * cell.concentration;
    }
    char material[32];
    // The message names the material as written in the input (materialWritten), not the record it
    // resolves to.
    std::snprintf(material, sizeof material, "material M%d",
                  directives::materials[static_cast<size_t>(cell.materialWritten)].number);
    if (Status s = CheckAtomConcentrations(what, material, composition, cell.concentration, cell.density)) return s;
    if (first) WarnImplausibleDensity(what, written, cell.density);
  }
  return kOk;
}

void WriteGeometryTables(FILE* out) {
  // A null output file writes nothing.
  if (out == nullptr) return;
  WriteCellTable(out);
  WriteBracketTable(out);
  WriteInteriorPointTable(out);
}

namespace {

// The set-up of a complex geometry has left a volume for every cell.
bool VolumesKnown() {
  // cellVolume has one entry per cell only after the volumes are prepared; after a reset or a
  // failed set-up it is empty, and every query answers "undetermined".
  return directives::complexGeometry > 0 && directives::geometry.nCells > 0 &&
         setup::geometrySetUpResult.cellVolume.size() == static_cast<size_t>(directives::geometry.nCells);
}

}  // namespace

double CellOrUnionVolume(int32_t c) {
  const GEOMETRYSETUPRESULT& r = setup::geometrySetUpResult;
  // An out-of-range cell index also gives -1.
  if (!VolumesKnown() || c < 0 || c >= directives::geometry.nCells) return -1.0;
  const int32_t u = CellAt(c).unionIndex;
  const int32_t first = u >= 0 ? directives::geometry.unionData[static_cast<size_t>(u)].cells[0] : c;
  return r.cellVolume[static_cast<size_t>(first)];
}

double GeometryTotalMass() {
  // 0 when the volumes are not known; otherwise the table's mass, which is -1 when a cell of
  // positive density has no volume.
  if (!VolumesKnown()) return 0.0;
  return CellTableTotals().mass;
}

TRACKERSIZES TrackerSizes() {
  const GEOMETRYSETUPRESULT& r = setup::geometrySetUpResult;
  // An empty voxel list leaves every size 0, which is why the callers raise each count to at least
  // 1.
  int32_t maxSurf = 0, m = 0;
  for (const VOXEL& v : r.voxels.voxels) {
    maxSurf = std::max<int32_t>(maxSurf, v.nSurf);
    int32_t inner = 0;
    for (int j = 0; j < v.nCells; ++j) inner = std::max<int32_t>(inner, CellAt(v.cells[j]).innerCellCount);
    // The inner-cell count of a voxel cannot exceed the number of cells it lists, hence the min.
    m = std::max<int32_t>(m, std::min<int32_t>(inner, v.nCells));
  }
  TRACKERSIZES t;
  // One bit per surface of the largest voxel, packed into 16-bit words and rounded up: 33 surfaces
  // need (33 + 15) / 16 = 3 words.
  t.nSideWords = (maxSurf + 15) / 16;
  t.innerCellBound = m + 1;
  // E.g. at most 20 surfaces in a voxel and m = 2 give an inner-cell bound of 3 and 2 x 3 x 20 =
  // 120 crossing records.
  t.nSmax_voxel = 2 * (m + 1) * maxSurf;
  return t;
}

namespace {

// The bounding surface of cell c nearest the point p, within the distance
// precision, or -2. The tracker names the surface of an entry only when the
// entry's voxel lists it, and an entry on a voxel face is located in the voxel
// beyond, which a boundary that only touches it there (the pole of a sphere on
// a voxel plane) is not listed in.
int16_t SurfaceOfCellThrough(const GeometryTables& g, const CELL& c, const VECTOR& p) {
  // Only surfaces within the distance precision qualify; because of the <=, a tie goes to the
  // later-listed surface.
  int16_t best = -2;
  double bestValue = g.distancePrecision;
  for (int k = 0; k < c.nSurf; ++k) {
    const double value = std::fabs(DistanceToSurface(&p, &g.surf[c.surfaces[k]]));
    if (value <= bestValue) {
      best = static_cast<int16_t>(c.surfaces[k]);
      bestValue = value;
    }
  }
  return best;
}

// Traces the beam of a point source with a parallel beam into the geometry.
Status FindBeamEntry(int32_t* enteredCell) {
  // Builds the same grid, precision and work arrays the tracker uses and traces the beam once from
  // its origin. The entered cell is reported as an index into the cell table, while
  // setup::sourceEntry keeps the voxel and the cell's position in that voxel's list.
  GEOMETRYSETUPRESULT& r = setup::geometrySetUpResult;
  const TRACKERSIZES sizes = TrackerSizes();
  // Each work array holds at least one element even when the sizes are zero.
  std::vector<uint16_t> sideBits(static_cast<size_t>(std::max(1, sizes.nSideWords)));
  // surfaceValues is sized to the whole surface vector, including the set-up surfaces added behind
  // the regular ones.
  std::vector<double> surfaceValues(directives::geometry.surf.size());
  std::vector<CROSSING> crossings(static_cast<size_t>(std::max(1, sizes.nSmax_voxel)));
  const VoxelGrid grid{directives::xSet,       directives::ySet,      directives::zSet,       directives::nXsets,
                       directives::nYsets,     directives::nZsets,    r.axis[0].coord.data(), r.axis[1].coord.data(),
                       r.axis[2].coord.data(), r.axis[0].nPlanes(),   r.axis[1].nPlanes(),    r.axis[2].nPlanes(),
                       r.voxels.voxels.data(), r.voxels.planes.data()};
  const double precision = TrackingPrecision(directives::geometry.surf.data(), directives::geometry.nSurfaces,
                                             directives::geometryPrecision.distancePrecision);
  const GeometryTables g{directives::geometry.surf.data(), directives::geometry.cell.data(), grid, precision,
                         directives::geometryPrecision.anglePrecision};
  const TrackerWork work{sideBits.data(), static_cast<int32_t>(sideBits.size()), surfaceValues.data(), crossings.data(),
                         static_cast<int32_t>(crossings.size())};
  TrackerState state{-1, -1, 0};
  const VECTOR start = directives::source.beamOrigin;
  const VECTOR u = Init(directives::source.beam_A, directives::source.beam_B, directives::source.beam_C);
  VECTOR entry;
  double distance = 0.0;
  int16_t surface = -1;
  EntryExitPoint(g, work, &state, &entry, &start, &u, &distance, &surface, -1.0);
  // A negative cell index means the ray left the grid without entering any cell.
  if (state.cellIndex < 0) {
    printf("Error: The incident beam does not hit any cell.\n");
    return kInputError;
  }
  const VOXEL& v = r.voxels.voxels[static_cast<size_t>(state.voxelIndex)];
  *enteredCell = v.cells[state.cellIndex];
  // A surface is looked up only when the entry lies away from the origin and the tracker named
  // none.
  if (distance > 0.0 && surface < 0) surface = SurfaceOfCellThrough(g, g.cells[*enteredCell], entry);
  SOURCEENTRY& e = setup::sourceEntry;
  e.entryVoxel = state.voxelIndex;
  e.entryCell = state.cellIndex;
  // A zero distance means the origin already lies in the cell; -2 then records that the entry was
  // not through a surface.
  e.entrySurface = distance == 0.0 ? -2 : surface;
  e.entry_X = entry.x;
  e.entry_Y = entry.y;
  e.entry_Z = entry.z;
  if (directives::geometrySetup.useFreeMotionRadius) {
    e.entryRadius = FreeMotionRadiusAt(directives::geometry.surf.data(), directives::geometry.cell.data(), v, entry,
                                       state.cellIndex, precision);
  }
  return kOk;
}

void DropCellEntryTallies() {
  // Empties every tally class, both the counts and the control tallies.
  for (int c = 0; c < kTallyClassCount; ++c) {
    directives::nCellEntryTallies[c] = 0;
    directives::cellEntryControlTallies[c].clear();
  }
}

}  // namespace

Status CheckSourceInGeometry() {
  const TRANSPORTOPTIONS& t = directives::transportOptions;
  const bool photon = directives::source.part == kSourcePhoton;
  const bool fixedBeam =
      directives::source.sourcePositionType == kPointSource && directives::source.sourceDirectionType == kParallelBeam;
  int32_t cell = -1;
  // The beam entry comes first: for a fixed beam, the cutoff is that of the entered cell.
  if (fixedBeam) {
    if (Status s = FindBeamEntry(&cell)) return s;
  }
  // Without position tracking the position-dependent tallies cannot be scored, so they are
  // dropped; with tracking and a fixed beam the entry values are set from the traced entry.
  if (t.trackPos == 0) {
    DropPositionTallies();
    DropCellEntryTallies();
  } else if (fixedBeam) {
    SetTallyEntryValues();
  }
  const char* where = "";
  // A cell source replaces the beam's entered cell; the location text only adds to the cutoff
  // message.
  if (directives::source.sourcePositionType == kCellSource) {
    cell = directives::source.sourceCell;
    where = " of the source cell";
  } else if (fixedBeam) {
    where = " of the entry cell";
  }
  // A cell's own cutoff (photon or electron) applies when a cell is known, otherwise the global
  // one from TRANSPORTOPTIONS.
  const double cutoff = cell >= 0 ? (photon ? CellAt(cell).CUT_P : CellAt(cell).CUT_E) : (photon ? t.cutP : t.cutE);
  if (SourceBelowCutoff(cutoff)) {
    ReportSourceBelowCutoff(cutoff, where);
    return kInputError;
  }
  // Only a spectrum of more than one energy whose lowest energy lies below the cutoff is cut; a
  // source wholly below the cutoff has already failed above.
  if (directives::sourceSpectrum.nEnerg > 1 && cutoff > directives::sourceSpectrum.lowestSourceEnergy) {
    if (CutSpectrumAtCutoff(cutoff) != 0) return kInputError;
  }
  // Runs only after every check has passed, so a failed check leaves the positron rows as they
  // were.
  SettlePositronRows();
  return kOk;
}
