/*
 * Builds and prints a throttled one-line progress report for the set-up phases.
 * RestartSetupProgress marks a phase's start in the shared geometry::setupProgress.
 * ShowSetupProgress is then called repeatedly: it reads the clock and asks ComposeSetupProgress
 * whether a line is due. ComposeSetupProgress formats the line, pads an in-place line over the
 * previous one, and records its time and length in the state.
 */
#include "geometry/setup_progress.h"

#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/console.h"

namespace geometry {
const char* const kSetupPhaseText[kSetupPhaseCount] = {
    "Checking if there are no intersecting cells", "Defining the voxel data",      "Merging voxels",
    "Preparing to calculate the cell volumes",     "Calculating the cell volumes",
};

SetupProgress setupProgress = {0.0, 0.0, 0};
}  // namespace geometry

double SetupProgressClock() { return static_cast<double>(MillisecondsSinceStart()) * 0.001; }

void RestartSetupProgress(SetupProgress* state, double nowSeconds, bool resetLength) {
  state->phaseStart = nowSeconds;
  state->lastLineTime = 0.0;
  if (resetLength) state->lastLineLength = 0;
}

int32_t ComposeSetupProgress(SetupProgress* state, double nowSeconds, int32_t phase, int64_t done, int64_t total,
                             char line[kSetupLineCapacity], bool inPlace) {
  // Once-a-second gate (in a log once in ten seconds after the first line).
  const double elapsed = nowSeconds - state->phaseStart;
  // A lastLineTime of 0 means no line yet in this phase, so the first line uses the one-second
  // interval even in a log.
  const bool lineShown = state->lastLineTime > 0.0;
  const double interval = lineShown && !inPlace ? kLogProgressSeconds : kTerminalProgressSeconds;
  // Written as a negation so that an equal gap or a NaN counts as not due: with lastLineTime 0,
  // elapsed 1.0 returns 0 and 1.001 prints.
  if (!(elapsed - state->lastLineTime > interval)) return 0;

  // Phase text and figures; a phase outside the table prints its figures only.
  const char* text = phase >= 0 && phase < kSetupPhaseCount ? geometry::kSetupPhaseText[phase] : "";
  const double percent = total != 0 ? 100.0 * static_cast<double>(done) / static_cast<double>(total) : 0.0;
  int n = snprintf(line, kSetupLineCapacity, "%s: %-.0f s (%-.3f %%)", text, elapsed, percent);
  if (n < 0) n = 0;
  // snprintf returns the untruncated length, so clamp to the 255 characters actually written.
  if (n > static_cast<int>(kSetupLineCapacity) - 1) n = static_cast<int>(kSetupLineCapacity) - 1;
  const int32_t length = n;

  state->lastLineTime = elapsed;
  if (!inPlace) return length;

  // Blanks over the rest of the previous line.
  int32_t padded = length;
  const int32_t limit = static_cast<int32_t>(kSetupLineCapacity) - 1;
  // Capping at 255 keeps line[padded] inside the 256-byte buffer.
  const int32_t target = state->lastLineLength < limit ? state->lastLineLength : limit;
  if (padded < target) {
    memset(line + padded, ' ', static_cast<size_t>(target - padded));
    padded = target;
  }
  line[padded] = '\0';

  // Storing the unpadded length means the next line only blanks real text, not earlier padding.
  state->lastLineLength = length;
  return padded;
}

void ShowSetupProgress(int32_t phase, int64_t done, int64_t total) {
  char line[kSetupLineCapacity];
  const bool inPlace = ProgressInPlace();
  if (ComposeSetupProgress(&geometry::setupProgress, SetupProgressClock(), phase, done, total, line, inPlace) > 0) {
    printf("%s%s", line, ProgressLineEnd());
    fflush(stdout);
  }
}
