// CRC-32 checksums of files, and the table of checksums that a data file
// carries behind its contents so that damage to it is found when it is read.
//
// The table covers consecutive byte ranges [0, b0), [b0, b1), ... whose
// bounds the reader knows from the file's own layout, except the last one,
// which the table stores. Layout behind the contents:
//   uint32 crc[count], int32 last bound, int32 count, 8 bytes "TQCRC32\n".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// CRC-32 (the reflected polynomial 0xEDB88320 of zip and PNG) of a byte
// range, continuing from `crc` (0 to begin).
uint32_t Crc32(const void* bytes, size_t size, uint32_t crc = 0);

// The checksum table of `bytes` for ranges ending at `bounds` (rising; a
// bound beyond the bytes is taken as their end).
std::string RangeChecksumTable(const std::string& bytes, const std::vector<size_t>& bounds);

struct RANGECHECKSUMS {
  std::vector<uint32_t> crc;
  int64_t lastBound = 0;  // the end of the last range
  bool absent = false;    // the file was written without a table: nothing to verify
};

// Reads the table at the end of `file` when it holds `count` ranges; false
// when the file has no such table.
bool ReadRangeChecksums(FILE* file, int count, RANGECHECKSUMS* sums);

// The checksum of the bytes [begin, end) of the file; false when they cannot
// be read.
bool RangeCrc32(FILE* file, int64_t begin, int64_t end, uint32_t* crc);

// True when the bytes [begin, end) of the file have the checksum `crc`; the
// file is left positioned at `begin`.
bool RangeIntact(FILE* file, int64_t begin, int64_t end, uint32_t crc);

// True when the bytes from `tailBegin` to the end of the file hold a trace of
// a checksum table: its mark, or `firstCrc` (the checksum of the first range,
// which the table stores first) as a little-endian value. A table that is
// damaged or cut short leaves one of the two; a file written without a table
// holds neither.
bool ChecksumTableTraced(FILE* file, int64_t tailBegin, uint32_t firstCrc);
