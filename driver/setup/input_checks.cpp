/*
 * Checks the directives and command-line options against one another and settles the options left
 * at their defaults, in two passes. CheckInputConsistency runs with energies still in the unit of
 * E_UNIT: it checks the alternative cross-section file, the device options of a GPU build, the
 * material, N, the layer or TRACKPOS and the source spectrum, then reports the source energies and
 * warns of likely slips. CheckAfterGeometrySetup first converts the input's energies and the
 * cells' cutoffs to eV, then settles elastic and coherent scattering, secondary tracking, the
 * streams, the devices and forcing, each step reading what an earlier one settled. The setup
 * values it leaves are emptied, and the file closed, by ResetInputChecks.
 */
#include "driver/setup/input_checks.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "core/stream_control.h"
#include "core/text.h"
#include "driver/common/build_variant.h"
#include "driver/directives/geometry_records.h"
#include "driver/directives/material_directives.h"
#include "driver/directives/physics_directives.h"
#include "driver/directives/precision_directives.h"
#include "driver/directives/pulse_height_directives.h"
#include "driver/directives/run_directives.h"
#include "driver/directives/source_directives.h"
#include "driver/directives/tally_directives.h"
#include "driver/directives/transport_directives.h"
#include "driver/input/input_reader.h"
#include "driver/input/options.h"
#include "driver/setup/material_table_builder.h"
#include "driver/setup/setup_reports.h"
#include "driver/setup/tally_range_checks.h"
#include "platform/paths.h"

namespace setup {
// The devices found, used and emulated, with their ratios; EnumerateDevices rebuilds it from empty
// on each call.
DEVICESELECTION deviceSelection;
// Open from CheckAltFile until ResetInputChecks closes it; nullptr when no alternative file name
// is given.
FILE* altFile = nullptr;
// Set by SettleForcing; SettleTracks reads it, so forcing must be settled before the tracks.
bool interactionForcing = false;
// Square root of diffusion_totalToInelasticRatio_thr and its inverse, computed once in
// CheckAfterGeometrySetup.
double diffusionRatioSqrt = 0.0;
double diffusionRatioSqrtInv = 0.0;
}  // namespace setup

namespace {

constexpr double kDpwEnergyLimit = 1e9;             // eV: the Dirac partial-wave tables end at 1 GeV
constexpr double kMaxSourceEnergy = 1e11;           // eV: 100 GeV
// SettleSourceVolumePoints raises a missing N_RAND_SOURCE_VOLUME to at least this.
constexpr uint32_t kMinSourceVolumePoints = 10000;  // the least N_RAND_SOURCE_VOLUME accepts
// NSTREAMS when it is left negative.
constexpr int32_t kDefaultStreams = 64;
// Passed as the unit factor of the angle quantities, as energyFactor is for energies.
constexpr double kRadian = 180.0 / 3.141592653589793;  // degrees per radian

// A reference to the directives' transport options: every settle step below changes them in place.
TRANSPORTOPTIONS& transport = directives::transportOptions;

// ---- First block ---------------------------------------------------------------

Status CheckAltFile() {
  // No name given: nothing is opened and altFile stays nullptr.
  if (input::altFileName.empty()) return kOk;
  // The alternative file may not be the input, the output or (only when a log is written) the log
  // file.
  if (SameFile(input::altFileName, input::inputFileName)) {
    printf("Error: Alternative cross sections info file name is the same as input file name (\"%s\").\n",
           input::inputFileName.c_str());
    return kInputError;
  }
  if (SameFile(input::altFileName, input::outputFileName)) {
    printf("Error: Alternative cross sections info file name is the same as output file name (\"%s\").\n",
           input::outputFileName.c_str());
    return kInputError;
  }
  if (input::runOptions.writeLog && SameFile(input::altFileName, input::logFileName)) {
    printf("Error: Alternative cross sections info file name is the same as log file name (\"%s\").\n",
           input::logFileName.c_str());
    return kInputError;
  }
  // Opened only after every name clash has been ruled out.
  setup::altFile = OpenRegularFileForReading(input::altFileName, "r");
  if (setup::altFile == nullptr) {
    printf("Alternative cross sections info file \"%s\" could not be opened for reading.\n",
           input::altFileName.c_str());
    return kInputError;
  }
  return kOk;
}

// The device options of Trenqual_CUDA against one another.
Status CheckDeviceOptions() {
  RUNOPTIONS& o = input::runOptions;
  // A use_CUDA list excludes both skip_CUDA and a first_CUDA or last_CUDA range from the command
  // line.
  if (o.nUse_CUDA > 0 && o.nSkip_CUDA > 0) {
    printf("The option \"use_CUDA\" cannot be used together with the option \"skip_CUDA\".\n");
    return kInputError;
  }
  if (o.nUse_CUDA > 0 && (input::commandLineGiven.first_CUDA || input::commandLineGiven.last_CUDA)) {
    printf("The option \"use_CUDA\" cannot be used together with options \"first_CUDA\" or \"last_CUDA\".\n");
    return kInputError;
  }
  // Device ratios are given per listed device, so they need a use_CUDA list.
  if (o.nR_CUDA > 0 && o.nUse_CUDA == 0) {
    printf("The option \"r_CUDA\" can be used only together with the option \"use_CUDA\".\n");
    return kInputError;
  }
  // The threads must fill whole blocks: 1024 threads with a block size of 256 pass, 1000 fail; a
  // block size of 0 skips the check.
  if (o.blockSize_CUDA > 0 && o.threads_CUDA % o.blockSize_CUDA != 0) {
    printf(
        "Error: The number of GPU threads (%d) is not a multiple of the block size for CUDA kernel execution (%d).\n",
        o.threads_CUDA, o.blockSize_CUDA);
    return kInputError;
  }
  // No GPU threads, so no GPU tasks.
  if (o.threads_CUDA == 0) o.tasks_CUDA = 0;
  // Rounds up to the next quarter: 1.3 gives ceil(5.2) = 6, so 1.5; an exact quarter such as 1.25
  // stays.
  o.maxBankedRatio_CUDA = static_cast<int>(std::ceil(4.0 * o.maxBankedRatio_CUDA) + 1e-10) * 0.25;
  return kOk;
}

// The layer problem: a zero concentration always fails, a zero thickness only for a photon source
// or when coordinates are tracked.
Status CheckLayer() {
  if (directives::layer.concentration == 0.0) {
    printf("Error: Concentration value is zero.\n");
    return kInputError;
  }
  const bool needsThickness = directives::source.part == kSourcePhoton || transport.trackPos != 0;
  if (directives::layer.w == 0.0 && needsThickness) {
    printf("Error: Thickness value is zero.\n");
    return kInputError;
  }
  return kOk;
}

// Negative means not given: with Dirac partial-wave tables the PDF error takes its absolute value
// (-0.01 gives 0.01) and smoothing is on; without them the error is 0 and smoothing off.
void SettleElasticOptions() {
  const bool dpw = directives::physicsModels.useDPWelasticScatteringCrossSections != 0;
  if (transport.elasticPDFError < 0.0) transport.elasticPDFError = dpw ? -transport.elasticPDFError : 0.0;
  if (transport.smoothCDF_elastic < 0) transport.smoothCDF_elastic = dpw ? 1 : 0;
}

// ---- Second block ------------------------------------------------------------------

Status CheckEnergyLimits(bool elasticGiven) {
  // Compared below with limits in eV, since ConvertInputUnits has already run.
  const double highest = HighestTableEnergy();
  // Not given: elastic scattering follows TRACKPOS, so the default never clashes with TRACKPOS 0.
  if (transport.elastic < 0) transport.elastic = transport.trackPos;
  if (transport.elastic != 0 && directives::physicsModels.useDPWelasticScatteringCrossSections != 0 &&
      highest > kDpwEnergyLimit) {
    printf(
        "Error: When Dirac partial-wave elastic scattering cross sections are used, the maximum particle energy cannot "
        "exceed 1 GeV.\n");
    return kInputError;
  }
  // Only an elastic switch given in the input can clash with TRACKPOS 0.
  if (elasticGiven && transport.elastic != 0 && transport.trackPos == 0) {
    printf("When particle coordinate tracking is off, elastic scattering of electrons must also be off.\n");
    return kInputError;
  }
  // 100 GeV itself already fails.
  if (highest >= kMaxSourceEnergy) {
    printf("Error: The maximum particle energy must be less than 100 GeV.\n");
    return kInputError;
  }
  return kOk;
}

Status SettleCoherentScattering() {
  // A photon source keeps its coherent setting as given.
  if (directives::source.part == kSourcePhoton) return kOk;
  if (transport.coh < 0) {
    // Not given: on only when secondary photons and coordinates are both tracked.
    transport.coh = transport.trackSecondaryPhotons != 0 && transport.trackPos != 0 ? 1 : 0;
  } else if (transport.coh != 0 && transport.trackPos == 0) {
    printf(
        "When particle coordinate tracking is off and source particles are not photons, coherent scattering of photons "
        "must also be off.\n");
    return kInputError;
  }
  return kOk;
}

Status SettleTracking() {
  TRANSPORTOPTIONS& t = transport;
  // Each specific switch not given takes its group's switch, so the checks below only catch one
  // given on while its group is off.
  if (t.trackPhotonProducedElectrons < 0) t.trackPhotonProducedElectrons = t.trackSecondaryElectrons;
  if (t.trackKnockOnElectrons < 0) t.trackKnockOnElectrons = t.trackSecondaryElectrons;
  if (t.trackBremsPhotons < 0) t.trackBremsPhotons = t.trackSecondaryPhotons;
  if (t.trackXrayPhotons < 0) t.trackXrayPhotons = t.trackSecondaryPhotons;
  PHYSICSMODELOPTIONS& m = directives::physicsModels;
  // Angular models that need tracked particles with coordinates are turned off without them.
  if (t.trackBremsPhotons == 0 || t.trackPos == 0) m.nonIsotropicBrems = 0;
  if (t.trackPhotonProducedElectrons == 0 || t.trackPos == 0) {
    m.nonIsotropicPE = 0;
    m.usePPangularDistr = 0;
  }
  // No source particle reaches the pair threshold, so the pair-production models are turned off.
  if (directives::sourceSpectrum.highestSourceEnergy < input::physicalConstants.pairThreshold) {
    m.usePPangularDistr = 0;
    m.nonUniformPPenergy = 0;
  }
  if (t.trackSecondaryElectrons == 0) {
    if (t.trackPhotonProducedElectrons != 0) {
      printf("When secondary electron tracking is off, photon-produced electron tracking must also be off.\n");
      return kInputError;
    }
    if (t.trackKnockOnElectrons != 0) {
      printf("When secondary electron tracking is off, knock-on electron tracking must also be off.\n");
      return kInputError;
    }
  }
  if (t.trackSecondaryPhotons == 0) {
    if (t.trackBremsPhotons != 0) {
      printf("When secondary photon tracking is off, bremsstrahlung photon tracking must also be off.\n");
      return kInputError;
    }
    if (t.trackXrayPhotons != 0) {
      printf("When secondary photon tracking is off, X-ray photon tracking must also be off.\n");
      return kInputError;
    }
  }
  return kOk;
}

// Trenqual: the CPU workers each need a stream of their own; more than N of
// either is idle.
Status CheckStreamsCpu() {
  RUNOPTIONS& o = input::runOptions;
  // Threads and streams above the history count are cut to it: N 10 with 16 threads and 64 streams
  // leaves 10 and 10.
  if (o.nThreads > o.nParticles) o.nThreads = static_cast<int32_t>(o.nParticles);
  if (o.nStreams > o.nParticles) o.nStreams = static_cast<int32_t>(o.nParticles);
  if (o.nThreads > o.nStreams) {
    printf("Error: Number of threads exceeds the number of streams of random numbers (%d > %d).\n", o.nThreads,
           o.nStreams);
    printf("Each worker needs a stream of its own: raise NSTREAMS (command line: nStreams) or lower TASKS (tasks).\n");
    return kInputError;
  }
  return kOk;
}

void SettleBremsAngularDistribution() {
  // Only a model that is on is settled: 1 when the threshold range is not empty (high above low,
  // both already in eV), else -1.
  if (directives::physicsModels.nonIsotropicBrems != 0) {
    directives::physicsModels.nonIsotropicBrems =
        directives::physicsModels.brems_highEnThr > directives::physicsModels.brems_lowEnThr ? 1 : -1;
  }
}

// Forcing is on when any element of the problem has any process forced.
Status SettleForcing() {
  // Reset on each call, then set when any element has any process forced.
  setup::interactionForcing = false;
  for (int e = 0; e < directives::nElem_tot; ++e) {
    for (int p = 0; p < kForcedProcessCount; ++p) {
      if (ForcingSwitch(p, directives::elementZ[e]) != 0) setup::interactionForcing = true;
    }
  }
  if (setup::interactionForcing && transport.trackSecondaryElectrons == 0) {
    printf("When interaction forcing is on, secondary electron tracking must also be on.\n");
    return kInputError;
  }
  return kOk;
}

void SettleTracks() {
  // No tracks asked for: nothing to settle.
  if (transport.nTracks <= 0) return;
  // The warning names only the first reason, in the order TRACKPOS 0, forcing, no CPU threads; any
  // of the three drops the tracks.
  if (transport.trackPos == 0) {
    printf("Warning: Particle tracks cannot be calculated when option \"TRACKPOS 0\" is used.\n");
  } else if (setup::interactionForcing) {
    printf("Warning: Particle tracks cannot be calculated when interaction forcing is used.\n");
  } else if (input::runOptions.nThreads == 0) {
    printf(
        "Warning: Particle tracks cannot be calculated on CUDA devices. No particle tracks will be output, because the "
        "number of CPU threads is zero.\n");
  }
  if (transport.trackPos == 0 || setup::interactionForcing || input::runOptions.nThreads == 0) transport.nTracks = 0;
}

// ---- Devices (Trenqual_CUDA) --------------------------------------------------------

void PrintDeviceReport(const char* text) {
  printf("%s", text);
  // Always on the console; in the output file, after a blank line, only when not every device is
  // emulated and stats_CUDA is 1 or 3.
  const bool toOutput =
      !setup::deviceSelection.allEmulated && (input::runOptions.stats_CUDA == 1 || input::runOptions.stats_CUDA == 3);
  if (toOutput && input::outputFile != nullptr) std::fprintf(input::outputFile, "\n%s", text);
}

void ReportDeviceCount(int count) {
  char line[64];
  if (count == 0) {
    std::snprintf(line, sizeof line, "No CUDA devices found.\n");
  } else if (count == 1) {
    std::snprintf(line, sizeof line, "1 CUDA device found.\n");
  } else {
    std::snprintf(line, sizeof line, "%d CUDA devices found.\n", count);
  }
  PrintDeviceReport(line);
}

void SetUpDevices(int count) {
  // At most kMaxCudaDevices are described; each is reset after its line.
  for (int i = 0; i < count && i < kMaxCudaDevices; ++i) {
    const DEVICEPROPERTIES device = CudaDeviceInfo(i);
    // The clock is reported in kHz and kept in Hz.
    setup::deviceSelection.clockRateHz[i] = device.clockKHz * 1000.0;
    setup::deviceSelection.globalMemory[i] = device.globalMemory;
    char line[256];
    std::snprintf(line, sizeof line,
                  "Device No. %d: compute capability %d.%d, clock rate %g MHz, memory clock rate %g MHz, global memory "
                  "%g MB, shared memory %g kB.\n",
                  i + 1, device.major, device.minor, device.clockKHz / 1000.0, device.memoryClockKHz / 1000.0,
                  static_cast<double>(device.globalMemory) / 1048576.0,
                  static_cast<double>(device.sharedMemoryPerBlock) / 1024.0);
    PrintDeviceReport(line);
    ResetCudaDevice(i);
  }
  // A last device below the first is replaced by the last device found, count - 1.
  if (input::runOptions.last_CUDA < input::runOptions.first_CUDA) input::runOptions.last_CUDA = count - 1;
  SelectCudaDevice(input::runOptions.first_CUDA);
}

// A linear search of the used list for a zero-based device number.
bool IsUsed(int device) {
  for (int i = 0; i < setup::deviceSelection.nUsed; ++i) {
    if (setup::deviceSelection.used[i] == device) return true;
  }
  return false;
}

// The emulated range of a run without a use_CUDA list.
Status SelectEmulatedRange(int count) {
  const RUNOPTIONS& o = input::runOptions;
  // An emulated range equal to the used range emulates every device.
  if (o.emfirst_CUDA == o.first_CUDA && o.emlast_CUDA == o.last_CUDA) {
    setup::deviceSelection.allEmulated = true;
    return kOk;
  }
  // With no device found, emulation must cover the whole used range.
  if (count == 0) {
    printf(
        "Since no CUDA devices were found, the range of emulated CUDA devices must coincide with the range of all used "
        "CUDA devices.\n");
    return kInputError;
  }
  // Neither end given: no device of the range is emulated.
  if (o.emfirst_CUDA < 0 && o.emlast_CUDA < 0) return kOk;
  // A missing end takes the used range's: emfirst 2 over devices 0 to 5 emulates 2 to 5.
  const int first = o.emfirst_CUDA >= 0 ? o.emfirst_CUDA : o.first_CUDA;
  const int last = o.emlast_CUDA >= 0 ? o.emlast_CUDA : o.last_CUDA;
  if (first < o.first_CUDA || last > o.last_CUDA) {
    printf("Error: The range of emulated CUDA devices does not belong to the range of all used CUDA devices.\n");
    return kInputError;
  }
  for (int d = first; d <= last; ++d) setup::deviceSelection.emulated[d] = true;
  return kOk;
}

void RemoveUsedDevice(int index) {
  DEVICESELECTION& s = setup::deviceSelection;
  // Shifts the later entries down one, keeping their order; callers step their index back so the
  // shifted entry is tested too.
  for (int i = index; i + 1 < s.nUsed; ++i) {
    s.used[i] = s.used[i + 1];
    s.ratio[i] = s.ratio[i + 1];
  }
  --s.nUsed;
}

Status ChooseDevices(int count) {
  RUNOPTIONS& o = input::runOptions;
  DEVICESELECTION& s = setup::deviceSelection;
  if (o.first_CUDA > o.last_CUDA || o.first_CUDA < 0 || o.last_CUDA < 0) {
    printf(
        "Error: The sequence number of the first CUDA device exceeds the sequence number of the last CUDA device.\n");
    return kInputError;
  }
  if (o.emfirst_CUDA >= 0 && o.emlast_CUDA >= 0 && o.emfirst_CUDA > o.emlast_CUDA) {
    printf(
        "Error: The sequence number of the first emulated CUDA device exceeds the sequence number of the last emulated "
        "device.\n");
    return kInputError;
  }
  // use_CUDA numbers devices from 1 and the list keeps them from 0: use_CUDA 1 3 gives devices 0
  // and 2.
  s.nUsed = 0;
  if (o.nUse_CUDA > 0) {
    for (int i = 0; i < o.nUse_CUDA; ++i) s.used[s.nUsed++] = o.use_CUDA[i] - 1;
  } else {
    // The range run, capped at kMaxCudaDevices entries.
    for (int d = o.first_CUDA; d <= o.last_CUDA && s.nUsed < kMaxCudaDevices; ++d) s.used[s.nUsed++] = d;
    // Only a range run that is not yet all emulated chooses an emulated range.
    if (!s.allEmulated) {
      if (Status code = SelectEmulatedRange(count)) return code;
    }
  }
  if (s.allEmulated) {
    for (int i = 0; i < s.nUsed; ++i) s.emulated[s.used[i]] = true;
  } else {
    // em_CUDA entries, numbered from 1, are emulated only when they are used.
    for (int i = 0; i < o.nEm_CUDA; ++i) {
      if (IsUsed(o.em_CUDA[i] - 1)) s.emulated[o.em_CUDA[i] - 1] = true;
    }
  }
  // Each skip_CUDA entry removes its device wherever it stands in the list.
  for (int k = 0; k < o.nSkip_CUDA; ++k) {
    for (int i = 0; i < s.nUsed; ++i) {
      if (s.used[i] == o.skip_CUDA[k] - 1) RemoveUsedDevice(i--);
    }
  }
  // No device left: the run has no GPU tasks.
  if (s.nUsed == 0) {
    o.tasks_CUDA = 0;
    return kOk;
  }
  // When every remaining device is emulated the run counts as all emulated, and the emulation
  // needs CPU threads.
  bool everyEmulated = true;
  for (int i = 0; i < s.nUsed; ++i) everyEmulated = everyEmulated && s.emulated[s.used[i]];
  if (everyEmulated) {
    s.allEmulated = true;
    if (o.nThreads == 0) {
      printf("Error: The number of CPU threads is zero, although all CUDA devices are emulated.\n");
      return kInputError;
    }
  }
  return kOk;
}

Status ApplyDeviceRatios() {
  RUNOPTIONS& o = input::runOptions;
  DEVICESELECTION& s = setup::deviceSelection;
  // Nothing to apply without GPU tasks or a ratio list.
  if (o.tasks_CUDA == 0 || o.nR_CUDA == 0) return kOk;
  // One ratio per used device, in the order of the list, counted after the skips.
  if (o.nR_CUDA != s.nUsed) {
    printf("Error: The specified number of device ratios is not equal to the specified number of used CUDA devices.\n");
    return kInputError;
  }
  for (int i = 0; i < s.nUsed; ++i) s.ratio[i] = o.r_CUDA[i];
  s.ratioSum = 0.0;
  // A ratio not above zero, NaN included, removes its device; the rest are summed: ratios 2, 0, 1
  // keep two devices with a sum of 3.
  for (int i = 0; i < s.nUsed; ++i) {
    if (!(s.ratio[i] > 0.0)) {
      RemoveUsedDevice(i--);
    } else {
      s.ratioSum += s.ratio[i];
    }
  }
  if (s.nUsed == 0) {
    o.tasks_CUDA = 0;
    o.threads_CUDA = 0;
  }
  return kOk;
}

bool EmulationRequested() {
  const RUNOPTIONS& o = input::runOptions;
  return o.nEm_CUDA > 0 || setup::deviceSelection.allEmulated || o.emfirst_CUDA >= 0 || o.emlast_CUDA >= 0;
}

Status SettleDeviceHeapAndBalance() {
  RUNOPTIONS& o = input::runOptions;
  // Real GPU work needs tasks on at least one device that is not emulated.
  const bool realGpuWork = o.tasks_CUDA != 0 && !setup::deviceSelection.allEmulated;
  if (realGpuWork) {
    if (o.heap_CUDA < 0) {
      // Not given: 1 with pulse-height tallies, 2 without; a given 2 with tallies fails.
      o.heap_CUDA = directives::pulseHeightTalliesPresent ? 1 : 2;
      printf(directives::pulseHeightTalliesPresent
                 ? "Parameter \"heap_CUDA\" has not been specified. Defaulting to heap_CUDA = 1 "
                   "(because pulse-height tallies are used).\n"
                 : "Parameter \"heap_CUDA\" has not been specified. Defaulting to heap_CUDA = 2 "
                   "(because pulse-height tallies are not used).\n");
    } else if (o.heap_CUDA == 2 && directives::pulseHeightTalliesPresent) {
      printf("Error: The pulse-height tallies cannot be calculated with command-line option \"heap_CUDA 2\".\n");
      return kInputError;
    }
    // With one device and no CPU threads there is nothing to balance the work against.
    if (o.nThreads == 0 && setup::deviceSelection.nUsed == 1) o.balance_CUDA = 0;
  } else {
    o.stats_CUDA = 0;
    o.balance_CUDA = 0;
  }
  if (o.balance_CUDA != 0) {
    if (EmulationRequested()) {
      printf(
          "The option \"balance_CUDA 1\" cannot be used together with command-line keywords \"em_CUDA\", "
          "\"emulate_CUDA\", \"emfirst_CUDA\" or \"emlast_CUDA\".\n");
      return kInputError;
    }
    if (o.heap_CUDA == 0) {
      printf("The option \"balance_CUDA 1\" is not compatible with \"heap_CUDA 0\".\n");
      return kInputError;
    }
  }
  if (o.tasks_CUDA != 0 && directives::targetErrorGiven && EmulationRequested()) {
    printf(
        "Command-line keywords \"em_CUDA\", \"emulate_CUDA\", \"emfirst_CUDA\" and \"emlast_CUDA\" are not allowed "
        "when \"target errors\" are assigned to tallies.\n");
    return kInputError;
  }
  return kOk;
}

Status EnumerateDevices() {
  RUNOPTIONS& o = input::runOptions;
  // Starts from an empty selection; emulate_CUDA makes every device emulated from the start.
  setup::deviceSelection = DEVICESELECTION{};
  setup::deviceSelection.allEmulated = o.emulate_CUDA != 0;
  if (o.tasks_CUDA != 0) {
    const int count = CudaDeviceCount();
    setup::deviceSelection.nFound = count;
    ReportDeviceCount(count);
    const bool firstAndLastGiven = input::commandLineGiven.first_CUDA && input::commandLineGiven.last_CUDA;
    // Devices are described and the first selected unless none is found and the run is all
    // emulated or gives both first_CUDA and last_CUDA.
    if (!(count == 0 && (setup::deviceSelection.allEmulated || firstAndLastGiven))) SetUpDevices(count);
    if (Status code = ChooseDevices(count)) return code;
  }
  // Runs without GPU tasks too: ApplyDeviceRatios then returns at once, and the heap step turns
  // stats and balance off.
  if (Status code = ApplyDeviceRatios()) return code;
  return SettleDeviceHeapAndBalance();
}

// The source volume's random points, when not given: those of a cell volume,
// at least the smallest count that the directive accepts.
void SettleSourceVolumePoints() {
  GEOMETRYSETUPOPTIONS& g = directives::geometrySetup;
  // Zero means not given: a cell-volume count of 5000 gives 10000, one of 50000 gives 50000.
  if (g.nRandSourceVolume != 0) return;
  g.nRandSourceVolume = g.nRandCellVolume > kMinSourceVolumePoints ? g.nRandCellVolume : kMinSourceVolumePoints;
}

// A cell cutoff: the given one in eV, or the global one (already in eV).
double CellCutoff(double given, double global, double factor) { return given < 0.0 ? global : given / factor; }

// The cells' cutoffs in eV (the global ones where none was given); the
// global cutoffs then become the smallest of the cells'.
void ConvertCellCutoffs(double factor) {
  // A negative cell cutoff means not given and takes the global one; a given one is divided by the
  // factor, so with a factor of 0.001 a CUT_E of 2 becomes 2000 eV.
  TRANSPORTOPTIONS& t = transport;
  double lowestE = 0.0, lowestP = 0.0;
  for (int32_t i = 0; i < directives::geometry.nCells; ++i) {
    CELL& c = directives::geometry.cell[static_cast<size_t>(i)];
    c.CUT_E = CellCutoff(c.CUT_E, t.cutE, factor);
    c.CUT_P = CellCutoff(c.CUT_P, t.cutP, factor);
    // The first cell seeds the lowest values, then each lower cutoff replaces them.
    lowestE = i == 0 || c.CUT_E < lowestE ? c.CUT_E : lowestE;
    lowestP = i == 0 || c.CUT_P < lowestP ? c.CUT_P : lowestP;
  }
  // Without cells the global cutoffs stay as they are.
  if (directives::geometry.nCells == 0) return;
  t.cutE = lowestE;
  t.cutP = lowestP;
}

// Source energies above this many MeV, read in MeV only because E_UNIT is
// not given, are most often keV of an input that forgot its E_UNIT: clinical
// beams end here (linacs up to 25 MV, electron beams up to 22 MeV) and the
// MeV sources below them (Cs-137 0.662, Co-60 1.17 and 1.33) are read right,
// while keV sources lie above it (X-ray tubes 30-150 kV, I-125 up to 35.5,
// Am-241 59.5, Cd-109 88, Co-57 122, Cs-137 662). Below it keV and MeV
// overlap (Cd-109's 22 keV, a 22 MeV electron beam): the console's source
// line names the unit there.
constexpr double kLikeliestHighestMeV = 25.0;

// Warns of a source above 25 MeV in an input without E_UNIT; "E_UNIT MeV"
// states that MeV are meant. On the console and in the output file.
void WarnForgottenEnergyUnit() {
  // Runs before ConvertInputUnits, so this is still in the input's unit: a highest energy of 100
  // without E_UNIT warns, 6 does not.
  const double highest = directives::sourceSpectrum.highestSourceEnergy;
  if (directives::physicsModels.energyUnitGiven || !(highest > kLikeliestHighestMeV)) return;
  char line[400];
  std::snprintf(line, sizeof line,
                "Warning: The source energy %g MeV is above %g MeV, where clinical beams end: E_UNIT is not given, so "
                "the energies of the input are read in MeV. If they are in keV or eV, add \"E_UNIT keV\" or \"E_UNIT "
                "eV\"; write \"E_UNIT MeV\" to keep MeV without this warning.",
                highest, kLikeliestHighestMeV);
  PrintMessage(line);
}

}  // namespace

Status CheckInputConsistency() {
  // The alternative file is checked first; device options only in a GPU build.
  if (Status code = CheckAltFile()) return code;
  if (gpuBuild) {
    if (Status code = CheckDeviceOptions()) return code;
  }
  if (directives::nMaterials == 0) {
    printf("Error: Specification of the material is missing.\n");
    return kInputError;
  }
  if (input::runOptions.nParticles == 0) {
    // N is given (and at least 1) or missing: zero means missing.
    printf("Error: The number of histories is missing: give it with the directive N or the command-line keyword N.\n");
    return kInputError;
  }
  // A layer problem checks its layer; complex geometry needs coordinate tracking.
  if (directives::complexGeometry <= 0) {
    if (Status code = CheckLayer()) return code;
  } else if (transport.trackPos == 0) {
    printf("Error: Option \"TRACKPOS 0\" is not allowed in complex geometry mode.\n");
    return kInputError;
  }
  SettleElasticOptions();
  if (directives::sourceSpectrum.count == 0) {
    printf("Error: The source energy spectrum is not defined.\n");
    return kInputError;
  }
  // Settled before the spectrum is finished and reported, and only once the spectrum is known to
  // be defined.
  SettleSourceVolumePoints();
  if (Status s = FinishSpectrum(directives::physicsModels.eContiguous)) return s;
  ReportSourceEnergies();
  WarnForgottenEnergyUnit();
  WarnImplausibleTallyRanges();
  WarnUnfollowedElectronTallies();
  return kOk;
}

void ConvertInputUnits() {
  // A factor of 1 leaves every energy as it is.
  const double f = directives::physicsModels.energyFactor;
  if (f != 1.0) {
    for (int i = 0; i < directives::sourceSpectrum.nEnerg; ++i) directives::sourceSpectrum.energy[i] /= f;
    directives::sourceSpectrum.highestSourceEnergy /= f;
    directives::sourceSpectrum.lowestSourceEnergy /= f;
    // Only given cutoffs are divided: the defaults are already in eV.
    if (transport.cutEGiven) transport.cutE /= f;
    if (transport.cutPGiven) transport.cutP /= f;
    if (directives::physicsModels.brems_lowEnThrGiven) directives::physicsModels.brems_lowEnThr /= f;
    if (directives::physicsModels.brems_highEnThrGiven) directives::physicsModels.brems_highEnThr /= f;
    if (directives::physicsModels.pe_angularDistrThrGiven) directives::physicsModels.pe_angularDistrThr /= f;
    for (PULSEHEIGHTTALLY& ph : directives::pulseHeightTally) {
      ph.lower /= f;
      ph.upper /= f;
      // The inverse bin width is recomputed from the converted bounds: 100 bins over 0 to 1 with a
      // factor of 0.001 span 0 to 1000, giving 0.1.
      ph.invWidth = ph.bins / (ph.upper - ph.lower);
    }
    ConvertTallyQuantityUnit(kQuantityE, f);
  }
  // After the global cutoffs are converted, so a cell without its own takes an eV value.
  if (directives::complexGeometry > 0) ConvertCellCutoffs(f);
  // Angles of the binning ranges and LIM bounds are given in degrees.
  ConvertTallyQuantityUnit(kQuantityTheta, kRadian);
  ConvertTallyQuantityUnit(kQuantityPhi, kRadian);
}

Status CheckAfterGeometrySetup() {
  // First, so that every comparison below is in eV.
  ConvertInputUnits();
  // Read before CheckEnergyLimits gives elastic its default, which would hide whether it was
  // given.
  const bool elasticGiven = transport.elastic >= 0;
  if (Status code = CheckEnergyLimits(elasticGiven)) return code;
  if (Status code = SettleCoherentScattering()) return code;
  if (Status code = SettleTracking()) return code;
  setup::diffusionRatioSqrt = std::sqrt(transport.diffusion_totalToInelasticRatio_thr);
  setup::diffusionRatioSqrtInv = 1.0 / setup::diffusionRatioSqrt;
  // The default stream count is set before the CPU check compares threads with streams.
  if (input::runOptions.nStreams < 0) input::runOptions.nStreams = kDefaultStreams;
  if (!gpuBuild) {
    if (Status code = CheckStreamsCpu()) return code;
  }
  SettleBremsAngularDistribution();
  // A CPU build may not ask for more streams than kMaxStreams.
  if (!gpuBuild && input::runOptions.nStreams > kMaxStreams) {
    printf("Error: The number of streams of random numbers cannot be greater than %d.\n", kMaxStreams);
    return kInputError;
  }
  if (gpuBuild) {
    if (Status code = EnumerateDevices()) return code;
  }
  // Forcing is settled before the tracks, which read it.
  if (Status code = SettleForcing()) return code;
  SettleTracks();
  return kOk;
}

void ResetInputChecks() {
  setup::deviceSelection = DEVICESELECTION{};
  // Closes the alternative file when CheckAltFile opened one.
  if (setup::altFile != nullptr) std::fclose(setup::altFile);
  setup::altFile = nullptr;
  setup::interactionForcing = false;
  setup::diffusionRatioSqrt = 0.0;
  setup::diffusionRatioSqrtInv = 0.0;
}
