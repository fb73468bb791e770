// The tally files of a run's result folder, read back and compared between
// runs, and checked against the run's energy balance.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/support/tally_bins.h"

// The sum of the bins' counts.
double TotalCount(const std::vector<TALLYBIN>& bins);

// The result folder "Files_<input without .txt>_out.txt/" of a run, with the
// trailing '/'.
std::string ResultFolder(const PROGRAMRUN& run, const std::string& input);

// Every tally file of a folder (the names holding "TALLY") with its text.
std::map<std::string, std::string> TallyFiles(const std::string& folder);

// Every bin of two runs' tally file within 4 standard deviations of their
// difference: the count by Poisson statistics (at least one particle), the
// flux by the files' own deviations where both bins hold 10 particles or
// more. The first file counts particles, the second at least minShare of
// them (more than none with the default). Failures name label and fileB.
void ExpectAgreement(const std::string& fileA, const std::string& fileB, const std::string& label = "",
                     double minShare = 0.0);

// A run of the simple geometry (input `input`) whose pulse-height tally
// (PulseHeight.txt) holds every deposit of a history: the absorbed energy and
// the energy that left the layer make up the source energy within
// tolerancePercent of it, and the pulse heights' deposits add up to the
// absorbed energy. Failures name label.
void ExpectEnergyBalance(const PROGRAMRUN& run, const std::string& input, double tolerancePercent,
                         const std::string& label);

// A run of lead_beam_planes.txt (or its cells) in `folder`: PTALLY<k> and
// PTALLY<k + 1> (k = 1, 3, 5) are one plane through the beam line with
// opposite normals. Each plane's net count is 0 within 4 standard deviations
// of the crossings that its unsigned MU table counts, and the reversed normal
// gives every bin the opposite count and energy flux. Failures name label.
void ExpectNoNetFlowThroughTheBeamLine(const std::string& folder, const std::string& label);
