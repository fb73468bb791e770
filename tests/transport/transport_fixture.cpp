/*
 * Builds the host state that the history-loop tests run on. SetSimpleProblem clears and fills
 * core::hostConstants with a single-energy photon pencil beam, and the geometry helpers then
 * overwrite parts of that record for a one-cell test world. DealStreams fills the caller's stream
 * tables and points core::runStreams at them. GiveStreams writes through those pointers, so
 * DealStreams must run first and the tables must outlive the run.
 */
#include "tests/transport/transport_fixture.h"

#include <cstring>

#include "geometry/geometry_tables.h"
#include "tests/geometry/geometry_test_world.h"

namespace {
// k.E_source keeps a pointer to this array, so it must have static storage.
double singleEnergy[1] = {1.0e6};
}

void SetSimpleProblem() {
  // Zeroing first leaves every field not set below at zero, and the helpers rely on that.
  std::memset(&core::hostConstants, 0, sizeof(core::hostConstants));
  Constants& k = core::hostConstants;
  k.pi = 3.141592653589793;
  k.restEn = 510998.95;
  k.trackPos = 1;
  k.part = kPhoton;
  k.nEnerg = 1;
  k.E_source = singleEnergy;
  k.cumulativeWeight[0] = 0.0;
  k.cumulativeWeight[1] = 1.0;
  k.w = 1.0;
  k.surface_C = 1.0;
  k.beam_C = 1.0;
  k.entry_Z = 0.0;
  k.sourcePositionType = 1;
  k.sourceDirectionType = 1;
  k.sourceCenter[2] = -1.0;
  SetPencilBeamFrames(k);
}

void SetPencilBeamFrames(Constants& k) {
  k.sourceConeOneMinusCos = 0.0;
  for (int i = 0; i < 3; ++i) {
    // Entries 0, 4 and 8 form the diagonal of a 3 x 3 matrix stored by rows. The other entries
    // keep whatever the record held, which is zero after SetSimpleProblem.
    k.Q_source_direction[4 * i] = 1.0;
    k.Q_source_position[4 * i] = 1.0;
  }
  k.anglePrecision = 1e-12;
  k.distancePrecision = 1e-12;
  k.entrySurface = -1;
}

void AimBeamIntoVoidCell(Constants& k, test_world::World& world, VECTOR entry) {
  world.cells[0].number = 7;
  world.cells[0].material = -1;
  StoreGeometryTables(k, world.tables);
  k.complexGeometry = 1;
  k.cell = world.cells.data();
  k.nCells = 1;
  k.beam_A = 1.0;
  // Along with beam_A = 1, this turns the beam from +z to +x.
  k.beam_C = 0.0;
  k.entry_X = entry.x;
  k.entry_Y = entry.y;
  k.entry_Z = entry.z;
  k.entryVoxel = world.VoxelOf(entry);
  k.entryCell = 0;
}

void UseBoxThatHoldsTheSource(test_world::World& world) {
  const VECTOR ex = Init(1, 0, 0), ey = Init(0, 1, 0), ez = Init(0, 0, 1);
  world.surf = {MakePlane(Init(-2, 0, 0), ex), MakePlane(Init(2, 0, 0), ex),  MakePlane(Init(0, -2, 0), ey),
                MakePlane(Init(0, 2, 0), ey),  MakePlane(Init(0, 0, -2), ez), MakePlane(Init(0, 0, 2), ez)};
  world.AddCell({0, 1, 2, 3, 4, 5}, {+1, -1, +1, -1, +1, -1});
  const std::vector<double> planes[3] = {{-2, 2}, {-2, 2}, {-2, 2}};
  world.Build(planes, [](const double lo[3], const double hi[3], test_world::VoxelListing& vs) {
    bool inside = true;
    for (int a = 0; a < 3; ++a) inside = inside && lo[a] >= -2 && hi[a] <= 2;
    if (inside)
      vs.containerCell = 0;
    else
      vs.cells.clear();
  });
  Constants& k = core::hostConstants;
  // The source starts in the box's voxel: a location from there would place
  // it beyond the face it lies within the precision of.
  AimBeamIntoVoidCell(k, world, Init(2.0 - 1e-13, 0.0, 0.0));
  // Since 1 + 1e-20 rounds to 1, this vector already has unit length.
  const VECTOR u = Init(1e-10, 1.0, 0.0);
  k.beam_A = u.x;
  k.beam_B = u.y;
  k.beam_C = u.z;
}

void DealStreams(STREAMTABLES& tables, int32_t nStreams, uint64_t N, int32_t seed) {
  // Each slot starts as {-1, -1, 0}, and the loop then gives stream s its first source particle,
  // s.
  tables.control.assign(nStreams, STREAMCONTROL{-1, -1, 0});
  tables.generators.assign(nStreams, CRandGen());
  for (int32_t s = 0; s < nStreams; ++s) {
    tables.control[s].nextParticle = static_cast<uint64_t>(s);
    SeedStream(tables.generators[s], s, seed);
  }
  core::runStreams.streamControl = tables.control.data();
  core::runStreams.randGens = tables.generators.data();
  core::runStreams.nStreams_tot = nStreams;
  core::runStreams.cpuParticleShare.store(N);
  core::runStreams.cpuStride = static_cast<uint64_t>(nStreams);
  core::hostConstants.nStreams_tot = nStreams;
}

void GiveStreams(CTask& task, int32_t t, int32_t nWorkers, int32_t nStreams) {
  std::vector<int32_t> list;
  // For example, worker 1 of 3 with 8 streams gets streams 1, 4 and 7.
  for (int32_t s = t; s < nStreams; s += nWorkers) {
    list.push_back(s);
    // The shared control record marks worker t as the owner of the stream.
    core::runStreams.streamControl[s].task = t;
  }
  task.SetStreamList(list.data(), static_cast<int32_t>(list.size()));
  task.threadNo = t;
  task.nBanked = -1;
  task.maxBanked = -1;
  task.state = kStateHistoryEnded;
}
