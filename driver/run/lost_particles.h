// The run's particles that the tracking could not move on, which the workers
// and the device tasks end where they are (transport/cell_flight.h), and its
// histories that made no progress: the main thread names the first ones as
// it learns of them, counts them all, and ends the run as a request does
// (no new history; the results of the histories finished are written) once
// more than kMaxLostParticles are lost or a history made no progress. The
// program then ends with exit code 1.
#pragma once

#include <cstdint>
#include <string>

#include "core/task.h"

// Why the run was ended early, kNotEndedEarly none.
enum EarlyEnd : int32_t {
  kNotEndedEarly = 0,
  kEndedByLostParticles = 1,   // more than kMaxLostParticles lost
  kEndedByStalledHistory = 2,  // a history made no progress (its data hold it)
};

// The message of a history which made no progress (CheckHistoryProgress,
// the devices' StopsStalledHistory): the particle, its energy, the material
// and the data to check; of "thread" or device "task" No. number.
void ReportStalledHistory(const char* worker, int32_t number, const STALLEDPARTICLE& stalled);

// Forgets the last run's particles (the work division, before the run).
void ResetLostParticles();

// The main thread's look at the CPU workers, while they run or after: the
// lost particles they have published, named up to kNamedLostParticles in
// all; a worker stopped by a history without progress, named; the run's end
// asked for when due.
void WatchLostParticles();

// Device slot d after a cycle, whose status record counts `lost` particles:
// the tasks that lost one since the last look are read and named as the
// CPU workers' are.
void WatchDeviceLostParticles(int32_t d, uint32_t lost);

// With every CPU worker stopped: a last look, and the particle of every
// history without progress ended where it is (CTask::EndStalledParticle), so
// that the history goes on without it when the workers start again.
void SettleLostParticles();

// The particles the run lost, CPU workers and devices.
uint64_t LostParticlesOfRun();

// Why the run was ended early, and in words ("" when it was not).
EarlyEnd RunEndedEarly();
std::string EarlyEndCause();
