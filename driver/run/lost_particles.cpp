#include "driver/run/lost_particles.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "core/constants.h"
#include "core/material.h"
#include "core/relaxed_access.h"
#include "core/task.h"
#include "driver/directives/material_directives.h"
#include "driver/input/input_reader.h"
#include "driver/input/options.h"
#include "driver/run/device_division.h"
#include "driver/run/device_rounds_variant.h"
#include "driver/run/run_monitor.h"
#include "driver/run/run_state.h"
#include "transport/cell_flight.h"

namespace {

// What the main thread has learnt of the run's lost particles.
struct LOSTWATCH {
  std::vector<uint32_t> seenOfRecord;                 // [CPU record] its lost particles looked at
  uint32_t seenOfDevice[kMaxDeviceSlots] = {};        // [device slot] the count of its status record
  std::vector<uint32_t> seenOfTask[kMaxDeviceSlots];  // [device slot][task] each task's
  uint64_t lost = 0;                                  // all of them
  uint32_t named = 0;                                 // those named
  EarlyEnd earlyEnd = kNotEndedEarly;
};
LOSTWATCH watch;

// A line of the run, off the progress line on the console, and in the output
// file.
void PrintRunLine(const std::string& line) {
  std::putchar('\n');
  PrintMessage(line);
}

std::string Number(double x) {
  char text[32];
  snprintf(text, sizeof text, "%-.14g", x);
  return text;
}

std::string Point(const VECTOR& v) { return "(" + Number(v.x) + ", " + Number(v.y) + ", " + Number(v.z) + ")"; }

// What held the particle, as its message says it.
std::string HoldText(const LOSTPARTICLE& p) {
  if (p.cause == kLostVoxelWalk)
    return "has stepped through more voxels in one search than a straight line crosses in this grid";
  const std::string met = "has met " + std::to_string(p.boundaries) + " boundaries ";
  if (p.cause == kLostBoundariesInFlight)
    return met + "in one flight, more than a straight line meets in this geometry";
  const double progress = cell_flight::ProgressDistance(p.position, core::hostConstants.trackingPrecision);
  return met + "in a row, none of them " + Number(progress) + " cm beyond the one before";
}

// What the message asks of the user: a coarser precision may free a particle
// held on a boundary; voxel records that a walk goes round in are a fault.
std::string AdviceText(const LOSTPARTICLE& p) {
  if (p.cause == kLostVoxelWalk)
    return "The voxel records disagree with the planes; please report it with the input file.";
  return "A larger DISTANCE_PRECISION (now " + Number(core::hostConstants.distancePrecision) +
         " cm) may let such a particle pass; please report it with the input file.";
}

void NameLostParticle(const char* worker, int32_t number, const LOSTPARTICLE& p) {
  ++watch.named;
  const std::string line =
      "Warning: particle lost by " + std::string(worker) + " No. " + std::to_string(number) + ": " +
      cell_flight::ParticleName(static_cast<ParticleKind>(p.kind)) + " of " + Number(p.energy) + " eV in cell " +
      std::to_string(p.cell) + " at " + Point(p.position) + " cm, moving along " + Point(p.direction) + ", " +
      HoldText(p) + ". It is ended there, its energy counted as lost (lost particle " + std::to_string(watch.named) +
      "; a run may lose " + std::to_string(kMaxLostParticles) + "). " + AdviceText(p);
  PrintRunLine(line);
}

// The run ends as a request does (no new history, the results of the
// histories finished), at once: the monitor takes it now. A history still
// running that makes no progress is then stopped after a million
// interactions, as on a device.
void EndRunEarly(EarlyEnd why) {
  if (watch.earlyEnd != kNotEndedEarly) return;
  watch.earlyEnd = why;
  for (int32_t r = run::firstCpuTask; r < core::nThreads; ++r) {
    uint64_t& limit = core::tasks[r].interactionsWithoutLossLimit;
    if (LoadRelaxed(limit) > kMaxInteractionsWithoutLossWhenInterrupted)
      StoreRelaxed(limit, kMaxInteractionsWithoutLossWhenInterrupted);
  }
  run::terminateRequested = true;
  RequestMonitorTick();
  ShowProgress(false, true);
}

// A lost particle learnt of (p its record, null when none was kept): named
// while names are left, unless its history made no progress (named by its
// own message).
void LearnOf(const char* worker, int32_t number, const LOSTPARTICLE* p) {
  ++watch.lost;
  if (p != nullptr && p->cause != kLostWithoutEnergyLoss && watch.named < kNamedLostParticles)
    NameLostParticle(worker, number, *p);
}

void CheckLimit() {
  if (watch.lost <= kMaxLostParticles || watch.earlyEnd != kNotEndedEarly) return;
  PrintRunLine("Error: " + std::to_string(watch.lost) + " particles have been lost, more than the " +
               std::to_string(kMaxLostParticles) +
               " a run may lose: no new history is started, and the run ends with the results of the histories "
               "finished.");
  EndRunEarly(kEndedByLostParticles);
}

void WatchCpuRecord(int32_t r) {
  CTask& t = core::tasks[r];
  uint32_t& seen = watch.seenOfRecord[static_cast<size_t>(r)];
  const uint32_t n = t.lostPublished.load(std::memory_order_acquire);
  for (; seen < n; ++seen) LearnOf("thread", r + 1, seen < kNamedLostParticles ? &t.lostNamed[seen] : nullptr);
  // A worker that stopped for a history without progress: read once it has
  // stopped, and named once.
  if (t.running.load(std::memory_order_acquire) != 0 || t.stalled.raised != 1) return;
  t.stalled.raised = 2;
  ReportStalledHistory("thread", r + 1, t.stalled);
  EndRunEarly(kEndedByStalledHistory);
}

// The element symbols of a material, blank-separated ("" when unknown).
std::string ElementsOf(const MATERIAL* m) {
  const Constants& k = core::hostConstants;
  if (m != nullptr && IsLinkedMaterial(*m) && k.material != nullptr) m = &k.material[LinkedMaterialIndex(*m)];
  return m != nullptr ? ElementSymbolsOf(*m) : std::string();
}

}  // namespace

void ReportStalledHistory(const char* worker, int32_t number, const STALLEDPARTICLE& s) {
  const std::string elements = ElementsOf(s.material);
  const int32_t material = s.material != nullptr ? s.material->number : -1;
  printf(
      "\nError: a history of %s No. %d makes no progress: %s of %g eV in material %d (%s) has lost no energy in %llu "
      "interactions. The data of %s are out of all range at that energy: check them (ENDF folder \"%s\", data folder "
      "\"%s\").\n",
      worker, number, cell_flight::ParticleName(s.kind), s.energy, material, elements.c_str(),
      static_cast<unsigned long long>(s.interactions), elements.c_str(), input::endfFolder.c_str(),
      input::dataFolder.c_str());
}

void ResetLostParticles() { watch = LOSTWATCH{}; }

void WatchLostParticles() {
  if (watch.seenOfRecord.size() != static_cast<size_t>(core::nThreads))
    watch.seenOfRecord.assign(static_cast<size_t>(core::nThreads > 0 ? core::nThreads : 0), 0);
  for (int32_t r = run::firstCpuTask; r < core::nThreads; ++r) WatchCpuRecord(r);
  CheckLimit();
}

void WatchDeviceLostParticles(int32_t d, uint32_t lost) {
  if (lost == watch.seenOfDevice[d]) return;
  watch.seenOfDevice[d] = lost;
  const DEVICESLOT& slot = run::deviceDivision.slot[d];
  std::vector<uint32_t>& seen = watch.seenOfTask[d];
  seen.resize(static_cast<size_t>(slot.nTasks), 0);
  LOSTPARTICLE first[kNamedLostParticles], last;
  for (int32_t j = 0; j < slot.nTasks; ++j) {
    uint32_t& known = seen[static_cast<size_t>(j)];
    const uint32_t n = ReadDeviceLostParticles(slot.device, j, known, first, &last);
    const int32_t number = slot.firstTask + j + 1;
    // Each one since the last look that the task kept: its first ones, and
    // the last of those beyond them.
    bool stalled = false;
    for (; known < n; ++known) {
      const LOSTPARTICLE* p = known < kNamedLostParticles ? &first[known] : known + 1 == n ? &last : nullptr;
      LearnOf("task", number, p);
      stalled = stalled || (p != nullptr && p->cause == kLostWithoutEnergyLoss);
    }
    STALLEDPARTICLE particle;
    if (!stalled || !ReadStalledDeviceHistory(slot.device, j, &particle)) continue;
    ReportStalledHistory("task", number, particle);
    EndRunEarly(kEndedByStalledHistory);
  }
  CheckLimit();
}

void SettleLostParticles() {
  WatchLostParticles();
  for (int32_t r = run::firstCpuTask; r < core::nThreads; ++r) {
    CTask& t = core::tasks[r];
    if (t.running.load(std::memory_order_acquire) == 0) t.EndStalledParticle();  // not one left running
  }
  WatchLostParticles();
}

uint64_t LostParticlesOfRun() { return watch.lost; }

EarlyEnd RunEndedEarly() { return watch.earlyEnd; }

std::string EarlyEndCause() {
  if (watch.earlyEnd == kNotEndedEarly) return "";
  return watch.earlyEnd == kEndedByLostParticles ? "more than " + std::to_string(kMaxLostParticles) + " lost particles"
                                                 : "a history that made no progress";
}
