/*
 * Gathers launch timing from the per-thread records of a device's kernel calls, derives rates from
 * the differences of two counter snapshots, and formats the device's statistics report as text. A
 * CDeviceStats is built over the thread records and clock rate, AddKernelCall is called after each
 * kernel call to add to its sums, and Finish must run before its cycles, load, busy and delay
 * means are read. DeviceStatisticsBlock then combines that accumulator with a counter snapshot and
 * a DEVICEREPORT into the printed lines.
 */
#include "gpu/device_stats.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

// Sample mean and standard deviation from a running sum and sum of squares; zero count gives
// zeros, one sample gives deviation 0, and a variance that rounding made negative is clamped to 0.
// Example: sum 6, squares 14, count 3 gives mean 2, variance (14 - 12) / 2 = 1, deviation 1.
MEANDEVIATION MeanAndDeviation(double sum, double sumOfSquares, uint64_t count) {
  if (count == 0) return MEANDEVIATION{0.0, 0.0};
  const double n = static_cast<double>(count);
  const double mean = sum / n;
  if (count < 2) return MEANDEVIATION{mean, 0.0};
  const double variance = (sumOfSquares - n * mean * mean) / (n - 1.0);
  return MEANDEVIATION{mean, std::sqrt(std::max(variance, 0.0))};
}

CDeviceStats::CDeviceStats(int32_t threadCount, int32_t blockCount, const CThread2* records, double clockRateHz)
    : nThreads(threadCount), nBlocks(blockCount), threads(records), clockRate(clockRateHz) {
  // An accumulator with no blocks stays disabled, so AddKernelCall adds nothing.
  enabled = nBlocks > 0;
}

void CDeviceStats::AddKernelCall(double roundTime) {
  // An accumulator left without blocks (the default one) has nothing to add.
  if (nBlocks <= 0 || threads == nullptr) enabled = false;
  if (!enabled) return;
  // Threads are split evenly by integer division, e.g. 256 threads in 4 blocks gives 64 per block,
  // and block b's records start at b * perBlock.
  const int32_t perBlock = nThreads / nBlocks;
  // The active threads of each block: the first stepWidth of them, the width
  // of the block's last step that its thread 0 left.
  std::vector<unsigned long long> earliest(static_cast<size_t>(nBlocks), 0);
  unsigned long long largest = 0;
  int64_t active = 0;
  for (int32_t b = 0; b < nBlocks; ++b) {
    const CThread2* block = threads + static_cast<int64_t>(b) * perBlock;
    // Thread 0's stepWidth is clamped to the block, e.g. 100 with 64 per block gives 64 and a
    // negative width gives 0. Only those first width threads count toward the block's earliest
    // entry clock and the largest launchCycles.
    const int32_t width = std::min(std::max(block[0].stepWidth, 0), perBlock);
    for (int32_t t = 0; t < width; ++t) {
      if (t == 0 || block[t].entryClock < earliest[static_cast<size_t>(b)]) {
        earliest[static_cast<size_t>(b)] = block[t].entryClock;
      }
      largest = std::max(largest, block[t].launchCycles);
    }
    active += width;
  }
  // A call with no active thread in any block disables the accumulator, so every later call
  // returns at once as well.
  if (active == 0) {
    enabled = false;
    return;
  }
  ++nActiveLaunches;
  // Calls with some idle threads are only counted; the sums below take full calls alone, which
  // Finish divides by.
  if (active < nThreads) return;
  ++nFullLaunches;
  double launchCycles = 0.0;
  for (int32_t b = 0; b < nBlocks; ++b) {
    for (int32_t t = 0; t < perBlock; ++t) {
      const CThread2& r = threads[static_cast<int64_t>(b) * perBlock + t];
      const double c = static_cast<double>(r.launchCycles);
      // The delay is how long after its block's earliest active thread this thread entered the
      // kernel.
      const double d = static_cast<double>(r.entryClock) - static_cast<double>(earliest[static_cast<size_t>(b)]);
      launchCycles += c;
      cyclesSum += c;
      cyclesSquares += c * c;
      delaySum += d;
      delaySquares += d * d;
    }
  }
  // Load is the mean thread cycles over the longest thread's cycles, e.g. mean 800 and largest
  // 1000 gives 0.8; a largest of 0 is replaced by 1 to avoid dividing by zero.
  const double ratio = launchCycles / nThreads / static_cast<double>(largest > 0 ? largest : 1);
  loadSum += ratio;
  loadSquares += ratio * ratio;
  // The longest thread, converted to seconds, stands for the kernel time; its share of the
  // caller's measured round time is 0 when that time is not positive.
  const double kernel = static_cast<double>(largest) / clockRate;
  const double busyRatio = roundTime > 0.0 ? kernel / roundTime : 0.0;
  busySum += busyRatio;
  busySquares += busyRatio * busyRatio;
  kernelSeconds += kernel;
  roundSeconds += roundTime;
}

void CDeviceStats::Finish() {
  // Cycles and delay were summed once per thread of each full call, so their count is nThreads
  // times nFullLaunches; load and busy were summed once per full call.
  const uint64_t perThread = static_cast<uint64_t>(nThreads) * nFullLaunches;
  delay = MeanAndDeviation(delaySum, delaySquares, perThread);
  cycles = MeanAndDeviation(cyclesSum, cyclesSquares, perThread);
  load = MeanAndDeviation(loadSum, loadSquares, nFullLaunches);
  busy = MeanAndDeviation(busySum, busySquares, nFullLaunches);
  kernelToRound = nFullLaunches != 0 && roundSeconds > 0.0 ? kernelSeconds / roundSeconds : 0.0;
}

void DiffCudaStats(const CUDA_STATS& newer, const CUDA_STATS& older, CUDA_STATS& difference) {
  for (int i = 0; i < kCudaStatsSlots; ++i) difference.slot[i] = newer.slot[i] - older.slot[i];
}

// The launch count is stored as the bit pattern of a uint64 in a double slot, so bit_cast gives it
// back exactly.
uint64_t CUDA_SECOND_STATS::Launches() const { return std::bit_cast<uint64_t>(value[7]); }

void ComputeCudaSecondStats(const CUDADEVICESHAPE& device, const CUDA_STATS& difference, CUDA_SECOND_STATS& result,
                            int selector) {
  // kTiny is added to each denominator so that zero counts give finite results instead of dividing
  // by zero.
  constexpr double kTiny = 1e-100;
  using namespace cudastats;
  const auto S = [&difference](int i) { return static_cast<double>(difference.slot[i]); };
  const double clock = device.clockRateHz;
  const double threads = device.nThreads;
  // The block count is the integer quotient of threads by block size, or 0 when the block size is
  // not positive.
  const double blocks = device.blockSize > 0 ? static_cast<double>(device.nThreads / device.blockSize) : 0.0;
  double* out = result.value;
  // The selector picks groups: at most 0 fills slots 2 to 4, 1 fills 5 to 11, 2 fills 14 to 16,
  // and any negative value fills every group plus 17 onward.
  if (selector <= 0) {
    // Cycles over clock rate are seconds; times 1000 and divided by blocks and launches this is
    // milliseconds per block per kernel call.
    out[2] = S(kBlockCycles) * 1000.0 / (blocks * clock + kTiny) / (S(kLaunches) + kTiny);
    out[3] = S(kBlockCycles) * 1e6 / (clock + kTiny) / (S(kSteps) + kTiny);
    out[4] = S(kStageCycles) * 1e9 / (threads * clock + kTiny) / (S(kStageRuns) + kTiny);
  }
  if (selector == 1 || selector < 0) {
    out[5] = S(kReadsLeftWaiting + 1) / (S(kStageCycles) + kTiny);
    out[6] = S(kReadsLeftWaiting) / (S(kStageRuns) + kTiny);
    // Stores the raw launch count bit for bit, read back by Launches.
    out[7] = std::bit_cast<double>(static_cast<uint64_t>(difference.slot[kLaunches]));
    out[8] = S(kBlocksOutOfWork) / (blocks * S(kLaunches) + kTiny);
    out[9] = S(kSteps) / (blocks * S(kLaunches) + kTiny);
    out[10] = S(kStepWidths) / (S(kSteps) + kTiny);
    out[11] = S(kFullSteps) / (S(kSteps) + kTiny);
  }
  if (selector == 2 || selector < 0) {
    for (int k = 0; k < 3; ++k) out[14 + k] = S(kTasksReadAtStart + k) / (S(kLaunches) + kTiny);
  }
  if (selector < 0) {
    out[17] = S(kChoiceCycles) / (S(kThreadCycles) + kTiny);
    out[18] = S(kBookkeepingCycles) / (S(kThreadCycles) + kTiny);
    // For each counter from kFirstStagePair on, even slots are divided by the stage runs and odd
    // slots by the thread cycles; the result goes to out[9 + s].
    for (int s = kFirstStagePair; s <= kReadsLeftWaiting + 1; ++s) {
      out[9 + s] = S(s) / ((s % 2 == 0 ? S(kStageRuns) : S(kThreadCycles)) + kTiny);
    }
  }
}

namespace {

void Append(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats into a 512-byte buffer and appends at most 511 characters, so longer output is cut off;
// a formatting error or empty output appends nothing.
void Append(std::string& text, const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n > 0) text.append(line, static_cast<size_t>(std::min(n, static_cast<int>(sizeof line) - 1)));
}

// A zero denominator gives 0, so empty counters print as 0 instead of inf or nan.
double Ratio(double numerator, double denominator) { return denominator != 0.0 ? numerator / denominator : 0.0; }

// The block steps and how full they ran: the steps (those that ran an
// electron state among them), the mean step width as a share of the block,
// the runs of the electron stages (an electron's steps: per collision, the
// steps its task takes) and the share of the tasks that waited in the read
// state when a kernel call started.
std::string BlockStepLines(const DEVICEREPORT& r, const CUDA_STATS& counters) {
  using namespace cudastats;
  const auto S = [&counters](int k) { return static_cast<double>(counters.slot[k]); };
  unsigned long long electronRuns = counters.slot[kCutoffRuns];
  // Electron runs are the cutoff runs plus every second slot from kElectronPairs up to, but not
  // including, kRelaxationRuns.
  for (int k = kElectronPairs; k < kRelaxationRuns; k += 2) electronRuns += counters.slot[k];
  std::string text;
  Append(text, "     Block steps: %lld (%lld in electron states), busy threads per step: %-.2f%% of the block.\n",
         static_cast<long long>(counters.slot[kSteps]), static_cast<long long>(counters.slot[kElectronSteps]),
         100.0 * Ratio(Ratio(S(kStepWidths), S(kSteps)), r.blockSize));
  Append(text, "     Electron stage runs: %lld, tasks in the read state at the start of a kernel call: %-.2f%%.\n",
         static_cast<long long>(electronRuns), 100.0 * Ratio(Ratio(S(kTasksReadAtStart), S(kLaunches)), r.nTasks));
  // The sector lines appear only when warp loads were counted at all.
  if (counters.slot[kWarpLoads] != 0) {
    const double loads = S(kWarpLoads);
    Append(text,
           "     Memory sectors per warp load of a double (simulated device): %-.2f in the task records, %-.2f as "
           "arrays across a block's tasks, %-.2f at best.\n",
           S(kStepWidths) / loads, S(kArraySectors) / loads, S(kBestSectors) / loads);
  }
  return text;
}

}  // namespace

std::string CpuShareLine(uint64_t cpuHistories, uint64_t allHistories, double invHistoryCount) {
  std::string text;
  Append(text, "Number of particle histories simulated on the CPU = %lld / %lld (%-.2f%%).",
         static_cast<long long>(cpuHistories), static_cast<long long>(allHistories),
         100.0 * static_cast<double>(cpuHistories) * invHistoryCount);
  return text;
}

std::string DeviceStatisticsBlock(const DEVICEREPORT& r, const CDeviceStats& stats, const CUDA_STATS& counters) {
  std::string text;
  Append(text, "\nStatistics for CUDA device No. %d:\n", r.device + 1);
  Append(text, "     Number of particle histories = %lld / %lld (%-.2f%%).\n", static_cast<long long>(r.histories),
         static_cast<long long>(r.allHistories), 100.0 * static_cast<double>(r.histories) * r.invHistoryCount);
  Append(text, "     Number of kernel calls with at least one active thread: %lld\n",
         static_cast<long long>(stats.nActiveLaunches));
  Append(text, "     Number of kernel calls with all threads active: %lld\n",
         static_cast<long long>(stats.nFullLaunches));
  // In heap modes 0 and 1 the bank limit is stated per source particle.
  Append(text, "     Maximum number of banked particles%s(observed / allowed): %d / %d = %g\n",
         r.heapMode < 2 ? " per one source particle " : " ", r.maxBankedObserved, r.maxBankedAllowed,
         Ratio(r.maxBankedObserved, r.maxBankedAllowed));
  using namespace cudastats;
  const double threadCycles = static_cast<double>(counters.slot[kThreadCycles]);
  if (stats.nActiveLaunches > 0) {
    text += BlockStepLines(r, counters);
    // Thread cycles over the clock rate give total seconds, shared out evenly over the tasks.
    const double perTask = Ratio(Ratio(threadCycles, stats.clockRate), r.nTasks);
    Append(text, "     Average total calculation time per task: %g s, ratio to the total elapsed time: %g.\n", perTask,
           Ratio(perTask, r.elapsedSeconds));
    // Share of the thread time of the counter k, in percent.
    const auto P = [&](int k) { return 100.0 * Ratio(static_cast<double>(counters.slot[k]), threadCycles); };
    // Share of the cycles of the stage group whose runs are counted at `runs`.
    const auto G = [&](int runs) { return P(runs + 1); };
    Append(text, "     Average time fractions:\n");
    Append(text,
           "          photons - cross section: %-.4g%%, distance to collision: %-.4g%%, interaction type: %-.4g%%,\n",
           G(kPhotonSigmaRuns), G(kPhotonFlightRuns), G(kPhotonCollisionRuns));
    Append(text,
           "          photons - coherent: %-.4g%%, incoherent: %-.4g%%, photoelectric: %-.4g%%, pair production: "
           "%-.4g%%,\n",
           G(kCoherentRuns), G(kIncoherentRuns), G(kPhotoelectricRuns), G(kPairProductionRuns));
    Append(text,
           "          electrons - cross section: %-.4g%%, distance to collision: %-.4g%%, interaction type: "
           "%-.4g%%,\n",
           G(kElectronSigmaRuns), G(kElectronFlightRuns), G(kElectronCollisionRuns));
    Append(text,
           "          electrons - elastic: %-.4g%%, bremsstrahlung: %-.4g%%, excitation: %-.4g%%, ionization: %-.4g%%, "
           "atomic relaxation: %-.4g%%,\n",
           G(kElasticRuns), G(kBremsstrahlungRuns), G(kExcitationRuns), G(kIonizationRuns), G(kRelaxationRuns));
    Append(text,
           "          source: %-.4g%%, read: %-.4g%%, wait: %-.4g%%, check1: %-.4g%%, check2: %-.4g%%, sum: "
           "%-.4g%%.\n",
           G(kSourceRuns), G(kReads), G(kReadsLeftWaiting), P(kChoiceCycles), P(kBookkeepingCycles), P(kStageCycles));
  }
  // The deviations come from full calls only, so this section appears only when there was at least
  // one.
  if (stats.nFullLaunches > 0) {
    Append(text, "     Statistics for kernel calls with all threads active:\n");
    Append(text, "          Thread duration per kernel call (calculated from the number of GPU cycles):\n");
    Append(text, "               Average = %g cycles (%g s), standard deviation = %g cycles (%g s, %-.2f%%).\n",
           stats.cycles.mean, Ratio(stats.cycles.mean, stats.clockRate), stats.cycles.deviation,
           Ratio(stats.cycles.deviation, stats.clockRate), 100.0 * Ratio(stats.cycles.deviation, stats.cycles.mean));
    Append(text,
           "          Ratio of average thread duration per kernel call to maximum block duration (calculated from "
           "the number of GPU cycles):\n");
    Append(text, "               Average = %g, standard deviation = %g (%-.2f%%).\n", stats.load.mean,
           stats.load.deviation, 100.0 * Ratio(stats.load.deviation, stats.load.mean));
    Append(text,
           "          Ratio of kernel execution times calculated from the number of GPU cycles and from the CPU clock "
           "time:\n");
    Append(text, "               Average = %g, standard deviation = %g (%-.2f%%), ratio of totals = %g.\n",
           stats.busy.mean, stats.busy.deviation, 100.0 * Ratio(stats.busy.deviation, stats.busy.mean),
           stats.kernelToRound);
  }
  return text;
}
