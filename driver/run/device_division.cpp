/*
 * Splits a run's work between the CPU and the used CUDA device slots, all kept in the shared
 * run::deviceDivision record. CheckDeviceTaskCounts vets each slot's counts. BankedParticleBytes
 * feeds SizeDeviceBank, which sizes each real device's bank. SplitHistories then fills every
 * slot's share and historyLimit and cpuParticleShare, and CheckStreamShares reads those shares, so
 * it must run afterwards. HostStreams and HostStreamsOfWorker list the streams that CPU threads
 * serve, and OpenDeviceStatsFile starts a slot's statistics file.
 */
#include "driver/run/device_division.h"

#include <cinttypes>
#include <cstdio>
#include <iterator>

#include "driver/results/result_manifest.h"
#include "platform/paths.h"

namespace run {
DEVICEDIVISION deviceDivision;
// Zero-initialised, so each slot's file pointer stays null until OpenDeviceStatsFile stores it.
FILE* deviceStatsFile[kMaxDeviceSlots] = {};
}  // namespace run

namespace {

constexpr int32_t kMaxTasksPerDevice = 65536;

}  // namespace

// The checks run in a fixed order and stop at the first failure. Example: tasks 4096, threads
// 1024, blockSize 256 passes every check, but threads 1000 fails the block-size check for threads
// before the tasks/threads check is reached.
Status CheckDeviceTaskCounts(int32_t tasks, int32_t threads, int32_t blockSize) {
  if (tasks > kMaxTasksPerDevice) {
    printf("Error: Number of tasks per device is greater than %d.\n", kMaxTasksPerDevice);
    return kDeviceError;
  }
  if (tasks % blockSize != 0) {
    printf(
        "Error: The number of GPU tasks per device (%d) is not a multiple of the block size for CUDA kernel execution "
        "(%d).\n",
        tasks, blockSize);
    return kDeviceError;
  }
  if (threads % blockSize != 0) {
    printf(
        "Error: The number of GPU threads per device (%d) is not a multiple of the block size for CUDA kernel "
        "execution (%d).\n",
        threads, blockSize);
    return kDeviceError;
  }
  if (tasks % threads != 0) {
    printf(
        "Error: The number of GPU tasks per device (%d) is not a multiple of the number of threads per device (%d).\n",
        tasks, threads);
    return kDeviceError;
  }
  return kOk;
}

// Adds fixed per-option byte counts to a 14-byte base. Example: trackPos, complexGeometry,
// forcing, heap mode 0 and ratio 2.5 give 14+48+6+10 = 78 bytes. The ratio term is truncated to a
// whole number.
int64_t BankedParticleBytes(bool trackPos, bool complexGeometry, bool storeFreeMotion, bool forcing, int32_t heapMode,
                            double maxBankedRatio) {
  int64_t bytes = 14;  // energy, kind, origin, owner
  if (trackPos) bytes += 48;
  if (complexGeometry) bytes += 6;
  if (complexGeometry && storeFreeMotion) bytes += 32;
  if (forcing) bytes += 10;
  if (heapMode != 2) bytes += static_cast<int64_t>(4.0 * maxBankedRatio);
  return bytes;
}

Status SizeDeviceBank(DEVICESLOT& slot, uint64_t memory, double avgBanked, int64_t particleBytes, int32_t heapMode) {
  const double B = static_cast<double>(particleBytes);
  // In heap mode 2 the ring needs two extra particles per thread on top of the per-task banks.
  const double ringSpare = heapMode == 2 ? 2.0 * B * slot.nThreads : 0.0;
  double bankBytes = 0.0;
  if (avgBanked > 0.0) {
    bankBytes = avgBanked * B * slot.nTasks + ringSpare;
    slot.avgBanked = static_cast<int32_t>(avgBanked);
    // The total must stay strictly below the device's memory.
    if (bankBytes >= static_cast<double>(memory)) {
      printf(
          "Error: The specified maximum amount of CUDA device No. %d global memory for banked particles is too "
          "large.\n",
          slot.device + 1);
      return kDeviceError;
    }
  } else {
    // A non-positive avgBanked is a fraction of memory. Example: -0.5 of 8e9 bytes is 4e9 bytes,
    // and with B = 100 and 1000 tasks in mode 0 that gives perTask 40000. An avgBanked of 0 gives
    // 0 bytes and is rejected below.
    bankBytes = -avgBanked * static_cast<double>(memory);
    const double perTask = (bankBytes - ringSpare) / (B * slot.nTasks);
    // Clamped to the int32 maximum before conversion, so huge memories cannot overflow the count.
    slot.avgBanked = perTask >= 1.0 ? static_cast<int32_t>(perTask < 2147483647.0 ? perTask : 2147483647.0) : 0;
  }
  if (slot.avgBanked < 1) {
    printf(
        "Error: The specified amount of CUDA device No. %d global memory allocated for banked particles is too "
        "small.\n",
        slot.device + 1);
    return kDeviceError;
  }
  slot.bankMemory = static_cast<uint64_t>(bankBytes);
  return kOk;
}

Status SplitHistories(uint64_t N, int32_t nCpuTasks, uint64_t* hostShare) {
  DEVICEDIVISION& v = run::deviceDivision;
  double S = 0.0;
  uint64_t given = 0;
  for (int32_t d = 0; d < v.nDevices; ++d) {
    S += static_cast<double>(N) * v.slot[d].fraction;
    // Each share is the rounded running sum minus what was already given, so rounding errors do
    // not pile up. Example: N=10 and three fractions of 0.35 give sums 3.5, 7.0, 10.5, rounded to
    // 4, 7, 11, so the shares are 4, 3, 4.
    const uint64_t share = static_cast<uint64_t>(static_cast<int64_t>(S + 0.5)) - given;
    if (share == 0) {
      printf("Error: The number of used CUDA devices is too large: some devices have no particles assigned to them.\n");
      return kDeviceError;
    }
    v.slot[d].share = share;
    given += share;
  }
  // Rounding may give the devices more than N: take histories back from the
  // last slots, one each.
  int64_t cpu = static_cast<int64_t>(N) - static_cast<int64_t>(given);
  // In that example given is 11, so cpu is -1 and the last slot drops to 3, leaving the CPU 0.
  // Each slot can give back at most one, so a larger excess reaches the error below.
  for (int32_t d = v.nDevices - 1; d >= 0 && cpu < 0; --d) {
    --v.slot[d].share;
    ++cpu;
  }
  if (cpu < 0) {
    printf(
        "Error: After subtracting the CUDA particle number from the total number of particles, a negative number was "
        "obtained (%" PRId64 ").\n",
        cpu);
    return kDeviceError;
  }
  v.cpuParticleShare = static_cast<uint64_t>(cpu);
  uint64_t host = N;
  // The CPU's histories come first; each slot's limit is the running end after it, so slot d
  // covers historyLimit of d-1 (or cpuParticleShare) up to its own limit.
  uint64_t limit = v.cpuParticleShare;
  for (int32_t d = 0; d < v.nDevices; ++d) {
    // An emulated slot's histories stay in hostShare because CPU workers run them.
    if (!v.slot[d].emulated) host -= v.slot[d].share;
    limit += v.slot[d].share;
    v.slot[d].historyLimit = limit;
  }
  *hostShare = host;
  if (nCpuTasks > 0 && host == 0) {
    printf(
        "Error: Although some tasks are assigned to the CPU, all particle histories are simulated by CUDA devices.\n");
    return kDeviceError;
  }
  return kOk;
}

namespace {

Status CheckSlotStreams(const DEVICESLOT& s) {
  if (static_cast<uint64_t>(s.nStreams) <= s.share) return kOk;
  printf(
      "Error: The number of random number streams (%d) assigned to CUDA device No. %d is greater than the number of "
      "particles assigned to it (%" PRIu64 ").\n",
      s.nStreams, s.device + 1, s.share);
  return kDeviceError;
}

}  // namespace

Status CheckStreamShares(int32_t nStreamsCpu, int32_t heapMode) {
  const DEVICEDIVISION& v = run::deviceDivision;
  if (static_cast<uint64_t>(nStreamsCpu) > v.cpuParticleShare) {
    printf("Error: The number of CPU random number streams (%d) is greater than the number of particles (%" PRIu64
           ").\n",
           nStreamsCpu, v.cpuParticleShare);
    return kDeviceError;
  }
  if (heapMode == 2) return kOk;  // the ring hands out histories, not streams
  for (int32_t d = 0; d < v.nDevices; ++d) {
    // Stops at the first slot whose streams outnumber its share.
    if (Status code = CheckSlotStreams(v.slot[d])) return code;
  }
  return kOk;
}

std::vector<int32_t> HostStreams(int32_t nStreamsCpu) {
  std::vector<int32_t> streams;
  for (int32_t s = 0; s < nStreamsCpu; ++s) streams.push_back(s);
  const DEVICEDIVISION& v = run::deviceDivision;
  for (int32_t d = 0; d < v.nDevices; ++d) {
    // Only emulated slots add their streams, numbered consecutively from firstStream, after the
    // CPU's 0..nStreamsCpu-1.
    if (!v.slot[d].emulated) continue;
    for (int32_t k = 0; k < v.slot[d].nStreams; ++k) streams.push_back(v.slot[d].firstStream + k);
  }
  return streams;
}

std::vector<int32_t> HostStreamsOfWorker(const std::vector<int32_t>& hostStreams, int32_t t, int32_t nWorkers) {
  std::vector<int32_t> list;
  if (nWorkers <= 0) return list;
  // Deals streams round-robin. Example: 10 host streams and 3 workers give worker 1 the entries 1,
  // 4 and 7.
  for (size_t i = static_cast<size_t>(t); i < hostStreams.size() && static_cast<int>(list.size()) < kMaxStreams;
       i += static_cast<size_t>(nWorkers)) {
    list.push_back(hostStreams[i]);
  }
  return list;
}

namespace {

// The columns of a device's statistics file: time, sources, removed
// particles, launch figures, then the steps and clock cycles of every stage.
constexpr const char* kDeviceStatsColumns[] = {
    "t",       "src",    "rem",    "tb",     "tcy",     "tcl",    "nk",     "brk",     "cyc",     "nTh",     "maxLoad",
    "nw",      "tw",     "nB",     "nThR",   "nThW",    "nThN",   "nPsig",  "nPdist",  "nPinter", "nCoh",    "nIncoh",
    "nPE",     "nPP",    "nEsig",  "nEdist", "nEinter", "nElast", "nBrems", "nExc",    "nIon",    "nRelax",  "nAnnih",
    "nSource", "nRead",  "tPsig",  "tPdist", "tPinter", "tCoh",   "tIncoh", "tPE",     "tPP",     "tEsig",   "tEdist",
    "tEinter", "tElast", "tBrems", "tExc",   "tIon",    "tRelax", "tAnnih", "tSource", "tRead",   "tCheck1", "tCheck2"};
// Keeps the column list and the 55 names promised by the header in step.
static_assert(std::size(kDeviceStatsColumns) == 55);

}  // namespace

bool OpenDeviceStatsFile(const std::string& resultFolder, int32_t slot) {
  const DEVICESLOT& s = run::deviceDivision.slot[slot];
  MakeFolder(resultFolder);
  const std::string name = resultFolder + "/d" + std::to_string(s.device + 1) + ".txt";
  // Listed before it is made: the next run into the folder removes it.
  AddToResultManifest(name);
  FILE* file = fopen(name.c_str(), "w");
  if (file == nullptr) {
    printf("\nFile %s could not be opened for writing.\n", name.c_str());
    return false;
  }
  for (size_t c = 0; c < std::size(kDeviceStatsColumns); ++c) {
    // Column 0 is 10 wide with no leading space, columns 1 to 5 are 10 wide after a space, and the
    // rest are 8 wide after a space.
    fprintf(file, c == 0 ? "%10s" : c < 6 ? " %10s" : " %8s", kDeviceStatsColumns[c]);
  }
  fputc('\n', file);
  run::deviceStatsFile[slot] = file;
  return true;
}
