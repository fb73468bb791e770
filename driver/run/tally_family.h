// The families of tallies that the run monitor watches and gathers from the
// devices during the run. Every switch on a family names each of them and has
// no default: a new family is a compiler warning (-Wswitch) at every switch
// that must learn it.
#pragma once

#include <cstdint>

enum ControlFamily : int32_t { kPulseHeightFamily = 0, kPlaneFamily = 1, kCellEntryFamily = 2 };
