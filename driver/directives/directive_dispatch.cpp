#include "driver/directives/directive_dispatch.h"

#include <cstring>
#include <string>
#include <utility>

#include "core/text.h"
#include "driver/directives/directive_modules.h"
#include "driver/directives/run_directives.h"
#include "driver/directives/value_directives.h"
#include "driver/input/input_reader.h"
#include "driver/input/lenient_reading.h"
#include "driver/input/option_parsers.h"
#include "driver/input/options.h"
#include "driver/input/program_lines.h"
#include "driver/input/value_forms.h"

namespace {

// The binning quantities of plane tallies, in the order they are tested.
const char* const kBinningNames[] = {"E", "THETA", "MU", "R", "PHI", "X", "Y"};
constexpr int kBinningNameCount = 7;

// A binning line: the name alone, or followed by a positive integer (E2).
int BinningNameIndex(const char* word) {
  for (int i = 0; i < kBinningNameCount; ++i) {
    size_t length = std::strlen(kBinningNames[i]);
    if (!EqualNoCaseN(word, kBinningNames[i], length)) continue;
    if (word[length] == '\0' || PlainInteger(word + length) > 0) return i;
  }
  return -1;
}

// The log opens at the first directive of a pass when writeLog is on, unless
// that directive is LOG itself (which names the log).
bool OpenLogAtFirstDirective(const char* word) {
  if (input::logFile != nullptr || !input::runOptions.writeLog || input::directiveCount != 1) return true;
  if (input::runOptions.check != 0 && EqualNoCase(word, "LOG")) return true;
  return OpenLogFile() == kOk;
}

// After a directive's values: the words left on its line (after `first`, a
// word already read ahead, when not empty) are read and warned about ("the
// text "histories" after the values of N is ignored").
void WarnAboutWordsLeft(const char* keyword, std::string first) {
  std::string text = std::move(first);
  if (LineHasUnreadWords()) {
    while (const char* word = NextWord()) {
      if (!text.empty()) text += ' ';
      text += word;
    }
  }
  if (!text.empty()) WarnIgnoredText(keyword, std::string("the values of ") + keyword, text);
}

// Hands the line to the module whose keyword it begins with.
void HandleDirectiveLine(const char* word) {
  int binning = BinningNameIndex(word);
  if (binning >= 0) {
    if (input::inputPass == 0) {
      SkipRestOfLine();
      input::lineDone = true;
      return;
    }
    // A refused line ends the pass as any directive's does, which then
    // names the line (or the program that wrote it).
    input::lineDone = ParseBinningLine(word, binning) == 0;
    return;
  }
  for (int i = 0; i < directives::directiveModuleCount; ++i) {
    if (directives::directiveModules[i].handle(word)) return;
  }
  HandleSpectrumLine(word);
}

}  // namespace

void DispatchDirective(const char* word) {
  ++input::directiveCount;
  if (!OpenLogAtFirstDirective(word)) {
    input::inputExitCode = kInputError;
    return;
  }
  if (input::runOptions.check == 0) {
    input::lineDone = true;
    return;
  }
  std::snprintf(input::keywordCopy, kKeywordCopyLength + 1, "%s", word);
  const std::string keyword = word;  // the handler may read over the line's text
  HandleDirectiveLine(word);
  // A word after the values is never read silently ("THICK 2 mm").
  if (input::inputPass == 1 && input::lineDone && input::inputExitCode == 0)
    WarnAboutWordsLeft(keyword.c_str(), TakeLookAheadLeft());
}

KEYWORDNAMES DirectiveKeywordNames() {
  KEYWORDNAMES names;
  for (const char* binning : kBinningNames) AddKeywordName(&names, std::string(binning) + "[<n>]");
  for (int i = 0; i < directives::directiveModuleCount; ++i) directives::directiveModules[i].list(&names);
  for (int kind = 0; kind < kNotABlock; ++kind) AddKeywordName(&names, input::kBlockKeywords[kind]);
  return names;
}
