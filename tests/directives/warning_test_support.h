// Runs an input through the checks after it and the set-up warnings, with
// the console and the output file captured, for the tests of the warnings
// that name slips of the input.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/elem.h"
#include "driver/directives/material_directives.h"
#include "driver/input/input_reader.h"
#include "driver/setup/geometry_warnings.h"
#include "driver/setup/input_checks.h"
#include "driver/setup/setup_reports.h"
#include "tests/directives/directive_test_support.h"

struct WARNINGRUN {
  int code = -1;
  std::string console;  // of the checks and the warnings, without the input passes
  std::string output;   // what the warnings wrote into the output file
};

// The materials' compositions completed as the set-up completes them from
// the element data, here from the standard atomic weights (u) of the
// elements the tests use (others 2.5 Z, no test compares their masses).
inline void CompleteCompositionsWithStandardWeights() {
  std::vector<Elem> elements(static_cast<size_t>(directives::nElem_tot));
  for (size_t g = 0; g < elements.size(); ++g) {
    const int z = directives::elementZ[g];
    const double weight = z == 1 ? 1.008 : z == 8 ? 15.999 : z == 29 ? 63.546 : z == 82 ? 207.2 : 2.5 * z;
    elements[g].atomicMass = weight * 931494013.0;  // rest energy, eV
  }
  CompleteMaterialComposition(elements.data());
}

// The input, the checks after it, the geometry warnings of that point and,
// with converted, those after the units are converted (eV), and the
// warnings of the unions' materials (CompleteCompositionsWithStandardWeights).
inline WARNINGRUN RunWarnings(const std::vector<std::string>& lines, bool converted = false) {
  WARNINGRUN run;
  const INPUTRUN read = RunLines(lines);
  if (read.code != 0) {
    run.code = read.code;
    run.console = read.console;
    return run;
  }
  std::FILE* output = std::tmpfile();
  input::outputFile = output;
  testing::internal::CaptureStdout();
  run.code = CheckInputConsistency();
  if (run.code == 0) WarnGeometrySlips();
  if (run.code == 0 && converted) run.code = CheckAfterGeometrySetup();
  if (run.code == 0) {
    CompleteCompositionsWithStandardWeights();
    WarnReplacedUnionMaterials();
  }
  if (run.code == 0 && converted) WarnVoidPulseHeightCells();
  std::fflush(stdout);
  run.console = testing::internal::GetCapturedStdout();
  input::outputFile = nullptr;
  std::rewind(output);
  for (int c = std::fgetc(output); c != EOF; c = std::fgetc(output)) run.output += static_cast<char>(c);
  std::fclose(output);
  return run;
}

inline size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Each case: the input's lines and the one warning it draws of its kind
// (prefix), or none ("").
struct WARNINGCASE {
  const char* what;
  std::vector<std::string> lines;
  std::string warning;
};

inline void ExpectWarnings(const std::vector<WARNINGCASE>& cases, const std::string& prefix, bool converted = false) {
  for (const WARNINGCASE& c : cases) {
    const WARNINGRUN run = RunWarnings(c.lines, converted);
    ASSERT_EQ(run.code, 0) << c.what << "\n" << run.console;
    if (c.warning.empty()) {
      EXPECT_EQ(run.console.find(prefix), std::string::npos) << c.what << "\n" << run.console;
      continue;
    }
    EXPECT_EQ(Count(run.console, prefix), 1u) << c.what << "\n" << run.console;
    EXPECT_EQ(Count(run.console, c.warning + "\n"), 1u) << c.what << "\n" << run.console;
    EXPECT_EQ(Count(run.output, "\n" + c.warning + "\n"), 1u) << c.what << "\n" << run.output;
  }
}
