// The run loop with stand-in steps: every history runs once, streams are
// dealt out afresh when a worker runs dry, a worker's fatal error ends the
// run with exit code 1, and Esc then Q, met error targets, lost particles
// past their limit or a history without progress end it early.
#include "driver/run/run_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/cell.h"
#include "core/constants.h"
#include "core/material.h"
#include "core/relaxed_access.h"
#include "core/stream_control.h"
#include "core/task.h"
#include "driver/directives/material_directives.h"
#include "driver/directives/pulse_height_directives.h"
#include "driver/passes/input_passes.h"
#include "driver/results/tally_files.h"
#include "driver/run/lost_particles.h"
#include "driver/run/monitored_tallies.h"
#include "driver/run/result_totals.h"
#include "driver/run/run_monitor.h"
#include "driver/run/run_state.h"
#include "driver/run/work_division.h"
#include "platform/clock.h"
#include "platform/keys.h"
#include "platform/threads.h"
#include "tests/run/run_fixture.h"
#include "tests/support/test_paths.h"
#include "transport/bank.h"
#include "transport/cell_flight.h"
#include "transport/worker.h"

namespace {

constexpr int kMaxWorkers = 4;
constexpr int64_t kEndless = 100000000;  // histories that only an early end can cut short

struct SEEN {
  int32_t stream;
  uint64_t particle;
};
std::vector<SEEN> seen[kMaxWorkers];
std::atomic<int> fatalWorker{-1};          // this worker sets its fatal-error flag at its 5th step
const char* keysAtStep[3] = {};            // keys worker 0 types at its 1000th, 2000th, 3000th step
bool workerZeroLags = false;               // worker 0 holds a history until the others have run dry
std::atomic<bool> workerZeroBegun{false};  // worker 0 has run a step of its own

// What a stand-in history deposits in the pulse-height tally's energy sum:
// amounts of very different sizes, so that the last bits of their sum depend
// on the order in which they are added.
double DepositOf(uint64_t particle) { return (particle % 7 == 0 ? 1.0e6 : 1.0) / static_cast<double>(particle + 3); }

// Worker 0 asks for a monitor tick every 1000 steps, so that the tests need
// not wait a second: the main thread, the monitor's, makes it at its next
// look (within a millisecond).
void ForceTicks(int64_t step) {
  if (step % 1000 != 0) return;
  const int64_t k = step / 1000 - 1;
  if (k >= 0 && k < 3 && keysAtStep[k] != nullptr) InjectKeys(keysAtStep[k]);
  RequestMonitorTick();
}

// Waits until `done` holds; a minute without it fails the test (a run that
// never reaches the state) instead of hanging it.
template <typename Done>
bool AwaitState(Done done) {
  const int64_t start = MillisecondsSinceStart();
  while (!done()) {
    if (MillisecondsSinceStart() - start > 60000) return false;
    SleepMilliseconds(1);
  }
  return true;
}

bool OthersStopped() {
  for (int32_t r = 1; r < core::nThreads; ++r) {
    if (core::tasks[r].running.load(std::memory_order_acquire) != 0) return false;
  }
  return true;
}

// With worker 0 lagging, the others wait for its first step, and worker 0
// holds its kLagAtHistory-th history (it has then run one of each of its
// streams, history by history in turn) until the others have run dry: until
// the monitor asks for a re-deal, or, where the streams stay with their
// workers, until the others have stopped. Worker 0's streams are then begun
// and not finished, however loaded the machine.
constexpr size_t kLagAtHistory = 4;
void AwaitWorkerZero(const CTask& t) {
  if (!workerZeroLags) return;
  if (t.threadNo != 0) {
    EXPECT_TRUE(AwaitState([] { return workerZeroBegun.load(std::memory_order_acquire); }));
    return;
  }
  workerZeroBegun.store(true, std::memory_order_release);
  if (seen[0].size() != kLagAtHistory) return;
  EXPECT_TRUE(AwaitState([] {
    return run::streamsStayWithWorkers ? OthersStopped() : run::redealStreams.load(std::memory_order_acquire) != 0;
  }));
}

// A photon that is absorbed in its first interaction (the loop ticks the
// monitor after it).
StepResult AbsorbedPhoton(CTask& t) {
  AwaitWorkerZero(t);
  std::vector<SEEN>& mine = seen[t.threadNo];
  mine.push_back(SEEN{t.iStream, core::runStreams.streamControl[t.iStream].nextParticle});
  if (t.threadNo == fatalWorker.load() && mine.size() == 5) {
    t.fatalError.store(1);
    return kStepFatal;
  }
  if (t.threadNo == 0) ForceTicks(static_cast<int64_t>(mine.size()));
  t.photonSurvival = 0;
  return kStepInteraction;
}

// An absorbed photon that deposits DepositOf(its history number).
StepResult DepositingPhoton(CTask& t) {
  t.pulseHeightEnergy[0][0] += DepositOf(core::runStreams.streamControl[t.iStream].nextParticle);
  return AbsorbedPhoton(t);
}

class RunLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto& s : seen) s.clear();
    fatalWorker = -1;
    for (auto& k : keysAtStep) k = nullptr;
    workerZeroLags = false;
    workerZeroBegun = false;
  }
  void TearDown() override { FinishRun(); }
};

std::vector<uint64_t> AllParticles() {
  std::vector<uint64_t> all;
  for (const auto& s : seen) {
    for (const SEEN& r : s) all.push_back(r.particle);
  }
  std::sort(all.begin(), all.end());
  return all;
}

std::vector<int32_t> ListOf(const CTask& t) { return std::vector<int32_t>(t.streamList, t.streamList + t.nStreams); }

// Every source history of the run is run once, by the worker that owns its
// stream at the time, also when the streams are dealt out afresh mid-run;
// with streams that stay with their workers (stream sums too large) no
// stream changes worker.
TEST_F(RunLoopTest, EveryHistoryRunsOnceAcrossRedeals) {
  for (const bool stay : {false, true}) {
    SetUp();
    workerZeroLags = true;  // the others run dry first and ask for a re-deal
    ASSERT_EQ(PrepareRun(4, 10, 4000, AbsorbedPhoton), 0);
    run::streamsStayWithWorkers = stay;
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunLoop(), 0);
    testing::internal::GetCapturedStdout();
    run::streamsStayWithWorkers = false;
    std::vector<uint64_t> expected(4000);
    for (uint64_t i = 0; i < expected.size(); ++i) expected[i] = i;
    EXPECT_EQ(AllParticles(), expected);
    EXPECT_EQ(FinishedHistories(), 4000u);
    bool redealt = false;  // some worker ran a stream that worker 0 was dealt first
    for (int w = 1; w < kMaxWorkers; ++w) {
      for (const SEEN& r : seen[w]) redealt |= r.stream % 4 == 0;
    }
    EXPECT_EQ(redealt, !stay);
    for (int32_t s = 0; s < 10; ++s) EXPECT_EQ(core::runStreams.streamControl[s].task, kStreamFinished);
    FinishRun();
  }
}

// The pool of held streams is dealt over the workers in record order: 10
// streams over 4 idle workers give 3, 2, 3, 2; a worker in the middle of a
// history keeps its stream in front.
TEST_F(RunLoopTest, RedealGivesEachWorkerItsShareInRecordOrder) {
  ASSERT_EQ(PrepareRun(4, 10, 1000, AbsorbedPhoton), 0);
  STREAMPOOL pool = GatherStreamPool();
  EXPECT_EQ(pool.held, 10);
  RedealStreams(pool);
  const std::vector<std::vector<int32_t>> idle = {{0, 4, 8}, {1, 5}, {9, 2, 6}, {3, 7}};
  for (int32_t t = 0; t < 4; ++t) EXPECT_EQ(ListOf(core::tasks[t]), idle[static_cast<size_t>(t)]) << "worker " << t;

  ReleaseWorkDivision();
  ASSERT_EQ(PrepareRun(4, 10, 1000, AbsorbedPhoton), 0);
  core::tasks[1].state = kStateFollow;  // worker 1 runs a history of stream 5
  core::tasks[1].iStream = 5;
  core::tasks[1].streamCursor = 1;
  pool = GatherStreamPool();
  EXPECT_EQ(pool.held, 10);
  EXPECT_EQ(pool.pool.size(), 9u);
  RedealStreams(pool);
  const std::vector<std::vector<int32_t>> running = {{8, 1}, {5, 0, 4}, {9, 2, 6}, {3, 7}};
  for (int32_t t = 0; t < 4; ++t) {
    EXPECT_EQ(ListOf(core::tasks[t]), running[static_cast<size_t>(t)]) << "worker " << t;
    EXPECT_EQ(core::tasks[t].iStream, running[static_cast<size_t>(t)][0]);
    EXPECT_EQ(core::tasks[t].stopRequest.load(), 0);
    for (int32_t s : running[static_cast<size_t>(t)]) EXPECT_EQ(core::runStreams.streamControl[s].task, t);
  }
  EXPECT_TRUE(run::severalStreamsPerThread);

  // Two streams left for four workers: one each for two, the others stop.
  for (int32_t t = 0; t < 4; ++t) core::tasks[t].SetStreamList(nullptr, 0);
  const int32_t two[] = {6, 3};
  core::tasks[2].SetStreamList(two, 2);
  core::tasks[1].state = kStateHistoryEnded;
  RedealStreams(GatherStreamPool());
  EXPECT_EQ(ListOf(core::tasks[0]), std::vector<int32_t>{6});
  EXPECT_EQ(ListOf(core::tasks[1]), std::vector<int32_t>{3});
  for (int32_t t = 0; t < 4; ++t) EXPECT_EQ(core::tasks[t].stopRequest.load(), t >= 2 ? 1 : 0) << "worker " << t;
  EXPECT_FALSE(run::severalStreamsPerThread);
}

// The tally sums do not follow the timing: with worker 0 slow, the streams
// are dealt out afresh and other workers run some of its histories, yet the
// energy sum is that of every stream's histories in their order, added
// stream by stream, to the last bit. With the CPU's streams alone and with
// an emulated device's streams beside them.
TEST_F(RunLoopTest, TallySumsAreAddedStreamByStreamWhoeverRanTheHistories) {
  struct CASE {
    int32_t devices;  // emulated devices of one task each, with a fifth of the histories
    int32_t streams;
  };
  for (const CASE c : {CASE{0, 10}, CASE{2, 12}}) {
    SetUp();
    workerZeroLags = true;
    DefineWatchedPulseHeightTally(1, CONTROLTALLY{0, -1, 0.0});
    directives::pulseHeightTally[0].eDeposition = 1;
    directives::pulseHeightTally[0].writeDuringRun = 0;
    const int code = c.devices == 0 ? PrepareRun(4, c.streams, 6000, DepositingPhoton)
                                    : PrepareEmulatedRun(4, c.streams, 6000, DepositingPhoton, c.devices, 1, 0.2);
    ASSERT_EQ(code, 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunLoop(), 0);
    testing::internal::GetCapturedStdout();
    bool redealt = false;  // some stream ran on two workers
    std::vector<std::vector<uint64_t>> ofStream(static_cast<size_t>(c.streams));
    std::vector<int> runner(static_cast<size_t>(c.streams), -1);
    for (int w = 0; w < kMaxWorkers; ++w) {
      for (const SEEN& r : seen[w]) {
        int& first = runner[static_cast<size_t>(r.stream)];
        redealt |= first >= 0 && first != w;
        first = w;
        ofStream[static_cast<size_t>(r.stream)].push_back(r.particle);
      }
    }
    EXPECT_TRUE(redealt) << c.devices;
    double expected = 0.0;
    for (std::vector<uint64_t>& histories : ofStream) {
      std::sort(histories.begin(), histories.end());
      double streamSum = 0.0;
      for (uint64_t particle : histories) streamSum += DepositOf(particle);
      expected += streamSum;
    }
    ComputeResultTotals();
    EXPECT_EQ(run::resultTotals.target->pulseHeightEnergy[0][0], expected) << c.devices;
    FinishRun();
    ForgetPulseHeightTallies();
  }
}

// A worker's fatal error stops every worker at the next tick and the run
// ends with exit code 1.
TEST_F(RunLoopTest, FatalErrorOfAWorkerEndsTheRunWithExitCode1) {
  fatalWorker = 2;
  ASSERT_EQ(PrepareRun(4, 4, kEndless, AbsorbedPhoton), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunLoop(), 1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(core::tasks[2].fatalError.load(), 1);
  EXPECT_LT(FinishedHistories(), static_cast<uint64_t>(kEndless));
}

// Worker 1's photons scatter for ever without losing energy; the others'
// are absorbed at once.
CELL anyCell{};   // cutoffs 0
MATERIAL lead{};  // M7 of lead, the problem's first element

StepResult StuckOnWorkerOne(CTask& t) {
  if (t.threadNo != 1) return AbsorbedPhoton(t);
  t.kind = t.stepKind = kPhoton;
  t.cell = &anyCell;
  t.material = &lead;
  t.photonSurvival = 1;
  return kStepInteraction;
}

// A history that makes no progress ends the run as a request does: its
// message names the particle, the material and the data; its particle is
// ended where it is, lost, and its history goes on to its end; no history
// starts after it, and no worker stops in the middle of one.
TEST_F(RunLoopTest, AHistoryWithoutProgressEndsTheRunWithItsMessage) {
  lead.number = 7;
  lead.nElements = 1;
  const int32_t savedZ = directives::elementZ[0];
  directives::elementZ[0] = 82;
  ASSERT_EQ(PrepareRun(3, 3, kEndless, StuckOnWorkerOne), 0);
  for (int32_t r = 0; r < core::nThreads; ++r) core::tasks[r].interactionsWithoutLossLimit = 100000;
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunLoop(), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  directives::elementZ[0] = savedZ;
  EXPECT_EQ(RunEndedEarly(), kEndedByStalledHistory);
  EXPECT_EQ(core::tasks[1].stalled.raised, 0);  // named and ended
  EXPECT_EQ(core::tasks[1].lostPublished.load(), 1u);
  EXPECT_EQ(core::tasks[1].lostNamed[0].cause, kLostWithoutEnergyLoss);
  EXPECT_EQ(LostParticlesOfRun(), 1u);
  for (int32_t r = 0; r < core::nThreads; ++r) EXPECT_LT(core::tasks[r].state, 0) << "worker " << r;
  EXPECT_LT(FinishedHistories(), static_cast<uint64_t>(kEndless));
  EXPECT_NE(out.find("Error: a history of thread No. 2 makes no progress: a photon of 1e+06 eV in material 7 (Pb) "
                     "has lost no energy in 100"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("interactions. The data of Pb are out of all range at that energy: check them (ENDF folder "),
            std::string::npos)
      << out;
}

// Each history of worker 2 (thread No. 3) loses its photon while lostLeft
// lasts; the others' are absorbed.
std::atomic<int64_t> lostLeft{0};

StepResult LosingOnWorkerTwo(CTask& t) {
  if (t.threadNo != 2 || lostLeft.fetch_sub(1) <= 0) return AbsorbedPhoton(t);
  t.kind = t.stepKind = kPhoton;
  t.cell = &anyCell;
  t.lost = LOSTPARTICLE{t.pc.pos, Init(0, 0, 1), t.E, 9, cell_flight::kMaxCrossingsInPlace, kPhoton, kLostHeldInPlace};
  ++t.nLost;
  cell_flight::EndLostParticle(t);
  PublishLostParticle(t);
  return t.ReadBankedParticle() == 0 ? kStepGoesOn : kStepFatal;
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Lost particles are named and the run goes on, whole, up to the limit; past
// it the run ends as a request does, between histories, with every lost
// particle counted (the first ones named) and the message.
TEST_F(RunLoopTest, LostParticlesPastTheLimitEndTheRunAsARequestDoes) {
  struct CASE {
    int64_t lost;
    EarlyEnd end;
  };
  for (const CASE c : {CASE{3, kNotEndedEarly}, CASE{kEndless, kEndedByLostParticles}}) {
    SetUp();
    lostLeft = c.lost;
    const int64_t histories = c.end == kNotEndedEarly ? 400 : kEndless;
    ASSERT_EQ(PrepareRun(3, 3, histories, LosingOnWorkerTwo), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunLoop(), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(RunEndedEarly(), c.end);
    const uint64_t lost = LostParticlesOfRun();
    EXPECT_EQ(lost, core::tasks[2].lostPublished.load());
    EXPECT_EQ(Occurrences(out, "Warning: particle lost by thread No. 3: a photon of 1000000 eV in cell 9 at "),
              std::min<uint64_t>(lost, kNamedLostParticles));
    for (int32_t r = 0; r < core::nThreads; ++r) EXPECT_LT(core::tasks[r].state, 0) << "worker " << r;
    const std::string limit =
        " particles have been lost, more than the 10 a run may lose: no new history is started, and the run ends";
    if (c.end == kNotEndedEarly) {
      EXPECT_EQ(lost, 3u);
      EXPECT_EQ(FinishedHistories(), 400u);
      EXPECT_EQ(out.find(limit), std::string::npos) << out;
    } else {
      EXPECT_GT(lost, kMaxLostParticles);
      EXPECT_LT(FinishedHistories(), static_cast<uint64_t>(kEndless));
      EXPECT_NE(out.find(limit), std::string::npos) << out;
    }
    FinishRun();
  }
}

// Esc, then Q at a later tick: the run stops starting histories, finishes
// those in flight and ends normally.
TEST_F(RunLoopTest, EscapeThenQEndsTheRunNormally) {
  keysAtStep[0] = "\x1b";
  keysAtStep[1] = "Q";
  ASSERT_EQ(PrepareRun(4, 8, kEndless, AbsorbedPhoton), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunLoop(), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("\nThe escape key has been pressed. Press Q to terminate the simulation, or any other key except "
                     "'Esc' to cancel the escape key.\n"),
            std::string::npos);
  EXPECT_NE(out.find("\nThe 'Esc' and 'Q' keys have been pressed. Terminating the simulation.\n"), std::string::npos);
  EXPECT_EQ(run::endSimulation.load(), 1);
  // The histories below the new share all run once, with those already in flight.
  const uint64_t done = FinishedHistories();
  EXPECT_LT(done, static_cast<uint64_t>(kEndless));
  EXPECT_GE(done, CpuParticleShare());
  std::vector<uint64_t> all = AllParticles();
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  EXPECT_EQ(std::lower_bound(all.begin(), all.end(), CpuParticleShare()) - all.begin(),
            static_cast<ptrdiff_t>(CpuParticleShare()));
}

// Error targets: the run ends at the first tick at which every control
// tally with a target has 0 < error < target.
double currentError = 0.5;
int refreshes = 0;
void FakeRefresh(double, double) {
  if (++refreshes >= 3) currentError = 0.01;
  for (CONTROLENTRY& e : run::controlEntries) e.error = currentError;
}

TEST_F(RunLoopTest, MetErrorTargetEndsTheRun) {
  ASSERT_EQ(PrepareRun(2, 4, kEndless, AbsorbedPhoton), 0);
  run::controlEntries = {CONTROLENTRY{kPlaneFamily, 2, 0, kAvgErr, 0.05, 0.0, "T3"}};
  run::controlRefresh = FakeRefresh;
  currentError = 0.5;
  refreshes = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunLoop(), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(" AvgErr (T3) = 50% / 5%"), std::string::npos) << out.substr(0, 300);
  EXPECT_EQ(run::endSimulation.load(), 1);
  EXPECT_LT(FinishedHistories(), static_cast<uint64_t>(kEndless));
}

}  // namespace

// --- Histories in flight after a request to end the run ------------------------

// Worker 0's histories as a plan: one that takes longSeconds, and an
// endless one, during which SIGTERM comes (raised by worker 0, or by worker 1
// once it runs a stream first dealt to worker 0, after a re-deal). Every
// history adds one to bin 0 at its first step and one to bin 1 at its last,
// so that a history cut short shows as a count in bin 0 without its count in
// bin 1.
struct INFLIGHTPLAN {
  int64_t longHistory;  // worker 0's history that takes longSeconds, -1 none
  double longSeconds;
  int64_t endlessHistory;  // worker 0's history that never ends
  bool signalAfterRedeal;  // worker 1 raises SIGTERM in a history of a stream re-dealt to it
};
INFLIGHTPLAN inFlightPlan;
int64_t historiesBegun[kMaxWorkers];  // per worker, written by its thread only
int64_t stepsOfHistory[kMaxWorkers];
int64_t historyStartMs[kMaxWorkers];
std::atomic<bool> requestRaised{false};

// The run loop with the signals caught, as the program runs it: its console
// output. The request is forgotten afterwards.
std::string RunLoopCatchingSignals() {
  BeginInterruptCatching();
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunLoop(), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  BeginInterruptCatching();  // forgets the request
  EndInterruptCatching();
  return out;
}

StepResult MarkedHistory(CTask& t) {
  const int w = t.threadNo;
  if (stepsOfHistory[w]++ == 0) {
    ++t.pulseHeightHist[0][0];
    historyStartMs[w] = MillisecondsSinceStart();
  }
  SleepMilliseconds(1);
  const int64_t elapsedMs = MillisecondsSinceStart() - historyStartMs[w];
  if (w == 0 && historiesBegun[0] == inFlightPlan.endlessHistory) {
    if (!inFlightPlan.signalAfterRedeal && elapsedMs > 300 && !requestRaised.exchange(true)) raise(SIGTERM);
    return kStepGoesOn;
  }
  // Streams are dealt in turn: worker 0 was dealt the even ones first.
  if (w == 1 && inFlightPlan.signalAfterRedeal && t.iStream % 2 == 0 && !requestRaised.exchange(true)) raise(SIGTERM);
  if (w == 0 && historiesBegun[0] == inFlightPlan.longHistory && elapsedMs < 1000 * inFlightPlan.longSeconds)
    return kStepGoesOn;
  ++t.pulseHeightHist[0][1];
  stepsOfHistory[w] = 0;
  ++historiesBegun[w];
  t.photonSurvival = 0;
  return kStepInteraction;
}

// SIGTERM while worker 0 runs a history that never ends: the run starts no
// history, and once the histories running have had their time, worker 0's
// is stopped. Its results are then those of its last copy, made between two
// histories (the copies are made from the start of the run, empty before the
// first; with one stream per worker, and with streams that keep sums of their
// own); with no copy since the streams were dealt out afresh, the history
// keeps what it scored and counts. Either way the totals hold as many
// histories as they say.
TEST_F(RunLoopTest, AHistoryStillRunningAfterARequestIsSetAside) {
  struct CASE {
    const char* name;
    int32_t streams;
    int64_t N;
    INFLIGHTPLAN plan;
    uint64_t workerZero;  // histories of worker 0 in the totals, 0: 3 or 4
    bool keptInPart;      // the history stopped is kept with what it scored
  };
  const CASE cases[] = {
      {"copies during a long history, streams with sums of their own", 4, kEndless, {2, 5.0, 4, false}, 0, false},
      {"before the first copy", 2, kEndless, {-1, 0.0, 0, false}, 0, false},
      {"no copy since a re-deal", 4, 4, {-1, 0.0, 0, true}, 1, true},
  };
  const double savedSeconds = run::inFlightSeconds;
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    inFlightPlan = c.plan;
    for (int w = 0; w < kMaxWorkers; ++w) historiesBegun[w] = stepsOfHistory[w] = 0;
    requestRaised = false;
    run::inFlightSeconds = 1.0;
    DefineWatchedPulseHeightTally(2, CONTROLTALLY{0, -1, 0.0});
    ASSERT_EQ(PrepareRun(2, c.streams, c.N, MarkedHistory), 0);
    ASSERT_TRUE(PrepareTallySnapshots());
    const std::string out = RunLoopCatchingSignals();
    EXPECT_EQ(run::historiesCut, kCutAfterTheirTime);
    EXPECT_NE(out.find("\nThe histories running have not ended 1 s after SIGTERM: they are stopped"), std::string::npos)
        << out;
    EXPECT_GE(core::tasks[0].state, 0);  // stopped inside its history
    EXPECT_LT(core::tasks[1].state, 0);  // between two

    const HISTORIESINFLIGHT h = SetAsideHistoriesInFlight();
    const uint64_t workerZero = core::tasks[0].stats->slot[statslot::nHistoriesDone].n;
    ComputeResultTotals(h);
    const RESULTTOTALS& r = run::resultTotals;
    const int64_t* bins = r.target->pulseHeightHist[0];
    EXPECT_EQ(h.leftOut, c.keptInPart ? 0u : 1u);
    EXPECT_EQ(h.keptInPart, c.keptInPart ? 1u : 0u);
    if (c.plan.longHistory >= 0) {
      // The copy holds worker 0's histories up to its long one, or up to the
      // short one after it when a copy was asked for between the two.
      EXPECT_GE(workerZero, 3u);
      EXPECT_EQ(workerZero + h.leftOutFinished, 4u);
    } else {
      EXPECT_EQ(workerZero, c.workerZero);
      EXPECT_EQ(h.leftOutFinished, 0u);
    }
    EXPECT_EQ(bins[0], static_cast<int64_t>(r.allHistories));
    EXPECT_EQ(bins[1] + (c.keptInPart ? 1 : 0), bins[0]);  // the history stopped counts with what it scored
    EXPECT_EQ(r.startedHistories, r.allHistories);
    EXPECT_GT(r.allHistories, workerZero);  // worker 1's whole histories are all there
    FinishRun();
    ForgetPulseHeightTallies();
  }
  run::inFlightSeconds = savedSeconds;
}

namespace {

// --- A request that comes while the tally files are written --------------------

constexpr int64_t kSlowWritingMs = 1500;    // the writing during which SIGTERM comes
constexpr int64_t kSecondRequestMs = 1100;  // a second request during it, a second or more later
bool secondRequest = false;                 // the case: SIGINT follows SIGTERM during the writing
std::atomic<bool> longHistoryWanted{false};
std::atomic<bool> longHistoryBegun{false};
bool inLongHistory = false;     // worker 0 runs the long history (its thread only)
uint64_t startedAtRequest = 0;  // histories started when SIGTERM came

// The writing of the tally files due, slowed: after the first real one (and,
// with one request, once worker 0 has begun its long history) SIGTERM comes,
// and the writing goes on for kSlowWritingMs, a line a millisecond, each
// line answering requests as the writers' lines do; in the second case
// SIGINT comes during it too.
void SlowWritingWithSignals(double now, double invHistories) {
  CollectDeviceTallies(now, invHistories);
  if (requestRaised.exchange(true)) return;
  if (!secondRequest) {
    longHistoryWanted = true;
    EXPECT_TRUE(AwaitState([] { return longHistoryBegun.load(); }));
  }
  startedAtRequest = StartedCpuHistories();
  raise(SIGTERM);
  const int64_t start = MillisecondsSinceStart();
  bool secondRaised = !secondRequest;
  while (MillisecondsSinceStart() - start < kSlowWritingMs) {
    if (!secondRaised && MillisecondsSinceStart() - start >= kSecondRequestMs) {
      raise(SIGINT);
      secondRaised = true;
    }
    AcknowledgeRequestsWhileWriting();
    SleepMilliseconds(1);
  }
}

// Short histories, but for worker 0's first history begun once the writing
// asks for it: it runs until the monitor has taken the request (and ended
// the run) after the writing, well within the time the histories in flight
// get from then; the monitor that counted that time from the signal would
// stop it. Bins 0 and 1 count the histories begun and ended, as
// MarkedHistory's.
StepResult HistoryLongDuringWriting(CTask& t) {
  const int w = t.threadNo;
  if (stepsOfHistory[w]++ == 0) {
    ++t.pulseHeightHist[0][0];
    historyStartMs[w] = MillisecondsSinceStart();
    if (w == 0 && longHistoryWanted.load() && !longHistoryBegun.exchange(true)) inLongHistory = true;
  }
  SleepMilliseconds(1);
  if (w == 0 && inLongHistory && run::endSimulation.load(std::memory_order_acquire) == 0) return kStepGoesOn;
  if (w == 0) inLongHistory = false;
  ++t.pulseHeightHist[0][1];
  stepsOfHistory[w] = 0;
  t.photonSurvival = 0;
  return kStepInteraction;
}

}  // namespace

// SIGTERM while the tally files due during the run are written, the writing
// lasting longer than the time the histories in flight get. The writing
// answers the request at once, and no history starts after it. With one
// request, it is taken when the writing ends and the time of the histories
// in flight counts from there: worker 0's history, in flight at SIGTERM and
// ending once the monitor has taken the request, is whole. With a second request during the writing, no
// history is running when the monitor takes both: nothing finished is
// dropped.
TEST_F(RunLoopTest, ARequestDuringASlowWritingStartsNoHistoryAndDropsNothingFinished) {
  const double savedSeconds = run::inFlightSeconds;
  for (const bool second : {false, true}) {
    SCOPED_TRACE(second ? "a second request during the writing" : "one request");
    run::inFlightSeconds = 1.0;
    secondRequest = second;
    for (int w = 0; w < kMaxWorkers; ++w) stepsOfHistory[w] = 0;
    requestRaised = false;
    longHistoryWanted = false;
    longHistoryBegun = false;
    inLongHistory = false;
    DefineWatchedPulseHeightTally(2, CONTROLTALLY{0, -1, 0.0});
    ASSERT_EQ(PrepareRun(2, 2, kEndless, HistoryLongDuringWriting), 0);
    input::filesFolder = MakeScratchFolder("slow-writing") + "Files";
    BuildControlEntries();
    ASSERT_TRUE(PrepareTallySnapshots());
    run::controlRefresh = SlowWritingWithSignals;
    const std::string out = RunLoopCatchingSignals();
    run::inFlightSeconds = savedSeconds;

    const size_t answer = out.find(
        "\nSIGTERM received while the tally files due during the run are written: no new history is started, and the "
        "run ends once they are written.\n");
    EXPECT_NE(answer, std::string::npos) << out;
    EXPECT_EQ(out.find("have not ended"), std::string::npos) << out;
    if (second) {
      EXPECT_NE(out.find("\nSIGINT received while the tally files due during the run are written: the histories "
                         "running are stopped once they are written.\n",
                         answer),
                std::string::npos)
          << out;
      EXPECT_EQ(run::historiesCut, kCutAtSecondRequest);
    } else {
      EXPECT_TRUE(longHistoryBegun.load());
      EXPECT_EQ(run::historiesCut, kNothingCut);
      // The request waited for the whole writing, however long the machine
      // took for it.
      const size_t late = out.find("\nSIGTERM came ", answer);
      ASSERT_NE(late, std::string::npos) << out;
      EXPECT_GE(std::strtod(out.c_str() + late + 14, nullptr), 0.001 * kSlowWritingMs) << out;
      EXPECT_NE(
          out.find(" s ago, while the tally files due during the run were written: the 1 s count from now.", late),
          std::string::npos)
          << out;
    }
    const HISTORIESINFLIGHT h = SetAsideHistoriesInFlight();
    EXPECT_EQ(h.leftOut, 0u);
    EXPECT_EQ(h.leftOutFinished, 0u);
    EXPECT_EQ(h.keptInPart, 0u);
    ComputeResultTotals(h);
    const RESULTTOTALS& r = run::resultTotals;
    const int64_t* bins = r.target->pulseHeightHist[0];
    EXPECT_EQ(bins[0], static_cast<int64_t>(r.allHistories));
    EXPECT_EQ(bins[1], bins[0]);
    // No history began after the request: at most one a worker between the
    // count and the signal.
    EXPECT_GE(r.allHistories, startedAtRequest);
    EXPECT_LE(r.allHistories, startedAtRequest + 2);
    EXPECT_EQ(CloseTallyFiles(), 0);
    FinishRun();
    ForgetPulseHeightTallies();
  }
}

namespace {

// --- A worker that never returns ---------------------------------------------

std::atomic<bool> releaseStuckWorker{false};
std::atomic<bool> workerZeroStuck{false};
bool stuckInCopy = false;          // the case: worker 0 is caught while it writes a copy, not in a history
uint32_t copiesSeen = 0;           // worker 0's copies answered when its last history began (its thread only)
int32_t copiesWritten = 0;         // worker 0's copies begun (its thread only)
int64_t historiesWithoutCopy = 0;  // worker 0's histories begun while it had made no copy (its thread only)
// A run that asks for no copy at all catches worker 0 after so many
// histories anyway, so that the test ends (and fails).
constexpr int64_t kHistoriesWithoutCopy = 20000;

// Short histories; worker 0's first history begun right after its second
// copy (or kHistoriesWithoutCopy histories without one) never returns, not
// even at a stop request (a loop that never looks at it), until the test
// releases it. Worker 1 raises SIGTERM once worker 0 is caught. Bins 0 and 1
// count the histories begun and ended.
StepResult HistoryThatNeverReturns(CTask& t) {
  const int w = t.threadNo;
  if (stepsOfHistory[w]++ == 0) {
    ++t.pulseHeightHist[0][0];
    if (w == 0 && !stuckInCopy) {
      const uint32_t copies = t.snapshotTaken.load();
      const bool caught =
          copies == 0 ? ++historiesWithoutCopy > kHistoriesWithoutCopy : copies != copiesSeen && copiesSeen != 0;
      if (caught) {
        workerZeroStuck = true;
        while (!releaseStuckWorker.load()) SleepMilliseconds(1);
      }
      copiesSeen = copies;
    }
  }
  SleepMilliseconds(1);
  if (w == 1 && workerZeroStuck.load() && !requestRaised.exchange(true)) raise(SIGTERM);
  ++t.pulseHeightHist[0][1];
  stepsOfHistory[w] = 0;
  t.photonSurvival = 0;
  return kStepInteraction;
}

// The workers' copy, but for worker 0's third, in which it is caught (as if
// stopped from outside) after marking its copy in writing and before ending
// it, until the test releases it.
void CopyCatchingWorkerZero(CTask& t) {
  if (t.threadNo != 0 || !stuckInCopy || ++copiesWritten != 3) {
    CopyIntoSnapshot(t);
    return;
  }
  ASSERT_TRUE(BeginSnapshotCopy(0));
  workerZeroStuck = true;
  while (!releaseStuckWorker.load()) SleepMilliseconds(1);
  EndSnapshotCopy(0);
}

}  // namespace

// SIGTERM while worker 0 is caught where it never looks at its stop request:
// once the histories in flight have had their time and the stopped ones
// kReturnSeconds to return, the run ends without worker 0, which is left
// running. Caught in a history, its copy, made between its last two
// histories, stands in for its record (which its thread may still write), so
// no finished history is lost: with copies for the files written during the
// run, and with the copies that the monitor asks for at its own pace without
// them; with one stream per worker, and with streams that keep sums of their
// own (those of worker 0's streams are the copy's). Caught in the middle of a
// copy, between two histories, that copy never stands in: an empty record
// does, and every history of worker 0 is left out. Either way the totals hold
// as many histories as they say.
TEST_F(RunLoopTest, AWorkerThatNeverReturnsIsLeftAndItsCopyStandsInForIt) {
  struct CASE {
    const char* name;
    int32_t streams;
    bool watched;  // tally files written during the run
    bool inCopy;   // worker 0 is caught in the middle of a copy
  };
  const CASE cases[] = {
      {"files written during the run, a stream per worker", 2, true, false},
      {"files written during the run, streams with sums of their own", 4, true, false},
      {"copies at the monitor's pace", 2, false, false},
      {"caught in the middle of a copy", 4, true, true},
  };
  const double savedSeconds = run::inFlightSeconds;
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    run::inFlightSeconds = 0.5;
    for (int w = 0; w < kMaxWorkers; ++w) stepsOfHistory[w] = 0;
    requestRaised = false;
    releaseStuckWorker = false;
    workerZeroStuck = false;
    stuckInCopy = c.inCopy;
    copiesSeen = 0;
    copiesWritten = 0;
    historiesWithoutCopy = 0;
    DefineWatchedPulseHeightTally(2, CONTROLTALLY{0, -1, 0.0});
    ASSERT_EQ(PrepareRun(2, c.streams, kEndless, HistoryThatNeverReturns), 0);
    input::filesFolder = MakeScratchFolder("never-returns") + "Files";
    if (c.watched) BuildControlEntries();
    ASSERT_TRUE(PrepareTallySnapshots());
    SetTallySnapshot(CopyCatchingWorkerZero);
    const std::string out = RunLoopCatchingSignals();
    run::inFlightSeconds = savedSeconds;

    EXPECT_TRUE(workerZeroStuck.load());
    EXPECT_NE(out.find("\nWarning: thread No. 1 has not returned 2 s after its history was stopped: the results are "
                       "written without that history and those it finished after its tallies were last copied, and "
                       "the program ends without waiting for it.\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("thread No. 2 has not returned"), std::string::npos) << out;
    EXPECT_TRUE(AnyWorkerLeftRunning());
    EXPECT_TRUE(WorkerLeftRunning(0));
    EXPECT_FALSE(WorkerLeftRunning(1));
    EXPECT_EQ(core::tasks[0].running.load(), 1);
    const HISTORIESINFLIGHT h = SetAsideHistoriesInFlight();
    const uint64_t finishedByWorkerZero = LoadRelaxed(core::tasks[0].stats->slot[statslot::nHistoriesDone].n);
    const uint64_t finishedByWorkerOne = core::tasks[1].stats->slot[statslot::nHistoriesDone].n;
    EXPECT_GT(finishedByWorkerZero, 0u);
    EXPECT_EQ(h.leftOut, c.inCopy ? 0u : 1u);
    EXPECT_EQ(h.leftOutFinished, c.inCopy ? finishedByWorkerZero : 0u);
    ComputeResultTotals(h);
    const RESULTTOTALS& r = run::resultTotals;
    const int64_t* bins = r.target->pulseHeightHist[0];
    EXPECT_EQ(bins[0], static_cast<int64_t>(r.allHistories));
    EXPECT_EQ(bins[1], bins[0]);
    EXPECT_EQ(r.allHistories, (c.inCopy ? 0 : finishedByWorkerZero) + finishedByWorkerOne);
    // The stand-in carries the largest bank of its histories (none: -1).
    EXPECT_EQ(CopyStandingIn(0)->maxBanked, c.inCopy ? -1 : 0);

    releaseStuckWorker = true;
    EXPECT_TRUE(AwaitState([] { return core::tasks[0].running.load() == 0; }));
    ForgetWorkersLeftRunning();
    EXPECT_EQ(CloseTallyFiles(), 0);
    FinishRun();
    ForgetPulseHeightTallies();
  }
}
