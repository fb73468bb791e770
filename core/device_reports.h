// What the host learns of a device: its properties, which the set-up reports
// and checks, and the fields of each of its tasks that the end of the run
// reads back. The GPU build's runtime and read-back fill them; the driver
// reports them.
#pragma once

#include <cstdint>

// One device's properties.
struct DEVICEPROPERTIES {
  int major = 0;  // compute capability
  int minor = 0;
  int clockKHz = 0;                   // clock rate, kHz
  int memoryClockKHz = 0;             // memory clock rate, kHz
  uint64_t globalMemory = 0;          // bytes
  uint64_t sharedMemoryPerBlock = 0;  // bytes
};

// The fields of a device task that the end of the run reads: its bank count
// (particles staged by its current step, -1 none), its stream list's length
// and cursor, the most pool slots it has held (banking modes 0 and 1; 0 in the
// ring mode, where a task holds no slots; -1 none) and its fatal-error flag.
struct DEVICETASKFIELDS {
  int32_t nBanked = -1;
  int32_t nStreams = 0;
  int32_t streamCursor = 0;
  int32_t maxBanked = -1;
  int32_t fatalError = 0;
};
