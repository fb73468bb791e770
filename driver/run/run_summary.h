// The end of a run: the result files of its end in the result folder (the
// per-cell statistics, the tally files and the tracks), then the summary
// line, the source-point extent, the per-cell activity tables and the
// interaction-statistics report in the output file, and last the copies of
// the log and the output file in the folder.
#pragma once

#include <cstdio>
#include <string>
#include "driver/common/status.h"

// Before the first history of a run that writes into the result folder: the
// folder made and a probe file written in it ("Error: The result folder
// \"%s\" cannot be written: <reason>." and kInputError otherwise), and the
// folder locked against a second run, the files that the earlier run's
// manifest lists removed with their temporaries (a file of another name is
// the user's and stays), every name this run writes freed (a folder of such
// a name fails the run here, naming it), and this run's manifest begun.
Status PrepareResultFolder();

// Writes the result files and the summary from resultTotals. The copy of the
// output file goes into the folder last, and only when every other file was
// written. Returns 0, or 1 when a file could not be written (its message
// printed, then ReportIncompleteResultFolder's).
Status WriteRunSummary();

// The message of a result folder that a failed writing left without the
// copy of the output file: when the tally files could not be written
// (tallyFilesFailed), it names the tally files the folder holds instead,
// written during the run, with the histories each holds. On the console and
// in the output file while it is open.
void ReportIncompleteResultFolder(bool tallyFilesFailed);

// The end of a run that a failed writing of tally files during it stopped:
// the progress line blanked, then ReportIncompleteResultFolder's message.
void ReportWritingFailedDuringRun();

// Copies file `name` into folder as folder/name+extension. kind names the
// file in the message when it cannot be read ("Output", "Log"). Returns 0 (an
// empty file is not copied), or 1 after the message.
Status CopyIntoResultFolder(const std::string& name, const std::string& folder, const char* kind);

// The same from an open stream that reads (from its start) the file named
// `name`: the copy holds what the stream holds, whatever the name now is.
Status CopyStreamIntoResultFolder(FILE* in, const std::string& name, const std::string& folder, const char* kind);

// The two activity tables of the cells (with per-cell statistics).
void WriteCellActivity(FILE* out);
