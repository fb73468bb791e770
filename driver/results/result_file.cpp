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

bool LockResultFolder(const std::string& folder, bool* busy, int* error) {
  return HoldFileLock(JoinPath(folder, kResultFolderLockName), busy, error);
}
