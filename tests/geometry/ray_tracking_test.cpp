// Ray tracking through cells and voxels: locating points, entering cells from
// outside, following rays from boundary to boundary, on small hand-built
// geometries with hand-built voxel grids.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "geometry/length_tolerance.h"
#include "geometry/ray_tracking.h"
#include "tests/geometry/geometry_test_surfaces.h"
#include "tests/geometry/geometry_test_world.h"

namespace {

using namespace test_world;

constexpr double kLengthTolerance = 1e-9;  // analytic against tracked lengths, cm

VECTOR Unit3(VECTOR v) { return v / Norm(v); }

// Result of one call.
struct Call {
  TrackerState state;
  VECTOR out;
  double distance;
  int16_t surface;
  int status;
};

Call Track(const World& w, TrackerState st, VECTOR start, VECTOR dir, int16_t surface, double maxDistance) {
  Call c{st, {}, -1.0, surface, 0};
  c.status = EntryExitPoint(w.tables, w.work, &c.state, &c.out, &start, &dir, &c.distance, &c.surface, maxDistance);
  return c;
}

Call Locate(const World& w, VECTOR p, VECTOR dir, int16_t surface = -1) {
  return Track(w, TrackerState{-1, -1, 0}, p, dir, surface, 0.0);
}

struct Segment {
  int cell;
  double length;
  VECTOR from;
};

// Follows a ray the way the transport does: locate (or enter), track to the
// boundary, move there, locate again, until the ray leaves the geometry.
// Returns false when a call misbehaves (an unbounded cell, too many steps).
bool Walk(const World& w, VECTOR start, VECTOR dir, std::vector<Segment>* segments, double* gaps = nullptr) {
  TrackerState st{-1, -1, 0};
  int16_t surface = -1;
  VECTOR pos = start;
  for (int step = 0; step < 100; ++step) {
    VECTOR out;
    double d;
    EntryExitPoint(w.tables, w.work, &st, &out, &pos, &dir, &d, &surface, 0.0);
    if (st.cellIndex < 0) return surface == -2;
    if (gaps) *gaps += d;
    pos = out;
    const int cell = w.CellOf(st);
    EntryExitPoint(w.tables, w.work, &st, &out, &pos, &dir, &d, &surface, -1.0);
    if (st.cellIndex >= 0) return false;  // no boundary ahead: the cell would be unbounded
    segments->push_back(Segment{cell, d, pos});
    pos = out;
  }
  return false;
}

// Parameter interval [t0, t1] of the ray inside a sphere; false when it misses.
bool SphereChord(VECTOR centre, double R, VECTOR p, VECTOR u, double* t0, double* t1) {
  const VECTOR w = p - centre;
  const double b = Dot(w, u), c = Dot(w, w) - R * R, disc = b * b - c;
  if (disc <= 0.0) return false;
  *t0 = -b - std::sqrt(disc);
  *t1 = -b + std::sqrt(disc);
  return true;
}

// Interval of the ray inside the box [lo, hi]^3 (slab method).
bool BoxChord(double lo, double hi, VECTOR p, VECTOR u, double* t0, double* t1) {
  *t0 = -INFINITY;
  *t1 = INFINITY;
  const double pc[3] = {p.x, p.y, p.z}, uc[3] = {u.x, u.y, u.z};
  for (int a = 0; a < 3; ++a) {
    if (uc[a] == 0.0) {
      if (pc[a] < lo || pc[a] > hi) return false;
      continue;
    }
    double a0 = (lo - pc[a]) / uc[a], a1 = (hi - pc[a]) / uc[a];
    if (a0 > a1) std::swap(a0, a1);
    *t0 = std::max(*t0, a0);
    *t1 = std::min(*t1, a1);
  }
  return *t0 < *t1;
}

// Interval of the ray inside the cylinder x^2 + y^2 < R^2, |z| < h.
bool CylinderChord(double R, double h, VECTOR p, VECTOR u, double* t0, double* t1) {
  const double A = u.x * u.x + u.y * u.y, B = p.x * u.x + p.y * u.y, C = p.x * p.x + p.y * p.y - R * R;
  if (A == 0.0) return false;
  const double disc = B * B - A * C;
  if (disc <= 0.0) return false;
  *t0 = (-B - std::sqrt(disc)) / A;
  *t1 = (-B + std::sqrt(disc)) / A;
  if (u.z != 0.0) {
    double a0 = (-h - p.z) / u.z, a1 = (h - p.z) / u.z;
    if (a0 > a1) std::swap(a0, a1);
    *t0 = std::max(*t0, a0);
    *t1 = std::min(*t1, a1);
  } else if (std::fabs(p.z) >= h) {
    return false;
  }
  return *t0 < *t1;
}

// Box of nearest and farthest distances from the origin to a voxel's box.
void BoxDistances(const double lo[3], const double hi[3], double* nearest, double* farthest) {
  double n2 = 0.0, f2 = 0.0;
  for (int a = 0; a < 3; ++a) {
    const double c = std::clamp(0.0, lo[a], hi[a]);
    n2 += c * c;
    const double f = std::max(std::fabs(lo[a]), std::fabs(hi[a]));
    f2 += f * f;
  }
  *nearest = std::sqrt(n2);
  *farthest = std::sqrt(f2);
}

const std::vector<double> kSpherePlanes = {-2.5, -1.5, -0.5, 0.5, 1.5, 2.5};

// Two nested spheres about the origin, radii 1 (surface 0) and 2 (surface 1).
// withHash: cell 0 is inside sphere 1 with cell 1 listed after '#' (inner cell,
// depth 1), and the voxels are classified (empty, single cell, containing cell,
// cut). Otherwise cell 0 is the shell {-1, +0} and every voxel lists both cells.
std::unique_ptr<World> NestedSpheres(bool withHash) {
  auto w = std::make_unique<World>();
  w->surf = {MakeSphere(Init(0, 0, 0), 1.0), MakeSphere(Init(0, 0, 0), 2.0)};
  if (withHash) {
    w->AddCell({1}, {-1});
    w->AddCell({0}, {-1}, 0);
  } else {
    w->AddCell({1, 0}, {-1, +1});
    w->AddCell({0}, {-1});
  }
  const std::vector<double> planes[3] = {kSpherePlanes, kSpherePlanes, kSpherePlanes};
  w->Build(planes, [withHash](const double lo[3], const double hi[3], VoxelListing& vs) {
    if (!withHash) return;
    double nearest, farthest;
    BoxDistances(lo, hi, &nearest, &farthest);
    if (nearest > 2.0) {
      vs.cells.clear();
    } else if (farthest < 1.0) {
      vs = VoxelListing{{1}, 0, {0, 1}};
    } else if (nearest > 1.0 && farthest < 2.0) {
      vs = VoxelListing{{0}, 0, {0, 1}};
    } else if (farthest < 2.0) {
      vs = VoxelListing{{0, 1}, -2, {1}};  // cell 0 (slot 0) contains the voxel
    }
  });
  return w;
}

// The box [-2, 2]^3 of planes 0..5 (x -2, x 2, y -2, y 2, z -2, z 2) split by
// plane 6 (x = 0) into cell 0 (x < 0) and cell 1 (x > 0). Grid planes at the
// box faces and at x = 0; each half is one voxel holding its cell only
// (containerCell 0) unless allCells; omitSplit leaves plane 6 out of the
// voxel lists, so each cell ends at the voxel face x = 0.
std::unique_ptr<World> SplitBox(bool allCells, bool omitSplit, bool xPlanes = true) {
  auto w = std::make_unique<World>();
  const VECTOR ex = Init(1, 0, 0), ey = Init(0, 1, 0), ez = Init(0, 0, 1);
  w->surf = {MakePlane(Init(-2, 0, 0), ex), MakePlane(Init(2, 0, 0), ex), MakePlane(Init(0, -2, 0), ey),
             MakePlane(Init(0, 2, 0), ey),  MakePlane(Init(0, 0, -2), ez), MakePlane(Init(0, 0, 2), ez),
             MakePlane(Init(0, 0, 0), ex)};
  w->AddCell({0, 6, 2, 3, 4, 5}, {+1, -1, +1, -1, +1, -1});
  w->AddCell({6, 1, 2, 3, 4, 5}, {+1, -1, +1, -1, +1, -1});
  const std::vector<double> planes[3] = {xPlanes ? std::vector<double>{-2, 0, 2} : std::vector<double>{},
                                         {-2, 2}, {-2, 2}};
  w->Build(planes, [=](const double lo[3], const double hi[3], VoxelListing& vs) {
    bool inside = true;
    for (int a = 0; a < 3; ++a) inside = inside && lo[a] >= -2 && hi[a] <= 2;
    if (!inside && xPlanes) {
      vs.cells.clear();
      return;
    }
    if (omitSplit) vs.omitted = {6};
    if (allCells || !xPlanes) return;
    vs.cells = {lo[0] < 0 ? 0 : 1};
    vs.containerCell = 0;
  });
  return w;
}

// Cylinder x^2 + y^2 < 1 (surface 0) cut by z = +-2, in the box [-2, 2]^3:
// cell 0 the cylinder, cell 1 the rest of the box.
std::unique_ptr<World> CylinderInBox() {
  auto w = std::make_unique<World>();
  const VECTOR ex = Init(1, 0, 0), ey = Init(0, 1, 0), ez = Init(0, 0, 1);
  w->surf = {MakeCylinder(Init(0, 0, 0), ez, 1.0), MakePlane(Init(-2, 0, 0), ex), MakePlane(Init(2, 0, 0), ex),
             MakePlane(Init(0, -2, 0), ey), MakePlane(Init(0, 2, 0), ey), MakePlane(Init(0, 0, -2), ez),
             MakePlane(Init(0, 0, 2), ez)};
  w->AddCell({0, 5, 6}, {-1, +1, -1});
  w->AddCell({1, 2, 3, 4, 5, 6, 0}, {+1, -1, +1, -1, +1, -1, +1});
  const std::vector<double> xy = {-2, -1, 0, 1, 2};
  const std::vector<double> planes[3] = {xy, xy, {-2, 2}};
  w->Build(planes, [](const double lo[3], const double hi[3], VoxelListing& vs) {
    for (int a = 0; a < 3; ++a)
      if (lo[a] < -2 || hi[a] > 2) vs.cells.clear();
  });
  return w;
}

// A slab cell 1.5 < x < 2.5, |y|, |z| < 2 that also lies outside the sphere of
// radius 1 about the origin (surface 0), in one voxel without planes: a ray
// from x = -2 crosses the sphere twice in the void before it enters the cell.
std::unique_ptr<World> VoidSphereThenSlab() {
  auto w = std::make_unique<World>();
  const VECTOR ex = Init(1, 0, 0), ey = Init(0, 1, 0), ez = Init(0, 0, 1);
  w->surf = {MakeSphere(Init(0, 0, 0), 1.0), MakePlane(Init(1.5, 0, 0), ex), MakePlane(Init(2.5, 0, 0), ex),
             MakePlane(Init(0, -2, 0), ey), MakePlane(Init(0, 2, 0), ey), MakePlane(Init(0, 0, -2), ez),
             MakePlane(Init(0, 0, 2), ez)};
  w->AddCell({0, 1, 2, 3, 4, 5, 6}, {+1, +1, -1, +1, -1, +1, -1});
  const std::vector<double> planes[3] = {{}, {}, {}};
  w->Build(planes, [](const double*, const double*, VoxelListing&) {});
  return w;
}

// The box [-2, 2]^3 split at x = 0 into cells 0 and 1 that form one union,
// and cell 2, a cylinder of radius 0.5 about the tilted axis (1, 1, 1) cut by
// the sphere of radius 1.5, listed after '#' in cell 0 (depth 1) and reaching
// into cell 1. Grid planes at -2 .. 2 every unit; every voxel in the box lists
// every cell.
std::unique_ptr<World> UnionWithTiltedCylinder() {
  auto w = std::make_unique<World>();
  const VECTOR ex = Init(1, 0, 0), ey = Init(0, 1, 0), ez = Init(0, 0, 1);
  w->surf = {MakePlane(Init(-2, 0, 0), ex), MakePlane(Init(2, 0, 0), ex),
             MakePlane(Init(0, -2, 0), ey), MakePlane(Init(0, 2, 0), ey),
             MakePlane(Init(0, 0, -2), ez), MakePlane(Init(0, 0, 2), ez),
             MakePlane(Init(0, 0, 0), ex),  MakeCylinder(Init(0.1, 0, 0), Unit3(Init(1, 1, 1)), 0.5),
             MakeSphere(Init(0, 0, 0), 1.5)};
  w->AddCell({0, 6, 2, 3, 4, 5}, {+1, -1, +1, -1, +1, -1});
  w->AddCell({6, 1, 2, 3, 4, 5}, {+1, -1, +1, -1, +1, -1});
  w->AddCell({7, 8}, {-1, -1}, 0);
  w->cells[0].unionIndex = 0;
  w->cells[1].unionIndex = 0;
  const std::vector<double> grid = {-2, -1, 0, 1, 2};
  const std::vector<double> planes[3] = {grid, grid, grid};
  w->Build(planes, [](const double lo[3], const double hi[3], VoxelListing& vs) {
    for (int a = 0; a < 3; ++a)
      if (lo[a] < -2 || hi[a] > 2) vs.cells.clear();
  });
  return w;
}

enum GeometryKind {
  kSpheresHash,
  kSpheresShell,
  kBoxContainer,
  kBoxAllCells,
  kBoxCellEndsAtFace,
  kBoxNoXPlanes,
  kCylinder,
  kVoidSphere,
  kUnionTilted
};

std::unique_ptr<World> MakeWorld(GeometryKind k) {
  switch (k) {
    case kSpheresHash: return NestedSpheres(true);
    case kSpheresShell: return NestedSpheres(false);
    case kBoxContainer: return SplitBox(false, false);
    case kBoxAllCells: return SplitBox(true, false);
    case kBoxCellEndsAtFace: return SplitBox(false, true);
    case kBoxNoXPlanes: return SplitBox(true, false, false);
    case kCylinder: return CylinderInBox();
    case kVoidSphere: return VoidSphereThenSlab();
    case kUnionTilted:
      return UnionWithTiltedCylinder();
  }
  return nullptr;
}

VECTOR Unit(VECTOR v) { return v / Norm(v); }

// ---------------------------------------------------------------- locating

struct LocateCase {
  const char* name;
  GeometryKind geometry;
  VECTOR point, dir;
  int16_t carried;  // surface the point sits on, -1 none
  int cell;         // expected CELL index, -1 none
  int surface;      // expected surface argument
  double distance;  // expected distance
  VECTOR out;       // expected out position
};

TEST(RayTracking, LocatesPointsInsideOnBoundariesAndOutside) {
  const VECTOR px = Init(1, 0, 0), mx = Init(-1, 0, 0), mz = Init(0, 0, -1);
  const LocateCase cases[] = {
      {"inside inner, single-cell voxel", kSpheresHash, Init(0.2, 0.1, 0), px, -1, 1, -2, 0, Init(0.2, 0.1, 0)},
      {"inside shell, containing-cell voxel", kSpheresHash, Init(1.2, 0, 0), px, -1, 0, -1, 0, Init(1.2, 0, 0)},
      {"inside shell, cut voxel", kSpheresHash, Init(0, 1.6, 1.0), px, -1, 0, -2, 0, Init(0, 1.6, 1.0)},
      {"inside shell, explicit senses", kSpheresShell, Init(0, 1.6, 1.0), px, -1, 0, -2, 0, Init(0, 1.6, 1.0)},
      {"on inner sphere heading in", kSpheresShell, Init(1, 0, 0), mx, 0, 1, 0, 0, Init(1, 0, 0)},
      {"on inner sphere heading out", kSpheresShell, Init(1, 0, 0), px, 0, 0, 0, 0, Init(1, 0, 0)},
      {"on inner sphere heading in, '#'", kSpheresHash, Init(0, 1, 0), Init(0, -1, 0), 0, 1, 0, 0, Init(0, 1, 0)},
      {"on outer sphere heading in", kSpheresHash, Init(2, 0, 0), mx, 1, 0, 1, 0, Init(2, 0, 0)},
      {"on outer sphere heading out", kSpheresHash, Init(2, 0, 0), px, 1, -1, -2, 0.5, Init(2, 0, 0)},
      {"outside, ray enters", kSpheresHash, Init(3, 0, 0), mx, -1, 0, 1, 1.0, Init(2, 0, 0)},
      {"outside, ray enters from above", kSpheresShell, Init(0, 0, 3), mz, -1, 0, 1, 1.0, Init(0, 0, 2)},
      {"outside, ray misses", kSpheresHash, Init(-3, 5, 0), px, -1, -1, -2, 5.5, Init(-3, 5, 0)},
      {"outside, ray heads away", kSpheresHash, Init(3, 0, 0), px, -1, -1, -2, 0, Init(3, 0, 0)},
      {"split box, container voxel", kBoxContainer, Init(1, 1, 1), px, -1, 1, -2, 0, Init(1, 1, 1)},
      {"on the split plane heading -x", kBoxAllCells, Init(0, 1, 1), mx, 6, 0, 6, 0, Init(0, 1, 1)},
      {"on the split plane heading +x", kBoxAllCells, Init(0, 1, 1), px, 6, 1, 6, 0, Init(0, 1, 1)},
      {"on the split plane = voxel face, heading -x", kBoxContainer, Init(0, 1, 1), mx, 6, 0, 6, 0, Init(0, 1, 1)},
      {"outside box, enters at a voxel face", kBoxContainer, Init(-3, 1, 1), px, -1, 0, 0, 1.0, Init(-2, 1, 1)},
      {"outside box, no x planes", kBoxNoXPlanes, Init(-3, 1, 1), px, -1, 0, 0, 1.0, Init(-2, 1, 1)},
      {"void sphere crossed twice, then the cell", kVoidSphere, Init(-2, 0, 0), px, -1, 0, 1, 3.5, Init(1.5, 0, 0)},
      {"void sphere crossed once from inside, then the cell", kVoidSphere, Init(0, 0, 0), px, -1, 0, 1, 1.5,
       Init(1.5, 0, 0)},
      {"cylinder, inside", kCylinder, Init(0.5, 0.5, 0), px, -1, 0, -2, 0, Init(0.5, 0.5, 0)},
      {"cylinder, outside enters", kCylinder, Init(-3, 0, 0), px, -1, 1, 1, 1.0, Init(-2, 0, 0)},
  };
  for (const LocateCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = MakeWorld(c.geometry);
    const Call r = Locate(*w, c.point, c.dir, c.carried);
    EXPECT_EQ(r.status, kTrackOk);
    EXPECT_EQ(w->CellOf(r.state), c.cell);
    EXPECT_EQ(r.surface, c.surface);
    EXPECT_NEAR(r.distance, c.distance, kLengthTolerance);
    EXPECT_NEAR(Norm(r.out - c.out), 0.0, kLengthTolerance);
    if (c.cell >= 0) {
      EXPECT_TRUE(w->BoxHolds(r.state.voxelIndex, r.out)) << "voxel of the point";
    }
  }
}

TEST(RayTracking, CarriedSurfaceBeatsRoundingAndWarnsOnce) {
  auto w = NestedSpheres(false);
  const VECTOR p = Init(1 + 1e-7, 0, 0);  // named as on sphere 0, but 1e-7 off it
  Call r = Locate(*w, p, Init(-1, 0, 0), 0);
  EXPECT_EQ(w->CellOf(r.state), 1) << "side taken from the direction, not from the point";
  EXPECT_EQ(r.status, kTrackPrecisionWarning);
  EXPECT_EQ(r.state.precisionWarned, 1);
  r = Track(*w, TrackerState{-1, -1, 1}, p, Init(-1, 0, 0), 0, 0.0);
  EXPECT_EQ(w->CellOf(r.state), 1);
  EXPECT_EQ(r.status, kTrackOk) << "the warning is reported once per record";
  r = Locate(*w, p, Init(-1, 0, 0), -1);
  EXPECT_EQ(w->CellOf(r.state), 0) << "without the carried surface the point is outside sphere 0";
}

TEST(RayTracking, WorkArraysTooSmallAreReported) {
  auto w = NestedSpheres(false);
  w->work.nSideWords = 0;
  Call r = Locate(*w, Init(0, 1.6, 1.0), Init(1, 0, 0));
  EXPECT_EQ(r.status, kTrackWorkTooSmall);
  EXPECT_EQ(r.state.cellIndex, -1);
  EXPECT_EQ(r.surface, -2);
  EXPECT_EQ(r.distance, 0.0);
  EXPECT_EQ(Norm(r.out - Init(0, 1.6, 1.0)), 0.0) << "the start point";
  w->work.nSideWords = 1;
  w->work.nCrossings = 1;  // the ray from outside meets sphere 1 twice
  r = Locate(*w, Init(-2.2, 0, 0), Init(1, 0, 0));
  EXPECT_EQ(r.status, kTrackWorkTooSmall);
  EXPECT_EQ(r.state.cellIndex, -1);
  EXPECT_EQ(r.distance, 0.0);
  EXPECT_EQ(Norm(r.out - Init(-2.2, 0, 0)), 0.0) << "the start point";
  // Inside a cell one record is enough: the walk keeps the point of its
  // nearest crossing in the first.
  const Call located = Locate(*w, Init(0, 0, 0), Init(1, 0, 0));
  ASSERT_EQ(w->CellOf(located.state), 1);
  r = Track(*w, located.state, Init(0, 0, 0), Init(1, 0, 0), -1, -1.0);
  EXPECT_EQ(r.status, kTrackOk);
  EXPECT_EQ(r.state.cellIndex, -1);
  EXPECT_EQ(r.surface, 0);
  EXPECT_NEAR(r.distance, 1.0, kLengthTolerance);
  EXPECT_NEAR(Norm(r.out - Init(1, 0, 0)), 0.0, kLengthTolerance);
}

// ---------------------------------------------------------------- tracking

struct WalkCase {
  const char* name;
  GeometryKind geometry;
  VECTOR start, dir;
  std::vector<std::pair<int, double>> segments;  // (cell, length)
};

TEST(RayTracking, FollowsRaysThroughSeveralCells) {
  const double r3 = 2.0 * std::sqrt(3.0);  // chord of the outer sphere at distance 1 from the centre
  const WalkCase cases[] = {
      {"spheres along x", kSpheresHash, Init(-3, 0, 0), Init(1, 0, 0), {{0, 1}, {1, 2}, {0, 1}}},
      {"spheres along x, shell", kSpheresShell, Init(-3, 0, 0), Init(1, 0, 0), {{0, 1}, {1, 2}, {0, 1}}},
      {"spheres from the centre", kSpheresHash, Init(0, 0, 0), Init(0, 1, 0), {{1, 1}, {0, 1}}},
      {"spheres through voxel corners", kSpheresHash, Init(-3, -3, -3), Unit(Init(1, 1, 1)),
       {{0, 1}, {1, 2}, {0, 1}}},
      {"grazing the inner sphere", kSpheresHash, Init(-3, 1, 0), Init(1, 0, 0), {{0, r3}}},
      {"grazing the inner sphere, shell", kSpheresShell, Init(-3, 0, 1), Init(1, 0, 0), {{0, r3}}},
      {"box halves, container voxels", kBoxContainer, Init(-3, 0.3, 0.2), Init(1, 0, 0), {{0, 2}, {1, 2}}},
      {"box halves, listed voxels", kBoxAllCells, Init(3, 0.3, 0.2), Init(-1, 0, 0), {{1, 2}, {0, 2}}},
      {"box halves, cell ends at face", kBoxCellEndsAtFace, Init(-3, 0.3, 0.2), Init(1, 0, 0), {{0, 2}, {1, 2}}},
      {"box halves, no x planes", kBoxNoXPlanes, Init(-3, 0.3, 0.2), Init(1, 0, 0), {{0, 2}, {1, 2}}},
      {"along the split plane", kBoxAllCells, Init(0, 0.3, -3), Init(0, 0, 1), {{1, 4}}},
      {"along the split plane, container", kBoxContainer, Init(0, 0.3, -3), Init(0, 0, 1), {{1, 4}}},
      {"along a box face", kBoxAllCells, Init(-1, -2, -3), Init(0, 0, 1), {{0, 4}}},
      {"cylinder across", kCylinder, Init(-3, 0, 0), Init(1, 0, 0), {{1, 1}, {0, 2}, {1, 1}}},
      {"grazing the cylinder", kCylinder, Init(-3, 1, 0.5), Init(1, 0, 0), {{1, 4}}},
      {"along the cylinder axis", kCylinder, Init(0.5, 0, -3), Init(0, 0, 1), {{0, 4}}},
      {"cylinder through voxel edges", kCylinder, Init(-3, -3, 0.25), Unit(Init(1, 1, 0)),
       {{1, std::sqrt(8.0) - 1}, {0, 2}, {1, std::sqrt(8.0) - 1}}},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = MakeWorld(c.geometry);
    std::vector<Segment> got;
    ASSERT_TRUE(Walk(*w, c.start, c.dir, &got));
    ASSERT_EQ(got.size(), c.segments.size());
    for (size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k].cell, c.segments[k].first) << "segment " << k;
      EXPECT_NEAR(got[k].length, c.segments[k].second, kLengthTolerance) << "segment " << k;
    }
  }
}

// Tracking rows of the outcome table, each from a start located first.
TEST(RayTracking, TrackingOutcomes) {
  auto w = NestedSpheres(true);
  const VECTOR px = Init(1, 0, 0), mx = Init(-1, 0, 0), py = Init(0, 1, 0), my = Init(0, -1, 0);
  struct Case {
    const char* name;
    VECTOR start, locateDir, dir;
    int16_t carried;
    int startCell;
    double maxDistance;
    int cellAfter;  // CELL index after the call, -1 when a boundary was crossed
    int surface;
    double distance;
    VECTOR out;
  };
  const Case cases[] = {
      {"inner cell to its boundary", Init(0, 0, 0), px, px, -1, 1, -1, -1, 0, 1.0, Init(1, 0, 0)},
      {"maximum inside the first voxel", Init(0, 0, 0), px, px, -1, 1, 0.3, 1, -2, 0.5, Init(0, 0, 0)},
      {"maximum beyond the first face", Init(0, 0, 0), px, px, -1, 1, 0.7, 1, -2, 1.5, Init(0, 0, 0)},
      {"maximum beyond the crossing", Init(0, 0, 0), px, px, -1, 1, 5.0, -1, 0, 1.0, Init(1, 0, 0)},
      {"maximum 0 inside a cell", Init(0, 0, 0), px, px, -1, 1, 0.0, 1, -2, 0.5, Init(0, 0, 0)},
      {"on own boundary moving out", Init(1, 0, 0), mx, px, 0, 1, -1, -1, 0, 0.0, Init(1, 0, 0)},
      {"just outside own boundary moving out", Init(1 + 1e-13, 0, 0), mx, px, 0, 1, -1, -1, 0, 0.0,
       Init(1 + 1e-13, 0, 0)},
      {"on own boundary moving in", Init(1, 0, 0), mx, mx, 0, 1, -1, -1, 0, 2.0, Init(-1, 0, 0)},
      {"outer cell, on the inner cell's boundary moving in", Init(0, 1, 0), py, my, 0, 0, -1, -1, -1, 0.0,
       Init(0, 1, 0)},
      {"outer cell, on the inner cell's boundary moving out", Init(0, 1, 0), py, py, 0, 0, -1, -1, 1, 1.0,
       Init(0, 2, 0)},
      {"outer cell, ray enters the inner cell", Init(0, -1.5, 0), py, py, -1, 0, -1, -1, 0, 0.5, Init(0, -1, 0)},
      {"outer cell, ray misses the inner cell", Init(1.5, -1.5, 0), py, py, -1, 0, -1, -1, 1,
       1.5 + std::sqrt(4 - 2.25), Init(1.5, std::sqrt(4 - 2.25), 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Call located = Locate(*w, c.start, c.locateDir, c.carried);
    ASSERT_EQ(w->CellOf(located.state), c.startCell);
    const Call r = Track(*w, located.state, c.start, c.dir, c.carried, c.maxDistance);
    EXPECT_EQ(w->CellOf(r.state), c.cellAfter);
    EXPECT_EQ(r.surface, c.surface);
    EXPECT_NEAR(r.distance, c.distance, kLengthTolerance);
    EXPECT_NEAR(Norm(r.out - c.out), 0.0, kLengthTolerance);
  }
}

TEST(RayTracking, InnerCellEnteredAtStartIsLocatedNext) {
  auto w = NestedSpheres(true);
  const VECTOR p = Init(0, 1, 0), down = Init(0, -1, 0);
  Call r = Locate(*w, p, Init(0, 1, 0), 0);  // heading out: the outer cell
  ASSERT_EQ(w->CellOf(r.state), 0);
  r = Track(*w, r.state, p, down, 0, -1.0);
  EXPECT_EQ(r.state.cellIndex, -1);
  EXPECT_EQ(r.surface, -1);
  EXPECT_EQ(r.distance, 0.0);
  r = Track(*w, r.state, p, down, 0, 0.0);
  EXPECT_EQ(w->CellOf(r.state), 1) << "the inner cell has the larger depth";
}

// The plane through point with unit normal n in w: an existing plane of the
// same normal and place (faces that two boxes share are one plane, as the
// input makes them), else a new one.
uint16_t PlaneOf(World* w, VECTOR point, VECTOR n) {
  const SURFACE p = MakePlane(point, n);
  for (size_t i = 0; i < w->surf.size(); ++i)
    if (Dot(w->surf[i].axis, n) == 1.0 && w->surf[i].offset == p.offset) return static_cast<uint16_t>(i);
  w->surf.push_back(p);
  return static_cast<uint16_t>(w->surf.size() - 1);
}

// Adds the box lo < x, y, z < hi as a cell enclosed by `enclosing`, its
// planes' normals along +x, +y, +z.
void AddBoxCell(World* w, VECTOR lo, VECTOR hi, int enclosing) {
  const VECTOR axes[3] = {Init(1, 0, 0), Init(0, 1, 0), Init(0, 0, 1)};
  std::vector<uint16_t> planes;
  for (const VECTOR& a : axes) planes.insert(planes.end(), {PlaneOf(w, lo, a), PlaneOf(w, hi, a)});
  w->AddCell(planes, {+1, -1, +1, -1, +1, -1}, enclosing);
}

// A world box |x|, |y| < 5, -5 < z < 15 (cell 0) around inner boxes of
// 0 < z < 10, in one voxel without grid planes. Each inner box is given by
// its x and y ranges; `flip` writes the plane x = 0 with its normal along -x.
std::unique_ptr<World> BoxesInAWorldBox(const std::vector<std::array<double, 4>>& boxes, bool flip = false) {
  auto w = std::make_unique<World>();
  AddBoxCell(w.get(), Init(-5, -5, -5), Init(5, 5, 15), -1);
  for (const auto& b : boxes) AddBoxCell(w.get(), Init(b[0], b[2], 0), Init(b[1], b[3], 10), 0);
  for (size_t i = 0; i < w->surf.size() && flip; ++i) {
    if (w->surf[i].axis.x != 1.0 || w->surf[i].offset != 0.0) continue;
    w->surf[i] = MakePlane(Init(0, 0, 0), Init(-1, 0, 0));
    for (size_t c = 0; c < w->cells.size(); ++c)
      for (size_t k = 0; k < w->cellSurfaces[c].size(); ++k)
        if (w->cellSurfaces[c][k] == i) w->cellSenses[c][k] = static_cast<int8_t>(-w->cellSenses[c][k]);
  }
  const std::vector<double> planes[3] = {{}, {}, {}};
  w->Build(planes, [](const double*, const double*, VoxelListing&) {});
  return w;
}

// The cells a walk passes through, neighbours of one cell merged, with the
// length in each.
std::vector<Segment> MergedSegments(const std::vector<Segment>& segs) {
  std::vector<Segment> merged;
  for (const Segment& s : segs) {
    if (!merged.empty() && merged.back().cell == s.cell)
      merged.back().length += s.length;
    else
      merged.push_back(s);
  }
  return merged;
}

// A ray that runs exactly within a face, or along an edge, is counted on one
// side of each plane it lies in, the side towards increasing coordinate, by
// entering and locating alike: it passes through the cells that a ray 1e-9
// cm beside it on that side passes through, over the same lengths. Through
// a face that two cells share it runs in one of them (never in the world
// behind them, which crossed 10 cm of matter as void); along the face of a
// cell with the void beyond it runs in the cell or beside it, and goes on
// either way. At the origin and 1e5 cm away.
TEST(RayTracking, ARayWithinAFaceRunsAsTheRayBesideItOnItsCountedSide) {
  struct Layout {
    const char* name;
    std::vector<std::array<double, 4>> boxes;  // x lo, x hi, y lo, y hi
    bool flip;
  } layouts[] = {
      {"a slab with the void beyond its faces", {{0, 1e-4, -1, 1}}, false},
      {"two halves sharing x = 0", {{-0.5, 0, -1, 1}, {0, 0.5, -1, 1}}, false},
      {"two halves sharing x = 0, its normal along -x", {{-0.5, 0, -1, 1}, {0, 0.5, -1, 1}}, true},
      {"four quarters meeting at x = y = 0",
       {{-0.5, 0, -0.5, 0}, {0, 0.5, -0.5, 0}, {-0.5, 0, 0, 0.5}, {0, 0.5, 0, 0.5}},
       false},
  };
  struct Ray {
    VECTOR start, dir, beside;  // beside: the counted side, 1e-9 cm away
  } rays[] = {
      {Init(0, 0, -0.5), Init(0, 0, 1), Init(1e-9, 0, 0)},    {Init(0, 0, 12), Init(0, 0, -1), Init(1e-9, 0, 0)},
      {Init(0, 0, -0.5), Init(0, 0, 1), Init(1e-9, 1e-9, 0)}, {Init(5e-5, 1, -0.5), Init(0, 0, 1), Init(0, 1e-9, 0)},
      {Init(-0.5, 0.3, 0), Init(1, 0, 0), Init(0, 0, 1e-9)},  {Init(0, -3, 5), Init(0, 1, 0), Init(1e-9, 0, 0)}};
  for (const Layout& layout : layouts) {
    for (const VECTOR& shift : {Init(0, 0, 0), Init(1e5, 1e5, 0)}) {
      auto w = BoxesInAWorldBox(layout.boxes, layout.flip);
      w->Move(shift);
      for (const Ray& ray : rays) {
        SCOPED_TRACE(testing::Message() << layout.name << ", from (" << ray.start.x << ", " << ray.start.y << ", "
                                        << ray.start.z << ") moved by " << shift.x);
        std::vector<Segment> within, beside;
        ASSERT_TRUE(Walk(*w, ray.start + shift, ray.dir, &within));
        ASSERT_TRUE(Walk(*w, ray.start + ray.beside + shift, ray.dir, &beside));
        within = MergedSegments(within);
        beside = MergedSegments(beside);
        EXPECT_EQ(within.size(), beside.size());
        for (size_t k = 0; k < std::min(within.size(), beside.size()); ++k) {
          EXPECT_EQ(within[k].cell, beside[k].cell) << "segment " << k;
          EXPECT_NEAR(within[k].length, beside[k].length, 1e-6) << "segment " << k;
        }
      }
    }
  }
}

TEST(RayTracking, CellEndingAtAVoxelFace) {
  auto w = SplitBox(false, true);
  Call r = Locate(*w, Init(-1, 0.5, 0.5), Init(1, 0, 0));
  ASSERT_EQ(w->CellOf(r.state), 0);
  r = Track(*w, r.state, Init(-1, 0.5, 0.5), Init(1, 0, 0), r.surface, -1.0);
  EXPECT_EQ(r.state.cellIndex, -1);
  EXPECT_EQ(r.surface, -2);
  EXPECT_NEAR(r.distance, 1.0, kLengthTolerance);
  EXPECT_NEAR(Norm(r.out - Init(0, 0.5, 0.5)), 0.0, kLengthTolerance);
  EXPECT_EQ(r.state.voxelIndex, VoxelAt(w->tables.grid, Init(0.5, 0.5, 0.5), Init(1, 0, 0), kDistancePrecision))
      << "the voxel beyond the face";
}

TEST(RayTracking, CrossingOnAVoxelFaceReturnsTheVoxelBeyond) {
  auto w = SplitBox(false, false);
  Call r = Locate(*w, Init(-1, 0.5, 0.5), Init(1, 0, 0));
  r = Track(*w, r.state, Init(-1, 0.5, 0.5), Init(1, 0, 0), r.surface, -1.0);
  EXPECT_EQ(r.state.cellIndex, -1);
  EXPECT_EQ(r.surface, 6);
  EXPECT_NEAR(r.distance, 1.0, kLengthTolerance);
  EXPECT_EQ(r.state.voxelIndex, VoxelAt(w->tables.grid, Init(0.5, 0.5, 0.5), Init(1, 0, 0), kDistancePrecision));
  r = Track(*w, r.state, r.out, Init(1, 0, 0), r.surface, 0.0);
  EXPECT_EQ(w->CellOf(r.state), 1);
  EXPECT_EQ(r.distance, 0.0);
}

// A box of world size, x and y in [-200, 200] and z in [-10, 100010] (planes
// 0..5 in that order), one cell, with grid planes on its faces: the voxel
// inside holds the cell as its container, the voxels outside hold nothing.
std::unique_ptr<World> KilometreBox() {
  auto w = std::make_unique<World>();
  const VECTOR ex = Init(1, 0, 0), ey = Init(0, 1, 0), ez = Init(0, 0, 1);
  w->surf = {MakePlane(Init(-200, 0, 0), ex), MakePlane(Init(200, 0, 0), ex), MakePlane(Init(0, -200, 0), ey),
             MakePlane(Init(0, 200, 0), ey),  MakePlane(Init(0, 0, -10), ez), MakePlane(Init(0, 0, 100010), ez)};
  w->AddCell({0, 1, 2, 3, 4, 5}, {+1, -1, +1, -1, +1, -1});
  const std::vector<double> planes[3] = {{-200, 200}, {-200, 200}, {-10, 100010}};
  w->Build(planes, [](const double lo[3], const double hi[3], VoxelListing& vs) {
    if (lo[0] >= -200 && hi[0] <= 200 && lo[1] >= -200 && hi[1] <= 200 && lo[2] >= -10 && hi[2] <= 100010) {
      vs.containerCell = 0;
    } else {
      vs.cells.clear();
    }
  });
  return w;
}

// Rays that cross the box for more than 8192 cm, where an ulp of the distance
// exceeds the distance precision, leave it through a side face into the empty
// voxel beyond: the crossing of the face's plane and the face itself are
// distances rounded apart by an ulp, and the crossing was taken inside the box
// when it came out one ulp short. The located cell beyond was then the box
// again, on its own boundary, and the flight of a 1 MeV photon in a world of
// air 1 km long never advanced.
TEST(RayTracking, LongRaysLeaveThroughTheFaceIntoTheVoxelBeyond) {
  auto w = KilometreBox();
  struct Ray {
    VECTOR start, dir;
  };
  // A photon of the air after a Compton scatter, 17442.56 cm from the face x = 200.
  std::vector<Ray> rays = {{Init(0.082409751811957671, 0.052715493832745958, 3438.6418858760235),
                            Init(0.011461480440522866, -0.0039260420587767988, 0.99992660763671237)}};
  std::mt19937_64 rng(0x1c3e5a);
  std::uniform_real_distribution<double> near(-1.0, 1.0), depth(0.0, 5000.0), tilt(0.004, 0.02), turn(0.0, 6.283);
  for (int k = 0; k < 500; ++k) {
    const double a = tilt(rng), phi = turn(rng);
    rays.push_back(Ray{Init(near(rng), near(rng), depth(rng)), Unit(Init(a * std::cos(phi), a * std::sin(phi), 1.0))});
  }
  for (size_t k = 0; k < rays.size(); ++k) {
    SCOPED_TRACE(testing::Message() << "ray " << k);
    const Ray& ray = rays[k];
    const Call located = Locate(*w, ray.start, ray.dir);
    ASSERT_EQ(w->CellOf(located.state), 0);
    const Call left = Track(*w, located.state, ray.start, ray.dir, located.surface, -1.0);
    ASSERT_EQ(left.state.cellIndex, -1);
    ASSERT_GT(left.distance, 8192.0);
    EXPECT_NEAR(std::max(std::fabs(left.out.x), std::fabs(left.out.y)), 200.0, kLengthTolerance);
    EXPECT_EQ(w->voxels[left.state.voxelIndex].nCells, 0) << "the voxel beyond the face";
    const Call beyond = Track(*w, left.state, left.out, ray.dir, left.surface, 0.0);
    EXPECT_EQ(beyond.state.cellIndex, -1) << "nothing beyond the box";
  }
}

// ---------------------------------------------------------------- property

// Random rays from outside: the segments add up to the analytic chords, and
// the midpoint of every segment is located in the cell reported for it. The
// same geometries moved far from the origin, where an ulp of a coordinate
// (1.5e-11 cm at 1e5 cm, 1.9e-9 cm at 1e7 cm) exceeds the distance precision,
// track as they do at the origin: a point the tracker puts on a sphere or a
// cylinder is on it only to the ulps, and held there it never advanced.
TEST(RayTracking, RandomRaysMatchAnalyticChords) {
  const uint64_t baseSeed = 0x7a3c2104;
  const GeometryKind kinds[] = {kSpheresHash, kSpheresShell, kCylinder, kBoxContainer, kBoxAllCells};
  const VECTOR shifts[] = {Init(0, 0, 0), Init(0, 0, 2e4), Init(1e5, 0, 0), Init(-3e5, 7e5, 1e6), Init(0, 1e7, 0)};
  struct Case {
    VECTOR shift;
    GeometryKind kind;
  };
  std::vector<Case> cases;
  for (const VECTOR& shift : shifts)
    for (GeometryKind kind : kinds) cases.push_back(Case{shift, kind});
  for (const Case& c : cases) {
    const GeometryKind kind = c.kind;
    auto w = MakeWorld(kind);
    w->Move(c.shift);
    // Every crossing point is rounded to the ulps of the coordinates, and a
    // chord that grazes a surface magnifies that rounding (1.5e-7 cm for a
    // chord of 0.04 cm in the cylinder of radius 1 at 1e7 cm): far from the
    // origin lengths agree within a thousand ulps, still far below what a
    // wrong cell or a particle held in place would make of them.
    const double lengthTolerance = kLengthTolerance + 1000.0 * DBL_EPSILON * LargestComponent(c.shift);
    for (int k = 0; k < 300; ++k) {
      const uint64_t seed = baseSeed + 1000 * static_cast<uint64_t>(kind) + k;
      SCOPED_TRACE(testing::Message() << "geometry " << kind << " moved by (" << c.shift.x << ", " << c.shift.y
                                      << ", " << c.shift.z << ") seed " << seed);
      std::mt19937_64 rng(seed);
      std::normal_distribution<double> gauss;
      std::uniform_real_distribution<double> aim(-2.2, 2.2);
      // The ray in the frame of the geometry at the origin (local, exact) and
      // in the world (start).
      const VECTOR origin = 6.0 * Unit(Init(gauss(rng), gauss(rng), gauss(rng)));
      const VECTOR dir = Unit(Init(aim(rng), aim(rng), aim(rng)) - origin);
      const VECTOR start = origin + c.shift;
      const VECTOR local = start - c.shift;
      std::vector<Segment> segs;
      ASSERT_TRUE(Walk(*w, start, dir, &segs));
      double total = 0.0, inner = 0.0;
      for (const Segment& s : segs) {
        total += s.length;
        if (s.cell == (kind == kCylinder ? 0 : 1)) inner += s.length;
        if (s.length > lengthTolerance) {
          const VECTOR mid = s.from + (0.5 * s.length) * dir;
          const Call r = Locate(*w, mid, Unit(Init(gauss(rng), gauss(rng), gauss(rng))));
          EXPECT_EQ(w->CellOf(r.state), s.cell);
          EXPECT_EQ(r.distance, 0.0);
        }
      }
      double t0, t1, totalExpected = 0.0, innerExpected = 0.0;
      switch (kind) {
        case kSpheresHash:
        case kSpheresShell:
          if (SphereChord(Init(0, 0, 0), 2.0, local, dir, &t0, &t1)) totalExpected = t1 - t0;
          if (SphereChord(Init(0, 0, 0), 1.0, local, dir, &t0, &t1)) innerExpected = t1 - t0;
          break;
        case kCylinder:
          if (BoxChord(-2, 2, local, dir, &t0, &t1)) totalExpected = t1 - t0;
          if (CylinderChord(1.0, 2.0, local, dir, &t0, &t1)) innerExpected = t1 - t0;
          break;
        default:
          if (BoxChord(-2, 2, local, dir, &t0, &t1)) totalExpected = t1 - t0;
          if (BoxChord(-2, 2, local, dir, &t0, &t1)) {
            // The right half: the part of the chord with x > 0.
            const double tx = dir.x != 0.0 ? -local.x / dir.x : (local.x > 0 ? INFINITY : -INFINITY);
            if (dir.x > 0) innerExpected = t1 - std::clamp(tx, t0, t1);
            else innerExpected = std::clamp(tx, t0, t1) - t0;
          }
          break;
      }
      EXPECT_NEAR(total, totalExpected, lengthTolerance);
      EXPECT_NEAR(inner, innerExpected, lengthTolerance);
    }
  }
}

// ---------------------------------------------------------------- oracle

// The cell of p by brute force over every cell's full surface list (the
// deepest of the cells whose senses p satisfies), -1 for none; -2 when p lies
// within 1e-9 of a surface (a boundary point, left out).
int OracleCell(const World& w, VECTOR p) {
  int best = -1;
  for (size_t c = 0; c < w.cells.size(); ++c) {
    bool inside = true;
    for (size_t k = 0; k < w.cellSurfaces[c].size() && inside; ++k) {
      const double f = DistanceToSurface(&p, &w.surf[w.cellSurfaces[c][k]]);
      if (std::fabs(f) < 1e-9) return -2;
      inside = w.cellSenses[c][k] * f > 0.0;
    }
    if (inside && (best < 0 || w.cells[c].depth > w.cells[best].depth)) best = static_cast<int>(c);
  }
  return best;
}

// 10^5 random points in and around each geometry are located as the brute
// force finds them: nested spheres and '#' cells, containing-cell voxels, a
// split box, a cylinder, a void region, a union with a tilted inner cylinder.
TEST(RayTracking, LocatingMatchesABruteForceOracle) {
  const GeometryKind kinds[] = {kSpheresHash, kSpheresShell, kBoxContainer, kBoxAllCells,
                                kCylinder,    kVoidSphere,   kUnionTilted};
  for (GeometryKind kind : kinds) {
    auto w = MakeWorld(kind);
    const uint64_t seed = 0x10ca7e + static_cast<uint64_t>(kind);
    SCOPED_TRACE(testing::Message() << "geometry " << kind << " seed " << seed);
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> box(-2.6, 2.6);
    std::normal_distribution<double> gauss;
    int mismatches = 0, located = 0;
    for (int i = 0; i < 100000; ++i) {
      const VECTOR p = Init(box(rng), box(rng), box(rng));
      const int expected = OracleCell(*w, p);
      if (expected == -2) continue;
      const Call r = Locate(*w, p, Unit(Init(gauss(rng), gauss(rng), gauss(rng))));
      // A point outside every cell is reported as outside, wherever its ray goes.
      const int found = r.distance == 0.0 ? w->CellOf(r.state) : -1;
      if (found != expected && ++mismatches <= 5)
        ADD_FAILURE() << "point " << i << " expected " << expected << " found " << found;
      if (found >= 0) ++located;
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(located, 1000);
  }
}

// A walk that would never end: the box of one voxel on the ray's path begins
// one slab behind the slab that names it (as a slab index cut to 16 bits put
// it), so that each step into it steps into it again. The walk is cut off once
// it has stepped twice as often as there are planes: no cell, the start
// point, kTrackWalkCut; from inside the cell and from outside every cell,
// along each axis both ways. A walk across every plane of the grid, each met
// alone, and one through its corners end as they should. A walk that spins
// kills the test by its alarm.
TEST(RayTracking, AWalkOverVoxelRecordsThatGoRoundIsCutOff) {
  constexpr unsigned kSeconds = 20;
  for (int axis = 0; axis < 3; ++axis) {
    for (int sense : {+1, -1}) {
      for (bool inside : {true, false}) {
        SCOPED_TRACE(testing::Message() << "axis " << axis << (sense > 0 ? " up" : " down")
                                        << (inside ? ", inside the cell" : ", outside every cell"));
        auto w = GriddedBox(false);
        // Along the axis from -1.5 (or 1.5); across it at 0.5, or at 3 on
        // the next axis (outside the box).
        double start[3] = {0.5, 0.5, 0.5}, dir[3] = {0, 0, 0};
        start[axis] = -1.5 * sense;
        dir[axis] = sense;
        if (!inside) start[(axis + 1) % 3] = 3.0;
        const VECTOR p = Init(start[0], start[1], start[2]), u = Init(dir[0], dir[1], dir[2]);
        TurnBoxBack(*w, p, axis, sense);
        const int located = inside ? w->VoxelOf(p) : -1;
        alarm(kSeconds);
        const Call c = Track(*w, TrackerState{located, static_cast<int16_t>(inside ? 0 : -1), 0}, p, u, -2, -1.0);
        alarm(0);
        EXPECT_EQ(c.status, kTrackWalkCut);
        EXPECT_EQ(c.state.cellIndex, -1);
        EXPECT_EQ(c.surface, -2);
        EXPECT_TRUE(c.out.x == p.x && c.out.y == p.y && c.out.z == p.z);
      }
    }
  }
  const struct {
    const char* name;
    VECTOR start, dir;
    double distance;  // to the last plane passed, cm
  } sound[] = {
      // 15 steps, as many as the grid has planes.
      {"across every plane", Init(-2.5, -2.6, -2.7), Unit(Init(1, 1.1, 1.2)), 4.5 * std::sqrt(1 + 1.21 + 1.44)},
      {"through the corners", Init(-2.5, -2.5, -2.5), Unit(Init(1, 1, 1)), 4.5 * std::sqrt(3.0)},
  };
  auto empty = GriddedBox(true);
  for (const auto& s : sound) {
    SCOPED_TRACE(s.name);
    alarm(kSeconds);
    const Call c = Track(*empty, TrackerState{-1, -1, 0}, s.start, s.dir, -1, -1.0);
    alarm(0);
    EXPECT_EQ(c.status, kTrackOk);
    EXPECT_EQ(c.state.cellIndex, -1);
    EXPECT_EQ(c.surface, -2);
    EXPECT_NEAR(c.distance, s.distance, kLengthTolerance);
  }
}

}  // namespace
