#include "driver/results/result_file.h"

#include "platform/paths.h"

const char* const kPartialSuffix = ".partial";

std::string PartialName(const std::string& name) { return name + kPartialSuffix; }

bool IsPartialName(const std::string& name, std::string* resultName) {
  const std::string suffix = kPartialSuffix;
  if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
    return false;
  if (resultName != nullptr) *resultName = name.substr(0, name.size() - suffix.size());
  return true;
}

FILE* OpenPartialFile(const std::string& name, const char* mode) { return fopen(PartialName(name).c_str(), mode); }

bool ClosePartialFile(FILE* file, const std::string& name) {
  // The stream's error flag is sticky: checked here, it covers every write.
  bool ok = ferror(file) == 0;
  ok = fclose(file) == 0 && ok;
  if (!ok) RemovePartialFile(name);
  return ok;
}

bool PlacePartialFile(const std::string& name) {
  if (ReplaceFile(PartialName(name), name)) return true;
  RemovePartialFile(name);
  return false;
}

void RemovePartialFile(const std::string& name) { RemoveFile(PartialName(name)); }
