// Paths and files on Linux. The separator is '/', a path is absolute when it
// begins with '/', folders are kept with a trailing '/', and the search path
// in PATH is split at ':'.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

constexpr char kPathSeparator = '/';
constexpr char kSearchPathSeparator = ':';

// True when a file (or folder) of this name exists.
bool FileExists(const std::string& name);

// True when two names reach one file: an existing file through either (links
// and other spellings of its path included), or, for a file not yet there,
// the same place once "." and ".." and links of the folders are resolved.
bool SameFile(const std::string& a, const std::string& b);

// True when the path begins at the root of the file system.
bool IsAbsolutePath(const std::string& path);

// Appends the separator unless the folder is empty or already ends with one.
std::string WithTrailingSeparator(std::string folder);

// folder + name, with one separator between them.
std::string JoinPath(const std::string& folder, const std::string& name);

// Splits a path into its folder (with trailing '/', empty when there is none),
// its name without extension and its extension (with the dot, or empty).
void SplitPath(const std::string& path, std::string* folder, std::string* name, std::string* extension);

// The last part of a path, its name with its extension ("a/b.txt": "b.txt").
std::string FileNameOf(const std::string& path);

// The current working folder with a trailing '/', or "" when it cannot be read.
std::string CurrentFolder();

// The folder of the running executable (from procfs) with a trailing '/';
// false when the system does not tell it.
bool ExecutableFolderFromSystem(std::string* folder);

// Finds the file under which a program name exists: an absolute name is taken
// as it is; a name with a folder part is joined to the current folder; a bare
// name is searched in the folders of PATH. True with the full path; false
// with the name unchanged.
bool FindFileOnPath(const std::string& name, std::string* path);

// True when a folder of this name exists (symbolic links followed).
bool IsFolder(const std::string& name);

// Creates a folder; true when it exists afterwards.
bool MakeFolder(const std::string& folder);

// True when nothing of this name exists or it is a regular file (symbolic
// links followed): devices, pipes and folders are no place for a result.
bool AbsentOrRegularFile(const std::string& name);

// Opens a file for reading (mode "r" or "rb") only when it is a regular file
// (symbolic links followed). A pipe, device or folder is refused without
// waiting for a writer (a named pipe would block the open, /dev/stdin the
// first read); *notRegular, when given, tells that case from a missing or
// unreadable file. When it returns null, errno tells why: the system's
// reason, EISDIR for a folder, ESPIPE ("Illegal seek") for a pipe or device,
// which cannot be read from a position as a file is.
FILE* OpenRegularFileForReading(const std::string& name, const char* mode, bool* notRegular = nullptr);

// True when the open stream writes to or reads from a regular file.
bool IsRegularStream(FILE* stream);

// True when the folder ("" is the current one) holds device nodes, as /dev
// does: no result folder is made in such a folder.
bool IsDeviceFolder(const std::string& folder);

// Opens a file for writing, emptied, under an exclusive advisory lock that
// lasts while it stays open and goes with the process however it ends (no
// marker file is left behind). The stream also reads ("w+"): what was written
// can be read back after a seek, even when the name has been removed
// meanwhile. Null when it cannot be opened; *busy then tells that another
// process holds the lock (the file is left as it was). On another failure
// errno tells why.
FILE* OpenLockedForWriting(const std::string& name, bool* busy);

// The system's text for an error number (errno), as "No space left on device".
std::string SystemErrorText(int errorNumber);

// Closes a file that was written: "" when every write, the flush and the
// close succeeded, else why not in the system's words ("No space left on
// device", "File too large"), or "a write failed" when the system gave no
// reason.
std::string CloseWrittenFile(FILE* file);

// Takes an exclusive advisory lock on the file `name` (created empty when
// missing) and holds it until the process ends, however it ends; the file
// itself stays. True when held (also when this process holds it already),
// *created (when given) telling whether this call made the file; false
// otherwise, *busy telling that another process holds it (false when the
// file system cannot lock, or the file cannot be made) and *error (when
// given) the system's error number.
bool HoldFileLock(const std::string& name, bool* busy, int* error = nullptr, bool* created = nullptr);

// Removes the lock file `name` that this process holds (nothing when it holds
// none of that name); the lock itself is held until the process ends. A
// process that takes the lock of that name afterwards makes a new file.
void RemoveHeldLockFile(const std::string& name);

// Creates the folder when it is missing and writes and removes a probe file
// in it: "" when it takes files, else why not ("a file of that name exists",
// or the system's reason: no permission, a read-only file system, ...).
std::string PrepareWritableFolder(const std::string& folder);

// The names of the regular files of a folder (not its subfolders); empty
// when it cannot be read.
std::vector<std::string> FilesInFolder(const std::string& folder);

// Removes a file; true when it is gone.
bool RemoveFile(const std::string& name);

// Removes a file (a symbolic link itself, not its target): "" when nothing of
// that name is left, else the system's reason ("Is a directory", ...).
std::string RemoveFileOrReason(const std::string& name);

// Renames file `from` to `to` in one step, replacing a file of that name: a
// reader (or a kill) sees the old file or the new one, never a mix. Both
// names must lie in the same folder (one file system). True when done.
bool ReplaceFile(const std::string& from, const std::string& to);
