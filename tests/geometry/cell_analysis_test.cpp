// Cell analysis: interior points of typical cells, empty cells and redundant
// surfaces, pair relations, curves through regions, containment and overlap
// of cells, the same answers on several threads, and the same answers far
// from the origin.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "geometry/analysis_messages.h"
#include "geometry/cell_analysis.h"
#include "geometry/intersection_curves.h"
#include "geometry/surface_functions.h"
#include "tests/geometry/geometry_test_surfaces.h"

namespace {

constexpr double kPrecision = 1e-12;
const AnalysisTolerances kTol{1e-12, 1e20};

// A set of surfaces and regions (index lists with senses) over them.
struct Scene {
  std::vector<SURFACE> surf;
  std::vector<std::vector<uint16_t>> cellSurfaces;
  std::vector<std::vector<int8_t>> cellSenses;
  std::vector<CELL> cells;
  FILE* console = nullptr;

  uint16_t Add(SURFACE s) {
    surf.push_back(s);
    return static_cast<uint16_t>(surf.size() - 1);
  }
  int AddCell(std::vector<uint16_t> s, std::vector<int8_t> senses) {
    cellSurfaces.push_back(std::move(s));
    cellSenses.push_back(std::move(senses));
    return static_cast<int>(cellSurfaces.size()) - 1;
  }
  GeometryAnalysis View() {
    cells.assign(cellSurfaces.size(), CELL{});
    for (size_t i = 0; i < cells.size(); ++i) {
      cells[i].nSurf = static_cast<uint16_t>(cellSurfaces[i].size());
      cells[i].surfaces = cellSurfaces[i].data();
      cells[i].senses = cellSenses[i].data();
    }
    return GeometryAnalysis{
        surf.data(), cells.data(), static_cast<int32_t>(cells.size()), kTol, {nullptr, nullptr, nullptr},
        {0, 0, 0},   console};
  }
};

// Six planes of the box [lo, hi] (normals +-axis); the box is the -1 side of each.
std::vector<uint16_t> AddBox(Scene& s, VECTOR lo, VECTOR hi) {
  return {s.Add(MakePlane(hi, Init(1, 0, 0))),  s.Add(MakePlane(hi, Init(0, 1, 0))),
          s.Add(MakePlane(hi, Init(0, 0, 1))),  s.Add(MakePlane(lo, Init(-1, 0, 0))),
          s.Add(MakePlane(lo, Init(0, -1, 0))), s.Add(MakePlane(lo, Init(0, 0, -1)))};
}

bool StrictlyInside(const Scene& s, const std::vector<uint16_t>& list, const std::vector<int8_t>& senses, VECTOR p) {
  for (size_t q = 0; q < list.size(); ++q)
    if (!(senses[q] * DistanceToSurface(&p, &s.surf[list[q]]) > kPrecision)) return false;
  return true;
}

struct CellCase {
  const char* name;
  std::function<void(Scene&, std::vector<uint16_t>&, std::vector<int8_t>&)> build;
};

std::vector<CellCase> InteriorCases() {
  return {
      {"cube",
       [](Scene& s, auto& l, auto& n) {
         l = AddBox(s, Init(0, 0, 0), Init(1, 1, 1));
         n.assign(6, -1);
       }},
      {"spherical shell",
       [](Scene& s, auto& l, auto& n) {
         l = {s.Add(MakeSphere(Init(0, 0, 0), 1.0)), s.Add(MakeSphere(Init(0, 0, 0), 2.0))};
         n = {+1, -1};
       }},
      {"capped cylinder",
       [](Scene& s, auto& l, auto& n) {
         l = {s.Add(MakeCylinder(Init(0, 0, 0), Init(0, 0, 1), 1.0)), s.Add(MakePlane(Init(0, 0, 2), Init(0, 0, 1))),
              s.Add(MakePlane(Init(0, 0, -1), Init(0, 0, 1)))};
         n = {-1, -1, +1};
       }},
      {"cone cut by a plane",
       [](Scene& s, auto& l, auto& n) {
         l = {s.Add(MakeCone(Init(0, 0, 0), Init(0, 0, 1), 30.0)),
              s.Add(MakePlane(Init(0, 0, 3), Init(0.2, 0, 1) / Norm(Init(0.2, 0, 1))))};
         n = {-1, -1};
       }},
      {"pyramid",
       [](Scene& s, auto& l, auto& n) {
         // Square base z > 0 and four slanted faces meeting at the apex (0, 0, 1).
         const VECTOR apex = Init(0, 0, 1);
         l = {s.Add(MakePlane(Init(0, 0, 0), Init(0, 0, -1)))};
         for (VECTOR f : {Init(1, 0, 1), Init(-1, 0, 1), Init(0, 1, 1), Init(0, -1, 1)})
           l.push_back(s.Add(MakePlane(apex, f / Norm(f))));
         n.assign(5, -1);
       }},
      {"cell with an inner cell",
       [](Scene& s, auto& l, auto& n) {
         l = AddBox(s, Init(-1, -1, -1), Init(1, 1, 1));
         l.push_back(s.Add(MakeSphere(Init(0, 0, 0), 0.5)));
         n = {-1, -1, -1, -1, -1, -1, +1};
       }},
      {"slanted box of a cylinder and planes",
       [](Scene& s, auto& l, auto& n) {
         l = {s.Add(MakeCylinder(Init(0, 0, 0), Init(1, 1, 0) / std::sqrt(2.0), 1.0)),
              s.Add(MakePlane(Init(0, 0, 0), Init(0, 0, 1))), s.Add(MakePlane(Init(3, 0, 0), Init(1, 0, 0))),
              s.Add(MakePlane(Init(-3, 0, 0), Init(-1, 0, 0)))};
         n = {-1, +1, -1, -1};
       }},
  };
}

TEST(AnalyzeCell, FindsAPointStrictlyInsideTypicalCells) {
  for (const CellCase& c : InteriorCases()) {
    SCOPED_TRACE(c.name);
    Scene s;
    std::vector<uint16_t> list;
    std::vector<int8_t> senses;
    c.build(s, list, senses);
    const GeometryAnalysis g = s.View();
    VECTOR p{};
    uint8_t kind = 7;
    double precision = kPrecision;
    const int r = AnalyzeCell(g, static_cast<int>(list.size()), list.data(), senses.data(), &p, &kind, &precision);
    EXPECT_EQ(r, kRegionHasVolume);
    EXPECT_EQ(kind, kPointInterior);
    EXPECT_TRUE(StrictlyInside(s, list, senses, p)) << p.x << " " << p.y << " " << p.z;
    EXPECT_EQ(precision, kPrecision);
  }
}

TEST(AnalyzeCell, ReportsAnEmptyCellAndUndecidedSmallRegions) {
  Scene s;
  // Two disjoint balls taken together: their pair has no common point.
  const std::vector<uint16_t> balls = {s.Add(MakeSphere(Init(0, 0, 0), 1.0)), s.Add(MakeSphere(Init(5, 0, 0), 1.0))};
  const std::vector<int8_t> inside = {-1, -1};
  // A box with a slab of zero thickness: x < 1 and x > 1 of two distinct planes.
  std::vector<uint16_t> flat = AddBox(s, Init(0, 0, 0), Init(1, 1, 1));
  flat.push_back(s.Add(MakePlane(Init(1, 0, 0), Init(1, 0, 0))));
  std::vector<int8_t> flatSenses(6, -1);
  flatSenses.push_back(+1);
  const GeometryAnalysis g = s.View();
  uint8_t flag = 0;
  EXPECT_EQ(SurfacePairRelation(g, balls.data(), 0, 1, inside.data(), kPrecision, &flag), 0);
  EXPECT_EQ(SurfacePairRelation(g, flat.data(), 0, 6, flatSenses.data(), kPrecision, &flag), 0);
  EXPECT_EQ(flag, 0);
  VECTOR p{};
  uint8_t kind = 9;
  double precision = kPrecision;
  EXPECT_EQ(AnalyzeCell(g, 1, balls.data(), inside.data(), &p, &kind, &precision), kRegionUndecided);
  EXPECT_EQ(kind, kPointNone);
  // x < 0, y < 0 and x + y > 1 meet pairwise but have no common point: no
  // vertex, no edge and no interior point (the set-up's zero-volume verdict).
  Scene t;
  const std::vector<uint16_t> wedge = {t.Add(MakePlane(Init(0, 0, 0), Init(1, 0, 0))),
                                       t.Add(MakePlane(Init(0, 0, 0), Init(0, 1, 0))),
                                       t.Add(MakePlane(Init(1, 0, 0), Init(1, 1, 0) / std::sqrt(2.0)))};
  const std::vector<int8_t> wedgeSenses = {-1, -1, +1};
  const GeometryAnalysis gt = t.View();
  for (int i = 0; i < 3; ++i)
    for (int j = i + 1; j < 3; ++j)
      EXPECT_EQ(SurfacePairRelation(gt, wedge.data(), i, j, wedgeSenses.data(), kPrecision, &flag), 1);
  kind = 9;
  EXPECT_EQ(AnalyzeCell(gt, 3, wedge.data(), wedgeSenses.data(), &p, &kind, &precision), kRegionUndecided);
  EXPECT_EQ(kind, kPointNone);
}

TEST(SurfacePairRelation, TellsRedundantAndComplementaryHalfSpaces) {
  Scene s;
  const uint16_t small = s.Add(MakeSphere(Init(0, 0, 0), 1.0));
  const uint16_t large = s.Add(MakeSphere(Init(0, 0, 0), 2.0));
  const uint16_t plane = s.Add(MakePlane(Init(0, 0, 0), Init(0, 0, 1)));
  const uint16_t same = s.Add(MakePlane(Init(0, 0, 0), Init(0, 0, 1)));
  const uint16_t flipped = s.Add(MakePlane(Init(0, 0, 0), Init(0, 0, -1)));
  const uint16_t cone = s.Add(MakeCone(Init(0, 0, 0), Init(0, 0, 1), 30.0));
  const uint16_t offAxis = s.Add(MakeSphere(Init(1, 0, 2), 0.8));
  const uint16_t far = s.Add(MakePlane(Init(10, 0, 0), Init(1, 0, 0)));
  const GeometryAnalysis g = s.View();
  struct Row {
    uint16_t i, j;
    int8_t si, sj;
    int expected;
  };
  const Row rows[] = {
      {small, large, +1, -1, 1},     // shell: both needed
      {small, large, -1, -1, -2},    // inside both: the larger sphere (j) is redundant
      {small, far, -1, -1, -2},      // a ball and a plane that misses it on the ball's side
      {large, small, -1, -1, -1},    // the larger sphere first: it is redundant (-1)
      {small, large, -1, +1, 0},     // inside the small one and outside the large one
      {plane, same, -1, -1, -1},     // the same half-space twice
      {plane, flipped, -1, -1, 0},   // complementary half-spaces
      {plane, flipped, -1, +1, -1},  // the same half-space written with opposite normals
  };
  for (const Row& r : rows) {
    const uint16_t list[2] = {r.i, r.j};
    const int8_t senses[2] = {r.si, r.sj};
    uint8_t flag = 0;
    const int got = SurfacePairRelation(g, list, 0, 1, senses, kPrecision, &flag);
    EXPECT_EQ(got, r.expected) << r.i << " " << r.j << " " << int(r.si) << " " << int(r.sj);
    EXPECT_EQ(flag, 0);
  }
  const uint16_t list[2] = {cone, offAxis};
  const int8_t senses[2] = {-1, -1};
  uint8_t flag = 0;
  EXPECT_EQ(SurfacePairRelation(g, list, 0, 1, senses, kPrecision, &flag), 1);
  EXPECT_EQ(flag, 1) << "a sphere off the cone's axis meets it without a parametrised curve";
}

// AnalyzeCell of a region of s with the console caught: the result, the
// point and its kind, the precision after the call and what it printed.
struct Analysed {
  int result = 0;
  VECTOR point{};
  uint8_t kind = 0;
  double precision = kPrecision;
  std::string printed;
};

Analysed AnalyzeCaught(Scene& s, const std::vector<uint16_t>& list, const std::vector<int8_t>& senses) {
  FILE* sink = std::tmpfile();
  EXPECT_NE(sink, nullptr);
  s.console = sink;
  const GeometryAnalysis g = s.View();
  Analysed a;
  a.result = AnalyzeCell(g, static_cast<int>(list.size()), list.data(), senses.data(), &a.point, &a.kind, &a.precision);
  s.console = nullptr;
  if (sink == nullptr) return a;
  std::rewind(sink);
  char text[400] = {};
  a.printed = std::string(text, std::fread(text, 1, sizeof(text) - 1, sink));
  std::fclose(sink);
  return a;
}

TEST(AnalyzeCell, RaisesThePrecisionOnceForAnInexactVertex) {
  Scene s;
  // The plane z = 0 whose constant says z = 5e-12: the corner found on the
  // two other planes' line lies 5e-12 off it by its surface function.
  const std::vector<uint16_t> box = AddBox(s, Init(0, 0, 0), Init(1, 1, 1));
  s.surf[box[5]].offset = 5e-12;
  const std::vector<uint16_t> ordered = {box[3], box[4], box[5], box[0], box[1], box[2]};
  const Analysed a = AnalyzeCaught(s, ordered, std::vector<int8_t>(6, -1));
  EXPECT_EQ(a.result, kRegionHasVolume);
  EXPECT_NEAR(a.precision, 5e-12, 1e-20);
  char expected[100];
  std::snprintf(expected, sizeof(expected), kMsgPrecisionIncreased, a.precision);
  EXPECT_EQ(a.printed, expected);
}

TEST(CurveInRegion, TellsCurvesThroughOutsideAndWhollyInside) {
  Scene s;
  const std::vector<uint16_t> box = AddBox(s, Init(0, 0, 0), Init(1, 1, 1));
  const int cube = s.AddCell(box, std::vector<int8_t>(6, -1));
  const GeometryAnalysis g = s.View();
  const SURFACE through = MakePlane(Init(0, 0, 0.5), Init(0, 0, 1));
  const SURFACE above = MakePlane(Init(0, 0, 3), Init(0, 0, 1));
  const SURFACE slanted = MakePlane(Init(0.5, 0.5, 0.5), Init(1, 1, 1) / std::sqrt(3.0));
  const SURFACE far = MakePlane(Init(0, 0, 5), Init(0, 1, 1) / std::sqrt(2.0));
  const SURFACE wall = MakePlane(Init(0.5, 0, 0), Init(1, 0, 0));
  struct Row {
    const SURFACE* a;
    const SURFACE* b;
    int expected;
  };
  const Row rows[] = {{&through, &wall, kCurveEntersRegion},
                      {&above, &wall, kCurveOutsideRegion},
                      {&slanted, &wall, kCurveEntersRegion},
                      {&far, &wall, kCurveOutsideRegion}};
  for (const Row& r : rows) {
    CURVE c{};
    ASSERT_EQ(IntersectSurfaces(r.a, r.b, &c, kPrecision, kTol), kCurveLine);
    VECTOR p{};
    int position = -1;
    EXPECT_EQ(CurveInCell(g, &c, cube, &p, &position, kPrecision, -1, -1), r.expected);
  }
  // A circle wholly inside a big ball meets no bounding surface.
  Scene b;
  const int ball = b.AddCell({b.Add(MakeSphere(Init(0, 0, 0), 10.0))}, {-1});
  const GeometryAnalysis gb = b.View();
  CURVE circle{};
  const SURFACE sphere = MakeSphere(Init(0, 0, 0), 1.0);
  ASSERT_EQ(IntersectSurfaces(&through, &sphere, &circle, kPrecision, kTol), kCurveCircle);
  VECTOR p{};
  int position = -1;
  EXPECT_EQ(CurveInCell(gb, &circle, ball, &p, &position, kPrecision, -1, -1), kCurveWhollyInRegion);
}

// Cells of the containment and overlap table.
struct PairScene {
  Scene s;
  int outer, inner, touching, overlapping, ball, shellPart;
  PairScene() {
    outer = s.AddCell(AddBox(s, Init(0, 0, 0), Init(4, 4, 4)), std::vector<int8_t>(6, -1));
    inner = s.AddCell(AddBox(s, Init(1, 1, 1), Init(2, 2, 2)), std::vector<int8_t>(6, -1));
    touching = s.AddCell(AddBox(s, Init(4, 0, 0), Init(6, 4, 4)), std::vector<int8_t>(6, -1));
    overlapping = s.AddCell(AddBox(s, Init(3, 3, 3), Init(5, 5, 5)), std::vector<int8_t>(6, -1));
    ball = s.AddCell({s.Add(MakeSphere(Init(2, 2, 2), 1.8))}, {-1});
    shellPart =
        s.AddCell({s.Add(MakeSphere(Init(2, 2, 2), 3.0)), s.Add(MakePlane(Init(2, 2, 2), Init(0, 0, 1)))}, {-1, -1});
  }
};

TEST(CellInsideCell, TellsNestedTouchingAndOverlappingPairs) {
  PairScene ps;
  const GeometryAnalysis g = ps.s.View();
  struct Row {
    int a, b;
    bool inside, overlap;
  };
  const Row rows[] = {
      {ps.inner, ps.outer, true, true},        {ps.outer, ps.inner, false, true},
      {ps.outer, ps.outer, true, true},        {ps.ball, ps.outer, true, true},
      {ps.inner, ps.ball, true, true},         {ps.touching, ps.outer, false, false},
      {ps.overlapping, ps.outer, false, true}, {ps.shellPart, ps.outer, false, true},
      {ps.touching, ps.inner, false, false},
  };
  for (const Row& r : rows) {
    uint8_t uncertain = 0, undecided = 0;
    double precision = kPrecision;
    EXPECT_EQ(CellInsideCell(g, r.a, r.b, &uncertain, &precision), r.inside) << r.a << " in " << r.b;
    EXPECT_EQ(CellsOverlap(g, r.a, r.b, &undecided, &precision), r.overlap) << r.a << " and " << r.b;
    EXPECT_EQ(CellsOverlap(g, r.b, r.a, &undecided, &precision), r.overlap) << r.b << " and " << r.a;
    EXPECT_EQ(uncertain, 0);
    EXPECT_EQ(undecided, 0);
  }
}

TEST(CellInsideCell, APlaneSeparatingTheCellsDecidesWithoutSurfaces) {
  PairScene ps;
  GeometryAnalysis g = ps.s.View();
  std::vector<int8_t> sides(g.nCells, 0);
  sides[ps.inner] = -1;
  sides[ps.touching] = 1;
  g.planeCellSide[0] = sides.data();
  g.nPlanes[0] = 1;
  uint8_t flag = 0;
  double precision = kPrecision;
  EXPECT_FALSE(CellInsideCell(g, ps.inner, ps.touching, &flag, &precision));
  EXPECT_FALSE(CellsOverlap(g, ps.inner, ps.touching, &flag, &precision));
  EXPECT_TRUE(CellInsideCell(g, ps.inner, ps.outer, &flag, &precision));
}

// Every cell-pair answer and interior point, as one string.
std::string Answers(const GeometryAnalysis& g, int first, int stride) {
  std::string out;
  for (int a = first; a < g.nCells; a += stride)
    for (int b = 0; b < g.nCells; ++b) {
      uint8_t u = 0, v = 0;
      double precision = kPrecision;
      out += CellInsideCell(g, a, b, &u, &precision) ? 'I' : '-';
      out += CellsOverlap(g, a, b, &v, &precision) ? 'O' : '-';
      out += static_cast<char>('0' + u + 2 * v);
    }
  return out;
}

TEST(CellAnalysis, SameAnswersOnOneAndFourThreads) {
  PairScene ps;
  const GeometryAnalysis g = ps.s.View();
  std::string one;
  for (int w = 0; w < 4; ++w) one += Answers(g, w, 4);
  std::string parts[4];
  std::vector<std::thread> threads;
  for (int w = 0; w < 4; ++w) threads.emplace_back([&, w] { parts[w] = Answers(g, w, 4); });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(parts[0] + parts[1] + parts[2] + parts[3], one);
}

// ---- Far from the origin: shapes placed at up to 1e7 cm, where a coordinate
// rounds to 1e-9 cm, are analysed as at the origin.

// Where the shapes are placed: the origin first, then far along each axis
// and the diagonal.
const VECTOR kPlaces[] = {Init(0, 0, 0),
                          Init(2e4, 0, 0),
                          Init(0, 1e5, 0),
                          Init(0, 0, 1e6),
                          Init(1, 1, 1) * (1e6 / std::sqrt(3.0)),
                          Init(-1e7, 0, 0),
                          Init(1, -1, 1) * (1e7 / std::sqrt(3.0))};

// A region of a few cm about c, its surfaces placed there as the input would
// store them (the points rounded to the doubles at c).
struct FarShape {
  const char* name;
  std::function<void(Scene&, VECTOR c, std::vector<uint16_t>&, std::vector<int8_t>&)> build;
};

VECTOR Unit(VECTOR v) { return v / Norm(v); }

// The plane through point with the unit normal along +-normal that leaves
// `inside` on its negative side.
SURFACE OutwardPlane(VECTOR point, VECTOR normal, VECTOR inside) {
  const VECTOR n = Unit(normal);
  return MakePlane(point, Dot(n, inside - point) > 0.0 ? -n : n);
}

std::vector<FarShape> FarShapes() {
  const VECTOR tilt = Unit(Init(4, 3, 2));
  return {
      {"tilted cylinder between two planes",
       [tilt](Scene& s, VECTOR c, auto& l, auto& n) {
         l = {s.Add(MakeCylinder(c + Init(-2, -1.5, -1), tilt, 2.5)), s.Add(MakePlane(c + Init(2, 1.5, 1), tilt)),
              s.Add(MakePlane(c + Init(-2, -1.5, -1), -tilt))};
         n = {-1, -1, -1};
       }},
      {"cylinder along x between two planes",
       [](Scene& s, VECTOR c, auto& l, auto& n) {
         l = {s.Add(MakeCylinder(c + Init(-5, 0, 0), Init(1, 0, 0), 3)),
              s.Add(MakePlane(c + Init(5, 0, 0), Init(1, 0, 0))), s.Add(MakePlane(c + Init(-5, 0, 0), Init(-1, 0, 0)))};
         n = {-1, -1, -1};
       }},
      {"tilted truncated cone",
       [tilt](Scene& s, VECTOR c, auto& l, auto& n) {
         // Radius 3 at the base, 0.5 at the top 5.385 cm along the axis.
         const double height = Norm(Init(4, 3, 2)), apexBeyond = height * 3.0 / 2.5;
         const double halfAngle = std::atan(3.0 / apexBeyond) * 180.0 / M_PI;
         const VECTOR base = c + Init(-2, -1.5, -1);
         l = {s.Add(MakeCone(base + apexBeyond * tilt, -tilt, halfAngle)), s.Add(MakePlane(base + height * tilt, tilt)),
              s.Add(MakePlane(base, -tilt))};
         n = {-1, -1, -1};
       }},
      {"tilted wedge",
       [](Scene& s, VECTOR c, auto& l, auto& n) {
         const VECTOR v = c + Init(-2, -2, -2), e1 = Init(4, 1, 0), e2 = Init(-1, 4, 0), up = Init(0, 0, 4);
         const VECTOR inside = v + (e1 + e2 + up) / 3.0;
         l = {s.Add(OutwardPlane(v + e1, Cross(up, e2 - e1), inside)), s.Add(OutwardPlane(v, Cross(e1, up), inside)),
              s.Add(OutwardPlane(v, Cross(up, e2), inside)), s.Add(OutwardPlane(v + up, up, inside)),
              s.Add(OutwardPlane(v, up, inside))};
         n.assign(5, -1);
       }},
      {"tetrahedron",
       [](Scene& s, VECTOR c, auto& l, auto& n) {
         const VECTOR p[4] = {c + Init(-3, -3, -2), c + Init(3, -3, -2), c + Init(0, 3, -2), c + Init(0, 0, 3)};
         for (int k = 0; k < 4; ++k) {
           const VECTOR a = p[(k + 1) % 4], b = p[(k + 2) % 4], d = p[(k + 3) % 4];
           l.push_back(s.Add(OutwardPlane(a, Cross(b - a, d - a), p[k])));
         }
         n.assign(4, -1);
       }},
      {"half ball",
       [](Scene& s, VECTOR c, auto& l, auto& n) {
         l = {s.Add(MakeSphere(c, 3.81)), s.Add(MakePlane(c, Init(0, 1, 0)))};
         n = {-1, -1};
       }},
      {"spherical shell",
       [](Scene& s, VECTOR c, auto& l, auto& n) {
         l = {s.Add(MakeSphere(c, 3.81)), s.Add(MakeSphere(c, 3.5))};
         n = {-1, +1};
       }},
      {"lens of a ball and a cylinder",
       [](Scene& s, VECTOR c, auto& l, auto& n) {
         l = {s.Add(MakeCylinder(c + Init(1, 0, 0), Init(0, 0, 1), 3)), s.Add(MakeSphere(c, 3.5))};
         n = {-1, -1};
       }},
      {"tilted cone cut by a plane",
       [tilt](Scene& s, VECTOR c, auto& l, auto& n) {
         l = {s.Add(MakeCone(c + Init(-2, -1.5, -1), tilt, 25)), s.Add(MakePlane(c + Init(2, 1.5, 1), tilt))};
         n = {-1, -1};
       }},
      {"crossing cylinders in a ball",
       [](Scene& s, VECTOR c, auto& l, auto& n) {
         l = {s.Add(MakeCylinder(c, Init(1, 0, 0), 3)), s.Add(MakeCylinder(c + Init(0, 1, 0), Init(0, 1, 0), 2.5)),
              s.Add(MakeSphere(c, 5))};
         n = {-1, -1, -1};
       }},
  };
}

// True when p lies inside every half-space by more than the surface's
// tolerance there (the test of the tracking and the cell volumes).
bool InsideByTolerance(const Scene& s, const std::vector<uint16_t>& list, const std::vector<int8_t>& senses, VECTOR p) {
  for (size_t q = 0; q < list.size(); ++q) {
    const SURFACE* x = &s.surf[list[q]];
    if (!(senses[q] * DistanceToSurface(&p, x) > SurfaceTolerance(x, p, kPrecision))) return false;
  }
  return true;
}

TEST(FarFromTheOrigin, EveryShapeHasAnInteriorPointWithoutRaisingThePrecision) {
  for (const FarShape& shape : FarShapes()) {
    for (VECTOR c : kPlaces) {
      SCOPED_TRACE(std::string(shape.name) + " at " + std::to_string(c.x) + " " + std::to_string(c.y) + " " +
                   std::to_string(c.z));
      Scene s;
      std::vector<uint16_t> list;
      std::vector<int8_t> senses;
      shape.build(s, c, list, senses);
      const Analysed a = AnalyzeCaught(s, list, senses);
      EXPECT_EQ(a.result, kRegionHasVolume);
      EXPECT_EQ(a.kind, kPointInterior);
      EXPECT_TRUE(InsideByTolerance(s, list, senses, a.point))
          << a.point.x - c.x << " " << a.point.y - c.y << " " << a.point.z - c.z;
      EXPECT_LT(Norm(a.point - c), 10.0);
      EXPECT_EQ(a.precision, kPrecision);
      EXPECT_EQ(a.printed, "");
    }
  }
}

// The shape's surfaces followed by a twin of each plane and cylinder: the
// same surface stored from another of its points (the doubles there round
// it differently far from the origin).
std::vector<uint16_t> WithTwins(const FarShape& shape, Scene& s, VECTOR c, std::vector<int8_t>& senses) {
  std::vector<uint16_t> list;
  shape.build(s, c, list, senses);
  const size_t n = list.size();
  for (size_t q = 0; q < n; ++q) {
    const SURFACE x = s.surf[list[q]];
    if (x.type == kSurfacePlane)
      list.push_back(s.Add(MakePlane(x.point + 2.0 * Unit(Cross(x.axis, Init(0.3, 0.5, 0.7))), x.axis)));
    if (x.type == kSurfaceCylinder) list.push_back(s.Add(MakeCylinder(x.point + 2.0 * x.axis, x.axis, x.radius)));
  }
  return list;
}

TEST(FarFromTheOrigin, PairRelationsAreThoseAtTheOrigin) {
  for (const FarShape& shape : FarShapes()) {
    Scene near;
    std::vector<int8_t> senses;
    const std::vector<uint16_t> list = WithTwins(shape, near, Init(0, 0, 0), senses);
    const GeometryAnalysis gNear = near.View();
    for (VECTOR c : kPlaces) {
      SCOPED_TRACE(std::string(shape.name) + " at " + std::to_string(Norm(c)));
      Scene far;
      const std::vector<uint16_t> farList = WithTwins(shape, far, c, senses);
      const GeometryAnalysis gFar = far.View();
      // Every pair with every choice of senses.
      for (size_t i = 0; i < list.size(); ++i)
        for (size_t j = i + 1; j < list.size(); ++j)
          for (int column = 0; column < 4; ++column) {
            const std::vector<uint16_t> pairNear = {list[i], list[j]}, pairFar = {farList[i], farList[j]};
            const std::vector<int8_t> pairSenses = {static_cast<int8_t>(column & 2 ? 1 : -1),
                                                    static_cast<int8_t>(column & 1 ? 1 : -1)};
            uint8_t flagNear = 0, flagFar = 0;
            EXPECT_EQ(SurfacePairRelation(gFar, pairFar.data(), 0, 1, pairSenses.data(), kPrecision, &flagFar),
                      SurfacePairRelation(gNear, pairNear.data(), 0, 1, pairSenses.data(), kPrecision, &flagNear))
                << i << " " << j << " senses " << column;
            EXPECT_EQ(flagFar, flagNear);
          }
    }
  }
}

TEST(FarFromTheOrigin, ContainmentAndOverlapAreThoseAtTheOrigin) {
  // Each shape, the same shape inside a ball about it, and a box cutting
  // into it: every pair's answers as at the origin.
  auto build = [](VECTOR c, Scene& s) {
    for (const FarShape& shape : FarShapes()) {
      std::vector<uint16_t> list;
      std::vector<int8_t> senses;
      shape.build(s, c, list, senses);
      s.AddCell(list, senses);
    }
    s.AddCell({s.Add(MakeSphere(c, 9))}, {-1});
    s.AddCell(AddBox(s, c + Init(1, 1, 1), c + Init(8, 8, 8)), std::vector<int8_t>(6, -1));
  };
  Scene near;
  build(Init(0, 0, 0), near);
  const std::string atOrigin = Answers(near.View(), 0, 1);
  for (VECTOR c : kPlaces) {
    Scene far;
    build(c, far);
    EXPECT_EQ(Answers(far.View(), 0, 1), atOrigin) << Norm(c);
  }
}

TEST(FarFromTheOrigin, AWallOfACylinderShellOfRadius1e6) {
  // A 5 cm wall at x = 1e6 cut from two coaxial cylinders about the z axis
  // by a box: the cylinders' own radius sets the rounding there.
  for (double R : {200.0, 3e4, 1e6}) {
    SCOPED_TRACE(R);
    Scene s;
    std::vector<uint16_t> list = {s.Add(MakeCylinder(Init(0, 0, 0), Init(0, 0, 1), R + 5)),
                                  s.Add(MakeCylinder(Init(0, 0, 0), Init(0, 0, 1), R))};
    for (uint16_t q : AddBox(s, Init(R - 1, -40, -20), Init(R + 6, 40, 20))) list.push_back(q);
    const std::vector<int8_t> senses = {-1, +1, -1, -1, -1, -1, -1, -1};
    const Analysed a = AnalyzeCaught(s, list, senses);
    EXPECT_EQ(a.result, kRegionHasVolume);
    EXPECT_TRUE(InsideByTolerance(s, list, senses, a.point));
    EXPECT_EQ(a.precision, kPrecision);
    EXPECT_EQ(a.printed, "");
  }
}

}  // namespace
