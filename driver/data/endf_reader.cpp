/*
 * Reads ENDF-6 text files line by line into a buffer padded to 80 columns, decodes the six
 * 11-column fields of each line, and finds sections by the MF * 1000 + MT code in columns 71-75.
 * TAB1 lists are read three pairs to a line, checked, and built into tables of points and slopes,
 * optionally normalised into a sampling density that ThinTable can reduce. All state sits in
 * ENDFREADER: formatError and valueRefused make sure only the first problem of a file is printed,
 * and FinishEndfFile uses them to decide whether to add the generic file message. The reading
 * order is OpenEndfFile, then FindEndfSection, then ReadEndfPairs or ReadEndfTab1, then
 * FinishEndfFile.
 */
#include "driver/data/endf_reader.h"
#include "platform/endf_number.h"
#include "platform/paths.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Field f starts at column (f - 1) * 11, so field 6 covers columns 55-65.
constexpr int kFieldWidth = 11;
constexpr int kPaddedColumns = 80;

}  // namespace

bool OpenEndfFile(const std::string& name, ENDFREADER* reader) {
  reader->name = name;
  reader->lineNumber = 0;
  reader->formatError = false;
  reader->otherFileFailed = false;
  reader->valueRefused = false;
  reader->sectionCode = 0;
  reader->generation = 0;
  reader->file = OpenRegularFileForReading(name, "r");
  if (!reader->file) return false;  // errno as the open left it
  // NVER, field 6 of the fourth line (MF1/MT451): 8 for ENDF/B-VIII files.
  int lines = 0;
  while (lines < 4 && ReadEndfLine(reader)) ++lines;
  reader->generation = (lines == 4 && EndfIntField(reader, 6) >= 8) ? 8 : 7;
  return true;
}

Status CloseEndfFile(ENDFREADER* reader) {
  if (reader->file) std::fclose(reader->file);
  reader->file = nullptr;
  return reader->formatError ? kInputError : kOk;
}

Status FinishEndfFile(ENDFREADER* reader, Status code) {
  const bool named = reader->formatError || reader->otherFileFailed;
  const Status closed = CloseEndfFile(reader);
  if (code != 0 && !named) (void)FileError(reader->name.c_str());  // the message only: the status follows
  return code != 0 || closed != 0 ? kInputError : kOk;
}

bool ReadEndfLine(ENDFREADER* reader) {
  char* line = reader->line;
  // fgets with 100 stores at most 99 characters plus the terminator, which the 104-byte line
  // buffer holds.
  if (!std::fgets(line, 100, reader->file)) return false;
  ++reader->lineNumber;
  size_t length = std::strcspn(line, "\r\n");
  // A line longer than the buffer: pass over the rest of it.
  if (line[length] == '\0' && length == 99) {
    int c;
    while ((c = std::fgetc(reader->file)) != EOF && c != '\n') {
    }
  }
  // No record is longer than 80 columns: a longer line holds the start of
  // the next record, whose numbers would be lost.
  if (length > kPaddedColumns && !reader->formatError) {
    reader->formatError = true;
    std::printf("Error: Wrong format of the ENDF file \"%s\": line %d is longer than %d columns.\n",
                reader->name.c_str(), reader->lineNumber, kPaddedColumns);
  }
  // Blank padding lets short lines be read at fixed columns. For example, a 66-character line gets
  // blanks in columns 66-79 and its terminator at 80. A longer line keeps its full length.
  for (size_t i = length; i < kPaddedColumns; ++i) line[i] = ' ';
  line[length > kPaddedColumns ? length : kPaddedColumns] = '\0';
  return true;
}

namespace {

// The first field of a file that is no number: named once, the file marked.
void ReportBadField(ENDFREADER* reader, int field) {
  if (reader->formatError) return;
  reader->formatError = true;
  char text[kFieldWidth + 1];
  // The field number must be 1..6 so that the 11 characters copied stay within the 80 padded
  // columns.
  std::memcpy(text, reader->line + (field - 1) * kFieldWidth, kFieldWidth);
  text[kFieldWidth] = '\0';
  std::printf("Error: Wrong format of the ENDF file \"%s\": field %d of line %d (\"%s\") is not a number.\n",
              reader->name.c_str(), field, reader->lineNumber, text);
}

}  // namespace

double EndfField(ENDFREADER* reader, int field) {
  double value = 0.0;
  if (!ParseEndfNumber(reader->line + (field - 1) * kFieldWidth, kFieldWidth, &value)) {
    ReportBadField(reader, field);
    return 0.0;
  }
  return value;
}

int EndfIntField(ENDFREADER* reader, int field) {
  char buffer[kFieldWidth + 1];
  std::memcpy(buffer, reader->line + (field - 1) * kFieldWidth, kFieldWidth);
  buffer[kFieldWidth] = '\0';
  const char* start = buffer;
  while (*start == ' ') ++start;
  // An all-blank field reads as 0 and is not reported.
  if (*start == '\0') return 0;  // blank
  char* end = nullptr;
  const long value = std::strtol(start, &end, 10);
  while (*end == ' ') ++end;
  // Trailing text such as "12.5" or a value outside ±2147483647 is reported and read as 0.
  if (*end != '\0' || value < -2147483647L || value > 2147483647L) {
    ReportBadField(reader, field);
    return 0;
  }
  return static_cast<int>(value);
}

int EndfLineCode(const char* line) {
  // MF sits in 0-based columns 70-71 and MT in 72-74. For MF 23 and MT 502 the code is 23 * 1000 +
  // 502 = 23502. Blanks give 0 through atoi.
  char mf[3] = {line[70], line[71], '\0'};
  char mt[4] = {line[72], line[73], line[74], '\0'};
  const int sectionNumber = std::atoi(mt);
  // Lines with MT 0, such as section ends, give 0, so callers leave sectionCode unchanged.
  if (sectionNumber == 0) return 0;
  return std::atoi(mf) * 1000 + sectionNumber;
}

Status FindEndfSection(ENDFREADER* reader, int code, bool withControl) {
  reader->sectionCode = 0;
  // The scan assumes sections come in ascending code order. It reads at least one line and stops
  // at the first code that is not below the target; overshooting past the target fails below.
  while (reader->sectionCode < code) {
    if (!ReadEndfLine(reader)) return kInputError;
    const int lineCode = EndfLineCode(reader->line);
    if (lineCode != 0) reader->sectionCode = lineCode;
  }
  if (reader->sectionCode != code) return kInputError;
  if (!withControl) return kOk;
  if (!ReadEndfLine(reader)) return kInputError;
  const int lineCode = EndfLineCode(reader->line);
  if (lineCode != 0) reader->sectionCode = lineCode;
  return lineCode == code ? kOk : kInputError;
}

Status SkipEndfLines(ENDFREADER* reader, int count) {
  for (int i = 0; i < count; ++i) {
    if (!ReadEndfLine(reader)) return kInputError;
  }
  return kOk;
}

Status ReadEndfPairs(ENDFREADER* reader, int np, double* xs, double* ys) {
  int k = 0;
  while (k < np) {
    if (!ReadEndfLine(reader)) return kInputError;
    // Each line holds up to three pairs in fields 1-2, 3-4 and 5-6. The last line may hold fewer.
    for (int pair = 0; pair < 3 && k < np; ++pair, ++k) {
      xs[k] = EndfField(reader, 2 * pair + 1);
      ys[k] = EndfField(reader, 2 * pair + 2);
    }
  }
  return kOk;
}

void NormaliseDensity(const double* x, double* y, double* cum, double* slope, int n) {
  cum[0] = 0.0;
  for (int i = 1; i < n; ++i) {
    // Trapezoid rule. For x = {0, 1, 2} and y = {0, 2, 0} this gives cum = {0, 1, 2} and slopes
    // {2, -2}. After normalising by 0.5, y = {0, 1, 0}, cum = {0, 0.5, 1}, and the slopes become 1
    // / (2 * 0.5) = 1 and -1.
    cum[i] = cum[i - 1] + (x[i] - x[i - 1]) * (y[i] + y[i - 1]) * 0.5;
    slope[i - 1] = (y[i] - y[i - 1]) / (x[i] - x[i - 1]);
  }
  slope[n - 1] = 0.0;
  const double norm = 1.0 / cum[n - 1];
  for (int i = 0; i < n; ++i) {
    y[i] *= norm;
    cum[i] *= norm;
    if (slope[i] != 0.0) slope[i] = 1.0 / (slope[i] * norm);
  }
  // Setting exactly 1 removes rounding left by the multiplication.
  cum[n - 1] = 1.0;
}

int16_t MedianInterval(const double* cum, int n) {
  int h = n - 2;
  while (h > 0 && !(cum[h] < 0.5)) --h;
  return static_cast<int16_t>(h < 0 ? 0 : h);
}

Status BuildTab1(const double* xs, const double* ys, int np, double* x, double* y, double* slope, int* n, double* cum,
                 int logFrom, const double* refX) {
  int m = 0;
  bool logMode = false;
  for (int k = 0; k < np; ++k) {
    // refX is indexed by the stored count m, not by k, so dropped step points do not shift the
    // comparison.
    if (m > 0 && xs[k] == x[m - 1]) continue;  // the second point of a step
    if (refX && xs[k] != refX[m]) return kInputError;
    x[m] = xs[k];
    y[m] = ys[k];
    if (m > 0) {
      // With logFrom -1 this never triggers, since m >= 1. With 0, log mode starts on the first
      // interval; with 1, on the second. In log mode the slope is the exponent ln(y ratio) / ln(x
      // ratio).
      if (m == logFrom + 1) logMode = true;
      slope[m - 1] = logMode ? std::log(y[m] / y[m - 1]) / std::log(x[m] / x[m - 1])
                             : (y[m] - y[m - 1]) / (x[m] - x[m - 1]);
    }
    ++m;
  }
  *n = m;
  if (m == 0) return kOk;
  slope[m - 1] = 0.0;
  if (cum) NormaliseDensity(x, y, cum, slope, m);
  return kOk;
}

namespace {

// Marks the file as reported (its message named it) and returns 1.
Status RefuseValue(ENDFREADER* reader) {
  // formatError stops FinishEndfFile from adding "Error in file", and valueRefused stops
  // EndfTableError from adding its generic message.
  reader->formatError = true;
  reader->valueRefused = true;
  return kInputError;
}

// A zero inside the positive part of a smooth table, or a jump between
// positive neighbours beyond kLargestSmoothJump: 1 after the message.
Status CheckSmoothValues(ENDFREADER* reader, const double* xs, const double* ys, int np) {
  int lastPositive = -1, zeroAfterPositive = -1;
  for (int i = 0; i < np; ++i) {
    // Zeros are only noted, not counted as positive. The first zero that follows a positive value
    // is remembered.
    if (ys[i] == 0.0) {
      if (lastPositive >= 0 && zeroAfterPositive < 0) zeroAfterPositive = i;
      continue;
    }
    int to = -1;  // the far end of a jump
    // A positive value after such a zero means the zero lies inside the table. For ys = {1, 0, 2},
    // the message reports a jump from 1 at point 1 to 0 at point 2.
    if (zeroAfterPositive >= 0) {
      to = zeroAfterPositive;  // trailing zeros are allowed, a zero inside is not
    } else if (lastPositive >= 0 && xs[i] != xs[lastPositive] &&
               std::fmax(ys[i] / ys[lastPositive], ys[lastPositive] / ys[i]) > kLargestSmoothJump) {
      to = i;
    }
    if (to >= 0) {
      std::printf(
          "Error in file %s: section %d jumps from %g at point %d to %g at point %d, by more than a factor "
          "%g between neighbours.\n",
          reader->name.c_str(), reader->sectionCode, ys[lastPositive], lastPositive + 1, ys[to], to + 1,
          kLargestSmoothJump);
      return RefuseValue(reader);
    }
    lastPositive = i;
  }
  return kOk;
}

}  // namespace

Status CheckEndfPoints(ENDFREADER* reader, const double* xs, const double* ys, int np, int rules) {
  for (int i = 0; i < np; ++i) {
    if (!std::isfinite(xs[i]) || (i > 0 && xs[i] < xs[i - 1])) {
      std::printf("Error in file %s: point %d of section %d lies at %g, below the point before it (%g).\n",
                  reader->name.c_str(), i + 1, reader->sectionCode, xs[i], i > 0 ? xs[i - 1] : xs[i]);
      return RefuseValue(reader);
    }
    if ((rules & kNonNegative) != 0 && !(ys[i] >= 0.0 && std::isfinite(ys[i]))) {
      std::printf("Error in file %s: the value %g of point %d of section %d is negative or not finite.\n",
                  reader->name.c_str(), ys[i], i + 1, reader->sectionCode);
      return RefuseValue(reader);
    }
  }
  // kSmoothPositive contains the kNonNegative bit, so the sign check above has already run when
  // the smoothness check runs.
  return rules == kSmoothPositive ? CheckSmoothValues(reader, xs, ys, np) : kOk;
}

int ReadEndfTab1(ENDFREADER* reader, double* x, double* y, double* slope, int* n, double* cum, int logFrom,
                 const double* refX, int rules) {
  // On entry *n is the raw count; BuildTab1 overwrites it with the stored count. Return values 2
  // and 3 extend the 0/1 of Status.
  std::vector<double> xs(*n), ys(*n);
  if (ReadEndfPairs(reader, *n, xs.data(), ys.data()) != 0) return 2;
  if (CheckEndfPoints(reader, xs.data(), ys.data(), *n, rules) != 0) return 3;
  return BuildTab1(xs.data(), ys.data(), *n, x, y, slope, n, cum, logFrom, refX);
}

void CleanPoints(double* x, double* y, int16_t* n) {
  const int count = *n;
  // The copies keep the original values available while the output overwrites x and y in place.
  std::vector<double> xs(x, x + count), ys(y, y + count);
  int m = 0;
  bool pending = false;
  for (int i = 0; i < count; ++i) {
    if (i > 0 && pending && ys[i] != ys[i - 1]) {
      x[m] = xs[i - 1];
      y[m++] = ys[i - 1];
      pending = false;
    }
    // For y = {1, 2, 2, 2, 3}, points 0 and 1 are kept and points 2-3 are held back. At point 4,
    // point 3 is written first. The result is y = {1, 2, 2, 3} with x taken from points 0, 1, 3
    // and 4.
    if (i == count - 1 || i == 0 || ys[i] != ys[i - 1]) {
      x[m] = xs[i];
      y[m++] = ys[i];
    } else {
      pending = true;  // inside a run of equal values: held back
    }
  }
  *n = static_cast<int16_t>(m);
}

void ThinTable(double* x, double* y, double* cum, double* slope, int16_t* n,
               int16_t* medianIndex, double spanFraction, double tolerance, double cutoff) {
  const int count = *n;
  if (count < 2) return;
  std::vector<int16_t> kept(count);
  kept[0] = 0;
  int keptCount = 1;

  // Lump the start of the table below the cumulative cutoff.
  int i = 0;
  while (i < count && cum[i] < cutoff) ++i;
  if (i >= count) i = count - 1;
  const double span = (cum[count - 1] - cum[i]) * spanFraction;
  if (i > 0) kept[keptCount++] = static_cast<int16_t>(i);
  const int first = keptCount;
  // When i > 1, points 1 to i-1 collapse into one flat interval from x[0] to x[i] carrying the
  // mass cum[i]. Slot 1 will receive point i on refill, which is why cum[1] takes cum[i].
  const bool flatFirst = i > 1;
  if (flatFirst) {
    cum[1] = cum[i];
    y[0] = cum[i] / (x[i] - x[0]);
    slope[0] = 0.0;
  }

  // Longest chords within the span that reproduce the density.
  bool appended = false;
  for (int a = i; a < count - 1;) {
    int b = a + 1;
    while (b < count - 1 && cum[b] - cum[a] < span) ++b;
    // b shrinks until every interior point lies within tolerance times the mean density of the
    // chord. b = a + 1 is always accepted.
    while (b > a + 1) {
      const double s = (y[b] - y[a]) / (x[b] - x[a]);
      const double tol = tolerance * (cum[b] - cum[a]) / (x[b] - x[a]);
      bool passes = true;
      for (int j = a + 1; j < b && passes; ++j)
        passes = std::fabs(y[j] - y[a] - s * (x[j] - x[a])) < tol;
      if (passes) break;
      --b;
    }
    kept[keptCount++] = static_cast<int16_t>(b);
    appended = true;
    a = b;
  }
  if (!appended && kept[keptCount - 1] < count - 1) kept[keptCount++] = 0;
  if (keptCount == count) return;

  // Refill the kept points and rebuild cumulative values and slopes.
  kept[keptCount - 1] = static_cast<int16_t>(count - 1);
  const int m = keptCount;
  x[first - 1] = x[kept[first - 1]];
  y[first - 1] = y[kept[first - 1]];
  for (int k = first; k < m; ++k) {
    x[k] = x[kept[k]];
    y[k] = y[kept[k]];
    // Cumulative values are recomputed by the trapezoid rule over the kept points only; cum[first
    // - 1] carries the lumped mass.
    cum[k] = cum[k - 1] + (y[k] + y[k - 1]) * 0.5 * (x[k] - x[k - 1]);
  }
  // With a lumped start, slope[0] keeps the 0 of its flat interval.
  for (int k = flatFirst ? 1 : 0; k < m - 1; ++k) slope[k] = (y[k + 1] - y[k]) / (x[k + 1] - x[k]);
  slope[m - 1] = 0.0;
  // This uses the same normalisation as NormaliseDensity: divide by the total, turn slopes into
  // reciprocals, and force the last cumulative value to 1.
  const double norm = 1.0 / cum[m - 1];
  for (int k = 0; k < m; ++k) {
    y[k] *= norm;
    cum[k] *= norm;
    if (slope[k] != 0.0) slope[k] = 1.0 / (slope[k] * norm);
  }
  cum[m - 1] = 1.0;
  *n = static_cast<int16_t>(m);
  *medianIndex = MedianInterval(cum, m);
}

Status EndfFormatError(int sectionCode) {
  std::printf("Wrong format of the ENDF input file (code = %d).\n", sectionCode);
  return kInputError;
}

Status EndfTableError(const ENDFREADER* reader) {
  // A refused value already had its own message, so nothing more is printed.
  return reader->valueRefused ? kInputError : EndfFormatError(reader->sectionCode);
}

Status FileError(const char* fileName) {
  std::printf("Error in file %s.\n", fileName);
  return kInputError;
}

Status DataFileNotOpened(const std::string& name, int errorNumber, const char* pointer, bool lineEndFirst) {
  // The newline moves the message off a progress line that may still be open.
  if (lineEndFirst) std::putchar('\n');
  std::printf("Error: File %s could not be opened for reading: %s%s.\n", name.c_str(),
              SystemErrorText(errorNumber).c_str(), pointer);
  return kInputError;
}
