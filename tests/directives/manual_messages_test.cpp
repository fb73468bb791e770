// The user manual against the program's messages: every message that a user
// can meet (errors, warnings and the messages that end a run) is read from the
// program's sources and must appear in the manual, with example values in the
// places of its conversions.
//
// A message is a run of adjacent string literals (the <cinttypes> macros such
// as PRIu64 between them read as a conversion) in the sources of driver/,
// language/, geometry/, transport/, gpu/, platform/ and core/ whose text, with
// leading line ends, blanks and asterisks removed,
//   - begins with "Error", "Warning", "Fatal error", "Geometry error" or
//     "CUDA error", or
//   - begins with a capital letter and says that something failed: it holds
//     "could not", "cannot", "invalid", "wrong", "incorrect", "illegal",
//     "is missing", "are missing", "incompatible", "not allowed", "not found",
//     "too large", "must", "failed" or "exceeds".
// language/messages.cpp is left to the language's own test, which holds the
// manual's table of numbered messages (6.11) to its texts one by one.
//
// A message is found in the manual when its text, whitespace runs read as one
// blank and each conversion standing for a value, occurs there: %d and the
// other integer conversions stand for an integer, %g and the other floating
// conversions for a number, %c for one character, %s for any text. Where the
// manual gives no example value it writes a placeholder in angle brackets
// (<n>, <file>, <value>), which stands for a value of any kind. A value never
// crosses a backquote or a table cell and is at most 300 characters long.
// GCC 12 with the address sanitizer warns of an uninitialised std::function
// inside libstdc++'s <regex> automaton: a false warning of the library's code.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The messages that are no user's business, each with its reason.
const std::set<std::string> kExempt = {
    // The scheduler's own consistency checks: a task in a state that no stage
    // gives it, a state list longer than the tasks. They report a fault of the
    // program, not of the input.
    "Fatal error in task No. %d: invalid task state %d.",
    "Fatal error in task No. %d: the list of task state %d is full.",
    // The device's element table built from the host's: a missing element is
    // a fault of the upload, which the set-up has already checked.
    "CUDA error (element %d not found in the device's copy of the element data).",
};

const char* const kFolders[] = {"driver", "language", "geometry", "transport", "gpu", "platform", "core"};
const char* const kExtensions[] = {".cpp", ".h", ".cu", ".cuh", ".inc"};
const char* const kOpenings[] = {"Error", "Warning", "Fatal error", "Geometry error", "CUDA error"};
const char* const kFailures[] = {"could not",  "cannot",      "invalid",      "Invalid",     "Wrong",
                                 "wrong",      "Incorrect",   "incorrect",    "Illegal",     "illegal",
                                 "is missing", "are missing", "incompatible", "not allowed", "not found",
                                 "too large",  "must",        "failed",       "exceeds"};

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Whitespace runs as one blank, no blank at either end.
std::string Collapse(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (std::isspace(static_cast<unsigned char>(c)) != 0) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The text of a string literal's body, escapes read.
std::string Unescape(const std::string& body) {
  std::string out;
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '\\' || i + 1 == body.size()) {
      out += body[i];
      continue;
    }
    const char e = body[++i];
    out += e == 'n' ? '\n' : e == 't' ? '\t' : e;
  }
  return out;
}

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// The runs of adjacent string literals of one source file, with their lines.
std::vector<std::pair<std::string, int>> LiteralRuns(const std::string& src) {
  std::vector<std::pair<std::string, int>> runs;
  std::string run;
  int runLine = 0;
  bool open = false;  // the last token was a literal (or a PRI macro after one)
  int line = 1;
  size_t i = 0;
  auto close = [&] {
    if (open) runs.emplace_back(run, runLine);
    open = false;
    run.clear();
  };
  while (i < src.size()) {
    const char c = src[i];
    if (c == '\n') ++line;
    if (std::isspace(static_cast<unsigned char>(c)) != 0) {
      ++i;
    } else if (src.compare(i, 2, "//") == 0) {
      i = src.find('\n', i);
      if (i == std::string::npos) i = src.size();
    } else if (src.compare(i, 2, "/*") == 0) {
      const size_t end = src.find("*/", i + 2);
      const size_t stop = end == std::string::npos ? src.size() : end + 2;
      line +=
          static_cast<int>(std::count(src.begin() + static_cast<long>(i), src.begin() + static_cast<long>(stop), '\n'));
      i = stop;
    } else if (c == '"') {
      size_t j = i + 1;
      while (j < src.size() && src[j] != '"') j += src[j] == '\\' ? 2 : 1;
      if (!open) runLine = line;
      run += Unescape(src.substr(i + 1, j - i - 1));
      open = true;
      i = j + 1;
    } else if (c == '\'' && !(i > 0 && std::isalnum(static_cast<unsigned char>(src[i - 1])) != 0)) {
      size_t j = i + 1;
      while (j < src.size() && src[j] != '\'') j += src[j] == '\\' ? 2 : 1;
      close();
      i = j + 1;
    } else if (IsWordChar(c)) {
      size_t j = i;
      while (j < src.size() && IsWordChar(src[j])) ++j;
      const std::string word = src.substr(i, j - i);
      const bool pri =
          word.size() == 6 && word.compare(0, 3, "PRI") == 0 && (word.substr(4) == "64" || word.substr(4) == "32");
      if (open && pri) {
        run += word[3];
      } else if (word == "R" && j < src.size() && src[j] == '"') {
        const size_t paren = src.find('(', j);
        const std::string delimiter = ")" + src.substr(j + 1, paren - j - 1) + "\"";
        const size_t end = src.find(delimiter, paren);
        if (!open) runLine = line;
        run += src.substr(paren + 1, end - paren - 1);
        line += static_cast<int>(
            std::count(src.begin() + static_cast<long>(j), src.begin() + static_cast<long>(end), '\n'));
        open = true;
        j = end + delimiter.size();
      } else {
        close();
      }
      i = j;
    } else {
      close();
      ++i;
    }
  }
  close();
  return runs;
}

// The message a literal run holds, or "" when it holds none.
std::string MessageOf(const std::string& literal) {
  const size_t first = literal.find_first_not_of("\n\t *");
  if (first == std::string::npos) return "";
  std::string text = literal.substr(first);
  const size_t last = text.find_last_not_of("\n\t *");
  text = Collapse(text.substr(0, last + 1));
  for (const char* opening : kOpenings) {
    if (text.rfind(opening, 0) == 0) return text;
  }
  if (std::isupper(static_cast<unsigned char>(text[0])) == 0) return "";
  for (const char* failure : kFailures) {
    if (text.find(failure) != std::string::npos) return text;
  }
  return "";
}

// Every message of the sources, with the places that print it.
std::map<std::string, std::vector<std::string>> ProgramMessages() {
  const std::filesystem::path root = TQ_SOURCE_DIR;
  std::map<std::string, std::vector<std::string>> messages;
  for (const char* folder : kFolders) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder)) {
      const std::string extension = entry.path().extension().string();
      if (std::find(std::begin(kExtensions), std::end(kExtensions), extension) != std::end(kExtensions)) {
        files.push_back(entry.path());
      }
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      const std::string name = std::filesystem::relative(file, root).generic_string();
      if (name == "language/messages.cpp") continue;
      for (const auto& [literal, line] : LiteralRuns(ReadFile(file))) {
        const std::string message = MessageOf(literal);
        if (!message.empty()) messages[message].push_back(name + ":" + std::to_string(line));
      }
    }
  }
  return messages;
}

// A format cut at its conversions: the texts between them and the kind of
// each ('d' integer, 'g' number, 'c' character, 's' text).
struct FORMAT {
  std::vector<std::string> texts;
  std::string kinds;
};

FORMAT Split(const std::string& format) {
  static const std::regex conversion(
      R"(%[-+ #0]*(\*|[0-9]+)?(\.(\*|[0-9]+))?(hh|h|ll|l|z|j|t|L)?([diouxXeEfFgGcsp%]))");
  FORMAT f;
  std::string text;
  size_t at = 0;
  for (auto m = std::sregex_iterator(format.begin(), format.end(), conversion); m != std::sregex_iterator(); ++m) {
    text += format.substr(at, static_cast<size_t>(m->position()) - at);
    at = static_cast<size_t>(m->position() + m->length());
    const char kind = m->str(5)[0];
    if (kind == '%') {
      text += '%';
      continue;
    }
    f.texts.push_back(text);
    text.clear();
    f.kinds += std::string("diouxX").find(kind) != std::string::npos   ? 'd'
               : std::string("eEfFgG").find(kind) != std::string::npos ? 'g'
               : kind == 'c'                                           ? 'c'
                                                                       : 's';
  }
  f.texts.push_back(text + format.substr(at));
  return f;
}

bool ValueFits(const std::string& value, char kind) {
  if (value.size() > 300 || value.find('`') != std::string::npos || value.find(" | ") != std::string::npos) {
    return false;
  }
  static const std::regex placeholder(R"(<[a-z][a-z0-9 _-]*>)");
  if (std::regex_match(value, placeholder)) return true;
  static const std::regex integer(R"([-+]?[0-9]+)");
  static const std::regex number(R"([-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?|[-+]?inf|nan)");
  if (kind == 'd') return std::regex_match(value, integer);
  if (kind == 'g') return std::regex_match(value, number);
  if (kind == 'c') return value.size() == 1;
  return true;
}

// Whether texts[k..] match from position at of the manual, the value of
// conversion k-1 ending there (searching every place of each text).
bool MatchFrom(const FORMAT& f, size_t k, const std::string& manual, size_t at) {
  if (k == f.texts.size()) return true;
  const char kind = f.kinds[k - 1];
  const std::string& text = f.texts[k];
  if (text.empty()) {
    if (k + 1 == f.texts.size()) return true;  // a value closes the message
    for (size_t n = 1; n <= 40 && at + n <= manual.size(); ++n) {
      if (ValueFits(manual.substr(at, n), kind) && MatchFrom(f, k + 1, manual, at + n)) return true;
    }
    return false;
  }
  for (size_t p = manual.find(text, at); p != std::string::npos && p - at <= 300; p = manual.find(text, p + 1)) {
    if (ValueFits(manual.substr(at, p - at), kind) && MatchFrom(f, k + 1, manual, p + text.size())) return true;
  }
  return false;
}

bool InManual(const std::string& message, const std::string& manual) {
  FORMAT f = Split(message);
  if (f.texts[0].empty() && f.texts.size() > 1) {  // a value opens the message
    f.texts.erase(f.texts.begin());
    f.kinds.erase(0, 1);
  }
  for (size_t p = manual.find(f.texts[0]); p != std::string::npos; p = manual.find(f.texts[0], p + 1)) {
    if (MatchFrom(f, 1, manual, p + f.texts[0].size())) return true;
  }
  return false;
}

// The manual's text as the test reads it: a table's "\|" is "|".
std::string ManualText() {
  std::string text = ReadFile(TQ_MANUAL_PATH);
  for (size_t p = text.find("\\|"); p != std::string::npos; p = text.find("\\|", p)) text.erase(p, 1);
  return Collapse(text);
}

TEST(ManualCoverage, TheReaderFindsMessagesAsTheProgramWritesThem) {
  const auto runs = LiteralRuns(
      "printf(\"\\nError: %\" PRIu64 \" cells\"  // a comment \"not a literal\"\n"
      "       \" of \\\"%s\\\".\\n\", n, name);  char q = '\"'; /* \"nor this\" */ x(\"Warning: %c\");");
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(MessageOf(runs[0].first), "Error: %u cells of \"%s\".");
  EXPECT_EQ(runs[1].second, 2);
  EXPECT_EQ(MessageOf("Keyword \"%s\" is missing.\n"), "Keyword \"%s\" is missing.");
  EXPECT_EQ(MessageOf("Elapsed time = %g s.\n"), "");
  EXPECT_EQ(MessageOf("(it must be positive)"), "");
  const std::string manual = "| `Error: The cell C12 of \"lead\" (2.5e-3 cm) is x.` | meaning |";
  EXPECT_TRUE(InManual("Error: The cell C%d of \"%s\" (%g cm) is %c.", manual));
  EXPECT_FALSE(InManual("Error: The cell C%d of \"%s\" (%d cm) is %c.", manual));  // 2.5e-3 is no integer
  EXPECT_FALSE(InManual("Error: The cell C%d of \"%s\" (%g cm) is %c. More.", manual));
  EXPECT_TRUE(InManual("%s of \"%s\" (%-.3g cm) is %c.", manual));
  EXPECT_TRUE(InManual("100 %% sure: %s", "100 % sure: anything"));
  EXPECT_TRUE(
      InManual("Error: The cell C%d of \"%s\" (%g cm) is %c.", "Error: The cell C<n> of \"<name>\" (<x> cm) is <c>."));
}

TEST(ManualCoverage, TheManualGivesEveryMessageOfTheProgram) {
  const auto messages = ProgramMessages();
  ASSERT_GT(messages.size(), 500u);
  const std::string manual = ManualText();
  ASSERT_GT(manual.size(), 10000u);
  int documented = 0;
  for (const auto& [message, places] : messages) {
    if (kExempt.count(message) != 0) continue;
    if (InManual(message, manual)) {
      ++documented;
    } else {
      ADD_FAILURE() << "not in the manual: " << message << "\n  (" << places[0] << ")";
    }
  }
  for (const std::string& exempt : kExempt) {
    EXPECT_EQ(messages.count(exempt), 1u) << "an exempt message that the program no longer has: " << exempt;
  }
  RecordProperty("messages", static_cast<int>(messages.size()));
  RecordProperty("documented", documented);
}

}  // namespace
