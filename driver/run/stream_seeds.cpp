/*
 * Works out which seeds a run's random-number streams draw on, warns when a run's streams reach
 * the seeds of runs with neighbouring seeds, and records the seed and stream count in the output
 * file. SharedSeedsNote builds the warning from StreamSeedCount and SeedSpan. ReportSharedSeeds
 * prints it only when it is not empty. WriteStreamRecord appends the record line, with a layout
 * that depends on whether the build is the GPU one.
 */
#include "driver/run/stream_seeds.h"

#include <cstdio>

#include "core/stream_control.h"
#include "driver/common/build_variant.h"
#include "driver/input/input_reader.h"
#include "driver/input/options.h"

namespace {

// The seeds from `first` on, `count` of them, as the generator wraps them
// below 30082: "1001", "1001 to 1002", "30081 and 0 to 1".
std::string SeedSpan(int32_t first, int32_t count) {
  // Collapses a one-seed span to a single number, so a span of count 1 reads "1001" rather than
  // "1001 to 1001".
  const auto span = [](int32_t a, int32_t b) {
    return a == b ? std::to_string(a) : std::to_string(a) + " to " + std::to_string(b);
  };
  // Brings any seed, negative ones included, into 0..kSecondSeeds-1: C++ % keeps the sign of the
  // dividend, so -1 gives -1, and adding kSecondSeeds before the second % maps it to
  // kSecondSeeds-1.
  first = (first % kSecondSeeds + kSecondSeeds) % kSecondSeeds;
  const int32_t last = first + count - 1;
  // A span that passes kSecondSeeds-1 is split in two, the second part restarting at 0.
  if (last < kSecondSeeds) return span(first, last);
  return span(first, kSecondSeeds - 1) + " and " + span(0, last - kSecondSeeds);
}

}  // namespace

std::string SharedSeedsNote(int32_t seed, int32_t nStreams) {
  const int32_t k = StreamSeedCount(nStreams);
  // With at most one seed per run there is nothing to share, and the empty note makes
  // ReportSharedSeeds print nothing.
  if (k <= 1) return "";
  char line[768];
  // snprintf truncates the note to the 768-byte buffer rather than overflowing it. The neighbour
  // span takes the k-1 seeds below the run's seed, the seed itself and the k-1 above: for k = 2
  // and seed 5, that is 4 to 6.
  std::snprintf(line, sizeof line,
                "Note: %d streams of random numbers, more than %d: stream s is seeded with s mod %d and the seed + s "
                "div %d, so this run of seed %d draws on the seeds %s. A run of as many streams shares random numbers "
                "with it when its seed lies within %d of %d (%s); seeds %d or more apart are independent (a job "
                "array: seed = first + %d x task).",
                nStreams, kStreamsPerSeed, kStreamsPerSeed, kStreamsPerSeed, seed, SeedSpan(seed, k).c_str(), k - 1,
                seed, SeedSpan(seed - (k - 1), 2 * k - 1).c_str(), k, k);
  return line;
}

void ReportSharedSeeds() {
  const std::string note = SharedSeedsNote(input::runOptions.seed, core::runStreams.nStreams_tot);
  if (note.empty()) return;
  PrintMessage(note);
}

void WriteStreamRecord() {
  if (input::outputFile == nullptr) return;
  // The line follows the summary line, which Trenqual_CUDA ends and Trenqual
  // leaves open.
  const int32_t streams = core::runStreams.nStreams_tot;
  // The CPU build's summary line is still open, so its record starts with a newline and ends
  // without one; the GPU build's summary line is already ended, so its record ends with the
  // newline instead.
  std::fprintf(input::outputFile, gpuBuild ? "Random numbers: seed %d, %d %s.\n" : "\nRandom numbers: seed %d, %d %s.",
               input::runOptions.seed, streams, streams == 1 ? "stream" : "streams");
}
