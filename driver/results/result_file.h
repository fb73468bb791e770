// A result file is written under a temporary name beside its own and renamed
// into place once whole: a file of a result's name always holds a whole
// writing, and a run killed while writing leaves only the temporary, which
// the next run into the folder removes.
#pragma once

#include <cstdio>
#include <string>

// Appended to a result file's name while it is written: "PTALLY1_E.txt.partial".
extern const char* const kPartialSuffix;

// The temporary name of result file `name`.
std::string PartialName(const std::string& name);

// Opens the temporary of result file `name` for writing (mode "w" or "wb");
// null when it cannot be opened.
FILE* OpenPartialFile(const std::string& name, const char* mode);

// Closes the temporary of `name`. False when a write or the close failed: the
// temporary is then removed (no half file is left), the file of `name` is
// untouched; *reason (when given) tells why in the system's words.
bool ClosePartialFile(FILE* file, const std::string& name, std::string* reason = nullptr);

// Renames the closed temporary of `name` into place. False when that fails:
// the temporary is then removed; *reason (when given) tells why.
bool PlacePartialFile(const std::string& name, std::string* reason = nullptr);

// Removes the temporary of `name` (a writing given up).
void RemovePartialFile(const std::string& name);

// Closes a file that the run writes through (the output file, the log
// file); its sticky error flag covers every write. False after "Error: File
// \"<name>\" could not be written: <reason>."; the file is null after it.
bool CloseCheckedFile(FILE*& file, const std::string& name);

// Every write into the open file so far reached it: its sticky error flag and
// a flush say so. Otherwise the file is closed as CloseCheckedFile does, with
// its message, and the result is false. A null file is written.
bool FileWrittenSoFar(FILE*& file, const std::string& name);

// A run holds an exclusive lock on this hidden file of its result folder
// from before its first history until it ends: a second run into the folder
// is refused, even when the output file was removed meanwhile. The file
// stays (empty) after a run that prepared the folder for its results.
extern const char* const kResultFolderLockName;

// Takes the lock of an existing result folder and holds it until the process
// ends. False when another process holds it (*busy) or it cannot be taken
// (*busy false, *error the system's error number when given: a file system
// without locks, or a lock file that cannot be opened).
bool LockResultFolder(const std::string& folder, bool* busy, int* error = nullptr);

// The folder is prepared for the run's results: its lock file stays after the
// run.
void KeepResultFolderLock();

// A run that ends without preparing its result folder (refused, or a check
// run) leaves the folder as it found it: the lock file it made there, if
// any, is removed (the lock is held until the process ends).
void RemoveUnkeptResultFolderLock();
