/*
 * Formats validation rows two ways. PrintValidationTable first turns every row into six text
 * cells. It sizes each column to the widest of its header and cells, then prints the header, a
 * dash rule and the rows, with a blank line wherever the quantity differs from the row before.
 * WriteValidationCsv writes one ten-field line per row, adding element, energy and reference range
 * for plotting.
 */
#include "tests/validation/validation_table.h"

#include <algorithm>
#include <cmath>

namespace {

// Six significant digits, so 1234567 prints as 1.23457e+06 and 0.5 as 0.5.
std::string Number(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", x);
  return text;
}

// Without sign, a negative value means "none" (statPercent defaults to -1) and prints "-". The
// 5e-4 cut is half the last printed digit, so -0.0003 prints as +0.000.
std::string Percent(double x, bool sign) {
  if (x < 0.0 && !sign) return "-";
  if (std::fabs(x) < 5e-4) x = 0.0;  // no "-0.000"
  char text[32];
  std::snprintf(text, sizeof text, sign ? "%+.3f" : "%.3f", x);
  return text;
}

// A CSV field, quoted when it holds a comma or a quote.
std::string CsvField(const std::string& text) {
  // Fields without a comma or quote pass unchanged; otherwise inner quotes are doubled, so a"b
  // becomes "a""b".
  if (text.find_first_of(",\"") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

}  // namespace

void PrintValidationTable(const std::vector<VALIDATIONROW>& rows, FILE* out) {
  const char* const headers[6] = {"quantity", "case", "program", "reference", "deviation (%)", "stat. error (%)"};
  std::vector<std::vector<std::string>> cells;
  for (const VALIDATIONROW& r : rows)
    cells.push_back({r.quantity, r.caseName, Number(r.value), r.reference != 0.0 ? Number(r.reference) : "-",
                     r.reference != 0.0 ? Percent(r.DeviationPercent(), true) : "-", Percent(r.statPercent, false)});
  // Each column is as wide as its longest header or cell, so every row lines up.
  size_t width[6];
  for (int c = 0; c < 6; ++c) {
    width[c] = std::string(headers[c]).size();
    for (const std::vector<std::string>& row : cells) width[c] = std::max(width[c], row[c].size());
  }
  // The two text columns are left-aligned and the four numeric ones right-aligned, with two spaces
  // between columns; the last column ends the line.
  const auto line = [&](const std::vector<std::string>& fields) {
    for (int c = 0; c < 6; ++c) {
      const int w = static_cast<int>(width[c]);
      if (c < 2) {
        std::fprintf(out, "%-*s  ", w, fields[c].c_str());
      } else {
        std::fprintf(out, "%*s%s", w, fields[c].c_str(), c < 5 ? "  " : "\n");
      }
    }
  };
  line({headers[0], headers[1], headers[2], headers[3], headers[4], headers[5]});
  // The five two-space gaps between the six columns add the 10 characters.
  size_t total = 10;
  for (size_t w : width) total += w;
  std::fprintf(out, "%s\n", std::string(total, '-').c_str());
  std::string quantity;
  for (size_t i = 0; i < cells.size(); ++i) {
    // Rows of one quantity form a single block only when they are adjacent in rows.
    if (i > 0 && rows[i].quantity != quantity) std::fprintf(out, "\n");
    quantity = rows[i].quantity;
    line(cells[i]);
  }
}

bool WriteValidationCsv(const std::vector<VALIDATIONROW>& rows, const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return false;
  std::fprintf(file,
               "quantity,case,program,reference,deviation_percent,stat_error_percent,"
               "element,energy_MeV,reference_low,reference_high\n");
  for (const VALIDATIONROW& r : rows) {
    // Reference and deviation are always written, as 0 when there is no reference
    // (DeviationPercent then returns 0). Absent error, energy and range leave empty fields, so
    // every line keeps ten fields.
    std::fprintf(file, "%s,%s,%.9g,%.9g,%.4f,", CsvField(r.quantity).c_str(), CsvField(r.caseName).c_str(), r.value,
                 r.reference, r.DeviationPercent());
    if (r.statPercent >= 0.0) std::fprintf(file, "%.4f", r.statPercent);
    std::fprintf(file, ",%s,", CsvField(r.element).c_str());
    if (r.energyMeV > 0.0) std::fprintf(file, "%.9g", r.energyMeV);
    std::fprintf(file, ",");
    if (r.referenceHigh > r.referenceLow) {
      std::fprintf(file, "%.9g,%.9g\n", r.referenceLow, r.referenceHigh);
    } else {
      std::fprintf(file, ",\n");
    }
  }
  // A failing fclose, such as a failed final flush, is reported as failure.
  return std::fclose(file) == 0;
}
