/*
 * Cuts a block's text into statement segments, one line at a time. TextLines splits the text, and
 * CutStatementSegments strips each line's comment and passes the line to a single SegmentCutter.
 * CutLine cuts at ';', '{' and '}' outside quotes, and hands a "for" header to CutFor and
 * CutForBody. The cutter keeps its brace depth from one line to the next, so the lines must reach
 * it in order. A '{' is accepted only where AwaitsBody finds a header still waiting for its body.
 * The first fault stops the cut, and segments cut before it stay in the vector.
 */
#include "language/statement_segments.h"

#include <cstring>

#include "core/text.h"

namespace {

// The for messages, which carry no number.
constexpr const char* kForBraces = "Error: braces are not allowed inside the \"for\" loop header.";
constexpr const char* kForSemicolons =
    "Incorrect format of the \"for\" loop header: the number of semicolons is not equal to 2.";
constexpr const char* kForParentheses = "Incorrect format of the \"for\" loop header: mismatched parentheses.";
constexpr const char* kForEmptyCondition =
    "Incorrect format of the \"for\" loop header: the condition statement is empty.";
constexpr const char* kForBodyKeyword =
    "If the first keyword inside the body of a \"for\" loop is \"if\", \"while\" or \"for\", then the entire body of "
    "the loop must be enclosed by braces.";
constexpr const char* kForThenBrace = "The header of a \"for\" loop cannot be followed by the right brace.";
constexpr const char* kBraceAfterStatement = "The left brace cannot be placed after a statement.";

bool IsBlankText(const std::string& text) { return OnlyBlanks(text.c_str()); }

// The first character of `set` at or after `from` that lies outside double
// quotes; npos when there is none (or the quote holding it is not closed).
size_t FindOutsideQuotes(const std::string& text, size_t from, const char* set) {
  bool quoted = false;
  for (size_t i = from; i < text.size(); ++i) {
    // Each '"' flips the state, so a doubled quote inside a string leaves it quoted. In `a "x;y";
    // b` the ';' found is the one behind the closing quote.
    if (text[i] == '"') quoted = !quoted;
    if (!quoted && std::strchr(set, text[i]) != nullptr) return i;
  }
  return std::string::npos;
}

// The lines of the text: a line ends at a carriage return, a line feed, or
// the pair of them.
std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    char ch = text[i];
    if (ch != '\r' && ch != '\n') {
      line += ch;
      continue;
    }
    lines.push_back(line);
    line.clear();
    // Skipping the '\n' of a "\r\n" pair keeps the pair from ending a second, empty line. "\n\n"
    // still gives an empty line.
    if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  // A final line without a line end is kept only when it is non-empty, so text ending in a line
  // break adds no trailing empty line.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// A header ("if (...)", "while (...)", "else"), possibly behind other
// headers ("if (a) while (b)"), whose body has not begun: a '{' may follow.
bool AwaitsBody(const std::string& text) {
  // Blank text behind the headers means the body has not begun, as with "if (a) " behind its ')'.
  if (OnlyBlanks(text.c_str())) return true;
  size_t open = 0;
  std::string keyword;
  if (OpensWithHeader(text, &open, &keyword)) {
    size_t close = ClosingParenthesis(text, open);
    // For "if (a) while (b)", the rest " while (b)" recurses to a blank rest and gives true. For
    // "if (a) x = 1", the rest is neither a header nor "else" and gives false. An unclosed '('
    // also gives false.
    return close != std::string::npos && AwaitsBody(text.substr(close + 1));
  }
  // The + 4 steps over "else" past its leading blanks. OpensWithElse has already checked the
  // character behind it.
  return OpensWithElse(text) && AwaitsBody(SkipBlanks(text.c_str()) + 4);
}

bool AwaitsBody(const STATEMENTSEGMENT& segment) {
  // A segment that ended at ';', '{' or '}' is complete, so a brace behind it opens no body.
  if (segment.terminator != '\0') return false;
  // In string form blank text counts as awaiting, so it is ruled out here: a blank segment is not
  // a header.
  return segment.forHeader || (!OnlyBlanks(segment.text.c_str()) && AwaitsBody(segment.text));
}

// Whether a '{' may open a body after the text in front of it on its segment
// (blank: the segment before decides).
bool BraceOpensBody(const std::string& text, const std::vector<STATEMENTSEGMENT>& segments) {
  // For "if (a)" on one line and "{" on the next, the brace's own text is blank, and the
  // unterminated segment "if (a)" awaits its body. With no segments yet, a leading '{' is refused.
  if (IsBlankText(text)) return !segments.empty() && AwaitsBody(segments.back());
  return AwaitsBody(text);
}

// Appends to a vector owned by the caller. line_ is stamped on each new segment, and depth_
// carries the count of open braces across CutLine calls.
class SegmentCutter {
 public:
  SegmentCutter(std::vector<STATEMENTSEGMENT>* segments) : segments_(segments) {}
  COMPILEFAULT CutLine(const std::string& line, int lineIndex);

 private:
  COMPILEFAULT CutFor(const std::string& line, size_t* position);
  COMPILEFAULT CutForBody(const std::string& line, size_t* position, STATEMENTSEGMENT header);
  COMPILEFAULT Add(const std::string& text, char terminator, const std::string& line, size_t after);

  std::vector<STATEMENTSEGMENT>* segments_;
  int line_ = 0;
  int depth_ = 0;  // braces open
};

COMPILEFAULT SegmentCutter::Add(const std::string& text, char terminator, const std::string& line, size_t after) {
  // Empty pieces such as those of ";;", or a blank unterminated tail, are dropped. A brace is
  // always kept, because it changes the nesting.
  if (IsBlankText(text) && terminator != '{' && terminator != '}') return {};
  if (terminator == '{' && !BraceOpensBody(text, *segments_)) return Fault(kBraceAfterStatement);
  STATEMENTSEGMENT segment;
  segment.text = text;
  segment.terminator = terminator;
  segment.line = line_;
  if (terminator == '{') ++depth_;
  if (terminator == '}') {
    // The depth drops before the segment is pushed, so an unmatched '}' is reported and never
    // stored.
    if (--depth_ < 0) return Fault("Error: mismatched braces.");
    // after is the index just behind the '}'. The flags record whether the line goes on, and
    // whether the next thing is another '}', as in "} }".
    const char* rest = SkipBlanks(line.c_str() + after);
    segment.braceNotLast = *rest != '\0';
    segment.braceBeforeBrace = *rest == '}';
  }
  segments_->push_back(segment);
  return {};
}

COMPILEFAULT SegmentCutter::CutLine(const std::string& line, int lineIndex) {
  line_ = lineIndex;
  size_t position = 0;
  while (position < line.size()) {
    size_t open = 0;
    std::string keyword;
    std::string rest = line.substr(position);
    // A "for" header anywhere on the line, even after an earlier ';', goes to CutFor. CutFor moves
    // position past what it consumed, and the loop goes on from there.
    if (OpensWithHeader(rest, &open, &keyword) && EqualNoCase(keyword, "for")) {
      COMPILEFAULT fault = CutFor(line, &position);
      if (fault) return fault;
      continue;
    }
    size_t end = FindOutsideQuotes(line, position, ";{}");
    // No terminator is left, so the rest becomes an unterminated segment. The next segment, such
    // as a '{' on a later line, judges it.
    if (end == std::string::npos) return Add(rest, '\0', line, line.size());
    COMPILEFAULT fault = Add(line.substr(position, end - position), line[end], line, end + 1);
    if (fault) return fault;
    position = end + 1;
  }
  return {};
}

// "for (init; condition; step)" from *position: the init segment, the header
// segment with the step, and what follows the header on its line.
COMPILEFAULT SegmentCutter::CutFor(const std::string& line, size_t* position) {
  // OpensWithHeader found "for" and a '(' at rest, so the first '(' from position is the header's
  // own.
  size_t open = line.find('(', *position);
  size_t semicolons[2] = {0, 0};
  int count = 0;
  bool quoted = false;
  size_t close = std::string::npos;
  int parentheses = 0;
  for (size_t i = open; i < line.size(); ++i) {
    char ch = line[i];
    if (ch == '"') quoted = !quoted;
    if (quoted) continue;
    if (ch == '{' || ch == '}') return Fault(kForBraces);
    if (ch == ';') {
      // A third ';' inside the parentheses is refused at once. Fewer than two are refused after
      // the scan.
      if (count == 2) return Fault(kForSemicolons);
      semicolons[count++] = i;
    }
    if (ch == '(') ++parentheses;
    // The count starts at the header's own '(', so a nested call such as f(x) in the condition
    // does not end the header.
    if (ch == ')' && --parentheses == 0) {
      close = i;
      break;
    }
  }
  if (close == std::string::npos) return Fault(kForParentheses);
  if (count != 2) return Fault(kForSemicolons);
  // For "for (i = 0; i < n; i++)", init is "i = 0", condition " i < n" and step (below) " i++".
  std::string init = line.substr(open + 1, semicolons[0] - open - 1);
  std::string condition = line.substr(semicolons[0] + 1, semicolons[1] - semicolons[0] - 1);
  // A blank init, as in "for (; i < n; i++)", adds no segment. A non-blank one is pushed directly,
  // not through Add.
  if (!IsBlankText(init)) {
    STATEMENTSEGMENT segment;
    segment.text = init;
    segment.terminator = ';';
    segment.line = line_;
    segments_->push_back(segment);
  }
  if (IsBlankText(condition)) return Fault(kForEmptyCondition);
  STATEMENTSEGMENT header;
  header.text = condition;
  header.forHeader = true;
  header.forStep = line.substr(semicolons[1] + 1, close - semicolons[1] - 1);
  header.line = line_;
  *position = close + 1;
  return CutForBody(line, position, header);
}

COMPILEFAULT SegmentCutter::CutForBody(const std::string& line, size_t* position, STATEMENTSEGMENT header) {
  const char* rest = SkipBlanks(line.c_str() + *position);
  // A '}' right behind the header would leave the loop without a body.
  if (*rest == '}') return Fault(kForThenBrace);
  // The header carries the '{' and opens a depth level, so its body's '}' later closes it like any
  // other brace.
  if (*rest == '{') {
    header.terminator = '{';
    ++depth_;
    segments_->push_back(header);
    *position = static_cast<size_t>(rest - line.c_str()) + 1;
    return {};
  }
  // Pushed without a terminator, the header awaits its body, so BraceOpensBody accepts a '{' that
  // opens the next line.
  if (*rest == '\0') {
    segments_->push_back(header);
    *position = line.size();
    return {};
  }
  // A one-statement body on the header's line, given braces.
  size_t open = 0;
  std::string keyword;
  // A nested if, while or for on the header's line is refused, since the added braces hold only
  // one statement.
  if (OpensWithHeader(rest, &open, &keyword)) return Fault(kForBodyKeyword);
  size_t start = static_cast<size_t>(rest - line.c_str());
  size_t end = FindOutsideQuotes(line, start, ";{}");
  // For example, "for (...) x = 1 {" is refused.
  if (end != std::string::npos && line[end] == '{') return Fault(kBraceAfterStatement);
  // The body is wrapped as a '{' on the header, the statement with ';', and a '}' segment. These
  // braces are pushed directly, so depth_ does not change.
  header.terminator = '{';
  segments_->push_back(header);
  STATEMENTSEGMENT body;
  // Without a terminator, the rest of the line is the body.
  body.text = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
  body.terminator = ';';
  body.line = line_;
  segments_->push_back(body);
  STATEMENTSEGMENT closing;
  closing.terminator = '}';
  closing.line = line_;
  // After this push, position moves past a ';' that ends the body but stays on a '}'. CutLine then
  // cuts that '}' next as the closing of an outer block.
  segments_->push_back(closing);
  *position = end == std::string::npos ? line.size() : (line[end] == ';' ? end + 1 : end);
  return {};
}

}  // namespace

std::string WithoutComment(const std::string& line) {
  bool quoted = false;  // a doubled quote inside a string toggles twice
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    // Only "//" outside quotes starts a comment. A single '/', such as a division, stays.
    if (!quoted && line[i] == '/' && i + 1 < line.size() && line[i + 1] == '/') return line.substr(0, i);
  }
  return line;
}

bool OpensWithHeader(const std::string& text, size_t* open, std::string* keyword) {
  const char* start = SkipBlanks(text.c_str());
  // The words match in any case, and blanks may come before the '('. In "ifx (" a non-blank
  // character follows "if", so it is no header.
  for (const char* word : {"if", "while", "for"}) {
    size_t n = std::strlen(word);
    if (!EqualNoCaseN(start, word, n)) continue;
    const char* after = SkipBlanks(start + n);
    if (*after != '(') continue;
    *open = static_cast<size_t>(after - text.c_str());
    *keyword = word;
    return true;
  }
  return false;
}

bool OpensWithElse(const std::string& text) {
  const char* start = SkipBlanks(text.c_str());
  if (!EqualNoCaseN(start, "else", 4)) return false;
  char behind = start[4];
  // So "elsewhere" is no "else", but "else{" is.
  return behind == '\0' || IsBlank(behind) || behind == '{';
}

size_t ClosingParenthesis(const std::string& text, size_t open) {
  int depth = 0;
  bool quoted = false;
  for (size_t i = open; i < text.size(); ++i) {
    if (text[i] == '"') quoted = !quoted;
    if (quoted) continue;
    if (text[i] == '(') ++depth;
    // Depth is 1 after the '(' at open, so the ')' that brings it back to 0 is the match. A ')'
    // inside quotes is skipped.
    if (text[i] == ')' && --depth == 0) return i;
  }
  return std::string::npos;
}

COMPILEFAULT CutStatementSegments(const std::string& text, int firstLine, std::vector<STATEMENTSEGMENT>* segments,
                                  int* faultLine) {
  SegmentCutter cutter(segments);
  std::vector<std::string> lines = TextLines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    COMPILEFAULT fault = cutter.CutLine(WithoutComment(lines[i]), firstLine + static_cast<int>(i));
    // *faultLine is set only on a fault. It is the index-based number, so empty lines still count.
    if (fault) {
      *faultLine = firstLine + static_cast<int>(i);
      return fault;
    }
  }
  return {};
}
