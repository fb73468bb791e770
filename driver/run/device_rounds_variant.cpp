// The definitions of device_rounds_variant.h for one program: Trenqual_CUDA
// reaches its devices through gpu/device_rounds.h; Trenqual has none.
#include "driver/run/device_rounds_variant.h"

#include "core/constants.h"

#if TQ_GPU_BUILD
// Forwards unchanged to the device layer; the stub in the build without devices starts nothing.
void StartDeviceSlice(int32_t device, int32_t endSimulation, int32_t blocks, int32_t blockSize) {
  LaunchDeviceSlice(device, endSimulation, blocks, blockSize);
}

// Without devices the stub returns false, so a caller that loops while this is true stops at once.
bool ContinueDeviceRound(int32_t device) { return ContinueDeviceSlice(device); }

DEVICESTATUSHOST ReadDeviceStatus(int32_t device, int32_t heapMode) { return ReadDeviceStatusRecord(device, heapMode); }

void WriteDeviceStatus(int32_t device, int32_t heapMode, const DEVICESTATUSHOST& status) {
  WriteDeviceStatusRecord(device, heapMode, status);
}

void SetDeviceLastParticle(int32_t device, uint64_t lastParticle) { WriteDeviceLastParticle(device, lastParticle); }

void SetDeviceMargin(int32_t device, int32_t margin) { WriteDeviceMargin(device, margin); }

// Reads task j's control record on the device and returns false when its stalled count is zero,
// leaving *stalled untouched.
bool ReadStalledDeviceHistory(int32_t device, int32_t j, STALLEDPARTICLE* stalled) {
  const DEVICETASKCONTROL c = ReadDeviceTaskControlOf(device, j);
  if (c.stalled == 0) return false;
  const Constants& k = core::hostConstants;
  // The material index counts only when it lies in 0..nMaterials-1 and the host table exists;
  // otherwise the particle gets a null material, which ReportStalledHistory prints as material -1
  // with no elements. Example: nMaterials 3, stalledMaterial 3 gives null.
  const bool known = c.stalledMaterial >= 0 && c.stalledMaterial < k.nMaterials && k.material != nullptr;
  *stalled = STALLEDPARTICLE{1, static_cast<ParticleKind>(c.stalledKind), c.stalledEnergy,
                             known ? &k.material[c.stalledMaterial] : nullptr, c.stalledInteractions};
  return true;
}

// The count and records come straight from the device layer; the stub's 0 matches a watcher's
// starting count, so its loop names nothing.
uint32_t ReadDeviceLostParticles(int32_t device, int32_t j, uint32_t from, LOSTPARTICLE* first, LOSTPARTICLE* last) {
  return ReadDeviceTaskLostOf(device, j, from, first, last);
}

void ClearDeviceKernelCallMaximum(int32_t device, int32_t heapMode) { ClearKernelCallMaximum(device, heapMode); }

void BeginDeviceStatistics(int32_t device, int32_t nThreads, int32_t blockSize, double clockRateHz) {
  BeginDeviceThreadStats(device, nThreads, blockSize, clockRateHz);
}

void AddDeviceKernelCall(int32_t device, double cycleSeconds) { AddDeviceLaunch(device, cycleSeconds); }

// The stub reports 0 particles kept.
uint64_t RepackDeviceRingBuffer(int32_t device, uint64_t lastReadPos, uint64_t nextWritePos, int64_t capacity) {
  return RepackDeviceRing(device, lastReadPos, nextWritePos, capacity);
}

#else

void StartDeviceSlice(int32_t, int32_t, int32_t, int32_t) {}
bool ContinueDeviceRound(int32_t) { return false; }
// The stub returns a value-initialised record, so every count read from it is zero.
DEVICESTATUSHOST ReadDeviceStatus(int32_t, int32_t) { return DEVICESTATUSHOST{}; }
void WriteDeviceStatus(int32_t, int32_t, const DEVICESTATUSHOST&) {}
void SetDeviceLastParticle(int32_t, uint64_t) {}
void SetDeviceMargin(int32_t, int32_t) {}
bool ReadStalledDeviceHistory(int32_t, int32_t, STALLEDPARTICLE*) { return false; }
uint32_t ReadDeviceLostParticles(int32_t, int32_t, uint32_t, LOSTPARTICLE*, LOSTPARTICLE*) { return 0; }
void ClearDeviceKernelCallMaximum(int32_t, int32_t) {}
void BeginDeviceStatistics(int32_t, int32_t, int32_t, double) {}
void AddDeviceKernelCall(int32_t, double) {}
uint64_t RepackDeviceRingBuffer(int32_t, uint64_t, uint64_t, int64_t) { return 0; }

#endif
