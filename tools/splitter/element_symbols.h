// Chemical symbols of the elements, indexed by the atomic number Z: the
// program's own table, so that the splitter names the tables as the
// simulator reads them.
#pragma once

#include "core/elements.h"

// Number of elements with bremsstrahlung angular tables: Z = 1 (H) to 100 (Fm).
constexpr int kElementCount = kMaxZ;
