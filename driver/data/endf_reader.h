// Reader of ENDF-6 text files (one file per element and sublibrary) and the
// tools for the point tables read from them: TAB1 point lists with their
// slopes and cumulative integrals, the clean-up of runs of equal values, the
// thinning of tabulated densities, and the two error reporters.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "driver/common/status.h"

// One ENDF file being read line by line.
struct ENDFREADER {
  FILE* file = nullptr;
  std::string name;         // the file, for messages
  int lineNumber = 0;       // of the current line, from 1
  bool formatError = false;      // a field that is no number or an overlong line was met (its message printed)
  bool otherFileFailed = false;  // a file read meanwhile failed (its message named it; this one is not at fault)
  bool valueRefused = false;     // a value that no real file holds was refused (its message named it)
  char line[104] = {};           // current line, padded with blanks to 80 columns
  int sectionCode = 0;           // MF * 1000 + MT of the last section line examined
  int generation = 0;            // library generation NVER: 7 (ENDF/B-VII) or 8 (ENDF/B-VIII)
};

// Opens an ENDF file read-only and reads the library generation NVER from
// field 6 of its fourth line. False when the file cannot be opened, with
// errno telling why.
[[nodiscard]] bool OpenEndfFile(const std::string& name, ENDFREADER* reader);
// Closes the file; 1 when a field of it was no number or a line too long
// (the message printed then), else 0.
Status CloseEndfFile(ENDFREADER* reader);
// Closes the file after its reading ended with `code` (0 for success). A
// failed reading whose message did not name the file (a bad field's or an
// overlong line's names it) and that was no failure of another file read
// meanwhile is followed by "Error in file <file>.", so that every refusal of a
// damaged file says which one. 1 when the reading failed or a field was no
// number, else 0.
Status FinishEndfFile(ENDFREADER* reader, Status code);

// Reads the next line into reader->line (a line is read whole; a '\r' before
// the line end is dropped). False at the end of the file. A line longer than
// the 80 columns of a record (two records run together when a line end is
// damaged) gives, the first time in the file, "Error: Wrong format of the
// ENDF file \"<file>\": line <n> is longer than 80 columns."; CloseEndfFile
// then reports the file as bad.
[[nodiscard]] bool ReadEndfLine(ENDFREADER* reader);

// Field 1..6 (11 columns each) of the reader's current line, as a number
// (ParseEndfNumber, platform/endf_number.h) or an integer; a blank field is
// 0. A field that is neither (a letter O for a zero, say) gives 0 and, the
// first time in the file, "Error: Wrong format of the ENDF file \"<file>\":
// field <f> of line <n> (\"<text>\") is not a number."; CloseEndfFile then
// reports the file as bad.
double EndfField(ENDFREADER* reader, int field);
int EndfIntField(ENDFREADER* reader, int field);

// Section code MF * 1000 + MT of a line (columns 71-75); 0 when MT is 0.
int EndfLineCode(const char* line);

// Finds the head line of a section (reader->line holds it afterwards). With
// withControl the next line, which must carry the same code, is read too.
// Returns 0, or 1 for a wrong format (missing section, end of file).
Status FindEndfSection(ENDFREADER* reader, int code, bool withControl);

// Passes over `count` lines; 1 when the file ends before the last of them.
Status SkipEndfLines(ENDFREADER* reader, int count);

// Reads np raw (x, y) pairs, three to a line. 0, or 1 at a premature end.
Status ReadEndfPairs(ENDFREADER* reader, int np, double* xs, double* ys);

// What a table's points must obey besides a grid that never falls.
enum PointRules {
  kAnyValues = 0,       // values of either sign (the real anomalous scattering factor)
  kNonNegative = 1,     // values finite and not negative
  kSmoothPositive = 3,  // also no jump between neighbours beyond kLargestSmoothJump and no
                        // zero inside the positive part (cross sections, form factors)
};

// The largest factor between neighbouring positive values of a smooth table.
// Over every table of ENDF/B-VIII.1 for Z = 1..100 that is read the largest
// is a factor 563 (an ionization cross section just above its threshold);
// 1e6 leaves a margin of more than a thousand.
constexpr double kLargestSmoothJump = 1e6;

// Checks np raw pairs of the current section against the rules: abscissae
// finite and never falling (equal neighbours are steps and edges), values as
// `rules` demand. A breach prints "Error in file <file>: ..." naming the
// point, the section and the value, marks the file as reported and returns 1.
Status CheckEndfPoints(ENDFREADER* reader, const double* xs, const double* ys, int np, int rules);

// Builds a point table from np raw pairs: a pair whose abscissa equals the
// previous stored one is dropped (the first of a step is kept). Slopes by
// logFrom: -1 lin-lin throughout, 0 log-log exponents throughout, 1 lin-lin on
// the first interval and log-log after. With cum the table is normalised into
// a density (cumulative by the trapezoid rule ending at exactly 1, reciprocal
// normalised slopes). With refX every stored abscissa must equal refX[m].
// *n receives the stored count. Returns 0, or 1 on a reference-grid mismatch.
Status BuildTab1(const double* xs, const double* ys, int np, double* x, double* y, double* slope, int* n, double* cum,
                 int logFrom, const double* refX);

// Reads the *n points of a TAB1 list (the file at its first data line) into
// a table as BuildTab1 does, after CheckEndfPoints with `rules`. Returns 0, 1
// on a reference-grid mismatch, 2 at a premature end of the file, 3 for a
// point that breaks the rules (its message printed).
[[nodiscard]] int ReadEndfTab1(ENDFREADER* reader, double* x, double* y, double* slope, int* n, double* cum,
                               int logFrom, const double* refX, int rules = kNonNegative);

// Turns a tabulated density into the sampling form: cumulative integral by
// the trapezoid rule (first 0, last exactly 1), density divided by its total,
// lin-lin slopes replaced by total / slope where nonzero, last slope 0.
void NormaliseDensity(const double* x, double* y, double* cum, double* slope, int n);

// The largest index h <= n - 2 whose cumulative value is below 0.5 (0 when none).
int16_t MedianInterval(const double* cum, int n);

// Reduces every run of equal values to its two end points (exact comparison).
void CleanPoints(double* x, double* y, int16_t* n);

// Removes the points of a normalised density table that a chord reproduces
// within tolerance times the mean density over the chord (chords reach at most
// spanFraction of the cumulative), and lumps the part below the cumulative
// cutoff into one flat interval. Renormalises and sets medianIndex; a table
// that loses no point is left as it came.
void ThinTable(double* x, double* y, double* cum, double* slope, int16_t* n,
               int16_t* medianIndex, double spanFraction, double tolerance, double cutoff);

// Prints "Wrong format of the ENDF input file (code = %d).\n" and returns 1.
Status EndfFormatError(int sectionCode);

// The failure of a table's reading: 1 after EndfFormatError, or at once when
// a refused value's message has said what is wrong.
Status EndfTableError(const ENDFREADER* reader);

// Prints "Error in file %s.\n" and returns 1.
Status FileError(const char* fileName);

// Where the ENDF/B files come from, for the message of one that cannot be opened.
inline constexpr const char* kEndfFilesPointer =
    " (see the Trenqual user manual for the links to the ZIP files with the complete set of ENDF/B electroatomic, "
    "photoatomic and atomic relaxation data)";

// A data file that could not be opened: prints "Error: File <name> could not
// be opened for reading: <reason><pointer>.\n" and returns kInputError. errorNumber is
// the errno of the failed open, taken right after it; pointer (may be empty)
// says where the file comes from. lineEndFirst starts a new line first (the
// element loading's progress line may stand on the current one).
Status DataFileNotOpened(const std::string& name, int errorNumber, const char* pointer, bool lineEndFirst);
