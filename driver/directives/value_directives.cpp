/*
 * Reads the one value of a directive described by a VALUEDIRECTIVE entry: the token is converted
 * by the entry's form, range-checked when the entry has an illegal message, and stored into its
 * target. A one-word look-ahead sits in front of NextWord(); RunDirectiveLine drops it at each
 * directive line, so a word looked at earlier never reaches the next handler.
 */
#include "driver/directives/value_directives.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/text.h"
#include "driver/input/input_reader.h"
#include "driver/input/lenient_reading.h"
#include "driver/input/value_forms.h"

namespace {

constexpr int kIndexExponentLimit = 21;

// A copy, since a later NextWord() may read a new physical line, and the reader's pointer would
// then no longer hold this word.
std::string lookAheadWord;  // the word that LineHasMoreWords() has read
bool haveLookAhead = false;
constexpr int kMinTrackChunk = 10;
constexpr int kMaxTrackChunk = 1000000;

// Every form yields a double: switch and whole-integer values are widened, and the lenient form
// always succeeds.
bool ReadForm(const VALUEDIRECTIVE& d, const char* text, double* value) {
  switch (d.form) {
    case kSwitchForm: {
      int32_t v = 0;
      if (!ReadLenientInteger(d.keyword, text, &v)) return false;
      *value = v;
      return true;
    }
    case kWholeIntegerForm: {
      int64_t v = 0;
      if (!ReadWholeInteger(text, &v)) return false;
      *value = static_cast<double>(v);
      return true;
    }
    case kWholeNumberForm:
      return ReadWholeNumber(text, value);
    case kLenientNumberForm:
      *value = LenientNumberOf(d.keyword, text);
      return true;
  }
  return false;
}

// Example: low 0 with lowOpen rejects 0 but accepts 0.001; high 1 without highOpen accepts 1.
bool InRange(const VALUEDIRECTIVE& d, double v) {
  const bool aboveLow = d.lowOpen ? v > d.low : v >= d.low;
  const bool belowHigh = d.highOpen ? v < d.high : v <= d.high;
  return aboveLow && belowHigh;
}

void PrintIllegal(const VALUEDIRECTIVE& d, const char* token, double value) {
  // With no message there is no range check, so only a malformed token gets here, and it is
  // reported as a switch.
  if (d.illegalMessage == nullptr) {
    PrintIllegalSwitch(token, d.keyword);
    return;
  }
  // The table's format must take exactly the arguments of its kind.
  switch (d.illegalArgument) {
    case kTokenArgument:
      printf(d.illegalMessage, token);
      break;
    case kValueArgument:
      printf(d.illegalMessage, value);
      break;
    case kTokenAndIndexLimit:
      printf(d.illegalMessage, token, kIndexExponentLimit);
      break;
    case kTokenAndChunkLimits:
      printf(d.illegalMessage, token, kMinTrackChunk, kMaxTrackChunk);
      break;
  }
}

}  // namespace

void PrintIllegalSwitch(const char* token, const char* keyword) {
  printf("Error: Illegal value \"%s\" of the switch \"%s\" (it must be an integer: 0 off, any other value on).\n",
         token, keyword);
}

int FindValueDirective(const VALUEDIRECTIVE* table, int count, const char* word) {
  for (int i = 0; i < count; ++i) {
    if (EqualNoCase(word, table[i].keyword)) return i;
  }
  return -1;
}

const char* TakeWord() {
  if (haveLookAhead) {
    haveLookAhead = false;
    return lookAheadWord.c_str();
  }
  return NextWord();
}

// Reading ahead takes the word from the reader, so it is kept for the next TakeWord().
bool LineHasMoreWords() {
  if (haveLookAhead) return true;
  const char* word = NextWord();
  if (word == nullptr) return false;
  lookAheadWord = word;
  haveLookAhead = true;
  return true;
}

void ForgetLookAhead() { haveLookAhead = false; }

std::string TakeLookAheadLeft() {
  if (!haveLookAhead) return "";
  haveLookAhead = false;
  return lookAheadWord;
}

bool ReadValueDirective(const VALUEDIRECTIVE& d) {
  const char* token = TakeWord();
  if (token == nullptr) {
    printf("%s", d.missingMessage);
    return false;
  }
  double value = 0.0;
  const bool formed = ReadForm(d, token, &value);
  if (!formed || (d.illegalMessage != nullptr && !InRange(d, value))) {
    PrintIllegal(d, token, value);
    return false;
  }
  // A switch given 5 is stored as 1.
  if (d.storeAsSwitch) value = value != 0.0 ? 1.0 : 0.0;
  if (d.intTarget != nullptr) *d.intTarget = static_cast<int32_t>(value);
  if (d.doubleTarget != nullptr) *d.doubleTarget = value;
  if (d.givenFlag != nullptr) *d.givenFlag = true;
  return true;
}

bool RunDirectiveLine(int keywordIndex, bool (*handler)(const char* word), const char* word) {
  input::lastKeyword = keywordIndex;
  haveLookAhead = false;
  // In the first pass the line is only skipped, so values are stored in the second pass alone.
  if (input::inputPass == 0) {
    SkipRestOfLine();
    input::lineDone = true;
    return true;
  }
  input::lineDone = handler(word);
  return true;
}
