// The manifest of a result folder, "<output name>_files.txt": the names of
// the files a run writes there, one per line with the histories each holds.
// The next run into the folder removes exactly these files (and their
// temporaries), never a file of a name it did not write.
//
// A tally file may be written many times during a run, and the files of one
// writing are renamed into place one after the other. Before the renames the
// manifest gives each of them a third column, the histories of the writing
// being put in place; after them it is written again without it. A run
// killed between the renames leaves a manifest that still tells, for every
// file, what it holds: the third column when its temporary is gone, the
// second while "<name>.partial" is still beside it.
//
//     file<TAB>histories<TAB>placing
//     PTALLY1_E.txt<TAB>5394<TAB>10788
//     lead_out_tracks.txt<TAB>-
//
// "-": the file is not (yet) in the folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The manifest's name in the result folder of output file `outputFileName`.
std::string ResultManifestName(const std::string& outputFileName);

// The names a manifest of the folder lists (none when it has none: a folder
// of an older version, or none at all). Only plain names within the folder
// are taken.
std::vector<std::string> ReadResultManifest(const std::string& folder, const std::string& manifestName);

// Starts the manifest of this run: every name it may write in the folder, none
// written yet. False when it could not be written.
bool BeginResultManifest(const std::string& folder, const std::string& manifestName,
                         const std::vector<std::string>& names, std::string* reason = nullptr);

// Adds a name (a file written straight into place) and writes the manifest.
bool AddToResultManifest(const std::string& path);

// Marks a file about to be renamed into place with the histories it holds (a
// path in the folder; a name the manifest lacks is added).
void MarkResultFilePlacing(const std::string& path, uint64_t histories);

// Writes the manifest with its marks. False when it could not be written
// (*reason, when given, says why in the system's words).
bool WriteResultManifest(std::string* reason = nullptr);

// A file marked placing is in place: it holds the marked histories.
void MarkResultFilePlaced(const std::string& path);

// A file marked placing was not put in place: it holds what it held.
void DropResultFileMark(const std::string& path);

// A file written only at the run's end, which no older file of its name
// awaits (a copy, the tracks, the per-cell statistics): it will hold
// `histories`. Nothing is written yet: PlaceResultFile marks it once its
// temporary is whole, so that a run killed before (a third signal) leaves no
// mark of a file that is not there.
void ExpectResultFile(const std::string& path, uint64_t histories);

// Renames the closed temporary of `path` into place (PlacePartialFile). A
// file expected (ExpectResultFile) is first marked placing in the manifest,
// which is written, and holds its histories once in place. False when the
// rename failed (*reason, when given, says why).
bool PlaceResultFile(const std::string& path, std::string* reason = nullptr);

// Writes the manifest once every writing is over, without marks (those not
// followed by their file's rename are dropped). False when it could not be
// written (*reason, when given, says why).
bool SettleResultManifest(std::string* reason = nullptr);

// Forgets the manifest of the run (no folder: the calls above do nothing).
void EndResultManifest();

// The path of the manifest of the run, "" when none is kept.
std::string ResultManifestPath();
