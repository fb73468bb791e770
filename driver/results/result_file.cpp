#include "driver/results/result_file.h"

#include <cerrno>

#include "platform/paths.h"

const char* const kPartialSuffix = ".partial";
const char* const kResultFolderLockName = ".trenqual_lock";

std::string PartialName(const std::string& name) { return name + kPartialSuffix; }

FILE* OpenPartialFile(const std::string& name, const char* mode) { return fopen(PartialName(name).c_str(), mode); }

bool ClosePartialFile(FILE* file, const std::string& name, std::string* reason) {
  // The stream's error flag is sticky: checked here, it covers every write.
  const std::string failure = CloseWrittenFile(file);
  if (reason != nullptr) *reason = failure;
  if (!failure.empty()) RemovePartialFile(name);
  return failure.empty();
}

bool PlacePartialFile(const std::string& name, std::string* reason) {
  if (ReplaceFile(PartialName(name), name)) return true;
  if (reason != nullptr) *reason = SystemErrorText(errno);
  RemovePartialFile(name);
  return false;
}

void RemovePartialFile(const std::string& name) { RemoveFile(PartialName(name)); }

bool CloseCheckedFile(FILE*& file, const std::string& name) {
  if (file == nullptr) return true;
  const std::string reason = CloseWrittenFile(file);
  file = nullptr;
  if (!reason.empty()) printf("Error: File \"%s\" could not be written: %s.\n", name.c_str(), reason.c_str());
  return reason.empty();
}

bool FileWrittenSoFar(FILE*& file, const std::string& name) {
  if (file == nullptr) return true;
  if (ferror(file) == 0 && fflush(file) == 0) return true;
  CloseCheckedFile(file, name);
  return false;
}

namespace {
// The lock file this run made in a folder it has not prepared for its
// results: a run that ends before it does removes it again.
std::string madeLock;
}  // namespace

bool LockResultFolder(const std::string& folder, bool* busy, int* error) {
  const std::string lock = JoinPath(folder, kResultFolderLockName);
  bool created = false;
  if (!HoldFileLock(lock, busy, error, &created)) return false;
  if (created) madeLock = lock;
  return true;
}

void KeepResultFolderLock() { madeLock.clear(); }

void RemoveUnkeptResultFolderLock() {
  if (!madeLock.empty()) RemoveHeldLockFile(madeLock);
  madeLock.clear();
}
