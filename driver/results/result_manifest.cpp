#include "driver/results/result_manifest.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "driver/results/result_file.h"
#include "platform/paths.h"

namespace {

constexpr const char* kManifestHeader = "file\thistories\tplacing";
constexpr int64_t kNotWritten = -1;  // the file is not in the folder

struct MANIFESTENTRY {
  std::string name;                 // in the folder
  int64_t histories = kNotWritten;  // the histories the file holds
  int64_t placing = kNotWritten;    // those of the writing being renamed into place
  int64_t expected = kNotWritten;   // a file of the run's end: its histories once it is written
};

// The manifest of the run: empty folder = none kept.
std::string manifestFolder;
std::string manifestName;
std::vector<MANIFESTENTRY> entries;

// A manifest line names a file of the folder itself: nothing that leaves it
// or reaches a folder, and never the lock the run holds there.
bool PlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name != kResultFolderLockName;
}

MANIFESTENTRY& EntryOf(const std::string& name) {
  for (MANIFESTENTRY& e : entries) {
    if (e.name == name) return e;
  }
  entries.push_back(MANIFESTENTRY{name});
  return entries.back();
}

void PrintHistories(FILE* f, int64_t histories) {
  if (histories == kNotWritten)
    fputs("-", f);
  else
    fprintf(f, "%" PRId64, histories);
}

// Written under a temporary name and renamed: a reader never meets half a
// manifest.
bool WriteManifest(std::string* reason = nullptr) {
  if (manifestFolder.empty()) return true;
  const std::string path = ResultManifestPath();
  FILE* f = OpenPartialFile(path, "w");
  if (f == nullptr) {
    if (reason != nullptr) *reason = SystemErrorText(errno);
    return false;
  }
  fprintf(f, "%s\n", kManifestHeader);
  for (const MANIFESTENTRY& e : entries) {
    fprintf(f, "%s\t", e.name.c_str());
    PrintHistories(f, e.histories);
    if (e.placing != kNotWritten) {
      fputc('\t', f);
      PrintHistories(f, e.placing);
    }
    fputc('\n', f);
  }
  return ClosePartialFile(f, path, reason) && PlacePartialFile(path, reason);
}

}  // namespace

std::string ResultManifestName(const std::string& outputFileName) {
  std::string name;
  SplitPath(outputFileName, nullptr, &name, nullptr);
  return name + "_files.txt";
}

std::vector<std::string> ReadResultManifest(const std::string& folder, const std::string& name) {
  std::vector<std::string> names;
  FILE* f = OpenRegularFileForReading(JoinPath(folder, name), "r");
  if (f == nullptr) return names;
  std::string line;
  bool header = true;
  for (int c = fgetc(f);; c = fgetc(f)) {
    if (c != '\n' && c != EOF) {
      line += static_cast<char>(c);
      continue;
    }
    const std::string file = line.substr(0, line.find('\t'));
    if (!header && PlainName(file)) names.push_back(file);
    header = false;
    line.clear();
    if (c == EOF) break;
  }
  fclose(f);
  return names;
}

bool BeginResultManifest(const std::string& folder, const std::string& name, const std::vector<std::string>& names,
                         std::string* reason) {
  manifestFolder = folder;
  manifestName = name;
  entries.clear();
  for (const std::string& n : names) EntryOf(n);
  return WriteManifest(reason);
}

bool AddToResultManifest(const std::string& path) {
  if (manifestFolder.empty()) return true;
  EntryOf(FileNameOf(path));
  return WriteManifest();
}

void MarkResultFilePlacing(const std::string& path, uint64_t histories) {
  if (manifestFolder.empty()) return;
  EntryOf(FileNameOf(path)).placing = static_cast<int64_t>(histories);
}

bool WriteResultManifest(std::string* reason) { return WriteManifest(reason); }

void MarkResultFilePlaced(const std::string& path) {
  if (manifestFolder.empty()) return;
  MANIFESTENTRY& e = EntryOf(FileNameOf(path));
  if (e.placing == kNotWritten) return;
  e.histories = e.placing;
  e.placing = kNotWritten;
}

void DropResultFileMark(const std::string& path) {
  if (!manifestFolder.empty()) EntryOf(FileNameOf(path)).placing = kNotWritten;
}

void ExpectResultFile(const std::string& path, uint64_t histories) {
  if (!manifestFolder.empty()) EntryOf(FileNameOf(path)).expected = static_cast<int64_t>(histories);
}

bool PlaceResultFile(const std::string& path, std::string* reason) {
  MANIFESTENTRY* e = manifestFolder.empty() ? nullptr : &EntryOf(FileNameOf(path));
  if (e == nullptr || e->expected == kNotWritten) return PlacePartialFile(path, reason);
  e->placing = e->expected;
  e->expected = kNotWritten;
  // A manifest that cannot be written still names the file as not there; the
  // run's end reports it.
  WriteManifest();
  const bool placed = PlacePartialFile(path, reason);
  if (placed) e->histories = e->placing;
  e->placing = kNotWritten;
  if (!placed) WriteManifest();  // no mark of a file that is not there
  return placed;
}

bool SettleResultManifest(std::string* reason) {
  for (MANIFESTENTRY& e : entries) e.placing = e.expected = kNotWritten;
  return WriteManifest(reason);
}

void EndResultManifest() {
  manifestFolder.clear();
  manifestName.clear();
  entries.clear();
}

std::string ResultManifestPath() { return manifestFolder.empty() ? "" : JoinPath(manifestFolder, manifestName); }
