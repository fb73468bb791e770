/*
 * Estimates cell volumes by sampling random points block by block and summing the per-worker
 * counts afterwards. CellVolumeThread maps each block of its range to a cell with CellOfBlock,
 * drops it through SkipBlock, and otherwise hands it to RunBlock. RunBlock seeds the generator
 * from the block number, draws a voxel weighted by volume and a point in that voxel's box, then
 * tests the point against the voxel's cells and their inner cells. Each worker writes only its own
 * VOLUMETHREADDATA; the problem is only read. A cell's notYetHit flag keeps its surface test
 * strict until a first point is found. CombineCellVolumes and CombineHoles then merge the records
 * on the calling thread.
 */
#include "geometry/cell_volumes.h"

#include "geometry/setup_progress.h"
#include "geometry/surface_functions.h"

namespace {

// True when p lies in the cell of slot j of voxel v: the voxel's containing
// cell holds it without a test; otherwise sense x f over the cell's surfaces in
// the voxel must exceed the surface's tolerance (strict, while the cell has no
// point yet, so that a first point is safely inside) or be >= 0.
bool InsideVoxelCell(const GeometryTables& g, const VOXEL& v, int j, const VECTOR* p, bool strict) {
  // Slot j is the voxel's containing cell when containerCell equals -2 - j (slot 0 gives -2, slot
  // 3 gives -5), so no surface test is needed.
  if (v.containerCell == -2 - j) return true;
  for (int k = 0; k < v.nCellSurf[j]; ++k) {
    const SURFACE* s = &g.surf[v.cellSurf[j][k]];
    const double f = v.cellSense[j][k] * DistanceToSurface(p, s);
    // Both tests are negated comparisons, so a NaN f fails in either mode.
    if (strict ? !(f > SurfaceTolerance(s, *p, g.distancePrecision)) : !(f >= 0.0)) return false;
  }
  return true;
}

// True when p lies in a cell of voxel v enclosed by cell c, or by any cell of
// C's union when C belongs to one.
bool InsideInnerCell(const GeometryTables& g, const VOXEL& v, int32_t c, int32_t unionOfC, const VECTOR* p,
                     bool strict) {
  for (int j = 0; j < v.nCells; ++j) {
    const int32_t e = g.cells[v.cells[j]].enclosingCell;
    if (e < 0) continue;
    // With unionOfC at -1, only cells enclosed by c itself are tested.
    if (e != c && !(unionOfC >= 0 && g.cells[e].unionIndex == unionOfC)) continue;
    if (InsideVoxelCell(g, v, j, p, strict)) return true;
  }
  return false;
}

// The first point sets both corners and later points widen them; boxStarted is what tells
// CombineCellVolumes that a box exists.
void GrowBox(VOLUMETHREADDATA* d, int32_t cell, VECTOR p) {
  if (!d->boxStarted[cell]) {
    d->hitMin[cell] = p;
    d->hitMax[cell] = p;
    d->boxStarted[cell] = 1;
    return;
  }
  WidenBox(d->hitMin[cell], d->hitMax[cell], p);
}

// A point of a block of cell C that cell C does not count: a point of a hole
// when it lies in a cavity and in no cell of its voxel, counted in the blocks
// of the voxel's hole-sampling cell.
void NoteHolePoint(const CellVolumeProblem& p, VOLUMETHREADDATA* d, const VOXEL& v, VECTOR point, int64_t b,
                   int32_t C) {
  const GeometryTables& g = p.geometry;
  const int32_t cavity = CavityHolding(g, p.cavities, p.nCavities, point);
  // Only the voxel's hole-sampling cell counts its hole points, so a voxel sampled by several
  // cells' blocks adds its holes once.
  if (cavity < 0 || HoleSamplingCell(p, v) != C) return;
  for (int j = 0; j < v.nCells; ++j) {
    if (InsideVoxelCell(g, v, j, &point, false)) return;
  }
  d->holeCount[C] += 1;
  d->cavityHit[cavity] = 1;
  // Blocks run in increasing order, so this keeps the worker's lowest hole block; CombineHoles
  // then takes the lowest block over all workers.
  if (d->holeBlock < 0) {
    d->holeBlock = b;
    d->holePoint = point;
  }
}

// True when the block of cell C is to be skipped.
bool SkipBlock(const CellVolumeProblem& p, const VOLUMETHREADDATA* d, int32_t C) {
  const int32_t u = p.geometry.cells[C].unionIndex;
  // Union members other than the first cell are sampled through the first cell's blocks. An
  // unwanted cell still runs while notYetHit is set, only to find a first point.
  if (u >= 0 && p.unionData[u].cells[0] != C) return true;
  if (p.nCellVoxels[C] <= 0) return true;
  return !p.volumeWanted[C] && !d->notYetHit[C];
}

// Samples the points of block b of cell C.
void RunBlock(const CellVolumeProblem& p, VOLUMETHREADDATA* d, CRandGen& rng, int64_t b, int32_t C) {
  const GeometryTables& g = p.geometry;
  const int32_t unionOfC = g.cells[C].unionIndex;
  const bool wanted = p.volumeWanted[C] != 0;
  int32_t first = 0, second = 0;
  // The seeds depend only on the block number and run seed, so a block draws the same points
  // whichever worker runs it.
  BlockSeeds(b, p.SEED, &first, &second);
  rng.RandomInitialise(first, second);

  for (uint32_t i = 0; i < p.RAND_BLOCK_SIZE; ++i) {
    // Voxel and point.
    const VOXEL& v = g.grid.voxels[SampleCellVoxel(p, C, rng)];
    const VECTOR point = SamplePointInVoxel(g.grid, v, rng);

    // Cells of the point: C alone, or the members of its union.
    bool counted = false;
    bool pending = false;
    for (int j = 0; j < v.nCells; ++j) {
      const int32_t c = v.cells[j];
      if (unionOfC < 0) {
        if (c != C) continue;
      } else if (g.cells[c].unionIndex != unionOfC || (counted && !d->notYetHit[c])) {
        continue;
      }
      const bool strict = d->notYetHit[c] != 0;
      if (strict) pending = true;
      if (!InsideVoxelCell(g, v, j, &point, strict)) continue;
      // A point in an inner cell counts for no cell.
      if ((g.cells[c].innerCellCount != 0 || unionOfC >= 0) && InsideInnerCell(g, v, c, unionOfC, &point, strict))
        break;
      d->notYetHit[c] = 0;
      counted = true;
      // For a wanted cell, the hit and box are recorded once under C, the cell that stands for its
      // union.
      if (wanted) {
        d->hitCount[C] += 1;
        GrowBox(d, C, point);
        break;
      }
      // In an unwanted union, the loop goes on so that other members can also clear notYetHit.
      if (unionOfC < 0) break;
    }
    d->pointsDone += 1;
    if (wanted && !counted && d->holeCount != nullptr) NoteHolePoint(p, d, v, point, b, C);

    // Early end of a block that only looks for a first point.
    if (!wanted && (counted || !pending)) {
      d->pointsToDo -= static_cast<int64_t>(p.RAND_BLOCK_SIZE - i - 1);
      break;
    }

    // Progress (worker 0).
    if (d->threadNumber == 0 && d->pointsDone % kProgressPointStride == 0)
      ShowSetupProgress(kPhaseCellVolumes, d->pointsDone, d->pointsToDo);
  }
}

}  // namespace

bool IsCellCavity(const GeometryTables& g, int32_t c, int32_t k) {
  const CELL& cell = g.cells[c];
  const SURFACE& sphere = g.surf[cell.surfaces[k]];
  // A sense of 1 on side k puts the cell outside the sphere.
  if (sphere.type != kSurfaceSphere || cell.senses[k] != 1) return false;
  for (int j = 0; j < cell.nSurf; ++j) {
    if (j == k) continue;
    const SURFACE* s = &g.surf[cell.surfaces[j]];
    // The signed distance from the sphere's centre to surface j, on the cell's side, must reach
    // the radius less the tolerance, so that the ball stays on the cell's side.
    const double clearance = cell.senses[j] * DistanceToSurface(&sphere.point, s);
    if (clearance < sphere.radius - SurfaceTolerance(s, sphere.point, g.distancePrecision)) return false;
  }
  return true;
}

int32_t CavityHolding(const GeometryTables& g, const CELLCAVITY* cavities, int32_t nCavities, VECTOR p) {
  for (int32_t i = 0; i < nCavities; ++i) {
    const CELL& cell = g.cells[cavities[i].cell];
    // A negative distance is taken as p lying inside the cavity's ball.
    if (DistanceToSurface(&p, &g.surf[cell.surfaces[cavities[i].side]]) < 0.0) return i;
  }
  return -1;
}

int64_t PointsOfCell(const CellVolumeProblem& p, int32_t c) {
  if (p.RAND_BLOCK_SIZE == 0 || p.N_RAND_CELL_VOLUME <= 0) return 0;
  // Rounds are rounded up: 1050 points in blocks of 100 give 11 rounds, so 1100 points for a cell
  // with one block per round.
  const int64_t rounds = (p.N_RAND_CELL_VOLUME + p.RAND_BLOCK_SIZE - 1) / p.RAND_BLOCK_SIZE;
  const int64_t blocks =
      p.sourcePositionType == kSourcePositionVolume && c == p.sourceCell ? SourceBlocksPerRound(p) : 1;
  return rounds * blocks * p.RAND_BLOCK_SIZE;
}

int32_t HoleSamplingCell(const CellVolumeProblem& p, const VOXEL& v) {
  for (int j = 0; j < v.nCells; ++j) {
    const int32_t u = p.geometry.cells[v.cells[j]].unionIndex;
    // A union member is mapped to the union's first cell, which samples for the whole union.
    const int32_t owner = u >= 0 ? p.unionData[u].cells[0] : v.cells[j];
    if (p.volumeWanted[owner] && p.nCellVoxels[owner] > 0) return owner;
  }
  return -1;
}

int32_t SourceBlocksPerRound(const CellVolumeProblem& p) {
  if (p.sourcePositionType != kSourcePositionVolume || p.N_RAND_CELL_VOLUME <= 0) return 1;
  // Integer division: 5e6 source points over 1e6 cell points give 5 blocks, while 5e5 over 1e6
  // gives 0, raised to 1.
  const int64_t k = p.N_RAND_SOURCE_VOLUME / p.N_RAND_CELL_VOLUME;
  return k < 1 ? 1 : static_cast<int32_t>(k);
}

int32_t CellOfBlock(int64_t block, int32_t nCells, int32_t sourceCell, int32_t sourceBlocksPerRound) {
  const int64_t k = sourceBlocksPerRound;
  // Each round has nCells - 1 + k slots. Slots up to sourceCell map to themselves, the k slots
  // from sourceCell map to the source cell, and later slots shift down by k - 1. With nCells 4,
  // source 1 and k 3, slots 0 to 5 give cells 0,1,1,1,2,3.
  const int64_t slot = block % (nCells - 1 + k);
  if (k > 1 && slot > sourceCell) return static_cast<int32_t>(slot < sourceCell + k ? sourceCell : slot + 1 - k);
  return static_cast<int32_t>(slot);
}

void BlockSeeds(int64_t block, int32_t seed, int32_t* first, int32_t* second) {
  const int64_t q = block / kBlockSeedPeriod;
  // The expression equals seed + (block mod 30000). With block 65000 and seed 10, first is 2 and
  // second is 5010.
  int64_t s = seed - kBlockSeedPeriod * q + block;
  if (s >= CRandGen::kMaxKL) s -= CRandGen::kMaxKL;
  *first = static_cast<int32_t>(q);
  *second = static_cast<int32_t>(s);
}

int32_t FindVolumeEntry(const double* cumulative, int32_t count, double target) {
  // The search starts at the middle and moves half the remaining gap toward lo or hi until the
  // step truncates to 0. With cumulative [0,10,20,30] and target 25: m goes 2 then 3, hi becomes
  // 3, the step is (2-3)/2 = 0, and the result is 2.
  int32_t lo = 0, hi = count, m = count / 2, step = 0;
  do {
    if (target < cumulative[m]) {
      hi = m;
      step = (lo - m) / 2;
    } else {
      lo = m;
      step = (hi - m) / 2;
    }
    m += step;
  } while (step != 0);
  return lo;
}

int32_t SampleCellVoxel(const CellVolumeProblem& p, int32_t cell, CRandGen& rng) {
  const int32_t count = p.nCellVoxels[cell];
  // With a single voxel no random number is drawn. SkipBlock keeps cells with no voxels away from
  // this path.
  if (count < 2) return p.cellVoxels[cell][0];
  const double target = rng.random() * p.cellVoxelTotal[cell];
  return p.cellVoxels[cell][FindVolumeEntry(p.cellVoxelCumulative[cell], count, target)];
}

VECTOR SamplePointInVoxel(const VoxelGrid& grid, const VOXEL& v, CRandGen& rng) {
  // The voxel spans from grid plane firstX - 1 to plane firstX + extraX, that is, extraX + 1 grid
  // intervals.
  const double xlo = grid.xCoord[v.firstX - 1], xhi = grid.xCoord[v.firstX + v.extraX];
  const double ylo = grid.yCoord[v.firstY - 1], yhi = grid.yCoord[v.firstY + v.extraY];
  const double zlo = grid.zCoord[v.firstZ - 1], zhi = grid.zCoord[v.firstZ + v.extraZ];
  VECTOR r;
  // The draw order x, y, z is part of what fixes each block's points.
  r.x = xlo + rng.random() * (xhi - xlo);
  r.y = ylo + rng.random() * (yhi - ylo);
  r.z = zlo + rng.random() * (zhi - zlo);
  return r;
}

int64_t CellVolumeBlockCount(const CellVolumeProblem& p) {
  if (p.nCells <= 0 || p.RAND_BLOCK_SIZE == 0 || p.N_RAND_CELL_VOLUME <= 0) return 0;
  const int64_t rounds = (p.N_RAND_CELL_VOLUME + p.RAND_BLOCK_SIZE - 1) / p.RAND_BLOCK_SIZE;
  // For example, 11 rounds with 4 cells and k = 3 give 11 x 6 = 66 blocks.
  return rounds * (p.nCells - 1 + SourceBlocksPerRound(p));
}

void CellVolumeBlockRange(int64_t nBlocks, int32_t nWorkers, int32_t w, int32_t* first, int32_t* last) {
  const int64_t base = nBlocks / nWorkers, extra = nBlocks % nWorkers;
  // With 10 blocks and 3 workers, base is 3 and extra is 1, so the ranges are 0-3, 4-6 and 7-9.
  const int64_t start = w * base + (w < extra ? w : extra);
  *first = static_cast<int32_t>(start);
  *last = static_cast<int32_t>(start + base + (w < extra ? 1 : 0) - 1);
}

void CellVolumeThread(void* volumeThreadData) {
  VOLUMETHREADDATA* d = static_cast<VOLUMETHREADDATA*>(volumeThreadData);
  const CellVolumeProblem& p = *d->problem;
  CRandGen rng;
  const int32_t k = SourceBlocksPerRound(p);
  d->pointsDone = 0;
  // pointsToDo starts at the whole range and is lowered for skipped blocks and early ends; it is
  // used only for progress.
  d->pointsToDo =
      d->lastBlock >= d->firstBlock ? static_cast<int64_t>(d->lastBlock - d->firstBlock + 1) * p.RAND_BLOCK_SIZE : 0;
  for (int64_t b = d->firstBlock; b <= d->lastBlock; ++b) {
    const int32_t C = CellOfBlock(b, p.nCells, p.sourceCell, k);
    if (SkipBlock(p, d, C)) {
      d->pointsToDo -= p.RAND_BLOCK_SIZE;
      continue;
    }
    RunBlock(p, d, rng, b, C);
  }
  // The release store makes the record's writes visible to the caller's acquire poll, so it must
  // stay the thread's last action.
  p.geomThreadRunning[d->threadNumber].store(0, std::memory_order_release);
}

void CombineCellVolumes(const CellVolumeProblem& p, const VOLUMETHREADDATA* workers, int32_t nWorkers, int64_t nBlocks,
                        double* volume, uint64_t* hits, VECTOR* boxMin, VECTOR* boxMax, int32_t* notYetHit) {
  const int32_t k = SourceBlocksPerRound(p);
  for (int32_t c = 0; c < p.nCells; ++c) {
    // Sums over the workers.
    uint64_t h = 0;
    bool started = false, missing = true;
    VECTOR lo{}, hi{};
    for (int32_t w = 0; w < nWorkers; ++w) {
      const VOLUMETHREADDATA& d = workers[w];
      h += d.hitCount[c];
      if (!d.notYetHit[c]) missing = false;
      if (!d.boxStarted[c]) continue;
      if (!started) {
        lo = d.hitMin[c];
        hi = d.hitMax[c];
        started = true;
        continue;
      }
      WidenBox(lo, hi, d.hitMin[c]);
      WidenBox(lo, hi, d.hitMax[c]);
    }
    if (hits) hits[c] = h;
    if (boxMin) boxMin[c] = lo;
    if (boxMax) boxMax[c] = hi;
    // When no worker found a point, worker 0's flag is copied unchanged; any worker's hit clears
    // the cell's flag.
    if (notYetHit && nWorkers > 0) notYetHit[c] = missing ? workers[0].notYetHit[c] : 0;

    // Volume from the points sampled for the cell.
    if (!volume) continue;
    volume[c] = -1.0;
    const int32_t u = p.geometry.cells[c].unionIndex;
    // Volume stays -1 for unwanted cells, for union members other than the first, and for cells
    // with no voxels.
    if (!p.volumeWanted[c] || (u >= 0 && p.unionData[u].cells[0] != c) || p.nCellVoxels[c] <= 0) continue;
    int64_t blocks = 0;
    // The cell's blocks are counted by replaying CellOfBlock over every block. A total of 8 cm^3
    // with 250 hits out of 1000 points gives 2 cm^3.
    for (int64_t b = 0; b < nBlocks; ++b) blocks += CellOfBlock(b, p.nCells, p.sourceCell, k) == c;
    const double points = static_cast<double>(blocks) * p.RAND_BLOCK_SIZE;
    volume[c] = points > 0.0 ? p.cellVoxelTotal[c] * static_cast<double>(h) / points : 0.0;
  }
}

HOLEESTIMATE CombineHoles(const CellVolumeProblem& p, const VOLUMETHREADDATA* workers, int32_t nWorkers,
                          uint8_t* cavityHit) {
  HOLEESTIMATE e;
  for (int32_t i = 0; i < p.nCavities; ++i) cavityHit[i] = 0;
  for (int32_t c = 0; c < p.nCells; ++c) {
    uint64_t count = 0;
    for (int32_t w = 0; w < nWorkers; ++w) count += workers[w].holeCount ? workers[w].holeCount[c] : 0;
    // Hole points come only from wanted cells' blocks, which never end early, so the planned
    // points of PointsOfCell are the points actually sampled.
    const double points = static_cast<double>(PointsOfCell(p, c));
    if (count == 0 || !(points > 0.0)) continue;
    const double fraction = static_cast<double>(count) / points;
    e.volume += p.cellVoxelTotal[c] * fraction;
    // Binomial variance of the estimate: volume squared times f(1 - f) / n.
    e.variance += p.cellVoxelTotal[c] * p.cellVoxelTotal[c] * fraction * (1.0 - fraction) / points;
  }
  for (int32_t w = 0; w < nWorkers; ++w) {
    const VOLUMETHREADDATA& d = workers[w];
    if (d.holeCount == nullptr) continue;
    for (int32_t i = 0; i < p.nCavities; ++i) cavityHit[i] |= d.cavityHit[i];
    // Taking the lowest block makes the reported first point independent of how blocks were split
    // among workers.
    if (d.holeBlock >= 0 && (e.block < 0 || d.holeBlock < e.block)) {
      e.block = d.holeBlock;
      e.point = d.holePoint;
    }
  }
  return e;
}
