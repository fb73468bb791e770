// The end of a run: the summary line, the source-point extent, the per-cell
// activity tables and the interaction-statistics report in the output file,
// then the result folder with copies of the output and log files, the
// per-cell statistics, the tally files and the tracks.
#pragma once

#include <cstdio>
#include <string>
#include "driver/status.h"

// Before the first history of a run that writes into the result folder: the
// folder made and a probe file written in it ("Error: The result folder
// \"%s\" cannot be written: <reason>." and kInputError otherwise), and the
// files of an earlier run of the program's own names removed (tally,
// pulse-height and device statistics files, per-cell statistics, tracks), so
// that the folder holds this run's results only.
Status PrepareResultFolder();

// Writes the summary and the result files from resultTotals. Returns 0, or 1
// when a result file could not be written (its message printed).
Status WriteRunSummary();

// Copies file `name` into folder as folder/name+extension. kind names the
// file in the message when it cannot be read ("Output", "Log"). Returns 0 (an
// empty file is not copied), or 1 after the message.
Status CopyIntoResultFolder(const std::string& name, const std::string& folder, const char* kind);

// The two activity tables of the cells (with per-cell statistics).
void WriteCellActivity(FILE* out);
