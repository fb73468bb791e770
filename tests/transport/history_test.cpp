// The history loop with a stand-in step (no physics): stream dealing and
// rotation, the bank, stop requests, reproducibility and source rejection.
#include "transport/worker.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <csignal>
#include <string>
#include <utility>
#include <vector>

#include "core/cell.h"
#include "core/constants.h"
#include "core/source.h"
#include "core/stream_control.h"
#include "core/task.h"
#include "geometry/geometry_tables.h"
#include "geometry/tracker_arrays.h"
#include "platform/keys.h"
#include "platform/threads.h"
#include "tests/geometry/geometry_test_world.h"
#include "tests/transport/transport_fixture.h"
#include "transport/bank.h"
#include "transport/cell_flight.h"

namespace {

constexpr int kMaxWorkers = 4;

// What the stand-in steps saw, per worker.
std::vector<STEPRECORD> seen[kMaxWorkers];
int secondariesPerSource = 0;  // particles a source particle banks
int64_t stopAfterSteps = -1;   // worker 0 asks itself to stop after this many steps

STEPRECORD RecordOf(CTask& t) {
  return STEPRECORD{
      t.iStream,      core::runStreams.streamControl[t.iStream].nextParticle, t.E, t.kind, t.org, t.pc.pos, t.pc.dir,
      t.rng->random()};
}

// A particle that banks its secondaries at once and ends after one step.
StepResult BankingStep(CTask& t) {
  seen[t.threadNo].push_back(RecordOf(t));
  if (t.org == kOriginSource) {
    for (int i = 0; i < secondariesPerSource; ++i) {
      const ParticleKind kind = i % 2 == 0 ? kElectron : kPhoton;
      if (PushParticle(t, t.E / (i + 2), kind, kOriginCompton, t.pc.dir, 1.0, 0) != kBankRoomAvailable)
        return kStepFatal;
    }
  }
  if (stopAfterSteps >= 0 && static_cast<int64_t>(seen[t.threadNo].size()) == stopAfterSteps) t.stopRequest.store(1);
  return t.ReadBankedParticle() == 0 ? kStepGoesOn : kStepFatal;
}

// A photon that does not survive its interaction: the loop's tail pops.
StepResult AbsorbingStep(CTask& t) {
  seen[t.threadNo].push_back(RecordOf(t));
  t.photonSurvival = 0;
  return kStepInteraction;
}

class HistoryLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSimpleProblem();
    for (auto& s : seen) s.clear();
    secondariesPerSource = 0;
    stopAfterSteps = -1;
  }
  void TearDown() override { SetTickHook(nullptr); }

  STREAMTABLES tables;
};

// Makes the world's tables and its one cell the problem's geometry.
void UseWorldOfOneCell(Constants& k, test_world::World& world) {
  StoreGeometryTables(k, world.tables);
  k.complexGeometry = 1;
  k.cell = world.cells.data();
  k.nCells = 1;
}

std::vector<uint64_t> ParticlesSeen(const std::vector<STEPRECORD>& steps) {
  std::vector<uint64_t> particles;
  for (const STEPRECORD& r : steps) particles.push_back(r.particle);
  return particles;
}

}  // namespace

// Worker 1 of 4 owns streams 1, 5, 9 of 10 and runs them in turn, each on the
// source particles s, s + 10, ... below N = 25, dropping each when it is done.
TEST_F(HistoryLoopTest, StreamsRotateHistoryByHistoryUntilExhausted) {
  DealStreams(tables, 10, 25, 7);
  CTask task;
  GiveStreams(task, 1, 4, 10);
  task.stepOverride = BankingStep;
  task.RunHistories();
  const std::vector<uint64_t> expected = {1, 5, 9, 11, 15, 19, 21};
  EXPECT_EQ(ParticlesSeen(seen[1]), expected);
  const std::vector<int32_t> streams = {1, 5, 9, 1, 5, 9, 1};
  for (size_t i = 0; i < streams.size(); ++i) EXPECT_EQ(seen[1][i].stream, streams[i]) << "history " << i;
  EXPECT_EQ(task.nStreams, 0);
  for (int s : {1, 5, 9}) EXPECT_EQ(tables.control[s].task, kStreamFinished) << "stream " << s;
  EXPECT_EQ(task.nHistories, 7u);
  EXPECT_EQ(task.stats->slot[statslot::nHistoriesDone].n, 7u);
  EXPECT_EQ(task.stats->slot[statslot::nSourcePhotons].n, 7u);
  EXPECT_EQ(task.fatalError.load(), 0);
}

// Each history draws only from its own stream's generator: a stream's draws
// are the same whichever worker and whatever order runs it.
TEST_F(HistoryLoopTest, HistoriesDrawFromTheirOwnStream) {
  DealStreams(tables, 3, 6, 11);
  CTask task;
  GiveStreams(task, 0, 1, 3);
  task.stepOverride = BankingStep;
  task.RunHistories();
  ASSERT_EQ(seen[0].size(), 6u);
  STREAMTABLES fresh;
  DealStreams(fresh, 3, 6, 11);
  for (const STEPRECORD& r : seen[0]) {
    EXPECT_EQ(r.xi, fresh.generators[r.stream].random()) << "particle " << r.particle;
  }
}

// Secondaries are banked and taken back last in, first out; the history ends
// when the bank is empty and counts once.
TEST_F(HistoryLoopTest, BankIsEmptiedLastInFirstOutBeforeTheNextHistory) {
  DealStreams(tables, 2, 4, 3);
  secondariesPerSource = 3;
  CTask task;
  GiveStreams(task, 0, 1, 2);
  task.stepOverride = BankingStep;
  task.RunHistories();
  ASSERT_EQ(seen[0].size(), 16u);
  for (int h = 0; h < 4; ++h) {
    const STEPRECORD* steps = &seen[0][4 * h];
    EXPECT_EQ(steps[0].org, kOriginSource);
    EXPECT_EQ(steps[0].E, 1.0e6);
    const double expectedE[3] = {1.0e6 / 4, 1.0e6 / 3, 1.0e6 / 2};
    const uint8_t expectedKind[3] = {kElectron, kPhoton, kElectron};
    for (int i = 1; i <= 3; ++i) {
      EXPECT_EQ(steps[i].E, expectedE[i - 1]) << "history " << h << " step " << i;
      EXPECT_EQ(steps[i].kind, expectedKind[i - 1]);
      EXPECT_EQ(steps[i].org, kOriginCompton);
      EXPECT_EQ(steps[i].particle, steps[0].particle);
    }
  }
  EXPECT_EQ(task.maxBanked, 3);
  EXPECT_EQ(task.stats->slot[statslot::nHistoriesDone].n, 4u);
  EXPECT_EQ(task.nBanked, -1);
}

// The common tail replaces a photon that did not survive its interaction, and
// worker 0 ticks after it: the tick hook is called at the first tick and then
// at every 256th.
TEST_F(HistoryLoopTest, TailPopsAnAbsorbedPhotonAndTicks) {
  static int calls = 0;
  calls = 0;
  SetTickHook([] { ++calls; });
  const uint64_t histories = 2 * kTicksPerMonitorCall + 1;
  DealStreams(tables, 1, histories, 3);
  CTask task;
  GiveStreams(task, 0, 1, 1);
  task.stepOverride = AbsorbingStep;
  task.RunHistories();
  EXPECT_EQ(seen[0].size(), histories);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(task.stats->slot[statslot::nHistoriesDone].n, histories);
}

// A stop request inside a history leaves it unfinished with its bank; the next
// call continues it, and the run ends as an uninterrupted one does.
TEST_F(HistoryLoopTest, StopRequestLeavesTheHistoryToBeContinued) {
  secondariesPerSource = 2;
  DealStreams(tables, 2, 6, 5);
  CTask whole;
  GiveStreams(whole, 0, 1, 2);
  whole.stepOverride = BankingStep;
  whole.RunHistories();
  const std::vector<STEPRECORD> uninterrupted = seen[0];

  seen[0].clear();
  DealStreams(tables, 2, 6, 5);
  CTask task;
  GiveStreams(task, 0, 1, 2);
  task.stepOverride = BankingStep;
  stopAfterSteps = 5;  // second step of the second history
  task.RunHistories();
  EXPECT_EQ(seen[0].size(), 5u);
  EXPECT_EQ(task.state, kStateFollow);
  EXPECT_EQ(task.nBanked, 0);  // the second secondary is being followed
  EXPECT_EQ(task.nHistories, 2u);

  task.stopRequest.store(0);
  stopAfterSteps = -1;
  task.RunHistories();
  ASSERT_EQ(seen[0].size(), uninterrupted.size());
  for (size_t i = 0; i < uninterrupted.size(); ++i) {
    EXPECT_EQ(seen[0][i].E, uninterrupted[i].E) << "step " << i;
    EXPECT_EQ(seen[0][i].particle, uninterrupted[i].particle) << "step " << i;
    EXPECT_EQ(seen[0][i].xi, uninterrupted[i].xi) << "step " << i;
  }
  EXPECT_EQ(task.nHistories, 6u);
  EXPECT_EQ(task.nStreams, 0);
}

// A stop request seen before a history starts leaves the record untouched.
TEST_F(HistoryLoopTest, StopRequestBeforeTheFirstHistoryRunsNothing) {
  DealStreams(tables, 1, 3, 5);
  CTask task;
  GiveStreams(task, 0, 1, 1);
  task.stepOverride = BankingStep;
  task.stopRequest.store(1);
  task.RunHistories();
  EXPECT_TRUE(seen[0].empty());
  EXPECT_EQ(task.state, kStateHistoryEnded);
  EXPECT_EQ(task.nHistories, 0u);
}

// A beam with a cone of directions and a spectrum: the same seed gives the same
// histories bit for bit.
TEST_F(HistoryLoopTest, FixedSeedGivesIdenticalHistories) {
  static double energies[3] = {1e5, 5e5, 2e6};
  Constants& k = core::hostConstants;
  k.sourcePositionType = kPlaneSource;
  k.sourceDirectionType = kConeBeam;
  k.sourceConeOneMinusCos = 0.1;
  k.sourceConstantDensityRadius = 0.5;
  k.sourceRMSwidth = 0.1;
  k.nEnerg = 3;
  k.E_source = energies;
  k.cumulativeWeight[1] = 0.25;
  k.cumulativeWeight[2] = 1.0;
  secondariesPerSource = 1;
  std::vector<STEPRECORD> runs[2];
  for (auto& run : runs) {
    seen[0].clear();
    DealStreams(tables, 4, 200, 42);
    CTask task;
    GiveStreams(task, 0, 1, 4);
    task.stepOverride = BankingStep;
    task.RunHistories();
    run = seen[0];
  }
  ASSERT_EQ(runs[0].size(), 400u);
  for (size_t i = 0; i < runs[0].size(); ++i) {
    const STEPRECORD& a = runs[0][i];
    const STEPRECORD& b = runs[1][i];
    EXPECT_TRUE(a.E == b.E && a.pos.x == b.pos.x && a.pos.y == b.pos.y && a.pos.z == b.pos.z && a.dir.x == b.dir.x &&
                a.dir.y == b.dir.y && a.dir.z == b.dir.z && a.xi == b.xi)
        << "step " << i;
  }
  // The beam starts on the source plane z = -1 and is moved to the layer's face.
  for (const STEPRECORD& r : runs[0]) {
    if (r.org != kOriginSource) continue;
    EXPECT_NEAR(r.pos.z, 0.0, 1e-12);
    EXPECT_GE(r.E, 1e5);
    EXPECT_LE(r.E, 2e6);
    EXPECT_GE(r.dir.z / Norm(r.dir), 0.9 - 1e-12);
  }
}

// The momentum vector has the length p c of the source kind; a positron brings
// its rest energies into the history.
TEST_F(HistoryLoopTest, SourceMomentumAndCountsFollowTheParticleKind) {
  struct CASE {
    uint8_t part;
    double momentum;  // eV
    double brought;   // eV
  };
  const double E = 1.0e6;
  const double restEn2 = 2.0 * 510998.95;
  const CASE cases[] = {{kPhoton, E, E},
                        {kElectron, std::sqrt(E * (E + restEn2)), E},
                        {kPositron, std::sqrt(E * (E + restEn2)), E + restEn2}};
  for (const CASE& c : cases) {
    core::hostConstants.part = c.part;
    seen[0].clear();
    DealStreams(tables, 1, 1, 1);
    CTask task;
    GiveStreams(task, 0, 1, 1);
    task.stepOverride = BankingStep;
    task.RunHistories();
    ASSERT_EQ(seen[0].size(), 1u);
    EXPECT_NEAR(Norm(seen[0][0].dir), c.momentum, 1e-9 * c.momentum) << "kind " << int(c.part);
    EXPECT_EQ(task.E_history, c.brought);
    const bool photon = c.part == kPhoton;
    EXPECT_EQ(task.stats->slot[statslot::nSourcePhotons].n, photon ? 1u : 0u);
    EXPECT_EQ(task.stats->slot[statslot::nSourceElectrons].n, photon ? 0u : 1u);
    // The history's end moves its deposit into the absorbed energy.
    EXPECT_EQ(task.stats->slot[statslot::eAbsorbed].e, photon ? 0.0 : c.brought);
    EXPECT_EQ(task.stats->slot[statslot::eHistoryDeposit].e, 0.0);
  }
}

// With a single source energy the energy costs no random number: the step's
// draw is the stream's first.
TEST_F(HistoryLoopTest, SingleEnergyDrawsNoRandomNumber) {
  DealStreams(tables, 1, 1, 9);
  CTask task;
  GiveStreams(task, 0, 1, 1);
  task.stepOverride = BankingStep;
  task.RunHistories();
  STREAMTABLES fresh;
  DealStreams(fresh, 1, 1, 9);
  ASSERT_EQ(seen[0].size(), 1u);
  EXPECT_EQ(seen[0][0].xi, fresh.generators[0].random());
}

// A point source with a fixed direction and one energy starts every history
// alike: the later starts, which copy the first one's particle, give the
// same particle and counts; a start outside the history loop computes its
// particle afresh, so that it follows constants changed since.
TEST_F(HistoryLoopTest, HistoriesOfAFixedSourceStartAlike) {
  core::hostConstants.entry_X = 0.25;
  core::hostConstants.beam_A = 0.6;
  core::hostConstants.beam_C = 0.8;
  DealStreams(tables, 1, 5, 4);
  CTask task;
  GiveStreams(task, 0, 1, 1);
  task.stepOverride = BankingStep;
  task.RunHistories();
  ASSERT_EQ(seen[0].size(), 5u);
  for (const STEPRECORD& r : seen[0]) {
    EXPECT_EQ(r.E, 1.0e6) << "particle " << r.particle;
    for (const auto& [a, b] : {std::pair{r.pos, seen[0][0].pos}, std::pair{r.dir, seen[0][0].dir}}) {
      EXPECT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z) << "particle " << r.particle;
    }
    EXPECT_EQ(r.org, kOriginSource) << "particle " << r.particle;
  }
  EXPECT_NEAR(seen[0][0].dir.x, 0.6e6, 1e-3);
  EXPECT_EQ(task.stats->slot[statslot::nSourcePhotons].n, 5u);
  EXPECT_EQ(task.stats->slot[statslot::eSourcePhotons].e, 5.0e6);
  EXPECT_FALSE(task.fixedStartHeld);

  double energies[1] = {2.0e6};
  CTask direct;
  GiveStreams(direct, 0, 1, 1);
  ASSERT_EQ(direct.HistoryStart(), kStepGoesOn);
  auto* const before = core::hostConstants.E_source;
  core::hostConstants.E_source = energies;
  ASSERT_EQ(direct.HistoryStart(), kStepGoesOn);
  EXPECT_EQ(direct.E, 2.0e6);
  core::hostConstants.E_source = before;
}

// Isotropic directions from a point in front of the layer: half the rays miss.
// Each miss is counted and is a history that scores nothing (never followed),
// so the results are per emitted particle.
TEST_F(HistoryLoopTest, MissedSourceRaysAreHistoriesThatScoreNothing) {
  core::hostConstants.sourceDirectionType = kIsotropic;
  DealStreams(tables, 2, 400, 13);
  CTask task;
  GiveStreams(task, 0, 1, 2);
  task.stepOverride = BankingStep;
  task.RunHistories();
  EXPECT_EQ(task.nHistories, 400u);
  EXPECT_EQ(task.stats->slot[statslot::nHistoriesDone].n, 400u);
  const uint64_t missed = task.stats->slot[statslot::nSourceMissed].n;
  EXPECT_EQ(seen[0].size() + missed, 400u);
  EXPECT_GT(missed, 150u);
  EXPECT_LT(missed, 250u);
  for (const STEPRECORD& r : seen[0]) {
    EXPECT_NEAR(r.pos.z, 0.0, 1e-12);
    EXPECT_GT(r.dir.z, 0.0);
  }
}

// A cone aimed away from the layer never enters: after the named number of
// consecutive rejections the worker stops with a fatal error naming the source.
TEST_F(HistoryLoopTest, SourceThatNeverEntersEndsWithAFatalError) {
  core::hostConstants.sourceDirectionType = kConeBeam;
  core::hostConstants.sourceConeOneMinusCos = 0.5;
  for (double& q : core::hostConstants.Q_source_direction) q = 0.0;
  core::hostConstants.Q_source_direction[0] = 1.0;  // a frame whose axis is -z
  core::hostConstants.Q_source_direction[4] = -1.0;
  core::hostConstants.Q_source_direction[8] = -1.0;
  DealStreams(tables, 1, 5000, 1);
  CTask task;
  GiveStreams(task, 0, 1, 1);
  task.stepOverride = BankingStep;
  task.sourceRejectionLimit = 1000;
  testing::internal::CaptureStdout();
  task.RunHistories();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(task.fatalError.load(), 1);
  EXPECT_TRUE(seen[0].empty());
  EXPECT_EQ(task.nHistories, 1001u);  // each miss a history, the last one fatal
  EXPECT_EQ(task.stats->slot[statslot::nSourceMissed].n, 1001u);
  EXPECT_NE(out.find("Fatal error in thread No. 1: 1001 consecutive particles of the point source with a cone of "
                     "directions missed the geometry or the source cell."),
            std::string::npos)
      << out;
  EXPECT_EQ(kMaxConsecutiveSourceRejections, CTask(false).sourceRejectionLimit);
}

// A photon that scatters for ever, its energy lowered by lossPerInteraction
// (a fraction) at each scattering, absorbed at its interactionsToAbsorption-th.
double lossPerInteraction = 0.0;
int64_t interactionsToAbsorption = 0;
int64_t interactionsOfHistory = 0;

CELL scatteringCell{};  // cutoffs 0

StepResult ScatteringStep(CTask& t) {
  t.kind = t.stepKind = kPhoton;
  t.cell = &scatteringCell;
  t.E *= 1.0 - lossPerInteraction;
  t.photonSurvival = ++interactionsOfHistory < interactionsToAbsorption ? 1 : 0;
  return kStepInteraction;
}

// A history whose particle loses no energy is stopped after the record's
// limit of interactions, with its particle kept for the run's message; one
// that loses a little in every interaction runs on far beyond that limit, and
// losses too small to count are none.
TEST_F(HistoryLoopTest, AHistoryThatLosesNoEnergyIsStoppedAtItsLimit) {
  struct Case {
    const char* name;
    double loss;            // per interaction
    int64_t absorbedAfter;  // interactions
    bool stopped;
  };
  const Case cases[] = {
      {"no loss", 0.0, 1000000000, true},
      {"a part in 1e12 per interaction: none", 1e-12, 1000000000, true},
      {"a part in 1e4 per interaction, for 30 times the limit", 1e-4, 300000, false},
  };
  constexpr uint64_t kLimit = 10000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lossPerInteraction = c.loss;
    interactionsToAbsorption = c.absorbedAfter;
    interactionsOfHistory = 0;
    DealStreams(tables, 1, 1, 1);
    CTask task;
    GiveStreams(task, 0, 1, 1);
    task.stepOverride = ScatteringStep;
    task.interactionsWithoutLossLimit = kLimit;
    task.RunHistories();
    EXPECT_EQ(task.fatalError.load(), 0);
    EXPECT_EQ(task.stalled.raised, c.stopped ? 1 : 0);
    if (!c.stopped) {
      EXPECT_EQ(interactionsOfHistory, c.absorbedAfter);
      continue;
    }
    // The worker stopped with its history in flight. Counted a monitor call's
    // ticks at a time: stopped within one of them.
    EXPECT_EQ(task.state, kStateFollow);
    EXPECT_GT(task.stalled.interactions, kLimit);
    EXPECT_LE(task.stalled.interactions, kLimit + kTicksPerMonitorCall);
    EXPECT_LE(interactionsOfHistory, static_cast<int64_t>(kLimit + 2 * kTicksPerMonitorCall));
    EXPECT_TRUE(IsPhoton(task.stalled.kind));
    EXPECT_NEAR(task.stalled.energy, 1.0e6, 1.0);  // the source energy, eV
    // Its particle ends where it is, lost, and the history goes on to its end.
    task.EndStalledParticle();
    EXPECT_EQ(task.stalled.raised, 0);
    ASSERT_EQ(task.lostPublished.load(), 1u);
    EXPECT_EQ(task.lostNamed[0].cause, kLostWithoutEnergyLoss);
    EXPECT_EQ(task.stats->slot[statslot::nPhotonsLost].n, 1u);
    EXPECT_EQ(task.stats->slot[statslot::ePhotonsLost].e, task.stalled.energy);
    task.stopRequest.store(0);
    task.RunHistories();
    EXPECT_EQ(task.stats->slot[statslot::nHistoriesDone].n, 1u);
    EXPECT_EQ(task.lostPublished.load(), 1u);
  }
  EXPECT_EQ(kMaxInteractionsWithoutLoss, CTask(false).interactionsWithoutLossLimit);
}

// A scattering without loss that raises SIGTERM at its first interaction and
// asks its worker to stop at its stopAfter-th, as the run monitor does once
// the histories in flight have had their time.
int64_t stopAfter = 0;
StepResult ScatteringStepUnderSignal(CTask& t) {
  if (interactionsOfHistory == 0) raise(SIGTERM);
  if (interactionsOfHistory == stopAfter) t.stopRequest.store(1);
  return ScatteringStep(t);
}

// After SIGTERM (as after SIGINT or SIGHUP) a history that loses no energy is
// one still running: it is not taken for data out of all range, far beyond a
// million interactions, and ends at its worker's stop request; no history
// starts after the request (in a child process: the signal stays there).
TEST_F(HistoryLoopTest, AfterAnInterruptAHistoryWithoutProgressRunsOnToItsStop) {
  const pid_t child = fork();
  if (child == 0) {
    BeginInterruptCatching();
    lossPerInteraction = 0.0;
    interactionsToAbsorption = INT64_MAX;
    interactionsOfHistory = 0;
    stopAfter = 3 * static_cast<int64_t>(kMaxInteractionsWithoutLossWhenInterrupted);
    DealStreams(tables, 1, 1, 1);
    CTask task;
    GiveStreams(task, 0, 1, 1);
    task.stepOverride = ScatteringStepUnderSignal;
    task.RunHistories();
    const bool ranOn = task.stalled.raised == 0 && task.fatalError.load() == 0 && interactionsOfHistory > stopAfter &&
                       interactionsOfHistory < stopAfter + 10;
    // Resumed, the history ends; the request stands, so no other starts.
    task.stopRequest.store(0);
    interactionsToAbsorption = interactionsOfHistory + 5;
    task.RunHistories();
    const bool noNewHistory = task.state < 0 && task.stats->slot[statslot::nHistoriesDone].n == 1;
    _exit(ranOn && noNewHistory ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Without a stand-in the dispatch reaches the photon step: in a layer without
// material the source photon flies through and escapes.
TEST_F(HistoryLoopTest, PhotonInAnEmptyLayerEscapesUncollided) {
  DealStreams(tables, 1, 2, 1);
  CTask task;
  GiveStreams(task, 0, 1, 1);
  task.RunHistories();
  EXPECT_EQ(task.fatalError.load(), 0);
  EXPECT_EQ(task.stats->slot[statslot::nPhotonEscapes].n, 2u);
  EXPECT_EQ(task.stats->slot[statslot::nSourceInteracted].n, 0u);
}

// An isotropic point source outside a sphere cell (radius 2, one voxel
// holding it): a ray that misses the sphere is counted as a history that
// scores nothing, one that hits starts on the sphere in its cell, and the
// banked secondaries get the cell back when they are popped. The share of
// hits is the solid angle the sphere subtends, (1 - sqrt(1 - (R/d)^2)) / 2.
TEST_F(HistoryLoopTest, ComplexGeometrySourceRaysEnterTheirCellOrMissAsHistories) {
  test_world::World world;
  world.surf.push_back(MakeSphere(Init(0, 0, 0), 2.0));
  world.AddCell({0}, {-1});
  const std::vector<double> noPlanes[3];
  world.Build(noPlanes, [](const double*, const double*, test_world::VoxelListing&) {});
  world.cells[0].material = -1;
  Constants& k = core::hostConstants;
  UseWorldOfOneCell(k, world);
  k.sourceDirectionType = kIsotropic;
  k.sourceCenter[0] = 0.0;
  k.sourceCenter[1] = 0.0;
  k.sourceCenter[2] = 5.0;
  constexpr int kHistories = 4000;
  DealStreams(tables, 1, kHistories, 1);
  CTask task;
  ASSERT_TRUE(AllocateTrackerWork(task.tracker, 1, 1, 8));
  GiveStreams(task, 0, 1, 1);
  secondariesPerSource = 2;
  task.stepOverride = [](CTask& t) {
    EXPECT_EQ(t.iCell, 0);
    EXPECT_EQ(t.cell, core::hostConstants.cell);
    return BankingStep(t);
  };
  task.RunHistories();
  StoreGeometryTables(k, GeometryTables{});
  EXPECT_EQ(task.fatalError.load(), 0);
  const double missed = static_cast<double>(task.stats->slot[statslot::nSourceMissed].n);
  const double hits = kHistories - missed;
  ASSERT_EQ(static_cast<double>(seen[0].size()), 3.0 * hits);
  for (const STEPRECORD& r : seen[0]) EXPECT_NEAR(Norm(r.pos), 2.0, 1e-9);
  EXPECT_EQ(task.stats->slot[statslot::nHistoriesDone].n, static_cast<uint64_t>(kHistories));
  const double p = (1.0 - std::sqrt(1.0 - 0.16)) / 2.0;
  EXPECT_NEAR(hits / kHistories, p, 4.0 * std::sqrt(p * (1.0 - p) / kHistories));
}

namespace {

// One worker runs n histories on one stream with its console captured (the
// return value); a run that spins kills the test by its alarm after a minute.
std::string RunHistoriesWithAlarm(CTask& task, STREAMTABLES& tables, uint64_t n) {
  DealStreams(tables, 1, n, 1);
  GiveStreams(task, 0, 1, 1);
  testing::internal::CaptureStdout();
  alarm(60);
  task.RunHistories();
  alarm(0);
  return testing::internal::GetCapturedStdout();
}

// Every history of the worker's run ended with its particle of `kind` lost,
// named by the run monitor (the worker printed nothing): counted, its energy
// on the lost row of its kind in the statistics, neither absorbed nor
// escaping.
void ExpectEveryParticleLost(const CTask& task, const std::string& console, uint64_t histories, ParticleKind kind) {
  const bool photon = kind == kPhoton;
  EXPECT_EQ(task.fatalError.load(), 0);
  EXPECT_EQ(console, "");
  const STATSLOT* s = task.stats->slot;
  EXPECT_EQ(s[statslot::nHistoriesDone].n, histories);
  EXPECT_EQ(s[photon ? statslot::nPhotonsLost : statslot::nElectronsLost].n, histories);
  EXPECT_EQ(s[photon ? statslot::wPhotonsLost : statslot::wElectronsLost].e, histories);
  EXPECT_EQ(s[photon ? statslot::ePhotonsLost : statslot::eElectronsLost].e,
            s[photon ? statslot::eSourcePhotons : statslot::eSourceElectrons].e);
  EXPECT_EQ(s[statslot::eAbsorbed].e + s[statslot::ePhotonEscapes].e + s[statslot::eElectronEscapes].e, 0.0);
  EXPECT_EQ(task.lostPublished.load(), histories);
}

}  // namespace

// A photon or an electron that the tracking holds on a boundary (the box of
// UseBoxThatHoldsTheSource). The worker ends each such particle where it is,
// publishes it for the run monitor to name and goes on: every history ends,
// the particles' energy is on the lost row of their kind in the statistics,
// neither deposited nor escaping.
TEST_F(HistoryLoopTest, AFlightHeldOnABoundaryLosesItsParticleAndTheHistoriesGoOn) {
  for (const ParticleKind kind : {kPhoton, kElectron}) {
    SCOPED_TRACE(cell_flight::ParticleName(kind));
    SetSimpleProblem();
    test_world::World world;
    UseBoxThatHoldsTheSource(world);
    Constants& k = core::hostConstants;
    k.part = kind;
    constexpr uint64_t kHistories = 3;
    CTask task;
    ASSERT_TRUE(AllocateTrackerWork(task.tracker, 8, 8, 8));
    const std::string console = RunHistoriesWithAlarm(task, tables, kHistories);
    StoreGeometryTables(k, GeometryTables{});
    ExpectEveryParticleLost(task, console, kHistories, kind);
    const STATSLOT* s = task.stats->slot;
    EXPECT_EQ(s[kind == kPhoton ? statslot::eSourcePhotons : statslot::eSourceElectrons].e, kHistories * 1e6);
    ASSERT_EQ(task.lostPublished.load(), kHistories);
    for (uint64_t i = 0; i < kHistories; ++i) {
      const LOSTPARTICLE& p = task.lostNamed[i];
      EXPECT_NEAR(p.position.x, 2.0, 1e-12);
      EXPECT_EQ(p.direction.y, 1.0);
      EXPECT_EQ(p.energy, 1e6);
      EXPECT_EQ(p.cell, 7);
      EXPECT_EQ(p.kind, kind);
      EXPECT_EQ(p.cause, kLostHeldInPlace);
      EXPECT_EQ(p.boundaries, cell_flight::kMaxCrossingsInPlace);
    }
  }
}

// A photon whose search for the next boundary walks voxel records that go
// round (test_world::TurnBoxBack): in the void box cell of a grid of unit
// slabs it starts in the cell at (-1.5, 0.5, 0.5) along +x, and the walk
// steps into the voxel beyond x = 0 for ever. The tracker cuts the walk
// off; the worker ends the photon where its search began, names it and goes
// on: every history ends, the photons' energy on the lost row. A source
// particle whose entry walks such records instead (a pencil beam along +z
// beside the box) ends the run with its message: it has no cell to be lost
// in.
TEST_F(HistoryLoopTest, AWalkOverVoxelRecordsThatGoRoundLosesItsParticle) {
  constexpr uint64_t kHistories = 3;
  Constants& k = core::hostConstants;
  {
    SCOPED_TRACE("a flight");
    auto world = test_world::GriddedBox(false);
    const VECTOR start = Init(-1.5, 0.5, 0.5);
    test_world::TurnBoxBack(*world, start, 0, +1);
    AimBeamIntoVoidCell(k, *world, start);
    CTask task;
    ASSERT_TRUE(AllocateTrackerWork(task.tracker, 8, 8, 8));
    const std::string console = RunHistoriesWithAlarm(task, tables, kHistories);
    StoreGeometryTables(k, GeometryTables{});
    ExpectEveryParticleLost(task, console, kHistories, kPhoton);
    ASSERT_EQ(task.lostPublished.load(), kHistories);
    const LOSTPARTICLE& p = task.lostNamed[0];
    EXPECT_TRUE(p.position.x == start.x && p.position.y == start.y && p.position.z == start.z);
    EXPECT_EQ(p.direction.x, 1.0);
    EXPECT_EQ(p.cell, 7);
    EXPECT_EQ(p.kind, kPhoton);
    EXPECT_EQ(p.cause, kLostVoxelWalk);
  }
  {
    SCOPED_TRACE("a source particle's entry");
    SetSimpleProblem();
    auto world = test_world::GriddedBox(false);
    const VECTOR start = Init(0.5, 3.0, -3.0);
    test_world::TurnBoxBack(*world, start, 2, +1);
    UseWorldOfOneCell(k, *world);
    k.sourceDirectionType = kConeBeam;  // a cone of no width along +z, traced for each particle
    k.sourceCenter[0] = start.x;
    k.sourceCenter[1] = start.y;
    k.sourceCenter[2] = start.z;
    CTask task;
    ASSERT_TRUE(AllocateTrackerWork(task.tracker, 8, 8, 8));
    const std::string console = RunHistoriesWithAlarm(task, tables, kHistories);
    StoreGeometryTables(k, GeometryTables{});
    EXPECT_EQ(task.fatalError.load(), 1);
    EXPECT_EQ(console,
              "\nFatal error in thread No. 1: the ray of a source particle from (0.5, 3, -3) cm stepped through more "
              "voxels than a straight line crosses in this grid; please report it with the input file.\n");
  }
}

// The nudge off a boundary moves a particle at any distance from the origin:
// from a point of the plane x = c, along its direction, the coordinate of the
// direction's largest component changes, on the side the particle heads to,
// by no more than a few ulps; where that is x (straight or slanted out of the
// plane) the particle leaves the plane. A nudge of the precision alone is
// lost to rounding from about 8000 cm on, and the particle stayed in place.
TEST(CellFlight, TheNudgeMovesAParticleOffItsBoundaryAtAnyDistance) {
  constexpr double kPrecision = 1e-12;
  const VECTOR directions[] = {Init(1, 0, 0), Init(-1, 0, 0), Init(1, 1, 1) / std::sqrt(3.0), Init(-0.8, 0, 0.6),
                               Init(1e-3, 1, 0) / std::sqrt(1.0 + 1e-6)};
  for (double c : {1e3, 1e4, 1e5, 1e6, 1e7, 1e9}) {
    for (const VECTOR& u : directions) {
      const VECTOR r = Init(c, 0.5 * c, -0.25 * c);
      const double nudge = cell_flight::NudgeLength(r, kPrecision);
      const VECTOR moved = r + nudge * u;
      SCOPED_TRACE(testing::Message() << "plane x = " << c << ", direction (" << u.x << ", " << u.y << ", " << u.z
                                      << "), nudge " << nudge << " cm");
      const bool alongX = std::fabs(u.x) >= std::fabs(u.y) && std::fabs(u.x) >= std::fabs(u.z);
      const double before = alongX ? r.x : r.y, after = alongX ? moved.x : moved.y;
      const double heading = alongX ? u.x : u.y;
      EXPECT_NE(after, before);
      EXPECT_EQ(after > before, heading > 0.0) << "the side it heads to";
      EXPECT_LE(nudge, kPrecision + 8.0 * DBL_EPSILON * c);
    }
  }
}

// Four workers on their own threads share the histories: every source particle
// below N runs exactly once, on the worker that owns its stream.
TEST_F(HistoryLoopTest, WorkerThreadsRunEverySourceParticleOnce) {
  constexpr int kWorkers = 4;
  constexpr int kStreams = 10;
  constexpr uint64_t kN = 1000;
  secondariesPerSource = 2;
  DealStreams(tables, kStreams, kN, 17);
  CTask records[kWorkers];
  int numbers[kWorkers];
  core::tasks = records;
  core::nThreads = kWorkers;
  for (int t = 0; t < kWorkers; ++t) {
    GiveStreams(records[t], t, kWorkers, kStreams);
    records[t].stepOverride = BankingStep;
    records[t].running.store(1, std::memory_order_release);
    numbers[t] = t;
  }
  for (int t = 1; t < kWorkers; ++t) ASSERT_TRUE(StartThread(ThreadFunc, &numbers[t], t));
  ThreadFunc(&numbers[0]);
  for (int t = 0; t < kWorkers; ++t) {
    while (records[t].running.load(std::memory_order_acquire) != 0) YieldThread();
  }
  std::vector<int> runs(kN, 0);
  for (int t = 0; t < kWorkers; ++t) {
    EXPECT_EQ(records[t].fatalError.load(), 0);
    for (const STEPRECORD& r : seen[t]) {
      if (r.org != kOriginSource) continue;
      ASSERT_LT(r.particle, kN);
      EXPECT_EQ(r.stream % kWorkers, t);
      ++runs[r.particle];
    }
  }
  for (uint64_t n = 0; n < kN; ++n) EXPECT_EQ(runs[n], 1) << "source particle " << n;
  core::tasks = nullptr;
  core::nThreads = 0;
}
