// Tally result files: plane tallies (one file per table and stacked plane),
// cell-entry tallies (one file per energy range) and pulse-height tallies
// (one file per tally), with the relative standard deviation of every bin and
// the tally's error figure that the run's stopping rule watches.
//
// The three writers share the result folder and write each file under a
// temporary name (result_file.h). A writing (the files due at one moment of
// the run, or every file at its end) puts its files in place together at its
// end, and only when all of them were written whole: a kill leaves the files
// of the writing before, a failed writing leaves them too. The writing at the
// run's end into a folder that holds no file of a writing during the run
// replaces nothing older: it puts the files it wrote whole in place and
// leaves out those that failed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/task.h"
#include "driver/common/status.h"

// The names of the tally files by class (electrons, photons, all particles):
// plane tallies ETALLY<n>..., cell-entry tallies ECELL_ENTRY<n>...
extern const char* const kPlanePrefix[kTallyClassCount];
extern const char* const kCellEntryPrefix[kTallyClassCount];

// What the writers read besides the tally definitions (GetTallyTables()).
struct TALLYFILECONTEXT {
  const char* folder = "";  // result folder ("...Files_..."), with or without a trailing '/'
  double displayFactor[kQuantityCount] = {1, 1, 1, 1, 1, 1, 1};  // per quantity, into printed bin positions
  double energyFactor = 1.0;                                     // eV to the output energy unit, into printed energies
  int32_t perSource = 0;           // TALLIES_PER_SOURCE: values per source history (times invN)
  bool weighted = false;           // the records hold weight sums (interaction forcing)
  const CTask* records = nullptr;  // the totals record (end of run) or the live worker records
  int32_t nRecords = 0;
  // Pulse-height file names and dose.
  const int32_t* cellId = nullptr;                  // [cell] the n of C<n>
  const double* cellDensity = nullptr;              // [cell] g/cm^3
  const double* cellVolume = nullptr;               // [cell] cm^3, negative when not known
  double totalMass = 0.0;                           // g, of the whole geometry
  const int32_t* pulseHeightCountOfCell = nullptr;  // [cell] pulse-height tallies on the cell
  int32_t nWholeGeometryPulseHeight = 0;            // pulse-height tallies of the whole geometry
  // Called at every line written (null: nothing): the run monitor answers
  // a request to end the run during a long writing.
  void (*whileWriting)() = nullptr;
};

// Error mode of a tally's error figure.
enum TallyErrorMode : int32_t { kErrorAverage = 0, kErrorMinimum = 1, kErrorMaximum = 2 };

// The error figure of one tally: over the bins with a non-zero relative
// standard deviation, their average, minimum or maximum (0 when none).
struct TALLYERRORFIGURE {
  int32_t mode = kErrorAverage;  // in: TallyErrorMode
  double value = 0.0;            // out: the figure
  double lastBin = 0.0;          // out: relative standard deviation of the last bin evaluated
};

// Calling modes: at the end of the run write = false and error = null (files
// written from ctx.records, put in place by CloseTallyFiles); during the run
// with output write = true and error given (files put in place by
// FinishTallyWriting); an evaluation only with write = false and error given
// (no file touched).
// invN is 1 / N, N the number of source histories the sums refer to.
void WritePlaneTallies(const TALLYFILECONTEXT& ctx, int32_t tally, int32_t row, bool write, TALLYERRORFIGURE* error,
                       double invN);
void WriteCellEntryTallies(const TALLYFILECONTEXT& ctx, int32_t tally, int32_t row, bool write, TALLYERRORFIGURE* error,
                           double invN);
void WritePulseHeightTallies(const TALLYFILECONTEXT& ctx, int32_t tally, bool write, TALLYERRORFIGURE* error,
                             double invN);

// The paths of every tally file the writers write in ctx.folder, in their
// order of writing.
std::vector<std::string> TallyFileNames(const TALLYFILECONTEXT& ctx);

// True once a write or close of a tally file has failed (the message, naming
// the file, is printed at the first failure).
bool TallyFileWriteFailed();

// Ends a writing during the run: when none of its files failed, they are
// renamed into place and recorded as interim files with the histories they
// hold; otherwise their temporaries are removed and the files of the writing
// before stay. Returns the number of files put in place.
int32_t FinishTallyWriting();

// Ends the writing of the run's end in the same way (its files replace the
// interim ones; without interim ones, those written whole are put in place
// even when another failed), and forgets the writers' state (folder made,
// open failures reported, write failures). Returns kInputError when a write
// or close failed since the last call, else kOk.
Status CloseTallyFiles();

// A tally file and the histories it holds.
struct TALLYFILEHISTORIES {
  std::string name;        // path, as written
  uint64_t histories = 0;  // histories the file is normalised to
};

// The tally files that a writing during the run put in place and no later
// writing replaced, in the order they were first written.
const std::vector<TALLYFILEHISTORIES>& InterimTallyFiles();

// The tally files (paths) that the writing of the run's end could not write
// while it put its others in place; empty when it put all or none in place.
const std::vector<std::string>& TallyFilesLackingAtEnd();

// Forgets the interim files and those lacking (a new run, whose folder holds
// none yet).
void ForgetInterimTallyFiles();
