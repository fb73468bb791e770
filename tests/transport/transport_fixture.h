// A small problem for the history-loop tests: one layer (0 <= z <= 1 cm), a
// source described in the Constants record, the run's streams dealt to workers
// as the driver deals them, and a stand-in step that records what it sees.
#pragma once

#include <cstdint>
#include <vector>

#include "core/constants.h"
#include "core/randgen.h"
#include "core/stream_control.h"
#include "core/task.h"
#include "tests/geometry/geometry_test_world.h"

// Fills the host Constants with a 1 MeV photon point source at (0, 0, -1)
// aimed along +z at a layer 1 cm thick whose front face is z = 0.
void SetSimpleProblem();

namespace test_world {
struct World;
}

// A source particle (of the problem's kind, k.part) that the tracking holds
// on a boundary, in `world`: a void box cell numbered 7 (planes x, y, z = -2
// and 2, grid planes on them, the voxel inside wholly the cell's), made the
// problem's geometry; the source starts in that voxel 1e-13 cm inside the
// face x = 2, running along it at 1e-10 rad. Every search leaves the cell
// across that face where it starts, 1e-3 cm before the ray reaches the face;
// the location finds the cell again, and the nudge moves x by 1e-22 cm,
// nothing. The geometry tables stay the world's until the caller stores
// others. A worker needs tracker work arrays of 8 x 8 x 8.
void UseBoxThatHoldsTheSource(test_world::World& world);

// Gives k the source frames of a pencil beam along +z: identity direction and
// position frames, a cone of zero opening, geometry precisions of 1e-12 and no
// entry surface.
void SetPencilBeamFrames(Constants& k);

// Makes world the problem's complex geometry in k (a geometry of one cell,
// cell 0, a void numbered 7), with the pencil beam of SetSimpleProblem
// turned along +x and starting each history at `entry` in that cell.
void AimBeamIntoVoidCell(Constants& k, test_world::World& world, VECTOR entry);

// The run's streams: nStreams generators seeded with `seed`, stream s starting
// at source particle s and advancing by nStreams, N histories in all.
struct STREAMTABLES {
  std::vector<STREAMCONTROL> control;
  std::vector<CRandGen> generators;
};
void DealStreams(STREAMTABLES& tables, int32_t nStreams, uint64_t N, int32_t seed);

// Gives worker t of nWorkers its streams t, t + nWorkers, ... and resets its
// loop fields as the driver does before a run.
void GiveStreams(CTask& task, int32_t t, int32_t nWorkers, int32_t nStreams);

// One step of a stand-in particle: what the step saw.
struct STEPRECORD {
  int32_t stream;
  uint64_t particle;  // source-particle number of the history
  double E;
  uint8_t kind;
  uint8_t org;
  VECTOR pos;
  VECTOR dir;
  double xi;          // one draw of the step's generator
};
