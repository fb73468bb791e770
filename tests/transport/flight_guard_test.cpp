// The guard of the flights through the cells (AdvancesAcrossBoundaries):
// sequences of tracker answers, each the distance that a search for the next
// boundary flew, against the boundaries after which the guard gives the
// particle up. A particle that the tracking holds (in place, by tiny steps,
// jittering, or stepping on for ever) is given up within its bound; flights
// through thousands of thin cells, near the origin or far from it, never are.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "core/constants.h"
#include "core/task.h"
#include "core/vector.h"
#include "transport/cell_flight.h"

namespace {

// The searches of one case: the distance of search i, the flights (a new
// flight every `boundariesPerFlight` boundaries), where the particle is.
struct GUARDCASE {
  const char* name;
  VECTOR at;                               // cm
  std::function<double(uint64_t)> search;  // distance flown by search i, cm
  uint64_t boundariesPerFlight;
  uint64_t boundaries;  // the boundaries met
  uint64_t lostAt;      // the boundary at which the particle is given up, 0 never
};

// The boundary (1-based) at which the guard gives the particle up, 0 when it
// meets them all.
uint64_t LostAt(const GUARDCASE& c) {
  TASKSTATE t{};
  for (uint64_t i = 0; i < c.boundaries; ++i) {
    if (i % c.boundariesPerFlight == 0) (void)StartFlightThroughCells(t, -1.0, true);
    t.flight.call.start = c.at;
    t.flight.call.distance = c.search(i);
    if (!cell_flight::AdvancesAcrossBoundaries(t)) return i + 1;
  }
  return 0;
}

class FlightGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = core::hostConstants;
    core::hostConstants.distancePrecision = 1e-12;
    core::hostConstants.nSurfaces = 8;  // the shell's two spheres and a box's six faces
  }
  void TearDown() override { core::hostConstants = saved; }
  Constants saved;
};

constexpr uint64_t kInPlace = cell_flight::kMaxCrossingsInPlace;
constexpr uint64_t kEndless = 1000000;  // one flight

}  // namespace

TEST_F(FlightGuardTest, HeldParticlesAreGivenUpAndThinCellsAreCrossed) {
  const VECTOR origin = Init(0, 0, 0), far = Init(0, 0, 1e5);
  const uint64_t perFlight = cell_flight::BoundariesAllowedInFlight(core::hostConstants);
  const GUARDCASE cases[] = {
      {"held in place", origin, [](uint64_t) { return 0.0; }, kEndless, kEndless, kInPlace},
      // Steps of 1000 nudges: each beyond the nudge, none a real advance.
      {"tiny steps", origin, [](uint64_t) { return 1e-9; }, kEndless, kEndless, kInPlace},
      // At 1e5 cm: a few ulps to and fro, now and then three nudges at once.
      {"jitter far out", far, [](uint64_t i) { return i % 10 == 9 ? 2.4e-10 : 4.1e-12; }, kEndless, kEndless, kInPlace},
      // Each step an advance, yet more boundaries than a line meets here.
      {"stepping on for ever", origin, [](uint64_t) { return 1e-5; }, kEndless, kEndless, perFlight + 1},
      {"held across flights", origin, [](uint64_t) { return 0.0; }, 3, kEndless, kInPlace},
      // 5000 slabs of 1 um, each met twice (a nudge off each face), 20 times.
      {"thin slabs", origin, [](uint64_t i) { return i % 2 == 0 ? 1e-4 : 0.0; }, 10000, 200000, 0},
      {"thin slabs far out", far, [](uint64_t i) { return i % 2 == 0 ? 1e-4 : 0.0; }, 10000, 200000, 0},
      // A detector 1 km out: every boundary far beyond the last.
      {"long flights", far, [](uint64_t) { return 1e3; }, 2, 400000, 0},
  };
  for (const GUARDCASE& c : cases) EXPECT_EQ(LostAt(c), c.lostAt) << c.name;
}
