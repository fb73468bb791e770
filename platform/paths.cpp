#include "platform/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

bool FileExists(const std::string& name) {
  struct stat status;
  return !name.empty() && stat(name.c_str(), &status) == 0;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  std::error_code errorA;
  std::error_code errorB;
  const std::filesystem::path placeA = std::filesystem::weakly_canonical(a, errorA);
  const std::filesystem::path placeB = std::filesystem::weakly_canonical(b, errorB);
  return !errorA && !errorB && placeA == placeB;
}

bool IsAbsolutePath(const std::string& path) { return !path.empty() && path[0] == kPathSeparator; }

std::string WithTrailingSeparator(std::string folder) {
  if (!folder.empty() && folder.back() != kPathSeparator) folder += kPathSeparator;
  return folder;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return WithTrailingSeparator(folder) + name;
}

void SplitPath(const std::string& path, std::string* folder, std::string* name, std::string* extension) {
  size_t nameStart = path.rfind(kPathSeparator);
  nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
  size_t dot = path.rfind('.');
  // A leading dot names a hidden file, not an extension.
  if (dot == std::string::npos || dot <= nameStart) dot = path.size();
  if (folder) *folder = path.substr(0, nameStart);
  if (name) *name = path.substr(nameStart, dot - nameStart);
  if (extension) *extension = path.substr(dot);
}

std::string FileNameOf(const std::string& path) {
  const size_t separator = path.rfind(kPathSeparator);
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string CurrentFolder() {
  std::vector<char> buffer(PATH_MAX);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return "";
    buffer.resize(buffer.size() * 2);
  }
  return WithTrailingSeparator(buffer.data());
}

bool ExecutableFolderFromSystem(std::string* folder) {
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return false;
    if (static_cast<size_t>(length) < buffer.size()) {
      SplitPath(std::string(buffer.data(), length), folder, nullptr, nullptr);
      return !folder->empty();
    }
    buffer.resize(buffer.size() * 2);
  }
}

bool FindFileOnPath(const std::string& name, std::string* path) {
  *path = name;
  if (IsAbsolutePath(name)) return true;
  if (name.find(kPathSeparator) != std::string::npos) {
    std::string full = CurrentFolder() + name;
    if (!FileExists(full)) return false;
    *path = full;
    return true;
  }
  const char* searchPath = std::getenv("PATH");
  if (searchPath == nullptr) return false;
  std::string folders = searchPath;
  size_t start = 0;
  while (start <= folders.size() && !folders.empty()) {
    size_t end = folders.find(kSearchPathSeparator, start);
    if (end == std::string::npos) end = folders.size();
    std::string folder = folders.substr(start, end - start);
    // An empty entry of PATH stands for the current folder.
    std::string candidate = JoinPath(folder.empty() ? CurrentFolder() : folder, name);
    if (FileExists(candidate)) {
      *path = candidate;
      return true;
    }
    start = end + 1;
  }
  return false;
}

bool IsFolder(const std::string& name) {
  struct stat status;
  return stat(name.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool MakeFolder(const std::string& folder) {
  if (mkdir(folder.c_str(), 0777) == 0) return true;
  struct stat status;
  return errno == EEXIST && stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool AbsentOrRegularFile(const std::string& name) {
  struct stat status;
  if (stat(name.c_str(), &status) != 0) return errno == ENOENT;
  return S_ISREG(status.st_mode);
}

FILE* OpenRegularFileForReading(const std::string& name, const char* mode, bool* notRegular) {
  if (notRegular != nullptr) *notRegular = false;
  const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat status;
  const bool known = fstat(fd, &status) == 0;
  const bool regular = known && S_ISREG(status.st_mode);
  const int flags = fcntl(fd, F_GETFL);
  FILE* stream = nullptr;
  if (regular && flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) stream = fdopen(fd, mode);
  if (notRegular != nullptr) *notRegular = !regular;
  if (stream == nullptr) {
    // errno says why: the call that failed set it; a file that is no regular
    // one gets the reason a reader would meet in it.
    const int reason = !known || regular ? errno : S_ISDIR(status.st_mode) ? EISDIR : ESPIPE;
    close(fd);
    errno = reason;
  }
  return stream;
}

bool IsRegularStream(FILE* stream) {
  struct stat status;
  return stream != nullptr && fstat(fileno(stream), &status) == 0 && S_ISREG(status.st_mode);
}

bool IsDeviceFolder(const std::string& folder) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return false;
  bool devices = false;
  while (const dirent* entry = readdir(dir)) {
    unsigned char type = entry->d_type;
    struct stat status;
    if (type == DT_UNKNOWN && fstatat(dirfd(dir), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
      type = S_ISCHR(status.st_mode) ? DT_CHR : S_ISBLK(status.st_mode) ? DT_BLK : DT_REG;
    }
    if (type == DT_CHR || type == DT_BLK) {
      devices = true;
      break;
    }
  }
  closedir(dir);
  return devices;
}

FILE* OpenLockedForWriting(const std::string& name, bool* busy) {
  *busy = false;
  const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int reason = errno;  // for the caller's message, past the close
    *busy = reason == EWOULDBLOCK;
    close(fd);
    errno = reason;
    return nullptr;
  }
  FILE* file = ftruncate(fd, 0) == 0 ? fdopen(fd, "w+") : nullptr;
  if (file == nullptr) {
    const int reason = errno;  // for the caller's message, past the close
    close(fd);
    errno = reason;
  }
  return file;
}

std::string SystemErrorText(int errorNumber) { return std::strerror(errorNumber); }

std::string CloseWrittenFile(FILE* file) {
  // A failed write leaves the stream's error flag, but errno has moved on
  // since. The flush meets the failure again when the data stayed in the
  // buffer; when the stream dropped it, one blank more asks the system again
  // (a full disk stays full), and errno names the reason.
  const bool failedBefore = ferror(file) != 0;
  errno = 0;
  const bool flushed = fflush(file) == 0;
  int reason = errno;
  if (failedBefore && reason == 0) {
    clearerr(file);
    fputc(' ', file);
    fflush(file);
    reason = errno;
  }
  errno = 0;
  const bool closed = fclose(file) == 0;
  if (reason == 0) reason = errno;
  if (flushed && closed && !failedBefore) return "";
  return reason != 0 ? std::strerror(reason) : "a write failed";
}

namespace {

// The lock files this process holds; their descriptors stay open until the
// process ends, and the locks go with it.
std::vector<std::string> heldLocks;

// Opens the lock file `name`, making it when missing (*created then). Opened
// for reading, which a lock needs no more than: a lock file that another
// user's run made (and that stays) is locked by the next user too.
int OpenLockFile(const std::string& name, bool* created) {
  *created = false;
  int fd = open(name.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) {
    *created = true;
    return fd;
  }
  // There already (O_CREAT refuses a folder of that name as the first open did
  // not): a file removed between the two opens is made again, not counted.
  return errno == EEXIST ? open(name.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666) : fd;
}

// The descriptor's file is still the one of that name: a lock file removed
// (by a run that made it and was refused) or replaced after it was opened
// locks nothing that another run sees.
bool StillNamed(int fd, const std::string& name) {
  struct stat opened, named;
  return fstat(fd, &opened) == 0 && stat(name.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

}  // namespace

bool HoldFileLock(const std::string& name, bool* busy, int* error, bool* created) {
  *busy = false;
  if (error != nullptr) *error = 0;
  if (created != nullptr) *created = false;
  for (const std::string& h : heldLocks) {
    if (h == name) return true;
  }
  // A file removed or replaced under the lock is locked again, a few times.
  constexpr int kLockAttempts = 8;
  for (int attempt = 1;; ++attempt) {
    bool made = false;
    const int fd = OpenLockFile(name, &made);
    if (fd < 0) {
      if (error != nullptr) *error = errno;
      return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      *busy = errno == EWOULDBLOCK;
      if (error != nullptr) *error = errno;
      close(fd);
      return false;
    }
    if (!StillNamed(fd, name) && attempt < kLockAttempts) {
      close(fd);
      continue;
    }
    heldLocks.push_back(name);
    if (created != nullptr) *created = made;
    return true;
  }
}

void RemoveHeldLockFile(const std::string& name) {
  for (const std::string& h : heldLocks) {
    if (h == name) unlink(name.c_str());
  }
}

std::string PrepareWritableFolder(const std::string& folder) {
  struct stat status;
  if (stat(folder.c_str(), &status) == 0 && !S_ISDIR(status.st_mode)) return "a file of that name exists";
  if (!MakeFolder(folder)) return std::strerror(errno);
  const std::string probe = JoinPath(folder, ".write_probe_" + std::to_string(getpid()));
  const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return std::strerror(errno);
  close(fd);
  unlink(probe.c_str());
  return "";
}

std::vector<std::string> FilesInFolder(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    struct stat status;
    const std::string name = entry->d_name;
    if (stat(JoinPath(folder, name).c_str(), &status) == 0 && S_ISREG(status.st_mode)) names.push_back(name);
  }
  closedir(dir);
  return names;
}

bool RemoveFile(const std::string& name) { return unlink(name.c_str()) == 0 || errno == ENOENT; }

std::string RemoveFileOrReason(const std::string& name) {
  if (RemoveFile(name)) return "";
  return std::strerror(errno);
}

bool ReplaceFile(const std::string& from, const std::string& to) { return rename(from.c_str(), to.c_str()) == 0; }
