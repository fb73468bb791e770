/*
 * Sets up a complex geometry in a fixed chain driven by SetUpComplexGeometry: it checks the
 * random-point budget, lays out the coordinate planes, finds which side of each plane every cell
 * lies on and brackets the cells, checks the enclosures, builds the voxels on worker threads,
 * optionally checks cell pairs for overlap, then prepares and estimates the cell volumes on worker
 * threads and warns of holes. Results go into setup::geometrySetUpResult (through R()), and
 * several steps also change the directive records: cell depths and inner-cell lists,
 * analysisStatus, six extra surfaces per voxel worker, and a distance precision raised to the
 * largest any worker used. Each step reads what the ones before it left (brackets need planes,
 * voxels need sides, the pair scan and the volumes need voxels), so the order cannot change. Only
 * at the end are the tracker's hostGeometryTables published.
 */
#include "driver/setup/geometry_setup.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "core/randgen.h"
#include "driver/directives/geometry_records.h"
#include "driver/directives/precision_directives.h"
#include "driver/directives/source_directives.h"
#include "driver/input/input_reader.h"
#include "driver/input/options.h"
#include "geometry/analysis_messages.h"
#include "geometry/cell_volumes.h"
#include "geometry/geometry_tables.h"
#include "geometry/setup_progress.h"
#include "geometry/surface_functions.h"
#include "platform/threads.h"

namespace setup {
// Replaced by an empty record at the start of every set-up, so results from an earlier run never
// leak into the next.
GEOMETRYSETUPRESULT geometrySetUpResult;
}  // namespace setup

namespace {

constexpr double kMaxInitialVoxels = 1e7;     // boxes of the plane grid
constexpr double kMaxBlocksOfPoints = 9e8;    // blocks of random points of all cell volumes
// E.g. with a precision of 1e-6 and a set of 4 planes, the next set must start more than 4e-5
// beyond it: more than 10 precisions per plane gap.
constexpr double kPlaneSetSeparation = 10.0;  // sets closer than this many precisions per plane are refused
constexpr double kVolumeTolerance = 0.01;     // relative difference of a given volume that draws a warning
constexpr double kVolumeSigmas = 10.0;        // standard deviations of that warning
constexpr int32_t kSurfacesWorthPlanes = 5;   // above this many surfaces, tracking without planes is slow
constexpr size_t kMostSpheresNamed = 12;      // spheres a warning of holes names, then the count of the rest

GEOMETRYSETUPRESULT& R() { return setup::geometrySetUpResult; }
int32_t Cells() { return directives::geometry.nCells; }
const CELL& CellAt(int32_t c) { return directives::geometry.cell[static_cast<size_t>(c)]; }

// ---------------------------------------------------------------------------
// Point budget of the cell volumes

void PrintHint(bool given, const char* text) {
  // Each hint is printed only for a keyword the input did not give, each on a line of its own; the
  // caller ends the message with a newline.
  if (!given) printf("\n       Use the \"%s", text);
}

Status CheckPointBudget() {
  GEOMETRYSETUPOPTIONS& o = directives::geometrySetup;
  const bool volumeSource = directives::source.sourcePositionType == kSourcePositionVolume;
  // The volume points are drawn in whole blocks, so the per-cell count must be a multiple of the
  // block size, and the source count a multiple of the per-cell count.
  if (o.nRandCellVolume % o.randBlockSize != 0) {
    printf(
        "Error: The number of random points for determining the cell volume (%d) is not a multiple of the block size "
        "(%d).",
        static_cast<int>(o.nRandCellVolume), static_cast<int>(o.randBlockSize));
    PrintHint(o.randBlockSizeGiven, "RAND_BLOCK_SIZE\" keyword to set the block size.");
    PrintHint(o.nRandCellVolumeGiven,
              "N_RAND_CELL_VOLUME\" keyword to set the minimum number of random points for determining the cell "
              "volume.");
    PrintHint(o.nRandTotalVolumeGiven,
              "N_RAND_TOTAL_VOLUME\" keyword to set the minimum total number of random points for determining the "
              "cell volumes.");
    printf("\n");
    return kInputError;
  }
  if (volumeSource && o.nRandSourceVolume % o.nRandCellVolume != 0) {
    printf(
        "Error: The number of random points for determining the source cell volume (%d) is not a multiple of the "
        "number of random points for determining the volume of non-source cells (%d).",
        static_cast<int>(o.nRandSourceVolume), static_cast<int>(o.nRandCellVolume));
    PrintHint(o.nRandCellVolumeGiven,
              "N_RAND_CELL_VOLUME\" keyword to set the minimum number of random points for determining the volume of "
              "non-source cells.");
    PrintHint(o.nRandSourceVolumeGiven,
              "N_RAND_SOURCE_VOLUME\" keyword to set the minimum number of random points for determining the source "
              "cell volume.");
    PrintHint(o.nRandTotalVolumeGiven,
              "N_RAND_TOTAL_VOLUME\" keyword to set the minimum total number of random points for determining the "
              "cell volumes.");
    printf("\n");
    return kInputError;
  }

  // Objects: cells, a union counting once.
  int64_t objects = Cells();
  // A union counts as one object: a union of 3 cells subtracts 2.
  for (int32_t u = 0; u < directives::geometry.nUnions; ++u)
    objects += 1 - directives::geometry.unionData[static_cast<size_t>(u)].nCells;
  const auto totalPoints = [&] {
    int64_t t = static_cast<int64_t>(o.nRandCellVolume) * objects;
    // With a volume source, one object draws nRandSourceVolume points instead of nRandCellVolume.
    if (volumeSource) t += static_cast<int64_t>(o.nRandSourceVolume) - o.nRandCellVolume;
    return t;
  };
  int64_t total = totalPoints();
  const double ratio = static_cast<double>(o.nRandTotalVolume) / static_cast<double>(total);
  // When the total wanted is larger than the total the per-cell counts give, the block size is
  // scaled by the ratio (rounded) and the per-cell counts are rescaled with it. They stay exact
  // multiples because they were multiples of the old block; e.g. block 100, cell 1000, 10 objects
  // and a wanted total of 30000 give ratio 3, block 300, cell 3000 and a total of 30000.
  if (ratio > 1.0) {
    const uint32_t oldBlock = o.randBlockSize;
    o.randBlockSize = static_cast<uint32_t>(oldBlock * ratio + 0.5);
    o.nRandCellVolume = o.nRandCellVolume / oldBlock * o.randBlockSize;
    o.nRandSourceVolume = o.nRandSourceVolume / oldBlock * o.randBlockSize;
    total = totalPoints();
  }
  // Limits the number of blocks, not of points; checked after the rescaling.
  if (static_cast<double>(total) / o.randBlockSize > kMaxBlocksOfPoints) {
    printf(
        "Error: The maximum possible total number of random points for determining the cell volumes (%lld) is "
        "greater than 9 * 10^8 * RAND_BLOCK_SIZE.\n",
        static_cast<long long>(total));
    return kInputError;
  }
  return kOk;
}

// ---------------------------------------------------------------------------
// Plane sets and coordinates

const char* const kAxisLetter[3] = {"X", "Y", "Z"};

// Axis 0, 1 or 2 selects the X, Y or Z plane-set table of the directives.
PLANESET* SetsOf(int32_t a) { return a == 0 ? directives::xSet : a == 1 ? directives::ySet : directives::zSet; }
int32_t& SetCountOf(int32_t a) {
  return a == 0 ? directives::nXsets : a == 1 ? directives::nYsets : directives::nZsets;
}

// Sorts the sets of an axis by start, checks their separation and lays the
// planes out: first plane indices, spacings, the last set a single plane.
Status CompletePlaneSets(int32_t a) {
  PLANESET* set = SetsOf(a);
  const int32_t n = SetCountOf(a);
  const double precision = directives::geometryPrecision.distancePrecision;
  // Selection sort by start over slots 1 .. n-1.
  for (int32_t i = 1; i < n; ++i) {
    int32_t smallest = i;
    for (int32_t j = i + 1; j < n; ++j) {
      if (set[j].start < set[smallest].start) smallest = j;
    }
    std::swap(set[i], set[smallest]);
  }
  for (int32_t i = 2; i < n; ++i) {
    const PLANESET& prev = set[i - 1];
    const PLANESET& next = set[i];
    // A set's planes must each be more than kPlaneSetSeparation precisions apart, so its span must
    // exceed that times its plane count.
    if (next.start - prev.start > kPlaneSetSeparation * precision * prev.nPlanes) continue;
    if (next.start == prev.start) {
      printf("Error: The starting values of two sets of %s coordinate planes are equal to each other (%.15g).\n",
             kAxisLetter[a], prev.start);
    } else {
      printf(
          "Error: The starting values of two sets of %s coordinate planes are too close to each other (%.15g and "
          "%.15g).\n",
          kAxisLetter[a], prev.start, next.start);
    }
    return kInputError;
  }
  set[0].nPlanes = 0;
  set[0].firstPlane = 0;
  for (int32_t i = 1; i < n; ++i) {
    set[i].firstPlane = set[i - 1].firstPlane + set[i - 1].nPlanes;
    if (i + 1 < n) set[i].spacing = (set[i + 1].start - set[i].start) / set[i].nPlanes;
  }
  // The last set holds only its start plane, whatever plane count was given for it.
  if (n > 1) set[n - 1].nPlanes = 1;
  AXISPLANES& ax = R().axis[a];
  ax.coord.clear();
  // Rebuilds the coordinates from scratch, so they are ascending and firstPlane indexes into them.
  for (int32_t i = 1; i < n; ++i) {
    for (int32_t k = 0; k < set[i].nPlanes; ++k) ax.coord.push_back(set[i].start + k * set[i].spacing);
  }
  return kOk;
}

// Without a set of planes on an axis no cell is bracketed there: no volume is
// estimated, so every mass and dose is lost; with more than a few surfaces and
// no planes at all the tracking is also slow. `missing` names the axes without
// a set ("" when every axis lacks one). On the console and in the output file.
void WarnMissingPlaneSets(const std::string& missing, bool slowTracking) {
  // An empty `missing` gives the sentence for no sets on any axis.
  std::string text = "Warning: There are no sets of " + (missing.empty() ? "" : missing + " ") +
                     "coordinate planes defined, so no cell is bracketed by planes on all three axes: the cell "
                     "volumes, and with them the cell masses and absorbed doses of the output file and the dose "
                     "column of the pulse-height files, are not determined (\"--\") unless given with VOL.";
  if (slowTracking) {
    text +=
        " The processing time could also be shortened significantly by defining the sets of planes, which reduces "
        "the number of intersections with bounding surfaces that have to be checked when tracking the particles.";
  }
  text +=
      " Use keywords \"COORD_X\", \"COORD_Y\" and \"COORD_Z\" for defining the sets of coordinate planes, "
      "with a plane below and a plane above every cell that is to have a volume, on each axis.";
  PrintMessage(text);
}

Status LayOutPlanes() {
  // The axes without a set: "Z", "Y and Z"; all three warn as "no sets" at all.
  std::string missing;
  int32_t nMissing = 0;
  for (int32_t a = 0; a < 3; ++a) nMissing += SetCountOf(a) > 1 ? 0 : 1;
  for (int32_t a = 0, listed = 0; a < 3; ++a) {
    if (SetCountOf(a) > 1) continue;
    // Joins the missing axes with ", " and a final " and ": Y and Z give "Y and Z".
    if (listed > 0) missing += listed + 1 == nMissing ? " and " : ", ";
    missing += kAxisLetter[a];
    ++listed;
  }
  // The slow-tracking note is added only when no axis has sets and there are more than five
  // surfaces.
  if (nMissing == 3) {
    WarnMissingPlaneSets("", directives::geometry.nSurfaces > kSurfacesWorthPlanes);
  } else if (nMissing > 0) {
    WarnMissingPlaneSets(missing, false);
  }
  for (int32_t a = 0; a < 3; ++a) {
    if (Status s = CompletePlaneSets(a)) return s;
    if (R().axis[a].nPlanes() > kMaxPlanesPerAxis) {
      printf("Error: The number of %s coordinate planes (%d) is greater than %d.\n", kAxisLetter[a],
             R().axis[a].nPlanes(), kMaxPlanesPerAxis);
      return kInputError;
    }
  }
  double boxes = 1.0;
  // The plane grid has nPlanes + 1 slabs per axis, the two unbounded outer ones included; e.g. 10
  // planes on each axis give 11^3 = 1331 boxes. The product is formed in double so it cannot
  // overflow.
  for (int32_t a = 0; a < 3; ++a) boxes *= R().axis[a].nPlanes() + 1.0;
  if (boxes > kMaxInitialVoxels) {
    printf("Error: The initial number of voxels (%g) is greater than %d.\n", boxes,
           static_cast<int>(kMaxInitialVoxels));
    return kInputError;
  }
  return kOk;
}

// ---------------------------------------------------------------------------
// Cell sides, brackets and interior points

GeometryAnalysis Analysis() {
  GeometryAnalysis g = AnalysisTables();
  for (int32_t a = 0; a < 3; ++a) {
    // An axis whose side table is still empty (before the sides are found) is passed as null.
    g.planeCellSide[a] = R().axis[a].cellSide.empty() ? nullptr : R().axis[a].cellSide.data();
    g.nPlanes[a] = R().axis[a].nPlanes();
  }
  return g;
}

bool AllAxesHavePlanes() {
  for (int32_t a = 0; a < 3; ++a) {
    // At least two planes per axis are needed to bracket anything; one plane bounds a cell on one
    // side only.
    if (R().axis[a].nPlanes() <= 1) return false;
  }
  return true;
}

void TakeTestPoints() {
  R().testPoint.assign(static_cast<size_t>(Cells()), TESTPOINT{});
  for (int32_t c = 0; c < Cells(); ++c) {
    const CELL& cell = CellAt(c);
    // An interior point is marked 1, a vertex -1, any other kind 0.
    const int8_t kind = cell.interiorPointKind == kPointInterior ? 1 : cell.interiorPointKind == kPointVertex ? -1 : 0;
    R().testPoint[static_cast<size_t>(c)] = TESTPOINT{cell.interiorPoint, kind};
  }
}

void ComputeBrackets() {
  for (int32_t a = 0; a < 3; ++a) {
    R().bracket[a].assign(static_cast<size_t>(Cells()), BRACKET{});
    // The brackets are recomputed from the axes' current cell sides, so this must run again
    // whenever the sides change.
    for (int32_t c = 0; c < Cells(); ++c) R().bracket[a][static_cast<size_t>(c)] = CellBracket(R().axis[a], Cells(), c);
  }
}

// Whether p lies strictly inside every half-space of cell c.
bool StrictlyInside(int32_t c, VECTOR p) {
  const CELL& cell = CellAt(c);
  for (int k = 0; k < cell.nSurf; ++k) {
    // Points within the distance precision of a surface count as outside; the negated > also
    // rejects a NaN distance.
    if (!(cell.senses[k] * DistanceToSurface(&p, &directives::geometry.surf[cell.surfaces[k]]) >
          directives::geometryPrecision.distancePrecision))
      return false;
  }
  return true;
}

// Random points in the cell's bracket box until one lies inside the cell and
// outside its '#' cells.
bool SearchInteriorPoint(int32_t c, CRandGen& rng, VECTOR* found) {
  const GEOMETRYSETUPOPTIONS& o = directives::geometrySetup;
  // The source cell tries as many points as its volume estimate uses, every other cell
  // nRandCellVolume; the comparison is with the cell itself, not its union's first cell.
  const uint32_t points = c == directives::source.sourceCell ? o.nRandSourceVolume : o.nRandCellVolume;
  const CELLARRAYS& arrays = directives::geometry.cellArrays[static_cast<size_t>(c)];
  // Points are uniform in the box between the bracketing planes; returns false when none of the
  // tries lands inside the cell and outside all its inner cells.
  for (uint32_t i = 0; i < points; ++i) {
    VECTOR p;
    double* comp[3] = {&p.x, &p.y, &p.z};
    for (int32_t a = 0; a < 3; ++a) {
      const BRACKET& b = R().bracket[a][static_cast<size_t>(c)];
      const double lo = R().axis[a].coord[static_cast<size_t>(b.lower)];
      const double hi = R().axis[a].coord[static_cast<size_t>(b.upper)];
      *comp[a] = lo + rng.random() * (hi - lo);
    }
    if (!StrictlyInside(c, p)) continue;
    const bool inInner = std::any_of(arrays.innerCells.begin(), arrays.innerCells.end(),
                                     [&](int32_t inner) { return StrictlyInside(inner, p); });
    if (inInner) continue;
    *found = p;
    return true;
  }
  return false;
}

void WarnOpenSide(int32_t c, uint8_t reason) {
  // Only these two reasons print a warning; a settled side prints nothing.
  if (reason == kNoTestPoint) {
    printf(kMsgSideNoInteriorPoint, CellAt(c).number);
  } else if (reason == kTestPointOnPlane) {
    printf(kMsgSideTestPointOnPlane, CellAt(c).number);
  }
}

void FindPlaneSides() {
  // The input's test points are taken first, because BuildAxisPlanes decides each cell's side of
  // each plane from them and records in reason why a side stayed open.
  TakeTestPoints();
  const GeometryAnalysis g = AnalysisTables();
  const bool openAllowed = AllAxesHavePlanes();
  std::vector<uint8_t> reason(static_cast<size_t>(Cells()), kSideKnown);
  for (int32_t a = 0; a < 3; ++a) {
    BuildAxisPlanes(g, directives::geometry.nSurfaces, a, R().testPoint.data(),
                    directives::geometryPrecision.distancePrecision, openAllowed, &R().axis[a], reason.data());
  }
  ComputeBrackets();
  // With any axis short of two planes the open sides are only warned about, since a random search
  // needs a bounded box on all three axes.
  if (!openAllowed) {
    for (int32_t c = 0; c < Cells(); ++c) WarnOpenSide(c, reason[static_cast<size_t>(c)]);
    return;
  }

  // Interior points of the cells with open sides, then the sides settled.
  CRandGen rng;
  // Seeded from the run seed, so the same seed finds the same interior points.
  rng.RandomInitialise(input::runOptions.seed, 1);
  for (int32_t c = 0; c < Cells(); ++c) {
    if (reason[static_cast<size_t>(c)] == kSideKnown) continue;
    TESTPOINT& t = R().testPoint[static_cast<size_t>(c)];
    VECTOR p;
    // A found point replaces the test point as an interior one and clears the cell's analysis
    // code, so no warning about a missing interior point is given later. When nothing is found,
    // the sides are settled from the old test point.
    if (SearchInteriorPoint(c, rng, &p)) {
      t = TESTPOINT{p, 1};
      directives::geometry.analysisStatus[static_cast<size_t>(c)] = 0;
    }
    uint8_t settled = kSideKnown;
    for (int32_t a = 0; a < 3; ++a)
      SettleOpenSides(c, Cells(), a, t, directives::geometryPrecision.distancePrecision, &R().axis[a], &settled);
    WarnOpenSide(c, settled);
  }
  // The settled sides change the brackets, so they are computed again.
  ComputeBrackets();
}

// ---------------------------------------------------------------------------
// Enclosure

void ComputeDepths() {
  for (int32_t c = 0; c < Cells(); ++c) {
    int32_t depth = 0;
    // Depth counts the steps up the enclosing chain: a cell inside b inside a has depth 2. The cap
    // at Cells() stops the walk if the chain ever loops.
    for (int32_t e = CellAt(c).enclosingCell; e >= 0 && depth <= Cells(); e = CellAt(e).enclosingCell) ++depth;
    directives::geometry.cell[static_cast<size_t>(c)].depth = depth;
  }
}

// Each union member that lies inside a cell also counts as inside the
// enclosing cells of the other members.
void ShareUnionEnclosures() {
  // E.g. with union members m1 inside e and m2 inside f, m1 is added to f's inner cells and m2 to
  // e's, skipping entries that are already listed.
  for (int32_t u = 0; u < directives::geometry.nUnions; ++u) {
    const CELLUNION& un = directives::geometry.unionData[static_cast<size_t>(u)];
    for (int i = 0; i < un.nCells; ++i) {
      const int32_t m = un.cells[i];
      if (CellAt(m).enclosingCell < 0) continue;
      for (int j = 0; j < un.nCells; ++j) {
        const int32_t e = CellAt(un.cells[j]).enclosingCell;
        if (j == i || e < 0) continue;
        std::vector<int32_t>& inner = directives::geometry.cellArrays[static_cast<size_t>(e)].innerCells;
        if (std::find(inner.begin(), inner.end(), m) != inner.end()) continue;
        inner.push_back(m);
        // push_back can move the vector's storage; BindCellArrays(e) follows each push.
        BindCellArrays(e);
      }
    }
  }
}

Status CheckEnclosures(uint8_t* undecided) {
  // Every inner cell listed for a cell must lie inside it; the first one that does not stops the
  // set-up with an error.
  const GeometryAnalysis g = Analysis();
  for (int32_t c = 0; c < Cells(); ++c) {
    const CELL& cell = CellAt(c);
    for (int32_t k = 0; k < cell.innerCellCount; ++k) {
      const int32_t inner = cell.innerCells[k];
      // The precision is reset for each pair because CellInsideCell may change it through the
      // pointer.
      double precision = directives::geometryPrecision.distancePrecision;
      if (CellInsideCell(g, inner, c, undecided, &precision)) continue;
      printf(kMsgCellNotInside, CellAt(inner).number, cell.number);
      return kInputError;
    }
  }
  // Depths and the shared union enclosures come after the check, so the inner cells added by
  // ShareUnionEnclosures are not checked themselves.
  ComputeDepths();
  ShareUnionEnclosures();
  return kOk;
}

// ---------------------------------------------------------------------------
// Voxel data

Status BuildVoxelData() {
  const int32_t n[3] = {R().axis[0].nPlanes(), R().axis[1].nPlanes(), R().axis[2].nPlanes()};
  // One record per box of the plane grid, outer slabs included.
  std::vector<BOXRECORD> boxes(static_cast<size_t>(n[0] + 1) * (n[1] + 1) * (n[2] + 1));
  VoxelDataProblem problem{};
  std::vector<VOXELTHREADDATA> work = DivideVoxelWork(n, directives::geometrySetup.nThreadsGeom,
                                                      directives::geometryPrecision.distancePrecision, &problem);
  const int32_t workers = static_cast<int32_t>(work.size());
  // Six set-up surfaces per worker are appended behind the regular ones; AppendBoxPlanes later
  // writes its box planes into the first six of them.
  directives::geometry.surf.resize(static_cast<size_t>(directives::geometry.nSurfaces) +
                                   6 * static_cast<size_t>(workers));
  auto running = std::make_unique<std::atomic<uint8_t>[]>(static_cast<size_t>(workers));
  problem.analysis = Analysis();
  // Taken after the resize, because the resize can move the surface storage.
  problem.surf = directives::geometry.surf.data();
  problem.analysis.surf = problem.surf;
  problem.nSurfaces = directives::geometry.nSurfaces;
  for (int32_t a = 0; a < 3; ++a) problem.axis[a] = &R().axis[a];
  problem.boxes = boxes.data();
  problem.geomThreadRunning = running.get();
  problem.console = stdout;
  R().nGeometryWorkers = workers;

  RestartSetupProgress(&geometry::setupProgress, SetupProgressClock(), false);
  // Each flag is set before its thread starts; the calling thread runs the first share itself and
  // then waits until every started worker's flag reads 0 again.
  for (int32_t i = 1; i < workers; ++i) {
    running[static_cast<size_t>(i)].store(1, std::memory_order_release);
    if (!StartThread(VoxelDataThread, &work[static_cast<size_t>(i)], i + 1)) return kInputError;
  }
  running[0].store(1, std::memory_order_release);
  VoxelDataThread(&work[0]);
  for (int32_t i = 1; i < workers; ++i) {
    while (running[static_cast<size_t>(i)].load(std::memory_order_acquire) != 0) YieldThread();
  }
  // The largest precision any worker ended with becomes the distance precision for every later
  // step.
  for (const VOXELTHREADDATA& w : work)
    directives::geometryPrecision.distancePrecision =
        std::max(directives::geometryPrecision.distancePrecision, w.precision);

  RestartSetupProgress(&geometry::setupProgress, SetupProgressClock(), false);
  // Merges the boxes into the voxel table, with its box-to-voxel index, reporting progress.
  MergeVoxels(n, &boxes, &R().voxels,
              [](int64_t done, int64_t total) { ShowSetupProgress(kPhaseMergeVoxels, done, total); });
  return kOk;
}

// ---------------------------------------------------------------------------
// Pair check: no two cells may share a region, unless one lies inside the
// other, both belong to one union, or the region is a cell listed inside one.

// Outcomes of the analysis of a pair.
enum PairVerdict { kPairApart, kPairIntersect, kPairOpen };

// The overlap box of two cells' brackets, per axis.
struct OVERLAPBOX {
  BRACKET axis[3];
  // anyFound tells whether any side of the box is bounded by a plane; empty that on some axis the
  // lower plane is not below the upper one.
  bool anyFound = false;
  bool empty = false;
};

OVERLAPBOX OverlapBox(int32_t i, int32_t j) {
  OVERLAPBOX box;
  for (int32_t a = 0; a < 3; ++a) {
    const BRACKET& bi = R().bracket[a][static_cast<size_t>(i)];
    const BRACKET& bj = R().bracket[a][static_cast<size_t>(j)];
    BRACKET& b = box.axis[a];
    // The box is bounded on a side when either cell is. An unbounded side counts as -1 below or
    // nPlanes above, so the bounded cell's plane wins; e.g. planes 2..5 and 5..8 give lower 5 and
    // upper 5, an empty box.
    b.lowerFound = bi.lowerFound || bj.lowerFound;
    b.upperFound = bi.upperFound || bj.upperFound;
    b.lower = std::max(bi.lowerFound ? bi.lower : -1, bj.lowerFound ? bj.lower : -1);
    b.upper =
        std::min(bi.upperFound ? bi.upper : R().axis[a].nPlanes(), bj.upperFound ? bj.upper : R().axis[a].nPlanes());
    box.anyFound = box.anyFound || b.lowerFound || b.upperFound;
    if (b.lowerFound && b.upperFound && b.lower >= b.upper) box.empty = true;
  }
  return box;
}

// Whether one cell lies inside the other (compared at equal depth up the
// chain of enclosures) or both belong to one union.
bool PairExempt(int32_t i, int32_t j) {
  const int32_t ui = CellAt(i).unionIndex;
  if (ui >= 0 && ui == CellAt(j).unionIndex) return true;
  // The deeper cell climbs its enclosing chain to the shallower cell's depth; if it arrives at
  // that cell, one lies inside the other. E.g. depths 3 and 1 take two steps. Cells of equal depth
  // are never exempt unless they share a union.
  int32_t deep = CellAt(i).depth > CellAt(j).depth ? i : j;
  const int32_t shallow = deep == i ? j : i;
  while (deep >= 0 && CellAt(deep).depth > CellAt(shallow).depth) deep = CellAt(deep).enclosingCell;
  return deep == shallow;
}

// One pass over a region list: redundant entries dropped, then the analysis.
PairVerdict AnalysePass(const GeometryAnalysis& g, int32_t pass, std::vector<uint16_t> list, std::vector<int8_t> senses,
                        double* precision) {
  uint8_t notParameterised = 0;
  std::vector<bool> redundant(list.size(), false);
  for (size_t a = 0; a < list.size(); ++a) {
    for (size_t b = a + 1; b < list.size(); ++b) {
      const int r = SurfacePairRelation(g, list.data(), static_cast<int>(a), static_cast<int>(b), senses.data(),
                                        *precision, &notParameterised);
      // Any surface pair shown to exclude each other proves the region empty at once.
      if (r == 0) return kPairApart;
      if (r == -1) redundant[a] = true;
      if (r == -2) redundant[b] = true;
    }
  }
  size_t kept = 0;
  for (size_t k = 0; k < list.size(); ++k) {
    if (redundant[k]) continue;
    list[kept] = list[k];
    senses[kept] = senses[k];
    ++kept;
  }
  // Pass 0 holds both cells, so one surface or none left there means they share a region. Passes 1
  // and 2 hold one cell with the overlap box, which cannot show a shared region, so they end open.
  if (kept <= 1) return pass == 0 ? kPairIntersect : kPairOpen;
  VECTOR point;
  uint8_t kind = 0;
  const int result = AnalyzeCell(g, static_cast<int>(kept), list.data(), senses.data(), &point, &kind, precision);
  // An undecided analysis counts as empty only when every edge could be parameterised.
  if (result == kRegionEmpty || (result == kRegionUndecided && notParameterised == 0)) return kPairApart;
  // A region found in a later pass shows only that one cell reaches into the box, not that the
  // cells overlap, so it stays open.
  if (result > 0 && pass == 0) return kPairIntersect;
  return kPairOpen;
}

// The box planes of the overlap box, as the six set-up surfaces behind the
// regular ones (entered with sense -1: the region above the lower and below
// the upper bracketing plane).
void AppendBoxPlanes(const OVERLAPBOX& box, std::vector<uint16_t>* list, std::vector<int8_t>* senses) {
  for (int32_t a = 0; a < 3; ++a) {
    const BRACKET& b = box.axis[a];
    for (int32_t side = 0; side < 2; ++side) {
      if (!(side == 0 ? b.lowerFound : b.upperFound)) continue;
      // Index nSurfaces + 2a + side: the six slots appended by BuildVoxelData, so this must come
      // after it.
      const int32_t index = directives::geometry.nSurfaces + 2 * a + side;
      SURFACE& s = directives::geometry.surf[static_cast<size_t>(index)];
      const VECTOR axis = a == 0 ? VECTOR{1, 0, 0} : a == 1 ? VECTOR{0, 1, 0} : VECTOR{0, 0, 1};
      const double c = R().axis[a].coord[static_cast<size_t>(side == 0 ? b.lower : b.upper)];
      s = SURFACE{};
      s.type = kSurfacePlane;
      s.macrobody = -1;
      s.axis = side == 0 ? -axis : axis;
      s.point = c * axis;
      // E.g. a lower plane at x = c gets axis (-1, 0, 0), point (c, 0, 0) and offset c.
      s.offset = -Dot(s.axis, s.point);
      list->push_back(static_cast<uint16_t>(index));
      senses->push_back(-1);
    }
  }
}

void AppendCell(int32_t c, std::vector<uint16_t>* list, std::vector<int8_t>* senses) {
  const CELL& cell = CellAt(c);
  list->insert(list->end(), cell.surfaces, cell.surfaces + cell.nSurf);
  senses->insert(senses->end(), cell.senses, cell.senses + cell.nSurf);
}

// The grid test of a pair the passes left open: the voxels of the overlap
// box (the slab beyond the last plane included) must never hold either cell
// alone nor both together.
PairVerdict ScanOverlapBox(const OVERLAPBOX& box, int32_t i, int32_t j) {
  int32_t from[3], to[3];
  bool single = true;
  for (int32_t a = 0; a < 3; ++a) {
    // Slab k lies between planes k-1 and k, so a lower plane L starts at slab L + 1 and an upper
    // plane U ends at slab U; unbounded sides run to the outer slabs 0 and nPlanes.
    from[a] = box.axis[a].lowerFound ? box.axis[a].lower + 1 : 0;
    to[a] = box.axis[a].upperFound ? box.axis[a].upper : R().axis[a].nPlanes();
    // A reversed range, or one single voxel, leaves the pair open.
    if (to[a] < from[a]) return kPairOpen;
    single = single && to[a] == from[a];
  }
  if (single) return kPairOpen;
  const int32_t n[3] = {R().axis[0].nPlanes(), R().axis[1].nPlanes(), R().axis[2].nPlanes()};
  for (int32_t x = from[0]; x <= to[0]; ++x) {
    for (int32_t y = from[1]; y <= to[1]; ++y) {
      for (int32_t z = from[2]; z <= to[2]; ++z) {
        const VOXEL& v =
            R().voxels.voxels[static_cast<size_t>(R().voxels.index[static_cast<size_t>(BoxIndex(n, x, y, z))])];
        // A voxel wholly inside either cell, or a voxel listing both, leaves the pair open; a box
        // with neither is shown apart.
        if (v.containerCell == i || v.containerCell == j) return kPairOpen;
        const bool hasI = std::find(v.cells, v.cells + v.nCells, i) != v.cells + v.nCells;
        const bool hasJ = std::find(v.cells, v.cells + v.nCells, j) != v.cells + v.nCells;
        if (hasI && hasJ) return kPairOpen;
      }
    }
  }
  return kPairApart;
}

// Whether the common region of i and j is one of their '#' cells.
bool IntersectionIsAnInnerCell(const GeometryAnalysis& g, int32_t i, int32_t j, uint8_t* undecided) {
  // True when j overlaps any of i's inner cells, or i any of j's, so the shared region is taken as
  // belonging to an inner cell.
  double precision = directives::geometryPrecision.distancePrecision;
  for (int32_t k = 0; k < CellAt(i).innerCellCount; ++k) {
    if (CellsOverlap(g, j, CellAt(i).innerCells[k], undecided, &precision)) return true;
  }
  for (int32_t k = 0; k < CellAt(j).innerCellCount; ++k) {
    if (CellsOverlap(g, i, CellAt(j).innerCells[k], undecided, &precision)) return true;
  }
  return false;
}

Status CheckPairs(uint8_t* undecided) {
  // Level 1 runs a single pass; higher levels run three passes when the box has a bounded side,
  // and level 3 adds the voxel scan.
  const int32_t level = directives::geometrySetup.checkForIntersections;
  const GeometryAnalysis g = Analysis();
  // Progress is shown every tenth pair.
  const int64_t pairs = static_cast<int64_t>(Cells()) * (Cells() + 1) / 2;
  int64_t done = 0;
  RestartSetupProgress(&geometry::setupProgress, SetupProgressClock(), true);
  for (int32_t i = 0; i < Cells(); ++i) {
    for (int32_t j = i + 1; j < Cells(); ++j) {
      if (++done % 10 == 0) ShowSetupProgress(kPhaseOverlapCheck, done, pairs);
      if (PairExempt(i, j)) continue;
      const OVERLAPBOX box = OverlapBox(i, j);
      // Brackets that cannot overlap settle the pair without any analysis.
      if (box.empty) continue;
      const int32_t passes = level == 1 || !box.anyFound ? 1 : 3;
      PairVerdict verdict = kPairOpen;
      // One precision is carried through a pair's passes, and the passes stop at the first verdict
      // that is not open.
      double precision = directives::geometryPrecision.distancePrecision;
      for (int32_t pass = 0; pass < passes && verdict == kPairOpen; ++pass) {
        std::vector<uint16_t> list;
        std::vector<int8_t> senses;
        // Pass 0 holds both cells, pass 1 cell i with the box planes, pass 2 cell j with them.
        if (pass != 2) AppendCell(i, &list, &senses);
        if (pass != 1) AppendCell(j, &list, &senses);
        if (pass != 0) AppendBoxPlanes(box, &list, &senses);
        verdict = AnalysePass(g, pass, std::move(list), std::move(senses), &precision);
      }
      if (verdict == kPairOpen && level == 3 && box.anyFound) verdict = ScanOverlapBox(box, i, j);
      // Any pair left open sets the flag shared with the enclosure check, which produces the
      // closing notice that some pairs were not checked.
      if (verdict == kPairOpen) *undecided = 1;
      // Only a proven intersection that no inner cell explains stops the set-up, at the first such
      // pair.
      if (verdict != kPairIntersect || IntersectionIsAnInnerCell(g, i, j, undecided)) continue;
      printf(kMsgCellsIntersect, CellAt(i).number, CellAt(j).number);
      return kInputError;
    }
  }
  if (*undecided) {
    printf("%s", kMsgPairsNotChecked);
  }
  return kOk;
}

// ---------------------------------------------------------------------------
// Cell volumes

VoxelGrid Grid() {
  // Points into the plane sets, coordinates and voxel table, so it must be rebuilt if any of them
  // changes.
  VOXELTABLE& v = R().voxels;
  return VoxelGrid{directives::xSet,         directives::ySet,      directives::zSet,         directives::nXsets,
                   directives::nYsets,       directives::nZsets,    R().axis[0].coord.data(), R().axis[1].coord.data(),
                   R().axis[2].coord.data(), R().axis[0].nPlanes(), R().axis[1].nPlanes(),    R().axis[2].nPlanes(),
                   v.voxels.data(),          v.planes.data()};
}

// Volume of a voxel's box, or -1 when a side is not bounded by a plane.
double VoxelVolume(const VOXEL& v) {
  // first is the voxel's first slab on each axis and extra how many more it spans; slab 0 and slab
  // nPlanes are unbounded, so such a voxel has no volume. E.g. first 2, extra 1 and coordinates 0,
  // 1, 3, 6 give 6 - 1 = 5 on that axis.
  const int32_t first[3] = {v.firstX, v.firstY, v.firstZ};
  const int32_t extra[3] = {v.extraX, v.extraY, v.extraZ};
  double volume = 1.0;
  for (int32_t a = 0; a < 3; ++a) {
    const AXISPLANES& ax = R().axis[a];
    const int32_t last = first[a] + extra[a];  // the upper plane of slab `last` has index last
    if (first[a] == 0 || last >= ax.nPlanes()) return -1.0;
    volume *= ax.coord[static_cast<size_t>(last)] - ax.coord[static_cast<size_t>(first[a] - 1)];
  }
  return volume;
}

// The cell that stands for c in the volumes: its union's first cell, or c.
int32_t VolumeOwner(int32_t c) {
  const int32_t u = CellAt(c).unionIndex;
  return u >= 0 ? directives::geometry.unionData[static_cast<size_t>(u)].cells[0] : c;
}

// The lower (upper false) or upper corner of a bounded voxel's box.
VECTOR VoxelCorner(const VOXEL& v, bool upper) {
  // Only meaningful for a bounded voxel: slab 0 would read coordinate -1.
  const int32_t first[3] = {v.firstX, v.firstY, v.firstZ};
  const int32_t extra[3] = {v.extraX, v.extraY, v.extraZ};
  double c[3];
  for (int32_t a = 0; a < 3; ++a)
    c[a] = R().axis[a].coord[static_cast<size_t>(upper ? first[a] + extra[a] : first[a] - 1)];
  return VECTOR{c[0], c[1], c[2]};
}

// Widens the box of cell c to hold lo .. hi.
void WidenBox(int32_t c, VECTOR lo, VECTOR hi) {
  GEOMETRYSETUPRESULT& r = R();
  const size_t i = static_cast<size_t>(c);
  // The first box given sets the bounds, and later ones only widen them.
  if (!r.boxSet[i]) {
    r.boxMin[i] = lo;
    r.boxMax[i] = hi;
    r.boxSet[i] = 1;
    return;
  }
  r.boxMin[i] = VECTOR{std::min(r.boxMin[i].x, lo.x), std::min(r.boxMin[i].y, lo.y), std::min(r.boxMin[i].z, lo.z)};
  r.boxMax[i] = VECTOR{std::max(r.boxMax[i].x, hi.x), std::max(r.boxMax[i].y, hi.y), std::max(r.boxMax[i].z, hi.z)};
}

struct VOLUMEPREP {
  std::vector<std::vector<int32_t>> partial;    // [nCells] partial voxels of each owner
  std::vector<std::vector<double>> cumulative;  // [nCells] cumulative volumes of those
};

// sigmas picks between the 10-standard-deviation test and the 1 % test, and the text names
// whichever was failed.
void WarnGivenVolume(int32_t owner, double given, double estimate, bool sigmas) {
  const int32_t u = CellAt(owner).unionIndex;
  const char* kind = u >= 0 ? "union of cells" : "cell";
  const int32_t id = u >= 0 ? directives::geometry.unionData[static_cast<size_t>(u)].identifier : CellAt(owner).number;
  printf(
      "Warning: the user-specified volume of %s No. %d differs from the estimated volume by more than %g %s (the "
      "volumes are %g and %g, respectively).\n",
      kind, id, sigmas ? kVolumeSigmas : 1.0, sigmas ? "standard deviations" : "%", given, estimate);
}

// A negative value means no volume was given with VOL.
double GivenVolume(int32_t owner) { return directives::geometry.givenCellVolume[static_cast<size_t>(owner)]; }

Status PrepareVolumes(VOLUMEPREP* prep) {
  GEOMETRYSETUPRESULT& r = R();
  const size_t nc = static_cast<size_t>(Cells());
  // Every per-cell array is reset and resized, so a repeated call starts clean.
  r.completeVolume.assign(nc, 0.0);
  r.partialVolume.assign(nc, 0.0);
  r.volumeComputable.assign(nc, 1);
  r.boxSet.assign(nc, 0);
  r.boxMin.assign(nc, VECTOR{});
  r.boxMax.assign(nc, VECTOR{});
  r.cellVolume.assign(nc, -1.0);
  r.cellVolumeSigma.assign(nc, 0.0);
  prep->partial.assign(nc, {});
  prep->cumulative.assign(nc, {});
  const bool volumeSource = directives::source.sourcePositionType == kSourcePositionVolume;
  const int32_t sourceOwner = volumeSource ? VolumeOwner(directives::source.sourceCell) : -1;
  std::vector<int32_t> lastListed(nc, -1);
  RestartSetupProgress(&geometry::setupProgress, SetupProgressClock(), false);
  const int32_t nv = static_cast<int32_t>(r.voxels.voxels.size());
  for (int32_t i = 0; i < nv; ++i) {
    if (i % 10 == 0) ShowSetupProgress(kPhasePrepareVolumes, i, nv);
    const VOXEL& v = r.voxels.voxels[static_cast<size_t>(i)];
    const double volume = VoxelVolume(v);
    for (int j = 0; j < v.nCells; ++j) {
      const int32_t owner = VolumeOwner(v.cells[j]);
      // An unbounded voxel makes the owner's volume incomputable; when that owner is the volume
      // source, the set-up stops.
      if (volume < 0.0) {
        r.volumeComputable[static_cast<size_t>(owner)] = 0;
        if (owner == sourceOwner) {
          printf("Error: The source cell is not bracketed by X-, Y- and Z-coordinate planes.\n");
          return kInputError;
        }
        continue;
      }
      // A voxel wholly inside a cell adds its exact volume and box. The cell's analysis code is
      // cleared, since the voxel shows the cell has space.
      if (v.containerCell >= 0) {
        directives::geometry.analysisStatus[static_cast<size_t>(v.cells[j])] = 0;
        WidenBox(owner, VoxelCorner(v, false), VoxelCorner(v, true));
        r.completeVolume[static_cast<size_t>(owner)] += volume;
        if (owner == sourceOwner) r.sourceCompleteVoxels.push_back(i);
        continue;
      }
      // Members of one union share the owner, and a voxel listing several of them is counted once.
      if (lastListed[static_cast<size_t>(owner)] == i) continue;  // a union's members share the voxel
      lastListed[static_cast<size_t>(owner)] = i;
      // The cumulative list starts at 0, then holds the running partial volume after each voxel,
      // one entry more than the voxel list, for choosing voxels by volume.
      std::vector<double>& cum = prep->cumulative[static_cast<size_t>(owner)];
      if (cum.empty()) cum.push_back(0.0);
      prep->partial[static_cast<size_t>(owner)].push_back(i);
      r.partialVolume[static_cast<size_t>(owner)] += volume;
      cum.push_back(r.partialVolume[static_cast<size_t>(owner)]);
      if (owner == sourceOwner) r.sourcePartialVoxels.push_back(i);
    }
  }

  // Exact volumes of cells without shared voxels.
  for (size_t c = 0; c < nc; ++c) {
    if (VolumeOwner(static_cast<int32_t>(c)) != static_cast<int32_t>(c)) continue;
    const double given = GivenVolume(static_cast<int32_t>(c));
    // For an incomputable cell, a given volume is all there is, and otherwise the volume stays -1.
    if (!r.volumeComputable[c]) {
      // Planes that do not bracket the cell give no estimate: a given volume is all there is.
      if (given >= 0.0) r.cellVolume[c] = given;
      continue;
    }
    // A cell with partial voxels is estimated by random points later.
    if (!prep->partial[c].empty()) continue;
    const double exact = r.completeVolume[c];
    if (given < 0.0) {
      r.cellVolume[c] = exact;
    } else {
      r.cellVolume[c] = given;
      // E.g. exact 100 and given 102 differ by 2 %, over the 1 % tolerance, so a warning is
      // printed; the given volume is kept either way.
      if (std::fabs(given / exact - 1.0) > kVolumeTolerance)
        WarnGivenVolume(static_cast<int32_t>(c), given, exact, false);
    }
  }

  // The source tables: complete voxels first, then the partial ones.
  if (volumeSource) {
    // Complete voxels come first, then partial ones, each added by its box volume.
    r.sourceCumulative.assign(1, 0.0);
    for (int32_t i : r.sourceCompleteVoxels)
      r.sourceCumulative.push_back(r.sourceCumulative.back() + VoxelVolume(r.voxels.voxels[static_cast<size_t>(i)]));
    for (int32_t i : r.sourcePartialVoxels)
      r.sourceCumulative.push_back(r.sourceCumulative.back() + VoxelVolume(r.voxels.voxels[static_cast<size_t>(i)]));
    const double half = 0.5 * r.sourceCumulative.back();
    r.sourceStartVoxel = 0;
    // The start voxel is the last index whose cumulative volume is below half the total; e.g. 0,
    // 4, 7, 10 with half 5 gives 1.
    for (size_t k = 0; k < r.sourceCumulative.size(); ++k) {
      if (r.sourceCumulative[k] < half) r.sourceStartVoxel = static_cast<int32_t>(k);
    }
  }
  return kOk;
}

// ---------------------------------------------------------------------------
// Holes: space in no cell that a cell closes round

// The cavities of the cells that no cell encloses and whose volumes are
// estimated (a cavity of an inner cell lies inside the cell around it).
std::vector<CELLCAVITY> FindCavities(const GeometryTables& g) {
  std::vector<CELLCAVITY> cavities;
  for (int32_t c = 0; c < Cells(); ++c) {
    // Cells with an enclosing cell, and cells whose volume cannot be computed, are skipped.
    if (CellAt(c).enclosingCell >= 0 || !R().volumeComputable[static_cast<size_t>(VolumeOwner(c))]) continue;
    for (int32_t k = 0; k < CellAt(c).nSurf; ++k) {
      // Each side of the cell is tested separately, so one cell can yield several cavities.
      if (IsCellCavity(g, c, k)) cavities.push_back(CELLCAVITY{c, k});
    }
  }
  return cavities;
}

// "S3 of cell 2": the sphere of a cavity as the input names it (a moved
// copy's by its original's surface).
std::string CavityText(const CELLCAVITY& cavity) {
  int32_t c = cavity.cell;
  // A copied cell whose surface has identifier 0 defers to the cell it was copied from, until a
  // named surface is found; the cell number shown stays the cavity cell's own.
  while (CellAt(c).copiedFrom >= 0 && directives::geometry.surf[CellAt(c).surfaces[cavity.side]].identifier == 0)
    c = CellAt(c).copiedFrom;
  const int32_t sphere = directives::geometry.surf[CellAt(c).surfaces[cavity.side]].identifier;
  return "S" + std::to_string(sphere) + " of cell " + std::to_string(CellAt(cavity.cell).number);
}

// The holes: the points of the volume blocks in a hole, and the voxels of no
// cell whose centre lies in a cavity (wholly in the hole, their volume
// exact); named once, with the volume and a point (a voxel's centre first).
void WarnHoles(const CellVolumeProblem& p, const VOLUMETHREADDATA* work, int32_t workers,
               const std::vector<CELLCAVITY>& cavities) {
  GEOMETRYSETUPRESULT& r = R();
  std::vector<uint8_t> hit(cavities.size(), 0);
  // The point samples give an estimate with a variance and mark the cavities they hit.
  const HOLEESTIMATE sampled = CombineHoles(p, work, workers, hit.data());
  double whole = 0.0;
  bool voxelPoint = false;
  // Bounded voxels that list no cell and whose centre lies in a cavity are wholly hole, so their
  // volume is added exactly and adds no variance.
  for (const VOXEL& v : r.voxels.voxels) {
    const double volume = v.nCells == 0 ? VoxelVolume(v) : -1.0;
    if (volume < 0.0) continue;
    const VECTOR centre = 0.5 * (VoxelCorner(v, false) + VoxelCorner(v, true));
    const int32_t cavity = CavityHolding(p.geometry, p.cavities, p.nCavities, centre);
    if (cavity < 0) continue;
    whole += volume;
    hit[static_cast<size_t>(cavity)] = 1;
    if (!voxelPoint) r.holePoint = centre;
    voxelPoint = true;
  }
  r.holeVolume = sampled.volume + whole;
  r.holeVolumeSigma = std::sqrt(sampled.variance);
  // Nothing is printed when no hole volume was found.
  if (!(r.holeVolume > 0.0)) return;
  if (!voxelPoint) r.holePoint = sampled.point;

  std::vector<std::string> spheres;
  for (size_t i = 0; i < cavities.size(); ++i) {
    if (hit[i]) spheres.push_back(CavityText(cavities[i]));
  }
  const bool one = spheres.size() == 1;
  std::string named = one ? "sphere " : "spheres ";
  const size_t shown = std::min(spheres.size(), kMostSpheresNamed);
  // At most 12 spheres are named: 14 give twelve names followed by " and 2 more".
  for (size_t i = 0; i < shown; ++i) named += (i == 0 ? "" : i + 1 == spheres.size() ? " and " : ", ") + spheres[i];
  if (shown < spheres.size()) named += " and " + std::to_string(spheres.size() - shown) + " more";
  char sigma[64] = "";
  if (r.holeVolumeSigma > 0.0) std::snprintf(sigma, sizeof sigma, " (standard deviation %g cm^3)", r.holeVolumeSigma);
  char text[2048];
  std::snprintf(text, sizeof text,
                "Warning: %g cm^3%s inside %s lie in no cell, the point (%-.14g, %-.14g, %-.14g) cm among them: %s "
                "outside %s and closes round it, and no cell fills the rest. A particle crosses this hole as a void, "
                "seen by no cell or tally. A cell leaves out the cells inside it with #n; the outside of a sphere "
                "leaves out the whole ball.",
                r.holeVolume, sigma, named.c_str(), r.holePoint.x, r.holePoint.y, r.holePoint.z,
                one ? "the cell lies" : "each cell lies", one ? "the sphere" : "its sphere");
  PrintMessage(text);
}

Status EstimateVolumes(VOLUMEPREP& prep) {
  GEOMETRYSETUPRESULT& r = R();
  const size_t nc = static_cast<size_t>(Cells());
  std::vector<int32_t> nCellVoxels(nc, 0);
  std::vector<const int32_t*> cellVoxels(nc, nullptr);
  std::vector<const double*> cumulative(nc, nullptr);
  std::vector<uint8_t> wanted(nc, 0);
  for (size_t c = 0; c < nc; ++c) {
    // The per-cell arrays only point into prep's vectors, so prep must stay unchanged until the
    // workers finish.
    nCellVoxels[c] = static_cast<int32_t>(prep.partial[c].size());
    cellVoxels[c] = prep.partial[c].empty() ? nullptr : prep.partial[c].data();
    cumulative[c] = prep.cumulative[c].empty() ? nullptr : prep.cumulative[c].data();
    wanted[c] = r.volumeComputable[c] && !prep.partial[c].empty();
    // Incomputable cells get no voxels, so no points are drawn for them.
    if (!r.volumeComputable[c]) nCellVoxels[c] = 0;
  }
  const GEOMETRYSETUPOPTIONS& o = directives::geometrySetup;
  CellVolumeProblem p{};
  p.geometry =
      GeometryTables{directives::geometry.surf.data(), directives::geometry.cell.data(), Grid(),
                     directives::geometryPrecision.distancePrecision, directives::geometryPrecision.anglePrecision};
  p.unionData = directives::geometry.unionData.data();
  p.nCells = Cells();
  p.nCellVoxels = nCellVoxels.data();
  p.cellVoxels = cellVoxels.data();
  p.cellVoxelCumulative = cumulative.data();
  p.cellVoxelTotal = r.partialVolume.data();
  p.volumeWanted = wanted.data();
  p.RAND_BLOCK_SIZE = o.randBlockSize;
  p.N_RAND_CELL_VOLUME = o.nRandCellVolume;
  p.N_RAND_SOURCE_VOLUME = o.nRandSourceVolume;
  p.sourcePositionType = directives::source.sourcePositionType;
  p.sourceCell =
      directives::source.sourcePositionType == kSourcePositionVolume ? VolumeOwner(directives::source.sourceCell) : 0;
  p.SEED = input::runOptions.seed;
  const std::vector<CELLCAVITY> cavities = FindCavities(p.geometry);
  p.cavities = cavities.data();
  p.nCavities = static_cast<int32_t>(cavities.size());

  const int64_t blocks = CellVolumeBlockCount(p);
  // Never more workers than blocks, and at least one.
  const int32_t workers = static_cast<int32_t>(std::max<int64_t>(1, std::min<int64_t>(o.nThreadsGeom, blocks)));
  auto running = std::make_unique<std::atomic<uint8_t>[]>(static_cast<size_t>(workers));
  p.geomThreadRunning = running.get();
  struct WORKERARRAYS {
    std::vector<uint8_t> boxStarted;
    std::vector<int32_t> notYetHit;
    std::vector<uint64_t> hits;
    std::vector<VECTOR> lo, hi;
    std::vector<uint64_t> holeCount;
    std::vector<uint8_t> cavityHit;
  };
  // Each worker writes only its own hit arrays; they are combined once every thread is done.
  std::vector<WORKERARRAYS> arrays(static_cast<size_t>(workers));
  std::vector<VOLUMETHREADDATA> work(static_cast<size_t>(workers));
  for (int32_t w = 0; w < workers; ++w) {
    WORKERARRAYS& a = arrays[static_cast<size_t>(w)];
    a.boxStarted.assign(nc, 0);
    a.notYetHit.assign(nc, 0);
    a.hits.assign(nc, 0);
    a.lo.assign(nc, VECTOR{});
    a.hi.assign(nc, VECTOR{});
    VOLUMETHREADDATA& d = work[static_cast<size_t>(w)];
    d = VOLUMETHREADDATA{};
    d.threadNumber = w;
    CellVolumeBlockRange(blocks, workers, w, &d.firstBlock, &d.lastBlock);
    d.problem = &p;
    d.boxStarted = a.boxStarted.data();
    d.notYetHit = a.notYetHit.data();
    d.hitCount = a.hits.data();
    d.hitMin = a.lo.data();
    d.hitMax = a.hi.data();
    // Without cavities, the hole arrays are never allocated and their pointers stay as in the
    // reset record.
    if (cavities.empty()) continue;
    a.holeCount.assign(nc, 0);
    a.cavityHit.assign(cavities.size(), 0);
    d.holeCount = a.holeCount.data();
    d.cavityHit = a.cavityHit.data();
  }
  RestartSetupProgress(&geometry::setupProgress, SetupProgressClock(), false);
  for (int32_t i = 1; i < workers; ++i) {
    running[static_cast<size_t>(i)].store(1, std::memory_order_release);
    if (!StartThread(CellVolumeThread, &work[static_cast<size_t>(i)], i + 1)) return kInputError;
  }
  running[0].store(1, std::memory_order_release);
  CellVolumeThread(&work[0]);
  for (int32_t i = 1; i < workers; ++i) {
    while (running[static_cast<size_t>(i)].load(std::memory_order_acquire) != 0) YieldThread();
  }
  // Overwrites the last progress line with spaces and returns to its start.
  if (geometry::setupProgress.lastLineLength > 0) printf("%*s\r", geometry::setupProgress.lastLineLength, "");
  std::vector<uint64_t> hits(nc, 0);
  std::vector<VECTOR> lo(nc), hi(nc);
  CombineCellVolumes(p, work.data(), workers, blocks, nullptr, hits.data(), lo.data(), hi.data(), nullptr);
  for (size_t c = 0; c < nc; ++c) {
    // Widens each hit cell's box by the extent of its hits, on top of the boxes of its complete
    // voxels.
    if (hits[c] > 0) WidenBox(static_cast<int32_t>(c), lo[c], hi[c]);
  }
  if (!cavities.empty()) WarnHoles(p, work.data(), workers, cavities);

  // Estimates: complete volume + partial volume x fraction of points inside.
  for (size_t c = 0; c < nc; ++c) {
    if (!wanted[c] || VolumeOwner(static_cast<int32_t>(c)) != static_cast<int32_t>(c)) continue;
    const double n = static_cast<double>(static_cast<int32_t>(c) == p.sourceCell &&
                                                 directives::source.sourcePositionType == kSourcePositionVolume
                                             ? o.nRandSourceVolume
                                             : o.nRandCellVolume);
    const double fraction = static_cast<double>(hits[c]) / n;
    // E.g. partial volume 20, n = 1000 and 250 hits give fraction 0.25, an estimate of 5 plus the
    // complete volume, and a sigma of 20 x sqrt(0.25 x 0.75 / 1000), about 0.27.
    const double estimate = r.partialVolume[c] * fraction + r.completeVolume[c];
    const double sigma = r.partialVolume[c] * std::sqrt(fraction * (1.0 - fraction) / n);
    const double given = GivenVolume(static_cast<int32_t>(c));
    if (given < 0.0) {
      r.cellVolume[c] = estimate;
      r.cellVolumeSigma[c] = sigma;
      continue;
    }
    r.cellVolume[c] = given;
    // A zero estimate skips the comparison, which would divide by it.
    if (estimate == 0.0) continue;
    // When ten sigmas exceed 1 % of the estimate, the given volume is tested in sigmas; otherwise
    // it is tested against the 1 % relative tolerance.
    if (kVolumeSigmas * sigma > kVolumeTolerance * estimate) {
      if (std::fabs(given - estimate) > kVolumeSigmas * sigma)
        WarnGivenVolume(static_cast<int32_t>(c), given, estimate, true);
    } else if (std::fabs(given / estimate - 1.0) > kVolumeTolerance) {
      WarnGivenVolume(static_cast<int32_t>(c), given, estimate, false);
    }
  }
  if (directives::source.sourcePositionType == kSourcePositionVolume) {
    const size_t s = static_cast<size_t>(p.sourceCell);
    // No random point inside the source cell: the run could not place a
    // source particle (its search would give up only after 1e8 misses).
    if (hits[s] == 0 && r.completeVolume[s] == 0.0) {
      printf(
          "Error: None of the %u random points of the source cell %d lies inside it: the cell has no volume, or too "
          "little to be sampled (check its surfaces and inner cells, or raise N_RAND_SOURCE_VOLUME).\n",
          o.nRandSourceVolume, CellAt(p.sourceCell).number);
      return kInputError;
    }
    // The ratio of the cell's volume, which may be a given one, to the volume of the voxels
    // sampled for it.
    printf("Estimated source point sampling efficiency = %g %%.\n",
           100.0 * r.cellVolume[s] / (r.partialVolume[s] + r.completeVolume[s]));
  }
  return kOk;
}

void WarnAnalysisCodes() {
  for (int32_t c = 0; c < Cells(); ++c) {
    // Only codes -1, -2 and -3 warn; codes cleared earlier (an interior point found, or a voxel
    // wholly inside the cell) print nothing.
    const int32_t code = directives::geometry.analysisStatus[static_cast<size_t>(c)];
    const int32_t id = CellAt(c).number;
    if (code == -1) {
      printf(
          "Warning: The volume of cell %d might be zero (geometry of that cell could not be checked completely, "
          "because some of the edges could not be parameterized).\n",
          id);
    } else if (code == -2) {
      printf(
          "Warning: An interior point of cell %d has not been found (only a surface point has been found). It "
          "could be because of a user error in specification of the cell geometry, or because of a highly "
          "irregular shape of the cell.\n",
          id);
    } else if (code == -3) {
      printf(
          "Warning: The geometry check of cell %d could not be completed. An interior point of the cell has not "
          "been found. It could be because of a user error in specification of the cell geometry, or because of "
          "a highly irregular shape of the cell.\n",
          id);
    }
  }
}

}  // namespace

void ResetGeometrySetUp() {
  // Both the result and the tracker's tables are cleared, so a failed set-up leaves no stale
  // tables behind.
  setup::geometrySetUpResult = GEOMETRYSETUPRESULT{};
  geometry::hostGeometryTables = GeometryTables{};
}

Status SetUpComplexGeometry() {
  ResetGeometrySetUp();
  // Returns at the first step that fails, leaving the reset state plus whatever the steps before
  // it filled.
  if (Cells() == 0) {
    printf("Error: There are no cells defined.\n");
    return kInputError;
  }
  if (Status s = CheckPointBudget()) return s;
  if (Status s = LayOutPlanes()) return s;
  FindPlaneSides();
  // Shared by the enclosure and pair checks; the pair check prints the notice when it is set.
  uint8_t undecided = 0;  // a pair or an enclosure rests on an undecided analysis
  if (Status s = CheckEnclosures(&undecided)) return s;
  if (Status s = BuildVoxelData()) return s;
  if (directives::geometrySetup.checkForIntersections != 0) {
    if (Status s = CheckPairs(&undecided)) return s;
  }
  VOLUMEPREP prep;
  if (Status s = PrepareVolumes(&prep)) return s;
  if (Status s = EstimateVolumes(prep)) return s;
  WarnAnalysisCodes();
  // The tracker's view of the tables, read-only from here on.
  geometry::hostGeometryTables =
      GeometryTables{directives::geometry.surf.data(), directives::geometry.cell.data(), Grid(),
                     directives::geometryPrecision.distancePrecision, directives::geometryPrecision.anglePrecision};
  return kOk;
}
